#pragma once

#include "engine/ImageEditable.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

// Overlay pictures at their own pixel size (ImageEditable::setup_overlay_e), decoded once
// per process and then shared: the lo-fi and noir looks read the same few small pictures
// on every full-size run, where decoding them again held one core for several milliseconds.
// Thread-safe; the pictures are never changed once made.
class DecodedOverlays {
public:
  static DecodedOverlays& shared();

  // The resource `name` as setup_overlay_e makes it (a 0 × 0 copy when it is missing).
  std::shared_ptr<const ImageEditable> named(const std::string& name);

private:
  std::mutex m_mutex;
  std::map<std::string, std::shared_ptr<const ImageEditable>> m_pictures;
};
