// The serialiser: attribute order, void elements, custom names, the pretty
// and debugging forms, escaping, and parse-write round trips.
#include <gtest/gtest.h>

#include "HtmlKit.h"
#include "html/HtmlSerializer.h"

namespace {

// Widens each byte to one UTF-16 unit without decoding UTF-8. Going through unsigned char keeps a
// byte such as 0xE9 at 0x00E9 instead of sign-extending it.
std::u16string U(const std::string& s) {
  std::u16string out;
  for (unsigned char c : s) out += char16_t(c);
  return out;
}

// Expects success, so tests of refused or null input call StringizeElement directly. A failed
// expectation is recorded but does not stop the test, and whatever the text then holds is still
// returned.
std::string Write(const HTML_ELMT* e, const HTML_PRSR* parser, unsigned flags, int boxList = 0) {
  TEXT<char16_t> out;
  EXPECT_EQ(StringizeElement(e, parser, boxList, out, flags), 1);
  return Utf8(out);
}

HTML_ELMT* Body(ParsedPage& page) { return page.tree.LayBasicNode(HTML_TAG_BODY); }

TEST(Serializer, WritesWhatTheParserRead) {
  const struct {
    const char* html;
    unsigned flags;
    const char* out;
  } cases[] = {
      {"<img src=a alt=\"\">", 0, "<img alt=\"\" src=\"a\"/>"},
      {"<img src=a alt=\"\">", HTML_WRITE_XML, "<img alt=\"\" src=\"a\"></img>"},
      {"<div data-k=v class=x id=i>t</div>", 0, "<div id=\"i\" class=\"x\" data-k=\"v\">t</div>"},
      {"<my-tag a=1>x</my-tag>", 0, "<my-tag a=\"1\">x</my-tag>"},
      {"<p>a&lt;b &amp; c&gt;<span>s</span></p>", 0, "<p>a&lt;b &amp; c&gt;<span>s</span></p>"},
      {"<p title='say \"&amp;\"'>x</p>", 0, "<p title=\"say &quot;&amp;&quot;\">x</p>"},
      {"<p>x<br>y</p>", HTML_WRITE_INNER, "x<br/>y"},
      {"<div>&lt;img onerror=alert(1)&gt;</div>", HTML_WRITE_INNER, "&lt;img onerror=alert(1)&gt;"},
      {"<script>if(a<b&&c)x();</script>", 0, "<script>if(a<b&&c)x();</script>"},
      {"<textarea>a&lt;b</textarea>", 0, "<textarea>a&lt;b</textarea>"},
      {"<xmp>a<b>&amp;</xmp>", 0, "<xmp>a<b>&amp;</xmp>"},
      {"<noembed><i>&lt;</noembed>", 0, "<noembed><i>&lt;</noembed>"},
      {"<noframes>x&y</noframes>", 0, "<noframes>x&y</noframes>"},
  };
  for (const auto& c : cases) {
    ParsedPage page;
    // The explicit body tag matters for cases such as script and noframes: by HTML's parsing rules
    // a leading one would otherwise land in the head, and body's first child would not be the
    // element under test.
    page.Parse(U("<body>") + U(c.html));
    // Stays null when body is empty or starts with text; the assertion below then ends the whole
    // test, leaving later cases unrun.
    const HTML_ELMT* e = Body(page)->branch ? Body(page)->branch->AsElement() : nullptr;
    ASSERT_NE(e, nullptr) << c.html;
    EXPECT_EQ(Write(e, &page.parser, c.flags), c.out) << c.html;
  }
}

TEST(Serializer, InnerHtmlWrittenBackParsesToTheSameTree) {
  const char* docs[] = {"<p>a<b>b&amp;</b>&lt;img onerror=x&gt;</p>", "<ul><li>1<li>2 &quot;</ul>",
                        "<table><td>x</table>", "<div title='a&quot;b'>\"q\"</div>",
                        "<div><xmp>&lt;<i>&amp;</xmp><noembed>a<b></noembed></div>"};
  for (const char* html : docs) {
    ParsedPage first;
    first.Parse(U(html));
    std::string written = Write(Body(first), &first.parser, HTML_WRITE_INNER);
    ParsedPage second;
    second.Parse(U(written));
    EXPECT_EQ(second.Shape(), first.Shape()) << html << " -> " << written;
    // Compared with the first output rather than the source, because the source may omit end tags
    // that the writer supplies. This also checks attribute values, such as the quoted title.
    EXPECT_EQ(Write(Body(second), &second.parser, HTML_WRITE_INNER), written);
  }
}

TEST(Serializer, PrettyFormCutsTextIntoIndentedLines) {
  ParsedPage page;
  page.Parse(U("<p>" + std::string(250, 'a') + "</p>"));
  const HTML_ELMT* p = Body(page)->FindBranch(HTML_TAG_P);
  // Three spaces per level below depth 1: p sits at depth 3 under root, html and body, so it gets
  // 6 spaces and its text 9. The 250 letters are cut into 100, 100 and 50.
  std::string indent(3 * (p->depth - 1), ' ');
  std::string line = indent + "   ";
  std::string expected = indent + "<p>\n" + line + std::string(100, 'a') + "\n" + line + std::string(100, 'a') + "\n" +
                         line + std::string(50, 'a') + "\n" + indent + "</p>\n";
  EXPECT_EQ(Write(p, &page.parser, HTML_WRITE_PRETTY), expected);
  // Without the pretty form the pieces simply follow each other.
  EXPECT_EQ(Write(p, &page.parser, 0), "<p>" + std::string(250, 'a') + "</p>");
}

TEST(Serializer, GeneratedContentAndTemplates) {
  ParsedPage page;
  page.Parse(U("<p>x</p><template><b>t</b></template>"));
  HTML_ELMT* p = Body(page)->FindBranch(HTML_TAG_P);
  HTML_ELMT* before = page.tree.InsertElement(p, HTML_ATTACH_FIRST);
  before->SetTag(HTML_TAG_BEFORE);
  before->flags |= HTML_NODE_GENERATED;
  HTML_TEXT* g = page.tree.InsertRecord(before, HTML_ATTACH_LAST);
  g->text = u"*";
  EXPECT_EQ(Write(p, &page.parser, 0), "<p>*x</p>");
  p->number = 7;
  before->number = 8;
  p->layoutWord = HTML_ELMT_FLEX;
  // Lives on the stack and is destroyed before page, so the slot that points to it is cleared
  // below while both still exist.
  HTML_BOX box = {nullptr, 1, {1, 2, 3, 4}};
  p->boxes[1] = &box;
  // The last argument selects boxes[1]. Only p has a box there, so only its opening note carries
  // the rectangle and letters; the generated child shows just number and depth.
  EXPECT_EQ(Write(p, &page.parser, HTML_WRITE_DEBUG, 1),
            "<p> (node 7 at 3 [1 2 3 4] FH)<::before> (node 8 at 4)*</::before> (node 8 at 4)x</p> (node 7 at 3)");
  p->boxes[1] = nullptr;
  HTML_ELMT* t = Body(page)->FindBranch(HTML_TAG_TEMPLATE);
  // Moves the children under a single container node, whose content the writer then leaves out.
  ASSERT_EQ(page.tree.NormalizeTemplate(t), 1);
  EXPECT_EQ(Write(t, &page.parser, 0), "<template></template>");
  TEXT<char16_t> out;
  EXPECT_EQ(StringizeElement(nullptr, nullptr, 0, out, 0), 0);
  EXPECT_TRUE(out.IsEmpty());
}

}  // namespace

