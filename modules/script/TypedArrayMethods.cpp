// The methods of %TypedArray%.prototype. Each takes its length once at the
// start; every element access after script code has run (callbacks,
// conversions, constructors) goes through the checked element functions, so
// a buffer shrunk meanwhile is never read or written outside its bytes, and
// block moves are clamped to the elements the buffer still holds.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "TypedArray.h"

namespace {

// Implements the iteration, search, copy, join and sort methods that scripts call on typed arrays,
// and ends in a table that binds each id to its function. A method reads receiver and arguments
// from the current frame and leaves its answer in that frame's result cell. Temporaries live on
// the machine stack, which grows downward, so pushes and pops must balance and the order of pushes
// matters: callbacks leave their return value on top, and sorting expects the pivot there.
// Iterate, Reduce, Search, NewResult and CallItem carry the logic shared by several methods.
// Sorting with a script function has its own quicksort and insertion sort, while the default order
// goes to qsort.
enum : uint16_t {
  kIDCopyWithin = 403,
  kIDEntries = 507,
  kIDEvery = 515,
  kIDFill = 525,
  kIDFilter = 529,
  kIDFind = 530,
  kIDFindIndex = 531,
  kIDForEach = 546,
  kIDIncludes = 672,
  kIDIndexOf = 675,
  kIDJoin = 727,
  kIDKeys = 733,
  kIDLastIndexOf = 739,
  kIDMap = 768,
  kIDReduce = 934,
  kIDReduceRight = 935,
  kIDReverse = 984,
  kIDSet = 1026,
  kIDSlice = 1085,
  kIDSome = 1086,
  kIDSort = 1087,
  kIDSubarray = 1120,
  kIDValues = 1218,
};

// A string longer than this is refused, as everywhere in the engine.
constexpr int64_t kLongestJoin = int64_t(1) << 29;
// Ranges the sort's quicksort phase leaves to the insertion phase.
constexpr int32_t kInsertionRange = 4;

sxSlot* Result(sxMachine* the) { return the->frame + SX_FRAME_RESULT; }
sxSlot* This(sxMachine* the) { return the->frame + SX_FRAME_THIS; }

// Copies only kind and value. The other fields of the target, such as its next link, stay as they
// were, so a slot that is part of a list can be overwritten without breaking the list.
void Copy(sxSlot* to, const sxSlot* from) {
  to->kind = from->kind;
  to->value = from->value;
}

void ReturnThis(sxMachine* the) {
  Copy(Result(the), This(the));
}

// The receiver as seen on entry: size is the bytes in one element, length the element count at
// that moment. The length is not refreshed, so code that touches raw bytes must compare it with
// what fxTypedArrayData reports.
struct ARRAY {
  sxSlot* instance;
  int32_t size;
  int32_t length;
};

ARRAY Begin(sxMachine* the) {
  sxSlot* instance = fxCheckTypedArrayInstance(the, This(the));
  return {instance, fxTypedArrayRow(instance)->size, fxTypedArrayLength(instance)};
}

// Calls callback(element, index, array) with this = argument 1; the
// element is copied into out when given; the result is left on the top.
void CallItem(sxMachine* the, sxSlot* callback, sxSlot* instance, int32_t index, sxSlot* out) {
  // The element is read, and copied to out, before the callback runs. A callback that overwrites
  // the element therefore doesn't change what find returns or filter keeps. The caller must pop
  // the return value left on the stack.
  sxSlot arguments[3] = {};
  fxReadTypedArrayElement(the, instance, index, &arguments[0]);
  if (out) Copy(out, &arguments[0]);
  fxInteger(the, &arguments[1], index);
  fxReference(the, &arguments[2], instance);
  sxSlot undefined{};
  fxCallSlots(the, callback, fxArgCount(the) > 1 ? fxArg(the, 1) : &undefined, 3, arguments);
}

// Makes the result of filter, map and slice: this.constructor constructed
// with count. It is left in the result cell and returned.
sxSlot* NewResult(sxMachine* the, sxSlot* instance, int32_t count) {
  // fxNew takes its operands from the stack in this order: the arguments, their count, then the
  // constructor. Here that is one argument, the element count, followed by the integer 1.
  fxInteger(the, fxPush(the), count);
  fxInteger(the, fxPush(the), 1);
  sxSlot* constructor = fxPush(the);
  sxSlot* found = fxGetProperty(the, instance, SX_ID_CONSTRUCTOR, -1, SX_ANY);
  if (found && found->kind == SX_ACCESSOR_KIND) found = fxResolveAccessor(the, instance, found->value.accessor.getter, nullptr);
  if (found) Copy(constructor, found);
  if (constructor->kind == SX_UNDEFINED_KIND)
    if (sxSlot* global = fxGetGlobalProperty(the, the->global, fxTypedArrayRow(instance)->constructorID))
      Copy(constructor, global);
  fxNew(the);
  Copy(Result(the), the->stack);
  // The constructor may be any script function, so what it made is checked before use. Its length
  // is not compared with count, which is why callers store through the checked element writer and
  // not by block copy.
  sxSlot* result = fxCheckTypedArrayInstance(the, the->stack);
  fxPop(the);
  return result;
}

enum { kEvery, kSome, kFind, kFindIndex, kForEach };

void Iterate(sxMachine* the, int which) {
  ARRAY array = Begin(the);
  sxSlot* callback = fxArgToCallback(the, 0);
  // The result cell is set up before the loop so that running out of elements needs no further
  // step. An empty array thus gives true for every, false for some and -1 for findIndex.
  switch (which) {
    case kEvery: fxBoolean(the, Result(the), 1); break;
    case kSome: fxBoolean(the, Result(the), 0); break;
    case kFindIndex: fxInteger(the, Result(the), -1); break;
    default: break;
  }
  // This cell sits below the callback's return value. Popping that value on each turn brings the
  // cell back to the top, and the last pop of the method removes it.
  sxSlot* element = fxPush(the);
  for (int32_t i = 0; i < array.length; i++) {
    CallItem(the, callback, array.instance, i, element);
    bool truthy = fxToBoolean(the, the->stack);
    fxPop(the);
    if (which == kEvery && !truthy) {
      fxBoolean(the, Result(the), 0);
      break;
    }
    if (truthy && which == kSome) {
      fxBoolean(the, Result(the), 1);
      break;
    }
    if (truthy && which == kFind) {
      // Returns the element as it was handed to the callback, without reading the array again.
      Copy(Result(the), element);
      break;
    }
    if (truthy && which == kFindIndex) {
      fxInteger(the, Result(the), i);
      break;
    }
  }
  fxPop(the);
}

void Reduce(sxMachine* the, bool right) {
  ARRAY array = Begin(the);
  sxSlot* callback = fxArgToCallback(the, 0);
  // The running value is kept in the result cell itself, so it is already the return value when
  // the loop ends, including when an initial value is given and there are no elements to visit.
  sxSlot* accumulator = Result(the);
  int32_t step = right ? -1 : 1;
  int32_t i = right ? array.length - 1 : 0;
  if (fxArgCount(the) > 1) {
    Copy(accumulator, fxArg(the, 1));
  } else {
    if (!array.length) return;
    fxReadTypedArrayElement(the, array.instance, i, accumulator);
    i += step;
  }
  // Both bounds are tested because one loop serves both directions. With three elements and no
  // initial value, reduceRight starts from element 2 and visits 1 and 0, while reduce starts from
  // element 0 and visits 1 and 2.
  for (; i >= 0 && i < array.length; i += step) {
    sxSlot arguments[4] = {};
    Copy(&arguments[0], accumulator);
    fxReadTypedArrayElement(the, array.instance, i, &arguments[1]);
    fxInteger(the, &arguments[2], i);
    fxReference(the, &arguments[3], array.instance);
    sxSlot undefined{};
    fxCallSlots(the, callback, &undefined, 4, arguments);
    Copy(accumulator, the->stack);
    fxPop(the);
  }
}

// The first index from from in direction step holding value, or -1.
int32_t Search(sxMachine* the, sxSlot* instance, int32_t from, int32_t to, int32_t step, sxSlot* value, bool zero) {
  sxSlot* element = fxPush(the);
  int32_t found = -1;
  for (int32_t i = from; i != to; i += step) {
    if (!fxReadTypedArrayElement(the, instance, i, element)) continue;
    if (zero ? fxIsSameValue(the, element, value, 1) : fxIsSameSlot(the, element, value)) {
      found = i;
      break;
    }
  }
  fxPop(the);
  return found;
}

// The caller supplies the fallback slot, so the returned pointer stays valid for as long as the
// caller's own local does.
sxSlot* ArgOrUndefined(sxMachine* the, int32_t i, sxSlot* undefined) {
  return fxArgCount(the) > i ? fxArg(the, i) : undefined;
}

}  // namespace

