// Array methods and the constructor: sort with its exact comparison order,
// push and pop limits, frozen arrays, join, and the array iterator.
#include <cmath>

#include "ObjectKit.h"
#include "ShellCases.h"

namespace {

// Both markers lie far outside the small values the tests use, so they can travel in a plain
// vector of int. An array built by Make can't hold -1000 or -2000 as real elements.
enum : int32_t { HOLE = -1000, UNDEFINED = -2000 };

// The argument pairs of each Subtracts call, in call order. Nothing empties it between sorts, so a
// test clears it just before the sort whose comparisons it reads.
std::vector<std::pair<int, int>> gComparisons;
// The array instance that Shrinks empties, or null to leave everything alone. The test that sets
// it puts it back to null right after its sort.
sxSlot* gShrink;
// Reads integer slots only; any other kind, undefined included, gives -1. A -1 in gComparisons
// therefore means a non-integer argument as long as the sorted arrays hold no -1 themselves.
int Value(sxSlot* slot) { return slot->kind == SX_INTEGER_KIND ? slot->value.integer : -1; }
// Sorts ascending through the sign of a - b: for 10 and 9 the result is 1, so 10 goes after 9. The
// pair is recorded before the result is set, which lets a test read the exact order in which sort
// compares.
void Subtracts(sxMachine* the) {
  int a = Value(fxArg(the, 0)), b = Value(fxArg(the, 1));
  gComparisons.push_back({a, b});
  fxInteger(the, the->frame + SX_FRAME_RESULT, a - b);
}
// A comparator that empties the array being sorted.
void Shrinks(sxMachine* the) {
  // The elements hang off the instance's next slot, so that slot is the one resized. This happens
  // on each call, in the middle of the sort, and the constant result 1 keeps claiming that the
  // first argument is the greater.
  if (gShrink) fxSetArraySize(the, gShrink->next, 0);
  fxInteger(the, the->frame + SX_FRAME_RESULT, 1);
}
// Gives a boolean where a number is usual; sort has to convert it, true counting as 1.
void ReturnsTrue(sxMachine* the) { fxBoolean(the, the->frame + SX_FRAME_RESULT, 1); }

}  // namespace

// Builds arrays slot by slot instead of running scripts, then calls the built-in functions through
// fxCallFunction and reads the cells back. Tests can thus set up states that are awkward to reach
// from a script, such as a length with no elements or single flags on a cell.
class ArrayTest : public ObjectTest {
protected:
  // An array of integers, HOLE and UNDEFINED standing for those; kept.
  sxSlot* Make(std::vector<int> values) {
    // Stays null if the guarded code fails, because EXPECT_TRUE records the failure and goes on to
    // the return.
    sxSlot* array = nullptr;
    EXPECT_TRUE(Guarded([&] {
      // The array is kept first and popped second, so there is no moment at which neither the
      // stack nor the kept set refers to it while the loop below allocates.
      array = fxKeepObject(the, NewArray());
      fxPop(the);
      for (size_t i = 0; i < values.size(); i++) {
        // A hole gets no cell at all, which is what sets it apart from undefined: {1, HOLE, 3}
        // creates cells 0 and 2 only.
        if (values[i] == HOLE) continue;
        sxSlot* cell = fxSetArrayProperty(the, array, array->next, int32_t(i));
        // Undefined carries no value, so setting the kind is enough.
        if (values[i] == UNDEFINED)
          cell->kind = SX_UNDEFINED_KIND;
        else
          fxInteger(the, cell, values[i]);
      }
      // The length is written last and by hand because trailing holes create no cell: {7, HOLE}
      // stores one element but must have length 2. The slot after the element store is the array's
      // length.
      fxInteger(the, array->next->next, int32_t(values.size()));
    }));
    return array;
  }
  // Takes the function from the array prototype itself, so a test can call it with any receiver,
  // ordinary objects included. The name must be one the prototype owns, since the result is
  // followed without a check.
  sxSlot* Method(const char16_t* name) {
    return fxOwnProperty(CellInstance(SX_ARRAY_PROTOTYPE_CELL), Key(name))->value.reference;
  }
  // Element texts by index up to the length: "hole" where none.
  std::vector<std::string> Contents(sxSlot* array) {
    std::vector<std::string> out;
    // The walk is bounded by the length and not by the number of stored cells, so trailing holes
    // show up too: Make({7, HOLE}) reads as "7", "hole".
    int32_t length = fxGetArrayLength(the, array, array->next);
    for (int32_t i = 0; i < length; i++) {
      // Looks in the array's own store only. An element inherited from the prototype would read as
      // "hole" here.
      sxSlot* cell = fxGetArrayProperty(the, array->next, i);
      out.push_back(cell ? Show(cell) : "hole");
    }
    return out;
  }
  // Wraps a native callback as a callable object, kept before it is popped as in Make, so the
  // reference can sit in a local slot across several calls.
  sxSlot* Host(sxCallback callback) {
    sxSlot* function = nullptr;
    EXPECT_TRUE(Guarded([&] {
      function = fxKeepObject(the, fxNewHostFunction(the, callback, 2, 0));
      fxPop(the);
    }));
    return function;
  }
};

// Without a comparator the elements are compared as text, hence "1", "10", "9"; with Subtracts the
// same array comes out in numeric order.
TEST_F(ArrayTest, SortOrdersStringsUndefinedThenHoles) {
  sxSlot* array = Make({10, 9, 1});
  sxSlot out{};
  // fxCallFunction takes the function, the receiver, the argument count, the arguments and a slot
  // for the result. It gives 1 when the call completes and 0 when it throws, after which
  // ExceptionMessage has the text.
  ASSERT_EQ(fxCallFunction(the, Method(u"sort"), array, 0, nullptr, &out), 1) << ExceptionMessage();
  EXPECT_EQ(Contents(array), (std::vector<std::string>{"1", "10", "9"}));
  // sort works in place and returns its receiver, so the result must be the same instance and not
  // a copy.
  EXPECT_EQ(out.value.reference, array);
  sxSlot comparator{};
  fxReference(the, &comparator, Host(Subtracts));
  ASSERT_EQ(fxCallFunction(the, Method(u"sort"), array, 1, &comparator, &out), 1);
  EXPECT_EQ(Contents(array), (std::vector<std::string>{"1", "9", "10"}));
  array = Make({UNDEFINED, 3, HOLE, 1});
  // The sort above used the same comparator and left its pairs behind; without this the loop at
  // the end would check those as well.
  gComparisons.clear();
  ASSERT_EQ(fxCallFunction(the, Method(u"sort"), array, 1, &comparator, &out), 1);
  // The length stays 4: the two integers are sorted, undefined follows them, and the hole moves to
  // the end as an index with no cell.
  EXPECT_EQ(Contents(array), (std::vector<std::string>{"1", "3", "undefined", "hole"}));
  for (auto& pair : gComparisons) EXPECT_NE(pair.first, -1);  // never called with undefined
}

