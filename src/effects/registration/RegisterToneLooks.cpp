/*
 * Registers the tone, colour, mirror and symmetry classes under their own class names. Each entry
 * holds a string and a lambda, and the lambda alone knows the concrete type, so callers deal only
 * in names. Adding a look to the catalogue takes an entry of this kind as well as a row in
 * CatalogueTable.cpp with the same class name.
 */
#include "effects/RegisterEffects.h"

#include "effects/PP_Aged.h"
#include "effects/PP_ArtFilter4.h"
#include "effects/PP_ArtNoise.h"
#include "effects/PP_BW.h"
#include "effects/PP_BWGrained.h"
#include "effects/PP_BlackAndWhite.h"
#include "effects/PP_BrighterImage.h"
#include "effects/PP_BurntColors.h"
#include "effects/PP_Effects_Bundle2.h"
#include "effects/PP_Explosion.h"
#include "effects/PP_FalseMirror.h"
#include "effects/PP_Gamma.h"
#include "effects/PP_Invert.h"
#include "effects/PP_LessColors.h"
#include "effects/PP_MoreColors.h"
#include "effects/PP_MoreContrast.h"
#include "effects/PP_Normalize.h"
#include "effects/PP_SimmetryHorizontal.h"
#include "effects/PP_SimmetryQuad.h"
#include "effects/PP_SimmetryVertical.h"
#include "effects/PP_Solarization.h"
#include "effects/PP_Tritone.h"
#include "effects/PP_Tritone2.h"
#include "effects/PP_XRay.h"
#include "engine/EffectFactory.h"

void registerToneLooks() {
  // One class stands behind four rows, types 0 to 3, which are listed under three different
  // categories.
  registerEffectClass("PP_Effects_Bundle2", [] { return std::make_unique<PP_Effects_Bundle2>(); });
  registerEffectClass("PP_ArtNoise", [] { return std::make_unique<PP_ArtNoise>(); });
  registerEffectClass("PP_BWGrained", [] { return std::make_unique<PP_BWGrained>(); });
  registerEffectClass("PP_Aged", [] { return std::make_unique<PP_Aged>(); });
  // The display name gives no hint of the class: this one appears as "Posterize" in the catalogue.
  registerEffectClass("PP_ArtFilter4", [] { return std::make_unique<PP_ArtFilter4>(); });
  // Easily confused with PP_BW below: this class is the row "Grayscale", while PP_BW is the row
  // "Black and White".
  registerEffectClass("PP_BlackAndWhite", [] { return std::make_unique<PP_BlackAndWhite>(); });
  registerEffectClass("PP_BW", [] { return std::make_unique<PP_BW>(); });
  registerEffectClass("PP_XRay", [] { return std::make_unique<PP_XRay>(); });
  // The example look (effects/PP_Invert.h): the class name the catalogue row gives, and how
  // to make one; the catalogue then sends init(index) and, for typed rows, set_type.
  registerEffectClass("PP_Invert", [] { return std::make_unique<PP_Invert>(); });
  registerEffectClass("PP_Solarization", [] { return std::make_unique<PP_Solarization>(); });
  registerEffectClass("PP_Tritone", [] { return std::make_unique<PP_Tritone>(); });
  registerEffectClass("PP_Tritone2", [] { return std::make_unique<PP_Tritone2>(); });
  registerEffectClass("PP_BurntColors", [] { return std::make_unique<PP_BurntColors>(); });
  registerEffectClass("PP_Gamma", [] { return std::make_unique<PP_Gamma>(); });
  registerEffectClass("PP_BrighterImage", [] { return std::make_unique<PP_BrighterImage>(); });
  registerEffectClass("PP_LessColors", [] { return std::make_unique<PP_LessColors>(); });
  registerEffectClass("PP_MoreColors", [] { return std::make_unique<PP_MoreColors>(); });
  registerEffectClass("PP_MoreContrast", [] { return std::make_unique<PP_MoreContrast>(); });
  registerEffectClass("PP_Normalize", [] { return std::make_unique<PP_Normalize>(); });
  // Covers seven rows: types 0 to 3 are the false mirrors and types 4 to 6 the rippled glass
  // looks.
  registerEffectClass("PP_FalseMirror", [] { return std::make_unique<PP_FalseMirror>(); });
  // The spelling "Simmetry" is part of the lookup key and is repeated in the catalogue rows, so it
  // can only change in both places together; the displayed names use "Symmetry".
  registerEffectClass("PP_SimmetryVertical",
                      [] { return std::make_unique<PP_SimmetryVertical>(); });
  registerEffectClass("PP_SimmetryHorizontal",
                      [] { return std::make_unique<PP_SimmetryHorizontal>(); });
  registerEffectClass("PP_SimmetryQuad", [] { return std::make_unique<PP_SimmetryQuad>(); });
  registerEffectClass("PP_Explosion", [] { return std::make_unique<PP_Explosion>(); });
}
