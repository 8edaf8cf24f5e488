#pragma once

#include "engine/GridRow.h"
#include "kernels/Texture.h"

#include <array>
#include <cstdint>

// The row loop of a look that only reads back a prepared texture: stores for each pixel of
// the row exactly what the per-pixel path stores for the texel that pixel
// (x × texture width ÷ width, y × texture height ÷ height) maps to, black outside the
// texture or without one, through a byte table instead of float arithmetic per pixel.
void renderTextureRow(const tex_t* texture, int32_t width, int32_t height, const GridRow& row);

// The same for a row of a texture of the run's own width: pixel x of the grid row reads
// texel x of `texels`.
void renderTexelRow(const uint8_t* texels, const GridRow& row);

// The byte a texel byte v stores as, read back as float(v ÷ 255.0).
const std::array<uint8_t, 256>& storedTexelBytes();

// Whether every texel byte stores as itself, as it does where float holds v ÷ 255 closely
// enough: rows then store as words.
bool texelBytesStoreAsThemselves();