namespace {

// Markup longer than a text can hold is not written at all: the text is
// left as it was, never cut in the middle; markup of exactly the limit is
// written whole.
TEST(Serializer, MarkupPastTheTextLimitLeavesTheTextAsItWas) {
  ParsedPage page;
  page.Parse(U("<div><p>x</p></div>"));
  HTML_ELMT* div = Body(page)->FindBranch(HTML_TAG_DIV);
  HTML_TEXT* text = static_cast<HTML_TEXT*>(div->branch->branch);
  ASSERT_TRUE(text && text->IsRecord());
  const long limit = 16777215, tags = 7;  // "<p>" and "</p>" around the text
  // Filling the text to 16777208 units makes the inner markup of div, tags included, exactly
  // 16777215.
  ASSERT_TRUE(text->text.Allocate(limit - tags, 0));
  for (long i = 0; i < text->text.count; ++i) text->text.data[i] = u'x';
  TEXT<char16_t> out;
  ASSERT_EQ(StringizeElement(div, nullptr, 0, out, HTML_WRITE_INNER), 1);
  EXPECT_EQ(out.count, limit);
  // Looks at the last five units, to show that the closing tag was written whole at the limit.
  EXPECT_EQ(Utf8(TEXT<char16_t>(out.data + out.count - 5, 5)), "x</p>");
  const struct {
    unsigned flags;
    long grow;  // units added to the text
  } cases[] = {
      {HTML_WRITE_INNER, 1},  // one unit past the limit
      {0, 0},                 // the element's own tags push it past
      {HTML_WRITE_XML, 0},
      {HTML_WRITE_PRETTY | HTML_WRITE_INNER, 0},  // indentation and line breaks count
  };
  for (const auto& c : cases) {
    // Growth carries over: the unit added by the first case is still in the text for the later
    // ones, so their order matters.
    if (c.grow) text->text.Append(u"y", c.grow);
    out = u"kept";
    EXPECT_EQ(StringizeElement(div, nullptr, 0, out, c.flags), 0) << c.flags;
    EXPECT_EQ(Utf8(out), "kept") << c.flags;
  }
  // Escapes count: a text that fits alone does not once its "<" are written as "&lt;".
  text->text.Load(u"<<<<", 4);
  // 16777215 / 4 rounds down to 4194303 units. Escaped, they take 16777212, which still fits; the
  // 7 units of tags bring the total to 16777219, four too many.
  ASSERT_TRUE(text->text.Allocate(limit / 4, 2));
  for (long i = 0; i < text->text.count; ++i) text->text.data[i] = u'<';
  out.Clear();
  EXPECT_EQ(StringizeElement(div, nullptr, 0, out, HTML_WRITE_INNER), 0);
  EXPECT_EQ(out.count, 0);
}

// Text and void elements each take a line of their own, one level deeper than their parent: div at
// 6 spaces, p at 9, its children at 12.
TEST(Serializer, PrettyFormIndentsNestedElements) {
  ParsedPage page;
  page.Parse(U("<div><p>ab<br>c</p></div>"));
  const HTML_ELMT* div = Body(page)->FindBranch(HTML_TAG_DIV);
  EXPECT_EQ(Write(div, &page.parser, HTML_WRITE_PRETTY),
            "      <div>\n"  // depth 3: root, html, body, div
            "         <p>\n"
            "            ab\n"
            "            <br/>\n"
            "            c\n"
            "         </p>\n"
            "      </div>\n");
}

}  // namespace
