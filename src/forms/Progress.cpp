// The progress window.
#include "forms/Progress.h"

#include "core/Literals.h"
#include "core/Services.h"
#include "core/Tag.h"
#include "imaging/Alpha.h"
#include "forms/Form.h"
#include "sys/System.h"
#include "widgets/Globals.h"
#include "widgets/View.h"

namespace {
// Builds a window with a message, an animation and a Cancel button, and delays its appearance with
// a timer. Configure lays out the members, puts the busy pointer on the view it was given and
// starts the timer; ShowTick makes the window visible when the timer fires. Conclude stops the
// timer, puts the old pointer back and tells the holder. The timer job and the saved pointer carry
// the state from Configure to Conclude.
constexpr uint32_t ViewTag = Tag4("VIEW");
}  // namespace

WAIT_FORM::~WAIT_FORM() { StopTimer(); }

void WAIT_FORM::StopTimer() { StopWidgetTimer(timerJob); }

int WAIT_FORM::Configure(unsigned newId, char16_t const* caption, VRNT value, WDGT_HLDR* newHolder,
                         unsigned flags) {
  WDGT_MNGR::Configure(newId, nullptr, VRNT(), newHolder, flags | McDialog);
  TEXT<char16_t> title, text;
  SplitCaption(caption, 262, title, text);
  SetLabel(title.data, 0);
  // A value that lacks the VIEW tag or the Record flag leaves busyView null, and the pointer is
  // then left alone here and in Conclude.
  busyView = value.tag == ViewTag && (value.flags & VRNT::Record) ? static_cast<VIEW*>(value.pointer) : nullptr;
  SetArea(AREA(0, 0, 500, 150), 0);
  SetColors(NoCoordinate, CheckPattern, NoCoordinate, 0);
  message.Configure(0, text.data, VRNT(), this, WhFollower);
  PAIR t;
  message.Planify(t, 0);
  // The text is measured first because the dialog's size follows from it, and every position below
  // is worked out from W and H.
  const PAIR dialog = MessageDialogSize(t, 96, 164);
  const int W = dialog.x, H = dialog.y;
  SetArea(AREA(0, 0, W, H), 0);
  frame.Configure(0, nullptr, VRNT(), this, 0);
  frame.SetColors(NoCoordinate, CheckPattern, NoCoordinate, 0);
  AddMember(&frame, 12, 12, W - 24, H - 62, 0);
  message.SetColors(NoCoordinate, CheckPattern, NoCoordinate, 0);
  AddMember(&message, (W - t.x) / 2, 36, t.x, t.y, 0);
  animation.Configure(0, nullptr, VRNT(), this, 0x102);
  TEXT<char16_t> path(System.executableFolder);
  path.Append(u"grf/loading.gif");
  animation.SetImage(path.data, 0);
  animation.SetBorder(0, 0, NoCoordinate);
  animation.SetColors(NoCoordinate, CheckPattern, NoCoordinate, 0);
  // Clearing the lowest bit makes both coordinates even: W = 401 gives 177, then 176.
  AddMember(&animation, ((W - 46) / 2) & ~1, (H - 112) & ~1, 46, 46, 0);
  cancel.Configure(GateCancel, Literals[LiteralCancel], VRNT(), this, 0);
  cancel.SetColors(NoCoordinate, CheckPattern, NoCoordinate, 0);
  AddMember(&cancel, W - 132, H - 42, 120, 30, 0);
  if (busyView) {
    savedCursor = busyView->currentCursor;
    CRSR* busy = &Global.cursors[1];
    if (savedCursor && savedCursor != busy) SetViewCursor(busyView, busy);
  }
  VRNT tick(reinterpret_cast<void*>(&WAIT_FORM::ShowTick), VRNT::Tick, 0);
  // The tick carries the view, not the form, so the static ShowTick can look it up and do nothing
  // when ServiceObject finds none.
  VRNT shown(LayView(), ViewTag, VRNT::Record);
  timerJob = SubmitService(ServiceTimer, nullptr, tick, shown, ShowDelay, -1, 0, nullptr);
  return 1;
}

int WAIT_FORM::ShowTick(VRNT* v) {
  VIEW* view = static_cast<VIEW*>(ServiceObject(*v, ViewTag));
  if (!view) return 0;
  if (!(view->state & VIEW::Visible)) view->Show(0);
  return 0;
}

int WAIT_FORM::Conclude(unsigned bits) {
  StopTimer();
  if (busyView) {
    CRSR* busy = &Global.cursors[1];
    // The old pointer returns only while the view still shows the busy one; a pointer set by other
    // code in the meantime stays.
    if (busyView->currentCursor != savedCursor && busyView->currentCursor == busy) SetViewCursor(busyView, savedCursor);
  }
  if (holder) holder->OnWidgetNotify(this, id, value, reinterpret_cast<void*>(uintptr_t(bits)), WnConclusion);
  return 1;
}

void WAIT_FORM::OnWidgetNotify(WDGT* widget, unsigned widgetId, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, widgetId, v, data, code);
  if (code == WnClick && widgetId == GateCancel) Conclude(CbCancelled);
}
