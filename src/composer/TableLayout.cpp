// Table measuring and opening: the nominal scan that builds the column list
// (and settles a fixed-layout table at once), the empirical scan that reads
// per-column widths after each measuring pass, the used column widths for
// the width available, and the boxes of columns, row groups, rows and cells.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "composer/Composer.h"
#include "composer/TableParts.h"
#include "style/ElementLayer.h"

bool LeavesTable(const HTML_ELMT* e) {
  const ELMT_FRMT& f = *e->format;
  bool part = f.junction >= FRMT_DISPLAY_TABLE_CAPTION && f.junction <= FRMT_DISPLAY_TABLE_CELL;
  bool outOfFlow = f.position == FRMT_POSITION_ABSOLUTE || f.position == FRMT_POSITION_FIXED;
  return part && (outOfFlow || f.float_mode != FRMT_SIDE_NONE);
}

unsigned TablePartRole(const HTML_ELMT* e) {
  if (LeavesTable(e)) return 0;
  switch (e->format->junction) {
    case FRMT_DISPLAY_TABLE:
    case FRMT_DISPLAY_INLINE_TABLE: return ROLE_TABLE;
    case FRMT_DISPLAY_TABLE_CAPTION: return ROLE_CAPTION;
    case FRMT_DISPLAY_TABLE_COLUMN: return ROLE_COLUMN;
    case FRMT_DISPLAY_TABLE_COLUMN_GROUP: return ROLE_COLUMN_GROUP;
    case FRMT_DISPLAY_TABLE_ROW: return ROLE_ROW;
    case FRMT_DISPLAY_TABLE_HEADER_GROUP: return ROLE_HEADER_GROUP;
    case FRMT_DISPLAY_TABLE_ROW_GROUP: return ROLE_ROW_GROUP;
    case FRMT_DISPLAY_TABLE_FOOTER_GROUP: return ROLE_FOOTER_GROUP;
    case FRMT_DISPLAY_TABLE_CELL: return ROLE_CELL;
    default: return 0;
  }
}

bool TableSkips(const HTML_ELMT* e) {
  return (e->elementFlags & HTML_ELMT_NOT_RENDERED) || e->format->junction == FRMT_DISPLAY_NONE || LeavesTable(e);
}

bool StrayPart(const HTML_ELMT* e, const HTML_ELMT* T) {
  if (!(TablePartRole(e) & (ROLE_COLUMN | ROLE_COLUMN_GROUP | ROLE_GROUPS))) return false;
  for (const HTML_ELMT* up = e->LayStemElement(); up && up != T; up = up->LayStemElement())
    if (TablePartRole(up) & (ROLE_ROW | ROLE_CELL)) return true;
  return false;
}

int ColumnSpan(const HTML_ELMT* e) {
  bool native = e->tag == HTML_TAG_COL || e->tag == HTML_TAG_COLGROUP || e->tag == HTML_TAG_TD || e->tag == HTML_TAG_TH;
  return native && e->across > 1 ? e->across : 1;
}

int RowSpan(const HTML_ELMT* e) {
  bool native = e->tag == HTML_TAG_TD || e->tag == HTML_TAG_TH;
  return native && e->down > 1 ? e->down : 1;
}

HTML_NODE* TableNext(const HTML_NODE* n, const HTML_NODE* bound, bool skipSubtree) {
  return skipSubtree ? n->LaySkipNodeWithin(bound) : n->LayNextNodeWithin(bound);
}

HTML_ELMT* HTML_CMPS::TableOf(const HTML_ELMT* part) {
  for (HTML_ELMT* u = part ? part->LayStemElement() : nullptr; u && !LeavesTable(u); u = u->LayStemElement())
    if (u->layoutWord & ROLE_TABLE) return u;
  return nullptr;
}

namespace {

// A cell's width for the scans: set pixels, or -1 when auto or a percentage.
int CellWidth(HTML_ELMT* e) {
  if (e->format->width < 0) return -1;
  return ELMT_LAYR(e).LayCellWidthRatio() > 0 ? -1 : e->format->width;
}

// What a cell adds to its width in the columns of a fixed-layout table: its
// side paddings and borders and its share of the spacing (separate borders)
// or its inner half of the borders (collapsed).
int CellExtras(const HTML_ELMT* e, const ELMT_FRMT& tf) {
  const ELMT_FRMT& f = *e->format;
  int borders = f.border_width[0] + f.border_width[2];
  if (tf.cell_type == 1) return f.padding[0] + f.padding[2] + borders + (tf.cell_spacing[0] > 0 ? tf.cell_spacing[0] : 0);
  return f.padding[0] + f.padding[2] + borders - borders / 2;
}

}  // namespace

