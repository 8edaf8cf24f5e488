/*
 * Runs the command-line renderer as a separate process and judges it from outside, by its exit
 * status, its two output streams and the files it leaves. A test typically writes a photo into its
 * temporary folder, hands the path and options to run(), then reads the result back through the
 * image library. The effects are registered in the test process too, so expected names, indexes
 * and ranges can come from the catalogue instead of being written out here. The failures expected
 * are 2 for bad arguments, 3 for unusable input, 4 for an effect that cannot be found and 6 for an
 * output that cannot be written.
 */
#include "effects/RegisterEffects.h"
#include "engine/CatalogueTable.h"
#include "engine/CustomPreset.h"
#include "engine/CustomPresetStep.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "engine/PresetArchive.h"
#include "platform/imageio/FileForm.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "support/EffectHarness.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program; run() passes it on so that the tool sees the same
// environment as the test.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The status stays -1 when the tool could not be started or was ended by a signal. An exit status
// lies in 0..255, so -1 cannot be mistaken for one.
struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Binary mode keeps image bytes as they are. A file that cannot be opened gives an empty string,
// not an error.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A final newline adds no line: "a\nb\n" gives two, and empty text gives none. A size of 1
// therefore means exactly one line of output, with or without its newline.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    result.push_back(line);
  return result;
}

// Unlike lines(), this keeps empty pieces, the last one included: "a\t\tb" gives three fields and
// an empty line gives one. A missing column thus shows as a wrong count, an empty one as an empty
// field.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> result;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    result.push_back(line.substr(start, tab - start));
  result.push_back(line.substr(start));
  return result;
}

// The lowest byte goes first: 300 (0x012C) in two bytes becomes 2C 01. The size must not exceed 4,
// as a 32-bit value cannot be shifted by 32 or more.
void putLittleEndian(std::string& bytes, uint32_t value, int size) {
  for (int i = 0; i < size; ++i)
    bytes.push_back(char((value >> (8 * i)) & 0xFF));
}

// An uncompressed RGB TIFF in strips of `rowsPerStrip` rows, as a scanner might store it.
std::string stripedTiff(uint32_t width, uint32_t height, uint32_t rowsPerStrip) {
  // The division rounds up so that a short last strip counts: 200 rows by 64 give (200 + 63) / 64
  // = 4. The entry count must equal the number of entry() calls below, because the offsets are
  // computed from it.
  const uint32_t strips = (height + rowsPerStrip - 1) / rowsPerStrip, entries = 10;
  // Everything is placed before a byte is written: an 8-byte header, a 2-byte count, ten 12-byte
  // entries and a 4-byte link put the bit depths at 134 and the strip offsets at 140. With four
  // strips the byte counts start at 156 and the pixels at 172. The writes below must follow this
  // same order.
  const uint32_t bitsAt = 8 + 2 + entries * 12 + 4, offsetsAt = bitsAt + 6;
  const uint32_t countsAt = offsetsAt + 4 * strips, pixelsAt = countsAt + 4 * strips;
  // The length is given because the literal contains a zero byte, at which a plain C string would
  // end.
  std::string file("II*\0", 4);
  // The directory starts at byte 8, directly after this header.
  putLittleEndian(file, 8, 4);
  putLittleEndian(file, entries, 2);
  // Each entry takes 12 bytes, as the offsets above assume. A single short fills the first two
  // bytes of the value field and is padded with two zeros; the others write four bytes, either a
  // long or the offset of data kept elsewhere.
  auto entry = [&file](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    putLittleEndian(file, tag, 2);
    putLittleEndian(file, type, 2);
    putLittleEndian(file, count, 4);
    putLittleEndian(file, value, type == 3 && count == 1 ? 2 : 4);
    if (type == 3 && count == 1) putLittleEndian(file, 0, 2);
  };
  const uint16_t kShort = 3, kLong = 4;
  // TIFF wants the entries in ascending order of tag, so a new one has to go in its place.
  entry(256, kLong, 1, width);
  entry(257, kLong, 1, height);
  // Three shorts take six bytes and do not fit the four-byte field, so the entry points to them.
  entry(258, kShort, 3, bitsAt);
  entry(259, kShort, 1, 1); // no compression
  entry(262, kShort, 1, 2); // RGB
  // Pointing to a table suits two strips or more; a single long would fit the field and be read
  // there as the value itself. The same holds for the byte counts in tag 279.
  entry(273, kLong, strips, offsetsAt);
  entry(277, kShort, 1, 3);
  entry(278, kLong, 1, rowsPerStrip);
  entry(279, kLong, strips, countsAt);
  entry(284, kShort, 1, 1);
  // A zero link ends the chain of directories: the file holds one image.
  putLittleEndian(file, 0, 4);
  for (int i = 0; i < 3; ++i)
    putLittleEndian(file, 8, 2);
  const uint32_t rowBytes = width * 3;
  // Strips lie end to end, so their starts are one full strip apart: at 300 pixels and 64 rows, 64
  // * 900 = 57,600 bytes.
  for (uint32_t strip = 0; strip < strips; ++strip)
    putLittleEndian(file, pixelsAt + strip * rowsPerStrip * rowBytes, 4);
  // The last strip holds just the rows left over: 200 - 3 * 64 = 8 rows, or 7,200 bytes.
  for (uint32_t strip = 0; strip < strips; ++strip)
    putLittleEndian(file, std::min(rowsPerStrip, height - strip * rowsPerStrip) * rowBytes, 4);
  for (uint32_t i = 0; i < height * rowBytes; ++i)
    file.push_back(char(i * 7 % 251));
  return file;
}

