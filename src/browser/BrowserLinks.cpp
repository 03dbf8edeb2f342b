// The subject kept in memory and the program's link of the browsing window.
#include "browser/BrowserLinks.h"

#include <cstring>
#include <mutex>

#include "browser/BrowserIds.h"
#include "browser/PanelCanvas.h"
#include "composer/TextFind.h"
#include "core/Literals.h"
#include "core/Tag.h"
#include "dialogs/SubjectDialog.h"
#include "editor/DrawDesk.h"
#include "core/Unicode.h"
#include "forms/Form.h"
#include "forms/TextConsole.h"
#include "host/ScriptConsole.h"
#include "net/BrowsingStore.h"
#include "net/Console.h"
#include "docs/DocumentRecord.h"
#include "net/Navigator.h"
#include "net/NetworkEngine.h"
#include "sys/System.h"
#include "widgets/Globals.h"
#include "search/SearchKit.h"
#include "search/SearchPanels.h"
#include "workspace/PageLayer.h"
#include "workspace/EditorWindow.h"
#include "workspace/Panel.h"
#include "workspace/WebPanel.h"

// ---- MAIN_SUBJECT ---------------------------------------------------------------------------

MAIN_SUBJECT::MAIN_SUBJECT() { Equip(&Global.fontEngine, &DrawDesk); }

// The old panel pointer is dropped before the base reads, because reading erases the panels it
// could point to. It therefore stays null even when the read fails.
int MAIN_SUBJECT::Read(const char16_t* path, unsigned flags) {
  lastActive = nullptr;
  int read = PRJC::Read(path, flags);
  // Reading starts from an erased subject, which has let go of both.
  Equip(&Global.fontEngine, &DrawDesk);
  if (!read) return 0;
  header = 1;
  searchCount = searches.LayItemCount();
  // Numbering goes on from the searches the file kept: with 3 kept, the counter stands at 3 as the
  // number of the last one.
  searchCounter = uint32_t(searchCount);
  return 1;
}

// When the base refuses to close, nothing here is touched, so the subject that stays open keeps
// its last panel and its count.
int MAIN_SUBJECT::Close(unsigned flags) {
  if (!PRJC::Close(flags)) return 0;
  Equip(&Global.fontEngine, &DrawDesk);
  lastActive = nullptr;
  searchCount = 0;
  return 1;
}

XPNL* MAIN_SUBJECT::AddPanel(uint32_t kind) {
  XPNL* p = PRJC::AddPanel(kind);
  // A panel that can't be configured is taken out again through the base at once, so callers get
  // either a usable panel or null. The override's extra step isn't needed, since a panel this new
  // can't be lastActive yet.
  if (p && !p->Configure()) {
    PRJC::RemovePanel(p);
    return nullptr;
  }
  return p;
}

int MAIN_SUBJECT::RemovePanel(XPNL* panel) {
  // The ownership test comes first, so a panel of another subject is refused before anything
  // changes here.
  if (!panel || panel->subject != static_cast<PRJC*>(this)) return 0;
  // Forgotten before the base deletes the panel; afterwards the pointer would dangle and
  // FindActivable would compare against freed memory.
  if (lastActive == panel) lastActive = nullptr;
  return PRJC::RemovePanel(panel);
}

int MAIN_SUBJECT::SetActivePanel(XPNL* panel, unsigned flags) {
  if (panel && panel->subject != static_cast<PRJC*>(this)) return 0;
  // Read before the base call, which overwrites activePanel. It is recorded only when the change
  // leads from a panel to none; switching from one panel to another leaves lastActive alone.
  XPNL* old = activePanel;
  if (!PRJC::SetActivePanel(panel, flags)) return 0;
  if (!panel && old) lastActive = old;
  return 1;
}

// Walks the chain from the active panel, or from lastActive when none is active. With panels A, B,
// C and C active, forward finds no nextPanel and wraps to A; backward from A wraps to C.
XPNL* MAIN_SUBJECT::FindActivable(unsigned flags) {
  if (!firstPanel) return nullptr;
  XPNL* last = firstPanel;
  while (last->nextPanel) last = last->nextPanel;
  XPNL* from = activePanel;
  // lastActive is looked up in the chain rather than used directly, so it serves as a starting
  // point only while it is still one of the linked panels.
  if (!from)
    for (XPNL* p = firstPanel; p && !from; p = p->nextPanel)
      if (p == lastActive) from = p;
  // With no starting point, stepping begins at an end of the chain: the first panel going forward,
  // the last going backward.
  if (!from) return (flags & CycleBackward) ? last : firstPanel;
  XPNL* next = (flags & CycleBackward) ? (from->previousPanel ? from->previousPanel : last)
                                       : (from->nextPanel ? from->nextPanel : firstPanel);
  return next == from && !activePanel ? nullptr : next;
}

