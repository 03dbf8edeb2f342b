// CSSStyleSheet (class 61): one class for a style sheet, one rule of it and
// the media list of its owner, all views on the owning element and on the
// hive the page's style manager keeps for it. A rule object keeps its rule
// record in the data word the collector does not follow, and reads it only
// while the record is still in the element's hive.
#pragma once
#include "bindings/BindingConventions.h"
#include "Objects.h"
#include "core/Text.h"

class HTML_ELMT;
struct FILED_RULE;

enum : int {
  JS_SHEET_SHEET = 1,
  JS_SHEET_RULE = 2,
  JS_SHEET_MEDIA = 3,
  JS_SHEET_APPEND = -2,  // the position insertRule passes for a missing index
};

// Whether the element owns a sheet (a style element or style link).
bool JsOwnsSheet(const HTML_ELMT* element);
sxSlot* JsMakeSheetObject(sxMachine* the, HTML_ELMT* element, uint16_t kind, FILED_RULE* rule);
// The media item of that index of the element's media attribute; null when
// the attribute or the item is missing.
const char16_t* JsFindStyleSheetQuery(sxMachine* the, HTML_ELMT* element, int32_t index, TEXT<char16_t>& out);

extern const sxClassRecord _JsStyleSheetClass;
