// Object, Number, Symbol, Proxy and Reflect from script text through the
// test shell: each case prints its answer, or its error is compared as
// "Name: message".
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ShellKit.h"

namespace {

// Pairs one script with the single text it must end in. Output and errors share the one field, and
// the leading "!" keeps them apart, so a script that should throw but finishes cannot match, nor
// can one that should print but throws. An expected output must therefore not begin with "!"
// itself.
struct CASE {
  // A whole program. Where a row splits it over adjacent literals, the pieces join with nothing
  // between them, so the spaces inside the quotes count.
  const char* source;
  const char* expected;  // what print wrote (without the last newline), or "!" then the error text
};

// Runs a table in order inside one machine, so globals and changes to builtins made by one row are
// still there for the rows after it. A row that alters a shared prototype belongs at the end of
// its table.
void RunCases(const CASE* cases, size_t count) {
  shell::SHELL sh;
  // A fatal assertion returns from this helper only, which is why the helper is void; the calling
  // test has nothing left to do after it.
  ASSERT_NE(sh.the, nullptr);
  for (size_t i = 0; i < count; i++) {
    const CASE& c = cases[i];
    // Without this, text printed by the previous script would be compared as part of this row's
    // answer.
    sh.output.clear();
    bool ok = sh.Run(c.source);
    // When a script throws, whatever it printed before that is dropped and only the error text is
    // compared.
    std::string got = ok ? sh.output : "!" + sh.error;
    // Takes off just the final newline, so a script that prints twice keeps the newline between
    // its two lines. The empty check must come before back(), which is undefined on an empty
    // string. Error texts are left as they come.
    if (ok && !got.empty() && got.back() == '\n') got.pop_back();
    // Non-fatal, so one wrong row does not hide the ones after it, and the script is written out
    // to identify the row. The comparison is by content, since one side is a std::string.
    EXPECT_EQ(got, c.expected) << c.source;
  }
}

// Takes the row count from the array's type, so a table can grow without a number to keep in step.
// The one-argument call picks this overload; the two-argument call inside it lets the array decay
// and picks the plain function above.
template <size_t N>
void RunCases(const CASE (&cases)[N]) {
  RunCases(cases, N);
}

// Covers the sign, the radix limits and the limits of the digit buffer. 255 is 15 * 16 + 15, hence
// "-ff" for -255, and -0.75 in radix 4 is "-0.3" because 0.75 * 4 is exactly 3. Radix 0 and
// undefined count as 10, while 1 and 37 fall just outside the accepted 2 to 36 and throw.
TEST(ObjectBuiltinsTest, NumberTextForms) {
  // 2 ** 200 has 201 binary digits and fits, while 2 ** 300 has 301 and yields empty text; toFixed
  // does the same for 300 fraction digits or for 1e300, so brackets are printed around those
  // answers to make the emptiness visible. (-1.005).toFixed(2) is "-1.00" because the nearest
  // double lies slightly nearer zero than 1.005. A negative digit count acts as 0, and toFixed
  // drops the sign of -0.
  static const CASE cases[] = {
      {"print((5).toString(2), (-255).toString(16), (35).toString(36), (255).toLocaleString(16))", "101 -ff z ff"},
      {"print((10).toString(), (10).toString(0), (10).toString(undefined), (0.5).toString(2), (-0.75).toString(4))",
       "10 10 10 0.1 -0.3"},
      {"print((NaN).toString(2), (-Infinity).toString(3), (-0).toString(5))", "NaN -Infinity 0"},
      {"(5).toString(1)", "!RangeError: invalid radix"},
      {"(5).toString(37)", "!RangeError: invalid radix"},
      // Digits beyond the 255-unit buffer give the empty text, never an overrun.
      {"print((2 ** 300).toString(2).length, (2 ** 200).toString(2).length)", "0 201"},
      {"print((123).toExponential(), (123).toExponential(2), (0).toExponential(1))", "1e+2 1.23e+2 0.0e+0"},
      {"print('[' + (1).toFixed(300) + ']', '[' + (1e300).toFixed(0) + ']', (7).toFixed(), (7.25).toFixed(-3))",
       "[] [] 7 7"},
      {"print((1e21).toFixed(2), (-1.005).toFixed(2), (-0).toFixed(1))", "1000000000000000000000.00 -1.00 0.0"},
      {"print((123.456).toPrecision(), (123.456).toPrecision(2), (0.0000001234).toPrecision(2))",
       "123.456 1.2e+2 1.2e-7"},
      {"Number.prototype.valueOf.call('5')", "!TypeError: this is not a number"},
      {"print(Number.prototype.valueOf(), new Number(4).valueOf() + 1, typeof new Number(4))", "0 5 object"},
  };
  RunCases(cases);
}

// Number called on an existing Number object stores the converted value in it and returns
// undefined, so the row reads 7 back from n afterwards. isInteger and isFinite look inside Number
// objects but do not convert strings.
TEST(ObjectBuiltinsTest, NumberConstructorStaticsAndConstants) {
  // The sign of -0 is tested by dividing, since its printed text would not show it: 1 / -0 is
  // -Infinity. The constants are checked by their arithmetic limits: half of MIN_VALUE rounds to
  // 0, twice MAX_VALUE overflows to Infinity, and 2 ** 53 is the first integer past the safe
  // range.
  static const CASE cases[] = {
      {"print(Number(), Number('12'), Number(' 0x10 '), 1 / Number(-0), Number(undefined))", "0 12 16 -Infinity NaN"},
      {"var n = new Number(1); print(Number.call(n, '7'), n.valueOf())", "undefined 7"},
      {"print(Number.isInteger(new Number(5)), Number.isInteger('5'), Number.isInteger(), Number.isInteger(5.5))",
       "true false false false"},
      {"print(Number.isNaN(NaN), Number.isNaN('x'), Number.isFinite(new Number(1)), Number.isFinite(Infinity))",
       "true false true false"},
      {"print(Number.isSafeInteger(2 ** 53 - 1), Number.isSafeInteger(2 ** 53), Number.isSafeInteger(-(2 ** 53 - 1)))",
       "true false true"},
      {"print(Number.MIN_VALUE / 2 === 0, Number.MIN_VALUE > 0, Number.EPSILON === 2 ** -52,"
       " Number.MAX_SAFE_INTEGER === 2 ** 53 - 1, Number.MAX_VALUE * 2)",
       "true true true true Infinity"},
      {"print(Number.NaN !== Number.NaN, Number.NEGATIVE_INFINITY, Number.POSITIVE_INFINITY,"
       " Number.MIN_SAFE_INTEGER)",
       "true -Infinity Infinity -9007199254740991"},
      {"var d = Object.getOwnPropertyDescriptor(Number, 'EPSILON');"
       " print(d.writable, d.enumerable, d.configurable)",
       "false false false"},
      {"print(Number.parseInt === parseInt, Number.parseFloat('1.5e1'))", "true 15"},
  };
  RunCases(cases);
}

// The fraction digits in other radices are checked by reading them back
// here in long double: the text must name the same double, and fewer
// digits must not (the text is the shortest).
TEST(ObjectBuiltinsTest, RadixFractionsReadBackToTheSameNumber) {
  // One machine serves the 50 pairs of ten values and five radices; the scripts only print, so no
  // pair depends on another.
  shell::SHELL sh;
  ASSERT_NE(sh.the, nullptr);
  // Ordinary numbers sit beside edge cases: 0.9999999999999999 is the last double below 1, where
  // rounding up a digit could carry into the integer part, and 5e-324 is the smallest positive
  // double, as large as the gap above it.
  const double values[] = {3.141592653589793, 0.1, -1234.5678, 1e-7, 123456789.123, 2.5e-300, 0.9999999999999999,
                           0.5, 1.0 / 3, 5e-324};
  // Radices 2 and 16 can write a double's fraction exactly, while 3, 7 and 36 in general cannot
  // and must stop at a digit that is merely close enough. 36 is the largest radix toString
  // accepts.
  const int radices[] = {2, 3, 7, 16, 36};
  for (double value : values) {
    for (int radix : radices) {
      char source[128];
      // Seventeen significant digits are enough for a decimal text to name one double, so the
      // script parses exactly the value held here. The parentheses make the minus sign part of the
      // receiver; without them it would be applied to the string that toString returns.
      snprintf(source, sizeof source, "print((%.17g).toString(%d))", value, radix);
      sh.output.clear();
      // Fatal, because the lines below would otherwise take apart the output of a script that
      // failed.
      ASSERT_TRUE(sh.Run(source)) << sh.error;
      // Drops print's newline. An empty answer leaves "\n" in the output, so the text becomes
      // empty here and is skipped by the next line.
      std::string text = sh.output.substr(0, sh.output.size() - 1);
      // Very small values need more places than the buffer holds: 5e-324 is 2 ** -1074, so its
      // first nonzero binary digit stands at place 1074. Such a pair has nothing to read back.
      if (text.empty()) continue;  // beyond the buffer
      bool negative = text[0] == '-';
      // The text is summed in two parts, with scale holding the weight of the latest fraction
      // digit. For "-0.3" in radix 4, integer stays 0, scale becomes 0.25 and fraction 0.75, so
      // the number read back is -0.75.
      long double integer = 0, fraction = 0, scale = 1;
      // After the loop, last and scale together describe the final fraction digit, which the
      // shortness check below takes away again.
      int last = 0;
      bool after = false;
      // Starts past the sign, which would otherwise be taken for a digit.
      for (size_t i = negative ? 1 : 0; i < text.size(); i++) {
        if (text[i] == '.') {
          after = true;
          continue;
        }
        // Digits sort before letters in the character set, so one comparison separates them;
        // letters are expected in lower case, from 'a' as 10 to 'z' as 35.
        int digit = text[i] <= '9' ? text[i] - '0' : text[i] - 'a' + 10;
        // A digit as large as the radix could still add up to the right number, as "0.02" in radix
        // 2 would equal "0.1", so the sum alone would not catch it.
        ASSERT_LT(digit, radix) << text;
        if (after) {
          // Scale shrinks before it is used, so the first digit after the point weighs 1 / radix:
          // in radix 2, "0.1" adds 1 * 0.5.
          scale /= radix;
          fraction += digit * scale;
          last = digit;
        } else {
          // Moves the digits read so far up one place, then adds the new one: "ff" in radix 16
          // gives 15, then 15 * 16 + 15 = 255.
          integer = integer * radix + digit;
        }
      }
      // Within half the gap between doubles, with slack far below the
      // long double's rounding of the sum.
      long double back = negative ? -(integer + fraction) : integer + fraction;
      // Distance to the next double away from zero, which is why the magnitude is taken first for
      // negative values. It depends on the size of the value: about 1.1e-16 at 0.5, and 5e-324 at
      // 5e-324 itself.
      long double gap = std::nextafter(std::fabs(value), INFINITY) - std::fabs(value);
      // Widening a double loses nothing, so this is the exact value, and the differences below are
      // computed in long double.
      long double magnitude = std::fabs((long double)value);
      // A number closer to the value than half the gap rounds to that double when parsed, so this
      // is the condition for the text to name it.
      EXPECT_LE(std::fabs(std::fabs(back) - magnitude), gap * 0.5001L) << text << " radix " << radix;
      // A text with no point has no fraction digit to take away; last would still be 0 and scale
      // 1, and the checks would mean nothing.
      if (after) {
        // The number left when the final digit is cut off. For "0.3" in radix 4 that is 0.75 - 3 *
        // 0.25 = 0.
        long double shorter = integer + fraction - last * scale;
        // If the cut number were within half a gap, it would already name the double and the final
        // digit would be one too many. The factor just under a half leaves room for a number at
        // the midpoint and for rounding in the sum.
        EXPECT_GE(std::fabs(shorter - magnitude), gap * 0.4999L) << text << " radix " << radix;
        // The other candidate one digit shorter is the cut number raised by one in its last place,
        // whose weight is scale * radix. For "0.3" in radix 4 that is 0 + 1 = 1, which is 0.25
        // away from 0.75. The value lies between these two candidates, so both have to miss it.
        EXPECT_GE(std::fabs(shorter + scale * radix - magnitude), gap * 0.4999L) << text << " radix " << radix;
      }
    }
  }
}

// The hint picks which method Symbol.toPrimitive tries first: "string" takes toString and gives s,
// while "number", "default" or no hint takes valueOf and gives 1. A primitive receiver such as 7
// comes back unchanged, an unknown hint throws, and so does an object on which neither method is
// callable.
TEST(ObjectBuiltinsTest, ObjectPrototypeMethods) {
  // Setting __proto__ refuses a primitive and also a link that would close a loop: b inherits from
  // a, so making b the prototype of a would leave property lookup without an end. A missing key is
  // an error for hasOwnProperty instead of being read as "undefined". Object.defineProperty leaves
  // 'h' non-enumerable, which is what separates it from 'a' in that row.
  static const CASE cases[] = {
      {"var t = {}; t[Symbol.toStringTag] = 'T'; print(Object.prototype.toString.call(null),"
       " Object.prototype.toString.call([]), Object.prototype.toString.call(t), Object.prototype.toString.call({}))",
       "[object Null] [object Array] [object T] [object Object]"},
      {"print(Object.prototype.propertyIsScriptable.call(null, 1, 2))", "true"},
      {"var o = { toString() { return 's' }, valueOf() { return 1 } }; var f = Object.prototype[Symbol.toPrimitive];"
       " print(f.call(o, 'string'), f.call(o, 'number'), f.call(o, 'default'), f.call(o), f.call(7, 'string'))",
       "s 1 1 1 7"},
      {"Object.prototype[Symbol.toPrimitive].call({}, 'other')", "!TypeError: invalid hint"},
      {"Object.prototype[Symbol.toPrimitive].call({ toString: 1, valueOf: 2 }, 'string')",
       "!TypeError: cannot coerce object to string"},
      {"Object.prototype.isPrototypeOf.call(null, 1)", "!TypeError: cannot coerce null to object"},
      {"var p = {}; var o = Object.create(Object.create(p)); print(p.isPrototypeOf(o), o.isPrototypeOf(o),"
       " p.isPrototypeOf(1), Object.prototype.isPrototypeOf([]))",
       "true false false true"},
      {"var o = { a: 1 }; Object.defineProperty(o, 'h', { value: 2 }); print(o.hasOwnProperty('a'),"
       " o.hasOwnProperty('b'), o.propertyIsEnumerable('a'), o.propertyIsEnumerable('h'), 'ab'.hasOwnProperty(1),"
       " [5].hasOwnProperty(0))",
       "true false true false true true"},
      {"({}).hasOwnProperty()", "!TypeError: invalid key"},
      {"({}).__proto__ = 5", "!TypeError: invalid prototype"},
      {"var set = Object.getOwnPropertyDescriptor(Object.prototype, '__proto__').set; set.call(undefined, {})",
       "!TypeError: invalid this"},
      {"var p = { k: 3 }; var o = {}; o.__proto__ = p; print(o.k, o.__proto__ === p, (5).__proto__ === Number.prototype)",
       "3 true true"},
      {"var a = {}; var b = Object.create(a); a.__proto__ = b", "!TypeError: invalid prototype"},
      {"print(({ toString() { return 'L' } }).toLocaleString(), Object.prototype.valueOf.call(1) instanceof Number)",
       "L true"},
      // Last, as it changes Object.prototype: the methods are global variables too, cells of their own.
      {"Object.prototype.toString = function () { return 'x' }; print(toString.call([]), ({}).toString(),"
       " typeof hasOwnProperty, typeof propertyIsScriptable)",
       "[object Array] x function function"},
  };
  RunCases(cases);
}

// Object.fromEntries passes over what is not a usable pair: 3 is no object and [4] has no second
// element, so only key 1 remains, and a source that is not iterable gives an empty object. When
// reading an entry throws, the iterator's return is called once before the error goes on.
// Object.assign skips null, copies 'xy' as keys 0 and 1, and runs the target's setter instead of
// replacing it.
TEST(ObjectBuiltinsTest, ObjectConstructorAndStatics) {
  // A refused write is silent in a plain assignment, as in the freeze and seal rows that read the
  // old state back, but throws from Object.assign. Sealing still lets o.a change to 2 and only
  // blocks its removal. An empty object made non-extensible is already frozen, as it has no
  // property that could change. The rows with two calls put a valid one first, so the error must
  // come from the second.
  static const CASE cases[] = {
      {"var o = Object.fromEntries([[1, 2], 3, [4]]); print(Object.keys(o).join(), o[1])", "1 2"},
      {"print(Object.keys(Object.fromEntries(5)).length, Object.keys(Object.fromEntries('ab')).length,"
       " Object.keys(Object.fromEntries({})).length)",
       "0 0 0"},
      {"var closed = 0; var it = { [Symbol.iterator]() { return { next() { return { value: {"
       " get 0() { throw new RangeError('e') }, 1: 1 } } }, return() { closed++; return {} } } } };"
       " try { Object.fromEntries(it) } catch (e) { print(e.name, closed) }",
       "RangeError 1"},
      {"Object.assign(Object.freeze({}), { k: 1 })", "!TypeError: [SetProperty] k: not extensible"},
      {"var t = Object.defineProperty({}, 'k', { value: 0 }); Object.assign(t, { k: 1 })",
       "!TypeError: [SetProperty] k: not writable"},
      {"var log = ''; var t = { set s(v) { log += v } }; var r = Object.assign(t, { a: 1, s: 2 }, null, 'xy');"
       " print(r === t, r.a, log, r[0], r[1])",
       "true 1 2 x y"},
      {"Object.assign()", "!TypeError: invalid target"},
      {"var o = Object.create({ p: 1 }, { a: { value: 2, enumerable: true }, b: { get() { return 3 } } });"
       " print(o.p, o.a, o.b, Object.keys(o).join())",
       "1 2 3 a"},
      {"print(Object.getPrototypeOf(Object.create(null)))", "null"},
      {"Object.create(5)", "!TypeError: invalid prototype"},
      {"Object.create({}, { a: { value: 1 } }); Object.create({}, { get a() { return 1 } })",
       "!TypeError: descriptor is not an object"},
      {"Object.defineProperties(1, {})", "!TypeError: invalid object"},
      {"Object.defineProperties({})", "!TypeError: invalid properties"},
      {"var o = Object.defineProperty({}, 'x', { value: 1 }); Object.defineProperty(o, 'x', { value: 2 })",
       "!TypeError: invalid descriptor"},
      {"Object.defineProperty({}, 'x', 1)", "!TypeError: invalid descriptor"},
      {"Object.defineProperty({})", "!TypeError: invalid key"},
      {"var o = { get g() { return 'G' }, v: 1 }; print(Object.values(o).join(), Object.entries(o).join('|'))",
       "G,1 g,G|v,1"},
      {"print(Object.keys('ab').join(), Object.getOwnPropertyNames([1]).join())", "0,1 0,length"},
      {"Object.keys()", "!TypeError: invalid object"},
      {"Object.keys(undefined)", "!TypeError: cannot coerce undefined to object"},
      {"var s = Symbol('s'); var o = { a: 1 }; o[s] = 2; print(Object.getOwnPropertySymbols(o).length,"
       " Object.getOwnPropertySymbols(o)[0] === s)",
       "1 true"},
      {"var d = Object.getOwnPropertyDescriptor({ get a() { return 1 } }, 'a'); print(typeof d.get, d.set,"
       " d.enumerable, d.configurable, Object.getOwnPropertyDescriptor({}, 'a'))",
       "function undefined true true undefined"},
      {"print(Object.freeze(5), Object.freeze(), Object.isFrozen(5), Object.isSealed(5), Object.isExtensible(5))",
       "5 undefined true true false"},
      {"var o = Object.freeze({ a: 1, get g() { return 1 } }); o.a = 2; print(o.a, Object.isFrozen(o),"
       " Object.isSealed(o), Object.isExtensible(o))",
       "1 true true false"},
      {"var o = Object.seal({ a: 1 }); o.a = 2; delete o.a; print(o.a, Object.isSealed(o), Object.isFrozen(o))",
       "2 true false"},
      {"var o = Object.preventExtensions({ a: 1 }); o.b = 1; print(o.b, Object.isExtensible(o), Object.isSealed(o),"
       " Object.isFrozen(Object.preventExtensions({})))",
       "undefined false false true"},
      {"print(Object.is(NaN, NaN), Object.is(0, -0), Object.is(), Object.is('a', 'a'))", "true false true true"},
      {"var p = {}; var o = {}; print(Object.setPrototypeOf(o, p) === o, Object.getPrototypeOf(o) === p,"
       " Object.setPrototypeOf(1, null))",
       "true true 1"},
      {"Object.setPrototypeOf(null, {})", "!TypeError: invalid object"},
      {"Object.setPrototypeOf({}, 1)", "!TypeError: invalid prototype"},
      {"Object.setPrototypeOf(Object.preventExtensions({}), {})", "!TypeError: invalid prototype"},
      {"print(typeof Object(), Object(null) instanceof Object, Object(1) instanceof Number, typeof new Object(),"
       " Object('s').length)",
       "object true true object 1"},
      {"var o = {}; print(Object(o) === o, new Object(o) === o)", "true true"},
  };
  RunCases(cases);
}

// Symbols with a description are shared by that description: Symbol('a') is the same symbol as
// Symbol.for('a') and has a key for keyFor, while each Symbol() without one is new. The well-known
// symbols stay apart, so Symbol('Symbol.iterator') is not Symbol.iterator although both show the
// same text. The rows that compare Symbol('q') with itself depend on this sharing.
TEST(ObjectBuiltinsTest, SymbolsAndTheirRegistry) {
  // Leaving out an argument differs from passing undefined: Symbol(undefined) is described as
  // "undefined" and Symbol() by nothing. In the registry functions a missing argument is a
  // SyntaxError, while one of the wrong type given to keyFor is a TypeError.
  static const CASE cases[] = {
      {"print(Symbol.keyFor(Symbol.iterator), '' + Symbol('x'), Symbol() + '')", "Symbol.iterator Symbol(x) Symbol()"},
      {"print(Symbol('a') === Symbol.for('a'), Symbol() === Symbol(), Symbol('a') === Symbol('b'))", "true true false"},
      {"print(Symbol(undefined).toString(), Symbol.keyFor(Symbol('a')), Symbol('Symbol.iterator') === Symbol.iterator)",
       "Symbol(undefined) a false"},
      {"Symbol.keyFor('a')", "!TypeError: not a symbol"},
      {"Symbol.keyFor()", "!SyntaxError: no sym parameter"},
      {"Symbol.for()", "!SyntaxError: no key parameter"},
      {"new Symbol()", "!TypeError: new Symbol"},
      {"Symbol.prototype.toString.call(Symbol.prototype)", "!TypeError: not a symbol"},
      {"var w = Object(Symbol('q')); print(w.toString(), typeof w, w.valueOf() === Symbol('q'),"
       " w[Symbol.toPrimitive]('number') === Symbol('q'), Symbol.prototype[Symbol.toStringTag])",
       "Symbol(q) object true true Symbol"},
      {"var d = Object.getOwnPropertyDescriptor(Symbol, 'observable'); print(typeof Symbol.observable, d.writable,"
       " d.enumerable, d.configurable)",
       "symbol false false false"},
      {"var o = {}; o[Symbol.for('k')] = 1; print(o[Symbol('k')], Symbol.species === Symbol.species)", "1 true"},
  };
  RunCases(cases);
}

// The logging handler records each trap's name and then passes the operation on through the
// Reflect function of that name. The assignment p.x = 1 logs three names: Reflect.set receives the
// proxy as receiver, so it asks the proxy for the property's descriptor and then defines the
// property there. Object.preventExtensions has to be the last operation, since 'y' could not be
// added after it.
TEST(ObjectBuiltinsTest, ProxyTrapsSeeTheOperations) {
  // The construct trap sees the new target as its third argument: F when Reflect.construct names
  // it, the proxy itself for a plain new. The apply trap multiplies the target's sum, so 1 + 2
  // becomes 30 and 3 + 4 becomes 70. In the enumerate row the trap returns an empty array's
  // iterator, so the loop body never runs and n counts only the call of the trap.
  static const CASE cases[] = {
      // An empty handler behaves as its target.
      {"var t = { a: 1 }; var p = new Proxy(t, {}); p.b = 2; delete p.a; print(t.b, 'a' in p, Object.keys(p).join(),"
       " p.b, Object.getPrototypeOf(p) === Object.prototype)",
       "2 false b 2 true"},
      {"var log = []; var h = {}; ['get', 'set', 'has', 'deleteProperty', 'defineProperty', 'getOwnPropertyDescriptor',"
       " 'getPrototypeOf', 'setPrototypeOf', 'isExtensible', 'preventExtensions', 'ownKeys', 'apply', 'construct']"
       ".forEach(function (n) { h[n] = function () { log.push(n); return Reflect[n].apply(null, arguments) } });"
       " var p = new Proxy(function () { return this }, h); p.x; p.x = 1; 'x' in p; delete p.x;"
       " Object.defineProperty(p, 'y', { value: 1, configurable: true }); Object.getOwnPropertyDescriptor(p, 'y');"
       " Object.getPrototypeOf(p); Object.setPrototypeOf(p, Function.prototype); Object.isExtensible(p);"
       " Object.getOwnPropertyNames(p); p(); new p(); Object.preventExtensions(p); print(log.join())",
       "get,set,getOwnPropertyDescriptor,defineProperty,has,deleteProperty,defineProperty,getOwnPropertyDescriptor,"
       "getPrototypeOf,setPrototypeOf,isExtensible,ownKeys,apply,construct,preventExtensions"},
      {"var seen; var p = new Proxy({}, { get(t, k, r) { seen = [typeof t, k, r === p]; return 7 } });"
       " print(p.q, seen.join())",
       "7 object,q,true"},
      {"var nt; var P = new Proxy(function () {}, { construct(t, a, n) { nt = n; return { n: a.length } } });"
       " function F() {} var r = Reflect.construct(P, [1, 2], F); print(r.n, nt === F, new P().n, nt === P)",
       "2 true 0 true"},
      {"var p = new Proxy(function (a, b) { return a + b }, { apply(t, self, args) { return t(args[0], args[1]) * 10 } });"
       " print(p(1, 2), p.call(null, 3, 4))",
       "30 70"},
            {"new new Proxy(function () {}, { construct() { return 1 } })()", "!TypeError: (proxy).construct: no object"},
      {"var n = 0; var p = new Proxy({}, { enumerate() { n++; return [][Symbol.iterator]() } }); for (var k in p) {}"
       " print(n)",
       "1"},
  };
  RunCases(cases);
}

// A trap's answer is compared with the real target, and one that contradicts a fixed property or a
// non-extensible target throws an error naming the trap. Most targets here come from
// Object.defineProperty with only a value, which leaves the property non-writable, non-enumerable
// and non-configurable. Revoking twice is accepted, and a revoked proxy then reports that its
// handler is gone and can serve neither as target nor as handler of a new one.
TEST(ObjectBuiltinsTest, ProxyInvariantsAndRevocation) {
  // Some rows show the permitted side of a rule: a get trap may answer for a fixed property if it
  // returns the same value, 1. A descriptor returned by a trap is completed with false for absent
  // flags, so { value: 1, configurable: true } reads back as "1 false false true"; it is accepted
  // because the target's own k is configurable. A trap supplied through a getter on the handler
  // counts as no function.
  static const CASE cases[] = {
      {"var r = Proxy.revocable({}, {}); r.revoke(); r.revoke(); r.proxy.x", "!TypeError: (proxy).get: handler is not an object"},
      {"var r = Proxy.revocable({}, {}); r.revoke(); r.proxy.x = 1", "!TypeError: (proxy).set: handler is not an object"},
      {"var r = Proxy.revocable({}, {}); r.revoke(); new Proxy(r.proxy, {})", "!TypeError: target is a revoked proxy"},
      {"var r = Proxy.revocable({}, {}); r.revoke(); new Proxy({}, r.proxy)", "!TypeError: handler is a revoked proxy"},
      {"Proxy({}, {})", "!TypeError: no new.target"},
      {"new Proxy(1, {})", "!TypeError: target is not an object"},
      {"new Proxy({}, null)", "!TypeError: handler is not an object"},
      {"new Proxy({}, { get: null }).x", "!TypeError: (proxy).get: no function"},
      {"new Proxy({}, { get get() { return function () { return 1 } } }).x", "!TypeError: (proxy).get: no function"},
      {"var t = Object.defineProperty({}, 'k', { value: 1 }); new Proxy(t, { get() { return 2 } }).k",
       "!TypeError: (proxy).get: different value for non-configurable, non-writable property"},
      {"var t = Object.defineProperty({}, 'k', { value: 1 }); print(new Proxy(t, { get() { return 1 } }).k)", "1"},
      {"var t = Object.defineProperty({}, 'k', { set(v) {} }); new Proxy(t, { get() { return 2 } }).k",
       "!TypeError: (proxy).get: different getter for non-configurable property"},
      {"var t = Object.defineProperty({}, 'k', { value: 1 }); var p = new Proxy(t, { set() { return true } }); p.k = 2",
       "!TypeError: (proxy).set: true for non-configurable, non-writable property with different value"},
      {"var t = Object.defineProperty({}, 'k', { value: 1 }); 'k' in new Proxy(t, { has() { return false } })",
       "!TypeError: (proxy).has: false for non-configurable property"},
      {"var t = Object.preventExtensions({ k: 1 }); 'k' in new Proxy(t, { has() { return false } })",
       "!TypeError: (proxy).has: false for property of not extensible object"},
      {"var t = Object.defineProperty({}, 'k', { value: 1 }); delete new Proxy(t, { deleteProperty() { return true } }).k",
       "!TypeError: (proxy).deleteProperty: true for non-configurable property"},
      {"Object.defineProperty(new Proxy({}, { defineProperty() { return true } }), 'k', { value: 1, configurable: false })",
       "!TypeError: (proxy).defineProperty: true with non-configurable descriptor for non-existent property"},
      {"Object.defineProperty(new Proxy(Object.preventExtensions({}), { defineProperty() { return true } }), 'k',"
       " { value: 1, configurable: true })",
       "!TypeError: (proxy).defineProperty: true with descriptor for non-existent property of non-extensible object"},
      {"var t = Object.defineProperty({}, 'k', { value: 1 });"
       " Object.getOwnPropertyDescriptor(new Proxy(t, { getOwnPropertyDescriptor() {} }), 'k')",
       "!TypeError: (proxy).getOwnPropertyDescriptor: no descriptor for non-configurable property"},
      {"var t = Object.defineProperty({}, 'k', { value: 1, writable: true });"
       " Object.defineProperty(new Proxy(t, { defineProperty() { return true } }), 'k', { writable: false })",
       "!TypeError: (proxy).defineProperty: true with non-writable descriptor for non-configurable, writable property"},
      {"var t = Object.defineProperty({}, 'k', { value: 1, writable: true }); Object.getOwnPropertyDescriptor("
       "new Proxy(t, { getOwnPropertyDescriptor() { return { value: 1 } } }), 'k')",
       "!TypeError: (proxy).getOwnPropertyDescriptor: non-writable descriptor for non-configurable, writable property"},
      {"Object.getOwnPropertyDescriptor(new Proxy({}, { getOwnPropertyDescriptor() { return { value: 1 } } }), 'k')",
       "!TypeError: (proxy).getOwnPropertyDescriptor: non-configurable descriptor for non-existent property"},
      {"var d = Object.getOwnPropertyDescriptor(new Proxy({ k: 0 }, { getOwnPropertyDescriptor() {"
       " return { value: 1, configurable: true } } }), 'k'); print(d.value, d.writable, d.enumerable, d.configurable)",
       "1 false false true"},
      {"Object.getPrototypeOf(new Proxy({}, { getPrototypeOf() { return 1 } }))",
       "!TypeError: (proxy).getPrototypeOf: neither object nor null"},
      {"Object.getPrototypeOf(new Proxy(Object.preventExtensions({}), { getPrototypeOf() { return null } }))",
       "!TypeError: (proxy).getPrototypeOf: different prototype for non-extensible object"},
      {"Object.isExtensible(new Proxy({}, { isExtensible() { return false } }))",
       "!TypeError: (proxy).isExtensible: false for extensible object"},
      {"Object.preventExtensions(new Proxy({}, { preventExtensions() { return true } }))",
       "!TypeError: (proxy).preventExtensions: true for extensible object"},
      {"Object.keys(new Proxy({}, { ownKeys() { return [1] } }))",
       "!TypeError: (proxy).ownKeys: key is neither string nor symbol"},
      {"Object.keys(new Proxy(Object.defineProperty({}, 'k', { value: 1 }), { ownKeys() { return [] } }))",
       "!TypeError: (proxy).ownKeys: no key for non-configurable property"},
      {"Object.getOwnPropertyNames(new Proxy(Object.preventExtensions({}), { ownKeys() { return ['x'] } }))",
       "!TypeError: (proxy).ownKeys: key for non-existent property of non-extensible object"},
      // Both kinds of key listed for a non-extensible target pass walks of either kind.
      {"var s = Symbol('s'); var t = { a: 1 }; t[s] = 2; Object.preventExtensions(t);"
       " var p = new Proxy(t, { ownKeys() { return ['a', s] } });"
       " print(Object.getOwnPropertyNames(p).join(), Object.getOwnPropertySymbols(p).length, Reflect.ownKeys(p).length)",
       "a 1 2"},
      // The answer is checked whole, whichever kind of key the walk asks for,
      // and a key listed twice is refused.
      {"var s = Symbol('s'); Object.getOwnPropertyNames(new Proxy(Object.defineProperty({}, s, { value: 1 }),"
       " { ownKeys() { return [] } }))",
       "!TypeError: (proxy).ownKeys: no key for non-configurable property"},
      {"Object.getOwnPropertySymbols(new Proxy(Object.defineProperty({}, 'k', { value: 1 }), { ownKeys() { return [] } }))",
       "!TypeError: (proxy).ownKeys: no key for non-configurable property"},
      {"Object.getOwnPropertyNames(new Proxy(Object.preventExtensions({}), { ownKeys() { return [Symbol('s')] } }))",
       "!TypeError: (proxy).ownKeys: key for non-existent property of non-extensible object"},
      {"Reflect.ownKeys(new Proxy({}, { ownKeys() { return ['a', 'b', 'a'] } }))", "!TypeError: (proxy).ownKeys: duplicate key"},
      {"var s = Symbol('s'); Object.getOwnPropertyNames(new Proxy({}, { ownKeys() { return [s, s] } }))",
       "!TypeError: (proxy).ownKeys: duplicate key"},
      // A String object's characters read through a proxy or a prototype link.
      {"var s = new String('str'); print(new Proxy(new Proxy(s, {}), {})[0], Object.create(s)[1], Reflect.get(s, 2, {}))",
       "s t r"},
  };
  RunCases(cases);
}

// A refused operation is reported as false, as with a frozen object or a second definition of 'x',
// whereas a malformed argument throws. Absent arguments are told apart from undefined, so
// Reflect.set without a value is an error. The receiver argument becomes this in accessors: the
// getter reads v from { v: 5 }, and the setter leaves its mark on r instead of on the object that
// holds it.
TEST(ObjectBuiltinsTest, ReflectFunctions) {
  // Arguments to print are evaluated from left to right, and some rows rely on it:
  // Reflect.setPrototypeOf(o, null) is false only because Reflect.preventExtensions(o) ran earlier
  // in the same call. Own keys come with the index 0 ahead of 'b', although 'b' was written first,
  // and the symbol last. With F as new target, G still runs as the body but the object inherits
  // from F.prototype.
  static const CASE cases[] = {
      {"Reflect.set({}, 'k')", "!TypeError: no value"},
      {"Reflect.get({})", "!TypeError: no key"},
      {"Reflect.get(1, 'a')", "!TypeError: target is not an object"},
      {"Reflect.apply(1, null, [])", "!TypeError: target is not a function"},
      {"Reflect.apply(function () {}, null)",
       "!TypeError: argumentsList is not an object"},
      {"Reflect.construct(function () {}, [], 1)", "!TypeError: newTarget is not a function"},
      {"Reflect.defineProperty({}, 'a', 1)", "!TypeError: invalid descriptor"},
      {"Reflect.setPrototypeOf({}, 1)", "!TypeError: invalid prototype"},
      {"var o = { get g() { return this.v } }; print(Reflect.get(o, 'g', { v: 5 }), Reflect.get(o, 'none'))",
       "5 undefined"},
      {"var o = {}; print(Reflect.set(o, 'a', 1), o.a, Reflect.set(Object.freeze({}), 'a', 1),"
       " Reflect.has(o, 'a'), Reflect.deleteProperty(o, 'a'), Reflect.has(o, 'a'))",
       "true 1 false true true false"},
      {"var r = {}; Reflect.set({ set s(v) { this.got = v } }, 's', 3, r); print(r.got)", "3"},
      {"print(Reflect.apply(function (a, b) { return this.k + a + b }, { k: 1 }, [2, 3]),"
       " Reflect.construct(function (a) { this.a = a }, [4]).a)",
       "6 4"},
      {"function F() {} function G() { this.n = new.target === F } var o = Reflect.construct(G, [], F);"
       " print(o.n, Object.getPrototypeOf(o) === F.prototype)",
       "true true"},
      {"var o = {}; print(Reflect.defineProperty(o, 'x', { value: 1 }), Reflect.defineProperty(o, 'x', { value: 2 }),"
       " Reflect.getOwnPropertyDescriptor(o, 'x').writable, Reflect.getOwnPropertyDescriptor(o, 'y'))",
       "true false false undefined"},
      {"var s = Symbol(); var o = { b: 1, 0: 2 }; o[s] = 1; var k = Reflect.ownKeys(o); print(k.length, k[0], k[1],"
       " k[2] === s)",
       "3 0 b true"},
      {"var o = {}; print(Reflect.isExtensible(o), Reflect.preventExtensions(o), Reflect.isExtensible(o),"
       " Reflect.getPrototypeOf(o) === Object.prototype, Reflect.setPrototypeOf(o, null))",
       "true true false true false"},
      {"print(Reflect[Symbol.toStringTag], Object.prototype.toString.call(Reflect), typeof Reflect.enumerate)",
       "Reflect [object Reflect] function"},
  };
  RunCases(cases);
}

// A million proxies deep: the native stack guard ends the recursion with a
// RangeError, and the machine stays usable.
TEST(ObjectBuiltinsTest, DeepProxyChainsThrowRangeError) {
  // A collection at every allocation would take hours over a million proxies.
  if (fxTortureCollects()) GTEST_SKIP();
  shell::SHELL sh(120);
  // Has to stop the test here, as the machine is written to just below.
  ASSERT_NE(sh.the, nullptr);
  // The heap grows a million cells at a time, as a host sizes a machine for
  // large scripts: growing by the shell's small steps collects quadratically.
  sh.the->minimumHeapCount = 1 << 20;
  // Each new proxy takes the previous one as its target, and one empty handler serves the whole
  // chain. With no trap to answer, an operation on p is handed from target to target, a million
  // levels down.
  ASSERT_TRUE(sh.Run("var p = {}, h = {}; for (var i = 0; i < 1000000; i++) p = new Proxy(p, h);")) << sh.error;
  // Different operations descend through different proxy functions, so a stack check in one of
  // them says nothing about the others.
  static const char* const operations[] = {"p.x", "p.x = 1", "'x' in p", "delete p.x", "Object.keys(p)",
                                           "Object.getPrototypeOf(p)", "Object.isExtensible(p)"};
  // The same machine is used throughout, so from the second operation on each run also shows that
  // the overflow before it left the machine able to run scripts.
  for (const char* operation : operations) {
    EXPECT_FALSE(sh.Run(operation)) << operation;
    EXPECT_EQ(sh.error, "RangeError: stack overflow") << operation;
  }
  // Leaves only the text of the last script for the comparison at the end.
  sh.output.clear();
  // Clearing p drops the script's hold on the chain, so the collection that follows has a million
  // dead proxies to deal with. The new proxy then shows that forwarding through an empty handler
  // still works after the overflows and the collection.
  ASSERT_TRUE(sh.Run("p = null; $262.gc(); print(new Proxy({ a: 1 }, {}).a)")) << sh.error;
  // Compared as written, with print's newline, since this test does not go through RunCases and
  // its trimming.
  EXPECT_EQ(sh.output, "1\n");
}

}  // namespace
