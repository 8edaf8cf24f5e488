/*
 * Carries one finished edit through a chain of steps that hop between detached workers and the
 * main thread. finish() packs everything into a Job, and applyAndWait, takePicture, writePicture
 * and complete pass it on, so only one step at a time touches it and it needs no lock. A failure
 * to get or write the picture is recorded in the job and still travels to complete(), which
 * answers the caller.
 */
#include "retouchlet/ContentEditingFinisher.h"

#include "app/MyDocument.h"
#include "app/QuillframeViewController.h"
#include "platform/foundation/MainThread.h"
#include "retouchlet/PhotoEditingViewController.h"
#include "retouchlet/RenderedContentWriter.h"

#include <optional>
#include <thread>

namespace retouchlet {

struct ContentEditingFinisher::Job {
  std::shared_ptr<MyDocument> document;
  PHContentEditingOutput output;
  PHContentEditingCompletionHandler completion;
  std::shared_ptr<const graphics::NSImage> image;
  foundation::Value properties;
  // Empty means success; complete() turns that into a null pointer for the completion.
  std::optional<PHContentEditingError> error;
};

namespace {

// Runs `step` on a worker; the job comes back to the main thread only through `step`.
template <typename Step> void onWorker(Step step) {
  // Nothing joins the thread, so the step must own all it uses, here through the job pointer it
  // captures.
  std::thread(std::move(step)).detach();
}

} // namespace

void ContentEditingFinisher::finish(std::shared_ptr<MyDocument> document,
                                    PHContentEditingOutput output,
                                    PHContentEditingCompletionHandler completion) {
  auto job = std::make_shared<Job>(
      Job{std::move(document), std::move(output), std::move(completion), nullptr, {}, {}});
  // mutable lets the lambda move its job out, so a finished step keeps no reference that could let
  // the document die on a worker.
  onWorker([job = std::move(job)]() mutable { applyAndWait(std::move(job)); });
}

void ContentEditingFinisher::finishUnchanged(PHContentEditingOutput output,
                                             PHContentEditingCompletionHandler completion) {
  foundation::MainThread::perform([output = std::move(output), completion = std::move(completion)] {
    if (completion) completion(output, nullptr);
  });
}

void ContentEditingFinisher::finishWithError(PHContentEditingOutput output,
                                             PHContentEditingCompletionHandler completion,
                                             PHContentEditingError error) {
  foundation::MainThread::perform(
      [output = std::move(output), completion = std::move(completion), error = std::move(error)] {
        // The error lives in this lambda, so the pointer is valid only during the call.
        if (completion) completion(output, &error);
      });
}

void ContentEditingFinisher::applyAndWait(std::shared_ptr<Job> job) {
  // The job holds the document, so the editor outlives this wait.
  job->document->quillframeViewController().applyCurrentToolAndWait();
  foundation::MainThread::perform(
      [job = std::move(job)]() mutable { takePicture(std::move(job)); });
}

void ContentEditingFinisher::takePicture(std::shared_ptr<Job> job) {
  QuillframeViewController& editor = job->document->quillframeViewController();
  // Picture and properties are read in one main-thread step, so no other main-thread work can
  // change the editor between them.
  job->image = editor.image();
  job->properties = editor.imageProperties();
  if (!job->image) {
    job->error = PHContentEditingError{
        RenderedContentWriter::kErrorDomain, RenderedContentWriter::kNoPictureCode,
        "There is no edited photo to hand back: the photo could not be opened."};
    // This step already runs on the main thread, so it completes directly and no file is written.
    complete(std::move(job));
    return;
  }
  onWorker([job = std::move(job)]() mutable { writePicture(std::move(job)); });
}

void ContentEditingFinisher::writePicture(std::shared_ptr<Job> job) {
  foundation::Error error;
  // Adjustment data is set only once the picture is written; on failure the output goes back
  // without it, together with the error.
  if (RenderedContentWriter::write(job->output.renderedContentURL(), job->image.get(),
                                   job->properties, &error))
    job->output.setAdjustmentData(PhotoEditingViewController::adjustmentData());
  else
    job->error = PHContentEditingError{error.domain, error.code, error.message};
  foundation::MainThread::perform([job = std::move(job)]() mutable { complete(std::move(job)); });
}

void ContentEditingFinisher::complete(std::shared_ptr<Job> job) {
  if (job->completion) job->completion(job->output, job->error ? &*job->error : nullptr);
  // The last hold on the editor's document goes here, on the main thread.
  job.reset();
}

} // namespace retouchlet
