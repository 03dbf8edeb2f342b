// The enlarged view of a paint resource.
#include "editor/ResourceZoom.h"

#include "editor/ResourcePreviews.h"
#include "imaging/Resources.h"
#include "sys/System.h"
#include "widgets/Painter.h"
#include "widgets/View.h"

namespace {
enum : unsigned { ZoomWindowFlags = 0x42, FrameFine = 10, AllSides = 15 };
int AtLeast(int v, int low) { return v < low ? low : v; }
}  // namespace

int RSRC_ZOOM::Show(VIEW& view, PAIR point, RAMP* gradient, TILE* pattern, MASK* filter) {
  // Any earlier window goes first, because its handle is overwritten below and could not be
  // deleted afterwards.
  Hide();
  if (gradient) width = height = GradientSide;
  else if (pattern) width = pattern->width, height = pattern->height;
  else if (filter) width = filter->width, height = filter->height;
  else return 0;
  // A gradient of 200 gives a window of 216, while a 16 x 16 tile would give 32 and is raised to
  // 70. Paint repeats this sum, so both must change together.
  int w = AtLeast(width + Margin, Smallest), h = AtLeast(height + Margin, Smallest);
  view.window.ToScreen(point);
  window.window = System.CreateWindow(nullptr, AREA(point.x, point.y, point.x + w, point.y + h), view.window.window,
                                      ZoomWindowFlags, nullptr, nullptr);
  if (!window.window) return 0;
  owner = &view;
  // The resource is borrowed, not copied: it must stay alive until Hide, since each Paint reads it
  // again through these pointers.
  ramp = gradient, tile = pattern, mask = filter;
  System.MakeWindowMapping(window.window, owner);
  window.Show(0);
  // Set before Paint, which returns at once while shown is 0.
  shown = 1;
  Paint();
  return 1;
}

void RSRC_ZOOM::Hide() {
  if (window.window) {
    // The mapping is dropped while both the handle and the owner are still known, before the
    // window is deleted.
    if (owner) System.DropWindowMapping(window.window, owner);
    System.DeleteWindow(window.window);
  }
  window.window = nullptr;
  owner = nullptr;
  ramp = nullptr, tile = nullptr, mask = nullptr;
  shown = 0;
}

void RSRC_ZOOM::Paint() {
  if (!shown) return;
  GRPH g;
  if (!g.Configure(window) || !g.Hold()) return;
  int w = AtLeast(width + Margin, Smallest), h = AtLeast(height + Margin, Smallest);
  AREA all(0, 0, w, h);
  g.background = Ground;
  g.Clear(all);
  PNTR::RenderFrame(g, all, 1, FrameFine, FrameColour, 255, AllSides, 0);
  // A 16 x 16 tile in the smallest window of 70 starts at 27, 27; a gradient starts at 8, 8.
  int x = (w - width) / 2, y = (h - height) / 2;
  if (ramp) ShowGradient(*ramp, g, x, y, width, height);
  else if (tile) ShowPattern(*tile, g, x, y, width, height, 0);
  else if (mask) ShowFilter(*mask, g, x, y, width, height, Ground);
  g.Release();
}
