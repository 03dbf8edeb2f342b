// Whole value texts through the dispatcher and the function parsers.
#include <gtest/gtest.h>

#include <string>

#include "html/StyleRegistry.h"
#include "style/StyleManager.h"

namespace {

// Each test feeds value texts to one manager through Declare, then reads the entries they were
// turned into with Count and E. Declare returns nonzero when the value is accepted. A later call
// starts a new declaration, so counts and indexes belong to the latest one.
class Values : public ::testing::Test {
protected:
  STYL_MNGR m;
  // Declares property (a custom name when it starts with "--") with text.
  int Declare(const char16_t* property, const char16_t* text, bool numbers = false) {
    std::u16string p(property), t(text);
    // Names that begin with "--" are given a custom number, made on first use; other names must be
    // found in the registry, where 0 means unknown.
    unsigned number = p.rfind(u"--", 0) == 0 ? m.MakeCustomCategory(p.data(), long(p.size()))
                                            : STYL_RGST::FindCategory(property);
    EXPECT_NE(number, 0u);
    // The declaration has to be opened before its value is analysed, since the property decides
    // what is accepted. The numbers argument admits plain numbers: the same cubic-bezier() is
    // accepted with it and refused without it in the Tuples test.
    m.BeginDeclaration(number, numbers);
    return m.AnalyzeValue(t.data(), long(t.size()));
  }
  int Count() { return m.LayEntryCount(); }
  const RULE::DCLR& E(int i) { return m.LayEntries()[i]; }
  // The high bits of an entry's target hold its position; the property's number sits below them.
  unsigned Position(int i) { return E(i).target >> CSS_TARGET_POSITION_SHIFT; }
};

TEST_F(Values, PlainTokensInDispatchOrder) {
  ASSERT_TRUE(Declare(u"border", u"1px solid #f00"));
  ASSERT_EQ(Count(), 12);  // width, style, colour of each side
  EXPECT_EQ(E(0).type, CSS_TYPE_PIXELS);
  EXPECT_EQ(E(1).type, CSS_TYPE_KEYWORD);
  EXPECT_EQ(E(2).type, CSS_TYPE_COLOR);
  EXPECT_EQ(uint32_t(E(2).value), 0xFFFF0000u);
  // One unknown word makes the whole value fail, even though the length before it is good.
  EXPECT_FALSE(Declare(u"width", u"10px bogus"));
  EXPECT_TRUE(Declare(u"color", u"rgb(0 128 0 / 50%)"));
  // The colour is stored with alpha in the top byte: 50% of 255 is 127.5, rounded to 0x80, and
  // green 128 is 0x80 too.
  EXPECT_EQ(uint32_t(E(0).value), 0x80008000u);
  EXPECT_TRUE(Declare(u"background-image", u"linear-gradient(to right, rgb(255,0,0), blue)"));
  EXPECT_EQ(E(0).type, CSS_TYPE_GRADIENT);
  EXPECT_FALSE(Declare(u"width", u"nosuch(1px)"));
  EXPECT_TRUE(Declare(u"width", u"calc(1px + 2px)"));
  // A function whose bracket is never closed is refused, although its three arguments are
  // complete.
  EXPECT_FALSE(Declare(u"color", u"rgb(0, 0, 0"));
}

TEST_F(Values, Tuples) {
  ASSERT_TRUE(Declare(u"--t", u"cubic-bezier(0.25, 0.1, 0.25, 1)", true));
  ASSERT_EQ(Count(), 4);
  EXPECT_EQ(E(0).type, CSS_TYPE_NUMBER);
  // Fractions are stored in hundredths, so 0.25 becomes 25 with the number type; the whole number
  // 1 keeps the integer type.
  EXPECT_EQ(E(0).value, 25);
  EXPECT_EQ(E(3).type, CSS_TYPE_INTEGER);
  // The curve needs its four numbers, so two are refused.
  EXPECT_FALSE(Declare(u"transition", u"cubic-bezier(0, 1)", true));
  EXPECT_FALSE(Declare(u"transition-timing-function", u"cubic-bezier(0.25, 0.1, 0.25, 1)"));
  EXPECT_TRUE(Declare(u"clip", u"rect(1px, auto, 3px, 4px)"));
  EXPECT_EQ(Count(), 4);
  EXPECT_TRUE(Declare(u"--t", u"steps(4, end)", true));
  EXPECT_EQ(Count(), 2);
  EXPECT_FALSE(Declare(u"animation-timing-function", u"steps()", true));
}

TEST_F(Values, TransformFunctions) {
  ASSERT_TRUE(Declare(u"transform", u"translate(10px) scale(2) rotate(45deg)", true));
  // Every slot is written even where the text gives fewer functions, so four pairs and the kinds
  // entry make nine.
  ASSERT_EQ(Count(), 9);  // eight slots and the kinds
  // A missing y is x for scale and 0 for translate and rotate.
  const int32_t values[] = {10, 0, 2, 2, 4500, 0};
  const unsigned types[] = {CSS_TYPE_PIXELS, CSS_TYPE_PIXELS, CSS_TYPE_INTEGER,
                            CSS_TYPE_INTEGER, CSS_TYPE_ANGLE,  CSS_TYPE_ANGLE};
  for (int i = 0; i < 6; ++i) {
    // Each function takes two positions, x then y: translate has 0 and 1, scale 2 and 3, rotate 4
    // and 5. The angle is in hundredths, so 45deg is 4500.
    EXPECT_EQ(Position(i), unsigned(i));
    EXPECT_EQ(E(i).type, types[i]) << i;
    EXPECT_EQ(E(i).value, values[i]) << i;
  }
  // The fourth pair has no function and is set to the initial value.
  EXPECT_EQ(E(6).value, int32_t(CSS_SETTING_INITIAL));
  EXPECT_EQ(E(8).target, unsigned(CSS_CATEGORY_TRANSFORM_KINDS));
  // The kinds are packed two bits to a function, in written order: the first at bit 0, the second
  // at bit 2, the third at bit 4. The order must be kept because transforms do not commute.
  EXPECT_EQ(E(8).value, int32_t(CSS_TRANSFORM_TRANSLATE | CSS_TRANSFORM_SCALE << 2 |
                                CSS_TRANSFORM_ROTATE << 4));
  EXPECT_EQ(m.transformKinds, unsigned(CSS_TRANSFORM_TRANSLATE | CSS_TRANSFORM_SCALE << 2 |
                                       CSS_TRANSFORM_ROTATE << 4));
  // A depth-only translation still takes the first pair, with x as 0 pixels; its 10px must not
  // land in x.
  ASSERT_TRUE(Declare(u"transform", u"translateZ(10px) rotate(5deg)", true));
  EXPECT_EQ(E(0).type, CSS_TYPE_PIXELS);
  EXPECT_EQ(E(0).value, 0);
}

TEST_F(Values, Variables) {
  ASSERT_TRUE(Declare(u"width", u"var(--a, 10px)"));
  // The fallback comes first as an ordinary entry, then a phantom entry that names the variable.
  // Without a fallback the phantom is the first entry.
  ASSERT_EQ(Count(), 2);
  EXPECT_EQ(E(0).type, CSS_TYPE_PIXELS);
  EXPECT_EQ(E(0).value, 10);
  EXPECT_EQ(E(1).type, CSS_TYPE_PHANTOM);
  EXPECT_TRUE(*m.FindCustomName(unsigned(E(1).value)) == u"--a");
  // The name must begin with "--", and a fallback that does not fit the property refuses the whole
  // value.
  EXPECT_FALSE(Declare(u"width", u"var(a)"));
  EXPECT_FALSE(Declare(u"width", u"var(--a, bogus)"));
  ASSERT_TRUE(Declare(u"width", u"var(--b  )"));
  EXPECT_TRUE(*m.FindCustomName(unsigned(E(0).value)) == u"--b  ");
}

TEST_F(Values, NestingIsBounded) {
  // Builds var() inside var(): depth 2 gives "var(--v, var(--v, red))".
  auto nested = [](int depth) {
    std::u16string t;
    for (int i = 0; i < depth; ++i) t += u"var(--v, ";
    t += u"red";
    for (int i = 0; i < depth; ++i) t += u")";
    return t;
  };
  // A colour keeps its phantoms in a list: only the depth can refuse.
  EXPECT_TRUE(Declare(u"color", nested(16).c_str()));
  EXPECT_FALSE(Declare(u"color", nested(40).c_str()));
  // The limit lies somewhere from 16 up to 39 levels. The huge depth shows that refusal does not
  // depend on first working through the whole nest.
  EXPECT_FALSE(Declare(u"color", nested(100000).c_str()));
}

TEST_F(Values, Repetitions) {
  // The initial slot comes first, then one entry per track.
  ASSERT_TRUE(Declare(u"grid-template-columns", u"repeat(3, 1fr)"));
  ASSERT_EQ(Count(), 4);
  EXPECT_EQ(E(0).value, int32_t(CSS_SETTING_INITIAL));
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(E(i).type, CSS_TYPE_FR);
    // Fractions of space are in hundredths as well, so 1fr is 100.
    EXPECT_EQ(E(i).value, 100);
    EXPECT_EQ(E(i).flags, 0);
  }
  ASSERT_TRUE(Declare(u"grid-template-columns", u"repeat(auto-fill, 100px) 2fr"));
  ASSERT_EQ(Count(), 3);
  // An automatic repetition is stored as a single flagged track, because its number is not known
  // from the text; the 2fr after it must not take over the flag.
  EXPECT_EQ(E(1).flags, CSS_FLAG_AUTO_REPEAT);
  EXPECT_EQ(E(2).flags, 0);
  ASSERT_TRUE(Declare(u"grid-template-columns", u"repeat(0, 1fr)"));
  // Zero repetitions are accepted but leave no entries, not even the initial slot.
  EXPECT_EQ(Count(), 0);
  ASSERT_TRUE(Declare(u"grid-template-columns", u"repeat(1000000000, 1fr)"));
  // The count is cut to the limit before tracks are written, so a huge number cannot fill memory;
  // the extra one is the initial slot.
  EXPECT_EQ(Count(), int(CSS_REPEAT_LIMIT) + 1);
  EXPECT_FALSE(Declare(u"grid-template-columns", u"repeat(3)"));
  EXPECT_FALSE(Declare(u"grid-template-columns", u"repeat(, 1fr)"));
  EXPECT_FALSE(Declare(u"width", u"repeat(3, 1px)"));
}

