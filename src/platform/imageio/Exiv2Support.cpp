#include "platform/imageio/Exiv2Support.h"

#include <exiv2/exiv2.hpp>

#include <mutex>

namespace imageio {
namespace {

// Files are read and written on several threads at once (a batch keeps many in flight): the
// XMP toolkit registers the namespaces it meets under this lock.
void lockXmpToolkit(void* data, bool lock) {
  auto* mutex = static_cast<std::recursive_mutex*>(data);
  if (lock)
    mutex->lock();
  else
    mutex->unlock();
}

} // namespace

void prepareExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    // Never freed: a thread may still read a file while the process ends.
    static auto* xmpToolkit = new std::recursive_mutex;
    Exiv2::XmpParser::initialize(lockXmpToolkit, xmpToolkit);
  });
}

} // namespace imageio
