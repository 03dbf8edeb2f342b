// The element information bubble: its texts, its rows for a document and
// the source written for the editor.
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "DialogKit.h"
#include "TempDir.h"
#include "dialogs/ElementBubble.h"
#include "docs/DocumentRecord.h"

namespace {

using namespace dlg;

struct ElementBubble : DIALOG_TEST {
  DCMT document;
  void Fetched(const char* address, const std::string& bytes, unsigned format = 0) {
    WURI u;
    u.Configure(address, nullptr, 0);
    document.Configure(u, format, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
    if (!bytes.empty()) document.AppendBytes(reinterpret_cast<const unsigned char*>(bytes.data()), long(bytes.size()));
  }
  BBBL_FORM* Show() { return Open<BBBL_FORM>(FormElementBubble, VRNT(&document, Tag4("DCMT"), VRNT::Record)); }
};

TEST_F(ElementBubble, SizesDimensionsAndFormats) {
  const struct {
    long bytes;
    const char16_t* text;
  } sizes[] = {{0, u""}, {1, u"1 KB"}, {1024, u"1 KB"}, {1025, u"2 KB"}};
  TEXT<char16_t> out;
  for (const auto& s : sizes) {
    BBBL_FORM::SizeText(s.bytes, out);
    EXPECT_EQ(Str(out), s.text) << s.bytes;
  }
  BBBL_FORM::DimensionsText(0, AREA(0, 0, 25000, 12000), true, out);
  EXPECT_EQ(Str(out), u"250 x 120 px");
  BBBL_FORM::DimensionsText(0, AREA(0, 0, 25000, 12000), false, out);
  EXPECT_EQ(Str(out), u"");
  BBBL_FORM::DimensionsText(1, AREA(640, 480, 640, 480), false, out);
  EXPECT_EQ(Str(out), u"640 x 480 px");
  BBBL_FORM::FormatText("image/gif", 12, out);
  EXPECT_EQ(Str(out), u"image/gif animated in 12 frames");
  BBBL_FORM::FormatText("image/png", 0, out);
  EXPECT_EQ(Str(out), u"image/png");
  BBBL_FORM::FormatText(nullptr, 0, out);
  EXPECT_EQ(Str(out), u"");
}

TEST_F(ElementBubble, BinarySourcesBecomeADump) {
  std::string bytes(100, 'a');
  for (int i = 0; i < 10; ++i) bytes[size_t(i * 7)] = char(i % 9);
  TEXT<unsigned char> out;
  BBBL_FORM::SourceText(reinterpret_cast<const unsigned char*>(bytes.data()), 100, out);
  ASSERT_EQ(out.count, 203);
  EXPECT_EQ(out.data[64], '\n');
  EXPECT_EQ(out.data[129], '\n');
  EXPECT_EQ(out.data[194], '\n');
  EXPECT_EQ(out.data[0], '0');
  EXPECT_EQ(out.data[1], '0');
  EXPECT_EQ(out.data[2], '6');  // 'a'
  EXPECT_EQ(out.data[3], '1');
  bytes[63] = 'a';  // nine such bytes: left as it is
  bytes[0] = 'a';
  BBBL_FORM::SourceText(reinterpret_cast<const unsigned char*>(bytes.data()), 100, out);
  EXPECT_EQ(out.count, 100);
}

TEST_F(ElementBubble, RowsAndButtonsOfADocument) {
  Fetched("http://example.org/pics/photo.png?x=1", std::string(1025, 'x'), 0);
  BBBL_FORM* f = Show();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Shown(*f), u"Properties of photo.png");
  EXPECT_EQ(Str(f->values[0].text), u"photo.png");
  EXPECT_EQ(Str(f->values[3].text), u"2 KB");
  EXPECT_EQ(f->shown_rows, 4);  // no dimensions, no depth
  EXPECT_EQ(f->close_button.area, AREA(518, 218, 638, 248));
  EXPECT_EQ(f->source_button.holder, nullptr);  // not complete: Close only
  EXPECT_EQ(Open<BBBL_FORM>(FormElementBubble, VRNT()), nullptr);
}

TEST_F(ElementBubble, TheSourceGoesToANewPrivateFile) {
  TempDir dir;
  setenv("TMP", dir.path().c_str(), 1);
  TEXT<char16_t> savedData = Global.dataFolder;
  Global.dataFolder.Clear();
  Fetched("http://example.org/a.txt", "plain text");
  document.state = DocumentComplete;
  BBBL_FORM* f = Show();
  ASSERT_NE(f, nullptr);
  f->ShowSource();
  f->ShowSource();
  unsetenv("TMP");
  Global.dataFolder = savedData;
  std::string name(reinterpret_cast<const char*>(document.address.signature.bytes), 32);
  for (const std::string& path : {dir.path() + "/" + name, dir.path() + "/" + name + "-1"}) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "plain text") << path;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 0777u, 0600u);
  }
}

}  // namespace
