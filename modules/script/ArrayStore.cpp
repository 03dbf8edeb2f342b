// The array store: integer-keyed properties as a sorted run of element cells
// in one chunk, dense when element i sits at position i. Arrays keep their
// length in the cell after the store; arguments objects share the store and
// map sloppy parameters through closure elements.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "Objects.h"

namespace {

// The element cells (a store of numbers turned into cells first).
sxSlot* Items(sxMachine* the, sxSlot* store) { return store ? fxArrayElements(the, store) : nullptr; }
// Counts the elements in use. The chunk may have room for more, which fxGetArraySpace tells.
int32_t Size(sxSlot* store) { return store ? int32_t(store->value.array.length) : 0; }


// The length cell that follows an internal store, or null.
sxSlot* LengthCell(sxSlot* store) {
  // Both the internal flag on the store and the ID of the next cell are needed: either alone could
  // belong to a list with no length cell behind a store.
  if (!store || !(store->flag & SX_INTERNAL_FLAG)) return nullptr;
  sxSlot* length = store->next;
  return length && length->ID == SX_ID_LENGTH ? length : nullptr;
}

// Looking at the last element is enough, because indexes ascend without duplicates. Indexes 0, 1,
// 2 end in 2 with size 3 and are dense; 0, 2, 5 end in 5 and are not. An empty store answers
// false, so callers treat it apart.
bool IsDense(sxMachine* the, sxSlot* store) {
  int32_t size = Size(store);
  return size > 0 && Items(the, store) && fxElementIndex(Items(the, store) + size - 1) == size - 1;
}

// The index is kept inside the cell, so it must be set after the zeroing.
void ClearElement(sxSlot* element, int32_t index) {
  std::memset((void*)element, 0, sizeof(sxSlot));
  fxSetElementIndex(element, index);
}

// Whether a number reads back as an integer cell: within 32 bits, whole, and not -0.
bool IsInteger32(double number) {
  // The range is tested before the cast, which would be undefined outside it. Negative zero equals
  // 0 in the comparison, so only its sign bit shows that an integer cell would lose it.
  return number >= -2147483648.0 && number <= 2147483647.0 && double(int32_t(number)) == number &&
         !(number == 0 && std::signbit(number));
}

[[noreturn]] void Overflow(sxMachine* the) { fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "array overflow"); }

// The space a growing store takes: a power of two above the size, at least
// 4, within the chunk limit.
int32_t GrownSpace(int32_t size) {
  // Sizes from 2^30 up are taken as they are, with no doubling.
  if (size >= (int32_t(1) << 30)) return size;
  // The loop passes a power equal to the size, so some room is always left over: size 3 gives 4,
  // size 4 gives 8, size 100 gives 128.
  int64_t space = 4;
  while (space <= size) space <<= 1;
  return space > SX_MAX_STORE_SPACE ? SX_MAX_STORE_SPACE : int32_t(space);
}

}  // namespace

// Gives the cells of a store and, if it holds packed numbers, first converts it for good. Reading
// elements through this function can therefore allocate and change the store's form, after which
// the pad field no longer says number store.
sxSlot* fxArrayElements(sxMachine* the, sxSlot* store) {
  if (!fxIsNumberStore(store)) return store->value.array.address;
  int32_t size = Size(store);
  // The numbers stay in their chunk, held by the store, while the cells are taken.
  sxSlot* cells = (sxSlot*)fxNewChunk(the, int64_t(size) * int64_t(sizeof(sxSlot)));
  // Read only after fxNewChunk, so that it is the address the store holds now.
  const void* stored = store->value.array.address;
  uint32_t form = store->pad;
  for (int32_t i = 0; i < size; i++) {
    ClearElement(cells + i, i);
    double number = form == SX_BYTE_STORE      ? double(((const int8_t*)stored)[i])
                    : form == SX_INTEGER_STORE ? double(((const int32_t*)stored)[i])
                                               : ((const double*)stored)[i];
    // Doubles that are whole and in range become integer cells: 3.0 turns into integer 3, while
    // 2.5 and -0 stay numbers.
    if (form != SX_NUMBER_STORE || IsInteger32(number)) {
      cells[i].kind = SX_INTEGER_KIND;
      cells[i].value.integer = int32_t(number);
    } else {
      cells[i].kind = SX_NUMBER_KIND;
      cells[i].value.number = number;
    }
  }
  // Address and form belong together, because pad decides how the chunk is read. They change only
  // once the cells are filled.
  store->value.array.address = cells;
  store->pad = SX_CELL_STORE;
  return cells;
}

