#pragma once

#include <string>

namespace web {

// One name and value of a form, as OAuth signing renders it.
class OARequestParameter {
public:
  OARequestParameter() = default;
  OARequestParameter(std::string name, std::string value)
      : name_(std::move(name)), value_(std::move(value)) {}
  static OARequestParameter requestParameter(std::string name, std::string value) {
    return OARequestParameter(std::move(name), std::move(value));
  }

  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  const std::string& value() const { return value_; }
  void setValue(std::string value) { value_ = std::move(value); }

  // The name as it stands; the value with the OAuth parameter encoding; "name=value".
  const std::string& URLEncodedName() const { return name_; }
  std::string URLEncodedValue() const;
  std::string URLEncodedNameValuePair() const;

  bool operator==(const OARequestParameter&) const = default;

private:
  std::string name_;
  std::string value_;
};

} // namespace web
