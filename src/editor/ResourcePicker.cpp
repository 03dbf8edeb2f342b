// The resource picker: its library, grid, try panel, zoom window and the
// editors it opens.
#include "editor/ResourcePicker.h"

#include <new>

#include "core/Literals.h"
#include "editor/DrawBoard.h"
#include "editor/DrawDesk.h"
#include "editor/GradientEditor.h"
#include "editor/ResourcePreviews.h"
#include "forms/Form.h"
#include "imaging/Alpha.h"
#include "imaging/Fills.h"
#include "imaging/Masks.h"
#include "imaging/Primitives.h"
#include "sys/System.h"
#include "widgets/Globals.h"
#include "widgets/Painter.h"

namespace {

enum : int { LiteralGradients = 243, LiteralPatterns = 244, LiteralFilters = 245 };
// An item's size is that of its picture; the margin goes on both sides, so cells are 52, 36 and 28
// pixels wide and high.
enum : int { GradientItem = 48, PatternItem = 32, FilterItem = 24, ItemMargin = 2 };
enum : int { ImportLeft = 20, ImportTop = 40, ImportRight = 445, ImportBottom = 440 };
enum : unsigned {
  PickerViewFlags = unsigned(FvNoIcon) | WNDW_LSTN::Resizable | WNDW_LSTN::RepaintOnShrink,
  ChooserFlags = 0x4000 | FfAtPointer,
};
enum : unsigned { FrameFine = 10, FrameRaised = 3, AllSides = 15 };
// The system's contextual-menu cursor, shown while a library is read.
enum : int { BusyCursor = 1 };
enum : unsigned { ScrollBarId = 1405 };

// Null until an opener is registered. While it is null, a file picked for a new pattern or filter
// is dropped without an import view.
DRAW_IMPORT_OPENER ImportOpener = nullptr;

VRNT Int4(int v) {
  VRNT value;
  value.SetInt4(v);
  return value;
}

int AtLeast(int v, int low) { return v < low ? low : v; }
int AtMost(int v, int high) { return v > high ? high : v; }

}  // namespace

void RegisterDrawImport(DRAW_IMPORT_OPENER opener) { ImportOpener = opener; }

// Nothing is selected (current -1) and the cell size is 0 until Configure runs; layout and hit
// testing return early while it is 0.
DRAW_PICK::DRAW_PICK(unsigned m)
    : VIEW(m), desk(nullptr), kind(MeanGradients), count(0), current(-1), editedUid(0), itemSize(0), margin(0),
      cellSize(0), rows(0), columns(0), leftMargin(0), gridWidth(0), gridHeight(0), barWidth(0),
      barHeight(TryBarHeight), panelHeight(0), contentHeight(0), scrollOffset(0), panelOpen(0),
      painting(0), panelCursorSet(0) {}

DRAW_PICK::~DRAW_PICK() {
  ZoomItem(-1, PAIR());
  scrollBar.Erase();
}

