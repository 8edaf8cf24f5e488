#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// The application's preset as the host's action records it under 'qvpr': opaque bytes.
// Reads the preset of the action being played (consuming the descriptor) and whether the
// application should show its window.
int16_t ReadScriptPreset(std::optional<std::vector<uint8_t>>* preset, bool* showDialog);
// Records the preset in the action; the record then asks for no dialog on playback.
int16_t WriteScriptPreset(const std::vector<uint8_t>& preset);
// A fresh path for the preset file ("<UUID>.vxp" in the private hand-off folder).
std::string GetTempPresetPath();

} // namespace quorvel
