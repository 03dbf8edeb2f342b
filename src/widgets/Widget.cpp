// The widget base: defaults, setters, configuration, pop-up deployment,
// label lines, layout and the drawing frame every kind shares.
#include "widgets/Widget.h"

#include <cstring>

#include "core/Services.h"
#include "core/Tag.h"
#include "imaging/Alpha.h"
#include "imaging/FreeType.h"
#include "sys/System.h"
#include "widgets/Globals.h"
#include "widgets/Painter.h"
#include "widgets/View.h"

namespace {
// Holds the state and drawing steps that widget kinds build on. Setters store a value, note in
// update what it affects, and draw at once only if their flags ask for it. Drawing runs from
// BeginRender through RenderGroundOf and the painting to EndRender, which must follow each
// BeginRender that returned 1, because the port is then held and its clip narrowed. The holder
// supplies the port, hears notifications and opens the pop-up window. Planify and RenderLabel both
// cut lines with GetLabelLine, so measuring and drawing follow the same breaking rules.
constexpr char16_t GuideMark = 0x00A7;
constexpr uint32_t FontTag = Tag4("FONT");

// The index of the first guide mark, or the length.
int16_t ShownLength(const TEXT<char16_t>& label) {
  // "Open§Opens a file" gives 4. Larger results are capped at 0x7FFF because the length is kept in
  // 16 bits.
  for (long i = 0; i < label.count; ++i)
    if (label.data[i] == GuideMark) return int16_t(i > 0x7FFF ? 0x7FFF : i);
  return int16_t(label.count > 0x7FFF ? 0x7FFF : label.count);
}
}  // namespace

void SetViewCursor(VIEW* view, CRSR* cursor) {
  if (!view) return;
  view->currentCursor = cursor ? cursor : view->defaultCursor;
  if (Platform && view->window.window)
    Platform->SetWindowCursor(view->window.window, view->currentCursor ? view->currentCursor->cursor : nullptr);
}

unsigned StartWidgetTimer(int (*tick)(VRNT*), WDGT* widget, uint32_t tag, int period) {
  VRNT callback(reinterpret_cast<void*>(tick), VRNT::Tick, 0);
  // The tag and the Record flag are what TimerWidget checks before it casts the pointer back to a
  // widget.
  VRNT object(widget, tag, VRNT::Record);
  return SubmitService(ServiceTimer, nullptr, callback, object, period, -1, 0, nullptr);
}

void StopWidgetTimer(unsigned& ticket) {
  // The exchange hands the ticket to one caller only; a second stop finds 0 and does not join
  // again.
  unsigned job = __atomic_exchange_n(&ticket, 0u, __ATOMIC_ACQ_REL);
  // No limit on the wait: the widget must not go before its last tick has.
  if (job) JoinService(ServiceTimer, job, -1);
}

WDGT* TimerWidget(const VRNT* value, uint32_t tag) {
  if (!value || value->tag != tag || !(value->flags & VRNT::Record)) return nullptr;
  return static_cast<WDGT*>(value->pointer);
}

WDGT::WDGT() { Defaults(); }

WDGT::~WDGT() {
  // The qualified call names the base version, the one left once derived destructors have run. The
  // holder must still exist if the widget is deployed.
  if (state & WsDeployed) WDGT::Deploy(0, 0, 0, 0);
  GiveBackFont();
}

void WDGT::Defaults() {
  kind = WdgtLabel;
  category = WdgtSimple;
  id = 0;
  holderFlags = 0;
  area.Clear();
  textColour = WidgetInk;
  groundColour = CheckPattern;
  surroundColour = CheckPattern;
  borderColour = WidgetInk;
  borderWidth = 0;
  borderStyle = 0;
  innerMargin = 0;
  spacing = 0;
  font = nullptr;
  ascent = descent = 0;
  mnemonic = -1;
  labelLength = 0;
  shortcut = 0;
  state = 0;
  update = WuFirst | WuUnconfigured;
  holder = nullptr;
}

void WDGT::Erase() {
  // The pop-up has to close before Defaults, which clears both the holder and the deployed state
  // that closing needs.
  if (state & WsDeployed) Deploy(0, 0, 0, 0);
  GiveBackFont();
  Defaults();
  image.Erase();
}

void WDGT::Notify(unsigned code, void* data) {
  if (holder) holder->OnWidgetNotify(this, id, value, data, code);
}

