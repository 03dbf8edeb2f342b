// calc(), min() and max(): the stored terms the evaluator reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/StyleRegistry.h"
#include "style/StyleManager.h"

namespace {

// Declares property values and inspects the terms each formula leaves in the builder's declaration
// list, without evaluating them. A formula is known by the key of its argument text: the declared
// entry holds that key as its value and the formula's terms hold it in their target, so Terms
// collects them by scanning the list in order. An operator is a flag on the term before it, and
// marker terms bound a group. A nested function gets a key of its own, to which the outer formula
// refers.
struct TERM {
  unsigned type;
  int32_t value;
  unsigned flags;
};
bool operator==(const TERM& a, const TERM& b) {
  return a.type == b.type && a.value == b.value && a.flags == b.flags;
}
std::ostream& operator<<(std::ostream& o, const TERM& t) {
  return o << "{" << t.type << ", " << t.value << ", 0x" << std::hex << t.flags << std::dec << "}";
}

class Formulas : public ::testing::Test {
protected:
  STYL_MNGR m;
  int Declare(const char16_t* property, const char16_t* text) {
    std::u16string t(text);
    // Names the property that the following AnalyzeValue belongs to, so the two calls must stay in
    // this order.
    m.BeginDeclaration(STYL_RGST::FindCategory(property), false);
    return m.AnalyzeValue(t.data(), long(t.size()));
  }
  // Gives 0 for text that has no key, which Terms turns into an empty list.
  unsigned K(const char16_t* text) {
    std::u16string t(text);
    return m.FindCustomCategory(t.data(), long(t.size()));
  }
  // The terms stored under the formula of text, in order; positions checked.
  std::vector<TERM> Terms(const char16_t* text) {
    std::vector<TERM> out;
    unsigned k = K(text);
    if (!k) return out;
    unsigned position = 0;
    for (int i = 0; i < m.builder.declarations.count; ++i) {
      const RULE::DCLR& d = m.builder.declarations.items[i];
      // The target holds the key in its low bits and the position above them; without the mask
      // only terms at position 0 would match.
      if ((d.target & CSS_TARGET_PROPERTY_MASK) != k) continue;
      // The position has four bits and wraps, so a seventeenth term would again have position 0.
      EXPECT_EQ(unsigned(d.target >> CSS_TARGET_POSITION_SHIFT), position++ & 15) << i;
      out.push_back({d.type, d.value, d.flags});
    }
    return out;
  }
  // 0x40 opens a group and 0x80 closes it. An operator after the group is added to the closing
  // marker: 0x90 is the close with the 0x10 of a multiplication.
  static TERM Marker(unsigned flags) { return {0, 0, flags}; }
};

TEST_F(Formulas, StoredTerms) {
  struct CASE {
    const char16_t* value;
    const char16_t* formula;  // argument text, as the key of the terms
    std::vector<TERM> terms;
  };
  // Percentages and em are stored in hundredths, pixels as whole numbers: 100% is 10000 and 1.5em
  // is 150, but 20px is 20. The operator flags are 0x04 for plus, 0x08 for minus, 0x10 for times
  // and 0x20 for division.
  const CASE cases[] = {
      {u"calc(100% - 20px)", u"100% - 20px", {{12, 10000, 0x08}, {4, 20, 0}}},
      {u"calc(2 * (3px + 4px))", u"2 * (3px + 4px)",
       {{2, 2, 0x10}, Marker(0x40), {4, 3, 0x04}, {4, 4, 0}, Marker(0x80)}},
      {u"calc((1px + 2px) * 3)", u"(1px + 2px) * 3",
       {Marker(0x40), {4, 1, 0x04}, {4, 2, 0}, Marker(0x90), {2, 3, 0}}},
      {u"calc(-5px + 10px)", u"-5px + 10px", {{4, -5, 0x04}, {4, 10, 0}}},
      {u"calc(1px - -2px)", u"1px - -2px", {{4, 1, 0x08}, {4, -2, 0}}},
      {u"calc(1e-3px)", u"1e-3px", {{2, 1, 0x08}, {4, 3, 0}}},
      {u"calc(1.5em / 2)", u"1.5em / 2", {{5, 150, 0x20}, {2, 2, 0}}},
      {u"calc(exp(0) * 1px)", u"exp(0) * 1px", {{3, 100, 0x40}, Marker(0x90), {4, 1, 0}}},
      {u"calc(env(safe-area, 3px) + 1px)", u"env(safe-area, 3px) + 1px",
       {{35, 90, 0x40}, Marker(0x84), {4, 1, 0}}},
  };
  for (const CASE& c : cases) {
    STYL_MNGR fresh;
    std::string name(c.value, c.value + std::char_traits<char16_t>::length(c.value));
    m.builder.declarations.Clear();
    ASSERT_TRUE(Declare(u"width", c.value)) << name;
    ASSERT_EQ(m.LayEntryCount(), 1) << name;
    EXPECT_EQ(m.LayEntries()[0].type, unsigned(CSS_TYPE_FORMULA)) << name;
    // The key covers only the text between the outer parentheses, without the function's name.
    EXPECT_EQ(unsigned(m.LayEntries()[0].value), K(c.formula)) << name;
    EXPECT_EQ(Terms(c.formula), c.terms) << name;
  }
}

TEST_F(Formulas, NestedFunctionsAreFormulasOfTheirOwn) {
  ASSERT_TRUE(Declare(u"width", u"calc(min(10px, 5vw) * 2)"));
  // Spaces are gone from a nested function's argument text.
  unsigned inner = K(u"\x01" u"10px,5vw");
  ASSERT_NE(inner, 0u);
  // A function's term opens its own group with 0x40, so a marker must close it even though the
  // arguments are stored elsewhere.
  EXPECT_EQ(Terms(u"min(10px, 5vw) * 2"),
            (std::vector<TERM>{{14, int32_t(inner), 0x40}, Marker(0x90), {2, 2, 0}}));
  EXPECT_EQ(Terms(u"\x01" u"10px,5vw"), (std::vector<TERM>{{4, 10, 0x0C}, {10, 500, 0}}));

  ASSERT_TRUE(Declare(u"width", u"calc(var(--w) / 2)"));
  unsigned w = K(u"--w");
  ASSERT_NE(w, 0u);
  EXPECT_EQ(Terms(u"var(--w) / 2"), (std::vector<TERM>{{37, int32_t(w), 0x40}, Marker(0xA0), {2, 2, 0}}));

  ASSERT_TRUE(Declare(u"width", u"calc(1px + calc(2px * 3))"));
  // A nested calc() has no prefix character in its key, unlike min() with 1 and max() with 2.
  unsigned nested = K(u"2px*3");
  ASSERT_NE(nested, 0u);
  EXPECT_EQ(Terms(u"1px + calc(2px * 3)"),
            (std::vector<TERM>{{4, 1, 0x04}, {14, int32_t(nested), 0x40}, Marker(0x80)}));
  EXPECT_EQ(Terms(u"2px*3"), (std::vector<TERM>{{4, 2, 0x10}, {2, 3, 0}}));
}

TEST_F(Formulas, MinAndMax) {
  ASSERT_TRUE(Declare(u"width", u"max(10px, 2em)"));
  ASSERT_EQ(m.LayEntryCount(), 1);
  EXPECT_EQ(m.LayEntries()[0].type, unsigned(CSS_TYPE_FORMULA));
  // The literal is split because the escape would otherwise take the digits of 10px as its own.
  // The comma of max() is 0x30 and that of min() 0x0C, each the sum of two operator flags, so
  // operators must be compared as a whole and not bit by bit.
  EXPECT_EQ(Terms(u"\x02" u"10px, 2em"), (std::vector<TERM>{{4, 10, 0x30}, {5, 200, 0}}));
  // min() of the same text is a formula of its own.
  ASSERT_TRUE(Declare(u"height", u"min(10px, 2em)"));
  EXPECT_EQ(Terms(u"\x01" u"10px, 2em"), (std::vector<TERM>{{4, 10, 0x0C}, {5, 200, 0}}));
  // The prefix keeps the keys apart, so the terms of max() are still there unchanged after min()
  // was declared.
  EXPECT_EQ(Terms(u"\x02" u"10px, 2em"), (std::vector<TERM>{{4, 10, 0x30}, {5, 200, 0}}));
  ASSERT_TRUE(Declare(u"width", u"min(50%, 300px)"));
  EXPECT_EQ(Terms(u"\x01" u"50%, 300px"), (std::vector<TERM>{{12, 5000, 0x0C}, {4, 300, 0}}));
  // Exactly two arguments are accepted, and each must be a readable value.
  EXPECT_FALSE(Declare(u"width", u"max(1px, 2px, 3px)"));
  EXPECT_FALSE(Declare(u"width", u"max(1px)"));
  EXPECT_FALSE(Declare(u"width", u"min(, 1px)"));
  EXPECT_FALSE(Declare(u"width", u"min(1px, bogus)"));
}

TEST_F(Formulas, RefusedFormulas) {
  const char16_t* const refused[] = {
      u"calc()", u"calc(* 2)", u"calc(1px +)", u"calc(1px + bogus)", u"calc(nosuch(1px))",
      u"calc(env(x))", u"calc(-(1px))", u"calc(2 / )",
  };
  for (const char16_t* text : refused) {
    std::string name(text, text + std::char_traits<char16_t>::length(text));
    EXPECT_FALSE(Declare(u"width", text)) << name;
    // A refused formula leaves no terms behind.
    EXPECT_EQ(m.builder.declarations.count, 0) << name;
  }
}

TEST_F(Formulas, EqualFormulasStoreTheirTermsOnce) {
  ASSERT_TRUE(Declare(u"margin", u"calc(1px + 2px) calc(1px + 2px)"));
  // A second copy of the terms would show here as four terms under the one key.
  EXPECT_EQ(Terms(u"1px + 2px"), (std::vector<TERM>{{4, 1, 0x04}, {4, 2, 0}}));
}

TEST_F(Formulas, NestingIsBounded) {
  // calc(calc(calc(...))) deeper than the limit is refused, not recursed.
  auto nested = [&](int depth) {
    std::u16string text;
    // A depth of 2 gives calc(1px + calc(1px + 1px)).
    for (int i = 0; i < depth; ++i) text += u"calc(1px + ";
    text += u"1px";
    for (int i = 0; i < depth; ++i) text += u")";
    m.BeginDeclaration(STYL_RGST::FindCategory(u"width"), false);
    return m.AnalyzeValue(text.data(), long(text.size()));
  };
  // The limit lies between these two depths and is not pinned down here. It counts nested
  // functions; plain parentheses are bounded by the evaluator instead.
  EXPECT_TRUE(nested(20));
  EXPECT_FALSE(nested(40));
  EXPECT_FALSE(nested(5000));
}

}  // namespace