void TablePaddings(const HTML_ELMT* T, int paddings[4], int* own) {
  const ELMT_FRMT& f = *T->format;
  bool separate = f.cell_type == 1;
  int h = f.cell_spacing[0] > 0 ? f.cell_spacing[0] : 0, v = f.cell_spacing[1] > 0 ? f.cell_spacing[1] : 0;
  // The format holds what the last opening wrote until the lengths are
  // fixed again: the table's own paddings are then those it kept.
  const ELMT_LYOT* lay = HTML_CMPS::Peek(T);
  for (int side = 0; side < 4; ++side) {
    int mine = f.padding[side];
    if (lay && lay->edgePaddingSet && mine == lay->edgePadding[side]) mine = lay->ownPadding[side];
    if (own) own[side] = mine;
    paddings[side] = separate ? mine : 0;
  }
  // The cells hold half the spacing on each side; a separated table gives
  // the other half at its edges, inside its own padding.
  bool bordered = f.border_style[0] || f.border_style[1] || f.border_style[2] || f.border_style[3];
  if (separate) {
    const int fill[4] = {(h + 1) / 2, (v + 1) / 2, h / 2, v / 2};
    for (int side = 0; side < 4; ++side) paddings[side] += fill[side];
  } else if (T->tag == HTML_TAG_TABLE && bordered) {
    for (int side = 0; side < 4; ++side)
      if (!paddings[side]) paddings[side] = -(f.border_width[side] / 2);
  }
  if (!separate) {
    // The outer half of the collapsed borders on the table's edges lies
    // inside the table's box.
    int outer[4];
    OuterCollapsedWidths(T, outer);
    for (int side = 0; side < 4; ++side) {
      int half = side < 2 ? outer[side] / 2 : outer[side] - outer[side] / 2;
      if (f.border_width[side] + paddings[side] < half) paddings[side] = half - f.border_width[side];
    }
  }
}

namespace {

// A set length less the table's edges on one axis (0 across, 1 down).
int TableInner(const HTML_ELMT* T, int length, const int* given, int axis) {
  // Collapsed borders on the table's edges lie half outside a set size.
  if (length < 0 || T->format->cell_type != 1) return length;
  // A TABLE element's set size is its border box; any other table's is its
  // content box, unless its box sizing already took the edges off. Either
  // holds the spacing at the table's edges.
  if (T->tag != HTML_TAG_TABLE || T->format->box_model) {
    int spacing = T->format->cell_spacing[axis] > 0 ? T->format->cell_spacing[axis] : 0;
    return length > spacing ? length - spacing : 0;
  }
  int worked[4];
  if (!given) TablePaddings(T, worked);
  const int* paddings = given ? given : worked;
  const ELMT_FRMT& f = *T->format;
  int inner = length - f.border_width[axis] - f.border_width[axis + 2] - paddings[axis] - paddings[axis + 2];
  return inner > 0 ? inner : 0;
}

// The next cell of a cell's row, when one follows it there.
const HTML_ELMT* NextCell(const HTML_ELMT* cell) {
  for (const HTML_NODE* n = cell->peer; n; n = n->peer)
    if (const HTML_ELMT* e = n->AsElement())
      if (!TableSkips(e) && TablePartRole(e) == ROLE_CELL) return e;
  return nullptr;
}

}  // namespace

int TableInnerWidth(const HTML_ELMT* T, int width, const int* paddings) { return TableInner(T, width, paddings, 0); }

int TableInnerHeight(const HTML_ELMT* T, int height, const int* paddings) {
  return TableInner(T, height, paddings, 1);
}

bool HTML_CMPS::TableHasParts(HTML_ELMT* T) {
  bool parts = false;
  for (HTML_NODE* c = T->branch; c; c = c->peer) {
    HTML_ELMT* e = c->AsElement();
    // Parts below a box the measuring passes did not enter are styled here.
    StyleElement(e);
    if (e && !TableSkips(e) && (TablePartRole(e) & (ROLE_GROUPS | ROLE_ROW | ROLE_CELL))) parts = true;
  }
  return parts;
}

