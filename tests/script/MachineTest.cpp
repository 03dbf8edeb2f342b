// The machine: cell layout, creation with the host's sizes, failure of any
// allocation during creation, and deletion.
#include <cstddef>
#include <cstring>

#include "ScriptKit.h"

// Checks the slot as plain memory first, then the value setters, then whole machines. Apart from
// the setter test, which uses the fixture's machine, each test that gets a machine from
// fxCreateMachine deletes it itself. The failure test also relies on a setting outside any
// machine, which fxFailAllocationAfter arms and a call with 0 disarms.
TEST(ScriptSlot, LayoutIsTheOneTheBindingsRead) {
  EXPECT_EQ(sizeof(sxSlot), 32u);
  EXPECT_EQ(offsetof(sxSlot, next), 0u);
  EXPECT_EQ(offsetof(sxSlot, ID), 8u);
  EXPECT_EQ(offsetof(sxSlot, kind), 10u);
  EXPECT_EQ(offsetof(sxSlot, flag), 11u);
  EXPECT_EQ(offsetof(sxSlot, value), 16u);
  // Value words: a string's length sits in the low half of word 1.
  sxSlot slot{};
  slot.value.string.length = 0x12345678;
  uint64_t w1;
  // The value starts at byte 16 and its words are 8 bytes long, so word 1 starts at 24. The low
  // half is its first four bytes on a little-endian machine.
  std::memcpy(&w1, (char*)&slot + 24, 8);
  EXPECT_EQ(uint32_t(w1), 0x12345678u);
}

TEST_F(ScriptTest, ValueSettersStoreWhatTheKindSays) {
  sxSlot slot{};
  // The byte is stored as given: 0xFF stays -1 and 2 stays 2. Code that reads it must test for
  // nonzero, not compare with 1.
  fxBoolean(the, &slot, int8_t(0xFF));
  EXPECT_EQ(slot.kind, SX_BOOLEAN_KIND);
  EXPECT_EQ(slot.value.boolean, -1);
  EXPECT_TRUE(fxToBoolean(the, &slot));
  fxBoolean(the, &slot, 2);
  EXPECT_EQ(slot.value.boolean, 2);
  fxUnsigned(the, &slot, 2147483648u);
  // 2147483648 is one more than a 32-bit signed integer holds, so it becomes a number. 2147483647
  // still fits.
  EXPECT_EQ(slot.kind, SX_NUMBER_KIND);
  EXPECT_EQ(slot.value.number, 2147483648.0);
  fxUnsigned(the, &slot, 2147483647u);
  EXPECT_EQ(slot.kind, SX_INTEGER_KIND);
  EXPECT_EQ(slot.value.integer, 2147483647);
}

