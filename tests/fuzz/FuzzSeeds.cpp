// Writes the seed inputs of the fuzz targets: small files of every kind they read, made
// here rather than kept in the source tree.
//   fuzz_seeds <folder>   makes <folder>/images, <folder>/huge-images, <folder>/archives and
//                         <folder>/presets
#include "FormFixtures.h"
#include "HostileFiles.h"
#include "HugeImageFiles.h"
#include "PatternFiles.h"
#include "engine/CustomPreset.h"
#include "engine/PresetArchive.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PropertyList.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

namespace fs = std::filesystem;
using foundation::Array;
using foundation::Dictionary;
using foundation::Value;

// Builds a small picture from a repeatable byte pattern, so every run makes the same seeds. At 7 ×
// 5 it takes 140 bytes with 8-bit samples and 280 with 16-bit ones.
graphics::ImageRef smallPicture(int width, int height, graphics::PixelLayout layout) {
  const int channels = 4;
  const int bytesPerSample = layout == graphics::PixelLayout::RGBA16 ? 2 : 1;
  std::vector<uint8_t> pixels(size_t(width) * height * channels * bytesPerSample);
  // The cast keeps the low eight bits: byte 0 is 11, and byte 7 is 270 - 256 = 14.
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = uint8_t(i * 37 + 11);
  // Sets the last byte of each pixel, which belongs to alpha: offsets 3, 7, 11 for 8-bit samples
  // and 7, 15, 23 for 16-bit ones. RGBX8 has no alpha and keeps the pattern there.
  if (layout != graphics::PixelLayout::RGBX8)
    for (size_t i = channels * bytesPerSample - 1; i < pixels.size();
         i += channels * bytesPerSample)
      pixels[i] = 255;
  return graphics::Image::create(width, height, layout, size_t(width) * channels * bytesPerSample,
                                 std::move(pixels));
}

Value cameraProperties() {
  // Starts as an empty dictionary; the subscripts below add the nested ones as they are reached.
  Value properties = Dictionary{};
  properties["{TIFF}"]["Make"] = "Fotoco";
  properties["{TIFF}"]["Orientation"] = 6;
  properties["{Exif}"]["DateTimeOriginal"] = "2021:07:14 09:30:00";
  properties["{GPS}"]["Latitude"] = 35.5;
  properties["{GPS}"]["LatitudeRef"] = "N";
  return properties;
}

bool writeImage(const fs::path& path, const char* type, graphics::PixelLayout layout,
                const Value& properties, int width = 7, int height = 5) {
  foundation::Error error;
  auto destination = imageio::ImageDestination::createWithPath(path.string(), type, &error);
  // A destination that could not be made and one that could not be finished both end at the
  // message below, with the reason in error.
  if (destination) {
    destination->addImage(smallPicture(width, height, layout), properties);
    if (destination->finalize(&error)) return true;
  }
  std::fprintf(stderr, "fuzz_seeds: %s: %s\n", path.c_str(), error.message.c_str());
  return false;
}

void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  // The stream is a temporary, so the file is flushed and closed when this statement ends and can
  // be read back straight away.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A 4×3 RGB layered-image file with no layers: the merged picture only, uncompressed.
std::vector<uint8_t> smallPsd() {
  std::vector<uint8_t> bytes = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0,
                                3,   0,   0,   0,   3, 0, 0, 0, 4, 0, 8, 0, 3};
  // An empty section still takes its four-byte length of zero; without it, all that follows would
  // be read from the wrong place.
  for (int section = 0; section < 3; ++section)
    bytes.insert(bytes.end(), {0, 0, 0, 0}); // colour data, resources, layers: empty
  bytes.insert(bytes.end(), {0, 0});         // raw planes
  // Three planes of 4 × 3 samples make 36 bytes, one plane after another. The largest value is 35
  // * 7 = 245, so no two samples are equal.
  for (int i = 0; i < 3 * 12; ++i)
    bytes.push_back(uint8_t(i * 7));
  return bytes;
}

