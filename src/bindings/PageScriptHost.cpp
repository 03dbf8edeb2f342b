#include "bindings/PageScriptHost.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "bindings/BindingClasses.h"
#include "bindings/BindingConventions.h"
#include "bindings/DocumentClass.h"
#include "bindings/ElementInteraction.h"
#include "bindings/FontFaces.h"
#include "bindings/NavigatorClass.h"
#include "bindings/ScriptNavigation.h"
#include "bindings/WindowClass.h"
#include "composer/Composer.h"
#include "core/Clock.h"
#include "docs/DocumentRecord.h"
#include "docs/PluginPort.h"
#include "docs/PluginRegistry.h"
#include "sys/System.h"
#include "widgets/Globals.h"
#include "widgets/ScrollBar.h"
#include "host/Channels.h"
#include "host/ScriptRequests.h"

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

// The script host of the page a frame element of a page shows, the page
// made on first use; the bindings give its objects only within one origin.
VOZU* FramePageHost(VOZU_PAGE* from, HTML_ELMT* frame) {
  PAGE_SCRIPT_HOST* scripts = dynamic_cast<PAGE_SCRIPT_HOST*>(from);
  PAGE* sub = scripts && frame ? scripts->page.GrantSubpage(frame) : nullptr;
  PAGE_SCRIPT_HOST* inner = sub && sub != &scripts->page ? PAGE_SCRIPT_HOST::Of(sub) : nullptr;
  if (inner) inner->SetUp();
  return inner ? &inner->host : nullptr;
}

const JS_ELEMENT_HOOKS PageElementHooks = {nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, FramePageHost};

}  // namespace

// The origin is known from the start, and the host is listed: a page that
// opened this one reaches it from its own thread before it is configured.
PAGE_SCRIPT_HOST::PAGE_SCRIPT_HOST(PAGE& shown) : page(shown) {
  TakeAddress();
  host.Announce(this);
}

PAGE_SCRIPT_HOST::~PAGE_SCRIPT_HOST() {
  // The host reaches the page through this record while it frees.
  ending = true;
  host.Free();
}

PAGE_SCRIPT_HOST* PAGE_SCRIPT_HOST::Of(PAGE* page) {
  return page ? dynamic_cast<PAGE_SCRIPT_HOST*>(page->scriptHost) : nullptr;
}

void PAGE_SCRIPT_HOST::TakeAddress() {
  // Rewritten only when the document's address changed since.
  TEXT<char> nowOrigin, nowAddress;
  page.document->address.LayOrigin(nowOrigin);
  if (page.document->address.entry.IsValid()) nowAddress.Load(page.document->address.entry.LayData());
  auto same = [](const TEXT<char>& a, const TEXT<char>& b) {
    return a.count == b.count && (!a.count || memcmp(a.data, b.data, size_t(a.count)) == 0);
  };
  if (!same(origin, nowOrigin)) origin = nowOrigin;
  if (!same(address, nowAddress)) address = nowAddress;
}

// ---- the page's side ---------------------------------------------------------------------------

int PAGE_SCRIPT_HOST::Configure() {
  TakeAddress();
  // What scripts of the page's last configuration made goes; the host stays
  // listed, so that a page that opened this one finds it.
  if (host.ready || host.machine) host.Erase();
  host.Announce(this);
  unmade = true;
  return 1;
}

int PAGE_SCRIPT_HOST::SetUp() {
  if (!unmade) return host.machine && host.ready ? 1 : 0;
  unmade = false;
  // A frame shares its holder's machine within one origin: the holder's is
  // made first (frames run on their holder's thread).
  PAGE* holder = page.document->page;
  if (PAGE_SCRIPT_HOST* outer = holder && holder != &page ? Of(holder) : nullptr) outer->SetUp();
  TakeAddress();
  if (!host.Configure(this) || !host.StartReflection(page.tree.root)) return 0;
  return JsWithinHost(&host, [](sxMachine* the, void*) { JsCompleteClasses(the); }, nullptr) ? 1 : 0;
}

void PAGE_SCRIPT_HOST::Erase() {
  unmade = false;
  host.Erase();
}

