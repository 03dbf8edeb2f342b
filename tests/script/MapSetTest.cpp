// Map, Set, WeakMap and WeakSet from script text: key equality over the two
// number and string kinds, walks that stay valid while the collection
// changes, the constructors' filling, and weak entries the collector drops.
#include <gtest/gtest.h>

#include "MapSet.h"
#include "ShellCases.h"
#include "ShellKit.h"

namespace {

using shell::CASE;
using shell::RunCases;

// Number keys are compared by value whatever kind holds them: 1, 1.0 and 0.5 * 2 all reach one
// entry, which ends with the last value, 'c'. The key itself stays as first stored, which 1 / k
// shows for -0: the lookup by +0 finds the entry, yet the walk hands back the negative zero.
TEST(MapSetTest, KeysFollowSameValueZeroAndKeepTheirFirstForm) {
  // A generous limit: the collect-per-allocation build is slow here.
  shell::SHELL sh{600};
  // ASSERT_NE leaves the test at once, so no case runs on a machine that was not made.
  ASSERT_NE(sh.the, nullptr);
  // The Set of seven values keeps five: o, the other object, null, undefined and true. Objects
  // match by identity, so a new {} is not found. The 1500 keys are built again for the lookup, so
  // they must match by content, not by the address of their text.
  static const CASE cases[] = {
      {"var m = new Map(); m.set(1, 'a'); m.set(1.0, 'b'); m.set(0.5 * 2, 'c'); print(m.size, m.get(1))", "1 c\n"},
      {"var m = new Map([[-0, 'z']]); var k; for (k of m.keys()) ; print(m.get(0), m.has(+0), 1 / k)",
       "z true -Infinity\n"},
      {"var m = new Map([[NaN, 'n']]); print(m.get(NaN), m.get(0 / 0), m.has(undefined))", "n n false\n"},
      {"var s = new Set([1, 1, '1', 'a' + 'b', 'ab']); print(s.size, s.has('1'), s.has('a' + 'b'))", "3 true true\n"},
      {"var o = {}; var s = new Set([o, {}, null, undefined, null, true, true]); print(s.size, s.has(o), s.has({}))",
       "5 true false\n"},
      {"var m = new Map(); for (var i = 0; i < 1500; i++) m.set('k' + i, i); var ok = true; "
       "for (var i = 0; i < 1500; i++) if (m.get('k' + i) !== i) ok = false; print(m.size, ok)",
       "1500 true\n"},
  };
  RunCases(sh, cases, std::size(cases));
}

// A walk keeps its place in the live collection instead of copying the entries first. In the first
// case the visit of key 1 removes 2 and appends 4, which gives 1,3,4.
TEST(MapSetTest, WalksSeeLaterEntriesAndSkipRemovedOnes) {
  shell::SHELL sh{600};
  ASSERT_NE(sh.the, nullptr);
  // An iterator that has once answered done stays done, even when an entry is added later. The
  // entries() case saves a.value before the second next() because both calls answer the same
  // result object (a === b), while each pair is a new array. In the 1000-round loops, forEach
  // counts its callbacks, so a removed entry that was still visited would show in n.
  static const CASE cases[] = {
      {"var m = new Map([[1, 1], [2, 2], [3, 3]]); var seen = []; m.forEach(function (v, k, c) { seen.push(k); "
       "if (k === 1) { m.delete(2); m.set(4, 4) } }); print(seen.join())",
       "1,3,4\n"},
      {"var m = new Map([[1, 1], [2, 2]]); var seen = []; m.forEach(function (v, k) { seen.push(k); "
       "if (k === 1) { m.clear(); m.set(9, 9) } }); print(seen.join())",
       "1,9\n"},
      {"var s = new Set([1, 2, 3]); var it = s.values(); it.next(); s.delete(2); s.add(4); var out = []; "
       "for (var r = it.next(); !r.done; r = it.next()) out.push(r.value); print(out.join())",
       "3,4\n"},
      // An iterator made before any entry, or standing on the last one,
      // still meets entries added before it reports done.
      {"var m = new Map(); var it = m.keys(); m.set(1, 1); var r = it.next(); print(r.done, r.value)", "false 1\n"},
      {"var s = new Set([0]); var seen = []; for (var x of s) { seen.push(x); if (x < 3) s.add(x + 1) } "
       "print(seen.join())",
       "0,1,2,3\n"},
      {"var m = new Map([[1, 'a']]); var out = []; for (var [k, v] of m) { out.push(v); if (k === 1) { "
       "m.delete(1); m.set(2, 'b') } } print(out.join(), m.size)",
       "a,b 1\n"},
      {"var m = new Map([[1, 1]]); var it = m.keys(); it.next(); var last = it.next(); m.set(2, 2); "
       "print(last.done, it.next().done)",
       "true true\n"},
      {"var m = new Map([[1, 1], [2, 2]]); var it = m.values(); it.next(); m.clear(); m.set(3, 'c'); "
       "print(it.next().value)",
       "c\n"},
      {"var it = new Map([[1, 2], [3, 4]]).entries(); var a = it.next(); var av = a.value; var b = it.next(); "
       "print(a === b, av !== b.value, JSON.stringify(av), JSON.stringify(b.value))",
       "true true [1,2] [3,4]\n"},
      {"var s = new Set(); for (var i = 0; i < 1000; i++) { s.add('x'); s.delete('x') } print(s.size)", "0\n"},
      {"var m = new Map(); for (var i = 0; i < 1000; i++) { m.set(i, i); m.delete(i) } m.set('last', 1); "
       "var n = 0; m.forEach(function () { n++ }); print(m.size, n)",
       "1 1\n"},
  };
  RunCases(sh, cases, std::size(cases));
}

// A wrong receiver is refused even when it is a close relative: a Set passed to Map's get, or a
// Set iterator passed to the next of Map's iterators.
TEST(MapSetTest, MethodsCheckTheirReceiverAndArguments) {
  shell::SHELL sh{600};
  ASSERT_NE(sh.the, nullptr);
  // Weak collections treat a key that is not an object differently by operation: get, has and
  // delete answer undefined or false, while set and add throw. A missing argument throws in Map's
  // get and Set's add, but WeakMap's has() just answers false.
  static const CASE cases[] = {
      {"try { Map() } catch (e) { print(e.name, e.message) }", "TypeError not a Map instance\n"},
      {"try { Map.prototype.get.call(new Set(), 1) } catch (e) { print(e.message) }", "not a Map instance\n"},
      {"try { new Map().get() } catch (e) { print(e.message) }", "no key\n"},
      {"try { new Set().add() } catch (e) { print(e.message) }", "no value\n"},
      {"try { new Map().forEach(1) } catch (e) { print(e.message) }", "callback is not a function\n"},
      {"var w = new WeakMap(); print(w.get(1), w.has(), w.delete('x'))", "undefined false false\n"},
      {"try { new WeakMap().set(1, 2) } catch (e) { print(e.message) }", "key is not an object\n"},
      {"try { new WeakSet().add('s') } catch (e) { print(e.message) }", "value is not an object\n"},
      {"var it = new Set([1]).values(); try { new Map().entries().next.call(it) } catch (e) { print(e.name) }",
       "TypeError\n"},
      {"var it = new Map([[1, 1]]).keys(); try { new Set().values().next.call(it) } catch (e) { print(e.name) }",
       "TypeError\n"},
      {"print(Map.prototype.size, Set.prototype.keys === Set.prototype.values, new Map().set(1, 2).size)",
       "0 true 1\n"},
      {"print('' + new Map(), '' + new Set().values(), '' + new WeakMap(), '' + new Map().keys())",
       "[object Map] [object Set Iterator] [object WeakMap] [object Map Iterator]\n"},
  };
  RunCases(sh, cases, std::size(cases));
}

// Filling is more lenient than calling set or add: items that cannot be used are passed over. In
// [1, [2, 3]] the 1 is no pair, which leaves size 1, and a WeakMap skips the pair whose key is 1
// where its set method would throw.
TEST(MapSetTest, ConstructorsFillFromArraysAndIterators) {
  shell::SHELL sh{600};
  ASSERT_NE(sh.the, nullptr);
  // Only the boolean true ends the walk of an iterator: the replaced next answers done: 1 with the
  // values 1, 2 and 3, and all three are added. A result that is not an object, such as 5, ends it
  // too. When next throws on its third call, return is still called once and the RangeError
  // reaches the script.
  static const CASE cases[] = {
      {"try { new Map('x') } catch (e) { print(e.message) } try { new Set(1) } catch (e) { print(e.message) }",
       "no instance\nno instance\n"},
      {"print(new Map(undefined).size, new Set(null).size, new Map({}).size)", "0 0 0\n"},
      {"print(new Map([1, [2, 3]]).size, new Map([[1], [2, 3]]).get(2), new Map([, [1, 2]]).get(1))", "0 3 2\n"},
      {"var o = {}; var w = new WeakMap([[1, 2], [o, 3]]); print(w.get(o))", "3\n"},
      {"var o = {}, p = {}; var w = new WeakSet([o, 1, p]); print(w.has(o), w.has(p))", "true false\n"},
      // A generator object answers its own iterator method with itself, so
      // its next and return can be replaced.
      {"var n = 0; var source = (function* () {})(); source.next = function () { n++; "
       "return n < 4 ? {value: n, done: 1} : {done: true} }; print(new Set(source).size)",
       "3\n"},
      {"var source = (function* () {})(); var i = 0, closed = 0; source.next = function () { "
       "if (++i > 2) throw new RangeError('r'); return {value: [i, i], done: false} }; "
       "source.return = function () { closed++; return {} }; try { new Map(source) } catch (e) { "
       "print(e.name, closed) }",
       "RangeError 1\n"},
      {"var source = (function* () {})(); source.next = function () { return 5 }; print(new Set(source).size)",
       "0\n"},
  };
  RunCases(sh, cases, std::size(cases));
}

TEST(MapSetTest, SetAlgebraAsksTheOutletsHasAndKeys) {
  shell::SHELL sh{600};
  ASSERT_NE(sh.the, nullptr);
  // The cases below share this machine, so they can use show and s. show puts quotes around
  // strings only, so that the key 0 and the key '0' print differently. Deleting 2 leaves s with 1
  // and 3 and lets the cases check that a removed element takes no part.
  ASSERT_TRUE(sh.Run("function show(x) { var out = []; x.forEach(function (v) { "
                     "out.push(typeof v === 'string' ? '\"' + v + '\"' : v) }); return '[' + out.join() + ']' } "
                     "var s = new Set([1, 2, 3]); s.delete(2);"))
      << sh.error;
  // The argument's has and keys are used separately, and either may be missing. An array has only
  // keys, so union adds the indexes 0 and 1, of which 1 is already in s, giving [1,3,0]. The
  // object yes has only has, so intersection takes everything and union adds nothing. For
  // walker([1, 7, 3]) the 7 settles the answer early and return is called; walker([3, 1]) runs to
  // its end, so closes stays 1.
  static const CASE cases[] = {
      // A number outlet: neutral answers.
      {"print(show(s.union(5)), show(s.difference(5)), show(s.intersection(5)), show(s.symmetricDifference(5)))",
       "[1,3] [] [] []\n"},
      {"print(s.isSubsetOf(5), s.isSupersetOf(5), s.isDisjointFrom(5))", "true true true\n"},
      // An array has keys (its indexes) but no has.
      {"print(show(s.union(['a', 'b'])), show(s.intersection([1])), s.isSupersetOf([0]))", "[1,3,0] [] false\n"},
      {"print(show(new Set(['x']).union(['a', 'b'])))", "[\"x\",0,1]\n"},
      {"print(show(s.union(new Map([[9, 1]]))), show(s.intersection(new Set([3, 4]))), "
       "show(s.difference(new Set([3]))), show(s.symmetricDifference(new Set([3, 4]))))",
       "[1,3,9] [3] [1] [1,4]\n"},
      // The deleted element 2 is in no result and falsifies nothing.
      {"print(s.isSubsetOf(new Set([1, 3])), s.isDisjointFrom(new Set([2])), s.isDisjointFrom(new Set([3])))",
       "true true false\n"},
      {"var yes = {has: function () { return true }}; print(show(s.intersection(yes)), show(s.union(yes)), "
       "show(s.symmetricDifference(yes)), s.isSupersetOf(yes))",
       "[1,3] [1,3] [] true\n"},
      {"var closes = 0; function walker(values) { return {keys: function () { var i = 0; return {next: function () "
       "{ return i < values.length ? {value: values[i++], done: false} : {done: true} }, return: function () "
       "{ closes++ }} }} } print(s.isSupersetOf(walker([1, 7, 3])), closes, s.isSupersetOf(walker([3, 1])), closes)",
       "false 1 true 1\n"},
      {"try { Set.prototype.union.call(new Map(), 1) } catch (e) { print(e.message) }", "not a Set instance\n"},
      {"try { s.union({keys: function () { throw new RangeError('k') }}) } catch (e) { print(e.name) }",
       "RangeError\n"},
  };
  RunCases(sh, cases, std::size(cases));
}

// Counts the entries left in the table of the weak collection held by the
// global of that name.
int32_t CountWeakEntries(shell::SHELL& sh, const char16_t* name) {
  sxSlot* cell = fxGetGlobalProperty(sh.the, sh.the->global, fxID(sh.the, name));
  // -1 matches no expected count, so a missing global or one holding no object fails the test
  // instead of passing for an empty table.
  if (!cell || cell->kind != SX_REFERENCE_KIND) return -1;
  // The table is the first cell after the instance. Its kind is not checked here, so the name must
  // be that of a weak collection.
  sxSlot* table = cell->value.reference->next;
  int32_t count = 0;
  // Each bucket is a chain of entries. The loop stops before address[length], which holds the
  // collector's list link and not a bucket.
  for (uint32_t i = 0; i < table->value.table.length; i++)
    for (sxSlot* entry = table->value.table.address[i]; entry; entry = entry->next) count++;
  return count;
}

TEST(MapSetTest, WeakEntriesEndWithTheirKeys) {
  shell::SHELL sh{600};
  ASSERT_NE(sh.the, nullptr);
  // k and j live only inside the function, so once it returns nothing but the collections refers
  // to them. The value stored for k points back at k: a table that kept its values alive
  // unconditionally would never lose that entry.
  ASSERT_TRUE(sh.Run("var wm = new WeakMap(); var ws = new WeakSet(); var kept = {}; "
                     "(function () { var k = {}; wm.set(k, {back: k}); ws.add({}); var j = {}; wm.set(j, 1) })(); "
                     "wm.set(kept, {payload: [1, 2, 3]}); ws.add(kept);"))
      << sh.error;
  // A build that collects at every allocation has dropped them already.
  if (!fxTortureCollects()) {
    // The three entries are those of k, j and kept; ws has the unnamed object and kept.
    EXPECT_EQ(CountWeakEntries(sh, u"wm"), 3);
    EXPECT_EQ(CountWeakEntries(sh, u"ws"), 2);
  }
  ASSERT_TRUE(sh.Run("$262.gc(); $262.gc();")) << sh.error;
  EXPECT_EQ(CountWeakEntries(sh, u"wm"), 1);
  EXPECT_EQ(CountWeakEntries(sh, u"ws"), 1);
  sh.output.clear();
  // Reads through the surviving entry, since the count alone would not show that the value, with
  // its array, outlived the collections too.
  ASSERT_TRUE(sh.Run("print(wm.get(kept).payload.join(), ws.has(kept))")) << sh.error;
  EXPECT_EQ(sh.output, "1,2,3 true\n");
}

}  // namespace
