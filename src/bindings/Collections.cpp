/*
 * Presents parts of the tree to scripts as indexed and named lists. A collection object holds its
 * kind in its cell's ID, its root node in the native pointer, and a filter and an array or memo in
 * its two data words. Items, lengths, iteration and named access mostly meet in
 * JsSearchCollection, which reads an array, an element's attributes or the tree itself.
 * Tree-walking kinds hold no list of members, so they follow changes of the tree. Tag collections
 * shorten repeated walks with a memo that is dropped as soon as the tree's edit stamp moves.
 */
#include "bindings/Collections.h"

#include "bindings/NavigatorClass.h"

#include "bindings/AttributeAccess.h"
#include "bindings/BindingConventions.h"
#include "bindings/DistantWindows.h"
#include "bindings/EventTargets.h"
#include "bindings/NodeClass.h"
#include "html/HtmlElement.h"
#include "html/HtmlRegistry.h"
#include "html/HtmlTree.h"

namespace {

// The slot of the element's name attribute: the one its configuration
// chose, else the registry's "name" of its tag.
unsigned NamingSlot(const HTML_ELMT* element) {
  unsigned key = element->naming ? element->naming : HTML_RGST::FindKey(element->tag, u"name");
  // Zero means that the element has no usable slot for its name; callers then look the property up
  // by its spelling. The upper bound matters because the result indexes the slots array.
  return key >= 1 && key < HTML_KEY_SLOTS ? key : 0;
}

// Texts are compared as atoms, by pointer, so the name must have been atomized by the page. The id
// is tried before the name.
bool IsKnownAs(const HTML_ELMT* element, const ATOM* atom) {
  if (!atom) return false;
  if (element->slots[HTML_KEY_ID] == atom) return true;
  unsigned key = NamingSlot(element);
  return key ? element->slots[key] == atom : element->FindProperty(u"name") == atom;
}

bool IsGenerated(const HTML_NODE* node) {
  return node->IsElement() && (node->AsElement()->elementFlags & HTML_ELMT_GENERATED);
}

// A form set on the element itself wins over the form it stands in.
HTML_ELMT* FormOwner(HTML_ELMT* element) {
  if (element->form) return element->form;
  return element->FindAncestor(HTML_TAG_FORM);
}

// Whether a node is a member of a tree-walking collection.
bool IsMember(uint16_t kind, HTML_NODE* node, HTML_NODE* root, void* word0) {
  // Decided before the element test, so that text records count among the child nodes.
  if (kind == JS_COLLECT_CHILD_NODES) return !JsIsHidden(node);
  if (!node->IsElement()) return false;
  HTML_ELMT* element = node->AsElement();
  // Stands before the test for generated elements, so generated options are members too, while the
  // kinds below leave such elements out.
  if (kind == JS_COLLECT_OPTIONS) return node->tag == HTML_TAG_OPTION || node->tag == HTML_TAG_OPTGROUP;
  if (IsGenerated(node)) return false;
  switch (kind) {
    case JS_COLLECT_ELEMENTS: return true;
    case JS_COLLECT_ANCHORS:
      // An anchor counts only if its name slot is filled, which lets IsKnown read that slot
      // without a further check.
      return node->tag == HTML_TAG_A && NamingSlot(element) && element->slots[NamingSlot(element)];
    case JS_COLLECT_EMBEDS: return node->tag == HTML_TAG_EMBED;
    case JS_COLLECT_FORMS: return node->tag == HTML_TAG_FORM;
    case JS_COLLECT_FRAMES: return (element->elementFlags & HTML_ELMT_FRAMED) != 0;
    case JS_COLLECT_IMAGES: return node->tag == HTML_TAG_IMG;
    case JS_COLLECT_LINKS: return (element->elementFlags & HTML_ELMT_HYPERLINK) != 0;
    case JS_COLLECT_SCRIPTS: return node->tag == HTML_TAG_SCRIPT;
    case JS_COLLECT_STYLE_SHEETS: return (element->elementFlags & HTML_ELMT_SHEET) != 0;
    // For this kind word0 is the wanted name as an atom; for tag collections it is a tag number,
    // or JS_TAG_ANY for all tags.
    case JS_COLLECT_BY_NAME:
      return NamingSlot(element) ? element->slots[NamingSlot(element)] == word0
                                 : element->FindProperty(u"name") == word0;
    case JS_COLLECT_BY_TAG:
      return !JsIsHidden(node) && (uintptr_t(word0) == JS_TAG_ANY || node->tag == uintptr_t(word0));
    case JS_COLLECT_CHILDREN: return !JsIsHidden(node);
    case JS_COLLECT_FORM_CONTROLS:
      // A control that lies inside this form but belongs to another one is left out.
      return (element->elementFlags & HTML_ELMT_CONTROL) && FormOwner(element) == root;
    default: return false;
  }
}

// Called on nodes that have passed IsMember. Anchors answer to their name alone, while other
// members answer to their id as well.
bool IsKnown(uint16_t kind, HTML_NODE* node, ATOM* name) {
  if (!node->IsElement()) return false;
  HTML_ELMT* element = node->AsElement();
  if (kind == JS_COLLECT_ANCHORS) return element->slots[NamingSlot(element)] == name;
  return IsKnownAs(element, name);
}

// These kinds step from sibling to sibling; the other tree-walking kinds go through the whole
// subtree.
bool WalksChildren(uint16_t kind) { return kind == JS_COLLECT_CHILD_NODES || kind == JS_COLLECT_CHILDREN; }

// The item a member stands for: most are the node's object.
sxSlot* ItemOf(sxMachine* the, VOZU* host, uint16_t kind, HTML_NODE* node) {
  // The sheet object is made at the time of the lookup, with the element as its native pointer,
  // and is not taken from the node's own object.
  if (kind == JS_COLLECT_STYLE_SHEETS) return fxMakeCustomObject(the, 61, 1, node, nullptr, nullptr);
  // A frame stands for its page's window; one without a page for itself.
  if (kind == JS_COLLECT_FRAMES && node->IsElement())
    if (sxSlot* window = JsFrameWindow(the, node->AsElement())) return window;
  return host->GrantReflection(node);
}

// Follows the count convention of JsSearchCollection: a hit by index gives index + 1, a miss by
// index gives the length, and a search by name gives 0. Index -1 therefore asks for the length.
sxSlot* SearchArray(sxMachine* the, sxSlot* array, ATOM* name, int32_t index, int32_t& count) {
  count = 0;
  if (!array || !fxIsKind(array, SX_ARRAY_KIND)) return nullptr;
  int32_t length = fxGetArrayLength(the, array, array->next);
  if (name) {
    for (int32_t i = 0; i < length; i++) {
      sxSlot* item = JsObjectOf(fxGetArrayProperty(the, array->next, i));
      HTML_NODE* node = JsNodeOf(item);
      // Entries that are not elements are passed over, as they have neither id nor name.
      if (node && node->IsElement() && IsKnownAs(node->AsElement(), name)) return item;
    }
    return nullptr;
  }
  if (index >= 0 && index < length) {
    count = index + 1;
    return JsObjectOf(fxGetArrayProperty(the, array->next, index));
  }
  count = length;
  return nullptr;
}

// Attributes are no nodes of the tree, so an attribute object is built for the one found. By name,
// count stays 0; by index it follows the same convention as the array search.
sxSlot* SearchAttributes(sxMachine* the, HTML_NODE* root, ATOM* name, int32_t index, int32_t& count) {
  count = 0;
  if (!root->IsElement()) return nullptr;
  HTML_ELMT* element = root->AsElement();
  TEXT<char16_t> spelled;
  if (name) {
    int32_t at;
    const TEXT<char16_t>& wanted = name->LayItem();
    const char16_t* value = JsFindAttributeValue(element, wanted.data, int32_t(wanted.count), spelled, at);
    return value ? JsMakeAttr(the, element, spelled, value) : nullptr;
  }
  // Set before the range test, so that a miss, or index -1, reports the number of attributes.
  count = JsCountAttributes(element);
  if (index < 0 || index >= count) return nullptr;
  const char16_t* value = JsGetAttributeValue(element, index, spelled);
  if (!value) return nullptr;
  count = index + 1;
  return JsMakeAttr(the, element, spelled, value);
}

}  // namespace