// Runs before the window opens, and again from OnMessage when the library has changed. It returns
// 0 without settings or for an unknown kind. The area is passed by reference because an empty one
// is given the default size here.
int DRAW_PICK::Configure(const char16_t* caption, AREA& a, VIEW* parent, DRAW_DESK* settings, DRAW_MEAN mean,
                         unsigned uid) {
  if (!settings) return 0;
  desk = settings;
  // Reading a folder can take a while and happens inside this call, so the parent shows the busy
  // cursor meanwhile and gets its own back below.
  CRSR* kept = parent ? parent->currentCursor : nullptr;
  if (parent) SetViewCursor(parent, &Global.cursors[BusyCursor]);
  kind = mean;
  itemSize = margin = 0;
  // In each case the folder is read first, if its bit says it changed. Loading adds items, and
  // sorts patterns and filters, so a count or position taken before it would be stale. A uid of 0
  // selects the resource the settings currently use.
  switch (kind) {
    case MeanGradients:
      if (desk->folderChanged & GradientFolderBit) desk->LoadGradients();
      title.Load(caption ? caption : Literals[LiteralGradients]);
      count = desk->LayGradientCount();
      itemSize = GradientItem;
      current = desk->LayGradientRange(desk->LayGradient(uid ? uid : desk->gradientUid));
      break;
    case MeanPatterns:
      if (desk->folderChanged & PatternFolderBit) desk->LoadPatterns();
      title.Load(caption ? caption : Literals[LiteralPatterns]);
      count = desk->LayPatternCount();
      itemSize = PatternItem;
      current = desk->LayPatternRange(desk->LayPattern(uid ? uid : desk->patternUid));
      break;
    case MeanFilters:
      if (desk->folderChanged & FilterFolderBit) desk->LoadFilters();
      title.Load(caption ? caption : Literals[LiteralFilters]);
      count = desk->LayFilterCount();
      itemSize = FilterItem;
      current = desk->LayFilterRange(desk->LayFilter(uid ? uid : desk->filterUid));
      break;
    default:
      break;
  }
  if (itemSize) margin = ItemMargin;
  if (parent) SetViewCursor(parent, kept);
  // A gradient cell is 48 + 2 * 2 = 52. An unknown kind leaves both terms 0, and the test below
  // then refuses to open the picker.
  cellSize = itemSize + 2 * margin;
  if (cellSize <= 0) return 0;
  // Callers may pass just a point, as the pattern field does with AREA(x, y, x, y); the point
  // becomes the top left corner of a window of default size.
  if (a.right <= a.left || a.bottom <= a.top) {
    a.right = a.left + PickerWidth;
    a.bottom = a.top + PickerHeight;
  }
  panelCursor.FromStock(stock_cursor_try);
  tryIcon.FromStock(stock_icon_try, 0);
  zapIcon.FromStock(stock_icon_zap, 0);
  // Configure can run more than once on the same picker, so the scroll bar is set up only while it
  // has no id.
  if (!scrollBar.id) scrollBar.Configure(ScrollBarId, nullptr, VRNT(), this, WhVertical);
  return 1;
}

DRAW_PICK* OpenDrawPick(const char16_t* caption, AREA area, VIEW* parent, unsigned flags, VIEW_CLNT* client,
                        unsigned key, DRAW_DESK* desk, DRAW_MEAN kind, unsigned uid) {
  DRAW_PICK* picker = new (std::nothrow) DRAW_PICK(2);
  if (!picker) return nullptr;
  // Configure must come first: it chooses the title and completes the area, and Open uses both. If
  // either step fails the picker is deleted and the caller gets null.
  if (!picker->Configure(caption, area, parent, desk, kind, uid) ||
      !picker->Open(picker->title.data, area, parent, flags | PickerViewFlags, client, key, nullptr, nullptr)) {
    delete picker;
    return nullptr;
  }
  return picker;
}

unsigned DRAW_PICK::ItemUid(int n) {
  switch (kind) {
    case MeanGradients: return desk->LayGradientUid(desk->LayGradientAt(n));
    case MeanPatterns: return desk->LayPatternUid(desk->LayPatternAt(n));
    case MeanFilters: return desk->LayFilterUid(desk->LayFilterAt(n));
    default: return 0;
  }
}

// ---- layout ------------------------------------------------------------------------------------

