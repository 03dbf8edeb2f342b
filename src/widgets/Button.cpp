// Push buttons, check boxes and radio buttons.
#include "widgets/Button.h"

#include <cstdlib>

#include "core/Literals.h"
#include "core/Tag.h"
#include "imaging/Alpha.h"
#include "imaging/FreeType.h"
#include "libsvg.h"
#include "widgets/Globals.h"
#include "widgets/Painter.h"

namespace {
// StartRepeat and TriggerTick must use the same tag, since the tick finds its button through
// TimerWidget with it.
constexpr uint32_t RepeatTag = Tag4("WDGV");

bool Inside(const WDGT& w, const CRSR_EVNT& e) { return w.area.Contains(e.x, e.y); }

// Gives 0 when the label is empty or no font is set, so layout and centring need no check of their
// own.
int LabelWidth(const WDGT& w) {
  return w.labelLength > 0 && w.font ? w.font->Measure(w.label.data, w.labelLength, w.spacing) : 0;
}

int LabelHeight(const WDGT& w) { return w.labelLength > 0 && w.font ? w.ascent + w.descent : 0; }

// Whether the id is one of the standard button ids.
bool IsStandardId(unsigned id) {
  static const unsigned Ids[] = {GateOpen,    GateClose,   GateOk,      GateCancel,  GateYes,   GateNo,  GateYesToAll,
                                 GateContinue, GateRewind, GateRestart, GateSend,    GateReset, GateQuit};
  for (unsigned k : Ids)
    if (k == id) return true;
  return false;
}
}  // namespace

// ---- push button ----------------------------------------------------------------------------

GATE_WDGT::GATE_WDGT() : repeatTimer(0) { GateDefaults(); }

GATE_WDGT::~GATE_WDGT() { StopRepeat(); }

// Shared by the constructor and Erase. It zeroes repeatTimer without stopping anything, so a
// running timer must be stopped before this is called.
void GATE_WDGT::GateDefaults() {
  kind = WdgtGate;
  textColour = GateInk;
  groundColour = WidgetGround;
  borderWidth = 2;
  borderStyle = 6;
  borderColour = GateInk;
  selectedEmblem = -1;
  pressY = NoCoordinate;
  repeatTimer = 0;
  labelX = 0;
}

// StopRepeat comes first because GateDefaults overwrites the timer's ticket, and the defaults come
// last so that they win over what the base class resets.
void GATE_WDGT::Erase() {
  StopRepeat();
  WDGT::Erase();
  for (ICON& e : emblems) {
    // Destroying and rebuilding each icon in place returns it to its constructed state and leaves
    // a valid object for the array's own destruction later.
    e.~ICON();
    new (&e) ICON();
  }
  GateDefaults();
}

// With FcSetter in the cause the change is only recorded in update and drawn by a later render;
// otherwise it is drawn at once.
void GATE_WDGT::Redraw(unsigned cause) {
  update |= WuLook;
  if (!(cause & FcSetter)) Render(AREA());
}

int GATE_WDGT::Configure(unsigned newId, char16_t const* text, VRNT v, WDGT_HLDR* newHolder, unsigned flags) {
  WDGT::Configure(newId, text, v, newHolder, flags);
  SetFont(Global.fonts[1], 0);
  // A standard button gets its stock caption only when the caller passes no text; an empty but
  // non-null text keeps the button without one.
  if (!text && IsStandardId(newId)) SetLabel(Literals[CommandLiteral(newId)], 0);
  return 1;
}

// The effects apply to the second emblem alone. With a count below 2 that emblem stays as it was,
// and the result is that of the first load.
int GATE_WDGT::SetEmblem(STCK_INDX index, int count, unsigned effects) {
  int result = emblems[0].FromStock(index, 0);
  if (count >= 2) result = emblems[1].FromStock(index, effects);
  update |= WuRedraw;
  return result;
}

