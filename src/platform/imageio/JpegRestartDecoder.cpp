#include "platform/imageio/JpegRestartDecoder.h"

#include "platform/foundation/ParallelRows.h"
#include "platform/foundation/WorkerPool.h"
#include "platform/imageio/JpegErrorManager.h"
#include "platform/imageio/JpegMarkerWalker.h"

#include <jerror.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace imageio {
namespace {

// Smaller pictures decode in one pass about as fast as they are cut up.
constexpr int64_t kMinPixels = 1 << 20;

int readBE16(const uint8_t* p) {
  return p[0] << 8 | p[1];
}

struct Frame {
  size_t heightField = 0;
  int width = 0;
  int height = 0;
  int components = 0;
  int maxH = 1;
  int maxV = 1;
  int restartInterval = 0;
  size_t dataStart = 0;
};

// The header segments up to the (only) scan; false for anything but one interleaved
// baseline or extended sequential Huffman scan.
bool readFrame(const uint8_t* data, size_t size, Frame& frame) {
  JpegMarkerWalker walker(data, size);
  JpegSegment segment;
  while (walker.next(segment)) {
    const uint8_t marker = segment.marker;
    const uint8_t* payload = data + segment.payload;
    if (marker == 0xC0 || marker == 0xC1) {
      if (segment.length < 6) return false;
      frame.heightField = segment.payload + 1;
      frame.height = readBE16(payload + 1);
      frame.width = readBE16(payload + 3);
      frame.components = payload[5];
      if (segment.length < size_t(6 + 3 * frame.components)) return false;
      for (int c = 0; c < frame.components; ++c) {
        frame.maxH = std::max(frame.maxH, payload[7 + 3 * c] >> 4);
        frame.maxV = std::max(frame.maxV, payload[7 + 3 * c] & 15);
      }
    } else if (marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
               marker != 0xCC) {
      return false; // progressive, lossless or arithmetic
    } else if (marker == 0xDD && segment.length >= 2) {
      frame.restartInterval = readBE16(payload);
    } else if (marker == 0xDA) {
      frame.dataStart = segment.end();
      return frame.heightField != 0 && frame.components > 0 && payload[0] == frame.components;
    }
  }
  return false;
}

// The restart markers of the data, which must be numbered in turn and end at EOI.
bool findMarkers(const uint8_t* data, size_t size, JpegRestartDecoder::Plan& plan) {
  const size_t end = JpegMarkerWalker::endOfScanData(data, size, plan.dataStart, &plan.markers);
  for (size_t k = 0; k < plan.markers.size(); ++k)
    if (data[plan.markers[k] + 1] - 0xD0 != int(k % 8)) return false;
  plan.dataEnd = end;
  return end + 1 < size && data[end + 1] == 0xD9;
}

// A band's file without copying its data: the header (with the band's height), the band's
// stretch of the original data, then an end-of-image marker. Its restart markers keep their
// numbers in the whole file; any of them is taken as the one expected.
struct BandSource {
  jpeg_source_mgr pub;
  const uint8_t* pieces[3];
  size_t sizes[3];
  int next;
};

constexpr JOCTET kEndOfImage[2] = {0xFF, 0xD9};

void startSource(j_decompress_ptr) {}
void endSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr cinfo) {
  auto* source = reinterpret_cast<BandSource*>(cinfo->src);
  if (source->next < 3) {
    source->pub.next_input_byte = source->pieces[source->next];
    source->pub.bytes_in_buffer = source->sizes[source->next];
    ++source->next;
  } else {
    WARNMS(cinfo, JWRN_JPEG_EOF); // damage: the band fails and the file decodes in one pass
    source->pub.next_input_byte = kEndOfImage;
    source->pub.bytes_in_buffer = sizeof kEndOfImage;
  }
  return TRUE;
}

void skipInput(j_decompress_ptr cinfo, long count) {
  jpeg_source_mgr* source = cinfo->src;
  while (count > long(source->bytes_in_buffer)) {
    count -= long(source->bytes_in_buffer);
    fillInput(cinfo);
  }
  source->next_input_byte += count;
  source->bytes_in_buffer -= size_t(count);
}

