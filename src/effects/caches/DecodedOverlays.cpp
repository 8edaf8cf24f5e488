/*
 * Decodes an overlay at its first request, under the lock, so threads asking for one name at once
 * decode it once.
 */
#include "effects/caches/DecodedOverlays.h"

DecodedOverlays& DecodedOverlays::shared() {
  static DecodedOverlays overlays;
  return overlays;
}

std::shared_ptr<const ImageEditable> DecodedOverlays::named(const std::string& name) {
  std::lock_guard lock(m_mutex);
  std::shared_ptr<const ImageEditable>& picture = m_pictures[name];
  if (!picture) picture = ImageEditable::setup_overlay_e(name);
  return picture;
}
