// RAMP_MAKE: the gradient editor, a resizable window that edits one gradient
// (name, type, style, the end colours the type uses and a balance) with a
// live preview, and gives the edited gradient to its client when the user
// confirms or cancels. The view is the window; the container base is its
// content and holds the widgets.
#pragma once
#include <cstdint>

#include "core/Tag.h"
#include "imaging/Pixmap.h"
#include "imaging/Resources.h"
#include "widgets/Button.h"
#include "widgets/Container.h"
#include "widgets/List.h"
#include "widgets/Picture.h"
#include "widgets/Slider.h"
#include "widgets/TextField.h"
#include "widgets/View.h"

class FREE_FONT;

// The tag of a value that points at a gradient (never owned).
inline constexpr uint32_t RampTag = Tag4("RAMP");

// Widget ids of the editor.
enum : unsigned {
  RampNameId = 1465,
  RampTypeId = 1466,
  RampPreviewId = 1467,
  RampLeftId = 1468,     // first colour
  RampTopId = 1469,      // third colour
  RampRightId = 1470,    // second colour
  RampBottomId = 1471,   // fourth colour
  RampBalanceId = 1472,
  RampStyleId = 1473,
};
// The colour selector's keys for the four squares: the square's id + 501.
enum : unsigned { RampColourKeyBase = 1969, RampColourKeyOffset = 501 };

enum : int { RampEditorWidth = 420, RampEditorHeight = 300, RampSmallest = 225, RampButtonsFrom = 371 };
enum : int32_t { RampPreviewGround = 0xCFC6C6, RampPreviewFrame = 0xAAAAAA };

class RAMP_MAKE : public VIEW, public WDGT_MNGR {
public:
  RAMP gradient;           // the working copy
  PXMP preview;
  FREE_FONT* editorFont;   // owned
  uint8_t gradientChanged;
  uint8_t sizeChanged;
  TEXT_WDGT nameField;
  LIST_WDGT typeList;
  ICON_WDGT previewFrame;
  GATE_WDGT leftColour, topColour, rightColour, bottomColour;
  RULE_WDGT balance;
  LIST_WDGT styleList;
  GATE_WDGT ok, cancel;

  explicit RAMP_MAKE(unsigned mode = 2);
  ~RAMP_MAKE() override;

  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void Distribute() override;
  void Render(AREA area) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned flags) override;
  void OnFormResult(unsigned key, VRNT const& value, unsigned bits) override;
  void LoadFields(unsigned phase) override;
  unsigned DumpFields(unsigned phase) override;
  int Conclude(unsigned bits) override;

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

  // The square of a colour key (1969 left, 1970 top, 1971 right, 1972 bottom).
  GATE_WDGT* Square(unsigned key);

private:
  void ShowSquares(int type);
};

// Opens the editor on a copy of the gradient's settings (null: a new
// gradient); the editor, or null.
RAMP_MAKE* OpenRampEditor(const char16_t* caption, AREA area, VIEW* parent, unsigned flags, VIEW_CLNT* client,
                          unsigned key, RAMP* gradient);
