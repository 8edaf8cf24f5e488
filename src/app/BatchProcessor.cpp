#include "app/BatchProcessor.h"

#include "app/BatchMemoryBudget.h"
#include "app/PhotoFile.h"
#include "app/QVExportOptionsView.h"
#include "platform/foundation/ParallelRows.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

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

std::string unreadable(const foundation::Error& error) {
  return "cannot be read" + (error.message.empty() ? std::string() : ": " + error.message);
}

std::string notRendered(const foundation::Error& error) {
  return "could not be rendered" + (error.message.empty() ? std::string() : ": " + error.message);
}

// Where a file of a batch is written until it takes its name: hidden, and of a process and
// file of its own.
std::string hiddenPathFor(const std::string& folder, const std::string& type) {
  static std::atomic<unsigned long> files{0};
  return (fs::path(folder) /
          (".lumiscope-batch-" + std::to_string(getpid()) + "-" + std::to_string(files++) + "." +
           BatchProcessor::extensionForType(type)))
      .string();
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

// What the workers of one batch share. Names are chosen in the files' order (a file waits
// for its turn), so that two sources of one name get the same outputs as one at a time.
struct BatchProcessor::Run {
  struct Outcome {
    bool started = false;
    std::string written;
    std::optional<Failure> failure;
    std::string notice; // what the written file could not carry
  };

  std::vector<std::string> files;
  std::string folder;
  std::string type;
  std::set<std::string> takenNames; // normalised: the sources and the outputs chosen so far
  std::vector<Outcome> outcomes;
  std::string stoppedReason;    // set when the folder stopped taking files
  uintmax_t largestWritten = 0; // bytes of the largest output so far
  BatchMemoryBudget budget{BatchMemoryBudget::defaultShare()};

  std::mutex mutex;
  std::condition_variable namingTurnChanged;
  size_t nextFile = 0;
  size_t namingTurn = 0;

  // The output name of file `index` once every file before it has chosen its own; empty
  // when `rendered` is false (the turn passes all the same).
  std::string takeNamingTurn(size_t index, bool rendered) {
    std::unique_lock lock(mutex);
    namingTurnChanged.wait(lock, [&] { return namingTurn == index; });
    std::string output;
    if (rendered) {
      output = outputPathFor(files[index], folder, type, takenNames);
      takenNames.insert(normalised(output));
    }
    ++namingTurn;
    namingTurnChanged.notify_all();
    return output;
  }
};

void BatchProcessor::run(std::stop_token stop, std::vector<std::string> files, std::string folder,
                         std::string type) {
  Run batch;
  for (const auto& file : files)
    batch.takenNames.insert(normalised(file));
  batch.outcomes.resize(files.size());
  batch.files = std::move(files);
  batch.folder = std::move(folder);
  batch.type = std::move(type);
  const size_t cores = size_t(std::max(foundation::parallelThreadCount(), 1));
  const size_t workers = std::clamp<size_t>(filesInFlight_ ? filesInFlight_ : cores, 1,
                                            std::max<size_t>(batch.files.size(), 1));
  {
    std::vector<std::jthread> helpers;
    for (size_t i = 1; i < workers; ++i)
      helpers.emplace_back([this, &batch, stop] { work(batch, stop); });
    work(batch, stop);
  }
  Summary summary = summaryOf(batch);
  if (stop.stop_requested()) summary.cancelled = true;
  foundation::MainThread::perform(
      [this, summary] {
        running_ = false;
        if (completion_) completion_(summary);
      },
      guard_);
}

void BatchProcessor::work(Run& batch, std::stop_token stop) {
  for (;;) {
    size_t index = 0;
    {
      std::lock_guard lock(batch.mutex);
      if (stop.stop_requested() || batch.nextFile == batch.files.size()) return;
      index = batch.nextFile++;
      batch.outcomes[index].started = true;
      // Posted under the lock: the reports reach the main thread in the files' order.
      foundation::MainThread::perform(
          [this, index, count = batch.files.size(), file = batch.files[index]] {
            if (progress_) progress_(index, count, file);
          },
          guard_);
    }
    if (!processOne(batch, index)) stopIfFolderRefusesFiles(batch, index);
  }
}

// A folder that refuses this file refuses the next ones too: rendering them is waste.
void BatchProcessor::stopIfFolderRefusesFiles(Run& batch, size_t failedIndex) {
  std::string why = whyWritesWillRepeatFailing(batch, failedIndex);
  if (why.empty()) return;
  std::lock_guard lock(batch.mutex);
  if (batch.stoppedReason.empty()) batch.stoppedReason = std::move(why);
  batch.nextFile = batch.files.size();
}

// A nearly full disk still takes the one byte of the folder check: after a failed write,
// room for less than an output of this batch (or, before any, the source) is a full disk.
std::string BatchProcessor::whyWritesWillRepeatFailing(Run& batch, size_t failedIndex) const {
  std::string why = whyFolderRefusesFiles(batch.folder);
  if (!why.empty()) return why;
  std::optional<uintmax_t> available;
  if (freeSpace_) {
    available = freeSpace_(batch.folder);
  } else {
    std::error_code ec;
    const fs::space_info space = fs::space(batch.folder, ec);
    if (!ec) available = space.available;
  }
  uintmax_t needed = 0;
  {
    std::lock_guard lock(batch.mutex);
    needed = batch.largestWritten;
  }
  if (needed == 0) {
    std::error_code ec;
    needed = fs::file_size(batch.files[failedIndex], ec);
    if (ec) needed = 0;
  }
  if (available && *available < needed) return std::strerror(ENOSPC);
  return {};
}

bool BatchProcessor::processOne(Run& batch, size_t index) {
  if (fileRender_) return streamOne(batch, index);
  const std::string& file = batch.files[index];
  Run::Outcome& outcome = batch.outcomes[index];
  foundation::Error error;
  auto source = imageio::ImageSource::createWithPath(file, &error);
  graphics::Size size =
      source ? PhotoFile::uprightPixelSize(source->propertiesAtIndex(0)) : graphics::Size{};
  if (!source || !(size.width >= 1 && size.height >= 1)) {
    batch.takeNamingTurn(index, false);
    outcome.failure = Failure{file, unreadable(error)};
    return true;
  }
  const size_t bytes = BatchMemoryBudget::bytesForPhoto(size.width, size.height, 3);
  batch.budget.acquire(bytes);
  auto rendered = block_ ? block_({file, size, false, true}) : nullptr;
  const std::string output = batch.takeNamingTurn(index, rendered != nullptr);
  if (!rendered) {
    batch.budget.release(bytes);
    outcome.failure = Failure{file, "could not be rendered"};
    return true;
  }
  const foundation::Value properties = propertiesForOutput(batch, source->propertiesAtIndex(0));
  const bool written = writer_ ? writer_(output, batch.type, *rendered, properties, &error)
                               : PhotoFile::write(output, batch.type, *rendered, properties, &error,
                                                  &outcome.notice);
  rendered.reset();
  batch.budget.release(bytes);
  if (!written) {
    outcome.failure = Failure{file, "cannot be written to " + output + ": " + error.message};
    return false;
  }
  noteWritten(batch, index, output);
  return true;
}

// The largest output so far tells how much room the next one needs.
void BatchProcessor::noteWritten(Run& batch, size_t index, const std::string& output) {
  batch.outcomes[index].written = output;
  std::error_code ec;
  const uintmax_t outputBytes = fs::file_size(output, ec);
  if (ec) return;
  std::lock_guard lock(batch.mutex);
  batch.largestWritten = std::max(batch.largestWritten, outputBytes);
}

// The file is written under a hidden name while it renders and takes its output name once
// whole: names are still chosen in the files' order, and only by files that rendered.
bool BatchProcessor::streamOne(Run& batch, size_t index) {
  const std::string& file = batch.files[index];
  Run::Outcome& outcome = batch.outcomes[index];
  foundation::Error error;
  StreamedPhoto::OpenOptions options;
  options.keepsTransparency = true;
  std::unique_ptr<StreamedPhoto> photo = StreamedPhoto::open(file, &error, options);
  if (!photo) {
    batch.takeNamingTurn(index, false);
    outcome.failure = Failure{file, unreadable(error)};
    return true;
  }
  const size_t bytes = BatchMemoryBudget::bytesForPhoto(photo->width(), photo->height(), 2);
  batch.budget.acquire(bytes);
  const std::string hidden = hiddenPathFor(batch.folder, batch.type);
  const StreamedPhoto::Outcome rendered = fileRender_(
      *photo, hidden, batch.type, propertiesForOutput(batch, photo->sourceProperties()), &error);
  outcome.notice = photo->notice();
  photo.reset();
  batch.budget.release(bytes);
  const bool renderedWhole = rendered == StreamedPhoto::Outcome::Written ||
                             rendered == StreamedPhoto::Outcome::WriteFailed;
  const std::string output = batch.takeNamingTurn(index, renderedWhole);
  if (!renderedWhole) {
    outcome.failure =
        Failure{file, rendered == StreamedPhoto::Outcome::ReadFailed ? unreadable(error)
                                                                     : notRendered(error)};
    return true;
  }
  std::error_code ec;
  if (rendered == StreamedPhoto::Outcome::Written) {
    fs::rename(hidden, output, ec);
    if (!ec) {
      noteWritten(batch, index, output);
      return true;
    }
    error.message = ec.message();
  }
  fs::remove(hidden, ec);
  outcome.failure = Failure{file, "cannot be written to " + output + ": " + error.message};
  return false;
}

foundation::Value BatchProcessor::propertiesForOutput(const Run& batch,
                                                      const foundation::Value& sourceProperties) {
  foundation::Value properties = PhotoFile::propertiesForSaving(sourceProperties, nullptr);
  // A TIFF comes out compressed as Save As writes it by default, whatever the source held.
  if (batch.type == imageio::kTypeTIFF)
    properties["{TIFF}"][QVExportOptionsView::kImagePropertyTIFFCompression] =
        QVExportOptionsView::kCompressionItems[QVExportOptionsView::kDefaultCompressionIndex].tag;
  return properties;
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

BatchProcessor::Summary BatchProcessor::summaryOf(const Run& batch) {
  Summary summary;
  for (const Run::Outcome& outcome : batch.outcomes) {
    if (!outcome.started) {
      // Files not started were cancelled, or left when the folder stopped taking files.
      if (batch.stoppedReason.empty())
        summary.cancelled = true;
      else
        ++summary.notProcessed;
      continue;
    }
    if (outcome.failure) {
      summary.failed.push_back(*outcome.failure);
      continue;
    }
    summary.written.push_back(outcome.written);
    if (!outcome.notice.empty()) summary.incomplete.push_back({outcome.written, outcome.notice});
  }
  summary.stoppedReason = batch.stoppedReason;
  return summary;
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
