#include "AppTestSupport.h"
#include "imageio/FormFixtures.h"

#include "app/BatchProcessor.h"
#include "app/PhotoFile.h"
#include "app/PluginAutomaticProcessing.h"
#include "app/QVExportOptionsView.h"
#include "app/QVFileDialogSavePanel.h"
#include "engine/CustomPreset.h"
#include "engine/CustomPresetStep.h"
#include "engine/PresetArchive.h"
#include "platform/imageio/FileForm.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "retouchlet/RenderedContentWriter.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

// What a file carries beyond its pixels and plain metadata reaches the saved file on every
// road: the renderer, Save in place, Save As, the batch, automatic processing for a host
// plug-in and the photo library editor's Done.
namespace {

namespace fs = std::filesystem;
using apptest::alphasOf;
using apptest::AppFixture;
using imageio_test::Bytes;
using imageio_test::bytesOf;

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes largestComment() {
  Bytes comment;
  for (size_t i = 0; comment.size() < 65533; ++i)
    comment.push_back(uint8_t('a' + i % 26));
  return comment;
}

// Resolution and the IPTC digest beside the IPTC, as an image editor stores them.
Bytes photoshopPayload() {
  Bytes payload = bytesOf(std::string("Photoshop 3.0") + '\0');
  const Bytes resolution = {0x01, 0x2C, 0, 0, 0, 1, 0, 1, 0x01, 0x2C, 0, 0, 0, 1, 0, 1};
  const Bytes digest(16, 0x5A);
  for (const Bytes& block : {imageio_test::photoshopResource(0x03ED, resolution),
                             imageio_test::photoshopResource(0x0425, digest)})
    payload.insert(payload.end(), block.begin(), block.end());
  return payload;
}

std::string writeCameraJpeg(const testsupport::TempDir& dir, const std::string& name) {
  const std::string path = apptest::writePhoto(dir, name, 64, 48);
  Bytes file = imageio_test::withJpegSegment(readFile(path), 0xFE, largestComment());
  writeFile(path, imageio_test::withJpegSegment(file, 0xED, photoshopPayload()));
  return path;
}

// A JPEG whose XMP outgrows its 64 KB segment: the history goes on in an extension.
std::string writeLongXmpJpeg(const testsupport::TempDir& dir, const std::string& name) {
  const std::string path = apptest::writePhoto(dir, name, 64, 48);
  const std::string guid = "0123456789ABCDEF0123456789ABCDEF";
  const auto packet = imageio_test::xmpPacketOf;
  const std::string history = "History begins " + std::string(100000, 'h') + " History ends";
  writeFile(path, imageio_test::withExtendedXmp(
                      readFile(path),
                      packet("<xmpNote:HasExtendedXMP>" + guid + "</xmpNote:HasExtendedXMP>"), guid,
                      packet("<photoshop:History>" + history + "</photoshop:History>")));
  return path;
}

const Bytes kTrailingCopyright =
    imageio_test::pngChunk("tEXt", bytesOf(std::string("Copyright") + '\0' + "(c) Z. S."));
const Bytes kTrailingDate =
    imageio_test::pngChunk("zTXt", imageio_test::zTXtPayload("date:create", "2024-05-01"));

std::string writeTextAfterPixelsPng(const std::string& path) {
  const Bytes rows(64 * 48 * 3, 90);
  writeFile(path,
            imageio_test::pngFile(64, 48, 2, 8, rows, {}, {kTrailingCopyright, kTrailingDate}));
  return path;
}

imageio::FileForm formOf(const std::string& path, const std::string& type) {
  return imageio::FileForm::read(readFile(path), type).value_or(imageio::FileForm{});
}

bool holds(const Bytes& file, const std::string& text) {
  return std::search(file.begin(), file.end(), text.begin(), text.end()) != file.end();
}

bool holdsChunk(const Bytes& png, const Bytes& chunk) {
  const std::vector<Bytes> chunks = imageio_test::pngChunks(png);
  const auto data = std::find_if(chunks.begin(), chunks.end(), [](const Bytes& each) {
    return std::equal(each.begin() + 4, each.begin() + 8, "IDAT");
  });
  return std::find(data, chunks.end(), chunk) != chunks.end();
}

// The alert of a save that left out something the file could not carry.
const std::string kLeftOutNotice = "Image saved without some of its information";

class FileExtrasOnSaveRoadsTest : public AppFixture {
protected:
  QuillframeViewController& openPhoto(const std::string& path) {
    controller().openUntitledDocumentAndDisplay(true);
    controller().openDocumentWithContentsOfURL(path, true);
    EXPECT_NE(window()->image(), nullptr) << path;
    return *window();
  }
  void closePhoto() {
    controller().resetForTesting();
    settle();
  }
  // Save in place, as the Save command does over the opened file.
  void saveInPlace(const std::string& path) {
    QuillframeViewController& main = openPhoto(path);
    main.setDocumentEdited(true);
    main.saveMenuItemClick();
    EXPECT_FALSE(main.isDocumentEdited()) << path;
    EXPECT_NE(alertText(), kLeftOutNotice) << path;
    closePhoto();
  }
  // Save As through the panel, keeping the type it proposes.
  void saveAs(const std::string& path, const std::string& name) {
    QuillframeViewController& main = openPhoto(path);
    main.setDocumentEdited(true);
    main.saveImage();
    app::QVFileDialogSavePanel* panel = main.currentSavePanel();
    ASSERT_NE(panel, nullptr);
    QFileDialog* dialog = panel->dialog();
    // Typed into the name field, as the user does, with no file of the list selected.
    for (auto* list : dialog->findChildren<QAbstractItemView*>())
      if (list->selectionModel()) list->selectionModel()->clearSelection();
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(name));
    static_cast<QDialog*>(dialog)->accept();
    settle();
    EXPECT_EQ(main.representedFilename(), dir.file(name));
    EXPECT_NE(alertText(), kLeftOutNotice) << name;
    closePhoto();
  }
  // Automatic processing, as a host plug-in replaying a recorded action starts it: the
  // preset's look is rendered and the photo written over itself.
  void processAutomatically(const std::string& path) {
    foundation::Value step;
    step[CustomPresetEffectNameKey] = std::string("Sepia");
    const std::string preset = dir.file("Recorded.vxp");
    ASSERT_TRUE(PresetArchive::writePresets(
        {std::make_shared<CustomPreset>(foundation::Array{step}, "Recorded")}, preset));
    std::string message;
    EXPECT_TRUE(app::PluginAutomaticProcessing::applyPresetFileToPhoto(preset, path, &message))
        << message;
  }
  // The photo library editor's Done: the photo as the editor holds it, handed back as the
  // JPEG the library takes.
  std::string finishInLibraryEditor(const std::string& path, const std::string& name) {
    QuillframeViewController& main = openPhoto(path);
    const std::string out = dir.file(name);
    foundation::Error error;
    EXPECT_TRUE(retouchlet::RenderedContentWriter::write(out, main.image().get(),
                                                         main.imageProperties(), &error))
        << error.message;
    closePhoto();
    return out;
  }
  // The command-line renderer with a look; an output that is the input renders in place.
  // What it said on standard error comes back.
  std::string render(const std::string& input, const std::string& output) {
    QProcess tool;
    tool.start(LUMI_RENDER_TOOL, {"--effect", "Sepia", QString::fromStdString(input),
                                  QString::fromStdString(output)});
    EXPECT_TRUE(tool.waitForFinished(60000)) << input;
    const std::string said = tool.readAllStandardError().toStdString();
    EXPECT_EQ(tool.exitCode(), 0) << said;
    return said;
  }
  // The batch with a look that leaves the pixels as they are.
  // `original` (a JPEG) saved in place, saved as, processed automatically, finished in the
  // library editor and rendered to JPEG: the files those roads wrote.
  std::vector<std::string> saveThroughTheJpegRoads(const std::string& original) {
    const std::string inPlace = dir.file("in-place.jpg");
    const std::string automatic = dir.file("automatic.jpg");
    fs::copy_file(original, inPlace);
    fs::copy_file(original, automatic);
    saveInPlace(inPlace);
    saveAs(original, "saved-as.jpg");
    processAutomatically(automatic);
    render(original, dir.file("rendered.jpg"));
    return {inPlace, dir.file("saved-as.jpg"), automatic,
            finishInLibraryEditor(original, "library.jpg"), dir.file("rendered.jpg")};
  }

