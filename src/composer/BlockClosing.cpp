// Leaving an element in a layout pass: its last line closes, the box takes
// its size from its content within its limits, its bottom margin collapses,
// auto margins and right or bottom offsets align it, its overflow is
// measured, and it reports to its container's flow or line.

#include <algorithm>
#include "composer/Composer.h"
#include "composer/TableParts.h"

namespace {

HTML_ELMT* LayoutParent(HTML_ELMT* e) {
  HTML_ELMT* u = e->LayStemElement();
  while (u && (u->state & HTML_STATE_TRANSPARENT)) u = u->LayStemElement();
  return u;
}

int Extras(const PLOT* p, int side) { return p->margins[side] + p->borders[side] + p->paddings[side]; }

void MoveBox(PLOT* p, int dx, int dy) {
  p->box.left += dx, p->box.right += dx;
  p->box.top += dy, p->box.bottom += dy;
}

}  // namespace

bool HTML_CMPS::ShrinksBelowWidth(const HTML_ELMT* e, const HTML_ELMT* u) {
  constexpr unsigned Sized = HTML_ELMT_REPLACED | HTML_ELMT_CONTROL;
  return u && (u->layoutWord & ROLE_FLEX) && !(u->format->flex_direction & FLEX_COLUMN_BIT) &&
         !(e->elementFlags & Sized) && !e->widget &&
         !(e->layoutState & LSTATE_OWN_PASSES) && !(e->layoutWord & (ROLE_TABLE | ROLE_TABLE_PARTS));
}

