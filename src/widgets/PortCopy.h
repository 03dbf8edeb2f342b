// CopyToPort: copies part of a widget's offscreen image into the port it is
// lent, cut to a clip rectangle first, so that a port without a platform
// context (a plain pixmap) is never written outside the clip either.
#pragma once
#include "core/Geometry.h"
#include "sys/Graphics.h"
#include "sys/Gadgets.h"

// w x h pixels from (sx, sy) of the image to (dx, dy) of the port, within clip
// (port coordinates).
inline void CopyToPort(GRPH& port, SIMG& image, int sx, int sy, int dx, int dy, int w, int h, AREA clip) {
  AREA a(dx, dy, dx + w, dy + h);
  a.Clip(clip);
  if (!a.IsValid()) return;
  port.Import(image, sx + a.left - dx, sy + a.top - dy, a.left, a.top, a.right - a.left, a.bottom - a.top);
}
