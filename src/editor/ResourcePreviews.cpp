// Previews of gradients, patterns and filter masks.
#include "editor/ResourcePreviews.h"

#include "imaging/Alpha.h"
#include "imaging/Display.h"
#include "imaging/Fills.h"
#include "imaging/Resources.h"
#include "imaging/Scale.h"
#include "sys/Graphics.h"

namespace {

// Drawn straight from the pixmap, without a copy.
constexpr unsigned DepictDirect = 0x2000000;
// The preview background behind translucent resources: the light
// checkerboard.
constexpr int PreviewBasement = 0;
constexpr int WhiteBackground = 0xFFFFFF;

bool MakePixmap(PXMP& pixmap, int width, int height) {
  // Sides of zero or less are refused before Configure is tried, so the Show functions return 0
  // for a collapsed rectangle.
  return width > 0 && height > 0 && pixmap.Configure(width, height, 32, -1, PXMP::KeepFlags);
}

void ShowTranslucency(PXMP& pixmap) {
  if (pixmap.IsFullTinted()) SupplyBasement(pixmap, PreviewBasement, 0, 0, pixmap.width, pixmap.height, 0, 0);
}

// Centres the pixmap in the rectangle where it is smaller, then draws it.
int DepictCentred(PXMP& pixmap, GRPH& context, int x, int y, int width, int height) {
  // A pixmap 20 wide in a rectangle 50 wide moves right by 15; one as large as the rectangle, or
  // larger, keeps x and y.
  if (pixmap.width < width) x += (width - pixmap.width) / 2;
  if (pixmap.height < height) y += (height - pixmap.height) / 2;
  return context.Depict(pixmap, x, y, -1, DepictDirect);
}

}  // namespace

int ShowGradient(RAMP& ramp, GRPH& context, int x, int y, int width, int height) {
  if (!ramp.valid) return 0;
  PXMP pixmap;
  if (!MakePixmap(pixmap, width, height)) return 0;
  FillGradient(pixmap, ramp, 255, AREA(0, 0, width, height), 0);
  // The background goes in after the fill, and a ramp marked opaque skips it. ShowTranslucency
  // then asks the pixmap itself as well.
  if (!ramp.opaque) ShowTranslucency(pixmap);
  return context.Depict(pixmap, x, y, -1, DepictDirect);
}

int ShowPattern(TILE& tile, GRPH& context, int x, int y, int width, int height, int fill) {
  if (!tile.HasContent()) return 0;
  // A side of zero or less means the tile's own size. Otherwise fill takes the whole side, and
  // without it the smaller one wins: in a side of 40, a tile of 64 gives 40 and a tile of 16 gives
  // 16.
  int w = width <= 0 ? tile.width : (fill || width < tile.width ? width : tile.width);
  int h = height <= 0 ? tile.height : (fill || height < tile.height ? height : tile.height);
  PXMP pixmap;
  if (!MakePixmap(pixmap, w, h)) return 0;
  FillPattern(pixmap, tile, PAIR(0, 0), PAIR(0, 0), -1, 255, AREA(0, 0, w, h), 0x301);
  if (!tile.opaque) ShowTranslucency(pixmap);
  return DepictCentred(pixmap, context, x, y, width, height);
}

int ShowFilter(MASK& mask, GRPH& context, int x, int y, int width, int height, int background) {
  if (!mask.HasContent()) return 0;
  PXMP pixmap;
  // The conversion, the background and the scaling work on this copy, so the caller's mask keeps
  // its weights.
  if (!pixmap.Replicate(mask) || !pixmap.ConvertModel(Indexed8)) return 0;
  SaturateAlpha(pixmap, background < 0 ? WhiteBackground : background, 0);
  // Masks are shrunk, never enlarged: 30 x 30 weights in a 50 x 50 cell stay as they are and are
  // centred. A side of zero or less does not call for scaling.
  if ((width > 0 && width < mask.width) || (height > 0 && height < mask.height))
    if (!ScaleImage(pixmap, width, height, 1)) return 0;
  return DepictCentred(pixmap, context, x, y, width, height);
}