HTML_NODE* HTML_CMPS::CloseMeasured(HTML_ELMT* e, ELMT_LYOT* lay) {
  if (lay->bandRight < 0 && lay->penX - lay->trailingX > lay->contentWidth)
    lay->contentWidth = lay->penX - lay->trailingX;
  if (lay->scanPass == SCAN_MINIMUM) lay->minimumWidth = lay->contentWidth;
  if (lay->scanPass == SCAN_PREFERRED) lay->preferredWidth = lay->contentWidth;
  // Content measured below an item's own width never raises its minimum above it.
  if (lay->scanPass == SCAN_MINIMUM && e->format->width >= 0 && lay->minimumWidth > e->format->width &&
      ShrinksBelowWidth(e, LayoutParent(e)))
    lay->minimumWidth = e->format->width;
  if (e->layoutState & LSTATE_OWN_PASSES) {
    unsigned next = lay->scanPass == SCAN_PREFERRED ? SCAN_MINIMUM : SCAN_MEASURED;
    if (e->layoutWord & ROLE_TABLE) {
      next = unsigned(lay->scanPass == SCAN_TABLE ? ScanTableNominal(e) : ScanTableEmpirical(e));
    } else if (e->layoutWord & ROLE_FLEX) {
      next = unsigned(ScanFlexEmpirical(e, lay->scanPass));
    } else if (e->layoutWord & ROLE_GRID) {
      next = unsigned(ScanGrid(e, lay->scanPass));
    } else if (lay->scanPass == SCAN_PREFERRED && (e->layoutState & LSTATE_NO_WRAP) && lay->preferredWidth > 0) {
      lay->minimumWidth = lay->preferredWidth;
      next = SCAN_MEASURED;
    }
    lay->scanPass = uint16_t(next);
    if (next == SCAN_MEASURED) {
      e->layoutState &= ~unsigned(LSTATE_OWN_PASSES);
      e->redraw &= ~unsigned(CHANGE_PENDING_BELOW);
    }
    return e;
  }
  HTML_ELMT* a = LayoutParent(e);
  ELMT_LYOT* al = nullptr;
  while (a && !((al = Peek(a)) && al->scanPass)) a = LayoutParent(a);
  if (!a || !al) return nullptr;
  // A flex item is gathered while its records are at hand.
  if ((a->layoutWord & ROLE_FLEX) && al->items && al->items->gather.pass) GatherFlexChild(a, al, e, lay);
  if ((a->layoutWord & ROLE_GRID) && al->items && al->items->gridGatherSerial) GatherGridChild(a, al, e, lay);
  unsigned lf = lay->layoutFlags;
  auto endLine = [&] {
    al->EndMeasuredLine();
    al->itemCount = 0;
  };
  bool block = (lf & LAYOUT_BLOCK) != 0;
  if (block || ((lf & LAYOUT_FLOAT) && e->format->clear_side && al->itemCount) ||
      (al->scanPass == SCAN_MINIMUM && !(a->layoutState & LSTATE_NO_WRAP)))
    endLine();
  // What opens a block's first line stands after the block's indent.
  if (!block && !(lf & (LAYOUT_FLOAT | LAYOUT_OUT_OF_FLOW | LAYOUT_ITEM | LAYOUT_TABLE_PART)) &&
      (lf & (LAYOUT_INLINE | LAYOUT_ATOMIC)) && !(al->layoutFlags & LAYOUT_INLINE) &&
      !(a->layoutState & LSTATE_HOLDS_TEXT) && al->penX == 0)
    al->penX = a->format->text_indent;
  int measured = al->scanPass == SCAN_PREFERRED ? lay->preferredWidth : lay->minimumWidth;
  // A box measured by its own passes still keeps its set width; a table is
  // never narrower than its columns need.
  const int setWidth = e->format->width;
  if (lay->scanPass == SCAN_MEASURED && setWidth >= 0 && block)
    measured = (e->layoutWord & ROLE_TABLE) ? std::max<int>(setWidth, lay->minimumWidth) : setWidth;
  bool spaced = (lf & LAYOUT_INLINE) && !(lf & LAYOUT_ATOMIC);
  if (spaced && !block && lay->linesEnded) {
    // Lines ended inside the in-line box: its first line goes on the line
    // it opened in, its other lines stand apart, and its last one is the
    // line that goes on.
    const ELMT_FRMT& f = *e->format;
    const int left = f.margin[0] + f.padding[0] + f.border_width[0];
    al->penX += left + lay->firstLineWidth;
    al->trailingX = 0;
    endLine();
    if (lay->contentWidth > al->contentWidth) al->contentWidth = lay->contentWidth;
    al->penX = lay->outerExtraX - left + lay->penX - lay->trailingX;
  } else {
    al->penX += lay->outerExtraX + measured;
  }
  // White space ending an in-line element's text counts when the line goes
  // on; it stays the line's trailing space unless edges follow it.
  al->penX += spaced ? lay->trailingX : 0;
  al->trailingX = spaced && !lay->outerExtraX ? lay->trailingX : 0;
  if (block) endLine();
  if (lf & LAYOUT_FLOAT) ++al->itemCount;
  bool solid = (lf & LAYOUT_ATOMIC) || ((lf & LAYOUT_INLINE) && ((e->layoutState & LSTATE_NOT_WHITE) ||
                                                                  (e->elementFlags & HTML_ELMT_REPLACED)));
  if (solid) a->layoutState |= LSTATE_NOT_WHITE;
  else a->layoutState &= ~unsigned(LSTATE_NOT_WHITE);
  a->layoutState |= LSTATE_HOLDS_TEXT;
  if (a->format->white_space & FRMT_SPACE_NOWRAP) a->layoutState |= LSTATE_NO_WRAP;
  return nullptr;
}