TEST_F(Values, Framing) {
  ASSERT_TRUE(Declare(u"grid-template-columns", u"minmax(100px, 1fr)"));
  // The initial slot, then two entries that describe one track. The position is a step from the
  // entry before: 1 opens a track and 0 stays in it, so a maximum must follow its minimum
  // directly.
  ASSERT_EQ(Count(), 3);
  EXPECT_EQ(E(1).flags, CSS_FLAG_MINIMUM);
  EXPECT_EQ(E(1).value, 100);
  EXPECT_EQ(E(1).target >> CSS_TARGET_POSITION_SHIFT, 1u);  // a new track
  EXPECT_EQ(E(2).flags, CSS_FLAG_MAXIMUM);
  EXPECT_EQ(E(2).type, CSS_TYPE_FR);
  EXPECT_EQ(E(2).target >> CSS_TARGET_POSITION_SHIFT, 0u);  // the same track
  // Expands to the same pair as minmax(), with the keyword auto as minimum and the argument as
  // maximum; 50% is stored as 5000.
  ASSERT_TRUE(Declare(u"grid-template-columns", u"fit-content(50%)"));
  ASSERT_EQ(Count(), 3);
  EXPECT_EQ(E(1).type, CSS_TYPE_KEYWORD);
  EXPECT_STREQ(STYL_RGST::LaySettingName(unsigned(E(1).value)), "AUTO");
  EXPECT_EQ(E(2).value, 5000);
  // The minimum and maximum flags belong to single entries and must not remain on the declaration
  // as a whole.
  EXPECT_EQ(m.declarationFlags, 0u);
  EXPECT_FALSE(Declare(u"grid-template-columns", u"minmax(100px, bogus)"));
}

