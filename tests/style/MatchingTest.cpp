// Selector matching over a parsed document: which rules apply to which
// elements and with what specificity.
#include <gtest/gtest.h>

#include <string>

#include "../html/HtmlKit.h"
#include "html/HtmlElement.h"
#include "style/StyleManager.h"
#include "widgets/Widget.h"

namespace {

// Ids are what the tests use to find elements, so a new element needs a unique one. The nesting is
// deliberate: sp1 sits below two nested sections, and sp3's section has an article between it and
// its div. The lang on html reaches everything that sets none of its own. The \t in the last title
// is a real tab, used to test word splitting.
const char16_t* const Document =
    u"<html lang=en-GB><body>"
    u"<div id=top class='a b'>"
    u"<section id=s1><section id=s2><span id=sp1 title='hello world'>x</span></section></section>"
    u"</div>"
    u"<div id=d2><section id=s3><span id=sp2>y</span></section></div>"
    u"<div id=d3><article><section id=s4><span id=sp3>z</span></section></article></div>"
    u"<ul id=list><li id=l1 class=item>1</li><li id=l2>2</li><li id=l3 class='item last'>3</li>"
    u"<li id=l4>4</li><li id=l5>5</li></ul>"
    u"<p id=en lang=en>a</p><p id=xen lang=x-en>b</p><p id=engb lang=en-GB>c</p>"
    u"<input id=in1><button id=b1>c</button><a id=link1 href=x>l</a>"
    u"<i id=empty title=''></i><i id=tab title='one\ttwo'></i>"
    u"</body></html>";

// Fixture for selector matching: SetUp parses the document, and Match parses a selector and runs
// it against one element found by E. A new fixture is built for each test, so states, flags and
// links changed in one test do not reach the next.
class Matching : public ::testing::Test {
protected:
  // Members are destroyed in reverse order, so m goes before the page whose atom table it points
  // to.
  ParsedPage page;
  STYL_MNGR m;
  // The elements only borrow these widgets, which die before the page does.
  WDGT input, button;

