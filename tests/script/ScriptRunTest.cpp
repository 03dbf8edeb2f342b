// Real script text compiled and run end to end: each case is a script whose
// completion value (or thrown error) is read back as text.
#include <string>

#include "ObjectKit.h"
#include "ShellCases.h"

namespace {

// A clock that moves one second every 16 reads, so run limits end loops
// without depending on the machine's speed.
// A clock that moves one second every 2 reads.
long gClockReads = 0;
time_t SteppingClock(sxMachine*) { return time_t(1000000 + gClockReads++ / 2); }

struct RUN_CASE {
  const char* source;
  const char* expected;  // the completion as text, or "!Name: message"
};

// A program making objects {v: 0..39} in a list, and one taking them all out
// into keep.
struct MOVE_CASE {
  const char* made;
  const char* taken;  // leaves the values in keep
};

class ScriptRunTest : public ObjectTest {
protected:
  std::string Text(sxSlot* slot) {
    sxSlot* copy = fxPush(the);
    *copy = *slot;
    sxUnit* units = nullptr;
    bool ok = Guarded([&] { units = fxToString(the, copy); });
    std::string out = ok ? Narrow(::Text(units)) : "(unprintable)";
    fxPop(the);
    return out;
  }

  std::string Property(sxSlot* instance, const char16_t* name) {
    sxSlot* cell = nullptr;
    Guarded([&] { cell = fxGetProperty(the, instance, fxID(the, name), 0, 0); });
    if (!cell || cell->kind == SX_ACCESSOR_KIND) return "";
    return Text(cell);
  }

  // The completion of source as text; a throw reads "!" then the error's
  // name and message, or the thrown value.
  std::string Run(const char* source, uint32_t flags = 0) {
    std::u16string text;
    for (const char* p = source; *p; p++) text += char16_t((unsigned char)*p);
    sxSlot result{};
    if (fxExecuteScript(the, (const sxUnit*)text.c_str(), int32_t(text.size()), flags, &result)) {
      sxSlot* rooted = fxPush(the);
      *rooted = result;
      std::string out = Text(rooted);
      fxPop(the);
      return out;
    }
    sxSlot* exception = fxPush(the);
    *exception = *fxCell(the, SX_EXCEPTION_CELL);
    std::string out;
    if (exception->kind == SX_REFERENCE_KIND)
      out = "!" + Property(exception->value.reference, u"name") + ": " +
            Property(exception->value.reference, u"message");
    else
      out = "!" + Text(exception);
    fxPop(the);
    return out;
  }

  void RunTable(const RUN_CASE* cases, size_t count) {
    for (size_t i = 0; i < count; i++) EXPECT_EQ(Run(cases[i].source), cases[i].expected) << cases[i].source;
  }

  // Runs c.made, begins a marking in steps (a cell marked per cell made),
  // runs c.taken: the values read back from keep and the marking's check
  // finds nothing the barrier let slip.
  void ExpectValuesKeptThroughAMarkingInSteps(const MOVE_CASE& c) {
    the->markStepCells = 0;
    EXPECT_EQ(Run((std::string(c.made) + " 'made'").c_str()), "made");
    the->markStepCells = 1;
    the->markVerify = true;
    the->markMisses = 0;
    fxBeginMarking(the);
    std::string taken = std::string("var keep = [];") + c.taken +
                        " var s = 0; for (var j = 0; j < keep.length; j++) s += keep[j].v; s";
    EXPECT_EQ(Run(taken.c_str()), "780");  // 0 + 1 + ... + 39
    EXPECT_NE(the->marking, nullptr);      // still under way
    fxCollect(the);
    EXPECT_EQ(the->markMisses, 0);
  }
};

// Collections shared with helper threads, at every allocation under the
// torture build, keep what the script still reaches: objects, element stores,
// closures, map entries and weak map values.
TEST_F(ScriptRunTest, CollectionsWithHelpersKeepWhatTheScriptReaches) {
  the->markHelpers = 3;
  the->markShareFloor = 1;
  const int count = fxTortureCollects() ? 120 : 3000;
  long expected = 0;
  for (int i = 0; i < count; i++) expected += 2 * i + 1 + (i % 3 == 0 ? i : 0) + (i % 5 == 0 ? i : 0);
  std::string source = "var live = [], m = new Map(), w = new WeakMap(), keys = [];"
                       "function make(i) { var o = {id: i, next: null, list: [i, i + 1]};"
                       "  return {o: o, f: function () { return o.id; }}; }"
                       "for (var i = 0; i < " + std::to_string(count) + "; i++) {"
                       "  var p = make(i); live.push(p); var junk = {a: [i, {b: i}]};"
                       "  if (i % 3 == 0) m.set(i, p.o);"
                       "  if (i % 5 == 0) { keys.push(p.o); w.set(p.o, {v: i}); w.set({}, junk); }"
                       "}"
                       "var sum = 0;"
                       "for (var j = 0; j < live.length; j++) sum += live[j].f() + live[j].o.list[1];"
                       "m.forEach(function (v) { sum += v.id; });"
                       "for (var k of keys) sum += w.get(k).v;"
                       "sum";
  EXPECT_EQ(Run(source.c_str()), std::to_string(expected));
}

// Marking in steps under a program that keeps a large array of records,
// replaces some of them and makes garbage: marking again from the roots at
// the end of each marking finds nothing the barrier let slip.
TEST_F(ScriptRunTest, MarkingInStepsKeepsWhatTheProgramReaches) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  the->markStepCells = 4;
  the->markStepFloor = 0;
  the->markVerify = true;
  std::string source = "var live = [], total = 0;"
                       "for (var i = 0; i < 20000; i++) live.push({id: i, next: null});"
                       "for (var round = 0; round < 60000; round++) {"
                       "  var garbage = {a: round, b: [round, round + 1]};"
                       "  total = (total + garbage.b[1]) % 1000000007;"
                       "  if ((round & 7) === 0) live[(round * 7919) % 20000] = {id: round, next: garbage};"
                       "}"
                       "for (i = 0; i < live.length; i += 10) total = (total + live[i].id) % 1000000007;"
                       "total";
  long total = 0;
  std::vector<long> ids(20000);
  for (long i = 0; i < 20000; i++) ids[size_t(i)] = i;
  for (long round = 0; round < 60000; round++) {
    total = (total + round + 1) % 1000000007;
    if ((round & 7) == 0) ids[size_t((round * 7919) % 20000)] = round;
  }
  for (size_t i = 0; i < ids.size(); i += 10) total = (total + ids[i]) % 1000000007;
  EXPECT_EQ(Run(source.c_str()), std::to_string(total));
  EXPECT_EQ(the->markMisses, 0);
}

// A marking in steps begun after a program made its lists, a cell marked
// per cell made: the program then takes every value out of its list (a
// deleted property, a map entry overwritten or deleted, a weak map's entry
// deleted) and holds it only in an array made since. The check finds
// nothing the barrier let slip, and the values read back.
TEST_F(ScriptRunTest, MarkingInStepsKeepsValuesTakenOutOfLists) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  const MOVE_CASE cases[] = {
      {"var o = {}; for (var i = 0; i < 40; i++) o['p' + i] = {v: i};",
       "for (var i = 0; i < 40; i++) { var k = 'p' + i, t = o[k]; delete o[k]; keep.push(t); }"},
      {"var m = new Map(); for (var i = 0; i < 40; i++) m.set(i, {v: i});",
       "for (var i = 0; i < 40; i++) { keep.push(m.get(i)); if (i & 1) m.set(i, {v: -1}); else m.delete(i); }"},
      {"var keys = [], w = new WeakMap(); for (var i = 0; i < 40; i++) { keys.push({}); w.set(keys[i], {v: i}); }",
       "for (var i = 0; i < 40; i++) { keep.push(w.get(keys[i])); w.delete(keys[i]); }"},
  };
  for (const MOVE_CASE& c : cases) {
    SCOPED_TRACE(c.made);
    ExpectValuesKeptThroughAMarkingInSteps(c);
  }
}

// The same with the built-ins' own stores: array methods that drop, move or
// overwrite elements, properties redefined from native code, a generator's
// saved frames and its result object, a revoked proxy, an iterator's result
// object. Each case
// leaves the values 0..39 only in keep, an array made since the marking
// began (or, for sort, moves them inside the array it sorts).
TEST_F(ScriptRunTest, MarkingInStepsKeepsValuesMovedByBuiltIns) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  const MOVE_CASE cases[] = {
      {"var a = []; for (var i = 0; i < 40; i++) a.push({v: i});",
       "for (var i = 0; i < 40; i++) keep.push(a.pop());"},
      {"var a = []; for (var i = 0; i < 40; i++) a.push({v: i});",
       "for (var i = 0; i < 40; i++) keep.push(a.shift());"},
      {"var a = []; for (var i = 0; i < 40; i++) a.push({v: i});",
       "keep = a.splice(0, 40);"},
      {"var a = []; for (var i = 0; i < 40; i++) a.push({v: i});",
       "for (var i = 0; i < 40; i++) keep.push(a[i]); a.fill(0);"},
      {"var a = []; for (var i = 0; i < 40; i++) a.push({v: i});",
       "for (var i = 0; i < 40; i++) keep.push(a[i]); a.length = 0;"},
      {"var a = []; for (var i = 0; i < 80; i++) a.push(i < 40 ? {v: i} : {v: 0});",
       "for (var i = 0; i < 40; i++) keep.push(a[i]); a.copyWithin(0, 40);"},
      {"var a = []; for (var i = 0; i < 40; i++) a.push({v: i}); a[100] = 0;",
       "for (var i = 0; i < 40; i++) { keep.push(a[0]); delete a[0]; a.copyWithin(0, 1, 40); }"},
      {"var a = []; for (var i = 0; i < 40; i++) a.push({v: i});",
       "a.sort(function (x, y) { return y.v - x.v; }); a.reverse(); keep = a;"},
      {"var o = {}; for (var i = 0; i < 40; i++) o['p' + i] = {v: i};",
       "for (var i = 0; i < 40; i++) { keep.push(o['p' + i]); Object.defineProperty(o, 'p' + i, {value: 0}); }"},
      {"var o = {}; for (var i = 0; i < 40; i++) o['p' + i] = {v: i};",
       "for (var i = 0; i < 40; i++) { keep.push(o['p' + i]); Object.defineProperty(o, 'p' + i, {get: function () {}}); }"},
      {"var o = {}, z = {}; for (var i = 0; i < 40; i++) { o['p' + i] = {v: i}; z['p' + i] = 0; }",
       "for (var i = 0; i < 40; i++) keep.push(o['p' + i]); Object.assign(o, z);"},
      {"var o = {}; for (var i = 0; i < 40; i++) o['p' + i] = {v: i};",
       "for (var i = 0; i < 40; i++) { var k = 'p' + i; keep.push(o[k]); Reflect.set(o, k, 0); }"},
      {"function f(o) { keep.push(o); } function* g(i) { f({v: i}, yield 0); yield 0; }"
       "var gens = []; for (var i = 0; i < 40; i++) { var it = g(i); it.next(); gens.push(it); }",
       "for (var i = 0; i < 40; i++) gens[i].next();"},
      {"function* g(i) { yield {v: i}; yield 0; }"
       "var gens = []; for (var i = 0; i < 40; i++) { var it = g(i); gens.push([it, it.next()]); }",
       "for (var i = 0; i < 40; i++) { keep.push(gens[i][1].value); gens[i][0].next(); }"},
      {"var rs = [], h = {get: function (t) { return t; }};"
       "for (var i = 0; i < 40; i++) rs.push(Proxy.revocable({v: i}, h));",
       "for (var i = 0; i < 40; i++) { keep.push(rs[i].proxy.target); rs[i].revoke(); }"},
      {"var rs = []; for (var i = 0; i < 40; i++) {"
       "  var it = Array.prototype.values.call({length: 2, i: i, get 0() { return {v: this.i}; }});"
       "  rs.push([it, it.next()]); }",
       "for (var i = 0; i < 40; i++) { keep.push(rs[i][1].value); rs[i][0].next(); }"},
  };
  for (const MOVE_CASE& c : cases) {
    SCOPED_TRACE(c.taken);
    ExpectValuesKeptThroughAMarkingInSteps(c);
  }
}

// The same through the test shell's job queue: jobs queued before a marking
// in steps began hold the values 0..39 alone, and each is dropped from the
// queue as it runs; the jobs leave the values in keep, an array made since.
TEST_F(ScriptRunTest, MarkingInStepsKeepsValuesOfDroppedJobs) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  static const char* const cases[] = {
      "for (var i = 0; i < 40; i++) Promise.resolve({v: i}).then(function (o) { keep.push(o); });",
      "for (var i = 0; i < 40; i++) Promise.reject({v: i}).catch(function (o) { keep.push(o); });",
      "for (var i = 0; i < 40; i++) new Promise(function (r) { r({v: i}); }).then(function (o) { return o; })"
      "  .then(function (o) { keep.push(o); });",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    shell::SHELL sh;
    ASSERT_NE(sh.the, nullptr);
    sh.quiet = true;
    shell::DefineBeginMarking(sh);
    ASSERT_TRUE(sh.Run(std::string("var keep;") + c + " beginMarking(); keep = [];")) << sh.error;
    EXPECT_EQ(shell::EndMarking(sh), 0);
    ASSERT_TRUE(sh.Run("var s = 0; for (var j = 0; j < keep.length; j++) s += keep[j].v; print(keep.length, s)"))
        << sh.error;
    EXPECT_EQ(sh.output, "40 780\n");  // 0 + 1 + ... + 39
  }
}