void fx_TypedArray_prototype_every(sxMachine* the) { Iterate(the, kEvery); }
void fx_TypedArray_prototype_some(sxMachine* the) { Iterate(the, kSome); }
void fx_TypedArray_prototype_find(sxMachine* the) { Iterate(the, kFind); }
void fx_TypedArray_prototype_findIndex(sxMachine* the) { Iterate(the, kFindIndex); }
void fx_TypedArray_prototype_forEach(sxMachine* the) { Iterate(the, kForEach); }
void fx_TypedArray_prototype_reduce(sxMachine* the) { Reduce(the, false); }
void fx_TypedArray_prototype_reduceRight(sxMachine* the) { Reduce(the, true); }

void fx_TypedArray_prototype_copyWithin(sxMachine* the) {
  ARRAY array = Begin(the);
  int32_t target = fxArgToIndex(the, 0, 0, array.length);
  int32_t start = fxArgToIndex(the, 1, 0, array.length);
  int32_t end = fxArgToIndex(the, 2, array.length, array.length);
  int64_t count = int64_t(end) - start;
  // The move must not run past the end. With length 10, target 8, start 2 and end 9, the 7
  // elements asked for become 2, and elements 2 and 3 land in 8 and 9. An end before start makes
  // count negative, and nothing moves.
  if (count > array.length - target) count = array.length - target;
  int32_t available;
  // The data pointer is taken only after all three arguments are converted, since a conversion can
  // run script that changes the buffer. Nothing between here and the move runs script.
  uint8_t* data = fxTypedArrayData(array.instance, &available);
  // The conversions may have shrunk the buffer.
  if (count > available - target) count = available - target;
  if (count > available - start) count = available - start;
  if (data && count > 0)
    std::memmove(data + int64_t(target) * array.size, data + int64_t(start) * array.size, size_t(count * array.size));
  ReturnThis(the);
}

