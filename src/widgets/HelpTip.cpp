// The help tip.
#include "widgets/HelpTip.h"

#include "core/Services.h"
#include "sys/System.h"
#include "widgets/Container.h"
#include "widgets/View.h"

HELP_WDGT HelpTip;

namespace {
// Containers reach the one tip through the help link.
struct LINK_TIP {
  LINK_TIP() {
    HelpLink.tip = &HelpTip;
    HelpLink.cancel = [] { HelpTip.Cancel(); };
    HelpLink.support = [](WDGT* w, PAIR p) { return HelpTip.Support(w, p); };
    HelpLink.relocate = [](PAIR p) { HelpTip.Relocate(p); };
    HelpLink.active = [] { return HelpTip.IsActive(); };
  }
} LinkTip;
}  // namespace

HELP_WDGT::HELP_WDGT() : shownTime(0), timer(0), cancelled(0), firstDraws(0) { TipDefaults(); }

// A tick of a cancelled job may still be waiting for the lock: the tip stays
// until it has gone.
HELP_WDGT::~HELP_WDGT() {
  StopWidgetTimer(timer);
  StopWidgetTimer(cancelled);
}

int HELP_WDGT::Prepare() { return Configure(HelpTipId, nullptr, VRNT(), nullptr, WhPopup | WhHidden); }

void HELP_WDGT::TipDefaults() {
  kind = WdgtHelp;
  category = WdgtSimple;
  textColour = 0x000000;
  groundColour = Ground;
  borderWidth = 1;
  borderStyle = 10;
  borderColour = 0x000000;
}

void HELP_WDGT::Erase() {
  // The timer stops without the lock: a tick waiting for it must be able to end.
  StopWidgetTimer(timer);
  firstDraws = 0;
  shownTime = 0;
  WDGT::Erase();
  TipDefaults();
}

int HELP_WDGT::IsActive() {
  lock.On();
  int on = timer != 0 || (state & WsDeployed) != 0;
  lock.Off();
  return on;
}

void HELP_WDGT::CancelHeld() {
  if (state & WsDeployed) Deploy(0, 0, 0, 0);
  if (timer) {
    // Under the lock a tick may be waiting for: cancelled, not joined; the
    // tick sees its job stopped once it has the lock.
    CancelService(ServiceTimer, timer);
    cancelled = timer;
    timer = 0;
  }
}

void HELP_WDGT::Cancel() {
  lock.On();
  CancelHeld();
  lock.Off();
}

void HELP_WDGT::Schedule() { timer = StartWidgetTimer(&HELP_WDGT::ShowTick, this, TimerTag, Period); }

int HELP_WDGT::Advertise(const char16_t* text, PAIR at) {
  lock.On();
  CancelHeld();
  long n = text ? wstrlen(text) : 0;
  if (n <= 0 || n > TEXT<char16_t>::Limit) {
    label.Clear();
    labelLength = 0;
    lock.Off();
    return 0;
  }
  label.Load(text, n);
  if (label.count != n) {
    label.Clear();
    labelLength = 0;
    lock.Off();
    return 0;
  }
  labelLength = int16_t(n > 0x7FFF ? 0x7FFF : n);
  update |= WuLabel;
  point = at;
  Schedule();
  lock.Off();
  return 1;
}

int HELP_WDGT::Support(WDGT* widget, PAIR at) {
  lock.On();
  CancelHeld();
  int result = 0;
  if (widget && widget->LayGuide(at, label) && label.count) {
    labelLength = int16_t(label.count > 0x7FFF ? 0x7FFF : label.count);
    update |= WuLabel;
    point = at;
    Schedule();
    result = 1;
  }
  lock.Off();
  return result;
}

void HELP_WDGT::Relocate(PAIR at) {
  lock.On();
  if ((state & WsVisible) && shownTime) CancelHeld();
  else point = at;
  lock.Off();
}

int HELP_WDGT::ShowTick(VRNT* v) {
  HELP_WDGT* tip = static_cast<HELP_WDGT*>(TimerWidget(v, TimerTag));
  if (!tip || !tip->lock.On()) return 0;
  int result;
  // A tick that waited for the lock while its timer was cancelled (and maybe
  // another one scheduled) does nothing.
  if (!tip->timer || ServiceJobStopped()) {
    result = 0;
  } else if (!(tip->state & WsVisible) || !(tip->state & WsDeployed)) {
    result = tip->Deploy(1, tip->point.x, tip->point.y, 0);
  } else if (!(tip->state & WsRendered) && tip->firstDraws++ == 0) {
    VIEW* view = tip->holder ? tip->holder->LayWidgetView(tip) : nullptr;
    result = view ? System.SendMessage(view, 263, long(reinterpret_cast<uintptr_t>(tip)), 0) : 0;
  } else {
    tip->shownTime += Period;
    if (tip->shownTime >= ShownLimit) {
      tip->Deploy(0, 0, 0, 0);
      tip->timer = 0;
      result = 0;
    } else {
      result = 1;
    }
  }
  tip->lock.Off();
  return result;
}

int HELP_WDGT::Deploy(int on, int x, int y, unsigned) {
  if (on) {
    if (state & WsDeployed) return 0;
    if (!holder) return 0;
    PAIR size;
    if (!Planify(size, WidthLimit)) return 0;
    AREA wanted(x + 4, y + 16, x + 4 + size.x, y + 16 + size.y);
    if (!holder->OnWidgetDeploy(this, wanted, AREA(), PAIR(0, 0), nullptr, 25)) return 0;
    if (wanted != area) {
      if ((state & WsFocused) && !wanted.IsValid()) {
        state &= ~WsFocused;
        Notify(WnFocusOut);
      }
      area = wanted;
      update |= WuGeometry;
    }
    state |= WsVisible;
    update |= WuRedraw;
    shownTime = 0;
    firstDraws = 0;
    state = (state | WsDeployed) & ~WsRendered;
    return 1;
  }
  if (state & WsVisible) {
    state &= ~WsVisible;
    update |= WuRedraw;
  }
  state &= ~WsDeployed;
  area.Clear();
  AREA none;
  if (holder) holder->OnWidgetDeploy(this, none, AREA(), PAIR(0, 0), nullptr, 2);
  return 1;
}
