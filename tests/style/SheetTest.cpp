// Style text through the sheet parser: which rules are filed, with which
// selectors, declarations and filters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/HtmlElement.h"
#include "html/HtmlRegistry.h"
#include "html/StyleRegistry.h"
#include "style/StyleManager.h"

namespace {

// Non-ASCII units come out as "?", so two texts that differ only there narrow to the same string;
// compare such texts by their units instead.
std::string Narrow(const TEXT<char16_t>& t) {
  std::string s;
  for (long i = 0; i < t.count; ++i) s += t.data[i] < 128 ? char(t.data[i]) : '?';
  return s;
}

// A selector written back from its steps, so tests read like the sheet.
std::string Describe(const RULE& r) {
  // Each step is printed in a fixed order: how it joins the step before, group opening, tag, key
  // test, pseudo flags, group closing. The text is a normal form: ul>li and ul > li both print as
  // "ul > li".
  std::string out;
  for (int i = 0; i < r.steps.count; ++i) {
    const RULE::SLCT& s = r.steps.items[i];
    // Tag, key and combinator share one word, so each is masked out first, and key and combinator
    // are then shifted down to small numbers.
    unsigned comb = (s.word & CSS_STEP_COMBINATOR_MASK) >> CSS_STEP_COMBINATOR_SHIFT;
    unsigned tag = s.word & CSS_STEP_TAG_MASK;
    unsigned key = (s.word & CSS_STEP_KEY_MASK) >> CSS_STEP_KEY_SHIFT;
    // The combinator tells how a step joins the one on its left, so the first step has nothing to
    // print. Index 0 starts the next selector of a list, and index 8, the empty join, keeps a
    // compound together: div.a.b#c is four steps.
    if (i) {
      const char* joins[] = {", ", " ", " ~ ", "?", "?", " > ", " + ", "?", ""};
      // The table has nine entries, 0 to 8; the test keeps a larger field value from reading past
      // its end.
      out += comb <= 8 ? joins[comb] : "?";
    }
    // Openings are printed after the join and before the step's own name, because the step that
    // carries the flag is the first one inside the group.
    if (s.flags & CSS_STEP_NOT_OPEN) out += ":not(";
    if (s.flags & CSS_STEP_IS_OPEN) out += s.flags & CSS_STEP_WHERE ? ":where(" : ":is(";
    // With this key the tag bits hold a number that is printed as a percentage, so the case must
    // come before the tag name lookup.
    if (key == CSS_KEY_OFFSET) {
      out += std::to_string(tag) + "%";
    } else if (tag == CSS_STEP_NEVER) {
      out += "!never";
    } else if (tag) {
      // The lookup may give null, which std::string cannot be built from; "?" stands in for it.
      std::string name = HTML_RGST::LayTagName(tag) ? HTML_RGST::LayTagName(tag) : "?";
      for (char& c : name) c = char(tolower(c));
      out += name;
    } else if (!key) {
      // A star is printed just for a step with neither tag nor key. That is why .a:hover written
      // with nesting reads ".a*:hover": the :hover is a step of its own, joined by the empty
      // combinator.
      out += "*";
    }
    // Id and class tests print in their short form and read s.value without a null check, so they
    // rely on the parser having given such a step a value.
    if (key == HTML_KEY_ID) out += "#" + Narrow(s.value->item);
    else if (key == HTML_KEY_CLASS) out += "." + Narrow(s.value->item);
    else if (key && key != CSS_KEY_OFFSET) {
      // Other keys print as attributes. The operator is left out, so [lang|=en] and [lang=en] both
      // give "[lang=en]"; a test of the operator must look at the step's word, as the :lang() test
      // does.
      const char* known = HTML_RGST::LayKeyName(tag, key);
      std::string keyName = known ? known : std::to_string(key);
      for (char& c : keyName) c = char(tolower(c));
      // A name stored with the step wins over the registry's name for the key; a key unknown to
      // the registry shows as its number.
      out += "[" + (s.name ? Narrow(s.name->item) : keyName);
      if (s.value) out += "=" + Narrow(s.value->item);
      out += "]";
    }
    // Three pseudo flags are written out here. A step with another one, such as :focus or ::after,
    // prints without it, so such a test must check the flags directly.
    if (s.flags & CSS_STEP_HOVER) out += ":hover";
    if (s.flags & CSS_STEP_ROOT) out += ":root";
    if (s.flags & CSS_STEP_BEFORE) out += "::before";
    // A step prints at most one ")", so two groups that end together need two steps. :is(:not(a))
    // therefore reads "*:is(*:not(a)*)": the last star is a bare step that carries the outer
    // closing.
    if (s.flags & (CSS_STEP_NOT_CLOSE | CSS_STEP_IS_CLOSE)) out += ")";
  }
  return out;
}

// Turns a property name into the number that declarations are filed under, so the tests need not
// know the numbers.
unsigned Property(const char16_t* name) { return STYL_RGST::FindCategory(name); }

// Common ground for the tests: one manager bound to one atom table, and one element that owns the
// parsed sheet. Parse files rules in that element's hive, and Count, R and Selectors read them
// back.
class Sheets : public ::testing::Test {
protected:
  // Declared before the manager, which is given its address: members are destroyed in reverse
  // order, so the table outlives the manager.
  HASH<TEXT<char16_t>> atoms;
  STYL_MNGR m;
  HTML_ELMT owner;
  std::vector<std::string> customTags;

