// DataView, a window on a buffer that reads and writes numbers of every
// width in either byte order, and the element types it shares with the
// typed arrays. Every access finds the bytes afresh and checks the element
// against the buffer's current length, since resize shrinks a buffer under
// the views made on it.
#include <cmath>
#include <cstring>

#include "ArrayBuffer.h"
#include "Objects.h"
#include "TypedArray.h"

namespace {

// IDs under which fxBuildDataView installs the constructor and its properties, and which the
// element table records for each type.
enum : uint16_t {
  kIDDataView = 58,
  kIDFloat32Array = 76,
  kIDFloat64Array = 77,
  kIDInt16Array = 103,
  kIDInt32Array = 104,
  kIDInt8Array = 105,
  kIDUint16Array = 213,
  kIDUint32Array = 214,
  kIDUint8Array = 215,
  kIDUint8ClampedArray = 216,
  kIDBuffer = 314,
  kIDByteLength = 318,
  kIDByteOffset = 319,
  kIDGetFloat32 = 585,
  kIDGetFloat64 = 586,
  kIDGetInt16 = 591,
  kIDGetInt32 = 592,
  kIDGetInt8 = 593,
  kIDGetUint16 = 625,
  kIDGetUint32 = 626,
  kIDGetUint8 = 627,
  kIDSetFloat32 = 1035,
  kIDSetFloat64 = 1036,
  kIDSetInt16 = 1039,
  kIDSetInt32 = 1040,
  kIDSetInt8 = 1041,
  kIDSetUint16 = 1066,
  kIDSetUint32 = 1067,
  kIDSetUint8 = 1068,
};

// Rows of the element table that DataView serves: all but Uint8Clamped.
constexpr int kViewRows = 8;

sxSlot* Result(sxMachine* the) { return the->frame + SX_FRAME_RESULT; }
sxSlot* This(sxMachine* the) { return the->frame + SX_FRAME_THIS; }

// Unaligned loads and stores, the bytes reversed for the big-endian order
// (the engine runs on little-endian processors).
template <typename T>
T Load(const uint8_t* data, int endian) {
  // The local array lets memcpy handle any alignment and leaves the buffer's own bytes unswapped.
  // Bytes 12 34 read as big-endian uint16_t are reversed to 34 12 and load as 0x1234. For one-byte
  // types the swap loop runs zero times.
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, data, sizeof(T));
  if (endian == SX_BIG_ENDIAN)
    for (size_t i = 0; i < sizeof(T) / 2; i++) std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

template <typename T>
void Store(uint8_t* data, T value, int endian) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  if (endian == SX_BIG_ENDIAN)
    for (size_t i = 0; i < sizeof(T) / 2; i++) std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
  std::memcpy(data, bytes, sizeof(T));
}

// Compares instead of subtracting, as a difference of two 32-bit values could overflow or lose its
// sign when returned as int.
template <typename T>
int Compare(const void* a, const void* b) {
  T x, y;
  std::memcpy(&x, a, sizeof(T));
  std::memcpy(&y, b, sizeof(T));
  return x < y ? -1 : x > y ? 1 : 0;
}

// A total order for qsort, which may misbehave on an inconsistent one: NaN
// after every number, -0 before +0.
template <typename T>
int CompareFloat(const void* a, const void* b) {
  T x, y;
  std::memcpy(&x, a, sizeof(T));
  std::memcpy(&y, b, sizeof(T));
  // With one NaN the difference is 1 or -1 and puts it last; two NaN give 0, so they tie.
  if (std::isnan(x) || std::isnan(y)) return std::isnan(x) - std::isnan(y);
  // Equal values differ at most in the sign of zero: for x = -0 and y = +0 this is 0 - 1 = -1, so
  // -0 comes first.
  if (x == y) return std::signbit(y) - std::signbit(x);
  return x < y ? -1 : 1;
}

// Serves the types whose values fit int32_t. uint32_t has its own getter because 0xFFFFFFFF would
// come out here as -1.
template <typename T>
void IntegerGetter(sxMachine* the, uint8_t* data, sxSlot* result, int endian) {
  fxInteger(the, result, int32_t(Load<T>(data, endian)));
}

// Wraps to 32 bits first and then keeps the low bits of T: 300 stored as int8_t is 44. The
// conversion rewrites value and happens after data was computed, so value should be numeric
// already; otherwise script code run by the conversion could move or shrink the buffer under data.
// fx_DataView_prototype_set sees to that.
template <typename T>
void SignedSetter(sxMachine* the, uint8_t* data, sxSlot* value, int endian) {
  Store<T>(data, T(fxToInteger(the, value)), endian);
}