// Accepts 0 or 1 and ignores other values entirely. Once a choice is made, only GateDefaults
// brings back -1, which lets Render choose by the enabled state.
void GATE_WDGT::SelectEmblem(int which, unsigned flags) {
  if (which != 0 && which != 1) return;
  if (which != selectedEmblem) {
    selectedEmblem = which;
    update |= WuRedraw;
  }
  Refresh(flags);
}

// The content is the larger of label and first emblem in each direction, then padding is added if
// there is a border. With border 2, ascent 12, descent 3 and a label 40 wide, the width is 40 + 4
// + 20 + 24 = 88 and the height 15 + 4 + 1 + 12 = 32. Without a border neither padding nor minimum
// size applies.
int GATE_WDGT::Planify(PAIR& size, int) {
  int w = LabelWidth(*this), h = LabelHeight(*this);
  if (emblems[0].flags & ICON::Made) {
    if (emblems[0].width > w) w = emblems[0].width;
    if (emblems[0].height > h) h = emblems[0].height;
  }
  int b = borderWidth;
  if (b) {
    w += 2 * b + 20 + ((holderFlags & WhCompact) ? 0 : 2 * ascent);
    if (w < 35) w = 35;
    h += 2 * b + ascent / 8 + 12;
    if (h < 21) h = 21;
  }
  size.Set(w, h);
  update &= ~WuLabel;
  return 1;
}

void GATE_WDGT::Render(AREA requested) {
  FRAME f;
  if (!BeginRender(requested, f, 1)) return;
  GRPH& g = *f.g;
  int W = Width(), H = Height();
  bool enabled = IsEnabled(), signalled = state & WsSignaled, check = holderFlags & WhCheckStyle;
  bool hovered = state & WsHovered, pressed = state & WsPressed;
  RenderGroundOf(f, enabled && signalled && check ? GateTickedGround : groundColour);
  int fw = borderWidth, fs = borderStyle;
  // Being held down under the cursor, or being ticked, overrides both the configured border and
  // the flat look. A flat button otherwise has a frame only while enabled and hovered.
  if ((hovered && pressed) || (signalled && check)) {
    fw = 1, fs = 1;
  } else if (holderFlags & WhFlat) {
    if (enabled && hovered)
      fw = 1, fs = 3;
    else
      fw = 0, fs = 0;
  }
  if (!(state & WsTransparent) && fw && fs) PNTR::RenderFrame(g, AREA(W, H), fw, fs, borderColour, 255, 15, 0);
  // An explicit choice wins. Otherwise a disabled button takes the second emblem, falling back to
  // the first if the second was never made.
  int which = selectedEmblem >= 0 ? selectedEmblem : (enabled ? 0 : ((emblems[1].flags & ICON::Made) ? 1 : 0));
  ICON& emblem = emblems[which];
  if (emblem.flags & ICON::Made) {
    int x = (holderFlags & WhEmblemRight) ? W - emblem.width - 3 : (W - emblem.width + 1) / 2;
    g.Depict(emblem, x, (H - emblem.height + 1) / 2);
  }
  if (IsFocused() && !pressed && !(state & WsNoFocusMark)) {
    AREA mark(5, 5, W - (borderStyle == 6 ? 7 : 6), H - 5);
    if (borderStyle == 0 || borderStyle == 10) mark = AREA(W, H);
    PNTR::RenderFrame(g, mark, 1, 8, 0x000000, 255, 15, 0);
    // The arrow of a default button is an alternative to the focus mark: it is left out whenever
    // the mark is drawn.
    if (holderFlags & WhCompact) RepaintImage(image, GateCompactTint, 50, mark);
  } else if ((holderFlags & WhDefault) && !(state & WsNoGuide)) {
    g.SetForeground(GateDefaultArrow);
    PNTR::RenderArrow(g, 6, (H - 10) / 2, 9, 1);
  }
  if (labelLength > 0 && !(state & WsLabelHidden)) {
    int lw = LabelWidth(*this);
    // A labelX of 0 means automatic placement. With W 100 and a label of 40 the text starts at 30;
    // a label wider than the button starts at 0, so its beginning stays visible.
    int x = labelX ? labelX : (holderFlags & WhEmblemRight) ? 5 : (W - lw >= 2 ? (W - lw) / 2 : 0);
    int rest = H - ascent - descent;
    int y = (rest > 0 ? rest : 0) / 2;
    if (enabled) {
      RenderLabel(g, x, y, textColour);
    } else {
      // The white copy, one pixel right and down, must come first so that the disabled ink lies
      // over it and gives an engraved look.
      RenderLabel(g, x + 1, y + 1, 0xFFFFFF);
      RenderLabel(g, x, y, WidgetDisabledInk);
    }
  }
  EndRender(f);
}

