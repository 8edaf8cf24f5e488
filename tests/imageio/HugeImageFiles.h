#pragma once

#include "platform/foundation/Value.h"

namespace imageio_test {

// A big-endian 32-bit number, and a PNG chunk with its length and checksum, appended.
void append32be(foundation::Data& bytes, uint32_t v);
void appendPngChunk(foundation::Data& png, const char* type, const foundation::Data& body);

// Genuine files of huge images that compress to almost nothing, made in memory.

// A baseline colour JPEG whose every block is flat grey, coded in two bits (a one-bit
// difference of zero and a one-bit end of block): 20000 by 20000 pixels fit in 4.7 MB.
foundation::Data blankJpeg(int width, int height);
// A progressive grey JPEG of mid grey: a scan of the DC coefficients, a bit for each block,
// then one of the others, runs of empty blocks: 16000 square in 500 KB.
foundation::Data blankProgressiveJpeg(int width, int height);
// A run-length 4-bit bitmap of `side` square painted in runs of 255 pixels: 19950 (398
// Mpx) fit in 3.2 MB. Ending at once, it is all of palette entry 0 (black) in 120 bytes.
foundation::Data runLengthBmp(int side, bool endAtOnce = false);
// An 8-bit RGB PNG of black rows, deflated as tightly as zlib can: 12000 square in 420 KB.
// Interlaced, it holds the zeros of its seven passes: 16000 by 12000 in 560 KB.
foundation::Data blackPng(int side, bool interlaced = false);
foundation::Data blackPng(int width, int height, bool interlaced);
// A 16-bit RGBA PNG of zeros (transparent black), as tight: 16000 square in 2 MB.
foundation::Data blackPng16(int side);
// An 8-bit RGB Photoshop document of mid grey (128), its planes in PackBits runs of 128:
// 16000 by 12000 in 12 MB.
foundation::Data greyPsd(int width, int height);
// A TIFF of black rows in deflated strips of 16 rows: in RGB 12000 square in 450 KB.
// A palette image goes through libtiff's RGBA reader. CIE Lab is read natively and
// converted: its rows are mid grey (L* 50) with a* of +8 and -8 in turn, grey on average.
enum class TiffColour { Rgb, Lab, Palette };
// In 16 bits, Lab of 20000 square comes to 3.6 MB.
foundation::Data blackTiff(int side, TiffColour colour = TiffColour::Rgb, int bits = 8);
// A bilevel TIFF of `side` square in one strip of CCITT group 4, every pixel white: each row
// costs one bit, 22000 square in 2.8 KB.
foundation::Data whiteFaxTiff(int side);
// A TIFF of `pages` pages of one grey pixel each, stored uncompressed.
foundation::Data manyPageTiff(int pages);
// `jpeg` with `count` APP2 segments of one byte, none of them a profile, after its start.
foundation::Data withEmptySegments(const foundation::Data& jpeg, int count);

} // namespace imageio_test
