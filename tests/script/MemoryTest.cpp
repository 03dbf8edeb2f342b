// The heaps and the collector: chunk sizes, what a collection frees and
// what roots keep, weak tables as ephemerons, deep chains, and growth while
// collection is off.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>
#include <thread>
#include <utility>

#include "ScriptKit.h"

namespace {

uint32_t ChunkSize(const void* data) { return ((const sxChunk*)((const uint8_t*)data - 16))->size; }

// A new ordinary object, not rooted once the stack top is popped.
sxSlot* LooseObject(sxMachine* the) {
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* instance = fxNewObjectInstance(the);
  fxPop(the);
  return instance;
}

// A new ordinary object, a root until fxStopHolding.
sxSlot* HeldObject(sxMachine* the) {
  sxSlot* object = LooseObject(the);
  fxHoldLocally(the, object);
  return object;
}

// Replaces the test's machine by one with these chunk and heap sizes and
// increments (the usual stack and keys); false when it cannot be made.
bool Remake(sxMachine*& the, TEST_HOST* host, int32_t chunks, int32_t chunkIncrement, int32_t heap,
            int32_t heapIncrement) {
  fxDeleteMachine(the);
  the = fxCreateMachine(chunks, chunkIncrement, heap, heapIncrement, 4096, 2048, host);
  return the != nullptr;
}

// Links count bare objects after at, each held by the one before through
// property id; answers the last.
sxSlot* AppendChain(sxMachine* the, sxSlot* at, uint16_t id, int count) {
  for (int i = 0; i < count; i++) {
    sxSlot* property = fxNextSlot(the, at, id, 0);
    fxReference(the, property, nullptr);  // null until linked
    sxSlot* next = fxNewSlot(the);
    next->kind = SX_INSTANCE_KIND;
    next->value.instance.prototype = nullptr;
    next->value.instance.data = nullptr;
    property->kind = SX_REFERENCE_KIND;
    property->value.reference = next;
    at = next;
  }
  return at;
}

// Adds a string cell after at whose text is a fresh 4 KiB chunk; answers it.
sxSlot* AppendTextChunk(sxMachine* the, sxSlot* at) {
  at = fxNextSlot(the, at, 0, 0);
  at->kind = SX_STRING_KIND;
  at->value.string = {nullptr, 0, 0};  // nothing to mark until the chunk is in
  sxUnit* text = (sxUnit*)fxNewChunk(the, 4096);
  std::memset(text, 0, 4096);
  at->value.string.data = text;
  return at;
}

// A freed cell is poisoned: every byte 0xFF but its link, kind and flag.
bool Freed(const sxSlot* slot) {
  uint8_t bytes[sizeof(sxSlot)];
  std::memcpy(bytes, slot, sizeof(sxSlot));
  for (size_t i = 8; i < sizeof(sxSlot); i++)
    if (i != offsetof(sxSlot, kind) && i != offsetof(sxSlot, flag) && bytes[i] != 0xFF) return false;
  return slot->kind == SX_UNDEFINED_KIND;
}

// A random graph of objects linked through properties, element stores and
// shared cells, five of them retained; edges lists each object's links.
struct GRAPH {
  std::vector<sxSlot*> objects;
  std::vector<std::vector<int>> edges;
  std::vector<int> roots;

  void Build(sxMachine* the, int count, uint32_t seed) {
    auto next = [&seed](uint32_t n) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % n;
    };
    objects.assign(size_t(count), nullptr);
    edges.assign(size_t(count), {});
    roots.clear();
    fxEnableGarbageCollection(the, 0);
    for (sxSlot*& object : objects) object = LooseObject(the);
    for (int i = 0; i < count; i++) {
      sxSlot* at = objects[i];
      switch (next(8)) {
        case 0:
        case 1:
        case 2:  // no links
          break;
        case 3:
        case 4:
        case 5:  // property links
          for (int k = int(next(3)) + 2; k > 0; k--) {
            int to = int(next(count));
            at = fxNextSlot(the, at, 0, 0);
            fxReference(the, at, objects[to]);
            edges[i].push_back(to);
          }
          break;
        case 6: {  // an element store, longer than a batch at times
          uint32_t length = next(5) ? next(8) : 300 + next(300);
          sxSlot* store = fxNextSlot(the, at, 0, SX_INTERNAL_FLAG);
          sxSlot* items = (sxSlot*)fxNewChunk(the, int64_t(length + 1) * int64_t(sizeof(sxSlot)));
          for (uint32_t e = 0; e < length; e++) {
            items[e] = {};
            if (next(length > 8 ? 32 : 4) != 0) {
              fxInteger(the, &items[e], int32_t(e));
            } else {
              int to = int(next(count));
              fxReference(the, &items[e], objects[to]);
              edges[i].push_back(to);
            }
          }
          store->value.array = {items, length};
          store->kind = SX_ARRAY_KIND;
          break;
        }
        default: {  // a closure over a shared cell that refers onward
          int to = int(next(count));
          sxSlot* shared = fxNewSlot(the);
          fxReference(the, shared, objects[to]);
          sxSlot* closure = fxNextSlot(the, at, 0, 0);
          closure->kind = SX_CLOSURE_KIND;
          closure->value.closure = shared;
          edges[i].push_back(to);
          break;
        }
      }
    }
    for (int r = 0; r < 5; r++) {
      roots.push_back(int(next(count)));
      fxRetainObject(the, objects[roots.back()]);
    }
    fxEnableGarbageCollection(the, 1);
  }

  // After a collection: the objects a search from the roots reaches (made
  // here, apart from the collector) are alive and the others freed. Answers
  // the objects that are neither.
  std::vector<bool> Reached() const {
    std::vector<bool> reached(objects.size(), false);
    std::vector<int> pending(roots);
    while (!pending.empty()) {
      int at = pending.back();
      pending.pop_back();
      if (reached[at]) continue;
      reached[at] = true;
      for (int to : edges[at]) pending.push_back(to);
    }
    return reached;
  }

  int Wrong() const {
    std::vector<bool> reached = Reached();
    int alive = 0, freed = 0, wrong = 0;
    for (size_t i = 0; i < objects.size(); i++) {
      if (reached[i] ? objects[i]->kind == SX_INSTANCE_KIND : Freed(objects[i]))
        (reached[i] ? alive : freed)++;
      else
        wrong++;
    }
    EXPECT_GT(alive, 100);  // the graph is neither all alive nor all dead
    EXPECT_GT(freed, 100);
    return wrong;
  }

  void Release(sxMachine* the) {
    for (int root : roots) fxReleaseObject(the, objects[root]);
    fxCollectGarbage(the);
  }
};

// Once every heap block is swept: the free list holds exactly the cells not
// in use, each once, poisoned.
void ExpectExactFreeList(sxMachine* the) {
  ASSERT_EQ(the->sweepHeap, nullptr);
  std::set<sxSlot*> listed;
  bool poisoned = true;
  for (sxSlot* slot = the->freeHeap; slot; slot = slot->next) {
    if (!listed.insert(slot).second) break;
    poisoned = poisoned && Freed(slot);
  }
  EXPECT_TRUE(poisoned);
  EXPECT_EQ(int64_t(listed.size()), int64_t(the->maximumHeapCount) - the->currentHeapCount);
}

// Takes cells (loose objects, each linked from a new property of the one
// before, after at) until the allocator has swept `blocks` more heap blocks
// or none is left to sweep; answers the last object. The objects go to made,
// the property cells to links.
sxSlot* TakeCellsWhileSweeping(sxMachine* the, sxSlot* at, int blocks, std::vector<sxSlot*>* made = nullptr,
                               std::vector<sxSlot*>* links = nullptr) {
  for (int swept = 0; swept < blocks && the->sweepHeap;) {
    sxSlot* pending = the->sweepHeap;
    sxSlot* link = fxNextSlot(the, at, 0, 0);
    sxSlot* next = LooseObject(the);
    fxReference(the, link, next);
    at = next;
    if (made) made->push_back(next);
    if (links) links->push_back(link);
    if (the->sweepHeap != pending) swept++;
  }
  return at;
}

}  // namespace

TEST_F(ScriptTest, ChunkSizesRoundToSixteenPlusTheHeader) {
  struct CASE {
    int64_t asked;
    uint32_t total;
  } cases[] = {{1, 32}, {16, 32}, {17, 48}, {32, 48}, {100, 128}, {4096, 4112}};
  for (const CASE& c : cases) {
    void* data = nullptr;
    ASSERT_TRUE(Guarded([&] { data = fxNewChunk(the, c.asked); }));
    EXPECT_EQ(ChunkSize(data), c.total) << c.asked;
    EXPECT_EQ(fxChunkPayloadSize(data), c.total - 16);
  }
  EXPECT_EQ(fxNewChunk(the, 0), nullptr);
  EXPECT_EQ(fxNewChunk(the, -5), nullptr);
}

TEST_F(ScriptTest, ChunkRequestsPastTheSizeWordThrowARangeError) {
  for (int64_t size : {int64_t(0x100000000), int64_t(0xFFFFFFF8), INT64_MAX / 2}) {
    EXPECT_FALSE(Guarded([&] { fxNewChunk(the, size); })) << size;
    EXPECT_EQ(ExceptionPrototype(), CellInstance(SX_RANGE_ERROR_PROTOTYPE_CELL));
  }
}

TEST_F(ScriptTest, RenewChunkGrowsIntoTheFreeChunkAfterIt) {
  uint8_t* data = nullptr;
  ASSERT_TRUE(Guarded([&] {
    fxEnableGarbageCollection(the, 0);
    data = (uint8_t*)fxNewChunk(the, 40);
    EXPECT_EQ(fxRenewChunk(the, data, 200), data);
    EXPECT_EQ(ChunkSize(data), 224u);
    EXPECT_EQ(fxRenewChunk(the, data, 10), data);  // shrinks in place
    EXPECT_EQ(ChunkSize(data), 32u);
    void* next = fxNewChunk(the, 16);  // takes the room right after it
    EXPECT_EQ((uint8_t*)next, data + 32);  // after its 16 bytes and a header
    EXPECT_EQ(fxRenewChunk(the, data, 100), nullptr);  // blocked now
    EXPECT_EQ(fxRenewChunk(the, data, 0), nullptr);
  }));
}

TEST_F(ScriptTest, ObjectHeldOnlyByNativeCodeIsFreedAndPoisoned) {
  sxSlot* object = nullptr;
  ASSERT_TRUE(Guarded([&] {
    object = LooseObject(the);
    fxCollectGarbage(the);
  }));
  EXPECT_TRUE(Freed(object));
}

TEST_F(ScriptTest, HoldingLocallyKeepsAnObjectUntilTheMatchingStop) {
  sxSlot *held = nullptr, *other = nullptr;
  ASSERT_TRUE(Guarded([&] {
    held = LooseObject(the);
    fxHoldLocally(the, held);
    sxSlot* top = the->stack;
    fxCollectGarbage(the);
    EXPECT_EQ(held->kind, SX_INSTANCE_KIND);
    other = LooseObject(the);
    fxStopHolding(the, other);  // not the top: nothing happens
    EXPECT_EQ(the->stack, top);
    fxHoldLocally(the, nullptr);
    fxHoldLocally(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));  // not an instance cell
    EXPECT_EQ(the->stack, top);
    fxStopHolding(the, held);
    EXPECT_EQ(the->stack, top + 1);
    fxCollectGarbage(the);
  }));
  EXPECT_TRUE(Freed(held));
}

