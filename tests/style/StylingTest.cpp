// Styling elements on demand: what a change of the computed record marks
// for layout and paint, how records are shared, and the pseudo-element
// children kept for ::before and ::after.
#include <gtest/gtest.h>

#include <vector>

#include <functional>
#include <string>

#include "../html/HtmlKit.h"
#include "html/HtmlElement.h"
#include "html/HtmlRegistry.h"
#include "style/StyleManager.h"

namespace {

// Packs a pixel length the way the record's length fields hold it, type and number in one word, so
// a field can be set from or compared with Px(5) directly.
uint32_t Px(int v) { return STYL::MakeWord(CSS_TYPE_PIXELS, v); }

// Each row changes a default record and compares it with an untouched one. Two results are checked
// apart: the change classes, which say what layout and paint must redo, and the transition
// triggers, which say which watched properties moved. A row can have one without the other: flex
// grow has a class but no trigger, and cursor has neither.
TEST(StyleChanges, Table) {
  struct CASE {
    const char* name;
    std::function<void(STYL&)> change;
    // Expected both as the return value and as the bits left in the element's redraw field.
    unsigned classes;
    // Expected in the element's transitionTriggers, with one bit per property, so left and top
    // together give two bits.
    unsigned triggers;
  };
  // Where two properties change, the stronger class can stand alone: display with width expects
  // the structure class without the block class, and letter spacing with color expects spacing
  // without text paint. The triggers are still gathered for the property whose class is left out,
  // so width and color keep theirs. Font size with margin shows two classes reported together.
  const CASE cases[] = {
      {"color", [](STYL& s) { s.color = 0xFFFF0000u; }, STYL_CHANGE_TEXT_PAINT, STYL_TRIGGER_COLOR},
      {"font size and margin", [](STYL& s) { s.font_size = Px(20); s.margin[1] = Px(3); },
       STYL_CHANGE_FONT | STYL_CHANGE_BLOCK, STYL_TRIGGER_MARGIN},
      {"cursor", [](STYL& s) { s.cursor = 7; }, 0, 0},
      {"pointer events and grid placement", [](STYL& s) { s.pointer_events = 3; s.grid_row_start = Px(2); }, 0, 0},
      {"display and width", [](STYL& s) { s.display = 17; s.width = Px(5); }, STYL_CHANGE_STRUCTURE, STYL_TRIGGER_WIDTH},
      {"float and opacity", [](STYL& s) { s.float_ = 102; s.opacity = Px(1); }, STYL_CHANGE_STRUCTURE, STYL_TRIGGER_OPACITY},
      {"z-index before width", [](STYL& s) { s.z_index = Px(1); s.width = Px(1); }, STYL_CHANGE_PLACE, STYL_TRIGGER_WIDTH},
      {"flex grow", [](STYL& s) { s.flex_grow = 2; }, STYL_CHANGE_FLEX, 0},
      {"transform flags from none", [](STYL& s) { s.transform_flags = 1; }, STYL_CHANGE_COMPOSITE, 0},
      {"transform", [](STYL& s) { s.transform[0] = Px(1); }, STYL_CHANGE_REPAINT, STYL_TRIGGER_TRANSFORM},
      {"visibility", [](STYL& s) { s.visibility = 83; }, STYL_CHANGE_VISIBILITY, 0},
      {"letter spacing and color", [](STYL& s) { s.letter_spacing = Px(1); s.color = 5; }, STYL_CHANGE_SPACING,
       STYL_TRIGGER_COLOR},
      {"background position", [](STYL& s) { s.background_position_y = Px(1); }, STYL_CHANGE_REPAINT,
       STYL_TRIGGER_BACKGROUND_POSITION},
      {"left and top", [](STYL& s) { s.left = Px(1); s.top = Px(2); }, STYL_CHANGE_PLACE,
       STYL_TRIGGER_LEFT | STYL_TRIGGER_TOP},
      // A border's style decides its used width: the box is laid out again.
      {"border style", [](STYL& s) { s.border_style[1] = 7; }, STYL_CHANGE_BLOCK, 0},
      {"border colour", [](STYL& s) { s.border_color[2] = 0xFF00FF00u; }, STYL_CHANGE_REPAINT, 0},
      {"border style and colour", [](STYL& s) { s.border_style[0] = 7; s.border_color[0] = 5; },
       STYL_CHANGE_BLOCK, 0},
  };
  for (const CASE& c : cases) {
    // Both records start from the same defaults, so the callback below makes the one difference
    // that is compared.
    STYL before, after;
    c.change(after);
    HTML_ELMT e;
    // The redraw field is compared whole afterwards, so it must start empty; a bit left from
    // construction would show up as a change.
    e.redraw = 0;
    EXPECT_EQ(STYL_MNGR::TakeStyleChanges(&e, before, after), c.classes) << c.name;
    EXPECT_EQ(e.redraw, c.classes) << c.name;
    EXPECT_EQ(e.transitionTriggers, c.triggers) << c.name;
  }
  // Between two transform kinds the flags change only the paint.
  STYL a, b;
  // Going from one nonzero kind to another expects a repaint, while the table row that goes from 0
  // to 1 expects the composite class.
  a.transform_flags = 1;
  b.transform_flags = 2;
  // With a null element there is nothing to mark, and the classes come back through the return
  // value alone.
  EXPECT_EQ(STYL_MNGR::TakeStyleChanges(nullptr, a, b), unsigned(STYL_CHANGE_REPAINT));
}

// Holds a parsed page, the manager that styles it and the element that stands as owner of its
// sheet. Load runs the whole path once; afterwards a test changes the sheet or an element's slots
// and calls Sheet, StyleAll or Stylize itself. The page is declared before the manager, so it is
// destroyed after it and the atom table given to Configure outlives its user.
class Styling : public ::testing::Test {
protected:
  ParsedPage page;
  STYL_MNGR m;
  HTML_ELMT owner;

