// Evaluating stored formulas with an element's metrics.
#include <gtest/gtest.h>

#include <string>

#include "html/StyleRegistry.h"
#include "style/Expressions.h"
#include "style/StyleManager.h"

namespace {

// Sends calc(), min() and max() text through a style manager's value parser and evaluates the
// terms it leaves in the builder's declaration list, so parsing and evaluation are tested as one
// path. Evaluate lends that list to the evaluator along with Resolve, the callback for var(), and
// the fixture travels as the callback's context. Tests set metrics, variable and resolves first,
// then call Evaluate. The last test also hands over term lists written by hand.
class Expressions : public ::testing::Test {
protected:
  STYL_MNGR m;
  CSS_METRICS metrics;
  RULE::DCLR variable{};   // what var() resolves to
  bool resolves = false;
  unsigned asked = 0;

  static bool Resolve(void* context, unsigned custom, RULE::DCLR& piece) {
    auto* self = static_cast<Expressions*>(context);
    ++self->asked;
    // References arrive as keys, not names, so the name is looked up to compare. Any name but --w
    // fails even while resolves is true.
    if (!self->resolves || custom != self->m.FindCustomCategory(u"--w", 3)) return false;
    piece = self->variable;
    return true;
  }
  // Declares width with text and evaluates the formula it received.
  int Evaluate(const char16_t* text, int base = 0) {
    std::u16string t(text);
    m.BeginDeclaration(STYL_RGST::FindCategory(u"width"), false);
    // 12345 means the text was refused or gave more or less than one entry, which keeps a parse
    // error apart from CSS_FORMULA_FAILURE.
    if (!m.AnalyzeValue(t.data(), long(t.size())) || m.LayEntryCount() != 1) return 12345;
    // The entry's value is the key its terms are stored under, not a length.
    unsigned formula = unsigned(m.LayEntries()[0].value);
    CSS_FORMULA_SOURCE source{m.builder.declarations.items, m.builder.declarations.count, Resolve, this};
    return EvaluateFormula(source, formula, base, metrics);
  }
};

TEST_F(Expressions, Values) {
  // With these figures 5vw is 5 and 50vh is 25, so min(10px, 5vw) * 2 gives 10 and max(10px, 50vh)
  // + 1px gives 26. Results are rounded once at the end: 2.5 gives 3 and -2.7 gives -2, as adding
  // a half and cutting toward zero would. Division by zero counts as 0, and a percentage of a
  // negative base fails.
  metrics.viewportWidth = 100;
  metrics.viewportHeight = 50;
  metrics.fontSize = 16;
  struct CASE {
    const char16_t* text;
    int base;
    int result;
  } const cases[] = {
      {u"calc(10px + 50%)", 200, 110},
      {u"calc(1.5em)", 0, 24},
      {u"calc(1.5em + 0px)", 0, 24},
      {u"calc(-2.7)", 0, -2},
      {u"calc(2.5)", 0, 3},
      {u"calc(10px / 0)", 0, 0},
      {u"calc(10px / 0 + 5px)", 0, 5},
      {u"calc(1px + 2px * 3)", 0, 7},
      {u"calc(2 * (3px + 4px))", 0, 14},
      {u"calc((1px + 2px) * 3)", 0, 9},
      {u"calc((7px))", 0, 7},
      {u"calc(10px - 2px - 3px)", 0, 5},
      {u"calc(12px / 2 / 3)", 0, 2},
      {u"calc(min(10px, 5vw) * 2)", 0, 10},
      {u"calc(max(10px, 50vh) + 1px)", 0, 26},
      {u"max(10px, 2em)", 0, 32},
      {u"min(10px, 2em)", 0, 10},
      {u"calc(100% - 20px)", 300, 280},
      {u"calc(1px + calc(2px * 3))", 0, 7},
      {u"calc(exp(0) * 4px)", 0, 4},
      {u"calc(100% - 20px)", -1, CSS_FORMULA_FAILURE},
  };
  for (const CASE& c : cases) {
    std::string name(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    EXPECT_EQ(Evaluate(c.text, c.base), c.result) << name;
  }
}

TEST_F(Expressions, ScaleAppliesToPixels) {
  // The scale has 16 fraction bits, so 0x20000 doubles 11 to 22; a scale of 0 leaves pixels as
  // they are.
  metrics.scale = 0x20000;
  EXPECT_EQ(Evaluate(u"calc(10px + 1px)"), 22);
  metrics.scale = 0;
  EXPECT_EQ(Evaluate(u"calc(10px + 1px)"), 11);
}

TEST_F(Expressions, ReferencesResolveOrFail) {
  EXPECT_EQ(Evaluate(u"calc(var(--w) / 2)"), CSS_FORMULA_FAILURE);
  resolves = true;
  variable = {0, 0, CSS_TYPE_PIXELS, 30};
  EXPECT_EQ(Evaluate(u"calc(var(--w) / 2)"), 15);
  // Em values are in hundredths: 200 is 2em, or 32 pixels at the default font size, plus 1.
  variable = {0, 0, CSS_TYPE_EM, 200};
  EXPECT_EQ(Evaluate(u"calc(var(--w) + 1px)"), 33);
}

TEST_F(Expressions, SelfReferenceFinishesAtOnce) {
  // --w: calc(var(--w) + 1px): the formula meets itself and fails.
  ASSERT_NE(Evaluate(u"calc(var(--w) + 1px)"), 12345);
  resolves = true;
  // The evaluation above stored the formula under its 14-character argument text, so this lookup
  // finds it and --w now leads back to it.
  variable = {0, 0, CSS_TYPE_FORMULA, int32_t(m.FindCustomCategory(u"var(--w) + 1px", 14))};
  asked = 0;
  EXPECT_EQ(Evaluate(u"calc(var(--w) + 1px)"), CSS_FORMULA_FAILURE);
  EXPECT_EQ(asked, 1u);  // the cycle is seen at the first repeat
}

TEST_F(Expressions, MalformedListsFail) {
  CSS_FORMULA_SOURCE empty;
  EXPECT_EQ(EvaluateFormula(empty, 300, 0, metrics), CSS_FORMULA_FAILURE);
  // Two operands with no operator between them.
  RULE::DCLR twice[] = {{300, 0, CSS_TYPE_PIXELS, 1}, {300, 0, CSS_TYPE_PIXELS, 2}};
  // Each term's first field names its formula, here 300. No resolver is needed as no term is a
  // reference.
  CSS_FORMULA_SOURCE source{twice, 2, nullptr, nullptr};
  EXPECT_EQ(EvaluateFormula(source, 300, 0, metrics), CSS_FORMULA_FAILURE);
  // A trailing operator.
  RULE::DCLR dangling[] = {{300, CSS_FORMULA_PLUS, CSS_TYPE_PIXELS, 1}};
  source = {dangling, 1, nullptr, nullptr};
  EXPECT_EQ(EvaluateFormula(source, 300, 0, metrics), CSS_FORMULA_FAILURE);
  // Thousands of open groups are refused without deep recursion.
  std::u16string deep = u"calc(";
  for (int i = 0; i < 3000; ++i) deep += u"(";
  deep += u"1px";
  for (int i = 0; i < 3001; ++i) deep += u")";
  // The result is the evaluator's failure and not 12345, so the parser accepts these groups and
  // the evaluator refuses them.
  EXPECT_EQ(Evaluate(deep.c_str()), CSS_FORMULA_FAILURE);
  // A formula holding another formula that holds it.
  RULE::DCLR loop[] = {{300, 0, CSS_TYPE_FORMULA, 301}, {301, 0, CSS_TYPE_FORMULA, 300}};
  source = {loop, 2, nullptr, nullptr};
  EXPECT_EQ(EvaluateFormula(source, 300, 0, metrics), CSS_FORMULA_FAILURE);
}

}  // namespace