sxSlot* JsMakeTagMemo(sxMachine* the) {
  // The element of the last lookup rides in the native pointer, its full
  // index in the first data word; the second data word holds a record of
  // the tree's edit stamp (native pointer) and the length plus one (first
  // data word, 0 while unknown), both learned at that stamp.
  sxSlot* memo = fxMakeCustomObject(the, JS_CLASS_COLLECTION, 0, nullptr, nullptr, nullptr);
  if (!memo) return nullptr;
  // Held because making the second object may start a collection while nothing else refers to the
  // first. The hold ends once the two are linked.
  fxHoldLocally(the, memo);
  sxSlot* counts = fxMakeCustomObject(the, JS_CLASS_COLLECTION, 0, nullptr, nullptr, nullptr);
  // Without the counts record the memo is still returned, but TAG_MEMO finds it incomplete and
  // does not use it.
  if (counts) memo->next->value.custom.chain = counts;
  fxStopHolding(the, memo);
  return memo;
}

// What the two words mean depends on the kind. The native pointer must be the root node, because
// the methods cast it back to one unchecked.
sxSlot* JsMakeCollection(sxMachine* the, uint16_t kind, HTML_NODE* root, void* word0, sxSlot* word1) {
  return fxMakeCustomObject(the, JS_CLASS_COLLECTION, kind, root, word0, word1);
}

