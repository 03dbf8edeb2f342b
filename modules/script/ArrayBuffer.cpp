// ArrayBuffer: a block of bytes in one chunk, optionally with a maximum that
// makes it resizable, with concat, resize, slice and fromString, and the
// host interface by which native code reads and writes buffers. Lengths are
// checked in 64 bits; a buffer never exceeds kMaxBufferLength bytes, which
// keeps its chunk within the chunk header's 32-bit size.
#include <cstring>

#include "ArrayBuffer.h"
#include "Objects.h"

namespace {

// Creates, measures, joins and cuts byte buffers for scripts and for native callers. An instance's
// first cell holds the chunk address and the length, and an internal integer cell right after it,
// when present, holds the maximum. Methods reach that layout through fxCheckArrayBufferInstance
// and then use instance->next directly. concat, slice and fromString settle the size first, have
// fxCreateResultArrayBuffer run the constructor, and only then copy bytes into the result cell's
// buffer. Since that constructor can be script, addresses and lengths are read again after it
// returns. fxBuildArrayBuffer links the functions to the prototype and the constructor.
enum : uint16_t {
  kIDArrayBuffer = 27,
  kIDSymbolSpecies = 10,
  kIDByteLength = 318,
  kIDConcat = 383,
  kIDFromString = 562,
  kIDIsView = 721,
  kIDMaxByteLength = 774,
  kIDResizable = 972,
  kIDResize = 973,
  kIDSlice = 1085,
};

sxSlot* Result(sxMachine* the) { return the->frame + SX_FRAME_RESULT; }
sxSlot* This(sxMachine* the) { return the->frame + SX_FRAME_THIS; }

[[noreturn]] void InvalidLength(sxMachine* the) { fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "invalid length"); }

// The maximum cell after the buffer cell, or null for a fixed buffer.
sxSlot* MaximumCell(sxSlot* buffer) {
  sxSlot* next = buffer->next;
  // The cell after the buffer may also be an ordinary property, or absent, so both the internal
  // flag and the integer kind must match before it counts as a maximum.
  return next && (next->flag & SX_INTERNAL_FLAG) && next->kind == SX_INTEGER_KIND ? next : nullptr;
}

// An index: an integral number from 0 to 2^31 - 1, else -1.
int32_t IndexOf(sxMachine* the, sxSlot* slot) {
  double number = fxToNumber(the, slot);
  // The negated test also turns NaN away, and the range is settled before the cast because
  // converting an out-of-range double to int32_t is undefined. A fraction fails the round trip:
  // 3.5 becomes 3, and 3.0 differs from 3.5, so the answer is -1.
  if (!(number >= 0 && number <= 2147483647.0) || double(int32_t(number)) != number) return -1;
  return int32_t(number);
}

}  // namespace

// Links an empty buffer cell as the first cell of a new object. The other functions rely on that
// position when they read instance->next.
sxSlot* fxNewArrayBufferInstance(sxMachine* the) {
  sxSlot* instance = fxNewObjectInstance(the);
  sxSlot* buffer = fxNextSlot(the, instance, 0, SX_INTERNAL_DATA_FLAGS);
  buffer->kind = SX_ARRAY_BUFFER_KIND;
  buffer->value.buffer.address = nullptr;
  buffer->value.buffer.length = 0;
  return instance;
}

// Throws for anything but a reference to an ArrayBuffer, and fxThrowMessage does not return, so
// callers may use the result and its next cell without testing them.
sxSlot* fxCheckArrayBufferInstance(sxMachine* the, sxSlot* slot) {
  sxSlot* instance = slot->kind == SX_REFERENCE_KIND ? slot->value.reference : nullptr;
  if (!fxIsKind(instance, SX_ARRAY_BUFFER_KIND))
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "not an ArrayBuffer instance");
  return instance;
}

int32_t fxGetArrayBufferLength(sxMachine* the, sxSlot* slot) {
  return int32_t(fxCheckArrayBufferInstance(the, slot)->next->value.buffer.length);
}

// The pointer is borrowed: fxSetArrayBufferLength may put another chunk in its place, so it must
// be fetched again after a resize. It can be null when the buffer is empty.
void* fxToArrayBuffer(sxMachine* the, sxSlot* slot) {
  return fxCheckArrayBufferInstance(the, slot)->next->value.buffer.address;
}

