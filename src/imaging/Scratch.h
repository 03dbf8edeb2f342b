// Scratch buffers and the model preparation shared by the effect operations
// (internal to the imaging library).
#pragma once
#include <cstdint>
#include <cstdlib>

#include "imaging/Pixmap.h"

// A zeroed heap block freed when it goes out of scope; null when the
// allocation failed or the size overflows.
template <typename T>
class SCRATCH {
public:
  explicit SCRATCH(int64_t count) : data(nullptr) {
    if (count > 0 && uint64_t(count) <= uint64_t(INT64_MAX) / sizeof(T))
      data = static_cast<T*>(std::calloc(size_t(count), sizeof(T)));
  }
  ~SCRATCH() { std::free(data); }
  SCRATCH(const SCRATCH&) = delete;
  SCRATCH& operator=(const SCRATCH&) = delete;

  T* Get() const { return data; }
  T& operator[](int64_t i) const { return data[i]; }
  explicit operator bool() const { return data != nullptr; }

private:
  T* data;
};

// Brings a pixmap of depth 23 or less to RgbColor when opaque, else to
// FullTint. With paletteOnly only palette pixmaps are converted (Grayscale
// and Alphacity stay one-byte pixmaps). 0 when the conversion fails.
inline int PrepareFilterModel(PXMP& p, bool paletteOnly) {
  if (p.depth > 23) return 1;
  if (paletteOnly && p.model > Indexed8) return 1;
  return p.ConvertModel(p.opaque ? RgbColor : FullTint);
}

// Bytes per pixel of a pixmap of 8 bits or more.
inline int PixelBytes(const PXMP& p) { return p.depth >> 3; }

// Angle reduced to 0..359 (a negative one is first raised by a multiple of 360).
inline int ReduceAngle(int angle) {
  long a = angle;
  if (a < 0) a += (-a / 360 + 1) * 360L;
  return int(a % 360);
}

// Averaging filters premultiply the colour of a FullTint pixmap that may hold
// transparency around their work, so that transparent pixels bleed no black.
inline bool NeedsAlphaTrip(const PXMP& p) { return p.model == FullTint && !p.opaque; }

inline int ClampByte(long v) { return v < 0 ? 0 : v > 255 ? 255 : int(v); }
