// Gaussian blur with separate horizontal and vertical radii.
#pragma once
#include "core/Geometry.h"
#include "imaging/Pixmap.h"

// Fixed-point kernels of the direct method: row r - 1 holds the weights of
// the offsets -r..0 of radius r (out of 4096; offsets 1..r mirror them).
extern const uint16_t GaussKern[9][10];

// Methods: 1 direct (radii up to 9), 2 recursive, 3 run-length (masks with
// long flat runs), 0 chosen by the radii and the content flags; any other
// method blurs nothing. 0 for an invalid pixmap, a failed conversion or a
// failed allocation (pixels unchanged), else 1.
int GaussianBlur(PXMP& pixmap, int radiusX, int radiusY, int method, AREA area);

// Coefficients of the recursive filter of standard deviation sigma: six
// arrays of five values each.
void SetIirConstants(double* np, double* nm, double* dp, double* dm, double* bdp, double* bdm, double sigma);
