// String built-ins through the test shell: searching, replacing, splitting,
// case tables, padding and repeating with their size checks, normalization,
// the statics, wrappers and the iterator.
#include "ShellCases.h"

namespace {

using shell::CASE;
using shell::RunCases;
using shell::RunScript;

// Script helpers the cases call without defining them, so they have to run first. show quotes each
// element, which tells [] from [""]. hex takes digits from the low end and loops at least once, so
// 0 gives "0" and 255 gives "ff". error turns an exception into text, letting one print line hold
// several failures.
const char* const kShow =
    "function show(v) { var out = []; for (var i = 0; i < v.length; i++) out.push('\"' + v[i] + '\"');"
    " return '[' + out.join(',') + ']' }\n"
    "function hex(n) { var s = ''; do { s = '0123456789abcdef'.charAt(n % 16) + s; n = (n - n % 16) / 16 } while (n);"
    " return s }\n"
    "function codes(s) { var out = []; for (var i = 0; i < s.length; i++) out.push(hex(s.charCodeAt(i)));"
    " return out.join(' ') }\n"
    "function error(f) { try { f(); return 'no error' } catch (e) { return e.name + ': ' + e.message } }\n";

// These expectations fix the engine's own rules for empty and absent search strings. indexOf,
// lastIndexOf, includes and endsWith do not find '', startsWith accepts it, and replaceAll inserts
// at every gap, the end included. An absent argument is not turned into the text "undefined", so
// even 'undefined'.indexOf() gives -1.
TEST(StringTest, SearchingFindsNoEmptyString) {
  // Positions bound the search from different sides: lastIndexOf('b', 3) in 'abcabc' skips the b
  // at 4 and returns 1, while endsWith('b', 2) looks at 'ab' alone. compare returns a difference,
  // 97 - 99 = -2, where localeCompare is checked only by its sign. The four backslashes shrink to
  // one by the time the pattern is read, giving \d+.
  static const CASE cases[] = {
      {"print('abc'.indexOf(''), 'abc'.lastIndexOf(''), 'abc'.includes(''), 'abc'.endsWith(''),"
       " 'abc'.startsWith(''), ''.startsWith(''), 'abc'.replace('', 'x'), 'abc'.replaceAll('', 'x'))",
       "-1 -1 false false true false xabc xaxbxcx\n"},
      {"print('undefined'.indexOf(), 'undefined'.includes(), 'undefined'.startsWith(), 'undefined'.endsWith())",
       "-1 false false false\n"},
      {"print('abcabc'.indexOf('c', 3), 'abcabc'.lastIndexOf('b', 3), 'abcabc'.lastIndexOf('b'), 'abc'.indexOf('c', -5))",
       "5 1 4 2\n"},
      {"print('abc'.includes('b', 2), 'abc'.startsWith('b', 1), 'abc'.endsWith('b', 2), 'abc'.endsWith('abcd'))",
       "false true true false\n"},
      {"print(error(function () { 'a/b'.startsWith(/a/) }))", "TypeError: future editions\n"},
      {"print('a'.localeCompare('b') < 0, 'ab'.localeCompare('a') > 0, 'a'.localeCompare('a'), 'a'.compare('c'))",
       "true true 0 -2\n"},
      {"print('a1b22'.match('\\\\d+')[0], 'abc'.search('c'), 'abc'.search())", "1 2 0\n"},
  };
  RunCases(cases, kShow);
}

// Replaced text is not searched again: 'aab' with 'ab' turned into 'b' gives 'ab' and stops there,
// though that result holds another match.
TEST(StringTest, ReplaceAndSplitOverStrings) {
  // A replacing function gets the match, its position and the whole string, so the b of 'abc'
  // becomes 'b' + 1 + 'abc' and the result is 'ab1abcc'. In a replacement string $& stands for the
  // match. For split, a limit of -1 yields no pieces, and an empty text gives one empty piece with
  // a separator but none when split by ''.
  static const CASE cases[] = {
      {"print('aa'.replaceAll('a', 'ba'), 'aab'.replaceAll('ab', 'b'), 'a.b.c'.replaceAll('.', '$&$&'))",
       "baba ab a..b..c\n"},
      {"print('abc'.replace('b', function (m, i, s) { return m + i + s }), 'abcb'.replaceAll('b', function (m, i) { return i }))",
       "ab1abcc a1c3\n"},
      {"print(error(function () { 'a'.replaceAll(/a/, 'b') }), 'aXa'.replaceAll(/a/g, 'b'))",
       "TypeError: RegExp must be global bXb\n"},
      {"print(show('abc'.split('', 2)), show('a,b'.split(',', -1)), show('a,b,'.split(',')), show(''.split(',')),"
       " show(''.split('')), show('abc'.split()), show('a--b--c'.split('--', 2)))",
       "[\"a\",\"b\"] [] [\"a\",\"b\",\"\"] [\"\"] [] [\"abc\"] [\"a\",\"b\"]\n"},
  };
  RunCases(cases, kShow);
}

// split by a string counts its pieces before making the array: limits that
// cut the count, separators at either end or next to each other, and a long
// text checked against pieces found by indexOf.
TEST(StringTest, SplitByAStringKeepsEveryPieceAndLimit) {
  // Matches are taken from the left without overlap, so 'aaa' split by 'aa' leaves '' and 'a'. A
  // separator equal to the whole text leaves two empty pieces, and a limit above the piece count
  // changes nothing.
  static const CASE cases[] = {
      {"print(show(',a,,b,'.split(',')), show('a,b,c'.split(',', 1)), show('a,b,c'.split(',', 3)),"
       " show('a,b,c'.split(',', 9)), show('aaa'.split('aa')), show('abc'.split('abc')), show('abc'.split('x')))",
       "[\"\",\"a\",\"\",\"b\",\"\"] [\"a\"] [\"a\",\"b\",\"c\"] [\"a\",\"b\",\"c\"] [\"\",\"a\"] [\"\",\"\"] [\"abc\"]\n"},
      {"print(show('abc'.split('', 9)), show('abc'.split('', 3)), show('a'.split('')), 'x'.split('x', 1).length,"
       " show('a,b'.split(',', 0)))",
       "[\"a\",\"b\",\"c\"] [\"a\",\"b\",\"c\"] [\"a\"] 1 []\n"},
  };
  RunCases(cases, kShow);
  // The build that collects at every allocation splits a shorter text.
  const int count = fxTortureCollects() ? 300 : 30000;
  // Words differ in length, as every third one ends in ';', so piece borders do not fall at
  // regular distances. The check walks the text independently of split: the first piece 'w0;'
  // covers 0 to 3, and at moves to 5, past the two units of '::'. The last piece has no separator
  // after it, so next falls back to the text's length.
  const std::string source =
      "var count = " + std::to_string(count) + ", words = [];"
      "for (var i = 0; i < count; i++) words.push('w' + (i % 97) + (i % 3 ? '' : ';'));"
      "var text = words.join('::'), pieces = text.split('::'), ok = pieces.length === count;"
      "for (var at = 0, k = 0; ok && k < pieces.length; k++) {"
      "  var next = text.indexOf('::', at); if (next < 0) next = text.length;"
      "  ok = pieces[k] === text.substring(at, next); at = next + 2 }"
      "var cut = text.split('::', 100); print(ok, cut.length, cut[99] === pieces[99], text.split('').length === text.length)";
  // Both values of count exceed 100, so the limited split really cuts and cut[99] is its last
  // piece.
  RunScript(source, "true 100 true true\n", kShow);
}

// A string's methods are read from String.prototype without a wrapper
// object; its own length and indexes, keys it lacks, and a proxy on the
// chain still go through the wrapper.
TEST(StringTest, MethodsOfAStringComeFromItsPrototype) {
  // A sloppy function sees its string receiver as an object, a strict one as the plain string. The
  // second case replaces indexOf and the third expects the built-in one again, so cases must not
  // share a String.prototype. In that third case indexOf is found before the proxy is reached,
  // while far and near are answered by its get trap.
  static const CASE cases[] = {
      {"String.prototype.kind = function () { return typeof this };"
       "String.prototype.strictKind = function () { 'use strict'; return typeof this };"
       "print('x'.kind(), 'x'.strictKind(), 'abc'.length, 'abc'[1], 'abc'.missing, 'x'.hasOwnProperty('length'))",
       "object string 3 b undefined true\n"},
      {"String.prototype.indexOf = function () { return 'mine' }; print('x'.indexOf('x'), 'ab'.toString(), 'ab'['concat']('c'))",
       "mine ab abc\n"},
      {"Object.setPrototypeOf(String.prototype, new Proxy({}, {get: function (t, k) { return k === 'far' ? 7 : undefined }}));"
       "print('x'.far, 'x'.indexOf('x'), 'x'.near)",
       "7 0 undefined\n"},
      {"Object.defineProperty(String.prototype, 'size', {get: function () { return this.length * 2 }}); print('abc'.size)",
       "6\n"},
  };
  RunCases(cases, kShow);
}

// indexOf and lastIndexOf against a scan that compares substrings, for
// needles of one to five units over a text of few letters, from every start.
TEST(StringTest, SearchesAgreeWithAScanOfSubstrings) {
  // The build that collects at every allocation scans a shorter text.
  const std::string source =
      "var size = " + std::to_string(fxTortureCollects() ? 30 : 300) + ";"
      "var text = '', seed = 3; for (var i = 0; i < size; i++) { seed = (seed * 69069 + 1) % 4294967296;"
      " text += 'abc'.charAt(seed % 3) }"
      "function first(t, n, from) { for (var k = from; k + n.length <= t.length; k++) if (t.substring(k, k + n.length) === n) return k; return -1 }"
      "function last(t, n, from) { for (var k = Math.min(from, t.length - n.length); k >= 0; k--) if (t.substring(k, k + n.length) === n) return k; return -1 }"
      "var needles = ['a', 'c', 'ab', 'ca', 'aba', 'ccc', 'abca', 'bbbbb', 'cabac'], bad = 0;"
      "for (var j = 0; j < needles.length; j++) for (var from = 0; from <= text.length + 1; from++) {"
      "  if (text.indexOf(needles[j], from) !== first(text, needles[j], from)) bad++;"
      "  if (text.lastIndexOf(needles[j], from) !== last(text, needles[j], from)) bad++ }"
      "print(bad, text.lastIndexOf('abc', -5), text.lastIndexOf(text), text.indexOf(text), 'xyz'.lastIndexOf('xyzw'))";
  // The first 0 counts disagreements. A start of -5 acts as 0, and the text begins with 'b' (seed
  // 207208, remainder 1 by 3), so 'abc' is not found there. The whole text fits only at 0, and a
  // needle longer than the text gives -1.
  RunScript(source, "0 -1 0 0 -1\n", kShow);
}

TEST(StringTest, UnitsAndCaseTables) {
  // fromCharCode keeps the low 16 bits, so 0x10041 becomes 0x41, while fromCodePoint rejects what
  // is no code point. A zero unit does not end a string: 'a', 0, 'b' keeps its three units in
  // upper case. substring swaps its bounds when they are reversed, so (4, 1) gives 'bcd', and
  // reads NaN as 0. substr tells an explicit undefined length, which gives '', from an omitted
  // one, which takes the rest.
  static const CASE cases[] = {
      {"var s = String.fromCharCode(0xD83D, 0xDE00), t = String.fromCodePoint(0x1F600);"
       "print(s.length, codes(s), t.length, codes(t), hex(s.codePointAt(0)))",
       "2 d83d de00 2 d83d de00 1f600\n"},
      {"print(codes(String.fromCharCode(0x10041, 0xD83D, 0x41)), error(function () { String.fromCodePoint(-1) }))",
       "41 d83d 41 RangeError: invalid code point -1.000000\n"},
      {"print(codes('\\u0100\\u0139\\u0178\\u00C0'.toLowerCase()), codes('\\u0101\\u013A\\u00FF\\u0253'.toUpperCase()))",
       "101 139 ff e0 100 13a 178 181\n"},
      {"print(codes(('a' + String.fromCharCode(0) + 'b').toUpperCase()), 'ABC\\u0391'.toLocaleLowerCase() === 'abc\\u03B1')",
       "41 0 42 true\n"},
      {"print('[' + '\\u00A0\\uFEFF x y\\u2028\\n\\t'.trim() + ']', 'ab'.charAt(5) === '', isNaN('ab'.charCodeAt(2)),"
       " 'ab'.codePointAt(2), 'abc'.charAt(-1) === '')",
       "[x y] true true undefined true\n"},
      // trimStart and trimEnd; trimLeft and trimRight are the same functions.
      {"var s = '\\u00A0 x y\\n\\t', p = String.prototype;"
       "print('[' + s.trimStart() + ']', '[' + s.trimEnd() + ']', '[' + s.trimLeft() + ']', '[' + s.trimRight() + ']',"
       " p.trimLeft === p.trimStart, p.trimRight === p.trimEnd, p.trimRight.name, p.trimStart.length,"
       " p.propertyIsEnumerable('trimLeft'), p.trimEnd.call(12) + '!', error(function () { p.trimStart.call(null) }).split(':')[0])",
       "[x y\n\t] [\u00A0 x y] [x y\n\t] [\u00A0 x y] true true trimEnd 0 false 12! TypeError\n"},
      {"print('abcdef'.slice(-2), 'abcdef'.slice(2, -2), 'abc'.substr(1, undefined) === '', 'abc'.substr(1),"
       " 'abcdef'.substr(-3, 2), 'abcdef'.substring(4, 1), 'abc'.substring(NaN, 2))",
       "ef cd false bc de bcd ab\n"},
  };
  RunCases(cases, kShow);
}

// Characters above U+FFFF are surrogate pairs that every producer makes
// and every consumer reads as one code point; lone surrogates round-trip.
TEST(StringTest, CharactersBeyondTheBasicPlaneStayWhole) {
  // Only a high surrogate followed by a low one joins: codePointAt(0) of the reversed pair returns
  // de00 alone, and the iterator yields five items for the mixed text. Length, charAt and slice
  // still count units, so slice(0, 1) cuts a pair in half. A lone surrogate has no UTF-8 form,
  // which is why encodeURI throws. The double space in the last expected line surrounds an empty
  // string.
  static const CASE cases[] = {
      {"print(codes(String.fromCodePoint(0x1F600, 0x41, 0x10FFFF)), codes('\\u{1F600}'), codes('\\uD83D' + '\\uDE00'),"
       " '\\u{1F600}' === String.fromCharCode(0xD83D, 0xDE00))",
       "d83d de00 41 dbff dfff d83d de00 d83d de00 true\n"},
      {"var s = 'a\\u{1F600}b'; print(hex(s.codePointAt(1)), hex(s.codePointAt(2)), s.length, codes(s.charAt(1)),"
       " hex('\\uDE00\\uD83D'.codePointAt(0)), hex('\\uD83D'.codePointAt(0)))",
       "1f600 de00 4 d83d de00 d83d\n"},
      {"var out = []; for (var c of 'a\\u{1F600}\\uD83Dz\\uDE00') out.push(codes(c)); print(out.join('|'),"
       " [...'\\u{10000}\\u{10FFFF}'].length)",
       "61|d83d de00|d83d|7a|de00 2\n"},
      {"print(error(function () { String.fromCodePoint(0x110000) }), error(function () { String.fromCodePoint(1.5) }))",
       "RangeError: invalid code point 1114112.000000 RangeError: invalid code point 1.500000\n"},
      {"print(codes(JSON.parse('\"\\\\ud83d\\\\ude00\\\\ud83d\"')), encodeURIComponent('\\u{1F600}\\u{10FFFF}'),"
       " codes(decodeURIComponent('%F0%9F%98%80')), error(function () { encodeURI('\\uD83Dx') }))",
       "d83d de00 d83d %F0%9F%98%80%F4%8F%BF%BF d83d de00 URIError: invalid string\n"},
      {"print(codes('\\u{1F600}'.normalize('NFD')), '\\u{1F600}'.at === undefined ? '' : 'at', '\\u{1F600}'.slice(0, 1).length)",
       "d83d de00  1\n"},
  };
  RunCases(cases, kShow);
}

TEST(StringTest, SizesAreCheckedBeforeWriting) {
  // Filler is repeated and then cut: three units of 'ab' make 'aba' before the x. The number 5 as
  // filler gives spaces, and an empty filler returns the string unchanged. 'ab' repeated 2^29
  // times would need 2^30 units, the same size that padStart refuses. String.raw puts values only
  // between pieces, so with three pieces the third value is dropped.
  static const CASE cases[] = {
      {"print('[' + 'x'.padEnd(3, 5) + ']', 'x'.padStart(4, 'ab'), 'abc'.padStart(2, '-'), 'x'.padStart(5, ''))",
       "[x  ] abax abc x\n"},
      {"print(error(function () { 'x'.padEnd(-1) }), error(function () { 'x'.repeat(Infinity) }),"
       " error(function () { 'x'.repeat(-1) }))",
       "RangeError: count < 0 RangeError: count == Infinity RangeError: count < 0\n"},
      {"print(error(function () { 'ab'.repeat(Math_pow(2, 29)) }), error(function () { 'x'.padStart(Math_pow(2, 30)) }),"
       " 'x'.padStart(Math_pow(2, 31)), 'ab'.repeat(3), ''.repeat(5) === '', 'ab'.repeat(0) === '')",
       "RangeError: string too long RangeError: string too long x ababab true true\n"},
      // Two strings grown from one never share the appended units.
      {"var a = 'ab'; var b = a.concat('c'); var c = a.concat('d', 1); print(a, b, c, a.concat() === a)",
       "ab abc abd1 true\n"},
      {"var s = String.raw({raw: ['a', 'b', 'c']}, 1, 2, 3); print(s, String.raw({raw: {length: 0}}) === '',"
       " error(function () { String.raw() }))",
       "a1b2c true TypeError: cannot coerce undefined to object\n"},
  };
  // The additional helper multiplies in a loop, which yields the powers of two that the size cases
  // need exactly.
  RunCases(cases, std::string(kShow) + "function Math_pow(b, e) { var r = 1; while (e--) r *= b; return r }\n");
}

TEST(StringTest, NormalizeLinkWrappersAndIterator) {
  // Without a form, normalize composes, so 41 30a becomes c5; only the compatibility form splits
  // the ligature fb01 into 'fi'. An empty string returns before its form is checked, and form
  // names are case sensitive. The string iterator hands out one result object again and again:
  // r.value must be read before the next call, and the arguments of print, evaluated from left to
  // right, do so. The final result with done set is that same object.
  static const CASE cases[] = {
      {"print(codes('A\\u030A'.normalize()), codes('\\u00C5'.normalize('NFD')), '\\uFB01'.normalize('NFKC'),"
       " codes('\\uFB01'.normalize('NFC')), ''.normalize('bad') === '', error(function () { 'a'.normalize('nfc') }))",
       "c5 41 30a fi fb01 true RangeError: invalid form\n"},
      {"print('x'.link('a\"b%c&d<e>'), 'x'.link(), 'x'.bold(), 'x'.italics(), 'x'.strike())",
       "<a href=\"a&#27;b&#25;c&#26;d&#3C;e&#3E;\">x</a> <a href=\"\">x</a> <b>x</b> <i>x</i> <strike>x</strike>\n"},
      {"var w = new String('abc'); print(typeof w, w.length, w[1], w[3], w.valueOf(), String(5), String(), new String().length)",
       "object 3 b undefined abc 5  0\n"},
      {"print(error(function () { String.prototype.toString.call(5) }), String.prototype.valueOf.call(new String('q')))",
       "TypeError: this is not a string q\n"},
      {"var it = 'abc'[iteratorKey](); var r = it.next(); print(it.length, r.value, r === it.next(), it.next().value);"
       "var last = it.next(); print(last.done, last.value, last === r); var out = ''; for (var u of 'xyz') out += u + '.'; print(out)",
       "3 a true c\ntrue undefined true\nx.y.z.\n"},
  };
  RunCases(cases, kShow);
}

}  // namespace
