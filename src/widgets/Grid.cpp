// The grid widget: columns, rows, selection and in-place editing; layout,
// scrolling and painting; keys, pointer, focus and messages.
#include "widgets/Grid.h"

#include <new>

#include "core/Literals.h"
#include "imaging/Alpha.h"
#include "imaging/Channels.h"
#include "imaging/Fills.h"
#include "imaging/FreeType.h"
#include "imaging/ImageFile.h"
#include "sys/System.h"
#include "sys/Gadgets.h"
#include "widgets/Globals.h"
#include "widgets/Painter.h"
#include "widgets/PortCopy.h"
#include "widgets/View.h"

extern SYST System;

namespace {
// The scopes of a repaint, kept in the update bits. With RowsCurrent alone, Render repaints the
// current row and the one last painted as current; RowsAll brings in all rows in view; Everything
// adds the border, the captions, the corner and the bars.
constexpr uint32_t RowsCurrent = WuLook, RowsAll = WuContent, Everything = WuGround;
// Set in state while Render paints into the row image. LayWidgetPort then hands the editor the
// painter of that image in place of the window's port.
constexpr uint32_t PaintingRows = 0x2000;
constexpr long SelectionRowLimit = 2097150;
// Codes in the upper half of hoverCode for the places that are not cells; for a caption the lower
// half holds the column. The caption of column 2 gives 0xFFFE0002, while a point on no row and no
// column gives -1.
constexpr int HeaderCode = int(0xFFFE0000u), TopCode = int(0xFFFD0000u);

VRNT IntValue(int v) {
  VRNT r;
  r.SetInt4(v);
  return r;
}

AREA Moved(AREA a, int dx, int dy) { return AREA(a.left + dx, a.top + dy, a.right + dx, a.bottom + dy); }
}  // namespace

// The selection fields are initialised here because GridDefaults does not touch them, and
// ReloadRows deletes whatever pointer it finds.
GRID_WDGT::GRID_WDGT() : selection(nullptr), selectionWords(0) { GridDefaults(); }

GRID_WDGT::~GRID_WDGT() {
  delete[] selection;
  selection = nullptr;
  poster.Clear();
  painter.Free();
}

// Serves both construction and Erase. The selection array is left as it is: ReloadRows resizes it
// and the destructor frees it.
void GRID_WDGT::GridDefaults() {
  kind = WdgtGrid;
  category = WdgtSimple;
  textColour = 0x000000;
  groundColour = GridGround;
  surroundColour = CheckPattern;
  borderColour = 0x000000;
  borderWidth = 1;
  borderStyle = 1;
  for (COLUMN& c : columns) c = COLUMN{0, 0, 0, nullptr};
  columnCount = visibleRows = rowCount = 0;
  client = nullptr;
  content.Clear();
  offsetX = offsetY = 0;
  current = anchor = drawnCurrent = hoverCode = borderUnderPointer = resizedColumn = -1;
  pressRow = pressColumn = editRow = editColumn = -1;
  pressPoint = PAIR();
  editNotes = 0;
  dropKinds = zone = captured = editing = 0;
  sweeping = pendingSingle = dragCandidate = dragging = 0;
  value.SetInt4(-1);
}

void GRID_WDGT::Erase() {
  painter.Free();
  editor.Erase();
  horizontal.Erase();
  vertical.Erase();
  WDGT::Erase();
  GridDefaults();
}

int GRID_WDGT::Configure(unsigned newId, char16_t const* text, VRNT v, WDGT_HLDR* h, unsigned flags) {
  VRNT copy(v);
  WDGT::Configure(newId, text, copy, h, flags);
  // The value is the number of a selected row, or -1 for none, so a value of another kind is
  // replaced here.
  if (value.tag != VRNT::Int4) value.SetInt4(-1);
  // The four members have this grid as holder: they reach it through LayWidgetPort, LayWidgetView
  // and OnWidgetNotify, which tells them apart by id. The editor and both bars start hidden;
  // EditField shows the one and Distribute the others.
  editor.Configure(EditorId, nullptr, VRNT(), this, WhHidden);
  editor.SetColors(NoCoordinate, GridGround, NoCoordinate, 0);
  editor.SetBorder(1, 10, GridEditorBorder);
  horizontal.WDGT::Configure(HorizontalId, nullptr, VRNT(), this, WhHidden);
  vertical.WDGT::Configure(VerticalId, nullptr, VRNT(), this, WhHidden | WhVertical);
  top.WDGT::Configure(TopId, Literals[LiteralScrollToTop], VRNT(), this, WhNoTab | WhNoClickFocus);
  top.SetFont(Global.fonts[1], 0);
  top.SetBorder(0, 0, 0);
  top.SetEmblem(STCK_INDX(79), 1, 0);
  top.SelectEmblem(1, 0);
  return 1;
}

int GRID_WDGT::IsValid() { return area.IsValid() && client && columnCount > 0 ? 1 : 0; }

int GRID_WDGT::Planify(PAIR& size, int) {
  size.Set(100, 50);
  update &= ~WuLabel;
  return 1;
}

// ---- columns and geometry -------------------------------------------------------------------

void GRID_WDGT::AddColumn(unsigned key, int width, FREE_FONT* f, unsigned flags) {
  // Columns past ColumnLimit are dropped without a notice.
  if (columnCount >= ColumnLimit) return;
  // A column given no font takes the grid's font of this moment. The pointer is stored, so a later
  // change of the grid's font does not reach it; the fonts must outlive the columns.
  columns[columnCount++] = COLUMN{uint16_t(key), int16_t(width), flags, f ? f : font};
}

// Counts from the left edge of the first column, before scrolling. An index past the end stops at
// the sum of all widths, which TotalWidth relies on: with widths 40, 60 and 30, column 2 starts at
// 100 and column 3 gives 130.
int GRID_WDGT::ColumnLeft(int column) const {
  int x = 0;
  for (int i = 0; i < column && i < columnCount; ++i) x += columns[i].width;
  return x;
}

int GRID_WDGT::TotalWidth() const { return ColumnLeft(columnCount); }

// The offset is measured from the content's corner with scrolling taken off. A negative row or
// column leaves its axis at 0.
PAIR GRID_WDGT::CellOffset(int row, int column) {
  return PAIR(column < 0 ? 0 : ColumnLeft(column) - offsetX, row < 0 ? 0 : row * RowHeight - offsetY);
}

// The result can be rowCount or more when the point lies in the empty space below the last row, so
// callers must compare it with rowCount as well as with -1.
int GRID_WDGT::PixelToRow(PAIR p) {
  if (!content.Contains(p.x, p.y)) return -1;
  return (p.y - content.top + offsetY) / RowHeight;
}

// Tests x alone, so the caption code can use it too with any y. To the right of the last column's
// own width it returns -1, although PaintRow stretches that column to the edge.
int GRID_WDGT::PixelToColumn(PAIR p) {
  if (p.x < content.left || p.x >= content.right) return -1;
  int x = content.left - offsetX;
  for (int i = 0; i < columnCount; ++i) {
    if (p.x >= x && p.x < x + columns[i].width) return i;
    x += columns[i].width;
  }
  return -1;
}

// Returns 1 for a point in the caption strip and sets border to the column whose right edge is
// within 3 pixels, or to -1. The search goes on after a match, so the rightmost of two close edges
// wins: with edges at 50 and 54, x = 52 gives the second. The right edge of the last column is not
// offered. When 0 is returned, border is not set.
int GRID_WDGT::IsInCaption(PAIR p, int& border) {
  if (!(holderFlags & GhCaptions) || p.y < area.top || p.y >= content.top || p.x < content.left ||
      p.x >= content.right)
    return 0;
  border = -1;
  int x = content.left - offsetX;
  for (int i = 0; i + 1 < columnCount; ++i) {
    x += columns[i].width;
    if (p.x >= x - 3 && p.x <= x + 3) border = i;
  }
  return 1;
}

void GRID_WDGT::ResizeColumn(int column, int x) {
  if (column < 0 || column >= columnCount) return;
  // The width runs from the column's left edge on screen to x. With the content at 10, the column
  // starting at 100 and a scroll of 20, x = 150 gives 150 - (10 + 100 - 20) = 60. The lower bound
  // of 5 keeps the column within reach of the pointer, and the upper one keeps the width inside
  // its 16-bit field.
  int w = x - (content.left + ColumnLeft(column) - offsetX);
  if (w < 5) w = 5;
  columns[column].width = int16_t(w > 0x7FFF ? 0x7FFF : w);
  if (editing && editColumn == column) editor.SetArea(AREA(0, 0, w, RowHeight), 0);
  update |= Everything;
}

// ---- selection bits ---------------------------------------------------------------------------