HTML_NODE* HTML_CMPS::CloseElement(HTML_ELMT* e, unsigned) {
  if (!e || (e->elementFlags & HTML_ELMT_NOT_RENDERED) || (e->state & (HTML_STATE_TRANSPARENT | HTML_STATE_HIDDEN)) || (e->layoutState & LSTATE_NO_BOX))
    return nullptr;
  ELMT_LYOT* lay = Peek(e);
  if (!lay) return nullptr;
  if (lay->scanPass) return CloseMeasured(e, lay);
  PLOT* p = BuildPlot(e);
  if (!p || (p->plotFlags & PLOT_CLOSED)) return nullptr;
  if (lay->band.first)
    CloseBand(e, lay->contentHeight, resumeElement && e->Contains(resumeElement) ? int(BAND_KEEP_LIST) : 0);
  else if ((p->Layout() & LAYOUT_INLINE) && !(p->plotFlags & PLOT_PLACED)) {
    // An in-line box that holds nothing is as wide as its own edges, not
    // the rest of the line it opened with.
    p->box.right = p->box.left + Extras(p, 0) + Extras(p, 2);
    SettleEmptyInline(e, p);
  }
  // A list item with a marker and nothing in it gives its marker a line of
  // its own, as if it held a blank.
  if (!lay->contentHeight && !lay->markerLine && !(p->Layout() & LAYOUT_INLINE) && IsListItem(e) &&
      MarkerCode(e) != FRMT_MARKER_NONE) {
    lay->markerLine = EmptyLineHeight(e);
    lay->contentHeight = lay->markerLine;
    lay->DropMargins();
  }
  if (e->layoutWord & ROLE_ROW) CloseRow(e);
  if (e->layoutWord & ROLE_TABLE) CloseTable(e);
  if (e->layoutWord & ROLE_FLEX) ConcludeFlex(e);
  if (e->layoutWord & ROLE_GRID) ConcludeGrid(e);

  const ELMT_FRMT& f = *e->format;
  unsigned lf = p->Layout();
  int exX = Extras(p, 0) + Extras(p, 2), exY = Extras(p, 1) + Extras(p, 3);
  // The margins below the last child adjoin the box's bottom margin when
  // nothing separates them and the height follows the content; those left
  // from its top margin when it holds nothing at all.
  const bool block = (lf & LAYOUT_BLOCK) && !(p->plotFlags & PLOT_ROOT);
  const bool bottomOpen = block && !p->paddings[3] && !p->borders[3] && !KeepsChildMargins(e, p->plotFlags);
  const bool holdsNothing = (e->layoutState & LSTATE_TOP_OPEN) && lay->contentHeight == 0;
  // Margins that came down past a cleared box never join the bottom margin.
  const bool trailingJoins =
      bottomOpen && !holdsNothing && (p->plotFlags & PLOT_HEIGHT_FROM_CONTENT) && !lay->marginsCleared;
  if (!(lf & LAYOUT_INLINE)) {
    int W = lay->contentWidth, H = lay->contentHeight;
    if (trailingJoins) H -= lay->pendingMargin + lay->pendingNegative;
    // Negative margins pull the pen up, never the box inside out.
    if (H < 0) H = 0;
    bool heightFromContent = (p->plotFlags & PLOT_HEIGHT_FROM_CONTENT) != 0;
    if ((p->plotFlags & PLOT_HOLDS_FLOATS) && heightFromContent && lay->floatBottom > H) H = lay->floatBottom;
    // Floats below a box of set height go on down its context: only a box
    // that holds its floats keeps them from its container.
    const bool holds = (p->plotFlags & PLOT_HOLDS_FLOATS) != 0;
    if (!heightFromContent && holds) lay->floatBottom = 0;
    int w = p->box.right - p->box.left - exX, h = p->box.bottom - p->box.top - exY;
    if (((p->plotFlags & PLOT_WIDTH_GROWS) && W > w) || ((p->plotFlags & PLOT_WIDTH_SHRINKS) && W < w)) w = W;
    if (((p->plotFlags & PLOT_HEIGHT_GROWS) && H > h) || ((p->plotFlags & PLOT_HEIGHT_SHRINKS) && H < h)) h = H;
    // A table's limits, as its sizes, are of its border box; its paddings
    // were settled when it opened. A set height below its rows' gives way.
    const bool table = (e->layoutWord & ROLE_TABLE) != 0;
    if (table && H > h) h = H;
    const int paddings[4] = {f.padding[0], f.padding[1], f.padding[2], f.padding[3]};
    // Rows and row groups span their table whatever widths they ask for.
    const bool spansTable = (e->layoutWord & (ROLE_ROW | ROLE_GROUPS)) != 0;
    const int minW = spansTable ? -1 : table ? TableInnerWidth(e, f.min_width, paddings) : f.min_width;
    const int maxW = spansTable ? -1 : table ? TableInnerWidth(e, f.max_width, paddings) : f.max_width;
    const int minH = table ? TableInnerHeight(e, f.min_height, paddings) : f.min_height;
    const int maxH = table ? TableInnerHeight(e, f.max_height, paddings) : f.max_height;
    if (minW >= 0 && w < minW) w = minW, p->plotFlags &= ~unsigned(PLOT_WIDTH_FROM_CONTENT);
    if (maxW >= 0 && w > maxW) w = maxW, p->plotFlags &= ~unsigned(PLOT_WIDTH_FROM_CONTENT);
    if (minH >= 0 && h < minH) h = minH, p->plotFlags &= ~unsigned(PLOT_HEIGHT_FROM_CONTENT);
    if (maxH >= 0 && h > maxH) {
      h = maxH;
      p->plotFlags &= ~unsigned(PLOT_HEIGHT_FROM_CONTENT);
      if (holds) lay->floatBottom = 0;
    }
    p->box.right = p->box.left + w + exX;
    p->box.bottom = p->box.top + h + exY;
  }
  if (lf & LAYOUT_BLOCK) {
    // What the box hands on: the collapsed margins below it, of which the
    // part not yet below the pen is its bottom margin.
    int mb = p->margins[3], P = lay->pendingMargin, N = lay->pendingNegative;
    bool through = bottomOpen && holdsNothing && p->box.bottom - p->box.top == exY;
    if (trailingJoins || through) {
      int P2 = mb > P ? mb : P, N2 = mb < N ? mb : N;
      int below = trailingJoins ? P2 + N2 : (P2 - P) + (N2 - N);
      // An empty box lowered by clearance has its border edge where its top
      // margin ends: of its margins, collapsed, only what exceeds the top
      // one lies below it.
      if (through && lay->cleared) {
        const int mtP = f.margin[1] > 0 ? f.margin[1] : 0, mtN = f.margin[1] < 0 ? f.margin[1] : 0;
        below = ((P2 > mtP ? P2 : mtP) - mtP) + ((N2 < mtN ? N2 : mtN) - mtN);
      }
      // An empty box at the open top of its container passes its margins
      // above the container, as its top margin went.
      HTML_ELMT* u = LayoutParent(e);
      if (through && below && (e->layoutState & LSTATE_TOP_JOINED) && TopTakesMargin(u)) {
        ShiftTopChain(u, P2 - P, N2 - N);
        below = 0;
      }
      p->margins[3] = int16_t(below);
      p->box.bottom += below - mb;
      lay->pendingMargin = P2, lay->pendingNegative = N2;
      // An empty box lowered by clearance passes its margins on to its
      // following siblings, not to its container's bottom.
      lay->marginsCleared = through && (lay->cleared || lay->marginsCleared);
    } else {
      lay->pendingMargin = mb > 0 ? mb : 0, lay->pendingNegative = mb < 0 ? mb : 0;
      lay->marginsCleared = 0;
    }
    p->plotFlags |= PLOT_PLACED;
  }

  // Alignment inside the container.
  PLOT* cp = p->container;
  if (cp && (lf & (LAYOUT_BLOCK | LAYOUT_OUT_OF_FLOW))) {
    // A positioned box's auto margins were settled against its offsets.
    unsigned autos = (lf & LAYOUT_BLOCK) ? f.format_flags & FRMT_AUTO_MARGIN_BITS : 0;
    bool autoL = autos & 0x10, autoR = autos & 0x40;
    if (autoL || autoR) {
      if (cp->plotFlags & PLOT_WIDTH_SHRINKS) {
        if (cp->element) cp->element->redraw |= CHANGE_REALIGN;
      } else {
        int free = cp->ContentWidth() - (p->box.right - p->box.left);
        if (free > 0) {
          if (autoL && autoR) {
            p->margins[0] += int16_t(free / 2);
            p->margins[2] += int16_t(free / 2);
            p->box.right += 2 * (free / 2);
          } else {
            p->margins[autoL ? 0 : 2] += int16_t(free);
            p->box.right = p->box.left + cp->ContentWidth();
          }
        }
      }
    }
    if (p->plotFlags & (PLOT_RIGHT_PENDING | PLOT_BOTTOM_PENDING)) {
      if ((p->plotFlags & PLOT_RIGHT_PENDING) && !(cp->plotFlags & PLOT_WIDTH_FROM_CONTENT) &&
          f.offsets[2] != FRMT_NONE) {
        MoveBox(p, cp->ContentWidth() + ContainingEdge(cp, 2) - f.offsets[2] - p->box.right, 0);
        p->plotFlags &= ~unsigned(PLOT_RIGHT_PENDING);
      }
      if ((p->plotFlags & PLOT_BOTTOM_PENDING) && !(cp->plotFlags & PLOT_HEIGHT_FROM_CONTENT) &&
          f.offsets[3] != FRMT_NONE) {
        MoveBox(p, 0, cp->ContentHeight() + ContainingEdge(cp, 3) - f.offsets[3] - p->box.bottom);
        p->plotFlags &= ~unsigned(PLOT_BOTTOM_PENDING);
      }
      if ((p->plotFlags & (PLOT_RIGHT_PENDING | PLOT_BOTTOM_PENDING)) && cp->element)
        cp->element->redraw |= CHANGE_REALIGN;
    }
  }
  if ((lf & LAYOUT_CENTRED) && lay->contentHeight < p->ContentHeight()) Equatorialize(e, p);
  // Positioned boxes that waited for this box's size are laid out now, each
  // in a nested pass of its own; meanwhile the box counts as sized.
  if (e->redraw & CHANGE_DEFERRED_WAIT) {
    p->plotFlags |= PLOT_RELAYING;
    for (HTML_NODE* n = e->LayNextNodeWithin(e); n; n = n->LayNextNodeWithin(e))
      if (n->IsElement() && (n->AsElement()->layoutState & LSTATE_DEFERRED)) {
        HTML_ELMT* d = n->AsElement();
        d->layoutState &= ~unsigned(LSTATE_DEFERRED);
        Rebuild(d, CMPS_NESTED | CMPS_SELF_ONLY | CMPS_LOCAL | CMPS_ROOT_SEARCH);
      }
    p->plotFlags &= ~unsigned(PLOT_RELAYING);
    e->redraw &= ~unsigned(CHANGE_DEFERRED_WAIT);
  }
  if (e->redraw & CHANGE_REALIGN) RealignComponents(e, p);

  // Overflow and scrolling.
  p->selectFrom = p->selectTo = 0;
  p->plotFlags &= ~unsigned(PLOT_OVERFLOWS | PLOT_SCROLLS_X | PLOT_SCROLLS_Y);
  // Rows, row groups and columns never scroll: their overflow is their cells'.
  const bool holdsCells = (e->layoutWord & (ROLE_ROW | ROLE_GROUPS | ROLE_COLUMN | ROLE_COLUMN_GROUP)) != 0;
  if (!(lf & LAYOUT_INLINE) && e->depth != 2) {
    int innerW = p->box.right - p->box.left - exX, innerH = p->box.bottom - p->box.top - exY;
    // A box that hides its overflow keeps its extents for scripts to scroll.
    if (f.overflow_x == FRMT_OVERFLOW_HIDDEN && lay->extentX + exX > p->box.right - p->box.left + 4)
      p->selectFrom = lay->extentX + p->paddings[0] + p->paddings[2];
    if (f.overflow_y == FRMT_OVERFLOW_HIDDEN && lay->extentY + exY > p->box.bottom - p->box.top + 4)
      p->selectTo = lay->extentY + p->paddings[1] + p->paddings[3];
    if (f.overflow_x != FRMT_OVERFLOW_HIDDEN && lay->extentX + exX > p->box.right - p->box.left + 4) {
      p->selectFrom = lay->extentX + p->paddings[0] + p->paddings[2];
      bool scrolls = e->depth == 1 ? (mode & CMPS_ROOT_SCROLLS) != 0
                                   : f.overflow_x == FRMT_OVERFLOW_AUTO && !holdsCells && !(p->plotFlags & PLOT_WIDTH_FROM_CONTENT) &&
                                         innerW + 4 < lay->extentX;
      if (scrolls) {
        p->plotFlags |= PLOT_SCROLLS_X | PLOT_CLIP_X | PLOT_CLIP_Y;
        int most = lay->extentX - innerW;
        if (lay->scrollX > most) lay->scrollX = most > 0 ? most : 0;
      } else if (e->depth > 2) {
        p->plotFlags |= PLOT_OVERFLOWS;
      }
    }
    if (f.overflow_y != FRMT_OVERFLOW_HIDDEN && lay->extentY + exY > p->box.bottom - p->box.top + 4) {
      p->selectTo = lay->extentY + p->paddings[1] + p->paddings[3];
      bool scrolls = e->depth == 1 ? (mode & CMPS_ROOT_SCROLLS) != 0
                                   : f.overflow_y == FRMT_OVERFLOW_AUTO && !holdsCells && !(p->plotFlags & PLOT_HEIGHT_FROM_CONTENT) &&
                                         innerH + 4 < lay->extentY;
      if (scrolls) {
        p->plotFlags |= PLOT_SCROLLS_Y | PLOT_CLIP_X | PLOT_CLIP_Y;
        int most = lay->extentY - innerH;
        if (lay->scrollY > most) lay->scrollY = most > 0 ? most : 0;
      } else if (e->depth > 2) {
        p->plotFlags |= PLOT_OVERFLOWS;
      }
    }
    // Offsets a box can no longer take go back to what it can show.
    if (e->depth > 2) {
      if (!(p->plotFlags & PLOT_SCROLLS_X))
        lay->scrollX = f.overflow_x == FRMT_OVERFLOW_HIDDEN ? std::clamp(lay->scrollX, 0, std::max(0, lay->extentX - innerW)) : 0;
      if (!(p->plotFlags & PLOT_SCROLLS_Y))
        lay->scrollY = f.overflow_y == FRMT_OVERFLOW_HIDDEN ? std::clamp(lay->scrollY, 0, std::max(0, lay->extentY - innerH)) : 0;
    }
  }

  if (cp && !(cp->plotFlags & PLOT_CLOSED)) ReportToContainer(e, lay, p);
  // A flex or grid item's conclusion reads its box from its record.
  if (cp && cp->element && (cp->element->layoutWord & ROLE_GRID)) KeepGridItem(cp->element, e, lay, p);
  if (cp && cp->element && (cp->element->layoutWord & ROLE_FLEX)) KeepFlexItem(cp->element, e, lay, p);
  p->plotFlags |= PLOT_CLOSED;
  return nullptr;
}

