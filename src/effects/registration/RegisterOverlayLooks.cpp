/*
 * Registers PP_OldCamera by plain construction but PP_ImageFilter through a builder, because its
 * picture and blend mode come from the catalogue row.
 */
#include "effects/RegisterEffects.h"

#include "effects/PP_ImageFilter.h"
#include "effects/PP_OldCamera.h"
#include "engine/EffectFactory.h"

void registerOverlayLooks() {
  EffectFactory::shared().registerBuilder("PP_ImageFilter", PP_ImageFilter::buildFromCatalogueRow);
  registerEffectClass("PP_OldCamera", [] { return std::make_unique<PP_OldCamera>(); });
}
