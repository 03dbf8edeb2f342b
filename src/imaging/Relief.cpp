/*
 * Treats bytes as heights, estimates the slope at each pixel and shades the picture by how far
 * that slope faces a light. BumpmapImage is the core: ReliefImage hands it a profile built from
 * the picture or a pattern, while BorderImage and GroundImage go through Bevel, which builds the
 * profile from the image's shape. These entry points prepare the colour model first, because the
 * core leaves an unsuitable one untouched and still returns 1. FrameImage uses no profile and
 * paints nested rings directly. Pixels are changed in place, and a result of 1 also covers having
 * nothing to do.
 */
#include "imaging/Relief.h"

#include <cmath>
#include <cstring>

#include "imaging/Lookup.h"
#include "imaging/Masks.h"
#include "imaging/Resources.h"
#include "imaging/Scratch.h"

namespace {

constexpr double DegToRad = 3.14159265358979323846 / 180.0;

inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Blend of c toward t with weight w.
inline uint8_t Blend(unsigned c, unsigned t, unsigned w) {
  return uint8_t(ByteScale(c, 255 - w) + ByteScale(t, w));
}

}  // namespace

int BumpmapImage(PXMP& p, PXMP& profile, int mode, int azimuth, int elevation, int depth, TINT* colours,
                 AREA area) {
  if (!p.valid || !profile.valid || !profile.margin) return 0;
  if (mode < 0 || mode > 4) return 1;
  // Heights are bytes; the tints are needed by every mode but relief.
  if (profile.depth != 8 || (mode && !colours)) return 0;
  bool full = p.model == FullTint;
  // Relief scales existing channels, so grey will do; modes 1 to 3 need three colour channels, and
  // mode 4 needs an alpha byte to raise.
  bool shaded = mode == 0 ? full || p.model == RgbColor || p.model == Grayscale
                          : mode < 4 ? full || p.model == RgbColor : full;
  if (!shaded || !p.ClipArea(area)) return 1;

  // The elevation limits hold Lz between 107 and 246, so it is never 0 when relief restores by it
  // and there are shades left on both sides of it.
  double az = ReduceAngle(azimuth) * DegToRad, el = Clamp(elevation, 25, 75) * DegToRad;
  long Lx = long(std::cos(az) * std::cos(el) * 255.5), Ly = long(std::sin(az) * std::cos(el) * 255.5);
  int Lz = int(std::fabs(std::sin(el)) * 255.5);
  // A smaller k lets the slopes outweigh the upright part: depth 0 gives 510, depth 100 gives 117
  // and so the strongest relief.
  long k = 1530 / (Clamp(depth, 0, 100) / 10 + 3);

  // Indexed by shade: entries from Lz up follow the highlight's alpha, those below it the
  // shadow's. The test in the second assignment keeps steps that scale to 0 from overwriting the
  // entry at Lz, which belongs to the highlight.
  uint8_t weight[256] = {};
  if (mode) {
    unsigned a0 = colours[0].alpha, a1 = colours[1].alpha;
    for (unsigned j = 0; j < 256; j++) {
      weight[Lz + ByteScale(255 - Lz, j)] = ByteScale(j, ByteRestore(a0, j));
      if (ByteScale(unsigned(Lz), j)) weight[Lz - ByteScale(unsigned(Lz), j)] = ByteScale(j, ByteRestore(a1, j));
    }
  }

  int bpp = PixelBytes(p), co = full ? 1 : 0, n = bpp == 1 ? 1 : 3;
  int m = profile.margin, pw = profile.width - 1, ph = profile.height - 1;
  for (int y = area.top; y < area.bottom; y++) {
    // Profile pixel (m, m) lies on the area's corner. Neighbours beyond the profile are clamped to
    // its edge, so border pixels read valid rows and columns.
    int py = m + y - area.top;
    const uint8_t* up = profile.Row(Clamp(py - 1, 0, ph));
    const uint8_t* mid = profile.Row(Clamp(py, 0, ph));
    const uint8_t* low = profile.Row(Clamp(py + 1, 0, ph));
    uint8_t* q = p.Row(y) + long(area.left) * bpp;
    for (int x = area.left; x < area.right; x++, q += bpp) {
      int px = m + x - area.left;
      int l = Clamp(px - 1, 0, pw), c = Clamp(px, 0, pw), r = Clamp(px + 1, 0, pw);
      // gx is positive where heights fall to the right and gy where they fall toward the top,
      // matching the signs of Lx and Ly.
      long gx = (up[l] + mid[l] + low[l]) - (up[r] + mid[r] + low[r]);
      long gy = (low[l] + low[c] + low[r]) - (up[l] + up[c] + up[r]);
      // Level ground would get the shade Lz, which means no change, so it is skipped.
      if (!gx && !gy) continue;
      if (full && !q[0] && mode < 4) continue;
      // With Lx and Lz 180, Ly 0 and k 191, a slope gx of 191 gives 68760 / 270, a shade of about
      // 255; gx of -191 gives 0. Slopes turned away from the light keep s at 0.
      long dot = gx * Lx + gy * Ly + k * Lz;
      int s = 0;
      if (dot >= 1) {
        float len = FastRoot(float(gx * gx + gy * gy + k * k));
        float f = float(dot) / len + 0.5f;
        s = f >= 255 ? 255 : int(f);
      }
      uint8_t* cb = q + co;
      if (mode == 0) {
        // Scaling by s and restoring by Lz brightens where s is above Lz and darkens where it is
        // below.
        for (int i = 0; i < n; i++) cb[i] = ByteRestore(ByteScale(cb[i], unsigned(s)), unsigned(Lz));
        continue;
      }
      const TINT& t = s >= Lz ? colours[0] : colours[1];
      const uint8_t tc[3] = {t.red, t.green, t.blue};
      unsigned w = weight[s];
      if (mode == 4) {
        // Only the transparent share of the pixel can take tint, so opaque pixels stay as they are
        // and alpha cannot pass 255. The weight is then restated relative to the new alpha: A 0
        // and w 100 give alpha 100 and the pure tint colour.
        unsigned A = q[0], v = ByteScale(w, 255 - A);
        if (v) {
          q[0] = uint8_t(A + v);
          if (A + v < 255) v = ByteRestore(v, A + v);
        }
        for (int i = 0; i < 3; i++) cb[i] = Blend(cb[i], tc[i], v);
        continue;
      }
      for (int i = 0; i < 3; i++) {
        // Or-ing cannot lower a channel and and-ing cannot raise one, so mode 3 lightens the lit
        // side and darkens the other, while mode 2 lightens both.
        unsigned target = mode == 1 ? tc[i] : (mode == 2 || s >= Lz) ? unsigned(cb[i] | tc[i]) : unsigned(cb[i] & tc[i]);
        cb[i] = Blend(cb[i], target, w);
      }
    }
  }
  return 1;
}