TEST_F(ScriptTest, RetainsAreCountedAndKeptObjectsStay) {
  sxSlot *twice = nullptr, *once = nullptr, *kept = nullptr, *never = nullptr;
  ASSERT_TRUE(Guarded([&] {
    twice = LooseObject(the);
    fxRetainObject(the, twice);
    fxRetainObject(the, twice);
    once = LooseObject(the);
    fxRetainObject(the, once);
    kept = LooseObject(the);
    EXPECT_EQ(fxKeepObject(the, kept), kept);
    never = LooseObject(the);
    fxReleaseObject(the, never);  // never retained: nothing
    fxReleaseObject(the, twice);
    fxReleaseObject(the, once);
    EXPECT_EQ(fxRetainObject(the, nullptr), nullptr);
    fxCollectGarbage(the);
  }));
  EXPECT_EQ(twice->kind, SX_INSTANCE_KIND);
  EXPECT_EQ(kept->kind, SX_INSTANCE_KIND);
  EXPECT_TRUE(Freed(once));
  EXPECT_TRUE(Freed(never));
  ASSERT_TRUE(Guarded([&] {
    fxReleaseObject(the, twice);
    fxCollectGarbage(the);
  }));
  EXPECT_TRUE(Freed(twice));
}

TEST_F(ScriptTest, RetainedStringsSurviveUntilReleased) {
  sxUnit* text = nullptr;
  ASSERT_TRUE(Guarded([&] {
    sxSlot* slot = fxPush(the);
    text = fxCopyStringC(the, slot, u"kept text");
    fxPop(the);
    fxRetainString(the, text);
    fxCollectGarbage(the);
  }));
  EXPECT_EQ(Text(text), u"kept text");
  ASSERT_TRUE(Guarded([&] {
    fxReleaseString(the, text);
    fxCollectGarbage(the);
  }));
  EXPECT_EQ(text[0], 0xFDFD);  // the freed payload is poisoned
}

namespace {

// A weak map or set entry: entry -> key cell (a reference) -> value cell.
sxSlot* AddWeakEntry(sxMachine* the, sxSlot* table, sxSlot* key, sxSlot* value) {
  sxSlot* entry = fxNewSlot(the);
  entry->kind = SX_ENTRY_KIND;
  sxSlot** buckets = table->value.table.address;
  entry->next = buckets[0];
  buckets[0] = entry;
  sxSlot* keyCell = fxNewSlot(the);
  keyCell->kind = SX_REFERENCE_KIND;
  keyCell->value.reference = key;
  entry->value.entry.slot = keyCell;
  entry->value.entry.hash = 0;
  sxSlot* valueCell = fxNewSlot(the);
  valueCell->kind = SX_REFERENCE_KIND;
  valueCell->value.reference = value;
  keyCell->next = valueCell;
  return entry;
}

// A kept weak map's table holding one entry whose key is reachable only
// from its own value; answers the table and sets *deadKey.
sxSlot* KeptWeakTableWithADeadCycle(sxMachine* the, sxSlot** deadKey) {
  fxPushSlot(the, fxCell(the, SX_WEAK_MAP_PROTOTYPE_CELL));
  sxSlot* map = fxNewWeakMapInstance(the);
  fxKeepObject(the, map);
  fxPop(the);
  sxSlot* table = map->next;
  *deadKey = LooseObject(the);
  sxSlot* cyclic = LooseObject(the);
  fxReference(the, fxNextSlot(the, cyclic, fxID(the, u"key"), 0), *deadKey);
  AddWeakEntry(the, table, *deadKey, cyclic);
  return table;
}

int WeakEntries(sxSlot* table) {
  int n = 0;
  for (sxSlot* e = table->value.table.address[0]; e && e->kind == SX_ENTRY_KIND; e = e->next) n++;
  return n;
}

}  // namespace

// Whether the host collects (every block swept at once) or the allocator does
// (blocks swept as cells are taken, a second marking coming before the last
// block is swept), the same entries and values survive.
TEST_F(ScriptTest, WeakMapEntriesAreEphemerons) {
 for (bool lazy : {false, true}) {
  SCOPED_TRACE(lazy ? "swept as cells are taken" : "swept at once");
  if (lazy && fxTortureCollects()) continue;  // every collection sweeps at once there
  if (lazy) {  // heap blocks enough for several steps
    ASSERT_TRUE(Remake(the, &host, 65536, 65536, 40000, 8192));
    host.Install(the);
  }
  sxSlot *table = nullptr, *deadKey = nullptr, *liveKey = nullptr, *liveValue = nullptr, *chainedValue = nullptr;
  std::vector<sxSlot*> taken;  // cells taken after the first marking
  ASSERT_TRUE(Guarded([&] {
    fxEnableGarbageCollection(the, 0);  // build the graph first
    // A key reachable only from its own value.
    table = KeptWeakTableWithADeadCycle(the, &deadKey);
    // A live key keeps its value, and that value makes a second key live
    // whose entry was met earlier in the bucket.
    liveKey = LooseObject(the);
    fxKeepObject(the, liveKey);
    sxSlot* secondKey = LooseObject(the);
    chainedValue = LooseObject(the);
    AddWeakEntry(the, table, secondKey, chainedValue);
    liveValue = LooseObject(the);
    sxSlot* link = fxNextSlot(the, liveValue, fxID(the, u"link"), 0);
    fxReference(the, link, secondKey);
    AddWeakEntry(the, table, liveKey, liveValue);
    fxEnableGarbageCollection(the, 1);
    EXPECT_EQ(WeakEntries(table), 3);
    if (!lazy) {
      fxCollectGarbage(the);
      return;
    }
    sxSlot* holder = HeldObject(the);
    fxCollect(the);
    sxSlot* at = TakeCellsWhileSweeping(the, holder, 2, &taken, &taken);
    EXPECT_NE(the->sweepHeap, nullptr);
    fxCollect(the);
    TakeCellsWhileSweeping(the, at, 1, &taken, &taken);
    fxStopHolding(the, holder);
    fxFinishSweep(the);
  }));
  EXPECT_EQ(WeakEntries(table), 2);
  // Freed, or freed and taken again since.
  EXPECT_TRUE(Freed(deadKey) || std::count(taken.begin(), taken.end(), deadKey));
  EXPECT_EQ(liveValue->kind, SX_INSTANCE_KIND);
  EXPECT_EQ(chainedValue->kind, SX_INSTANCE_KIND);
  EXPECT_EQ(table->value.table.address[table->value.table.length], nullptr);  // list link cleared
  ExpectExactFreeList(the);
 }
}

TEST_F(ScriptTest, WeakSetKeepsOnlyLiveKeys) {
  sxSlot* table = nullptr;
  ASSERT_TRUE(Guarded([&] {
    fxEnableGarbageCollection(the, 0);
    table = fxGetInstance(the, fxCell(the, SX_MODULES_CELL))->next;
    sxSlot* live = LooseObject(the);
    fxKeepObject(the, live);
    AddWeakEntry(the, table, live, live)->value.entry.slot->next = nullptr;
    AddWeakEntry(the, table, LooseObject(the), nullptr)->value.entry.slot->next = nullptr;
    fxEnableGarbageCollection(the, 1);
    fxCollectGarbage(the);
  }));
  EXPECT_EQ(WeakEntries(table), 1);
}

TEST_F(ScriptTest, MillionLongChainCollectsWithoutDeepRecursion) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  // Large increments, so that the heap grows in few steps.
  ASSERT_TRUE(Remake(the, &host, 65536, 1048576, 65536, 262144));
  sxSlot* head = nullptr;
  uint16_t id = 0;
  ASSERT_TRUE(Guarded([&] {
    id = fxID(the, u"next");
    head = HeldObject(the);
    AppendChain(the, head, id, 1000000);
    fxCollectGarbage(the);
  }));
  int length = 0;
  for (sxSlot* at = head; at; at = at->next ? at->next->value.reference : nullptr) length++;
  EXPECT_EQ(length, 1000001);
  int32_t live = the->currentHeapCount;
  ASSERT_TRUE(Guarded([&] {
    fxStopHolding(the, head);
    fxCollectGarbage(the);
  }));
  EXPECT_LT(the->currentHeapCount, live - 2000000);
}

TEST_F(ScriptTest, DisabledCollectionGrowsBySixtyFourCells) {
  ASSERT_TRUE(Guarded([&] {
    fxEnableGarbageCollection(the, 0);
    while (the->freeHeap) fxNewSlot(the);
    int32_t before = the->maximumHeapCount;
    fxNewSlot(the);
    EXPECT_TRUE(the->collectFlag & SX_COLLECT_WANTED);
    EXPECT_EQ(the->maximumHeapCount, before + 64);
    while (the->freeHeap) fxNewSlot(the);
    fxNewSlot(the);
    EXPECT_EQ(the->maximumHeapCount, before + 128);
    EXPECT_EQ(the->collectFlag & SX_COLLECT_ENABLED, 0);
  }));
}

// A deleted machine's heap blocks go to the next machine made, every byte
// past the cells put in use reading zero as fresh memory does.
TEST_F(ScriptTest, AMachineMadeAfterAnotherIsDeletedStartsOnItsBlocksAsFreshMemory) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  ASSERT_TRUE(Remake(the, &host, 65536, 65536, 32768, 1024));
  host.Install(the);
  ASSERT_TRUE(Guarded([&] {
    for (int i = 0; i < 100000; i++) LooseObject(the);
  }));
  std::set<sxSlot*> before;
  for (sxSlot* heap = the->firstHeap; heap; heap = heap->next) before.insert(heap);
  ASSERT_TRUE(Remake(the, &host, 65536, 65536, 32768, 1024));
  host.Install(the);
  int reused = 0;
  for (sxSlot* heap = the->firstHeap; heap; heap = heap->next) {
    if (!before.count(heap)) continue;
    reused++;
    const uint8_t* end = (const uint8_t*)heap + SX_HEAP_BLOCK_BYTES;
    const uint8_t* at = (const uint8_t*)heap->value.words.w0;  // past the cells in use
    EXPECT_EQ(std::count(at, end, 0), end - at) << "a kept block holds its last machine's bytes";
  }
  EXPECT_GT(reused, 0);
  int64_t sum = 0;
  ASSERT_TRUE(Guarded([&] {
    for (int i = 0; i < 100000; i++) sum += LooseObject(the) != nullptr;
    fxCollectGarbage(the);
  }));
  EXPECT_EQ(sum, 100000);
}

// A deleted machine's chunk block on huge pages goes to the next machine
// asking for one of its size, with nothing of what the last one wrote.
TEST_F(ScriptTest, AMachineMadeAfterAnotherIsDeletedStartsOnItsChunkBlockWithoutItsBytes) {
  constexpr int32_t Chunks = 4 << 20;
  ASSERT_TRUE(Remake(the, &host, Chunks, 65536, 32768, 1024));
  host.Install(the);
  ASSERT_TRUE(Guarded([&] {
    for (int i = 0; i < 200; i++) std::memset(fxNewChunk(the, 4096), 0xAB, 4096);
  }));
  std::set<sxBlock*> before;
  for (sxBlock* block = the->firstBlock; block; block = block->next) before.insert(block);
  ASSERT_TRUE(Remake(the, &host, Chunks, 65536, 32768, 1024));
  host.Install(the);
  int reused = 0;
  for (sxBlock* block = the->firstBlock; block; block = block->next) {
    if (!before.count(block)) continue;
    reused++;
    EXPECT_GE(block->end - (uint8_t*)block, Chunks);
    const uint64_t* at = (const uint64_t*)(block + 1);
    EXPECT_EQ(std::count(at, (const uint64_t*)block->end, 0xABABABABABABABABull), 0)
        << "a kept block holds its last machine's bytes";
  }
  EXPECT_GT(reused, 0);
  ASSERT_TRUE(Guarded([&] {
    for (int i = 0; i < 2000; i++) std::memset(fxNewChunk(the, 4096), 1, 4096);
    fxCollectGarbage(the);
  }));
}

