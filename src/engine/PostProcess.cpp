/*
 * Drives one effect's render from source image to result. run takes m_pp_lock, clears m_run and
 * sends looks with a whole-image function to processWholeImage, the others to processPixels, which
 * builds the working image, renders the passes sequentially or in bands and, at full size, makes
 * the result the working image. Failure and cancellation are noted in m_run on the way, and run
 * returns a copy of it. Around this the code keeps slider values and favourites in UserDefaults,
 * and hidden state and weights in a shared manager.
 */
#include "engine/PostProcess.h"

#include "engine/GridRowLoop.h"
#include "engine/PixelStore.h"
#include "engine/SortHidePostProcessSupportManager.h"
#include "platform/coreimage/CIFilter.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/ParallelRows.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/WorkerPool.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/NSImage.h"
#include "platform/imageio/ImageSource.h"
#include "platform/services/ServicesBundle.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

using foundation::MainThread;
using foundation::Notification;
using foundation::NotificationCenter;
using foundation::Thread;
using foundation::UserDefaults;
using foundation::Value;

namespace {

// Shared by all looks and consulted pass by pass in processPixels, so a change made during a run
// can take effect at its next pass.
std::atomic<bool> bandsEnabled{true};

inline bool isCancelled(const Thread* thread) {
  return thread && thread->isCancelled();
}

std::string replacingSpaces(std::string text) {
  std::replace(text.begin(), text.end(), ' ', '_');
  return text;
}

// Posts on this thread when it is the main thread, else hands the post over to it.
void postOnMainThread(Notification notification) {
  if (MainThread::isMainThread()) {
    PostProcess::_postNotificationName(notification);
  } else {
    MainThread::perform([n = std::move(notification)] { PostProcess::_postNotificationName(n); });
  }
}

} // namespace

PostProcess::PostProcess() : m_ownImage(std::make_unique<WorkingImage>()) {
  m_context.image = m_ownImage.get();
}

PostProcess::~PostProcess() {
  ci_dealloc();
}

void PostProcess::init(int32_t index) {
  m_idx = index;
  _effectCenter = {0.5, 0.5};
  ci_init();
}

// ---- notifications -----------------------------------------------------------------------

void PostProcess::_postNotificationName(const Notification& notification) {
  NotificationCenter::defaultCenter().post(notification);
}

// A notification without the percent key reads as 0.
int64_t PostProcess::progressPercentOf(const Notification& notification) {
  const Value* percent = notification.userInfo.get(kPercentKey);
  return percent ? percent->toInteger() : 0;
}

// Only records and logs: no notification is posted, and the caller learns of the failure from the
// result that run copies out of m_run.
void PostProcess::postFailure(const std::string& reason) {
  m_run.failed = true;
  m_run.reason = reason;
  std::fprintf(stderr, "%s: render failed: %s\n", get_name().c_str(), reason.c_str());
}

void PostProcess::call_progress_callback() {
  if (m_silent_mode) return;
  const bool onMain = MainThread::isMainThread();
  // A look that runs on the main thread posts 0 here whatever m_precent holds. Elsewhere the value
  // is captured now, so later changes to m_precent do not alter a post still waiting for the main
  // thread.
  foundation::Dictionary info{{kPercentKey, Value(onMain ? int64_t(0) : m_precent)}};
  postOnMainThread(
      Notification{kProgressChangedNotification, nullptr, Value(std::move(info)), nullptr});
}

// Unlike progress, this is posted on whichever thread runs the look, so observers must not count
// on the main thread.
void PostProcess::postCancelled() {
  m_run.cancelled = true;
  NotificationCenter::defaultCenter().post(kProcessCancelledNotification);
}

void PostProcess::postProgressIfRisen(int64_t percent) {
  // Keeps progress rising: after 40, another 40 or a 38 is dropped and 41 is posted. processPixels
  // starts m_prev_precent at -1 so that a first 0 gets through.
  if (percent <= m_prev_precent) return;
  m_precent = m_prev_precent = m_run.percent = percent;
  call_progress_callback();
}

// ---- pixel helpers -----------------------------------------------------------------------

