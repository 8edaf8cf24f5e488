#pragma once

#include "engine/GridRow.h"
#include "engine/PostProcessParameter.h"
#include "engine/RenderContext.h"
#include "engine/RunResult.h"
#include "kernels/Pixel.h"
#include "kernels/WorkingImage.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RecursiveLock.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace graphics {
class BitmapContext;
class NSImage;
} // namespace graphics

namespace foundation {
class Thread;
}

namespace coreimage {
class CIFilter;
}

// The base class of every effect. One object exists per catalogue entry; it turns the
// working image of its run (context().image) into a new image, either pixel by pixel
// (`process_pixel_x`) or as a whole image (`custom_process_function`, Core Image path).
//
// Life of a render: construct, `init(index)` once; then per run `prepare(image)`,
// `set_preview_mode`, `set_silent_mode`, `setIsSmallPreview`, and `run()` on a worker
// foundation::Thread (cancel the Thread to stop the run) or synchronously.
// The run hands its own result back to its caller (`run`: the image, or the failure with
// its reason). A cancelled run also posts "ProcessCancelled" on the worker itself (object
// null), and non-silent full-size runs post "progressChanged" (progressPercentOf) to the
// main thread on the way.
class PostProcess {
public:
  using ImagePtr = std::shared_ptr<const graphics::NSImage>;

  PostProcess();
  virtual ~PostProcess();
  PostProcess(const PostProcess&) = delete;
  PostProcess& operator=(const PostProcess&) = delete;

  // Sets the catalogue index and the centre (0.5, 0.5), then sends ci_init.
  void init(int32_t index);

  // ---- notifications ---------------------------------------------------------------------
  static constexpr const char* kProgressChangedNotification = "progressChanged";
  static constexpr const char* kProcessCancelledNotification = "ProcessCancelled";
  static constexpr const char* kPreviewImageDidChangeNotification =
      "PostProcessPreviewImageDidChangeNotification";
  static constexpr const char* kFavoriteStateDidChangeNotification =
      "PostProcessFavoriteStateDidChange";
  // userInfo key of a "progressChanged": the percent.
  static constexpr const char* kPercentKey = "Percent";

  // The integer percent of a "progressChanged".
  static int64_t progressPercentOf(const foundation::Notification& notification);
  // Posts through the default centre; the main-thread end of every hand-over.
  static void _postNotificationName(const foundation::Notification& notification);

  // ---- pixel helpers for effects -----------------------------------------------------------
  double clampMyPixel(double v, double min, double max) const;
  void clapmPixel(pixel_t* pixel) const;

  // The source colour of a look: bytes 1..3 of the working-image pixel times 1/255 (as
  // float); black outside the image or without a working image. Alpha is never read.
  pixel_t sourcePixel(int x, int y) const { return sourcePixelOf(workingImage(), x, y); }
  // A display name, category or parameter name through the service framework's strings.
  static std::string localized(const std::string& literal);

  // ---- identity --------------------------------------------------------------------------
  int get_index() const { return m_idx; }
  virtual std::string get_name() const;      // "Noname"
  virtual std::string get_categorie() const; // "Uncategorized"
  std::string get_display_name() const { return get_name(); }
  // get_name with every space replaced by "_".
  std::string get_preview_image_file_name() const;
  virtual void set_type(int32_t type) { m_type = type; }
  int32_t type() const { return m_type; }

  // ---- what an effect declares -------------------------------------------------------------
  virtual bool isCenterSupported() const { return false; }
  virtual bool isFrame() const { return false; }
  virtual uint64_t passes() const { return 1; }
  virtual bool has_custom_process_function() const { return false; }
  virtual ImagePtr custom_process_function() { return nullptr; }
  virtual bool has_custom_preview_file() const { return false; }
  virtual std::string custom_preview_file() const { return {}; }
  virtual bool preview_needs_frame() const { return true; }
  virtual bool preview_view_needs_frame() const { return true; }
  virtual bool isCanDifferResult() const { return false; }
  virtual bool this_filter_is_simply_color_modify() const { return false; }
  // Whether each full-size result pixel comes from its own working-image pixel alone, in
  // one pass: where nothing reads the working image afterwards, it is rendered over it.
  virtual bool readsOnlyItsOwnPixel() const { return false; }
  // Whether a full-size run whose working image nothing reads afterwards renders over it:
  // by default a look that readsOnlyItsOwnPixel in one pass. A look that keeps for itself
  // whatever it still reads of the rows it overwrites may say so too, and renders such a
  // pass in renderPassOverReadOnceImage.
  virtual bool rendersOverReadOnceImage() const { return readsOnlyItsOwnPixel() && passes() == 1; }
  // A look whose pixel function depends only on (x, y, pass), its prepared fields and
  // the working image (no random numbers, no state carried from pixel to pixel) returns
  // true: its runs are then rendered in parallel row bands, byte-identical to the
  // sequential run. before_pass/after_pass are still sent on the run's thread, as often
  // as in a sequential run, but after_pass no longer interleaves with the columns, and a
  // cancel is noticed after each row instead of each pixel. process_pixel_x is then
  // called from several threads at once and may only read.
  virtual bool isOrderIndependent() const { return false; }