// Machines of several threads made and deleted at once share the kept
// blocks: no block goes to two machines, each machine's cells hold what it
// wrote.
TEST(KeptBlocks, MachinesOfSeveralThreadsNeverShareABlock) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  constexpr int Threads = 4, Rounds = 20, Objects = 3000;
  std::atomic<int> faults{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; t++)
    threads.emplace_back([&, t] {
      for (int r = 0; r < Rounds; r++) {
        TEST_HOST host;
        sxMachine* the = fxCreateMachine(1 << 20, 65536, 98304, 16384, 4096, 2048, &host);
        if (!the) {
          faults++;
          continue;
        }
        host.Install(the);
        std::vector<sxSlot*> made;
        const int32_t tag = t << 16;
        bool ran = ::Guarded(the, [&] {
          uint16_t id = fxID(the, u"tag");
          for (int i = 0; i < Objects; i++) {
            sxSlot* property = fxNextSlot(the, HeldObject(the), id, 0);
            property->kind = SX_INTEGER_KIND;
            property->value.integer = tag | i;
            made.push_back(property);
          }
        });
        for (int i = 0; ran && i < Objects; i++)
          if (made[size_t(i)]->kind != SX_INTEGER_KIND || made[size_t(i)]->value.integer != (tag | i)) faults++;
        if (!ran) faults++;
        fxDeleteMachine(the);
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(faults.load(), 0);
}

TEST_F(ScriptTest, CollectionFreesCellsForReuseBeforeGrowing) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  // A heap with room past the built-ins, however many they are.
  ASSERT_TRUE(Remake(the, &host, 65536, 65536, 32768, 1024));
  host.Install(the);
  int32_t heap = the->maximumHeapCount;
  ASSERT_TRUE(Guarded([&] {
    for (int i = 0; i < 100000; i++) LooseObject(the);
  }));
  EXPECT_EQ(the->maximumHeapCount, heap);  // garbage was reused, no growth
}

namespace {

// A held chain grown to 200,000 objects (400,000 cells) 200 at a time;
// answers the times the heap grew between two looks.
int GrowLiveChain(sxMachine* the, sxSlot*& head) {
  int steps = 0;
  head = HeldObject(the);
  sxSlot* at = head;
  uint16_t id = fxID(the, u"next");
  for (int i = 0; i < 1000; i++) {
    int32_t before = the->maximumHeapCount;
    at = AppendChain(the, at, id, 200);
    if (the->maximumHeapCount != before) steps++;
  }
  return steps;
}

}  // namespace

TEST_F(ScriptTest, LargeLiveSetGrowsTheHeapInFewSteps) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  // Increments of 1,024 cells: 400,000 live cells in steps of that size
  // would take about 400 heaps, each after a collection of everything.
  ASSERT_TRUE(Remake(the, &host, 65536, 65536, 4096, 1024));
  // Collections that stop the world (in steps, see
  // MarkingInStepsGrowsALargeLiveSetInFewMarkings).
  the->markStepCells = 0;
  // The heap is seen every 400 cells, less than the increment, so that no
  // two steps fall between two looks (a step may take several heap blocks).
  sxSlot* head = nullptr;
  int steps = 0;
  ASSERT_TRUE(Guarded([&] { steps = GrowLiveChain(the, head); }));
  // An eighth more per step: about 40 steps from the increment to 400,000.
  EXPECT_LT(steps, 50);
  EXPECT_GT(steps, 10);
  EXPECT_GE(the->maximumHeapCount, 400000);
  // An eighth more at most, past the increment, above what is live.
  EXPECT_LT(the->maximumHeapCount, the->currentHeapCount + the->currentHeapCount / 8 + 1024);
  ASSERT_TRUE(Guarded([&] { fxStopHolding(the, head); }));
}

// The growth share sets how much the heap grows past the increment: a
// smaller share, fewer steps to a large live set, and a heap still within
// a bound of it.
TEST_F(ScriptTest, HeapGrowthShareSetsTheStep) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  struct CASE {
    int32_t share;
    int fewest, most;  // steps to 400,000 live cells
    int32_t most16;    // the heap over the live cells at most, in 1/16ths
  } cases[] = {{0, 10, 50, 19}, {8, 10, 50, 19}, {2, 4, 20, 40}, {1, 2, 12, 64}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.share);
    ASSERT_TRUE(Remake(the, &host, 65536, 65536, 4096, 1024));
    the->markStepCells = 0;
    the->heapGrowthShare = c.share;
    sxSlot* head = nullptr;
    int steps = 0;
    ASSERT_TRUE(Guarded([&] {
      steps = GrowLiveChain(the, head);
      fxCollectGarbage(the);
    }));
    EXPECT_GE(steps, c.fewest);
    EXPECT_LE(steps, c.most);
    EXPECT_GE(the->currentHeapCount, 400000);
    EXPECT_LE(int64_t(the->maximumHeapCount) * 16, int64_t(the->currentHeapCount) * c.most16);
    ASSERT_TRUE(Guarded([&] { fxStopHolding(the, head); }));
  }
}

TEST_F(ScriptTest, LargeLiveChunksGrowTheBlocksInFewSteps) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  // Blocks of 64 KiB: 3,000 live chunks of 4 KiB in blocks of that size
  // would take about 190 blocks, each after a collection of everything.
  ASSERT_TRUE(Remake(the, &host, 65536, 65536, 65536, 16384));
  int before = 0;
  for (sxBlock* block = the->firstBlock; block; block = block->next) before++;
  sxSlot* holder = nullptr;
  ASSERT_TRUE(Guarded([&] {
    holder = HeldObject(the);
    sxSlot* at = holder;
    for (int i = 0; i < 3000; i++) at = AppendTextChunk(the, at);
  }));
  int blocks = 0;
  for (sxBlock* block = the->firstBlock; block; block = block->next) blocks++;
  EXPECT_LT(blocks - before, 30);
  int kept = 0;
  for (sxSlot* at = holder->next; at; at = at->next) kept += at->kind == SX_STRING_KIND && at->value.string.data;
  EXPECT_EQ(kept, 3000);
  ASSERT_TRUE(Guarded([&] { fxStopHolding(the, holder); }));
}

// Free chunk bytes, counted from the free lists once every block is swept,
// and the bytes the blocks hold.
std::pair<int64_t, int64_t> ChunkSpace(sxMachine* the) {
  fxFinishSweep(the);
  int64_t free = 0, held = 0;
  for (const sxChunk* list : the->freeChunks)
    for (const sxChunk* chunk = list; chunk; chunk = chunk->link) free += chunk->size;
  for (const sxBlock* block = the->firstBlock; block; block = block->next)
    held += (const uint8_t*)block->end - (const uint8_t*)(block + 1);
  return {free, held};
}

TEST_F(ScriptTest, NearlyFullBlocksGrowInsteadOfCollectingForSmallGains) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  // Live chunks fill the blocks to within a tenth; short-lived chunks then
  // come and go. A collection frees only that tenth each time, so the blocks
  // must grow, leaving at least a quarter free after a collection.
  ASSERT_TRUE(Remake(the, &host, 1 << 20, 65536, 65536, 16384));
  sxSlot* holder = nullptr;
  int blocksBefore = 0;
  ASSERT_TRUE(Guarded([&] {
    holder = HeldObject(the);
    fxCollect(the);
    sxSlot* at = holder;
    for (;;) {
      auto [free, held] = ChunkSpace(the);
      if (free < held / 10 || free < 3 * 4112) break;
      at = AppendTextChunk(the, at);
    }
    for (sxBlock* block = the->firstBlock; block; block = block->next) blocksBefore++;
    for (int i = 0; i < 2000; i++) std::memset(fxNewChunk(the, 4096), 1, 4096);
  }));
  int blocks = 0;
  for (sxBlock* block = the->firstBlock; block; block = block->next) blocks++;
  EXPECT_GT(blocks, blocksBefore);
  ASSERT_TRUE(Guarded([&] { fxCollect(the); }));
  auto [free, held] = ChunkSpace(the);
  EXPECT_GE(free, held / 4);
  ASSERT_TRUE(Guarded([&] { fxStopHolding(the, holder); }));
}

// What each kind of cell keeps alive: a kept holder carries one cell of the
// kind, whose words point at fresh objects; after a collection those the
// kind walks are alive and the others freed.
TEST_F(ScriptTest, EachKindKeepsWhatItPointsAt) {
  struct CASE {
    const char* label;
    int8_t kind;
    uint8_t flag;
    bool w0Chain;  // w0 points at a chain cell (a reference) instead of an instance
    bool keepsW0, keepsW1;
  } cases[] = {
      {"reference", SX_REFERENCE_KIND, 0, false, true, false},
      {"closure", SX_CLOSURE_KIND, 0, true, true, false},
      {"accessor", SX_ACCESSOR_KIND, 0, false, true, true},
      {"proxy", SX_PROXY_KIND, 0, false, true, true},
      {"home", SX_HOME_KIND, 0, false, true, true},
      {"module", SX_MODULE_KIND, 0, false, true, true},
      {"code without byte code", SX_CODE_KIND, 0, false, false, true},
      {"constant code", SX_CODE_X_KIND, 0, false, false, true},
      {"list", SX_LIST_KIND, 0, true, true, false},
      {"custom node", 60, SX_CUSTOM_FLAG, false, false, true},
      {"custom node without its flag", 60, 0, false, false, false},
      {"host", SX_HOST_KIND, 0, false, false, false},
      {"entry", SX_ENTRY_KIND, 0, false, false, false},
      {"date", SX_DATE_KIND, 0, false, false, false},
  };
  for (const CASE& c : cases) {
    sxSlot *w0 = nullptr, *w1 = nullptr;
    ASSERT_TRUE(Guarded([&] {
      fxEnableGarbageCollection(the, 0);
      sxSlot* holder = LooseObject(the);
      fxKeepObject(the, holder);
      sxSlot* cell = fxNextSlot(the, holder, 0, c.flag);
      w0 = LooseObject(the);
      w1 = LooseObject(the);
      sxSlot* first = w0;
      if (c.w0Chain) {
        first = fxNewSlot(the);
        fxReference(the, first, w0);
      }
      // A custom node's chain is a list of cells: its one cell refers to w1.
      sxSlot* second = w1;
      if (c.kind == 60) {
        second = fxNewSlot(the);
        fxReference(the, second, w1);
      }
      cell->value.words.w0 = c.kind == SX_CODE_KIND || c.kind == 60 ? nullptr : first;
      cell->value.words.w1 = second;
      if (c.kind == SX_REFERENCE_KIND || c.kind == SX_CLOSURE_KIND || c.kind == SX_LIST_KIND)
        cell->value.words.w1 = nullptr;
      cell->kind = c.kind;
      fxEnableGarbageCollection(the, 1);
      fxCollectGarbage(the);
    })) << c.label;
    EXPECT_EQ(w0->kind == SX_INSTANCE_KIND, c.keepsW0) << c.label;
    EXPECT_EQ(w1->kind == SX_INSTANCE_KIND, c.keepsW1) << c.label;
  }
}