  // `original` through every road that writes a file of its own type: saved in place, saved
  // as, processed automatically, rendered to a new file and over itself, and the batch.
  std::vector<std::string> saveThroughTheRoadsOfItsType(const std::string& original,
                                                        const std::string& type) {
    const std::string extension = fs::path(original).extension().string();
    const std::string inPlace = dir.file("in-place" + extension);
    const std::string automatic = dir.file("automatic" + extension);
    const std::string renderedInPlace = dir.file("rendered-in-place" + extension);
    for (const std::string& copy : {inPlace, automatic, renderedInPlace})
      fs::copy_file(original, copy);
    saveInPlace(inPlace);
    saveAs(original, "saved-as" + extension);
    processAutomatically(automatic);
    render(original, dir.file("rendered" + extension));
    render(renderedInPlace, renderedInPlace);
    std::vector<std::string> saved = runBatch({original}, type);
    EXPECT_EQ(saved.size(), 1u);
    saved.insert(saved.end(), {inPlace, dir.file("saved-as" + extension), automatic,
                               dir.file("rendered" + extension), renderedInPlace});
    return saved;
  }

  std::vector<std::string> runBatch(const std::vector<std::string>& files,
                                    const std::string& type) {
    const std::string out = dir.file("batch");
    fs::create_directories(out);
    app::BatchProcessor batch([](const app::BatchImageRequest& request) {
      std::optional<app::PhotoFile> photo = app::PhotoFile::read(request.url, nullptr);
      return photo ? photo->image : nullptr;
    });
    std::optional<app::BatchProcessor::Summary> summary;
    EXPECT_TRUE(
        batch.start(files, out, type, nullptr, [&summary](const auto& done) { summary = done; }));
    EXPECT_TRUE(runUntil([&summary] { return summary.has_value(); }, 60));
    return summary ? summary->written : std::vector<std::string>();
  }
};

