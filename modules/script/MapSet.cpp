// Map, Set, WeakMap and WeakSet over one entry table: 512 buckets of entry
// cells in descending hash order, never grown. Map and Set also keep an
// insertion-ordered list of their key (and value) cells; removing only marks
// cells there, so forEach and the iterators stay valid while a script
// changes the collection under them.
#include <cmath>
#include <cstring>

#include "MapSet.h"
#include "Objects.h"

namespace {

// Passed as property IDs to the builders and lookups below, so each number must agree with the
// machine's key table.
enum : uint16_t {
  kIDMap = 123,
  kIDSet = 190,
  kIDWeakMap = 217,
  kIDWeakSet = 218,
  kIDAdd = 236,
  kIDClear = 351,
  kIDDelete = 464,
  kIDDifference = 476,
  kIDEntries = 507,
  kIDForEach = 546,
  kIDHas = 639,
  kIDIndex = 673,
  kIDIntersection = 696,
  kIDIsDisjointFrom = 705,
  kIDIsSubsetOf = 716,
  kIDIsSupersetOf = 717,
  kIDKeys = 733,
  kIDNext = 805,
  kIDSize = 1084,
  kIDSymmetricDifference = 1130,
  kIDUnion = 1200,
  kIDValues = 1218,
  kIDSymbolSpecies = 10,
};

// Must stay a power of two, because Bucket masks with kBuckets - 1.
enum : uint32_t { kBuckets = 512 };

constexpr uint64_t kGoldenRatio = 0x9E3779B9u;

sxSlot* Result(sxMachine* the) { return the->frame + SX_FRAME_RESULT; }
sxSlot* This(sxMachine* the) { return the->frame + SX_FRAME_THIS; }

bool IsString(const sxSlot* slot) { return slot->kind == SX_STRING_KIND || slot->kind == SX_STRING_X_KIND; }

// On a list cell this flag is the removal mark. Lookups by key need not test it, since a removed
// entry is no longer linked in its bucket.
bool Removed(const sxSlot* cell) { return cell->flag & SX_DONT_ENUM_FLAG; }

// The barrier comes first, while the cell still holds its old value. The next link is left as it
// is, so a walk standing on this cell can still go on from it.
void MarkRemoved(sxMachine* the, sxSlot* cell) {
  fxMarkBarrier(the, cell);
  cell->flag = SX_DONT_ENUM_FLAG;
  cell->kind = SX_UNDEFINED_KIND;
}

// Only the low nine bits of the product count: hash 1 gives bucket 441 and hash 2 gives 882 - 512
// = 370. Hashes that differ by a multiple of 512 share a bucket.
uint32_t Bucket(int64_t hash) { return uint32_t((uint64_t(hash) * kGoldenRatio) & (kBuckets - 1)); }

// A new table instance of that kind on the prototype at the stack top, which
// it replaces; Map and Set get their empty list.
sxSlot* NewTableInstance(sxMachine* the, int8_t kind, bool weak) {
  sxSlot* instance = fxNewObjectInstance(the);
  sxSlot* table = fxNextSlot(the, instance, 0, SX_INTERNAL_DATA_FLAGS);
  table->kind = kind;
  // The table already has its kind, so its fields are given harmless values before fxNewChunk,
  // which may need to collect.
  table->value.table.address = nullptr;
  table->value.table.length = 0;
  // The weak kinds have one more pointer: the collector's link word.
  uint32_t count = kBuckets + (weak ? 1 : 0);
  sxSlot** buckets = (sxSlot**)fxNewChunk(the, int64_t(count) * int64_t(sizeof(sxSlot*)));
  std::memset((void*)buckets, 0, count * sizeof(sxSlot*));
  table->value.table.address = buckets;
  // The length leaves out the extra word of the weak kinds: 513 pointers are allocated for them,
  // but 512 are buckets.
  table->value.table.length = kBuckets;
  if (!weak) {
    // The list slot directly follows the table slot. Other functions rely on this layout and reach
    // the table as instance->next and the list as instance->next->next.
    sxSlot* list = fxNextSlot(the, table, 0, SX_INTERNAL_DATA_FLAGS);
    list->kind = SX_LIST_KIND;
    list->value.list.first = nullptr;
    list->value.words.w1 = nullptr;
  }
  return instance;
}

// For a Map this is the value cell of the newest pair, for a Set the newest key cell; null while
// nothing has been added.
sxSlot* LastOf(sxSlot* list) { return (sxSlot*)list->value.words.w1; }

}  // namespace

// ---- the entry table --------------------------------------------------------------

int64_t fxSumEntry(sxMachine* the, sxSlot* key) {
  // Keys that fxTestEntry finds equal must get the same sum here, or a lookup would search the
  // wrong bucket. The reverse is not needed: undefined, null, false and 0 all give 0 and are told
  // apart by the test.
  switch (key->kind) {
    case SX_UNDEFINED_KIND:
    case SX_NULL_KIND:
      return 0;
    case SX_BOOLEAN_KIND:
      return key->value.boolean;
    case SX_INTEGER_KIND:
      return key->value.integer;
    case SX_NUMBER_KIND: {
      // Truncation makes 3.0 agree with the integer 3, and -0 with 0. 2.5 also gives 2, a mere
      // collision. NaN gets one fixed sum, so it can be found again.
      double number = key->value.number;
      // Doubles at or beyond 2^63 do not convert.
      if (std::isnan(number) || number >= 9223372036854775808.0 || number < -9223372036854775808.0) return INT64_MIN;
      return int64_t(number);
    }
    case SX_STRING_KIND:
    case SX_STRING_X_KIND: {
      // Rotates left by four bits and mixes in the next unit, so the top bits of a long string
      // come back at the bottom instead of being lost. For "ab": 0x61, then 0x610 ^ 0x62 = 0x672.
      uint64_t sum = 0;
      for (int32_t i = 0; i < key->value.string.length; i++)
        sum = ((sum << 4) | (sum >> 60)) ^ key->value.string.data[i];
      return int64_t(sum);
    }
    case SX_SYMBOL_KIND:
      return key->value.symbol.ID;
    default:
      // An object is hashed by its address. The sum is stored in the entry and not computed again,
      // so it depends on instances staying where they are.
      return int64_t(uintptr_t(key->value.words.w0));
  }
}