TEST_F(ScriptTest, ElementStorageKeepsItsElementsAndChunk) {
  sxSlot* element = nullptr;
  sxSlot* items = nullptr;
  ASSERT_TRUE(Guarded([&] {
    fxEnableGarbageCollection(the, 0);
    sxSlot* holder = LooseObject(the);
    fxKeepObject(the, holder);
    sxSlot* store = fxNextSlot(the, holder, 0, SX_INTERNAL_FLAG);
    items = (sxSlot*)fxNewChunk(the, 3 * sizeof(sxSlot));
    for (int i = 0; i < 3; i++) {
      items[i] = {};
      fxInteger(the, &items[i], i);
    }
    element = LooseObject(the);
    fxReference(the, &items[2], element);
    store->value.array = {items, 3};
    store->kind = SX_ARRAY_KIND;
    fxEnableGarbageCollection(the, 1);
    fxCollectGarbage(the);
    fxCollectGarbage(the);  // marks on cells inside chunks must not linger
  }));
  EXPECT_EQ(element->kind, SX_INSTANCE_KIND);
  EXPECT_EQ(items[1].value.integer, 1);  // the chunk was not poisoned
}

// The collector's own mark stack cannot be had: marking falls back to
// rescanning the heaps, and still keeps exactly what is reachable.
TEST_F(ScriptTest, MarkingWithoutAMarkStackStillFindsEverythingReachable) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  sxSlot *head = nullptr, *tail = nullptr, *garbage = nullptr;
  ASSERT_TRUE(Guarded([&] {
    uint16_t id = fxID(the, u"next");
    head = LooseObject(the);
    fxKeepObject(the, head);
    sxSlot* at = head;
    for (int i = 0; i < 3000; i++) {
      // The link first: a collection while it is taken would free a loose next.
      sxSlot* link = fxNextSlot(the, at, id, 0);
      sxSlot* next = LooseObject(the);
      fxReference(the, link, next);
      at = next;
    }
    tail = at;
    garbage = LooseObject(the);
    fxFailAllocationAfter(1);  // the mark stack's first allocation, and all after it
    fxCollectGarbage(the);
    EXPECT_TRUE(fxAllocationFailed());
    fxFailAllocationAfter(0);
  }));
  EXPECT_EQ(tail->kind, SX_INSTANCE_KIND);
  EXPECT_TRUE(Freed(garbage));
  int length = 0;
  for (sxSlot* at = head; at; at = at->next ? at->next->value.reference : nullptr) length++;
  EXPECT_EQ(length, 3001);
}

// A long element store is marked a batch at a time: every element's object
// survives, with the mark stack and without it (the rescan), while an object
// no element holds is freed.
TEST_F(ScriptTest, LongElementStoreKeepsEveryElementInBatches) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  constexpr int kCount = 5000;
  for (long failAfter : {0L, 1L}) {
    SCOPED_TRACE(failAfter);
    std::vector<sxSlot*> objects(kCount);
    sxSlot* garbage = nullptr;
    sxSlot* holder = nullptr;
    ASSERT_TRUE(Guarded([&] {
      fxEnableGarbageCollection(the, 0);
      holder = LooseObject(the);
      fxRetainObject(the, holder);
      sxSlot* store = fxNextSlot(the, holder, 0, SX_INTERNAL_FLAG);
      sxSlot* items = (sxSlot*)fxNewChunk(the, kCount * sizeof(sxSlot));
      for (int i = 0; i < kCount; i++) {
        items[i] = {};
        objects[i] = LooseObject(the);
        // Each object holds one more, so that marking pushes work per element.
        fxReference(the, fxNextSlot(the, objects[i], 0, 0), LooseObject(the));
        fxReference(the, &items[i], objects[i]);
      }
      store->value.array = {items, uint32_t(kCount)};
      store->kind = SX_ARRAY_KIND;
      garbage = LooseObject(the);
      fxEnableGarbageCollection(the, 1);
      fxFailAllocationAfter(failAfter);
      fxCollectGarbage(the);
      EXPECT_EQ(fxAllocationFailed(), failAfter != 0);
      fxFailAllocationAfter(0);
    }));
    int alive = 0;
    for (sxSlot* object : objects)
      if (object->kind == SX_INSTANCE_KIND && object->next && object->next->value.reference->kind == SX_INSTANCE_KIND)
        alive++;
    EXPECT_EQ(alive, kCount);
    EXPECT_TRUE(Freed(garbage));
    ASSERT_TRUE(Guarded([&] {
      fxReleaseObject(the, holder);
      fxCollectGarbage(the);
    }));
    EXPECT_TRUE(Freed(objects[0]));
    EXPECT_TRUE(Freed(objects[kCount - 1]));
  }
}

// After a collection exactly the objects a search from the roots reaches are
// alive, with the mark stack and with the rescan that stands in for it.
TEST_F(ScriptTest, RandomGraphKeepsExactlyWhatASearchReaches) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  for (long failAfter : {0L, 1L}) {
    SCOPED_TRACE(failAfter);
    GRAPH graph;
    ASSERT_TRUE(Guarded([&] {
      graph.Build(the, 4000, 12345);
      fxFailAllocationAfter(failAfter);
      fxCollectGarbage(the);
      EXPECT_EQ(fxAllocationFailed(), failAfter != 0);
      fxFailAllocationAfter(0);
    }));
    EXPECT_EQ(graph.Wrong(), 0);
    ASSERT_TRUE(Guarded([&] { graph.Release(the); }));
  }
}

// Marking and sweeping shared with helper threads keep the same objects; the
// free list holds exactly the cells not in use, each once, freed. Without
// room for the first mark stack the shared marking still ends exact.
TEST_F(ScriptTest, HelpersMarkAndSweepExactlyWhatASearchReaches) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  struct CASE {
    int helpers;
    uint32_t seed;
    long failAfter;
  } cases[] = {{1, 7, 0}, {3, 12345, 0}, {3, 99, 1}, {7, 4242, 0}, {7, 31337, 1}};
  the->markShareFloor = 1;
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << c.helpers << " helpers, seed " << c.seed << ", fail after " << c.failAfter);
    the->markHelpers = c.helpers;
    GRAPH graph;
    ASSERT_TRUE(Guarded([&] {
      graph.Build(the, 20000, c.seed);
      fxFailAllocationAfter(c.failAfter);
      fxCollectGarbage(the);
      fxFailAllocationAfter(0);
    }));
    EXPECT_EQ(graph.Wrong(), 0);
    int blocks = 0;
    for (sxSlot* heap = the->firstHeap; heap; heap = heap->next) blocks++;
    EXPECT_GT(blocks, 1);
    ExpectExactFreeList(the);
    ASSERT_TRUE(Guarded([&] { graph.Release(the); }));
  }
}

// Marked by the allocator, the heap blocks are swept as cells are taken.
// Cells taken between the sweep's steps, stores into cells of blocks not yet
// swept and a second marking before the sweep ends keep exactly what a
// search reaches, and the free list ends exact.
TEST_F(ScriptTest, SweepInStepsKeepsExactlyWhatASearchReaches) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  for (int helpers : {-1, 3}) {
    SCOPED_TRACE(helpers);
    ASSERT_TRUE(Remake(the, &host, 65536, 65536, 4096, 1024));
    host.Install(the);
    the->markShareFloor = 1;
    the->markHelpers = helpers;
    GRAPH graph;
    sxSlot* holder = nullptr;
    std::vector<sxSlot*> fresh;
    ASSERT_TRUE(Guarded([&] {
      graph.Build(the, 20000, 2024);
      holder = HeldObject(the);
      fxCollect(the);
    }));
    // Fresh objects, each also stored into a property of an object still
    // alive (most lie in blocks not yet swept); the first root let go.
    std::vector<bool> reached = graph.Reached();
    std::vector<int> alive;
    for (size_t i = 0; i < reached.size(); i++)
      if (reached[i]) alive.push_back(int(i));
    ASSERT_TRUE(Guarded([&] {
      sxSlot* at = TakeCellsWhileSweeping(the, holder, 3, &fresh);
      EXPECT_NE(the->sweepHeap, nullptr);
      for (size_t k = 0; k < fresh.size(); k += 7) {
        sxSlot* owner = graph.objects[alive[k % alive.size()]];
        fxReference(the, fxNextSlot(the, owner, 0, 0), fresh[k]);
      }
      fxReleaseObject(the, graph.objects[graph.roots[0]]);
      fxCollect(the);
      TakeCellsWhileSweeping(the, at, 2, &fresh);
      EXPECT_NE(the->sweepHeap, nullptr);
      fxFinishSweep(the);
    }));
    graph.roots.erase(graph.roots.begin());
    EXPECT_EQ(graph.Wrong(), 0);
    int freshAlive = 0;
    for (sxSlot* object : fresh) freshAlive += object->kind == SX_INSTANCE_KIND;
    EXPECT_EQ(freshAlive, int(fresh.size()));
    ExpectExactFreeList(the);
    ASSERT_TRUE(Guarded([&] {
      fxStopHolding(the, holder);
      graph.Release(the);
    }));
  }
}

