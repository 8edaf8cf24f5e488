#pragma once

#include "engine/TransparencyPlane.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/ImageWriter.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class PostProcess;

// A photo opened for a render that writes it to a file and forgets it: upright, opaque, in
// the working layout where the file allows, its pixels still decoding where the file allows
// that too. Rendered and written the lean way: decoded rows land in the picture the look
// renders over in place and the encoder takes each row once it is final, handing its
// memory back. Any thread; one thread at a time.
class StreamedPhoto {
public:
  // Where a render and write of the photo stopped.
  enum class Outcome { Written, ReadFailed, RenderFailed, WriteFailed };

  struct OpenOptions {
    // At the file's own size, however large (work handed back whole), not the working size.
    bool fullSize = false;
    // The photo keeps its transparency (the looks still see it flattened onto white) and
    // every write gives it back where the written type holds it and the picture kept the
    // photo's size.
    bool keepsTransparency = false;
  };
  // Null with `error` when the file cannot be read.
  static std::unique_ptr<StreamedPhoto> open(const std::string& path, foundation::Error* error);
  static std::unique_ptr<StreamedPhoto> open(const std::string& path, foundation::Error* error,
                                             const OpenOptions& options);
  // Every write of this photo is a hand-back to the program that gave it: the pixels go back
  // into the file's own profile.
  void setHandsBack() { handsBack_ = true; }

  const std::string& path() const { return path_; }
  const std::string& type() const { return type_; }
  // The file's own properties, as stored (its orientation included).
  const foundation::Value& sourceProperties() const { return sourceProperties_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The transparency the photo was opened with, where it was asked to keep it and had any.
  const std::optional<TransparencyPlane>& transparency() const { return transparency_; }
  // Still decoding: the picture exists but is filled only as the decode goes.
  bool stillDecoding() const { return bool(pending_.decode); }
  // The picture (partly decoded while stillDecoding); the caller may take it.
  graphics::ImageRef& image() { return image_; }
  // After a write: what the file could not carry of the properties, said for the user (empty
  // when everything went in).
  const std::string& notice() const { return notice_; }

  // Decodes what is left of the pixels.
  bool finishReading(foundation::Error* error);
  // Writes the photo as it is, each row encoded once decoded.
  Outcome write(const std::string& path, const std::string& type,
                const foundation::Value& properties, foundation::Error* error);
  // `look` (its settings made) over the photo, written to `path` as `type`. A look that
  // reads only its own pixel renders each row just before the encoder takes it; one that
  // renders over the picture from the top renders as far as each row the encoder takes
  // once the rows it reads are decoded; any other renders over the decoded picture. A photo that
  // cannot be read, rendered or written leaves nothing at `path`.
  Outcome renderInto(PostProcess& look, const std::string& path, const std::string& type,
                     const foundation::Value& properties, foundation::Error* error);

  // Writes `image` as `type` with `properties` (minus the entries that described the
  // source bitmap), letting go of the image once its pixels are in the file when the caller
  // moved its only reference in. Rows are waited for through `pendingRows` where given.
  // Written over `sourcePath`, the file it was read from, the file keeps its form (pages,
  // depth, compression, strips) as a save in place does. `notice` receives what the file
  // could not carry.
  static bool writeImage(const std::string& path, const std::string& type, graphics::ImageRef image,
                         const foundation::Value& properties, const std::string& sourcePath,
                         foundation::Error* error, imageio::RowReady pendingRows = {},
                         bool readsOnce = false, bool pendingFromOneThread = false,
                         bool handsBack = false, const TransparencyPlane* transparency = nullptr,
                         std::string* notice = nullptr);
  // The same, handed back when this photo is; what the file could not carry goes to notice().
  bool writeRendered(const std::string& path, const std::string& type, graphics::ImageRef image,
                     const foundation::Value& properties, foundation::Error* error);

private:
  StreamedPhoto() = default;
  // Says whether the picture's rows 0 .. rows - 1 are decoded, waiting for them; false when
  // they never will be.
  using SourceRows = std::function<bool(int rows)>;
  // Makes row y final before it is encoded, waiting through SourceRows for the decoded rows
  // it reads; false when they never come.
  using RowFinisher = std::function<bool(int y, const SourceRows&)>;

  // Writes while the decode runs on a thread of its own, `finishRow` (where given)
  // rendering each row in place before it is encoded.
  Outcome writeWhileReading(const std::string& path, const std::string& type,
                            const foundation::Value& properties, const RowFinisher& finishRow,
                            foundation::Error* error);

  std::string path_;
  std::string type_;
  foundation::Value sourceProperties_;
  int width_ = 0;
  int height_ = 0;
  graphics::ImageRef image_;
  std::shared_ptr<imageio::ImageSource> source_; // what the pending decode reads
  imageio::PendingImage pending_;
  bool handsBack_ = false;
  std::optional<TransparencyPlane> transparency_;
  std::string notice_;
};