// Results are stored in hundredths: pow(2, 3) is 800, and exp(1), 2.718, rounds to 272. Overflow
// gives an infinity and pow(-8, 0.5) is not a number; converting either to an integer is undefined
// in C++, so the limits and the 0 must be applied first. The odd exponent 401 keeps the minus
// sign.
TEST_F(Values, PowersClampBeforeConverting) {
  const struct {
    const char16_t* text;
    int32_t value;
  } cases[] = {
      {u"pow(2, 3)", 800},      {u"exp(0)", 100},          {u"exp(1)", 272},
      {u"pow(10, 400)", CSS_QUANTITY_LIMIT},                 {u"exp(1e9)", CSS_QUANTITY_LIMIT},
      {u"pow(-10, 401)", -CSS_QUANTITY_LIMIT},               {u"pow(-8, 0.5)", 0},
  };
  for (const auto& c : cases) {
    std::u16string t(c.text);
    SCOPED_TRACE(std::string(t.begin(), t.end()));
    ASSERT_TRUE(Declare(u"opacity", c.text, true));
    ASSERT_EQ(Count(), 1);
    EXPECT_EQ(E(0).type, CSS_TYPE_NUMBER);
    EXPECT_EQ(E(0).value, c.value);
  }
}

TEST_F(Values, EnvironmentFallback) {
  ASSERT_TRUE(Declare(u"padding-top", u"env(safe-area-inset-top, 20px)"));
  ASSERT_EQ(Count(), 1);
  // The variable's value is not known here, so the fallback is what gets stored; without a
  // fallback, or without a name, there is nothing to store and the value fails.
  EXPECT_EQ(E(0).value, 20);
  EXPECT_FALSE(Declare(u"padding-top", u"env(safe-area-inset-top)"));
  EXPECT_FALSE(Declare(u"padding-top", u"env(, 20px)"));
}

