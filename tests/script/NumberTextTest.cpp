// Numbers to text and back: the layouts of each mode, the whole-text and
// prefix readers, and both directions checked against glibc on many values.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "ScriptKit.h"

namespace {

class NumberText : public ::testing::Test {
protected:
  void SetUp() override { dtoa = fxNew_dtoa(); }
  void TearDown() override { fxDelete_dtoa(dtoa); }

  std::string Write(double value, char mode = 0, int precision = 0, int size = 256) {
    std::vector<sxUnit> buffer(size_t(size) + 1, 0xFFFF);
    std::string text = Narrow(Text(fxNumberToString(dtoa, value, buffer.data(), size, mode, precision)));
    EXPECT_EQ(buffer[size_t(size)], 0xFFFF);  // nothing past the given size
    return text;
  }
  double Read(const std::u16string& text, int whole) {
    return fxStringToNumber(dtoa, text.data(), int32_t(text.size()), whole);
  }

  sxDtoa* dtoa = nullptr;
};

bool SameDouble(double a, double b) {
  uint64_t x, y;
  std::memcpy(&x, &a, 8);
  std::memcpy(&y, &b, 8);
  return x == y || (std::isnan(a) && std::isnan(b));
}

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// glibc's shortest round trip: the fewest significant digits whose
// correctly rounded text reads back as the same double.
std::string GlibcShortest(double v, int* exponent) {
  char text[64];
  for (int p = 1; p <= 17; p++) {
    std::snprintf(text, sizeof text, "%.*e", p - 1, v);
    if (std::strtod(text, nullptr) == v) break;
  }
  std::string digits;
  const char* at = text;
  if (*at == '-') at++;
  for (; *at != 'e'; at++)
    if (*at != '.') digits += *at;
  *exponent = std::atoi(at + 1) + 1;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return digits;
}

double RandomDouble(std::mt19937_64& random) {
  for (;;) {
    uint64_t bits = random();
    double v;
    std::memcpy(&v, &bits, 8);
    if (std::isfinite(v)) return v;
  }
}

}  // namespace

