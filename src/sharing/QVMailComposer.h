#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sharing {

// Opens the desktop's mail composer with a new message through `xdg-email` (found on
// PATH), always with an argument list. The call returns at once; the completion runs on
// the main thread with true when the tool ran and reported success.
class QVMailComposer {
public:
  static constexpr const char* kToolName = "xdg-email";

  struct Message {
    std::string subject;
    std::string body;
    std::string attachmentPath;
  };

  // The arguments handed to the tool for `message`.
  static std::vector<std::string> argumentsForMessage(const Message& message);
  // False at once (without the completion) when the tool is not on PATH.
  static bool compose(const Message& message, std::function<void(bool succeeded)> completion);
};

} // namespace sharing
