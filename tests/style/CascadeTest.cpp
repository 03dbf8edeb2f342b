// The cascade over small parsed documents: which declaration wins, what the
// computed record stores, how custom properties and formulas resolve, and how
// stored records are shared.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "../html/HtmlKit.h"
#include "html/HtmlElement.h"
#include "html/StyleRegistry.h"
#include "style/Categories.h"
#include "style/ComputedStyle.h"
#include "style/Expressions.h"
#include "style/StyleManager.h"

namespace {

// Runs small pages through the style manager and checks the words left in the computed records.
// Styled does the shared work: it parses the page, analyses the sheets and then the style
// attributes, and only then profiles and stores a style for each element. Tests afterwards look
// records up by element id. Rules have to be in the manager before styling, because a record is
// not updated until its element is restyled. Tables of cases build a new Styled for each row, so
// no rule or weight passes from one row to the next.
constexpr uint32_t Red = 0xFFFF0000u, Blue = 0xFF0000FFu, Green = 0xFF008000u;

// The word packs type and number together, so one comparison checks both: 3px and a plain 3 are
// different words.
uint32_t Px(int v) { return STYL::MakeWord(CSS_TYPE_PIXELS, v); }
// Serves fields that hold a full word, such as z_index and font_weight. Fields such as white_space
// and font_style hold the bare keyword number and are compared without it.
uint32_t Key(unsigned k) { return STYL::MakeWord(CSS_TYPE_KEYWORD, int32_t(k)); }

// A parsed page, its style manager and every element styled.
struct Styled {
  ParsedPage page;
  STYL_MNGR m;
  HTML_ELMT owner;  // holds the page's sheet
  // The width decides the media queries in the tests: at 1000, min-width: 800px holds and
  // max-width: 800px does not.
  int width = 1000, ratio = 320;

  Styled() { owner.ordinal = HTML_STYLE_ORDER_FIRST; }

