#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <vector>

namespace imageio {

// One text chunk of a PNG file as stored (tEXt, zTXt or iTXt), and whether it stands
// after the image data.
struct PngTextChunk {
  std::string type;
  foundation::Data payload;
  bool afterImageData = false;

  bool operator==(const PngTextChunk&) const = default;
};

// The text chunks of a PNG file, kept as they stand so that a save writes them back
// byte for byte, language tag and translated keyword included.
class PngTextChunks {
public:
  // What one text may inflate to; longer texts are cut here. A file may hold hundreds of
  // chunks, each inflating to megabytes.
  static constexpr size_t kMaxTextBytes = 1 << 20;

  // Every text chunk of the file, in file order; none when it is not a PNG we can walk.
  static std::vector<PngTextChunk> read(const foundation::Data& png);
  static std::string keyword(const PngTextChunk& chunk);
  // The chunk's text (inflated to at most kMaxTextBytes, in UTF-8 for iTXt); none when it
  // does not decode.
  static std::optional<std::string> text(const PngTextChunk& chunk);
  // Whether the chunk's compressed text inflates to more than kMaxTextBytes: no writer stores
  // such a text, and the metadata library would refuse it when the file is written again.
  static bool inflatesBeyondLimit(const PngTextChunk& chunk);
  // `png` without the text chunks other than the first of each of `keywords`; the other
  // chunks as they are. Empty when it holds no other text chunk.
  static foundation::Data keepingOnly(const foundation::Data& png,
                                      const std::vector<std::string>& keywords);
  // The chunks the metadata writer keeps up to date itself (XMP, raw EXIF, IPTC and colour
  // profiles): a kept copy would stand beside the new one.
  static bool isMetadataChunk(const PngTextChunk& chunk);
  // A zTXt chunk holding `text`; an empty type when it cannot be compressed.
  static PngTextChunk compressed(const std::string& keyword, const std::string& text,
                                 bool afterImageData);

  // The "{PNG}" entries and the keywords of their chunks ("CreationTime": "Creation Time").
  struct Entry {
    const char* name;
    const char* keyword;
  };
  static const std::vector<Entry>& entries();
  // The chunks that go back as they stood: all but the metadata ones and those of a keyword
  // whose entry in `texts` ("{PNG}") no longer holds the text of its first chunk.
  static std::vector<PngTextChunk> keptAsTheyStood(const std::vector<PngTextChunk>& chunks,
                                                   const foundation::Dictionary& texts);

  // The chunks as a property value, and back.
  static foundation::Value toValue(const std::vector<PngTextChunk>& chunks);
  static std::vector<PngTextChunk> fromValue(const foundation::Value& value);

private:
  struct Span {
    size_t at = 0;     // the chunk's length field
    size_t length = 0; // its payload's
    bool afterImageData = false;
  };
  // The text chunks of `png` where they lie, in file order.
  static std::vector<Span> textSpans(const foundation::Data& png);
};

} // namespace imageio