int HTML_CMPS::ScanTableNominal(HTML_ELMT* T) {
  if (!T) return SCAN_MEASURED;
  ELMT_LYOT* lay = Lay(T);
  if (!lay) return SCAN_MEASURED;
  if (!page || lay->scanPass != SCAN_TABLE) {
    lay->preferredWidth = lay->minimumWidth = 0;
    return SCAN_MEASURED;
  }
  TRACKS& cols = lay->tracks;
  cols.Erase();

  // The footer group goes behind the other children.
  HTML_ELMT* footer = nullptr;
  const bool parts = TableHasParts(T);
  for (HTML_NODE* c = T->branch; c; c = c->peer) {
    HTML_ELMT* e = c->AsElement();
    if (e && !TableSkips(e) && TablePartRole(e) == ROLE_FOOTER_GROUP) footer = e;
  }
  if (footer) {
    bool last = true;
    for (HTML_NODE* c = footer->peer; c && last; c = c->peer)
      if (HTML_ELMT* e = c->AsElement())
        if (!TableSkips(e)) last = false;
    HTML_TREE* tree = Tree();
    if (!last && tree) {
      tree->Detach(footer);
      tree->ChainBranch(footer, T, -1);
      // Serial numbers follow document order, which paint order reads.
      int number = T->number, step = NumberStep(T);
      for (HTML_NODE* n = T; n; n = n->LayNextNodeWithin(T), number += step) n->number = number;
    }
  }
  // Without rows or cells the table is measured as a block is.
  if (!parts) return SCAN_PREFERRED;

  const ELMT_FRMT& tf = *T->format;
  const int spacing = tf.cell_type == 1 && tf.cell_spacing[0] > 0 ? tf.cell_spacing[0] : 0;
  bool fixedLayout = tf.table_model == 1;
  int rowColumns = 0, rows = 0;
  // Per column of a fixed-layout table: what its first-row cell adds to a
  // percentage width.
  std::vector<int> percentExtras;
  HTML_ELMT* group = nullptr;
  CLMN groupValues{};
  for (HTML_NODE* n = T->branch ? T->LayNextNodeWithin(T) : nullptr; n;) {
    HTML_ELMT* e = n->AsElement();
    if (!e) {
      n = TableNext(n, T, false);
      continue;
    }
    StyleElement(e);
    unsigned role = TablePartRole(e);
    if (TableSkips(e) || role == ROLE_TABLE || role == ROLE_CAPTION || StrayPart(e, T)) {
      n = TableNext(n, T, true);
      continue;
    }
    int span = ColumnSpan(e);
    auto appendColumns = [&](int count, const CLMN& values) {
      for (int i = 0; i < count; ++i) {
        CLMN* c = cols.Append();
        if (!c) return;
        *c = values;
        // A percentage of a column element is of its cells' border box too.
        if (spacing && values.element && values.percentWidth) {
          if (int(percentExtras.size()) < cols.count) percentExtras.resize(size_t(cols.count));
          percentExtras[size_t(cols.count - 1)] = spacing;
        }
      }
    };
    if (role == ROLE_ROW) {
      rowColumns = 0;
      ++rows;
    } else if (role == ROLE_COLUMN_GROUP || role == ROLE_COLUMN) {
      FixUnreachedLengths(e);
      CLMN v{};
      // A column's width is its cells' border box; the spacing beside the
      // cells lies in the column too.
      v.nominalWidth = e->format->width >= 0 ? e->format->width / span + spacing : -1;
      if (int ratio = fixedLayout ? ELMT_LAYR(e).LayCellWidthRatio() : 0; ratio > 0)
        v.nominalWidth = -1, v.percentWidth = ratio / span;
      v.textAlign = e->format->text_align;
      v.verticalAlign = uint32_t(e->format->vertical_align);
      v.backgroundColor = e->format->background_color;
      v.element = e;
      if (role == ROLE_COLUMN_GROUP) {
        group = e;
        groupValues = v;
        bool children = false;
        for (HTML_NODE* c = e->branch; c && !children; c = c->peer)
          if (HTML_ELMT* ce = c->AsElement()) {
            StyleElement(ce);
            children = !TableSkips(ce) && TablePartRole(ce) == ROLE_COLUMN;
          }
        if (!children) appendColumns(span, v);
      } else {
        if (group && e->LayStemElement() == group) {
          if (v.nominalWidth < 0 && !v.percentWidth)
            v.nominalWidth = groupValues.nominalWidth, v.percentWidth = groupValues.percentWidth;
          if (!v.textAlign) v.textAlign = groupValues.textAlign;
          if (!v.verticalAlign) v.verticalAlign = groupValues.verticalAlign;
          if (!(v.backgroundColor >> 24)) v.backgroundColor = groupValues.backgroundColor;
        }
        appendColumns(span, v);
      }
    } else if (role == ROLE_CELL) {
      // In a fixed-layout table the cells of the first row size the columns
      // their column elements leave auto, borders and paddings included.
      bool sizing = fixedLayout && rows <= 1;
      if (rowColumns >= cols.count || sizing) FixUnreachedLengths(e);
      int w = CellWidth(e), extra = sizing ? CellExtras(e, tf) : 0;
      int ratio = sizing ? ELMT_LAYR(e).LayCellWidthRatio() : 0;
      CLMN v{};
      v.nominalWidth = w >= 0 ? (w + extra) / span : -1;
      v.percentWidth = ratio > 0 ? ratio / span : 0;
      auto sized = [&](int i) {
        if (!v.percentWidth) return;
        if (int(percentExtras.size()) <= i) percentExtras.resize(i + 1);
        percentExtras[i] = extra / span;
      };
      if (sizing)
        for (int i = rowColumns; i < rowColumns + span && i < cols.count; ++i)
          if (cols[i].nominalWidth < 0 && !cols[i].relativeWidth && !cols[i].percentWidth) {
            cols[i].nominalWidth = v.nominalWidth, cols[i].percentWidth = v.percentWidth;
            sized(i);
          }
      if (rowColumns >= cols.count) {
        int room = TABLE_COLUMN_LIMIT * 4 - cols.count;
        for (int i = 0; i < (span < room ? span : room); ++i) sized(cols.count + i);
        appendColumns(span < room ? span : room, v);
      }
      rowColumns += span;
      n = TableNext(n, T, true);
      continue;
    }
    n = TableNext(n, T, false);
  }
  if (!cols.count) return SCAN_PREFERRED;
  // The parts are styled now: the columns share the table's width less its
  // borders and paddings, which hold the spacing at its two edges.
  const int tableWidth = TableInnerWidth(T, tf.width);
  if (fixedLayout) {
    // Percentages are of the table's width less its spacing.
    int64_t base = std::max<int64_t>(0, int64_t(tableWidth) - int64_t(spacing) * cols.count);
    for (int i = 0; i < cols.count; ++i) {
      CLMN& c = cols[i];
      if (c.percentWidth <= 0 || c.nominalWidth >= 0) continue;
      c.nominalWidth = int((base * c.percentWidth + 5000) / 10000);
      if (i < int(percentExtras.size())) c.nominalWidth += percentExtras[i];
    }
  }

  int weights = 0, unset = 0, fixed = 0;
  for (int i = 0; i < cols.count; ++i) {
    CLMN& c = cols[i];
    if (c.relativeWidth) weights += c.relativeWidth;
    else if (c.nominalWidth < 0) ++unset;
    else fixed += c.nominalWidth;
  }
  if (cols.count == 1 && cols[0].nominalWidth < 0 && !cols[0].relativeWidth && tableWidth > 0) {
    cols[0].nominalWidth = tableWidth;
    fixed = tableWidth;
  } else if (unset > 0) {
    if (!fixedLayout) return SCAN_PREFERRED;
    for (int i = 0; i < cols.count; ++i)
      if (!cols[i].relativeWidth && cols[i].nominalWidth < 0) cols[i].relativeWidth = 1;
    weights += unset;
  }
  if (weights > 0) {
    int rest = tableWidth - fixed > 0 ? tableWidth - fixed : 0;
    // A fixed-layout table keeps its width: what its set columns leave,
    // however little, is all its other columns get.
    if (weights >= rest && !fixedLayout) return SCAN_PREFERRED;
    // Shares end where the running weight puts them, rounded down: the
    // pixels rounding leaves go to the later columns, right of their lines,
    // where the odd pixel of a collapsed border lies.
    int64_t reached = 0;
    for (int i = 0; i < cols.count; ++i)
      if (cols[i].relativeWidth) {
        int64_t from = reached * rest / weights;
        reached += cols[i].relativeWidth;
        cols[i].nominalWidth = int(reached * rest / weights - from);
        fixed += cols[i].nominalWidth;
      }
  }
  if (fixed <= 0 || !fixedLayout) return SCAN_PREFERRED;
  int n = cols.count;
  int rest = tableWidth - fixed > 0 ? tableWidth - fixed : 0;
  int sum = 0;
  for (int i = 0; i < n; ++i) {
    CLMN& c = cols[i];
    // An even share, rounded as the weighted ones are.
    int share = int(int64_t(rest) * (i + 1) / n - int64_t(rest) * i / n);
    int w = (c.nominalWidth > 0 ? c.nominalWidth : 0) + share;
    c.width = c.preferredWidth = c.minimumWidth = w;
    sum += w;
  }
  lay->preferredWidth = lay->minimumWidth = sum;
  return SCAN_MEASURED;
}