TEST_F(Values, Importance) {
  ASSERT_TRUE(Declare(u"color", u"red !important"));
  EXPECT_EQ(m.declarationFlags, unsigned(CSS_FLAG_IMPORTANT));
  // The flag depends on where the sheet comes from: the same mark in a user sheet gives a
  // different flag. The blank after "!" and the capitals make no difference.
  m.parseFlags = CSS_PARSE_USER_SHEET;
  ASSERT_TRUE(Declare(u"color", u"red ! IMPORTANT"));
  EXPECT_EQ(m.declarationFlags, unsigned(CSS_FLAG_USER_IMPORTANT));
  EXPECT_FALSE(Declare(u"color", u"red !urgent"));
}

TEST_F(Values, AttributesAndCounters) {
  ASSERT_TRUE(Declare(u"content", u"attr(data-x)"));
  EXPECT_EQ(E(0).type, CSS_TYPE_ATTRIBUTE);
  EXPECT_TRUE(*m.FindCustomName(unsigned(E(0).value)) == u"data-x");
  // attr() is accepted for content but not as a length.
  EXPECT_FALSE(Declare(u"width", u"attr(data-x)"));
  // A counter no rule declares is a counter all the same (it counts from 0).
  ASSERT_TRUE(Declare(u"content", u"counter(item)"));
  EXPECT_EQ(E(0).type, CSS_TYPE_COUNTER);
  // Kept to show that declaring the counter later does not give the name a second number.
  unsigned undeclared = unsigned(E(0).value);
  ASSERT_TRUE(Declare(u"counter-reset", u"item"));
  ASSERT_TRUE(Declare(u"content", u"counter(item) \". \""));
  ASSERT_EQ(Count(), 2);
  EXPECT_EQ(E(0).type, CSS_TYPE_COUNTER);
  EXPECT_EQ(unsigned(E(0).value), undeclared);  // the same counter once declared
  EXPECT_EQ(E(1).type, CSS_TYPE_NAME);
  // After the name: at most a text, then a style keyword.
  const struct {
    const char16_t* value;
    bool accepted;
  } forms[] = {
      {u"counter(item, upper-roman)", true},  {u"counters(item, \".\")", true},
      {u"counters(item, \",\", square)", true}, {u"counter(item, square, bogus)", false},
      {u"counter(item, bogus)", false},        {u"counters(item, square, \".\")", false},
      {u"counters(item, \".\", \".\")", false}, {u"counter(item, )", false},
      // counter() takes no text; counters() must have one.
      {u"counter(item, \".\")", false},       {u"counter(item, \".\", decimal)", false},
      {u"counter(item, decimal, \".\")", false}, {u"counters(item)", false},
      {u"counters(item, lower-roman)", false},  {u"counters(item, \"\")", true},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(std::string(f.value, f.value + std::char_traits<char16_t>::length(f.value)));
    EXPECT_EQ(Declare(u"content", f.value) != 0, f.accepted);
  }
  // counters(): the counter marked nested, then its separator with escapes
  // read, after a quote mark that gives an empty one a name too.
  const struct {
    const char16_t* value;
    std::u16string separator;
  } separators[] = {{u"counters(item, \".\", upper-roman)", u"\"."},
                    {u"counters(item, '\\2014 x')", u"\"\u2014x"},
                    {u"counters(item, \"a\\\"b\")", u"\"a\"b"},
                    {u"counters(item, \"\")", u"\""}};
  for (const auto& f : separators) {
    ASSERT_TRUE(Declare(u"content", f.value));
    // The counter and its separator are the two entries; the style keyword adds none.
    ASSERT_EQ(Count(), 2);
    EXPECT_EQ(E(0).type, CSS_TYPE_COUNTER);
    // The nested mark shares the word with the counter's number, so both sides are masked before
    // they are compared.
    EXPECT_EQ(unsigned(E(0).value) & STYL_COUNTER_NAME_MASK, undeclared & STYL_COUNTER_NAME_MASK);
    EXPECT_TRUE(unsigned(E(0).value) & STYL_COUNTER_NESTED);
    EXPECT_EQ(E(1).type, CSS_TYPE_NAME);
    const TEXT<char16_t>* name = m.FindCustomName(unsigned(E(1).value));
    ASSERT_TRUE(name);
    // The stored name starts with a quote mark, so an empty separator becomes a single quote mark
    // rather than no name. In '\2014 x' the blank ends the escape and is dropped, which leaves
    // U+2014 followed by x.
    EXPECT_EQ(std::u16string(name->data, size_t(name->count)), f.separator);
  }
  ASSERT_TRUE(Declare(u"content", u"counter(item, upper-roman)"));
  EXPECT_FALSE(unsigned(E(0).value) & STYL_COUNTER_NESTED);
}