void GRID_WDGT::SetBit(int row, int on) {
  // Rows without a bit are ignored, which lets SetSelected pass a drawnCurrent of -1 and makes the
  // call harmless after a failed allocation. Row 37 is bit 5 of word 1.
  if (row < 0 || uint64_t(row) / 32 >= selectionWords) return;
  uint32_t bit = 1u << (row % 32);
  if (on) selection[row / 32] |= bit;
  else selection[row / 32] &= ~bit;
}

void GRID_WDGT::ClearBits() {
  for (uint64_t i = 0; i < selectionWords; ++i) selection[i] = 0;
}

int GRID_WDGT::AnySelected() const {
  for (uint64_t i = 0; i < selectionWords; ++i)
    if (selection[i]) return 1;
  return 0;
}

// Goes from the lowest word and bit upwards, so with several rows selected the topmost is
// returned, and -1 when there is none.
int GRID_WDGT::FirstSelected() const {
  for (uint64_t i = 0; i < selectionWords; ++i)
    if (selection[i])
      for (int b = 0; b < 32; ++b)
        if (selection[i] >> b & 1) return int(i * 32) + b;
  return -1;
}

// ---- current row and selection ---------------------------------------------------------------

int GRID_WDGT::ScrollTarget(int row, unsigned flags, int offset, int& y) {
  // Returns 1 with the new scroll position in y, or 0 with y unset when the row is already in full
  // view. GsOffset places the row that many pixels below the top, within the scroll range.
  // Otherwise the shortest move is taken: with rows of 20 pixels, a content 100 high and no
  // scroll, row 7 starts at 140 and y becomes 140 + 20 - 100 = 60, which puts it at the bottom.
  int top = row * RowHeight, total = rowCount * RowHeight, height = content.bottom - content.top;
  int page = total < height ? total : height;
  if (flags & GsOffset) {
    y = top - offset;
    if (y > total - page) y = total - page;
    if (y < 0) y = 0;
    return 1;
  }
  if (top < offsetY) {
    y = top;
    return 1;
  }
  if (top + RowHeight - page <= offsetY) return 0;
  y = top + RowHeight - page;
  return 1;
}

void GRID_WDGT::SetViewable(int row, unsigned flags, int offset) {
  int y;
  if (row >= 0 && row < rowCount && ScrollTarget(row, flags, offset, y)) SetViewport(NoCoordinate, y, flags);
}

// Moves the current row and, unless GhFollow or GsNoSelect forbids it, the selection with it. Any
// row out of range means no current row. WfRender is held back from the inner calls so that the
// painting happens once, at the end. The result tells whether current is now the row asked for and
// no edition stayed open.
int GRID_WDGT::SetCurrent(int row, unsigned flags, int offset) {
  int previous = current;
  bool valid = row >= 0 && row < rowCount;
  if (valid) {
    current = row;
    SetViewable(row, flags & ~WfRender, offset);
  } else {
    current = -1;
  }
  // The anchor is the fixed end of a range. It follows the current row except under GsRange, so
  // repeated extensions all start from the same row.
  if (!(flags & GsRange)) anchor = current;
  if (valid && !(holderFlags & GhFollow) && !(flags & GsNoSelect)) SetSelected(row, flags & ~WfRender);
  else update |= RowsCurrent;
  // The open edition is committed, and the holder may open another one during that call. Then 0 is
  // returned, though current has already changed.
  if (editing && !CloseEdition(1)) return 0;
  if (current != previous) update |= CurrentMoved | RowsCurrent;
  if ((flags & WfRender) && (update & (WuRedraw | CurrentMoved))) Render(AREA());
  return current == row ? 1 : 0;
}

// The flags are tried in a fixed order: remove, add or toggle, range, keep, and last the plain
// choice of one row. Without GhMultiple, add and range fall through to the later cases, so a grid
// for single choice does not gather rows. Returns whether the row is selected afterwards.
int GRID_WDGT::SetSelected(int row, unsigned flags) {
  if (row < 0 || row >= rowCount) {
    Refresh(flags);
    return 0;
  }
  bool multiple = (holderFlags & GhMultiple) != 0;
  if (flags & GsRemove) {
    SetBit(row, 0);
  } else if ((flags & GsAdd) && multiple) {
    SetBit(row, (flags & GsToggle) && IsSelected(row) ? 0 : 1);
  } else if ((flags & GsRange) && multiple) {
    bool anchored = anchor >= 0 && anchor < rowCount && IsSelected(anchor);
    // The earlier range ran from the anchor to drawnCurrent, because SetCurrent has already
    // overwritten current. It is removed before the new one is set: with anchor 3, drawnCurrent 7
    // and row 5, bits 3 to 7 are cleared and 3 to 5 set, so a range can shrink.
    if (anchored && drawnCurrent != -1) {
      int low = anchor < drawnCurrent ? anchor : drawnCurrent, high = anchor < drawnCurrent ? drawnCurrent : anchor;
      for (int r = low; r <= high; ++r) SetBit(r, 0);
    }
    // Without a selected anchor the range starts at this row and covers it alone.
    if (!anchored) anchor = row;
    int low = anchor < row ? anchor : row, high = anchor < row ? row : anchor;
    for (int r = low; r <= high; ++r) SetBit(r, 1);
    update |= RowsAll;
  } else if (flags & GsKeep) {
    // The selection stays as it is, so that a press on one of several selected rows can begin a
    // drag of them all. If no drag follows, OnButtonRelease reports the press with GnReselect.
    pendingSingle = 1;
  } else {
    // The bit of the row last painted as current goes first, so that AnySelected shows whether
    // other rows were selected too. Just then are all rows repainted; otherwise the old and the
    // new current row are enough.
    SetBit(drawnCurrent, 0);
    if (AnySelected()) update |= RowsAll;
    ClearBits();
    SetBit(row, 1);
  }
  int on = IsSelected(row);
  // The value speaks for this row alone: after a toggle that turns it off, it is -1 even if other
  // rows remain selected.
  value.SetInt4(on ? row : -1);
  state |= WsChanged | ((flags & WfTell) ? WsAnnounced : 0);
  update |= RowsCurrent;
  if (flags & WfTell) Notify(WnValue);
  Refresh(flags);
  return on;
}

void GRID_WDGT::ClearSelection(unsigned flags) {
  ClearBits();
  value.SetInt4(-1);
  state |= WsChanged | ((flags & WfTell) ? WsAnnounced : 0);
  update |= RowsAll;
  if (flags & WfTell) Notify(WnValue);
  Refresh(flags);
}

// Fills the pool with the selected rows in ascending order and returns their number. The pool is
// allocated anew only when its count differs, and with nothing selected it is left untouched.
int GRID_WDGT::LaySelection(POOL<int>& rows) {
  int n = 0;
  for (int r = 0; r < rowCount; ++r) n += IsSelected(r);
  if (n < 1) return 0;
  if (rows.count != n && !rows.Allocate(n, -1)) return n;
  int k = 0;
  for (int r = 0; r < rowCount && k < n; ++r)
    if (IsSelected(r)) rows.data[k++] = r;
  return n;
}

// Appends to text, without clearing it, the values of the first column flagged GcImplode, each
// followed by a line feed. Marked and empty cells are passed over, so the returned count can be
// lower than the number of selected rows.
int GRID_WDGT::ImplodeSelection(TEXT<char16_t>& text) {
  if (!client) return 0;
  int column = -1;
  for (int i = 0; i < columnCount; ++i)
    if (columns[i].flags & GcImplode) {
      column = i;
      break;
    }
  if (column < 0 || columns[column].key == 0) return 0;
  int n = 0;
  CELL cell;
  for (int r = 0; r < rowCount; ++r) {
    if (!IsSelected(r)) continue;
    cell.text.Clear();
    cell.flags = 0;
    cell.icon = nullptr;
    if (!client->LayCellValue(r, columns[column].key, cell) || (cell.flags & CfMarked) || cell.text.IsEmpty()) continue;
    text.Append(cell.text);
    text.Append('\n');
    ++n;
  }
  return n;
}

// Changes just the bits: the value and the current row stay as they were, and no notice is sent.
int GRID_WDGT::SelectAllRows() {
  if (!(holderFlags & GhMultiple) || rowCount < 1) return 0;
  for (int r = 0; r < rowCount; ++r) SetBit(r, 1);
  update |= RowsAll;
  Refresh(WfRender);
  return 1;
}

// Drops the current row along with the selection. The caller chooses the state bits to raise and
// sends the notice itself. The old anchor can stay, since SetSelected accepts an anchor just while
// its row is selected.
void GRID_WDGT::ClearAll(unsigned changed) {
  current = -1;
  ClearBits();
  value.SetInt4(-1);
  state |= changed;
  update |= RowsAll | CurrentMoved;
}

