/*
 * Finds, reads, filters and rebuilds the text chunks of a PNG held in memory. One walk over the
 * chunk list yields the offsets from which chunks are either copied out or cut from the file; the
 * keyword and text are then decoded from a chunk's payload on demand. Decoded texts are capped at
 * kMaxTextBytes, so a small compressed chunk cannot fill memory. For saving, the code picks the
 * chunks whose texts are unchanged and converts chunks to and from generic values.
 */
#include "platform/imageio/PngTextChunks.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace imageio {
namespace {

uint32_t bigEndian32(const uint8_t* p) {
  // Each byte is widened before the shift, so a high byte of 0x80 or more does not run into the
  // sign bit of an int.
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Reads four bytes without looking for a terminator, so the caller must know that they are there.
bool isTextType(const uint8_t* type) {
  return std::memcmp(type, "tEXt", 4) == 0 || std::memcmp(type, "zTXt", 4) == 0 ||
         std::memcmp(type, "iTXt", 4) == 0;
}

// Inflates a zlib stream, stopping at `limit` bytes of output.
std::optional<std::string> inflated(const uint8_t* data, size_t size, size_t limit) {
  // Zeroed fields make zlib use its default allocator and start with no input.
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  std::string out;
  char buffer[16384];
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = uInt(size);
  int status = Z_OK;
  // The limit is tested between rounds, so output can pass it by less than one buffer and is
  // trimmed at the end. With a limit of 20000, two full rounds give 32768 bytes, cut to 20000.
  while (status == Z_OK && out.size() < limit) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    // What was written this round is the buffer less the space left. It is appended before the
    // status is judged, so the final, partly filled round counts too.
    out.append(buffer, sizeof buffer - stream.avail_out);
    if (status == Z_BUF_ERROR && stream.avail_in == 0) break; // cut short: keep what came
  }
  inflateEnd(&stream);
  // Damaged data discards the whole text, whereas a stream cut short or stopped at the limit keeps
  // the part already inflated.
  if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return std::nullopt;
  out.resize(std::min(out.size(), limit));
  return out;
}

// Where the zero byte after the keyword stands; npos when there is none.
size_t keywordEnd(const foundation::Data& payload) {
  const auto zero = std::find(payload.begin(), payload.end(), uint8_t(0));
  return zero == payload.end() ? std::string::npos : size_t(zero - payload.begin());
}

// Where an iTXt's text starts (after its compression flag and method, language tag\0 and
// translated keyword\0, from `at`) and whether it is compressed; none when it is cut short.
std::optional<size_t> internationalTextStart(const foundation::Data& payload, size_t at,
                                             bool* compressed) {
  if (at + 2 > payload.size()) return std::nullopt;
  *compressed = payload[at] != 0;
  at += 2;
  // Skips the language tag and the translated keyword, either of which may be just its zero byte.
  // For "Title\0", two flag bytes, "en\0", "\0", "Hi", the start `at` of 6 becomes 8, then 11,
  // then 12, where "Hi" begins.
  for (int field = 0; field < 2; ++field) {
    const auto zero = std::find(payload.begin() + long(at), payload.end(), uint8_t(0));
    if (zero == payload.end()) return std::nullopt;
    at = size_t(zero - payload.begin()) + 1;
  }
  return at;
}

// `from` is the offset just after the keyword's zero byte. Plain and compressed texts are held to
// the same limit.
std::optional<std::string> internationalText(const foundation::Data& payload, size_t from) {
  bool compressed = false;
  const std::optional<size_t> start = internationalTextStart(payload, from, &compressed);
  if (!start) return std::nullopt;
  const size_t at = *start;
  if (compressed)
    return inflated(payload.data() + at, payload.size() - at, PngTextChunks::kMaxTextBytes);
  return std::string(payload.begin() + long(at),
                     payload.begin() +
                         long(at + std::min(payload.size() - at, PngTextChunks::kMaxTextBytes)));
}

} // namespace

std::vector<PngTextChunks::Span> PngTextChunks::textSpans(const foundation::Data& png) {
  std::vector<Span> spans;
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Data without the PNG signature has no spans, so the functions built on this walk treat it as
  // having no text.
  if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) return spans;
  bool afterImageData = false;
  size_t at = 8;
  while (at + 12 <= png.size()) {
    const uint64_t length = bigEndian32(&png[at]);
    // The loop condition guarantees 12 bytes from `at`, so the subtraction cannot go below zero. A
    // chunk that runs past the end stops the walk, and the spans found before it are kept.
    if (length > png.size() - at - 12) break;
    const uint8_t* type = &png[at + 4];
    if (std::memcmp(type, "IEND", 4) == 0) break;
    // Stays set from the first IDAT on, so each later text chunk counts as standing after the
    // image data.
    if (std::memcmp(type, "IDAT", 4) == 0) afterImageData = true;
    if (isTextType(type)) spans.push_back({at, size_t(length), afterImageData});
    at += size_t(length) + 12;
  }
  return spans;
}

