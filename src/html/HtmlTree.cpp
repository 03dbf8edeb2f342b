#include "html/HtmlTree.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "core/Arena.h"
#include "core/Memory.h"

// A tree's node pool: its arena and the number of trees holding it (the one
// it was made for, then every tree one of its nodes was linked into).
struct HTML_NODE_POOL {
  ARENA arena{16384, true};
  uint32_t serial = 0;
  int holds = 1;
  HTML_NODE_POOL* next = nullptr;  // among the live pools
};

namespace {

const HTML_PAGE_HOOKS* PageHooks = nullptr;

std::atomic<uint64_t> TreeEdits{1};

void CountEdit() { TreeEdits.fetch_add(1, std::memory_order_relaxed); }

// The live pools, found by serial when one of their nodes moves to another
// tree (trees may live on different threads).
std::mutex PoolsLock;
HTML_NODE_POOL* LivePools = nullptr;
uint32_t LastPoolSerial = 0;
// Pools of ended trees whose arenas kept their one block, for the next trees
// (a page's first node then takes no fresh block from the heap).
HTML_NODE_POOL* SparePools[4];
unsigned SpareCount = 0;

HTML_NODE_POOL* LivePool(uint32_t serial) {
  for (HTML_NODE_POOL* p = LivePools; p; p = p->next)
    if (p->serial == serial) return p;
  return nullptr;
}

HTML_NODE_POOL* NewPool() {
  std::unique_lock<std::mutex> hold(PoolsLock);
  HTML_NODE_POOL* p = SpareCount ? SparePools[--SpareCount] : nullptr;
  if (!p) {
    hold.unlock();
    p = new (std::nothrow) HTML_NODE_POOL;
    if (!p) return nullptr;
    hold.lock();
  }
  p->holds = 1;
  // A new serial: nodes of the pool's last tree name the old one.
  do p->serial = ++LastPoolSerial;
  while (!p->serial || LivePool(p->serial));
  p->next = LivePools;
  LivePools = p;
  return p;
}

// A further hold on the live pool numbered serial; null when none lives.
HTML_NODE_POOL* HoldPool(uint32_t serial) {
  std::lock_guard<std::mutex> hold(PoolsLock);
  HTML_NODE_POOL* p = LivePool(serial);
  if (p) ++p->holds;
  return p;
}

void ReleasePool(HTML_NODE_POOL* pool) {
  {
    std::lock_guard<std::mutex> hold(PoolsLock);
    if (--pool->holds) return;
    for (HTML_NODE_POOL** link = &LivePools; *link; link = &(*link)->next)
      if (*link == pool) {
        *link = pool->next;
        break;
      }
  }
  // Every node of the pool has ended: an arena of one block stays for the
  // next tree.
  if (pool->arena.Rewind()) {
    std::lock_guard<std::mutex> hold(PoolsLock);
    if (SpareCount < sizeof SparePools / sizeof *SparePools) {
      pool->next = nullptr;
      SparePools[SpareCount++] = pool;
      return;
    }
  }
  delete pool;
}

void EmptyBoxes(HTML_NODE* n) {
  for (HTML_BOX*& head : n->boxes) {
    for (HTML_BOX* b = head; b; b = b->next) b->mark = 0;
    head = nullptr;
  }
}

// Height of a subtree below its top node (0 for a leaf).
unsigned SubtreeHeight(const HTML_NODE* node) {
  unsigned h = 0, best = 0;
  for (const HTML_NODE* n = node->branch; n;) {
    ++h;
    if (h > best) best = h;
    if (n->branch) {
      n = n->branch;
      continue;
    }
    while (n != node && !n->peer) {
      n = n->stem;
      --h;
    }
    if (n == node) break;
    n = n->peer;
  }
  return best;
}

}  // namespace

uint64_t HtmlTreeEditStamp() { return TreeEdits.load(std::memory_order_relaxed); }

void RegisterPageHooks(const HTML_PAGE_HOOKS* hooks) { PageHooks = hooks; }

