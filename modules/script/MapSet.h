// The keyed collections' entry table and the native entry points that
// structured cloning and the set algebra use.
#pragma once
#include "Script.h"

int64_t fxSumEntry(sxMachine* the, sxSlot* key);
int fxTestEntry(sxMachine* the, sxSlot* keyCell, sxSlot* key);
// The key cell of the entry equal to key, or null.
sxSlot* fxGetEntry(sxMachine* the, sxSlot* table, sxSlot* key);
// list is null for the weak kinds; value is null for sets.
void fxAddEntry(sxMachine* the, sxSlot* table, sxSlot* list, sxSlot* key, sxSlot* value);
int fxDeleteEntry(sxMachine* the, sxSlot* table, sxSlot* list, sxSlot* key, int paired);
void fxClearEntries(sxMachine* the, sxSlot* table, sxSlot* list, int paired);
int32_t fxCountEntries(sxMachine* the, sxSlot* list, int paired);

sxSlot* fxCheckMapInstance(sxMachine* the, sxSlot* slot);
sxSlot* fxCheckSetInstance(sxMachine* the, sxSlot* slot);
sxSlot* fxCheckWeakMapInstance(sxMachine* the, sxSlot* slot);
sxSlot* fxCheckWeakSetInstance(sxMachine* the, sxSlot* slot);
sxSlot* fxCheckMapKey(sxMachine* the);
sxSlot* fxCheckSetValue(sxMachine* the);
// An iterator over the collection cell refers to, on the iterator prototype
// at the stack top, which it replaces.
sxSlot* fxNewEntryIteratorInstance(sxMachine* the, sxSlot* cell);

sxSlot* fxReadMapEntry(sxMachine* the, sxSlot* instance, sxSlot* key);
void fxWriteMapEntry(sxMachine* the, sxSlot* instance, sxSlot* key, sxSlot* value);

// The set algebra's outlet operations and methods.
int fxFindOutletItem(sxMachine* the, sxSlot* outlet, sxSlot* item);
sxSlot* fxMakeOutletWalker(sxMachine* the, sxSlot* next);
bool fxNextOutletValue(sxMachine* the, sxSlot* walker, sxSlot* next, sxSlot* out);
void fx_Set_prototype_difference(sxMachine* the);
void fx_Set_prototype_intersection(sxMachine* the);
void fx_Set_prototype_isDisjointFrom(sxMachine* the);
void fx_Set_prototype_isSubsetOf(sxMachine* the);
void fx_Set_prototype_isSupersetOf(sxMachine* the);
void fx_Set_prototype_symmetricDifference(sxMachine* the);
void fx_Set_prototype_union(sxMachine* the);