  void SetUp() override { owner.ordinal = HTML_STYLE_ORDER_FIRST; }
  // The order matters: Configure takes the atom table of the parsed page, and the sheet must be
  // analysed before StyleAll, or the elements would be styled without its rules.
  void Load(const char16_t* html, const char16_t* sheet) {
    page.Parse(html);
    m.Configure(&page.atoms.table);
    Sheet(sheet);
    StyleAll();
  }
  // Replaces the page's sheet.
  void Sheet(const char16_t* sheet) {
    // The same owner is passed each time, which is what makes a second sheet take the place of the
    // first instead of adding to it.
    TEXT<char16_t> t(sheet);
    m.Analyze(t, nullptr, &owner, -1, nullptr, CSS_PARSE_AUTHOR_SHEET);
  }
  void StyleAll() {
    // The step to the next node runs after the current element is styled, so the walk goes on
    // through the tree as Stylize left it, with any generated children in place.
    for (HTML_NODE* n = page.tree.root; n; n = n->LayNextNode())
      if (HTML_ELMT* e = n->AsElement()) m.Stylize(e, CSS_MEDIA_SCREEN, 1000, 320, &page.tree);
  }
  // Finds an element by its whole id. An unknown id records a failure but does not stop the test,
  // and the caller gets null.
  HTML_ELMT* E(const char* id) {
    // Widens the id one character at a time, which is right for the plain ASCII ids used here.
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
  // Joins the text of the direct children that are text records; text inside child elements is
  // left out. Applied to a ::before or ::after node, it gives the generated text.
  static std::string Text(const HTML_NODE* node) {
    std::string out;
    for (const HTML_NODE* c = node->branch; c; c = c->peer)
      if (c->IsRecord()) out += Utf8(static_cast<const HTML_TEXT*>(c)->text);
    return out;
  }
};

TEST_F(Styling, EqualSiblingsShareOneRecord) {
  Load(u"<div><p id=a>x</p><p id=b>y</p></div>", u"p{color:red} .on{color:blue}");
  HTML_ELMT *a = E("a"), *b = E("b");
  ASSERT_TRUE(a->style);
  EXPECT_EQ(a->style, b->style);
  // The count is of holders beyond the first: two elements on one record give 1, and the count
  // drops to 0 below when one of them moves away.
  EXPECT_EQ(a->style->use_count, 1u);
  STYL* shared = b->style;
  // Writing the slot does not restyle anything by itself; the new class takes effect at the
  // Stylize call below.
  a->slots[HTML_KEY_CLASS] = page.atoms(u"on");
  a->redraw = 0;
  EXPECT_EQ(m.Stylize(a, CSS_MEDIA_SCREEN, 1000, 320, &page.tree), 1);
  EXPECT_NE(a->style, b->style);
  // The sibling keeps the very same record with its old colour, so the restyle must give the
  // changed element another record and not write into the shared one.
  EXPECT_EQ(b->style, shared);
  EXPECT_EQ(b->style->use_count, 0u);
  EXPECT_EQ(b->style->color, 0xFFFF0000u);
  EXPECT_EQ(a->style->color, 0xFF0000FFu);
  // The redraw field is masked because only the text paint bits matter here; the triggers are
  // compared whole, since color is the one property that differs.
  EXPECT_EQ(a->redraw & STYL_CHANGE_TEXT_PAINT, unsigned(STYL_CHANGE_TEXT_PAINT));
  EXPECT_EQ(a->transitionTriggers, unsigned(STYL_TRIGGER_COLOR));
}

TEST_F(Styling, UnchangedRestyleSetsNothing) {
  Load(u"<p id=a>x</p>", u"p{color:red}");
  HTML_ELMT* a = E("a");
  // The first styling leaves its own marks, so both fields are cleared to see what the second one
  // adds.
  a->redraw = 0;
  a->transitionTriggers = 0;
  STYL* before = a->style;
  // Returns 1 although nothing changed: the result says that the element was styled, not that its
  // look is different.
  EXPECT_EQ(m.Stylize(a, CSS_MEDIA_SCREEN, 1000, 320, &page.tree), 1);
  EXPECT_EQ(a->redraw, 0u);
  EXPECT_EQ(a->transitionTriggers, 0u);
  EXPECT_EQ(a->style, before);
}

TEST_F(Styling, ToggledClassKeepsStoreBounded) {
  Load(u"<div><p id=a>x</p><p id=b>y</p></div>", u"p{color:red} .on{color:blue; width: 3px}");
  unsigned before = m.LayStyleCount();
  HTML_ELMT* a = E("a");
  ATOM* on = page.atoms(u"on");
  for (int i = 0; i < 10000; ++i) {
    // Even rounds set the class and odd rounds remove it, so the loop ends at i = 9999 without it.
    // Each round changes the style and would leak a record if the old one were not reused or
    // released.
    a->slots[HTML_KEY_CLASS] = i % 2 ? nullptr : on;
    m.Stylize(a, CSS_MEDIA_SCREEN, 1000, 320, &page.tree);
  }
  // One extra record is allowed for the blue variant, whether or not it is still stored after the
  // last toggle.
  EXPECT_LE(m.LayStyleCount(), before + 1);
}

TEST_F(Styling, NotRenderedElementsAreNotStyled) {
  Load(u"<p id=a>x</p>", u"p{color:red}");
  HTML_ELMT* a = E("a");
  a->elementFlags |= HTML_ELMT_NOT_RENDERED;
  // A pending restyle is set on purpose: Stylize must refuse the element with 0 and still clear
  // the request, or the element would stay marked for work that is never done.
  a->redraw = HTML_REDRAW_RESTYLE;
  EXPECT_EQ(m.Stylize(a, CSS_MEDIA_SCREEN, 1000, 320, &page.tree), 0);
  EXPECT_EQ(a->redraw, 0u);
}

TEST_F(Styling, BeforeNodeMadeHiddenAndRevived) {
  Load(u"<p id=a>x</p><p id=b>y</p>", u"#a::before{content:'x'} #a::after{content:'z' 'w'}");
  HTML_ELMT* a = E("a");
  // The ::before node is expected as the first child, ahead of the paragraph's own text. The
  // pointer is kept to show later that the node is reused.
  HTML_NODE* first = a->branch;
  ASSERT_TRUE(first && first->IsElement());
  EXPECT_EQ(first->tag, HTML_TAG_BEFORE);
  EXPECT_TRUE(first->flags & HTML_NODE_GENERATED);
  EXPECT_EQ(Text(first), "x");
  // The ::after node has to be the last child; its two strings are joined into one text, "zw".
  HTML_NODE* last = a->branch;
  while (last->peer) last = last->peer;
  EXPECT_EQ(last->tag, HTML_TAG_AFTER);
  EXPECT_TRUE(last->flags & HTML_NODE_KEPT_LAST);
  EXPECT_EQ(Text(last), "zw");
  EXPECT_EQ(E("b")->branch->tag, 0);  // the other paragraph has only its text

  // The new sheet has no ::before rule. The node stays in the tree under the same address but is
  // hidden, and its owner is marked for layout because a visible child has gone.
  Sheet(u"p{color:red}");
  StyleAll();
  EXPECT_EQ(a->branch, first);
  EXPECT_TRUE(first->AsElement()->state & HTML_STATE_HIDDEN);
  EXPECT_TRUE(a->redraw & STYL_REDRAW_LAYOUT);

  Sheet(u"#a::before{content:'q'}");
  StyleAll();
  EXPECT_EQ(a->branch, first);  // the same node, revived
  EXPECT_FALSE(first->AsElement()->state & HTML_STATE_HIDDEN);
  // The text is exactly "q", so reviving the node replaces its old content "x" rather than adding
  // to it.
  EXPECT_EQ(Text(first), "q");
}

// Documents for url() content: the first granted is a picture, the next
// a text document.
struct CONTENT_DOCUMENTS {
  // Only the addresses of these bytes are used, as two distinct document handles: document 1 is
  // &bytes[0] and document 2 is &bytes[1].
  char bytes[2];
  unsigned granted = 0;
  // Numbers the requests 1, then 2, and answers 2 from then on. The sheet's order therefore
  // decides which url() is the picture.
  static unsigned Grant(void* c, const WURI&, bool) {
    unsigned& n = static_cast<CONTENT_DOCUMENTS*>(c)->granted;
    return n < 2 ? ++n : 2;
  }
  // Turns a granted number back into its handle; any number other than 1 or 2 gives null.
  static DCMT* Find(void* c, unsigned n) {
    return n == 1 || n == 2 ? reinterpret_cast<DCMT*>(&static_cast<CONTENT_DOCUMENTS*>(c)->bytes[n - 1]) : nullptr;
  }
  // Says yes for document 1 alone and leaves the int result unwritten.
  static int Picture(void* c, const DCMT* d, int*) { return d == Find(c, 1); }
  // Gives the same four characters for any document, which is how the text document's content is
  // recognised in the test.
  static int Source(void*, const DCMT*, TEXT<char16_t>& text) {
    text.Append(u"read", 4);
    return 1;
  }
};

TEST_F(Styling, DocumentAndCounterContent) {
  CONTENT_DOCUMENTS docs;
  // The hooks and their context are set before Load because analysing the sheet already asks for
  // the url() documents; without a grant the declaration would be refused.
  m.documentHook = CONTENT_DOCUMENTS::Grant;
  m.findDocumentHook = CONTENT_DOCUMENTS::Find;
  m.pictureHook = CONTENT_DOCUMENTS::Picture;
  m.sourceHook = CONTENT_DOCUMENTS::Source;
  m.documentContext = &docs;
  Load(u"<p id=a>x</p><p id=b>y</p><ol><li id=c>z</li></ol>",
       u"#a::before{content:url(i.png)} #b::before{content:'<' url(t.txt) '>'}"
       u"ol{counter-reset:item} li::after{content:counter(item) '#'}");
  HTML_ELMT* a = E("a")->branch->AsElement();
  ASSERT_TRUE(a && a->tag == HTML_TAG_BEFORE);
  // A picture as content turns the pseudo-element into a replaced element that holds the document
  // and has no text.
  EXPECT_TRUE(a->elementFlags & HTML_ELMT_REPLACED);
  EXPECT_EQ(a->document, CONTENT_DOCUMENTS::Find(&docs, 1));
  EXPECT_EQ(Text(a), "");
  // The text document's source is placed between the two strings, so "<", "read" and ">" join into
  // one text.
  EXPECT_EQ(Text(E("b")->branch), "<read>");
  HTML_NODE* after = E("c")->branch;
  while (after->peer) after = after->peer;
  ASSERT_EQ(after->tag, HTML_TAG_AFTER);
  const HTML_TEXT* number = static_cast<const HTML_TEXT*>(after->branch);
  ASSERT_TRUE(number && number->IsRecord());
  TEXT<char16_t> item(u"item");
  // The child carries the counter's number, the same one that a lookup by name gives. Its own text
  // is still empty after styling, which is why the joined text below is just "#".
  EXPECT_EQ(number->counter, m.FindCustomCategory(item.data, item.count));
  EXPECT_NE(number->counter, 0u);
  EXPECT_TRUE(after->AsElement()->state & HTML_STATE_COUNTER_TEXT);
  EXPECT_EQ(Text(after), "#");
  // Once the picture goes, the node is no longer replaced.
  Sheet(u"#a::before{content:'t'}");
  StyleAll();
  // The node is reused, so both the replaced flag and the document must be taken off it before
  // text can stand as its content.
  EXPECT_FALSE(a->elementFlags & HTML_ELMT_REPLACED);
  EXPECT_EQ(a->document, nullptr);
  EXPECT_EQ(Text(a), "t");
}

// The outer quotes go, while blanks at the ends and inside and the other kind of quote mark stay.
// Two strings are joined with nothing between them: ' x' and 'y ' give " xy ".
TEST_F(Styling, GeneratedStringsKeepTheirBlanksAndQuotes) {
  struct CASE {
    const char16_t* content;
    const char* text;
  } cases[] = {
      {u"' after'", " after"}, {u"'before '", "before "}, {u"'  '", "  "},
      {u"\"a  b\"", "a  b"},  {u"\"'\"", "'"},          {u"' x' 'y '", " xy "},
  };
  std::u16string html, sheet;
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Each case gets its own paragraph and rule on one page, with ids a0, a1 and so on. The id is
    // built from a single digit, so the table can hold at most ten cases.
    std::u16string id = u"a" + std::u16string(1, char16_t(u'0' + i));
    html += u"<p id=" + id + u">x</p>";
    sheet += u"#" + id + u"::before{content:" + cases[i].content + u"}";
  }
  Load(html.c_str(), sheet.c_str());
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string id = "a" + std::to_string(i);
    EXPECT_EQ(Text(E(id.c_str())->branch), cases[i].text) << cases[i].text;
  }
}

