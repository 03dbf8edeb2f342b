// The structured clone of a value, and the copy of named properties from
// one object to another. Cloning keeps a memory of the objects already
// cloned, so shared objects and cycles come out the same, and works from a
// list of cells still to clone instead of recursing, so depth costs no
// native stack. Both the memory and the list live in chunks the collector
// sees, and nothing on the native side needs freeing when a clone throws.
#include "Script.h"

#include <cstring>

namespace {

constexpr uint32_t kMemoryBuckets = 1024;

struct CLONER {
  sxMachine* the;
  sxSlot* memory;    // map table kind cell: buckets of (source, clone) reference pairs
  sxSlot* work;      // array buffer kind cell: a chunk of cells still holding source values
  uint32_t pending;  // cells in the list
  sxSlot* transfer;  // element storage of the transfer list, or null

  void Push(sxSlot* cell) {
    uint32_t capacity = work->value.buffer.length / sizeof(sxSlot*);
    if (pending == capacity) {
      int64_t grown = capacity ? int64_t(capacity) * 2 : 64;
      sxSlot** list = (sxSlot**)fxNewChunk(the, grown * int64_t(sizeof(sxSlot*)));
      if (pending) std::memcpy(list, work->value.buffer.address, pending * sizeof(sxSlot*));
      work->value.buffer.address = (uint8_t*)list;
      work->value.buffer.length = uint32_t(grown * sizeof(sxSlot*));
    }
    ((sxSlot**)work->value.buffer.address)[pending++] = cell;
  }

  sxSlot* Pop() { return pending ? ((sxSlot**)work->value.buffer.address)[--pending] : nullptr; }

  sxSlot** Bucket(sxSlot* source) {
    return memory->value.table.address + ((uintptr_t)source >> 5) % kMemoryBuckets;
  }

  sxSlot* Remembered(sxSlot* source) {
    for (sxSlot* pair = *Bucket(source); pair; pair = pair->next->next)
      if (pair->value.reference == source) return pair->next->value.reference;
    return nullptr;
  }

  void Remember(sxSlot* source, sxSlot* clone) {
    sxSlot* second = fxNewSlot(the);
    fxReference(the, second, clone);
    sxSlot** bucket = Bucket(source);
    second->next = *bucket;
    *bucket = second;  // reachable before the next cell is taken
    sxSlot* first = fxNewSlot(the);
    fxReference(the, first, source);
    first->next = second;
    *bucket = first;
  }

  bool Transferred(sxSlot* source) {
    if (!transfer || !transfer->value.array.address) return false;
    sxSlot* items = fxArrayElements(the, transfer);
    for (uint32_t i = 0; i < transfer->value.array.length; i++) {
      sxSlot* item = items + i;
      if (item->kind == SX_REFERENCE_KIND && item->value.reference == source) return true;
    }
    return false;
  }

  // A new cell copying the whole of source but its link; the caller links
  // it where it is reachable, then lists it.
  sxSlot* NewCopy(const sxSlot* source) {
    sxSlot* copy = fxNewSlot(the);
    copy->ID = source->ID;
    copy->flag = source->flag & ~SX_MARK_FLAG;
    copy->pad = source->pad;
    copy->value = source->value;
    copy->kind = source->kind;
    return copy;
  }

  sxSlot* CopyAfter(sxSlot* previous, const sxSlot* source) {
    sxSlot* copy = NewCopy(source);
    previous->next = copy;
    Push(copy);
    return copy;
  }

  // The clone cell holds a reference to a source object.
  void CloneReference(sxSlot* cell) {
    sxSlot* source = cell->value.reference;
    if (sxSlot* known = Remembered(source)) {
      cell->value.reference = known;
      return;
    }
    if (Transferred(source)) {
      Remember(source, source);
      return;
    }
    sxSlot* clone = fxNewSlot(the);
    clone->kind = SX_INSTANCE_KIND;
    clone->flag = source->flag & ~SX_MARK_FLAG;
    clone->ID = source->ID;
    clone->value = source->value;
    cell->value.reference = clone;
    Remember(source, clone);
    sxSlot* last = clone;
    for (sxSlot* property = source->next; property; property = property->next) last = CopyAfter(last, property);
  }

  void CloneElements(sxSlot* cell) {
    sxSlot* items = cell->value.array.address;
    uint32_t count = cell->value.array.length;
    if (!items || !count) return;
    // A store of numbers gets cells of its own, the numbers read from the
    // chunk it shares with the original until then.
    if (fxIsNumberStore(cell)) {
      fxArrayElements(the, cell);
      return;
    }
    cell->value.array.address = nullptr;  // rooted by nothing until filled
    sxSlot* copy = (sxSlot*)fxNewChunk(the, int64_t(count) * int64_t(sizeof(sxSlot)));
    std::memcpy((void*)copy, items, count * sizeof(sxSlot));
    cell->value.array.address = copy;
    for (uint32_t i = 0; i < count; i++) Push(copy + i);
  }