// A large dead chunk gives its pages back to the system (as mincore sees
// them), while a live one beside it keeps its content and the freed run can
// be taken again.
// Marked by the allocator, the chunk blocks are swept as chunks are taken.
// Chunks taken between the sweep's steps and a live chunk shrunk where the
// sweep has yet to walk leave, once it ends, every run of dead and free
// chunks merged into one listed free chunk (its class marked as listed), the
// dead payloads poisoned, and the chunks in use intact.
TEST_F(ScriptTest, ChunkSweepInStepsMergesAndListsEveryDeadRunOnce) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  struct CASE {
    uint32_t seed;
    int chunks;
    int keepIn8;    // chunks kept, in eighths
    int largest;    // payload bytes at the most
    int taken;      // chunks taken while the sweep is under way
  } cases[] = {{7, 4000, 4, 600, 40}, {99, 3000, 1, 3000, 200}, {2024, 1500, 7, 9000, 20}, {5, 6000, 2, 64, 500}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.seed);
    ASSERT_TRUE(Remake(the, &host, 262144, 262144, 65536, 16384));
    the->markStepCells = 0;
    uint32_t seed = c.seed;
    auto next = [&seed](uint32_t n) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % n;
    };
    struct USED {
      uint8_t* data;
      int64_t bytes;  // asked for, filled with the fill byte
      uint8_t fill;
    };
    std::vector<USED> live, taken, dead;
    sxSlot* keep = nullptr;
    sxSlot* drop = nullptr;
    ASSERT_TRUE(Guarded([&] {
      keep = HeldObject(the);
      drop = HeldObject(the);
      sxSlot* keepAt = keep;
      sxSlot* dropAt = drop;
      for (int i = 0; i < c.chunks; i++) {
        bool kept = int(next(8)) < c.keepIn8;
        sxSlot*& at = kept ? keepAt : dropAt;
        at = fxNextSlot(the, at, 0, 0);
        at->kind = SX_STRING_KIND;
        at->value.string = {nullptr, 0, 0};
        int64_t bytes = 1 + int64_t(next(uint32_t(c.largest)));
        uint8_t* data = (uint8_t*)fxNewChunk(the, bytes);
        uint8_t fill = uint8_t(1 + i % 200);
        std::memset(data, fill, size_t(bytes));
        at->value.string.data = (sxUnit*)data;
        (kept ? live : dead).push_back({data, bytes, fill});
      }
      fxStopHolding(the, drop);
      fxCollect(the);
    }));
    ASSERT_NE(the->chunkSweep.block, nullptr);
    // A live chunk of the oldest block, swept last, shrunk before its turn.
    const sxBlock* oldest = the->firstBlock;
    while (oldest->next) oldest = oldest->next;
    bool shrunk = false;
    for (USED& used : live) {
      if (used.data > (const uint8_t*)oldest && used.data < oldest->end && used.bytes > 32) {
        ASSERT_EQ(fxRenewChunk(the, used.data, 16), used.data);
        used.bytes = 16;
        shrunk = true;
        break;
      }
    }
    EXPECT_TRUE(shrunk);
    ASSERT_TRUE(Guarded([&] {
      for (int i = 0; i < c.taken; i++) {
        int64_t bytes = 1 + int64_t(next(uint32_t(c.largest)));
        uint8_t* data = (uint8_t*)fxNewChunk(the, bytes);
        std::memset(data, 0xEE, size_t(bytes));
        taken.push_back({data, bytes, 0xEE});
      }
    }));
    EXPECT_NE(the->chunkSweep.block, nullptr) << "the sweep ended before the chunks were taken";
    ASSERT_TRUE(Guarded([&] { fxFinishSweep(the); }));
    EXPECT_EQ(the->chunkSweep.block, nullptr);
    // The blocks tile exactly; no two free chunks lie side by side; every
    // free chunk past a header alone is listed, once.
    std::set<const sxChunk*> unlisted;
    int adjacent = 0;
    for (const sxBlock* block = the->firstBlock; block; block = block->next) {
      const uint8_t* at = (const uint8_t*)(block + 1);
      bool lastFree = false;
      while (at < block->end) {
        const sxChunk* chunk = (const sxChunk*)at;
        ASSERT_GE(chunk->size, 16u);
        bool free = chunk->flags == SX_CHUNK_FREE;
        adjacent += free && lastFree;
        if (free && chunk->size > 16) unlisted.insert(chunk);
        lastFree = free;
        at += chunk->size;
      }
      ASSERT_EQ(at, block->end);
    }
    EXPECT_EQ(adjacent, 0);
    int listedTwice = 0, listedInUse = 0;
    for (const sxChunk* list : the->freeChunks)
      for (const sxChunk* chunk = list; chunk; chunk = chunk->link) {
        listedInUse += chunk->flags != SX_CHUNK_FREE;
        listedTwice += unlisted.erase(chunk) == 0;
      }
    EXPECT_EQ(listedTwice, 0);
    EXPECT_EQ(listedInUse, 0);
    EXPECT_TRUE(unlisted.empty());
    // A request skips the classes not marked listed: none may hold a chunk.
    int hidden = 0;
    for (int k = 0; k < SX_CHUNK_CLASSES; k++)
      hidden += the->freeChunks[k] && !(the->listedChunkClasses[k >> 6] & (uint64_t(1) << (k & 63)));
    EXPECT_EQ(hidden, 0);
    // The dead chunks not taken again are poisoned.
    int poisoned = 0, reusable = 0;
    for (const USED& d : dead) {
      bool reused = std::any_of(taken.begin(), taken.end(), [&](const USED& t) {
        return t.data - 16 < d.data + d.bytes && d.data - 16 < t.data + t.bytes;
      });
      if (reused) continue;
      reusable++;
      poisoned += std::all_of(d.data, d.data + d.bytes, [](uint8_t b) { return b == 0xFD; });
    }
    EXPECT_GT(reusable, 0);
    EXPECT_EQ(poisoned, reusable);
    int intact = 0;
    for (const std::vector<USED>* list : {&live, &taken})
      for (const USED& u : *list)
        intact += ((const sxChunk*)(u.data - 16))->flags == 0 &&
                  std::all_of(u.data, u.data + u.bytes, [&](uint8_t b) { return b == u.fill; });
    EXPECT_EQ(intact, int(live.size() + taken.size()));
    ASSERT_TRUE(Guarded([&] { fxStopHolding(the, keep); }));
  }
}

TEST_F(ScriptTest, LargeDeadChunksGiveTheirPagesBack) {
  const long page = sysconf(_SC_PAGESIZE);
  constexpr int64_t kSize = 8 << 20;
  uint8_t* dead = nullptr;
  uint8_t* live = nullptr;
  sxSlot* holder = nullptr;
  ASSERT_TRUE(Guarded([&] {
    fxEnableGarbageCollection(the, 0);
    holder = LooseObject(the);
    fxKeepObject(the, holder);
    sxSlot* store = fxNextSlot(the, holder, 0, SX_INTERNAL_FLAG);
    live = (uint8_t*)fxNewChunk(the, kSize);
    std::memset(live, 0x5A, size_t(kSize));
    store->kind = SX_STRING_KIND;  // keeps the chunk
    store->value.string.data = (sxUnit*)live;
    store->value.string.length = 0;
    dead = (uint8_t*)fxNewChunk(the, kSize);
    std::memset(dead, 0x33, size_t(kSize));
    fxEnableGarbageCollection(the, 1);
  }));
  // The whole pages well inside each chunk.
  auto resident = [page](uint8_t* data) {
    uintptr_t first = (uintptr_t(data) + uintptr_t(page) - 1) & ~uintptr_t(page - 1);
    size_t pages = size_t(kSize / page) - 2;
    std::vector<unsigned char> in(pages);
    // A block left wholly free is unmapped: none of its pages is resident.
    if (mincore((void*)first, pages * size_t(page), in.data()) != 0) {
      EXPECT_EQ(errno, ENOMEM);
      return size_t(0);
    }
    size_t count = 0;
    for (unsigned char bit : in) count += bit & 1;
    return count;
  };
  size_t pages = size_t(kSize / page) - 2;
  EXPECT_EQ(resident(dead), pages);
  ASSERT_TRUE(Guarded([&] { fxCollectGarbage(the); }));
  EXPECT_EQ(resident(dead), 0u);
  EXPECT_EQ(resident(live), pages);
  EXPECT_EQ(live[0], 0x5A);
  EXPECT_EQ(live[kSize - 1], 0x5A);
  ASSERT_TRUE(Guarded([&] {
    uint8_t* again = (uint8_t*)fxNewChunk(the, kSize / 2);
    ASSERT_NE(again, nullptr);
    std::memset(again, 0x44, size_t(kSize / 2));
    EXPECT_EQ(again[kSize / 2 - 1], 0x44);
  }));
}

// Small chunks made and dropped keep their pages however large the run they
// merge into: the texts made after the marking take them again without a
// fault per page.
TEST_F(ScriptTest, RunsOfSmallDeadChunksKeepTheirPages) {
  const long page = sysconf(_SC_PAGESIZE);
  constexpr int64_t kSize = 64 << 10;
  constexpr int kCount = 64;  // 4 MB in all
  std::vector<uint8_t*> dead;
  // A large chunk dies first, so that the small ones lie in one run.
  ASSERT_TRUE(Guarded([&] {
    fxEnableGarbageCollection(the, 0);
    fxNewChunk(the, kSize * kCount * 2);
    fxEnableGarbageCollection(the, 1);
    fxCollectGarbage(the);
    fxEnableGarbageCollection(the, 0);
    for (int i = 0; i < kCount; i++) {
      uint8_t* data = (uint8_t*)fxNewChunk(the, kSize);
      std::memset(data, 0x33, size_t(kSize));
      dead.push_back(data);
    }
    fxEnableGarbageCollection(the, 1);
  }));
  // The whole pages inside the chunks.
  auto resident = [&] {
    size_t count = 0, pages = 0;
    for (uint8_t* data : dead) {
      uintptr_t first = (uintptr_t(data) + uintptr_t(page) - 1) & ~uintptr_t(page - 1);
      size_t inside = size_t(kSize / page) - 1;
      std::vector<unsigned char> in(inside);
      EXPECT_EQ(mincore((void*)first, inside * size_t(page), in.data()), 0);
      for (unsigned char bit : in) count += bit & 1;
      pages += inside;
    }
    return std::make_pair(count, pages);
  };
  auto before = resident();
  EXPECT_EQ(before.first, before.second);
  ASSERT_TRUE(Guarded([&] { fxCollectGarbage(the); }));
  auto after = resident();
  EXPECT_EQ(after.first, after.second);
}

namespace {

// The program's side of a marking in steps over a GRAPH: links of objects
// still reachable are moved to other reachable objects or dropped (each
// store through the barrier), new objects are linked in, some with an
// element store of their own, and roots let go. The graph's edges follow.
struct MUTATOR {
  GRAPH& graph;
  uint32_t seed;
  std::vector<sxSlot*> fresh;

  uint32_t Next(uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  }

  // The cell of object that refers to target: a property, an element or a
  // closure's shared cell.
  static sxSlot* LinkTo(sxSlot* object, sxSlot* target) {
    auto refers = [target](const sxSlot* cell) {
      return cell->kind == SX_REFERENCE_KIND && cell->value.reference == target;
    };
    for (sxSlot* cell = object->next; cell; cell = cell->next) {
      if (refers(cell)) return cell;
      if (cell->kind == SX_ARRAY_KIND)
        for (uint32_t e = 0; e < cell->value.array.length; e++)
          if (refers(cell->value.array.address + e)) return cell->value.array.address + e;
      if (cell->kind == SX_CLOSURE_KIND && refers(cell->value.closure)) return cell->value.closure;
    }
    return nullptr;
  }

  std::vector<int> Reachable() const {
    std::vector<bool> reached = graph.Reached();
    std::vector<int> alive;
    for (size_t i = 0; i < reached.size(); i++)
      if (reached[i]) alive.push_back(int(i));
    return alive;
  }

  int Add(sxSlot* object) {
    graph.objects.push_back(object);
    graph.edges.emplace_back();
    fresh.push_back(object);
    return int(graph.objects.size()) - 1;
  }

  // A new object linked from owner; with a store, it refers to three
  // reachable objects through its elements.
  void LinkNew(sxMachine* the, int owner, const std::vector<int>& alive, bool store) {
    sxSlot* link = fxNextSlot(the, graph.objects[owner], 0, 0);
    sxSlot* object = LooseObject(the);
    fxReference(the, link, object);
    int index = Add(object);
    graph.edges[owner].push_back(index);
    if (!store) return;
    sxSlot* cell = fxNextSlot(the, object, 0, SX_INTERNAL_FLAG);
    sxSlot* items = (sxSlot*)fxNewChunk(the, 4 * int64_t(sizeof(sxSlot)));
    for (int e = 0; e < 3; e++) {
      int to = alive[Next(uint32_t(alive.size()))];
      items[e] = {};
      fxReference(the, &items[e], graph.objects[to]);
      graph.edges[index].push_back(to);
    }
    cell->value.array = {items, 3};
    cell->kind = SX_ARRAY_KIND;
  }

  // One round of changes; answers the links moved or dropped.
  int Round(sxMachine* the, int changes, bool barrier = true) {
    std::vector<int> alive = Reachable();
    int moved = 0;
    for (int c = 0; c < changes; c++) {
      int from = alive[Next(uint32_t(alive.size()))];
      uint32_t what = Next(8);
      if (what == 0) {
        LinkNew(the, from, alive, Next(2));
        continue;
      }
      std::vector<int>& edges = graph.edges[from];
      if (edges.empty()) continue;
      size_t k = Next(uint32_t(edges.size()));
      sxSlot* cell = LinkTo(graph.objects[from], graph.objects[edges[k]]);
      if (!cell) continue;  // an edge listed twice whose cell moved already
      if (barrier) fxMarkBarrier(the, cell);
      if (what < 4) {
        edges[k] = alive[Next(uint32_t(alive.size()))];
        fxReference(the, cell, graph.objects[edges[k]]);
      } else {
        edges.erase(edges.begin() + long(k));
        fxInteger(the, cell, 0);
      }
      moved++;
    }
    return moved;
  }