int GATE_WDGT::OnFocusIn(FCLZ_EVNT& e) {
  if (WDGT::OnFocusIn(e)) return 1;
  state |= WsFocused;
  Notify(WnMngrFocusIn);
  Redraw(e.words[4]);
  return 1;
}

int GATE_WDGT::OnFocusOut(FCLZ_EVNT& e) {
  StopRepeat();
  state &= ~WsFocused;
  Notify(WnMngrFocusOut);
  Redraw(e.words[4]);
  return 1;
}

// The tick is flipped before WnClick goes out, so whoever handles the click already sees the new
// state.
int GATE_WDGT::Trigger(int) {
  if (holderFlags & WhCheckStyle) SetSignaled(!(state & WsSignaled), WfTell);
  Notify(WnClick);
  return 1;
}

int GATE_WDGT::OnKeyPress(KYBD_EVNT& e) {
  if (!IsEnabled()) return 0;
  unsigned key = e.keyValue & 0xFFFF;
  // Return and Enter work without focus, while the space bar needs it. A shortcut of 0 means none
  // and is tested first, so that it cannot match an event whose combined value is 0.
  bool activate = key == KeyReturn || key == KeyEnter || (key == 0x20 && IsFocused()) ||
                  (shortcut && e.combined == shortcut) || (e.aux & KaMnemonic);
  if (!activate) return 0;
  Trigger(0);
  Redraw();
  return 1;
}

int GATE_WDGT::OnButtonPress(CRSR_EVNT& e) {
  if (!IsEnabled()) return 0;
  if (e.button == 3) {
    Notify(WnRightPress);
  } else if (e.button == 1 && Inside(*this, e)) {
    if (holderFlags & WhRepeat) StartRepeat();
    pressY = e.y;
    // WsPressed and pressY carry the press over to OnCursorMove and OnButtonRelease, which decide
    // whether it becomes a drag, a click or a release outside.
    state |= WsPressed;
    update |= WuRedraw;
    Notify(e.doubleClick ? BnDoubleClick : BnPress);
  }
  if (update) Render(AREA());
  return 1;
}

int GATE_WDGT::OnButtonRelease(CRSR_EVNT& e) {
  // A press that ran the repeat timer ends without WnClick. Otherwise the click counts only if the
  // cursor is still inside the button.
  if (repeatTimer) {
    StopRepeat();
  } else if (state & WsPressed) {
    if (Inside(*this, e)) {
      if (holderFlags & WhCheckStyle) SetSignaled(!(state & WsSignaled), WfTell);
      Notify(WnClick);
    } else {
      Notify(BnReleasedOutside);
    }
  }
  pressY = NoCoordinate;
  state &= ~WsPressed;
  Redraw();
  return 1;
}

int GATE_WDGT::OnCursorMove(CRSR_EVNT& e) {
  if (!IsEnabled()) return 0;
  // Only vertical travel counts: after a press at y 100, a move to 95 or 105 reports a drag and
  // one to 104 does not. pressY stays put, so further moves beyond the threshold report again.
  if ((state & WsPressed) && pressY != NoCoordinate && std::abs(e.y - pressY) >= 5) Notify(BnDragged);
  return 1;
}

