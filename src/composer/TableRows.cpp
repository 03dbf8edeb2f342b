// Settling a table once its content is laid out: each row when it closes
// (its height, cell alignment, empty cells, collapsed borders), then the
// table (rows stacked, a set height shared out, the caption placed).
#include "composer/Composer.h"
#include "composer/TableParts.h"

namespace {

// Ancestors whose state has HTML_STATE_TRANSPARENT are passed over, so a row nested in one still
// finds its real group or table. Null when the chain ends first.
HTML_ELMT* LayoutParent(const HTML_ELMT* e) {
  HTML_ELMT* u = e->LayStemElement();
  while (u && (u->state & HTML_STATE_TRANSPARENT)) u = u->LayStemElement();
  return u;
}

// A plot's box runs from margin edge to margin edge, so this is the difference between its box
// height and its content height.
int VerticalExtras(const PLOT* p) {
  return p->margins[1] + p->margins[3] + p->borders[1] + p->borders[3] + p->paddings[1] + p->paddings[3];
}

int Height(const PLOT* p) { return p->box.bottom - p->box.top; }

// The far edges move first because they need the old left and top; assigning those earlier would
// lose the distance and change the box's size.
void MoveTo(PLOT* p, int x, int y) {
  p->box.right += x - p->box.left;
  p->box.bottom += y - p->box.top;
  p->box.left = x;
  p->box.top = y;
}

}  // namespace

// Only plots whose container is the cell's own plot are moved. Positions are relative to the
// container, so deeper plots follow by themselves and shifting them too would count dy twice.
// Absolutely positioned plots stay where they are.
void HTML_CMPS::ShiftCellContent(HTML_ELMT* cell, PLOT* plot, int dy) {
  if (!dy) return;
  for (HTML_NODE* n = cell->LayNextNodeWithin(cell); n; n = n->LayNextNodeWithin(cell))
    for (PLOT* q = FirstPlot(n, buildSet); q; q = q->NextPlot())
      if (q->IsValid() && q->container == plot && !(q->Layout() & LAYOUT_ABSOLUTE)) {
        q->box.top += dy, q->box.bottom += dy;
        q->lineTop += dy;
      }
}

