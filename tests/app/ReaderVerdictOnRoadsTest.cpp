#include "AppTestSupport.h"
#include "imageio/HostileFiles.h"

#include "app/PluginAutomaticProcessing.h"
#include "engine/CustomPreset.h"
#include "engine/CustomPresetStep.h"
#include "engine/PresetArchive.h"
#include "platform/imageio/ImageSource.h"

#include <QProcess>

#include <fstream>
#include <iterator>

// A file whose reader refuses it is refused by the renderer and by automatic processing
// alike, each with the reader's own message and blaming the file it read, never the file it
// would write; the photo is left as it was.
namespace {

using apptest::AppFixture;
using foundation::Data;

Data readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Data(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string writeFile(const testsupport::TempDir& dir, const std::string& name, const Data& bytes) {
  const std::string path = dir.file(name);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

// Why the reader refuses the file.
std::string readersRefusal(const std::string& path) {
  foundation::Error error;
  auto source = imageio::ImageSource::createWithPath(path, &error);
  if (source && source->imageAtIndex(0, &error)) return {};
  return error.message;
}

class ReaderVerdictOnRoadsTest : public AppFixture {
protected:
  // The renderer's complaint, or empty when it wrote the output.
  std::string render(const std::string& input, const std::string& output) {
    QProcess tool;
    tool.start(LUMI_RENDER_TOOL, {"--effect", "Sepia", QString::fromStdString(input),
                                  QString::fromStdString(output)});
    EXPECT_TRUE(tool.waitForFinished(60000)) << input;
    if (tool.exitCode() == 0) return {};
    return tool.readAllStandardError().toStdString();
  }
  // Automatic processing's complaint, or empty when it wrote the photo.
  std::string processAutomatically(const std::string& path) {
    foundation::Value step;
    step[CustomPresetEffectNameKey] = std::string("Sepia");
    const std::string preset = dir.file("Recorded.vxp");
    EXPECT_TRUE(PresetArchive::writePresets(
        {std::make_shared<CustomPreset>(foundation::Array{step}, "Recorded")}, preset));
    std::string message;
    return app::PluginAutomaticProcessing::applyPresetFileToPhoto(preset, path, &message)
               ? std::string()
               : message;
  }
};

TEST_F(ReaderVerdictOnRoadsTest, ADamagedFileIsRefusedWithTheReadersMessageOnEveryRoad) {
  const Data jpeg = readFile(apptest::writePhoto(dir, "small.jpg", 64, 48));
  const struct {
    const char* name;
    Data bytes;
  } damaged[] = {
      {"jpeg-strip.tiff", imageio_test::tiffAroundJpeg(jpeg, 640, 480, true)},
      {"huge-tiles.tiff", imageio_test::tiledTiff(100, 100, 65536)},
      {"text-bomb.png", imageio_test::pngWithTextFlood(2, 15 << 20, false)},
  };
  for (const auto& file : damaged) {
    SCOPED_TRACE(file.name);
    const std::string path = writeFile(dir, file.name, file.bytes);
    const std::string reason = readersRefusal(path);
    ASSERT_NE(reason.find("damaged"), std::string::npos) << "'" << reason << "'";

    const std::string rendered = render(path, dir.file(std::string("out-") + file.name));
    EXPECT_NE(rendered.find("cannot read " + path + ": " + reason), std::string::npos) << rendered;
    const std::string automatic = processAutomatically(path);
    EXPECT_NE(automatic.find(reason), std::string::npos) << automatic;
    EXPECT_EQ(readFile(path), file.bytes);
  }
}

} // namespace