TEST_F(Values, SlashesAndSpans) {
  ASSERT_TRUE(Declare(u"aspect-ratio", u"16 / 9", true));
  ASSERT_EQ(Count(), 1);
  EXPECT_EQ(E(0).type, CSS_TYPE_NUMBER);
  // The two numbers are folded into one entry: 16 / 9 is 1.777, cut to 177 hundredths, and the
  // slash flag shows that the division has been done.
  EXPECT_EQ(E(0).value, 177);
  EXPECT_EQ(E(0).flags, CSS_FLAG_SLASH);
  // One slash is the most this property takes, and it needs a number before it.
  EXPECT_FALSE(Declare(u"aspect-ratio", u"16 / 9 / 2", true));
  EXPECT_FALSE(Declare(u"aspect-ratio", u"/ 9", true));
  EXPECT_FALSE(Declare(u"width", u"1px / 2px"));
  ASSERT_TRUE(Declare(u"font", u"12px/1.5 serif", true));
  // The shorthand fills other font properties first, so the size stands at index 8 and the line
  // height right after it; 1.5 is stored as 150.
  EXPECT_EQ(E(8).value, 12);  // size
  EXPECT_EQ(E(9).type, CSS_TYPE_NUMBER);  // line height after the "/"
  EXPECT_EQ(E(9).value, 150);
  ASSERT_TRUE(Declare(u"grid-area", u"1 / 2", true));
  EXPECT_EQ(m.listIndex, 1u);  // one line per "/", rows first
  ASSERT_TRUE(Declare(u"grid-row", u"span 2", true));
  ASSERT_EQ(Count(), 2);
  EXPECT_EQ(E(0).type, CSS_TYPE_SPAN);
  EXPECT_EQ(E(0).value, 2);
}