TEST_F(Styling, GeneratedStringsCountersAndCounterLists) {
  Load(u"<p id=a>x</p><p id=b>y</p><div id=c>z</div>",
       u"#a::before{content:'.'} #b::after{content:'none' counter(undeclared)}"
       u"#c{counter-reset:one two 2; counter-increment:three four}");
  // A one-character string is text, never a length; a quoted keyword is text.
  EXPECT_EQ(Text(E("a")->branch), ".");
  HTML_NODE* after = E("b")->branch;
  while (after->peer) after = after->peer;
  ASSERT_EQ(after->tag, HTML_TAG_AFTER);
  EXPECT_EQ(Text(after), "none");
  // A counter no rule declares still counts (from 0).
  TEXT<char16_t> name(u"undeclared");
  // The name has a nonzero number although no counter-reset or counter-increment mentions it; its
  // use in content is enough.
  unsigned undeclared = m.FindCustomCategory(name.data, name.count);
  EXPECT_NE(undeclared, 0u);
  bool shown = false;
  for (const HTML_NODE* n = after->branch; n; n = n->peer)
    if (n->IsRecord() && static_cast<const HTML_TEXT*>(n)->counter == undeclared) shown = true;
  EXPECT_TRUE(shown);
  // Every name of a counter list is kept.
  std::vector<std::string> names;
  HTML_ELMT* c = E("c");
  // Zero marks an empty slot. The names of counter-reset come first, then those of
  // counter-increment, each in written order, and the number after "two" does not become a name.
  for (unsigned k = 0; k < 4; ++k)
    if (c->counterNames[k]) names.push_back(Utf8(*m.FindCustomName(c->counterNames[k])));
  EXPECT_EQ(names, (std::vector<std::string>{"one", "two", "three", "four"}));
}

