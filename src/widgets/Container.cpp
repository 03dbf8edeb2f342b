// The container widget: members, layout, ground, focus and key routing,
// pointer routing, messages and the holder operations for its members.
#include "widgets/Container.h"

#include <cstring>
#include <cwctype>

#include "imaging/Alpha.h"
#include "sys/Platform.h"
#include "widgets/Button.h"
#include "widgets/Frame.h"
#include "widgets/Globals.h"
#include "widgets/Painter.h"
#include "widgets/View.h"

// Stands between a holder above and a bounded array of child widgets below, acting as a widget to
// the one and as the holder to the others. Pointer events are shifted from the holder's
// coordinates to the container's own and passed to the member under the pointer, or to the pressed
// one during a drag; a key goes to the focused member first, and then to shortcuts, letters and
// the default button. Changes set bits in the update word, and Render later loads fields, lays
// out, paints ground and draws members in that order. The pointers to the focused, hovered,
// pressed, drop target and remembered members are shared by these paths, so a member is taken out
// through RemoveMember, which clears them. HelpLink is shared by the containers and reaches the
// tip widget through callbacks that may be unset.
HELP_LINK HelpLink;

namespace {

void CancelTip() {
  if (HelpLink.cancel) HelpLink.cancel();
}

bool TipActive() { return HelpLink.active && HelpLink.active(); }

// The key sits in the low 16 bits and the modifiers from bit 16 up: modifiers 0x2 with key 0x71
// give 0x20071. A nonzero combined value already in the event wins.
unsigned Combined(const KYBD_EVNT& e) { return e.combined ? e.combined : (e.keyValue & 0xFFFF) | e.modifiers << 16; }

}  // namespace

// The event's own modifiers win when there are any. Otherwise the platform's current event is
// consulted, but only if it is a key-down for the same window, key code and first character, so
// that modifiers of an unrelated event are not borrowed.
unsigned PressedModifiers(const KYBD_EVNT& e) {
  if (e.modifiers || e.count <= 0 || !Platform) return e.modifiers;
  const PEVT* p = Platform->CurrentEvent();
  if (!p || p->kind != EvKeyDown || p->window != e.window || unsigned(p->keyCode) != e.keyCode) return e.modifiers;
  if (p->charCount < 1 || p->chars[0] != e.characters[0]) return e.modifiers;
  // Bits 17 to 20 of the platform flags land in bits 1 to 4: 0x80000 gives 0x8.
  return (p->flags >> 16) & 0x1E;
}

// Option must be the only one of the four modifiers held. The range test comes first because a
// character may be wider than the 16 bits a label letter has.
bool IsMnemonicPress(const KYBD_EVNT& e) {
  unsigned c = e.characters[0];
  return (PressedModifiers(e) & (ModShift | ModControl | ModOption | ModCommand)) == ModOption && c < 0x10000 && iswalpha(wint_t(c));
}

WDGT_MNGR::WDGT_MNGR() { MngrDefaults(); }

// The tip is shared and can outlive this container, so its pointer back to it must be cut here.
WDGT_MNGR::~WDGT_MNGR() {
  if (HelpLink.tip && HelpLink.tip->holder == static_cast<WDGT_HLDR*>(this)) HelpLink.tip->holder = nullptr;
}

// Overwrites fields that MngrDefaults also sets, so it has to run after it. Erase runs
// MngrDefaults again and thereby undoes these values.
void WDGT_MNGR::CompoundDefaults(uint16_t newKind, int width, unsigned style) {
  kind = newKind;
  category = WdgtCompound;
  textColour = WidgetInk;
  groundColour = CheckPattern;
  borderWidth = int16_t(width);
  borderStyle = uint8_t(style);
  borderColour = WidgetInk;
}

// Runs at construction and from Erase. The members are only forgotten here: the array holds plain
// pointers, and nothing in it is deleted.
void WDGT_MNGR::MngrDefaults() {
  kind = WdgtMngr;
  category = WdgtContainer;
  groundColour = CheckPattern;
  borderColour = WidgetFrame;
  borderWidth = 1;
  borderStyle = 10;
  for (MMBR& m : members) m = MMBR{nullptr, AREA(), PAIR(), 0};
  mnemonicLetters.Clear();
  // A position no real pointer has, so the first move is not mistaken for a repeated one.
  lastPointer.Set(NoCoordinate, NoCoordinate);
  focused = hovered = pressed = dropTarget = remembered = nullptr;
  memberCount = 0;
  defaultMarkCount = 0;
  mnemonicsAssigned = 0;
  tipPending = 0;
  client.Clear();
  gap = 0;
  edgeMask = 0;
  activity = 0;
  lastFocusedId = 0;
  containerFlags = 0;
}

// Members let go of their port before the container does, down through nested containers.
void WDGT_MNGR::LosePort() {
  for (int i = 0; i < memberCount; ++i)
    if (members[i].widget) members[i].widget->LosePort();
  WDGT::LosePort();
}

void WDGT_MNGR::Erase() {
  // A deployed container is closed first, while its holder and members are still known.
  if (state & WsDeployed) Deploy(0, 0, 0, 0);
  WDGT::Erase();
  MngrDefaults();
}

// Empties the member list, so members have to be added again after each call. With McKeepLabel a
// null text means the present label; the flags stay in containerFlags, and the base class gets 0
// in their place.
int WDGT_MNGR::Configure(unsigned newId, char16_t const* text, VRNT v, WDGT_HLDR* newHolder, unsigned flags) {
  if (!text && (flags & McKeepLabel)) text = label.data;
  int result = WDGT::Configure(newId, text, v, newHolder, 0);
  containerFlags = flags;
  memberCount = 0;
  mnemonicLetters.Clear();
  focused = hovered = pressed = dropTarget = remembered = nullptr;
  mnemonicsAssigned = 0;
  return result;
}

