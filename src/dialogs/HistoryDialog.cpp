// The history dialog (form 11).
#include "dialogs/HistoryDialog.h"

#include "core/Literals.h"
#include "dialogs/AddressText.h"
#include "dialogs/DialogIds.h"
#include "forms/FontChain.h"
#include "imaging/FreeType.h"
#include "net/BrowsingStore.h"
#include "net/Navigator.h"
#include "sys/Events.h"
#include "sys/System.h"
#include "widgets/Globals.h"
#include "widgets/View.h"

namespace {
// Presents the browsing store's history in a grid and returns the address of the row the user
// activates. LoadFields has the store read if needed and fixes the row count; the cells are then
// answered from episodes copied under the store's mutex. Site icons come later, one for each
// OnIdle call, from the last row up to the first. Since the store can change while the dialog is
// open, every access to an episode may fail and is checked.
enum : int { LiteralHistory = 105 };
enum : int { HistoryWidth = 800, HistoryHeight = 600, HistoryGround = 0xF4F2F8, IconPixels = 16 };
enum : uint32_t { HistoryGridFlags = 0x200001, ScrollIntoView = GsNoSelect };
}  // namespace

HSTR_FORM::HSTR_FORM() : store(&BrowsingStore()) {}

HSTR_FORM::~HSTR_FORM() {
  ReleaseFontChain(grid_font);
  ReleaseFontChain(address_font);
}

int HSTR_FORM::Configure(unsigned newId, char16_t const* caption, VRNT value, WDGT_HLDR* h, unsigned flags) {
  WDGT_MNGR::Configure(newId, caption, value, h, flags | McDialog);
  if (label.IsEmpty()) SetLabel(Literals[LiteralHistory], 0);
  if (!grid_font) grid_font = Global.fontEngine.GrantFont(u"HelveticaNeue", 0, 4, 12, nullptr);
  if (!address_font) address_font = Global.fontEngine.GrantFont(u"dejavu mono", 0, 4, 12, nullptr);
  default_icon = &Global.icons[DefaultSiteIcon];
  SetArea(AREA(0, 0, HistoryWidth, HistoryHeight), 0);
  grid.Configure(HistoryGrid, nullptr, VRNT(), this, HistoryGridFlags);
  grid.SetColors(NoCoordinate, HistoryGround, NoCoordinate, 0);
  grid.SetFont(grid_font, 0);
  grid.client = this;
  // Reset first, so that configuring again does not append the four columns a second time.
  grid.columnCount = 0;
  grid.AddColumn(TimeColumn, 135, grid_font, 0);
  grid.AddColumn(IconColumn, 25, grid_font, 0);
  grid.AddColumn(TitleColumn, 425, grid_font, 0);
  grid.AddColumn(AddressColumn, 600, address_font, 0);
  AddMember(&grid, 16, 16, 768, 568, 0);
  return 1;
}

void HSTR_FORM::LoadFields(unsigned phase) {
  // The flag sits in the store, so the history is read in once and not for every dialog.
  if (store && !store->read) {
    store->Serialize(SURF_READ);
    store->read = true;
  }
  int count = 0;
  if (store) {
    store->mutex.On();
    count = int(store->history.count);
    store->mutex.Off();
  }
  row_count = count;
  // The array is replaced only when the count differs; with an empty history it is null and
  // icon_count is 0.
  if (icon_count != count) {
    icons.reset(count ? new ICON[size_t(count)] : nullptr);
    icon_count = icons ? count : 0;
  }
  // For an empty history this is -1, which OnIdle takes as nothing left to load.
  next_icon = row_count - 1;
  grid.update |= GRID_WDGT::Reload;
  WDGT_MNGR::LoadFields(phase);
}

void HSTR_FORM::Distribute() {
  WDGT_MNGR::Distribute();
  if (grid.update & GRID_WDGT::Reload) grid.Distribute();
  if (row_count > 0) grid.SetCurrent(row_count - 1, ScrollIntoView, 0);
}

// Walks the list from the top, so the cost grows with the row. The copy lets callers go on without
// the mutex.
bool HSTR_FORM::EpisodeAt(int row, EPSD& out) {
  if (!store || row < 0) return false;
  bool found = false;
  store->mutex.On();
  int k = 0;
  for (auto it = store->history.Top(); it; ++it, ++k)
    if (k == row) {
      out = *it;
      found = true;
      break;
    }
  store->mutex.Off();
  return found;
}

int HSTR_FORM::LayCellValue(int row, unsigned key, CELL& cell) {
  if (key < TimeColumn || key > AddressColumn) return 0;
  EPSD episode;
  if (!EpisodeAt(row, episode)) return 0;
  cell.data = 0;
  cell.icon = nullptr;
  cell.flags = 0;
  cell.text.Clear();
  switch (key) {
    case TimeColumn: cell.text.Format(u" %t[%x %H:%M] ", long(episode.visited)); break;
    case IconColumn:
      // The default icon stands in until the row's own has been loaded, and for good if loading
      // fails.
      cell.icon = row < icon_count && (icons[row].flags & ICON::Made) ? &icons[row] : default_icon;
      break;
    case TitleColumn: cell.text = episode.label; break;
    case AddressColumn:
      cell.text = episode.address;
      HidePassword(cell.text);
      break;
  }
  return 1;
}

int HSTR_FORM::OnIdle(unsigned ticks) {
  if (next_icon < 0) return WDGT_MNGR::OnIdle(ticks);
  int b = next_icon;
  EPSD episode;
  if (EpisodeAt(b, episode) && episode.iconPath.count && b < icon_count)
    icons[b].FromFile(episode.iconPath.data, 0);
  // Half a row is added to round to the nearest one: with rows 20 high, an offset of 29 gives row
  // 1 and 30 gives row 2.
  int first = (grid.offsetY + GRID_WDGT::RowHeight / 2) / GRID_WDGT::RowHeight;
  bool visible = b >= first && b < first + grid.visibleRows;
  // Saves a redraw per icon: the grid is refreshed when the loader leaves the visible rows and
  // once more at row 0. With rows 90 to 99 in view, that happens at 89 and at 0.
  if (b == 0 || (loader_visible && !visible)) {
    ++redraws;
    grid.Refresh(WuContent);
  }
  loader_visible = visible;
  next_icon = b - 1;
  // Asks for another idle call, so that loading goes on without user input.
  if (VIEW* v = LayView()) System.SendMessage(v, MsgIdle, 0, 0);
  return 1;
}

int HSTR_FORM::OnKeyPress(KYBD_EVNT& e) {
  if (!IsEnabled()) return 0;
  if (WDGT_MNGR::OnKeyPress(e)) return 1;
  if (e.combined == HistoryCancelKey) Conclude(CbCancelled);
  return 0;
}

void HSTR_FORM::OnWidgetNotify(WDGT* widget, unsigned memberId, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, memberId, v, data, code);
  // The tag is checked because the row is read from the value as an integer.
  if (memberId != HistoryGrid || !(code & WnActivate) || v.tag != VRNT::Int4) return;
  int row = v;
  if (row == int(VRNT::NoValue) || row >= row_count) return;
  EPSD episode;
  if (!EpisodeAt(row, episode)) return;
  // Takes the address from the episode and not from the cell, whose text went through
  // HidePassword.
  value.Assign(episode.address);
  Conclude(CbAccepted);
}

WDGT_MNGR* MakeHistoryDialog() { return new HSTR_FORM; }
