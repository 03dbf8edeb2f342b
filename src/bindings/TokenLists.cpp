/*
 * Serves script token lists over one piece of text. A method resolves its `this` into a LIST_CALL
 * through ThisList, reads the text with ReadList, runs a token kernel on that copy and, if tokens
 * changed, stores the whole text back with WriteList. No split tokens are kept between calls, so a
 * change made directly to the attribute shows up in the next call. The text sits either in an
 * element's attribute slot or, for a list made by script, in a String object of its own.
 */
#include "bindings/TokenLists.h"

#include "bindings/BindingConventions.h"
#include "bindings/ElementViews.h"
#include "bindings/StyleTexts.h"
#include "html/HtmlElement.h"
#include "html/HtmlRegistry.h"

namespace {

// Where the list's text lives.
struct LIST_CALL {
  unsigned kind = 0;
  HTML_ELMT* element = nullptr;
  unsigned key = 0;          // the attribute slot; 0: none
  sxSlot* string = nullptr;  // a constructed list's String object
};

// The slot for `rel` depends on the tag, so it is looked up per element. A result at or above
// HTML_KEY_SLOTS becomes 0, which ReadList and WriteList take as no attribute.
unsigned RelKey(const HTML_ELMT* element) {
  unsigned key = HTML_RGST::FindKey(element->tag, u"rel");
  return key < HTML_KEY_SLOTS ? key : 0;
}

// Returns false when `this` is no token list, when a constructed list lacks its String object, or
// when the node is no element. An element without a `rel` slot still gives true with key 0: its
// list reads as empty and writes to it are dropped.
bool ThisList(sxMachine* the, LIST_CALL& call) {
  sxSlot* self = JsThis(the);
  sxSlot* cell = JsHostCell(self, JS_CLASS_TOKEN_LIST);
  if (!cell) return false;
  call.kind = cell->ID;
  if (call.kind == JS_TOKENS_OWN) {
    call.string = JsObjectOf(cell->value.custom.chain);
    return call.string != nullptr;
  }
  HTML_NODE* node = static_cast<HTML_NODE*>(self->value.instance.data);
  if (!node || !node->IsElement()) return false;
  call.element = node->AsElement();
  if (call.kind == JS_TOKENS_CLASS) call.key = VOZU_KEY_CLASS;
  if (call.kind == JS_TOKENS_REL) call.key = RelKey(call.element);
  return true;
}

// The text is cleared first, so each path that finds nothing leaves an empty list instead of old
// content.
void ReadList(const LIST_CALL& call, TEXT<char16_t>& text) {
  text.Clear();
  if (call.string) {
    const sxUnit* units;
    int32_t length;
    sxSlot* value = call.string->next;
    // The characters sit in the String object's first slot, an internal one; the flag is checked
    // before that slot is taken for the text.
    if (value && (value->flag & SX_INTERNAL_FLAG) && JsTextOf(value, units, length) && length < JS_TEXT_LIMIT)
      text.Load(units, length);
    return;
  }
  if (call.element && call.key) JsReadSlot(call.element, call.key, text);
}

void WriteList(sxMachine* the, const LIST_CALL& call, const TEXT<char16_t>& text) {
  if (call.string) {
    sxSlot* value = call.string->next;
    if (!value || !(value->flag & SX_INTERNAL_FLAG)) return;
    if (text.count)
      fxCopyString(the, value, text.data, int32_t(text.count));
    else
      fxCopyStringC(the, value, u"");
    // The String object's length sits two slots after its text and must follow the new count, or
    // script would read the old length.
    if (sxSlot* length = value->next ? value->next->next : nullptr)
      if (length->kind == SX_INTEGER_KIND) fxInteger(the, length, int32_t(text.count));
    return;
  }
  if (!call.element || !call.key) return;
  JsWriteSlot(the, call.element, call.key, call.kind == JS_TOKENS_REL ? u"rel" : u"class", text, true);
}

// Keeps empty tokens and overlong ones away from the kernels; the add and remove loops pass over
// such an argument and go on with the next.
bool TokenArgument(sxMachine* the, int32_t i, const sxUnit*& units, int32_t& length) {
  return JsTextOf(JsArg(the, i), units, length) && length > 0 && length < JS_TEXT_LIMIT;
}

// Applies the arguments from first up to but not including last to one copy of the text and writes
// it once, so several tokens make one attribute change. With "a b", adding "b" and "c" finds "b"
// present, appends "c" and writes "a b c". If nothing was added, nothing is written.
bool RunAdd(sxMachine* the, const LIST_CALL& call, int32_t first, int32_t last) {
  TEXT<char16_t> text;
  ReadList(call, text);
  bool added = false;
  for (int32_t i = first; i < last; i++) {
    const sxUnit* units;
    int32_t length;
    if (TokenArgument(the, i, units, length) && JsAddToken(text, units, length)) added = true;
  }
  if (added) WriteList(the, call, text);
  return added;
}

// Works like RunAdd: one read, then at most one write after the last argument, and none when no
// token was found.
bool RunRemove(sxMachine* the, const LIST_CALL& call, int32_t first, int32_t last) {
  TEXT<char16_t> text;
  ReadList(call, text);
  bool removed = false;
  for (int32_t i = first; i < last; i++) {
    const sxUnit* units;
    int32_t length;
    if (TokenArgument(the, i, units, length) && JsRemoveToken(text, units, length)) removed = true;
  }
  if (removed) WriteList(the, call, text);
  return removed;
}

void AddItems(sxMachine* the) {
  LIST_CALL call;
  if (ThisList(the, call)) RunAdd(the, call, 0, fxArgCount(the));
}

void RemoveItems(sxMachine* the) {
  LIST_CALL call;
  if (ThisList(the, call)) RunRemove(the, call, 0, fxArgCount(the));
}

// An index past the last token leaves the script result untouched. Callers reject negative indexes
// beforehand.
void ReturnToken(sxMachine* the, const LIST_CALL& call, int32_t index) {
  TEXT<char16_t> text, token;
  ReadList(call, text);
  if (JsTokenAt(text, index, token)) JsReturnText(the, token.data, int32_t(token.count));
}

void GetItem(sxMachine* the) {
  LIST_CALL call;
  int32_t index = JsIntegerOf(JsArg(the, 0));
  if (ThisList(the, call) && index >= 0) ReturnToken(the, call, index);
}

bool Contains(sxMachine* the, const LIST_CALL& call) {
  const sxUnit* units;
  int32_t length;
  if (!TokenArgument(the, 0, units, length)) return false;
  TEXT<char16_t> text;
  ReadList(call, text);
  return JsFindToken(text, units, length) >= 0;
}

void HasItem(sxMachine* the) {
  LIST_CALL call;
  JsReturnBoolean(the, ThisList(the, call) && Contains(the, call));
}

void ToggleItem(sxMachine* the) {
  // Set first, so that the early return below answers false.
  JsReturnBoolean(the, false);
  LIST_CALL call;
  const sxUnit* units;
  int32_t length;
  if (!ThisList(the, call) || !JsTextOf(JsArg(the, 0), units, length)) return;
  // A missing second argument, or one for which JsBooleanOf gives a negative number, means no
  // force: presence in the list then decides.
  int force = fxArgCount(the) >= 2 ? JsBooleanOf(JsArg(the, 1)) : -1;
  bool add = force >= 0 ? force == 1 : !Contains(the, call);
  if (add)
    RunAdd(the, call, 0, 1);
  else
    RunRemove(the, call, 0, 1);
  // The result is the state asked for, not whether the text changed: with "a b", toggle("a", true)
  // writes nothing and still returns true.
  JsReturnBoolean(the, add);
}

void ReplaceItem(sxMachine* the) {
  LIST_CALL call;
  const sxUnit* units;
  int32_t length;
  // Both arguments must be texts before anything changes. Their units are only checked here;
  // RunRemove and RunAdd fetch them again by position.
  if (!ThisList(the, call) || fxArgCount(the) < 2 || !JsTextOf(JsArg(the, 0), units, length) ||
      !JsTextOf(JsArg(the, 1), units, length))
    return;
  // The new token is added whether or not the old one was there; the result
  // tells whether the old one was found and taken out.
  bool found = RunRemove(the, call, 0, 1);
  // RunAdd reads the text anew and so sees the removal. The new token goes to the end, not into
  // the old place: replacing "a" by "c" in "x a b" gives "x b", then "x b c".
  RunAdd(the, call, 1, 2);
  JsReturnBoolean(the, found);
}

// Only the units are folded to lower case, so ascii must be given in lower case.
bool SameLetters(const sxUnit* units, int32_t length, const char* ascii) {
  int32_t i = 0;
  for (; i < length && ascii[i]; i++) {
    char16_t c = units[i];
    if (c >= 'A' && c <= 'Z') c = char16_t(c | 0x20);
    if (c != char16_t(ascii[i])) return false;
  }
  // Both must end together; otherwise "pre" would match "preload".
  return i == length && !ascii[i];
}

void Supports(sxMachine* the) {
  LIST_CALL call;
  // Just a `rel` list looks at the argument; the other kinds answer true at once.
  if (!ThisList(the, call) || call.kind != JS_TOKENS_REL) {
    JsReturnBoolean(the, true);
    return;
  }
  const sxUnit* units;
  int32_t length;
  bool known = JsTextOf(JsArg(the, 0), units, length) &&
               (SameLetters(units, length, "stylesheet") || SameLetters(units, length, "preload"));
  JsReturnBoolean(the, known);
}

void ReturnWhole(sxMachine* the, const LIST_CALL& call) {
  TEXT<char16_t> text;
  ReadList(call, text);
  JsReturnText(the, text.data, int32_t(text.count));
}

void ToString(sxMachine* the) {
  LIST_CALL call;
  if (ThisList(the, call)) ReturnWhole(the, call);
}

void GetProperty(sxMachine* the) {
  LIST_CALL call;
  if (!ThisList(the, call)) return;
  uint16_t ID = JsTarget(the)->ID;
  // An ID of 0 means an indexed access, with the index in the target's integer value.
  if (!ID) {
    int32_t index = JsTarget(the)->value.integer;
    if (index >= 0) ReturnToken(the, call, index);
  } else if (ID == SX_ID_LENGTH) {
    TEXT<char16_t> text;
    ReadList(call, text);
    JsReturnInteger(the, JsCountTokens(text));
  } else if (ID == SX_ID_VALUE) {
    ReturnWhole(the, call);
  }
}

void Construct(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  sxSlot* string = fxMakeStringObject(the, u"");
  if (!string) {
    JsReturnNull(the);
    return;
  }
  // The list is not there yet to refer to the string, so it is held while the list is allocated; a
  // collection at that point could otherwise free it.
  fxHoldLocally(the, string);
  sxSlot* list = fxMakeCustomObject(the, JS_CLASS_TOKEN_LIST, JS_TOKENS_OWN, host ? host->rootNode : nullptr, nullptr,
                                    string);
  fxStopHolding(the, string);
  JsReturnObject(the, list);
}

const sxBuilder* Methods() {
  static const sxBuilder rows[] = {
      {JS_ID("add"), 10, AddItems},
      {JS_ID("remove"), 10, RemoveItems},
      {JS_ID("item"), 1, GetItem},
      {JS_ID("contains"), 1, HasItem},
      {JS_ID("toggle"), 2, ToggleItem},
      {JS_ID("replace"), 2, ReplaceItem},
      {JS_ID("supports"), 1, Supports},
      {JS_ID("toString"), 0, ToString},
      {0, 0, nullptr},
  };
  return rows;
}

}  // namespace

const sxClassRecord _JsTopicSetClass = {
    JS_CLASS_TOKEN_LIST, VozuNameID(u"DOMTokenList"), nullptr, Methods(), nullptr, nullptr,
    GetProperty, nullptr, nullptr, nullptr, Construct, 0,
};
