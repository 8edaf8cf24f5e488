#include "EffectRenderer.h"

#include "engine/PostProcess.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/NSImage.h"

#include <algorithm>
#include <ostream>

namespace {

struct ParameterOption {
  const char* option;
  const char* which;
};

std::optional<Failure> setParameter(PostProcess& effect, PostProcessParameter* parameter,
                                    std::optional<double> value, ParameterOption named,
                                    std::ostream& notes) {
  if (!value) return std::nullopt;
  if (!parameter)
    return Failure{kExitBadUsage,
                   "\"" + effect.get_name() + "\" has no " + named.which + " parameter"};
  const double used = std::clamp(*value, parameter->min_value(), parameter->max_value());
  // A value quietly moved into range would render something other than what was asked.
  if (used != *value)
    notes << "lumiscope-render: " << named.option << ' ' << *value << " is outside \""
          << parameter->name() << "\" (" << parameter->min_value() << " to "
          << parameter->max_value() << "); rendering with " << used << '\n';
  parameter->setValue(used);
  return std::nullopt;
}

} // namespace

std::optional<Failure> EffectRenderer::apply(PostProcess& effect, const EffectSettings& settings,
                                             std::ostream& notes) {
  if (auto failure =
          setParameter(effect, effect.param_1(), settings.param1, {"--param1", "first"}, notes))
    return failure;
  if (auto failure =
          setParameter(effect, effect.param_2(), settings.param2, {"--param2", "second"}, notes))
    return failure;
  if (settings.centerX && settings.centerY)
    effect.setEffectCenter(
        {std::clamp(*settings.centerX, 0.0, 1.0), std::clamp(*settings.centerY, 0.0, 1.0)});
  return std::nullopt;
}

std::variant<graphics::ImageRef, Failure>
EffectRenderer::render(PostProcess& effect, graphics::ImageRef source, bool preview) {
  std::string reason = "no image came out";
  foundation::ObserverToken endObserver =
      foundation::NotificationCenter::defaultCenter().addObserver(
          PostProcess::kEndProcessNotification, &effect,
          [&reason](const foundation::Notification& n) {
            const foundation::Value* why = n.userInfo.get(PostProcess::kFailureReasonKey);
            if (PostProcess::isFailure(n) && why) reason = why->toString();
          });
  auto failed = [&] {
    return Failure{kExitRenderFailed, "rendering \"" + effect.get_name() + "\" failed: " + reason};
  };
  // The pixel path reads only the working image: it is made from the source, taking its
  // pixels where nothing else holds them, and the run may render over it since nothing
  // reads it afterwards. Whole-image effects read the source itself.
  std::shared_ptr<graphics::NSImage> picture;
  const bool pixelPath = !effect.has_custom_process_function() && !effect.has_ci_process_function();
  if (!pixelPath || !effect.global_pre_init_adopting(std::move(source))) {
    if (!source) return failed();
    picture = graphics::NSImage::imageWithCGImage(source);
    if (!picture) return failed();
  }
  effect.setWorkingImageReadOnce(pixelPath);

  effect.prepare(picture);
  effect.set_preview_mode(preview);
  effect.set_silent_mode(true);
  effect.setIsSmallPreview(false);
  PostProcess::ImagePtr result = effect.process();
  if (effect.lastRunFailed()) {
    effect.global_clean();
    return failed();
  }
  graphics::ImageRef bitmap;
  if (result) {
    bitmap = result->CGImage();
    result.reset();
  } else if (!preview) {
    // The pixel path leaves its full-size result in the working image.
    bitmap = effect.takeWorkingImage();
  } else {
    result = effect.resultImageFromCurrentDataType(1);
    bitmap = result ? result->CGImage() : nullptr;
  }
  // The next render (if any) starts from its own source.
  effect.global_clean();
  if (!bitmap) return failed();
  return bitmap;
}