  // ---- the run's hooks ---------------------------------------------------------------------
  // The base returns twice the source colour (bytes 1..3 ÷ 255), black outside the image.
  virtual pixel_t process_pixel_x(int x, int y, int pass);
  virtual void prepare_for_process() {}
  virtual void before_pass(int pass) {}
  virtual void after_pass(int pass) {}
  virtual void process_ended() {}

  // ---- Core Image path ---------------------------------------------------------------------
  // An effect renders through Core Image when the resources hold "<ci_filter_name()>.cifilter"
  // declaring a registered kernel (coreimage::CIKernel): ci_init, sent by init, registers a
  // PP_CIFilter under that name, and every run then takes the whole-image path through
  // ci_process_function. Without such a resource the effect keeps its pixel path.
  // The base destructor sends ci_dealloc, which there reaches only the base version: an
  // override that owns more also frees it in its own destructor.
  virtual void ci_init();
  virtual void ci_dealloc();
  virtual bool has_ci_process_function() const { return m_ci_present; }
  // The source image through the filter, made opaque; null when it cannot render.
  virtual ImagePtr ci_process_function();
  // "inputParam1" and "inputParam2" = the parameters' values (0 for a missing parameter),
  // "inputParam3" = 0.
  virtual void ci_filter_set_params();
  // The name the path registers and looks up: the effect's class name ("PP_Hue").
  virtual std::string ci_filter_name() const;
  std::unique_ptr<coreimage::CIFilter> ci_filter_with_name(const std::string& name) const;
  // Registers the effect's filter and makes one; null when the effect has no kernel resource.
  std::unique_ptr<coreimage::CIFilter> ci_get_filter();
  coreimage::CIFilter* ci_filter() const { return m_ci_filter.get(); }
  // The image drawn into a new opaque bitmap of its size in points; in preview mode scaled
  // down, aspect ratio kept, to fit getPreviewSize(). Null for an image without area.
  graphics::ImageRef CGImageCreateWithNSImage(const graphics::NSImage& image) const;

  // ---- parameters --------------------------------------------------------------------------
  // Effects create their parameters lazily in overrides; the base has none.
  virtual PostProcessParameter* param_1() { return m_param_1.get(); }
  virtual PostProcessParameter* param_2() { return m_param_2.get(); }
  using ParameterList = std::vector<std::shared_ptr<PostProcessParameter>>;
  const ParameterList& params() const { return m_params; }
  void setParams(ParameterList params) { m_params = std::move(params); }

  // User-defaults key of parameter 1 or 2: name + "PostProcessParam_N", spaces → "_".
  std::string parameterKey(int n) const;
  void loadParametrs();
  void saveParametrs();
  void resetParametrs();
  virtual void on_preview_entered();
  virtual void on_preview_exit() { m_pre_inited = false; }

  graphics::Point effectCenter() const { return _effectCenter; }
  void setEffectCenter(graphics::Point center) { _effectCenter = center; }
  // The centre in working-image pixels, each coordinate truncated.
  graphics::Point newEffectCenter() const;
  // Working-image width ÷ 1600, as the sketch looks scale their edges.
  float getEdgesScale() const { return float(m_width) / 1600.0f; }

  // ---- run control ---------------------------------------------------------------------------
  foundation::RecursiveLock& lock() { return m_pp_lock; }
  void prepare(ImagePtr image);
  void set_preview_mode(bool preview) { m_preview_mode = preview; }
  void setIsSmallPreview(bool small) { m_small_preview = small; }
  void set_silent_mode(bool silent) { m_silent_mode = silent; }
  bool isPreviewMode() const { return m_preview_mode; }
  bool isSmallPreview() const { return m_small_preview; }
  bool isSilentMode() const { return m_silent_mode; }