void MAIN_SUBJECT::TakeHeader(const VRNT& value) {
  // The tag, the record flag and the pointer are all tested before the cast, which has no check of
  // its own. A value of another kind leaves the subject unchanged.
  if (value.tag != Tag4("PRJH") || !(value.flags & VRNT::Record) || !value.pointer) return;
  PRJC::TakeHeader(*static_cast<const PRJH*>(value.pointer));
  header = 1;
  changes |= SubjectChangeModified;
}

// ---- MAIN_LINK: the program's answers -----------------------------------------------------

MAIN_SUBJECT* MAIN_LINK::MakeSubject() { return new MAIN_SUBJECT; }

MAIN_CANVAS* MAIN_LINK::MakeCanvas() { return new MAIN_CANVAS; }

void MAIN_LINK::LayLayer(ZLYR* layer, LAYER_FACTS& facts) {
  // The facts are reset first, so each early return below leaves defaults and nothing from an
  // earlier layer.
  facts = LAYER_FACTS();
  if (!layer || layer->kind != LayerPage) return;
  facts.page = true;
  auto* page = static_cast<PAGE_LAYER*>(layer);
  facts.navigator = &page->navigator;
  // The navigator is asked for the entry one step away on each side: -1 is older, 1 is newer, and
  // null means there is nowhere to go.
  facts.canBack = page->navigator.LayTraceDocument(-1) != nullptr;
  facts.canForward = page->navigator.LayTraceDocument(1) != nullptr;
  SRCH_HOLD hold(layer->lock);  // the publication changes on the page's thread
  PBLC* shown = page->publication;
  DCMT* d = shown ? shown->document : nullptr;
  if (!d) {
    // Before a document exists, the layer still reports the address it was asked for, which Fetch
    // stores in it. publication stays false, so the two cases can be told apart.
    if (page->address.IsValid()) page->address.LayFullAddress(facts.address);
    return;
  }
  facts.publication = true;
  facts.publicationObject = shown;
  facts.webPage = d->format != FormatPdf;
  facts.documentState = d->state;
  facts.storedFile = page->panel && page->panel->kind == PanelWeb &&
                     static_cast<WPNL*>(page->panel)->RetrieveDocument(d) != 0;
  d->address.LayFullAddress(facts.address);
  // A form's posted data are no part of the address the user sees.
  if ((d->address.flags & WURI::RequestBody) && d->address.query.count) {
    // The query is cleared in a second address object, since the document's own address and
    // facts.address must keep it.
    WURI shown(d->address);
    shown.query.Clear();
    TEXT<char> bare;
    shown.LayFullAddress(bare);
    // The shortened form counts only when it is a true prefix of the full address. If the full one
    // has 14 characters and the bare one equals its first 10, fieldLength becomes 10. If something
    // follows the query, the prefix test fails and -1 stays, meaning the whole address is shown.
    if (bare.count < facts.address.count && !memcmp(bare.data, facts.address.data, size_t(bare.count)))
      facts.fieldLength = bare.count;
  }
}

void MAIN_LINK::LayPanel(XPNL* panel, PANEL_FACTS& facts) {
  facts = PANEL_FACTS();
  if (!panel || (panel->kind != PanelWeb && panel->kind != PanelSearch)) return;
  // Search panels pass through this cast as well, so it relies on SPNL being a kind of WPNL. Keep
  // that in mind when changing either class.
  facts.keepsStored = static_cast<WPNL*>(panel)->LayStoredCount() > 0;
  if (panel->kind != PanelSearch) return;
  auto* searchPanel = static_cast<SPNL*>(panel);
  facts.resultPanel = searchPanel->resultPanel;
  facts.search = searchPanel->search;
  if (auto* search = static_cast<SRCH*>(facts.search)) {
    // Both page numbers are read under one hold of the search's mutex, so they belong to the same
    // moment. A page number of 0 means there is no such page.
    SRCH_HOLD hold(search->mutex);
    facts.searchHasNext = search->nextPage != 0;
    facts.searchHasPrevious = search->previousPage != 0;
  }
}