// Replaces a count and the values beneath it on the stack with one array. Integers and doubles are
// packed in the narrowest common form; a value of another kind sends the whole array to element
// cells.
void fxNewNumberArray(sxMachine* the) {
  int32_t count = the->stack->value.integer;
  fxPushSlot(the, fxCell(the, SX_ARRAY_PROTOTYPE_CELL));
  sxSlot* instance = fxNewArrayInstance(the);
  sxSlot* store = instance->next;
  // The prototype push puts one cell above the count, so the values begin two cells down.
  const sxSlot* values = the->stack + 2;  // the last value first
  // The narrowest form that holds every value: bytes, 32-bit integers or doubles.
  uint32_t form = count > 0 ? SX_BYTE_STORE : SX_CELL_STORE;
  // The form only widens, and the loop stops once cells are needed. Values 1 and 300 give 32-bit
  // integers; adding 2.5 gives doubles for all three.
  for (int32_t i = 0; i < count && form != SX_CELL_STORE; i++) {
    const sxSlot* value = values + i;
    if (value->kind == SX_NUMBER_KIND)
      form = SX_NUMBER_STORE;
    else if (value->kind != SX_INTEGER_KIND)
      form = SX_CELL_STORE;
    else if (form == SX_BYTE_STORE && (value->value.integer < -128 || value->value.integer > 127))
      form = SX_INTEGER_STORE;
  }
  if (form != SX_CELL_STORE) {
    int64_t width = form == SX_BYTE_STORE ? 1 : form == SX_INTEGER_STORE ? 4 : 8;
    void* chunk = fxNewChunk(the, int64_t(count) * width);
    for (int32_t i = 0; i < count; i++) {
      // The stack holds the values in reverse, so element 0 comes from the far end. With three
      // values, i = 0 reads values + 2.
      const sxSlot* value = values + (count - 1 - i);
      if (form == SX_BYTE_STORE)
        ((int8_t*)chunk)[i] = int8_t(value->value.integer);
      else if (form == SX_INTEGER_STORE)
        ((int32_t*)chunk)[i] = value->value.integer;
      else
        ((double*)chunk)[i] = value->kind == SX_INTEGER_KIND ? double(value->value.integer) : value->value.number;
    }
    store->value.array.address = (sxSlot*)chunk;
    store->value.array.length = uint32_t(count);
    store->pad = form;
  } else {
    fxSetArraySize(the, store, count);
    sxSlot* items = store->value.array.address;  // grown, or the size threw
    for (int32_t i = 0; i < count; i++) {
      const sxSlot* value = values + (count - 1 - i);
      ClearElement(items + i, i);
      items[i].kind = value->kind;
      items[i].value = value->value;
    }
  }
  fxInteger(the, store->next, count);
  // With three values the stack holds the array, the count, then the values at 2, 3 and 4; the
  // first value lay at 4, which is 1 + 3. With none, the array takes the place of the count.
  sxSlot* result = the->stack + 1 + count;  // where the first value lay
  fxReference(the, result, instance);
  the->stack = result;
}

// Links the store directly after the instance and the length directly after the store. LengthCell
// and the users of instance->next depend on this order.
sxSlot* fxNewArrayInstance(sxMachine* the) {
  sxSlot* instance = fxNewObjectInstance(the);
  sxSlot* store = fxNextSlot(the, instance, 0, SX_INTERNAL_FLAG | SX_DONT_DELETE_FLAG | SX_DONT_ENUM_FLAG);
  store->kind = SX_ARRAY_KIND;
  store->pad = SX_CELL_STORE;
  store->value.array.address = nullptr;
  store->value.array.length = 0;
  sxSlot* length = fxNextSlot(the, store, SX_ID_LENGTH, SX_DONT_DELETE_FLAG | SX_DONT_ENUM_FLAG);
  fxInteger(the, length, 0);
  return instance;
}

