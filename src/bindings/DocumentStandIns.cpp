/*
 * Gives scripts thin document, element and attribute classes: making nodes in the page's tree,
 * reading and writing attributes, and leaving other properties to the Node hooks. A call arrives
 * through a method table or a property hook, finds its element from `this` or its tree from the
 * machine's host, copies its arguments into native text and answers through the JsReturn helpers.
 * New nodes start under the tree's holder, outside the document, and the script gets them back to
 * place them itself. A call whose checks fail returns without setting a result, and no error is
 * raised here.
 */
#include "bindings/DocumentStandIns.h"

#include "bindings/AttributeAccess.h"
#include "bindings/BindingConventions.h"
#include "bindings/CharacterDataClass.h"
#include "bindings/Collections.h"
#include "bindings/ElementViews.h"
#include "bindings/EventTargets.h"
#include "bindings/NodeClass.h"
#include "bindings/NodeEvents.h"
#include "bindings/Ranges.h"
#include "bindings/TreeWalkers.h"
#include "html/HtmlElement.h"
#include "html/HtmlRegistry.h"
#include "html/HtmlTree.h"

namespace {

HTML_TREE* PageTree(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  return host ? JsTreeOf(host->rootNode) : nullptr;
}

// Converts the argument in place, so numbers and objects serve as names too. False for a missing
// argument or text over JS_TEXT_LIMIT, and `text` is then left untouched.
bool TextArgument(sxMachine* the, int32_t i, TEXT<char16_t>& text) {
  sxSlot* argument = JsArg(the, i);
  if (!argument) return false;
  fxToString(the, argument);
  const sxUnit* units;
  int32_t length;
  if (!JsTextOf(argument, units, length) || length > JS_TEXT_LIMIT) return false;
  text.Load(units, length);
  // Callers pass text.data straight on as a string, so a null pointer is replaced by a loaded
  // empty literal.
  if (!text.data) text.Load(u"", 0);
  return true;
}

void CreateElement(sxMachine* the) {
  TEXT<char16_t> name;
  HTML_TREE* tree = PageTree(the);
  if (!tree || !TextArgument(the, 0, name) || !name.count) return;
  // The registry is asked first. Only a name it does not know (tag 0) goes to the page, which may
  // grant a custom tag number.
  unsigned tag = HTML_RGST::FindTag(name.data);
  VOZU* host = VOZU::Of(the);
  if (!tag && host->page) tag = host->page->GrantCustomTag(name.data, name.count);
  // Tested before anything is inserted, so a refused name leaves no stray element under the
  // holder.
  if (!tag || tag > HTML_TAG_CUSTOM_LAST) return;
  HTML_ELMT* element = tree->InsertElement(nullptr, HTML_ATTACH_HOLDER);
  if (!element) return;
  element->SetTag(tag);
  JsReturnNode(the, element);
}

// A missing or overlong argument does not stop the call: the record is still made, with the text
// as it was constructed. The type is set before scripts see the node, since text and comments are
// both HTML_TEXT records.
void CreateRecord(sxMachine* the, unsigned type) {
  TEXT<char16_t> text;
  HTML_TREE* tree = PageTree(the);
  if (!tree) return;
  TextArgument(the, 0, text);
  HTML_TEXT* record = tree->InsertRecord(nullptr, HTML_ATTACH_HOLDER);
  if (!record) return;
  record->text = text;
  JsSetRecordType(record, type);
  JsReturnNode(the, record);
}

void CreateTextNode(sxMachine* the) { CreateRecord(the, JS_RECORD_TEXT); }
void CreateComment(sxMachine* the) { CreateRecord(the, JS_RECORD_COMMENT); }

// A fragment is a plain node, neither element nor record.
void CreateFragment(sxMachine* the) {
  HTML_TREE* tree = PageTree(the);
  HTML_NODE* node = tree ? tree->InsertNode(nullptr, HTML_ATTACH_HOLDER) : nullptr;
  if (node) JsReturnNode(the, node);
}

HTML_ELMT* ThisElement(sxMachine* the) {
  HTML_NODE* node = JsThisNode(the);
  return node && node->IsElement() ? node->AsElement() : nullptr;
}

void GetAttribute(sxMachine* the) {
  HTML_ELMT* element = ThisElement(the);
  TEXT<char16_t> name, spelled;
  if (!element || !TextArgument(the, 0, name)) return;
  int32_t index;
  const char16_t* value = JsFindAttributeValue(element, name.data, int32_t(name.count), spelled, index);
  if (value)
    JsReturnText(the, value, fxstrlen(value));
  else
    JsReturnNull(the);
}

void SetAttribute(sxMachine* the) {
  HTML_ELMT* element = ThisElement(the);
  TEXT<char16_t> name, value;
  // The count is tested first, then the name is converted before the value, so a script's own
  // conversions run in that order.
  if (!element || fxArgCount(the) < 2 || !TextArgument(the, 0, name) || !TextArgument(the, 1, value)) return;
  JsSetAttributeValue(the, element, name.data, int32_t(name.count), value.data, int32_t(value.count), 1);
}

void RemoveAttribute(sxMachine* the) {
  HTML_ELMT* element = ThisElement(the);
  TEXT<char16_t> name;
  if (element && TextArgument(the, 0, name)) JsClearAttributeValue(the, element, name.data, int32_t(name.count));
}

void ElementGetProperty(sxMachine* the) {
  HTML_ELMT* element = ThisElement(the);
  uint16_t ID = JsTarget(the)->ID;
  // A name ID with a negative index marks a named property; indexed reads go straight to the Node
  // hook.
  if (element && ID && JsTarget(the)->value.integer < 0) {
    if (ID == JS_ID("attributes")) {
      JsReturnObject(the, JsMakeCollection(the, JS_COLLECT_ATTRIBUTES, element));
      return;
    }
    if (ID == JS_ID("options") && element->tag == HTML_TAG_SELECT) {
      JsReturnObject(the, JsMakeCollection(the, JS_COLLECT_OPTIONS, element));
      return;
    }
    if (JsElementViewProperty(the, element, ID)) return;
  }
  JsNodeGetProperty(the);
}

// The attribute's cell holds the name as an atom in its data word and the value as an object in
// its chain word. Other names, and objects without such a cell, go to the Node hook.
void AttributeGetProperty(sxMachine* the) {
  sxSlot* self = JsThis(the);
  sxSlot* cell = JsHostCell(self, VOZU_CLASS_ATTR);
  uint16_t ID = JsTarget(the)->ID;
  if (cell && ID == SX_ID_NAME) {
    ATOM* name = static_cast<ATOM*>(cell->value.custom.data);
    if (name)
      JsReturnText(the, name->LayItem().data, int32_t(name->LayItem().count));
    else
      JsReturnEmptyText(the);
    return;
  }
  if (cell && ID == SX_ID_VALUE) {
    JsReturnObject(the, JsObjectOf(cell->value.custom.chain));
    return;
  }
  JsNodeGetProperty(the);
}

const sxBuilder* DocumentMethods() {
  // The zero row ends the table, so new rows go above it. Tree walkers and node iterators share
  // one maker.
  static const sxBuilder rows[] = {
      {JS_ID("createElement"), 1, CreateElement},
      {JS_ID("createTextNode"), 1, CreateTextNode},
      {JS_ID("createComment"), 1, CreateComment},
      {JS_ID("createDocumentFragment"), 0, CreateFragment},
      {JS_ID("createTreeWalker"), 3, JsDocumentMakeWalker},
      {JS_ID("createNodeIterator"), 3, JsDocumentMakeWalker},
      {JS_ID("createRange"), 4, JsGlobalMakeRange},
      {JS_ID("getSelection"), 0, JsGlobalGetSelection},
      {JS_ID("addEventListener"), 3, JsGlobalAddListener},
      {JS_ID("removeEventListener"), 3, JsGlobalRemoveListener},
      {JS_ID("dispatchEvent"), 1, JsGlobalDispatchEvent},
      {0, 0, nullptr},
  };
  return rows;
}

const sxBuilder* ElementMethods() {
  static const sxBuilder rows[] = {
      {JS_ID("getAttribute"), 1, GetAttribute},
      {JS_ID("setAttribute"), 2, SetAttribute},
      {JS_ID("removeAttribute"), 1, RemoveAttribute},
      {JS_ID("addEventListener"), 3, JsGlobalAddListener},
      {JS_ID("removeEventListener"), 3, JsGlobalRemoveListener},
      {JS_ID("dispatchEvent"), 1, JsGlobalDispatchEvent},
      {0, 0, nullptr},
  };
  return rows;
}

}  // namespace

const sxClassRecord _JsDocumentClass = {
    VOZU_CLASS_DOCUMENT, VozuNameID(u"Document"), nullptr, DocumentMethods(), nullptr, nullptr, JsNodeGetProperty,
    JsNodeSetProperty, nullptr, nullptr, JsEmptyConstructor, 0,
};

const sxClassRecord _JsElementClass = {
    VOZU_CLASS_ELEMENT, VozuNameID(u"Element"), nullptr, ElementMethods(), nullptr, nullptr, ElementGetProperty,
    JsNodeSetProperty, nullptr, nullptr, JsEmptyConstructor, 0,
};

const sxClassRecord _JsAttributeClass = {
    VOZU_CLASS_ATTR, VozuNameID(u"Attr"), nullptr, nullptr, nullptr, nullptr, AttributeGetProperty,
    JsNodeSetProperty, nullptr, nullptr, JsEmptyConstructor, 0,
};
