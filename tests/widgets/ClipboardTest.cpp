// The clipboard over the headless pasteboard.
#include "WindowFixture.h"

namespace {

// Writes, reads and resets the clipboard through System, with two open windows, a and b, as rival
// owners. Kind 1 is text and kind 2 a list of file paths, and reading the wrong kind gives an
// empty string. Results are checked as text read back, as pasteboard items and as messages posted
// to the owner. SetUp fetches and drops the messages posted while the windows open, because later
// tests count what arrives. Copies made by another program are imitated with the Headless::Foreign
// calls.
struct Clipboard : WindowTest {
  Recorder a, b;
  void SetUp() override {
    WindowTest::SetUp();
    Open(a);
    Open(b, AREA(400, 100, 600, 250));
    Posted();
  }
  // Reads on behalf of a and converts the UTF-16 result to UTF-8, so tests can compare plain
  // literals. The code, when asked for, is what ReadClipboard returned.
  std::string Read(unsigned kind, unsigned* code = nullptr) {
    TEXT<char16_t> t;
    unsigned c = System.ReadClipboard(&a, nullptr, kind, t, 0);
    if (code) *code = c;
    TEXT<char> u;
    u.Encode(t.data, int(t.count));
    return std::string(u.data, size_t(u.count));
  }
};

TEST_F(Clipboard, TextRoundTrip) {
  TEXT<char16_t> text(u"h\u00e9llo \u4e16");
  ASSERT_EQ(System.WriteClipboard(text, 1, 0, &a), 1);
  unsigned code;
  EXPECT_EQ(Read(1, &code), "h\xc3\xa9llo \xe4\xb8\x96\n");
  // The write passed 0 as its code, and 1046 comes back as the default; a write with 1047 reads
  // back as 1047.
  EXPECT_EQ(code, 1046u);
  EXPECT_EQ(Read(2), "");  // text is not a file list
  EXPECT_EQ(System.WriteClipboard(TEXT<char16_t>(), 1, 0, &a), 0);
}

TEST_F(Clipboard, FileLinesBecomeUrlsAndComeBack) {
  // Three lines give two items: the outer spaces are trimmed and the blank line is skipped, while
  // the space inside "c d" survives as %20.
  TEXT<char16_t> text(u"  /a/b.txt  \n\n/c d/e.txt");
  ASSERT_EQ(System.WriteClipboard(text, 2, 1047, &a), 1);
  const PBRD& board = Headless::PasteboardItems();
  ASSERT_EQ(board.count, 2);
  EXPECT_STREQ(board.items[0].data[TypeFileUrl].data, "file:///a/b.txt");
  EXPECT_STREQ(board.items[1].data[TypeFileUrl].data, "file:///c%20d/e.txt");
  unsigned code;
  EXPECT_EQ(Read(2, &code), "/a/b.txt\n/c d/e.txt\n");
  EXPECT_EQ(code, 1047u);
  EXPECT_EQ(Read(1), "");  // files are not read as text
}

TEST_F(Clipboard, AnOwnerThatGoesAwayIsForgotten) {
  // The next writer must not tell a freed view that it lost the clipboard.
  auto* c = new Recorder;
  Open(*c, AREA(50, 300, 200, 400));
  ASSERT_EQ(System.WriteClipboard(TEXT<char16_t>(u"x"), 1, 0, c), 1);
  EXPECT_EQ(System.clipboardOwner, c);
  Close(*c);
  delete c;
  EXPECT_EQ(System.clipboardOwner, nullptr);
  ASSERT_EQ(System.WriteClipboard(TEXT<char16_t>(u"y"), 1, 0, &a), 1);
  EXPECT_EQ(System.clipboardOwner, &a);
}

TEST_F(Clipboard, AtMostSixtyFourPaths) {
  TEXT<char16_t> text;
  // The lines run from /f0 to /f69, six more than the limit.
  for (int i = 0; i < 70; ++i) {
    char line[32];
    snprintf(line, sizeof line, "/f%d\n", i);
    for (const char* p = line; *p; ++p) text.Append(char16_t(*p));
  }
  System.WriteClipboard(text, 2, 1046, &a);
  EXPECT_EQ(Headless::PasteboardItems().count, 64);
}

TEST_F(Clipboard, ForeignFileIsDecoded) {
  System.ResetClipboard(&a);
  const char* urls[] = {"file:///x/a%20b.txt"};
  Headless::ForeignCopyFiles(urls, 1);
  unsigned code;
  EXPECT_EQ(Read(2, &code), "/x/a b.txt\n");
  EXPECT_EQ(code, 1046u);
  EXPECT_EQ(Read(1, &code), "");  // a file URL with a text type is not text
  // A read that finds nothing of the wanted kind returns code 0.
  EXPECT_EQ(code, 0u);
}

TEST_F(Clipboard, ForeignImageIsNeitherTextNorFiles) {
  const unsigned char png[] = {137, 'P', 'N', 'G', 13, 10, 26, 10, 0};
  Headless::ForeignCopyPng(png, sizeof png);
  EXPECT_EQ(Read(1), "");
  EXPECT_EQ(Read(2), "");
}

TEST_F(Clipboard, OwnerHandOverPosts313) {
  TEXT<char16_t> text(u"x");
  System.WriteClipboard(text, 1, 0, &a);
  System.WriteClipboard(text, 1, 0, &a);
  EXPECT_TRUE(Posted().empty());  // writing twice from A posts nothing
  System.WriteClipboard(text, 1, 0, &b);
  auto posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  // The message goes to the window of the previous owner, a, not to the new writer.
  EXPECT_EQ(posted[0][0], Platform->Number(a.window.window));
  EXPECT_EQ(posted[0][1], 313);
}

TEST_F(Clipboard, ChangeSeenOncePerView) {
  TEXT<char16_t> text(u"x");
  System.WriteClipboard(text, 1, 0, &a);
  EXPECT_EQ(System.HasClipboardChange(&a), 0);
  // A view's own write is no change to it; another view sees the change once, and asking marks it
  // as seen.
  EXPECT_EQ(System.HasClipboardChange(&b), 1);
  EXPECT_EQ(System.HasClipboardChange(&b), 0);
  EXPECT_EQ(System.HasClipboardChange(nullptr), 1);
  Headless::ForeignCopyText("other");
  EXPECT_EQ(System.HasClipboardChange(&a), 1);
}

TEST_F(Clipboard, ResetTellsOwnerAndForgetsCode) {
  TEXT<char16_t> text(u"/p");
  System.WriteClipboard(text, 2, 1047, &a);
  System.ResetClipboard(&b);
  auto posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0][1], 315);
  EXPECT_EQ(System.HasClipboardChange(&b), 0);
  // With the code 0 given after a reset, the read must fall back to 1046 and not to the 1047 of
  // the earlier write.
  System.WriteClipboard(text, 2, 0, nullptr);
  unsigned code;
  EXPECT_EQ(Read(2, &code), "/p\n");
  EXPECT_EQ(code, 1046u);
}

}  // namespace
