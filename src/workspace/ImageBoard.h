// ILYR_DOCK: the image layer board, a small tool window beside the layers
// board that edits the current image layer's rotation, brightness, contrast,
// blur, convergence and colour on copies of its fill and effect blocks,
// written back whole after each change.
#pragma once
#include <cstdint>

#include "imaging/Effects.h"
#include "imaging/Fills.h"
#include "widgets/Button.h"
#include "widgets/Container.h"
#include "widgets/Picker.h"
#include "widgets/Slider.h"
#include "widgets/View.h"

class FREE_FONT;
class XPNL;
class ZLYR;

// Widget ids of the board.
enum : unsigned {
  ImageFileField = 1429,
  RotateBox = 1430,
  RotateSlider = 1431,
  BrightnessBox = 1438,
  BrightnessSlider = 1439,
  ContrastBox = 1440,
  ContrastSlider = 1441,
  BlurBox = 1442,
  BlurSlider = 1443,
  ConvergeBox = 1444,
  ConvergeSlider = 1445,
  ImageColourField = 1446,
};

enum : int { ImageBoardWidth = 280, ImageBoardHeight = 200 };

class ILYR_DOCK : public VIEW, public WDGT_MNGR {
public:
  // One effect row: its check box, its slider and the effect bit they turn.
  struct ROW {
    FLAG_WDGT box;
    RULE_WDGT slider;
    unsigned effect;
  };
  enum { RowRotate, RowBrightness, RowContrast, RowBlur, RowConverge, RowCount };

  TEXT<char16_t> title;
  XPNL* panel;       // not owned
  ZLYR* layer;       // the current image layer, or null; not owned
  int32_t layerNumber;  // its number, to find it again before each change
  FILL_CASE filling;
  TUNE_CASE effects;
  FREE_FONT* controlFont;
  FREE_FONT* fieldFont;
  SNAP_WDGT fileField;
  WDGT frame;
  ROW rows[RowCount];
  SNAP_WDGT colourField;

  explicit ILYR_DOCK(unsigned mode = 2);
  ~ILYR_DOCK() override;

  int Configure(unsigned id, const char16_t* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void LoadFields(unsigned phase) override;
  void Distribute() override;
  void Render(AREA area) override;
  // Makes the layer at a stack position current when it is an image layer.
  void Follow(int position);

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

private:
  // The current layer when it is still in the panel (it may have been
  // removed by the layers board or the editor since), else null.
  ZLYR* Live();
  // The slider's value into the board's effects.
  void TakeLevel(int row, int level);
  int LevelOf(int row) const;
};

// Opens the image layer board of a panel at the area's top-left corner; the
// board (which frees itself when its window closes), or null.
ILYR_DOCK* OpenImageBoard(const char16_t* caption, AREA area, VIEW* parent, unsigned flags, VIEW_CLNT* client,
                          unsigned id, XPNL* panel);
