#pragma once

#include <string>

namespace foundation {

class KeyedArchiver;

// An object that can be stored in a keyed archive. It writes its state under keys
// in `encodeWithCoder`; reading it back goes through the factory registered for
// its class name with KeyedUnarchiver::registerClass.
class Coding {
public:
  virtual ~Coding() = default;
  // The name stored in archives: keep it stable, files depend on it.
  virtual std::string className() const = 0;
  virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
};

} // namespace foundation
