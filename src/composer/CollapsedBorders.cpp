// Collapsed table borders: each side of a cell takes the strongest of the
// borders that meet there (its own, its neighbour's, its row's and groups',
// its columns' and the table's). A wider border wins; equal widths follow
// the style order; hidden wins outright and then only widens.
#include "composer/Composer.h"
#include "composer/TableParts.h"

#include <algorithm>
#include <vector>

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
  CELL_SIDE s{e->format->border_style[side] ? int(e->format->border_width[side]) : 0, e->format->border_style[side],
              e->format->border_color[side]};
  return s;
}

// A side whose border draws nothing: the cells' grounds meet under it.
bool SeeThrough(const CELL_SIDE& side) { return side.style == FRMT_BORDER_HIDDEN || !(side.colour >> 24); }

HTML_ELMT* GroupOf(const HTML_ELMT* e) {
  HTML_ELMT* g = e ? e->LayStemElement() : nullptr;
  return g && (g->layoutWord & ROLE_COLUMN_GROUP) ? g : nullptr;
}

// On a line between two columns: the side facing it of the column on its
// other side (beyond), and of that column's group, when they are not the
// cell's own (here).
template <typename OFFER>
void OfferColumnLine(const HTML_ELMT* beyond, const HTML_ELMT* here, int side, OFFER&& offer) {
  if (beyond && beyond != here) offer(beyond, side);
  if (GroupOf(beyond) && GroupOf(beyond) != GroupOf(here)) offer(GroupOf(beyond), side);
}

const unsigned ROWS_AND_GROUPS = ROLE_ROW | ROLE_GROUPS;

// The first or last row of a row group; null when it has none.
const HTML_ELMT* EndRow(const HTML_ELMT* G, bool last) {
  const HTML_ELMT* found = nullptr;
  for (const HTML_NODE* n = G->branch; n; n = n->peer)
    if (const HTML_ELMT* x = n->AsElement(); x && (x->layoutWord & ROLE_ROW)) {
      found = x;
      if (!last) break;
    }
  return found;
}

// The row or row group beside e among its siblings (after it or before it);
// a group without rows lies on no line.
const HTML_ELMT* PartBeside(const HTML_ELMT* e, unsigned roles, bool after) {
  const HTML_ELMT* found = nullptr;
  for (const HTML_NODE* n = after ? e->peer : (e->stem ? e->stem->branch : nullptr); n && n != (after ? nullptr : e);
       n = n->peer) {
    const HTML_ELMT* x = n->AsElement();
    if (!x || !(x->layoutWord & roles) || ((x->layoutWord & ROLE_GROUPS) && !EndRow(x, false))) continue;
    found = x;
    if (after) break;
  }
  return found;
}