TEST_F(ScriptRunTest, OperatorsKeepIntegersExactAndSignedZeros) {
  static const RUN_CASE cases[] = {
      {"2147483647 + 1", "2147483648"},
      {"-(-2147483648)", "2147483648"},
      {"1 / (-2147483648 % -1)", "-Infinity"},
      {"1 / (-4 % 2)", "-Infinity"},
      {"5.5 % 2", "1.5"},
      {"'\\u0100' > '\\u00FF'", "true"},
      {"var a = 3, b = 4; a * b + (a << b) - (b >>> 1)", "58"},
      {"typeof undeclaredName", "undefined"},
      {"undeclaredName", "!ReferenceError: variable 'undeclaredName' has not been defined"},
      {"'use strict'; var o = { get p() { return 1 } }; o.p = 2", "!TypeError: property 'p' has no setter"},
      {"typeof function(){} + typeof 1 + typeof 'x' + typeof null + typeof undefined", "functionnumberstringobjectundefined"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(ScriptRunTest, RelationalOperatorsConvertTheLeftOperandFirst) {
  // All four relations convert left then right, whichever way they compare;
  // a throwing left operand stops the right one from being converted.
  static const char kLog[] =
      "var log = []; function v(n, x) { return { valueOf() { log.push(n); return x } } } ";
  static const RUN_CASE cases[] = {
      {"var r = [v('a', 1) < v('b', 2), v('c', 1) > v('d', 2), v('e', 1) <= v('f', 2), v('g', 1) >= v('h', 2)];"
       " r.join() + ' ' + log.join('')",
       "true,false,true,false abcdefgh"},
      {"var r = [v('a', 'b') > v('b', 'a'), v('c', NaN) <= v('d', 1)]; r.join() + ' ' + log.join('')",
       "true,false abcd"},
      {"try { ({ valueOf() { throw 'left' } }) > v('r', 1) } catch (e) { log.push(e) } log.join()", "left"},
      {"try { ({ valueOf() { throw 'left' } }) <= v('r', 1) } catch (e) { log.push(e) } log.join()", "left"},
  };
  for (const RUN_CASE& c : cases) EXPECT_EQ(Run((std::string(kLog) + c.source).c_str()), c.expected) << c.source;
}

// The remainder of integral numbers beyond 32 bits is taken exactly, with
// the dividend's sign and zero; anything else is fmod's (references from
// Python's math.fmod).
TEST_F(ScriptRunTest, RemaindersOfLargeIntegersMatchFmod) {
  static const RUN_CASE cases[] = {
      {"4294967296 % 3", "1"},
      {"1 / (-4294967296 % 2)", "-Infinity"},
      {"1 / (-0 % 5)", "-Infinity"},
      {"9007199254740991 % 10", "1"},
      {"-9007199254740991 % 10", "-1"},
      {"4294967297 % -2", "1"},
      {"-4294967297 % 2", "-1"},
      {"-7.5 % 2", "-1.5"},
      {"4294967296.5 % 2", "0.5"},
      {"[4294967296 % 0, Infinity % 2, 4294967296 % Infinity]", "NaN,NaN,4294967296"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(ScriptRunTest, IntegerShortcutsKeepNumberRules) {
  // Products, comparisons, bit operators and keys computed from integers
  // without conversions; the expected 32-bit conversions are Python's
  // (int(trunc(x)) % 2**32).
  static const RUN_CASE cases[] = {
      {"[1 / (0 * -5), 1 / (-3 * 0), 1 / (0 * 0)].join()", "-Infinity,-Infinity,Infinity"},
      {"[65536 * 65536, -2147483648 * -1, 46341 * 46341, -7 * 6].join()", "4294967296,2147483648,2147488281,-42"},
      {"var n = NaN; [n < 1, n <= 1, n > 1, n >= 1, 1 < n, 1 >= n].join()", "false,false,false,false,false,false"},
      {"[2 < 2.5, 2.5 <= 2, -0 < 0, -0 >= 0, 3 > 2, 2 >= 3].join()", "true,false,false,true,true,false"},
      {"[1 < '2', '10' < '9', 1 < {valueOf: function () { return 2 }}].join()", "true,true,true"},
      {"['3' | 0, {valueOf: function () { return 5 }} & 7, 6 ^ 3, -8 >> 1].join()", "3,5,5,-4"},
      {"[1.5 | 0, -1.5 | 0, 4294967297 | 0, (2 ** 53 + 2) | 0, -1e18 | 0, 1e20 | 0].join()",
       "1,-1,1,2,1486618624,1661992960"},
      {"[-(2 ** 63) | 0, (2 ** 63 - 2048) | 0, 1 / (-0 | 0), (-(2 ** 40) - 3) | 0].join()", "0,-2048,Infinity,-3"},
      {"[-1.5 >>> 0, (-(2 ** 40) - 3) >>> 0, (2 ** 63 - 2048) >>> 0].join()", "4294967295,4294967293,4294965248"},
      {"var o = [10, 20, 30]; [o[1.0], o[2 ** 0], o['1'], o[-0], o[1.5], o[3 * 1]].join()", "20,20,20,10,,"},
      {"var p = {}; p[2 ** 31] = 1; p[2 * 3] = 2; Object.keys(p).join()", "6,2147483648"},
      // Conditions decide branches from the comparison itself.
      {"var r = []; [1, NaN, 'a', {valueOf: function () { r.push('v'); return 0 }}].forEach(function (x) {"
       " if (x < 1) r.push('lt'); else r.push('ge'); if (!(x >= 1)) r.push('n'); if (x === x) r.push('s') }); r.join()",
       "ge,s,ge,n,ge,n,s,v,lt,v,n,s"},
      {"var k = 0, j = 10; while (k != j) k += 2; do k--; while (k > 3.5); k", "3"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(ScriptRunTest, ArrayElementsInCodeKeepTheirRules) {
  // a[i] on a dense array reads and writes the element in place; holes,
  // accessors, read-only elements, host hooks and indexes past the end keep
  // the property machinery's answers.
  static const RUN_CASE cases[] = {
      {"var a = [1, 2, 3]; a[1] = 'x'; a[2] += 5; a[0]++; a.join()", "2,x,8"},
      {"var a = [1, 2]; a[3] = 4; a[2] + ' ' + a.length + ' ' + (2 in a)", "undefined 4 false"},
      {"Array.prototype[1] = 'p'; var a = [0, , 2]; var r = a[1]; delete Array.prototype[1]; r", "p"},
      {"var a = [0, 0]; Object.defineProperty(a, 1, {get: function () { return 7 }, set: function (v) { this.s = v }});"
       " a[1] = 9; a[1] + ' ' + a.s",
       "7 9"},
      {"var a = Object.freeze([1, 2]); a[0] = 5; a[0]", "1"},
      {"'use strict'; var a = Object.freeze([1, 2]); try { a[0] = 5 } catch (e) { e.name + ' ' + a[0] }", "TypeError 1"},
      {"var a = [1, 2]; Object.defineProperty(a, 0, {writable: false}); a[0] = 3; a[1] = 4; a.join()", "1,4"},
      {"var a = [{}, 'b']; var o = a[0]; a[0] = a; a[0] === a && o !== a", "true"},
      {"var a = [1, 2, 3]; a.length = 1; [a[1], a[0]].join()", ",1"},
      {"function f() { arguments[0] = 5; return arguments[0] + x } var x = 1; f(0)", "6"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

// apply passes what a lookup of each index below the list's length finds,
// whether it reads an array's or an arguments object's elements at once or
// takes the lookups (holes, accessors, a changed or removed length).
TEST_F(ScriptRunTest, ApplyPassesWhatTheListsIndexesHold) {
  static const RUN_CASE cases[] = {
      {"function j() { return Array.prototype.join.call(arguments, '/') + ' ' + arguments.length }"
       " function f(a, b) { return j.apply(null, arguments) } f(1, 'x', 3)",
       "1/x/3 3"},
      {"function j() { return [].join.call(arguments) } function f(a, b) { a = 7; return j.apply(null, arguments) }"
       " f(1, 2)",
       "7,2"},
      {"'use strict'; function j() { return [].join.call(arguments) }"
       " function f(a, b) { a = 7; return j.apply(null, arguments) } f(1, 2)",
       "1,2"},
      {"function j() { return [].join.call(arguments) } function f() { arguments.length = 1; return j.apply(null, arguments) }"
       " f(1, 2, 3)",
       "1"},
      {"function j() { return arguments.length } function f() { delete arguments.length; return j.apply(null, arguments) }"
       " f(1, 2, 3)",
       "0"},
      {"function j() { return [].join.call(arguments) } function f() { delete arguments[1]; return j.apply(null, arguments) }"
       " Object.prototype[1] = 'p'; var r = f(1, 2, 3); delete Object.prototype[1]; r",
       "1,p,3"},
      {"function j() { return [].join.call(arguments) } function f() {"
       " Object.defineProperty(arguments, 0, {get: function () { return 'g' }}); return j.apply(null, arguments) }"
       " f(1, 2)",
       "g,2"},
      {"function j(a, b, c) { return [a, b, c, arguments.length].join() }"
       " Array.prototype[1] = 'p'; var r = j.apply(null, [0, , 2]); delete Array.prototype[1]; r",
       "0,p,2,3"},
      {"function j() { return [].join.call(arguments) } var a = [1, 2, 3]; a.length = 2; j.apply(null, a)", "1,2"},
      {"function j() { return arguments.length } j.apply(null, [])", "0"},
      {"function j() { return [].join.call(arguments) } var a = [1, 2];"
       " Object.defineProperty(a, 1, {get: function () { return 'g' }}); j.apply(null, a)",
       "1,g"},
      {"var o = {v: 4, m: function (k) { return this.v + k }}; function f() { return o.m.apply(o, arguments) } f(3)",
       "7"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

// f.apply(t, arguments) where arguments is read nowhere else: the built-in
// apply passes the frame's arguments without an object; any other callee
// gets the object made as at entry, one object for every later call. Each
// case prints what the list held and, where an object was made, what it is.
TEST_F(ScriptRunTest, ApplyWithTheFramesArgumentsGivesWhatTheObjectHolds) {
  static const char kShow[] =
      "function show() { return (this && this.k) + ':' + [].join.call(arguments, '/') + ':' + arguments.length }"
      " var seen; var spy = function () {}; spy.apply = function (t, list) { seen = list;"
      " return Object.prototype.toString.call(list) + ' ' + [].join.call(list, '/') };";
  static const RUN_CASE cases[] = {
      // The built-in apply, sloppy without parameters and strict with more or
      // fewer arguments than parameters (a parameter written first).
      {"function f() { return show.apply(this, arguments) } [f.call({k: 1}, 1, 2, 3), f.call({k: 2})].join(' ')",
       "1:1/2/3:3 2::0"},
      {"function f(a, b) { 'use strict'; a = 9; return show.apply({k: 3}, arguments) } [f(1), f(1, 2, 3)].join(' ')",
       "3:1:1 3:1/2/3:3"},
      // Sloppy with parameters (mapped) or with a default (unmapped): the object as before.
      {"function f(a) { a = 7; return show.apply(null, arguments) } f(1, 2)", "undefined:7/2:2"},
      {"function f(a = 5) { a = 7; return show.apply(null, arguments) } f(1, 2) + ' ' + f()",
       "undefined:1/2:2 undefined::0"},
      // Another apply on the callee: a real arguments object, the same one for
      // each call of the activation, whose changes a later call sees.
      {"function f() { var a = spy.apply(null, arguments); var first = seen; spy.apply(null, arguments);"
       " return a + ' ' + (first === seen) + ' ' + (seen.callee === f) }"
       " f(1, 2)",
       "[object Arguments] 1/2 true true"},
      {"function f() { spy.apply(null, arguments); seen[0] = 'changed'; return show.apply(null, arguments) } f(1, 2)",
       "undefined:changed/2:2"},
      {"function f() { 'use strict'; spy.apply(null, arguments); try { seen.callee } catch (e) { return e.name } } f()",
       "TypeError"},
      // apply replaced on Function.prototype, then put back.
      {"var saved = Function.prototype.apply; Function.prototype.apply = spy.apply;"
       " function f() { return show.apply(null, arguments) } var r = f(4, 5); Function.prototype.apply = saved;"
       " r + ' ' + f(6)",
       "[object Arguments] 4/5 undefined:6:1"},
      // The built-in apply on something not callable throws as it did.
      {"var o = {apply: Function.prototype.apply}; function f() { return o.apply(null, arguments) } f(1)",
       "!TypeError: not a function instance"},
      // Read otherwise too: by an arrow, by eval, in a generator.
      {"function f() { var k = () => arguments; spy.apply(null, arguments); return seen === k() } f(1)", "true"},
      {"function f() { eval(''); return show.apply(null, arguments) } f(6, 7)", "undefined:6/7:2"},
      {"function* g() { yield show.apply(null, arguments) } g(4, 5).next().value", "undefined:4/5:2"},
      // A strict return of it stays a tail call.
      {"function down(n) { 'use strict'; return n === 0 ? 'done' : step.apply(null, arguments) }"
       " function step(n) { 'use strict'; return down(n - 1) } down(100000)",
       "done"},
  };
  for (const RUN_CASE& c : cases) EXPECT_EQ(Run((std::string(kShow) + c.source).c_str()), c.expected) << c.source;
}

// A new element (past the end, in a hole, on an object without it) yields to
// a setter or a read-only element up the prototype chain as a named property
// does; an own element, a writable inherited one and the usual empty chain
// leave the store as it was. Each case removes what it put on a prototype.
TEST_F(ScriptRunTest, NewElementsYieldToSettersAndReadOnlyElementsUpTheChain) {
  static const RUN_CASE cases[] = {
      {"var log = ''; Object.defineProperty(Array.prototype, '1', {set: function (v) { log += v + ';' },"
       " configurable: true}); var a = [0]; a[1] = 5; [0][1] = 6; delete Array.prototype[1];"
       " log + ' ' + a.length + ' ' + a.hasOwnProperty(1)",
       "5;6; 1 false"},
      {"var seen; Object.defineProperty(Array.prototype, 1, {set: function (v) { seen = 'hole ' + v },"
       " configurable: true}); var a = [0, , 2]; a[1] = 7; delete Array.prototype[1]; seen + ' ' + a.hasOwnProperty(1)",
       "hole 7 false"},
      {"var seen; Object.defineProperty(Object.prototype, 3, {set: function (v) { seen = this }, configurable: true});"
       " var o = {}; o[3] = 7; var b = [0, 1, 2]; b[3] = 9; var r = (seen === b) + ' ' + o.hasOwnProperty(3) + ' ' +"
       " b.length; delete Object.prototype[3]; r",
       "true false 3"},
      {"var p = Object.defineProperty({}, 0, {set: function (v) { this.seen = v }}); var o = Object.create(p); o[0] = 3;"
       " o.seen + ' ' + o.hasOwnProperty(0)",
       "3 false"},
      {"var seen; Object.defineProperty(Object.prototype, 5, {set: function (v) { seen = v }, configurable: true});"
       " (function () { arguments[5] = 'arg' })(); delete Object.prototype[5]; seen",
       "arg"},
      {"Object.defineProperty(Array.prototype, 2, {value: 1, writable: false, configurable: true}); var c = [0, 1];"
       " c[2] = 4; delete Array.prototype[2]; c.length + ' ' + c.hasOwnProperty(2)",
       "2 false"},
      {"'use strict'; Object.defineProperty(Array.prototype, 2, {value: 1, configurable: true}); var r; try {"
       " [0, 1][2] = 4 } catch (e) { r = e.name + ': ' + e.message } delete Array.prototype[2]; r",
       "TypeError: element [2] is not writable"},
      {"'use strict'; Object.defineProperty(Object.prototype, 0, {get: function () { return 1 }, configurable: true});"
       " var r; try { [][0] = 1 } catch (e) { r = e.message } delete Object.prototype[0]; r",
       "element [0] has no setter"},
      {"var o = Object.create(new String('abc')); o[1] = 'x'; o[1] + ' ' + o.hasOwnProperty(1)", "b false"},
      {"var log = []; var o = Object.create(new Proxy({}, {set: function (t, k, v, r) { log.push(k); return true }}));"
       " o[2] = 1; log.join() + ' ' + o.hasOwnProperty(2)",
       "2 false"},
      {"var seen = ''; Object.defineProperty(Array.prototype, 1, {set: function (v) { seen += v },"
       " configurable: true}); var a = [0]; a.push(5, 6); delete Array.prototype[1];"
       " seen + ' ' + a.length + ' ' + a.hasOwnProperty(1) + ' ' + a[2]",
       "5 3 false 6"},
      // What stays as it was.
      {"Object.defineProperty(Array.prototype, 0, {set: function () { throw 1 }, configurable: true}); var a = [1];"
       " a[0] = 2; delete Array.prototype[0]; a[0]",
       "2"},
      {"Array.prototype[1] = 'p'; var a = [0]; a[1] = 5; delete Array.prototype[1]; a.hasOwnProperty(1) + ' ' + a[1]",
       "true 5"},
      {"var a = [0]; for (var i = 1; i < 100; i++) a[i] = i; a.push(100); a.length + ' ' + a[99] + ' ' + a[100]",
       "101 99 100"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(ScriptRunTest, LookupsFarDownLongListsFollowEveryChange) {
  // Cells found past a few others are remembered by holder and key: each
  // case reads such a cell until it is remembered, then changes the lists.
  static const RUN_CASE cases[] = {
      {"var o = {}; for (var i = 0; i < 20; i++) o['p' + i] = i; var s = 0;"
       " for (var k = 0; k < 3; k++) s += o.p15; delete o.p15; var gone = o.p15; o.p15 = 100;"
       " s + ' ' + gone + ' ' + o.p15 + ' ' + Object.keys(o).length",
       "45 undefined 100 20"},
      {"var proto = {}; for (var i = 0; i < 20; i++) proto['m' + i] = i; var o = Object.create(proto);"
       " var a = o.m12 + o.m12; o.m12 = 'own'; var b = o.m12; delete o.m12; a + ' ' + b + ' ' + o.m12",
       "24 own 12"},
      {"var proto = {}; for (var i = 0; i < 20; i++) proto['m' + i] = i; var mid = Object.create(proto);"
       " var o = Object.create(mid); var a = o.m18 + o.m18; mid.m18 = 'mid'; var b = o.m18; delete proto.m18;"
       " delete mid.m18; a + ' ' + b + ' ' + o.m18",
       "36 mid undefined"},
      {"var o = {}; for (var i = 0; i < 20; i++) o['p' + i] = i; var a = o.p19 + o.p19; o.p19 = 7;"
       " Object.defineProperty(o, 'p18', {get: function () { return 'g' }}); var b = o.p18;"
       " a + ' ' + o.p19 + ' ' + b",
       "38 7 g"},
      {"var r = [Math.trunc(2.5), Math.trunc(-2.5)]; var t = Math.trunc; delete Math.trunc;"
       " r.push(typeof Math.trunc); Math.trunc = t; r.push(Math.trunc(7.5)); r.join()",
       "2,-2,undefined,7"},
      {"var v = new DataView(new ArrayBuffer(8)); v.setInt16(0, -2); var a = v.getInt16(0);"
       " DataView.prototype.getInt16 = function () { return 'mine' }; a + ' ' + v.getInt16(0)",
       "-2 mine"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(ScriptRunTest, GlobalFunctionsAndBoundFunctions) {
  static const RUN_CASE cases[] = {
      {"encodeURIComponent('a b')", "a%20b"},
      {"encodeURI('\\u00e9')", "%C3%A9"},
      {"try { encodeURI('\\uD800') } catch (e) { e instanceof URIError }", "true"},
      {"decodeURI('%23%41')", "%23A"},
      {"try { decodeURI('%zz') } catch (e) { e.message }", "invalid URI"},
      {"escape('a:b c\\u0100')", "a:b%20c%u0100"},
      {"parseInt('  -0x1F')", "-31"},
      {"parseInt('1', 37)", "NaN"},
      {"parseInt.toString()", "function parseInt () { [native code] }"},
      {"function f(a, b, c) {} var g = f.bind(null, 1, 2); g.length + ' ' + g.name", "1 bound f"},
      {"function add(a, b) { return this.x + a + b } add.call({x: 1}, 2, 3)", "6"},
      {"new Error(42).message === 42", "true"},
      {"function fact(n) { return n <= 1 ? 1 : n * fact(n - 1) } fact(10)", "3628800"},
      {"var c = (function () { var n = 0; return function () { return ++n } })(); c(); c(); c()", "3"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(ScriptRunTest, ArraysAndSort) {
  static const RUN_CASE cases[] = {
      {"[10, 9, 1].sort().join()", "1,10,9"},
      {"var a = [undefined, 3, , 1].sort(); a.length + ':' + a[0] + ',' + a[1] + ',' + a[2] + ',' + (3 in a)",
       "4:1,3,undefined,false"},
      {"[5, 1, 4].sort(function (x, y) { return x - y }).join('-')", "1-4-5"},
      {"[1, 2, 3].map(function (x) { return x * 2 }).join()", "2,4,6"},
      {"var s = 0; for (var x of [1, 2, 3]) s += x; s", "6"},
      {"function f(a) { arguments[0] = 9; return a } f(1)", "9"},
      {"Array.isArray([]) + ' ' + [1, [2, 3]].length", "true 2"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(ScriptRunTest, GeneratorsAndEval) {
  static const RUN_CASE cases[] = {
      {"function* g() { yield 1; yield 2 } var i = g(); i.next().value + i.next().value", "3"},
      {"var ran = false; function* g() { ran = true } var r = g().return(7); r.value + ' ' + r.done + ' ' + ran",
       "7 true false"},
      {"var it; function* g() { it.next() } it = g(); try { it.next() } catch (e) { e.message }",
       "generator is running"},
      {"function* g() { yield 1 } var i = g(); i.next() === i.next()", "true"},
      // The generator function constructor, called or constructed, makes a
      // generator function from text.
      {"var G = Object.getPrototypeOf(function* () {}).constructor; var g = G('a', 'b', 'yield a; yield b');"
       " var i = g(3, 4); i.next().value + i.next().value + ' ' + i.next().done",
       "7 true"},
      {"var G = Object.getPrototypeOf(function* () {}).constructor; var g = new G('yield 5');"
       " Object.getPrototypeOf(g) === G.prototype && g().next().value",
       "5"},
      // The async generator function constructor makes async ones: next
      // answers a promise.
      {"var A = Object.getPrototypeOf(async function* () {}).constructor; var g = A('yield 1');"
       " Object.getPrototypeOf(g) === A.prototype && typeof g().next().then",
       "function"},
      {"function* g() { try { yield 1 } catch (e) { yield 'caught ' + e } } var i = g(); i.next(); i.throw(5).value",
       "caught 5"},
      {"'use strict'; function f() { var secret = 41; return eval('secret + 1') } f()", "42"},
      // Direct and indirect eval pass on what their text throws.
      {"try { eval('throw 7') } catch (e) { e }", "7"},
      {"try { (0, eval)('throw 8') } catch (e) { e }", "8"},
      {"try { eval('var') } catch (e) { e.name }", "SyntaxError"},
      {"try { (0, eval)('1 +') } catch (e) { e.name }", "SyntaxError"},
      {"function f() { return eval('null.x') } try { f() } catch (e) { e.name }", "TypeError"},
      {"eval('try { throw 1 } catch (e) { 2 }')", "2"},
      // Eval code holding an arrow that calls eval keeps a slot for its variables.
      {"(0, eval)(\"var f = () => eval('1'); f()\")", "1"},
      {"(0, eval)(\"{ let x = 5; (() => eval('x'))() }\")", "5"},
      {"eval(\"var g = () => eval('var y = 6; y'); g()\")", "6"},
      {"try { throw new TypeError('boom') } catch (e) { e.name + ':' + e.message }", "TypeError:boom"},
      {"try { null.x } catch (e) { e instanceof TypeError }", "true"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

// Top-level let, const and class names are global bindings that start
// uninitialised; the cases run in order in one machine, as separate scripts.
TEST_F(ScriptRunTest, TopLevelLexicalBindings) {
  static const RUN_CASE cases[] = {
      {"function f() { return early } var r; try { f() } catch (e) { r = e.name } let early = 1; r + f()",
       "ReferenceError1"},
      {"typeof later; let later", "!ReferenceError: cannot access 'later' before initialization"},
      {"later = 2", "!ReferenceError: cannot access 'later' before initialization"},
      {"var seen = typeof this.hidden; let hidden = 1; seen", "undefined"},
      {"const fixed = 1; function g() { fixed = 2 } try { g() } catch (e) { e.name + ' ' + fixed }", "TypeError 1"},
      {"fixed = 3", "!TypeError: const variable 'fixed' cannot be set"},
      {"class K {} K = 4; K", "4"},
      {"var early", "!SyntaxError: duplicate variable 'early'"},
      {"let fixed = 5", "!SyntaxError: duplicate variable 'fixed'"},
      {"let undefined", "!SyntaxError: duplicate variable 'undefined'"},
      {"early + fixed + K", "6"},
      // A local read in the middle of a row of reads throws with the reads
      // before it on the stack; the catch takes the stack back.
      {"function h() { var a = 1, c = 3; try { return a + (inner + c) } catch (e) { return e.message + ' ' + (a + c) }"
       " let inner = 2 } h()",
       "cannot access 'inner' before initialization 4"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(ScriptRunTest, AnonymousFunctionsTakeTheirBindingsName) {
  static const RUN_CASE cases[] = {
      {"var { a = function () {}, b = class {}, c = () => 1 } = {}; a.name + b.name + c.name", "abc"},
      {"var [d = function () {}] = []; d.name", "d"},
      {"function h(e = function () {}) { return e.name } h()", "e"},
      {"let [{ f = function* () {} }] = [{}]; f.name", "f"},
      {"var g; [g = class { static m() {} }] = []; g.name", "g"},
      {"var n = function named() {}; var { m = n } = {}; m.name", "named"},
      {"var [cover = (function () {}), comma = (0, function () {})] = []; cover.name + ':' + comma.name", "cover:"},
      {"var p = (() => 1), q; q ||= function () {}; p.name + q.name", "pq"},
      // Property keys name them: a symbol by its description in brackets, a
      // computed key when the property is made; a comma list, __proto__ and
      // an anonymous class standing alone leave the name "".
      {"var s = Symbol('sym'), a = Symbol('acc'), e = Symbol(), k = 'key'; var o = { [s]: () => 1, [e]: function () {}, [k]: class {},"
       " *[s + '']() {}, get [a]() {}, c: (0, function () {}), __proto__: function () {} };"
       " [o[s].name, o[e].name, o.key.name, o['Symbol(sym)'].name, Object.getOwnPropertyDescriptor(o, a).get.name,"
       " o.c.name, Object.getPrototypeOf(o).name === '__proto__'].join('|')",
       "[sym]||key|Symbol(sym)|get [acc]||false"},
      {"class A { static [Symbol.iterator]() {} } var c = class {}, d = (0, class {});"
       " [A[Symbol.iterator].name, c.name, JSON.stringify(Object.getOwnPropertyDescriptor(d, 'name'))].join('|')",
       "[Symbol.iterator]|c|{\"value\":\"\",\"writable\":false,\"enumerable\":false,\"configurable\":true}"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(ScriptRunTest, AnonymousFunctionsOwnAnEmptyName) {
  // Every kind of function expression left without a name owns `name` = ""
  // (read-only, configurable), placed after `length` and before `prototype`;
  // a member assignment does not name it, a later computed key still does.
  static const char kShow[] =
      "function show(f) { var d = Object.getOwnPropertyDescriptor(f, 'name');"
      " return d ? [JSON.stringify(d.value), d.writable, d.enumerable, d.configurable].join() : 'none' } ";
  static const RUN_CASE cases[] = {
      {"show(function () {})", "\"\",false,false,true"},
      {"show(() => {})", "\"\",false,false,true"},
      {"show(x => x)", "\"\",false,false,true"},
      {"show(function* () {})", "\"\",false,false,true"},
      {"show(async function () {})", "\"\",false,false,true"},
      {"show(async () => {})", "\"\",false,false,true"},
      {"show(async function* () {})", "\"\",false,false,true"},
      {"var o = {}; o.attr = function () {}; o['k'] = () => 1; show(o.attr) + '|' + show(o.k)",
       "\"\",false,false,true|\"\",false,false,true"},
      {"Object.getOwnPropertyNames(function* () {}).join() + '|' + Object.getOwnPropertyNames(function () {}).join()",
       "length,name,prototype|length,name,prototype"},
      {"var k = 'late'; var o = { [k]: function () {} }; show(o.late)", "\"late\",false,false,true"},
      {"var f = function () {}; delete f.name; [f.name, f.hasOwnProperty('name')].join()", ",false"},
  };
  for (const RUN_CASE& c : cases) EXPECT_EQ(Run((std::string(kShow) + c.source).c_str()), c.expected) << c.source;
}

// Each class sits in a block of its own: the cases share one global scope.
TEST_F(ScriptRunTest, PrivateMethodsAndAccessors) {
  static const RUN_CASE cases[] = {
      {"{ class A { #m() { return 1 } t() { return this.#m() } } new A().t() }", "1"},
      {"{ class A { #v = 1; get #x() { return this.#v } set #x(v) { this.#v = v } t() { this.#x = 5; return this.#x } }"
       " new A().t() }",
       "5"},
      {"{ class A { static #s() { return 3 } static t() { return A.#s() } } A.t() }", "3"},
      {"{ class A { static #f = 9; static t() { return this.#f } } A.t() }", "9"},
      {"{ class A { #m() { return 7 } static call(o) { return o.#m() } } A.call(new A()) }", "7"},
      {"{ class A { #v = 2; t() { return (() => this.#v)() } } new A().t() }", "2"},
      {"{ class A { #f = 1; get f() { return this.#f } } class B extends A { #g = 2; t() { return this.f + this.#g } }"
       " new B().t() }",
       "3"},
      {"{ class A { #m() {} static has(o) { return (#m in o) + ' ' + (#m in {}) } } A.has(new A()) }", "true false"},
      {"{ class A { #x = 1; static t(o) { return o.#x } } A.t({}) }", "!TypeError: member '#x' is undeclared"},
      {"{ class A { #x = 1; t() { this.#x = 2 } } A.prototype.t.call({}) }", "!TypeError: member '#x' is undeclared"},
      {"{ class A { #m() {} t() { this.#m = 1 } } new A().t() }", "!TypeError: property '#m' is not writable"},
      {"{ class A { #m() { return 1 } t() { this.#m += 1 } } new A().t() }", "!TypeError: property '#m' is not writable"},
      {"{ class A { static #f = function () {}; #g = () => 1; static t() { A.#f = 1; return A.#f + new A().u() }"
       " u() { this.#g = 2; return this.#g } } A.t() }",
       "3"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

// Direct eval code may use the private names of the classes around its
// caller, and of its own classes; any other is a SyntaxError before any of
// it runs. Indirect eval code sees none.
TEST_F(ScriptRunTest, EvalCodeUsesOnlyPrivateNamesAroundIt) {
  static const RUN_CASE cases[] = {
      {"{ var hit = false; class C { f() { eval('hit = true; this.#x'); class D extends C { #x } } }"
       " try { new C().f() } catch (e) { e.name + hit } }",
       "SyntaxErrorfalse"},
      {"{ var hit = false; class C { #x } try { eval('hit = true; new C().#x') } catch (e) { e.name + hit } }",
       "SyntaxErrorfalse"},
      {"{ var hit = false; function f() { eval('hit = true; this.#x') } try { f() } catch (e) { e.name + hit } }",
       "SyntaxErrorfalse"},
      {"{ var hit = false; try { eval('hit = true; class D { m() { return this.#q } }') } catch (e) { e.name + hit } }",
       "SyntaxErrorfalse"},
      {"{ class A { #x = 1; m() { return (0, eval)('this.#x') } } try { new A().m() } catch (e) { e.name } }",
       "SyntaxError"},
      {"{ class A { #z = 3; m() { return eval('class D { g(o) { return o.#z } } new D().g(this)') } } new A().m() }",
       "3"},
      {"{ class A { #z = 4; m() { return (() => eval('#z in this'))() } } new A().m() }", "true"},
      {"eval('class D { #y = 1; static g(o) { return o.#y } } D.g(new D())')", "1"},
      // Functions of the eval code alike.
      {"{ var hit = false; class C { #x; f() { return eval('hit = true; (function () { return this.#y })') } }"
       " try { new C().f() } catch (e) { e.name + hit } }",
       "SyntaxErrorfalse"},
      {"{ class C { #x = 2; f() { return eval('(function (o) { return o.#x })')(this) } } new C().f() }", "2"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

// Each evaluation of a class body makes its private names anew; a member is
// found on the object itself, by whatever code the class's text holds.
TEST_F(ScriptRunTest, PrivateNamesBelongToEachEvaluationOfTheirClass) {
  static const RUN_CASE cases[] = {
      {"{ class A { #x = 1; t() { var s = this; return (function () { return s.#x })() } } new A().t() }", "1"},
      {"{ class A { #z = 7; e() { return eval('this.#z') } } new A().e() }", "7"},
      {"{ class A { #x = 1; a() { return this.#x } } class B extends A { #x = 2; b() { return this.#x } }"
       " var o = new B(); [o.a(), o.b()].join() }",
       "1,2"},
      {"{ function make() { return class { #p = 1; static r(o) { return o.#p } static has(o) { return #p in o } } }"
       " var C = make(), D = make(); [C.r(new C()), C.has(new C()), C.has(new D()), D.has(new C())].join() }",
       "1,true,false,false"},
      {"{ function make() { return class { #p = 1; static r(o) { return o.#p } } } make().r(new (make())()) }",
       "!TypeError: member '#p' is undeclared"},
      {"{ function make() { return class { #m() { return 1 } static c(o) { return o.#m() } } } var C = make();"
       " make().c(new C()) }",
       "!TypeError: member '#m' is undeclared"},
      // Methods belong to the instances, not to what inherits the prototype.
      {"{ class A { #m() { return 1 } static c(o) { return o.#m() } } A.c(Object.create(A.prototype)) }",
       "!TypeError: member '#m' is undeclared"},
      {"{ class A { static #m() { return 1 } static c(o) { return o.#m() } } class B extends A {} A.c(B) }",
       "!TypeError: member '#m' is undeclared"},
      // A base constructor returning another object: the fields go there,
      // once, also when it is frozen.
      {"{ class B { constructor(o) { return o } } class S extends B { #t = 9; static g(o) { return o.#t } }"
       " var o = Object.freeze({}); new S(o); S.g(o) }",
       "9"},
      {"{ class B { constructor(o) { return o } } class S extends B { #t = 9; } var o = {}; new S(o); new S(o) }",
       "!TypeError: cannot add property '#t' to target object"},
      {"{ class B { constructor(o) { return o } } class S extends B { #m() {} } var o = {}; new S(o); new S(o) }",
       "!TypeError: member '#m' is already defined"},
      {"{ class A { get #g() { return 1 } t() { this.#g = 2 } } new A().t() }", "!TypeError: property '#g' has no setter"},
      {"{ class A { set #s(v) {} t() { return this.#s } } new A().t() }", "!TypeError: property '#s' has no getter"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

// Arrows and direct eval in a function read its new.target and super, and
// in a derived constructor may call super(), binding the constructor's this.
// A home object without a prototype has no super object: reading or writing
// a super property throws TypeError, whatever the key.
TEST_F(ScriptRunTest, SuperOfAHomeWithoutPrototypeThrows) {
  static const RUN_CASE cases[] = {
      {"{ var o = { m() { return super.x } }; Object.setPrototypeOf(o, null); try { o.m() } catch (e) { e.name } }",
       "TypeError"},
      {"{ class C extends null { m() { return super['x'] } } try { C.prototype.m() } catch (e) { e.name } }",
       "TypeError"},
      {"{ var o = { m() { super.x = 1 } }; Object.setPrototypeOf(o, null); try { o.m() } catch (e) { e.name } }",
       "TypeError"},
      {"{ var o = { m() { return super.x } }; Object.setPrototypeOf(o, { x: 'p' }); o.m() }", "p"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(ScriptRunTest, ArrowsAndEvalShareTheirFunctionsTargetAndSuper) {
  static const RUN_CASE cases[] = {
      {"{ class A { constructor(v) { this.v = v } } class B extends A { constructor() { var f = () => super(3); f();"
       " this.w = this.v + 1 } } var b = new B(); [b.v, b.w].join() }",
       "3,4"},
      {"{ class A {} class B extends A { #f = 1; constructor() { var t = (() => { super(); return this })();"
       " this.same = t === this } g() { return this.#f } } var b = new B(); [b.same, b.g()].join() }",
       "true,1"},
      {"{ class A {} class B extends A { constructor() { var f = () => super(); f(); f() } } new B() }",
       "!ReferenceError: this is already initialized"},
      {"{ class A {} class B extends A { constructor() { (() => this)() } } new B() }",
       "!ReferenceError: this is not initialized yet"},
      {"{ class A { constructor(v) { this.v = v } } class B extends A { constructor() { eval('super(5)') } } new B().v }",
       "5"},
      {"{ class A { get x() { return 'ax' } } class B extends A { m() { return eval('super.x') } } new B().m() }", "ax"},
      {"{ function F() { return eval('new.target') } [new F() === F, typeof F()].join() }", "true,undefined"},
      // An arrow, however deep, reads the new.target of the function around it.
      {"{ function F() { return (() => () => new.target)()() } [new F() === F, typeof F()].join() }",
       "true,undefined"},
      {"{ function* g() { yield (() => new.target)() } typeof g().next().value }", "undefined"},
      {"{ class A { x = (() => new.target)() } typeof new A().x }", "undefined"},
      // Outside them the eval code does not compile: nothing of it runs.
      {"{ var hit = false, name; try { eval('hit = true; new.target') } catch (e) { name = e.name } hit + name }",
       "falseSyntaxError"},
      // An arrow outside any function has no new.target for its eval code.
      {"{ var hit = false, f = () => eval('hit = true; new.target'); try { f() } catch (e) { e.name + hit } }",
       "SyntaxErrorfalse"},
      {"{ function F() { return (() => eval('new.target'))() } [new F() === F, typeof F()].join() }", "true,undefined"},
      {"{ function F() { return eval('(() => eval(\\'new.target\\'))()') } new F() === F }", "true"},
      {"{ var hit = false, name; (function () { try { eval('super[hit = true]') } catch (e) { name = e.name } })();"
       " hit + name }",
       "falseSyntaxError"},
      {"{ class A { m() { try { return eval('super()') } catch (e) { return e.name } } } new A().m() }", "SyntaxError"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

// A script or global eval code whose declarations the global refuses makes
// none of them: the refused name throws before the first is made.
TEST_F(ScriptRunTest, RefusedGlobalDeclarationsMakeNoneOfTheNames) {
  ASSERT_EQ(Run("let L1; const C1 = 0; class K1 {} 'ok'"), "ok");
  static const struct {
    const char* script;
    const char* error;
    const char* probe;
  } cases[] = {
      {"var a1; var L1;", "!SyntaxError: duplicate variable 'L1'", "'a1' in this"},
      {"var a2; var C1;", "!SyntaxError: duplicate variable 'C1'", "'a2' in this"},
      {"var a3; function K1() {}", "!SyntaxError: duplicate variable 'K1'", "'a3' in this"},
      {"function a4() {} let L1;", "!SyntaxError: duplicate variable 'L1'", "'a4' in this"},
      {"var a5; let NaN;", "!SyntaxError: duplicate variable 'NaN'", "'a5' in this"},
      {"var a6; function NaN() {}", "!TypeError: function NaN: not definable", "'a6' in this"},
      {"(0, eval)('var a7; function NaN() {}')", "!TypeError: var NaN: not writable", "'a7' in this"},
      {"(0, eval)('function a8() {} var L1')", "!SyntaxError: duplicate variable 'L1'", "'a8' in this"},
      {"eval('var a9; let b9; var C1')", "!SyntaxError: duplicate variable 'C1'", "'a9' in this"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.script), c.error) << c.script;
    EXPECT_EQ(Run(c.probe), "false") << c.script;
  }
  EXPECT_EQ(Run("var a10; function f10() {} typeof a10 + typeof f10"), "undefinedfunction");
}

// Sloppy eval code in a function may not declare as a var a let, const or
// class name of that function (its blocks and loop heads included); the
// function's vars and parameters, a catch parameter, an outer function's
// let and a strict eval's own var are no clash.
TEST_F(ScriptRunTest, EvalVarClashesWithTheFunctionsLexicalNames) {
  static const RUN_CASE cases[] = {
      {"(function () { let x; try { eval('var x') } catch (e) { return e.name + ' ' + e.message } })()",
       "SyntaxError duplicate variable 'x'"},
      {"(function () { const x = 1; try { eval('var y; var x') } catch (e) { return e.name + typeof y } })()",
       "SyntaxErrorundefined"},
      {"(() => { class K {} try { eval('var K') } catch (e) { return e.name } })()", "SyntaxError"},
      {"(function () { { let x; try { eval('var x') } catch (e) { return e.name } } })()", "SyntaxError"},
      {"(function () { for (let i = 0; i < 1; i++) try { eval('var i') } catch (e) { return e.name } })()",
       "SyntaxError"},
      {"(function () { let f; try { eval('function f() {}') } catch (e) { return e.name } })()", "SyntaxError"},
      {"(function () { try { throw 1 } catch (e) { eval('var e = 2'); return e } })()", "2"},
      {"(function (p) { var v = 1; eval('var v = 2; var p = 3'); return v + p })(0)", "5"},
      {"(function () { let x = 1; return (function () { eval('var x = 2'); return x })() + x })()", "3"},
      {"(function () { let x = 1; eval('\"use strict\"; var x = 2'); return x })()", "1"},
      {"(function () { let x = 1; eval('x = 4'); return eval('x') })()", "4"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

// Eval code run by a field initializer, or an arrow in one, has no
// arguments: a SyntaxError before any of it runs. Functions keep theirs.
TEST_F(ScriptRunTest, EvalCodeOfAFieldInitializerHasNoArguments) {
  static const RUN_CASE cases[] = {
      {"{ var hit = false; class C { x = () => eval('hit = true; arguments') }"
       " try { new C().x() } catch (e) { e.name + hit } }",
       "SyntaxErrorfalse"},
      {"{ var hit = false; class C { #x = () => eval('hit = true; arguments'); x() { return this.#x() } }"
       " try { new C().x() } catch (e) { e.name + hit } }",
       "SyntaxErrorfalse"},
      {"{ var hit = false; class C { x = () => eval('hit = true; (() => arguments)()') }"
       " try { new C().x() } catch (e) { e.name + hit } }",
       "SyntaxErrorfalse"},
      {"{ class C { x = function () { return eval('arguments.length') } } new C().x(1, 2) }", "2"},
      {"{ class C { x = () => eval('(function () { return arguments.length })(1, 2, 3)') } new C().x() }", "3"},
      {"{ class C { m() { return eval('arguments.length') } } new C().m(1) }", "1"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

// A static field's initializer runs as a method of its own with the class
// as this: eval code there has no arguments (a SyntaxError before any of it
// runs), no new.target and the class's super, and defines nothing around.
// Results checked against node.
TEST_F(ScriptRunTest, EvalCodeOfAStaticFieldInitializerHasNoArguments) {
  static const RUN_CASE cases[] = {
      {"{ var hit = false; try { class C { static f = eval('hit = true; arguments') } } catch (e) { e.name + hit } }",
       "SyntaxErrorfalse"},
      {"{ function g() { class C { static f = eval('arguments') } return C.f } try { g(1) } catch (e) { e.name } }",
       "SyntaxError"},
      {"{ function g() { class C { static f = eval('new.target') } return C.f } String(new g().f) }", "undefined"},
      {"{ class C { static f = eval('this') } C.f === C }", "true"},
      {"{ class B { static x = 5 } class C extends B { static f = eval('super.x') } C.f }", "5"},
      {"{ class C { static f = eval('var x = 1; x') } C.f + typeof x }", "1undefined"},
      // Fields and blocks still run in order, define own enumerable
      // properties and name their anonymous functions.
      {"{ class C { static a = 1; static { this.b = this.a + 1 } static c = this.b + 1 } Object.keys(C).join() + C.c }",
       "a,b,c3"},
      {"{ class C { static f = () => {}; static g = function () {}; static h = class {} } [C.f.name, C.g.name, C.h.name].join() }",
       "f,g,h"},
      {"{ class C { static #p = 3; static f = C.#p + 1; static get() { return C.#p } } [C.f, C.get()].join() }", "4,3"},
      {"{ class C { static name = 'x'; static length = 9 } C.name + C.length }", "x9"},
      {"{ var D = class C { static f = C; static g = () => this }; D.f === D && D.g() === D }", "true"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

// Sloppy eval code of a named function expression may declare a var of the
// function's name: the var hides the name wherever the function's own
// scope is seen (parameters, body, closures), unless the body declares the
// name itself. Strict eval code keeps its var. Results checked against node.
TEST_F(ScriptRunTest, EvalVarHidesTheNameOfItsFunction) {
  static const RUN_CASE cases[] = {
      {"{ var g = function f(a = eval('var f = 1')) { return f }; typeof g() }", "number"},
      {"{ var g = function f(a = eval('var f = 1'), b = f) { return b }; typeof g() }", "number"},
      {"{ var g = function f(a = eval('var f = 1'), b = () => f) { return typeof b() }; g() }", "number"},
      {"{ var g = function f(a = eval('var f = 1')) { return (() => f)() }; typeof g() }", "number"},
      {"{ var g = function f(a = eval('var f = 1')) { return eval('f') }; typeof g() }", "number"},
      {"{ var g = function f(a = eval('var f = 1')) { var f; return typeof f }; g() }", "undefined"},
      {"{ var g = function f(a = eval('var f = 1')) { function f() {} return typeof f }; g() }", "function"},
      {"{ var g = function* f(a = eval('var f = 1')) { yield f }; typeof g().next().value }", "number"},
      {"{ var g = function f() { eval('var f = 2'); return f }; typeof g() }", "number"},
      {"{ var g = function f() { var r = typeof f; eval('var f = 2'); return r + typeof f }; g() }",
       "functionnumber"},
      {"{ var g = function f() { eval('var f = 1'); delete f; return f === g }; g() }", "true"},
      {"{ var g = function f() { eval('var f = 8'); return (function () { eval(''); return f })() }; g() }", "8"},
      {"{ var g = function f() { eval('function f() { return 9 }'); return f() }; g() }", "9"},
      // Without a var the name stays the function's, read-only.
      {"{ var g = function f(n) { eval(''); return n ? f(n - 1) : f === g }; g(3) }", "true"},
      {"{ var g = function f() { eval('f = 1'); f = 2; return f === g }; g() }", "true"},
      {"{ var g = function f() { eval(''); (() => { 'use strict'; f = 1 })() }; try { g() } catch (e) { e.name } }",
       "TypeError"},
      {"{ var g = function f() { return eval('\"use strict\"; var f = 1; f') + typeof f }; g() }", "1function"},
      {"{ var f = 'outer'; function h(a = eval('var f = 1')) { return f } [typeof h(), f].join() }", "number,outer"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

// With expressions among the parameters, sloppy eval code of the body
// declares its vars apart from the parameters' eval code: the body reads
// its own first, closures made by the parameters never see them, and a
// var of the parameters' eval code stays visible where the body has none.
// Results checked against node.
TEST_F(ScriptRunTest, EvalCodeOfTheBodyKeepsItsVarsApartFromTheParameters) {
  static const RUN_CASE cases[] = {
      {"{ function g(a = eval('var x = 1'), b = () => x) { eval('var x = 2'); return [x, b()].join() } g() }", "2,1"},
      {"{ function g(a = eval('var x = 1'), b = () => x) { x = 3; return [x, b()].join() } g() }", "3,3"},
      {"{ function g(a = eval('var x = 1'), b = () => { x = 4 }) { eval('var x = 2'); b(); return x } g() }", "2"},
      {"{ function g(a = eval('var x = 1')) { var r = typeof x; eval('var x = 2'); delete x; return r + x } g() }",
       "number1"},
      {"{ function g([a] = [eval('var x = 1')]) { eval('var x = 2'); return x } g() }", "2"},
      {"{ function* g(a = eval('var x = 1'), b = () => x) { eval('var x = 2'); yield [x, b()].join() } g().next().value }",
       "2,1"},
      {"{ function g(a = 1) { eval('var y = 2'); return (() => y)() + eval('y') } g() }", "4"},
      {"{ var g = function f(a = () => f) { eval('var f = 5'); return typeof a() + typeof f }; g() }", "functionnumber"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

// A function whose parameters have defaults, patterns or a rest keeps its
// body's vars apart: a var named after a parameter starts with its value, a
// function declared in the body takes the name in the body only, and
// closures made by the parameters keep seeing the parameter; eval code of
// the body declares its vars beside the body's. Plain parameters share one
// binding with the var. Results checked against node.
TEST_F(ScriptRunTest, ABodyVarIsABindingApartFromParametersWithExpressions) {
  static const RUN_CASE cases[] = {
      {"{ function f(a = 1, g = () => a) { var a; a = 2; return [a, g()].join() } f() }", "2,1"},
      {"{ function f(a = 1, g = () => a) { var a = a; var b = a; a = 2; return [a, g(), b].join() } f(5) }", "2,5,5"},
      {"{ function f({a}, g = () => a) { var a; a = 2; return [a, g()].join() } f({a: 7}) }", "2,7"},
      {"{ function f([a], g = () => a) { for (var a of [8]) {} return [a, g()].join() } f([3]) }", "8,3"},
      {"{ function f(a, ...r) { var a; var g = () => a; a = 4; return [a, g(), r.length].join() } f(3, 1) }",
       "4,4,1"},
      {"{ function f(a, g = () => a) { var a = 3; { let z = 1; var a; } return [a, g()].join() } f(1) }", "3,1"},
      {"{ var f = function () { 'use strict'; return (a = 1, g = () => a) => { var a; a = 2; return [a, g()].join() } }(); "
       "f() }",
       "2,1"},
      {"{ var o = { m(a, b = () => a) { var a = 4; return [a, b()].join() } }; o.m(1) }", "4,1"},
      {"{ function f(a, g = () => a) { function a() { return 9 } return [typeof a, g()].join() } f(4) }", "function,4"},
      {"{ function f(a = 1, g = () => arguments[0]) { var arguments = [9]; return [arguments[0], g()].join() } f(2) }",
       "9,2"},
      {"{ function f(a = 1, g = () => arguments) { function arguments() {} return [typeof arguments, typeof g()].join() } "
       "f() }",
       "function,object"},
      // A generator's vars start with the parameters' values of the call.
      {"{ var leak; function* g(a, s = leak = (v) => { a = v }) { var a; yield a } var it = g(1); leak(5); "
       "it.next().value }",
       "1"},
      // Eval code of the body.
      {"{ function f(a = 1, g = () => a) { eval('var a'); var r = a; a = 2; return [r, a, g()].join() } f() }", ",2,1"},
      {"{ function f(a = 1, g = () => a) { eval('var a = 3'); return [a, g(), (() => a)()].join() } f() }", "3,1,3"},
      {"{ function f(a = 1, g = () => a) { var a; eval('var a = 3'); return [a, g()].join() } f() }", "3,1"},
      {"{ function f(a = 1, g = () => a) { eval('a = 3'); return [a, g()].join() } f() }", "3,3"},
      {"{ function f(a = 1, g = () => a) { var h = () => a; eval('var a = 3'); return [a, g(), h()].join() } f() }",
       "3,1,3"},
      {"{ function f(a = 1, g = () => a) { { eval('var a = 7') } return [a, g()].join() } f() }", "7,1"},
      {"{ function f(a = 1, g = () => a) { eval('function a() {}'); return [typeof a, g()].join() } f() }",
       "function,1"},
      {"{ function f(a = 1, g = () => arguments) { eval('var arguments = 4'); return [arguments, typeof g()].join() } "
       "f() }",
       "4,object"},
      {"{ function f(a = 1) { var x = a; eval(''); return [x, a, delete a].join() } f() }", "1,1,false"},
      // Plain parameters: one binding.
      {"{ function h(a) { var a; a = 3; return a } h(1) }", "3"},
      {"{ function h(a) { var a; var g = () => a; a = 3; return [a, g(), arguments[0]].join() } h(1) }", "3,3,3"},
      {"{ function h(a) { eval('var a = 3'); return [a, arguments[0]].join() } h(1) }", "3,3"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

// A var arguments of a function's body starts with the arguments object,
// mapped when the parameters are plain, and shares its binding as a var of a
// parameter's name does; eval code of the parameter list still cannot
// declare it again. Results checked against node, but for the SyntaxError.
TEST_F(ScriptRunTest, AVarArgumentsOfTheBodyStartsWithTheArgumentsObject) {
  static const RUN_CASE cases[] = {
      {"{ function g(a = arguments[0]) { var arguments; return arguments[0] } g(5) }", "5"},
      {"{ function g(a) { var x = 3; var arguments; return arguments[0] + x } g(5) }", "8"},
      {"{ function g([a]) { var arguments; return typeof arguments } g([5]) }", "object"},
      {"{ function g(a = 1) { var arguments; return typeof arguments } g() }", "object"},
      {"{ function g(a) { { var arguments; } return arguments.length } g(1, 2) }", "2"},
      {"{ function g(a) { var arguments = 1; return arguments } g(5) }", "1"},
      {"{ function g(a) { var arguments; a = 2; return arguments[0] } g(1) }", "2"},
      {"{ function g(a) { var arguments; arguments = 3; return a } g(1) }", "1"},
      {"{ function g(a) { return (() => { var arguments = 4; return arguments })() + arguments[0] } g(1) }", "5"},
      {"{ function g(a) { eval(''); var arguments; return arguments[0] } g(5) }", "5"},
      {"{ function g(a = eval('arguments'), b) { var arguments; return a[1] } g(undefined, 7) }", "7"},
      {"{ function g(a = eval('var x = 1'), b) { var arguments; return arguments[1] + x } g(undefined, 7) }", "8"},
      {"{ function g(p = eval('var arguments')) { var arguments } try { g() } catch (e) { e.name } }", "SyntaxError"},
      {"{ var g = function* (p = eval('var arguments = 1')) { var arguments }; try { g() } catch (e) { e.name } }",
       "SyntaxError"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

// Eval code run by a sloppy parameter list cannot declare a parameter or
// arguments again: a SyntaxError before any of it runs. Its other names
// stay visible to later parameters and the body; the body's own eval may
// declare a parameter's name.
TEST_F(ScriptRunTest, EvalOfAParameterListCannotDeclareItsParameters) {
  static const RUN_CASE cases[] = {
      {"{ var hit = 0; function f(a = eval('hit++; var a = 42')) { hit += 10 } try { f() } catch (e) { e.name + hit } }",
       "SyntaxError0"},
      {"{ function f(a, b = eval('var a')) {} try { f() } catch (e) { e.name } }", "SyntaxError"},
      {"{ function f(a = eval('function a() {}')) {} try { f() } catch (e) { e.name } }", "SyntaxError"},
      {"{ function f(p = eval('var arguments')) {} try { f() } catch (e) { e.name } }", "SyntaxError"},
      {"{ var g = (a = eval('var a')) => a; try { g() } catch (e) { e.name } }", "SyntaxError"},
      {"{ function* g(a = eval('var a')) {} try { g() } catch (e) { e.name } }", "SyntaxError"},
      // An arrow has no arguments of its own.
      {"{ var g = (a = eval('var arguments = 1')) => arguments; g() }", "1"},
      {"{ function f(a = eval('var b = 42'), c = b) { return [b, c].join() } f() }", "42,42"},
      {"{ function f(a = eval('var b = 42'), c = () => b) { var b = 1; return [c(), b].join() } f() }", "42,1"},
      {"{ function f(a = 1) { return eval('var a = 7; a') } f() }", "7"},
      {"{ function f(a = 1) { { return eval('var a = 8; a') } } f() }", "8"},
      // Strict eval code keeps its variables to itself.
      {"{ function f(a = eval('\"use strict\"; var a = 3; a')) { return a } f() }", "3"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(ScriptRunTest, FieldsAreOwnPropertiesOfEachInstance) {
  static const RUN_CASE cases[] = {
      // Literal and computed initializers alike: never on the prototype, one value per instance.
      {"{ class A { a = 1; b = []; c; } var x = new A(), y = new A(); x.b.push(1);"
       " [A.prototype.hasOwnProperty('a'), x.hasOwnProperty('a'), x.hasOwnProperty('c'), x.b.length, y.b.length,"
       " Object.keys(x).join('')].join() }",
       "false,true,true,1,0,abc"},
      // A field is defined, not assigned: a setter on the prototype is not called.
      {"{ var hit = 0; class A { x = 1; } Object.defineProperty(A.prototype, 'x', { set(v) { hit++ } });"
       " var a = new A(); hit + ' ' + Object.getOwnPropertyDescriptor(a, 'x').value }",
       "0 1"},
      {"{ class A { f = function () {}; } new A().f.name }", "f"},
      {"{ class A { #x = 1; static t(o) { return o.#x } } var a = new A();"
       " [A.t(a), a.hasOwnProperty('#x'), '#x' in a, Object.getOwnPropertyNames(a).length].join() }",
       "1,false,false,0"},
      // The string "#x" is an ordinary name, apart from the private member.
      {"{ class A { #x = 1; static t(o) { return o.#x } } var a = new A(); a['#x'] = 5; a['#x'] + A.t(a) }", "6"},
      {"{ class A { static #m() {} static t() { return [A.hasOwnProperty('#m'), #m in A].join() } } A.t() }", "false,true"},
      // Static fields and blocks read the class's own name; a computed key still cannot.
      {"{ let p; class C { static { p = C } static x = C; static y = () => C } var D = class E { static e = E };"
       " var r = [p === C, C.x === C, C.y() === C, D.e === D]; try { class K { [K]() {} } } catch (e) { r.push(e.name) }"
       " r.join() }",
       "true,true,true,true,ReferenceError"},
      // Static fields are enumerable, static methods and accessors are not.
      {"{ class A { static static; static y = 1; static m() {} static get g() { return 1 } } Object.keys(A).join() }",
       "static,y"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(ScriptRunTest, ArrayPatternsStopAtTheIteratorsEnd) {
  // The log shows next (n) and return (r) calls of an iterator giving count values.
  static const char kIterable[] =
      "function it(count, log) { var i = 0; return { [Symbol.iterator]() { return {"
      " next() { log.push('n'); return { done: i >= count, value: i++ } },"
      " return() { log.push('r'); return {} } } } } } var log = []; ";
  static const RUN_CASE cases[] = {
      {"var [a, b, c] = it(1, log); [a, b, c, log.join('')].join()", "0,,,nn"},
      {"var [a] = it(5, log); a + log.join('')", "0nr"},
      {"var [, , ...r] = it(4, log); r.join('') + log.join('')", "23nnnnn"},
      {"var a, b; [a, , b] = it(2, log); [a, b, log.join('')].join()", "0,,nnn"},
      {"var [] = it(3, log); log.join('')", "r"},
  };
  for (const RUN_CASE& c : cases) EXPECT_EQ(Run((std::string(kIterable) + c.source).c_str()), c.expected) << c.source;
  // A return method answering a primitive is a TypeError.
  EXPECT_EQ(Run("var [z] = { [Symbol.iterator]() { return { next() { return { done: false } }, return() { return 1 } } } }"),
            "!TypeError: result is not an instance");
}

TEST_F(ScriptRunTest, DerivedFieldsAreDefinedWhenSuperReturns) {
  static const RUN_CASE cases[] = {
      // The base's fields before its body, the derived class's after super().
      {"{ var log = []; class A { a = log.push('A field'); constructor() { log.push('A body ' + this.b) } }"
       " class B extends A { b = log.push('B field'); constructor() { log.push('before'); super();"
       " log.push('after ' + this.b) } } new B(); log.join() }",
       "before,A field,A body undefined,B field,after 4"},
      // Fields go onto whatever object the base constructor returns.
      {"{ class R { constructor(o) { return o } } class S extends R { f = 'f'; } var o = {};"
       " var made = new S(o); [made === o, o.f].join() }",
       "true,f"},
      // Initializers see the base's fields; a bound class as the base.
      {"{ class A { x = 1 } class B extends A { y = this.x + 1 } var b = new B(); b.x + b.y }", "3"},
      {"{ class A { x = 1 } var Bound = A.bind(null); new Bound().x }", "1"},
      // A second super() throws, and the fields are not defined twice.
      {"{ var n = 0; class A {} class B extends A { f = ++n; constructor() { super(); try { super() } catch (e) {} } }"
       " new B().f + ' ' + n }",
       "1 1"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(ScriptRunTest, DelegatedYieldForwardsEveryResumption) {
  // An inner iterator logging what it receives; done when next receives 3.
  static const char kInner[] =
      "var log = []; var inner = { [Symbol.iterator]() { return this },"
      " next(v) { log.push('next ' + v); return { value: 'n' + v, done: v === 3 } },"
      " throw(e) { log.push('throw ' + e); return { value: 't', done: false } },"
      " return(v) { log.push('return ' + v); return { value: 'r' + v, done: true } } };"
      " function* outer() { var r = yield* inner; log.push('got ' + r); return r } var o = outer(); ";
  static const RUN_CASE cases[] = {
      {"[o.next(0).value, o.next(1).value, o.throw(2).value, JSON.stringify(o.next(3)), log.join()].join(';')",
       "nundefined;n1;t;{\"value\":\"n3\",\"done\":true};next undefined,next 1,throw 2,next 3,got n3"},
      {"o.next(); [JSON.stringify(o.return(9)), log.join()].join(';')",
       "{\"value\":\"r9\",\"done\":true};next undefined,return 9"},
  };
  for (const RUN_CASE& c : cases) EXPECT_EQ(Run((std::string(kInner) + c.source).c_str()), c.expected) << c.source;
  static const RUN_CASE more[] = {
      // Without a throw method the inner iterator is closed and a TypeError thrown.
      {"{ var closed = 0; var it = { [Symbol.iterator]() { return this }, next() { return { done: false } },"
       " return() { closed++; return {} } }; function* g() { yield* it } var i = g(); i.next();"
       " try { i.throw(5) } catch (e) { e.constructor.name + ' ' + closed } }",
       "TypeError 1"},
      // Without a return method the outer generator returns the value itself, its finally run.
      {"{ var log = []; function* g() { try { yield* [1, 2] } finally { log.push('fin') } } var i = g(); i.next();"
       " JSON.stringify(i.return(7)) + log }",
       "{\"value\":7,\"done\":true}fin"},
      // A generator's own return value is the value of yield*.
      {"{ function* g() { return yield* (function* () { var a = yield 1; return a * 2 })() }"
       " var i = g(); i.next(); JSON.stringify(i.next(21)) }",
       "{\"value\":42,\"done\":true}"},
      // Resumed without an argument, a yield gives undefined.
      {"{ var seen; function* g() { seen = yield 1 } var i = g(); i.next(); i.next(); String(seen) }", "undefined"},
  };
  RunTable(more, sizeof(more) / sizeof(more[0]));
}

TEST_F(ScriptRunTest, DelegatedYieldAnswersTheInnerResultUnread) {
  // The inner iterator answers the same result object from next, throw and
  // return; reads of its value are counted. The outer next, throw and
  // return answer that object itself until it is done; only the final
  // value is read, as the value of yield* (or of the return).
  static const char kInner[] =
      "var reads = 0; var res = { done: false, get value() { reads++; return 'v' } };"
      " var inner = { [Symbol.iterator]() { return this }, next() { return res }, throw() { return res },"
      " return() { return res } }; var got = 'none';"
      " function* g() { try { got = yield* inner } finally { got += '/fin' } } var o = g(); ";
  static const RUN_CASE cases[] = {
      {"[o.next() === res, o.next() === res, o.throw(1) === res, o.return(2) === res, reads, got].join()",
       "true,true,true,true,0,none"},
      {"o.next(); res.done = true; var last = o.next(); [last === res, last.value, last.done, reads, got].join()",
       "false,,true,1,v/fin"},
      {"o.next(); res.done = true; var last = o.return(3); [last === res, last.value, last.done, reads, got].join()",
       "false,v,true,1,none/fin"},
      {"o.next(); res.done = true; var last = o.throw(4); [last.done, reads, got].join()", "true,1,v/fin"},
  };
  for (const RUN_CASE& c : cases) EXPECT_EQ(Run((std::string(kInner) + c.source).c_str()), c.expected) << c.source;
  // Delegation to an array, then a plain yield.
  static const RUN_CASE more[] = {
      {"{ function* g() { yield* [1]; yield 2 } var i = g(); var a = i.next().value; var b = i.next().value;"
       " [a, b, i.next().done].join() }",
       "1,2,true"},
  };
  RunTable(more, sizeof(more) / sizeof(more[0]));
}

// A return resumption at a yield inside try runs the finally blocks; one
// that yields stops there, and the return goes on when the generator is
// stepped again. The results are those another engine gives for the same
// scripts (each result read at once: this engine answers one result object).
TEST_F(ScriptRunTest, ReturnsRunFinallyBlocksThatYield) {
  static const char kPrelude[] = "var log = []; function s(r) { return r.value + ' ' + r.done } ";
  static const RUN_CASE cases[] = {
      // A finally block that yields stops the return there; the next step ends it with the value.
      {"{ function* g() { try { yield 1 } finally { yield 2; log.push('after') } } var it = g(); "
       "[s(it.next()), s(it.return(7)), s(it.next()), s(it.next()), log].join() }",
       "1 false,2 false,7 true,undefined true,after"},
      // The finally block's own return or throw replaces the return.
      {"{ function* g() { try { yield 1 } finally { return 9 } } var it = g(); it.next(); [s(it.return(7)), "
       "s(it.next())].join() }",
       "9 true,undefined true"},
      {"{ function* g() { try { yield 1 } finally { yield 2; throw 'fin' } } var it = g(); it.next(); var r "
       "= [s(it.return(7))]; try { it.next() } catch (e) { r.push('threw ' + e) } r.push(s(it.next())); "
       "r.join() }",
       "2 false,threw fin,undefined true"},
      // Nested blocks each run, inner first.
      {"{ function* g() { try { try { yield 1 } finally { yield 'inner' } } finally { yield 'outer'; "
       "log.push('out') } } var it = g(); it.next(); [s(it.return(7)), s(it.next()), s(it.next()), "
       "log].join() }",
       "inner false,outer false,7 true,out"},
      // yield* hands the return to the inner generator, whose finally block yields;
      // the next step finishes the inner return, which yield* then takes as its value.
      {"{ function* inner() { try { yield 'a' } finally { yield 'b'; log.push('inner fin') } } function* "
       "outer() { var r = yield* inner(); log.push('got ' + r); return 'end ' + r } var it = outer(); "
       "[s(it.next()), s(it.return(7)), s(it.next()), log].join() }",
       "a false,b false,end 7 true,inner fin,got 7"},
      // The outer finally block yields after the inner generator's has run.
      {"{ function* inner() { try { yield 'a' } finally { log.push('inner fin') } } function* outer() { try "
       "{ yield* inner() } finally { yield 'outer fin' } } var it = outer(); it.next(); [s(it.return(7)), "
       "log, s(it.next())].join() }",
       "outer fin false,inner fin,7 true"},
      // A return statement's value survives the finally block's yield.
      {"{ function* g() { try { return 3 } finally { yield 4 } } var it = g(); [s(it.next()), s(it.next()), "
       "s(it.next())].join() }",
       "4 false,3 true,undefined true"},
      // A break in the finally block drops the return.
      {"{ function* g() { while (true) { try { yield 1 } finally { break } } yield 'after' } var it = g(); "
       "it.next(); [s(it.return(7)), s(it.next())].join() }",
       "after false,undefined true"},
      // A throw resumption's exception survives the finally block's yield.
      {"{ function* g() { try { yield 1 } finally { yield 'fin' } } var it = g(); it.next(); var r = "
       "[s(it.throw('e'))]; try { it.next() } catch (e) { r.push('threw ' + e) } r.join() }",
       "fin false,threw e"},
      // Left through a for-of loop inside the try.
      {"{ function* g() { for (var x of [1, 2]) { try { yield x } finally { yield 'f' + x } } } var it = "
       "g(); it.next(); [s(it.return(7)), s(it.next())].join() }",
       "f1 false,7 true"},
      // Through an array pattern, whose iterator is closed first.
      {"{ function* g() { try { var [a = yield 'd'] = { [Symbol.iterator]() { return { next() { return { "
       "done: false } }, return() { log.push('closed'); return {} } } } } } finally { yield 'f' } } var it = "
       "g(); [s(it.next()), s(it.return(7)), log, s(it.next())].join() }",
       "d false,f false,closed,7 true"},
  };
  for (const RUN_CASE& c : cases) EXPECT_EQ(Run((std::string(kPrelude) + c.source).c_str()), c.expected) << c.source;
}

TEST_F(ScriptRunTest, ArrayPatternsCloseTheIteratorWhenATargetThrows) {
  // The log shows next (n) and return (r) calls of an iterator giving count values.
  static const char kIterable[] =
      "function it(count, log, step) { var i = 0; return { [Symbol.iterator]() { return this },"
      " next() { log.push('n'); if (step) throw new Error('step'); return { done: i >= count, value: i++ } },"
      " return() { log.push('r'); return {} } } } var log = [];"
      " var o = { set x(v) { throw new Error('set') } }; function fail() { throw new Error('default') }"
      " function t(f) { try { f() } catch (e) { return e.message + ' ' + log.join('') } } ";
  static const RUN_CASE cases[] = {
      {"t(() => { [o.x] = it(2, log) })", "set nr"},
      // Done already: nothing to close.
      {"t(() => { [o.x] = it(0, log) })", "set n"},
      // The iterator's own failure does not close it.
      {"t(() => { var [a] = it(2, log, true) })", "step n"},
      {"t(() => { var [a = fail()] = [undefined][Symbol.iterator].call([undefined]), b; })", "default "},
      // The rest target fails once the iterator is done.
      {"t(() => { var a; [a, ...o.x] = it(1, log) })", "set nn"},
      {"t(() => { var [a, b = fail()] = { [Symbol.iterator]() { return { next() { log.push('n'); return { done: false } },"
       " return() { log.push('r'); throw new Error('from return') } } } } })",
       "default nnr"},
  };
  for (const RUN_CASE& c : cases) EXPECT_EQ(Run((std::string(kIterable) + c.source).c_str()), c.expected) << c.source;
}

TEST_F(ScriptRunTest, ForOfClosesItsIteratorOnlyWhenLeftEarly) {
  // it(count, ret) logs next (n), the read of return (g) and its call (r);
  // ret is what the return property holds. t(f) runs f and adds what it threw.
  static const char kIterable[] =
      "var log = []; function it(count, ret) { var i = 0; return { [Symbol.iterator]() { return this },"
      " next() { log.push('n'); return { done: i >= count, value: i++ } },"
      " get return() { log.push('g'); if (ret === 'get') throw 'get'; return ret } } }"
      " function r(answer) { return function () { log.push('r'); if (answer === 'throw') throw 'ret'; return answer } }"
      " function t(f) { try { f() } catch (e) { log.push(typeof e === 'string' ? e : e.constructor.name) }"
      " return log.join('') } ";
  static const RUN_CASE cases[] = {
      // Run to the end: never closed.
      {"t(() => { for (var x of it(2, r({}))) ; })", "nnn"},
      {"t(() => { for (var x of it(2, r({}))) break })", "ngr"},
      {"t(() => { (function () { for (var x of it(2, r({}))) return })() })", "ngr"},
      {"t(() => { outer: for (var k = 0; k < 2; k++) for (var x of it(2, r({}))) continue outer })", "ngrngr"},
      // Left by break or return: what return throws or answers wrongly is thrown.
      {"t(() => { for (var x of it(2, r(5))) break })", "ngrTypeError"},
      {"t(() => { for (var x of it(2, r('throw'))) break })", "ngrret"},
      {"t(() => { for (var x of it(2, 'get')) break })", "ngget"},
      {"t(() => { for (var x of it(2, null)) break })", "ng"},
      {"t(() => { for (var x of it(2, 1)) break })", "ngTypeError"},
      // Left by a throw: closed, the throw wins over whatever closing does.
      {"t(() => { for (var x of it(2, r({}))) throw 'body' })", "ngrbody"},
      {"t(() => { for (var x of it(2, r(5))) throw 'body' })", "ngrbody"},
      {"t(() => { for (var x of it(2, r('throw'))) throw 'body' })", "ngrbody"},
      {"t(() => { for (var x of it(2, 'get')) throw 'body' })", "ngbody"},
      {"t(() => { for (var x of it(2, 1)) throw 'body' })", "ngbody"},
      {"t(() => { var o = {}; for (o[(() => { throw 'key' })()] of it(2, r({}))) ; })", "ngrkey"},
      {"t(() => { for (var [a] of it(2, r({}))) ; })", "ngrTypeError"},
      // The iterator's own failures leave it open.
      {"t(() => { var i = it(2, r({})); i.next = function () { log.push('n'); throw 'next' }; for (var x of i) ; })",
       "nnext"},
      {"t(() => { var i = it(2, r({})); i.next = function () { log.push('n'); return 1 }; for (var x of i) ; })",
       "nTypeError"},
      {"t(() => { var i = it(2, r({})); i.next = function () { log.push('n'); return { get done() { throw 'done' } } };"
       " for (var x of i) ; })",
       "ndone"},
      {"t(() => { var i = it(2, r({})); i.next = function () { log.push('n'); return { done: false,"
       " get value() { throw 'value' } } }; for (var x of i) ; })",
       "nvalue"},
      {"t(() => { var i = it(2, r({})); i.next = function () { log.push('n'); return { done: false,"
       " get value() { throw 'value' } } }; var o = {}; for (o.p of i) ; })",
       "nvalue"},
  };
  for (const RUN_CASE& c : cases) EXPECT_EQ(Run((std::string(kIterable) + c.source).c_str()), c.expected) << c.source;
  // A labelled continue out of a for-in or for-of leaves no catch behind:
  // a later throw in the function is not caught by the loop.
  static const RUN_CASE more[] = {
      {"{ function f() { outer: for (var k = 0; k < 2; k++) for (var p in { a: 1 }) continue outer; throw 'x' }"
       " var caught; try { f() } catch (e) { caught = e } caught }",
       "x"},
      {"{ function f() { outer: for (var k = 0; k < 2; k++) for (var p of [1]) continue outer; throw 'x' }"
       " var caught; try { f() } catch (e) { caught = e } caught }",
       "x"},
  };
  RunTable(more, sizeof(more) / sizeof(more[0]));
}

TEST_F(ScriptRunTest, ArrayPatternsCloseTheIteratorWhenTheGeneratorReturns) {
  // A generator stopped by return() at a yield inside an array pattern
  // closes the pattern's iterator; the return method's answer must be an
  // object and its throw goes out of return().
  static const char kIterable[] =
      "function it(answer) { return { [Symbol.iterator]() { return this }, next() { log.push('n'); return { done: false } },"
      " return() { log.push('r'); if (answer === 'throw') throw new Error('from return'); return answer } } }"
      " var log = []; function run(g) { var i = g(); i.next(); try { var r = i.return(7); return r.value + ' ' + r.done + ' ' + log.join('') }"
      " catch (e) { return e.name + ' ' + log.join('') } } ";
  static const RUN_CASE cases[] = {
      {"run(function* () { var x; [x = yield] = it({}); log.push('after') })", "7 true nr"},
      {"run(function* () { var x; [x = yield] = it(null) })", "TypeError nr"},
      {"run(function* () { var x; [x = yield] = it('throw') })", "Error nr"},
      {"run(function* () { var x; [...{}[yield]] = it({}) })", "7 true r"},
      // Within for-of, both iterators are closed, the pattern's first.
      {"run(function* () { var x; for ([x = yield] of [it({})]) {} })", "7 true nr"},
      {"run(function* () { var x; for (var q of it({})) { [x = yield] = [] } })", "7 true nr"},
      // A binding pattern's default.
      {"run(function* () { var [x = yield] = it({}) })", "7 true nr"},
  };
  for (const RUN_CASE& c : cases) EXPECT_EQ(Run((std::string(kIterable) + c.source).c_str()), c.expected) << c.source;
}

TEST_F(ScriptRunTest, AFunctionExpressionsOwnNameIsReadOnly) {
  // Sloppy code drops an assignment to it (the value still the result),
  // strict code fails with TypeError, from the body, an arrow, an inner
  // function, eval or a parameter's default.
  static const char kTry[] = "function t(f) { try { return f() } catch (e) { return e.name } } ";
  static const RUN_CASE cases[] = {
      {"var g = function B() { return [B = 1, B === g].join() }; t(g)", "1,true"},
      {"var g = function B() { (() => { B = 1 })(); return B === g }; t(g)", "true"},
      {"var g = function B() { (function () { B += 1 })(); return B === g }; t(g)", "true"},
      {"var g = function B() { eval('B = 1'); return B === g }; t(g)", "true"},
      {"var g = function* B() { [B] = [1]; yield B === g }; g().next().value", "true"},
      {"var s; var g = function B(a = () => { B = null }) { s = a; a(); return B === g }; t(g)", "true"},
      {"t(function B() { 'use strict'; B = 1 })", "TypeError"},
      {"t(function B() { 'use strict'; (() => { B = 1 })() })", "TypeError"},
      {"t(function B() { 'use strict'; eval('B = 1') })", "TypeError"},
      {"t(function B() { (function () { 'use strict'; B = 1 })() })", "TypeError"},
      // A declaration of the name in the body is an ordinary variable.
      {"t(function B() { var B = 1; B = 2; return B })", "2"},
  };
  for (const RUN_CASE& c : cases) EXPECT_EQ(Run((std::string(kTry) + c.source).c_str()), c.expected) << c.source;
}

TEST_F(ScriptRunTest, ParameterDefaultsReadTheArgumentsObject) {
  // Made before the parameters when they have defaults or patterns; a
  // function or let of the body named arguments hides it from the body only.
  static const RUN_CASE cases[] = {
      {"(function (x = arguments[2], y) { return x })(undefined, 1, 'third')", "third"},
      {"(function* (x = arguments.length) { yield x })(undefined, 1, 2).next().value", "3"},
      {"var a; (function (x = a = arguments) { function arguments() {} return typeof arguments })() + typeof a + a.length",
       "functionobject0"},
      {"(function ({ length: n } = arguments) { let arguments = 3; return [n, arguments].join() })()", "0,3"},
      // Plain sloppy parameters stay mapped both ways.
      {"(function (a, b) { arguments[0] = 9; b = 5; return [a, arguments[1], arguments.length].join() })(1, 2)", "9,5,2"},
      {"(function (a, b = 2) { a = 9; return [arguments[0], arguments.length].join() })(1)", "1,1"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(ScriptRunTest, SpreadAndRestCopyOwnEnumerableKeysWithSymbols) {
  // Own keys only (never the prototype's), symbols last, each copied only
  // if still an own enumerable property when its turn comes.
  static const char kSetup[] =
      "var s = Symbol('s'); var base = { inherited: 1 }; var o = Object.create(base); o.b = 2; o[1] = 'one'; o[s] = 3;"
      " Object.defineProperty(o, 'hidden', { value: 4, enumerable: false });"
      " function show(x) { return JSON.stringify(x) + ' ' + String(x[s]) + ' ' + ('inherited' in x) } ";
  static const RUN_CASE cases[] = {
      {"show({ ...o })", "{\"1\":\"one\",\"b\":2} 3 false"},
      {"var { b, ...r } = o; show(r)", "{\"1\":\"one\"} 3 false"},
      {"Reflect.ownKeys({ ...o, z: 0 }).map(String).join()", "1,b,z,Symbol(s)"},
      {"show({ ...{ get a() { delete this.c; return 1 }, c: 2 } })", "{\"a\":1} undefined false"},
      {"JSON.stringify({ ...null, ...undefined, ...1 })", "{}"},
      // A proxy: its keys, then each key's descriptor and value in turn.
      {"var log = []; var p = new Proxy({ a: 1, [s]: 2 }, { ownKeys(t) { log.push('keys'); return Reflect.ownKeys(t) },"
       " getOwnPropertyDescriptor(t, k) { log.push('own ' + String(k)); return Reflect.getOwnPropertyDescriptor(t, k) },"
       " get(t, k) { log.push('get ' + String(k)); return t[k] } }); ({ ...p }); log.join()",
       "keys,own a,get a,own Symbol(s),get Symbol(s)"},
      // for-in still walks the chain and leaves symbols out.
      {"var k = []; for (var x in o) k.push(x); k.join()", "1,b,inherited"},
  };
  for (const RUN_CASE& c : cases) EXPECT_EQ(Run((std::string(kSetup) + c.source).c_str()), c.expected) << c.source;
}

TEST_F(ScriptRunTest, IteratorsNextMethodIsReadOnce) {
  // Read once as the iterator is taken, not at each step.
  static const char kIterable[] =
      "function it() { var reads = 0, i = 0, o = { get next() { reads++; return function () {"
      " return { done: i >= 3, value: i++ } } } };"
      " return { [Symbol.iterator]() { return o }, reads() { return reads } } } var t = it(); ";
  static const RUN_CASE cases[] = {
      {"var s = ''; for (var v of t) s += v; s + ' ' + t.reads()", "012 1"},
      {"[...t].join() + ' ' + t.reads()", "0,1,2 1"},
      {"Math.max(...t) + ' ' + t.reads()", "2 1"},
      {"var [a, b, ...c] = t; [a, b, c.join()].join() + ' ' + t.reads()", "0,1,2 1"},
      {"var g = function* () { yield* t }; [...g()].join() + ' ' + t.reads()", "0,1,2 1"},
  };
  for (const RUN_CASE& c : cases) EXPECT_EQ(Run((std::string(kIterable) + c.source).c_str()), c.expected) << c.source;
}

TEST_F(ScriptRunTest, NewEvaluatesItsConstructorBeforeTheArguments) {
  // The value taken before the arguments is constructed, and checked only
  // after them.
  static const RUN_CASE cases[] = {
      {"var x = function () { this.foo = 42 }; var r = new x(x = 1); [typeof x, r.foo].join()", "number,42"},
      {"var y = {}; var e; try { new y(y = Array) } catch (err) { e = err.name } [e, y === Array].join()", "TypeError,true"},
      {"var log = []; try { new (log.push('callee'), 1)(log.push('argument')) } catch (err) { log.push(err.name) }"
       " log.join()",
       "callee,argument,TypeError"},
      {"var o = { C: function (a, b) { this.s = a + b } }; new o.C(...[1, 2]).s", "3"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(ScriptRunTest, AssignmentsMakeAComputedKeyAfterTheValue) {
  // The object and the key expression first, then the value, then the
  // object's conversion (undefined and null fail there) and the key's.
  static const char kLog[] =
      "var log = []; function k(n) { return { toString() { log.push('key'); return n } } }"
      " function val(v) { log.push('value'); return v }"
      " function t(f) { try { f() } catch (e) { log.push(e.name || e) } return log.join() } ";
  static const RUN_CASE cases[] = {
      {"var o = {}; t(() => { o[k('p')] = val(1) }) + ' ' + o.p", "value,key 1"},
      {"t(() => { var b = null; b[k('p')] = val(1) })", "value,TypeError"},
      {"t(() => { var b; b[(log.push('expr'), 'p')] = val(1) })", "expr,value,TypeError"},
      {"t(() => { ({})[k('p')] = (() => { throw 'right' })() })", "right"},
      {"var a = [1, 2]; a[val(1)] = 5; a[1.0] = val(6); 's'[0] = 1; [a.join(), log.join()].join(' ')", "1,6 value,value"},
      {"t(() => { 'abc'[k('x')] = val(1) })", "value,key"},
      {"var o = { set q(v) { log.push('set ' + v) } }; [o[k('q')]] = [val(7)]; log.join()", "value,key,set 7"},
      {"class B {} class C extends B { m() { super[k('p')] = val(2); return this.p } } new C().m() + ' ' + log.join()",
       "2 value,key"},
  };
  for (const RUN_CASE& c : cases) EXPECT_EQ(Run((std::string(kLog) + c.source).c_str()), c.expected) << c.source;
}

TEST_F(ScriptRunTest, SuperKeysAreMadeAfterTheSuperObjectIsTaken) {
  // A key whose conversion changes the home's prototype reads (and, in a
  // compound assignment or an update, first reads) the prototype it had.
  static const char kSetup[] =
      "var proto = { p: 1 }, other = { p: -1 }; var key = { toString() { Object.setPrototypeOf(obj, other); return 'p' } }; ";
  static const RUN_CASE cases[] = {
      {"var obj = { __proto__: proto, m() { return super[key] } }; obj.m()", "1"},
      {"var obj = { __proto__: proto, m() { return super[key] += 1 } }; [obj.m(), obj.p, proto.p].join()", "2,2,1"},
      {"var obj = { __proto__: proto, m() { return ++super[key] } }; [obj.m(), obj.p].join()", "2,2"},
      {"var obj = { __proto__: proto, m() { return super[key]++ } }; [obj.m(), obj.p].join()", "1,2"},
      {"var obj = { __proto__: proto, m() { return super[0] } }; proto[0] = 'zero'; obj.m()", "zero"},
      {"var obj = { m() { return super[key] } }; Object.setPrototypeOf(obj, null); try { obj.m() } catch (e) { e.name }",
       "TypeError"},
  };
  for (const RUN_CASE& c : cases) EXPECT_EQ(Run((std::string(kSetup) + c.source).c_str()), c.expected) << c.source;
}

TEST_F(ScriptRunTest, ObjectPatternsMakeAComputedKeyBeforeTheirTarget) {
  // Key expression and its conversion, then the target, then the read.
  static const char kLog[] =
      "var log = []; var key = { toString() { log.push('key'); return 'p' } };"
      " var src = { get p() { log.push('get'); return 5 }, q: 6 };"
      " var tgt = { set t(v) { log.push('set ' + v) } };"
      " function target() { log.push('target'); return tgt } ";
  static const RUN_CASE cases[] = {
      {"({ [key]: target().t } = src); log.join()", "key,target,get,set 5"},
      {"var { [key]: a, ...rest } = { p: 5, q: 6 }; [a, JSON.stringify(rest), log.join()].join(' ')", "5 {\"q\":6} key"},
      {"var { [key]: b = 1, q: c } = src; [b, c].join()", "5,6"},
      {"({ [(log.push('expr'), 'q')]: target()[(log.push('tkey'), 't')] } = src); log.join()", "expr,target,tkey,set 6"},
      // In parameters beside a direct eval, whose environment takes a slot too.
      {"var x = 'outer'; function f({ [eval(\"var x = 'inner'\")]: i }) { return x } f({})", "inner"},
      {"function g(a = eval('1'), { [key]: b }) { return a + b } g(undefined, { p: 2 })", "3"},
  };
  for (const RUN_CASE& c : cases) EXPECT_EQ(Run((std::string(kLog) + c.source).c_str()), c.expected) << c.source;
}

TEST_F(ScriptRunTest, OptionalCallsStopBeforeTheirArguments) {
  // A stopped call evaluates no argument and leaves only its value, inside
  // array literals, longer chains, spreads and functions with temporaries of
  // their own; a called one keeps its this.
  static const char kSetup[] =
      "var log = []; var f, n = null; var o = { v: 2, m(a) { return this.v + a } };"
      " function arg(x) { log.push(x); return x } ";
  static const RUN_CASE cases[] = {
      {"var r = [1, f?.(arg(1), arg(2)), 3, n?.(arg(3)), o.x?.(arg(4)), o?.y?.z(arg(5))]; r.length + ' ' + r.join() + ' ' + log.length",
       "6 1,,3,,, 0"},
      {"[o.m?.(arg(1)), o?.['m']?.(3), o.m?.(...[4]), f?.(...[arg(9)])].join() + ' ' + log.join()", "3,5,6, 1"},
      {"function g() { var a = [f?.(1), 2]; var t = [0].map(x => x + 1); for (var k of [5]) a.push(k); return a.join() + '|' + t }"
       " g() + ' ' + g()",
       ",2,5|1 ,2,5|1"},
      {"String(n?.(1)) + ' ' + String(o.x?.(1)?.(arg(2))) + ' ' + log.length", "null undefined 0"},
      {"class A { m() { return 7 } } class B extends A { m() { return super.m?.() + ' ' + super.x?.(arg(1)) } } new B().m() + ' ' + log.length",
       "7 undefined 0"},
      {"try { o.v?.(1) } catch (e) { e.name }", "TypeError"},
  };
  for (const RUN_CASE& c : cases) EXPECT_EQ(Run((std::string(kSetup) + c.source).c_str()), c.expected) << c.source;
}

TEST_F(ScriptRunTest, StrictAssignmentsNeedTheNameStillOnItsObject) {
  // A name of a with statement's object or of the global, taken away while
  // the assignment runs: strict code fails, sloppy code makes it anew.
  static const char kStrict[] = "function t(f) { try { f(); return 'kept' } catch (e) { return e.name } } ";
  static const RUN_CASE cases[] = {
      {"var s = { x: 1 }; with (s) { t(function () { 'use strict'; x = (delete s.x, 2) }) }", "ReferenceError"},
      {"var s = { get x() { delete this.x; return 2 } }; with (s) { t(function () { 'use strict'; x += 1 }) }",
       "ReferenceError"},
      {"var s = { x: 1 }, r; with (s) { r = t(function () { 'use strict'; x++ }) } r + s.x", "kept2"},
      {"var s = { x: 1 }; with (s) { x = (delete s.x, 2) } s.x", "2"},
      {"Object.defineProperty(this, 'g', { configurable: true, value: 1 });"
       " t(function () { 'use strict'; g = (delete this.g, 2) }.bind(this))",
       "ReferenceError"},
      // The unscopables getter takes the name away: a strict read fails, a sloppy one reads undefined.
      {"var s = { y: 1, get [Symbol.unscopables]() { delete s.y; return null } };"
       " with (s) { t(function () { 'use strict'; return y }) }",
       "ReferenceError"},
      {"var s = { y: 1, get [Symbol.unscopables]() { delete s.y; return null } }; with (s) { typeof y }", "undefined"},
      // A proxy is asked again before the write.
      {"var log = []; var p = new Proxy({ p: 0 }, { has(t, k) { log.push('has'); return k in t },"
       " set(t, k, v) { log.push('set'); t[k] = v; return true } }); with (p) { p = 1 } log.join()",
       "has,has,set"},
  };
  for (const RUN_CASE& c : cases) EXPECT_EQ(Run((std::string(kStrict) + c.source).c_str()), c.expected) << c.source;
}

TEST_F(ScriptRunTest, StrictWritesToAMissingNameFailAtTheWrite) {
  // The value, a pattern's step or getter run before the write fails; a
  // compound assignment reads the name first and fails there.
  static const char kLog[] =
      "var log = []; function t(f) { try { f() } catch (e) { log.push(e.name) } return log.join() }"
      " function v(x) { log.push('value'); return x } ";
  static const RUN_CASE cases[] = {
      {"t(function () { 'use strict'; missing = v(1) })", "value,ReferenceError"},
      {"t(function () { 'use strict'; [missing] = { [Symbol.iterator]() { return this },"
       " next() { log.push('next'); throw new TypeError() } } })",
       "next,TypeError"},
      {"t(function () { 'use strict'; ({ a: missing } = { get a() { return v(1) } }) })", "value,ReferenceError"},
      {"t(function () { 'use strict'; [missing = v(1)] = [] })", "value,ReferenceError"},
      {"t(function () { 'use strict'; missing += v(1) })", "ReferenceError"},
      {"t(function () { 'use strict'; for (missing of [1]) log.push('body') })", "ReferenceError"},
      {"t(function () { missing = v(1) }) + typeof missing", "valuenumber"},
  };
  for (const RUN_CASE& c : cases) EXPECT_EQ(Run((std::string(kLog) + c.source).c_str()), c.expected) << c.source;
}

TEST_F(ScriptRunTest, ArrowParametersDeclarePatternsWithDefaults) {
  // A pattern with a default is read first as an assignment; its names are
  // still the arrow's own parameters, no globals, in strict code too.
  static const RUN_CASE cases[] = {
      {"{ var k = ({ x } = { x: 2 }) => x; [k(), k({ x: 5 }), typeof x].join() }", "2,5,undefined"},
      {"{ var k = ([{ y } = { y: 1 }]) => y; [k([]), k([{ y: 7 }]), typeof y].join() }", "1,7,undefined"},
      {"{ var k = ({ a, b: [c, ...d] } = { a: 1, b: [2, 3, 4] }) => [a, c, d.length].join(''); k() }", "122"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
  // A member is no parameter.
  EXPECT_EQ(Run("var o = {}; var k = ({ x: o.p } = {}) => 1;"), "!SyntaxError: invalid script");
  EXPECT_EQ(Run("\"use strict\"; var k = ({ z } = { z: 3 }) => z; k() + typeof z"), "3undefined");
}

TEST_F(ScriptRunTest, ArrayMethodsConvertLengthsAndRefuseBadResults) {
  static const RUN_CASE cases[] = {
      // An array-like's length converts as a number: valueOf called, true is 1.
      {"[].indexOf.call({ length: { valueOf() { return 2 } }, 1: 'x' }, 'x')", "1"},
      {"[].indexOf.call({ length: true, 0: 'y' }, 'y')", "0"},
      {"[].includes.call({ length: Symbol() }, 0)", "!TypeError: Cannot coerce symbol to number"},
      // An object's length is its length property, whatever elements it holds.
      {"var o = { 0: 12, 1: 11, 2: 9, length: 2 }; [].every.call(o, x => x > 10) + ' ' + [].map.call(o, x => x).length",
       "true 2"},
      {"var seen = 0; [].forEach.call({ 0: 9, length: undefined }, () => seen++); seen", "0"},
      {"var o = Object.create({ length: 2 }); o[0] = 'a'; o[5] = 'f'; [].join.call(o, '-')", "a-"},
      {"var o = { 3: 'd' }; Object.defineProperty(o, 'length', { get() { return 4 } }); [].lastIndexOf.call(o, 'd')",
       "3"},
      {"function f() { arguments.length = 1; return [].slice.call(arguments).join() } f(1, 2, 3)", "1"},
      // At the largest length a found answer ends the walk at once.
      {"var o = { 0: 9, 1: 12, length: Infinity }; [[].every.call(o, x => x > 10), [].some.call(o, x => x > 10),"
       " [].find.call(o, x => x > 10), [].findIndex.call(o, x => x > 10)].join()",
       "false,true,12,1"},
      // The species: undefined and null mean Array, anything else must construct.
      {"var a = [1]; a.constructor = { [Symbol.species]: null }; Array.isArray(a.map(x => x))", "true"},
      {"var a = [1]; a.constructor = 0; a.map(x => x)", "!TypeError: species: not a constructor"},
      {"var a = [1]; a.constructor = { [Symbol.species]: Math.max }; a.filter(x => x)",
       "!TypeError: species: not a constructor"},
      // A result that refuses an element is a TypeError, never a silent loss.
      {"var a = [1]; a.constructor = { [Symbol.species]: function () { return Object.freeze([]) } }; a.slice(0)",
       "!TypeError: cannot define element 0"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

// Array.of and Array.from make their result with this when it is a constructor.
TEST_F(ScriptRunTest, ArrayOfAndFromConstructWithThis) {
  static const RUN_CASE cases[] = {
      {"function C(n) { this.n = n } var r = Array.of.call(C, 'a', 'b');"
       " [r instanceof C, r.n, r.length, r[1], Array.isArray(r)].join()",
       "true,2,2,b,false"},
      // An array-like's result is made with its length.
      {"function C() { this.args = arguments.length } var r = Array.from.call(C, { length: 2, 0: 'x' });"
       " [r instanceof C, r.args, r.length, r[0], r[1]].join()",
       "true,1,2,x,"},
      {"function C() {} var r = Array.from.call(C, new Set([4, 5])); [r instanceof C, r.length, r[1]].join()",
       "true,2,5"},
      // The length is written through the property code: a setter runs once.
      {"var seen = []; function P() { Object.defineProperty(this, 'length', { set(v) { seen.push(v) } }) }"
       " Array.of.call(P, 1, 2, 3); Array.from.call(P, [7]); seen.join()",
       "3,1"},
      {"function T() { throw new RangeError('made') } try { Array.from.call(T, {}) } catch (e) { e.message }", "made"},
      {"var r = Array.of.call(undefined, 1, 2); Array.isArray(r) + ' ' + r.join()", "true 1,2"},
      // A throwing mapFn closes the iterator; a throwing next does not.
      {"var closed = 0, bad = false; var it = { [Symbol.iterator]() { return this }, return() { closed++; return {} },"
       " next() { if (bad) throw 1; return { value: 0, done: false } } };"
       " try { Array.from(it, () => { throw 2 }) } catch (e) { closed += e }"
       " bad = true; try { Array.from(it) } catch (e) { closed += 10 * e } closed",
       "13"},
      {"var r = Array.of.call(() => 0, 1); Array.isArray(r) + ' ' + Array.from.call(Math.cos, [2])[0]", "true 2"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(ScriptRunTest, FlatCopyWithinToSplicedAndSpecies) {
  static const RUN_CASE cases[] = {
      {"[1, [2, [3, [4]]]].flat().length + ' ' + [1, [2, [3, [4]]]].flat(Infinity).join()", "3 1,2,3,4"},
      {"var f = [1, , [2, , 3]].flat(); f.length + ' ' + (1 in f) + ' ' + (3 in f) + ' ' + f[4]", "5 false false 3"},
      {"[[1], [2]].flat(-1).length + ' ' + [[[1]]].flat(NaN).length + ' ' + [[[1]]].flat('2')[0]", "2 1 1"},
      {"var s = [1]; s.push(s); s.flat(3).length", "5"},
      {"var s = [1]; s.push(s); s.flat(Infinity)", "!Error: stack overflow"},
      {"[1, 2, 3].flatMap(function (x) { return [x, [x * 2]] }).length", "6"},
      {"[1, 2, 3, 4, 5].copyWithin(0, 3).join() + ' ' + [1, 2, 3, 4, 5].copyWithin(1, 0, 3).join()",
       "4,5,3,4,5 1,1,2,3,5"},
      {"var c = [1, , 3].copyWithin(0, 1); [1, 2, 3, 4, 5].copyWithin(-2).join() + ' ' + (0 in c) + ' ' + c[1]",
       "1,2,3,1,2 false 3"},
      {"var o = { length: 3, 0: 'a', 2: 'c' }; Array.prototype.copyWithin.call(o, 0, 1); (0 in o) + o[1] + (2 in o)",
       "falsectrue"},
      {"var o = [1, 2, 3, 4]; o.toSpliced(1, 2, 'a', 'b', 'c').join() + ' ' + o.join() + ' ' + o.toSpliced(2).join()",
       "1,a,b,c,4 1,2,3,4 1,2"},
      {"[1, , 3].toSpliced(0, 0).length + ' ' + (1 in [1, , 3].toSpliced(0, 0))", "3 false"},
      {"class M extends Array {} var m = new M(1, 2, 3); [m.map(function (x) { return x }), m.filter(Boolean),"
       " m.slice(1), m.splice(0, 1), m.concat([4]), m.flat(), m.flatMap(function (x) { return x }),"
       " m.toSpliced(0)].every(function (r) { return r instanceof M })",
       "true"},
      {"var a = [1, 2]; a.constructor = function (n) { this.made = n }; a.map(function (x) { return x })",
       "1,2"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(ScriptRunTest, RunLimitsEndEndlessScripts) {
  // The deadline passes the script's catch records and makes the entry fail.
  // The clock is read once per so many returns and backward branches, so
  // calls without loops (a recursion of 2^40 calls) end too; a deadline
  // passed inside eval code passes the caller's catch records as well.
  static const char* const sources[] = {
      "while (1) {}",
      "function f() {} for (;;) { try { f() } catch (e) {} }",
      "for (;;) { try { while (1) {} } catch (e) {} finally { continue } }",
      "function r(n) { if (n) { r(n - 1); r(n - 1) } } r(40)",
      "for (;;) { try { eval('while (1) {}') } catch (e) {} }",
      "for (;;) { try { (0, eval)('while (1) {}') } catch (e) {} }",
      "var i = 0; do { i = 1 } while (i < 2)",
  };
  for (const char* source : sources) {
    host.interleaves = 0;
    gClockReads = 0;
    the->readClock = SteppingClock;
    the->deadline = 1000000 + 2;
    the->interleaveTime = 1000000 + 1;
    std::string result = Run(source);
    EXPECT_EQ(result.substr(0, 1), "!") << source;
    EXPECT_GE(gClockReads, 2 * 2) << source;
    EXPECT_GE(host.interleaves, 1) << source;
  }
}

TEST_F(ScriptRunTest, DeepRecursionOverflowsTheStack) {
  static const RUN_CASE cases[] = {
      {"function r() { return r() } r()", "!Error: stack overflow"},
      {"function r(a) { var b = a; return r(b) } r(1)", "!Error: stack overflow"},
      {"function r() { return r.apply(null, {length: 1e9}) } r()", "!Error: stack overflow"},
      {"function r() { try { return r() } catch (e) { return 'caught ' + e.message } } r()", "caught stack overflow"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

// Async functions return promises and go on in jobs: the shell runs the
// jobs after each script, so the printed lines show the order.
TEST(AsyncRunTest, AsyncFunctionsSuspendOnAwaitAndSettleTheirPromise) {
  static const shell::CASE cases[] = {
      // The body runs up to its first await inside the call; the rest later.
      {"var log = []; async function f(x) { log.push('in'); var y = await x; log.push('got ' + y); return y + 1 }"
       " var p = f(Promise.resolve(41)); log.push('after call');"
       " p.then(function (v) { log.push('then ' + v); print(log.join()) }); print(p instanceof Promise)",
       "true\nin,after call,got 41,then 42\n"},
      // A value that is not a promise still waits for a job of its own.
      {"var log = []; async function f() { log.push(1); await null; log.push(3) } f(); log.push(2);"
       " Promise.resolve().then(function () {}).then(function () { print(log.join('')) })",
       "123\n"},
      // A rejection throws at the await, where a try catches it.
      {"async function f() { try { await Promise.reject(7) } catch (e) { return 'caught ' + e } } f().then(print)",
       "caught 7\n"},
      // A throw leaving the body, even before any await, rejects the promise.
      {"async function f() { throw new RangeError('r') } var p = f(); print('returned');"
       " p.catch(function (e) { print(e.name, e.message) })",
       "returned\nRangeError r\n"},
      {"async function f(a = missing) {} f().catch(function (e) { print(e.name) })", "ReferenceError\n"},
      // Awaiting a pending promise resumes once it settles, with the value.
      {"var settle; var pending = new Promise(function (r) { settle = r });"
       " async function f() { return 'got ' + await pending } f().then(print); print('waiting'); settle('late')",
       "waiting\ngot late\n"},
      // Thenables are followed; a returned promise is adopted.
      {"async function f() { return await { then: function (r) { r('thenable') } } } f().then(print)", "thenable\n"},
      {"async function f() { return Promise.resolve('adopted') } f().then(print)", "adopted\n"},
      // Variables, this, arguments and catch records survive each suspension.
      {"var o = { k: 'o', async m(a) { var s = 0; for (var i = 0; i < 3; i++) { try { s += await i; if (i == 1)"
       " throw i } catch (e) { s += 10 } } return this.k + s + arguments.length + a } };"
       " o.m('!').then(print)",
       "o131!\n"},
      {"var o = { k: 2, m() { return async (x) => { await 0; return this.k * x } } }; o.m()(21).then(print)",
       "42\n"},
      // Async functions are not constructors and have no prototype property.
      {"async function f() {} print(f.hasOwnProperty('prototype')); try { new f() } catch (e) { print(e.name) }",
       "false\nTypeError\n"},
  };
  shell::RunCases(cases);
}

// Async generators queue their requests and answer each with a promise;
// for await steps through their results.
TEST(AsyncRunTest, DelegatingAsyncGeneratorsPassThrowOnToTheInnerIterator) {
  static const shell::CASE cases[] = {
      // A sync inner iterator's throw answers the outer throw's promise.
      {"var inner = { [Symbol.iterator]() { return { next() { return { value: 1, done: false } },"
       " throw(x) { print('inner ' + x); return { value: 2, done: false } } } } };"
       " async function* g() { try { yield* inner } catch (e) { print('outer ' + e) } }"
       " var it = g(); it.next().then(() => it.throw('T')).then(r => print(r.value + ' ' + r.done))",
       "inner T\n2 false\n"},
      // An async generator inside catches it and yields again.
      {"async function* inner() { try { yield 1 } catch (e) { yield 'caught ' + e } }"
       " async function* g() { yield* inner() } var it = g();"
       " it.next().then(() => it.throw('D')).then(r => print(r.value))",
       "caught D\n"},
      // Without a throw method the inner iterator is closed and the outer throw rejects.
      {"var inner = { [Symbol.iterator]() { return { next() { return { value: 1, done: false } },"
       " return() { print('closed'); return {} } } } };"
       " async function* g() { yield* inner } var it = g();"
       " it.next().then(() => it.throw('T')).then(r => print('resolved'), e => print(e.constructor.name))",
       "closed\nTypeError\n"},
  };
  shell::RunCases(cases);
}

// yield* in an async generator over a synchronous iterator awaits each
// value; a refused value of an unfinished step closes the iterator and is
// thrown into the body. An async inner iterator's values are yielded as
// they are.
TEST(AsyncRunTest, AsyncDelegationAwaitsTheValuesOfASynchronousIterator) {
  static const char kPrelude[] =
      "var log = []; function sync(values, last) { var i = 0; return { [Symbol.iterator]() { return this },"
      " next() { log.push('n'); return i < values.length ? { value: values[i++], done: false } : { value: last, done: true } },"
      " get return() { log.push('g'); return function () { log.push('r'); return {} } } } }"
      " function show(r) { log.push(r.done ? 'done ' + r.value : 'value ' + r.value) }"
      " function fail(e) { log.push('rejected ' + e) } ";
  static const shell::CASE cases[] = {
      {"async function* g() { var r = yield* sync([Promise.resolve(1), 2], Promise.resolve('end')); log.push('got ' + r) }"
       " var it = g(); it.next().then(show).then(() => it.next()).then(show).then(() => it.next()).then(show)"
       ".then(() => print(log.join()))",
       "n,value 1,n,value 2,n,got end,done undefined\n"},
      {"async function* g() { try { yield* sync([Promise.reject('no'), 'unreached']) } catch (e) { log.push('caught ' + e) } }"
       " var it = g(); it.next().then(show, fail).then(() => print(log.join()))",
       "n,g,r,caught no,done undefined\n"},
      {"async function* g() { yield* sync([Promise.reject('no')]) }"
       " var it = g(); it.next().then(show, fail).then(() => it.next()).then(show).then(() => print(log.join()))",
       "n,g,r,rejected no,done undefined\n"},
      // Refused once done: nothing to close.
      {"async function* g() { yield* sync([], Promise.reject('late')) }"
       " var it = g(); it.next().then(show, fail).then(() => print(log.join()))",
       "n,rejected late\n"},
      {"var p = Promise.resolve(7); var inner = { [Symbol.asyncIterator]() { return this },"
       " next() { return Promise.resolve({ value: p, done: false }) } };"
       " async function* g() { yield* inner } var it = g(); it.next().then(r => print(r.value === p))",
       "true\n"},
  };
  shell::RunCases(cases, kPrelude);
}

// yield* in an async generator over a synchronous iterator takes the turns
// of the async iterator made from it: each answer's value awaited, then one
// more turn for the promise of that answer, also for a done answer, a
// forwarded throw or return and a failure of the step. counter(n) prints
// the log after n turns, each logged. The orders are those another engine
// gives for the same scripts, but where noted.
TEST(AsyncRunTest, AsyncDelegationToASynchronousIteratorTakesTheTurnsOfAnAsyncOne) {
  static const char kPrelude[] =
      "var log = []; function L(s) { log.push(s); } function counter(n) { var i = 0; function step() { "
      "L('t' + ++i); if (i < n) Promise.resolve().then(step); else print(log.join()); } "
      "Promise.resolve().then(step); } function show(p, name) { p.then(function (v) { L(name + ':' + "
      "String(v.value) + (v.done ? '!' : '')); }, function (e) { L(name + ' threw ' + (e instanceof "
      "Error ? e.name : String(e))); }); } function sync(values, extra) { var i = 0; var it = { next: "
      "function (v) { L('next(' + String(v) + ')'); return i < values.length ? { value: values[i++], "
      "done: false } : { value: 'end', done: true }; }, }; for (var k in extra) it[k] = extra[k]; var "
      "o = {}; o[Symbol.iterator] = function () { return it; }; return o; } ";
  static const shell::CASE cases[] = {
      // Values passed on; each answer's value awaited, then one more turn.
      {"async function* g() { var r = yield* sync([1, 2]); L('r=' + r); } var it = g(); show(it.next(), "
       "'a'); show(it.next('x'), 'b'); show(it.next('y'), 'c'); counter(7);",
       "next(undefined),t1,next(x),t2,a:1,t3,next(y),t4,b:2,t5,r=end,t6,c:undefined!,t7\n"},
      // A promise and a thenable (its then called in the first turn).
      {"async function* g() { var r = yield* sync([Promise.resolve(1), { then: function (f) { "
       "L('then'); f(5); } }, 3]); L('r=' + r); } var it = g(); show(it.next(), 'a'); show(it.next(), "
       "'b'); show(it.next(), 'c'); show(it.next(), 'd'); counter(10);",
       "next(undefined),t1,next(undefined),t2,a:1,then,t3,t4,next(undefined),t5,b:5,t6,"
       "next(undefined),t7,c:3,t8,r=end,t9,d:undefined!,t10\n"},
      // throw() forwarded to the inner throw.
      {"async function* g() { try { var r = yield* sync([1, 2], { throw: function (v) { L('throw(' + v "
       "+ ')'); return { value: 'tv', done: false }; } }); L('r=' + r); } catch (e) { L('caught ' + e); "
       "} } var it = g(); show(it.next(), 'a'); show(it.throw('e'), 'b'); show(it.next(), 'c'); "
       "show(it.next(), 'd'); counter(9);",
       "next(undefined),t1,throw(e),t2,a:1,t3,next(undefined),t4,b:tv,t5,next(undefined),t6,c:2,"
       "t7,r=end,t8,d:undefined!,t9\n"},
      // throw() answered done ends yield* with its value.
      {"async function* g() { var r = yield* sync([1], { throw: function (v) { L('throw(' + v + ')'); "
       "return { value: Promise.resolve('tv'), done: true }; } }); L('r=' + r); return r; } var it = "
       "g(); show(it.next(), 'a'); show(it.throw('e'), 'b'); counter(6);",
       "next(undefined),t1,throw(e),t2,a:1,t3,r=tv,t4,t5,b:tv!,t6\n"},
      // return() forwarded: a done answer's value returned.
      {"async function* g() { try { var r = yield* sync([1, 2], { return: function (v) { L('return(' + "
       "v + ')'); return { value: 'rv', done: true }; } }); L('r=' + r); } finally { L('finally'); } } "
       "var it = g(); show(it.next(), 'a'); show(it.return(7), 'b'); show(it.next(), 'c'); counter(6);",
       "next(undefined),t1,t2,a:1,return(7),t3,t4,finally,t5,b:rv!,c:undefined!,t6\n"},
      {"async function* g() { var r = yield* sync([1], { return: function (v) { L('return(' + v + ')'); "
       "return { value: Promise.resolve('rv'), done: true }; } }); L('r=' + r); } var it = g(); "
       "show(it.next(), 'a'); show(it.return(7), 'b'); counter(6);",
       "next(undefined),t1,t2,a:1,return(7),t3,t4,t5,b:rv!,t6\n"},
      // return() without an inner return method.
      {"async function* g() { try { var r = yield* sync([1, 2]); L('r=' + r); } finally { L('finally'); "
       "} } var it = g(); show(it.next(), 'a'); show(it.return(Promise.resolve(7)), 'b'); "
       "show(it.next(), 'c'); counter(5);",
       "next(undefined),t1,t2,a:1,t3,finally,t4,b:7!,c:undefined!,t5\n"},
      // return() answered not done with a refused value: thrown, the iterator not closed.
      {"async function* g() { try { var r = yield* sync([1, 2], { return: function (v) { L('return(' + "
       "v + ')'); return { value: Promise.reject('rr'), done: false }; } }); L('r=' + r); } catch (e) { "
       "L('caught ' + e); } } var it = g(); show(it.next(), 'a'); show(it.return(7), 'b'); "
       "show(it.next(), 'c'); counter(6);",
       "next(undefined),t1,t2,a:1,return(7),t3,t4,caught rr,t5,b:undefined!,c:undefined!,t6\n"},
      // return() answered with no object: a TypeError one turn later.
      {"async function* g() { var r = yield* sync([1], { return: function (v) { L('return(' + v + ')'); "
       "return 5; } }); L('r=' + r); } var it = g(); show(it.next(), 'a'); show(it.return(7), 'b'); "
       "counter(5);",
       "next(undefined),t1,t2,a:1,return(7),t3,t4,b threw TypeError,t5\n"},
      // A next that throws: thrown one turn later.
      {"async function* g() { try { var r = yield* { [Symbol.iterator]() { return { next() { L('next'); "
       "throw 'boom'; }, return() { L('return'); return {}; } }; } }; } catch (e) { L('caught ' + e); } "
       "} var it = g(); show(it.next(), 'a'); show(it.next(), 'b'); counter(2);",
       "next,caught boom,t1,a:undefined!,b:undefined!,t2\n"},
      // An async inner iterator's done answer to return: its value returned as it is.
      {"var inner = { [Symbol.asyncIterator]() { return this; }, next(v) { L('next'); return "
       "Promise.resolve({ value: 1, done: false }); }, return(v) { L('return(' + v + ')'); return "
       "Promise.resolve({ value: 'rv', done: true }); } }; async function* g() { try { yield* inner; } "
       "finally { L('finally'); } } var it = g(); show(it.next(), 'a'); show(it.return(7), 'b'); "
       "counter(4);",
       "next,t1,a:1,return(7),t2,finally,t3,b:rv!,t4\n"},
      // A refused value of an unfinished step closes the iterator in the turn of the refusal (as the
      // standard now says; the other engine here predates that).
      {"async function* g() { try { yield* sync([Promise.reject('no'), 2], { return: function (v) { "
       "L('return(' + v + ')'); return {}; } }); } catch (e) { L('caught ' + e); } } var it = g(); "
       "show(it.next(), 'a'); show(it.next(), 'b'); counter(3);",
       "next(undefined),return(undefined),t1,caught no,t2,a:undefined!,b:undefined!,t3\n"},
      // No inner throw method: the iterator closed at once, a TypeError one turn later (the standard now;
      // the other engine here rejects with the value, unclosed).
      {"async function* g() { try { var r = yield* sync([1, 2], { return: function (v) { L('return(' + "
       "v + ')'); return {}; } }); L('r=' + r); } catch (e) { L('caught ' + e.constructor.name); } } "
       "var it = g(); show(it.next(), 'a'); show(it.throw('e'), 'b'); show(it.next(), 'c'); counter(4);",
       "next(undefined),t1,return(undefined),t2,a:1,caught TypeError,t3,b:undefined!,c:undefined!,"
       "t4\n"},
  };
  shell::RunCases(cases, kPrelude);
}

// An async generator awaits what it returns (a bare return or the end of
// the body does not), and what a return request brings to a yield before
// it leaves; a refusal is thrown at the yield, or handed to the inner
// iterator's throw by yield*.
TEST(AsyncRunTest, AsyncGeneratorsAwaitWhatTheyReturn) {
  static const char kPrelude[] =
      "var log = []; Promise.resolve().then(() => log.push('t1')).then(() => log.push('t2'))"
      ".then(() => log.push('t3')).then(() => log.push('t4')).then(() => log.push('t5'))"
      ".then(() => print(log.join())); ";
  // The orders are those another engine gives for the same scripts.
  static const shell::CASE cases[] = {
      {"async function* a() {} async function* b() { return } async function* c() { return undefined }"
       " async function* d() { return 5 } c().next().then(() => log.push('c')); d().next().then(() => log.push('d'));"
       " a().next().then(() => log.push('a')); b().next().then(() => log.push('b'))",
       "t1,a,b,t2,c,d,t3,t4,t5\n"},
      {"async function* g() { try { yield 1 } catch (e) { log.push('caught ' + e) } finally { log.push('fin') } }"
       " var it = g(); it.next(); it.return(Promise.reject('no')).then(r => log.push(r.value + ' ' + r.done))",
       "t1,t2,caught no,fin,t3,undefined true,t4,t5\n"},
      {"async function* g() { try { yield 1 } finally { log.push('fin') } }"
       " var it = g(); it.next(); it.return(Promise.resolve(7)).then(r => log.push(r.value + ' ' + r.done))",
       "t1,t2,fin,t3,7 true,t4,t5\n"},
      {"var inner = { [Symbol.asyncIterator]() { return this }, next() { return { value: 1, done: false } },"
       " throw(e) { log.push('inner throw ' + e); return { value: 'x', done: true } } };"
       " async function* g() { var r = yield* inner; log.push('got ' + r) }"
       " var it = g(); it.next(); it.return(Promise.reject('no')).then(r => log.push(r.value + ' ' + r.done))",
       "t1,t2,inner throw no,t3,got x,t4,undefined true,t5\n"},
  };
  shell::RunCases(cases, kPrelude);
}

// for await closes as for-of does, the return method's answer awaited.
TEST(AsyncRunTest, ForAwaitClosesItsIteratorOnlyWhenLeftEarly) {
  static const char kPrelude[] =
      "var log = []; function it(ret) { var i = 0; return { [Symbol.asyncIterator]() { return this },"
      " next() { log.push('n'); return Promise.resolve({ done: i >= 2, value: i++ }) },"
      " get return() { log.push('g'); if (ret === 'get') throw 'get'; return ret } } }"
      " function r(answer) { return function () { log.push('r'); return answer } }"
      " function t(f) { f().catch(e => log.push(typeof e === 'string' ? e : e.constructor.name))"
      ".then(() => print(log.join(''))) } ";
  static const shell::CASE cases[] = {
      {"t(async () => { for await (var x of it(r({}))) ; })", "nnn\n"},
      {"t(async () => { for await (var x of it(r({}))) break })", "ngr\n"},
      {"t(async () => { for await (var x of it(r(5))) break })", "ngrTypeError\n"},
      {"t(async () => { for await (var x of it(r(Promise.reject('rej')))) break })", "ngrrej\n"},
      {"t(async () => { for await (var x of it(r(Promise.reject('rej')))) throw 'body' })", "ngrbody\n"},
      {"t(async () => { for await (var x of it('get')) throw 'body' })", "ngbody\n"},
      {"t(async () => { for await (var x of it('get')) break })", "ngget\n"},
  };
  shell::RunCases(cases, kPrelude);
}

// A return's value is kept while the finally blocks and closes it passes
// through await or yield (they write the frame's result). The orders are
// those another engine gives for the same scripts.
TEST(AsyncRunTest, ReturnsKeepTheirValueThroughFinallyBlocksThatSuspend) {
  static const char kPrelude[] =
      "var log = []; Promise.resolve().then(() => log.push('t1')).then(() => log.push('t2'))"
      ".then(() => log.push('t3')).then(() => log.push('t4')).then(() => log.push('t5'))"
      ".then(() => log.push('t6')).then(() => log.push('t7')).then(() => print(log.join())); ";
  static const shell::CASE cases[] = {
      // An async generator's finally block yields: the return request answers
      // that value, the next step the returned one.
      {"async function* g() { try { yield 1 } finally { yield 2; log.push('after') } } var it = g(); "
       "it.next(); it.return(7).then(r => log.push(r.value + ' ' + r.done)); it.next().then(r => "
       "log.push(r.value + ' ' + r.done)); it.next().then(r => log.push(r.value + ' ' + r.done))",
       "t1,t2,t3,after,t4,2 false,7 true,undefined true,t5,t6,t7\n"},
      // The finally block awaits, or returns its own value.
      {"async function* g() { try { yield 1 } finally { await null; log.push('fin') } } var it = g(); "
       "it.next(); it.return(7).then(r => log.push(r.value + ' ' + r.done))",
       "t1,t2,t3,fin,t4,7 true,t5,t6,t7\n"},
      {"async function* g() { try { yield 1 } finally { return 9 } } var it = g(); it.next(); "
       "it.return(7).then(r => log.push(r.value + ' ' + r.done))",
       "t1,t2,t3,t4,9 true,t5,t6,t7\n"},
      // An async function's return through finally blocks that await.
      {"async function f() { try { return 1 } finally { await null; log.push('fin') } } f().then(v => "
       "log.push('got ' + v))",
       "t1,fin,t2,got 1,t3,t4,t5,t6,t7\n"},
      {"async function f() { try { try { return 1 } finally { await null; log.push('in') } } finally { await "
       "Promise.resolve(); log.push('out') } } f().then(v => log.push('got ' + v))",
       "t1,in,t2,out,t3,got 1,t4,t5,t6,t7\n"},
      // A refused await in the finally block replaces the return.
      {"async function f() { try { return 1 } finally { await Promise.reject('no') } } f().then(v => "
       "log.push('got ' + v), e => log.push('rejected ' + e))",
       "t1,t2,rejected no,t3,t4,t5,t6,t7\n"},
      // Out of for await, whose close is awaited.
      {"var it = { [Symbol.asyncIterator]() { return { next() { return Promise.resolve({ value: 1, done: "
       "false }) }, return() { log.push('closing'); return Promise.resolve({}) } } } }; async function f() { "
       "for await (var x of it) return 'ret ' + x } f().then(v => log.push(v))",
       "t1,closing,t2,t3,ret 1,t4,t5,t6,t7\n"},
      // yield* hands the return to an async inner generator whose finally block yields.
      {"async function* inner() { try { yield 'a' } finally { yield 'b' } } async function* outer() { var r "
       "= yield* inner(); log.push('got ' + r) } var it = outer(); it.next(); it.return(7).then(r => "
       "log.push(r.value + ' ' + r.done)); it.next().then(r => log.push(r.value + ' ' + r.done))",
       "t1,t2,t3,t4,t5,t6,t7,b false,got 7\n"},
  };
  shell::RunCases(cases, kPrelude);
}

// for await awaits an async iterator's answer, not its value; a synchronous
// iterator standing in is taken as the async iterator made from it would
// be: values awaited, one turn more per step and per close. The orders are
// those another engine gives for the same scripts, but where noted.
TEST(AsyncRunTest, ForAwaitAwaitsTheValuesOfAStandInOnly) {
  static const char kPrelude[] =
      "var log = []; Promise.resolve().then(() => log.push('t1')).then(() => log.push('t2'))"
      ".then(() => log.push('t3')).then(() => log.push('t4')).then(() => log.push('t5')).then(() => log.push('t6'))"
      ".then(() => print(log.join())); function syncOf(values, last, ret) { var i = 0; return {"
      " [Symbol.iterator]() { return { next() { return i < values.length ? { value: values[i++], done: false }"
      " : { value: last, done: true } }, return: ret === 'none' ? undefined : function () { log.push('closed');"
      " return ret || {} } } } } } function asyncOf(values) { var i = 0; return { [Symbol.asyncIterator]() {"
      " return { next() { return Promise.resolve(i < values.length ? { value: values[i++], done: false }"
      " : { done: true }) } } } } } ";
  static const shell::CASE cases[] = {
      // An async generator's results: their values as they are.
      {"async function* g() { yield 'a'; yield Promise.resolve('b') } (async () => { for await (var v of "
       "g()) log.push(v); log.push('end') })()",
       "t1,t2,a,t3,t4,b,t5,end,t6\n"},
      // An async iterator's value is not awaited, even a promise.
      {"(async () => { for await (var v of asyncOf([Promise.resolve(1), 2])) log.push(v instanceof Promise ? "
       "'promise' : v); log.push('end') })()",
       "t1,promise,t2,2,t3,end,t4,t5,t6\n"},
      // A synchronous iterator standing in: each value awaited, the last one
      // too, one more turn each; a thenable's then is called in the first turn.
      {"(async () => { for await (var v of syncOf(['x', Promise.resolve('y')], 'last')) log.push(v); "
       "log.push('end') })()",
       "t1,t2,x,t3,t4,y,t5,t6,end\n"},
      {"(async () => { for await (var v of syncOf([{ then(r) { log.push('then'); r('th') } }])) log.push(v); "
       "log.push('end') })()",
       "t1,then,t2,t3,th,t4,t5,end,t6\n"},
      // A refused value of the finished step is thrown, the iterator not closed.
      {"(async () => { try { for await (var v of syncOf([1], Promise.reject('late'))) log.push(v) } catch "
       "(e) { log.push('caught ' + e) } })()",
       "t1,t2,1,t3,t4,caught late,t5,t6\n"},
      // A refused value of an unfinished step closes it (as the standard now
      // says; the other engine here predates that).
      {"(async () => { try { for await (var v of syncOf([Promise.reject('early'), 2])) log.push(v) } catch "
       "(e) { log.push('caught ' + e) } })()",
       "t1,closed,t2,caught early,t3,t4,t5,t6\n"},
      // Closing it: the answer's value awaited and one more turn, also without
      // a return method; a refused value or an answer that is no object is
      // thrown after that turn, unless the body threw.
      {"(async () => { for await (var v of syncOf([1, 2])) { log.push(v); break } log.push('end') })()",
       "t1,t2,1,closed,t3,t4,end,t5,t6\n"},
      {"(async () => { for await (var v of syncOf([1, 2], undefined, 'none')) { log.push(v); break } "
       "log.push('end') })()",
       "t1,t2,1,t3,end,t4,t5,t6\n"},
      {"(async () => { try { for await (var v of syncOf([1, 2], undefined, { value: Promise.reject('r') })) "
       "{ log.push(v); break } } catch (e) { log.push('caught ' + e) } })()",
       "t1,t2,1,closed,t3,t4,caught r,t5,t6\n"},
      {"(async () => { try { for await (var v of syncOf([1, 2])) throw 'body' } catch (e) { log.push('caught ' "
       "+ e) } })()",
       "t1,t2,closed,t3,t4,caught body,t5,t6\n"},
      {"(async () => { try { for await (var v of syncOf([1, 2], undefined, 5)) break } catch (e) { "
       "log.push(e.constructor.name) } })()",
       "t1,t2,closed,t3,TypeError,t4,t5,t6\n"},
      {"(async () => { try { for await (var v of syncOf([1, 2], undefined, 5)) throw 'body' } catch (e) { "
       "log.push('caught ' + e) } })()",
       "t1,t2,closed,t3,caught body,t4,t5,t6\n"},
  };
  shell::RunCases(cases, kPrelude);
}

TEST(AsyncRunTest, AsyncGeneratorsQueueRequestsAndSettleInOrder) {
  static const shell::CASE cases[] = {
      // Three next calls made at once are served in order; a yielded promise
      // is settled first; the value sent by the second next reaches the body.
      {"async function* g() { var x = yield 1; yield Promise.resolve(x + 2); return 'r' }"
       " var it = g(); Promise.all([it.next(), it.next('X'), it.next(), it.next()]).then(function (rs) {"
       " print(rs.map(function (r) { return r.value + '/' + r.done }).join(' ')) })",
       "1/false X2/false r/true undefined/true\n"},
      // for await over an async generator, yield* over a sync and an async
      // iterable, and await inside the body.
      {"async function* inner() { yield 'c'; yield await Promise.resolve('d') }"
       " async function* g() { yield 'a'; yield* ['b']; yield* inner() }"
       " (async function () { var out = []; for await (var v of g()) out.push(v); print(out.join('')) })()",
       "abcd\n"},
      // An asyncIterator method that is null or undefined is absent: the
      // sync iterator is taken; with neither, a TypeError.
      {"var out = []; function make(a) { var o = { [Symbol.iterator]() { return ['s'][Symbol.iterator]() } };"
       " o[Symbol.asyncIterator] = a; return o } async function* g(o) { yield* o }"
       " (async function () { for (var a of [null, undefined]) { for await (var v of g(make(a))) out.push(v);"
       " for await (var v of make(a)) out.push(v) }"
       " try { for await (var v of { [Symbol.asyncIterator]: null, [Symbol.iterator]: null }); }"
       " catch (e) { out.push(e.name) } print(out.join()) })()",
       "s,s,s,s,TypeError\n"},
      // for await over a sync iterable awaits each value.
      {"(async function () { var out = []; for await (var v of [Promise.resolve(1), 2]) out.push(v);"
       " print(out.join()) })()",
       "1,2\n"},
      // return and throw before the first next finish the body unrun (the
      // return answers a job later, once its value is awaited).
      {"var ran = false; async function* g() { ran = true; yield 1 }"
       " g().return(7).then(function (r) { print(r.value, r.done, ran) });"
       " g().throw('E').catch(function (e) { print('rejected', e, ran) })",
       "rejected E false\n7 true false\n"},
      // return awaits its value: unrun or finished, the request answers the
      // settled value or rejects with the reason (a throwing constructor
      // getter included), and a next queued behind it waits; at a yield the
      // body returns the settled value, or the reason is thrown there.
      {"var log = []; function note(tag) { return [function (r) { log.push(tag + ' ' + r.value + ' ' + r.done) },"
       " function (e) { log.push(tag + ' rejected ' + (e.message || e)) }] }"
       " function watch(p, tag) { p.then.apply(p, note(tag)) }"
       " var broken = Promise.resolve(1); Object.defineProperty(broken, 'constructor',"
       " { get: function () { throw new Error('getter') } });"
       " async function* none() { log.push('ran') } var a = none();"
       " watch(a.return(Promise.resolve('v')), 'A'); watch(a.next(), 'B'); watch(none().return(broken), 'C');"
       " watch(none().return({ then: function (ok) { ok('t') } }), 'D');"
       " async function* one() { try { yield 1 } finally { log.push('finally') } }"
       " var y = one(); y.next().then(function () { watch(y.return(Promise.resolve('w')), 'E'); watch(y.next(), 'F') });"
       " var z = one(); z.next().then(function () { watch(z.return(Promise.reject('no')), 'G') });"
       " var t = Promise.resolve(); for (var i = 0; i < 8; i++) t = t.then(function () {});"
       " t.then(function () { print(log.sort().join()) })",
       "A v true,B undefined true,C rejected getter,D t true,E w true,F undefined true,G rejected no,finally,finally\n"},
      // A throw sent in is caught at the yield; a throw leaving the body
      // rejects that request, and later ones answer done.
      {"async function* g() { try { yield 1 } catch (e) { yield 'caught ' + e } throw new RangeError('out') }"
       " var it = g(); it.next(); it.throw('x').then(function (r) { print(r.value) });"
       " it.next().catch(function (e) { print(e.name) }); it.next().then(function (r) { print(r.done) })",
       "caught x\nRangeError\ntrue\n"},
      // Leaving a for await early closes the generator: its finally runs.
      {"var log = []; async function* g() { try { yield 1; yield 2 } finally { log.push('finally') } }"
       " (async function () { for await (var v of g()) { log.push(v); break } print(log.join()) })()",
       "1,finally\n"},
      // The prototypes, the tag, and next on a foreign object rejecting.
      {"async function* g() {} var it = g(); print(Object.getPrototypeOf(it) === g.prototype,"
       " Object.prototype.toString.call(it), it[Symbol.asyncIterator]() === it, typeof it.next({}).then);"
       " it.next.call({}).catch(function (e) { print(e instanceof TypeError) });"
       " try { (function* () {}).prototype.next.call(it) } catch (e) { print(e instanceof TypeError) }",
       "true [object AsyncGenerator] true function\ntrue\ntrue\n"},
  };
  shell::RunCases(cases);
}

// Many awaits in a loop, and async calls nested through awaits. The build
// that collects at every allocation walks the same paths fewer times.
TEST(AsyncRunTest, ManyAwaitsAndNestedAsyncCalls) {
  const int awaits = fxTortureCollects() ? 40 : 1000, depth = fxTortureCollects() ? 20 : 200;
  const std::string loop = "async function f() { var s = 0; for (var i = 0; i < " + std::to_string(awaits) +
                           "; i++) s += await i; return s } f().then(print)";
  const std::string sum = std::to_string(awaits * (awaits - 1) / 2) + "\n";
  const std::string nest = "async function r(n) { return n ? 1 + await r(n - 1) : 0 } r(" + std::to_string(depth) +
                           ").then(print)";
  const std::string nested = std::to_string(depth) + "\n";
  const shell::CASE cases[] = {{loop.c_str(), sum.c_str()}, {nest.c_str(), nested.c_str()}};
  shell::RunCases(cases);
}

// join builds one text however many elements there are.
TEST(AsyncRunTest, JoinOfAHundredThousandElements) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  static const shell::CASE cases[] = {
      {"var a = []; for (var i = 0; i < 100000; i++) a.push(i % 10); print(a.join('').length, a.join('-').length)",
       "100000 199999\n"},
  };
  shell::RunCases(cases);
}

// Faults found by the built-in tests, each with the sound behaviour.
TEST(AsyncRunTest, PropertyKeysDescriptorsProxiesAndConversions) {
  static const shell::CASE cases[] = {
      // The text of an index names that index on any object; other texts are names.
      {"var o = {a: 1}; o['0'] = 2; var k = []; for (var p in o) k.push(p); print(k.join(), o[0])", "0,a 2\n"},
      {"var o = {1: 'one', '01': 'zero one'}; print(o['01'], o[1], o['1.0'], Object.keys(o).join())",
       "zero one one undefined 1,01\n"},
      {"var a = []; a['+1'] = 1; a['1'] = 2; print(a.length, a['+1'])", "2 1\n"},
      // Descriptor fields are read in order, getters running.
      {"var seen = []; var d = {}; ['enumerable', 'configurable', 'value', 'writable', 'get', 'set'].forEach("
       "function (n) { if (n != 'get' && n != 'set') Object.defineProperty(d, n, { get: function () {"
       " seen.push(n); return n == 'value' ? 5 : true } }) });"
       " var o = Object.defineProperty({}, 'x', d); print(seen.join(), o.x)",
       "enumerable,configurable,value,writable 5\n"},
      {"try { Object.defineProperty({}, 'x', { get: {} }) } catch (e) { print(e.message) }",
       "get is not a function\n"},
      // with over a proxy asks its has trap, and again before reading a name it has.
      {"var asked = []; var p = new Proxy({ v: 1 }, { has: function (t, k) { if (k != 'print') asked.push(k); return k == 'v' } });"
       " with (p) { print(typeof nothing, v) } print(asked.join())",
       "undefined 1\nnothing,v,v\n"},
      // A refused delete throws in strict code and answers false otherwise.
      {"var p = new Proxy({}, { deleteProperty: function () { return false } }); print(delete p.x);"
       " (function () { 'use strict'; try { delete p.x } catch (e) { print(e.name) } })();"
       " (function () { 'use strict'; try { delete Object.prototype } catch (e) { print(e.name) } })()",
       "false\nTypeError\nTypeError\n"},
      // instanceof walks the chain through getPrototypeOf traps.
      {"var p = new Proxy({}, { getPrototypeOf: function () { return Array.prototype } });"
       " print(p instanceof Array, p instanceof Map)",
       "true false\n"},
      // Conversions read toString, valueOf and Symbol.toPrimitive through getters.
      {"var o = { get toString() { return function () { return 'T' } } }; print(String(o))", "T\n"},
      {"var o = { get valueOf() { return function () { return 41 } } }; print(o + 1)", "42\n"},
      {"var hints = []; var o = {}; o[Symbol.toPrimitive] = function (h) { hints.push(h); return 1 };"
       " String(o); o + 1; +o; print(hints.join())",
       "string,default,number\n"},
      // Built-in functions are not constructors; bound ones follow their target.
      {"['parseInt', 'Math.max', 'Array.prototype.push'].forEach(function (n) { try { new (eval(n))(); print(n) }"
       " catch (e) { print(e.name) } }); function F() { this.a = 1 } print(new (F.bind(null))().a);"
       " try { new ((() => 1).bind(null))() } catch (e) { print(e.name) }"
       " try { class C extends parseInt {} } catch (e) { print(e.name) }",
       "TypeError\nTypeError\nTypeError\n1\nTypeError\nTypeError\n"},
  };
  shell::RunCases(cases);
}

}  // namespace

// A later script's top-level function takes over a configurable global
// property as writable and enumerable, for good; refuses a fixed one it
// cannot write; and a top-level let is made on a closed global object.
TEST_F(ScriptRunTest, LaterScriptsDeclareOverExistingGlobals) {
  struct {
    const char* before;
    const char* script;
    const char* check;
    const char* expected;
    const char* thrown = nullptr;  // what the declaring script throws
  } rows[] = {
      {"Object.defineProperty(this, 'g1', {configurable: true, value: 0}); 0", "function g1() { return 7 }",
       "var d = Object.getOwnPropertyDescriptor(this, 'g1'); [g1(), d.writable, d.enumerable, d.configurable].join()",
       "7,true,true,false"},
      {"Object.defineProperty(this, 'g2', {configurable: true, get: function () { return 1 }}); 0",
       "function g2() { return 8 }", "g2()", "8"},
      {"Object.defineProperty(this, 'g3', {value: 0}); 0", "function g3() {}", "typeof g3", "number",
       "!TypeError: function g3: not definable"},
      {"Object.defineProperty(this, 'g4', {configurable: true, value: 4}); 0", "var g4", "g4", "4"},
      {"Object.preventExtensions(this); 0", "let g5 = 5; const g6 = 6; g5 + g6", "g5 = 1; g5 + g6", "7"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Run(row.before), "0") << row.script;
    std::string declared = Run(row.script);
    if (row.thrown) {
      EXPECT_EQ(declared, row.thrown) << row.script;
    }
    EXPECT_EQ(Run(row.check), row.expected) << row.script;
  }
}

// The heritage is evaluated in the class's scope: the class's name is there
// uninitialised (ReferenceError), and a function made in the heritage later
// reads the class, not an outer variable of the same name.
TEST_F(ScriptRunTest, TheClassNameIsUninitialisedInItsHeritage) {
  static const RUN_CASE cases[] = {
      {"try { var x = class x extends x {}; 'made' } catch (e) { e.name }", "ReferenceError"},
      {"try { class y extends (() => y)() {} 'made' } catch (e) { e.name }", "ReferenceError"},
      {"var C = 'outside', probe; var k = class C extends (probe = () => C, Object) {}; probe() === k", "true"},
      {"var set; class D extends (set = () => { D = 0 }, Object) {} try { set() } catch (e) { e.name }", "TypeError"},
      {"var E = Object; class F extends E {} new F() instanceof E", "true"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

// A static block's home object is its class: super reads and writes go
// through the class's prototype, also from an arrow made in the block and
// called after the class's prototype changed.
TEST_F(ScriptRunTest, StaticBlocksReachSuperThroughTheirClass) {
  static const RUN_CASE cases[] = {
      {"function P() {} P.x = 'px'; var r; class C extends P { static { r = [super.x, this === C].join() } } r",
       "px,true"},
      {"var f; class D extends Object { static { f = () => super.x } } Object.setPrototypeOf(D, {x: 'later'}); f()",
       "later"},
      {"var r; class E { static { r = super.toString === Function.prototype.toString } } r", "true"},
      {"function Q() {} class F extends Q { static { super.z = 1 } } [F.z, Q.z].join()", "1,"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

// A derived class without a constructor passes its arguments on as they
// came, holes as undefined and the count kept, without asking arrays for an
// iterator; a written constructor's spread still iterates.
TEST_F(ScriptRunTest, DefaultDerivedConstructorsPassArgumentsWithoutIterating) {
  static const char kSetUp[] =
      "var saved = Array.prototype[Symbol.iterator]; var asked = 0;"
      "Array.prototype[Symbol.iterator] = function () { asked++; return saved.call(this) };"
      "class Base { constructor(...v) { this.v = v.length + ':' + v.join() + ':' + arguments.length } } ";
  static const RUN_CASE cases[] = {
      {"class D extends Base {} var r = new D(5, undefined, 7).v + ':' + asked; r", "3:5,,7:3:0"},
      {"class D extends Base {} class E extends D {} var r = new E().v + ':' + asked; r", "0::0:0"},
      {"class D extends Base { constructor(...a) { super(...a) } } var r = new D(1, 2).v + ':' + asked; r", "2:1,2:2:1"},
  };
  for (const RUN_CASE& c : cases) {
    std::string source =
        std::string("{ ") + kSetUp + "try { " + c.source + " } finally { Array.prototype[Symbol.iterator] = saved } }";
    EXPECT_EQ(Run(source.c_str()), c.expected) << c.source;
  }
}

// A function made from text by a construction keeps the prototype that
// new.target gives: a subclass of Function makes its own instances.
TEST_F(ScriptRunTest, FunctionsFromTextTakeTheirPrototypeFromNewTarget) {
  static const RUN_CASE cases[] = {
      {"{ class S extends Function {} let f = new S('a', 'return a + 1'); [f instanceof S, f instanceof Function, f(2)].join() }",
       "true,true,3"},
      {"{ class G extends (function* () {}).constructor {} let g = new G('yield 4'); [g instanceof G, g().next().value].join() }",
       "true,4"},
      {"{ function F() {} let o = Reflect.construct(Function, ['return 5'], F); [Object.getPrototypeOf(o) === F.prototype, o()].join() }",
       "true,5"},
      {"[Object.getPrototypeOf(new Function('')) === Function.prototype, Object.getPrototypeOf(Function('')) === Function.prototype].join()",
       "true,true"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

// A catch clause's body is a block inside the parameter's scope: closures
// in the parameter's defaults see the outer names, not the body's; the body
// may not declare a parameter's name again, except by a var of a plain one.
TEST_F(ScriptRunTest, CatchBodiesAreBlocksInsideTheParametersScope) {
  static const char kCheck[] = "function c(t) { try { eval(t); return 'ok' } catch (e) { return e.name } } ";
  static const RUN_CASE cases[] = {
      {"{ let x = 'outside'; let p, b; try { throw [] } catch ([_ = p = () => x]) { b = () => x; let x = 'inside' }"
       " [p(), b()].join() }",
       "outside,inside"},
      {"c('try {} catch (e) { let e }')", "SyntaxError"},
      {"c('try {} catch ({e}) { const e = 1 }')", "SyntaxError"},
      {"c('try {} catch ([e]) { var e }')", "SyntaxError"},
      {"c('try {} catch (e) { function e() {} }')", "SyntaxError"},
      {"c('try {} catch (e) { var e }')", "ok"},
      {"c('try {} catch (e) { { let e } }')", "ok"},
      {"(function () { try { throw 3 } catch (e) { var e = 4 } return e })()", "undefined"},
  };
  for (const RUN_CASE& c : cases) EXPECT_EQ(Run((std::string(kCheck) + c.source).c_str()), c.expected) << c.source;
}

// Without finally a catch clause runs outside its try: a strict return there
// is a tail call (a deep recursion through it keeps the stack flat), and its
// exits and exceptions leave directly.
TEST_F(ScriptRunTest, StrictReturnsInCatchClausesAreTailCalls) {
  static const RUN_CASE cases[] = {
      {"'use strict'; var n = 0; (function f(k) { if (k === 0) return n++; try { throw null } catch (e) { return f(k - 1) } })(200000); n",
       "1"},
      {"var r = []; for (var i = 0; i < 3; i++) { try { throw i } catch (e) { if (e == 1) continue; r.push(e); if (e == 2) break } } r.join()",
       "0,2"},
      {"(function () { try { try { throw 1 } catch (e) { throw e + 10 } } catch (e) { return e } })()", "11"},
      {"(function () { a: for (var i of [1, 2]) { try { throw i } catch (e) { break a } } return i })()", "1"},
      {"(function* () { try { throw 1 } catch (e) { yield e; yield e + 1 } })().next().value", "1"},
      {"(function () { try { throw 1 } catch (e) { let x = e + 1; return () => x } })()()", "2"},
      {"(function () { try { return 1 } catch (e) { return 2 } })()", "1"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

// An array literal of numbers keeps them in a store of bytes, 32-bit
// integers or doubles, the narrowest that holds them all; anything else
// gets element cells. A write turns the store into cells.
TEST_F(ScriptRunTest, ArrayLiteralsOfNumbersTakeTheNarrowestStore) {
  static const struct {
    const char* source;
    uint32_t form;
    uint32_t bytes;  // payload of the store's chunk
  } cases[] = {
      {"[0, 1, 2, 3, 4, 5, 6, 7, 8, 9]", SX_BYTE_STORE, 16},
      {"[-128, 127]", SX_BYTE_STORE, 16},
      {"[-129, 1]", SX_INTEGER_STORE, 16},
      {"[128, 2147483647, -65536]", SX_INTEGER_STORE, 16},
      {"[1, 2.5]", SX_NUMBER_STORE, 16},
      {"[2147483648]", SX_NUMBER_STORE, 16},
      {"[-0]", SX_NUMBER_STORE, 16},
      {"[1, 'a']", SX_CELL_STORE, 2 * sizeof(sxSlot)},
      {"var a = [1, 2, 3]; a[0] = 4; a", SX_CELL_STORE, 3 * sizeof(sxSlot)},
  };
  for (const auto& c : cases) {
    std::u16string text(c.source, c.source + std::strlen(c.source));
    sxSlot result{};
    ASSERT_TRUE(fxExecuteScript(the, (const sxUnit*)text.c_str(), int32_t(text.size()), 0, &result)) << c.source;
    ASSERT_EQ(result.kind, SX_REFERENCE_KIND) << c.source;
    sxSlot* store = result.value.reference->next;
    ASSERT_EQ(store->kind, SX_ARRAY_KIND) << c.source;
    EXPECT_EQ(store->pad, c.form) << c.source;
    EXPECT_EQ(fxChunkPayloadSize(store->value.array.address), c.bytes) << c.source;
  }
}

// Such an array reads as any other through the run loop, the built-ins and
// the property machinery.
TEST_F(ScriptRunTest, ArrayLiteralsOfNumbersReadAsAnyArray) {
  static const RUN_CASE cases[] = {
      {"[5, 6, 7][1] + [1.5, 2][0] + [-128, 127][0]", "-120.5"},
      {"JSON.stringify([0, -128, 127, 128, -129, 2147483647, -2147483648, 2147483648, 1.5, 1e300])",
       "[0,-128,127,128,-129,2147483647,-2147483648,2147483648,1.5,1e+300]"},
      {"1 / [-0, 0][0] + ' ' + Object.is([-0][0], -0)", "-Infinity true"},
      {"var a = [1, 2, 3]; a.push(4); a.join() + ' ' + a.length", "1,2,3,4 4"},
      {"var a = [3, 1, 2]; a.sort(); a.join()", "1,2,3"},
      {"var a = [1, 2, 3]; a[1] = 'x'; a.join()", "1,x,3"},
      {"var a = [1, 2, 3]; a.length = 1; a.join() + ' ' + a[1]", "1 undefined"},
      {"var a = [1, 2, 3]; delete a[1]; (1 in a) + ' ' + a.length + ' ' + a[2]", "false 3 3"},
      {"var a = [1, 2]; a.x = 1; Object.keys(a).join()", "0,1,x"},
      {"var s = ''; for (var k in [4, 5]) s += k; s", "01"},
      {"Math.max.apply(null, [1, 5, 3]) + Math.max(...[7, 2])", "12"},
      {"var a = Object.freeze([1, 2]); a[0] = 9; a[0] + ' ' + Object.isFrozen(a)", "1 true"},
      {"var d = Object.getOwnPropertyDescriptor([7], 0); d.value + ' ' + d.writable + d.enumerable + d.configurable",
       "7 truetruetrue"},
      {"[1, 2].concat([3], [4.5]).join() + ' ' + [1, 2, 3].indexOf(2) + [1, 2, 3].includes(3)", "1,2,3,4.5 1true"},
      {"[1, 2, 3].reverse().join() + ' ' + [10, 20].map(function (x) { return x / 10; }).join()", "3,2,1 1,2"},
      {"new Map([[1, 2], [3, 4]]).get(3) + new Set([1, 1, 2]).size", "6"},
      {"var [x, , y] = [1, 2, 3]; x + y", "4"},
      {"Array.isArray([1]) + ' ' + Array.prototype.slice.call([1, 2, 3], 1).join()", "true 2,3"},
      {"var a = [1, 2, 3]; a.splice(1, 1, 'b', 'c'); a.join()", "1,b,c,3"},
      {"var a = [1, 2]; a.fill(0); a.join() + ' ' + [1, 2, 3].lastIndexOf(3)", "0,0 2"},
      {"Object.defineProperty([1, 2], 0, {get: function () { return 'g'; }})[0]", "g"},
      {"var a = [1, 2]; Object.setPrototypeOf(a, null); Array.prototype.join.call(a)", "1,2"},
      {"String([0.1, 1e21, -5])", "0.1,1e+21,-5"},
  };
  RunTable(cases, sizeof(cases) / sizeof(cases[0]));
}

// A store of numbers turned into cells while a marking in steps is under
// way, then given objects only it holds, loses none of them.
TEST_F(ScriptRunTest, MarkingInStepsKeepsValuesPutInAStoreOfNumbers) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  ExpectValuesKeptThroughAMarkingInSteps(
      {"var objs = [], ns = []; for (var i = 0; i < 40; i++) { objs.push({v: i}); ns.push([i, 1.5, -1]); }",
       "for (var i = 0; i < 40; i++) ns[i][1] = objs[i]; objs = null;"
       "for (var i = 0; i < 40; i++) keep.push(ns[i][1]);"});
}