TEST_F(ArrayTest, SixElementsPartitionOnceWithTheFirstComparisonsInOrder) {
  // Indexes run from 0 to 5, so the middle is (0 + 5) / 2 = 2 in integer division, which holds 30.
  // All values differ, so each recorded pair identifies the elements compared.
  sxSlot* array = Make({50, 40, 30, 20, 10, 0});
  sxSlot comparator{}, out{};
  fxReference(the, &comparator, Host(Subtracts));
  gComparisons.clear();
  ASSERT_EQ(fxCallFunction(the, Method(u"sort"), array, 1, &comparator, &out), 1);
  // Stops the test before the two fixed indexes below could read past the end of the vector.
  ASSERT_GE(gComparisons.size(), 2u);
  // compare(element 0, element mid = 2), then compare(element 5, pivot).
  EXPECT_EQ(gComparisons[0], std::make_pair(50, 30));
  // Element 5 holds 0. Only the first argument is pinned; the pivot on the other side is left
  // open.
  EXPECT_EQ(gComparisons[1].first, 0);
  EXPECT_EQ(Contents(array), (std::vector<std::string>{"0", "10", "20", "30", "40", "50"}));
  // Five elements: the insertion pass alone, first comparing elements 0 and 1.
  array = Make({5, 4, 3, 2, 1});
  // Must come before the second sort, or entry 0 would still be the pair (50, 30) of the first.
  gComparisons.clear();
  ASSERT_EQ(fxCallFunction(the, Method(u"sort"), array, 1, &comparator, &out), 1);
  EXPECT_EQ(gComparisons[0], std::make_pair(5, 4));
}

