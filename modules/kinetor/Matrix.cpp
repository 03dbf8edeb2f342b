/*
 * Does the arithmetic for placements and colours: 2x3 matrices with float terms and integer
 * translations, and per-channel multiply-and-add transforms. Results that leave the int range
 * saturate instead of wrapping. Scale and rotation are not stored; the getters and setters split
 * the matrix with Decompose, and the setters rebuild it with Compose, which leaves the translation
 * alone.
 */
#include "Matrix.h"

#include <climits>
#include <cmath>

namespace {
constexpr double Pi = 3.1415926535898;
constexpr double Tolerance = 1e-5;
constexpr float SingularDeterminant = 1e-8f;

int ClampByte(long long v) { return v < 0 ? 0 : v > 255 ? 255 : int(v); }
}  // namespace

int SaturateInt(double value) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT_MAX;
  if (value <= -2147483648.0) return INT_MIN;
  return int(value);
}

int SaturateInt(long long value) {
  return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : int(value);
}

MTRX& MTRX::Init() { return *this = MTRX(); }

// True when scale or skew differs from the identity; the translation is not looked at.
int MTRX::IsValid() const {
  // Written as negations so that a NaN counts as different.
  return !(scaleX == 1) || !(scaleY == 1) || !(skewX == 0) || !(skewY == 0);
}

int MTRX::LayX(int x, int y) const {
  float v = scaleX * float(x) + skewX * float(y);
  // The product is cut toward zero before the translation is added in 64 bits: scaleX 0.5, x 3 and
  // translateX 10 give 1 + 10 = 11.
  return SaturateInt((long long)SaturateInt(double(v)) + translateX);
}

int MTRX::LayY(int x, int y) const {
  float v = skewY * float(x) + scaleY * float(y);
  return SaturateInt((long long)SaturateInt(double(v)) + translateY);
}

MTRX& MTRX::Transpose() {
  float k = skewX;
  skewX = skewY;
  skewY = k;
  return *this;
}

// A matrix with a determinant near zero is left unchanged, with no sign to the caller. Scale 2
// with translateX 10 becomes scale 0.5 with -5, so 3, mapped to 16, comes back as 3.
MTRX& MTRX::Invert() {
  float det = scaleX * scaleY - skewX * skewY;
  if (!(std::fabs(det) > SingularDeterminant)) return *this;  // NaN stays too
  float a = float(double(scaleY) / det);
  float b = float(-double(skewX) / det);
  float c = float(-double(skewY) / det);
  float d = float(double(scaleX) / det);
  float tx = a * float(translateX) + b * float(translateY);
  float ty = c * float(translateX) + d * float(translateY);
  scaleX = a;
  skewX = b;
  skewY = c;
  scaleY = d;
  // Negated in 64 bits: a translation saturated at INT_MIN maps to INT_MAX.
  translateX = SaturateInt(-(long long)SaturateInt(double(tx)));
  translateY = SaturateInt(-(long long)SaturateInt(double(ty)));
  return *this;
}

// Applies first, then second: a translation of 3 followed by scale 2 and translation 10 gives 16.
// The result must be a separate object from both operands, since its terms are written while
// theirs are still being read.
MTRX& MTRX::Combine(const MTRX& first, const MTRX& second) {
  scaleX = second.scaleX * first.scaleX + second.skewX * first.skewY;
  skewX = second.scaleX * first.skewX + second.skewX * first.scaleY;
  skewY = second.skewY * first.scaleX + second.scaleY * first.skewY;
  scaleY = second.skewY * first.skewX + second.scaleY * first.scaleY;
  translateX = second.LayX(first.translateX, first.translateY);
  translateY = second.LayY(first.translateX, first.translateY);
  return *this;
}

MTRX& MTRX::Interpolate(const MTRX& from, const MTRX& to, int ratio) {
  double t = ratio / 65536.0;
  scaleX = float(from.scaleX + (double(to.scaleX) - from.scaleX) * t);
  skewX = float(from.skewX + (double(to.skewX) - from.skewX) * t);
  skewY = float(from.skewY + (double(to.skewY) - from.skewY) * t);
  scaleY = float(from.scaleY + (double(to.scaleY) - from.scaleY) * t);
  // 64-bit products: translations far apart must not overflow.
  long long dx = (long long)to.translateX - from.translateX;
  long long dy = (long long)to.translateY - from.translateY;
  // The ratio is 16.16, so 32768 is halfway. The shift rounds down: halfway from 0 to 3 is 1, but
  // from 0 to -3 it is -2.
  translateX = SaturateInt(from.translateX + ((ratio * dx) >> 16));
  translateY = SaturateInt(from.translateY + ((ratio * dy) >> 16));
  return *this;
}

