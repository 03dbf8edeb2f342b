// The HTML parser: implied elements, implicit closing, raw text, references,
// attributes, custom tags, limits, fragments, and the value readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HtmlKit.h"
#include "html/HtmlParser.h"

namespace {

// Widens each byte to one UTF-16 unit and decodes nothing, so a byte such as 0xE9 becomes U+00E9.
// The unsigned loop variable matters: with a signed char the same byte would turn into 0xFFE9. The
// loop runs over the string's length, so NUL bytes pass through, and the result has as many units
// as the input has bytes.
std::u16string U(const std::string& s) {
  std::u16string out;
  for (unsigned char c : s) out += char16_t(c);
  return out;
}

// Each call builds a page of its own, so no parser state or custom tag carries over from one case
// to the next. A chunk of 0 feeds the whole text in one call.
std::string Parsed(const std::string& html, size_t chunk = 0) {
  ParsedPage page;
  return page.Parse(U(html), chunk).Shape();
}

// The shape is compared as an exact string, so it also fixes where one text node ends and the next
// begins: "ab" is one node, "a" "b" are two.
struct TreeCase {
  const char* html;
  const char* shape;
};

// Shapes are UTF-8, hence the byte escapes for characters outside ASCII. In <b><div>x</b>y the end
// tag closes nothing visible while the div is open, but it does end the text run, so the div holds
// "x" and "y" as two nodes. A new row is also run by the chunk test below, so its shape must hold
// for every chunk size.
const TreeCase TreeCases[] = {
    {"Hello", "html[head body[\"Hello\"]]"},  // plain text opens the body at the end
    {"  \n", "html[head body]"},                  // white space alone opens nothing
    {"<title>t</title>after", "html[head[title[\"t\"]] body[\"after\"]]"},
    {"<title>t</title> <p>x", "html[head[title[\"t\"]] body[\" \" p[\"x\"]]]"},
    {"a<title>t</title>b", "html[head[title[\"t\"]] body[\"ab\"]]"},
    {"<p>Hello", "html[head body[p[\"Hello\"]]]"},
    {"<title>a&amp;b</title><p>x", "html[head[title[\"a&b\"]] body[p[\"x\"]]]"},
    {"<script>if(a<b)x();</script>", "html[head[script[\"if(a<b)x();\"]] body]"},
    {"<p>one<p>two", "html[head body[p[\"one\"] p[\"two\"]]]"},
    {"<p>a<div>b</div>", "html[head body[p[\"a\"] div[\"b\"]]]"},
    {"<b><div>x</b>y", "html[head body[b[div[\"x\" \"y\"]]]]"},
    {"<ul><li>a<li>b</ul>", "html[head body[ul[li[\"a\"] li[\"b\"]]]]"},
    {"<ul><li>a<ul><li>b</ul></ul>", "html[head body[ul[li[\"a\" ul[li[\"b\"]]]]]]"},
    {"<table><td>x</table>", "html[head body[table[tbody[tr[td[\"x\"]]]]]]"},
    {"<table><tr><td>a<td>b<tr><td>c</table>",
     "html[head body[table[tbody[tr[td[\"a\"] td[\"b\"]] tr[td[\"c\"]]]]]]"},
    {"<p><td>x", "html[head body[p[\"x\"]]]"},  // a cell outside a table is dropped
    {"<html><head></head><body><body class=c>x", "html[head body[div[\"x\"]]]"},
    {"<p><my-tag/>x", "html[head body[p[my-tag \"x\"]]]"},
    {"<p><div/>x", "html[head body[p div[\"x\"]]]"},
    {"<my-tag>x", "html[head body[my-tag[\"x\"]]]"},  // a custom tag opens the body as others do
    {"<my-tag>x</my-tag>y<other-tag>z", "html[head body[my-tag[\"x\"] \"y\" other-tag[\"z\"]]]"},
    {"<title>t</title><my-tag>x", "html[head[title[\"t\"]] body[my-tag[\"x\"]]]"},
    {"<p>&#128512;&#x1F600;", "html[head body[p[\"\xf0\x9f\x98\x80\xf0\x9f\x98\x80\"]]]"},
    {"<p>a<br>b<img src=x>c<bdo>d", "html[head body[p[\"a\" br \"b\" img \"c\" bdo \"d\"]]]"},
    {"<p>a</>b", "html[head body[p[\"a\"] \"b\"]]"},
    {"<p>a<!-- x -- y -->b<!DOCTYPE html>c", "html[head body[p[\"a\" \"b\" \"c\"]]]"},
    {"<p>&#x20AC;&#8364;&euro;&ampx;&AMP;", "html[head body[p[\"\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac&ampx;&AMP;\"]]]"},
    {"<p>&lt<b>", "html[head body[p[\"<\" b]]]"},
    {"<p>&#65;&#66", "html[head body[p[\"A&#66\"]]]"},  // the last reference is still being read
    // Raw text left open at the end keeps the rest as its text.
    {"<p><script>abc<b>d", "html[head body[p[script[\"abc<b>d\"]]]]"},
    {"<title>a&amp;b<p>x", "html[head[title[\"a&b<p>x\"]] body]"},
    {"<style>p{}<!--", "html[head[style[\"p{}<!--\"]] body]"},
    {"<script>a</SCRIPT \n", "html[head[script[\"a\"]] body]"},  // ended inside its own end tag
    {"<script>a</script", "html[head[script[\"a</script\"]] body]"},
    {"<script>a</b x", "html[head[script[\"a</b x\"]] body]"},
    // Iframe content is raw text; <!--> and <!---> are whole comments.
    {"<iframe> <!---> <b></iframe>x", "html[head body[iframe[\" <!---> <b>\"] \"x\"]]"},
    {"<p>a<!--->b<!-->c<!---->d", "html[head body[p[\"a\" \"b\" \"c\" \"d\"]]]"},
    {"<p>a<!-- -x- --->b", "html[head body[p[\"a\" \"b\"]]]"},
    {"<p>a</p  >b</p>", "html[head body[p[\"a\"] \"b\"]]"},
    {"<frameset><frame></frameset>", "html[head frameset[frame]]"},
    {"<frameset rows=*,*><frameset cols=*,*><frame><frame></frameset><frame></frameset>",
     "html[head frameset[frameset[frame frame] frame]]"},
    {"<p><frame>x", "html[head body[p[\"x\"]]]"},
    {"<textarea>a&lt;b</textarea>", "html[head body[textarea[\"a<b\"]]]"},
    {"<style>p{}</style ><p>x", "html[head[style[\"p{}\"]] body[p[\"x\"]]]"},
    {"<script>x</ script>y</script>", "html[head[script[\"x</ script>y\"]] body]"},
    // xmp, noembed and noframes content is raw text, references and all;
    // xmp closes an open paragraph as a block does, noembed does not;
    // noframes opened before the body stays in the head.
    {"<xmp><b>a</b>&amp;<!--c--></xmp>x", "html[head body[xmp[\"<b>a</b>&amp;<!--c-->\"] \"x\"]]"},
    {"<p>a<xmp>b</XMP >c", "html[head body[p[\"a\"] xmp[\"b\"] \"c\"]]"},
    {"<div><xmp>a</div></xmp>b</div>", "html[head body[div[xmp[\"a</div>\"] \"b\"]]]"},
    {"<p>a<noembed><img src=x>&lt;</noembed>b", "html[head body[p[\"a\" noembed[\"<img src=x>&lt;\"] \"b\"]]]"},
    {"<noembed><!-- </noembed> -->x", "html[head body[noembed[\"<!-- \"] \" -->x\"]]"},
    {"<body><noframes><p>a</p></noframes>b", "html[head body[noframes[\"<p>a</p>\"] \"b\"]]"},
    {"<xmp>a<b>c", "html[head body[xmp[\"a<b>c\"]]]"},  // left open: the rest is its text
    {"<noframes>a</noframes", "html[head[noframes[\"a</noframes\"]] body]"},
    {"<noframes><p>x</noframes>y", "html[head[noframes[\"<p>x\"]] body[\"y\"]]"},
};

TEST(Parser, BuildsTheExpectedTree) {
  for (const TreeCase& c : TreeCases) EXPECT_EQ(Parsed(c.html), c.shape) << c.html;
}

// Chunks of 1 put a call boundary at every position, so a reference such as &#x20AC; arrives over
// eight calls and must be carried between them. Chunks of 7 cut at shifting places inside tags and
// text, and 4096 is longer than any row, so it takes one call.
TEST(Parser, ChunkSizesDoNotChangeTheTree) {
  for (const TreeCase& c : TreeCases)
    for (size_t chunk : {1, 7, 4096}) EXPECT_EQ(Parsed(c.html, chunk), c.shape) << c.html << " in chunks of " << chunk;
}

TEST(Parser, AttributesGoToSlotsOthersAndHooks) {
  ParsedPage page;
  // The title and data-K get the same two spaces on purpose: the title is folded to one space, the
  // other keeps its value as written. The reference &#66 has no semicolon but is complete once the
  // space ends the value, whereas &lt before a comma stays as text.
  page.Parse(U("<div id=a title='1  2' data-K=\"1  2\" onclick=\"go()\" id=b x=&#65;&#66 y=&lt,z>t</div>"));
  HTML_ELMT* div = page.tree.LayBasicNode(HTML_TAG_BODY)->FindBranch(HTML_TAG_DIV);
  ASSERT_NE(div, nullptr);
  EXPECT_TRUE(div->slots[HTML_KEY_ID]->item == u"a");  // the first value wins
  EXPECT_TRUE(div->slots[HTML_KEY_TITLE]->item == u"1 2");
  // The lookup ignores case: the attribute was written data-K and is found as data-k, while the
  // stored name keeps its capital.
  EXPECT_TRUE(div->FindProperty(u"data-k")->item == u"1  2");
  EXPECT_TRUE(div->FindProperty(u"onclick")->item == u"go()");
  EXPECT_TRUE(div->FindProperty(u"x")->item == u"AB");
  EXPECT_TRUE(div->FindProperty(u"y")->item == u"&lt,z");
  EXPECT_TRUE(div->LayProperties()->Top()->name->item == u"data-K");  // the name as written
  // The tree finds elements by the id's atom, so the atom must come from the table the parser was
  // configured with.
  EXPECT_EQ(page.tree.FindElement(page.atoms(u"a")), div);
}

TEST(Parser, AttributeValueEdgeCases) {
  ParsedPage page;
  // Covers the three ways to write an attribute without a plain value, and white space on both
  // sides of the equals sign, which must not split type = text into separate attributes.
  page.Parse(U("<input value name disabled=\"\" type = text>"));
  HTML_ELMT* input = page.tree.LayBasicNode(HTML_TAG_BODY)->FindBranch(HTML_TAG_INPUT);
  ASSERT_NE(input, nullptr);
  // The slot numbers are looked up by tag and name together, since these two names have no fixed
  // constant used here as id and title do.
  unsigned value = HTML_RGST::FindKey(HTML_TAG_INPUT, u"value"), type = HTML_RGST::FindKey(HTML_TAG_INPUT, u"type");
  // Compares atoms by pointer: a name without an equals sign must hold the table's atom for the
  // empty text, not a null slot, so that present and absent stay distinct.
  EXPECT_EQ(input->slots[value], page.atoms(u""));
  EXPECT_TRUE(input->slots[type]->item == u"text");
}

// Text and attribute values longer than a text holds keep its first Limit
// units and drop the rest, whole or fed in chunks; the markup after them
// still reads.
TEST(Parser, RunsPastTheTextLimitKeepTheirFirstUnits) {
  // The run is 300 units past the limit, and all of its units are the same, so the checks below
  // are on the length and on the last kept unit, not on which part was kept.
  const long limit = TEXT<char16_t>::Limit;
  const std::u16string run(size_t(limit) + 300, u'x');
  // One text for each place a long run can land: a text node, a numbered slot and a named
  // property.
  const std::u16string texts[] = {u"<p>" + run + u"</p><b>y</b>", u"<p title=\"" + run + u"\">a</p><b>y</b>",
                                  u"<p data-v=" + run + u">a</p><b>y</b>"};
  for (const std::u16string& text : texts)
    for (size_t chunk : {size_t(0), size_t(100000)}) {
      SCOPED_TRACE(chunk);
      ParsedPage page;
      page.Parse(text, chunk);
      HTML_ELMT* body = page.tree.LayBasicNode(HTML_TAG_BODY);
      HTML_ELMT* p = body->FindBranch(HTML_TAG_P);
      ASSERT_NE(p, nullptr);
      // Starts with the paragraph's first child, which is a text in all three inputs, then moves
      // to the attribute's value if there is one. For the two attribute inputs the first guess is
      // just the short "a", so one of the next two lines must replace it.
      const TEXT<char16_t>* kept = &static_cast<HTML_TEXT*>(p->branch)->text;
      if (ATOM* title = p->slots[HTML_KEY_TITLE]) kept = &title->item;
      if (ATOM* v = p->FindProperty(u"data-v")) kept = &v->item;
      EXPECT_EQ(kept->count, limit);
      EXPECT_EQ(kept->data[limit - 1], u'x');
      // The b element proves that the dropped tail was still read up to its real end, and that the
      // closing quote or tag after it was recognised.
      ASSERT_NE(body->FindBranch(HTML_TAG_B), nullptr);
    }
}

// A NUL is dropped from text and read as U+FFFD in raw text, names and values.
TEST(Parser, NulCharactersAreDroppedOrReplaced) {
  using namespace std::string_literals;
  // The s suffix keeps the length of literals with a NUL inside; a plain char pointer would end
  // there. Some shapes are split into two literals because "\xbdc" would be read as one longer hex
  // escape. Note that a bare NUL in text vanishes while the reference &#0; gives U+FFFD. In
  // <!--\0> the NUL keeps the comment from ending at once, so it runs on to -->.
  const std::pair<std::string, std::string> cases[] = {
      {"<p>a\0b&#0;c\0"s, "html[head body[p[\"ab\xef\xbf\xbd" "c\"]]]"},
      {"\0<p>x"s, "html[head body[p[\"x\"]]]"},
      {"<script>a\0b</script>"s, "html[head[script[\"a\xef\xbf\xbd" "b\"]] body]"},
      {"<textarea>\0</textarea>"s, "html[head body[textarea[\"\xef\xbf\xbd\"]]]"},
      {"<p>a<!--\0>-->b"s, "html[head body[p[\"a\" \"b\"]]]"},
      {"<p>a<!-\0->b"s, "html[head body[p[\"a\" \"b\"]]]"},
  };
  for (const auto& [html, shape] : cases)
    for (size_t chunk : {size_t(0), size_t(1)}) EXPECT_EQ(Parsed(html, chunk), shape) << chunk;
  ParsedPage page;
  // The NUL after x belongs to the name and the one after the equals sign is the whole unquoted
  // value, so both must come out as U+FFFD.
  page.Parse(U("<div title=\"a\0b\" x\0=\0>t</div>"s));
  HTML_ELMT* div = page.tree.LayBasicNode(HTML_TAG_BODY)->FindBranch(HTML_TAG_DIV);
  ASSERT_NE(div, nullptr);
  EXPECT_TRUE(div->slots[HTML_KEY_TITLE]->item == u"a\uFFFDb");
  ASSERT_NE(div->FindProperty(u"x\uFFFD"), nullptr);
  EXPECT_TRUE(div->FindProperty(u"x\uFFFD")->item == u"\uFFFD");
}

// Attribute names begin with any character but white space, '/', '>' and '='.
TEST(Parser, AttributeNamesBeginWithAnyCharacter) {
  ParsedPage page;
  // The last name begins with a quote, which must not open a quoted string: it is the name "q with
  // the value v. The name _z has no equals sign and gets an empty value.
  page.Parse(U("<div 1a=x @click=\"go()\" :href=y _z data-1=w \"q=v>t</div>"));
  HTML_ELMT* div = page.tree.LayBasicNode(HTML_TAG_BODY)->FindBranch(HTML_TAG_DIV);
  ASSERT_NE(div, nullptr);
  const std::pair<const char16_t*, const char16_t*> expected[] = {
      {u"1a", u"x"}, {u"@click", u"go()"}, {u":href", u"y"}, {u"_z", u""}, {u"data-1", u"w"}, {u"\"q", u"v"}};
  for (const auto& [name, value] : expected) {
    ATOM* atom = div->FindProperty(name);
    ASSERT_NE(atom, nullptr) << Utf8(name);
    EXPECT_TRUE(atom->item == value) << Utf8(name);
  }
  // Six entries for six attributes: none was split at its first character or joined to its
  // neighbour.
  EXPECT_EQ(div->LayProperties()->LayItemCount(), 6);
}

TEST(Parser, TooManyOtherAttributesAreDropped) {
  std::string html = "<span";
  // Writes a0=0 to a29=29, so each name tells its position and the cut can be seen exactly.
  for (int i = 0; i < 30; ++i) html += " a" + std::to_string(i) + "=" + std::to_string(i);
  html += ">x";
  ParsedPage page;
  page.Parse(U(html));
  HTML_ELMT* span = page.tree.LayBasicNode(HTML_TAG_BODY)->FindBranch(HTML_TAG_SPAN);
  ASSERT_NE(span, nullptr);
  // Attributes are kept in written order up to 24, so a0 to a23 stay, and a24 is the first of six
  // to be dropped.
  EXPECT_EQ(span->LayProperties()->LayItemCount(), 24);
  EXPECT_TRUE(span->FindProperty(u"a23")->item == u"23");
  EXPECT_EQ(span->FindProperty(u"a24"), nullptr);
}

// A client that records the calls it receives.
struct Recorder : HTML_FCTR {
  std::vector<std::string> calls;
  // One node is handed out for every opening tag, so its address tells only that the tag was
  // opened, not which element it was.
  HTML_NODE node;
  HTML_NODE* OnOpeningTag(unsigned tag, ATOM* const*, const HTKV*, ATOM* const*, HTML_NODE*) override {
    calls.push_back("open " + std::to_string(tag));
    return &node;
  }
  // A null node means that no open element matched the end tag. An unmatched custom end tag is
  // thus recorded as "close 156 unmatched own".
  void OnClosingTag(unsigned tag, HTML_NODE* n, int own) override {
    calls.push_back("close " + std::to_string(tag) + (n ? "" : " unmatched") + (own ? " own" : ""));
  }
  void OnTextRecord(const TEXT<char16_t>& text, HTML_NODE*) override { calls.push_back("text " + Utf8(text)); }
  void OnNewCharset(const char16_t* name) override { calls.push_back("charset " + Utf8(name)); }
};

std::vector<std::string> Calls(const std::string& html) {
  // The table and the recorder are declared before the parser, which holds pointers to them, so
  // they are destroyed after it.
  AtomTable atoms;
  Recorder r;
  HTML_PRSR parser;
  parser.Configure(&r, &atoms.table);
  // The widened text is a temporary that lives only until this call returns, so Conclude must work
  // from what the parser has kept. The byte count serves as the length because U gives one unit
  // for each byte.
  parser.Analyze(U(html).c_str(), long(html.size()), 1);
  parser.Conclude();
  return r.calls;
}

TEST(Parser, XmlDeclarationsReportTheirCharset) {
  // Comparing the whole list also shows that the declaration makes no element and no text.
  EXPECT_EQ(Calls("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), std::vector<std::string>{"charset UTF-8"});
  EXPECT_EQ(Calls("<?xml version='1.0' encoding='UTF-8'?>"), std::vector<std::string>{"charset 'UTF-8'?"});
  EXPECT_TRUE(Calls("<?xml?>").empty());
}

// One input with its two expected trees, used by the CDATA test and the self-closing test. Each
// row is parsed twice, by separate pages.
struct SYNTAX_CASE {
  const char16_t* text;
  const char* xml;   // the tree in XML syntax
  const char* html;  // and in HTML syntax
};

TEST(Parser, CdataSectionsAreTextInXmlSyntaxOnly) {
  // In XML syntax a section ends at the first ]]> that fits, so ]]]> leaves one bracket in the
  // text. In HTML syntax <![CDATA[<b> is dropped as a declaration up to its first >, and the rest
  // is ordinary text. A section in a paragraph makes a text node of its own, while in a style it
  // joins the text around it.
  const SYNTAX_CASE cases[] = {
      {u"<style><![CDATA[ a{color:red} ]]></style>", "html[head[style[\" a{color:red} \"]] body]",
       "html[head[style[\"<![CDATA[ a{color:red} ]]>\"]] body]"},
      {u"<script>//<![CDATA[\nx<1;\n//]]></script>", "html[head[script[\"//\nx<1;\n//\"]] body]",
       "html[head[script[\"//<![CDATA[\nx<1;\n//]]>\"]] body]"},
      // Markup and references inside a section are its text.
      {u"<p>a<![CDATA[<b>&amp;]]]>b</p>", "html[head body[p[\"a\" \"<b>&amp;]\" \"b\"]]]",
       "html[head body[p[\"a\" \"&]]]>b\"]]]"},
      // Two sections in one style, text between them kept.
      {u"<style><![CDATA[a{}]]> b{} <![CDATA[c{}]]></style>", "html[head[style[\"a{} b{} c{}\"]] body]",
       "html[head[style[\"<![CDATA[a{}]]> b{} <![CDATA[c{}]]>\"]] body]"},
      // A section the input leaves open is text to its end.
      {u"<p>a<![CDATA[b<c", "html[head body[p[\"a\" \"b<c\"]]]", "html[head body[p[\"a\"]]]"},
      {u"<style><![CDATA[a{}</style>", "html[head[style[\"a{}\"]] body]",
       "html[head[style[\"<![CDATA[a{}\"]] body]"},
      // References in raw text are read outside sections only, once.
      {u"<style>p&gt;a{} <![CDATA[b&gt;c{}]]> &amp;lt;</style>", "html[head[style[\"p>a{} b&gt;c{} &lt;\"]] body]",
       "html[head[style[\"p&gt;a{} <![CDATA[b&gt;c{}]]> &amp;lt;\"]] body]"},
      {u"<title>a &amp;amp; b</title>", "html[head[title[\"a &amp; b\"]] body]",
       "html[head[title[\"a &amp; b\"]] body]"},
      // Comments stay comments.
      {u"<p>a<!-- [CDATA[ -->b</p>", "html[head body[p[\"a\" \"b\"]]]", "html[head body[p[\"a\" \"b\"]]]"},
  };
  for (const SYNTAX_CASE& c : cases)
    for (size_t chunk : {size_t(0), size_t(1), size_t(3)}) {
      ParsedPage xml, html;
      // The flag has to be set before the first text is fed, since it changes how tags and
      // sections are read.
      xml.parser.flags |= HTML_PARSE_XML;
      EXPECT_EQ(xml.Parse(c.text, chunk).Shape(), c.xml) << Utf8(c.text) << " " << chunk;
      EXPECT_EQ(html.Parse(c.text, chunk).Shape(), c.html) << Utf8(c.text) << " " << chunk;
    }
}

TEST(Parser, SelfClosedTagsAreEmptyInXmlSyntaxOnly) {
  // In <p/>a<p>b</p>, XML syntax closes the first paragraph at once and "a" lands in the body.
  // HTML syntax ignores the slash, so "a" goes into the paragraph, which the second <p> then
  // closes. Custom tags are the exception: their slash closes them in both.
  const SYNTAX_CASE cases[] = {
      {u"<body><div/>x</body>", "html[head body[div \"x\"]]", "html[head body[div[\"x\"]]]"},
      {u"<p><span />a</p>b", "html[head body[p[span \"a\"] \"b\"]]", "html[head body[p[span[\"a\"]] \"b\"]]"},
      {u"<p/>a<p>b</p>", "html[head body[p \"a\" p[\"b\"]]]", "html[head body[p[\"a\"] p[\"b\"]]]"},
      {u"<p><a href=\"u\" class='c'/>b</p>", "html[head body[p[a \"b\"]]]", "html[head body[p[a[\"b\"]]]]"},
      // Void elements close either way, once.
      {u"<p>a<br/>b<img src=\"x\" />c</p>d", "html[head body[p[\"a\" br \"b\" img \"c\"] \"d\"]]",
       "html[head body[p[\"a\" br \"b\" img \"c\"] \"d\"]]"},
      // Nested: the empty ones leave their parent open.
      {u"<div><div/><div><span/></div>x</div>y", "html[head body[div[div div[span] \"x\"] \"y\"]]",
       "html[head body[div[div[div[span] \"x\"] \"y\"]]]"},
      // A self-closed raw text element holds nothing and reads no raw text.
      {u"<script src=\"s\"/><p>x</p>", "html[head[script] body[p[\"x\"]]]",
       "html[head[script[\"<p>x</p>\"]] body]"},
      {u"<p><my-tag/>x</p>", "html[head body[p[my-tag \"x\"]]]", "html[head body[p[my-tag \"x\"]]]"},
      // A slash before an attribute closes nothing.
      {u"<div / class=\"c\">x</div>y", "html[head body[div[\"x\"] \"y\"]]", "html[head body[div[\"x\"] \"y\"]]"},
  };
  for (const SYNTAX_CASE& c : cases)
    for (size_t chunk : {size_t(0), size_t(1), size_t(3)}) {
      ParsedPage xml, html;
      xml.parser.flags |= HTML_PARSE_XML;
      EXPECT_EQ(xml.Parse(c.text, chunk).Shape(), c.xml) << Utf8(c.text) << " " << chunk;
      EXPECT_EQ(html.Parse(c.text, chunk).Shape(), c.html) << Utf8(c.text) << " " << chunk;
    }
}

TEST(Parser, UnknownEndTagsRegisterAndReportUnmatched) {
  AtomTable atoms;
  Recorder r;
  HTML_PRSR parser;
  parser.Configure(&r, &atoms.table);
  std::u16string text = u"</x-y>";
  parser.Analyze(text.c_str(), long(text.size()), 1);
  // An end tag alone is enough to register a custom name, and 156 is the first id given out. The
  // call arrives during Analyze, before any Conclude.
  EXPECT_EQ(r.calls, std::vector<std::string>{"close 156 unmatched own"});
  // Custom names are stored in upper case and looked up without regard to case, so x-y, X-Y and
  // x-Y share one id.
  EXPECT_TRUE(TEXT<char16_t>(parser.LayCustomTagName(156)) == u"X-Y");
  EXPECT_EQ(parser.LabelToTag(u"x-Y"), 156u);
  EXPECT_EQ(parser.LabelToTag(u"::before"), unsigned(HTML_TAG_BEFORE));
  EXPECT_EQ(parser.LabelToTag(u"div"), unsigned(HTML_TAG_DIV));
  // An unknown name gives 0 and is not registered by the lookup, while an id without a name gives
  // a null label below.
  EXPECT_EQ(parser.LabelToTag(u"nope"), 0u);
  TEXT<char16_t> label;
  EXPECT_TRUE(TEXT<char16_t>(parser.TagToLabel(HTML_TAG_AFTER, label)) == u"::after");
  EXPECT_TRUE(TEXT<char16_t>(parser.TagToLabel(HTML_TAG_DIV, label)) == u"DIV");
  EXPECT_EQ(parser.TagToLabel(200, label), nullptr);
}

TEST(Parser, CustomTagIdsStopAtTheLastByte) {
  ParsedPage page;
  std::string html = "<p>";
  // Each tag closes itself, so all 220 become direct children of the paragraph instead of nesting
  // until the stack is full.
  for (int i = 0; i < 220; ++i) html += "<c-" + std::to_string(i) + "/>";
  page.Parse(U(html));
  HTML_ELMT* p = page.tree.LayBasicNode(HTML_TAG_BODY)->FindBranch(HTML_TAG_P);
  int n = 0;
  for (HTML_NODE* c = p->branch; c; c = c->peer, ++n) {
    // Ids run from 156 to 255, which is 100 values. The hundredth name, at n = 99, gets 255, and
    // every later name shares that id instead of wrapping round to a built-in tag.
    EXPECT_GE(c->tag, 156) << n;
    EXPECT_EQ(c->tag, n < 100 ? 156 + n : 255) << n;
  }
  EXPECT_EQ(n, 220);
}

// The deepest element along the last element children, and its depth.
HTML_NODE* Deepest(HTML_NODE* node, int& depth) {
  // Walks down from the node and counts the levels below it; a node without element children is
  // returned itself with depth 0. Text children are skipped, so trailing text does not hide the
  // element before it.
  depth = 0;
  for (;;) {
    HTML_NODE* last = nullptr;
    for (HTML_NODE* c = node->branch; c; c = c->peer)
      if (c->IsElement()) last = c;
    if (!last) return node;
    node = last;
    ++depth;
  }
}

// Past the stack's last level no element is made, but no text is lost: it
// goes to the innermost open element, and a void element refused there
// leaves the levels below as they were.
TEST(Parser, AFullStackMakesNothingButKeepsEveryText) {
  // The </span> after a refused void element is the real check: had that element taken or closed a
  // level, the end tag would close the wrong span and "w" would land elsewhere.
  const struct {
    const char* tail;
    const char* deepest;  // the 63rd level's content
    const char* after;    // what follows the last end tag, in the 62nd level
  } cases[] = {
      {"<b>kept</i>kept", "\"kept\" \"kept\"", ""},
      {"<br>x<i>y</i>z</span>w", "\"x\" \"y\" \"z\"", "\"w\""},
      {"<img><hr>x</span>w", "\"x\"", "\"w\""},
      {"<input>x&amp;y</span>w", "\"x&y\"", "\"w\""},
  };
  for (const auto& c : cases) {
    ParsedPage page;
    std::string html;
    for (int i = 0; i < 61; ++i) html += "<span>";  // levels 3-63: html and body hold 1 and 2
    page.Parse(U(html + c.tail));
    int depth = 0;
    HTML_NODE* deepest = Deepest(page.tree.root, depth);
    EXPECT_EQ(depth, 63) << c.tail;
    EXPECT_EQ(deepest->tag, HTML_TAG_SPAN) << c.tail;
    EXPECT_EQ(Shape(deepest), c.deepest) << c.tail;
    std::string rest = Shape(deepest->stem);
    // The parent's shape reads like span["x"] "w". The deepest span holds only text without
    // brackets, so the first ] is its end, and what follows is the text that came after it.
    EXPECT_EQ(rest.substr(rest.find(']') + 1), *c.after ? std::string(" ") + c.after : "") << c.tail;
  }
}

TEST(Parser, ReformParsesAFragmentIntoANode) {
  ParsedPage page;
  std::u16string start = u"<p>x";
  // The last argument is 0 because the page's input goes on below; the paragraph stays open while
  // the fragments are read.
  page.parser.Analyze(start.c_str(), long(start.size()), 0);
  HTML_ELMT* body = page.tree.LayBasicNode(HTML_TAG_BODY);
  HTML_ELMT* ta = page.tree.InsertElement(body, HTML_ATTACH_LAST);
  ta->SetTag(HTML_TAG_TEXTAREA);
  // The fragment is read by the rules of the node it goes into: in a textarea, markup is not read
  // but references are decoded.
  EXPECT_EQ(page.parser.Reform(ta, TEXT<char16_t>(u"a&lt;b"), &page.tree, HTML_REFORM_CONTENT), 1);
  EXPECT_EQ(Shape(ta), "\"a<b\"");
  HTML_ELMT* div = page.tree.InsertElement(body, HTML_ATTACH_LAST);
  div->SetTag(HTML_TAG_DIV);
  page.parser.Reform(div, TEXT<char16_t>(u"<p>a<b>c</b>"), &page.tree, HTML_REFORM_CONTENT);
  EXPECT_EQ(Shape(div), "p[\"a\" b[\"c\"]]");
  TEXT<char16_t> custom(u"X-CUSTOM");
  HTML_ELMT* x = page.tree.InsertElement(body, HTML_ATTACH_LAST);
  // A custom tag needs an id from this parser before the node can carry it. The fragment then adds
  // nothing: the node stays without children.
  x->SetTag(page.parser.GrantCustomTag(custom));
  page.parser.Reform(x, TEXT<char16_t>(u"<b>z</b>"), &page.tree, HTML_REFORM_CONTENT);
  EXPECT_EQ(x->branch, nullptr);
  // The page's own parse goes on where it was: in the paragraph.
  EXPECT_EQ(page.parser.LayActualTag(), unsigned(HTML_TAG_P));
  std::u16string more = u"<i>y";
  page.parser.Analyze(more.c_str(), long(more.size()), 1);
  page.parser.Conclude();
  // The new text lands in the paragraph although three elements now follow it in the body, so the
  // parser goes by its own stack and not by the last child.
  EXPECT_EQ(Shape(body->FindBranch(HTML_TAG_P)), "\"x\" i[\"y\"]");
}

TEST(Parser, ReformKeepsAStartTagInProgress) {
  ParsedPage page;
  // The split falls inside the attribute name, so the parser holds an open start tag and half a
  // name when Reform runs. The fragment has a tag and an attribute of its own, which must not
  // overwrite them.
  std::u16string a = u"<p>x<span cla", b = u"ss=k>y";
  page.parser.Analyze(a.c_str(), long(a.size()), 0);
  HTML_ELMT* body = page.tree.LayBasicNode(HTML_TAG_BODY);
  page.parser.Reform(body, TEXT<char16_t>(u"<i id=q>w</i>"), &page.tree, HTML_REFORM_CONTENT);
  page.parser.Analyze(b.c_str(), long(b.size()), 1);
  page.parser.Conclude();
  HTML_ELMT* span = body->FindDescendant(HTML_TAG_SPAN);
  ASSERT_NE(span, nullptr);
  EXPECT_TRUE(span->slots[HTML_KEY_CLASS]->item == u"k");
  EXPECT_EQ(Shape(span), "\"y\"");
}

TEST(Parser, WithoutAClientNothingRuns) {
  HTML_PRSR parser;
  // Each entry point must return 0 without touching the missing client, both before Configure and
  // after a Configure that was refused.
  EXPECT_EQ(parser.Analyze(u"<p>", 3, 1), 0);
  AtomTable atoms;
  EXPECT_EQ(parser.Configure(nullptr, &atoms.table), 0);
  EXPECT_EQ(parser.Reform(nullptr, TEXT<char16_t>(u"x"), nullptr, 0), 0);
}

TEST(Parser, UnescapeDecodesNumbersAndNames) {
  const struct {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"&#x20AC;", u"\u20AC"}, {u"&#8364;x", u"\u20ACx"}, {u"&#0;", u"\uFFFD"},    {u"&#xD800;", u"\uFFFD"},
      {u"&#128512;", u"\U0001F600"}, {u"&#x1F600", u"\U0001F600"}, {u"&#1114112;", u"\uFFFD"},
      {u"&#99999999999999;", u"\uFFFD"}, {u"&amp;", u"&"},  {u"&amp x", u"& x"},    {u"&ampx;", u"&ampx;"},
      {u"&AMP;", u"&AMP;"},     {u"&#;", u"&#;"},          {u"& b", u"& b"},        {u"&lang;", u"\u2329"},
      {u"a&lt;b&gt;c", u"a<b>c"}, {u"&amp;lt;", u"&lt;"},
  };
  for (const auto& c : cases) {
    TEXT<char16_t> t(c.in);
    HTML_PRSR::Unescape(t, 0);
    EXPECT_EQ(Utf8(t), Utf8(c.out)) << Utf8(c.in);
  }
  TEXT<char16_t> t(u"&amp;&amp;");
  // The second argument is where decoding starts. The first &amp; takes units 0 to 4, so starting
  // at 5 leaves it as it is and decodes only the second.
  EXPECT_EQ(HTML_PRSR::Unescape(t, 5), 1);
  EXPECT_TRUE(t == u"&amp;&");
}

TEST(Parser, ValueReaders) {
  const struct {
    const char16_t* text;
    unsigned word;
  } lengths[] = {{u"-3", 0xFFFFFD},         {u"50%", 5000u | 12u << 24}, {u"3*", 3u | 13u << 24},
                 {u"*", 1u | 13u << 24},    {u"120px", 120},            {u"50.5%", 50},
                 {u"", 0},                  {u"px", 0},                 {u"99999999", 0xFFFFFF}};
  for (const auto& c : lengths) EXPECT_EQ(HTML_PRSR::Quantify(c.text), c.word) << Utf8(c.text);
  EXPECT_EQ(HTML_PRSR::Quantify(nullptr), 0u);
  // A sign makes the number relative to the second argument, 3 + 1 or 3 - 1; without one it
  // replaces it.
  EXPECT_EQ(HTML_PRSR::Leverage(u"+1", 3), 4u);
  EXPECT_EQ(HTML_PRSR::Leverage(u"-1", 3), 2u);
  EXPECT_EQ(HTML_PRSR::Leverage(u"5", 3), 5u);
  // A colour that was read has 0xFF in its top byte, so even black differs from the 0 that means
  // no colour. Six hex digits are needed, the # is optional and anything after them is ignored.
  EXPECT_EQ(HTML_PRSR::Colorize(u"#ff8000"), 0xFFFF8000u);
  EXPECT_EQ(HTML_PRSR::Colorize(u"00ff00zz"), 0xFF00FF00u);
  EXPECT_EQ(HTML_PRSR::Colorize(u"Red"), 0xFFFF0000u);
  EXPECT_EQ(HTML_PRSR::Colorize(u"#f80"), 0u);
  EXPECT_EQ(HTML_PRSR::Colorize(u"#nope"), 0u);
  LIST<int> list;
  // The empty item between two commas is skipped, but x, which has no number, still adds a 0, so
  // four words come out. The 7 is stored beside each of them.
  HTML_PRSR::Coordinate(u" 1, 20% ,,3*, x", list, 7);
  std::vector<unsigned> words;
  for (LIST<int>::ITER it = list; it; ++it) {
    words.push_back(unsigned(*it));
    EXPECT_EQ(it.Remarks(), 7u);
  }
  EXPECT_EQ(words, (std::vector<unsigned>{1, 2000u | 12u << 24, 3u | 13u << 24, 0}));
  TEXT<char16_t> face;
  EXPECT_EQ(HTML_PRSR::PullFace(u"  Times New Roman , serif", face), 1);
  EXPECT_TRUE(face == u"Times New Roman");
  EXPECT_EQ(HTML_PRSR::PullFace(u" ,x", face), 0);
  TEXT<char16_t> macro;
  long start = 0, length = 0;
  EXPECT_EQ(HTML_PRSR::FindMacro(TEXT<char16_t>(u"a&{x+1};b"), macro, start, length), 1);
  EXPECT_TRUE(macro == u"x+1");
  // Start and length cover the whole &{x+1}; with its delimiters, seven units from index 1, so
  // that a caller can replace it, while the macro text is only what is inside the braces.
  EXPECT_EQ(start, 1);
  EXPECT_EQ(length, 7);
  EXPECT_EQ(HTML_PRSR::FindMacro(TEXT<char16_t>(u"a&{x"), macro, start, length), 0);
}

}  // namespace

#include "AllocationFaults.h"
#include "html/HtmlSerializer.h"

namespace {

// Each allocation in turn fails while a page is parsed, a fragment read and
// the tree written back: every run ends cleanly and leaks nothing.
TEST(ParserFaults, EveryFailedAllocationEndsCleanly) {
  // A short page that still passes through references, slots, properties, implied table parts, a
  // custom tag, list items, raw text and a surrogate pair, so that failures reach each of these
  // paths. It is built outside the run and does not count among the allocations that fail.
  std::u16string html = u"<title>t&amp;</title><p class=a data-x=1 onclick=f()>x<table><td>y</table>"
                        u"<my-tag/><ul><li>a<li>b</ul><script>a<b</script>&#128512;";
  long runs = RunWithEachAllocationFailing(
      [&] {
        // Everything is made afresh inside the run, so each failure starts from the same state and
        // the destructors have run before the next one.
        AtomTable atoms;
        // Only the address is used, as a token for the page; it must never be read through as a
        // PAGE.
        static int token;
        HTML_TREE tree;
        // Setup that fails ends the run here, because the steps after it need the tree's root and
        // a configured parser.
        if (!tree.Configure(reinterpret_cast<PAGE*>(&token))) return false;
        HTML_PRSR parser;
        if (!parser.Configure(&tree, &atoms.table)) return false;
        parser.SetStackLevel(0, HTML_TAG_ROOT, HTML_MODEL_HTML, tree.root);
        // Results of the single calls are ignored on purpose: after a failed allocation the parser
        // must accept the rest of the input. The last piece is flagged once at + 9 reaches the
        // end.
        for (size_t at = 0; at < html.size(); at += 9)
          parser.Analyze(html.data() + at, long(std::min<size_t>(9, html.size() - at)), at + 9 >= html.size());
        parser.Conclude();
        HTML_ELMT* body = tree.LayBasicNode(HTML_TAG_BODY);
        // The body can be missing if making it was what failed.
        if (body) parser.Reform(body, TEXT<char16_t>(u"<b>z</b>"), &tree, HTML_REFORM_CONTENT);
        HTML_ELMT* top = tree.LayBasicNode(HTML_TAG_HTML);
        TEXT<char16_t> out;
        StringizeElement(top, &parser, 0, out, HTML_WRITE_PRETTY);
        tree.Clone(top, HTML_CLONE_DEEP);
        return out.IsValid();
      },
      [](long, bool) {});
  // Guards against an empty test: if the run stopped early, few allocations would be tried and the
  // test would pass without showing anything.
  EXPECT_GT(runs, 50) << "the run makes fewer allocations than expected";
}

}  // namespace