namespace {

// What a tag collection learned of its tree, good while the tree's edit
// stamp stays: the last item found and its index, and the length.
struct TAG_MEMO {
  sxSlot* object = nullptr;  // last item: native pointer; its index: first data word
  sxSlot* cell = nullptr;
  sxSlot* counts = nullptr;  // stamp: native pointer; length + 1: first data word
  sxSlot* countsCell = nullptr;

  // A null cell, given for kinds other than tag collections, leaves the fields null. The readers
  // then answer "unknown" and the Keep methods do nothing, so the search needs no separate path.
  explicit TAG_MEMO(sxSlot* collectionCell) {
    if (!collectionCell) return;
    object = JsObjectOf(collectionCell->value.custom.chain);
    cell = JsHostCell(object, JS_CLASS_COLLECTION);
    counts = cell ? JsObjectOf(cell->value.custom.chain) : nullptr;
    countsCell = JsHostCell(counts, JS_CLASS_COLLECTION);
    if (!countsCell) {
      // Clearing cell switches the whole memo off, since the other methods test just that field.
      object = cell = nullptr;
      return;
    }
    // Any link made or broken since forgets both.
    uint64_t stamp = HtmlTreeEditStamp();
    if (reinterpret_cast<uintptr_t>(counts->value.instance.data) != stamp) {
      counts->value.instance.data = reinterpret_cast<void*>(uintptr_t(stamp));
      // Zero stands for an unknown length, which Length() returns as -1. A known length of 0 is
      // stored as 1, so an empty collection is not mistaken for an unknown one.
      countsCell->value.custom.data = nullptr;
      // The node pointer is not owned. It has to go when the stamp moves, because the node may
      // have left the tree since.
      object->value.instance.data = nullptr;
      cell->value.custom.data = nullptr;
    }
  }
  bool Usable() const { return cell != nullptr; }
  HTML_NODE* Item() const { return cell ? static_cast<HTML_NODE*>(object->value.instance.data) : nullptr; }
  intptr_t Index() const { return cell ? intptr_t(cell->value.custom.data) : -1; }
  int32_t Length() const { return cell ? int32_t(intptr_t(countsCell->value.custom.data) - 1) : -1; }
  void KeepItem(HTML_NODE* n, intptr_t index) {
    if (!cell) return;
    object->value.instance.data = n;
    cell->value.custom.data = reinterpret_cast<void*>(index);
  }
  void KeepLength(int32_t length) {
    if (cell) countsCell->value.custom.data = reinterpret_cast<void*>(intptr_t(length) + 1);
  }
};

}  // namespace