int32_t fxGetArraySize(sxMachine* the, sxSlot* store) { return Size(store); }

// Room is measured in cells, from the chunk's payload. Items runs first, as the chunk of a number
// store is not made of cells.
int32_t fxGetArraySpace(sxMachine* the, sxSlot* store) {
  sxSlot* items = Items(the, store);
  return items ? int32_t(fxChunkPayloadSize(items) / sizeof(sxSlot)) : 0;
}

// Changes the room only; the element count is left to the caller. Cells that fit are kept, added
// ones are zeroed, and element pointers taken earlier must not be used afterwards.
sxSlot* fxSetArraySpace(sxMachine* the, sxSlot* store, int32_t space) {
  if (space <= 0) {
    // With no chunk left, the form goes back to cells so that a later growth does not read as
    // packed numbers.
    store->pad = SX_CELL_STORE;
    store->value.array.address = nullptr;
    return nullptr;
  }
  if (space > SX_MAX_STORE_SPACE) Overflow(the);
  int32_t old = fxGetArraySpace(the, store);
  if (space == old) return Items(the, store);
  int64_t bytes = int64_t(space) * int64_t(sizeof(sxSlot));
  sxSlot* items = Items(the, store);
  // Null when there is no chunk yet or it cannot be renewed; then a new chunk is taken and the
  // cells are copied.
  sxSlot* renewed = items ? (sxSlot*)fxRenewChunk(the, items, bytes) : nullptr;
  if (!renewed) {
    renewed = (sxSlot*)fxNewChunk(the, bytes);
    items = Items(the, store);  // the store keeps its chunk while the new one is taken
    if (items) std::memcpy((void*)renewed, items, size_t(old < space ? old : space) * sizeof(sxSlot));
  }
  // New cells are cleared so that no leftover bytes are taken for a kind or a reference.
  if (space > old) std::memset((void*)(renewed + old), 0, size_t(space - old) * sizeof(sxSlot));
  store->value.array.address = renewed;
  return renewed;
}

// Sets the number of elements in use and adjusts the room to it. It does not touch the length
// cell, and it leaves new cells zeroed without an index, so callers must fill them.
void fxSetArraySize(sxMachine* the, sxSlot* store, int32_t size) {
  if (!store || size < 0) return;
  // The grown space stops at the chunk limit: a size past it has no room.
  if (size > SX_MAX_STORE_SPACE) Overflow(the);
  int32_t old = Size(store);
  int32_t space = fxGetArraySpace(the, store);
  if (size < old) {
    // Cells going out of use are dropped; the space shrinks to the size.
    fxMarkBarrierRange(the, Items(the, store) + size, old - size);
    std::memset((void*)(Items(the, store) + size), 0, size_t(old - size) * sizeof(sxSlot));
    fxSetArraySpace(the, store, size);
  } else if (size > space) {
    // A first allocation is exact, so an array built at a known size wastes nothing. Later growth
    // is rounded up to make repeated appends cheap: from room 4, size 5 takes 8.
    fxSetArraySpace(the, store, space > 0 ? GrownSpace(size) : size);
  }
  // Written last, so that an overflow thrown while growing leaves the old count in place.
  store->value.array.length = uint32_t(size);
}