// Key equality as collections need it: NaN equals NaN, 0 equals -0, and an integer equals a number
// of the same value. Other mixed kinds differ, so 1 and true are two keys.
int fxTestEntry(sxMachine* the, sxSlot* a, sxSlot* b) {
  if (a->kind == b->kind) {
    switch (a->kind) {
      case SX_UNDEFINED_KIND:
      case SX_NULL_KIND:
        return 1;
      case SX_BOOLEAN_KIND:
      case SX_INTEGER_KIND:
        return a->value.integer == b->value.integer;
      case SX_NUMBER_KIND:
        return (std::isnan(a->value.number) && std::isnan(b->value.number)) || a->value.number == b->value.number;
      case SX_STRING_KIND:
      case SX_STRING_X_KIND:
        // Leaves the switch for the shared comparison below, which also handles a pair made of the
        // two different string kinds.
        break;
      case SX_SYMBOL_KIND:
        return a->value.symbol.ID == b->value.symbol.ID;
      case SX_REFERENCE_KIND:
        return a->value.reference == b->value.reference;
      default:
        return 0;
    }
  }
  if (a->kind == SX_INTEGER_KIND && b->kind == SX_NUMBER_KIND) return double(a->value.integer) == b->value.number;
  if (a->kind == SX_NUMBER_KIND && b->kind == SX_INTEGER_KIND) return a->value.number == double(b->value.integer);
  // Lengths are compared first, so memcmp reads no further than either string reaches.
  if (IsString(a) && IsString(b))
    return a->value.string.length == b->value.string.length &&
           !std::memcmp(a->value.string.data, b->value.string.data, size_t(a->value.string.length) * sizeof(sxUnit));
  return 0;
}

// Returns the key cell, not the value. In a Map or WeakMap the value is in the cell after it. The
// stored hash is compared first, which spares the fuller test for most of the unrelated entries in
// a bucket.
sxSlot* fxGetEntry(sxMachine* the, sxSlot* table, sxSlot* key) {
  int64_t hash = fxSumEntry(the, key);
  for (sxSlot* entry = table->value.table.address[Bucket(hash)]; entry; entry = entry->next)
    if (int64_t(entry->value.entry.hash) == hash && fxTestEntry(the, entry->value.entry.slot, key))
      return entry->value.entry.slot;
  return nullptr;
}

// Adds a key, or replaces the value of one already present. A null list means a weak table, and a
// null value means a Set or WeakSet, which have no value cell.
void fxAddEntry(sxMachine* the, sxSlot* table, sxSlot* list, sxSlot* key, sxSlot* value) {
  int64_t hash = fxSumEntry(the, key);
  uint32_t bucket = Bucket(hash);
  for (sxSlot* entry = table->value.table.address[bucket]; entry; entry = entry->next) {
    int64_t other = int64_t(entry->value.entry.hash);
    // Hashes descend along the chain, so a smaller one proves the key is absent. Looking for 7 in
    // 9, 7, 3 stops at 3.
    if (other < hash) break;
    if (other == hash && fxTestEntry(the, entry->value.entry.slot, key)) {
      sxSlot* keyCell = entry->value.entry.slot;
      // A key already present keeps its cell, and so its place in the insertion order. Only kind
      // and value are overwritten, as the value cell's next link carries the rest of the list. For
      // a Set nothing changes.
      if (value && keyCell->next) {
        fxMarkBarrier(the, keyCell->next);
        keyCell->next->kind = value->kind;
        keyCell->next->value = value->value;
      }
      return;
    }
  }
  // Each cell made is rooted on the stack while the next one is taken.
  sxSlot* keyCell = fxNewSlot(the);
  keyCell->kind = key->kind;
  keyCell->value = key->value;
  sxSlot* root = fxPush(the);
  root->kind = SX_CLOSURE_KIND;
  root->value.closure = keyCell;
  if (value) {
    sxSlot* valueCell = fxNewSlot(the);
    valueCell->kind = value->kind;
    valueCell->value = value->value;
    keyCell->next = valueCell;
    // A closure root keeps only its own cell, not the chain after it.
    sxSlot* valueRoot = fxPush(the);
    valueRoot->kind = SX_CLOSURE_KIND;
    valueRoot->value.closure = valueCell;
  }
  // This is the last allocation. From here on nothing can collect before the entry is linked into
  // its bucket.
  sxSlot* entry = fxNewSlot(the);
  entry->kind = SX_ENTRY_KIND;
  entry->value.entry.slot = keyCell;
  entry->value.entry.hash = uint64_t(hash);
  // The bucket may have changed while the cells were taken: find the place
  // again, after every entry of greater or equal hash.
  sxSlot** link = &table->value.table.address[bucket];
  while (*link && int64_t((*link)->value.entry.hash) >= hash) link = &(*link)->next;
  // A new entry of hash 7 put into 9, 7, 3 gives 9, 7, 7, 3, which keeps the descending order that
  // the early stop above depends on.
  entry->next = *link;
  // A weak table's entries are never walked as a chain: its passes read
  // every bucket at the end of a marking.
  if (list) fxMarkLinkBarrier(the, *link);
  *link = entry;
  if (list) {
    sxSlot* last = LastOf(list);
    if (last)
      last->next = keyCell;
    else
      list->value.list.first = keyCell;
    // The last pointer must name the end of the pair, not its key, so that the next key is
    // attached after the value: k1, v1, k2, v2.
    list->value.words.w1 = value ? keyCell->next : keyCell;
  }
  // Drops the roots pushed above: two when a value cell was made, otherwise one.
  the->stack += value ? 2 : 1;
}

