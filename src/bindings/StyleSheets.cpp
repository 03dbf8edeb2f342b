/*
 * Exposes an element's style sheet, its rules and its media list to script through one class,
 * whose objects hold the owning element and a kind. Calls resolve the receiver with ThisSheet, and
 * sheet operations then find the current hive through the page's style manager instead of keeping
 * it in the object. Reading a rule moves the hive's cursor, and Insert relies on that for
 * positions relative to it. Answers such as media, type and href are taken from the element's
 * attributes at each access.
 */
#include "bindings/StyleSheets.h"

#include "bindings/AttributeAccess.h"
#include "bindings/BindingConventions.h"
#include "bindings/EventTargets.h"
#include "bindings/StyleTexts.h"
#include "core/Uri.h"
#include "docs/DocumentRecord.h"
#include "html/HtmlElement.h"
#include "style/StyleManager.h"

bool JsOwnsSheet(const HTML_ELMT* element) { return element && (element->elementFlags & HTML_ELMT_SHEET); }

sxSlot* JsMakeSheetObject(sxMachine* the, HTML_ELMT* element, uint16_t kind, FILED_RULE* rule) {
  // The rule record goes in the first data word, which the collector never follows.
  return fxMakeCustomObject(the, JS_CLASS_STYLE_SHEET, kind, element, rule, nullptr);
}

namespace {

// Returns false with an empty text when the attribute is missing or too long; an attribute that is
// present but empty returns true.
bool AttributeText(const HTML_ELMT* element, const char16_t* name, TEXT<char16_t>& text) {
  TEXT<char16_t> spelled;
  int32_t index;
  const char16_t* value = JsFindAttributeValue(element, name, fxstrlen(name), spelled, index);
  text.Clear();
  if (!value) return false;
  long length = fxstrlen(value);
  if (length >= JS_STYLE_TEXT_LIMIT) return false;
  text.Load(value, length);
  return true;
}

}  // namespace

const char16_t* JsFindStyleSheetQuery(sxMachine*, HTML_ELMT* element, int32_t index, TEXT<char16_t>& out) {
  TEXT<char16_t> media;
  if (!element || !AttributeText(element, u"media", media)) return nullptr;
  if (!JsMediaItemAt(media, index, out)) return nullptr;
  // Null is kept for a missing item, so an item with no text still yields a non-null pointer. The
  // result may point into out and lasts only as long as out is left unchanged.
  return out.data ? out.data : u"";
}

