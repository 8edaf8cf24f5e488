#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class PostProcess;
struct CatalogueRow;

// Builds the effect object of one catalogue row: constructs it and sends the row's
// initialiser (init with the row's index, then set_type or the kind's own set-up).
using EffectBuilder = std::function<std::unique_ptr<PostProcess>(const CatalogueRow& row)>;

// Class name → builder. Effect classes are registered by name from the effects layer
// (effects/registration/Register*Looks.cpp, gathered by effects/RegisterEffects.cpp); the
// catalogue builds each row with the builder of its class and stops the program, naming
// the row, when nobody registered it.
class EffectFactory {
public:
  static EffectFactory& shared();

  // Registers or replaces the builder of `className`; returns the one it replaced.
  EffectBuilder registerBuilder(const std::string& className, EffectBuilder builder);
  void unregister(const std::string& className);
  bool isRegistered(const std::string& className) const;

  // The row's effect, or null when its class is not registered (or its builder gave none).
  std::unique_ptr<PostProcess> build(const CatalogueRow& row) const;

private:
  mutable std::mutex mutex_;
  std::map<std::string, EffectBuilder> builders_;
};

// Registers a look class built the standard way: `make()` constructs it, then the
// catalogue row's index goes to init() and, when the row has one, its type to set_type().
// Overlay and frame classes need their own set-up and register a full EffectBuilder.
void registerEffectClass(const std::string& className,
                         std::function<std::unique_ptr<PostProcess>()> make);
