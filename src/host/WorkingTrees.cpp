// Detached documents of a page's scripts: a tree of their own with html,
// head and body, parsed with a parser over the page's atoms, reflected as a
// Document object. A sweep frees the trees that scripts no longer reach; the
// rest go after the machine.
//
// The node objects of a tree are kept (rooted) while scripts run, so that a
// node keeps its object and what a script stored on it. A sweep takes them
// out of the roots and ties them, with what else the tree holds for scripts
// (its nodes' listeners), to one anchor array a tree: a weak map leads from
// every live custom object that points into a tree (a node object, a range,
// a walker, a collection, a style record) to the tree's anchor, and the
// anchor holds all of them. A collection then keeps a tree whole or takes
// it whole: the trees whose anchors survived get their roots back, the
// others are freed.
#include <algorithm>
#include <new>

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/HostEntry.h"
#include "host/HostPage.h"
#include "host/ServiceKit.h"
#include "MapSet.h"
#include "html/HtmlElement.h"
#include "html/HtmlParser.h"
#include "html/HtmlRegistry.h"
#include "html/HtmlTree.h"
#include "style/StyleManager.h"

sxSlot* VOZU::MakeWorkingTree(unsigned kind, const TEXT<char16_t>& markup, const char16_t* title) {
  HTML_ROOT* pageRoot = rootNode && rootNode->kind == HTML_KIND_ROOT ? static_cast<HTML_ROOT*>(rootNode) : nullptr;
  HASH<TEXT<char16_t>>* atoms = page ? page->LayAtoms() : nullptr;
  if (!machine || !pageRoot || !pageRoot->page || !atoms) return nullptr;
  if (workingTrees.count >= treeSweepMark) {
    SweepWorkingTrees();
    treeSweepMark = int32_t(2 * workingTrees.count + VOZU_TREE_SWEEP_FLOOR);
  }
  HTML_TREE* tree = new (std::nothrow) HTML_TREE;
  if (!tree) return nullptr;
  if (!workingTrees.AppendItem(&tree)) {
    delete tree;
    return nullptr;
  }
  if (!tree->Configure(pageRoot->page)) return nullptr;
  HTML_ELMT* head = tree->LayBasicNode(HTML_TAG_HEAD);
  HTML_ELMT* body = tree->LayBasicNode(HTML_TAG_BODY);
  if (!head || !body) return nullptr;
  if (markup.count) {
    // A whole document, read as the page reads its own: its html, head and
    // body merge with the tree's.
    HTML_PRSR parser;
    if (parser.Configure(tree, atoms)) {
      parser.SetStackLevel(0, HTML_TAG_ROOT, HTML_MODEL_HTML, tree->root);
      parser.Analyze(markup, 1);
      parser.Conclude();
    }
  }
  if (title && title[0]) {
    HTML_ELMT* element = tree->InsertElement(head, HTML_ATTACH_LAST);
    if (element) {
      element->SetTag(HTML_TAG_TITLE);
      if (HTML_TEXT* text = tree->InsertRecord(element, HTML_ATTACH_FIRST)) text->text.Load(title);
    }
  }
  sxSlot* object = fxMakeCustomObject(machine, VOZU_CLASS_DOCUMENT, uint16_t(kind), tree->root, nullptr, nullptr);
  if (!object) return nullptr;
  fxKeepObject(machine, object);
  tree->root->reflection = object;
  return object;
}

void VOZU::FreeWorkingTrees() {
  for (auto it = workingTrees.Top(); it; ++it) delete *it;
  workingTrees.Erase();
}

bool VOZU::HoldsWorkingTree(const HTML_TREE* tree) {
  for (auto it = workingTrees.Top(); it; ++it)
    if (*it == tree) return tree->root != nullptr;
  return false;
}

namespace {

// A live custom object pointing into one or two trees (by index).
struct POINTER {
  sxSlot* instance;
  int first, second;
};

struct TREE_SWEEP {
  std::unordered_map<const void*, int> owner;  // every node of a tree, by tree index
  std::vector<POINTER> pointers;
};

void FindPointer(void* context, sxSlot* instance, void* data, void* word0) {
  TREE_SWEEP& sweep = *static_cast<TREE_SWEEP*>(context);
  int first = -1, second = -1;
  if (data) {
    auto found = sweep.owner.find(data);
    if (found != sweep.owner.end()) first = found->second;
  }
  if (word0) {
    auto found = sweep.owner.find(word0);
    if (found != sweep.owner.end()) second = found->second;
  }
  if (first < 0) std::swap(first, second);
  if (second == first) second = -1;
  if (first >= 0) sweep.pointers.push_back({instance, first, second});
}

// Counts down the instances found among the roots, dropping none.
bool CountFound(void* context, sxSlot* instance) {
  auto& counts = *static_cast<std::unordered_map<sxSlot*, int>*>(context);
  auto found = counts.find(instance);
  if (found != counts.end() && found->second > 0) found->second--;
  return false;
}

// Drops as many root links of an instance as its count says.
bool DropCounted(void* context, sxSlot* instance) {
  auto& counts = *static_cast<std::unordered_map<sxSlot*, int>*>(context);
  auto found = counts.find(instance);
  if (found == counts.end() || found->second <= 0) return false;
  found->second--;
  return true;
}

}  // namespace

