#include "platform/imageio/PngTextChunks.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace imageio {
namespace {

uint32_t bigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Inflates a zlib stream, stopping at `limit` bytes of output.
std::optional<std::string> inflated(const uint8_t* data, size_t size, size_t limit) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  std::string out;
  char buffer[16384];
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = uInt(size);
  int status = Z_OK;
  while (status == Z_OK && out.size() < limit) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
    if (status == Z_BUF_ERROR && stream.avail_in == 0) break; // cut short: keep what came
  }
  inflateEnd(&stream);
  if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return std::nullopt;
  out.resize(std::min(out.size(), limit));
  return out;
}

} // namespace

std::vector<PngTextChunks::Chunk> PngTextChunks::chunks(const foundation::Data& file) {
  std::vector<Chunk> found;
  size_t at = 8;
  while (at + 12 <= file.size()) {
    const uint64_t length = bigEndian32(&file[at]);
    if (length + 12 > file.size() - at) break;
    found.push_back({at, size_t(length),
                     std::string(file.begin() + long(at) + 4, file.begin() + long(at) + 8)});
    if (found.back().type == "IEND") break;
    at += size_t(length) + 12;
  }
  return found;
}

bool PngTextChunks::isText(const Chunk& chunk) {
  return chunk.type == "tEXt" || chunk.type == "zTXt" || chunk.type == "iTXt";
}

std::string PngTextChunks::keywordOf(const foundation::Data& file, const Chunk& chunk) {
  const char* payload = reinterpret_cast<const char*>(file.data() + chunk.at + 8);
  return std::string(payload, strnlen(payload, std::min<size_t>(chunk.length, 80)));
}

std::optional<std::string> PngTextChunks::textOf(const foundation::Data& file, const Chunk& chunk) {
  const uint8_t* payload = file.data() + chunk.at + 8;
  const uint8_t* end = payload + chunk.length;
  const uint8_t* at = static_cast<const uint8_t*>(std::memchr(payload, 0, chunk.length));
  if (!at) return std::nullopt;
  ++at; // past the keyword's end
  auto pastNul = [&](const uint8_t* from) -> const uint8_t* {
    const void* nul = from < end ? std::memchr(from, 0, size_t(end - from)) : nullptr;
    return nul ? static_cast<const uint8_t*>(nul) + 1 : nullptr;
  };
  bool compressed = chunk.type == "zTXt";
  if (chunk.type == "zTXt") {
    if (at >= end) return std::nullopt;
    ++at; // the compression method
  } else if (chunk.type == "iTXt") {
    if (end - at < 2) return std::nullopt;
    compressed = at[0] != 0;
    at += 2;                  // the flag and the method
    at = pastNul(at);         // the language tag
    if (at) at = pastNul(at); // the translated keyword
    if (!at) return std::nullopt;
  }
  if (!compressed)
    return std::string(reinterpret_cast<const char*>(at),
                       std::min(size_t(end - at), kMaxTextBytes));
  return inflated(at, size_t(end - at), kMaxTextBytes);
}

std::vector<std::pair<std::string, std::string>>
PngTextChunks::read(const foundation::Data& file, const std::vector<std::string>& keywords) {
  std::vector<std::pair<std::string, std::string>> texts;
  std::set<std::string> seen;
  for (const Chunk& chunk : chunks(file)) {
    if (!isText(chunk)) continue;
    std::string keyword = keywordOf(file, chunk);
    if (std::find(keywords.begin(), keywords.end(), keyword) == keywords.end() ||
        !seen.insert(keyword).second)
      continue;
    if (std::optional<std::string> text = textOf(file, chunk))
      texts.emplace_back(std::move(keyword), std::move(*text));
  }
  return texts;
}

foundation::Data PngTextChunks::keepingOnly(const foundation::Data& file,
                                            const std::vector<std::string>& keywords) {
  std::vector<Chunk> dropped;
  std::set<std::string> seen;
  for (const Chunk& chunk : chunks(file)) {
    if (!isText(chunk)) continue;
    const std::string keyword = keywordOf(file, chunk);
    if (std::find(keywords.begin(), keywords.end(), keyword) == keywords.end() ||
        !seen.insert(keyword).second)
      dropped.push_back(chunk);
  }
  if (dropped.empty()) return {};
  foundation::Data kept;
  kept.reserve(file.size());
  size_t from = 0;
  for (const Chunk& chunk : dropped) {
    kept.insert(kept.end(), file.begin() + long(from), file.begin() + long(chunk.at));
    from = chunk.at + chunk.length + 12;
  }
  kept.insert(kept.end(), file.begin() + long(from), file.end());
  return kept;
}

} // namespace imageio
