/*
 * Renders a photo through one effect or the steps of a preset, using effects built for the purpose
 * instead of the ones the settings came from. The constructors copy what is needed into steps_: a
 * catalogue row, a name and either the values themselves or a step record. Rendering then builds a
 * new effect per step through buildLook and feeds each result to the next step. render works on an
 * image in memory, while renderInto takes a StreamedPhoto and also writes the result. Both stop at
 * the first step that gives no image and report it through reportNoImage.
 */
#include "engine/DetachedRender.h"

#include "engine/CatalogueTable.h"
#include "engine/CustomPreset.h"
#include "engine/CustomPresetStep.h"
#include "engine/EffectFactory.h"
#include "engine/OneShotRender.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "platform/foundation/Utf8.h"

#include <cstdio>

namespace {

std::optional<double> valueOf(PostProcessParameter* parameter) {
  if (!parameter) return std::nullopt;
  return parameter->value();
}

void setValue(PostProcessParameter* parameter, const std::optional<double>& value) {
  // Does nothing when either side is missing, so an effect with fewer parameters needs no special
  // case.
  if (parameter && value) parameter->setValue(*value);
}

constexpr const char* kNoLook = "the look could not be made";
constexpr const char* kNoImage = "no image came out";

} // namespace

DetachedRender::DetachedRender(PostProcess& effect) {
  Step step;
  // The values are copied now, so later changes to `effect` do not reach this render. `record`
  // stays unset, which makes buildLook use these fields.
  step.row = effect.get_index();
  step.name = effect.get_name();
  step.param1 = valueOf(effect.param_1());
  step.param2 = valueOf(effect.param_2());
  step.center = effect.effectCenter();
  steps_.push_back(std::move(step));
}

DetachedRender::DetachedRender(PostProcessesManager& manager, const CustomPreset& preset)
    : presetName_(preset.name()) {
  const foundation::Array& records = preset.ppStackArray();
  for (size_t i = 0; i < records.size(); ++i) {
    const std::string name = CustomPresetStep::effectName(records[i]);
    // The manager's effect is looked up for its row alone; its current settings are not used.
    PostProcess* effect = manager.postProcessWithName(name);
    if (!effect) {
      std::fprintf(stderr, "preset \"%s\", step %zu: no effect named \"%s\"; the step is skipped\n",
                   foundation::printableExcerpt(presetName_).c_str(), i + 1,
                   foundation::printableExcerpt(name).c_str());
      // The remaining steps are still taken. If none is left, render returns its input unchanged.
      continue;
    }
    Step step;
    step.row = effect->get_index();
    step.name = name;
    step.record = records[i];
    steps_.push_back(std::move(step));
  }
}

std::unique_ptr<PostProcess> DetachedRender::buildLook(const Step& step) const {
  const std::vector<CatalogueRow>& rows = CatalogueTable::rows();
  // A row outside the table, negative ones included, gives null, which the callers report as
  // kNoLook.
  if (step.row < 0 || size_t(step.row) >= rows.size()) return nullptr;
  std::unique_ptr<PostProcess> effect = EffectFactory::shared().build(rows[size_t(step.row)]);
  if (!effect) return nullptr;
  if (step.record) {
    // The settings that applyToEffect returns are ignored, because this effect was built for one
    // step and needs no restoring.
    CustomPresetStep::applyToEffect(*step.record, *effect);
  } else {
    setValue(effect->param_1(), step.param1);
    setValue(effect->param_2(), step.param2);
    effect->setEffectCenter(step.center);
  }
  return effect;
}

DetachedRender::ImagePtr DetachedRender::renderStep(const Step& step, ImagePtr image,
                                                    std::string& reason) const {
  std::unique_ptr<PostProcess> effect = buildLook(step);
  if (!effect) {
    reason = kNoLook;
    return nullptr;
  }
  effect->prepare(std::move(image));
  effect->set_preview_mode(false);
  effect->setIsSmallPreview(false);
  effect->set_silent_mode(true);
  RunResult run = effect->run();
  if (run.failed) {
    reason = run.reason;
    return nullptr;
  }
  ImagePtr result = std::move(run.image);
  // A run can succeed without handing back an image; the effect is then asked for it directly, and
  // only a second miss counts as a failure.
  if (!result) result = effect->resultImageFromCurrentDataType(0);
  if (!result) reason = kNoImage;
  return result;
}

std::string DetachedRender::reportNoImage(size_t step, const std::string& reason) const {
  const std::string where = presetName_.empty() ? ""
                                                : "preset \"" + presetName_ + "\", step " +
                                                      std::to_string(step + 1) + ": ";
  std::fprintf(stderr, "%s\"%s\" rendered no image: %s\n", where.c_str(), steps_[step].name.c_str(),
               reason.c_str());
  // The returned text is meant for the caller's error, the line above for stderr. For a preset, a
  // `step` of 1 gives "step 2 (name): reason"; without a preset name the bare reason is returned.
  if (presetName_.empty()) return reason;
  return "step " + std::to_string(step + 1) + " (" + steps_[step].name + "): " + reason;
}

DetachedRender::ImagePtr DetachedRender::render(ImagePtr image) const {
  std::string reason;
  // A null image ends the loop, whether it was passed in or came from a failed step.
  for (size_t i = 0; i < steps_.size() && image; ++i) {
    image = renderStep(steps_[i], std::move(image), reason);
    if (!image) reportNoImage(i, reason);
  }
  return image;
}

StreamedPhoto::Outcome DetachedRender::renderInto(StreamedPhoto& photo, const std::string& path,
                                                  const std::string& type,
                                                  const foundation::Value& properties,
                                                  foundation::Error* error) const {
  using Outcome = StreamedPhoto::Outcome;
  // Fills `error` when there is one and returns the outcome, so that a failing branch below can
  // end in one statement.
  auto renderFailed = [&](size_t step, const std::string& reason) {
    const std::string message = reportNoImage(step, reason);
    if (error) *error = foundation::Error{"LumiscopeRenderDomain", 1, message};
    return Outcome::RenderFailed;
  };
  if (steps_.empty()) return photo.write(path, type, properties, error);
  if (steps_.size() == 1) {
    std::unique_ptr<PostProcess> look = buildLook(steps_.front());
    if (!look) return renderFailed(0, kNoLook);
    foundation::Error renderError;
    const Outcome outcome = photo.renderInto(*look, path, type, properties, &renderError);
    // A render failure goes through reportNoImage like those of the longer path; other outcomes
    // pass on what the photo reported.
    if (outcome == Outcome::RenderFailed) return renderFailed(0, renderError.message);
    if (error) *error = renderError;
    return outcome;
  }
  // Each step renders over the one before's result, which nothing else holds.
  if (!photo.finishReading(error)) return Outcome::ReadFailed;
  graphics::ImageRef image = std::move(photo.image());
  for (size_t i = 0; i < steps_.size(); ++i) {
    std::unique_ptr<PostProcess> look = buildLook(steps_[i]);
    if (!look) return renderFailed(i, kNoLook);
    std::string reason;
    image = OneShotRender::render(*look, std::move(image), false, &reason);
    // Returns before writeRendered, so the result of a chain that breaks halfway is not written to
    // `path`.
    if (!image) return renderFailed(i, reason);
  }
  return photo.writeRendered(path, type, std::move(image), properties, error)
             ? Outcome::Written
             : Outcome::WriteFailed;
}