// Unlinks the entry from its bucket and returns 1, or returns 0 when the key is absent. With a
// list, the cells stay in it as marked cells. Adding the same key again later makes new cells at
// the end, so it moves to the last place.
int fxDeleteEntry(sxMachine* the, sxSlot* table, sxSlot* list, sxSlot* key, int paired) {
  int64_t hash = fxSumEntry(the, key);
  for (sxSlot** link = &table->value.table.address[Bucket(hash)]; *link; link = &(*link)->next) {
    sxSlot* entry = *link;
    if (int64_t(entry->value.entry.hash) != hash || !fxTestEntry(the, entry->value.entry.slot, key)) continue;
    sxSlot* keyCell = entry->value.entry.slot;
    if (list) {
      // Key and value are marked together. The counting and walking code relies on both cells of a
      // pair being in the same state.
      MarkRemoved(the, keyCell);
      if (paired && keyCell->next) MarkRemoved(the, keyCell->next);
    } else {
      // A weak entry's key and value may still be held elsewhere.
      fxMarkBarrier(the, keyCell);
      if (paired && keyCell->next) fxMarkBarrier(the, keyCell->next);
    }
    *link = entry->next;
    // Cleared only after the link before it has taken over the rest of the chain; the other way
    // round, every later entry of the bucket would be lost.
    entry->next = nullptr;
    return 1;
  }
  return 0;
}

// Needs a list, so it serves Map and Set only. The marked cells stay chained and the last pointer
// is kept, so later additions follow them and an iterator in mid-list still reaches the new ones.
void fxClearEntries(sxMachine* the, sxSlot* table, sxSlot* list, int paired) {
  for (sxSlot* cell = list->value.list.first; cell; cell = cell->next) MarkRemoved(the, cell);
  std::memset((void*)table->value.table.address, 0, kBuckets * sizeof(sxSlot*));
}

// Walks the whole list, so the cost grows with the removed cells too. For a Map with three pairs
// and one deleted, four of six cells are live, which gives 2.
int32_t fxCountEntries(sxMachine* the, sxSlot* list, int paired) {
  int32_t count = 0;
  for (sxSlot* cell = list->value.list.first; cell; cell = cell->next)
    if (!Removed(cell)) count++;
  return paired ? count / 2 : count;
}

// ---- instances and checks -------------------------------------------------------------

sxSlot* fxNewMapInstance(sxMachine* the) { return NewTableInstance(the, SX_MAP_KIND, false); }
sxSlot* fxNewSetInstance(sxMachine* the) { return NewTableInstance(the, SX_SET_KIND, false); }
sxSlot* fxNewWeakMapInstance(sxMachine* the) { return NewTableInstance(the, SX_WEAK_MAP_KIND, true); }
sxSlot* fxNewWeakSetInstance(sxMachine* the) { return NewTableInstance(the, SX_WEAK_SET_KIND, true); }

namespace {

// A slot that holds no reference goes to the kind test as a null instance. Callers use the result
// unchecked, since a mismatch throws.
sxSlot* CheckTable(sxMachine* the, sxSlot* slot, int8_t kind, const char* message) {
  sxSlot* instance = slot->kind == SX_REFERENCE_KIND ? slot->value.reference : nullptr;
  if (!fxIsKind(instance, kind)) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "%s", message);
  return instance;
}

}  // namespace

sxSlot* fxCheckMapInstance(sxMachine* the, sxSlot* slot) {
  return CheckTable(the, slot, SX_MAP_KIND, "not a Map instance");
}
sxSlot* fxCheckSetInstance(sxMachine* the, sxSlot* slot) {
  return CheckTable(the, slot, SX_SET_KIND, "not a Set instance");
}
sxSlot* fxCheckWeakMapInstance(sxMachine* the, sxSlot* slot) {
  return CheckTable(the, slot, SX_WEAK_MAP_KIND, "not a WeakMap instance");
}
sxSlot* fxCheckWeakSetInstance(sxMachine* the, sxSlot* slot) {
  return CheckTable(the, slot, SX_WEAK_SET_KIND, "not a WeakSet instance");
}

// An undefined passed explicitly is a valid key; only a call without arguments throws.
sxSlot* fxCheckMapKey(sxMachine* the) {
  if (fxArgCount(the) < 1) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "no key");
  return fxArg(the, 0);
}

sxSlot* fxCheckSetValue(sxMachine* the) {
  if (fxArgCount(the) < 1) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "no value");
  return fxArg(the, 0);
}

// Returns the value cell itself, not a copy, so writing through it changes the Map. Null means a
// missing key, a null argument or an instance that is not a Map.
sxSlot* fxReadMapEntry(sxMachine* the, sxSlot* instance, sxSlot* key) {
  if (!instance || !key || !fxIsKind(instance, SX_MAP_KIND)) return nullptr;
  sxSlot* keyCell = fxGetEntry(the, instance->next, key);
  return keyCell ? keyCell->next : nullptr;
}

// Does nothing for a null instance or key, or for an instance that is neither Map nor Set. A Set
// ignores the value, and a Map given none stores the missing-value cell's content.
void fxWriteMapEntry(sxMachine* the, sxSlot* instance, sxSlot* key, sxSlot* value) {
  if (!instance || !key) return;
  bool map = fxIsKind(instance, SX_MAP_KIND);
  if (!map && !fxIsKind(instance, SX_SET_KIND)) return;
  sxSlot* missing = fxCell(the, SX_MISSING_VALUE_CELL);
  fxAddEntry(the, instance->next, instance->next->next, key, map ? (value ? value : missing) : nullptr);
}

// ---- iterators ------------------------------------------------------------------------

sxSlot* fxNewEntryIteratorInstance(sxMachine* the, sxSlot* cell) {
  // The slots after the instance are, in order, the result object, the collection and the
  // position. IteratorStep reads them by that order.
  sxSlot* iterator = fxNewIteratorInstance(the, cell);
  // The position is the last cell visited, none before the first step: an
  // entry added behind it is still met.
  sxSlot* index = iterator->next->next->next;
  // The closure kind also identifies these iterators: IteratorStep refuses one whose position slot
  // has another kind.
  index->kind = SX_CLOSURE_KIND;
  index->value.closure = nullptr;
  return iterator;
}

