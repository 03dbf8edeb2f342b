// Sheets named by @import on a real page: fetched relative to the sheet
// that imports them, applied when they arrive, nested to a bounded depth
// without cycles, and each one's parent sheet reachable from scripts.
#include "ScriptPageKit.h"

#include <string>

#include "docs/DocumentRecord.h"

namespace {

class ImportedSheets : public ScriptPageKit {
protected:
  // The document fetched for an address, null when none was.
  DCMT* Fetched(const std::string& address) {
    for (const auto& f : KitFetches())
      if (f.address == address) return f.document;
    return nullptr;
  }
  size_t Count(const std::string& address) {
    size_t n = 0;
    for (const auto& f : KitFetches()) n += f.address == address;
    return n;
  }
  // The sheet arrives whole.
  void Arrive(DCMT* sheet, const std::string& text) {
    ASSERT_TRUE(sheet);
    sheet->AppendBytes(reinterpret_cast<const unsigned char*>(text.data()), long(text.size()));
    sheet->state = DocumentComplete;
    page->OnStuffReception(sheet, nullptr);
    page->DispatchEvents(0);
  }
};

TEST_F(ImportedSheets, ImportsResolveAgainstTheirSheetAndApplyWhenTheyArrive) {
  Load("<head><link rel=stylesheet href='css/main.css'></head>"
       "<body style='margin:0; border-top:1px solid'><div id=t style='width:50px; background:red'></div>"
       "<div id=log></div></body>");
  Arrive(Fetched("http://example.org/dir/css/main.css"),
         "@import url(a.css); @import 'deep/b.css'; #t { height: 20px }");
  // Each import is fetched once, against main.css's address.
  EXPECT_EQ(Count("http://example.org/dir/css/a.css"), 1u);
  EXPECT_EQ(Count("http://example.org/dir/css/deep/b.css"), 1u);
  Arrive(Fetched("http://example.org/dir/css/a.css"), "#t { width: 120px !important; height: 99px }");
  // b.css imports main.css and itself: both are on its chain and refused;
  // c.css resolves against b.css.
  Arrive(Fetched("http://example.org/dir/css/deep/b.css"),
         "@import '../main.css'; @import 'b.css'; @import url(c.css); #t { margin-left: 7px }");
  EXPECT_EQ(Count("http://example.org/dir/css/main.css"), 1u);
  EXPECT_EQ(Count("http://example.org/dir/css/deep/b.css"), 1u);
  EXPECT_EQ(Count("http://example.org/dir/css/deep/c.css"), 1u);
  Arrive(Fetched("http://example.org/dir/css/deep/c.css"), "#t { margin-top: 3px }");
  // The imported rules apply; main.css's own rule comes after them and wins
  // the height (the body's border keeps the top margin inside it). No paint
  // runs: the reads lay the page out.
  EXPECT_EQ(Read("(function () { var t = document.getElementById('t');"
                 "return [t.offsetWidth, t.offsetHeight, t.offsetLeft, t.offsetTop]; })()"),
            "[120,20,7,3]");
}

TEST_F(ImportedSheets, ImportsNestToABoundedDepth) {
  Load("<head><link rel=stylesheet href='s0.css'></head><body><div id=log></div></body>");
  // Every sheet imports the next one: the chain stops at the depth limit.
  int fetched = 0;
  for (int i = 0; i < 40; i++) {
    DCMT* sheet = Fetched("http://example.org/dir/s" + std::to_string(i) + ".css");
    if (!sheet) break;
    fetched++;
    Arrive(sheet, "@import 's" + std::to_string(i + 1) + ".css';");
  }
  EXPECT_EQ(fetched, 17) << "the page's sheet and 16 levels of imports";
}

TEST_F(ImportedSheets, AnImportedSheetsParentIsTheSheetThatImportedIt) {
  Load("<head><link id=main rel=stylesheet href='main.css'><style id=inline>@import 'i.css';</style></head>"
       "<body><div id=log></div></body>");
  Arrive(Fetched("http://example.org/dir/main.css"), "@import 'a.css';");
  Arrive(Fetched("http://example.org/dir/a.css"), "@import 'b.css'; p { color: red }");
  Arrive(Fetched("http://example.org/dir/b.css"), "p { color: blue }");
  // The holders are LINK elements before their importers, in the sheet list.
  EXPECT_EQ(Read("(function () { var out = [], sheets = document.styleSheets;"
                 "for (var i = 0; i < sheets.length; i++) { var s = sheets[i], p = s.parentStyleSheet;"
                 "out.push([s.href.replace('http://example.org/dir/', ''),"
                 "p ? p.href.replace('http://example.org/dir/', '') : null]); }"
                 "return out; })()"),
            "[[\"b.css\",\"a.css\"],[\"a.css\",\"main.css\"],[\"main.css\",null],[\"i.css\",null],[\"\",null]]");
}

}  // namespace
