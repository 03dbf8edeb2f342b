// The layers board: the table of a panel's layers, its buttons and menus,
// the table actions and the boards it opens beside itself.
#include "workspace/LayersBoard.h"

#include <new>

#include "core/Literals.h"
#include "editor/DrawBoard.h"
#include "editor/DrawDesk.h"
#include "forms/FontChain.h"
#include "imaging/FreeType.h"
#include "sys/System.h"
#include "widgets/Globals.h"
#include "workspace/ImageBoard.h"
#include "workspace/Layer.h"
#include "workspace/Panel.h"
#include "workspace/TextDock.h"
#include "editor/ViewRoute.h"
#include "workspace/BoardWindows.h"

namespace {

enum : int {
  LiteralInsert = 4,
  LiteralResize = 33,
  LiteralRemove = 36,
  LiteralLayers = 148,
  LiteralImageLayer = 149,
  LiteralTextLayer = 150,
  LiteralDrawLayer = 151,
  // First of three consecutive literals: OpenSizingMenu adds 0, 1 and 2 to it and to
  // FieldModeCommand alike, so captions and commands must stay in the same order.
  LiteralFieldMode = 152,
};

// Layout of the board.
enum : int {
  TableX = 8, TableY = 8, TableWidth = 264, TableHeight = 95,
  // InsertX and InsertY place only the first button. The other two are set ButtonGap beyond the
  // one before, so the row runs from 21 to 21 + 3 * 70 + 2 * 13 = 257.
  InsertX = 21, InsertY = 113, ButtonWidth = 70, ButtonHeight = 25, ButtonGap = 13,
  // The five columns take 30 + 125 + 3 * 30 = 245 of the table's 264, so widening one by more than
  // 19 overruns the table.
  KindWidth = 30, NameWidth = 125, IconWidth = 30,
  BoardGap = 3,
};
enum : unsigned {
  ButtonsAfterPrevious = MfTopOfPrevious | MfRightOfPrevious,
  OpenedBoardFlags = 0x2000000,
  TableFlags = GhQuiet,
  MenuFlags = MmPopup | MmVertical | MmNoMnemonics,
};
// Heights of the boards opened beside this one.
enum : int { DrawingBoardHeight = 178, TextBoardHeight = 315 };
// Cast to int this is negative, so as a row it finds no layer and leaves the board without a
// current one.
enum : unsigned { NoNumber = 0x80000000u };

// The order must match the icon indexes of XPNL_DOCK: Configure loads entry i into icons[i], and
// the cells and menus pick from icons by those names.
const STCK_INDX BoardIcons[XPNL_DOCK::IconCount] = {stock_icon_text,     stock_icon_aerosol,   stock_icon_image,
                                                    stock_icon_active,   stock_icon_inactive,  stock_icon_downwards,
                                                    stock_icon_upwards};

}  // namespace

// The manager handles the notice first, then the board acts on it. The board pointer is null once
// destruction has begun, hence the test.
void XPNL_DOCK::CONTENT::OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned flags) {
  WDGT_MNGR::OnWidgetNotify(widget, id, value, data, flags);
  if (board) board->OnWidgetNotify(widget, id, value, data, flags);
}

// A current of -1 stands for no row; the resize and remove buttons and the icon columns do nothing
// while it is negative.
XPNL_DOCK::XPNL_DOCK(unsigned m) : VIEW(m), panel(nullptr), current(-1), buttonFont(nullptr), tableFont(nullptr) {
  content.board = this;
}

XPNL_DOCK::~XPNL_DOCK() {
  ReleaseFontChain(buttonFont);
  ReleaseFontChain(tableFont);
  menu.Free();
  menu.Erase();
  table.Erase();
  insertButton.Erase();
  resizeButton.Erase();
  removeButton.Erase();
  // Cut the link before the content is erased, so that a notice raised while it goes down cannot
  // call back into a board that is being destroyed.
  content.board = nullptr;
  content.Erase();
}