// ---- scrolling --------------------------------------------------------------------------------

void GRID_WDGT::SetViewport(int x, int y, unsigned flags) {
  // NoCoordinate leaves an axis alone. A sideways move shifts the captions too and so needs
  // Everything, while a vertical one needs just the rows.
  if (x != NoCoordinate && x != offsetX) {
    offsetX = x;
    // A move that came from the bar is not sent back to it.
    if (!(flags & GsFromBar)) horizontal.SetValue(IntValue(x), WfRender);
    update |= Everything | RowsAll;
  }
  if (y != NoCoordinate && y != offsetY) {
    offsetY = y;
    if (!(flags & GsFromBar)) vertical.SetValue(IntValue(y), 0);
    update |= RowsAll;
    // Emblem 1 stands for the very top, as Configure sets it, and emblem 0 for a list scrolled
    // down.
    int face = offsetY > 0 ? 0 : 1;
    if (face != top.selectedEmblem || top.update) top.SelectEmblem(face, WfRender);
    if (flags & (WfTell | GsFromBar | GsTellScrolled)) {
      if (holder) holder->OnWidgetNotify(this, id, IntValue(offsetY), nullptr, WnScrolled);
    }
  }
  if ((flags & (WfRender | GsFromBar)) && (update & (WuRedraw | CurrentMoved))) Render(AREA());
}

int GRID_WDGT::SetPoster(STCK_INDX picture, int amount, unsigned) {
  // The old poster goes first, so an empty or unreadable picture leaves the grid without one and
  // PaintRow fills the rows with the plain ground.
  poster.Clear();
  if (!picture) return 0;
  PXMP p;
  if (!ReadStockImage(picture, p)) return 0;
  if (amount) {
    p.ConvertModel(FullTint);
    AmplifyChannel(p, 0, amount, 0, 0, NoCoordinate, NoCoordinate);
  }
  return poster.Replicate(p, nullptr);
}

// ---- layout ---------------------------------------------------------------------------------

void GRID_WDGT::DropEditor() {
  // Ends the edition without committing it, unlike CloseEdition. ReloadRows needs this because
  // editRow may name a different row, or none, in the new content.
  if (editor.IsFocused()) editor.SendFocus(0, FcSilent);
  editor.SetVisible(0, 0);
  editing = 0;
  editRow = editColumn = -1;
}

// Takes the row count from the client again and forgets the selection, value, edition, scroll
// position and current row, since the old row numbers need not fit the new content. Distribute may
// then choose a new current row.
void GRID_WDGT::ReloadRows() {
  rowCount = client ? client->LayRowCount() : 0;
  if (rowCount < 0) rowCount = 0;
  if (rowCount <= SelectionRowLimit) {
    // One bit for each row, rounded up to whole words: 32 rows take one word and 33 take two. If
    // the allocation fails, selectionWords is 0 and SetBit ignores every row.
    uint64_t words = uint64_t(rowCount + 31) / 32;
    if (words != selectionWords) {
      delete[] selection;
      selection = words ? new (std::nothrow) uint32_t[words] : nullptr;
      selectionWords = selection ? words : 0;
    }
  }
  // The old bits never survive a reload, whatever the row count.
  ClearBits();
  value.SetInt4(-1);
  if (editing) DropEditor();
  SetViewport(0, 0, 0);
  current = -1;
}

// Runs from Render when a layout is due. The order matters: the row count decides the scroll
// range, the range decides the bars, the bars decide the content area, and the scroll position and
// current row are fitted to that area last.
void GRID_WDGT::Distribute() {
  if (!area.IsValid()) return;
  if (update & Reload) ReloadRows();
  int b = borderWidth;
  int iw = area.right - area.left - 2 * b;
  if (holder && iw > 0) {
    PAIR o;
    AREA c;
    GRPH* port = holder->LayWidgetPort(this, o, c, 0);
    int depth = port && port->depth ? port->depth : 32;
    // The image is as wide as the grid inside its border and one row high; rows are painted in it
    // one after another. The painter is released before the image changes, because it is bound to
    // the image's pixels, and is bound again below.
    if (!image.IsValid() || image.width != iw || image.height != RowHeight) {
      painter.Free();
      image.Configure(iw, RowHeight, depth, -1, PXMP::KeepFlags);
    }
    if (image.IsValid() && painter.pixmap != &image) painter.Configure(image);
  }
  int m = (holderFlags & GhMargin) ? MarginWidth : 0, hh = (holderFlags & GhCaptions) ? CaptionHeight : 0;
  int W = area.right - area.left - m - 2 * b, H = area.bottom - area.top - hh - 2 * b;
  int T = IsEnabled() ? rowCount * RowHeight : 0, S = IsEnabled() ? TotalWidth() : 0;
  // Each bar takes room from the other axis, so the needs are worked out in turns, as 0 or 1.
  // Taking bars 15 wide, W = 200, H = 100, T = 95 and S = 210: the rows fit at first, but the
  // horizontal bar leaves 85 pixels of height, so the vertical bar is needed too and W drops to
  // 185.
  int needV = T > H, needH = S > W - BarWidth * needV;
  needV = T > H - BarWidth * needH;
  W -= BarWidth * needV;
  needH = S > W;
  H -= BarWidth * needH;
  content.left = area.left + m + b;
  content.top = area.top + hh + b;
  content.right = content.left + W;
  content.bottom = content.top + H;
  visibleRows = H > 0 ? H / RowHeight : 0;
  if (needH) {
    horizontal.SetArea(AREA(content.left, content.bottom, content.right, content.bottom + BarWidth), 0);
    horizontal.SetRatio(S, W, 0);
    horizontal.SetValue(IntValue(offsetX), 0);
    horizontal.SetVisible(1, 0);
  } else {
    horizontal.SetVisible(0, 0);
  }
  if (needV) {
    vertical.SetArea(AREA(content.right, content.top, content.right + BarWidth, content.bottom), 0);
    vertical.SetRatio(T, H, 0);
    vertical.SetValue(IntValue(offsetY), 0);
    vertical.SetVisible(1, 0);
  } else {
    vertical.SetVisible(0, 0);
  }
  top.SetArea(m ? AREA(area.left, area.top, area.left + m, content.top) : AREA(), 0);
  int most = T - H > 0 ? T - H : 0;
  // After rows have gone or the area has grown, the old position could lie past the end, so it is
  // pulled back.
  if (offsetY > most) SetViewport(NoCoordinate, most, 0);
  if (current >= 0 && current < rowCount) {
    SetViewable(current, 0, 0);
  } else {
    // With no current row, the first selected one takes its place, or row 0 under GhFirstRow.
    // GsNoSelect leaves the selection untouched.
    int first = FirstSelected();
    if (first >= 0 && first < rowCount) SetCurrent(first, WfTell | GsNoSelect, 0);
    else if ((holderFlags & GhFirstRow) && rowCount > 0) SetCurrent(0, WfTell | GsNoSelect, 0);
  }
  update &= ~WuLayout;
  update |= WuRedraw;
  state &= ~WsDropTarget;
  state |= WsLaidOut;
}

VIEW* GRID_WDGT::LayWidgetView(WDGT*) { return holder ? holder->LayWidgetView(this) : nullptr; }

// While rows are being painted, the editor gets the row image, where its cell starts at y = 0. At
// other times it gets the holder's port, with the origin moved to its cell and the clip kept
// inside the content, so that it cannot draw over captions or bars. The other members receive the
// holder's answer unchanged.
GRPH* GRID_WDGT::LayWidgetPort(WDGT* w, PAIR& origin, AREA& clip, unsigned flags) {
  if (w == &editor && (state & PaintingRows) && !(flags & 1)) {
    origin = PAIR(ColumnLeft(editColumn) - offsetX, 0);
    clip = AREA(image.width, image.height);
    return &painter;
  }
  if (!holder) return nullptr;
  GRPH* port = holder->LayWidgetPort(this, origin, clip, flags);
  if (port && w == &editor) {
    PAIR shift(origin.x + content.left + ColumnLeft(editColumn) - offsetX,
               origin.y + content.top + editRow * RowHeight - offsetY);
    AREA inside = Moved(content, origin.x, origin.y);
    // An empty clip stands for the whole port, so it is replaced and not intersected.
    if (clip.IsEmpty()) clip = inside;
    else clip.Clip(inside);
    origin = shift;
  }
  return port;
}

// ---- painting -------------------------------------------------------------------------------

