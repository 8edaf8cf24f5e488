// aperture-host [--plugin PATH] PHOTO
// Makes an editable copy of PHOTO beside it ("NAME (edit).EXT", as the photo manager does),
// runs an edit session on it through the edit plug-in, and says whether the edit was kept.
// A cancelled edit removes the copy.
#include "FakeApertureHost.h"

#include <QApplication>

#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  constexpr const char* kUsage = "usage: aperture-host [--plugin PATH] PHOTO\n";
  // Arguments first: --help and mistakes need no display.
  std::string plugin = LUMI_APERTURE_PLUGIN;
  std::string photo;
  bool wellFormed = true;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argument == "--plugin" && i + 1 < argc)
      plugin = argv[++i];
    else if (!argument.empty() && argument[0] != '-' && photo.empty())
      photo = argument;
    else
      wellFormed = false;
  }
  if (!wellFormed || photo.empty() || !fs::is_regular_file(photo)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Our own options are read already: Qt would take "--plugin PATH" for one of its own.
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  const fs::path original = fs::absolute(photo);
  const fs::path editable = original.parent_path() /
                            (original.stem().string() + " (edit)" + original.extension().string());
  std::error_code ec;
  fs::copy_file(original, editable, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    std::fprintf(stderr, "aperture-host: cannot make %s: %s\n", editable.c_str(),
                 ec.message().c_str());
    return 1;
  }
  aperturehost::FakeApertureHost host;
  std::string error;
  if (!host.load(plugin, &error) || !host.createPlugin()) {
    std::fprintf(stderr, "aperture-host: %s\n",
                 error.empty() ? "the plug-in refused" : error.c_str());
    return 1;
  }
  host.editManager().versions.push_back({"V1", editable.string(), original.string()});
  host.editManager().selected = {"V1"};
  // A person edits as long as they like.
  const auto outcome = host.runEditSession(24 * 3600);
  if (outcome == aperturehost::FakeApertureHost::Outcome::Ended) {
    std::printf("edit kept: %s\n", editable.c_str());
    return 0;
  }
  fs::remove(editable, ec);
  std::printf("edit cancelled\n");
  return 1;
}
