// DRAW_DOCK: the drawing board, the small tool window through which the user
// sets the drawing settings: the tool grid, the fill kind with the fore and
// back colours, the current gradient and pattern, the active tool's style,
// step, mix mode and density, and its filter or size and blur. The whole face
// is painted from a fixed table of rectangles; three real widgets (a text
// field, a drop-down list and a slider) are moved onto whichever field has
// the focus.
#pragma once
#include <cstdint>

#include "core/Geometry.h"
#include "imaging/Pixmap.h"
#include "sys/Gadgets.h"
#include "widgets/List.h"
#include "widgets/Slider.h"
#include "widgets/TextField.h"
#include "widgets/View.h"
#include "editor/ResourceZoom.h"

class DRAW_DESK;
class FREE_FONT;

// Result codes of the drawing tool windows: the board itself (as the layers
// board opens it), its three pickers and the colour selector for the fore and
// back colour.
enum : unsigned {
  DrawBoardCode = 1455,
  GradientPickerCode = 1460,
  PatternPickerCode = 1461,
  FilterPickerCode = 1462,
  ForeColourCode = 1967,
  BackColourCode = 1968,
};

// Result bits of the drawing tool windows.
enum : unsigned {
  DrValid = 0x1,
  DrCancelled = 0x2,
  DrLayerChanged = 0x8,
  DrNewCurrent = 0x20,   // with DrValid: the 'QUAD' value is the new current resource's uid
  DrUndo = 0x40000,
  DrRedo = 0x80000,
};

// View messages between the panel boards and the drawing windows.
enum : unsigned {
  MsgSelectLayer = 272,      // data1: the 0-based panel position of the layer
  MsgDrawSettings = 277,     // the drawing settings changed
};

// Widget ids of the board.
enum : unsigned { BoardFieldId = 1457, BoardListId = 1458, BoardSliderId = 1459 };

// Parts of the board to repaint (Render(DESK_ITEM)).
enum DESK_ITEM : int {
  DiTool = 1,
  DiFigure = 2,
  DiFill = 3,
  DiForeColour = 4,
  DiBackColour = 5,
  DiGradient = 6,
  DiPattern = 7,
  DiFilter = 8,
  DiStyle = 9,
  DiWidth = 10,
  DiHeight = 11,
  DiStep = 12,
  DiBlur = 13,
  DiDress = 14,
  DiMix = 15,
  DiDensity = 16,
  DiUndo = 17,
  DiRedo = 18,
  DiSwitches = 19,
  DiWhole = 20,
};

// The board's fixed size and colours.
enum : int { BoardWidth = 280, BoardHeight = 178 };
enum : int32_t {
  BoardColour = 0xC8C8C8,
  BoardInk = 0x0B0000,
  BoardFieldGround = 0xF4F4F8,
  BoardShade = 0x1F0000,
  BoardSliderInk = 0x201000,
};