// If the form cannot be read, the caller gets a default one, so the failure appears in its
// comparisons instead of as an access to an empty optional.
imageio::FileForm formOf(const std::string& path) {
  const std::string bytes = readFile(path);
  return imageio::FileForm::read(foundation::Data(bytes.begin(), bytes.end()), imageio::kTypeTIFF)
      .value_or(imageio::FileForm{});
}

// GoogleTest builds a new fixture for each test, so each has its own folder and names such as
// out.png can be used again.
class RenderToolTest : public ::testing::Test {
protected:
  // This runs before each test, so registration has to bear being repeated when the tests share a
  // process.
  void SetUp() override { registerAllEffects(); }

  // Runs the renderer with `args`, its standard output and error caught in files.
  ToolRun run(const std::vector<std::string>& args) {
    // Files, unlike pipes, cannot fill up and block the tool while this process waits for it to
    // end. They are truncated at each run, so no text from an earlier call remains.
    const std::string outPath = dir.file("stdout.txt"), errPath = dir.file("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> argvStrings{LUMI_RENDER_TOOL};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    // These pointers refer into argvStrings, which must be complete by now and stay unchanged
    // until the spawn: adding a string later could move them all.
    std::vector<char*> argv;
    for (std::string& s : argvStrings)
      argv.push_back(s.data());
    // The null pointer marks the end of the argument list for the new process.
    argv.push_back(nullptr);

    ToolRun result;
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, LUMI_RENDER_TOOL, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number directly. There is no child to wait for in that case,
    // and the result keeps its -1.
    if (spawned != 0) return result;
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // The exit code has a meaning only after a normal exit, so a crash is reported as -1.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
  }

  // A photo with a camera's name in its metadata.
  std::string writePhoto(const std::string& name, int width, int height, int orientation = 0,
                         const std::string& type = imageio::kTypeTIFF) {
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
        // Red rises to the right, green downwards and blue along the diagonal. Dividing by the
        // full width stops just short of 255: at width 64 the last column has 63 * 255 / 64 = 251.
        p[0] = uint8_t(x * 255 / width);
        p[1] = uint8_t(y * 255 / height);
        p[2] = uint8_t((x + y) % 256);
        p[3] = 255;
      }
    auto image = graphics::Image::create(width, height, graphics::PixelLayout::RGBX8,
                                         size_t(width) * 4, std::move(pixels));
    foundation::Value properties;
    properties["{TIFF}"]["Make"] = "Lumi Test Camera";
    // Zero means that no orientation is written at all, which differs from writing 1 for upright.
    if (orientation) properties["Orientation"] = orientation;
    const std::string path = dir.file(name);
    auto destination = imageio::ImageDestination::createWithPath(path, type);
    // ASSERT_NE would need a void function, so the null case is recorded here and then left by
    // hand.
    EXPECT_NE(destination, nullptr);
    if (!destination) return path;
    destination->addImage(image, properties);
    EXPECT_TRUE(destination->finalize());
    return path;
  }

  // The first entry that is built, looks first; null while every entry is pending.
  static PostProcess* firstLook() {
    return PostProcessesManager::sharedPostProcessesManager().nonFrameProcesses().front();
  }

  testsupport::TempDir dir;
};

