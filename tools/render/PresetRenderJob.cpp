/*
 * Carries a photo through the looks of one stored preset, the image each step returns being the
 * input of the next. The preset is read and its steps matched to catalogue effects before the
 * photo is decoded, so a bad preset fails early. The effects belong to the manager and are shared,
 * so each step lends its values to an effect and takes them back after rendering. Transparency
 * goes back on once, after the last step.
 */
#include "PresetRenderJob.h"

#include "EffectRenderer.h"
#include "ImageFiles.h"

#include "engine/CustomPreset.h"
#include "engine/CustomPresetStep.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "engine/PresetArchive.h"
#include "kernels/RandomStreams.h"
#include "platform/foundation/Utf8.h"
#include "platform/imageio/TypeIdentifiers.h"

namespace {

// Messages count steps from 1: index 0 gives "step 1: ".
std::string stepLabel(size_t index) {
  return "step " + std::to_string(index + 1) + ": ";
}

} // namespace

std::optional<Failure> PresetRenderJob::run() {
  const std::optional<std::string> outputType = ImageFiles::typeForPath(options_.output);
  if (!outputType)
    return Failure{kExitCannotWrite, "cannot write " + options_.output +
                                         ": its extension names no writable image type "
                                         "(jpg, png, tif, jp2, bmp, exr)"};
  std::shared_ptr<CustomPreset> preset;
  if (auto failure = readPreset(&preset)) return failure;
  std::vector<PostProcess*> effects;
  if (auto failure = findEffects(*preset, &effects)) return failure;

  auto loaded = ImageFiles::readPhoto(options_.input);
  if (auto* failure = std::get_if<Failure>(&loaded)) return *failure;
  LoadedPhoto& photo = std::get<LoadedPhoto>(loaded);

  const std::optional<TransparencyPlane> transparency =
      ImageFiles::transparencyFor(photo.transparency, options_.input, *outputType);
  // Seeded once for the whole chain, ahead of the first step, not again for each one.
  if (options_.seed) reseedRandomStreamsForTesting(*options_.seed);
  graphics::ImageRef image = std::move(photo.image);
  for (size_t i = 0; i < effects.size(); ++i) {
    // Each step starts from the previous step's image, not from what the working image
    // still holds.
    effects[i]->global_clean();
    // The effect's own values come back in `saved`. The same effect may serve several steps, so
    // they are restored straight after the render, ahead of the failure check, and a failed step
    // leaves no preset values behind.
    const auto saved = CustomPresetStep::applyToEffect(preset->ppStackArray()[i], *effects[i]);
    auto rendered = EffectRenderer::render(*effects[i], std::move(image), false);
    CustomPresetStep::restoreEffect(*effects[i], saved);
    if (auto* failure = std::get_if<Failure>(&rendered))
      return Failure{failure->status, stepLabel(i) + failure->message};
    // The previous image was moved into the render, so `image` has to be refilled before the next
    // step or the write.
    image = std::get<graphics::ImageRef>(rendered);
  }
  if (transparency)
    image = ImageFiles::withTransparency(std::move(image), *transparency, options_.input);
  return ImageFiles::write(options_.output, *outputType, std::move(image), photo.properties,
                           options_.input);
}

std::optional<Failure> PresetRenderJob::readPreset(std::shared_ptr<CustomPreset>* preset) const {
  foundation::Error error;
  const auto presets = PresetArchive::readPresetFile(*options_.presetFile, &error);
  if (!presets) return Failure{kExitUnreadableInput, error.message};
  // This test also guards the front() calls below, which need a non-empty list.
  if (presets->size() != 1)
    return Failure{kExitUnreadableInput, *options_.presetFile + " holds " +
                                             std::to_string(presets->size()) +
                                             " presets; --preset needs a file with exactly one"};
  if (presets->front()->ppStackArray().empty())
    return Failure{kExitUnreadableInput, *options_.presetFile + " holds a preset without looks"};
  *preset = presets->front();
  return std::nullopt;
}

// Appends one effect per step in step order, so effects[i] belongs to ppStackArray()[i]; run
// relies on that pairing. The pointers stay owned by the manager.
std::optional<Failure> PresetRenderJob::findEffects(const CustomPreset& preset,
                                                    std::vector<PostProcess*>* effects) const {
  const foundation::Array& steps = preset.ppStackArray();
  for (size_t i = 0; i < steps.size(); ++i) {
    const std::string name = CustomPresetStep::effectName(steps[i]);
    PostProcess* effect = manager_.postProcessWithName(name);
    if (!effect)
      return Failure{kExitUnknownEffect, stepLabel(i) + "no effect named \"" +
                                             foundation::printableExcerpt(name) + "\""};
    effects->push_back(effect);
  }
  return std::nullopt;
}