TEST(ScriptMachine, HostSizesFillTheReservedCells) {
  TEST_HOST host;
  sxMachine* the = fxCreateMachine(4194304, 1048576, 65536, 16384, 49152, 12288, &host);
  ASSERT_NE(the, nullptr);
  EXPECT_EQ(the->collectFlag, SX_COLLECT_ENABLED);
  EXPECT_EQ(the->firstJump, nullptr);
  EXPECT_EQ(the->owner, &host);
  EXPECT_EQ(the->stackTop - the->stackBottom, 49152);
  EXPECT_EQ(the->cells, the->stackTop - SX_RESERVED_CELLS);
  // Creation leaves nothing pushed. The reserved cells fill the top of the stack, and the free
  // room lies below them.
  EXPECT_EQ(the->stack, the->cells);
  EXPECT_EQ(the->keyIndex, SX_CREATED_KEY_COUNT);
  EXPECT_EQ(the->keyCount, 12288);
  EXPECT_EQ(the->minimumChunksSize, 1048576 - 16);
  // The first block holds exactly the initial bytes.
  EXPECT_EQ(the->firstBlock->end - (uint8_t*)the->firstBlock, 4194304);
  EXPECT_EQ(the->firstBlock->next, nullptr);

  auto filled = [&](int cell) { return fxCell(the, cell)->kind != SX_UNDEFINED_KIND; };
  for (int cell : {0, 1, 2, 3, 4, 6, 11}) EXPECT_TRUE(filled(cell)) << cell;
  for (int cell = 13; cell <= 20; cell++) EXPECT_TRUE(filled(cell)) << cell;
  for (int cell = 22; cell <= 38; cell++) EXPECT_TRUE(filled(cell)) << cell;
  for (int cell = 93; cell <= 130; cell++) {
    // These three are left out of both checks, so they may be filled or empty.
    if (cell == 110 || cell == 129 || cell == 130) continue;
    EXPECT_TRUE(filled(cell)) << cell;
  }
  for (int cell : {5, 7, 8, 9, 12, 21}) EXPECT_FALSE(filled(cell)) << cell;
  for (int cell = 39; cell <= 92; cell++) EXPECT_FALSE(filled(cell)) << cell;

  // The prototypes chain as the built-ins expect.
  auto instance = [&](int cell) { return fxGetInstance(the, fxCell(the, cell)); };
  sxSlot* object = instance(SX_OBJECT_PROTOTYPE_CELL);
  EXPECT_EQ(object->value.instance.prototype, nullptr);
  EXPECT_EQ(instance(SX_FUNCTION_PROTOTYPE_CELL)->value.instance.prototype, object);
  EXPECT_TRUE(fxIsFunction(instance(SX_FUNCTION_PROTOTYPE_CELL)));
  EXPECT_EQ(instance(SX_ERROR_PROTOTYPE_CELL)->value.instance.prototype, object);
  for (int cell = SX_EVAL_ERROR_PROTOTYPE_CELL; cell <= SX_URI_ERROR_PROTOTYPE_CELL; cell++)
    EXPECT_EQ(instance(cell)->value.instance.prototype, instance(SX_ERROR_PROTOTYPE_CELL));
  EXPECT_EQ(the->global, instance(SX_GLOBAL_CELL));
  EXPECT_EQ(the->global->next->kind, SX_GLOBAL_KIND);
  EXPECT_EQ(instance(SX_MODULES_CELL)->next->kind, SX_WEAK_SET_KIND);
  // Without a prototype, a lookup here cannot meet properties inherited from Object.prototype.
  EXPECT_EQ(instance(SX_PRESENT_IMPORTS_CELL)->value.instance.prototype, nullptr);
  EXPECT_EQ(fxCell(the, SX_EMPTY_STRING_CELL)->kind, SX_STRING_X_KIND);
  EXPECT_EQ(fxCell(the, SX_EMPTY_STRING_CELL)->value.string.length, 0);
  fxDeleteMachine(the);
}

// Each call with six sizes spoils one value of a set with which the next test does create a
// machine, so the refusal must come from that value.
TEST(ScriptMachine, UnsoundSizesAreRefused) {
  EXPECT_EQ(fxCreateMachine(65536, 65536, 4096, 1024, 100, 2048), nullptr);  // no room past the reserved cells
  EXPECT_EQ(fxCreateMachine(65536, 65536, 4096, 1024, 4096, 0), nullptr);
  EXPECT_EQ(fxCreateMachine(-1, 65536, 4096, 1024, 4096, 2048), nullptr);
  EXPECT_EQ(fxCreateMachine(nullptr, nullptr), nullptr);
}

// Every allocation of creation failing in turn: creation answers null and
// leaves nothing behind (LeakSanitizer checks at exit).
TEST(ScriptMachine, EachFailingAllocationFailsCreationCleanly) {
  // Starts at 1 because 0 turns the failure off.
  long n = 1;
  for (; n < 10000; n++) {
    fxFailAllocationAfter(n);
    sxMachine* the = fxCreateMachine(65536, 65536, 4096, 1024, 4096, 2048);
    bool struck = fxAllocationFailed();
    fxFailAllocationAfter(0);
    // No failure struck, so n has passed the last allocation that creation makes. With nine
    // allocations, rounds 1 to 9 must fail and round 10 ends the loop.
    if (!struck) {
      ASSERT_NE(the, nullptr);
      fxDeleteMachine(the);
      break;
    }
    EXPECT_EQ(the, nullptr) << "allocation " << n;
  }
  EXPECT_GT(n, 5);  // the state, stack, block, heap and three tables at least
  // The bound turns a creation that never succeeds into a failed test instead of an endless loop.
  EXPECT_LT(n, 10000);
}

TEST(ScriptMachine, CreationGrowsHeapsWhenTheInitialOnesAreTooSmall) {
  // The stack stays at 200 because a size of 100 leaves no room past the reserved cells. The heap
  // and the key table start far too small, and 16 keys must grow to hold every built-in ID.
  sxMachine* the = fxCreateMachine(64, 64, 16, 8, 200, 16);
  ASSERT_NE(the, nullptr);
  EXPECT_EQ(the->keyIndex, SX_CREATED_KEY_COUNT);
  EXPECT_GE(the->keyCount, SX_ID_COUNT);
  EXPECT_GT(the->maximumHeapCount, 16);  // grew past the 16 cells asked
  fxDeleteMachine(the);
}

TEST(ScriptMachine, DeletingNothingDoesNothing) { fxDeleteMachine(nullptr); }