// Calls the handler directly and notifies nobody. A handler may refuse, so callers look at
// WsFocused afterwards to learn whether the focus really changed.
int WDGT::SendFocus(int in, unsigned cause) {
  FCLZ_EVNT e{uint16_t(in ? EvntFocusIn : EvntFocusOut), 0, nullptr, {0, 0, 0, 0, cause}};
  return in ? OnFocusIn(e) : OnFocusOut(e);
}

// ---- configuration and setters ----------------------------------------------------------

int WDGT::Configure(unsigned newId, char16_t const* text, VRNT v, WDGT_HLDR* newHolder, unsigned flags) {
  id = newId;
  // The caller may pass the label's own buffer; assigning it to itself is skipped.
  if (text != label.data) label = text ? text : u"";
  labelLength = ShownLength(label);
  mnemonic = -1;
  update |= WuLabel;
  // An untagged value leaves the old one in place. The shift and the mask carry bits from the
  // holder flags and from update straight into value flags, so these sets of constants must stay
  // aligned, and the call must come before update is cleaned below.
  if (v.tag) SetValue(v, ((flags >> 11) & WfKeepCaret) | (update & WfReset));
  holder = newHolder;
  holderFlags = flags;
  FREE_FONT* standard = Global.fonts[0];
  if (standard != font) {
    font = standard;
    ascent = standard ? standard->ascent : 0;
    descent = standard ? standard->descent : 0;
    update |= WuLabel | WuGeometry;
  }
  state = (flags & WhHidden) ? state & ~WsVisible : state | WsVisible;
  state = (flags & WhDisabled) ? state & ~WsEnabled : state | WsEnabled;
  state = (flags & WhSignaled) ? state | WsSignaled : state & ~WsSignaled;
  state = (flags & WhLabelHidden) ? state | WsLabelHidden : state & ~WsLabelHidden;
  state = (flags & WhFollower) ? state | WsNoFocusMark : state & ~WsNoFocusMark;
  update &= ~(WuFirst | WuUnconfigured | WuConfigured);
  update |= WuConfigured;
  return 1;
}

// With WfReset the value becomes the baseline for ResetValue and counts as unchanged. Setting 5
// with WfReset and then 7 with WfTell leaves value 7, resetValue 5 and both WsChanged and
// WsAnnounced set; ResetValue brings 5 back. WfSilent drops the notification but not the
// WsAnnounced mark.
void WDGT::SetValue(VRNT v, unsigned flags) {
  value = v;
  if (flags & WfReset) {
    resetValue = v;
    state &= ~(WsAnnounced | WsChanged);
    update |= WuContent;
    if (flags & WfRender) Render(AREA());
    return;
  }
  state |= WsChanged;
  if (flags & WfTell) {
    state |= WsAnnounced;
    if (!(flags & WfSilent)) Notify(WnValue);
  } else {
    state &= ~WsAnnounced;
  }
  update |= WuContent;
  if (flags & WfRender) Render(AREA());
}

void WDGT::ResetValue(unsigned flags) {
  // This goes first because in the check style it writes a truth value into value, which SetValue
  // then replaces with the baseline.
  SetSignaled((holderFlags & WhSignaled) ? 1 : 0, 0);
  VRNT copy(resetValue);
  SetValue(copy, flags);
  // SetValue without WfReset marks the value as changed, so the marks are taken off again here.
  state &= ~(WsAnnounced | WsChanged);
}

int WDGT::SetSignaled(int on, unsigned flags) {
  bool now = (state & WsSignaled) != 0;
  if (bool(on) != now) {
    state ^= WsSignaled;
    if (holderFlags & WhCheckStyle) {
      value.SetBool(on != 0);
      state |= WsChanged;
    }
    if (flags & WfTell) {
      state |= WsAnnounced;
      Notify(WnValue);
    }
    update |= WuContent;
  }
  Refresh(flags);
  return (state & WsSignaled) ? 1 : 0;
}

void WDGT::SetLabel(char16_t const* text, unsigned flags) {
  if (text != label.data) label = text ? text : u"";
  labelLength = ShownLength(label);
  // The old index belonged to the old text; -1 matches no character in GetLabelLine, so nothing is
  // underlined.
  mnemonic = -1;
  update |= WuLabel;
  if (flags & WfRender) Render(AREA());
}

void WDGT::SetFont(FREE_FONT* f, unsigned flags) {
  if (f != font) {
    font = f;
    ascent = f ? f->ascent : 0;
    descent = f ? f->descent : 0;
    update |= WuLabel | WuGeometry;
  }
  Refresh(flags);
}

