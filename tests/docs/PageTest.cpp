// A page parses into its own tree and forgets removed elements.
#include <gtest/gtest.h>

#include <string>

#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "core/Literals.h"
#include "html/HtmlNode.h"
#include "style/ElementLayer.h"

namespace {

// Hands the parser the whole text in one call and then concludes it, so a test sees the tree of a
// finished page even where the markup leaves elements open, as in "<p id=a>x". Its callers
// configure the page first.
void Feed(PAGE& page, const std::u16string& text) {
  page.parser.Analyze(text.data(), long(text.size()), 1);
  page.parser.Conclude();
}

TEST(Page, ParsesIntoItsTreeAndReportsTheCharset) {
  DCMT document;
  PAGE page(document);
  ASSERT_EQ(page.Configure(), 1);
  // The markup names no body, yet the paragraph's parent must be the page's body node: the parser
  // supplies it. The XML declaration leaves its encoding in the page's charset.
  Feed(page, u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><p id=a>x");
  EXPECT_TRUE(page.charset == u"ISO-8859-1");
  HTML_ELMT* p = page.tree.FindElement(page.Atomize(TEXT<char16_t>(u"a")));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->tag, HTML_TAG_P);
  EXPECT_EQ(p->stem, page.tree.LayBasicNode(HTML_TAG_BODY));
}

// An element styles itself through its page's sheets.
TEST(Page, AnElementIsStyledByItsPagesSheets) {
  DCMT document;
  PAGE page(document);
  ASSERT_EQ(page.Configure(), 1);
  page.permissions |= PAGE::MayApplyAuthorStyles;  // as an open session grants
  // Each rule reaches one element: the class hides #a by display and leaves its visibility alone,
  // the id rule does the reverse to #b, and #c matches neither, which shows that the rules don't
  // leak.
  Feed(page, u"<style>.h{display:none} #b{visibility:hidden}</style><p id=a class=h>x</p><p id=b>y</p><p id=c>z");
  struct {
    const char16_t* id;
    bool none, visible;
  } rows[] = {{u"a", true, true}, {u"b", false, false}, {u"c", false, true}};
  for (auto& row : rows) {
    HTML_ELMT* e = page.tree.FindElement(page.Atomize(TEXT<char16_t>(row.id)));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Stylize(1, 600, 256, &page, 0), 1);
    ASSERT_NE(e->style, nullptr);
    ELMT_LAYR layer(e);
    EXPECT_EQ(layer.LayJunction() == FRMT_DISPLAY_NONE, row.none);
    EXPECT_EQ(layer.LayVisibility() != 0, row.visible);
  }
}

// The focus and the open form lie inside the removed div, the target outside it. The input is two
// levels down, so clearing must cover the whole subtree and not just the node passed to
// RemoveNode, while references elsewhere survive.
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
  // The first paragraph was still in the body before this second Configure, so a null first child
  // shows that the old content is gone.
  EXPECT_EQ(page.tree.LayBasicNode(HTML_TAG_BODY)->branch, nullptr);
}

}  // namespace

// ---- construction, erasure and teardown -------------------------------------------------

#include <algorithm>
#include <vector>

#include "core/Clock.h"
#include "core/Services.h"

