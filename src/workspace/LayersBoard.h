// XPNL_DOCK: the layers board, a small tool window beside the editor window
// that lists one panel's layers top to bottom and adds, removes, renames,
// raises, lowers, shows and hides them; selecting a layer tells the owner
// and opens the board that edits layers of its kind beside this one.
#pragma once
#include <cstdint>

#include "core/Tag.h"
#include "sys/Gadgets.h"
#include "widgets/Button.h"
#include "widgets/Container.h"
#include "widgets/Grid.h"
#include "widgets/MenuWidget.h"
#include "widgets/View.h"
#include "workspace/Panel.h"

class FREE_FONT;
class XPNL;
class ZLYR;

// Keys of the boards (view-client keys of their openers).
enum : unsigned { LayersBoardKey = 1420, ImageBoardKey = 1428, TextBoardKey = 1447, DrawingBoardKey = 1455 };

// Widget ids of the layers board and its menu commands.
enum : unsigned {
  LayersTableId = 1421,
  InsertButtonId = 1028,
  ResizeButtonId = 1057,
  RemoveButtonId = 1060,
  ImageLayerCommand = 1422,
  TextLayerCommand = 1423,
  DrawLayerCommand = 1424,
  FieldModeCommand = 1425,
  StretchModeCommand = 1426,
  MarginModeCommand = 1427,
};

// Table columns (keys).
enum : unsigned { ColumnKind = 1, ColumnName = 2, ColumnRaise = 3, ColumnLower = 4, ColumnShown = 5 };

// What a board reports to its opener (OnFormResult bits), and the sizing
// modes of the 0x2000 report.
enum : unsigned { BoardLayersChanged = 0x8, BoardLayerSelected = 0x20, BoardSizingMode = 0x2000 };
enum : unsigned { SizingField = 1, SizingStretch = 2, SizingMargin = 4 };

// The board's size and colour; the name a layer renamed to nothing gets.
enum : int { LayersBoardWidth = 280, LayersBoardHeight = 146 };
enum : int32_t { LayersBoardGround = 0xC8C8C8 };
inline constexpr char16_t UnnamedLayer[] = u"***************";

class XPNL_DOCK : public VIEW, public GRID_DATA {
public:
  enum { IconText, IconDrawing, IconImage, IconShown, IconHidden, IconLower, IconRaise, IconCount };

  // The container filling the window; it passes its members' notices on.
  struct CONTENT : WDGT_MNGR {
    XPNL_DOCK* board = nullptr;
    void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned flags) override;
  };

  CONTENT content;
  GRID_WDGT table;
  GATE_WDGT insertButton, resizeButton, removeButton;
  MENU_WDGT menu;
  XPNL* panel;       // not owned
  int current;       // stack position of the selected layer, -1 none
  ICON icons[IconCount];
  FREE_FONT* buttonFont;
  FREE_FONT* tableFont;

  explicit XPNL_DOCK(unsigned mode = 2);
  ~XPNL_DOCK() override;

  int Configure(unsigned id, const char16_t* caption, VRNT value, WDGT_HLDR* holder, unsigned flags);
  void Distribute() override;
  void Render(AREA area) override;

  // Table actions (rows are stack positions).
  int AddLayer(unsigned kind, const char16_t* name);
  int RemoveLayer(int row);
  int RenameEntry(int row, TEXT<char16_t>* name);
  int ChangeDepth(int row, int direction);
  int SwitchVisibility(int row);
  void SetCurrent(int row);
  int ShowBoard(unsigned key);
  int HideBoard(unsigned key);
  int OpenLayerMenu(PAIR at);
  int OpenSizingMenu(PAIR at);

  // GRID_DATA
  int LayCellValue(int row, unsigned key, CELL& cell) override;
  int LayRowCount() override;

  int OnFocusIn(FCLZ_EVNT& e) override;
  int OnFocusOut(FCLZ_EVNT& e) override;
  int OnKeyPress(KYBD_EVNT& e) override;
  int OnKeyRelease(KYBD_EVNT& e) override;
  int OnButtonPress(CRSR_EVNT& e) override;
  int OnButtonRelease(CRSR_EVNT& e) override;
  int OnCursorMove(CRSR_EVNT& e) override;
  int OnCursorEnter(CRSR_EVNT& e) override;
  int OnCursorLeave(CRSR_EVNT& e) override;
  int OnMessage(MSSG_EVNT& e) override;
  int OnIdle(unsigned ticks) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned flags) override;
  void OnFormResult(unsigned key, VRNT const& value, unsigned flags) override;

private:
  void Report(VRNT const& value, unsigned flags);
  void Relayout();
  ZLYR* LayerAt(int row);
};

// Opens the layers board of a panel at the area's top-left corner; the board
// (which frees itself when its window closes), or null.
XPNL_DOCK* OpenPanelBoard(const char16_t* caption, AREA area, VIEW* parent, unsigned flags, VIEW_CLNT* client,
                          unsigned key, XPNL* panel);