int HTML_CMPS::ScanTableEmpirical(HTML_ELMT* T) {
  ELMT_LYOT* lay = T ? Peek(T) : nullptr;
  if (!lay || (lay->scanPass != SCAN_PREFERRED && lay->scanPass != SCAN_MINIMUM)) return SCAN_MEASURED;
  unsigned pass = lay->scanPass;
  TRACKS& cols = lay->tracks;
  if (!cols.count) return pass == SCAN_PREFERRED ? SCAN_MINIMUM : SCAN_MEASURED;
  const ELMT_FRMT& tf = *T->format;
  bool separate = tf.cell_type == 1;
  int spacing = tf.cell_spacing[0] > 0 ? tf.cell_spacing[0] : 0;
  int32_t A[TABLE_COLUMN_LIMIT], P[TABLE_COLUMN_LIMIT], N[TABLE_COLUMN_LIMIT];
  uint8_t spans[TABLE_COLUMN_LIMIT];
  // The cell standing in each column, for its neighbours' collapsed sides.
  const HTML_ELMT* occupant[TABLE_COLUMN_LIMIT];
  std::fill(occupant, occupant + TABLE_COLUMN_LIMIT, nullptr);
  std::memset(A, 0, sizeof A);
  std::memset(P, 0, sizeof P);
  std::memset(N, 0, sizeof N);
  int spanning = 0, reach = 0;

  for (int sweep = 0; sweep < 2; ++sweep) {
    if (sweep == 1 && !spanning) break;
    std::memset(spans, 0, sizeof spans);
    int index = 0;
    for (HTML_NODE* n = T->LayNextNodeWithin(T); n;) {
      HTML_ELMT* e = n->AsElement();
      if (!e) {
        n = TableNext(n, T, false);
        continue;
      }
      StyleElement(e);
      unsigned role = TablePartRole(e);
      if (TableSkips(e) || role == ROLE_TABLE) {
        n = TableNext(n, T, true);
        continue;
      }
      if (role == ROLE_ROW) {
        index = 0;
        for (uint8_t& s : spans)
          if (s) --s;
      } else if (role == ROLE_CAPTION) {
        ELMT_LYOT* cl = Peek(e);
        if (cl && sweep == 0 && !cl->scanPass) {
          // As a cell, a caption no measuring pass reached (below a box of
          // set width) gives no width, whatever the last opening left.
          cl->minimumWidth = cl->preferredWidth = 0;
        } else if (cl && sweep == 0) {
          if (pass == SCAN_MINIMUM) {
            cl->minimumWidth = cl->contentWidth;
            if (e->format->caption_side == FRMT_CAPTION_LEFT || e->format->caption_side == FRMT_CAPTION_RIGHT)
              lay->outerExtraX = int16_t(lay->outerExtraX + cl->contentWidth + cl->outerExtraX);
          } else {
            cl->preferredWidth = cl->contentWidth;
          }
        }
        n = TableNext(n, T, true);
        continue;
      } else if (role == ROLE_CELL) {
        int j = index;
        while (j < TABLE_COLUMN_LIMIT && spans[j]) ++j;
        if (j >= TABLE_COLUMN_LIMIT) {
          n = TableNext(n, T, true);
          continue;
        }
        int span = ColumnSpan(e), k = j;
        while (k < j + span && k < TABLE_COLUMN_LIMIT && !spans[k]) ++k;
        if (k - j < span) e->across = short(k - j);
        // A cell no measuring pass reached (in a row out of flow) keeps what
        // the last opening left: it gives no width.
        ELMT_LYOT* cl = Peek(e);
        if (cl && cl->scanPass) {
          if (sweep == 0) {
            if (separate) cl->outerExtraX = int16_t(cl->outerExtraX + spacing);
            else {
              int own[2] = {e->format->border_width[0], e->format->border_width[2]};
              cl->outerExtraX = int16_t(cl->outerExtraX - (own[0] + own[1]) / 2);
              // A wider border of its row, group, column or the table on
              // its sides widens the cell's share.
              const HTML_ELMT* first = j < cols.count ? cols[j].element : nullptr;
              const HTML_ELMT* last = k - 1 < cols.count ? cols[k - 1].element : nullptr;
              // The facing side of the cell before it and of the one after
              // it (spanning from above, or the next in the row) may be wider.
              const HTML_ELMT* before = j > 0 && spans[j - 1] ? occupant[j - 1] : nullptr;
              const HTML_ELMT* after = k < TABLE_COLUMN_LIMIT && spans[k] ? occupant[k] : NextCell(e);
              const HTML_ELMT* columnBefore = j > 0 && j - 1 < cols.count ? cols[j - 1].element : nullptr;
              const HTML_ELMT* columnAfter = k < cols.count ? cols[k].element : nullptr;
              int left = PartsCollapsedSide(T, e, first, 0, j == 0, before, columnBefore);
              int right = PartsCollapsedSide(T, e, last, 2, k >= cols.count, after, columnAfter);
              if (left > own[0]) cl->outerExtraX = int16_t(cl->outerExtraX + (left - left / 2) - (own[0] - own[0] / 2));
              if (right > own[1]) cl->outerExtraX = int16_t(cl->outerExtraX + right / 2 - own[1] / 2);
            }
            if (k - j == 1) {
              int w = CellWidth(e);
              if (w < 0) N[j] = -1;
              else if (w + cl->outerExtraX > N[j]) N[j] = w + cl->outerExtraX;
              int ratio = ELMT_LAYR(e).LayCellWidthRatio();
              if (ratio > P[j]) P[j] = ratio;
              if (cl->contentWidth + cl->outerExtraX > A[j]) A[j] = cl->contentWidth + cl->outerExtraX;
            } else {
              ++spanning;
            }
          } else if (k - j > 1) {
            int need = cl->outerExtraX + cl->contentWidth;
            for (int c = j; c < k; ++c) need -= A[c];
            for (int c = j; c < k && need > 0; ++c)
              if (N[c] > A[c]) {
                int g = N[c] - A[c] < need ? N[c] - A[c] : need;
                A[c] += g, need -= g;
              }
            if (pass == SCAN_MINIMUM)
              for (int c = j; c < k && c < cols.count && need > 0; ++c)
                if (cols[c].preferredWidth > A[c]) {
                  int g = cols[c].preferredWidth - A[c] < need ? cols[c].preferredWidth - A[c] : need;
                  A[c] += g, need -= g;
                }
            int open = 0;
            for (int c = j; c < k; ++c) open += N[c] == 0;
            if (need > 0) {
              int count = open ? open : k - j;
              int share = (need + count / 2) / count;
              for (int c = j; c < k; ++c)
                if (!open || N[c] == 0) A[c] += share;
            }
            int w = CellWidth(e);
            if (w >= 0) {
              int need2 = w + cl->outerExtraX;
              for (int c = j; c < k; ++c) need2 -= N[c] > 0 ? N[c] : 0;
              for (int c = j; c < k && need2 > 0; ++c) {
                int base = N[c] > 0 ? N[c] : 0;
                if (A[c] > base) {
                  int g = A[c] - base < need2 ? A[c] - base : need2;
                  N[c] = base + g, need2 -= g;
                }
              }
              int zero = 0;
              for (int c = j; c < k; ++c) zero += N[c] == 0;
              if (need2 > 0 && zero) {
                int share = (need2 + zero / 2) / zero;
                for (int c = j; c < k; ++c)
                  if (N[c] == 0) N[c] = share;
              }
            }
          }
        }
        int rows = RowSpan(e);
        for (int c = j; c < k; ++c) spans[c] = uint8_t(rows), occupant[c] = e;
        index = k;
        if (k > reach) reach = k;
        n = TableNext(n, T, true);
        continue;
      }
      n = TableNext(n, T, false);
    }
  }

  while (cols.count < reach)
    if (CLMN* c = cols.Append()) c->nominalWidth = -1;
    else break;
  int64_t sum = 0;
  for (int j = 0; j < cols.count && j < TABLE_COLUMN_LIMIT; ++j) {
    CLMN& c = cols[j];
    if (N[j] >= 0 && N[j] > c.nominalWidth) c.nominalWidth = N[j];
    if (P[j] > 0 && P[j] > c.percentWidth) c.percentWidth = P[j];
    if (pass == SCAN_PREFERRED) c.preferredWidth = A[j];
    else c.minimumWidth = A[j];
    sum += A[j];
  }
  if (separate) lay->outerExtraX = int16_t(lay->outerExtraX + spacing);
  int total = sum > 0x3FFFFFFF ? 0x3FFFFFFF : int(sum);
  if (pass == SCAN_PREFERRED) {
    lay->preferredWidth = total;
    return SCAN_MINIMUM;
  }
  lay->minimumWidth = total;
  return SCAN_MEASURED;
}

