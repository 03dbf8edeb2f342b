// Colour and gradient texts to packed colours and gradient records.
#include <gtest/gtest.h>

#include <string>

#include "html/StyleRegistry.h"
#include "style/ColorValue.h"
#include "style/StyleManager.h"

namespace {

// Feeds colour and gradient texts straight to a STYL_MNGR and reads back what it stored. The
// colour and gradient tests first open a property with BeginDeclaration, since the result is filed
// under the open one, then call AssignColor or AssignGradient and inspect LayEntries. A colour
// sits packed in the entry's value, while a gradient entry holds a number that LayGradient turns
// into the shared record. Text with var() gives neither; it leaves a deferred entry and a phantom
// that both carry a custom number, and the custom name test checks how such numbers are given out.
std::string Narrow(const char16_t* s) {
  std::u16string t(s);
  return std::string(t.begin(), t.end());
}

// One row of the table. Kind 0 takes the # form with its mark; kinds 20 to 23 take the bare
// arguments of rgb, rgba, hsl and hsla, without name or brackets.
struct COLOR_CASE {
  const char16_t* text;
  unsigned kind;
  int ok;
  // Packed as 0xAARRGGBB, so the alpha written last moves to the front: #f0a8 doubles its digits
  // to FF 00 AA 88 and is stored as 0x88FF00AA. Ignored when ok is 0.
  uint32_t stored;
};

// Some values to know before changing the arithmetic: 50% of 255 is cut down to 0x7F, a hue of 480
// or -240 wraps to 120, and a missing alpha in kinds 21 and 23 counts as 0. An alpha of 1 is
// opaque, while 128 is read on the 0 to 255 scale and gives 0x80. Black with zero alpha is stored
// as CSS_COLOR_TRANSPARENT.
const COLOR_CASE ColorCases[] = {
    {u"#F0A", 0, 1, 0xFFFF00AA},
    {u"#f0a8", 0, 1, 0x88FF00AA},
    {u"#FF00AA80", 0, 1, 0x80FF00AA},
    {u"#123456", 0, 1, 0xFF123456},
    {u"#123456 trailing", 0, 1, 0xFF123456},
    {u"#00000000", 0, 1, CSS_COLOR_TRANSPARENT},
    {u"#12345", 0, 0, 0},
    {u"#1234567", 0, 0, 0},
    {u"#123456789", 0, 0, 0},
    {u"#12", 0, 0, 0},
    // Junk after the digits makes one longer name, which is no colour.
    {u"#fffg", 0, 0, 0},
    {u"#12345x", 0, 0, 0},
    {u"#123456z", 0, 0, 0},
    {u"#f0a-", 0, 0, 0},
    {u"#f0a_1", 0, 0, 0},
    {u"#f0a\\", 0, 0, 0},
    {u"#f0a\u00e9", 0, 0, 0},
    {u"#f0a,", 0, 1, 0xFFFF00AA},
    {u"#", 0, 0, 0},
    {u"123", 0, 0, 0},
    {u"255, 0, 0", 20, 1, 0xFFFF0000},
    {u"100%, 50%, 0%", 20, 1, 0xFFFF7F00},
    {u"300, 0, 0", 20, 1, 0xFFFF0000},
    {u"0 0 0 / 0.5", 20, 1, 0x80000000},
    {u"0, 0, 0", 21, 1, CSS_COLOR_TRANSPARENT},
    {u"0, 0, 255", 21, 1, 0x000000FF},
    {u"0, 0, 0, 1", 21, 1, 0xFF000000},
    {u"0, 0, 0, 50%", 21, 1, 0x80000000},
    {u"0, 0, 0, 128", 21, 1, 0x80000000},
    {u"0, 0, 0, 500", 21, 1, 0xFF000000},
    {u"0, 0, 0, -1", 21, 1, CSS_COLOR_TRANSPARENT},
    {u"0 0 0 / 0.5", 21, 0, 0},  // no "/" in rgba()
    {u"0, 0, 0, nan", 21, 0, 0},
    // Signed components, clamped to 0..255.
    {u"-1, 0, 0", 20, 1, 0xFF000000},
    {u"+128, -0, +255", 20, 1, 0xFF8000FF},
    {u"-1%, +40%, -0%", 20, 1, 0xFF006600},
    {u"- 1, 0, 0", 20, 0, 0},
    {u"+-1, 0, 0", 20, 0, 0},
    {u"0, 0", 20, 0, 0},
    {u"120, 100%, 50%", 22, 1, 0xFF00FF00},
    {u"0, 100%, 50%", 22, 1, 0xFFFF0000},
    {u"480, 100%, 50%", 22, 1, 0xFF00FF00},
    {u"-240, 100%, 50%", 22, 1, 0xFF00FF00},
    {u"0, 0%, 100%", 22, 1, 0xFFFFFFFF},
    {u"120 100% 50% / 0.5", 22, 1, 0x8000FF00},
    {u"120, 100%, 50%", 23, 1, 0x0000FF00},
    {u"120, 100%, 50%, 1", 23, 1, 0xFF00FF00},
};

TEST(StyleColor, Table) {
  for (const COLOR_CASE& c : ColorCases) {
    SCOPED_TRACE(Narrow(c.text) + " kind " + std::to_string(c.kind));
    // A new manager for each row keeps the entry counts below independent of earlier rows.
    STYL_MNGR m;
    m.BeginDeclaration(STYL_RGST::FindCategory(u"color"), false);
    TEXT<char16_t> t(c.text);
    // An ASSERT inside the loop ends the whole test, so rows after the first wrong result are not
    // tried.
    ASSERT_EQ(m.AssignColor(t, c.kind), c.ok);
    if (!c.ok) {
      // A refused text must leave nothing behind, not even a partly read colour.
      EXPECT_EQ(m.LayEntryCount(), 0);
      continue;
    }
    ASSERT_EQ(m.LayEntryCount(), 1);
    EXPECT_EQ(m.LayEntries()[0].type, CSS_TYPE_COLOR);
    // Compared as unsigned bits, because an opaque colour such as 0xFFFF00AA has its top bit set
    // and would be negative as a signed 32-bit number.
    EXPECT_EQ(uint32_t(m.LayEntries()[0].value), c.stored);
  }
}

TEST(StyleColor, VariablesDeferTheFunction) {
  STYL_MNGR m;
  unsigned color = STYL_RGST::FindCategory(u"color");
  m.BeginDeclaration(color, false);
  TEXT<char16_t> t(u"var(--c)");
  ASSERT_TRUE(m.AssignColor(t, CSS_COLOR_KIND_RGB));
  // The declaration counts as one value although three entries are filed for it.
  EXPECT_EQ(m.valueCount, 1u);
  // The colour slot stays initial; the text and its phantom follow it.
  ASSERT_EQ(m.LayEntryCount(), 3);
  EXPECT_EQ(m.LayEntries()[0].target, color);
  EXPECT_EQ(m.LayEntries()[0].value, int32_t(CSS_SETTING_INITIAL));
  const RULE::DCLR* e = m.LayEntries() + 1;
  // The manager is new, so the deferred text receives the first custom number.
  unsigned n = CSS_CATEGORY_CUSTOM_FIRST;
  EXPECT_EQ(e[0].target, n);
  EXPECT_EQ(e[0].flags, CSS_FLAG_DEFERRED);
  EXPECT_EQ(e[0].type, CSS_TYPE_DEFERRED_RGB);
  // Both entries carry the same number in value, which ties the phantom on color to the text it
  // waits for.
  EXPECT_EQ(unsigned(e[0].value), n);
  EXPECT_EQ(e[1].target, color);
  EXPECT_EQ(e[1].flags, CSS_FLAG_AUTO_REPEAT);
  EXPECT_EQ(e[1].type, CSS_TYPE_PHANTOM);
  EXPECT_EQ(unsigned(e[1].value), n);
  // The unresolved text is kept as the name of that custom number and is found again through it.
  ASSERT_NE(m.FindCustomName(n), nullptr);
  EXPECT_TRUE(*m.FindCustomName(n) == u"var(--c)");
}

TEST(StyleCustomNames, InternedAndBoundedBy12Bits) {
  STYL_MNGR m;
  // The second argument is the length in units. Repeating a name returns its number, and case
  // matters: --Main-Color is a new name and gets 204.
  EXPECT_EQ(m.MakeCustomCategory(u"--main-color", 12), 203u);
  EXPECT_EQ(m.MakeCustomCategory(u"--main-color", 12), 203u);
  EXPECT_EQ(m.MakeCustomCategory(u"--Main-Color", 12), 204u);
  unsigned last = 0;
  for (unsigned i = 0;; ++i) {
    std::u16string name = u"--n";
    for (char c : std::to_string(i)) name += char16_t(c);
    unsigned n = m.MakeCustomCategory(name.data(), long(name.size()));
    // Zero means that the numbers have run out; it is the sole way out of this loop.
    if (!n) break;
    last = n;
  }
  // No number may alias a property in a target's 12 bits.
  EXPECT_EQ(last, unsigned(CSS_CUSTOM_LAST));
  // A name already known must still be found once the table is full.
  EXPECT_EQ(m.MakeCustomCategory(u"--main-color", 12), 203u);
}

class Gradients : public ::testing::Test {
protected:
  STYL_MNGR m;
  // A custom property keeps the value in a slot of its own.
  void SetUp() override { m.BeginDeclaration(m.MakeCustomCategory(u"--g", 3), true); }
  // Returns the record for a text, or null when it is refused. The manager lives for the whole
  // test, so records from earlier calls stay and can be compared by pointer.
  const GRAD* Parse(const char16_t* text, unsigned kind) {
    m.BeginDeclaration(m.MakeCustomCategory(u"--g", 3), true);
    TEXT<char16_t> t(text);
    // Counted after the declaration is opened, so the difference is what AssignGradient alone
    // added.
    int before = m.LayEntryCount();
    if (!m.AssignGradient(t, kind)) return nullptr;
    EXPECT_EQ(m.LayEntryCount(), before + 1);
    const RULE::DCLR& e = m.LayEntries()[m.LayEntryCount() - 1];
    EXPECT_EQ(e.type, CSS_TYPE_GRADIENT);
    return m.LayGradient(unsigned(e.value));
  }
  // Packs a stop's four channels, stored alpha first, as 0xAARRGGBB. Alpha is widened before the
  // shift because 255 << 24 does not fit a signed int.
  static uint32_t Color(const GRAD* g, int k) {
    return uint32_t(g->colours[k][0]) << 24 | g->colours[k][1] << 16 | g->colours[k][2] << 8 |
           g->colours[k][3];
  }
};

// Angles run clockwise from the top: right is 90, bottom 180, left 270. They are brought into one
// turn, so -90deg gives 270 and 450deg gives 90. Without a direction the angle is 180.
TEST_F(Gradients, LinearDirections) {
  const struct {
    const char16_t* text;
    int angle;
  } cases[] = {
      {u"to top right, red, blue", 45}, {u"to right top, red, blue", 45},
      {u"to left top, red, blue", 315}, {u"to bottom left, red, blue", 225},
      {u"to bottom right, red, blue", 135}, {u"to left, red, blue", 270},
      {u"to right, red, blue", 90}, {u"to top, red, blue", 0},
      {u"to bottom, red, blue", 180}, {u"-90deg, red, blue", 270},
      {u"450deg, red, blue", 90}, {u"0.25turn, red, blue", 90},
      {u"10px, red, blue", 0}, {u"red, blue", 180},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    const GRAD* g = Parse(c.text, CSS_GRADIENT_KIND_LINEAR);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->kind, CSS_GRADIENT_LINEAR);
    EXPECT_EQ(g->angle, c.angle);
    // The leading direction must not be taken for a stop, and that includes 10px, which is read as
    // angle 0.
    EXPECT_EQ(g->stopCount, 2);
  }
}