// A span's offset is that of the length field: the type follows at 4 and the payload at 8. The CRC
// is not copied, as chunks are given a new one when written.
std::vector<PngTextChunk> PngTextChunks::read(const foundation::Data& png) {
  std::vector<PngTextChunk> chunks;
  for (const Span& span : textSpans(png)) {
    const auto start = png.begin() + long(span.at);
    chunks.push_back({std::string(start + 4, start + 8),
                      foundation::Data(start + 8, start + 8 + long(span.length)),
                      span.afterImageData});
  }
  return chunks;
}

// Keeps the first text chunk of each listed keyword and cuts the other text chunks. An empty
// result means that there was nothing to cut, not that the PNG is empty.
foundation::Data PngTextChunks::keepingOnly(const foundation::Data& png,
                                            const std::vector<std::string>& keywords) {
  std::vector<Span> dropped;
  std::set<std::string> seen;
  for (const Span& span : textSpans(png)) {
    const char* payload = reinterpret_cast<const char*>(png.data() + span.at + 8);
    // Reads the keyword in place, without copying a payload that may be large. PNG keywords have
    // at most 79 bytes, so 80 reach the closing zero.
    const std::string keyword(payload, strnlen(payload, std::min<size_t>(span.length, 80)));
    // A listed keyword enters `seen` at its first chunk; a repeat fails to insert and is dropped.
    if (std::find(keywords.begin(), keywords.end(), keyword) == keywords.end() ||
        !seen.insert(keyword).second)
      dropped.push_back(span);
  }
  if (dropped.empty()) return {};
  foundation::Data kept;
  kept.reserve(png.size());
  size_t from = 0;
  // The spans are in file order, so the pieces between them can be copied front to back. A dropped
  // chunk at 33 with 10 payload bytes ends the first piece at 33, and the next starts at 55.
  for (const Span& span : dropped) {
    kept.insert(kept.end(), png.begin() + long(from), png.begin() + long(span.at));
    from = span.at + span.length + 12;
  }
  kept.insert(kept.end(), png.begin() + long(from), png.end());
  return kept;
}

// A payload without a zero byte gives an empty keyword.
std::string PngTextChunks::keyword(const PngTextChunk& chunk) {
  const size_t end = keywordEnd(chunk.payload);
  return end == std::string::npos
             ? std::string()
             : std::string(chunk.payload.begin(), chunk.payload.begin() + long(end));
}

// Returns none when the keyword has no end, the fields before the text are cut short or the stream
// is damaged; an overlong text is cut, not refused.
std::optional<std::string> PngTextChunks::text(const PngTextChunk& chunk) {
  const size_t end = keywordEnd(chunk.payload);
  if (end == std::string::npos) return std::nullopt;
  const foundation::Data& p = chunk.payload;
  if (chunk.type == "tEXt")
    return std::string(p.begin() + long(end) + 1,
                       p.begin() + long(end + 1 + std::min(p.size() - end - 1, kMaxTextBytes)));
  if (chunk.type == "zTXt") {
    if (end + 2 > p.size()) return std::nullopt;
    // Skips the keyword's zero byte and the compression method byte.
    return inflated(p.data() + end + 2, p.size() - end - 2, kMaxTextBytes);
  }
  // Whatever is neither tEXt nor zTXt is parsed as iTXt, so only text chunks should be passed in.
  return internationalText(p, end + 1);
}

bool PngTextChunks::inflatesBeyondLimit(const PngTextChunk& chunk) {
  const size_t end = keywordEnd(chunk.payload);
  if (end == std::string::npos) return false;
  const foundation::Data& p = chunk.payload;
  size_t start = end + 2; // a zTXt's compression method, then the text
  if (chunk.type == "iTXt") {
    bool compressed = false;
    const std::optional<size_t> at = internationalTextStart(p, end + 1, &compressed);
    if (!at || !compressed) return false;
    start = *at;
  } else if (chunk.type != "zTXt") {
    // A tEXt is stored plain and cannot grow on reading.
    return false;
  }
  // A zTXt that ends right after its keyword has no method byte: with `end` 5 and 6 bytes in all,
  // `start` is 7.
  if (start > p.size()) return false;
  // One byte more than the limit is asked for, because a result of exactly kMaxTextBytes could be
  // a complete text or a cut one.
  const std::optional<std::string> text =
      inflated(p.data() + start, p.size() - start, kMaxTextBytes + 1);
  return text && text->size() > kMaxTextBytes;
}

