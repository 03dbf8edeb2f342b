/*
 * Gives scripts the DOM node interface over the HTML tree: walking, editing, comparing, cloning,
 * text and layout measures. The walking helpers step over hidden nodes, so what a script sees as
 * the first or next child can differ from the raw links. The child-moving methods check the
 * arguments first, then relink the node and report the change to the mutation watchers; a move
 * into another tree also renews the node's atoms for the target page. Errors are thrown before the
 * tree is changed. The property hooks turn a name ID into a field through one table.
 */
#include "bindings/NodeClass.h"

#include "bindings/BindingConventions.h"
#include "bindings/CharacterDataClass.h"
#include "bindings/Collections.h"
#include "bindings/EventTargets.h"
#include "bindings/NodeQueries.h"
#include "html/HtmlElement.h"
#include "html/HtmlRegistry.h"
#include "html/HtmlTree.h"

// ---- navigation ---------------------------------------------------------------------

bool JsIsHidden(const HTML_NODE* node) { return node && (node->flags & JS_NODE_HIDDEN); }

// In a node, `branch` is the first child, `peer` the next sibling and `stem` the parent. Hidden
// children are passed over, so null can also mean that every child is hidden.
HTML_NODE* JsFirstChild(const HTML_NODE* node) {
  HTML_NODE* child = node ? node->branch : nullptr;
  while (child && JsIsHidden(child)) child = child->peer;
  return child;
}

HTML_NODE* JsLastChild(const HTML_NODE* node) {
  HTML_NODE* last = nullptr;
  // The whole child list is walked, remembering the latest visible child, so the cost grows with
  // the number of children.
  for (HTML_NODE* child = node ? node->branch : nullptr; child; child = child->peer)
    if (!JsIsHidden(child)) last = child;
  return last;
}

HTML_NODE* JsNextSibling(const HTML_NODE* node) {
  HTML_NODE* next = node ? node->peer : nullptr;
  while (next && JsIsHidden(next)) next = next->peer;
  return next;
}

HTML_NODE* JsPreviousSibling(const HTML_NODE* node) {
  if (!node || !node->stem) return nullptr;
  HTML_NODE* previous = nullptr;
  // Siblings are followed forward only, so the search starts at the parent's first child and stops
  // at the node. A script that walks backwards over a long list pays for this at each step.
  for (HTML_NODE* child = node->stem->branch; child && child != node; child = child->peer)
    if (!JsIsHidden(child)) previous = child;
  return previous;
}