TEST_F(FileExtrasOnSaveRoadsTest, AJpegKeepsItsLargestCommentAndImageResources) {
  const std::string original = writeCameraJpeg(dir, "camera.jpg");
  const std::vector<std::string> jpegRoads = saveThroughTheJpegRoads(original);
  std::vector<std::string> saved = runBatch({original}, imageio::kTypeJPEG);
  saved.insert(saved.end(), jpegRoads.begin(), jpegRoads.end());
  ASSERT_EQ(saved.size(), 6u);
  for (const std::string& path : saved) {
    const Bytes file = readFile(path);
    EXPECT_TRUE(imageio_test::hasJpegSegment(file, 0xFE, largestComment())) << path;
    EXPECT_TRUE(imageio_test::hasJpegSegment(file, 0xED, photoshopPayload())) << path;
  }
}

// A JPEG written from it carries the long XMP on as an extension; a TIFF or PNG, which have
// no segment limit, holds it whole in one packet that names no extension.
TEST_F(FileExtrasOnSaveRoadsTest, ALongXmpPacketReachesEveryRoadsFile) {
  const std::string original = writeLongXmpJpeg(dir, "long-xmp.jpg");
  const std::vector<std::string> jpegRoads = saveThroughTheJpegRoads(original);
  for (const char* name : {"rendered.tiff", "rendered.png"})
    render(original, dir.file(name));
  std::vector<std::string> others = runBatch({original}, imageio::kTypeTIFF);
  const std::vector<std::string> png = runBatch({original}, imageio::kTypePNG);
  others.insert(others.end(), png.begin(), png.end());
  ASSERT_EQ(others.size(), 2u);
  others.insert(others.end(), {dir.file("rendered.tiff"), dir.file("rendered.png")});
  for (const std::string& path : jpegRoads)
    EXPECT_TRUE(holds(readFile(path), "History begins") && holds(readFile(path), "History ends"))
        << path;
  for (const std::string& path : others) {
    const Bytes file = readFile(path);
    EXPECT_TRUE(holds(file, "History begins " + std::string(100000, 'h') + " History ends"))
        << path;
    EXPECT_FALSE(holds(file, "HasExtendedXMP")) << path;
  }
}

