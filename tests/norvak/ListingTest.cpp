// The HTML generator and the listings written through it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "HTMLGen.h"
#include "HTUtils.h"
#include "StreamSupport.h"

namespace {
// Every line the generator writes, line feeds removed, joined back: what a
// reader of the text would see with breaks as spaces.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t lf; (lf = text.find('\n', at)) != std::string::npos; at = lf + 1) lines.push_back(text.substr(at, lf - at));
  if (at < text.size()) lines.push_back(text.substr(at));
  return lines;
}

struct GEN {
  COLLECTOR out;
  HTStructured* g = HTMLGenerator_new(out.stream());
  std::string Close() {
    HTStructured_close(g, HT_CLOSE_NORMAL);
    return out.data;
  }
};
}  // namespace

TEST(HTMLGenTest, TextEscapesAmpersandAndLessThan) {
  GEN gen;
  HTStructured_putString(gen.g, "<&>");
  EXPECT_EQ(gen.Close(), "&lt;&amp;>\n");
  EXPECT_EQ(gen.out.closes, 1);
}

TEST(HTMLGenTest, ParagraphBreaksAfterFullStopBeforePlainSpace) {
  GEN gen;
  // A full stop early in the line, plain spaces after it: the line ends at
  // the full stop, the space there is not written.
  std::string text = "Short one. then many plain words follow here until the line must surely end now ok";
  HTStructured_putString(gen.g, text.c_str());
  std::vector<std::string> lines = Lines(gen.Close());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Short one.");
  EXPECT_EQ(lines[1], text.substr(11));
  for (const std::string& l : lines) EXPECT_LE(l.size(), 79u);
}

TEST(HTMLGenTest, LinesNeverPassSeventyNineAndKeepEveryWord) {
  GEN gen;
  std::string text;
  for (int i = 0; i < 60; i++) text += "word" + std::to_string(i) + (i % 7 == 3 ? ", " : " ");
  HTStructured_putString(gen.g, text.c_str());
  std::string out = gen.Close();
  std::string joined;
  for (const std::string& l : Lines(out)) {
    EXPECT_LE(l.size(), 79u) << l;
    if (!joined.empty()) joined += ' ';
    joined += l;
  }
  EXPECT_EQ(joined, text);
}

TEST(HTMLGenTest, LongWordGoesOutInPiecesThenNextSpaceEndsLine) {
  GEN gen;
  std::string word(200, 'x');
  HTStructured_putString(gen.g, (word + " tail").c_str());
  std::string out = gen.Close();
  // 200 bytes without a line feed, then the space ends the line.
  EXPECT_EQ(out, word + "\ntail\n");
}

TEST(HTMLGenTest, PreformattedTextIsNeverBroken) {
  GEN gen;
  HTStructured_start(gen.g, HTML_PRE, nullptr, nullptr);
  std::string long1(120, 'a');
  for (int i = 0; i < 10; i++) long1[size_t(i * 11 + 5)] = ' ';
  HTStructured_putString(gen.g, (long1 + "\nsecond line\n").c_str());
  HTStructured_end(gen.g, HTML_PRE);
  EXPECT_EQ(gen.Close(), "<PRE>\n" + long1 + "\nsecond line\n\n</PRE>\n");
}

TEST(HTMLGenTest, AttributesBreakBeforeAttributeAndValuesAreEscaped) {
  GEN gen;
  HTStructured_putString(gen.g, std::string(40, 'y').c_str());
  std::string address = "/a\"><script>x</script>&" + std::string(30, 'z');
  HTStartAnchor(gen.g, "n", address.c_str());
  HTStructured_putString(gen.g, "t");
  HTStructured_end(gen.g, HTML_A);
  std::string out = gen.Close();
  EXPECT_EQ(out.find("<script"), std::string::npos);
  EXPECT_NE(out.find("HREF=\"/a&quot;&gt;&lt;script&gt;x&lt;/script&gt;&amp;"), std::string::npos) << out;
  std::vector<std::string> lines = Lines(out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(40, 'y') + "<A");  // the space before the attribute dropped
  EXPECT_EQ(lines[1].rfind("HREF=", 0), 0u);
  EXPECT_EQ(lines.back(), "NAME=\"n\">t</A>");  // the value does not fit beside it
}

TEST(HTMLGenTest, ImageBaseAndEntities) {
  GEN gen;
  HTMLPutImg(gen.g, "stock:icon/folder", "[DIR]", nullptr);
  HTMLPutBase(gen.g, "http://h/");
  int amp = HTMLEntity_index("amp"), nbsp = HTMLEntity_index("nbsp");
  ASSERT_GE(amp, 0);
  ASSERT_GE(nbsp, 0);
  EXPECT_EQ(HTMLEntity_index("nope"), -1);
  EXPECT_EQ(HTMLDictionary_get()->entities[0], std::string("AElig"));  // ASCII order
  gen.g->isa->put_entity(gen.g, nbsp);
  EXPECT_EQ(gen.Close(), "<IMG ALT=\"[DIR]\" SRC=\"stock:icon/folder\"><BASE HREF=\"http://h/\">&nbsp;\n");
}

TEST(HTMLGenTest, PlainTextInsidePre) {
  for (bool convert : {false, true}) {
    COLLECTOR out;
    int flag = 1;
    HTStream* s = HTPlainToHTML(nullptr, convert ? &flag : nullptr, nullptr, nullptr, out.stream());
    EXPECT_EQ(out.data, "<HTML><BODY><PRE>\n");
    HTStream_write(s, "a<b\n", 4);
    HTStream_close(s, HT_CLOSE_NORMAL);
    EXPECT_EQ(out.data, std::string("<HTML><BODY><PRE>\n") + (convert ? "a&lt;b\n" : "a<b\n") +
                            "\n</PRE></BODY></HTML>\n");
    EXPECT_EQ(out.closes, 1);
  }
}
