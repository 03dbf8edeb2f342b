/*
 * Serves script objects that stand for either an element's inline style text or its computed
 * style. A call on such an object first resolves its receiver into a STYLE_CALL, whose kind
 * selects the path. Inline reads parse the text of the style slot afresh, and inline writes
 * rewrite that text and hand it to RegisterMutation, so no parsed copy can go stale. Computed
 * reads bring a pending element up to date before the style engine is asked. Names are matched to
 * registry numbers from 1 to JS_STYLE_PROPERTY_COUNT, with 0 for an unknown name.
 */
#include "bindings/StyleDeclarations.h"

#include "bindings/BindingConventions.h"
#include "bindings/ElementViews.h"
#include "bindings/EventTargets.h"
#include "bindings/StyleTexts.h"
#include "html/HtmlElement.h"
#include "html/HtmlParser.h"
#include "html/StyleRegistry.h"
#include "style/StyleSettingText.h"

// These are registry numbers, so a change in the registry's numbering must be carried over here.
// The search is linear and the order of the entries has no effect.
const unsigned JsLayoutProperties[] = {33,  40,  46,  55,  57,  61,  62,  63,  68,  116, 120, 128, 129, 130,
                                       131, 133, 134, 135, 136, 144, 146, 151, 152, 153, 154, 161, 181, 193};
const int JsLayoutPropertyCount = int(sizeof(JsLayoutProperties) / sizeof(JsLayoutProperties[0]));

bool JsIsLayoutProperty(unsigned number) {
  for (int i = 0; i < JsLayoutPropertyCount; i++)
    if (JsLayoutProperties[i] == number) return true;
  return false;
}

namespace {

// The registry's number of a name, letters of either case and '-' or '_'.
unsigned KnownProperty(const TEXT<char16_t>& name) {
  // A missing, empty or over-long name counts as unknown. The limit also bounds the copy below: 64
  // units and the terminator just fill the 65-unit buffer.
  if (!name.data || !name.count || name.count > 64) return 0;
  char16_t folded[65];
  for (long i = 0; i < name.count; i++) {
    char16_t c = name.data[i];
    // Only ASCII capitals are folded: setting bit 0x20 turns 'A' (0x41) into 'a' (0x61).
    // "Font_Size" is thus looked up as "font-size".
    folded[i] = c == '_' ? u'-' : (c >= 'A' && c <= 'Z') ? char16_t(c | 0x20) : c;
  }
  folded[name.count] = 0;
  unsigned number = STYL_RGST::FindCategory(folded);
  // A number above the property count is reported as unknown, so computed reads and script writes
  // refuse it.
  return number <= unsigned(JS_STYLE_PROPERTY_COUNT) ? number : 0;
}

void CssNameOf(unsigned number, TEXT<char16_t>& name) {
  // Clearing first leaves the name empty for a number without a registry name; callers test count
  // to notice it.
  name.Clear();
  if (const char* registry = STYL_RGST::LayCategoryName(number)) {
    name.Load(registry);
    STYL_RGST::Normalize(name);
  }
}

}  // namespace

// Works on a copy of the style slot's text and registers the result as a mutation; the slot itself
// is not written here.
void JsSetInlineStyle(VOZU* manager, HTML_ELMT* element, const TEXT<char16_t>& name, const char16_t* value,
                      unsigned) {
  if (!manager || !element || !name.count) return;
  TEXT<char16_t> text;
  JsReadSlot(element, VOZU_KEY_STYLE, text);
  long length = value ? fxstrlen(value) : 0;
  if (length >= JS_STYLE_TEXT_LIMIT) return;
  // False covers both an unchanged style and a text that would grow too long, so neither registers
  // a mutation.
  if (!JsRewriteInlineStyle(text, name.data, name.count, value, length)) return;
  HTML_TREE* tree = JsTreeOf(element);
  if (!tree) return;
  // When the last declaration was removed, null is passed instead of an empty text.
  manager->RegisterMutation(element, tree, VOZU_WATCH_ATTRIBUTES, VOZU_KEY_STYLE, u"style",
                            text.count ? text.data : nullptr, nullptr, nullptr, 0);
}

int JsGetInlineStyle(VOZU*, HTML_ELMT* element, const TEXT<char16_t>& name, TEXT<char16_t>& out) {
  if (!element || !name.count) return 0;
  TEXT<char16_t> text;
  JsReadSlot(element, VOZU_KEY_STYLE, text);
  // A declaration found in the text is returned even when the registry does not know its name. The
  // registry is asked only for an absent one, to tell a known but unset property (1 with empty
  // text) from an unknown name (0).
  if (JsInlineValueOf(text, name.data, name.count, out)) return 1;
  if (!KnownProperty(name)) return 0;
  out.Load(u"", 0);
  return 1;
}

