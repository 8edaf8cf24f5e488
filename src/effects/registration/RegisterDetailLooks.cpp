/*
 * Ties each class name used as a catalogue key to a lambda that default-constructs that class,
 * leaving the row's index and type to be sent to the finished object afterwards.
 */
#include "effects/RegisterEffects.h"

#include "effects/PP_3DEffect.h"
#include "effects/PP_ColorModify.h"
#include "effects/PP_Edges.h"
#include "effects/PP_GaussianBlur.h"
#include "effects/PP_HFX_Avatar.h"
#include "effects/PP_HFX_BWComics.h"
#include "effects/PP_HFX_ColorComics.h"
#include "effects/PP_HFX_Twilight.h"
#include "effects/PP_Mosaic1.h"
#include "effects/PP_PencilPaint.h"
#include "effects/PP_PencilPaint2.h"
#include "engine/EffectFactory.h"

void registerDetailLooks() {
  registerEffectClass("PP_ColorModify", [] { return std::make_unique<PP_ColorModify>(); });
  // Three rows share this class and differ only by type: 0 is "Blur", 1 is "Radial Blur" and 2 is
  // "Tilt-Shift".
  registerEffectClass("PP_GaussianBlur", [] { return std::make_unique<PP_GaussianBlur>(); });
  registerEffectClass("PP_Edges", [] { return std::make_unique<PP_Edges>(); });
  registerEffectClass("PP_HFX_Avatar", [] { return std::make_unique<PP_HFX_Avatar>(); });
  registerEffectClass("PP_HFX_BWComics", [] { return std::make_unique<PP_HFX_BWComics>(); });
  registerEffectClass("PP_HFX_ColorComics", [] { return std::make_unique<PP_HFX_ColorComics>(); });
  registerEffectClass("PP_HFX_Twilight", [] { return std::make_unique<PP_HFX_Twilight>(); });
  registerEffectClass("PP_PencilPaint", [] { return std::make_unique<PP_PencilPaint>(); });
  registerEffectClass("PP_PencilPaint2", [] { return std::make_unique<PP_PencilPaint2>(); });
  // Serves the rows "Mosaic 1" (type 0) and "Pixelate" (type 2); the row shown as "Mosaic 2" names
  // the class PP_Mosaic instead.
  registerEffectClass("PP_Mosaic1", [] { return std::make_unique<PP_Mosaic1>(); });
  registerEffectClass("PP_3DEffect", [] { return std::make_unique<PP_3DEffect>(); });
}
