// TAGS_WDGT: a strip of six borderless buttons showing the colour tags 1 to
// 6; the value is the chosen tag as "INT4" (0 none). Clicking a tag chooses
// it, clicking the chosen one clears the choice; the chosen one is framed.
#pragma once
#include "widgets/Button.h"
#include "widgets/Container.h"

// Codes the strip tells its holder: Tab leaves it forwards or backwards.
enum : uint32_t { TnTabBackward = 0x8000, TnTabForward = 0x10000 };

// The strip's ground.
enum : int32_t { TagsGround = 0xF4F2F8 };

class TAGS_WDGT : public WDGT_MNGR {
public:
  GATE_WDGT buttons[6];  // ids 1 to 6

  TAGS_WDGT();
  ~TAGS_WDGT() override;

  int OnFocusIn(FCLZ_EVNT& e) override;
  int OnFocusOut(FCLZ_EVNT& e) override;
  int OnKeyPress(KYBD_EVNT& e) override;
  int Configure(unsigned id, char16_t const* label, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;
  void LoadFields(unsigned phase) override;

  // The chosen tag, 0 for none.
  int Chosen() const { return value.tag == VRNT::Int4 && int(value) >= 1 && int(value) <= 6 ? int(value) : 0; }
};

// A tag strip a form pops up beside its tag button, made on first use.
class TAGS_POPUP {
public:
  TAGS_WDGT* strip = nullptr;
  ~TAGS_POPUP() { Drop(); }

  // Shows the strip over the button with the button's value; 0 when it could
  // not be made.
  int Open(unsigned id, WDGT_HLDR* holder, WDGT& button);
  // Hides the strip if shown.
  void Close();
  // Deletes the strip while its holder is still whole.
  void Drop() {
    delete strip;
    strip = nullptr;
  }
  // The strip's notice: the tag picked by an activation (else VRNT::NoValue);
  // when the strip is left it hides, and the holder's focus moves to `back`
  // or `ahead` by the way it was left.
  int Notice(WDGT_MNGR* holder, VRNT const& value, unsigned code, WDGT* back, WDGT* ahead);
};
