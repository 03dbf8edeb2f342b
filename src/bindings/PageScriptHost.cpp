#include "bindings/PageScriptHost.h"

#include <new>

#include "bindings/BindingClasses.h"
#include "bindings/BindingConventions.h"
#include "bindings/FontFaces.h"
#include "composer/Composer.h"
#include "core/Clock.h"
#include "docs/DocumentRecord.h"
#include "host/Channels.h"

static_assert(unsigned(VOZU_WRITE_TEXT) == unsigned(PAGE::WriteText) &&
                  unsigned(VOZU_WRITE_OPEN) == unsigned(PAGE::WriteOpen) &&
                  unsigned(VOZU_WRITE_CLOSE) == unsigned(PAGE::WriteClose),
              "written source keeps the page's modes");
static_assert(unsigned(PAGE_EVAL_MODULE) == unsigned(VOZU_MODULE_TEXT) &&
                  unsigned(PAGE_EVAL_INTERACTIVE) == unsigned(VOZU_QUICK_INTERLEAVE) &&
                  unsigned(PAGE_EVAL_HOOK) == unsigned(VOZU_OUTER_ENTRY),
              "the page's evaluation flags are the host's");

namespace {

// The flags of the host's entries; the page's own bits (0x100 and up) stay with it.
constexpr unsigned EntryFlags = 0xFF;

}  // namespace

PAGE_SCRIPT_HOST::PAGE_SCRIPT_HOST(PAGE& shown) : page(shown) {}

PAGE_SCRIPT_HOST::~PAGE_SCRIPT_HOST() {
  // The host reaches the page through this record while it frees.
  host.Free();
}

PAGE_SCRIPT_HOST* PAGE_SCRIPT_HOST::Of(PAGE* page) {
  return page ? dynamic_cast<PAGE_SCRIPT_HOST*>(page->scriptHost) : nullptr;
}

void PAGE_SCRIPT_HOST::TakeAddress() {
  origin.Clear();
  address.Clear();
  page.document->address.LayOrigin(origin);
  if (page.document->address.entry.IsValid()) address.Load(page.document->address.entry.LayData());
}

// ---- the page's side ---------------------------------------------------------------------------

int PAGE_SCRIPT_HOST::Configure() {
  TakeAddress();
  if (!host.Configure(this) || !host.StartReflection(page.tree.root)) return 0;
  return JsWithinHost(&host, [](sxMachine* the, void*) { JsBuildAliases(the); }, nullptr) ? 1 : 0;
}

void PAGE_SCRIPT_HOST::Erase() { host.Erase(); }

int PAGE_SCRIPT_HOST::Evaluate(TEXT<char16_t>& text, HTML_ELMT* script, unsigned flags) {
  int ran = host.Evaluate(text, script, flags & EntryFlags);
  // A module text goes to the module loader, which answers nothing: handed
  // over counts as run, so that its element fires load, not error.
  if ((flags & VOZU_MODULE_TEXT) && host.ready) return 1;
  return ran;
}

int PAGE_SCRIPT_HOST::RegisterHook(HTML_NODE* node, unsigned hook, const TEXT<char16_t>& text) {
  return host.RegisterHook(node, hook, text);
}

int PAGE_SCRIPT_HOST::ExecuteHook(unsigned hook, PAGE_EVENT& event, unsigned flags) {
  EVNT_TRCK track;
  track.target = event.target;
  track.related = event.related;
  track.clientX = track.pageX = track.screenX = event.viewport[0];
  track.clientY = track.pageY = track.screenY = event.viewport[1];
  track.keyCode = uint16_t(event.keyCode);
  track.modifiers = event.modifiers;
  track.data = event.data;
  track.cancelable = 1;
  return host.ExecuteHook(hook, track, flags & EntryFlags);
}

int PAGE_SCRIPT_HOST::ExecuteOrder(unsigned id, unsigned flags) { return host.ExecuteOrder(id, flags & EntryFlags); }

int PAGE_SCRIPT_HOST::HasPendingWork() {
  return host.ready && (host.tasksPending || host.tasks.first || host.remoteMessages.first || host.workerMail.load())
             ? 1
             : 0;
}

int PAGE_SCRIPT_HOST::DispatchPendingTasks() { return host.DispatchPendingTasks(); }

int PAGE_SCRIPT_HOST::HasObservers() { return host.ready && host.observers.first ? 1 : 0; }

void PAGE_SCRIPT_HOST::UpdateObservers(unsigned kinds) { host.UpdateObservers(kinds); }

void PAGE_SCRIPT_HOST::SettleFontFace(void* face, int loaded) {
  if (host.machine) JsSettleFontFace(&host, static_cast<sxSlot*>(face), loaded);
}

void PAGE_SCRIPT_HOST::Interrupt() {
  // Only a script of this page: a frame sharing its parent's machine leaves
  // the parent's scripts alone. The machine stays while the script runs.
  sxMachine* machine = host.machine;
  if (machine && host.depth.load() > 0) __atomic_store_n(&machine->deadline, time_t(0), __ATOMIC_RELAXED);
}

int PAGE_SCRIPT_HOST::JoinChannel(int number) { return number > 0 && host.OpenChannel(nullptr, number) ? 1 : 0; }