double PostProcess::clampMyPixel(double v, double min, double max) const {
  // NaN fails both comparisons and comes back unchanged; channelByte is what finally stores it as
  // 0.
  if (v < min) return min;
  if (v > max) return max;
  return v;
}

void PostProcess::clapmPixel(pixel_t* pixel) const {
  pixel->r = float(clampMyPixel(pixel->r, 0.0, 1.0));
  pixel->g = float(clampMyPixel(pixel->g, 0.0, 1.0));
  pixel->b = float(clampMyPixel(pixel->b, 0.0, 1.0));
}

std::string PostProcess::localized(const std::string& literal) {
  return services::qvServicesBundle().localizedStringForKey(literal, "", "");
}

// ---- identity ----------------------------------------------------------------------------

std::string PostProcess::get_name() const {
  return "Noname";
}

std::string PostProcess::get_categorie() const {
  return "Uncategorized";
}

std::string PostProcess::get_preview_image_file_name() const {
  return replacingSpaces(get_name());
}

// Doubles each channel and leaves the clamping to storePixel: 0.7 becomes 1.4 and is stored as
// 255.
pixel_t PostProcess::process_pixel_x(int x, int y, int pass) {
  const pixel_t source = sourcePixel(x, y);
  return {2.0f * source.r, 2.0f * source.g, 2.0f * source.b};
}

// ---- parameters --------------------------------------------------------------------------

std::string PostProcess::parameterKey(int n) const {
  // A look named "Soft Glow" gets "Soft_GlowPostProcessParam_1". The key follows the name, so
  // renaming a look cuts it off from its stored values.
  return replacingSpaces(get_name() + "PostProcessParam_" + std::to_string(n));
}

namespace {

// The defaults file is only ours until someone edits it: a stored value outside the
// slider's range is clamped into it, and one that is not a number is ignored.
void loadStoredValue(PostProcessParameter& parameter, const std::string& key) {
  auto& defaults = UserDefaults::standardUserDefaults();
  if (!defaults.hasKey(key)) return;
  const double stored = defaults.floatForKey(key);
  if (std::isnan(stored)) return;
  // The bounds are sorted first because a slider may run from high to low, and std::clamp is
  // undefined when its lower bound is above its upper one.
  parameter.setValue(std::clamp(stored, std::min(parameter.min_value(), parameter.max_value()),
                                std::max(parameter.min_value(), parameter.max_value())));
}

} // namespace

void PostProcess::loadParametrs() {
  // The second slider is looked at only when there is a first, here and in saveParametrs, so a
  // look with a single slider must supply it as param_1.
  if (!param_1() || get_name().empty()) return;
  loadStoredValue(*param_1(), parameterKey(1));
  if (param_2()) loadStoredValue(*param_2(), parameterKey(2));
}

void PostProcess::saveParametrs() {
  if (!param_1()) return;
  auto& defaults = UserDefaults::standardUserDefaults();
  defaults.setFloat(float(param_1()->value()), parameterKey(1));
  if (param_2()) defaults.setFloat(float(param_2()->value()), parameterKey(2));
  defaults.synchronize();
}

void PostProcess::resetParametrs() {
  auto& defaults = UserDefaults::standardUserDefaults();
  if (PostProcessParameter* p = param_1()) {
    // Removing the stored value as well makes a later loadParametrs leave the default in place.
    defaults.removeObjectForKey(parameterKey(1));
    p->setValue(p->default_value());
  }
  if (PostProcessParameter* p = param_2()) {
    defaults.removeObjectForKey(parameterKey(2));
    p->setValue(p->default_value());
  }
}

void PostProcess::on_preview_entered() {
  // Stored values are read on the first entry only; loading them again would overwrite slider
  // changes that were not saved.
  if (!m_parametrs_is_loaded) {
    loadParametrs();
    m_parametrs_is_loaded = true;
  }
  m_pre_inited = false;
}

graphics::Point PostProcess::newEffectCenter() const {
  // The centre is kept as fractions of the picture, so it holds its place when the size changes.
  // At 0.5 a width of 1001 gives 500.5, truncated to pixel 500.
  return {std::trunc(_effectCenter.x * workingImage().width),
          std::trunc(_effectCenter.y * workingImage().height)};
}

