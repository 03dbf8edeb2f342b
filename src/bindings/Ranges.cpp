/*
 * Gives scripts the selection and range objects, both of one class and told apart by the kind in
 * the host cell. A range stores its own ends: the start node in the instance's data, the end node
 * in the cell's data and the two offsets, start then end, in an array on the cell's chain. A
 * selection stores no ends and asks the page for them at each use. Methods unpack the object with
 * ThisRange, and changes go back through SetStart and SetEnd. Text, extraction and deletion first
 * put a range's ends in document order.
 */
#include "bindings/Ranges.h"

#include <vector>

#include "bindings/BindingConventions.h"
#include "bindings/NodeClass.h"
#include "html/HtmlElement.h"
#include "html/HtmlParser.h"
#include "html/HtmlRegistry.h"
#include "html/HtmlTree.h"

namespace {

// Either node may be null: a constructed range has no end node until a script sets one. Offsets
// count units in a text node and children in other nodes.
struct BOUNDS {
  HTML_NODE* start = nullptr;
  long startOffset = 0;
  HTML_NODE* end = nullptr;
  long endOffset = 0;
};

// A snapshot of the object a method was called on: SetStart and SetEnd write to the script object
// and leave bounds as it was read.
struct RANGE_CALL {
  sxSlot* self = nullptr;
  sxSlot* cell = nullptr;
  bool selection = false;
  BOUNDS bounds;
};

sxSlot* OffsetsOf(sxSlot* cell) { return JsObjectOf(cell->value.custom.chain); }

// False when the call's object is not of this class. For a selection, bounds.start is the node
// getSelection was called on, not the anchor; the page's ends come from PageSelection or NodesOf.
bool ThisRange(sxMachine* the, RANGE_CALL& call) {
  call.self = JsThis(the);
  call.cell = JsHostCell(call.self, JS_CLASS_SELECTION);
  if (!call.cell) return false;
  call.selection = call.cell->ID == JS_SELECTION_KIND;
  call.bounds.start = static_cast<HTML_NODE*>(call.self->value.instance.data);
  if (call.selection) return true;
  call.bounds.end = static_cast<HTML_NODE*>(call.cell->value.custom.data);
  sxSlot* offsets = OffsetsOf(call.cell);
  if (offsets && fxIsKind(offsets, SX_ARRAY_KIND)) {
    double value = 0;
    if (JsNumberOf(fxGetArrayProperty(the, offsets->next, 0), value)) call.bounds.startOffset = long(value);
    value = 0;
    if (JsNumberOf(fxGetArrayProperty(the, offsets->next, 1), value)) call.bounds.endOffset = long(value);
  }
  return true;
}

void StoreOffset(sxMachine* the, sxSlot* cell, int32_t index, long offset) {
  sxSlot* offsets = OffsetsOf(cell);
  VOZU* host = VOZU::Of(the);
  if (!offsets || !host) return;
  sxSlot value = {};
  fxNumber(the, &value, double(offset));
  host->SetArrayItem(offsets, index, &value);
}

void SetStart(sxMachine* the, RANGE_CALL& call, HTML_NODE* node, long offset) {
  call.self->value.instance.data = node;
  StoreOffset(the, call.cell, 0, offset);
}

void SetEnd(sxMachine* the, RANGE_CALL& call, HTML_NODE* node, long offset) {
  call.cell->value.custom.data = node;
  StoreOffset(the, call.cell, 1, offset);
}

// A script's offset: 0 to 65534, anything else 0.
long ScriptOffset(sxSlot* cell) {
  int32_t value = JsIntegerOf(cell);
  return value >= 0 && value <= JS_RANGE_OFFSET_LIMIT ? value : 0;
}

long TextLength(const HTML_NODE* node) {
  return node && node->IsRecord() ? static_cast<const HTML_TEXT*>(node)->text.count : 0;
}

// An offset the page reports, checked against the node: never past its text.
long CheckedOffset(const HTML_NODE* node, long offset) {
  if (offset < 0) return 0;
  if (node && node->IsRecord()) return offset > TextLength(node) ? TextLength(node) : offset;
  // For a node without text the limit is its number of direct children, so offset 7 in an element
  // with three children becomes 3; a null node gives 0.
  long children = 0;
  for (const HTML_NODE* child = node ? node->branch : nullptr; child; child = child->peer) children++;
  return offset > children ? children : offset;
}

VOZU_PAGE* PageOf(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  return host ? host->page : nullptr;
}

// The page's selection, offsets checked; false when it has none.
bool PageSelection(sxMachine* the, BOUNDS& bounds) {
  VOZU_PAGE* page = PageOf(the);
  bounds = {};
  if (!page || !page->LaySelection(bounds.start, bounds.startOffset, bounds.end, bounds.endOffset)) {
    bounds = {};
    return false;
  }
  bounds.startOffset = CheckedOffset(bounds.start, bounds.startOffset);
  bounds.endOffset = CheckedOffset(bounds.end, bounds.endOffset);
  return bounds.start && bounds.end;
}

// The two nodes of an object: anchor and focus, or start and end.
BOUNDS NodesOf(sxMachine* the, const RANGE_CALL& call) {
  if (!call.selection) return call.bounds;
  BOUNDS bounds;
  PageSelection(the, bounds);
  return bounds;
}

// Document order: negative when a comes first, positive when b does, 0 for
// the same node; unordered (false) when they lie in different trees.
bool Compare(const HTML_NODE* a, const HTML_NODE* b, int& order) {
  order = 0;
  if (a == b) return a != nullptr;
  // Each path runs from its node up to the root, so the roots are at the back. Both nodes must be
  // non-null here, which Ordered checks, because back() needs a path that is not empty.
  std::vector<const HTML_NODE*> up, down;
  for (const HTML_NODE* n = a; n; n = n->stem) up.push_back(n);
  for (const HTML_NODE* n = b; n; n = n->stem) down.push_back(n);
  if (up.back() != down.back()) return false;
  // Shared ancestors are dropped from the root end until the paths part. With up = t, p, body and
  // down = q, body, i stops at 2 and j at 1, so p and q are compared; if q follows p, a comes
  // first.
  size_t i = up.size(), j = down.size();
  while (i > 0 && j > 0 && up[i - 1] == down[j - 1]) i--, j--;
  if (i == 0) return order = -1, true;  // a holds b
  if (j == 0) return order = 1, true;   // b holds a
  for (const HTML_NODE* n = up[i - 1]; n; n = n->peer)
    if (n == down[j - 1]) return order = -1, true;
  order = 1;
  return true;
}

// The boundaries in document order; false when they cannot be ordered.
bool Ordered(const BOUNDS& in, BOUNDS& out) {
  int order;
  if (!in.start || !in.end || !Compare(in.start, in.end, order)) return false;
  out = in;
  if (order > 0) out = {in.end, in.endOffset, in.start, in.startOffset};
  return true;
}

// The node before this one in document order: the parent for a first child, otherwise the previous
// sibling's last and deepest descendant, or that sibling itself when it has no children. A node
// without a parent is returned itself.
HTML_NODE* NodeBefore(HTML_NODE* node) {
  if (!node->stem) return node;
  if (node->stem->branch == node) return node->stem;
  HTML_NODE* previous = node->stem->branch;
  while (previous->peer != node) previous = previous->peer;
  for (HTML_NODE* last = previous; last;) {
    previous = last;
    last = last->branch;
    while (last && last->peer) last = last->peer;
  }
  return previous;
}

// The next node in document order: the first child, else the next sibling of the node or of its
// nearest ancestor that has one. The last node is returned itself.
HTML_NODE* NodeAfter(HTML_NODE* node) {
  if (node->branch) return node->branch;
  for (HTML_NODE* n = node; n; n = n->stem)
    if (n->peer) return n->peer;
  return node;
}

sxSlot* MakeRange(sxMachine* the, HTML_NODE* start, long startOffset, HTML_NODE* end, long endOffset);

void ReturnNodeOrNull(sxMachine* the, HTML_NODE* node) {
  if (node)
    JsReturnNode(the, node);
  else
    JsReturnNull(the);
}

// Only index 0 gives a range, and a missing argument counts as 0. The range is a copy of the
// page's current ends; later changes of the selection do not reach it.
void RangeAt(sxMachine* the) {
  RANGE_CALL call;
  if (!ThisRange(the, call) || !call.selection) return;
  sxSlot* argument = JsArg(the, 0);
  if (argument && JsIntegerOf(argument) != 0) {
    JsReturnNull(the);
    return;
  }
  BOUNDS bounds;
  PageSelection(the, bounds);
  JsReturnObject(the, MakeRange(the, bounds.start, bounds.startOffset, bounds.end, bounds.endOffset));
}

// The set methods: a node argument and the offset of the second.
template<class MOVE> void Set(sxMachine* the, MOVE move) {
  RANGE_CALL call;
  HTML_NODE* node = JsNodeOf(JsArg(the, 0));
  // Selections are left alone, as their ends belong to the page, and a call without a node changes
  // nothing.
  if (!ThisRange(the, call) || call.selection || !node) return;
  move(call, node, ScriptOffset(JsArg(the, 1)));
}

void Start(sxMachine* the) {
  Set(the, [&](RANGE_CALL& call, HTML_NODE* node, long offset) { SetStart(the, call, node, offset); });
}
void StartBefore(sxMachine* the) {
  Set(the, [&](RANGE_CALL& call, HTML_NODE* node, long offset) { SetStart(the, call, NodeBefore(node), offset); });
}
void StartAfter(sxMachine* the) {
  Set(the, [&](RANGE_CALL& call, HTML_NODE* node, long offset) { SetStart(the, call, NodeAfter(node), offset); });
}
void Limit(sxMachine* the) {
  Set(the, [&](RANGE_CALL& call, HTML_NODE* node, long offset) { SetEnd(the, call, node, offset); });
}
void LimitBefore(sxMachine* the) {
  Set(the, [&](RANGE_CALL& call, HTML_NODE* node, long offset) { SetEnd(the, call, NodeBefore(node), offset); });
}
void LimitAfter(sxMachine* the) {
  Set(the, [&](RANGE_CALL& call, HTML_NODE* node, long offset) { SetEnd(the, call, NodeAfter(node), offset); });
}

void SetAt(sxMachine* the) {
  Set(the, [&](RANGE_CALL& call, HTML_NODE* node, long) {
    // Both ends go to the node itself, from 0 to its text length, which is 0 for a node without
    // text. The cap keeps to the range of script offsets: 70000 units give 65534.
    long length = TextLength(node);
    SetStart(the, call, node, 0);
    SetEnd(the, call, node, length > JS_RANGE_OFFSET_LIMIT ? long(JS_RANGE_OFFSET_LIMIT) : length);
  });
}

void Contains(sxMachine* the) {
  JsReturnBoolean(the, false);
  RANGE_CALL call;
  HTML_NODE* node = JsNodeOf(JsArg(the, 0));
  if (!ThisRange(the, call) || !node) return;
  BOUNDS bounds = NodesOf(the, call);
  if (!bounds.start || !bounds.end) return;
  // A node counts when it is the nearest common ancestor of the two ends or lies below it; the
  // offsets are not looked at.
  HTML_NODE* common = bounds.start->FindCommonAncestor(bounds.end);
  if (!common) return;
  for (HTML_NODE* n = node; n; n = n->stem)
    if (n == common) {
      JsReturnBoolean(the, true);
      return;
    }
}

void Insert(sxMachine* the) {
  RANGE_CALL call;
  HTML_NODE* node = JsNodeOf(JsArg(the, 0));
  if (!ThisRange(the, call) || call.selection || !node || !call.bounds.start) return;
  HTML_NODE* start = call.bounds.start;
  HTML_NODE* parent = start->stem;
  // A node cannot be placed beside itself, nor into its own subtree, which would make a cycle.
  if (!parent || node == start || node->Contains(parent) || node == parent) return;
  if (!JsPlaceNode(the, node, parent, start)) return;
  if (parent->flags & HTML_NODE_IN_DOCUMENT) JsAnnounceChild(the, parent, node, start, VOZU_CHILD_ADDED);
  JsReturnNode(the, node);
}

// The nodes a range covers, whole subtrees in document order from its first
// node through its last: an ancestor of the last node is entered, not taken.
bool Covered(const BOUNDS& bounds, std::vector<HTML_NODE*>& nodes) {
  BOUNDS ordered;
  if (!Ordered(bounds, ordered)) return false;
  HTML_NODE* last = ordered.end;
  // If t1 in p is the start and t2 in the next sibling q is the end, t1 is taken, the climb leaves
  // p for q, q is entered because it holds t2, and t2 is taken. Both p and q stay.
  for (HTML_NODE* n = ordered.start; n;) {
    if (n != last && n->Contains(last)) {
      n = n->branch;
      continue;
    }
    nodes.push_back(n);
    if (n == last) return true;
    HTML_NODE* next = n;
    while (next && !next->peer) next = next->stem;
    n = next ? next->peer : nullptr;
  }
  return true;
}

// Works on whole nodes. With keep they move into a new fragment, which is returned; without it
// they are removed from the tree and nothing is returned.
void Take(sxMachine* the, bool keep) {
  RANGE_CALL call;
  if (!ThisRange(the, call) || call.selection) return;
  std::vector<HTML_NODE*> nodes;
  HTML_TREE* tree = JsTreeOf(call.bounds.start);
  if (!tree || !Covered(call.bounds, nodes)) return;
  HTML_NODE* fragment = keep ? tree->InsertNode(nullptr, HTML_ATTACH_HOLDER) : nullptr;
  if (keep && !fragment) return;
  // Every node is collected before any moves: a moved node's links are never followed.
  for (HTML_NODE* node : nodes) {
    // Read before the move, after which the node's stem no longer names the place it left.
    HTML_NODE* parent = node->stem;
    if (!parent) continue;
    bool announced = (parent->flags & HTML_NODE_IN_DOCUMENT) != 0;
    if (keep)
      JsPlaceNode(the, node, fragment, nullptr);
    else
      tree->RemoveNode(node);
    if (announced) JsAnnounceChild(the, parent, node, nullptr, VOZU_CHILD_REMOVED);
  }
  if (keep) JsReturnNode(the, fragment);
}

void Extract(sxMachine* the) { Take(the, true); }
void Delete(sxMachine* the) { Take(the, false); }

void Fragment(sxMachine* the) {
  RANGE_CALL call;
  const sxUnit* units;
  int32_t length;
  if (!ThisRange(the, call) || call.selection || !JsTextOf(JsArg(the, 0), units, length) || length > JS_TEXT_LIMIT)
    return;
  VOZU* host = VOZU::Of(the);
  HTML_NODE* start = call.bounds.start;
  HTML_TREE* tree = JsTreeOf(start ? start : host ? host->rootNode : nullptr);
  VOZU* owner = JsHostOf(the, start ? start : host ? host->rootNode : nullptr);
  if (!tree || !owner || !owner->page) return;
  HTML_NODE* fragment = tree->InsertNode(nullptr, HTML_ATTACH_HOLDER);
  HTML_ELMT* context = fragment ? tree->InsertElement(nullptr, HTML_ATTACH_HOLDER) : nullptr;
  if (!context) return;
  // The text is parsed as the content of the start element, for example a table cell's; a start
  // that is a text node or missing gives a DIV.
  context->SetTag(start && start->IsElement() ? start->tag : unsigned(HTML_TAG_DIV));
  HASH<TEXT<char16_t>>* atoms = owner->page->LayAtoms();
  HTML_PRSR parser;
  TEXT<char16_t> text(units, length);
  if (atoms && length && parser.Configure(tree, atoms) &&
      parser.Reform(context, text, tree, HTML_REFORM_CONTENT)) {
    // Each placed child leaves context, so branch is then the next one. A failed placement would
    // leave the same child there, and stopping keeps the loop from running for ever.
    while (HTML_NODE* child = context->branch)
      if (!JsPlaceNode(the, child, fragment, nullptr)) break;
  }
  tree->RemoveNode(context);
  JsReturnNode(the, fragment);
}

void ToString(sxMachine* the) {
  RANGE_CALL call;
  if (!ThisRange(the, call)) return;
  if (call.selection) {
    TEXT<char16_t> text;
    VOZU_PAGE* page = PageOf(the);
    if (page) page->LaySelectionText(text);
    JsReturnText(the, text.data, int32_t(text.count));
    return;
  }
  BOUNDS ordered;
  if (!Ordered(call.bounds, ordered)) return;
  TEXT<char16_t> joined;
  for (HTML_NODE* n = ordered.start; n; n = n->LayNextNode()) {
    if (n->IsRecord()) {
      const TEXT<char16_t>& text = static_cast<HTML_TEXT*>(n)->text;
      // Only the first and last nodes are cut by the offsets. From offset 2 of "Hello" to offset 3
      // of a following "world" the result is "llowor".
      long from = n == ordered.start ? CheckedOffset(n, ordered.startOffset) : 0;
      long to = n == ordered.end ? CheckedOffset(n, ordered.endOffset) : text.count;
      // A piece that would take the text past JS_TEXT_LIMIT is left out whole.
      if (to > from && joined.count + (to - from) <= JS_TEXT_LIMIT) joined.Append(text.data + from, to - from);
    }
    if (n == ordered.end) break;
  }
  JsReturnText(the, joined.data, int32_t(joined.count));
}

void GetProperty(sxMachine* the) {
  RANGE_CALL call;
  if (!ThisRange(the, call)) return;
  uint16_t ID = JsTarget(the)->ID;
  if (!ID) return;
  BOUNDS page;
  bool selected = PageSelection(the, page);
  const BOUNDS& nodes = call.selection ? page : call.bounds;
  if (ID == JS_ID("anchorNode")) {
    ReturnNodeOrNull(the, nodes.start);
  } else if (ID == JS_ID("anchorOffset")) {
    JsReturnInteger(the, int32_t(nodes.startOffset));
  } else if (ID == JS_ID("focusNode")) {
    ReturnNodeOrNull(the, nodes.end);
  } else if (ID == JS_ID("focusOffset")) {
    JsReturnInteger(the, int32_t(nodes.endOffset));
  } else if (ID == JS_ID("startContainer")) {
    ReturnNodeOrNull(the, call.bounds.start);
  } else if (ID == JS_ID("startOffset")) {
    JsReturnInteger(the, call.selection ? 0 : int32_t(call.bounds.startOffset));
  } else if (ID == JS_ID("endContainer")) {
    ReturnNodeOrNull(the, call.selection ? nullptr : call.bounds.end);
  } else if (ID == JS_ID("endOffset")) {
    JsReturnInteger(the, call.selection ? JS_SELECTION_KIND : int32_t(call.bounds.endOffset));
  } else if (ID == JS_ID("collapsed") || ID == JS_ID("isCollapsed")) {
    JsReturnBoolean(the, call.selection ? !selected
                                        : call.bounds.start == call.bounds.end &&
                                              call.bounds.startOffset == call.bounds.endOffset);
  } else if (ID == JS_ID("commonAncestorContainer")) {
    HTML_NODE* common = nodes.start && nodes.end ? nodes.start->FindCommonAncestor(nodes.end) : nullptr;
    ReturnNodeOrNull(the, common);
  } else if (ID == JS_ID("rangeCount")) {
    JsReturnInteger(the, selected ? 1 : 0);
  } else if (ID == JS_ID("type")) {
    JsReturnConstant(the, !call.selection || selected ? u"Range" : u"None");
  }
}

// The offsets array is held until the range's chain refers to it, so that it is not collected
// while the range is made. Kind 0 is what tells a range from a selection.
sxSlot* MakeRange(sxMachine* the, HTML_NODE* start, long startOffset, HTML_NODE* end, long endOffset) {
  sxSlot* offsets = fxMakeArrayObject(the);
  if (!offsets) return nullptr;
  fxHoldLocally(the, offsets);
  VOZU* host = VOZU::Of(the);
  sxSlot value = {};
  fxNumber(the, &value, double(startOffset));
  if (host) host->AppendArrayItem(offsets, &value);
  fxNumber(the, &value, double(endOffset));
  if (host) host->AppendArrayItem(offsets, &value);
  sxSlot* range = fxMakeCustomObject(the, JS_CLASS_SELECTION, 0, start, end, offsets);
  fxStopHolding(the, offsets);
  return range;
}

// A constructed object is a range, starting at the host's root node. Having no end node, it gives
// no text and covers no nodes until a script sets its end.
void Construct(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  JsReturnObject(the, host ? MakeRange(the, host->rootNode, 0, nullptr, 0) : nullptr);
}

// Both kinds share this table, so a method meant for one kind checks call.selection itself. The
// row of zeros ends it.
const sxBuilder* Methods() {
  static const sxBuilder rows[] = {
      {JS_ID("getRangeAt"), 1, RangeAt},
      {JS_ID("setStart"), 2, Start},
      {JS_ID("setStartBefore"), 2, StartBefore},
      {JS_ID("setStartAfter"), 2, StartAfter},
      {JS_ID("setEnd"), 2, Limit},
      {JS_ID("setEndBefore"), 2, LimitBefore},
      {JS_ID("setEndAfter"), 2, LimitAfter},
      {JS_ID("selectNode"), 1, SetAt},
      {JS_ID("containsNode"), 1, Contains},
      {JS_ID("insertNode"), 1, Insert},
      {JS_ID("extractContents"), 0, Extract},
      {JS_ID("deleteContents"), 0, Delete},
      {JS_ID("createContextualFragment"), 1, Fragment},
      {JS_ID("toString"), 0, ToString},
      {0, 0, nullptr},
  };
  return rows;
}

}  // namespace

// No ends are stored: the object reads the page's selection at each use, so one kept by a script
// follows later changes.
void JsGlobalGetSelection(sxMachine* the) {
  HTML_NODE* node = JsThisNode(the);
  JsReturnObject(the, fxMakeCustomObject(the, JS_CLASS_SELECTION, JS_SELECTION_KIND, node, nullptr, nullptr));
}

// Takes the start node, its offset, the end node and its offset. Offsets are not checked against
// the nodes here; ToString does that when it reads.
void JsGlobalMakeRange(sxMachine* the) {
  HTML_NODE* start = JsNodeOf(JsArg(the, 0));
  HTML_NODE* end = JsNodeOf(JsArg(the, 2));
  JsReturnObject(the, MakeRange(the, start, ScriptOffset(JsArg(the, 1)), end, ScriptOffset(JsArg(the, 3))));
}

const sxClassRecord _JsSelectionClass = {
    JS_CLASS_SELECTION, VozuNameID(u"Selection"), nullptr, Methods(), nullptr, nullptr,
    GetProperty, nullptr, nullptr, nullptr, Construct, 0,
};