// Takes the length from the quickest source there is: the integer length cell, then the last index
// of an array store without one, then the length property of any object. The property's value is
// brought into the range from 0 to SX_MAX_ARRAY_LENGTH.
int32_t fxGetArrayLength(sxMachine* the, sxSlot* instance, sxSlot* first) {
  if (first && (first->flag & SX_INTERNAL_FLAG) && first->next && first->next->ID == SX_ID_LENGTH &&
      first->next->kind == SX_INTEGER_KIND)
    return first->next->value.integer;
  if (first && first->kind == SX_ARRAY_KIND && Items(the, first) && Size(first) > 0)
    return fxElementIndex(Items(the, first) + Size(first) - 1) + 1;
  if (!instance) return 0;
  sxSlot* property = fxGetProperty(the, instance, SX_ID_LENGTH, -1, SX_ANY);
  if (!property) return 0;
  // Works on a copy, so a getter's result can take its place without writing to the property.
  sxSlot value = *property;
  if (value.kind == SX_ACCESSOR_KIND) value = *fxResolveAccessor(the, instance, value.value.accessor.getter, nullptr);
  double number;
  switch (value.kind) {
    case SX_INTEGER_KIND:
      return value.value.integer < 0 ? 0 : value.value.integer;
    case SX_NUMBER_KIND:
      number = value.value.number;
      break;
    case SX_STRING_KIND:
    case SX_STRING_X_KIND:
      number = fxStringToNumber(the->dtoa, value.value.string.data, value.value.string.length, 1);
      break;
    default:
      return 0;
  }
  // Written as a negation so that NaN also gives 0.
  if (!(number > 0)) return 0;
  if (number > double(SX_MAX_ARRAY_LENGTH)) return SX_MAX_ARRAY_LENGTH;
  // The fraction is dropped, so 2.9 gives 2; the checks above keep the cast in range.
  return int32_t(number);
}

namespace {

// Deletes the named indexes at or above the length, from the highest down
// to one that cannot be deleted; answers the length that leaves.
double TruncateLargeIndexes(sxMachine* the, sxSlot* instance, double length) {
  std::vector<std::pair<uint32_t, uint16_t>> keys;
  // Keys are gathered before anything is deleted, because deleting changes the list being walked.
  for (sxSlot* cell = instance->next; cell; cell = cell->next) {
    uint32_t index;
    if (cell->ID && fxIsLargeIndexName(the, cell->ID, &index) && double(index) >= length)
      keys.push_back({index, cell->ID});
  }
  // Pairs sort by index first, which lets the loop below go from the highest down.
  std::sort(keys.begin(), keys.end());
  for (size_t i = keys.size(); i-- > 0;) {
    // The length must stay above an element that remains: if index 3000000000 cannot be deleted,
    // the answer is 3000000001.
    if (!fxDeleteProperty(the, instance, keys[i].second, -1)) return double(keys[i].first) + 1;
  }
  return length;
}

// Keeps an integer cell as long as the length fits, since the quick paths here, such as those in
// fxGetArrayLength and fxGetRegularArray, accept only that kind.
void StoreLength(sxMachine* the, sxSlot* lengthCell, double length) {
  if (length <= double(SX_MAX_ARRAY_LENGTH))
    fxInteger(the, lengthCell, int32_t(length));
  else
    fxNumber(the, lengthCell, length);
}

// Sets the length and, when truncate is set, removes what lies at or above it. Answers the scratch
// cell, made undefined, if the whole truncation succeeded. Null means that an element refused
// deletion, or simply that no truncation was asked for.
sxSlot* SetLength(sxMachine* the, sxSlot* instance, sxSlot* store, double length, int truncate) {
  if (length < 0) length = 0;
  sxSlot* lengthCell = LengthCell(store);
  // Checked first, so that a read-only length throws before any element is lost.
  if (lengthCell && (lengthCell->flag & SX_DONT_SET_FLAG))
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "length: not writable");
  bool whole = true;
  if (truncate && instance) {
    // Large indexes live in the property list and not in the store. They go first, being the
    // highest; one that stays raises the length used from here on.
    double left = TruncateLargeIndexes(the, instance, length);
    if (left > length) {
      length = left;
      whole = false;
    }
  }
  // The bound keeps the cast to int32_t in range; with a greater length the store is left alone.
  if (truncate && Size(store) > 0 && length <= double(SX_MAX_ARRAY_LENGTH)) {
    int32_t shortest = int32_t(length);
    sxSlot* items = Items(the, store);
    int32_t kept = Size(store);
    // Walks down from the end until an index is below the length or an element cannot be deleted.
    // With indexes 0 to 3, new length 1 and a fixed element 2, element 3 goes, three are kept and
    // the length becomes 3.
    while (kept > 0 && fxElementIndex(items + kept - 1) >= shortest) {
      if (items[kept - 1].flag & SX_DONT_DELETE_FLAG) {
        length = fxElementIndex(items + kept - 1) + 1;
        whole = false;
        break;
      }
      kept--;
    }
    fxSetArraySize(the, store, kept);
  }
  if (lengthCell) StoreLength(the, lengthCell, length);
  if (truncate && whole) {
    the->scratch.kind = SX_UNDEFINED_KIND;
    the->scratch.flag = 0;
    return &the->scratch;
  }
  return nullptr;
}

}  // namespace