// ---- browser state -----------------------------------------------------------------------

PostProcess::ImagePtr PostProcess::previewImage() const {
  if (!has_custom_preview_file()) return _previewImage;
  // Effects with their own thumbnail file load it from the resources.
  ImagePtr image = loadCustomPreviewImage(custom_preview_file());
  if (!image) std::fprintf(stderr, "no preview: %s.jpg\n", custom_preview_file().c_str());
  return image;
}

void PostProcess::setPreviewImage(ImagePtr image) {
  // A look with its own preview file ignores the image, since previewImage would never return it.
  // Setting the same image again posts nothing.
  if (image == _previewImage || has_custom_preview_file()) return;
  _previewImage = std::move(image);
  NotificationCenter::defaultCenter().post(kPreviewImageDidChangeNotification, this);
}

void PostProcess::on_add_to_fav() {
  // This is a toggle: a second call takes the favourite away again. The key below keeps the spaces
  // of the name, unlike parameterKey.
  m_favorite = !m_favorite;
  auto& defaults = UserDefaults::standardUserDefaults();
  defaults.setBool(m_favorite, get_name() + "_fav");
  defaults.synchronize();
  NotificationCenter::defaultCenter().post(kFavoriteStateDidChangeNotification, this);
}

bool PostProcess::isHidden() const {
  // The state is looked up by display name and not kept in the look, so looks with equal names
  // cannot differ in it. The weights below work the same way.
  return SortHidePostProcessSupportManager::sharedSortHidePostProcessSupportManager()
      .isHiddenForPPName(get_name());
}

void PostProcess::setHidden(bool hidden) {
  SortHidePostProcessSupportManager::sharedSortHidePostProcessSupportManager().setHiddenForPPName(
      hidden, get_name());
}

uint64_t PostProcess::weightInCategory() const {
  return SortHidePostProcessSupportManager::sharedSortHidePostProcessSupportManager()
      .weightInCategoryForPPName(get_name());
}

void PostProcess::setWeightInCategory(uint64_t weight) {
  SortHidePostProcessSupportManager::sharedSortHidePostProcessSupportManager()
      .setWeightInCategoryForPPName(weight, get_name());
}

uint64_t PostProcess::weight() const {
  return SortHidePostProcessSupportManager::sharedSortHidePostProcessSupportManager()
      .weightForPPName(get_name());
}

void PostProcess::setWeight(uint64_t weight) {
  SortHidePostProcessSupportManager::sharedSortHidePostProcessSupportManager().setWeightForPPName(
      weight, get_name());
}

// ---- run control -------------------------------------------------------------------------

void PostProcess::prepare(ImagePtr image) {
  // run holds this lock for its whole length, so the source cannot be swapped under a render; the
  // call waits instead.
  std::lock_guard guard(m_pp_lock);
  m_img = std::move(image);
}

void PostProcess::freeMemory() {
  std::lock_guard guard(m_pp_lock);
  m_img.reset();
}

void PostProcess::post_clean() {
  // Takes no lock, because run and processPixels call it with m_pp_lock already held. freeMemory
  // does the same for callers outside a run.
  m_img.reset();
}

bool PostProcess::pre_init() {
  WorkingImage& image = workingImage();
  image.build(m_img);
  m_width = image.width;
  m_height = image.height;
  m_ctx = image.context;
  m_context.preview = m_preview_mode;
  m_context.smallPreview = m_preview_mode && m_small_preview;
  // The mode flags must be set before this call. The grid chosen here supplies the steps and the
  // preview buffer that the passes read from the members below, and full size takes the steps of a
  // default PreviewGrid.
  if (m_preview_mode)
    m_context.target = m_small_preview ? image.smallPreview : image.preview;
  else
    m_context.target = PreviewGrid{};
  step_x = m_context.target.stepX;
  step_y = m_context.target.stepY;
  preview_w = m_context.target.width;
  preview_h = m_context.target.height;
  p_preview_buf = m_context.target.data;
  return true;
}

