// Collapsed table borders: each side of a cell takes the strongest of the
// borders that meet there (its own, its neighbour's, its row's and groups',
// its columns' and the table's). A wider border wins; equal widths follow
// the style order; hidden wins outright and then only widens.
#include "composer/Composer.h"
#include "composer/TableParts.h"

int BorderStrength(const CELL_SIDE& side) { return (side.width << 8) | int(side.style & 0xFF); }

void OfferBorder(CELL_SIDE& winner, const CELL_SIDE& candidate) {
  if (winner.style == FRMT_BORDER_HIDDEN) {
    if (candidate.width > winner.width) winner.width = candidate.width;
    return;
  }
  if (candidate.style == FRMT_BORDER_HIDDEN || BorderStrength(candidate) > BorderStrength(winner)) winner = candidate;
}

namespace {

enum { LEFT = 0, TOP = 1, RIGHT = 2, BOTTOM = 3 };

CELL_SIDE SideOf(const HTML_ELMT* e, int side) {
  CELL_SIDE s{e->format->border_style[side] ? int(e->format->border_width[side]) : 0, e->format->border_style[side]};
  return s;
}

HTML_ELMT* GroupOf(const HTML_ELMT* e) {
  HTML_ELMT* g = e ? e->LayStemElement() : nullptr;
  return g && (g->layoutWord & ROLE_COLUMN_GROUP) ? g : nullptr;
}

}  // namespace

void HTML_CMPS::CollapseCellBorders(HTML_ELMT* T, HTML_ELMT* R, HTML_ELMT* G, bool lastInGroup, bool lastInTable) {
  ELMT_LYOT* tl = Peek(T);
  PLOT* rp = BuildPlot(R);
  if (!tl || !rp) return;
  TRACKS& cols = tl->tracks;
  bool inGroup = G && G != T && (G->layoutWord & ROLE_GROUPS);
  ELMT_LYOT* rl = Peek(R);
  ELMT_LYOT* gl = inGroup ? Peek(G) : nullptr;
  bool firstInGroup = inGroup && gl && gl->itemCount == 0;
  bool firstInTable = tl->itemCount == 0 && (!inGroup || firstInGroup);
  (void)rl;
  HTML_ELMT* previous = nullptr;
  for (int j = 0; j < cols.count; ++j) {
    HTML_ELMT* c = cols[j].cell;
    PLOT* cp = c ? BuildPlot(c) : nullptr;
    if (!cp || (j > 0 && cols[j - 1].cell == c)) continue;
    int last = j;
    while (last + 1 < cols.count && cols[last + 1].cell == c) ++last;
    bool startsHere = cp->container == rp;
    HTML_ELMT* colElement = cols[j].element;
    HTML_ELMT* lastColElement = cols[last].element;
    CELL_SIDE won[4];
    bool own[4];
    for (int side = 0; side < 4; ++side) {
      CELL_SIDE w = SideOf(c, side);
      CELL_SIDE mine = w;
      auto offer = [&](const HTML_ELMT* e, int s) {
        if (e) OfferBorder(w, SideOf(e, s));
      };
      switch (side) {
        case LEFT:
          if (previous && previous != c) offer(previous, RIGHT);
          if (j == 0) {
            offer(R, LEFT);
            if (inGroup) offer(G, LEFT);
          }
          if (colElement && (j == 0 || cols[j - 1].element != colElement)) offer(colElement, LEFT);
          if (GroupOf(colElement) && (j == 0 || GroupOf(cols[j - 1].element) != GroupOf(colElement)))
            offer(GroupOf(colElement), LEFT);
          if (j == 0) offer(T, LEFT);
          break;
        case TOP:
          if (startsHere && cols[j].cellAbove) offer(cols[j].cellAbove, BOTTOM);
          if (startsHere) {
            offer(R, TOP);
            if (firstInGroup) offer(G, TOP);
          }
          if (startsHere && firstInTable) {
            offer(colElement, TOP);
            offer(GroupOf(colElement), TOP);
            offer(T, TOP);
          }
          break;
        case RIGHT:
          if (last == cols.count - 1) {
            offer(R, RIGHT);
            if (inGroup) offer(G, RIGHT);
          }
          if (lastColElement && (last == cols.count - 1 || cols[last + 1].element != lastColElement))
            offer(lastColElement, RIGHT);
          if (GroupOf(lastColElement) &&
              (last == cols.count - 1 || GroupOf(cols[last + 1].element) != GroupOf(lastColElement)))
            offer(GroupOf(lastColElement), RIGHT);
          if (last == cols.count - 1) offer(T, RIGHT);
          break;
        case BOTTOM:
          offer(R, BOTTOM);
          if (inGroup && lastInGroup) offer(G, BOTTOM);
          if (lastInTable) {
            offer(colElement, BOTTOM);
            offer(GroupOf(colElement), BOTTOM);
            offer(T, BOTTOM);
          }
          break;
      }
      won[side] = w;
      own[side] = w.width == mine.width && w.style == mine.style && w.style != FRMT_BORDER_HIDDEN;
    }
    for (int side = 0; side < 4; ++side) {
      int w = won[side].width;
      if (!own[side]) {
        cp->borders[side] = int16_t(w);
        cp->borderStyles[side] = 0;
        cp->margins[side] = int16_t(side < 2 ? -(w / 2) : -((w + 1) / 2));
      } else if (side == LEFT || side == TOP) {
        // The cell paints this side; its neighbour gives up the same line.
        HTML_ELMT* n = side == LEFT ? (previous != c ? previous : nullptr) : (startsHere ? cols[j].cellAbove : nullptr);
        if (PLOT* np = n ? BuildPlot(n) : nullptr) {
          int s = side == LEFT ? RIGHT : BOTTOM;
          np->borders[s] = int16_t(w);
          np->borderStyles[s] = 0;
          np->margins[s] = int16_t(-((w + 1) / 2));
        }
      }
    }
    previous = c;
  }
}