namespace {

enum { kEntries, kKeys, kValues };

// One step of a Map (paired) or Set iterator; an iterator of the other kind
// is refused, since its list holds cells of another shape.
void IteratorStep(sxMachine* the, bool paired, int which) {
  sxSlot* iterator = fxCheckIteratorInstance(the, This(the));
  sxSlot* resultCell = iterator->next;
  sxSlot* iterable = resultCell->next;
  sxSlot* index = iterable->next;
  sxSlot* collection = iterable->kind == SX_REFERENCE_KIND ? iterable->value.reference : nullptr;
  if (!fxIsKind(collection, paired ? SX_MAP_KIND : SX_SET_KIND) || index->kind != SX_CLOSURE_KIND)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, paired ? "not a Map iterator" : "not a Set iterator");
  // The result object's first two properties are value and done, and they are reached by place
  // rather than by name.
  sxSlot* result = resultCell->value.reference;
  sxSlot* value = result->next;
  sxSlot* done = value->next;
  // Set before the test of done, so a finished iterator still returns its result object.
  fxReference(the, Result(the), result);
  // Once done, always done.
  if (done->value.boolean) return;
  // The result object is the same at every step, and the position moves on.
  fxMarkBarrier(the, value);
  fxMarkBarrier(the, index);
  // In a Map the position is a value cell, so its next link leads to the following key. With no
  // position yet, the walk starts at the first cell of the collection's list.
  sxSlot* last = index->value.closure;
  sxSlot* cell = last ? last->next : iterable->value.reference->next->next->value.list.first;
  while (cell && Removed(cell)) cell = paired ? (cell->next ? cell->next->next : nullptr) : cell->next;
  // The position is cleared so the iterator no longer holds a cell. A null position would mean a
  // fresh start, but done is now set and the test above returns before it is read.
  if (!cell) {
    value->kind = SX_UNDEFINED_KIND;
    fxBoolean(the, done, 1);
    index->value.closure = nullptr;
    return;
  }
  // Stores the second cell of the pair, which is the same cell for a Set. That is why entries of a
  // Set give the value twice.
  sxSlot* second = paired ? cell->next : cell;
  index->value.closure = second;
  switch (which) {
    case kEntries:
      fxConstructArrayEntry(the, cell, second, value);
      break;
    case kKeys:
      value->kind = cell->kind;
      value->value = cell->value;
      break;
    default:
      value->kind = second->kind;
      value->value = second->value;
      break;
  }
}

// The prototype pushed here is replaced by the new iterator. The given cell therefore decides
// which next function, and so which part of an entry, the script sees.
void MakeIterator(sxMachine* the, int prototypeCell) {
  fxPushSlot(the, fxCell(the, prototypeCell));
  fxNewEntryIteratorInstance(the, This(the));
  *Result(the) = *the->stack;
  // Copying a whole slot also copies its link, which has no meaning in the result slot.
  Result(the)->next = nullptr;
  fxPop(the);
}

// Calls the callback with this and the three arguments; the result is dropped.
void CallBack(sxMachine* the, sxSlot* callback, sxSlot* value, sxSlot* key, sxSlot* collection) {
  // The interpreter expects this push order: the arguments, their count, this, the function, and
  // two more slots. Afterwards a single result is left on top, which the last line pops.
  fxPushSlot(the, value);
  fxPushSlot(the, key);
  fxReference(the, fxPush(the), collection);
  fxInteger(the, fxPush(the), 3);
  // The second argument of forEach becomes this for the callback; without one, a fresh slot takes
  // its place.
  if (fxArgCount(the) > 1)
    fxPushSlot(the, fxArg(the, 1));
  else
    fxPush(the);
  fxReference(the, fxPush(the), callback);
  fxPush(the);
  fxPush(the);
  fxRunCode(the);
  fxPop(the);
}

// The next cell is read after the callback returns, so entries added by it
// are visited and entries it removes are passed over.
void ForEach(sxMachine* the, sxSlot* collection, bool paired) {
  sxSlot* callback = fxArgToCallback(the, 0);
  sxSlot* list = collection->next->next;
  // The loop has no step in its header because the next cell is read only at the end of the body.
  // A removed cell is not reported, but the walk still passes through it.
  for (sxSlot* cell = list->value.list.first; cell;) {
    sxSlot* second = paired ? cell->next : cell;
    if (!Removed(cell)) {
      // Copies: the callback may remove the cells and reuse nothing, but a
      // removal changes their kind.
      sxSlot* key = fxPush(the);
      key->kind = cell->kind;
      key->value = cell->value;
      sxSlot* value = fxPush(the);
      value->kind = second->kind;
      value->value = second->value;
      CallBack(the, callback, value, key, collection);
      the->stack += 2;
    }
    cell = second->next;
  }
}

// Null stands for both a missing argument and a primitive, neither of which can be a weak key.
// Lookups and deletes then answer undefined or false, while set and add throw.
sxSlot* ObjectArgument(sxMachine* the) {
  return fxArgCount(the) > 0 && fxArg(the, 0)->kind == SX_REFERENCE_KIND ? fxArg(the, 0) : nullptr;
}

}  // namespace

// ---- Map ----------------------------------------------------------------------------------

void fx_Map_prototype_clear(sxMachine* the) {
  sxSlot* map = fxCheckMapInstance(the, This(the));
  fxClearEntries(the, map->next, map->next->next, 1);
}

void fx_Map_prototype_delete(sxMachine* the) {
  sxSlot* map = fxCheckMapInstance(the, This(the));
  sxSlot* key = fxCheckMapKey(the);
  fxBoolean(the, Result(the), fxDeleteEntry(the, map->next, map->next->next, key, 1));
}

void fx_Map_prototype_entries(sxMachine* the) {
  fxCheckMapInstance(the, This(the));
  MakeIterator(the, SX_MAP_ENTRIES_ITERATOR_CELL);
}

void fx_Map_prototype_forEach(sxMachine* the) { ForEach(the, fxCheckMapInstance(the, This(the)), true); }

