// The tag chooser.
#include "widgets/TagList.h"

TAGS_WDGT::TAGS_WDGT() {}

TAGS_WDGT::~TAGS_WDGT() {}

int TAGS_WDGT::Configure(unsigned newId, char16_t const* text, VRNT v, WDGT_HLDR* newHolder, unsigned flags) {
  (void)text;
  WDGT_MNGR::Configure(newId, (flags & McKeepLabel) ? nullptr : u"", v, newHolder, flags & McKeepLabel);
  containerFlags = 0;
  holderFlags = flags;
  SetArea(AREA(0, 0, 174, 35), 0);
  groundColour = TagsGround;
  // Button i carries id i and emblem 101 + i, and sits 27 units after the one before it. Tag 3
  // thus has emblem 104 and starts at 4 + 27 * 2 = 58; the last ends at 164, inside the 174 of the
  // strip.
  for (int i = 1; i <= 6; ++i) {
    GATE_WDGT& b = buttons[i - 1];
    b.Configure(unsigned(i), nullptr, VRNT(), this, WhNoHand);
    b.groundColour = groundColour;
    b.SetBorder(0, 0, NoCoordinate);
    b.SetEmblem(STCK_INDX(101 + i), 0, 0);
    AddMember(&b, 4 + 27 * (i - 1), 4, 25, 23, 0);
  }
  return 1;
}

void TAGS_WDGT::LoadFields(unsigned) {
  // The frames of all six are cleared first, so a choice that moved or was cleared leaves no old
  // frame behind.
  for (GATE_WDGT& b : buttons) b.SetBorder(0, 0, NoCoordinate);
  if (int k = Chosen()) buttons[k - 1].SetBorder(1, 10, WidgetFrame);
  update &= ~WuFields;
  update |= WuContent;
}

void TAGS_WDGT::OnWidgetNotify(WDGT* widget, unsigned memberId, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, memberId, v, data, code);
  // The id range is tested before the id is used as an index, and the sender must be the very
  // button that owns the id.
  if (code != WnClick || memberId < 1 || memberId > 6 || widget != &buttons[memberId - 1]) return;
  // A second click on the chosen tag clears it: with value 3, a click on 3 gives 0 and a click on
  // 5 gives 5.
  int chosen = value.tag == VRNT::Int4 && int(value) == int(memberId) ? 0 : int(memberId);
  value.SetInt4(chosen);
  update |= WuFields;
  Render(AREA());
  Notify(WnActivate);
}

int TAGS_WDGT::OnFocusIn(FCLZ_EVNT&) {
  if ((state & (WsVisible | WsEnabled)) != (WsVisible | WsEnabled)) return 0;
  state |= WsFocused | WsDeployedFocus;
  Notify(WnMngrFocusIn);
  return 1;
}

int TAGS_WDGT::OnFocusOut(FCLZ_EVNT&) {
  state &= ~WsFocused;
  // The member pointer is cleared before the member loses focus, so code reached from SetFocused
  // already finds no focused member.
  if (WDGT* f = focused) {
    focused = nullptr;
    lastFocusedId = f->id;
    f->SetFocused(0, FcRedraw);
  }
  Notify(WnMngrFocusOut);
  return 1;
}

int TAGS_WDGT::OnKeyPress(KYBD_EVNT& e) {
  if (!IsEnabled()) return 0;
  // The base class sees the key first; the cases below handle what it declines.
  if (WDGT_MNGR::OnKeyPress(e)) return 1;
  switch (e.keyValue & 0xFFFF) {
    case KeyReturn:
    case KeyEnter:
    case KeyEscape:
      Notify(WnConclusion);
      return 1;
    case KeyTab:
      Notify((e.modifiers & ModShift) ? TnTabBackward : TnTabForward);
      return 1;
    case KeyLeft:
    case KeyUp:
      TabMembers(0, FcSilent | FcRedraw | FcBackward | FcTab, FcRedraw | FcBackward | FcTab);
      return 1;
    case KeyRight:
    case KeyDown:
      TabMembers(1, FcSilent | FcRedraw | FcForward | FcTab, FcRedraw | FcForward | FcTab);
      return 1;
    default:
      return 0;
  }
}

int TAGS_POPUP::Open(unsigned id, WDGT_HLDR* holder, WDGT& button) {
  // The strip is kept between openings, so id and holder count just when it is made. After a
  // failed Configure it is deleted, and the next Open tries again.
  if (!strip) {
    strip = new TAGS_WDGT;
    if (!strip->Configure(id, nullptr, VRNT(), holder, WhPopup)) {
      delete strip;
      strip = nullptr;
      return 0;
    }
  }
  strip->SetValue(button.value, 0);
  Close();
  return strip->Deploy(1, button.area.left + 32, button.area.top - 5, 0);
}

void TAGS_POPUP::Close() {
  if (strip && strip->IsDeployed()) strip->Deploy(0, 0, 0, FcHiding);
}

int TAGS_POPUP::Notice(WDGT_MNGR* holder, VRNT const& value, unsigned code, WDGT* back, WDGT* ahead) {
  // A pick of 0 is real, since it clears the tag, so "nothing picked" needs the separate NoValue.
  int picked = (code & WnActivate) && value.tag == VRNT::Int4 ? int(value) : VRNT::NoValue;
  if (strip && (code & (WnConclusion | TnTabForward | TnTabBackward | WnActivate | WnMngrFocusOut))) {
    // Focus moves on while the strip still holds it, before hiding. If the strip has already lost
    // focus, the holder's focus is left alone.
    if (strip->state & WsFocused) holder->Focalize((code & TnTabBackward) ? back : ahead, WfRender);
    strip->Deploy(0, 0, 0, FcHiding);
  }
  return picked;
}
