/*
 * Gives scripts the entries of a page's web storage as methods, as named or indexed properties and
 * as an enumeration. The kind kept in the object's cell selects the store, and each operation
 * fetches the script host afresh and calls it, so no entry is cached here. Writes by setItem and
 * by assignment meet in Store, which turns the value into text first. Reads that find no entry
 * answer null.
 */
#include "bindings/StorageClass.h"

#include <string>

#include "JSONText.h"
#include "bindings/BindingConventions.h"
#include "bindings/EventTargets.h"

namespace {

// The kind sits in the cell's ID, where JsMakeStorage put it; 0 means that this is not a Storage
// object.
unsigned KindOf(sxMachine* the) {
  sxSlot* cell = JsThisCell(the, VOZU_CLASS_STORAGE);
  return cell ? cell->ID : 0;
}

// A non-negative position from an integer or a number; -1 for anything else.
int32_t PositionOf(const sxSlot* cell) {
  if (!cell || (cell->kind != SX_INTEGER_KIND && cell->kind != SX_NUMBER_KIND)) return -1;
  int32_t n = JsIntegerOf(cell);
  return n == JS_NO_INTEGER || n < 0 ? -1 : n;
}

void ReturnValue(sxMachine* the, const TEXT<char16_t>& text) {
  // An empty text may have no data pointer, so an empty literal stands in for it.
  JsReturnText(the, text.data ? text.data : u"", int32_t(text.count));
}

// The n-th entry's value, or null.
void ReturnEntry(sxMachine* the, VOZU* host, unsigned kind, int32_t n) {
  WTKV entry;
  if (n >= 0 && host->ReadWebStorage(kind, n, entry))
    ReturnValue(the, entry.value);
  else
    JsReturnNull(the);
}

// The text a value is stored as: a string unchanged, an object as JSON, any
// other value by its string conversion.
bool StoredText(sxMachine* the, const sxSlot* value, TEXT<char16_t>& text) {
  const sxUnit* units;
  int32_t length;
  text.Clear();
  // The value is converted in a copy on the machine's stack, so the caller's slot keeps its own
  // type. The copy must be popped on every path, which is why the branches set ok instead of
  // returning.
  sxSlot* kept = fxPush(the);
  *kept = *value;
  // The slot copy also brought the link of its source, which must not be followed from here.
  kept->next = nullptr;
  bool ok = true;
  if (JsTextOf(kept, units, length)) {
    if (length <= JS_TEXT_LIMIT) text.Load(units, length);
  } else if (JsObjectOf(kept)) {
    sxSlot* json = fxJSONSerialize(the, kept, SX_JSON_PLACEHOLDER_FLAG);
    if (JsTextOf(json, units, length) && length <= JS_TEXT_LIMIT) text.Load(units, length);
  } else {
    const sxUnit* converted = fxToString(the, kept);
    if (converted) text.Load(converted);
    else ok = false;
  }
  fxPop(the);
  return ok;
}

void Store(sxMachine* the, unsigned kind, const std::u16string& key, const sxSlot* value) {
  VOZU* host = VOZU::Of(the);
  TEXT<char16_t> text;
  // When the value's string conversion fails, nothing is written and an existing entry keeps its
  // old value.
  if (!host || !value || !StoredText(the, value, text)) return;
  host->WriteWebStorage(kind, key.c_str(), text);
}

void JsStorageKey(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  int32_t n = PositionOf(JsArg(the, 0));
  WTKV entry;
  if (host && n >= 0 && host->ReadWebStorage(KindOf(the), n, entry))
    ReturnValue(the, entry.key);
  else
    JsReturnNull(the);
}

void JsStorageRead(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  if (!host) return;
  unsigned kind = KindOf(the);
  // A number is tried as a position first and a string as a key after that: getItem(0) gives the
  // value of the first entry, while getItem("0") looks up the key "0".
  int32_t n = PositionOf(JsArg(the, 0));
  WTKV entry;
  if (n >= 0 && host->ReadWebStorage(kind, n, entry)) {
    ReturnValue(the, entry.value);
    return;
  }
  const sxUnit* units;
  int32_t length;
  TEXT<char16_t> value;
  if (JsTextOf(JsArg(the, 0), units, length) && length <= JS_TEXT_LIMIT) {
    std::u16string key(units, size_t(length));
    if (host->ReadWebStorage(kind, key.c_str(), value)) {
      ReturnValue(the, value);
      return;
    }
  }
  JsReturnNull(the);
}

void JsStorageWrite(sxMachine* the) {
  if (fxArgCount(the) < 2) return;
  const sxUnit* units;
  int32_t length;
  std::u16string key;
  if (JsTextOf(JsArg(the, 0), units, length) && length <= JS_TEXT_LIMIT) key.assign(units, size_t(length));
  Store(the, KindOf(the), key, JsArg(the, 1));
}

void JsStorageDelete(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  const sxUnit* units;
  int32_t length;
  // Without a non-empty string as the name, nothing is deleted.
  if (!host || !JsTextOf(JsArg(the, 0), units, length) || length <= 0 || length > JS_TEXT_LIMIT) return;
  std::u16string key(units, size_t(length));
  host->DeleteWebStorage(KindOf(the), key.c_str());
}

void JsStorageErase(sxMachine* the) {
  if (VOZU* host = VOZU::Of(the)) host->EraseWebStorage(KindOf(the));
}

void JsStorageGetProperty(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  sxSlot* cell = JsThisCell(the, VOZU_CLASS_STORAGE);
  if (!host || !cell) return;
  unsigned kind = cell->ID;
  uint16_t ID = JsTarget(the)->ID;
  // ID 0 marks an indexed read, where storage[0] gives the value of the entry at position 0.
  if (!ID) {
    ReturnEntry(the, host, kind, JsTarget(the)->value.integer);
    return;
  }
  // "length" and "type" are answered before the stored keys, so an entry stored under either name
  // is reached through getItem, not as a property.
  if (ID == JS_ID("length")) {
    JsReturnInteger(the, host->GetWebStorageCount(kind));
    return;
  }
  if (ID == JS_ID("type")) {
    JsReturnConstant(the, kind == VOZU_LOCAL_STORAGE ? u"local" : kind == VOZU_SESSION_STORAGE ? u"session" : u"");
    return;
  }
  // Names the prototypes answer (the methods, Object's own) stay theirs;
  // every other name is a stored key.
  sxSlot prototype = {};
  sxSlot* self = JsThis(the);
  // The lookup starts at the prototype and not at the object itself, with hooks off so that it
  // does not come back into this function. On a hit the result is left unset.
  if (self && fxGetInstancePrototype(the, self, &prototype) && JsObjectOf(&prototype) &&
      fxGetProperty(the, JsObjectOf(&prototype), ID, -1, SX_ANY | SX_NO_HOOK))
    return;
  const sxUnit* name = fxName(the, ID);
  TEXT<char16_t> value;
  if (name && host->ReadWebStorage(kind, name, value))
    ReturnValue(the, value);
  else
    JsReturnNull(the);
}

void JsStorageSetProperty(sxMachine* the) {
  sxSlot* cell = JsThisCell(the, VOZU_CLASS_STORAGE);
  if (!cell) return;
  uint16_t ID = JsTarget(the)->ID;
  std::u16string key;
  if (ID) {
    if (const sxUnit* name = fxName(the, ID)) key = name;
  } else {
    // An assignment by index is stored under the index's decimal digits, so index 12 becomes the
    // key "12".
    int32_t index = JsTarget(the)->value.integer;
    std::string digits = std::to_string(index);
    key.assign(digits.begin(), digits.end());
  }
  sxSlot value = *JsResult(the);
  Store(the, cell->ID, key, &value);
  // Clearing the result marks the write as handled; otherwise the engine would also keep the value
  // as an own property, and later reads would find that one first.
  JsResult(the)->kind = SX_NONE_KIND;
}

void JsStorageEnumerate(sxMachine* the) {
  sxSlot* state = JsResult(the);
  state->ID = 0;
  int32_t step = JsTarget(the)->value.integer;
  VOZU* host = VOZU::Of(the);
  unsigned kind = KindOf(the);
  // The position walks the stored entries; each step reads its own entry, so
  // nothing is kept between steps.
  if (step == 0) {
    // The first word of the state holds the count taken at the start, the second the last position
    // handed out, beginning at -1. With two entries the steps give positions 0 and 1; the next
    // computes 2, fails the range test and ends the walk with ID 0.
    int count = host ? host->GetWebStorageCount(kind) : 0;
    state->value.words.w0 = count > 0 ? reinterpret_cast<void*>(intptr_t(count)) : nullptr;
    state->value.words.w1 = reinterpret_cast<void*>(intptr_t(-1));
    return;
  }
  intptr_t count = intptr_t(state->value.words.w0);
  intptr_t position = intptr_t(state->value.words.w1) + 1;
  WTKV entry;
  // An entry that can no longer be read, for example because entries were deleted during the walk,
  // ends the walk early.
  if (step == 1 && position < count && host && host->ReadWebStorage(kind, int(position), entry)) {
    state->ID = fxID(the, entry.key.data ? entry.key.data : u"", int32_t(entry.key.count));
    state->value.words.w1 = reinterpret_cast<void*>(position);
    return;
  }
  state->value.words.w0 = nullptr;
  state->value.words.w1 = reinterpret_cast<void*>(intptr_t(-1));
}

const sxBuilder* Methods() {
  // The table is static because the class record below keeps a pointer to it.
  static const sxBuilder rows[] = {
      {JS_ID("key"), 1, JsStorageKey},         {JS_ID("getItem"), 1, JsStorageRead},
      {JS_ID("setItem"), 2, JsStorageWrite},   {JS_ID("removeItem"), 1, JsStorageDelete},
      {JS_ID("clear"), 0, JsStorageErase},     {0, 0, nullptr},
  };
  return rows;
}

}  // namespace

const sxClassRecord _JsStorageClass = {
    VOZU_CLASS_STORAGE, VozuNameID(u"Storage"), nullptr, Methods(), nullptr, nullptr, JsStorageGetProperty,
    JsStorageSetProperty, JsStorageEnumerate, nullptr, JsEmptyConstructor, 0,
};

sxSlot* JsMakeStorage(sxMachine* the, unsigned kind) {
  // Any other kind is refused here, so the operations above need not check which store they were
  // given.
  if (kind != VOZU_LOCAL_STORAGE && kind != VOZU_SESSION_STORAGE) return nullptr;
  return fxMakeCustomObject(the, VOZU_CLASS_STORAGE, uint16_t(kind), nullptr, nullptr, nullptr);
}
