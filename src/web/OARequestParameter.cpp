/*
 * Renders a parameter as "name=value" text, in which only the value passes through the encoding.
 */
#include "web/OARequestParameter.h"

#include "web/StringURLEncoding.h"

namespace web {

std::string OARequestParameter::URLEncodedValue() const {
  return encodedURLParameterString(value_);
}

std::string OARequestParameter::URLEncodedNameValuePair() const {
  return URLEncodedName() + "=" + URLEncodedValue();
}

} // namespace web