namespace {

// A parent link alone is not enough: a node that could not be placed is parked unplaced in a tree,
// and scripts must not see a parent or siblings for it.
bool IsPlaced(const HTML_NODE* node) { return node && node->stem && (node->flags & HTML_NODE_PLACED); }
bool InDocument(const HTML_NODE* node) { return node && (node->flags & HTML_NODE_IN_DOCUMENT); }
bool IsFragmentObject(sxSlot* cell) { return JsNodeClassOf(cell) == VOZU_CLASS_NODE; }

HTML_NODE* NextElement(HTML_NODE* node, bool forward) {
  // The step comes before the test, so the starting node is never the answer, even when it is an
  // element itself.
  do
    node = forward ? JsNextSibling(node) : JsPreviousSibling(node);
  while (node && !node->IsElement());
  return node;
}

HTML_NODE* FirstElementChild(const HTML_NODE* node) {
  HTML_NODE* child = JsFirstChild(node);
  // The first child is taken as it is when it is an element; only otherwise does the search move
  // on, since NextElement would skip it.
  return child && !child->IsElement() ? NextElement(child, true) : child;
}

HTML_NODE* LastElementChild(const HTML_NODE* node) {
  HTML_NODE* child = JsLastChild(node);
  return child && !child->IsElement() ? NextElement(child, false) : child;
}

// The root node (kind root) above a node, or null.
const HTML_NODE* RootOf(const HTML_NODE* node) {
  while (node && node->kind != HTML_KIND_ROOT) node = node->stem;
  return node;
}

// ---- edits ----------------------------------------------------------------------------

// Takes a node out of its parent in its own tree.
void TakeOut(HTML_NODE* node) {
  if (!node->stem) return;
  if (HTML_TREE* tree = JsTreeOf(node))
    tree->Detach(node);
  else
    node->stem = nullptr;
}

// ---- what can hold what ------------------------------------------------------------------

// What a node is to the insertion rules.
enum NODE_ROLE { ROLE_DOCUMENT, ROLE_FRAGMENT, ROLE_ELEMENT, ROLE_TEXT, ROLE_DOCTYPE, ROLE_DATA };

NODE_ROLE RoleOf(const HTML_NODE* node) {
  switch (node->kind) {
    case HTML_KIND_ROOT: return ROLE_DOCUMENT;
    case HTML_KIND_CONTAINER: return ROLE_FRAGMENT;
    case HTML_KIND_ELEMENT: return ROLE_ELEMENT;
    default: break;
  }
  // Whatever is not a root, container or element is read as a text record here, so a new node kind
  // needs its own case above, or the cast would be wrong. Record types not named below count as
  // plain text.
  switch (JsRecordTypeOf(static_cast<const HTML_TEXT*>(node))) {
    case JS_RECORD_DOCTYPE: return ROLE_DOCTYPE;
    case JS_RECORD_COMMENT:
    case JS_RECORD_INSTRUCTION: return ROLE_DATA;
    default: return ROLE_TEXT;
  }
}

// Whether a child of parent other than `except` has the role; with `before`
// only children ahead of it count, with `after` only those behind it.
bool HoldsRole(const HTML_NODE* parent, NODE_ROLE role, const HTML_NODE* except, const HTML_NODE* before = nullptr,
               const HTML_NODE* after = nullptr) {
  // Without `after` every child counts from the start. With the children doctype, comment, html
  // and `after` at the comment, only html is looked at; with `before` at the comment, only the
  // doctype is.
  bool behind = !after;
  for (const HTML_NODE* n = parent->branch; n; n = n->peer) {
    // This test comes ahead of the role test, so the child given as `before` is not counted
    // itself.
    if (n == before) return false;
    if (n == after) {
      behind = true;
      continue;
    }
    if (behind && n != except && !JsIsHidden(n) && RoleOf(n) == role) return true;
  }
  return false;
}

// Why node cannot go under parent before child (null: last), replacing
// `replaced` when it is set; null when it can. The rules of the DOM, but a
// reference that is no child of the parent is the caller's (it puts the node
// before a deeper reference, or last).
const char* Refusal(const HTML_NODE* node, const HTML_NODE* parent, const HTML_NODE* child,
                    const HTML_NODE* replaced) {
  NODE_ROLE held = RoleOf(parent), role = RoleOf(node);
  if (held != ROLE_DOCUMENT && held != ROLE_FRAGMENT && held != ROLE_ELEMENT) return "this node cannot hold children";
  if (role == ROLE_DOCUMENT) return "a document cannot be inserted";
  // Stops a cycle: a node placed under its own descendant would cut that subtree off from the
  // document and make walks up the parents endless.
  if (node == parent || node->Contains(parent)) return "a node cannot be inserted into itself";
  // Outside a document only the document type is refused; the rules from here on are those of a
  // document's own children.
  if (held != ROLE_DOCUMENT) return role == ROLE_DOCTYPE ? "a document type belongs to a document only" : nullptr;
  if (role == ROLE_TEXT) return "a document cannot hold text";
  // The child the new node goes before, or takes the place of.
  const HTML_NODE* at = replaced ? replaced : child;
  if (role == ROLE_FRAGMENT) {
    int elements = 0;
    // A fragment is judged by its visible children, since they are what moves. Two elements are
    // refused; one element falls through to the same checks as a single element; with none, such
    // as comments only, it may go anywhere.
    for (const HTML_NODE* n = node->branch; n; n = n->peer) {
      if (JsIsHidden(n)) continue;
      if (RoleOf(n) == ROLE_TEXT) return "a document cannot hold text";
      if (RoleOf(n) == ROLE_ELEMENT) elements++;
    }
    if (elements > 1) return "a document holds one element";
    if (!elements) return nullptr;
  }
  if (role == ROLE_ELEMENT || role == ROLE_FRAGMENT) {
    // The child being replaced is not counted, which is what lets a script swap the document's
    // element for another one.
    if (HoldsRole(parent, ROLE_ELEMENT, replaced)) return "a document holds one element";
    if (!replaced && at && RoleOf(at) == ROLE_DOCTYPE) return "the element would precede the document type";
    // Covers a document type further on: with the children comment, doctype, putting an element
    // before the comment would place it ahead of the doctype and is refused. The line above covers
    // a reference that is the doctype itself.
    if (at && HoldsRole(parent, ROLE_DOCTYPE, nullptr, nullptr, at)) return "the element would precede the document type";
    return nullptr;
  }
  if (role == ROLE_DOCTYPE) {
    if (HoldsRole(parent, ROLE_DOCTYPE, replaced)) return "a document holds one document type";
    // Without a reference the doctype would go last, so any element refuses it. With one, only
    // elements ahead of the reference do: before html it is accepted, after html it is not.
    if (at ? HoldsRole(parent, ROLE_ELEMENT, nullptr, at) : HoldsRole(parent, ROLE_ELEMENT, nullptr))
      return "the document type would follow the element";
  }
  return nullptr;
}

// Declared as never returning, and callers rely on that: they go straight on to the move without
// testing again.
[[noreturn]] void RefuseHierarchy(sxMachine* the, const char* why) {
  JsThrowNamed(the, SX_ERROR_GENERAL, "HierarchyRequestError", why);
}

// Moves a node under this; the child-list records are as appendChild and
// insertBefore make them.
void MoveRecorded(sxMachine* the, HTML_NODE* node, HTML_NODE* self, HTML_NODE* reference, HTML_NODE* recordOld) {
  // The old parent and the in-document state are read before the move, because placing the node
  // overwrites both. For a child coming out of a fragment the fragment stands in as the old side.
  HTML_NODE* oldParent = node->stem;
  bool wasIn = InDocument(recordOld ? recordOld : node);
  // A node that could not be placed gives no records at all, neither for the removal nor for the
  // addition.
  if (!JsPlaceNode(the, node, reference ? reference->stem : self, reference)) return;
  if (wasIn && oldParent) JsAnnounceChild(the, recordOld ? recordOld : oldParent, node, nullptr, VOZU_CHILD_REMOVED);
  JsAnnounceChild(the, self, node, node->peer, VOZU_CHILD_ADDED);
}

// Moves argument 0 (a node, or a fragment's children) under self, before
// reference or last; a node that cannot go there throws, replaced (a child
// about to be taken out) not counted.
void Insert(sxMachine* the, HTML_NODE* self, HTML_NODE* reference, HTML_NODE* replaced = nullptr) {
  sxSlot* argument = JsArg(the, 0);
  HTML_NODE* node = JsNodeOf(argument);
  if (!node || !self || !JsTreeOf(node) || !JsTreeOf(self)) return;
  // The reference may lie deeper than self, so the rules are checked against the parent that will
  // really receive the node.
  HTML_NODE* parent = reference ? reference->stem : self;
  if (!parent) return;
  // The child to be replaced is discounted only if it sits directly under that parent; elsewhere
  // its removal would not make room there.
  if (const char* why = Refusal(node, parent, reference, replaced && replaced->stem == parent ? replaced : nullptr))
    RefuseHierarchy(the, why);
  if (!JsMovable(node) || node == reference) return;
  // Checked before the first move, so a fragment with one child that is too deep throws while all
  // its children are still in it.
  JsRefuseDeepArguments(the, parent, 1);
  if (IsFragmentObject(argument)) {
    // Each successful move takes the first child out of the fragment, so the loop reads the first
    // child again and ends when the fragment is empty. If the first child is still the same
    // afterwards, it stops, or it would run forever.
    while (HTML_NODE* child = node->branch) {
      HTML_NODE* before = child;
      MoveRecorded(the, child, self, reference, node);
      if (node->branch == before) break;  // could not be placed
    }
  } else {
    MoveRecorded(the, node, self, reference, nullptr);
  }
  *JsResult(the) = *argument;
  // Copying the slot copied its link to the next slot as well; the result must not carry that
  // along.
  JsResult(the)->next = nullptr;
}

void JsNodeAppend(sxMachine* the) { Insert(the, JsThisNode(the), nullptr); }

// The reference of insertBefore: it may lie deeper, the node then goes
// before it under its parent; one outside this counts as none.
HTML_NODE* ReferenceOf(sxMachine* the, HTML_NODE* self) {
  HTML_NODE* reference = JsNodeOf(JsArg(the, 1));
  // A reference without a parent, or outside this, is turned into none, and the node then goes
  // last rather than causing an error.
  if (reference && (!self || !self->Contains(reference) || !reference->stem)) reference = nullptr;
  return reference;
}

void JsNodeInsert(sxMachine* the) {
  HTML_NODE* self = JsThisNode(the);
  Insert(the, self, ReferenceOf(the, self));
}

void RemoveChildNode(sxMachine* the, HTML_NODE* self, HTML_NODE* child) {
  // Only a placed direct child is removed; a deeper descendant, a stranger or null leaves the tree
  // and the result as they were.
  if (!self || !child || child->stem != self || !IsPlaced(child)) return;
  HTML_TREE* tree = JsTreeOf(child);
  if (!tree) return;
  tree->RemoveNode(child);
  // The parent is asked and not the child, which has left the document by now.
  if (InDocument(self)) JsAnnounceChild(the, self, child, nullptr, VOZU_CHILD_REMOVED);
  JsReturnNode(the, child);
}

void JsNodeRemove(sxMachine* the) { RemoveChildNode(the, JsThisNode(the), JsNodeOf(JsArg(the, 0))); }

void JsNodeReplace(sxMachine* the) {
  if (fxArgCount(the) != 2) return;
  HTML_NODE* self = JsThisNode(the);
  HTML_NODE* node = JsNodeOf(JsArg(the, 0));
  if (!node) return;  // the old child stays
  HTML_NODE* reference = ReferenceOf(the, self);
  if (node == reference) {  // a child in its own place stays there
    JsReturnNode(the, node);
    return;
  }
  // The old child is passed twice: as the place to insert before, and as the one the rules leave
  // out of account. A refusal throws here, while the old child is still in the tree.
  Insert(the, self, reference, reference);
  HTML_NODE* old = JsNodeOf(JsArg(the, 1));
  // The old child is taken out only after the new one is in, and only if it is still a placed
  // direct child of this. Its removal then sets the result to the old node, replacing what the
  // insertion returned.
  if (old && old->stem == self && IsPlaced(old)) RemoveChildNode(the, self, old);
}

// prepend and append: nodes and strings, in order.
void PlaceList(sxMachine* the, bool first) {
  HTML_NODE* self = JsThisNode(the);
  HTML_TREE* tree = JsTreeOf(self);
  if (!tree) return;
  // All arguments are measured before the first is placed, so an error about depth leaves none of
  // them moved.
  JsRefuseDeepArguments(the, self, fxArgCount(the));
  // The first child is remembered once and every argument goes before it, which keeps their order:
  // with x present, prepend(a, b) makes a x and then a b x.
  HTML_NODE* anchor = first ? self->branch : nullptr;
  HTML_NODE* last = nullptr;
  for (int32_t i = 0; i < fxArgCount(the); i++) {
    sxSlot* argument = JsArg(the, i);
    const sxUnit* units;
    int32_t length;
    if (JsTextOf(argument, units, length)) {
      HTML_TEXT* record = anchor ? tree->InsertRecord(anchor, HTML_ATTACH_BEFORE)
                                 : tree->InsertRecord(self, first ? HTML_ATTACH_FIRST : HTML_ATTACH_LAST);
      if (!record) continue;
      if (length <= JS_TEXT_LIMIT) record->text.Load(units, length);
      last = record;
      continue;
    }
    HTML_NODE* node = JsNodeOf(argument);
    // Arguments that are no node, are a root, contain this or are the anchor itself are passed
    // over and the rest still go in; unlike appendChild, nothing is thrown for them.
    if (!node || !JsTreeOf(node) || !JsMovable(node) || node->Contains(self) || node == anchor) continue;
    if (JsPlaceNode(the, node, self, anchor)) last = node;
  }
  if (last && InDocument(self)) JsAnnounceChild(the, self, last, last->peer, VOZU_CHILD_ADDED);
}

void JsNodePrependList(sxMachine* the) { PlaceList(the, true); }
void JsNodeAppendList(sxMachine* the) { PlaceList(the, false); }

void JsNodeDelete(sxMachine* the) {
  HTML_NODE* self = JsThisNode(the);
  HTML_TREE* tree = JsTreeOf(self);
  if (!tree) return;
  // Two script methods share this name: without arguments the node removes itself, and with one a
  // select element removes the option at that index.
  if (fxArgCount(the) == 0) {
    // Parent and next sibling are saved before the removal, since the mutation record needs them
    // and the node no longer has them afterwards.
    HTML_NODE* parent = self->stem;
    HTML_NODE* next = self->peer;
    if (!IsPlaced(self)) return;
    tree->RemoveNode(self);
    if (InDocument(parent)) JsAnnounceChild(the, parent, self, next, VOZU_CHILD_REMOVED);
    return;
  }
  if (self->tag != HTML_TAG_SELECT) return;
  int32_t index = JsIntegerOf(JsArg(the, 0));
  if (index < 0) return;
  int32_t count = 0;
  // Options are counted at any depth in document order, so grouping does not matter: with a group
  // of two options followed by a third, index 2 is that third one.
  for (HTML_NODE* n = self->branch; n; n = n->LayNextNodeWithin(self)) {
    if (n->tag != HTML_TAG_OPTION || !n->IsElement()) continue;
    if (count++ != index) continue;
    // The next sibling is taken before the removal clears it; returning right after also means the
    // walk never continues from a removed node.
    HTML_NODE* next = n->peer;
    tree->RemoveNode(n);
    if (InDocument(self)) JsAnnounceChild(the, self, n, next, VOZU_CHILD_REMOVED);
    return;
  }
}

void JsNodeHasBranches(sxMachine* the) {
  HTML_NODE* self = JsThisNode(the);
  JsReturnInteger(the, self && self->branch ? 1 : 0);
}

void JsNodeHasAttributes(sxMachine* the) {
  HTML_NODE* self = JsThisNode(the);
  bool any = false;
  if (self && self->IsElement()) {
    HTML_ELMT* element = self->AsElement();
    // Attributes live in two places: known names in fixed slots, the rest in the property list.
    // Both must be empty for the answer to be false.
    for (int key = 1; key <= VOZU_LAST_SLOT_KEY && !any; key++) any = element->slots[key] != nullptr;
    if (!any && element->properties) any = element->properties->count > 0;
  }
  JsReturnBoolean(the, any);
}

// Whether walking forward in document order from one node reaches the other.
bool Follows(const HTML_NODE* from, const HTML_NODE* to) {
  // A plain walk to the end of the tree, so a position test between distant nodes can cost two
  // full walks, one in each direction.
  for (const HTML_NODE* n = from->LayNextNode(); n; n = n->LayNextNode())
    if (n == to) return true;
  return false;
}

void JsNodePositionOf(sxMachine* the) {
  HTML_NODE* other = JsNodeOf(JsArg(the, 0));
  HTML_NODE* self = JsThisNode(the);
  if (!other || !self) return;
  int position;
  // The order of the tests matters: an ancestor also comes earlier in document order, so
  // containment is tested before the walks and gives the combined value. For a node inside
  // `other`, that is CONTAINS with PRECEDING.
  if (other == self)
    position = JS_POSITION_SAME;
  else if (!IsPlaced(other) || JsTreeOf(other) != JsTreeOf(self) || RootOf(other) != RootOf(self))
    position = JS_POSITION_DISCONNECTED;
  else if (other->Contains(self))
    position = JS_POSITION_CONTAINS | JS_POSITION_PRECEDING;
  else if (self->Contains(other))
    position = JS_POSITION_CONTAINED_BY | JS_POSITION_FOLLOWING;
  else if (Follows(self, other))
    position = JS_POSITION_FOLLOWING;
  else if (Follows(other, self))
    position = JS_POSITION_PRECEDING;
  else
    position = JS_POSITION_IMPLEMENTATION;
  JsReturnInteger(the, position);
}

void JsNodeContains(sxMachine* the) {
  HTML_NODE* other = JsNodeOf(JsArg(the, 0));
  HTML_NODE* self = JsThisNode(the);
  JsReturnBoolean(the, other && self && self->Contains(other));
}

bool SameShape(const HTML_NODE* a, const HTML_NODE* b) {
  if (a->kind != b->kind || a->tag != b->tag) return false;
  if (a->IsRecord()) {
    unsigned ta = JsRecordTypeOf(static_cast<const HTML_TEXT*>(a)), tb = JsRecordTypeOf(static_cast<const HTML_TEXT*>(b));
    // A record type of 0 counts as plain text, so it is turned into JS_TEXT_NODE on both sides
    // before they are compared.
    return (ta ? ta : unsigned(JS_TEXT_NODE)) == (tb ? tb : unsigned(JS_TEXT_NODE));
  }
  return true;
}

void JsNodeMatches(sxMachine* the) {
  HTML_NODE* other = JsNodeOf(JsArg(the, 0));
  HTML_NODE* self = JsThisNode(the);
  bool equal = other && self && SameShape(self, other);
  // Slots are compared by atom pointer, not by their text. Both nodes are known to be elements
  // here, because SameShape has already matched their kinds.
  if (equal && self->IsElement())
    for (int key = 1; key <= VOZU_LAST_SLOT_KEY && equal; key++)
      equal = self->AsElement()->slots[key] == other->AsElement()->slots[key];
  const HTML_NODE* a = equal ? self->LayNextNodeWithin(self) : nullptr;
  const HTML_NODE* b = equal ? other->LayNextNodeWithin(other) : nullptr;
  // Both subtrees are walked in step. The final answer also needs both walks to have ended, so a
  // subtree with extra nodes at its end is not equal.
  while (equal && a && b) {
    equal = SameShape(a, b);
    a = a->LayNextNodeWithin(self);
    b = b->LayNextNodeWithin(other);
  }
  JsReturnBoolean(the, equal && !a && !b);
}

void JsNodeClone(sxMachine* the) {
  sxSlot* self = JsThis(the);
  // An attribute object is not a node of the tree, so it is handled first, ahead of the lookup of
  // `this` as a node.
  if (sxSlot* attr = JsHostCell(self, VOZU_CLASS_ATTR)) {
    sxSlot* value = JsObjectOf(attr->value.custom.chain);
    const sxUnit* units = u"";
    int32_t length = 0;
    if (value && fxIsKind(value, SX_STRING_KIND)) JsTextOf(value->next, units, length);
    // The text is copied out of script memory before the new string object is made, so the copy
    // does not depend on what that allocation does to the old string.
    TEXT<char16_t> copy(units, length);
    sxSlot* string = fxMakeStringObject(the, copy.data ? copy.data : u"");
    // Held until the new attribute refers to it, because making the attribute object can start a
    // collection.
    fxHoldLocally(the, string);
    sxSlot* made = fxMakeCustomObject(the, VOZU_CLASS_ATTR, attr->ID, self->value.instance.data,
                                      attr->value.custom.data, string);
    fxStopHolding(the, string);
    JsReturnObject(the, made);
    return;
  }
  HTML_NODE* node = JsThisNode(the);
  HTML_TREE* tree = JsTreeOf(node);
  if (!tree) return;
  int deep = JsBooleanOf(JsArg(the, 0));
  // Only a clear true asks for the children as well; any other answer, including the one for a
  // missing argument that is not 1, gives a shallow copy.
  HTML_NODE* copy = tree->Clone(node, deep == 1 ? unsigned(HTML_CLONE_DEEP) : 0u);
  // A copy keeps what the record is to scripts: a cloned comment stays a comment.
  if (copy && node->IsRecord())
    JsSetRecordType(static_cast<HTML_TEXT*>(copy), JsRecordTypeOf(static_cast<HTML_TEXT*>(node)));
  JsReturnNode(the, copy);
}

void JsNodeNormalize(sxMachine* the) {
  HTML_NODE* self = JsThisNode(the);
  HTML_TREE* tree = JsTreeOf(self);
  if (tree && self->IsElement()) tree->NormalizeElement(self->AsElement());
}

void JsNodeRoot(sxMachine* the) {
  HTML_NODE* self = JsThisNode(the);
  if (!self) return;
  // The walk starts at the parent and stops at the nearest visible shadow root, so nodes in a
  // shadow tree get that root before the document is considered.
  for (HTML_NODE* n = self->stem; n; n = n->stem)
    if ((n->flags & JS_NODE_SHADOW_ROOT) && !JsIsHidden(n)) {
      JsReturnNode(the, n);
      return;
    }
  VOZU* host = VOZU::Of(the);
  if (InDocument(self) && host && host->document)
    JsReturnObject(the, host->document);
  else
    JsReturnNode(the, self);
}

// ---- properties -----------------------------------------------------------------------

enum NODE_FIELD {
  N_CHILD_NODES, N_CHILDREN, N_FIRST_CHILD, N_FIRST_ELEMENT, N_LAST_CHILD, N_LAST_ELEMENT, N_NEXT, N_PREVIOUS,
  N_NEXT_ELEMENT, N_PREVIOUS_ELEMENT, N_PARENT_NODE, N_PARENT_ELEMENT, N_CONNECTED, N_OWNER, N_VALUE, N_NAME,
  N_TYPE, N_TAG, N_TEXT, N_CLIENT_HEIGHT, N_CLIENT_LEFT, N_CLIENT_TOP, N_CLIENT_WIDTH, N_OFFSET_HEIGHT,
  N_OFFSET_LEFT, N_OFFSET_TOP, N_OFFSET_WIDTH, N_SCROLL_HEIGHT, N_SCROLL_WIDTH, N_X, N_Y, N_OFFSET_PARENT,
  N_SCROLL_LEFT, N_SCROLL_TOP, N_NONE,
};

struct NODE_ROW {
  const char16_t* name;
  NODE_FIELD field;
};

const NODE_ROW kNodeFields[] = {
    {u"childNodes", N_CHILD_NODES}, {u"children", N_CHILDREN}, {u"firstChild", N_FIRST_CHILD},
    {u"firstElementChild", N_FIRST_ELEMENT}, {u"lastChild", N_LAST_CHILD}, {u"lastElementChild", N_LAST_ELEMENT},
    {u"nextSibling", N_NEXT}, {u"previousSibling", N_PREVIOUS}, {u"nextElementSibling", N_NEXT_ELEMENT},
    {u"previousElementSibling", N_PREVIOUS_ELEMENT}, {u"parentNode", N_PARENT_NODE},
    {u"parentElement", N_PARENT_ELEMENT}, {u"isConnected", N_CONNECTED}, {u"ownerDocument", N_OWNER},
    {u"nodeValue", N_VALUE}, {u"nodeName", N_NAME}, {u"nodeType", N_TYPE}, {u"textContent", N_TEXT},
    {u"text", N_TEXT}, {u"clientHeight", N_CLIENT_HEIGHT}, {u"clientLeft", N_CLIENT_LEFT},
    {u"clientTop", N_CLIENT_TOP}, {u"clientWidth", N_CLIENT_WIDTH}, {u"offsetHeight", N_OFFSET_HEIGHT},
    {u"offsetLeft", N_OFFSET_LEFT}, {u"offsetTop", N_OFFSET_TOP}, {u"offsetWidth", N_OFFSET_WIDTH},
    {u"scrollHeight", N_SCROLL_HEIGHT}, {u"scrollWidth", N_SCROLL_WIDTH}, {u"x", N_X}, {u"y", N_Y},
    {u"offsetParent", N_OFFSET_PARENT},
    {u"scrollLeft", N_SCROLL_LEFT}, {u"scrollTop", N_SCROLL_TOP},
};

NODE_FIELD NodeFieldOf(uint16_t ID) {
  // An index read has ID 0; turning it away here also keeps it from matching a table entry whose
  // own ID came out as 0.
  if (!ID) return N_NONE;
  if (ID == SX_ID_SYMBOL_TO_STRING_TAG) return N_TAG;
  // IDs of built-in names are fixed: one table of them, made once.
  static uint16_t IDs[sizeof kNodeFields / sizeof kNodeFields[0]];
  static bool made = false;
  if (!made) {
    for (size_t i = 0; i < sizeof kNodeFields / sizeof kNodeFields[0]; i++) IDs[i] = VozuNameID(kNodeFields[i].name);
    made = true;
  }
  for (size_t i = 0; i < sizeof kNodeFields / sizeof kNodeFields[0]; i++)
    if (IDs[i] == ID) return kNodeFields[i].field;
  return N_NONE;
}

void ReturnNodeOrNull(sxMachine* the, HTML_NODE* node) {
  // A root is shown to scripts as a document object: the running page's own document, or the
  // reflection the host grants for another root. Without a host, null is passed on.
  if (node && node->kind == HTML_KIND_ROOT) {
    VOZU* host = VOZU::Of(the);
    JsReturnObject(the, host && node == host->rootNode ? host->document : host ? host->GrantReflection(node) : nullptr);
    return;
  }
  if (node)
    JsReturnNode(the, node);
  else
    JsReturnNull(the);
}

// False when the text cannot hold it all: a part is never left out.
bool FullText(const HTML_NODE* node, TEXT<char16_t>& text) {
  for (const HTML_NODE* n = node->branch; n; n = n->LayNextNodeWithin(node))
    if (n->IsRecord()) {
      const TEXT<char16_t>& part = static_cast<const HTML_TEXT*>(n)->text;
      // The sum is checked before the part is added, so the text never grows beyond the limit.
      if (text.count + part.count > JS_TEXT_LIMIT) return false;
      text.Append(part);
    }
  return true;
}

void JsNodeSetText(sxMachine* the, HTML_NODE* node) {
  HTML_TREE* tree = JsTreeOf(node);
  if (!tree) return;
  // A number or an object gives its string form; null and undefined none.
  sxSlot* value = JsResult(the);
  // The value is converted in place in the result slot. Null and undefined stay as they are, fail
  // the text test below and so just empty the node.
  if (value->kind != SX_UNDEFINED_KIND && value->kind != SX_NULL_KIND) fxToString(the, value);
  const sxUnit* units;
  int32_t length;
  bool isText = JsTextOf(value, units, length);
  // Must come before the purge: a text that is too long throws while the old children are still
  // there.
  if (isText) JsRefuseLongText(the, length, "textContent");
  tree->PurgeNode(node, 0);
  HTML_TEXT* record = nullptr;
  if (isText && length > 0) {
    record = tree->InsertRecord(node, HTML_ATTACH_FIRST);
    if (record) record->text.Load(units, length);
  }
  // Purge and insertion are reported as one change: added when a new text record exists, removed
  // when the node ends up empty.
  JsAnnounceChild(the, node, record, nullptr, record ? VOZU_CHILD_ADDED : VOZU_CHILD_REMOVED);
}

// The page's layout of a node (brought up to date by the page); false
// when the node has no placed box.
bool PlotOf(sxMachine* the, HTML_NODE* node, VOZU_PLOT& plot) {
  VOZU* host = JsHostOf(the, node);
  if (!host || !host->page) return false;
  plot = {};
  return host->page->LayPlot(node, plot) != 0;
}

// A layout measure in whole pixels, 0 for a node without a placed box.
int32_t Placement(sxMachine* the, HTML_NODE* node, NODE_FIELD field) {
  VOZU_PLOT plot;
  if (!PlotOf(the, node, plot)) return 0;
  // The box includes the margins. With box 10, 20, 130, 80 and all margins 5, the width is 120 -
  // 10 = 110 and the height 60 - 10 = 50; borders of 2 then give client sizes of 106 and 46.
  const int width = plot.box[2] - plot.box[0] - plot.margin[0] - plot.margin[2];
  const int height = plot.box[3] - plot.box[1] - plot.margin[1] - plot.margin[3];
  switch (field) {
    case N_CLIENT_WIDTH: return width - plot.border[0] - plot.border[2];
    case N_CLIENT_HEIGHT: return height - plot.border[1] - plot.border[3];
    case N_CLIENT_LEFT: return plot.border[0];
    case N_CLIENT_TOP: return plot.border[1];
    case N_OFFSET_WIDTH: return width;
    case N_OFFSET_HEIGHT: return height;
    case N_OFFSET_LEFT: return plot.offset[0];
    case N_OFFSET_TOP: return plot.offset[1];
    // An extent of 0 means none was recorded, so the offset size is used instead.
    case N_SCROLL_WIDTH: return plot.extent[0] ? plot.extent[0] : width;
    case N_SCROLL_HEIGHT: return plot.extent[1] ? plot.extent[1] : height;
    case N_SCROLL_LEFT: return node->IsElement() ? plot.scroll[0] : 0;
    case N_SCROLL_TOP: return node->IsElement() ? plot.scroll[1] : 0;
    case N_X: return plot.point[0];
    case N_Y: return plot.point[1];
    default: return 0;
  }
}

}  // namespace

