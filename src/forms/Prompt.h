// EXPR_FORM (form 4): the prompt, one to six labelled text fields with OK
// and Cancel; its value is the fields' texts joined with U+000C.
#pragma once
#include "widgets/Button.h"
#include "widgets/Container.h"
#include "widgets/Frame.h"
#include "widgets/TextField.h"

// Prompt options.
enum : uint32_t { PoMaskLast = 0x200, PoNeedFirst = 0x400, PoMultiLine = 0x800 };

class EXPR_FORM : public WDGT_MNGR {
public:
  enum { FieldLimit = 6, FieldId = 1818 };
  RING_WDGT frame;
  TEXT_WDGT fields[FieldLimit];
  GATE_WDGT ok;
  GATE_WDGT cancel;
  int count = 1;

  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;
  // OK: joins the texts into the value and concludes with 1; 0 when the
  // first field must not be empty and is.
  int Accept();
};