HTML_NODE* HtmlAppendPoint(const HTML_NODE* parent) {
  HTML_NODE* prev = parent->branch;
  if (!prev) return nullptr;
  // The last child, unless it is kept last (then the walk finds the point).
  HTML_NODE* last = parent->lastBranch;
  if (last && last->stem == parent && !last->peer && !(last->flags & HTML_NODE_KEPT_LAST)) return last;
  // A kept-last first child: the new node goes first, before it.
  if (prev->flags & HTML_NODE_KEPT_LAST) return nullptr;
  for (HTML_NODE* c = prev->peer; c && !(c->flags & HTML_NODE_KEPT_LAST); c = c->peer) prev = c;
  return prev;
}

HTML_TREE::~HTML_TREE() { Free(); }

void HTML_TREE::Free() {
  if (root || holder) {
    state = HTML_TREE_TEARDOWN;
    if (root) RemoveNode(root);
    if (holder) RemoveNode(holder);
    Init();
  }
  // Every node is gone: the pools go back (another tree may still hold its
  // own pool's nodes moved there), and the next node starts a new pool.
  ReleasePools();
  if (pool) ReleasePool(pool);
  pool = nullptr;
}

int HTML_TREE::UseArena() {
  if (!pool) pool = NewPool();
  pooling = pool != nullptr;
  return pooling ? 1 : 0;
}

template<class N> N* HTML_TREE::MakeNode() {
  if (!pooling) return new (std::nothrow) N;
  if (!pool && !(pool = NewPool())) return nullptr;
  void* room = pool->arena.Allocate(sizeof(N), alignof(N));
  if (!room) return nullptr;
  N* n = new (room) N;
  n->pool = pool->serial;
  return n;
}

// Holds the pool of every node of node's subtree made in another tree's
// pool, so that its memory outlives that tree while the node lives here.
// 0 when out of memory.
int HTML_TREE::HoldPools(const HTML_NODE* node) {
  const uint32_t own = pool ? pool->serial : 0;
  for (const HTML_NODE* n = node; n; n = n->LayNextNodeWithin(node)) {
    if (!n->pool || n->pool == own) continue;
    bool holding = false;
    for (int i = 0; i < heldCount && !holding; ++i) holding = held[i]->serial == n->pool;
    if (holding) continue;
    if (heldCount == heldRoom) {
      int room = heldRoom ? heldRoom * 2 : 4;
      void* more = ReallocateMemory(held, size_t(room) * sizeof(*held));
      if (!more) return 0;
      held = static_cast<HTML_NODE_POOL**>(more);
      heldRoom = room;
    }
    HTML_NODE_POOL* p = HoldPool(n->pool);
    if (!p) return 0;  // no node outlives its pool: not reached
    held[heldCount++] = p;
  }
  return 1;
}

void HTML_TREE::ReleasePools() {
  for (int i = 0; i < heldCount; ++i) ReleasePool(held[i]);
  FreeMemory(held);
  held = nullptr;
  heldCount = heldRoom = 0;
}

// Frees one node that nothing links any more; a node of a pool only ends
// its life, its memory going back with the pool's.
void HTML_TREE::DropNode(HTML_NODE* node) {
  if (!node) return;
  if (node->pool)
    node->~HTML_NODE();
  else
    delete node;
}

HTML_ELMT* HTML_TREE::MakeBasic(HTML_NODE* parent, HTML_NODE* after, unsigned t) {
  HTML_ELMT* e = MakeNode<HTML_ELMT>();
  if (!e) return nullptr;
  e->tag = (unsigned char)t;
  e->flags |= HTML_NODE_BASIC;
  Link(e, parent, after, after == nullptr);
  return e;
}

HTML_ROOT* HTML_TREE::Configure(PAGE* page) {
  Free();
  HTML_ROOT* r = MakeNode<HTML_ROOT>();
  HTML_ROOT* h = MakeNode<HTML_ROOT>();
  if (!r || !h) {
    DropNode(r);
    DropNode(h);
    return nullptr;
  }
  r->tag = HTML_TAG_ROOT;
  r->flags |= HTML_NODE_IN_DOCUMENT;
  r->tree = h->tree = this;
  r->page = h->page = page;
  if (page && PageHooks && PageHooks->frameElement) r->frame = PageHooks->frameElement(page);
  h->depth = HTML_DEPTH_HOLDER;
  root = r;
  holder = h;
  count = 1;
  if (page) {
    HTML_ELMT* html = MakeBasic(r, nullptr, HTML_TAG_HTML);
    HTML_ELMT* head = html ? MakeBasic(html, nullptr, HTML_TAG_HEAD) : nullptr;
    HTML_ELMT* body = head ? MakeBasic(html, head, HTML_TAG_BODY) : nullptr;
    if (!body) {
      Free();
      return nullptr;
    }
  }
  return root;
}