void WDGT::HoldFont(FREE_FONT* f, unsigned flags) {
  if (f != heldFont) {
    // The new font is retained before the old one is released, in case both belong to the same
    // face. A null font only gives the old one back.
    if (f && f->face) f->face->RetainFont(*f, 1);
    GiveBackFont();
    heldFont = f;
  }
  SetFont(f, flags);
}

void WDGT::GiveBackFont() {
  FREE_FONT* f = heldFont;
  heldFont = nullptr;
  // The widget stops using the font before releasing it, so that no pointer to a font it no longer
  // holds stays behind.
  if (font == f) SetFont(nullptr, 0);
  if (f && f->face) f->face->ReleaseFont(*f, 1);
}

void WDGT::TakeArea(AREA a) {
  if (a == area) return;
  area = a;
  if ((state & WsFocused) && !a.IsValid()) {
    SendFocus(0, FcSetter | FcDropped);
    // An invalid area cannot keep the focus; the holder is told only if the handler let it go.
    if (!(state & WsFocused)) Notify(WnFocusOut);
  }
  update |= WuArea | WuGeometry;
}

void WDGT::SetArea(AREA a, unsigned flags) {
  TakeArea(a);
  Refresh(flags);
}

int WDGT::SetFocused(int on, unsigned flags) {
  unsigned cause = flags | FcSetter;
  if (on) {
    SendFocus(1, cause);
    if ((state & WsFocused) && !(flags & FcSilent)) Notify(WnFocusIn);
  } else if (state & WsFocused) {
    SendFocus(0, cause);
    if (!(state & WsFocused) && !(flags & FcSilent)) Notify(WnFocusOut);
  }
  Refresh(flags);
  return (state & WsFocused) ? 1 : 0;
}

void WDGT::SetColors(int text, int ground, int surround, unsigned flags) {
  // NoCoordinate stands for "leave this colour as it is".
  const int none = NoCoordinate;
  if (text != none && text != textColour) textColour = text, update |= WuRedraw;
  if (ground != none && ground != groundColour) groundColour = ground, update |= WuRedraw;
  if (surround != none && surround != surroundColour) surroundColour = surround, update |= WuRedraw;
  Refresh(flags);
}

void WDGT::SetBorder(int width, unsigned style, int colour) {
  if (width == borderWidth && style == borderStyle && colour == borderColour) return;
  // Width and style exist only together: width 2 with style 0 ends as 0 and 0. A negative colour
  // other than NoCoordinate selects WidgetInk.
  if (!width) style = 0;
  if (!style) width = 0;
  borderWidth = int16_t(width);
  borderStyle = uint8_t(style);
  if (colour != NoCoordinate) borderColour = colour < 0 ? WidgetInk : colour;
  update |= WuGeometry;
}

unsigned WDGT::SetState(unsigned bits, int on, unsigned flags) {
  // Only the upper 16 bits can be changed here: 0x00030001 acts as 0x00030000.
  bits &= ~0xFFFFu;
  state = on ? state | bits : state & ~bits;
  if (bits & WsNoGuide) update |= WuContent;
  Refresh(flags);
  return state & bits;
}

int WDGT::SetVisible(int on, unsigned flags) {
  if (bool(on) != bool(state & WsVisible)) {
    state ^= WsVisible;
    update |= on ? (WuArea | WuRedraw) : WuRedraw;
    // Hiding does not refresh, as BeginRender turns an invisible widget away.
    if (on) Refresh(flags);
  }
  return (state & WsVisible) ? 1 : 0;
}

int WDGT::SetEnabled(int on, unsigned flags) {
  if (bool(on) != bool(state & WsEnabled)) {
    if (on) {
      state |= WsEnabled;
    } else {
      // Focus and hover are dropped while WsEnabled is still set, so the handlers run on an
      // enabled widget.
      if (state & WsFocused) {
        SendFocus(0, FcSetter | FcDropped);
        if (!(state & WsFocused)) Notify(WnFocusOut);
      }
      if (state & WsHovered) {
        CRSR_EVNT leave{};
        OnCursorLeave(leave);
      }
      state &= ~WsEnabled;
    }
    update |= WuRedraw;
  }
  Refresh(flags);
  return (state & WsEnabled) ? 1 : 0;
}

int WDGT::LayGuide(PAIR, TEXT<char16_t>& text) {
  if (state & WsNoGuide) return 0;
  if (labelLength < label.count) {  // a guide mark
    // The guide starts after the mark: with labelLength 4 it begins at index 5. An empty one
    // returns 0 without asking the holder.
    text = TEXT<char16_t>(label.data + labelLength + 1);
    return text.count ? 1 : 0;
  }
  return holder ? holder->LayWidgetGuide(this, text) : 0;
}

