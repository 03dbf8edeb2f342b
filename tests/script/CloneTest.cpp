// Structured clone, property copying and with-scope visibility.
#include "Objects.h"
#include "ScriptKit.h"

namespace {

// Appends a property to instance; the caller fills its value.
sxSlot* Add(sxMachine* the, sxSlot* instance, const char16_t* name) {
  // Linking behind the last property keeps the order of the calls, which the order check on the
  // clone depends on.
  return fxNextSlot(the, fxLastProperty(the, instance), fxID(the, name), 0);
}

sxSlot* Property(sxMachine* the, sxSlot* instance, const char16_t* name) {
  // Looks only at the instance itself, so an inherited value cannot pass for a copied one.
  return fxOwnProperty(instance, fxID(the, name));
}

// A new object inheriting from Object.prototype, left referenced on the stack.
sxSlot* PushObject(sxMachine* the) {
  // The prototype is pushed first and fxNewObjectInstance replaces it with the new object, so the
  // stack grows by one slot, not two.
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  return fxNewObjectInstance(the);
}

}  // namespace

TEST_F(ScriptTest, CloneCopiesTheGraphKeepingSharingAndCycles) {
  ASSERT_TRUE(Guarded([&] {
    sxSlot* source = PushObject(the);
    fxInteger(the, Add(the, source, u"a"), 1);
    fxCopyStringC(the, Add(the, source, u"b"), u"text");
    // A cycle of length one: the copy has to point at itself and not back at source.
    fxReference(the, Add(the, source, u"self"), source);
    sxSlot* child = PushObject(the);
    fxInteger(the, Add(the, child, u"x"), 3);
    fxReference(the, Add(the, source, u"child"), child);
    // The second reference to the same child. A clone that copied each reference separately would
    // give two children.
    fxReference(the, Add(the, source, u"again"), child);
    // The child can leave the stack now because source refers to it.
    fxPop(the);
    // An array-like element storage holding the object and a number.
    sxSlot* items = Add(the, source, u"items");
    sxSlot* elements = (sxSlot*)fxNewChunk(the, 2 * sizeof(sxSlot));
    // Clears the raw chunk. The null next left in the first element also serves as its index, 0.
    elements[0] = {};
    elements[1] = {};
    fxReference(the, &elements[0], source);
    fxInteger(the, &elements[1], 2);
    elements[1].next = (sxSlot*)uintptr_t(1);  // its index
    items->value.array = {elements, 2};
    // The kind is set last, once address and length are in place, so the slot does not read as an
    // array before it has a store.
    items->kind = SX_ARRAY_KIND;

    sxSlot* copy = fxCloneArgument(the, the->stack, nullptr);
    // The copy is also left in the result cell as a closure, which keeps it reachable until the
    // test holds it.
    EXPECT_EQ(fxCell(the, SX_RESULT_CELL)->kind, SX_CLOSURE_KIND);
    EXPECT_EQ(fxCell(the, SX_RESULT_CELL)->value.closure, copy);
    ASSERT_EQ(copy->kind, SX_REFERENCE_KIND);
    sxSlot* clone = copy->value.reference;
    EXPECT_NE(clone, source);
    // The prototype is shared with the source, not cloned.
    EXPECT_EQ(clone->value.instance.prototype, source->value.instance.prototype);
    // Gives the clone a root of its own before the collection that follows.
    fxHoldLocally(the, clone);
    fxCollectGarbage(the);  // the clone stands on its own roots
    EXPECT_EQ(Property(the, clone, u"a")->value.integer, 1);
    EXPECT_EQ(Text(Property(the, clone, u"b")), u"text");
    EXPECT_EQ(Property(the, clone, u"self")->value.reference, clone);
    sxSlot* childCopy = Property(the, clone, u"child")->value.reference;
    EXPECT_NE(childCopy, child);
    // Both properties must lead to the one copied child, as they did in the source.
    EXPECT_EQ(Property(the, clone, u"again")->value.reference, childCopy);
    EXPECT_EQ(Property(the, childCopy, u"x")->value.integer, 3);
    sxSlot* itemsCopy = Property(the, clone, u"items");
    EXPECT_NE(itemsCopy->value.array.address, elements);
    // References inside array elements are redirected to the clone just like those in properties.
    EXPECT_EQ(itemsCopy->value.array.address[0].value.reference, clone);
    EXPECT_EQ(itemsCopy->value.array.address[1].value.integer, 2);
    EXPECT_EQ(itemsCopy->value.array.address[1].next, (sxSlot*)uintptr_t(1));
    // Property order is kept.
    const char16_t* order[] = {u"a", u"b", u"self", u"child", u"again", u"items"};
    // Properties hang directly behind the instance slot in one chain, so walking next gives their
    // order.
    sxSlot* at = clone->next;
    for (const char16_t* name : order) {
      ASSERT_NE(at, nullptr);
      EXPECT_EQ(at->ID, fxID(the, name));
      at = at->next;
    }
    the->stack += 2;
  }));
}