void JsNodeGetProperty(sxMachine* the) {
  // Index reads carry a value of 0 or more and are not for this hook.
  if (JsTarget(the)->value.integer >= 0) return;
  NODE_FIELD field = NodeFieldOf(JsTarget(the)->ID);
  if (field == N_NONE) return;
  HTML_NODE* node = JsThisNode(the);
  if (!node) return;
  // Name, type, tag and text are answered here for fragment objects only; for another node the
  // result stays as it was.
  bool fragment = IsFragmentObject(the->frame + SX_FRAME_THIS);
  switch (field) {
    case N_CHILD_NODES:
      JsReturnObject(the, JsMakeCollection(the, JS_COLLECT_CHILD_NODES, node));
      break;
    case N_CHILDREN:
      JsReturnObject(the, JsMakeCollection(the, JS_COLLECT_CHILDREN, node));
      break;
    case N_FIRST_CHILD: ReturnNodeOrNull(the, JsFirstChild(node)); break;
    case N_FIRST_ELEMENT: ReturnNodeOrNull(the, FirstElementChild(node)); break;
    case N_LAST_CHILD: ReturnNodeOrNull(the, JsLastChild(node)); break;
    case N_LAST_ELEMENT: ReturnNodeOrNull(the, LastElementChild(node)); break;
    case N_NEXT: ReturnNodeOrNull(the, IsPlaced(node) ? JsNextSibling(node) : nullptr); break;
    case N_PREVIOUS: ReturnNodeOrNull(the, IsPlaced(node) ? JsPreviousSibling(node) : nullptr); break;
    case N_NEXT_ELEMENT: ReturnNodeOrNull(the, IsPlaced(node) ? NextElement(node, true) : nullptr); break;
    case N_PREVIOUS_ELEMENT: ReturnNodeOrNull(the, IsPlaced(node) ? NextElement(node, false) : nullptr); break;
    case N_PARENT_NODE: ReturnNodeOrNull(the, IsPlaced(node) ? node->stem : nullptr); break;
    case N_PARENT_ELEMENT:
      // IsPlaced has to be tested first, since it is what guarantees a parent to look at.
      ReturnNodeOrNull(the, IsPlaced(node) && node->stem->IsElement() ? node->stem : nullptr);
      break;
    case N_CONNECTED: JsReturnBoolean(the, InDocument(node)); break;
    case N_OWNER: {
      // A node of a detached document belongs to that document.
      VOZU* host = VOZU::Of(the);
      HTML_TREE* tree = JsTreeOf(node);
      HTML_TREE* own = host ? JsTreeOf(host->rootNode) : nullptr;
      // The other tree must be one the host holds and must already have an object for its root; in
      // every other case the page's main document is the owner.
      if (host && tree && own && tree != own && host->HoldsWorkingTree(tree) && tree->root->reflection)
        JsReturnObject(the, static_cast<sxSlot*>(tree->root->reflection));
      else
        JsReturnObject(the, host ? host->document : nullptr);
      break;
    }
    case N_VALUE: JsReturnNull(the); break;
    case N_NAME:
      if (fragment) JsReturnConstant(the, u"#document-fragment");
      break;
    case N_TYPE:
      if (fragment) JsReturnInteger(the, JS_DOCUMENT_FRAGMENT_NODE);
      break;
    case N_TAG:
      if (fragment) JsReturnConstant(the, u"DocumentFragment");
      break;
    case N_TEXT:
      if (fragment) {
        bool whole;
        {  // gone before the error jumps out
          TEXT<char16_t> text;
          // On overflow the flag alone leaves the block, so the partial text is destroyed there
          // and never reaches the script.
          whole = FullText(node, text);
          if (whole) JsReturnText(the, text.data, int32_t(text.count));
        }
        // One above the limit is passed only to make the length check throw; it is not the real
        // length of the text.
        if (!whole) JsRefuseLongText(the, int64_t(JS_TEXT_LIMIT) + 1, "textContent");
      }
      break;
    case N_CLIENT_HEIGHT:
    case N_CLIENT_LEFT:
    case N_CLIENT_TOP:
    case N_CLIENT_WIDTH:
    case N_OFFSET_HEIGHT:
    case N_OFFSET_LEFT:
    case N_OFFSET_TOP:
    case N_OFFSET_WIDTH:
    case N_SCROLL_HEIGHT:
    case N_SCROLL_WIDTH:
    case N_X:
    case N_Y:
    case N_SCROLL_LEFT:
    case N_SCROLL_TOP: JsReturnInteger(the, Placement(the, node, field)); break;
    case N_OFFSET_PARENT: {
      VOZU_PLOT plot;
      ReturnNodeOrNull(the, PlotOf(the, node, plot) ? plot.offsetParent : nullptr);
      break;
    }
    case N_NONE: break;
  }
}