// A number after a counter's name is that name's start or step; a name
// without one has none given.
TEST_F(Styling, CounterNumbersBelongToTheNameBeforeThem) {
  Load(u"<div id=c>z</div>", u"#c{counter-reset:one -3 two; counter-increment:three -0 four +7}");
  HTML_ELMT* c = E("c");
  struct {
    const char* name;
    bool given;
    int value;
  } cases[] = {{"one", true, -3}, {"two", false, 0}, {"three", true, 0}, {"four", true, 7}};
  for (const auto& x : cases) {
    // The slot is searched by name, so the test does not depend on the order in which names are
    // stored.
    int slot = -1;
    for (int k = 0; k < 4; ++k)
      if (c->counterNames[k] && Utf8(*m.FindCustomName(c->counterNames[k])) == x.name) slot = k;
    ASSERT_GE(slot, 0) << x.name;
    // Bit k of counterGiven goes with counterValues[k]. With the names in slots 0 to 3, bits 0, 2
    // and 3 are set, which makes 13. The bit is what tells the written -0 of "three" from the
    // missing number of "two".
    EXPECT_EQ((c->counterGiven >> slot & 1) != 0, x.given) << x.name;
    if (x.given) {
      EXPECT_EQ(c->counterValues[slot], x.value) << x.name;
    }
  }
}

