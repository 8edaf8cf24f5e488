/*
 * Puts the user's settings on an effect and renders an image through it, turning problems into a
 * Failure with an exit status. apply() changes the effect itself, so it has to come before
 * render() for the settings to show.
 */
#include "EffectRenderer.h"

#include "engine/OneShotRender.h"
#include "engine/PostProcess.h"

#include <algorithm>
#include <ostream>

namespace {

// The names a message needs: the option as typed, and the parameter's ordinal.
struct ParameterOption {
  const char* option;
  const char* which;
};

std::optional<Failure> setParameter(PostProcess& effect, PostProcessParameter* parameter,
                                    std::optional<double> value, ParameterOption named,
                                    std::ostream& notes) {
  // Checked before the parameter itself, so an effect without this parameter is fine as long as no
  // value was given for it.
  if (!value) return std::nullopt;
  if (!parameter)
    return Failure{kExitBadUsage,
                   "\"" + effect.get_name() + "\" has no " + named.which + " parameter"};
  // For a range of 0 to 1, a request of 1.5 is rendered as 1 and noted, while 0.5 passes silently.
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

// Settings are applied in turn, so when the second parameter is refused the first has already been
// set on the effect.
std::optional<Failure> EffectRenderer::apply(PostProcess& effect, const EffectSettings& settings,
                                             std::ostream& notes) {
  if (auto failure =
          setParameter(effect, effect.param_1(), settings.param1, {"--param1", "first"}, notes))
    return failure;
  if (auto failure =
          setParameter(effect, effect.param_2(), settings.param2, {"--param2", "second"}, notes))
    return failure;
  // The centre moves only when both coordinates are given, and clamping here writes no note.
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