// Offers the sides lying on the line below R (after) or above it: the next
// (previous) row of its group, else, past the group's end, the part that
// follows (precedes) the group in the table: a row, or a group and its
// first (last) row.
template <typename OFFER>
void OfferRowLine(const HTML_ELMT* R, const HTML_ELMT* G, bool inGroup, bool after, OFFER&& offer) {
  const int side = after ? TOP : BOTTOM;
  if (const HTML_ELMT* row = PartBeside(R, inGroup ? unsigned(ROLE_ROW) : ROWS_AND_GROUPS, after)) {
    offer(row, side);
    if (row->layoutWord & ROLE_GROUPS) offer(EndRow(row, !after), side);
    return;
  }
  if (!inGroup) return;
  if (const HTML_ELMT* part = PartBeside(G, ROWS_AND_GROUPS, after)) {
    offer(part, side);
    if (part->layoutWord & ROLE_GROUPS) offer(EndRow(part, !after), side);
  }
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
    cp->clearSides = 0;
    for (int side = 0; side < 4; ++side) {
      CELL_SIDE w = SideOf(c, side);
      bool mine = true;
      auto offer = [&](const HTML_ELMT* e, int s) {
        if (!e) return;
        CELL_SIDE before = w;
        OfferBorder(w, SideOf(e, s));
        if (w.width != before.width || w.style != before.style) mine = false;
      };
      // Between two cells of equal strength the one to the left or above wins.
      auto offerNeighbour = [&](const HTML_ELMT* e, int s) {
        if (!e) return;
        CELL_SIDE n = SideOf(e, s);
        if (w.style != FRMT_BORDER_HIDDEN && n.style != FRMT_BORDER_HIDDEN && BorderStrength(n) == BorderStrength(w) &&
            n.width > 0)
          w = n, mine = false;
        else
          offer(e, s);
      };
      switch (side) {
        case LEFT:
          if (previous && previous != c) offerNeighbour(previous, RIGHT);
          if (j == 0) {
            offer(R, LEFT);
            if (inGroup) offer(G, LEFT);
          }
          if (colElement && (j == 0 || cols[j - 1].element != colElement)) offer(colElement, LEFT);
          if (GroupOf(colElement) && (j == 0 || GroupOf(cols[j - 1].element) != GroupOf(colElement)))
            offer(GroupOf(colElement), LEFT);
          // The column (and group) ending on this line gives its right side.
          if (j > 0) OfferColumnLine(cols[j - 1].element, colElement, RIGHT, offer);
          if (j == 0) offer(T, LEFT);
          break;
        case TOP:
          if (startsHere && cols[j].cellAbove) offerNeighbour(cols[j].cellAbove, BOTTOM);
          if (startsHere) {
            offer(R, TOP);
            // The bottoms of the row or group before lie on the same line.
            OfferRowLine(R, G, inGroup, false, offer);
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
          if (last + 1 < cols.count) OfferColumnLine(cols[last + 1].element, lastColElement, LEFT, offer);
          if (last == cols.count - 1) offer(T, RIGHT);
          break;
        case BOTTOM:
          offer(R, BOTTOM);
          // The tops of the row or group after lie on the same line.
          OfferRowLine(R, G, inGroup, true, offer);
          if (inGroup && lastInGroup) offer(G, BOTTOM);
          if (lastInTable) {
            offer(colElement, BOTTOM);
            offer(GroupOf(colElement), BOTTOM);
            offer(T, BOTTOM);
          }
          break;
      }
      won[side] = w;
      own[side] = mine && w.style != FRMT_BORDER_HIDDEN;
    }
    for (int side = 0; side < 4; ++side) {
      int w = won[side].width;
      if (!own[side]) {
        // The cell's box grows or shrinks by what its top or bottom changes.
        if (side == TOP || side == BOTTOM)
          cp->box.bottom += w + (side == TOP ? -(w / 2) : -((w + 1) / 2)) - cp->borders[side] - cp->margins[side];
        cp->borders[side] = int16_t(w);
        cp->borderStyles[side] = 0;
        cp->margins[side] = int16_t(side < 2 ? -(w / 2) : -((w + 1) / 2));
        if (SeeThrough(won[side])) cp->clearSides |= uint8_t(1 << side);
      } else if (side == LEFT || side == TOP) {
        // The cell paints this side; its neighbour gives up the same line.
        HTML_ELMT* n = side == LEFT ? (previous != c ? previous : nullptr) : (startsHere ? cols[j].cellAbove : nullptr);
        if (PLOT* np = n ? BuildPlot(n) : nullptr) {
          int s = side == LEFT ? RIGHT : BOTTOM;
          np->borders[s] = int16_t(w);
          np->borderStyles[s] = 0;
          np->margins[s] = int16_t(-((w + 1) / 2));
          if (SeeThrough(won[side])) np->clearSides |= uint8_t(1 << s);
          else np->clearSides &= uint8_t(~(1 << s));
        }
      }
    }
    previous = c;
  }
}

