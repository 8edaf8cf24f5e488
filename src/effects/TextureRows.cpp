#include "effects/TextureRows.h"

#include "engine/PixelStore.h"

#include <array>

const std::array<uint8_t, 256>& storedTexelBytes() {
  static const std::array<uint8_t, 256> bytes = [] {
    std::array<uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v)
      table[size_t(v)] = channelByte(float(v / 255.0));
    return table;
  }();
  return bytes;
}

void renderTextureRow(const tex_t* texture, int32_t width, int32_t height, const GridRow& row) {
  const std::array<uint8_t, 256>& stored = storedTexelBytes();
  const bool usable = texture && width > 0 && height > 0;
  const int64_t ty = usable ? int64_t(row.y) * texture->height / height : -1;
  const bool rowInside = usable && ty >= 0 && ty < texture->height;
  const bool sameWidth = usable && texture->width == width;
  const uint8_t* texels = rowInside ? texture->data + ty * texture->width * 4 : nullptr;
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  for (int32_t x = 0; x < row.width; x += row.step) {
    const uint8_t alpha = *source;
    target[0] = alpha;
    const int64_t tx = sameWidth ? x : (rowInside ? int64_t(x) * texture->width / width : -1);
    if (alpha == 0 || !rowInside || tx < 0 || tx >= texture->width) {
      target[1] = target[2] = target[3] = 0;
    } else {
      const uint8_t* p = texels + tx * 4;
      target[1] = stored[p[1]];
      target[2] = stored[p[2]];
      target[3] = stored[p[3]];
    }
    source += row.sourceStep;
    target += row.targetStep;
  }
}

void renderTexelRow(const uint8_t* texels, const GridRow& row) {
  const std::array<uint8_t, 256>& stored = storedTexelBytes();
  const uint8_t* source = row.source;
  uint8_t* target = row.target;
  for (int32_t x = 0; x < row.width; x += row.step) {
    const uint8_t alpha = *source;
    const uint8_t* p = texels + int64_t(x) * 4;
    target[0] = alpha;
    target[1] = alpha == 0 ? 0 : stored[p[1]];
    target[2] = alpha == 0 ? 0 : stored[p[2]];
    target[3] = alpha == 0 ? 0 : stored[p[3]];
    source += row.sourceStep;
    target += row.targetStep;
  }
}
