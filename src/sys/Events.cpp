// The event loop and view messages.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "sys/System.h"
#include "sys/WindowListener.h"

static int RoundHalf(double v) { return int(v + 0.5); }

// Fills the whole record from the platform event. Letters go into keyValue in lower case, so 'A'
// (65) gives 97 and shift shows only in the modifiers. With Control held, a control code is turned
// back into its letter: Control+C arrives as 3, and 3 | 0x60 is 0x63, 'c'.
void SYST_GRPH::MakeKeyRecord(const PEVT& e, unsigned modifiers, KYBD_EVNT& k) {
  memset(&k, 0, sizeof k);
  k.kind = e.kind == EvKeyDown ? EvntKeyPress : EvntKeyRelease;
  k.keyCode = unsigned(e.keyCode);
  k.window = e.window;
  int n = e.charCount < 0 ? 0 : (e.charCount > 4 ? 4 : e.charCount);
  for (int i = 0; i < n; ++i) k.characters[i] = e.chars[i];
  unsigned c = n ? e.chars[0] : 0;
  // Option that yielded a printable character has done its work in choosing it, so the record
  // carries plain text: no modifiers and a positive count. Otherwise Control, Option or Command
  // makes the count negative, and its size still tells how many characters are filled.
  if ((modifiers & ModOption) && n > 0 && c > 31) {
    k.modifiers = 0;
    k.count = int16_t(n);
  } else {
    k.modifiers = modifiers;
    k.count = int16_t((modifiers & (ModControl | ModOption | ModCommand)) ? -n : n);
  }
  if (c >= 'A' && c <= 'Z') c += 32;
  else if ((k.modifiers & ModControl) && c < 27) c |= 0x60;
  // A key without a printable character is named by its key code: Return sends 13 with key code
  // 0x24 and becomes 0x8024, KeyReturn. The test for 127 does the same for KeyDelete.
  k.keyValue = (c < 32 || c == 127) ? 0x8000u | k.keyCode : c;
  if (k.keyValue == KeyShift || k.keyValue == KeyOption || k.keyValue == KeyControl) k.modifiers = 0;
  k.combined = (k.keyValue & 0xFFFF) | (k.modifiers << 16);
  k.repeat = uint8_t(e.repeat ? 1 : 0);
}

