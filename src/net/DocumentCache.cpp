// The navigator's document cache: one leaf per root document with the
// documents fetched on its behalf; the cache owns them all.
#include <cstring>

#include "core/Unicode.h"
#include "docs/ContentHandlers.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "docs/Publication.h"
#include "html/HtmlElement.h"
#include "net/Navigator.h"
#include "net/NetworkEngine.h"
#include "sys/System.h"

namespace {
// False when the document is null, has no handler or its handler yields no object, so PurgeCache
// can ask this of a root that never got as far as a handler.
bool HasOpenSession(DCMT* d) {
  PBLC* p = d && d->handler ? static_cast<PBLC*>(*d->handler) : nullptr;
  return p && (p->flags.load() & PBLC::SessionOpen);
}

// One hold on the root or on a single bubble keeps the whole leaf, because DeleteLeaf frees root
// and bubbles together.
bool IsLeafHeld(const NVGT::LEAF& leaf) {
  if (leaf.root && leaf.root->holds.load(std::memory_order_acquire) > 0) return true;
  for (DCMT* d : leaf.bubbles)
    if (d->holds.load(std::memory_order_acquire) > 0) return true;
  return false;
}

// A folder part of a path (through its last "/").
TEXT<char16_t> FolderOf(const TEXT<char16_t>& path) {
  long slash = path.FindLast('/');
  return TEXT<char16_t>(path.data, slash < 0 ? 0 : slash + 1);
}

// The loop runs one step past the last unit so that the final segment is tested too. In "a/../b"
// the "/" at index 4 closes the segment that started at 2; its length is 2 and both units are
// dots, so the answer is true. A name such as "..a" has length 3 and passes.
bool HasDotDotSegment(const TEXT<char16_t>& relative) {
  long start = 0;
  for (long i = 0; i <= relative.count; i++)
    if (i == relative.count || relative.data[i] == '/') {
      if (i - start == 2 && relative.data[start] == '.' && relative.data[start + 1] == '.') return true;
      start = i + 1;
    }
  return false;
}
}  // namespace

// closing goes up before the cache is emptied: MakeCacheLeaf and InsertCacheBubble then take
// nothing in, and FreeScriptDocument leaves its document to DeleteCache instead of deleting it as
// well.
NVGT::~NVGT() {
  closing = true;
  DeleteCache();
  trace_.clear();
}

// The caller holds mutex_. A null root is a valid key: it finds the one leaf that RegisterCache
// makes for documents without a root. Retired leaves are passed over. The leaves sit in a list, so
// the pointer outlives insertions and ends only when its own leaf is erased.
NVGT::LEAF* NVGT::LeafOf(DCMT* root) {
  for (LEAF& leaf : cache_)
    if (leaf.root == root && !(leaf.flags & NVGT_LEAF_RETIRED)) return &leaf;
  return nullptr;
}

// LayRootScope may give null, and then the page's own document serves as the root. A page that is
// null or has no document gives null, which LeafOf takes for the rootless leaf.
DCMT* NVGT::RootOfPage(PAGE* page) {
  if (!page || !page->document) return nullptr;
  DCMT* root = page->document->LayRootScope();
  return root ? root : page->document;
}

// Files the document as a bubble of its root's leaf and makes that leaf when there is none. The
// new leaf goes to the back of the list, where PurgeCache starts, while MakeCacheLeaf puts its
// leaves in front.
int NVGT::RegisterCache(DCMT* document) {
  if (!document) return 0;
  DCMT* root = document->LayRootScope();
  {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    LEAF* leaf = LeafOf(root);
    if (!leaf) {
      cache_.emplace_back();
      leaf = &cache_.back();
      leaf->root = root;
    }
    leaf->bubbles.push_back(document);
  }
  document->navigator = this;
  if (root) {
    // A parent under another root is dropped, since that root's leaf can be deleted on its own and
    // would leave the pointer dangling.
    if (document->parent && document->parent != root && document->parent->LayRootScope() != root)
      document->parent = nullptr;
  } else {
    document->element = nullptr;
    document->page = nullptr;
    document->parent = nullptr;
  }
  return 1;
}

