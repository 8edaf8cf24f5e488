#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The reflected CRC-32 of zlib and PNG (polynomial 0xEDB88320, register and result
// inverted). A length of 0 or less gives 0.
uint32_t Crc32(const uint8_t* bytes, int64_t length);

// A Preset Code: the checksum in upper-case hexadecimal without leading zeros ("0" for 0).
std::string presetCodeFromCrc32(uint32_t crc);
// The checksum a Preset Code stands for: 1 to 8 hexadecimal digits, nothing else.
std::optional<uint32_t> crc32FromPresetCode(const std::string& code);
