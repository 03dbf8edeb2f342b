// The attribute access every script-side attribute change goes through:
// numbered slots first, then the element's list of other attributes;
// event-handler attributes keep their compiled handlers in step; every
// change reaches the script host as one attribute record.
#pragma once
#include <cstdint>

#include "Script.h"
#include "core/Text.h"

class HTML_ELMT;

// The number of attributes an element has.
int32_t JsCountAttributes(const HTML_ELMT* element);
// The value of the attribute at index (slots in order, then the list) with
// its name in HTML spelling; null past the last one.
const char16_t* JsGetAttributeValue(const HTML_ELMT* element, int32_t index, TEXT<char16_t>& name);
// The value of the attribute of that name, its name as the element spells
// it, and its index; null when the element has none.
const char16_t* JsFindAttributeValue(const HTML_ELMT* element, const char16_t* name, int32_t length,
                                     TEXT<char16_t>& spelled, int32_t& index);
// Sets an attribute; create allows a new list attribute. False when nothing was done.
bool JsSetAttributeValue(sxMachine* the, HTML_ELMT* element, const char16_t* name, int32_t nameLength,
                         const char16_t* value, int32_t valueLength, int create);
// Removes an attribute; non-zero when the removal was handed on.
int JsClearAttributeValue(sxMachine* the, HTML_ELMT* element, const char16_t* name, int32_t length);
// A new Attr object for an attribute of the element.
sxSlot* JsMakeAttr(sxMachine* the, HTML_ELMT* element, const TEXT<char16_t>& name, const char16_t* value);