void WDGT_MNGR::SetValue(VRNT v, unsigned flags) {
  value = v;
  // The members show parts of the value, so they are loaded again at the next Render; without
  // members there is nothing to load.
  if (memberCount) update |= WuFields;
  Refresh(flags);
}

int WDGT_MNGR::IsValid() { return area.IsValid() && memberCount > 0 ? 1 : 0; }

// ---- members --------------------------------------------------------------------------------

int WDGT_MNGR::AddMember(WDGT* widget, int x, int y, int width, int height, unsigned flags) {
  if (!widget || memberCount >= MemberLimit) return 0;
  // A zero in either direction asks the widget for its preferred size, and a positive one given by
  // the caller is kept: 0 by 24 against a planned 80 by 20 becomes 80 by 24.
  if (!width || !height) {
    PAIR size;
    widget->Planify(size, 0);
    if (width <= 0) width = size.x;
    if (height <= 0) height = size.y;
  }
  members[memberCount++] = MMBR{widget, AREA(x, y, x + width, y + height), PAIR(x, y), flags};
  // An independent member keeps its own ground colour and is skipped by Distribute. The others
  // take the container's ground, and WsMember makes a nested container hand the Tab key back at
  // its ends instead of wrapping.
  if (!(flags & MfIndependent)) {
    widget->SetColors(NoCoordinate, NoCoordinate, groundColour, 0);
    widget->state |= WsMember;
    update |= WuFields | WuGeometry;
  }
  return 1;
}

// Answers the member's index, or memberCount when the widget is not a member, so a caller compares
// with the count and must not test for zero or a negative number.
int WDGT_MNGR::EmplaceMember(WDGT* widget, int x, int y, int width, int height, unsigned flags) {
  int i = ItemToRange(widget);
  if (i < 0) return memberCount;
  MMBR& m = members[i];
  if (flags & EmKeepSize) {
    if (width <= 0) width = m.area.right - m.area.left;
    if (height <= 0) height = m.area.bottom - m.area.top;
  }
  // Only the extent matters here. Distribute works out the position from home and writes the area
  // anew.
  m.area = AREA(0, 0, width, height);
  m.home.Set(x, y);
  update |= WuGeometry;
  return i;
}

int WDGT_MNGR::ItemToRange(WDGT* widget) const {
  for (int i = 0; i < memberCount; ++i)
    if (members[i].widget == widget) return i;
  return -1;
}

// Clears the roles silently: the widget gets no focus-out or leave event from this.
void WDGT_MNGR::Forget(WDGT* widget) {
  if (focused == widget) focused = nullptr;
  if (hovered == widget) hovered = nullptr;
  if (pressed == widget) pressed = nullptr;
  if (dropTarget == widget) dropTarget = nullptr;
  if (remembered == widget) remembered = nullptr;
}

// An entry matches only if it has all the bits of mask; mask 0 matches any entry of the widget.
// The search runs from the end because one widget can have two entries, its ordinary one and a
// later one with MfDeployed. Indexes behind the removed entry move down by one.
int WDGT_MNGR::RemoveMember(WDGT* widget, unsigned mask) {
  Forget(widget);
  for (int i = memberCount - 1; i >= 0; --i) {
    if (members[i].widget != widget || (members[i].flags & mask) != mask) continue;
    for (int j = i; j + 1 < memberCount; ++j) members[j] = members[j + 1];
    --memberCount;
    members[memberCount] = MMBR{nullptr, AREA(), PAIR(), 0};
    update |= WuGeometry;
    return 1;
  }
  return 0;
}

// Picks the first letter of the text that no earlier label has taken, ignoring case, and reserves
// it. After "Save" has s, "Search" gets e at index 1, and a following "See" gets -1. The character
// 0x00A7 ends the part that is searched.
int WDGT_MNGR::FindMagnet(unsigned, char16_t const* text) {
  if (!text) return -1;
  for (int i = 0; text[i] && text[i] != 0x00A7; ++i) {
    wint_t c = wint_t(text[i]);
    if (!iswalpha(c)) continue;
    char16_t lower = char16_t(towlower(c));
    bool taken = false;
    for (long j = 0; j < mnemonicLetters.count && !taken; ++j) taken = mnemonicLetters.data[j] == lower;
    if (taken) continue;
    mnemonicLetters.Append(&lower, 1);
    return i;
  }
  return -1;
}

// The point is in container coordinates. Render draws the members in array order, so the search
// goes backwards to find the topmost one.
WDGT* WDGT_MNGR::PixelToItem(PAIR p) const {
  for (int i = memberCount - 1; i >= 0; --i) {
    const MMBR& m = members[i];
    if (!m.widget || !(m.widget->state & WsVisible)) continue;
    // A deployed part (a drop-down's panel) answers for its owner where it shows.
    if (m.widget->area.Contains(p.x, p.y) || ((m.flags & MfDeployed) && m.area.Contains(p.x, p.y))) return m.widget;
  }
  return nullptr;
}

// A shortcut of 0 means none; without the guard, key 0 would match the first member that has no
// shortcut.
WDGT* WDGT_MNGR::KeyToItem(unsigned key) const {
  if (!key) return nullptr;
  for (int i = 0; i < memberCount; ++i)
    if (members[i].widget && members[i].widget->shortcut == key) return members[i].widget;
  return nullptr;
}

