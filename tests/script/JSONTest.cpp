// JSON.parse and JSON.stringify from script text, and the native reader and
// writer the host calls: the grammar's lenient and strict places, the
// reviver's order, indentation, escapes, cycles, the dump and placeholder
// modes, and deep texts that end in an error instead of a crash.
#include <gtest/gtest.h>

#include <string>

#include "JSONText.h"
#include "ShellCases.h"
#include "ShellKit.h"

namespace {

using shell::CASE;
using shell::RunCases;

// A row pairs a script with the exact text it prints. The escapes pass through two literals before
// the reader sees them: four backslashes before u00e9 here are two in the script and one in the
// JSON text, so it is the reader that decodes that escape. Blank text and arguments that are not
// strings, such as 12 and {}, read as the empty string instead of failing.
TEST(JSONTest, ParseReadsValuesAndItsLenientPlaces) {
  shell::SHELL sh{600};
  ASSERT_NE(sh.the, nullptr);
  // The sign of -0 is dropped, which 1 / z shows as Infinity where a negative zero would give
  // -Infinity. Integer names enumerate first and in ascending order, then the others as they were
  // added: 2, 1, b, a in the text come out as 1, 2, b, a. For a repeated name the later value
  // wins.
  static const CASE cases[] = {
      {"print(JSON.parse('') === '', JSON.parse(' \\t\\n') === '', JSON.parse(12) === '', JSON.parse({}) === '')",
       "true true true true\n"},
      {"var z = JSON.parse('-0'); print(z, 1 / z)", "0 Infinity\n"},
      {"print(JSON.parse('1.0'), JSON.parse('1e2'), JSON.parse('2147483648'), JSON.parse('-2147483648'), "
       "JSON.parse('1.5e-3'))",
       "1 100 2147483648 -2147483648 0.0015\n"},
      {"var a = JSON.parse('[1,]'); print(a.length, a[0], JSON.parse('{\"a\":1,}').a)", "1 1 1\n"},
      {"print(JSON.parse('\"\\\\u00e9\\\\u00E9\\\\/\\\\n\"') === '\\u00e9\\u00e9/\\n', JSON.parse('\"\\u007f\"').length)",
       "true 1\n"},
      {"var o = JSON.parse('{\"2\":2,\"1\":4,\"b\":1,\"a\":3}'); var k = []; for (var n in o) k.push(n); "
       "print(k.join())",
       "1,2,b,a\n"},
      {"var o = JSON.parse('{\"a\":1,\"a\":2}'); print(o.a)", "2\n"},
      {"var o = JSON.parse('{\"__proto__\":[]}'); print(Array.isArray(o), Array.isArray(o.__proto__))",
       "false true\n"},
      {"print(JSON.parse('{\"a\":[true,false,null,{\"b\":\"c\"}]}').a[3].b)", "c\n"},
  };
  RunCases(sh, cases, std::size(cases));
}

// The message depends on how far the reader gets. In truefalse, a whole value is followed by
// another token where the text should end, so EOF is missing; in nullx, the x can start no token,
// so the character itself is refused. A text cut off after a colon reports the missing brace, not
// an invalid value.
TEST(JSONTest, ParseFailsWithItsMessages) {
  shell::SHELL sh{600};
  ASSERT_NE(sh.the, nullptr);
  sh.quiet = true;
  static const struct {
    const char* text;  // as a script string literal
    const char* message;
  } cases[] = {
      {"01", "missing EOF"},
      {"{,}", "missing name"},
      {"[,]", "invalid value"},
      {"{1:2}", "missing name"},
      {"{\"a\" 1}", "missing :"},
      {"[1", "missing ]"},
      {"[1 2]", "missing ]"},
      {"{\"a\":1", "missing }"},
      {"{\"a\":", "missing }"},
      {"1.", "invalid character in number"},
      {"-", "invalid character in number"},
      {"1e+", "invalid character in number"},
      {".5", "invalid character"},
      {"+1", "invalid character"},
      {"True", "invalid character"},
      {"nul", "invalid character"},
      {"truefalse", "missing EOF"},
      {"nullx", "invalid character"},
      {"\"\\\\x\"", "invalid character in string"},
      {"\"\\\\u12\"", "invalid character in string"},
      {"\"abc", "invalid character in string"},
  };
  for (const auto& c : cases) {
    // The comparison below takes the whole output, so what the row before printed must be gone
    // first.
    sh.output.clear();
    // The text goes in a double-quoted literal: escape its quotation marks.
    std::string literal;
    // Only quotation marks are escaped here, not backslashes. The script literal therefore
    // consumes one level of them: a row written with four backslashes before x has two in the
    // script source and hands the reader one.
    for (const char* p = c.text; *p; p++) literal += *p == '"' ? std::string("\\\"") : std::string(1, *p);
    std::string source = "try { JSON.parse(\"" + literal + "\"); print('parsed') } catch (e) { print(e.name + ': ' + e.message) }";
    // The script catches the error itself, so the run succeeds either way. A text that is wrongly
    // accepted prints 'parsed' and fails the comparison.
    ASSERT_TRUE(sh.Run(source)) << source << ": " << sh.error;
    EXPECT_EQ(sh.output, std::string("SyntaxError: ") + c.message + "\n") << c.text;
  }
  sh.output.clear();
  // No argument at all is an error, unlike an argument of another type, which reads as empty text.
  EXPECT_TRUE(sh.Run("try { JSON.parse() } catch (e) { print(e.message) }"));
  EXPECT_EQ(sh.output, "no buffer\n");
  sh.output.clear();
  // A number token of 512 units or more.
  EXPECT_TRUE(sh.Run("var t = '1'; while (t.length < 600) t += '0'; try { JSON.parse(t) } catch (e) { print(e.message) }"));
  // The loop stops at exactly 600 units, a 1 and 599 zeros, so the token is well past the bound.
  EXPECT_EQ(sh.output, "number overflow\n");
}

// The reviver is called for members of objects only. In the first row, b comes before d, d before
// the c that contains it, and a after both; neither the indexes 0 and 1 nor the root appear among
// the seen keys. The row with '5' and '[1]' shows the same: a reviver returning 7 changes neither
// the root nor an element.
TEST(JSONTest, TheReviverRunsInnermostFirstAndDropsUndefined) {
  shell::SHELL sh{600};
  ASSERT_NE(sh.the, nullptr);
  // A member is revived before it is stored, so while b is handled this.a is 1 and this.b is still
  // undefined. An undefined result means that nothing is stored, not that a property is deleted:
  // with a given twice, dropping the second value leaves the first, 1, in place.
  static const CASE cases[] = {
      {"var seen = []; var r = JSON.parse('{\"a\":{\"b\":1,\"c\":[2,{\"d\":3}]},\"e\":4}', function (k, v) { "
       "seen.push(k); return k === 'b' ? undefined : v }); print(seen.join(), JSON.stringify(r))",
       "b,d,c,a,e {\"a\":{\"c\":[2,{\"d\":3}]},\"e\":4}\n"},
      {"var r = JSON.parse('{\"a\":1,\"a\":2}', function (k, v) { return v === 2 ? undefined : v }); print(r.a)",
       "1\n"},
      {"JSON.parse('{\"a\":1,\"b\":2}', function (k, v) { if (k === 'b') print(this.a, this.b); return v })",
       "1 undefined\n"},
      {"print(JSON.parse('5', function () { return 7 }), JSON.parse('[1]', function () { return 7 })[0])",
       "5 1\n"},
      {"try { JSON.parse('{\"a\":1}', function () { throw new RangeError('r') }) } catch (e) { print(e.name) }",
       "RangeError\n"},
  };
  RunCases(sh, cases, std::size(cases));
}

// What has no JSON form is treated by its place: undefined or a function gives undefined at the
// root, is left out as an object member and becomes null as an array element. Numbers that are not
// finite also become null.
TEST(JSONTest, StringifyWritesValuesAsTheRulesSay) {
  shell::SHELL sh{600};
  ASSERT_NE(sh.the, nullptr);
  static const CASE cases[] = {
      {"print(JSON.stringify(undefined), JSON.stringify(function () {}), JSON.stringify())",
       "undefined undefined undefined\n"},
      {"print(JSON.stringify({a: undefined, b: function () {}, c: 1}), JSON.stringify([undefined, function () {}]))",
       "{\"c\":1} [null,null]\n"},
      {"var a = [1, , 3]; print(JSON.stringify(a))", "[1,null,3]\n"},
      {"print(JSON.stringify([NaN, Infinity, -Infinity, -0, 1e21, 0.1]))", "[null,null,null,0,1e+21,0.1]\n"},
      {"print(JSON.stringify('\\u00e9\\u2028\\u007f/\\u001f\"\\\\\\b\\t\\n\\f\\r'))",
       "\"\\u00E9\\u2028\\u007F/\\u001F\\\"\\\\\\b\\t\\n\\f\\r\"\n"},
      {"print(JSON.stringify({b: 1, 2: 2, 1: 1, a: 0}))", "{\"1\":1,\"2\":2,\"b\":1,\"a\":0}\n"},
      {"var o = {get g() { return 5 }}; print(JSON.stringify(o))", "{\"g\":5}\n"},
      {"print(JSON.stringify([new Boolean(true)]), JSON.stringify({d: {toJSON(k) { return 'k=' + k }}}))",
       "[true] {\"d\":\"k=d\"}\n"},
      // toJSON gets an element's key as text, as every key.
      {"print(JSON.stringify([{toJSON(k) { return typeof k + k }}]))", "[\"string0\"]\n"},
      {"var shared = {x: 1}; print(JSON.stringify({a: shared, b: shared}))", "{\"a\":{\"x\":1},\"b\":{\"x\":1}}\n"},
  };
  RunCases(sh, cases, std::size(cases));
}

// Every index below an array's length is written: holes read as undefined,
// which an array writes as null.
TEST(JSONTest, StringifyWritesTheHolesOfSparseArraysAsNull) {
  shell::SHELL sh{600};
  ASSERT_NE(sh.the, nullptr);
  // In the unshift row the object with toJSON moves up one index with each call, just ahead of the
  // writer. Index 0 calls it, and a becomes [9, obj, 1, 2]; index 1 finds it again, and a becomes
  // [9, 9, obj, 1, 2]; index 2 finds it once more. The length read at the start, 3, is what ends
  // the loop.
  static const CASE cases[] = {
      {"var a = [1, 2, 3]; delete a[0]; print(JSON.stringify(a))", "[null,2,3]\n"},
      {"var a = [1, 2, 3]; delete a[2]; print(JSON.stringify(a))", "[1,2,null]\n"},
      {"var a = [1]; a.length = 3; print(JSON.stringify(a), JSON.stringify(new Array(2)))", "[1,null,null] [null,null]\n"},
      {"var a = []; a[5] = 'x'; a[2] = 'y'; print(JSON.stringify(a))", "[null,null,\"y\",null,null,\"x\"]\n"},
      {"var a = [, 1]; print(JSON.stringify(a, null, 1))", "[\n null,\n 1\n]\n"},
      // A property list names object members only: no element is left out.
      {"print(JSON.stringify([, 'q', , 's'], ['1', '2']))", "[null,\"q\",null,\"s\"]\n"},
      // The length is read once; cells a toJSON removes read as holes.
      {"var a = [{toJSON() { a.length = 1; return 0 }}, 1, 2]; print(JSON.stringify(a))", "[0,null,null]\n"},
      {"var a = [{toJSON() { a.unshift(9); return 0 }}, 1, 2]; print(JSON.stringify(a))", "[0,0,0]\n"},
  };
  RunCases(sh, cases, std::size(cases));
}

// A number above ten is cut to ten spaces, a string to its first ten units, and a negative number
// means no indentation at all. An empty object still gets its line breaks and one level of
// indentation between the braces, and no space follows a colon.
TEST(JSONTest, StringifyIndentsWithSpaceOfAtMostTen) {
  shell::SHELL sh{600};
  ASSERT_NE(sh.the, nullptr);
  static const CASE cases[] = {
      {"print(JSON.stringify([1], null, 20))", "[\n          1\n]\n"},
      {"print(JSON.stringify({a: 1}, null, 4))", "{\n    \"a\":1\n}\n"},
      {"print(JSON.stringify({a: 1}, null, -3))", "{\"a\":1}\n"},
      {"print(JSON.stringify([1], null, 'abcdefghijklmn'))", "[\nabcdefghij1\n]\n"},
      {"print(JSON.stringify({}, null, 2))", "{\n  \n}\n"},
      {"print(JSON.stringify({a: [1, 2]}, null, 1))", "{\n \"a\":[\n  1,\n  2\n ]\n}\n"},
  };
  RunCases(sh, cases, std::size(cases));
}

// Output far past the first buffer, strings mixing plain runs with every
// kind of escape, against text built here unit by unit.
TEST(JSONTest, LongOutputKeepsEveryUnitInOrder) {
  shell::SHELL sh{600};
  ASSERT_NE(sh.the, nullptr);
  ASSERT_TRUE(sh.Run("var parts = []; for (var i = 0; i < 4000; i++) "
                     "parts.push(i % 3 ? 'run ' + i + '\"\\\\\\n\\u0001\\u00e9' : '' + i); "
                     "var text = JSON.stringify(parts), nested = {k: parts.slice(0, 3)}; "
                     "print(text); print(JSON.parse(text).join('|') === parts.join('|')); "
                     "print(JSON.stringify([nested, [nested]], null, 10))"))
      << sh.error;
  std::string expected = "[";
  for (int i = 0; i < 4000; i++) {
    if (i) expected += ",";
    // This mirrors the script's rule: 3 gives "3" and 4 gives "run 4" with its escapes. The digits
    // are quoted because the script pushes them as strings.
    expected += i % 3 ? "\"run " + std::to_string(i) + "\\\"\\\\\\n\\u0001\\u00E9\"" : "\"" + std::to_string(i) + "\"";
  }
  expected += "]\ntrue\n";
  const std::string pad(10, ' ');
  // The argument is the indentation of the line the object's opening brace stands on. Its member
  // goes one pad deeper, the elements two, and the closing brace returns to it. The opening brace
  // gets no indentation here, since the caller has already written it.
  auto object = [&](const std::string& at) {
    return "{\n" + at + pad + "\"k\":[\n" + at + pad + pad + "\"0\",\n" + at + pad + pad +
           "\"run 1\\\"\\\\\\n\\u0001\\u00E9\",\n" + at + pad + pad + "\"run 2\\\"\\\\\\n\\u0001\\u00E9\"\n" + at + pad +
           "]\n" + at + "}";
  };
  // The first object sits at 10 spaces, so its elements stand at 30; the second is inside the
  // inner array at 20, so its elements stand at 40.
  expected += "[\n" + pad + object(pad) + ",\n" + pad + "[\n" + pad + pad + object(pad + pad) + "\n" + pad + "]\n]\n";
  EXPECT_EQ(sh.output, expected);
}

// toJSON runs before the replacer, the replacer sees array elements (this
// the array), and a property list picks the members of every object in its
// own order, never array elements. These rows once asserted the opposite
// (replacer first, elements skipped, lists filtering indexes of a top-level
// array and only the outermost object), which no script expects.
TEST(JSONTest, ReplacersAndPropertyLists) {
  shell::SHELL sh{600};
  ASSERT_NE(sh.the, nullptr);
  // The root is handed to the replacer under the empty key, with an object holding it as this,
  // hence h[''] is 1. In a property list, repeated names count once, String objects and numbers
  // count as names, and other objects are ignored: ['b', 'b', new String('a'), {}, 1] selects b, a
  // and 1, and the object has no 1. Converting a number to a name leaves the caller's list alone,
  // so list[0] is still a number.
  static const CASE cases[] = {
      {"var calls = []; JSON.stringify({a: [1, {b: 2}]}, function (k, v) { calls.push(k); return v }); "
       "print(JSON.stringify(calls))",
       "[\"\",\"a\",\"0\",\"1\",\"b\"]\n"},
      {"var h; JSON.stringify(1, function (k, v) { h = this; return v }); print(h[''])", "1\n"},
      {"print(JSON.stringify({a: 1, b: 2}, function (k, v) { return k === 'a' ? undefined : v }))", "{\"b\":2}\n"},
      {"print(JSON.stringify({b: 1, 2: 2, a: {b: 2, c: 3}}, ['a', 'b']))", "{\"a\":{\"b\":2},\"b\":1}\n"},
      {"print(JSON.stringify([{a: 1, b: 2}, 3], ['b', 'b', new String('a'), {}, 1]))", "[{\"b\":2,\"a\":1},3]\n"},
      {"print(JSON.stringify({a: 1}, ['z']), JSON.stringify({get a() { return 4 }, b: 5}, ['a']))", "{} {\"a\":4}\n"},
      {"var seen = []; print(JSON.stringify([5, [6]], function (k, v) { seen.push(typeof k + ':' + k + "
       "(Array.isArray(this) ? '@' + this.length : '')); return typeof v === 'number' ? v * 2 : v }), seen.join())",
       "[10,[12]] string:,string:0@2,string:1@2,string:0@1\n"},
      {"var list = [2, 'a']; print(JSON.stringify({2: 'x', a: 'y', b: 'z'}, list), typeof list[0])",
       "{\"2\":\"x\",\"a\":\"y\"} number\n"},
      {"print(JSON.stringify(['p', 'q', 'r'], ['0', '2']))", "[\"p\",\"q\",\"r\"]\n"},
      {"var order = []; JSON.stringify({a: {toJSON() { order.push('toJSON'); return 1 }}}, function (k, v) { "
       "order.push('replacer ' + k); return v }); print(order.join())",
       "replacer ,toJSON,replacer a\n"},
  };
  RunCases(sh, cases, std::size(cases));
}

// The last two rows throw from a replacer and from a getter while outer objects are still being
// written, then write the same object again. A mark left behind by the abandoned call would make
// that second call report a cycle that does not exist.
TEST(JSONTest, CyclesFailAndLeaveNoObjectMarked) {
  shell::SHELL sh{600};
  ASSERT_NE(sh.the, nullptr);
  static const CASE cases[] = {
      {"var c = {}; c.self = c; try { JSON.stringify(c) } catch (e) { print(e.name, e.message) }",
       "TypeError cyclic reference\n"},
      {"var a = []; a.push([a]); try { JSON.stringify(a) } catch (e) { print(e.message) }", "cyclic reference\n"},
      {"var o = {x: {y: [1, {z: 2}]}}; try { JSON.stringify(o, function (k, v) { if (k === 'z') throw 1; "
       "return v }) } catch (e) { print('threw', e) } print(JSON.stringify(o))",
       "threw 1\n{\"x\":{\"y\":[1,{\"z\":2}]}}\n"},
      {"var o = {a: {get b() { throw 2 }}}; try { JSON.stringify(o) } catch (e) { print('threw', e) } "
       "delete o.a; print(JSON.stringify(o))",
       "threw 2\n{}\n"},
  };
  RunCases(sh, cases, std::size(cases));
}

TEST(JSONTest, DeepTextsEndInAnErrorNotACrash) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  shell::SHELL sh{600};
  ASSERT_NE(sh.the, nullptr);
  sh.quiet = true;
  // A million nested arrays in the text, then a deep object chain built in
  // script and written.
  ASSERT_TRUE(sh.Run("var t = '['; while (t.length < 1000000) t += t; "
                     "try { JSON.parse(t); print('parsed') } catch (e) { print(e instanceof RangeError) }"))
      << sh.error;
  // Doubling stops at 1048576 opening brackets with none closed. Reaching the end of the text
  // would give a SyntaxError and print false, so true means the depth was refused before that.
  EXPECT_EQ(sh.output, "true\n");
  sh.output.clear();
  // The chain is 5000 objects deep. The final print shows that writing still works on the same
  // machine after the failure.
  ASSERT_TRUE(sh.Run("var a = 1; for (var i = 0; i < 5000; i++) a = {a: a}; try { JSON.stringify(a); "
                     "print('written') } catch (e) { print('error') } print(JSON.stringify({b: [1]}))"))
      << sh.error;
  EXPECT_EQ(sh.output, "error\n{\"b\":[1]}\n");
}

