#pragma once

#include "engine/StreamedPhoto.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/NSImage.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace app {

// One request of the batch window to the editor: a picture of `size` made from the file at
// `url` (a thumbnail cut from its centre, or the whole photo), with the chosen look
// applied when `shouldProcess` is set.
struct BatchImageRequest {
  std::string url;            // QVBatchImageProcessKeyImageUrl
  graphics::Size size;        // QVBatchImageProcessKeyImageSize
  bool isThumbnail = false;   // QVBatchImageProcessKeyIsThumbnail
  bool shouldProcess = false; // QVBatchImageProcessKeyShouldProcess
};
// Answers null when the file cannot be read or the look could not render. Called on a
// worker thread, never on the main thread.
using BatchImageProcessBlock =
    std::function<std::shared_ptr<const graphics::NSImage>(const BatchImageRequest&)>;

// Renders a photo opened for the batch into the file `output` as `type` with `properties`
// (the batch's file road). Called on worker threads, several at once.
using BatchFileRender = std::function<StreamedPhoto::Outcome(
    StreamedPhoto& photo, const std::string& output, const std::string& type,
    const foundation::Value& properties, foundation::Error* error)>;

// Runs a batch: every file through the image-process callback at its full upright size,
// written into the output folder with the source's metadata. Several files are read,
// rendered and written at once on worker threads (as many as cores, fewer where their
// pictures would not fit in a share of memory); the callback must allow that. Files start,
// are named and are reported in the order given, so the outputs are those of a run one
// file at a time. A file that cannot be read, rendered or written is reported and skipped.
// Outputs never replace a source or an existing file. Progress and the end are reported on
// the main thread; cancelling starts no further file and ends once the files being
// rendered are written.
class BatchProcessor {
public:
  struct Failure {
    std::string file;
    std::string reason;
  };
  struct Summary {
    std::vector<std::string> written; // output paths
    std::vector<Failure> failed;
    // Files written without some of their information, with what was left out.
    std::vector<Failure> incomplete;
    bool cancelled = false;
    // Set when the output folder stopped taking files: the files after the failed one
    // were not rendered.
    std::string stoppedReason;
    size_t notProcessed = 0;
  };
  // `index` counts from 0; `file` is the source about to be rendered.
  using ProgressHandler = std::function<void(size_t index, size_t count, const std::string& file)>;
  using CompletionHandler = std::function<void(const Summary& summary)>;

  explicit BatchProcessor(BatchImageProcessBlock block);
  // Cancels and waits for the worker.
  ~BatchProcessor();

  // False when a batch runs already.
  bool start(std::vector<std::string> files, std::string outputFolder, std::string outputType,
             ProgressHandler progress, CompletionHandler completion);
  void cancel();
  bool isRunning() const { return running_; }
  // Files in flight at most; 0 (the default) lets memory and the cores decide.
  void setFilesInFlight(size_t count) { filesInFlight_ = count; }
  // Where set, each file goes through `render` from its decode to its output file, never
  // whole in memory more than once, in place of the image-process callback.
  void setFileRender(BatchFileRender render) { fileRender_ = std::move(render); }

  // How each output is written (PhotoFile::write unless replaced) and how the bytes still
  // free in the output folder are learnt (null when unknown); tests put a full disk here.
  using Writer = std::function<bool(const std::string& path, const std::string& type,
                                    const graphics::NSImage& image,
                                    const foundation::Value& properties, foundation::Error* error)>;
  using FreeSpace = std::function<std::optional<uintmax_t>(const std::string& folder)>;
  void setWriter(Writer writer) { writer_ = std::move(writer); }
  void setFreeSpace(FreeSpace freeSpace) { freeSpace_ = std::move(freeSpace); }

  // A free name in `folder` for `source` written as `type`: the source's name with the
  // type's extension, then " 2", " 3"... never a source of the batch or an existing file.
  static std::string outputPathFor(const std::string& source, const std::string& folder,
                                   const std::string& type, const std::set<std::string>& sources);
  static std::string extensionForType(const std::string& type);
  // Why no file can be written into `folder` (missing, not writable, full), or empty when
  // a file can be made there now.
  static std::string whyFolderRefusesFiles(const std::string& folder);

private:
  struct Run;

  void run(std::stop_token stop, std::vector<std::string> files, std::string folder,
           std::string type);
  void work(Run& run, std::stop_token stop);
  // False when the rendered file could not be written.
  bool processOne(Run& run, size_t index);
  bool streamOne(Run& run, size_t index);
  static void noteWritten(Run& run, size_t index, const std::string& output);
  static foundation::Value propertiesForOutput(const Run& run,
                                               const foundation::Value& sourceProperties);
  void stopIfFolderRefusesFiles(Run& run, size_t failedIndex);
  // Why the folder that just failed a write will fail the next ones too, or empty.
  std::string whyWritesWillRepeatFailing(Run& run, size_t failedIndex) const;
  static Summary summaryOf(const Run& run);

  BatchImageProcessBlock block_;
  BatchFileRender fileRender_;
  ProgressHandler progress_;
  CompletionHandler completion_;
  std::atomic<bool> running_{false};
  size_t filesInFlight_ = 0;
  Writer writer_;
  FreeSpace freeSpace_;
  foundation::MainThread::Guard guard_;
  std::jthread worker_;
};

} // namespace app
