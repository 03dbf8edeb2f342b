// Bands: one line of a block's in-line content between the floats. Closing
// a band aligns its plots across and down, sets its height and advances the
// block's pen; the floats waiting for the band are placed after it.
#include <climits>

#include "composer/Composer.h"
#include "imaging/FreeType.h"
#include "style/StyleManager.h"

namespace {

struct BAND_ENTRY {
  PLOT* plot;
  int ascent, descent;
  int code;  // vertical-align
  bool isFloat, aligned, isText, isBox;
  // The room it takes in the line (a box's own, a first line's text its
  // element's line height) and whether it sets the line's height.
  int roomAscent, roomDescent;
  bool sizesLine;
};

bool IsLengthCode(int code) { return code < 0 || code > int(FRMT_VALIGN_SUB); }

void MoveBox(PLOT* p, int dx, int dy) {
  p->box.left += dx;
  p->box.right += dx;
  p->box.top += dy;
  p->box.bottom += dy;
}

int Extras(const PLOT* p, int side) { return p->margins[side] + p->borders[side] + p->paddings[side]; }

// The height of the letter x above the baseline: a box aligned to the middle
// centres on half of it. The ink height would count a descent the glyph may
// have (a font whose x fills the em box); without an x the given estimate.
int XHeightAboveBaseline(FREE_FONT* font, int estimate) {
  AREA ink;
  if (!font || !font->Measure(0x78u, ink)) return estimate;
  int above = font->baseline - ink.top;
  return above > 0 ? above : estimate;
}

// The ascent of a line of height H over glyphs of the given ascent and
// descent: the leading, the line height less theirs, goes half above and
// half below them (an odd pixel below).
int LeadAscent(int H, int ascent, int descent) {
  int leading = H - ascent - descent;
  return ascent + (leading >= 0 ? leading / 2 : -((-leading + 1) / 2));
}

// A line of height H over glyphs of the given ascent and descent, of a
// font of em pixels: its ascent and descent and the glyphs' middle height.
void StrutOf(int H, int ascent, int descent, int em, int& A, int& D, int& M) {
  int top = ascent < em ? ascent : em;
  M = top - descent - descent / 4;
  A = LeadAscent(H, ascent, descent);
  D = H - A;
}

// A run whose glyphs other faces than its font's draw (fallback faces for
// characters the font lacks) stands on their ascent and descent.
bool DrawnByOtherFaces(const PLOT* run) {
  const FREE_FONT* f = HTML_CMPS::RunFont(run);
  return f && (run->ascent != f->ascent || run->descent != f->descent);
}

}  // namespace

void HTML_CMPS::LineStrut(const HTML_ELMT* e, int& A, int& D, int& A0, int& D0, int& M) {
  int H = e->format->line_height;
  FREE_FONT* font = e->format->font.font;
  if (font) {
    A0 = font->ascent;
    D0 = font->descent;
    StrutOf(H, A0, D0, font->pixelsPerEm, A, D, M);
  } else {
    A0 = D0 = M = H / 2;
    A = LeadAscent(H, A0, D0);
    D = H - A;
  }
}

void HTML_CMPS::SettleEmptyInline(HTML_ELMT* e, PLOT* p) {
  // Frames, pictures and controls have content of their own.
  if (e->elementFlags & (HTML_ELMT_FRAMED | HTML_ELMT_REPLACED | HTML_ELMT_CONTROL)) return;
  // Its own edges count: the top and bottom margins of a piece that goes on
  // from an earlier line are that line's leading, not the element's.
  bool edges = false;
  for (int side = 0; side < 4; ++side) {
    const int margin = side & 1 ? e->format->margin[side] : p->margins[side];
    edges = edges || margin != 0 || p->borders[side] != 0 || p->paddings[side] != 0;
  }
  if (!edges) return;
  int A, D, A0, D0, M;
  LineStrut(e, A, D, A0, D0, M);
  p->margins[1] = int16_t(A - A0 - p->paddings[1] - p->borders[1]);
  p->margins[3] = int16_t(D - D0 - p->paddings[3] - p->borders[3]);
  p->box.bottom = p->box.top + A0 + D0 + Extras(p, 1) + Extras(p, 3);
  p->ascent = int16_t(A);
  p->descent = int16_t(D);
  p->firstBaseline = A;
}

