/*
 * Looks up one text in a picture's two-level metadata; a missing group or key, a group that is no
 * dictionary and a value that is no text all give an empty string.
 */
#include "app/camera/CameraItem.h"

namespace app {

std::string CameraItem::metadataText(const std::string& group, const std::string& key) const {
  const auto found = metadata.find(group);
  if (found == metadata.end() || !found->second.isDictionary()) return {};
  const foundation::Dictionary& entries = *found->second.asDictionary();
  const auto entry = entries.find(key);
  if (entry == entries.end()) return {};
  if (const std::string* text = entry->second.asString()) return *text;
  return {};
}

} // namespace app
