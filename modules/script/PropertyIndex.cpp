// The index of long property lists: per instance whose list runs past
// SX_INDEX_FLOOR cells, an open-addressed table from key ID to the cell
// before the first cell of that ID after the internal run, so that a
// deletion unlinks without a walk too. Cells appended at the end are indexed
// as the next lookup finds them past the last cell indexed; a deletion
// through fxUnlinkCell keeps the table; a table is made again after any
// other cell left a list or was put before the end of one (the index
// epoch). Without the memory for a table, the list is walked.
#include "Objects.h"

namespace {

constexpr uint64_t kStale = ~uint64_t(0);

struct TABLE {
  const sxSlot* holder;  // null: an empty entry of the index
  uint64_t epoch;
  sxSlot* tail;     // the last cell indexed, the end of the list then
  uint32_t count;   // IDs held
  uint32_t size;    // a power of two
  bool repeats;     // an ID met twice: a deletion may uncover the second
  sxSlot** slots;   // the cell before each ID's cell, null where empty
};

uint16_t KeyOf(const sxSlot* previous) { return previous->next->ID; }

uint32_t IDHome(uint16_t ID, uint32_t size) { return (uint32_t(ID) * 40503u) & (size - 1); }
uint32_t HolderHome(const sxSlot* holder, uint32_t size) {
  return uint32_t((uintptr_t(holder) >> 5) * 2654435761u) & (size - 1);
}

// Keeps the first cell of each ID; answers false for a repeated one.
bool Insert(sxSlot** slots, uint32_t size, uint32_t& count, sxSlot* previous) {
  const uint16_t ID = KeyOf(previous);
  for (uint32_t i = IDHome(ID, size);; i = (i + 1) & (size - 1)) {
    if (!slots[i]) {
      slots[i] = previous;
      count++;
      return true;
    }
    if (KeyOf(slots[i]) == ID) return false;
  }
}

// The slot holding ID's entry, or the empty slot that ends its probe.
uint32_t Probe(const TABLE& table, uint16_t ID) {
  for (uint32_t i = IDHome(ID, table.size);; i = (i + 1) & (table.size - 1))
    if (!table.slots[i] || KeyOf(table.slots[i]) == ID) return i;
}

// Takes the entry out and moves up those its probe passed.
void Remove(TABLE& table, uint32_t i) {
  const uint32_t mask = table.size - 1;
  for (uint32_t j = (i + 1) & mask; table.slots[j]; j = (j + 1) & mask) {
    uint32_t home = IDHome(KeyOf(table.slots[j]), table.size);
    if (((j - home) & mask) >= ((j - i) & mask)) {
      table.slots[i] = table.slots[j];
      i = j;
    }
  }
  table.slots[i] = nullptr;
  table.count--;
}

bool Add(TABLE& table, sxSlot* previous) {
  if (!previous->next->ID) return true;
  if ((table.count + 1) * 2 > table.size) {
    uint32_t size = table.size * 2;
    sxSlot** slots = (sxSlot**)fxAllocateZeroed(size * sizeof(sxSlot*));
    if (!slots) return false;
    uint32_t count = 0;
    for (uint32_t i = 0; i < table.size; i++)
      if (table.slots[i]) Insert(slots, size, count, table.slots[i]);
    fxFree(table.slots);
    table.slots = slots;
    table.size = size;
  }
  if (!Insert(table.slots, table.size, table.count, previous)) table.repeats = true;
  return true;
}

sxSlot* Find(const TABLE& table, uint16_t ID) { return table.slots[Probe(table, ID)]; }

bool Build(sxMachine* the, TABLE& table, sxSlot* instance) {
  if (!table.slots) {
    table.size = SX_INDEX_FLOOR * 4;
    table.slots = (sxSlot**)fxAllocateZeroed(table.size * sizeof(sxSlot*));
    if (!table.slots) return false;
  } else {
    for (uint32_t i = 0; i < table.size; i++) table.slots[i] = nullptr;
  }
  table.count = 0;
  table.repeats = false;
  table.epoch = the->indexEpoch;
  table.tail = instance;
  for (sxSlot* cell = instance->next; cell && (cell->flag & SX_INTERNAL_FLAG); cell = cell->next) table.tail = cell;
  return true;
}

}  // namespace

// The tables by holder, open-addressed; a table is never removed before the
// whole index goes, only made stale.
struct sxPropertyIndex {
  TABLE* tables;
  uint32_t count;
  uint32_t size;  // a power of two
};