TEST_F(FileExtrasOnSaveRoadsTest, APngKeepsTheTextAfterItsPixels) {
  const std::string original = writeTextAfterPixelsPng(dir.file("magick.png"));
  const std::string inPlace = dir.file("in-place.png");
  const std::string automatic = dir.file("automatic.png");
  fs::copy_file(original, inPlace);
  fs::copy_file(original, automatic);
  saveInPlace(inPlace);
  saveAs(original, "saved-as.png");
  processAutomatically(automatic);
  render(original, dir.file("rendered.png"));
  std::vector<std::string> saved = runBatch({original}, imageio::kTypePNG);
  saved.insert(saved.end(),
               {inPlace, dir.file("saved-as.png"), automatic, dir.file("rendered.png")});
  ASSERT_EQ(saved.size(), 5u);
  for (const std::string& path : saved) {
    const Bytes file = readFile(path);
    EXPECT_TRUE(holdsChunk(file, kTrailingCopyright)) << path;
    EXPECT_TRUE(holdsChunk(file, kTrailingDate)) << path;
  }
  // The library takes a JPEG, which has no text chunks: the copyright line goes into its XMP.
  const Bytes library = readFile(finishInLibraryEditor(original, "library.jpg"));
  EXPECT_TRUE(holds(library, "dc:rights")) << "library.jpg";
  EXPECT_TRUE(holds(library, "(c) Z. S.")) << "library.jpg";
}

// A saved multi-page TIFF keeps the other pages whole; the batch writes its TIFF compressed
// as Save As does by default.
TEST_F(FileExtrasOnSaveRoadsTest, TiffPagesStayWholeAndTheBatchCompresses) {
  const std::string pages = dir.file("pages.tiff");
  imageio_test::TiffPage page;
  page.colorimetry = true;
  imageio_test::writeTiffPages(pages, {page, page, page});
  const std::string automatic = dir.file("automatic.tiff"), rendered = dir.file("rendered.tiff");
  fs::copy_file(pages, automatic);
  fs::copy_file(pages, rendered);
  const std::vector<std::string> before = imageio_test::tiffPageListings(pages);
  saveInPlace(pages);
  processAutomatically(automatic);
  render(rendered, rendered);
  for (const std::string& path : {pages, automatic, rendered}) {
    const std::vector<std::string> after = imageio_test::tiffPageListings(path);
    ASSERT_EQ(after.size(), 3u) << path;
    EXPECT_EQ(after[1], before[1]) << path;
    EXPECT_EQ(after[2], before[2]) << path;
  }

  const std::vector<std::string> written =
      runBatch({writeCameraJpeg(dir, "camera.jpg")}, imageio::kTypeTIFF);
  ASSERT_EQ(written.size(), 1u);
  const std::vector<std::string> listing = imageio_test::tiffPageListings(written[0]);
  ASSERT_EQ(listing.size(), 1u);
  EXPECT_NE(listing[0].find("Compression Scheme: LZW"), std::string::npos) << listing[0];
}

// Image tools write a large picture as a BigTIFF: its XMP reaches the TIFF every road writes.
TEST_F(FileExtrasOnSaveRoadsTest, ABigTiffKeepsItsXmpOnEveryTiffRoad) {
  const std::string original = dir.file("big.tiff");
  imageio_test::writeTiffWithMetadata(
      original,
      imageio_test::xmpPacketOf("<photoshop:Headline>Harbour at dusk</photoshop:Headline>"), true,
      false);
  const std::string inPlace = dir.file("in-place.tiff"), automatic = dir.file("automatic.tiff");
  fs::copy_file(original, inPlace);
  fs::copy_file(original, automatic);
  saveInPlace(inPlace);
  saveAs(original, "saved-as.tiff");
  processAutomatically(automatic);
  render(original, dir.file("rendered.tiff"));
  std::vector<std::string> saved = runBatch({original}, imageio::kTypeTIFF);
  saved.insert(saved.end(),
               {inPlace, dir.file("saved-as.tiff"), automatic, dir.file("rendered.tiff")});
  ASSERT_EQ(saved.size(), 5u);
  for (const std::string& path : saved)
    EXPECT_TRUE(holds(readFile(path), "Harbour at dusk")) << path;
}

