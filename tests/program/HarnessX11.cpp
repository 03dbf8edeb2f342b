// The end-to-end harness against the real program: its windows are found
// and named, typed keys reach a field, its pixels and the clipboard are read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <string>

#include "ProgramUnderX.h"

namespace {

TEST(Harness, AFolderTypedIntoTheLocationFieldIsShown) {
  PROGRAM_UNDER_X p;
  ASSERT_TRUE(p.Start({}));
  Window fm = p.WaitForWindow("Velunor  : :");
  ASSERT_NE(fm, 0u);
  std::string folder = p.tmp.file("typed-1234");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));

  PROGRAM_UNDER_X::SHOT before = p.Shot(fm);
  ASSERT_GT(before.width, 0);
  bool uniform = true;
  for (uint32_t px : before.argb) uniform = uniform && px == before.argb[0];
  EXPECT_FALSE(uniform) << "the first window shows nothing";

  EXPECT_TRUE(p.ShowFolder(fm, folder));
  p.Stop();
}

TEST(Harness, TextPutOnTheClipboardIsReadBack) {
  PROGRAM_UNDER_X p;
  ASSERT_TRUE(p.Start({}));
  ASSERT_NE(p.WaitForWindow("Velunor  : :"), 0u);
  p.SetClipboard("pasted \xC3\xA9t\xC3\xA9");
  EXPECT_EQ("pasted \xC3\xA9t\xC3\xA9", p.Selection());
  std::vector<std::string> targets = p.SelectionTargets();
  EXPECT_NE(std::find(targets.begin(), targets.end(), "UTF8_STRING"), targets.end());
  p.Stop();
}

}  // namespace
