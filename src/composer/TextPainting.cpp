// What a plot holds inside its box: the characters of a text run with its
// selection, ellipsis and lines, and replaced content drawn from its picture.
#include <algorithm>

#include "composer/Composer.h"
#include "imaging/Pixmap.h"
#include "sys/Graphics.h"
#include "imaging/FreeType.h"
#include "imaging/Lookup.h"
#include "style/ElementLayer.h"
#include "widgets/Painter.h"

namespace {

// The element whose line a run draws: the outermost of the consecutive
// ancestors that carry the same line bit.
HTML_ELMT* Decorator(HTML_ELMT* e, unsigned bit) {
  HTML_ELMT* d = e;
  for (HTML_ELMT* a = e ? e->LayStemElement() : nullptr; a && (a->format->text_decoration & bit); a = a->LayStemElement())
    d = a;
  return d;
}

enum : unsigned { LINE_UNDER = 0x1, LINE_THROUGH = 0x2, LINE_OVER = 0x4 };

// The baseline a decorating element draws its lines from, in the run's
// box coordinates: its own in-line box's, or the line's when it is the
// block, whatever vertical alignment moved the run within it.
int DecorationBaseline(const PLOT* run, const HTML_ELMT* d) {
  const PLOT* q = run;
  int shift = 0;  // the run's container's content origin in the coordinates q stands in
  for (const PLOT* c = q->container; c && c->element; q = c, c = c->container) {
    // An element without a box of its own between: q's baseline is its.
    if (c->element != d && c->element->Contains(d)) break;
    if (c->element == d || !(c->Layout() & LAYOUT_INLINE)) {
      if (q->bandBaseline == PLOT_NO_BASELINE) break;
      return q->bandBaseline - shift;
    }
    shift += c->OriginY();
  }
  return q->box.top + (q->ascent >= 0 ? q->ascent : 0) - shift;
}

// Where the font's line top lies below the run's top: a run whose glyphs
// a fallback face draws stands on that face's ascent, while the font puts
// the baseline one ascent of its own below the top it is given. Scaled
// with the font painted in.
int GlyphLineTop(const PLOT* run, const FREE_FONT* painted) {
  const FREE_FONT* laid = HTML_CMPS::RunFont(run);
  if (!laid || run->ascent < 0 || run->ascent == laid->ascent) return 0;
  int shift = run->ascent - laid->ascent;
  if (painted != laid && laid->baseline > 0) shift = int(int64_t(shift) * painted->baseline / laid->baseline);
  return shift;
}

}  // namespace

void HTML_CMPS::RenderText(PLOT* plot, HTML_ELMT* e, GRPH& g, PLOT_RSLT& r, unsigned flags) {
  TEXT<char16_t>* text = plot->text;
  FREE_FONT* font = r.font;
  if (!text || !text->count || !font || !g.pixmap) return;
  if ((flags & PAINT_SKIP_ABOVE_PAGE) && r.box.top < pageArea.top) return;
  AREA clip = r.clip;
  if ((flags & PAINT_WHOLE_LAST_RUN) && r.box.top < pageArea.bottom && r.box.bottom > pageArea.bottom && !clip.IsEmpty())
    clip.Include(r.box);
  int x = r.box.left, y = r.box.top + GlyphLineTop(plot, font);
  const ELMT_FRMT& f = *e->format;
  int spacing = f.letter_spacing;
  uint32_t colour = f.color;
  unsigned alpha = ByteScale(colour >> 24, r.opacity);
  const char16_t* units = text->data;
  int count = int(text->count);
  while (count > 0 && units[count - 1] == u' ') --count;
  int from = std::clamp<int>(plot->selectFrom, 0, count), to = std::clamp<int>(plot->selectTo, 0, count);
  if (from >= to) from = to = 0;
  // Ellipsis: characters drop from the end until the rest and "..." fit.
  static const char16_t dots[] = u"...";
  bool ellipsis = false;
  if (f.text_overflow == 1 && f.overflow_x == FRMT_OVERFLOW_HIDDEN) {
    int room = plot->drawnArea.right - x;
    if (font->Measure(units, count, spacing) > room) {
      ellipsis = true;
      int limit = room - font->Measure(dots, 3, 0) - 4;
      while (count > 0 && font->Measure(units, count, spacing) > limit) --count;
      to = std::min(to, count);
      from = std::min(from, to);
    }
  }
  // The glyphs start at the pen's part of a pixel the run was laid out at.
  long pen = long(x) * 64 + plot->fineX;
  auto part = [&](int a, int b, int ink, bool selected) {
    if (b <= a) return;
    // The last part's width moves no pen: it is not measured.
    long w = selected || b < count ? font->MeasureFine(units + a, b - a, spacing) : 0;
    if (selected)
      PNTR::RenderGround(g, AREA(int((pen + 32) >> 6), r.box.top, int((pen + w + 32) >> 6), r.box.bottom),
                         SELECTION_GROUND, alpha, PAIR(0, 0));
    font->RenderFine(units + a, b - a, *g.pixmap, pen, y, ink, alpha, spacing, clip);
    pen += w;
  };
  int ink = int(colour & 0xFFFFFF);
  part(0, from, ink, false);
  part(from, to, 0, true);
  part(to, count, ink, false);
  if (ellipsis) {
    int end = r.box.left + font->Measure(units, count, 0) + 2;
    font->Render(dots, 3, *g.pixmap, end, y, ink, alpha, 0, clip);
  }
  // The caret: one pixel wide over the run's height, in its text colour.
  if (caretShown && plot == caretPlot && caretOffset >= 0 && caretOffset <= int(text->count) && !(flags & PAINT_PRINTING)) {
    int at = r.box.left + font->Measure(units, caretOffset, spacing);
    AREA bar(at, r.box.top, at + 1, r.box.bottom);
    if (!clip.IsEmpty()) bar.Clip(clip);
    if (bar.IsValid() && !bar.IsEmpty()) {
      PNTR::RenderGround(g, bar, colour & 0xFFFFFF, alpha, PAIR(0, 0));
      caretArea = AREA(bar.left + r.shift.x, bar.top + r.shift.y, bar.right + r.shift.x, bar.bottom + r.shift.y);
    }
  }
  // Lines: underline, line-through, overline, each of its decorating element.
  for (unsigned bit : {LINE_UNDER, LINE_THROUGH, LINE_OVER}) {
    if (!(f.text_decoration & bit)) continue;
    HTML_ELMT* d = Decorator(e, bit);
    int em = d->format->font.em ? d->format->font.em : font->pixelsPerEm;
    int thickness = std::max(1, em / 14);
    uint32_t lineColour = d->format->color;
    if (!lineColour || !(lineColour >> 24)) continue;
    int base = r.box.top + DecorationBaseline(plot, d) - plot->box.top;
    int ly = bit == LINE_UNDER ? base + std::max(1, em / 10) : bit == LINE_THROUGH ? base - em / 2 : base - em - thickness;
    int right = r.box.right - plot->TrailingSpace();
    // A line drawn from a baseline the run was moved away from may lie
    // outside the run's clip: the clip grows to take it in.
    AREA band(r.box.left, ly - thickness, right, ly + thickness + 1);
    if (!r.clip.IsEmpty() && (band.top < r.clip.top || band.bottom > r.clip.bottom)) {
      AREA grown = r.visible;
      grown.Include(band);
      if (!clipArea.IsEmpty()) grown.Clip(clipArea);
      g.Clip(grown);
    }
    PNTR::RenderLine(g, r.box.left, ly, right, ly, 1, thickness, int(lineColour & 0xFFFFFF), alpha, 0);
  }
}