// The document becomes the root of a new leaf at the front, so the purge, which walks from the
// back, reaches it last. The purge comes first and may find nothing to delete, so
// NVGT_LEAVES_BEFORE_PURGE starts a purge but is no upper limit.
int NVGT::MakeCacheLeaf(DCMT* document) {
  if (!document || closing) return 0;
  if (LayLeafCount() >= NVGT_LEAVES_BEFORE_PURGE) PurgeCache(document);
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  cache_.emplace_front();
  cache_.front().root = document;
  document->navigator = this;
  return 1;
}

// Unlike RegisterCache this makes no leaf and leaves the document's fields alone. On 0 the cache
// has not taken the document over.
int NVGT::InsertCacheBubble(DCMT* document, PAGE* page) {
  if (closing || !document || !page || !page->document) return 0;
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  LEAF* leaf = LeafOf(RootOfPage(page));
  if (!leaf) return 0;
  leaf->bubbles.push_back(document);
  return 1;
}

// Takes the document out without cancelling or deleting it; on 1 the cache no longer owns it and
// the caller must see to its end.
int NVGT::ExtractCacheBubble(DCMT* document) {
  if (closing || !document) return 0;
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  LEAF* leaf = LeafOf(document->LayRootScope());
  if (!leaf) return 0;
  for (auto it = leaf->bubbles.begin(); it != leaf->bubbles.end(); ++it)
    if (*it == document) {
      leaf->bubbles.erase(it);
      return 1;
    }
  return 0;
}

// The root answers for its address whatever the page, but a bubble only when it was fetched for
// this very page, so two frames under one root don't get each other's documents.
DCMT* NVGT::FindCacheDocument(const ADDR& address, PAGE* page) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  LEAF* leaf = LeafOf(RootOfPage(page));
  if (!leaf) return nullptr;
  if (leaf->root && leaf->root->address.entry == address) return leaf->root;
  for (DCMT* d : leaf->bubbles)
    if (d->address.entry == address && d->page == page) return d;
  return nullptr;
}

// The document is only compared as a pointer, never read, so this can also tell whether a pointer
// kept from earlier is still in the page's leaf.
DCMT* NVGT::FindCacheDocument(DCMT* document, PAGE* page) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  LEAF* leaf = LeafOf(RootOfPage(page));
  if (!leaf || !document) return nullptr;
  if (leaf->root == document) return document;
  for (DCMT* d : leaf->bubbles)
    if (d == document && d->page == page) return d;
  return nullptr;
}

// With NVGT_LEAF_OF_ITSELF a document that has no root scope is looked up as a root itself;
// without the flag it would get the rootless leaf.
NVGT::LEAF* NVGT::FindCacheLeaf(DCMT* document, unsigned flags) {
  if (!document || closing) return nullptr;
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  DCMT* root = document->LayRootScope();
  if (!root && (flags & NVGT_LEAF_OF_ITSELF)) root = document;
  return LeafOf(root);
}

