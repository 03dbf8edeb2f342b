/*
 * Moves a current node through the live tree under a root. A method unpacks its object with
 * ThisWalker, picks a first candidate from the tree links and asks Verdict, which gets the answer
 * from JsWalkerFiltering; on acceptance Arrive stores the node as current and returns it. When no
 * candidate is accepted, the position and the script result stay as they were. Between calls only
 * the node itself is remembered, so each move follows the links as they are at that time.
 */
#include "bindings/TreeWalkers.h"

#include "bindings/BindingConventions.h"
#include "html/HtmlNode.h"

namespace {

// The walker's state unpacked for one call. `current` is a copy: a move counts only once it is
// written to the cell's data.
struct WALKER_CALL {
  sxSlot* cell = nullptr;
  HTML_NODE* root = nullptr;
  HTML_NODE* current = nullptr;
  sxSlot* filter = nullptr;
  // The mask is kept in the cell's ID, which limits it to 16 bits.
  uint16_t show = 0;
};

// Reads the layout that MakeWalker sets up. True promises a root but not a current node, so the
// moving methods check `current` themselves.
bool ThisWalker(sxMachine* the, WALKER_CALL& call) {
  sxSlot* self = JsThis(the);
  call.cell = JsHostCell(self, JS_CLASS_TREE_WALKER);
  if (!call.cell) return false;
  call.root = static_cast<HTML_NODE*>(self->value.instance.data);
  call.current = static_cast<HTML_NODE*>(call.cell->value.custom.data);
  call.filter = JsObjectOf(call.cell->value.custom.chain);
  call.show = call.cell->ID;
  return call.root != nullptr;
}

// Climbs the parents until it meets the root. The root counts as within; a null node does not.
// This is what stops a walk whose next candidate lies outside the root.
bool Within(const WALKER_CALL& call, const HTML_NODE* node) {
  for (; node; node = node->stem)
    if (node == call.root) return true;
  return false;
}

// Finds the sibling by running along the parent's children from the first one, so its cost grows
// with the number of siblings before the node. A first child or a node without a parent gives
// null.
HTML_NODE* PreviousPeer(const HTML_NODE* node) {
  if (!node->stem) return nullptr;
  HTML_NODE* previous = nullptr;
  for (HTML_NODE* peer = node->stem->branch; peer && peer != node; peer = peer->peer) previous = peer;
  return previous;
}

HTML_NODE* LastBranch(const HTML_NODE* node) {
  HTML_NODE* last = node->branch;
  while (last && last->peer) last = last->peer;
  return last;
}

// Follows last children down to the node that comes last in document order within this subtree; a
// node without children is returned itself.
HTML_NODE* DeepestLast(HTML_NODE* node) {
  while (HTML_NODE* last = LastBranch(node)) node = last;
  return node;
}

// The next sibling of the node or of its nearest ancestor that has one.
HTML_NODE* NextAfter(const HTML_NODE* node) {
  // The climb knows nothing of the walker's root and may leave it; NextNode's Within check catches
  // that.
  for (; node; node = node->stem)
    if (node->peer) return node->peer;
  return nullptr;
}

// The filter takes script objects, so the node needs its reflection first. Without a host or a
// reflection the node counts as skipped.
int Verdict(sxMachine* the, const WALKER_CALL& call, HTML_NODE* node) {
  VOZU* host = JsHostOf(the, node);
  sxSlot* object = host ? host->GrantReflection(node) : nullptr;
  return object ? JsWalkerFiltering(the, host, object, call.show, call.filter) : JS_FILTER_SKIP;
}

void Arrive(sxMachine* the, const WALKER_CALL& call, HTML_NODE* node) {
  call.cell->value.custom.data = node;
  JsReturnNode(the, node);
}

// Moves along one chain of candidates: the first accepted one is reached.
template<class NEXT> void Search(sxMachine* the, const WALKER_CALL& call, HTML_NODE* candidate, bool goOn, NEXT next) {
  // Reject and skip are alike here: neither enters the candidate's children, and both go on to
  // what `next` gives. With goOn false only the first candidate is tried.
  while (candidate && Within(call, candidate)) {
    if (Verdict(the, call, candidate) == JS_FILTER_ACCEPT) {
      Arrive(the, call, candidate);
      return;
    }
    if (!goOn) return;
    candidate = next(candidate);
  }
}

void StemNode(sxMachine* the) {
  WALKER_CALL call;
  if (!ThisWalker(the, call) || !call.current || call.current == call.root) return;
  // The root itself is the last candidate: `next` ends the climb there.
  Search(the, call, call.current->stem, true, [&](HTML_NODE* node) {
    return node == call.root ? nullptr : node->stem;
  });
}

void FirstBranch(sxMachine* the) {
  WALKER_CALL call;
  if (ThisWalker(the, call) && call.current)
    Search(the, call, call.current->branch, false, [](HTML_NODE*) -> HTML_NODE* { return nullptr; });
}

void LastOfBranches(sxMachine* the) {
  WALKER_CALL call;
  if (ThisWalker(the, call) && call.current)
    Search(the, call, LastBranch(call.current), false, [](HTML_NODE*) -> HTML_NODE* { return nullptr; });
}

void PreviousPeerNode(sxMachine* the) {
  WALKER_CALL call;
  // The root's siblings lie outside the walk, so there is nowhere to go from it.
  if (!ThisWalker(the, call) || !call.current || call.current == call.root) return;
  Search(the, call, PreviousPeer(call.current), true, [](HTML_NODE* node) { return PreviousPeer(node); });
}

void NextPeerNode(sxMachine* the) {
  WALKER_CALL call;
  if (!ThisWalker(the, call) || !call.current || call.current == call.root) return;
  Search(the, call, call.current->peer, true, [](HTML_NODE* node) { return node->peer; });
}

void PreviousNode(sxMachine* the) {
  WALKER_CALL call;
  if (!ThisWalker(the, call) || !call.current) return;
  HTML_NODE* previous = PreviousPeer(call.current);
  // In reverse document order, a node is preceded by the deepest last node of its previous sibling
  // or, lacking a sibling, by its parent. If the root holds A with children a1 and a2, and then B,
  // the candidates from B are a2, a1, A and the root.
  HTML_NODE* candidate = previous ? DeepestLast(previous) : call.current->stem;
  while (candidate && Within(call, candidate)) {
    int verdict = Verdict(the, call, candidate);
    if (verdict == JS_FILTER_ACCEPT) {
      Arrive(the, call, candidate);
      return;
    }
    previous = PreviousPeer(candidate);
    if (verdict == JS_FILTER_REJECT)
      candidate = previous ? previous : candidate->stem;
    else
      candidate = previous ? DeepestLast(previous) : candidate->stem;
  }
}

void NextNode(sxMachine* the) {
  WALKER_CALL call;
  if (!ThisWalker(the, call) || !call.current) return;
  // Document order: the first child, else the next sibling of the node or of its nearest ancestor
  // that has one. If the root holds A with child a1, and then B, going on from a1 climbs to A and
  // reaches B.
  HTML_NODE* candidate = call.current->branch ? call.current->branch : NextAfter(call.current);
  // From the last node under the root, NextAfter may find a sibling of the root or of its
  // ancestors; Within refuses that and the walk ends.
  while (candidate && Within(call, candidate)) {
    int verdict = Verdict(the, call, candidate);
    if (verdict == JS_FILTER_ACCEPT) {
      Arrive(the, call, candidate);
      return;
    }
    if (verdict == JS_FILTER_REJECT)
      candidate = candidate->peer ? candidate->peer : candidate->branch ? candidate->branch : NextAfter(candidate);
    else
      candidate = candidate->branch ? candidate->branch : NextAfter(candidate);
  }
}

// whatToShow as given: an integer or a truncated number, its low 16 bits.
uint16_t ShowMask(sxMachine* the) {
  if (fxArgCount(the) < 2) return JS_SHOW_ALL;
  int32_t value = JsIntegerOf(JsArg(the, 1));
  // Without a usable number the mask is 0 and each candidate is skipped. A mask of -1 becomes
  // 65535, which has all the show bits set; 65537 becomes 1, elements only.
  return value == JS_NO_INTEGER ? 0 : uint16_t(uint32_t(value) & 0xFFFF);
}

// The root is passed twice, as the fixed root and as the first current node. The mask and filter
// come from the second and third script arguments, so both callers must have the same argument
// order.
sxSlot* MakeWalker(sxMachine* the, HTML_NODE* root) {
  sxSlot* filter = fxArgCount(the) >= 3 ? JsObjectOf(JsArg(the, 2)) : nullptr;
  return fxMakeCustomObject(the, JS_CLASS_TREE_WALKER, ShowMask(the), root, root, filter);
}

void Construct(sxMachine* the) {
  HTML_NODE* root = JsNodeOf(JsArg(the, 0));
  if (!root) {
    VOZU* host = VOZU::Of(the);
    // Without a node argument the walker starts at the host's root node, unlike
    // JsDocumentMakeWalker, which then makes none.
    root = host ? host->rootNode : nullptr;
  }
  JsReturnObject(the, root ? MakeWalker(the, root) : nullptr);
}

void GetProperty(sxMachine* the) {
  WALKER_CALL call;
  if (!ThisWalker(the, call)) return;
  uint16_t ID = JsTarget(the)->ID;
  if (!ID) return;
  if (ID == JS_ID("root"))
    JsReturnNode(the, call.root);
  else if (ID == JS_ID("currentNode") || ID == JS_ID("referenceNode"))
    JsReturnNode(the, call.current);
  else if (ID == JS_ID("whatToShow"))
    JsReturnInteger(the, call.show);
  else if (ID == JS_ID("filter"))
    JsReturnObject(the, call.filter);
  else if (ID == JS_ID("pointerBeforeReferenceNode"))
    JsReturnBoolean(the, call.current == nullptr);
}

void SetProperty(sxMachine* the) {
  uint16_t ID = JsTarget(the)->ID;
  if (!ID) return;
  if (ID == JS_ID("currentNode")) {
    WALKER_CALL call;
    HTML_NODE* node = JsNodeOf(JsResult(the));
    // A node outside the root is ignored, which keeps the current node under the root at the time
    // it is set.
    if (ThisWalker(the, call) && node && Within(call, node)) call.cell->value.custom.data = node;
  } else if (ID != JS_ID("filter") && ID != JS_ID("pointerBeforeReferenceNode") && ID != JS_ID("referenceNode") &&
             ID != JS_ID("root") && ID != JS_ID("whatToShow")) {
    return;
  }
  // Reached for each name GetProperty answers, including the read-only ones and a refused
  // currentNode. Other names return earlier and keep their value.
  JsResult(the)->kind = SX_NONE_KIND;
}

const sxBuilder* Methods() {
  static const sxBuilder rows[] = {
      {JS_ID("parentNode"), 0, StemNode},
      {JS_ID("firstChild"), 0, FirstBranch},
      {JS_ID("lastChild"), 0, LastOfBranches},
      {JS_ID("previousSibling"), 0, PreviousPeerNode},
      {JS_ID("nextSibling"), 0, NextPeerNode},
      {JS_ID("previousNode"), 0, PreviousNode},
      {JS_ID("nextNode"), 0, NextNode},
      {JS_ID("detach"), 0, StemNode},
      {0, 0, nullptr},
  };
  return rows;
}

const uint16_t* Symbols() {
  // Pairs of a name's ID and its value, closed by a pair of zeros.
  static const uint16_t list[] = {
      JS_ID("SHOW_ELEMENT"), JS_SHOW_ELEMENT,
      JS_ID("SHOW_ATTRIBUTE"), JS_SHOW_ATTRIBUTE,
      JS_ID("SHOW_TEXT"), JS_SHOW_TEXT,
      JS_ID("SHOW_CDATA_SECTION"), JS_SHOW_CDATA_SECTION,
      JS_ID("SHOW_ENTITY"), JS_SHOW_ENTITY,
      JS_ID("SHOW_PROCESSING_INSTRUCTION"), JS_SHOW_PROCESSING_INSTRUCTION,
      JS_ID("SHOW_COMMENT"), JS_SHOW_COMMENT,
      JS_ID("SHOW_DOCUMENT"), JS_SHOW_DOCUMENT,
      JS_ID("SHOW_DOCUMENT_TYPE"), JS_SHOW_DOCUMENT_TYPE,
      JS_ID("SHOW_DOCUMENT_FRAGMENT"), JS_SHOW_DOCUMENT_FRAGMENT,
      JS_ID("SHOW_NOTATION"), JS_SHOW_NOTATION,
      JS_ID("SHOW_ALL"), JS_SHOW_ALL,
      JS_ID("FILTER_ACCEPT"), JS_FILTER_ACCEPT,
      JS_ID("FILTER_REJECT"), JS_FILTER_REJECT,
      JS_ID("FILTER_SKIP"), JS_FILTER_SKIP,
      0, 0,
  };
  return list;
}

}  // namespace

