/*
 * Turns the list of resources into jobs and runs them on a small pool of threads. Building a list
 * paints nothing: each job holds a closure that paints and writes only when runAll() calls it, on
 * whichever thread picked it up. The threads share the job list, the writer, a counter and a
 * success flag. Jobs of one list may run side by side in any order, so work that reads another
 * job's files belongs in a later runAll(), as the thumbnails do.
 */
#include "ResourceJobs.h"

#include "KitArt.h"

#include "BrushArt.h"
#include "FrameArt.h"
#include "FrameThumbnail.h"
#include "OverlayArt.h"
#include "PaperArt.h"
#include "SampleScene.h"

#include "engine/ResourceNames.h"

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

ResourceJob overlayJob(const std::string& fileName) {
  // The name is captured by copy because the closure runs long after this function has returned.
  return {fileName, [fileName](const ResourceWriter& writer) {
            const Raster full = OverlayArt::paint(ResourceNames::stem(fileName));
            // Any other width is taken to mean that there is no art for this name; the job then
            // fails before either file is written.
            if (full.width() != OverlayArt::kWidth) {
              std::fprintf(stderr, "resgen: no art for the overlay %s\n", fileName.c_str());
              return false;
            }
            // The small twin is skipped when the full picture could not be written.
            return writer.write(fileName, full) &&
                   writer.write(ResourceNames::smallTwin(fileName),
                                full.reduced(OverlayArt::kSmallFactor));
          }};
}

ResourceJob framePiecesJob(const ResourceNames::FrameSet& set) {
  // The label covers the whole set, so "*" takes the place of the piece's name.
  const std::string label = ResourceNames::framePieceName(set.frameIndex, set.galleryIndex, "*");
  return {label, [set](const ResourceWriter& writer) {
            const FrameArt::PieceSet art = FrameArt::paint(set.galleryIndex, set.frameIndex);
            // A set without pieces counts as a failure, not as nothing to do.
            bool ok = !art.pieces.empty();
            // Pieces and names are paired by index, so paint() must return them in the order of
            // kFramePieces. The write stands left of the && so that the remaining pieces are still
            // written after one has failed.
            for (size_t i = 0; i < art.pieces.size(); ++i) {
              const std::string name = ResourceNames::framePieceName(
                  set.frameIndex, set.galleryIndex, ResourceNames::kFramePieces[i]);
              // Pieces with alpha must be PNG, and no JPEG of the same name may hide them.
              ok = writer.write(name + (art.transparent ? ".png" : ".jpg"), art.pieces[i],
                                art.transparent) &&
                   ok;
            }
            return ok;
          }};
}

ResourceJob frameThumbnailJob(const ResourceNames::FrameSet& set) {
  const std::string name =
      ResourceNames::framePreviewName(set.frameIndex, set.galleryIndex) + ".jpg";
  return {name, [set, name](const ResourceWriter& writer) {
            // Rendering is given the output folder because it reads the frame's pieces back from
            // there.
            const graphics::ImageRef thumbnail = FrameThumbnail::render(set, writer.folder());
            if (!thumbnail) std::fprintf(stderr, "resgen: no thumbnail for %s\n", name.c_str());
            return thumbnail && writer.write(name, thumbnail);
          }};
}

} // namespace

std::vector<ResourceJob> ResourceJobs::all() {
  using R = ResourceNames;
  std::vector<ResourceJob> jobs;
  // The sample photo first, since the thumbnails need it; then the slow frames, so that
  // the threads finish together.
  jobs.push_back({R::kSamplePhoto, [](const ResourceWriter& w) {
                    return w.write(R::kSamplePhoto, FrameThumbnail::samplePhoto());
                  }});
  for (const R::FrameSet& set : R::frameSets())
    jobs.push_back(framePiecesJob(set));
  for (const std::string& name : R::overlayLookPictures())
    jobs.push_back(overlayJob(name));
  // These lists hold names without an extension, unlike overlayLookPictures(), whose names are
  // passed on as they are.
  for (const std::string& base : R::multiLookOverlays())
    jobs.push_back(overlayJob(base + ".jpg"));
  for (const std::string& base : R::blurredCopyOverlays())
    jobs.push_back(overlayJob(base + ".jpg"));
  for (const std::string& name : R::hatchingPapers())
    jobs.push_back({name, [name](const ResourceWriter& w) {
                      return w.write(name, PaperArt::hatching(name));
                    }});
  jobs.push_back({R::kCharcoalGrain, [](const ResourceWriter& w) {
                    return w.write(R::kCharcoalGrain, PaperArt::charcoal());
                  }});
  jobs.push_back({R::kOldPaper, [](const ResourceWriter& w) {
                    return w.write(R::kOldPaper, PaperArt::oldPaper());
                  }});
  jobs.push_back({R::kToneCurve, [](const ResourceWriter& w) {
                    return w.write(R::kToneCurve, PaperArt::toneCurve());
                  }});
  // Files are counted from 0 and brushes from 1, so kBrushStrokes[0] gets brush(1).
  for (int i = 0; i < int(R::kBrushStrokes.size()); ++i)
    jobs.push_back({R::kBrushStrokes[size_t(i)], [i](const ResourceWriter& w) {
                      return w.write(R::kBrushStrokes[size_t(i)], BrushArt::brush(i + 1));
                    }});
  KitArt::appendControlArt(jobs);
  KitArt::appendListArt(jobs);
  KitArt::appendDialogArt(jobs);
  KitArt::appendWindowArt(jobs);
  KitArt::appendCanvasArt(jobs);
  KitArt::appendMainWindowArt(jobs);
  KitArt::appendPanelArt(jobs);
  KitArt::appendSharingArt(jobs);
  return jobs;
}

std::vector<ResourceJob> ResourceJobs::thumbnails() {
  std::vector<ResourceJob> jobs;
  for (const ResourceNames::FrameSet& set : ResourceNames::frameSets())
    jobs.push_back(frameThumbnailJob(set));
  return jobs;
}

bool ResourceJobs::runAll(const std::vector<ResourceJob>& jobs, const ResourceWriter& writer,
                          int threads) {
  std::atomic<size_t> next{0};
  std::atomic<bool> ok{true};
  auto work = [&] {
    // The atomic increment gives each index to exactly one thread. With 3 jobs and 2 threads, each
    // thread draws one index past the end and stops, leaving the counter at 5. A failed job clears
    // the flag but does not stop the others.
    for (size_t i = next++; i < jobs.size(); i = next++)
      if (!jobs[i].run(writer)) ok = false;
  };
  std::vector<std::thread> pool;
  // Counting starts at 1 because the calling thread works too: 4 threads means 3 new ones, and 1
  // or less runs everything right here.
  for (int t = 1; t < threads; ++t)
    pool.emplace_back(work);
  work();
  for (auto& thread : pool)
    thread.join();
  return ok;
}