int JsGetComputedStyle(VOZU*, HTML_ELMT* element, VOZU_PAGE* page, const TEXT<char16_t>& name,
                       TEXT<char16_t>& out) {
  unsigned number = KnownProperty(name);
  if (!element || !page || !number) return 0;
  // The first element on the way up whose style is pending is brought up to date.
  const unsigned pending = HTML_REDRAW_CONFIGURE | HTML_REDRAW_STYLE_ATTRIBUTE | HTML_REDRAW_RESTYLE;
  for (HTML_NODE* node = element; node && node->IsElement(); node = node->stem)
    if (node->AsElement()->redraw & pending) {
      // The walk ends after this one update. The last argument is 1 only for properties listed in
      // JsLayoutProperties, so other reads do not ask for layout.
      page->UpdateReflection(node->AsElement(), JsIsLayoutProperty(number) ? 1 : 0);
      break;
    }
  out.Clear();
  return DeclareStyleSetting(element, number, 0, out);
}

int JsFindInlineStyle(VOZU*, HTML_ELMT* element, int index, TEXT<char16_t>& out) {
  if (!element) return 0;
  TEXT<char16_t> text;
  JsReadSlot(element, VOZU_KEY_STYLE, text);
  return JsInlineNameAt(text, index, out) ? 1 : 0;
}

int JsCountInlineStyle(VOZU*, HTML_ELMT* element) {
  if (!element) return 0;
  TEXT<char16_t> text;
  JsReadSlot(element, VOZU_KEY_STYLE, text);
  return JsCountInlineDeclarations(text);
}