void GRID_WDGT::PaintRow(int row, int topY, int width) {
  // Paints one row into the row image at y = 0; Render copies it to its place. topY is the row's
  // distance from the top of the list and serves to continue the poster's pattern from row to row.
  GRPH& g = painter;
  AREA box(width, RowHeight);
  int ground = !IsEnabled() ? GridDisabledGround : (state & WsDropTarget) ? GridDropGround : groundColour;
  g.Clip(AREA(image.width, image.height));
  if (poster.HasContent())
    FillPattern(image, poster, PAIR(0, topY), PAIR(0, 0), ground, 255, box, 0x301);
  else
    FillColor(image, ground, 255, box, 0x1000000);
  // Rows past the last one get the ground alone, which fills the space below a short list.
  if (row >= rowCount) return;
  bool selected = IsSelected(row);
  if (selected) {
    int colour = (holderFlags & GhGreen) ? (IsFocused() ? GridGreenFocusedBand : GridGreenSelectedBand)
                                           : (IsFocused() ? GridFocusedBand : GridSelectedBand);
    AREA band(0, 1, width, RowHeight - 1);
    FillColor(image, colour, 255, band, 0x1000000);
    PNTR::RenderFrame(g, band, 1, 10, GridBandFrame, 255, 15, 0);
  }
  CELL cell;
  int x = -offsetX;
  for (int i = 0; i < columnCount; ++i) {
    const COLUMN& c = columns[i];
    // The last column reaches to the edge, whatever its own width.
    int right = i + 1 == columnCount ? width : x + c.width;
    if (x >= width) break;
    // The cell being edited is left to the editor, drawn at the end. A hidden column still takes
    // up its width.
    if (right < 0 || (editing && editRow == row && editColumn == i) || (c.flags & GcHidden)) {
      x += c.width;
      continue;
    }
    g.Clip(AREA(x < 0 ? 0 : x, 0, right, RowHeight));
    cell.icon = nullptr;
    cell.text.Clear();
    cell.flags = 0;
    if (client && client->LayCellValue(row, c.key, cell)) {
      if (cell.icon) {
        // In the first column the icon counts as one pixel wider when it is centred: 16 pixels in
        // a column from 0 to 40 start at (40 - 17) / 2 = 11, against 12 elsewhere. An icon takes
        // the place of the cell's text.
        int iw = cell.icon->width + (i == 0 ? 1 : 0);
        int ix = (c.flags & GcRight) ? right - 10 - cell.icon->width : x + (right - x - iw) / 2;
        g.Depict(*cell.icon, ix, (RowHeight - cell.icon->height) / 2);
      } else if (cell.text.count && c.font) {
        int tw = c.font->Measure(cell.text.data, int(cell.text.count), 0);
        int tx = x + 5;
        if (c.flags & GcRight) {
          tx = right - 10 - tw;
          // A text too long for right alignment starts at the column's left edge, so its beginning
          // stays readable and its end is clipped.
          if (tx < x) tx = x;
        }
        int ink = ((cell.flags & CfMarked) && (c.flags & GcPrimary)) ? GridMarkedInk
                  : (c.flags & GcGrey)                                ? GridGreyInk
                  : selected                                           ? 0x000000
                                                                       : textColour;
        g.SetFont(c.font);
        g.letterSpacing = 0;
        g.textColour = ink;
        g.Script(cell.text.data, int(cell.text.count), tx, (RowHeight - ascent - descent) / 2);
        // The frame marks the current row when it is not selected; a selected row shows the focus
        // by the colour of its band.
        if (IsFocused() && !(state & WsNoFocusMark) && (c.flags & GcPrimary) && row == current && !selected) {
          int r = tx + tw + 4 < right ? tx + tw + 4 : right;
          PNTR::RenderFrame(g, AREA(tx - 4, 0, r, RowHeight), 1, 8, GridFocusFrame, 255, 15, 0);
        }
      }
    }
    x += c.width;
  }
  g.Clip(AREA(image.width, image.height));
  // PaintingRows is set by now, so this goes into the row image, and the row reaches the screen
  // together with its editor.
  if (editing && editRow == row) editor.Render(AREA(0, 0, width, RowHeight));
}

// An empty area paints what the update bits ask for; any other area is repainted in full within
// its bounds. Nothing happens while the grid is suspended, not visible or without a holder.
void GRID_WDGT::Render(AREA requested) {
  if ((state & (WsSuspended | WsVisible)) != WsVisible || !area.IsValid() || !holder) return;
  PAIR origin;
  AREA clip;
  GRPH* port = holder->LayWidgetPort(this, origin, clip, (state & WsDeployed) ? 1 : 0);
  if (!port) return;
  if (update & WuLayout) Distribute();
  // The return comes before the update bits are cleared, so the request for painting stays
  // pending.
  if (!image.IsValid() || painter.pixmap != &image) return;
  if (clip.IsEmpty()) clip = AREA(port->width, port->height);
  if (!requested.IsEmpty()) {
    AREA a = Moved(requested, origin.x, origin.y);
    a.Clip(clip);
    if (a.IsValid()) {
      clip = a;
      update |= Everything;
    }
  }
  int b = borderWidth;
  // From here to the releases below nothing may return early: both ports are held, the clip is
  // changed and PaintingRows is set, and all of that has to be undone.
  port->Hold();
  painter.Hold();
  AREA saved = port->clip;
  state |= PaintingRows;
  AREA where = Moved(area, origin.x, origin.y);
  AREA inner = Moved(content, origin.x, origin.y);
  int width = content.right - content.left;
  if (width > image.width) width = image.width;
  if (update & Everything) {
    port->Clip(clip);
    if (b) PNTR::RenderFrame(*port, AREA(inner.left - b, where.top, where.right, where.bottom), b, borderStyle,
                             borderColour, 255, 15, 0);
    FREE_FONT* captionFont = Global.fonts[4];
    if ((holderFlags & GhCaptions) && captionFont) {
      // The row image also serves as the buffer for the captions, so CaptionHeight must not exceed
      // RowHeight.
      painter.Clip(AREA(image.width, image.height));
      PNTR::RenderGround(painter, AREA(image.width, CaptionHeight), surroundColour, 255, PAIR(0, 0));
      int sort = client ? client->LaySortMode() : 0;
      int x = -offsetX;
      // Without columns, one blank caption is drawn across the full width.
      int n = columnCount ? columnCount : 1;
      for (int i = 0; i < n; ++i) {
        int w = columnCount ? columns[i].width : image.width;
        int right = i + 1 == n ? image.width : x + w;
        if (right > 0) {
          AREA cellArea(x, 0, right, CaptionHeight);
          painter.Clip(AREA(x < 0 ? 0 : x, 0, right, CaptionHeight));
          if (columnCount && !(columns[i].flags & GcNoCaption) && client) {
            const char16_t* caption = client->LayColumnLabel(columns[i].key);
            if (caption) {
              // A caption may carry a guide text after the sign 0x00A7. Just the part before the
              // sign is drawn here; LayGuide returns the part after it.
              long len = 0;
              while (caption[len] && caption[len] != 0x00A7) ++len;
              painter.SetFont(captionFont);
              painter.letterSpacing = 0;
              painter.textColour = GridCaptionInk;
              int y = CaptionHeight - captionFont->ascent - (CaptionHeight - captionFont->xHeightEstimate) / 2;
              painter.Script(caption, int(len), x + 5, y);
            }
          }
          // The sort mode holds the column's key in its upper 16 bits and the direction in bit 0:
          // 0x00050001 puts the arrow on the column with key 5, in direction 2.
          if (columnCount && sort && unsigned(sort) >> 16 == columns[i].key) {
            painter.SetForeground(0x000000);
            PNTR::RenderArrow(painter, right - 15, 8, 7, (sort & 1) ? 2 : 3);
          }
          PNTR::RenderFrame(painter, cellArea, 1, 3, -1, 255, 15, 0);
        }
        if (right >= image.width) break;
        x = right;
      }
      AREA head(inner.left, where.top + b, where.right - b, where.top + b + CaptionHeight);
      head.Clip(clip);
      if (head.IsValid()) {
        port->Clip(head);
        CopyToPort(*port, image, 0, 0, inner.left, where.top + b, image.width, CaptionHeight, head);
      }
    }
  }
  // The arrow in the margin follows the current row, so the margin is redrawn when that row moves
  // or the rows scroll. Its ground is painted first and wipes the old arrow.
  if ((holderFlags & GhMargin) && (update & (CurrentMoved | Everything | RowsAll))) {
    AREA margin(where.left, inner.top, inner.left - b, where.bottom);
    AREA c = margin;
    c.Clip(clip);
    if (c.IsValid()) {
      port->Clip(c);
      PNTR::RenderGround(*port, margin, surroundColour, 255, PAIR(margin.left, margin.top));
      int rowTop = inner.top + current * RowHeight - offsetY;
      // The arrow is drawn even when its row is partly out of view; the clip cuts it.
      if (current >= 0 && rowTop > inner.top - RowHeight && rowTop < where.bottom + RowHeight) {
        painter.Clip(AREA(image.width, image.height));
        PNTR::RenderGround(painter, AREA(MarginWidth, RowHeight), surroundColour, 255, PAIR(0, 0));
        painter.SetForeground(GridArrowInk);
        PNTR::RenderArrow(painter, 5, 7, 8, 1);
        CopyToPort(*port, image, 0, 0, where.left, rowTop, MarginWidth, RowHeight, c);
      }
    }
  }
  AREA rowsClip = inner;
  rowsClip.Clip(clip);
  if (rowsClip.IsValid() && width > 0) {
    port->Clip(rowsClip);
    // With no other repaint bits set, the remaining rows keep their pixels. The row last painted
    // as current is included so that its marks disappear.
    bool onlyCurrent = (update & WuRedraw) == RowsCurrent;
    // The first row may be cut at the top: with rows of 20 pixels and a scroll of 50, painting
    // starts with row 2 at -10. The loop ends at the content's height and not at rowCount, so the
    // empty space is painted too.
    int first = offsetY / RowHeight, rowTop = -(offsetY % RowHeight);
    int height = content.bottom - content.top;
    for (int row = first; rowTop < height; ++row, rowTop += RowHeight) {
      if (onlyCurrent && row != current && row != drawnCurrent) continue;
      PaintRow(row, row * RowHeight, width);
      CopyToPort(*port, image, 0, 0, inner.left, inner.top + rowTop, width, RowHeight, rowsClip);
    }
  }
  if ((update & Everything) && horizontal.IsVisible() && vertical.IsVisible()) {
    port->Clip(clip);
    PNTR::RenderGround(*port, Moved(AREA(horizontal.area.right, vertical.area.bottom, horizontal.area.right + BarWidth,
                                         vertical.area.bottom + BarWidth),
                                    origin.x, origin.y),
                       GridCorner, 255, PAIR(0, 0));
  }
  port->Clip(saved);
  painter.Release();
  port->Release();
  bool full = (update & Everything) != 0;
  state &= ~PaintingRows;
  // The bars and the top button paint through a port of their own request, so they follow after
  // this one is released.
  if (full) {
    if (horizontal.IsVisible()) horizontal.Render(AREA());
    if (vertical.IsVisible()) vertical.Render(AREA());
    if (top.area.IsValid()) top.Render(AREA());
  }
  // Records which row the screen now shows as current. The next partial repaint and the range
  // selection in SetSelected both depend on it.
  drawnCurrent = current;
  update &= 0xFF738FFFu;
  state |= WsRendered;
}

