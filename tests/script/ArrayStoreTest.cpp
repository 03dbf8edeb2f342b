// The array store: space growth, dense and sparse elements, lengths and
// their truncation, refusals on frozen arrays, and arguments objects.
#include <cmath>

#include "ObjectKit.h"

namespace {

// Reads a parameter through the sloppy arguments object of its own frame:
// parameter 0 lives in a closure cell, parameter 1 in a plain cell.
sxSlot* gArguments;
// The cell behind parameter 0, published by MakesSloppyArguments so that the test can compare
// addresses with it and change the parameter from outside.
sxSlot* gShared;
// Host function that lays out a frame by hand, as the sloppy constructor expects to find it. With
// two parameters, parameter 0 lies at scope + 2 and parameter 1 at scope + 1, so the order of the
// pushes matters, and the scope cell must be pushed after both. The prototype is pushed last,
// right before the constructor call.
void MakesSloppyArguments(sxMachine* the) {
  sxSlot* savedScope = the->scope;
  gShared = fxNewSlot(the);
  fxInteger(the, gShared, 1);
  sxSlot* first = fxPush(the);
  first->kind = SX_CLOSURE_KIND;
  first->value.closure = gShared;
  fxInteger(the, fxPush(the), 2);
  the->scope = fxPush(the);  // parameter i lies count - i cells above the scope
  fxPushSlot(the, fxCell(the, SX_SLOPPY_ARGUMENTS_PROTOTYPE_CELL));
  gArguments = fxNewArgumentsSloppyInstance(the, 2);
  // The object has to outlive this call, since the test examines it after the function has
  // returned.
  fxKeepObject(the, gArguments);
  // The scope was pointed at the hand-made cells only for the constructor; the running frame needs
  // its own back before the return.
  the->scope = savedScope;
}

// Needs no parameter cells or scope, unlike the sloppy version: the elements are copies of the
// arguments passed in the call.
void MakesStrictArguments(sxMachine* the) {
  fxPushSlot(the, fxCell(the, SX_STRICT_ARGUMENTS_PROTOTYPE_CELL));
  gArguments = fxNewArgumentsStrictInstance(the);
  fxKeepObject(the, gArguments);
}

}  // namespace

// The steps run on one store, and each starts from the space the one before left. An empty store
// takes the exact size, 5 for 5. A store that has to grow again rounds up to a power of two, 6 to
// 8 and 9 to 16, while 16 fits without a change. Shrinking cuts the space to the size.
TEST_F(ObjectTest, StoreSpaceGrowsByPowersOfTwoAndShrinksExactly) {
  ASSERT_TRUE(Guarded([&] {
    // An array instance is followed by its store cell and then by its length cell; the tests in
    // this file reach both through next.
    sxSlot* store = NewArray()->next;
    struct STEP {
      int32_t size, space;
    } steps[] = {{0, 0}, {5, 5}, {6, 8}, {9, 16}, {16, 16}, {17, 32}, {3, 3}, {0, 0}};
    for (const STEP& step : steps) {
      fxSetArraySize(the, store, step.size);
      EXPECT_EQ(fxGetArraySize(the, store), step.size);
      EXPECT_EQ(fxGetArraySpace(the, store), step.space) << step.size;
    }
    // Size 0 holds no chunk at all, not an empty one.
    EXPECT_EQ(store->value.array.address, nullptr);
  }));
  // One element past the largest space a chunk holds overflows before any
  // space is taken (the size stands in for a full store).
  sxSlot* store = nullptr;
  ASSERT_TRUE(Guarded([&] { store = NewArray()->next; }));
  // Only the count is changed and the address stays null, so no elements may be touched until the
  // count is set back.
  store->value.array.length = SX_MAX_STORE_SPACE;
  EXPECT_FALSE(Guarded([&] { fxSetArraySize(the, store, SX_MAX_STORE_SPACE + 1); }));
  EXPECT_EQ(ExceptionMessage(), "array overflow");
  EXPECT_EQ(ExceptionPrototype(), CellInstance(SX_RANGE_ERROR_PROTOTYPE_CELL));
  // Still null: the refusal came before any allocation.
  EXPECT_EQ(store->value.array.address, nullptr);
  // Makes the count agree with the null address again before anything else walks this array.
  store->value.array.length = 0;
}

