/*
 * Runs the demo from input photo to written PNG. run() creates the output folder, obtains a photo
 * by reading or generating one, renders it through a look and writes the result next to the
 * sample. The first step that fails ends the run with its exit status and message, and files
 * written before that stay in place.
 */
#include "DemoJob.h"

#include "EffectRenderer.h"
#include "ImageFiles.h"
#include "SamplePhoto.h"

#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <cctype>
#include <system_error>

namespace fs = std::filesystem;

std::optional<Failure> DemoJob::run(std::ostream& out) {
  // With an error code, create_directories reports trouble without throwing; a folder that already
  // exists is no error.
  std::error_code ec;
  fs::create_directories(outputFolder_, ec);
  if (ec)
    return Failure{kExitCannotWrite,
                   "cannot create " + outputFolder_.string() + ": " + ec.message()};

  LoadedPhoto photo;
  std::string stem;
  if (photoPath_.empty()) {
    photo.image = SamplePhoto::generate();
    if (!photo.image) return Failure{kExitRenderFailed, "the sample photo could not be made"};
    const fs::path samplePath = outputFolder_ / "sample-photo.png";
    // A generated photo has no metadata, so it is saved with empty properties.
    if (auto failure = ImageFiles::write(samplePath.string(), imageio::kTypePNG, photo.image, {}))
      return failure;
    out << "Sample photo: " << samplePath.string() << '\n';
    stem = "sample-photo";
  } else {
    auto loaded = ImageFiles::readPhoto(photoPath_);
    if (auto* failure = std::get_if<Failure>(&loaded)) return *failure;
    photo = std::get<LoadedPhoto>(loaded);
    stem = fs::path(photoPath_).stem().string();
  }

  PostProcess* look = firstBuiltLook();
  if (!look) {
    out << "No look is built yet: all " << manager_.nonFrameProcesses().size()
        << " looks of the catalogue are pending, so nothing was rendered.\n";
    return std::nullopt;
  }
  // Only the image is moved away, so the renderer can let go of it early; photo.properties stays
  // behind for the write below.
  auto rendered = EffectRenderer::render(*look, std::move(photo.image), false);
  if (auto* failure = std::get_if<Failure>(&rendered)) return *failure;
  const fs::path resultPath = outputFolder_ / resultFileName(stem, *look);
  if (auto failure =
          ImageFiles::write(resultPath.string(), imageio::kTypePNG,
                            std::move(std::get<graphics::ImageRef>(rendered)), photo.properties))
    return failure;
  out << "Rendered \"" << look->get_name() << "\" (entry " << look->get_index()
      << "): " << resultPath.string() << '\n';
  return std::nullopt;
}

// Follows Linux's link to the running program, and falls back to the current directory when the
// link cannot be read.
fs::path DemoJob::defaultOutputFolder() {
  std::error_code ec;
  const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
  return (ec ? fs::current_path() : executable.parent_path()) / "demo";
}

PostProcess* DemoJob::firstBuiltLook() const {
  return manager_.nonFrameProcesses().front();
}

// Every byte that is not a letter or digit becomes a dash, so a look's name cannot add a path
// separator: stem "beach" and look "Old/Film 2" give "beach-Old-Film-2.png".
std::string DemoJob::resultFileName(const std::string& stem, const PostProcess& look) const {
  std::string name;
  for (unsigned char c : look.get_name())
    name += std::isalnum(c) ? char(c) : '-';
  return stem + "-" + name + ".png";
}
