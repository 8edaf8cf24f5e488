/*
 * Keeps converted source rows in a few slots per thread; channelsOf() converts a row only when its
 * slot holds another, and startPass() empties the slots when the pass or width changes.
 */
#include "effects/ChannelRowCache.h"

#include <atomic>

uint64_t ChannelRowCache::newPassId() {
  static std::atomic<uint64_t> lastId{0};
  // Ids start at 1, as 0 marks a cache that has served no pass.
  return lastId.fetch_add(1, std::memory_order_relaxed) + 1;
}

void ChannelRowCache::startPass(uint64_t passId, int width) {
  m_passId = passId;
  m_width = width;
  const size_t channelSize = size_t(width);
  m_storage.resize(size_t(kSlots) * 3 * channelSize);
  for (int32_t s = 0; s < kSlots; ++s) {
    Slot& slot = m_slots[size_t(s)];
    slot.index = -1;
    // Set anew each pass, since the resize may have moved the storage.
    for (size_t c = 0; c < 3; ++c)
      slot.channels[c] = m_storage.data() + (size_t(s) * 3 + c) * channelSize;
  }
}

const std::array<float*, 3>& ChannelRowCache::channelsOf(uint64_t passId, int32_t index,
                                                         const uint8_t* row, int width,
                                                         size_t bytesPerPixel, Convert convert) {
  thread_local ChannelRowCache cache;
  if (cache.m_passId != passId || cache.m_width != width) cache.startPass(passId, width);
  // Rows 3 and 11 share slot 3; eight consecutive rows never collide.
  Slot& slot = cache.m_slots[size_t(index & (kSlots - 1))];
  if (slot.index != index) {
    convert(row, width, bytesPerPixel, slot.channels.data());
    slot.index = index;
  }
  return slot.channels;
}
