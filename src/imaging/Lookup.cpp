// The imaging lookup tables and the colour-space conversions of TINT.
#include "imaging/Lookup.h"

#include <cmath>
#include <cstring>

#include "imaging/Pixmap.h"

uint8_t LinearMapLut[256];
uint8_t CurvedMapLut[256];
uint8_t SinusoidalMapLut[256];
uint8_t ConvexMapLut[256];
uint8_t ConcaveMapLut[256];
uint8_t LevelMapLut[256];
uint8_t ByteScaleLut[256][256];
uint8_t ByteRestoreLut[256][256];
uint8_t SquareRootLut[512];

namespace {
constexpr double kPi = 3.1415926535898;
constexpr double kHalfPi = 1.5707963267949;
// Its constructor runs during static initialisation. A static object in another file may be
// constructed earlier and would still find zeros in the tables.
LUTS_INIT lutsAtStart;  // in this file, so that any use of a table links it in
}  // namespace

// The curves map 0 to 0 and 255 to 255, and the added 0.5 rounds to the nearest byte. The power
// curve lifts dark values, for example 64 to 102.
void InitMappingTables() {
  for (int i = 0; i < 256; i++) {
    double b = i / 255.0;
    LinearMapLut[i] = uint8_t(i);
    CurvedMapLut[i] = uint8_t(int(std::pow(b, 0.66) * 255 + 0.5));
    SinusoidalMapLut[i] = uint8_t(int((std::sin(b * kPi - kHalfPi) + 1) * 0.5 * 255 + 0.5));
    ConvexMapLut[i] = uint8_t(int(std::sqrt(1 - (b - 1) * (b - 1)) * 255 + 0.5));
    ConcaveMapLut[i] = uint8_t(int((1 - std::sqrt(1 - b * b)) * 255 + 0.5));
    // Cuts instead of rounding: 50 gives 127, and entries from 100 on give 255.
    LevelMapLut[i] = uint8_t((i < 100 ? i : 100) * 255 / 100);
  }
}

void InitBytingTables() {
  for (int i = 0; i < 256; i++)
    for (int j = 0; j < 256; j++) {
      ByteScaleLut[i][j] = uint8_t((i * j + 127) / 255);
      // A zero divisor counts as 1, so i = 0 stays 0 and any other i is clamped to 255. The
      // quotient is cut: 64 by 128 gives 127.
      int r = i * 255 / (j ? j : 1);
      ByteRestoreLut[i][j] = uint8_t(r > 255 ? 255 : r);
    }
}

void InitFastRoot() {
  for (int p = 0; p < 2; p++)
    for (int m = 0; m < 256; m++) {
      // Covers 1 up to just under 4, one half of the table for each exponent parity. The roots lie
      // in 1 to 2, so their exponent is fixed and the upper eight mantissa bits are enough; adding
      // 1 << 14 rounds them.
      float x = float((1 + m / 256.0) * (p ? 2 : 1));
      float r = std::sqrt(x);
      uint32_t bits;
      std::memcpy(&bits, &r, 4);
      uint32_t mant = (bits & 0x7FFFFF) + (1u << 14);
      // A carry out of the mantissa would mean a root of 2 or more: not reached.
      SquareRootLut[p * 256 + m] = uint8_t((mant >> 15) & 0xFF);
    }
}

LUTS_INIT::LUTS_INIT() {
  InitMappingTables();
  InitBytingTables();
  InitGeometricTables();
  InitFastRoot();
}

void GetMappingTable(unsigned char* dst, int len, int type) {
  static const uint8_t* const curves[] = {LinearMapLut, CurvedMapLut, SinusoidalMapLut, ConvexMapLut,
                                          ConcaveMapLut};
  // Bad arguments leave dst as it was. BuildProfile depends on this: it fills in the identity
  // first and keeps it for an unknown curve.
  if (!dst || len <= 0 || type < 0 || type > 4) return;
  std::memcpy(dst, curves[type], size_t(len < 256 ? len : 256));
}

// Splits x into a power of 4 and a rest from 1 to 4, whose root is looked up. For 9 the exponent
// is 3, so p is 1 and half is 1; the rest 2.25 has the table root 1.5, and doubling gives 3.
float FastRoot(float x) {
  // Zero, negative numbers and NaN come back unchanged.
  if (!(x > 0)) return x;
  uint32_t bits;
  std::memcpy(&bits, &x, 4);
  int e = int((bits >> 23) & 0xFF) - 127;
  uint32_t m = bits & 0x7FFFFF;
  int p = e & 1;
  uint32_t root = SquareRootLut[p * 256 + (m >> 15)];
  // Exact for negative exponents too: e = -1 has p = 1 and gives -1.
  int half = (e - p) / 2;
  uint32_t out = uint32_t(half + 127) << 23 | root << 15;
  float r;
  std::memcpy(&r, &out, 4);
  return r;
}

