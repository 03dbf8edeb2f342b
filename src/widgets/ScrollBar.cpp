// The scroll bar: thumb arithmetic, stepping and repeat, dragging, and the
// incremental drawing of the leaning thumb.
#include "widgets/ScrollBar.h"

#include "core/Tag.h"
#include "widgets/Globals.h"
#include "widgets/Painter.h"

namespace {
constexpr uint32_t RepeatTag = Tag4("WDG\\");
}

ROLL_WDGT::ROLL_WDGT() : repeatTimer(0) { RollDefaults(); }

// The timer was started with this object's address, so it must not outlive it.
ROLL_WDGT::~ROLL_WDGT() { StopRepeat(); }

void ROLL_WDGT::RollDefaults() {
  kind = WdgtRoll;
  // A negative text colour makes Render fill the thumb from the shared bitmaps instead of a plain
  // colour.
  textColour = -1;
  groundColour = -1;
  borderWidth = 0;
  borderStyle = 0;
  borderColour = WidgetInk;
  trackStart = trackEnd = thumbLength = thickness = extent = page = 0;
  offset = thumbPosition = drawnPosition = -1;
  grabOffset = step = 0;
  repeatTimer = 0;
  extentChanged = dragging = primed = 0;
}

void ROLL_WDGT::Erase() {
  // The timer is stopped while repeatTimer still names it; RollDefaults sets the field to 0.
  StopRepeat();
  WDGT::Erase();
  RollDefaults();
}

int ROLL_WDGT::IsValid() { return area.IsValid() && thumbLength ? 1 : 0; }

// Scales the offset to the thumb's travel, rounding to the nearest pixel. With a track of 300, a
// thumb of 60 and a range of 400, offset 101 gives (240 * 101 + 200) / 400 = 61. Content that fits
// its page has no range and so no thumb.
int ROLL_WDGT::ThumbFor(int o) const {
  int range = Range();
  if (o < 0 || range <= 0) return -1;
  long travel = trackEnd - trackStart - thumbLength;
  return int((travel * o + range / 2) / range);
}

int ROLL_WDGT::Clamp(int v) const {
  int range = Range();
  if (v > range) return range;
  return v < 0 ? 0 : v;
}

void ROLL_WDGT::SetRatio(int newExtent, int newPage, unsigned flags) {
  if (newExtent != extent || newPage != page) {
    extent = newExtent;
    page = newPage;
    // During a drag the grab point moves with the thumb, so that the thumb does not jump under a
    // resting pointer. If it goes from 50 to 40, grabOffset grows by 10 and OnCursorMove again
    // computes 40 for the same pointer place, proposing nothing. ThumbFor still works with the
    // thumb length of the last Distribute.
    if (dragging && thumbPosition > 0) {
      int old = thumbPosition;
      thumbPosition = ThumbFor(offset);
      grabOffset += old - thumbPosition;
      extentChanged = 1;
    }
    update |= WuGeometry;
  }
  Refresh(flags);
}

void ROLL_WDGT::SetValue(VRNT v, unsigned flags) {
  // Values of another type and NoValue are ignored. The offset is not limited here, so callers
  // clamp it first.
  if (v.tag != VRNT::Int4 || int(v) == VRNT::NoValue) return;
  offset = int(v);
  thumbPosition = ThumbFor(offset);
  value = v;
  if ((flags & (WfTell | WfSilent)) == WfTell) Notify(WnValue);
  state |= WsChanged;
  update |= WuContent;
  if (flags & WfRender) Render(AREA());
}

// Without WfRender nothing is drawn; the input methods render afterwards when update is set.
void ROLL_WDGT::Propose(int v) {
  VRNT n;
  n.SetInt4(v);
  SetValue(n, WfTell);
}

void ROLL_WDGT::Distribute() {
  if (area.IsValid()) {
    int b = borderWidth;
    if (holderFlags & WhVertical) {
      trackStart = area.top + b, trackEnd = area.bottom - b;
      thickness = (area.right - b) - (area.left + b);
    } else {
      trackStart = area.left + b, trackEnd = area.right - b;
      thickness = (area.bottom - b) - (area.top + b);
    }
    long L = trackEnd - trackStart;
    // The thumb takes the page's share of the track, but at least 40: on a track of 300 with an
    // extent of 1000, a page of 200 gives 60 and a page of 100 gives 40 instead of 30. The test
    // for a zero extent also guards the division. ThumbFor must follow, as it needs the new
    // length.
    if (!extent || page >= extent) {
      thumbLength = 0;
    } else {
      long t = L * page / extent;
      thumbLength = int(t > 40 ? t : 40);
    }
    thumbPosition = ThumbFor(offset);
  }
  MarkDistributed();
}