// Links an unlinked node under parent, after the given child or first; sets
// depth, flags and count. Refuses cycles and depths past the limit.
bool HTML_TREE::Fits(const HTML_NODE* node, const HTML_NODE* parent) const {
  return parent == holder || parent->depth + 1u + SubtreeHeight(node) <= HTML_DEPTH_LIMIT;
}

int HTML_TREE::Link(HTML_NODE* node, HTML_NODE* parent, HTML_NODE* after, bool first) {
  if (!node || !parent || node == parent || node->stem || node->Contains(parent)) return 0;
  if (node->kind == HTML_KIND_ROOT) return 0;  // a root is owned by its own tree alone
  if (!Fits(node, parent)) return 0;
  if (!HoldPools(node)) return 0;
  if (first || !after) {
    node->peer = parent->branch;
    parent->branch = node;
  } else {
    node->peer = after->peer;
    after->peer = node;
  }
  if (!node->peer) parent->lastBranch = node;
  CountEdit();
  node->stem = parent;
  SetDepth(node, parent->depth + 1u, parent->flags & HTML_NODE_IN_DOCUMENT);
  if (parent != holder) {
    node->flags |= HTML_NODE_PLACED;
    node->flags &= (unsigned char)~HTML_NODE_REMOVED;
  }
  ++count;
  return 1;
}

int HTML_TREE::Attach(HTML_NODE* node, HTML_NODE* reference, unsigned mode) {
  if (!node) return 0;
  unsigned m = mode & 0xFFFF;
  HTML_NODE* parent = nullptr;
  switch (m) {
    case HTML_ATTACH_BEFORE:
    case HTML_ATTACH_AFTER:
      parent = reference ? reference->stem : nullptr;
      break;
    case HTML_ATTACH_AT:
    case HTML_ATTACH_FIRST:
    case HTML_ATTACH_LAST:
      parent = reference;
      break;
    case HTML_ATTACH_HOLDER:
      parent = holder;
      break;
    default:
      return 0;
  }
  if (!parent || node == parent || node->stem) return 0;
  switch (m) {
    case HTML_ATTACH_BEFORE: {
      HTML_NODE* prev = nullptr;
      for (HTML_NODE* c = parent->branch; c && c != reference; c = c->peer) prev = c;
      return Link(node, parent, prev, prev == nullptr);
    }
    case HTML_ATTACH_AFTER:
      return Link(node, parent, reference, false);
    case HTML_ATTACH_AT:
      return ChainBranch(node, parent, int(short(mode >> 16)));
    case HTML_ATTACH_FIRST:
    case HTML_ATTACH_HOLDER:
      return Link(node, parent, nullptr, true);
    default:
      return Link(node, parent, HtmlAppendPoint(parent), false);
  }
}

int HTML_TREE::ChainBranch(HTML_NODE* node, HTML_NODE* parent, int position) {
  if (!node || !parent || node == parent || node->stem == parent) return 0;
  if (node->stem) return 0;  // callers detach first
  if (position == 0) return Link(node, parent, nullptr, true);
  if (position < 0) return Link(node, parent, HtmlAppendPoint(parent), false);
  HTML_NODE* after = parent->branch;
  for (int i = 1; after && after->peer && i < position; ++i) after = after->peer;
  return Link(node, parent, after, after == nullptr);
}

int HTML_TREE::ChainBefore(HTML_NODE* node, HTML_NODE* reference) {
  return Attach(node, reference, HTML_ATTACH_BEFORE);
}

int HTML_TREE::ChainAfter(HTML_NODE* node, HTML_NODE* reference) {
  return Attach(node, reference, HTML_ATTACH_AFTER);
}