int HTML_CMPS::ReachX(const PLOT* p, const ELMT_LYOT* lay) {
  int reach = p->box.right;
  if (!(p->plotFlags & PLOT_CLIP_X)) {
    int inner = p->box.left + Extras(p, 0) + Extras(p, 2) + lay->extentX;
    if (inner > reach) reach = inner;
  }
  return reach;
}

int HTML_CMPS::ReachY(const PLOT* p, const ELMT_LYOT* lay) {
  int reach = p->box.bottom;
  if (!(p->plotFlags & PLOT_CLIP_Y)) {
    int inner = p->box.top + Extras(p, 1) + Extras(p, 3) + lay->extentY;
    if (inner > reach) reach = inner;
  }
  return reach;
}

// An atomic box taller than the band's probe must clear the floats beside
// it over its whole height: a line that holds it moves down past float
// bottoms (a started line is closed first) until the box fits.
void HTML_CMPS::FitBesideFloats(HTML_ELMT* c, ELMT_LYOT* cl, PLOT* cp, PLOT* p) {
  const int w = p->box.right - p->box.left, h = p->box.bottom - p->box.top;
  if (h <= FLOAT_PROBE_HEIGHT || (cp->Layout() & LAYOUT_INLINE) || (c->format->white_space & FRMT_SPACE_NOWRAP)) return;
  const int cw = cp->ContentWidth();
  for (int step = 0; step < PARCEL_TRY_LIMIT; ++step) {
    AREA tall(0, cl->contentHeight, cw, cl->contentHeight + h);
    GetFreeSegment(c, cp, tall);
    if (tall.right - tall.left >= cw || (cl->penX >= tall.left && cl->penX + w <= tall.right)) break;
    bool started = false;
    for (LIST<PLOT*>::NODE* b = cl->band.first; b && !started; b = b->next)
      started = b->item != p && b->item->IsValid() && b->item->lineTop == cl->contentHeight &&
                !(b->item->Layout() & LAYOUT_FLOAT);
    if (started) {
      CloseBand(c, cl->contentHeight, BAND_NO_FIT);
    } else {
      int below = NextFloatBottom(c, cp, cl->contentHeight);
      if (below <= cl->contentHeight) break;
      cl->contentHeight = below;
      cl->DropMargins();
      AREA strip(0, below, cw, below + FLOAT_PROBE_HEIGHT);
      GetFreeSegment(c, cp, strip);
      cl->penX = cl->bandLeft = strip.left;
      cl->bandRight = strip.right > strip.left ? strip.right : strip.left;
    }
  }
  MoveBox(p, cl->penX - p->box.left, cl->contentHeight - p->box.top);
  p->lineTop = cl->contentHeight;
}