TEST_F(Styling, ElementEntryReachesTheStyleLayer) {
  // The paragraph n is styled like the other here and made not rendered afterwards, to try both
  // answers of the element's own entry with and without the hook.
  Load(u"<p id=a>x</p><p id=n>y</p>", u"p{color:red}");
  HTML_ELMT *a = E("a"), *n = E("n");
  n->elementFlags |= HTML_ELMT_NOT_RENDERED;
  // Without the layer's hook the element keeps its record.
  RegisterStylize(nullptr);
  STYL* kept = a->style;
  a->redraw |= HTML_REDRAW_RESTYLE;
  // Without a hook the call still returns 1 and clears the restyle request, but leaves the record
  // alone; for the element that is not rendered it clears the request and returns 0.
  EXPECT_EQ(a->Stylize(CSS_MEDIA_SCREEN, 1000, 320, reinterpret_cast<PAGE*>(&page.tree), 0), 1);
  EXPECT_EQ(a->style, kept);
  EXPECT_FALSE(a->redraw & HTML_REDRAW_RESTYLE);
  n->redraw |= HTML_REDRAW_RESTYLE;
  EXPECT_EQ(n->Stylize(CSS_MEDIA_SCREEN, 1000, 320, nullptr, 0), 0);
  EXPECT_FALSE(n->redraw & HTML_REDRAW_RESTYLE);
  // Through the hook, the page's manager styles it.
  static STYL_MNGR* manager;
  // The hook is a lambda without captures, so the manager and tree reach it through statics; it
  // ignores the page argument, for which the tree's address is passed.
  static HTML_TREE* tree;
  manager = &m;
  tree = &page.tree;
  RegisterStylize([](HTML_ELMT* e, unsigned medium, int width, int ratio, PAGE*) {
    return manager->Stylize(e, medium, width, ratio, tree);
  });
  Sheet(u"p{color:blue}");
  EXPECT_EQ(a->Stylize(CSS_MEDIA_SCREEN, 1000, 320, reinterpret_cast<PAGE*>(&page.tree), 0), 1);
  EXPECT_EQ(a->style->color, 0xFF0000FFu);
  EXPECT_EQ(n->Stylize(CSS_MEDIA_SCREEN, 1000, 320, reinterpret_cast<PAGE*>(&page.tree), 0), 0);
  // The hook outlives the test, while the manager and tree it uses are destroyed with the fixture,
  // so it has to be removed here.
  RegisterStylize(nullptr);
}

