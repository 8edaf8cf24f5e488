#pragma once

#include "ExitStatus.h"

#include "engine/StreamedPhoto.h"
#include "engine/TransparencyPlane.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

class PostProcess;

// A photo read from disk with what must travel with it to the written result.
struct LoadedPhoto {
  graphics::ImageRef image;
  foundation::Value properties;                  // the file's property dictionary
  std::string type;                              // its type identifier
  std::optional<TransparencyPlane> transparency; // what flattening it onto white took away
};

// A photo opened for the render whose pixels may still be on their way.
struct OpenedPhoto {
  std::unique_ptr<StreamedPhoto> stream;
  foundation::Value properties; // the file's, without the orientation its pixels lost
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
  // The same photo opened, its pixels left to decode where the file allows it.
  static std::variant<OpenedPhoto, Failure> openPhoto(const std::string& path);
  // Decodes what is left of the photo's pixels.
  static std::optional<Failure> finishReading(OpenedPhoto& opened);
  // Writes `image` as `type` with `properties` (minus the entries that described the
  // source bitmap), letting go of the image once its pixels are in the file when the caller
  // moved its only reference in. On failure nothing is left at `path` that was not there
  // before. Written over `sourcePath`, the file it was read from, the file keeps its form.
  static std::optional<Failure> write(const std::string& path, const std::string& type,
                                      graphics::ImageRef image, const foundation::Value& properties,
                                      const std::string& sourcePath = {});
  // Writes the opened photo, encoding each row as soon as it is decoded; a photo that
  // cannot be read to the end leaves nothing at `path`.
  static std::optional<Failure> writeWhileReading(OpenedPhoto opened, const std::string& path,
                                                  const std::string& type);
  // The photo's transparency (that of the file at `path`) where an output of `outputType`
  // holds it; an output that cannot is said on standard error to be filled with white.
  static std::optional<TransparencyPlane>
  transparencyFor(const std::optional<TransparencyPlane>& transparency, const std::string& path,
                  const std::string& outputType);
  // `image` with the photo's transparency; said on standard error to be filled with white
  // where the render changed the photo's size.
  static graphics::ImageRef withTransparency(graphics::ImageRef image,
                                             const TransparencyPlane& transparency,
                                             const std::string& path);
  // Renders `effect` (its settings made) over the opened photo at full size and writes it,
  // the lean way a photo written and forgotten allows (StreamedPhoto::renderInto).
  static std::optional<Failure> renderInto(PostProcess& effect, OpenedPhoto opened,
                                           const std::string& path, const std::string& type);
};
