#include "EffectRenderer.h"

#include "engine/OneShotRender.h"
#include "engine/PostProcess.h"

#include <algorithm>

namespace {

std::optional<Failure> setParameter(PostProcess& effect, PostProcessParameter* parameter,
                                    std::optional<double> value, const char* which) {
  if (!value) return std::nullopt;
  if (!parameter)
    return Failure{kExitBadUsage, "\"" + effect.get_name() + "\" has no " + which + " parameter"};
  parameter->setValue(std::clamp(*value, parameter->min_value(), parameter->max_value()));
  return std::nullopt;
}

} // namespace

std::optional<Failure> EffectRenderer::apply(PostProcess& effect, const EffectSettings& settings) {
  if (auto failure = setParameter(effect, effect.param_1(), settings.param1, "first"))
    return failure;
  if (auto failure = setParameter(effect, effect.param_2(), settings.param2, "second"))
    return failure;
  if (settings.centerX && settings.centerY)
    effect.setEffectCenter(
        {std::clamp(*settings.centerX, 0.0, 1.0), std::clamp(*settings.centerY, 0.0, 1.0)});
  return std::nullopt;
}

std::variant<graphics::ImageRef, Failure>
EffectRenderer::render(PostProcess& effect, graphics::ImageRef source, bool preview) {
  std::string reason;
  graphics::ImageRef bitmap = OneShotRender::render(effect, std::move(source), preview, &reason);
  if (!bitmap)
    return Failure{kExitRenderFailed, "rendering \"" + effect.get_name() + "\" failed: " + reason};
  return bitmap;
}
