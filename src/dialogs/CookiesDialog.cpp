// The cookies dialog (form 16).
#include "dialogs/CookiesDialog.h"

#include <ctime>

#include "core/Literals.h"
#include "net/BrowsingStore.h"
#include "net/Navigator.h"

namespace {
// Shows the cookies of one document as a grid of text cells. LoadFields refills the cookies vector
// through the store and marks the grid for reloading; the Lay methods then answer for labels and
// cells straight from that vector. A row number is therefore an index into the vector and holds
// only until the next LoadFields.
enum : int { LiteralCookiesSentBy = 329, LiteralColumnBase = 330 };  // Name, Value, Domain, Path, Expires, Valid
enum : unsigned { NameColumn = 1, ValueColumn, DomainColumn, PathColumn, ExpiresColumn, ValidColumn };
// Local date and minute of a time; 0 is 1970's first second too (the
// text formatter leaves 0 empty).
void TimeText(int64_t t, TEXT<char16_t>& out) {
  time_t when = time_t(t);
  struct tm local;
  char text[64];
  // A time that cannot be converted, or a text too long for the buffer, gives length 0 and so an
  // empty cell.
  size_t n = localtime_r(&when, &local) ? strftime(text, sizeof text, "%x %H:%M", &local) : 0;
  out.Clear();
  if (n) out.Load(reinterpret_cast<const unsigned char*>(text), long(n));
}
}  // namespace

COOK_FORM::COOK_FORM() : store(&BrowsingStore()) {}

int COOK_FORM::Configure(unsigned newId, char16_t const* caption, VRNT value, WDGT_HLDR* h, unsigned flags) {
  static const COLUMN columns[] = {{NameColumn, 150}, {ValueColumn, 350},   {DomainColumn, 200},
                                   {PathColumn, 200}, {ExpiresColumn, 200}, {ValidColumn, 65}};
  return ConfigureGrid(newId, caption, value, h, flags, LiteralCookiesSentBy, CookiesGrid, PAIR(1200, 600), columns,
                       6);
}

void COOK_FORM::LoadFields(unsigned phase) {
  // Cleared first, so that a form without a document shows no rows instead of the earlier ones.
  cookies.clear();
  if (DCMT* d = Document()) store->TakeCookiesFrom(d, cookies);
  grid.update |= GRID_WDGT::Reload;
  WDGT_MNGR::LoadFields(phase);
}

const char16_t* COOK_FORM::LayColumnLabel(unsigned key) {
  // Keys count from 1 and the literals from 330, so DomainColumn (3) takes literal 332.
  return key >= NameColumn && key <= ValidColumn ? Literals[LiteralColumnBase + int(key) - 1] : nullptr;
}

int COOK_FORM::LayCellValue(int row, unsigned key, CELL& cell) {
  if (row < 0 || row >= int(cookies.size()) || key < NameColumn || key > ValidColumn) return 0;
  const COOK& c = cookies[size_t(row)];
  // The switch sets only the text, so the other fields are reset here in case the cell was used
  // before.
  cell.data = 0, cell.icon = nullptr, cell.flags = 0;
  switch (key) {
    case NameColumn: Widen(c.name, cell.text); break;
    case ValueColumn: Widen(c.value, cell.text); break;
    case DomainColumn: Widen(c.domain, cell.text); break;
    case PathColumn: Widen(c.path, cell.text); break;
    case ExpiresColumn:
      // A cookie that named no expiry: the check lent it a life; shown as none (0).
      TimeText(c.session ? 0 : c.expires, cell.text);
      break;
    case ValidColumn: cell.text.Format(u"%d", (c.status & COOK_REFUSED) ? 0 : 1); break;
  }
  return 1;
}

WDGT_MNGR* MakeCookiesDialog() { return new COOK_FORM; }