TEST_F(RenderToolTest, ListShowsEveryEntryAsTheCatalogueHoldsIt) {
  const ToolRun listing = run({"--list"});
  ASSERT_EQ(listing.status, 0) << listing.err;
  EXPECT_EQ(listing.err, "");
  const std::vector<std::string> rows = lines(listing.out);
  ASSERT_EQ(rows.size(), size_t(CatalogueTable::kEntryCount));
  const PostProcessesManager& manager = PostProcessesManager::sharedPostProcessesManager();
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::vector<std::string> f = fields(rows[i]);
    // One index serves the printed row, the table and the registered entries, so the order of the
    // listing is checked along with its text.
    const CatalogueRow& row = CatalogueTable::row(int(i));
    const PostProcess* entry = manager.postProcesses()[i];
    // This has to stop the test, since the lines below read four fields.
    ASSERT_EQ(f.size(), 4u) << rows[i];
    EXPECT_EQ(f[0], std::to_string(i));
    EXPECT_EQ(f[1], entry->get_name());
    EXPECT_EQ(f[2], entry->get_categorie());
    EXPECT_EQ(f[3], catalogueKindName(row.kind));
    // A look is compared with its registered entry alone; the other kinds must also carry the name
    // and category of their table row.
    if (row.kind != CatalogueKind::Look) {
      EXPECT_EQ(f[1], row.displayName);
      EXPECT_EQ(f[2], row.category);
    }
  }
}

TEST_F(RenderToolTest, EachFailureExitsWithItsStatusAndOneLine) {
  const std::string photo = writePhoto("in.tif", 40, 30);
  const std::string out = dir.file("out.png");
  // The eight signature bytes are those of a real PNG but no valid chunk follows, so looking at
  // the signature alone would not reveal the damage.
  std::ofstream(dir.file("damaged.png"), std::ios::binary) << "\x89PNG\r\n\x1a\n not really";
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // A value that cannot be parsed is an argument error, while a readable index outside the
  // catalogue is an unknown effect: "three" gives 2, but -1 and kEntryCount, one past the last
  // index, give 4. A seed of -1 counts as a bad argument.
  std::vector<Case> cases = {
      {{}, 2},
      {{"--bogus"}, 2},
      {{"--effect", "Sepia", "--index", "3", photo, out}, 2},
      {{"--index", "three", photo, out}, 2},
      {{"--index", "3", photo}, 2},
      {{"--index", "3", photo, out, "extra"}, 2},
      {{"--index", "3", "--param1", "nan", photo, out}, 2},
      {{"--index", "3", "--param2"}, 2},
      {{"--index", "3", "--center", "0.5", photo, out}, 2},
      {{"--index", "3", "--seed", "-1", photo, out}, 2},
      {{"--list", "--preview"}, 2},
      {{"--list", "--demo"}, 2},
      {{"--index", "3", photo, dir.file("out.xyz")}, 6},
      {{"--index", "3", dir.file("missing.png"), out}, 3},
      {{"--index", "3", dir.file("damaged.png"), out}, 3},
      {{"--index", std::to_string(CatalogueTable::kEntryCount), photo, out}, 4},
      {{"--index", "-1", photo, out}, 4},
      {{"--effect", "No Such Effect", photo, out}, 4},
      {{"--effect", "Classic Frame 5.", photo, out}, 4},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args)
      joined += a + " ";
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.status, c.status) << joined << "\n" << r.err;
    EXPECT_EQ(lines(r.err).size(), 1u) << joined << "\n" << r.err;
    EXPECT_EQ(r.out, "") << joined;
    // The cases share this output path and none may create it, so a file left by one case would
    // fail the later ones as well.
    EXPECT_FALSE(fs::exists(out)) << joined;
  }
}

