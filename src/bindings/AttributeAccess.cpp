/*
 * Reads an element's attributes from its two stores, the numbered slots and the list of other
 * attributes, and hands changes to the script host. Counting, reading by index and finding by name
 * number the attributes alike: filled slots by rising key, then list entries that have both a name
 * and a value. Setting and removing work out the slot, look after event handlers and end in
 * RegisterMutation.
 */
#include "bindings/AttributeAccess.h"

#include "bindings/BindingConventions.h"
#include "bindings/Collections.h"
#include "html/HtmlElement.h"
#include "html/HtmlRegistry.h"
#include "html/HtmlTree.h"

namespace {

bool IsSlot(unsigned key) { return key >= 1 && key <= unsigned(VOZU_LAST_SLOT_KEY); }

// The slot a name selects for the element's tag, 0 when none.
unsigned SlotOf(const HTML_ELMT* element, const char16_t* name) {
  unsigned key = HTML_RGST::FindKey(element->tag, name);
  // A key past the last slot key counts as none, which sends the name to the list of other
  // attributes.
  return IsSlot(key) ? key : 0;
}

void SlotName(const HTML_ELMT* element, unsigned key, TEXT<char16_t>& name) {
  const char* spelled = HTML_RGST::LayKeyName(element->tag, key);
  name.Load(spelled ? spelled : "");
  HTML_RGST::Normalize(name);
}

// Never gives null: callers use null for a missing attribute, so one without text must give an
// empty string.
const char16_t* ValueText(const ATOM* atom) {
  const TEXT<char16_t>& text = atom->LayItem();
  return text.data ? text.data : u"";
}

bool Terminated(const char16_t* name, int32_t length, TEXT<char16_t>& copy) {
  if (!name || length <= 0 || length > JS_TEXT_LIMIT) return false;
  copy.Load(name, length);
  return copy.count == length;
}

}  // namespace

int32_t JsCountAttributes(const HTML_ELMT* element) {
  if (!element) return 0;
  int32_t count = 0;
  for (unsigned key = 1; IsSlot(key); key++)
    if (element->slots[key]) count++;
  if (element->properties)
    for (LIST<HTKV>::ITER it = *element->properties; it; ++it)
      if (it->name && it->value) count++;
  return count;
}

const char16_t* JsGetAttributeValue(const HTML_ELMT* element, int32_t index, TEXT<char16_t>& name) {
  if (!element || index < 0) return nullptr;
  for (unsigned key = 1; IsSlot(key); key++) {
    if (!element->slots[key]) continue;
    // index counts down over filled places only. With slots 3 and 7 filled and one list entry,
    // index 2 falls to 1 at slot 3 and to 0 at slot 7, so the list entry matches.
    if (index-- == 0) {
      SlotName(element, key, name);
      return ValueText(element->slots[key]);
    }
  }
  if (element->properties)
    for (LIST<HTKV>::ITER it = *element->properties; it; ++it) {
      if (!it->name || !it->value) continue;
      if (index-- == 0) {
        name = it->name->LayItem();
        return ValueText(it->value);
      }
    }
  return nullptr;
}