namespace {

// Answers the buffer cell once offset and length are known to lie inside it. An offset equal to
// the size is accepted with length 0. With 10 bytes, offset 8 and length 2 pass, while offset 8
// and length 3 reach 11 and throw.
sxSlot* CheckRange(sxMachine* the, sxSlot* slot, int32_t offset, int32_t length) {
  sxSlot* buffer = fxCheckArrayBufferInstance(the, slot)->next;
  int64_t size = buffer->value.buffer.length;
  if (offset < 0 || offset > size)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "out of range byteOffset %ld", long(offset));
  // The sum is taken in 64 bits, as two large int32_t values could overflow and slip under the
  // size.
  if (length < 0 || int64_t(offset) + length > size)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "out of range byteLength %ld", long(length));
  return buffer;
}

}  // namespace

void fxGetArrayBufferData(sxMachine* the, sxSlot* slot, int32_t offset, void* destination, int32_t length) {
  sxSlot* buffer = CheckRange(the, slot, offset, length);
  // An empty buffer may have a null address, which memcpy must not be given even for zero bytes.
  if (length) std::memcpy(destination, buffer->value.buffer.address + offset, size_t(length));
}

void fxSetArrayBufferData(sxMachine* the, sxSlot* slot, int32_t offset, const void* source, int32_t length) {
  sxSlot* buffer = CheckRange(the, slot, offset, length);
  if (length) std::memcpy(buffer->value.buffer.address + offset, source, size_t(length));
}

// Changes the length in place and keeps the common leading bytes. The chunk is renewed where
// possible, otherwise a new one is taken and filled from the old. From 4 to 10 bytes, bytes 0 to 3
// survive and 4 to 9 become zero. A length of 0 drops the chunk.
void fxSetArrayBufferLength(sxMachine* the, sxSlot* slot, int32_t length) {
  sxSlot* buffer = fxCheckArrayBufferInstance(the, slot)->next;
  if (length < 0 || length > SX_MAX_BUFFER_LENGTH) InvalidLength(the);
  int32_t old = int32_t(buffer->value.buffer.length);
  if (length == old) return;
  uint8_t* data = buffer->value.buffer.address;
  // A null answer means either that there was no chunk to renew or that renewal failed; the next
  // block handles both. For length 0 null is the wanted address.
  uint8_t* renewed = data && length ? (uint8_t*)fxRenewChunk(the, data, length) : nullptr;
  if (!renewed && length) {
    renewed = (uint8_t*)fxNewChunk(the, length);
    data = buffer->value.buffer.address;  // the buffer keeps its chunk while the new one is taken
    if (data) std::memcpy(renewed, data, size_t(old < length ? old : length));
  }
  // Added bytes must read as zero, not as whatever the chunk held before. When the new length is 0
  // this is skipped, so a null address is never written to.
  if (length > old) std::memset(renewed + old, 0, size_t(length - old));
  // Address and length are replaced together at the end, so a throw from the allocation leaves the
  // buffer as it was.
  buffer->value.buffer.address = renewed;
  buffer->value.buffer.length = uint32_t(length);
}