TEST_F(Styling, AttributeContent) {
  Load(u"<p id=a title=hello>x</p><p id=b>y</p>", u"p::before{content: attr(title)}");
  EXPECT_EQ(E("a")->branch->tag, HTML_TAG_BEFORE);
  EXPECT_EQ(Text(E("a")->branch), "hello");
  // A missing attribute gives an empty text, not a missing node: the ::before element is still
  // made.
  ASSERT_EQ(E("b")->branch->tag, HTML_TAG_BEFORE);
  EXPECT_EQ(Text(E("b")->branch), "");
}

// Attributes the tag does not know (data-*, a page's own) give their value
// as the tag's own do; a value set later shows when the pseudo-element is
// styled again, though its style stays the same.
// content: inherit takes the items of the parent's content, through a chain
// of parents that inherit it in turn; a parent without items gives no text.
TEST_F(Styling, InheritedContentIsTheParentsItems) {
  Load(u"<div id=a>x</div><div id=b><p id=bp>y</p></div><div id=c>z</div>",
       u"#a{content:'one'} #a::after{content:inherit}"
       u"#b{content:'two' attr(id)} #bp{content:inherit} #bp::after{content:inherit}"
       u"#c::after{content:inherit}");
  // Finds the visible ::after child and gives null when there is none or it is hidden, because a
  // hidden node can stay in the tree.
  auto after = [](HTML_ELMT* e) -> HTML_ELMT* {
    for (HTML_NODE* c = e->branch; c; c = c->peer)
      if (c->tag == HTML_TAG_AFTER && !(c->AsElement()->state & HTML_STATE_HIDDEN)) return c->AsElement();
    return nullptr;
  };
  ASSERT_TRUE(after(E("a")));
  EXPECT_EQ(Text(after(E("a"))), "one");
  // attr() names the attribute of the element the pseudo-element belongs to.
  ASSERT_TRUE(after(E("bp")));
  // The inherited items are 'two' and attr(id). The id is read from the inheriting paragraph, so
  // the result is "twobp" and not "twob".
  EXPECT_EQ(Text(after(E("bp"))), "twobp");
  // Either outcome is accepted for a parent without content: no visible node, or one with empty
  // text.
  if (HTML_ELMT* empty = after(E("c"))) {
    EXPECT_EQ(Text(empty), "");
  }
}

