// Typed arrays from script text: the constructor's argument forms and its
// range checks, element conversions, from and of, iterators, every method
// of the prototype, and views whose buffer shrank under them (ASan sees any
// access outside the buffer). Sorting is checked against std::sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ShellCases.h"
#include "ShellKit.h"
#include "TypedArray.h"

namespace {

using shell::CASE;
using shell::ExpectOutcomes;
using shell::RunCases;

// Each pair holds an expression and its value as text, or the name and message of the error it
// throws; the script at the end supplies the 16-byte buf. An Int32Array needs an offset that is a
// multiple of 4 and must end inside the buffer: from offset 4 there is room for (16 - 4) / 4 = 3
// elements, and asking for 4 fails with the 16 bytes they would take.
TEST(TypedArrayTest, ConstructorFormsAndRangeChecks) {
  // A length of 268435456 doubles would take 2^31 bytes, one more than a signed 32-bit count can
  // hold. Copying from another typed array converts each element by the target's rule: 1.5, -1 and
  // 300 become 1, 255 and 300 - 256 = 44. The map function of from gets value and index, so 2 at
  // index 1 gives 2 * 10 + 1 = 21.
  ExpectOutcomes(
      {
          {"new Int8Array().length", "0"},
          {"new Int8Array(3).join()", "0,0,0"},
          {"new Int8Array(1.7).length", "1"},
          {"new Int8Array(-1)", "RangeError invalid index"},
          {"new Float64Array(268435456)", "RangeError invalid length"},
          {"new Int32Array(buf, 2)", "RangeError invalid byteOffset 2"},
          {"new Int32Array(buf, 20)", "RangeError out of range byteOffset 20"},
          {"new Int32Array(buf, -4)", "RangeError invalid index"},
          {"new Int32Array(buf, 4, 4)", "RangeError out of range byteLength 16"},
          {"new Int16Array(new ArrayBuffer(3))", "RangeError invalid byteLength 3"},
          {"new Int32Array(buf, 4).length", "3"},
          {"new Int32Array(buf, 0, undefined).length", "4"},
          {"Int8Array()", "TypeError not a TypedArray instance"},
          {"Float32Array.prototype.length", "TypeError not a TypedArray instance"},
          {"Object.getPrototypeOf(Int8Array).from.call(Object, [1])", "TypeError not a TypedArray instance"},
          // a constructor whose prototype is no typed array's, over an array-like
          {"Int8Array.from.call(function () { return new Int8Array(1) }, {length: 2})",
           "TypeError not a TypedArray instance"},
          {"Int8Array.from.call(Object, {length: 0})", "TypeError not a TypedArray instance"},
          {"Uint8Array.from([1, 2], 7)", "TypeError map is not a function"},
          {"new Uint8Array(new Float32Array([1.5, -1, 300])).join()", "1,255,44"},
          {"Uint8Array.from([1, 2], undefined).join()", "1,2"},
          {"Uint8Array.from([1, 2], function (v, i) { return v * 10 + i; }).join()", "10,21"},
          {"Uint8Array.from(5).length", "0"},
          {"Uint8Array.from(new Set([3, 4])).join()", "3,4"},
          {"Uint8Array.from({length: 2, get 0() { return 9 }}).join()", "9,0"},
          {"Uint8Array.from({get length() { return 2 }})", "TypeError Cannot coerce to integer"},
          {"Int16Array.of(1, 2, 3).length + ' ' + Int16Array.of().length", "3 0"},
          {"[Float64Array.BYTES_PER_ELEMENT, Int16Array.prototype.BYTES_PER_ELEMENT, Uint8ClampedArray.BYTES_PER_ELEMENT]",
           "8,2,1"},
          {"Object.getOwnPropertyDescriptor(Int8Array.prototype, 'BYTES_PER_ELEMENT').writable", "false"},
          {"[new Float32Array(1)[Symbol.toStringTag], Float32Array.prototype[Symbol.toStringTag]]", "Float32Array,"},
          {"Object.getPrototypeOf(Int8Array) === Object.getPrototypeOf(Uint32Array)", "true"},
          {"typeof TypedArray", "undefined"},
          {"(x = new (class extends Int16Array { first() { return this[0] } })([5, 6]), "
           "[x.first(), x.length, x instanceof Int16Array, x.BYTES_PER_ELEMENT])",
           "5,2,true,2"},
      },
      "var buf = new ArrayBuffer(16)");
}

// Integer types keep the low bits of the value: in an Int8Array 200 becomes 200 - 256 = -56, and
// 4294967297, which is 2^32 + 1, becomes 1. The clamped type stops at 0 and 255 and rounds halves
// to the even neighbour, so 1.5 and 2.5 both give 2.
TEST(TypedArrayTest, ElementsConvertAndStayInRange) {
  // An index outside the view reads as undefined, and writing to it leaves no property behind, so
  // Object.keys stays 0,1. Even a 7 stored at index 0 of the prototype does not show through: a[0]
  // is the element's own 0. In joined results undefined prints as nothing, hence the bare commas.
  ExpectOutcomes({
      {"(a = new Int8Array(2), a[0] = 200, a[1] = 4294967297, a.join())", "-56,1"},
      {"(a = new Uint8ClampedArray(6), a.set([300, -5, 1.5, 2.5, Infinity, NaN]), a.join())", "255,0,2,2,255,0"},
      {"(a = new Float32Array(1), a[0] = 0.1, a[0])", "0.10000000149011612"},
      {"(a = new Uint32Array(1), a[0] = -1, a[0])", "4294967295"},
      {"(a = new Int16Array(1), a[0] = '12', typeof a[0] + a[0])", "number12"},
      // The value of the assignment is the value assigned, not the stored one.
      {"(a = new Int8Array(1), a[0] = 300)", "300"},
      {"(a = new Int8Array(2), [a[2], a[-1]])", ","},
      {"(a = new Int8Array(2), a[2] = 5, Object.keys(a).join() + ' ' + a[2])", "0,1 undefined"},
      {"(a = new Int8Array(2), 1 in a) + ' ' + (2 in a)", "true false"},
      {"(a = new Int8Array(1), delete a[0]) + ' ' + delete a[5]", "false true"},
      {"(Int8Array.prototype[0] = 7, a = new Int8Array(1), [a[3], a[0]])", ",0"},
      {"JSON.stringify(Object.getOwnPropertyDescriptor(new Int8Array([5]), 0))",
       "{\"value\":5,\"writable\":true,\"enumerable\":true,\"configurable\":true}"},
      {"(a = new Int8Array(2), Object.defineProperty(a, 1, {value: 9}), a[1])", "9"},
      {"Object.defineProperty(new Int8Array(2), 1, {get: function () {}})", "TypeError invalid descriptor"},
  });
}

TEST(TypedArrayTest, IteratorsYieldAndStayDone) {
  // The first case depends on argument order. The iterator hands out one result object again and
  // again, as r === k.next() shows, so r.value has to be read first, while it is still 0. The
  // calls after it give 1 and 2, then done twice: an exhausted iterator stays done.
  static const CASE cases[] = {
      {"var k = new Int8Array(3).keys(); var r = k.next(); print(r.value, k.next().value, k.next().value, "
       "k.next().done, k.next().done, r === k.next())",
       "0 1 2 true true true\n"},
      {"print([...new Int16Array([4, 5])].join(), [...new Int8Array([7]).entries()][0].join())", "4,5 0,7\n"},
      {"var v = new Int8Array(1).values(); try { v.next.call({}) } catch (e) { print(e.message) }",
       "this is not an iterator\n"},
      {"print(Int8Array.prototype[Symbol.iterator] === Int8Array.prototype.values, "
       "Int8Array.prototype.toString === Array.prototype.toString, String(new Uint8Array([1, 2])))",
       "true true 1,2\n"},
  };
  RunCases(cases);
}

TEST(TypedArrayTest, MethodsFollowTheirRules) {
  // Overlapping moves must act as if the source had been copied first: copyWithin(1, 0) turns
  // 1,2,3,4,5 into 1,1,2,3,4, where a plain forward loop would spread the 1 over everything. The
  // same holds for set from a subarray of the target. Byte offsets of nested views add up: a
  // Uint16Array at byte 2, cut from element 1, starts at 2 + 1 * 2 = 4.
  ExpectOutcomes({
      {"[new Int8Array(0).every(f), new Int8Array(0).some(f), new Int8Array(0).find(f), "
       "new Int8Array(0).findIndex(f), new Int8Array(0).join(), new Int8Array(0).reduce(f)].join('|')",
       "true|false||-1||"},
      {"new Uint8Array([1, 2, 3]).copyWithin(0, 2, 1).join()", "1,2,3"},
      {"new Uint8Array([1, 2, 3, 4, 5]).copyWithin(0, 3).join()", "4,5,3,4,5"},
      {"new Uint8Array([1, 2, 3, 4, 5]).copyWithin(1, 0).join()", "1,1,2,3,4"},
      {"[new Float64Array([NaN]).includes(NaN), new Float64Array([NaN]).indexOf(NaN), new Float64Array([-0]).includes(0)]",
       "true,-1,true"},
      {"[new Int8Array([1, 2, 3]).join(), new Int8Array([1, 2, 3]).join(undefined), new Int8Array([1, 2, 3]).join('')]",
       "1,2,3,1,2,3,123"},
      {"new Float64Array([0.5, -1e21, NaN]).join(' ; ')", "0.5 ; -1e+21 ; NaN"},
      // A from index of -length - 1 still looks at element 0.
      {"[new Int8Array([5, 1, 5]).lastIndexOf(5), new Int8Array([5, 1, 2]).lastIndexOf(5, -4), "
       "new Int8Array([1, 5, 2]).lastIndexOf(5, -4), new Int8Array([1, 5, 2]).lastIndexOf(5, -2)]",
       "2,0,-1,1"},
      {"new Uint8Array(4).fill(7, 1, -1).join()", "0,7,7,0"},
      {"(a = new Uint8Array(3), a.set([1, '2'], 1), a.join())", "0,1,2"},
      {"new Uint8Array(3).set(new Uint8Array(3), 1)", "RangeError invalid offset"},
      {"new Uint8Array(3).set([1], -1)", "RangeError invalid offset"},
      {"new Uint8Array(3).set(null)", "TypeError cannot coerce null to object"},
      {"(a = new Int8Array([1, 2, 3]), a.set(a.subarray(0, 2), 1), a.join())", "1,1,2"},
      {"new Int8Array([1, 2, 3, 4]).reverse().join()", "4,3,2,1"},
      {"new Int8Array([1, 2, 3, 4]).slice(-3, -1).join()", "2,3"},
      {"new Int8Array([1, 2, 3]).map(function (x) { return '' + x * 2; }).join()", "2,4,6"},
      {"(a = new Int8Array([1, 2]), b = a.filter(function () { return true; }), b.buffer !== a.buffer) + ' ' + b.join()",
       "true 1,2"},
      {"new Int8Array([1, 2, 3]).reduceRight(function (a, b) { return a + '' + b; })", "321"},
      {"new Int8Array([1, 2, 3]).reduce(function (a, b) { return a + b; }, 10)", "16"},
      {"new Int8Array([4, 6]).find(function (x) { return x > 4; }) + ' ' + new Int8Array([4, 6]).findIndex(function (x) { return x > 9; })",
       "6 -1"},
      {"(s = new Uint16Array(new ArrayBuffer(10), 2).subarray(1, 3), s.byteOffset + ' ' + s.length)", "4 2"},
      {"new Int8Array(2).forEach(7)", "TypeError callback is not a function"},
      {"new Int8Array(2).sort('x')", "TypeError compare is not a function"},
      {"Int8Array.prototype.join.call([1, 2])", "TypeError not a TypedArray instance"},
      {"(a = new Int8Array(2), a.constructor = function () { return {} }, a.map(function (x) { return x }))",
       "TypeError not a TypedArray instance"},
  }, "function f() { return true }");
}

// c is taken before the overlapping set and shares no memory with it, so it serves as the
// reference. The views overlap in both directions, since a copy that ran in one fixed direction
// would pass one case and spoil the other. With the Uint16Array, storing w[0] covers bytes 0 and 1
// and would overwrite the second source element if that were not read before. In the last case the
// sort starts at byte 8 and must leave f[0] at 99.
TEST(TypedArrayTest, SharedBuffersCopyAsFromACopy) {
  // Two Uint8Arrays over one buffer, one a byte after the other, and a
  // Uint16 view over the same bytes: each set gives what a copy would.
  ExpectOutcomes({
      {"(b = new ArrayBuffer(8), x = new Uint8Array(b, 0, 7), y = new Uint8Array(b, 1, 7), "
       "x.set([1, 2, 3, 4, 5, 6, 7]), c = x.slice(), y.set(x), y.join() === c.join())",
       "true"},
      {"(b = new ArrayBuffer(8), x = new Uint8Array(b, 0, 7), y = new Uint8Array(b, 1, 7), "
       "y.set([1, 2, 3, 4, 5, 6, 7]), c = y.slice(), x.set(y), x.join() === c.join())",
       "true"},
      {"(b = new ArrayBuffer(8), w = new Uint16Array(b, 0, 2), x = new Uint8Array(b), "
       "x.set([1, 2, 3, 4, 5, 6, 7, 8]), c = Array.from(x.subarray(0, 2)), w.set(x.subarray(0, 2)), "
       "w.join() === c.join())",
       "true"},
      {"(b = new ArrayBuffer(32), f = new Float64Array(b), f[0] = 99, g = new Float64Array(b, 8), g.set([3, 1, 2]), "
       "g.sort(), f.join())",
       "99,1,2,3"},
  });
}

TEST(TypedArrayTest, SortMatchesStdSort) {
  // A fixed seed, and the standard fixes the output of mt19937, so each run sorts the same lists.
  std::mt19937 random(51);
  for (int n : {0, 1, 2, 5, 6, 17, 100, 257}) {
    std::vector<int> values(size_t(n), 0);
    // Values run from -25 to 24, so the lists of 100 and 257 must contain duplicates; the negative
    // ones would expose a sort that compared text.
    for (int& v : values) v = int(random() % 50) - 25;
    std::ostringstream literal;
    for (int i = 0; i < n; i++) literal << (i ? "," : "") << values[size_t(i)];
    std::vector<int> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    std::ostringstream expected;
    for (int i = 0; i < n; i++) expected << (i ? "," : "") << sorted[size_t(i)];
    std::vector<int> reversed(sorted.rbegin(), sorted.rend());
    std::ostringstream descending;
    for (int i = 0; i < n; i++) descending << (i ? "," : "") << reversed[size_t(i)];
    // After sorting with a function that answers at random, only the elements are certain, not
    // their order. The second sort() brings them into ascending order, and a lost or doubled
    // element then shows as a difference.
    ExpectOutcomes({
        {"new Int32Array([" + literal.str() + "]).sort().join()", expected.str()},
        {"new Int32Array([" + literal.str() + "]).sort(function (a, b) { return a - b }).join()", expected.str()},
        {"new Int32Array([" + literal.str() + "]).sort(function (a, b) { return b < a ? -1 : b > a ? 1 : 0 }).join()",
         descending.str()},
        {"new Float64Array([" + literal.str() + "]).sort(function () { return 0 }).sort().join()", expected.str()},
        // An inconsistent compare function leaves the same elements.
        {"new Int32Array([" + literal.str() + "]).sort(function () { return Math.random() - 0.5 }).sort().join()",
         expected.str()},
    });
  }
  // Without a compare function NaN goes last and -0 before 0. join prints both zeros as 0, so the
  // last case divides by the first element: only -0 gives -Infinity. A function that returns 0
  // throughout has to keep the order 3,1,2,0, as a stable sort does.
  ExpectOutcomes({{"new Float64Array([3, NaN, -0, 1, 0, -Infinity]).sort().join()", "-Infinity,0,0,1,3,NaN"},
                  {"new Int8Array([3, 1, 2, 0]).sort(function () { return 0 }).join()", "3,1,2,0"},
                  {"1 / new Float64Array([0, -0]).sort()[0]", "-Infinity"}});
}

// resize with a negative argument takes that many bytes off the end, otherwise it sets the size.
// The view keeps its length of 8; elements past the buffer read as undefined and are not written.
// So a fill whose valueOf cuts the buffer to 1 byte writes one 5. In set, a source element out of
// reach leaves its target alone: after resize(6), u is 1,2 and two gaps, and t.set(u) keeps the 3
// and 4 in t. New arrays, as from map or slice, hold 0 there instead.
TEST(TypedArrayTest, ShrunkBuffersAreNeverReachedPastTheirEnd) {
  // Every method on views whose buffer shrank under them, also from
  // callbacks and conversions run in the middle of a method.
  ExpectOutcomes(
      {
          {"(t = fresh(), b.resize(-4), [t.length, t[5], t[1]].join())", "8,,2"},
          {"(t = fresh(), b.resize(-4), t[6] = 1, t.fill(9), t.join())", "9,9,9,9,,,,"},
          {"(t = fresh(), b.resize(2), t.reverse(), t.copyWithin(0, 4), t.sort(), t.join())", "1,2,,,,,,"},
          {"(t = fresh(), t.map(function (x, i) { if (i == 2) b.resize(3); return x }).join())", "1,2,3,0,0,0,0,0"},
          {"(t = fresh(), t.fill({valueOf: function () { b.resize(1); return 5 }}), t.join())", "5,,,,,,,"},
          {"(t = fresh(), t.sort(function (x, y) { b.resize(0); return y - x }), t.length)", "8"},
          {"(t = fresh(), b.resize(0), t.slice().join())", "0,0,0,0,0,0,0,0"},
          {"(t = fresh(), b.resize(0), t.subarray(2))", "RangeError out of range byteOffset 2"},
          {"(t = fresh(), u = new Int8Array(b, 4), s = t.subarray(0, 4), b.resize(6), u.set(s), t.set(u), "
           "[...u].join() + '|' + t.join())",
           "1,2,,|1,2,3,4,1,2,,"},
          {"(t = fresh(), b.resize(2), new Int16Array(t).join())", "1,2,0,0,0,0,0,0"},
          {"(t = fresh(), b.resize(2), new DataView(b).byteLength + ' ' + Object.keys(t).join())", "2 0,1"},
          {"(t = fresh(), b.resize(-1), [...t.entries()].length + ' ' + t.includes(undefined) + ' ' + t.indexOf(8))",
           "8 false -1"},
      },
      "var b; function fresh() { b = new ArrayBuffer(8); var t = new Int8Array(b); "
      "for (var i = 0; i < 8; i++) t[i] = i + 1; return t }");
}

// Reachable elements are the bytes left after the offset divided by the width, rounded down: at 19
// bytes 18 / 1 = 18, 17 / 2 = 8, 15 / 4 = 3 and 11 / 8 = 1. v[1][2] sits at 2 + 2 * 2 = 6, and
// bytes 6 and 7 make 6 + 7 * 256 = 1798 in little-endian order. v[2][2] covers bytes 12 to 15 and
// wipes the upper half of the 3.5, while v[2][3] and v[3][1] reach past byte 18 and are dropped.
TEST(TypedArrayTest, WideElementsOfAShrunkBufferEndAtTheLastWholeOne) {
  // Views of every width at offsets over 32 bytes cut to 19: an element is
  // reachable only while all its bytes are, and sits at its index times its
  // width from the view's offset.
  ExpectOutcomes(
      {
          {"(fresh(), b.resize(19), v.map(reachable).join())", "18,8,3,1"},
          {"(fresh(), b.resize(19), v[1][2] + ' ' + v[2][0] + ' ' + v[3][0])", "1798 117835012 3.5"},
          {"(fresh(), b.resize(19), v[2][2] = 7, v[2][3] = 9, v[3][1] = 1, new Uint8Array(b).join())",
           "0,1,2,3,4,5,6,7,0,0,0,0,7,0,0,0,0,0,0"},
          {"(fresh(), b.resize(7), v.map(function (t) { return t.length + ':' + reachable(t) }).join())",
           "31:6,15:2,7:0,3:0"},
      },
      "var b, v; function reachable(t) { for (var i = 0; t[i] !== undefined; i++); return i }"
      "function fresh() { b = new ArrayBuffer(32); var bytes = new Uint8Array(b); "
      "for (var i = 0; i < 32; i++) bytes[i] = i < 8 ? i : 0; "
      "v = [new Uint8Array(b, 1), new Int16Array(b, 2), new Int32Array(b, 4), new Float64Array(b, 8)]; "
      "v[3][0] = 3.5 }");
}

// compare fills a by assignment and b through Reflect.set, then names the first byte or read value
// that differs; "same" means none did. Object.is is needed for the reads, as === would miss -0
// against 0 and reject NaN against NaN. In the last case valueOf cuts the buffer to 4 bytes during
// the assignment, so the range has to be checked after the conversion: a[1] starts at byte 4 and
// the 5 is dropped.
TEST(TypedArrayTest, IndexedAccessInCodeMatchesReflect) {
  // a[i] in code reads and writes numbers in place; Reflect.get and
  // Reflect.set take the property machinery. Over every type and values at
  // each type's edges, the stored bytes (read back through a DataView) and
  // the values read must be the same.
  ExpectOutcomes(
      {
          {"types.map(function (T) { return compare(T) }).join(' ')", "same same same same same same same same same"},
          {"(a = new Float64Array(1), a[0] = -0, 1 / a[0])", "-Infinity"},
          {"(a = new Uint32Array(1), a[0] = -2, a[0])", "4294967294"},
          {"(a = new Uint8ClampedArray(3), a[0] = 2.5, a[1] = -7, a[2] = 1000, a.join())", "2,0,255"},
          {"(a = new Int16Array(2), a[1.0] = 70000, a[-0] = -1, [a[2 ** 0], a[0], a[1.5]].join())", "4464,-1,"},
          {"(a = new Int8Array(2), a[2] = 5, a[3 - 1] = 6, [a[2], Object.keys(a).join()].join())", ",0,1"},
          {"(Int8Array.prototype[0] = 7, Int8Array.prototype[0])", "7"},
          {"(S = class extends Float32Array {}, s = new S(2), s[1] = 0.5, s[1] + s.length)", "2.5"},
          {"(b = new ArrayBuffer(16), a = new Int32Array(b), r = [], "
           "[0, 1, 2, 3].forEach(function (i) { if (i == 2) b.resize(8); a[i] = 9; r.push(a[i]) }), "
           "r.join() + '|' + new Uint8Array(b).length)",
           "9,9,,|8"},
          {"(b = new ArrayBuffer(8), a = new Int32Array(b), a[1] = {valueOf: function () { b.resize(4); return 5 }}, "
           "[a[0], a[1]].join())",
           "0,"},
      },
      "var types = [Int8Array, Uint8Array, Uint8ClampedArray, Int16Array, Uint16Array, Int32Array, Uint32Array, "
      "Float32Array, Float64Array];"
      "var values = [0, -0, 1, -1, 1.5, -1.5, 2.5, 127, 128, 255, 256, -129, 65535, 65536, 2147483647, 2147483648, "
      "-2147483648, -2147483649, 4294967295, 4294967296, 4294967301, 1e20, -1e20, 0.1, NaN, Infinity, -Infinity, "
      "2 ** 53, 3.4e38, 1e-45];"
      "function compare(T) {"
      "  var a = new T(values.length), b = new T(values.length), i;"
      "  for (i = 0; i < values.length; i++) { a[i] = values[i]; Reflect.set(b, i, values[i]) }"
      "  var x = new DataView(a.buffer), y = new DataView(b.buffer);"
      "  for (i = 0; i < x.byteLength; i++) if (x.getUint8(i) !== y.getUint8(i)) return T.name + ' byte ' + i;"
      "  for (i = 0; i < values.length; i++) if (!Object.is(a[i], Reflect.get(b, i))) return T.name + ' read ' + i;"
      "  return 'same' }");
}

// An assignment walks from the receiver upwards and the first holder of the name decides: the
// setter for 5 lies below the view and runs, an own property 7 is overwritten, and otherwise the
// view is asked. The view's elements do not change through an heir: o[1] = 9 makes an own property
// and the view's element 1 stays 0. Object.assign copying 1, 2, 3 keeps only the keys 0 and 1.
TEST(TypedArrayTest, AViewUpTheChainDropsElementsOutsideIt) {
  // An assignment of an index a view up the receiver's chain does not hold
  // succeeds and creates nothing, also in strict code; an index it holds
  // lands on the receiver; anything found before the view still decides.
  ExpectOutcomes(
      {
          {"(o = chained(2), o[5] = 1, [o.hasOwnProperty(5), o[5], Object.keys(o).length].join())", "false,,0"},
          {"(function () { 'use strict'; var o = chained(2); o[2] = 1; return Object.keys(o).length })()", "0"},
          {"(o = chained(1), [0, 1, 2].forEach(function (i) { o[i] = i + 5 }), Object.keys(o).join() + ' ' + o[0])",
           "0 5"},
          {"(o = chained(2), o[1] = 9, [o.hasOwnProperty(1), o[1], Object.getPrototypeOf(o)[1]].join())", "true,9,0"},
          {"(o = Object.create(chained(2)), o[3] = 1, Object.keys(o).length)", "0"},
          {"(a = Object.setPrototypeOf([], new Int8Array(2)), a[4] = 1, a[0] = 5, [a.length, a[0], a.hasOwnProperty(4)].join())",
           "1,5,false"},
          {"(log = [], p = chained(2), Object.defineProperty(p, 5, {set: function (v) { log.push(v) }}), "
           "Object.create(p)[5] = 3, log.join())",
           "3"},
          {"(o = chained(2), Object.defineProperty(o, 7, {value: 1, writable: true}), o[7] = 2, o[7])", "2"},
          {"Object.keys(Object.assign(chained(2), [1, 2, 3])).join()", "0,1"},
          {"(b = new ArrayBuffer(4), o = Object.create(new Int8Array(b)), b.resize(1), o[2] = 1, o.hasOwnProperty(2))",
           "false"},
          {"(o = chained(2), [Reflect.set(o, 5, 1), o.hasOwnProperty(5), Reflect.set(o, 1, 4), o[1]].join())",
           "true,false,true,4"},
          // The view as the receiver converts the value, then drops it.
          {"(t = new Int8Array(2), n = 0, [Reflect.set(Object.create(t), 9, {valueOf: function () { return ++n }}, t), "
           "n, t.join()].join())",
           "true,1,0,0"},
          {"(n = 0, [Reflect.set(new Int8Array(2), 9, {valueOf: function () { return ++n }}, 'text'), n].join())",
           "true,0"},
      },
      "function chained(length) { return Object.create(new Int8Array(length)) }");
}

TEST(TypedArrayTest, HostWritesElementsThroughTheSetter) {
  shell::SHELL sh{600};
  ASSERT_NE(sh.the, nullptr);
  sh.quiet = true;
  ASSERT_TRUE(sh.Run("var a = new Int8Array(2)")) << sh.error;
  // The engine calls on the machine sit between fxBeginHost and fxEndHost, and script runs again
  // only after the end. The array slot found below is used within that span alone.
  fxBeginHost(sh.the);
  sxSlot* array = fxGetGlobalProperty(sh.the, sh.the->global, fxID(sh.the, u"a"));
  ASSERT_NE(array, nullptr);
  sxSlot value{};
  fxInteger(sh.the, &value, 300);
  EXPECT_EQ(fxSetTypedArrayProperty(sh.the, array->value.reference, 1, &value), &sh.the->scratch);
  EXPECT_EQ(value.value.integer, 300);  // the caller's cell is not converted
  fxSetTypedArrayProperty(sh.the, array->value.reference, 2, &value);  // outside: nothing, no error
  fxEndHost(sh.the);
  // 300 kept to 8 bits is 300 - 256 = 44; element 0 is untouched and the write at index 2 left no
  // trace.
  ASSERT_TRUE(sh.Run("print(a.join())")) << sh.error;
  EXPECT_EQ(sh.output, "0,44\n");
}

}  // namespace

