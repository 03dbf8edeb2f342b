// Small readers over script values shared by the host's services: kinds of
// cells, array elements, host classes and strings as UTF-8.
#pragma once
#include "Objects.h"
#include "core/Unicode.h"
#include "host/ScriptHost.h"

// Units of a zero-terminated text, 0 for null.
inline long VozuLength(const char16_t* text) {
  long n = 0;
  if (text)
    while (text[n]) n++;
  return n;
}

namespace vozu {

inline bool IsString(const sxSlot* slot) {
  return slot && (slot->kind == SX_STRING_KIND || slot->kind == SX_STRING_X_KIND);
}

inline sxSlot* InstanceOf(const sxSlot* slot) {
  return slot && slot->kind == SX_REFERENCE_KIND ? slot->value.reference : nullptr;
}

inline bool IsArray(const sxSlot* instance) { return instance && fxIsKind(instance, SX_ARRAY_KIND); }

inline int32_t ArrayLength(sxMachine* the, sxSlot* array) { return fxGetArrayLength(the, array, array->next); }

// Element index of an array, or null for a hole.
inline sxSlot* ArrayItem(sxMachine* the, sxSlot* array, int32_t index) {
  sxSlot* item = fxGetArrayProperty(the, array->next, index);
  return item && item->kind != SX_ACCESSOR_KIND ? item : nullptr;
}

// The class code of a host object made by the host, 0 for any other value.
inline int ClassOf(const sxSlot* instance) {
  if (!instance || !(instance->flag & SX_CUSTOM_FLAG) || !instance->next) return 0;
  return instance->next->kind;
}

// Sets an own data property past the object's hooks (a host class may
// refuse scripts' writes of the name); false when the object keeps it.
inline bool SetOwnValue(sxMachine* the, sxSlot* object, uint16_t ID, const sxSlot* value) {
  if (!object || !ID || !value) return false;
  sxSlot copy = *value;
  sxSlot* cell = fxSetProperty(the, object, ID, -1, &copy, SX_OWN | SX_NO_HOOK);
  if (!cell || cell == &the->scratch || (cell->flag & SX_DONT_SET_FLAG) || cell->kind == SX_ACCESSOR_KIND) return false;
  fxMarkBarrier(the, cell);
  cell->kind = copy.kind;
  cell->value = copy.value;
  return true;
}

// The zero-terminated units of a string cell.
inline const char16_t* UnitsOf(const sxSlot* slot) { return slot->value.string.data; }

inline int32_t LengthOf(const sxSlot* slot) { return int32_t(slot->value.string.length); }

inline bool SameName(const sxSlot* string, const char16_t* name) {
  return IsString(string) && fxstrcmp(UnitsOf(string), name) == 0;
}

// Appends the UTF-8 form of units; false when it cannot.
template<class BYTE> bool AppendUtf8(TEXT<BYTE>& out, const char16_t* units, long count) {
  if (count <= 0) return true;
  TEXT<char> bytes;
  if (!UNCD::EncodeUtf8(units, int(count), bytes)) return false;
  long before = out.count;
  out.Append(reinterpret_cast<const BYTE*>(bytes.data), bytes.count);
  return out.count == before + bytes.count;
}

// A new Date of the time in out.
inline void MakeDateValue(sxMachine* the, double time, sxSlot* out) {
  fxPushSlot(the, fxCell(the, SX_DATE_PROTOTYPE_CELL));
  sxSlot* date = fxNewDateInstance(the);
  date->next->value.number = time;
  *out = *the->stack;
  out->next = nullptr;
  fxPop(the);
}

// Keeps cells on the machine's stack, where the collector sees and moves
// them, for the lifetime of the guard.
class STACK_GUARD {
public:
  explicit STACK_GUARD(sxMachine* the) : the(the), mark(the->stack) {}
  ~STACK_GUARD() { the->stack = mark; }
  sxSlot* Keep(const sxSlot* slot) {
    fxPushSlot(the, slot);
    return the->stack;
  }
  sxSlot* Keep(sxSlot* instance, int) {
    sxSlot* cell = fxPush(the);
    fxReference(the, cell, instance);
    return cell;
  }
  STACK_GUARD(const STACK_GUARD&) = delete;
  STACK_GUARD& operator=(const STACK_GUARD&) = delete;

private:
  sxMachine* the;
  sxSlot* mark;
};

}  // namespace vozu

namespace vozu {

// Reads a named property (ID) or an element (ID 0 and an index) of an
// object through its prototypes, calling a getter; false when the object has
// none or it is undefined.
inline bool ReadKey(sxMachine* the, sxSlot* object, uint16_t ID, int32_t index, sxSlot* out) {
  if (!object) return false;
  sxSlot* found = fxGetProperty(the, object, ID, ID ? -1 : index, SX_ANY);
  if (!found) return false;
  if (found->kind == SX_ACCESSOR_KIND) {
    sxSlot* getter = found->value.accessor.getter;
    if (!getter) return false;
    found = fxResolveAccessor(the, object, getter, nullptr);
    if (!found) return false;
  }
  out->kind = found->kind;
  out->value = found->value;
  out->next = nullptr;
  return out->kind != SX_UNDEFINED_KIND;
}
inline bool ReadProperty(sxMachine* the, sxSlot* object, const char16_t* name, sxSlot* out) {
  return object && ReadKey(the, object, fxID(the, name), -1, out);
}

// Whether a string cell equals the ASCII word without regard to ASCII case.
inline bool IsWord(const sxSlot* slot, const char* word) {
  if (!IsString(slot)) return false;
  const char16_t* units = UnitsOf(slot);
  long i = 0;
  for (; word[i]; i++) {
    char16_t c = units[i];
    if (c >= 'A' && c <= 'Z') c = char16_t(c | 0x20);
    char w = word[i];
    if (w >= 'A' && w <= 'Z') w = char(w | 0x20);
    if (c != char16_t(w)) return false;
  }
  return i == LengthOf(slot);
}

}  // namespace vozu