sxSlot* fxSetArrayLength(sxMachine* the, sxSlot* store, int32_t length, int truncate) {
  // No instance is passed, so properties with large index names are left alone here.
  return SetLength(the, nullptr, store, length, truncate);
}

sxSlot* fxAssignArrayLength(sxMachine* the, sxSlot* instance, double length) {
  return SetLength(the, instance, instance->next, length, 1);
}

// Raises the length when a property with a large index name is about to be added. Answers 0 only
// if the index is at or past a read-only length; 1 also covers names that are not large indexes
// and objects with no length cell.
int fxGrowArrayLength(sxMachine* the, sxSlot* instance, uint16_t ID) {
  uint32_t index;
  if (!fxIsLargeIndexName(the, ID, &index)) return 1;
  sxSlot* lengthCell = LengthCell(instance->next);
  if (!lengthCell) return 1;
  double length = lengthCell->kind == SX_INTEGER_KIND  ? double(lengthCell->value.integer)
                  : lengthCell->kind == SX_NUMBER_KIND ? lengthCell->value.number
                                                       : 0;
  if (double(index) < length) return 1;
  if (lengthCell->flag & SX_DONT_SET_FLAG) return 0;
  // Index 3000000000 gives length 3000000001, which StoreLength keeps as a number.
  StoreLength(the, lengthCell, double(index) + 1);
  return 1;
}

// A dense store is read by position, any other is searched in order. The result points into the
// chunk, so it does not outlive a change of the store's size.
sxSlot* fxGetArrayProperty(sxMachine* the, sxSlot* store, int32_t index) {
  sxSlot* items = Items(the, store);
  if (!items || index < 0) return nullptr;
  int32_t size = Size(store);
  if (IsDense(the, store)) return index < size ? items + index : nullptr;
  for (int32_t i = 0; i < size; i++) {
    int32_t at = fxElementIndex(items + i);
    if (at == index) return items + i;
    // Indexes ascend, so once past the wanted one it cannot follow.
    if (at > index) break;
  }
  return nullptr;
}

// Finds the element or inserts an empty one at its sorted place, raising the length if needed.
// Null means a negative index or a refused insertion.
sxSlot* fxSetArrayProperty(sxMachine* the, sxSlot* instance, sxSlot* store, int32_t index) {
  if (index < 0) return nullptr;
  sxSlot* lengthCell = LengthCell(store);
  // Worked out early but applied only before an insertion: an existing element is still returned
  // on an object that takes no new ones.
  bool refused = (instance->flag & SX_NOT_EXTENSIBLE_FLAG) ||
                 (lengthCell && (lengthCell->flag & SX_DONT_SET_FLAG) && lengthCell->kind == SX_INTEGER_KIND &&
                  index >= lengthCell->value.integer);
  int32_t size = Size(store);
  int32_t at = 0;  // the insertion position
  if (Items(the, store) && size > 0) {
    if (IsDense(the, store)) {
      if (index < size) return Items(the, store) + index;
      // In a dense store a missing index can only go at the end. Index 9 after elements 0, 1, 2
      // lands at position 3; the store is then no longer dense and the length becomes 10.
      at = size;
    } else {
      sxSlot* items = Items(the, store);
      for (at = 0; at < size; at++) {
        int32_t current = fxElementIndex(items + at);
        if (current == index) return items + at;
        if (current > index) break;
      }
    }
  }
  if (refused) return nullptr;
  // size + 1 would overflow.
  if (size == INT32_MAX) Overflow(the);
  fxSetArraySize(the, store, size + 1);
  sxSlot* items = store->value.array.address;  // grown, or the size threw
  // Elements moved up may leave the part a marking in steps has still to walk.
  fxMarkBarrierRange(the, items + at, size - at);
  if (at < size) std::memmove((void*)(items + at + 1), items + at, size_t(size - at) * sizeof(sxSlot));
  // After the move this cell still holds a copy of its old element, or nothing yet; either way it
  // must become an empty element with the new index.
  ClearElement(items + at, index);
  if (lengthCell && lengthCell->kind == SX_INTEGER_KIND && index >= lengthCell->value.integer)
    lengthCell->value.integer = index == INT32_MAX ? INT32_MAX : index + 1;
  return items + at;
}