void fx_TypedArray_prototype_fill(sxMachine* the) {
  ARRAY array = Begin(the);
  sxSlot* value = fxPush(the);
  if (fxArgCount(the) > 0) Copy(value, fxArg(the, 0));
  // The value is converted once, ahead of start and end, so a conversion written in script runs a
  // single time and not per element. The loop then writes a plain number.
  fxToNumber(the, value);
  int32_t start = fxArgToIndex(the, 1, 0, array.length);
  int32_t end = fxArgToIndex(the, 2, array.length, array.length);
  for (int32_t i = start; i < end; i++) fxWriteTypedArrayElement(the, array.instance, i, value);
  fxPop(the);
  ReturnThis(the);
}

void fx_TypedArray_prototype_filter(sxMachine* the) {
  ARRAY array = Begin(the);
  sxSlot* callback = fxArgToCallback(the, 0);
  // The number of kept elements is known only after the last callback, so they are collected in an
  // ordinary array first. That array stays on the stack, where its contents remain reachable while
  // callbacks and the constructor run.
  fxPushSlot(the, fxCell(the, SX_ARRAY_PROTOTYPE_CELL));
  sxSlot* kept = fxNewArrayInstance(the);
  int32_t count = 0;
  sxSlot* element = fxPush(the);
  for (int32_t i = 0; i < array.length; i++) {
    CallItem(the, callback, array.instance, i, element);
    bool truthy = fxToBoolean(the, the->stack);
    fxPop(the);
    if (!truthy) continue;
    sxSlot* cell = fxSetArrayProperty(the, kept, kept->next, count++);
    Copy(cell, element);
  }
  sxSlot* result = NewResult(the, array.instance, count);
  for (int32_t j = 0; j < count; j++) {
    Copy(element, fxGetArrayProperty(the, kept->next, j));
    fxWriteTypedArrayElement(the, result, j, element);
  }
  // Drops the two cells still pushed, element and the collecting array. The result is already in
  // the result cell.
  the->stack += 2;
}

