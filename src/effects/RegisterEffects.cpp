#include "effects/RegisterEffects.h"

#include "effects/PP_OV_Frame.h"
#include "engine/EffectFactory.h"

#include <mutex>

namespace {

// One line per effect class, in any order, e.g.
//   registerEffectClass("PP_Sepia", [] { return std::make_unique<PP_Sepia>(); });
// Overlay and frame classes register a full EffectBuilder for their set-up.
void registerEffectClasses() {
  EffectFactory::shared().registerBuilder("PP_OV_Frame", PP_OV_Frame::buildFromCatalogueRow);
  registerColorLooks();
  registerToneLooks();
  registerDetailLooks();
  registerOverlayLooks();
  registerSketchLooks();
  registerTextureLooks();
}

} // namespace

void registerAllEffects() {
  static std::once_flag once;
  std::call_once(once, registerEffectClasses);
}
