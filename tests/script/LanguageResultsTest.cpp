// Small programs whose results the language fixes and the engine once gave
// otherwise: built-ins' steps on odd receivers and arguments, typed-array
// sizes, callable proxies, a local eval, template substitutions, decimal
// literals with a leading zero, substr and replaceAll at their edges, and a
// global regular expression matching at its lastIndex again.
#include <gtest/gtest.h>

#include "ShellCases.h"

namespace {

// Runs tables of small programs through the shell helpers and compares what they give with fixed
// text. RunCases takes whole scripts and the exact output they print, line ends included.
// ExpectOutcomes takes single expressions and the text of their value, or the error's name and
// message when they throw. A new case therefore needs only a row in the table whose form suits it.
TEST(LanguageResults, ArrayBuiltInsFollowTheirSteps) {
  // A constructor as this: from an array-like passes the length, from an
  // iterable nothing, of always its count.
  const shell::CASE cases[] = {
      {"var n; Array.from.call(function () { n = arguments.length }, {length: 0}); print(n)", "1\n"},
      {"var a; Array.from.call(function () { a = arguments }, {length: 2}); print(a.length, a[0])", "1 2\n"},
      {"var n; Array.from.call(function () { n = arguments.length }, [1, 2]); print(n)", "0\n"},
      {"var a; Array.of.call(function () { a = arguments }); print(a.length, a[0])", "1 0\n"},
      {"print(JSON.stringify(Array.from('ab')), JSON.stringify(Array.from({length: 2, 0: 1}, undefined)))",
       "[\"a\",\"b\"] [1,null]\n"},
      {"try { Array.from(null) } catch (e) { print(e.name) }", "TypeError\n"},
      {"print(Array.prototype.toString.call({join: 1}), Array.prototype.toString.call({join() { return 'j' }}))",
       "[object Object] j\n"},
      {"print(Array.prototype.toString.call('ab'), [1, 2].toString(';'))", "[object String] 1,2\n"},
      {"print(JSON.stringify([1, [2, [3]]].flat(-1)), JSON.stringify([1, [2, [3]]].flat('2')))",
       "[1,[2,[3]]] [1,2,3]\n"},
      {"print(JSON.stringify([1, [2]].flat(NaN)), JSON.stringify([1, [2, [3]]].flat(-Infinity)))", "[1,[2]] [1,[2,[3]]]\n"},
      {"print(JSON.stringify([].copyWithin.call({length: 3, 0: 'a', 2: 'c'}, 0, 1)))", "{\"1\":\"c\",\"2\":\"c\",\"length\":3}\n"},
      {"print([].reduce.call({length: 2, 0: 1, 1: 2}, function (a, b) { return a + b }))", "3\n"},
  };
  // In the copyWithin case two elements move from index 1 to index 0. Index 1 is a hole, so index
  // 0 is deleted instead of written, and then "c" is copied from 2 to 1. That leaves only 1, 2 and
  // length.
  shell::RunCases(cases);
}

// Sizes and offsets are cut to whole numbers: 2.7 gives 2 and NaN gives 0, while negative and
// infinite values throw. An undefined length means the rest of the buffer, so offset 2 of 8 bytes
// leaves 6 and offset 1 leaves 7.
TEST(LanguageResults, TypedArraySizesAreIndexes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"new Float64Array(Infinity)", "RangeError invalid index"},
      {"new Int8Array(-1)", "RangeError invalid index"},
      {"new Int8Array(2.7).length", "2"},
      {"new Int8Array(NaN).length", "0"},
      {"new Uint8Array(new ArrayBuffer(8), -Infinity)", "RangeError invalid index"},
      {"new Uint8Array(new ArrayBuffer(8), 2, Infinity)", "RangeError invalid index"},
      {"new Uint8Array(new ArrayBuffer(8), 2, undefined).length", "6"},
      {"new DataView(new ArrayBuffer(8), Infinity)", "RangeError invalid index"},
      {"new DataView(new ArrayBuffer(8), 1, undefined).byteLength", "7"},
  };
  shell::ExpectOutcomes(cases);
}

// A proxy is callable when its target is, so typeof must see through a proxy of a proxy as well.
// An array target is not callable and stays "object".
TEST(LanguageResults, ProxiesOfFunctionsAreFunctions) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"typeof new Proxy(function () {}, {})", "function"},
      {"typeof new Proxy(new Proxy(function () {}, {}), {})", "function"},
      {"typeof new Proxy({}, {})", "object"},
      {"typeof new Proxy([], {})", "object"},
  };
  shell::ExpectOutcomes(cases);
}

// A call written eval(...) evaluates its text in the caller's scope only if the name still refers
// to the global eval. Otherwise the argument is passed on unchanged, so '1 + 1' comes back as "1 +
// 1!" and not as "2!".
TEST(LanguageResults, ALocalEvalIsAnOrdinaryCall) {
  const shell::CASE cases[] = {
      {"print((function () { var eval = function (x) { return 'f' + x }; return eval(1) })())", "f1\n"},
      {"print((function (eval) { return eval('1 + 1') })(function (x) { return x + '!' }))", "1 + 1!\n"},
      {"print((function () { let eval = String; { return eval(2 + 2) } })())", "4\n"},
      {"function f() { return eval(x) } var x = '3 * 3'; print(f())", "9\n"},
      // The global eval is still the direct one: it sees the caller's locals.
      {"print((function () { var y = 5; return eval('y + 1') })())", "6\n"},
      {"print((function () { var y = 5; return (function () { return eval('y') })() })())", "5\n"},
  };
  shell::RunCases(cases);
}