int MAIN_LINK::ForwardCommand(ZLYR* layer, unsigned command) {
  if (!layer || layer->kind != LayerPage) return 0;
  MSSG_EVNT m;
  // Zeroed so that the fields not set below reach the page as 0 rather than as stack leftovers.
  std::memset(&m, 0, sizeof m);
  m.kind = EvntMessage;
  m.code = MsgMenuCommand;
  m.data1 = long(command);
  return static_cast<PAGE_LAYER*>(layer)->OnMessage(m);
}

// Works in two steps: the text is put into the exchange for a ticket, then a message carrying that
// ticket is posted. Empty text is refused with 0 before either step.
int MAIN_LINK::PostPageEvent(ZLYR* layer, unsigned code, const TEXT<char16_t>& text) {
  if (!layer || layer->kind != LayerPage || !text.count) return 0;
  auto* page = static_cast<PAGE_LAYER*>(layer);
  // The text crosses to the page's thread through the global exchange, in
  // an entry that names the page: the page's end drops it.
  unsigned ticket = 0;
  int posted = 0;
  {
    // One hold covers both steps, so the publication that receives the message is the one the
    // entry was made for. A ticket of 0 means no entry was made, and nothing is posted.
    SRCH_HOLD hold(layer->lock);
    PBLC* shown = page->publication;
    if (shown) ticket = shown->PutExchange(text.data, long(text.count), 0);
    if (ticket) posted = shown->PostMessage(code, 0, long(ticket), 0);
  }
  // Without a message nobody would collect the entry, so it is popped here and its text discarded.
  // Otherwise it would stay in the exchange until the page ends.
  if (ticket && !posted) {
    TEXT<char16_t> dropped;
    Global.PopExchange(ticket, dropped);
  }
  return posted;
}

// Addresses are appended to out, which is not cleared first; the return value counts only those
// added by this call. A direction of 0 is treated as newer.
int MAIN_LINK::ListTrace(NVGT* navigator, int direction, int max, LIST<TEXT<char> >& out) {
  if (!navigator || navigator->closing) return 0;
  int n = 0;
  // Counting starts at 1 because step 0 is the current entry. With direction -1, max 10 and three
  // older entries, steps -1 to -3 are added, -4 gives null, and 3 is returned.
  for (int step = 1; step <= max; ++step) {
    DCMT* d = navigator->LayTraceDocument(direction < 0 ? -step : step);
    if (!d) break;
    TEXT<char> address;
    d->address.LayFullAddress(address);
    out.AppendItem(&address);
    ++n;
  }
  return n;
}

int MAIN_LINK::ReachTrace(NVGT* navigator, int steps) { return navigator ? navigator->ReachTrace(steps) : 0; }

// The program's find card is read by the pages on their threads: the panel
// steps and asks the next page with the card under the global lock, so a
// page never sees a search that has not been recorded yet.
int MAIN_LINK::KeepFinding(XPNL* panel, long state) {
  if (!panel || panel->kind != PanelWeb) return 0;
  auto* web = static_cast<WPNL*>(panel);
  if (state) {
    // A hit only activates the layer and tells: no page is asked.
    FIND_CARD card;
    ReadProgramFindCard(card);
    // The panel works on a local copy, so the global lock isn't held during this call. Only
    // matched is written back afterwards, which leaves the card's other fields as they are in the
    // program's card.
    web->KeepFinding(card, 1);
    Global.lock.On();
    ProgramFindCard().matched = card.matched;
    Global.lock.Off();
    return 1;
  }
  Global.lock.On();
  web->KeepFinding(ProgramFindCard(), 0);
  Global.lock.Off();
  return 1;
}

int MAIN_LINK::StartFinding(XPNL* panel, const VRNT&) {
  if (!panel || panel->kind != PanelWeb) return 0;
  Global.lock.On();
  // The panel is expected to note the starting layer in the card. A non-zero originLayer is then
  // the sign that the search began, and it is read before the lock is let go.
  static_cast<WPNL*>(panel)->StartFinding(ProgramFindCard());
  int started = ProgramFindCard().originLayer != 0;
  Global.lock.Off();
  return started;
}

void* MAIN_LINK::FindCriteria() { return &ProgramFindCard(); }