TEST_F(ObjectTest, ElementsAreFoundByPositionOrByScan) {
  ASSERT_TRUE(Guarded([&] {
    sxSlot* array = NewArray();
    sxSlot* store = array->next;
    // fxSetArrayProperty answers the cell for an index and creates it if needed; the caller then
    // fills in the value.
    for (int32_t i = 0; i < 3; i++) fxInteger(the, fxSetArrayProperty(the, array, store, i), i * 10);
    EXPECT_EQ(fxGetArrayLength(the, array, store), 3);
    EXPECT_EQ(fxGetRegularArray(the, array), store);
    EXPECT_EQ(fxDeleteArrayProperty(the, store, 1), 1);
    // The size counts the elements stored, while the length below stays 3. The two differ as soon
    // as there is a hole.
    EXPECT_EQ(fxGetArraySize(the, store), 2);
    EXPECT_EQ(fxGetArrayProperty(the, store, 1), nullptr);
    // Element 2 now sits at position 1 of the store, so it has to be found by the index kept in
    // its cell.
    ASSERT_NE(fxGetArrayProperty(the, store, 2), nullptr);
    EXPECT_EQ(fxGetArrayProperty(the, store, 2)->value.integer, 20);
    EXPECT_EQ(fxGetArrayLength(the, array, store), 3);  // a hole, not a shorter array
    // A regular array is one without holes. Null tells the caller that position and index can't be
    // taken as equal.
    EXPECT_EQ(fxGetRegularArray(the, array), nullptr);
    // Inserting keeps the order.
    fxInteger(the, fxSetArrayProperty(the, array, store, 1), 11);
    EXPECT_EQ(Elements(array), (std::vector<std::string>{"0", "11", "20"}));
    sxSlot* far = NewArray();
    // Index 10 in an empty array stores a single cell that carries its index, not eleven cells.
    sxSlot* cell = fxSetArrayProperty(the, far, far->next, 10);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->kind, SX_UNDEFINED_KIND);
    EXPECT_EQ(fxElementIndex(cell), 10);
    EXPECT_EQ(fxGetArrayLength(the, far, far->next), 11);
    EXPECT_EQ(fxGetRegularArray(the, far), nullptr);
    // A non-deletable element stays.
    cell->flag = SX_DONT_DELETE_FLAG;
    EXPECT_EQ(fxDeleteArrayProperty(the, far->next, 10), 0);
    // Deleting an element that doesn't exist counts as success; only an element that refuses gives
    // 0.
    EXPECT_EQ(fxDeleteArrayProperty(the, far->next, 9), 1);
  }));
}