  void CloneBytes(sxSlot* cell) {
    uint8_t* bytes = cell->value.buffer.address;
    uint32_t length = cell->value.buffer.length;
    if (!bytes) return;
    cell->value.buffer.address = nullptr;
    uint8_t* copy = (uint8_t*)fxNewChunk(the, length ? length : 1);
    std::memcpy(copy, bytes, length);
    cell->value.buffer.address = copy;
  }

  void CloneCell(sxSlot* cell) {
    switch (cell->kind) {
      case SX_REFERENCE_KIND:
        CloneReference(cell);
        break;
      case SX_ARRAY_KIND:
      case SX_ARGUMENTS_SLOPPY_KIND:
      case SX_ARGUMENTS_STRICT_KIND:
        CloneElements(cell);
        break;
      case SX_ARRAY_BUFFER_KIND:
        CloneBytes(cell);
        break;
      case SX_CALLBACK_KIND:
      case SX_CODE_KIND:
      case SX_CODE_X_KIND:
        fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "Cannot clone function");
      case SX_MAP_KIND:
      case SX_SET_KIND:
      case SX_WEAK_MAP_KIND:
      case SX_WEAK_SET_KIND:
        fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "Cannot clone table");
      case SX_CLOSURE_KIND: {
        sxSlot* copy = NewCopy(cell->value.closure);
        cell->value.closure = copy;
        Push(copy);
        break;
      }
      default:
        if (cell->kind >= SX_FIRST_CLASS_CODE && (cell->flag & SX_CUSTOM_FLAG)) {
          sxSlot* chain = cell->value.custom.chain;
          if (!chain) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "Cannot clone custom node");
          cell->value.custom.chain = nullptr;
          sxSlot* last = nullptr;
          for (sxSlot* at = chain; at; at = at->next) {
            sxSlot* copy = NewCopy(at);
            if (last)
              last->next = copy;
            else
              cell->value.custom.chain = copy;
            last = copy;
            Push(copy);
          }
        }
        break;
    }
  }
};

}  // namespace

sxSlot* fxCloneSlot(sxMachine* the, sxSlot* slot, sxSlot* owner, sxSlot* transfer, sxSlot* memory) {
  if (!slot) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "Nothing to clone");
  CLONER cloner{the, memory, nullptr, 0, transfer};
  sxSlot* work = fxPush(the);
  work->kind = SX_ARRAY_BUFFER_KIND;
  work->value.buffer.address = nullptr;
  work->value.buffer.length = 0;
  cloner.work = work;
  sxSlot* root = fxPush(the);
  root->kind = SX_CLOSURE_KIND;
  root->value.closure = nullptr;
  sxSlot* copy = fxNewSlot(the);
  copy->ID = slot->ID;
  copy->flag = slot->flag & ~SX_MARK_FLAG;
  copy->value = slot->value;
  copy->kind = slot->kind;
  root->value.closure = copy;
  cloner.Push(copy);
  while (sxSlot* cell = cloner.Pop()) cloner.CloneCell(cell);
  fxPop(the);
  fxPop(the);
  return copy;
}

sxSlot* fxCloneArgument(sxMachine* the, sxSlot* value, sxSlot* options) {
  sxSlot* transfer = nullptr;
  if (options) {
    sxSlot* property = fxFindProperty(options, SX_ID_TRANSFER);
    sxSlot* list = property && property->kind == SX_REFERENCE_KIND ? property->value.reference->next : nullptr;
    if (list && list->kind == SX_ARRAY_KIND) transfer = list;
  }
  sxSlot* memory = fxPush(the);
  memory->kind = SX_MAP_KIND;
  memory->value.table.address = nullptr;
  memory->value.table.length = 0;
  sxSlot** buckets = (sxSlot**)fxNewChunk(the, kMemoryBuckets * sizeof(sxSlot*));
  for (uint32_t i = 0; i < kMemoryBuckets; i++) buckets[i] = nullptr;
  memory->value.table.address = buckets;
  memory->value.table.length = kMemoryBuckets;
  sxSlot* copy = fxCloneSlot(the, value, nullptr, transfer, memory);
  sxSlot* result = fxCell(the, SX_RESULT_CELL);
  result->kind = SX_CLOSURE_KIND;
  result->value.closure = copy;
  fxPop(the);
  return copy;
}

void fxCopyObject(sxMachine* the) {
  sxSlot* source = fxGetInstance(the, the->stack);
  sxSlot* target = fxGetInstance(the, the->stack + 1);
  if (source && target) {
    for (sxSlot* property = source->next; property; property = property->next) {
      if (!property->ID || (property->flag & SX_INTERNAL_FLAG)) continue;
      sxSlot* found = nullptr;
      sxSlot* last = target;
      for (sxSlot* at = target->next; at; at = at->next) {
        if (at->ID == property->ID && !(at->flag & SX_INTERNAL_FLAG)) found = at;
        last = at;
      }
      if (found) {
        fxMarkBarrier(the, found);
        found->kind = property->kind;
        found->value = property->value;
      } else {
        sxSlot* copy = fxNextSlot(the, last, property->ID, property->flag);
        copy->value = property->value;
        copy->kind = property->kind;
      }
    }
  }
  fxPop(the);
}
