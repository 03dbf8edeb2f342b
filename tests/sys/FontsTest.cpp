#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "SysTestSupport.h"
#include "TempDir.h"
#include "sys/System.h"

static const unsigned Regular = 4, Bold = 7, Italic = 4 | 0x20;

static std::string Leaf(const TEXT<char16_t>& path) {
  std::string s = Narrow(path);
  return s.substr(s.rfind('/') + 1);
}

TEST(Fonts, FindsDejaVuSansByFamilyAndStyle) {
  unsetenv("FONTDIRS");
  TEXT<char16_t> path;
  if (!Exists("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf")) GTEST_SKIP() << "no DejaVu fonts";
  ASSERT_EQ(SYST::FindFont(u"DejaVu Sans", 0, Bold, 0, path), 1);
  EXPECT_EQ(Leaf(path), "DejaVuSans-Bold.ttf");
  ASSERT_EQ(SYST::FindFont(u"dejavu sans", 0, Regular, 0, path), 1);
  EXPECT_EQ(Leaf(path), "DejaVuSans.ttf");
  // Only the first space may be left out of a file name.
  EXPECT_EQ(SYST::FindFont(u"DejaVu Sans Mono", 0, Bold, 0, path), 0);
  ASSERT_EQ(SYST::FindFont(u"DejaVu", 0, Bold, 0, path), 1);
  EXPECT_EQ(Leaf(path).substr(0, 6), "DejaVu");
}

