// The Math object: argument reading, integer results of the rounding
// functions, the scan of max and min, and the generator's range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "ShellCases.h"
#include "ShellKit.h"

namespace {

using shell::CASE;
using shell::RunCases;

// Halves round up, so 2.5 gives 3 and -2.5 gives -2. 0.49999999999999994 must give 0, although
// adding 0.5 to it in doubles already makes 1, so a plain floor(x + 0.5) would fail. 1 /
// Math.round(-0.2) shows that a zero result carries no minus sign.
TEST(MathTest, FunctionsAnswerAsTheCLibraryAndTheRoundingRules) {
  shell::SHELL sh{600};
  ASSERT_NE(sh.the, nullptr);
  // Results past 32 bits must stay whole, as for trunc(2147483648.5). imul and clz32 take the low
  // 32 bits: 4294967295 counts as -1, giving -5, and 4294967296 + 2 counts as 2, giving 30. pow(1,
  // NaN) is NaN here, where the C library's pow answers 1.
  static const CASE cases[] = {
      {"print(Math.abs(), Math.abs(-2), Math.sqrt(), Math.sqrt(16))", "NaN 2 NaN 4\n"},
      {"print(Math.ceil(1.2), Math.floor(-1.2), Math.ceil(7), Math.trunc(-4.7), Math.trunc(2147483648.5))",
       "2 -2 7 -4 2147483648\n"},
      {"print(Math.round(2.5), Math.round(-2.5), Math.round(0.49999999999999994), Math.round(Infinity))",
       "3 -2 0 Infinity\n"},
      {"print(Math.round(-0.5), 1 / Math.round(-0.2), Math.round(4503599627370495.5))", "0 Infinity 4503599627370496\n"},
      {"print(Math.sign(-3), Math.sign(NaN), Math.sign(), Math.sign(0.001))", "-1 NaN NaN 1\n"},
      {"print(Math.max(), Math.min(), Math.max(1, 3, 2), Math.min(1, -3, 2))", "-Infinity Infinity 3 -3\n"},
      {"print(Math.hypot(), Math.hypot(3, 4), Math.hypot(-3), Math.hypot(1, 2, 2))", "0 5 3 3\n"},
      {"print(Math.imul(4294967295, 5), Math.imul(), Math.imul(65536, 65536), Math.imul(-2, 3))", "-5 0 0 -6\n"},
      {"print(Math.clz32(1), Math.clz32(0), Math.clz32(), Math.clz32(-1), Math.clz32(4294967296 + 2))",
       "31 32 32 0 30\n"},
      {"print(Math.fround(5.5), Math.fround(5.05), Math.fround(0.1))", "5.5 5.050000190734863 0.10000000149011612\n"},
      {"print(Math.pow(2, 10), Math.pow(1, NaN), Math.pow(1, Infinity), Math.pow(-1, -Infinity), Math.pow(NaN, 0), "
       "Math.pow(2))",
       "1024 NaN NaN NaN 1 NaN\n"},
      {"print(Math.atan2(1, 1), Math.atan2(1), Math.exp(0), Math.log(1), Math.log2(8), Math.log10(1000))",
       "0.7853981633974483 NaN 1 0 3 3\n"},
      {"print(Math.cbrt(0), Math.expm1(0), Math.log1p(0), Math.cosh(0), Math.tanh(0), Math.asinh(0))",
       "0 0 0 1 0 0\n"},
  };
  RunCases(sh, cases, std::size(cases));
}

// The counter in valueOf shows which arguments were read. With o after the NaN it stays 0; with o
// on both sides it is 1, from the first alone.
TEST(MathTest, MaxAndMinStopAtTheFirstNaN) {
  shell::SHELL sh{600};
  ASSERT_NE(sh.the, nullptr);
  static const CASE cases[] = {
      {"var n = 0; var o = {valueOf() { n++; return 1 }}; print(Math.max(1, NaN, o), n)", "NaN 0\n"},
      {"var n = 0; var o = {valueOf() { n++; return 9 }}; print(Math.min(o, NaN, o), n)", "NaN 1\n"},
      {"var seen = []; var o = k => ({valueOf() { seen.push(k); return k }}); Math.max(o(1), o(2), o(3)); "
       "print(seen.join())",
       "1,2,3\n"},
      {"try { Math.abs({valueOf() { throw new RangeError('v') }}) } catch (e) { print(e.name, e.message) }",
       "RangeError v\n"},
  };
  RunCases(sh, cases, std::size(cases));
}

TEST(MathTest, ConstantsAreReadOnlyAndFunctionsHaveTheirLengths) {
  shell::SHELL sh{600};
  ASSERT_NE(sh.the, nullptr);
  // The assignment to Math.PI is dropped without an exception, and delete answers false.
  static const CASE cases[] = {
      {"Math.PI = 3; print(Math.PI, Math.E, Math.SQRT2, Math.LN2)",
       "3.141592653589793 2.718281828459045 1.4142135623730951 0.6931471805599453\n"},
      {"print(delete Math.PI, Math.PI)", "false 3.141592653589793\n"},
      {"print(Math.max.length, Math.hypot.length, Math.random.length, Math.round.name, '' + Math)",
       "2 2 0 round [object Math]\n"},
      {"var keys = []; for (var k in Math) keys.push(k); print(keys.length)", "0\n"},
  };
  RunCases(sh, cases, std::size(cases));
}

TEST(MathTest, RandomStaysInItsRange) {
  shell::SHELL sh{600};
  ASSERT_NE(sh.the, nullptr);
  // The negated range test also counts a NaN as bad, which r < 0 || r >= 1 would let through. low
  // and high start at opposite ends, so the first draws replace them. With 20000 even, independent
  // draws, the chance that none falls below 0.01 is 0.99 to the power 20000, far too small to make
  // the test fail now and then.
  ASSERT_TRUE(sh.Run("var bad = 0, low = 1, high = 0; for (var i = 0; i < 20000; i++) { var r = Math.random(); "
                     "if (!(r >= 0 && r < 1)) bad++; if (r < low) low = r; if (r > high) high = r } "
                     "print(bad, low < 0.01, high > 0.99)"))
      << sh.error;
  EXPECT_EQ(sh.output, "0 true true\n");
}

}  // namespace
