// At-rules that reach outside the sheet: @import asks the page (with its
// media list's filters going to the imported sheet's holder, depth and cycle
// limits), and @keyframes fills animation records.
#include <string>
#include <vector>

#include "LayerKit.h"

namespace {

// A page that records every import request and gives each sheet a holder.
struct RECORDING_PAGE {
  struct REQUEST {
    std::string address;
    unsigned flags;
    HTML_ELMT* from;
  };
  std::vector<REQUEST> requests;
  std::vector<HTML_ELMT*> holders;
  ~RECORDING_PAGE() {
    for (HTML_ELMT* h : holders) delete h;
  }
  static HTML_ELMT* Import(void* context, const WURI& address, unsigned flags, DCMT*, HTML_ELMT* element) {
    auto* self = static_cast<RECORDING_PAGE*>(context);
    TEXT<char> text;
    address.LayFullAddress(text);
    self->requests.push_back({std::string(text.data, size_t(text.count)), flags, element});
    auto* holder = new HTML_ELMT;
    holder->ordinal = HTML_STYLE_ORDER_FIRST + int(self->holders.size()) + 1;
    self->holders.push_back(holder);
    return holder;
  }
};

struct Imports : ::testing::Test {
  LayerPage p;
  RECORDING_PAGE page;
  void SetUp() override {
    p.manager.importHook = RECORDING_PAGE::Import;
    p.manager.importContext = &page;
    p.manager.Configure(&p.page.atoms.table);
    p.manager.baseAddress = "http://example.com/css/main.css";
  }
  void Sheet(const char16_t* text, HTML_ELMT* owner) {
    TEXT<char16_t> t(text);
    p.manager.Analyze(t, nullptr, owner, -1, nullptr, CSS_PARSE_AUTHOR_SHEET);
  }
};

TEST_F(Imports, RequestsTheAddressWithTheMediaFilter) {
  Sheet(u"@import url(a.css) screen and (max-width: 500px); @import \"b.css\"; @import url(\"c.css\") tv;"
        u"p { color: red }",
        &p.owner);
  ASSERT_EQ(page.requests.size(), 2u);  // tv does not hold: nothing asked
  EXPECT_EQ(page.requests[0].address, "http://example.com/css/a.css");
  EXPECT_EQ(page.requests[0].flags, 0x10008001u);
  EXPECT_EQ(page.requests[0].from, &p.owner);
  EXPECT_EQ(page.requests[1].address, "http://example.com/css/b.css");
  // The first holder carries the filter; its hive takes it over.
  HTML_ELMT* first = page.holders[0];
  ASSERT_NE(first->specificRule, 0u);
  STYL_HIVE* hive = p.manager.GrantHiveFor(first);
  ASSERT_TRUE(hive);
  EXPECT_EQ(hive->screen.maximumWidth, 500);
  EXPECT_EQ(page.holders[1]->specificRule, 0u);  // no media list, no filter
  EXPECT_EQ(p.manager.LayImportDepth(first), 1u);
  // The rule after the imports is filed without a filter.
  STYL_HIVE* own = p.manager.GrantHiveFor(&p.owner);
  ASSERT_EQ(own->count, 1);
  EXPECT_FALSE(own->rules[0]->rule.screen.HasLimit());
}

TEST_F(Imports, CyclesAndDepthAreRefused) {
  Sheet(u"@import url(main.css); @import url(a.css);", &p.owner);
  ASSERT_EQ(page.requests.size(), 1u);  // not the sheet itself
  HTML_ELMT* a = page.holders[0];
  // a.css imports b.css, which imports a.css again.
  p.manager.baseAddress = "http://example.com/css/a.css";
  Sheet(u"@import url(b.css);", a);
  ASSERT_EQ(page.requests.size(), 2u);
  HTML_ELMT* b = page.holders[1];
  p.manager.baseAddress = "http://example.com/css/b.css";
  Sheet(u"@import url(a.css); @import url(b.css); @import url(c.css);", b);
  ASSERT_EQ(page.requests.size(), 3u);
  EXPECT_EQ(page.requests[2].address, "http://example.com/css/c.css");
  // A chain of distinct sheets stops at the depth limit.
  HTML_ELMT* at = page.holders[2];
  for (int i = 0; i < 40; ++i) {
    std::string base = "http://example.com/deep/" + std::to_string(i) + ".css";
    p.manager.baseAddress = base.c_str();
    std::u16string text = u"@import url(" + std::u16string(1, char16_t('a' + i % 26)) + u"x" +
                          std::u16string(1, char16_t('a' + i / 26)) + u".css);";
    size_t before = page.requests.size();
    Sheet(text.c_str(), at);
    if (page.requests.size() == before) break;
    at = page.holders.back();
  }
  EXPECT_EQ(p.manager.LayImportDepth(at), unsigned(CSS_IMPORT_DEPTH_LIMIT));
  EXPECT_EQ(page.requests.size(), size_t(CSS_IMPORT_DEPTH_LIMIT));
}

TEST_F(Imports, OnlyImportsBeforeOtherRulesCount) {
  const struct {
    const char16_t* text;
    std::vector<std::string> asked;
  } cases[] = {
      {u"@charset \"utf-8\"; @import 'a.css'; /* x */ @import 'b.css'; p { color: red }", {"a.css", "b.css"}},
      {u"p {} @import 'a.css';", {}},
      {u"p { color: red } @import 'a.css';", {}},
      {u"@import 'a.css'; @media screen { @import 'b.css'; } @import 'c.css';", {"a.css"}},
      {u"@font-face { font-family: x } @import 'a.css';", {}},
      {u"@import 'a.css'; @unknown; @import 'b.css';", {"a.css", "b.css"}},
      // Known at-rules without their block are dropped and close nothing.
      {u"@media; @page; @charset; @import 'a.css';", {"a.css"}},
      {u"@media screen {} @import 'a.css';", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    page.requests.clear();
    Sheet(c.text, &p.owner);
    std::vector<std::string> asked;
    for (const auto& r : page.requests) asked.push_back(r.address.substr(r.address.rfind('/') + 1));
    EXPECT_EQ(asked, c.asked);
  }
}

TEST(Keyframes, BlocksFillAnimationRecords) {
  LayerPage p;
  p.Load(u"<p id=t>x</p>",
         u"@keyframes Spin { from { color: red } 50% { color: lime; margin-top: 3px } to { color: blue } }"
         u"#t { animation: spin 1s } @keyframes other { to { opacity: 0 } } a { color: red }");
  ASSERT_EQ(p.manager.LayMorphCount(), 2u);
  STYL_MNGR::MRPH* spin = p.manager.FindMorph(1);
  ASSERT_TRUE(spin);
  EXPECT_EQ(spin->count, 3);
  EXPECT_EQ(spin->keyframes[1]->steps.items[0].word & CSS_STEP_TAG_MASK, 50u);
  EXPECT_EQ(spin->keyframes[1]->declarations.count, 2);
  // The name in the declaration is the record's number, letters folded.
  EXPECT_EQ(p.E("t")->format->morphs[0].property, 1);
  // The keyframe rules are not page rules; the rule after them is.
  STYL_HIVE* hive = p.manager.GrantHiveFor(&p.owner);
  ASSERT_EQ(hive->count, 2);
  // A block redefining a name replaces its keyframes.
  TEXT<char16_t> again(u"@keyframes spin { to { color: black } }");
  p.manager.Analyze(again, nullptr, &p.owner, -1, nullptr, CSS_PARSE_AUTHOR_SHEET | CSS_PARSE_APPEND);
  EXPECT_EQ(p.manager.LayMorphCount(), 2u);
  EXPECT_EQ(spin->count, 1);
}

}  // namespace