TEST_F(Gradients, StopsArePositionedAndColoured) {
  const GRAD* g = Parse(u"red, green, blue", CSS_GRADIENT_KIND_LINEAR);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->stopCount, 3);
  EXPECT_EQ(g->positions[0], 0);
  EXPECT_EQ(g->positions[1], 50);
  EXPECT_EQ(g->positions[2], 100);
  EXPECT_EQ(Color(g, 0), 0xFFFF0000u);
  EXPECT_EQ(Color(g, 1), 0xFF008000u);
  EXPECT_EQ(Color(g, 2), 0xFF0000FFu);

  // The written positions are 10, 40, none, 20, none. The third stop lies between 40 and the
  // raised 40, and the last one without a position goes to 100.
  g = Parse(u"rgba(0, 0, 255, 0.5) 10%, #fff 40%, hsl(0, 100%, 50%), black 20%, white",
            CSS_GRADIENT_KIND_LINEAR);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->stopCount, 5);
  const int positions[] = {10, 40, 40, 40, 100};  // 20 raised to 40; the gap spread
  for (int k = 0; k < 5; ++k) EXPECT_EQ(g->positions[k], positions[k]) << k;
  EXPECT_EQ(Color(g, 0), 0x800000FFu);
  EXPECT_EQ(Color(g, 2), 0xFFFF0000u);

  // The bare zeros count as stops but do not pin a position: six stops over 0 to 80 are 16 apart.
  g = Parse(u"red, 0, 0, 0, 0, blue 80%", CSS_GRADIENT_KIND_LINEAR);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->stopCount, 6);
  const int spread[] = {0, 16, 32, 48, 64, 80};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(g->positions[k], spread[k]) << k;
}