sxSlot* JsSearchCollection(sxMachine* the, VOZU* host, sxSlot* collection, HTML_NODE* root, ATOM* name,
                           int32_t index, int32_t& count) {
  count = 0;
  sxSlot* cell = JsHostCell(collection, JS_CLASS_COLLECTION);
  uint16_t kind = cell ? cell->ID : 0;
  // Kind 0 belongs to the memo objects, which share this class but are no collections, so they are
  // refused with the kinds out of range.
  if (!cell || !host || !root || kind == 0 || kind > JS_COLLECT_PLUGINS) return nullptr;
  switch (kind) {
    case JS_COLLECT_BY_CLASS:
    // These kinds carry a finished array in the second data word, so no tree is walked for them.
    case JS_COLLECT_SELECTED: return SearchArray(the, JsObjectOf(cell->value.custom.chain), name, index, count);
    case JS_COLLECT_ATTRIBUTES: return SearchAttributes(the, root, name, index, count);
    // These find nothing here and report a count of 0. Reads of MIME types and plug-ins are sent
    // to the navigator's code by the property getter.
    case JS_COLLECT_NOTHING:
    case JS_COLLECT_FILES:
    case JS_COLLECT_MIME_TYPES:
    case JS_COLLECT_PLUGINS: return nullptr;
    default: break;
  }
  void* word0 = cell->value.custom.data;
  bool children = WalksChildren(kind);
  // Both ways of stepping end in null, which is what ends the loop below.
  auto next = [children, root](HTML_NODE* n) { return children ? n->peer : n->LayNextNodeWithin(root); };
  HTML_NODE* start = root->branch;
  int32_t position = 0;
  // A tag collection knows its length, and resumes an index loop where the
  // last lookup ended, while its tree keeps its shape.
  TAG_MEMO memo(kind == JS_COLLECT_BY_TAG ? cell : nullptr);
  // A request for the length, answered without a walk once a full walk has counted the members.
  if (!name && index < 0 && memo.Length() >= 0) {
    count = memo.Length();
    return nullptr;
  }
  // An index past the known length, such as the last test of a script's loop, also needs no walk.
  if (!name && index >= 0 && memo.Length() >= 0 && index >= memo.Length()) {
    count = memo.Length();
    return nullptr;
  }
  HTML_NODE* last = memo.Item();
  // Resuming is right only for the index directly after the kept one, with the kept node still a
  // member under this root. After a lookup of 4, a lookup of 5 starts behind that node with
  // position 5, because five members lie before it. The membership test is repeated since hiding a
  // node need not move the edit stamp.
  if (!name && last && index > 0 && memo.Index() == index - 1 && root->Contains(last) && last != root &&
      IsMember(kind, last, root, word0)) {
    start = next(last);
    position = index;
  }
  for (HTML_NODE* n = start; n; n = next(n)) {
    if (!IsMember(kind, n, root, word0)) continue;
    // With index -1 and no name the comparison never holds, so the walk runs to the end and counts
    // the members.
    if (name ? IsKnown(kind, n, name) : position == index) {
      // A hit by name is kept with index -1, as its position was not asked for. No later lookup
      // resumes from it, because resuming needs an index above 0.
      memo.KeepItem(n, name ? -1 : index);
      count = name ? 0 : index + 1;
      return ItemOf(the, host, kind, n);
    }
    position++;
  }
  // The walk has run off the end, so position is the full number of members. That holds for a
  // resumed walk too, because it began counting at index.
  count = name ? 0 : position;
  if (!name) memo.KeepLength(position);
  return nullptr;
}