  void LetRootGo(sxMachine* the) {
    fxReleaseObject(the, graph.objects[graph.roots[0]]);
    graph.roots.erase(graph.roots.begin());
  }

  // Of the objects whose cells were surely not freed before (tracked), those
  // a search reaches now that are not alive, and with exact, those it does
  // not reach that are not freed. Cells freed earlier may hold anything.
  int Wrong(const std::vector<bool>& tracked, bool exact) const {
    std::vector<bool> reached = graph.Reached();
    int wrong = 0;
    for (size_t i = 0; i < graph.objects.size(); i++) {
      if (!tracked[i]) continue;
      if (reached[i])
        wrong += graph.objects[i]->kind != SX_INSTANCE_KIND;
      else if (exact)
        wrong += !Freed(graph.objects[i]);
    }
    return wrong;
  }
};

}  // namespace

// A marking in steps, the graph changed between its steps through the
// barrier, keeps exactly the objects reachable when it began and every object
// made since; marking again from the roots finds nothing more. The next
// collection then keeps exactly what is reachable at its own start.
TEST_F(ScriptTest, MarkingInStepsKeepsWhatWasReachableWhenItBegan) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  struct CASE {
    uint32_t seed;
    int32_t cells;  // per step
    int changes;    // per step
  } cases[] = {{2024, 200, 40}, {77, 20, 5}, {31337, 2000, 400}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed << ", " << c.cells << " cells a step");
    ASSERT_TRUE(Remake(the, &host, 65536, 65536, 4096, 1024));
    host.Install(the);
    the->markStepCells = 0;  // the test steps the marking, not the allocator
    the->markVerify = true;
    GRAPH graph;
    MUTATOR mutator{graph, c.seed, {}};
    std::vector<bool> reachedAtBegin;
    size_t made = 0;
    int steps = 0, moved = 0;
    ASSERT_TRUE(Guarded([&] {
      graph.Build(the, 20000, c.seed);
      fxCollectGarbage(the);
      made = graph.objects.size();
      reachedAtBegin = graph.Reached();
      fxBeginMarking(the);
      EXPECT_NE(the->marking, nullptr);
      for (bool more = true; more && steps < 200; steps++) {
        more = fxMarkingStep(the, c.cells);
        moved += mutator.Round(the, c.changes);
        if (steps == 3) mutator.LetRootGo(the);
      }
      EXPECT_NE(the->marking, nullptr);  // the end comes with a collection
      fxCollect(the);
      EXPECT_EQ(the->marking, nullptr);
      fxFinishSweep(the);
    }));
    EXPECT_GT(steps, 4);
    EXPECT_GT(moved, 20);
    EXPECT_EQ(the->markMisses, 0);
    // Those dead before it began were freed by the collection before.
    std::vector<bool> tracked(reachedAtBegin);
    tracked.resize(graph.objects.size(), true);
    int kept = 0, lost = 0;
    for (size_t i = 0; i < graph.objects.size(); i++)
      if (tracked[i]) (graph.objects[i]->kind == SX_INSTANCE_KIND ? kept : lost)++;
    EXPECT_EQ(lost, 0);
    EXPECT_GT(kept, 1000);
    EXPECT_GT(std::count(tracked.begin(), tracked.end(), false), 1000);
    ExpectExactFreeList(the);
    ASSERT_TRUE(Guarded([&] { fxCollectGarbage(the); }));
    EXPECT_EQ(mutator.Wrong(tracked, true), 0);
    int freed = 0;
    for (size_t i = 0; i < graph.objects.size(); i++) freed += tracked[i] && Freed(graph.objects[i]);
    EXPECT_GT(freed, 10);  // left unreachable while the marking ran
    ASSERT_TRUE(Guarded([&] { graph.Release(the); }));
  }
}

// The check at the end of a marking in steps finds a reference moved into an
// object already marked while its old place was cleared without the
// barrier; the sweep still keeps the object.
TEST_F(ScriptTest, MarkingCheckFindsAStoreThatSkippedTheBarrier) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  for (bool barrier : {true, false}) {
    SCOPED_TRACE(barrier ? "through the barrier" : "without it");
    the->markVerify = true;
    the->markMisses = 0;
    sxSlot *head = nullptr, *hidden = nullptr;
    ASSERT_TRUE(Guarded([&] {
      uint16_t id = fxID(the, u"next");
      head = HeldObject(the);
      sxSlot* last = fxNextSlot(the, AppendChain(the, head, id, 1000), id, 0);
      hidden = LooseObject(the);
      fxReference(the, last, hidden);
      fxCollectGarbage(the);
      fxBeginMarking(the);
      EXPECT_TRUE(fxMarkingStep(the, 20));  // the head is marked, the tail not yet
      fxReference(the, fxNextSlot(the, head, fxID(the, u"moved"), 0), hidden);
      if (barrier) fxMarkBarrier(the, last);
      fxNull(the, last);
      fxCollect(the);
      fxFinishSweep(the);
    }));
    EXPECT_EQ(the->markMisses > 0, !barrier);
    EXPECT_EQ(hidden->kind, SX_INSTANCE_KIND);
    ASSERT_TRUE(Guarded([&] { fxStopHolding(the, head); }));
  }
}

// Left to the allocator, markings in steps begin before the heap runs dry
// and end by themselves while the graph keeps changing; the weak map's entry
// whose key is only reachable from its value goes, the other stays.
TEST_F(ScriptTest, AllocatorMarksInStepsWhileTheProgramRuns) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  for (int32_t rate : {2, 8, 64}) {
    SCOPED_TRACE(rate);
    ASSERT_TRUE(Remake(the, &host, 65536, 65536, 4096, 1024));
    host.Install(the);
    the->markVerify = true;
    GRAPH graph;
    MUTATOR mutator{graph, uint32_t(rate) * 7u, {}};
    int markings = 0;
    sxSlot *table = nullptr, *deadKey = nullptr, *liveKey = nullptr, *liveValue = nullptr;
    ASSERT_TRUE(Guarded([&] {
      graph.Build(the, 20000, 99);
      fxEnableGarbageCollection(the, 0);
      table = KeptWeakTableWithADeadCycle(the, &deadKey);
      liveKey = LooseObject(the);
      fxKeepObject(the, liveKey);
      liveValue = LooseObject(the);
      AddWeakEntry(the, table, liveKey, liveValue);
      fxEnableGarbageCollection(the, 1);
      fxCollectGarbage(the);
      the->markStepCells = rate;
      the->markStepFloor = 0;
      for (int round = 0; round < 400; round++) {
        bool was = the->marking != nullptr;
        mutator.Round(the, 50);
        for (int k = 0; k < 200; k++) LooseObject(the);  // garbage
        markings += !was && the->marking;
      }
      the->markStepCells = 0;
      fxCollectGarbage(the);
    }));
    EXPECT_GT(markings, 1);
    EXPECT_EQ(the->markMisses, 0);
    EXPECT_EQ(mutator.Wrong(std::vector<bool>(graph.objects.size(), true), false), 0);
    EXPECT_EQ(WeakEntries(table), 1);
    EXPECT_EQ(liveValue->kind, SX_INSTANCE_KIND);
    ExpectExactFreeList(the);
    ASSERT_TRUE(Guarded([&] { graph.Release(the); }));
  }
}

// A machine as made marks in steps, but only once its cells in use reach
// the floor: below it every collection stops the world.
TEST_F(ScriptTest, MarkingGoesInStepsFromTheFloorOnly) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  for (bool above : {false, true}) {
    SCOPED_TRACE(above);
    ASSERT_TRUE(Remake(the, &host, 65536, 65536, 4096, 1024));
    host.Install(the);
    EXPECT_EQ(the->markStepCells, SX_MARK_STEP_CELLS);
    EXPECT_EQ(the->markStepFloor, SX_MARK_STEP_FLOOR);
    the->markVerify = true;
    GRAPH graph;
    MUTATOR mutator{graph, 77u, {}};
    int markings = 0;
    ASSERT_TRUE(Guarded([&] {
      graph.Build(the, 20000, 99);
      fxCollectGarbage(the);
      // The graph's cells in use, as a floor just under or over them.
      the->markStepFloor = above ? the->currentHeapCount / 2 : the->currentHeapCount * 4;
      for (int round = 0; round < 400; round++) {
        bool was = the->marking != nullptr;
        mutator.Round(the, 50);
        for (int k = 0; k < 200; k++) LooseObject(the);  // garbage
        markings += !was && the->marking;
      }
      fxCollectGarbage(the);
    }));
    if (above)
      EXPECT_GT(markings, 1);
    else
      EXPECT_EQ(markings, 0);
    EXPECT_EQ(the->markMisses, 0);
    EXPECT_EQ(mutator.Wrong(std::vector<bool>(graph.objects.size(), true), false), 0);
    ExpectExactFreeList(the);
    ASSERT_TRUE(Guarded([&] { graph.Release(the); }));
  }
}

// Marking in steps, a growing live set grows the heap by an eighth at a time
// as collecting does, so that it costs few markings; the growth is put in use
// only as the allocator runs out (due cells first), and the heap ends
// exact, an eighth at most above what is live past the room a marking needs.
TEST_F(ScriptTest, MarkingInStepsGrowsALargeLiveSetInFewMarkings) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  struct CASE {
    int32_t rate;
    int fewest, most;  // markings to 400,000 live cells
  } cases[] = {{8, 10, 40}, {48, 20, 60}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.rate);
    ASSERT_TRUE(Remake(the, &host, 65536, 65536, 4096, 1024));
    the->markVerify = true;
    the->markStepCells = c.rate;
    the->markStepFloor = 0;  // in steps from the first cell
    int markings = 0;
    bool due = false, dueWhileCellsFree = false;
    sxSlot* head = nullptr;
    ASSERT_TRUE(Guarded([&] {
      head = HeldObject(the);
      sxSlot* at = head;
      uint16_t id = fxID(the, u"next");
      for (int i = 0; i < 1000; i++) {
        bool was = the->marking != nullptr;
        at = AppendChain(the, at, id, 200);
        for (int k = 0; k < 200; k++) LooseObject(the);  // garbage
        markings += !was && the->marking;
        due = due || the->heapDue > 0;
      }
      // Due cells wait while the free list and the blocks to sweep last.
      while (the->heapDue > 0 && (the->freeHeap || the->sweepHeap)) {
        int32_t before = the->maximumHeapCount;
        LooseObject(the);
        dueWhileCellsFree = dueWhileCellsFree || the->maximumHeapCount != before;
        if (the->marking) break;
      }
      the->markStepCells = 0;
      fxCollectGarbage(the);
    }));
    EXPECT_GE(markings, c.fewest);
    EXPECT_LE(markings, c.most);
    EXPECT_TRUE(due);
    EXPECT_FALSE(dueWhileCellsFree);
    EXPECT_EQ(the->markMisses, 0);
    EXPECT_GE(the->currentHeapCount, 400000);
    EXPECT_LT(the->maximumHeapCount + the->heapDue,
              the->currentHeapCount + the->currentHeapCount / 8 + the->currentHeapCount * 5 / 2 / c.rate + 1024);
    ExpectExactFreeList(the);
    ASSERT_TRUE(Guarded([&] { fxStopHolding(the, head); }));
  }
}