// Points are scaled first, then sheared, then rotated. Thus sx multiplies the first column and sy
// the second, shear included.
MTRX& MTRX::Compose(double sx, double sy, double degrees, double skew) {
  double theta = degrees * Pi / 180;
  double c = std::cos(theta), s = std::sin(theta);
  double a = c, b = -s, k = s, d = c;
  if (skew != 0) {
    // Rotation after the shear x' = x + skew * y.
    b = c * skew - s;
    d = s * skew + c;
  }
  if (sx != 1 || sy != 1) {
    a *= sx;
    k *= sx;
    b *= sy;
    d *= sy;
  }
  scaleX = float(a);
  skewX = float(b);
  skewY = float(k);
  scaleY = float(d);
  return *this;
}

// The first column's length is sx and its direction the rotation. The second column's part along
// that direction is the shear, and the length of the rest is sy. Scales are never negative: scaleX
// and scaleY of -1 come out as 1 and 1 at 180 degrees. A zero first column reads as rotation 0.
void MTRX::Decompose(double& sx, double& sy, double& degrees, double& skew) const {
  double cx = scaleX, cy = skewY;
  double dx = skewX, dy = scaleY;
  sx = std::hypot(cx, cy);
  double nx = 1, ny = 0;
  if (sx > 0) {
    nx = cx / sx;
    ny = cy / sx;
  }
  skew = nx * dx + ny * dy;
  double px = dx - skew * nx, py = dy - skew * ny;
  sy = std::hypot(px, py);
  // A collapsed axis has no defined shear.
  if (sx > 0 && sy > 0)
    skew /= sy;
  else
    skew = 0;
  degrees = std::atan2(ny, nx) * 180 / Pi;
}

double MTRX::LayScaleX() const {
  double sx, sy, r, k;
  Decompose(sx, sy, r, k);
  return sx;
}

double MTRX::LayScaleY() const {
  double sx, sy, r, k;
  Decompose(sx, sy, r, k);
  return sy;
}

double MTRX::LayRotation() const {
  double sx, sy, r, k;
  Decompose(sx, sy, r, k);
  return r;
}

int MTRX::SetScaling(double sx, double sy) {
  double cx, cy, r, k;
  Decompose(cx, cy, r, k);
  // Zero, negative and NaN scales keep the current one, so one axis can be set alone.
  if (!(sx > 0)) sx = cx;
  if (!(sy > 0)) sy = cy;
  // Rebuilding only past the tolerance keeps rounding noise from being reported as a change.
  if (std::fabs(sx - cx) > Tolerance || std::fabs(sy - cy) > Tolerance) {
    Compose(sx, sy, r, k);
    return 1;
  }
  return 0;
}

int MTRX::SetRotation(double degrees) {
  double sx, sy, r, k;
  Decompose(sx, sy, r, k);
  if (std::fabs(degrees - r) > Tolerance) {
    Compose(sx, sy, degrees, k);
    return 1;
  }
  return 0;
}

void MTRX::CumulateArea(AREA box, AREA& area) const {
  if (!box.IsValid()) return;
  // Right and bottom are exclusive, so 0 to 10 maps 0 and 9. All four corners are needed because
  // after a rotation any of them can be outermost.
  int r = box.right - 1, b = box.bottom - 1;
  const int xs[4] = {box.left, box.left, r, r};
  const int ys[4] = {box.top, b, box.top, b};
  for (int i = 0; i < 4; i++) area.Include(LayX(xs[i], ys[i]), LayY(xs[i], ys[i]));
}

TNLZ& TNLZ::Init() { return *this = TNLZ(); }

// True when the transform changes something; a multiplier of 256 stands for one.
int TNLZ::IsValid() const {
  return mulRed != 256 || mulGreen != 256 || mulBlue != 256 || mulAlpha != 256 || addRed || addGreen ||
         addBlue || addAlpha;
}

int TNLZ::Map(int v, int multiplier, int addend) {
  // 200 with multiplier 128 and addend 10 gives 100 + 10 = 110; the sum is clamped only at the
  // end.
  return ClampByte((((long long)v * multiplier) >> 8) + addend);
}

TINT TNLZ::LayTransform(TINT colour) const {
  TINT out;
  out.alpha = uint8_t(LayAlpha(colour.alpha));
  out.red = uint8_t(LayRed(colour.red));
  out.green = uint8_t(LayGreen(colour.green));
  out.blue = uint8_t(LayBlue(colour.blue));
  return out;
}

TNLZ& TNLZ::Combine(const TNLZ& first, const TNLZ& second) {
  // 64-bit products, saturated: nested transforms must not overflow.
  auto mul = [](int a, int b) { return SaturateInt(((long long)a * b) >> 8); };
  auto add = [](int a, int b) { return SaturateInt((long long)a + b); };
  mulRed = mul(first.mulRed, second.mulRed);
  mulGreen = mul(first.mulGreen, second.mulGreen);
  mulBlue = mul(first.mulBlue, second.mulBlue);
  mulAlpha = mul(first.mulAlpha, second.mulAlpha);
  addRed = add(first.addRed, second.addRed);
  addGreen = add(first.addGreen, second.addGreen);
  addBlue = add(first.addBlue, second.addBlue);
  addAlpha = add(first.addAlpha, second.addAlpha);
  return *this;
}