void fx_Map_prototype_get(sxMachine* the) {
  sxSlot* map = fxCheckMapInstance(the, This(the));
  sxSlot* keyCell = fxGetEntry(the, map->next, fxCheckMapKey(the));
  // For an absent key the result slot is left as the call set it up.
  if (keyCell && keyCell->next) {
    Result(the)->kind = keyCell->next->kind;
    Result(the)->value = keyCell->next->value;
  }
}

void fx_Map_prototype_has(sxMachine* the) {
  sxSlot* map = fxCheckMapInstance(the, This(the));
  // Tests for the key cell and not its value, so a key stored with undefined still counts as
  // present.
  fxBoolean(the, Result(the), fxGetEntry(the, map->next, fxCheckMapKey(the)) != nullptr);
}

void fx_Map_prototype_keys(sxMachine* the) {
  fxCheckMapInstance(the, This(the));
  // The prototype cells for entries, keys and values are adjacent, in the order in which
  // fxBuildMapSet fills them.
  MakeIterator(the, SX_MAP_ENTRIES_ITERATOR_CELL + 1);
}

void fx_Map_prototype_set(sxMachine* the) {
  sxSlot* map = fxCheckMapInstance(the, This(the));
  sxSlot* key = fxCheckMapKey(the);
  // With a single argument the key is still stored, with the content of the missing-value cell as
  // its value.
  sxSlot* value = fxArgCount(the) > 1 ? fxArg(the, 1) : fxCell(the, SX_MISSING_VALUE_CELL);
  fxAddEntry(the, map->next, map->next->next, key, value);
  *Result(the) = *This(the);
  // The Map itself is returned, so that calls to set can be chained.
  Result(the)->next = nullptr;
}

void fx_Map_prototype_values(sxMachine* the) {
  fxCheckMapInstance(the, This(the));
  MakeIterator(the, SX_MAP_ENTRIES_ITERATOR_CELL + 2);
}

void fx_Map_prototype_size(sxMachine* the) {
  sxSlot* map = fxCheckMapInstance(the, This(the));
  fxInteger(the, Result(the), fxCountEntries(the, map->next->next, 1));
}

void fx_Map_prototype_entries_next(sxMachine* the) { IteratorStep(the, true, kEntries); }
void fx_Map_prototype_keys_next(sxMachine* the) { IteratorStep(the, true, kKeys); }
void fx_Map_prototype_values_next(sxMachine* the) { IteratorStep(the, true, kValues); }

// ---- Set ----------------------------------------------------------------------------------

void fx_Set_prototype_add(sxMachine* the) {
  sxSlot* set = fxCheckSetInstance(the, This(the));
  // The null value makes a single cell per entry, the list shape that the unpaired walks and count
  // expect.
  fxAddEntry(the, set->next, set->next->next, fxCheckSetValue(the), nullptr);
  *Result(the) = *This(the);
  Result(the)->next = nullptr;
}

void fx_Set_prototype_clear(sxMachine* the) {
  sxSlot* set = fxCheckSetInstance(the, This(the));
  fxClearEntries(the, set->next, set->next->next, 0);
}

void fx_Set_prototype_delete(sxMachine* the) {
  sxSlot* set = fxCheckSetInstance(the, This(the));
  sxSlot* value = fxCheckSetValue(the);
  fxBoolean(the, Result(the), fxDeleteEntry(the, set->next, set->next->next, value, 0));
}

void fx_Set_prototype_entries(sxMachine* the) {
  fxCheckSetInstance(the, This(the));
  // Counted back from the values cell: entries lies two below it, and the cell between them is for
  // keys.
  MakeIterator(the, SX_SET_VALUES_ITERATOR_CELL - 2);
}

void fx_Set_prototype_forEach(sxMachine* the) { ForEach(the, fxCheckSetInstance(the, This(the)), false); }

void fx_Set_prototype_has(sxMachine* the) {
  sxSlot* set = fxCheckSetInstance(the, This(the));
  fxBoolean(the, Result(the), fxGetEntry(the, set->next, fxCheckSetValue(the)) != nullptr);
}

void fx_Set_prototype_values(sxMachine* the) {
  fxCheckSetInstance(the, This(the));
  MakeIterator(the, SX_SET_VALUES_ITERATOR_CELL);
}

void fx_Set_prototype_size(sxMachine* the) {
  sxSlot* set = fxCheckSetInstance(the, This(the));
  fxInteger(the, Result(the), fxCountEntries(the, set->next->next, 0));
}

void fx_Set_prototype_entries_next(sxMachine* the) { IteratorStep(the, false, kEntries); }
// Also installed for the values iterator, since in a Set the key cell holds the value.
void fx_Set_prototype_keys_next(sxMachine* the) { IteratorStep(the, false, kKeys); }

// ---- WeakMap and WeakSet ------------------------------------------------------------------

void fx_WeakMap_prototype_delete(sxMachine* the) {
  sxSlot* map = fxCheckWeakMapInstance(the, This(the));
  sxSlot* key = ObjectArgument(the);
  // The null list marks the table as weak, so fxDeleteEntry applies barriers to the cells rather
  // than marking them removed.
  fxBoolean(the, Result(the), key ? fxDeleteEntry(the, map->next, nullptr, key, 1) : 0);
}

void fx_WeakMap_prototype_get(sxMachine* the) {
  sxSlot* map = fxCheckWeakMapInstance(the, This(the));
  sxSlot* key = ObjectArgument(the);
  sxSlot* keyCell = key ? fxGetEntry(the, map->next, key) : nullptr;
  if (keyCell && keyCell->next) {
    Result(the)->kind = keyCell->next->kind;
    Result(the)->value = keyCell->next->value;
  }
}

void fx_WeakMap_prototype_has(sxMachine* the) {
  sxSlot* map = fxCheckWeakMapInstance(the, This(the));
  sxSlot* key = ObjectArgument(the);
  fxBoolean(the, Result(the), key && fxGetEntry(the, map->next, key));
}