// Closes the gap left by the element. A missing element counts as deleted, and one marked against
// deletion answers 0. The length cell stays as it is, as deleting an element does not shorten an
// array.
int fxDeleteArrayProperty(sxMachine* the, sxSlot* store, int32_t index) {
  sxSlot* element = fxGetArrayProperty(the, store, index);
  if (!element) return 1;
  if (element->flag & SX_DONT_DELETE_FLAG) return 0;
  sxSlot* items = Items(the, store);
  int32_t size = Size(store);
  int32_t at = int32_t(element - items);
  // The element dropped, and those moved down past what a marking in steps walked.
  fxMarkBarrierRange(the, items + at, size - at);
  std::memmove((void*)(items + at), items + at + 1, size_t(size - at - 1) * sizeof(sxSlot));
  // The last cell is now a duplicate of the one before it, or the deleted element itself; reducing
  // the size clears it.
  fxSetArraySize(the, store, size - 1);
  return 1;
}

// Renumbers the elements by position, which makes the store dense whatever indexes they had.
void fxIndexArray(sxMachine* the, sxSlot* store) {
  sxSlot* items = Items(the, store);
  for (int32_t i = 0, size = Size(store); i < size; i++) fxSetElementIndex(items + i, i);
}

// Moves values held as a chain of cells after the length into the store. The cell at place i
// becomes element i, whatever its ID, and the chain is then cut off.
void fxCacheArray(sxMachine* the, sxSlot* instance) {
  sxSlot* store = instance->next;
  int32_t length = fxGetArrayLength(the, instance, store);
  if (!length) return;
  sxSlot* lengthCell = store->next;
  fxSetArraySize(the, store, length);
  sxSlot* items = Items(the, store);
  sxSlot* cell = lengthCell->next;
  for (int32_t i = 0; i < length && cell; i++, cell = cell->next) {
    ClearElement(items + i, i);
    items[i].kind = cell->kind;
    items[i].value = cell->value;
  }
  // The barrier comes before the link is cleared, while the cells are still reachable through it.
  fxMarkBarrier(the, lengthCell, SX_BARRIER_NEXT);
  lengthCell->next = nullptr;
  fxForgetIndexOf(the, instance);
}

// Answers a length that fits int32_t or throws. Other kinds are converted in place and go round
// the loop again, so the caller's cell may be changed.
int32_t fxCheckArrayLength(sxMachine* the, sxSlot* slot) {
  for (;;) {
    if (slot->kind == SX_INTEGER_KIND) {
      if (slot->value.integer >= 0) return slot->value.integer;
      break;
    }
    if (slot->kind == SX_NUMBER_KIND) {
      double number = slot->value.number;
      if (number >= 0 && number <= double(SX_MAX_ARRAY_LENGTH) && double(int32_t(number)) == number)
        return int32_t(number);
      break;
    }
    fxToInteger(the, slot);
  }
  fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "invalid length");
}

// Like fxCheckArrayLength but up to 2^32 - 1, the language's limit for an array length, hence the
// double result. 4294967295 passes; 4294967296, 1.5, -1 and NaN throw.
double fxToArrayLength(sxMachine* the, sxSlot* slot) {
  for (;;) {
    if (slot->kind == SX_INTEGER_KIND) {
      if (slot->value.integer >= 0) return slot->value.integer;
      break;
    }
    if (slot->kind == SX_NUMBER_KIND) {
      double number = slot->value.number;
      if (number >= 0 && number <= 4294967295.0 && std::trunc(number) == number) return number;
      break;
    }
    fxToNumber(the, slot);
  }
  fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "invalid length");
}

