// A page parses into its own tree and forgets removed elements.
#include <gtest/gtest.h>

#include <string>

#include "docs/DocumentRecord.h"
#include "docs/Page.h"

namespace {

void Feed(PAGE& page, const std::u16string& text) {
  page.parser.Analyze(text.data(), long(text.size()), 1);
  page.parser.Conclude();
}

TEST(Page, ParsesIntoItsTreeAndReportsTheCharset) {
  DCMT document;
  PAGE page(document);
  ASSERT_EQ(page.Configure(), 1);
  Feed(page, u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><p id=a>x");
  EXPECT_TRUE(page.charset == u"ISO-8859-1");
  HTML_ELMT* p = page.tree.FindElement(page.Atomize(TEXT<char16_t>(u"a")));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->tag, HTML_TAG_P);
  EXPECT_EQ(p->stem, page.tree.LayBasicNode(HTML_TAG_BODY));
}

TEST(Page, RemovingAnElementDropsThePagesReferencesIntoIt) {
  DCMT document;
  PAGE page(document);
  page.Configure();
  Feed(page, u"<div><form><input></form></div><p>");
  HTML_ELMT* body = page.tree.LayBasicNode(HTML_TAG_BODY);
  HTML_ELMT* div = body->FindBranch(HTML_TAG_DIV);
  HTML_ELMT* input = div->FindDescendant(HTML_TAG_INPUT);
  HTML_ELMT* p = body->FindBranch(HTML_TAG_P);
  ASSERT_TRUE(div && input && p);
  page.focus = input;
  page.target = p;
  page.openForm = div->FindDescendant(HTML_TAG_FORM);
  page.tree.RemoveNode(div);
  EXPECT_EQ(page.focus, nullptr);
  EXPECT_EQ(page.openForm, nullptr);
  EXPECT_EQ(page.target, p);
  // A configured page starts afresh.
  ASSERT_EQ(page.Configure(), 1);
  EXPECT_EQ(page.tree.LayBasicNode(HTML_TAG_BODY)->branch, nullptr);
}

}  // namespace