// An array of numbers (and a transfer list of them) clones into element
// cells of its own; the original keeps its store of numbers.
TEST_F(ScriptTest, CloneOfAnArrayOfNumbersGetsCellsOfItsOwn) {
  ASSERT_TRUE(Guarded([&] {
    // The elements are pushed in order with their count on top; fxNewNumberArray takes these and
    // leaves the array in their place.
    fxInteger(the, fxPush(the), 1);
    fxNumber(the, fxPush(the), 2.5);
    fxInteger(the, fxPush(the), -1);
    fxInteger(the, fxPush(the), 3);
    fxNewNumberArray(the);
    sxSlot* source = the->stack->value.reference;
    // The slot right behind the instance holds the array store, and its pad tells whether the
    // store is made of plain numbers or of cells.
    sxSlot* store = source->next;
    ASSERT_EQ(store->pad, uint32_t(SX_NUMBER_STORE));
    // Remembered so that the test can show that cloning neither converted nor moved the original's
    // numbers.
    const void* numbers = store->value.array.address;
    sxSlot* options = PushObject(the);
    fxInteger(the, fxPush(the), 7);
    fxInteger(the, fxPush(the), 1);
    fxNewNumberArray(the);
    fxReference(the, Add(the, options, u"transfer"), the->stack->value.reference);
    // Drops the transfer array, now held by options, and brings options back to the top.
    fxPop(the);
    // The stack grows downwards, so stack + 1 is the slot pushed before options: the source array.
    sxSlot* copy = fxCloneArgument(the, the->stack + 1, options);
    ASSERT_EQ(copy->kind, SX_REFERENCE_KIND);
    sxSlot* clone = copy->value.reference;
    fxHoldLocally(the, clone);
    fxCollectGarbage(the);
    EXPECT_EQ(store->pad, uint32_t(SX_NUMBER_STORE));
    EXPECT_EQ(store->value.array.address, (const sxSlot*)numbers);
    sxSlot* cloned = clone->next;
    ASSERT_EQ(cloned->kind, SX_ARRAY_KIND);
    EXPECT_EQ(cloned->pad, uint32_t(SX_CELL_STORE));
    ASSERT_EQ(cloned->value.array.length, 3u);
    sxSlot* items = cloned->value.array.address;
    // The kind of each number survives: 1 comes back as an integer and 2.5 as a number.
    EXPECT_EQ(items[0].kind, SX_INTEGER_KIND);
    EXPECT_EQ(items[0].value.integer, 1);
    EXPECT_EQ(items[1].kind, SX_NUMBER_KIND);
    EXPECT_EQ(items[1].value.number, 2.5);
    EXPECT_EQ(items[2].value.integer, -1);
    EXPECT_EQ(items[2].next, (sxSlot*)uintptr_t(2));  // its index
    EXPECT_EQ(cloned->next->ID, SX_ID_LENGTH);
    EXPECT_EQ(cloned->next->value.integer, 3);
    the->stack += 2;
  }));
}