RunResult PostProcess::run() {
  std::lock_guard guard(m_pp_lock);
  m_run = RunResult{};
  ImagePtr image;
  try {
    if (has_custom_process_function() || has_ci_process_function())
      image = processWholeImage();
    else
      processPixels();
  } catch (const std::exception& e) {
    // An exception leaves processPixels before its own resets, so they are made here; otherwise
    // preview mode would carry over into the next run.
    m_preview_mode = false;
    m_precent = 0;
    post_clean();
    postFailure(e.what());
  }
  if (!m_run.failed && !m_run.cancelled) m_run.percent = 100;
  // The image goes to the caller alone: the look keeps no reference to it.
  RunResult result = m_run;
  result.image = std::move(image);
  return result;
}

PostProcess::ImagePtr PostProcess::processWholeImage() {
  if (!m_img) m_img = resultImageFromCurrentDataType(0);
  ImagePtr result = has_ci_process_function() ? ci_process_function() : custom_process_function();
  // Cancellation is tested first, so that an effect that gave up and returned null counts as
  // cancelled and not as failed.
  if (isCancelled(Thread::current())) {
    postCancelled();
  } else if (!result) {
    postFailure("the effect rendered no image");
  }
  m_img.reset();
  return result;
}

bool PostProcess::rendersOverWorkingImage() const {
  return workingImage().isReadOnce() && rendersOverReadOnceImage();
}

PostProcess::ImagePtr PostProcess::processPixels() {
  pre_init();
  const bool fullSize = !m_preview_mode;
  const char* failure = nullptr;
  const WorkingImage& image = workingImage();
  if (!image.data)
    failure = "there is no working image";
  else if (!fullSize && !p_preview_buf)
    failure = "there is no preview buffer to render into";
  if (failure) {
    m_preview_mode = false;
    post_clean();
    postFailure(failure);
    return nullptr;
  }

  m_precent = 0;
  m_prev_precent = -1;
  prepare_for_process();
  call_progress_callback();

  const Thread* thread = Thread::current();
  // The largest progress measure, matching the one in renderPassSequential. For one pass at 1000 x
  // 500 it is 1,000,500; at x = 500, y = 0 the measure is 500,000, which gives 49 percent.
  const double denominator =
      double(passes()) * (double(image.width) * double(image.width) + double(image.height));
  // Given back as the spare on every way out unless it becomes the working image.
  const size_t outputBytes = size_t(image.width) * size_t(image.height) * 4;
  auto giveBack = [this, outputBytes](uint8_t* buffer) {
    giveBackResultBuffer(buffer, outputBytes);
  };
  std::unique_ptr<uint8_t, decltype(giveBack)> output(nullptr, giveBack);
  // In this mode the passes write into image.data itself, so no result buffer is taken and none
  // has to be adopted afterwards.
  const bool overWorkingImage = fullSize && rendersOverWorkingImage();
  if (fullSize && !overWorkingImage) {
    output.reset(takeOutputBuffer(outputBytes));
    if (!output) {
      process_ended();
      m_preview_mode = false;
      m_precent = 0;
      post_clean();
      postFailure("out of memory for the result");
      return nullptr;
    }
  }

  // In a preview the target is null, which both pass renderers take as the sign to write into
  // p_preview_buf.
  uint8_t* const target = overWorkingImage ? image.data : output.get();
  for (uint64_t pass = 0; pass < passes(); ++pass) {
    if (isCancelled(thread)) break;
    // A true return skips the ordinary renderers for this pass; on false they render it, still
    // with image.data as the target.
    if (overWorkingImage && renderPassOverReadOnceImage(int(pass), thread)) continue;
    const bool completed = isOrderIndependent() && bandsEnabled.load()
                               ? renderPassInBands(int(pass), target, thread, passes())
                               : renderPassSequential(int(pass), target, thread, denominator);
    if (!completed) break;
  }
  process_ended();

  // Read again after the last pass: a cancel that comes this late still keeps a separate result
  // buffer from being adopted.
  const bool cancelled = isCancelled(thread);
  bool adopted = false;
  bool adoptionFailed = false;
  if (!cancelled && fullSize) {
    adopted = overWorkingImage || updateContextForData(output.get());
    adoptionFailed = !adopted;
    if (adopted) {
      // The working image now holds this buffer. Without the release, the reset below would hand
      // it back as the spare while it is in use.
      output.release();
      m_precent = 100;
      call_progress_callback();
    }
  }
  output.reset();
  m_preview_mode = false;
  m_precent = 0;

  if (adoptionFailed)
    postFailure("the result could not become the working image");
  else if (cancelled && !adopted && workingImage().data)
    postCancelled();
  post_clean();
  // A pixel run returns no image of its own: its result is in the working image or the preview
  // buffer.
  return nullptr;
}