  // The run and its result. Whole-image path: the result image. Pixel path: no image; the
  // result is the working image (full size) or the preview buffer.
  RunResult run();
  // The run's image alone (run().image).
  ImagePtr process() { return run().image; }
  // Whether the last run ended without a result (no working image, nothing rendered).
  bool lastRunFailed() const { return m_run.failed; }
  void freeMemory();
  bool pre_init();
  void post_clean();
  int64_t get_complete_precent() const { return m_precent; }
  void call_progress_callback();

  // ---- browser state -------------------------------------------------------------------------
  ImagePtr previewImage() const;
  virtual void setPreviewImage(ImagePtr image);
  bool favorite() const { return m_favorite; }
  void set_fav(bool favorite) { m_favorite = favorite; }
  // Toggles the favourite flag, stores it under get_name + "_fav" and announces it.
  void on_add_to_fav();
  bool isHidden() const;
  void setHidden(bool hidden);
  uint64_t weightInCategory() const;
  void setWeightInCategory(uint64_t weight);
  uint64_t weight() const;
  void setWeight(uint64_t weight);

  // ---- histogram tools -------------------------------------------------------------------------
  void build_histogram_table(const ImagePtr& image);
  int get_histogramm_auto_low() const;
  int get_histogramm_auto_high() const;
  void adjust_image_histogramm(uint8_t* buffer, int width, int height, int low, int high) const;

  // ---- the working image ---------------------------------------------------------------------
  // The picture this look's runs read: one of its own unless its owner shares one (the
  // manager gives all its entries the editor's).
  void useWorkingImage(WorkingImage& image) { m_context.image = &image; }
  WorkingImage& workingImage() const { return *m_context.image; }
  // The current run's context, set before its hooks are sent.
  const RenderContext& context() const { return m_context; }
  // Target preview size for the working image's preview quality.
  graphics::Size getPreviewSize() const { return workingImage().previewSize(); }
  // Builds the working image and both previews from the image, once. True when they exist.
  bool global_pre_init(const ImagePtr& image) { return workingImage().build(image); }
  // As global_pre_init, but a tightly packed XRGB8 image that nothing else holds lends its
  // pixels to the working image instead of being drawn into a new one.
  bool global_pre_init_adopting(graphics::ImageRef image) {
    return workingImage().buildAdopting(std::move(image));
  }
  // Nothing reads the working image after the next full-size run (a one-shot render): a
  // look that readsOnlyItsOwnPixel renders over it. global_clean ends the promise.
  void setWorkingImageReadOnce(bool once) { workingImage().setReadOnce(once); }
  void global_clean() { workingImage().clear(); }
  // The working image as an opaque image, its pixels handed over without a copy; then
  // global_clean. Null when there is none.
  graphics::ImageRef takeWorkingImage() { return workingImage().takePicture(); }
  // Adopts a malloc'ed buffer as the working image (the preview buffers by identity).
  // On failure nothing changes and the buffer stays the caller's.
  bool updateContextForData(uint8_t* buffer) { return workingImage().adopt(buffer); }
  bool updateContextForPreviewData() { return updateContextForData(workingImage().preview.data); }
  bool updateContextForSmallPreviewData() {
    return updateContextForData(workingImage().smallPreview.data);
  }
  // A buffer for a run's full-size result and the way back for one no one reads (see
  // WorkingImage::takeResultBuffer).
  uint8_t* takeResultBuffer(size_t bytes) { return workingImage().takeResultBuffer(bytes); }
  void giveBackResultBuffer(uint8_t* buffer, size_t bytes) {
    workingImage().giveBackResultBuffer(buffer, bytes);
  }
  // An opaque copy of type 1 the preview, 2 the small preview, else the working image.
  ImagePtr resultImageFromCurrentDataType(int type) const {
    return workingImage().resultImage(type);
  }

  // Off: every look takes the sequential column-by-column loop, declared order
  // independence or not (to check a look's declaration against it).
  static void setParallelBandsEnabled(bool enabled);

protected:
  // Renders rows of a one-shot run in place through the grid-row hooks below.
  friend class OwnPixelRowRender;
  // Renders a one-shot run from the top while the picture's rows are still arriving.
  friend class TopDownRowRender;

