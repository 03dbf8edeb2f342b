// The placement walk: a plot's box carried out through its containers'
// origins, scroll offsets, relative offsets, clips and transforms. Apart
// from the rest of placement (fonts, visible parts), so that layout alone
// links it.
#include <algorithm>

#include "composer/Composer.h"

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

}  // namespace

PLOT_PLACE HTML_CMPS::PlaceInContainers(const PLOT* p, unsigned flags, PAIR origin) {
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
  box.left += origin.x, box.right += origin.x, box.top += origin.y, box.bottom += origin.y;
  Shift(clip, origin.x, origin.y);
  return at;
}
