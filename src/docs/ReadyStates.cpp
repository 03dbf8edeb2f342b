// A page's readiness: parsed, then interactive (deferred scripts and
// render-blocking sheets done), then loaded (DOMContentLoaded), then complete
// (the load event) once no linked document is pending and every frame page
// is complete or has had 15 s.
#include "composer/Composer.h"
#include "core/Clock.h"
#include "docs/Page.h"
#include "html/HtmlElement.h"

namespace {

bool GuestsWaiting(const PAGE& page) {
  for (long i = 0; i < page.guests.count; ++i) {
    PAGE* guest = page.guests.data[i];
    if (guest && !(guest->flags & PAGE::Complete)) return true;
  }
  return false;
}

}  // namespace

void PAGE::CheckState() {
  const bool active = !document->IsInactive();
  if ((flags & (Waiting | Interactive | Parsed)) == Parsed) {
    if ((document->fetchFlags & (FetchNotLaidOut | FetchWait10s)) == (FetchNotLaidOut | FetchWait10s))
      document->SignalCompletion();
    if (depth == 0 && active && RunsScripts() && !PageSettings.loadScript.IsEmpty()) {
      if (PAGE_SCRIPTS* scripts = Scripts()) {
        TEXT<char16_t> text(PageSettings.loadScript);
        scripts->Evaluate(text, nullptr, (flags >> 1) & PAGE_EVAL_INTERACTIVE);
        ++scriptCount;
        CheckPendingScripts(12);
      }
    }
    if (flags & SequencedPending) RunSequencedScripts(1);
    if ((flags & SheetsPending) && !(document->fetchFlags & FetchNotLaidOut)) CollectStyles();
    if (const PAGE_NAVIGATION* nav = LayPageNavigation())
      if (nav->fetchDelayed && document->navigator) nav->fetchDelayed(document->navigator, this);
    SetFlags(Interactive);
  }
  if ((flags & (unsigned(NestedDispatch) | Loaded | Interactive)) == Interactive) {
    SetFlags(Loaded);
    // The visit is on the trace before the page shows, so Back works as soon
    // as the page is seen.
    RecordShownVisit();
    if (!PaintHeld()) Paint(0);
    HTML_ROOT* root = tree.root;
    if (root && (root->hooked & (uint64_t(1) << PAGE_HOOK_CONTENT_LOADED)))
      ExecuteHook(PAGE_HOOK_CONTENT_LOADED, root, nullptr, PAGE_MODE_CONTENT_LOADED);
    if (root && (root->hooked & (uint64_t(1) << PAGE_HOOK_READY_STATE)))
      ExecuteHook(PAGE_HOOK_READY_STATE, root, nullptr, PAGE_MODE_ELEMENT);
    HTML_ELMT* body = root ? tree.LayBasicNode(HTML_TAG_BODY) : nullptr;
    if (body && body->HasHooking(PAGE_HOOK_RESIZE, HTML_HOOK_OWN_DOCUMENT))
      ExecuteHook(PAGE_HOOK_RESIZE, body, nullptr, PAGE_MODE_BODY);
    if (PAGE_SCRIPTS* scripts = Scripts())
      if (scripts->HasObservers()) scripts->UpdateObservers(64);
    // Links to this page, here and in the other pages of the panel, turn visited.
    if (active) MarkVisited(document->address.entry, layer);
  }
  bool completed = false;
  if ((flags & (unsigned(NestedDispatch) | Complete | Interactive)) == Interactive && (flags & Loaded) && pending <= 0) {
    if (!GuestsWaiting(*this) || ClockMs() - startTime >= GuestWaitMs) {
      BecomeComplete();
      completed = true;
    }
  }
  // What changed meanwhile is laid out and painted, the caret with it; a
  // page waiting for its render-blocking sheets paints once they are in.
  if ((flags & Interactive) && !PaintHeld())
    if (HTML_CMPS* cmps = Composer()) {
      UpdateCaret();
      if (cmps->outdated & (CMPS_OUT_PASS_DUE | CMPS_OUT_PAINTED)) Paint(0);
    }
  // After that paint: a layer waiting for completion learns whether the
  // page still has something to paint.
  if (completed && depth == 0 && layer) layer->OnPageComplete(PaintIsCurrent());
}

bool PAGE::PaintIsCurrent() {
  if (!(flags & Interactive) || PaintHeld()) return false;
  HTML_CMPS* cmps = Composer();
  return cmps && !(cmps->outdated & (CMPS_OUT_PASS_DUE | CMPS_OUT_PAINTED));
}

void PAGE::BecomeComplete() {
  SetFlags(Complete);
  HTML_ROOT* root = tree.root;
  HTML_ELMT* body = root ? tree.LayBasicNode(HTML_TAG_BODY) : nullptr;
  if (body && body->HasHooking(PAGE_HOOK_LOAD, HTML_HOOK_OWN_DOCUMENT))
    ExecuteHook(PAGE_HOOK_LOAD, body, nullptr, PAGE_MODE_BODY_LOAD);
  if (root && (root->hooked & (uint64_t(1) << PAGE_HOOK_READY_STATE)))
    ExecuteHook(PAGE_HOOK_READY_STATE, root, nullptr, PAGE_MODE_ELEMENT);
  ClearFlags(LayoutChanged);
  // A frame page's host may have waited for it.
  if (document->element && document->page && document->page != this) document->page->CheckState();
}