  // The page has to be parsed first, because E walks its tree. in1 is enabled and signaled, so
  // :enabled and :checked hold for it. b1 is signaled but not enabled, so it is :disabled, and
  // :checked still fails on it because that selector also demands an input tag.
  void SetUp() override {
    page.Parse(Document);
    m.Configure(&page.atoms.table);
    input.state = WsEnabled | WsSignaled;
    button.state = WsSignaled;
    E("in1")->widget = &input;
    E("b1")->widget = &button;
    E("link1")->elementFlags |= HTML_ELMT_LINK;
  }
  // Drops the links while the widgets still exist; otherwise the tree would be destroyed holding
  // pointers to dead widgets.
  void TearDown() override {
    E("in1")->widget = nullptr;
    E("b1")->widget = nullptr;
  }
  // Walks the whole tree in node order and returns the first element with this id, or null. The id
  // is widened unit by unit, so it must be plain ASCII. Many callers use the result without a
  // check, so a mistyped id crashes the test.
  HTML_ELMT* E(const char* id) {
    std::u16string want(id, id + strlen(id));
    for (HTML_NODE* n = page.tree.root; n; n = n->LayNextNode()) {
      HTML_ELMT* e = n->AsElement();
      // Nodes that are no elements and elements without an id are skipped. The atom's text is
      // compared by its count, so it needs no terminator.
      if (e && e->slots[HTML_KEY_ID] && std::u16string(e->slots[HTML_KEY_ID]->item.data,
                                                       size_t(e->slots[HTML_KEY_ID]->item.count)) == want)
        return e;
    }
    return nullptr;
  }
  // The tree's root node stands above the html element, which is its first child.
  HTML_ELMT* Root() { return page.tree.root->branch->AsElement(); }
  // Parses a bare selector without declarations into the rule. Success is read from the steps: a
  // refused selector leaves none.
  bool Parse(const char16_t* selector, RULE& rule) {
    TEXT<char16_t> t(selector);
    m.Analyze(t, nullptr, nullptr, 0, &rule, CSS_PARSE_SELECTORS);
    return rule.steps.count > 0;
  }
  // -1 when the selector does not parse.
  int Match(const char16_t* selector, HTML_ELMT* e, unsigned* weight = nullptr) {
    // The selector is parsed anew on every call, so settings changed on m between calls take
    // effect. On a parse failure the caller's weight is left untouched; otherwise it is written
    // even when the match fails.
    RULE rule;
    if (!Parse(selector, rule)) return -1;
    unsigned w = 0;
    int r = m.IsApplicable(rule, e, w, nullptr, 0) ? 1 : 0;
    if (weight) *weight = w;
    return r;
  }
};

// Weights are sums of fields: a tag adds 0x4000, a class or attribute test 0x40000, an id
// 0x1000000 plus 0x40000. So "div#top.a" gives 0x4000 + 0x1040000 + 0x40000 = 0x1084000, and "*"
// adds nothing.
TEST_F(Matching, SelectorTable) {
  struct CASE {
    const char16_t* selector;
    const char* id;  // null: the html element
    int matches;
    unsigned weight;  // when it matches
  };
  // For "div > section span" on sp1 the nearest section is s2, whose parent is no div, so the
  // match has to go on to s1. An :is group weighs as its heaviest argument even when a lighter one
  // matched: ":is(#nothing, .a)" gives 0x1040000. A :where group adds nothing, and :not adds the
  // weight of its argument.
  const CASE cases[] = {
      // The p match moves up through the retry point.
      {u"div > section span", "sp1", 1, 0xC000},
      {u"div > section > span", "sp1", 0, 0},
      {u"div section > span", "sp1", 1, 0xC000},
      {u"div > section > section > span", "sp1", 1, 0x10000},
      {u"div > section span", "sp2", 1, 0xC000},
      {u"ul span", "sp1", 0, 0},
      {u"div > section span", "sp3", 0, 0},
      {u"div > article > section span", "sp3", 1, 0x10000},
      {u"div > * span", "sp3", 1, 0x8000},
      {u"body > div > section", "s4", 0, 0},
      {u"#top", "top", 1, 0x1040000},
      {u"div#top.a", "top", 1, 0x1084000},
      {u".a.b", "top", 1, 0x80000},
      {u".a.c", "top", 0, 0},
      {u".a", "s1", 0, 0},
      {u":where(#top) section", "s1", 1, 0x4000},
      {u":is(#top, .a)", "top", 1, 0x1040000},
      {u":is(#nothing, .a)", "top", 1, 0x1040000},
      {u":is(#nothing, .zz)", "top", 0, 0},
      {u":not(.a)", "top", 0, 0},
      {u":not(.a)", "s1", 1, 0x40000},
      {u":not(.zz, #top)", "top", 0, 0},
      {u"section:not(div > *)", "s2", 1, 0x8000},
      {u"section:not(div > *)", "s1", 0, 0},
      {u":is(div > section) span", "sp1", 1, 0xC000},
      {u"[lang|=en]", "en", 1, 0x40000},
      {u"[lang|=en]", "engb", 1, 0x40000},
      {u"[lang|=en]", "xen", 0, 0},
      {u"[lang|=en]", nullptr, 1, 0x40000},
      {u":lang(en)", "engb", 1, 0x40000},
      // The language is inherited, and compared without ASCII case only.
      {u":lang(en)", "top", 1, 0x40000},
      {u":lang(EN-gb)", "sp1", 1, 0x40000},
      {u":lang(en)", "xen", 0, 0},
      {u":lang(gb)", "engb", 0, 0},
      {u":lang(\u0117n)", "en", 0, 0},
      // "[id=x]" weighs as an attribute test, "#x" as an id.
      {u"[id=top]", "top", 1, 0x40000},
      {u"div[id=top]", "top", 1, 0x44000},
      {u"[title~=world]", "sp1", 1, 0x40000},
      {u"[title~=wor]", "sp1", 0, 0},
      {u"[title*='lo w']", "sp1", 1, 0x40000},
      {u"[title^=hell]", "sp1", 1, 0x40000},
      {u"[title$=world]", "sp1", 1, 0x40000},
      {u"[title$=worl]", "sp1", 0, 0},
      {u"[title^='']", "sp1", 0, 0},
      // An empty value matches only by "="; "~=" takes no word holding a
      // blank, and any blank splits the attribute's words.
      {u"[title='']", "empty", 1, 0x40000},
      {u"[title~='']", "empty", 0, 0},
      {u"[title^='']", "empty", 0, 0},
      {u"[title|='']", "empty", 0, 0},
      {u"[title~='hello world']", "sp1", 0, 0},
      {u"[title~=two]", "tab", 1, 0x40000},
      {u"[title~=one]", "tab", 1, 0x40000},
      {u"[title=hello]", "sp1", 0, 0},
      {u"[title='hello world']", "sp1", 1, 0x40000},
      {u"[title]", "sp1", 1, 0x40000},
      {u"[title]", "sp2", 0, 0},
      {u"[TITLE]", "sp1", 1, 0x40000},
      {u"[href]", "link1", 1, 0x40000},
      {u"li:first-child", "l1", 1, 0x44000},
      {u"li:first-child", "l2", 0, 0},
      {u"li:nth-child(odd)", "l3", 1, 0x44000},
      {u"li:nth-child(odd)", "l4", 0, 0},
      {u"li:nth-child(2n)", "l4", 1, 0x44000},
      {u"li:nth-child(3)", "l3", 1, 0x44000},
      {u"li:nth-child(n+4)", "l3", 0, 0},
      {u"li:nth-child(n+4)", "l5", 1, 0x44000},
      {u"li:nth-child(-n+2)", "l2", 1, 0x44000},
      {u"li:nth-child(-n+2)", "l3", 0, 0},
      {u"li:last-child", "l5", 1, 0x44000},
      {u"li:last-child", "l4", 0, 0},
      {u"p:first-of-type", "en", 1, 0x44000},
      {u"p:last-of-type", "engb", 1, 0x44000},
      {u"li:only-child", "l1", 0, 0},
      {u"ul li + li", "l2", 1, 0xC000},
      {u"li + .item", "l1", 0, 0},
      {u".item + li", "l4", 1, 0x44000},
      {u"li ~ .last", "l3", 1, 0x44000},
      {u".last ~ li", "l2", 0, 0},
      {u".item ~ li + li", "l5", 1, 0x48000},
      {u"div, ul", "list", 1, 0x4000},
      {u"#list li, li.item", "l1", 1, 0x1044000},
      {u"#list li, li.item", "l2", 1, 0x1044000},
      {u":root", nullptr, 1, 0x44000},
      {u":root", "top", 0, 0},
      // The root element has no parent to hold a position in.
      {u":first-child", nullptr, 0, 0},
      {u":last-child", nullptr, 0, 0},
      {u":only-of-type", nullptr, 0, 0},
      {u":nth-child(1)", nullptr, 0, 0},
      {u":first-child", "top", 1, 0x40000},
      {u":checked", "in1", 1, 0x44000},
      {u":checked", "b1", 0, 0},
      {u":enabled", "in1", 1, 0x40000},
      {u":disabled", "b1", 1, 0x40000},
      {u":enabled", "top", 0, 0},
      {u":link", "link1", 1, 0x44000},
      {u":visited", "link1", 0, 0},
      {u":link", "top", 0, 0},
      {u":LinK, :viSiTed", "link1", 1, 0x44000},
      {u"*", "top", 1, 0},
  };
  for (const CASE& c : cases) {
    HTML_ELMT* e = c.id ? E(c.id) : Root();
    // Ends the test on an unknown id before Match could use the null element.
    ASSERT_NE(e, nullptr) << c.id;
    unsigned w = 0;
    std::string name = Utf8(c.selector) + " on " + (c.id ? c.id : "html");
    EXPECT_EQ(Match(c.selector, e, &w), c.matches) << name;
    // A failed match must leave zero, not a partial sum. "div > section > span" on sp1 passes its
    // span step before it fails, and still no 0x4000 may remain.
    EXPECT_EQ(w, c.matches ? c.weight : 0u) << name;
  }
}

// In a document in XML syntax element names are lower case: a tag name in
// a selector matches only when written so.
TEST_F(Matching, TagNamesFollowTheCaseOfXmlDocuments) {
  EXPECT_EQ(Match(u"DIV#top", E("top")), 1);
  m.caseSensitiveTags = true;
  EXPECT_EQ(Match(u"DIV#top", E("top")), 0);
  // One alternative written in lower case is enough for the list to match.
  EXPECT_EQ(Match(u"Div, div#top", E("top")), 1);
  EXPECT_EQ(Match(u"div#top", E("top")), 1);
  EXPECT_EQ(Match(u"#TOP", E("top")), 0);
  m.caseSensitiveTags = false;
}

TEST_F(Matching, DynamicStatesAreMatchedAndRecorded) {
  HTML_ELMT* top = E("top");
  unsigned w = 0;
  // Hover alone already decides this match, yet the bits for both hover and focus are expected
  // afterwards.
  EXPECT_EQ(Match(u":hover:focus", top, &w), 0);
  // The dependency bits are set whether or not the states hold.
  EXPECT_EQ(top->layoutWord & STYL_LAYOUT_DEPENDENCIES, 0x30000000u);
  top->state |= STYL_ELEMENT_HOVERED | STYL_ELEMENT_FOCUSED;
  EXPECT_EQ(Match(u":hover:focus", top, &w), 1);
  EXPECT_EQ(w, 0x40000u);  // one dynamic group
  EXPECT_EQ(Match(u":active", top), 0);
  top->state |= STYL_ELEMENT_ACTIVE;
  EXPECT_EQ(Match(u":active", top), 1);
  // The selector parses, since the result is 0 and not -1, but it does not hold even on a focused
  // element.
  EXPECT_EQ(Match(u":focus-visible", top), 0);
  // An element no dynamic rule looked at carries no dependency bits.
  HTML_ELMT* s1 = E("s1");
  EXPECT_EQ(Match(u"section.a, div section", s1), 1);
  EXPECT_EQ(s1->layoutWord & STYL_LAYOUT_DEPENDENCIES, 0u);
}

TEST_F(Matching, PseudoElementsMarkTheElementAndMatchTheGeneratedNode) {
  HTML_ELMT* p = E("en");
  // The rules are parsed once and kept here, because their flags are changed and they are applied
  // to several nodes.
  RULE before;
  ASSERT_TRUE(Parse(u"p::before", before));
  unsigned w = 0;
  // Without a content declaration no box is asked for.
  EXPECT_FALSE(m.IsApplicable(before, p, w, nullptr, 0));
  EXPECT_EQ(p->layoutWord & HTML_LAYOUT_GENERATED_BITS, 0u);
  // Only a selector was parsed, so the mark that a content declaration would leave is set by hand.
  before.flags |= CSS_RULE_CONTENT;
  EXPECT_FALSE(m.IsApplicable(before, p, w, nullptr, 0));
  EXPECT_EQ(p->layoutWord & HTML_LAYOUT_GENERATED_BITS, 0x40000u);

  RULE letter;
  ASSERT_TRUE(Parse(u"::first-letter", letter));
  EXPECT_FALSE(m.IsApplicable(letter, p, w, nullptr, 0));
  // The bits accumulate: 0x40000 from ::before stays and ::first-letter adds 0x20000, without
  // needing a content declaration.
  EXPECT_EQ(p->layoutWord & HTML_LAYOUT_GENERATED_BITS, 0x60000u);

  // The ::before node of the p: the generated node matches through its kind.
  HTML_ELMT node;
  node.tag = 148;
  node.flags = HTML_NODE_GENERATED;
  // Links the node by hand as the first child of the p: stem is the parent, peer the next sibling.
  node.stem = p;
  node.peer = p->branch;
  p->branch = &node;
  EXPECT_TRUE(m.IsApplicable(before, &node, w, nullptr, 0));
  // The tag p and the pseudo-element add 0x4000 each.
  EXPECT_EQ(w, 0x8000u);
  EXPECT_FALSE(m.IsApplicable(letter, &node, w, nullptr, 0));
  // The tag is tested on the parent of the generated node, so div fails here, while a plain "p"
  // does not match the node itself.
  EXPECT_EQ(Match(u"div::before", &node), 0);
  EXPECT_EQ(Match(u"p", &node), 0);
  EXPECT_EQ(Match(u"p::after", &node), 0);
  unsigned fw = 0;
  EXPECT_EQ(Match(u"::first-letter", E("top"), &fw), 0);
  EXPECT_EQ(STYL_MNGR::StepSpecificity(letter.steps.items[0]), 0x44000u);
  // The node lives on the stack and must leave the tree before the test ends, because TearDown
  // walks the tree again.
  p->branch = node.peer;

  // Generated nodes are not counted as siblings.
  HTML_ELMT* list = E("list");
  HTML_ELMT marker;
  marker.tag = 148;
  marker.flags = HTML_NODE_GENERATED;
  marker.stem = list;
  marker.peer = list->branch;
  // With the marker in front, counting it would make l1 the second child and l2 the third, and "*
  // + li" would match l1.
  list->branch = &marker;
  EXPECT_EQ(Match(u"li:first-child", E("l1")), 1);
  EXPECT_EQ(Match(u"li:nth-child(2)", E("l2")), 1);
  EXPECT_EQ(Match(u"* + li", E("l1")), 0);
  list->branch = marker.peer;
}

// Each field stops at its own maximum instead of carrying into the next: 0x27 for ids, 0x3F for
// classes, 15 for tags. The 300 ids would otherwise count 0x12C. Each "#top" also adds one to the
// class field, which is why that one is full too.
TEST_F(Matching, SpecificitySaturatesPerField) {
  std::u16string many;
  for (int i = 0; i < 300; ++i) many += u"#top";
  unsigned w = 0;
  EXPECT_EQ(Match(many.c_str(), E("top"), &w), 1);
  EXPECT_EQ(w >> 24, 0x27u);                   // ids stay in their field
  EXPECT_EQ(w & 0xFFFFFF, 0x3Fu << 18);        // so do the classes
  EXPECT_LT(w, uint32_t(CSS_WEIGHT_STYLE_ATTRIBUTE));  // 300 ids lose to a style attribute
  EXPECT_EQ(STYL_MNGR::AddSpecificity(0x27000000u, 0x1000000u), 0x27000000u);
  // 0x20 + 7 reaches the id limit exactly.
  EXPECT_EQ(STYL_MNGR::AddSpecificity(0x20000000u, 0x7000000u), 0x27000000u);
  // 15 tags plus 2 stay at 15; a plain sum would spill into the class field.
  EXPECT_EQ(STYL_MNGR::AddSpecificity(0x3C000u, 0x8000u), 0x3C000u);
  EXPECT_EQ(STYL_MNGR::AddSpecificity(0x1040000u, 0x4000u), 0x1044000u);
}

TEST_F(Matching, GroupsResumeAndTarget) {
  RULE rule;
  ASSERT_TRUE(Parse(u"div:is(#top, .zz)", rule));
  RULE::SLCT* last = &rule.steps.items[rule.steps.count - 1];
  // Passed in as the step to start from, and moved by the call to the step where it stopped.
  RULE::SLCT* resume = last;
  unsigned w = 0;
  EXPECT_TRUE(m.IsApplicable(rule, E("top"), w, &resume, 0));
  // The walk ends at the step that opens the group, so the 0x4000 of the div is not included.
  EXPECT_EQ(w, 0x1040000u);
  EXPECT_LT(resume, last);
  EXPECT_TRUE(resume->flags & CSS_STEP_IS_OPEN);

  HTML_ELMT* target = E("s2");
  EXPECT_EQ(Match(u":target", E("s1")), 1);  // no page: passes
  // The manager holds the address of this local pointer, so it is reset before the local goes out
  // of scope.
  m.targetElement = &target;
  EXPECT_EQ(Match(u":target", E("s1")), 0);
  EXPECT_EQ(Match(u"section:target", E("s2")), 1);
  m.targetElement = nullptr;
}

// The code depends on the units and the count, not on where the text is stored, and upper and
// lower case give different codes. A count of zero or less gives 0.
TEST(MatchingHash, AttributeCodeIsConsistentAndSpreads) {
  const char16_t a[] = u"class", b[] = u"clasS";
  EXPECT_EQ(STYL_MNGR::CodifyAttribute(a, 5), STYL_MNGR::CodifyAttribute(u"class", 5));
  EXPECT_NE(STYL_MNGR::CodifyAttribute(a, 5), STYL_MNGR::CodifyAttribute(b, 5));
  EXPECT_EQ(STYL_MNGR::CodifyAttribute(a, 0), 0u);
  EXPECT_EQ(STYL_MNGR::CodifyAttribute(a, -3), 0u);
  // "a" is 97 times the multiplier.
  EXPECT_EQ(STYL_MNGR::CodifyAttribute(u"a", 1), 97ull * 0x9E3779B9ull);
  // Two units: (97 << 4) ^ 98.
  EXPECT_EQ(STYL_MNGR::CodifyAttribute(u"ab", 2), uint64_t((97 << 4) ^ 98) * 0x9E3779B9ull);
}

}  // namespace