void JsNodeSetProperty(sxMachine* the) {
  if (JsTarget(the)->value.integer >= 0) return;
  NODE_FIELD field = NodeFieldOf(JsTarget(the)->ID);
  // Unlisted names and the tag symbol leave before the value is emptied, so they can still be
  // stored; listed names always reach the last line.
  if (field == N_NONE || field == N_TAG) return;
  if (field == N_TEXT) {
    HTML_NODE* node = JsThisNode(the);
    if (IsFragmentObject(the->frame + SX_FRAME_THIS)) JsNodeSetText(the, node);
  }
  // Scroll offsets move the element's own box (the page's for the root);
  // every other listed name is read-only.
  if (field == N_SCROLL_LEFT || field == N_SCROLL_TOP) {
    HTML_NODE* node = JsThisNode(the);
    VOZU* host = node && node->IsElement() ? JsHostOf(the, node) : nullptr;
    int32_t offset = JsIntegerOf(JsResult(the));
    // One axis is set at a time and the other is told to keep its offset, so setting scrollTop
    // does not move the box sideways. A value that is no integer is ignored.
    if (host && host->page && offset != JS_NO_INTEGER)
      host->page->ScrollNode(node, field == N_SCROLL_LEFT ? offset : VOZU_KEEP_OFFSET,
                             field == N_SCROLL_TOP ? offset : VOZU_KEEP_OFFSET);
  }
  // Emptying the value is what makes the listed names read-only: the write counts as handled and
  // nothing is stored over them.
  JsResult(the)->kind = SX_NONE_KIND;
}