void fx_TypedArray_prototype_includes(sxMachine* the) {
  ARRAY array = Begin(the);
  sxSlot undefined{};
  sxSlot* value = ArgOrUndefined(the, 0, &undefined);
  int32_t from = fxArgToIndex(the, 1, 0, array.length);
  fxBoolean(the, Result(the), Search(the, array.instance, from, array.length, 1, value, true) >= 0);
}

void fx_TypedArray_prototype_indexOf(sxMachine* the) {
  ARRAY array = Begin(the);
  sxSlot undefined{};
  sxSlot* value = ArgOrUndefined(the, 0, &undefined);
  int32_t from = fxArgToIndex(the, 1, 0, array.length);
  fxInteger(the, Result(the), Search(the, array.instance, from, array.length, 1, value, false));
}

void fx_TypedArray_prototype_lastIndexOf(sxMachine* the) {
  ARRAY array = Begin(the);
  sxSlot undefined{};
  sxSlot* value = ArgOrUndefined(the, 0, &undefined);
  int32_t from = fxArgToIndex(the, 1, array.length, array.length);
  // An index equal to the length means starting at the last element. For an empty array this turns
  // 0 into -1, which equals the bound, so the search ends at once with -1.
  if (from == array.length) from--;
  fxInteger(the, Result(the), Search(the, array.instance, from, -1, -1, value, false));
}

void fx_TypedArray_prototype_join(sxMachine* the) {
  ARRAY array = Begin(the);
  const sxUnit comma[] = u",";
  sxSlot* separator = nullptr;
  if (fxArgCount(the) > 0 && fxArg(the, 0)->kind != SX_UNDEFINED_KIND) {
    separator = fxArg(the, 0);
    fxToString(the, separator);
  }
  // Tested after the separator is converted, so that a conversion with side effects, or one that
  // throws, takes place for an empty array too.
  if (!array.length) {
    fxCopyString(the, Result(the), u"", 0);
    return;
  }
  // Elements are numbers: their texts are made twice, once to count, once
  // to copy, with no script code between.
  sxUnit buffer[64];
  sxSlot* element = fxPush(the);
  // The returned text may lie in the shared buffer and is good only until the next call, so each
  // piece is measured and copied before the next is made. An element that is gone gives an empty
  // text, the same in both passes.
  auto text = [&](int32_t i) -> const sxUnit* {
    if (!fxReadTypedArrayElement(the, array.instance, i, element)) return u"";
    double number = element->kind == SX_INTEGER_KIND ? element->value.integer : element->value.number;
    return fxNumberToString(the->dtoa, number, buffer, 64, 0, 0);
  };
  int64_t separatorLength = separator ? separator->value.string.length : 1;
  // Separators stand only between elements. For 1, 20 and 3 with the default comma the total is 2
  // separators plus 1 + 2 + 1 digits, 6 units.
  int64_t total = separatorLength * (array.length - 1);
  for (int32_t i = 0; i < array.length; i++) total += fxstrlen(text(i));
  // The sum is kept in 64 bits so that it can't wrap before this test. Passing the test also
  // guarantees that the length fits the 32-bit field it is stored in below.
  if (total >= kLongestJoin) fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "string too long");
  sxUnit* out = (sxUnit*)fxNewChunk(the, (total + 1) * int64_t(sizeof(sxUnit)));
  sxUnit* at = out;
  for (int32_t i = 0; i < array.length; i++) {
    if (i) {
      // Read after the allocation: chunks may move during a collection.
      const sxUnit* between = separator ? separator->value.string.data : comma;
      std::memcpy(at, between, size_t(separatorLength) * sizeof(sxUnit));
      at += separatorLength;
    }
    const sxUnit* piece = text(i);
    int32_t length = fxstrlen(piece);
    std::memcpy(at, piece, size_t(length) * sizeof(sxUnit));
    at += length;
  }
  *at = 0;
  fxPop(the);
  Result(the)->kind = SX_STRING_KIND;
  Result(the)->value.string.data = out;
  Result(the)->value.string.length = int32_t(total);
}

