/*
 * Keeps a drawing layer's raster at the size of the frame and repaints it from the fill with the
 * layer's picture merged on top. Configure does this through Clear when the geometry changes, and
 * Clear reports the whole frame as changed and unsets rendered. In this base TraceDrawing draws
 * nothing and RenderDrawing just marks the state rendered, so a maker has to be registered before
 * a layer is made if its strokes are to show.
 */
#include "workspace/DrawSite.h"

#include "imaging/Merge.h"
#include "imaging/Scale.h"

namespace {
DRAW_SITE_MAKER Maker = nullptr;
}

void RegisterDrawSite(DRAW_SITE_MAKER maker) { Maker = maker; }

DRAW_SITE* MakeDrawSite() { return Maker ? Maker() : new DRAW_SITE; }

DRAW_SITE::DRAW_SITE()
    : rendered(0), configured(0), sourceX(0), sourceY(0), sourceWidth(0), sourceHeight(0), frameWidth(0),
      frameHeight(0) {}

int DRAW_SITE::Configure(int sx, int sy, int sw, int sh, int fw, int fh, PXMP& picture, FILL_CORE& fill) {
  // Returning early keeps what is already drawn. The picture and the fill are not compared, so a
  // change in them alone does not repaint the drawing.
  bool same = configured && sx == sourceX && sy == sourceY && sw == sourceWidth && sh == sourceHeight &&
              fw == frameWidth && fh == frameHeight;
  if (same) return 1;
  // Unset until the raster exists, so that after a failure the next call tries again instead of
  // matching the old geometry.
  configured = 0;
  if (fw <= 0 || fh <= 0 || !drawing.Configure(fw, fh, 32, 0, 0)) return 0;
  sourceX = sx, sourceY = sy, sourceWidth = sw, sourceHeight = sh, frameWidth = fw, frameHeight = fh;
  configured = 1;
  Clear(picture, fill);
  return 1;
}

int DRAW_SITE::TraceDrawing(unsigned, PAIR, DRAW_DESK&, unsigned) { return 0; }

int DRAW_SITE::RenderDrawing() {
  rendered = 1;
  return configured;
}

void DRAW_SITE::Clear(PXMP& picture, FILL_CORE& fill) {
  if (!drawing.IsValid()) return;
  fill.Paint(drawing, AREA());
  if (picture.IsValid()) {
    // The picture's source part, scaled to the frame.
    PXMP part;
    if (part.Configure(frameWidth, frameHeight, 32, 0, 0)) {
      part.Clear();
      ScaleRaster(picture, sourceX, sourceY, sourceWidth, sourceHeight, part, 0, 0, frameWidth, frameHeight, 0);
      MergeRaster(part, 0, 0, drawing, 0, 0, frameWidth, frameHeight, MixOver, 255, 0);
    }
  }
  drawingArea = AREA(0, 0, frameWidth, frameHeight);
  overlayArea.Clear();
  changed[0] = drawingArea;
  changed[1].Clear();
  rendered = 0;
}

void DRAW_SITE::Erase() {
  overlay.Erase();
  // The drawing raster stays, but with configured unset the next Configure clears it again even at
  // the same geometry.
  overlayArea.Clear();
  changed[0].Clear();
  changed[1].Clear();
  rendered = 0;
  configured = 0;
}

int DRAW_SITE::Replicate(DRAW_SITE& other) {
  sourceX = other.sourceX, sourceY = other.sourceY, sourceWidth = other.sourceWidth;
  sourceHeight = other.sourceHeight, frameWidth = other.frameWidth, frameHeight = other.frameHeight;
  drawing.Erase();
  if (other.drawing.IsValid() && !drawing.Replicate(other.drawing)) return 0;
  drawingArea = other.drawingArea;
  configured = other.configured;
  rendered = 0;
  return 1;
}