// ---- input ----------------------------------------------------------------------------------

int ROLL_WDGT::OnButtonPress(CRSR_EVNT& e) {
  if (!IsEnabled()) return 0;
  if (e.button == 1 || e.button == 3) {
    int p = (holderFlags & WhVertical) ? e.y : e.x;
    grabOffset = step = 0;
    extentChanged = 0;
    if (thumbPosition >= 0) {
      int s = trackStart + thumbPosition;
      if (p < s) {
        // The last 16 pixels at either end step by 5, the rest of the track by a page. On a track
        // from 0 to 300 with the thumb at 60 to 120, a press at 10 steps -5, at 40 -page, at 200
        // +page and at 290 +5.
        step = p < trackStart + 16 ? -5 : -page;
      } else if (p <= s + thumbLength) {
        grabOffset = p - s;
        dragging = 1;
      } else {
        step = p > trackEnd - 16 ? 5 : page;
      }
      if (step) {
        int n = Clamp(offset + step);
        if (n != offset) {
          // The first step is made at once. step and primed are set before the release store of
          // the ticket, so a tick that acquires a non-zero ticket also sees them; one that reads 0
          // does nothing.
          Propose(n);
          StopRepeat();
          primed = 0;
          unsigned ticket = StartWidgetTimer(&ROLL_WDGT::RepeatTick, this, RepeatTag, 100);
          __atomic_store_n(&repeatTimer, ticket, __ATOMIC_RELEASE);
        }
      }
    }
  } else if ((e.button == 4 || e.button == 5) && Range() > 0) {
    // The range is tested first because Clamp can hand back a negative range as its result.
    int n = Clamp(offset + (e.button == 4 ? -50 : 50));
    if (n != offset) Propose(n);
  }
  if (update) Render(AREA());
  return 1;
}

int ROLL_WDGT::RepeatTick(VRNT* v) {
  ROLL_WDGT* r = static_cast<ROLL_WDGT*>(TimerWidget(v, RepeatTag));
  if (!r || !__atomic_load_n(&r->repeatTimer, __ATOMIC_ACQUIRE) || !r->step || !r->holder) return 0;
  // The first tick only primes, which makes the pause before repeating longer than that between
  // repeats.
  if (!r->primed) {
    r->primed = 1;
    return 1;
  }
  int n = r->Clamp(r->offset + r->step);
  if (n == r->offset) return 1;
  VRNT proposal;
  proposal.SetInt4(n);
  // The proposal goes straight to the holder and leaves offset alone. Until the holder sets a new
  // offset, each tick proposes the same value again.
  r->holder->OnWidgetNotify(r, r->id, proposal, nullptr, 64);
  return 1;
}

int ROLL_WDGT::OnCursorMove(CRSR_EVNT& e) {
  if (dragging && ButtonHeld(e)) {
    bool vertical = holderFlags & WhVertical;
    int across = vertical ? e.x - area.left : e.y - area.top;
    // A pointer 80 pixels or more away from the bar's left or top edge no longer moves the thumb,
    // which stays where it is until the pointer comes back.
    if (across < 80 && across > -80) {
      int travel = Travel();
      if (travel > 0) {
        int p = vertical ? e.y : e.x;
        int n = p - grabOffset - trackStart;
        n = n < 0 ? 0 : (n > travel ? travel : n);
        // The inverse of ThumbFor, rounded down: with a travel of 240 and a range of 400, n = 60
        // gives offset 100, and n = 240 gives exactly 400.
        if (n != thumbPosition) Propose(int(long(n) * Range() / travel));
      }
    }
  }
  if (update) Render(AREA());
  return 1;
}

int ROLL_WDGT::OnButtonRelease(CRSR_EVNT& e) {
  if (e.button == 1 || e.button == 3) {
    // The drag state is cleared before the holder is told, so the holder finds the bar at rest.
    bool wasDragging = dragging;
    grabOffset = step = 0;
    extentChanged = dragging = primed = 0;
    StopRepeat();
    if (wasDragging) Notify(1024);
  }
  // OnCursorLeave ignores a leave while a button is held, so it is called again for a release
  // outside.
  if (!area.Contains(e.x, e.y)) OnCursorLeave(e);
  if (update) Render(AREA());
  return 1;
}

int ROLL_WDGT::OnCursorEnter(CRSR_EVNT& e) {
  if (IsEnabled() && !ButtonHeld(e)) {
    SetViewCursor(LayView(), &Global.cursors[0]);
    state |= WsHovered;
    update |= WuLook;
    Render(AREA());
  }
  return 1;
}

