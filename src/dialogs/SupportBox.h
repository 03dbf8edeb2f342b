// SPRT_FORM: the questions and comments box (form 34): a sentence asking
// for questions and comments, the support address below it, and OK.
#pragma once
#include "widgets/Button.h"
#include "widgets/Container.h"

class FREE_FONT;

// The support page the box names; the same in every language.
inline constexpr char16_t SupportAddress[] = u"https://velunor.org/support";

class SPRT_FORM : public WDGT_MNGR {
public:
  FREE_FONT* sentence_font = nullptr;
  FREE_FONT* address_font = nullptr;
  WDGT frame;
  WDGT sentence;
  WDGT address;
  GATE_WDGT ok_button;

  SPRT_FORM() = default;
  ~SPRT_FORM() override;

  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;
};

WDGT_MNGR* MakeSupportBox();