int WDGT::IsValid() { return area.IsValid() ? 1 : 0; }

// ---- pop-ups ------------------------------------------------------------------------------

int WDGT::Deploy(int show, int x, int y, unsigned flags) {
  if (!(holderFlags & WhPopup)) return 0;
  // A pop-up already open is only redrawn; the new x and y are ignored.
  if (show && (state & WsDeployed)) {
    update |= WuRedraw;
    Render(AREA());
    return 1;
  }
  if (show) {
    AREA a(x, y, x + Width(), y + Height());
    // The area goes by reference, so the holder can change it before TakeArea stores it. The last
    // argument carries 1 to open and 2 to close.
    if (!holder || !holder->OnWidgetDeploy(this, a, AREA(), PAIR(0, 0), nullptr, flags | 1)) return 0;
    TakeArea(a);
    // Set before the focus goes in, so that drawing from a focus handler already asks the holder
    // for the pop-up's port.
    state |= WsDeployed | WsVisible;
    if (!(flags & 0x40)) state |= WsDeployedFocus;
    SendFocus(1, FcSetter | FcDropped);
    if (state & WsFocused) Notify(WnFocusIn);
    return 1;
  }
  // FcHiding is added to the cause, so a focus handler that passes it on to Deploy does not have
  // focus-out sent a second time.
  if (!(flags & FcHiding) && (state & WsFocused)) {
    SendFocus(0, flags | FcHiding | FcSetter | FcDropped);
    if (!(state & WsFocused) && !(flags & FcSilent)) Notify(WnFocusOut);
  }
  Refresh(flags);
  state &= ~(WsDeployed | WsDeployedFocus | WsVisible);
  AREA none;
  if (holder) holder->OnWidgetDeploy(this, none, AREA(), PAIR(0, 0), nullptr, 2);
  return 1;
}

// ---- handlers -----------------------------------------------------------------------------

int WDGT::OnFocusIn(FCLZ_EVNT& e) {
  // Returning 1 refuses the focus. 0 only lets a derived handler go on; WsFocused is not set here.
  if (!(state & WsEnabled) || (state & WsSuspended)) return 1;
  unsigned cause = e.words[4];
  if ((cause & FcTab) && (holderFlags & (WhKeepCaret | WhNoTab))) return 1;
  if ((cause & (FcClick | FcMnemonic)) && (holderFlags & WhNoClickFocus)) return 1;
  return 0;
}

void WDGT::LosePort() {
  if (holder) holder->LoseWidgetPort(this);
}

int WDGT::OnMessage(MSSG_EVNT& e) {
  if (e.code == MsgSatelliteRepaint) {
    if (!(state & WsDeployed)) return 0;
    AREA a;
    // The rectangle is read as raw bytes from data1 onwards, so the sender must have laid it out
    // across the fields there.
    memcpy(static_cast<void*>(&a), &e.data1, sizeof a);
    Render(a);
    return 1;
  }
  if (e.code == MsgSatelliteClosed && (state & WsFocused)) {
    SendFocus(0, FcSetter);
    if (!(state & WsFocused)) Notify(WnFocusOut);
  }
  return 0;
}

// ---- label lines --------------------------------------------------------------------------

int WDGT::AlternateFont(FREE_FONT*& other) const {
  other = nullptr;
  // The value doubles as carrier of a second font. Only when it holds one does a carriage return
  // in the label switch between the two fonts.
  if (value.tag != FontTag || !(value.flags & 2) || !value.pointer) return 0;
  other = static_cast<FREE_FONT*>(value.pointer);
  return 1;
}