// Clears only the progress of the search: the hit, the layers and the match address. The card's
// other fields stay as they were. All of it happens under one hold, so no reader that takes the
// lock sees a half-reset card.
void MAIN_LINK::ResetFind() {
  Global.lock.On();
  FIND_CARD& card = ProgramFindCard();
  card.matched = 0;
  card.originLayer = card.matchLayer = 0;
  card.matchAddress = ADDR();
  Global.lock.Off();
}

int MAIN_LINK::FindHasStart() {
  Global.lock.On();
  int started = ProgramFindCard().originLayer != 0;
  Global.lock.Off();
  return started;
}

ZLYR* MAIN_LINK::LastMatchLayer(XPNL* panel) {
  if (!panel) return nullptr;
  Global.lock.On();
  // The card keeps a layer number, not a pointer, so a layer that has gone since is simply looked
  // up and not dereferenced. 0 means no match yet.
  uint32_t number = ProgramFindCard().matchLayer;
  Global.lock.Off();
  return number ? panel->FindLayerBy(number) : nullptr;
}

int MAIN_LINK::ChooseStoredDocument(XPNL* panel, unsigned number, TEXT<char>& address, ZLYR*& shownBy) {
  address.Clear();
  shownBy = nullptr;
  if (!panel || panel->kind != PanelWeb || !number) return 0;
  auto* web = static_cast<WPNL*>(panel);
  web->storeLock.On();
  // The address is taken while storeLock is held. After the lock is released, node is only tested
  // for null and never followed, since the entry may change by then.
  auto* node = web->stored.GetNodeBy(number);
  if (node) address = node->item.address;
  web->storeLock.Off();
  if (!node) return 0;
  // The page layer that shows that address already, if one does.
  SRCH_HOLD hold(panel->lock);
  // The panel's lock keeps the layer chain steady while LayLayer takes each page layer's own lock
  // inside it; code that needs both must take them in this order. An empty address skips the walk,
  // and the call still returns 1 with shownBy null.
  for (ZLYR* l = panel->firstLayer; l && address.count; l = l->next) {
    if (l->kind != LayerPage) continue;
    LAYER_FACTS facts;
    LayLayer(l, facts);
    // LayLayer also reports the requested address of a layer with no document yet, so a page still
    // on its way counts as showing the address.
    if (facts.address == address) {
      shownBy = l;
      break;
    }
  }
  return 1;
}

void* MAIN_LINK::MakeSearch(MAIN_SUBJECT* subject, uint32_t, const char16_t* question, VIEW* window) {
  return MakeSubjectSearch(subject, question, window);
}

// Never returns null: a missing search or a question without data gives an empty text. Otherwise
// the pointer is the search's own data and must not outlive it.
const char16_t* MAIN_LINK::SearchQuestion(void* search) {
  return search && static_cast<SRCH*>(search)->question.data ? static_cast<SRCH*>(search)->question.data : u"";
}

int MAIN_LINK::AttachSearch(XPNL* panel, void* search, XPNL* resultPanel) {
  if (!panel || panel->kind != PanelSearch) return 0;
  auto* searchPanel = static_cast<SPNL*>(panel);
  searchPanel->Attach(search);
  searchPanel->resultPanel = resultPanel;
  return 1;
}

int MAIN_LINK::SubmitSearch(XPNL* panel, void* search, unsigned code) {
  // Only the search now attached to the panel can be submitted, so AttachSearch has to come first;
  // a stale search pointer gets 0.
  if (!panel || panel->kind != PanelSearch || static_cast<SPNL*>(panel)->search != search) return 0;
  return SubmitPanelSearch(static_cast<SPNL*>(panel), code);
}

SURF_MNGR* MAIN_LINK::Store() { return &BrowsingStore(); }

