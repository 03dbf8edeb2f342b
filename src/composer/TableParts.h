// Shared by the table code: an element's table role from its display code,
// its spans, and the walk over a table's subtree.
#pragma once
#include "html/HtmlElement.h"

// A table part that is positioned out of flow or floated is a block box of
// its own: it has no part in the table's grid.
bool LeavesTable(const HTML_ELMT* element);
// The table role bit (ROLE_*) a display code gives; 0 for none.
unsigned TablePartRole(const HTML_ELMT* element);
// Elements that are not laid out are skipped by the table walks.
bool TableSkips(const HTML_ELMT* element);
// A column, column group or row group inside a row or a cell of its table:
// it gives the table no columns and no rows.
bool StrayPart(const HTML_ELMT* element, const HTML_ELMT* table);
// Column span of a COL, COLGROUP, TD or TH (at least 1), else 1.
int ColumnSpan(const HTML_ELMT* element);
// Row span of a TD or TH (at least 1), else 1.
int RowSpan(const HTML_ELMT* element);
// The next node of bound's subtree, past node's own subtree when asked.
HTML_NODE* TableNext(const HTML_NODE* node, const HTML_NODE* bound, bool skipSubtree);

// The paddings (left, top, right, bottom) a table's box is laid out with: a
// separated table keeps the spacing at its edges in a padding it leaves at
// zero; one whose borders collapse holds the outer half of its edge cells'
// borders in place of a padding of its own.
// The table's own paddings, apart from what its opening added, go to own
// when given.
void TablePaddings(const HTML_ELMT* table, int paddings[4], int* own = nullptr);
// The width the columns of a table share out of a set width (negative:
// none): a separated table's width counts its side borders and paddings as
// a block's border box does; a collapsed one's is the width of its grid,
// the outer halves of the borders on its edges outside it. Paddings already
// worked out may be given.
int TableInnerWidth(const HTML_ELMT* table, int width, const int* paddings = nullptr);
// Likewise for a set height and the rows.
int TableInnerHeight(const HTML_ELMT* table, int height, const int* paddings = nullptr);

// Collapsed borders: a border's strength orders candidates; hidden wins
// outright and then only widens.
struct CELL_SIDE {
  int width;
  unsigned style;
  uint32_t colour = 0;  // 0xAARRGGBB
};
int BorderStrength(const CELL_SIDE& side);
// Offers a candidate to the current winner of one side.
void OfferBorder(CELL_SIDE& winner, const CELL_SIDE& candidate);
// The widths of the collapsed borders on the table's outer edges (left,
// top, right, bottom): the first row's first and last cells' outer sides,
// the widest top side of the first row's cells and the widest bottom side
// of the last row's. Half of each lies outside the grid, in the table's box.
void OuterCollapsedWidths(const HTML_ELMT* table, int widths[4]);
// The width of a cell's left (0) or right (2) side collapsed with the
// neighbouring cell's facing side (when given), the column element there and
// its group, the facing side of the column element across the line (beyond)
// and its group, and at the table's edge its row, group and the table.
int PartsCollapsedSide(const HTML_ELMT* table, const HTML_ELMT* cell, const HTML_ELMT* column, int side, bool edge,
                       const HTML_ELMT* neighbour = nullptr, const HTML_ELMT* beyond = nullptr);