namespace {

// One distribution step of OpenTable: columns that qualify grow toward
// their goal in proportion to what they lack.
template <typename QUALIFY, typename GOAL>
void GrowToward(TRACKS& cols, int target, int& used, QUALIFY qualifies, GOAL goal) {
  if (used >= target) return;
  int64_t total = 0;
  for (int i = 0; i < cols.count; ++i)
    if (qualifies(cols[i]) && goal(cols[i]) > cols[i].width) total += goal(cols[i]) - cols[i].width;
  if (total <= 0) return;
  int64_t give = target - used < total ? target - used : total;
  for (int i = 0; i < cols.count; ++i) {
    CLMN& c = cols[i];
    if (!qualifies(c) || goal(c) <= c.width) continue;
    int add = int((goal(c) - c.width) * give / total);
    if (add > 0) c.width += add, used += add;
  }
}

}  // namespace

// The parts whose borders collapse on the table's edges, styled and their
// lengths fixed before the edges are read: a part the pass has not reached
// yet would otherwise count with the borders of its last pass.
void HTML_CMPS::StyleCollapsingParts(HTML_ELMT* T) {
  for (HTML_NODE* n = T->branch ? T->LayNextNodeWithin(T) : nullptr; n;) {
    HTML_ELMT* e = n->AsElement();
    if (e) StyleElement(e);
    const unsigned role = e ? TablePartRole(e) : 0;
    if (role & (ROLE_ROW | ROLE_GROUPS | ROLE_CELL | ROLE_COLUMN | ROLE_COLUMN_GROUP)) FixUnreachedLengths(e);
    bool skip = e && (TableSkips(e) || (role & (ROLE_TABLE | ROLE_CAPTION | ROLE_CELL)));
    n = TableNext(n, T, skip);
  }
}

