// Pages in XML syntax (known by their file name): the CDATA sections that
// wrap their style sheets are the sheets' text, so no rule is lost; pages in
// HTML syntax keep the markers, and the rule they spoil. A self-closed tag
// is an empty element in XML syntax and an open one in HTML syntax.
#include "PageKit.h"

namespace {

class PageSyntax : public PageKit {};

TEST_F(PageSyntax, AStyleSheetInACdataSectionKeepsItsFirstRuleInXhtml) {
  struct CASE {
    const char* address;
    bool xml;  // #a takes the first rule's 123 px, else the width of the block #b
  } cases[] = {
      {"http://example.org/dir/t.xht", true},     {"http://example.org/dir/T.XHTML", true},
      {"file:///tmp/suite/t.xht?x=1", true},      {"http://example.org/dir/t.html", false},
      {"http://example.org/dir/xht", false},
  };
  const std::string source =
      "<html xmlns='http://www.w3.org/1999/xhtml'><head><style type='text/css'><![CDATA[\n"
      "#a { width: 123px }\n#b { height: 7px }\n]]></style></head>"
      "<body><div id='a'>x</div><div id='b'></div><p><![CDATA[<i>]]></p></body></html>";
  for (const CASE& c : cases) {
    Load(source, c.address);
    AREA a = Box("a"), b = Box("b");
    EXPECT_EQ(a.right - a.left, c.xml ? 123 : b.right - b.left) << c.address;
    EXPECT_GT(b.right - b.left, 123) << c.address;
    // The second rule holds either way.
    EXPECT_EQ(b.bottom - b.top, 7) << c.address;
  }
}

TEST_F(PageSyntax, ASelfClosedTagHoldsNothingInXhtmlOnly) {
  const std::string source =
      "<html xmlns='http://www.w3.org/1999/xhtml'><body>"
      "<div id='a' style='height: 10px'/><div id='b' style='height: 20px'></div></body></html>";
  for (const char* address : {"http://example.org/t.xht", "http://example.org/t.html"}) {
    Load(source, address);
    AREA a = Box("a"), b = Box("b");
    bool xml = std::string(address).find(".xht") != std::string::npos;
    EXPECT_EQ(a.bottom - a.top, 10) << address;
    // Empty, #a leaves #b below it; open, it holds #b at its top.
    EXPECT_EQ(b.top, xml ? a.bottom : a.top) << address;
  }
}

}  // namespace