// The mnemonic is an index into the label, not a letter, and an index outside the label counts as
// no letter.
WDGT* WDGT_MNGR::LetterToItem(int letter) const {
  wint_t wanted = towlower(wint_t(letter));
  for (int i = 0; i < memberCount; ++i) {
    WDGT* w = members[i].widget;
    if (!w) continue;
    wint_t c = (w->mnemonic >= 0 && w->mnemonic < w->label.count) ? towlower(wint_t(w->label.data[w->mnemonic])) : 0;
    if (c == wanted) return w;
  }
  return nullptr;
}

WDGT* WDGT_MNGR::RoleToItem(unsigned mask) const {
  for (int i = 0; i < memberCount; ++i)
    if (members[i].widget && (members[i].widget->holderFlags & mask)) return members[i].widget;
  return nullptr;
}

// ---- focus ------------------------------------------------------------------------------------

void WDGT_MNGR::MarkDefault() {
  // A positive count sets the flag on the default button. OnFocusOut raises the count and
  // OnFocusIn takes it back; a nested container reports the other way round, raising it when it
  // gains focus and lowering it when it loses it.
  if (WDGT* b = DefaultButton()) b->SetState(WsNoGuide, defaultMarkCount > 0, WfRender);
}

// Answers 0 only when the widget refuses the focus. A null widget just takes the focus away from
// the present member, and asking for the focused one again changes nothing.
int WDGT_MNGR::Focalize(WDGT* widget, unsigned cause) {
  WDGT* previous = focused;
  // Emptied before the widget is asked, so that a member found here afterwards was put there by a
  // notice during the call.
  focused = nullptr;
  int result = 1;
  if (!widget || widget == previous) {
    focused = widget;
  } else {
    widget->SetFocused(1, cause | FcSilent);
    if (focused && focused != widget) {  // another member took it meanwhile
      if (widget->IsFocused()) widget->SetFocused(0, FcSilent);
    } else if (widget->IsFocused()) {
      focused = widget;
    } else {
      result = 0;
      // After a refusal the previous member keeps the focus. The exception is a previous member
      // holding deployed focus when the cause is not Tab: then the initial-focus member is tried,
      // and if it refuses too, no member is focused.
      if ((cause & FcTab) || !previous || !(previous->state & WsDeployedFocus)) {
        focused = previous;
      } else {
        WDGT* first = RoleToItem(WhInitialFocus);
        if (first && first != previous) {
          first->SetFocused(1, cause | FcSilent);
          if (first->IsFocused()) focused = first;
        }
      }
    }
  }
  // The old member is told only now that the outcome is settled, so one that got its focus back
  // never hears of a loss.
  if (previous && previous != focused) {
    lastFocusedId = previous->id;
    previous->SetFocused(0, (cause & FcSetter) ? cause : cause | FcRedraw);
  }
  return result;
}

int WDGT_MNGR::Tabulate(int direction) {
  int n = memberCount;
  int i = ItemToRange(focused);
  // With nothing focused the walk starts just outside the array, so its first step lands on the
  // first or the last member.
  if (i < 0) i = direction >= 0 ? -1 : n;
  unsigned cause = FcRedraw | FcTab | (direction >= 0 ? FcForward : FcBackward);
  for (int tries = 0; tries < n; ++tries) {
    i += direction >= 0 ? 1 : -1;
    if (i >= n || i < 0) {
      // A nested container stops at its end and answers 0, which lets its holder move on. An
      // outermost one wraps: with three members, forward from index 2 goes to 0.
      if (state & WsMember) return 0;
      i = i >= n ? 0 : n - 1;
    }
    WDGT* w = members[i].widget;
    if (!w || w == focused || !(w->state & WsVisible)) continue;
    if (Focalize(w, cause)) return 1;
  }
  return 0;
}

// Walks like Tabulate, but calls SetFocused directly with separate flags for the member gaining
// and the one losing focus. The previous member stays recorded during the walk, so if all refuse,
// the focus is where it was.
int WDGT_MNGR::TabMembers(int forward, unsigned offer, unsigned drop) {
  int n = memberCount;
  WDGT* previous = focused;
  int i = ItemToRange(previous);
  if (i < 0) i = forward ? -1 : n;
  bool moved = false;
  for (int tries = 0; tries < n && !moved; ++tries) {
    i += forward ? 1 : -1;
    if (i >= n || i < 0) {
      if (state & WsMember) return 0;
      i = i >= n ? 0 : n - 1;
    }
    WDGT* w = members[i].widget;
    if (!w || w == previous || !(w->state & WsVisible)) continue;
    w->SetFocused(1, offer);
    // A member may report its own focus-in during the call, and OnWidgetNotify has then already
    // changed focused.
    if (focused != previous && focused) {
      moved = true;
    } else if (w->IsFocused()) {
      focused = w;
      moved = true;
    }
  }
  if (!moved) return 0;
  if (previous && previous != focused) {
    lastFocusedId = previous->id;
    previous->SetFocused(0, drop);
  }
  return 1;
}

int WDGT_MNGR::OnFocusIn(FCLZ_EVNT& e) {
  if (WDGT::OnFocusIn(e)) return 1;
  unsigned cause = e.words[4];
  int result = 1;
  // A click picks its member in OnButtonPress, so nothing is chosen here for it. Otherwise Tab
  // enters from the matching end, then the remembered member is tried, except in a popup, and last
  // the initial-focus member.
  if (!focused && !(cause & FcClick)) {
    int done = 0;
    if (cause & FcTab) done = Tabulate((cause & FcBackward) ? -1 : 1);
    if (!done && remembered && !(holderFlags & WhPopup)) done = Focalize(remembered, cause | FcRedraw);
    if (!done) {
      WDGT* first = RoleToItem(WhInitialFocus);
      if (first) done = Focalize(first, cause | FcRedraw);
    }
    result = done ? 1 : 0;
  }
  if (defaultMarkCount > 0) {
    --defaultMarkCount;
    MarkDefault();
  }
  Notify(WnMngrFocusIn);
  state |= WsFocused;
  return result;
}

