#pragma once

#include "ExitStatus.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

class PostProcess;
class PostProcessesManager;

// What ./run.sh shows: a photo (the one given, or a generated sample) rendered through
// the first look that is built, written into a folder beside the renderer.
class DemoJob {
public:
  DemoJob(std::string photoPath, PostProcessesManager& manager, std::filesystem::path outputFolder)
      : photoPath_(std::move(photoPath)), manager_(manager),
        outputFolder_(std::move(outputFolder)) {}

  // Reports on `out` what was rendered and where it is.
  std::optional<Failure> run(std::ostream& out);

  // The folder the demo writes to: "demo" beside the running executable.
  static std::filesystem::path defaultOutputFolder();

private:
  PostProcess* firstBuiltLook() const;
  std::string resultFileName(const std::string& stem, const PostProcess& look) const;

  std::string photoPath_;
  PostProcessesManager& manager_;
  std::filesystem::path outputFolder_;
};