void fx_WeakMap_prototype_set(sxMachine* the) {
  sxSlot* map = fxCheckWeakMapInstance(the, This(the));
  sxSlot* key = ObjectArgument(the);
  // Thrown before the table is touched, so a refused key leaves the WeakMap unchanged.
  if (!key) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "key is not an object");
  sxSlot* value = fxArgCount(the) > 1 ? fxArg(the, 1) : fxCell(the, SX_MISSING_VALUE_CELL);
  fxAddEntry(the, map->next, nullptr, key, value);
  *Result(the) = *This(the);
  Result(the)->next = nullptr;
}

void fx_WeakSet_prototype_add(sxMachine* the) {
  sxSlot* set = fxCheckWeakSetInstance(the, This(the));
  sxSlot* value = ObjectArgument(the);
  if (!value) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "value is not an object");
  fxAddEntry(the, set->next, nullptr, value, nullptr);
  *Result(the) = *This(the);
  Result(the)->next = nullptr;
}

void fx_WeakSet_prototype_delete(sxMachine* the) {
  sxSlot* set = fxCheckWeakSetInstance(the, This(the));
  sxSlot* value = ObjectArgument(the);
  fxBoolean(the, Result(the), value ? fxDeleteEntry(the, set->next, nullptr, value, 0) : 0);
}

void fx_WeakSet_prototype_has(sxMachine* the) {
  sxSlot* set = fxCheckWeakSetInstance(the, This(the));
  sxSlot* value = ObjectArgument(the);
  // A primitive can never have been added, so the answer is false without a lookup.
  fxBoolean(the, Result(the), value && fxGetEntry(the, set->next, value));
}

// ---- constructors -------------------------------------------------------------------------

namespace {

// Construct uses these as indices into its table of checks, so both must keep the same order.
enum { kMap, kSet, kWeakMap, kWeakSet };

// The property of an object, own or inherited, getters called; false when
// there is none. The value is left in out.
bool Read(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index, sxSlot* out) {
  // An ID of 0 with an index reads an element, as AddItem does for the two halves of a pair. When
  // nothing is found, out keeps its old content, so a caller that reuses a slot must reset it.
  sxSlot* found = fxGetProperty(the, instance, ID, index, SX_ANY);
  if (!found) return false;
  if (found->kind == SX_ACCESSOR_KIND) found = fxResolveAccessor(the, instance, found->value.accessor.getter, nullptr);
  out->kind = found->kind;
  out->value = found->value;
  return true;
}

// Adds one item by the kind's rule; false when the filling stops there.
bool AddItem(sxMachine* the, sxSlot* collection, int which, sxSlot* item) {
  sxSlot* table = collection->next;
  sxSlot* list = which == kMap || which == kSet ? table->next : nullptr;
  if (which == kSet) {
    fxAddEntry(the, table, list, item, nullptr);
    return true;
  }
  // For the other three kinds, an item that is not an object ends the filling without an error.
  // What was added before it stays.
  if (item->kind != SX_REFERENCE_KIND) return false;
  if (which == kWeakSet) {
    fxAddEntry(the, table, nullptr, item, nullptr);
    return true;
  }
  // Both halves are read into stack slots, because a getter may run script in between and the key
  // must stay reachable.
  sxSlot* key = fxPush(the);
  sxSlot* value = fxPush(the);
  sxSlot* pair = item->value.reference;
  // A pair lacking element 0 or 1 is skipped, and so is a primitive key for a WeakMap. The filling
  // then goes on with the next item: [[1], [2, 3]] adds only 2 with 3.
  if (Read(the, pair, 0, 0, key) && Read(the, pair, 0, 1, value) &&
      (which == kMap || key->kind == SX_REFERENCE_KIND))
    fxAddEntry(the, table, list, key, value);
  the->stack += 2;
  return true;
}

// A plain array's store is read directly, by position each time: a getter
// of an element may replace or shrink it.
void FillFromArray(sxMachine* the, sxSlot* collection, int which, sxSlot* array) {
  sxSlot* store = array->next;
  sxSlot* item = fxPush(the);
  // The size is asked for again at each pass, so elements that a getter appends are taken and
  // those it cuts off are not read.
  for (int32_t i = 0; i < fxGetArraySize(the, store); i++) {
    sxSlot* element = fxArrayElements(the, store) + i;
    if (element->kind == SX_ACCESSOR_KIND) {
      sxSlot* read = fxResolveAccessor(the, array, element->value.accessor.getter, nullptr);
      item->kind = read->kind;
      item->value = read->value;
    } else {
      item->kind = element->kind;
      item->value = element->value;
    }
    if (!AddItem(the, collection, which, item)) break;
  }
  fxPop(the);
}

// Calls function with this and no argument; the result is left in out.
void CallPlain(sxMachine* the, sxSlot* function, sxSlot* self, sxSlot* out) {
  // Uses the push order of CallBack with a count of 0. The result is copied out before the pop, so
  // out has to be a slot that stays on the stack.
  fxInteger(the, fxPush(the), 0);
  fxReference(the, fxPush(the), self);
  fxReference(the, fxPush(the), function);
  fxPush(the);
  fxPush(the);
  fxRunCode(the);
  out->kind = the->stack->kind;
  out->value = the->stack->value;
  fxPop(the);
}

void FillFromIterator(sxMachine* the, sxSlot* collection, int which, sxSlot* source) {
  sxSlot* method = fxPush(the);
  // An object without a callable iterator method adds nothing and raises no error.
  if (!Read(the, source, SX_ID_SYMBOL_ITERATOR, 0, method) || method->kind != SX_REFERENCE_KIND ||
      !fxIsFunction(method->value.reference)) {
    fxPop(the);
    return;
  }
  sxSlot* iterator = fxPush(the);
  CallPlain(the, method->value.reference, source, iterator);
  if (iterator->kind != SX_REFERENCE_KIND) {
    the->stack += 2;
    return;
  }
  sxSlot* next = fxPush(the);
  sxSlot* step = fxPush(the);
  sxSlot* item = fxPush(the);
  sxSlot* done = fxPush(the);
  if (!Read(the, iterator->value.reference, kIDNext, 0, next) || next->kind != SX_REFERENCE_KIND ||
      !fxIsFunction(next->value.reference)) {
    // Six slots are on the stack by now: method, iterator, next, step, item and done. Each way out
    // has to drop exactly those pushed so far.
    the->stack += 6;
    return;
  }
  // Set up only once there is an iterator with a callable next. From here, a throw from next, from
  // a getter of the result or from adding an item reaches the handler below.
  sxJump jump;
  fxPushJump(the, &jump);
  if (_setjmp(jump.buffer) != 0) {
    // Close the iterator, then pass the failure on; a throw from its return
    // replaces the first one.
    fxLandJump(the, &jump);
    // Closing the iterator can run script that overwrites the exception cell, so the pending
    // exception is kept on the stack and put back afterwards.
    sxSlot* exception = fxPush(the);
    *exception = *fxCell(the, SX_EXCEPTION_CELL);
    exception->next = nullptr;
    fxCloseIterator(the, iterator);
    *fxCell(the, SX_EXCEPTION_CELL) = *exception;
    fxCell(the, SX_EXCEPTION_CELL)->next = nullptr;
    fxJump(the);
  }
  for (;;) {
    CallPlain(the, next->value.reference, iterator->value.reference, step);
    if (step->kind != SX_REFERENCE_KIND) break;
    sxSlot* result = step->value.reference;
    // If the result has no done property, the slot keeps its earlier content, which cannot be true
    // because the loop would have ended.
    Read(the, result, SX_ID_DONE, 0, done);
    if (done->kind == SX_BOOLEAN_KIND && done->value.boolean) break;
    // Reset for each step, or a result without a value property would add the previous item again.
    item->kind = SX_UNDEFINED_KIND;
    Read(the, result, SX_ID_VALUE, 0, item);
    if (!AddItem(the, collection, which, item)) break;
  }
  // Takes the local jump record off the machine's chain before this frame ends; a later throw
  // would otherwise jump into a dead frame.
  the->firstJump = jump.previous;
  the->stack += 6;
}

void Construct(sxMachine* the, int which) {
  static sxSlot* (*const checks[])(sxMachine*, sxSlot*) = {fxCheckMapInstance, fxCheckSetInstance,
                                                           fxCheckWeakMapInstance, fxCheckWeakSetInstance};
  // The instance must already exist with the right kind, as this function only checks and fills
  // it. The result is set before filling, so every normal return yields the collection.
  sxSlot* collection = checks[which](the, This(the));
  *Result(the) = *This(the);
  Result(the)->next = nullptr;
  if (fxArgCount(the) < 1) return;
  sxSlot* source = fxArg(the, 0);
  // Undefined and null mean an empty collection. Any other primitive, a string included, is
  // refused below.
  if (source->kind == SX_UNDEFINED_KIND || source->kind == SX_NULL_KIND) return;
  if (source->kind != SX_REFERENCE_KIND) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "no instance");
  sxSlot* instance = source->value.reference;
  // Arrays are read from their store without looking up an iterator method.
  if (fxIsKind(instance, SX_ARRAY_KIND))
    FillFromArray(the, collection, which, instance);
  else
    FillFromIterator(the, collection, which, instance);
}

}  // namespace