TEST_F(ScriptTest, CloneRefusesFunctionsAndNothing) {
  // Guarded gives false when the code inside throws, so false is the wanted outcome here.
  EXPECT_FALSE(Guarded([&] {
    sxSlot* source = PushObject(the);
    sxSlot* function = fxNewHostFunction(the, [](sxMachine*) {}, 0, 0);
    // The function sits in a property, so the refusal has to come from walking the graph and not
    // from a check of the argument alone.
    fxReference(the, Add(the, source, u"f"), function);
    fxPop(the);
    fxCloneArgument(the, the->stack, nullptr);
  }));
  EXPECT_EQ(ExceptionMessage(), "Cannot clone function");
  EXPECT_FALSE(Guarded([&] { fxCloneArgument(the, nullptr, nullptr); }));
  EXPECT_EQ(ExceptionMessage(), "Nothing to clone");
}

TEST_F(ScriptTest, CloneOfADeepChainNeedsNoNativeRecursion) {
  // With more than 400000 slots made below, a collection at every allocation would take far too
  // long.
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  // Large increments, so that the heap grows in few steps.
  fxDeleteMachine(the);
  // Takes the place of the fixture's machine in the same variable, so that the helpers and the
  // guard go on working with it.
  the = fxCreateMachine(65536, 1048576, 65536, 262144, 4096, 2048, &host);
  ASSERT_NE(the, nullptr);
  ASSERT_TRUE(Guarded([&] {
    uint16_t next = fxID(the, u"next");
    sxSlot* head = PushObject(the);
    sxSlot* at = head;
    for (int i = 0; i < 200000; i++) {
      // The property is linked behind the current object before the next object is allocated, so a
      // collection in fxNewSlot still finds it from head. The new object becomes reachable through
      // fxReference before anything else is allocated.
      sxSlot* property = fxNextSlot(the, at, next, 0);
      sxSlot* object = fxNewSlot(the);
      object->kind = SX_INSTANCE_KIND;
      object->value.instance = {nullptr, nullptr};
      fxReference(the, property, object);
      at = object;
    }
    sxSlot* copy = fxCloneArgument(the, the->stack, nullptr);
    int length = 0;
    // Each object has at most one property, the link to the next. The last has none, which ends
    // the walk.
    for (sxSlot* c = copy->value.reference; c; c = c->next ? c->next->value.reference : nullptr) {
      EXPECT_NE(c, head);
      length++;
    }
    // The head and the 200000 objects linked after it.
    EXPECT_EQ(length, 200001);
    fxPop(the);
  }));
}

TEST_F(ScriptTest, CopyObjectOverwritesNamedPropertiesAndAppendsTheRest) {
  ASSERT_TRUE(Guarded([&] {
    sxSlot* target = PushObject(the);
    fxInteger(the, Add(the, target, u"a"), 1);
    // The source lies on top of the target, the order in which fxCopyObject expects its two
    // operands.
    sxSlot* source = PushObject(the);
    fxInteger(the, Add(the, source, u"b"), 2);
    // Comes after b here but before it in the target, so the copy must find a by its key and not
    // by position.
    fxInteger(the, Add(the, source, u"a"), 3);
    sxSlot* index = fxNextSlot(the, fxLastProperty(the, source), 0, 0);  // an index property: skipped
    fxInteger(the, index, 4);
    fxCopyObject(the);
    // The copy takes the source off the stack and leaves the target on top.
    EXPECT_EQ(the->stack->value.reference, target);
    // The existing property is overwritten where it stands, from 1 to 3, instead of being added a
    // second time.
    EXPECT_EQ(Property(the, target, u"a")->value.integer, 3);
    EXPECT_EQ(Property(the, target, u"b")->value.integer, 2);
    EXPECT_EQ(target->next->next->next, nullptr);  // a, b and nothing else
    fxPop(the);
  }));
}