// Makes a two-element array of key and value. The stack cell holds the new array while its store
// is allocated, and is popped only once result refers to it.
void fxConstructArrayEntry(sxMachine* the, sxSlot* key, sxSlot* value, sxSlot* result) {
  fxPushSlot(the, fxCell(the, SX_ARRAY_PROTOTYPE_CELL));
  sxSlot* instance = fxNewArrayInstance(the);
  sxSlot* store = instance->next;
  fxSetArraySize(the, store, 2);
  sxSlot* items = store->value.array.address;  // grown, or the size threw
  ClearElement(items, 0);
  items[0].kind = key->kind;
  items[0].value = key->value;
  ClearElement(items + 1, 1);
  items[1].kind = value->kind;
  items[1].value = value->value;
  fxInteger(the, store->next, 2);
  result->kind = SX_REFERENCE_KIND;
  result->value.reference = instance;
  fxPop(the);
}

// Compares by identity. A packed number store cannot hold references, so it is answered at once
// and stays packed.
int fxFindArrayReference(sxMachine* the, sxSlot* store, sxSlot* value) {
  if (value->kind != SX_REFERENCE_KIND || fxIsNumberStore(store)) return 0;
  sxSlot* items = Items(the, store);
  for (int32_t i = 0, size = Size(store); i < size; i++)
    if (items[i].kind == SX_REFERENCE_KIND && items[i].value.reference == value->value.reference) return 1;
  return 0;
}

int fxIsArray(sxMachine* the, sxSlot* instance) {
  // A proxy chain is followed a bounded number of steps: a cycle answers 0.
  for (int steps = 0; instance && steps < 100000; steps++) {
    // Only the first cell decides, and only if internal; an ordinary property in that place means
    // a plain object.
    sxSlot* first = instance->next;
    if (!first || !(first->flag & SX_INTERNAL_FLAG)) return 0;
    if (first->kind == SX_ARRAY_KIND) return 1;
    if (first->kind != SX_PROXY_KIND) return 0;
    instance = first->value.proxy.target;
  }
  return 0;
}

// Answers the store only if index i sits at position i for the full length, so a caller can go
// straight through the cells. Length 3 with just elements 0 and 1 gives null; an empty array
// qualifies.
sxSlot* fxGetRegularArray(sxMachine* the, sxSlot* instance) {
  if (!instance || !fxIsKind(instance, SX_ARRAY_KIND)) return nullptr;
  sxSlot* store = instance->next;
  sxSlot* length = LengthCell(store);
  if (!length || length->kind != SX_INTEGER_KIND || length->value.integer != Size(store)) return nullptr;
  if (Size(store) && !IsDense(the, store)) return nullptr;
  return store;
}

// ---- arguments objects ------------------------------------------------------

namespace {

void fx_Arguments_prototype_callee(sxMachine* the) {
  fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "arguments.callee (strict mode)");
}
void fx_Arguments_prototype_caller(sxMachine* the) {
  fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "arguments.caller (strict mode)");
}

// The store and length of a new arguments object of the frame's arguments.
sxSlot* NewArguments(sxMachine* the, int8_t kind, uint8_t storeFlag) {
  sxSlot* instance = fxNewObjectInstance(the);
  sxSlot* store = fxNextSlot(the, instance, 0, storeFlag);
  store->kind = kind;
  store->value.array.address = nullptr;
  store->value.array.length = 0;
  // Without a frame there are no arguments to copy, and the object starts empty.
  int32_t count = the->frame ? fxArgCount(the) : 0;
  sxSlot* length = fxNextSlot(the, store, SX_ID_LENGTH, SX_DONT_ENUM_FLAG);
  fxInteger(the, length, count);
  fxSetArraySize(the, store, count);
  for (int32_t i = 0; i < count; i++) {
    sxSlot* element = Items(the, store) + i;
    ClearElement(element, i);
    element->kind = fxArg(the, i)->kind;
    element->value = fxArg(the, i)->value;
  }
  return instance;
}

}  // namespace