int WDGT_MNGR::OnFocusOut(FCLZ_EVNT& e) {
  CancelTip();
  remembered = focused;
  if (WDGT* f = focused) {
    // Emptied before the member is told; otherwise its focus-out notice would match focused in
    // OnWidgetNotify and start a search for a replacement.
    focused = nullptr;
    lastFocusedId = f->id;
    f->SetFocused(0, FcRedraw);
  }
  // A loss that carries FcHiding does not close the container again.
  if ((state & WsDeployed) && !(e.words[4] & FcHiding)) Deploy(0, 0, 0, FcHiding);
  ++defaultMarkCount;
  MarkDefault();
  Notify(WnMngrFocusOut);
  state &= ~WsFocused;
  return 1;
}

// ---- keys -------------------------------------------------------------------------------------

int WDGT_MNGR::OnKeyPress(KYBD_EVNT& e) {
  if (!(state & WsEnabled)) return 0;
  CancelTip();
  // The focused member sees the key first, so what it handles never reaches the shortcuts, letters
  // or default button below.
  if (focused && focused->OnKeyPress(e)) return 1;
  unsigned combined = Combined(e), key = e.keyValue & 0xFFFF;
  // Requiring a modifier or a function key keeps plain typing, which the focused member did not
  // use, from setting off a shortcut.
  if ((combined & KeyWith(ModControl | ModOption | ModCommand, 0)) || IsFunctionKey(key)) {
    if (WDGT* m = KeyToItem(combined)) {
      Focalize(m, FcMnemonic);
      m->OnKeyPress(e);
      return 1;
    }
  }
  if (IsMnemonicPress(e)) {
    if (WDGT* target = LetterToItem(int(e.characters[0]))) {
      e.aux |= KaMnemonic;
      // If the target itself refuses the focus, the followers directly behind it are tried in
      // turn, as with a caption standing before its field. The target gets the key in any case.
      for (int i = ItemToRange(target); i >= 0 && i < memberCount; ++i) {
        WDGT* w = members[i].widget;
        if (w != target && !(w->holderFlags & WhFollower)) break;
        if (Focalize(w, FcMnemonic)) break;
      }
      target->OnKeyPress(e);
      return 1;
    }
  }
  if (key == KeyReturn || key == KeyEnter) {
    WDGT* b = DefaultButton();
    // Without a default button the key counts as unhandled and remains available to the holder.
    if (!b) return 0;
    OnWidgetNotify(this, b->id, b->value, nullptr, WnClick);
    return 1;
  }
  // Needs McDialog set and both other flags clear. The quit key below differs in that McNoEscape
  // does not block it.
  if (key == KeyEscape) return (containerFlags & (McNoConclude | McDialog | McNoEscape)) == McDialog ? Conclude(CbCancelled) : 0;
  if (combined == KeyWith(ModCommand, 'q')) return (containerFlags & (McNoConclude | McDialog)) == McDialog ? Conclude(0) : 0;
  if (key == KeyTab && (containerFlags & McDialog)) {
    // Backward only when Shift is the sole modifier; Shift with Control goes forward.
    bool backward = (combined & 0xFFFF0000u) == KeyWith(ModShift, 0);
    constexpr unsigned Back = FcRedraw | FcBackward | FcTab, Forth = FcRedraw | FcForward | FcTab;
    return backward ? TabMembers(0, FcSilent | Back, Back) : TabMembers(1, FcSilent | Forth, Forth);
  }
  return 0;
}

int WDGT_MNGR::OnKeyRelease(KYBD_EVNT& e) { return focused ? focused->OnKeyRelease(e) : 0; }

// ---- pointer ----------------------------------------------------------------------------------

int WDGT_MNGR::OnButtonPress(CRSR_EVNT& e) {
  if (!(state & WsEnabled)) return 0;
  CancelTip();
  // The event is changed in place, and a nested container does the same with it, hence
  // RestorePointer before it is passed on below.
  e.x -= area.left;
  e.y -= area.top;
  lastPointer.Set(e.x, e.y);
  ++activity;
  WDGT* m = PixelToItem(lastPointer);
  pressed = m;
  lastFocusedId = 0;
  if (e.button == 1 || e.button == 3) {
    // A press on the container's bare ground takes the focus from its member, while one outside
    // its bounds leaves the focus alone.
    if (m)
      Focalize(m, FcClick);
    else if (AREA(Width(), Height()).Contains(e.x, e.y))
      Focalize(nullptr, FcClick);
  }
  if (!m) return 0;
  RestorePointer(e);
  return m->OnButtonPress(e);
}

int WDGT_MNGR::OnButtonRelease(CRSR_EVNT& e) {
  e.x -= area.left;
  e.y -= area.top;
  lastPointer.Set(e.x, e.y);
  ++activity;
  // During the drag only the pressed member was sent enter events, so the one now under the
  // pointer gets its own here.
  if (hovered && hovered != pressed) hovered->OnCursorEnter(e);
  WDGT* p = pressed;
  pressed = nullptr;
  if (p) {
    RestorePointer(e);
    p->OnButtonRelease(e);
    // the pointer left it while the button was held: it hears the leave now
    if (p != hovered && (p->state & WsHovered)) {
      RestorePointer(e);
      p->OnCursorLeave(e);
    }
  }
  lastFocusedId = 0;
  return 1;
}