void fx_TypedArray_prototype_map(sxMachine* the) {
  ARRAY array = Begin(the);
  sxSlot* callback = fxArgToCallback(the, 0);
  // The result is constructed before the first callback, with the full length, since map yields
  // one value for each element.
  sxSlot* result = NewResult(the, array.instance, array.length);
  for (int32_t i = 0; i < array.length; i++) {
    CallItem(the, callback, array.instance, i, nullptr);
    fxWriteTypedArrayElement(the, result, i, the->stack);
    fxPop(the);
  }
}

void fx_TypedArray_prototype_reverse(sxMachine* the) {
  ARRAY array = Begin(the);
  int32_t available;
  uint8_t* data = fxTypedArrayData(array.instance, &available);
  int32_t count = array.length < available ? array.length : available;
  uint8_t swap[8];
  // Swaps the ends and moves inward; a middle element stays in place. With 5 elements, 0 swaps
  // with 4 and 1 with 3. When count is 0, j starts at -1 and data is never touched.
  for (int32_t i = 0, j = count - 1; i < j; i++, j--) {
    uint8_t* a = data + int64_t(i) * array.size;
    uint8_t* b = data + int64_t(j) * array.size;
    std::memcpy(swap, a, size_t(array.size));
    std::memcpy(a, b, size_t(array.size));
    std::memcpy(b, swap, size_t(array.size));
  }
  ReturnThis(the);
}

void fx_TypedArray_prototype_set(sxMachine* the) {
  ARRAY array = Begin(the);
  sxSlot* source = fxArgToInstance(the, 0);
  int64_t offset = fxArgToInteger(the, 1, 0);
  if (fxIsKind(source, SX_TYPED_ARRAY_KIND)) {
    int32_t count = fxTypedArrayLength(source);
    // The whole range is checked before any element is written, so a refused call changes nothing.
    // With length 8, offset 6 and 3 source elements, 9 exceeds 8 and the call throws.
    if (offset < 0 || offset + count > array.length) fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "invalid offset");
    int32_t sourceAvailable, targetAvailable;
    uint8_t* from = fxTypedArrayData(source, &sourceAvailable);
    uint8_t* to = fxTypedArrayData(array.instance, &targetAvailable);
    if (count > sourceAvailable) count = sourceAvailable;
    // The second clamp counts from offset, so it can go negative when the target now ends before
    // offset. The test that follows returns in that case, before any pointer is advanced.
    if (offset + count > targetAvailable) count = int32_t(targetAvailable - offset);
    if (count <= 0 || !from || !to) return;
    const sxTypeDispatch* sourceRow = fxTypedArrayRow(source);
    const sxTypeDispatch* targetRow = fxTypedArrayRow(array.instance);
    to += offset * array.size;
    // The same dispatch row means the same element type, so the bytes move unconverted. memmove
    // copes with two views that overlap in one buffer.
    if (sourceRow == targetRow) {
      std::memmove(to, from, size_t(count) * size_t(array.size));
      return;
    }
    // Overlapping views of one buffer: the source is read whole before any
    // element is written. The conversions between numbers run no script.
    sxSlot* value = fxPush(the);
    // Compares the buffers the two views refer to. Take 8-bit elements stored into a 16-bit view
    // at the same place: writing target element 0 covers source bytes 0 and 1, so source element 1
    // would be lost before its turn without the copy.
    bool shared = source->next->next->next->value.reference == array.instance->next->next->next->value.reference;
    uint8_t* copy = nullptr;
    if (shared) {
      copy = (uint8_t*)fxAllocate(size_t(count) * size_t(sourceRow->size));
      if (!copy) fxAbort(the);
      std::memcpy(copy, fxTypedArrayData(source, &sourceAvailable), size_t(count) * size_t(sourceRow->size));
      from = copy;
    }
    for (int32_t i = 0; i < count; i++) {
      sourceRow->getter(the, from + int64_t(i) * sourceRow->size, value, SX_NATIVE_ENDIAN);
      targetRow->setter(the, to + int64_t(i) * array.size, value, SX_NATIVE_ENDIAN);
    }
    fxFree(copy);
    fxPop(the);
    return;
  }
  sxSlot* found = fxGetProperty(the, source, SX_ID_LENGTH, -1, SX_ANY);
  if (found && found->kind == SX_ACCESSOR_KIND)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "Cannot coerce to integer");
  int64_t count = 0;
  if (found) {
    sxSlot* copy = fxPush(the);
    Copy(copy, found);
    count = fxToInteger(the, copy);
    fxPop(the);
  }
  if (offset < 0 || count < 0 || offset + count > array.length)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "invalid offset");
  sxSlot* value = fxPush(the);
  // Each read can run a getter, which may change the target's buffer, so every store goes through
  // the checked writer and no data pointer is held across turns.
  for (int32_t i = 0; i < count; i++) {
    sxSlot* property = fxGetProperty(the, source, 0, i, SX_ANY);
    if (!property) continue;
    if (property->kind == SX_ACCESSOR_KIND)
      property = fxResolveAccessor(the, source, property->value.accessor.getter, nullptr);
    Copy(value, property);
    fxWriteTypedArrayElement(the, array.instance, int32_t(offset + i), value);
  }
  fxPop(the);
}