int ReliefImage(PXMP& p, TILE& pattern, int source, int azimuth, int elevation, int softness, int depth,
                AREA area) {
  if (!p.valid || !PrepareFilterModel(p, true)) return 0;
  if (!p.ClipArea(area)) return 1;
  // Softness 0 to 100 becomes a radius of 1 to 21.
  int radius = Clamp(softness, 0, 100) / 5 + 1;
  PXMP profile;
  if (source == 1) {
    PXMP tile;
    if (!tile.Replicate(pattern)) return 0;
    int aw = area.right - area.left, ah = area.bottom - area.top;
    PXMP work;
    // A tile shorter than the area in either direction is repeated from the area's corner; a
    // larger one is used as it is. Either way the profile starts at the area's origin, so
    // BuildProfile gets no area of its own.
    if (tile.width < aw || tile.height < ah) {
      // The pattern repeated over the area.
      if (!work.Configure(aw, ah, 32, 0, 0)) return 0;
      for (int y = 0; y < ah; y++) {
        const uint8_t* s = tile.Row(y % tile.height);
        uint8_t* d = work.Row(y);
        for (int x = 0; x < aw; x++) std::memcpy(d + 4 * x, s + 4 * (x % tile.width), 4);
      }
      work.opaque = tile.opaque;
    } else if (!work.Replicate(tile)) {
      return 0;
    }
    if (!BuildProfile(work, profile, 0, radius, 0, AREA())) return 0;
  } else if (!BuildProfile(p, profile, 0, radius, 0, area)) {
    return 0;
  }
  return BumpmapImage(p, profile, 0, azimuth, elevation, depth, nullptr, area);
}