TEST_F(ScriptTest, UnscopablesHideNamesFromWithScopes) {
  ASSERT_TRUE(Guarded([&] {
    sxSlot* object = PushObject(the);
    fxInteger(the, Add(the, object, u"shown"), 1);
    fxInteger(the, Add(the, object, u"hidden"), 1);
    fxInteger(the, Add(the, object, u"falsy"), 1);
    fxPush(the);  // no prototype, as unscopables objects are made
    // With Object.prototype behind this object, a lookup of toString that follows prototypes would
    // find a function, a true value, and would hide the name that the last check expects to see.
    sxSlot* unscopables = fxNewObjectInstance(the);
    fxBoolean(the, Add(the, unscopables, u"hidden"), 1);
    // Being listed is not enough to hide a name; its value must be true.
    fxBoolean(the, Add(the, unscopables, u"falsy"), 0);
    sxSlot* link = fxNextSlot(the, fxLastProperty(the, object), SX_ID_SYMBOL_UNSCOPABLES, 0);
    fxReference(the, link, unscopables);
    EXPECT_EQ(fxIsScopableSlot(the, object, fxID(the, u"shown")), 1);
    EXPECT_EQ(fxIsScopableSlot(the, object, fxID(the, u"hidden")), 0);
    EXPECT_EQ(fxIsScopableSlot(the, object, fxID(the, u"falsy")), 1);
    // A name that the object lacks gives the same 0 as a hidden one: in both cases the search has
    // to go on outside this scope.
    EXPECT_EQ(fxIsScopableSlot(the, object, fxID(the, u"absent")), 0);
    EXPECT_EQ(fxIsScopableSlot(the, object, SX_ID_TO_STRING), 1);  // inherited
    the->stack += 2;
  }));
}

TEST_F(ScriptTest, TagsComeFromToStringTagOrTheInternalCell) {
  ASSERT_TRUE(Guarded([&] {
    sxSlot* out = fxPush(the);
    sxSlot* value = fxPush(the);
    struct CASE {
      int8_t kind;
      const char16_t* tag;
    } primitives[] = {{SX_UNDEFINED_KIND, u"Undefined"}, {SX_NULL_KIND, u"Null"}, {SX_BOOLEAN_KIND, u"Boolean"},
                      {SX_INTEGER_KIND, u"Number"},      {SX_NUMBER_KIND, u"Number"}, {SX_SYMBOL_KIND, u"Symbol"},
                      {SX_AT_KIND, u""}};
    for (const CASE& c : primitives) {
      // Only the kind is changed, so the tag of a primitive depends on nothing else. A kind
      // without a tag gives the empty string.
      value->kind = c.kind;
      fxSlotToTag(the, value, out);
      EXPECT_EQ(Text(out), c.tag);
    }
    *value = *fxCell(the, SX_ARRAY_PROTOTYPE_CELL);
    fxSlotToTag(the, value, out);
    EXPECT_EQ(Text(out), u"Array");
    *value = *fxCell(the, SX_GLOBAL_CELL);
    fxSlotToTag(the, value, out);
    EXPECT_EQ(Text(out), u"Global");
    sxSlot* object = PushObject(the);
    // Put right behind the instance, with the symbol's key; the string stored here takes
    // precedence over a tag found from an internal cell.
    sxSlot* tag = fxNextSlot(the, object, SX_ID_SYMBOL_TO_STRING_TAG, 0);
    fxCopyStringC(the, tag, u"Custom");
    *value = *the->stack;
    fxSlotToTag(the, value, out);
    EXPECT_EQ(Text(out), u"Custom");
    // The tag is left in the result cell as well as in out.
    EXPECT_EQ(Text(fxCell(the, SX_RESULT_CELL)), u"Custom");
    EXPECT_EQ(Text(fxToString(the, value)), u"[object Custom]");
    the->stack += 3;
  }));
}