int WDGT_MNGR::OnCursorMove(CRSR_EVNT& e) {
  e.x -= area.left;
  e.y -= area.top;
  // Marks a move that repeats the last recorded position, so that the member receiving the event
  // can tell.
  if (lastPointer == PAIR(e.x, e.y)) reinterpret_cast<uint8_t*>(&e.toolkitWord)[0] = 1;
  lastPointer.Set(e.x, e.y);
  ++activity;
  bool held = ButtonHeld(e);
  WDGT* m = PixelToItem(lastPointer);
  if (m != hovered) {
    if (TipActive()) CancelTip();
    // While a button is held, only the pressed member hears enter and leave. Dragging from one
    // member to another sends the first its leave, and the second hears nothing until
    // OnButtonRelease.
    if (hovered && !(held && hovered != pressed)) {
      RestorePointer(e);
      hovered->OnCursorLeave(e);
    }
    if (m && !(held && m != pressed)) {
      RestorePointer(e);
      m->OnCursorEnter(e);
    }
    // Only arms the tip; OnIdle shows it and clears the mark.
    tipPending = m && !held;
    hovered = m;
  } else if (m && TipActive() && HelpLink.relocate) {
    HelpLink.relocate(lastPointer);
  }
  // A held button keeps the moves with the pressed member even when the pointer is far outside it.
  WDGT* target = held ? pressed : hovered;
  if (!target) return 0;
  RestorePointer(e);
  return target->OnCursorMove(e);
}

int WDGT_MNGR::OnCursorEnter(CRSR_EVNT& e) {
  CancelTip();
  e.x -= area.left;
  e.y -= area.top;
  lastPointer.Set(e.x, e.y);
  hovered = PixelToItem(lastPointer);
  if (hovered) hovered->OnCursorEnter(e);
  return 1;
}

int WDGT_MNGR::OnCursorLeave(CRSR_EVNT& e) {
  CancelTip();
  // NoCoordinate means the leave comes without a position, so the last known one stays in use.
  if (e.x != NoCoordinate) {
    e.x -= area.left;
    e.y -= area.top;
    lastPointer.Set(e.x, e.y);
  }
  // A deployed member keeps its hover while the pointer is still within its own area.
  if (hovered && !((hovered->state & WsDeployed) && hovered->area.Contains(lastPointer.x, lastPointer.y))) {
    WDGT* h = hovered;
    hovered = nullptr;
    h->OnCursorLeave(e);
  }
  return 1;
}

// ---- messages and idle --------------------------------------------------------------------------

int WDGT_MNGR::OnMessage(MSSG_EVNT& e) {
  switch (e.code) {
    case MsgReconfigure: {
      VRNT copy(value);
      // The text is null, so the label depends on McKeepLabel being among the stored flags.
      Configure(id, nullptr, copy, holder, containerFlags);
      update |= WuRedraw | WuArea;
      Render(AREA());
      if ((containerFlags & (McCaption | McNoEscape)) == McCaption && labelLength > 0 && holder) {
        if (VIEW* v = holder->LayWidgetView(this)) {
          TEXT<char16_t> shown(label.data, labelLength);
          v->SetCaption(shown.data);
        }
      }
      return 1;
    }
    case MsgSatelliteRepaint: {
      AREA a;
      memcpy(static_cast<void*>(&a), &e.data1, sizeof a);
      if (state & WsDeployed) {
        Render(a);
        return 1;
      }
      // Satellites expect the rectangle relative to this container: with area.left 10, a left edge
      // of 30 becomes 20. It travels as raw bytes, and the copy of the event leaves the caller's
      // one unchanged.
      a = AREA(a.left - area.left, a.top - area.top, a.right - area.left, a.bottom - area.top);
      MSSG_EVNT inner = e;
      memcpy(&inner.data1, static_cast<void*>(&a), sizeof a);
      for (int i = 0; i < memberCount; ++i)
        if ((members[i].flags & MfSatellite) && members[i].widget) members[i].widget->OnMessage(inner);
      return 1;
    }
    case MsgSatelliteClosed:
      for (int i = 0; i < memberCount; ++i)
        if ((members[i].flags & MfSatellite) && members[i].widget) members[i].widget->OnMessage(e);
      if (state & WsDeployed) SetFocused(0, FcDropped);
      return 1;
    case MsgDeferredUpdate: {
      unsigned long flags = (unsigned long)e.data1;
      // Fields come before layout and layout before drawing, because each step can use what the
      // one before it changed.
      if (flags & WuFields) LoadFields(0);
      if (flags & WuLayout) Distribute();
      if (flags & WuRedraw) {
        update |= WuRedraw;
        Render(AREA());
      }
      // Any bit outside 0x77FC makes the answer 0, though the steps above have still been carried
      // out.
      return (flags & ~0x77FCul) ? 0 : 1;
    }
    case MsgDragOver:
    case MsgDragLeave: {
      WDGT* m = PixelToItem(PAIR(int(e.data1) - area.left, int(e.words[0]) - area.top));
      // The member the drag has moved off gets a leave made here, with its other fields zero,
      // before the new one hears of the drag.
      if (dropTarget && dropTarget != m) {
        MSSG_EVNT leave{};
        leave.kind = EvntMessage;
        leave.code = MsgDragLeave;
        dropTarget->OnMessage(leave);
      }
      dropTarget = m;
      return m ? m->OnMessage(e) : 0;
    }
    case MsgDrop:
      // A drop is delivered only if the target accepts the focus.
      if (dropTarget && Focalize(dropTarget, 0)) return dropTarget->OnMessage(e);
      return 0;
    case MsgMenuCommand:
      if (e.data1 == GateQuit) return Conclude(0);
      return focused ? focused->OnMessage(e) : 0;
    default:
      return 0;
  }
}