int HTML_CMPS::OpenTable(HTML_ELMT* T, int available, AREA& area) {
  ELMT_LYOT* lay = T ? Peek(T) : nullptr;
  if (!lay || !lay->tracks.count) return 0;
  TRACKS& cols = lay->tracks;
  ELMT_FRMT& f = *T->format;
  int paddings[4], own[4];
  if (f.cell_type != 1) StyleCollapsingParts(T);
  TablePaddings(T, paddings, own);
  for (int side = 0; side < 4; ++side) {
    f.padding[side] = int16_t(paddings[side]);
    lay->ownPadding[side] = int16_t(own[side]);
    lay->edgePadding[side] = int16_t(paddings[side]);
  }
  lay->edgePaddingSet = 1;
  int room = available - lay->outerExtraX > 0 ? available - lay->outerExtraX : 0;
  const int inner = TableInnerWidth(T, f.width, paddings);
  int base = f.width >= 1 ? inner : room;
  for (int i = 0; i < cols.count; ++i)
    if (cols[i].percentWidth > 0) cols[i].nominalWidth = int((int64_t(base) * cols[i].percentWidth + 5000) / 10000);
  int target;
  if (inner >= 0) {
    target = inner < room ? inner : room;
  } else {
    int64_t sum = 0;
    for (int i = 0; i < cols.count; ++i) sum += cols[i].nominalWidth > 0 ? cols[i].nominalWidth : cols[i].preferredWidth;
    target = sum < room ? int(sum) : room;
  }
  int least = lay->minimumWidth < room ? lay->minimumWidth : room;
  // A caption above or below the rows is as wide as the table: the table is
  // never narrower than such a caption needs at least.
  for (HTML_NODE* n = T->branch; n; n = n->peer) {
    HTML_ELMT* e = n->AsElement();
    ELMT_LYOT* cl = e && !TableSkips(e) && TablePartRole(e) == ROLE_CAPTION ? Peek(e) : nullptr;
    if (!cl || e->format->caption_side == FRMT_CAPTION_LEFT || e->format->caption_side == FRMT_CAPTION_RIGHT) continue;
    const int need = std::min(cl->minimumWidth + cl->outerExtraX, room);
    if (need > least) least = need;
  }
  if (target < least) target = least;
  const int most = TableInnerWidth(T, f.max_width, paddings);
  if (most >= 0 && most < target) target = most;
  // A set minimum width wins over the maximum, as for a block.
  if (const int fewest = TableInnerWidth(T, f.min_width, paddings); fewest > target) target = fewest;

  int used = 0;
  for (int i = 0; i < cols.count; ++i) {
    cols[i].width = cols[i].minimumWidth;
    used += cols[i].width;
  }
  auto nominal = [](const CLMN& c) { return c.nominalWidth; };
  auto preferred = [](const CLMN& c) { return c.preferredWidth; };
  GrowToward(cols, target, used, [](const CLMN& c) { return c.percentWidth <= 0 && c.nominalWidth > 0; }, nominal);
  GrowToward(cols, target, used, [](const CLMN& c) { return c.percentWidth > 0 && c.nominalWidth > 0; }, nominal);
  GrowToward(cols, target, used, [](const CLMN& c) { return c.nominalWidth <= 0; }, preferred);
  if (used < target) {
    int open = 0;
    for (int i = 0; i < cols.count; ++i) open += cols[i].nominalWidth <= 0;
    int q = open ? (target - used) / open : 0;
    if (q > 0) {
      int rest = (target - used) - q * open;
      for (int i = 0; i < cols.count; ++i)
        if (cols[i].nominalWidth <= 0) cols[i].width += q, used += q;
      if (cols[0].nominalWidth <= 0) cols[0].width += rest, used += rest;
    }
  }
  if (used < target) {
    int n = cols.count, q = (target - used) / n;
    for (int i = 0; i < n; ++i) cols[i].width += q;
    cols[0].width += (target - used) - q * n;
    used = target;
  }
  area.right = area.left + f.margin[0] + f.margin[2] + f.padding[0] + f.padding[2] + f.border_width[0] +
               f.border_width[2] + used;
  // The rows start in the height a set height leaves inside the edges.
  if (const int high = TableInnerHeight(T, f.height, paddings); high >= 0)
    area.bottom = area.top + f.margin[1] + f.margin[3] + f.padding[1] + f.padding[3] + f.border_width[1] +
                  f.border_width[3] + high;
  for (int i = 0; i < cols.count; ++i) {
    cols[i].cell = cols[i].cellAbove = nullptr;
    cols[i].rowsLeft = 0;
  }
  lay->contentWidth = used;
  lay->columnIndex = lay->itemCount = 0;
  return 1;
}