// The same two steps from the unsigned side: -1 becomes 4294967295 and is stored as 255 in a
// uint8_t.
template <typename T>
void UnsignedSetter(sxMachine* the, uint8_t* data, sxSlot* value, int endian) {
  Store<T>(data, T(fxToUnsigned(the, value)), endian);
}

void Uint32Getter(sxMachine* the, uint8_t* data, sxSlot* result, int endian) {
  fxUnsigned(the, result, Load<uint32_t>(data, endian));
}

void Float32Getter(sxMachine* the, uint8_t* data, sxSlot* result, int endian) {
  fxNumber(the, result, double(Load<float>(data, endian)));
}

// The narrowing to float rounds, so a value such as 0.1 reads back slightly different from the
// double that was written.
void Float32Setter(sxMachine* the, uint8_t* data, sxSlot* value, int endian) {
  Store<float>(data, float(fxToNumber(the, value)), endian);
}

void Float64Getter(sxMachine* the, uint8_t* data, sxSlot* result, int endian) {
  fxNumber(the, result, Load<double>(data, endian));
}

void Float64Setter(sxMachine* the, uint8_t* data, sxSlot* value, int endian) {
  Store<double>(data, fxToNumber(the, value), endian);
}

// Clamped to 0..255, the nearest integer with ties to even.
void Uint8ClampedSetter(sxMachine* the, uint8_t* data, sxSlot* value, int endian) {
  double number = fxToNumber(the, value);
  uint8_t byte;
  // Written as a negated test so that NaN, which fails every comparison, lands on 0 together with
  // the negatives.
  if (!(number > 0))
    byte = 0;
  else if (number >= 255)
    byte = 255;
  else
    byte = uint8_t(std::nearbyint(number));
  *data = byte;
}

}  // namespace

// Declared ahead because the accessors and the table refer to each other: a VIEW_METHODS function
// takes its getter, setter and size from its table row, and that row holds the function's address.
void fx_DataView_prototype_get(sxMachine* the, sxElementGetter getter, int32_t size);
void fx_DataView_prototype_set(sxMachine* the, sxElementSetter setter, int32_t size);

#define VIEW_METHODS(TYPE, ROW)                                                                           \
  void fx_DataView_prototype_get##TYPE(sxMachine* the) {                                                  \
    fx_DataView_prototype_get(the, gxTypedArrayDispatch[ROW].getter, gxTypedArrayDispatch[ROW].size);    \
  }                                                                                                       \
  void fx_DataView_prototype_set##TYPE(sxMachine* the) {                                                  \
    fx_DataView_prototype_set(the, gxTypedArrayDispatch[ROW].setter, gxTypedArrayDispatch[ROW].size);    \
  }

void fx_DataView_prototype_getFloat32(sxMachine* the);
void fx_DataView_prototype_setFloat32(sxMachine* the);
void fx_DataView_prototype_getFloat64(sxMachine* the);
void fx_DataView_prototype_setFloat64(sxMachine* the);
void fx_DataView_prototype_getInt8(sxMachine* the);
void fx_DataView_prototype_setInt8(sxMachine* the);
void fx_DataView_prototype_getInt16(sxMachine* the);
void fx_DataView_prototype_setInt16(sxMachine* the);
void fx_DataView_prototype_getInt32(sxMachine* the);
void fx_DataView_prototype_setInt32(sxMachine* the);
void fx_DataView_prototype_getUint8(sxMachine* the);
void fx_DataView_prototype_setUint8(sxMachine* the);
void fx_DataView_prototype_getUint16(sxMachine* the);
void fx_DataView_prototype_setUint16(sxMachine* the);
void fx_DataView_prototype_getUint32(sxMachine* the);
void fx_DataView_prototype_setUint32(sxMachine* the);