void fx_TypedArray_prototype_slice(sxMachine* the) {
  ARRAY array = Begin(the);
  int32_t start = fxArgToIndex(the, 0, 0, array.length);
  int32_t end = fxArgToIndex(the, 1, array.length, array.length);
  int32_t count = end > start ? end - start : 0;
  // The constructor may give another element type than the receiver's. Values therefore travel one
  // at a time through a slot, so the writer can convert them, and not as a block of bytes.
  sxSlot* result = NewResult(the, array.instance, count);
  sxSlot* value = fxPush(the);
  for (int32_t i = 0; i < count; i++) {
    fxReadTypedArrayElement(the, array.instance, start + i, value);
    fxWriteTypedArrayElement(the, result, i, value);
  }
  fxPop(the);
}

void fx_TypedArray_prototype_subarray(sxMachine* the) {
  ARRAY array = Begin(the);
  int32_t begin = fxArgToIndex(the, 0, 0, array.length);
  int32_t end = fxArgToIndex(the, 1, array.length, array.length);
  sxSlot* view = array.instance->next->next;
  fxPushSlot(the, view->next);
  // The new view shares the receiver's buffer, so its start is given in bytes from the start of
  // that buffer. A view at byte 8 with 4-byte elements and begin 2 gives 8 + 2 * 4 = 16. The three
  // arguments are buffer, byte offset and length in elements.
  fxInteger(the, fxPush(the), int32_t(fxViewOffset(view) + int64_t(begin) * array.size));
  fxInteger(the, fxPush(the), end > begin ? end - begin : 0);
  fxInteger(the, fxPush(the), 3);
  sxSlot* constructor = fxPush(the);
  if (sxSlot* global = fxGetGlobalProperty(the, the->global, fxTypedArrayRow(array.instance)->constructorID))
    Copy(constructor, global);
  fxNew(the);
  Copy(Result(the), the->stack);
  fxPop(the);
}

// ---- sort ---------------------------------------------------------------------------------