bool PostProcess::renderPassSequential(int pass, uint8_t* output, const Thread* thread,
                                       double denominator) {
  before_pass(pass);
  const int32_t width = workingImage().width;
  const int32_t height = workingImage().height;
  const size_t bytesPerPixel = WorkingImage::bytesPerPixel;
  const float progressDenominator = float(denominator);
  const uint8_t* source = workingImage().data;
  // Polled after every pixel: the token reads the flag without a call.
  const std::stop_token cancel = thread ? thread->stopToken() : std::stop_token();
  // Columns form the outer loop. A look that depends on order sees x and then y ascending, with
  // after_pass once per column, so swapping the loops could change its result.
  for (int32_t x = 0; x < width; x += step_x) {
    for (int32_t y = 0; y < height; y += step_y) {
      const pixel_t pixel = process_pixel_x(x, y, pass);
      // Progress is worked out only at every tenth column and hundredth row, and not at all for a
      // preview, where output is null.
      if (output && x % 10 == 0 && y % 100 == 0) {
        const uint64_t done = (uint64_t(width) * uint64_t(x) + uint64_t(y)) * uint64_t(pass + 1);
        postProgressIfRisen(int64_t(100.0f * float(done) / progressDenominator));
      }
      const size_t i = (size_t(width) * size_t(y) + size_t(x)) * bytesPerPixel;
      if (output) {
        storePixel(output + i, source[i], pixel);
      } else {
        // The preview packs the sampled pixels without gaps, while i still counts in the full
        // picture. With steps of 4, pixel (8, 12) goes to cell (2, 3), at byte (2 + 3 * preview_w)
        // * 4.
        const size_t j = (size_t(x / step_x) + size_t(y / step_y) * size_t(preview_w)) * 4;
        storePixel(p_preview_buf + j, source[i], pixel);
      }
      // Leaves only the column; after_pass still runs for it before the pass returns false.
      if (cancel.stop_requested()) break;
    }
    after_pass(pass);
    if (cancel.stop_requested()) return false;
  }
  return true;
}

void PostProcess::renderGridRow(const GridRow& row) {
  renderGridRowWith(row, [this](int x, int y, int pass) { return process_pixel_x(x, y, pass); });
}