// Needs a value that carries the panel as a record pointer. Without one it returns 0 with the
// content configured but no table, buttons or menu set up.
int XPNL_DOCK::Configure(unsigned newId, const char16_t* caption, VRNT value, WDGT_HLDR*, unsigned flags) {
  content.Configure(newId, nullptr, VRNT(), static_cast<VIEW*>(this), flags | McDialog);
  content.label.Load(caption ? caption : Literals[LiteralLayers]);
  content.SetColors(NoCoordinate, LayersBoardGround, NoCoordinate, 0);
  // The pointer in the value is untyped, so both the tag and the record flag are checked before
  // the cast. The board uses the panel and does not delete it.
  panel = value.tag == PanelTag && (value.flags & VRNT::Record) ? static_cast<XPNL*>(value.pointer) : nullptr;
  if (!panel) return 0;
  content.area = AREA(0, 0, LayersBoardWidth, LayersBoardHeight);
  for (int i = 0; i < IconCount; ++i) icons[i].FromStock(BoardIcons[i], 0);
  // Each font is fetched only while its pointer is null, so a second Configure does not take
  // another one; the destructor releases both.
  if (!buttonFont) buttonFont = Global.fontEngine.GrantFont(u"HelveticaNeue", 0, 0, 11, nullptr);
  if (!tableFont) tableFont = Global.fontEngine.GrantFont(u"HelveticaNeue", 0, 6, 11, nullptr);
  WDGT_HLDR* holder = &content;
  table.Configure(LayersTableId, nullptr, VRNT(), holder, TableFlags);
  // As the table's client the board answers for rows and cells through LayRowCount and
  // LayCellValue, straight from the panel.
  table.client = this;
  table.SetFont(tableFont, 0);
  table.AddColumn(ColumnKind, KindWidth, tableFont, 0);
  table.AddColumn(ColumnName, NameWidth, tableFont, GcPrimary | GcEditable);
  table.AddColumn(ColumnRaise, IconWidth, tableFont, GcClick);
  table.AddColumn(ColumnLower, IconWidth, tableFont, GcClick);
  table.AddColumn(ColumnShown, IconWidth, tableFont, GcClick);
  insertButton.Configure(InsertButtonId, Literals[LiteralInsert], VRNT(), holder, 0);
  resizeButton.Configure(ResizeButtonId, Literals[LiteralResize], VRNT(), holder, 0);
  removeButton.Configure(RemoveButtonId, Literals[LiteralRemove], VRNT(), holder, 0);
  for (GATE_WDGT* b : {&insertButton, &resizeButton, &removeButton}) {
    b->SetFont(buttonFont, 0);
    b->SetColors(NoCoordinate, NoCoordinate, LayersBoardGround, 0);
  }
  menu.Configure(PopupMenuId, nullptr, VRNT(), holder, MenuFlags);
  content.AddMember(&table, TableX, TableY, TableWidth, TableHeight, 0);
  // The order of these calls matters: the resize and remove buttons are placed relative to the
  // member added just before them.
  content.AddMember(&insertButton, InsertX, InsertY, ButtonWidth, ButtonHeight, 0);
  content.AddMember(&resizeButton, ButtonGap, 0, ButtonWidth, ButtonHeight, ButtonsAfterPrevious);
  content.AddMember(&removeButton, ButtonGap, 0, ButtonWidth, ButtonHeight, ButtonsAfterPrevious);
  table.update |= GRID_WDGT::Reload;
  return 1;
}

XPNL_DOCK* OpenPanelBoard(const char16_t* caption, AREA area, VIEW* parent, unsigned flags, VIEW_CLNT* client,
                          unsigned key, XPNL* panel) {
  return OpenBoardWindow<XPNL_DOCK>(caption, area, PAIR(LayersBoardWidth, LayersBoardHeight), parent, flags, client,
                                    key, panel, &Global.cursors[0],
                                    [](XPNL_DOCK& b) { return b.content.label.data; });
}

void XPNL_DOCK::Distribute() {
  content.SetArea(AREA(0, 0, size.x, size.y), 0);
  content.Distribute();
}

void XPNL_DOCK::Render(AREA area) {
  content.Render(area);
}

// The gate for row actions: no panel, a negative row or a row without a layer gives null, and the
// callers then do nothing. A row number is the layer's depth in the panel, which is why
// LayLayerDepth can be used as a row elsewhere.
ZLYR* XPNL_DOCK::LayerAt(int row) {
  return panel && row >= 0 ? panel->FindLayerAt(row) : nullptr;
}

int XPNL_DOCK::LayRowCount() {
  return panel ? panel->LayLayerCount(0) : 0;
}

