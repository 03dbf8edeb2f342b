// Regular expressions through the test shell: flags, compilation failures,
// lastIndex and the repeated empty match, match arrays with their groups,
// the legacy statics, replace, search, split, and the match limits that end
// catastrophic backtracking.
#include <string>

#include "ShellCases.h"

namespace {

using shell::CASE;
using shell::RunCases;

// Prints a value, arrays element by element with undefined shown.
const char* const kShow =
    "function show(v) { if (v === null || typeof v !== 'object') return String(v);"
    " var out = []; for (var i = 0; i < v.length; i++) out.push(v[i] === undefined ? 'undefined' : JSON_(v[i]));"
    " return '[' + out.join(',') + ']' }\n"
    "function JSON_(s) { return typeof s === 'string' ? '\"' + s + '\"' : String(s) }\n";

TEST(RegExpTest, FlagsSourceAndConstruction) {
  static const CASE cases[] = {
      {"print(/x/ygims.flags, /x/d.flags, /x/.flags === '')", "gimsy d true\n"},
      {"var r = new RegExp('a', 'gg'); print(r.global, r.flags)", "true g\n"},
      {"try { new RegExp('a', 'x') } catch (e) { print(e.name, e.message) }", "SyntaxError invalid flags\n"},
      // A pattern that cannot be compiled fails where it is made, not where it runs.
      {"try { new RegExp('(') } catch (e) { print(e.name, e.message.slice(0, 26)) }",
       "SyntaxError invalid regular expression\n"},
      // Without the unicode flag a lone ']' stands for itself.
      {"print(/a]/.test('a]'), /[\\]]]/.exec('x]]')[0], new RegExp(']').source);"
       "try { new RegExp(']', 'u') } catch (e) { print(e.name) }",
       "true ]] ]\nSyntaxError\n"},
      {"print(String(/a\\/b/g), new RegExp('').source === '', RegExp.prototype.source === '')", "/a\\/b/g true true\n"},
      {"var r = /a/i; print(RegExp(r) === r, new RegExp(r) === r, new RegExp(r, 'g').flags)", "true false g\n"},
      {"print(RegExp.prototype.global, /a/m.multiline, /a/s.dotAll, /a/y.sticky, /a/u.unicode, /a/v.unicode)",
       "false true true true true true\n"},
      {"try { RegExp.prototype.exec.call({}, 'a') } catch (e) { print(e.message) }",
       "this is not a RegExp instance\n"},
  };
  RunCases(cases, kShow);
}

TEST(RegExpTest, ExecMovesLastIndexAndAnswersAnEmptyMatchAgain) {
  static const CASE cases[] = {
      {"var s = 'aaa', r = /a*/g; print(show(r.exec(s)), r.lastIndex, show(r.exec(s)), r.lastIndex, show(r.exec(s)), r.lastIndex)",
       "[\"aaa\"] 3 [\"\"] 3 [\"\"] 3\n"},
      // match and replace step past an empty match, where exec alone does not.
      {"print(show('aaa'.match(/a*/g)), show('ab'.match(/x*/g)), show('\\ud83d\\ude00'.match(/(?:)/gu).length))",
       "[\"aaa\",\"\"] [\"\",\"\",\"\"] 2\n"},
      {"print(show('a1b22c333'.match(/\\d+/g)), 'abc'.match(/x/g))", "[\"1\",\"22\",\"333\"] null\n"},
      // lastIndex serves non-global expressions too and is reset on failure.
      {"var r = /a/; r.lastIndex = 2; var m = r.exec('aaa'); print(m.index, r.lastIndex);"
       "r.lastIndex = 2; print(r.exec('aab'), r.lastIndex)",
       "2 2\nnull 0\n"},
      {"var r = /b/y; print(r.test('ab'), r.lastIndex); r.lastIndex = 1; print(r.test('ab'), r.lastIndex)",
       "false 0\ntrue 2\n"},
      {"var r = /a/; r.exec = function (s) { return 5 }; try { r.test('a') } catch (e) { print(e.message) }",
       "invalid exec result\n"},
      {"var r = /a/; r.exec = function (s) { return {index: 0, 0: s} }; print(r.test('zzz'), 'zzz'.replace(r, 'Q'))",
       "true Q\n"},
  };
  RunCases(cases, kShow);
}

TEST(RegExpTest, MatchArraysCarryIndexInputGroupsAndIndices) {
  static const CASE cases[] = {
      // A group that took no part is undefined, before a group that did too:
      // a scanner joining its rules as alternatives finds the rule that
      // matched as the first group defined.
      {"var m = /(a)|(b)/.exec('xb'); print(show(m), m.index, m.input, m.length)", "[\"b\",undefined,\"b\"] 1 xb 3\n"},
      {"print(show(/(a)|(b)/.exec('a')))", "[\"a\",\"a\",undefined]\n"},
      {"print(show(/(a)|((b)|(c))(d)?/.exec('c')), show('xc'.match(/(a)|(c)/)), new RegExp('(a)(b)|').exec('').length)",
       "[\"c\",undefined,\"c\",undefined,\"c\",undefined] [\"c\",undefined,\"c\"] 3\n"},
      {"var r = /(a)|(b)/g, m, out = []; while ((m = r.exec('ab'))) out.push(m[1] === undefined ? 2 : 1);"
       "print(out, 'b'.replace(/(a)|(b)/, function (m, p1, p2) { return typeof p1 + typeof p2 }),"
       " /(?<x>a)|(?<y>b)/.exec('b').groups.x, 'b'.replace(/(a)|(b)/, '[$1$2]'))",
       "1,2 undefinedstring undefined [b]\n"},
      {"print(show('a1b;c'.split(/(\\d)|(;)/)))",
       "[\"a\",\"1\",undefined,\"b\",undefined,\";\",\"c\"]\n"},
      {"var m = /(?<year>\\d{4})-(?<m>\\d\\d)/.exec('on 2024-05'); var n = 0; for (var k in m.groups) n++;"
       "print(m.groups.year, m.groups.m, n)",
       "2024 05 0\n"},
      {"var g = /a/.exec('a').groups; print(typeof g, g !== null)", "object true\n"},
      {"var m = /(a)(x)?/d.exec('ba'); print(show(m.indices[0]), show(m.indices[1]), m.indices.length)",
       "[1,2] [1,2] 2\n"},
      {"/(b)(c)/.exec('abc'); print(RegExp.$0, RegExp.$1, RegExp.$2, RegExp.$3 === '');"
       "/z/.exec('abc'); print(RegExp.$1)",
       "bc b c true\nb\n"},
      // U+0000 is part of the pattern, not its end.
      // The source reads back up to the first U+0000.
      {"var z = String.fromCharCode(0), r = new RegExp('a' + z + 'b');"
       "print(r.test('a' + z + 'b'), r.test('a'), r.source.length, new RegExp('[' + z + ']').test(z),"
       " new RegExp('\\\\' + z).test(z))",
       "true false 1 true true\n"},
  };
  RunCases(cases, kShow);
}

TEST(RegExpTest, ReplaceSearchAndSplit) {
  static const CASE cases[] = {
      {"print('abc'.replace(/x*/g, '-'), 'abc'.replace(/$/, '!'), '['+''.replace(/^/, 'z')+']')", "-a-b-c- abc! [z]\n"},
      // Trimming with an alternative of anchors, and a template scan ending on '$'.
      {"print('abc'.replace(/c|$/g, '!'), show('abc'.match(/c|$/g)))", "ab!! [\"c\",\"\"]\n"},
      {"print('[' + '  ab c  '.replace(/^\\s*|\\s*$/g, '') + ']', '[' + 'ab  '.replace(/^\\s+|\\s+$/g, '') + ']')",
       "[ab c] [ab]\n"},
      {"var parts = []; 'a<%= x %>b'.replace(/<%=([\\s\\S]+?)%>|$/g, function (m, x, at) { parts.push(at + ':' + m); return m });"
       "print(parts.join(' '))",
       "1:<%= x %> 10:\n"},
      {"print('a-b-c'.replace(/-/g, '+'), 'a-b-c'.replace(/-/, '+'), 'John Smith'.replace(/(\\w+)\\s(\\w+)/, '$2, $1'))",
       "a+b+c a+b-c Smith, John\n"},
      {"print('x1y22'.replace(/\\d+/g, function (m, i, s) { return '<' + m + i + s.length + '>' }))",
       "x<115>y<2235>\n"},
      {"print('ab'.replace(/(a)(z)?/, function (m, p1, p2, at) { return [m, p1, p2, at].join('|') }))",
       "a|a||0b\n"},
      {"print('abcabc'.search(/c/), 'abc'.search(/z/)); var r = /c/g; r.lastIndex = 4; 'abc'.search(r); print(r.lastIndex)",
       "2 -1\n4\n"},
      {"print(show(',a'.split(/,/)), show('a,,b'.split(/,/)), show('a,b,'.split(/,/)))",
       "[\"\",\"a\"] [\"a\",\"\",\"b\"] [\"a\",\"b\",\"\"]\n"},
      {"print(show('abc'.split(/x*/)), show('a1b2c'.split(/(\\d)/)), show('a,b'.split(/,/, 0)), show('a,b,c'.split(/,/, 2)))",
       "[\"a\",\"b\",\"c\"] [\"a\",\"1\",\"b\",\"2\",\"c\"] [] [\"a\",\"b\"]\n"},
      // The empty string is not handed to the separator's split.
      {"print(show(''.split(/,/)), show(''.split(/x*/)), show(RegExp.prototype[splitKey].call(/x*/, '')))",
       "[\"\"] [\"\"] []\n"},
  };
  RunCases(cases, kShow);
}

// replace with a template, match, split and test read their matches
// without match arrays while exec is the built-in one: each case of replace,
// match and test runs once so and once with a script exec on the prototype
// that calls the built-in, and both must print the same results, lastIndex
// and legacy statics.
TEST(RegExpTest, MethodsWithoutMatchArraysAgreeWithAScriptExec) {
  const char* const prelude =
      "var exec = RegExp.prototype.exec;"
      "function state(r) { return ' ' + r.lastIndex + ' ' + [RegExp.$0, RegExp.$1, RegExp.$2, RegExp.$3].join('|') }"
      "function both(f) {"
      "  var direct = f(function (r) { return r });"
      "  RegExp.prototype.exec = function (s) { return exec.call(this, s) };"
      "  var wrapped = f(function (r) { return r });"
      "  RegExp.prototype.exec = exec;"
      "  print(direct === wrapped ? direct : 'differ: ' + direct + ' / ' + wrapped) }\n";
  static const CASE cases[] = {
      {"both(function (w) { var r = w(/(\\d)-(\\d)(q)?/g);"
       " return 'x1-2y3-4z'.replace(r, \"[$2$1$3$$$&$`$'$12]\") + state(r) })",
       "x[21$1-2xy3-4z12]y[43$3-4x1-2yz32]z 0 3-4|3|4|\n"},
      {"both(function (w) { var r = w(/(b)/); r.lastIndex = 2; return 'abcb'.replace(r, '<$1>') + state(r) })",
       "abc<b> 2 b|b||\n"},
      {"both(function (w) { var r = w(/x*/g); return 'abc'.replace(r, '-') + state(r) })", "-a-b-c- 0 |||\n"},
      {"both(function (w) { var r = w(/a/y); r.lastIndex = 1; return 'aaba'.replace(r, 'X') + state(r) })",
       "aXba 2 a|||\n"},
      {"both(function (w) { var r = w(/a*/g); return show('aaba'.match(r)) + state(r) })", "[\"aa\",\"\",\"a\",\"\"] 0 |||\n"},
      {"both(function (w) { var r = w(/(\\d)/g); return show('xyz'.match(r)) + state(r) })", "null 0 |||\n"},
      {"both(function (w) { var r = w(/a(b)?/g), out = [];"
       " for (var i = 0; i < 3; i++) out.push(r.test('abxa'), r.lastIndex); return out.join() + state(r) })",
       "true,2,true,4,false,0 0 a|||\n"},
  };
  RunCases(cases, std::string(kShow) + prelude);
  // split's splitter calls a script exec with its own flags, not as a
  // global search, so its answers are checked as they stand.
  static const CASE splits[] = {
      {"print(show('a1b2c'.split(/(\\d)(z)?/)), state(/q/))", "[\"a\",\"1\",undefined,\"b\",\"2\",undefined,\"c\"]  0 2|2||\n"},
      {"print(show('a1b2c'.split(/(\\d)/, 2)), show('a1b2c'.split(/(\\d)/, 3)), show('a1b2c'.split(/\\d/, 2)))",
       "[\"a\",\"1\"] [\"a\",\"1\",\"b\"] [\"a\",\"b\"]\n"},
      {"print(show('abc'.split(/x*/)), show('a,b'.split(/,|(;)/)), show('a,,b'.split(/,*/)), RegExp.$0 === '')",
       "[\"a\",\"b\",\"c\"] [\"a\",undefined,\"b\"] [\"a\",\"b\"] true\n"},
  };
  RunCases(splits, std::string(kShow) + prelude);
}

// exec reached through an accessor or a proxy is read at every match, as
// exec itself would be called.
TEST(RegExpTest, AnExecBehindCodeIsReadAtEveryMatch) {
  static const CASE cases[] = {
      {"var exec = RegExp.prototype.exec, reads = 0;"
       "Object.defineProperty(RegExp.prototype, 'exec', {get: function () { reads++; return exec }});"
       "print('a-b-c'.replace(/-/g, '+'), reads, /b/.test('abc'), reads, show('a1b'.match(/\\d/g)), reads)",
       "a+b+c 3 true 4 [\"1\"] 6\n"},
      {"var traps = 0, r = /-/g; Object.setPrototypeOf(r, new Proxy(RegExp.prototype, {get: function (t, k, rc) {"
       " if (k === 'exec') traps++; return Reflect.get(t, k, rc) }}));"
       "print(RegExp.prototype[replaceKey].call(r, 'a-b', '+'), traps)",
       "a+b 2\n"},
  };
  RunCases(cases, kShow);
}

// Under the unicode flag a surrogate pair is one character, escapes name
// code points, and a lone surrogate in the subject still matches as one.
TEST(RegExpTest, TheUnicodeFlagMatchesCodePoints) {
  static const CASE cases[] = {
      {"var p = '\\u{1F600}'; print(/^.$/u.test(p), /^.$/.test(p), /^..$/.test(p), /^[\\u{1F600}x]$/u.test(p),"
       " /\\uD83D\\uDE00/u.test(p), /^\\u{41}{2}$/u.test('AA'), /^\\u{2a}$/u.test('*'))",
       "true false true true true true true\n"},
      {"var p = '\\u{1F600}'; print(/[^x]\\uDE00/.test(p), /[^x]/u.exec(p)[0].length, ('a' + p + 'b').match(/./gu).length,"
       " ('a' + p + 'b').replace(/./gu, '-'), p.split(/(?:)/u).length, p.split(/(?:)/).length)",
       "true 2 3 --- 1 2\n"},
      // A lone surrogate in the subject matches as one character.
      {"var m = /a.b/u.exec('xa\\uD83Db'); print(m.index, m[0].length, m[0].charCodeAt(1).toString(16))",
       "1 3 d83d\n"},
      // lastIndex inside a pair starts the match at the pair.
      {"var r = /./gu; r.lastIndex = 1; var m = r.exec('\\u{1F600}'); print(m.index, m[0].length, r.lastIndex)",
       "0 2 2\n"},
      {"print(/\\u{10428}/ui.test('\\u{10400}'), /^\\S$/u.test('\\u{1F600}'), new RegExp('a\\0b', 'u').test('a\\0b'))",
       "true true true\n"},
  };
  RunCases(cases);
}

TEST(RegExpTest, BacktrackingEndsAtTheMatchLimits) {
  static const CASE cases[] = {
      // Exponential backtracking stops at the limit with an error, never as "no match".
      {"var s = ''; for (var i = 0; i < 30; i++) s += 'a'; print(/(a+)+$/.test(s));"
       "try { /(a+)+$/.test(s + 'b') } catch (e) { print(e.name, e.message) }",
       "true\nRangeError regular expression too complex: match limit reached\n"},
      // A repeated group within the recursion limit matches; far beyond it fails
      // without exhausting the native stack.
      {"var s = ''; for (var i = 0; i < 500; i++) s += 'ab'; print(/^(?:a|b)*c$/.test(s + 'c'))", "true\n"},
      {"var s = 'ab'; while (s.length < 200000) s += s; try { /^(?:a|b)*c$/.test(s + 'c') } catch (e) { print(e.name) }",
       "RangeError\n"},
  };
  RunCases(cases, kShow);
}

}  // namespace
