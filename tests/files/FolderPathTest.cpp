// Cleaning typed folder paths and the segment helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "files/FolderPath.h"

namespace {

// Folds both outcomes into one string, the cleaned path or "<fail>" when CleanFolderPath returns
// false, so a refusal is just another row of the table.
std::u16string Clean(const char16_t* path, const char16_t* current) {
  TEXT<char16_t> out, cur(current);
  if (!CleanFolderPath(path, -1, cur, out)) return u"<fail>";
  return std::u16string(out.data);
}

TEST(FolderPath, Cleaning) {
  // The "~" rows resolve against HOME, and the final 1 replaces a value already set. With the root
  // as home, "~/x" must give "/x", not "//x".
  setenv("HOME", "/", 1);  // an existing home folder
  const struct {
    const char16_t* path;
    const char16_t* current;
    const char16_t* expected;
  } cases[] = {
      {u"~/x", u"/w/", u"/x"},
      {u"~", u"/w/", u"/"},
      {u"./x", u"/w/v/", u"/w/v/x"},
      {u".", u"/w/v/", u"/w/v"},
      {u"../x", u"/w/v/", u"/w/x"},
      {u"..", u"/w/v/", u"/w"},
      {u"/a/b/../c", u"/", u"/a/c"},
      {u"/a/./b/.", u"/", u"/a/b"},
      {u"file:///tmp", u"/", u"/tmp"},
      {u"/a/b/..", u"/", u"/a"},
      {u"/..", u"/", u"/"},
      {u"/a/../../b", u"/", u"/b"},
      {u"/x//", u"/", u"/x"},
      {u"/", u"/", u"/"},
      {u"sub/deeper", u"/w/", u"/w/sub/deeper"},
      {u".profile", u"/w/", u"/w/.profile"},
      {u"", u"/w/", u"<fail>"},
  };
  // The message narrows the path unit by unit, which is enough because the table's paths are plain
  // ASCII.
  for (const auto& c : cases) EXPECT_EQ(Clean(c.path, c.current), c.expected) << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path));
}

TEST(FolderPath, ParentsAndSlashes) {
  TEXT<char16_t> parent;
  EXPECT_TRUE(LayParentFolder(TEXT<char16_t>(u"/a/b/c/"), parent));
  // The parent keeps its closing slash, unlike the cleaned paths above, which lose theirs.
  EXPECT_EQ(std::u16string(parent.data), u"/a/b/");
  EXPECT_FALSE(LayParentFolder(TEXT<char16_t>(u"/"), parent));
  // A '?' ends the part that counts.
  EXPECT_TRUE(LayParentFolder(TEXT<char16_t>(u"/a/x?y/b/"), parent));
  // Slashes after the '?' don't count, which leaves "/a/" as the last closed segment, and its
  // parent is "/".
  EXPECT_EQ(std::u16string(parent.data), u"/");
  EXPECT_EQ(CountSlashes(TEXT<char16_t>(u"/a/b/")), 3);
}

}  // namespace