TEST(TypedArrayTest, NumericNamesOutsideTheIndexesAreElementsItLacks) {
  // The canonical text of a number that is no array index names an element
  // the view lacks: read as undefined, written nowhere (the value converted
  // only when the view is the receiver), absent, refused by definition and
  // deleted at once, and so for an object inheriting from the view too. The
  // view's prototype and Object.prototype hold the name meanwhile: it must
  // never show through. Texts that only look numeric stay ordinary names.
  const std::string lacked = ",false,1,false,false,,false,true,true,true,,false,1,false,true,1,true,1,0/1";
  // For an ordinary name the prototypes show through, and t[key] = bump makes a property that
  // holds the object itself: n stays 0, and the sixth field is x, from the toString that join
  // calls on it.
  const std::string ordinary = "inherited,true,0,true,true,x,true,false,true,true,inherited,true,0,true,true,0,true,0,0/1";
  std::vector<std::pair<std::string, std::string>> cases;
  // A text is canonical when turning it into a number and back gives the same text, with "-0"
  // counted in as well. "1e+21" passes; "1e21" comes back as 1e+21 and "9007199254740993" as
  // 9007199254740992, so both belong to the ordinary names.
  for (const char* name : {"-1", "1.5", "-0", "Infinity", "-Infinity", "NaN", "1e+21", "-1e-7", "1e-7", "0.000001",
                           "2147483648", "4294967296", "9007199254740992"})
    cases.push_back({std::string("probe('") + name + "')", lacked});
  for (const char* name : {"01", "+1", "1.0", "1e21", "-0.0", " 1", "0x1", ".5", "1.50", "-NaN", "infinity",
                           "Infinit", "Infinity0", "-", "-01", "N", "Name", "9007199254740993"})
    cases.push_back({std::string("probe('") + name + "')", ordinary});
  // Numbers as keys name the same elements; -0 is index 0.
  cases.push_back({"[-1, 1.5, NaN, Infinity, 1e21, 2 ** 31, 2 ** 32].map(function (k) { return probe(k) === probe(String(k)) })",
                   "true,true,true,true,true,true,true"});
  // The number -0 becomes the key "0" and finds the 4, while the string "-0" stays as it is and
  // names an element the view lacks.
  cases.push_back({"(t = new Int8Array([4, 5]), [t[-0], t['-0'], -0 in t, '-0' in t, Object.keys(t).join('/')].join())",
                   "4,,true,false,0/1"});
  // Strict code would throw on a refused write or delete, so reaching the return shows that each
  // of these counts as a success.
  cases.push_back({"(function () { 'use strict'; var t = new Int8Array(1), o = Object.create(t); "
                   "t['-1'] = 1; t[1.5] = 2; o[NaN] = 3; delete t.Infinity; delete o['-0']; "
                   "return Object.keys(t).join('/') + ' ' + Object.keys(o).length })()",
                   "0 0"});
  // An index past the end is lacked the same way when read through Reflect.
  cases.push_back({"(Int8Array.prototype[5] = 'p', r = [Reflect.get(new Int8Array(1), 5), "
                   "Reflect.get(Object.create(new Int8Array(1)), 5)], delete Int8Array.prototype[5], r.join())",
                   ","});
  cases.push_back({"Object.defineProperty(new Int8Array(1), '-1', {value: 1})", "TypeError invalid descriptor"});
  cases.push_back({"Object.defineProperty(new Int8Array(1), 'x1', {value: 1}).x1", "1"});
  // probe puts the name on both prototypes and takes it off again before it returns, or
  // "inherited" would leak into the probes that follow. bump counts conversions: valueOf raises n,
  // and n is recorded after the writes. The property defined in the middle is deleted again, so
  // for both kinds of name Object.keys ends at 0/1.
  ExpectOutcomes(cases,
                 "var t, o, r;"
                 "function probe(key) {"
                 "  Int8Array.prototype[key] = 'inherited'; Object.prototype[key] = 'inherited';"
                 "  var t = new Int8Array(2), o = Object.create(t), n = 0,"
                 "      bump = {valueOf: function () { return ++n }, toString: function () { return 'x' }};"
                 "  var r = [t[key], (t[key] = bump, t.hasOwnProperty(key)), n, key in t, Reflect.has(t, key),"
                 "    Reflect.get(t, key), Reflect.defineProperty(t, key, {value: 1, writable: true, enumerable: false,"
                 "    configurable: true}), Object.getOwnPropertyDescriptor(t, key) === undefined, delete t[key],"
                 "    Reflect.deleteProperty(t, key), o[key], (o[key] = bump, o.hasOwnProperty(key)), n, key in o,"
                 "    Reflect.set(o, key, bump), n, Reflect.set(t, key, bump, {}), n, Object.keys(t).join('/')];"
                 "  delete Int8Array.prototype[key]; delete Object.prototype[key];"
                 "  return r.join() }");
}
