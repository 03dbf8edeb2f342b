// Four-character constants ("GLBL", "PXMP", ...) read as big-endian 32-bit numbers:
// the first letter goes to the most significant byte.
#pragma once
#include <cstdint>

constexpr uint32_t Tag4(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

static_assert(Tag4("GLBL") == 0x474C424Cu);