int HTML_CMPS::RenderRecipient(PLOT*, HTML_ELMT* e, GRPH& g, PLOT_RSLT& r, unsigned) {
  if (e->document && page) page->PauseContent(e->document, 0);
  AREA box = r.box;
  box.Normalize();
  if (e->document && page && page->PaintContent(e->document, g, box, r.clip, r.shift, r.opacity))
    return 1;
  PXMP* picture = e->document && page ? page->LayPicture(e->document) : nullptr;
  if ((!picture || !picture->IsValid()) && e->document && page && e->tag == HTML_TAG_SVG)
    picture = page->LayPlacedPicture(e->document, box.right - box.left, box.bottom - box.top);
  if (picture && picture->IsValid()) {
    AREA place = box, clip = r.clip;
    int fit = e->format->coverage;
    if (fit == FRMT_FIT_NONE) {
      int w = zoomFactor ? FixMul(picture->width, zoomFactor) : picture->width;
      int h = zoomFactor ? FixMul(picture->height, zoomFactor) : picture->height;
      place = AREA(box.left, box.top, box.left + (w > 0 ? w : box.right - box.left), box.top + (h > 0 ? h : box.bottom - box.top));
    } else if (fit == FRMT_FIT_CONTAIN || fit == FRMT_FIT_COVER) {
      int ratio = picture->height && picture->height != picture->width
                      ? int((int64_t(picture->width) * 65536 + picture->height / 2) / picture->height)
                      : 0;
      AREA fitted = box;
      fitted.Proportionate(ratio, fit == FRMT_FIT_COVER ? 2 : 0);
      if (fitted != box) {
        PAIR offset;
        ELMT_LAYR(e).LayEmplacement(fitted.right - fitted.left, fitted.bottom - fitted.top, zoomFactor, box, offset);
        place = AREA(box.left + offset.x, box.top + offset.y, box.left + offset.x + (fitted.right - fitted.left),
                     box.top + offset.y + (fitted.bottom - fitted.top));
        clip = box;
        if (!r.clip.IsEmpty()) clip.Clip(r.clip);
      }
    }
    if (r.rotation) {
      PNTR::RenderImage(*picture, g, place, clip, r.rotation / 100.0, r.opacity, 0, 0x10 | 0x8);
    } else {
      PNTR::RenderImage(*picture, g, place, clip, 0, r.opacity, 0, 0x10);
    }
    return 1;
  }
  // Without a picture: a frame and the alternative text.
  if (!(e->elementFlags & (HTML_ELMT_CONTROL | HTML_ELMT_HYPERLINK))) return 0;
  PNTR::RenderFrame(g, box, 1, FRMT_BORDER_GROOVE, -1, 255, 15, 0);
  return 1;
}