namespace {

int Bevel(PXMP& p, int mode, int azimuth, int elevation, int softness, int depth, TINT highlight, TINT shadow,
          AREA area) {
  if (!p.ClipArea(area)) return 1;
  PXMP mask;
  if (!BuildShadow(p, mask, 0, 0, Clamp(softness, 0, 100) / 5 + 1, 0)) return 0;
  TINT colours[2] = {highlight, shadow};
  return BumpmapImage(p, mask, mode, azimuth, elevation, depth, colours, area);
}

}  // namespace

int BorderImage(PXMP& p, int mode, int azimuth, int elevation, int softness, int depth, TINT highlight,
                TINT shadow, AREA area) {
  if (!p.valid || !PrepareFilterModel(p, true)) return 0;
  return Bevel(p, mode, azimuth, elevation, softness, depth, highlight, shadow, area);
}

int GroundImage(PXMP& p, int, int azimuth, int elevation, int softness, int depth, TINT highlight, TINT shadow,
                AREA area) {
  // An opaque picture has no ground to paint the rim on, so it is refused before any conversion.
  if (!p.valid || p.opaque) return 0;
  if (p.model != FullTint && !p.ConvertModel(FullTint)) return 0;
  return Bevel(p, 4, azimuth, elevation, softness, depth, highlight, shadow, area);
}

int FrameImage(PXMP& p, int style, int light, int dark, int width, int fade) {
  if (!p.valid) return 0;
  if (p.depth <= 23 && !p.ConvertModel(p.opaque ? RgbColor : FullTint)) return 0;
  if (light < 0) light = 0xFFFFFF;
  if (dark < 0) dark = 0;
  int L = LevelMapLut[fade & 255];
  // Half the shorter side bounds the ring count, so opposite sides do not cross. A picture one
  // pixel across gets t = 0, and any positive width then paints nothing.
  int t = (p.width < p.height ? p.width : p.height) / 2;
  int n = width > t ? t : width < 2 ? 1 : width;
  if (n <= 0) return 1;
  // Columns are top, bottom, left and right, in the order of the side loop; true takes the light
  // colour.
  static const bool lightSide[4][4] = {
      {true, false, true, false}, {true, false, false, true}, {false, true, true, false}, {false, true, false, true}};
  const bool* sides = lightSide[style >= 0 && style <= 3 ? style : 0];
  bool full = p.model == FullTint;
  int bpp = full ? 4 : 3, co = full ? 1 : 0;
  // o is the ring's strength. On a translucent pixel the weight rises to at least 255 - A, so a
  // fully transparent one takes the frame colour outright; alpha is raised to o but never lowered.
  auto paint = [&](int x, int y, int colour, unsigned o) {
    uint8_t* q = p.Row(y) + long(x) * bpp;
    unsigned w = o;
    if (full) {
      unsigned A = q[0];
      if (255 - A > w) w = 255 - A;
      if (o > A) q[0] = uint8_t(o);
    }
    q[co] = Blend(q[co], unsigned(colour >> 16) & 255, w);
    q[co + 1] = Blend(q[co + 1], unsigned(colour >> 8) & 255, w);
    q[co + 2] = Blend(q[co + 2], unsigned(colour) & 255, w);
  };
  // With L 255 and 10 rings the step is 26, and strength runs from 255 down to 21. The added 1 can
  // push many thin rings below 0, hence the clamp in the loop.
  int W = p.width, H = p.height, step = L / n + 1;
  for (int side = 0; side < 4; side++) {
    int colour = sides[side] ? light : dark;
    for (int i = 0; i < n; i++) {
      int o = 255 - i * step;
      if (o < 0) o = 0;
      if (side < 2) {
        int y = side == 0 ? i : H - 1 - i;
        // Each ring shortens by one pixel at both ends, which mitres the corners. Corner pixels
        // are painted again by the left and right sides, whose colour goes on last.
        for (int x = i; x <= W - 1 - i; x++) paint(x, y, colour, unsigned(o));
      } else {
        int x = side == 2 ? i : W - 1 - i;
        for (int y = i; y <= H - 1 - i; y++) paint(x, y, colour, unsigned(o));
      }
    }
  }
  return 1;
}