// Settles one row and returns 1, or 0 with nothing changed when the pass was cut short or a needed
// plot or layout is absent. R may be the table itself: cells standing directly in it are then
// closed as a single row, with rp being the table's plot and G the table.
int HTML_CMPS::CloseRow(HTML_ELMT* R) {
  if (!R || (passFlags & CMPS_CUT_SHORT)) return 0;
  HTML_ELMT* T = (R->layoutWord & ROLE_TABLE) ? R : TableOf(R);
  ELMT_LYOT* tl = T ? Peek(T) : nullptr;
  ELMT_LYOT* rl = Peek(R);
  PLOT* rp = BuildPlot(R);
  if (!tl || !rl || !rp) return 0;
  TRACKS& cols = tl->tracks;
  HTML_ELMT* G = R == T ? T : LayoutParent(R);
  // The next sibling element that is laid out, or null; siblings not yet
  // reached by this pass are styled first.
  auto NextLaidSibling = [this](const HTML_ELMT* e) -> HTML_ELMT* {
    for (HTML_NODE* n = e->peer; n; n = n->peer)
      if (HTML_ELMT* s = n->AsElement()) {
        StyleElement(s);
        if (!TableSkips(s)) return s;
      }
    return nullptr;
  };
  bool lastInGroup = R == T || !NextLaidSibling(R);
  // A row directly in the table is last when no laid-out sibling follows it. A row in a group must
  // be last in its group, and the group must be last as well.
  bool lastInTable = R == T || G == T ? lastInGroup
                                      : lastInGroup && (G->layoutWord & ROLE_GROUPS) && !NextLaidSibling(G);

  bool separate = T->format->cell_type == 1;
  // Collapsed borders first: the cells' shares of them count in their heights.
  if (!separate) CollapseCellBorders(T, R, G, lastInGroup, lastInTable);

  // The row's height from the cells ending in it.
  int B = -1, H = 0;
  for (int j = 0; j < cols.count; ++j) {
    CLMN& col = cols[j];
    HTML_ELMT* c = col.cell;
    PLOT* cp = c ? BuildPlot(c) : nullptr;
    ELMT_LYOT* cl = c ? Peek(c) : nullptr;
    if (!cp || !cl) continue;
    // A cell spanning columns fills neighbouring slots with the same pointer. Only its first slot
    // is handled, here and in the later loops, so spannedHeight is kept in that slot alone.
    if (j > 0 && cols[j - 1].cell == c) continue;
    // A cell reaching down from an earlier row still has that row's plot as its container, which
    // is how the two cases are told apart.
    bool startsHere = cp->container == rp;
    if (startsHere && c->format->vertical_align == FRMT_VALIGN_BASELINE && cp->firstBaseline > B) B = cp->firstBaseline;
    // The cell ends in this row, or its row span is cut off because the group ends here. Otherwise
    // its height is left for a later row to satisfy.
    if (col.rowsLeft < 2 || lastInGroup) {
      // Floats reaching below the text count as content, so a cell holding nothing but a float is
      // not taken for empty further down.
      if (cl->floatBottom > cl->contentHeight) cl->contentHeight = cl->floatBottom;
      int h = Height(cp);
      col.spannedHeight = 0;
      if (!startsHere && cp->container && cp->container->element) {
        // The rows from the cell's first row up to this one.
        HTML_ELMT* first = cp->container->element;
        // Only the part of the cell that the earlier rows have not covered is asked of this row. A
        // cell 100 high over closed rows of 30 and 20, with no extras on the first, has 50 above
        // and needs 50 here.
        int above = 0;
        for (HTML_ELMT* r = first; r && r != R; r = NextLaidSibling(r))
          if (PLOT* q = BuildPlot(r)) above += Height(q);
        if (PLOT* fp = BuildPlot(first)) above -= VerticalExtras(fp);
        col.spannedHeight = above;
        h -= above;
      }
      if (h > H) H = h;
      cp->plotFlags &= ~unsigned(PLOT_CONTINUES_BELOW);
    } else {
      cp->plotFlags |= PLOT_CONTINUES_BELOW;
    }
  }
  // The row's own content height acts as a minimum unless PLOT_HEIGHT_SHRINKS is set.
  if (!(rp->plotFlags & PLOT_HEIGHT_SHRINKS) && rp->ContentHeight() > H) H = rp->ContentHeight();

  // Alignment of each cell in the row's height.
  bool anyContent = false;
  for (int j = 0; j < cols.count; ++j) {
    HTML_ELMT* c = cols[j].cell;
    PLOT* cp = c ? BuildPlot(c) : nullptr;
    ELMT_LYOT* cl = c ? Peek(c) : nullptr;
    if (!cp || !cl || (j > 0 && cols[j - 1].cell == c)) continue;
    if (cl->contentHeight > 0) anyContent = true;
    if (cl->contentHeight <= 0) continue;
    // The room left in the cell once its content and its own margins, borders and paddings are
    // taken out. With H 60, nothing spanned, content 20 and extras 10, free is 30: a middle cell
    // moves down 15, a bottom one 30.
    int free = H + cols[j].spannedHeight - cl->contentHeight - VerticalExtras(cp);
    unsigned align = unsigned(c->format->vertical_align);
    bool startsHere = cp->container == rp;
    if (startsHere && align == FRMT_VALIGN_BASELINE && cp->firstBaseline >= 0 && B >= 0) {
      // Cells on the baseline are lowered to the deepest one. With B at 18 and this cell's
      // baseline at 12 the shift is 6; if free is 4, the row grows by 2.
      int shift = B - cp->firstBaseline;
      ShiftCellContent(c, cp, shift);
      cp->firstBaseline = B;
      // Content pushed below the row's height makes the row taller.
      if (free >= 0 && shift > free) H += shift - free;
    } else if (free > 0 && !(cp->plotFlags & PLOT_CONTINUES_BELOW) && align > FRMT_VALIGN_TOP &&
               align <= FRMT_VALIGN_SUB) {
      // A cell that continues below is not aligned yet, since its full height is known only in its
      // last row. The range test in the condition relies on the numeric order of the FRMT_VALIGN
      // values.
      ShiftCellContent(c, cp, align == FRMT_VALIGN_MIDDLE ? free / 2 : free);
      cl->contentHeight += free;
    }
  }

  // Empty cells.
  bool hide = R->format->empty_cells == 0;
  // This comes after the row's own minimum height and overrides it: a row without columns, or a
  // separated row of hidden empty cells, takes no height at all.
  if (!cols.count || (hide && separate && !anyContent)) H = 0;
  for (int j = 0; j < cols.count; ++j) {
    HTML_ELMT* c = cols[j].cell;
    PLOT* cp = c ? BuildPlot(c) : nullptr;
    ELMT_LYOT* cl = c ? Peek(c) : nullptr;
    if (!cp || !cl || cl->contentHeight > 0) continue;
    // Hiding applies to separated borders only. With collapsed borders and hiding asked for, the
    // cell gets neither flag, because its borders are shared with its neighbours.
    cp->plotFlags |= hide ? (separate ? unsigned(PLOT_HIDDEN) : 0u) : unsigned(PLOT_EMPTY_CELL);
  }

  for (int j = 0; j < cols.count; ++j) {
    HTML_ELMT* c = cols[j].cell;
    PLOT* cp = c ? BuildPlot(c) : nullptr;
    if (!cp || (cp->plotFlags & PLOT_CONTINUES_BELOW) || (j > 0 && cols[j - 1].cell == c)) continue;
    cp->box.top = 0;
    // The box is measured from the cell's first row, so it covers the rows above plus this one: 50
    // spanned and H 50 give a bottom of 100. Cells still continuing get theirs when they end.
    cp->box.bottom = cols[j].spannedHeight + H;
  }
  if (R != T) rp->box.bottom = rp->box.top + H + VerticalExtras(rp);
  rl->contentHeight = H;

  if (G != T && (G->layoutWord & ROLE_GROUPS))
    if (ELMT_LYOT* gl = Peek(G)) {
      gl->contentHeight = rp->box.bottom;
      ++gl->itemCount;
    }
  // A nonzero count tells CloseTable that rows have been closed, so it does not close the table as
  // a row of its own.
  ++tl->itemCount;
  return 1;
}