// Picks a constructor, runs it with the length and checks what comes back. Static methods pass
// their own this as the constructor; prototype methods pass null, and the constructor property of
// this is used. In both cases the species property then has the last word, with the global
// ArrayBuffer as the fallback.
void fxCreateResultArrayBuffer(sxMachine* the, sxSlot* constructor, int32_t length) {
  // fxNew finds its operands on the stack: the length, the argument count 1, and the function on
  // top. It leaves the new instance there for the checks below.
  fxInteger(the, fxPush(the), length);
  fxInteger(the, fxPush(the), 1);
  sxSlot* function = fxPush(the);
  if (constructor) {
    // Only kind and value are copied, which leaves the stack cell's own link alone.
    function->kind = constructor->kind;
    function->value = constructor->value;
  } else if (sxSlot* self = fxGetInstance(the, This(the))) {
    sxSlot* found = fxGetProperty(the, self, SX_ID_CONSTRUCTOR, 0, SX_ANY);
    if (found && found->kind == SX_ACCESSOR_KIND)
      found = fxResolveAccessor(the, self, found->value.accessor.getter, nullptr);
    if (found) {
      function->kind = found->kind;
      function->value = found->value;
    }
  }
  sxSlot* global = fxGetGlobalProperty(the, the->global, kIDArrayBuffer);
  if (function->kind == SX_UNDEFINED_KIND && global) *function = *global, function->next = nullptr;
  if (function->kind != SX_REFERENCE_KIND) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "no constructor");
  sxSlot* species = fxGetProperty(the, function->value.reference, kIDSymbolSpecies, 0, SX_ANY);
  if (species && species->kind == SX_ACCESSOR_KIND)
    species = fxResolveAccessor(the, function->value.reference, species->value.accessor.getter, nullptr);
  // A missing, undefined or null species selects the global ArrayBuffer, as the language standard
  // asks.
  if (!species || species->kind == SX_UNDEFINED_KIND || species->kind == SX_NULL_KIND) species = global;
  if (!species || species->kind != SX_REFERENCE_KIND) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "no constructor");
  function->kind = species->kind;
  function->value = species->value;
  fxNew(the);
  sxSlot* instance = the->stack->kind == SX_REFERENCE_KIND ? the->stack->value.reference : nullptr;
  if (!instance) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "no instance");
  // The species constructor may be script and return any object, so its kind, identity and size
  // are verified before callers write into it.
  if (!fxIsKind(instance, SX_ARRAY_BUFFER_KIND)) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "no ArrayBuffer instance");
  // Copying from this into itself would overwrite the source. The test applies only when no
  // constructor was passed, since otherwise this is the constructor and not a buffer.
  if (!constructor && This(the)->kind == SX_REFERENCE_KIND && This(the)->value.reference == instance)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "same ArrayBuffer instance");
  // A longer buffer is accepted. A shorter one must throw, because callers write length bytes with
  // no further check.
  if (int64_t(instance->next->value.buffer.length) < length)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "invalid ArrayBuffer instance");
  *Result(the) = *the->stack;
  // The copied cell brought along the link of the stack cell, which has no meaning in the result
  // cell.
  Result(the)->next = nullptr;
  fxPop(the);
}

// Fills the instance that this already refers to. Length and maximum are both validated before the
// chunk is taken, so bad arguments leave the buffer untouched.
void fx_ArrayBuffer(sxMachine* the) {
  sxSlot* instance = fxCheckArrayBufferInstance(the, This(the));
  if (fxArgCount(the) < 1) fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "no length");
  int32_t length = IndexOf(the, fxArg(the, 0));
  if (length < 0 || length > SX_MAX_BUFFER_LENGTH) InvalidLength(the);
  // -1 stands for no maximum; a real one is at least the length and so never negative.
  int32_t maximum = -1;
  if (fxArgCount(the) > 1 && fxArg(the, 1)->kind == SX_REFERENCE_KIND) {
    sxSlot* found = fxGetProperty(the, fxArg(the, 1)->value.reference, kIDMaxByteLength, 0, SX_ANY);
    if (found) {
      if (found->kind == SX_ACCESSOR_KIND) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "Cannot coerce to integer");
      // fxToInteger converts a cell in place, so it works on a stack copy; otherwise reading the
      // option would rewrite the caller's object.
      sxSlot* copy = fxPush(the);
      copy->kind = found->kind;
      copy->value = found->value;
      maximum = fxToInteger(the, copy);
      fxPop(the);
      if (maximum < length) fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "invalid limit");
    }
  }
  sxSlot* buffer = instance->next;
  if (length) {
    uint8_t* data = (uint8_t*)fxNewChunk(the, length);
    // Chunk memory is cleared before the buffer refers to it, since scripts must see zeros.
    std::memset(data, 0, size_t(length));
    buffer->value.buffer.address = data;
  }
  buffer->value.buffer.length = uint32_t(length);
  // The cell is linked directly after the buffer cell, where MaximumCell looks. The test keeps a
  // second run on the same instance from adding another.
  if (maximum >= 0 && !MaximumCell(buffer)) {
    sxSlot* cell = fxNextSlot(the, buffer, 0, SX_INTERNAL_DATA_FLAGS);
    fxInteger(the, cell, maximum);
  }
  *Result(the) = *This(the);
  Result(the)->next = nullptr;
}