TEST_F(NumberText, ShortestLayout) {
  struct CASE {
    double value;
    const char* text;
  } cases[] = {
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {1e-7, "1e-7"},
      {0.000001, "0.000001"},
      {-0.0, "0"},
      {NAN, "NaN"},
      {-INFINITY, "-Infinity"},
      {INFINITY, "Infinity"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {0.1, "0.1"},
      {-123.456, "-123.456"},
      {100, "100"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {9007199254740993.0, "9007199254740992"},
      {123456789012345680000.0, "123456789012345680000"},
      {1.5e-6, "0.0000015"},
      {4.35, "4.35"},
  };
  for (const CASE& c : cases) EXPECT_EQ(Write(c.value), c.text) << c.text;
}

TEST_F(NumberText, FixedExponentialAndPrecisionLayouts) {
  struct CASE {
    double value;
    char mode;
    int precision;
    const char* text;
  } cases[] = {
      {0, 'e', 2, "0.00e+0"},       {123.456, 'e', 0, "1e+2"},       {1.5, 'e', 3, "1.500e+0"},
      {1.5e-7, 'e', 1, "1.5e-7"},   {-0.0001, 'f', 2, "-0.00"},      {-0.0, 'f', 2, "0.00"},
      {0.7, 'f', 0, "1"},           {0.3, 'f', 0, "0"},              {0.007, 'f', 2, "0.01"},
      {1e300, 'f', 2, ""},          {1.005, 'f', 2, "1.00"},         {2.5, 'f', 0, "3"},
      {123.456, 'f', 1, "123.5"},   {1e-10, 'f', 3, "0.000"},        {99.99, 'f', 1, "100.0"},
      {1.5, 'g', 4, "1.500"},       {1.5e30, 'g', 4, "1.500e+30"},   {0.05, 'g', 2, "0.050"},
      {123, 'g', 3, "123"},         {123, 'g', 2, "1.2e+2"},         {0.000001234, 'g', 2, "0.0000012"},
      {0.0000001234, 'g', 2, "1.2e-7"}, {9.99, 'g', 2, "10"},        {1e21, 'g', 0, "1e+21"},
      {0.1, 'g', 0, "0.1"},         {INFINITY, 'f', 2, "Infinity"}, {NAN, 'e', 3, "NaN"},
      {-2.5, 'e', 0, "-3e+0"},      {1, 'f', -5, "1"},
  };
  for (const CASE& c : cases)
    EXPECT_EQ(Write(c.value, c.mode, c.precision), c.text) << c.value << " " << c.mode << c.precision;
}

TEST_F(NumberText, PrecisionIsClampedAndTextThatDoesNotFitIsEmpty) {
  std::string wide = Write(1.0 / 3, 'f', 1100, 1200);
  EXPECT_EQ(wide.size(), 1102u);
  EXPECT_EQ(wide.substr(0, 20), "0.333333333333333314");
  EXPECT_EQ(Write(1.0 / 3, 'f', 2000000000, 1200), wide);
  EXPECT_EQ(Write(123.0, 0, 0, 4), "123");
  EXPECT_EQ(Write(1234.0, 0, 0, 4), "");
  // The exponent part counts as five units when fitting is judged.
  EXPECT_EQ(Write(1e21, 0, 0, 6), "");
  EXPECT_EQ(Write(1e21, 0, 0, 7), "1e+21");
}

TEST_F(NumberText, IntegerText) {
  sxUnit buffer[16];
  EXPECT_EQ(Text(fxIntegerToString(-2147483647 - 1, buffer, 16)), u"-2147483648");
  EXPECT_EQ(Text(fxIntegerToString(0, buffer, 16)), u"0");
  EXPECT_EQ(Text(fxIntegerToString(2147483647, buffer, 16)), u"2147483647");
  EXPECT_EQ(Text(fxIntegerToString(-7, buffer, 15)), u"-7");
  EXPECT_EQ(Text(fxIntegerToString(-7, buffer, 14)), u"");
}

TEST_F(NumberText, WholeAndPrefixReading) {
  struct CASE {
    std::u16string text;
    double whole;
    double prefix;
  } cases[] = {
      {u"", 0, NAN},
      {u"  ", 0, NAN},
      {u" 12 ", 12, 12},
      {u"12\n", 12, 12},
      {u"0x1F", 31, 0},
      {u"0X1f", 31, 0},
      {u"0b101", 5, 0},
      {u"0o17", 15, 0},
      {u"0x", 0, 0},
      {u"0x1G", NAN, 0},
      {u"-0x10", NAN, -0.0},
      {u"1e", NAN, 1},
      {u"1e+", NAN, 1},
      {u"Inf", INFINITY, INFINITY},
      {u"INFINITY", INFINITY, INFINITY},
      {u"infinity", NAN, NAN},
      {u"+Infinity", INFINITY, INFINITY},
      {u"-Infinity", -INFINITY, -INFINITY},
      {u"12abc", NAN, 12},
      {u".5x", NAN, 0.5},
      {u".5", 0.5, 0.5},
      {u"5.", 5, 5},
      {u".", NAN, NAN},
      {u"abc", NAN, NAN},
      {u"+", NAN, NAN},
      {u"NaN", NAN, NAN},
      {u"12\u20AC", NAN, NAN},
      {std::u16string(u"12\0abc", 6), 12, 12},
      {u"\u00A012\u00A0", 12, 12},
      {u"\u300012", 12, 12},     // a wide space before the window is skipped
      {u"12\u3000", NAN, NAN},   // inside it, a wide unit is no number
      {u"1" + std::u16string(70, u'0'), 1e70, 1e70},
      {u"0." + std::u16string(400, u'0') + u"1e400", 0.1, 0.1},
      {u"1e-400", 0, 0},
      {u"-1e-400", -0.0, -0.0},
      {u"1e400", INFINITY, INFINITY},
      {u"2.4703282292062328e-324", 5e-324, 5e-324},
      {u"2.4703282292062327e-324", 0, 0},
  };
  for (const CASE& c : cases) {
    EXPECT_TRUE(SameDouble(Read(c.text, 1), c.whole)) << Narrow(c.text) << " whole " << Read(c.text, 1);
    EXPECT_TRUE(SameDouble(Read(c.text, 0), c.prefix)) << Narrow(c.text) << " prefix " << Read(c.text, 0);
  }
}

TEST_F(NumberText, NaNGroupsSetTheFractionBits) {
  const char* end;
  double v = strtodbl(dtoa, "nan(1 2 3)x", &end);
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  EXPECT_TRUE(std::isnan(v));
  EXPECT_EQ(bits & 0xFFFFFFFFFFFFF, 0x123u);
  EXPECT_STREQ(end, "x");
  v = strtodbl(dtoa, "NaN(12g)", &end);
  EXPECT_TRUE(std::isnan(v));
  EXPECT_STREQ(end, "(12g)");  // a malformed group is not taken
  v = strtodbl(dtoa, "x1", &end);
  EXPECT_TRUE(std::isnan(v));
  EXPECT_STREQ(end, "x1");
}

// The shortest text of a million doubles: the digits glibc's shortest
// correctly rounded form gives, and our reader gives the double back.
TEST_F(NumberText, ShortestTextOfAMillionDoublesMatchesGlibcAndReadsBack) {
  std::mt19937_64 random(2026);
  int mismatches = 0;
  for (int i = 0; i < 1000000; i++) {
    double v = i % 2 ? RandomDouble(random) : std::ldexp(double(random() >> 11), -int(random() % 120));
    int e, sign;
    char* end;
    std::string ours = _dtoa(dtoa, v, 0, 0, &e, &sign, &end);
    int theirExponent;
    std::string theirs = GlibcShortest(v, &theirExponent);
    if (v != 0 && (ours != theirs || e != theirExponent)) {
      if (++mismatches < 10) ADD_FAILURE() << v << ": " << ours << "e" << e << " vs " << theirs << "e" << theirExponent;
    }
    std::string text = Write(v);
    double back = Read(Wide(text), 1);
    if (!SameDouble(back, v == 0 ? 0.0 : v) && ++mismatches < 10) ADD_FAILURE() << text << " read back " << back;
  }
  EXPECT_EQ(mismatches, 0);
}

// Correct rounding of text to number: random decimal texts, and texts at
// and beside the exact halfway point between two doubles, against glibc.
TEST_F(NumberText, ReadingRoundsLikeGlibcStrtod) {
  std::mt19937_64 random(48);
  int mismatches = 0;
  auto check = [&](const std::string& text) {
    const char *ourEnd, *theirEnd;
    char* theirs;
    double ours = strtodbl(dtoa, text.c_str(), &ourEnd);
    double expected = std::strtod(text.c_str(), &theirs);
    theirEnd = theirs;
    if ((!SameDouble(ours, expected) || ourEnd != theirEnd) && ++mismatches < 10)
      ADD_FAILURE() << text << ": " << ours << " vs " << expected;
  };
  for (int i = 0; i < 100000; i++) {
    std::string text;
    int digits = 1 + int(random() % (i % 10 ? 20 : 900));
    for (int d = 0; d < digits; d++) text += char('0' + random() % 10);
    if (random() % 2) text.insert(random() % text.size(), ".");
    text += "e" + std::to_string(int(random() % 700) - 350);
    check(text);
  }
  for (int i = 0; i < 20000; i++) {
    double v = RandomDouble(random);
    v = std::fabs(v);
    if (v == 0 || std::isinf(std::nextafter(v, INFINITY))) continue;
    long double mid = ((long double)v + (long double)std::nextafter(v, INFINITY)) / 2;
    char text[1200];
    std::snprintf(text, sizeof text, "%.800Le", mid);  // exact: the midpoint has few digits
    std::string exact = text;
    check(exact);
    size_t e = exact.find('e');
    size_t last = exact.find_last_not_of('0', e - 1);
    std::string trimmed = exact.substr(0, last + 1) + exact.substr(e);
    check(trimmed);
    std::string above = exact.substr(0, e) + "1" + exact.substr(e);  // just past the midpoint
    check(above);
  }
  EXPECT_EQ(mismatches, 0);
}

namespace {

// Digits cut at a place, then one added in the last place kept (the sign
// and point stay); false when the carry runs past the first digit.
bool AddOneInLastPlace(std::string& text) {
  for (int at = int(text.size()) - 1; at >= 0; at--) {
    if (text[at] == '.' || text[at] == '-') continue;
    if (text[at] != '9') {
      text[at]++;
      return true;
    }
    text[at] = '0';
  }
  return false;
}

// Whether the exact digits after the cut are a 5 and zeros only.
bool ExactTie(const std::string& after) {
  return !after.empty() && after[0] == '5' && after.find_first_not_of('0', 1) == std::string::npos;
}

}  // namespace

// Fixed digit counts against glibc's printf on random doubles. Where the
// exact value lies halfway, glibc keeps the even digit and ours rounds the
// magnitude up, as toFixed, toExponential and toPrecision ask.
TEST_F(NumberText, ExponentialAndFixedLayoutsMatchGlibcPrintf) {
  std::mt19937_64 random(99);
  int mismatches = 0;
  for (int i = 0; i < 200000; i++) {
    double v = RandomDouble(random);
    int precision = int(random() % 21);
    char theirs[512];
    std::snprintf(theirs, sizeof theirs, "%.*e", precision, v);
    // glibc writes at least two exponent digits; ours writes them bare.
    std::string expected = theirs;
    char exactText[1200];
    std::snprintf(exactText, sizeof exactText, "%.900e", v);
    std::string exactE = exactText;
    size_t point = exactE.find('.');
    if (ExactTie(exactE.substr(point + 1 + size_t(precision), exactE.find('e') - point - 1 - size_t(precision)))) {
      std::string up = exactE.substr(0, precision ? point + 1 + size_t(precision) : point);
      if (!AddOneInLastPlace(up)) continue;
      expected = up + exactE.substr(exactE.find('e'));
    }
    size_t e = expected.find('e');
    int exponent = std::atoi(expected.c_str() + e + 1);
    expected = expected.substr(0, e + 1) + (exponent < 0 ? "-" : "+") + std::to_string(std::abs(exponent));
    std::string ours = Write(v, 'e', precision);
    if (ours != expected && ++mismatches < 10) ADD_FAILURE() << ours << " vs " << expected;
    double small = std::ldexp(double(random() >> 11), -int(random() % 80));
    if (random() % 2) small = -small;
    if (small == 0 || std::fabs(small) >= 1e21) continue;
    // An exact tie at the cut: glibc keeps the even digit, ours rounds the
    // magnitude up, as toFixed asks.
    std::snprintf(theirs, sizeof theirs, "%.120f", small);
    std::string exact = theirs;
    std::string after = exact.substr(exact.find('.') + 1 + size_t(precision));
    std::snprintf(theirs, sizeof theirs, "%.*f", precision, small);
    if (ExactTie(after)) {
      std::string up = exact.substr(0, exact.find('.') + (precision ? 1 + size_t(precision) : 0));
      if (!AddOneInLastPlace(up)) continue;
      std::snprintf(theirs, sizeof theirs, "%s", up.c_str());
    }
    ours = Write(small, 'f', precision);
    if (ours != theirs && ++mismatches < 10) ADD_FAILURE() << ours << " vs " << theirs;
  }
  EXPECT_EQ(mismatches, 0);
}
