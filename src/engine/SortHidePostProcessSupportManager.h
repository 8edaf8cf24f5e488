#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

// Per-effect browser state that survives restarts, keyed by the effect's display name:
// the hidden flag and the sort weights (in the whole list and within the category).
// Each dictionary is read from the user defaults on first use and written back whole
// after every change.
class SortHidePostProcessSupportManager {
public:
  static constexpr const char* kVisibleDictionaryKey = "SortHidePPSupportManagerVisibleDictionary";
  static constexpr const char* kCategoriesWeightDictionaryKey =
      "SortHidePPSupportManagerCategoriesWeightDictionary";
  static constexpr const char* kWeightDictionaryKey = "SortHidePPSupportManagerWeightDictionary";

  static SortHidePostProcessSupportManager& sharedSortHidePostProcessSupportManager();

  // name → true when hidden (despite the stored key's wording).
  foundation::Dictionary ppVisibleDictionary();
  foundation::Dictionary ppCategoriesWeightDictionary();
  foundation::Dictionary ppWeightDictionary();

  void save();
  void resetToDefaults();

  bool isHiddenForPPName(const std::string& name);
  void setHiddenForPPName(bool hidden, const std::string& name);
  uint64_t weightInCategoryForPPName(const std::string& name);
  void setWeightInCategoryForPPName(uint64_t weight, const std::string& name);
  uint64_t weightForPPName(const std::string& name);
  void setWeightForPPName(uint64_t weight, const std::string& name);

  // Drops the dictionaries read so far, so the next use reads the defaults again.
  void forgetLoadedForTesting();

private:
  using Slot = std::optional<foundation::Dictionary>;
  foundation::Dictionary& loadedLocked(Slot& slot, const char* key);
  void saveLocked();

  std::mutex mutex_;
  Slot visible_;
  Slot categoriesWeight_;
  Slot weight_;
};
