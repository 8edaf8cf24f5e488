/*
 * Adapts openjpeg's callbacks to plain structs. The message handlers sort what the codec reports
 * into an OpenJpegMessages, and the stream callbacks serve reads, skips and seeks from an
 * OpenJpegMemory, whose position is the one cursor they share. Both structs reach the callbacks as
 * user pointers, so the messages must stay alive while the codec can still report.
 */
#include "platform/imageio/OpenJpegSupport.h"

#include <algorithm>
#include <cstring>

namespace imageio {
namespace {

void onError(const char* message, void* user) {
  auto* messages = static_cast<OpenJpegMessages*>(user);
  // A later error is often a consequence of the first, so only the first is kept.
  if (!messages->error.empty()) return;
  messages->error = message;
  while (!messages->error.empty() && messages->error.back() == '\n')
    messages->error.pop_back();
}

void onWarning(const char* message, void* user) {
  auto* messages = static_cast<OpenJpegMessages*>(user);
  // These are matched as case-sensitive substrings of openjpeg's own wording, so a library update
  // that rewords a warning would let damage pass unnoticed.
  static const char* const damageSigns[] = {"too short",       "does not end with EOC",
                                            "Missing packets", "EOC is also missing",
                                            "SOP marker",      "EPH marker",
                                            "Corrupted",       "truncated",
                                            "not decoded",     "Failed to decode"};
  if (!messages->damage.empty()) return;
  const std::string text(message);
  for (const char* sign : damageSigns) {
    if (text.find(sign) == std::string::npos) continue;
    messages->damage = text;
    while (!messages->damage.empty() && messages->damage.back() == '\n')
      messages->damage.pop_back();
    return;
  }
}

void onInformation(const char* message, void* user) {
  // Both fragments must occur in the message for the tile to count.
  if (std::strstr(message, "Header of tile") && std::strstr(message, "has been read"))
    ++static_cast<OpenJpegMessages*>(user)->tilesRead;
}

OPJ_SIZE_T readMemory(void* buffer, OPJ_SIZE_T size, void* user) {
  auto* memory = static_cast<OpenJpegMemory*>(user);
  const uint64_t total = memory->data->size();
  // openjpeg takes -1, not 0, as the end of the stream. With 10 bytes and position 8, a read of 4
  // copies 2, and the next read lands here.
  if (memory->position >= total) return OPJ_SIZE_T(-1);
  const uint64_t count = std::min<uint64_t>(size, total - memory->position);
  std::memcpy(buffer, memory->data->data() + memory->position, count);
  memory->position += count;
  return OPJ_SIZE_T(count);
}

OPJ_OFF_T skipMemory(OPJ_OFF_T count, void* user) {
  auto* memory = static_cast<OpenJpegMemory*>(user);
  const int64_t total = int64_t(memory->data->size());
  const int64_t target = int64_t(memory->position) + count;
  // Landing exactly on the end is allowed, and the next read then reports the end. A refused skip
  // leaves the position unchanged.
  if (target < 0 || target > total) return -1;
  memory->position = uint64_t(target);
  return count;
}

OPJ_BOOL seekMemory(OPJ_OFF_T position, void* user) {
  auto* memory = static_cast<OpenJpegMemory*>(user);
  if (position < 0 || uint64_t(position) > memory->data->size()) return OPJ_FALSE;
  memory->position = uint64_t(position);
  return OPJ_TRUE;
}

} // namespace

void installOpenJpegHandlers(opj_codec_t* codec, OpenJpegMessages* messages) {
  opj_set_error_handler(codec, onError, messages);
  opj_set_warning_handler(codec, onWarning, messages);
  opj_set_info_handler(codec, onInformation, messages);
}

opj_stream_t* createOpenJpegMemoryStream(OpenJpegMemory* memory) {
  opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
  if (!stream) return nullptr;
  // With no free function, destroying the stream leaves the memory to its owner.
  opj_stream_set_user_data(stream, memory, nullptr);
  opj_stream_set_user_data_length(stream, memory->data->size());
  opj_stream_set_read_function(stream, readMemory);
  opj_stream_set_skip_function(stream, skipMemory);
  opj_stream_set_seek_function(stream, seekMemory);
  return stream;
}

} // namespace imageio