// Shares the missing height out in proportion to what each part already has. Laid 100 and wanted
// 150, a row of 40 gains 20 and one of 60 gains 30. The caller makes sure that height is greater
// than laid.
void HTML_CMPS::SpreadTableHeight(HTML_ELMT* T, int height, int laid) {
  int d = height - laid;
  // Kept at 1 or more because it is a divisor below.
  int total = laid > 1 ? laid : 1;
  int y = 0;
  auto growRow = [&](PLOT* rp, int extra) {
    rp->box.bottom += extra;
    if (ELMT_LYOT* rl = Peek(rp->element)) rl->contentHeight += extra;
    for (HTML_NODE* n = rp->element->branch; n; n = n->peer) {
      HTML_ELMT* c = n->AsElement();
      PLOT* cp = c ? BuildPlot(c) : nullptr;
      if (!cp || cp->container != rp || !(c->layoutWord & ROLE_CELL)) continue;
      unsigned align = unsigned(c->format->vertical_align);
      if (align == FRMT_VALIGN_MIDDLE) {
        // Cells grow through their paddings instead of a shift of their plots: content is placed
        // from the padding's inner edge, so more top padding lowers everything in the cell at
        // once.
        cp->paddings[1] = int16_t(cp->paddings[1] + extra / 2);
        cp->paddings[3] = int16_t(cp->paddings[3] + extra / 2);
      } else if (align == FRMT_VALIGN_BOTTOM) {
        cp->paddings[1] = int16_t(cp->paddings[1] + extra);
      } else {
        cp->paddings[3] = int16_t(cp->paddings[3] + extra);
      }
      cp->box.bottom += extra;
    }
  };
  for (HTML_NODE* n = T->branch; n; n = n->peer) {
    HTML_ELMT* e = n->AsElement();
    PLOT* p = e ? BuildPlot(e) : nullptr;
    if (!p || p->container != BuildPlot(T)) continue;
    if (e->layoutWord & ROLE_GROUPS) {
      int g = Height(p) > 1 ? Height(p) : 1;
      // A group takes its share of the whole and then splits it among its rows by their part of
      // the group. With d 60 and total 120, a group of 80 gains 40, and its row of 20 gains 10.
      // The 64-bit product keeps the multiplication from overflowing.
      int f = int(int64_t(d) * g / total);
      MoveTo(p, p->box.left, y);
      p->box.bottom = y + g + f;
      y = p->box.bottom;
      // Row positions restart at zero because they are relative to the group.
      int ry = 0;
      for (HTML_NODE* m = e->branch; m; m = m->peer) {
        HTML_ELMT* r = m->AsElement();
        PLOT* rp = r ? BuildPlot(r) : nullptr;
        if (!rp || !(r->layoutWord & ROLE_ROW)) continue;
        int h = Height(rp) > 1 ? Height(rp) : 1;
        MoveTo(rp, rp->box.left, ry);
        growRow(rp, int(int64_t(h) * f / g));
        ry = rp->box.bottom;
      }
      if (ELMT_LYOT* gl = Peek(e)) gl->contentHeight = ry;
    } else if (e->layoutWord & ROLE_ROW) {
      int h = Height(p) > 1 ? Height(p) : 1;
      MoveTo(p, p->box.left, y);
      growRow(p, int(int64_t(h) * d / total));
      y = p->box.bottom;
    }
  }
}