// Marking in steps over a live set that only grows, markings find the heap
// low: the room left for the next marking is part of the heap's growth, not
// added to it, so the cells left after a marking are at most the larger of
// that room and what was left when it began (the most, cells in use over
// four times the rate) and an eighth more.
TEST_F(ScriptTest, MarkingInStepsGrowsTheHeapByTheLargerOfRoomAndStep) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  for (int32_t rate : {48, 64}) {
    SCOPED_TRACE(rate);
    ASSERT_TRUE(Remake(the, &host, 65536, 65536, 4096, 1024));
    the->markVerify = true;
    the->markStepCells = rate;
    the->markStepFloor = 0;
    int ended = 0;
    int64_t worst = 0;  // cells left over the bound, at the worst
    sxSlot* head = nullptr;
    ASSERT_TRUE(Guarded([&] {
      head = HeldObject(the);
      sxSlot* at = head;
      uint16_t id = fxID(the, u"next");
      for (int i = 0; i < 1000; i++) {
        bool was = the->marking != nullptr;
        at = AppendChain(the, at, id, 200);
        if (!was || the->marking) continue;
        ended++;
        int64_t cur = the->currentHeapCount, heap = the->maximumHeapCount;
        int64_t left = heap + the->heapDue - cur;
        int64_t bound = std::max(cur * 5 / 2 / rate, cur * 5 / 4 / rate + std::max<int64_t>(1024, heap / 8)) + 1024;
        worst = std::max(worst, left - bound);
      }
      the->markStepCells = 0;
      fxCollectGarbage(the);
    }));
    EXPECT_GE(ended, 5);
    EXPECT_LE(worst, 0);
    EXPECT_EQ(the->markMisses, 0);
    ExpectExactFreeList(the);
    ASSERT_TRUE(Guarded([&] { fxStopHolding(the, head); }));
  }
}

// Marking in steps, the heap grows by a share of the cells found live, not of
// its own size, which holds the room kept for the next marking: after each
// marking the cells left are at most that room or half of it and the share
// of the live cells (a share of the whole heap, with a share of 1, passes
// that bound by the room itself). Once the live set is small again, a
// program making only garbage never grows the heap.
TEST_F(ScriptTest, MarkingInStepsGrowsTheHeapInProportionToTheLiveSet) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  constexpr int32_t rate = 48;
  for (int32_t share : {1, 2, 8}) {
    SCOPED_TRACE(share);
    ASSERT_TRUE(Remake(the, &host, 65536, 65536, 4096, 1024));
    the->markVerify = true;
    the->markStepCells = rate;
    the->markStepFloor = 0;
    the->heapGrowthShare = share;
    int ended = 0;
    int64_t worst = INT64_MIN;  // cells left over the bound, at the worst
    int64_t grownWhileSmall = 0;
    sxSlot *head = nullptr, *small = nullptr;
    ASSERT_TRUE(Guarded([&] {
      small = HeldObject(the);
      AppendChain(the, small, fxID(the, u"next"), 1000);
      head = HeldObject(the);
      sxSlot* at = head;
      uint16_t id = fxID(the, u"next");
      for (int i = 0; i < 1000; i++) {
        bool was = the->marking != nullptr;
        at = AppendChain(the, at, id, 200);
        for (int k = 0; k < 100; k++) LooseObject(the);  // garbage
        if (!was || the->marking) continue;
        ended++;
        int64_t cur = the->currentHeapCount;
        int64_t left = int64_t(the->maximumHeapCount) + the->heapDue - cur;
        int64_t room = cur * 5 / 2 / rate;
        int64_t bound = std::max(room, room / 2 + std::max<int64_t>(1024, cur / share)) + 1024;
        worst = std::max(worst, left - bound);
      }
      fxStopHolding(the, head);
      // The marking under way, and the one after, may still find the chain.
      for (int markings = 0; markings < 2;) {
        bool was = the->marking != nullptr;
        LooseObject(the);
        markings += was && !the->marking;
      }
      int64_t heap = int64_t(the->maximumHeapCount) + the->heapDue;
      for (int k = 0; k < 1000000; k++) LooseObject(the);
      grownWhileSmall = int64_t(the->maximumHeapCount) + the->heapDue - heap;
      the->markStepCells = 0;
      fxCollectGarbage(the);
    }));
    EXPECT_GE(ended, 5);
    EXPECT_LE(worst, 0);
    EXPECT_LE(grownWhileSmall, 0);
    EXPECT_EQ(the->markMisses, 0);
    ExpectExactFreeList(the);
    ASSERT_TRUE(Guarded([&] { fxStopHolding(the, small); }));
  }
}

// Runs step() on a machine holding a chain of 100,000 objects, marking in
// steps of `rate` cells from its first cell, until step() says it is done;
// then no marking may have missed a cell and the free list must be exact.
template <class STEP>
void MarkInStepsBesideAChain(sxMachine*& the, TEST_HOST& host, int32_t rate, STEP step) {
  ASSERT_TRUE(Remake(the, &host, 65536, 65536, 4096, 1024));
  the->markVerify = true;
  sxSlot* head = nullptr;
  ASSERT_TRUE(Guarded(the, [&] {
    head = HeldObject(the);
    AppendChain(the, head, fxID(the, u"next"), 100000);
    fxCollectGarbage(the);
    the->markStepCells = rate;
    the->markStepFloor = 0;  // in steps from the first cell
    while (step()) {
    }
    the->markStepCells = 0;
  }));
  EXPECT_EQ(the->markMisses, 0);
  ASSERT_TRUE(Guarded(the, [&] {
    fxCollectGarbage(the);
    fxStopHolding(the, head);
  }));
  ExpectExactFreeList(the);
}

// Marking in steps, the sweep left from one marking is finished a block per
// cell made before the next begins, so that no beginning sweeps what is
// left at once.
TEST_F(ScriptTest, MarkingInStepsBeginsWithTheSweepDone) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  for (int32_t rate : {4, 48}) {
    SCOPED_TRACE(rate);
    int begun = 0, begunUnswept = 0, i = 0;
    MarkInStepsBesideAChain(the, host, rate, [&] {
      bool unswept = the->sweepHeap != nullptr, was = the->marking != nullptr;
      LooseObject(the);
      if (!was && the->marking) {
        begun++;
        begunUnswept += unswept;
      }
      return ++i < 2000000 && begun < 6;
    });
    EXPECT_EQ(begun, 6);
    EXPECT_EQ(begunUnswept, 0);
  }
}

// Marking in steps, the sweep a collection leaves is spread over the first
// half of the cells made before the next marking begins, not left to the
// moments before it: counted in cells made, from the end of each marking
// to the beginning of the next, with a text chunk made beside some cells.
TEST_F(ScriptTest, MarkingInStepsSweepsInTheFirstHalfOfTheWayToTheNext) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  for (int32_t rate : {4, 48}) {
    SCOPED_TRACE(rate);
    int cycles = 0, late = 0, i = 0;
    int64_t made = 0, ended = -1, swept = -1;
    MarkInStepsBesideAChain(the, host, rate, [&] {
      bool was = the->marking != nullptr;
      sxSlot* loose = LooseObject(the);
      if (i % 16 == 0) {
        fxPush(the)->kind = SX_REFERENCE_KIND;
        the->stack->value.reference = loose;
        AppendTextChunk(the, loose);
        fxPop(the);
      }
      made++;
      if (was && !the->marking) {
        ended = made;
        swept = -1;
      }
      if (ended >= 0 && swept < 0 && !the->sweepHeap && !the->chunkSweep.block) swept = made;
      if (!was && the->marking && ended >= 0) {
        cycles++;
        // Done by the middle of the way, a sixteenth to spare.
        if (swept < 0 || (swept - ended) * 16 > (made - ended) * 9) late++;
        ended = -1;
      }
      return ++i < 3000000 && cycles < 6;
    });
    EXPECT_EQ(cycles, 6);
    EXPECT_EQ(late, 0);
  }
}

// Marking in steps, chunks that run out outside a marking grow the blocks by
// what is asked rather than stop the world to collect everything: the first
// request, then up to a quarter of what the blocks hold; past that they
// collect as without steps.
TEST_F(ScriptTest, MarkingInStepsGrowsTheChunkBlocksBeforeCollecting) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  struct CASE {
    int32_t rate;  // 0: no steps
    bool grows;
  } cases[] = {{0, false}, {48, true}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.rate);
    ASSERT_TRUE(Remake(the, &host, 262144, 65536, 65536, 16384));
    int64_t held = 0, grown = 0;
    bool collected = false;
    ASSERT_TRUE(Guarded([&] {
      fxCollectGarbage(the);
      the->markStepCells = c.rate;
      the->markStepFloor = 0;  // in steps from the first cell
      held = ChunkSpace(the).second;
      // Chunks nothing holds; only a collection leaves blocks to sweep.
      for (int i = 0; i < 10000 && !collected; i++) {
        fxNewChunk(the, 16384);
        collected = the->sweepHeap != nullptr;
        if (!collected) grown = ChunkSpace(the).second - held;
      }
      the->markStepCells = 0;
    }));
    EXPECT_TRUE(collected);
    EXPECT_EQ(the->marking, nullptr);
    EXPECT_EQ(grown > 0, c.grows);
    EXPECT_LE(grown * 3, held + 65536 * 3);  // the first, then a quarter of the blocks, the growth included
  }
}

// Bytes the chunk blocks hold, free or not, without sweeping.
int64_t BlockBytes(const sxMachine* the) {
  int64_t held = 0;
  for (const sxBlock* block = the->firstBlock; block; block = block->next)
    held += (const uint8_t*)block->end - (const uint8_t*)(block + 1);
  return held;
}

// Chunks that run out while a marking in steps runs grow the blocks by a
// sixteenth of what they hold (or the increment, or what is asked), not by a
// quarter: the marking frees nothing before it ends, and each growth made
// then stays till the program's next stretch of garbage needs it.
TEST_F(ScriptTest, ChunkBlocksGrowBySixteenthsWhileAMarkingInStepsRuns) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  ASSERT_TRUE(Remake(the, &host, 262144, 65536, 65536, 16384));
  the->markVerify = true;
  int grown = 0;
  int64_t worst = INT64_MIN;  // a growth over its bound, at the worst
  sxSlot* head = nullptr;
  ASSERT_TRUE(Guarded([&] {
    head = HeldObject(the);
    AppendChain(the, head, fxID(the, u"next"), 300000);
    fxCollectGarbage(the);
    fxAllocateChunks(the, 4 << 20);
    fxGrowHeap(the, 1 << 20);  // room enough that the marking goes at the least rate
    the->markStepCells = 1;
    the->markStepFloor = 0;
    fxBeginMarking(the);
    ASSERT_NE(the->marking, nullptr);
    // Chunks nothing holds, but the marking keeps every one made meanwhile.
    // Up to blocks whose sixteenth is still short of a huge page, which a
    // larger piece is rounded to.
    for (int i = 0; i < 100000 && the->marking && BlockBytes(the) < (16 << 20); i++) {
      int64_t before = BlockBytes(the);
      fxNewChunk(the, 4096);
      int64_t growth = BlockBytes(the) - before;
      if (growth <= 0 || !the->marking) continue;
      grown++;
      worst = std::max(worst, growth - std::max<int64_t>(before / 16, 65536) - 16);
    }
    the->markStepCells = 0;
    fxCollectGarbage(the);
  }));
  EXPECT_GE(grown, 2);
  EXPECT_LE(worst, 0);
  EXPECT_EQ(the->markMisses, 0);
  ASSERT_TRUE(Guarded([&] { fxStopHolding(the, head); }));
}

