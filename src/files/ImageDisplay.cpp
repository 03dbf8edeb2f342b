// DisplayImage: pixmaps drawn straight into a window through its drawing
// context. Only this file needs the system layer.
#include "imaging/Alpha.h"
#include "files/ImageDisplay.h"
#include "imaging/Fills.h"
#include "imaging/Raster.h"
#include "imaging/Scale.h"
#include "sys/Graphics.h"

namespace {

// Paints the part of the outer area not covered by the inner one.
void PaintMargins(GRPH& context, AREA outer, AREA inner, int colour) {
  // Clipping first keeps the bands inside the outer area when the picture reaches beyond it.
  inner.Clip(outer);
  // The top and bottom bands take the full width and the side bands only the inner height, so none
  // overlap. With outer 0,0,100,80 and inner 10,20,60,50 the left band is 0,20,10,50.
  AREA bands[4] = {AREA(outer.left, outer.top, outer.right, inner.top),
                   AREA(outer.left, inner.bottom, outer.right, outer.bottom),
                   AREA(outer.left, inner.top, inner.left, inner.bottom),
                   AREA(inner.right, inner.top, outer.right, inner.bottom)};
  AREA kept[4];
  int n = 0;
  for (AREA& b : bands)
    if (b.IsValid()) kept[n++] = b;
  if (n) context.Fill(kept, n, colour < 0 ? 0xFFFFFF : colour);
}

}  // namespace

int DisplayImage(PXMP& image, WNDW& window, int x, int y) {
  if (!image.valid) return 0;
  GRPH context;
  if (!context.Configure(window)) return 0;
  context.Hold();
  int result = context.Depict(image, x, y, -1, 0);
  context.Release();
  return result;
}

// Prepares a private copy and draws that, leaving the caller's image as it was. Each early return
// comes before the first painting, so those failures leave the window untouched.
int DisplayImage(PXMP& image, WNDW& window, int x, int y, int scale, int background, unsigned flags) {
  if (!image.valid) return 0;
  GRPH context;
  if (!context.Configure(window)) return 0;
  int ww = context.width, wh = context.height, bits = context.depth;
  AREA place = PlanDisplay(image.width, image.height, ww, wh, x, y, scale);
  int tw = place.right - place.left, th = place.bottom - place.top;
  // Shallow displays get stronger dithering: a depth of 15 gives 80, 16 gives 40, and 24 or more
  // gives none.
  int amount = (flags & DisplayNoDither) ? 0 : bits <= 15 ? 80 : bits < 24 ? 40 : 0;

  PXMP work;
  if (!work.Configure(image.width, image.height, 32, -1, PXMP::KeepFlags)) return 0;
  if (!CopyRaster(image, 0, 0, work, 0, 0, image.width, image.height, 0)) return 0;
  // Scaling changes work in place, so the copy at the original size has to come first.
  if ((tw != image.width || th != image.height) && !ScaleImage(work, tw, th, 0)) return 0;
  if (amount > 0) DitherImage(work, amount, AREA(), 0, 0, 0);
  // Transparent pixels need something beneath them: the given colour, or the basement when none is
  // given or the flag asks for it.
  if (!image.opaque) {
    if (background >= 0 && !(flags & DisplayBasement)) SaturateAlpha(work, background, 0);
    else SupplyBasement(work, 0, 0, 0, work.width, work.height, 0, 0);
  }
  if (th < wh || tw < ww) PaintMargins(context, AREA(0, 0, ww, wh), place, background);
  context.Hold();
  int result = context.Depict(work, place.left, place.top, background, 0x2000000);
  context.Release();
  return result;
}