void JsDomImplementation(sxMachine* the) { JsReturnBoolean(the, true); }

// ---- placing and adopting ------------------------------------------------------------------

void JsAnnounceChild(sxMachine* the, HTML_NODE* target, HTML_NODE* child, HTML_NODE* next, unsigned how) {
  VOZU* host = JsHostOf(the, target);
  HTML_TREE* tree = JsTreeOf(target);
  // Without a host or a tree there is nobody to tell, so the change goes unreported, but it still
  // stands.
  if (host && tree) host->RegisterMutation(target, tree, VOZU_WATCH_CHILD_LIST, 0, nullptr, nullptr, child, next, how);
}

bool JsMovable(const HTML_NODE* node) { return node && node->kind != HTML_KIND_ROOT; }

// Meant to run before an edit begins: it only measures and throws, and it changes nothing.
// Arguments that are no movable node are left for the edit itself to deal with.
void JsRefuseDeepArguments(sxMachine* the, const HTML_NODE* parent, int32_t count) {
  HTML_TREE* tree = JsTreeOf(parent);
  if (!tree) return;
  for (int32_t i = 0; i < count && i < fxArgCount(the); i++) {
    sxSlot* argument = JsArg(the, i);
    HTML_NODE* node = JsNodeOf(argument);
    if (!node || !JsMovable(node)) continue;
    bool fragment = IsFragmentObject(argument);
    // For a fragment each child is measured, since the children move and not their container; for
    // a single node the loop runs once.
    for (HTML_NODE* n = fragment ? node->branch : node; n; n = fragment ? n->peer : nullptr)
      if (!tree->Fits(n, parent))
        fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "the tree would be more than %d levels deep",
                       int(HTML_DEPTH_LIMIT));
  }
}

