// The questions and comments box (form 34).
#include "dialogs/SupportBox.h"

#include "core/Literals.h"
#include "dialogs/DialogIds.h"
#include "forms/FontChain.h"
#include "imaging/FreeType.h"
#include "widgets/Globals.h"

namespace {
enum : int { LiteralQuestions = 443, LiteralSendQuestions = 444 };
enum : int { SupportWidth = 500, SupportHeight = 275, SentenceWidth = 426, AddressGap = 30 };
}  // namespace

// The widgets draw with these two fonts, so Configure's grants are held for as long as the dialog
// lives and given back here.
SPRT_FORM::~SPRT_FORM() {
  ReleaseFontChain(sentence_font);
  ReleaseFontChain(address_font);
}

int SPRT_FORM::Configure(unsigned newId, char16_t const* caption, VRNT value, WDGT_HLDR* h, unsigned flags) {
  WDGT_MNGR::Configure(newId, caption, value, h, flags | McDialog);
  if (label.IsEmpty()) SetLabel(Literals[LiteralQuestions], 0);
  // Each font is asked for only once. If Configure ran again, a second grant would overwrite the
  // first pointer, and the destructor could no longer release it.
  if (!sentence_font) sentence_font = Global.fontEngine.GrantFont(u"HelveticaNeue", 0, 4, 15, nullptr);
  if (!address_font) address_font = Global.fontEngine.GrantFont(u"HelveticaNeue", 0, 7, 15, nullptr);
  SetArea(AREA(0, 0, SupportWidth, SupportHeight), 0);
  frame.Configure(0, nullptr, VRNT(), this, 0);
  AddMember(&frame, 12, 12, 476, 211, 0);
  sentence.Configure(0, Literals[LiteralSendQuestions], VRNT(), this, WhFollower);
  // The font is set before Planify, because the measured size depends on it. The width of 426
  // leaves 25 on both sides: the sentence spans 37 to 463 inside a frame from 12 to 488.
  sentence.SetFont(sentence_font, 0);
  PAIR size;
  sentence.Planify(size, SentenceWidth);
  AddMember(&sentence, 37, 37, size.x, size.y, 0);
  address.Configure(0, SupportAddress, VRNT(), this, WhFollower);
  address.SetFont(address_font, 0);
  // Placed relative to the member added before it, so it must follow the sentence directly and
  // sits 30 below it however tall that turns out.
  AddMember(&address, 0, AddressGap, 0, 0, MfLeftOfPrevious | MfBottomOfPrevious);
  ok_button.Configure(DialogOk, Literals[LiteralOk], VRNT(), this, WhDefault);
  AddMember(&ok_button, 368, 233, 120, 30, 0);
  return 1;
}

void SPRT_FORM::OnWidgetNotify(WDGT* widget, unsigned memberId, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, memberId, v, data, code);
  if (memberId == DialogOk && (code & WnClick)) Conclude(CbAccepted);
}

WDGT_MNGR* MakeSupportBox() { return new SPRT_FORM; }