TEST(Fonts, UnknownFamilyGivesTheFallback) {
  TEXT<char16_t> path;
  EXPECT_EQ(SYST::FindFont(u"No Such Family Anywhere", 0, Regular, 0, path), 0);
  EXPECT_EQ(Narrow(path), "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  EXPECT_EQ(SYST::FindFont(u"", 0, Regular, 0, path), 0);
  EXPECT_EQ(SYST::FindFont(nullptr, 0, Regular, 0, path), 0);
}

TEST(Fonts, TheFallbackKeepsTheWeightAndSlantAskedFor) {
  struct CASE {
    unsigned style;
    const char* file;
  } cases[] = {
      {Regular, "DejaVuSans.ttf"},       {Bold, "DejaVuSans-Bold.ttf"},
      {6, "DejaVuSans-Bold.ttf"},        {9 | 0x10, "DejaVuSans-Bold.ttf"},
      {5, "DejaVuSans.ttf"},             {Italic, "DejaVuSans-Oblique.ttf"},
      {4 | 0x60, "DejaVuSans-Oblique.ttf"}, {Bold | 0x20 | 0x1000, "DejaVuSans-BoldOblique.ttf"},
      {0, "DejaVuSans.ttf"},
  };
  for (const CASE& c : cases) {
    TEXT<char16_t> path;
    EXPECT_EQ(SYST::FindFont(u"No Such Family Anywhere", 0, c.style, 0, path), 0);
    EXPECT_EQ(Leaf(path), c.file) << std::hex << c.style;
    // The file is there to be opened.
    EXPECT_TRUE(Exists(Narrow(path))) << Narrow(path);
  }
}

TEST(Fonts, NameRulesCollectionsAndExtraFolders) {
  TempDir dir;
  std::string extra = dir.file("extra");
  mkdir(extra.c_str(), 0755);
  mkdir(dir.file("more").c_str(), 0755);
  WriteFile(extra + "/QzxAbCdEf.ttf", "");        // both spaces dropped: no
  WriteFile(dir.file("more") + "/QzxAb Cd-Bold.ttf", "");  // bold only
  WriteFile(dir.file("more") + "/QzxAb CdItalic.ttf", "");
  WriteFile(extra + "/Qzxcoll.ttc", "");
  std::string fontdirs = extra + ":" + dir.file("more") + "/:" + extra;
  setenv("FONTDIRS", fontdirs.c_str(), 1);
  TEXT<char16_t> folders;
  SYST::LayFontLocation(folders);
  std::string list = Narrow(folders);
  size_t at = list.find(extra + "/;");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(list.find(extra + "/;", at + 1), std::string::npos);  // not twice
  EXPECT_EQ(list.substr(list.size() - (dir.file("more").size() + 2)), dir.file("more") + "/;");
  EXPECT_EQ(list.find("~"), std::string::npos);

  TEXT<char16_t> path;
  EXPECT_EQ(SYST::FindFont(u"QzxAb Cd Ef", 0, Regular, 0, path), 0) << Narrow(path);
  ASSERT_EQ(SYST::FindFont(u"QzxAb Cd", 0, Bold, 0, path), 1);
  EXPECT_EQ(Leaf(path), "QzxAb Cd-Bold.ttf");
  ASSERT_EQ(SYST::FindFont(u"QzxAb Cd", 0, Italic, 0, path), 1);
  EXPECT_EQ(Leaf(path), "QzxAb CdItalic.ttf");
  ASSERT_EQ(SYST::FindFont(u"QzxAb Cd", 0, Regular, 0, path), 1);  // the rest may run on
  EXPECT_EQ(Leaf(path), "QzxAbCdEf.ttf");
  ASSERT_EQ(SYST::FindFont(u"Qzxcoll", 0, Bold, 0, path), 1);  // a collection, whatever the style
  EXPECT_EQ(Leaf(path), "Qzxcoll.ttc");
}

// A family of many weights in one folder: the face nearest the weight asked
// for, whatever the lengths of the names around it.
TEST(Fonts, TheFaceNearestTheWeightAskedForIsTaken) {
  TempDir dir;
  for (const char* leaf : {"QzwNoSans-Thin.ttf", "QzwNoSans-ExtraLight.ttf", "QzwNoSans-Light.ttf",
                           "QzwNoSans-Regular.ttf", "QzwNoSans-Medium.ttf", "QzwNoSans-Bold.ttf",
                           "QzwNoSans-Black.ttf", "QzwNoSans-LightItalic.ttf", "QzwNoSans-Italic.ttf",
                           "QzwNoSansMono-Regular.ttf"})
    WriteFile(dir.file(leaf), "");
  setenv("FONTDIRS", dir.path().c_str(), 1);
  struct CASE {
    unsigned style;
    const char* leaf;
  } cases[] = {
      {Regular, "QzwNoSans-Regular.ttf"},
      {Bold, "QzwNoSans-Bold.ttf"},
      {Italic, "QzwNoSans-Italic.ttf"},
      {0x1013, "QzwNoSans-Light.ttf"},
      {0x1015, "QzwNoSans-Medium.ttf"},
      {0x1018, "QzwNoSans-Black.ttf"},
  };
  for (const CASE& c : cases) {
    TEXT<char16_t> path;
    ASSERT_EQ(SYST::FindFont(u"QzwNo Sans", 0, c.style, 0, path), 1) << c.leaf;
    EXPECT_EQ(Leaf(path), c.leaf);
  }
  unsetenv("FONTDIRS");
}

TEST(Fonts, FamilyListMarksStyles) {
  LIST<TEXT<char16_t> > families;
  TEXT<char16_t> stale = T("stale");
  families.AppendItem(&stale);
  int any = SYST::MakeFontList(families);
  if (!any) GTEST_SKIP() << "fontconfig knows no fonts";
  bool found = false;
  for (auto it = families.Top(); it; ++it) {
    EXPECT_NE(Narrow(*it), "stale");
    if (Narrow(*it) == "DejaVu Sans") {
      found = true;
      EXPECT_EQ(it.Remarks() & 3u, 3u);  // regular and bold members
      EXPECT_TRUE(it.Remarks() & 4u);
    }
  }
  EXPECT_TRUE(found || !Exists("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"));
}

// A family without a file of the weight or slant asked for gives one of its
// own files, not the standard family: a file of the slant asked for first,
// then the nearest weight; a file of the very style in a later folder still
// wins.
TEST(Fonts, AFamilyLackingTheStyleGivesItsOwnNearestFile) {
  TempDir dir;
  mkdir(dir.file("a").c_str(), 0755);
  mkdir(dir.file("b").c_str(), 0755);
  for (const char* leaf : {"a/QzyOne-Regular.ttf", "a/QzyOne-Italic.ttf", "a/QzyOne-Light.ttf", "a/QzyTwo.ttf",
                           "a/QzyThree.ttf", "b/QzyThree-Bold.ttf", "b/QzyTwo-Thin.ttf"})
    WriteFile(dir.file(leaf), "");
  std::string fontdirs = dir.file("a") + ":" + dir.file("b");
  setenv("FONTDIRS", fontdirs.c_str(), 1);
  struct CASE {
    const char16_t* family;
    unsigned style;
    const char* leaf;
  } cases[] = {
      {u"QzyOne", Bold, "QzyOne-Regular.ttf"},
      {u"QzyOne", Bold | 0x20, "QzyOne-Italic.ttf"},
      {u"QzyOne", Bold | 0x60, "QzyOne-Italic.ttf"},
      {u"QzyTwo", Bold | 0x20, "QzyTwo.ttf"},  // the first folder holding the family
      {u"QzyThree", Bold, "QzyThree-Bold.ttf"},
      {u"QzyThree", Italic, "QzyThree.ttf"},
  };
  for (const CASE& c : cases) {
    TEXT<char16_t> path;
    EXPECT_EQ(SYST::FindFont(c.family, 0, c.style, 0, path), 1) << c.leaf;
    EXPECT_EQ(Leaf(path), c.leaf) << std::hex << c.style;
  }
  unsetenv("FONTDIRS");
}

// The folders are read once and again when one of them changes: a face
// added after a first look is found, one taken away is no longer given.
TEST(Fonts, FacesAddedOrRemovedLaterAreSeen) {
  TempDir dir;
  setenv("FONTDIRS", dir.path().c_str(), 1);
  // A folder time of its own, well in the past, for each state of the folder.
  auto stamp = [&](time_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.path().c_str(), times, 0), 0);
  };
  stamp(1000000000);
  TEXT<char16_t> path;
  EXPECT_EQ(SYST::FindFont(u"QzyLate Sans", 0, Regular, 0, path), 0);
  EXPECT_EQ(SYST::FindFont(u"QzyLate Sans", 0, Regular, 0, path), 0);
  WriteFile(dir.file("QzyLateSans-Regular.ttf"), "");
  stamp(1000000100);
  ASSERT_EQ(SYST::FindFont(u"QzyLate Sans", 0, Regular, 0, path), 1);
  EXPECT_EQ(Leaf(path), "QzyLateSans-Regular.ttf");
  ASSERT_EQ(unlink(dir.file("QzyLateSans-Regular.ttf").c_str()), 0);
  stamp(1000000200);
  EXPECT_EQ(SYST::FindFont(u"QzyLate Sans", 0, Regular, 0, path), 0);
  unsetenv("FONTDIRS");
}