namespace {

// Takes the white space ending a line off the in-line box that ends it and
// off the boxes and run it ends with; returns the width taken.
int TrimLineEnd(PLOT* box, int set) {
  // The content that ends the box: of its in-flow plots, the one reaching
  // furthest right (the later one of a tie). Elements without a box of
  // their own lay their content into this one.
  HTML_ELMT* e = box->element;
  if (!e) return 0;
  PLOT* end = nullptr;
  for (HTML_NODE* n = e->branch ? e->LayNextNodeWithin(e) : nullptr; n;) {
    for (PLOT* q = FirstPlot(n, set); q; q = q->NextPlot()) {
      if (!q->IsValid() || q->container != box || (q->Layout() & (LAYOUT_FLOAT | LAYOUT_ABSOLUTE | LAYOUT_FIXED)))
        continue;
      if (!end || q->box.right >= end->box.right) end = q;
    }
    HTML_ELMT* child = n->AsElement();
    n = child && !(child->state & HTML_STATE_TRANSPARENT) ? n->LaySkipNodeWithin(e) : n->LayNextNodeWithin(e);
  }
  if (!end) return 0;
  int cut = 0;
  if (end->IsRun()) {
    cut = end->TrailingSpace();
    end->TrailingSpace() = 0;
    end->box.right -= cut;
  } else if (end->Layout() & LAYOUT_INLINE) {
    cut = TrimLineEnd(end, set);
  }
  if (cut <= 0) return 0;
  box->box.right -= cut;
  return cut;
}

}  // namespace

