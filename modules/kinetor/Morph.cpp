/*
 * Blends a start and an end state into one ordinary shape and draws it. Render builds a local FSHP
 * on each call, so no blended shape is kept between drawings. BuildShape adds the fill and line
 * groups first, because the edges point into them, then walks both vertex lists in step and sets
 * the bounds last. LayArea and BuildShape both take the raw ratio and weigh it themselves, so
 * callers must not pass a value that went through Weight.
 */
#include "Morph.h"

#include "Shape.h"

namespace {
// Coordinates, widths and gradient ratios round down; colours to nearest.
int Mix(int a, int b, long long r) { return SaturateInt(a + (((long long)b - a) * r >> 16)); }

TINT MixColour(TINT a, TINT b, long long r) {
  // Adding half of 65536 before the shift gives the rounding: from 0 to 255 at r = 32769 the sum
  // is 8388863, which shifts down to 128.
  auto one = [&](int x, int y) { return uint8_t(x + (((long long)(y - x) * r + 0x8000) >> 16)); };
  TINT t;
  t.alpha = one(a.alpha, b.alpha);
  t.red = one(a.red, b.red);
  t.green = one(a.green, b.green);
  t.blue = one(a.blue, b.blue);
  return t;
}
}  // namespace

int MRPH::LayArea(AREA& area, unsigned ratio) {
  long long r = Weight(ratio);
  area = AREA(Mix(startBounds.left, endBounds.left, r), Mix(startBounds.top, endBounds.top, r),
              Mix(startBounds.right, endBounds.right, r), Mix(startBounds.bottom, endBounds.bottom, r));
  return area.IsValid();
}

void MRPH::BuildShape(FSHP& shape, unsigned ratio) {
  long long r = Weight(ratio);
  STYLE_GROUP<FILL_DSCR>* fillGroup = fills.count > 0 ? shape.AddFillGroup(int(fills.count)) : nullptr;
  for (int i = 0; fillGroup && i < fillGroup->count; i++) {
    const MRPH_FILL& m = fills.data[i];
    FILL_DSCR& f = fillGroup->styles[i];
    f.kind = uint8_t(m.kind);
    if (m.kind == FillSolid) {
      f.colour = MixColour(m.startColour, m.endColour, r);
    } else if (m.kind & 0x10) {
      f.styleMatrix.Interpolate(m.startMatrix, m.endMatrix, int(r));
      f.stopCount = uint8_t(m.stopCount < MaxGradientStops ? m.stopCount : MaxGradientStops);
      for (int k = 0; k < f.stopCount; k++) {
        f.ratios[k] = uint8_t(Mix(m.startRatios[k], m.endRatios[k], r));
        f.stops[k] = MixColour(m.startStops[k], m.endStops[k], r);
      }
    } else if (m.kind & 0x40) {
      f.styleMatrix.Interpolate(m.startMatrix, m.endMatrix, int(r));
      f.bitmap = m.image;
    }
    f.alias = nullptr;
  }
  STYLE_GROUP<LINE_DSCR>* lineGroup = lines.count > 0 ? shape.AddLineGroup(int(lines.count)) : nullptr;
  for (int i = 0; lineGroup && i < lineGroup->count; i++) {
    const MRPH_LINE& m = lines.data[i];
    int w = Mix(m.startWidth, m.endWidth, r);
    lineGroup->styles[i].width = int16_t(w < 0 ? 0 : w > 0x7fff ? 0x7fff : w);
    lineGroup->styles[i].colour = MixColour(m.startColour, m.endColour, r);
  }
  // Style indexes count from 1. Index 0, or one past the group, gives null, which stands for no
  // style on that side.
  auto fillAt = [&](unsigned index) -> FILL_DSCR* {
    return fillGroup && index && int(index) <= fillGroup->count ? &fillGroup->styles[index - 1] : nullptr;
  };
  auto lineAt = [&](unsigned index) -> LINE_DSCR* {
    return lineGroup && index && int(index) <= lineGroup->count ? &lineGroup->styles[index - 1] : nullptr;
  };
  // The walk ends with the shorter outline. Moves and style indexes are read from the start
  // outline alone, while one curved side is enough to trace a curve, since a straight edge has a
  // control point to mix as well.
  for (MRPH_VRTX *a = outlines[0], *b = outlines[1]; a && b; a = a->next, b = b->next) {
    int x = Mix(a->x, b->x, r), y = Mix(a->y, b->y, r);
    if (a->flags & VERTEX_MOVE) {
      shape.StartFigure(x, y);
    } else if ((a->flags | b->flags) & VERTEX_CURVE) {
      shape.TraceCurve(Mix(a->control.x, b->control.x, r), Mix(a->control.y, b->control.y, r), x, y,
                       fillAt(a->fill0), fillAt(a->fill1), lineAt(a->line));
    } else {
      shape.TraceLine(x, y, fillAt(a->fill0), fillAt(a->fill1), lineAt(a->line));
    }
  }
  AREA bounds;
  LayArea(bounds, ratio);
  shape.bounds = bounds;
}

void MRPH::Render(PLTT& plotter, MTRX& matrix, TNLZ& transform, ROLE* role) {
  FSHP shape;
  BuildShape(shape, role ? role->ratio : 0);
  shape.Render(plotter, matrix, transform, role);
}
