#pragma once

#include "Raster.h"

#include <string>

// Writes pictures into the resource folder in the format their name asks for: ".jpg"
// as JPEG, anything else as PNG (with alpha only when asked for).
class ResourceWriter {
public:
  explicit ResourceWriter(std::string folder) : folder_(std::move(folder)) {}

  // False, with a line on standard error, when the file could not be written.
  bool write(const std::string& fileName, const Raster& raster, bool withAlpha = false) const;
  bool write(const std::string& fileName, const graphics::ImageRef& image) const;

  const std::string& folder() const { return folder_; }

private:
  void removeOtherFormat(const std::string& fileName) const;

  std::string folder_;
};