TEST_F(ScriptTest, StringWrappersAnswerIndexesThroughTheSharedAccessor) {
  ASSERT_TRUE(Guarded([&] {
    sxSlot* value = fxPush(the);
    // Three units, since the accented letter takes one; valid indexes are therefore 0 to 2.
    fxCopyStringC(the, value, u"h\u00E9!");
    // Turns the string into its wrapper object in the same slot, so the slot goes on holding the
    // wrapper.
    fxToInstance(the, value);
    sxSlot* wrapper = value->value.reference;
    EXPECT_EQ(fxOwnProperty(wrapper, SX_ID_LENGTH)->value.integer, 3);
    EXPECT_EQ(fxGetStringProperty(the, wrapper, 3), nullptr);
    EXPECT_EQ(fxGetStringProperty(the, wrapper, -1), nullptr);
    sxSlot* accessor = fxGetStringProperty(the, wrapper, 1);
    // All indexes share this one cell, and the getter below is not told which index is meant. It
    // goes by the last lookup, so resolve the accessor before asking for another index.
    ASSERT_EQ(accessor, fxCell(the, SX_STRING_ACCESSOR_CELL));
    // Without a setter, the characters of a string cannot be assigned.
    EXPECT_EQ(accessor->value.accessor.setter, nullptr);
    sxSlot* result = fxResolveAccessor(the, wrapper, accessor->value.accessor.getter, nullptr);
    EXPECT_EQ(Text(result), u"\u00E9");
    // Asking in order to set yields the same accessor and moves the remembered index to 2, so the
    // unchanged getter now answers with the third character.
    EXPECT_EQ(fxSetStringProperty(the, wrapper, 2), accessor);
    EXPECT_EQ(Text(fxResolveAccessor(the, wrapper, accessor->value.accessor.getter, nullptr)), u"!");
    // Zero means that the removal is refused.
    EXPECT_EQ(fxRemoveStringProperty(the, wrapper, 0), 0);
    // An object that wraps no string has no characters, whatever the index.
    EXPECT_EQ(fxGetStringProperty(the, CellInstance(SX_OBJECT_PROTOTYPE_CELL), 0), nullptr);
    fxPop(the);
  }));
}

namespace {
// Body for host functions that are only named and never called.
void Nothing(sxMachine*) {}
}  // namespace

TEST_F(ScriptTest, FrameNamesShowTheHomeObjectOfMethods) {
  ASSERT_TRUE(Guarded([&] {
    // A constructor whose prototype holds a method with that prototype as home.
    sxSlot* constructor = fxNewHostFunction(the, Nothing, 0, fxID(the, u"Widget"));
    sxSlot* prototype = PushObject(the);
    // The class name in a frame is found from the home object through its constructor property,
    // here Widget.
    fxReference(the, fxNextSlot(the, fxLastProperty(the, prototype), SX_ID_CONSTRUCTOR, 0), constructor);
    sxSlot* method = fxNewHostFunction(the, Nothing, 0, fxID(the, u"draw"));
    // The home record is in the second slot behind the function instance. Setting it by hand makes
    // the function look like a method of prototype.
    method->next->next->value.home.object = prototype;
    sxSlot* nameless = fxNewHostFunction(the, Nothing, 0, 0);
    // Frames as a call would leave them: F[0] frame, F[1] result, F[2]
    // target, F[3] function, F[4] this, F[5] count.
    sxSlot frames[6] = {};
    frames[0].kind = SX_FRAME_KIND;
    fxReference(the, &frames[3], method);
    fxInteger(the, &frames[5], 0);
    // Starts as an empty string because the name is appended to what the buffer already holds.
    sxUnit buffer[64] = {0};
    EXPECT_TRUE(fxBufferFrameName(the, buffer, 64, frames, u"[", u"] "));
    EXPECT_EQ(Text(buffer), u"[Widget.draw] ");
    frames[2].kind = SX_REFERENCE_KIND;  // constructed: no home object shown
    frames[2].value.reference = constructor;
    // Empties the buffer again; otherwise the next name would follow the previous one.
    buffer[0] = 0;
    fxBufferFrameName(the, buffer, 64, frames, u"[", u"] ");
    EXPECT_EQ(Text(buffer), u"[draw] ");
    fxReference(the, &frames[3], nameless);
    buffer[0] = 0;
    fxBufferFrameName(the, buffer, 64, frames, u"[", u"] ");
    EXPECT_EQ(Text(buffer), u"[?] ");
    // What does not fit leaves the buffer as it was.
    sxUnit small[8] = u"ab";
    // Nothing is written unless prefix, name and suffix all fit together with the closing 0.
    EXPECT_FALSE(fxBufferFrameName(the, small, 8, frames, u"[", u"] and more"));
    EXPECT_EQ(Text(small), u"ab");
    EXPECT_FALSE(fxBufferFunctionName(the, small, 8, method, u"()"));  // 8 units and the 0 need 9
    EXPECT_EQ(Text(small), u"ab");
    // One unit more than before: "ab", "draw" and "()" are 8 units, and the 0 fills the ninth.
    sxUnit enough[9] = u"ab";
    EXPECT_TRUE(fxBufferFunctionName(the, enough, 9, method, u"()"));
    EXPECT_EQ(Text(enough), u"abdraw()");
    // Drops the constructor, the prototype and the two other functions.
    the->stack += 4;
  }));
}