namespace {

// The receiver of a script call, with borrowed pointers. Kind, element and host may be relied on
// only after ThisSheet succeeds.
struct SHEET_CALL {
  sxSlot* self = nullptr;
  uint16_t kind = 0;
  HTML_ELMT* element = nullptr;
  FILED_RULE* rule = nullptr;
  VOZU* host = nullptr;
};

// Accepts any kind of sheet object, so each caller must test call.kind where its work suits only
// one of them.
bool ThisSheet(sxMachine* the, SHEET_CALL& call) {
  call.self = JsThis(the);
  sxSlot* cell = JsHostCell(call.self, JS_CLASS_STYLE_SHEET);
  if (!cell) return false;
  HTML_NODE* node = static_cast<HTML_NODE*>(call.self->value.instance.data);
  if (!node || !node->IsElement()) return false;
  call.kind = cell->ID;
  call.element = node->AsElement();
  call.rule = static_cast<FILED_RULE*>(cell->value.custom.data);
  call.host = JsHostOf(the, node);
  return call.host != nullptr;
}

// A host can be without a page, so the result may be null; HiveOf passes that on as a null hive.
STYL_MNGR* StylesOf(const SHEET_CALL& call) { return call.host->page ? call.host->page->LayStyles() : nullptr; }

STYL_HIVE* HiveOf(const SHEET_CALL& call) {
  STYL_MNGR* styles = StylesOf(call);
  return styles && JsOwnsSheet(call.element) ? styles->FindHiveOf(call.element) : nullptr;
}

void ReturnRule(sxMachine* the, const SHEET_CALL& call, int32_t index) {
  STYL_HIVE* hive = HiveOf(call);
  // With three rules, indexes 0 to 2 are valid and 3 returns null, as does any index when there is
  // no hive.
  if (!hive || index < 0 || index >= hive->count) {
    JsReturnNull(the);
    return;
  }
  // Moving the cursor is a lasting side effect of reading: a later insertRule with a cursor
  // position works relative to this rule.
  hive->cursor = index;
  JsReturnObject(the, JsMakeSheetObject(the, call.element, JS_SHEET_RULE, hive->rules[index]));
}

void ReturnMediaItem(sxMachine* the, const SHEET_CALL& call, int32_t index) {
  TEXT<char16_t> item;
  if (JsFindStyleSheetQuery(the, call.element, index, item) && item.count)
    JsReturnText(the, item.data, int32_t(item.count));
  else
    JsReturnEmptyText(the);
}

void Insert(sxMachine* the) {
  SHEET_CALL call;
  const sxUnit* units;
  int32_t length;
  if (!ThisSheet(the, call) || call.kind != JS_SHEET_SHEET || !JsOwnsSheet(call.element)) return;
  if (!JsTextOf(JsArg(the, 0), units, length) || length <= 0 || length >= JS_STYLE_TEXT_LIMIT) return;
  int32_t position = fxArgCount(the) >= 2 ? JsIntegerOf(JsArg(the, 1)) : -1;
  // A missing index and an explicit -1 both mean append. This is settled before the cursor
  // constants are compared.
  if (position == -1) position = JS_SHEET_APPEND;
  if (position == CSS_INSERT_BEFORE_CURSOR || position == CSS_INSERT_AFTER_CURSOR) {
    // Without a cursor both append.
    STYL_HIVE* hive = HiveOf(call);
    // A cursor exists only after a rule has been read, so the hive is looked up just for these two
    // positions.
    if (!hive || hive->cursor < 0) position = JS_SHEET_APPEND;
  } else if (position < 0) {
    position = JS_SHEET_APPEND;
  }
  bool accepted = false;
  {
    // Freed before the throw below jumps out.
    TEXT<char16_t> text(units, length);
    // Without a page, or when the text could not be copied, accepted stays false and the caller
    // gets the same syntax error as for a rule the page refuses.
    accepted = call.host->page && text.count && call.host->page->AcquireStyle(text, call.element, position);
  }
  if (!accepted) fxThrowMessage(the, nullptr, 0, SX_ERROR_SYNTAX, "invalid rule");
}

void Delete(sxMachine* the) {
  SHEET_CALL call;
  int32_t index = JsIntegerOf(JsArg(the, 0));
  // A negative index is dropped silently, and only a sheet object may delete, not a rule or a
  // media list.
  if (!ThisSheet(the, call) || call.kind != JS_SHEET_SHEET || index < 0) return;
  STYL_MNGR::DropHiveRule(HiveOf(call), index);
}

void Item(sxMachine* the) {
  SHEET_CALL call;
  int32_t index = JsIntegerOf(JsArg(the, 0));
  if (!ThisSheet(the, call) || index < 0) return;
  // At most one of these two tests holds; a rule object has no items and leaves the result unset.
  if (call.kind == JS_SHEET_SHEET) ReturnRule(the, call, index);
  if (call.kind == JS_SHEET_MEDIA) ReturnMediaItem(the, call, index);
}

void ReturnAttribute(sxMachine* the, const HTML_ELMT* element, const char16_t* name) {
  TEXT<char16_t> text;
  if (AttributeText(element, name, text) && text.count)
    JsReturnText(the, text.data, int32_t(text.count));
  else
    JsReturnEmptyText(the);
}

void ReturnAddress(sxMachine* the, const SHEET_CALL& call) {
  TEXT<char16_t> href;
  // The empty text is set first, so each early return below already has its answer; only a fully
  // resolved address replaces it.
  JsReturnEmptyText(the);
  if (!AttributeText(call.element, u"href", href) || !href.count || !call.host->page) return;
  TEXT<char> given, full;
  given.Encode(href.data, int(href.count));
  WURI address;
  // The page's address is handed over along with the href, so a relative href comes out as a full
  // address.
  if (!given.count || !address.Configure(given.data, call.host->page->LayAddress(), 0)) return;
  address.LayFullAddress(full);
  TEXT<char16_t> text;
  if (full.count) text.Decode(full.data, int(full.count));
  if (text.count) JsReturnText(the, text.data, int32_t(text.count));
}

void ReturnTitle(sxMachine* the, const HTML_ELMT* element) {
  // The text in the VOZU_KEY_ID slot comes first, then the element's nomination, then an empty
  // text.
  if (element->slots[VOZU_KEY_ID] && element->slots[VOZU_KEY_ID]->LayItem().count) {
    const TEXT<char16_t>& value = element->slots[VOZU_KEY_ID]->LayItem();
    JsReturnText(the, value.data, int32_t(value.count));
    return;
  }
  const char16_t* name = element->LayNomination();
  if (name && name[0])
    JsReturnText(the, name, fxstrlen(name));
  else
    JsReturnEmptyText(the);
}

void GetProperty(sxMachine* the) {
  SHEET_CALL call;
  if (!ThisSheet(the, call)) return;
  uint16_t ID = JsTarget(the)->ID;
  // An ID of 0 marks access by index, and the target's integer is then the index; named properties
  // are handled further down.
  if (!ID) {
    int32_t index = JsTarget(the)->value.integer;
    if (index < 0) return;
    if (call.kind == JS_SHEET_SHEET) ReturnRule(the, call, index);
    if (call.kind == JS_SHEET_MEDIA) ReturnMediaItem(the, call, index);
    return;
  }
  if (ID == JS_ID("cssRules") || ID == JS_ID("rules")) {
    // The sheet object serves as its own rule list. Its length, item and index access then answer
    // for the rules, and no separate list object is needed.
    JsReturnObject(the, call.self);
  } else if (ID == JS_ID("cssText")) {
    JsReturnEmptyText(the);
  } else if (ID == JS_ID("disabled")) {
    STYL_HIVE* hive = HiveOf(call);
    JsReturnBoolean(the, hive && hive->disabled);
  } else if (ID == JS_ID("href")) {
    ReturnAddress(the, call);
  } else if (ID == SX_ID_LENGTH) {
    if (call.kind == JS_SHEET_SHEET) {
      STYL_HIVE* hive = HiveOf(call);
      JsReturnInteger(the, hive ? hive->count : 0);
    } else if (call.kind == JS_SHEET_MEDIA) {
      TEXT<char16_t> media;
      // The return value can be ignored, because a failed read leaves media empty and the count is
      // then 0.
      AttributeText(call.element, u"media", media);
      JsReturnInteger(the, JsCountMediaItems(media));
    }
  } else if (ID == JS_ID("media")) {
    JsReturnObject(the, JsMakeSheetObject(the, call.element, JS_SHEET_MEDIA, nullptr));
  } else if (ID == JS_ID("mediaText")) {
    ReturnAttribute(the, call.element, u"media");
  } else if (ID == JS_ID("ownerNode")) {
    JsReturnNode(the, call.element);
  } else if (ID == JS_ID("parentStyleSheet")) {
    // An imported sheet's holder fetched it for the importing sheet's
    // document, which its own holder fetched.
    const DCMT* own = call.element->document;
    HTML_ELMT* parent = own && own->parent ? own->parent->element : nullptr;
    // The parent document's element need not own a sheet, for example when it is a frame; only a
    // sheet owner counts as a parent sheet.
    if (parent && (parent->elementFlags & HTML_ELMT_SHEET))
      JsReturnObject(the, JsMakeSheetObject(the, parent, JS_SHEET_SHEET, nullptr));
    else
      JsReturnNull(the);
  } else if (ID == JS_ID("title")) {
    ReturnTitle(the, call.element);
  } else if (ID == JS_ID("type")) {
    ReturnAttribute(the, call.element, u"type");
  }
}

void SetProperty(sxMachine* the) {
  uint16_t ID = JsTarget(the)->ID;
  if (!ID) return;
  // Assignments to these names are swallowed: the result slot is emptied and nothing is stored.
  // Other names keep the assigned value in the slot.
  static const char16_t* const readOnly[] = {u"cssRules", u"cssText", u"href",     u"length",
                                             u"media",    u"mediaText", u"ownerNode", u"parentStyleSheet",
                                             u"rules",    u"title",   u"type"};
  if (ID == JS_ID("disabled")) {
    SHEET_CALL call;
    if (ThisSheet(the, call))
      if (STYL_HIVE* hive = HiveOf(call)) {
        // The value is copied because it shares the slot that is set to SX_NONE_KIND below.
        sxSlot value = *JsResult(the);
        hive->disabled = fxToBoolean(the, &value) ? 1 : 0;
      }
    JsResult(the)->kind = SX_NONE_KIND;
    return;
  }
  for (const char16_t* name : readOnly)
    if (ID == fxID(the, name)) {
      JsResult(the)->kind = SX_NONE_KIND;
      return;
    }
}

const sxBuilder* Methods() {
  static const sxBuilder rows[] = {
      {JS_ID("insertRule"), 2, Insert},
      {JS_ID("deleteRule"), 1, Delete},
      {JS_ID("item"), 1, Item},
      {0, 0, nullptr},
  };
  return rows;
}

}  // namespace

const sxClassRecord _JsStyleSheetClass = {
    JS_CLASS_STYLE_SHEET, VozuNameID(u"CSSStyleSheet"), nullptr, Methods(), nullptr, nullptr,
    GetProperty, SetProperty, nullptr, nullptr, JsEmptyConstructor, 0,
};