  void SetUp() override {
    atoms.Configure(10, 0);
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on a manager that
    // was not configured.
    ASSERT_TRUE(m.Configure(&atoms));
    // Hives are ordered by this number. HivesFollowTheSheetOrder relies on it lying between its
    // own 100 and 90000.
    owner.ordinal = 25000;
  }
  // Without CSS_PARSE_APPEND a call replaces the rules of the owner's hive, so table-driven tests
  // can call this in a loop and see just the current case. Position -1 adds at the end; 0 with the
  // append flag inserts at the front.
  int Parse(const char16_t* text, unsigned flags = CSS_PARSE_AUTHOR_SHEET, int position = -1) {
    TEXT<char16_t> t(text);
    return m.Analyze(t, nullptr, &owner, position, nullptr, flags);
  }
  STYL_HIVE* Hive() { return m.GrantHiveFor(&owner); }
  int Count() { return Hive()->count; }
  // There is no range check: assert Count() first. Take the reference again after another Parse,
  // which may have replaced the rules.
  const RULE& R(int i) { return Hive()->rules[i]->rule; }
  // One string for each filed rule, in hive order. The strings are copies and stay valid after the
  // next Parse.
  std::vector<std::string> Selectors() {
    std::vector<std::string> all;
    for (int i = 0; i < Count(); ++i) all.push_back(Describe(R(i)));
    return all;
  }
  // The entry of property at position in rule, or null.
  static const RULE::DCLR* Find(const RULE& r, const char16_t* property, unsigned position = 0) {
    // A target holds the property number and, shifted above it, a position, so both must match;
    // position 0 leaves the plain property number.
    unsigned target = Property(property) | position << CSS_TARGET_POSITION_SHIFT;
    for (int i = 0; i < r.declarations.count; ++i)
      if (r.declarations.items[i].target == target) return &r.declarations.items[i];
    return nullptr;
  }
  // The declarations of a style attribute.
  const RULE* Attribute(const char16_t* text) {
    // The result does not go into a hive but into a specific record of the element, whose number
    // the parser leaves in owner.specificRule. The record is looked up again after parsing because
    // the number can change or drop to 0, and then null is returned.
    TEXT<char16_t> t(text);
    m.Analyze(t, nullptr, &owner, 0, nullptr, CSS_PARSE_AUTHOR_SHEET | CSS_PARSE_STYLE_ATTRIBUTE |
                                               CSS_PARSE_DECLARATIONS);
    FILED_RULE* f = m.FindSpecificRule(owner.specificRule);
    return f ? &f->rule : nullptr;
  }
};

using Strings = std::vector<std::string>;

TEST_F(Sheets, SpacingAndCommentsChangeNothing) {
  // Five spellings of one rule: tight, spaced, with comments between the tokens and an unclosed
  // one at the end, inside HTML comment marks, and with a byte order mark, tab and CRLF.
  const char16_t* texts[] = {
      u"a{color:red}",
      u"a { color : red ; }",
      u"/* x */ a /* y */ { /* z */ color /**/ : red /* w */ ; } /* end",
      u"<!-- a { color: red } -->",
      u"\uFEFF a\n{\tcolor:\r\nred}",
  };
  for (const char16_t* text : texts) {
    SCOPED_TRACE(Narrow(TEXT<char16_t>(text)));
    EXPECT_TRUE(Parse(text));
    // Fatal, since R(0) below must exist.
    ASSERT_EQ(Count(), 1);
    EXPECT_EQ(Describe(R(0)), "a");
    ASSERT_EQ(R(0).declarations.count, 1);
    const RULE::DCLR* c = Find(R(0), u"color");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->type, CSS_TYPE_COLOR);
    // Colours are packed with alpha in the top byte, then red, green and blue: opaque red is
    // 0xFFFF0000, opaque blue 0xFF0000FF. The cast compares the bits, whatever the sign of the
    // stored value.
    EXPECT_EQ(uint32_t(c->value), 0xFFFF0000u);
    // Exact equality also shows that no further bit, such as CSS_RULE_CONTENT, was set on a plain
    // rule.
    EXPECT_EQ(R(0).flags, uint32_t(CSS_PARSE_AUTHOR_SHEET));
  }
}

TEST_F(Sheets, EmptyOrUnboundFilesNothing) {
  EXPECT_FALSE(Parse(u""));
  EXPECT_EQ(Count(), 0);
  // This manager never gets a Configure call and so has no atom table; parsing must report failure
  // and leave no hive behind.
  STYL_MNGR unbound;
  TEXT<char16_t> t(u"a { color: red }");
  EXPECT_FALSE(unbound.Analyze(t, nullptr, &owner, -1, nullptr, CSS_PARSE_AUTHOR_SHEET));
  EXPECT_EQ(unbound.LayHiveCount(), 0);
}