void HTML_TREE::Detach(HTML_NODE* node) {
  if (!node) return;
  if (HTML_NODE* p = node->stem) {
    HTML_NODE* c = nullptr;
    if (p->branch == node) {
      p->branch = node->peer;
    } else {
      c = p->branch;
      while (c && c->peer != node) c = c->peer;
      if (c) c->peer = node->peer;
    }
    if (p->lastBranch == node) p->lastBranch = c;
    CountEdit();
  }
  node->stem = nullptr;
  node->peer = nullptr;
  for (HTML_NODE* n = node; n; n = n->LayNextNodeWithin(node)) {
    n->flags &= (unsigned char)~HTML_NODE_IN_DOCUMENT;
    EmptyBoxes(n);
  }
  node->flags &= (unsigned char)~HTML_NODE_PLACED;
  --count;
}

void HTML_TREE::SetDepth(HTML_NODE* node, unsigned d, unsigned inDocument) {
  if (!node) return;
  unsigned bit = inDocument & HTML_NODE_IN_DOCUMENT;
  long level = long(d);
  for (HTML_NODE* n = node; n;) {
    // Parked subtrees may run past the byte; their depth saturates.
    n->depth = (unsigned char)(level > long(HTML_DEPTH_MAX) ? long(HTML_DEPTH_MAX) : level);
    n->flags |= (unsigned char)bit;
    if (n->branch) {
      n = n->branch;
      ++level;
      continue;
    }
    while (n != node && !n->peer) {
      n = n->stem;
      --level;
    }
    if (n == node) break;
    n = n->peer;
  }
}

int HTML_TREE::MoveFirstBranch(HTML_NODE* node) {
  if (!node || !node->stem || node->stem->branch == node) return 0;
  HTML_NODE* p = node->stem;
  HTML_NODE* c = p->branch;
  while (c->peer != node) c = c->peer;
  c->peer = node->peer;
  if (p->lastBranch == node) p->lastBranch = c;
  node->peer = p->branch;
  p->branch = node;
  CountEdit();
  return 1;
}

int HTML_TREE::MoveLastBranch(HTML_NODE* node) {
  if (!node || !node->stem || !node->peer) return 0;
  HTML_NODE* p = node->stem;
  // unlink
  if (p->branch == node) {
    p->branch = node->peer;
  } else {
    HTML_NODE* c = p->branch;
    while (c->peer != node) c = c->peer;
    c->peer = node->peer;
  }
  node->peer = nullptr;
  HTML_NODE* after = HtmlAppendPoint(p);
  if (!after) {
    p->branch = node;
  } else {
    node->peer = after->peer;
    after->peer = node;
  }
  if (!node->peer) p->lastBranch = node;
  CountEdit();
  return 1;
}

void HTML_TREE::DeleteSubtree(HTML_NODE* node) {
  // One edit stands for the whole subtree: nothing sees it between the frees.
  CountEdit();
  HTML_NODE* n = node;
  for (;;) {
    while (n->branch) n = n->branch;
    EmptyBoxes(n);
    if (n == node) break;
    HTML_NODE* p = n->stem;
    p->branch = n->peer;
    if (!p->branch) p->lastBranch = nullptr;
    --count;
    DropNode(n);
    n = p;
  }
  Detach(node);
  DropNode(node);
}

void HTML_TREE::RemoveNode(HTML_NODE* node) {
  if (!node) return;
  if (state == HTML_TREE_TEARDOWN) {
    if (node == root) root = nullptr;
    if (node == holder) holder = nullptr;
    DeleteSubtree(node);
    return;
  }
  if (node == root || node == holder) return;
  if (HTML_ELMT* e = node->AsElement())
    if (root && root->page && PageHooks && PageHooks->forgetElement) PageHooks->forgetElement(root->page, e);
  if (node->stem == holder) {
    node->flags |= HTML_NODE_REMOVED;
    return;
  }
  Detach(node);
  if (holder) {
    AppendChild(holder, node);
  }
  node->flags |= HTML_NODE_REMOVED;
}

void HTML_TREE::ReleaseFromPage() {
  PAGE* page = root ? root->page : nullptr;
  if (!page || !PageHooks || !PageHooks->forgetSubtree) return;
  if (root) PageHooks->forgetSubtree(page, root);
  if (holder) PageHooks->forgetSubtree(page, holder);
}

void HTML_TREE::AppendChild(HTML_NODE* parent, HTML_NODE* node) {
  Link(node, parent, HtmlAppendPoint(parent), false);
}