void DRAW_PICK::Distribute() {
  if (cellSize <= 0) return;
  int w = size.x, h = size.y;
  gridWidth = AtLeast(w - 10, 0);
  barWidth = AtMost(w - gridWidth, PickerBarWidth);
  // With the panel open the grid keeps its height and the panel takes whatever is left, so
  // resizing the window resizes the panel. If nothing is left, or the panel is closed, the grid
  // takes all the height above the bar and the panel counts as closed.
  if (panelOpen && gridHeight > 0 && h - gridHeight - barHeight > 0) {
    panelHeight = h - gridHeight - barHeight;
  } else {
    gridHeight = AtLeast(h - TryBarHeight, 0);
    barHeight = AtMost(h - gridHeight, TryBarHeight);
    panelHeight = 0;
    panelOpen = 0;
  }
  // The first item in view, worked out from the old column count and offset, so it must precede
  // their change below. With 52 pixel cells, 4 columns and an offset of 104 it is (104 / 52) * 4 =
  // 8.
  int first = cellSize > 0 && columns > 0 ? (scrollOffset / cellSize) * columns : 0;
  scrollOffset = 0;
  columns = AtLeast(gridWidth / cellSize, 1);
  // Pixels that do not fill a column are split to centre the grid: a width of 230 holds 4 columns
  // of 52, and the 22 left over give a margin of 11.
  leftMargin = AtLeast((gridWidth - columns * cellSize) / 2, 0);
  // The extra row guarantees a place for the empty cell after the last item. With 4 columns, 8
  // items need 3 rows, while 7 items give 2 and the empty cell ends the second.
  rows = count / columns + 1;
  contentHeight = rows * cellSize;
  if (contentHeight > gridHeight) {
    // Counts only rows that fit whole. With 20 items, 4 columns, 52 pixel cells and a grid 160
    // high, 12 are visible. A first item of 12 is pulled back to 8; if the first is 0 and item 19
    // is current, 19 - 12 + 4 = 11 rounds down to 8, which puts item 19 in the last whole row.
    int visible = (gridHeight / cellSize) * columns;
    if (first > count - visible) first = (count - visible) - (count - visible) % columns;
    if (current >= first + visible) first = (current - visible + columns) - (current - visible + columns) % columns;
    if (first < 0) first = 0;
    scrollOffset = AtMost(AtLeast((first / columns) * cellSize, 0), contentHeight - gridHeight);
    scrollBar.SetArea(AREA(gridWidth, 0, gridWidth + barWidth, gridHeight), 0);
    scrollBar.SetRatio(contentHeight, gridHeight, 0);
    scrollBar.SetValue(Int4(scrollOffset), 0);
    scrollBar.SetVisible(1, 0);
  } else {
    scrollBar.SetVisible(0, 0);
  }
  tryBar = AREA(0, gridHeight, gridWidth, gridHeight + barHeight);
  zapSquare = AREA(gridWidth, gridHeight, gridWidth + barWidth, gridHeight + barHeight);
  tryPanel = AREA(0, gridHeight + barHeight, w, gridHeight + barHeight + panelHeight);
  if (panelOpen) {
    // The pixmap is made again only when its size changes, but it is cleared on every layout, so
    // strokes tried in the panel do not outlast a resize.
    if (!(panel.IsValid() && panel.width == w && panel.height == panelHeight && panel.depth == 32))
      panel.Configure(w, panelHeight, 32, 0, 0);
    if (panel.IsValid()) FillColor(panel, PickerGround, 255, AREA(0, 0, panel.width, panel.height), 0);
  }
}

// Returns -1 outside the cells. The result may equal count, meaning the empty cell, or exceed it
// in the unused rest of the last row, so callers must compare it with count before using it as an
// item.
int DRAW_PICK::PixelToRange(PAIR p) {
  // The left margin is rejected here because the division below would round a small negative
  // distance to column 0. Space right of the last column is caught by the column test.
  if (cellSize <= 0 || p.x < 0 || p.y < 0 || p.x >= gridWidth || p.y >= gridHeight || p.x < leftMargin) return -1;
  int row = (p.y + scrollOffset) / cellSize, column = (p.x - leftMargin) / cellSize;
  if (column >= columns || row >= rows) return -1;
  return column + row * columns;
}

// The point is in window coordinates and may lie above or below the visible grid, since only the
// row count is checked; callers clip their drawing. For a negative index p is left untouched.
int DRAW_PICK::RangeToPixel(int n, PAIR& p) {
  if (n < 0 || columns <= 0) return 0;
  int row = n / columns;
  p.Set(leftMargin + (n % columns) * cellSize, row * cellSize - scrollOffset);
  return row < rows ? 1 : 0;
}

// ---- painting ----------------------------------------------------------------------------------

