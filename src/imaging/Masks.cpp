/*
 * Scales or clears pixmap pixels through masks, and builds one-byte profile and shadow planes from
 * pictures. ApplyFilter and ApplySifter share WeighAlpha and differ in where the weights come
 * from, while ApplyDropMask computes its rounded corners from a tone curve. BuildProfile and
 * BuildShadow lay the source inside an empty border sized by MaskMargin, then blur, then amplify.
 * They may convert the source pixmap in place.
 */
#include "imaging/Masks.h"

#include <cstring>
#include <initializer_list>

#include "imaging/Blur.h"
#include "imaging/Channels.h"
#include "imaging/Lookup.h"
#include "imaging/Resources.h"
#include "imaging/Scale.h"

namespace {

inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Scales the alpha of the target's pixels under a w x h weight grid placed at
// (x, y); weight(u, v) gives the weight at grid position (u, v).
template <class W>
void WeighAlpha(PXMP& pxmp, int x, int y, int w, int h, W weight) {
  int cx = x, cy = y;
  if (pxmp.ClipArea(cx, cy, w, h)) {
    for (int r = 0; r < h; r++) {
      uint8_t* p = pxmp.Row(cy + r) + long(cx) * 4;
      int v = cy + r - y;
      for (int c = 0; c < w; c++, p += 4) p[0] = ByteScale(p[0], weight(cx + c - x, v));
    }
  }
  pxmp.opaque = 0;
}

}  // namespace

int MaskMargin(int blur) {
  // Three quarters of the blur, at least 10: blur 20 gives 15, blur 300 gives 225. The upper clamp
  // keeps the result within the byte that stores the margin.
  int e = Clamp(blur, 0, 300), m = (3 * e) >> 2;
  return m < 10 ? 10 : m;
}

int ApplyFilter(MASK& mask, PXMP& pxmp, int x, int y) {
  if (!pxmp.valid || pxmp.model != FullTint || mask.width < 1 || mask.height < 1) return 0;
  long mw = mask.width;
  if (!mask.weights.data || mask.weights.count < mw * mask.height) return 0;
  const uint8_t* weights = reinterpret_cast<const uint8_t*>(mask.weights.data);
  WeighAlpha(pxmp, x, y, mask.width, mask.height, [&](int u, int v) { return weights[v * mw + u]; });
  return 1;
}

int ApplySifter(PXMP& sifter, PXMP& pxmp, int x, int y) {
  if (!pxmp.valid || pxmp.model != FullTint) return 0;
  if (!sifter.valid || (sifter.model != Alphacity && sifter.model != FullTint)) return 0;
  // The weight is the first byte of a sifter pixel, which in FullTint is its alpha.
  int bpp = sifter.depth >> 3;
  WeighAlpha(pxmp, x, y, sifter.width, sifter.height,
             [&](int u, int v) { return sifter.Row(v)[long(u) * bpp]; });
  return 1;
}

int ApplyDropMask(PXMP& pxmp, int x, int y, int w, int h) {
  if (!pxmp.valid) return 0;
  if (!pxmp.ClipArea(x, y, w, h) || w <= 3 || h <= 3) return 1;
  int bpp = pxmp.depth >> 3;
  if (bpp < 1) return 1;
  int b = h / 2;
  for (int k = 0; k <= b - 2; k++) {
    // The number of pixels cleared at both ends of a row, shrinking towards the middle. For 100 x
    // 100 and k = 0 the table index is 249, its value 200, and 50 * 200 / 255 clears 39.
    int c = (w / 2) * ConcaveMapLut[(255 * (b - 1 - k) / b) % 256] / 255;
    if (c <= 0) continue;
    if (c > w) c = w;
    for (int row : {y + k, y + h - 1 - k}) {
      uint8_t* p = pxmp.Row(row) + long(x) * bpp;
      // Clears whole pixels, colour included, at any depth of at least one byte.
      std::memset(p, 0, size_t(c) * bpp);
      std::memset(p + long(w - c) * bpp, 0, size_t(c) * bpp);
    }
  }
  pxmp.opaque = 0;
  return 1;
}

int BuildProfile(PXMP& src, PXMP& profile, int curve, int blur, int amplify, AREA area) {
  if (!src.valid) return 0;
  if (src.colours > 0 && !src.ConvertModel(src.opaque ? RgbColor : FullTint)) return 0;
  if (!src.ClipArea(area)) return 0;
  uint8_t table[256];
  for (int i = 0; i < 256; i++) table[i] = uint8_t(i);  // curves outside 0..4: identity
  GetMappingTable(table, 256, curve);
  int e = Clamp(blur, 0, 300), m = MaskMargin(e);
  int w = area.right - area.left, h = area.bottom - area.top;
  if (!profile.Configure(w + 2 * m, h + 2 * m, 8, 0, PXMP::KeepFlags)) return 0;
  std::memset(profile.raster, 0, size_t(profile.rasterSize));
  profile.state = StateProfile;
  profile.margin = uint8_t(m);
  // Steps over the alpha byte of four-byte pixels so that s points at red.
  int bpp = src.depth >> 3, co = bpp == 4 ? 1 : 0;
  for (int r = 0; r < h; r++) {
    const uint8_t* s = src.Row(area.top + r) + long(area.left) * bpp + co;
    uint8_t* d = profile.Row(r + m) + m;
    for (int c = 0; c < w; c++, s += bpp)
      d[c] = table[bpp == 1 ? s[0] : (77 * s[0] + 150 * s[1] + 29 * s[2]) >> 8];
  }
  if (e > 0) GaussianBlur(profile, e, e, 0, AREA());
  amplify = Clamp(amplify, 0, 100);
  if (amplify) AmplifyChannel(profile, 0, amplify, 0, 0, int(0x80000000u), int(0x80000000u));
  return 1;
}

int BuildShadow(PXMP& src, PXMP& shadow, int colour, int scale, int blur, int amplify) {
  if (!src.valid) return 0;
  // A source that is neither opaque nor has alpha is converted first, so that there is a channel
  // to copy.
  if (!src.opaque && !src.HasAlpha() && !src.ConvertModel(FullTint)) return 0;
  int e = Clamp(blur, 0, 300), m = MaskMargin(e);
  int fw = src.width + 2 * m, fh = src.height + 2 * m;
  if (!shadow.Configure(fw, fh, 8, 0, 1)) return 0;
  std::memset(shadow.raster, 0, size_t(shadow.rasterSize));
  if (src.HasAlpha())
    CopyChannel(src, 0, 0, 0, shadow, 0, m, m, src.width, src.height);
  else
    AssignChannel(shadow, 0, 255, m, m, src.width, src.height);
  shadow.matte = uint32_t(colour < 0 ? 0 : colour);
  shadow.state = StateShadow;
  shadow.margin = uint8_t(m);
  // A percentage of the bordered size: 50 turns 120 into 60. Values outside 5 to 2000 leave the
  // size alone. Scaling precedes the blur, so the blur width does not scale with it.
  if (scale != 100 && scale >= 5 && scale <= 2000) ScaleImage(shadow, scale * fw / 100, scale * fh / 100, 0);
  if (e > 0) GaussianBlur(shadow, e, e, 0, AREA());
  amplify = Clamp(amplify, 0, 100);
  if (amplify) AmplifyChannel(shadow, 0, amplify, 0, 0, int(0x80000000u), int(0x80000000u));
  return 1;
}