// The caption sits in margin added to the table on its side. Margin and box grow by the same
// amount, so the content size is unchanged. It needs the final contentHeight, hence its call after
// any set height is spread.
void HTML_CMPS::PlaceCaption(HTML_ELMT* T, PLOT* tp, HTML_ELMT* caption) {
  PLOT* cp = BuildPlot(caption);
  ELMT_LYOT* tl = Peek(T);
  if (!cp || !tl) return;
  int w = cp->box.right - cp->box.left, h = Height(cp);
  // Clamped at zero so that a caption larger than the table starts at the table's edge and not
  // before it.
  int freeH = tl->contentHeight - h > 0 ? tl->contentHeight - h : 0;
  int freeW = tl->contentWidth - w > 0 ? tl->contentWidth - w : 0;
  unsigned valign = unsigned(caption->format->vertical_align), align = caption->format->text_align;
  // Any alignment other than the two named ones centres the caption, here and for x.
  int y = valign == FRMT_VALIGN_TOP ? 0 : valign == FRMT_VALIGN_BOTTOM ? freeH : freeH / 2;
  int x = align == FRMT_TEXT_LEFT ? 0 : align == FRMT_TEXT_RIGHT ? freeW : freeW / 2;
  switch (caption->format->caption_side) {
    case FRMT_CAPTION_LEFT:
      tp->margins[0] = int16_t(tp->margins[0] + w);
      tp->box.right += w;
      // Coordinates start at the table's content box, so a caption 80 wide beside a padding of 2
      // and a border of 1 goes to x = -83.
      MoveTo(cp, -w - tp->paddings[0] - tp->borders[0], y);
      break;
    case FRMT_CAPTION_RIGHT:
      tp->margins[2] = int16_t(tp->margins[2] + w);
      tp->box.right += w;
      MoveTo(cp, tl->contentWidth + tp->paddings[2] + tp->borders[2], y);
      break;
    case FRMT_CAPTION_BOTTOM:
      tp->margins[3] = int16_t(tp->margins[3] + h);
      tp->box.bottom += h;
      MoveTo(cp, x, tl->contentHeight + tp->paddings[3] + tp->borders[3]);
      break;
    default:
      tp->margins[1] = int16_t(tp->margins[1] + h);
      tp->box.bottom += h;
      MoveTo(cp, x, -h - tp->paddings[1] - tp->borders[1]);
      break;
  }
}

// A row's baseline below the top of its content box: that of its cells
// aligned on the baseline, else the bottom content edge of its lowest
// cell; -1 when no cell starts in it.
int HTML_CMPS::RowBaseline(HTML_ELMT* R, PLOT* rp) {
  int aligned = -1, lowest = -1;
  for (HTML_NODE* n = R->branch; n; n = n->peer) {
    HTML_ELMT* c = n->AsElement();
    PLOT* cp = c ? BuildPlot(c) : nullptr;
    if (!cp || cp->container != rp || !(c->layoutWord & ROLE_CELL)) continue;
    if (c->format->vertical_align == FRMT_VALIGN_BASELINE && cp->firstBaseline >= 0 &&
        cp->box.top + cp->firstBaseline > aligned)
      aligned = cp->box.top + cp->firstBaseline;
    // The box bottom includes margin, border and padding, which are taken off to reach the content
    // edge.
    const int bottom = cp->box.bottom - cp->margins[3] - cp->borders[3] - cp->paddings[3];
    if (bottom > lowest) lowest = bottom;
  }
  return aligned >= 0 ? aligned : lowest;
}

