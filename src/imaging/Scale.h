// Scaling of pixmaps and canvas fitting.
#pragma once
#include "imaging/Pixmap.h"

struct FILL_CORE;

enum : unsigned {
  ScaleFit = 0x1,          // fit the request to the picture's proportions
  ScaleCover = 0x2,        // ... covering the box
  ScaleKeepWidth = 0x4,
  ScaleKeepHeight = 0x8,
  ScaleAsGiven = 0x1000000,   // sizes as given: no checks, proportions or clamping
  ScaleNearest = 0x4000000,   // nearest-pixel scaling
};

int ScaleImage(PXMP& pxmp, int w, int h, unsigned flags);
// The part of what ScaleImage would make of a copy of pxmp at w x h, made
// alone into out (the same pixels and description); rows the picture does
// not have yet are left out. 0 when nothing of the part is made.
int ScaleImagePart(const PXMP& pxmp, int w, int h, unsigned flags, AREA part, PXMP& out);
int ScaleRaster(PXMP& src, int sx, int sy, int sw, int sh, PXMP& dst, int dx, int dy, int dw, int dh,
                unsigned flags);
int AdjustScaling(int w, int h, int& nw, int& nh, unsigned flags);
int FieldImage(PXMP& pxmp, int x, int y, int w, int h, FILL_CORE* fill, int* ox, int* oy, unsigned flags);

// Row scalers over whole rectangles: bpp 1, 3 or 4 bytes a pixel.
// ScaleDraft takes the nearest pixel (16.16 steps), ScaleBlend the area average.
void ScaleDraft(const uint8_t* src, int sw, int sh, long sstride, uint8_t* dst, int dw, int dh, long dstride,
                int bpp);
void ScaleBlend(const uint8_t* src, int sw, int sh, long sstride, uint8_t* dst, int dw, int dh, long dstride,
                int bpp);
// The part of the dw x dh picture ScaleDraft or ScaleBlend would make, alone:
// part's top left pixel lands at dst.
void ScaleDraftPart(const uint8_t* src, int sw, int sh, long sstride, int dw, int dh, AREA part, uint8_t* dst,
                    long dstride, int bpp);
void ScaleBlendPart(const uint8_t* src, int sw, int sh, long sstride, int dw, int dh, AREA part, uint8_t* dst,
                    long dstride, int bpp);
// ScaleBlend without the processor-specific kernels (the reference they are checked against).
void ScaleBlendPlain(const uint8_t* src, int sw, int sh, long sstride, uint8_t* dst, int dw, int dh, long dstride,
                     int bpp);
