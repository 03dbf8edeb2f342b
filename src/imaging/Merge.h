// MergeRaster: composites a rectangle of one pixmap onto another in one of
// sixteen mix modes weighted by an opacity. The destination ends FullTint
// (straight alpha); a source below 8 bits becomes Indexed8 for every mode
// but Over. The movie-player bundle binds this function by name.
#pragma once
#include "imaging/Pixmap.h"

enum MIX_MODE : unsigned {
  MixOver = 0,
  MixUnder,
  MixInside,
  MixOutside,
  MixIntersect,
  MixReplace,
  MixAdd,
  MixSubtract,
  MixDivide,
  MixContrast,
  MixConverge,
  MixDiverge,
  MixSupplement,
  MixReveal,
  MixClip,
  MixErase,
  MixModeCount
};

// Merges the w x h rectangle at (sx, sy) of src onto dst at (dx, dy); w or h
// 0x80000000 means the source's full width or height. Returns 1 also when
// nothing is left after clipping; 0 for an invalid pixmap or a failed
// conversion. The last argument has no effect.
int MergeRaster(PXMP& src, int sx, int sy, PXMP& dst, int dx, int dy, int w, int h,
                unsigned mode, unsigned opacity, unsigned reserved);

// The widest processor-specific kernels Over may use (where the processor
// has them), so that tests can hold each against the plain loop.
enum : int { MergeKernelsPlain = 0, MergeKernelsAvx2 = 1, MergeKernelsAvx512 = 2, MergeKernelsAll = 2 };
void LimitMergeKernels(int level);