void HTML_TREE::PurgeNode(HTML_NODE* node, int selector) {
  if (!node) return;
  if (selector == 0) {
    while (node->branch) RemoveNode(node->branch);
    if (HTML_ELMT* e = node->AsElement()) e->layoutWord &= ~HTML_LAYOUT_GENERATED_BITS;
    return;
  }
  unsigned keep = unsigned(selector < 0 ? -selector : selector);
  for (HTML_NODE* n = node->branch; n;) {
    bool remove = selector > 0 ? n->tag == keep : n->tag != keep;
    if (remove) {
      HTML_NODE* next = n->LaySkipNodeWithin(node);
      RemoveNode(n);
      n = next;
    } else {
      n = n->LayNextNodeWithin(node);
    }
  }
}

HTML_NODE* HTML_TREE::Clone(const HTML_NODE* node, unsigned flags) {
  if (!node || !holder) return nullptr;
  auto copyOne = [this](const HTML_NODE* src) -> HTML_NODE* {
    if (src->IsRecord()) {
      HTML_TEXT* t = MakeNode<HTML_TEXT>();
      if (t) t->text = static_cast<const HTML_TEXT*>(src)->text;
      return t;
    }
    if (const HTML_ELMT* s = src->AsElement()) {
      HTML_ELMT* e = MakeNode<HTML_ELMT>();
      if (!e) return nullptr;
      e->tag = s->tag;
      e->slots.Assign(s->slots);
      if (s->properties) {
        if (!e->GrantProperties()) return e;
        for (LIST<HTKV>::ITER it = *s->properties; it; ++it) e->properties->AppendItem(&*it);
      }
      e->elementFlags = s->elementFlags & ~HTML_ELMT_NOT_RENDERED;
      return e;
    }
    return MakeNode<HTML_NODE>();
  };
  HTML_NODE* top = copyOne(node);
  if (!top) return nullptr;
  Link(top, holder, nullptr, true);
  if (!(flags & HTML_CLONE_DEEP)) return top;
  // Walk the source in document order; target is the copy of the source's
  // current parent, and climbs with it.
  HTML_NODE* target = top;
  const HTML_NODE* sourceParent = node;
  for (const HTML_NODE* s = node->branch; s;) {
    while (s->stem != sourceParent) {
      sourceParent = sourceParent->stem;
      target = target->stem;
    }
    if (!(s->flags & HTML_NODE_GENERATED)) {
      HTML_NODE* c = copyOne(s);
      if (c && !Link(c, target, HtmlAppendPoint(target), false)) {
        DropNode(c);
        c = nullptr;
      }
      if (c && s->branch) {
        target = c;
        sourceParent = s;
        s = s->branch;
        continue;
      }
    }
    s = s->LaySkipNodeWithin(node);
  }
  return top;
}

template<class N> N* HTML_TREE::Inserted(N* n, HTML_NODE* reference, unsigned mode) {
  if (!n) return nullptr;
  if (!Attach(n, reference, mode)) {
    DropNode(n);
    return nullptr;
  }
  return n;
}

HTML_ELMT* HTML_TREE::InsertElement(HTML_NODE* reference, unsigned mode) {
  return Inserted(MakeNode<HTML_ELMT>(), reference, mode);
}

HTML_TEXT* HTML_TREE::InsertRecord(HTML_NODE* reference, unsigned mode) {
  return Inserted(MakeNode<HTML_TEXT>(), reference, mode);
}

HTML_NODE* HTML_TREE::InsertNode(HTML_NODE* reference, unsigned mode) {
  return Inserted(MakeNode<HTML_NODE>(), reference, mode);
}

void HTML_TREE::NormalizeElement(HTML_ELMT* element) {
  if (!element) return;
  HTML_NODE* n = element->branch;
  while (n) {
    HTML_NODE* next = n->peer;
    if (n->IsRecord()) {
      HTML_TEXT* first = static_cast<HTML_TEXT*>(n);
      while (next && next->IsRecord()) {
        HTML_NODE* after = next->peer;
        const TEXT<char16_t>& more = static_cast<HTML_TEXT*>(next)->text;
        if (more.count) {
          // Joined apart from both records, so a failure loses neither: a text
          // too long or memory exhausted leaves the record to start a run.
          const long total = first->text.count + more.count;
          TEXT<char16_t> joined;
          if (total > TEXT<char16_t>::Limit || !joined.Allocate(total, 0)) break;
          if (first->text.count) memcpy(joined.data, first->text.data, size_t(first->text.count) * sizeof(char16_t));
          memcpy(joined.data + first->text.count, more.data, size_t(more.count) * sizeof(char16_t));
          first->text = static_cast<TEXT<char16_t>&&>(joined);
        }
        RemoveNode(next);
        next = after;
      }
    }
    n = next;
  }
}

