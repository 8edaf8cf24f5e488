#include "engine/PostProcessesManager.h"

#include "engine/CatalogueTable.h"
#include "engine/EffectFactory.h"
#include "engine/PlaceholderPostProcess.h"
#include "engine/PostProcess.h"
#include "kernels/GaussianBlur.h"
#include "platform/foundation/UserDefaults.h"

// Defined by the effects layer when it is linked in; it registers every built effect
// class with the factory. Weak, so that the engine alone still links and builds a
// catalogue of placeholders.
extern void registerAllEffects() __attribute__((weak));

namespace {

std::unique_ptr<PostProcess> buildEntry(const CatalogueRow& row) {
  if (std::unique_ptr<PostProcess> effect = EffectFactory::shared().build(row)) return effect;
  auto placeholder = std::make_unique<PlaceholderPostProcess>(row);
  placeholder->init(row.index);
  if (row.type) placeholder->set_type(*row.type);
  return placeholder;
}

} // namespace

PostProcessesManager& PostProcessesManager::sharedPostProcessesManager() {
  static PostProcessesManager* manager = new PostProcessesManager;
  return *manager;
}

PostProcessesManager::PostProcessesManager() {
  initializePostProcesses();
}

PostProcessesManager::~PostProcessesManager() = default;

void PostProcessesManager::initializePostProcesses() {
  if (registerAllEffects) registerAllEffects();
  // The kernel cache exists before any effect is built: effects take rows from it.
  GaussianBlur::sharedGaussianBlur();
  const std::vector<CatalogueRow>& rows = CatalogueTable::rows();
  _entries.reserve(rows.size());
  _postProcesses.reserve(rows.size());
  for (const CatalogueRow& row : rows) {
    _entries.push_back(buildEntry(row));
    _postProcesses.push_back(_entries.back().get());
  }
  loadFavorites();
}

std::vector<PostProcess*> PostProcessesManager::nonFrameProcesses() const {
  std::vector<PostProcess*> result;
  result.reserve(_postProcesses.size());
  for (PostProcess* effect : _postProcesses)
    if (!effect->isFrame()) result.push_back(effect);
  return result;
}

PostProcess* PostProcessesManager::postProcessWithName(const std::string& name) const {
  const size_t dot = name.find('.');
  const std::string searchName = dot == std::string::npos ? name : name.substr(dot + 1);
  for (PostProcess* effect : _postProcesses)
    if (effect->get_name() == searchName) return effect;
  return nullptr;
}

void PostProcessesManager::loadFavorites() {
  foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
  for (PostProcess* effect : _postProcesses)
    effect->set_fav(defaults.boolForKey(effect->get_name() + "_fav"));
}