// Checks the address, picks or adds a page layer, starts the fetch and only then activates a new
// layer. Because activation comes last, a new page whose fetch fails is removed without ever
// having been shown.
int MAIN_LINK::Fetch(const TEXT<char>& address, unsigned mode, unsigned flags, XPNL* panel) {
  if (!panel || panel->IsClosing() || !address.count) return 0;
  WURI target;
  if (!target.Configure(address.data, nullptr, 0)) return 0;
  // The shown page layer fetches, unless a new page is asked for.
  PAGE_LAYER* layer = nullptr;
  ZLYR* active = panel->activeLayer;
  if (!(flags & FetchNewPage) && active && active->kind == LayerPage) layer = static_cast<PAGE_LAYER*>(active);
  // Remembers whether the layer was added here, since only such a layer may be removed on failure
  // or needs activating on success.
  bool made = !layer;
  if (made) layer = static_cast<PAGE_LAYER*>(panel->AddLayer(LayerPage));
  if (!layer) return 0;
  // Set before the fetch starts so that LayLayer has an address to report while there is no
  // document.
  layer->address = target;
  // A layer that already has a repository keeps it; only one without is joined to the subject's.
  if (panel->subject && !layer->navigator.repository)
    layer->navigator.repository = &static_cast<PRJC*>(panel->subject)->repository;
  // FetchNewPage only steers the choice of layer above, so it is masked out before the navigator
  // sees the flags.
  if (!layer->navigator.FetchDocument(target, mode, flags & ~unsigned(FetchNewPage), nullptr, nullptr, nullptr,
                                      nullptr, 0, 0, nullptr)) {
    if (made) panel->RemoveLayer(layer);
    return 0;
  }
  // The canvas activates it: its pointer and keys follow, and the window
  // hears of the new active layer.
  if (made) {
    if (panel->editor) panel->editor->SetActiveLayer(layer, 0);
    else panel->SetActiveLayer(layer, 0);
  }
  return 1;
}

bool MAIN_LINK::Online() {
  Global.lock.On();
  bool on = Global.settings.enableNetwork != 0;
  Global.lock.Off();
  return on;
}

// The setting lives in two places, each under its own lock: the global settings, which Online
// reads, and the engine's profile. The global lock is released before the profile's is taken, so
// the two are never nested here.
void MAIN_LINK::SetOnline(bool on) {
  Global.lock.On();
  Global.settings.enableNetwork = on ? 1 : 0;
  Global.changeFlags[GLBL_DATA::OnlineModeChanged] = 1;
  Global.lock.Off();
  NTWK& engine = NetworkEngine();
  auto held = engine.LockProfile();
  // The profile is marked changed only on a real difference, so setting the same state twice adds
  // no change for the engine.
  if (engine.profile.online != on) {
    engine.profile.online = on;
    engine.profile.changes |= NET_CHANGED_ONLINE;
  }
}

void MAIN_LINK::UpdateProfile() {
  NTWK& engine = NetworkEngine();
  if (engine.IsConfigured()) engine.UpdateProfile();
}

int MAIN_LINK::CheckConnection() {
  NTWK& engine = NetworkEngine();
  return engine.IsConfigured() ? engine.CheckConnection() : 0;
}

namespace {
std::mutex WatchLock;
VIEW* Watcher = nullptr;

// On the engine's thread: the window takes the answer on its own.
void ConnectivityChanged(int up) {
  // Held through the send, so WatchConnection can't clear Watcher halfway. Once switching off
  // returns, no send to that window is still under way.
  std::lock_guard<std::mutex> hold(WatchLock);
  if (Watcher) System.SendMessage(Watcher, MsgConnection, up ? 1 : 0, 0);
}
}  // namespace

// There is one watcher at a time: a later window replaces the earlier one. The engine's callback
// stays installed after switching off and does nothing while Watcher is null.
void MAIN_LINK::WatchConnection(VIEW* window, bool on) {
  std::lock_guard<std::mutex> hold(WatchLock);
  if (on) {
    Watcher = window;
    NetworkEngine().onConnectivity = ConnectivityChanged;
  } else if (Watcher == window) {
    Watcher = nullptr;
  }
}

int MAIN_LINK::OpenNetworkConnection() { return SYST::OpenNetworkConnection(); }

int MAIN_LINK::Transfers() { return NetworkEngine().TransferCount(); }

