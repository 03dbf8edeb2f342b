// The placement matrix MTRX and the colour transform TNLZ of SWF movies:
// every character, display list and the plotter map points and colours
// through them.
#pragma once
#include <cstdint>

#include "core/Geometry.h"
#include "imaging/Pixmap.h"

// Float to int, truncating toward zero; NaN gives 0 and values beyond the
// int range saturate, so hostile matrices never reach undefined conversions.
int SaturateInt(double value);
int SaturateInt(long long value);

// x' = trunc(sx*x + kx*y) + tx, y' = trunc(ky*x + sy*y) + ty.
struct MTRX {
  float scaleX = 1;
  float skewX = 0;  // x' per unit of y
  float skewY = 0;  // y' per unit of x
  float scaleY = 1;
  int32_t translateX = 0;
  int32_t translateY = 0;

  MTRX& Init();
  MTRX& Copy(const MTRX& other) { return *this = other; }
  int IsValid() const;  // the linear part is not the identity

  int LayX(int x, int y) const;
  int LayY(int x, int y) const;

  MTRX& Transpose();
  MTRX& Invert();
  // Applies `first`, then `second`; must be a third matrix.
  MTRX& Combine(const MTRX& first, const MTRX& second);
  MTRX& Interpolate(const MTRX& from, const MTRX& to, int ratio);
  MTRX& Compose(double sx, double sy, double degrees, double skew);
  void Decompose(double& sx, double& sy, double& degrees, double& skew) const;
  double LayScaleX() const;
  double LayScaleY() const;
  double LayRotation() const;
  int SetScaling(double sx, double sy);
  int SetRotation(double degrees);
  void CumulateArea(AREA box, AREA& area) const;
};

// Multipliers (256 = 1.0) and addends per channel red, green, blue, alpha.
struct TNLZ {
  int32_t mulRed = 256;
  int32_t mulGreen = 256;
  int32_t mulBlue = 256;
  int32_t mulAlpha = 256;
  int32_t addRed = 0;
  int32_t addGreen = 0;
  int32_t addBlue = 0;
  int32_t addAlpha = 0;

  TNLZ& Init();
  TNLZ& Copy(const TNLZ& other) { return *this = other; }
  int IsValid() const;

  int LayRed(int v) const { return Map(v, mulRed, addRed); }
  int LayGreen(int v) const { return Map(v, mulGreen, addGreen); }
  int LayBlue(int v) const { return Map(v, mulBlue, addBlue); }
  int LayAlpha(int v) const { return Map(v, mulAlpha, addAlpha); }
  TINT LayTransform(TINT colour) const;
  TNLZ& Combine(const TNLZ& first, const TNLZ& second);

  static int Map(int v, int multiplier, int addend);
};