void DRAW_PICK::Render(AREA a) {
  // An empty area asks for the whole window, which is how OnFormResult repaints everything.
  if (a.IsEmpty() || !a.IsValid()) a = AREA(0, 0, size.x, size.y);
  if (!port.Hold()) return;
  port.Clip(a);
  port.background = PickerGround;
  port.Clear(a);
  AREA grid(0, 0, gridWidth, gridHeight);
  AREA cells = a;
  cells.Clip(grid);
  if (cells.IsValid() && cellSize > 0) {
    port.Clip(cells);
    // The loop includes count itself, which draws the frame of the empty cell that adds a
    // resource.
    for (int n = 0; n <= count && n < rows * columns; ++n) {
      PAIR p;
      if (!RangeToPixel(n, p)) continue;
      AREA cell(p.x, p.y, p.x + cellSize, p.y + cellSize);
      if (!cell.Intersects(cells)) continue;
      int x = p.x + margin, y = p.y + margin;
      if (n == count) {
        PNTR::RenderFrame(port, AREA(p.x + 1, p.y + 1, p.x + cellSize - 1, p.y + cellSize - 1), 1, FrameFine,
                          PickerEmptyFrame, 255, AllSides, 0);
        continue;
      }
      if (kind == MeanFilters) {
        if (MASK* m = desk->LayFilterAt(n)) ShowFilter(*m, port, x, y, itemSize, itemSize, 0xFFFFFF);
      } else if (kind == MeanPatterns) {
        if (TILE* t = desk->LayPatternAt(n)) ShowPattern(*t, port, x, y, itemSize, itemSize, 0);
      } else if (RAMP* r = desk->LayGradientAt(n)) {
        ShowGradient(*r, port, x, y, itemSize, itemSize);
      }
      if (n == current) PNTR::RenderFrame(port, cell, 1, FrameFine, PickerCurrentFrame, 255, AllSides, 0);
    }
    port.Clip(a);
  }
  if (tryBar.IsValid() && tryBar.Intersects(a)) {
    port.background = TryBarColour;
    port.Clear(tryBar);
    port.Depict(tryIcon, tryBar.left + 1, tryBar.top + 1);
    PNTR::RenderFrame(port, tryBar, 1, FrameRaised, -1, 255, AllSides, 0);
  }
  if (zapSquare.IsValid() && zapSquare.Intersects(a)) {
    port.background = ZapColour;
    port.Clear(zapSquare);
    if (panelOpen) port.Depict(zapIcon, zapSquare.left, zapSquare.top);
  }
  port.background = PickerGround;
  // The clip is lifted and the port released before the panel is drawn, because RenderPanel holds
  // the port itself.
  port.Clip(AREA());
  port.Release();
  if (panelOpen && tryPanel.Intersects(a)) RenderPanel();
  if (scrollBar.IsVisible() && scrollBar.area.Intersects(a)) {
    // The clearing above has painted over the bar's area, so the bar is marked for redrawing
    // before it is asked to render.
    scrollBar.update |= WuRedraw;
    scrollBar.Render(a);
  }
}

// The frame runs along the cell's edge, outside the item's picture, so drawing it in the ground
// colour removes it without painting the resource again. The old frame goes first, so selecting
// the same item twice still leaves it framed.
void DRAW_PICK::RenderSelection(int old, int now) {
  if (!port.Hold()) return;
  port.Clip(AREA(0, 0, gridWidth, gridHeight));
  PAIR p;
  if (old >= 0 && old < count && RangeToPixel(old, p))
    PNTR::RenderFrame(port, AREA(p.x, p.y, p.x + cellSize, p.y + cellSize), 1, FrameFine, PickerGround, 255, AllSides, 0);
  if (now >= 0 && now < count && RangeToPixel(now, p))
    PNTR::RenderFrame(port, AREA(p.x, p.y, p.x + cellSize, p.y + cellSize), 1, FrameFine, PickerCurrentFrame, 255,
                      AllSides, 0);
  port.Clip(AREA());
  port.Release();
}

void DRAW_PICK::RenderPanel() {
  if (!panel.IsValid() || !port.Hold()) return;
  port.Clip(AREA());
  port.Depict(panel, tryPanel.left, tryPanel.top, PickerGround, 0x2000000);
  port.Release();
}

// ---- actions -----------------------------------------------------------------------------------

void DRAW_PICK::SetCurrent(int n) {
  if (n < 0) return;
  // Both positions are needed to move the frame, so this comes before current changes.
  RenderSelection(current, n);
  current = n;
  // The client hears of every selection while the picker stays open, even when the same item is
  // clicked again. It gets the uid, not the position in the grid.
  if (client) {
    VRNT uid;
    uid.SetQuad(ItemUid(n));
    client->OnFormResult(key, uid, 0x21);
  }
}

int DRAW_PICK::ZoomItem(int n, PAIR point) {
  // A negative index hides the zoom window; releasing the button and destroying the picker both
  // use this.
  if (n < 0) {
    zoom.Hide();
    return 1;
  }
  RAMP* ramp = kind == MeanGradients ? desk->LayGradientAt(n) : nullptr;
  TILE* tile = kind == MeanPatterns ? desk->LayPatternAt(n) : nullptr;
  MASK* mask = kind == MeanFilters ? desk->LayFilterAt(n) : nullptr;
  return zoom.Show(*this, point, ramp, tile, mask);
}

