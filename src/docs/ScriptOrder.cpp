// When a page's scripts run: classic ones at their closing tag, deferred ones
// in document order once the documents before them are there, asynchronous
// ones as they arrive, queued ones from the message ring. After each, the
// script host runs its pending tasks; work left over is retried by one
// 250 ms timer per page.
#include "core/Clock.h"
#include "core/Services.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "html/HtmlElement.h"
#include "style/StyleManager.h"

namespace {

unsigned ModuleFlag(const HTML_ELMT* element) {
  return element && (element->extra & 0x8) ? unsigned(PAGE_EVAL_MODULE) : 0u;
}

// Whether a node is still the page's, linked or removed: not moved by a
// script into a document of its own.
bool OfTree(const HTML_TREE& tree, const HTML_NODE* node) {
  while (node->stem) node = node->stem;
  return node == tree.root || node == tree.holder;
}

int BalancingTick(VRNT* value) {
  PAGE* page = static_cast<PAGE*>(ServiceObject(*value, PAGE::ServiceTag));
  if (page && !page->document->IsInactive())
    page->PostMessage(PAGE::MsgPendingScripts, PBLC::ToMessageRing, 1, 0);
  return 0;
}

}  // namespace

int PAGE::ExecuteHook(unsigned hook, HTML_NODE* node, HTML_ELMT* related, unsigned mode) {
  PAGE_SCRIPTS* scripts = Scripts();
  if (!RunsScripts() || !scripts) return 0;
  PAGE_EVENT event;
  event.hook = hook;
  event.target = node;
  event.related = related;
  event.keyCode = keyCode;
  event.modifiers = keyModifiers;
  if (hook >= PAGE_HOOK_KEY_DOWN && hook <= PAGE_HOOK_KEY_UP) event.data.Load(int(keyCharacter < 32 ? 0 : keyCharacter));
  // Nested handlers leave the flag to the outermost one.
  const bool outer = !(flags & HandlerRunning);
  if (outer) SetFlags(HandlerRunning);
  int result = scripts->ExecuteHook(hook, event, mode | PAGE_EVAL_HOOK | ((flags >> 1) & PAGE_EVAL_INTERACTIVE));
  if (outer) ClearFlags(HandlerRunning);
  if (result && !(mode & PAGE_MODE_NO_CHECK)) CheckPendingScripts(12);
  return result;
}

void PAGE::DeferScript(DCMT* from, HTML_ELMT* element, HTML_TEXT* text, uint32_t mode) {
  STFF stuff = {from, element, text, POOL<unsigned char>(), 0, mode, 1};
  document->dataLock.On();
  unsigned id = traffic.AppendItem(&stuff).Uid();
  PostMessage(MsgTraffic, ToMessageRing, long(id), 0);
  document->dataLock.Off();
}

void PAGE::HandleTraffic(unsigned id) {
  if ((flags & (FocusedWindow | PluginFrame)) == PluginFrame) return;
  document->dataLock.On();
  LIST<STFF>::NODE* node = id ? traffic.GetNodeBy(id) : traffic.first;
  // Taken out of the list before anything runs: a script may queue more.
  if (node) traffic.Detach(node);
  document->dataLock.Off();
  if (!node) return;
  STFF& s = node->item;
  const bool may = !document->IsInactive() && RunsScripts();
  HTML_ELMT* e = s.element;
  if (s.mode == StuffLargeScript || s.mode == StuffInlineScript) {
    TEXT<char16_t> source;
    bool readable = s.mode == StuffLargeScript ? (s.document && s.document->ReadSource(source) > 0)
                                               : (s.text != nullptr && (source = s.text->text, true));
    if (e && !(e->state & PAGE_MARK_APPLIED) && OfTree(tree, e) && readable && may) {
      if (PAGE_SCRIPTS* scripts = Scripts())
        scripts->Evaluate(source, e, ((flags >> 1) & PAGE_EVAL_INTERACTIVE) | ModuleFlag(e));
      ++scriptCount;
      e->state |= PAGE_MARK_APPLIED;
      CheckPendingScripts(12);
    }
  } else if (s.mode == StuffNetworkData) {
    if (PAGE_SCRIPTS* scripts = Scripts()) scripts->HandleTraffic(s.document, s.bytes.data, s.length, s.last);
    CheckPendingScripts(12);
  }
  node->~NODE();
  ::operator delete(static_cast<void*>(node));
  FreeReleasedScripts();
}

void PAGE::ReleaseScriptDocument(DCMT* released) {
  if (!released) return;
  const PAGE_SCRIPT_TRAFFIC* hooks = LayPageScriptTraffic();
  // A transfer that has not ended is stopped: it then concludes once the
  // engine retired it.
  if (hooks && hooks->cancel) hooks->cancel(released);
  for (auto it = releasedScripts.Top(); it; ++it)
    if (*it == released) return;
  releasedScripts.AppendItem(&released);
  FreeReleasedScripts();
}