// Returns the number of characters in the line, with its width in size.x and the mnemonic's offset
// and width in mark. At 10 pixels a character and width 65, "ab cd ef" overflows at 'e' and breaks
// at the blank before it: the result is 5 and size.x is 50. A newline at start gives 0.
int WDGT::GetLabelLine(int start, int width, FREE_FONT* f, PAIR& size, PAIR& mark) {
  size.Set(0, 0);
  mark.Set(0, 0);
  if (!f || start < 0 || start >= labelLength) return 0;
  FREE_FONT* other;
  bool carriage = AlternateFont(other);
  int end = labelLength, blank = -1, amp = -1, w = 0;
  bool breaking = true;
  for (int i = start; i < labelLength; ++i) {
    char16_t c = label.data[i];
    if (c == '\n' || (carriage && c == '\r')) {
      end = i;
      break;
    }
    int cw = f->Measure(&c, 1, spacing);
    if (breaking && w + cw > width) {
      // A blank at start itself does not count, since breaking there would give an empty line.
      if (blank > start) {
        end = blank;
        break;
      }
      if (amp >= start) {
        end = amp + 1;
        break;
      }
      // With no blank or '&' to break at, the cut falls one character before the overflow, if at
      // least 11 remain. Thirty letters of 10 pixels at width 100 give lines of 9, 9 and 12, the
      // last one running over.
      if (labelLength - i >= 11 && i - 1 > start) {
        end = i - 1;
        break;
      }
      breaking = false;  // too few characters left: the line does not break
    }
    if (IsBlank(c)) blank = i;
    if (c == '&') amp = i;
    w += cw;
  }
  int lineWidth = 0;
  // Measured again because w may include characters beyond the chosen break.
  for (int i = start; i < end; ++i) {
    if (i == mnemonic) mark.x = lineWidth;
    int cw = f->Measure(label.data + i, 1, spacing);
    if (i == mnemonic) mark.y = cw;
    lineWidth += cw;
  }
  size.x = lineWidth;
  return end - start;
}

int WDGT::Planify(PAIR& size, int width) {
  update &= ~WuLabel;
  if (labelLength <= 0) {
    size.Set(32, 16);
    return 1;
  }
  // The 8 pixels are the margin of 4 on each side of the text, which Render also leaves on the
  // left.
  int limit = width > 0 ? width - 8 : 492;
  FREE_FONT* other;
  bool carriage = AlternateFont(other);
  bool alternate = false;
  int widest = 0, lines = 0, start = 0;
  while (start < labelLength) {
    char16_t c = label.data[start];
    if (carriage && c == '\r') {
      alternate = !alternate;
      ++start;
      continue;
    }
    PAIR line, mark;
    FREE_FONT* f = alternate ? other : font;
    int n = GetLabelLine(start, alternate ? 800 : limit, f, line, mark);
    // A zero count at a newline is an empty line and still takes height; any other zero would not
    // advance, so the loop ends.
    if (n <= 0 && c != '\n') break;
    int lw = line.x + (alternate ? 25 : 0);
    if (lw > widest) widest = lw;
    ++lines;
    start += n;
    // The newline or blank that ended the line is swallowed; after a break behind '&' there is
    // none to skip.
    if (start < labelLength && (label.data[start] == '\n' || (n > 0 && IsBlank(label.data[start])))) ++start;
  }
  int w = widest + 2 * borderWidth + 8, h = lines * LineHeight() + 2 * borderWidth + 2;
  size.Set(w > 32 ? w : 32, h > 16 ? h : 16);
  return 1;
}

void WDGT::RenderLabel(GRPH& g, int x, int y, int colour) {
  FREE_FONT* other;
  bool carriage = AlternateFont(other);
  bool alternate = false;
  int h = Height(), lh = LineHeight();
  // Lines wrap only if the box is higher than two text lines plus 4: with ascent 12 and descent 4,
  // from height 37 on. Lower boxes get a limit no ordinary line reaches.
  int limit = h > 2 * (ascent + descent) + 4 ? Width() - 8 : 0xFFFFFF;
  int start = 0;
  while (start < labelLength && y < h - 2) {
    char16_t c = label.data[start];
    if (carriage && c == '\r') {
      alternate = !alternate;
      ++start;
      continue;
    }
    FREE_FONT* f = alternate ? other : font;
    if (!f) break;
    int ink = alternate ? 0x000090 : colour;
    g.SetForeground(ink);
    g.textColour = ink;
    g.SetFont(f);
    g.letterSpacing = spacing;
    PAIR line, mark;
    int n = GetLabelLine(start, alternate ? 800 : limit, f, line, mark);
    if (n <= 0 && c != '\n') break;
    int lx = x + (alternate ? 25 : 0);
    if (n > 0) g.Script(label.data + start, n, lx, y);
    if (mark.y > 0) {
      // The underline is one pixel high; mark.y holds the width of the mnemonic, not a vertical
      // position.
      AREA under(lx + mark.x, y + ascent + 2, lx + mark.x + mark.y, y + ascent + 3);
      PNTR::RenderGround(g, under, ink, 255, PAIR(0, 0));
    }
    start += n;
    if (start < labelLength && (label.data[start] == '\n' || (n > 0 && IsBlank(label.data[start])))) ++start;
    y += lh;
  }
}