int HTML_CMPS::CloseBandOnce(HTML_ELMT* e, int top, unsigned flags, HTML_ELMT** continueIn) {
  *continueIn = nullptr;
  ELMT_LYOT* lay = Peek(e);
  PLOT* p = BuildPlot(e);
  if (!lay || !p) return 0;
  bool inlineBox = (p->Layout() & LAYOUT_INLINE) != 0;
  BAND_ENTRY entries[BAND_ENTRY_LIMIT];
  // Top- and bottom-aligned boxes of in-line boxes in this line, which the
  // in-line boxes handed to their block's band.
  BAND_ENTRY lifted[BAND_LIFTED_LIMIT];
  int n = 0, m = 0;
  for (LIST<PLOT*>::NODE* b = lay->band.first; b && n < BAND_ENTRY_LIMIT; b = b->next) {
    PLOT* q = b->item;
    if (!q->IsValid() || !q->element) continue;
    BAND_ENTRY* slot = nullptr;
    if (q->container == p && q->lineTop == top) slot = &entries[n++];
    else if ((q->plotFlags & PLOT_LINE_ALIGNED) && !inlineBox && m < BAND_LIFTED_LIMIT) slot = &lifted[m++];
    if (!slot) continue;
    BAND_ENTRY& en = *slot;
    int h = q->box.bottom - q->box.top;
    en.plot = q;
    en.ascent = q->ascent >= 0 ? (q->ascent < h ? q->ascent : h) : h;
    en.descent = q->descent >= 0 ? q->descent : (h - en.ascent > 0 ? h - en.ascent : 0);
    // An atomic box that hides its overflow stands on its bottom margin
    // edge, whatever lines it holds.
    if ((q->Layout() & LAYOUT_ATOMIC) && (q->plotFlags & (PLOT_CLIP_X | PLOT_CLIP_Y)) && !q->IsRun() &&
        !(q->element->elementFlags & (HTML_ELMT_REPLACED | HTML_ELMT_CONTROL)) && !q->element->widget)
      en.ascent = h, en.descent = 0;
    // An in-line box spans its line's ascent and descent: a line height
    // below the font's may put its baseline under its bottom.
    if (!q->IsRun() && (q->Layout() & (LAYOUT_INLINE | LAYOUT_ATOMIC)) == LAYOUT_INLINE && q->ascent >= 0)
      en.ascent = q->ascent, en.descent = h - q->ascent;
    en.code = q->element == e ? 0 : q->element->format->vertical_align;
    en.isFloat = (q->Layout() & LAYOUT_FLOAT) != 0;
    en.isText = !en.isFloat && q->IsRun();
    en.isBox = !en.isFloat && !en.isText;
    en.aligned = !en.isFloat;
    en.sizesLine = en.isBox;
    en.roomAscent = en.ascent, en.roomDescent = en.descent;
  }
  // An in-line box's top- and bottom-aligned boxes stand at the top or the
  // bottom of its block's line: they take no part in the in-line box's own
  // height, and are placed there when that line closes.
  HTML_ELMT* lineBlock = nullptr;
  if (inlineBox && !(flags & BAND_MEASURE)) {
    for (HTML_ELMT* c = e->LayStemElement(); c && !lineBlock; c = c->LayStemElement()) {
      PLOT* cp = BuildPlot(c);
      if (cp && (cp->Layout() & (LAYOUT_INLINE | LAYOUT_ATOMIC)) != LAYOUT_INLINE) lineBlock = c;
    }
    for (int i = 0; i < n && lineBlock; ++i)
      if (entries[i].isBox && (entries[i].code == int(FRMT_VALIGN_TOP) || entries[i].code == int(FRMT_VALIGN_BOTTOM)))
        entries[i].sizesLine = false;
  }
  int L = 0, R = lay->bandRight;
  if (!(flags & BAND_MEASURE) && !inlineBox && n) {
    L = entries[0].plot->box.left < lay->bandLeft ? entries[0].plot->box.left : lay->bandLeft;
    for (int i = 0; i < n; ++i) {
      PLOT* f = entries[i].plot;
      if (!entries[i].isFloat || !(f->plotFlags & PLOT_LEFT_FLOAT)) continue;
      int oldLeft = f->box.left, w = f->box.right - f->box.left;
      if (L < oldLeft) {
        MoveBox(f, L - oldLeft, 0);
        for (int j = 0; j < i; ++j)
          if (entries[j].aligned && entries[j].plot->box.left < oldLeft) MoveBox(entries[j].plot, w, 0);
      }
      if (f->box.right > L) L = f->box.right;
    }
    for (int i = 0; i < n; ++i) {
      PLOT* f = entries[i].plot;
      if (!entries[i].isFloat || !(f->plotFlags & PLOT_RIGHT_FLOAT)) continue;
      int oldLeft = f->box.left, w = f->box.right - f->box.left;
      if (f->box.right < R) {
        MoveBox(f, R - f->box.right, 0);
        for (int j = 0; j < i; ++j)
          if (entries[j].aligned && entries[j].plot->box.left >= oldLeft) MoveBox(entries[j].plot, -w, 0);
      }
      if (f->box.left < R) R = f->box.left;
    }
    BAND_ENTRY& last = entries[n - 1];
    if (last.isText) {
      last.plot->box.right -= last.plot->TrailingSpace();
      last.plot->TrailingSpace() = 0;
    } else if (last.isBox && (last.plot->Layout() & LAYOUT_INLINE)) {
      TrimLineEnd(last.plot, buildSet);
    }
    unsigned align = e->format->text_align;
    bool someAligned = false;
    int m0 = R, m1 = L;
    for (int i = 0; i < n; ++i)
      if (entries[i].aligned) {
        someAligned = true;
        if (entries[i].plot->box.left < m0) m0 = entries[i].plot->box.left;
        if (entries[i].plot->box.right > m1) m1 = entries[i].plot->box.right;
      }
    if (someAligned && (align == FRMT_TEXT_RIGHT || align == FRMT_TEXT_CENTER) && m1 > m0) {
      int space = (L - m0) + (R - m1);
      if (space > 0) {
        int shift = align == FRMT_TEXT_RIGHT ? space : (space + 1) / 2;
        for (int i = 0; i < n; ++i)
          if (entries[i].aligned) MoveBox(entries[i].plot, shift, 0);
      }
    }
  }

  // Line metrics.
  int S = 0;
  // An in-line box holding text, or empty with edges, stands on the line's
  // own strut as text does (its first baseline tells).
  for (int i = 0; i < n; ++i)
    if (entries[i].isText || entries[i].code > int(FRMT_VALIGN_ABSMIDDLE) || IsLengthCode(entries[i].code) ||
        (entries[i].isBox && (entries[i].plot->Layout() & (LAYOUT_INLINE | LAYOUT_ATOMIC)) == LAYOUT_INLINE &&
         entries[i].plot->firstBaseline >= 0))
      ++S;
  int A, D, A0, D0, M;
  if (!S && inlineBox && !n && (flags & BAND_CONTINUES)) {
    // The empty piece of an in-line box whose content goes on in the next
    // line still has its font's ascent and descent on this one.
    LineStrut(e, A, D, A0, D0, M);
  } else if (!S) {
    A = D = 0;
    if (inlineBox) {
      // Its margins, borders and padding take no room in the line.
      int h = p->box.bottom - p->box.top - Extras(p, 1) - Extras(p, 3);
      if (h < 0) h = 0;
      A = p->ascent >= 0 ? p->ascent : h;
      D = p->descent >= 0 ? p->descent : h;
    }
    A0 = A, D0 = D, M = 0;
    // An in-line box holding only boxes still has its font's content area.
    if (inlineBox && e->format->font.font) A0 = e->format->font.font->ascent, D0 = e->format->font.font->descent;
  } else {
    LineStrut(e, A, D, A0, D0, M);
    // An in-line box whose text on this line other faces draw, all of it,
    // has their ascent and descent for its own.
    if (inlineBox && e->format->font.font) {
      int ascent = -1, descent = -1;
      bool own = false;
      for (int i = 0; i < n && !own; ++i) {
        const PLOT* q = entries[i].plot;
        if (!entries[i].isText || q->element != e) continue;
        if (!DrawnByOtherFaces(q)) own = true;
        if (q->ascent > ascent) ascent = q->ascent;
        if (q->descent > descent) descent = q->descent;
      }
      if (!own && ascent >= 0) {
        A0 = ascent, D0 = descent;
        StrutOf(e->format->line_height, A0, D0, e->format->font.font->pixelsPerEm, A, D, M);
      }
    }
  }
  // Middle-aligned boxes centre half the block font's x-height above the
  // baseline (absmiddle keeps the font's middle height).
  int X = M;
  if (S && e->format->font.font)
    for (int i = 0; i < n; ++i)
      if (entries[i].aligned && entries[i].code == int(FRMT_VALIGN_MIDDLE)) {
        X = XHeightAboveBaseline(e->format->font.font, M);
        break;
      }
  // Boxes set the line's height; so does the text of a first line (or
  // letter) whose element, the pseudo-element or a copy of an in-line element
  // under it, has no box of its own but still the room of its line height,
  // and text that other faces than its font's draw, with the room of its
  // line height over their ascent and descent.
  for (int i = 0; i < n; ++i) {
    BAND_ENTRY& en = entries[i];
    HTML_ELMT* el = en.isText ? en.plot->element : nullptr;
    if (!el || !el->format->font.font) continue;
    const FREE_FONT* f = el->format->font.font;
    int ascent = f->ascent, descent = f->descent;
    if (DrawnByOtherFaces(en.plot)) {
      ascent = en.ascent, descent = en.descent;
    } else {
      const ELMT_LYOT* l = Peek(el);
      if (el == e || (!(el->tag == HTML_TAG_FIRST_LINE && (el->elementFlags & STYL_NODE_LINE_PART)) && !(l && l->cloneOf)))
        continue;
    }
    en.roomAscent = LeadAscent(el->format->line_height, ascent, descent);
    en.roomDescent = el->format->line_height - en.roomAscent;
    en.sizesLine = true;
  }
  for (int i = 0; i < n; ++i) {
    if (!entries[i].sizesLine) continue;
    int asc = entries[i].roomAscent, desc = entries[i].roomDescent, code = entries[i].code, a;
    if (IsLengthCode(code)) a = (code >> 8) + asc;
    else if (code == FRMT_VALIGN_TOP || code == FRMT_VALIGN_BOTTOM) continue;
    else if (code == FRMT_VALIGN_MIDDLE) a = (asc + X + desc) / 2;
    else if (code == FRMT_VALIGN_ABSMIDDLE) a = (asc + M + desc) / 2;
    else if (code == FRMT_VALIGN_TEXT_TOP) a = A0;
    else if (code == FRMT_VALIGN_TEXT_BOTTOM) a = asc - D0 + desc;
    else if (code == FRMT_VALIGN_SUPER) a = asc / 4 + A0;
    else if (code == FRMT_VALIGN_SUB) a = 0;
    else a = asc;
    if (a > A) A = a;
    if (asc - a + desc > D) D = asc - a + desc;
  }
  for (int k = 0; k < n + m; ++k) {
    const BAND_ENTRY& en = k < n ? entries[k] : lifted[k - n];
    if (!en.sizesLine) continue;
    int total = en.roomAscent + en.roomDescent;
    if (en.code == int(FRMT_VALIGN_BOTTOM) && A < total - D) A = total - D;
    if (en.code == int(FRMT_VALIGN_TOP) && D < total - A) D = total - A;
  }
  // A floated first letter drops to its glyph: ink starting lower than the
  // descent below the line's top raises the line's bottom by the excess.
  if (e->tag == HTML_TAG_FIRST_LETTER && (e->flags & HTML_NODE_GENERATED) && (p->Layout() & LAYOUT_FLOAT) &&
      !p->offsetY && n && entries[n - 1].isText && e->format->font.font) {
    const TEXT<char16_t>* t = entries[n - 1].plot->text;
    AREA ink;
    if (t && t->count && e->format->font.font->Measure(unsigned(t->data[t->count - 1]), ink) && ink.top > D0)
      A -= ink.top - D0;
  }
  for (int i = 0; i < n; ++i) {
    if (!entries[i].aligned) continue;
    // Placed by its room; text stands on the baseline inside it.
    int asc = entries[i].roomAscent, desc = entries[i].roomDescent, code = entries[i].code, y;
    if (IsLengthCode(code)) y = A - (code >> 8) - asc;
    else if (code == FRMT_VALIGN_TOP) y = 0;
    else if (code == FRMT_VALIGN_BOTTOM) y = A + D - asc - desc;
    else if (code == FRMT_VALIGN_MIDDLE) y = A - (asc + X + desc) / 2;
    else if (code == FRMT_VALIGN_ABSMIDDLE) y = A - (asc + M + desc) / 2;
    else if (code == FRMT_VALIGN_TEXT_TOP) y = A - A0;
    else if (code == FRMT_VALIGN_TEXT_BOTTOM) y = A + D0 - asc - desc;
    else if (code == FRMT_VALIGN_SUPER) y = A - A0 - asc / 4;
    else if (code == FRMT_VALIGN_SUB) y = A;
    else y = A - asc;
    y += entries[i].roomAscent - entries[i].ascent;
    PLOT* q = entries[i].plot;
    MoveBox(q, 0, top + y - q->box.top);
    if (!(flags & BAND_MEASURE)) q->bandBaseline = top + A;
  }
  if (flags & BAND_MEASURE) return top + A + D;
  for (int k = 0; k < m; ++k) {
    // Where the line puts it, less where its in-line boxes stand.
    PLOT* q = lifted[k].plot;
    int y = lifted[k].code == int(FRMT_VALIGN_BOTTOM) ? A + D - lifted[k].ascent - lifted[k].descent : 0, origin = 0;
    const PLOT* c = q->container;
    for (; c && c != p; c = c->container) origin += c->OriginY();
    if (!c) continue;
    MoveBox(q, 0, top + y - origin - q->box.top);
    q->bandBaseline = top + A - origin;
  }

  int left = lay->bandRight, right = 0, lowest = 0, first = 0x7FFFFFFF;
  bool anyBox = false;
  for (int i = 0; i < n; ++i) {
    PLOT* q = entries[i].plot;
    if (entries[i].isFloat) MarkFloatPlaced(q);
    else q->plotFlags |= PLOT_PLACED;
    if (q->box.left < left) left = q->box.left;
    if (q->box.right > right) right = q->box.right;
    if (!entries[i].isText) {
      anyBox = true;
      if (q->box.bottom > lowest) lowest = q->box.bottom;
      if (q->box.bottom < first) first = q->box.bottom;
    }
  }
  int limit = anyBox ? (first < lowest && lowest - first < 16 ? lowest : first) : 0;
  // A band holding text is a line even when its line height is 0.
  bool empty = A + D == 0 && !S;
  if (inlineBox) {
    if (flags & BAND_CONTINUES) {
      p->margins[2] = p->borders[2] = p->paddings[2] = 0;
      p->borderStyles[2] = 0;
    }
    int width = Extras(p, 0) + (right - left > 0 ? right - left : 0) + Extras(p, 2);
    p->box.right = p->box.left + width;
    p->margins[1] = int16_t(A - A0 - p->paddings[1] - p->borders[1]);
    p->margins[3] = int16_t(D - D0 - p->paddings[3] - p->borders[3]);
    int up = p->margins[1] + p->paddings[1] + p->borders[1];
    for (int i = 0; i < n; ++i) {
      MoveBox(entries[i].plot, 0, -up);
      if (entries[i].aligned) entries[i].plot->bandBaseline -= up;
    }
    p->box.bottom = p->box.top + A0 + D0 + Extras(p, 1) + Extras(p, 3);
    p->ascent = int16_t(A);
    p->descent = int16_t(D);
    p->firstBaseline = S ? A : -1;
    lay->endFine = lay->penX == right && !(flags & BAND_CONTINUES) ? lay->PenFine() : 0;
    lay->penX = lay->penFine = lay->fineAt = 0;
  } else {
    if (right > lay->contentWidth) lay->contentWidth = right;
    // A line with height stands between the margins above it and those
    // below: they no longer collapse.
    if (!empty) {
      lay->contentHeight = top + A + D;
      lay->DropMargins();
    } else if ((flags & BAND_NO_FIT) && limit > 0) {
      lay->contentHeight = limit;
    } else if (flags & BAND_FORCED) {
      lay->contentHeight += e->format->line_height > 0 ? e->format->line_height : 15;
      lay->DropMargins();
      // The empty line still has the baseline of its strut.
      LineStrut(e, A, D, A0, D0, M);
    } else if (flags & (BAND_NO_FIT | BAND_FROM_TEXT)) {
      lay->contentHeight += 4;
    }
    if (lowest > lay->floatBottom) lay->floatBottom = lowest;
    // A band of floats alone is no line: it gives the block no baseline.
    if (!empty || (flags & BAND_FORCED)) {
      p->ascent = int16_t(top + A + Extras(p, 1));
      if (p->firstBaseline < 0) p->firstBaseline = p->ascent;
    }
    if (lay->contentWidth > lay->extentX) lay->extentX = lay->contentWidth;
    if (lay->contentHeight > lay->extentY) lay->extentY = lay->contentHeight;
    if (lay->floatBottom > lay->extentY) lay->extentY = lay->floatBottom;
    // A box as wide as its last line keeps where that line's text ended.
    lay->endFine = !empty && lay->penX == right && right >= lay->contentWidth ? lay->PenFine() : 0;
    lay->penX = lay->penFine = lay->fineAt = 0;
  }
  if ((flags & BAND_CONTINUES) || !(p->Layout() & (LAYOUT_INLINE | LAYOUT_ATOMIC)))
    e->layoutState &= ~unsigned(LSTATE_NOT_WHITE | LSTATE_IN_WORD);
  // A piece on a new line follows nothing it could be glued to.
  if (flags & BAND_CONTINUES) e->layoutState &= ~unsigned(LSTATE_GLUED);

  if (!(flags & BAND_KEEP_LIST)) {
    for (LIST<PLOT*>::NODE* b = lay->band.first; b;) {
      LIST<PLOT*>::NODE* next = b->next;
      PLOT* q = b->item;
      if (!q->IsValid() || (q->container == p && q->lineTop == top) ||
          (!inlineBox && q->container != p && (q->plotFlags & PLOT_LINE_ALIGNED)))
        lay->band.RemoveNode(b);
      b = next;
    }
    if (ELMT_LYOT* bl = lineBlock ? Peek(lineBlock) : nullptr) {
      for (int i = 0; i < n; ++i) {
        PLOT* q = entries[i].plot;
        if (!entries[i].isBox || entries[i].sizesLine || (q->plotFlags & PLOT_LINE_ALIGNED)) continue;
        q->plotFlags |= PLOT_LINE_ALIGNED;
        bl->band.AppendItem(&q);
      }
    }
    HTML_ELMT* c = e->LayStemElement();
    while (c && (c->state & HTML_STATE_TRANSPARENT)) c = c->LayStemElement();
    ELMT_LYOT* cl = Peek(c);
    if (inlineBox && (flags & BAND_CONTINUES) && c && cl && BuildPlot(c)) {
      // The box goes on in its container's next band, which the caller
      // closes next; the continuation plot is made after that.
      PLOT* item = p;
      cl->band.AppendItem(&item);
      p->lineTop = cl->contentHeight;
      *continueIn = c;
    } else {
      if (lay->band.first) PlaceWaitingFloats(e, lay, p, entries, n);
      AREA strip(0, lay->contentHeight, p->ContentWidth(), lay->contentHeight + FLOAT_PROBE_HEIGHT);
      GetFreeSegment(e, p, strip);
      lay->penX = lay->bandLeft = strip.left;
      lay->bandRight = strip.right > strip.left ? strip.right : strip.left;
    }
  }
  return lay->contentHeight;
}