int XPNL_DOCK::LayCellValue(int row, unsigned key, CELL& cell) {
  ZLYR* layer = LayerAt(row);
  if (!layer) return 0;
  switch (key) {
    case ColumnKind:
      cell.data = uint32_t(layer->kind);
      // Base and page layers have no icon and leave the cell's icon null.
      cell.icon = layer->kind == LayerImage     ? &icons[IconImage]
                  : layer->kind == LayerText    ? &icons[IconText]
                  : layer->kind == LayerDrawing ? &icons[IconDrawing]
                                                : nullptr;
      return 1;
    case ColumnName:
      cell.text = layer->name;
      return 1;
    case ColumnRaise:
      cell.data = 0;
      cell.icon = &icons[IconRaise];
      return 1;
    case ColumnLower:
      cell.data = 0;
      cell.icon = &icons[IconLower];
      return 1;
    case ColumnShown: {
      bool shown = !(layer->state & LayerHidden);
      cell.data = shown ? 1 : 0;
      cell.icon = &icons[shown ? IconShown : IconHidden];
      return 1;
    }
    default:
      return 0;
  }
}

void XPNL_DOCK::Report(VRNT const& value, unsigned flags) {
  if (VIEW::client) VIEW::client->OnFormResult(VIEW::key, value, flags);
}

// Used when rows are added, removed or reordered. A new name or visibility keeps the rows as they
// are, so those paths only redraw.
void XPNL_DOCK::Relayout() {
  table.update |= GRID_WDGT::Reload;
  table.Distribute();
}

// The panel chooses where the new layer goes, so its row is asked for afterwards. The table must
// be reloaded before that row is selected and its name opened for editing. Unlike RemoveLayer and
// ChangeDepth, this does not assign current itself.
int XPNL_DOCK::AddLayer(unsigned kind, const char16_t* name) {
  if (!panel) return 0;
  ZLYR* layer = panel->AddLayer(kind);
  if (!layer) return 0;
  layer->SetName(name);
  int position = panel->LayLayerDepth(layer);
  Relayout();
  table.SetCurrent(position, WfTell, 0);
  content.Focalize(&table, 0);
  table.EditField(position, ColumnName);
  Report(VRNT(), BoardLayersChanged);
  return 1;
}

int XPNL_DOCK::RemoveLayer(int row) {
  ZLYR* layer = LayerAt(row);
  if (!layer) return 0;
  panel->RemoveLayer(layer);
  Relayout();
  int last = LayRowCount() - 1;
  // Keeps the selection at the same row, or at the new last one. Of four layers, removing row 1
  // leaves last = 2 and selects row 1, the layer that followed; removing row 3 selects row 2.
  // Removing the only layer gives -1, no current row.
  int next = row < last ? row : last;
  table.SetCurrent(next, WfTell, 0);
  current = next;
  content.Focalize(&table, 0);
  Report(VRNT(), BoardLayersChanged);
  return 1;
}

int XPNL_DOCK::RenameEntry(int row, TEXT<char16_t>* name) {
  ZLYR* layer = LayerAt(row);
  if (!layer) return 0;
  // A null or empty name is replaced by UnnamedLayer, so an edit never leaves a layer with a blank
  // name.
  layer->SetName(name && name->count > 0 ? name->data : UnnamedLayer);
  table.update |= WuRedraw;
  table.Refresh(WfRender);
  content.Focalize(&table, 0);
  return 1;
}

// A negative direction lowers the layer, anything else raises it.
int XPNL_DOCK::ChangeDepth(int row, int direction) {
  ZLYR* layer = LayerAt(row);
  if (!layer) return 0;
  if (direction < 0) panel->MoveLayerDown(layer);
  else panel->MoveLayerUp(layer);
  Relayout();
  // The move changes the layer's row, so it is looked up again and the selection follows the layer
  // rather than the old row. The table is set without WfTell, so current is assigned here.
  current = panel->LayLayerDepth(layer);
  table.SetCurrent(current, 0, 0);
  content.Focalize(&table, 0);
  Report(VRNT(), BoardLayersChanged);
  return 1;
}

int XPNL_DOCK::SwitchVisibility(int row) {
  ZLYR* layer = LayerAt(row);
  if (!layer) return 0;
  // The hidden bit serves as the new visibility: a hidden layer passes 1 and is shown, a visible
  // one passes 0 and is hidden.
  layer->SetVisible(layer->state & LayerHidden);
  table.update |= WuRedraw;
  table.Refresh(WfRender);
  content.Focalize(&table, 0);
  Report(VRNT(), BoardLayersChanged);
  return 1;
}