int HTML_TREE::NormalizeTemplate(HTML_ELMT* element) {
  if (!element) return 0;
  HTML_NODE* first = element->branch;
  if (first && !first->peer && first->kind == HTML_KIND_CONTAINER) return 1;
  HTML_NODE* content = InsertNode(element, HTML_ATTACH_FIRST);
  if (!content) return 0;
  while (HTML_NODE* c = content->peer) {
    Detach(c);
    if (!Link(c, content, HtmlAppendPoint(content), false)) return 0;
  }
  return 1;
}

HTML_ELMT* HTML_TREE::LayBasicNode(unsigned t) const {
  if (!root || !root->branch) return nullptr;
  HTML_NODE* top = root->branch;
  if (top->tag == t) return top->AsElement();
  for (HTML_NODE* c = top->branch; c; c = c->peer) {
    bool match = t == HTML_TAG_FRAMESET ? (c->tag == HTML_TAG_BODY || c->tag == HTML_TAG_FRAMESET) : c->tag == t;
    if (match) return c->AsElement();
  }
  for (HTML_NODE* n = root; n; n = n->LayNextNodeWithin(root))
    if (n->tag == t) return n->AsElement();
  return nullptr;
}

HTML_ELMT* HTML_TREE::FindElement(const ATOM* id) const {
  if (!root || !id) return nullptr;
  for (HTML_NODE* n = root; n;) {
    HTML_ELMT* e = n->AsElement();
    if (e && e->slots[HTML_KEY_ID] == id) return e;
    n = (n->flags & HTML_NODE_SEARCHABLE) ? n->LayNextNodeWithin(root) : n->LaySkipNodeWithin(root);
  }
  return nullptr;
}

HTML_ELMT* HTML_TREE::FindNamedElement(const ATOM* name) const {
  if (!root || !name) return nullptr;
  for (HTML_NODE* n = root; n; n = n->LayNextNodeWithin(root)) {
    HTML_ELMT* e = n->AsElement();
    if (e && e->naming && e->naming < HTML_KEY_SLOTS && e->slots[e->naming] == name) return e;
  }
  return nullptr;
}

HTML_NODE* HTML_TREE::OnOpeningTag(unsigned t, ATOM* const* values, const HTKV* others, ATOM* const*,
                                   HTML_NODE* parent) {
  HTML_ELMT* e = nullptr;
  // The outer frameset takes the body's place; one inside it is its child.
  bool nested = t == HTML_TAG_FRAMESET && parent && parent->tag == HTML_TAG_FRAMESET;
  if (!nested && (t == HTML_TAG_BODY || t == HTML_TAG_FRAMESET || t == HTML_TAG_HEAD || t == HTML_TAG_HTML)) {
    e = LayBasicNode(t);
    if (!e) return nullptr;
  } else {
    if (!parent) return nullptr;
    e = MakeNode<HTML_ELMT>();
    if (!e) return nullptr;
    if (!Link(e, parent, HtmlAppendPoint(parent), false)) {
      DropNode(e);
      return nullptr;
    }
  }
  e->tag = (unsigned char)t;
  if (values) {
    e->slots.Load(values);
    if (values[HTML_KEY_ID]) e->SetSearchable();
  }
  if (others && others[0].name && e->GrantProperties())
    for (unsigned i = 0; i < HTML_KEY_SLOTS && others[i].name; ++i) e->properties->AppendItem(&others[i]);
  return e;
}

void HTML_TREE::OnTextRecord(const TEXT<char16_t>& text, HTML_NODE* parent) {
  if (!parent || text.IsEmpty()) return;
  HTML_TEXT* r = MakeNode<HTML_TEXT>();
  if (!r) return;
  r->text = text;
  if (r->text.count != text.count || !Link(r, parent, HtmlAppendPoint(parent), false)) DropNode(r);
}
