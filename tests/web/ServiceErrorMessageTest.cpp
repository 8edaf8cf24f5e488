/*
 * Checks how a readable message is taken out of a service's error reply: the known JSON shapes are
 * searched, the text is tidied for display, and a reply without a usable message gives nothing.
 */
#include "web/ServiceErrorMessage.h"

#include <gtest/gtest.h>

using web::ServiceErrorMessage;

TEST(ServiceErrorMessageTest, FindsTheServicesOwnMessageAndMakesItFitToShow) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"errors":[{"code":187,"message":"Status is a duplicate."}]})", "Status is a duplicate."},
      {R"({"error":{"message":"Error validating access token","type":"OAuthException"}})",
       "Error validating access token"},
      {R"({"error":"Invalid signature"})", "Invalid signature"},
      {R"({"message":"Bad request"})", "Bad request"},
      {R"({"errors":[]})", std::nullopt},
      {R"({"errors":"nope","error":{"code":1}})", std::nullopt},
      {R"(["message"])", std::nullopt},
      {"<html>502 Bad Gateway</html>", std::nullopt},
      {"", std::nullopt},
      {R"({"message":"line\none\u0007 bell"})", "line one bell"},
      {R"({"message":"   "})", std::nullopt},
  };
  // In the cases a "message" counts only inside an object, and one of blanks alone counts as none.
  // The line break and the bell character are escapes for the JSON parser, as the literals are
  // raw; neither survives into the result.
  for (const auto& [reply, message] : cases)
    EXPECT_EQ(ServiceErrorMessage::fromReply(reply), message) << reply;

  const std::string longMessage = R"({"message":")" + std::string(500, 'x') + "\"}";
  const auto shown = ServiceErrorMessage::fromReply(longMessage);
  ASSERT_TRUE(shown);
  // The limit applies to the text before the ellipsis, which adds 3 bytes: 500 letters become
  // kMaxLength letters and the ellipsis.
  EXPECT_EQ(shown->size(), ServiceErrorMessage::kMaxLength + 3); // the cut and an ellipsis
}