TEST_F(Styling, AttributeContentOfAnyAttributeFollowsItsValue) {
  struct CASE {
    const char* id;
    const char16_t* attribute;  // named by the element's ::before, set to "two" after the first styling
    const char* first;
  } cases[] = {
      {"data", u"data-x", "one"},          // a data attribute
      {"own", u"my-attr-2", "xyz"},        // a name of the page's own making
      {"absent", u"my-attr", ""},          // absent, then set
      {"known", u"title", "one"},          // the tag's own
  };
  Load(u"<p id=data data-x=one>x</p><p id=own my-attr-2=xyz>x</p><p id=absent>x</p><p id=known title=one>x</p>",
       u"#data::before{content:attr(data-x)} #own::before{content:attr(my-attr-2)}"
       u"#absent::before{content:attr(my-attr)} #known::before{content:attr(title)}");
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.id);
    HTML_ELMT* p = E(c.id);
    ASSERT_TRUE(p && p->branch);
    ASSERT_EQ(p->branch->tag, HTML_TAG_BEFORE);
    EXPECT_EQ(Text(p->branch), c.first);
    // An attribute the tag knows has a slot of its own, and its value is written there. A result
    // of 0 or one past the slots means the value must be set as a free property under its name.
    unsigned slot = HTML_RGST::FindKey(p->tag, c.attribute);
    if (slot && slot < HTML_KEY_SLOTS)
      p->slots[slot] = page.atoms(u"two");
    else
      p->SetProperty(page.atoms(c.attribute), page.atoms(u"two"));
    HTML_ELMT* before = p->branch->AsElement();
    STYL* kept = before->style;
    before->redraw = 0;
    // Only the ::before node is styled again. Its record stays the same, so comparing records
    // finds no change; the new text itself has to mark the node for layout.
    EXPECT_EQ(m.Stylize(before, CSS_MEDIA_SCREEN, 1000, 320, &page.tree), 1);
    EXPECT_EQ(before->style, kept);
    EXPECT_EQ(Text(before), "two");
    EXPECT_TRUE(before->redraw & STYL_REDRAW_LAYOUT);
  }
}

}  // namespace

