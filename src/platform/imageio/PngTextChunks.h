#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace imageio {

// The text chunks (tEXt, zTXt, iTXt) of a PNG file as reading needs them. A file may
// hold any number of them, each inflating to megabytes: only those whose keyword is
// asked for are inflated, the first of each keyword, and never beyond a cap.
class PngTextChunks {
public:
  // What one text may inflate to; longer texts are cut here.
  static constexpr size_t kMaxTextBytes = 1 << 20;

  // The texts of `file` under `keywords`, as keyword and text, the first of each keyword
  // in file order.
  static std::vector<std::pair<std::string, std::string>>
  read(const foundation::Data& file, const std::vector<std::string>& keywords);
  // `file` without the text chunks other than the first of each of `keywords`; the other
  // chunks as they are. Empty when it holds no other text chunk.
  static foundation::Data keepingOnly(const foundation::Data& file,
                                      const std::vector<std::string>& keywords);

private:
  struct Chunk {
    size_t at = 0;     // the length field
    size_t length = 0; // the payload's
    std::string type;
  };
  // Every chunk in order, as far as they lie inside the file.
  static std::vector<Chunk> chunks(const foundation::Data& file);
  static bool isText(const Chunk& chunk);
  static std::string keywordOf(const foundation::Data& file, const Chunk& chunk);
  // The chunk's text, inflated to at most kMaxTextBytes; none when it is damaged.
  static std::optional<std::string> textOf(const foundation::Data& file, const Chunk& chunk);
};

} // namespace imageio
