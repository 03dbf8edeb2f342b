// TEXT_DOCK: the text dock, a small tool window that edits the text layer
// selected in a panel's layers board: its text, font family and size, bold
// and italic, fill colour and pattern, four effects with their amounts, and
// the inverted and opaque switches. Every change goes into the layer at once
// through its setters and the client is told (result bit 8) so that it can
// redraw the panel. The view is the window; the container base is its
// content and holds the widgets.
#pragma once
#include <cstdint>

#include "editor/DrawBoard.h"
#include "editor/PatternField.h"
#include "widgets/Button.h"
#include "widgets/Combo.h"
#include "widgets/Container.h"
#include "widgets/Frame.h"
#include "widgets/Picker.h"
#include "widgets/Slider.h"
#include "widgets/TextField.h"
#include "widgets/View.h"
#include "workspace/Blocks.h"
#include "workspace/LayersBoard.h"

class FREE_FONT;
class TLYR;
class XPNL;

// The key the layers board opens the dock under. The dock follows the
// layer board's MsgSelectLayer and reports changes with DrLayerChanged.
enum : unsigned { TextDockCode = TextBoardKey };

// Widget ids of the dock.
enum : unsigned {
  DockTextId = 1448,
  DockFontId = 1449,
  DockSizeId = 1450,
  DockColourId = 1451,
  DockPatternId = 1452,
  DockBoldId = 2086,
  DockItalicId = 2087,
  DockRotateId = 1430,
  DockRotationId = 1431,
  DockShearId = 1432,
  DockShearAmountId = 1433,
  DockReliefId = 1434,
  DockReliefAmountId = 1435,
  DockBasementId = 1436,
  DockBasementAmountId = 1437,
  DockInvertedId = 1453,
  DockOpaqueId = 1454,
};

// The dock's size and ground; the size list; the style bits it writes.
enum : int { TextDockWidth = 280, TextDockHeight = 315, DockLabelColumn = 46 };
enum : int32_t { TextDockGround = 0xC8C8C8, DockTextInk = 0x0000AA };
enum : int { DockSizeFirst = 8, DockSizeStep = 4, DockSizeCount = 14 };
enum : uint32_t { DockWeightBits = 0xF, DockBold = 7, DockItalicBit = 0x20, DockSlantBits = 0xF0 };
// The effect bits the dock switches.
enum : uint32_t { DockShearBit = 0x4, DockRotateBit = 0x8, DockReliefBit = 0x40, DockBasementBit = 0x80 };
// Font-record limits: the family's units with its terminating zero; sizes kept.
enum : int { DockFamilyUnits = 32, DockSizeLow = 1, DockSizeHigh = 1000 };

class TEXT_DOCK : public VIEW, public WDGT_MNGR {
public:
  WDGT textLabel;
  TEXT_WDGT textField;
  SNAP_WDGT fontField;
  DESK_WDGT sizeField;
  FLAG_WDGT bold, italic;
  SNAP_WDGT colourField;
  TILE_WDGT patternField;
  RING_WDGT effectsFrame;
  FLAG_WDGT rotate;
  RULE_WDGT rotation;
  FLAG_WDGT shear;
  RULE_WDGT shearAmount;
  FLAG_WDGT relief;
  RULE_WDGT reliefAmount;
  FLAG_WDGT basement;
  RULE_WDGT basementAmount;
  FLAG_WDGT inverted, opaque;
  XPNL* panel;          // not owned
  TLYR* layer;          // the text layer being edited, not owned
  FILL_CASE filling;    // working copies of the layer's records
  TUNE_CASE effects;
  FONT_CASE styling;
  FREE_FONT* regularFont;  // owned
  FREE_FONT* mediumFont;   // owned

  explicit TEXT_DOCK(unsigned mode = 2);
  ~TEXT_DOCK() override;

  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void Distribute() override;
  void Render(AREA area) override;
  void LoadFields(unsigned phase) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned flags) override;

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

  // A size typed or chosen: blanks, an optional sign, decimal digits.
  static int ParseSize(const char16_t* text);

private:
  void ReleaseFonts();
  void Applied();
};

// Opens the dock for the panel's text layers at the area's top-left corner
// (always 280 x 315); the dock, or null.
TEXT_DOCK* OpenTextBoard(const char16_t* caption, AREA area, VIEW* parent, unsigned flags, VIEW_CLNT* client,
                         unsigned key, XPNL* panel);