int GATE_WDGT::OnCursorEnter(CRSR_EVNT&) {
  if (IsEnabled() && !(holderFlags & WhNoHand)) {
    SetViewCursor(LayView(), &Global.cursors[2]);
    // Remembers that this button set the cursor, so OnCursorLeave restores it even if the button
    // was disabled meanwhile, and leaves the cursor alone otherwise.
    state |= WsCursorSet;
  }
  state |= WsHovered;
  Redraw();
  return 1;
}

int GATE_WDGT::OnCursorLeave(CRSR_EVNT&) {
  if (state & WsCursorSet) {
    SetViewCursor(LayView(), nullptr);
    state &= ~WsCursorSet;
  }
  state &= ~WsHovered;
  Redraw();
  return 1;
}

void GATE_WDGT::StartRepeat() {
  StopRepeat();
  unsigned ticket = StartWidgetTimer(&GATE_WDGT::TriggerTick, this, RepeatTag, 200);
  // The release store pairs with the acquire load in TriggerTick. A tick that runs before the
  // ticket is stored sees 0 and sends nothing.
  __atomic_store_n(&repeatTimer, ticket, __ATOMIC_RELEASE);
}

void GATE_WDGT::StopRepeat() { StopWidgetTimer(repeatTimer); }

int GATE_WDGT::TriggerTick(VRNT* v) {
  GATE_WDGT* b = static_cast<GATE_WDGT*>(TimerWidget(v, RepeatTag));
  // The null test must come first, as the other two conditions read the button. Without focus no
  // step is sent.
  if (!b || !__atomic_load_n(&b->repeatTimer, __ATOMIC_ACQUIRE) || !b->IsFocused()) return 0;
  b->Notify(WnRepeatStep);
  return 1;
}

// ---- check box ------------------------------------------------------------------------------

FLAG_WDGT::FLAG_WDGT() { FlagDefaults(); }

FLAG_WDGT::~FLAG_WDGT() {}

void FLAG_WDGT::FlagDefaults() {
  kind = WdgtFlag;
  textColour = 0x000000;
  groundColour = 0xFFFFFF;
  borderWidth = 2;
  borderStyle = 1;
  borderColour = 0x000000;
}

void FLAG_WDGT::Erase() {
  WDGT::Erase();
  FlagDefaults();
}

void FLAG_WDGT::Redraw(unsigned cause) {
  update |= WuLook;
  if (!(cause & FcSetter)) Render(AREA());
}

// The box is 12 plus both borders, and a label adds its width and 12. With border 2 and a label 50
// wide that gives 16 + 62 = 78; Render starts the text 8 after the box, which leaves 4 at the end.
int FLAG_WDGT::Planify(PAIR& size, int) {
  int box = borderWidth ? 2 * borderWidth + 12 : 12;
  int w = box, h = box;
  if (labelLength > 0) {
    w += LabelWidth(*this) + 12;
    if (LabelHeight(*this) > h) h = LabelHeight(*this);
  }
  size.Set(w, h);
  update &= ~WuLabel;
  return 1;
}

int FLAG_WDGT::OnFocusIn(FCLZ_EVNT& e) {
  if (WDGT::OnFocusIn(e)) return 1;
  state |= WsFocused;
  Redraw(e.words[4]);
  return 1;
}

int FLAG_WDGT::OnFocusOut(FCLZ_EVNT& e) {
  // Dropping WsPressed as well means that a button release after the focus is lost no longer
  // toggles the box.
  state &= ~(WsFocused | WsPressed);
  Redraw(e.words[4]);
  return 1;
}

// Shared with the radio button. Unlike on a push button, Return and Enter do not activate.
int FLAG_WDGT::IsActivation(const KYBD_EVNT& e) const {
  unsigned key = e.keyValue & 0xFFFF;
  return (key == 0x20 && IsFocused()) || (shortcut && e.combined == shortcut) || (e.aux & KaMnemonic);
}

