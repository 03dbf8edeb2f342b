// Colour-model conversion: PXMP::ConvertModel is declared in Pixmap.h; these
// are the direct converters it chains (each refuses a pixmap of another model).
#pragma once
#include "imaging/Pixmap.h"

int Indexed1ToIndexed4(PXMP& p);
int Indexed4ToIndexed8(PXMP& p);
int GrayscaleToIndexed8(PXMP& p);
int AlphacityToIndexed8(PXMP& p);
int Indexed8ToGrayscale(PXMP& p);
int RgbColorToGrayscale(PXMP& p);
int FullTintToGrayscale(PXMP& p);
// Only for a mask marked opaque.
int AlphacityToGrayscale(PXMP& p);
int Indexed1ToAlphacity(PXMP& p);
int Indexed8ToRgbColor(PXMP& p);
int GrayscaleToRgbColor(PXMP& p);
int AlphacityToRgbColor(PXMP& p);
int FullTintToRgbColor(PXMP& p);
int Indexed8ToFullTint(PXMP& p);
int GrayscaleToFullTint(PXMP& p);
int AlphacityToFullTint(PXMP& p);
int RgbColorToFullTint(PXMP& p);
