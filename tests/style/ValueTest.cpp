// Numbers with units to encoded values, the value word readers and the
// keyword parser.
#include <clocale>
#include <cstdlib>
#include <string>
#include <gtest/gtest.h>

#include "html/StyleRegistry.h"
#include "style/StyleManager.h"

namespace {

// Pins how style text becomes encoded values. The first tests call ParseQuantity and the value
// word functions directly. The later ones share the Declaring fixture: Begin opens a declaration
// for one property, the helpers feed it values one at a time, and the entries, pendingCode or
// valueCount left in the manager are compared. Begin must come before the values, because the
// property decides what is accepted and how many slots a value fills.
struct QUANTITY_CASE {
  const char16_t* text;
  // Whether a bare number is acceptable: "5" fails when false and gives integer 5 when true, while
  // zero passes either way and becomes 0 pixels when false.
  bool numbers;
  int ok;
  unsigned type;
  // Scaled by the type: pixels and milliseconds are whole, so 0.25s is 250, while em, percent,
  // degrees and fractional numbers are held in hundredths, so 1.5em is 150 and 0.5turn, 180
  // degrees, is 18000.
  int32_t value;
};

// Halves round away from zero: -1.5px gives -2, and 0.005 is 0.5 hundredths and gives 1. The
// exponent counts before the limit is applied, so the thirty-digit number with e-25 comes to about
// 12345.68 and gives 12346. 90000% reaches the limit because it would need 9,000,000 hundredths.
const QUANTITY_CASE QuantityCases[] = {
    {u"0", false, 1, CSS_TYPE_PIXELS, 0},
    {u"5", false, 0, 0, 0},
    {u"5", true, 1, CSS_TYPE_INTEGER, 5},
    {u"0.0", false, 1, CSS_TYPE_PIXELS, 0},
    {u".", true, 1, CSS_TYPE_INTEGER, 0},
    {u".", false, 1, CSS_TYPE_PIXELS, 0},
    {u"1.23456px", false, 1, CSS_TYPE_PIXELS, 1},
    {u"1.5px", false, 1, CSS_TYPE_PIXELS, 2},
    {u"-1.5px", false, 1, CSS_TYPE_PIXELS, -2},
    {u"1e3px", false, 1, CSS_TYPE_PIXELS, 1000},
    {u"1e-2%", false, 1, CSS_TYPE_PERCENT, 1},
    {u"10PX", false, 1, CSS_TYPE_PIXELS, 10},
    {u"10px ", false, 1, CSS_TYPE_PIXELS, 10},
    {u"10pxx", false, 0, 0, 0},
    {u"10px5", false, 0, 0, 0},
    {u"10qq", false, 0, 0, 0},
    {u"px", false, 0, 0, 0},
    {u"-", false, 0, 0, 0},
    {u"2em", false, 1, CSS_TYPE_EM, 200},
    {u"1.5em", false, 1, CSS_TYPE_EM, 150},
    {u"+.5em", false, 1, CSS_TYPE_EM, 50},
    {u"2e2", true, 1, CSS_TYPE_INTEGER, 200},
    {u"2e-2", true, 1, CSS_TYPE_NUMBER, 2},
    {u"-3.14159", true, 1, CSS_TYPE_NUMBER, -314},
    {u"0.005", true, 1, CSS_TYPE_NUMBER, 1},
    {u"2ex", false, 1, CSS_TYPE_EX, 200},
    {u"2ch", false, 1, CSS_TYPE_EX, 200},
    {u"3lh", false, 1, CSS_TYPE_LH, 300},
    {u"3rem", false, 1, CSS_TYPE_REM, 300},
    {u"3rlh", false, 1, CSS_TYPE_RLH, 300},
    {u"50vw", false, 1, CSS_TYPE_VW, 5000},
    {u"50vh", false, 1, CSS_TYPE_VH, 5000},
    {u"50%", false, 1, CSS_TYPE_PERCENT, 5000},
    {u"1fr", false, 1, CSS_TYPE_FR, 100},
    {u"90deg", false, 1, CSS_TYPE_ANGLE, 9000},
    {u"100grad", false, 1, CSS_TYPE_ANGLE, 9000},
    {u"0.5turn", false, 1, CSS_TYPE_ANGLE, 18000},
    {u"1rad", false, 1, CSS_TYPE_ANGLE, 5700},
    {u"1.0000rad", false, 1, CSS_TYPE_ANGLE, 5730},
    {u"2s", false, 1, CSS_TYPE_TIME, 2000},
    {u"0.25s", false, 1, CSS_TYPE_TIME, 250},
    {u"150ms", false, 1, CSS_TYPE_TIME, 150},
    {u"1in", false, 1, CSS_TYPE_PIXELS, 96},
    {u"2.54cm", false, 1, CSS_TYPE_PIXELS, 96},
    {u"25.4mm", false, 1, CSS_TYPE_PIXELS, 96},
    {u"72pt", false, 1, CSS_TYPE_PIXELS, 96},
    {u"6pc", false, 1, CSS_TYPE_PIXELS, 96},
    // Absolute units round to the nearest pixel however many decimals are written.
    {u"1cm", false, 1, CSS_TYPE_PIXELS, 38},
    {u"1.0cm", false, 1, CSS_TYPE_PIXELS, 38},
    {u"-1cm", false, 1, CSS_TYPE_PIXELS, -38},
    {u"1mm", false, 1, CSS_TYPE_PIXELS, 4},
    {u"11pt", false, 1, CSS_TYPE_PIXELS, 15},
    {u"10pt", false, 1, CSS_TYPE_PIXELS, 13},
    {u"1pc", false, 1, CSS_TYPE_PIXELS, 16},
    {u"0.01cm", false, 1, CSS_TYPE_PIXELS, 0},
    // Hostile magnitudes saturate at the limit, quickly.
    {u"9000000px", false, 1, CSS_TYPE_PIXELS, CSS_QUANTITY_LIMIT},
    {u"-9000000px", false, 1, CSS_TYPE_PIXELS, -CSS_QUANTITY_LIMIT},
    {u"1e999999999px", false, 1, CSS_TYPE_PIXELS, CSS_QUANTITY_LIMIT},
    {u"1e-999999999px", false, 1, CSS_TYPE_PIXELS, 0},
    {u"123456789012345678901234567890e-25px", false, 1, CSS_TYPE_PIXELS, 12346},
    {u"99999999999999999999999in", false, 1, CSS_TYPE_PIXELS, CSS_QUANTITY_LIMIT},
    {u"99999999999999999999999turn", false, 1, CSS_TYPE_ANGLE, CSS_QUANTITY_LIMIT},
    {u"1e999999999rad", false, 1, CSS_TYPE_ANGLE, CSS_QUANTITY_LIMIT},
    {u"90000%", false, 1, CSS_TYPE_PERCENT, CSS_QUANTITY_LIMIT},
};

TEST(StyleValue, QuantityTable) {
  for (const QUANTITY_CASE& c : QuantityCases) {
    CSS_QNTY q{};
    long n = 0;
    while (c.text[n]) ++n;
    int ok = ParseQuantity(c.text, n, c.numbers, 96, q);
    std::u16string t(c.text);
    // Set before the assertion so that a failure names its row; narrowing each unit to char loses
    // nothing because the table is plain ASCII.
    SCOPED_TRACE(std::string(t.begin(), t.end()));
    ASSERT_EQ(ok, c.ok);
    if (ok) {
      EXPECT_EQ(q.type, c.type);
      EXPECT_EQ(q.value, c.value);
    }
  }
}

// With 144 pixels to the inch, 36pt is half an inch, since an inch has 72 points, and gives 72
// pixels; at 96 it would give 48.
TEST(StyleValue, AbsoluteLengthsFollowTheResolution) {
  CSS_QNTY q;
  ASSERT_TRUE(ParseQuantity(u"1in", 3, false, 144, q));
  EXPECT_EQ(q.value, 144);
  ASSERT_TRUE(ParseQuantity(u"36pt", 4, false, 144, q));
  EXPECT_EQ(q.value, 72);
}

// Sets a decimal-comma locale, building it into a scratch folder when the
// machine has none installed; false when neither works.
bool SetGermanLocale(std::string& folder) {
  if (setlocale(LC_ALL, "de_DE.UTF-8")) return true;
  char scratch[] = "/tmp/style-locale-XXXXXX";
  if (!mkdtemp(scratch)) return false;
  // Handed over before the build can fail, so the caller can delete the folder even when false is
  // returned.
  folder = scratch;
  std::string command = "localedef -i de_DE -f UTF-8 " + folder + "/de_DE.UTF-8 >/dev/null 2>&1";
  if (system(command.c_str()) != 0) return false;
  setenv("LOCPATH", folder.c_str(), 1);
  return setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

TEST(StyleValue, NumbersIgnoreTheProcessLocale) {
  std::string folder;
  bool set = SetGermanLocale(folder);
  if (set) {
    // With a decimal comma strtod stops at the point and returns 1, so the checks below would
    // notice a parser that relied on it.
    EXPECT_EQ(strtod("1.5", nullptr), 1.0);  // the locale is really in force
    CSS_QNTY q;
    EXPECT_TRUE(ParseQuantity(u"1.5em", 5, false, 96, q));
    EXPECT_EQ(q.value, 150);
    STYL_MNGR m;
    m.BeginDeclaration(STYL_RGST::FindCategory(u"color"), false);
    TEXT<char16_t> t(u"0 0 0 / 0.25");
    EXPECT_TRUE(m.AssignColor(t, 20));
    // The top byte is alpha: 0.25 of 255 is 63.75, rounded to 64. Stopping at the point would have
    // given 0.
    EXPECT_EQ(uint32_t(m.LayEntries()[0].value) >> 24, 64u);
  }
  // Reached after failed checks as well, because the block above uses EXPECT and not ASSERT;
  // locale and environment are process-wide and would otherwise carry over into later tests.
  setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
  if (!folder.empty()) system(("rm -rf " + folder).c_str());
  // Comes last because GTEST_SKIP returns from the test, which would bypass the cleanup.
  if (!set) GTEST_SKIP() << "no German locale can be made here";
}

TEST(StyleValue, ValueWordReaders) {
  uint32_t w = STYL::MakeWord(CSS_TYPE_PIXELS, -5);
  EXPECT_TRUE(STYL::IsSizePx(w));
  EXPECT_EQ(STYL::LayQuantity(w), -5);
  // Negative values are kept as 24-bit two's complement: 0x1000000 - 5 is 0xFFFFFB. LayQuantity
  // restores the sign, LayValue returns the raw bits.
  EXPECT_EQ(STYL::LayValue(w), 0xFFFFFBu);
  // Both ends of the range must survive packing, so CSS_QUANTITY_LIMIT may not exceed 8,388,607,
  // the largest signed 24-bit number.
  uint32_t top = STYL::MakeWord(CSS_TYPE_NUMBER, CSS_QUANTITY_LIMIT);
  EXPECT_TRUE(STYL::IsFactor(top));
  EXPECT_EQ(STYL::LayQuantity(top), CSS_QUANTITY_LIMIT);
  uint32_t low = STYL::MakeWord(CSS_TYPE_PERCENT, -CSS_QUANTITY_LIMIT);
  EXPECT_TRUE(STYL::IsPercent(low));
  EXPECT_EQ(STYL::LayQuantity(low), -CSS_QUANTITY_LIMIT);
  uint32_t code = STYL::MakeWord(CSS_TYPE_KEYWORD, 131);
  EXPECT_TRUE(STYL::IsCode(code));
  EXPECT_EQ(STYL::LayCode(code), 131u);
}

TEST(StyleValue, BoldnessToWeight) {
  // Rounds to the nearest hundred with halves going up: 450 becomes 5 and 449 stays at 4.
  const unsigned cases[][2] = {{100, 1}, {900, 9}, {550, 6}, {450, 5}, {449, 4}, {400, 4}};
  for (const auto& c : cases) EXPECT_EQ(STYL_MNGR::BoldnessToWeight(c[0]), c[1]) << c[0];
}

// GoogleTest builds a new fixture for each test, so each starts with its own manager. The helpers
// return the parser's verdict; what was stored is read back through Entry.
class Declaring : public ::testing::Test {
protected:
  STYL_MNGR m;
  // Starts afresh: entries of the previous declaration are gone, which lets one test go through
  // several properties.
  void Begin(const char16_t* property, bool numbers = false) {
    m.BeginDeclaration(STYL_RGST::FindCategory(property), numbers);
  }
  int Code(const char16_t* text) {
    TEXT<char16_t> t(text);
    return m.AssignCode(t);
  }
  int Name(const char16_t* text) {
    TEXT<char16_t> t(text);
    return m.AssignName(t);
  }
  int Quantity(const char16_t* text) {
    TEXT<char16_t> t(text);
    return m.AssignQuantity(t);
  }
  const RULE::DCLR& Entry(int i) { return m.LayEntries()[i]; }
};

TEST_F(Declaring, MarginSidesTakeOneToFourValues) {
  Begin(u"margin");
  EXPECT_TRUE(Quantity(u"1px"));
  EXPECT_TRUE(Quantity(u"2em"));
  EXPECT_FALSE(Quantity(u"3"));
  ASSERT_EQ(m.LayEntryCount(), 4);
  // Entries lie in the order left, top, right, bottom, not in the order written: the first value
  // covers top and bottom, the second left and right.
  const char16_t* sides[] = {u"margin-left", u"margin-top", u"margin-right", u"margin-bottom"};
  const unsigned types[] = {CSS_TYPE_EM, CSS_TYPE_PIXELS, CSS_TYPE_EM, CSS_TYPE_PIXELS};
  const int32_t values[] = {200, 1, 200, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Entry(i).target, STYL_RGST::FindCategory(sides[i])) << i;
    EXPECT_EQ(Entry(i).type, types[i]) << i;
    EXPECT_EQ(Entry(i).value, values[i]) << i;
  }
}

TEST_F(Declaring, KeywordKinds) {
  m.BeginDeclaration(m.MakeCustomCategory(u"--k", 3), true);  // a slot per value
  EXPECT_TRUE(Code(u"block"));
  EXPECT_TRUE(Code(u"INHERIT"));
  EXPECT_TRUE(Code(u"Red"));
  EXPECT_TRUE(Code(u"transparent"));
  EXPECT_TRUE(Code(u"currentcolor"));
  EXPECT_TRUE(Code(u"initial"));
  EXPECT_FALSE(Code(u"blok"));
  EXPECT_FALSE(Code(u"orange"));  // a named colour, not a keyword
  ASSERT_EQ(m.LayEntryCount(), 6);
  EXPECT_EQ(Entry(0).type, CSS_TYPE_KEYWORD);
  EXPECT_STREQ(STYL_RGST::LaySettingName(unsigned(Entry(0).value)), "BLOCK");
  EXPECT_EQ(Entry(1).type, CSS_TYPE_INHERIT);
  EXPECT_EQ(Entry(1).value, int32_t(CSS_SETTING_INHERIT));
  EXPECT_EQ(Entry(2).type, CSS_TYPE_COLOR);
  // Colours are stored as alpha, red, green, blue from the top byte down, so opaque red is
  // 0xFFFF0000.
  EXPECT_EQ(uint32_t(Entry(2).value), 0xFFFF0000u);
  EXPECT_EQ(Entry(3).value, int32_t(CSS_COLOR_TRANSPARENT));
  EXPECT_EQ(Entry(4).value, int32_t(CSS_COLOR_CURRENT));
  EXPECT_EQ(Entry(5).type, CSS_TYPE_KEYWORD);
  EXPECT_EQ(Entry(5).value, int32_t(CSS_SETTING_INITIAL));
}

TEST_F(Declaring, FunctionKeywordsSetThePendingCode) {
  Begin(u"background-image");
  EXPECT_TRUE(Code(u"linear-gradient"));
  EXPECT_EQ(m.pendingCode, unsigned(CSS_FUNCTION_LINEAR_GRADIENT));
  EXPECT_TRUE(Code(u"rgba"));
  EXPECT_EQ(m.pendingCode, unsigned(CSS_FUNCTION_RGBA));
  EXPECT_TRUE(Code(u"cubic-bezier"));
  EXPECT_EQ(m.pendingCode, unsigned(CSS_FUNCTION_CUBIC_BEZIER));
  // A function name is remembered in pendingCode, each one replacing the last, and stores no entry
  // itself.
  EXPECT_EQ(m.LayEntryCount(), 0);
}

TEST_F(Declaring, TransitionTakesPropertyNamesFirst) {
  Begin(u"transition", true);
  EXPECT_TRUE(Code(u"opacity"));
  EXPECT_TRUE(Code(u"ease-in"));
  ASSERT_EQ(m.LayEntryCount(), 4);  // property, timing, duration, delay
  EXPECT_EQ(Entry(0).type, CSS_TYPE_PROPERTY);
  EXPECT_EQ(unsigned(Entry(0).value), STYL_RGST::FindCategory(u"opacity"));
  EXPECT_EQ(Entry(1).type, CSS_TYPE_KEYWORD);
  Begin(u"color");
  EXPECT_FALSE(Code(u"opacity"));
}

TEST_F(Declaring, TransformFunctionsPairTheirValues) {
  Begin(u"transform");
  EXPECT_TRUE(Code(u"translate"));
  EXPECT_TRUE(Quantity(u"10px"));
  EXPECT_TRUE(Quantity(u"5px"));
  // Values lie in pairs, x at slot 2p and y at 2p + 1. Two values are in, so pair 1 begins at slot
  // 2 and its y is slot 3.
  EXPECT_TRUE(Code(u"scaley"));  // y of pair 1: count raised to 3
  EXPECT_EQ(m.valueCount, 3u);
  m.numbers = true;
  EXPECT_TRUE(Quantity(u"2"));
  EXPECT_TRUE(Code(u"rotate"));  // pair 2 at count 4
  EXPECT_EQ(m.valueCount, 4u);
  // Two bits per pair, the first pair lowest: pair 1 is shifted by 2 and pair 2 by 4.
  EXPECT_EQ(m.transformKinds, unsigned(CSS_TRANSFORM_TRANSLATE | CSS_TRANSFORM_SCALE << 2 |
                                       CSS_TRANSFORM_ROTATE << 4));
  EXPECT_EQ(Entry(3).target >> CSS_TARGET_POSITION_SHIFT, 3u);
  EXPECT_EQ(Entry(3).type, CSS_TYPE_INTEGER);
  EXPECT_EQ(Entry(3).value, 2);
  // A y function right after a lone x value fills that pair's y.
  Begin(u"transform");
  EXPECT_TRUE(Code(u"translate"));
  EXPECT_TRUE(Quantity(u"10px"));
  EXPECT_TRUE(Code(u"translatey"));
  EXPECT_EQ(m.valueCount, 1u);
  EXPECT_EQ(m.transformKinds, unsigned(CSS_TRANSFORM_TRANSLATE));
}

TEST_F(Declaring, NamesByProperty) {
  Begin(u"color");
  EXPECT_TRUE(Name(u"Orange"));
  EXPECT_FALSE(Name(u"nosuchcolour"));
  EXPECT_FALSE(Name(u"-orange"));
  ASSERT_EQ(m.LayEntryCount(), 1);
  EXPECT_EQ(uint32_t(Entry(0).value), 0xFFFFA500u);

  Begin(u"border-color");  // several values: an unknown name is skipped
  // Success here means that the name is tolerated, not that something was stored.
  EXPECT_TRUE(Name(u"nosuchcolour"));
  EXPECT_EQ(m.LayEntryCount(), 0);

  Begin(u"content");
  // One unit is stored directly as a character and an empty string as value 0; for longer text the
  // entry holds the number that FindCustomName takes.
  EXPECT_TRUE(Name(u"x"));
  EXPECT_TRUE(Name(u""));
  EXPECT_TRUE(Name(u"chapter"));
  ASSERT_EQ(m.LayEntryCount(), 3);
  EXPECT_EQ(Entry(0).type, CSS_TYPE_CHARACTER);
  EXPECT_EQ(Entry(0).value, int32_t('x'));
  EXPECT_EQ(Entry(1).value, 0);
  EXPECT_EQ(Entry(2).type, CSS_TYPE_NAME);
  EXPECT_TRUE(*m.FindCustomName(unsigned(Entry(2).value)) == u"chapter");

  Begin(u"grid-template-areas");  // the initial slot, then one entry per name
  EXPECT_TRUE(Name(u"a . b"));
  // The cell that opens the row is marked ROW_NAME with position 1; the dot is an empty cell, kept
  // as a name of zero length.
  ASSERT_EQ(m.LayEntryCount(), 4);
  EXPECT_EQ(Entry(0).value, int32_t(CSS_SETTING_INITIAL));
  EXPECT_EQ(Entry(1).type, CSS_TYPE_ROW_NAME);
  EXPECT_EQ(Entry(1).target >> CSS_TARGET_POSITION_SHIFT, 1u);
  EXPECT_EQ(Entry(2).type, CSS_TYPE_NAME);
  EXPECT_EQ(Entry(2).target >> CSS_TARGET_POSITION_SHIFT, 0u);
  EXPECT_EQ(m.FindCustomName(unsigned(Entry(2).value))->count, 0);
  EXPECT_EQ(Entry(3).type, CSS_TYPE_NAME);
  EXPECT_FALSE(Name(u"a b!"));

  Begin(u"text-align");
  EXPECT_FALSE(Name(u""));
  EXPECT_TRUE(Name(u"."));

  Begin(u"counter-reset");
  EXPECT_TRUE(Name(u"item"));
  EXPECT_EQ(Entry(0).type, CSS_TYPE_NAME);

  Begin(u"width");
  EXPECT_FALSE(Name(u"anything"));
  m.BeginDeclaration(m.MakeCustomCategory(u"--x", 3), true);
  // A custom property accepts a name that width refuses.
  EXPECT_TRUE(Name(u"anything"));
}

}  // namespace