int HTML_CMPS::CloseBand(HTML_ELMT* e, int top, unsigned flags) {
  // In-line boxes nested in in-line boxes continue outwards band by band:
  // a loop with the pieces kept here, so that nesting costs no stack.
  struct PIECE {
    HTML_ELMT* element;
    HTML_ELMT* container;
    PLOT* plot;
  };
  PIECE pieces[HTML_DEPTH_MAX + 1];
  int count = 0, result = 0;
  HTML_ELMT* x = e;
  for (;;) {
    HTML_ELMT* next = nullptr;
    int r = CloseBandOnce(x, top, flags, &next);
    if (x == e) result = r;
    if (!next || count > int(HTML_DEPTH_MAX)) break;
    pieces[count++] = {x, next, BuildPlot(x)};
    ELMT_LYOT* nl = Peek(next);
    x = next;
    top = nl->contentHeight;
    flags = BAND_NO_FIT | BAND_CONTINUES;
  }
  while (count > 0) {
    PIECE& piece = pieces[--count];
    ELMT_LYOT* cl = Peek(piece.container);
    ELMT_LYOT* lay = Peek(piece.element);
    PLOT* p = piece.plot;
    if (!cl || !lay || !p) continue;
    AREA area(cl->penX, cl->contentHeight, cl->bandRight, cl->contentHeight);
    // The closed piece gave up its right margin; the box's own goes on.
    short margins[4] = {0, p->margins[1], piece.element->format->margin[2], p->margins[3]};
    unsigned layoutFlags = p->Layout(), plotFlags = p->plotFlags & ~unsigned(PLOT_PLACED | PLOT_CLOSED);
    if (PLOT* q = InsertPlot(piece.element, piece.container, nullptr, area, margins, layoutFlags, plotFlags)) {
      q->borders[0] = q->paddings[0] = 0;
      q->borderStyles[0] = 0;
      lay->bandRight = q->LineRoom();
      lay->bandLeft = 0;
      if (piece.element == e) result = lay->contentHeight;
    }
  }
  return result;
}

