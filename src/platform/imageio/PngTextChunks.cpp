#include "platform/imageio/PngTextChunks.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace imageio {
namespace {

// Text is never this large in a real file; a chunk that inflates further is kept as it is
// but not read.
constexpr size_t kMaxInflatedText = 16u << 20;

uint32_t bigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool isTextType(const uint8_t* type) {
  return std::memcmp(type, "tEXt", 4) == 0 || std::memcmp(type, "zTXt", 4) == 0 ||
         std::memcmp(type, "iTXt", 4) == 0;
}

std::optional<std::string> inflated(const uint8_t* data, size_t size) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = uInt(size);
  std::string out;
  char buffer[16384];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
    if (out.size() > kMaxInflatedText) status = Z_MEM_ERROR;
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

// Where the zero byte after the keyword stands; npos when there is none.
size_t keywordEnd(const foundation::Data& payload) {
  const auto zero = std::find(payload.begin(), payload.end(), uint8_t(0));
  return zero == payload.end() ? std::string::npos : size_t(zero - payload.begin());
}

std::optional<std::string> internationalText(const foundation::Data& payload, size_t at) {
  // compression flag, compression method, language tag\0, translated keyword\0, text
  if (at + 2 > payload.size()) return std::nullopt;
  const bool compressed = payload[at] != 0;
  at += 2;
  for (int field = 0; field < 2; ++field) {
    const auto zero = std::find(payload.begin() + long(at), payload.end(), uint8_t(0));
    if (zero == payload.end()) return std::nullopt;
    at = size_t(zero - payload.begin()) + 1;
  }
  if (compressed) return inflated(payload.data() + at, payload.size() - at);
  return std::string(payload.begin() + long(at), payload.end());
}

} // namespace

std::vector<PngTextChunk> PngTextChunks::read(const foundation::Data& png) {
  std::vector<PngTextChunk> chunks;
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) return chunks;
  bool afterImageData = false;
  size_t at = 8;
  while (at + 12 <= png.size()) {
    const uint64_t length = bigEndian32(&png[at]);
    if (length > png.size() - at - 12) break;
    const uint8_t* type = &png[at + 4];
    if (std::memcmp(type, "IEND", 4) == 0) break;
    if (std::memcmp(type, "IDAT", 4) == 0) afterImageData = true;
    if (isTextType(type))
      chunks.push_back(
          {std::string(type, type + 4),
           foundation::Data(png.begin() + long(at) + 8, png.begin() + long(at + 8 + length)),
           afterImageData});
    at += size_t(length) + 12;
  }
  return chunks;
}

std::string PngTextChunks::keyword(const PngTextChunk& chunk) {
  const size_t end = keywordEnd(chunk.payload);
  return end == std::string::npos
             ? std::string()
             : std::string(chunk.payload.begin(), chunk.payload.begin() + long(end));
}

std::optional<std::string> PngTextChunks::text(const PngTextChunk& chunk) {
  const size_t end = keywordEnd(chunk.payload);
  if (end == std::string::npos) return std::nullopt;
  const foundation::Data& p = chunk.payload;
  if (chunk.type == "tEXt") return std::string(p.begin() + long(end) + 1, p.end());
  if (chunk.type == "zTXt") {
    if (end + 2 > p.size()) return std::nullopt;
    return inflated(p.data() + end + 2, p.size() - end - 2);
  }
  return internationalText(p, end + 1);
}

bool PngTextChunks::isMetadataChunk(const PngTextChunk& chunk) {
  const std::string key = keyword(chunk);
  return key == "XML:com.adobe.xmp" || key.rfind("Raw profile type ", 0) == 0;
}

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

std::vector<PngTextChunk> PngTextChunks::keptAsTheyStood(const std::vector<PngTextChunk>& chunks,
                                                         const foundation::Dictionary& texts) {
  auto unchanged = [&](const std::string& keyword) {
    for (const Entry& entry : entries()) {
      if (keyword != entry.keyword) continue;
      auto found = texts.find(entry.name);
      const std::string* text = found == texts.end() ? nullptr : found->second.asString();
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
    if (!type || !type->isString() || type->asString()->size() != 4 || !payload ||
        !payload->isData())
      continue;
    chunks.push_back({*type->asString(), *payload->asData(), after && after->toBool()});
  }
  return chunks;
}

} // namespace imageio