bool JsPlaceNode(sxMachine* the, HTML_NODE* node, HTML_NODE* parent, HTML_NODE* reference) {
  HTML_TREE* from = JsTreeOf(node);
  HTML_TREE* to = JsTreeOf(parent);
  if (!to || !from || !JsMovable(node)) return false;
  // From here on the node has lost its old place, so a result of false does not mean that nothing
  // happened. The order is fixed: unlink from the old tree, renew the atoms, then link into the
  // new one.
  TakeOut(node);
  if (from != to) JsAdoptSubtree(the, node, parent);
  int placed = reference ? to->ChainBefore(node, reference) : to->ChainBranch(node, parent, -1);
  // Refused (too deep): parked unplaced in the target tree, never lost.
  if (!placed) to->Attach(node, nullptr, HTML_ATTACH_HOLDER);
  return placed != 0;
}

void JsAdoptSubtree(sxMachine* the, HTML_NODE* node, HTML_NODE* into) {
  VOZU* host = JsHostOf(the, into);
  VOZU_PAGE* page = host ? host->page : nullptr;
  if (!page) return;
  // Atoms belong to the page whose table made them, so each is looked up again by its text in the
  // target page. A null atom, an attribute that is not set, stays null.
  auto intern = [page](ATOM* atom) -> ATOM* {
    if (!atom) return nullptr;
    const TEXT<char16_t>& text = atom->LayItem();
    return page->Atomize(text.data ? text.data : u"", text.count);
  };
  for (HTML_NODE* n = node; n; n = n->LayNextNodeWithin(node)) {
    if (!n->IsElement()) continue;
    HTML_ELMT* element = n->AsElement();
    // Every slot is renewed, key 0 included; one left behind would still point into the other
    // page's table and fail comparisons by pointer.
    for (unsigned key = 0; key < HTML_KEY_SLOTS; key++) element->slots[key] = intern(element->slots[key]);
    if (element->properties)
      for (LIST<HTKV>::ITER it = *element->properties; it; ++it) {
        it->name = intern(it->name);
        it->value = intern(it->value);
      }
    // What the other page derived for the element stays with that page.
    element->document = element->second = element->map = nullptr;
    element->form = nullptr;
    // With the derived data dropped, the element has to be configured and styled again; the flags
    // are added to those already set.
    element->redraw |= HTML_REDRAW_CONFIGURE | HTML_REDRAW_RESTYLE;
  }
}