void HTML_CMPS::PlaceWaitingFloats(HTML_ELMT* e, ELMT_LYOT* lay, PLOT* p, const void* closed, int closedCount) {
  const BAND_ENTRY* entries = static_cast<const BAND_ENTRY*>(closed);
  int width = p->ContentWidth();
  int y = lay->contentHeight;
  int postponed = 0;
  PLOT* previous[BAND_ENTRY_LIMIT];
  int previousCount = 0;
  bool firstRound = true;
  for (;;) {
    bool waiting = false;
    for (LIST<PLOT*>::NODE* b = lay->band.first; b; b = b->next)
      if (b->item->IsValid() && (b->item->Layout() & LAYOUT_FLOAT) && b->item->lineTop < 0) waiting = true;
    if (!waiting) return;
    AREA seg(0, y, width, y + FLOAT_PROBE_HEIGHT);
    if (!GetFreeSegment(e, p, seg)) seg.right = seg.left;
    PLOT* placed[BAND_ENTRY_LIMIT];
    int placedCount = 0;
    int lowestReached = y;
    bool held = false;  // an earlier float waits: later ones may not go higher
    int floor = INT_MAX;  // the nearest top below y of an earlier float of another block
    for (LIST<PLOT*>::NODE* b = lay->band.first; b;) {
      LIST<PLOT*>::NODE* next = b->next;
      PLOT* f = b->item;
      if (!f->IsValid() || !(f->Layout() & LAYOUT_FLOAT) || f->lineTop >= 0) {
        b = next;
        continue;
      }
      int fw = f->box.right - f->box.left, segW = seg.right - seg.left;
      unsigned clear = f->element->format->clear_side;
      bool postpone = (segW < width && segW < fw - (width / 256 + 1)) || ((clear & FRMT_SIDE_LEFT) && seg.left != 0) ||
                      ((clear & FRMT_SIDE_RIGHT) && seg.right != width) || placedCount >= BAND_ENTRY_LIMIT ||
                      (segW >= width && OverflowMeetsFloats(e, p, y, fw, (f->plotFlags & PLOT_RIGHT_FLOAT) != 0));
      if (held) {
        b = next;
        continue;
      }
      if (!postpone) {
        int top = EarlierFloatsTop(f->element, p, y);
        if (top > y) {
          postpone = true;
          if (top < floor) floor = top;
        }
      }
      if (postpone) {
        held = true;
        if (++postponed >= FLOAT_TRY_LIMIT) {
          // Floats that never fit are dropped from the waiting list where they are.
          for (LIST<PLOT*>::NODE* r = b; r;) {
            LIST<PLOT*>::NODE* rn = r->next;
            if ((r->item->Layout() & LAYOUT_FLOAT) && r->item->lineTop < 0) lay->band.RemoveNode(r);
            r = rn;
          }
          return;
        }
        b = next;
        continue;
      }
      int x;
      if (f->plotFlags & PLOT_RIGHT_FLOAT) {
        x = seg.right - fw;
        seg.right = x;
      } else {
        x = seg.left;
        seg.left += fw;
      }
      int topY = y;
      auto lower = [&](const PLOT* q) {
        if (q->box.left < x + fw && x < q->box.right && q->box.bottom > topY) topY = q->box.bottom;
      };
      if (firstRound)
        for (int i = 0; i < closedCount; ++i) lower(entries[i].plot);
      else
        for (int i = 0; i < previousCount; ++i) lower(previous[i]);
      MoveBox(f, x - f->box.left, topY - f->box.top);
      f->lineTop = topY;
      f->kindBits &= ~PLOT_IN_FLOW;
      MarkFloatPlaced(f);
      if (f->box.bottom > lay->floatBottom) lay->floatBottom = f->box.bottom;
      if (f->box.bottom > lowestReached) lowestReached = f->box.bottom;
      placed[placedCount++] = f;
      lay->band.RemoveNode(b);
      b = next;
    }
    for (int i = 0; i < placedCount; ++i) previous[i] = placed[i];
    previousCount = placedCount;
    firstRound = false;
    // The room widens only where a float ends: try again at the next
    // float bottom below y.
    int next = NextFloatBottom(e, p, y);
    next = next > y ? next : lowestReached > y ? lowestReached : y + 4;
    y = floor < next ? floor : next;
  }
}