namespace {

TABLE* Slot(sxPropertyIndex* index, const sxSlot* holder) {
  for (uint32_t i = HolderHome(holder, index->size);; i = (i + 1) & (index->size - 1)) {
    TABLE* table = index->tables + i;
    if (!table->holder || table->holder == holder) return table;
  }
}

sxPropertyIndex* MakeIndex(sxMachine* the) {
  if (sxPropertyIndex* index = the->propertyIndex) {
    if ((index->count + 1) * 2 <= index->size) return index;
    uint32_t size = index->size * 2;
    TABLE* tables = (TABLE*)fxAllocateZeroed(size * sizeof(TABLE));
    if (!tables) return nullptr;
    TABLE* old = index->tables;
    uint32_t oldSize = index->size;
    index->tables = tables;
    index->size = size;
    for (uint32_t i = 0; i < oldSize; i++)
      if (old[i].holder) *Slot(index, old[i].holder) = old[i];
    fxFree(old);
    return index;
  }
  sxPropertyIndex* index = (sxPropertyIndex*)fxAllocateZeroed(sizeof(sxPropertyIndex));
  if (!index) return nullptr;
  index->size = 16;
  index->tables = (TABLE*)fxAllocateZeroed(index->size * sizeof(TABLE));
  if (!index->tables) {
    fxFree(index);
    return nullptr;
  }
  the->propertyIndex = index;
  return index;
}

// The table of the instance, made or brought up to date; null without the
// memory for one.
TABLE* Table(sxMachine* the, sxSlot* instance) {
  sxPropertyIndex* index = MakeIndex(the);
  if (!index) return nullptr;
  TABLE* table = Slot(index, instance);
  if (!table->holder) {
    table->holder = instance;
    table->epoch = kStale;
    index->count++;
  }
  if (table->epoch != the->indexEpoch && !Build(the, *table, instance)) return nullptr;
  for (sxSlot* cell = table->tail->next; cell; cell = cell->next) {
    if (!Add(*table, table->tail)) {
      table->epoch = kStale;
      return nullptr;
    }
    table->tail = cell;
  }
  return table;
}

}  // namespace

sxSlot* fxFindOwnCell(sxMachine* the, sxSlot* instance, uint16_t ID) {
  int32_t hops = 0;
  for (sxSlot* cell = fxSkipInternal(instance); cell; cell = cell->next, hops++) {
    if (cell->ID == ID) return cell;
    if (hops == SX_INDEX_FLOOR) return fxFindIndexedCell(the, instance, ID);
  }
  return nullptr;
}

sxSlot* fxFindIndexedCell(sxMachine* the, sxSlot* instance, uint16_t ID) {
  sxSlot* previous = fxFindPreviousCell(the, instance, ID);
  return previous ? previous->next : nullptr;
}

sxSlot* fxFindPreviousCell(sxMachine* the, sxSlot* instance, uint16_t ID) {
  sxSlot* previous = instance;
  while (previous->next && (previous->next->flag & SX_INTERNAL_FLAG)) previous = previous->next;
  for (int32_t hops = 0; previous->next; previous = previous->next, hops++) {
    if (previous->next->ID == ID) return previous;
    if (hops == SX_INDEX_FLOOR) {
      if (TABLE* table = Table(the, instance)) {
        sxSlot* found = Find(*table, ID);
        if (!found) return nullptr;
        if (found->next && found->next->ID == ID) return found;
        // A change no rule dropped the table for: the list is walked.
        table->epoch = kStale;
      }
    }
  }
  return nullptr;
}

void fxUnlinkCell(sxMachine* the, sxSlot* instance, sxSlot* previous) {
  sxSlot* cell = previous->next;
  sxSlot* after = cell->next;
  sxPropertyIndex* index = the->propertyIndex;
  TABLE* table = index && index->count ? Slot(index, instance) : nullptr;
  if (table && table->holder && table->epoch == the->indexEpoch) {
    if (table->repeats || cell == table->tail) {
      table->epoch = kStale;
    } else {
      if (cell->ID) {
        uint32_t at = Probe(*table, cell->ID);
        if (table->slots[at] == previous) Remove(*table, at);
      }
      // The next cell, first of its ID, now follows the one before.
      if (after && after->ID) {
        uint32_t at = Probe(*table, after->ID);
        if (table->slots[at] == cell) table->slots[at] = previous;
      }
    }
  }
  previous->next = after;
  the->propertyEpoch++;
}

sxSlot* fxLastProperty(sxMachine* the, sxSlot* instance) {
  sxSlot* last = instance;
  for (int32_t hops = 0; last->next; hops++) {
    if (hops == SX_INDEX_FLOOR) {
      if (TABLE* table = Table(the, instance)) return table->tail;
      while (last->next) last = last->next;
      return last;
    }
    last = last->next;
  }
  return last;
}

void fxForgetIndexOf(sxMachine* the, sxSlot* instance) {
  sxPropertyIndex* index = the->propertyIndex;
  if (!index || !index->count) return;
  TABLE* table = Slot(index, instance);
  if (table->holder) table->epoch = kStale;
}

void fxForgetPropertyCellsOf(sxMachine* the, sxSlot* holder) {
  the->propertyEpoch++;
  fxForgetIndexOf(the, holder);
}

void fxClearPropertyIndex(sxMachine* the) {
  sxPropertyIndex* index = the->propertyIndex;
  if (!index) return;
  for (uint32_t i = 0; i < index->size; i++) fxFree(index->tables[i].slots);
  fxFree(index->tables);
  fxFree(index);
  the->propertyIndex = nullptr;
}