TEST_F(Gradients, HintTakesTheBlendOfItsNeighbours) {
  const GRAD* g = Parse(u"red, 30%, blue", CSS_GRADIENT_KIND_LINEAR);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->stopCount, 3);
  EXPECT_EQ(g->positions[1], 30);
  // Per channel: previous x 128/255 + next x 127/255, each rounded.
  auto scale = [](unsigned v, unsigned a) { return (v * a + 127) / 255; };
  // For 255 the two scales give 128 and 127, so the expected colour is 0xFF80007F; the weights add
  // up to 255, which keeps the alpha full.
  uint32_t expected = (scale(255, 128) + scale(255, 127)) << 24 | scale(255, 128) << 16 |
                      scale(255, 127);
  EXPECT_EQ(Color(g, 1), expected);
}

// The ninth stop is dropped before positions are spread, so the eighth, a blue, ends at 100 rather
// than near 87.
TEST_F(Gradients, NineStopsKeepEight) {
  const GRAD* g = Parse(u"red, blue, red, blue, red, blue, red, blue, lime", CSS_GRADIENT_KIND_LINEAR);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->stopCount, 8);
  EXPECT_EQ(Color(g, 7), 0xFF0000FFu);
  EXPECT_EQ(g->positions[7], 100);
}

TEST_F(Gradients, RadialShapes) {
  const GRAD* g = Parse(u"at 20% 80%, red, blue", CSS_GRADIENT_KIND_RADIAL);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->kind, CSS_GRADIENT_RADIAL);
  // Percentages are held in hundredths inside a typed word, so 20% is 2000.
  EXPECT_EQ(g->centreX, STYL::MakeWord(CSS_TYPE_PERCENT, 2000));
  EXPECT_EQ(g->centreY, STYL::MakeWord(CSS_TYPE_PERCENT, 8000));

  g = Parse(u"circle farthest-side at 20% 80%, red, blue", CSS_GRADIENT_KIND_RADIAL);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->extent, CSS_EXTENT_FARTHEST_SIDE);
  EXPECT_EQ(g->centreX, 0u);

  g = Parse(u"ellipse closest-side, red, blue", CSS_GRADIENT_KIND_RADIAL);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->extent, CSS_EXTENT_CLOSEST_SIDE);

  // One keyword sets both axes and is kept as a setting code instead of being turned into 50%.
  g = Parse(u"at center, red, blue", CSS_GRADIENT_KIND_RADIAL);
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(STYL::IsCode(g->centreX));
  EXPECT_STREQ(STYL_RGST::LaySettingName(STYL::LayCode(g->centreX)), "CENTER");
  EXPECT_EQ(g->centreY, g->centreX);

  g = Parse(u"circle, red, blue", CSS_GRADIENT_KIND_RADIAL);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->stopCount, 2);
}