namespace {

// What the sort helpers share. The element count is not here: SortWith receives it and works by
// index, and the helpers check each index against the buffer as it is at that moment.
struct SORT {
  sxSlot* instance;
  sxSlot* compare;
  int32_t size;
};

// compare(element i, pivot on the stack top) as -1, 0 or 1, or the integer
// the function returned.
int32_t CompareItem(sxMachine* the, SORT* sort, int32_t i) {
  sxSlot arguments[2] = {};
  fxReadTypedArrayElement(the, sort->instance, i, &arguments[0]);
  // The pivot is taken from the stack top, so a caller must have its pivot or held value there and
  // nothing pushed above it.
  Copy(&arguments[1], the->stack);
  sxSlot self{};
  fxReference(the, &self, sort->instance);
  fxCallSlots(the, sort->compare, &self, 2, arguments);
  int32_t result;
  if (the->stack->kind == SX_INTEGER_KIND) {
    result = the->stack->value.integer;
  } else {
    double number = fxToNumber(the, the->stack);
    // Only the sign of a non-integer result counts, so 0.5 becomes 1 and is not cut to 0. NaN
    // fails both tests and counts as equal.
    result = number < 0 ? -1 : number > 0 ? 1 : 0;
  }
  fxPop(the);
  return result;
}

// Moves the bytes of element from to element to, when both are still there.
void Move(SORT* sort, int32_t from, int32_t to) {
  int32_t available;
  uint8_t* data = fxTypedArrayData(sort->instance, &available);
  if (data && from < available && to < available)
    std::memmove(data + int64_t(to) * sort->size, data + int64_t(from) * sort->size, size_t(sort->size));
}

void Hold(sxMachine* the, SORT* sort, int32_t i, sxSlot* cell) { fxReadTypedArrayElement(the, sort->instance, i, cell); }

// The writer gets its own copy, so whatever conversion it does leaves the caller's pivot as it
// was. The copy is popped before returning, which puts the caller's cell back on top for the next
// comparison.
void Store(sxMachine* the, SORT* sort, int32_t i, sxSlot* value) {
  sxSlot* copy = fxPush(the);
  Copy(copy, value);
  fxWriteTypedArrayElement(the, sort->instance, i, copy);
  fxPop(the);
}

// Orders the elements at lo, mid and hi, takes the middle one as pivot and splits the rest around
// it. For 7, 4, 1 the steps give 4, 7, 1, then 4, 1, 7, then 1, 4, 7 with pivot 4. After each
// exchange the pivot is read again from mid. On return right is below left, and lo..right and
// left..hi are the parts still to sort.
void Partition(sxMachine* the, SORT* sort, int32_t lo, int32_t hi, int32_t* left, int32_t* right) {
  int32_t mid = lo + ((hi - lo) >> 1);
  sxSlot* pivot = fxPush(the);
  Hold(the, sort, mid, pivot);
  if (CompareItem(the, sort, lo) > 0) {
    Move(sort, lo, mid);
    Store(the, sort, lo, pivot);
    Hold(the, sort, mid, pivot);
  }
  if (CompareItem(the, sort, hi) < 0) {
    Move(sort, hi, mid);
    Store(the, sort, hi, pivot);
    Hold(the, sort, mid, pivot);
    if (CompareItem(the, sort, lo) > 0) {
      Move(sort, lo, mid);
      Store(the, sort, lo, pivot);
      Hold(the, sort, mid, pivot);
    }
  }
  // The two ends are already on their proper sides, so scanning starts inside them. The scans also
  // test hi and lo themselves, so a compare function that contradicts itself can't drive an index
  // out of the range.
  int32_t l = lo + 1, r = hi - 1;
  sxSlot* held = fxPush(the);
  do {
    // The pivot is below the held cell: compare against it.
    Copy(held, pivot);
    while (l < hi && CompareItem(the, sort, l) < 0) l++;
    while (r > lo && CompareItem(the, sort, r) > 0) r--;
    if (l < r) {
      // The held cell is reused to carry the left element through the exchange, which overwrites
      // the pivot copy in it. That is why the copy is made afresh at the top of each turn.
      Hold(the, sort, l, held);
      Move(sort, r, l);
      Store(the, sort, r, held);
      l++;
      r--;
    } else if (l == r) {
      // Both scans stopped on the same element, which belongs between the parts. Stepping past it
      // on both sides leaves it out of each.
      l++;
      r--;
      break;
    }
  } while (l <= r);
  the->stack += 2;
  *left = l;
  *right = r;
}

void SortWith(sxMachine* the, SORT* sort, int32_t n) {
  if (n < 2) return;
  if (n > kInsertionRange) {
    struct RANGE {
      int32_t lo, hi;
    } saved[32];
    int32_t depth = 0;
    int32_t lo = 0, hi = n - 1;
    for (;;) {
      int32_t l, r;
      Partition(the, sort, lo, hi, &l, &r);
      // The difference of the bounds is compared, so a part is split further only when it has at
      // least 6 elements. Smaller ones are left roughly in place for the insertion phase.
      bool leftLarge = r - lo > kInsertionRange, rightLarge = hi - l > kInsertionRange;
      if (leftLarge && rightLarge) {
        // The larger part waits; 32 entries suffice since it is the larger.
        if (r - lo > hi - l) {
          saved[depth++] = {lo, r};
          lo = l;
        } else {
          // With parts 0..9 and 11..30, the second is saved and work goes on with the first. Since
          // the part worked on holds at most about half of the range, the number of waiting
          // entries stays within the logarithm of n.
          saved[depth++] = {l, hi};
          hi = r;
        }
      } else if (leftLarge) {
        hi = r;
      } else if (rightLarge) {
        lo = l;
      } else if (depth) {
        depth--;
        lo = saved[depth].lo;
        hi = saved[depth].hi;
      } else {
        break;
      }
    }
  }
  sxSlot* held = fxPush(the);
  // One pass over the whole array finishes all the small parts left behind. The held element is on
  // the stack top, where CompareItem looks for it. Shifting stops at the first element that is not
  // greater, so equal ones are not passed.
  for (int32_t j = 1; j < n; j++) {
    Hold(the, sort, j, held);
    int32_t i = j;
    while (i > 0 && CompareItem(the, sort, i - 1) > 0) {
      Move(sort, i - 1, i);
      i--;
    }
    Store(the, sort, i, held);
  }
  fxPop(the);
}

}  // namespace