// Marking in steps, chunks that outrun the blocks' allowance begin a marking
// in steps rather than a collection that stops the world, and the chunks made
// while it runs step it to its end with no cell made meanwhile; a kept
// text survives it whole.
TEST_F(ScriptTest, ChunksThatRunOutBeginAMarkingInSteps) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  const std::u16string text(300, u'k');
  for (int32_t rate : {0, 2}) {
    SCOPED_TRACE(rate);
    ASSERT_TRUE(Remake(the, &host, 262144, 65536, 65536, 16384));
    the->markVerify = true;
    bool marked = false, collected = false;
    int32_t made = -1;
    sxSlot* kept = nullptr;
    ASSERT_TRUE(Guarded([&] {
      kept = LooseObject(the);
      fxKeepObject(the, kept);
      sxSlot* name = fxNextSlot(the, kept, SX_ID_NAME, 0);
      fxCopyString(the, name, (const sxUnit*)text.data(), int32_t(text.size()));
      fxCollectGarbage(the);
      the->markStepCells = rate;
      the->markStepFloor = 0;  // in steps from the first cell
      for (int i = 0; i < 10000 && !collected; i++) {
        if (the->marking && made < 0) made = the->currentHeapCount;
        fxNewChunk(the, 16384);
        marked |= the->marking != nullptr;
        collected = the->sweepHeap != nullptr;
      }
      the->markStepCells = 0;
    }));
    EXPECT_TRUE(collected);
    EXPECT_EQ(marked, rate > 0);
    EXPECT_EQ(the->marking, nullptr);
    EXPECT_EQ(the->markMisses, 0);
    sxSlot* name = kept->next;
    ASSERT_TRUE(name && name->ID == SX_ID_NAME && name->kind == SX_STRING_KIND);
    EXPECT_EQ(std::u16string((const char16_t*)name->value.string.data, size_t(name->value.string.length)), text);
  }
}

// A marking in steps begun as the cells ran low is stepped by the cells
// made, not by chunks taken from the free room: a program whose chunks
// outweigh its cells spreads each marking over its cells instead of
// crowding it into a few steps. Once the chunks run out and the blocks grow,
// chunks step it too, to its end with no cell made.
TEST_F(ScriptTest, ChunksTakenFromFreeRoomLeaveTheMarkingToTheCells) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  ASSERT_TRUE(Remake(the, &host, 262144, 65536, 65536, 16384));
  the->markVerify = true;
  sxSlot* head = nullptr;
  bool onAfterRoom = false, endedByChunks = false, endedByCells = false;
  ASSERT_TRUE(Guarded([&] {
    head = HeldObject(the);
    AppendChain(the, head, fxID(the, u"next"), 20000);
    fxCollectGarbage(the);
    fxAllocateChunks(the, 8 << 20);
    the->markStepCells = 48;
    the->markStepFloor = 0;
    fxBeginMarking(the);
    ASSERT_NE(the->marking, nullptr);
    // 4 MiB of chunks from the free room: as cells, 131,072, at 48 marks
    // each far more than the 60,000 cells to mark.
    const int64_t blocks = BlockBytes(the);
    for (int i = 0; i < 1024; i++) fxNewChunk(the, 4096);
    onAfterRoom = the->marking != nullptr && BlockBytes(the) == blocks;
    // Cells end it.
    for (int i = 0; i < 100000 && the->marking; i++) fxNewSlot(the);
    endedByCells = the->marking == nullptr;
    // Chunks past the free room, with no cell made, end the next one.
    fxBeginMarking(the);
    for (int i = 0; i < 100000 && the->marking; i++) fxNewChunk(the, 4096);
    endedByChunks = the->marking == nullptr;
    the->markStepCells = 0;
    fxCollectGarbage(the);
  }));
  EXPECT_TRUE(onAfterRoom);
  EXPECT_TRUE(endedByCells);
  EXPECT_TRUE(endedByChunks);
  EXPECT_EQ(the->markMisses, 0);
  ASSERT_TRUE(Guarded([&] { fxStopHolding(the, head); }));
}

// Texts named by many cells, among dead texts whose chunks the sweep
// poisons, keep their chunks and their units through a whole collection,
// one shared with helpers and a marking in steps during which texts are
// replaced (the old ones through the barrier, the new ones made meanwhile).
TEST_F(ScriptTest, TextsOfManyCellsKeepTheirChunksThroughEveryMarking) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  enum MODE { kWhole, kShared, kInSteps };
  for (MODE mode : {kWhole, kShared, kInSteps}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(Remake(the, &host, 65536, 65536, 4096, 1024));
    host.Install(the);
    the->markStepCells = 0;  // the test steps the marking, not the allocator
    the->markVerify = true;
    the->markHelpers = mode == kShared ? 3 : -1;
    the->markShareFloor = 1;
    // The texts are made before the guarded part: it holds no string of its own.
    std::vector<std::u16string> units[2];
    for (int round = 0; round < 2; round++)
      for (int i = 0; i < 3000; i++) {
        std::string bytes = "text " + std::to_string(i) + " of round " + std::to_string(round);
        units[round].emplace_back(bytes.begin(), bytes.end());
      }
    std::vector<std::pair<sxSlot*, const std::u16string*>> texts;
    sxSlot* head = nullptr;
    int replaced = 0;
    ASSERT_TRUE(Guarded([&] {
      uint16_t next = fxID(the, u"next"), text = fxID(the, u"text");
      head = HeldObject(the);
      sxSlot* at = head;
      for (int i = 0; i < 3000; i++) {
        at = AppendChain(the, at, next, 1);
        sxSlot* property = fxNextSlot(the, at, text, 0);
        const std::u16string& made = units[0][size_t(i)];
        fxCopyString(the, property, made.c_str(), int32_t(made.size()));
        texts.push_back({property, &made});
        sxSlot garbage;
        fxCopyString(the, &garbage, made.c_str(), int32_t(made.size()));  // dead at once
      }
      if (mode != kInSteps) {
        fxCollectGarbage(the);
        return;
      }
      fxCollectGarbage(the);
      fxBeginMarking(the);
      for (int step = 0; fxMarkingStep(the, 50); step++) {
        auto& [property, expected] = texts[size_t(step * 7) % texts.size()];
        fxMarkBarrier(the, property);
        expected = &units[1][size_t(step) % units[1].size()];
        fxCopyString(the, property, expected->c_str(), int32_t(expected->size()));
        replaced++;
      }
      fxCollect(the);
      fxFinishSweep(the);
      fxCollectGarbage(the);
    }));
    EXPECT_GT(replaced, mode == kInSteps ? 20 : -1);
    EXPECT_EQ(the->markMisses, 0);
    int wrong = 0;
    for (const auto& [property, expected] : texts)
      wrong += property->kind != SX_STRING_KIND || std::u16string(property->value.string.data) != *expected;
    EXPECT_EQ(wrong, 0);
    ASSERT_TRUE(Guarded([&] { fxStopHolding(the, head); }));
  }
}

namespace {

// Whether the system faults memory in ahead of use on request.
bool SystemPrefaults() {
#ifdef MADV_POPULATE_WRITE
  long page = sysconf(_SC_PAGESIZE);
  void* probe = mmap(nullptr, size_t(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (probe == MAP_FAILED) return false;
  bool populates = madvise(probe, size_t(page), MADV_POPULATE_WRITE) == 0;
  munmap(probe, size_t(page));
  return populates;
#else
  return false;
#endif
}

// The pages of the block from data on not in, or -1 when mincore fails.
int64_t PagesNotIn(uint8_t* data, uint8_t* end) {
  long page = sysconf(_SC_PAGESIZE);
  uint8_t* from = (uint8_t*)(uintptr_t(data) & ~uintptr_t(page - 1));
  size_t pages = size_t((end - from + page - 1) / page);
  std::vector<unsigned char> resident(pages);
  if (mincore(from, pages * size_t(page), resident.data()) != 0) return -1;
  return std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return !(r & 1); });
}

// Makes a chunk of some megabytes, writes its first pages only and waits for
// the prefaults: answers the pages of its block not in and the bytes not as
// written, or -1 when the chunk cannot be made. The rest reads zero on a
// fresh block; on a block a deleted machine kept (an earlier test's, of the
// same size) its free bytes may read as poison too.
int64_t PrefaultMisses(sxMachine* the, int megabytes) {
  const int64_t kBytes = (int64_t(megabytes) << 20) + 4096 * 3;
  constexpr int64_t kWritten = 16 * 4096;
  uint8_t* data = nullptr;
  if (!Guarded(the, [&] { data = (uint8_t*)fxNewChunk(the, kBytes); }) || !data) return -1;
  for (int64_t i = 0; i < kWritten; i++) data[i] = uint8_t(i * 7);
  fxSettlePrefaults();
  sxBlock* block = the->firstBlock;
  while (block && !(data > (uint8_t*)block && data < block->end)) block = block->next;
  if (!block) return -1;
  int64_t misses = PagesNotIn((uint8_t*)block, block->end);
  if (misses < 0) return -1;
  for (int64_t i = 0; i < kWritten; i++) misses += data[i] != uint8_t(i * 7);
  for (int64_t i = kWritten; i < kBytes; i += 4096) misses += data[i] != 0 && data[i] != 0xFD;
  return misses;
}

}  // namespace

// A fresh chunk block of several huge pages is faulted in ahead of the
// allocator, past the huge page it takes at once, and the chunk written
// before keeps every byte.
TEST_F(ScriptTest, FreshChunkBlockIsFaultedInAheadOfUse) {
  if (!SystemPrefaults()) GTEST_SKIP() << "the system cannot fault memory in ahead";
  EXPECT_EQ(PrefaultMisses(the, 7), 0);
}

// A kept chunk block whose large dead run went back to the system is
// faulted in again for the machine that takes it.
TEST_F(ScriptTest, AKeptChunkBlockIsFaultedInAgainForItsNextMachine) {
  if (!SystemPrefaults()) GTEST_SKIP() << "the system cannot fault memory in ahead";
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  constexpr int32_t Chunks = 14 << 20;
  ASSERT_TRUE(Remake(the, &host, Chunks, 65536, 32768, 1024));
  host.Install(the);
  ASSERT_TRUE(Guarded([&] {
    std::memset(fxNewChunk(the, 4 << 20), 1, 4 << 20);
    fxCollectGarbage(the);
    fxCollectGarbage(the);
  }));
  fxSettlePrefaults();
  std::set<sxBlock*> before;
  for (sxBlock* block = the->firstBlock; block; block = block->next) before.insert(block);
  ASSERT_TRUE(Remake(the, &host, Chunks, 65536, 32768, 1024));
  host.Install(the);
  fxSettlePrefaults();
  int reused = 0;
  for (sxBlock* block = the->firstBlock; block; block = block->next) {
    if (!before.count(block)) continue;
    reused++;
    EXPECT_EQ(PagesNotIn((uint8_t*)block, block->end), 0);
  }
  EXPECT_GT(reused, 0);
}

// A child forked while the thread that faults memory in runs gets one of
// its own: its fresh blocks are faulted in too, and nothing waits forever.
TEST_F(ScriptTest, AForkedChildFaultsItsFreshBlocksInToo) {
  if (!SystemPrefaults()) GTEST_SKIP() << "the system cannot fault memory in ahead";
  ASSERT_EQ(PrefaultMisses(the, 5), 0);
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    alarm(60);  // a child that hangs dies of it, and the test fails
    _exit(PrefaultMisses(the, 9) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