// Runs until this view gets its MsgEndLoop or loopView becomes null. Loops nest: an OnMessage or
// another handler may open a view that runs its own loop, so the outer view is kept in prev,
// points to the inner one through nested, and gets loopView back at the end.
void SYST_GRPH::DispatchEvents(WNDW_LSTN& view) {
  if (!IsLoopThread() || !Platform) return;
  WNDW_LSTN* prev = loopView;
  if (prev && (prev->state & WNDW_LSTN::LoopRuns)) prev->nested = &view;
  loopView = &view;
  view.state |= WNDW_LSTN::LoopRuns;
  PWND* last = nullptr;
  unsigned previous = 0;
  int px = 0, py = 0;
  (void)px;
  (void)py;
  bool ended = false;
  while (loopView && !ended) {
    // Only the outermost loop obeys quitAt. It is zeroed first, so the end message is posted once,
    // and the loop ends when that message comes back through the queue.
    if (quitAt && !prev && (unsigned long)PLTF::NowMs() >= quitAt) {  // display-less runs
      quitAt = 0;
      const char* shot = getenv("VELUNOR_SCREENSHOT");
      if (shot && *shot && Platform->windowCount) Platform->Screenshot(Platform->windows[0], shot);
      SendMessage(&view, MsgEndLoop, 0, 0x10000000);
    }
    PEVT e;
    if (!Platform->NextEvent(e, 0, 1)) {
      // The first empty pass after an event gives the last window's view one OnIdle call. It also
      // clears last, so the next empty pass sleeps in NextEvent instead of spinning.
      WNDW_LSTN* idle = last ? FindWindowView(last) : nullptr;
      if (idle) idle->OnIdle(0);
      else if (!last) {
        // The sleep is cut short to meet quitAt: with 4000 ms left it waits 4000 rather than
        // 15000, and with the time already past it waits 0.
        long wait = 15000;
        if (quitAt && !prev) {
          long left = long(quitAt) - PLTF::NowMs();
          wait = left < 0 ? 0 : (left < wait ? left : wait);
        }
        PEVT peek;
        Platform->NextEvent(peek, wait, 0);
      }
      last = nullptr;
      continue;
    }
    // Cleared just before SendEvent, so a value found afterwards belongs to this event. A key
    // press that ran a menu command is then kept from the view.
    menuCommandSeen = 0;
    Platform->SendEvent(e);
    PWND* w = e.window;
    int x = 0, y = 0;
    switch (e.kind) {
      case EvKeyDown:
        if (menuCommandSeen) continue;
        break;
      case EvKeyUp: {
        // A release followed by the auto-repeat press of the same key: the
        // key is still held. A second real press is delivered with its release.
        PEVT next;
        if (Platform->NextEvent(next, 0, 0) && next.kind == EvKeyDown && next.keyCode == e.keyCode && next.repeat) {
          Platform->NextEvent(next, 0, 1);
          continue;
        }
        break;
      }
      case EvAppKit:
      case EvSystem:
        activated = 1;
        continue;
      case EvApplication:
        // A message with MsgCoalesce is dropped when the next queued event has the same window
        // number and code, and with MsgSameData also the same data1. Three equal repaints in a row
        // are thus delivered once, as the last of them.
        if (e.data2 & 8) {
          PEVT next;
          if (Platform->NextEvent(next, 0, 0) && next.kind == EvApplication && next.number == e.number &&
              next.subtype == e.subtype && (!(e.data2 & 0x20) || next.data1 == e.data1))
            continue;
        }
        break;
      default:
        if ((e.kind >= 1 && e.kind <= 8) || e.kind == EvScroll || e.kind == EvOtherDown || e.kind == EvOtherUp) {
          x = RoundHalf(e.x);
          y = RoundHalf(e.y);
          // A plain move goes to the window under the pointer, while a drag stays with the window
          // named in the event.
          if (e.kind == EvMoved) w = WindowFromPoint(PAIR(x, y));
          WNDW_LSTN* v = w ? FindWindowView(w) : nullptr;
          if (v) {
            PAIR origin(0, 0);
            int left, top, width, height;
            // The view's own content origin, also for its pop-up windows:
            // the toolkit finds a pop-up's widget in view coordinates.
            ContentOf(v->window.window ? v->window.window : w, v, left, top, width, height);
            origin.Set(left, top);
            x -= origin.x;
            y -= origin.y;
          }
        }
        break;
    }
    // The buttons as they were at the event: a release already queued must
    // not turn the moves of a drag before it into plain moves.
    unsigned buttons = e.held;
    // The shift lines the system's flag bits up with the Mod values: 0x20000 becomes 2, ModShift.
    unsigned modifiers = (e.flags >> 16) & 0x1E;
    if (buttons & HeldLeft) modifiers |= ModLeft;
    if (buttons & HeldRight) modifiers |= ModRight;
    if (buttons & HeldMiddle) modifiers |= ModMiddle;
    if (!w) {
      last = nullptr;
      previous = modifiers;
      continue;
    }
    WNDW_LSTN* v = FindWindowView(w);
    if (!v) {
      last = w;
      previous = modifiers;
      continue;
    }
    CRSR_EVNT c;
    memset(&c, 0, sizeof c);
    c.window = w;
    c.x = x;
    c.y = y;
    c.modifiers = modifiers;
    switch (e.kind) {
      case EvLeftDown:
      case EvRightDown:
        c.kind = EvntPress;
        c.button = e.kind == EvLeftDown ? 1 : 3;
        c.doubleClick = (e.clicks & 2) ? 1 : 0;
        v->OnButtonPress(c);
        break;
      case EvLeftUp:
      case EvRightUp:
        c.kind = EvntRelease;
        c.button = e.kind == EvLeftUp ? 1 : 3;
        v->OnButtonRelease(c);
        break;
      case EvOtherDown:
      case EvOtherUp:
        if (e.data1 != PointerButtonMiddle) break;
        c.kind = e.kind == EvOtherDown ? EvntPress : EvntRelease;
        c.button = PointerButtonMiddle;
        if (e.kind == EvOtherDown) {
          c.doubleClick = (e.clicks & 2) ? 1 : 0;
          v->OnButtonPress(c);
        } else {
          v->OnButtonRelease(c);
        }
        break;
      case EvMoved:
      case EvLeftDragged:
      case EvRightDragged:
        c.kind = EvntMove;
        v->OnCursorMove(c);
        break;
      case EvEntered:
        c.kind = EvntEnter;
        v->OnCursorEnter(c);
        break;
      case EvExited:
        c.kind = EvntLeave;
        c.x = c.y = 0;
        v->OnCursorLeave(c);
        break;
      case EvScroll:
        c.kind = EvntPress;
        if (e.delta1 == 0) break;  // a horizontal step
        c.button = e.delta1 > 0 ? ButtonWheelUp : ButtonWheelDown;
        v->OnButtonPress(c);
        break;
      case EvKeyDown:
      case EvKeyUp: {
        KYBD_EVNT k;
        MakeKeyRecord(e, modifiers, k);
        if (k.kind == EvntKeyPress) v->OnKeyPress(k);
        else v->OnKeyRelease(k);
        modifiers = k.modifiers;
        break;
      }
      case EvFlagsChanged:
        // Of the modifier keys, a change of Control alone is reported as a key event. It is found
        // by comparing with the modifiers kept from the event before, which is why the early exits
        // above also store previous.
        if ((modifiers ^ previous) & ModControl) {
          KYBD_EVNT k;
          memset(&k, 0, sizeof k);
          k.kind = (modifiers & ModControl) ? EvntKeyPress : EvntKeyRelease;
          k.window = w;
          k.modifiers = modifiers;
          k.keyValue = KeyControl;
          k.combined = (modifiers << 16) | KeyControl;
          if (k.kind == EvntKeyPress) v->OnKeyPress(k);
          else v->OnKeyRelease(k);
        }
        break;
      case EvApplication: {
        MSSG_EVNT m;
        memset(&m, 0, sizeof m);
        m.kind = EvntMessage;
        // The low half keeps MsgCoalesce and MsgSameData for the handler, while MsgSenderMark lies
        // above it and falls away.
        m.aux = uint16_t(e.data2 & 0xFFFF);
        m.code = unsigned(e.subtype);
        m.data1 = e.data1;
        if (v == &view && m.code == MsgEndLoop) {
          // The view may erase or delete itself on its own 257: the loop
          // lets go of it first and touches it no more.
          view.state &= ~WNDW_LSTN::LoopRuns;
          ended = true;
        }
        v->OnMessage(m);
        break;
      }
      default:
        break;
    }
    last = w;
    previous = modifiers;
  }
  // After MsgEndLoop the flag is already cleared and the view may be gone, so it is touched here
  // only when the loop ended another way.
  if (!ended) view.state &= ~WNDW_LSTN::LoopRuns;
  if (prev && (prev->state & WNDW_LSTN::LoopRuns)) prev->nested = nullptr;
  loopView = prev;
}

// Posts to the queue and returns without waiting for the handler. A view without a numbered window
// gets nothing, and the result is 0.
int SYST_GRPH::SendMessage(WNDW_LSTN* view, unsigned code, long data1, unsigned data2) {
  if (!view || !Platform) return 0;
  // Under the lock the view lets go of its window under: the window read is
  // live or null, never one being freed.
  pthread_mutex_lock(&mapMutex);
  PWND* w = view->window.window;
  int number = w ? Platform->Number(w) : 0;
  pthread_mutex_unlock(&mapMutex);
  if (number <= 0) return 0;
  return Platform->PostEvent(PLTF::MakeAppEvent(number, int(code & 0xFFFF), data1, long(data2)), 1);
}