// Order-independent looks: the rows of the sampling grid are handed out in small runs of
// rows to one thread per core, each thread taking the next run as it finishes one, so a
// thread that gets less of the machine or rows that cost more do not hold up the pass.
// Every pixel gets exactly the bytes the sequential run would give it. Progress is posted
// from this (the run's) thread only.
bool PostProcess::renderPassInBands(int pass, uint8_t* output, const Thread* thread,
                                    uint64_t passCount) {
  before_pass(pass);
  // Both hooks finish on this thread before the pool starts, so workers can read what they set up.
  prepareGridRows(pass);
  const int32_t width = workingImage().width;
  const int32_t height = workingImage().height;
  const int32_t sx = step_x;
  const int32_t sy = step_y;
  const size_t bytesPerPixel = WorkingImage::bytesPerPixel;
  const uint8_t* source = workingImage().data;
  // Rounded up so that an incomplete last step still counts: height 1001 with step 4 gives 1004 /
  // 4 = 251 rows, the last one at y = 1000.
  const int64_t rows = (int64_t(height) + sy - 1) / sy;
  const int64_t columns = (int64_t(width) + sx - 1) / sx;

  constexpr int64_t kMinRowsPerBand = 8;
  // Small grids get fewer threads: 40 rows allow at most 40 / 8 = 5, and fewer than 16 rows leave
  // just one.
  const int64_t threadCount = std::clamp<int64_t>(foundation::parallelThreadCount(), 1,
                                                  std::max<int64_t>(1, rows / kMinRowsPerBand));
  // About sixteen runs per thread: enough to even out the threads' pace, few enough that
  // taking a run costs nothing next to rendering it.
  const int64_t rowsPerRun = std::max<int64_t>(1, rows / (threadCount * 16));
  std::atomic<int64_t> nextRow{0};
  std::atomic<bool> stop{false};
  std::atomic<int64_t> rowsDone{0};
  std::exception_ptr error;
  std::mutex errorMutex;

  auto renderRow = [&](int64_t row) {
    GridRow gridRow;
    gridRow.y = int32_t(row * sy);
    gridRow.pass = pass;
    gridRow.width = width;
    gridRow.step = sx;
    const size_t rowStart = size_t(width) * size_t(gridRow.y) * bytesPerPixel;
    gridRow.source = source + rowStart;
    gridRow.sourceStep = size_t(sx) * bytesPerPixel;
    // A full-size row lands at its place in the picture, a preview row at its index in the grid.
    gridRow.target =
        output ? output + rowStart : p_preview_buf + size_t(row) * size_t(preview_w) * 4;
    gridRow.targetStep = output ? gridRow.sourceStep : 4;
    gridRow.rowStep = sy;
    gridRow.sourceRowBytes = size_t(width) * size_t(sy) * bytesPerPixel;
    gridRow.targetRowBytes = output ? gridRow.sourceRowBytes : size_t(preview_w) * 4;
    renderGridRow(gridRow);
  };
  auto renderRuns = [&](bool reportsProgress) {
    try {
      while (!stop.load(std::memory_order_relaxed)) {
        // The atomic add claims these rows for one thread, so no row is rendered twice. A thread
        // that draws a start past the end is finished.
        const int64_t first = nextRow.fetch_add(rowsPerRun, std::memory_order_relaxed);
        if (first >= rows) return;
        const int64_t end = std::min(rows, first + rowsPerRun);
        for (int64_t row = first; row < end; ++row) {
          if (stop.load(std::memory_order_relaxed)) return;
          renderRow(row);
          const int64_t done = rowsDone.fetch_add(1, std::memory_order_relaxed) + 1;
          if (isCancelled(thread)) stop = true;
          if (reportsProgress && output) {
            const double fraction = double(done) / double(rows);
            // With two passes the first climbs to 50 and the second counts from 0 to 100;
            // postProgressIfRisen holds the second back until it is above what was already posted.
            postProgressIfRisen(int64_t(100.0 * fraction * double(pass + 1) / double(passCount)));
          }
        }
      }
    } catch (...) {
      // The first exception is kept and the other workers stop at their next row. It is rethrown
      // below on the run's own thread, where run turns it into a failed result.
      std::lock_guard guard(errorMutex);
      if (!error) error = std::current_exception();
      stop = true;
    }
  };

  // The lambdas use this function's locals by reference, so this relies on the call returning only
  // when the workers are done.
  foundation::WorkerPool::shared().run(int(threadCount),
                                       [&](int worker) { renderRuns(worker == 0); });
  if (error) std::rethrow_exception(error);
  if (isCancelled(thread)) return false;
  // The sequential path calls after_pass once per sampled column. The same number of calls is made
  // here, after all rows, for looks that count them.
  for (int64_t column = 0; column < columns; ++column)
    after_pass(pass);
  return true;
}

void PostProcess::setParallelBandsEnabled(bool enabled) {
  bandsEnabled = enabled;
}

PostProcess::ImagePtr PostProcess::loadCustomPreviewImage(const std::string& name) {
  // A missing resource, an unreadable file or one without a first image each give null, which
  // previewImage logs.
  const auto path = foundation::Bundle::mainBundle().pathForResource(name, "jpg");
  if (!path) return nullptr;
  const auto source = imageio::ImageSource::createWithPath(*path);
  const graphics::ImageRef bitmap = source ? source->imageAtIndex(0) : nullptr;
  return bitmap ? graphics::NSImage::imageWithCGImage(bitmap) : nullptr;
}