int WDGT_MNGR::OnIdle(unsigned ticks) {
  if (tipPending && !(state & WsNoGuide) && Global.settings.showTooltips && hovered && hovered->IsEnabled() &&
      HelpLink.tip && HelpLink.support) {
    HelpLink.tip->holder = this;
    HelpLink.support(hovered, lastPointer);
  }
  // Cleared whether or not a tip was shown, so one arming gives at most one attempt.
  tipPending = 0;
  for (int i = 0; i < memberCount; ++i)
    if (members[i].widget && members[i].widget->IsEnabled()) members[i].widget->OnIdle(ticks);
  return 1;
}

// ---- holder operations ----------------------------------------------------------------------

VIEW* WDGT_MNGR::LayWidgetView(WDGT* widget) { return holder ? holder->LayWidgetView(widget) : nullptr; }

// Each level adds its own position to the offset and passes the request up: a member's offset of
// 5,5 in a container at 20,30 becomes 25,35. A null port means that nothing can be drawn now.
GRPH* WDGT_MNGR::LayWidgetPort(WDGT* widget, PAIR& offset, AREA& clip, unsigned flags) {
  if (!(state & WsVisible) || !holder) return nullptr;
  offset.x += area.left;
  offset.y += area.top;
  // An empty clip stands for none, and the container's area takes its place. A given clip is moved
  // up one level and cut to that area, so a member does not draw past its container.
  if (!clip.IsEmpty()) {
    clip = AREA(clip.left + area.left, clip.top + area.top, clip.right + area.left, clip.bottom + area.top);
    if (!area.IsEmpty()) clip.Clip(area);
  } else {
    clip = area;
  }
  // A deployed container asks for the port in its own name. Flag 1 then goes up with the request
  // and keeps deployed holders further up from doing the same.
  if ((state & WsDeployed) && !(flags & 1)) return holder->LayWidgetPort(this, offset, clip, 1);
  return holder->LayWidgetPort(widget, offset, clip, flags);
}

int WDGT_MNGR::OnWidgetDeploy(WDGT* widget, AREA& a, AREA anchor, PAIR offset, WDGT* owner, unsigned flags) {
  PAIR moved(offset.x + area.left, offset.y + area.top);
  int agreed = holder ? holder->OnWidgetDeploy(widget, a, anchor, moved, this, flags) : 0;
  // Each level passes itself up as the owner, so what a container records is the direct member
  // through which the request came.
  WDGT* who = owner ? owner : widget;
  if (!who || who == this) return agreed;
  if ((flags & 1) && agreed) {
    AREA r(a.left + offset.x, a.top + offset.y, a.right + offset.x, a.bottom + offset.y);
    if (!r.IsEmpty() && memberCount < MemberLimit) {
      if (r.right == r.left || r.bottom == r.top) {
        PAIR size;
        who->Planify(size, 0);
        if (r.right == r.left) r.right = r.left + size.x;
        if (r.bottom == r.top) r.bottom = r.top + size.y;
      }
      // Gives the member a second rectangle for PixelToItem, so that the pointer reaches it over
      // its open panel too.
      members[memberCount++] = MMBR{who, r, PAIR(r.left, r.top), MfDeployed};
      state |= WsDeployedFocus;
    }
  } else if (flags & 2) {
    Forget(who);
    RemoveMember(who, MfDeployed);
    update |= WuGeometry;
    state &= ~WsDeployedFocus;
  }
  return agreed;
}

void WDGT_MNGR::OnWidgetUpdate(WDGT* widget, VRNT const& v, unsigned flags) {
  if (holder) holder->OnWidgetUpdate(widget, v, flags);
}

void WDGT_MNGR::OnWidgetNotify(WDGT* widget, unsigned, VRNT const&, void*, unsigned code) {
  if (code & WnIgnored) return;
  if (code == WnFocusIn) {
    // The member took the focus by itself, so the former holder of it has to be told here.
    if (focused && focused != widget) focused->SendFocus(0, 0);
    focused = widget;
  } else if (code == WnFocusOut && widget == focused) {
    focused = nullptr;
    // Another member may already regard itself as focused and is then adopted. Failing that, the
    // initial-focus member is tried, unless it is the very one giving up the focus.
    for (int i = memberCount - 1; i >= 0; --i) {
      WDGT* w = members[i].widget;
      if (w && w != widget && w->IsFocused()) {
        focused = w;
        break;
      }
    }
    if (!focused) {
      WDGT* first = RoleToItem(WhInitialFocus);
      if (first && first != widget) Focalize(first, FcRedraw);
    }
  } else if (code == WnHover) {
    CancelTip();
    // A late notice from a member the pointer has already left does not arm the tip.
    if (widget == hovered) tipPending = 1;
  } else if (code == WnMngrFocusIn || code == WnMngrFocusOut) {
    defaultMarkCount = int16_t(defaultMarkCount + (code == WnMngrFocusIn ? 1 : -1));
    MarkDefault();
  }
}

// The base version loads nothing and turns the request into WuContent. An override that leaves
// WuFields set is called a second time by Render after painting.
void WDGT_MNGR::LoadFields(unsigned) {
  update &= ~WuFields;
  update |= WuContent;
}

unsigned WDGT_MNGR::DumpFields(unsigned) { return 0; }

// Bit 0 of the code asks for the fields to be read back, and DumpFields can add further bits. The
// holder is told last, after the focus and the tip are released, and no member of the object is
// used after that.
int WDGT_MNGR::Conclude(unsigned code) {
  if (code & 1) code |= DumpFields(0);
  if (state & WsDeployed) SetFocused(0, FcDropped);
  if (HelpLink.tip && HelpLink.tip->holder == static_cast<WDGT_HLDR*>(this)) HelpLink.tip->holder = nullptr;
  if (holder) holder->OnWidgetNotify(this, id, value, reinterpret_cast<void*>(uintptr_t(code)), WnConclusion);
  return 1;
}