// The row order is a contract: the SX_..._ROW constants index it, and fxBuildDataView installs
// methods from the first kViewRows rows. The clamped type comes last since it has no DataView
// methods, just null pointers and zero IDs. A new type that DataView should serve has to go before
// it, with kViewRows and the constants adjusted.
const sxTypeDispatch gxTypedArrayDispatch[mxTypeDispatchCount] = {
    {4, Float32Getter, Float32Setter, CompareFloat<float>, fx_DataView_prototype_getFloat32,
     fx_DataView_prototype_setFloat32, kIDGetFloat32, kIDSetFloat32, kIDFloat32Array},
    {8, Float64Getter, Float64Setter, CompareFloat<double>, fx_DataView_prototype_getFloat64,
     fx_DataView_prototype_setFloat64, kIDGetFloat64, kIDSetFloat64, kIDFloat64Array},
    {1, IntegerGetter<int8_t>, SignedSetter<int8_t>, Compare<int8_t>, fx_DataView_prototype_getInt8,
     fx_DataView_prototype_setInt8, kIDGetInt8, kIDSetInt8, kIDInt8Array},
    {2, IntegerGetter<int16_t>, SignedSetter<int16_t>, Compare<int16_t>, fx_DataView_prototype_getInt16,
     fx_DataView_prototype_setInt16, kIDGetInt16, kIDSetInt16, kIDInt16Array},
    {4, IntegerGetter<int32_t>, SignedSetter<int32_t>, Compare<int32_t>, fx_DataView_prototype_getInt32,
     fx_DataView_prototype_setInt32, kIDGetInt32, kIDSetInt32, kIDInt32Array},
    {1, IntegerGetter<uint8_t>, UnsignedSetter<uint8_t>, Compare<uint8_t>, fx_DataView_prototype_getUint8,
     fx_DataView_prototype_setUint8, kIDGetUint8, kIDSetUint8, kIDUint8Array},
    {2, IntegerGetter<uint16_t>, UnsignedSetter<uint16_t>, Compare<uint16_t>, fx_DataView_prototype_getUint16,
     fx_DataView_prototype_setUint16, kIDGetUint16, kIDSetUint16, kIDUint16Array},
    {4, Uint32Getter, UnsignedSetter<uint32_t>, Compare<uint32_t>, fx_DataView_prototype_getUint32,
     fx_DataView_prototype_setUint32, kIDGetUint32, kIDSetUint32, kIDUint32Array},
    {1, IntegerGetter<uint8_t>, Uint8ClampedSetter, Compare<uint8_t>, nullptr, nullptr, 0, 0,
     kIDUint8ClampedArray},
};

VIEW_METHODS(Float32, SX_FLOAT32_ROW)
VIEW_METHODS(Float64, SX_FLOAT64_ROW)
VIEW_METHODS(Int8, SX_INT8_ROW)
VIEW_METHODS(Int16, SX_INT16_ROW)
VIEW_METHODS(Int32, SX_INT32_ROW)
VIEW_METHODS(Uint8, SX_UINT8_ROW)
VIEW_METHODS(Uint16, SX_UINT16_ROW)
VIEW_METHODS(Uint32, SX_UINT32_ROW)
#undef VIEW_METHODS

sxSlot* fxNewDataViewInstance(sxMachine* the) {
  sxSlot* instance = fxNewObjectInstance(the);
  // Fixes the layout the rest of the code walks: instance->next is the view with its offset and
  // length, and the slot after that links to the buffer. Properties come behind these two.
  sxSlot* view = fxNextSlot(the, instance, 0, SX_INTERNAL_DATA_FLAGS);
  view->kind = SX_VIEW_KIND;
  view->value.words = {nullptr, nullptr};
  sxSlot* link = fxNextSlot(the, view, 0, SX_BUILT_IN_DATA_FLAGS);
  // Stays null until the constructor has accepted a buffer; meanwhile ElementData finds no bytes.
  link->kind = SX_NULL_KIND;
  return instance;
}

// Guards each method's receiver. A value that is not an object is passed on as null and fails the
// same kind test, so both cases raise one error.
sxSlot* fxCheckDataViewInstance(sxMachine* the, sxSlot* slot) {
  sxSlot* instance = slot->kind == SX_REFERENCE_KIND ? slot->value.reference : nullptr;
  if (!fxIsKind(instance, SX_VIEW_KIND)) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "not a DataView instance");
  return instance;
}

