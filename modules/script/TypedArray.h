// Typed arrays: views of one element type over a buffer. The property
// machinery routes integer keys here, construction makes the instances, and
// the methods share the element access below. Every access locates its
// element afresh against the buffer's current length, since a buffer can
// shrink under its views and script code runs between most steps.
#pragma once
#include "ArrayBuffer.h"
#include "Objects.h"

#include <cstring>

sxSlot* fxNewTypedArrayInstance(sxMachine* the, const sxTypeDispatch* row);
// The typed array the cell refers to; the type prototypes are refused.
sxSlot* fxCheckTypedArrayInstance(sxMachine* the, sxSlot* slot);

// Whether the instance is a typed array (type prototypes excluded).
[[gnu::always_inline]] inline bool fxIsTypedArray(sxMachine* the, sxSlot* instance) {
  if (!fxIsKind(instance, SX_TYPED_ARRAY_KIND)) return false;
  sxSlot* prototype = fxCell(the, SX_TYPED_ARRAY_PROTOTYPE_CELL);
  return prototype->kind != SX_REFERENCE_KIND || instance->value.instance.prototype != prototype->value.reference;
}
inline const sxTypeDispatch* fxTypedArrayRow(sxSlot* instance) {
  return static_cast<const sxTypeDispatch*>(instance->next->value.words.w0);
}
// Element sizes are powers of two: a count of bytes becomes a count of
// elements by a shift, not a division (this runs at every element access).
inline int fxTypedArrayShift(sxSlot* instance) { return __builtin_ctz(uint32_t(fxTypedArrayRow(instance)->size)); }
// The element count of the view as made: byte length / size.
inline int32_t fxTypedArrayLength(sxSlot* instance) {
  return fxViewLength(instance->next->next) >> fxTypedArrayShift(instance);
}
// The bytes of element 0 and how many whole elements of the view the
// buffer still holds; null when none.
[[gnu::always_inline]] inline uint8_t* fxTypedArrayData(sxSlot* instance, int32_t* available) {
  *available = 0;
  sxSlot* view = instance->next->next;
  sxSlot* buffer = fxViewBuffer(view->next);
  if (!buffer || !buffer->value.buffer.address) return nullptr;
  int64_t room = int64_t(buffer->value.buffer.length) - fxViewOffset(view);
  if (room > fxViewLength(view)) room = fxViewLength(view);
  if (room <= 0) return nullptr;
  *available = int32_t(room >> fxTypedArrayShift(instance));
  return buffer->value.buffer.address + fxViewOffset(view);
}
// The bytes of element index when the buffer holds it, else null.
[[gnu::always_inline]] inline uint8_t* fxTypedArrayElement(sxSlot* instance, int32_t index) {
  int32_t available;
  uint8_t* data = fxTypedArrayData(instance, &available);
  if (!data || index < 0 || index >= available) return nullptr;
  return data + (int64_t(index) << fxTypedArrayShift(instance));
}