void fx_Map(sxMachine* the) { Construct(the, kMap); }
void fx_Set(sxMachine* the) { Construct(the, kSet); }
void fx_WeakMap(sxMachine* the) { Construct(the, kWeakMap); }
void fx_WeakSet(sxMachine* the) { Construct(the, kWeakSet); }

// ---- the builder --------------------------------------------------------------------------

const sxBuilder gx_Map_prototype_builders[] = {
    {kIDClear, 0, fx_Map_prototype_clear}, {kIDDelete, 1, fx_Map_prototype_delete},
    {kIDEntries, 0, fx_Map_prototype_entries}, {kIDForEach, 1, fx_Map_prototype_forEach},
    {SX_ID_GET, 1, fx_Map_prototype_get}, {kIDHas, 1, fx_Map_prototype_has},
    {kIDKeys, 0, fx_Map_prototype_keys}, {SX_ID_SET, 2, fx_Map_prototype_set},
    {kIDValues, 0, fx_Map_prototype_values}, {0, 0, nullptr},
};

// There is no row for keys, because fxBuildMapSet binds that name to the function made for values.
// Rows are read up to the one with a null callback.
const sxBuilder gx_Set_prototype_builders[] = {
    {kIDAdd, 1, fx_Set_prototype_add},
    {kIDClear, 0, fx_Set_prototype_clear},
    {kIDDelete, 1, fx_Set_prototype_delete},
    {kIDDifference, 1, fx_Set_prototype_difference},
    {kIDEntries, 0, fx_Set_prototype_entries},
    {kIDForEach, 1, fx_Set_prototype_forEach},
    {kIDHas, 1, fx_Set_prototype_has},
    {kIDIntersection, 1, fx_Set_prototype_intersection},
    {kIDIsDisjointFrom, 1, fx_Set_prototype_isDisjointFrom},
    {kIDIsSubsetOf, 1, fx_Set_prototype_isSubsetOf},
    {kIDIsSupersetOf, 1, fx_Set_prototype_isSupersetOf},
    {kIDSymmetricDifference, 1, fx_Set_prototype_symmetricDifference},
    {kIDUnion, 1, fx_Set_prototype_union},
    {kIDValues, 0, fx_Set_prototype_values},
    {0, 0, nullptr},
};

const sxBuilder gx_WeakMap_prototype_builders[] = {
    {kIDDelete, 1, fx_WeakMap_prototype_delete}, {SX_ID_GET, 1, fx_WeakMap_prototype_get},
    {kIDHas, 1, fx_WeakMap_prototype_has}, {SX_ID_SET, 2, fx_WeakMap_prototype_set}, {0, 0, nullptr},
};

const sxBuilder gx_WeakSet_prototype_builders[] = {
    {kIDAdd, 1, fx_WeakSet_prototype_add}, {kIDDelete, 1, fx_WeakSet_prototype_delete},
    {kIDHas, 1, fx_WeakSet_prototype_has}, {0, 0, nullptr},
};