namespace {

// Shared by the parts of all pages in this process. Parts still add entries when their page ends,
// after a test's last check, so a test that compares the log clears it first.
std::vector<std::string> Steps;

// A page part that logs its erasure and its end, and checks what the page
// still holds when it goes.
class LoggingPart : public PAGE_PART {
public:
  LoggingPart(PAGE& owner, const char* name) : page(owner), name(name) {}
  // Reads the page's members, so the page must delete its parts while its tree and lists can still
  // be read. The suffixes record what was left at that moment, and their wording is compared
  // exactly.
  ~LoggingPart() override {
    std::string step = std::string(name) + " deleted";
    if (page.tree.root) step += " (tree alive)";
    if (page.chunks.IsValid() || page.mutationHead) step += " (lists alive)";
    Steps.push_back(step);
  }
  void Erase() override { Steps.push_back(std::string(name) + " erased"); }
  PAGE& page;
  const char* name;
};

void Feed(PAGE& page, const char16_t* text) {
  std::u16string s(text);
  page.parser.Analyze(s.data(), long(s.size()), 1);
  page.parser.Conclude();
}

// Installs the global part makers for one test and resets them even when an ASSERT returns early.
// Declare it before the page: locals end in reverse order, so the makers then outlast the page.
struct PartMakers {
  PartMakers() {
    MakePageComposer = [](PAGE& p) -> PAGE_PART* { return new LoggingPart(p, "composer"); };
    MakePageScriptHost = [](PAGE& p) -> PAGE_PART* { return new LoggingPart(p, "script host"); };
  }
  ~PartMakers() {
    MakePageComposer = nullptr;
    MakePageScriptHost = nullptr;
  }
};

WURI Address(const char* text) {
  WURI u;
  u.Configure(text, nullptr, 0);
  return u;
}

// The constructor adds bits to the document's presentation and keeps those already there: 0x100
// with 0x9 added gives 0x109.
TEST(PageBuild, ANewPageStartsEmptyAndMarksItsDocument) {
  DCMT document;
  document.presentation = 0x100;
  PAGE page(document);
  EXPECT_EQ(document.presentation, 0x109u);
  EXPECT_EQ(page.IsValid(), 0);
  EXPECT_EQ(page.Atomize(TEXT<char16_t>(u"x")), nullptr) << "no atom table before Configure";
  EXPECT_EQ(page.linkColour, 0xFF0022CCu);
  EXPECT_EQ(page.visitedColour, 0xFF800080u);
  EXPECT_EQ(page.baseFontSize, 4);
  EXPECT_EQ(page.pointer.x, int(0x80000000u));
  EXPECT_EQ(page.worker.thread, pthread_t(0));
}

// A failed document's page names the document and says why, when known.
TEST(PageBuild, AFailedDocumentsPageSaysWhy) {
  // The rows compare exact English wording, so the language is fixed before any notice is built.
  Literals.SetLanguage(31);
  struct {
    int status;
    const char* failure;
    const char16_t* notice;
  } rows[] = {
      {0, "certificate has expired", u"127.0.0.1/report.html: the server could not be reached (certificate has expired)"},
      {0, "", u"127.0.0.1/report.html: the server could not be reached"},
      {404, "", u"127.0.0.1/report.html: this page could not be found"}};
  for (auto& row : rows) {
    DCMT document;
    document.address.Configure("https://127.0.0.1/report.html", nullptr, 0);
    document.state = DocumentFailed;
    document.status = row.status;
    document.failure.Append(row.failure);
    PAGE page(document);
    ASSERT_EQ(page.Configure(), 1);
    page.BuildGeneratedPage();
    std::u16string shown;
    // Follows first children only, from the body down to the text, so text in a later sibling
    // would not be collected.
    for (HTML_NODE* n = page.tree.LayBasicNode(HTML_TAG_BODY); n; n = n->branch)
      if (n->kind == HTML_KIND_TEXT) shown.append(static_cast<HTML_TEXT*>(n)->text.data, size_t(static_cast<HTML_TEXT*>(n)->text.count));
    EXPECT_EQ(shown, row.notice) << row.failure;
  }
}

// Gives the page's fields values other than their defaults, so that each later check proves a
// reset and not an untouched field.
TEST(PageBuild, EraseRestoresANewPagesStateButKeepsTheTitle) {
  PartMakers makers;
  Steps.clear();
  DCMT document;
  WURI u = Address("http://example.org/");
  document.Configure(u, FormatHtml, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
  PAGE page(document);
  ASSERT_EQ(page.Configure(), 1);
  Feed(page, u"<title>t</title><p id=a>text");
  ASSERT_EQ(page.IsValid(), 1);
  page.SetTitle(u"Kept");
  page.linkColour = page.visitedColour = 1;
  page.baseFontSize = 7;
  page.pointer = page.press = PAIR(3, 4);
  page.keyState = 5;
  page.author = page.Atomize(TEXT<char16_t>(u"me"));
  page.focus = page.tree.LayBasicNode(HTML_TAG_BODY);
  PAGE::CHNK chunk;
  chunk.bytes.Load(reinterpret_cast<const unsigned char*>("abc"), 3);
  page.chunks.AppendItem(&chunk);
  PAGE::STFF stuff = {nullptr, nullptr, nullptr, chunk.bytes, 3, PAGE::StuffNetworkData, 1};
  page.traffic.AppendItem(&stuff);
  page.RegisterMutation(page.tree.LayBasicNode(HTML_TAG_BODY));
  page.transitions.Append(page.tree.LayBasicNode(HTML_TAG_BODY), TRNS_WIDTH, ELMT_MRPH{});
  // A null guest is enough to raise the count to 1, with no second page needed.
  PAGE* guest = nullptr;
  page.guests.Load(&guest, 1);
  page.AddOrder(3, 0);
  // Clears the bits the constructor set, so finding 0x9 afterwards shows that Erase marks the
  // document again.
  document.presentation = 0;

  page.Erase();
  EXPECT_EQ(page.IsValid(), 0);
  EXPECT_EQ(page.linkColour, 0xFF0022CCu);
  EXPECT_EQ(page.visitedColour, 0xFF800080u);
  EXPECT_EQ(page.baseFontSize, 4);
  EXPECT_EQ(page.pointer.x, int(0x80000000u));
  EXPECT_EQ(page.press.y, int(0x80000000u));
  EXPECT_EQ(page.keyState, 0u);
  EXPECT_EQ(page.author, nullptr);
  EXPECT_EQ(page.focus, nullptr);
  EXPECT_FALSE(page.chunks.IsValid() || page.traffic.IsValid() || page.mutationHead ||
               page.transitions.head || page.orders.IsValid());
  EXPECT_EQ(page.guests.count, 0);
  EXPECT_FALSE(page.atoms.IsValid());
  EXPECT_TRUE(page.title == u"Kept");
  EXPECT_EQ(document.presentation & 0x9u, 0x9u);
  // The exact list also proves that Erase keeps the parts: a deleted one would have logged a
  // further entry.
  EXPECT_EQ(Steps, (std::vector<std::string>{"composer erased", "script host erased"}));
  // An erased page loads again.
  ASSERT_EQ(page.Configure(), 1);
  Feed(page, u"<p id=b>again");
  EXPECT_NE(page.tree.FindElement(page.Atomize(TEXT<char16_t>(u"b"))), nullptr);
}

TEST(PageBuild, TeardownFollowsItsOrder) {
  PartMakers makers;
  Steps.clear();
  DCMT document;
  {
    PAGE page(document);
    ASSERT_EQ(page.Configure(), 1);
    Feed(page, u"<p>x");
    // An empty chunk and one mutation make both lists non-empty. Otherwise "(lists alive)" could
    // not appear in the log, and its absence would prove nothing about the order.
    PAGE::CHNK chunk;
    page.chunks.AppendItem(&chunk);
    page.RegisterMutation(page.tree.LayBasicNode(HTML_TAG_BODY));
  }
  // The lists go first, then the composer, the style manager and the script
  // host, while the tree still stands.
  EXPECT_EQ(Steps, (std::vector<std::string>{"composer deleted (tree alive)", "script host deleted (tree alive)"}));
}

int Ticks = 0;

TEST(PageBuild, ErasingEndsThePagesTimers) {
  UseTestClock();
  DCMT document;
  PAGE page(document);
  // The unary plus turns the lambda into a plain function pointer, which the cast to void* needs.
  // Such a lambda can't capture, hence the counter outside the test.
  VRNT tick(reinterpret_cast<void*>(+[](VRNT*) -> int {
              ++Ticks;
              return 1;
            }),
            VRNT::Tick, 0);
  VRNT none;
  Ticks = 0;
  page.balancingTimer = SubmitService(ServiceTimer, nullptr, tick, none, 10, -1, 0, nullptr);
  page.reubicationTimer = SubmitService(ServiceTimer, nullptr, tick, none, 10, -1, 0, nullptr);
  // With a zero handle, the check after the erase would pass without a timer ever having existed.
  ASSERT_NE(page.balancingTimer, 0u);
  AdvanceClock(10);
  // One tick from each of the two timers.
  EXPECT_EQ(Ticks, 2);
  page.Erase();
  EXPECT_EQ(page.balancingTimer, 0u);
  EXPECT_EQ(page.reubicationTimer, 0u);
  AdvanceClock(100);
  EXPECT_EQ(Ticks, 2) << "no timer calls back after the erase";
}

}  // namespace
