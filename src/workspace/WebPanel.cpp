// Web and search panels: stored documents, their records, kept results.
#include "workspace/WebPanel.h"

#include <cstring>

#include "core/Serial.h"
#include "core/Tag.h"
#include "docs/DocumentRecord.h"
#include "workspace/ProgramTies.h"
#include "workspace/Subject.h"

namespace {

constexpr uint32_t WebStamp = Tag4("WPNL");

int NoKeep(void*, ZLYR*) { return 0; }
void NoPanel(void*, SPNL*) {}
void NoCancel(void*) {}
const SEARCH_LINK DefaultLink = {NoKeep, NoPanel, NoCancel};
// Never null, since registering null puts the default back; callers can use it without a check.
const SEARCH_LINK* Link = &DefaultLink;

struct HOLD_LOCK {
  LOCK& lock;
  explicit HOLD_LOCK(LOCK& l) : lock(l) { lock.On(); }
  ~HOLD_LOCK() { lock.Off(); }
};

void WebDefaults(XPNL& panel) {
  panel.filling.colour = WebGroundColour;
  panel.filling.stockPicture = WebGroundPicture;
  panel.filling.flags = WebFillFlags;
}

}  // namespace

void RegisterSearchLink(const SEARCH_LINK* link) { Link = link ? link : &DefaultLink; }
const SEARCH_LINK& SearchLink() { return *Link; }

int WPNL::STRG::Serialize(SRLZ& s) { return s.Transfer(signature.bytes, sizeof signature.bytes) && address.Serialize(s); }

WPNL::WPNL() {
  Init();
  navigator.owner = this;
  navigator.followsProgram = true;
}

WPNL::~WPNL() {
  Free();
  XPNL::Free();
}

void WPNL::Init() {
  XPNL::Init();
  kind = PanelWeb;
  std::memset(&pageModel, 0, sizeof pageModel);
  pageModel.model = PageOverlapped;
  scaling = FixedOne;
  density = 100;
  panelFlags = WebPanelFlags;
  WebDefaults(*this);
}

// Search panels that fill this panel with kept pages forget it.
void WPNL::Free() {
  // A panel without a subject has no neighbours to visit. The subject's mutex is held for the
  // whole walk, because resultPanel is a plain pointer that would dangle once this panel is gone.
  PRJC* owner = static_cast<PRJC*>(subject);
  if (!owner) return;
  std::lock_guard<std::recursive_mutex> hold(owner->mutex);
  for (XPNL* p = owner->firstPanel; p; p = p->nextPanel)
    if (p->kind == PanelSearch && static_cast<SPNL*>(p)->resultPanel == this) static_cast<SPNL*>(p)->resultPanel = nullptr;
}

int WPNL::Replicate(XPNL* other) {
  if (IsClosing() || !XPNL::Replicate(other)) return 0;
  if (other->kind == PanelWeb) {
    WPNL* web = static_cast<WPNL*>(other);
    HOLD_LOCK a(web->storeLock), b(storeLock);
    stored.Replicate(web->stored);
  }
  return 1;
}

int WPNL::Serialize(SRLZ& s) {
  if (IsClosing() || !s.IsValid() || !s.TransferStamp(WebStamp)) return 0;
  {
    HOLD_LOCK hold(storeLock);
    if (s.IsWriting()) {
      // Written with options 0 and no running numbers.
      LIST<STRG> copy;
      copy.Replicate(stored);
      copy.counter = 0;
      if (!copy.Serialize(s, 0)) return 0;
    } else {
      // Entries are read into a local list first, so a failed read returns with the stored ones
      // untouched.
      LIST<STRG> read;
      if (!read.Serialize(s, 0)) return 0;
      stored.Erase();
      for (STRG* e = read.FirstItem(); e; e = read.NextItem()) stored.AppendItem(e);
    }
  }
  return XPNL::Serialize(s);
}

