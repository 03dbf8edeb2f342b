// Typed arrays: views of one element type over a buffer. The property
// machinery routes integer keys here, construction makes the instances, and
// the methods share the element access below. Every access locates its
// element afresh against the buffer's current length, since a buffer can
// shrink under its views and script code runs between most steps.
#pragma once
#include "ArrayBuffer.h"
#include "Objects.h"

sxSlot* fxNewTypedArrayInstance(sxMachine* the, const sxTypeDispatch* row);
// The typed array the cell refers to; the type prototypes are refused.
sxSlot* fxCheckTypedArrayInstance(sxMachine* the, sxSlot* slot);
// Whether the instance is a typed array (type prototypes excluded).
bool fxIsTypedArray(sxMachine* the, sxSlot* instance);
const sxTypeDispatch* fxTypedArrayRow(sxSlot* instance);
// The element count of the view as made: byte length / size.
int32_t fxTypedArrayLength(sxSlot* instance);
// The bytes of element 0 and how many whole elements of the view the
// buffer still holds; null when none.
uint8_t* fxTypedArrayData(sxSlot* instance, int32_t* available);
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