// A table's baseline is its first row's, in a line and in a block's flow
// alike: the line holding an in-line table, the cell or in-line block a
// table begins, stand on that row's text.
void HTML_CMPS::SetTableBaseline(HTML_ELMT* T, PLOT* tp) {
  // The distance from a plot's container to its own content box; adding these up level by level
  // turns a row's baseline into one measured from the table.
  auto top = [](const PLOT* p) { return p->box.top + p->margins[1] + p->borders[1] + p->paddings[1]; };
  for (HTML_NODE* n = T->branch; n; n = n->peer) {
    HTML_ELMT* e = n->AsElement();
    PLOT* p = e ? BuildPlot(e) : nullptr;
    if (!p || p->container != tp) continue;
    int base = -1;
    if (e->layoutWord & ROLE_GROUPS) {
      for (HTML_NODE* m = e->branch; m && base < 0; m = m->peer) {
        HTML_ELMT* r = m->AsElement();
        PLOT* rp = r ? BuildPlot(r) : nullptr;
        if (!rp || !(r->layoutWord & ROLE_ROW) || rp->container != p) continue;
        if (int b = RowBaseline(r, rp); b >= 0) base = top(p) + top(rp) + b;
      }
    } else if (e->layoutWord & ROLE_ROW) {
      if (int b = RowBaseline(e, p); b >= 0) base = top(p) + b;
    } else if (e->layoutWord & ROLE_CELL) {
      base = RowBaseline(T, tp);
    } else {
      continue;
    }
    // A row or group in which no cell starts gives no baseline, so the next one is tried.
    if (base < 0) continue;
    // A caption on top has already been added to margins[1], so the baseline counts its height
    // too.
    base += tp->margins[1] + tp->borders[1] + tp->paddings[1];
    tp->ascent = int16_t(base);
    tp->firstBaseline = base;
    return;
  }
}

int HTML_CMPS::CloseTable(HTML_ELMT* T) {
  if (!T) return 0;
  // The cut-short mark stops here: it is cleared so that it does not reach what is laid out after
  // this table, whose own settling is skipped.
  if (passFlags & CMPS_CUT_SHORT) {
    passFlags &= ~unsigned(CMPS_CUT_SHORT);
    return 0;
  }
  ELMT_LYOT* tl = Peek(T);
  PLOT* tp = BuildPlot(T);
  if (!tl || !tp) return 0;
  // Covers cells placed directly in the table, and a table with no cells, which gets height 0.
  if (!tl->itemCount) CloseRow(T);

  int y = 0;
  HTML_ELMT* caption = nullptr;
  for (HTML_NODE* n = T->branch; n; n = n->peer) {
    HTML_ELMT* e = n->AsElement();
    PLOT* p = e ? BuildPlot(e) : nullptr;
    if (!p || p->container != tp) continue;
    unsigned role = e->layoutWord;
    if (role & ROLE_GROUPS) {
      int gy = 0;
      for (HTML_NODE* m = e->branch; m; m = m->peer) {
        HTML_ELMT* r = m->AsElement();
        PLOT* rp = r ? BuildPlot(r) : nullptr;
        if (!rp || !(r->layoutWord & ROLE_ROW) || rp->container != p) continue;
        MoveTo(rp, 0, gy);
        gy = rp->box.bottom;
      }
      if (ELMT_LYOT* gl = Peek(e)) gl->contentHeight = gy;
      MoveTo(p, p->box.left, y);
      p->box.bottom = y + gy + VerticalExtras(p);
      y = p->box.bottom;
    } else if (role & ROLE_ROW) {
      MoveTo(p, 0, y);
      y = p->box.bottom;
    } else if (role & ROLE_CELL) {
      // Cells closed together by CloseRow(T) share one bottom, so y takes that height once and
      // does not add them up.
      y = p->box.bottom;
    } else if ((role & ROLE_CAPTION) && !caption) {
      // Only the first caption is kept, and it is placed last because its position depends on the
      // finished size.
      caption = e;
    }
  }
  tl->contentHeight = y;
  // A set height counts the table's borders and paddings, which OpenTable
  // has settled by now.
  int paddings[4];
  for (int side = 0; side < 4; ++side) paddings[side] = T->format->padding[side];
  // A set height can only enlarge the table; one smaller than the stacked rows has no effect.
  if (const int height = TableInnerHeight(T, T->format->height, paddings); height > y) {
    SpreadTableHeight(T, height, y);
    // The wanted height is stored and not the sum of the rows, as the whole-number shares can add
    // up to slightly less.
    tl->contentHeight = height;
  }
  for (HTML_NODE* n = T->branch; n; n = n->peer) {
    HTML_ELMT* e = n->AsElement();
    if (!e) continue;
    if (e->layoutWord & (ROLE_GROUPS | ROLE_ROW | ROLE_CELL)) break;
    PLOT* p = BuildPlot(e);
    if (p && (e->layoutWord & (ROLE_COLUMN | ROLE_COLUMN_GROUP))) {
      // Columns ahead of the first row part are stretched over the finished height, so this has to
      // follow the spreading.
      p->box.bottom = tl->contentHeight;
      for (HTML_NODE* m = e->branch; m; m = m->peer)
        if (PLOT* q = m->IsElement() ? BuildPlot(m->AsElement()) : nullptr) q->box.bottom = tl->contentHeight;
    }
  }
  if (caption) PlaceCaption(T, tp, caption);
  SetTableBaseline(T, tp);
  return 1;
}
