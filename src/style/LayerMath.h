// Integer arithmetic of the element style layer: 64-bit products, divisions
// rounding half away from zero, 16.16 factors, and the saturation of results
// to the 16-bit lengths the format record holds.
#pragma once
#include <cstdint>

#include "html/ElementFormat.h"

namespace layer_math {

// p / d rounded half away from zero (d > 0).
inline int64_t Divide(int64_t p, int64_t d) { return p >= 0 ? (p + d / 2) / d : (p - d / 2) / d; }

// v scaled by a 16.16 factor (0: 1.0), rounding as an arithmetic shift.
inline int64_t Scale(int64_t v, int64_t factor) { return factor ? (v * factor + 0x8000) >> 16 : v; }

// Two 16.16 factors combined; 0 stands for 1.0.
inline int64_t Combine(int64_t zoom, int64_t textZoom) {
  if (!textZoom) return zoom;
  if (!zoom) return textZoom;
  return (zoom * textZoom + 0x8000) >> 16;
}

// A 64-bit result as a 32-bit one, saturating.
inline int32_t Narrow(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

// A result as a 16-bit length: 32767 above, -32768 (none) below -32767.
inline int16_t Short(int64_t v) { return v > 32767 ? int16_t(32767) : v < -32767 ? FRMT_NONE : int16_t(v); }

inline int64_t Bound(int64_t v, int64_t low, int64_t high) { return v < low ? low : v > high ? high : v; }

}  // namespace layer_math