// The interpreter's shortcuts for an element of a typed array that the
// buffer holds, for which the property machinery would do the same: false
// leaves the access to it (another object, a host hook, a detached or
// shrunk buffer, an index past the end; for writes, a value that is not a
// number, whose conversion may run code).
[[gnu::always_inline]] inline bool fxTryReadTypedArrayElement(sxMachine* the, sxSlot* instance, int32_t index,
                                                              sxSlot* out) {
  if (!fxIsTypedArray(the, instance)) return false;
  uint8_t* at = fxTypedArrayElement(instance, index);
  if (!at) return false;
  const sxTypeDispatch* row = fxTypedArrayRow(instance);
  switch (row - gxTypedArrayDispatch) {
    case SX_FLOAT64_ROW: {
      double number;
      std::memcpy(&number, at, sizeof(number));
      fxNumber(the, out, number);
      break;
    }
    case SX_INT32_ROW: {
      int32_t integer;
      std::memcpy(&integer, at, sizeof(integer));
      fxInteger(the, out, integer);
      break;
    }
    case SX_UINT8_ROW:
    case SX_UINT8_CLAMPED_ROW:
      fxInteger(the, out, *at);
      break;
    default:
      row->getter(the, at, out, SX_NATIVE_ENDIAN);
      break;
  }
  return true;
}
[[gnu::always_inline]] inline bool fxTryWriteTypedArrayElement(sxMachine* the, sxSlot* instance, int32_t index,
                                                               const sxSlot* value) {
  if (value->kind != SX_INTEGER_KIND && value->kind != SX_NUMBER_KIND) return false;
  if ((instance->flag & SX_CUSTOM_FLAG) || !fxIsTypedArray(the, instance)) return false;
  uint8_t* at = fxTypedArrayElement(instance, index);
  if (!at) return false;
  const sxTypeDispatch* row = fxTypedArrayRow(instance);
  switch (row - gxTypedArrayDispatch) {
    case SX_FLOAT64_ROW: {
      double number = value->kind == SX_INTEGER_KIND ? double(value->value.integer) : value->value.number;
      std::memcpy(at, &number, sizeof(number));
      return true;
    }
    case SX_INT32_ROW:
    case SX_UINT32_ROW:
      if (value->kind == SX_INTEGER_KIND) {
        std::memcpy(at, &value->value.integer, sizeof(int32_t));
        return true;
      }
      break;
    case SX_INT8_ROW:
    case SX_UINT8_ROW:
      if (value->kind == SX_INTEGER_KIND) {
        *at = uint8_t(value->value.integer);
        return true;
      }
      break;
    default:
      break;
  }
  // The setters convert their operand in place: they get a copy.
  sxSlot copy;
  copy.kind = value->kind;
  copy.value = value->value;
  row->setter(the, at, &copy, SX_NATIVE_ENDIAN);
  return true;
}
// Reads element index into out; undefined when it is outside the buffer.
bool fxReadTypedArrayElement(sxMachine* the, sxSlot* instance, int32_t index, sxSlot* out);
// Converts value in place (script code may run), then stores it when the
// element still lies inside the buffer.
void fxWriteTypedArrayElement(sxMachine* the, sxSlot* instance, int32_t index, sxSlot* value);

// The integer-key operations of the property machinery. The getter answers
// the result cell, or null when the index is outside the array (no lookup
// along the prototype chain follows). The setter copies the value, stores it
// and answers the scratch cell.
sxSlot* fxGetTypedArrayProperty(sxMachine* the, sxSlot* instance, int32_t index);
sxSlot* fxSetTypedArrayProperty(sxMachine* the, sxSlot* instance, int32_t index, sxSlot* value);
// Object.defineProperty on an element: only a writable, enumerable,
// configurable data property inside the array is accepted.
int fxDefineTypedArrayProperty(sxMachine* the, sxSlot* instance, int32_t index, sxSlot* descriptor, int mask);

// Fills target from argument 0 of the running call (iterable or
// array-like), through map with thisArg when given.
void fx_TypedArray_from_object(sxMachine* the, sxSlot* target, sxSlot* map, sxSlot* thisArg);
void fxBuildTypedArray(sxMachine* the);
extern const sxBuilder gx_TypedArray_prototype_builders[];

void fx_TypedArray_prototype_copyWithin(sxMachine* the);
void fx_TypedArray_prototype_entries(sxMachine* the);
void fx_TypedArray_prototype_every(sxMachine* the);
void fx_TypedArray_prototype_fill(sxMachine* the);
void fx_TypedArray_prototype_filter(sxMachine* the);
void fx_TypedArray_prototype_find(sxMachine* the);
void fx_TypedArray_prototype_findIndex(sxMachine* the);
void fx_TypedArray_prototype_forEach(sxMachine* the);
void fx_TypedArray_prototype_includes(sxMachine* the);
void fx_TypedArray_prototype_indexOf(sxMachine* the);
void fx_TypedArray_prototype_join(sxMachine* the);
void fx_TypedArray_prototype_keys(sxMachine* the);
void fx_TypedArray_prototype_lastIndexOf(sxMachine* the);
void fx_TypedArray_prototype_map(sxMachine* the);
void fx_TypedArray_prototype_reduce(sxMachine* the);
void fx_TypedArray_prototype_reduceRight(sxMachine* the);
void fx_TypedArray_prototype_reverse(sxMachine* the);
void fx_TypedArray_prototype_set(sxMachine* the);
void fx_TypedArray_prototype_slice(sxMachine* the);
void fx_TypedArray_prototype_some(sxMachine* the);
void fx_TypedArray_prototype_sort(sxMachine* the);
void fx_TypedArray_prototype_subarray(sxMachine* the);
void fx_TypedArray_prototype_values(sxMachine* the);