namespace {

// The bytes of element at position of the view, or null when the element
// does not lie inside the view and the buffer's current bytes.
uint8_t* ElementData(sxSlot* instance, int64_t position, int32_t size) {
  sxSlot* view = instance->next;
  sxSlot* link = view->next;
  // Computed in 64 bits, so a position near 2147483647 plus size cannot overflow. In a view of
  // length 8, a 4-byte element may start at 4 but not at 5.
  if (position < 0 || position + size > fxViewLength(view)) return nullptr;
  if (link->kind != SX_REFERENCE_KIND || !fxIsKind(link->value.reference, SX_ARRAY_BUFFER_KIND)) return nullptr;
  sxSlot* buffer = link->value.reference->next;
  int64_t at = int64_t(fxViewOffset(view)) + position;
  // The view's own bounds are not enough, since the buffer may have shrunk. With offset 4 and
  // position 4, a 4-byte element needs a buffer of at least 12 bytes. A null address means there
  // are no bytes at all.
  if (at + size > int64_t(buffer->value.buffer.length) || !buffer->value.buffer.address) return nullptr;
  return buffer->value.buffer.address + at;
}

// The offset is mandatory and must be a whole number in 0..2147483647. 1.5, -1 and undefined,
// which converts to NaN, raise the range error instead of being truncated as fxToIndex would do.
int32_t ByteOffset(sxMachine* the) {
  if (fxArgCount(the) < 1) fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "invalid byteOffset");
  sxSlot* argument = fxArg(the, 0);
  // Integers, the common case, skip the conversion. Negative ones go on and are refused by the
  // range test below.
  if (argument->kind == SX_INTEGER_KIND && argument->value.integer >= 0) return argument->value.integer;
  double number = fxToNumber(the, argument);
  // The negated range test also catches NaN, and its place before the cast keeps the cast within
  // int32_t.
  if (!(number >= 0 && number <= 2147483647.0) || double(int32_t(number)) != number)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "invalid byteOffset");
  return int32_t(number);
}

// The byte order argument; a boolean is taken at once.
int LittleEndian(sxMachine* the, sxSlot* argument) {
  return argument->kind == SX_BOOLEAN_KIND ? argument->value.boolean : fxToBoolean(the, argument);
}

}  // namespace

void fx_DataView_prototype_get(sxMachine* the, sxElementGetter getter, int32_t size) {
  sxSlot* instance = fxCheckDataViewInstance(the, This(the));
  int32_t offset = ByteOffset(the);
  // A missing or false argument means big-endian, the DataView default, even though the
  // processor's own order is little-endian.
  int endian = fxArgCount(the) > 1 && LittleEndian(the, fxArg(the, 1)) ? SX_LITTLE_ENDIAN : SX_BIG_ENDIAN;
  // Looked up after ByteOffset, whose conversion can run script code that resizes the buffer.
  uint8_t* data = ElementData(instance, offset, size);
  if (!data) fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "out of range byteOffset");
  getter(the, data, Result(the), endian);
}

void fx_DataView_prototype_set(sxMachine* the, sxElementSetter setter, int32_t size) {
  sxSlot* instance = fxCheckDataViewInstance(the, This(the));
  int32_t offset = ByteOffset(the);
  // The setter converts its value in place, so it gets a copy: setInt8 with 3.7 turns this slot
  // into 3, while the argument keeps 3.7.
  sxSlot* value = fxPush(the);
  if (fxArgCount(the) > 1) {
    sxSlot* argument = fxArg(the, 1);
    // Running the conversion here leaves the setter a plain number, which it can narrow without
    // calling script code once data is known.
    if (argument->kind != SX_INTEGER_KIND && argument->kind != SX_NUMBER_KIND) fxToNumber(the, argument);
    value->kind = argument->kind;
    value->value = argument->value;
  }
  int endian = fxArgCount(the) > 2 && LittleEndian(the, fxArg(the, 2)) ? SX_LITTLE_ENDIAN : SX_BIG_ENDIAN;
  // The conversions above may have run code that shrank the buffer: the
  // element is located only now.
  uint8_t* data = ElementData(instance, offset, size);
  if (!data) fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "out of range byteOffset");
  setter(the, data, value, endian);
  fxPop(the);
}