unsigned HTML_CMPS::OpenColumn(HTML_ELMT* C, AREA& area) {
  HTML_ELMT* T = TableOf(C);
  ELMT_LYOT* tl = T ? Peek(T) : nullptr;
  ELMT_LYOT* cl = Lay(C);
  if (!tl || !cl || !BuildPlot(T)) return 0;
  TRACKS& cols = tl->tracks;
  int start = tl->columnIndex, count = 1;
  bool groupWithColumns = false;
  if (TablePartRole(C) == ROLE_COLUMN_GROUP) {
    int spans = 0;
    for (HTML_NODE* c = C->branch; c; c = c->peer)
      if (HTML_ELMT* ce = c->AsElement()) {
        // The columns are styled before they are opened.
        StyleElement(ce);
        if (!TableSkips(ce) && TablePartRole(ce) == ROLE_COLUMN) spans += ColumnSpan(ce);
      }
    if (spans) count = spans, groupWithColumns = true;
    else count = ColumnSpan(C);
  } else {
    count = ColumnSpan(C);
  }
  // A column inside a group stands in the group's box, from the group's
  // first column on.
  int from = 0;
  if (HTML_ELMT* up = C->LayStemElement(); up && up != T && TablePartRole(up) == ROLE_COLUMN_GROUP)
    if (const ELMT_LYOT* gl = Peek(up)) from = std::clamp(gl->columnIndex, 0, start);
  int x = 0, w = 0;
  for (int i = from; i < start && i < cols.count; ++i) x += cols[i].width;
  for (int i = start; i < start + count && i < cols.count; ++i) w += cols[i].width;
  area = AREA(x, 0, x + w, 0);
  cl->columnIndex = start;
  cl->itemCount = count;
  // A group's own columns are opened after it and advance the index themselves.
  if (!groupWithColumns) tl->columnIndex = start + count;
  return TABLE_PART_FLAGS;
}

