/*
 * Makes the sketch classes and two multi-look bundles available under the names that catalogue
 * rows carry, with a lambda per class that builds a fresh object on each call.
 */
#include "effects/RegisterEffects.h"

#include "effects/PP_Effects_Bundle1.h"
#include "effects/PP_Effects_Bundle3.h"
#include "effects/PP_SketchA.h"
#include "effects/PP_SketchB.h"
#include "effects/PP_SketchC.h"
#include "effects/PP_SketchD.h"
#include "effects/PP_SketchE.h"
#include "effects/PP_SketchF.h"
#include "engine/EffectFactory.h"

void registerSketchLooks() {
  // Rows use types 0 to 2 and 4 to 18 of this class, spread over two separate runs of the table,
  // so renumbering its types means editing both.
  registerEffectClass("PP_Effects_Bundle1", [] { return std::make_unique<PP_Effects_Bundle1>(); });
  registerEffectClass("PP_Effects_Bundle3", [] { return std::make_unique<PP_Effects_Bundle3>(); });
  registerEffectClass("PP_SketchA", [] { return std::make_unique<PP_SketchA>(); });
  registerEffectClass("PP_SketchB", [] { return std::make_unique<PP_SketchB>(); });
  registerEffectClass("PP_SketchC", [] { return std::make_unique<PP_SketchC>(); });
  registerEffectClass("PP_SketchD", [] { return std::make_unique<PP_SketchD>(); });
  registerEffectClass("PP_SketchE", [] { return std::make_unique<PP_SketchE>(); });
  registerEffectClass("PP_SketchF", [] { return std::make_unique<PP_SketchF>(); });
}