// Encodes the string in two passes, one to count bytes and one to write them. Both must use the
// same thresholds, or the writing would run past the counted size.
void fx_ArrayBuffer_fromString(sxMachine* the) {
  if (fxArgCount(the) < 1) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "no argument");
  sxSlot* text = fxArg(the, 0);
  fxToString(the, text);
  const sxUnit* units = text->value.string.data;
  int32_t count = text->value.string.length;
  int64_t bytes = 0;
  // The count is 64-bit because a long string at three bytes a unit can exceed int32_t. A unit of
  // 0xE9 counts 2 and is later written as 0xC3 0xA9.
  for (int32_t i = 0; i < count; i++) bytes += units[i] < 0x80 ? 1 : units[i] < 0x800 ? 2 : 3;
  if (bytes > SX_MAX_BUFFER_LENGTH) InvalidLength(the);
  fxCreateResultArrayBuffer(the, This(the), int32_t(bytes));
  // The address may be null when no bytes were asked for, but then the text is empty and the loop
  // does not run. A longer buffer from the constructor keeps its remaining bytes.
  uint8_t* at = Result(the)->value.reference->next->value.buffer.address;
  units = text->value.string.data;  // the text is rooted by the argument
  for (int32_t i = 0; i < count; i++) {
    uint32_t c = units[i];
    if (c < 0x80) {
      *at++ = uint8_t(c);
    } else if (c < 0x800) {
      *at++ = uint8_t(0xC0 | c >> 6);
      *at++ = uint8_t(0x80 | (c & 0x3F));
    } else {
      *at++ = uint8_t(0xE0 | c >> 12);
      *at++ = uint8_t(0x80 | (c >> 6 & 0x3F));
      *at++ = uint8_t(0x80 | (c & 0x3F));
    }
  }
}

void fx_ArrayBuffer_isView(sxMachine* the) {
  sxSlot* instance = fxArgCount(the) > 0 ? fxGetInstance(the, fxArg(the, 0)) : nullptr;
  // The argument's own kind is tested too, so that a primitive never counts as a view.
  fxBoolean(the, Result(the), fxArgCount(the) > 0 && fxArg(the, 0)->kind == SX_REFERENCE_KIND &&
                                  (fxIsKind(instance, SX_VIEW_KIND) || fxIsKind(instance, SX_TYPED_ARRAY_KIND)));
}

void fx_ArrayBuffer_prototype_get_byteLength(sxMachine* the) {
  fxInteger(the, Result(the), fxGetArrayBufferLength(the, This(the)));
}

void fx_ArrayBuffer_prototype_get_maxByteLength(sxMachine* the) {
  sxSlot* maximum = MaximumCell(fxCheckArrayBufferInstance(the, This(the))->next);
  fxInteger(the, Result(the), maximum ? maximum->value.integer : 0);
}

void fx_ArrayBuffer_prototype_get_resizable(sxMachine* the) {
  fxBoolean(the, Result(the), MaximumCell(fxCheckArrayBufferInstance(the, This(the))->next) != nullptr);
}

// Every argument is checked and measured before the constructor runs, so a wrong argument throws
// before any result exists.
void fx_ArrayBuffer_prototype_concat(sxMachine* the) {
  sxSlot* self = fxCheckArrayBufferInstance(the, This(the));
  int32_t count = fxArgCount(the);
  int64_t total = self->next->value.buffer.length;
  for (int32_t i = 0; i < count; i++) {
    sxSlot* instance = fxArg(the, i)->kind == SX_REFERENCE_KIND ? fxArg(the, i)->value.reference : nullptr;
    if (!fxIsKind(instance, SX_ARRAY_BUFFER_KIND))
      fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "arguments[%ld] is not an ArrayBuffer instance", long(i));
    total += instance->next->value.buffer.length;
  }
  if (total > SX_MAX_BUFFER_LENGTH) InvalidLength(the);
  fxCreateResultArrayBuffer(the, nullptr, int32_t(total));
  // Lengths are read again: the species constructor may have resized them,
  // and the result holds at least total bytes.
  sxSlot* result = Result(the)->value.reference->next;
  int64_t at = 0;
  auto append = [&](sxSlot* buffer) {
    int64_t length = buffer->value.buffer.length;
    // The copy is cut off at the measured total. With a total of 10 and 8 bytes written, a buffer
    // that has grown to 5 gives only 2.
    if (at + length > total) length = total - at;
    // memmove allows for a species constructor that returns one of the arguments as the result;
    // only this itself was refused.
    if (length > 0) std::memmove(result->value.buffer.address + at, buffer->value.buffer.address, size_t(length));
    at += length;
  };
  append(self->next);
  for (int32_t i = 0; i < count; i++) append(fxArg(the, i)->value.reference->next);
}