const char16_t* JsFindAttributeValue(const HTML_ELMT* element, const char16_t* name, int32_t length,
                                     TEXT<char16_t>& spelled, int32_t& index) {
  TEXT<char16_t> wanted;
  if (!element || !Terminated(name, length, wanted)) return nullptr;
  if (unsigned key = SlotOf(element, wanted.data)) {
    // A name that has a slot is not looked for in the list, so an empty slot settles it.
    if (!element->slots[key]) return nullptr;
    index = 0;
    // The filled slots below the key give the position: with slots 2, 5 and 9 filled, key 9 has
    // index 2.
    for (unsigned k = 1; k < key; k++)
      if (element->slots[k]) index++;
    SlotName(element, key, spelled);
    return ValueText(element->slots[key]);
  }
  // List entries are numbered after all filled slots; when nothing matches, index ends as the
  // attribute count.
  index = 0;
  for (unsigned key = 1; IsSlot(key); key++)
    if (element->slots[key]) index++;
  if (element->properties)
    for (LIST<HTKV>::ITER it = *element->properties; it; ++it) {
      if (!it->name || !it->value) continue;
      const TEXT<char16_t>& own = it->name->LayItem();
      // The counts must be equal because the loop reads both texts with one subscript. Only A to Z
      // are folded.
      bool same = own.count == wanted.count;
      for (long i = 0; same && i < own.count; i++) {
        char16_t a = own.data[i], b = wanted.data[i];
        if (a >= 'A' && a <= 'Z') a = char16_t(a + 32);
        if (b >= 'A' && b <= 'Z') b = char16_t(b + 32);
        same = a == b;
      }
      if (same) {
        spelled = own;
        return ValueText(it->value);
      }
      index++;
    }
  return nullptr;
}

bool JsSetAttributeValue(sxMachine* the, HTML_ELMT* element, const char16_t* name, int32_t nameLength,
                         const char16_t* value, int32_t valueLength, int create) {
  VOZU* host = JsHostOf(the, element);
  TEXT<char16_t> wanted;
  HTML_TREE* tree = JsTreeOf(element);
  if (!host || !element || !tree || !Terminated(name, nameLength, wanted)) return false;
  TEXT<char16_t> text;
  if (value && valueLength > 0 && valueLength <= JS_TEXT_LIMIT) text.Load(value, valueLength);
  // A missing value becomes empty text, because a null value in the mutation is how
  // JsClearAttributeValue asks for removal.
  if (!text.data) text.Load(u"", 0);
  int slot = int(SlotOf(element, wanted.data));
  if (!slot) {
    // An event-handler name is registered whatever create says; another name that the list lacks
    // is turned away when create is 0.
    if (unsigned hook = HTML_RGST::FindHook(wanted.data)) {
      host->RegisterHook(element, hook, text);
    } else if (!create && !element->FindProperty(wanted.data)) {
      return false;
    }
    slot = -1;
  }
  host->RegisterMutation(element, tree, VOZU_WATCH_ATTRIBUTES, slot, wanted.data, text.data ? text.data : u"",
                         nullptr, nullptr, 0);
  return true;
}

int JsClearAttributeValue(sxMachine* the, HTML_ELMT* element, const char16_t* name, int32_t length) {
  VOZU* host = JsHostOf(the, element);
  TEXT<char16_t> wanted;
  HTML_TREE* tree = JsTreeOf(element);
  if (!host || !element || !tree || !Terminated(name, length, wanted)) return 0;
  int slot = int(SlotOf(element, wanted.data));
  if (!slot) {
    // Only list attributes are checked for presence; for a name with a slot the removal is handed
    // on even when the slot is empty.
    if (!element->FindProperty(wanted.data)) return 0;
    if (unsigned hook = HTML_RGST::FindHook(wanted.data))
      host->DropEventHandler(element, hook, nullptr, VOZU_LISTENER_INLINE, nullptr);
    slot = -1;
  }
  host->RegisterMutation(element, tree, VOZU_WATCH_ATTRIBUTES, slot, wanted.data, nullptr, nullptr, nullptr, 0);
  return 1;
}

sxSlot* JsMakeAttr(sxMachine* the, HTML_ELMT* element, const TEXT<char16_t>& name, const char16_t* value) {
  ATOM* atom = JsAtomFor(the, element, name.data, name.count);
  TEXT<char16_t> copy(value ? value : u"");
  sxSlot* string = fxMakeStringObject(the, copy.data ? copy.data : u"");
  // Making the Attr object can allocate, and a collection could then free the string while only
  // this local points to it.
  fxHoldLocally(the, string);
  sxSlot* attr = fxMakeCustomObject(the, VOZU_CLASS_ATTR, JS_ATTR_LISTED, element, atom, string);
  fxStopHolding(the, string);
  return attr;
}
