// A fast 64-bit hash of bytes that only finds candidates among kept records
// (pictures, computed styles): inputs of the same hash are easy to make on
// purpose (each step can be undone), so a match proves nothing until the
// whole key is compared. A multiply-and-shift step per word, four lanes over
// 32-byte blocks so that the multiplications overlap.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ByteHash {

constexpr uint64_t Mix = 0x9E3779B97F4A7C15ull;

inline uint64_t Stir(uint64_t h, uint64_t word) {
  h = (h ^ word) * Mix;
  return h ^ (h >> 29);
}

// h carried on over n bytes from p.
inline uint64_t Bytes(uint64_t h, const uint8_t* p, size_t n) {
  size_t i = 0;
  if (n >= 32) {
    uint64_t lane[4] = {h, h ^ 1, h ^ 2, h ^ 3};
    for (; i + 32 <= n; i += 32)
      for (int k = 0; k < 4; k++) {
        uint64_t w;
        std::memcpy(&w, p + i + size_t(k) * 8, 8);
        lane[k] = Stir(lane[k], w);
      }
    h = Stir(Stir(Stir(lane[0], lane[1]), lane[2]), lane[3]);
  }
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = Stir(h, w);
  }
  if (i < n) {
    uint64_t tail = uint64_t(n - i) << 56;
    std::memcpy(&tail, p + i, n - i);
    h = Stir(h, tail);
  }
  return h;
}

}  // namespace ByteHash