int ROLL_WDGT::OnCursorLeave(CRSR_EVNT& e) {
  if (IsEnabled() && !ButtonHeld(e)) {
    SetViewCursor(LayView(), nullptr);
    state &= ~WsHovered;
    update |= WuLook;
    Render(AREA());
  }
  return 1;
}

int ROLL_WDGT::OnFocusIn(FCLZ_EVNT& e) {
  if (WDGT::OnFocusIn(e)) return 1;
  state |= WsFocused;
  if (update) Render(AREA());
  return 1;
}

int ROLL_WDGT::OnFocusOut(FCLZ_EVNT& e) {
  // Losing the focus ends a repeat or a drag without the notice a release would send.
  StopRepeat();
  dragging = primed = 0;
  grabOffset = step = 0;
  state &= ~WsFocused;
  if (update && !(e.words[4] & FcSetter)) Render(AREA());
  return 1;
}

// ---- drawing ----------------------------------------------------------------------------------

void ROLL_WDGT::Render(AREA requested) {
  FRAME f;
  if (!BeginRender(requested, f, 0)) return;
  GRPH& port = *f.port;
  bool full = (holderFlags & WhFlat) || drawnPosition < 0 || (update & (WuContent | WuGround));
  int b = borderWidth;
  if ((update & WuGround) && b) PNTR::RenderFrame(port, f.where, b, borderStyle, borderColour, 255, 15, 0);
  AREA inner(f.where.left + b, f.where.top + b, f.where.right - b, f.where.bottom - b);
  bool vertical = holderFlags & WhVertical;
  int th = thickness > 0 ? thickness : 0;
  // Each slanted end takes thickness - 1 rectangles and the track at most two more: a thickness of
  // 16 needs 32 of the 36 places.
  int room = 2 * th + 4;
  AREA* rects = new AREA[room];
  if (!rects) {
    EndRender(f);
    return;
  }
  int n = 0;
  // Rectangles are collected along the axis (a) and across it (c), then turned.
  auto add = [&](int a0, int c0, int a1, int c1) {
    if (a1 <= a0 || c1 <= c0 || n >= room) return;
    rects[n++] = vertical ? AREA(c0, a0, c1, a1) : AREA(a0, c0, a1, c1);
  };
  auto line = [&](int a0, int c0, int a1, int c1, int colour) {
    if (vertical)
      port.Line(c0, a0, c1, a1, 1, colour);
    else
      port.Line(a0, c0, a1, c1, 1, colour);
  };
  int lo = vertical ? inner.top : inner.left, hi = vertical ? inner.bottom : inner.right;
  int c0 = vertical ? inner.left : inner.top, c1 = vertical ? inner.right : inner.bottom;
  bool hovered = (state & WsHovered) || (holderFlags & WhFlat);
  int deep = port.depth == 32 ? 1 : 0;
  if (thumbPosition < 0) {
    add(lo, c0, hi, c1);
  } else {
    int x0 = lo + thumbPosition, xR = x0 + thumbLength;
    AREA box = vertical ? AREA(c0, x0, c1, xR) : AREA(x0, c0, xR, c1);
    if (textColour >= 0)
      port.Fill(&box, 1, textColour);
    else
      port.Fill(&box, 1, Global.bitmaps[(hovered ? 3 : 1) + deep]);
    // A partial render repaints only the track the thumb has left. Going from 50 to 70 gives the
    // strip 50..70 before the thumb, while the strip behind it comes out empty and add drops it.
    // Moving back works the other way round.
    add(full ? lo : lo + drawnPosition, c0, x0, c1);
    // The thumb was filled as a full rectangle; these one-pixel rows turn its corners back into
    // track. Each row stops just short of the bevel line: for a thickness of 10, row 3 covers x0
    // to x0 + 5 and the line lies on x0 + 6.
    for (int i = 0; i <= th - 2; ++i) add(x0, c0 + i, x0 + th - 1 - i, c0 + i + 1);
    line(x0 + th - 1, c0, x0 - 1, c0 + th, ThumbLight);
    line(xR - 1, c0, xR - 1 - th, c0 + th, ThumbDark);
    for (int j = 0; c0 + 1 + j < c1; ++j) add(xR - 1 - j, c0 + 1 + j, xR, c0 + 2 + j);
    line(x0, c1 - 1, xR + 1 - th, c1 - 1, ThumbShadow);
    add(xR, c0, full ? hi : lo + drawnPosition + thumbLength + 1, c1);
  }
  if (n) port.Fill(rects, n, Global.bitmaps[5 + deep]);
  delete[] rects;
  // The next partial render takes the old thumb's place from here.
  drawnPosition = thumbPosition;
  EndRender(f);
}