TEST_F(ObjectTest, TruncationStopsAtANonDeletableElement) {
  ASSERT_TRUE(Guarded([&] {
    sxSlot* array = NewArray();
    sxSlot* store = array->next;
    for (int32_t i = 0; i < 3; i++) fxInteger(the, fxSetArrayProperty(the, array, store, i), i + 1);
    // A shortening that goes through answers the machine's scratch cell, and one that is blocked
    // answers null.
    EXPECT_EQ(fxSetArrayLength(the, store, 1, 1), &the->scratch);
    EXPECT_EQ(Elements(array), (std::vector<std::string>{"1"}));
    EXPECT_EQ(fxGetArrayLength(the, array, store), 1);
    for (int32_t i = 1; i < 3; i++) fxInteger(the, fxSetArrayProperty(the, array, store, i), i + 1);
    // Truncation to 0 runs from the end: element 2 goes, element 1 refuses, and element 0 is never
    // reached. The length ends one above the element that stayed, 1 + 1 = 2.
    fxGetArrayProperty(the, store, 1)->flag = SX_DONT_DELETE_FLAG;
    EXPECT_EQ(fxSetArrayLength(the, store, 0, 1), nullptr);
    EXPECT_EQ(Elements(array), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(fxGetArrayLength(the, array, store), 2);
  }));
}

TEST_F(ObjectTest, FrozenArraysRefuseGrowthAndLengthChanges) {
  ASSERT_TRUE(Guarded([&] {
    sxSlot* array = NewArray();
    sxSlot* store = array->next;
    fxInteger(the, fxSetArrayProperty(the, array, store, 0), 1);
    // store->next is the length cell, so this makes the length read-only. Index 1 would need a
    // length of 2 and is refused, while index 0 already exists.
    store->next->flag |= SX_DONT_SET_FLAG;
    EXPECT_EQ(fxSetArrayProperty(the, array, store, 1), nullptr);
    EXPECT_NE(fxSetArrayProperty(the, array, store, 0), nullptr);  // existing cells are answered
    array->flag |= SX_NOT_EXTENSIBLE_FLAG;
    // With the length writable again, the next refusal can only come from the instance being
    // non-extensible.
    store->next->flag &= uint8_t(~SX_DONT_SET_FLAG);
    EXPECT_EQ(fxSetArrayProperty(the, array, store, 5), nullptr);
    // The blocks below need the read-only length back.
    store->next->flag |= SX_DONT_SET_FLAG;
  }));
  EXPECT_FALSE(Guarded([&] {
    // The array is still on top of the machine's stack after the guarded step that made it, so the
    // later blocks fetch it from there.
    sxSlot* array = fxGetInstance(the, the->stack);
    fxSetArrayLength(the, array->next, 0, 1);
  }));
  EXPECT_EQ(ExceptionMessage(), "length: not writable");
  EXPECT_EQ(Elements(fxGetInstance(the, the->stack)), (std::vector<std::string>{"1"}));
  // Through the property code the refusal is the length cell itself.
  ASSERT_TRUE(Guarded([&] {
    sxSlot* array = fxGetInstance(the, the->stack);
    sxSlot value{};
    fxInteger(the, &value, 0);
    // The length cell comes back instead of null, so a caller has to look at its read-only flag
    // before writing to it. Nothing is thrown on this path, unlike the direct call above.
    EXPECT_EQ(fxSetProperty(the, array, SX_ID_LENGTH, -1, &value, 0), array->next->next);
  }));
}

// Uses a plain object, whose length is an ordinary property that can hold any value. Numbers are
// cut to integers and held between 0 and 2147483647, so 3.7 gives 3 and 1e12 gives the maximum.
// The string "4" is converted, NaN and "x" give 0, and a boolean gives 0 even when true.
TEST_F(ObjectTest, LengthsOfArrayLikesAreClamped) {
  struct CASE {
    int8_t kind;
    double number;
    const char16_t* text;
    int32_t length;
  } cases[] = {
      {SX_NUMBER_KIND, 3.7, nullptr, 3},           {SX_NUMBER_KIND, -5, nullptr, 0},
      {SX_NUMBER_KIND, NAN, nullptr, 0},           {SX_NUMBER_KIND, 1e12, nullptr, 2147483647},
      {SX_STRING_KIND, 0, u"4", 4},                {SX_INTEGER_KIND, -3, nullptr, 0},
      {SX_BOOLEAN_KIND, 1, nullptr, 0},            {SX_STRING_KIND, 0, u"x", 0},
  };
  for (const CASE& c : cases) {
    ASSERT_TRUE(Guarded([&] {
      sxSlot* object = NewObject();
      // Being the object's first property, the length cell is object->next, which is what the call
      // below passes.
      sxSlot* length = fxSetProperty(the, object, SX_ID_LENGTH, -1, nullptr, 0);
      if (c.kind == SX_STRING_KIND)
        fxCopyString(the, length, c.text, fxstrlen(c.text));
      else if (c.kind == SX_INTEGER_KIND)
        fxInteger(the, length, int32_t(c.number));
      else if (c.kind == SX_BOOLEAN_KIND)
        fxBoolean(the, length, 1);
      else
        fxNumber(the, length, c.number);
      EXPECT_EQ(fxGetArrayLength(the, object, object->next), c.length) << c.number;
      // Takes the case's object off the stack, so that the loop leaves nothing behind.
      fxPop(the);
    }));
  }
}

TEST_F(ObjectTest, ArrayLengthChecks) {
  struct CASE {
    double number;
    int32_t length;  // -1: invalid
  } cases[] = {{4294967296.0, -1}, {1.5, -1}, {-1, -1}, {7, 7}, {2147483647.0, 2147483647}, {NAN, -1}};
  for (const CASE& c : cases) {
    // -2 is neither a valid length nor the table's mark for an invalid one, so a check that
    // returned without storing a result would show.
    int32_t length = -2;
    bool ok = Guarded([&] {
      sxSlot value{};
      fxNumber(the, &value, c.number);
      // Unlike the reading of array-likes, this check doesn't clamp: a fraction, a negative
      // number, NaN or a value that is too large throws.
      length = fxCheckArrayLength(the, &value);
    });
    if (c.length < 0) {
      EXPECT_FALSE(ok) << c.number;
      EXPECT_EQ(ExceptionMessage(), "invalid length");
      EXPECT_EQ(ExceptionPrototype(), CellInstance(SX_RANGE_ERROR_PROTOTYPE_CELL));
    } else {
      EXPECT_TRUE(ok);
      EXPECT_EQ(length, c.length);
    }
  }
  // Through a descriptor, and refused beyond a kept element.
  ASSERT_TRUE(Guarded([&] {
    sxSlot* array = NewArray();
    // Index 4 makes the length 5 with one stored element, which the new length 2 then removes.
    fxInteger(the, fxSetArrayProperty(the, array, array->next, 4), 1);
    sxSlot descriptor{};
    fxInteger(the, &descriptor, 2);
    EXPECT_EQ(fxDefineObjectProperty(the, array, SX_ID_LENGTH, -1, &descriptor, 0), 1);
    EXPECT_EQ(fxGetArrayLength(the, array, array->next), 2);
    EXPECT_EQ(fxGetArraySize(the, array->next), 0);
    fxInteger(the, fxSetArrayProperty(the, array, array->next, 1), 1);
    fxGetArrayProperty(the, array->next, 1)->flag = SX_DONT_DELETE_FLAG;
    fxInteger(the, &descriptor, 0);
    // The answer is 0 and nothing is thrown. The length stays at 2, one above the element at index
    // 1 that can't be deleted.
    EXPECT_EQ(fxDefineObjectProperty(the, array, SX_ID_LENGTH, -1, &descriptor, 0), 0);
    EXPECT_EQ(fxGetArrayLength(the, array, array->next), 2);
  }));
}

TEST_F(ObjectTest, CachedChainsBecomeElementsAndEntriesArePairs) {
  ASSERT_TRUE(Guarded([&] {
    sxSlot* array = NewArray();
    // Starts at the length cell, so the four values are linked behind it as a chain and aren't in
    // the store yet.
    sxSlot* last = array->next->next;
    for (int32_t i = 0; i < 4; i++) last = fxNextIntegerProperty(the, last, 100 + i, 0, 0);
    // The length is set by hand, because linking cells to the chain doesn't change it and
    // fxCacheArray is about to make elements of them.
    array->next->next->value.integer = 4;
    fxCacheArray(the, array);
    // The chain is used up: its cells have become elements and nothing may follow the length cell.
    EXPECT_EQ(array->next->next->next, nullptr);
    EXPECT_EQ(Elements(array), (std::vector<std::string>{"100", "101", "102", "103"}));
    EXPECT_NE(fxGetRegularArray(the, array), nullptr);
    sxSlot key{}, value{}, result{};
    fxInteger(the, &key, 1);
    fxReference(the, &value, array);
    // Builds the pair [1, array] as a new array in result.
    fxConstructArrayEntry(the, &key, &value, &result);
    EXPECT_EQ(fxGetArrayLength(the, result.value.reference, result.value.reference->next), 2);
    // Finds the reference in the pair. The array itself holds only integers, so the same search
    // there gives 0.
    EXPECT_EQ(fxFindArrayReference(the, result.value.reference->next, &value), 1);
    EXPECT_EQ(fxFindArrayReference(the, array->next, &value), 0);
  }));
}

TEST_F(ObjectTest, SloppyArgumentsShareClosureParametersOnly) {
  ASSERT_TRUE(Guarded([&] { fxKeepObject(the, fxNewHostFunction(the, MakesSloppyArguments, 2, 0)); }));
  sxSlot* function = fxGetInstance(the, the->stack);
  // Three arguments for two parameters. The frame's cells hold 1 and 2 rather than the 7 and 8
  // passed, so the elements show their source: 1 and 2 come from the parameters and 9 from the
  // third argument.
  sxSlot arguments[3] = {};
  for (int i = 0; i < 3; i++) fxInteger(the, arguments + i, 7 + i);
  ASSERT_EQ(fxCallFunction(the, function, nullptr, 3, arguments, nullptr), 1);
  ASSERT_TRUE(Guarded([&] {
    // The variable cell stays rooted as its frame would keep it.
    sxSlot* root = fxPush(the);
    root->kind = SX_CLOSURE_KIND;
    root->value.closure = gShared;
    // Elements: the shared parameter, the plain parameter's copy, argument 2.
    EXPECT_EQ(fxGetArrayLength(the, gArguments, gArguments->next), 3);
    // The lookup follows the closure and answers the shared cell itself, not a copy. The write
    // below therefore shows on both sides.
    sxSlot* element0 = fxGetProperty(the, gArguments, 0, 0, SX_OWN);
    EXPECT_EQ(element0, gShared);
    EXPECT_EQ(fxSetProperty(the, gArguments, 0, 0, nullptr, 0), gShared);
    fxInteger(the, gShared, 5);
    EXPECT_EQ(fxGetProperty(the, gArguments, 0, 0, SX_OWN)->value.integer, 5);
    // Parameter 1 was in a plain cell, so its element is a copy taken when the object was made.
    EXPECT_EQ(fxGetProperty(the, gArguments, 0, 1, SX_OWN)->value.integer, 2);
    EXPECT_EQ(fxGetProperty(the, gArguments, 0, 2, SX_OWN)->value.integer, 9);
    // callee is the function, not enumerable.
    sxSlot* callee = fxOwnProperty(gArguments, SX_ID_CALLEE);
    ASSERT_NE(callee, nullptr);
    EXPECT_EQ(callee->value.reference, function);
    EXPECT_EQ(callee->flag, SX_DONT_ENUM_FLAG);
    // After deletion the parameter keeps its value and is no longer linked.
    EXPECT_EQ(fxDeleteObjectProperty(the, gArguments, 0, 0), 1);
    EXPECT_EQ(gShared->value.integer, 5);
    // The deletion cut the link, so index 0 gets a cell of its own and writes to it no longer
    // reach the parameter.
    sxSlot* fresh = fxSetProperty(the, gArguments, 0, 0, nullptr, 0);
    EXPECT_NE(fresh, gShared);
    // Making an element read-only unmaps it.
    sxSlot descriptor{};
    // No value is given, only the read-only flag, so the element has to keep the value it has.
    descriptor.kind = SX_NONE_KIND;
    descriptor.flag = SX_DONT_SET_FLAG;
    // Links the element to the parameter again by hand, since the next step needs a mapped element
    // to start from.
    fresh->kind = SX_CLOSURE_KIND;
    fresh->value.closure = gShared;
    EXPECT_EQ(fxDefineObjectProperty(the, gArguments, 0, 0, &descriptor, SX_DEFINE_WRITABLE), 1);
    // Reads the stored cell without following a closure, which shows whether the link itself is
    // gone.
    sxSlot* element = fxGetArrayProperty(the, gArguments->next, 0);
    EXPECT_EQ(element->kind, SX_INTEGER_KIND);
    EXPECT_EQ(element->value.integer, 5);
    EXPECT_TRUE(element->flag & SX_DONT_SET_FLAG);
    // The flag belongs to the element's own copy; on the shared cell it would have made the
    // parameter read-only too.
    EXPECT_FALSE(gShared->flag & SX_DONT_SET_FLAG);
  }));
}

TEST_F(ObjectTest, StrictArgumentsRefuseCalleeAndCaller) {
  ASSERT_TRUE(Guarded([&] { fxKeepObject(the, fxNewHostFunction(the, MakesStrictArguments, 0, 0)); }));
  sxSlot* function = fxGetInstance(the, the->stack);
  sxSlot argument{};
  fxInteger(the, &argument, 4);
  ASSERT_EQ(fxCallFunction(the, function, nullptr, 1, &argument, nullptr), 1);
  // Reading either name must throw, and the message says which one was read.
  for (uint16_t ID : {SX_ID_CALLEE, SX_ID_CALLER}) {
    EXPECT_FALSE(Guarded([&] {
      sxSlot receiver{}, result{};
      fxReference(the, &receiver, gArguments);
      // Goes through the full property read with a receiver, since looking the property up
      // wouldn't run what throws.
      fxGetInstanceProperty(the, gArguments, ID, -1, &receiver, &result);
    }));
    EXPECT_EQ(ExceptionMessage(), ID == SX_ID_CALLEE ? "arguments.callee (strict mode)" : "arguments.caller (strict mode)");
  }
  ASSERT_TRUE(Guarded([&] {
    // The elements themselves stay readable: 4 is the argument passed above.
    EXPECT_EQ(fxGetProperty(the, gArguments, 0, 0, SX_OWN)->value.integer, 4);
    sxSlot* length = fxOwnProperty(gArguments, SX_ID_LENGTH);
    EXPECT_EQ(length->flag, SX_DONT_ENUM_FLAG);  // an ordinary writable property
  }));
}

TEST_F(ObjectTest, ArrayTestLooksThroughProxies) {
  ASSERT_TRUE(Guarded([&] {
    sxSlot* array = NewArray();
    fxPush(the);
    sxSlot* proxy = fxNewProxyInstance(the);
    // A new proxy has no target yet, and the test must answer 0 for it instead of following a null
    // target.
    EXPECT_EQ(fxIsArray(the, proxy), 0);
    // The proxy's data is in the cell after its instance. Once the target is an array, the proxy
    // counts as one too.
    proxy->next->value.proxy.target = array;
    EXPECT_EQ(fxIsArray(the, proxy), 1);
    EXPECT_EQ(fxIsArray(the, nullptr), 0);
  }));
}