// A name from the command line or a preset is quoted cut short and with its direction
// overrides and controls escaped; a preset that is no regular file is refused at once.
TEST_F(RenderToolTest, HostileNamesAreQuotedShortAndEscapedAndAFifoPresetIsRefused) {
  const std::string photo = writePhoto("in.tif", 8, 6);
  const std::string out = dir.file("out.png");
  // The first is U+202E in UTF-8, which makes the text after it display from right to left; the
  // second is the terminal sequence that clears the screen.
  const std::string override = "\xE2\x80\xAE", escape = "\x1B[2J";
  const std::string hostile = "Sepia" + override + escape + std::string(100000, 'x');
  const std::string preset = dir.file("hostile.vxp");
  foundation::Value step;
  step[CustomPresetEffectNameKey] = hostile;
  ASSERT_TRUE(PresetArchive::writePresets(
      {std::make_shared<CustomPreset>(foundation::Array{step}, "Hostile")}, preset));
  // The same name arrives once as an argument and once from a preset file, and both ways must give
  // the same status and quoting.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--effect", hostile, photo, out},
        std::vector<std::string>{"--preset", preset, photo, out}}) {
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, 4) << r.err.substr(0, 300);
    EXPECT_LT(r.err.size(), 400u);
    EXPECT_NE(r.err.find("Sepia\\u{202E}\\u{1B}[2J"), std::string::npos) << r.err.substr(0, 300);
    EXPECT_EQ(r.err.find(override), std::string::npos);
    EXPECT_EQ(r.err.find('\x1B'), std::string::npos);
  }

  const std::string fifo = dir.file("fifo.vxp");
  // Opening a FIFO for reading normally waits for a writer. None comes here and run() has no time
  // limit, so a tool that simply opened the path would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const ToolRun refused = run({"--preset", fifo, photo, out});
  EXPECT_EQ(refused.status, 3) << refused.err;
  EXPECT_NE(refused.err.find("This is not a file"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(RenderToolTest, RendersABuiltLookWithTheSourcesMetadata) {
  PostProcess* look = firstLook();
  const std::string photo = writePhoto("in.tif", 1700, 1300);
  const std::string index = std::to_string(look->get_index());

  const ToolRun full = run({"--index", index, "--seed", "7", photo, dir.file("full.jpg")});
  ASSERT_EQ(full.status, 0) << full.err;
  auto source = imageio::ImageSource::createWithPath(dir.file("full.jpg"));
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->type(), imageio::kTypeJPEG);
  const graphics::ImageRef image = source->imageAtIndex(0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width(), 1700);
  EXPECT_EQ(image->height(), 1300);
  const foundation::Value properties = source->propertiesAtIndex(0);
  const foundation::Value* tiff = properties.get("{TIFF}");
  ASSERT_NE(tiff, nullptr);
  // writePhoto put this name into a TIFF, so it has crossed from one format to another.
  EXPECT_EQ(tiff->get("Make") ? tiff->get("Make")->toString() : "", "Lumi Test Camera");

  const ToolRun preview = run({"--index", index, "--preview", photo, dir.file("preview.png")});
  ASSERT_EQ(preview.status, 0) << preview.err;
  auto previewImage =
      imageio::ImageSource::createWithPath(dir.file("preview.png"))->imageAtIndex(0);
  ASSERT_NE(previewImage, nullptr);
  // The photo is made large enough for a preview to be reduced; a small one might keep its width.
  EXPECT_LT(previewImage->width(), 1700);

  const ToolRun unwritable = run({"--index", index, photo, dir.file("no/such/folder/x.png")});
  EXPECT_EQ(unwritable.status, 6);
  EXPECT_EQ(lines(unwritable.err).size(), 1u);
  // A missing folder is an output failure, and the tool must not create even the first part of the
  // path.
  EXPECT_FALSE(fs::exists(dir.file("no")));
}

// The largest comment a JPEG holds comes through the renderer byte for byte.
TEST_F(RenderToolTest, TheLargestJpegCommentReachesTheOutput) {
  const std::string photo = writePhoto("commented.jpg", 64, 48, 0, imageio::kTypeJPEG);
  std::string comment;
  for (size_t i = 0; comment.size() < 65533; ++i)
    comment.push_back(char('a' + i % 26));
  const std::string segment =
      std::string("\xFF\xFE\xFF\xFF", 4) + comment; // length 65,535 with its own two bytes
  std::string file = readFile(photo);
  // Position 2 is just behind the two-byte start-of-image marker, where a JPEG segment may stand.
  file.insert(2, segment);
  std::ofstream(photo, std::ios::binary | std::ios::trunc) << file;

  const ToolRun rendered =
      run({"--index", std::to_string(firstLook()->get_index()), photo, dir.file("out.jpg")});
  ASSERT_EQ(rendered.status, 0) << rendered.err;
  // The search includes the marker and the length, so a comment that was shortened or split in two
  // would not match.
  EXPECT_NE(readFile(dir.file("out.jpg")).find(segment), std::string::npos);
}

// A render written over its own photo keeps the file's form, as a save in place does.
TEST_F(RenderToolTest, ARenderOverItsOwnTiffKeepsItsStrips) {
  foundation::Value step;
  step[CustomPresetEffectNameKey] = std::string("Sepia");
  const std::string preset = dir.file("sepia.vxp");
  ASSERT_TRUE(PresetArchive::writePresets(
      {std::make_shared<CustomPreset>(foundation::Array{step}, "Sepia")}, preset));
  // A single effect and a preset are both tried, since each has to keep the form of the file.
  const std::vector<std::vector<std::string>> renders{
      {"--index", std::to_string(firstLook()->get_index())}, {"--preset", preset}};
  for (const std::vector<std::string>& render : renders) {
    SCOPED_TRACE(render.front());
    const std::string photo = dir.file("scan.tif");
    // The previous round replaced this file with its render, so the striped original is written
    // again.
    std::ofstream(photo, std::ios::binary | std::ios::trunc) << stripedTiff(300, 200, 64);
    std::vector<std::string> inPlace = render;
    // Input and output are the same path, which makes this a save in place.
    inPlace.insert(inPlace.end(), {photo, photo});
    const ToolRun rendered = run(inPlace);
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    const imageio::FileForm form = formOf(photo);
    EXPECT_EQ(form.tiffRowsPerStrip, 64);
    EXPECT_EQ(form.tiffCompression, 1);
  }
}

// A JPEG through a look that reads only its own pixel is rendered row by row as it
// decodes, each row just before the encoder takes it: the same pixels as a whole render of
// the same decoded photo, for a JPEG written as it goes and a PNG written at the end.
TEST_F(RenderToolTest, AJpegThroughSepiaRendersAsItDecodesToTheBytesOfAWholeRender) {
  const std::string photo = writePhoto("in.jpg", 700, 1100, 0, imageio::kTypeJPEG);
  auto decoded = imageio::ImageSource::createWithPath(photo)->imageAtIndex(0);
  ASSERT_NE(decoded, nullptr);
  // The TIFF stores the pixels already decoded from the JPEG, so both renders start from equal
  // values and a difference can come only from the way they are rendered.
  auto lossless = imageio::ImageDestination::createWithPath(dir.file("in.tif"), imageio::kTypeTIFF);
  lossless->addImage(decoded);
  ASSERT_TRUE(lossless->finalize());
  for (const char* type : {"jpg", "png"}) {
    SCOPED_TRACE(type);
    const std::string rowByRow = dir.file(std::string("rows.") + type);
    const std::string whole = dir.file(std::string("whole.") + type);
    ASSERT_EQ(run({"--effect", "Sepia", photo, rowByRow}).status, 0);
    ASSERT_EQ(run({"--effect", "Sepia", dir.file("in.tif"), whole}).status, 0);
    // Without this, two files that yield no pixels would compare as equal.
    EXPECT_FALSE(harness::pixelsOfFile(rowByRow).empty());
    EXPECT_EQ(harness::pixelsOfFile(rowByRow), harness::pixelsOfFile(whole));
  }
  // Cut short, the photo leaves no file.
  const std::string cut = dir.file("cut.jpg");
  fs::copy_file(photo, cut);
  // Half the file still has its beginning, so the tool may find the damage only after rendering
  // has started. It must then report an input failure and leave no partial output.
  fs::resize_file(cut, fs::file_size(photo) / 2);
  const ToolRun failed = run({"--effect", "Sepia", cut, dir.file("cut-out.jpg")});
  EXPECT_EQ(failed.status, 3);
  EXPECT_FALSE(fs::exists(dir.file("cut-out.jpg")));
}

TEST_F(RenderToolTest, PhotosAreTurnedUprightAndTheOutputSaysSo) {
  PostProcess* look = firstLook();
  // Orientation 6 asks for a quarter turn, so 64 by 48 stored pixels have to come out as 48 by 64.
  const std::string photo = writePhoto("sideways.tif", 64, 48, 6);
  const std::string index = std::to_string(look->get_index());
  for (const char* name : {"upright.png", "upright.jpg", "upright.bmp", "upright.exr"}) {
    SCOPED_TRACE(name);
    const ToolRun result = run({"--index", index, "--seed", "5", photo, dir.file(name)});
    ASSERT_EQ(result.status, 0) << result.err;
    auto source = imageio::ImageSource::createWithPath(dir.file(name));
    ASSERT_NE(source, nullptr);
    const foundation::Value properties = source->propertiesAtIndex(0);
    EXPECT_EQ(properties.get("PixelWidth")->toInteger(), 48);
    EXPECT_EQ(properties.get("PixelHeight")->toInteger(), 64);
    const foundation::Value* orientation = properties.get("Orientation");
    // Both no tag and a 1 mean upright. A 6 left in the output would make viewers turn the picture
    // a second time.
    EXPECT_TRUE(!orientation || orientation->toInteger() == 1);
  }
}

TEST_F(RenderToolTest, SameSeedGivesTheSameImageAndParametersAreClamped) {
  PostProcess* look = firstLook();
  const std::string photo = writePhoto("in.tif", 64, 48);
  const std::string index = std::to_string(look->get_index());
  ASSERT_EQ(run({"--index", index, "--seed", "11", photo, dir.file("a.png")}).status, 0);
  ASSERT_EQ(run({"--index", index, "--seed", "11", photo, dir.file("b.png")}).status, 0);
  EXPECT_FALSE(harness::pixelsOfFile(dir.file("a.png")).empty());
  EXPECT_EQ(harness::pixelsOfFile(dir.file("a.png")), harness::pixelsOfFile(dir.file("b.png")));

  const PostProcessParameter* parameter = look->param_1();
  // A look without a first parameter has nothing to clamp, and the test ends with the seed check.
  if (!parameter) return;
  std::ostringstream max;
  // Seventeen significant digits bring a double back exactly from text. The default six could
  // round the maximum to a neighbouring value and change the render.
  max.precision(17);
  max << parameter->max_value();
  ASSERT_EQ(
      run({"--index", index, "--seed", "3", "--param1", max.str(), photo, dir.file("max.png")})
          .status,
      0);
  ASSERT_EQ(
      run({"--index", index, "--seed", "3", "--param1", "1e9", photo, dir.file("big.png")}).status,
      0);
  // With 1e9 clamped to the maximum, both runs have the same value and seed, so their pixels must
  // agree.
  EXPECT_EQ(harness::pixelsOfFile(dir.file("max.png")), harness::pixelsOfFile(dir.file("big.png")));
}

TEST_F(RenderToolTest, AValueOutsideItsRangeIsClampedWithOneLineSayingSo) {
  // "Invert Image" takes a Contrast from 0.5 to 2.
  const std::string photo = writePhoto("in.tif", 32, 24);
  struct Case {
    const char* given;
    const char* used; // nothing when the value is in range
  };
  // The limits themselves are in range: 0.5 passes without a message, while 0.2 and -3 are raised
  // to 0.5 and 7 is lowered to 2.
  const Case cases[] = {
      {"0.2", "0.5"}, {"7", "2"}, {"-3", "0.5"}, {"0.5", nullptr}, {"1.5", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    const std::string out = dir.file("out.png");
    // All cases write to one path, so an earlier render would otherwise satisfy the existence
    // check.
    fs::remove(out);
    const ToolRun render = run({"--effect", "Invert Image", "--param1", c.given, photo, out});
    EXPECT_EQ(render.status, 0) << render.err;
    EXPECT_TRUE(fs::exists(out));
    if (!c.used) {
      EXPECT_EQ(render.err, "");
      continue;
    }
    const std::vector<std::string> said = lines(render.err);
    ASSERT_EQ(said.size(), 1u) << render.err;
    // The line has to name the option with the text as given, the parameter and the value used
    // instead, for example "--param1 7" and "rendering with 2".
    for (const std::string& part : {std::string("--param1 ") + c.given, std::string("\"Contrast\""),
                                    std::string("rendering with ") + c.used})
      EXPECT_NE(said[0].find(part), std::string::npos) << said[0] << " lacks " << part;
  }
}

TEST_F(RenderToolTest, DemoWritesTheSamplePhotoAndSaysWhere) {
  const ToolRun demo = run({"--demo"});
  ASSERT_EQ(demo.status, 0) << demo.err;
  const std::vector<std::string> said = lines(demo.out);
  ASSERT_FALSE(said.empty());
  const std::string prefix = "Sample photo: ";
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  // What follows it on the line is taken as the path.
  ASSERT_EQ(said[0].rfind(prefix, 0), 0u) << said[0];
  auto sample = imageio::ImageSource::createWithPath(said[0].substr(prefix.size()));
  ASSERT_NE(sample, nullptr);
  const graphics::ImageRef image = sample->imageAtIndex(0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width(), 1200);
  EXPECT_EQ(image->height(), 800);
  EXPECT_EQ(said.size(), 2u); // what was rendered, or why nothing was

  // With a path, the demo takes that photo, and a missing one gives the same status 3 as in a
  // normal render.
  EXPECT_EQ(run({"--demo", dir.file("missing.jpg")}).status, 3);
}

} // namespace
