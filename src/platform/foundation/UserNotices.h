#pragma once

#include <functional>
#include <string>

namespace foundation {

// Tells the user something the layers below the interface found out (where secrets are kept,
// a configured address that is not used). The interface installs a presenter that shows the
// notice in the window; without one it goes to standard error. A notice is said at most once
// per run, from any thread: the presenter is called on the main thread.
class UserNotices {
public:
  static void setPresenter(std::function<void(const std::string&)> presenter);
  static void post(const std::string& message);
  static void forgetSaidForTesting();
};

} // namespace foundation