TEST(JSONTest, NestingWithinTheLimitRoundTrips) {
  shell::SHELL sh{600};
  ASSERT_NE(sh.the, nullptr);
  // The text is 500 opening and 500 closing brackets. It guards the other side of the depth check:
  // a limit lowered below this nesting, in the reader or the writer, fails here.
  ASSERT_TRUE(sh.Run("var parts = []; for (var i = 0; i < 500; i++) parts.push('['); for (var i = 0; i < 500; i++) "
                     "parts.push(']'); var t = parts.join(''); print(JSON.stringify(JSON.parse(t)) === t)"))
      << sh.error;
  EXPECT_EQ(sh.output, "true\n");
}

// The native entries the host calls, under a jump record of the test's own.
class JSONNativeTest : public ::testing::Test {
protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests below can use the
  // machine without checking it again.
  void SetUp() override { ASSERT_NE(sh.the, nullptr); sh.quiet = true; }

  // Runs the step under a jump record; false when it threw.
  template <typename F>
  bool Guarded(F step) {
    // The leading colons are needed: inside the class the plain name finds this member, which
    // hides the free function and takes no machine.
    return ::Guarded(sh.the, step);
  }
  std::string Text(const sxSlot* slot) {
    std::string out;
    // Each unit is narrowed to one char, which is only right for ASCII text. The slot must hold a
    // string, as its kind is not checked.
    for (int32_t i = 0; i < slot->value.string.length; i++) out += char(slot->value.string.data[i]);
    return out;
  }
  // The global's value as written by fxJSONSerialize with the flags.
  std::string Serialized(const char* global, int32_t flags) {
    sxMachine* the = sh.the;
    // The name is widened char by char, so it must be ASCII. The string is built outside the
    // guarded step because a jump would skip its destructor.
    std::u16string name(global, global + strlen(global));
    sxSlot* cell = fxGetGlobalProperty(the, the->global, fxID(the, (const sxUnit*)name.c_str()));
    EXPECT_NE(cell, nullptr) << global;
    // An ASSERT macro cannot be used in a function that returns a value, so the missing global is
    // reported above and the null cell is kept from the call here.
    if (!cell) return "";
    sxSlot* result = nullptr;
    // The marker is no possible JSON text, so a throw cannot be mistaken for the empty result that
    // some modes give.
    if (!Guarded([&] { result = fxJSONSerialize(the, cell, flags); })) return "<threw>";
    return Text(result);
  }

