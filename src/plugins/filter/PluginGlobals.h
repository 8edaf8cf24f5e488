#pragma once

#include "platform/hosts/FilterPluginInterface.h"

#include <cstdint>

namespace quorvel {

// The plug-in's own part of the host's parameters handle.
struct FilterParameters {
  int16_t amount;
  int16_t colourIndex;
  FilterBoolean ignoreSelection; // write every pixel of the rectangle, not only the selection
  uint8_t padding;
};
static_assert(sizeof(FilterParameters) == 6);

constexpr int32_t kPresetPathCapacity = 256;

// The data handle that the host keeps between calls: the preset file's path lives here from
// Start to Finish.
struct FilterData {
  uint8_t workingStorage[72];
  char presetPath[kPresetPathCapacity]; // NUL-terminated UTF-8; empty when there is none
};
static_assert(sizeof(FilterData) == 328);

// The state of the current call. The host calls one selector at a time on its main thread.
struct PluginGlobals {
  FilterRecord* record = nullptr;
  intptr_t* dataSlot = nullptr;
  int16_t* result = nullptr;
  FilterBasicSuite* basicSuite = nullptr;
  FilterParameters* params = nullptr;
  FilterData* data = nullptr;
};

PluginGlobals& globals();

// Sets the host's result cell to `code` (only failures are ever written).
void setResult(int16_t code);
int16_t currentResult();

// One line on standard error, as the host's log.
void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace quorvel