TEST_F(ArrayTest, ComparatorsAndTheirResults) {
  sxSlot out{};
  sxSlot comparator{};
  fxReference(the, &comparator, Host(ReturnsTrue));
  sxSlot* array = Make({1, 2, 3});
  // Only completion is checked. A comparator that calls either of two elements the greater is
  // inconsistent, so no particular order is expected of the result.
  ASSERT_EQ(fxCallFunction(the, Method(u"sort"), array, 1, &comparator, &out), 1);
  // A null comparator is not taken as an absent one: the call throws. Passing no argument, as the
  // first sort test does, is what selects the text order.
  comparator.kind = SX_NULL_KIND;
  EXPECT_EQ(fxCallFunction(the, Method(u"sort"), array, 1, &comparator, &out), 0);
  EXPECT_EQ(ExceptionMessage(), "cannot coerce null to object");
  // An integer gets past the step that refuses null and fails the later one, so the two messages
  // tell the two checks apart.
  fxInteger(the, &comparator, 1);
  EXPECT_EQ(fxCallFunction(the, Method(u"sort"), array, 1, &comparator, &out), 0);
  EXPECT_EQ(ExceptionMessage(), "compare is not a function");
  // A comparator that empties the array never makes the sort read outside.
  array = Make({9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
  gShrink = array;
  fxReference(the, &comparator, Host(Shrinks));
  // The result is ignored on purpose, as the sort may either finish or throw here. What counts is
  // that it returns and that the store has not grown past its ten elements.
  fxCallFunction(the, Method(u"sort"), array, 1, &comparator, &out);
  gShrink = nullptr;
  EXPECT_LE(fxGetArraySize(the, array->next), 10);
}

TEST_F(ArrayTest, PushAndPopRespectLimitsAndFrozenArrays) {
  sxSlot* array = Make({1, 2});
  sxSlot arguments[2] = {};
  fxInteger(the, &arguments[0], 3);
  fxInteger(the, &arguments[1], 4);
  sxSlot out{};
  // The result is the new length, 2 + 2 = 4. The pop after it also gives 4, but there it is the
  // element removed.
  ASSERT_EQ(fxCallFunction(the, Method(u"push"), array, 2, arguments, &out), 1);
  EXPECT_EQ(out.value.integer, 4);
  ASSERT_EQ(fxCallFunction(the, Method(u"pop"), array, 0, nullptr, &out), 1);
  EXPECT_EQ(out.value.integer, 4);
  EXPECT_EQ(Contents(array), (std::vector<std::string>{"1", "2", "3"}));
  // Frozen: fill changes the elements, push and pop refuse and change nothing.
  for (int32_t i = 0; i < 3; i++) array->next->value.array.address[i].flag |= SX_DONT_SET_FLAG | SX_DONT_DELETE_FLAG;
  array->next->next->flag |= SX_DONT_SET_FLAG | SX_DONT_DELETE_FLAG;
  array->flag |= SX_NOT_EXTENSIBLE_FLAG;
  // The same slot serves as the fill value and then as the value pushed; its 0 differs from the
  // old elements 1, 2, 3, so the fill is visible.
  fxInteger(the, &arguments[0], 0);
  ASSERT_EQ(fxCallFunction(the, Method(u"fill"), array, 1, arguments, &out), 1);
  EXPECT_EQ(Contents(array), (std::vector<std::string>{"0", "0", "0"}));
  // The refusal comes from the length, which both methods have to write. The contents are compared
  // again after both calls to show that neither touched an element before failing.
  EXPECT_EQ(fxCallFunction(the, Method(u"push"), array, 1, arguments, &out), 0);
  EXPECT_EQ(ExceptionMessage(), "length: not writable");
  EXPECT_EQ(fxCallFunction(the, Method(u"pop"), array, 0, nullptr, &out), 0);
  EXPECT_EQ(ExceptionMessage(), "length: not writable");
  EXPECT_EQ(Contents(array), (std::vector<std::string>{"0", "0", "0"}));
  // Past the largest integer length push goes on with a number length; at
  // 2^53 - 1 it throws before writing anything.
  sxSlot* huge = Make({});
  // Sets only the length, so the array has no elements and push starts at index 2147483647. One
  // more makes 2147483648, which no 32-bit integer holds, so both the result and the stored length
  // change to the number kind.
  fxInteger(the, huge->next->next, 2147483647);
  ASSERT_EQ(fxCallFunction(the, Method(u"push"), huge, 1, arguments, &out), 1) << ExceptionMessage();
  EXPECT_EQ(out.kind, SX_NUMBER_KIND);
  EXPECT_EQ(out.value.number, 2147483648.0);
  ASSERT_EQ(huge->next->next->kind, SX_NUMBER_KIND);
  EXPECT_EQ(huge->next->next->value.number, 2147483648.0);
  sxSlot* limit = nullptr;
  ASSERT_TRUE(Guarded([&] {
    limit = fxKeepObject(the, NewObject());
    fxPop(the);
    // The length is an ordinary own property here, as the object is no array. 9007199254740991 is
    // 2^53 - 1, the greatest length allowed, so pushing even one element is too much.
    fxNumber(the, fxSetProperty(the, limit, SX_ID_LENGTH, -1, nullptr, SX_ANY), 9007199254740991.0);
  }));
  EXPECT_EQ(fxCallFunction(the, Method(u"push"), limit, 1, arguments, &out), 0);
  EXPECT_EQ(ExceptionMessage(), "unsafe integer");
  EXPECT_EQ(ExceptionPrototype(), CellInstance(SX_TYPE_ERROR_PROTOTYPE_CELL));
  // The length still has its old value after the throw.
  EXPECT_EQ(fxOwnProperty(limit, SX_ID_LENGTH)->value.number, 9007199254740991.0);
  // pop on an empty ordinary object writes length 0.
  sxSlot* object = nullptr;
  ASSERT_TRUE(Guarded([&] {
    object = fxKeepObject(the, NewObject());
    fxPop(the);
  }));
  ASSERT_EQ(fxCallFunction(the, Method(u"pop"), object, 0, nullptr, &out), 1);
  // The object starts with no length at all; a missing one counts as 0, and pop creates the
  // property. The null check comes first because the next line follows the pointer.
  ASSERT_NE(fxOwnProperty(object, SX_ID_LENGTH), nullptr);
  EXPECT_EQ(fxOwnProperty(object, SX_ID_LENGTH)->value.integer, 0);
}

// Lengths past 2^31 - 1, up to 2^53 - 1: the methods index with the whole
// length and, over a long range of an object whose keys need no script,
// visit only the indexes where something is present, so each case ends at
// once. The outputs are jsc's (--useJIT=false) where it finishes; where it
// walks every hole for minutes (shift, unshift, indexOf, lastIndexOf,
// includes, reverse, join, the callbacks) they follow the language's
// algorithms step by step; duk keeps 32-bit lengths and is no reference here.
TEST(ArrayLargeLengthTest, MethodsUseTheWholeLengthAndVisitOnlyPresentIndexes) {
  // Each case pairs a script with the exact text it prints, a newline after each print. In the
  // forEach case, the element 4 at index 5 adds 40 and the element 3 at 4294967297 adds 30 + 1,
  // which makes 71. In the splice that removes 7 from 4294967290, the last index removed is
  // 4294967296, so 'a' is r[6], and 'z' moves down by 7 from 4294967299 to 4294967292.
  static const shell::CASE cases[] = {
      {"var o = {length: 2147483648}; print(Array.prototype.push.call(o, 'x'), o.length, o[2147483648])",
       "2147483649 2147483649 x\n"},
      {"var o = {length: 4294967295}; print(Array.prototype.push.call(o, 1, 2), o[4294967295], o[4294967296], o.length)",
       "4294967297 1 2 4294967297\n"},
      {"var o = {length: 9007199254740990}; print(Array.prototype.push.call(o, 'a'), o[9007199254740990])",
       "9007199254740991 a\n"},
      {"var o = {length: 9007199254740991}; try { Array.prototype.push.call(o, 1) } catch (e) { print(e instanceof TypeError, o.length) }",
       "true 9007199254740991\n"},
      {"var o = {length: Infinity}; print(Array.prototype.push.call(o), o.length)", "9007199254740991 9007199254740991\n"},
      {"var a = []; a.length = 2147483647; print(a.push('x'), a.length, a[2147483647], a.indexOf('x'), a.pop(), a.length)",
       "2147483648 2147483648 x 2147483647 x 2147483647\n"},
      {"var a = []; a.length = 4294967295; try { a.push(1) } catch (e) { print(e instanceof RangeError, a[4294967295], a.length) }",
       "true 1 4294967295\n"},
      {"var o = {length: 4294967297, 4294967296: 'y', 0: 'x'}; print(Array.prototype.pop.call(o), o.length, 4294967296 in o)",
       "y 4294967296 false\n"},
      {"var o = {length: 3000000001, 0: 'a', 3000000000: 'z'};"
       "print(Array.prototype.shift.call(o), o.length, o[2999999999], 3000000000 in o, o[0])",
       "a 3000000000 z false undefined\n"},
      {"var o = {length: 3000000000, 0: 'a', 5: 'b'}; print(Array.prototype.unshift.call(o, 'n'), o[0], o[1], o[6], 5 in o, o.length)",
       "3000000001 n a b false 3000000001\n"},
      {"var o = {length: 9007199254740991}; try { Array.prototype.unshift.call(o, 1) } catch (e) { print(e instanceof TypeError) }"
       "print(Array.prototype.unshift.call(o), o.length)",
       "true\n9007199254740991 9007199254740991\n"},
      {"var o = {length: 5000000000, 4999999999: 'e', 7: 's'}; print(Array.prototype.indexOf.call(o, 'e'),"
       "Array.prototype.indexOf.call(o, 's', -4999999990), Array.prototype.indexOf.call(o, 'e', -1))",
       "4999999999 -1 4999999999\n"},
      {"var o = {length: 5000000000, 4999999999: 'e', 7: 'e'}; print(Array.prototype.lastIndexOf.call(o, 'e'),"
       "Array.prototype.lastIndexOf.call(o, 'e', 4999999998), Array.prototype.lastIndexOf.call(o, 'e', -4999999993))",
       "4999999999 7 7\n"},
      {"var o = {length: 5000000000, 4999999999: NaN}; print(Array.prototype.includes.call(o, NaN),"
       "Array.prototype.includes.call(o, undefined, 4999999999), Array.prototype.includes.call(o, 1))",
       "true false false\n"},
      {"var a = []; a[4294967294] = 'last'; print(a.length, a.indexOf('last'), a.lastIndexOf('last'), a.includes('last'))",
       "4294967295 4294967294 4294967294 true\n"},
      {"var o = {length: 4294967300, 4294967296: 'a', 4294967298: 'b', 1: 'c'};"
       "var s = Array.prototype.slice.call(o, 4294967295, 4294967299); print(s.length, JSON.stringify(s), Array.isArray(s))",
       "4 [null,\"a\",null,\"b\"] true\n"},
      {"try { Array.prototype.slice.call({length: 4294967296}, 0) } catch (e) { print(e instanceof RangeError) }", "true\n"},
      {"var o = {length: 4294967300, 4294967296: 'a', 1: 'c'}; var r = Array.prototype.splice.call(o, 4294967296, 1, 'p', 'q');"
       "print(JSON.stringify(r), o.length, o[4294967296], o[4294967297], o[1])",
       "[\"a\"] 4294967301 p q c\n"},
      {"var o = {length: 4294967300, 4294967296: 'a', 4294967299: 'z'}; var r = Array.prototype.splice.call(o, 4294967290, 7);"
       "print(r.length, r[6], o.length, o[4294967292], 4294967296 in o, 4294967299 in o)",
       "7 a 4294967293 z false false\n"},
      {"var o = {length: 9007199254740991}; try { Array.prototype.splice.call(o, 0, 0, 'x') } catch (e) { print(e instanceof TypeError, o.length) }",
       "true 9007199254740991\n"},
      {"var o = {length: 4294967299, 4294967296: 1}; Array.prototype.fill.call(o, 'f', 4294967297);"
       "print(o[4294967296], o[4294967297], o[4294967298], 4294967299 in o)",
       "1 f f false\n"},
      {"var o = {length: 4294967300, 4294967296: 'a', 4294967297: 'b'}; Array.prototype.copyWithin.call(o, 4294967298, 4294967296, 4294967298);"
       "print(o[4294967298], o[4294967299], o.length)",
       "a b 4294967300\n"},
      {"var o = {length: 4294967300, 4294967297: 'b'}; Array.prototype.copyWithin.call(o, 4294967296, 4294967297);"
       "print(o[4294967296], 4294967297 in o, o[4294967298])",
       "b false undefined\n"},
      {"var o = {length: 4294967299, 0: 'a', 4294967298: 'z'}; Array.prototype.reverse.call(o); print(o[0], o[4294967298], Object.keys(o).length)",
       "z a 3\n"},
      {"var o = {length: 4294967298, 1: 'b'}; Array.prototype.reverse.call(o); print(1 in o, o[4294967296])", "false b\n"},
      {"print(Array.prototype.join.call({length: 6, 0: 'a', 5: 'f'}, '+'), Array.prototype.join.call({length: 4294967299, 0: 'x', 4294967298: 'y'}, ''))",
       "a+++++f xy\n"},
      // The separators alone pass the longest string: no walk is made.
      {"try { Array.prototype.join.call({length: 4294967296}) } catch (e) { print(e instanceof RangeError) }", "true\n"},
      {"try { [].concat({length: 4294967296, 4294967295: 'w', [Symbol.isConcatSpreadable]: true}) } catch (e) { print(e instanceof RangeError) }",
       "true\n"},
      {"var o = {length: 4294967298, 4294967297: 3, 5: 4}, n = 0; Array.prototype.forEach.call(o, function (v, k) { n += v * 10 + (k > 5 ? 1 : 0) });"
       "print(n, Array.prototype.reduce.call(o, function (a, v) { return a + v }), Array.prototype.reduceRight.call(o, function (a, v) { return a + '' + v }))",
       "71 7 34\n"},
      {"var o = {length: 4294967298, 4294967297: 3, 5: 4}; print(Array.prototype.some.call(o, function (v) { return v === 3 }),"
       "Array.prototype.every.call(o, function (v) { return v > 3 }), JSON.stringify(Array.prototype.filter.call(o, function () { return true })))",
       "true false [4,3]\n"},
      // A getter adds an element further on: the walk reads the keys again.
      {"var calls = 0, o = {length: 4294967300}; Object.defineProperty(o, 4294967296, {get: function () { calls++; o[4294967298] = 'added'; return 'g' }});"
       "print(Array.prototype.indexOf.call(o, 'added'), calls)",
       "4294967298 1\n"},
      // Elements of the prototype count as present.
      {"var p = Object.create({4294967297: 'proto'}); p.length = 4294967299;"
       "print(Array.prototype.lastIndexOf.call(p, 'proto'), Array.prototype.slice.call(p, 4294967296)[1])",
       "4294967297 proto\n"},
      // sort takes the present elements of the whole length, holes last.
      {"var o = {length: 4294967300, 4294967299: 'a', 3: 'c', 4294967296: 'b'}; Array.prototype.sort.call(o);"
       "print(o[0], o[1], o[2], 3 in o, 4294967296 in o, 4294967299 in o, o.length)",
       "a b c false false false 4294967300\n"},
      {"var o = {length: Infinity, 9007199254740990: undefined, 5: 2, 2: 1}; Array.prototype.sort.call(o);"
       "print(o[0], o[1], 2 in o, o[2], 5 in o, 9007199254740990 in o, o.length)",
       "1 2 true undefined false false Infinity\n"},
      {"var a = []; a[4294967294] = 1; a[0] = 3; a.sort(); print(a[0], a[1], a.length, 4294967294 in a)",
       "1 3 4294967295 false\n"},
      {"var o = {length: -1, 1: 'a', 0: 'b'}; Array.prototype.sort.call(o); print(o[0], o[1])", "b a\n"},
      {"var o = {length: {valueOf: function () { return 2.9 }}, 2: 'a', 1: 'b', 0: 'c'}; Array.prototype.sort.call(o); print(o[0], o[1], o[2])",
       "b c a\n"},
      // Array.from reads an array-like's length whole, as the other methods do.
      {"var r = Array.from({length: 2.5, 0: 'a', 1: 'b'}); print(r.length, r[1], Array.from({length: -3}).length,"
       "Array.from({length: '2'}).length, Array.from({length: {valueOf: function () { return 1 }}}).length)",
       "2 b 0 2 1\n"},
      {"try { Array.from({length: 4294967296}) } catch (e) { print(e instanceof RangeError) }", "true\n"},
      {"var r = Array.from({length: 2, 0: 'x'}, function (v, k) { return k + ':' + v }); print(r.join())", "0:x,1:undefined\n"},
      // Relative indexes convert whole, infinities included.
      {"print(Array.prototype.slice.call({length: 2, 0: 1, 1: 2}, -Infinity, Infinity).join(), [1, 2, 3].slice(4294967296).length,"
       "[1, 2, 3].indexOf(1, -Infinity), [1, 2, 3].lastIndexOf(3, Infinity), [1, 2, 3].includes(3, -Infinity))",
       "1,2 0 0 2 true\n"},
  };
  // Output alone can't show that holes are skipped: a method that visited each index would print
  // the same text, but its case would run for minutes.
  shell::RunCases(cases);
}

// The array iterator's index passes 2^31 - 1 and runs up to 2^53 - 1 with
// the length, keys and entries giving the number indexes. skipTo(iterator,
// index) sets the index natively, as stepping there takes minutes; jsc,
// stepping the whole way, prints the entries case's output.
TEST(ArrayLargeLengthTest, IteratorIndexRunsPastThirtyTwoBits) {
  // Each script places the index just before the boundary it tests and then steps across it. In
  // the first case the indexes run 2147483646, 2147483647, 2147483648, 2147483649, so the index
  // passes the integer range between the second and third step, and the fifth step meets the
  // length 2147483650 and is done. Holes print as null because the entry goes through JSON.
  static const shell::CASE cases[] = {
      {"var o = {length: 2147483650, 2147483647: 'a', 2147483648: 'b'}; var it = Array.prototype.entries.call(o);"
       "skipTo(it, 2147483646); var out = [];"
       "for (var j = 0; j < 5; j++) { var r = it.next(); out.push(JSON.stringify(r.value) + ' ' + r.done) } print(out.join(' | '))",
       "[2147483646,null] false | [2147483647,\"a\"] false | [2147483648,\"b\"] false | [2147483649,null] false | "
       "undefined true\n"},
      {"var it = Array.prototype.keys.call({length: 4294967298}); skipTo(it, 4294967295); var a = it.next().value,"
       "b = it.next().value, c = it.next().value, d = it.next(); print(a, b, c, b === 4294967296, d.value, d.done)",
       "4294967295 4294967296 4294967297 true undefined true\n"},
      // Infinity counts as 2^53 - 1: the last index read is 2^53 - 2.
      {"var o = {length: Infinity, 9007199254740989: 'y'}; var it = Array.prototype.values.call(o);"
       "skipTo(it, 9007199254740989); var s = [];"
       "for (var j = 0; j < 3; j++) { var r = it.next(); s.push(String(r.value), r.done) } print(s.join(' '))",
       "y false undefined false undefined true\n"},
      {"var a = []; a[4294967294] = 'z'; var it = a.values(); skipTo(it, 4294967293);"
       "print(it.next().value, it.next().value, it.next().done, a.length)",
       "undefined z true 4294967295\n"},
      // The length is read at each step: a shorter one ends the iteration,
      // which then stays ended when the length grows back.
      {"var o = {length: 3000000000}; var it = Array.prototype.keys.call(o); skipTo(it, 2999999998);"
       "var a = it.next().value; o.length = 2999999999; var b = it.next().done; o.length = 4000000000;"
       "print(a, b, it.next().done)",
       "2999999998 true true\n"},
  };
  // The cases run in their own loop because skipTo must exist before the script starts. Each gets
  // a new machine, so an iterator or a changed object can't carry over to the next case.
  for (const shell::CASE& c : cases) {
    shell::SHELL sh;
    // Ends the test at once, since everything below uses the machine.
    ASSERT_NE(sh.the, nullptr);
    sh.quiet = true;
    // The function is created between fxBeginHost and fxEndHost, and the slot it leaves on the
    // stack is popped before the host section closes, so the script starts with a balanced stack.
    fxBeginHost(sh.the);
    fxNewHostFunctionGlobal(
        sh.the,
        [](sxMachine* the) {
          // The index is the third slot after the iterator's instance. This chain depends on the
          // order in which the iterator's slots are laid out and has to follow any change to it.
          sxSlot* index = fxCheckIteratorInstance(the, fxArg(the, 0))->next->next->next;
          double at = fxToNumber(the, fxArg(the, 1));
          // Keeps to the two forms an index can take: the integer kind up to 2147483647 and the
          // number kind beyond. Casting a greater double to int32_t would be undefined behaviour.
          if (at <= 2147483647)
            fxInteger(the, index, int32_t(at));
          else
            fxNumber(the, index, at);
        },
        2, fxID(sh.the, u"skipTo"), SX_DONT_ENUM_FLAG);
    fxPop(sh.the);
    fxEndHost(sh.the);
    // A failing script is reported with its source and error, and the loop goes on with the
    // remaining cases.
    EXPECT_TRUE(sh.Run(c.source)) << c.source << ": " << sh.error;
    EXPECT_EQ(sh.output, c.output) << c.source;
  }
}

// flat keeps holes as holes: a long sparse array flattens into a result as
// long, its holes skipped by the walk but counted in the positions.
TEST(ArrayLargeLengthTest, FlatCountsTheHolesOfALongSparseArray) {
  // Positions in the result add up over the pieces. In the second case 'a' takes position 0, the
  // inner array of length 3000000001 takes the next ones, putting 'z' at 1 + 3000000000, and 'b'
  // follows at 3000000002, for a length of 3000000003. Where a[4294967294] is [5, 6], the 6 would
  // need index 4294967295, one past the last an array can have, hence the RangeError; the plain
  // object o2 accepts such an index.
  static const shell::CASE cases[] = {
      {"var a = []; a[4294967294] = 'e'; a[0] = [1]; var r = a.flat(); print(r.length, r[0], r[4294967294], 1 in r)",
       "4294967295 1 e false\n"},
      {"var inner = []; inner[3000000000] = 'z'; var r = [['a'], inner, 'b'].flat();"
       "print(r.length, r[0], r[3000000001], r[3000000002], 1 in r)",
       "3000000003 a z b false\n"},
      {"var inner = []; inner[3000000000] = [7]; var r = [inner].flat(2); print(r.length, r[3000000000])", "3000000001 7\n"},
      // Past an array's longest length the result refuses it.
      {"var a = []; a[4294967294] = [5, 6]; a[0] = [1]; try { a.flat() } catch (e) { print(e instanceof RangeError) }", "true\n"},
      {"try { Array.prototype.flat.call({length: 9007199254740991, 0: 1}) } catch (e) { print(e instanceof RangeError) }",
       "true\n"},
      // A species result that is no array takes the whole length.
      {"var o2 = {}; function C() { return o2 } var a = []; a[4294967294] = [1, 2]; a.constructor = {};"
       "a.constructor[Symbol.species] = C; var r = a.flat(); print(r === o2, r.length, r[4294967294], r[4294967295], 0 in r)",
       "true 4294967296 1 2 false\n"},
      {"var r = Array.prototype.flat.call({length: 3, 0: [1, 2], 2: 'x'}); print(r.length, r[0], r[1], 2 in r, r[3])",
       "4 1 2 false x\n"},
  };
  shell::RunCases(cases);
}

TEST_F(ArrayTest, JoinSkipsNothingValuesAndNestsThroughToString) {
  sxSlot* inner = Make({2, 3});
  sxSlot* outer = Make({1, 0});
  // Make takes integers only, so the 0 at index 1 is a placeholder that this reference replaces.
  fxReference(the, outer->next->value.array.address + 1, inner);
  sxSlot separator{}, out{};
  ASSERT_TRUE(Guarded([&] {
    fxCopyString(the, fxPush(the), u";", 1);
    // Copies the slot at the top of the stack. Unlike the objects in Make and Host, the string is
    // not popped here, so the stack slot is still in place when the lambda ends.
    separator = *the->stack;
  }));
  ASSERT_EQ(fxCallFunction(the, Method(u"join"), outer, 1, &separator, &out), 1) << ExceptionMessage();
  // The separator applies to the outer array only. The inner one is converted by its own toString,
  // which joins with a comma.
  EXPECT_EQ(Narrow(Text(&out)), "1;2,3");
  sxSlot* mixed = Make({UNDEFINED, UNDEFINED, HOLE, 1});
  // There is no marker for null, so the first undefined is changed by hand. The array then holds
  // null, undefined, a hole and 1: three empty texts and "1" with three separators between them,
  // "---1".
  mixed->next->value.array.address[0].kind = SX_NULL_KIND;
  ASSERT_TRUE(Guarded([&] {
    fxCopyString(the, fxPush(the), u"-", 1);
    separator = *the->stack;
  }));
  ASSERT_EQ(fxCallFunction(the, Method(u"join"), mixed, 1, &separator, &out), 1);
  EXPECT_EQ(Narrow(Text(&out)), "---1");
  ASSERT_EQ(fxCallFunction(the, Method(u"toString"), Make({}), 0, nullptr, &out), 1);
  EXPECT_EQ(Narrow(Text(&out)), "");
  // An array holding itself ends in an error, not a crash.
  sxSlot* self = Make({0});
  fxReference(the, self->next->value.array.address, self);
  // Joining the array converts its element, which is the same array, so join and toString call
  // each other without end until the stack limit turns the recursion into an exception.
  EXPECT_EQ(fxCallFunction(the, Method(u"join"), self, 0, nullptr, &out), 0);
  EXPECT_EQ(ExceptionMessage(), "stack overflow");
}

// join measures an array of strings before writing it; any other element,
// a hole or an accessor takes the element by element path, and a separator
// whose conversion grows the array leaves the length read before it.
TEST(ArrayJoinTest, StringsAreMeasuredOtherElementsConverted) {
  // The last case shows the order of steps: the length 2 is read, then the separator's toString
  // pushes a third element, so the text joins two elements while a.length is already 3. The case
  // before it reads its missing index 1 from the prototype and deletes that property again once it
  // has printed.
  static const shell::CASE cases[] = {
      {"print(['a', 'bc', '', 'd'].join('<>'), ['a', undefined, null, 'b'].join(), ['x'].join('-'), [].join('-') === '')",
       "a<>bc<><>d a,,,b x true\n"},
      {"print(['a', 1, 'b'].join('+'), ['a', , 'c'].join('+'), ['a', {toString: function () { return 'o' }}].join(''))",
       "a+1+b a++c ao\n"},
      {"var a = ['p', 'q']; Object.defineProperty(a, 1, {get: function () { return 'got' }}); print(a.join('/'))",
       "p/got\n"},
      {"Array.prototype[1] = 'proto'; var a = ['a', , 'c']; print(a.join('.')); delete Array.prototype[1]",
       "a.proto.c\n"},
      {"var a = ['a', 'b']; print(a.join({toString: function () { a.push(7); return '|' }}), a.length)", "a|b 3\n"},
  };
  shell::RunCases(cases);
  // The build that collects at every allocation joins a shorter array.
  const std::string source =
      "var count = " + std::to_string(fxTortureCollects() ? 300 : 20000) + ", parts = [];"
      "for (var i = 0; i < count; i++) parts.push(String.fromCharCode(97 + i % 26));"
      "var text = parts.join('--'), ok = text.length === count * 3 - 2;"
      "for (var k = 0; ok && k < count; k += 7) ok = text.charAt(k * 3) === parts[k] && (k === 0 || text.substr(k * 3 - 2, 2) === '--');"
      "print(ok)";
  // Each part is one letter and each separator two characters, so the text has count + 2 * (count
  // - 1) = count * 3 - 2 characters. Part k starts at k * 3 with its separator two characters
  // before it: for k = 7 the letter is at 21 and the separator at 19 and 20. One result is printed
  // at the end, whichever character might differ.
  shell::RunScript(source, "true\n");
}

// fill over an array with no element yet writes the elements straight into
// its store, which takes their count exactly; what could refuse or take a
// write (a setter up the chain, a length shrunk by an argument's conversion,
// a start past 0) leaves the writes to the property code. The outputs are
// jsc's for the same scripts.
TEST(ArrayFillTest, AnEmptyArrayIsFilledAtOnceUnlessSomethingCanTakeAWrite) {
  // When the end argument's valueOf cuts the length to 1, fill still writes up to 4, because the
  // length was read before the conversion, and the array grows back. With a setter on the
  // prototype, index 1 goes to the setter and stays a hole, printed as null. The last case pushes
  // onto a filled array, which makes a store with no spare room grow.
  static const shell::CASE cases[] = {
      {"var a = new Array(4).fill(7); print(JSON.stringify(a), a.length, 3 in a)", "[7,7,7,7] 4 true\n"},
      {"var a = new Array(5).fill('x', 0, 3); print(JSON.stringify(a), a.length, 3 in a)", "[\"x\",\"x\",\"x\",null,null] 5 false\n"},
      {"var a = new Array(4).fill(1, 2); print(JSON.stringify(a), 0 in a, 2 in a)", "[null,null,1,1] false true\n"},
      {"var a = [, , , ,]; a.fill(1, 0, {valueOf: function () { a.length = 1; return 4 }}); print(JSON.stringify(a), a.length)",
       "[1,1,1,1] 4\n"},
      {"Object.defineProperty(Array.prototype, 1, {set: function (v) { print('setter', v) }, configurable: true});"
       "var a = new Array(3).fill(2); delete Array.prototype[1]; print(JSON.stringify(a))",
       "setter 2\n[2,null,2]\n"},
      {"var o = {}, a = new Array(3); a.x = 1; a.fill(o); print(a[0] === o && a[2] === o, Object.keys(a).join())",
       "true 0,1,2,x\n"},
      {"var a = new Array(3).fill(0); a.push(1); a[1] = 5; print(a.join(), a.length)", "0,5,0,1 4\n"},
  };
  shell::RunCases(cases);
  // The store holds as many cells as the array has elements, not the next
  // power of two.
  shell::SHELL sh;
  ASSERT_NE(sh.the, nullptr);
  ASSERT_TRUE(sh.Run("var big = new Array(100000).fill(0.5);")) << sh.error;
  // Finds the script's variable as an own property of the global object; the slot holds a
  // reference, and the element store is the slot after the array's instance.
  sxSlot* big = fxGetProperty(sh.the, sh.the->global, fxID(sh.the, u"big"), -1, SX_OWN);
  ASSERT_TRUE(big && big->kind == SX_REFERENCE_KIND);
  sxSlot* store = big->value.reference->next;
  EXPECT_EQ(fxGetArraySize(sh.the, store), 100000);
  // Size counts the elements and space the cells reserved. Rounding up to a power of two would
  // give 131072 here.
  EXPECT_EQ(fxGetArraySpace(sh.the, store), 100000);
  // The array still counts as a regular one after the direct write, with the same store behind it.
  EXPECT_EQ(fxGetRegularArray(sh.the, big->value.reference), store);
}

TEST_F(ArrayTest, ConstructorIteratorAndStatics) {
  sxSlot* constructor = CellInstance(SX_ARRAY_CONSTRUCTOR_CELL);
  sxSlot argument{}, out{};
  fxInteger(the, &argument, 3);
  // Called with no receiver and a single integer argument, the constructor takes 3 as the length
  // and creates no elements, so each index is a hole.
  ASSERT_EQ(fxCallFunction(the, constructor, nullptr, 1, &argument, &out), 1);
  // Kept because out is overwritten by the calls below, while isArray still needs the array.
  sxSlot* three = fxKeepObject(the, out.value.reference);
  EXPECT_EQ(Contents(three), (std::vector<std::string>{"hole", "hole", "hole"}));
  // A single number argument is always meant as a length, so a fraction is refused and not stored
  // as an element.
  fxNumber(the, &argument, 1.5);
  EXPECT_EQ(fxCallFunction(the, constructor, nullptr, 1, &argument, &out), 0);
  EXPECT_EQ(ExceptionMessage(), "invalid length");
  sxSlot* isArray = fxOwnProperty(constructor, Key(u"isArray"))->value.reference;
  fxReference(the, &argument, three);
  ASSERT_EQ(fxCallFunction(the, isArray, nullptr, 1, &argument, &out), 1);
  EXPECT_EQ(Show(&out), "true");
  // The values iterator returns one result object, rewritten at each step.
  sxSlot* array = Make({7, HOLE});
  // Both keys must lead to the very same function object, not to two functions that act alike.
  EXPECT_EQ(fxOwnProperty(CellInstance(SX_ARRAY_PROTOTYPE_CELL), SX_ID_SYMBOL_ITERATOR)->value.reference,
            Method(u"values"));
  sxSlot iterator{};
  ASSERT_EQ(fxCallFunction(the, Method(u"values"), array, 0, nullptr, &iterator), 1);
  sxSlot* kept = fxKeepObject(the, iterator.value.reference);
  // The next method belongs to the iterator's prototype chain, so this lookup searches the chain
  // where fxOwnProperty would look at the iterator alone.
  sxSlot* next = fxGetProperty(the, kept, Key(u"next"), -1, SX_ANY)->value.reference;
  std::vector<std::string> seen;
  sxSlot* first = nullptr;
  // Two elements and the final done step take three calls. The limit of four keeps the test from
  // looping for ever if done were not set.
  for (int step = 0; step < 4; step++) {
    ASSERT_EQ(fxCallFunction(the, next, kept, 0, nullptr, &out), 1);
    if (!first) first = out.value.reference;
    EXPECT_EQ(out.value.reference, first);
    if (fxOwnProperty(first, SX_ID_DONE)->value.boolean) break;
    // The text is taken right away because the next step overwrites this object. The done check
    // comes before it, so the value of the last step is not recorded.
    seen.push_back(Show(fxOwnProperty(first, SX_ID_VALUE)));
  }
  // The iterator reads the hole as undefined; it does not skip it as map or forEach would.
  EXPECT_EQ(seen, (std::vector<std::string>{"7", "undefined"}));
}

namespace {
// Reads the argument as an integer without looking at its kind, as do the two callbacks below, so
// they suit arrays of integers only. Holes do no harm in the map case because map makes no call
// for them.
void Doubles(sxMachine* the) { fxInteger(the, the->frame + SX_FRAME_RESULT, fxArg(the, 0)->value.integer * 2); }
void IsOdd(sxMachine* the) { fxBoolean(the, the->frame + SX_FRAME_RESULT, fxArg(the, 0)->value.integer & 1); }
// For reduce and reduceRight the first argument is the running total and the second the element.
void Sum(sxMachine* the) {
  fxInteger(the, the->frame + SX_FRAME_RESULT, fxArg(the, 0)->value.integer + fxArg(the, 1)->value.integer);
}
}  // namespace

TEST_F(ArrayTest, MethodsOverCallbacksAndRanges) {
  // One row is one call. Empty expectations are not checked, so a row fills in only what matters
  // for its method: the second splice row, for instance, checks just the array afterwards.
  struct CASE {
    const char16_t* method;
    std::vector<int> array;
    // Because -9 is taken for the callback, no row can pass it as a plain number.
    std::vector<int> arguments;  // integers; -9 stands for the callback
    // Null in the rows whose arguments hold no -9; it is then never read.
    sxCallback callback;
    // Takes precedence over the text result below. An empty list means unchecked, so a row can't
    // state that an empty array is expected.
    std::vector<std::string> resultArray;  // when the result is an array
    std::string result;                    // otherwise
    std::vector<std::string> after;        // the array afterwards, when given
  } cases[] = {
      {u"map", {1, 2, HOLE, 4}, {-9}, Doubles, {"2", "4", "hole", "8"}, "", {}},
      {u"filter", {1, 2, 3, 4, 5}, {-9}, IsOdd, {"1", "3", "5"}, "", {}},
      {u"every", {1, 3, 5}, {-9}, IsOdd, {}, "true", {}},
      {u"some", {2, 4}, {-9}, IsOdd, {}, "false", {}},
      {u"find", {2, 3, 5}, {-9}, IsOdd, {}, "3", {}},
      {u"findIndex", {2, 4, 5}, {-9}, IsOdd, {}, "2", {}},
      {u"reduce", {1, 2, 3, 4}, {-9}, Sum, {}, "10", {}},
      {u"reduceRight", {1, 2, 3}, {-9, 10}, Sum, {}, "16", {}},
      {u"slice", {1, 2, 3}, {1}, nullptr, {"2", "3"}, "", {}},
      {u"slice", {1, 2, 3}, {-1}, nullptr, {"3"}, "", {}},
      {u"splice", {1, 2, 3, 4}, {1, 2, 9}, nullptr, {"2", "3"}, "", {"1", "9", "4"}},
      {u"splice", {1, 2}, {1, 0, 7, 8}, nullptr, {}, "", {"1", "7", "8", "2"}},
      {u"reverse", {1, HOLE, 3}, {}, nullptr, {}, "", {"3", "hole", "1"}},
      {u"shift", {1, 2, 3}, {}, nullptr, {}, "1", {"2", "3"}},
      {u"unshift", {3}, {1, 2}, nullptr, {}, "3", {"1", "2", "3"}},
      {u"concat", {1}, {2}, nullptr, {"1", "2"}, "", {}},
      {u"includes", {1, 2}, {2}, nullptr, {}, "true", {}},
      {u"lastIndexOf", {1, 2, 1}, {1}, nullptr, {}, "2", {}},
      {u"indexOf", {1, 2, 1}, {1, 1}, nullptr, {}, "2", {}},
  };
  for (const CASE& c : cases) {
    // A new array for each row, since splice, reverse, shift and unshift change the one they are
    // given.
    sxSlot* array = Make(c.array);
    // One slot for each argument, zeroed to begin with. Rows without arguments, such as reverse,
    // pass a count of 0.
    std::vector<sxSlot> arguments(c.arguments.size());
    for (size_t i = 0; i < c.arguments.size(); i++) {
      if (c.arguments[i] == -9)
        fxReference(the, &arguments[i], Host(c.callback));
      else
        fxInteger(the, &arguments[i], c.arguments[i]);
    }
    sxSlot out{};
    // The first row that throws ends the test. For reduceRight the extra argument 10 is the
    // initial value: 10 + 3 + 2 + 1 = 16. For indexOf with {1, 1} the search for 1 starts at index
    // 1 and finds index 2.
    ASSERT_EQ(fxCallFunction(the, Method(c.method), array, int32_t(arguments.size()), arguments.data(), &out), 1)
        << Narrow(c.method) << ": " << ExceptionMessage();
    if (!c.resultArray.empty()) {
      ASSERT_EQ(out.kind, SX_REFERENCE_KIND) << Narrow(c.method);
      EXPECT_EQ(Contents(out.value.reference), c.resultArray) << Narrow(c.method);
    } else if (!c.result.empty()) {
      EXPECT_EQ(Show(&out), c.result) << Narrow(c.method);
    }
    if (!c.after.empty()) {
      EXPECT_EQ(Contents(array), c.after) << Narrow(c.method);
    }
  }
  // NaN: includes finds it, indexOf does not.
  sxSlot* nan = Make({0});
  // Replaces the placeholder 0, as Make can't store a NaN. includes treats NaN as equal to itself,
  // while indexOf uses strict equality, under which NaN equals nothing.
  fxNumber(the, nan->next->value.array.address, NAN);
  sxSlot argument{}, out{};
  fxNumber(the, &argument, NAN);
  ASSERT_EQ(fxCallFunction(the, Method(u"includes"), nan, 1, &argument, &out), 1);
  EXPECT_EQ(Show(&out), "true");
  ASSERT_EQ(fxCallFunction(the, Method(u"indexOf"), nan, 1, &argument, &out), 1);
  EXPECT_EQ(Show(&out), "-1");
  fxReference(the, &argument, Host(Sum));
  // With no element and no initial value, reduce has nothing to return and throws before calling
  // the callback.
  EXPECT_EQ(fxCallFunction(the, Method(u"reduce"), Make({}), 1, &argument, &out), 0);
  EXPECT_EQ(ExceptionMessage(), "no initial value");
}

TEST_F(ArrayTest, FromTakesIterablesStringsIncludedAndArrayLikes) {
  // from is looked up on the constructor, unlike the methods that Method takes from the prototype.
  sxSlot* from = fxOwnProperty(CellInstance(SX_ARRAY_CONSTRUCTOR_CELL), Key(u"from"))->value.reference;
  sxSlot argument{}, out{};
  ASSERT_TRUE(Guarded([&] {
    fxCopyString(the, fxPush(the), u"abc", 3);
    argument = *the->stack;
  }));
  // A string goes through its wrapper's iterator.
  ASSERT_EQ(fxCallFunction(the, from, nullptr, 1, &argument, &out), 1) << ExceptionMessage();
  EXPECT_EQ(Contents(out.value.reference), (std::vector<std::string>{"a", "b", "c"}));
  // An array goes through its iterator.
  fxReference(the, &argument, Make({4, HOLE, 6}));
  ASSERT_EQ(fxCallFunction(the, from, nullptr, 1, &argument, &out), 1) << ExceptionMessage();
  // The hole is read through the iterator and becomes a real undefined element of the new array;
  // copying cell by cell would have left "hole".
  EXPECT_EQ(Contents(out.value.reference), (std::vector<std::string>{"4", "undefined", "6"}));
  // An array-like through its length, mapped.
  ASSERT_TRUE(Guarded([&] {
    // This object has no iterator, which is what sends from down the length path. A named property
    // is stored with index -1, an element with id 0 and its index.
    sxSlot* like = NewObject();
    Put(like, SX_ID_LENGTH, -1, 2);
    Put(like, 0, 0, 5);
    Put(like, 0, 1, 6);
    fxReference(the, &argument, like);
  }));
  // The mapping function is the second argument. It is called with each value, 5 and 6, and
  // Doubles ignores whatever else it receives, giving 10 and 12.
  sxSlot arguments[2] = {argument, {}};
  fxReference(the, &arguments[1], Host(Doubles));
  ASSERT_EQ(fxCallFunction(the, from, nullptr, 2, arguments, &out), 1) << ExceptionMessage();
  EXPECT_EQ(Contents(out.value.reference), (std::vector<std::string>{"10", "12"}));
}

TEST_F(ArrayTest, ThePrototypeIsAnArrayThatSpreadsAndHidesNamesFromWith) {
  sxSlot* prototype = CellInstance(SX_ARRAY_PROTOTYPE_CELL);
  EXPECT_EQ(fxIsArray(the, prototype), 1);
  // Although it is an array, the prototype has no elements; one placed there would show through
  // the holes of other arrays.
  EXPECT_EQ(fxGetArrayLength(the, prototype, prototype->next), 0);
  sxSlot* spreadable = fxOwnProperty(prototype, 4);
  ASSERT_NE(spreadable, nullptr);
  EXPECT_EQ(Show(spreadable), "true");
  sxSlot* unscopables = fxOwnProperty(prototype, SX_ID_SYMBOL_UNSCOPABLES);
  ASSERT_NE(unscopables, nullptr);
  // Compares the whole flag set, so the property must be hidden from enumeration and read-only yet
  // still deletable.
  EXPECT_EQ(unscopables->flag, SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG);
  // With no prototype, the list can't inherit names. Otherwise one found on the object prototype,
  // such as toString, could count as listed.
  EXPECT_EQ(unscopables->value.reference->value.instance.prototype, nullptr);
  // Names and order both matter in this comparison, so adding an entry to the list means extending
  // it here at the same position.
  EXPECT_EQ(Named(unscopables->value.reference),
            (std::vector<std::string>{"find=true", "findIndex=true", "fill=true", "copyWithin=true", "entries=true",
                                      "keys=true", "values=true"}));
  // A with statement over an array does not take its unscopable names.
  EXPECT_EQ(fxIsScopableSlot(the, prototype, Key(u"keys")), 0);
  EXPECT_EQ(fxIsScopableSlot(the, prototype, Key(u"join")), 1);
}
