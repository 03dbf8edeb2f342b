// Where a plot lands on the layer: its box placed through its containers
// (PlacementWalk.cpp), the part of it asked for, its clip and the part that
// is visible, with its font and decorations scaled as it is.
#include <cstring>

#include "composer/Composer.h"
#include "imaging/FreeType.h"
#include "style/ElementLayer.h"

void PLOT_RSLT::Reset() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

void PLOT_RSLT::ReleaseFont() {
  if (fontOwned && font && font->face) font->face->ReleaseFont(*font, 1);
  if (fontOwned) font = nullptr;
  fontOwned = 0;
}

namespace {

// Fills the plot's transform from its element's resolved one.
void ResolvePlotTransform(PLOT* p, FRMT_MTRC& metrics) {
  HTML_ELMT* e = p->element;
  FRMT_PLOT box;
  box.element = e;
  box.area = p->box;
  for (int i = 0; i < 4; ++i) box.margin[i] = p->margins[i], box.border[i] = p->borders[i], box.padding[i] = p->paddings[i];
  ELMT_LAYR(e).ResolveTransform(&box, metrics);
  p->translateX = box.displace_x;
  p->translateY = box.displace_y;
  p->scaleX = box.scale_x;
  p->scaleY = box.scale_y;
  p->rotation = box.rotation;
}

}  // namespace

bool HTML_CMPS::IsOutOfView(PLOT* p) {
  AREA repainting = dirtyArea;
  dirtyArea = clipArea.IsEmpty() ? pageArea : clipArea;
  PLOT_RSLT r;
  int shown = TransformPlot(p, r, PLACE_TRANSFORMS);
  r.ReleaseFont();
  dirtyArea = repainting;
  return !shown;
}

int HTML_CMPS::TransformPlot(PLOT* p, PLOT_RSLT& r, unsigned flags) {
  r.Reset();
  if (!p) return 0;
  HTML_ELMT* e = p->element;
  if ((flags & PLACE_RESOLVE) && e && !p->IsRun() && (p->plotFlags & PLOT_TRANSFORM)) {
    metrics.fonts = page ? page->LayFonts() : metrics.fonts;
    ResolvePlotTransform(p, metrics);
  }
  const bool layer = !(flags & (PLACE_NO_SCROLL | PLACE_NO_ORIGIN));
  const PLOT_PLACE at = PlaceInContainers(p, flags, layer ? PAIR(pageArea.left, pageArea.top) : PAIR());
  AREA box = at.box, clip = at.clip;
  const int sx = at.scaleX, sy = at.scaleY, turn = at.turn;
  if (const PLOT* q = at.carrier) {
    r.translation = PAIR(q->translateX, q->translateY);
    r.scale[0] = q->scaleX, r.scale[1] = q->scaleY;
    r.turn = q->rotation;
  }
  r.needsOverlay = at.overlay;
  // Font and decorations, scaled with the transforms met.
  r.font = RunFont(p);
  bool scaled = sx != 0x10000 || sy != 0x10000;
  ELMT_LYOT* own = e ? Peek(e) : nullptr;
  for (int i = 0; i < 4; ++i) {
    int s = (i & 1) ? sy : sx;
    int m = p->margins[i] < 0 ? 0 : p->margins[i];
    r.margins[i] = scaled ? FixMul(m, s) : m;
    r.paddings[i] = scaled ? FixMul(p->paddings[i], s) : p->paddings[i];
    r.borders[i] = scaled ? FixMul(p->borders[i], s) : p->borders[i];
  }
  r.extent[0] = scaled ? FixMul(p->selectFrom, sx) : p->selectFrom;
  r.extent[1] = scaled ? FixMul(p->selectTo, sy) : p->selectTo;
  if (own && !p->IsRun()) r.scroll = PAIR(scaled ? FixMul(own->scrollX, sx) : own->scrollX, scaled ? FixMul(own->scrollY, sy) : own->scrollY);
  if (scaled && (flags & PLACE_FONT) && r.font) {
    if (FREE_FONT* t = r.font->Transform(sx, sy, turn)) r.font = t, r.fontOwned = 1;
  }
  // The box asked for.
  if (flags & (PLACE_BORDER_BOX | PLACE_PADDING_BOX | PLACE_CONTENT_BOX)) {
    int k[4];
    for (int i = 0; i < 4; ++i) {
      k[i] = r.margins[i];
      if (flags & (PLACE_PADDING_BOX | PLACE_CONTENT_BOX)) k[i] += r.borders[i];
      if (flags & PLACE_CONTENT_BOX) k[i] += r.paddings[i];
    }
    box.Expand(-k[0], -k[1], -k[2], -k[3]);
  }
  r.box = box;
  r.clip = clip;
  AREA visible = box;
  visible.Normalize();
  if (turn) {
    PAIR centre(visible.LayCenterX(), visible.LayCenterY());
    visible.Rotate(turn / 100.0, centre);
    visible.Expand(2);
    if (!clip.IsEmpty() && clip.IsValid()) {
      clip.Rotate(turn / 100.0, centre);
      clip.Expand(2);
      r.clip = clip;
    }
  }
  if (!clip.IsEmpty()) visible.Clip(clip);
  // An outside marker stands left of its item's box and of the clip its
  // containers give, and shows even when that box is empty.
  if (e && !turn && !p->IsRun() && e->format->bullet_side == 1 && r.font && box.bottom > box.top &&
      IsListItem(e) && MarkerCode(e) != FRMT_MARKER_NONE) {
    AREA marker(box.left - MarkerReachEms * r.font->pixelsPerEm, box.top, std::max(box.right, box.left + 1), box.bottom);
    if (!clipArea.IsEmpty()) marker.Clip(clipArea);
    if (!visible.IsValid()) visible = marker;
    else if (marker.IsValid()) visible.Include(marker);
  }
  r.rotation = turn;
  r.opacity = e ? e->format->opacity : 255;
  if (flags & PLACE_RESOLVE) {
    // Hit tests compare with the border box: a pixel over a margin is not
    // over the box.
    AREA drawn = visible;
    if (!(flags & (PLACE_BORDER_BOX | PLACE_PADDING_BOX | PLACE_CONTENT_BOX))) {
      drawn = box;
      drawn.Expand(-r.margins[0], -r.margins[1], -r.margins[2], -r.margins[3]);
      drawn.Normalize();
      if (turn) {
        drawn.Rotate(turn / 100.0, PAIR(drawn.LayCenterX(), drawn.LayCenterY()));
        drawn.Expand(2);
      }
      if (!clip.IsEmpty()) drawn.Clip(clip);
    }
    if (!clipArea.IsEmpty()) drawn.Clip(clipArea);
    p->drawnArea = drawn.IsValid() ? drawn : AREA();
  }
  if (layer && !dirtyArea.IsEmpty()) {
    visible.Clip(dirtyArea);
    if (r.clip.IsEmpty()) r.clip = dirtyArea;
    else r.clip.Clip(dirtyArea);
  }
  r.visible = visible.IsValid() ? visible : AREA();
  return r.visible.IsValid() ? 1 : 0;
}