  // Parses the document and the sheets, then styles every element.
  void Load(const char16_t* html, const char16_t* sheet, const char* user = nullptr) {
    page.Parse(html);
    m.Configure(&page.atoms.table);
    // The user's sheet goes in before the author's, yet its important declarations must still win,
    // so load order alone cannot decide between the origins.
    if (user) m.LoadPreferences(TEXT<char>(user));
    TEXT<char16_t> t(sheet);
    // An empty sheet is not analysed at all, which leaves the user's rules and the style
    // attributes to act alone.
    if (*sheet) m.Analyze(t, nullptr, &owner, -1, nullptr, CSS_PARSE_AUTHOR_SHEET);
    // Style attributes become the elements' specific rules.
    for (HTML_NODE* n = page.tree.root; n; n = n->LayNextNode()) {
      HTML_ELMT* e = n->AsElement();
      if (!e || !e->slots[HTML_KEY_STYLE]) continue;
      TEXT<char16_t> a(e->slots[HTML_KEY_STYLE]->item.data, e->slots[HTML_KEY_STYLE]->item.count);
      // The element itself is passed as the owner, which ties the declarations to it and not to a
      // selector. This has to be done before StyleAll, or the first styling would miss them.
      m.Analyze(a, nullptr, e, 0, nullptr, CSS_PARSE_AUTHOR_SHEET | CSS_PARSE_STYLE_ATTRIBUTE);
    }
    StyleAll();
  }
  // Replaces one element's record with a newly computed one. It can be called again after a test
  // changes the element's attributes. If Profile fails, the assertion leaves only this function
  // and the element keeps its former record.
  void Restyle(HTML_ELMT* e) {
    STYL s;
    ASSERT_EQ(m.Profile(e, CSS_MEDIA_SCREEN, width, ratio, s), 1);
    STYL* old = e->style;
    // The new style is stored before the old one is released. When both are equal, the shared
    // record is then still in place to be found, where the other order could free it first.
    e->style = m.StoreStyle(s);
    m.ReleaseStyle(old);
  }
  void StyleAll() {
    for (HTML_NODE* n = page.tree.root; n; n = n->LayNextNode())
      if (HTML_ELMT* e = n->AsElement()) Restyle(e);
  }
  // Finds an element by walking the whole tree and comparing id text, and returns the first match.
  // The id is widened character by character, so it has to be plain ASCII.
  HTML_ELMT* E(const char* id) {
    std::u16string want(id, id + strlen(id));
    for (HTML_NODE* n = page.tree.root; n; n = n->LayNextNode()) {
      HTML_ELMT* e = n->AsElement();
      if (e && e->slots[HTML_KEY_ID] &&
          std::u16string(e->slots[HTML_KEY_ID]->item.data, size_t(e->slots[HTML_KEY_ID]->item.count)) == want)
        return e;
    }
    ADD_FAILURE() << "no element " << id;
    return nullptr;
  }
  // Needs an id that is in the page and an element that is already styled, because both pointers
  // are followed. The reference is good only until that element is restyled, which may release the
  // record.
  const STYL& S(const char* id) { return *E(id)->style; }
};

class Cascade : public ::testing::Test, public Styled {};


// Makes sheet text printable in failure messages. Units from 128 up become a question mark.
std::string Narrow(const char16_t* s) {
  std::string out;
  for (; *s; ++s) out += *s < 128 ? char(*s) : '?';
  return out;
}

// Repeating #x still matches the same element but raises the specificity with each copy.
std::u16string Ids(int n) {
  std::u16string s;
  for (int i = 0; i < n; ++i) s += u"#x";
  return s;
}

// Which declaration wins: origins, importance, specificity and order.
TEST_F(Cascade, Winners) {
  struct CASE {
    const char16_t* sheet;
    const char* user;   // the user's sheet, or null
    const char16_t* attribute;  // the style attribute of #x, or null
    uint32_t color;
  };
  // Kept in a variable because the table stores only the pointer from c_str(). With 300 ids the
  // count is past the 255 a byte can hold, and the style attribute must still win.
  std::u16string manyIds = Ids(300) + u"{color:red}";
  // An expected colour of 0 means that no declaration applied, as when a media query fails.
  // Importance turns the origins round: the author's plain blue beats the user's plain green, but
  // the user's important green beats even an important style attribute.
  const CASE cases[] = {
      {u"p{color:red} p{color:blue}", nullptr, nullptr, Blue},
      {u"p{color:red;color:blue}", nullptr, nullptr, Blue},
      {u"#x{color:red} p{color:blue}", nullptr, nullptr, Red},
      {u".c{color:red} p{color:blue}", nullptr, nullptr, Red},
      {u"p{color:red!important} p{color:blue}", nullptr, nullptr, Red},
      {u"p{color:red!important}", nullptr, u"color:blue", Red},
      {u"#x#x#x#x#x#x#x#x#x{color:red}", nullptr, u"color:blue", Blue},
      {manyIds.c_str(), nullptr, u"color:blue", Blue},
      {u"", "p{color:green!important}", u"color:blue!important", Green},
      {u"p{color:blue}", "p{color:green}", nullptr, Blue},
      {u"p{color:blue}", "p{color:green!important}", nullptr, Green},
      {u"div p{color:blue} p{color:red}", nullptr, nullptr, Blue},
      {u"@media (min-width: 800px){p{color:blue}}", nullptr, nullptr, Blue},
      {u"@media (max-width: 800px){p{color:blue}}", nullptr, nullptr, 0},
      {u"@media print{p{color:blue}}", nullptr, nullptr, 0},
  };
  for (const CASE& c : cases) {
    Styled t;
    std::u16string html = u"<div><p id=x class=c";
    if (c.attribute) html += u" style='" + std::u16string(c.attribute) + u"'";
    html += u">x</p></div>";
    t.Load(html.c_str(), c.sheet, c.user);
    // The text is cut to 60 characters because the selector with 300 ids alone is 600 long.
    EXPECT_EQ(t.S("x").color, c.color) << Narrow(c.sheet).substr(0, 60) << " / " << (c.user ? c.user : "");
  }
}

// What the record stores for single declarations.
TEST_F(Cascade, Fields) {
  struct CASE {
    const char16_t* declarations;
    // A pointer to member lets one loop check a different field in each row.
    uint32_t STYL::*field;
    uint32_t expected;
  };
  // Stored numbers are scaled or shifted. A z-index has 4096 added, so 10 becomes 4106, and -5000
  // would give -904 and is held at 0. Lengths in em and percentages are kept in hundredths: 3em is
  // 300 and 10% is 1000. A value of the wrong kind, such as 12px for a colour, leaves the field at
  // 0.
  const CASE cases[] = {
      {u"z-index: 10", &STYL::z_index, STYL::MakeWord(CSS_TYPE_INTEGER, 4106)},
      {u"z-index: -5000", &STYL::z_index, STYL::MakeWord(CSS_TYPE_INTEGER, 0)},
      {u"z-index: auto", &STYL::z_index, Key(CSS_SETTING_AUTO)},
      {u"width: 12px", &STYL::width, Px(12)},
      {u"width: 12px; width: 3em", &STYL::width, STYL::MakeWord(CSS_TYPE_EM, 300)},
      {u"font-size: 20px", &STYL::font_size, Px(20)},
      {u"border-spacing: 3px 4px", &STYL::bottom, 0},
      {u"background-color: red", &STYL::background_color, Red},
      {u"background-color: 12px", &STYL::background_color, 0},
      {u"flex-basis: 10%", &STYL::flex_basis, STYL::MakeWord(CSS_TYPE_PERCENT, 1000)},
  };
  for (const CASE& c : cases) {
    Styled t;
    t.Load(u"<p id=x>x</p>", (u"p{" + std::u16string(c.declarations) + u"}").c_str());
    EXPECT_EQ(t.S("x").*c.field, c.expected) << Narrow(c.declarations);
  }
}

TEST_F(Cascade, SharedFieldsAndClamps) {
  // The overflow fields hold this bare number, without the type that Key would pack in.
  constexpr unsigned Hidden = 83;
  Load(u"<p id=x>x</p><p id=y>y</p>",
       u"#x{overflow:hidden; column-gap: 7px; flex-grow: 1000; flex-shrink: 2; order: -100;"
       u" margin: 1px 2px 3px 4px}"
       u"#y{border-spacing: 3px 4px; order: 5; flex-grow: -3}");
  const STYL& x = S("x");
  EXPECT_EQ(x.overflow_x, Hidden);
  EXPECT_EQ(x.overflow_y, Hidden);
  // The column gap and the first border-spacing value share this slot, which is why the two are
  // declared on different elements.
  EXPECT_EQ(x.spacing[0], Px(7));
  // Flex factors are stored with 1 added after clamping: 1000 is held at 250 and becomes 251, 2
  // becomes 3, and -3 is raised to 0 and becomes 1.
  EXPECT_EQ(x.flex_grow, 251);
  EXPECT_EQ(x.flex_shrink, 3);
  // The order has 64 added: 5 becomes 69, while -100 would give -36 and is held at 0.
  EXPECT_EQ(x.order, 0);
  // The shorthand lists top, right, bottom, left, so 1px 2px 3px 4px has to be turned round to fit
  // the record.
  const uint32_t margins[] = {Px(4), Px(1), Px(2), Px(3)};  // left, top, right, bottom
  for (int k = 0; k < 4; ++k) EXPECT_EQ(x.margin[k], margins[k]) << k;
  const STYL& y = S("y");
  EXPECT_EQ(y.spacing[0], Px(3));
  EXPECT_EQ(y.spacing[1], Px(4));
  EXPECT_EQ(y.order, 69);
  EXPECT_EQ(y.flex_grow, 1);
  EXPECT_EQ(y.overflow_x, 0);
}

TEST_F(Cascade, ImportantSetAndTextDecorationNibbles) {
  Load(u"<div id=d><u id=u><span id=s>x</span></u></div>",
       u"#d{color: red !important; text-decoration-line: overline}");
  EXPECT_TRUE(S("d").IsImportant(CSS_CATEGORY_COLOR));
  // The colour passes down to the child but its importance does not, so a plain declaration on the
  // child can still replace it.
  EXPECT_FALSE(S("u").IsImportant(CSS_CATEGORY_COLOR));
  EXPECT_EQ(S("d").text_decoration, STYL_LINE_OVER);
  // U underlines itself and carries the div's overline up to its high nibble.
  EXPECT_EQ(S("u").text_decoration, STYL_LINE_OVER << 4 | STYL_LINE_UNDER);
  // The span has no line of its own, so its low nibble is empty. Its high nibble joins both
  // nibbles of the parent.
  EXPECT_EQ(S("s").text_decoration, (STYL_LINE_OVER | STYL_LINE_UNDER) << 4);
}

TEST_F(Cascade, DecorationLinesGather) {
  Load(u"<p id=a>x</p><p id=b>x</p><p id=c>x</p><p id=d>x</p><p id=e>x</p><p id=f>x</p>",
       u"#a{text-decoration: underline overline}"
       u"#b{text-decoration: line-through red underline dotted}"
       u"#c{text-decoration-line: overline underline line-through}"
       u"#d{text-decoration-line: underline; text-decoration-line: underline none}"
       u"#e{text-decoration: underline; text-decoration: none}"
       u"#f{text-decoration-line: underline underline}");
  EXPECT_EQ(S("a").text_decoration, STYL_LINE_UNDER | STYL_LINE_OVER);
  // The colour and the dotted style stand between the line words and must neither end the
  // gathering nor add bits.
  EXPECT_EQ(S("b").text_decoration, STYL_LINE_UNDER | STYL_LINE_THROUGH);
  EXPECT_EQ(S("c").text_decoration, STYL_LINE_UNDER | STYL_LINE_OVER | STYL_LINE_THROUGH);
  // A line beside none is no declaration, so the earlier one stands.
  EXPECT_EQ(S("d").text_decoration, STYL_LINE_UNDER);
  // Here none stands alone, so it is a valid declaration and clears the earlier underline, unlike
  // the mixed value on #d.
  EXPECT_EQ(S("e").text_decoration, 0);
  // The lines are bits, so naming one twice gives the same value as naming it once.
  EXPECT_EQ(S("f").text_decoration, STYL_LINE_UNDER);
}

TEST_F(Cascade, Inheritance) {
  Load(u"<div id=a><p id=b><span id=c>x</span></p></div><div id=d><i id=e>y</i></div>",
       u"#a{font-size: 2em; color: blue; width: 10px; letter-spacing: 3px}"
       u"#d{font-size: 20px; line-height: 150%}");
  EXPECT_EQ(S("a").font_size, STYL::MakeWord(CSS_TYPE_EM, 200));
  // A size relative to the parent is passed down as a marker, not copied. A copied 2em would apply
  // again at each level: 16px would become 32px on #a and 64px on #b.
  EXPECT_EQ(S("b").font_size, STYL_INHERIT_WORD);
  EXPECT_EQ(S("c").font_size, STYL_INHERIT_WORD);
  EXPECT_EQ(S("c").color, Blue);
  EXPECT_EQ(S("c").letter_spacing, Px(3));
  EXPECT_EQ(S("b").width, 0u);  // not inherited
  // A pixel size does not depend on the parent, so it can be copied as it is. The percentage line
  // height beside it gets the marker.
  EXPECT_EQ(S("e").font_size, Px(20));
  EXPECT_EQ(S("e").line_height, STYL_INHERIT_WORD);
  // No sheet sets this; the italic comes from the element's own tag.
  EXPECT_EQ(S("e").font_style, CSS_SETTING_ITALIC);
}

TEST_F(Cascade, PresentationalHintsLoseToDeclarations) {
  Load(u"<h1 id=h>t</h1><b id=b>x</b><h2 id=k style='font-size: 9px'>u</h2><pre id=p>z</pre>", u"b{font-weight: 300}");
  // The product is taken first and the division drops the fraction: 16 * 186 is 2976, which gives
  // 29.
  EXPECT_EQ(S("h").font_size, Px(16 * 186 / 100));
  EXPECT_EQ(S("h").margin[1], Px(26));
  EXPECT_EQ(S("h").font_weight, Key(CSS_SETTING_BOLD));
  // The sheet's 300 replaces the bold that the tag implies, although its selector is only a type
  // selector.
  EXPECT_EQ(S("b").font_weight, STYL::MakeWord(CSS_TYPE_INTEGER, 300));
  EXPECT_EQ(S("k").font_size, Px(9));
  EXPECT_EQ(S("p").white_space, CSS_SETTING_PRE);
}

// A negative size or size limit, padding, border or outline width, font
// size or line height is no value: the declaration is dropped and the one
// before it holds; others still apply.
TEST_F(Cascade, NegativePaddingsAndBorderWidthsAreDropped) {
  // The rules for #a are more specific than those for p, so a negative value that was not dropped
  // would win and show up. Where #a declares a good value before a bad one, as with font-size, the
  // good one in the same rule has to survive.
  Load(u"<p id=a>t</p><p id=b>u</p>",
       u"p{padding-left: 5px; padding-bottom: 4px; border-top-width: 3px; outline-width: 2px;"
       u" width: 0; height: 1px; min-width: 2px; max-width: 3px; min-height: 4px; max-height: 5px}"
       u" #a{padding-left: -1px; padding-bottom: -1em; border-top-width: -1pt; outline-width: -2px;"
       u" width: -1px; height: -2%; min-width: -1em; max-width: -3px; min-height: -1in; max-height: -9px;"
       u" font-size: 12px; font-size: -3px; line-height: 2em; line-height: -1em}"
       u" #b{padding-left: 7px; border-top-width: 6px; margin-left: -8px; width: 9px; height: 10%;"
       u" line-height: 3; line-height: -2}");
  EXPECT_EQ(S("a").font_size, Px(12));
  EXPECT_EQ(S("a").line_height, STYL::MakeWord(CSS_TYPE_EM, 200));
  // A line height without a unit is stored as an integer word, apart from lengths, and the -2
  // after it is dropped.
  EXPECT_EQ(S("b").line_height, STYL::MakeWord(CSS_TYPE_INTEGER, 3));
  const struct {
    const char* id;
    int side;
    uint32_t expected;
  } paddings[] = {{"a", 0, Px(5)}, {"a", 3, Px(4)}, {"b", 0, Px(7)}};
  // Sides count as left 0, top 1, right 2, bottom 3, so side 3 is the bottom padding.
  for (const auto& c : paddings) EXPECT_EQ(S(c.id).padding[c.side], c.expected) << c.id << " side " << c.side;
  EXPECT_EQ(S("a").border_width[1], Px(3));
  EXPECT_EQ(S("a").outline_width, Px(2));
  EXPECT_EQ(S("b").border_width[1], Px(6));
  EXPECT_EQ(S("b").margin[0], Px(-8)) << "margins may be negative";
  const struct {
    const char* name;
    uint32_t STYL::*field;
    uint32_t a, b;
  } sizes[] = {{"width", &STYL::width, Px(0), Px(9)},
               {"height", &STYL::height, Px(1), STYL::MakeWord(CSS_TYPE_PERCENT, 1000)},
               {"min-width", &STYL::min_width, Px(2), Px(2)},
               {"max-width", &STYL::max_width, Px(3), Px(3)},
               {"min-height", &STYL::min_height, Px(4), Px(4)},
               {"max-height", &STYL::max_height, Px(5), Px(5)}};
  // The width of 0 has no unit but is stored as zero pixels. The four limits are the same on both
  // elements, because #b declares none and #a declares only negative ones.
  for (const auto& c : sizes) {
    EXPECT_EQ(S("a").*c.field, c.a) << c.name;
    EXPECT_EQ(S("b").*c.field, c.b) << c.name;
  }
}

TEST_F(Cascade, CounterSlotsKeepFourNames) {
  HTML_ELMT e;
  STYL s;
  // The position of a name in its list travels in the upper bits of the property number. The names
  // are plain numbers here, so no sheet has to be parsed.
  auto put = [&](unsigned property, unsigned position, unsigned name) {
    RULE::DCLR d{uint16_t(property | position << CSS_TARGET_POSITION_SHIFT), 0, CSS_TYPE_NAME, int32_t(name)};
    return s.AcquireSetting(d, &e);
  };
  // Position 0 clears the property's earlier slots, so the names have to be put in rising order
  // for all four to stay.
  for (unsigned k = 0; k < 4; ++k) EXPECT_EQ(put(CSS_CATEGORY_COUNTER_RESET, k, 300 + k), 1);
  // Reset and increment share the four slots of the element. The result is still 1, so a dropped
  // name cannot be told from a kept one by the return value.
  EXPECT_EQ(put(CSS_CATEGORY_COUNTER_INCREMENT, 0, 304), 1);  // a fifth name is dropped
  for (unsigned k = 0; k < 4; ++k) {
    EXPECT_EQ(e.counterNames[k], 300 + k);
    EXPECT_EQ(e.counterProperties[k], CSS_CATEGORY_COUNTER_RESET);
  }
  EXPECT_EQ(put(CSS_CATEGORY_COUNTER_RESET, 1, 302), 1);  // a name the property already holds takes its slot
  // Slot 2 already held 302 for this property, so nothing moves and slot 3 is untouched.
  EXPECT_EQ(e.counterNames[2], 302);
  EXPECT_EQ(e.counterNames[3], 303u);
  // The other property's use of a held name needs a slot of its own: none
  // is free, so the reset keeps its slot.
  EXPECT_EQ(put(CSS_CATEGORY_COUNTER_INCREMENT, 0, 302), 1);
  EXPECT_EQ(e.counterProperties[2], CSS_CATEGORY_COUNTER_RESET);
  EXPECT_EQ(put(CSS_CATEGORY_COUNTER_RESET, 0, 310), 1);  // position 0 clears the property's own slots first
  // All four slots belonged to the reset. They are emptied first and 310 then takes the lowest
  // one.
  EXPECT_EQ(e.counterNames[0], 310);
  EXPECT_EQ(e.counterNames[1], 0);
  EXPECT_EQ(e.counterNames[2], 0);
  EXPECT_EQ(e.counterNames[3], 0);
  EXPECT_EQ(put(CSS_CATEGORY_COUNTER_INCREMENT, 0, 310), 1);  // reset and increment of one counter
  // A slot is matched by name and property together, so the same name appears twice, once for each
  // property.
  EXPECT_EQ(e.counterNames[1], 310);
  EXPECT_EQ(e.counterProperties[1], CSS_CATEGORY_COUNTER_INCREMENT);
  EXPECT_EQ(e.counterProperties[0], CSS_CATEGORY_COUNTER_RESET);
  RULE::DCLR d{uint16_t(CSS_CATEGORY_COUNTER_RESET), 0, CSS_TYPE_NAME, 1};
  // The names are kept on the element and not in the record, so without an element there is
  // nowhere to put them.
  EXPECT_EQ(s.AcquireSetting(d, nullptr), 0);  // counters need an element
}

TEST_F(Cascade, TraitMaskCoversAncestors) {
  Load(u"<div id=top class='a  b'><span id=s>x</span></div>", u"");
  uint64_t mask = STYL_MNGR::MakeElementTraits(E("s"));
  // Tag numbers are taken modulo 16, so two tags can share a bit. A set bit says only that the tag
  // may be present, while a clear bit proves that it is absent.
  EXPECT_TRUE(mask >> (HTML_TAG_SPAN % 16) & 1);
  EXPECT_TRUE(mask >> (HTML_TAG_DIV % 16) & 1);
  // Each word of the class sets a bit in the upper half; the id one in 16-31.
  uint64_t classes = mask >> 32, ids = mask >> 16 & 0xFFFF;
  EXPECT_GE(__builtin_popcountll(classes), 1);
  // The class has two words with two spaces between them. The extra space must not count as a
  // word, and both words may fall on the same bit.
  EXPECT_LE(__builtin_popcountll(classes), 2);
  EXPECT_GE(__builtin_popcountll(ids), 1);  // two ids, maybe one bit
  // A rule on a class the element's ancestors lack is rejected before matching.
  Styled t;
  // Both selectors have the same specificity and the blue one comes last, so it would win if it
  // were wrongly matched.
  t.Load(u"<div id=top class='a b'><span id=s>x</span></div>", u".a span{color:red} .zz span{color:blue}");
  EXPECT_EQ(t.S("s").color, Red);
}

// Custom properties found on the element, then on its ancestors.
TEST_F(Cascade, Variables) {
  struct CASE {
    const char16_t* sheet;
    uint32_t STYL::*field;
    uint32_t expected;
  };
  // A reference that cannot be resolved drops its declaration, so an earlier width of 5px stands
  // and otherwise the field is 0. Definitions cascade like other declarations: #x beats a later p.
  // Loops must end as unresolved, also inside rgb(). In the row where each name refers twice to
  // the other, the work doubles at each step, so fifty levels would mean 2 to the power of 50
  // expansions. A resolved value keeps the weight and importance of the declaration that referred
  // to it.
  const CASE cases[] = {
      {u"#a{--w: 7px} #x{width: var(--w)}", &STYL::width, Px(7)},
      {u"#a{--w: 7px} #x{--w: 9px; width: var(--w)}", &STYL::width, Px(9)},
      {u"#x{--w: 7px; --w: 8px; width: var(--w)}", &STYL::width, Px(8)},
      {u"#x{--w: 7px} p{--w: 8px} #x{width: var(--w)}", &STYL::width, Px(7)},
      {u"#x{width: var(--nothing)}", &STYL::width, 0},
      {u"p{width: 5px} #x{width: var(--nothing)}", &STYL::width, Px(5)},
      {u"#x{--c: blue; color: var(--c)}", &STYL::color, Blue},
      {u"#x{--r: 255; color: rgb(var(--r), 0, 0)}", &STYL::color, Red},
      {u"#x{--v: var(--u); --u: 4px; height: var(--v)}", &STYL::height, Px(4)},
      {u"#x{--a: var(--a); width: var(--a)}", &STYL::width, 0},
      {u"p{width: 5px} #x{--a: var(--b); --b: var(--a); width: var(--a)}", &STYL::width, Px(5)},
      {u"#x{--a: var(--b) var(--b); --b: var(--a) var(--a); width: var(--a)}", &STYL::width, 0},
      {u"#x{--c: rgb(var(--c), 0, 0); color: var(--c)}", &STYL::color, 0},
      {u"#x{--c: rgb(var(--d), 0, 0); --d: var(--c); color: var(--c)}", &STYL::color, 0},
      {u"#x{--a: 3px; width: var(--a) !important} p{width: 1px !important}", &STYL::width, Px(3)},
      {u"p{width: 1px !important} #x{--a: 3px; width: var(--a)}", &STYL::width, Px(1)},
  };
  for (const CASE& c : cases) {
    Styled t;
    t.Load(u"<div id=a><p id=x>x</p></div>", c.sheet);
    EXPECT_EQ(t.S("x").*c.field, c.expected) << Narrow(c.sheet);
  }
}

// Weights won on one element never stand against the next element's
// declarations, through plain, custom and referenced values alike.
TEST_F(Cascade, EachElementStartsFromNoWeights) {
  struct CASE {
    const char16_t* sheet;
    uint32_t STYL::*field;
    uint32_t expected;  // #lo's value, styled right after #hi
  };
  // In each row #hi wins with a heavier weight, by importance or by three ids, than the p rule can
  // reach. If that weight were still there for #lo, its only matching rule would be turned down.
  const CASE cases[] = {
      {u"#hi{color:red!important} p{color:blue}", &STYL::color, Blue},
      {u"#hi#hi#hi{width:1px} p{width:2px}", &STYL::width, Px(2)},
      {u"#hi{--w:1px!important} p{--w:2px; width:var(--w)}", &STYL::width, Px(2)},
      {u"#hi{--w:1px; width:var(--w)!important} p{--w:3px; width:var(--w)}", &STYL::width, Px(3)},
  };
  for (const CASE& c : cases) {
    Styled t;
    t.Load(u"<div><p id=hi>x</p><p id=lo>y</p></div>", c.sheet);
    EXPECT_EQ(t.S("lo").*c.field, c.expected) << Narrow(c.sheet);
  }
  Styled t;
  t.Load(u"<div><p id=hi>x</p><p id=lo>y</p></div>",
         u"#hi{--m:1px; margin:var(--m)!important} p{--m:4px; margin:var(--m)}");
  // The shorthand sets four sides through one reference, so a leftover weight on a single side
  // would show here.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(t.S("lo").margin[k], Px(4)) << k;
}

// The weights table is not cleared between elements: a slot stamped long
// ago must not come back to life when the stamps wrap around.
TEST(CascadeWeights, StampsWrapWithoutReviving) {
  auto w = std::make_unique<STYL_WEIGHTS>();
  w->Begin();
  w->Set(9, 5);
  // Puts the counter just short of its end, so that the next Begin reaches the largest value and
  // the one after it wraps.
  w->generation = UINT32_MAX - 1;
  w->Begin();
  EXPECT_EQ(w->At(9), 0u);
  w->Set(7, 42);
  EXPECT_EQ(w->At(7), 42u);
  w->Begin();
  // The wrap goes to 1 and not 0. The counter now repeats low values that old slots may still
  // carry, so slot 9, set at the very start, has to read as empty as well as slot 7.
  EXPECT_EQ(w->generation, 1u);
  EXPECT_EQ(w->At(9), 0u);
  EXPECT_EQ(w->At(7), 0u);
  w->Set(7, 3);
  EXPECT_EQ(w->At(7), 3u);
}

TEST_F(Cascade, ShorthandFromReference) {
  Load(u"<p id=x>x</p>", u"#x{--m: 3px; margin: var(--m); --p: 1px 2px; padding: var(--p)}");
  for (int k = 0; k < 4; ++k) EXPECT_EQ(S("x").margin[k], Px(3)) << k;
  // One reference gives two values: 1px for top and bottom, 2px for left and right. In the
  // record's order of left, top, right, bottom that reads 2, 1, 2, 1.
  const uint32_t padding[] = {Px(2), Px(1), Px(2), Px(1)};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(S("x").padding[k], padding[k]) << k;
}

TEST_F(Cascade, ReferenceChainsStopAtFiftyLevels) {
  struct CASE {
    int links;
    // With 50 links, width refers to --v50 and fifty more references lead down to the 6px in --v0.
    // That still resolves, while 60 links drop the declaration and leave 0.
    uint32_t width;
  } const cases[] = {{40, Px(6)}, {50, Px(6)}, {60, 0}};
  for (const CASE& c : cases) {
    std::string sheet = "#x{--v0: 6px;";
    for (int i = 1; i <= c.links; ++i)
      sheet += "--v" + std::to_string(i) + ": var(--v" + std::to_string(i - 1) + ");";
    sheet += "width: var(--v" + std::to_string(c.links) + ")}";
    Styled t;
    t.Load(u"<p id=x>x</p>", std::u16string(sheet.begin(), sheet.end()).c_str());
    EXPECT_EQ(t.S("x").width, c.width) << c.links;
  }
}

TEST_F(Cascade, FormulasThroughReferences) {
  Load(u"<div id=a><p id=x>x</p><p id=y>y</p></div>",
       u"#a{--w: calc(100% - 20px)} #x{width: var(--w)} #y{--s: calc(var(--s) + 1px); width: var(--s); height: calc(1.5em)}");
  CSS_METRICS metrics;
  // Only the font size is set, since em is the only unit in these formulas that depends on the
  // metrics.
  metrics.fontSize = 16;
  uint32_t w = S("x").width;
  ASSERT_EQ(STYL::LayType(w), CSS_TYPE_FORMULA);
  // The formula is declared on the parent but evaluated for #x: 100% of 300 less 20 is 280.
  EXPECT_EQ(S("x").EvaluateExpression(STYL::LayValue(w), 300, metrics, E("x")), 280);
  // A formula referring to itself finishes at once and fails.
  uint32_t s = S("y").width;
  // The loop may be refused while styling or kept as a formula. Both are accepted, but a kept one
  // has to fail when it is evaluated.
  if (STYL::LayType(s) == CSS_TYPE_FORMULA) {
    EXPECT_EQ(S("y").EvaluateExpression(STYL::LayValue(s), 300, metrics, E("y")), CSS_FORMULA_FAILURE);
  }
  uint32_t h = S("y").height;
  ASSERT_EQ(STYL::LayType(h), CSS_TYPE_FORMULA);
  // No percentage is involved, so the base can be 0: 1.5 times the font size of 16 is 24.
  EXPECT_EQ(S("y").EvaluateExpression(STYL::LayValue(h), 0, metrics, E("y")), 24);
}

// Records are shared between equal elements and freed with their last user.
TEST_F(Cascade, StoredRecordsAreSharedAndReleased) {
  Load(u"<div id=d><p id=a>x</p><p id=b>y</p></div>", u"p{color:red} .on{color:blue}");
  EXPECT_EQ(E("a")->style, E("b")->style);
  // The count holds the users beyond the first: two sharing elements give 1, and a single user
  // gives 0.
  EXPECT_EQ(E("a")->style->use_count, 1u);
  unsigned before = m.LayStyleCount();
  HTML_ELMT* a = E("a");
  ATOM* on = page.atoms(u"on");
  for (int i = 0; i < 10000; ++i) {
    // Even rounds set the class and odd rounds clear it. The last round is 9999, so the loop ends
    // without the class and with the red colour.
    a->slots[HTML_KEY_CLASS] = i % 2 ? nullptr : on;
    Restyle(a);
  }
  EXPECT_EQ(S("a").color, Red);
  EXPECT_EQ(S("b").color, Red);
  // The loop makes ten thousand records in turn, so replaced ones that were not released would
  // push the count far past this limit.
  EXPECT_LE(m.LayStyleCount(), before + 1);
  a->slots[HTML_KEY_CLASS] = on;
  Restyle(a);
  EXPECT_EQ(S("a").color, Blue);
  EXPECT_EQ(S("b").color, Red);
  EXPECT_NE(E("a")->style, E("b")->style);
  EXPECT_EQ(E("b")->style->use_count, 0u);
}

TEST_F(Cascade, EqualityIsBytewiseOverValuesAndList) {
  STYL a, b;
  EXPECT_TRUE(a.Equals(b));
  a.width = Px(3);
  EXPECT_FALSE(a.Equals(b));
  b.width = Px(3);
  RULE::DCLR d{uint16_t(CSS_CATEGORY_CUSTOM_FIRST), 0, CSS_TYPE_PIXELS, 4};
  a.AppendEntry(d);
  // The values are equal here and only the list differs, so comparing the fixed fields alone would
  // not be enough.
  EXPECT_FALSE(a.Equals(b));
  b.AppendEntry(d);
  EXPECT_TRUE(a.Equals(b));
  b.use_count = 7;  // not compared
  EXPECT_TRUE(a.Equals(b));
  // The source holds a list entry, so these checks also prove that copying and assignment bring
  // the list along.
  STYL c(a);
  EXPECT_TRUE(c.Equals(a));
  c = b;
  EXPECT_TRUE(c.Equals(b));
}

TEST_F(Cascade, ReplaceSpecific) {
  struct CASE {
    const char16_t* before;  // null: no old rule
    const char16_t* after;   // null: no new rule
    int result;
  };
  // The result is the number of declarations in the new rule, or -1 when the new rule does not set
  // a property that the old one set. So red to blue gives 1, while a new rule with only a width
  // gives -1 because the colour is left over.
  const CASE cases[] = {
      {u"color: red", u"color: blue", 1},
      {u"color: red", u"width: 3px", -1},
      {u"color: red", nullptr, -1},
      {nullptr, u"width: 3px; height: 2px", 2},
      {u"color: red", u"color: blue; --x: 1px", 2},
      {u"color: red", u"color: var(--y)", 1},  // the reference is not counted; its placeholder is
      {u"color: red", u"counter-reset: a", -1},
  };
  // The page is empty because only its table of atoms is needed to configure the manager.
  page.Parse(u"");
  m.Configure(&page.atoms.table);
  for (const CASE& c : cases) {
    RULE oldRule, newRule;
    if (c.before) {
      TEXT<char16_t> t(c.before);
      // With this flag the text is a bare list of declarations, and they go into the rule passed
      // in, so no selector or owner is needed.
      m.Analyze(t, nullptr, nullptr, 0, &oldRule, CSS_PARSE_DECLARATIONS);
    }
    if (c.after) {
      TEXT<char16_t> t(c.after);
      m.Analyze(t, nullptr, nullptr, 0, &newRule, CSS_PARSE_DECLARATIONS);
    }
    STYL s;
    EXPECT_EQ(s.ReplaceSpecific(c.before ? &oldRule : nullptr, c.after ? &newRule : nullptr), c.result)
        << (c.after ? Narrow(c.after) : "null");
  }
}

}  // namespace