bool PngTextChunks::isMetadataChunk(const PngTextChunk& chunk) {
  // An image editor's resource blocks ("Raw profile type 8bim") are not among them: nothing
  // writes them anew.
  static const std::set<std::string> renewed = {"XML:com.adobe.xmp",     "Raw profile type exif",
                                                "Raw profile type APP1", "Raw profile type iptc",
                                                "Raw profile type xmp",  "Raw profile type icc",
                                                "Raw profile type icm"};
  // The match is on the exact keyword, case included, and ignores the chunk's type.
  return renewed.count(keyword(chunk)) > 0;
}

PngTextChunk PngTextChunks::compressed(const std::string& keyword, const std::string& text,
                                       bool afterImageData) {
  // compress needs room for the worst case up front and then sets `size` to the bytes used, to
  // which the buffer is shrunk.
  uLongf size = compressBound(uLong(text.size()));
  foundation::Data packed(size);
  if (compress(packed.data(), &size, reinterpret_cast<const Bytef*>(text.data()),
               uLong(text.size())) != Z_OK)
    return {};
  packed.resize(size);
  foundation::Data payload(keyword.begin(), keyword.end());
  payload.insert(payload.end(), {0, 0}); // the keyword's end, then deflate
  payload.insert(payload.end(), packed.begin(), packed.end());
  return {"zTXt", std::move(payload), afterImageData};
}

// Pairs a property's name with the keyword used in the file; the two differ only for the creation
// time, whose keyword has a space.
const std::vector<PngTextChunks::Entry>& PngTextChunks::entries() {
  static const std::vector<Entry> known = {{"Title", "Title"},
                                           {"Author", "Author"},
                                           {"Description", "Description"},
                                           {"Copyright", "Copyright"},
                                           {"Software", "Software"},
                                           {"Comment", "Comment"},
                                           {"CreationTime", "Creation Time"}};
  return known;
}

// Selects the chunks that can be written back byte for byte: those that are not metadata and whose
// text still equals the property in `texts`. Changing the title in `texts`, for example, drops
// each Title chunk.
std::vector<PngTextChunk> PngTextChunks::keptAsTheyStood(const std::vector<PngTextChunk>& chunks,
                                                         const foundation::Dictionary& texts) {
  auto unchanged = [&](const std::string& keyword) {
    for (const Entry& entry : entries()) {
      if (keyword != entry.keyword) continue;
      auto found = texts.find(entry.name);
      // A property that was removed or is not a string leaves `text` null, which counts as
      // changed.
      const std::string* text = found == texts.end() ? nullptr : found->second.asString();
      // The first chunk of the keyword decides for all chunks that share it; one whose text cannot
      // be read equals no string and so counts as changed.
      for (const PngTextChunk& chunk : chunks)
        if (PngTextChunks::keyword(chunk) == keyword)
          return text && PngTextChunks::text(chunk) == *text;
    }
    return true; // no entry names it: not ours to change
  };
  std::vector<PngTextChunk> kept;
  for (const PngTextChunk& chunk : chunks)
    if (!isMetadataChunk(chunk) && unchanged(keyword(chunk))) kept.push_back(chunk);
  return kept;
}

// Writes the three keys that fromValue looks up, so their names must be changed in both places
// together.
foundation::Value PngTextChunks::toValue(const std::vector<PngTextChunk>& chunks) {
  foundation::Array items;
  for (const PngTextChunk& chunk : chunks) {
    foundation::Value item;
    item["Type"] = chunk.type;
    item["Payload"] = chunk.payload;
    item["AfterImageData"] = chunk.afterImageData;
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<PngTextChunk> PngTextChunks::fromValue(const foundation::Value& value) {
  std::vector<PngTextChunk> chunks;
  const foundation::Array* items = value.asArray();
  if (!items) return chunks;
  for (const foundation::Value& item : *items) {
    const foundation::Value* type = item.get("Type");
    const foundation::Value* payload = item.get("Payload");
    const foundation::Value* after = item.get("AfterImageData");
    // The type must have exactly four characters because that many are copied when a chunk is
    // framed. Items that do not fit are skipped and the rest are still read.
    if (!type || !type->isString() || type->asString()->size() != 4 || !payload ||
        !payload->isData())
      continue;
    // Without an AfterImageData entry the chunk is placed before the image data.
    chunks.push_back({*type->asString(), *payload->asData(), after && after->toBool()});
  }
  return chunks;
}

} // namespace imageio