// Fewer than two readable stops, or a kind that is no gradient, refuses the text.
TEST_F(Gradients, RefusedTexts) {
  const struct {
    const char16_t* text;
    unsigned kind;
  } cases[] = {
      {u"red", CSS_GRADIENT_KIND_RADIAL},
      {u"to right, red", CSS_GRADIENT_KIND_LINEAR},
      {u"orange, tomato", CSS_GRADIENT_KIND_LINEAR},  // named colours are not read here
      {u"", CSS_GRADIENT_KIND_LINEAR},
      {u"red, blue", 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    EXPECT_EQ(Parse(c.text, c.kind), nullptr);
  }
  // One check after the loop covers every refused text, since they share the manager.
  EXPECT_EQ(m.LayGradientCount(), 0u);
  EXPECT_EQ(m.LayEntryCount(), 0);
}

// Records are matched by their parsed content, so different spacing still finds the first one. A
// second use raises its count, and numbers start at 1.
TEST_F(Gradients, EqualGradientsShareOneRecord) {
  const GRAD* a = Parse(u"to right, red, blue", CSS_GRADIENT_KIND_LINEAR);
  const GRAD* b = Parse(u"to right , red ,blue", CSS_GRADIENT_KIND_LINEAR);
  const GRAD* c = Parse(u"to left, red, blue", CSS_GRADIENT_KIND_LINEAR);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->uses, 2u);
  EXPECT_NE(a, c);
  EXPECT_EQ(c->number, 2u);
  EXPECT_EQ(m.LayGradientCount(), 2u);
}

TEST_F(Gradients, VariablesDeferTheWholeText) {
  // Uses the declaration opened by SetUp, because Parse insists on exactly one new entry and a
  // deferred text files more.
  TEXT<char16_t> t(u"to right, var(--a), blue");
  ASSERT_TRUE(m.AssignGradient(t, CSS_GRADIENT_KIND_LINEAR));
  ASSERT_EQ(m.LayEntryCount(), 3);
  EXPECT_EQ(m.LayEntries()[1].type, CSS_TYPE_DEFERRED_LINEAR);
  EXPECT_EQ(m.LayEntries()[2].type, CSS_TYPE_PHANTOM);
  // No record is made while the text still holds a variable.
  EXPECT_EQ(m.LayGradientCount(), 0u);
}

}  // namespace