class DRAW_DOCK : public VIEW {
public:
  // Zones of the board: what a point or the focus is on.
  enum : int {
    ZoneNone = 0,
    ZoneFirstTool = 2,        // tools 2 to 7 (pencil to eraser)
    ZoneFirstFigure = 8,      // tool 1 with figures 1, 2, 3, 4, 6, 7
    ZoneUndo = 14,
    ZoneRedo = 15,
    ZoneRefreshing = 16,
    ZoneSolidify = 17,
    ZoneBand = 18,
    ZoneBandMover = 19,
    ZoneColourFill = 20,
    ZoneForeColour = 21,
    ZoneBackColour = 22,
    ZoneGradientFill = 23,
    ZoneGradient = 24,
    ZonePatternFill = 25,
    ZonePattern = 26,
    ZoneStyle = 27,
    ZoneStep = 28,
    ZoneMix = 29,
    ZoneDensity = 30,
    ZoneFilterSwitch = 31,
    ZoneFilter = 32,
    ZoneWidthDown = 33,
    ZoneWidthUp = 34,
    ZoneWidth = 35,
    ZoneHeightDown = 36,
    ZoneHeightUp = 37,
    ZoneHeight = 38,
    ZoneBlur = 39,
    ZoneLast = ZoneBlur,
  };
  // Dress modes: what the area right of the sliders shows.
  enum : int { DressFilter = 1, DressSize = 2, DressEmpty = 3 };
  // The rectangles of the board, R0 to R27.
  enum : int {
    RectGrid, RectColourFill, RectSwatch, RectGradientFill, RectGradient, RectPatternFill, RectPattern,
    RectStyleLabel, RectStyle, RectStepLabel, RectStep, RectMixLabel, RectMix, RectDensityLabel, RectDensity,
    RectDress, RectFilterSwitch, RectFilter, RectWidthSign, RectWidthDown, RectWidthUp, RectWidth,
    RectHeightSign, RectHeightDown, RectHeightUp, RectHeight, RectBlurSign, RectBlur, RectCount
  };
  // The tool grid: 6 columns of 3 rows of 28 x 22 cells.
  enum : int { GridColumns = 6, GridCells = 18, CellWidth = 28, CellHeight = 22 };
  // The icons of the board, in this order: the eighteen cells, then the marks.
  enum : int {
    IconTicked = GridCells, IconUnticked, IconDisabled, IconRadioOff, IconRadioOn, IconLess, IconMore, IconDrop,
    IconWidth, IconHeight, IconBlur, BoardIconCount
  };

  DRAW_DESK* desk;
  AREA rectangles[RectCount];
  AREA popupArea;            // the open drop-down panel, empty when none
  ICON icons[BoardIconCount];
  PXMP swatch;               // the fore and back colour diamonds
  RSRC_ZOOM zoom;            // the enlarged preview while the right button is held
  FREE_FONT* labelFont;
  FREE_FONT* valueFont;
  TEXT_WDGT field;
  LIST_WDGT list;
  RULE_WDGT slider;
  WDGT* activeWidget;
  int32_t currentZone;
  int32_t pressedZone;
  int32_t dressMode;
  int32_t paintedDress;
  TEXT<char16_t> title;

  explicit DRAW_DOCK(unsigned mode = 2);
  ~DRAW_DOCK() override;

  int Configure(const char16_t* caption, AREA& area, DRAW_DESK* desk);
  void Render(AREA area) override;
  void Render(DESK_ITEM item);
  void SetDressMode();

  // Input.
  int PixelToZone(PAIR point);
  WDGT* Focalize(int zone, unsigned flags);
  int ZoomItem(int zone, PAIR point);
  int ShowBoard(unsigned code);

  int OnWindowExpose(EXPS_EVNT& e) override;
  int OnFocusOut(FCLZ_EVNT& e) override;
  int OnKeyPress(KYBD_EVNT& e) override;
  int OnButtonPress(CRSR_EVNT& e) override;
  int OnButtonRelease(CRSR_EVNT& e) override;
  int OnCursorMove(CRSR_EVNT& e) override;
  int OnMessage(MSSG_EVNT& e) override;
  int OnWidgetDeploy(WDGT* widget, AREA& area, AREA anchor, PAIR offset, WDGT* owner, unsigned flags) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned flags) override;
  void OnFormResult(unsigned code, VRNT const& value, unsigned bits) override;

private:
  void ReleaseFonts();
  void Deactivate();
  void RenderTool(GRPH& g, int cell);
  void RenderLabel(GRPH& g, const char16_t* text, FREE_FONT* font, int x, PAIR to, PAIR size);
  void RenderStamp(AREA box, int maximum, int level);
  void RenderDress(GRPH& g, AREA area);
  void RenderBox(GRPH& g, AREA box, const char16_t* text);
  int IsSelected(int cell);
  int SwatchZone(PAIR point);
  unsigned PickerUid(unsigned code);
};

// The rectangles R0 to R27 in board coordinates.
extern const AREA BoardRectangles[DRAW_DOCK::RectCount];

// Opens the drawing board on the settings; the board (which frees itself
// when its window closes), or null when it cannot be configured or opened.
DRAW_DOCK* OpenDrawBoard(const char16_t* caption, AREA area, VIEW* parent, unsigned flags, VIEW_CLNT* client,
                         unsigned code, DRAW_DESK* desk);