boolean takeAnyRestart(j_decompress_ptr cinfo, int desired) {
  if (cinfo->unread_marker < JPEG_RST0 || cinfo->unread_marker > JPEG_RST0 + 7)
    return jpeg_resync_to_restart(cinfo, desired);
  cinfo->unread_marker = 0;
  return TRUE;
}

void useBandSource(jpeg_decompress_struct& cinfo, BandSource& source) {
  source.pub.init_source = startSource;
  source.pub.fill_input_buffer = fillInput;
  source.pub.skip_input_data = skipInput;
  source.pub.resync_to_restart = takeAnyRestart;
  source.pub.term_source = endSource;
  source.pub.bytes_in_buffer = 0;
  source.pub.next_input_byte = nullptr;
  source.next = 0;
  cinfo.src = &source.pub;
}

// Decodes the band's file, storing the rows in [keepFrom, keepTo) of `out` from pixel row
// `firstRow` on. Plain C data only: a longjmp back here skips no destructor.
bool decodeBand(BandSource* source, J_COLOR_SPACE space, int firstRow, int keepFrom, int keepTo,
                DecodedImage* out, uint8_t* scratch) {
  return withJpegDecompressor([&](jpeg_decompress_struct& cinfo) {
    useBandSource(cinfo, *source);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = space;
    jpeg_start_decompress(&cinfo);
    if (int(cinfo.output_width) != out->width || cinfo.output_components != out->channels())
      return false;
    while (cinfo.output_scanline < cinfo.output_height) {
      const int y = firstRow + int(cinfo.output_scanline);
      JSAMPROW row = y >= keepFrom && y < keepTo ? out->row(y) : scratch;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    // Warnings of damage already ended the band; what is left (stray bytes before a
    // marker) the one-pass decoder takes as well, to the same pixels.
    return true;
  });
}

} // namespace

JpegRestartDecoder::Plan JpegRestartDecoder::plan(const uint8_t* data, size_t size) {
  Plan plan;
  Frame frame;
  if (size < 4 || !readFrame(data, size, frame) || frame.restartInterval == 0 ||
      frame.height == 0 || int64_t(frame.width) * frame.height < kMinPixels)
    return plan;
  // A single-component scan is not interleaved: its blocks are the component's own.
  const int mcuWidth = frame.components == 1 ? 8 : 8 * frame.maxH;
  plan.mcuHeight = frame.components == 1 ? 8 : 8 * frame.maxV;
  plan.mcusPerRow = (frame.width + mcuWidth - 1) / mcuWidth;
  plan.mcuRows = (frame.height + plan.mcuHeight - 1) / plan.mcuHeight;
  plan.height = frame.height;
  plan.heightField = frame.heightField;
  plan.dataStart = frame.dataStart;
  plan.restartInterval = frame.restartInterval;
  if (!findMarkers(data, size, plan)) return Plan();
  const int64_t blocks = int64_t(plan.mcusPerRow) * plan.mcuRows;
  const int64_t intervals = (blocks + plan.restartInterval - 1) / plan.restartInterval;
  if (int64_t(plan.markers.size()) != intervals - 1) return Plan();
  for (int64_t k = 0; k < intervals; ++k)
    if (k * plan.restartInterval % plan.mcusPerRow == 0)
      plan.cuts.push_back(int(k * plan.restartInterval / plan.mcusPerRow));
  return plan;
}

