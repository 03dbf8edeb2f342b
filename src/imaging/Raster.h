// Copying rectangles of pixels between pixmaps, converting models on the way.
#pragma once
#include "imaging/Pixmap.h"

// Flag: the caller has validated and clipped everything.
constexpr unsigned RasterChecked = 0x1000000u;

// Copies the w x h rectangle at (sx, sy) of src to (dx, dy) of dst. 1 also
// when the clipped rectangle is empty; 0 for an invalid source or a
// destination that cannot be configured or made Indexed8.
int CopyRaster(PXMP& src, int sx, int sy, PXMP& dst, int dx, int dy, int w, int h, unsigned flags);

// After pixels were written over area a of t: its rows count as arrived to
// a's bottom, and it is opaque when an opaque writing covered it whole, no
// longer when a translucent one touched it.
void NoteWritten(PXMP& t, const AREA& a, bool translucent);

// Repeats the pixmap's top-left tw x th block over the whole pixmap.
int TileRaster(PXMP& pxmp, int tw, int th);