bool writeImages(const fs::path& folder) {
  using graphics::PixelLayout;
  // A failure clears this but does not stop the files after it. Just the writeImage calls feed
  // into it.
  bool written = true;
  written &=
      writeImage(folder / "photo.jpg", imageio::kTypeJPEG, PixelLayout::RGBX8, cameraProperties());
  written &= writeImage(folder / "alpha.png", imageio::kTypePNG, PixelLayout::RGBA8, {});
  written &= writeImage(folder / "deep.png", imageio::kTypePNG, PixelLayout::RGBA16, {});
  written &=
      writeImage(folder / "photo.tiff", imageio::kTypeTIFF, PixelLayout::RGBX8, cameraProperties());
  Value lzw = Dictionary{};
  // 5 is the TIFF compression code for LZW.
  lzw["{TIFF}"]["Compression"] = 5;
  written &= writeImage(folder / "lzw.tiff", imageio::kTypeTIFF, PixelLayout::RGBA8, lzw);
  written &= writeImage(folder / "photo.bmp", imageio::kTypeBMP, PixelLayout::RGBX8, {});
  written &= writeImage(folder / "photo.jp2", imageio::kTypeJPEG2000, PixelLayout::RGBX8, {});
  written &= writeImage(folder / "photo.exr", imageio::kTypeOpenEXR, PixelLayout::RGBA16, {});
  writeBytes(folder / "layers.psd", smallPsd());
  // Shapes reduced as they are read: passes, packed planes and scans.
  writeBytes(folder / "interlaced.png", imageio_test::patternPng(37, 23, 4, 16, true));
  writeBytes(folder / "packed.psd", imageio_test::greyPsd(300, 200));
  writeBytes(folder / "progressive.jpg", imageio_test::blankProgressiveJpeg(640, 480));
  imageio_test::writeBilevelTiff((folder / "fax.tiff").string(), 40, 30, 0, 4,
                                 [](int x, int y) { return (x * y + x) % 7 < 3; });
  // Tiles, subsampled chroma and a JPEG strip: shapes whose buffers the header sizes.
  writeBytes(folder / "tiled.tiff", imageio_test::tiledTiff(16, 12, 16, 256));
  writeBytes(folder / "ycbcr22.tiff", imageio_test::subsampledYCbCrTiff(16, 8, 2, 2));
  writeBytes(folder / "ycbcr44.tiff", imageio_test::subsampledYCbCrTiff(16, 8, 4, 4));
  // Reads back the JPEG written at the top of this function, so that call has to come first.
  std::ifstream photo(folder / "photo.jpg", std::ios::binary);
  const foundation::Data jpeg{std::istreambuf_iterator<char>(photo), {}};
  // 7 and 5 are the default size in writeImage, which photo.jpg was written with; change them
  // together.
  writeBytes(folder / "jpeg-strip.tiff", imageio_test::tiffAroundJpeg(jpeg, 7, 5, true));
  // A 64-bit TIFF's tags reach the metadata library through a classic copy of them.
  imageio_test::writeTiffWithMetadata((folder / "big.tiff").string(),
                                      "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>", true, true);
  return written;
}

// Files of megabytes that decode to huge images, and a flood of segments: each its own
// fuzzing run with room for inputs of their size.
bool writeHugeImages(const fs::path& folder, const fs::path& images) {
  // Taken from the folder that writeImages fills, so that function must have run before.
  std::ifstream photo(images / "photo.jpg", std::ios::binary);
  const foundation::Data jpeg{std::istreambuf_iterator<char>(photo), {}};
  // A missing photo reads as zero bytes and ends the function here, before any of the large files
  // is made.
  if (jpeg.size() < 4) return false;
  writeBytes(folder / "blank.jpg", imageio_test::blankJpeg(20000, 20000));
  writeBytes(folder / "runs.bmp", imageio_test::runLengthBmp(19950));
  writeBytes(folder / "black.png", imageio_test::blackPng(12000));
  writeBytes(folder / "interlaced.png", imageio_test::blackPng(12000, true));
  writeBytes(folder / "grey.psd", imageio_test::greyPsd(12000, 8000));
  writeBytes(folder / "progressive.jpg", imageio_test::blankProgressiveJpeg(12000, 12000));
  writeBytes(folder / "lab.tiff", imageio_test::blackTiff(12000, imageio_test::TiffColour::Lab));
  writeBytes(folder / "palette.tiff",
             imageio_test::blackTiff(12000, imageio_test::TiffColour::Palette));
  // Flat pictures within what a small file may claim: 16-bit RGBA, fax codes of a bit a row.
  writeBytes(folder / "rgba16.png", imageio_test::blackPng16(6000));
  writeBytes(folder / "white-fax.tiff", imageio_test::whiteFaxTiff(12000));
  writeBytes(folder / "pages.tiff", imageio_test::manyPageTiff(40000));
  writeBytes(folder / "segments.jpg", imageio_test::withEmptySegments(jpeg, 60000));
  // Over a megapixel, so that the writer restarts at rows and the reader decodes in bands.
  const fs::path restarting = folder / "restarting.jpg";
  // 1200 × 1000 gives 1.2 million pixels. A failure stops here, because the next seed is made from
  // this file.
  if (!writeImage(restarting, imageio::kTypeJPEG, graphics::PixelLayout::RGBX8, {}, 1200, 1000))
    return false;
  std::ifstream restarts(restarting, std::ios::binary);
  const foundation::Data banded{std::istreambuf_iterator<char>(restarts), {}};
  // Works on a copy of the bytes just read, so restarting.jpg stays as it was and both serve as
  // seeds.
  writeBytes(folder / "stray-bytes.jpg", imageio_test::withStrayBytesBeforeRestart(banded, 40, 5));
  writeBytes(folder / "text-flood.png", imageio_test::pngWithTextFlood(200, 15 << 20, true));
  return true;
}