namespace {

TEST_F(Styling, StyleAttributeUpdatesInPlace) {
  Load(u"<div><p id=a>x</p><p id=b>y</p><p id=c>z</p></div>", u"p{color:red}");
  HTML_ELMT *a = E("a"), *b = E("b"), *c = E("c");
  STYL* shared = b->style;
  ASSERT_EQ(a->style, shared);
  // Analyses text as the style attribute of one element, with that element as owner. The marks are
  // cleared first, so what is found afterwards comes from this update.
  auto attribute = [&](HTML_ELMT* e, const char16_t* text) {
    e->redraw = 0;
    e->transitionTriggers = 0;
    TEXT<char16_t> t(text);
    m.Analyze(t, nullptr, e, 0, nullptr, CSS_PARSE_AUTHOR_SHEET | CSS_PARSE_STYLE_ATTRIBUTE);
  };
  attribute(a, u"width: 5px");  // no old rule: applied to a record of its own
  EXPECT_EQ(a->style->width, Px(5));
  // The element's new record keeps the red from the sheet and adds the width, while the sibling's
  // shared record stays without one.
  EXPECT_EQ(a->style->color, 0xFFFF0000u);
  EXPECT_EQ(b->style, shared);
  EXPECT_EQ(b->style->width, 0u);
  // The width was applied at once, so no restyle is asked for; only the format change and the
  // width trigger are marked.
  EXPECT_EQ(a->redraw & HTML_REDRAW_RESTYLE, 0u);
  EXPECT_TRUE(a->redraw & STYL_CHANGE_FORMAT);
  EXPECT_EQ(a->transitionTriggers, unsigned(STYL_TRIGGER_WIDTH));
  // The same property is declared again, so its new value can simply overwrite the old one.
  attribute(a, u"width: 7px");
  EXPECT_EQ(a->style->width, Px(7));
  attribute(a, u"height: 7px");  // width is no longer declared: a full restyle
  EXPECT_TRUE(a->redraw & HTML_REDRAW_RESTYLE);
  attribute(c, u"");  // no declarations: the rule goes, the element restyles
  EXPECT_TRUE(c->redraw & HTML_REDRAW_RESTYLE);
  c->elementFlags |= HTML_ELMT_NOT_RENDERED;
  attribute(c, u"");
  // An element that is not rendered gets no restyle mark, even for the same empty attribute that
  // marked it above.
  EXPECT_EQ(c->redraw, 0u);
}

}  // namespace