// ---- layout and drawing ---------------------------------------------------------------------

void WDGT_MNGR::Distribute() {
  if (area.IsValid()) {
    int b = borderWidth;
    // The client area stays in the holder's coordinates, while ox and oy are its offset inside the
    // container. With area 10,10 to 110,60, border 2 and edgeMask 3, it starts at 12,12 and both
    // offsets are 2.
    client = area;
    if (edgeMask & 1) client.left += b;
    if (edgeMask & 2) client.top += b;
    if (edgeMask & 4) client.right -= b;
    if (edgeMask & 8) client.bottom -= b;
    int ox = client.left - area.left, oy = client.top - area.top;
    if (!(containerFlags & McRow)) {
      int prevL = 0, prevT = 0, prevR = 0, prevB = 0, anchorX = 0, anchorY = 0;
      for (int i = 0; i < memberCount; ++i) {
        MMBR& m = members[i];
        if (!m.widget || (m.flags & MfIndependent)) continue;
        unsigned f = m.flags;
        int w = m.area.right - m.area.left, h = m.area.bottom - m.area.top;
        // The first matching flag wins. If the previous member spans 10 to 60 and home.x is 5,
        // MfLeftOfPrevious gives 15 and MfRightOfPrevious gives 65. Independent members are
        // skipped and never count as the previous one, so the array order is part of the layout.
        int x = (f & MfLeftOfPrevious)    ? prevL + m.home.x
                : (f & MfRightOfPrevious) ? prevR + m.home.x
                : (f & MfAnchorX)         ? anchorX + m.home.x
                                          : ox + m.home.x;
        int y = (f & MfTopOfPrevious)      ? prevT + m.home.y
                : (f & MfBottomOfPrevious) ? prevB + m.home.y
                : (f & MfAnchorY)          ? anchorY + m.home.y
                                           : oy + m.home.y;
        m.area = AREA(x, y, x + w, y + h);
        m.widget->SetArea(m.area, 0);
        // Later members can align with this one through MfAnchorX, until another member sets the
        // anchor anew.
        if (f & MfSetAnchorX) anchorX = x;
        if (f & MfSetAnchorY) anchorY = y;
        prevL = x, prevT = y, prevR = x + w, prevB = y + h;
      }
    } else {
      int W = client.right - area.left, H = client.bottom - area.top - oy;
      // The fixed need of a row: a gap at both ends, each visible member's leading space home.x,
      // and the widths of those that do not stretch.
      int sum = 2 * gap, stretchers = 0;
      for (int i = 0; i < memberCount; ++i) {
        MMBR& m = members[i];
        if (!m.widget || (m.flags & MfIndependent) || !m.widget->IsVisible()) continue;
        if (m.widget->holderFlags & WhStretch) {
          sum += m.home.x;
          ++stretchers;
        } else {
          sum += m.home.x + (m.area.right - m.area.left);
        }
      }
      int share = 0;
      if (stretchers) {
        // What is left is divided evenly. With 600 of client width, a gap of 10, one fixed member
        // of 80 and two stretching ones without leading space, the sum is 100 and each share is
        // 250.
        int room = W - ox - sum;
        share = (room > 0 ? room : 0) / stretchers;
      }
      int x = ox + gap;
      for (int i = 0; i < memberCount; ++i) {
        MMBR& m = members[i];
        if (!m.widget || (m.flags & MfIndependent) || !m.widget->IsVisible()) continue;
        bool stretch = (m.widget->holderFlags & WhStretch) != 0;
        // A stretching member takes its share only from 150 up. Below that its width is 0, and the
        // share becomes blank space behind it, so the members after it keep their places: a share
        // of 100 moves the next one on by 100.
        int w = stretch ? (share >= 150 ? share : 0) : m.area.right - m.area.left;
        int h = m.area.bottom - m.area.top;
        // Centred in the height, or set at the top when the member is taller than the row.
        int left = x + m.home.x, top = oy + ((H - h) > 0 ? (H - h) / 2 : 0);
        m.area = AREA(left, top, left + w, top + h);
        m.widget->SetArea(m.area, 0);
        x = m.area.right + (stretch && share < 150 ? share : 0);
      }
    }
    // Done once until the next Configure, because FindMagnet reserves letters and a second run
    // would find the first choices taken.
    if (!mnemonicsAssigned) {
      for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < memberCount; ++i) {
          WDGT* w = members[i].widget;
          // The first pass serves only members of kind WdgtGate, so they get first pick of the
          // letters; the second serves the rest.
          if (!w || (members[i].flags & MfIndependent) || ((w->kind == WdgtGate) != (pass == 0))) continue;
          if (w->labelLength <= 0 || (w->holderFlags & WhFollower)) continue;
          int k = FindMagnet(0, w->label.data);
          if (k >= 0 && k < w->labelLength) w->mnemonic = int16_t(k);
        }
      mnemonicsAssigned = 1;
    }
  }
  MarkDistributed();
}