TEST_F(ScriptTest, InstanceMakersLayTheirInternalCellsFirst) {
  ASSERT_TRUE(Guarded([&] {
    struct CASE {
      // The makers share one signature: the prototype is taken from the top of the stack and the
      // instance is left there in its place.
      sxSlot* (*make)(sxMachine*);
      int8_t kind;
    } cases[] = {{fxNewNumberInstance, SX_NUMBER_KIND},   {fxNewBooleanInstance, SX_BOOLEAN_KIND},
                 {fxNewSymbolInstance, SX_SYMBOL_KIND},   {fxNewRegExpInstance, SX_REGEXP_KIND},
                 {fxNewPromiseInstance, SX_PROMISE_KIND}, {fxNewStringInstance, SX_STRING_X_KIND}};
    for (const CASE& c : cases) {
      fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
      sxSlot* instance = c.make(the);
      EXPECT_EQ(the->stack->value.reference, instance);
      EXPECT_EQ(instance->value.instance.prototype, CellInstance(SX_OBJECT_PROTOTYPE_CELL));
      // Other code reads the internal data straight from the slot behind the instance, so it must
      // come before any property.
      EXPECT_EQ(instance->next->kind, c.kind);
      EXPECT_EQ(instance->next->flag, SX_INTERNAL_DATA_FLAGS);
      fxCollectGarbage(the);  // everything made is reachable from the top
      EXPECT_EQ(instance->next->kind, c.kind);
      fxPop(the);
    }
    fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
    sxSlot* first = fxNewProxyInstance(the);
    // The new proxy does not take over the pushed prototype as an ordinary instance would.
    EXPECT_EQ(first->value.instance.prototype, nullptr);
    first->next->value.proxy.target = CellInstance(SX_FUNCTION_PROTOTYPE_CELL);
    EXPECT_TRUE(fxIsFunction(first));  // callable when its target is
    // The first proxy is still on top of the stack, where the maker otherwise finds a prototype,
    // and the second takes its slot.
    sxSlot* second = fxNewProxyInstance(the);  // from a proxy: handler and target copied
    EXPECT_EQ(the->stack->value.reference, second);
    EXPECT_EQ(second->next->value.proxy.target, CellInstance(SX_FUNCTION_PROTOTYPE_CELL));
    // Third slot behind the instance. It holds the accessor through which property access on a
    // proxy goes, and its getter comes from a shared cell.
    sxSlot* accessor = second->next->next->next;
    EXPECT_EQ(accessor->kind, SX_ACCESSOR_KIND);
    EXPECT_EQ(accessor->value.accessor.getter, CellInstance(SX_PROXY_GETTER_CELL));
    EXPECT_TRUE(fxIsIndexable(second));
    // One pop is enough, since each maker replaced the top slot instead of adding one.
    fxPop(the);
  }));
}