// HSV and HLS.

namespace {
uint8_t Byte(double v) {
  // Written as a negation so that NaN gives 0 as well. Fractions are cut, so a caller that wants
  // rounding adds 0.5 first.
  if (!(v > 0)) return 0;
  return uint8_t(v >= 255 ? 255 : int(v));
}

// Hue in degrees from the bytes; shared by ToHsv and ToHls.
double HueOf(int r, int g, int b, int max, double d) {
  double h;
  if (r == max) h = (g - b) / 255.0 / d;
  else if (g == max) h = (b - r) / 255.0 / d + 2;
  else h = (r - g) / 255.0 / d + 4;
  h *= 60;
  if (h < 0) h += 360;
  else if (h >= 360) h -= 360;
  return h;
}
}  // namespace

TINT& TINT::FromHsv(double h, double s, double v) {
  alpha = 255;
  if (s == 0) {
    red = green = blue = Byte(v * 255 + 0.5);
    return *this;
  }
  double hh = h / 60;
  // Sectors outside 1 to 5 use the red case, so 360 degrees gives the same colour as 0. Hue 90
  // with s and v at 1 is sector 1 with f = 0.5 and gives red 128, green 255, blue 0.
  int sector = int(hh);
  double f = hh - std::floor(hh);
  uint8_t V = Byte(v * 255 + 0.5), P = Byte((1 - s) * v * 255 + 0.5), Q = Byte((1 - f * s) * v * 255 + 0.5),
          T = Byte((1 - (1 - f) * s) * v * 255 + 0.5);
  switch (sector) {
    case 1: red = Q, green = V, blue = P; break;
    case 2: red = P, green = V, blue = T; break;
    case 3: red = P, green = Q, blue = V; break;
    case 4: red = T, green = P, blue = V; break;
    case 5: red = V, green = P, blue = Q; break;
    default: red = V, green = T, blue = P;
  }
  return *this;
}

TINT& TINT::ToHsv(double& h, double& s, double& v) {
  int max = red > green ? red : green, min = red < green ? red : green;
  if (blue > max) max = blue;
  if (blue < min) min = blue;
  v = max / 255.0;
  if (max == min) {
    h = s = 0;
    return *this;
  }
  double d = (max - min) / 255.0;
  h = HueOf(red, green, blue, max, d);
  // v is above 0 here, since max exceeds min.
  s = d / v;
  return *this;
}

TINT& TINT::FromHls(double h, double l, double s) {
  alpha = 255;
  // m2 is the level of the strongest channel and m1 of the weakest, and they lie evenly around l.
  // With l = 0.5 and s = 1 they are 1 and 0.
  double m2 = l <= 0.5 ? l * (1 + s) : l + s - l * s;
  if (m2 == 0) {
    red = green = blue = 0;
    return *this;
  }
  double m1 = 2 * l - m2;
  double hh = h / 60;
  int sector = int(hh);
  double f = hh - std::floor(hh);
  double d = (m2 - m1) * f;
  // Cut, not rounded as in FromHsv: hue 90 at l = 0.5 and s = 1 gives red 127 where FromHsv gives
  // 128.
  uint8_t MAX = Byte(m2 * 255), MIN = Byte(m1 * 255), RISING = Byte((m1 + d) * 255),
          FALLING = Byte((m2 - d) * 255);
  switch (sector) {
    case 1: red = FALLING, green = MAX, blue = MIN; break;
    case 2: red = MIN, green = MAX, blue = RISING; break;
    case 3: red = MIN, green = FALLING, blue = MAX; break;
    case 4: red = RISING, green = MIN, blue = MAX; break;
    case 5: red = MAX, green = MIN, blue = FALLING; break;
    default: red = MAX, green = RISING, blue = MIN;
  }
  return *this;
}

TINT& TINT::ToHls(double& h, double& l, double& s) {
  int max = red > green ? red : green, min = red < green ? red : green;
  if (blue > max) max = blue;
  if (blue < min) min = blue;
  l = (min + max) / 510.0;
  if (max == min) {
    h = s = 0;
    return *this;
  }
  double d = (max - min) / 255.0;
  h = HueOf(red, green, blue, max, d);
  // Neither divisor can be 0, because unequal channels keep l strictly between 0 and 1.
  s = l <= 0.5 ? d / (2 * l) : d / (2 - 2 * l);
  return *this;
}
