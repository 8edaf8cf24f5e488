#pragma once

#include "platform/foundation/Error.h"

#include <cstddef>
#include <cstdint>

namespace imageio {

// Images larger than this are refused before any pixel memory is allocated: a
// damaged or hostile header must not make us allocate gigabytes.
inline constexpr int64_t kMaxImageSide = 100000;
inline constexpr int64_t kMaxImagePixels = 500000000;

// The editor works on at most this many pixels; larger images are decoded straight to
// the size it would reduce them to.
inline constexpr int64_t kWorkingImagePixels = 40000000;
// The working size in force: kWorkingImagePixels, or a smaller one a test sets so that a
// file a few times its size shows how a reader reduces (0 restores the editor's).
int64_t workingImagePixels();
void setWorkingImagePixelsForTesting(int64_t pixels);

// What opening may hold at once, in bytes, for a file of `fileBytes`, where the codec
// must decode the whole image: a small allowance every file gets, plus a share that
// grows with the data. No codec packs a photograph tighter than this, so a tiny file
// claiming a huge image is a damaged or forged header (no file of 10 KB may cost more
// than 64 MB). Images decoded straight to the working size are not weighed this way.
inline constexpr int64_t kSmallFileAllowance = int64_t(48) << 20;
inline constexpr int64_t kWorkingBytesPerFileByte = 4096;

// The largest pixel count this machine can open: the fixed limit above, or less
// where the memory would not hold the decoding and the editor's copies.
int64_t maxImagePixels();

// The size an image of width × height is decoded at: itself up to kWorkingImagePixels,
// otherwise the editor's reduction (the longer side floor(√(long / short × limit)) − 1,
// the shorter in proportion). True when that is smaller than the image.
bool workingSize(int64_t width, int64_t height, int* workingWidth, int* workingHeight);

// True when width × height is a sane image size; otherwise fills `error`.
bool checkImageSize(int64_t width, int64_t height, foundation::Error* error);

// True when decoding an image of width × height, needing `bytesPerPixel` of
// memory per pixel at its peak (decoded samples, the packed image and the
// codec's own buffers), is in proportion to a file of `fileBytes`.
bool checkFileCanHold(int64_t width, int64_t height, int64_t bytesPerPixel, size_t fileBytes,
                      foundation::Error* error);
// The same for a reader that holds `heldBytes` for the whole image, whatever size it decodes
// the image at: true when a file of `fileBytes` bears them out.
bool checkFileCanHoldBytes(int64_t width, int64_t height, int64_t heldBytes, size_t fileBytes,
                           foundation::Error* error);
// What a file of `fileBytes` may cost at once: the allowance above.
int64_t fileAllowance(size_t fileBytes);

// Decoding walks every sample a file claims, whatever size they are reduced to. Up to
// kFreelyDecodedBytes of decoded samples (an 8-bit RGB picture four times the working size)
// any file may claim; beyond, the file must hold a byte for every kDecodedBytesPerFileByte
// of them (four times as many where samples are stored in fewer than 8 bits, as fax pages
// are). No photograph or scan, however flat, is packed tighter; a small file claiming a
// huge flat picture (deflate, fax codes or progressive scans at their tightest) would cost
// many times the decoding of the working size, and is taken for the forged file it is.
inline constexpr int64_t kFreelyDecodedBytes = 4 * kWorkingImagePixels * 3;
inline constexpr int64_t kDecodedBytesPerFileByte = 192;
// True when decoding width × height pixels of `decodedBytesPerPixel`, stored at
// `storedBitsPerSample`, is work in proportion to a file of `fileBytes`.
bool checkFileCanBearDecoding(int64_t width, int64_t height, int64_t decodedBytesPerPixel,
                              int storedBitsPerSample, size_t fileBytes, foundation::Error* error);

} // namespace imageio
