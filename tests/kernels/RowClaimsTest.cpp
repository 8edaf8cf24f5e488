/*
 * Checks that a claim gets the run of free rows from its first row, cut at a taken row or the end,
 * and that reset frees them all.
 */
#include "kernels/RowClaims.h"

#include <gtest/gtest.h>

namespace {

TEST(RowClaims, BlocksStopAtRowsAlreadyClaimedAndAtTheEnd) {
  RowClaims claims;
  claims.reset(10);
  EXPECT_EQ(claims.claim(4, 3), 3); // 4, 5, 6
  EXPECT_EQ(claims.claim(5, 3), 0); // taken
  EXPECT_EQ(claims.claim(2, 8), 2); // 2, 3, then 4 is taken
  EXPECT_EQ(claims.claim(8, 5), 2); // 8, 9, then the end
  EXPECT_EQ(claims.claim(-1, 2), 0);
  EXPECT_EQ(claims.claim(10, 2), 0);
  claims.reset(10);
  EXPECT_EQ(claims.claim(5, 3), 3);
}

} // namespace
