/*
 * Keeps three name-keyed dictionaries in memory and mirrors them to the user defaults. Each slot
 * starts empty and is filled through loadedLocked when a getter or setter first needs it; a setter
 * then writes the filled slots back before it returns. One mutex guards all three slots, and the
 * methods ending in Locked expect the caller to hold it already.
 */
#include "engine/SortHidePostProcessSupportManager.h"

#include "platform/foundation/UserDefaults.h"

using foundation::Dictionary;
using foundation::UserDefaults;
using foundation::Value;

SortHidePostProcessSupportManager&
SortHidePostProcessSupportManager::sharedSortHidePostProcessSupportManager() {
  // Never deleted, so it stays usable while other static objects are destroyed at exit.
  static SortHidePostProcessSupportManager* shared = new SortHidePostProcessSupportManager;
  return *shared;
}

Dictionary& SortHidePostProcessSupportManager::loadedLocked(Slot& slot, const char* key) {
  // Tests whether the slot is filled, not whether its dictionary has entries, so an empty
  // dictionary is not read again. The returned reference points into the slot and holds only while
  // mutex_ is held.
  if (!slot) slot = UserDefaults::standardUserDefaults().dictionaryForKey(key);
  return *slot;
}

// The copy is made before the guard lets go, so the caller can walk it without the lock.
Dictionary SortHidePostProcessSupportManager::ppVisibleDictionary() {
  std::lock_guard guard(mutex_);
  return loadedLocked(visible_, kVisibleDictionaryKey);
}

Dictionary SortHidePostProcessSupportManager::ppCategoriesWeightDictionary() {
  std::lock_guard guard(mutex_);
  return loadedLocked(categoriesWeight_, kCategoriesWeightDictionaryKey);
}

Dictionary SortHidePostProcessSupportManager::ppWeightDictionary() {
  std::lock_guard guard(mutex_);
  return loadedLocked(weight_, kWeightDictionaryKey);
}

// Setters call this instead of save(), which would lock the non-recursive mutex a second time.
void SortHidePostProcessSupportManager::saveLocked() {
  auto& defaults = UserDefaults::standardUserDefaults();
  // A slot that was never read has nothing new to store, so its key is left untouched.
  if (visible_) defaults.setObject(*visible_, kVisibleDictionaryKey);
  if (categoriesWeight_) defaults.setObject(*categoriesWeight_, kCategoriesWeightDictionaryKey);
  if (weight_) defaults.setObject(*weight_, kWeightDictionaryKey);
  defaults.synchronize();
}

void SortHidePostProcessSupportManager::save() {
  std::lock_guard guard(mutex_);
  saveLocked();
}

void SortHidePostProcessSupportManager::resetToDefaults() {
  std::lock_guard guard(mutex_);
  // The slots must go along with the stored keys: one left filled would be written back by the
  // next saveLocked.
  visible_.reset();
  categoriesWeight_.reset();
  weight_.reset();
  auto& defaults = UserDefaults::standardUserDefaults();
  defaults.removeObjectForKey(kVisibleDictionaryKey);
  defaults.removeObjectForKey(kCategoriesWeightDictionaryKey);
  defaults.removeObjectForKey(kWeightDictionaryKey);
  defaults.synchronize();
}

namespace {

const Value* entry(const Dictionary& dictionary, const std::string& name) {
  auto it = dictionary.find(name);
  return it == dictionary.end() ? nullptr : &it->second;
}

// A missing name weighs 0. So does a negative stored number, since the cast alone would turn -1
// into 18446744073709551615.
uint64_t unsignedValue(const Value* value) {
  if (!value) return 0;
  const int64_t n = value->toInteger();
  return n < 0 ? 0 : uint64_t(n);
}

} // namespace

bool SortHidePostProcessSupportManager::isHiddenForPPName(const std::string& name) {
  std::lock_guard guard(mutex_);
  const Value* value = entry(loadedLocked(visible_, kVisibleDictionaryKey), name);
  return value && value->toBool();
}

void SortHidePostProcessSupportManager::setHiddenForPPName(bool hidden, const std::string& name) {
  std::lock_guard guard(mutex_);
  loadedLocked(visible_, kVisibleDictionaryKey)[name] = Value(hidden);
  saveLocked();
}

uint64_t SortHidePostProcessSupportManager::weightInCategoryForPPName(const std::string& name) {
  std::lock_guard guard(mutex_);
  return unsignedValue(
      entry(loadedLocked(categoriesWeight_, kCategoriesWeightDictionaryKey), name));
}

void SortHidePostProcessSupportManager::setWeightInCategoryForPPName(uint64_t weight,
                                                                     const std::string& name) {
  std::lock_guard guard(mutex_);
  loadedLocked(categoriesWeight_, kCategoriesWeightDictionaryKey)[name] = Value(weight);
  saveLocked();
}

uint64_t SortHidePostProcessSupportManager::weightForPPName(const std::string& name) {
  std::lock_guard guard(mutex_);
  return unsignedValue(entry(loadedLocked(weight_, kWeightDictionaryKey), name));
}

void SortHidePostProcessSupportManager::setWeightForPPName(uint64_t weight,
                                                           const std::string& name) {
  std::lock_guard guard(mutex_);
  loadedLocked(weight_, kWeightDictionaryKey)[name] = Value(weight);
  saveLocked();
}

// Leaves the stored keys in place, unlike resetToDefaults.
void SortHidePostProcessSupportManager::forgetLoadedForTesting() {
  std::lock_guard guard(mutex_);
  visible_.reset();
  categoriesWeight_.reset();
  weight_.reset();
}
