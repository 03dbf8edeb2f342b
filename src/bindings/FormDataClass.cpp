/*
 * Gives scripts a list of named entries: a catalog, which is an array whose items are arrays with
 * the name at index 0 and the value at index 1. Methods that act on an object first call
 * ThisCatalog to find the catalog through the receiver. Adding, removing and looking up are left
 * to the VOZU host, while walking and comparing read the array here. The iterators are objects of
 * the same class that share the catalog of the object they came from, so they see later changes to
 * it.
 */
#include "bindings/FormDataClass.h"

#include <string>

#include "bindings/BindingConventions.h"

namespace {

enum : int32_t { ENTRY_NAME = 0, ENTRY_VALUES = 1, ENTRY_SIZE = 3 };

struct CATALOG_CALL {
  sxSlot* self = nullptr;
  sxSlot* cell = nullptr;
  sxSlot* catalog = nullptr;
  VOZU* host = nullptr;
};

// Fills the call from the receiver and succeeds only when there is a host and the cell's chain is
// an array. On false some fields may be null, so callers leave without using them.
bool ThisCatalog(sxMachine* the, CATALOG_CALL& call) {
  call.self = JsThis(the);
  call.cell = call.self ? JsHostCell(call.self) : nullptr;
  call.host = VOZU::Of(the);
  call.catalog = call.cell ? call.cell->value.custom.chain : nullptr;
  return call.host && call.catalog && fxIsKind(call.catalog, SX_ARRAY_KIND);
}

// The name argument as a whole zero-terminated text; false when it is no
// string. A text past the limit counts as empty.
bool NameOf(sxMachine* the, int32_t i, std::u16string& name) {
  const sxUnit* units;
  int32_t length;
  // Cleared first so that a false return or an overlong text leaves an empty name; delete, get and
  // has ignore the return value and then look for the empty name.
  name.clear();
  if (!JsTextOf(JsArg(the, i), units, length)) return false;
  if (length <= JS_TEXT_LIMIT) name.assign(units, size_t(length));
  return true;
}

int32_t LengthOf(sxMachine* the, sxSlot* array) { return fxGetArrayLength(the, array, array->next); }

// Yields null for an accessor as well as for a missing item, so walking a catalog never calls a
// getter.
sxSlot* ItemOf(sxMachine* the, sxSlot* array, int32_t index) {
  sxSlot* item = fxGetArrayProperty(the, array->next, index);
  return item && item->kind != SX_ACCESSOR_KIND ? item : nullptr;
}

void JsCatalogConstruct(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  sxSlot* made = host ? host->MakeCatalogObject() : nullptr;
  if (!made) {
    JsReturnNull(the);
    return;
  }
  fxHoldLocally(the, made);
  if (sxSlot* value = JsArg(the, 0)) {
    sxSlot copy = *value;
    sxSlot* kept = fxPush(the);
    *kept = copy;
    host->InitializeCatalog(VOZU::DataWordOf(made), kept);
    fxPop(the);
  }
  fxStopHolding(the, made);
  JsReturnObject(the, made);
}

// Shared by append (flags 1) and set (flags 0). A name that is no string ends an append, while set
// goes on with the empty name.
void Change(sxMachine* the, unsigned flags) {
  CATALOG_CALL call;
  if (!ThisCatalog(the, call) || fxArgCount(the) < 2) return;
  std::u16string name;
  if (!NameOf(the, 0, name) && (flags & 1)) return;
  // The name travels on as a zero-terminated text, so one with a zero inside would be cut short:
  // a, zero, b would arrive as a.
  if (name.find(u'\0') != std::u16string::npos) return;
  sxSlot* value = JsArg(the, 1);
  sxSlot* file = fxArgCount(the) > 2 ? JsArg(the, 2) : nullptr;
  call.host->SetCatalogItem(call.catalog, name.c_str(), value, file, flags);
}

void JsCatalogAppend(sxMachine* the) { Change(the, 1); }
void JsCatalogSet(sxMachine* the) { Change(the, 0); }

void JsCatalogDelete(sxMachine* the) {
  CATALOG_CALL call;
  std::u16string name;
  if (!ThisCatalog(the, call)) return;
  NameOf(the, 0, name);
  call.host->DropCatalogItem(call.catalog, name.c_str());
}

void ReturnCell(sxMachine* the, const sxSlot* cell) {
  JsResult(the)->kind = cell->kind;
  JsResult(the)->value = cell->value;
}

void Get(sxMachine* the, unsigned flags) {
  CATALOG_CALL call;
  std::u16string name;
  JsReturnNull(the);
  if (!ThisCatalog(the, call)) return;
  NameOf(the, 0, name);
  if (sxSlot* value = call.host->GetCatalogItemValue(call.catalog, name.c_str(), flags)) ReturnCell(the, value);
}

void JsCatalogGet(sxMachine* the) { Get(the, 0); }
void JsCatalogGetAll(sxMachine* the) { Get(the, 1); }

void JsCatalogHas(sxMachine* the) {
  CATALOG_CALL call;
  std::u16string name;
  bool found = false;
  if (ThisCatalog(the, call)) {
    NameOf(the, 0, name);
    found = call.host->FindCatalogItem(call.catalog, name.c_str()) != nullptr;
  }
  JsReturnBoolean(the, found);
}

// Passes the catalog itself, not a copy, and puts the kind in the cell's ID, where next reads it
// back.
void MakeIterator(sxMachine* the, uint16_t kind) {
  CATALOG_CALL call;
  if (!ThisCatalog(the, call)) return;
  // The position lives in the object's native word, as wide as any catalog.
  JsReturnObject(the, fxMakeCustomObject(the, VOZU_CLASS_FORM_DATA, kind, nullptr, nullptr, call.catalog));
}

void JsCatalogKeys(sxMachine* the) { MakeIterator(the, JS_CATALOG_KEYS); }
void JsCatalogValues(sxMachine* the) { MakeIterator(the, JS_CATALOG_VALUES); }
void JsCatalogEntries(sxMachine* the) { MakeIterator(the, JS_CATALOG_ENTRIES); }

void JsCatalogNext(sxMachine* the) {
  CATALOG_CALL call;
  if (!ThisCatalog(the, call)) return;
  uint16_t kind = call.cell->ID & 0xF;
  intptr_t position = reinterpret_cast<intptr_t>(call.self->value.instance.data);
  int32_t length = LengthOf(the, call.catalog);
  sxSlot* found = nullptr;
  sxSlot* entry = nullptr;
  // The increment also runs after a hit, so position ends one past the entry returned: with two
  // entries, the first call finds index 0 and stores 1. Items that are no arrays are passed over.
  for (; position < length && !found; position++) {
    if (kind < JS_CATALOG_KEYS || kind > JS_CATALOG_ENTRIES) continue;
    sxSlot* item = ItemOf(the, call.catalog, int32_t(position));
    entry = JsObjectOf(item);
    if (!entry || !fxIsKind(entry, SX_ARRAY_KIND)) continue;
    found = kind == JS_CATALOG_ENTRIES ? item : ItemOf(the, entry, kind == JS_CATALOG_KEYS ? ENTRY_NAME : ENTRY_VALUES);
    // An entry lacking the wanted part still counts as a step and gives undefined; a null here
    // would make the loop skip it.
    if (!found) found = fxCell(the, SX_UNDEFINED_CELL);
  }
  // Matters when the catalog has shrunk below the stored position, which is then brought back to
  // the present length.
  if (!found) position = length;
  call.self->value.instance.data = reinterpret_cast<void*>(position);
  sxSlot* value = fxPush(the);
  value->kind = SX_UNDEFINED_KIND;
  if (found) {
    value->kind = found->kind;
    value->value = found->value;
  }
  sxSlot* result = call.host->WrapWalkerResult(found ? value : nullptr, found ? 1 : 0);
  fxPop(the);
  JsReturnObject(the, result);
}

void JsCatalogForEach(sxMachine* the) {
  CATALOG_CALL call;
  if (!ThisCatalog(the, call)) return;
  sxSlot* callback = JsObjectOf(JsArg(the, 0));
  if (!callback) return;
  sxSlot* self = JsObjectOf(JsArg(the, 1));
  sxSlot* catalog = call.catalog;
  // Read once, so entries that the callback appends are not visited.
  int32_t length = LengthOf(the, catalog);
  for (int32_t i = 0; i < length; i++) {
    sxSlot* entry = JsObjectOf(ItemOf(the, catalog, i));
    if (!entry || !fxIsKind(entry, SX_ARRAY_KIND)) continue;
    sxSlot arguments[3] = {};
    sxSlot* values = ItemOf(the, entry, ENTRY_VALUES);
    sxSlot* name = ItemOf(the, entry, ENTRY_NAME);
    arguments[0].kind = SX_UNDEFINED_KIND;
    arguments[1].kind = SX_UNDEFINED_KIND;
    if (values) arguments[0].kind = values->kind, arguments[0].value = values->value;
    if (name) arguments[1].kind = name->kind, arguments[1].value = name->value;
    fxReference(the, &arguments[2], call.self);
    sxSlot ignored = {};
    fxCallFunction(the, callback, self, 3, arguments, &ignored);
  }
}

// Names compared by their stored code units, low byte first.
void JsCatalogCompare(sxMachine* the) {
  sxSlot* a = JsObjectOf(JsArg(the, 0));
  sxSlot* b = JsObjectOf(JsArg(the, 1));
  if (!a || !b || !fxIsKind(a, SX_ARRAY_KIND) || !fxIsKind(b, SX_ARRAY_KIND)) return;
  const sxUnit* names[2] = {u"", u""};
  int32_t lengths[2] = {0, 0};
  sxSlot* entries[2] = {a, b};
  for (int i = 0; i < 2; i++)
    if (!JsTextOf(ItemOf(the, entries[i], ENTRY_NAME), names[i], lengths[i])) names[i] = u"", lengths[i] = 0;
  int32_t shorter = lengths[0] < lengths[1] ? lengths[0] : lengths[1];
  for (int32_t i = 0; i < shorter; i++)
    for (int shift = 0; shift <= 8; shift += 8) {
      // The low byte decides before the high one, so the order is not that of the code units:
      // 0x0100 against 0x0061 gives 0x00 - 0x61 = -97 and comes first.
      int x = (names[0][i] >> shift) & 0xFF, y = (names[1][i] >> shift) & 0xFF;
      if (x != y) {
        JsReturnInteger(the, x - y);
        return;
      }
    }
  JsReturnInteger(the, lengths[0] - lengths[1]);
}

void JsCatalogSort(sxMachine* the) {
  CATALOG_CALL call;
  if (!ThisCatalog(the, call)) return;
  sxSlot* compare = fxNewHostFunction(the, JsCatalogCompare, 2, 0);
  if (!compare) return;
  // Held until the sort is over, as only C++ locals refer to the function before the call.
  fxHoldLocally(the, compare);
  sxSlot sort = {};
  sxSlot* method = fxGetProperty(the, call.catalog, JS_ID("sort"), -1, SX_ANY);
  if (method && JsObjectOf(method)) {
    sort = *method;
    sxSlot argument = {};
    fxReference(the, &argument, compare);
    fxCallFunction(the, JsObjectOf(&sort), call.catalog, 1, &argument, JsResult(the));
  }
  fxStopHolding(the, compare);
}

void JsCatalogToString(sxMachine* the) {
  CATALOG_CALL call;
  TEXT<char16_t> text;
  if (ThisCatalog(the, call)) call.host->StringizeCatalog(call.self, text);
  JsReturnText(the, text.data ? text.data : u"", int32_t(text.count));
}

// Objects and their iterators share this table, which is why next sits beside append; the zero row
// ends it. Being a function static, the rows are built on the first call, in time for the class
// record below.
const sxBuilder* Methods() {
  static const sxBuilder rows[] = {
      {JS_ID("append"), 3, JsCatalogAppend},   {JS_ID("set"), 3, JsCatalogSet},
      {JS_ID("delete"), 1, JsCatalogDelete},   {JS_ID("get"), 1, JsCatalogGet},
      {JS_ID("getAll"), 1, JsCatalogGetAll},   {JS_ID("has"), 1, JsCatalogHas},
      {JS_ID("keys"), 0, JsCatalogKeys},       {JS_ID("values"), 0, JsCatalogValues},
      {JS_ID("entries"), 0, JsCatalogEntries}, {JS_ID("next"), 0, JsCatalogNext},
      {JS_ID("forEach"), 0, JsCatalogForEach}, {JS_ID("sort"), 0, JsCatalogSort},
      {JS_ID("toString"), 0, JsCatalogToString}, {0, 0, nullptr},
  };
  return rows;
}

}  // namespace

const sxClassRecord _JsCatalogClass = {
    VOZU_CLASS_FORM_DATA, VozuNameID(u"FormData"), nullptr, Methods(), nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, JsCatalogConstruct, 0,
};
