/*
 * Binds texture, blur and halftone class names to lambdas that construct them, so that code
 * holding only a name string can obtain an effect without including the class headers.
 */
#include "effects/RegisterEffects.h"

#include "effects/PP_ArtFilter3.h"
#include "effects/PP_Bloom1.h"
#include "effects/PP_Blur.h"
#include "effects/PP_BrushStrokes.h"
#include "effects/PP_ColorHalftone.h"
#include "effects/PP_ComixHalftone.h"
#include "effects/PP_Denoise.h"
#include "effects/PP_GrayHalftone.h"
#include "effects/PP_Linocut.h"
#include "effects/PP_LinocutInv.h"
#include "effects/PP_Mosaic.h"
#include "effects/PP_Oilify.h"
#include "effects/PP_RadialBlur.h"
#include "effects/PP_Sharpen.h"
#include "effects/PP_SmartPosterize.h"
#include "engine/EffectFactory.h"

void registerTextureLooks() {
  // The table uses types 3 and 4 near its start and types 0 to 2 much later, so row order says
  // nothing about type order here.
  registerEffectClass("PP_Bloom1", [] { return std::make_unique<PP_Bloom1>(); });
  registerEffectClass("PP_ArtFilter3", [] { return std::make_unique<PP_ArtFilter3>(); });
  // Rows send type 2 for "Vertical Blur" and type 1 for "Horizontal Blur"; the row named plain
  // "Blur" belongs to PP_GaussianBlur.
  registerEffectClass("PP_Blur", [] { return std::make_unique<PP_Blur>(); });
  registerEffectClass("PP_Linocut", [] { return std::make_unique<PP_Linocut>(); });
  registerEffectClass("PP_LinocutInv", [] { return std::make_unique<PP_LinocutInv>(); });
  registerEffectClass("PP_Sharpen", [] { return std::make_unique<PP_Sharpen>(); });
  registerEffectClass("PP_RadialBlur", [] { return std::make_unique<PP_RadialBlur>(); });
  registerEffectClass("PP_BrushStrokes", [] { return std::make_unique<PP_BrushStrokes>(); });
  registerEffectClass("PP_ComixHalftone", [] { return std::make_unique<PP_ComixHalftone>(); });
  registerEffectClass("PP_ColorHalftone", [] { return std::make_unique<PP_ColorHalftone>(); });
  registerEffectClass("PP_GrayHalftone", [] { return std::make_unique<PP_GrayHalftone>(); });
  registerEffectClass("PP_SmartPosterize", [] { return std::make_unique<PP_SmartPosterize>(); });
  // Shown to the user as "Mosaic 2" and sent no type, unlike PP_Mosaic1, whose rows do send one.
  registerEffectClass("PP_Mosaic", [] { return std::make_unique<PP_Mosaic>(); });
  registerEffectClass("PP_Denoise", [] { return std::make_unique<PP_Denoise>(); });
  registerEffectClass("PP_Oilify", [] { return std::make_unique<PP_Oilify>(); });
}