namespace {

struct COLLECTION_CALL {
  sxSlot* object;
  sxSlot* cell;
  HTML_NODE* root;
  VOZU* host;
};

// False means that the call must not go on. The fields are filled either way, so callers may use
// them just after a true answer.
bool ThisCollection(sxMachine* the, COLLECTION_CALL& call) {
  call.object = JsThis(the);
  call.cell = JsHostCell(call.object, JS_CLASS_COLLECTION);
  call.root = call.object ? static_cast<HTML_NODE*>(call.object->value.instance.data) : nullptr;
  call.host = JsHostOf(the, call.root);
  return call.cell && call.host && call.root;
}

sxSlot* Lookup(sxMachine* the, COLLECTION_CALL& call, ATOM* name, int32_t index) {
  int32_t count;
  return JsSearchCollection(the, call.host, call.object, call.root, name, index, count);
}

// Index -1 matches no member, so the search ends by reporting the length.
int32_t CountOf(sxMachine* the, COLLECTION_CALL& call) {
  int32_t count;
  JsSearchCollection(the, call.host, call.object, call.root, nullptr, -1, count);
  return count;
}

// Null when there is no page to hold atoms or the text is too long; callers take that as no such
// item.
ATOM* AtomOf(VOZU* host, const sxUnit* units, int32_t length) {
  if (!host->page || length > JS_TEXT_LIMIT) return nullptr;
  return host->page->Atomize(units, length);
}

void ReturnFound(sxMachine* the, sxSlot* item) { JsReturnObject(the, item); }

void JsCollectionItem(sxMachine* the) {
  COLLECTION_CALL call;
  if (!ThisCollection(the, call)) return;
  int32_t index = JsIntegerOf(JsArg(the, 0));
  // A negative index must not reach the search, where it would mean a request for the length.
  if (index < 0) return;
  ReturnFound(the, Lookup(the, call, nullptr, index));
}

void JsCollectionNamed(sxMachine* the) {
  COLLECTION_CALL call;
  const sxUnit* units;
  int32_t length;
  if (!ThisCollection(the, call) || !JsTextOf(JsArg(the, 0), units, length)) return;
  ATOM* atom = AtomOf(call.host, units, length);
  ReturnFound(the, atom ? Lookup(the, call, atom, -1) : nullptr);
}

// The name (and value) texts of an attribute object argument.
bool AttributeArgument(sxMachine* the, COLLECTION_CALL& call, TEXT<char16_t>& name) {
  // Limited to the attribute collection of an element, so the callers may treat the root as an
  // element without testing it again.
  if (!ThisCollection(the, call) || call.cell->ID != JS_COLLECT_ATTRIBUTES || !call.root->IsElement()) return false;
  sxSlot* object = JsObjectOf(JsArg(the, 0));
  if (!object) return false;
  const sxUnit* units;
  int32_t length;
  if (!JsTextOf(call.host->GetProperty(object, SX_ID_NAME), units, length) || length <= 0) return false;
  name.Load(units, length);
  // The copy must have its full length, else a shortened name could reach a different attribute.
  return name.count == length;
}

void JsCollectionSetNamed(sxMachine* the) {
  COLLECTION_CALL call;
  TEXT<char16_t> name;
  if (!AttributeArgument(the, call, name)) return;
  sxSlot* object = JsObjectOf(JsArg(the, 0));
  sxSlot* found = call.host->GetProperty(object, SX_ID_VALUE);
  if (!found) return;
  // Converted on a copy, which leaves the value held by the attribute object as it was.
  sxSlot value = *found;
  TEXT<char16_t> text;
  if (value.kind != SX_UNDEFINED_KIND && value.kind != SX_NULL_KIND) {
    fxToString(the, &value);
    const sxUnit* units;
    int32_t length;
    if (JsTextOf(&value, units, length)) text.Load(units, length);
  }
  // An undefined or null value leaves text without a buffer, and the attribute is then set to an
  // empty string.
  JsSetAttributeValue(the, call.root->AsElement(), name.data, int32_t(name.count), text.data ? text.data : u"",
                      int32_t(text.count), 1);
}

void JsCollectionRemoveNamed(sxMachine* the) {
  COLLECTION_CALL call;
  TEXT<char16_t> name;
  if (AttributeArgument(the, call, name))
    JsClearAttributeValue(the, call.root->AsElement(), name.data, int32_t(name.count));
}

void JsCollectionForEach(sxMachine* the) {
  COLLECTION_CALL call;
  if (!ThisCollection(the, call)) return;
  sxSlot* array = JsObjectOf(call.cell->value.custom.chain);
  sxSlot* callback = JsObjectOf(JsArg(the, 0));
  // Runs over collections that carry an array; without one, or without a callback, nothing is
  // called.
  if (!array || !fxIsKind(array, SX_ARRAY_KIND) || !callback) return;
  sxSlot* self = fxArgCount(the) >= 2 ? JsObjectOf(JsArg(the, 1)) : nullptr;
  // Read once before the loop, so entries that a callback adds to the array are not visited.
  int32_t length = fxGetArrayLength(the, array, array->next);
  for (int32_t i = 0; i < length; i++) {
    sxSlot* item = fxGetArrayProperty(the, array->next, i);
    if (!item) continue;
    sxSlot arguments[3] = {};
    arguments[0] = *item;
    // The copy brings along the link to the entry's neighbour in the array, which must not enter
    // the argument list.
    arguments[0].next = nullptr;
    fxInteger(the, &arguments[1], i);
    fxReference(the, &arguments[2], call.object);
    sxSlot ignored = {};
    fxCallFunction(the, callback, self, 3, arguments, &ignored);
  }
}

void JsCollectionNext(sxMachine* the) {
  sxSlot* iterator = JsThis(the);
  // The iterator's slots are expected in this order: the result object, the collection, the
  // counter. The result object in turn holds the value and then the done flag.
  sxSlot* resultCell = iterator ? iterator->next : nullptr;
  sxSlot* result = resultCell ? JsObjectOf(resultCell) : nullptr;
  if (!result || !resultCell->next || !resultCell->next->next) return;
  sxSlot* value = result->next;
  sxSlot* done = value->next;
  sxSlot* iterable = resultCell->next;
  sxSlot* counter = iterable->next;
  // The same result object is returned at each step and updated in place below, so a script that
  // keeps it sees it change.
  JsReturnObject(the, result);
  // Once done, the iterator stays done, even if the collection grows later.
  if (done->value.boolean) return;
  int32_t index = JsIntegerOf(counter);
  if (index < 0) return;
  sxSlot* collection = JsObjectOf(iterable);
  sxSlot* cell = JsHostCell(collection, JS_CLASS_COLLECTION);
  sxSlot* item = nullptr;
  if (cell) {
    sxSlot* array = JsObjectOf(cell->value.custom.chain);
    if (array && fxIsKind(array, SX_ARRAY_KIND)) {
      int32_t count;
      item = SearchArray(the, array, nullptr, index, count);
    } else {
      int32_t count;
      HTML_NODE* root = static_cast<HTML_NODE*>(collection->value.instance.data);
      // Looks the index up in the collection as it is now. Over three unchanging members the
      // counter finds items at 0, 1 and 2, and the miss at 3 sets done.
      item = JsSearchCollection(the, JsHostOf(the, root), collection, root, nullptr, index, count);
    }
  }
  if (item) {
    fxReference(the, value, item);
    fxInteger(the, counter, index + 1);
  } else {
    fxBoolean(the, done, 1);
  }
}

void JsCollectionIterator(sxMachine* the) { JsReturnIterator(the, JS_CLASS_COLLECTION, JsCollectionNext); }

void JsCollectionToArray(sxMachine* the) {
  COLLECTION_CALL call;
  if (!ThisCollection(the, call)) return;
  sxSlot* own = JsObjectOf(call.cell->value.custom.chain);
  if (own && fxIsKind(own, SX_ARRAY_KIND)) {
    // Returns the collection's own array and not a copy, so changes a script makes to it show in
    // the collection.
    JsReturnObject(the, own);
    return;
  }
  sxSlot* array = fxMakeArrayObject(the);
  if (!array) return;
  // Held through the loop, because making the items may start a collection before the array has
  // reached the script.
  fxHoldLocally(the, array);
  for (int32_t i = 0;; i++) {
    sxSlot* item = Lookup(the, call, nullptr, i);
    // The first missing index ends the loop, so the length need not be known beforehand.
    if (!item) break;
    sxSlot value = {};
    fxReference(the, &value, item);
    call.host->AppendArrayItem(array, &value);
  }
  fxStopHolding(the, array);
  JsReturnObject(the, array);
}

const char16_t* TagOf(uint16_t kind) {
  switch (kind) {
    case JS_COLLECT_STYLE_SHEETS: return u"StyleSheetList";
    case JS_COLLECT_SELECTED:
    case JS_COLLECT_CHILD_NODES:
    case JS_COLLECT_CHILDREN: return u"NodeList";
    case JS_COLLECT_ATTRIBUTES: return u"NamedNodeMap";
    // Also covers kind 0, which the getter passes when the receiver is no usable collection.
    default: return u"HTMLCollection";
  }
}

bool IsDigits(const sxUnit* units, int32_t length) {
  // Nine digits reach at most 999999999, which fits int32_t; a tenth could overflow the sum in the
  // getter.
  if (length <= 0 || length > 9) return false;
  for (int32_t i = 0; i < length; i++)
    if (units[i] < '0' || units[i] > '9') return false;
  return true;
}

void JsCollectionGetProperty(sxMachine* the) {
  sxSlot* target = JsTarget(the);
  uint16_t ID = target->ID;
  COLLECTION_CALL call;
  bool usable = ThisCollection(the, call);
  // Answered before the test for usability, so the tag can also be read from an object without a
  // root, such as a prototype.
  if (ID == SX_ID_SYMBOL_TO_STRING_TAG) {
    JsReturnConstant(the, TagOf(usable ? call.cell->ID : 0));
    return;
  }
  if (!usable) return;
  // Must come before the index, length and name cases, because the search finds nothing for these
  // two kinds.
  if (call.cell->ID == JS_COLLECT_MIME_TYPES || call.cell->ID == JS_COLLECT_PLUGINS) {
    JsNavigatorCollectionItem(the, call.cell->ID, call.root, ID, ID ? -1 : target->value.integer);
    return;
  }
  if (!ID && target->value.integer >= 0) {
    sxSlot* item = Lookup(the, call, nullptr, target->value.integer);
    if (item)
      JsReturnObject(the, item);
    else
      fxUndefined(the, JsResult(the));
    return;
  }
  // Tested before the names, so a member named "length" cannot hide the number of members.
  if (ID == SX_ID_LENGTH) {
    JsReturnInteger(the, CountOf(the, call));
    return;
  }
  // Symbols name no item.
  const sxUnit* name = ID >= SX_SYMBOL_ID_COUNT ? fxName(the, ID) : nullptr;
  if (!name) return;
  int32_t length = fxstrlen(name);
  ATOM* atom = AtomOf(call.host, name, length);
  sxSlot* item = atom ? Lookup(the, call, atom, -1) : nullptr;
  // Digits spelled as a name count as an index, but a member with that id or name comes first.
  // "12" builds 1 and then 12.
  if (!item && IsDigits(name, length)) {
    int32_t index = 0;
    for (int32_t i = 0; i < length; i++) index = index * 10 + (name[i] - '0');
    item = Lookup(the, call, nullptr, index);
  }
  // A name that finds nothing leaves the result as it was on entry, unlike a missed index, which
  // sets undefined.
  if (item) JsReturnObject(the, item);
}

// options[i] = node or null: replaces, removes or appends an option.
void AssignOption(sxMachine* the, COLLECTION_CALL& call, int32_t position) {
  HTML_NODE* select = call.root;
  HTML_TREE* tree = JsTreeOf(select);
  if (select->tag != HTML_TAG_SELECT || !tree || position < 0) return;
  HTML_NODE* old = nullptr;
  int32_t count = 0;
  // Counts options and option groups in tree order, as IsMember does, so position matches the
  // index a script reads. A position past the last one leaves old null, and the node is appended.
  for (HTML_NODE* n = select->branch; n && !old; n = n->LayNextNodeWithin(select))
    if (n->IsElement() && (n->tag == HTML_TAG_OPTION || n->tag == HTML_TAG_OPTGROUP) && count++ == position) old = n;
  // Taken before the tree changes, because removing the old option breaks its links.
  HTML_NODE* oldNext = old ? old->peer : nullptr;
  HTML_NODE* node = JsNodeOf(JsResult(the));
  // Putting an option where it already stands changes nothing, and a node that contains the select
  // cannot be placed inside it without a loop in the tree.
  if (node && (node == old || node->Contains(select))) return;
  if (node) {
    if (old)
      JsPlaceNode(the, node, old->stem, old);
    else
      JsPlaceNode(the, node, select, nullptr);
  }
  if (old) tree->RemoveNode(old);
  // A select outside the document is changed without an announcement.
  if (!(select->flags & HTML_NODE_IN_DOCUMENT)) return;
  if (node)
    JsAnnounceChild(the, select, node, oldNext, VOZU_CHILD_ADDED);
  else if (old)
    JsAnnounceChild(the, select, old, oldNext, VOZU_CHILD_REMOVED);
}

void JsCollectionSetProperty(sxMachine* the) {
  COLLECTION_CALL call;
  // Index writes to an options collection are the one kind of assignment that has an effect here.
  if (ThisCollection(the, call) && call.cell->ID == JS_COLLECT_OPTIONS && !JsTarget(the)->ID)
    AssignOption(the, call, JsTarget(the)->value.integer);
  // Collections never keep own properties.
  JsResult(the)->kind = SX_NONE_KIND;
}

void JsCollectionEnumerate(sxMachine* the) {
  sxSlot* state = JsResult(the);
  state->ID = 0;
  // Step 0 begins, step 1 advances, and other values end the enumeration. w0 holds the count and
  // w1 the position: with two members w1 goes from -1 to 0 to 1, and the next advance sets w0 to
  // null. The count is taken at the start, so later changes of the tree do not alter it.
  int32_t step = JsTarget(the)->value.integer;
  COLLECTION_CALL call;
  if (step == 0) {
    int32_t count = ThisCollection(the, call) ? CountOf(the, call) : 0;
    state->value.words.w0 = count > 0 ? reinterpret_cast<void*>(intptr_t(count)) : nullptr;
    state->value.words.w1 = reinterpret_cast<void*>(intptr_t(-1));
  } else if (step == 1) {
    intptr_t count = intptr_t(state->value.words.w0);
    intptr_t position = intptr_t(state->value.words.w1) + 1;
    if (position < count) {
      state->value.words.w1 = reinterpret_cast<void*>(position);
    } else {
      state->value.words.w0 = nullptr;
      state->value.words.w1 = reinterpret_cast<void*>(intptr_t(-1));
    }
  } else {
    state->value.words.w0 = nullptr;
    state->value.words.w1 = reinterpret_cast<void*>(intptr_t(-1));
  }
}

void JsCollectionResolveSpecies(sxMachine* the) {
  sxSlot* cell = JsThisCell(the, JS_CLASS_COLLECTION);
  uint16_t kind = cell ? cell->ID : 0;
  uint16_t name = JsTarget(the)->ID;
  bool answer = false;
  // Accepts collections of any kind, so a child node list passes as HTMLCollection as well as
  // NodeList.
  if (name == JS_ID("HTMLCollection"))
    answer = cell != nullptr;
  else if (name == JS_ID("NamedNodeMap"))
    answer = kind == JS_COLLECT_ATTRIBUTES;
  else if (name == JS_ID("NodeList"))
    answer = kind == JS_COLLECT_SELECTED || kind == JS_COLLECT_CHILD_NODES || kind == JS_COLLECT_CHILDREN;
  else if (name == JS_ID("StyleSheetList"))
    answer = kind == JS_COLLECT_STYLE_SHEETS;
  JsReturnBoolean(the, answer);
}

const sxBuilder* CollectionMethods() {
  // Some names share a function: getNamedItem is namedItem, and values is the default iterator.
  // The row of zeros ends the table.
  static const sxBuilder rows[] = {
      {JS_ID("item"), 1, JsCollectionItem},
      {JS_ID("namedItem"), 1, JsCollectionNamed},
      {JS_ID("getNamedItem"), 1, JsCollectionNamed},
      {JS_ID("setNamedItem"), 1, JsCollectionSetNamed},
      {JS_ID("removeNamedItem"), 1, JsCollectionRemoveNamed},
      {JS_ID("forEach"), 2, JsCollectionForEach},
      {SX_ID_SYMBOL_ITERATOR, 0, JsCollectionIterator},
      {JS_ID("values"), 0, JsCollectionIterator},
      {JS_ID("toArray"), 0, JsCollectionToArray},
      {0, 0, nullptr},
  };
  return rows;
}

}  // namespace

const sxClassRecord _JsCollectionClass = {
    JS_CLASS_COLLECTION, VozuNameID(u"HTMLCollection"), nullptr, CollectionMethods(), nullptr, nullptr,
    JsCollectionGetProperty, JsCollectionSetProperty, JsCollectionEnumerate, JsCollectionResolveSpecies,
    JsEmptyConstructor, 0,
};