// ---- editing --------------------------------------------------------------------------------

long GRID_WDGT::NamePartEnd(const char16_t* text, long count) {
  // Finds where the suffix of the last path segment begins, or returns count if it has none. A dot
  // that opens a segment does not start a suffix, and the search stops at a question mark:
  // "a.b/report.txt" gives 10, ".profile" gives 8 and "page.html?v=1.2" gives 4.
  long start = 0, dot = -1;
  for (long i = 0; i < count && text[i] != '?'; ++i) {
    if (text[i] == '/') {
      start = i + 1;
      dot = -1;
    } else if (text[i] == '.' && i > start) {
      dot = i;
    }
  }
  return dot >= 0 ? dot : count;
}

// Opens the editor over the cell in the given row and column key. It returns 0 if an edition is
// already open, the row is out of range, the column is not editable, or the client gives no value
// or a marked or locked one. The row becomes current even when a later test fails.
int GRID_WDGT::EditField(int row, unsigned key) {
  if (editing || !SetCurrent(row, GsNoSelect, 0) || !client) return 0;
  int column = -1;
  for (int i = 0; i < columnCount; ++i)
    if (columns[i].key == key && (columns[i].flags & GcEditable)) {
      column = i;
      break;
    }
  if (column < 0) return 0;
  CELL cell;
  if (!client->LayCellValue(row, key, cell) || (cell.flags & (CfMarked | CfLocked))) return 0;
  // The cell is recorded before the editor is placed and shown, because LayWidgetPort works out
  // the editor's position from these fields.
  editRow = row;
  editColumn = column;
  editing = 1;
  editNotes = 0;
  int w = columns[column].width;
  AREA a(0, 0, w, RowHeight);
  if (a != editor.area && w <= 0 && editor.IsFocused()) {
    editor.SendFocus(0, 0);
    if (!editor.IsFocused()) OnWidgetNotify(&editor, EditorId, editor.value, nullptr, WnFocusOut);
  }
  editor.SetArea(a, 0);
  VRNT text;
  text.SetUnits(cell.text.data);
  editor.SetValue(text, WfReset);
  editor.SetFont(font, 0);
  editor.SetVisible(1, 0);
  editor.SendFocus(1, 0);
  if (columns[column].flags & GcNamePart) {
    // For a name, just the part before the suffix is selected, so typing keeps the suffix:
    // "photo.jpg" selects 0 to 5. Without a suffix the end is -1, as for the other columns, where
    // the whole text is selected.
    long end = NamePartEnd(cell.text.data, cell.text.count);
    editor.SetSelection(0, end < cell.text.count ? int(end) : -1, 0);
  } else {
    editor.SetSelection(0, -1, 0);
  }
  update |= RowsCurrent;
  Refresh(WfRender);
  return 1;
}

// Returns 1 when an open edition has been closed, and 0 when there was none or when the holder
// opened a new one during the commit. Callers take 0 as a reason not to go on.
int GRID_WDGT::CloseEdition(int commit) {
  if (!editing) {
    update |= RowsCurrent;
    return 0;
  }
  if (editor.IsFocused()) {
    editor.SendFocus(0, 0);
    if (!editor.IsFocused()) OnWidgetNotify(&editor, EditorId, editor.value, nullptr, WnFocusOut);
  }
  // Cleared before the holder is told, so that the holder can call EditField from within the
  // commit; editRow and editColumn still name the old cell until then. If editing is set again
  // afterwards, the new edition must stay, and the clean-up below is skipped.
  editing = 0;
  if (commit && holder) {
    holder->OnWidgetNotify(this, id, editor.value, nullptr, GnEditCommit | editNotes);
    if (editing) {
      update |= RowsCurrent;
      return 0;
    }
  }
  if (editor.IsVisible()) editor.SetVisible(0, 0);
  editRow = editColumn = -1;
  update |= RowsAll;
  return 1;
}

// Goes from the column in the direction of step, wraps at the ends and opens the first editable
// column it meets; whether that succeeds is the result. A valid starting column is not tried
// again. From an invalid one the search begins at the first column going forwards and at the last
// going backwards.
int GRID_WDGT::ShiftEdition(int row, int column, int step) {
  if (columnCount <= 0) return 0;
  bool validStart = column >= 0 && column < columnCount;
  int tries = validStart ? columnCount - 1 : columnCount;
  int c = validStart ? column : (step > 0 ? -1 : columnCount);
  for (int k = 0; k < tries; ++k) {
    // The second remainder keeps the index positive: with four columns, one step back from 0 gives
    // -1, then 3.
    c = ((c + step) % columnCount + columnCount) % columnCount;
    if (columns[c].flags & GcEditable) return EditField(row, columns[c].key);
  }
  return 0;
}

int GRID_WDGT::ShiftFromPrimary(int step) {
  // columnCount is no valid column, so without a primary column ShiftEdition tries all of them,
  // starting from one end.
  int start = columnCount;
  for (int i = 0; i < columnCount; ++i)
    if (columns[i].flags & GcPrimary) {
      start = i;
      break;
    }
  return ShiftEdition(current, start, step);
}

// ---- members ----------------------------------------------------------------------------------

void GRID_WDGT::OnWidgetNotify(WDGT*, unsigned from, VRNT const& v, void*, unsigned code) {
  switch (from) {
    case HorizontalId:
      if (code & WnValue) {
        if (v.tag == VRNT::Int4 && int(v) != NoCoordinate && int(v) != offsetX) {
          offsetX = int(v);
          update |= Everything | RowsAll;
        }
        Refresh(WfRender);
      } else if ((code & WnRepeatStep) && holder) {
        holder->OnWidgetNotify(this, id, v, reinterpret_cast<void*>(uintptr_t(HorizontalId)), WnRepeatStep);
      }
      break;
    case VerticalId:
      // GsFromBar keeps the value from going back to the bar, and makes SetViewport tell the
      // holder and repaint.
      if (code & WnValue) SetViewport(NoCoordinate, int(v), GsFromBar);
      else if ((code & WnRepeatStep) && holder)
        holder->OnWidgetNotify(this, id, v, reinterpret_cast<void*>(uintptr_t(VerticalId)), WnRepeatStep);
      break;
    case EditorId:
      // The codes are just collected here. OnKeyPress looks at them once the editor has returned
      // and may then close the edition; CloseEdition passes them on with the commit.
      editNotes |= code & (WnValue | WnActivate | WnCommit);
      break;
    case TopId:
      if (code & WnClick) SetCurrent(0, WfRender | WfTell | GsNoSelect, 0);
      break;
  }
}

