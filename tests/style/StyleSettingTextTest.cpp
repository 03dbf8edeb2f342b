// Computed-style text of format records, and the same values through the
// whole chain from a style sheet.
#include <gtest/gtest.h>

#include "LayerKit.h"
#include "html/StyleRegistry.h"
#include "style/Categories.h"
#include "style/StyleSettingText.h"

namespace {

// A result of 1 means that the element was accepted, not that text was written: a property without
// a value leaves the string empty.
std::string Setting(const HTML_ELMT& e, unsigned property) {
  TEXT<char16_t> t;
  EXPECT_EQ(DeclareStyleSetting(&e, property, 0, t), 1);
  return Utf8(t);
}

// The tests write straight into the element's format record and read the text back, with no sheet
// involved. The reference f is bound to e's record, so e must be declared first.
struct Formatted : ::testing::Test {
  HTML_ELMT e;
  ELMT_FRMT& f = *e.format;
  void SetUp() override {
    // Planes, offsets and limits need their "not set" marks, since a plain 0 would be a real
    // value; with them z-index reads "auto" and left reads "".
    f.plane = FRMT_PLANE_AUTO;
    for (int i = 0; i < 4; ++i) f.offsets[i] = f.clip[i] = FRMT_NONE;
    f.min_width = f.max_width = f.min_height = f.max_height = FRMT_NONE;
  }
};

TEST_F(Formatted, Colours) {
  // The top byte is alpha. Full alpha gives the hex form, a partial one rgba with alpha over 255:
  // 0x80 is 128, and 128 / 255 = 0.501961.
  const struct {
    uint32_t colour;
    const char* text;
  } cases[] = {{0xFFFF0000u, "#ff0000"}, {0x80FF0000u, "rgba(255,0,0,0.501961)"}, {0, "transparent"},
               {0xFF00000Au, "#00000a"}};
  for (const auto& c : cases) {
    f.background_color = c.colour;
    EXPECT_EQ(Setting(e, CSS_CATEGORY_BACKGROUND_COLOR), c.text);
  }
  f.border_color[0] = 0xFF0000FFu;  // left
  f.border_color[1] = 0xFFFF0000u;  // top
  // Sides are stored as left, top, right, bottom but written as top, right, bottom, left, so red
  // comes first and blue last.
  EXPECT_EQ(Setting(e, CSS_CATEGORY_BORDER_COLOR), "#ff0000 transparent transparent #0000ff");
}

TEST_F(Formatted, NumbersAndLengths) {
  f.opacity = 255;
  EXPECT_EQ(Setting(e, CSS_CATEGORY_OPACITY), "1.00");
  f.opacity = 0;
  EXPECT_EQ(Setting(e, CSS_CATEGORY_OPACITY), "0.00");
  f.opacity = 128;
  EXPECT_EQ(Setting(e, CSS_CATEGORY_OPACITY), "0.50");
  f.margin[0] = 4, f.margin[1] = 1, f.margin[2] = 2, f.margin[3] = 3;  // left, top, right, bottom
  EXPECT_EQ(Setting(e, CSS_CATEGORY_MARGIN), "1px 2px 3px 4px");
  EXPECT_EQ(Setting(e, CSS_CATEGORY_MARGIN_LEFT), "4px");
  // Negative planes are stored wrapped around 4096: 4091 reads as -5.
  f.plane = 4096 - 5;
  EXPECT_EQ(Setting(e, CSS_CATEGORY_Z_INDEX), "-5");
  f.plane = FRMT_PLANE_AUTO;
  EXPECT_EQ(Setting(e, CSS_CATEGORY_Z_INDEX), "auto");
  EXPECT_EQ(Setting(e, CSS_CATEGORY_LEFT), "");
  EXPECT_EQ(Setting(e, CSS_CATEGORY_MAX_WIDTH), "");
  f.max_width = 300;
  f.box_model = 1;
  for (int i = 0; i < 4; ++i) f.padding[i] = 10, f.border_width[i] = 1;
  // With box_model 1 the stored width is that of the content, and padding and borders are added:
  // 300 + 2 * 10 + 2 * 1 = 322.
  EXPECT_EQ(Setting(e, CSS_CATEGORY_MAX_WIDTH), "322px");
  f.box_model = 0;
  EXPECT_EQ(Setting(e, CSS_CATEGORY_MAX_WIDTH), "300px");
  // Lengths here are in 1/256 pixel; the named alignments are special values of the same field.
  f.vertical_align = -3 * 256;
  EXPECT_EQ(Setting(e, CSS_CATEGORY_VERTICAL_ALIGN), "-3px");
  f.vertical_align = FRMT_VALIGN_TEXT_TOP;
  EXPECT_EQ(Setting(e, CSS_CATEGORY_VERTICAL_ALIGN), "text-top");
}

TEST_F(Formatted, KeywordsAndTransforms) {
  f.text_decoration = 1 | 4;
  EXPECT_EQ(Setting(e, CSS_CATEGORY_TEXT_DECORATION_LINE), "underline");
  f.text_decoration = 0;
  EXPECT_EQ(Setting(e, CSS_CATEGORY_TEXT_DECORATION_LINE), "none");
  f.junction = FRMT_DISPLAY_TABLE_CELL;
  EXPECT_EQ(Setting(e, CSS_CATEGORY_DISPLAY), "table-cell");
  // A number without a keyword falls back to "inline".
  f.junction = 99;
  EXPECT_EQ(Setting(e, CSS_CATEGORY_DISPLAY), "inline");
  // Each transform function takes two bits, the first one lowest: 1 is translate and 3 is rotate.
  // They use up the arguments in turn, angles in hundredths of a degree, so 4500 is 45.00deg.
  f.affine = 1 | 3 << 2;
  FRMT_TRANSFORM* turn = f.transform.Grant();
  ASSERT_NE(turn, nullptr);
  turn->transform_args[0] = 10, turn->transform_args[1] = 20, turn->transform_args[2] = 4500;
  EXPECT_EQ(Setting(e, CSS_CATEGORY_TRANSFORM), "translate (10px,20px) rotate (45.00deg) ");
  ELMT_MRPH* m = f.morphs.Grant();
  ASSERT_NE(m, nullptr);
  // The list is read from entry 1 on, so entry 0 is left alone.
  m[1].property = 201, m[1].delay = 30, m[2].property = 7, m[2].delay = 5;
  EXPECT_EQ(Setting(e, CSS_CATEGORY_TRANSITION_DELAY), "30ms 5ms");
  TEXT<char16_t> t(u"x");
  EXPECT_EQ(DeclareStyleSetting(nullptr, CSS_CATEGORY_COLOR, 0, t), 0);
  // An unknown property still returns 1 and leaves the caller's text as it was.
  EXPECT_EQ(DeclareStyleSetting(&e, 9999, 0, t), 1);
  EXPECT_EQ(Utf8(t), "x");
}

TEST(ComputedText, FromASheet) {
  LayerPage p;
  p.Load(u"<p id=p>x</p>", u"#p { background-color: red; z-index: -5; position: relative; display: table-cell;"
                           u" text-decoration: underline; opacity: 0.5 }");
  HTML_ELMT* e = p.E("p");
  EXPECT_EQ(Setting(*e, CSS_CATEGORY_BACKGROUND_COLOR), "#ff0000");
  EXPECT_EQ(Setting(*e, CSS_CATEGORY_DISPLAY), "table-cell");
  // 0.5 * 255 is cut to 127, and 127 / 255 = 0.498 is cut to two digits, not rounded.
  EXPECT_EQ(Setting(*e, CSS_CATEGORY_OPACITY), "0.49");  // 127 of 255
  EXPECT_EQ(Setting(*e, CSS_CATEGORY_Z_INDEX), "-5");
  EXPECT_EQ(Setting(*e, CSS_CATEGORY_TEXT_DECORATION_LINE), "underline");
  EXPECT_EQ(Setting(*e, CSS_CATEGORY_POSITION), "relative");
}

}  // namespace