int HTML_CMPS::IsBandSideFree(HTML_ELMT* e, unsigned sides) {
  ELMT_LYOT* lay = Peek(e);
  if (!lay || !lay->band.first || !sides) return 1;
  for (LIST<PLOT*>::NODE* b = lay->band.first; b; b = b->next) {
    PLOT* q = b->item;
    if (!(q->Layout() & LAYOUT_FLOAT) || q->lineTop >= 0) continue;
    if (((sides & 1) && (q->plotFlags & PLOT_LEFT_FLOAT)) || ((sides & 2) && (q->plotFlags & PLOT_RIGHT_FLOAT))) return 0;
  }
  return 1;
}

PLOT* HTML_CMPS::UbicateParcel(HTML_ELMT* e, int width, int height, AREA& area, unsigned flags) {
  for (int attempt = 0; attempt < PARCEL_TRY_LIMIT; ++attempt) {
    ELMT_LYOT* lay = Peek(e);
    PLOT* p = BuildPlot(e);
    if (!lay || !p) return nullptr;
    int c = p->ContentWidth();
    bool crowded = false;
    for (PLOT* q = p; q; q = q->container) {
      ELMT_LYOT* ql = Peek(q->element);
      if (ql && ql->bandRight - ql->penX < q->ContentWidth()) crowded = true;
      if (!(q->Layout() & LAYOUT_INLINE)) break;
    }
    if (lay->bandRight - lay->penX + (width > 9 ? 1 : 0) + c / 512 >= width || !crowded ||
        (e->format->white_space & FRMT_SPACE_NOWRAP)) {
      area = AREA(lay->penX, lay->contentHeight, lay->penX + width, lay->contentHeight + height);
      return p;
    }
    if (!(flags & BAND_NO_FIT)) return nullptr;
    CloseBand(e, lay->contentHeight, flags | BAND_CONTINUES);
  }
  return nullptr;
}