unsigned HTML_CMPS::OpenRowGroup(HTML_ELMT* G, AREA& area) {
  HTML_ELMT* T = TableOf(G);
  ELMT_LYOT* tl = T ? Peek(T) : nullptr;
  ELMT_LYOT* gl = Lay(G);
  if (!tl || !gl || !BuildPlot(T)) return 0;
  // A group inside a row or a cell holds none of the table's rows: it takes
  // no room and leaves the columns as they are.
  if (StrayPart(G, T)) {
    area = AREA(0, 0, 0, 0);
    gl->columnIndex = tl->itemCount;
    gl->itemCount = 0;
    return TABLE_PART_FLAGS;
  }
  area = AREA(0, 0, tl->contentWidth, 1);
  // Spans end with the group; the cells of its last row stay the cells above
  // the next group's first row, whose borders collapse with theirs.
  for (int i = 0; i < tl->tracks.count; ++i) {
    CLMN& c = tl->tracks[i];
    if (c.cell) c.cellAbove = c.cell;
    c.cell = nullptr;
    c.rowsLeft = 0;
  }
  gl->columnIndex = tl->itemCount;
  gl->itemCount = 0;
  tl->columnIndex = 0;
  return TABLE_PART_FLAGS;
}

unsigned HTML_CMPS::OpenRow(HTML_ELMT* R, HTML_ELMT*, int height, AREA& area) {
  HTML_ELMT* T = TableOf(R);
  ELMT_LYOT* tl = T ? Peek(T) : nullptr;
  ELMT_LYOT* rl = Lay(R);
  if (!tl || !rl || !BuildPlot(T)) return 0;
  area = AREA(0, 0, tl->contentWidth, height < 0 ? 1 : height);
  for (int i = 0; i < tl->tracks.count; ++i) {
    CLMN& c = tl->tracks[i];
    if (c.rowsLeft > 0 && --c.rowsLeft == 0) {
      c.cellAbove = c.cell;
      c.cell = nullptr;
    }
  }
  rl->columnIndex = tl->itemCount;
  rl->itemCount = 1;
  tl->columnIndex = 0;
  return TABLE_PART_FLAGS;
}

unsigned HTML_CMPS::OpenCell(HTML_ELMT* C, int height, AREA& area) {
  HTML_ELMT* T = TableOf(C);
  ELMT_LYOT* tl = T ? Peek(T) : nullptr;
  ELMT_LYOT* cl = Lay(C);
  if (!tl || !cl || !BuildPlot(T)) return 0;
  TRACKS& cols = tl->tracks;
  int s = ColumnSpan(C), r = RowSpan(C);
  int first = -1;
  for (int i = 0; i < cols.count && first < 0; ++i)
    if (cols[i].cell == C) first = i;
  for (int i = tl->columnIndex; i < cols.count && first < 0; ++i)
    if (cols[i].rowsLeft == 0) first = i;
  int x = 0, w = 0;
  if (first < 0) {
    for (int i = 0; i < cols.count; ++i) x += cols[i].width;
    first = cols.count;
  } else {
    for (int i = 0; i < first; ++i) x += cols[i].width;
    CLMN& col = cols[first];
    ELMT_FRMT& f = *C->format;
    // Values the cell lacks come from the column that defined its first column.
    if (col.element) {
      if (!f.text_align && col.textAlign) f.text_align = uint8_t(col.textAlign);
      if (!(f.background_color >> 24) && (col.backgroundColor >> 24)) f.background_color = col.backgroundColor;
      // A picture the cell lacks is its column's, or else its column group's,
      // placed in that column's box.
      HTML_ELMT* owner = col.element;
      if (!owner->format->backdrop->poster) {
        HTML_ELMT* group = owner->LayStemElement();
        owner = group && (group->layoutWord & ROLE_COLUMN_GROUP) && group->format->backdrop->poster ? group : nullptr;
      }
      if (owner && !f.backdrop->gradient && (!f.backdrop->poster || f.backdrop->poster_owner != C)) {
        FRMT_POSTER lent = *f.backdrop;
        lent.poster = owner->format->backdrop->poster;
        lent.poster_owner = owner;
        f.backdrop.Set(lent);
      }
    }
    // A span never runs into a column a cell above still occupies.
    int free = 0;
    while (free < s && first + free < cols.count && (cols[first + free].rowsLeft == 0 || cols[first + free].cell == C))
      ++free;
    if (free < s && free >= 1 && (C->tag == HTML_TAG_TD || C->tag == HTML_TAG_TH)) C->across = short(free);
    s = free > 0 ? free : 1;
    for (int i = first; i < first + s && i < cols.count; ++i) {
      cols[i].cell = C;
      cols[i].rowsLeft = r;
      cols[i].spannedHeight = 0;
      w += cols[i].width;
    }
  }
  area = AREA(x, 0, x + w, height < 0 ? 1 : height);
  cl->columnIndex = first;
  cl->itemCount = s;
  tl->columnIndex = first + s;
  cl->preferredWidth = cl->minimumWidth = 0;
  return r >= 2 ? TABLE_SPANNING_CELL_FLAGS : TABLE_PART_FLAGS;
}