void VOZU::SweepWorkingTrees() {
  // Event delivery holds nodes of its path, observer delivery walks the
  // watch list: a later sweep does it.
  if (!machine || !ready || !workingTrees.count || currentEvent || watchWalks) return;
  sxMachine* the = machine;
  std::vector<HTML_TREE*> trees;
  for (auto it = workingTrees.Top(); it; ++it) trees.push_back(*it);
  const size_t n = trees.size();
  TREE_SWEEP sweep;
  // Per tree: its node objects (kept), its listeners' functions and
  // receivers (retained), and whether it must stay whatever scripts hold.
  std::vector<std::vector<sxSlot*>> kept(n), held(n);
  std::vector<char> pinned(n, 0);
  // The page's style manager compares its records' owners with the
  // elements it meets: an owner freed and its memory reused would take up
  // another element's records.
  std::unordered_set<const HTML_ELMT*> sheetOwners;
  if (STYL_MNGR* styles = page ? page->LayStyles() : nullptr)
    for (int k = 0; k < styles->LayHiveCount(); k++) sheetOwners.insert(styles->LayHives()[k]->owner);
  for (size_t i = 0; i < n; i++) {
    HTML_TREE* tree = trees[i];
    for (HTML_NODE* top : {static_cast<HTML_NODE*>(tree->root), static_cast<HTML_NODE*>(tree->holder)})
      for (HTML_NODE* node = top; node; node = node->LayNextNodeWithin(top)) {
        sweep.owner[node] = int(i);
        if (node->reflection) kept[i].push_back(static_cast<sxSlot*>(node->reflection));
        if (!node->IsElement()) continue;
        // The page still has it queued, a document record of the page (a
        // frame's page, an image or sheet load) names it as its holder, or
        // a style record of the page is its.
        const HTML_ELMT* element = node->AsElement();
        if ((page && page->KeepsElement(element)) || element->document || element->specificRule ||
            sheetOwners.count(element))
          pinned[i] = 1;
      }
  }
  for (auto it = listeners.Top(); it; ++it) {
    auto found = sweep.owner.find(it->node);
    if (found == sweep.owner.end() || !it->listeners) continue;
    for (auto l = it->listeners->Top(); l; ++l) {
      if (l->function) held[size_t(found->second)].push_back(l->function);
      if (l->self) held[size_t(found->second)].push_back(l->self);
    }
  }
  std::vector<char> alive(n, 0);
  VOZU_ROSTER anchors;
  sxSlot* map = nullptr;
  std::vector<sxSlot*> anchor(n, nullptr);
  // Made here, not in the entry: a failure jumps past what the entry holds.
  std::unordered_map<sxSlot*, int> keptCounts, heldCounts;
  std::vector<sxSlot*> live;
  const bool collecting = the->collectFlag & SX_COLLECT_ENABLED;
  int swept = Enter(0, false, 0, [&]() -> int {
    fxCell(the, SX_RESULT_CELL)->kind = SX_UNDEFINED_KIND;
    fxVisitCustomInstances(the, FindPointer, &sweep);
    // Nothing is collected from here until every root taken out is in an
    // anchor.
    fxEnableGarbageCollection(the, 0);
    // An object not found among this machine's roots (a node object of
    // another machine, of a page whose node moved here) is not taken: its
    // tree stays. Counted first, the roots left in place.
    auto countRoots = [&]() {
      keptCounts.clear();
      heldCounts.clear();
      for (size_t i = 0; i < n; i++) {
        for (sxSlot* object : kept[i]) keptCounts[object]++;
        for (sxSlot* object : held[i]) heldCounts[object]++;
      }
    };
    countRoots();
    fxDropRoots(the, SX_KEPT_CELL, CountFound, &keptCounts);
    fxDropRoots(the, SX_RETAINED_CELL, CountFound, &heldCounts);
    for (size_t i = 0; i < n; i++) {
      for (std::vector<sxSlot*>* list : {&kept[i], &held[i]}) {
        auto& counts = list == &kept[i] ? keptCounts : heldCounts;
        for (size_t k = 0; k < list->size();) {
          int& left = counts[(*list)[k]];
          if (left > 0) {
            left--;
            pinned[i] = 1;
            (*list)[k] = list->back();
            list->pop_back();
          } else {
            k++;
          }
        }
      }
    }
    // Everything the sweep makes in the machine is made while the roots are
    // still in: a failure here loses nothing.
    vozu::STACK_GUARD guard(the);
    for (size_t i = 0; i < n; i++) {
      sxSlot* array = fxMakeArrayObject(the);
      sxSlot* store = array->next;
      int32_t count = int32_t(kept[i].size() + held[i].size());
      fxSetArrayLength(the, store, count, 0);
      int32_t at = 0;
      for (std::vector<sxSlot*>* list : {&kept[i], &held[i]})
        for (sxSlot* object : *list)
          if (sxSlot* item = fxSetArrayProperty(the, array, store, at++)) fxReference(the, item, object);
      anchor[i] = array;
      if (!Enroll(anchors, array)) fxAbort(the);
      if (pinned[i]) fxRetainObject(the, array);
    }
    fxPushSlot(the, fxCell(the, SX_WEAK_MAP_PROTOTYPE_CELL));
    map = fxNewWeakMapInstance(the);
    fxRetainObject(the, map);
    fxPop(the);
    sxSlot* table = map->next;
    for (const POINTER& pointer : sweep.pointers) {
      sxSlot* key = guard.Keep(pointer.instance, 0);
      sxSlot* value = guard.Keep(anchor[size_t(pointer.first)], 0);
      if (pointer.second >= 0) {
        // Into two trees: both anchors.
        sxSlot* pair = fxMakeArrayObject(the);
        fxReference(the, value, pair);
        fxSetArrayLength(the, pair->next, 2, 0);
        for (int32_t k = 0; k < 2; k++)
          if (sxSlot* item = fxSetArrayProperty(the, pair, pair->next, k))
            fxReference(the, item, anchor[size_t(k ? pointer.second : pointer.first)]);
      }
      fxAddEntry(the, table, nullptr, key, value);
      fxPop(the);
      fxPop(the);
    }
    live.reserve(n);
    // Now the roots come out; nothing allocates until they are back. The
    // links taken out die in the collection, so putting back at most as
    // many takes cells the collection listed free, and never grows the heap.
    countRoots();
    fxDropRoots(the, SX_KEPT_CELL, DropCounted, &keptCounts);
    fxDropRoots(the, SX_RETAINED_CELL, DropCounted, &heldCounts);
    // Only the stack cells of one entry at a time: the anchors must stay
    // unrooted through the collection. The engine's cell of the last
    // object made would root one.
    fxCell(the, SX_RESULT_CELL)->kind = SX_UNDEFINED_KIND;
    fxEnableGarbageCollection(the, 1);
    fxCollectGarbage(the);
    fxEnableGarbageCollection(the, 0);
    ListRoster(anchors, live);
    std::sort(live.begin(), live.end());
    for (size_t i = 0; i < n; i++) {
      alive[i] = pinned[i] || std::binary_search(live.begin(), live.end(), anchor[i]);
      if (!alive[i]) continue;
      for (sxSlot* object : kept[i]) fxKeepObject(the, object);
      for (sxSlot* object : held[i]) fxRetainObject(the, object);
    }
    return 1;
  });
  if (machine) {
    fxEnableGarbageCollection(machine, collecting);
    for (size_t i = 0; i < n; i++)
      if (pinned[i] && anchor[i]) fxReleaseObject(machine, anchor[i]);
    if (map) fxReleaseObject(machine, map);
    if (anchors.set) fxReleaseObject(machine, anchors.set);
  }
  if (!swept) return;
  // The trees no script reaches: what the host keeps for their nodes goes
  // (the listeners' roots went with the tree), then the trees.
  std::unordered_set<const HTML_NODE*> gone;
  for (const auto& entry : sweep.owner)
    if (!alive[size_t(entry.second)]) gone.insert(static_cast<const HTML_NODE*>(entry.first));
  if (gone.empty()) return;
  for (auto it = listeners.Top(); it;) {
    if (!gone.count(it->node)) {
      ++it;
      continue;
    }
    delete it->listeners;
    it = listeners.RemoveItem(it);
  }
  for (auto it = observers.Top(); it; ++it)
    if (it->node && gone.count(it->node)) {
      FreeWatch(*it);
      it->node = nullptr;
      watchesDropped = 1;
    }
  SweepWatches();
  for (size_t i = 0; i < n; i++) {
    if (alive[i]) continue;
    HTML_TREE* tree = trees[i];
    // The page lets go of what it knew of the nodes, linked or removed.
    tree->ReleaseFromPage();
    for (auto it = workingTrees.Top(); it; ++it)
      if (*it == tree) {
        workingTrees.RemoveItem(it);
        break;
      }
    delete tree;
  }
}