namespace {

enum : int { LiteralScriptConsole = 257, LiteralNetworkConsole = 258, LiteralCookieConsole = 259 };
// The client remembers the console's rectangle for its next opening.
enum : unsigned { RememberArea = 0x400 };

// What the script host writes into: lines go to the console window.
struct SCRIPT_FEED : CNSL_TEXT {
  CNSL* window = nullptr;
  void SetNotice(const char16_t* line, long length) override {
    // Lines that arrive while no window is attached are dropped.
    if (window) window->Append(line, length);
  }
};

// What the network engine and the browsing store write into.
struct NET_FEED : NET_CONSOLE {
  CNSL* window = nullptr;
  void SetNotice(const TEXT<char16_t>& line) override {
    if (window) window->Append(line.data, line.count);
  }
};

// The client each console window is opened under. The writer is cut off
// (under its own lock) before the window goes, so no line reaches a closed
// window.
class CONSOLE_OFFICE : public VIEW_CLNT {
public:
  CONSOLE_OFFICE(unsigned k, int l) : key(k), literal(l) {}
  // Keeps one console window per office: an open one is shown again, otherwise a new one is opened
  // and the writer attached to it. The lock covers only the lookup and is released before the new
  // window is opened.
  void Show(VIEW* owner) {
    {
      SRCH_HOLD hold(clientLock);
      if (VIEW* open = FindConsultant(key)) {
        open->Show(0);
        return;
      }
    }
    CNSL* window = OpenTextConsole(Literals[literal], AREA(), owner, RememberArea, this, key);
    if (window) Attach(window);
  }
  void OnViewClosing(VIEW* view, unsigned closing) override {
    VIEW_CLNT::OnViewClosing(view, closing);
    // The office compares the closing key with its own, so only its console's end detaches the
    // writer.
    if (closing == key) Attach(nullptr);
  }
  virtual void Attach(CNSL* window) = 0;

private:
  unsigned key;
  int literal;
};

struct SCRIPT_OFFICE : CONSOLE_OFFICE {
  SCRIPT_FEED feed;
  SCRIPT_OFFICE() : CONSOLE_OFFICE(ScriptConsoleKey, LiteralScriptConsole) {}
  void Attach(CNSL* window) override {
    if (window) {
      // The window is set before the script host learns of the feed, so the first line already has
      // somewhere to go. Closing runs in reverse: the host lets go first, then the pointer is
      // cleared.
      feed.window = window;
      ShowScriptConsole(&feed);
    } else {
      CloseScriptConsole(&feed);
      feed.window = nullptr;
    }
  }
};

struct NETWORK_OFFICE : CONSOLE_OFFICE {
  NET_FEED feed;
  NETWORK_OFFICE() : CONSOLE_OFFICE(NetworkConsoleKey, LiteralNetworkConsole) {}
  void Attach(CNSL* window) override {
    if (window) feed.window = window;
    // The pointer is set before attaching and cleared after detaching, so the engine never holds
    // this feed while its window is null.
    NetworkEngine().AttachConsole(window ? &feed : nullptr);
    if (!window) feed.window = nullptr;
  }
};

struct COOKIE_OFFICE : CONSOLE_OFFICE {
  NET_FEED feed;
  COOKIE_OFFICE() : CONSOLE_OFFICE(CookieConsoleKey, LiteralCookieConsole) {}
  void Attach(CNSL* window) override {
    if (window) feed.window = window;
    // The same order as for the network console, with the browsing store as the writer.
    BrowsingStore().AttachConsole(window ? &feed : nullptr);
    if (!window) feed.window = nullptr;
  }
};

SCRIPT_OFFICE& ScriptOffice() {
  // Built on first use and kept until the program ends, so the feed address handed to the script
  // host stays valid between openings.
  static SCRIPT_OFFICE office;
  return office;
}
NETWORK_OFFICE& NetworkOffice() {
  static NETWORK_OFFICE office;
  return office;
}
COOKIE_OFFICE& CookieOffice() {
  static COOKIE_OFFICE office;
  return office;
}

}  // namespace

// Only looks up a console that is already open; it opens none. Each office is searched under its
// own lock, and the cast holds because Show opens nothing but CNSL windows under these keys.
CNSL* OpenConsole(unsigned key) {
  CONSOLE_OFFICE* offices[] = {&ScriptOffice(), &NetworkOffice(), &CookieOffice()};
  for (CONSOLE_OFFICE* office : offices) {
    SRCH_HOLD hold(office->clientLock);
    if (VIEW* open = office->FindConsultant(key)) return static_cast<CNSL*>(open);
  }
  return nullptr;
}

void MAIN_LINK::ShowScriptConsole(VIEW* window) { ScriptOffice().Show(window); }
void MAIN_LINK::ShowNetworkConsole(VIEW* window) { NetworkOffice().Show(window); }
void MAIN_LINK::ShowCookieConsole(VIEW* window) { CookieOffice().Show(window); }
void MAIN_LINK::OpenEditorWindow(VIEW* window, VIEW_CLNT* client, unsigned key) {
  OpenForgingView(nullptr, AREA(), window, 0, client, key, VRNT());
}