void XPNL_DOCK::SetCurrent(int row) {
  // Stored before the lookup, so a row without a layer still clears the selection; the client is
  // then not told and the open boards stay as they are.
  current = row;
  ZLYR* layer = LayerAt(row);
  if (!layer) return;
  Report(VRNT(layer, LayerTag, VRNT::Record), BoardLayerSelected);
  // At most the board of the layer's own kind is left showing. Base and page layers have none and
  // leave the boards untouched.
  switch (layer->kind) {
    case LayerImage:
      ShowBoard(ImageBoardKey), HideBoard(TextBoardKey), HideBoard(DrawingBoardKey);
      break;
    case LayerText:
      ShowBoard(TextBoardKey), HideBoard(DrawingBoardKey), HideBoard(ImageBoardKey);
      break;
    case LayerDrawing:
      ShowBoard(DrawingBoardKey), HideBoard(TextBoardKey), HideBoard(ImageBoardKey);
      break;
    default:
      break;
  }
}

// The lock is held from the lookup until the board is hidden. The result tells whether a board
// with this key exists, not whether it was visible.
int XPNL_DOCK::HideBoard(unsigned key) {
  VIEW_CLNT& own = *this;
  own.clientLock.On();
  VIEW* board = own.FindConsultant(key);
  if (board) board->Hide(0);
  own.clientLock.Off();
  return board ? 1 : 0;
}

int XPNL_DOCK::ShowBoard(unsigned key) {
  // The height also validates the key: an unknown one gives 0 and nothing is opened.
  int h = key == DrawingBoardKey ? DrawingBoardHeight
          : key == TextBoardKey  ? TextBoardHeight
          : key == ImageBoardKey ? ImageBoardHeight
                                 : 0;
  if (!h) return 0;
  auto open = [&]() -> VIEW* {
    // The view's own frame sizes are used when set, otherwise the system's.
    int title = titleHeight ? titleHeight : System.titleHeight;
    int side = sideWidth ? sideWidth : System.sideWidth;
    int left = position.x, top = position.y;
    int bottom = top + size.y + side;
    // Goes below this board when there is no room above or ample room below, else above. With a
    // screen height of 800, a title of 20 and h = 315, below needs bottom < 800 - 315 - 78 = 407.
    // For top = 400 and bottom = 560 neither test holds, so y = 400 - 20 - 315 - 3 = 62. For top =
    // 300 only 280 remain above, so it goes below even if space there is short.
    int y = top - title < h || bottom < System.screenHeight - h - h / 4 ? bottom + title + BoardGap
                                                                         : top - title - h - BoardGap;
    AREA at(left, y, left + LayersBoardWidth, y + h);
    if (key == DrawingBoardKey) return OpenDrawBoard(nullptr, at, this, OpenedBoardFlags, this, key, &DrawDesk);
    if (key == ImageBoardKey) return OpenImageBoard(nullptr, at, this, OpenedBoardFlags, this, key, panel);
    return OpenTextBoard(nullptr, at, this, OpenedBoardFlags, this, key, panel);
  };
  return ShowLayerBoard(*this, key, current, open) ? 1 : 0;
}

int XPNL_DOCK::OpenLayerMenu(PAIR at) {
  // One menu object serves both buttons, so it is closed and emptied before it is filled again;
  // otherwise the options of the last use would remain.
  if (menu.IsOpen()) menu.Deploy(0, 0, 0, 0);
  menu.Free();
  menu.AddOption(TextLayerCommand, Literals[LiteralTextLayer], -1, &icons[IconText], 0, 0);
  menu.AddOption(DrawLayerCommand, Literals[LiteralDrawLayer], -1, &icons[IconDrawing], 0, 0);
  menu.AddOption(ImageLayerCommand, Literals[LiteralImageLayer], -1, &icons[IconImage], 0, 0);
  return menu.Deploy(1, at.x, at.y, 0);
}

int XPNL_DOCK::OpenSizingMenu(PAIR at) {
  if (menu.IsOpen()) menu.Deploy(0, 0, 0, 0);
  menu.Free();
  for (unsigned i = 0; i < 3; ++i)
    menu.AddOption(FieldModeCommand + i, Literals[LiteralFieldMode + int(i)], -1, nullptr, 0, 0);
  return menu.Deploy(1, at.x, at.y, 0);
}

