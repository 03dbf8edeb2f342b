// The headers dialog (form 15).
#include "dialogs/HeadersDialog.h"

#include "core/Literals.h"
#include "docs/DocumentRecord.h"

namespace {
// Shows a document's header lines in a two-column grid. LoadFields takes the lines into the
// dialog's own list and asks the grid to reload; the grid then draws its row count, column labels
// and cells from that list.
enum : int { LiteralHeadersFrom = 326, LiteralHeaderName = 327, LiteralHeaderValue = 328 };
enum : unsigned { NameColumn = 1, ValueColumn = 2 };
}  // namespace

int HTTP_FORM::Configure(unsigned newId, char16_t const* caption, VRNT value, WDGT_HLDR* h, unsigned flags) {
  static const COLUMN columns[] = {{NameColumn, 200}, {ValueColumn, 565}};
  return ConfigureGrid(newId, caption, value, h, flags, LiteralHeadersFrom, HeadersGrid, PAIR(800, 600), columns, 2);
}

void HTTP_FORM::LoadFields(unsigned phase) {
  // With the dialog's own copy, row numbers stay valid even if the document's list changes.
  // Without a document the previous list stays.
  if (DCMT* d = Document()) headers.Replicate(d->headers);
  grid.update |= GRID_WDGT::Reload;
  WDGT_MNGR::LoadFields(phase);
}

const char16_t* HTTP_FORM::LayColumnLabel(unsigned key) {
  return key == NameColumn ? Literals[LiteralHeaderName] : key == ValueColumn ? Literals[LiteralHeaderValue] : nullptr;
}

int HTTP_FORM::LayCellValue(int row, unsigned key, CELL& cell) {
  // Other keys are refused here, so the choice below may treat everything but the name as the
  // value.
  if (key != NameColumn && key != ValueColumn) return 0;
  LIST<BTKV>::NODE* n = row >= 0 ? headers.GetNodeAt(row) : nullptr;
  if (!n) return 0;
  cell.data = 0, cell.icon = nullptr, cell.flags = 0;
  Widen(key == NameColumn ? n->item.key : n->item.value, cell.text);
  return 1;
}

WDGT_MNGR* MakeHeadersDialog() { return new HTTP_FORM; }
