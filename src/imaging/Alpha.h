// Alpha flattening, premultiplication, tinting and colour transparency.
#pragma once
#include "imaging/Pixmap.h"

// Colour asking for the grey check pattern instead of one colour.
constexpr int CheckPattern = -6;

int SaturateAlpha(PXMP& pxmp, int colour, unsigned flags);
int SaturateAlpha(PXMP& pxmp, int colour1, int colour2, unsigned flags);
int BilevelAlpha(PXMP& pxmp, int colour, unsigned flags);
int ModulateIntensity(PXMP& pxmp, AREA area, unsigned flags);
int RestoreIntensity(PXMP& pxmp, AREA area, unsigned flags);
int RepaintImage(PXMP& pxmp, int colour, unsigned opacity, AREA area);
int MakeTransparent(PXMP& pxmp, int colour, int extend, int x, int y, int w, int h);
int ExtendColor(PXMP& pxmp, int colour, int amount);