int JsWalkerFiltering(sxMachine* the, VOZU* manager, sxSlot* node, uint16_t whatToShow, sxSlot* filter) {
  sxSlot* cell = JsHostCell(node);
  // Elements and character data are the two kinds with a show bit; anything else gets 0 and is
  // skipped whatever the mask.
  unsigned bit = !cell ? 0 : cell->kind == VOZU_CLASS_ELEMENT ? JS_SHOW_ELEMENT
                           : cell->kind == VOZU_CLASS_CHARACTER_DATA ? JS_SHOW_TEXT : 0;
  // The mask comes before the filter, so script never sees a node of a hidden kind. With a mask of
  // 4, an element gives 1 & 4 = 0 and is skipped, yet NextNode still goes into its children.
  if (!(bit & whatToShow)) return JS_FILTER_SKIP;
  if (!filter || !manager) return JS_FILTER_ACCEPT;
  sxSlot* accept = JsObjectOf(manager->GetProperty(filter, JS_ID("acceptNode")));
  // A filter object without a callable acceptNode lets through what the mask shows.
  if (!accept || !JsIsCallable(accept)) return JS_FILTER_ACCEPT;
  // A filter already running for this walk accepts without a nested call.
  sxSlot* running = manager->GetProperty(filter, JS_ID("_filtering_"));
  if (running && running->kind != SX_UNDEFINED_KIND) return JS_FILTER_ACCEPT;
  sxSlot mark = {};
  fxBoolean(the, &mark, 1);
  // The mark is a property of the filter object, so walkers sharing one filter also share it.
  manager->SetProperty(filter, JS_ID("_filtering_"), &mark);
  sxSlot argument = {};
  fxReference(the, &argument, node);
  sxSlot out = {};
  int called = fxCallFunction(the, accept, nullptr, 1, &argument, &out);
  mark.kind = SX_UNDEFINED_KIND;
  // Cleared before the outcome is looked at. Were it left after a failed call, the filter would
  // count as running and accept everything from then on.
  manager->SetProperty(filter, JS_ID("_filtering_"), &mark);
  if (!called) return JS_FILTER_ACCEPT;
  if (out.kind == SX_INTEGER_KIND) return out.value.integer;
  int32_t truncated = JsIntegerOf(&out);
  // Only numbers count as verdicts: a filter returning true gives JS_NO_INTEGER, not 1.
  return out.kind == SX_NUMBER_KIND ? truncated : JS_NO_INTEGER;
}

void JsDocumentMakeWalker(sxMachine* the) {
  HTML_NODE* root = JsNodeOf(JsArg(the, 0));
  if (root) JsReturnObject(the, MakeWalker(the, root));
}

const sxClassRecord _JsWalkerClass = {
    JS_CLASS_TREE_WALKER, VozuNameID(u"TreeWalker"), nullptr, Methods(), Symbols(), nullptr,
    GetProperty, SetProperty, nullptr, nullptr, Construct, 2,
};