// ---- focus ------------------------------------------------------------------------------------

int GRID_WDGT::GiveUpFocus(unsigned cause) {
  SendFocus(0, cause);
  if (IsFocused()) return 0;
  Notify(WnFocusOut);
  return 1;
}

// A refused focus leaves state unchanged and still returns 1.
int GRID_WDGT::OnFocusIn(FCLZ_EVNT& e) {
  if (!IsEnabled() || (state & WsSuspended)) return 1;
  unsigned cause = e.words[4];
  if ((cause & FcTab) && (holderFlags & (GhNoTab | GhClearOnLeave))) return 1;
  if ((cause & (FcClick | FcMnemonic)) && (holderFlags & GhNoClickFocus)) return 1;
  // Arriving by Tab, the user needs a current row in view to start from: the first selected row,
  // or else row 0, without selecting it. A click chooses its row itself.
  if ((cause & FcTab) && !(cause & FcClick)) {
    if (current >= 0 && current < rowCount) {
      SetViewable(current, 0, 0);
    } else if (rowCount > 0) {
      int first = FirstSelected();
      SetCurrent(first >= 0 ? first : 0, GsNoSelect, 0);
    }
  }
  if (editor.IsVisible()) editor.SendFocus(1, 0);
  state |= WsFocused;
  // The bands of selected rows change colour with the focus, so all rows are repainted if there
  // are any; otherwise the frame of the current row is enough.
  update |= AnySelected() ? RowsAll : RowsCurrent;
  if (!(holderFlags & GhQuiet)) Notify(WnMngrFocusIn);
  if (!(cause & FcSetter)) Render(AREA());
  return 1;
}

int GRID_WDGT::OnFocusOut(FCLZ_EVNT& e) {
  unsigned cause = e.words[4];
  if (editing) CloseEdition(1);
  // Under GhFollow the current row may have wandered away from the selection. It returns to the
  // first selected row, or to none.
  if ((holderFlags & GhFollow) && current >= 0 && current < rowCount && !IsSelected(current))
    SetCurrent(FirstSelected(), GsNoSelect, 0);
  if (holderFlags & GhClearOnLeave) {
    SetCurrent(-1, 0, 0);
    ClearAll(WsChanged);
  }
  // Gestures of the pointer end with the focus, so a later move cannot continue a sweep or start a
  // drag from an old press.
  captured = sweeping = dragCandidate = dragging = pendingSingle = 0;
  pressRow = pressColumn = -1;
  state &= ~WsFocused;
  update |= AnySelected() ? RowsAll : RowsCurrent;
  if (!(holderFlags & GhQuiet)) Notify(WnMngrFocusOut);
  if (state & WsChanged) Notify(WnCommit);
  if (!(cause & FcSetter)) Render(AREA());
  return 1;
}

// ---- keys -------------------------------------------------------------------------------------

int GRID_WDGT::OnKeyPress(KYBD_EVNT& e) {
  if (!IsEnabled()) return 0;
  if ((shortcut && e.combined == shortcut) || (e.aux & KaMnemonic)) return 1;
  if (editing) {
    int y;
    // The edited row may have been scrolled away meanwhile; it is brought back before the editor
    // handles the key.
    if (ScrollTarget(editRow, 0, 0, y)) SetViewport(NoCoordinate, y, WfRender);
    // A key the editor does not consume closes the edition just when the editor has also reported
    // an activation or a commit.
    if (!editor.OnKeyPress(e) && (editNotes & (WnActivate | WnCommit))) CloseEdition(1);
    Refresh(WfRender);
    return 1;
  }
  unsigned mods = e.modifiers, key = e.keyValue;
  if (mods & ModOption) return 0;
  bool control = mods & ModControl;
  // Shift extends the range from the anchor, while Control moves the current row and leaves the
  // selection alone.
  unsigned move = WfTell | ((mods & ModShift) ? unsigned(GsRange) : 0u) | (control ? unsigned(GsNoSelect) : 0u);
  bool valid = current >= 0 && current < rowCount;
  // The first and last rows counted as in view. The 11 lets a row cut slightly at the top still
  // count as the first: with rows of 20 pixels, a scroll of 8 gives row 0 and a scroll of 9 gives
  // row 1.
  int f = (offsetY + 11) / RowHeight, l = f + visibleRows - 1;
  int consumed = 1;
  // Control with Return acts as the space key and toggles the current row.
  if ((key == KeyReturn || key == KeyEnter) && control) key = ' ';
  switch (key) {
    case KeyReturn:
    case KeyEnter:
      // The first Return selects the row and the next one activates it. Under GhFollow, Return
      // selects and sends no activation.
      if ((holderFlags & GhFollow) || (valid && !IsSelected(current))) {
        SetSelected(current, WfTell);
      } else {
        if ((holderFlags & GhReturnGivesFocus) && IsFocused()) GiveUpFocus(0);
        Notify(WnActivate);
      }
      break;
    case ' ':
      if ((holderFlags & GhMultiple) && valid) SetSelected(current, WfTell | GsAdd | GsToggle);
      break;
    case KeyTab:
    case KeyForwardDelete:
      consumed = 0;
      break;
    case KeyEscape:
      if (AnySelected()) {
        ClearAll(WsChanged | WsAnnounced);
        Notify(WnValue);
      } else {
        consumed = 0;
      }
      break;
    case KeyF10:
      if ((mods & (ModShift | ModControl)) == (ModShift | ModControl)) {
        if (holder) holder->OnWidgetNotify(this, id, IntValue(current), nullptr, GnContextKey);
      } else {
        consumed = 0;
      }
      break;
    case KeyHome:
      SetCurrent(0, move, 0);
      break;
    case KeyEnd:
      SetCurrent(rowCount - 1, move, 0);
      break;
    case KeyPageUp:
      if (valid) {
        // The first press goes to the top row in view and the next one a page further, with one
        // row of overlap: with f = 10 and 8 rows in view, row 14 leads to 10, and row 10 to 3.
        int to = f < current ? f : current + 1 - visibleRows;
        SetCurrent(to < 0 ? 0 : to, move, 0);
      }
      break;
    case KeyPageDown:
      if (valid) {
        // The same downwards: with l = 17 and 8 rows in view, row 12 leads to 17, and row 17 to
        // 24.
        int to = current < l ? l : current + visibleRows - 1;
        SetCurrent(to > rowCount - 1 ? rowCount - 1 : to, move, 0);
      }
      break;
    case KeyDown:
      // An unselected current row is selected first, without moving; the next press moves on.
      // Control skips that step.
      if (!valid) SetCurrent(f, move, 0);
      else if (!control && !IsSelected(current)) SetSelected(current, move);
      else if (current + 1 < rowCount) SetCurrent(current + 1, move, 0);
      break;
    case KeyUp:
      if (!valid) SetCurrent(l < rowCount - 1 ? l : rowCount - 1, move, 0);
      else if (!control && !IsSelected(current)) SetSelected(current, move);
      else if (current > 0) SetCurrent(current - 1, move, 0);
      break;
    case KeyLeft:
    case KeyRight:
      if (holderFlags & GhEditorKeys) {
        ShiftFromPrimary(key == KeyRight ? 1 : -1);
      } else {
        int most = TotalWidth() - (content.right - content.left);
        int x = offsetX + (key == KeyRight ? 1 : -1);
        if (x > most) x = most;
        if (x < 0) x = 0;
        if (x != offsetX) SetViewport(x, NoCoordinate, 0);
      }
      break;
    default:
      if ((mods & ModCommand) && key == 'a') {
        // The key takes the same way as the menu's command, so OnMessage decides. The key counts
        // as not consumed if the grid allows just one selected row or has no rows.
        MSSG_EVNT m{};
        m.kind = EvntMessage;
        m.code = MsgMenuCommand;
        m.data1 = 1056;
        consumed = OnMessage(m);
      } else if ((mods & (ModControl | ModCommand)) || (IsFunctionKey(key) && key != KeyF10)) {
        consumed = 0;
      }
  }
  if (consumed) Refresh(WfRender);
  return consumed;
}

int GRID_WDGT::OnKeyRelease(KYBD_EVNT&) {
  Refresh(WfRender);
  return 1;
}

// ---- pointer ----------------------------------------------------------------------------------

void GRID_WDGT::ShowCursor(int index) {
  VIEW* view = LayView();
  if (!view) return;
  // The index counts from one: 3 shows Global.cursors[2], and 0 passes no cursor.
  SetViewCursor(view, index > 0 ? &Global.cursors[index - 1] : nullptr);
}

