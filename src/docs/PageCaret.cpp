// The caret in text the reader may edit: drawn by the composer while it is
// shown, blinking on the page's clock through a one-shot service timer that
// only posts to the page; placed or moved, it shows at once and blinks anew.
#include "composer/Composer.h"
#include "core/Clock.h"
#include "core/Services.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"

namespace {

void ScheduleBlink(PAGE& page, long delay) {
  // The job keeps its id after it fired: it is joined before the next one,
  // and the page's end joins the last.
  if (page.caretTimer) JoinService(ServiceTimer, page.caretTimer, PAGE::TimerGraceMs);
  VRNT tick(reinterpret_cast<void*>(&PAGE::CaretTick), VRNT::Tick, 0);
  VRNT self(&page, PAGE::ServiceTag, VRNT::Record);
  page.caretTimer = SubmitService(ServiceTimer, nullptr, tick, self, delay, 1, 0, nullptr);
}

}  // namespace

void PAGE::UpdateCaret() {
  HTML_CMPS* cmps = Composer();
  if (!cmps) return;
  const bool wanted = cmps->caretPlot && cmps->caretOffset >= 0 && !cmps->HasSelection() && EditsText();
  if (!wanted) {
    // Hidden; a pending tick finds nothing to blink and is not renewed.
    if (cmps->caretShown) {
      cmps->caretShown = 0;
      cmps->RedrawCaret();
    }
    caretSeen = nullptr;
    caretSeenOffset = -1;
    return;
  }
  if (caretSeen == cmps->caretPlot && caretSeenOffset == cmps->caretOffset) return;
  caretSeen = cmps->caretPlot;
  caretSeenOffset = cmps->caretOffset;
  cmps->caretShown = 1;
  cmps->RedrawCaret();
  caretDue = ClockMs() + CaretBlinkMs;
  ScheduleBlink(*this, CaretBlinkMs);
}

void PAGE::BlinkCaret() {
  HTML_CMPS* cmps = Composer();
  if (!cmps || !caretSeen || document->IsInactive()) return;
  if (cmps->caretPlot != caretSeen || cmps->caretOffset != caretSeenOffset) {
    // Moved or gone since: the state check shows it again or hides it.
    UpdateCaret();
    return;
  }
  const long now = ClockMs();
  if (now < caretDue) {
    // A tick of a blink that started over: wait for the new phase.
    ScheduleBlink(*this, caretDue - now);
    return;
  }
  cmps->caretShown = cmps->caretShown ? 0 : 1;
  cmps->RedrawCaret();
  caretDue = now + CaretBlinkMs;
  ScheduleBlink(*this, CaretBlinkMs);
}

int PAGE::CaretTick(VRNT* value) {
  PAGE* page = static_cast<PAGE*>(ServiceObject(*value, ServiceTag));
  if (page && !page->document->IsInactive()) page->PostMessage(MsgCaretBlink, ToMessageRing | Superseded, 0, 0);
  return 0;
}