// An archived object of any class, holding plain values and objects.
class Record : public foundation::Coding {
public:
  // The class name is free to choose, so one type can stand for whatever class an archive should
  // name. The child is shared, not copied.
  Record(std::string className, Dictionary values, std::shared_ptr<Record> child = nullptr)
      : className_(std::move(className)), values_(std::move(values)), child_(std::move(child)) {}
  std::string className() const override { return className_; }
  // Writes each value under its own key and then the child under "child", so the values should not
  // use that key themselves.
  void encodeWithCoder(foundation::KeyedArchiver& coder) const override {
    for (const auto& [key, value] : values_)
      coder.encodeValue(value, key);
    // A record without a child writes no such key, which is where the nesting ends.
    if (child_) coder.encodeObject(*child_, "child");
  }

private:
  std::string className_;
  Dictionary values_;
  std::shared_ptr<Record> child_;
};

bool writeArchives(const fs::path& folder) {
  // "AnyObject" has to match the name that the keyed archive target registers, or its decoder
  // would not be called for these seeds.
  auto child = std::make_shared<Record>(
      "AnyObject", Dictionary{{"name", Value("inner")}, {"count", Value(int64_t(-3))}});
  // Between them, the outer and inner records carry the keys that decoder asks for, apart from
  // "value". The inner one adds a negative integer and one level of nesting.
  Record root("AnyObject",
              Dictionary{{"name", Value("outer")},
                         {"data", Value(foundation::Data{1, 2, 3})},
                         {"ratio", Value(0.25)},
                         {"flag", Value(true)},
                         {"items", Value(Array{Value(1), Value("two"), Value(Dictionary{})})}},
              child);
  bool written = true;
  // The same object is written in both formats, since each has a parser of its own to reach.
  for (auto format :
       {foundation::PropertyListFormat::Binary, foundation::PropertyListFormat::XML}) {
    const char* name =
        format == foundation::PropertyListFormat::XML ? "object.xml.plist" : "object.plist";
    auto data = foundation::KeyedArchiver::archivedDataWithRootObject(root, format);
    // A failed archive is remembered and skipped, and the other format is still tried.
    written &= data.has_value();
    if (data) writeBytes(folder / name, *data);
  }
  // A plain property list, not a keyed archive, for the parser on its own. The date is 1.5e8
  // seconds, some 1736 days, after the start of 2001, so it falls in October 2005.
  const Value settings = Dictionary{{"currentPageIndex", Value(3)},
                                    {"k_Preview_Quality", Value("High")},
                                    {"when", Value(foundation::Date{1.5e8})}};
  for (auto format :
       {foundation::PropertyListFormat::Binary, foundation::PropertyListFormat::XML}) {
    const char* name =
        format == foundation::PropertyListFormat::XML ? "defaults.xml.plist" : "defaults.plist";
    writeBytes(folder / name, foundation::PropertyList::serialize(settings, format));
  }
  return written;
}

// Builds one effect step as a dictionary. The amount arrives as a double and is stored as a float,
// so step("Sepia", 40) holds the real 40.0 and not the integer 40.
foundation::Value step(const char* name, double amount) {
  return Value(Dictionary{{"EffectName", Value(name)},
                          {"Param1NumberValue", Value(float(amount))},
                          {"CenterEffectXValueKey", Value(0.5f)},
                          {"CenterEffectYValueKey", Value(0.25f)}});
}

bool writePresets(const fs::path& folder) {
  // One preset has two steps and the other a single step with a negative amount, so the list holds
  // presets of different lengths.
  auto warm = std::make_shared<CustomPreset>(Array{step("Sepia", 40), step("Blur", 2)}, "Warm");
  auto cold = std::make_shared<CustomPreset>(Array{step("Hue", -0.5)}, "Cold");
  bool written = PresetArchive::writePresets({warm, cold}, (folder / "presets").string());
  // The same preset alone as the root object, where the file above holds a list. It is written
  // even if the list failed.
  written &=
      foundation::KeyedArchiver::archiveRootObjectToFile(*warm, (folder / "one.preset").string());
  // The saved stack mixes a bare step with a whole preset, so the reader meets both kinds of
  // entry.
  written &= PresetArchive::writeSavedState(
      {{step("Sepia", 10), warm}, 4}, (folder / "SharedCustomPresetsManagerSavedState").string());
  return written;
}

} // namespace

int main(int argc, char** argv) {
  // Exit code 2 means wrong usage, 1 that some seed could not be written and 0 that the run
  // succeeded.
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
    return 2;
  }
  const fs::path root(argv[1]);
  // Folders that already exist are accepted, so the program can run again over an earlier result.
  for (const char* kind : {"images", "huge-images", "archives", "presets"})
    fs::create_directories(root / kind);
  // The order matters: the huge images are partly made from photo.jpg in the images folder. The
  // first group to fail also keeps the later ones from running.
  const bool written = writeImages(root / "images") &&
                       writeHugeImages(root / "huge-images", root / "images") &&
                       writeArchives(root / "archives") && writePresets(root / "presets");
  return written ? 0 : 1;
}