// ---- layout and drawing ---------------------------------------------------------------------

void WDGT::Distribute() {
  if (area.IsValid() && holder) {
    PAIR offset;
    AREA clip;
    GRPH* port = holder->LayWidgetPort(this, offset, clip, (state & WsDeployed) ? 1 : 0);
    if (port) {
      int depth = port->depth ? port->depth : 32;
      // The image is remade only when its size no longer fits. Without a port it is left for
      // BeginRender to configure.
      if (!image.IsValid() || image.width != Width() || image.height != Height())
        image.Configure(Width(), Height(), depth, 0, 0);
    }
  }
  MarkDistributed();
}

// On 0 neither the port nor the context is held, so EndRender must not be called. An empty
// request, or WuGround in update, makes the whole clip dirty.
int WDGT::BeginRender(AREA requested, FRAME& f, int ownImage) {
  if (!(state & WsVisible) || (state & WsSuspended) || !area.IsValid() || !holder) return 0;
  f.port = holder->LayWidgetPort(this, f.offset, f.clip, (state & WsDeployed) ? 1 : 0);
  if (!f.port) return 0;
  if (update & WuLayout) Distribute();
  f.full = (update & WuGround) ? 1 : 0;
  if (!requested.IsEmpty() && !f.full) {
    f.dirty = AREA(requested.left + f.offset.x, requested.top + f.offset.y, requested.right + f.offset.x,
                   requested.bottom + f.offset.y);
    f.dirty.Clip(f.clip);
  } else {
    f.dirty = f.clip;
  }
  // Area 10,10,110,40 with offset 5,20 lies at 15,30,115,60 in the port; a clip of 0,0,100,50
  // leaves 15,30,100,50 to draw.
  f.where = AREA(area.left + f.offset.x, area.top + f.offset.y, area.right + f.offset.x, area.bottom + f.offset.y);
  AREA c = f.where;
  c.Clip(f.dirty);
  if (!c.IsValid()) return 0;
  if (ownImage) {
    if (!image.IsValid() || image.width != Width() || image.height != Height()) {
      if (!image.Configure(Width(), Height(), f.port->depth ? f.port->depth : 32, 0, 0)) return 0;
    }
    if (!f.ctx.Configure(image)) return 0;
    f.ctx.Hold();
    f.g = &f.ctx;
  }
  // The port is held last, after each step that can fail, so the early returns have nothing to
  // undo on it.
  f.port->Hold();
  f.saved = f.port->clip;
  f.port->Clip(c);
  return 1;
}

void WDGT::RenderGroundOf(FRAME& f, int colour) {
  if (!f.g) return;
  AREA all(Width(), Height());
  if (state & WsTransparent) {
    // A transparent widget starts from what the port already shows beneath it.
    f.port->Export(*f.g, f.where.left, f.where.top, 0, 0, Width(), Height());
    if (f.port->depth < 32) image.RaiseAlpha(all);
  } else {
    PNTR::RenderGround(*f.g, all, colour, 255, PAIR(f.where.left, f.where.top));
  }
}

void WDGT::EndRender(FRAME& f) {
  if (f.g) {
    // The whole image is copied while the narrowed clip is still in force, so only the dirty part
    // reaches the port.
    f.port->Import(image, 0, 0, f.where.left, f.where.top, Width(), Height());
    f.ctx.Release();
    f.ctx.Free();
    f.g = nullptr;
  }
  f.port->Clip(f.saved);
  f.port->Release();
  // Label, content and geometry bits are left standing; drawing does not settle those.
  update &= ~(WuRedraw | WuArea);
  state |= WsRendered;
}

void WDGT::Render(AREA requested) {
  FRAME f;
  if (!BeginRender(requested, f, 1)) return;
  RenderGroundOf(f, groundColour);
  int w = Width(), h = Height();
  if (borderWidth) PNTR::RenderFrame(*f.g, AREA(w, h), borderWidth, borderStyle, borderColour, 255, 15, 0);
  if (labelLength > 0) {
    int y = (h - ascent - descent) / 2;
    // The smaller value wins. At height 40, ascent 12, descent 4 and border 1 the centred 12 gives
    // way to 3, so tall boxes start at the top; at height 20 the centred 2 stays.
    if (borderWidth + 2 < y) y = borderWidth + 2;
    RenderLabel(*f.g, borderWidth + 4, y, textColour);
  }
  EndRender(f);
}