  // The fixture is built anew for each test, so globals declared in one are not seen by another.
  shell::SHELL sh{600};
};

TEST_F(JSONNativeTest, ParseStringReturnsTheRootObjectAndLeavesScalarsInTheResultCell) {
  sxMachine* the = sh.the;
  // Kept to check that the calls leave the machine's stack where they found it.
  sxSlot* stack = the->stack;
  const std::u16string object = u"{\"a\":[1,2]}";
  sxSlot* instance = nullptr;
  ASSERT_TRUE(Guarded([&] { instance = fxParseJSONString(the, (const sxUnit*)object.c_str(), int32_t(object.size())); }));
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(fxCell(the, SX_RESULT_CELL)->kind, SX_REFERENCE_KIND);
  EXPECT_EQ(the->stack, stack);
  const std::u16string number = u"42.5 ";
  ASSERT_TRUE(Guarded([&] { instance = fxParseJSONString(the, (const sxUnit*)number.c_str(), int32_t(number.size())); }));
  // The variable still held the object of the first parse, so null can only come from this call. A
  // caller tells a scalar from an object by this null and then reads the result cell.
  EXPECT_EQ(instance, nullptr);
  EXPECT_EQ(fxCell(the, SX_RESULT_CELL)->kind, SX_NUMBER_KIND);
  EXPECT_EQ(fxCell(the, SX_RESULT_CELL)->value.number, 42.5);
  // The length bounds the text: no terminator is read.
  const std::u16string cut = u"[1,2]]]]";
  // Five units are exactly [1,2]. With six, as below, one closing bracket is left over after the
  // value, and the parse throws.
  ASSERT_TRUE(Guarded([&] { instance = fxParseJSONString(the, (const sxUnit*)cut.c_str(), 5); }));
  EXPECT_NE(instance, nullptr);
  EXPECT_FALSE(Guarded([&] { fxParseJSONString(the, (const sxUnit*)cut.c_str(), 6); }));
  // A 0 unit ends the text, after a value or before any; inside a string it
  // is refused.
  const std::u16string zero(u"[1]\0garbage", 12);
  // The length of 12 counts [1], the 0 unit, the seven letters and the literal's own terminator.
  // It has to be given, as a string built from the pointer alone would stop at the first 0.
  ASSERT_TRUE(Guarded([&] { instance = fxParseJSONString(the, (const sxUnit*)zero.c_str(), int32_t(zero.size())); }));
  EXPECT_NE(instance, nullptr);
  // Starting at offset 3 leaves 9 units, of which the first is the 0. The text is therefore empty
  // and gives an empty string, as JSON.parse('') does in script.
  ASSERT_TRUE(Guarded([&] { instance = fxParseJSONString(the, (const sxUnit*)zero.c_str() + 3, 9); }));
  EXPECT_EQ(fxCell(the, SX_RESULT_CELL)->value.string.length, 0);
  // The five units are a quotation mark, a, 0, b and a quotation mark, so the 0 falls before the
  // string is closed.
  const std::u16string inside(u"\"a\0b\"", 5);
  EXPECT_FALSE(Guarded([&] { fxParseJSONString(the, (const sxUnit*)inside.c_str(), 5); }));
  EXPECT_EQ(the->stack, stack);
}

