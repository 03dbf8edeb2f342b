/*
 * Gives scripts the element object: attributes, inserting and moving nodes, parsed markup, shadow
 * roots and named properties. Methods come in through one table. A property read or write looks
 * its name up in Rows, which picks a read case and a write case; names without a row go to the
 * Node hooks, then to form controls (reads only), handlers and reflected attributes. Tree changes
 * are made first and then announced to the page, only when the place is in the document. A write
 * marks itself as handled by clearing the value's kind.
 */
#include "bindings/ElementClass.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "bindings/AttributeAccess.h"
#include "bindings/BindingConventions.h"
#include "bindings/ElementViews.h"
#include "bindings/CharacterDataClass.h"
#include "bindings/DistantWindows.h"
#include "bindings/Collections.h"
#include "bindings/DocumentClass.h"
#include "bindings/ElementInteraction.h"
#include "bindings/EventTargets.h"
#include "bindings/NodeClass.h"
#include "bindings/NodeEvents.h"
#include "bindings/NodeQueries.h"
#include "bindings/ScriptNavigation.h"
#include "bindings/WindowClass.h"
#include "html/HtmlElement.h"
#include "html/HtmlRegistry.h"
#include "html/HtmlSerializer.h"
#include "html/HtmlTree.h"
#include "style/FormControls.h"
#include "widgets/List.h"
#include "widgets/Widget.h"