std::vector<JpegRestartDecoder::Band> JpegRestartDecoder::bands(const Plan& plan, int count) {
  // The cuts nearest to even shares of the rows, each band keeping at least one cut's rows.
  std::vector<size_t> chosen{0};
  for (int i = 1; i < count; ++i) {
    const int64_t wanted = int64_t(plan.mcuRows) * i / count;
    const auto at = std::lower_bound(plan.cuts.begin(), plan.cuts.end(), int(wanted));
    const size_t index = size_t(at - plan.cuts.begin());
    if (index < plan.cuts.size() && index > chosen.back()) chosen.push_back(index);
  }
  std::vector<Band> bands;
  for (size_t i = 0; i < chosen.size(); ++i) {
    const size_t first = chosen[i];
    const size_t end = i + 1 < chosen.size() ? chosen[i + 1] : plan.cuts.size();
    Band band;
    band.keepFrom = plan.cuts[first];
    band.keepTo = end < plan.cuts.size() ? plan.cuts[end] : plan.mcuRows;
    band.firstRow = first > 0 ? plan.cuts[first - 1] : 0;
    band.endRow = end + 1 < plan.cuts.size() ? plan.cuts[end + 1] : plan.mcuRows;
    bands.push_back(band);
  }
  return bands;
}

JpegRestartDecoder::Stretch JpegRestartDecoder::stretchOf(const Plan& plan, const Band& band) {
  // The interval that starts at a cut row, and the marker before it.
  auto intervalAt = [&plan](int row) {
    return size_t(int64_t(row) * plan.mcusPerRow / plan.restartInterval);
  };
  const size_t firstInterval = intervalAt(band.firstRow);
  Stretch stretch;
  stretch.from = firstInterval == 0 ? plan.dataStart : plan.markers[firstInterval - 1] + 2;
  stretch.to =
      band.endRow >= plan.mcuRows ? plan.dataEnd : plan.markers[intervalAt(band.endRow) - 1];
  return stretch;
}

std::vector<uint8_t> JpegRestartDecoder::bandHeader(const uint8_t* data, const Plan& plan,
                                                    const Band& band) {
  std::vector<uint8_t> header(data, data + plan.dataStart);
  const int height =
      std::min(band.endRow * plan.mcuHeight, plan.height) - band.firstRow * plan.mcuHeight;
  header[plan.heightField] = uint8_t(height >> 8);
  header[plan.heightField + 1] = uint8_t(height & 0xFF);
  return header;
}

bool JpegRestartDecoder::decode(const uint8_t* data, const Plan& plan, J_COLOR_SPACE space,
                                DecodedImage& out, RowArrival* arrival) {
  const std::vector<Band> work = bands(plan, 2 * foundation::parallelThreadCount());
  if (work.size() < 2) return false;
  auto keptTo = [&plan](const Band& band) {
    return std::min(band.keepTo * plan.mcuHeight, plan.height);
  };
  auto decodeOne = [&](const Band& band) {
    const std::vector<uint8_t> header = bandHeader(data, plan, band);
    const Stretch stretch = stretchOf(plan, band);
    BandSource source{{},
                      {header.data(), data + stretch.from, kEndOfImage},
                      {header.size(), stretch.to - stretch.from, sizeof kEndOfImage},
                      0};
    std::vector<uint8_t> scratch(out.rowBytes());
    return stretch.to > stretch.from &&
           decodeBand(&source, space, band.firstRow * plan.mcuHeight,
                      band.keepFrom * plan.mcuHeight, keptTo(band), &out, scratch.data());
  };
  std::atomic<bool> failed{false};
  std::atomic<size_t> next{0};
  std::mutex finishing;
  std::vector<bool> finished(work.size(), false);
  size_t finishedAbove = 0; // bands 0 .. finishedAbove - 1 are all decoded
  const int workers = std::clamp(foundation::parallelThreadCount(), 1, int(work.size()));
  foundation::WorkerPool::shared().run(workers, [&](int) {
    for (size_t i = next++; i < work.size() && !failed.load(); i = next++) {
      if (arrival) arrival->waitUntilWanted(work[i].firstRow * plan.mcuHeight);
      if (!decodeOne(work[i])) {
        failed = true;
        return;
      }
      std::lock_guard lock(finishing);
      finished[i] = true;
      const size_t before = finishedAbove;
      while (finishedAbove < work.size() && finished[finishedAbove])
        ++finishedAbove;
      if (arrival && finishedAbove > before) arrival->arrived(keptTo(work[finishedAbove - 1]));
    }
  });
  return !failed.load();
}

} // namespace imageio
