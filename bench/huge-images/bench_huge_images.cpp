// Each huge image the editor opens reduced, beside a control: a file of the same kind holding
// the picture the editor ends up with (the working size), opened as it is. The ratio says what
// the reduction costs beyond decoding its result; a reader that holds or walks the whole
// picture twice shows as a ratio far above the pixels' own. The huge pictures are flat, packed
// as tightly as their codec allows: those beyond what a file of their size may claim (the
// 16000 square 16-bit RGBA PNG, the 22000 square fax page, ...) are refused before any
// decoding, and their ratio falls to nothing; the largest it may claim (the 7000 square PNG,
// the 12000 square fax page) should cost about its control. Then a TIFF of 100,000 pages
// saved beside one of 1,000: per page the two should cost the same. Last a tall photo whose
// entropy coding restarts at every row of blocks, decoded in bands on every core, beside the
// same photo coded without restarts, which decodes on one thread. Run by hand:
//   bench_huge_images [--benchmark_filter=...]
#include "HugeImageFiles.h"

#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/JpegStripEncoder.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

using foundation::Data;
using namespace imageio_test;

namespace {

using Clock = std::chrono::steady_clock;

double secondsOf(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void open(const Data& bytes) {
  foundation::Error error;
  auto source = imageio::ImageSource::createWithData(bytes, &error);
  graphics::ImageRef image = source ? source->imageAtIndex(0, &error) : nullptr;
  benchmark::DoNotOptimize(image);
}

// Times `hostile` and `control` opened in turn; the iteration's time is the hostile file's.
void openBeside(benchmark::State& state, const std::function<Data()>& makeHostile,
                const std::function<Data()>& makeControl) {
  const Data hostile = makeHostile(), control = makeControl();
  double hostileSeconds = 0, controlSeconds = 0;
  for (auto _ : state) {
    const double seconds = secondsOf([&] { open(hostile); });
    hostileSeconds += seconds;
    controlSeconds += secondsOf([&] { open(control); });
    state.SetIterationTime(seconds);
  }
  const double runs = double(state.iterations());
  state.counters["hostile_s"] = hostileSeconds / runs;
  state.counters["control_s"] = controlSeconds / runs;
  state.counters["ratio"] = hostileSeconds / controlSeconds;
}

// The editor's reduction of a square image above the working size is 6323 square.
constexpr int kSquare = 6323;

void registerReaders() {
  struct Case {
    const char* name;
    std::function<Data()> hostile, control;
  };
  const Case cases[] = {
      {"blank_jpeg_20000", [] { return blankJpeg(20000, 20000); },
       [] { return blankJpeg(kSquare, kSquare); }},
      {"blank_jpeg_panorama_30000x6000", [] { return blankJpeg(30000, 6000); },
       [] { return blankJpeg(14141, 2828); }},
      {"blank_progressive_jpeg_16000", [] { return blankProgressiveJpeg(16000, 16000); },
       [] { return blankProgressiveJpeg(kSquare, kSquare); }},
      {"run_length_bmp_19950", [] { return runLengthBmp(19950); },
       [] { return runLengthBmp(kSquare); }},
      {"black_png_12000", [] { return blackPng(12000); }, [] { return blackPng(kSquare); }},
      {"black_interlaced_png_12000", [] { return blackPng(12000, true); },
       [] { return blackPng(kSquare, true); }},
      {"black_interlaced_png_16000x12000", [] { return blackPng(16000, 12000, true); },
       [] { return blackPng(7301, 5476, true); }},
      {"grey_psd_16000x12000", [] { return greyPsd(16000, 12000); },
       [] { return greyPsd(7301, 5476); }},
      {"black_tiff_12000", [] { return blackTiff(12000); }, [] { return blackTiff(kSquare); }},
      {"lab_tiff_16000", [] { return blackTiff(16000, TiffColour::Lab); },
       [] { return blackTiff(kSquare, TiffColour::Lab); }},
      {"lab_tiff_16bit_20000", [] { return blackTiff(20000, TiffColour::Lab, 16); },
       [] { return blackTiff(kSquare, TiffColour::Lab, 16); }},
      {"palette_tiff_16000", [] { return blackTiff(16000, TiffColour::Palette); },
       [] { return blackTiff(kSquare, TiffColour::Palette); }},
      {"rgba16_png_7000", [] { return blackPng16(7000); }, [] { return blackPng16(kSquare); }},
      {"rgba16_png_16000", [] { return blackPng16(16000); }, [] { return blackPng16(kSquare); }},
      {"fax_tiff_12000", [] { return whiteFaxTiff(12000); }, [] { return whiteFaxTiff(kSquare); }},
      {"fax_tiff_22000", [] { return whiteFaxTiff(22000); }, [] { return whiteFaxTiff(kSquare); }},
      {"grey_psd_22000", [] { return greyPsd(22000, 22000); },
       [] { return greyPsd(kSquare, kSquare); }},
  };
  for (const Case& c : cases)
    benchmark::RegisterBenchmark(
        (std::string("Open/") + c.name).c_str(),
        [c](benchmark::State& state) { openBeside(state, c.hostile, c.control); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
}

std::string temporaryPath(const char* name) {
  return std::string(P_tmpdir) + "/bench_huge_images_" + std::to_string(getpid()) + "_" + name;
}

// Saves page 0 of a TIFF of `pages` pages over itself, keeping the others.
double secondsToSave(int pages) {
  const std::string path = temporaryPath("pages.tiff");
  const Data bytes = manyPageTiff(pages);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  auto source = imageio::ImageSource::createWithPath(path);
  graphics::ImageRef image = source ? source->imageAtIndex(0) : nullptr;
  const double seconds = secondsOf([&] {
    auto destination = imageio::ImageDestination::createWithPath(path, imageio::kTypeTIFF);
    if (!destination || !image) return;
    destination->setKeepsFileForm(true);
    destination->addImage(image, source->propertiesAtIndex(0));
    destination->finalize();
  });
  std::remove(path.c_str());
  return seconds;
}

void BM_SaveManyPages(benchmark::State& state) {
  constexpr int kMany = 100000, kFew = 1000;
  double many = 0, few = 0;
  for (auto _ : state) {
    const double seconds = secondsToSave(kMany);
    many += seconds;
    few += secondsToSave(kFew);
    state.SetIterationTime(seconds);
  }
  const double runs = double(state.iterations());
  state.counters["many_s"] = many / runs;
  state.counters["few_s"] = few / runs;
  // Per page, 1 when walking from page to page; a walk from the first page to each grows
  // with the count, a hundred times here.
  state.counters["ratio_per_page"] = (many / kMany) / (few / kFew);
}
BENCHMARK(BM_SaveManyPages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// A 1000 by 24000 photo of busy colours as JPEG, restarting at every row of blocks or not.
Data tallJpeg(bool restartsAtRows) {
  constexpr int kWidth = 1000, kHeight = 24000;
  imageio::JpegStripEncoder::Settings settings;
  settings.width = kWidth;
  settings.height = kHeight;
  settings.restartsAtRows = restartsAtRows;
  std::vector<uint8_t> row(size_t(kWidth) * 4);
  const auto rowAt = [&row](int y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &row[size_t(x) * 4];
      p[0] = uint8_t(x * 7 + y), p[1] = uint8_t(y * 3 + x / 16), p[2] = uint8_t((x ^ y) * 5);
      p[3] = 255;
    }
    return row.data();
  };
  std::vector<uint8_t> bytes;
  std::string message;
  imageio::JpegStripEncoder::encodeWhole(settings, rowAt, bytes, message);
  return Data(bytes.begin(), bytes.end());
}

void BM_OpenRestartFile(benchmark::State& state) {
  // Here the restart file is the fast case: the ratio is below 1 by what the cores give.
  openBeside(
      state, [] { return tallJpeg(true); }, [] { return tallJpeg(false); });
}
BENCHMARK(BM_OpenRestartFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
  registerReaders();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
