// Selector steps as the sheet parser builds them.
#include <gtest/gtest.h>

#include "html/HtmlRegistry.h"
#include "style/StyleManager.h"

namespace {

// Fixture that calls the selector builder piece by piece, the way a parser would. Tag, Key, Role
// and Range describe the current compound, InsertSelector ends it, and the finished steps are read
// from the builder. The helpers return zero when a piece is refused.
class Selectors : public ::testing::Test {
protected:
  // Declared before m, so it outlives the manager that points to it.
  HASH<TEXT<char16_t>> atoms;
  STYL_MNGR m;
  void SetUp() override {
    atoms.Configure(10, 0);
    m.atoms = &atoms;
  }
  int Tag(const char16_t* name) {
    TEXT<char16_t> t(name);
    return m.DumpSelectorTag(t, 0);
  }
  // The name has to be accepted before the value is handed over. The tests pass either a known key
  // with an empty name, or key 0 with a name to look up.
  int Key(unsigned key, const char16_t* name, const char16_t* value) {
    TEXT<char16_t> n(name), v(value);
    return m.DumpKeyName(n, key) && m.DumpKeyValue(v);
  }
  int Role(const char16_t* name, unsigned form = CSS_ROLE_COLON) {
    TEXT<char16_t> t(name);
    return m.DumpSelectorRole(t, form);
  }
  int Range(const char16_t* text) {
    TEXT<char16_t> t(text);
    return m.DumpSelectorRange(t);
  }
  int Offset(const char16_t* text) {
    TEXT<char16_t> t(text);
    return m.DumpMorphOffset(t);
  }
  int Count() { return m.builder.steps.count; }
  const RULE::SLCT& S(int i) { return m.builder.steps.items[i]; }
  // One word packs the tag, key, operator, combinator and nth argument of a step. The tag is in
  // the lowest bits and needs no shift; the nth argument is at the top and needs no mask.
  static unsigned TagOf(const RULE::SLCT& s) { return s.word & CSS_STEP_TAG_MASK; }
  static unsigned KeyOf(const RULE::SLCT& s) { return (s.word & CSS_STEP_KEY_MASK) >> CSS_STEP_KEY_SHIFT; }
  static unsigned CombinatorOf(const RULE::SLCT& s) { return (s.word >> CSS_STEP_COMBINATOR_SHIFT) & 15; }
  static unsigned NthOf(const RULE::SLCT& s) { return s.word >> CSS_STEP_NTH_SHIFT; }
};

// Four parts make three steps: the tag and the first class share one, and every further class or
// id takes a step of its own, tied to the same element.
TEST_F(Selectors, CompoundIsARunOfSameElementSteps) {
  ASSERT_TRUE(Tag(u"div"));
  ASSERT_TRUE(Key(HTML_KEY_CLASS, u"", u"a"));
  ASSERT_TRUE(Key(HTML_KEY_CLASS, u"", u"b"));
  ASSERT_TRUE(Key(HTML_KEY_ID, u"", u"c"));
  ASSERT_TRUE(m.InsertSelector(1));
  ASSERT_EQ(Count(), 3);
  EXPECT_EQ(TagOf(S(0)), unsigned(HTML_TAG_DIV));
  EXPECT_EQ(KeyOf(S(0)), unsigned(HTML_KEY_CLASS));
  // A class is tested as one word of the attribute, an id as the whole value.
  EXPECT_EQ(S(0).word & CSS_OPERATOR_MASK, uint32_t(CSS_OPERATOR_WORD));
  EXPECT_TRUE(S(0).value->item == u"a");
  EXPECT_EQ(CombinatorOf(S(0)), unsigned(CSS_COMBINATOR_LIST));
  EXPECT_EQ(TagOf(S(1)), 0u);
  EXPECT_EQ(CombinatorOf(S(1)), unsigned(CSS_COMBINATOR_SAME));
  EXPECT_EQ(KeyOf(S(2)), unsigned(HTML_KEY_ID));
  EXPECT_EQ(S(2).word & CSS_OPERATOR_MASK, 0u);
  EXPECT_EQ(CombinatorOf(S(2)), unsigned(CSS_COMBINATOR_SAME));
  // Only the last step of the compound carries the end mark.
  EXPECT_EQ(S(2).flags, uint32_t(CSS_STEP_COMPOUND_END));
  EXPECT_EQ(S(1).flags, 0u);
  // The next compound hangs on a descendant combinator.
  ASSERT_TRUE(Tag(u"span"));
  ASSERT_TRUE(m.InsertSelector(1));
  // No combinator was given between the two compounds, so it defaults to descendant.
  EXPECT_EQ(CombinatorOf(S(3)), unsigned(CSS_COMBINATOR_DESCENDANT));
  EXPECT_FALSE(Tag(u"p") && Tag(u"a"));  // a second tag on one step
}

TEST_F(Selectors, AttributeTests) {
  ASSERT_TRUE(Tag(u"a"));
  ASSERT_TRUE(Key(0, u"href", u"x"));
  // Changes the key added last, so it has to follow Key and come before the next one.
  m.SetKeyOperator(CSS_OPERATOR_STARTS);
  ASSERT_TRUE(Key(0, u"data-role", u"\xFFFF"));
  ASSERT_TRUE(m.InsertSelector(1));
  ASSERT_EQ(Count(), 2);
  // href has a key number of its own. data-role has none, so its step carries the name as well.
  EXPECT_GE(KeyOf(S(0)), unsigned(HTML_KEY_OWN_FIRST));
  EXPECT_EQ(S(0).word & CSS_OPERATOR_MASK, uint32_t(CSS_OPERATOR_STARTS));
  EXPECT_EQ(KeyOf(S(1)), unsigned(CSS_KEY_FOREIGN));
  EXPECT_TRUE(S(1).name->item == u"data-role");
  // A value made of the single unit 0xFFFF is stored as an empty text.
  EXPECT_EQ(S(1).value->item.count, 0);
}

// Some pseudo-classes also fix the tag: :root implies html, :link implies a, :checked implies
// input. Both go into a single step.
TEST_F(Selectors, PseudoClassesAndImpliedTags) {
  const struct {
    const char16_t* name;
    unsigned form;
    unsigned tag;
    uint32_t flags;
  } cases[] = {
      {u"root", CSS_ROLE_COLON, HTML_TAG_HTML, CSS_STEP_ROOT},
      {u"hover", CSS_ROLE_COLON, 0, CSS_STEP_HOVER},
      {u"link", CSS_ROLE_COLON, HTML_TAG_A, CSS_STEP_LINK},
      {u"checked", CSS_ROLE_COLON, HTML_TAG_INPUT, CSS_STEP_CHECKED},
      {u"placeholder", CSS_ROLE_DOUBLE_COLON, HTML_TAG_INPUT, CSS_STEP_PLACEHOLDER},
      {u"before", CSS_ROLE_COLON, 0, CSS_STEP_BEFORE},
      {u"after", CSS_ROLE_DOUBLE_COLON, 0, CSS_STEP_AFTER},
      {u"first-child", CSS_ROLE_COLON, 0, CSS_STEP_NTH},
      {u"last-of-type", CSS_ROLE_COLON, 0, CSS_STEP_LAST | CSS_STEP_OF_TYPE},
      {u"only-child", CSS_ROLE_COLON, 0, CSS_STEP_ONLY},
  };
  for (const auto& c : cases) {
    // The cases share one manager, so the steps of the previous case are dropped first.
    m.ResetSelector();
    ASSERT_TRUE(Role(c.name, c.form));
    ASSERT_TRUE(m.InsertSelector(1));
    ASSERT_EQ(Count(), 1);
    EXPECT_EQ(TagOf(S(0)), c.tag);
    EXPECT_EQ(S(0).flags, c.flags | CSS_STEP_COMPOUND_END);
  }
}

// The number of colons matters: hover is refused with two and placeholder with one.
TEST_F(Selectors, RefusedPseudoNames) {
  const struct {
    const char16_t* name;
    unsigned form;
  } cases[] = {
      {u"empty", CSS_ROLE_COLON},       {u"hover", CSS_ROLE_DOUBLE_COLON},
      {u"placeholder", CSS_ROLE_COLON}, {u"nth-last-child", CSS_ROLE_COLON},
      {u"bogus", CSS_ROLE_COLON},       {u"valid", CSS_ROLE_COLON},
  };
  for (const auto& c : cases) EXPECT_FALSE(Role(c.name, c.form));
  ASSERT_TRUE(Role(u"before", CSS_ROLE_DOUBLE_COLON));
  EXPECT_FALSE(Role(u"hover"));  // nothing after a pseudo-element
}

// The high half of the byte is the step a, the low half the offset g counted from zero. "2n+1"
// gives a 2 and g 0, so 0x20; "even" gives g 1, so 0x21. With n or -n the step is 0 and a flag
// tells whether the range starts or ends at g.
TEST_F(Selectors, NthArguments) {
  auto byte = [&](const char16_t* text, uint32_t& flags) {
    m.ResetSelector();
    // A refused argument returns before any step is read and leaves flags as they were.
    if (!Range(text)) return -1;
    m.InsertSelector(1);
    flags = S(0).flags & (CSS_STEP_NTH | CSS_STEP_NTH_UP_TO | CSS_STEP_NTH_FROM);
    return int(NthOf(S(0)));
  };
  uint32_t f1, f2;
  // The two calls may run in either order, which is harmless because each one resets the selector
  // first.
  EXPECT_EQ(byte(u"2n+1", f1), byte(u"odd", f2));
  EXPECT_EQ(f1, f2);
  EXPECT_EQ(byte(u"odd", f1), 0x20);
  EXPECT_EQ(byte(u"EVEN", f1), 0x21);
  EXPECT_EQ(byte(u"3", f1), 0x12);  // a 1, g 2
  EXPECT_EQ(f1, uint32_t(CSS_STEP_NTH));
  EXPECT_EQ(byte(u"n+3", f1), 0x02);
  EXPECT_EQ(f1, uint32_t(CSS_STEP_NTH | CSS_STEP_NTH_FROM));
  EXPECT_EQ(byte(u"-n+3", f1), 0x02);
  EXPECT_EQ(f1, uint32_t(CSS_STEP_NTH | CSS_STEP_NTH_UP_TO));
  EXPECT_EQ(byte(u"3n+5", f1), 0x31);
  EXPECT_EQ(byte(u"2n-1", f1), 0x20);
  EXPECT_EQ(byte(u" 2n + 1 ", f1), 0x20);
  EXPECT_EQ(byte(u"20n", f1), 0x0F);
  EXPECT_EQ(byte(u"x", f1), -1);
  EXPECT_EQ(byte(u"3.1", f1), -1);
  // Positions count from 1, so 0 is refused.
  EXPECT_EQ(byte(u"0", f1), -1);
  EXPECT_EQ(byte(u"2n+", f1), -1);
}

TEST_F(Selectors, Groups) {
  // :not(:not(a)) is refused, :is(:not(a)) accepted.
  ASSERT_TRUE(m.OpenNegation());
  EXPECT_FALSE(m.OpenNegation());
  // The refused second negation leaves the first one open; the reset clears it.
  m.ResetSelector();
  ASSERT_TRUE(m.OpenAlternation(0));
  ASSERT_TRUE(m.OpenNegation());
  ASSERT_TRUE(Tag(u"a"));
  ASSERT_TRUE(m.CloseStackLevel());
  ASSERT_TRUE(m.CloseStackLevel());
  // There is no level left to close.
  EXPECT_FALSE(m.CloseStackLevel());
  ASSERT_TRUE(m.InsertSelector(1));
  // The :not and its only tag fit in one step that both opens and closes the group, while :is gets
  // separate steps for its start and its end.
  ASSERT_EQ(Count(), 4);
  EXPECT_EQ(S(0).flags, 0u);  // the universal step the group hangs on
  EXPECT_EQ(S(1).flags, uint32_t(CSS_STEP_IS_OPEN));
  EXPECT_EQ(S(2).flags, uint32_t(CSS_STEP_NOT_OPEN | CSS_STEP_NOT_CLOSE));
  EXPECT_EQ(TagOf(S(2)), unsigned(HTML_TAG_A));
  EXPECT_EQ(S(3).flags, uint32_t(CSS_STEP_IS_CLOSE | CSS_STEP_COMPOUND_END));
  for (int i = 1; i < 4; ++i) EXPECT_EQ(CombinatorOf(S(i)), unsigned(CSS_COMBINATOR_SAME));

  m.ResetSelector();
  ASSERT_TRUE(m.OpenAlternation(1));
  ASSERT_TRUE(m.CloseStackLevel());
  // An empty :where opens and closes on one step, which is there before InsertSelector is called.
  EXPECT_EQ(S(1).flags, uint32_t(CSS_STEP_IS_OPEN | CSS_STEP_WHERE | CSS_STEP_IS_CLOSE));

  m.ResetSelector();
  // Fills every allowed level, so the next group is refused.
  for (unsigned i = 0; i < CSS_GROUP_LIMIT; ++i) ASSERT_TRUE(m.OpenAlternation(0));
  EXPECT_FALSE(m.OpenAlternation(0));
  EXPECT_FALSE(Role(u"before", CSS_ROLE_DOUBLE_COLON));  // no pseudo-elements in groups
}

// An unknown tag is accepted and the selector stays usable, but its step holds a tag value that no
// element has, until a hook supplies a number.
TEST_F(Selectors, UnknownTagsNeverMatchWithoutAParser) {
  ASSERT_TRUE(Tag(u"my-widget"));
  m.InsertSelector(1);
  EXPECT_EQ(TagOf(S(0)), unsigned(CSS_STEP_NEVER));
  m.ResetSelector();
  m.customTagHook = [](void*, const TEXT<char16_t>&) { return 160u; };
  ASSERT_TRUE(Tag(u"my-widget"));
  m.InsertSelector(1);
  EXPECT_EQ(TagOf(S(0)), 160u);
  m.ResetSelector();
  // The hook is still set here, yet "*" does not get its 160: tag 0 means that no tag is tested.
  ASSERT_TRUE(Tag(u"*"));
  m.InsertSelector(1);
  EXPECT_EQ(TagOf(S(0)), 0u);
}

// Percentages are rounded first and checked against 0 to 100 afterwards: -0.4 becomes 0 and
// passes, 100.5 becomes 101 and is refused.
TEST_F(Selectors, KeyframeOffsets) {
  const struct {
    const char16_t* text;
    int offset;  // -1 refused
  } cases[] = {
      {u"from", 0}, {u"TO", 100}, {u"50%", 50}, {u"100%", 100}, {u" 0%", 0},
      {u"150%", -1}, {u"-5%", -1}, {u"33.3%", 33}, {u"33.5%", 34}, {u"99.5%", 100},
      {u"100.5%", -1}, {u"-0.4%", 0}, {u"x", -1}, {u"%", -1},
  };
  for (const auto& c : cases) {
    m.ResetSelector();
    std::u16string t(c.text);
    SCOPED_TRACE(std::string(t.begin(), t.end()));
    if (c.offset < 0) {
      EXPECT_FALSE(Offset(c.text));
      continue;
    }
    ASSERT_TRUE(Offset(c.text));
    // The offset makes its own step, without InsertSelector.
    ASSERT_EQ(Count(), 1);
    EXPECT_EQ(KeyOf(S(0)), unsigned(CSS_KEY_OFFSET));
    // The tag bits hold the percentage, and the key marks the step as an offset.
    EXPECT_EQ(int(TagOf(S(0))), c.offset);
  }
}

}  // namespace