void fx_TypedArray_prototype_sort(sxMachine* the) {
  ARRAY array = Begin(the);
  sxSlot* compare = nullptr;
  if (fxArgCount(the) > 0 && fxArg(the, 0)->kind != SX_UNDEFINED_KIND) {
    fxToInstance(the, fxArg(the, 0));
    compare = fxArg(the, 0)->value.reference;
    // The function is checked before any element moves, so a bad argument leaves the array
    // untouched.
    if (!fxIsFunction(compare)) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "compare is not a function");
  }
  if (compare) {
    SORT sort{array.instance, compare, array.size};
    SortWith(the, &sort, array.length);
  } else {
    int32_t available;
    uint8_t* data = fxTypedArrayData(array.instance, &available);
    // The row's own comparison works on raw elements and no script runs, so the data pointer stays
    // good throughout and the number of elements actually held can be used directly.
    if (data && available > 1) std::qsort(data, size_t(available), size_t(array.size), fxTypedArrayRow(array.instance)->compare);
  }
  ReturnThis(the);
}

// The entry with a null function ends the table, so it can be walked without a count. The middle
// number agrees with the length property ECMAScript gives each method, not with the arguments
// read: copyWithin has 2 but reads three.
const sxBuilder gx_TypedArray_prototype_builders[] = {
    {kIDCopyWithin, 2, fx_TypedArray_prototype_copyWithin},
    {kIDEntries, 0, fx_TypedArray_prototype_entries},
    {kIDEvery, 1, fx_TypedArray_prototype_every},
    {kIDFill, 1, fx_TypedArray_prototype_fill},
    {kIDFilter, 1, fx_TypedArray_prototype_filter},
    {kIDFind, 1, fx_TypedArray_prototype_find},
    {kIDFindIndex, 1, fx_TypedArray_prototype_findIndex},
    {kIDForEach, 1, fx_TypedArray_prototype_forEach},
    {kIDIncludes, 1, fx_TypedArray_prototype_includes},
    {kIDIndexOf, 1, fx_TypedArray_prototype_indexOf},
    {kIDJoin, 1, fx_TypedArray_prototype_join},
    {kIDKeys, 0, fx_TypedArray_prototype_keys},
    {kIDLastIndexOf, 1, fx_TypedArray_prototype_lastIndexOf},
    {kIDMap, 1, fx_TypedArray_prototype_map},
    {kIDReduce, 1, fx_TypedArray_prototype_reduce},
    {kIDReduceRight, 1, fx_TypedArray_prototype_reduceRight},
    {kIDReverse, 0, fx_TypedArray_prototype_reverse},
    {kIDSet, 1, fx_TypedArray_prototype_set},
    {kIDSlice, 2, fx_TypedArray_prototype_slice},
    {kIDSome, 1, fx_TypedArray_prototype_some},
    {kIDSort, 1, fx_TypedArray_prototype_sort},
    {kIDSubarray, 2, fx_TypedArray_prototype_subarray},
    {kIDValues, 0, fx_TypedArray_prototype_values},
    {0, 0, nullptr},
};