void HTML_CMPS::Equatorialize(HTML_ELMT* e, PLOT* plot) {
  ELMT_LYOT* lay = Peek(e);
  if (!lay || !plot) return;
  int space = plot->ContentHeight() - lay->contentHeight, half = space / 2;
  if (space < 2) return;
  for (HTML_NODE* n = e->LayNextNodeWithin(e); n; n = n->LayNextNodeWithin(e))
    for (PLOT* q = FirstPlot(n, buildSet); q && q->IsValid(); q = q->NextPlot())
      if (q->container == plot && !(q->Layout() & LAYOUT_ABSOLUTE)) MoveBox(q, 0, half);
  lay->contentHeight += half;
}

void HTML_CMPS::RealignComponents(HTML_ELMT* e, PLOT* plot) {
  ELMT_LYOT* lay = Peek(e);
  if (!lay || !plot) return;
  int cw = plot->ContentWidth(), ch = plot->ContentHeight();
  for (HTML_NODE* n = e->LayNextNodeWithin(e); n; n = n->LayNextNodeWithin(e)) {
    if (!n->IsElement()) continue;
    HTML_ELMT* c = n->AsElement();
    PLOT* q = BuildPlot(c);
    if (!q || q->container != plot || !(q->Layout() & (LAYOUT_BLOCK | LAYOUT_OUT_OF_FLOW))) continue;
    unsigned autos = (q->Layout() & LAYOUT_BLOCK) ? c->format->format_flags & FRMT_AUTO_MARGIN_BITS : 0;
    int free = q->box.left + cw - q->box.right;
    bool autoL = autos & 0x10, autoR = autos & 0x40, autoT = autos & 0x20, autoB = autos & 0x80;
    if (free > 0 && (autoL || autoR)) {
      if (autoL && autoR) {
        q->margins[0] += int16_t(free / 2);
        q->margins[2] += int16_t(free / 2);
        q->box.right += 2 * (free / 2);
      } else {
        q->margins[autoR ? 2 : 0] += int16_t(free);
        q->box.right = q->box.left + cw;
      }
    }
    ELMT_LYOT* cl = Peek(c);
    int outer = q->box.bottom - q->box.top;
    if (q->lineTop == 0 && cl && outer >= lay->contentHeight && (autoT || autoB)) {
      int d = ch - outer;
      if (d > 0) {
        if (autoT && autoB) {
          q->margins[1] += int16_t(d / 2);
          q->margins[3] += int16_t(d / 2);
          q->box.bottom += 2 * (d / 2);
        } else {
          q->margins[autoB ? 3 : 1] += int16_t(d);
          q->box.bottom = q->box.top + ch;
        }
      }
    }
    if ((q->plotFlags & PLOT_RIGHT_PENDING) && c->format->offsets[2] != FRMT_NONE) {
      int right = cw + HTML_CMPS::ContainingEdge(plot, 2) - c->format->offsets[2];
      MoveBox(q, right - q->box.right, 0);
      q->plotFlags &= ~unsigned(PLOT_RIGHT_PENDING);
    }
    if ((q->plotFlags & PLOT_BOTTOM_PENDING) && c->format->offsets[3] != FRMT_NONE) {
      int bottom = ch + HTML_CMPS::ContainingEdge(plot, 3) - c->format->offsets[3];
      MoveBox(q, 0, bottom - q->box.bottom);
      q->plotFlags &= ~unsigned(PLOT_BOTTOM_PENDING);
    }
  }
  e->redraw &= ~unsigned(CHANGE_REALIGN);
}
