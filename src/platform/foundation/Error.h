#pragma once

#include <string>

namespace foundation {

// A library failure: where it came from, a code within that domain, and a message
// a person can read.
struct Error {
  std::string domain;
  int code = 0;
  std::string message;
};

} // namespace foundation
