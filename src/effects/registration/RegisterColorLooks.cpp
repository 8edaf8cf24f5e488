/*
 * Pairs class-name strings with lambdas that make the matching effect, so that the className text
 * of a catalogue row can be turned into an object; string and row text must agree exactly, as the
 * compiler checks neither.
 */
#include "effects/RegisterEffects.h"

#include "effects/PP_CS.h"
#include "effects/PP_ColorTemperature.h"
#include "effects/PP_Eff1.h"
#include "effects/PP_HFX_Predator.h"
#include "effects/PP_HFX_SinCity.h"
#include "effects/PP_HFX_Sparta.h"
#include "effects/PP_Hue.h"
#include "effects/PP_LensFilter.h"
#include "effects/PP_LensFilter_Hard.h"
#include "effects/PP_Sepia.h"
#include "engine/EffectFactory.h"

void registerColorLooks() {
  // Catalogue rows send types 0 to 9 to both lens classes, one plain and one "Mono" row per
  // colour, so a type number has to mean the same colour in each.
  registerEffectClass("PP_LensFilter", [] { return std::make_unique<PP_LensFilter>(); });
  registerEffectClass("PP_LensFilter_Hard", [] { return std::make_unique<PP_LensFilter_Hard>(); });
  registerEffectClass("PP_ColorTemperature",
                      [] { return std::make_unique<PP_ColorTemperature>(); });
  registerEffectClass("PP_Hue", [] { return std::make_unique<PP_Hue>(); });
  registerEffectClass("PP_Sepia", [] { return std::make_unique<PP_Sepia>(); });
  registerEffectClass("PP_Eff1", [] { return std::make_unique<PP_Eff1>(); });
  registerEffectClass("PP_CS", [] { return std::make_unique<PP_CS>(); });
  registerEffectClass("PP_HFX_Predator", [] { return std::make_unique<PP_HFX_Predator>(); });
  registerEffectClass("PP_HFX_SinCity", [] { return std::make_unique<PP_HFX_SinCity>(); });
  registerEffectClass("PP_HFX_Sparta", [] { return std::make_unique<PP_HFX_Sparta>(); });
}
