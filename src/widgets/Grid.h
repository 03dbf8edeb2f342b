// GRID_WDGT: the toolkit's table. Cells are not stored: the grid asks its
// client (GRID_DATA) for the row count and for each cell it paints, copies,
// edits or shows as help text. The grid keeps the column layout (at most 24
// columns), the selection as a bit set, the current row, the scroll offsets
// and one in-place cell editor; every row is 22 pixels high and is painted
// through a one-row offscreen image.
#pragma once
#include <cstdint>

#include "core/Nodes.h"
#include "core/Stock.h"
#include "imaging/Resources.h"
#include "widgets/Button.h"
#include "widgets/ScrollBar.h"
#include "widgets/TextField.h"
#include "widgets/Widget.h"

class ICON;
class FREE_FONT;

// A cell as the client fills it.
struct CELL {
  uint64_t data;        // the client's own
  ICON* icon;           // shown instead of the text when set
  TEXT<char16_t> text;
  uint32_t flags;       // 0x2 marked, 0x4 not editable

  CELL() : data(0), icon(nullptr), flags(0) {}
};

// Cell flags.
enum : uint32_t { CfMarked = 0x2, CfLocked = 0x4 };

// The grid's client.
class GRID_DATA {
public:
  // The caption of a column (shown part before U+00A7, help text after), or null.
  virtual const char16_t* LayColumnLabel(unsigned key) { return nullptr; }
  // Sort column key << 16 | direction bit 0; 0 unsorted.
  virtual int LaySortMode() { return 0; }
  // Fills the cell; 0 when the row does not exist.
  virtual int LayCellValue(int row, unsigned key, CELL& cell) { return 0; }
  virtual int LayRowCount() { return 0; }
  virtual ~GRID_DATA() {}
};

// Column flags.
enum : uint32_t {
  GcPrimary = 0x1, GcHidden = 0x2, GcNoCaption = 0x4, GcRight = 0x8, GcGrey = 0x10, GcImplode = 0x20,
  GcEditable = 0x40, GcClick = 0x100, GcHover = 0x200, GcNamePart = 0x400, GcGuide = 0x800
};

// Grid holder flags.
enum : uint32_t {
  GhQuiet = 0x1, GhNoClickFocus = 0x10, GhEditorKeys = 0x40, GhFirstRow = 0x80, GhReturnGivesFocus = 0x100,
  GhCaptions = 0x400, GhMargin = 0x800, GhNoTab = 0x1000, GhMultiple = 0x10000, GhFollow = 0x40000,
  GhClearOnLeave = 0x80000, GhGreen = 0x10000000
};

// Setter flags of SetCurrent, SetViewable and SetSelected.
enum : uint32_t {
  GsAdd = 0x1, GsToggle = 0x2, GsRemove = 0x4, GsRange = 0x8, GsKeep = 0x10, GsNoSelect = 0x20, GsOffset = 0x200,
  GsFromBar = 0x40000,      // the scroll bar moved: leave it, tell the holder
  GsTellScrolled = 0x80000  // tell the holder when the view scrolls
};

// Colours of the grid.
enum : int32_t {
  GridGround = 0xF4F2F8,           // also the in-place editor's
  GridDisabledGround = WidgetGround,
  GridDropGround = 0xEEFFEE,       // the drop target highlight
  GridFocusedBand = 0xBADEFC,      // the selected rows' band while focused
  GridSelectedBand = 0xCFDCF5,
  GridGreenFocusedBand = 0xDAEFDB, // the same in a green grid
  GridGreenSelectedBand = 0xE0E6E0,
  GridBandFrame = 0xBCDFD0,
  GridMarkedInk = 0x900000,        // a marked cell of a primary column
  GridGreyInk = 0x3A3B3C,
  GridFocusFrame = 0x666666,       // the focused current cell
  GridCaptionInk = 0x604040,
  GridArrowInk = 0x463025,         // the current row's mark in the margin
  GridCorner = 0xCCCCCC,           // between the two scroll bars
  GridEditorBorder = WidgetFrame,
};

// Codes the grid tells its holder besides the common ones.
enum : uint32_t {
  GnCaptionPress = 0x10, GnContextKey = 0x1000, GnWheelUp = 0x8000,
  GnWheelDown = 0x10000, GnEditCommit = 0x40000, GnReselect = 0x80000, GnDragMoved = 0x1000000
};

