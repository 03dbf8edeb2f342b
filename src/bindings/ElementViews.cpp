/*
 * Gives scripts live views on one element, and the attribute slot access those views share. A
 * property ID picks the maker, and the new view keeps the element itself rather than a copy of its
 * attributes.
 */
#include "bindings/ElementViews.h"

#include "bindings/BindingConventions.h"
#include "bindings/StringMaps.h"
#include "bindings/StyleDeclarations.h"
#include "bindings/StyleSheets.h"
#include "bindings/TokenLists.h"
#include "bindings/StyleTexts.h"
#include "html/HtmlElement.h"

void JsReadSlot(const HTML_ELMT* element, unsigned key, TEXT<char16_t>& text) {
  text.Clear();
  // Key 0 and keys from HTML_KEY_SLOTS up have no slot, so they read as empty text.
  if (!element || key == 0 || key >= HTML_KEY_SLOTS || !element->slots[key]) return;
  const TEXT<char16_t>& value = element->slots[key]->LayItem();
  // A value at or over the limit reads as empty; it is not cut.
  if (value.count < JS_STYLE_TEXT_LIMIT) text.Load(value.data, value.count);
}

void JsWriteSlot(sxMachine* the, HTML_ELMT* element, unsigned key, const char16_t* name, const TEXT<char16_t>& text,
                 bool emptyRemoves) {
  VOZU* host = JsHostOf(the, element);
  HTML_TREE* tree = JsTreeOf(element);
  if (!host || !tree) return;
  // A null value asks for removal, while a non-null empty string keeps the attribute with an empty
  // value.
  const char16_t* value = text.count ? text.data : (emptyRemoves ? nullptr : u"");
  host->RegisterMutation(element, tree, VOZU_WATCH_ATTRIBUTES, int(key), name, value, nullptr, nullptr, 0);
}

bool JsElementViewProperty(sxMachine* the, HTML_ELMT* element, uint16_t ID) {
  if (!element || !ID) return false;
  sxSlot* made = nullptr;
  if (ID == JS_ID("style"))
    made = JsMakeStyleDeclaration(the, element, JS_STYLE_INLINE);
  else if (ID == JS_ID("classList"))
    made = fxMakeCustomObject(the, JS_CLASS_TOKEN_LIST, JS_TOKENS_CLASS, element, nullptr, nullptr);
  else if (ID == JS_ID("relList"))
    made = fxMakeCustomObject(the, JS_CLASS_TOKEN_LIST, JS_TOKENS_REL, element, nullptr, nullptr);
  else if (ID == JS_ID("dataset"))
    made = fxMakeCustomObject(the, JS_CLASS_STRING_MAP, 0, element, nullptr, nullptr);
  else if (ID == JS_ID("sheet")) {
    // Other elements have no sheet, so the name counts as unknown there.
    if (!JsOwnsSheet(element)) return false;
    made = JsMakeSheetObject(the, element, JS_SHEET_SHEET, nullptr);
  } else
    return false;
  JsReturnObject(the, made);
  return true;
}
