#pragma once

#include "engine/PhotoWriter.h"
#include "engine/TransparencyPlane.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/NSImage.h"

#include <memory>
#include <optional>
#include <string>

namespace app {

// A photo read from a file the way the editor opens it: turned upright, with the property
// dictionary it is saved with (orientation taken out, since the pixels are upright now;
// this program named as the software) and the file's type. Any thread.
struct PhotoFile {
  // Opaque, as the editor shows it: a transparent picture is flattened onto white.
  std::shared_ptr<const graphics::NSImage> image;
  foundation::Value properties;
  std::string type;
  // What the flattening took, upright; nothing for an opaque picture.
  std::optional<TransparencyPlane> transparency;

  // Photos above the editor's working size come reduced to it, unless `fullSize` asks for
  // the file's own size (work without a window, handed back whole).
  static std::optional<PhotoFile> read(const std::string& path, foundation::Error* error,
                                       bool fullSize = false);
  // Writes `image` with `properties` as `road` writes a photo; the file appears whole or not
  // at all. `notice` receives what the file could not carry.
  static bool write(const std::string& path, const std::string& type,
                    const graphics::NSImage& image, const foundation::Value& properties,
                    foundation::Error* error, std::string* notice = nullptr,
                    PhotoWriter::Road road = PhotoWriter::Road::NewFile);
  // A file's property dictionary as a photo read upright is saved with; the orientation it
  // held (1 to 8, or -1) through `orientation`.
  static foundation::Value propertiesForSaving(foundation::Value properties, int* orientation);
  // The pixel size a file's properties give once the photo is upright (width and height
  // swapped for orientations 5 to 8); (0, 0) when they give none.
  static graphics::Size uprightPixelSize(const foundation::Value& properties);
  // The type a photo of `type` is handed back to a host plug-in in: its own when it can
  // be written, TIFF for camera raw and for types without a writer.
  static std::string handBackType(const std::string& type);
};

} // namespace app
