#pragma once

#include "plugins/filter/PluginGlobals.h"

#include <cstdint>

namespace quorvel {

// A host failure while acquiring a suite.
struct SuiteError {
  int32_t code;
};

// One of the host's named suites, acquired from the host's suite broker on first use and
// released when the object goes (or on Unload).
template <typename Suite> class AutoSuite {
public:
  AutoSuite(const char* name, int32_t version) : name_(name), version_(version) {}
  ~AutoSuite() { Unload(); }
  AutoSuite(const AutoSuite&) = delete;
  AutoSuite& operator=(const AutoSuite&) = delete;

  const Suite* operator->() {
    if (!suite_) AcquireSuite();
    return suite_;
  }
  int32_t error() const { return error_; }

  void AcquireSuite() {
    FilterBasicSuite* basic = globals().basicSuite;
    if (!basic || !basic->AcquireSuite) throw SuiteError{int32_t(filterErrorNoSuite)};
    const void* acquired = nullptr;
    error_ = basic->AcquireSuite(name_, version_, &acquired);
    if (error_ != 0) throw SuiteError{error_};
    if (!acquired) throw SuiteError{int32_t(filterErrorNoSuite)};
    suite_ = static_cast<const Suite*>(acquired);
  }

  void Unload() {
    FilterBasicSuite* basic = globals().basicSuite;
    if (suite_ && name_ && basic && basic->ReleaseSuite) {
      basic->ReleaseSuite(name_, version_);
      suite_ = nullptr;
    }
  }

private:
  const Suite* suite_ = nullptr;
  const char* name_;
  int32_t version_;
  int32_t error_ = 0;
};

} // namespace quorvel