int FLAG_WDGT::OnKeyPress(KYBD_EVNT& e) {
  if (!IsEnabled() || !IsActivation(e)) return 0;
  SetSignaled(!(state & WsSignaled), WfTell);
  Redraw();
  return 1;
}

// A press only arms the widget; the state changes in OnButtonRelease, so moving off before
// releasing cancels it.
int FLAG_WDGT::OnButtonPress(CRSR_EVNT& e) {
  if (!IsEnabled() || e.button == 3) return 0;
  if (e.button == 1) state |= WsPressed;
  return 1;
}

int FLAG_WDGT::OnButtonRelease(CRSR_EVNT& e) {
  if ((state & WsPressed) && Inside(*this, e)) SetSignaled(!(state & WsSignaled), WfTell);
  state &= ~WsPressed;
  Redraw();
  return 1;
}

void FLAG_WDGT::RenderSurround(FRAME& f) {
  int ground = surroundColour;
  // A patterned surround gives way to the plain widget ground while the focus mark is shown.
  if (IsFocused() && !(state & WsNoFocusMark) && ground == CheckPattern) ground = WidgetGround;
  RenderGroundOf(f, ground);
}

void FLAG_WDGT::RenderMarkAndLabel(FRAME& f, int markX, int labelX) {
  int W = Width(), H = Height();
  if (IsFocused() && !(state & WsNoFocusMark) && markX < W)
    PNTR::RenderFrame(*f.g, AREA(markX, 0, W, H), 1, 8, 0x000000, 255, 15, 0);
  // The text sits on the bottom edge: with height 20, ascent 11 and descent 3 it starts at y 6.
  if (labelLength > 0) RenderLabel(*f.g, labelX, H - ascent - descent, textColour);
}

void FLAG_WDGT::Render(AREA requested) {
  FRAME f;
  if (!BeginRender(requested, f, 1)) return;
  GRPH& g = *f.g;
  // The box is a square whose side is the widget's height, so the mark and label positions below
  // are counted from S.
  int S = Height(), b = borderWidth;
  RenderSurround(f);
  if (b) PNTR::RenderFrame(g, AREA(S, S), b, borderStyle, borderColour, 255, 15, 0);
  AREA inside(b, b, S - b, S - b);
  // A disabled box is not filled, which leaves the surround showing through it.
  if (IsEnabled()) PNTR::RenderGround(g, inside, groundColour, 255, PAIR(f.where.left, f.where.top));
  if (state & WsSignaled) {
    // The tick scales with the inner side: S 16 and border 2 give I 12, so it starts at x 4, y 3
    // with size 3. Below 4 the division would give 0, hence the minimum of 1.
    int I = S - 2 * b;
    g.SetForeground(IsEnabled() ? textColour : WidgetDisabledInk);
    PNTR::RenderHack(g, b + I / 5, b + 1, I < 4 ? 1 : I / 4);
  }
  RenderMarkAndLabel(f, S + 4, S + 8);
  EndRender(f);
}

// ---- radio button ---------------------------------------------------------------------------

FORK_WDGT::FORK_WDGT() : previous(nullptr), next(nullptr) { ForkDefaults(); }

// Leaves the chain before the object goes, or the neighbours would keep pointers to it.
FORK_WDGT::~FORK_WDGT() { Unlink(); }

void FORK_WDGT::ForkDefaults() {
  kind = WdgtFork;
  textColour = 0x000000;
  groundColour = 0xFFFFFF;
  borderWidth = 0;
  borderStyle = 0;
  borderColour = 0x000000;
}

// Joins the two neighbours to each other and clears both links, so a second call does nothing.
void FORK_WDGT::Unlink() {
  if (previous) previous->next = next;
  if (next) next->previous = previous;
  previous = next = nullptr;
}

