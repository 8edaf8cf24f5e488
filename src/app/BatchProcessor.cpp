#include "app/BatchProcessor.h"

#include "app/PhotoFile.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include <fcntl.h>
#include <unistd.h>

namespace app {

namespace {

namespace fs = std::filesystem;

std::string normalised(const std::string& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  return (ec ? fs::path(path) : absolute).lexically_normal().string();
}

} // namespace

BatchProcessor::BatchProcessor(BatchImageProcessBlock block) : block_(std::move(block)) {}

BatchProcessor::~BatchProcessor() {
  cancel();
  if (worker_.joinable()) worker_.join();
}

bool BatchProcessor::start(std::vector<std::string> files, std::string outputFolder,
                           std::string outputType, ProgressHandler progress,
                           CompletionHandler completion) {
  if (running_) return false;
  if (worker_.joinable()) worker_.join();
  running_ = true;
  progress_ = std::move(progress);
  completion_ = std::move(completion);
  worker_ = std::jthread(
      [this, files = std::move(files), folder = std::move(outputFolder),
       type = std::move(outputType)](std::stop_token stop) { run(stop, files, folder, type); });
  return true;
}

void BatchProcessor::cancel() {
  worker_.request_stop();
}

void BatchProcessor::run(std::stop_token stop, std::vector<std::string> files, std::string folder,
                         std::string type) {
  std::set<std::string> sources;
  for (const auto& file : files)
    sources.insert(normalised(file));
  Summary summary;
  for (size_t i = 0; i < files.size(); ++i) {
    if (stop.stop_requested()) {
      summary.cancelled = true;
      break;
    }
    foundation::MainThread::perform(
        [this, i, count = files.size(), file = files[i]] {
          if (progress_) progress_(i, count, file);
        },
        guard_);
    if (processOne(files[i], folder, type, sources, summary) != Outcome::NotWritten) continue;
    // A folder that refuses this file refuses the next ones too: rendering them is waste.
    std::string why = whyFolderRefusesFiles(folder);
    if (why.empty()) continue;
    summary.stoppedReason = why;
    summary.notProcessed = files.size() - i - 1;
    break;
  }
  if (stop.stop_requested()) summary.cancelled = true;
  foundation::MainThread::perform(
      [this, summary] {
        running_ = false;
        if (completion_) completion_(summary);
      },
      guard_);
}

BatchProcessor::Outcome BatchProcessor::processOne(const std::string& file,
                                                   const std::string& folder,
                                                   const std::string& type,
                                                   const std::set<std::string>& sources,
                                                   Summary& summary) {
  foundation::Error error;
  auto source = imageio::ImageSource::createWithPath(file, &error);
  graphics::Size size =
      source ? PhotoFile::uprightPixelSize(source->propertiesAtIndex(0)) : graphics::Size{};
  if (!source || !(size.width >= 1 && size.height >= 1)) {
    summary.failed.push_back(
        {file, "cannot be read" + (error.message.empty() ? std::string() : ": " + error.message)});
    return Outcome::Skipped;
  }
  auto rendered = block_ ? block_({file, size, false, true}) : nullptr;
  if (!rendered) {
    summary.failed.push_back({file, "could not be rendered"});
    return Outcome::Skipped;
  }
  foundation::Value properties =
      PhotoFile::propertiesForSaving(source->propertiesAtIndex(0), nullptr);
  std::string output = outputPathFor(file, folder, type, sources);
  if (!PhotoFile::write(output, type, *rendered, properties, &error)) {
    summary.failed.push_back({file, "cannot be written to " + output + ": " + error.message});
    return Outcome::NotWritten;
  }
  summary.written.push_back(output);
  return Outcome::Written;
}

std::string BatchProcessor::whyFolderRefusesFiles(const std::string& folder) {
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return "the folder does not exist";
  // Only making a file tells: permissions, read-only disks and access rules all decide.
  std::string probe = (fs::path(folder) / ".lumiscope-write-check-XXXXXX").string();
  int fd = mkstemp(probe.data());
  if (fd < 0) return std::strerror(errno);
  const bool written = write(fd, "", 1) == 1;
  const int writeError = errno;
  close(fd);
  unlink(probe.c_str());
  if (!written) return std::strerror(writeError);
  const fs::space_info space = fs::space(folder, ec);
  if (!ec && space.available == 0) return std::strerror(ENOSPC);
  return {};
}

std::string BatchProcessor::extensionForType(const std::string& type) {
  static const std::map<std::string, std::string> extensions{
      {imageio::kTypeJPEG, "jpg"}, {imageio::kTypePNG, "png"},      {imageio::kTypeTIFF, "tiff"},
      {imageio::kTypeBMP, "bmp"},  {imageio::kTypeJPEG2000, "jp2"}, {imageio::kTypeOpenEXR, "exr"}};
  auto found = extensions.find(type);
  return found == extensions.end() ? "tiff" : found->second;
}

std::string BatchProcessor::outputPathFor(const std::string& source, const std::string& folder,
                                          const std::string& type,
                                          const std::set<std::string>& sources) {
  std::string stem = fs::path(source).stem().string();
  if (stem.empty()) stem = "Untitled";
  std::string extension = "." + extensionForType(type);
  std::error_code ec;
  fs::path candidate = fs::path(folder) / (stem + extension);
  for (long n = 2; fs::exists(candidate, ec) || sources.count(normalised(candidate.string())); ++n)
    candidate = fs::path(folder) / (stem + " " + std::to_string(n) + extension);
  return candidate.string();
}

} // namespace app
