// The marker of a list item: a number, letters or roman numerals followed
// by ". ", a square, a disc, a circle or a disclosure triangle, placed
// beside the item's first line.
#include <cmath>

#include "composer/Composer.h"
#include "imaging/Pixmap.h"
#include "sys/Graphics.h"
#include "composer/Overlay.h"
#include "imaging/FreeType.h"
#include "widgets/Painter.h"

namespace {

// A disc or a ring inscribed in the size x size cell at (x, y).
void Round(GRPH& g, int x, int y, int size, int colour, bool filled) {
  double r = size / 2.0, cx = x + r;
  for (int row = 0; row < size; ++row) {
    double dy = row + 0.5 - r;
    double half = std::sqrt(std::max(0.0, r * r - dy * dy));
    int a = int(std::lround(cx - half)), b = int(std::lround(cx + half));
    if (filled) {
      PNTR::RenderGround(g, AREA(a, y + row, b, y + row + 1), colour, 255, PAIR(0, 0));
    } else {
      double inner = std::sqrt(std::max(0.0, (r - 1) * (r - 1) - dy * dy));
      int c = int(std::lround(cx - inner)), d = int(std::lround(cx + inner));
      if (std::fabs(dy) >= r - 1) c = d = b;
      PNTR::RenderGround(g, AREA(a, y + row, std::max(a + 1, c), y + row + 1), colour, 255, PAIR(0, 0));
      PNTR::RenderGround(g, AREA(std::min(b - 1, d), y + row, b, y + row + 1), colour, 255, PAIR(0, 0));
    }
  }
}

}  // namespace

void HTML_CMPS::RenderBullet(PLOT* plot, HTML_ELMT* e, GRPH& g, PLOT_RSLT& r) {
  FREE_FONT* font = r.font;
  if (!font) return;
  HTML_ELMT* parent = e->LayStemElement();
  unsigned code = MarkerCode(e);
  if (code == FRMT_MARKER_NONE) return;
  int x0 = r.box.left, top = r.box.top, bottom = r.box.bottom;
  // A marker on a line of its own has that line for its band; otherwise the
  // first run of the item gives the band, and a run scrolled away hides it.
  const ELMT_LYOT* lay = static_cast<const ELMT_LYOT*>(e->layout);
  // On a line of its own the band is where a run of the font would stand.
  if (lay && lay->markerLine > 0) {
    top += (lay->markerLine - font->lineHeight) / 2;
    bottom = top + font->lineHeight;
  }
  for (HTML_NODE* n = lay && lay->markerLine > 0 ? nullptr : e->branch; n; n = n->LayNextNodeWithin(e)) {
    if (!n->IsRecord()) continue;
    PLOT* run = FirstPlot(n, shownSet);
    if (!run || !run->IsValid()) continue;
    PLOT_RSLT rr;
    int shown = TransformPlot(run, rr, 0);
    if (!shown) return;
    if (overlay) rr.box.top -= overlay->origin.y, rr.box.bottom -= overlay->origin.y;
    top = rr.box.top, bottom = rr.box.bottom;
    break;
  }
  (void)plot;
  // An inside marker fills the room its item's first line left for it.
  int inner = InsideMarkerRoom(e, font);
  int band = bottom - top;
  int colour = int(r.color & 0xFFFFFF);
  // An outside marker shows beyond the item's clip, within the page's.
  auto reach = [&](int x) {
    if (e->format->bullet_side != 1 || r.clip.IsEmpty() || x >= r.clip.left) return;
    r.visible.Include(x, top);
    r.visible.Clip(clipArea);
    AREA shown = r.visible;
    if (overlay) shown.left -= overlay->origin.x, shown.right -= overlay->origin.x, shown.top -= overlay->origin.y,
                 shown.bottom -= overlay->origin.y;
    g.Clip(shown);
  };
  char16_t text[16];
  if (int n = MarkerText(code, MarkerNumber(e), text)) {
    int w = font->Measure(text, n, 0);
    reach(x0 - w + inner);
    font->Render(text, n, *g.pixmap, x0 - w + inner, top + (band - font->lineHeight) / 2, colour, 255, 0, g.clip);
    return;
  }
  if (code == FRMT_MARKER_SQUARE || code == FRMT_MARKER_DISC || code == FRMT_MARKER_CIRCLE) {
    int em = font->pixelsPerEm;
    int size = em < 10 ? 5 : em < 20 ? 7 : (em / 3) | 1;
    int x = x0 - em + inner, y = top + (band - size + 1) / 2;
    reach(x);
    if (code == FRMT_MARKER_SQUARE)
      PNTR::RenderGround(g, AREA(x, y, x + size - 1, y + size - 1), colour, 255, PAIR(0, 0));
    else
      Round(g, x, y, size, colour, code == FRMT_MARKER_DISC);
    return;
  }
  if (code == FRMT_MARKER_SUMMARY) {
    int u = MarkerTriangleSize(font);
    int x = x0 - u / 2 - u + inner;
    reach(x);
    g.SetForeground(colour);
    bool open = parent && parent->tag == HTML_TAG_DETAILS && parent->FindProperty(u"open");
    if (open)
      PNTR::RenderArrow(g, x + u / 4 - 1, top + (band - u / 2) / 2, u, 3);
    else
      PNTR::RenderArrow(g, x + (u - 1) / 2, top + (band + 1 - u) / 2, u, 1);
  }
}
