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