// Expects the receiver to be a fresh view instance and fills it in, in the order buffer, offset,
// length. Nothing is stored until the checks have passed, so a throw leaves the view without a
// buffer.
void fx_DataView(sxMachine* the) {
  sxSlot* instance = fxCheckDataViewInstance(the, This(the));
  sxSlot* source = fxArgCount(the) > 0 ? fxArg(the, 0) : nullptr;
  sxSlot* buffer = source && source->kind == SX_REFERENCE_KIND ? source->value.reference : nullptr;
  // Host carriers are not accepted: their byteLength is script-settable.
  if (!fxIsKind(buffer, SX_ARRAY_BUFFER_KIND))
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "not an ArrayBuffer instance");
  int64_t offset = fxArgCount(the) > 1 ? fxToIndex(the, fxArg(the, 1)) : 0;
  int64_t size = buffer->next->value.buffer.length;
  bool given = fxArgCount(the) > 2 && fxArg(the, 2)->kind != SX_UNDEFINED_KIND;
  // Without a length the view reaches to the end of the buffer: 16 bytes and offset 4 give 12. An
  // offset beyond the end makes this negative, but the offset test below comes first and reports
  // the offset.
  int64_t length = given ? fxToIndex(the, fxArg(the, 2)) : size - offset;
  // The conversions may have resized the buffer.
  size = buffer->next->value.buffer.length;
  if (offset < 0 || offset > size)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "out of range byteOffset %ld", long(offset));
  if (length < 0 || offset + length > size)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "out of range byteLength %ld", long(length));
  // Both values lie within the buffer's size by now, which is what allows the narrowing casts.
  fxSetView(instance->next, int32_t(offset), int32_t(length));
  fxReference(the, instance->next->next, buffer);
  *Result(the) = *This(the);
  // The assignment copied the whole slot including its next pointer; clearing that keeps the
  // result from being chained to the receiver's neighbour.
  Result(the)->next = nullptr;
}

// Copies kind and value but not next, so the result stays a lone slot. On the prototype, whose
// link is still null, the getter returns null.
void fx_DataView_prototype_buffer_get(sxMachine* the) {
  sxSlot* link = fxCheckDataViewInstance(the, This(the))->next->next;
  Result(the)->kind = link->kind;
  Result(the)->value = link->value;
}

void fx_DataView_prototype_byteLength_get(sxMachine* the) {
  fxInteger(the, Result(the), fxViewLength(fxCheckDataViewInstance(the, This(the))->next));
}

void fx_DataView_prototype_byteOffset_get(sxMachine* the) {
  fxInteger(the, Result(the), fxViewOffset(fxCheckDataViewInstance(the, This(the))->next));
}

// Builds array buffers first, then the DataView prototype, its cell and its constructor, and typed
// arrays last. The local last is the tail of the property list: each call appends after it and
// returns the new tail, so the returned value must be carried on.
void fxBuildDataView(sxMachine* the) {
  fxBuildArrayBuffer(the);
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  // The prototype is itself a view instance without a buffer, so it passes
  // fxCheckDataViewInstance, while reading an element through it fails with the range error.
  sxSlot* prototype = fxNewDataViewInstance(the);
  sxSlot* last = fxLastProperty(the, prototype);
  const uint8_t accessorFlags = SX_DONT_DELETE_FLAG | SX_DONT_ENUM_FLAG;
  last = fxNextHostAccessorProperty(the, last, fx_DataView_prototype_buffer_get, nullptr, kIDBuffer, accessorFlags);
  last = fxNextHostAccessorProperty(the, last, fx_DataView_prototype_byteLength_get, nullptr, kIDByteLength,
                                    accessorFlags);
  last = fxNextHostAccessorProperty(the, last, fx_DataView_prototype_byteOffset_get, nullptr, kIDByteOffset,
                                    accessorFlags);
  // Stops before the clamped row, whose method pointers are null. The counts 1 and 2 leave out the
  // optional byte order argument.
  for (int row = 0; row < kViewRows; row++) {
    const sxTypeDispatch& type = gxTypedArrayDispatch[row];
    last = fxNextHostFunctionProperty(the, last, type.viewGetter, 1, type.viewGetterID, SX_DONT_ENUM_FLAG);
    last = fxNextHostFunctionProperty(the, last, type.viewSetter, 2, type.viewSetterID, SX_DONT_ENUM_FLAG);
  }
  fxNextStringXProperty(the, last, u"DataView", SX_ID_SYMBOL_TO_STRING_TAG, SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG);
  *fxCell(the, SX_DATA_VIEW_PROTOTYPE_CELL) = *the->stack;
  // The cell was copied from the top of the stack together with its next pointer, which belongs to
  // the stack and is cut here.
  fxCell(the, SX_DATA_VIEW_PROTOTYPE_CELL)->next = nullptr;
  fxNewHostConstructorGlobal(the, fx_DataView, 1, kIDDataView, SX_DONT_ENUM_FLAG);
  fxPop(the);
  fxBuildTypedArray(the);
}