// Fills the area but spares the visible members, which paint themselves. Areas are in container
// coordinates, and origin moves the pieces to the port's. A negative colour other than
// CheckPattern paints nothing.
void WDGT_MNGR::PaintGround(GRPH& port, AREA a, int colour, PAIR origin, AREA clip, WDGT* except) {
  if (!a.IsValid() || (colour < 0 && colour != CheckPattern)) return;
  AREA pieces[GroundPieceLimit];
  int count = 0;
  auto take = [&](int l, int t, int r, int b) {
    AREA p(l + origin.x, t + origin.y, r + origin.x, b + origin.y);
    p.Clip(clip);
    if (p.IsValid() && count < GroundPieceLimit) pieces[count++] = p;
  };
  // A ring is a frame: what it encloses gets its ground after this one.
  auto covers = [&](int i) {
    WDGT* w = members[i].widget;
    return w && w != except && w->kind != WdgtRing && w->IsVisible() && w->area.IsValid();
  };
  for (int y = a.top; y < a.bottom;) {
    // The band ends at the nearest top or bottom edge of a member, so a member either spans it
    // fully or is not in it. In a ground of 200 by 100 with one member from 40,20 to 90,50, the
    // bands are 0-20, 20-50 and 50-100, and the middle one yields the pieces 0-40 and 90-200.
    int end = a.bottom;
    for (int i = 0; i < memberCount; ++i) {
      if (!covers(i)) continue;
      AREA r = members[i].widget->area;
      if (r.top > y && r.top < end) end = r.top;
      if (r.bottom > y && r.bottom < end) end = r.bottom;
    }
    int x = a.left;
    while (x < a.right) {
      int next = -1;
      for (int i = 0; i < memberCount; ++i) {  // the leftmost member spanning the band past x
        if (!covers(i)) continue;
        AREA r = members[i].widget->area;
        if (r.top > y || r.bottom < end || r.right <= x || r.left >= a.right) continue;
        if (next < 0 || r.left < members[next].widget->area.left) next = i;
      }
      if (next < 0) break;
      AREA r = members[next].widget->area;
      if (r.left > x) take(x, y, r.left, end);
      // The chosen member always ends to the right of x, so the scan advances and overlapping
      // members are passed without painting between them.
      x = r.right;
    }
    if (x < a.right) take(x, y, a.right, end);
    y = end;
  }
  if (!count) return;
  if (port.pixmap) {
    for (int i = 0; i < count; ++i) PNTR::RenderGround(port, pieces[i], colour, 255, PAIR(0, 0));
  } else if (colour >= 0) {
    port.Fill(pieces, count, colour);
  } else {
    // Only CheckPattern gets here, since the other negative colours were turned away at the top.
    port.Fill(pieces, count, Global.bitmaps[port.depth == 32 ? 2 : 1]);
  }
}

void WDGT_MNGR::Render(AREA requested) {
  if (!(state & WsVisible) || (state & WsSuspended) || !area.IsValid() || !holder) return;
  PAIR offset;
  AREA clip;
  GRPH* port = holder->LayWidgetPort(this, offset, clip, (state & WsDeployed) ? 1 : 0);
  // Leaving here keeps the update bits, so the pending work is done at a later Render.
  if (!port) return;
  // Loading can change the members, so it comes before layout, and painting needs the client area
  // that Distribute sets.
  if (update & WuFields) LoadFields(LoadBeforePaint);
  if (update & WuLayout) Distribute();
  AREA where(area.left + offset.x, area.top + offset.y, area.right + offset.x, area.bottom + offset.y);
  AREA dirty;
  if (!requested.IsEmpty() && !(update & WuGround)) {
    dirty = AREA(requested.left + offset.x, requested.top + offset.y, requested.right + offset.x,
                 requested.bottom + offset.y);
    // An empty clip is no clip (a window's own port).
    if (!clip.IsEmpty()) dirty.Clip(clip);
    // A requested part that is really visible needs its ground even if the container had no change
    // pending.
    if (dirty.IsValid()) update |= WuGround;
  } else {
    dirty = clip.IsEmpty() ? where : clip;
  }
  if (update & 0x80000) dirty = where;
  if (update & WuGround) {
    AREA c = where;
    c.Clip(dirty);
    if (c.IsValid()) {
      port->Hold();
      AREA saved = port->clip;
      port->Clip(c);
      if (!(state & WsTransparent)) {
        AREA inner(client.left - area.left, client.top - area.top, client.right - area.left, client.bottom - area.top);
        PaintGround(*port, inner, groundColour, PAIR(where.left, where.top), c, nullptr);
        // Rings do not count as covering, so the container's ground has just run through them;
        // their inside is now painted over in their own colour. A ring awaiting layout is
        // distributed first, because innerBox is read next.
        for (int i = 0; i < memberCount; ++i) {
          WDGT* w = members[i].widget;
          if (!w || w->kind != WdgtRing || !w->IsVisible()) continue;
          RING_WDGT* ring = static_cast<RING_WDGT*>(w);
          if (ring->update & WuLayout) ring->Distribute();
          if (ring->innerBox.IsValid())
            PaintGround(*port, ring->innerBox, ring->groundColour, PAIR(where.left, where.top), c, ring);
        }
      }
      if (borderWidth) PNTR::RenderFrame(*port, where, borderWidth, borderStyle, borderColour, 255, edgeMask, 0);
      port->Clip(saved);
      port->Release();
    }
  }
  AREA d;
  if (dirty.IsValid())
    d = AREA(dirty.left - where.left, dirty.top - where.top, dirty.right - where.left, dirty.bottom - where.top);
  for (int i = 0; i < memberCount; ++i) {
    WDGT* w = members[i].widget;
    if (!w) continue;
    // A member with changes pending draws even when the dirty part is empty or lies elsewhere; the
    // others draw only where they meet it.
    if (w->update)
      w->Render(d);
    else if (d.IsValid() && w->area.Intersects(d))
      w->Render(d);
  }
  // Second chance for fields that the first LoadFields call left pending until the members had
  // been drawn.
  if (update & WuFields) LoadFields(LoadAfterPaint);
  update &= ~(WuRedraw | WuArea);
  state |= WsRendered;
}