void XPNL_DOCK::OnWidgetNotify(WDGT*, unsigned id, VRNT const& value, void* data, unsigned flags) {
  const bool press = (flags & BnPress) != 0;
  const bool click = (flags & WnClick) != 0;
  PAIR at = press ? content.lastPointer : PAIR(insertButton.area.left, insertButton.area.top);
  switch (id) {
    // A press opens the menu under the pointer, and the click that ends
    // the press leaves it where it is; a click without a press (the
    // keyboard's) opens it at the button.
    case InsertButtonId:
      if (press || (click && !menu.IsOpen())) OpenLayerMenu(at);
      return;
    case ResizeButtonId:
      if ((press || (click && !menu.IsOpen())) && current >= 0) OpenSizingMenu(at);
      return;
    case RemoveButtonId:
      if (click && current >= 0) RemoveLayer(current);
      return;
    case ImageLayerCommand:
    case TextLayerCommand:
    case DrawLayerCommand:
      if (click) {
        unsigned kind = id == ImageLayerCommand ? LayerImage : id == TextLayerCommand ? LayerText : LayerDrawing;
        int literal = id == ImageLayerCommand ? LiteralImageLayer
                      : id == TextLayerCommand ? LiteralTextLayer
                                               : LiteralDrawLayer;
        AddLayer(kind, Literals[literal]);
      }
      return;
    case FieldModeCommand:
    case StretchModeCommand:
    case MarginModeCommand:
      if (click) {
        VRNT mode;
        // The board does not resize anything itself: it hands the chosen mode to its client.
        mode.SetQuad(id == FieldModeCommand ? SizingField : id == StretchModeCommand ? SizingStretch : SizingMargin);
        Report(mode, BoardSizingMode);
      }
      return;
    case LayersTableId:
      break;
    default:
      return;
  }
  if (flags & WnValue) {
    // A value that is not a 4-byte integer means no row is selected.
    SetCurrent(value.tag == VRNT::Int4 ? int(value) : int(NoNumber));
  } else if ((flags & WnClick) && current >= 0) {
    // A click in an icon column of the current row: the column's key.
    unsigned column = unsigned(uintptr_t(data));
    if (column == ColumnRaise) ChangeDepth(current, 1);
    else if (column == ColumnLower) ChangeDepth(current, -1);
    else if (column == ColumnShown) SwitchVisibility(current);
  } else if ((flags & GnEditCommit) && table.editColumn >= 0 && table.columns[table.editColumn].key == ColumnName) {
    // The new name arrives either as a value that converts to a text or as a record pointing at a
    // lent one. If neither applies, text stays null and RenameEntry falls back to its default
    // name.
    TEXT<char16_t>* text = value;
    if (!text && value.tag == VRNT::LentDualText && (value.flags & VRNT::Record))
      text = static_cast<TEXT<char16_t>*>(value.pointer);
    // The edited row comes from the table, as it need not be the current one.
    RenameEntry(table.editRow, text);
  }
}

void XPNL_DOCK::OnFormResult(unsigned key, VRNT const& value, unsigned flags) {
  VIEW::OnFormResult(key, value, flags);
  // Layer changes made in the image and text boards go up under this board's own key, as if made
  // here. Undo and redo from the drawing board keep DrawingBoardKey, so the client can tell their
  // source.
  if ((key == ImageBoardKey || key == TextBoardKey) && (flags & BoardLayersChanged))
    Report(value, flags);
  else if (key == DrawingBoardKey && (flags & (DrUndo | DrRedo)) && VIEW::client)
    VIEW::client->OnFormResult(DrawingBoardKey, value, flags);
}

// Input: the view first, then the content.
VIEW_ROUTE_INPUT(XPNL_DOCK, content.)

int XPNL_DOCK::OnMessage(MSSG_EVNT& e) {
  if (VIEW::OnMessage(e)) return 1;
  if (e.code == MsgDrawSettings) {
    // Passed on to the boards opened beside this one, and ends here: the content does not see this
    // message.
    NotifyConsultants(MsgDrawSettings, 0);
    return 1;
  }
  return content.OnMessage(e) ? 1 : 0;
}

int XPNL_DOCK::OnIdle(unsigned ticks) {
  // The content gets its idle turn only when the view reports nothing done.
  if (VIEW::OnIdle(ticks)) return 1;
  return content.OnIdle(ticks) ? 1 : 0;
}