namespace {

// Null counts as outside the document. The announcements below depend on this test, so nodes still
// under the holder change silently.
bool InDocument(const HTML_NODE* node) { return node && (node->flags & HTML_NODE_IN_DOCUMENT); }

HTML_ELMT* TargetElement(sxMachine* the) {
  HTML_NODE* node = JsThisNode(the);
  return node && node->IsElement() ? node->AsElement() : nullptr;
}

// A string argument, not converted; false when absent or too long.
bool StringArgument(sxMachine* the, int32_t i, TEXT<char16_t>& text) {
  const sxUnit* units;
  int32_t length;
  if (!JsTextOf(JsArg(the, i), units, length) || length > JS_TEXT_LIMIT) return false;
  text.Load(units, length);
  // A short load is refused, since a cut name would address another attribute.
  return text.count == length;
}

// A value as attribute text: strings as they are, undefined and null empty,
// anything else converted by the engine.
void ValueText(sxMachine* the, sxSlot* value, TEXT<char16_t>& text, const char* what = "markup") {
  // The value slot is converted in place, and the conversion may run script and throw. After a
  // normal return `text` is at least the empty text, also for null and undefined, so callers can
  // pass its data on.
  bool empty = !value || value->kind == SX_UNDEFINED_KIND || value->kind == SX_NULL_KIND;
  if (!empty) fxToString(the, value);
  text.Load(u"", 0);
  if (empty) return;
  const sxUnit* units;
  int32_t length;
  if (!JsTextOf(value, units, length)) return;
  // Text over the limit ends in an error that names `what`; it is never stored cut.
  JsRefuseLongText(the, length, what);
  text.Load(units, length);
}

// Lengths are compared first, so a word does not match as a mere prefix. Case counts.
bool SameWord(const TEXT<char16_t>& text, const char16_t* word) {
  long n = long(std::char_traits<char16_t>::length(word));
  return text.count == n && RawCompare(text.data, word, n) == 0;
}

// ---- attributes -----------------------------------------------------------------------------

// The value of an attribute: the tag's slot when the name has a number,
// else the list; null when absent.
const char16_t* FindValue(HTML_ELMT* element, const TEXT<char16_t>& name) {
  // The result is not a copy, so it must be used before the attribute is changed. An attribute
  // with an empty value still gives a pointer; only an absent one gives null.
  TEXT<char16_t> spelled;
  int32_t index;
  return JsFindAttributeValue(element, name.data, int32_t(name.count), spelled, index);
}

void JsElementHasAttribute(sxMachine* the) {
  // False is set first and stands when `this` is no element or the name is not a string.
  JsReturnBoolean(the, false);
  HTML_ELMT* element = TargetElement(the);
  TEXT<char16_t> name;
  if (element && StringArgument(the, 0, name)) JsReturnBoolean(the, FindValue(element, name) != nullptr);
}

void JsElementGetAttribute(sxMachine* the) {
  HTML_ELMT* element = TargetElement(the);
  TEXT<char16_t> name;
  // getAttributeNS shares this function: with two or more arguments the name is the second one,
  // and the namespace is not looked at.
  if (!element || !StringArgument(the, fxArgCount(the) >= 2 ? 1 : 0, name)) return;
  // The nonce reads as empty whether the element has one or not, so scripts cannot learn its value
  // here.
  if (SameWord(name, u"nonce")) {
    JsReturnEmptyText(the);
    return;
  }
  if (const char16_t* value = FindValue(element, name))
    JsReturnText(the, value, fxstrlen(value));
  else
    JsReturnNull(the);
}

void JsElementSetAttribute(sxMachine* the) {
  HTML_ELMT* element = TargetElement(the);
  int32_t count = fxArgCount(the);
  if (!element || count < 2) return;
  // With three arguments the first is a namespace: setAttributeNS(ns, "href", "#a") gives first =
  // 1, so the name is argument 1 and the value argument 2.
  int32_t first = count >= 3 ? 1 : 0;
  const sxUnit* units;
  int32_t length;
  // The name must already be a string. Testing it here keeps a bad name from running the value's
  // conversion at all.
  if (!JsTextOf(JsArg(the, first), units, length)) return;
  // The value is converted before any text is held: a conversion that throws leaves nothing behind.
  TEXT<char16_t> value;
  ValueText(the, JsArg(the, first + 1), value);
  TEXT<char16_t> name;
  // The name is read again rather than taken from `units`, because the conversion above may have
  // run script and moved strings in the engine's memory.
  if (!StringArgument(the, first, name)) return;
  JsSetAttributeValue(the, element, name.data, int32_t(name.count), value.data, int32_t(value.count), 1);
}

void JsElementClearAttribute(sxMachine* the) {
  HTML_ELMT* element = TargetElement(the);
  TEXT<char16_t> name;
  if (element && StringArgument(the, 0, name)) JsClearAttributeValue(the, element, name.data, int32_t(name.count));
}

void JsElementToggleAttribute(sxMachine* the) {
  HTML_ELMT* element = TargetElement(the);
  TEXT<char16_t> name;
  if (!element || !StringArgument(the, 0, name)) return;
  // Presence decides, not the value: an attribute with an empty value counts as set and is
  // removed.
  if (FindValue(element, name))
    JsClearAttributeValue(the, element, name.data, int32_t(name.count));
  else
    JsSetAttributeValue(the, element, name.data, int32_t(name.count), u"", 0, 1);
}

// The null result stays when the attribute is absent; otherwise a new attribute object carries the
// name and the value as found now.
void JsElementGetNodeAttribute(sxMachine* the) {
  JsReturnNull(the);
  HTML_ELMT* element = TargetElement(the);
  TEXT<char16_t> name;
  if (!element || !StringArgument(the, 0, name)) return;
  if (const char16_t* value = FindValue(element, name)) JsReturnObject(the, JsMakeAttr(the, element, name, value));
}

// The name and value of an attribute node object.
bool AttrParts(sxMachine* the, TEXT<char16_t>& name, TEXT<char16_t>* value) {
  // Only an attribute object has this cell: its data word is the name's atom, its chain word the
  // value's object. Without an atom there is no name and the caller does nothing.
  sxSlot* cell = JsHostCell(JsObjectOf(JsArg(the, 0)), VOZU_CLASS_ATTR);
  ATOM* atom = cell ? static_cast<ATOM*>(cell->value.custom.data) : nullptr;
  if (!atom) return false;
  if (value) {
    // The conversion overwrites the slot it is given, so it works on a reference on the stack and
    // the attribute object keeps its own value.
    sxSlot string = {};
    if (sxSlot* wrapper = JsObjectOf(cell->value.custom.chain)) {
      fxReference(the, &string, wrapper);
      ValueText(the, &string, *value);
    }
  }
  name.Load(atom->LayItem().data, atom->LayItem().count);
  return true;
}

void JsElementSetNodeAttribute(sxMachine* the) {
  HTML_ELMT* element = TargetElement(the);
  TEXT<char16_t> value, name;
  if (element && AttrParts(the, name, &value))
    JsSetAttributeValue(the, element, name.data, int32_t(name.count), value.data, int32_t(value.count), 1);
}

void JsElementClearNodeAttribute(sxMachine* the) {
  HTML_ELMT* element = TargetElement(the);
  TEXT<char16_t> name;
  if (element && AttrParts(the, name, nullptr)) JsClearAttributeValue(the, element, name.data, int32_t(name.count));
}

// ---- moving nodes ---------------------------------------------------------------------------

bool IsAncestorOrSelf(const HTML_NODE* node, const HTML_NODE* of) {
  // Climbs from `of` through the parents. Placing a node below itself would close the tree into a
  // loop, and this test keeps AddNodes from doing that.
  for (const HTML_NODE* n = of; n; n = n->stem)
    if (n == node) return true;
  return false;
}

// Inserts the arguments before the target (after false) or after it; the
// last node placed, or null.
HTML_NODE* AddNodes(sxMachine* the, HTML_NODE* target, bool after) {
  HTML_TREE* tree = JsTreeOf(target);
  HTML_NODE* parent = target ? target->stem : nullptr;
  if (!tree || !parent || fxArgCount(the) < 1) return nullptr;
  // Comes before the first insertion, so a refusal for depth leaves the tree unchanged.
  JsRefuseDeepArguments(the, parent, fxArgCount(the));
  HTML_NODE* last = nullptr;
  auto place = [&](HTML_NODE* node) {
    // Each node goes right behind the one placed before it, which keeps the arguments in order.
    // For after(a, b) on t, a goes before t's next sibling, then b before a's next sibling: t, a,
    // b. For before(a, b), a goes before t and b before a's next sibling, which is t: a, b, t.
    HTML_NODE* anchor = last ? last : target;
    HTML_NODE* reference = after || last ? anchor->peer : target;
    if (JsPlaceNode(the, node, parent, reference)) last = node;
  };
  for (int32_t i = 0; i < fxArgCount(the); i++) {
    sxSlot* argument = JsArg(the, i);
    const sxUnit* units;
    int32_t length;
    if (JsTextOf(argument, units, length)) {
      // A string becomes a text record of its own. One that is too long is skipped, and the other
      // arguments are still placed.
      HTML_TEXT* record = length <= JS_TEXT_LIMIT ? tree->InsertRecord(nullptr, HTML_ATTACH_HOLDER) : nullptr;
      if (!record) continue;
      record->text.Load(units, length);
      JsSetRecordType(record, JS_RECORD_TEXT);
      place(record);
      continue;
    }
    HTML_NODE* node = JsNodeOf(argument);
    // The target, its ancestors and nodes without a tree are passed over.
    if (!node || IsAncestorOrSelf(node, target) || !JsTreeOf(node)) continue;
    // A plain node is a fragment: its children move and the fragment itself stays behind. Each
    // placement takes the first child away, so the loop ends when none is left.
    if (JsNodeClassOf(argument) == VOZU_CLASS_NODE) {
      while (HTML_NODE* child = JsFirstChild(node)) {
        HTML_NODE* before = last;
        place(child);
        // A child that could not be placed is still the first one; without this stop the loop
        // would meet it for ever.
        if (last == before) break;
      }
    } else {
      place(node);
    }
  }
  // One announcement is made for the whole call, with the last node placed and its next sibling.
  if (last && InDocument(target)) JsAnnounceChild(the, target, last, last->peer, VOZU_CHILD_ADDED);
  return last;
}

void JsElementAddNodesBefore(sxMachine* the) { AddNodes(the, JsThisNode(the), false); }
void JsElementAddNodesAfter(sxMachine* the) { AddNodes(the, JsThisNode(the), true); }

void JsElementAddNodesInPlace(sxMachine* the) {
  HTML_NODE* target = JsThisNode(the);
  HTML_TREE* tree = JsTreeOf(target);
  HTML_NODE* parent = target ? target->stem : nullptr;
  // Only a node placed under a parent can be replaced.
  if (!tree || !parent || !(target->flags & HTML_NODE_PLACED)) return;
  // The new nodes go in while the target still marks the place; removing it first would lose the
  // position.
  AddNodes(the, target, true);
  // Read after the insertion and before the removal: this is the first new node, or the old
  // sibling when nothing was placed.
  HTML_NODE* next = target->peer;
  tree->RemoveNode(target);
  if (InDocument(parent)) JsAnnounceChild(the, parent, target, next, VOZU_CHILD_REMOVED);
}

// ---- rows, cells, markup, shadow roots ---------------------------------------------------------

void InsertChild(sxMachine* the, unsigned tag) {
  HTML_ELMT* target = TargetElement(the);
  HTML_TREE* tree = JsTreeOf(target);
  if (!tree) return;
  int32_t n = fxArgCount(the) ? JsIntegerOf(JsArg(the, 0)) : 0;
  if (n == JS_NO_INTEGER) n = 0;
  // Counted from 1: 0 (and no index) appends, 1 makes the first child.
  uint16_t position = uint16_t(n - 1);
  HTML_NODE* reference = nullptr;
  // For insertRow(1) position is 0 and the reference is the first child; for insertRow(3) the walk
  // takes two steps to the third. For 0 the position wraps to 0xFFFF and the reference stays null,
  // which appends.
  if (position != 0xFFFF && n > 0) {
    reference = target->LayFirstBranch();
    // The walk counts child nodes of every kind, text included, and not just rows or cells.
    // Running past the end leaves null and so appends.
    for (int i = 0; reference && i < position; i++) reference = reference->peer;
  }
  HTML_ELMT* element = tree->InsertElement(nullptr, HTML_ATTACH_HOLDER);
  if (!element) return;
  element->SetTag(tag);
  element->state |= HTML_STATE_SCRIPT_INSERTED;
  JsPlaceNode(the, element, target, reference);
  if (InDocument(target)) JsAnnounceChild(the, target, element, element->peer, VOZU_CHILD_ADDED);
  JsReturnNode(the, element);
}

void JsElementInsertRow(sxMachine* the) { InsertChild(the, HTML_TAG_TR); }
void JsElementInsertCell(sxMachine* the) { InsertChild(the, HTML_TAG_TD); }

void JsElementInsertHypertext(sxMachine* the) {
  HTML_ELMT* target = TargetElement(the);
  HTML_TREE* tree = JsTreeOf(target);
  VOZU* host = target ? JsHostOf(the, target) : nullptr;
  const sxUnit* units;
  int32_t length;
  // The markup's length is tested before any text is held, so the error can jump out with nothing
  // left to free.
  if (fxArgCount(the) >= 2 && JsTextOf(JsArg(the, 1), units, length)) JsRefuseLongText(the, length, "markup");
  TEXT<char16_t> where, text;
  if (!tree || !host || !host->page || fxArgCount(the) < 2 || !StringArgument(the, 0, where) ||
      !StringArgument(the, 1, text) || !where.count || !text.count || !JsDocumentHooks().reform)
    return;
  // The markup is parsed into a scratch div under the holder, and its children are then moved to
  // the asked place one at a time.
  HTML_ELMT* container = tree->InsertElement(nullptr, HTML_ATTACH_HOLDER);
  if (!container) return;
  container->SetTag(HTML_TAG_DIV);
  if (JsDocumentHooks().reform(host->page, container, text)) {
    // Only the three words below change the mode; any other word means after the element.
    enum { BEFORE_BEGIN, AFTER_BEGIN, BEFORE_END, AFTER_END } mode = AFTER_END;
    if (SameWord(where, u"beforebegin"))
      mode = BEFORE_BEGIN;
    else if (SameWord(where, u"afterbegin"))
      mode = AFTER_BEGIN;
    else if (SameWord(where, u"beforeend"))
      mode = BEFORE_END;
    HTML_NODE* last = nullptr;
    // The first child is taken each time, so every pass must either move it or remove it, or the
    // loop would not end.
    while (HTML_NODE* child = container->LayFirstBranch()) {
      bool placed = false;
      switch (mode) {
        case BEFORE_BEGIN:
          placed = target->stem && JsPlaceNode(the, child, target->stem, target);
          break;
        case AFTER_BEGIN:
          // Going behind the last placed child keeps the markup's order: a and b put into an
          // element holding c give a, b, c. With the first child as reference each time they would
          // come out as b, a, c.
          placed = JsPlaceNode(the, child, target, last ? last->peer : target->LayFirstBranch());
          break;
        case BEFORE_END: placed = JsPlaceNode(the, child, target, nullptr); break;
        case AFTER_END:
          placed = target->stem && JsPlaceNode(the, child, target->stem, (last ? last : target)->peer);
          break;
      }
      // A refused child is dropped from the container so that the loop can go on to the next one.
      if (!placed) {
        tree->RemoveNode(child);
        continue;
      }
      last = child;
      if (InDocument(target)) JsAnnounceChild(the, target, child, child->peer, VOZU_CHILD_ADDED);
    }
  }
  // The container was only a tool: it is taken off the holder and removed, also when the parse was
  // refused.
  tree->Detach(container);
  tree->RemoveNode(container);
}

void JsElementMakeShadow(sxMachine* the) {
  HTML_ELMT* target = TargetElement(the);
  HTML_TREE* tree = JsTreeOf(target);
  VOZU* host = target ? JsHostOf(the, target) : nullptr;
  if (!tree || !host) return;
  bool closed = false;
  if (sxSlot* options = JsObjectOf(JsArg(the, 0))) {
    const sxUnit* units;
    int32_t length;
    // Only the exact word closes the root; a missing or different mode leaves it open. Reading the
    // option may run script, so it comes before the root is made.
    closed = JsTextOf(host->GetProperty(options, JS_ID("mode")), units, length) && length == 6 &&
             RawCompare(units, u"closed", 6) == 0;
  }
  HTML_ELMT* root = tree->InsertElement(nullptr, HTML_ATTACH_HOLDER);
  if (!root) return;
  // A new element hangs under the holder and must leave it before it can become the target's first
  // child.
  tree->Detach(root);
  if (!tree->ChainBranch(root, target, 0)) {
    // The target would not take the root, so it goes back to the holder instead of being left
    // outside the tree.
    tree->Attach(root, nullptr, HTML_ATTACH_HOLDER);
    return;
  }
  // The root is an ordinary child marked by this flag, and reading shadowRoot finds it through the
  // same flag.
  root->flags |= JS_NODE_SHADOW_ROOT;
  root->state |= HTML_STATE_SCRIPT_INSERTED;
  if (closed) {
    root->elementFlags |= JS_ELEMENT_CLOSED_SHADOW;
    // A closed root is seen as a plain node.
    if (!root->reflection) {
      sxSlot* object = fxMakeCustomObject(the, VOZU_CLASS_NODE, 0, root, nullptr, nullptr);
      if (!object) return;
      // The element refers to this object from native memory, so the object is kept explicitly
      // against collection.
      fxKeepObject(the, object);
      root->reflection = object;
    }
  }
  JsReturnNode(the, root);
}

// Names with the same work share a function, which tells them apart by the number of arguments, as
// with the NS forms. The functions test their `this` and arguments themselves, and the zero row
// ends the table.
const sxBuilder* ElementMethods() {
  static const sxBuilder rows[] = {
      {JS_ID("hasAttribute"), 1, JsElementHasAttribute},
      {JS_ID("getAttribute"), 1, JsElementGetAttribute},
      {JS_ID("getAttributeNS"), 2, JsElementGetAttribute},
      {JS_ID("setAttribute"), 2, JsElementSetAttribute},
      {JS_ID("setAttributeNS"), 3, JsElementSetAttribute},
      {JS_ID("toggleAttribute"), 1, JsElementToggleAttribute},
      {JS_ID("removeAttribute"), 1, JsElementClearAttribute},
      {JS_ID("getAttributeNode"), 1, JsElementGetNodeAttribute},
      {JS_ID("setAttributeNode"), 1, JsElementSetNodeAttribute},
      {JS_ID("removeAttributeNode"), 1, JsElementClearNodeAttribute},
      {JS_ID("before"), 10, JsElementAddNodesBefore},
      {JS_ID("after"), 10, JsElementAddNodesAfter},
      {JS_ID("replaceWith"), 10, JsElementAddNodesInPlace},
      {JS_ID("insertRow"), 1, JsElementInsertRow},
      {JS_ID("insertCell"), 1, JsElementInsertCell},
      {JS_ID("insertAdjacentHTML"), 2, JsElementInsertHypertext},
      {JS_ID("attachShadow"), 1, JsElementMakeShadow},
      {JS_ID("getContext"), 2, JsElementGrantPainter},
      {JS_ID("toBlob"), 2, JsElementMakeBlob},
      {JS_ID("convertToBlob"), 2, JsElementMakeBlob},
      {JS_ID("toDataURL"), 2, JsElementEncodeImage},
      {JS_ID("captureStream"), 1, JsElementCaptureStream},
      {JS_ID("transferControlToOffscreen"), 2, JsElementToOffscreen},
      {JS_ID("matches"), 1, JsNodeMatches},
      {JS_ID("matchesSelector"), 1, JsNodeMatches},
      {JS_ID("addEventListener"), 3, JsGlobalAddListener},
      {JS_ID("removeEventListener"), 3, JsGlobalRemoveListener},
      {JS_ID("dispatchEvent"), 1, JsGlobalDispatchEvent},
      {JS_ID("getClientRects"), 0, JsElementClientRects},
      {JS_ID("getBoundingClientRect"), 0, JsElementClientRect},
      {JS_ID("scrollTo"), 2, JsElementScrollTo},
      {JS_ID("scrollIntoView"), 1, JsElementSetViewable},
      {JS_ID("requestFullscreen"), 0, JsElementFullscreen},
      {JS_ID("focus"), 0, JsElementFocus},
      {JS_ID("blur"), 0, JsElementBlur},
      {JS_ID("select"), 0, JsElementSelect},
      {JS_ID("add"), 2, JsElementAddOption},
      {JS_ID("click"), 0, JsElementClick},
      {JS_ID("submit"), 0, JsElementSubmitForm},
      {JS_ID("reset"), 0, JsElementResetForm},
      {JS_ID("load"), 0, JsElementRescan},
      {JS_ID("play"), 0, JsElementPlay},
      {JS_ID("pause"), 0, JsElementPause},
      {JS_ID("toString"), 0, JsElementToString},
      {0, 0, nullptr},
  };
  return rows;
}

// ---- properties ---------------------------------------------------------------------------

enum FIELD : uint8_t {
  // How a name is read. Names that read alike share a value, and the read case then looks at the
  // row or the property ID to tell them apart.
  E_INNER_HTML, E_OUTER_HTML, E_INNER_TEXT, E_TEXT, E_TAG_NAME, E_NODE_NAME, E_NODE_TYPE, E_NAMESPACE,
  E_EDITABLE, E_IS_EDITABLE, E_HIDDEN, E_ATTRIBUTES, E_ELEMENTS, E_OPTIONS, E_DATASET, E_CLASS_LIST,
  E_REL_LIST, E_STYLE, E_WIDTH, E_HEIGHT, E_FALSE, E_ZERO, E_DURATION, E_RATE, E_VOLUME, E_EMPTY_ARRAY,
  E_SHADOW_ROOT, E_READ_ONLY, E_ADDRESS, E_CURRENT_SRC, E_ADDRESS_PART, E_VALUE, E_DEFAULT_VALUE, E_CHECKED,
  E_DEFAULT_CHECKED, E_SELECTED, E_DEFAULT_SELECTED, E_DISABLED, E_LABEL, E_INDEX, E_SELECTED_INDEX, E_LENGTH,
  E_NATURAL, E_NETWORK_STATE, E_READY_STATE, E_SRC_OBJECT, E_CAPTION, E_CORRESPONDING, E_OWNER_SVG, E_FORM,
  E_CONTENT, E_FRAME_DOCUMENT, E_FRAME_WINDOW, E_FRAME_LOCATION, E_SHEET,
};
enum WRITE : uint8_t {
  // How a name is written. W_IGNORED swallows the write, so scripts cannot hide the property with
  // their own value; W_DEFAULT sends it on to the Node hook, the handlers and the reflected
  // attributes.
  W_IGNORED, W_DEFAULT, W_FLAG, W_HTML, W_TEXT, W_CLASS, W_WIDTH, W_HEIGHT, W_HREF, W_SRC, W_VALUE, W_LABEL,
  W_CHECKED, W_DISABLED, W_SELECTED, W_HANDLED, W_SRC_OBJECT, W_OUTER_HTML,
};

// Reading and writing are chosen apart from each other: `hidden` reads the attribute's presence
// and writes a flag, while `currentSrc` has a read case but no special write.
struct ROW {
  const char16_t* name;
  FIELD field;
  WRITE write;
};

// A row holds for every element, whatever its tag; the cases themselves test the tag where it
// matters. E_READ_ONLY has no answer of its own and leaves the read to the general lookup, so such
// a row is there for its write column.
const ROW Rows[] = {
    {u"innerHTML", E_INNER_HTML, W_HTML},
    {u"outerHTML", E_OUTER_HTML, W_OUTER_HTML},
    {u"innerText", E_INNER_TEXT, W_TEXT},
    {u"textContent", E_TEXT, W_TEXT},
    {u"text", E_TEXT, W_TEXT},
    {u"localName", E_TAG_NAME, W_DEFAULT},
    {u"tagName", E_TAG_NAME, W_IGNORED},
    {u"nodeName", E_NODE_NAME, W_IGNORED},
    {u"nodeType", E_NODE_TYPE, W_IGNORED},
    {u"namespaceURI", E_NAMESPACE, W_IGNORED},
    {u"contentEditable", E_EDITABLE, W_IGNORED},
    {u"isContentEditable", E_IS_EDITABLE, W_IGNORED},
    {u"hidden", E_HIDDEN, W_FLAG},
    {u"async", E_READ_ONLY, W_FLAG},
    {u"defer", E_READ_ONLY, W_FLAG},
    {u"open", E_READ_ONLY, W_FLAG},
    {u"attributes", E_ATTRIBUTES, W_IGNORED},
    {u"elements", E_ELEMENTS, W_IGNORED},
    {u"options", E_OPTIONS, W_IGNORED},
    {u"dataset", E_DATASET, W_IGNORED},
    {u"classList", E_CLASS_LIST, W_CLASS},
    {u"relList", E_REL_LIST, W_DEFAULT},
    {u"style", E_STYLE, W_IGNORED},
    {u"width", E_WIDTH, W_WIDTH},
    {u"height", E_HEIGHT, W_HEIGHT},
    {u"autoplay", E_FALSE, W_IGNORED},
    {u"controls", E_FALSE, W_IGNORED},
    {u"ended", E_FALSE, W_IGNORED},
    {u"muted", E_FALSE, W_IGNORED},
    {u"paused", E_FALSE, W_IGNORED},
    {u"currentTime", E_ZERO, W_DEFAULT},
    {u"duration", E_DURATION, W_IGNORED},
    {u"playbackRate", E_RATE, W_IGNORED},
    {u"volume", E_VOLUME, W_IGNORED},
    {u"audioTracks", E_EMPTY_ARRAY, W_DEFAULT},
    {u"buffered", E_EMPTY_ARRAY, W_IGNORED},
    {u"played", E_EMPTY_ARRAY, W_DEFAULT},
    {u"seekable", E_EMPTY_ARRAY, W_DEFAULT},
    {u"textTracks", E_EMPTY_ARRAY, W_DEFAULT},
    {u"videoTracks", E_EMPTY_ARRAY, W_DEFAULT},
    {u"shadowRoot", E_SHADOW_ROOT, W_IGNORED},
    {u"href", E_ADDRESS, W_HREF},
    {u"src", E_ADDRESS, W_SRC},
    {u"currentSrc", E_CURRENT_SRC, W_DEFAULT},
    {u"hash", E_ADDRESS_PART, W_IGNORED},
    {u"host", E_ADDRESS_PART, W_IGNORED},
    {u"hostname", E_ADDRESS_PART, W_IGNORED},
    {u"origin", E_ADDRESS_PART, W_IGNORED},
    {u"password", E_ADDRESS_PART, W_DEFAULT},
    {u"pathname", E_ADDRESS_PART, W_IGNORED},
    {u"port", E_ADDRESS_PART, W_IGNORED},
    {u"protocol", E_ADDRESS_PART, W_IGNORED},
    {u"search", E_ADDRESS_PART, W_IGNORED},
    {u"username", E_ADDRESS_PART, W_DEFAULT},
    {u"value", E_VALUE, W_VALUE},
    {u"defaultValue", E_DEFAULT_VALUE, W_IGNORED},
    {u"checked", E_CHECKED, W_CHECKED},
    {u"defaultChecked", E_DEFAULT_CHECKED, W_IGNORED},
    {u"selected", E_SELECTED, W_SELECTED},
    {u"defaultSelected", E_DEFAULT_SELECTED, W_IGNORED},
    {u"disabled", E_DISABLED, W_DISABLED},
    {u"label", E_LABEL, W_LABEL},
    {u"index", E_INDEX, W_IGNORED},
    {u"selectedIndex", E_SELECTED_INDEX, W_HANDLED},
    {u"length", E_LENGTH, W_IGNORED},
    {u"naturalWidth", E_NATURAL, W_IGNORED},
    {u"naturalHeight", E_NATURAL, W_IGNORED},
    {u"networkState", E_NETWORK_STATE, W_IGNORED},
    {u"readyState", E_READY_STATE, W_IGNORED},
    {u"srcObject", E_SRC_OBJECT, W_SRC_OBJECT},
    {u"handle", E_SRC_OBJECT, W_DEFAULT},
    {u"caption", E_CAPTION, W_IGNORED},
    {u"correspondingElement", E_CORRESPONDING, W_IGNORED},
    {u"ownerSVGElement", E_OWNER_SVG, W_IGNORED},
    {u"form", E_FORM, W_IGNORED},
    {u"content", E_CONTENT, W_IGNORED},
    {u"contentDocument", E_FRAME_DOCUMENT, W_IGNORED},
    {u"contentWindow", E_FRAME_WINDOW, W_IGNORED},
    {u"location", E_FRAME_LOCATION, W_SRC},
    {u"sheet", E_SHEET, W_DEFAULT},
    {u"status", E_READ_ONLY, W_IGNORED},
};

const ROW* RowOf(uint16_t ID) {
  // Built once, on the first lookup. The name IDs come from VozuNameID without a machine, so one
  // map serves all machines. It points into Rows, which lives as long as the program.
  static const std::unordered_map<uint16_t, const ROW*> rows = [] {
    std::unordered_map<uint16_t, const ROW*> map;
    for (const ROW& row : Rows)
      if (uint16_t id = VozuNameID(row.name)) map[id] = &row;
    return map;
  }();
  auto found = rows.find(ID);
  return found == rows.end() ? nullptr : found->second;
}

// The tag's label: lower case for registry tags, a custom element's name.
void TagLabel(sxMachine* the, const HTML_ELMT* element, TEXT<char16_t>& label) {
  // The label stays empty for a tag that neither the registry nor the page's definitions know;
  // nodeName then puts "#element" in its place.
  label.Load(u"", 0);
  unsigned tag = element->tag;
  if (tag >= 1 && tag <= HTML_TAG_LAST) {
    const char* name = HTML_RGST::LayTagName(tag);
    for (; name && *name; name++) {
      char c = *name;
      // Adding 32 turns an ASCII capital into its small letter: D is 68 and d is 100.
      label.Append(int(c >= 'A' && c <= 'Z' ? c + 32 : c));
    }
    return;
  }
  VOZU* host = JsHostOf(the, element);
  if (VOZU_DEFN* definition = host ? host->FindHandicraft(tag) : nullptr) label = definition->name;
}

// "HTML" + the tag's middle part + "Element".
void TagTitle(const HTML_ELMT* element, TEXT<char16_t>& title) {
  // An anchor gives HTMLAnchorElement. Other registry tags use the registry's own spelling as the
  // middle part, and a custom tag adds no middle part, which leaves HTMLElement.
  title.Load(u"HTML");
  unsigned tag = element->tag;
  if (tag == HTML_TAG_A)
    title.Append(u"Anchor");
  else if (tag == HTML_TAG_IMG)
    title.Append(u"Image");
  else if (tag == HTML_TAG_P)
    title.Append(u"Paragraph");
  else if (tag >= 1 && tag <= HTML_TAG_LAST)
    for (const char* name = HTML_RGST::LayTagName(tag); name && *name; name++) title.Append(int(*name));
  title.Append(u"Element");
}

// The text of every descendant record in order; false when the text cannot
// hold it all (a part is never left out).
bool JoinText(const HTML_NODE* node, TEXT<char16_t>& text, bool renderedOnly) {
  // Visits the nodes below `node` in document order. With renderedOnly a hidden or unrendered
  // element is skipped with everything below it, which is how innerText differs from textContent.
  for (HTML_NODE* n = node->LayFirstBranch(); n;) {
    const HTML_ELMT* e = n->AsElement();
    if (e && renderedOnly &&
        ((e->elementFlags & HTML_ELMT_NOT_RENDERED) || (e->state & (HTML_STATE_HIDDEN | HTML_STATE_CONTENT_REPLACED)))) {
      n = n->LaySkipNodeWithin(node);
      continue;
    }
    if (n->IsRecord()) {
      unsigned type = JsRecordTypeOf(static_cast<HTML_TEXT*>(n));
      const TEXT<char16_t>& part = static_cast<HTML_TEXT*>(n)->text;
      if (type != JS_RECORD_COMMENT && type != JS_RECORD_INSTRUCTION && part.count) {
        // The append is checked by the count it should reach. Joining 5 units to 10 must give 15;
        // less means the text is full, and the caller refuses the whole.
        long before = text.count;
        if (text.Append(part).count != before + part.count) return false;
      }
    }
    n = n->LayNextNodeWithin(node);
  }
  return true;
}

// The element and its tree when it may take new content: at depth 2 or more,
// so not the root element; an element made and not yet placed sits below
// the tree's holder, deeper still.
HTML_TREE* ContentTree(HTML_ELMT* element) {
  HTML_TREE* tree = JsTreeOf(element);
  return tree && element->depth >= 2 ? tree : nullptr;
}

// An element that is already empty is left alone and nothing is announced.
void EmptyElement(sxMachine* the, HTML_ELMT* element, HTML_TREE* tree) {
  HTML_NODE* first = element->LayFirstBranch();
  if (!first) return;
  tree->PurgeNode(element, 0);
  if (InDocument(element)) JsAnnounceChild(the, element, first, nullptr, VOZU_CHILD_REMOVED);
}

void WriteMarkup(sxMachine* the, HTML_ELMT* element, sxSlot* value) {
  HTML_TREE* tree = ContentTree(element);
  VOZU* host = JsHostOf(the, element);
  if (!tree || !host || !host->page) return;
  TEXT<char16_t> text;
  // The value is converted before the old content goes. A conversion that throws, or text that is
  // too long, therefore leaves the element as it was.
  ValueText(the, value, text);
  EmptyElement(the, element, tree);
  // Empty text only empties the element. When the page refuses the markup the old content is still
  // gone, and nothing is announced as added.
  if (text.count && JsDocumentHooks().reform && JsDocumentHooks().reform(host->page, element, text))
    if (HTML_NODE* first = element->LayFirstBranch())
      if (InDocument(element)) JsAnnounceChild(the, element, first, first->peer, VOZU_CHILD_ADDED);
}

void WriteText(sxMachine* the, HTML_ELMT* element, sxSlot* value) {
  HTML_TREE* tree = ContentTree(element);
  if (!tree) return;
  // A number or an object gives its string form; null and undefined none.
  TEXT<char16_t> text;
  // Converted before the element is emptied, as in WriteMarkup, so a failed conversion costs no
  // content.
  ValueText(the, value, text, "textContent");
  EmptyElement(the, element, tree);
  HTML_TEXT* record = nullptr;
  // Empty text makes no record, and the element simply stays empty.
  if (text.count > 0 && (record = tree->InsertRecord(element, HTML_ATTACH_FIRST))) {
    record->text.Load(text);
    JsSetRecordType(record, JS_RECORD_TEXT);
  }
  if (InDocument(element)) JsAnnounceChild(the, element, record, nullptr, VOZU_CHILD_ADDED);
}

void WriteOuterMarkup(sxMachine* the, HTML_ELMT* element, sxSlot* value) {
  HTML_TREE* tree = ContentTree(element);
  HTML_NODE* parent = element->stem;
  VOZU* host = JsHostOf(the, element);
  // The element must be placed under a parent that is itself an element; otherwise there is no
  // position for the new markup to take.
  if (!tree || !parent || !parent->IsElement() || !(element->flags & HTML_NODE_PLACED) || !host || !host->page)
    return;
  TEXT<char16_t> text;
  ValueText(the, value, text);
  // The element serves as its own parsing container: it is emptied, filled from the new markup,
  // and removed after its first child has moved out.
  tree->PurgeNode(element, 0);
  HTML_NODE* moved = nullptr;
  if (text.count && JsDocumentHooks().reform && JsDocumentHooks().reform(host->page, element, text)) {
    // The first parsed node takes the element's place; the rest leave with it.
    if (HTML_NODE* first = element->LayFirstBranch())
      if (JsPlaceNode(the, first, parent, element)) moved = first;
  }
  // Read before the removal, while the element still has its link to the next sibling; the removal
  // is announced with that sibling.
  HTML_NODE* next = element->peer;
  tree->RemoveNode(element);
  if (parent->flags & HTML_NODE_IN_DOCUMENT) {
    JsAnnounceChild(the, parent, element, next, VOZU_CHILD_REMOVED);
    if (moved) JsAnnounceChild(the, parent, moved, moved->peer, VOZU_CHILD_ADDED);
  }
}

// A select's list widget once made, its options brought up to date by the
// page when they changed; null for other elements.
LIST_WDGT* BuiltList(sxMachine* the, HTML_ELMT* element) {
  if (element->tag != HTML_TAG_SELECT || !element->widget || element->widget->kind != WdgtList) return nullptr;
  // The redraw flag means the options changed since the list was built. The page brings the list
  // up to date first, so indexes match the current options.
  if (element->redraw & HTML_REDRAW_VIEWPORT)
    if (VOZU* host = JsHostOf(the, element); host && host->page) host->page->UpdateReflection(element, 0);
  // The update may have replaced or dropped the widget, so it is looked at again instead of being
  // kept from above.
  return element->widget && element->widget->kind == WdgtList ? static_cast<LIST_WDGT*>(element->widget) : nullptr;
}

// An option index written by a script: an integer, or a number truncated;
// anything else the lowest integer, which names no option.
int ListIndex(const sxSlot* value) {
  double number;
  if (value->kind == SX_INTEGER_KIND) return value->value.integer;
  // The bounds leave out what would not fit an int after truncation, and a NaN fails both
  // comparisons. So 2.9 gives 2 and -1.5 gives -1, while strings, objects and 1e10 give the lowest
  // integer.
  if (value->kind != SX_NUMBER_KIND || !JsNumberOf(value, number) || !(number > -2147483649.0 && number < 2147483648.0))
    return INT32_MIN;
  return int(number);
}

void ReturnSize(sxMachine* the, HTML_ELMT* element, bool width) {
  TEXT<char16_t> spelled;
  int32_t index;
  const char16_t* value = JsFindAttributeValue(element, width ? u"width" : u"height", width ? 5 : 6, spelled, index);
  int word = width ? element->width : element->height;
  // A configured element answers its own size word and not the attribute. Before that the words
  // are not used and the number is worked out from the markup.
  if (!(element->state & HTML_STATE_CONFIGURED)) {
    // Not configured yet: the attribute's number, a canvas's default size.
    word = 0;
    // Reads leading digits only: "120px" gives 120 and "auto" gives 0. The limit is tested before
    // each step, so the largest result is 99999999 * 10 + 9 = 999999999, which still fits an int.
    if (value)
      for (const char16_t* c = value; *c >= u'0' && *c <= u'9' && word < 100000000; c++) word = word * 10 + (*c - u'0');
    else if (element->tag == HTML_TAG_CANVAS)
      word = width ? JS_CANVAS_WIDTH : JS_CANVAS_HEIGHT;
  }
  // A negative word is no plain pixel number, so scripts get the empty text.
  if (word < 0) {
    JsReturnEmptyText(the);
    return;
  }
  JsReturnInteger(the, word);
}

void ReturnShadowRoot(sxMachine* the, HTML_ELMT* element) {
  HTML_NODE* found = nullptr;
  for (HTML_NODE* n = element->LayFirstBranch(); n; n = n->LayNextNodeWithin(element)) {
    HTML_ELMT* e = n->AsElement();
    // Closed roots are passed over, so an element with only a closed root answers null.
    if (e && (n->flags & JS_NODE_SHADOW_ROOT) && !(e->elementFlags & JS_ELEMENT_CLOSED_SHADOW)) found = n;
  }
  if (found)
    JsReturnNode(the, found);
  else
    JsReturnNull(the);
}

// A name read as an attribute: registry attributes of the tag answer their
// value or the empty string; listed ones their value.
bool ReadReflected(sxMachine* the, HTML_ELMT* element, const sxUnit* name, int32_t length) {
  // Overlong names and names starting with an underscore are never taken for attributes; the
  // caller then leaves the property undefined.
  if (length > JS_REFLECTED_NAME_LIMIT || (length && name[0] == u'_')) return false;
  TEXT<char16_t> html(name, length);
  VOZU::DomToHtml(html);
  if (const char16_t* value = FindValue(element, html)) {
    JsReturnText(the, value, fxstrlen(value));
    return true;
  }
  // An attribute the registry knows for this tag reads as the empty text when it is absent. An
  // unknown name gives false, so that undefined stays apart from empty.
  if (html.count && HTML_RGST::FindKey(element->tag, html.data)) {
    JsReturnEmptyText(the);
    return true;
  }
  return false;
}

const char16_t* Attribute(HTML_ELMT* element, const char16_t* name) {
  TEXT<char16_t> spelled;
  int32_t index;
  return JsFindAttributeValue(element, name, fxstrlen(name), spelled, index);
}

bool Has(HTML_ELMT* element, const char16_t* name) { return Attribute(element, name) != nullptr; }

// Sets no result when the attribute is absent, so the property reads as undefined. Callers that
// want the empty text must test for presence first.
void ReturnAttribute(sxMachine* the, HTML_ELMT* element, const char16_t* name) {
  if (const char16_t* value = Attribute(element, name)) JsReturnText(the, value, fxstrlen(value));
}

// An attribute's value resolved against the document's address.
void ReturnResolved(sxMachine* the, HTML_ELMT* element, const char16_t* name) {
  VOZU* host = JsHostOf(the, element);
  const char16_t* value = Attribute(element, name);
  TEXT<char16_t> resolved;
  // Without a page there is no address to resolve against, and the result is the empty text.
  if (host && host->page && JsResolveAgainstPage(host->page, value ? value : u"", resolved))
    JsReturnText(the, resolved.data, int32_t(resolved.count));
  else
    JsReturnEmptyText(the);
}

bool IsFileInput(HTML_ELMT* element) {
  const char16_t* type = element->tag == HTML_TAG_INPUT ? Attribute(element, u"type") : nullptr;
  return type && fxstrlen(type) == 4 && RawCompare(type, u"file", 4) == 0;
}

// A file input shows scripts only the file's name, never where it lies.
void ReturnFileValue(sxMachine* the, HTML_ELMT* element) {
  TEXT<char16_t> path;
  if (!element->widget || !PickedFilePath(element->widget, path) || !path.count) {
    JsReturnEmptyText(the);
    return;
  }
  // Looks back for the last slash: for "/tmp/a.txt" start goes from 10 down to 5, and the script
  // sees C:\fakepath\a.txt. A path without a slash is used whole.
  long start = path.count;
  while (start > 0 && path.data[start - 1] != u'/') start--;
  TEXT<char16_t> text(u"C:\\fakepath\\");
  text.Append(path.data + start, path.count - start);
  JsReturnText(the, text.data, int32_t(text.count));
}

// The frame's page when it shares this machine (same origin); null across origins.
VOZU* FrameHost(sxMachine* the, HTML_ELMT* element) {
  if (element->tag != HTML_TAG_IFRAME && element->tag != HTML_TAG_FRAME) return nullptr;
  VOZU* host = JsHostOf(the, element);
  VOZU* frame = host && host->page && JsElementHooks().subpage ? JsElementHooks().subpage(host->page, element) : nullptr;
  // Objects belong to one machine, so a frame running on another one cannot hand over its document
  // or location. A frame that is not ready yet also counts as none.
  return frame && frame->machine == the && frame->ready ? frame : nullptr;
}

void ReturnOrNull(sxMachine* the, sxSlot* object) {
  if (object)
    JsReturnObject(the, object);
  else
    JsReturnNull(the);
}

void JsElementGetProperty(sxMachine* the) {
  sxSlot* target = JsTarget(the);
  uint16_t ID = target->ID;
  // Handles named properties only. An index of 0 or more marks an indexed read, which gets no
  // answer here.
  if (!ID || target->value.integer >= 0) return;
  HTML_NODE* node = JsThisNode(the);
  HTML_ELMT* element = node && node->IsElement() ? node->AsElement() : nullptr;
  // Object.prototype.toString reads this symbol, so the title shows up as in "[object
  // HTMLAnchorElement]".
  if (ID == SX_ID_SYMBOL_TO_STRING_TAG && element) {
    TEXT<char16_t> title;
    TagTitle(element, title);
    JsReturnText(the, title.data, int32_t(title.count));
    return;
  }
  // A row is looked up for elements only. Most cases return; one that breaks goes on to the
  // general lookup below the switch.
  if (const ROW* row = element ? RowOf(ID) : nullptr) {
    switch (row->field) {
      case E_INNER_HTML:
      case E_OUTER_HTML: {
        // Markup too long for a text is refused whole, never handed out cut;
        // the text is gone before the error jumps out.
        bool whole;
        {
          TEXT<char16_t> text;
          whole = StringizeElement(element, nullptr, 0, text, row->field == E_INNER_HTML ? int(HTML_WRITE_INNER) : 0);
          if (whole) JsReturnText(the, text.data, int32_t(text.count));
        }
        if (!whole)
          JsRefuseLongText(the, int64_t(JS_TEXT_LIMIT) + 1, row->field == E_INNER_HTML ? "innerHTML" : "outerHTML");
        return;
      }
      case E_INNER_TEXT:
      // `text` and `textContent` share this case; only innerText leaves out what is not rendered.
      case E_TEXT: {
        bool whole;
        {
          TEXT<char16_t> text;
          whole = JoinText(element, text, row->field == E_INNER_TEXT);
          if (whole) JsReturnText(the, text.data, int32_t(text.count));
        }
        if (!whole)
          JsRefuseLongText(the, int64_t(JS_TEXT_LIMIT) + 1, row->field == E_INNER_TEXT ? "innerText" : "textContent");
        return;
      }
      case E_TAG_NAME:
      case E_NODE_NAME: {
        TEXT<char16_t> label;
        TagLabel(the, element, label);
        // tagName and localName stay empty for an unknown tag; nodeName alone gets a stand-by
        // label.
        if (!label.count && row->field == E_NODE_NAME) label.Load(u"#element");
        JsReturnText(the, label.data, int32_t(label.count));
        return;
      }
      case E_NODE_TYPE: JsReturnInteger(the, JS_ELEMENT_NODE); return;
      case E_NAMESPACE: {
        ATOM* value = element->FindProperty(HTML_ELMT::NamespaceProperty);
        if (value)
          JsReturnText(the, value->LayItem().data, int32_t(value->LayItem().count));
        else
          JsReturnNull(the);
        return;
      }
      case E_EDITABLE:
        JsReturnConstant(the, (element->attributeFlags & HTML_ATTR_EDITABLE) ? u"true" : u"false");
        return;
      case E_IS_EDITABLE: JsReturnBoolean(the, element->attributeFlags & HTML_ATTR_EDITABLE); return;
      case E_HIDDEN: JsReturnBoolean(the, element->slots[HTML_KEY_HIDDEN] != nullptr); return;
      case E_ATTRIBUTES: JsReturnObject(the, JsMakeCollection(the, JS_COLLECT_ATTRIBUTES, element)); return;
      case E_ELEMENTS: JsReturnObject(the, JsMakeCollection(the, JS_COLLECT_FORM_CONTROLS, element)); return;
      case E_OPTIONS: JsReturnObject(the, JsMakeCollection(the, JS_COLLECT_OPTIONS, element)); return;
      // These four are objects over the element, made by the view code from the property's ID.
      case E_DATASET:
      case E_CLASS_LIST:
      case E_REL_LIST:
      case E_STYLE: JsElementViewProperty(the, element, ID); return;
      case E_WIDTH: ReturnSize(the, element, true); return;
      case E_HEIGHT: ReturnSize(the, element, false); return;
      // The media properties from here to the empty arrays answer fixed values and do not look at
      // the element.
      case E_FALSE: JsReturnBoolean(the, false); return;
      case E_ZERO: JsReturnInteger(the, 0); return;
      case E_DURATION: JsReturnNumber(the, __builtin_inf()); return;
      case E_RATE: JsReturnNumber(the, 1.0); return;
      case E_VOLUME: JsReturnNumber(the, 0.5); return;
      // Each read makes a new array, so two reads do not give the same object.
      case E_EMPTY_ARRAY: JsReturnObject(the, fxMakeArrayObject(the)); return;
      case E_SHADOW_ROOT: ReturnShadowRoot(the, element); return;
      // href and src share this read case, and the row's write column tells which attribute is
      // meant.
      case E_ADDRESS: ReturnResolved(the, element, row->write == W_HREF ? u"href" : u"src"); return;
      case E_CURRENT_SRC: {
        const char16_t* src = element->tag == HTML_TAG_IMG || element->tag == HTML_TAG_AUDIO ||
                                      element->tag == HTML_TAG_VIDEO
                                  ? Attribute(element, u"src")
                                  : nullptr;
        // An empty src is not resolved: an empty reference would come out as the page's own
        // address.
        if (src && *src)
          ReturnResolved(the, element, u"src");
        else
          JsReturnEmptyText(the);
        return;
      }
      case E_ADDRESS_PART: {
        // Tags for which the registry has no href answer the empty text. The property ID tells
        // ExplodeAddress which of the ten parts is wanted.
        const char16_t* href = HTML_RGST::FindKey(element->tag, u"href") ? Attribute(element, u"href") : nullptr;
        VOZU* host = JsHostOf(the, element);
        TEXT<char16_t> part;
        if (href && host && host->ExplodeAddress(href, ID, part))
          JsReturnText(the, part.data, int32_t(part.count));
        else
          JsReturnEmptyText(the);
        return;
      }
      // A textarea answers the text of its first child, options and inputs their value attribute
      // or the empty text. A file input is tested first, so that its real path is never shown.
      case E_VALUE:
        if (IsFileInput(element)) {
          ReturnFileValue(the, element);
        } else if (element->tag == HTML_TAG_TEXTAREA) {
          HTML_NODE* first = element->LayFirstBranch();
          if (first && first->IsRecord()) {
            const TEXT<char16_t>& text = static_cast<HTML_TEXT*>(first)->text;
            JsReturnText(the, text.data, int32_t(text.count));
          } else {
            JsReturnEmptyText(the);
          }
        } else if (element->tag == HTML_TAG_OPTION || element->tag == HTML_TAG_INPUT) {
          if (Has(element, u"value"))
            ReturnAttribute(the, element, u"value");
          else
            JsReturnEmptyText(the);
        }
        return;
      case E_DEFAULT_VALUE:
        if (element->tag == HTML_TAG_TEXTAREA || element->tag == HTML_TAG_INPUT) {
          // Unlike `value`, an input without the attribute gives no result here instead of the
          // empty text.
          if (element->tag == HTML_TAG_INPUT)
            ReturnAttribute(the, element, u"value");
          else if (HTML_NODE* first = element->LayFirstBranch(); first && first->IsRecord())
            JsReturnText(the, static_cast<HTML_TEXT*>(first)->text.data,
                         int32_t(static_cast<HTML_TEXT*>(first)->text.count));
        }
        return;
      case E_CHECKED:
        // Once a widget exists it holds the live state, which the user can change; before that the
        // attribute is all there is. defaultChecked reads the attribute in both cases.
        if (element->widget)
          JsReturnBoolean(the, element->widget->state & WsSignaled);
        else
          JsReturnBoolean(the, element->tag == HTML_TAG_INPUT && Has(element, u"checked"));
        return;
      case E_DEFAULT_CHECKED: JsReturnBoolean(the, element->tag == HTML_TAG_INPUT && Has(element, u"checked")); return;
      case E_SELECTED:
      case E_DEFAULT_SELECTED:
        JsReturnBoolean(the, element->tag == HTML_TAG_OPTION && Has(element, u"selected"));
        return;
      case E_DISABLED:
        // The widget keeps the opposite flag, enabled, so the answer is turned round.
        if (element->widget)
          JsReturnBoolean(the, !(element->widget->state & WsEnabled));
        else
          JsReturnBoolean(the, (element->tag == HTML_TAG_INPUT || element->tag == HTML_TAG_OPTION) &&
                                   Has(element, u"disabled"));
        return;
      case E_LABEL:
        if (element->tag == HTML_TAG_OPTION) ReturnAttribute(the, element, u"label");
        return;
      case E_INDEX:
        if (element->tag == HTML_TAG_OPTION) {
          // Counts the options before this one in document order, also those inside groups: the
          // third option gives 2. Outside a select the index is 0.
          int32_t index = 0;
          if (HTML_ELMT* select = element->FindAncestor(HTML_TAG_SELECT))
            for (HTML_NODE* n = select->LayFirstBranch(); n && n != element; n = n->LayNextNodeWithin(select))
              if (n->IsElement() && n->tag == HTML_TAG_OPTION) index++;
          JsReturnInteger(the, index);
        }
        return;
      case E_SELECTED_INDEX:
        // Without a built list no result is set and the property reads as undefined.
        if (LIST_WDGT* list = BuiltList(the, element)) JsReturnInteger(the, list->LaySelected(0));
        return;
      case E_LENGTH: {
        uint16_t kind = element->tag == HTML_TAG_SELECT ? JS_COLLECT_OPTIONS
                        : element->tag == HTML_TAG_FORM ? JS_COLLECT_FORM_CONTROLS
                                                        : 0;
        if (!kind) return;
        sxSlot* collection = JsMakeCollection(the, kind, element);
        int32_t count = 0;
        // The index -1 and the null name ask for no item, so the search is made for its count
        // alone. Other tags than select and form have left above without a result.
        if (collection) JsSearchCollection(the, JsHostOf(the, element), collection, element, nullptr, -1, count);
        JsReturnInteger(the, count);
        return;
      }
      case E_NATURAL: JsReturnInteger(the, 0); return;
      case E_NETWORK_STATE: JsReturnInteger(the, element->document ? 2 : 0); return;
      case E_READY_STATE: JsReturnConstant(the, element->document ? u"loading" : u"complete"); return;
      case E_SRC_OBJECT: {
        sxSlot* cell = JsHostCell(JsThis(the));
        bool media = element->tag == HTML_TAG_AUDIO || element->tag == HTML_TAG_VIDEO;
        // The object a script stored lies in the chain word of the element's own cell, which the
        // write case W_SRC_OBJECT fills. For other tags the word is not read as a source.
        ReturnOrNull(the, media && cell ? JsObjectOf(cell->value.custom.chain) : nullptr);
        return;
      }
      case E_CAPTION: {
        HTML_ELMT* caption = (element->elementFlags & HTML_ELMT_TABLE) || element->tag == HTML_TAG_TABLE
                                 ? element->FindBranch(HTML_TAG_CAPTION)
                                 : nullptr;
        if (caption)
          JsReturnNode(the, caption);
        else
          JsReturnNull(the);
        return;
      }
      case E_CORRESPONDING: {
        HTML_TREE* tree = JsTreeOf(element);
        const char16_t* href = element->tag == HTML_TAG_USE ? Attribute(element, u"href") : nullptr;
        // The id is the reference without its leading hash: "#icon" has length 5, so "icon" is
        // looked up with length 4. A reference without a hash is taken whole.
        ATOM* id = href ? JsAtomFor(the, element, href[0] == u'#' ? href + 1 : href,
                                    fxstrlen(href) - (href[0] == u'#' ? 1 : 0))
                        : nullptr;
        HTML_ELMT* found = tree && id ? tree->FindElement(id) : nullptr;
        if (found)
          JsReturnNode(the, found);
        else
          JsReturnNull(the);
        return;
      }
      case E_OWNER_SVG: {
        HTML_ELMT* svg = element->FindAncestor(HTML_TAG_SVG);
        if (svg && svg != element)
          JsReturnNode(the, svg);
        else
          JsReturnNull(the);
        return;
      }
      case E_FORM: {
        // Only controls have the property; for other elements it stays undefined, while a control
        // outside a form gives null.
        if (!(element->elementFlags & HTML_ELMT_CONTROL) && element->tag != HTML_TAG_INPUT &&
            element->tag != HTML_TAG_SELECT && element->tag != HTML_TAG_TEXTAREA)
          return;
        // An owner the element has on record wins over the form around it.
        HTML_ELMT* form = element->form ? element->form : element->FindAncestor(HTML_TAG_FORM);
        if (form)
          JsReturnNode(the, form);
        else
          JsReturnNull(the);
        return;
      }
      case E_CONTENT:
        if (element->tag == HTML_TAG_TEMPLATE) {
          HTML_TREE* tree = JsTreeOf(element);
          // A template's content is its first child once the tree has normalised it. When that
          // fails, or for other tags such as meta, the content attribute answers.
          if (tree && tree->NormalizeTemplate(element) && element->LayFirstBranch()) {
            JsReturnNode(the, element->LayFirstBranch());
            return;
          }
        }
        if (const char16_t* value = Attribute(element, u"content"))
          JsReturnText(the, value, fxstrlen(value));
        else
          JsReturnEmptyText(the);
        return;
      case E_FRAME_DOCUMENT:
      case E_FRAME_WINDOW:
      case E_FRAME_LOCATION: {
        // Across origins a frame gives no document, window or location.
        // The window of another origin is a distant one.
        VOZU* frame = FrameHost(the, element);
        // The window does not depend on FrameHost and may be a distant one, while document and
        // location are null as soon as the frame is not on this machine.
        sxSlot* object = row->field == E_FRAME_WINDOW     ? JsFrameWindow(the, element)
                         : !frame                         ? nullptr
                         : row->field == E_FRAME_DOCUMENT ? frame->document
                                                          : frame->location;
        ReturnOrNull(the, object);
        return;
      }
      case E_SHEET:
        // Only style and link elements have the property; theirs is null without a sheet.
        if (element->tag != HTML_TAG_STYLE && element->tag != HTML_TAG_LINK) return;
        // The view code answers false when there is no sheet, and the result must then be null
        // instead of undefined.
        if (!JsElementViewProperty(the, element, JS_ID("sheet"))) JsReturnNull(the);
        return;
      case E_READ_ONLY: break;
    }
  }
  // The order below decides who wins: Node properties, then a form's controls, handlers, and last
  // reflected attributes. Each step runs only when the ones before gave nothing.
  JsNodeGetProperty(the);
  if (JsResult(the)->kind != SX_NONE_KIND || !element) return;
  const sxUnit* name = fxName(the, ID);
  if (!name) return;
  int32_t length = fxstrlen(name);
  // A form answers its controls by name. A control called "action" therefore hides the form's
  // attribute of that name.
  if (element->tag == HTML_TAG_FORM) {
    ATOM* atom = JsAtomFor(the, element, name, length);
    sxSlot* controls = atom ? JsMakeCollection(the, JS_COLLECT_FORM_CONTROLS, element) : nullptr;
    int32_t count = 0;
    sxSlot* found = controls ? JsSearchCollection(the, JsHostOf(the, element), controls, element, atom, 0, count)
                             : nullptr;
    if (found) {
      JsReturnObject(the, found);
      return;
    }
  }
  if (unsigned hook = JsHookOfName(name, length)) {
    JsGetHandlerProperty(the, JsHostOf(the, element), element, hook);
    return;
  }
  ReadReflected(the, element, name, length);
}

void WriteFlag(sxMachine* the, HTML_ELMT* element, const char16_t* name, sxSlot* value) {
  int32_t length = fxstrlen(name);
  // Only a value that counts as false removes the attribute; any other sets it to the empty text,
  // since presence alone means on.
  if (JsBooleanOf(value) == 0)
    JsClearAttributeValue(the, element, name, length);
  else
    JsSetAttributeValue(the, element, name, length, u"", 0, 1);
}

void WriteAttribute(sxMachine* the, HTML_ELMT* element, const char16_t* name, sxSlot* value) {
  TEXT<char16_t> text;
  // Null and undefined become the empty text here, not the words "null" and "undefined".
  ValueText(the, value, text);
  JsSetAttributeValue(the, element, name, fxstrlen(name), text.data, int32_t(text.count), 1);
}

void JsElementSetProperty(sxMachine* the) {
  sxSlot* target = JsTarget(the);
  uint16_t ID = target->ID;
  if (!ID || target->value.integer >= 0) return;
  // The value to write lies in the result slot. Setting its kind to none tells the engine that the
  // write is done; otherwise the engine still has it to deal with.
  sxSlot* value = JsResult(the);
  HTML_NODE* node = JsThisNode(the);
  HTML_ELMT* element = node && node->IsElement() ? node->AsElement() : nullptr;
  if (const ROW* row = element ? RowOf(ID) : nullptr) {
    switch (row->write) {
      case W_DEFAULT: goto fallback;
      // Nothing is changed, but the value is still cleared below, so the write leaves no property
      // on the script object.
      case W_IGNORED: break;
      case W_FLAG: WriteFlag(the, element, row->name, value); break;
      case W_HTML: WriteMarkup(the, element, value); break;
      case W_TEXT: WriteText(the, element, value); break;
      case W_CLASS: WriteAttribute(the, element, u"class", value); break;
      case W_WIDTH: WriteAttribute(the, element, u"width", value); break;
      case W_HEIGHT: WriteAttribute(the, element, u"height", value); break;
      case W_HREF: WriteAttribute(the, element, u"href", value); break;
      case W_SRC: WriteAttribute(the, element, u"src", value); break;
      case W_LABEL: {
        // Converted beforehand, so null gives the label "null"; WriteAttribute alone would make it
        // empty.
        fxToString(the, value);
        WriteAttribute(the, element, u"label", value);
        break;
      }
      case W_VALUE:
        if (IsFileInput(element)) {
          // Scripts may only clear a file input.
          const sxUnit* units;
          int32_t length;
          if (element->widget && JsTextOf(value, units, length) && length == 0) element->widget->SetValue(VRNT(), 0);
          break;
        }
        if (element->tag == HTML_TAG_OPTION || element->tag == HTML_TAG_INPUT) WriteAttribute(the, element, u"value", value);
        break;
      case W_CHECKED:
        // As in reading, the widget's live state is written once it exists, and the attribute only
        // before that.
        if (element->widget)
          element->widget->SetSignaled(JsBooleanOf(value) != 0, JS_WIDGET_REDRAW);
        else
          WriteFlag(the, element, u"checked", value);
        break;
      case W_DISABLED: WriteFlag(the, element, u"disabled", value); break;
      case W_SELECTED: WriteFlag(the, element, u"selected", value); break;
      case W_HANDLED:
        if (row->field == E_SELECTED_INDEX)
          if (LIST_WDGT* list = BuiltList(the, element)) list->SetSelected(ListIndex(value), 0);
        break;
      case W_SRC_OBJECT: {
        sxSlot* cell = JsHostCell(JsThis(the));
        sxSlot* object = JsObjectOf(value);
        // Held in the data word the collector follows.
        if (cell && object && (element->tag == HTML_TAG_AUDIO || element->tag == HTML_TAG_VIDEO)) {
          // The collector must hear of the old link before it is overwritten, or a collection
          // under way could miss the object it led to.
          fxMarkLinkBarrier(the, cell->value.custom.chain);
          cell->value.custom.chain = object;
        }
        break;
      }
      case W_OUTER_HTML: WriteOuterMarkup(the, element, value); break;
    }
    // Every row except the W_DEFAULT ones ends here, also when its case found nothing to do.
    value->kind = SX_NONE_KIND;
    return;
  }
fallback:
  JsNodeSetProperty(the);
  // None means the Node hook took the value. Objects that are no elements have nothing more to
  // try.
  if (value->kind == SX_NONE_KIND || !element) return;
  const sxUnit* name = fxName(the, ID);
  if (!name) return;
  int32_t length = fxstrlen(name);
  if (unsigned hook = JsHookOfName(name, length)) {
    const sxUnit* units;
    int32_t textLength;
    // Text given to a handler property is stored as the attribute, like a handler written in
    // markup; functions and other values go to JsSetHandlerProperty.
    if (JsTextOf(value, units, textLength) && textLength <= JS_TEXT_LIMIT) {
      JsSetAttributeValue(the, element, name, length, units, textLength, 1);
      value->kind = SX_NONE_KIND;
      return;
    }
    JsSetHandlerProperty(the, JsHostOf(the, element), element, hook, name);
    return;
  }
  // Private-looking names, overlong names and objects never become attributes. The value keeps its
  // kind, so the engine can store it as an ordinary property.
  if (!length || name[0] == u'_' || length > JS_REFLECTED_NAME_LIMIT || JsObjectOf(value)) return;
  TEXT<char16_t> text;
  ValueText(the, value, text);
  TEXT<char16_t> html(name, length);
  VOZU::DomToHtml(html);
  // Only an attribute that was really taken clears the value; any other name stays a plain script
  // property.
  if (JsSetAttributeValue(the, element, html.data, int32_t(html.count), text.data, int32_t(text.count), 0))
    value->kind = SX_NONE_KIND;
}

}  // namespace

// Ties the method table and the two property hooks to the class. Both hooks call the Node hooks
// themselves, so Node properties work on elements without an entry here.
const sxClassRecord _JsElementClass = {
    VOZU_CLASS_ELEMENT, VozuNameID(u"Element"), nullptr, ElementMethods(), nullptr, nullptr, JsElementGetProperty,
    JsElementSetProperty, nullptr, JsElementResolveSpecies, JsElementConstruct, 2,
};
