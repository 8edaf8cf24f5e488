/*
 * Writes one image to a PNG file through libpng. The public write call unpacks the image into
 * straight samples, settles which stored text chunks go back untouched, builds libpng text entries
 * for the remaining texts and gathers pointers to all of it in one job. The compressing step then
 * emits header, descriptive chunks, rows and trailing chunks in file order, reading only from that
 * job. libpng errors leave by a long jump, which runs no destructors, so the buffers and vectors
 * belong to the caller of the compressing step.
 */
#include "platform/imageio/PngWriter.h"

#include "platform/imageio/ImageIOError.h"
#include "platform/imageio/StraightPixels.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <vector>

namespace imageio {
namespace {

// Owns nothing: the pointers refer to locals and arguments of PngWriter::write and hold until
// compress returns. libpng also carries the job as its error pointer, which is how onError finds
// `message`.
struct PngJob {
  const StraightPixels* pixels;
  bool alpha;
  bool gray;
  const WriteOptions* options;
  const std::vector<png_text>* texts;
  const std::vector<PngTextChunk>* kept; // written back as they stood
  uint8_t* rowBuffer;                    // width × channels × bytes per sample
  char message[256];
};

bool isAscii(const std::string& text) {
  // The loop variable must be unsigned: where char is signed, bytes from 0x80 up would be negative
  // and pass as ASCII. An empty text counts as ASCII.
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// Plain ASCII goes in tEXt (zTXt when long), anything else in UTF-8 iTXt. The
// strings are owned by `options`, which outlives the write. An entry whose chunks go back
// as they stood is not written again.
std::vector<png_text> textChunks(const WriteOptions& options,
                                 const std::vector<PngTextChunk>& kept) {
  std::vector<png_text> texts;
  for (const PngTextChunks::Entry& known : PngTextChunks::entries()) {
    const char* keyword = known.keyword;
    auto found = options.pngTexts.find(known.name);
    const std::string* entry = found == options.pngTexts.end() ? nullptr : found->second.asString();
    if (!entry) continue;
    if (std::any_of(kept.begin(), kept.end(), [keyword](const PngTextChunk& chunk) {
          return PngTextChunks::keyword(chunk) == keyword;
        }))
      continue;
    const std::string& text = *entry;
    // Zeroing leaves the iTXt language and translated keyword null, which libpng writes as empty
    // strings.
    png_text chunk{};
    chunk.key = const_cast<char*>(keyword);
    chunk.text = const_cast<char*>(text.c_str());
    if (isAscii(text)) {
      // A text of 1024 bytes still goes out uncompressed; 1025 bytes is the first size that
      // becomes zTXt.
      chunk.compression =
          text.size() > 1024 ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE;
      chunk.text_length = text.size();
    } else {
      chunk.compression = PNG_ITXT_COMPRESSION_NONE;
      chunk.itxt_length = text.size();
    }
    texts.push_back(chunk);
  }
  return texts;
}

// libpng requires that an error handler does not return, so this jumps to the setjmp in compress.
// The message is copied first because it may sit in a libpng stack frame that the jump abandons;
// texts over 255 characters are cut.
void onError(png_structp png, png_const_charp message) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::snprintf(job->message, sizeof job->message, "%s", message);
  png_longjmp(png, 1);
}

// An empty handler keeps warnings quiet; passing null instead would make libpng print them to
// stderr.
void onWarning(png_structp, png_const_charp) {}

// pHYs counts whole pixels per metre: 300 dpi / 0.0254 = 11811.02, stored as 11811. Densities that
// round below 1 become 2835, which is 72 dpi, and the upper cap is the largest integer a PNG field
// may hold.
png_uint_32 pixelsPerMeter(double dpi) {
  const double ppm = std::round(dpi / 0.0254);
  return ppm < 1 ? 2835 : png_uint_32(std::min(ppm, 2147483647.0));
}

// Picks each pixel's stored samples: R, G, B (or only R for grey), then alpha.
template <typename T> void pickSamples(const T* in, int width, bool gray, bool alpha, T* out) {
  // Input pixels are always four samples wide, output pixels one to four. For grey with alpha,
  // pixel 3 takes in[12] and in[15] and lands in out[6] and out[7].
  const int colours = gray ? 1 : 3;
  const int channels = colours + (alpha ? 1 : 0);
  for (int x = 0; x < width; ++x) {
    for (int c = 0; c < colours; ++c)
      out[x * channels + c] = in[x * 4 + c];
    if (alpha) out[x * channels + colours] = in[x * 4 + 3];
  }
}

void copyRow(const PngJob* job, int y) {
  const StraightPixels& p = *job->pixels;
  if (p.bitsPerSample() == 16)
    pickSamples(p.row16(y), p.width(), job->gray, job->alpha,
                reinterpret_cast<uint16_t*>(job->rowBuffer));
  else
    pickSamples(p.row(y), p.width(), job->gray, job->alpha, job->rowBuffer);
}

// Must agree with the channel count pickSamples packs, since libpng derives the length of each row
// from this type.
int colorType(const PngJob* job) {
  if (job->gray) return job->alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY;
  return job->alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
}

// Called once before the first row and once after the last, so each chunk returns to its side of
// the image data, in its stored order. png_write_chunk adds the length and checksum itself.
void writeKeptChunks(png_structp png, const PngJob* job, bool afterImageData) {
  for (const PngTextChunk& chunk : *job->kept)
    if (chunk.afterImageData == afterImageData)
      png_write_chunk(png, reinterpret_cast<png_const_bytep>(chunk.type.c_str()),
                      chunk.payload.data(), chunk.payload.size());
}

// Has to run before png_write_info, which is the call that emits these chunks ahead of the image
// data.
void setDescriptiveChunks(png_structp png, png_infop info, const PngJob* job) {
  const WriteOptions& options = *job->options;
  png_set_pHYs(png, info, pixelsPerMeter(options.dpiWidth), pixelsPerMeter(options.dpiHeight),
               PNG_RESOLUTION_METER);
  if (!options.iccProfile.empty())
    png_set_iCCP(png, info, job->gray ? "Gray" : "sRGB", PNG_COMPRESSION_TYPE_BASE,
                 options.iccProfile.data(), png_uint_32(options.iccProfile.size()));
  if (!job->texts->empty()) png_set_text(png, info, job->texts->data(), int(job->texts->size()));
}

bool compress(FILE* file, PngJob* job) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, job, onError, onWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(job->message, sizeof job->message, "%s", "out of memory");
    return false;
  }
  // An error in any libpng call below resumes here with a nonzero value. Nothing between here and
  // the end may own memory through a destructor, because the jump would skip it.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  const StraightPixels& p = *job->pixels;
  png_set_IHDR(png, info, png_uint_32(p.width()), png_uint_32(p.height()), p.bitsPerSample(),
               colorType(job), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  setDescriptiveChunks(png, info, job);
  png_write_info(png, info);
  writeKeptChunks(png, job, false);
  // PNG stores 16-bit samples big-endian. The swap has to follow png_write_info, because libpng
  // ignores the request until the header has fixed the bit depth at 16.
  if (p.bitsPerSample() == 16 && std::endian::native == std::endian::little) png_set_swap(png);
  for (int y = 0; y < p.height(); ++y) {
    copyRow(job, y);
    png_write_row(png, job->rowBuffer);
  }
  writeKeptChunks(png, job, true);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

} // namespace

bool PngWriter::write(const std::string& path, const graphics::Image& image,
                      const WriteOptions& options, foundation::Error* error) const {
  const StraightPixels pixels(image, options.bitsPerSample, options.finishRow);
  const bool alpha = !pixels.opaque();
  std::vector<uint8_t> rowBuffer(pixels.rowBytes());
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    setError(error, kImageIOErrorWriteFailed, "The file could not be created: " + path);
    return false;
  }
  // Decided before the texts are built, because textChunks leaves out keywords that are already
  // covered by a kept chunk.
  const std::vector<PngTextChunk> kept =
      PngTextChunks::keptAsTheyStood(options.pngKeptTexts, options.pngTexts);
  const std::vector<png_text> texts = textChunks(options, kept);
  PngJob job{&pixels, alpha, options.gray, &options, &texts, &kept, rowBuffer.data(), {0}};
  const bool compressed = compress(file, &job);
  // The file is closed on failure too. Buffered bytes may reach the disk only now, so a full disk
  // can show up here even though libpng reported success.
  const bool closed = std::fclose(file) == 0;
  if (!compressed || !closed) {
    setError(error, kImageIOErrorWriteFailed,
             std::string("The PNG file could not be written (") +
                 (compressed ? "the disk refused the data" : job.message) + ").");
    return false;
  }
  return true;
}

} // namespace imageio
