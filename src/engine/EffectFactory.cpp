/*
 * Keeps a process-wide table of builders by class name and turns a catalogue row into an effect by
 * looking up the row's class. One mutex guards the table and is held only for the table access,
 * not while a builder runs. registerEffectClass wraps a plain constructor function into such a
 * builder.
 */
#include "engine/EffectFactory.h"

#include "engine/CatalogueTable.h"
#include "engine/PostProcess.h"

EffectFactory& EffectFactory::shared() {
  // Allocated once and never deleted, so it outlives the static objects destroyed at exit.
  static EffectFactory* factory = new EffectFactory;
  return *factory;
}

EffectBuilder EffectFactory::registerBuilder(const std::string& className, EffectBuilder builder) {
  std::lock_guard lock(mutex_);
  // A new name gets an empty slot here, so its first registration returns an empty builder.
  EffectBuilder& slot = builders_[className];
  EffectBuilder previous = std::move(slot);
  slot = std::move(builder);
  return previous;
}

void EffectFactory::unregister(const std::string& className) {
  std::lock_guard lock(mutex_);
  builders_.erase(className);
}

bool EffectFactory::isRegistered(const std::string& className) const {
  std::lock_guard lock(mutex_);
  auto it = builders_.find(className);
  return it != builders_.end() && it->second;
}

std::unique_ptr<PostProcess> EffectFactory::build(const CatalogueRow& row) const {
  EffectBuilder builder;
  {
    std::lock_guard lock(mutex_);
    auto it = builders_.find(row.className);
    if (it == builders_.end()) return nullptr;
    // Copied so that the call below runs unlocked; a builder that uses the factory itself would
    // otherwise deadlock.
    builder = it->second;
  }
  return builder ? builder(row) : nullptr;
}

void registerEffectClass(const std::string& className,
                         std::function<std::unique_ptr<PostProcess>()> make) {
  EffectFactory::shared().registerBuilder(
      className, [make = std::move(make)](const CatalogueRow& row) -> std::unique_ptr<PostProcess> {
        std::unique_ptr<PostProcess> effect = make();
        if (!effect) return nullptr;
        effect->init(row.index);
        if (row.type) effect->set_type(*row.type);
        return effect;
      });
}