int PAGE_SCRIPT_HOST::Evaluate(TEXT<char16_t>& text, HTML_ELMT* script, unsigned flags) {
  SetUp();
  int ran = host.Evaluate(text, script, flags & EntryFlags);
  // A module text goes to the module loader, which answers nothing: handed
  // over counts as run, so that its element fires load, not error.
  if ((flags & VOZU_MODULE_TEXT) && host.ready) return 1;
  return ran;
}

int PAGE_SCRIPT_HOST::RegisterHook(HTML_NODE* node, unsigned hook, const TEXT<char16_t>& text) {
  SetUp();
  return host.RegisterHook(node, hook, text);
}

// Without a machine no script registered a handler, an order or a request:
// the entries below have nothing to run.
int PAGE_SCRIPT_HOST::ExecuteHook(unsigned hook, PAGE_EVENT& event, unsigned flags) {
  if (unmade) return 0;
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

int PAGE_SCRIPT_HOST::ExecuteOrder(unsigned id, unsigned flags) {
  return unmade ? 0 : host.ExecuteOrder(id, flags & EntryFlags);
}

int PAGE_SCRIPT_HOST::HasPendingWork() {
  return host.ready && (host.tasksPending || host.tasks.first || host.remoteMessages.first || host.workerMail.load())
             ? 1
             : 0;
}

int PAGE_SCRIPT_HOST::DispatchPendingTasks() { return unmade ? 0 : host.DispatchPendingTasks(); }

int PAGE_SCRIPT_HOST::HasObservers() { return host.ready && host.observers.first ? 1 : 0; }

void PAGE_SCRIPT_HOST::UpdateObservers(unsigned kinds) {
  if (unmade) return;
  // The viewport may have changed size: media query lists whose answer
  // changed queue their listeners.
  if (kinds & VOZU_WATCH_RESIZE) {
    host.EvaluateMediaQueries();
    // Their listeners run at the page's next balancing.
    if (HasPendingWork()) page.ScheduleBalancing();
  }
  host.UpdateObservers(kinds);
}

void PAGE_SCRIPT_HOST::SettleFontFace(void* face, int loaded) {
  if (host.machine) JsSettleFontFace(&host, static_cast<sxSlot*>(face), loaded);
}

void PAGE_SCRIPT_HOST::Interrupt() {
  // Only a script of this page: a frame sharing its parent's machine leaves
  // the parent's scripts alone. The machine stays while the script runs.
  sxMachine* machine = host.machine;
  if (machine && host.depth.load() > 0) __atomic_store_n(&machine->deadline, time_t(0), __ATOMIC_RELAXED);
}

int PAGE_SCRIPT_HOST::JoinChannel(int number) {
  if (number <= 0) return 0;
  // The opener's script reaches this page's objects through the channel.
  SetUp();
  return host.OpenChannel(nullptr, number) ? 1 : 0;
}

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

DCMT* PAGE_SCRIPT_HOST::FetchScript(const char* name) {
  const PAGE_NAVIGATION* navigation = LayPageNavigation();
  if (!navigation || !navigation->fetch || !page.document->navigator || page.document->IsInactive()) return nullptr;
  WURI target;
  if (!name || !target.Configure(name, nullptr, 0) || !target.IsValid()) return nullptr;
  return navigation->fetch(page.document->navigator, target, CNFG_FORMAT_SCRIPT, FetchWait15s | FetchEmbedded,
                           page.document, &page, nullptr, 0, 0);
}

bool PAGE_SCRIPT_HOST::FetchModuleText(const char* name, TEXT<char16_t>& text) {
  DCMT* fetched = FetchScript(name);
  return fetched && fetched->state == DocumentComplete && fetched->ReadSource(text) >= 0;
}

bool PAGE_SCRIPT_HOST::FetchWorkerText(const char* name, TEXT<char16_t>& text, DCMT*& document) {
  document = FetchScript(name);
  return document && document->state == DocumentComplete && document->ReadSource(text) >= 0;
}

void PAGE_SCRIPT_HOST::HandleTraffic(DCMT* from, const unsigned char* bytes, long length, int last) {
  if (unmade) return;
  uint32_t flags = (last & PAGE_TRAFFIC_LAST) ? VOZU_TRAFFIC_LAST : 0u;
  if (last & PAGE_TRAFFIC_TEXT) flags |= VOZU_TRAFFIC_TEXT;
  if (last & PAGE_TRAFFIC_BINARY) flags |= VOZU_TRAFFIC_BINARY;
  host.HandleTraffic(from, bytes, length, flags);
}

DCMT* PAGE_SCRIPT_HOST::FetchScriptDocument(WURI& address, unsigned flags, LIST<BTKV>* headers) {
  const PAGE_SCRIPT_TRAFFIC* traffic = LayPageScriptTraffic();
  DCMT* own = page.document;
  if (!traffic || !traffic->fetch || !own->navigator || own->IsInactive()) return nullptr;
  return traffic->fetch(own->navigator, address, (own->fetchFlags & VOZU_FETCH_PARENT_MASK) | flags, own, &page,
                        headers);
}

void PAGE_SCRIPT_HOST::CancelScriptDocument(DCMT* document) {
  // A going page's script documents may have gone before it with its
  // document's cache leaf, which stops their transfers itself.
  if (ending) return;
  const PAGE_SCRIPT_TRAFFIC* traffic = LayPageScriptTraffic();
  if (traffic && traffic->cancel && document) traffic->cancel(document);
}

void PAGE_SCRIPT_HOST::ReleaseScriptDocument(DCMT* document) {
  if (!ending) page.ReleaseScriptDocument(document);
}

int PAGE_SCRIPT_HOST::FeedScriptDocument(DCMT* document, const unsigned char* bytes, long length, unsigned flags) {
  const PAGE_SCRIPT_TRAFFIC* traffic = LayPageScriptTraffic();
  return traffic && traffic->feed && document ? traffic->feed(document, bytes, length, flags) : 0;
}

namespace {

// What navigator tells of the program, read from its settings when they
// are bound (the program's own defaults otherwise).
void SettingsUserAgent(TEXT<char16_t>& text) {
  text.Clear();
  if (!PageSettings.program) return;
  Global.lock.On();
  text = Global.wideSettings[GLBL_DATA::UserAgent];
  Global.lock.Off();
}
int SettingsInterfaceLanguage() {
  const GLBL_BLCK* program = PageSettings.program;
  return program && program->language > 0 ? int(program->language) : int(SYST::EnglishLanguage);
}
int SettingsPreferredLanguage() { return int(PageSettings.PageLanguage()); }
int SettingsCookies() { return PageSettings.program ? (PageSettings.program->enableCookies ? 1 : 0) : 1; }
int SettingsOnLine() { return PageSettings.program ? (PageSettings.program->enableNetwork ? 1 : 0) : 1; }

// The page's window as its scripts see it: state, viewport, scrolling,
// focus and reloading.
PAGE* ShownPage(VOZU_PAGE* page) {
  PAGE_SCRIPT_HOST* scripts = dynamic_cast<PAGE_SCRIPT_HOST*>(page);
  return scripts ? &scripts->page : nullptr;
}

unsigned WindowState(VOZU_PAGE* page) {
  PAGE* shown = ShownPage(page);
  if (!shown) return 0;
  const uint32_t flags = shown->flags.load();
  unsigned state = 0;
  if (flags & PBLC::SessionOpen) state |= JS_PAGE_SHOWN;
  if (shown->layer && shown->layer->LayView()) state |= JS_PAGE_VIEWED;
  if (flags & PAGE::Loaded) state |= JS_PAGE_LOADED;
  if (flags & PAGE::Interactive) state |= JS_PAGE_INTERACTIVE;
  if (flags & PAGE::Complete) state |= JS_PAGE_COMPLETE;
  if (flags & PAGE::FocusedWindow) state |= JS_PAGE_FOCUSED;
  return state;
}

bool WindowViewport(VOZU_PAGE* page, long& x, long& y, long& width, long& height) {
  PAGE* shown = ShownPage(page);
  if (!shown) return false;
  HTML_CMPS* cmps = shown->Composer();
  x = cmps ? cmps->scrollX : 0;
  y = cmps ? cmps->scrollY : 0;
  width = shown->ViewportWidth();
  height = shown->ViewportHeight();
  return true;
}

void WindowScroll(VOZU_PAGE* page, long x, long y, unsigned) {
  PAGE* shown = ShownPage(page);
  HTML_CMPS* cmps = shown ? shown->Composer() : nullptr;
  if (!cmps) return;
  auto side = [](long v) { return int(v < INT32_MIN / 2 ? INT32_MIN / 2 : v > INT32_MAX / 2 ? INT32_MAX / 2 : v); };
  const int wasX = cmps->scrollX, wasY = cmps->scrollY;
  cmps->SetViewport(side(x), side(y), 0);
  if (cmps->scrollX != wasX || cmps->scrollY != wasY) shown->ScheduleReubication(PAGE::ReubicateScroll);
}

void WindowFocalize(VOZU_PAGE* page, HTML_ELMT* element) {
  PAGE* shown = ShownPage(page);
  // Only an element of the page's own document takes the focus: one of a
  // document the scripts made, or removed, stays unfocused.
  if (shown && element && shown->tree.root && shown->tree.root->Contains(element))
    shown->FocalizeElement(element, 0);
}

void WindowReload(VOZU_PAGE* page, unsigned flags) {
  if (PAGE* shown = ShownPage(page)) shown->Reload(flags);
}

// A dialog over the view of the page's layer, run from the page's thread:
// the thread waits while the window's loop goes on. The bits the form
// reported to the page, -1 when none could be shown.
int WindowDialog(VOZU_PAGE* page, int form, const char16_t* text, long length, unsigned placement, int code) {
  PAGE* shown = ShownPage(page);
  if (!shown || !shown->layer) return -1;
  TEXT<char16_t> shownText(text ? text : u"", length);
  if (!shownText.data) return -1;
  shown->dialogBits.store(0);
  if (!shown->layer->RunDialog(unsigned(form), shownText.data, placement, shown, unsigned(code))) return -1;
  return int(shown->dialogBits.load() & 0x7FFFFFFF);
}

// Status text goes to the window's status line through the global
// exchange; attention and closing name the layer.
void WindowPost(VOZU_PAGE* page, unsigned message, int word, const char16_t* text, long length) {
  PAGE* shown = ShownPage(page);
  PBLC_HOLDER* layer = shown ? shown->layer : nullptr;
  if (!layer) return;
  if (message == JS_VIEW_STATUS) {
    layer->PostExchange(PAGE::ViewNotice, text, length, 0);
    return;
  }
  layer->PostMessage(message, word ? long(layer->LayNumber()) : 0, 0);
}

void WindowMove(VOZU_PAGE* page, long x, long y) {
  PAGE* shown = ShownPage(page);
  if (shown && shown->layer && !shown->LayHost()) shown->layer->MoveLayer(PAIR(int(x), int(y)));
}

bool WindowArea(VOZU_PAGE* page, int which, long* edges) {
  PAGE* shown = ShownPage(page);
  AREA area;
  if (!shown || !shown->layer || !shown->layer->LayShownArea(which, area)) return false;
  edges[0] = area.left, edges[1] = area.top, edges[2] = area.right, edges[3] = area.bottom;
  return true;
}

// A framed page's layer is its top page's: only a top page names it.
bool WindowCaption(VOZU_PAGE* page, TEXT<char16_t>& text) {
  PAGE* shown = ShownPage(page);
  return shown && shown->layer && !shown->document->element && shown->layer->LayCaption(text);
}

void WindowSetCaption(VOZU_PAGE* page, const char16_t* text, long length) {
  PAGE* shown = ShownPage(page);
  if (!shown || !shown->layer || shown->document->element) return;
  TEXT<char16_t> caption(text ? text : u"", length);
  // An empty caption gives the layer the document's own name.
  shown->layer->SetCaption(caption.count ? caption.data : nullptr);
}

const JS_WINDOW_HOOKS PageWindowHooks = [] {
  JS_WINDOW_HOOKS hooks = {};
  hooks.state = WindowState;
  hooks.dialog = WindowDialog;
  hooks.post = WindowPost;
  hooks.move = WindowMove;
  hooks.area = WindowArea;
  hooks.caption = WindowCaption;
  hooks.setCaption = WindowSetCaption;
  hooks.viewport = WindowViewport;
  hooks.scroll = WindowScroll;
  hooks.focalize = WindowFocalize;
  hooks.reload = WindowReload;
  return hooks;
}();

// Script navigation: through the page's own road to an address.
void* NavigationFollow(VOZU_PAGE* page, const char* address, unsigned fetch, unsigned flags, const char16_t* target,
                       unsigned size, unsigned windowFlags) {
  PAGE* shown = ShownPage(page);
  if (!shown || !address || shown->document->IsInactive()) return nullptr;
  return shown->FollowAnchor(address, fetch, flags, target && target[0] ? target : nullptr, size, windowFlags);
}

// The question asked over the page's view: 1 yes, 0 no, -1 without a view.
int NavigationConfirm(VOZU_PAGE* page, const char16_t* question) {
  if (!(WindowState(page) & JS_PAGE_VIEWED)) return -1;
  TEXT<char16_t> text(question ? question : u"");
  int answer = WindowDialog(page, JS_FORM_QUESTION, text.data, text.count, JS_ASK_PLACEMENT, JS_QUESTION_RESULT);
  return answer < 0 ? -1 : (answer & JS_ANSWER_YES) ? 1 : 0;
}

int NavigationUnsolicited(VOZU_PAGE* page) {
  PAGE* shown = ShownPage(page);
  return shown && (shown->permissions & PAGE::MayOpenPages) ? 1 : 0;
}

// The host serial of an opened document's page: one that has not failed,
// of a page format, whose handler is a page with a script host.
static_assert(unsigned(JS_FETCH_HELD) == unsigned(FetchHeld), "open() fetches its document held");

uint64_t NavigationOpened(void* opened) {
  DCMT* document = static_cast<DCMT*>(opened);
  if (!document) return 0;
  uint64_t serial = 0;
  if (document->state >= 0 && (document->format & FormatPageBit) && document->handler)
    if (PAGE_SCRIPT_HOST* scripts = PAGE_SCRIPT_HOST::Of(static_cast<PAGE*>(*document->handler)))
      serial = scripts->host.serial;
  document->LetGo();
  return serial;
}

const JS_NAVIGATION_HOOKS PageNavigationHooks = {NavigationFollow, NavigationConfirm, NavigationUnsolicited,
                                                 NavigationOpened};

// The document of a real page: markup parsed by the page's parser into an
// element with the tree as client (no script of it runs), written source,
// and the page's title.
bool DocumentReform(VOZU_PAGE* page, HTML_NODE* container, const TEXT<char16_t>& markup) {
  PAGE* shown = ShownPage(page);
  return shown && shown->parser.Reform(container, markup, &shown->tree, HTML_REFORM_CONTENT) != 0;
}

void DocumentGenerate(VOZU_PAGE* page, const TEXT<char16_t>& text, unsigned format, HTML_ELMT* script, int mode) {
  page->GenerateSource(text.data ? text.data : u"", long(text.count), format, script, unsigned(mode));
}

bool DocumentTitle(VOZU_PAGE* page, TEXT<char16_t>& title) {
  PAGE* shown = ShownPage(page);
  if (!shown || !shown->title.count) return false;
  title = shown->title;
  return true;
}

void DocumentSetTitle(VOZU_PAGE* page, const TEXT<char16_t>& title) {
  PAGE* shown = ShownPage(page);
  if (!shown) return;
  TEXT<char16_t> text(title);
  shown->SetTitle(text.count ? text.data : nullptr);
}

// The cookies of the page's own document, from the browsing store; none
// while the user has cookies off, as navigator.cookieEnabled tells.
void DocumentCookies(VOZU_PAGE* page, TEXT<char>& text) {
  text.Clear();
  PAGE* shown = ShownPage(page);
  const PAGE_COOKIES* cookies = LayPageCookies();
  if (shown && shown->document && cookies && cookies->read && SettingsCookies())
    cookies->read(shown->document, text);
}

void DocumentSetCookie(VOZU_PAGE* page, const TEXT<char>& text) {
  PAGE* shown = ShownPage(page);
  const PAGE_COOKIES* cookies = LayPageCookies();
  if (shown && shown->document && cookies && cookies->write && SettingsCookies())
    cookies->write(shown->document, text);
}

const JS_DOCUMENT_HOOKS PageDocumentHooks = {DocumentReform, DocumentGenerate, DocumentCookies, DocumentSetCookie,
                                             DocumentTitle,  DocumentSetTitle, nullptr};

// The plug-in registry's cards, read under its lock.
int RegistryPluginCount() {
  PluginRegistry.lock.On();
  int count = PluginRegistry.cards.LayItemCount();
  PluginRegistry.lock.Off();
  return count;
}

bool RegistryPluginCard(int index, TEXT<char16_t>& name, TEXT<char16_t>& description, unsigned& format) {
  bool found = false;
  PluginRegistry.lock.On();
  int i = 0;
  for (auto it = PluginRegistry.cards.Top(); it; ++it, ++i) {
    if (i != index) continue;
    name = it->name;
    description = it->description;
    format = it->format;
    found = true;
    break;
  }
  PluginRegistry.lock.Off();
  return found;
}

// A plug-in's script request reaches only the machine of the page that
// embeds it: the element must lie in that page's own tree.
void ServePluginRequest(PAGE* page, HTML_ELMT* element, SNPS_CLNT* channel, unsigned code,
                        POOL<unsigned char>& body, SNPS_VRNT* answer) {
  PAGE_SCRIPT_HOST* scripts = PAGE_SCRIPT_HOST::Of(page);
  if (!scripts || !element || !channel) return;
  HTML_NODE* root = element;
  while (root->stem) root = root->stem;
  if (root->kind != HTML_KIND_ROOT || static_cast<HTML_ROOT*>(root)->page != page) return;
  scripts->host.ServePlugin(channel, element, code, body, answer);
}

const JS_BROWSER_FACTS SettingsFacts = {
    SettingsUserAgent, SettingsInterfaceLanguage, SettingsPreferredLanguage, SettingsCookies, SettingsOnLine,
    RegistryPluginCount, RegistryPluginCard,
};

}  // namespace

void RegisterPageScripts() {
  RegisterBindings();
  RegisterElementHooks(&PageElementHooks);
  RegisterBrowserFacts(&SettingsFacts);
  RegisterWindowHooks(&PageWindowHooks);
  RegisterScriptNavigation(&PageNavigationHooks);
  RegisterDocumentHooks(&PageDocumentHooks);
  ChannelInvitePage = VozuInvitePage;
  PluginScriptRequest = ServePluginRequest;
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

bool PAGE_SCRIPT_HOST::KeepsElement(const HTML_ELMT* element) {
  return element && (element->redraw & PAGE::ChangeQueued);
}

int PAGE_SCRIPT_HOST::AcquireStyle(const TEXT<char16_t>& text, HTML_ELMT* element, int position) {
  if (!element || !(element->elementFlags & HTML_ELMT_SHEET) || !page.AppliesAuthorStyles()) return 0;
  int done = page.styles.Analyze(text, nullptr, element, position, nullptr,
                                 CSS_PARSE_AUTHOR_SHEET | CSS_PARSE_OWNER | CSS_PARSE_APPEND);
  if (done)
    if (HTML_CMPS* cmps = page.Composer()) cmps->outdated |= PAGE::OutdatedSheets;
  return done;
}

// ---- geometry for scripts ----------------------------------------------------------------------

namespace {

// Marks of an element whose layout waits: configuration, inline style,
// restyling or laying out again.
constexpr unsigned LayoutMarks =
    HTML_REDRAW_CONFIGURE | HTML_REDRAW_STYLE_ATTRIBUTE | HTML_REDRAW_RESTYLE | PAGE::ChangeRelayout;

HTML_ELMT* ParentElement(HTML_NODE* node) {
  HTML_NODE* stem = node ? node->LayStem() : nullptr;
  return stem && stem->IsElement() ? stem->AsElement() : nullptr;
}

}  // namespace

HTML_CMPS* PAGE_SCRIPT_HOST::LaidOut(HTML_NODE* node) {
  HTML_ELMT* element = !node ? nullptr : node->IsElement() ? node->AsElement() : ParentElement(node);
  HTML_CMPS* cmps = page.Composer();
  if (!element || !cmps) return nullptr;
  // The highest marked element of the ancestry is laid out again; the
  // element itself when none is marked but it has no placed box yet.
  HTML_ELMT* chosen = nullptr;
  for (HTML_ELMT* e = element; e; e = ParentElement(e))
    if (e->redraw & LayoutMarks) chosen = e;
  if (!chosen && page.mutationHead) chosen = element;
  if (!chosen) {
    PLOT* p = FirstPlot(node, cmps->shownSet);
    if (!p || !p->IsValid()) chosen = element;
  }
  if (chosen) page.UpdateReflection(chosen, 1);
  cmps = page.Composer();
  if (!cmps) return nullptr;
  // Only the whole pass an earlier read left due, the tree unchanged since:
  // that read's layout is still the page's.
  const unsigned due = cmps->outdated & (CMPS_OUT_PASS_DUE | CMPS_OUT_AREA);
  const bool unchanged = owesWholePass && due == CMPS_OUT_FULL && HtmlTreeEditStamp() == owedAtEdit;
  if (due && !unchanged) cmps->Rebuild(nullptr, 0);
  // While the parser still adds to the tree, what it adds after this pass
  // is in no box yet: the next pass lays the whole page out again.
  owesWholePass = !(page.flags & PAGE::Parsed);
  if (owesWholePass) {
    cmps->outdated |= CMPS_OUT_FULL;
    owedAtEdit = HtmlTreeEditStamp();
  }
  return cmps;
}

int PAGE_SCRIPT_HOST::LayPlot(HTML_NODE* node, VOZU_PLOT& plot) {
  HTML_CMPS* cmps = LaidOut(node);
  PLOT* p = cmps ? FirstPlot(node, cmps->shownSet) : nullptr;
  if (!p || !p->IsValid()) return 0;
  plot = {};
  PLOT_RSLT r;
  cmps->TransformPlot(p, r, PLACE_NO_ORIGIN);
  r.ReleaseFont();
  // The margin box against the viewport, and the part of it shown there:
  // inside the clips of scrolling boxes and the viewport itself.
  AREA box = r.box;
  box.Normalize();
  AREA shown = box;
  if (!r.clip.IsEmpty()) shown.Clip(r.clip);
  shown.Clip(AREA(0, 0, cmps->viewWidth, cmps->viewHeight));
  if (!shown.IsValid()) shown = AREA(box.left, box.top, box.left, box.top);
  const int edges[4] = {box.left, box.top, box.right, box.bottom};
  const int visible[4] = {shown.left, shown.top, shown.right, shown.bottom};
  for (int i = 0; i < 4; i++) {
    plot.box[i] = edges[i];
    plot.visible[i] = visible[i];
    plot.margin[i] = r.margins[i];
    plot.border[i] = r.borders[i];
    plot.padding[i] = r.paddings[i];
  }
  if (cmps->IsViewportPlot(p)) {
    plot.scroll[0] = cmps->scrollX, plot.scroll[1] = cmps->scrollY;
    plot.extent[0] = cmps->contentWidth, plot.extent[1] = cmps->contentHeight;
  } else if (!p->IsRun() && !(p->Layout() & LAYOUT_ATOMIC)) {
    // A box's overflow extent, kept by the composer where runs keep their
    // selection.
    plot.scroll[0] = r.scroll.x, plot.scroll[1] = r.scroll.y;
    plot.extent[0] = r.extent[0], plot.extent[1] = r.extent[1];
  }
  PAIR at;
  HTML_NODE* parent = nullptr;
  if (cmps->NodeToOffset(node, at, &parent, 0)) {
    plot.offset[0] = at.x, plot.offset[1] = at.y;
    plot.offsetParent = parent;
  }
  if (cmps->NodeToPixel(node, at, PLACE_NO_SCROLL | PLACE_PADDING_BOX)) plot.point[0] = at.x, plot.point[1] = at.y;
  return 1;
}

int PAGE_SCRIPT_HOST::LayBoxes(HTML_NODE* node, TEXT<int>& edges) {
  edges.Clear();
  HTML_CMPS* cmps = LaidOut(node);
  int count = 0;
  for (PLOT* p = cmps ? FirstPlot(node, cmps->shownSet) : nullptr; p && p->IsValid(); p = p->NextPlot()) {
    PLOT_RSLT r;
    cmps->TransformPlot(p, r, PLACE_BORDER_BOX | PLACE_NO_ORIGIN | PLACE_TRANSFORMS);
    r.ReleaseFont();
    AREA box = r.box;
    box.Normalize();
    const int four[4] = {box.left, box.top, box.right, box.bottom};
    long before = edges.count;
    edges.Append(four, 4);
    if (edges.count != before + 4) {
      edges.Clear();
      return 0;
    }
    count++;
  }
  return count;
}

void PAGE_SCRIPT_HOST::ScrollNode(HTML_NODE* node, int x, int y) {
  if (!node || !node->IsElement()) return;
  HTML_CMPS* cmps = LaidOut(node);
  PLOT* p = cmps ? FirstPlot(node, cmps->shownSet) : nullptr;
  if (!p || !p->IsValid()) return;
  if (cmps->IsViewportPlot(p)) {
    const int wasX = cmps->scrollX, wasY = cmps->scrollY;
    cmps->SetViewport(x == VOZU_KEEP_OFFSET ? VIEW_KEEP : x, y == VOZU_KEEP_OFFSET ? VIEW_KEEP : y, 0);
    // The page's "scroll" handlers run once at its next relocation.
    if (cmps->scrollX != wasX || cmps->scrollY != wasY) page.ScheduleReubication(PAGE::ReubicateScroll);
    return;
  }
  unsigned axes = cmps->ScrollAxes(p);
  // A box that hides its overflow scrolls by script too.
  if (p->plotFlags & PLOT_CLIP_X) axes |= PLOT_SCROLLS_X;
  if (p->plotFlags & PLOT_CLIP_Y) axes |= PLOT_SCROLLS_Y;
  ELMT_LYOT* lay = axes ? cmps->Lay(node->AsElement()) : nullptr;
  if (!lay) return;
  PLOT_RSLT r;
  cmps->TransformPlot(p, r, PLACE_PADDING_BOX | PLACE_NO_ORIGIN);
  r.ReleaseFont();
  // Each offset within 0 .. content size - client size.
  auto clamp = [](int at, int extent, int client) {
    int most = extent - client > 0 ? extent - client : 0;
    return at < 0 ? 0 : at > most ? most : at;
  };
  bool moved = false;
  if (x != VOZU_KEEP_OFFSET && (axes & PLOT_SCROLLS_X)) {
    int to = clamp(x, r.extent[0], r.box.right - r.box.left);
    moved |= lay->scrollX != to;
    lay->scrollX = to;
  }
  if (y != VOZU_KEEP_OFFSET && (axes & PLOT_SCROLLS_Y)) {
    int to = clamp(y, r.extent[1], r.box.bottom - r.box.top);
    moved |= lay->scrollY != to;
    lay->scrollY = to;
  }
  if (!moved) return;
  // Its "scroll" handlers run once at the page's next relocation.
  page.NoteBoxScroll(node->AsElement());
  // A bar shown on the box takes the new offsets, or the next turn of the
  // wheel would go on from the old ones.
  VRNT v;
  if (cmps->horizontalBar && cmps->BarPlot(cmps->horizontalBar) == p)
    cmps->horizontalBar->SetValue(v.SetInt4(lay->scrollX), 0x20000);
  if (cmps->verticalBar && cmps->BarPlot(cmps->verticalBar) == p)
    cmps->verticalBar->SetValue(v.SetInt4(lay->scrollY), 0x20000);
  cmps->UpdateScrollWidget(p);
  AREA area = r.box;
  area.Normalize();
  cmps->dirtyArea.Include(area);
  cmps->outdated |= CMPS_OUT_DIRTY;
}

int PAGE_SCRIPT_HOST::LaySelection(HTML_NODE*& anchor, long& anchorOffset, HTML_NODE*& focus, long& focusOffset) {
  anchor = focus = nullptr;
  anchorOffset = focusOffset = 0;
  HTML_CMPS* cmps = page.Composer();
  if (!cmps || !cmps->HasSelection() || !cmps->selectionStartNode || !cmps->selectionEndNode) return 0;
  anchor = cmps->selectionStartNode;
  focus = cmps->selectionEndNode;
  anchorOffset = cmps->LaySelectionOffset(1);
  focusOffset = cmps->LaySelectionOffset(2);
  return 1;
}

int PAGE_SCRIPT_HOST::LaySelectionText(TEXT<char16_t>& text) {
  text.Clear();
  HTML_CMPS* cmps = page.Composer();
  if (!cmps || !cmps->HasSelection()) return 0;
  cmps->LaySelectionText(text);
  return 1;
}

int PAGE_SCRIPT_HOST::LayViewport(int& width, int& height) {
  width = page.ViewportWidth();
  height = page.ViewportHeight();
  if (width > 0 && height > 0) return 1;
  width = height = 0;
  return 0;
}

unsigned PAGE_SCRIPT_HOST::RegisterCustomProperty(const char16_t* name, long length) {
  return name && length > 0 ? page.styles.MakeCustomCategory(name, length) : 0;
}
