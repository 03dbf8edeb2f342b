// The combo field: keys split between the text field and the list, the
// drop-down panel, and the history of committed texts.
#include "widgets/Combo.h"

#include "widgets/Globals.h"

VRNT OwnedText(const TEXT<char16_t>& t) {
  VRNT v;
  v.Assign(t);
  return v;
}

DESK_WDGT::DESK_WDGT() { DeskDefaults(); }

DESK_WDGT::~DESK_WDGT() {}

void DESK_WDGT::DeskDefaults() {
  CompoundDefaults(WdgtDesk, 0, 0);
  // Tells which member Return and Escape go to first: 1 after keys went to the text field or the
  // panel closed, 0 after the list took over.
  typed = 0;
}

void DESK_WDGT::Erase() {
  list.Erase();
  text.Erase();
  DeskDefaults();
}

int DESK_WDGT::Configure(unsigned newId, char16_t const* label_, VRNT v, WDGT_HLDR* newHolder, unsigned flags) {
  int result = WDGT_MNGR::Configure(newId, label_, v, newHolder, flags & McKeepLabel);
  containerFlags = McNoConclude;
  holderFlags = flags | ThTextField;
  // The list gets an empty value and just the flags within DeskListFlags; label and value v go to
  // the text field.
  list.Configure(ListId, nullptr, VRNT(), this, (flags & DeskListFlags) | LfSupplied | LfDropDown);
  AddMember(&list, 0, 0, 0, 0, 0);
  text.Configure(TextId, label_, v, this, ThNoRevert | WhInitialFocus);
  AddMember(&text, 0, 0, 0, 0, 0);
  return result;
}

void DESK_WDGT::SetValue(VRNT v, unsigned flags) {
  WDGT::SetValue(v, flags);
  if (!memberCount) return;  // while configuring: the members get the value themselves
  // The keep flags spare the member that reported the change, so its own text or choice is not
  // written back to it while the other one follows.
  if (!(flags & DsKeepText)) text.SetValue(v, flags);
  if (!(flags & DsKeepList)) list.SetValue(v, flags);
}

int DESK_WDGT::LayGuide(PAIR point, TEXT<char16_t>& out) { return text.LayGuide(point, out); }

void DESK_WDGT::SetColors(int t, int ground, int surround, unsigned flags) {
  text.SetColors(t, ground, surround, 0);
  list.SetColors(t, ground, surround, 0);
  Refresh(flags);
}

void DESK_WDGT::SetFont(FREE_FONT* f, unsigned flags) {
  text.SetFont(f, 0);
  list.SetFont(f, 0);
  Refresh(flags);
}

int DESK_WDGT::SetEnabled(int on, unsigned flags) {
  text.SetEnabled(on, 0);
  list.SetEnabled(on, 0);
  return WDGT::SetEnabled(on, flags);
}

int DESK_WDGT::Planify(PAIR& size, int) {
  PAIR a, b;
  if (!text.Planify(a, 0) || !list.Planify(b, 0)) return 0;
  // The list must fit beside the caption, which the text field draws, so the caption's width is
  // added to the list's; the height is the larger of the two.
  size.Set(b.x + text.captionWidth, a.y > b.y ? a.y : b.y);
  update &= ~WuLabel;
  return 1;
}

void DESK_WDGT::Distribute() {
  if (area.IsValid()) {
    // The text field covers the list except for d pixels at the right, an odd number about three
    // quarters of the height: H = 24 gives 18 | 1 = 19. The list itself starts after the caption.
    int W = Width(), H = Height(), lw = text.captionWidth, d = (H - H / 4) | 1;
    EmplaceMember(&list, lw, 0, W - lw, H, 0);
    EmplaceMember(&text, 0, 0, W - d, H, 0);
  }
  WDGT_MNGR::Distribute();
}

// ---- keys and messages ----------------------------------------------------------------------

int DESK_WDGT::ReturnRule(KYBD_EVNT& e, int open) {
  if (typed) return text.OnKeyPress(e);
  if (open) return list.OnKeyPress(e);
  // With the panel closed and nothing typed, the text field is asked first and the list gets the
  // key only if the field declines. The answer also decides who is first next time.
  int r = text.OnKeyPress(e);
  typed = r ? 1 : 0;
  if (!r) r = list.OnKeyPress(e);
  return r;
}

int DESK_WDGT::EscapeRule(KYBD_EVNT& e) {
  if (!typed) return list.OnKeyPress(e);
  int r = text.OnKeyPress(e);
  // If the field has no use for Escape, the combo gives up the focus. The key counts as handled
  // only if the focus has really gone.
  if (!r && IsFocused()) {
    SetFocused(0, FcDropped);
    r = IsFocused() ? 0 : 1;
  }
  return r;
}

int DESK_WDGT::OnKeyPress(KYBD_EVNT& e) {
  if (!IsEnabled()) return 0;
  int open = list.IsPanelOpen();
  unsigned key = e.keyValue & 0xFFFF;
  if (key == KeyReturn || key == KeyEnter) return ReturnRule(e, open);
  if (key == KeyEscape) return EscapeRule(e);
  // An open panel takes the vertical keys, and a closed one is opened by Down. Other keys, such as
  // Up with the panel closed, go to the text field and mark it as typed in.
  if (open && (key == KeyPageUp || key == KeyPageDown || key == KeyDown || key == KeyUp)) {
    typed = 0;
    return list.OnKeyPress(e);
  }
  if (!open && key == KeyDown) {
    typed = 0;
    list.DeployPanel(1, WfRender);
    return 1;
  }
  typed = 1;
  return text.OnKeyPress(e);
}