// The roads that write over the opened file (the renderer's too, given the same file) keep its
// form: an uncompressed TIFF its strips (of sRGB, Adobe RGB or CIELab pixels), a progressive
// JPEG its scans.
TEST_F(FileExtrasOnSaveRoadsTest, SavesInPlaceKeepTheFilesForm) {
  imageio_test::TiffPage page;
  page.width = 300;
  page.height = 200;
  page.rowsPerStrip = 64;
  const std::string strips = dir.file("strips.tiff"), progressive = dir.file("progressive.jpg");
  imageio_test::writeTiffPages(strips, {page});
  static const double kAdobeRgb[3][2] = {{0.64, 0.33}, {0.21, 0.71}, {0.15, 0.06}};
  page.profile = imageio_test::rgbProfile("Adobe RGB (1998)", kAdobeRgb);
  page.bits = 16;
  page.width = 195;
  const std::string adobe = dir.file("adobe.tiff"), lab = dir.file("lab.tiff");
  imageio_test::writeTiffPages(adobe, {page});
  page.profile.clear();
  page.bits = 8;
  page.photometric = 8; // CIELab
  page.rowsPerStrip = 32;
  imageio_test::writeTiffPages(lab, {page});
  imageio_test::writeGreyJpeg(progressive, 64, 48, 90, true);
  for (const std::string& original : {strips, adobe, lab, progressive}) {
    const std::string type = original == progressive ? imageio::kTypeJPEG : imageio::kTypeTIFF;
    const imageio::FileForm before = formOf(original, type);
    ASSERT_EQ(before.tiffRowsPerStrip, original == progressive ? 0 : original == lab ? 32 : 64);
    ASSERT_EQ(before.jpegProgressive, original == progressive);
    const std::string inPlace = dir.file("in-place-" + fs::path(original).filename().string());
    const std::string automatic = dir.file("automatic-" + fs::path(original).filename().string());
    const std::string rendered = dir.file("rendered-" + fs::path(original).filename().string());
    for (const std::string& copy : {inPlace, automatic, rendered})
      fs::copy_file(original, copy);
    saveInPlace(inPlace);
    processAutomatically(automatic);
    render(rendered, rendered);
    for (const std::string& path : {inPlace, automatic, rendered}) {
      const imageio::FileForm after = formOf(path, type);
      EXPECT_EQ(after.tiffRowsPerStrip, before.tiffRowsPerStrip) << path;
      EXPECT_EQ(after.tiffCompression, before.tiffCompression) << path;
      EXPECT_EQ(after.jpegProgressive, before.jpegProgressive) << path;
    }
  }
}

// A camera photo's EXIF fits a JPEG's segment whole, its maker note's blocks and preview
// included: every road keeps every entry, and no save says it left something out.
TEST_F(FileExtrasOnSaveRoadsTest, ACameraPhotosExifReachesEveryRoadWhole) {
  if (!imageio_test::hasExiftool()) GTEST_SKIP() << "exiftool is missing";
  const std::string original = dir.file("camera.png");
  writeFile(original,
            imageio_test::cameraPng(64, 48,
                                    imageio_test::xmpPacketOf("<photoshop:Headline>Harbour at dusk"
                                                              "</photoshop:Headline>")));
  const char* tags = "-EXIF:Make -EXIF:Model -EXIF:ExposureTime -GPS:GPSLatitude "
                     "-GPS:GPSLongitude -Sony:PreviewImageSize";
  const std::string before = imageio_test::exiftool(original, tags);
  ASSERT_NE(before.find("PreviewImageSize"), std::string::npos) << before;
  std::vector<std::string> saved = saveThroughTheRoadsOfItsType(original, imageio::kTypePNG);
  saveAs(original, "saved-as.jpg");
  render(original, dir.file("rendered.jpg"));
  const std::vector<std::string> batch = runBatch({original}, imageio::kTypeJPEG);
  saved.insert(saved.end(), batch.begin(), batch.end());
  saved.insert(saved.end(), {dir.file("saved-as.jpg"), dir.file("rendered.jpg"),
                             finishInLibraryEditor(original, "library.jpg")});
  ASSERT_EQ(saved.size(), 10u);
  for (const std::string& path : saved) {
    EXPECT_EQ(imageio_test::exiftool(path, tags), before) << path;
    EXPECT_TRUE(holds(readFile(path), "Harbour at dusk")) << path;
  }
}

