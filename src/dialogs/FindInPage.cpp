// The find in page dialog (form 17).
#include "dialogs/FindInPage.h"

#include "composer/TextFind.h"
#include "core/Literals.h"
#include "core/Tag.h"
#include "dialogs/DialogIds.h"
#include "forms/Form.h"
#include "widgets/Globals.h"

namespace {
// Edits a find card shared with the rest of the program and turns a click on the find button into
// a search request. LoadFields brings the card into the widgets and DumpFields writes them back,
// both under Global.lock. On a click, OnWidgetNotify first compares the card with the typed term
// to choose between a first and a next search, then dumps the fields and notifies the holder.
// Without a card the fields are neither loaded nor stored and no request goes out.
enum : int {
  LiteralFindInDocument = 336, LiteralFindField = 337, LiteralWholeWord = 338, LiteralMatchCase = 339,
  LiteralExpression = 340, LiteralPanelwide = 341, LiteralWrapAround = 342, LiteralFind = 28
};
enum : int { FindWidth = 525, FindHeight = 225, SecondColumn = 320 };
enum : uint32_t { TermFlags = 0x81 };

// Fixes which card byte belongs to option i. The order must match the captions and ids in
// Configure, and DumpFields counts on index 1 being the case option.
uint8_t* OptionByte(FIND_CARD& c, int i) {
  uint8_t* bytes[FIND_FORM::Options] = {&c.wholeWord, &c.matchCase, &c.regularExpression, &c.panelWide,
                                        &c.wrapAround};
  return bytes[i];
}
}  // namespace

int FIND_FORM::Configure(unsigned newId, char16_t const* caption, VRNT value, WDGT_HLDR* h, unsigned flags) {
  WDGT_MNGR::Configure(newId, caption, VRNT(), h, flags | McDialog);
  if (label.IsEmpty()) SetLabel(Literals[LiteralFindInDocument], 0);
  card = value.tag == Tag4("FIND") && (value.flags & VRNT::Record) ? static_cast<FIND_CARD*>(value.pointer) : nullptr;
  SetArea(AREA(0, 0, FindWidth, FindHeight), 0);
  frame.Configure(0, nullptr, VRNT(), this, 0);
  AddMember(&frame, 12, 12, 501, 163, 0);
  term.Configure(FindTermField, Literals[LiteralFindField], VRNT(), this, TermFlags);
  PAIR size;
  term.Planify(size, 461);
  AddMember(&term, 32, 32, 461, size.y, 0);
  // Lines the options up with the entry behind the caption: a caption width of 90 gives 122, and a
  // negative one counts as 0.
  int entryX = 32 + (term.captionWidth > 0 ? term.captionWidth : 0);
  static const int literals[Options] = {LiteralWholeWord, LiteralMatchCase, LiteralExpression, LiteralPanelwide,
                                        LiteralWrapAround};
  for (int i = 0; i < Options; ++i) {
    options[i].Configure(FindWholeWord + unsigned(i), Literals[literals[i]], VRNT(), this, WhCheckStyle);
    // Option 0 starts the first column and sets the anchor; option 3 returns to that height to
    // start the second column. The others stack 10 below their predecessor.
    if (i == 0)
      AddMember(&options[i], entryX, 30, 0, 0, MfBottomOfPrevious | MfSetAnchorY);
    else if (i == 3)
      AddMember(&options[i], SecondColumn, 0, 0, 0, MfAnchorY);
    else
      AddMember(&options[i], 0, 10, 0, 0, MfLeftOfPrevious | MfBottomOfPrevious);
  }
  find_button.Configure(DialogOk, Literals[LiteralFind], VRNT(), this, WhDefault);
  AddMember(&find_button, 393, 183, 120, 30, 0);
  return 1;
}

void FIND_FORM::LoadFields(unsigned phase) {
  if (card) {
    TEXT<char16_t> text;
    uint8_t bytes[Options];
    // The card is copied out first, so that no widget code runs while the lock is held.
    Global.lock.On();
    text = card->term;
    for (int i = 0; i < Options; ++i) bytes[i] = *OptionByte(*card, i);
    Global.lock.Off();
    VRNT v;
    term.SetValue(v.Assign(text), WfSilent);
    for (int i = 0; i < Options; ++i) options[i].SetSignaled(bytes[i] ? 1 : 0, 0);
  }
  WDGT_MNGR::LoadFields(phase);
}

unsigned FIND_FORM::DumpFields(unsigned) {
  if (!card) return 0;
  Global.lock.On();
  // The comparison needs the old term and case, so it has to come before the card is overwritten.
  // Changing only the other options keeps the pattern.
  uint8_t matchCase = (options[1].state & WsSignaled) ? 1 : 0;
  // The pattern always stems from the stored term and case.
  if (!(card->term == term.text) || card->matchCase != matchCase) card->pattern.Free();
  card->term = term.text;
  for (int i = 0; i < Options; ++i) *OptionByte(*card, i) = (options[i].state & WsSignaled) ? 1 : 0;
  Global.lock.Off();
  return 0;
}

void FIND_FORM::OnWidgetNotify(WDGT* widget, unsigned memberId, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, memberId, v, data, code);
  if (!(code & WnClick) || memberId != DialogOk || !holder || !card || !term.text.count) return;
  Global.lock.On();
  // Goes on with the current search only if one has an origin and the term is unchanged; the
  // options play no part. This must be settled before DumpFields, after which the two terms would
  // always be equal.
  bool next = card->originLayer != 0 && card->term == term.text;
  Global.lock.Off();
  unsigned request = next ? CmdFindNext : CmdFindFirst;
  DumpFields(0);
  // The data pointer carries the request number itself and must not be dereferenced.
  holder->OnWidgetNotify(this, id, value, reinterpret_cast<void*>(uintptr_t(request)), WnClick);
}

WDGT_MNGR* MakeFindInPage() { return new FIND_FORM; }