// A broken selector takes its whole rule with it, but an unknown part inside :is() or :where()
// just turns that argument into a step that cannot match. So :is(a, :bogus, b) is kept with
// "!never" in the middle, while :not(a, :bogus) loses its rule.
TEST_F(Sheets, Selectors) {
  const struct {
    const char16_t* text;
    // A selector list is one rule and gives one string: "h1, h2 , .x" expects the single entry
    // "h1, h2, .x". A rule with an empty block is not filed, so "a { } b { color: red }" expects
    // "b" alone.
    Strings selectors;
  } cases[] = {
      {u"div.a.b#c { color: red }", {"div.a.b#c"}},
      {u"ul > li + li ~ p a { color: red }", {"ul > li + li ~ p a"}},
      {u"ul>li+li~p a{color:red}", {"ul > li + li ~ p a"}},
      {u"h1, h2 , .x{color:red}", {"h1, h2, .x"}},
      {u"[lang|=en] a[href$=\".pdf\"] [data-x] {color:red}", {"[lang=en] a[href=.pdf] [data-x]"}},
      {u"\\41 bc { color: red }", {"!never"}},  // unknown tag "Abc"
      {u":root, :hover, li::before {color:red}", {"html:root, *:hover, li::before"}},
      {u":is(:not(a)) { color: red }", {"*:is(*:not(a)*)"}},
      {u":is(a, :bogus, b) { color: red }", {"*:is(a, !never, b)"}},
      {u"p :where(a:bogus(1), i) { color: red }", {"p *:where(!never, i)"}},
      {u":is(a, b c:bogus) em { color: red }", {"*:is(a, b !never) em"}},
      {u":not(a, :bogus) { color: red } :is(a { color: red } i { color: red }", {"i"}},
      {u"p!{color:red} q{color:blue}", {"q"}},
      // A "}" outside every block begins a broken selector: its rule goes.
      {u"} p { color: red } q { color: blue }", {"q"}},
      {u"p { color: red } } q { color: red } i { color: blue }", {"p", "i"}},
      {u"@media screen { p { color: red } } } q { color: red } i { color: red }", {"p", "i"}},
      {u"a { color: red } }", {"a"}},
      // A "{" inside an open group does not open the block that the "}" closes.
      {u"<![CDATA[\n#a { color: red }\n#b { color: red }\n]]>", {"#b"}},
      {u":not(:not(a)) { color: red } b { color: red }", {"b"}},
      {u"a:empty { color: red } p::hover { color: red } i { color: red }", {"i"}},
      {u"a, { color: red } , b { color: red } i > { color: red } em { color: red }", {"em"}},
      {u"p { color: red; : ; } q { color: blue }", {"p", "q"}},
      {u"a { } b { color: red }", {"b"}},
      // The end of the sheet closes the open block and string.
      {u"a { color: red", {"a"}},
      {u"a { content: \"}\" ", {"a"}},
      {u"a { color: red; content: \"x", {"a"}},
      {u"@media screen { a { color: red", {"a"}},
      // An unknown at-rule runs to its ";" or block, over strings, escapes
      // and groups; a closer without its opener is part of it, but inside a
      // block a "}" ends it and the block.
      {u"@foo ] } ) [ } ; ] ( ; } ) '; }' \\; ; p { color: red }", {"p"}},
      {u"@foo ) { ( } ) } p { color: red }", {"p"}},
      {u"@media screen { @foo ] } p { color: red } i { color: red }", {"p", "i"}},
      // What is left over after them begins a broken rule.
      {u"@foo ) { ( } ) } ; } p { color: red } i { color: red }", {"i"}},
      {u"@media screen { @foo ] } p { color: red } } i { color: red } em { color: red }", {"p", "em"}},
      {u"a { @foo ; color: red } b { @foo ) } i { color: red }", {"a", "i"}},
      // An id or class name is an identifier; a pseudo-element ends the selector.
      {u"#1a { color: red } .2b { color: red } #-3 { color: red } #_x, .-y, .\\31 z { color: red }",
       {"#_x, .-y, .1z"}},
      {u"p::before p { color: red } p:first-line[id=a] { color: red } p:after > i { color: red }", {}},
      {u"p::before.a { color: red } p:before:hover { color: red } p:before, i { color: red }",
       {"p::before, i"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(TEXT<char16_t>(c.text)));
    Parse(c.text);
    // Not fatal, so the remaining cases still run; the trace above names the sheet that failed.
    EXPECT_EQ(Selectors(), c.selectors);
  }
}

TEST_F(Sheets, EscapesInNamesReadAsTheirUnits) {
  std::string seen;
  // The hook is a plain function with no captures and reaches the string through this pointer, so
  // the string must live as long as sheets are being parsed.
  m.customTagContext = &seen;
  m.customTagHook = [](void* context, const TEXT<char16_t>& name) {
    *static_cast<std::string*>(context) = Narrow(name);
    // The parser takes this as the tag number of the unknown name. Without a hook the same name
    // gives CSS_STEP_NEVER, as the Selectors test shows.
    return 160u;
  };
  // Hex 41 is "A" and the space after it ends the escape, so the name is "Abc". In the class name
  // the escaped colon is an ordinary unit and does not begin a pseudo-class.
  Parse(u"\\41 bc { color: red } .a\\:b { color: red }");
  EXPECT_EQ(seen, "Abc");
  ASSERT_EQ(Count(), 2);
  EXPECT_EQ(R(0).steps.items[0].word & CSS_STEP_TAG_MASK, 160u);
  EXPECT_EQ(Describe(R(1)), ".a:b");
}

// A nested rule is filed with the outer steps in front of its own. "&" glued to a selector joins
// it to the outer compound, a space makes it a descendant, and an outer list is wrapped first: "a,
// b" around "i" gives ":is(a, b) i".
TEST_F(Sheets, NestedRules) {
  const struct {
    const char16_t* text;
    // The order is that of filing. An outer rule with declarations before its first nested rule
    // comes first; with declarations just after it, it comes second, as ".a { > p {...} color: red
    // }" shows. An outer rule without declarations of its own is not filed.
    Strings selectors;
  } cases[] = {
      {u"div { span { color: red } }", {"div span"}},
      {u".a { color: red; &.b { color: blue } }", {".a", ".a.b"}},
      {u".a { color: red; & .b { color: blue } }", {".a", ".a .b"}},
      {u".a { > p { color: blue } color: red }", {".a > p", ".a"}},
      {u".a { &>p { color: blue } &:hover { color: red } }", {".a > p", ".a*:hover"}},
      {u"a { b { i { color: red } color: blue } }", {"a b i", "a b"}},
      {u"a, b { i { color: red } }", {":is(a, b) i"}},
      {u"a { p!{color:red} color: blue }", {"a"}},
      {u"a { color: red } .x { @media screen { color: blue } }", {"a", ".x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(TEXT<char16_t>(c.text)));
    Parse(c.text);
    EXPECT_EQ(Selectors(), c.selectors);
  }
  // Declarations after a nested rule stay with the outer rule.
  Parse(u".a { > p { color: blue } color: red }");
  // The nested rule is number 0 and the outer one number 1, so blue is expected at 0 and red at 1.
  ASSERT_EQ(Count(), 2);
  EXPECT_EQ(uint32_t(Find(R(1), u"color")->value), 0xFFFF0000u);
  EXPECT_EQ(uint32_t(Find(R(0), u"color")->value), 0xFF0000FFu);
}

// A bad declaration or selector is skipped to its end, over strings,
// escapes and whole (), [] and {} blocks; the colour kept is the one after
// the bad part.
TEST_F(Sheets, SkippingRespectsBlocksStringsAndEscapes) {
  // Each case puts a closer or ";" where it must not count. In "p { x: ( } ) ; color: red }" the
  // "}" lies inside the parentheses, so the bad declaration runs to the ";" after them and p keeps
  // its red.
  const struct {
    const char16_t* text;
    Strings selectors;
    uint32_t firstColor;  // 0: no colour in the first rule
  } cases[] = {
      {u"p { x: ( } ) ; color: red } q { color: blue }", {"p", "q"}, 0xFFFF0000u},
      {u"p { x: [ }; ] ; color: red } q { color: blue }", {"p", "q"}, 0xFFFF0000u},
      {u"p { x: { ; } ; color: red } q { color: blue }", {"p", "q"}, 0xFFFF0000u},
      {u"p { x: ( { ) } ) ; color: red } q { color: blue }", {"p", "q"}, 0xFFFF0000u},
      {u"p { x: \\} ; color: red } q { color: blue }", {"p", "q"}, 0xFFFF0000u},
      {u"p { x: \"}\\\"}\" ; color: red } q { color: blue }", {"p", "q"}, 0xFFFF0000u},
      {u"p { color: red; { color: blue } } q { color: blue }", {"p", "q"}, 0xFFFF0000u},
      {u"p { color: red; {} } q { color: blue }", {"p", "q"}, 0xFFFF0000u},
      {u"p { color: red; ( } q { color: blue } ) } i { color: blue }", {"p", "i"}, 0xFFFF0000u},
      // A bad url() drops its declaration; what follows its address or
      // string is read as brackets again, its "(" only when it took nothing.
      {u"p { background: url(a\"b\n); color: red } q { color: blue }", {"p", "q"}, 0xFFFF0000u},
      {u"p { background: url(}{\"\"{)}); color: red } q { color: blue }", {"p", "q"}, 0xFFFF0000u},
      {u"p { background: url([\"\"); color: red } q { color: blue }", {"p", "q"}, 0xFFFF0000u},
      {u"p { background: url(a()); color: red } q { color: blue }", {"p", "q"}, 0xFFFF0000u},
      {u"p { color: red; background: url(() } q { color: blue }", {"p"}, 0xFFFF0000u},
      {u"p { color: red; background: url(\"a) } q { color: blue }", {"p"}, 0xFFFF0000u},
      {u"p { color: red; background: url(\"a\n) } q { color: blue }", {"p", "q"}, 0xFFFF0000u},
      {u"p { background: url( a ); color: red } q { color: blue }", {"p", "q"}, 0xFFFF0000u},
      // A string ends at its line: the "}" after it closes the rule.
      {u"p { x: \"a\n} q { color: blue }", {"q"}, 0xFF0000FFu},
      // A quote glued to a word still opens a string: broken at its line,
      // it takes the next line's declaration up to its ";".
      {u"p { font-family: a\"b, c;\n color: blue; color: red } q { color: blue }", {"p", "q"}, 0xFFFF0000u},
      {u"p { font-family: a'b, c;\n color: blue; color: red } q { color: blue }", {"p", "q"}, 0xFFFF0000u},
      {u"p { margin: 1px'b\n color: blue; color: red } q { color: blue }", {"p", "q"}, 0xFFFF0000u},
      // A block in a value, even glued to a word, drops the declaration.
      {u"p { font-family: a, b{c}, d; color: red } q { color: blue }", {"p", "q"}, 0xFFFF0000u},
      {u"p { font-family: a, b{c}d, d; color: red } q { color: blue }", {"p", "q"}, 0xFFFF0000u},
      {u"p { margin: 1px {2px}; color: red } q { color: blue }", {"p", "q"}, 0xFFFF0000u},
      // An unquoted family name is made of identifiers.
      {u"p { font-family: 5a, serif; color: red } q { color: blue }", {"p", "q"}, 0xFFFF0000u},
      {u"p { font-family: a -5b, serif; color: red } q { color: blue }", {"p", "q"}, 0xFFFF0000u},
      {u"p { font-family: a 5-0, serif; color: red } q { color: blue }", {"p", "q"}, 0xFFFF0000u},
      // A bracket glued to a word in a value opens a block: unclosed, it
      // takes the rest of the sheet, which the end closes.
      {u"p { color: red; font-family: a[b, serif; } q { color: blue }", {"p"}, 0xFFFF0000u},
      {u"p { color: red; margin: 1px[2px; } q { color: blue }", {"p"}, 0xFFFF0000u},
      {u"p { font-family: a[b;} ], serif; color: red } q { color: blue }", {"p", "q"}, 0xFFFF0000u},
      {u"p { margin: 1px[2px;}]; color: red } q { color: blue }", {"p", "q"}, 0xFFFF0000u},
      {u"p ( } ) { color: red } q { color: blue }", {"q"}, 0xFF0000FFu},
      {u"p [ } ] { color: red } q { color: blue }", {"q"}, 0xFF0000FFu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(TEXT<char16_t>(c.text)));
    Parse(c.text);
    EXPECT_EQ(Selectors(), c.selectors);
    // With no rule filed there is no R(0) to look at; the selector comparison has already judged
    // the case.
    if (!Count()) continue;
    // Together with the colour looked up next, a count of one means that nothing else was kept in
    // the first rule.
    EXPECT_EQ(R(0).declarations.count, 1);
    const RULE::DCLR* color = Find(R(0), u"color");
    // Fatal because the pointer is read next; a failure here also ends the loop, so later cases
    // are not run.
    ASSERT_NE(color, nullptr);
    // Where p is lost as a whole, the first rule is q and the colour expected is its blue.
    EXPECT_EQ(uint32_t(color->value), c.firstColor);
  }
}

TEST_F(Sheets, BlocksDeeperThanTheStackAreSkipped) {
  std::u16string deep;
  // Fourteen rules, each inside the one before and each with a declaration, so that every level
  // that is entered files a rule.
  for (int k = 0; k < 14; ++k) deep += u"b { color: red; ";
  for (int k = 0; k < 14; ++k) deep += u"} ";
  // The joined string is a temporary that lives until the end of this statement, long enough for
  // Parse to read it.
  Parse((u"@media screen { " + deep + u"} i { color: red }").c_str());
  // The media block and nine rules fill the ten levels; each rule is filed
  // when its first nested rule opens, so outer rules come first.
  Strings want;
  std::string selector;
  // Each level puts its outer selectors in front, so the list runs from "b" up to nine b's in a
  // row. The five innermost rules find no level left.
  for (int k = 0; k < 9; ++k) {
    selector += k ? " b" : "b";
    want.push_back(selector);
  }
  // This rule is found only if the skipped blocks used up exactly their own closers. A "}" left
  // over would stand before "i" and break its selector.
  want.push_back("i");
  EXPECT_EQ(Selectors(), want);
}

TEST_F(Sheets, StyleAttributes) {
  const RULE* r = Attribute(u"color: red");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->declarations.count, 1);
  EXPECT_EQ(r->owner, &owner);
  // Number 0 means that the element has no specific record.
  unsigned number = owner.specificRule;
  EXPECT_NE(number, 0u);
  r = Attribute(u"margin: 1px 2px 3px; color: blue !important");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(owner.specificRule, number);  // the record is reused
  // The margin shorthand is stored as four declarations, and the colour makes five.
  EXPECT_EQ(r->declarations.count, 5);
  // In an author style "!important" becomes this flag on the declaration; the user sheet test
  // expects a different one.
  EXPECT_EQ(Find(*r, u"color")->flags, CSS_FLAG_IMPORTANT);
  // With three values the first is the top, the second both sides and the third the bottom: 1, 2,
  // 2 and 3.
  EXPECT_EQ(Find(*r, u"margin-top")->value, 1);
  EXPECT_EQ(Find(*r, u"margin-left")->value, 2);
  EXPECT_EQ(Find(*r, u"margin-right")->value, 2);
  EXPECT_EQ(Find(*r, u"margin-bottom")->value, 3);
  // Nothing left: the element's record is gone.
  EXPECT_EQ(Attribute(u"colour: red; a { color: red }"), nullptr);
  // An unknown property and a nested rule leave no declaration, so the number goes back to 0
  // instead of pointing at an empty record.
  EXPECT_EQ(owner.specificRule, 0u);
  EXPECT_EQ(m.LaySpecificCount(), 0);
}

TEST_F(Sheets, ClearingAndAppending) {
  Parse(u"a { color: red }");
  Parse(u"b { color: red }", CSS_PARSE_AUTHOR_SHEET | CSS_PARSE_APPEND);
  EXPECT_EQ(Selectors(), (Strings{"a", "b"}));
  Parse(u"em { color: red }");
  EXPECT_EQ(Selectors(), (Strings{"em"}));
  // With the clear flag the old rules go and the text given is not filed, hence 0 and not 1.
  Parse(u"ul { color: red }", CSS_PARSE_AUTHOR_SHEET | CSS_PARSE_CLEAR);
  EXPECT_EQ(Count(), 0);
  // Positions: a text inserted at 0 keeps its own order before the rest.
  Parse(u"ol { color: red } li { color: red }");
  // The position moves on with each rule filed: p goes to 0 and q to 1, ahead of ol and li. Were
  // both put at 0, they would end up reversed.
  Parse(u"p { color: red } q { color: red }", CSS_PARSE_AUTHOR_SHEET | CSS_PARSE_APPEND, 0);
  EXPECT_EQ(Selectors(), (Strings{"p", "q", "ol", "li"}));
}

TEST_F(Sheets, HivesFollowTheSheetOrder) {
  HTML_ELMT early, late;
  early.ordinal = 100;
  late.ordinal = 90000;
  TEXT<char16_t> t(u"a { color: red }");
  // The sheets are parsed in the order late, owner, early, so the order checked below can come
  // just from the ordinals 100, 25000 and 90000.
  m.Analyze(t, nullptr, &late, -1, nullptr, 1);
  m.Analyze(t, nullptr, &owner, -1, nullptr, 1);
  m.Analyze(t, nullptr, &early, -1, nullptr, 1);
  ASSERT_EQ(m.LayHiveCount(), 3);
  EXPECT_EQ(m.LayHives()[0]->owner, &early);
  EXPECT_EQ(m.LayHives()[1]->owner, &owner);
  EXPECT_EQ(m.LayHives()[2]->owner, &late);
  // Asking again for an element that has a hive returns that hive; a null element gets none.
  EXPECT_EQ(m.GrantHiveFor(&owner), m.LayHives()[1]);
  EXPECT_EQ(m.GrantHiveFor(nullptr), nullptr);
}

// The traits are masks for rejecting a rule quickly, one 64-bit word for each selector, filled
// from the last selector to the first.
TEST_F(Sheets, TraitsRejectByTagClassAndId) {
  Parse(u"div.a #b, p ~ span, :is(i) .c { color: red } a, b, i, p, div { color: red }");
  ASSERT_EQ(Count(), 2);
  // The manager shares this table, so looking up the same text gives the same hash code that the
  // parser used for the masks.
  uint64_t ha = atoms.GrantItem(TEXT<char16_t>(u"a"))->code;
  uint64_t hb = atoms.GrantItem(TEXT<char16_t>(u"b"))->code;
  uint64_t hc = atoms.GrantItem(TEXT<char16_t>(u"c"))->code;
  const uint64_t* t = R(0).traits;
  // Word 0 belongs to the last selector; groups and steps left of "~" add nothing.
  EXPECT_EQ(t[0], 1ull << (32 + hc % 32));
  EXPECT_EQ(t[1], 1ull << (HTML_TAG_SPAN % 16));
  // Tag bits lie at 0 to 15, id bits at 16 to 31 and class bits at 32 to 63. A hash of 40 would
  // set bit 32 + 8 = 40 as a class and 16 + 8 = 24 as an id. Different names may share a bit, so a
  // mask can rule a match out but not prove one.
  EXPECT_EQ(t[2], 1ull << (HTML_TAG_DIV % 16) | 1ull << (32 + ha % 32) | 1ull << (16 + hb % 16));
  // The first rule has three selectors, so the fourth word is unused and filled with ones.
  EXPECT_EQ(t[3], ~0ull);
  // Five selectors: word 0 is 0, the rest all ones.
  EXPECT_EQ(R(1).traits[0], 0u);
  // Five selectors do not fit the four words. A word of 0 asks for no bit at all, so the rule
  // cannot be rejected by its traits.
  EXPECT_EQ(R(1).traits[1], ~0ull);
  EXPECT_EQ(R(1).traits[3], ~0ull);
}

TEST_F(Sheets, MediaBlocks) {
  Parse(u"@media print { p { color: red } }");
  ASSERT_EQ(Count(), 1);
  // A maximum width of 0 is how a filter shuts out a medium: a print block leaves print without
  // limits and closes the screen side.
  EXPECT_EQ(R(0).screen.maximumWidth, 0);
  EXPECT_FALSE(R(0).print.HasLimit());

  Parse(u"@media (min-width: 600px) { p { } a { color: red } } b { color: red }");
  ASSERT_EQ(Count(), 2);
  EXPECT_EQ(Describe(R(0)), "a");
  EXPECT_EQ(R(0).screen.minimumWidth, 600);
  // The query names no medium, so its limit is set on both sides. The empty p rule is not filed,
  // which makes a rule number 0.
  EXPECT_EQ(R(0).print.minimumWidth, 600);
  EXPECT_FALSE(R(1).screen.HasLimit());  // the filter ends with the block
  // Going from 599 to 600 crosses the min-width of 600 and changes which rules apply; 600 and 700
  // both satisfy it, so nothing changes.
  EXPECT_EQ(m.CheckThresholds(599, 600, 0, 0), 1);
  EXPECT_EQ(m.CheckThresholds(600, 700, 0, 0), 0);

  const struct {
    const char16_t* text;
    Strings selectors;
  } cases[] = {
      {u"@media tv { p { color: red } } a { color: red }", {"a"}},
      {u"@media screen, tv { p { color: red } }", {"p"}},
      {u"@MEDIA screen { p { color: red } }", {"p"}},
      {u"@charset \"utf-8\"; p { color: red }", {"p"}},
      {u"@page { margin: 0 } p { color: red }", {"p"}},
      {u"@-vendor-keyframes x { from { color: red } } p { color: red }", {"p"}},
      {u"@keyframes x { from { color: red } to { color: blue } } p { color: red }", {"p"}},
      {u"@font-face { font-family: x; src: url(x.ttf) } p { color: red }", {"p"}},
      {u"@import url(a.css) screen; p { color: red }", {"p"}},
      {u"@media screen { @media print { a { color: red } } b { color: red } }", {"a", "b"}},
      {u"@supports (display: grid) { .g { display: grid } }", {".g"}},
      {u"@supports (no-such: thing) { .g { display: grid } } a { color: red }", {"a"}},
      {u"@supports (display: grid) or (no-such: thing) { a { color: red } }", {"a"}},
      {u"@supports (display: grid) and (no-such: thing) { a { color: red } }", {}},
      {u"@supports not (no-such: thing) { a { color: red } }", {"a"}},
      {u"@supports font-tech(x) { a { color: red } }", {}},
      {u"@supports selector(a > b) { a { color: red } }", {"a"}},
      {u"@supports selector(:is(a)) { a { color: red } }", {}},
      {u"@custom-selector --heading h1, h2; :--heading { color: red }", {"*:is(h1, h2)"}},
      {u"@custom-selector --h h1; a:--h, :--nope { color: red } b { color: red }", {"b"}},
  };
  // Just selectors are compared here, so a rule in a print block counts as filed too. A block goes
  // when none of its media is known or its @supports test fails; "screen, tv" stays because of
  // screen.
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(TEXT<char16_t>(c.text)));
    Parse(c.text);
    EXPECT_EQ(Selectors(), c.selectors);
  }
  // Nested media blocks apply where both hold, and the outer filter comes
  // back when the inner block ends.
  Parse(u"@media (min-width: 300px) { @media (max-width: 900px) { a { color: red } } b { color: red } }");
  ASSERT_EQ(Count(), 2);
  // The minimum comes from the outer block and the maximum from the inner one. For b, after the
  // inner block, the maximum is back at 0xFFFF, which stands for no limit.
  EXPECT_EQ(R(0).screen.minimumWidth, 300);
  EXPECT_EQ(R(0).screen.maximumWidth, 900);
  EXPECT_EQ(R(1).screen.minimumWidth, 300);
  EXPECT_EQ(R(1).screen.maximumWidth, 0xFFFF);
  Parse(u"@media screen { @media print { a { color: red } } }");
  ASSERT_EQ(Count(), 1);
  // Screen and print exclude each other, so both sides end at 0; the rule is still filed, but
  // applies on neither.
  EXPECT_EQ(R(0).screen.maximumWidth, 0);
  EXPECT_EQ(R(0).print.maximumWidth, 0);
}