// Starts from the passed arguments, then replaces the leading elements with the parameter
// variables in scope. Where a variable is a closure, the element refers to the same closure, so a
// write on either side shows on the other.
sxSlot* fxNewArgumentsSloppyInstance(sxMachine* the, int32_t count) {
  sxSlot* instance = NewArguments(the, SX_ARGUMENTS_SLOPPY_KIND, SX_INTERNAL_FLAG);
  sxSlot* store = instance->next;
  int32_t argc = Size(store);
  // Arguments beyond the parameters keep their own values, and parameters without an argument get
  // no element.
  for (int32_t i = 0; i < argc && i < count; i++) {
    // Parameters lie in reverse: with count 2, element 0 comes from scope + 2 and element 1 from
    // scope + 1.
    sxSlot* variable = the->scope + (count - i);
    sxSlot* element = Items(the, store) + i;
    element->kind = variable->kind;
    element->value = variable->value;
  }
  sxSlot* property = fxNextSlotProperty(the, store->next, the->frame + SX_FRAME_FUNCTION, SX_ID_CALLEE, SX_DONT_ENUM_FLAG);
  property = fxNextNullProperty(the, property, SX_ID_CALLER, SX_DONT_ENUM_FLAG);
  fxNextSlotProperty(the, property, fxCell(the, SX_ARRAY_VALUES_CELL), SX_ID_SYMBOL_ITERATOR, SX_DONT_ENUM_FLAG);
  return instance;
}

// Elements are plain copies, never tied to parameters. callee and caller use one throwing function
// as both getter and setter, so reading and writing them fail alike.
sxSlot* fxNewArgumentsStrictInstance(sxMachine* the) {
  sxSlot* instance = NewArguments(the, SX_ARGUMENTS_STRICT_KIND, SX_INTERNAL_FLAG);
  sxSlot* property = fxNextHostAccessorProperty(the, instance->next->next, fx_Arguments_prototype_callee,
                                                fx_Arguments_prototype_callee, SX_ID_CALLEE, SX_BUILT_IN_DATA_FLAGS);
  property = fxNextHostAccessorProperty(the, property, fx_Arguments_prototype_caller, fx_Arguments_prototype_caller,
                                        SX_ID_CALLER, SX_BUILT_IN_DATA_FLAGS);
  fxNextSlotProperty(the, property, fxCell(the, SX_ARRAY_VALUES_CELL), SX_ID_SYMBOL_ITERATOR, SX_DONT_ENUM_FLAG);
  return instance;
}

sxSlot* fxGetArgumentsSloppyProperty(sxMachine* the, sxSlot* instance, int32_t index) {
  sxSlot* element = fxGetArrayProperty(the, instance->next, index);
  // A mapped element stands for its variable, so the variable's cell is handed out in its place.
  if (element && element->kind == SX_CLOSURE_KIND) return element->value.closure;
  return element;
}

sxSlot* fxSetArgumentsSloppyProperty(sxMachine* the, sxSlot* instance, int32_t index) {
  // An element just inserted is empty, not a closure, and is returned itself.
  sxSlot* element = fxSetArrayProperty(the, instance, instance->next, index);
  if (element && element->kind == SX_CLOSURE_KIND) return element->value.closure;
  return element;
}

int fxRemoveArgumentsSloppyProperty(sxMachine* the, sxSlot* instance, int32_t index) {
  sxSlot* element = fxGetArrayProperty(the, instance->next, index);
  if (!element) return 1;
  // For a mapped element the flags are those of the variable's cell, so the mark against deletion
  // is looked for there first. Deleting removes the element only; the variable keeps its value.
  if (element->kind == SX_CLOSURE_KIND && (element->value.closure->flag & SX_DONT_DELETE_FLAG)) return 0;
  return fxDeleteArrayProperty(the, instance->next, index);
}

// Ends the sharing: the element takes over the variable's current flags, kind and value, and later
// writes to one no longer reach the other. An element that is not mapped is returned unchanged.
sxSlot* fxUnmapArgumentsSloppyProperty(sxMachine* the, sxSlot* instance, int32_t index) {
  sxSlot* element = fxGetArrayProperty(the, instance->next, index);
  if (element && element->kind == SX_CLOSURE_KIND) {
    sxSlot* variable = element->value.closure;
    // Done before the element is overwritten, as its reference to the closure is about to vanish.
    fxMarkBarrier(the, element);
    element->flag = variable->flag;
    element->kind = variable->kind;
    element->value = variable->value;
  }
  return element;
}
