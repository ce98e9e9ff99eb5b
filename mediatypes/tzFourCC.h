#pragma once
#include <cstdint>

// Four-character codes compared as 32-bit little-endian values, as AVI files store them.
constexpr uint32_t tzFourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
         (uint32_t(uint8_t(d)) << 24);
}
constexpr uint32_t tzFourCC(const char (&s)[5]) { return tzFourCC(s[0], s[1], s[2], s[3]); }
