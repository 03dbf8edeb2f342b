// ArrayBuffer and DataView: the host interface for buffers, the instance
// makers construction uses, and the element types shared with views.
#pragma once
#include "Script.h"

// A buffer holds at most this many bytes: its chunk, header and rounding
// included, stays well within the chunk header's 32-bit size.
enum : int32_t { SX_MAX_BUFFER_LENGTH = 0x7FFFFF00 };

// Byte orders of an element access.
enum : int { SX_NATIVE_ENDIAN = 0, SX_LITTLE_ENDIAN = 1, SX_BIG_ENDIAN = 2 };

sxSlot* fxCheckArrayBufferInstance(sxMachine* the, sxSlot* slot);
int32_t fxGetArrayBufferLength(sxMachine* the, sxSlot* slot);
void* fxToArrayBuffer(sxMachine* the, sxSlot* slot);
void fxGetArrayBufferData(sxMachine* the, sxSlot* slot, int32_t offset, void* destination, int32_t length);
void fxSetArrayBufferData(sxMachine* the, sxSlot* slot, int32_t offset, const void* source, int32_t length);
void fxSetArrayBufferLength(sxMachine* the, sxSlot* slot, int32_t length);
// Makes the buffer a method returns, of at least length bytes, in the
// result cell of the running host call.
void fxCreateResultArrayBuffer(sxMachine* the, sxSlot* constructor, int32_t length);
void fxBuildArrayBuffer(sxMachine* the);

sxSlot* fxCheckDataViewInstance(sxMachine* the, sxSlot* slot);

// A view cell (DataView and typed arrays) keeps its byte offset in the first
// word and its byte length in the second.
inline int32_t fxViewOffset(const sxSlot* view) { return view->value.integer; }
inline int32_t fxViewLength(const sxSlot* view) { return int32_t(view->value.array.length); }
inline void fxSetView(sxSlot* view, int32_t offset, int32_t length) {
  view->value.words = {nullptr, nullptr};
  view->value.integer = offset;
  view->value.array.length = uint32_t(length);
}
// The buffer cell a view's link refers to, or null when the link holds no
// ArrayBuffer.
inline sxSlot* fxViewBuffer(const sxSlot* link) {
  if (link->kind != SX_REFERENCE_KIND) return nullptr;
  sxSlot* instance = link->value.reference;
  sxSlot* first = instance->next;
  return first && (first->flag & SX_INTERNAL_FLAG) && first->kind == SX_ARRAY_BUFFER_KIND ? first : nullptr;
}

// One element type: its size and the functions that read and write an
// element at a byte position of data.
typedef void (*sxElementGetter)(sxMachine* the, uint8_t* data, sxSlot* result, int endian);
typedef void (*sxElementSetter)(sxMachine* the, uint8_t* data, sxSlot* value, int endian);
struct sxTypeDispatch {
  int32_t size;
  sxElementGetter getter;
  sxElementSetter setter;
  int (*compare)(const void*, const void*);
  sxCallback viewGetter;
  sxCallback viewSetter;
  uint16_t viewGetterID;
  uint16_t viewSetterID;
  uint16_t constructorID;
};
enum : int { mxTypeDispatchCount = 9 };
// The rows of the table below, one per element type.
enum : int {
  SX_FLOAT32_ROW = 0,
  SX_FLOAT64_ROW = 1,
  SX_INT8_ROW = 2,
  SX_INT16_ROW = 3,
  SX_INT32_ROW = 4,
  SX_UINT8_ROW = 5,
  SX_UINT16_ROW = 6,
  SX_UINT32_ROW = 7,
  SX_UINT8_CLAMPED_ROW = 8,
};
extern const sxTypeDispatch gxTypedArrayDispatch[mxTypeDispatchCount];
