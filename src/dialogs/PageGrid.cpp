// The page dialogs' grid.
#include "dialogs/PageGrid.h"

#include "core/Literals.h"
#include "core/Tag.h"
#include "core/Unicode.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "forms/FontChain.h"
#include "imaging/FreeType.h"
#include "widgets/Globals.h"

namespace {
// Sets up a dialog around one grid that fills it inside a margin, and turns an activated row into
// the dialog's result. ConfigureGrid checks the value, builds the title, then configures the grid,
// its columns and its font. The object makes itself the grid's client and later uses LayRowCount
// to check the row that OnWidgetNotify receives.
enum : uint32_t { PageGridFlags = 0x200401 };
enum : int { GridMargin = 15 };
}  // namespace

PAGE_GRID::~PAGE_GRID() { ReleaseFontChain(font); }

DCMT* PAGE_GRID::Document() const { return page ? page->document : nullptr; }

// An empty source skips Load, so the target ends up empty and keeps no earlier text.
void PAGE_GRID::Widen(const TEXT<char>& from, TEXT<char16_t>& to) {
  to.Clear();
  if (from.count) to.Load(reinterpret_cast<const unsigned char*>(from.data), from.count);
}

int PAGE_GRID::ConfigureGrid(unsigned newId, char16_t const* caption, VRNT value, WDGT_HLDR* h, unsigned flags,
                             int titleLiteral, unsigned gridId, PAIR size, const COLUMN* columns,
                             int columnCount) {
  WDGT_MNGR::Configure(newId, caption, value, h, flags | McDialog);
  TEXT<char16_t> title(label.count ? label : TEXT<char16_t>(Literals[titleLiteral]));
  // Both the tag and the Record flag must match before the pointer is cast to a page.
  page = value.tag == Tag4("PAGE") && (value.flags & VRNT::Record) ? static_cast<PAGE*>(value.pointer) : nullptr;
  if (!page) return 0;
  if (DCMT* d = Document()) {
    TEXT<char> entity;
    d->address.LayEntityName(entity, 0);
    TEXT<char16_t> name;
    if (entity.count &&
        UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(entity.data), int(entity.count), name) && name.count)
      title.Append(u' ').Append(name);
  }
  SetLabel(title.data, 0);
  // Granted once and kept if the dialog is configured again, so the destructor has one font chain
  // to release.
  if (!font) font = Global.fontEngine.GrantFont(u"dejavu mono", 3, 4, 12, nullptr);
  SetArea(AREA(0, 0, size.x, size.y), 0);
  grid.Configure(gridId, nullptr, VRNT(), this, PageGridFlags);
  grid.SetFont(font, 0);
  grid.client = this;
  grid.columnCount = 0;
  for (int i = 0; i < columnCount; ++i) grid.AddColumn(columns[i].key, columns[i].width, font, 0);
  // The margin is taken off both sides: a dialog 600 wide gets a grid 570 wide.
  AddMember(&grid, GridMargin, GridMargin, size.x - 2 * GridMargin, size.y - 2 * GridMargin, 0);
  return 1;
}

void PAGE_GRID::OnWidgetNotify(WDGT* widget, unsigned memberId, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, memberId, v, data, code);
  if (widget != &grid || !(code & WnActivate)) return;
  int row = grid.value;
  if (row < 0 || row >= LayRowCount()) return;  // empty space below the rows
  value = grid.value;
  Conclude(CbAccepted);
}