namespace {

// The resolved receiver of a script call. The pointers are borrowed, and all three fields are set
// only once ThisStyle has returned true.
struct STYLE_CALL {
  uint16_t kind = 0;
  HTML_ELMT* element = nullptr;
  VOZU* host = nullptr;
};

bool ThisStyle(sxMachine* the, STYLE_CALL& call) {
  sxSlot* self = JsThis(the);
  sxSlot* cell = JsHostCell(self, JS_CLASS_STYLE_DECLARATION);
  // The host cell's ID carries the kind. Class and kind are checked before the instance's data is
  // cast to a node, since another class may keep something else there.
  if (!cell || (cell->ID != JS_STYLE_INLINE && cell->ID != JS_STYLE_COMPUTED)) return false;
  HTML_NODE* node = static_cast<HTML_NODE*>(self->value.instance.data);
  if (!node || !node->IsElement()) return false;
  call.kind = cell->ID;
  call.element = node->AsElement();
  call.host = JsHostOf(the, node);
  return call.host != nullptr;
}

bool TextArgument(sxMachine* the, int32_t i, TEXT<char16_t>& text) {
  const sxUnit* units;
  int32_t length;
  // Over-long text is refused rather than cut, so a shortened name can never match another
  // property.
  if (!JsTextOf(JsArg(the, i), units, length) || length >= JS_STYLE_TEXT_LIMIT) return false;
  text.Load(units, length);
  if (!text.data) text.Load(u"", 0);
  return text.data != nullptr;
}

// The value text to set: a string's, empty for undefined, null or a value
// that converts to no string.
void ValueText(sxMachine* the, sxSlot value, TEXT<char16_t>& text) {
  text.Clear();
  if (value.kind == SX_UNDEFINED_KIND || value.kind == SX_NULL_KIND) return;
  // The slot was passed by value, so the conversion leaves the caller's argument or result slot as
  // it was.
  fxToString(the, &value);
  const sxUnit* units;
  int32_t length;
  if (JsTextOf(&value, units, length) && length < JS_STYLE_TEXT_LIMIT) text.Load(units, length);
}

bool Read(const STYLE_CALL& call, const TEXT<char16_t>& name, TEXT<char16_t>& out) {
  if (call.kind == JS_STYLE_INLINE) return JsGetInlineStyle(call.host, call.element, name, out) != 0;
  return JsGetComputedStyle(call.host, call.element, call.host->page, name, out) != 0;
}

void ReturnRead(sxMachine* the, const STYLE_CALL& call, const TEXT<char16_t>& name) {
  TEXT<char16_t> out;
  // When the read fails, the result slot is left alone, so an unknown property differs from a
  // known one that is unset, which returns an empty text.
  if (Read(call, name, out)) JsReturnText(the, out.data, int32_t(out.count));
}

void ReadProperty(sxMachine* the) {
  STYLE_CALL call;
  TEXT<char16_t> name;
  if (ThisStyle(the, call) && TextArgument(the, 0, name)) ReturnRead(the, call, name);
}

void WriteProperty(sxMachine* the) {
  STYLE_CALL call;
  TEXT<char16_t> name, value;
  if (!ThisStyle(the, call) || fxArgCount(the) < 2 || !TextArgument(the, 0, name)) return;
  // Both checks come before the value is converted, because converting an object can run script; a
  // write that would be refused has no such side effect.
  if (call.kind != JS_STYLE_INLINE || !KnownProperty(name)) return;
  ValueText(the, *JsArg(the, 1), value);
  // An empty value becomes null, which JsSetInlineStyle takes as a removal.
  JsSetInlineStyle(call.host, call.element, name, value.count ? value.data : nullptr, 0);
}

void ClearProperty(sxMachine* the) {
  STYLE_CALL call;
  TEXT<char16_t> name;
  // Without a style attribute there is nothing to remove. The name is not checked against the
  // registry, so a declaration with an unknown name can still be removed.
  if (!ThisStyle(the, call) || !TextArgument(the, 0, name) || !call.element->slots[VOZU_KEY_STYLE]) return;
  if (call.kind == JS_STYLE_INLINE) JsSetInlineStyle(call.host, call.element, name, nullptr, 0);
}

void ReturnItem(sxMachine* the, const STYLE_CALL& call, int32_t index) {
  TEXT<char16_t> name;
  if (index < 0) return;
  if (call.kind == JS_STYLE_INLINE) {
    if (JsFindInlineStyle(call.host, call.element, index, name)) JsReturnText(the, name.data, int32_t(name.count));
  } else if (index < JS_STYLE_PROPERTY_COUNT) {
    // Registry numbers start at 1 and script indexes at 0: index 0 names property 1, and the last
    // index, 194, names property 195.
    CssNameOf(unsigned(index) + 1, name);
    if (name.count) JsReturnText(the, name.data, int32_t(name.count));
  }
}

void Item(sxMachine* the) {
  STYLE_CALL call;
  int32_t index = JsIntegerOf(JsArg(the, 0));
  if (ThisStyle(the, call) && index != JS_NO_INTEGER) ReturnItem(the, call, index);
}

// The CSS form of the accessed property's name.
bool AccessedName(sxMachine* the, TEXT<char16_t>& name) {
  // An ID of 0 means that the access has no name, as with a numeric index; no CSS name can be
  // formed then.
  uint16_t ID = JsTarget(the)->ID;
  const sxUnit* units = ID ? fxName(the, ID) : nullptr;
  if (!units) return false;
  name.Load(units);
  VOZU::DomToCss(name);
  return name.count > 0;
}

void GetProperty(sxMachine* the) {
  STYLE_CALL call;
  if (!ThisStyle(the, call)) return;
  uint16_t ID = JsTarget(the)->ID;
  if (!ID) return;
  // length and cssText are answered before the name is treated as a CSS property, as neither
  // should reach the registry lookup.
  if (ID == SX_ID_LENGTH) {
    JsReturnInteger(the, call.kind == JS_STYLE_INLINE ? JsCountInlineStyle(call.host, call.element)
                                                      : int32_t(JS_STYLE_PROPERTY_COUNT));
    return;
  }
  if (ID == JS_ID("cssText")) {
    TEXT<char16_t> text;
    JsReadSlot(call.element, VOZU_KEY_STYLE, text);
    JsReturnText(the, text.data, int32_t(text.count));
    return;
  }
  TEXT<char16_t> name;
  if (AccessedName(the, name)) ReturnRead(the, call, name);
}

void SetProperty(sxMachine* the) {
  STYLE_CALL call;
  if (!ThisStyle(the, call)) return;
  uint16_t ID = JsTarget(the)->ID;
  if (!ID) return;
  // The assigned value arrives in the result slot, which the branches below overwrite, so it is
  // copied first.
  sxSlot assigned = *JsResult(the);
  if (ID == SX_ID_LENGTH) {
    JsResult(the)->kind = SX_NONE_KIND;
    return;
  }
  if (ID == JS_ID("cssText")) {
    const sxUnit* units;
    int32_t length;
    TEXT<char16_t> text;
    // A value that is not a string, or is too long, leaves the text empty. The mutation below then
    // replaces the whole style with an empty one, since cssText is not merged with existing
    // declarations.
    if (JsTextOf(&assigned, units, length) && length < JS_STYLE_TEXT_LIMIT) text.Load(units, length);
    if (HTML_TREE* tree = JsTreeOf(call.element))
      call.host->RegisterMutation(call.element, tree, VOZU_WATCH_ATTRIBUTES, VOZU_KEY_STYLE, u"style",
                                  text.data ? text.data : u"", nullptr, nullptr, 0);
    JsResult(the)->kind = SX_NONE_KIND;
    return;
  }
  TEXT<char16_t> name, value;
  // For an unknown name the result slot keeps the assigned value; handled names end with
  // SX_NONE_KIND instead.
  if (!AccessedName(the, name) || !KnownProperty(name)) return;
  ValueText(the, assigned, value);
  if (call.kind == JS_STYLE_INLINE) JsSetInlineStyle(call.host, call.element, name, value.count ? value.data : nullptr, 0);
  JsResult(the)->kind = SX_NONE_KIND;
}

// Enumeration: the state's first word says whether steps remain, the second
// holds the last position handed out.
void Enumerate(sxMachine* the) {
  sxSlot* state = JsResult(the);
  int32_t step = JsTarget(the)->value.integer;
  // An ID of 0 reports that no name was produced, so it is set before any path can return.
  state->ID = 0;
  STYLE_CALL call;
  if (step == 0) {
    int32_t count = 0;
    if (ThisStyle(the, call))
      count = call.kind == JS_STYLE_INLINE ? JsCountInlineStyle(call.host, call.element) : JS_STYLE_PROPERTY_COUNT;
    // Both words hold plain integers cast to pointers and must not be dereferenced. The count is
    // fixed at the start, and -1 lets the first step advance to position 0.
    state->value.words.w0 = count > 0 ? reinterpret_cast<void*>(intptr_t(count)) : nullptr;
    state->value.words.w1 = reinterpret_cast<void*>(intptr_t(-1));
    return;
  }
  intptr_t count = intptr_t(state->value.words.w0);
  intptr_t position = intptr_t(state->value.words.w1);
  if (step == 1 && ThisStyle(the, call)) {
    // With two declarations the steps hand out positions 0 and 1; the next reaches 2, fails the
    // test and falls through to the end state. If script removed declarations meanwhile, the
    // lookup leaves the name empty and the position is skipped.
    while (++position < count) {
      TEXT<char16_t> name;
      if (call.kind == JS_STYLE_INLINE)
        JsFindInlineStyle(call.host, call.element, int(position), name);
      else
        CssNameOf(unsigned(position) + 1, name);
      uint16_t ID = name.count ? fxID(the, name.data, int32_t(name.count)) : 0;
      if (!ID) continue;
      state->ID = ID;
      state->value.words.w1 = reinterpret_cast<void*>(position);
      return;
    }
  }
  // Reached when the names run out, the receiver is unusable or the step is neither 0 nor 1. The
  // zero count makes a further step end at once.
  state->value.words.w0 = nullptr;
  state->value.words.w1 = reinterpret_cast<void*>(intptr_t(-1));
}

const sxBuilder* Methods() {
  static const sxBuilder rows[] = {
      {JS_ID("getPropertyPriority"), 1, ReadProperty},
      {JS_ID("getPropertyValue"), 1, ReadProperty},
      {JS_ID("setProperty"), 3, WriteProperty},
      {JS_ID("removeProperty"), 1, ClearProperty},
      {JS_ID("item"), 1, Item},
      {0, 0, nullptr},
  };
  return rows;
}

}  // namespace