// A TIFF's white point and primaries, and its resolution per centimetre, reach every TIFF.
TEST_F(FileExtrasOnSaveRoadsTest, ATiffKeepsItsColorimetryAndResolutionUnitOnEveryRoad) {
  if (!imageio_test::hasExiftool()) GTEST_SKIP() << "exiftool is missing";
  const std::string original = dir.file("chart.tiff");
  imageio_test::TiffPage page;
  page.colorimetry = true;
  page.centimetres = true;
  imageio_test::writeTiffPages(original, {page});
  const char* tags =
      "-IFD0:WhitePoint -IFD0:PrimaryChromaticities -IFD0:XResolution -IFD0:ResolutionUnit";
  const std::string before = imageio_test::exiftool(original, tags);
  ASSERT_NE(before.find("WhitePoint"), std::string::npos) << before;
  for (const std::string& path : saveThroughTheRoadsOfItsType(original, imageio::kTypeTIFF))
    EXPECT_EQ(imageio_test::exiftool(path, tags), before) << path;
}

// The kinds of chunk that hold a file's XML packet, in file order.
std::vector<std::string> xmpChunkKinds(const Bytes& png) {
  std::vector<std::string> kinds;
  for (const Bytes& chunk : imageio_test::pngChunks(png)) {
    const std::string keyword(chunk.begin() + 8,
                              std::find(chunk.begin() + 8, chunk.end(), uint8_t(0)));
    if (keyword == "XML:com.adobe.xmp") kinds.emplace_back(chunk.begin() + 4, chunk.begin() + 8);
  }
  return kinds;
}

// An image editor's resource blocks in a 16-bit PNG reach every PNG, and the XMP stays in
// the kind of chunk it came in.
TEST_F(FileExtrasOnSaveRoadsTest, ADeepPngKeepsItsResourceBlocksAndTheKindOfItsXmpChunk) {
  const Bytes payload = photoshopPayload();
  const Bytes resources =
      imageio_test::rawProfileChunk("8bim", Bytes(payload.begin() + 14, payload.end()));
  const Bytes xmp = imageio_test::pngChunk(
      "zTXt", imageio_test::zTXtPayload(
                  "XML:com.adobe.xmp",
                  imageio_test::xmpPacketOf("<photoshop:Headline>Harbour</photoshop:Headline>")));
  Bytes rows(64 * 48 * 6);
  for (size_t i = 0; i < rows.size(); ++i)
    rows[i] = uint8_t(i * 29 % 256);
  const std::string original = dir.file("deep.png");
  writeFile(original, imageio_test::pngFile(64, 48, 2, 16, rows, {xmp, resources}));
  for (const std::string& path : saveThroughTheRoadsOfItsType(original, imageio::kTypePNG)) {
    const std::vector<Bytes> chunks = imageio_test::pngChunks(readFile(path));
    EXPECT_NE(std::find(chunks.begin(), chunks.end(), resources), chunks.end()) << path;
    EXPECT_EQ(xmpChunkKinds(readFile(path)), std::vector<std::string>{"zTXt"}) << path;
  }
}

// Saved as a PNG or TIFF, or rendered to one, a transparent photo keeps its transparency; the
// renderer says so when its output cannot hold it.
TEST_F(FileExtrasOnSaveRoadsTest, ATransparentPngKeepsItsTransparencyWhereTheFileHoldsIt) {
  Bytes rows(64 * 48 * 4);
  for (size_t i = 0; i < rows.size(); i += 4) {
    rows[i] = 200, rows[i + 1] = 120, rows[i + 2] = 40;
    rows[i + 3] = uint8_t(i / 4 % 64 * 4); // a ramp from clear to nearly opaque
  }
  const std::string original = dir.file("logo.png");
  writeFile(original, imageio_test::pngFile(64, 48, 6, 8, rows));
  const std::vector<uint8_t> alphas = alphasOf(original);
  ASSERT_EQ(alphas.size(), 64u * 48u);
  saveAs(original, "saved-as.png");
  saveAs(original, "saved-as.tiff");
  render(original, dir.file("rendered.png"));
  for (const char* name : {"saved-as.png", "saved-as.tiff", "rendered.png"})
    EXPECT_EQ(alphasOf(dir.file(name)), alphas) << name;
  EXPECT_NE(render(original, dir.file("rendered.jpg")).find("transparent areas"),
            std::string::npos);
}

} // namespace