TEST_F(Values, Labels) {
  ASSERT_TRUE(Declare(u"grid-template-columns", u"[full-start] 1fr [main  end]"));
  // The initial slot, one label, the track, then two labels. The double blank inside the brackets
  // separates names and does not make an empty one.
  ASSERT_EQ(Count(), 5);  // the initial slot first
  EXPECT_EQ(E(1).type, CSS_TYPE_LABEL);
  // The label opens the track's position, so the 1fr after it has step 0 and joins it.
  EXPECT_EQ(E(1).target >> CSS_TARGET_POSITION_SHIFT, 1u);
  EXPECT_EQ(E(2).type, CSS_TYPE_FR);
  EXPECT_EQ(E(2).target >> CSS_TARGET_POSITION_SHIFT, 0u);  // named by the list before it
  EXPECT_TRUE(*m.FindCustomName(unsigned(E(4).value)) == u"end");
  // Line names are refused where the property has no grid lines, and also when the bracket is not
  // closed.
  EXPECT_FALSE(Declare(u"width", u"[a]"));
  EXPECT_FALSE(Declare(u"grid-template-columns", u"[a"));
}

TEST_F(Values, CustomPropertiesTakeNamesAndNumbers) {
  // A custom property has no grammar to check against, so the type follows the form of the token:
  // a whole number is an integer and an unknown word is a name.
  ASSERT_TRUE(Declare(u"--gap", u"4", true));
  EXPECT_EQ(E(0).type, CSS_TYPE_INTEGER);
  ASSERT_TRUE(Declare(u"--font", u"Helvetica"));
  EXPECT_EQ(E(0).type, CSS_TYPE_NAME);
}

// Records what the document hook was last asked for; next is the number it hands out, where 0
// means refusal.
struct GRANTS {
  std::string last;
  bool picture = false;
  unsigned next = 7;
};

TEST_F(Values, UrlsAreResolvedAndGranted) {
  EXPECT_FALSE(Declare(u"background-image", u"url(a.png)"));  // nobody grants documents
  GRANTS grants;
  m.documentContext = &grants;
  // The lambda captures nothing and reaches the record through the context pointer that the
  // manager passes back.
  m.documentHook = [](void* context, const WURI& address, bool picture) {
    auto* g = static_cast<GRANTS*>(context);
    TEXT<char> full;
    address.LayFullAddress(full);
    // The text is copied, because the buffer it comes from ends with the call.
    g->last = full.data;
    g->picture = picture;
    return g->next;
  };
  // Relative addresses are resolved against the sheet's own address: a.png lands beside the sheet
  // in css, and ../ climbs out of that folder.
  m.baseAddress = "http://example.com/css/site.css";
  ASSERT_TRUE(Declare(u"background-image", u"url(a.png)"));
  ASSERT_EQ(Count(), 2);  // the gradient layer, then the picture layer
  EXPECT_EQ(E(1).type, CSS_TYPE_DOCUMENT);
  // The entry stores the number that the hook granted, not the address.
  EXPECT_EQ(E(1).value, 7);
  EXPECT_EQ(grants.last, "http://example.com/css/a.png");
  // The property decides the flag: a background asks for a picture, while the cursor below does
  // not.
  EXPECT_TRUE(grants.picture);
  // The blanks and quotes around the address are dropped, and the accented letter is passed on as
  // its two UTF-8 bytes.
  ASSERT_TRUE(Declare(u"cursor", u"url( \"../p/h\u00e9.cur\" )"));
  EXPECT_EQ(grants.last, "http://example.com/p/h\xC3\xA9.cur");  // real UTF-8
  EXPECT_FALSE(grants.picture);
  // An empty address is refused although the hook would still grant 7.
  EXPECT_FALSE(Declare(u"cursor", u"url()"));
  // A grant of 0 refuses the declaration, with the same result as having no hook at the start of
  // the test.
  grants.next = 0;
  EXPECT_FALSE(Declare(u"background-image", u"url(a.png)"));
}

}  // namespace