int MAIN_LINK::RunForm(unsigned form, const char16_t* caption, VRNT value, VIEW* parent, unsigned placement,
                       VIEW_CLNT* client, unsigned key, unsigned flags) {
  // The leading :: is needed: inside the class the plain name finds this method, which hides the
  // free function.
  return ::RunForm(form, caption, value, parent, placement, client, key, nullptr, flags);
}

int MAIN_LINK::LaunchForm(unsigned form, const char16_t* caption, VRNT value, VIEW* parent, unsigned placement,
                          VIEW_CLNT* client, unsigned key, unsigned flags) {
  return ::LaunchForm(form, caption, value, parent, placement, client, key, flags) ? 1 : 0;
}

int MAIN_LINK::Confirm(int literal, VIEW* parent) {
  return ConfirmQuestion(Literals[literal], nullptr, parent, nullptr, QuestionFlags);
}

void* MAIN_LINK::CurrentPrinter() { return Global.LayPrinter(); }

namespace {
void ReadSubject(void* subject, PRJH& fields, int64_t& created, int64_t& modified) {
  // The pointer arrives untyped and the cast can't check it, so only a MAIN_SUBJECT may be passed
  // through this access table.
  const MAIN_SUBJECT& s = *static_cast<const MAIN_SUBJECT*>(subject);
  fields.name = s.name;
  fields.description = s.description;
  fields.author = s.author;
  fields.folder = s.baseFolder;
  created = s.created;
  modified = s.modified;
}
void WriteSubject(void* subject, const PRJH& fields) {
  MAIN_SUBJECT& s = *static_cast<MAIN_SUBJECT*>(subject);
  // The base is named because MAIN_SUBJECT's own TakeHeader, which takes a VRNT, hides the one
  // that takes a PRJH. The two marks that follow match that method, so both routes leave the
  // subject described and modified.
  s.PRJC::TakeHeader(fields);
  s.header = 1;
  s.changes |= SubjectChangeModified;
}
// A static object, because RegisterSubjectAccess is given its address and not a local that would
// end with the call.
const SUBJECT_ACCESS SubjectAccess = {ReadSubject, WriteSubject};
}  // namespace

void RegisterBrowserSubjects() { RegisterSubjectAccess(&SubjectAccess); }

MAIN_LINK& ProgramLink() {
  static MAIN_LINK link;
  return link;
}

// ---- addresses ----------------------------------------------------------------------------

TEXT<char> FileAddress(const TEXT<char16_t>& path) {
  TEXT<char> bytes;
  UNCD::EncodeUtf8(path.data, int(path.count), bytes);
  TEXT<char> out("file://");
  static const char hex[] = "0123456789ABCDEF";
  for (long i = 0; i < bytes.count; ++i) {
    // Made unsigned because bytes from 0x80 up could be negative as plain char, and the shift
    // below would then index outside hex.
    unsigned char c = (unsigned char)bytes.data[i];
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                 c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out.Append(int(c));
    } else {
      out.Append('%');
      // The high four bits give the first digit and the low four the second: '#' is 0x23, so it
      // becomes %23.
      out.Append(hex[c >> 4]);
      out.Append(hex[c & 15]);
    }
  }
  return out;
}

TEXT<char16_t> ValueText(const VRNT& v) {
  TEXT<char16_t> out;
  // Each kind is tried in turn and the first that fits is used; the conversion to a pointer gives
  // null for a value of another kind. Wide text is taken as it is, while byte text is decoded. A
  // value of no listed kind yields an empty text.
  if (TEXT<char16_t>* t = v) out = *t;
  else if (v.tag == VRNT::LentDualText && v.pointer) out = *static_cast<TEXT<char16_t>*>(v.pointer);
  else if (v.tag == VRNT::Wstr && v.units) out.Load(v.units);
  else if (TEXT<char>* b = v) out.Decode(b->data, int(b->count));
  else if (v.tag == VRNT::LentByteText && v.pointer) {
    const TEXT<char>& lent = *static_cast<TEXT<char>*>(v.pointer);
    out.Decode(lent.data, int(lent.count));
  }
  return out;
}
