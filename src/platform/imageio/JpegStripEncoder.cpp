#include "platform/imageio/JpegStripEncoder.h"

#include "platform/foundation/ParallelRows.h"
#include "platform/foundation/WorkerPool.h"
#include "platform/imageio/JpegErrorManager.h"
#include "platform/imageio/JpegMarkerWalker.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace imageio {
namespace {

// Rows of blocks in a band: a multiple of the eight restart marker numbers, so that every
// band's own markers carry the numbers they have in the whole file and the marker between
// two bands is always the last one, RST7.
constexpr int kBlockRowsPerBand = 8;
constexpr uint8_t kMarkerBetweenBands = 0xD7;

// Where the marker segments end and the entropy-coded data begins, and where the frame
// header keeps the picture's height; false for a stream without them.
struct StreamLayout {
  size_t dataStart = 0;
  size_t heightField = 0;
};

bool isFrameMarker(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool findLayout(const std::vector<uint8_t>& stream, StreamLayout& layout) {
  JpegMarkerWalker walker(stream.data(), stream.size());
  JpegSegment segment;
  while (walker.next(segment)) {
    if (isFrameMarker(segment.marker)) layout.heightField = segment.payload + 1;
    if (segment.marker == 0xDA) {
      layout.dataStart = segment.end();
      return layout.heightField != 0 && layout.dataStart + 2 <= stream.size();
    }
  }
  return false;
}

// Owns what jpeg_mem_dest allocates.
struct MemoryOutput {
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  ~MemoryOutput() { std::free(buffer); }
};

int maxVerticalSampling(const jpeg_compress_struct& cinfo) {
  int factor = 1;
  for (int c = 0; c < cinfo.num_components; ++c)
    factor = std::max(factor, cinfo.comp_info[c].v_samp_factor);
  return factor;
}

// Sets up `cinfo` as every band and the whole-picture encoder share it.
void setUp(jpeg_compress_struct& cinfo, const JpegStripEncoder::Settings& settings, int height) {
  cinfo.image_width = JDIMENSION(settings.width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = settings.components;
  cinfo.in_color_space = settings.space;
  jpeg_set_defaults(&cinfo);
  if (settings.configure) settings.configure(cinfo);
  cinfo.optimize_coding = FALSE; // the bands must share one set of Huffman tables
  cinfo.restart_interval = 0;
  cinfo.restart_in_rows = settings.restartsAtRows ? 1 : 0;
}

bool compressRows(const JpegStripEncoder::Settings& settings,
                  const JpegStripEncoder::RowSource& rows, int firstRow, int rowCount,
                  bool withMarkers, std::vector<uint8_t>& out, std::string& message) {
  jpeg_compress_struct cinfo;
  JpegErrorManager errors;
  MemoryOutput output;
  cinfo.err = installJpegErrorManager(errors);
  if (setjmp(errors.jump)) {
    message = errors.message;
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &output.buffer, &output.size);
  setUp(cinfo, settings, rowCount);
  jpeg_start_compress(&cinfo, TRUE);
  if (withMarkers && settings.writeMarkers) settings.writeMarkers(cinfo);
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg only reads the rows it is given.
    JSAMPROW row = const_cast<uint8_t*>(rows(firstRow + int(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  out.assign(output.buffer, output.buffer + output.size);
  return true;
}

} // namespace

int JpegStripEncoder::bandRows(const Settings& settings) {
  jpeg_compress_struct cinfo;
  JpegErrorManager errors;
  cinfo.err = installJpegErrorManager(errors);
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&cinfo);
    return 0;
  }
  jpeg_create_compress(&cinfo);
  setUp(cinfo, settings, std::max(settings.height, 1));
  // A single-component scan is not interleaved: its rows of blocks are DCTSIZE rows high.
  const int blockRows = cinfo.num_components == 1 ? DCTSIZE : DCTSIZE * maxVerticalSampling(cinfo);
  jpeg_destroy_compress(&cinfo);
  return blockRows * kBlockRowsPerBand;
}

bool JpegStripEncoder::splits(const Settings& settings) {
  const int rows = bandRows(settings);
  return rows > 0 && settings.height > rows;
}

bool JpegStripEncoder::encodeWhole(const Settings& settings, const RowSource& rows,
                                   std::vector<uint8_t>& out, std::string& message) {
  return compressRows(settings, rows, 0, settings.height, true, out, message);
}

bool JpegStripEncoder::encode(const Settings& settings, const RowSource& rows,
                              std::vector<uint8_t>& out, std::string& message) {
  out.clear();
  return encode(
      settings, rows,
      [&out](const uint8_t* bytes, size_t count) {
        out.insert(out.end(), bytes, bytes + count);
        return true;
      },
      message);
}

bool JpegStripEncoder::encode(const Settings& settings, const RowSource& rows, const ByteSink& sink,
                              std::string& message) {
  const int perBand = bandRows(settings);
  if (perBand <= 0 || settings.height <= perBand) {
    std::vector<uint8_t> whole;
    if (!encodeWhole(settings, rows, whole, message)) return false;
    if (sink(whole.data(), whole.size())) return true;
    message = "the disk refused the data";
    return false;
  }
  std::vector<Band> bands((settings.height + perBand - 1) / perBand);
  for (size_t i = 0; i < bands.size(); ++i) {
    bands[i].firstRow = int(i) * perBand;
    bands[i].rows = std::min(perBand, settings.height - bands[i].firstRow);
  }
  // Each band goes to the sink as soon as the bands before it have. The bands are taken in
  // order by one encoder a core, so only those being encoded and the few waiting for an
  // earlier one are held, and a source whose rows arrive from the top serves them in time.
  std::mutex joining;
  size_t joined = 0;
  bool failed = false;
  std::atomic<size_t> next{0};
  const int encoders =
      std::clamp(foundation::parallelThreadCount() - settings.coresSpared, 1, int(bands.size()));
  foundation::WorkerPool::shared().run(encoders, [&](int) {
    for (size_t i = next++; i < bands.size(); i = next++) {
      encodeBand(settings, rows, bands[i], i == 0);
      std::lock_guard lock(joining);
      bands[i].done = true;
      for (; !failed && joined < bands.size() && bands[joined].done; ++joined) {
        Band& band = bands[joined];
        if (!band.ok) message = band.message;
        failed = !band.ok || !append(bands, joined, settings.height, sink, message);
        if (!failed && settings.rowsWritten) settings.rowsWritten(band.firstRow + band.rows);
      }
      if (failed) return;
    }
  });
  return !failed && joined == bands.size();
}

bool JpegStripEncoder::encodeBand(const Settings& settings, const RowSource& rows, Band& band,
                                  bool first) {
  band.ok = compressRows(settings, rows, band.firstRow, band.rows, first, band.bytes, band.message);
  return band.ok;
}

bool JpegStripEncoder::append(std::vector<Band>& bands, size_t i, int height, const ByteSink& sink,
                              std::string& message) {
  const std::vector<uint8_t>& bytes = bands[i].bytes;
  StreamLayout layout;
  if (!findLayout(bytes, layout)) {
    message = "a band of the picture was not encoded as expected";
    return false;
  }
  const bool last = i + 1 == bands.size();
  const size_t end = bytes.size() - (last ? 0 : 2); // each band's EOI but the last
  bool stored = false;
  if (i == 0) {
    // The first band's header, with the whole picture's height.
    const uint8_t heightBytes[2] = {uint8_t(height >> 8), uint8_t(height & 0xFF)};
    const size_t after = layout.heightField + 2;
    stored = sink(bytes.data(), layout.heightField) && sink(heightBytes, 2) &&
             sink(bytes.data() + after, end - after);
  } else {
    const uint8_t marker[2] = {0xFF, kMarkerBetweenBands};
    stored = sink(marker, 2) && sink(bytes.data() + layout.dataStart, end - layout.dataStart);
  }
  if (!stored) {
    message = "the disk refused the data";
    return false;
  }
  std::vector<uint8_t>().swap(bands[i].bytes);
  return true;
}

} // namespace imageio