  // Renders one row of an order-independent run's grid (from several threads at once);
  // the base calls process_pixel_x per pixel. An override must store exactly the bytes
  // storePixel (engine/PixelStore.h) would store for process_pixel_x.
  virtual void renderGridRow(const GridRow& row);
  // Sent on the run's thread after before_pass when the pass is about to be rendered in
  // bands (through renderGridRow); the sequential column-by-column pass does without it.
  virtual void prepareGridRows(int pass) {}
  // The buffer a full-size run renders into, `bytes` long, from std::malloc; the run owns it
  // from then on. The base takes the spare (takeResultBuffer). A look that made a buffer of
  // that size in prepare_for_process, which a pixel's bytes are read from only by that
  // pixel, may hand it over and have its pixels rendered in place: no second buffer's
  // pages are touched for the first time.
  virtual uint8_t* takeOutputBuffer(size_t bytes) { return takeResultBuffer(bytes); }
  // Renders pass `pass` of a run over a working image nothing reads afterwards by the look's
  // own means (polling `thread` for a cancel): true when it did, false to have the pass
  // rendered row by row as any other.
  virtual bool renderPassOverReadOnceImage(int pass, const foundation::Thread* thread) {
    return false;
  }
  // A look that renders a full-size run over a working image nothing reads afterwards from
  // the top, a few rows at a time, each needing only rows a little below it, may render it
  // while those rows are still arriving. Sent after prepare_for_process: true when the look
  // renders this run so, through renderReadOnceImageThrough; process_ended ends the run.
  virtual bool beginReadOnceImageFromTop() { return false; }
  // Renders the run begun until rows 0 .. rows - 1 hold their result, asking sourceRows(n)
  // before reading any of the working image's rows 0 .. n - 1; false when it said they will
  // not come (the image then part done). One thread at a time.
  virtual bool renderReadOnceImageThrough(int rows, const std::function<bool(int)>& sourceRows) {
    return false;
  }

  // Sampling state of the current run (context().target).
  int32_t step_x = 1;
  int32_t step_y = 1;
  uint8_t* p_preview_buf = nullptr;
  int32_t preview_w = 0;
  int32_t preview_h = 0;
  // The step of the square grid a preview run reads (its pixels' x and y are multiples
  // of it); 1 at full size and on an uneven grid.
  int32_t squareGridStep() const {
    return m_preview_mode && step_x == step_y && step_x > 1 ? step_x : 1;
  }
  // The grid step at which a run has the photo's source-only blurs made: a thumbnail (one
  // per look) blurs only its grid's pixels; a preview blurs the whole photo once, which the
  // previews that follow and the full-size render then share.
  int32_t sharedBlurGridStep() const { return m_small_preview ? squareGridStep() : 1; }

  ImagePtr _previewImage;
  ImagePtr m_img;
  bool m_pre_inited = false;
  graphics::BitmapContext* m_ctx = nullptr;
  int64_t m_precent = 0;
  int64_t m_prev_precent = -1;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_idx = 0;
  RenderContext m_context;
  int32_t m_type = 0;
  bool m_favorite = false;
  bool m_silent_mode = false;
  bool m_preview_mode = false;
  bool m_small_preview = false;
  bool m_parametrs_is_loaded = false;
  graphics::Point _effectCenter{0.5, 0.5};
  std::unique_ptr<PostProcessParameter> m_param_1;
  std::unique_ptr<PostProcessParameter> m_param_2;
  ParameterList m_params;
  foundation::RecursiveLock m_pp_lock;
  bool m_ci_present = false;
  std::unique_ptr<coreimage::CIFilter> m_ci_filter;

private:
  ImagePtr processWholeImage();
  ImagePtr processPixels();
  // Whether this full-size run renders over the working image (setWorkingImageReadOnce).
  bool rendersOverWorkingImage() const;
  // Renders one pass; false when the run was cancelled.
  bool renderPassSequential(int pass, uint8_t* output, const foundation::Thread* thread,
                            double denominator);
  bool renderPassInBands(int pass, uint8_t* output, const foundation::Thread* thread,
                         uint64_t passCount);
  // Ends the run as failed, for `reason`.
  void postFailure(const std::string& reason);
  void postCancelled();
  void postProgressIfRisen(int64_t percent);
  // The resource `name`.jpg as an image, or null.
  static ImagePtr loadCustomPreviewImage(const std::string& name);

  // The current run's result, handed back by run().
  RunResult m_run;
  std::unique_ptr<WorkingImage> m_ownImage;
};