void FORK_WDGT::Erase() {
  Unlink();
  FLAG_WDGT::Erase();
  // Must follow the base Erase, which sets the check box's kind and border.
  ForkDefaults();
}

// Turning one button on first turns off the others in both directions. Those calls pass 0 and so
// skip the loops, which ends the recursion after one level. The test against this stops the walk
// if the chain is a ring. WnRadio goes out for turning off as well as on.
int FORK_WDGT::SetSignaled(int on, unsigned flags) {
  if (on) {
    for (FORK_WDGT* p = previous; p && p != this; p = p->previous) p->SetSignaled(0, flags | 0x220000);
    for (FORK_WDGT* n = next; n && n != this; n = n->next) n->SetSignaled(0, flags | 0x220000);
  }
  int result = WDGT::SetSignaled(on, flags);
  Notify(WnRadio);
  return result;
}

int FORK_WDGT::Planify(PAIR& size, int) {
  int w = 15, h = 15;
  if (labelLength > 0) {
    w += LabelWidth(*this) + 11;
    if (LabelHeight(*this) > h) h = LabelHeight(*this);
  }
  size.Set(w, h);
  update &= ~WuLabel;
  return 1;
}

int FORK_WDGT::OnFocusIn(FCLZ_EVNT& e) {
  // Tabbing onto an unset button is swallowed without taking focus when another in the group is
  // set, so Tab lands on the chosen one. If none is set, or the button is flat, focus is taken as
  // usual.
  if ((e.words[4] & FcTab) && !(state & WsSignaled) && !(holderFlags & WhFlat)) {
    for (FORK_WDGT* p = previous; p && p != this; p = p->previous)
      if (p->state & WsSignaled) return 1;
    for (FORK_WDGT* n = next; n && n != this; n = n->next)
      if (n->state & WsSignaled) return 1;
  }
  return FLAG_WDGT::OnFocusIn(e);
}

int FORK_WDGT::OnKeyPress(KYBD_EVNT& e) {
  if (!IsEnabled()) return 0;
  if (IsActivation(e)) {
    // Activation sets and never toggles: a radio button is cleared through another member of its
    // group.
    SetSignaled(1, WfTell);
    Redraw();
    return 1;
  }
  unsigned key = e.keyValue & 0xFFFF;
  FORK_WDGT* neighbour = nullptr;
  if (key == KeyUp || key == KeyLeft)
    neighbour = previous;
  else if (key == KeyDown || key == KeyRight)
    neighbour = next;
  else
    return 0;
  // At the end of an open chain the arrow key is left unhandled rather than wrapping round.
  if (!neighbour) return 0;
  // Focus moves before the choice does, and WnFocusIn is sent only if the neighbour really
  // received it. Setting the neighbour then clears this button through the chain.
  neighbour->SendFocus(1, 0x410002);
  if (neighbour->IsFocused()) neighbour->Notify(WnFocusIn);
  neighbour->SetSignaled(1, WfTell | WfRender);
  return 1;
}

int FORK_WDGT::OnButtonRelease(CRSR_EVNT& e) {
  if ((state & WsPressed) && Inside(*this, e)) SetSignaled(1, WfTell);
  state &= ~WsPressed;
  Redraw();
  return 1;
}

void FORK_WDGT::Render(AREA requested) {
  FRAME f;
  if (!BeginRender(requested, f, 1)) return;
  int S = Height();
  bool enabled = IsEnabled();
  RenderSurround(f);
  // The ring is drawn straight into image, not through the frame's graphics object, and must
  // follow the surround, which would otherwise paint over it.
  draw_svg_radio(0, 0, S, S, enabled ? textColour : WidgetDisabledInk, enabled ? groundColour : WidgetGround, RadioRing,
                 (state & WsSignaled) ? 1 : 0, image);
  RenderMarkAndLabel(f, S + 3, S + 7);
  EndRender(f);
}