// Gives each other element of the tree that shows this document a copy of its own;
// document->element keeps the original. The sharers are collected before any element changes, so
// the walk compares against the untouched state.
int NVGT::DedicateSharedDocument(DCMT* document, unsigned flags) {
  if (!document || !document->element || closing) return 1;
  HTML_NODE* top = document->element;
  while (top->stem) top = top->stem;
  std::vector<HTML_ELMT*> sharers;
  for (HTML_NODE* n = top; n; n = n->LayNextNodeWithin(top))
    if (n->IsElement() && n != document->element && n->AsElement()->document == document)
      sharers.push_back(n->AsElement());
  for (HTML_ELMT* element : sharers) {
    DCMT* own = GrantDocument(document->address, 0, 0, nullptr, document->page, element, nullptr, 0, 0);
    if (!own) continue;  // the element keeps the shared picture
    element->document = own;
    // The copy is built only when the content was carried over and a handler exists for it.
    if (own->Replicate(document) && own->handler) own->handler->Build(flags);
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    // The pair must go once the element has its own document, or LaySharers would still report it
    // as showing the shared one.
    if (LEAF* leaf = LeafOf(document->LayRootScope()))
      for (auto it = leaf->sharers.begin(); it != leaf->sharers.end(); ++it)
        if (it->first == document && it->second == element) {
          leaf->sharers.erase(it);
          break;
        }
  }
  return 1;
}

// Stops the handler and the request first and only then clears the links they may work with. The
// element's pointer is cleared only while it still names this document, as it may have been given
// another one meanwhile. The document itself is not deleted here.
void NVGT::CancelCacheDocument(DCMT* document, NTWK* engine) {
  if (!document) return;
  if (document->handler) document->handler->Terminate();
  // The engine reads the document's request under its lock.
  if (engine) engine->CancelRequest(document);
  if (document->element && document->element->document == document) document->element->document = nullptr;
  document->element = nullptr;
  document->page = nullptr;
  document->parent = nullptr;
}

// The caller holds mutex_, and the iterator is dead afterwards.
void NVGT::DeleteLeaf(std::list<LEAF>::iterator leaf) {
  // The trace loses the steps that show the root.
  for (int i = 0; leaf->root && i < int(trace_.size());) {
    if (trace_[size_t(i)].document != leaf->root) {
      i++;
      continue;
    }
    trace_.erase(trace_.begin() + i);
    // Keeps current_ on the same step when an earlier one goes, and inside the trace when the last
    // one goes. For steps A, B, A with current_ 2 and root A: the first erase gives B, A and
    // current_ 1, the second gives B and current_ 0. An emptied trace ends at -1.
    if (current_ > i || current_ >= int(trace_.size())) current_--;
  }
  NTWK* network = &Engine();
  // All documents are cancelled before the first is deleted, so that no parent pointer within the
  // leaf names a freed document while the others go.
  for (DCMT* d : leaf->bubbles) CancelCacheDocument(d, network);
  if (leaf->root) CancelCacheDocument(leaf->root, network);
  for (DCMT* d : leaf->bubbles) delete d;
  delete leaf->root;
  cache_.erase(leaf);
}

// 0 means "not now, ask again": the lock is taken elsewhere or the document is held. 1 means the
// caller is done with it, also when no leaf lists it. It never waits for mutex_, so a caller can't
// be blocked behind a long cache operation.
int NVGT::FreeScriptDocument(DCMT* document) {
  if (!document) return 1;
  std::unique_lock<std::recursive_mutex> hold(mutex_, std::try_to_lock);
  if (!hold.owns_lock()) return 0;
  if (closing) return 1;  // the cache frees it
  for (LEAF& leaf : cache_)
    for (auto it = leaf.bubbles.begin(); it != leaf.bubbles.end(); ++it) {
      if (*it != document) continue;
      if (document->holds.load(std::memory_order_acquire) > 0) return 0;
      leaf.bubbles.erase(it);
      // The document is already out of the leaf, so nobody can find it any more and its destructor
      // can run without the lock.
      hold.unlock();
      delete document;
      return 1;
    }
  return 1;
}