// A substitution asks for a string, so toString runs before valueOf, and valueOf serves only when
// toString cannot be called. The + operator asks valueOf first for ordinary objects, but a date
// answers it with its string. That is why d + 1 ends in "1" while d - 0 is 0.
TEST(LanguageResults, TemplateSubstitutionsConvertAsStrings) {
  const shell::CASE cases[] = {
      {"print(`${{toString() { return 'T' }, valueOf() { return 1 }}}`)", "T\n"},
      {"print(`${{toString: null, valueOf() { return 1 }}}-${undefined}-${null}-${1.5}`)", "1-undefined-null-1.5\n"},
      {"print(isNaN(`${new Date(0)}`), `<${new Date(0)}>` === '<' + String(new Date(0)) + '>')", "true true\n"},
      {"print(`${[1, 2]}${{}}`)", "1,2[object Object]\n"},
      {"var o = {toString() { return 'x' }}; print('a' + o, `a${o}`)", "ax ax\n"},
      // A date's default hint is string, its number hint number.
      {"var d = new Date(0); print('' + d === String(d), (d + 1).slice(-1), d - 0, +new Date(5), d == String(d))",
       "true 1 0 5 true\n"},
      {"var d = new Date(0); d.valueOf = function () { return 7 }; print(d * 1, ('' + d).length > 1)", "7 true\n"},
  };
  shell::RunCases(cases);
}

// Years 0 to 9999 take four digits, others a sign and six. 253402300799999 is the last millisecond
// of 9999, and one more gives +010000. setUTCFullYear(5) is used because the Date constructor
// would read a year of 5 as 1905.
TEST(LanguageResults, IsoTextsWriteEveryYear) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"new Date(0).toISOString()", "1970-01-01T00:00:00.000Z"},
      {"new Date(-1).toISOString()", "1969-12-31T23:59:59.999Z"},
      {"(function () { var d = new Date(0); d.setUTCFullYear(5); return d.toISOString() })()", "0005-01-01T00:00:00.000Z"},
      {"new Date(-62198755200000).toISOString()", "-000001-01-01T00:00:00.000Z"},
      {"new Date(253402300800000).toISOString()", "+010000-01-01T00:00:00.000Z"},
      {"new Date(253402300799999).toISOString()", "9999-12-31T23:59:59.999Z"},
  };
  shell::ExpectOutcomes(cases);
}

// One digit 8 or 9 makes the whole literal decimal, so a fraction or exponent may follow: 09e1 is
// 90. With octal digits alone it stays octal: 0777 is 7*64 + 7*8 + 7 = 511. The strict cases go
// through eval so that the script around them still parses and can catch the error.
TEST(LanguageResults, LeadingZeroDecimalsReadAsDecimal) {
  const shell::CASE cases[] = {
      {"print(08, 09, 019, 08.5, 09e1, 0819)", "8 9 19 8.5 90 819\n"},
      {"print(010, 0777, 07)", "8 511 7\n"},
      {"try { eval('\"use strict\"; 08') } catch (e) { print(e.name) }", "SyntaxError\n"},
      {"try { eval('\"use strict\"; 010') } catch (e) { print(e.name) }", "SyntaxError\n"},
  };
  shell::RunCases(cases);
}

// substr counts a negative start from the end and clamps it to the text: -2 of 3 starts at 1,
// -Infinity at 0. An empty pattern matches before each unit and at the end, hence four marks in
// 'abc' and one in ''. replace takes only the first.
TEST(LanguageResults, SubstrAndReplaceAllAtTheirEdges) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"'abc'.substr(0, undefined)", "abc"},
      {"'a'.substr(0, Infinity)", "a"},
      {"'abc'.substr(-Infinity, 2)", "ab"},
      {"'abc'.substr(Infinity)", ""},
      {"'abc'.substr(-2)", "bc"},
      {"'abc'.substr(1, -1) === ''", "true"},
      {"'abc'.replaceAll('', '_')", "_a_b_c_"},
      {"''.replaceAll('', '_')", "_"},
      {"'abc'.replace('', '_')", "_abc"},
      {"'aaa'.replaceAll('a', '$&$&')", "aaaaaa"},
      {"'abc'.replaceAll('', function (m, at) { return at })", "0a1b2c3"},
  };
  shell::ExpectOutcomes(cases);
}

// exec sets lastIndex to the end of its match, so an empty match leaves it where it was and the
// next call finds the same place again. In the comment case the line break is at index 6, where $
// matches twice. A caller that loops over exec must step past empty matches itself.
TEST(LanguageResults, AGlobalExpressionMatchesAgainAtItsLastIndex) {
  const shell::CASE cases[] = {
      {"var s = 'ab cd', r = /x*/g; r.lastIndex = 3; var a = r.exec(s), b = r.exec(s); print(a.index, b.index, r.lastIndex)",
       "3 3 3\n"},
      {"var s = 'aaa', r = /a*/g; print(r.exec(s)[0], JSON.stringify(r.exec(s)), r.lastIndex)", "aaa [\"\"] 3\n"},
      // A comment's end, then the next token from where the last one stopped.
      {"var s = 'x // c\\ny', r = /\\/\\/.*$|$/gm; r.lastIndex = 6; var a = r.exec(s); var b = r.exec(s); "
       "print(a.index, b.index)",
       "6 6\n"},
      // The built-in loops step past an empty match themselves.
      {"print(JSON.stringify('aaa'.match(/a*/g)), 'abc'.replace(/x*/g, '-'), JSON.stringify('abc'.split(/x*/)))",
       "[\"aaa\",\"\"] -a-b-c- [\"a\",\"b\",\"c\"]\n"},
  };
  shell::RunCases(cases);
}

}  // namespace
