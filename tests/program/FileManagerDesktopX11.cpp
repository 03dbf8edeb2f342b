// The file manager follows the desktop it runs on, seen through the real
// program under X: the interface language of each start's locale, emoji in
// file names, openers the system associates after the first run, and the
// application chosen through "Open With...".
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramUnderX.h"
#include "TestOpener.h"

namespace {

using SHOT = PROGRAM_UNDER_X::SHOT;

constexpr const char* FileManagerTitle = "Velunor  : :";
// Where the first window (750 x 500) shows its column headers, its Open
// button and the names of its listing.
constexpr int HeaderLeft = 160, HeaderTop = 48, HeaderRight = 749, HeaderBottom = 66;
constexpr int OpenLeft = 635, OpenTop = 426, OpenRight = 740, OpenBottom = 454;
constexpr int NameLeft = 188, NameRight = 445, ListTop = 67, ListBottom = 408, RowPitch = 22;
constexpr int Ink = 96;  // a pixel darker than this is text

bool Dark(uint32_t px) { return ((px >> 16 & 255) * 77 + (px >> 8 & 255) * 150 + (px & 255) * 29) >> 8 < Ink; }

// Row i of the listing: its top and bottom pixel rows.
std::pair<int, int> Row(int i) { return {ListTop + RowPitch * i, ListTop + RowPitch * (i + 1) - 1}; }

// The right end of the text of a row in the name column; with `grey`, of
// any neutral grey darker than the ground too (thin strokes drawn light).
int InkRight(const SHOT& s, std::pair<int, int> row, bool grey = false) {
  int right = -1;
  for (int y = row.first; y <= row.second; ++y)
    for (int x = NameLeft; x < NameRight; ++x) {
      uint32_t px = s.At(x, y);
      int r = px >> 16 & 255, g = px >> 8 & 255, b = px & 255;
      bool neutral = grey && r - g < 16 && g - r < 16 && g - b < 16 && b - g < 16 && g < 200;
      if ((Dark(px) || neutral) && x > right) right = x;
    }
  return right;
}

// The last row of the listing with text in the name column.
int LastRow(const SHOT& s) {
  int last = -1;
  for (int i = 0; ListTop + RowPitch * (i + 1) <= ListBottom; ++i)
    if (InkRight(s, Row(i)) >= 0) last = i;
  return last;
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The header and the Open button: texts of the interface, no file's data.
std::vector<SHOT> InterfaceTexts(PROGRAM_UNDER_X& p, const PROGRAM_UNDER_X::OPTIONS& o) {
  std::vector<SHOT> texts;
  if (!p.StartProgram(o)) return texts;
  Window fm = p.WaitForWindow(FileManagerTitle);
  if (fm) {
    SHOT s = p.Settled(fm);
    texts.push_back(s.Cut(HeaderLeft, HeaderTop, HeaderRight, HeaderBottom));
    texts.push_back(s.Cut(OpenLeft, OpenTop, OpenRight, OpenBottom));
  }
  p.Stop();
  return texts;
}

// An English first run does not hold the language: the next start under a
// German locale speaks German, as the German option does.
TEST(FileManagerDesktop, LocaleOfEachStartGivesTheLanguage) {
  PROGRAM_UNDER_X p;
  PROGRAM_UNDER_X::OPTIONS english;
  english.env = {"LANG=C"};
  ASSERT_TRUE(p.Start(english));
  p.Stop();  // the first run: the settings file made in English
  std::vector<SHOT> first = InterfaceTexts(p, english);
  PROGRAM_UNDER_X::OPTIONS german;
  german.env = {"LANG=de_DE.UTF-8"};
  std::vector<SHOT> localized = InterfaceTexts(p, german);
  PROGRAM_UNDER_X::OPTIONS option;
  option.env = {"LANG=C"};
  option.args = {"-lde"};
  std::vector<SHOT> chosen = InterfaceTexts(p, option);
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(localized.size(), 2u);
  ASSERT_EQ(chosen.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    double english = PROGRAM_UNDER_X::Difference(first[i], localized[i]);
    double german = PROGRAM_UNDER_X::Difference(chosen[i], localized[i]);
    EXPECT_GT(english, 0.05);  // not the English texts but the German ones
    EXPECT_LT(german, english / 4);
  }
}

// A character beyond the first plane in a file name is one glyph: four
// rockets take the room of four characters, not of the eight replacement
// marks their surrogate halves would draw.
TEST(FileManagerDesktop, EmojiInANameIsOneGlyphEach) {
  PROGRAM_UNDER_X p;
  std::string data = p.tmp.file("home/.velunor/");
  ASSERT_EQ(0, mkdir(p.tmp.file("home").c_str(), 0700));
  ASSERT_EQ(0, mkdir(data.c_str(), 0700));
  const std::string rocket = "\xF0\x9F\x9A\x80", mark = "\xEF\xBF\xBD";
  std::string rockets, four, eight;
  for (int i = 0; i < 4; ++i) rockets += rocket, four += mark, eight += mark + mark;
  // Digits first: listed in this order, after the program's own folders.
  WriteFile(data + "1" + rockets, "");
  WriteFile(data + "2" + four, "");
  WriteFile(data + "3" + eight, "");
  PROGRAM_UNDER_X::OPTIONS o;
  o.env = {"LANG=C.UTF-8"};
  ASSERT_TRUE(p.Start(o));
  Window fm = p.WaitForWindow(FileManagerTitle);
  ASSERT_NE(fm, 0u);
  SHOT s = p.Settled(fm);
  p.Stop();
  // Rows 0 to 3 are the program's folders fmd, icn, net and wds.
  int r = InkRight(s, Row(4), true), f = InkRight(s, Row(5)), e = InkRight(s, Row(6));
  ASSERT_LT(f, e);
  EXPECT_LT(r, f + (e - f) / 2) << "rockets end at " << r << ", four marks at " << f << ", eight at " << e;
  EXPECT_GT(r, f - (e - f) / 2) << "rockets end at " << r << ", four marks at " << f << ", eight at " << e;
  EXPECT_NE(s.Cut(NameLeft, Row(4).first, NameRight, Row(4).second + 1).argb,
            s.Cut(NameLeft, Row(6).first, NameRight, Row(6).second + 1).argb);
}

// An application associated with a type after the first run (a .desktop
// file and mimeapps.list in the user's own folders) opens files of that
// type on a double click at the next start.
TEST(FileManagerDesktop, OpenerAddedAfterTheFirstRunOpensItsType) {
  PROGRAM_UNDER_X p;
  PROGRAM_UNDER_X::OPTIONS o;
  o.env = {"LANG=C.UTF-8"};
  ASSERT_TRUE(p.Start(o));
  ASSERT_NE(p.WaitForWindow(FileManagerTitle), 0u);
  p.Stop();

  std::string home = p.tmp.file("home/"), opened = p.tmp.file("opened.txt");
  InstallTestOpener(p, opened, "Default Applications");
  std::string document = home + ".velunor/zz.vtst";  // listed last
  WriteFile(document, "notes");

  ASSERT_TRUE(p.StartProgram(o));
  Window fm = p.WaitForWindow(FileManagerTitle);
  ASSERT_NE(fm, 0u);
  SHOT s = p.Settled(fm);
  int last = LastRow(s);
  ASSERT_GE(last, 0);
  p.Focus(fm);
  p.DoubleClick(fm, NameLeft + 20, (Row(last).first + Row(last).second) / 2);
  EXPECT_EQ(OpenedPath(p, opened), document);
  p.Stop();
}

// "Open With..." from a file's context menu lists the applications the
// system knows (here only the user's own, the system's folders emptied); the
// one chosen from its list starts with the file's path.
TEST(FileManagerDesktop, OpenWithFromTheContextMenuStartsTheChosenApplication) {
  PROGRAM_UNDER_X p;
  std::string opened = p.tmp.file("opened.txt"), none = p.tmp.file("no-data");
  mkdir(none.c_str(), 0755);
  mkdir(p.tmp.file("with").c_str(), 0755);
  InstallTestOpener(p, opened, "Added Associations");
  std::string document = p.tmp.file("with/only.vtst");
  WriteFile(document, "notes");

  PROGRAM_UNDER_X::OPTIONS o;
  o.env = {"LANG=C.UTF-8", "XDG_DATA_DIRS=" + none};
  ASSERT_TRUE(p.Start(o));
  Window fm = p.WaitForWindow(FileManagerTitle);
  ASSERT_NE(fm, 0u);
  ASSERT_TRUE(p.ShowFolder(fm, p.tmp.file("with")));
  SHOT before = p.Settled(fm);
  ASSERT_EQ(LastRow(before), 0);
  int rowMiddle = (Row(0).first + Row(0).second) / 2;
  p.Click(fm, NameLeft + 20, rowMiddle, 3);
  std::vector<Window> shown;
  ASSERT_TRUE(p.WaitFor("the context menu", [&] { return (shown = p.PullDowns()).size() == 1; }));
  PROGRAM_UNDER_X::BOX menu = p.Frame(shown[0]), list;
  for (const char* k : {"Down", "Down", "Down", "Return"}) p.Key(k);  // Properties, Open, Open With
  ASSERT_TRUE(p.WaitFor("the chooser's list", [&] {
    for (Window w : p.PullDowns()) {
      list = p.Frame(w);
      if (list.x != menu.x || list.y != menu.y || list.height != menu.height) return true;
    }
    return false;
  }));
  PROGRAM_UNDER_X::BOX window = p.Frame(fm);
  EXPECT_GE(list.y, window.y + Row(0).first);  // hung from the file's row
  EXPECT_LT(list.y, window.y + Row(2).first);
  p.Key("Down");  // the only application
  p.Key("Return");
  EXPECT_EQ(OpenedPath(p, opened), document);
  p.Stop();
}

}  // namespace
