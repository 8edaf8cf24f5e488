#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

// Encodes `length` bytes into `output` as Base64 in lines of 72 characters, each full line
// followed by CR LF; no terminating zero. `*outputSize` holds the buffer's size on entry
// and the bytes written on success. A too small buffer returns false and writes nothing.
bool Base64EncodeData(const void* input, size_t length, char* output, size_t* outputSize);

// The bytes written by Base64EncodeData for `length` input bytes.
size_t Base64EncodedSize(size_t length);

// Base64 with a "\n" after each group of four once the line has reached `lineLength`
// characters (a length that is not a multiple of 4 rounds up to the next one); 0 gives
// one line. The line feed also follows the last group when it fills its line.
std::string base64EncodingWithLineLength(std::span<const uint8_t> bytes, uint32_t lineLength);
std::string base64EncodingWithLineLength(std::string_view bytes, uint32_t lineLength);

// Decodes Base64 leniently: characters outside the alphabet are skipped, the first "="
// ends the text, an unclosed last group is dropped. Text holding any byte outside ASCII
// decodes to nothing.
std::vector<uint8_t> dataWithBase64EncodedString(std::string_view text);

} // namespace foundation