void PAGE::FreeReleasedScripts() {
  if (!releasedScripts.first) return;
  const PAGE_SCRIPT_TRAFFIC* hooks = LayPageScriptTraffic();
  if (!hooks || !hooks->concluded || !hooks->release) {
    releasedScripts.Erase();  // no navigator: nobody frees them but their owner
    return;
  }
  for (auto it = releasedScripts.Top(); it;) {
    DCMT* released = *it;
    // Concluded first: then no item for it is queued after the look below.
    bool queued = !hooks->concluded(released);
    document->dataLock.On();
    for (LIST<STFF>::NODE* n = traffic.first; n && !queued; n = n->next) queued = n->item.document == released;
    document->dataLock.Off();
    // Asked again with the next item or the next idle turn.
    it = !queued && hooks->release(released) ? releasedScripts.RemoveItem(it) : it.Next();
  }
}

int PAGE::ExecuteScript(TEXT<char16_t>& text, DCMT* from, HTML_ELMT* element, unsigned evalFlags) {
  PAGE_SCRIPTS* scripts = Scripts();
  if (document->IsInactive() || !RunsScripts() || !scripts) return 0;
  int result = scripts->Evaluate(text, element,
                                 ModuleFlag(element) | (evalFlags & 0xFFFF) | ((flags >> 1) & PAGE_EVAL_INTERACTIVE));
  ++scriptCount;
  if (from) AcknowledgeStuff(from, element, result);
  if (element) element->state |= PAGE_MARK_APPLIED;
  if (!(evalFlags & PAGE_MODE_NO_CHECK)) CheckPendingScripts(12);
  return result;
}

void PAGE::RunSequencedScripts(int wait) {
  SetFlags(Waiting);
  const long start = ClockMs();
  bool stopped = false;
  while (!document->IsInactive()) {
    stopped = false;
    for (LIST<SQNC>::NODE* n = sequenced.first; n && !document->IsInactive(); n = n->next) {
      DCMT* d = n->item.document;
      if (d->state == DocumentDeferred || d->state == DocumentRequested) {
        stopped = true;
        break;
      }
      HTML_ELMT* e = d->element;
      if (d->state != DocumentComplete || (d->presentation & ShowLargeForeign) || !e ||
          (e->flags & HTML_NODE_REMOVED) || (e->state & PAGE_MARK_APPLIED))
        continue;
      TEXT<char16_t> source;
      if (d->ReadSource(source) > 0) {
        ExecuteScript(source, d, e, 0);
        // Scripts switched off still mark it done, so the walk moves on.
        e->state |= PAGE_MARK_APPLIED;
      }
    }
    if (!stopped) break;
    if (!wait || !(flags & Parsed)) break;
    const long waited = ClockMs() - start;
    if (waited > ScriptWaitMs) break;
    DispatchEvents(NestedCall | HostPass);
    if (ClockMs() - start == waited) Sleep(ScriptWaitMs + 1 - waited);
  }
  // Scripts still loading keep the page waiting for them at interactivity.
  ClearFlags(stopped ? unsigned(Waiting) : unsigned(Waiting | SequencedPending));
}

void PAGE::CollectStyles() {
  // Sheets are applied as they arrive (OnStuffReception); what is left here
  // is the wait itself, bounded like the deferred scripts' wait.
  ClearFlags(Waiting | SheetsPending);
}

int PAGE::CheckPendingScripts(unsigned mode) {
  if (document->IsInactive()) return 0;
  if (mutationHead) ProcessMutations();
  if (mode & 0x4) {
    PAGE* host = LayHost();
    if (host && host != this) host->CheckPendingScripts(4);
  }
  int remains = 0;
  PAGE_SCRIPTS* scripts = Scripts();
  if (RunsScripts() && scripts && scripts->HasPendingWork())
    remains = (flags & RelocationDeferred) ? 1 : scripts->DispatchPendingTasks();
  if (mode & 0x8)
    for (long i = 0; i < guests.count; ++i)
      if (PAGE* guest = guests.data[i]) guest->CheckPendingScripts(8);
  if (mode == 12 && remains) ScheduleBalancing();
  if (scripts && scripts->HasObservers()) scripts->UpdateObservers(64);
  return remains;
}

void PAGE::ScheduleBalancing() {
  // The job keeps its id after it fired, so that erasing the page always
  // waits for a tick that may still be posting to it.
  if (balancingTimer && RefreshService(ServiceTimer, balancingTimer)) return;
  if (balancingTimer) JoinService(ServiceTimer, balancingTimer, TimerGraceMs);
  VRNT tick(reinterpret_cast<void*>(&BalancingTick), VRNT::Tick, 0);
  VRNT self(this, PAGE::ServiceTag, VRNT::Record);
  balancingTimer = SubmitService(ServiceTimer, nullptr, tick, self, BalancingMs, 1, 0, nullptr);
}

int PAGE::ExecuteOrder(unsigned code) {
  PAGE_SCRIPTS* scripts = Scripts();
  if (document->IsInactive() || !RunsScripts() || !scripts) return 0;
  int result = scripts->ExecuteOrder(code, (flags >> 1) & PAGE_EVAL_INTERACTIVE);
  if (result) CheckPendingScripts(12);
  return result;
}
