/*
 * Checks the matrix, vector, shape and triangle helpers against values small enough to work out by
 * hand. Some results are compared exactly, others within a tolerance for single-precision
 * rounding. The shape test is one chain in which later steps use what earlier ones left behind, so
 * its order matters, and it ends by freeing the point arrays it built.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kernels/VectorMath.h"

namespace {

void expectVec(vec3_t v, float x, float y, float z, float tolerance = 1e-6f) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

matr4_t counting() {
  return init_matrix(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

TEST(VectorMath, InitMatrixTransposesAndRowDotTransforms) {
  const matr4_t M = counting();
  EXPECT_EQ(M.m[0][0], 0.0f);
  EXPECT_EQ(M.m[0][1], 4.0f);
  EXPECT_EQ(M.m[0][2], 8.0f);
  EXPECT_EQ(M.m[0][3], 12.0f);
  // The fourth argument lands in m[3][0], so argument number 4 * j + i (from 0) is stored in
  // m[i][j].
  EXPECT_EQ(M.m[3][0], 3.0f);
  // (1, 0, 0): first row plus last row, first three columns.
  expectVec(matr4_rdot(vec_ex(), M), 0 + 3, 4 + 7, 8 + 11);
  // Each output is one row of the arguments dotted with (x, y, z, 1).
  const matr4_t yiq = init_matrix(0.299f, 0.587f, 0.114f, 0, 0.596f, -0.275f, -0.321f, 0, 0.212f,
                                  -0.523f, 0.311f, 0, 0, 0, 0, 0);
  // White has full luma and no chroma: 0.299 + 0.587 + 0.114 = 1, while each of the other two rows
  // adds up to 0.
  expectVec(matr4_rdot(vec_xyz(1, 1, 1), yiq), 1.0f, 0.0f, 0.0f, 1e-6f);
}

TEST(VectorMath, MatrixProduct) {
  const matr4_t I = init_matrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  const matr4_t M = counting();
  const matr4_t P = matr4_mul(M, I);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_EQ(P.m[i][j], M.m[i][j]);
  const matr4_t S = matr4_mul(M, M);
  // By hand: 1 * 8 + 5 * 9 + 9 * 10 + 13 * 11 = 286, a whole number that a float holds exactly.
  EXPECT_EQ(S.m[1][2], M.m[1][0] * M.m[0][2] + M.m[1][1] * M.m[1][2] + M.m[1][2] * M.m[2][2] +
                           M.m[1][3] * M.m[3][2]);
}

TEST(VectorMath, VectorHelpers) {
  const vec3_t a = vec_xyz(3, 4, 0);
  EXPECT_EQ(vec_abs(a), 5.0f);
  EXPECT_EQ(vec_abssq(a), 25.0f);
  expectVec(vec_unit(a), 0.6f, 0.8f, 0.0f);
  // The null vector has no direction; it must come back as null rather than as a division by zero.
  expectVec(vec_unit(vec_null()), 0, 0, 0);
  expectVec(vec_cross(vec_ex(), vec_ey()), 0, 0, 1);
  EXPECT_EQ(vec_mul(a, vec_ey()), 4.0f);
  EXPECT_TRUE(vec_equal(vec_add(a, vec_ez()), vec_xyz(3, 4, 1)));
  EXPECT_TRUE(vec_nearly_equal(a, vec_xyz(3.05f, 3.95f, 0), 0.1f));
  EXPECT_FALSE(vec_nearly_equal(a, vec_xyz(3.2f, 4, 0), 0.1f));
  // acos is steep near 1: single-precision rounding of the cosine leaves ~3e-4.
  EXPECT_NEAR(vec_angle(vec_xyz(1, 1, 1), vec_xyz(2, 2, 2)), 0.0f, 1e-3f);
  // The second vector is three times the first. Rounding can push such a cosine just above 1,
  // where acos gives NaN.
  EXPECT_NEAR(vec_angle(vec_xyz(0.1f, 0.7f, 0.3f), vec_xyz(0.3f, 2.1f, 0.9f)), 0.0f, 1e-3f);
  EXPECT_FALSE(std::isnan(vec_angle(vec_xyz(0.1f, 0.7f, 0.3f), vec_xyz(0.3f, 2.1f, 0.9f))));
  EXPECT_NEAR(vec_angle(vec_ex(), vec_ey()), std::numbers::pi / 2, 1e-6);
  expectVec(vec_proj(a, vec_ex()), 3, 0, 0);
  // Projecting on a null vector returns the input unchanged.
  expectVec(vec_proj(a, vec_null()), 3, 4, 0);
  expectVec(vec_ncomp(a, vec_ex()), 0, 4, 0);
  EXPECT_NEAR(vec_ndist(vec_xyz(2, 5, 0), vec_xyz(0, 1, 0), vec_xyz(10, 1, 0)), 4.0f, 1e-6f);
  expectVec(vec_surf_proj(vec_xyz(0, 0, -1), vec_xyz(0, 0, 3), vec_null(), vec_ez()), 0, 0, 0);
  // The third component is the angle and its direction the axis: a quarter turn about z takes x to
  // y.
  expectVec(vec_rotate(vec_ex(), vec_xyz(0, 0, float(std::numbers::pi / 2))), 0, 1, 0);
  expectVec(vec_rotate(a, vec_null()), 3, 4, 0);
}

TEST(VectorMath, ShapesAndTriangles) {
  vec3_t square[4] = {{0, 0, 0}, {0, 2, 0}, {2, 2, 0}, {2, 0, 0}};
  shape_t shape{4, new vec3_t[4]};
  std::copy(square, square + 4, shape.p);
  EXPECT_NEAR(std::fabs(shape_area(&shape)), 4.0f, 1e-6f);
  const float before = shape_area(&shape);
  shape_flip(&shape);
  EXPECT_EQ(shape_area(&shape), -before);
  shape_trans(&shape, vec_xyz(1, 1, 1));
  // The flip reversed the point order, so the old last corner (2, 0, 0) comes first and moves to
  // (3, 1, 1).
  expectVec(shape.p[0], 3, 1, 1);

  shape_t copy{0, nullptr};
  shape_copy(&copy, &shape);
  ASSERT_EQ(copy.n, 4);
  EXPECT_TRUE(vec_equal(copy.p[2], shape.p[2]));

  shape_t twins{2, new vec3_t[2]{{1, 1, 1}, {1, 1, 1}}};
  shape_t kept{0, nullptr};
  // Two equal points are both dropped, which leaves an empty shape; the result is the number
  // removed.
  EXPECT_EQ(remove_idle_points(&kept, &twins), 2);
  EXPECT_EQ(kept.n, 0);
  EXPECT_EQ(remove_idle_points(&kept, &shape), 0);
  EXPECT_EQ(kept.n, 4);

  // This outline borrows the point array of `shape`. That is why only its shape array is deleted
  // below: the points are released once, by shape_free(&shape).
  outline_t outline{1, new shape_t[1]{shape}};
  outline_t outlineCopy{0, nullptr};
  outline_copy(&outlineCopy, &outline);
  ASSERT_EQ(outlineCopy.n, 1);
  EXPECT_NE(outlineCopy.s[0].p, shape.p);
  EXPECT_TRUE(vec_equal(outlineCopy.s[0].p[3], shape.p[3]));
  outline_free(&outlineCopy);
  delete[] outline.s;

  shape_rot_ax(&kept, vec_ez(), float(std::numbers::pi));
  expectVec(kept.p[0], -shape.p[0].x, -shape.p[0].y, shape.p[0].z, 1e-5f);

  const vec3_t a{0, 0, 3}, b{4, 0, 3}, c{0, 2, 6};
  // The centre is taken in the plane: z is 0, although the mean height of the corners is 4.
  expectVec(tri_center(a, b, c), 4.0f / 3.0f, 2.0f / 3.0f, 0.0f);
  EXPECT_EQ(tri_area_xy(a, b, c), 4.0f);
  EXPECT_EQ(tri_area_xy(a, c, b), -4.0f);
  // Area 4 times the mean height (3 + 3 + 6) / 3 = 4 gives 16.
  EXPECT_EQ(tri_vol_xy(a, b, c), 16.0f);

  shape_free(&shape);
  shape_free(&copy);
  shape_free(&twins);
  shape_free(&kept);
}

} // namespace