class GRID_WDGT : public WDGT, public WDGT_HLDR {
public:
  enum : int { RowHeight = 22, CaptionHeight = 20, MarginWidth = 12, BarWidth = 8, ColumnLimit = 24 };
  enum : unsigned { HorizontalId = 1404, VerticalId = 1405, EditorId = 1409, TopId = 1410 };
  enum : uint32_t {
    Reload = 0x200,
    CurrentMoved = 0x800000,
    PopupOpen = 0x2000000,  // state: a pop-up is open over a row
  };

  struct COLUMN {
    uint16_t key;
    int16_t width;
    uint32_t flags;
    FREE_FONT* font;
  };

  COLUMN columns[ColumnLimit];
  int32_t columnCount;
  int32_t visibleRows;
  int32_t rowCount;
  GRID_DATA* client;
  AREA content;
  int32_t offsetX;
  int32_t offsetY;
  GRPH painter;           // on the one-row image
  TEXT_WDGT editor;
  ROLL_WDGT horizontal;
  ROLL_WDGT vertical;
  GATE_WDGT top;
  TILE poster;
  uint32_t* selection;
  uint64_t selectionWords;
  int32_t current;
  int32_t anchor;
  int32_t drawnCurrent;
  int32_t hoverCode;
  int32_t borderUnderPointer;
  int32_t resizedColumn;
  int32_t pressRow, pressColumn;
  int32_t editRow, editColumn;
  PAIR pressPoint;
  uint32_t editNotes;
  uint8_t dropKinds;
  uint8_t zone;
  uint8_t captured;       // 1 horizontal bar, 2 vertical bar, 3 top button
  uint8_t editing;
  uint8_t sweeping, pendingSingle, dragCandidate, dragging;

  GRID_WDGT();
  ~GRID_WDGT() override;

  int OnFocusIn(FCLZ_EVNT& e) override;
  int OnFocusOut(FCLZ_EVNT& e) override;
  int OnKeyPress(KYBD_EVNT& e) override;
  int OnKeyRelease(KYBD_EVNT& e) override;
  int OnButtonPress(CRSR_EVNT& e) override;
  int OnButtonRelease(CRSR_EVNT& e) override;
  int OnCursorMove(CRSR_EVNT& e) override;
  int OnCursorLeave(CRSR_EVNT& e) override;
  int OnMessage(MSSG_EVNT& e) override;

  int Configure(unsigned id, char16_t const* label, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  int LayGuide(PAIR point, TEXT<char16_t>& text) override;
  int Planify(PAIR& size, int width) override;
  void Distribute() override;
  void Render(AREA area) override;
  int IsValid() override;
  void Erase() override;

  VIEW* LayWidgetView(WDGT* widget) override;
  GRPH* LayWidgetPort(WDGT* widget, PAIR& offset, AREA& clip, unsigned flags) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;

  void AddColumn(unsigned key, int width, FREE_FONT* font, unsigned flags);
  void ResizeColumn(int column, int x);
  PAIR CellOffset(int row, int column);
  int PixelToRow(PAIR point);
  int PixelToColumn(PAIR point);
  int IsInCaption(PAIR point, int& border);

  int SetCurrent(int row, unsigned flags, int offset);
  void SetViewable(int row, unsigned flags, int offset);
  int SetSelected(int row, unsigned flags);
  void ClearSelection(unsigned flags);
  int LaySelection(POOL<int>& rows);
  int ImplodeSelection(TEXT<char16_t>& text);
  void SetViewport(int x, int y, unsigned flags);
  int SetPoster(STCK_INDX picture, int amount, unsigned flags);

  int EditField(int row, unsigned key);
  int CloseEdition(int commit);
  int ShiftEdition(int row, int column, int step);

  int IsSelected(int row) const {
    return row >= 0 && uint64_t(row) / 32 < selectionWords && (selection[row / 32] >> (row % 32) & 1);
  }
  // Where the editor's caret goes for a column with flag 0x400: the index of
  // the extension's '.' of the text's last component, else the length.
  static long NamePartEnd(const char16_t* text, long count);

private:
  void GridDefaults();
  void SetBit(int row, int on);
  void ClearBits();
  int AnySelected() const;
  int FirstSelected() const;
  int TotalWidth() const;
  int ColumnLeft(int column) const;
  int ScrollTarget(int row, unsigned flags, int offset, int& y);
  void ReloadRows();
  void DropEditor();
  int GiveUpFocus(unsigned cause);
  void ClearAll(unsigned changed);
  void SetZone(uint8_t zone, CRSR_EVNT& e);
  void ShowCursor(int index);
  void PaintRow(int row, int top, int painting);
  int SelectAllRows();
  int ShiftFromPrimary(int step);
};
