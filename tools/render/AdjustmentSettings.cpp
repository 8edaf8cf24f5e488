/*
 * Turns the text of --adjust into parameter values and applies them to one adjustments effect
 * shared by the whole process. Parsing resolves each key to a parameter position and each value to
 * a finite number, and stops at the first pair that fails. Ranges are not checked until effect()
 * runs, because they belong to the effect's parameters.
 */
#include "AdjustmentSettings.h"

#include "effects/PP_SuperFilter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values other than
// EOF.
std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// A name matches in any letter case; otherwise the key must be one or two digits. So "Hue" and "5"
// both give 5, "07" gives 7, and "20" is refused as past the last key. The length limit also keeps
// atoi far from overflow.
std::optional<int> positionOf(const std::string& key) {
  const std::vector<std::string>& keys = AdjustmentSettings::keys();
  const auto named = std::find(keys.begin(), keys.end(), lowercase(key));
  if (named != keys.end()) return int(named - keys.begin());
  if (key.empty() || key.size() > 2 || !std::all_of(key.begin(), key.end(), ::isdigit))
    return std::nullopt;
  const int position = std::atoi(key.c_str());
  if (position < int(keys.size())) return position;
  return std::nullopt;
}

std::optional<double> numberOf(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use, so "1.2x" is refused for its leftover; it
  // also accepts "inf" and "nan", which the finite check turns away.
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words)
    text += (text.empty() ? "" : ", ") + word;
  return text;
}

} // namespace

// The index of a name here is used directly as an index into the effect's params(), so the order
// must not change on its own.
const std::vector<std::string>& AdjustmentSettings::keys() {
  static const std::vector<std::string> names = {"red",
                                                 "green",
                                                 "blue",
                                                 "contrast",
                                                 "saturation",
                                                 "hue",
                                                 "temperature",
                                                 "shadows",
                                                 "shadow-width",
                                                 "highlights",
                                                 "highlight-width",
                                                 "low",
                                                 "high",
                                                 "brightness",
                                                 "sharpen",
                                                 "sharpen-radius",
                                                 "noise",
                                                 "noise-radius",
                                                 "exposure",
                                                 "gamma"};
  return names;
}

std::optional<AdjustmentSettings> AdjustmentSettings::parse(const std::string& text,
                                                            std::string* error) {
  auto fail = [&](const std::string& message) {
    if (error) *error = "--adjust " + message;
    return std::nullopt;
  };
  AdjustmentSettings settings;
  std::stringstream pairs(text);
  std::string pair;
  // An empty pair between commas, as in "red=1,,blue=2", has no equals sign and fails, but a
  // single trailing comma yields no further pair and is accepted.
  while (std::getline(pairs, pair, ',')) {
    // Splits at the first equals sign, so "red=1=2" leaves "1=2" as the value, which is not a
    // number.
    const size_t equals = pair.find('=');
    if (equals == std::string::npos)
      return fail("needs KEY=VALUE pairs separated by commas, not \"" + pair + "\"");
    const std::string key = pair.substr(0, equals);
    const std::optional<int> position = positionOf(key);
    if (!position)
      return fail("knows no \"" + key + "\" (keys: " + joined(keys()) + ", or 0 to 19)");
    const std::optional<double> value = numberOf(pair.substr(equals + 1));
    if (!value)
      return fail("needs a number for " + key + ", not \"" + pair.substr(equals + 1) + "\"");
    // Repeated keys are all kept in order; effect() applies them in turn, so the last one wins.
    settings.values_.emplace_back(*position, *value);
  }
  if (settings.values_.empty()) return fail("needs at least one KEY=VALUE");
  return settings;
}

bool AdjustmentSettings::changesNothing(const PostProcess& adjustments) {
  const auto& parameters = adjustments.params();
  return std::all_of(parameters.begin(), parameters.end(), [](const auto& parameter) {
    return parameter->value() == parameter->default_value();
  });
}

// The effect is initialised once, with the catalogueSize of the first call; later sizes have no
// influence. Callers all get the same object, so another call changes what an earlier reference
// shows.
PostProcess& AdjustmentSettings::effect(size_t catalogueSize) const {
  static PP_SuperFilter adjustments;
  static const bool initialised = (adjustments.init(int32_t(catalogueSize)), true);
  (void)initialised;
  // Values from an earlier call would otherwise persist in the shared effect for keys not named
  // this time.
  for (const auto& parameter : adjustments.params())
    parameter->setValue(parameter->default_value());
  for (const auto& [position, value] : values_) {
    PostProcessParameter& parameter = *adjustments.params()[size_t(position)];
    parameter.setValue(std::clamp(value, parameter.min_value(), parameter.max_value()));
  }
  return adjustments;
}
