// filter-host [--plugin PATH] [--preset FILE] DOCUMENT [OUTPUT]
// Opens DOCUMENT (8-bit RGB), runs the filter plug-in on it as an image editor does, and
// writes the edited document to OUTPUT (DOCUMENT itself when none is given). With --preset
// the run plays back a recorded action holding that preset, without the application's window.
#include "FakeFilterHost.h"

#include <QApplication>
#include <QFileInfo>
#include <QImage>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

filterhost::Document documentFromImage(const QImage& source, const std::string& title) {
  const QImage image = source.convertToFormat(QImage::Format_RGB888);
  filterhost::Document document = filterhost::Document::filled(image.width(), image.height(), 8, 3);
  document.title = title;
  for (int y = 0; y < image.height(); ++y) {
    const uchar* row = image.constScanLine(y);
    for (int x = 0; x < image.width(); ++x)
      for (int p = 0; p < 3; ++p)
        document.at(p, x, y) = row[x * 3 + p];
  }
  return document;
}

QImage imageFromDocument(filterhost::Document& document) {
  QImage image(document.width, document.height, QImage::Format_RGB888);
  for (int y = 0; y < document.height; ++y) {
    uchar* row = image.scanLine(y);
    for (int x = 0; x < document.width; ++x)
      for (int p = 0; p < 3; ++p)
        row[x * 3 + p] = uchar(document.at(p, x, y));
  }
  return image;
}

constexpr const char* kUsage =
    "usage: filter-host [--plugin PATH] [--preset FILE] DOCUMENT [OUTPUT]\n";

struct Arguments {
  std::string plugin = LUMI_FILTER_PLUGIN;
  std::string presetFile;
  std::vector<std::string> files;
  bool help = false;
};

// Read before any window system is asked for, so that --help works without a display.
bool parse(int argc, char** argv, Arguments& arguments) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help" || argument == "-h")
      arguments.help = true;
    else if (argument == "--plugin" && i + 1 < argc)
      arguments.plugin = argv[++i];
    else if (argument == "--preset" && i + 1 < argc)
      arguments.presetFile = argv[++i];
    else if (!argument.empty() && argument[0] == '-')
      return false;
    else
      arguments.files.push_back(argument);
  }
  return arguments.help || (!arguments.files.empty() && arguments.files.size() <= 2);
}

} // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  if (!parse(argc, argv, arguments)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (arguments.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Our own options are read already: Qt would take "--plugin PATH" for one of its own.
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  const std::string& plugin = arguments.plugin;
  const std::string& presetFile = arguments.presetFile;
  const std::vector<std::string>& files = arguments.files;
  const QImage source(QString::fromStdString(files[0]));
  if (source.isNull()) {
    std::fprintf(stderr, "filter-host: cannot read %s\n", files[0].c_str());
    return 1;
  }
  filterhost::FakeFilterHost host;
  std::string error;
  if (!host.load(plugin, &error)) {
    std::fprintf(stderr, "filter-host: %s\n", error.c_str());
    return 1;
  }
  // The host names its document as an editor does: by the file name alone.
  filterhost::Document document = documentFromImage(
      source, QFileInfo(QString::fromStdString(files[0])).fileName().toStdString());
  filterhost::RunOptions options;
  if (!presetFile.empty()) {
    std::ifstream in(presetFile, std::ios::binary);
    options.recordedPreset =
        std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    options.playingAction = true;
    options.playInfo = filterDialogDontDisplay;
  }
  const filterhost::RunReport report = host.run(document, options);
  std::printf("result %d, %s\n", report.result,
              report.recordedPreset ? "preset recorded" : "no preset recorded");
  if (report.result != 0) return 1;
  const std::string output = files.size() == 2 ? files[1] : files[0];
  if (!imageFromDocument(document).save(QString::fromStdString(output))) {
    std::fprintf(stderr, "filter-host: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
