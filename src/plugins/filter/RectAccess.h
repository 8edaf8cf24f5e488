#pragma once

#include "platform/hosts/FilterPluginInterface.h"

namespace quorvel {

// The record's rectangles: the host's 32-bit ones when it offers them and the plug-in uses
// them, else the 16-bit ones (narrowed on writing, widened on reading).
FilterRect32 GetFilterRect();
FilterRect32 GetInRect();
FilterRect32 GetOutRect();
void SetInRect(int32_t top, int32_t left, int32_t bottom, int32_t right);
void SetOutRect(int32_t top, int32_t left, int32_t bottom, int32_t right);
void SetMaskRect(int32_t top, int32_t left, int32_t bottom, int32_t right);

} // namespace quorvel
