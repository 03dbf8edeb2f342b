// Animated GIFs written byte by byte for the players' tests: frames of
// given place, indexes, delay, disposal and transparency, a 16-entry global
// table, and a loop extension when asked for.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace gifkit {

using Bytes = std::vector<uint8_t>;

struct FRAME {
  int left, top, width, height;
  int delay;         // hundredths of a second
  int disposal;      // 0 leave, 1 background, 2 previous
  int transparent;   // -1 none
  std::vector<uint8_t> indexes;  // width * height
};

// The 16 colours of the global table.
inline uint32_t Colour(int index) {
  static const uint32_t table[16] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
                                     0x808080, 0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0};
  return table[index & 15];
}

// Literal codes only, a clear code every few so that codes stay 5 bits.
inline Bytes Lzw(const std::vector<uint8_t>& indexes) {
  const int minimum = 4, clear = 16, end = 17, size = 5;
  std::vector<int> codes;
  for (size_t i = 0; i < indexes.size(); i++) {
    if (i % 10 == 0) codes.push_back(clear);
    codes.push_back(indexes[i] & 15);
  }
  codes.push_back(end);
  Bytes data;
  unsigned bits = 0;
  int have = 0;
  for (int code : codes) {
    bits |= unsigned(code) << have;
    have += size;
    while (have >= 8) {
      data.push_back(uint8_t(bits));
      bits >>= 8;
      have -= 8;
    }
  }
  if (have) data.push_back(uint8_t(bits));
  Bytes out = {uint8_t(minimum)};
  for (size_t i = 0; i < data.size(); i += 255) {
    size_t n = data.size() - i < 255 ? data.size() - i : 255;
    out.push_back(uint8_t(n));
    out.insert(out.end(), data.begin() + long(i), data.begin() + long(i + n));
  }
  out.push_back(0);
  return out;
}

// loops < 0: no loop extension.
inline Bytes Animation(int width, int height, int loops, const std::vector<FRAME>& frames, int backgroundIndex = 0) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a', uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8),
             0x80 | 0x30 | 3, uint8_t(backgroundIndex), 0};
  for (int i = 0; i < 16; i++) {
    uint32_t c = Colour(i);
    b.insert(b.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
  }
  if (loops >= 0)
    b.insert(b.end(), {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, uint8_t(loops),
                       uint8_t(loops >> 8), 0});
  for (const FRAME& f : frames) {
    uint8_t packed = uint8_t((f.disposal + 1) << 2 | (f.transparent >= 0 ? 1 : 0));
    b.insert(b.end(), {0x21, 0xF9, 4, packed, uint8_t(f.delay), uint8_t(f.delay >> 8),
                       uint8_t(f.transparent >= 0 ? f.transparent : 0), 0});
    b.insert(b.end(), {0x2C, uint8_t(f.left), uint8_t(f.left >> 8), uint8_t(f.top), uint8_t(f.top >> 8),
                       uint8_t(f.width), uint8_t(f.width >> 8), uint8_t(f.height), uint8_t(f.height >> 8), 0});
    Bytes data = Lzw(f.indexes);
    b.insert(b.end(), data.begin(), data.end());
  }
  b.push_back(0x3B);
  return b;
}

// A frame filled with one index, or with a pattern when `pattern` is set.
inline FRAME Solid(int left, int top, int width, int height, int index, int delay, int disposal,
                   int transparent = -1, bool pattern = false) {
  FRAME f{left, top, width, height, delay, disposal, transparent, {}};
  f.indexes.resize(size_t(width) * height);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      f.indexes[size_t(y) * width + x] = uint8_t(pattern ? (x / 2 + y) % 3 == 0 ? transparent : index : index);
  return f;
}

}  // namespace gifkit