// Walks from the back of the list and deletes at most NVGT_PURGED_AT_MOST leaves. The rootless
// leaf, the root to keep, active roots, those marked ShowNeverPurged, open sessions and held
// leaves stay.
int NVGT::PurgeCache(DCMT* keep) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  int deleted = 0;
  for (auto it = cache_.end(); it != cache_.begin() && deleted < NVGT_PURGED_AT_MOST;) {
    --it;
    DCMT* root = it->root;
    if (!root || root == keep || !root->IsInactive() || (root->presentation & ShowNeverPurged) ||
        HasOpenSession(root) || IsLeafHeld(*it))
      continue;
    auto doomed = it;
    // Erasing ends only the iterator of the erased leaf. With leaves A, B, C and B doomed, the
    // walk steps to C, B goes, and the next decrement lands on A.
    ++it;  // the walk goes on from the leaf after the deleted one
    DeleteLeaf(doomed);
    deleted++;
  }
  return deleted > 0;
}

// The leaf and its root stay. The sharers go too, because their pairs name the documents just
// deleted.
void NVGT::ClearCacheBubbles(PAGE* page) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  LEAF* leaf = LeafOf(RootOfPage(page));
  if (!leaf) return;
  for (DCMT* d : leaf->bubbles) CancelCacheDocument(d, &Engine());
  for (DCMT* d : leaf->bubbles) delete d;
  leaf->bubbles.clear();
  leaf->sharers.clear();
}

void NVGT::DeleteCache() {
  {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    // Roots fetched with a waiting flag are signalled first, so that a thread waiting for their
    // completion needn't sit out its time.
    for (LEAF& leaf : cache_)
      if (leaf.root && (leaf.root->fetchFlags & (FetchWait15s | FetchWait10s))) leaf.root->SignalCompletion();
  }
  for (;;) {
    // The lock is taken anew for each leaf, which lets other threads in between two deletions.
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    if (cache_.empty()) break;
    DeleteLeaf(cache_.begin());
  }
}

// Starts the deferred fetches of the page's leaf and moves each from the deferred to the running
// count.
void NVGT::FetchDelayedDocuments(PAGE* page) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  LEAF* leaf = LeafOf(RootOfPage(page));
  if (!leaf) return;
  for (DCMT* d : leaf->bubbles) {
    if (d->state != DocumentDeferred) continue;
    if (Engine().StartRequest(d, d->fetchFlags, nullptr)) {
      deferred--;
      // A request that did not start but left the state deferred keeps its place in the count and
      // is tried at the next call; one whose state changed was refused and leaves the count.
      running++;
    } else if (d->state != DocumentDeferred) {
      deferred--;
      TellRefused(d);
    }
  }
}

// Made for stepping through the sheets: null starts at the first bubble, and passing the last
// result goes on behind it. When "after" is not in the leaf, nothing is found.
DCMT* NVGT::FindBasicStyle(DCMT* after, PAGE* page) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  LEAF* leaf = LeafOf(RootOfPage(page));
  if (!leaf) return nullptr;
  bool passed = !after;
  for (DCMT* d : leaf->bubbles) {
    if (!passed) {
      passed = d == after;
      continue;
    }
    if (d->page == page && (d->format & 0xFFFF & FormatSheetBit) && (d->presentation & ShowBasicSheet) && d->state > 0)
      return d;
  }
  return nullptr;
}

// Appends to the list without clearing it, so the result is also 1 when only earlier entries are
// in it.
int NVGT::ListDetachedDocuments(PAGE* page, LIST<DCMT*>& out) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  // A script's own requests (their headers kept) are its, not the page's,
  // and go as soon as the script is done with them.
  if (LEAF* leaf = LeafOf(RootOfPage(page)))
    for (DCMT* d : leaf->bubbles)
      if (d->page == page && !(d->fetchFlags & (FetchEmbedded | FetchKeepHeaders))) out.AppendItem(&d);
  return out.count > 0;
}

