/*
 * Pins down TEXT::Format, a formatter with printf-like patterns, and the number helpers around it,
 * from Stringize and HexToBin to Numerize and Clamp. Many cases record where the results differ
 * from C printf, so they are the reference when the formatter is changed. F runs one pattern on a
 * fresh TEXT and returns the result as a std::string, which lets most tests read as pattern,
 * arguments and expected text. The decimal separator and the LC_TIME locale are process-wide, so
 * the tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "core/Text.h"

namespace {

// Built from count, not up to the first zero, so a wrong length shows up in the comparison.
std::string S(const TEXT<char>& t) { return std::string(t.data, t.count); }
std::u16string U(const TEXT<char16_t>& t) { return std::u16string(t.data, t.count); }

template<class... A> std::string F(const char* pattern, A... args) {
  TEXT<char> t;
  t.Format(pattern, args...);
  // Format must leave a zero just past count; checking it here covers each pattern that goes
  // through F.
  EXPECT_EQ(t.data[t.count], 0);
  return S(t);
}

}  // namespace

TEST(Format, IntegersAndPadding) {
  EXPECT_EQ(F("%d", 0), "0");
  EXPECT_EQ(F("%d", -42), "-42");
  // Zeros are put before the sign, where C printf would give -0042.
  EXPECT_EQ(F("%05d", -42), "00-42");
  EXPECT_EQ(F("%5d", -42), "  -42");
  EXPECT_EQ(F("%4d%%", 7), "   7%");
  EXPECT_EQ(F("%1d", 123), "123");
  // Written as a subtraction because 9223372036854775808 does not fit a long literal.
  EXPECT_EQ(F("%ld", -9223372036854775807L - 1), "-9223372036854775808");
  EXPECT_EQ(F("%d", int(0x80000000)), "-2147483648");
  EXPECT_EQ(F("#%06x", 0xFF00), "#00FF00");
  EXPECT_EQ(F("%lx", 0x123456789UL), "123456789");
  EXPECT_EQ(F("%x", 0), "0");
  EXPECT_EQ(F("%x", 0xFFFFFFFFu), "FFFFFFFF");
  EXPECT_EQ(F("a%db%dc", 1, 2), "a1b2c");
}

TEST(Format, FixedPoint) {
  struct Case {
    const char* pattern;
    double value;
    const char* expect;
  };
  // Without a precision at most five decimals appear and trailing zeros are dropped; with one they
  // stay, as in 2.50. Digits are cut, not rounded, in cases such as 1023.96 to 1023.9, though
  // 0.0005 with three decimals comes out as 0.001. The width counts only the places before the
  // separator: %06.2f gives 000003.14, six digits and then the fraction. A precision of 30 is
  // capped.
  for (const Case& c : std::vector<Case>{{"%f", 2.5, "2.5"},
                                         {"%f", 2.0, "2"},
                                         {"%f", 2.05, "2.05"},
                                         {"%f", -1.25, "-1.25"},
                                         {"%f", 1.9999999, "1.99999"},
                                         {"%.2f", 2.5, "2.50"},
                                         {"%.1f", 1023.96, "1023.9"},
                                         {"%.0f", 2.7, "2"},
                                         {"%.f", 2.7, "2"},
                                         {"%6.2f", 3.14159, "     3.14"},
                                         {"%06.2f", 3.14159, "000003.14"},
                                         {"%f", 0.0, "0"},
                                         {"%.3f", 0.0005, "0.001"},
                                         {"%.30f", 0.5, "0.500000000000000000"}}) {
    EXPECT_EQ(F(c.pattern, c.value), c.expect) << c.pattern << " " << c.value;
  }
  // Huge and non-finite values do not crash.
  EXPECT_EQ(F("%.1f", 1e20), "100000000000000000000.0");
  // 1e300 has 301 digits, and the largest double has 309 plus its sign, so a fixed buffer sized
  // for everyday numbers would not do.
  EXPECT_EQ(F("%f", 1e300).size(), 301u);
  EXPECT_EQ(F("%f", -1.7976931348623157e308).size(), 310u);
  // Which text stands for these values is left open; only that something is written is checked.
  EXPECT_FALSE(F("%f", NAN).empty());
  EXPECT_FALSE(F("%f", -INFINITY).empty());
}

TEST(Format, DecimalSeparatorIsRead) {
  int old = LayDecimalSeparator();
  EXPECT_EQ(old, '.');
  SetDecimalSeparator(',');
  std::string s = F("%.2f", 1.5);
  // Restored before the comparison, so later tests find the old separator whatever the outcome.
  SetDecimalSeparator(old);
  EXPECT_EQ(s, "1,50");
}

TEST(Format, Strings) {
  EXPECT_EQ(F("[%s]", "abc"), "[abc]");
  EXPECT_EQ(F("[%.3s]", "abcdef"), "[abc]");
  // A width has no effect on strings, and a precision only shortens them.
  EXPECT_EQ(F("[%5s]", "ab"), "[ab]");
  EXPECT_EQ(F("[%.9s]", "ab"), "[ab]");
  EXPECT_EQ(F("[%s]", static_cast<const char*>(nullptr)), "[]");
  const char16_t euro[] = {'x', 0x20AC, 0};
  EXPECT_EQ(F("%ls", euro), std::string("x\xAC"));  // low byte of each unit

  TEXT<char16_t> w;
  // In a 16-bit target %s widens each byte, so E9 becomes U+00E9, while %ls takes 16-bit units as
  // they are.
  w.Format(u"%s|%ls|%d", "\xE9t\xE9", u"\u20AC", 5);
  EXPECT_EQ(U(w), u"\u00E9t\u00E9|\u20AC|5");
  w.Format(u"%.2ls", u"abc");
  EXPECT_EQ(U(w), u"ab");
}

TEST(Format, UnknownDirectiveTruncates) {
  // Output ends at the first directive Format does not know, and the rest of the pattern is
  // dropped with it. That includes %c, %e, %i and %u, which C printf accepts, and a lone % at the
  // end.
  for (const char* p : {"ab%Xcd", "ab%ccd", "ab%ecd", "ab%icd", "ab%ucd", "ab%5gcd", "ab%"})
    EXPECT_EQ(F(p, 1), "ab") << p;
  TEXT<char16_t> w;
  w.Format(u"x%d%p%d", 1, 2);
  EXPECT_EQ(U(w), u"x1");
}

TEST(Format, Times) {
  time_t now = 1700000000;
  struct tm local;
  localtime_r(&now, &local);
  char expect[64];
  // The expected text comes from the same local time, so the test holds in any time zone.
  strftime(expect, sizeof expect, "%Y-%m-%d %H:%M", &local);
  EXPECT_EQ(F("(%t[%Y-%m-%d %H:%M])", long(now)), std::string("(") + expect + ")");
  EXPECT_EQ(F("<%t>", long(now)), "<>");  // no pattern
  EXPECT_EQ(F("<%t[%Y]>", 0L), "<>");    // time 0 writes nothing
  // A pattern without its closing bracket runs to the end of the text.
  EXPECT_EQ(F("%t[%Y", long(now)), std::to_string(local.tm_year + 1900));  // unclosed

  TEXT<char16_t> w;
  w.Format(u"%ls (%t[%Y])", u"name", long(now));
  std::string year = std::to_string(local.tm_year + 1900);
  EXPECT_EQ(U(w), u"name (" + std::u16string(year.begin(), year.end()) + u")");
}

// The locale's date form always shows the whole year, also where the
// locale writes two digits (the C locale's %m/%d/%y).
TEST(Format, LocaleDatesShowTheWholeYear) {
  time_t now = 1700000000;
  struct tm local;
  localtime_r(&now, &local);
  auto Expect = [&](const char* pattern) {
    char text[64];
    strftime(text, sizeof text, pattern, &local);
    return std::string(text);
  };
  // Copied into a string because later setlocale calls may overwrite the returned text.
  std::string was = setlocale(LC_TIME, nullptr);
  struct CASE {
    const char* locale;
    const char* pattern;  // what %x comes to
  } cases[] = {{"C", "%m/%d/%Y"}, {"POSIX", "%m/%d/%Y"}, {"de_DE.UTF-8", "%d.%m.%Y"}, {"en_US.UTF-8", "%m/%d/%Y"}};
  for (const CASE& c : cases) {
    if (!setlocale(LC_TIME, c.locale)) continue;  // a locale not installed
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(F("%t[%x %H:%M]", long(now)), Expect(c.pattern) + Expect(" %H:%M"));
    // The doubled percent must be taken as a pair, or the search for %x gets out of step.
    EXPECT_EQ(F("%t[100%% %x]", long(now)), Expect("100% ") + Expect(c.pattern));
  }
  setlocale(LC_TIME, was.c_str());
  EXPECT_EQ(F("%t[%y]", long(now)), Expect("%y"));  // asked for in so many words
}

TEST(Format, ArgumentMayBeTheTargetItself) {
  TEXT<char> t("abc");
  // The old buffer is read twice while the new text is written, so it has to stay intact until the
  // formatting is done.
  t.Format("%s-%s", t.data, t.data);
  EXPECT_EQ(S(t), "abc-abc");
  TEXT<char> p("%d!");
  p.Format(p.data, 5);
  EXPECT_EQ(S(p), "5!");
}

TEST(Format, HugeWidthFailsToEmpty) {
  TEXT<char> t("old");
  // On failure the old text is dropped as well, leaving an empty, terminated text; callers cannot
  // count on "old" surviving.
  t.Format("%999999999d", 1);
  EXPECT_TRUE(t.IsEmpty());
  EXPECT_EQ(t.data[0], 0);
  // This width still works, so the bound lies between the two.
  t.Format("%16777000d", 1);
  EXPECT_EQ(t.count, 16777000);
  EXPECT_EQ(t.data[t.count - 1], '1');
}

TEST(Format, NullPatternGivesEmptyText) {
  TEXT<char> t("x");
  t.Format(nullptr);
  EXPECT_TRUE(t.IsEmpty());
}

TEST(Format, StringizeAndHex) {
  // The smallest long takes a sign and 19 digits, and the terminating zero makes 21.
  char b[21];
  char16_t w[21];
  EXPECT_EQ(Stringize(-1234L, b), 5);
  EXPECT_STREQ(b, "-1234");
  EXPECT_EQ(Stringize(0L, w), 1);
  EXPECT_EQ(std::u16string(w), u"0");
  EXPECT_EQ(Stringize(-9223372036854775807L - 1, b), 20);
  EXPECT_STREQ(b, "-9223372036854775808");

  EXPECT_EQ(BinToHex(0), '0');
  EXPECT_EQ(BinToHex(9), '9');
  EXPECT_EQ(BinToHex(10), 'A');
  EXPECT_EQ(BinToHex(15), 'F');
  // Sixteen hex digits of a 64-bit value plus the terminating zero.
  char h[17];
  EXPECT_EQ(BinToHex(0UL, h), 1);
  EXPECT_STREQ(h, "0");
  EXPECT_EQ(BinToHex(~0UL, h), 16);
  EXPECT_STREQ(h, "FFFFFFFFFFFFFFFF");
  char16_t hw[17];
  EXPECT_EQ(BinToHex(0xBEEFUL, hw), 4);
  EXPECT_EQ(std::u16string(hw), u"BEEF");

  char16_t tw[64];
  // As with %t, time 0 writes nothing, but the buffer is still terminated.
  EXPECT_EQ(Stringize(0L, "%Y", tw), 0);
  EXPECT_EQ(tw[0], 0);
  EXPECT_EQ(Stringize(1700000000L, "%Y", tw), 4);
  // Names of the locale's dates come as UTF-8 and are decoded, not widened byte by byte.
  EXPECT_EQ(Stringize(1700000000L, "M\xC3\xA4rz %Y", tw), 9);
  // C3 A4 becomes one unit, so the length is 4 + 1 + 4 = 9, not the 10 bytes of the UTF-8 form.
  EXPECT_EQ(std::u16string(tw), u"M\u00E4rz 2023");
}

TEST(Format, HexToBin) {
  EXPECT_EQ(HexToBin('7'), 7);
  EXPECT_EQ(HexToBin('a'), 10);
  EXPECT_EQ(HexToBin('F'), 15);
  // Leading blanks are skipped, and the scan stops at the first character that is no hex digit.
  // The second argument limits the digits, not counting the blanks: 2 gives FF, -1 sets no limit.
  EXPECT_EQ(HexToBin("  ff00zz", -1), 0xFF00UL);
  EXPECT_EQ(HexToBin("  ff00zz", 2), 0xFFUL);
  EXPECT_EQ(HexToBin(u"  ff00zz", -1), 0xFF00UL);
  EXPECT_EQ(HexToBin(u"  ff00zz", 2), 0xFFUL);
  EXPECT_EQ(HexToBin("zz", -1), 0UL);
  // Seventeen digits are one too many for 64 bits, so the leading 1 is lost.
  EXPECT_EQ(HexToBin("123456789abcdef01", -1), 0x23456789ABCDEF01UL);  // shifted out
  const char16_t wide[] = {'1', 0x0661, 0};  // a non-ASCII digit stops the scan
  EXPECT_EQ(HexToBin(wide, -1), 1UL);
}

TEST(Format, Numerize) {
  struct Case {
    const char16_t* text;
    int separator;
    double value;
    long end;
  };
  // Separator 0 accepts a comma or a dot; with '.' the comma in "3,25" ends the number at 3. The
  // end position shows what was consumed: "7e" leaves the e unread, "7e+" takes both characters,
  // and both give 7. Blanks and a sign are passed even where no number follows, so an unmoved end
  // is no test for failure.
  for (const Case& c : std::vector<Case>{{u"  -1.5e2", '.', -150, 8},
                                         {u"3,25", 0, 3.25, 4},
                                         {u"3.25", 0, 3.25, 4},
                                         {u"3,25", '.', 3, 1},
                                         {u"7e", '.', 7, 1},
                                         {u"7e+", '.', 7, 3},
                                         {u"7E-2x", '.', 0.07, 4},
                                         {u"+12", '.', 12, 3},
                                         {u"  abc", '.', 0, 2},
                                         {u"-x", '.', 0, 1},
                                         {u".5", '.', 0.5, 2},
                                         {u"", '.', 0, 0},
                                         {u"1e300", '.', 1e300, 5},
                                         {u"2.5e-3", '.', 0.0025, 6}}) {
    const char16_t* end = nullptr;
    double v = Numerize(c.text, c.separator, &end);
    EXPECT_DOUBLE_EQ(v, c.value) << std::string(c.text, c.text + wstrlen(c.text));
    EXPECT_EQ(end - c.text, c.end) << std::string(c.text, c.text + wstrlen(c.text));
  }
  // Long digit strings stay sensible (no wrap-around).
  EXPECT_DOUBLE_EQ(Numerize(u"123456789012345678901234", '.', nullptr), 1.23456789012345678901234e23);
  EXPECT_DOUBLE_EQ(Numerize(u"0.1234567890123456789012", '.', nullptr), 0.1234567890123456789012);
  // The exponent itself is too large for a 64-bit integer and still has to come out as infinity.
  EXPECT_TRUE(std::isinf(Numerize(u"1e99999999999999999999", '.', nullptr)));
}

TEST(Format, IntegerFunctions) {
  // Exponent 0 gives the base, not 1, so this is no general power function.
  EXPECT_EQ(IntPwr(10, 0), 10);
  EXPECT_EQ(IntPwr(10, 1), 10);
  EXPECT_EQ(IntPwr(10, 3), 1000);
  EXPECT_EQ(IntPwr(2L, 40), 1L << 40);
  // Works as if 0.5 were added and the fraction then cut: -1.7 becomes -1.2 and then -1, not -2.
  EXPECT_EQ(Round(-1.7), -1);
  EXPECT_EQ(Round(1.5), 2);
  EXPECT_EQ(Round(2.49), 2);
  // With the limits crossed, the last argument wins.
  EXPECT_EQ(Clamp(5, 10, 0), 0);
  EXPECT_EQ(Clamp(-5, 0, 10), 0);
  EXPECT_EQ(Clamp(50L, 0, 10), 10L);
  EXPECT_EQ(Clamp(5, 0, 10), 5);
  EXPECT_EQ(PosVal(3, 9), 3);
  // Zero does not count as positive, so the fallback is taken.
  EXPECT_EQ(PosVal(0, 9), 9);
  EXPECT_EQ(PosVal(-2, 9), 9);
  EXPECT_EQ(MaxVal(3, 9), 9);
  EXPECT_EQ(AtLeast(12, 9), 12);
}