int DESK_WDGT::OnMessage(MSSG_EVNT& e) {
  if (WDGT::OnMessage(e)) return 1;
  return list.IsPanelOpen() ? list.OnMessage(e) : text.OnMessage(e);
}

// ---- members ----------------------------------------------------------------------------------

int DESK_WDGT::OnWidgetDeploy(WDGT* widget, AREA& a, AREA anchor, PAIR offset, WDGT* owner, unsigned flags) {
  if (!WDGT_MNGR::OnWidgetDeploy(widget, a, anchor, offset, owner, flags)) return 0;
  // Bit 1 means opening, bit 2 closing. Opening stores the field's text in label and makes the
  // first option with that label current, or none (-1).
  if (flags & 1) {
    label = text.text;
    if (widget == &list && label.count) {
      int found = -1;
      for (int i = 0; i < list.optionCount && found < 0; ++i)
        if (list.LayOptionLabel(i) == label) found = i;
      list.SetCurrent(found, 0x20);
      text.SetSelection(-1, 0, WfRender);
    }
    typed = 0;
    state |= WsDeployedFocus;
    Notify(WnMngrFocusIn);
  } else if (flags & 2) {
    // Closing with 0x80 writes label, filled at opening, back to both members, undoing what moving
    // through the list has shown in the field.
    if (widget == &list && (flags & 0x80)) SetValue(OwnedText(label), WfRender);
    typed = 1;
    state &= ~WsDeployedFocus;
    Notify(WnMngrFocusOut);
  }
  return 1;
}

void DESK_WDGT::OnWidgetUpdate(WDGT*, VRNT const& v, unsigned flags) {
  if (holder) holder->OnWidgetUpdate(this, v, flags);
}

void DESK_WDGT::OnWidgetNotify(WDGT* widget, unsigned memberId, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, memberId, v, data, code);
  if (widget == &text) {
    if (code & WnValue) {
      // The member's change mark is cleared here because the combo reports the change itself,
      // through SetValue; WfTell is added only when the field's text was announced.
      text.state &= ~WsChanged;
      SetValue(OwnedText(text.text), WfSilent | DsKeepText | ((text.state & WsAnnounced) ? WfTell : 0));
    }
    if (code & (WnActivate | WnCommit)) {
      text.state &= ~WsChanged;
      // History comes before closing the panel and before the holder hears of the activation, so
      // the list already contains the text by then. A commit without activation is not passed on.
      if ((holderFlags & WhHistory) && (text.state & WsAnnounced)) IntegrateValue(text.text);
      if (list.IsPanelOpen()) list.DeployPanel(0, WfRender);
      if (code & WnActivate) Notify(WnActivate);
    }
  } else if (widget == &list) {
    if (code & WnValue) {
      list.state &= ~WsChanged;
      TEXT<char16_t> chosen;
      if (list.current >= 0) chosen = list.LayOptionLabel(list.current);
      SetValue(OwnedText(chosen), WfSilent | WfRender | DsKeepList);
      // The holder gets the option's own value if it has one, otherwise the combo's value, which
      // the SetValue above has just set to the label.
      if (holder) holder->OnWidgetNotify(this, id, list.value.tag ? list.value : value, nullptr, DnChosen);
    } else if (code & WnCurrentMoved) {
      VRNT copy(v);
      // Moving through the options only previews them in the field; DnChosen is not sent for it.
      SetValue(copy, WfSilent | WfRender | DsKeepList);
    } else if ((code == WnMngrFocusIn || code == WnMngrFocusOut) && holder) {
      holder->OnWidgetNotify(this, id, v, nullptr, code);
    }
  }
}

void DESK_WDGT::IntegrateValue(TEXT<char16_t>& t) {
  // Committing an empty text deletes the current option. The holder is told its index before the
  // removal, while the index still points to that option.
  if (!t.count) {
    int current = list.current;
    if (current < 0) return;
    VRNT index;
    index.SetInt4(current);
    if (holder) holder->OnWidgetNotify(this, id, index, nullptr, DnRemoved);
    list.RemoveOption(current);
    list.SetCurrent(-1, 0);
    return;
  }
  // The key is the interned text; without the atom table, the text's hash code.
  HASH<TEXT<char16_t> >::NODE* node = Global.atoms.IsValid() ? Global.atoms.GrantItem(t) : nullptr;
  // Equal texts give equal keys either way, but with the hash code two different texts may also
  // share one.
  int64_t key = node ? int64_t(reinterpret_cast<intptr_t>(node)) : int64_t(HASH<TEXT<char16_t> >::Codify(t));
  TEXT<char16_t> copy(t);  // the text may be the field's own, which the list's choice rewrites
  list.InsertOption(copy.data, OwnedText(copy), nullptr, 0, key, HistoryOption);
  list.SetCurrent(0, 0);
  VRNT told;
  told.SetUnits(copy.data);
  if (holder) holder->OnWidgetNotify(this, id, told, nullptr, DnInserted);
}