// Entries are matched by address signature. Keeping a document that is already listed, or dropping
// one that is not, leaves the list alone; the result is then 1 or 0. A drop that removes an entry
// also returns 1.
int WPNL::RegisterDocument(DCMT* document, int keep) {
  if (!document) return 0;
  HOLD_LOCK hold(storeLock);
  const SGNT& sign = document->address.signature;
  LIST<STRG>::NODE* found = nullptr;
  for (LIST<STRG>::NODE* n = stored.first; n; n = n->next)
    if (n->item.signature == sign) {
      found = n;
      break;
    }
  int result = found != nullptr;
  if (found && !keep) {
    // The list's cursor must leave the node before it is removed: to the next one, else the
    // previous, else null.
    if (stored.cursor == found) stored.cursor = found->next ? found->next : found->previous;
    stored.RemoveNode(found, 0);
  } else if (!found && keep) {
    STRG entry;
    entry.signature = sign;
    // The stored address never carries a password.
    document->address.LayFullAddress(entry.address);
    result = stored.AppendItem(&entry).node != nullptr;
    // The kept copy goes into the subject's repository.
    if (result && subject) static_cast<PRJC*>(subject)->repository.AcquireStorage(document);
  }
  if (keep) document->SetStateFlags(StateKept);
  else document->ClearStateFlags(StateKept);
  changes |= PanelChangeModified;
  return result;
}

int WPNL::RetrieveDocument(DCMT* document) {
  if (!document) return 0;
  HOLD_LOCK hold(storeLock);
  for (LIST<STRG>::NODE* n = stored.first; n; n = n->next)
    if (n->item.signature == document->address.signature) return 1;
  return 0;
}

int WPNL::LayStoredCount() {
  HOLD_LOCK hold(storeLock);
  return stored.count;
}

SPNL::SPNL() : search(nullptr), resultPanel(nullptr) { Init(); }

SPNL::~SPNL() { Free(); }

void SPNL::Init() {
  // Must run first, as it sets the web panel's kind and flags, which the lines below replace.
  WPNL::Init();
  kind = PanelSearch;
  panelFlags = SearchPanelFlags;
  search = nullptr;
  resultPanel = nullptr;
}

void* SPNL::Free() {
  // The worker is stopped before the search is unlinked, so that its job does not run on while the
  // links are taken apart. The search is not owned; it goes back to the caller, and a second call
  // finds null and returns null.
  worker.Terminate(3000);
  void* old = search;
  if (old) Link->setPanel(old, nullptr);
  search = nullptr;
  return old;
}

void* SPNL::Attach(void* newSearch) {
  void* old = search;
  // The order matters: the old search's job is cancelled while its link to this panel still
  // stands, then the link is cut, and only then is the new search tied in. Either search may be
  // null.
  if (old) Link->cancel(old);
  worker.Cancel();
  if (old) Link->setPanel(old, nullptr);
  search = newSearch;
  if (newSearch) Link->setPanel(newSearch, this);
  return old;
}

int SPNL::KeepResult(ZLYR* pageLayer) {
  // Only a page layer of this very panel counts, and only while a search is attached.
  if (!pageLayer || pageLayer->panel != this || !search) return 0;
  if (!Link->keepResult(search, pageLayer)) return 0;
  PRJC* owner = static_cast<PRJC*>(subject);
  // The first kept page creates the web panel and later ones join it, until that panel is freed
  // and WPNL::Free clears the pointer.
  if (!resultPanel && owner) {
    XPNL* made = owner->AddPanel(PanelWeb);
    if (made) {
      // Kept pages are placed as the navigation settings place pages.
      made->pageModel = LayNavigationPageModel();
      resultPanel = made;
    }
  }
  // The search has already recorded the page, so the answer is 1 even when there is no panel to
  // move it to.
  if (!resultPanel) return 1;
  if (DetachLayer(pageLayer)) {
    // Once detached, the layer belongs to no panel; if the new one refuses it, it must be deleted
    // here or it leaks.
    if (!resultPanel->AttachLayer(pageLayer)) delete pageLayer;
  }
  return 1;
}
