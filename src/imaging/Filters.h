// Neighbourhood filters: convolution, box blur, sharpening, embossing, edge
// sketch, dissolve and scatter. All return 1 on success (also when nothing
// was to be done) and 0 for an invalid pixmap, a failed conversion or a
// failed allocation, which leaves the pixels as they were.
#pragma once
#include "core/Geometry.h"
#include "imaging/Pixmap.h"

// The built-in 3 x 3 kernels, index 1..30 (entry 0 unused), row by row.
extern const int FilterKernels[31][9];
// Top eight bits of the feedback masks of shift registers of 1..32 bits.
extern const uint8_t ShiftRandomMask[32];

// Index 1..30 selects a built-in kernel (half sizes 1); otherwise kernel
// holds (2 * halfHeight + 1) rows of (2 * halfWidth + 1) entries. Divisor 0
// divides by the sum of the entries; a sum of 0 as well changes nothing. A
// null edge colour repeats the area's edge pixels beyond its border.
int ConvolveImage(PXMP& pixmap, int index, const int* kernel, int halfWidth, int halfHeight,
                  int divisor, int bias, TINT* edge, AREA area);
// Moving-average blur of the area, repeated passes times.
int DiffuseImage(PXMP& pixmap, int radiusX, int radiusY, int passes, AREA area);
// Amount 0..100.
int SharpenImage(PXMP& pixmap, int amount);
// Level in percent.
int EmbossImage(PXMP& pixmap, int level, unsigned flags);
// Mode 1 grey, otherwise colour; gain and threshold in percent.
int SketchImage(PXMP& pixmap, int mode, int gain, int threshold, unsigned flags);
// Fades the alpha of amount percent of the pixels, in a fixed order.
int DissolveImage(PXMP& pixmap, int amount);
// Moves every pixel by a random offset of up to amount / 10 pixels.
int DisperseImage(PXMP& pixmap, int amount);
