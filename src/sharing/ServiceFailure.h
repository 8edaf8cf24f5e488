#pragma once

#include <string>

namespace sharing {

// How a request of a service's client ended badly.
struct ServiceFailure {
  enum Kind {
    Unreachable,     // no answer: the network or the connection failed
    Refused,         // the service answered with an error
    SignInWithdrawn, // the service no longer takes the stored access token
    NotUnderstood    // an answer without what was asked for
  };
  Kind kind = Unreachable;
  // The service's own words when it sent some, else the status or the transport's error.
  std::string message;
};

} // namespace sharing