// ---- the host's side -------------------------------------------------------------------------

HTML_ROOT* PAGE_SCRIPT_HOST::LayRoot() { return page.tree.root; }

int PAGE_SCRIPT_HOST::IsCancelled() { return page.document->IsInactive(); }

VOZU* PAGE_SCRIPT_HOST::LayRequestingHost() {
  PAGE* parent = page.document->page;
  if (!parent || parent == &page || !page.document->element) return nullptr;
  PAGE_SCRIPT_HOST* scripts = Of(parent);
  return scripts ? &scripts->host : nullptr;
}

HTML_NODE* PAGE_SCRIPT_HOST::LayFrameElement() { return page.document->element; }

void PAGE_SCRIPT_HOST::AddOrder(unsigned id, long delay) { page.AddOrder(id, delay); }

void PAGE_SCRIPT_HOST::CancelOrders() { page.orders.Erase(); }

int PAGE_SCRIPT_HOST::DispatchEvents(unsigned mode) { return page.DispatchEvents(mode); }

unsigned PAGE_SCRIPT_HOST::GrantCustomTag(const char16_t* name, long length) {
  TEXT<char16_t> text(name, length);
  return page.parser.GrantCustomTag(text);
}

ATOM* PAGE_SCRIPT_HOST::Atomize(const char16_t* text, long length) {
  return page.Atomize(TEXT<char16_t>(text ? text : u"", length));
}

HASH<TEXT<char16_t>>* PAGE_SCRIPT_HOST::LayAtoms() { return page.Atoms(); }

long PAGE_SCRIPT_HOST::ClockMs() { return ::ClockMs(); }

void PAGE_SCRIPT_HOST::OnChannelInvite(int number) {
  if (!page.document->IsInactive()) page.PostMessage(PAGE::MsgChannel, PBLC::ToMessageRing, 1, number);
}

void PAGE_SCRIPT_HOST::OnChannelData(SNPS_CLNT* client, int socket) {
  if (!page.document->IsInactive())
    page.PostMessage(PAGE::MsgChannelData, PBLC::ToMessageRing, socket, long(reinterpret_cast<intptr_t>(client)));
}

void PAGE_SCRIPT_HOST::WakeForWorkers() { page.PostMessage(PAGE::MsgPendingScripts, PBLC::ToMessageRing, 1, 0); }

void PAGE_SCRIPT_HOST::GenerateSource(const char16_t* text, long length, unsigned format, HTML_ELMT* script,
                                      unsigned mode) {
  TEXT<char16_t> source(text ? text : u"", length);
  page.GenerateSource(source, format, script, mode);
}

const char* PAGE_SCRIPT_HOST::LayScriptBase(HTML_ELMT* script) {
  DCMT* from = script && script->document ? script->document : page.document;
  const ADDR& base = from->base.IsValid() ? from->base : from->address.entry;
  scriptBase.Clear();
  if (base.IsValid()) scriptBase.Load(base.LayData());
  return scriptBase.data ? scriptBase.data : "";
}

bool PAGE_SCRIPT_HOST::FetchModuleText(const char* name, TEXT<char16_t>& text) {
  const PAGE_NAVIGATION* navigation = LayPageNavigation();
  if (!navigation || !navigation->fetch || !page.document->navigator || page.document->IsInactive()) return false;
  WURI target;
  if (!name || !target.Configure(name, nullptr, 0) || !target.IsValid()) return false;
  DCMT* fetched = navigation->fetch(page.document->navigator, target, CNFG_FORMAT_SCRIPT,
                                    FetchWait15s | FetchEmbedded, page.document, &page, nullptr, 0, 0);
  return fetched && fetched->state == DocumentComplete && fetched->ReadSource(text) >= 0;
}

void RegisterPageScripts() {
  RegisterBindings();
  ChannelInvitePage = VozuInvitePage;
  MakePageScriptHost = [](PAGE& page) -> PAGE_PART* { return new (std::nothrow) PAGE_SCRIPT_HOST(page); };
}

void PAGE_SCRIPT_HOST::QueueMutation(HTML_ELMT* element) {
  if (!element) return;
  // A changed text or child list takes a sheet up again; a script that ran
  // never runs again.
  if ((element->redraw & HTML_REDRAW_CONFIGURE) && !element->document && element->tag != HTML_TAG_SCRIPT)
    element->state &= ~unsigned(PAGE_MARK_APPLIED);
  const bool first = page.mutationHead == nullptr;
  page.RegisterMutation(element);
  if (first && page.mutationHead) page.PostMessage(PAGE::MsgMutations, PBLC::ToMessageRing | PBLC::Superseded, 0, 0);
}

int PAGE_SCRIPT_HOST::AcquireStyle(const TEXT<char16_t>& text, HTML_ELMT* element, int position) {
  if (!element || !(element->elementFlags & HTML_ELMT_SHEET) || !page.AppliesAuthorStyles()) return 0;
  int done = page.styles.Analyze(text, nullptr, element, position, nullptr,
                                 CSS_PARSE_AUTHOR_SHEET | CSS_PARSE_OWNER | CSS_PARSE_APPEND);
  if (done)
    if (HTML_CMPS* cmps = page.Composer()) cmps->outdated |= PAGE::OutdatedSheets;
  return done;
}