namespace {

// Appends the properties in row order and returns the last slot, from which the caller continues
// the chain.
sxSlot* Methods(sxMachine* the, sxSlot* last, const sxBuilder* rows) {
  for (const sxBuilder* row = rows; row->callback; row++)
    last = fxNextHostFunctionProperty(the, last, row->callback, row->length, uint16_t(row->ID), SX_DONT_ENUM_FLAG);
  return last;
}

sxSlot* Tag(sxMachine* the, sxSlot* last, const sxUnit* tag) {
  return fxNextStringXProperty(the, last, tag, SX_ID_SYMBOL_TO_STRING_TAG, SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG);
}

// Leaves the stack as it is: the prototype is still needed on top by Constructor, which pops it.
void StoreCell(sxMachine* the, int cell) {
  *fxCell(the, cell) = *the->stack;
  fxCell(the, cell)->next = nullptr;
}

// The constructor of the prototype on the stack top, bound to its global;
// popped.
void Constructor(sxMachine* the, sxCallback callback, uint16_t ID, bool species) {
  // Takes the prototype from the stack top, so it must run after the prototype is complete and
  // stored.
  sxSlot* constructor = fxNewHostConstructorGlobal(the, callback, 0, ID, SX_DONT_ENUM_FLAG);
  if (species)
    fxNextHostAccessorProperty(the, fxLastProperty(the, constructor), fx_species_get, nullptr, kIDSymbolSpecies,
                               SX_DONT_ENUM_FLAG);
  fxPop(the);
}

// Leaves the stack balanced: the pushed prototype becomes the new object, which is stored in its
// cell and popped.
void IteratorPrototype(sxMachine* the, int cell, sxCallback next, const sxUnit* tag) {
  fxPushSlot(the, fxCell(the, SX_ITERATOR_PROTOTYPE_CELL));
  sxSlot* iterator = fxNewObjectInstance(the);
  sxSlot* last = fxNextHostFunctionProperty(the, iterator, next, 0, kIDNext, SX_DONT_DELETE_FLAG | SX_DONT_ENUM_FLAG);
  Tag(the, last, tag);
  StoreCell(the, cell);
  fxPop(the);
}

}  // namespace

// Each of the four kinds goes through the same steps: push the object prototype, turn it into an
// instance of the kind, add the properties, store it in its cell, then make the constructor, which
// pops it. The prototypes are thus themselves empty collections.
void fxBuildMapSet(sxMachine* the) {
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* map = fxNewMapInstance(the);
  // Properties start after the last existing slot, which keeps the internal table and list slots
  // directly behind the instance.
  sxSlot* last = fxNextHostAccessorProperty(the, fxLastProperty(the, map), fx_Map_prototype_size, nullptr, kIDSize,
                                            SX_DONT_ENUM_FLAG);
  last = Methods(the, last, gx_Map_prototype_builders);
  // Found only after Methods has added it. Symbol.iterator then gets the same function object as
  // entries, not a second one.
  sxSlot* entries = fxOwnProperty(map, kIDEntries);
  last = fxNextSlotProperty(the, last, entries, SX_ID_SYMBOL_ITERATOR, SX_DONT_ENUM_FLAG);
  Tag(the, last, u"Map");
  StoreCell(the, SX_MAP_PROTOTYPE_CELL);
  Constructor(the, fx_Map, kIDMap, true);
  IteratorPrototype(the, SX_MAP_ENTRIES_ITERATOR_CELL, fx_Map_prototype_entries_next, u"Map Iterator");
  IteratorPrototype(the, SX_MAP_ENTRIES_ITERATOR_CELL + 1, fx_Map_prototype_keys_next, u"Map Iterator");
  IteratorPrototype(the, SX_MAP_ENTRIES_ITERATOR_CELL + 2, fx_Map_prototype_values_next, u"Map Iterator");

  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* set = fxNewSetInstance(the);
  last = fxNextHostAccessorProperty(the, fxLastProperty(the, set), fx_Set_prototype_size, nullptr, kIDSize,
                                    SX_DONT_ENUM_FLAG);
  last = Methods(the, last, gx_Set_prototype_builders);
  // One function object serves as values, keys and Symbol.iterator of a Set.
  sxSlot* values = fxOwnProperty(set, kIDValues);
  last = fxNextSlotProperty(the, last, values, kIDKeys, SX_DONT_ENUM_FLAG);
  last = fxNextSlotProperty(the, last, values, SX_ID_SYMBOL_ITERATOR, SX_DONT_ENUM_FLAG);
  Tag(the, last, u"Set");
  StoreCell(the, SX_SET_PROTOTYPE_CELL);
  Constructor(the, fx_Set, kIDSet, true);
  IteratorPrototype(the, SX_SET_VALUES_ITERATOR_CELL - 2, fx_Set_prototype_entries_next, u"Set Iterator");
  IteratorPrototype(the, SX_SET_VALUES_ITERATOR_CELL - 1, fx_Set_prototype_keys_next, u"Set Iterator");
  IteratorPrototype(the, SX_SET_VALUES_ITERATOR_CELL, fx_Set_prototype_keys_next, u"Set Iterator");

  // The weak kinds get no size, iterators or species accessor: they keep no list that could be
  // counted or walked.
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* weakMap = fxNewWeakMapInstance(the);
  Tag(the, Methods(the, fxLastProperty(the, weakMap), gx_WeakMap_prototype_builders), u"WeakMap");
  StoreCell(the, SX_WEAK_MAP_PROTOTYPE_CELL);
  Constructor(the, fx_WeakMap, kIDWeakMap, false);

  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* weakSet = fxNewWeakSetInstance(the);
  Tag(the, Methods(the, fxLastProperty(the, weakSet), gx_WeakSet_prototype_builders), u"WeakSet");
  StoreCell(the, SX_WEAK_SET_PROTOTYPE_CELL);
  Constructor(the, fx_WeakSet, kIDWeakSet, false);
}