TEST(RuleFeatures, PseudoElementsGiveGeneratedContentBits) {
  // Before and after give their bit just when the rule also has content, since without it there is
  // nothing to generate. The other pseudo-elements need no content, and :hover gives no bit even
  // with it.
  const struct {
    uint32_t step;
    uint32_t rule;
    unsigned features;
  } cases[] = {
      {CSS_STEP_BEFORE, CSS_RULE_CONTENT, 0x40000}, {CSS_STEP_BEFORE, 0, 0},
      {CSS_STEP_AFTER, CSS_RULE_CONTENT, 0x80000},  {CSS_STEP_AFTER, 0, 0},
      {CSS_STEP_FIRST_LINE, 0, 0x10000},            {CSS_STEP_FIRST_LETTER, 0, 0x20000},
      {CSS_STEP_PLACEHOLDER, 0, 0x100000},          {CSS_STEP_SCROLLBAR, 0, 0x200000},
      {CSS_STEP_HOVER, CSS_RULE_CONTENT, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(STYL_MNGR::ArtificialsToFeatures(c.step, c.rule), c.features) << std::hex << c.step;
}

TEST_F(Sheets, ContentMarksTheRuleAndErasingUnbinds) {
  Parse(u"p::before { content: \"x\" } p { color: red }");
  ASSERT_EQ(Count(), 2);
  // The parser sets this bit when it meets a content declaration, and ArtificialsToFeatures reads
  // it from the rule flags.
  EXPECT_TRUE(R(0).flags & CSS_RULE_CONTENT);
  EXPECT_FALSE(R(1).flags & CSS_RULE_CONTENT);
  // Erasing drops the hives and also the link to the atom table, so the manager must be configured
  // again before it can parse.
  m.Erase();
  EXPECT_EQ(m.LayHiveCount(), 0);
  EXPECT_FALSE(Parse(u"a { color: red }"));  // unbound
  EXPECT_TRUE(m.Configure(&atoms));
  EXPECT_TRUE(Parse(u"a { color: red }"));
}

// Whether a change of one element can restyle its following siblings.
TEST_F(Sheets, RulesMatchingBySiblingsAreNoted) {
  struct CASE {
    const char16_t* sheet;
    // A sibling combinator counts even inside :not(), and so do the child position pseudo-classes,
    // whose result depends on the elements beside the one tested.
    bool siblings;
  } cases[] = {
      {u"a + b { color: red }", true},
      {u"a ~ b { color: red }", true},
      {u"li:first-child { color: red }", true},
      {u"li:nth-child(2n+1) { color: red }", true},
      {u"li:nth-of-type(3) { color: red }", true},
      {u"li:last-child { color: red }", true},
      {u"li:only-of-type { color: red }", true},
      {u"p, :not(a + b) { color: red }", true},
      {u"@media screen { div ~ p { color: red } }", true},
      {u"a > b, a b, .x#y[z] { color: red }", false},
      {u"a:hover, a:focus, :root { color: red }", false},
      {u"a + b { }", false},  // nothing filed
  };
  for (const CASE& c : cases) {
    // Each case needs a manager of its own: the mark stays set when a later sheet replaces the
    // rules, so a shared one would carry "true" into the cases that expect "false".
    STYL_MNGR fresh;
    ASSERT_TRUE(fresh.Configure(&atoms));
    TEXT<char16_t> t(c.sheet);
    fresh.Analyze(t, nullptr, &owner, -1, nullptr, CSS_PARSE_AUTHOR_SHEET);
    EXPECT_EQ(fresh.SiblingsMatter(), c.siblings) << Narrow(t);
  }
  // The mark lasts while rules are filed and goes with them.
  Parse(u"a + b { color: red }");
  Parse(u"p { color: blue }");
  // The second sheet has replaced the sibling rule, yet the mark is still set; it is not worked
  // out again until Erase.
  EXPECT_TRUE(m.SiblingsMatter());
  m.Erase();
  EXPECT_FALSE(m.SiblingsMatter());
}

TEST_F(Sheets, UserSheetGoesFirstAsUserRules) {
  Parse(u"a { color: red }");
  // User text comes as bytes, here with a two-byte UTF-8 letter as the selector of an empty rule,
  // which is not filed; so one rule is expected.
  TEXT<char> user("p { color: blue !important } \xC3\xA9 { }");
  EXPECT_TRUE(m.LoadPreferences(user));
  ASSERT_EQ(m.LayHiveCount(), 2);
  // User rules sit in a hive without an owner, placed before the author hives although it was made
  // later. GrantHiveFor(nullptr) gives null, so it has to be reached through the list.
  const STYL_HIVE* h = m.LayHives()[0];
  EXPECT_EQ(h->owner, nullptr);
  ASSERT_EQ(h->count, 1);
  EXPECT_EQ(h->rules[0]->rule.flags, uint32_t(CSS_PARSE_USER_SHEET));
  // "!important" gets its own flag in a user sheet, which keeps it apart from the author's.
  EXPECT_EQ(h->rules[0]->rule.declarations.items[0].flags, CSS_FLAG_USER_IMPORTANT);
  EXPECT_EQ(m.LayHives()[1], Hive());
  // False is returned for an empty text, but the call still has an effect: the hive stays in place
  // and loses its rules.
  EXPECT_FALSE(m.LoadPreferences(TEXT<char>()));
  EXPECT_EQ(m.LayHives()[0]->count, 0);  // an empty sheet empties the user rules
}

TEST_F(Sheets, LanguageTestsTheInheritedLanguage) {
  Parse(u"p:lang(en) { color: red } :lang( \"de\" ) { color: red } q:lang() { color: red }");
  // The third rule is dropped because :lang() needs an argument.
  ASSERT_EQ(Count(), 2);
  const RULE::SLCT& s = R(0).steps.items[R(0).steps.count - 1];
  // :lang() is stored as a test of the lang key with an operator of its own, not as a pseudo flag.
  // It is the last step, hence count - 1.
  EXPECT_EQ((s.word & CSS_STEP_KEY_MASK) >> CSS_STEP_KEY_SHIFT, unsigned(HTML_KEY_LANG));
  EXPECT_EQ(s.word & CSS_OPERATOR_MASK, uint32_t(CSS_OPERATOR_LANGUAGE));
  EXPECT_EQ(Narrow(s.value->item), "en");
  // The spaces and quotes around the argument are not part of the stored value.
  EXPECT_EQ(Narrow(R(1).steps.items[R(1).steps.count - 1].value->item), "de");
}

TEST_F(Sheets, MediaTextAlone) {
  RULE target;
  TEXT<char16_t> t(u"screen and (min-width: 500px)");
  // The text is a bare media query, without "@media" or a block. The filter is written to the
  // target, so no owner is needed.
  EXPECT_TRUE(m.Analyze(t, nullptr, nullptr, 0, &target, CSS_PARSE_MEDIA));
  EXPECT_EQ(target.screen.minimumWidth, 500);
  EXPECT_EQ(target.print.maximumWidth, 0);  // never on print
  // An element's media text goes into its specific record and its hives.
  Parse(u"a { color: red }");
  TEXT<char16_t> media(u"print");
  // Without a target the filter goes to the element: a specific record is made for it, and the
  // hive it already owns takes the same limits.
  m.Analyze(media, nullptr, &owner, 0, nullptr, CSS_PARSE_AUTHOR_SHEET | CSS_PARSE_STYLE_ATTRIBUTE | CSS_PARSE_MEDIA);
  ASSERT_NE(owner.specificRule, 0u);
  EXPECT_EQ(Hive()->screen.maximumWidth, 0);
  EXPECT_FALSE(Hive()->print.HasLimit());
}

TEST_F(Sheets, TargetsTakeSelectorsOrDeclarations) {
  RULE target;
  TEXT<char16_t> selector(u"ul > li.x");
  // The owner flag makes the parser note the element in the target.
  EXPECT_TRUE(m.Analyze(selector, nullptr, &owner, 0, &target, CSS_PARSE_SELECTORS | CSS_PARSE_OWNER));
  EXPECT_EQ(Describe(target), "ul > li.x");
  EXPECT_EQ(target.owner, &owner);
  RULE declarations;
  TEXT<char16_t> list(u"color: red; width: 10px");
  EXPECT_TRUE(m.Analyze(list, nullptr, nullptr, 0, &declarations, CSS_PARSE_DECLARATIONS));
  EXPECT_EQ(declarations.declarations.count, 2);
  RULE none;
  TEXT<char16_t> bad(u"a:nosuch");
  // An unknown pseudo-class fails the whole selector, and the target is left with no steps rather
  // than with the part read so far.
  EXPECT_FALSE(m.Analyze(bad, nullptr, nullptr, 0, &none, CSS_PARSE_SELECTORS));
  EXPECT_EQ(none.steps.count, 0);
  EXPECT_EQ(m.LayHiveCount(), 0);  // targets file nothing in hives
}

}  // namespace

namespace {

// An escaped quote in a string is a unit of the string, not its end.
TEST_F(Sheets, EscapedQuotesStayInTheirStrings) {
  // After the C++ escapes the sheet reads "\"" and '\''. If the escaped quote ended its string,
  // the next quote would open a new one and run over the text that follows.
  Parse(u"p { font-family: \"\\\"\", '\\'', serif; background-color: green; }");
  ASSERT_EQ(Count(), 1);
  EXPECT_NE(Find(R(0), u"font-family"), nullptr);
  // Finding the second declaration shows that the reader was outside all strings again at the ";".
  EXPECT_NE(Find(R(0), u"background-color"), nullptr);
}

}  // namespace
