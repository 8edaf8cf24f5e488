#pragma once

#include "ExitStatus.h"

#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"

#include <optional>
#include <string>
#include <variant>

// A photo read from disk with what must travel with it to the written result.
struct LoadedPhoto {
  graphics::ImageRef image;
  foundation::Value properties; // the file's property dictionary
  std::string type;             // its type identifier
};

// Reading and writing image files for the renderer, with its exit statuses.
class ImageFiles {
public:
  // The writable type that a file name's extension names, or nothing.
  static std::optional<std::string> typeForPath(const std::string& path);

  // A file's pixels as stored (masks).
  static std::variant<LoadedPhoto, Failure> read(const std::string& path);
  // A photo as the application opens it: turned upright by its orientation (which
  // then leaves the properties) and flattened onto white when transparent.
  static std::variant<LoadedPhoto, Failure> readPhoto(const std::string& path);
  // Writes `image` as `type` with `properties` (minus the entries that described the
  // source bitmap), letting go of the image once its pixels are in the file when the caller
  // moved its only reference in. On failure nothing is left at `path` that was not there
  // before.
  static std::optional<Failure> write(const std::string& path, const std::string& type,
                                      graphics::ImageRef image,
                                      const foundation::Value& properties);
};