TEST_F(JSONNativeTest, SerializeModes) {
  // These must be top-level var declarations: Serialized looks the names up as properties of the
  // global object.
  ASSERT_TRUE(sh.Run("var withFunction = {a: 1, f: function () {}}; "
                     "var nothing = {u: undefined}; var plain = [1, 'x'];"))
      << sh.error;
  // With the placeholder flag a function keeps its member and is written as an empty object;
  // without it, the member is left out.
  EXPECT_EQ(Serialized("withFunction", SX_JSON_PLACEHOLDER_FLAG), "{\"a\":1,\"f\":{}}");
  EXPECT_EQ(Serialized("withFunction", 0), "{\"a\":1}");
  EXPECT_EQ(Serialized("nothing", SX_JSON_DUMP_FLAG), "{\"u\":undefined}");
  EXPECT_EQ(Serialized("plain", 0), "[1,\"x\"]");
  // The map loses an entry from its middle and the set loses its last one, so the writer must skip
  // deleted entries in both positions. The cleared map is filled again to show that only the entry
  // added later is written.
  ASSERT_TRUE(sh.Run("var map = new Map([['a', 1], ['gone', 2], [7, [3]]]); map.delete('gone'); "
                     "var set = new Set([1, 2, 3]); set.delete(3); var nested = {m: new Map([[{}, 'o']]), s: set}; "
                     "var cleared = new Map([[1, 1]]); cleared.clear(); cleared.set(2, 2);"))
      << sh.error;
  // Dump output is not JSON: maps and sets stand in parentheses, and an integer key is written in
  // quotation marks, 7 as "7".
  EXPECT_EQ(Serialized("map", SX_JSON_DUMP_FLAG), "(\"a\":1,\"7\":[3])");
  EXPECT_EQ(Serialized("set", SX_JSON_DUMP_FLAG), "(1,2)");
  // A key that is neither an integer nor a string is never read as text.
  EXPECT_EQ(Serialized("nested", SX_JSON_DUMP_FLAG), "{\"m\":(\"?\":\"o\"),\"s\":(1,2)}");
  EXPECT_EQ(Serialized("cleared", SX_JSON_DUMP_FLAG), "(\"2\":2)");
  // Without flags a map at the root gives empty text, while the placeholder flag gives an empty
  // object.
  EXPECT_EQ(Serialized("map", 0), "");
  EXPECT_EQ(Serialized("map", SX_JSON_PLACEHOLDER_FLAG), "{}");
  ASSERT_TRUE(sh.Run("var bytes = new ArrayBuffer(2); var view = new DataView(bytes); view.setUint8(0, 1); "
                     "view.setUint8(1, 255); var holder = {b: bytes};"))
      << sh.error;
  // The dump writes a buffer as two upper-case hex digits per byte, with the leading zero kept: 1
  // and 255 give 01FF.
  EXPECT_EQ(Serialized("bytes", SX_JSON_DUMP_FLAG), "[01FF]");
  EXPECT_EQ(Serialized("holder", SX_JSON_DUMP_FLAG), "{\"b\":[01FF]}");
  // Without the dump flag the buffer's member is left out altogether, as a function's is.
  EXPECT_EQ(Serialized("holder", 0), "{}");
}

}  // namespace
