/*
 * Creates the adjustments effect on first use and checks or resets its parameters; until it
 * exists, it counts as being at its defaults and a restore does nothing.
 */
#include "app/ToolState.h"

#include "effects/PP_SuperFilter.h"
#include "engine/PostProcessParameter.h"

namespace app {

// Defined here because unique_ptr needs the complete PP_SuperFilter to destroy it, and the header
// only declares that class.
ToolState::ToolState() = default;
ToolState::~ToolState() = default;

PP_SuperFilter& ToolState::superFilterMadeAt(int index) {
  // Only the first call uses `index`; later calls return the existing effect unchanged.
  if (!superFilter_) {
    superFilter_ = std::make_unique<PP_SuperFilter>();
    superFilter_->init(int32_t(index));
  }
  return *superFilter_;
}

bool ToolState::isSuperFilterAtDefaults() const {
  if (!superFilter_) return true;
  for (const auto& parameter : superFilter_->params())
    if (parameter && parameter->value() != parameter->default_value()) return false;
  return true;
}

void ToolState::restoreSuperFilterDefaults() {
  if (!superFilter_) return;
  for (const auto& parameter : superFilter_->params())
    if (parameter) parameter->setValue(parameter->default_value());
}

int ToolState::degreesForSpeed(int rapidClicks) {
  if (rapidClicks <= 5) return 1;
  // Integer division gives one more degree for every five clicks: 6 to 10 give 2, 11 gives 10 / 5
  // + 1 = 3, and 30 gives 29 / 5 + 1 = 6.
  if (rapidClicks <= 30) return (rapidClicks - 1) / 5 + 1;
  if (rapidClicks <= 40) return 7;
  return 8;
}

} // namespace app
