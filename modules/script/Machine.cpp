// Creation and deletion of a machine: its stack area, heaps, key table,
// number-conversion state and built-in objects. A failed creation leaves
// nothing behind.
#include "Script.h"

#include <cstring>
#include <initializer_list>

namespace {

// The interpreter keeps a margin of 64 cells above the stack bottom.
constexpr int32_t kStackMargin = 64;

// Zero chunk sizes pass here, since fxAllocateResources clamps the increment. The stack count must
// cover the reserved cells plus the margin, or no room would be left for the first pushes.
bool SizesAreSound(const sxCreation* sizes) {
  return sizes->initialChunkSize >= 0 && sizes->incrementalChunkSize >= 0 && sizes->initialHeapCount >= 2 &&
         sizes->incrementalHeapCount >= 1 && sizes->stackCount >= SX_RESERVED_CELLS + kStackMargin &&
         sizes->keyCount >= 1;
}

// Callers use the result unchecked, because a failed allocation goes to fxAbort. Tables that are
// searched by bucket need the zeroing, which makes every bucket an empty chain.
sxSlot** NewTable(sxMachine* the, int32_t count, bool zeroed = true) {
  size_t bytes = size_t(count) * sizeof(sxSlot*);
  sxSlot** table = (sxSlot**)(zeroed ? fxAllocateZeroed(bytes) : fxAllocate(bytes));
  if (!table) fxAbort(the);
  return table;
}

void BuildMachine(sxMachine* the, const sxCreation* sizes) {
  the->dtoa = fxNew_dtoa();
  if (!the->dtoa) fxAbort(the);
  fxAllocateResources(the, sizes);
  sxSlot* empty = fxCell(the, SX_EMPTY_STRING_CELL);
  empty->kind = SX_STRING_X_KIND;
  empty->value.string.data = const_cast<sxUnit*>(u"");
  empty->value.string.length = 0;
  fxBuildKeys(the);
  // The order matters: fxBuildMapSet, for one, copies the object and iterator prototype cells, so
  // the builders that fill those must run before it.
  for (sxCallback build : {fxBuildGlobal, fxBuildObject, fxBuildFunction, fxBuildGenerator, fxBuildArray,
                           fxBuildString, fxBuildBoolean, fxBuildNumber, fxBuildDate, fxBuildMath, fxBuildRegExp,
                           fxBuildError, fxBuildJSON, fxBuildDataView, fxBuildPromise, fxBuildSymbol, fxBuildProxy,
                           fxBuildMapSet, fxBuildModule})
    build(the);
  // The pushed prototype is replaced on the stack top by the new instance, which is then copied to
  // its cell and popped.
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  fxNewWeakSetInstance(the);
  *fxCell(the, SX_MODULES_CELL) = *the->stack;
  fxPop(the);
  for (int cell : {SX_PRESENT_IMPORTS_CELL, SX_MODULE_QUEUE_CELL, SX_LOADED_MODULES_CELL, SX_ORDERED_MODULES_CELL,
                   SX_BUSY_MODULES_CELL}) {
    fxNewInstance(the);
    *fxCell(the, cell) = *the->stack;
    fxPop(the);
  }
}

}  // namespace

void fxAllocateResources(sxMachine* the, const sxCreation* sizes) {
  // Takes off 16 bytes and rounds down to a multiple of 16: 1000 gives 984, then 976. An increment
  // of 0 gives -16, which the next line lifts to 0.
  the->minimumChunksSize = (sizes->incrementalChunkSize - 16) & ~15;
  if (the->minimumChunksSize < 0) the->minimumChunksSize = 0;
  the->currentHeapCount = 0;
  the->maximumHeapCount = 0;
  the->minimumHeapCount = sizes->incrementalHeapCount;

  // The stack grows downward. The topmost SX_RESERVED_CELLS slots are the machine's own cells, and
  // the stack starts empty just below them.
  the->stackBottom = fxAllocateSlots(the, sizes->stackCount);
  the->stackTop = the->stackBottom + sizes->stackCount;
  the->cells = the->stackTop - SX_RESERVED_CELLS;
  std::memset((void*)the->cells, 0, SX_RESERVED_CELLS * sizeof(sxSlot));
  the->stack = the->cells;

  fxAllocateChunks(the, int64_t(sizes->initialChunkSize) - 16);
  fxGrowHeap(the, sizes->initialHeapCount);

  int32_t keyCount = sizes->keyCount < SX_MAX_KEYS ? sizes->keyCount : SX_MAX_KEYS;
  the->symbolTable = NewTable(the, SX_SYMBOL_BUCKETS);
  the->nameTable = NewTable(the, SX_NAME_BUCKETS);
  // Only the IDs below keyIndex are ever read.
  the->keyArray = NewTable(the, keyCount, false);
  the->keyCount = the->keyDelta = keyCount;
}

// Also runs for a half-built machine, where pointers not yet assigned are still null from the
// zeroed allocation.
void fxFreeResources(sxMachine* the) {
  fxClearPropertyIndex(the);
  fxFree(the->symbolTable);
  fxFree(the->nameTable);
  fxFree(the->keyArray);
  fxFree(the->stackBottom);
  the->symbolTable = the->nameTable = the->keyArray = nullptr;
  the->stack = the->stackBottom = the->stackTop = the->cells = nullptr;
  fxFreeHeaps(the);
  fxFreeChunkBlocks(the);
}

sxMachine* fxCreateMachine(const sxCreation* sizes, void* owner) {
  if (!sizes || !SizesAreSound(sizes)) return nullptr;
  sxMachine* the = (sxMachine*)fxAllocateZeroed(sizeof(sxMachine));
  if (!the) return nullptr;
  sxJump jump;
  fxPushJump(the, &jump);
  // A failure in BuildMachine comes back here with a nonzero value and falls through to the
  // release code. The pointer is not changed after _setjmp, so it is still valid then.
  if (_setjmp(jump.buffer) == 0) {
    the->owner = owner;
    BuildMachine(the, sizes);
    // Collection starts only now; requests noted while building are dropped.
    the->collectFlag = SX_COLLECT_ENABLED;
    the->markStepCells = SX_MARK_STEP_CELLS;
    the->markStepFloor = SX_MARK_STEP_FLOOR;
    // The jump record lives in this function's frame, so the machine must not keep a pointer to it
    // after the return.
    the->firstJump = nullptr;
    return the;
  }
  fxDelete_dtoa(the->dtoa);
  fxFreeResources(the);
  fxFree(the);
  return nullptr;
}

sxMachine* fxCreateMachine(int32_t initialChunkSize, int32_t incrementalChunkSize, int32_t initialHeapCount,
                           int32_t incrementalHeapCount, int32_t stackCount, int32_t keyCount, void* owner) {
  sxCreation sizes{initialChunkSize, incrementalChunkSize, initialHeapCount,
                   incrementalHeapCount, stackCount,           keyCount};
  return fxCreateMachine(&sizes, owner);
}

void fxDeleteMachine(sxMachine* the) {
  if (!the) return;
  fxDelete_dtoa(the->dtoa);
  the->dtoa = nullptr;
  fxFreeResources(the);
  fxFree(the);
}