void fx_ArrayBuffer_prototype_resize(sxMachine* the) {
  sxSlot* self = fxCheckArrayBufferInstance(the, This(the));
  int32_t old = int32_t(self->next->value.buffer.length);
  int32_t length = fxArgToIndex(the, 0, 0, old);
  if (length != old) fxSetArrayBufferLength(the, This(the), length);
}

void fx_ArrayBuffer_prototype_slice(sxMachine* the) {
  sxSlot* self = fxCheckArrayBufferInstance(the, This(the));
  int32_t length = int32_t(self->next->value.buffer.length);
  int32_t start = fxArgToIndex(the, 0, 0, length);
  int32_t end = fxArgToIndex(the, 1, length, length);
  // A range that ends at or before its start gives an empty buffer. Start 2 and end 5 give 3
  // bytes, start 5 and end 2 give none.
  int32_t count = end > start ? end - start : 0;
  fxCreateResultArrayBuffer(the, nullptr, count);
  // The species constructor may have shrunk this buffer meanwhile.
  int64_t available = int64_t(self->next->value.buffer.length) - start;
  if (available > count) available = count;
  if (available > 0)
    std::memmove(Result(the)->value.reference->next->value.buffer.address, self->next->value.buffer.address + start,
                 size_t(available));
}

// Each row gives the property name, the function's length and its callback; the null callback ends
// the loop in fxBuildArrayBuffer.
const sxBuilder gx_ArrayBuffer_prototype_builders[] = {
    {kIDConcat, 1, fx_ArrayBuffer_prototype_concat},
    {kIDResize, 1, fx_ArrayBuffer_prototype_resize},
    {kIDSlice, 2, fx_ArrayBuffer_prototype_slice},
    {0, 0, nullptr},
};

// Builds the prototype first and then the constructor, with the prototype on the stack throughout;
// the last fxPop balances the first push. The variable last carries the end of the property list
// from one call to the next.
void fxBuildArrayBuffer(sxMachine* the) {
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* prototype = fxNewArrayBufferInstance(the);
  sxSlot* last = fxLastProperty(the, prototype);
  last = fxNextHostAccessorProperty(the, last, fx_ArrayBuffer_prototype_get_byteLength, nullptr, kIDByteLength,
                                    SX_DONT_ENUM_FLAG);
  last = fxNextHostAccessorProperty(the, last, fx_ArrayBuffer_prototype_get_maxByteLength, nullptr, kIDMaxByteLength,
                                    SX_DONT_ENUM_FLAG);
  last = fxNextHostAccessorProperty(the, last, fx_ArrayBuffer_prototype_get_resizable, nullptr, kIDResizable,
                                    SX_DONT_ENUM_FLAG);
  for (const sxBuilder* row = gx_ArrayBuffer_prototype_builders; row->callback; row++)
    last = fxNextHostFunctionProperty(the, last, row->callback, row->length, uint16_t(row->ID), SX_DONT_ENUM_FLAG);
  fxNextStringXProperty(the, last, u"ArrayBuffer", SX_ID_SYMBOL_TO_STRING_TAG, SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG);
  *fxCell(the, SX_ARRAY_BUFFER_PROTOTYPE_CELL) = *the->stack;
  fxCell(the, SX_ARRAY_BUFFER_PROTOTYPE_CELL)->next = nullptr;
  sxSlot* constructor = fxNewHostConstructorGlobal(the, fx_ArrayBuffer, 1, kIDArrayBuffer, SX_DONT_ENUM_FLAG);
  last = fxLastProperty(the, constructor);
  last = fxNextHostFunctionProperty(the, last, fx_ArrayBuffer_fromString, 1, kIDFromString, SX_DONT_ENUM_FLAG);
  last = fxNextHostFunctionProperty(the, last, fx_ArrayBuffer_isView, 1, kIDIsView, SX_DONT_ENUM_FLAG);
  // fxCreateResultArrayBuffer meets this getter when it looks up the species and resolves it
  // through its accessor branch.
  fxNextHostAccessorProperty(the, last, fx_species_get, nullptr, kIDSymbolSpecies, SX_DONT_ENUM_FLAG);
  fxPop(the);
}