// The result tells only of the document's own copy; its parts are copied as far as they can be.
int NVGT::ExportCacheBubble(DCMT* document, const TEXT<char16_t>& path) {
  if (!document || closing) return 0;
  TEXT<char16_t> target = FolderOf(path);
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  int result = SYST::CopyFile(document->storagePath.data, path.data);
  LEAF* leaf = LeafOf(document->LayRootScope());
  if (!leaf) return result;
  for (DCMT* d : leaf->bubbles) {
    if (d->parent != document || d->storagePath.IsEmpty()) continue;
    // From the decoded folder and name only: no query, no ".." segment,
    // nothing outside the target folder.
    TEXT<char> folder, name;
    folder = d->address.folder;
    WURI::Unescape(folder, 0);
    d->address.LayFileName(name);
    WURI::Unescape(name, 0);
    // Tested after unescaping, as a "%2F" in the name only then shows as a "/".
    if (name.IsEmpty() || name.Find('/') >= 0) continue;
    TEXT<char16_t> wideFolder, wideName, relative;
    wideFolder.Decode(folder.data, int(folder.count));
    wideName.Decode(name.data, int(name.count));
    TEXT<char> base;
    document->address.LayOrigin(base);
    TEXT<char> own;
    d->address.LayOrigin(own);
    TEXT<char16_t> docFolder;
    TEXT<char> dfolder = document->address.folder;
    WURI::Unescape(dfolder, 0);
    docFolder.Decode(dfolder.data, int(dfolder.count));
    // A part of the same origin below the document's folder keeps its subfolder: with "/a/" and
    // "/a/img/" the file x.png goes to "img/x.png". Any other part lands beside the document under
    // its bare name. The length test keeps memcmp within the part's folder.
    if (own == base && wideFolder.count >= docFolder.count &&
        !memcmp(wideFolder.data, docFolder.data, size_t(docFolder.count) * sizeof(char16_t)))
      relative.Append(wideFolder.data + docFolder.count, wideFolder.count - docFolder.count);
    relative.Append(wideName);
    if (HasDotDotSegment(relative) || (relative.count && relative.data[0] == '/')) continue;
    TEXT<char16_t> destination = target;
    destination.Append(relative);
    SYST::CopyFile(d->storagePath.data, destination.data);
  }
  return result;
}

// Files are named by the 32 characters of the address signature, appended directly to the folder,
// which must therefore end in its slash. The ".dsc" companion is copied for the document alone,
// not for its bubbles. Failed copies don't change the result.
int NVGT::StoreCacheDocument(DCMT* document, const TEXT<char16_t>& folder) {
  if (!document || document->storagePath.IsEmpty()) return 0;
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  auto copy = [&](DCMT* d, const char16_t* suffix) {
    TEXT<char16_t> from = d->storagePath, to = folder;
    to.Append(reinterpret_cast<const char*>(d->address.signature.bytes), 32);
    if (suffix) {
      from.Append(suffix);
      to.Append(suffix);
    }
    SYST::CopyFile(from.data, to.data);
  };
  copy(document, nullptr);
  copy(document, u".dsc");
  if (LEAF* leaf = LeafOf(document->LayRootScope()))
    for (DCMT* d : leaf->bubbles)
      if (d != document && d->storagePath.count) copy(d, nullptr);
  return 1;
}

int NVGT::LayLeafCount() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return int(cache_.size());
}

// A snapshot with the root first; it holds none of the documents, so the pointers last only as
// long as the leaf.
std::vector<DCMT*> NVGT::LayLeaf(DCMT* root) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  std::vector<DCMT*> all;
  if (LEAF* leaf = LeafOf(root)) {
    if (leaf->root) all.push_back(leaf->root);
    all.insert(all.end(), leaf->bubbles.begin(), leaf->bubbles.end());
  }
  return all;
}

// The document's own element comes first, then those recorded as sharing it.
std::vector<HTML_ELMT*> NVGT::LaySharers(DCMT* document) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  std::vector<HTML_ELMT*> all;
  if (!document) return all;
  if (document->element) all.push_back(document->element);
  if (LEAF* leaf = LeafOf(document->LayRootScope()))
    for (auto& s : leaf->sharers)
      if (s.first == document) all.push_back(s.second);
  return all;
}