// The zone is the part under the pointer: 1 the editor, 2 a clickable cell of the selected current
// row, 3 the horizontal bar, 4 the vertical bar, 5 the top button and 0 anything else. The old
// zone is left before the new one is entered, so the hover mark of one member goes before another
// gets it.
void GRID_WDGT::SetZone(uint8_t next, CRSR_EVNT& e) {
  if (next == zone) return;
  switch (zone) {
    case 1: editor.OnCursorLeave(e); break;
    case 2: ShowCursor(0); break;
    case 3:
    case 4:
    case 5: {
      WDGT& member = zone == 3 ? static_cast<WDGT&>(horizontal) : zone == 4 ? static_cast<WDGT&>(vertical) : top;
      ShowCursor(0);
      member.state &= ~WsHovered;
      member.update |= WuLook;
      member.Render(AREA());
      break;
    }
  }
  zone = next;
  switch (zone) {
    case 1: editor.OnCursorEnter(e); break;
    case 2: ShowCursor(3); break;
    case 3:
    case 4: {
      ROLL_WDGT& bar = zone == 3 ? horizontal : vertical;
      if (bar.IsEnabled() && !captured) ShowCursor(1);
      bar.state |= WsHovered;
      bar.update |= WuLook;
      bar.Render(AREA());
      break;
    }
    case 5:
      if (top.IsEnabled()) ShowCursor(3);
      top.state |= WsHovered;
      top.update |= WuLook;
      top.Render(AREA());
      break;
  }
}

int GRID_WDGT::OnButtonPress(CRSR_EVNT& e) {
  if (!IsEnabled()) return 0;
  PAIR p(e.x, e.y);
  if (horizontal.IsVisible() && horizontal.area.Contains(p.x, p.y)) {
    // Until the button is released, captured sends the moves and the release to this member, even
    // when the pointer has left it.
    captured = 1;
    horizontal.OnButtonPress(e);
  } else if (vertical.IsVisible() && vertical.area.Contains(p.x, p.y)) {
    captured = 2;
    vertical.OnButtonPress(e);
  } else if (top.area.Contains(p.x, p.y)) {
    captured = 3;
    top.OnButtonPress(e);
  } else if (e.button == 1) {
    pressPoint = p;
    int border;
    // OnCursorMove has noted the border under the pointer, so a press there starts a resize and
    // does not count as a press on the caption.
    if (borderUnderPointer >= 0) {
      resizedColumn = borderUnderPointer;
    } else if (IsInCaption(p, border)) {
      int column = PixelToColumn(PAIR(p.x, content.top));
      // The holder hears of the press just when no edition remains open, so an edited value is
      // committed first. The column's key travels in the data pointer.
      if (column >= 0 && (!editing || CloseEdition(1)) && holder)
        holder->OnWidgetNotify(this, id, IntValue(int(0xFFFE0000u)),
                               reinterpret_cast<void*>(uintptr_t(columns[column].key)), GnCaptionPress);
    } else {
      int row = PixelToRow(p), column = PixelToColumn(p);
      if (row >= 0 && row < rowCount && column >= 0) {
        const COLUMN& c = columns[column];
        if (editing && editRow == row && editColumn == column) {
          // The editor expects coordinates from the corner of its cell, so a copy of the event is
          // shifted: with the content at 10, the column at 100 and a scroll of 20, x = 95 becomes
          // 5.
          CRSR_EVNT inner = e;
          inner.x = p.x - (content.left + ColumnLeft(column) - offsetX);
          inner.y = p.y - (content.top + row * RowHeight - offsetY);
          editor.OnButtonPress(inner);
        } else if (editing) {
          if (CloseEdition(1)) SetCurrent(row, WfTell, 0);
        } else if ((c.flags & (GcEditable | GcPrimary)) == GcEditable && IsSelected(row)) {
          // One press is enough for an editable cell of a selected row, except in the primary
          // column, where the press must stay free for selecting and dragging.
          EditField(row, c.key);
        } else if (e.doubleClick && IsSelected(row)) {
          Notify(WnActivate);
        } else if (e.modifiers & ModShift) {
          // The row is chosen without GsRange and so becomes the anchor; moving on with Shift held
          // extends the range from it.
          sweeping = SetCurrent(row, WfTell, 0) ? 1 : 0;
          pressRow = row;
          pressColumn = column;
        } else if (e.modifiers & ModControl) {
          SetCurrent(row, WfTell | GsAdd | GsToggle, 0);
        } else {
          // This just arms the drag. OnCursorMove starts it once the pointer has moved 5 pixels up
          // or down.
          dragCandidate = SetCurrent(row, IsSelected(row) ? WfTell | GsKeep : WfTell, 0) ? 1 : 0;
        }
      } else if (content.Contains(p.x, p.y)) {
        if (editing) CloseEdition(1);
      } else {
        // A press outside both the captions and the content, such as in the margin, also clears
        // the selection. One in the empty space below the rows merely closes the edition.
        if (editing) CloseEdition(1);
        if (AnySelected()) {
          ClearAll(WsChanged | WsAnnounced);
          Notify(WnValue);
        }
      }
    }
  } else if (e.button == 3) {
    int row = PixelToRow(p);
    // A row that is already selected keeps the whole selection, so a menu opened by the holder can
    // apply to all of it. The holder is told even when the point is on no row.
    if (row >= 0 && row < rowCount) SetCurrent(row, IsSelected(row) ? WfTell | GsKeep : WfTell, 0);
    else if (editing) CloseEdition(1);
    if (holder) holder->OnWidgetNotify(this, id, IntValue(row), nullptr, WnRightPress);
  } else if (e.button == 4 || e.button == 5) {
    int row = PixelToRow(p), column = PixelToColumn(p);
    // Over a column flagged GcHover, and without focus, the wheel belongs to the holder. Elsewhere
    // it scrolls by 50 pixels within the range: from 100 with a limit of 130, a step down ends at
    // 130.
    if (row >= 0 && row < rowCount && column >= 0 && (columns[column].flags & GcHover) && !IsFocused()) {
      if (holder) holder->OnWidgetNotify(this, id, VRNT(), nullptr, e.button == 4 ? GnWheelUp : GnWheelDown);
    } else {
      int most = rowCount * RowHeight - (content.bottom - content.top);
      if (most < 0) most = 0;
      int y = e.button == 4 ? offsetY - 50 : offsetY + 50;
      if (y > most) y = most;
      if (y < 0) y = 0;
      SetViewport(NoCoordinate, y, WfTell);
    }
  }
  Refresh(WfRender);
  return 1;
}

int GRID_WDGT::OnButtonRelease(CRSR_EVNT& e) {
  PAIR p(e.x, e.y);
  if (captured) {
    WDGT& member = captured == 1 ? static_cast<WDGT&>(horizontal) : captured == 2 ? static_cast<WDGT&>(vertical) : top;
    // Cleared before the member acts, so that calls it makes back into the grid find no capture.
    captured = 0;
    member.OnButtonRelease(e);
  } else if (e.button == 1) {
    int row = PixelToRow(p), column = PixelToColumn(p);
    if (resizedColumn >= 0) {
      // The resize must be over before OnCursorMove is called, or that call would go on resizing.
      // The call itself brings the cursor and the hover code up to date.
      resizedColumn = -1;
      CRSR_EVNT moved = e;
      moved.toolkitWord |= 1;  // the cursor counts as chosen
      OnCursorMove(moved);
    } else if (editing && row == editRow && column == editColumn) {
      CRSR_EVNT inner = e;
      inner.x = p.x - (content.left + ColumnLeft(column) - offsetX);
      inner.y = p.y - (content.top + row * RowHeight - offsetY);
      editor.OnButtonRelease(inner);
    } else if (dragging) {
      ShowCursor(0);
    } else if (row >= 0 && row < rowCount && column >= 0) {
      const COLUMN& c = columns[column];
      if ((holderFlags & GhFollow) && row == current) {
        SetSelected(row, WfTell);
      } else if ((c.flags & GcEditable) && sweeping && row == pressRow && column == pressColumn &&
                 p.x - pressPoint.x >= 51) {
        // A sweep with Shift to the right inside one cell opens it: pressed at x = 100, a release
        // at 151 does so and one at 150 does not. This is also a way to edit the primary column.
        EditField(row, c.key);
      } else if ((c.flags & GcClick) && row == current) {
        if (holder) holder->OnWidgetNotify(this, id, IntValue(row), reinterpret_cast<void*>(uintptr_t(c.key)), WnClick);
      } else if (pendingSingle) {
        // The press fell on a selected row and no drag followed. The grid leaves the selection
        // alone and lets the holder decide.
        Notify(GnReselect);
      }
    }
  }
  sweeping = pendingSingle = dragCandidate = dragging = 0;
  pressRow = pressColumn = -1;
  Refresh(WfRender);
  return 1;
}