sxSlot* JsMakeStyleDeclaration(sxMachine* the, HTML_ELMT* element, uint16_t kind) {
  // The kind is stored as the object's ID and the element as its instance data, the two places
  // ThisStyle reads back.
  return fxMakeCustomObject(the, JS_CLASS_STYLE_DECLARATION, kind, element, nullptr, nullptr);
}

void JsGlobalElementStyle(sxMachine* the) {
  HTML_NODE* node = JsNodeOf(JsArg(the, 0));
  if (!node || !node->IsElement()) return;
  HTML_ELMT* element = node->AsElement();
  // A pseudo-element's name ("::before", ":after") chooses the element's
  // generated child of that kind, when it has one.
  const sxUnit* units;
  int32_t length;
  if (fxArgCount(the) > 1 && JsTextOf(JsArg(the, 1), units, length) && length > 0) {
    TEXT<char16_t> label(units, length);
    HTML_PRSR parser;
    // An incomplete copy or an unrecognised label gives tag 0. In that case, or when no such child
    // exists, the element itself is used.
    if (unsigned tag = label.count == length ? parser.LabelToTag(label.data) : 0)
      if (HTML_ELMT* generated = element->FindBranch(tag)) element = generated;
  }
  JsReturnObject(the, JsMakeStyleDeclaration(the, element, JS_STYLE_COMPUTED));
}

const sxClassRecord _JsStyleClass = {
    JS_CLASS_STYLE_DECLARATION, VozuNameID(u"CSSStyleDeclaration"), nullptr, Methods(), nullptr, nullptr,
    GetProperty, SetProperty, Enumerate, nullptr, JsEmptyConstructor, 0,
};