// The point is relative to the panel. A filter paints a stroke, a pattern fills the whole panel
// whatever the point, and gradients draw nothing. start is 1 on the press and 0 on the moves that
// follow.
void DRAW_PICK::DrawToPanel(PAIR point, int start) {
  if (!panel.IsValid()) return;
  AREA all(0, 0, panel.width, panel.height);
  if (kind == MeanFilters) {
    MASK* m = desk->LayFilterAt(current);
    // The brush is built once per stroke, in the filter's size and the current foreground colour,
    // and the following moves reuse it.
    if (start && m) {
      if (brush.Configure(m->width, m->height, 32, -1, PXMP::KeepFlags)) {
        FillColor(brush, desk->foreColour, 255, AREA(0, 0, brush.width, brush.height), 0);
        ApplyFilter(*m, brush, 0, 0);
      }
      lastPoint = point;
    }
    if (!brush.IsValid()) return;
    AREA dirty;
    PRMT::RenderPath(lastPoint, point, start, desk->tools[desk->activeTool & 15].step, 0, desk->density, brush, panel,
                     dirty);
  } else if (kind == MeanPatterns) {
    TILE* t = desk->LayPatternAt(current);
    if (!t) return;
    FillPattern(panel, *t, PAIR(0, 0), PAIR(0, 0), -1, 255, all, 0x301);
    if (!t->opaque) SaturateAlpha(panel, desk->backColour, 0);
  } else {
    return;
  }
  RenderPanel();
}

int DRAW_PICK::OpenEditor(int n, PAIR point) {
  if (kind == MeanGradients) {
    // This check precedes the change of editedUid, so a refused request cannot redirect the result
    // of an editor that is already open.
    if (!NeedConsultant(GradientEditorCode, FocusIfOpen)) return 0;
    // The uid is kept rather than a pointer, and the gradient is looked up again when the result
    // arrives. 0 stands for a new gradient.
    editedUid = n < 0 ? 0 : ItemUid(n);
    RAMP* ramp = editedUid ? desk->LayGradient(editedUid) : nullptr;
    window.ToScreen(point);
    return OpenRampEditor(nullptr, AREA(point.x, point.y, point.x, point.y), this, 0, this, GradientEditorCode, ramp) !=
           nullptr;
  }
  // Existing patterns and filters cannot be edited, so a double click on one does nothing. The
  // empty cell opens the file manager, whose answer comes to OnFormResult under FileChooserCode.
  if (n != -1) return 0;
  return LaunchForm(FormFileManager, nullptr, Int4(0), this, 0, this, FileChooserCode, ChooserFlags) != nullptr;
}

void DRAW_PICK::TogglePanelState() {
  AREA placement;
  if (!window.LayPlacement(placement)) return;
  // The state flips before the window is resized because Distribute reads it. Closing removes the
  // panel's present height, not the fixed growth, so the grid keeps its size even if the user
  // resized the panel.
  panelOpen = !panelOpen;
  if (panelOpen) placement.bottom += TryPanelGrowth;
  else placement.bottom -= panelHeight;
  window.SetPlacement(placement);
}

// ---- handlers ----------------------------------------------------------------------------------

int DRAW_PICK::OnWindowExpose(EXPS_EVNT& e) {
  // The zoom window's expose events arrive here too and must not repaint the picker.
  if (!zoom.Holds(e.window)) return VIEW::OnWindowExpose(e);
  zoom.Paint();
  return 1;
}

int DRAW_PICK::OnButtonPress(CRSR_EVNT& e) {
  if (VIEW::OnButtonPress(e)) return 1;
  if (!desk || zoom.Holds(e.window)) return 1;
  PAIR p(e.x, e.y);
  int n = PixelToRange(p);
  // Right button zooms until it is released, left selects, and a left double click edits.
  // Positions beyond count match no branch, since the later ones require n < 0.
  if (n >= 0 && n < count) {
    if (e.button == 3) ZoomItem(n, p);
    else if (e.button == 1 && !e.doubleClick) SetCurrent(n);
    else if (e.button == 1) OpenEditor(n, p);
  } else if (n >= 0 && n == count) {
    if (e.button == 1 && !e.doubleClick) OpenEditor(-1, p);
  } else if (n < 0 && tryBar.Contains(p.x, p.y)) {
    TogglePanelState();
  } else if (n < 0 && panelOpen && zapSquare.Contains(p.x, p.y)) {
    if (panel.IsValid()) FillColor(panel, PickerGround, 255, AREA(0, 0, panel.width, panel.height), 0);
    RenderPanel();
  } else if (n < 0 && panelOpen && tryPanel.Contains(p.x, p.y) && current >= 0) {
    if (e.button == 3) {
      if (panel.IsValid()) FillColor(panel, PickerGround, 255, AREA(0, 0, panel.width, panel.height), 0);
      RenderPanel();
    } else if (e.button == 1) {
      // Only filters follow the cursor while the button is down; a pattern fills the panel once
      // per press.
      if (kind == MeanFilters) painting = 1;
      DrawToPanel(PAIR(p.x - tryPanel.left, p.y - tryPanel.top), 1);
    }
  }
  return 1;
}

