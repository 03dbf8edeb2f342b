// Where a plot lands on the layer: its box through its containers' origins,
// scroll offsets, relative offsets, clips and transforms, then the page
// origin, the clip and the part that is visible.
#include <algorithm>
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

// v scaled about centre c, both in 1/2048 px, back to whole pixels.
int ScaleAbout(int v, int64_t c, int scale, int64_t shift) {
  int64_t sub = int64_t(v) * FRMT_SUBPIXELS;
  int64_t moved = c + (sub - c) * scale / 0x10000 + shift;
  return int((moved + 1024) >> 11);
}

void ScaleArea(AREA& a, const AREA& about, int sx, int sy, int tx, int ty) {
  int64_t cx = (int64_t(about.left) + about.right) * FRMT_SUBPIXELS / 2;
  int64_t cy = (int64_t(about.top) + about.bottom) * FRMT_SUBPIXELS / 2;
  a.left = ScaleAbout(a.left, cx, sx, tx);
  a.right = ScaleAbout(a.right, cx, sx, tx);
  a.top = ScaleAbout(a.top, cy, sy, ty);
  a.bottom = ScaleAbout(a.bottom, cy, sy, ty);
}

void Shift(AREA& a, int x, int y) {
  if (a.IsEmpty()) return;
  a.left += x, a.right += x, a.top += y, a.bottom += y;
}

// Cuts the clip (the box when there is none yet) to the given rectangle on
// the axes asked for. A clip that leaves nothing stays one that shows
// nothing, never the all-zero rectangle that means no clip.
void CutClip(AREA& clip, const AREA& box, const AREA& cut, bool x, bool y) {
  if (clip.IsEmpty()) clip = box;
  if (!clip.IsValid()) return;
  if (x) clip.left = std::max(clip.left, cut.left), clip.right = std::min(clip.right, cut.right);
  if (y) clip.top = std::max(clip.top, cut.top), clip.bottom = std::min(clip.bottom, cut.bottom);
  if (!clip.IsValid()) clip = AREA(1, 1, 0, 0);
}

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

PLOT_PLACE HTML_CMPS::PlaceInContainers(const PLOT* p, unsigned flags) {
  PLOT_PLACE at;
  AREA& box = at.box;
  AREA& clip = at.clip;
  box = p->PaintedBox();
  bool noScroll = flags & PLACE_NO_SCROLL;
  for (const PLOT* q = p; q; q = q->container) {
    if (q != p) {
      int x = q->OriginX(), y = q->OriginY();
      // A box that hides its overflow scrolls only when a script moves it.
      if ((q->plotFlags & (PLOT_SCROLLING | PLOT_CLIP_X | PLOT_CLIP_Y)) && !noScroll)
        if (ELMT_LYOT* l = Peek(q->element)) x -= l->scrollX, y -= l->scrollY;
      box.left += x, box.right += x, box.top += y, box.bottom += y;
      Shift(clip, x, y);
      if (q->plotFlags & (PLOT_CLIP_X | PLOT_CLIP_Y)) {
        AREA pad = q->box;
        pad.Expand(-q->margins[0] - q->borders[0], -q->margins[1] - q->borders[1], -q->margins[2] - q->borders[2],
                   -q->margins[3] - q->borders[3]);
        CutClip(clip, box, pad, q->plotFlags & PLOT_CLIP_X, q->plotFlags & PLOT_CLIP_Y);
      }
    }
    unsigned layout = q->Layout();
    if (!q->IsRun() && (layout & LAYOUT_RELATIVE)) {
      box.left += q->offsetX, box.right += q->offsetX, box.top += q->offsetY, box.bottom += q->offsetY;
      Shift(clip, q->offsetX, q->offsetY);
    } else if (!q->IsRun() && (q->plotFlags & PLOT_CLIP_RECT)) {
      // The clip rectangle, packed left << 16 | right and top << 16 | bottom,
      // measured from the border box's corner.
      int x = q->box.left + q->margins[0], y = q->box.top + q->margins[1];
      AREA cut(x + int16_t(unsigned(q->offsetX) >> 16), y + int16_t(unsigned(q->offsetY) >> 16),
               x + int16_t(q->offsetX & 0xFFFF), y + int16_t(q->offsetY & 0xFFFF));
      CutClip(clip, box, cut, true, true);
    }
    if (!q->IsRun() && (q->plotFlags & PLOT_TRANSFORM)) {
      at.transformed = true;
      if (flags & PLACE_ANY_TRANSFORM) {
        // The carrier's box in the coordinates reached so far: its container's.
        AREA about = q == p ? box : q->box;
        if (q != p && (layout & LAYOUT_RELATIVE)) about.left += q->offsetX, about.right += q->offsetX,
                                                  about.top += q->offsetY, about.bottom += q->offsetY;
        at.carrier = q;
        ScaleArea(box, about, q->scaleX, q->scaleY, q->translateX, q->translateY);
        if (!clip.IsEmpty()) ScaleArea(clip, about, q->scaleX, q->scaleY, q->translateX, q->translateY);
        at.scaleX = FixMul(at.scaleX, q->scaleX);
        at.scaleY = FixMul(at.scaleY, q->scaleY);
        if (q->rotation) at.overlay = true, at.turn += q->rotation;
      }
    }
    if (!q->IsRun() && (q->plotFlags & PLOT_TRANSLUCENT)) at.overlay = true;
    if (layout & LAYOUT_FIXED) noScroll = true;
  }
  return at;
}

int HTML_CMPS::TransformPlot(PLOT* p, PLOT_RSLT& r, unsigned flags) {
  r.Reset();
  if (!p) return 0;
  HTML_ELMT* e = p->element;
  if ((flags & PLACE_RESOLVE) && e && !p->IsRun() && (p->plotFlags & PLOT_TRANSFORM)) {
    metrics.fonts = page ? page->LayFonts() : metrics.fonts;
    ResolvePlotTransform(p, metrics);
  }
  const PLOT_PLACE at = PlaceInContainers(p, flags);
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
  bool layer = !(flags & (PLACE_NO_SCROLL | PLACE_NO_ORIGIN));
  if (layer) {
    box.left += pageArea.left, box.right += pageArea.left, box.top += pageArea.top, box.bottom += pageArea.top;
    Shift(clip, pageArea.left, pageArea.top);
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