// A gesture in progress has precedence: a captured member, a resize, a selection in the editor, a
// drag, a sweep. Just when none of them applies does the move count as hovering, which sets the
// zone, the cursor and the hover code.
int GRID_WDGT::OnCursorMove(CRSR_EVNT& e) {
  if (captured == 3) return 0;
  PAIR p(e.x, e.y);
  int row = PixelToRow(p), column = row >= 0 ? PixelToColumn(p) : -1;
  uint8_t next = zone;
  int code = hoverCode;
  bool held = ButtonHeld(e) || captured || sweeping || dragCandidate || resizedColumn >= 0;
  if (captured == 1 || captured == 2) {
    (captured == 1 ? horizontal : vertical).OnCursorMove(e);
    next = captured == 1 ? 3 : 4;
  } else if (resizedColumn >= 0) {
    ResizeColumn(resizedColumn, p.x);
    ShowCursor(5);
    Refresh(WfRender);
    return 1;
  } else if (editing && held && row == editRow && column == editColumn) {
    CRSR_EVNT inner = e;
    inner.x = p.x - (content.left + ColumnLeft(column) - offsetX);
    inner.y = p.y - (content.top + row * RowHeight - offsetY);
    editor.OnCursorMove(inner);
    next = 1;
  } else if (dragCandidate && (p.y - pressPoint.y >= 5 || pressPoint.y - p.y >= 5)) {
    // Cleared before the drag is launched, so that it starts once. dragging then keeps the release
    // from counting as a click.
    dragCandidate = 0;
    dragging = 1;
    TEXT<char16_t> text;
    ImplodeSelection(text);
    System.LaunchDragging(this, LayView(), 2, text.data, int(text.count), nullptr, e.modifiers);
  } else if (sweeping) {
    // Once the pointer has left the pressed cell, the cell is forgotten, and coming back to it
    // does not open the editor at the release.
    if (row != pressRow || column != pressColumn) pressRow = pressColumn = -1;
    if (row >= 0 && row < rowCount) SetCurrent(row, (e.modifiers & ModShift) ? WfTell | GsRange : WfTell, 0);
  } else {
    int border;
    if (IsInCaption(p, border)) {
      // The cursor is changed just when another border, or none, comes under the pointer, not at
      // each move along the strip.
      if (border != borderUnderPointer && zone != 1) {
        borderUnderPointer = border;
        ShowCursor(border >= 0 ? 5 : 0);
      }
      int c = PixelToColumn(PAIR(p.x, content.top));
      code = HeaderCode | (c & 0xFFFF);
      next = 0;
    } else {
      if (borderUnderPointer >= 0 && zone != 1) {
        borderUnderPointer = -1;
        ShowCursor(0);
      }
      if (editing && row == editRow && column == editColumn) {
        CRSR_EVNT inner = e;
        inner.x = p.x - (content.left + ColumnLeft(column) - offsetX);
        inner.y = p.y - (content.top + row * RowHeight - offsetY);
        editor.OnCursorMove(inner);
        next = 1;
      } else if (row >= 0 && row < rowCount && column >= 0 && (columns[column].flags & GcHover)) {
        if (holder)
          holder->OnWidgetNotify(this, id, IntValue(row), reinterpret_cast<void*>(uintptr_t(columns[column].key)),
                                 WnClick);
        // The code joins row and column: row 3, column 2 gives 0x00030002, so moves inside one
        // cell leave it unchanged.
        code = row << 16 | (column & 0xFFFF);
        next = 0;
      } else if (top.area.Contains(p.x, p.y)) {
        next = 5;
        code = TopCode;
      } else if (!(e.toolkitWord & 0xFF)) {
        if ((holderFlags & GhFollow) && row >= 0 && row < rowCount) {
          // Under GhFollow this makes the row current without selecting it; the release of the
          // button selects.
          SetCurrent(row, WfTell, 0);
          next = 0;
        } else if (horizontal.IsVisible() && horizontal.area.Contains(p.x, p.y)) {
          next = 3;
        } else if (vertical.IsVisible() && vertical.area.Contains(p.x, p.y)) {
          next = 4;
        } else if (row >= 0 && row == current && column >= 0 && (columns[column].flags & GcClick) &&
                   IsSelected(row)) {
          next = 2;
        } else {
          next = 0;
        }
        code = row << 16 | (column & 0xFFFF);
      }
    }
  }
  SetZone(next, e);
  // The holder hears of hovering when the code changes, not at each move.
  if (code != hoverCode) {
    hoverCode = code;
    if (holder) holder->OnWidgetNotify(this, id, IntValue(row), nullptr, WnHover);
  }
  Refresh(WfRender);
  return 1;
}

int GRID_WDGT::OnCursorLeave(CRSR_EVNT& e) {
  // A gesture goes on outside the grid, so its state and the zone stay until the button is
  // released.
  if (ButtonHeld(e) || captured || sweeping || dragCandidate) return 1;
  if (borderUnderPointer >= 0) {
    borderUnderPointer = -1;
    ShowCursor(0);
  }
  SetZone(0, e);
  return 1;
}

// Depends on the hoverCode left by the last OnCursorMove to know whether the pointer is over the
// top button, a caption or a cell. It returns 1 with the text in out, or else the answer of the
// base class or 0.
int GRID_WDGT::LayGuide(PAIR p, TEXT<char16_t>& out) {
  out.Clear();
  if (state & WsNoGuide) return 0;
  if (hoverCode == TopCode) {
    // The top button's guide is offered just while there is something to scroll back.
    if (offsetY > 0) return top.LayGuide(p, out);
    return WDGT::LayGuide(p, out);
  }
  if ((unsigned(hoverCode) & 0xFFFF0000u) == unsigned(HeaderCode)) {
    int column = PixelToColumn(PAIR(p.x, content.top));
    const char16_t* caption = column >= 0 && client ? client->LayColumnLabel(columns[column].key) : nullptr;
    if (caption) {
      long i = 0;
      while (caption[i] && caption[i] != 0x00A7) ++i;
      // The guide is what follows the sign: a caption "Size", the sign 0x00A7 and "In bytes" give
      // "In bytes". With nothing after the sign there is no guide.
      if (caption[i]) {
        out = caption + i + 1;
        return out.count ? 1 : 0;
      }
    }
    return WDGT::LayGuide(p, out);
  }
  if (state & PopupOpen) return 0;
  int row = PixelToRow(p);
  if (client && row >= 0 && row < rowCount)
    for (int i = 0; i < columnCount; ++i)
      if (columns[i].flags & GcGuide) {
        CELL cell;
        // Just the first column flagged GcGuide is asked; if its text is empty, the base class
        // answers.
        if (client->LayCellValue(row, columns[i].key, cell) && cell.text.count) {
          out.Take(cell.text);
          return 1;
        }
        break;
      }
  return WDGT::LayGuide(p, out);
}

// ---- messages ---------------------------------------------------------------------------------

int GRID_WDGT::OnMessage(MSSG_EVNT& m) {
  switch (m.code) {
    case MsgSatelliteRepaint:
      if (!(state & WsDeployed)) return 0;
      {
        AREA a;
        // The message carries the area as raw bytes from data1 onwards, so the sender must lay
        // them out as an AREA.
        memcpy(static_cast<void*>(&a), &m.data1, sizeof a);
        Render(a);
      }
      return 1;
    case MsgSatelliteClosed:
      if (IsFocused()) GiveUpFocus(FcSetter);
      return 0;
    case MsgSetViewport:
      SetViewport(int(m.data1), int(m.words[0]), m.words[2]);
      return 1;
    case MsgDragOver:
      // Drags of the grid's own rows are refused, as are those whose kinds, held in aux above its
      // low 8 bits, share no bit with dropKinds. For an accepted one PaintRow uses the drop ground
      // until the drag leaves or a new layout is made.
      if (System.dragSource == this || !((m.aux >> 8) & dropKinds)) return 0;
      state |= WsDropTarget;
      update |= WuRedraw;
      Render(AREA());
      return 1;
    case MsgDragLeave:
      state &= ~WsDropTarget;
      update |= WuRedraw;
      Render(AREA());
      return 1;
    case MsgDragEnded:
      if (m.data1 == 1047 && holder) holder->OnWidgetNotify(this, id, VRNT(), nullptr, GnDragMoved);
      return 1;
    case MsgMenuCommand:
      // During an edition the menu's commands belong to the editor, so the command to select all
      // does not touch the rows.
      if (editing) return editor.OnMessage(m);
      if (m.data1 == 1056) return SelectAllRows();
      return 0;
    default:
      return 0;
  }
}
