// The one symbol the extension exports: the photo library creates the controller here.
#include "platform/foundation/Bundle.h"
#include "platform/hosts/PhotoEditingExtension.h"
#include "retouchlet/PhotoEditingViewController.h"
#include "sharing/SharingInstallation.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <exception>
#include <filesystem>
#include <type_traits>

namespace {

namespace fs = std::filesystem;

// The art and strings lie beside the extension, not beside the library's program.
void findResourcesBesideExtension() {
  if (const char* env = std::getenv("LUMI_RESOURCE_DIR"); env && env[0] != '\0') return;
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&findResourcesBesideExtension), &info) || !info.dli_fname)
    return;
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(fs::path(info.dli_fname), ec).parent_path();
  const fs::path candidates[] = {folder / ".." / "resources", folder / "resources",
                                 folder / ".." / ".." / "share" / "lumiscope" / "resources",
                                 folder / ".." / "share" / "lumiscope" / "resources"};
  for (const auto& candidate : candidates) {
    if (!fs::is_directory(candidate, ec)) continue;
    foundation::Bundle::mainBundle().setResourceDirectoryForTesting(
        fs::weakly_canonical(candidate, ec).string());
    return;
  }
}

} // namespace

extern "C" __attribute__((visibility("default"))) PHContentEditingController*
PHContentEditingControllerCreate() {
  try {
    // The editor's views need the library's widget application.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
      std::fprintf(stderr, "Retouchlet: the photo library runs no widget application\n");
      return nullptr;
    }
    findResourcesBesideExtension();
    // Sharing behaves inside the library as in the program.
    sharing::SharingInstallation::install();
    return new retouchlet::PhotoEditingViewController;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Retouchlet: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "Retouchlet: the controller could not be made\n");
  }
  return nullptr;
}

static_assert(
    std::is_same_v<decltype(&PHContentEditingControllerCreate), PHContentEditingControllerCreator>);