int DRAW_PICK::OnButtonRelease(CRSR_EVNT& e) {
  if (VIEW::OnButtonRelease(e)) return 1;
  if (zoom.shown) ZoomItem(-1, PAIR());
  painting = 0;
  return 1;
}

int DRAW_PICK::OnCursorMove(CRSR_EVNT& e) {
  if (VIEW::OnCursorMove(e) || zoom.Holds(e.window)) return 1;
  if (panelOpen && tryPanel.Contains(e.x, e.y)) {
    // The flag keeps the cursor from being set again on every move inside the panel, and tells the
    // branch below when to restore the default.
    if (!panelCursorSet) {
      SetViewCursor(this, &panelCursor);
      panelCursorSet = 1;
    }
    if (painting) DrawToPanel(PAIR(e.x - tryPanel.left, e.y - tryPanel.top), 0);
  } else if (panelCursorSet) {
    SetViewCursor(this, defaultCursor);
    panelCursorSet = 0;
  }
  return 1;
}

int DRAW_PICK::OnMessage(MSSG_EVNT& m) {
  if (VIEW::OnMessage(m)) return 1;
  // An import view it opened added a resource: the grid shows it at once.
  if (m.code != MsgReconfigure && m.code != MsgDrawSettings) return 0;
  // A copy, because Configure may write to the area it is given.
  AREA a = area;
  Configure(nullptr, a, parent, desk, kind, 0);
  SetCaption(title.data);
  return 1;
}

void DRAW_PICK::OnWidgetNotify(WDGT*, unsigned id, VRNT const& value, void*, unsigned flags) {
  if (id != ScrollBarId || !(flags & WnValue) || value.tag != VRNT::Int4 || int(value) == NoCoordinate) return;
  // The grid is drawn again at the new offset as it scrolls.
  int by = int(value) - scrollOffset;
  // The distance is taken from the old offset, so the offset is replaced only after it: going from
  // 52 to 104 scrolls by 52.
  scrollOffset = int(value);
  Scroll(AREA(0, 0, gridWidth, gridHeight), 0, by);
}

void DRAW_PICK::OnFormResult(unsigned code, VRNT const& value, unsigned bits) {
  VIEW::OnFormResult(code, value, bits);
  if (code == FileChooserCode) {
    // The chosen path may come as a text object or as plain characters; both are accepted, and an
    // empty one counts as no choice.
    TEXT<char16_t>* path = value;
    const char16_t* chosen = path && path->count ? path->data : (value.tag == VRNT::Wstr ? value.units : nullptr);
    if (!(bits & 1) || !chosen || !*chosen || !ImportOpener) return;
    // The import view is placed relative to the window's corner on the screen: a corner at (100,
    // 100) gives an area from (120, 140) to (545, 540).
    PAIR at(0, 0);
    window.ToScreen(at);
    ImportOpener(nullptr, AREA(at.x + ImportLeft, at.y + ImportTop, at.x + ImportRight, at.y + ImportBottom), this, 0,
                 this, ImportViewCode, desk, kind, chosen);
    return;
  }
  if (code != GradientEditorCode) return;
  // Taken and cleared before any test, so a cancelled edit leaves no uid behind for the next
  // result.
  unsigned edited = editedUid;
  editedUid = 0;
  // The pointer is cast only when the tag says it is a gradient and the value is marked as a
  // record.
  RAMP* given = value.tag == RampTag && (value.flags & VRNT::Record) ? static_cast<RAMP*>(value.pointer) : nullptr;
  if (!(bits & 1) || !given) return;
  RAMP* result = nullptr;
  // An edited gradient is overwritten in the library's memory, and its file is not written here.
  // If it was new, or its uid is no longer found, it is appended, which also saves it as a new
  // file.
  if (edited && (result = desk->LayGradient(edited))) *result = *given;
  else result = desk->AppendGradient(*given);
  if (!result) return;
  // The count is refreshed first because RenderSelection ignores positions from count on. Layout
  // follows the selection so that it can scroll a newly added gradient into view.
  count = desk->LayGradientCount();
  SetCurrent(desk->LayGradientRange(result));
  Distribute();
  Render(AREA());
}