namespace {

std::string profileNameOf(const std::string& path) {
  auto source = imageio::ImageSource::createWithPath(path);
  if (!source) return "unreadable";
  const foundation::Value properties = source->propertiesAtIndex(0);
  const foundation::Value* name = properties.get("ProfileName");
  return name && name->isString() ? *name->asString() : "none";
}

const char* const kAdobeRgb = "Adobe RGB (1998)";

} // namespace

// What a road keeps follows from what it is: a file written over the opened one or handed
// back carries the photo's own profile, a new file sRGB; every file that holds transparency
// gets the photo's, and every one its tags (the copy handed to another program too).
TEST_F(FileExtrasOnSaveRoadsTest, EveryRoadKeepsWhatItsKindOfWriteKeeps) {
  imageio_test::TiffPage page;
  static const double kAdobePrimaries[3][2] = {{0.64, 0.33}, {0.21, 0.71}, {0.15, 0.06}};
  page.profile = imageio_test::rgbProfile(kAdobeRgb, kAdobePrimaries);
  const std::string adobe = dir.file("adobe.tiff");
  imageio_test::writeTiffPages(adobe, {page});
  const std::string inPlace = dir.file("in-place.tiff"), automatic = dir.file("automatic.tiff");
  const std::string renderedInPlace = dir.file("rendered-in-place.tiff");
  for (const std::string& copy : {inPlace, automatic, renderedInPlace})
    fs::copy_file(adobe, copy);
  saveInPlace(inPlace);
  processAutomatically(automatic);
  render(renderedInPlace, renderedInPlace);
  saveAs(adobe, "saved-as.tiff");
  render(adobe, dir.file("rendered.tiff"));
  std::string copyForOthers = openPhoto(adobe).prepareSharedImages().at(0);
  closePhoto();
  struct Road {
    std::string file;
    std::string profile;
  };
  for (const Road& road :
       {Road{inPlace, kAdobeRgb}, Road{automatic, kAdobeRgb}, Road{renderedInPlace, kAdobeRgb},
        Road{finishInLibraryEditor(adobe, "library.jpg"), kAdobeRgb},
        Road{dir.file("saved-as.tiff"), "sRGB"}, Road{dir.file("rendered.tiff"), "sRGB"},
        Road{copyForOthers, "sRGB"}})
    EXPECT_EQ(profileNameOf(road.file).substr(0, road.profile.size()), road.profile) << road.file;

  Bytes rows(64 * 48 * 4);
  for (size_t i = 0; i < rows.size(); i += 4) {
    rows[i] = 30, rows[i + 1] = 90, rows[i + 2] = 160;
    rows[i + 3] = uint8_t(255 - i / 4 % 64 * 4);
  }
  const std::string logo = dir.file("logo.png");
  writeFile(logo, imageio_test::pngFile(64, 48, 6, 8, rows, {kTrailingCopyright}));
  const std::vector<uint8_t> alphas = alphasOf(logo);
  const std::string logoInPlace = dir.file("logo-in-place.png");
  fs::copy_file(logo, logoInPlace);
  saveInPlace(logoInPlace);
  saveAs(logo, "logo-saved-as.tiff");
  copyForOthers = openPhoto(logo).prepareSharedImages().at(0);
  closePhoto();
  for (const std::string& path : {logoInPlace, dir.file("logo-saved-as.tiff"), copyForOthers}) {
    EXPECT_EQ(alphasOf(path), alphas) << path;
    EXPECT_TRUE(holds(readFile(path), "(c) Z. S.")) << path;
  }
}
