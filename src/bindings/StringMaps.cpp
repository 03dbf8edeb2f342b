/*
 * Presents an element's data- attributes to scripts as a map, through four methods and through
 * plain property reads and writes. Both ways turn the script's name into an attribute name with
 * JsDataAttributeName and then work on the element's attributes, so the map holds no values of its
 * own. The object carries only a pointer to its element, and ThisMapElement checks it before each
 * use.
 */
#include "bindings/StringMaps.h"

#include "bindings/AttributeAccess.h"
#include "bindings/BindingConventions.h"
#include "html/HtmlElement.h"

namespace {

HTML_ELMT* ThisMapElement(sxMachine* the) {
  sxSlot* self = JsThis(the);
  HTML_NODE* node = self ? static_cast<HTML_NODE*>(self->value.instance.data) : nullptr;
  // The data pointer is followed only after the class check, since in an object of another class
  // it could point at something else. A map without an element gives null, and the callers then do
  // nothing.
  if (!JsHostCell(self, JS_CLASS_STRING_MAP) || !node || !node->IsElement()) return nullptr;
  return node->AsElement();
}

bool NameArgument(sxMachine* the, TEXT<char16_t>& name) {
  const sxUnit* units;
  int32_t length;
  if (!JsTextOf(JsArg(the, 0), units, length) || length > JS_TEXT_LIMIT) return false;
  JsDataAttributeName(units, length, name);
  return name.count > 0;
}

// The value to store: a string's text, the empty text for undefined, null
// or anything that does not convert to a string.
void ValueText(sxMachine* the, sxSlot* cell, TEXT<char16_t>& text) {
  text.Load(u"", 0);
  if (!cell || cell->kind == SX_UNDEFINED_KIND || cell->kind == SX_NULL_KIND) return;
  // The conversion changes the slot in place, so a caller that needs the original value must pass
  // a copy.
  fxToString(the, cell);
  const sxUnit* units;
  int32_t length;
  if (JsTextOf(cell, units, length) && length <= JS_TEXT_LIMIT) text.Load(units, length);
  // Callers hand the data pointer straight to the attribute setter, so it is made non-null even
  // for an empty value.
  if (!text.data) text.Load(u"", 0);
}

void ReturnValue(sxMachine* the, HTML_ELMT* element, const TEXT<char16_t>& name) {
  TEXT<char16_t> spelled;
  int32_t index;
  const char16_t* value = JsFindAttributeValue(element, name.data, int32_t(name.count), spelled, index);
  // When the attribute is absent the result is left untouched, unlike an attribute with an empty
  // value, which returns the empty text.
  if (value) JsReturnText(the, value, fxstrlen(value));
}

void HasItem(sxMachine* the) {
  // False is set first, so a wrong object or an unusable name needs no answer of its own.
  JsReturnBoolean(the, false);
  HTML_ELMT* element = ThisMapElement(the);
  TEXT<char16_t> name, spelled;
  int32_t index;
  if (element && NameArgument(the, name))
    JsReturnBoolean(the, JsFindAttributeValue(element, name.data, int32_t(name.count), spelled, index) != nullptr);
}

void GetItem(sxMachine* the) {
  HTML_ELMT* element = ThisMapElement(the);
  TEXT<char16_t> name;
  if (element && NameArgument(the, name)) ReturnValue(the, element, name);
}

void SetItem(sxMachine* the) {
  HTML_ELMT* element = ThisMapElement(the);
  TEXT<char16_t> name, value;
  if (!element || fxArgCount(the) < 2 || !NameArgument(the, name)) return;
  ValueText(the, JsArg(the, 1), value);
  JsSetAttributeValue(the, element, name.data, int32_t(name.count), value.data, int32_t(value.count), 1);
}

void RemoveItem(sxMachine* the) {
  HTML_ELMT* element = ThisMapElement(the);
  TEXT<char16_t> name;
  if (element && NameArgument(the, name)) JsClearAttributeValue(the, element, name.data, int32_t(name.count));
}

bool PropertyName(sxMachine* the, TEXT<char16_t>& name) {
  uint16_t ID = JsTarget(the)->ID;
  // Only named properties map to attributes. An index has ID 0 and gives no name, so reading one
  // sets no result and writing one changes no attribute.
  const sxUnit* units = ID ? fxName(the, ID) : nullptr;
  if (!units) return false;
  JsDataAttributeName(units, fxstrlen(units), name);
  return name.count > 0;
}

void GetProperty(sxMachine* the) {
  HTML_ELMT* element = ThisMapElement(the);
  TEXT<char16_t> name;
  if (element && PropertyName(the, name)) ReturnValue(the, element, name);
}

void SetProperty(sxMachine* the) {
  HTML_ELMT* element = ThisMapElement(the);
  TEXT<char16_t> name, value;
  if (element && PropertyName(the, name)) {
    // A copy is taken because ValueText converts its slot in place, and the result slot is what
    // the engine looks at afterwards.
    sxSlot assigned = *JsResult(the);
    ValueText(the, &assigned, value);
    JsSetAttributeValue(the, element, name.data, int32_t(name.count), value.data, int32_t(value.count), 1);
  }
  // A map never keeps ordinary properties.
  JsResult(the)->kind = SX_NONE_KIND;
}

// A map built by a script has no element behind it: its reads find nothing, its writes are dropped
// and hasDataAttr answers false.
void Construct(sxMachine* the) { JsReturnObject(the, fxMakeCustomObject(the, JS_CLASS_STRING_MAP, 0, nullptr, nullptr, nullptr)); }

const sxBuilder* Methods() {
  static const sxBuilder rows[] = {
      {JS_ID("hasDataAttr"), 1, HasItem},
      {JS_ID("getDataAttr"), 1, GetItem},
      {JS_ID("setDataAttr"), 2, SetItem},
      {JS_ID("removeDataAttr"), 1, RemoveItem},
      {0, 0, nullptr},
  };
  return rows;
}

}  // namespace

void JsDataAttributeName(const sxUnit* units, int32_t length, TEXT<char16_t>& name) {
  TEXT<char16_t> css;
  css.Load(units ? units : u"", length);
  // On this exit the name stays as the caller passed it. The callers here start with an empty one
  // and take a count of 0 as failure.
  if (!css.data) return;
  VOZU::DomToCss(css);
  name.Load(u"data-");
  // The prefix has 5 characters, so this test adds the converted name only when the whole prefix
  // was loaded; a bare name could otherwise reach an attribute outside the data- group.
  if (css.count && name.count == 5) name.Append(css.data, css.count);
}

const sxClassRecord _JsCustomDataClass = {
    JS_CLASS_STRING_MAP, VozuNameID(u"DOMStringMap"), nullptr, Methods(), nullptr, nullptr,
    GetProperty, SetProperty, nullptr, nullptr, Construct, 0,
};