// ---- the class record -------------------------------------------------------------------

namespace {

const uint16_t* NodeSymbols() {
  // Pairs of a name ID and its value, ended by a pair of zeros; a new constant must go in as a
  // pair ahead of it.
  static const uint16_t list[] = {
      JS_ID("ELEMENT_NODE"), JS_ELEMENT_NODE, JS_ID("ATTRIBUTE_NODE"), JS_ATTRIBUTE_NODE,
      JS_ID("TEXT_NODE"), JS_TEXT_NODE, JS_ID("CDATA_SECTION_NODE"), JS_CDATA_SECTION_NODE,
      JS_ID("PROCESSING_INSTRUCTION_NODE"), JS_PROCESSING_INSTRUCTION_NODE, JS_ID("COMMENT_NODE"), JS_COMMENT_NODE,
      JS_ID("DOCUMENT_NODE"), JS_DOCUMENT_NODE, JS_ID("DOCUMENT_TYPE_NODE"), JS_DOCUMENT_TYPE_NODE,
      JS_ID("DOCUMENT_FRAGMENT_NODE"), JS_DOCUMENT_FRAGMENT_NODE, JS_ID("NOTATION_NODE"), JS_NOTATION_NODE,
      0, 0,
  };
  return list;
}

const sxBuilder* NodeMethods() {
  static const sxBuilder rows[] = {
      {JS_ID("appendChild"), 1, JsNodeAppend},
      {JS_ID("insertBefore"), 2, JsNodeInsert},
      {JS_ID("removeChild"), 1, JsNodeRemove},
      {JS_ID("replaceChild"), 2, JsNodeReplace},
      {JS_ID("prepend"), 3, JsNodePrependList},
      {JS_ID("append"), 3, JsNodeAppendList},
      {JS_ID("remove"), 1, JsNodeDelete},
      {JS_ID("hasChildNodes"), 0, JsNodeHasBranches},
      {JS_ID("hasAttributes"), 0, JsNodeHasAttributes},
      {JS_ID("compareDocumentPosition"), 1, JsNodePositionOf},
      {JS_ID("contains"), 1, JsNodeContains},
      {JS_ID("isEqualNode"), 1, JsNodeMatches},
      {JS_ID("cloneNode"), 1, JsNodeClone},
      {JS_ID("normalize"), 0, JsNodeNormalize},
      {JS_ID("getRootNode"), 0, JsNodeRoot},
      {JS_ID("getElementById"), 1, JsNodeFindById},
      {JS_ID("getElementsByName"), 1, JsNodeFindByName},
      {JS_ID("getElementsByTagName"), 1, JsNodeFindByTag},
      {JS_ID("getElementsByClassName"), 1, JsNodeFindByClass},
      {JS_ID("querySelector"), 1, JsNodeFindBySelectorFirst},
      {JS_ID("querySelectorAll"), 1, JsNodeFindBySelector},
      {JS_ID("closest"), 1, JsNodeFindBySelectorUp},
      {JS_ID("isSupported"), 2, JsDomImplementation},
      {0, 0, nullptr},
  };
  return rows;
}

}  // namespace

const sxClassRecord _JsNodeClass = {
    VOZU_CLASS_NODE, VozuNameID(u"Node"), nullptr, NodeMethods(), NodeSymbols(), nullptr, JsNodeGetProperty,
    JsNodeSetProperty, nullptr, nullptr, JsEmptyConstructor, 0,
};