void OuterCollapsedWidths(const HTML_ELMT* T, int widths[4]) {
  for (int side = 0; side < 4; ++side) widths[side] = 0;
  // The column elements by column, and the rows with their cells.
  std::vector<const HTML_ELMT*> columns;
  struct ROW {
    const HTML_ELMT* row;
    const HTML_ELMT* group;
    std::vector<std::pair<const HTML_ELMT*, int>> cells;  // cell and its first column
  };
  std::vector<ROW> rows;
  const HTML_ELMT* group = nullptr;
  for (HTML_NODE* n = T->branch ? T->LayNextNodeWithin(T) : nullptr; n;) {
    const HTML_ELMT* e = n->AsElement();
    if (!e) {
      n = TableNext(n, T, false);
      continue;
    }
    unsigned role = TablePartRole(e);
    if (TableSkips(e) || role == ROLE_TABLE || role == ROLE_CAPTION || StrayPart(e, T)) {
      n = TableNext(n, T, true);
      continue;
    }
    bool skip = false;
    if (role == ROLE_COLUMN || (role == ROLE_COLUMN_GROUP && !e->branch)) {
      for (int k = 0; k < ColumnSpan(e); ++k) columns.push_back(e);
      skip = true;
    } else if (role & ROLE_GROUPS) {
      group = e;
    } else if (role == ROLE_ROW) {
      rows.push_back({e, e->LayStemElement() == group ? group : nullptr, {}});
    } else if (role == ROLE_CELL) {
      // A cell outside a row (inside some other box of a row) is styled
      // only when the layout reaches it: it does not count here.
      const HTML_ELMT* up = e->LayStemElement();
      if (!up || (up != T && TablePartRole(up) != ROLE_ROW)) {
        n = TableNext(n, T, true);
        continue;
      }
      if (rows.empty() || rows.back().row != up) rows.push_back({up, nullptr, {}});
      ROW& r = rows.back();
      int at = r.cells.empty() ? 0 : r.cells.back().second + ColumnSpan(r.cells.back().first);
      r.cells.push_back({e, at});
      skip = true;
    }
    n = TableNext(n, T, skip);
  }
  if (rows.empty()) return;
  auto column = [&](int j) { return j >= 0 && j < int(columns.size()) ? columns[size_t(j)] : nullptr; };
  // One side of a cell collapsed with its row, group, column, column group and the table.
  auto collapsed = [&](const ROW& r, const HTML_ELMT* cell, int j, int side) {
    CELL_SIDE w = SideOf(cell, side);
    auto offer = [&](const HTML_ELMT* e) {
      if (e) OfferBorder(w, SideOf(e, side));
    };
    if (r.row != T) offer(r.row);
    offer(r.group);
    offer(column(j));
    offer(GroupOf(column(j)));
    offer(T);
    return w.width;
  };
  const ROW& first = rows.front();
  const ROW& last = rows.back();
  if (!first.cells.empty()) {
    widths[0] = collapsed(first, first.cells.front().first, 0, LEFT);
    const auto& end = first.cells.back();
    widths[2] = collapsed(first, end.first, end.second + ColumnSpan(end.first) - 1, RIGHT);
  }
  for (const auto& [cell, j] : first.cells) widths[1] = std::max(widths[1], collapsed(first, cell, j, TOP));
  for (const auto& [cell, j] : last.cells) widths[3] = std::max(widths[3], collapsed(last, cell, j, BOTTOM));
}

int PartsCollapsedSide(const HTML_ELMT* T, const HTML_ELMT* cell, const HTML_ELMT* column, int side, bool edge,
                       const HTML_ELMT* neighbour, const HTML_ELMT* beyond) {
  CELL_SIDE w = SideOf(cell, side);
  auto offer = [&](const HTML_ELMT* e) {
    if (e) OfferBorder(w, SideOf(e, side));
  };
  if (neighbour) OfferBorder(w, SideOf(neighbour, side == LEFT ? RIGHT : LEFT));
  OfferColumnLine(beyond, column, side == LEFT ? RIGHT : LEFT,
                  [&](const HTML_ELMT* e, int s) { OfferBorder(w, SideOf(e, s)); });
  offer(column);
  // A column group's side lies only on the line at its own edge, not on
  // the lines between its columns.
  if (!beyond || GroupOf(beyond) != GroupOf(column)) offer(GroupOf(column));
  if (edge) {
    const HTML_ELMT* row = cell->LayStemElement();
    if (row && row != T) {
      offer(row);
      const HTML_ELMT* group = row->LayStemElement();
      if (group && group != T && (group->layoutWord & ROLE_GROUPS)) offer(group);
    }
    offer(T);
  }
  return w.width;
}