void HTML_CMPS::ReportToContainer(HTML_ELMT* e, ELMT_LYOT* lay, PLOT* p) {
  PLOT* cp = p->container;
  HTML_ELMT* c = cp->element;
  ELMT_LYOT* cl = Peek(c);
  if (!c || !cl) return;
  unsigned lf = p->Layout();
  if (lf & LAYOUT_BLOCK) {
    if (p->box.right > cl->contentWidth) cl->contentWidth = p->box.right;
    // The pen goes to the box's margin edge, above its bottom when the
    // margin is negative.
    cl->contentHeight = p->box.bottom;
    if (!(p->plotFlags & PLOT_CLIP_Y)) {
      int bottom = p->box.top + Extras(p, 1) + lay->floatBottom;
      if (bottom > cl->floatBottom) cl->floatBottom = bottom;
    }
    // The container's last baseline is that of the box's last line, its
    // first that of the first line anywhere in its flow.
    if (p->ascent >= 0) cp->ascent = int16_t(p->ascent + p->lineTop + Extras(cp, 1));
    if (p->firstBaseline >= 0 && cp->firstBaseline < 0)
      cp->firstBaseline = p->firstBaseline + p->lineTop + Extras(cp, 1);
    cl->pendingMargin = lay->pendingMargin, cl->pendingNegative = lay->pendingNegative;
    cl->endFine = 0;
    cl->marginsCleared = lay->marginsCleared;
    c->layoutState &= ~unsigned(LSTATE_NOT_WHITE | LSTATE_IN_WORD | LSTATE_NO_WRAP);
    AREA strip(0, cl->contentHeight, cp->ContentWidth(), cl->contentHeight + FLOAT_PROBE_HEIGHT);
    GetFreeSegment(c, cp, strip);
    cl->penX = cl->bandLeft = strip.left;
    cl->bandRight = strip.right > strip.left ? strip.right : strip.left;
  } else if (lf & (LAYOUT_INLINE | LAYOUT_ATOMIC | LAYOUT_FLOAT)) {
    int w = p->box.right - p->box.left, h = p->box.bottom - p->box.top;
    MoveBox(p, cl->penX - p->box.left, cl->contentHeight - p->box.top);
    p->lineTop = cl->contentHeight;
    // A float never goes higher than an earlier float: behind one still
    // waiting for room it waits too.
    bool waits = (lf & LAYOUT_FLOAT) && !IsBandSideFree(c, 3);
    // Nor higher than one placed further down in an earlier block.
    if ((lf & LAYOUT_FLOAT) && !waits && EarlierFloatsTop(e, cp, cl->contentHeight) > cl->contentHeight) waits = true;
    // One wider than its containing block overflows it only where no float
    // outside lies beside it.
    if ((lf & LAYOUT_FLOAT) && !waits &&
        OverflowMeetsFloats(c, cp, cl->contentHeight, w, (p->plotFlags & PLOT_RIGHT_FLOAT) != 0))
      waits = true;
    // A float that clears floats placed in earlier bands waits for the
    // band that lies below them.
    if ((lf & LAYOUT_FLOAT) && e->format->clear_side &&
        ClearedBottom(c, cp, e->format->clear_side, cl->contentHeight) > cl->contentHeight)
      waits = true;
    if ((lf & LAYOUT_FLOAT) && e->format->clear_side && !waits) {
      for (LIST<PLOT*>::NODE* b = cl->band.first; b; b = b->next) {
        PLOT* q = b->item;
        if (q->IsValid() && (q->Layout() & LAYOUT_FLOAT) && q->lineTop == cl->contentHeight &&
            (((e->format->clear_side & FRMT_SIDE_LEFT) && (q->plotFlags & PLOT_LEFT_FLOAT)) ||
             ((e->format->clear_side & FRMT_SIDE_RIGHT) && (q->plotFlags & PLOT_RIGHT_FLOAT))))
          waits = true;
      }
    }
    // The white space ending the band so far goes when the band closes, so a
    // float may take its room.
    int spare = 0;
    if (lf & LAYOUT_FLOAT)
      for (LIST<PLOT*>::NODE* b = cl->band.GetLastNode(); b; b = b->previous) {
        PLOT* q = b->item;
        if (q == p || !q->IsValid() || q->lineTop != cl->contentHeight) continue;
        if (q->IsRun() && q->box.right == cl->penX) spare = q->TrailingSpace();
        break;
      }
    // An in-line box whose piece goes on with the word before it has no
    // break before it: it overflows the line rather than part the word.
    const bool glued = (lf & (LAYOUT_INLINE | LAYOUT_ATOMIC | LAYOUT_FLOAT)) == LAYOUT_INLINE &&
                       (e->layoutState & LSTATE_GLUED) && (c->layoutState & LSTATE_IN_WORD);
    if (!waits && !glued && cl->bandRight - cl->penX + spare < w) {
      AREA area;
      PLOT* at = UbicateParcel(c, w, h, area, (lf & LAYOUT_FLOAT) ? 0u : unsigned(BAND_NO_FIT));
      if (at) {
        MoveBox(p, area.left - p->box.left, area.top - p->box.top);
        p->lineTop = area.top;
        if (at != cp) p->container = at;
      } else {
        waits = true;
      }
    }
    if (!waits && (lf & LAYOUT_ATOMIC) && !(lf & LAYOUT_FLOAT) && p->container == cp) FitBesideFloats(c, cl, cp, p);
    // A right float placed in the open band goes to its right end at once
    // and narrows it: what follows in the line stays at the pen.
    const bool rightInBand = !waits && (p->plotFlags & PLOT_RIGHT_FLOAT) && p->lineTop == cl->contentHeight &&
                             p->container == cp && cl->bandRight - w >= cl->penX;
    // A float whose margin box has no height stands beside no line: the
    // line keeps its room.
    const bool flat = (lf & LAYOUT_FLOAT) && h <= 0;
    if (!waits && (p->plotFlags & PLOT_RIGHT_FLOAT) && p->lineTop == cl->contentHeight &&
        (rightInBand || p->box.right > cl->bandRight))
      MoveBox(p, cl->bandRight - p->box.right, 0);
    if (waits) {
      p->lineTop = -1;
    } else if (rightInBand && !flat) {
      cl->bandRight = p->box.left;
    } else if (!flat) {
      cl->penX = p->box.right;
      // Text after an in-line box, or after an atomic one sized by its last
      // line, goes on from where the box's text ended.
      if ((lf & LAYOUT_INLINE) || ((lf & LAYOUT_ATOMIC) && p->ContentWidth() == lay->contentWidth))
        cl->penFine = lay->endFine, cl->fineAt = cl->penX;
    }
    bool solid = (lf & LAYOUT_ATOMIC) || ((lf & LAYOUT_INLINE) && ((e->layoutState & LSTATE_NOT_WHITE) ||
                                                                    (e->elementFlags & HTML_ELMT_REPLACED)));
    // White space ending the text laid out in an in-line box collapses with
    // white space after the box, as its start did with white space before it.
    if (solid) c->layoutState |= LSTATE_NOT_WHITE;
    else if ((lf & (LAYOUT_INLINE | LAYOUT_FLOAT)) == LAYOUT_INLINE && (e->layoutState & LSTATE_HOLDS_TEXT))
      c->layoutState &= ~unsigned(LSTATE_NOT_WHITE);
    // A word the in-line box's text ends in goes on after the box; the line
    // may break after an atomic box.
    if ((lf & (LAYOUT_INLINE | LAYOUT_ATOMIC | LAYOUT_FLOAT)) == LAYOUT_INLINE && (e->layoutState & LSTATE_IN_WORD) &&
        !(e->elementFlags & HTML_ELMT_REPLACED))
      c->layoutState |= LSTATE_IN_WORD;
    else if (!(lf & LAYOUT_FLOAT))
      c->layoutState &= ~unsigned(LSTATE_IN_WORD);
    bool listed = false;
    for (LIST<PLOT*>::NODE* b = cl->band.first; b && !listed; b = b->next) listed = b->item == p;
    if (!listed) {
      PLOT* item = p;
      cl->band.AppendItem(&item);
    }
  }
  if ((lf & (LAYOUT_BLOCK | LAYOUT_OUT_OF_FLOW)) && !(p->plotFlags & (PLOT_HIDDEN | PLOT_INVISIBLE))) {
    if (!(p->plotFlags & PLOT_RIGHT_PENDING)) {
      int reach = ReachX(p, lay);
      if (lf & LAYOUT_RELATIVE) reach += p->offsetX;
      if (reach > cl->extentX) cl->extentX = reach;
    }
    if (!(p->plotFlags & PLOT_BOTTOM_PENDING)) {
      int reach = ReachY(p, lay);
      if (lf & LAYOUT_RELATIVE) reach += p->offsetY;
      if (reach > cl->extentY) cl->extentY = reach;
    }
  }
  c->layoutState |= LSTATE_HOLDS_TEXT;
  if (c->format->white_space & FRMT_SPACE_NOWRAP) c->layoutState |= LSTATE_NO_WRAP;
}
