#pragma once

#include "web/http/HttpHeaderFields.h"

#include <string>

namespace web {

// The status line and header fields of one response.
struct HttpResponseHead {
  int versionMajor = 1;
  int versionMinor = 1;
  int statusCode = 0;
  std::string statusLine;
  HttpHeaderFields fields;

  bool isHttp10() const { return versionMajor == 1 && versionMinor == 0; }
};

} // namespace web
