// Declarations through the sheet parser: each property's longhands, with the
// values the declarators place and the initial keyword where none arrives.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "html/StyleRegistry.h"
#include "style/StyleManager.h"

namespace {

// Turns a registry name into the spelling the expected strings use: underscores become hyphens and
// letters become lower case, so X_LARGE reads x-large. A null name becomes "?", so a number the
// lookup has no name for shows up as a mismatch in the comparison and not as a crash.
std::string Lower(const char* s) {
  std::string out = s ? s : "?";
  for (char& c : out) c = c == '_' ? '-' : char(tolower(c));
  return out;
}

// One entry as "property[#position]=value[!flags]".
std::string Describe(const RULE::DCLR& d) {
  // A target packs two numbers into one word: the property sits under the mask and the position in
  // the bits from the shift upwards. Both must be taken apart before either can be compared or
  // printed.
  unsigned property = d.target & CSS_TARGET_PROPERTY_MASK;
  unsigned position = d.target >> CSS_TARGET_POSITION_SHIFT;
  // The exact matches are tested before the custom range, so a special number lying at or above
  // CSS_CATEGORY_CUSTOM_FIRST would still get its own label. Custom properties are printed by
  // number, as in custom203, and whatever remains goes to the registry for its name.
  std::string out = property == CSS_CATEGORY_GRADIENT_LAYER   ? "gradient-layer"
                    : property == CSS_CATEGORY_PICTURE_LAYER  ? "picture-layer"
                    : property == CSS_CATEGORY_TRANSFORM_KINDS ? "transform-kinds"
                    : property >= CSS_CATEGORY_CUSTOM_FIRST   ? "custom" + std::to_string(property)
                                                               : Lower(STYL_RGST::LayCategoryName(property));
  // Position 0 is left out, so "transform" and "transform#1" are the first and second slots of the
  // same property.
  if (position) out += "#" + std::to_string(position);
  out += "=";
  // Large enough for both uses below: a colour needs ten bytes with its terminator ("#" and eight
  // hex digits), and a 32-bit flags value needs at most the same.
  char b[32];
  // Values are written as stored, without scaling back. Percentages, plain numbers and angles are
  // expected in hundredths, so 5% prints as 500%, 0.5 as n50 and 5deg as 500deg, while pixels stay
  // whole and one second prints as 1000ms.
  switch (d.type) {
    case CSS_TYPE_INTEGER: out += std::to_string(d.value); break;
    case CSS_TYPE_NUMBER: out += "n" + std::to_string(d.value); break;
    case CSS_TYPE_PIXELS: out += std::to_string(d.value) + "px"; break;
    case CSS_TYPE_EM: out += std::to_string(d.value) + "em"; break;
    case CSS_TYPE_PERCENT: out += std::to_string(d.value) + "%"; break;
    case CSS_TYPE_TIME: out += std::to_string(d.value) + "ms"; break;
    case CSS_TYPE_ANGLE: out += std::to_string(d.value) + "deg"; break;
    case CSS_TYPE_SPAN: out += "span" + std::to_string(d.value); break;
    case CSS_TYPE_COLOR:
      // Eight digits, alpha first, then red, green and blue: red is #FFFF0000 and blue is
      // #FF0000FF. The padding keeps small values such as #00000003 at full width.
      snprintf(b, sizeof b, "#%08X", unsigned(d.value));
      out += b;
      break;
    case CSS_TYPE_KEYWORD:
      // The value of transform-kinds is a number of its own and not a row of the keyword table, so
      // it is printed as digits; looking it up would give an unrelated name or "?".
      out += property == CSS_CATEGORY_TRANSFORM_KINDS ? std::to_string(d.value)
                                                      : Lower(STYL_RGST::LaySettingName(unsigned(d.value)));
      break;
    case CSS_TYPE_PROPERTY:
      // The value here is itself a property number, as in transition-property=opacity.
      // CSS_CATEGORY_ALL is caught before the lookup and written as "all"; the cast matches the
      // signed type of the stored value.
      out += d.value == int32_t(CSS_CATEGORY_ALL) ? "all" : Lower(STYL_RGST::LayCategoryName(unsigned(d.value)));
      break;
    case CSS_TYPE_INHERIT: out += "inherit"; break;
    case CSS_TYPE_DOCUMENT: out += "doc" + std::to_string(d.value); break;
    case CSS_TYPE_FONT_FACE: out += "face" + std::to_string(d.value); break;
    // This type, like the var, attr, name and row-name ones below, is printed without its value. A
    // test can see that a name was placed, but not which one.
    case CSS_TYPE_KEYFRAMES: out += "keyframes"; break;
    case CSS_TYPE_PHANTOM: out += "var"; break;
    case CSS_TYPE_CHARACTER: out += "char" + std::to_string(d.value); break;
    case CSS_TYPE_ATTRIBUTE: out += "attr"; break;
    case CSS_TYPE_NAME: out += "name"; break;
    case CSS_TYPE_ROW_NAME: out += "row-name"; break;
    // Types without a case show their raw number, as in type13:100 for 1fr. Giving such a type its
    // own case, or renumbering the types, changes the strings expected in the tests below.
    default: out += "type" + std::to_string(d.type) + ":" + std::to_string(d.value);
  }
  // Flags are appended in hexadecimal and left out when zero, so !28 means 0x28, the bits 0x20 and
  // 0x8 together.
  if (d.flags) {
    snprintf(b, sizeof b, "!%X", d.flags);
    out += b;
  }
  return out;
}

// Holds one manager per test and turns a declaration list into a string that can be compared
// whole. GoogleTest builds a fresh fixture for each test, so face numbers and custom property
// numbers start over there, but they carry on from one Declare call to the next within a test.
class Declarators : public ::testing::Test {
public:
  // Declared before the manager that is given its address: members are destroyed in reverse order,
  // so the table outlives the manager.
  HASH<TEXT<char16_t>> atoms;
  STYL_MNGR m;
  void SetUp() override {
    // The table is configured first, so the manager is handed one that is already set up.
    atoms.Configure(8, 0);
    m.Configure(&atoms);
    // Stands in for loading: whatever the address, the document number is 5. That is why
    // url(a.png) and url(b.png) both print as doc5, and why these tests cannot tell two addresses
    // apart.
    m.documentHook = [](void*, const WURI&, bool) { return 5u; };
  }
  // The declarations of a declaration list, written out, space-separated.
  std::string Declare(const char16_t* text, unsigned flags = 0) {
    // A new rule for each call, so the result holds the declarations of this text alone. An empty
    // string means that nothing was placed, which is how the tests express a dropped declaration.
    RULE rule;
    TEXT<char16_t> t(text);
    // CSS_PARSE_DECLARATIONS is added here because the text is a bare declaration list without a
    // selector or braces; callers pass just the extra flags, such as CSS_PARSE_USER_SHEET.
    m.Analyze(t, nullptr, nullptr, 0, &rule, CSS_PARSE_DECLARATIONS | flags);
    std::string out;
    // The stored order is kept, so the expected strings also fix the order in which longhands are
    // placed, including a property that appears twice.
    for (int i = 0; i < rule.declarations.count; ++i) {
      if (i) out += " ";
      out += Describe(rule.declarations.items[i]);
    }
    return out;
  }
};

// One input and its expected output. Both pointers refer to string literals, which live for the
// whole run, so nothing is copied or freed.
struct CASE {
  const char16_t* text;
  const char* expected;
};

// Makes the input printable in a failure message. Characters from 128 upwards become "?", which
// affects the message and never the comparison.
std::string Narrow(const char16_t* s) {
  std::string out;
  for (; *s; ++s) out += *s < 128 ? char(*s) : '?';
  return out;
}

// Runs the cases in order on the same fixture, so a case that registers names can change the
// numbers seen by later ones. A failing case does not stop the rest, and its input is printed to
// identify it.
void Check(Declarators* t, std::initializer_list<CASE> cases, unsigned flags = 0) {
  for (const CASE& c : cases) EXPECT_EQ(t->Declare(c.text, flags), c.expected) << Narrow(c.text);
}

// Sides are placed left, top, right, bottom, though they are written top, right, bottom, left. In
// "1px 2px 3px" the missing left side copies the right one, giving 2px 1px 2px 3px; a fifth value
// is ignored. Corners run clockwise from the top left, and with two values the opposite corners
// match.
TEST_F(Declarators, SidesAndCorners) {
  Check(this, {
      {u"margin: 1px", "margin-left=1px margin-top=1px margin-right=1px margin-bottom=1px"},
      {u"margin: 1px 2px 3px", "margin-left=2px margin-top=1px margin-right=2px margin-bottom=3px"},
      {u"margin: 1px 2px 3px 4px 5px", "margin-left=4px margin-top=1px margin-right=2px margin-bottom=3px"},
      {u"padding: initial", "padding-left=initial padding-top=initial padding-right=initial padding-bottom=initial"},
      {u"border-radius: 1px 2px", "border-top-left-radius=1px border-top-right-radius=2px "
                                  "border-bottom-right-radius=1px border-bottom-left-radius=2px"},
      {u"border-radius: 1px / 2px", ""},
      {u"border-color: red nosuch blue", "border-left-color=#FF0000FF border-top-color=#FFFF0000 "
                                         "border-right-color=#FF0000FF border-bottom-color=#FFFF0000"},
      {u"width: 10px 20px", ""},
      {u"width: 10px; height: 5%", "width=10px height=500%"},
  });
}

// The shorthand is spread over the four sides, with width, style and colour together for each
// side. A part that is not written is placed as initial, as the colour of "thin dashed" is, while
// a word that fits no part drops the whole declaration.
TEST_F(Declarators, Borders) {
  Check(this, {
      {u"border: 1px solid red",
       "border-left-width=1px border-left-style=solid border-left-color=#FFFF0000 "
       "border-top-width=1px border-top-style=solid border-top-color=#FFFF0000 "
       "border-right-width=1px border-right-style=solid border-right-color=#FFFF0000 "
       "border-bottom-width=1px border-bottom-style=solid border-bottom-color=#FFFF0000"},
      {u"border: 1px solid orange",
       "border-left-width=1px border-left-style=solid border-left-color=#FFFFA500 "
       "border-top-width=1px border-top-style=solid border-top-color=#FFFFA500 "
       "border-right-width=1px border-right-style=solid border-right-color=#FFFFA500 "
       "border-bottom-width=1px border-bottom-style=solid border-bottom-color=#FFFFA500"},
      {u"border: 1px solid nosuch", ""},
      {u"border: 1px solid -orange", ""},
      {u"border-top: thin dashed", "border-top-width=thin border-top-style=dashed border-top-color=initial"},
      {u"outline: inherit", "outline-width=inherit outline-style=inherit outline-color=#00000003"},
      // inherit alone is every part's: the colours take it as colour properties do.
      {u"border: inherit",
       "border-left-width=inherit border-left-style=inherit border-left-color=#00000003 "
       "border-top-width=inherit border-top-style=inherit border-top-color=#00000003 "
       "border-right-width=inherit border-right-style=inherit border-right-color=#00000003 "
       "border-bottom-width=inherit border-bottom-style=inherit border-bottom-color=#00000003"},
      {u"border-top: inherit",
       "border-top-width=inherit border-top-style=inherit border-top-color=#00000003"},
  });
  // With a single part given, just the ends are checked: the left width has to open the string, at
  // offset 0, and the bottom width has to be somewhere in it.
  std::string thick = Declare(u"border: thick");
  EXPECT_EQ(thick.find("border-left-width=thick"), 0u);
  EXPECT_NE(thick.find("border-bottom-width=thick"), std::string::npos);
}

// Keywords given to a colour property are stored as colours with zero alpha: 0 for initial, 1 for
// none, 3 for inherit. They differ from the initial keyword a border shorthand places for a
// missing colour. The important mark may have a space after its "!" and any letter case, but
// another word there drops the declaration.
TEST_F(Declarators, Colours) {
  Check(this, {
      {u"color: inherit", "color=#00000003"},
      {u"color: initial", "color=#00000000"},
      {u"color: none", "color=#00000001"},
      {u"color: top", ""},
      {u"color: 10px", ""},
      {u"color: red blue", "color=#FFFF0000"},
      {u"color: red !important", "color=#FFFF0000!1"},
      {u"color: red !urgent", ""},
      {u"color: red ! IMPORTANT", "color=#FFFF0000!1"},
      // A hash with junk after its digits is no colour: the declaration goes.
      {u"color: #fffg", ""},
      {u"color: #12345x", ""},
      {u"color: #00ff00z", ""},
      {u"color: #0f0", "color=#FF00FF00"},
      {u"border: 1px solid #fffg", ""},
      {u"background: #12345x", ""},
      {u"outline-color: #ff000g", ""},
  });
  // The same text in a user sheet carries flag 2 where the default carries 1, so the origin of an
  // important declaration can still be told from the flags.
  EXPECT_EQ(Declare(u"color: red !important", CSS_PARSE_USER_SHEET), "color=#FFFF0000!2");
}

// The shorthand writes out all its longhands, so parts not mentioned are reset to initial.
// Horizontal and vertical values share a pair of slots: x at position 0, y at position 1. A lone
// "left" or "center" leaves y at 5000%, that is 50%. In a list of images the position is the
// layer's index, so the picture after the gradient is picture-layer#1.
TEST_F(Declarators, Backgrounds) {
  Check(this, {
      {u"background: url(a.png) center / cover no-repeat",
       "background-color=initial gradient-layer=initial picture-layer=doc5 background-position-x=center "
       "background-position-y#1=5000% background-size=cover background-size#1=initial "
       "background-repeat=no-repeat background-attachment=initial"},
      {u"background: none",
       "background-color=#00000001 gradient-layer=none picture-layer=none background-position-x=initial "
       "background-position-y#1=initial background-size=initial background-size#1=initial "
       "background-repeat=initial background-attachment=initial"},
      {u"background: red 10px 20px / 30px 40px fixed",
       "background-color=#FFFF0000 gradient-layer=initial picture-layer=initial background-position-x=10px "
       "background-position-y#1=20px background-size=30px background-size#1=40px "
       "background-repeat=initial background-attachment=fixed"},
      {u"background-image: linear-gradient(red, blue), url(b.png)",
       "gradient-layer=type24:1 picture-layer#1=doc5!8"},
      {u"background: orange",
       "background-color=#FFFFA500 gradient-layer=initial picture-layer=initial background-position-x=initial "
       "background-position-y#1=initial background-size=initial background-size#1=initial "
       "background-repeat=initial background-attachment=initial"},
      {u"background: nosuch", ""},
      {u"background-image: 10px", ""},
      {u"background-position: left", "background-position-x=left background-position-y#1=5000%"},
  });
}

// Each item of the list writes its four longhands at its own position, so the second item's all
// carry #1. The first time is the duration and the second the delay: "1s 2s" gives 1000ms and
// 2000ms. An item without a property name stands for all.
TEST_F(Declarators, Transitions) {
  Check(this, {
      {u"transition: opacity 1s, width 2s",
       "transition-property=opacity transition-timing-function=initial transition-duration=1000ms "
       "transition-delay=initial transition-property#1=width transition-timing-function#1=initial "
       "transition-duration#1=2000ms transition-delay#1=initial"},
      {u"transition: margin 1s",
       "transition-property=margin transition-timing-function=initial transition-duration=1000ms "
       "transition-delay=initial"},
      {u"transition-property: margin-left, padding", "transition-property=margin-left"},
      {u"transition: 1s 2s ease-in",
       "transition-property=all transition-timing-function=ease-in transition-duration=1000ms "
       "transition-delay=2000ms"},
      {u"transition-property: opacity, color", "transition-property=opacity transition-property#1=color"},
  });
}

TEST_F(Declarators, Animations) {
  // The times are told apart by order, 2s as the duration and 1s as the delay, while the other
  // words are recognised wherever they stand. An infinite count is stored as 255.
  std::string spin = Declare(u"animation: spin 2s 1s infinite ease-in");
  EXPECT_EQ(spin, "animation-name=keyframes animation-timing-function=ease-in animation-duration=2000ms "
                  "animation-delay=1000ms animation-iteration-count=255 animation-fill-mode=initial "
                  "animation-play-state=initial");
  // The second animation of a list leaves no trace in the result, neither as an extra entry nor as
  // a changed duration.
  EXPECT_EQ(Declare(u"animation: a 1s, b 2s"), Declare(u"animation: a 1s"));
  Check(this, {
      {u"animation: x 3 paused both", "animation-name=keyframes animation-timing-function=initial "
                                      "animation-duration=initial animation-delay=initial "
                                      "animation-iteration-count=4 animation-fill-mode=both "
                                      "animation-play-state=paused"},
  });
}

// Whole flex factors stay integers, so 2 prints as 2, while a ratio is a number in hundredths, so
// 2 prints as n200. The division is cut off and not rounded: 16 / 9 is 1.777 and becomes 177. The
// slash form carries flag 0x20, and auto adds 0x8 to it. In gap the row value comes first.
TEST_F(Declarators, FlexAndRatio) {
  Check(this, {
      {u"flex: 2", "flex-grow=2 flex-shrink=2 flex-basis=initial"},
      {u"flex: auto", "flex-grow=1 flex-shrink=1 flex-basis=auto"},
      {u"flex: none", "flex-grow=0 flex-shrink=0 flex-basis=auto"},
      {u"flex: 1 0 10px", "flex-grow=1 flex-shrink=0 flex-basis=10px"},
      {u"flex-flow: column wrap", "flex-direction=column flex-wrap=wrap"},
      {u"aspect-ratio: 16 / 9", "aspect-ratio=n177!20"},
      {u"aspect-ratio: auto 4 / 3", "aspect-ratio=n133!28"},
      {u"aspect-ratio: 2", "aspect-ratio=n200"},
      {u"gap: 1px 2px", "row-gap=1px column-gap=2px"},
      {u"place-items: center", "align-items=center justify-items=center"},
  });
}

// One shadow is placed at most. An inset one yields nothing, so in the first case the blue shadow
// after it is used; with two outer shadows the first one wins, and the 4px red one leaves no
// entry.
TEST_F(Declarators, Shadows) {
  Check(this, {
      {u"box-shadow: inset 0 0 4px red, 2px 2px blue",
       "box-shadow-type=outset box-shadow-color=#FF0000FF box-shadow-offset-x=2px box-shadow-offset-y=2px "
       "box-shadow-blur=initial box-shadow-spread=initial"},
      {u"box-shadow: 2px 2px blue, 4px 4px red",
       "box-shadow-type=outset box-shadow-color=#FF0000FF box-shadow-offset-x=2px box-shadow-offset-y=2px "
       "box-shadow-blur=initial box-shadow-spread=initial"},
      {u"box-shadow: inset 1px 1px", ""},
  });
}

// Arguments of all functions share eight slots in the order written, with unused slots set to
// initial, and transform-kinds follows them. Here translateZ takes slots 0 and 1 and rotate takes
// 2 and 3. For the origin the horizontal word goes to slot 0 even when it is written second, so
// "top center" becomes center, top.
TEST_F(Declarators, Transforms) {
  Check(this, {
      {u"transform: translateZ(10px) rotate(5deg)",
       "transform=0px transform#1=0px transform#2=500deg transform#3=0deg transform#4=initial "
       "transform#5=initial transform#6=initial transform#7=initial transform-kinds=13"},
      {u"transform-origin: left top", "transform-origin=left transform-origin#1=top"},
      {u"transform-origin: top center", "transform-origin=center transform-origin#1=top"},
  });
}

TEST_F(Declarators, Fonts) {
  // Family names have four slots, and the generic family goes to font-genre. With serif alone no
  // face is registered, so this call does not use up a face number.
  std::string font = Declare(u"font: italic bold 12px/1.5 serif");
  EXPECT_EQ(font, "font-family=initial font-family#1=initial font-family#2=initial font-family#3=initial "
                  "font-genre=serif font-style=italic font-variant=initial font-weight=bold "
                  "font-size=12px line-height=n150");
  // Faces are numbered from 1 in order of first use, across all the calls in this test. A
  // declaration with a new family name put before this one would shift face1, face2 and the face3
  // below. The word Bold is taken out of the name and placed as weight 700.
  std::string family = Declare(u"font-family: \"Helvetica Bold\", Arial, sans-serif");
  EXPECT_EQ(family, "font-family=face1 font-family#1=face2 font-family#2=initial font-family#3=initial "
                    "font-genre=sans-serif font-weight=700");
  // Asserted and not just expected, because the next line dereferences the pointer. Face 1 is kept
  // in lower case and without its weight word.
  ASSERT_NE(m.LayFontFace(1), nullptr);
  EXPECT_TRUE(*m.LayFontFace(1) == u"helvetica");
  EXPECT_EQ(Declare(u"font-family: Courier New"),
            "font-family=face3 font-family#1=initial font-family#2=initial font-family#3=initial "
            "font-genre=initial");
  // Unquoted words are joined with a space into one name, so "Courier New" takes one face number
  // and not two.
  EXPECT_TRUE(*m.LayFontFace(3) == u"courier new");
  // The shorthand needs a size before its family.
  for (const char16_t* sizeless : {u"font: serif", u"font: bold italic Arial, serif", u"font: small-caps \"A b\""})
    EXPECT_EQ(Declare(sizeless), "") << Narrow(sizeless);
  // The keyword inherit stands for the whole shorthand, so it is accepted although it gives no
  // size.
  EXPECT_NE(Declare(u"font: inherit"), "");
  EXPECT_NE(Declare(u"font: 1em serif"), "");
  // Words of a family name may hold digits past their start.
  EXPECT_NE(Declare(u"font-family: a _5, b-5 c5, serif"), "");
  // An unquoted name holding a mark outside identifiers drops the whole
  // declaration, however good the names after it; quoted it is a name.
  for (const char16_t* bad : {u"font-family: test@foo, serif", u"font-family: test.foo, serif",
                              u"font-family: a b#c, serif", u"font-family: x*y", u"font-family: a, b(c), serif",
                              u"font-family: a\"b\", serif"})
    EXPECT_EQ(Declare(bad), "") << Narrow(bad);
  // A backslash does the work of quotes: t\@x is a valid name. The last case shows that a leading
  // underscore is accepted and that the shorthand takes such a name once a size precedes it.
  for (const char16_t* good : {u"font-family: 'test@foo', serif", u"font-family: t\\@x, serif", u"font: 12px/1.5 _x, serif"})
    EXPECT_NE(Declare(good), "") << Narrow(good);
}

// The two-line shorthands put the start at position 0 and the end at position 1, but an end
// longhand alone, such as grid-row-end, uses position 0. The grid and grid-template shorthands
// place their resets first and the written values after them, so a property can appear twice and
// the order matters. Tracks in a template share position 1, and repeat(2, 1fr) is expanded into
// two entries. In minmax, flag 4 marks the minimum and 8 the maximum.
TEST_F(Declarators, GridLines) {
  Check(this, {
      {u"grid-column: 2 / span 3", "grid-column-start=2 grid-column-end#1=span3"},
      {u"grid-auto-columns: minmax(10px, 1fr)", "grid-auto-columns=10px!4 grid-auto-columns#1=type13:100!8"},
      {u"grid-auto-rows: 10px 20px", "grid-auto-rows=10px grid-auto-rows#1=type0:0"},
      {u"grid: auto-flow / 1fr 2fr",
       "grid-template-columns=initial grid-template-rows=initial grid-template-areas=initial "
       "grid-auto-columns=initial grid-auto-rows=initial grid-auto-flow=initial grid-auto-flow=row "
       "grid-template-columns#1=type13:100 grid-template-columns#1=type13:200"},
      {u"grid: 10px / auto-flow 1fr",
       "grid-template-columns=initial grid-template-rows=initial grid-template-areas=initial "
       "grid-auto-columns=initial grid-auto-rows=initial grid-auto-flow=initial "
       "grid-template-rows#1=10px grid-auto-flow=column grid-auto-columns#1=type13:100"},
      {u"grid-area: a", "grid-row-start=name grid-column-start=name grid-row-end#1=name grid-column-end#1=name"},
      // Rows first; an omitted end takes a named start only.
      {u"grid-area: 1 / 2", "grid-row-start=1 grid-column-start=2 grid-row-end#1=initial grid-column-end#1=initial"},
      {u"grid-area: a / 3", "grid-row-start=name grid-column-start=3 grid-row-end#1=name grid-column-end#1=initial"},
      {u"grid-area: 1 / 2 / span 2 / -1",
       "grid-row-start=1 grid-column-start=2 grid-row-end#1=span2 grid-column-end#1=-1"},
      {u"grid-row: a", "grid-row-start=name grid-row-end#1=name"},
      {u"grid-column-start: 2", "grid-column-start=2"},
      {u"grid-row-end: span 3", "grid-row-end=span3"},
      {u"grid-column-end: -1", "grid-column-end=-1"},
      {u"grid-auto-flow: column dense", "grid-auto-flow=column"},
      {u"grid-auto-flow: dense row", "grid-auto-flow=row"},
      {u"grid-template-columns: 100px repeat(2, 1fr)",
       "grid-template-columns=initial grid-template-columns#1=100px grid-template-columns#1=type13:100 "
       "grid-template-columns#1=type13:100"},
      {u"grid-template: \"a b\" 10px / 1fr",
       "grid-template-columns=initial grid-template-rows=initial grid-template-areas=initial "
       "grid-template-areas#1=row-name grid-template-areas=name grid-template-rows#1=10px "
       "grid-template-columns#1=type13:100"},
  });
}

TEST_F(Declarators, OthersAndCustomProperties) {
  // A custom property gets its number on first use and keeps it: the second declaration of the
  // same name is 203 again. Names are case-sensitive, so --Main-Color gets the next number, 204.
  // Changing the order of these three lines would change the numbers.
  EXPECT_EQ(Declare(u"--main-color: red"), "custom203=#FFFF0000");
  EXPECT_EQ(Declare(u"--main-color: blue"), "custom203=#FF0000FF");
  EXPECT_EQ(Declare(u"--Main-Color: 1 2"), "custom204=1 custom204#1=2");
  // Strings in content are stored by character code, 120 for x and 46 for a full stop. An unknown
  // -vendor-box is skipped up to its semicolon, so the opacity after it is still read.
  Check(this, {
      {u"text-decoration: underline red", "text-decoration-line=underline text-decoration-thickness=initial "
                                          "text-decoration-style=initial text-decoration-color=#FFFF0000"},
      {u"list-style: inside square", "list-style-type=square list-style-image=initial list-style-position=inside"},
      // A none beside a type keyword, before or after it, is the image's.
      {u"list-style: square none", "list-style-type=square list-style-image=none list-style-position=initial"},
      {u"list-style: none square", "list-style-type=square list-style-image=none list-style-position=initial"},
      {u"list-style: none", "list-style-type=none list-style-image=initial list-style-position=initial"},
      {u"list-style: none none", "list-style-type=none list-style-image=none list-style-position=initial"},
      // A none or a type with no place left drops the declaration.
      {u"list-style: none square none", ""},
      {u"list-style: square none none", ""},
      {u"list-style: none square url(a.png)", ""},
      {u"list-style: square disc", ""},
      {u"content: \"x\" attr(title)", "content=char120 content#1=attr"},
      {u"content: '.'", "content=char46"},
      {u"counter-reset: a 2 b -1", "counter-reset=name counter-reset#1=2 counter-reset#2=name counter-reset#3=-1"},
      {u"-vendor-box: 1; opacity: 0.5", "opacity=n50"},
      {u"z-index: 3", "z-index=3"},
  });
}

// Checks that each constant listed is the index of the registry row with the same name. The parser
// tests print keywords through that same lookup, so a shifted row would make their expected
// strings misleading. The lookup is static and needs no manager, so the fixture is not used.
TEST(DeclaratorKeywords, NamedNumbersAreTheRegistryRows) {
  // The number comes from the constant and the name is typed by hand, so the two sides are
  // independent. A constant is checked only if it has a row here, so a new one needs its own.
  const struct {
    unsigned number;
    const char* name;
  } rows[] = {
      {CSS_SETTING_INHERIT, "INHERIT"},
      {CSS_SETTING_INITIAL, "INITIAL"},
      {CSS_SETTING_UNSET, "UNSET"},
      {CSS_SETTING_ALL, "ALL"},
      {CSS_SETTING_AUTO, "AUTO"},
      {CSS_SETTING_AUTO_FLOW, "AUTO_FLOW"},
      {CSS_SETTING_BACKWARDS, "BACKWARDS"},
      {CSS_SETTING_BOLD, "BOLD"},
      {CSS_SETTING_BOLDER, "BOLDER"},
      {CSS_SETTING_BOTH, "BOTH"},
      {CSS_SETTING_BOTTOM, "BOTTOM"},
      {CSS_SETTING_CENTER, "CENTER"},
      {CSS_SETTING_COLUMN, "COLUMN"},
      {CSS_SETTING_CONTAIN, "CONTAIN"},
      {CSS_SETTING_COVER, "COVER"},
      {CSS_SETTING_CURSIVE, "CURSIVE"},
      {CSS_SETTING_DASHED, "DASHED"},
      {CSS_SETTING_DOTTED, "DOTTED"},
      {CSS_SETTING_DOUBLE, "DOUBLE"},
      {CSS_SETTING_EASE, "EASE"},
      {CSS_SETTING_EASE_IN, "EASE_IN"},
      {CSS_SETTING_EASE_IN_OUT, "EASE_IN_OUT"},
      {CSS_SETTING_EASE_OUT, "EASE_OUT"},
      {CSS_SETTING_FANTASY, "FANTASY"},
      {CSS_SETTING_FIXED, "FIXED"},
      {CSS_SETTING_FORWARDS, "FORWARDS"},
      {CSS_SETTING_FROM_FONT, "FROM_FONT"},
      {CSS_SETTING_INFINITE, "INFINITE"},
      {CSS_SETTING_INSET, "INSET"},
      {CSS_SETTING_INSIDE, "INSIDE"},
      {CSS_SETTING_ITALIC, "ITALIC"},
      {CSS_SETTING_LARGE, "LARGE"},
      {CSS_SETTING_LARGER, "LARGER"},
      {CSS_SETTING_LEFT, "LEFT"},
      {CSS_SETTING_LIGHTER, "LIGHTER"},
      {CSS_SETTING_LOCAL, "LOCAL"},
      {CSS_SETTING_MEDIUM, "MEDIUM"},
      {CSS_SETTING_MONOSPACE, "MONOSPACE"},
      {CSS_SETTING_NORMAL, "NORMAL"},
      {CSS_SETTING_NOWRAP, "NOWRAP"},
      {CSS_SETTING_OBLIQUE, "OBLIQUE"},
      {CSS_SETTING_OUTSET, "OUTSET"},
      {CSS_SETTING_OUTSIDE, "OUTSIDE"},
      {CSS_SETTING_OVERLINE, "OVERLINE"},
      {CSS_SETTING_PAUSED, "PAUSED"},
      {CSS_SETTING_REPEAT, "REPEAT"},
      {CSS_SETTING_REPEAT_X, "REPEAT_X"},
      {CSS_SETTING_REPEAT_Y, "REPEAT_Y"},
      {CSS_SETTING_RIGHT, "RIGHT"},
      {CSS_SETTING_ROW, "ROW"},
      {CSS_SETTING_RUNNING, "RUNNING"},
      {CSS_SETTING_SANS, "SANS"},
      {CSS_SETTING_SANS_SERIF, "SANS_SERIF"},
      {CSS_SETTING_SCROLL, "SCROLL"},
      {CSS_SETTING_SERIF, "SERIF"},
      {CSS_SETTING_SMALL, "SMALL"},
      {CSS_SETTING_SMALL_CAPS, "SMALL_CAPS"},
      {CSS_SETTING_SMALLER, "SMALLER"},
      {CSS_SETTING_SOLID, "SOLID"},
      {CSS_SETTING_STEP_END, "STEP_END"},
      {CSS_SETTING_STEP_START, "STEP_START"},
      {CSS_SETTING_THICK, "THICK"},
      {CSS_SETTING_THIN, "THIN"},
      {CSS_SETTING_TOP, "TOP"},
      {CSS_SETTING_UNDERLINE, "UNDERLINE"},
      {CSS_SETTING_WRAP, "WRAP"},
      {CSS_SETTING_X_LARGE, "X_LARGE"},
      {CSS_SETTING_X_SMALL, "X_SMALL"},
      {CSS_SETTING_XX_LARGE, "XX_LARGE"},
      {CSS_SETTING_XX_SMALL, "XX_SMALL"},
  };
  // Compares the text and not the pointers, and reports a null name as a failure. The names are
  // the raw registry spelling, upper case with underscores, since Lower is not applied here.
  for (const auto& r : rows) EXPECT_STREQ(STYL_RGST::LaySettingName(r.number), r.name);
}

}  // namespace
