/*
 * Checks how font names and font file paths are read: a full name is split into a lower-case
 * family and a style number, and paths are tested for being a collection or for fitting a style.
 */
#include <gtest/gtest.h>

#include <string>

#include "imaging/FreeType.h"

namespace {

std::u16string Text(const TEXT<char16_t>& t) { return std::u16string(t.data, size_t(t.count)); }

}  // namespace

TEST(FontNames, NormalizeFontName) {
  // Style words are stripped from the end, so a leading "Bold" stays in the family. A suffix
  // inside the last word counts too: "Extrabold" leaves "extra" behind.
  struct Case {
    const char16_t* name;
    const char16_t* family;
    // In these cases the last digit follows the weight (4 without a weight word, 7 for bold) and
    // the next one the slant (1 upright, 2 italic, 6 oblique).
    unsigned style;
  } cases[] = {
      {u"DejaVu Sans Condensed Bold Oblique", u"dejavu sans", 0x467},
      {u"Helvetica Neue Bold", u"helvetica", 0x1017},
      {u"Arial-BoldMT", u"arial", 0x1017},
      {u"HelveticaNeue", u"helveticaneue", 0x1014},
      {u"Times New Roman", u"times new", 0x1014},
      {u"  Lato-Heavy Italic ", u"lato", 0x1028},
      {u"", u"", 0x1014},
      {u"Arial Bold", u"arial", 0x1017},
      {u"Bold Arial", u"bold arial", 0x1014},
      {u"Lato Semibold", u"lato", 0x1016},
      {u"Lato Extrabold", u"lato extra", 0x1017},
      {u"Lato Light Expanded", u"lato", 0x4013},
      {u"Gill Sans MT", u"gill sans", 0x1014},
      {u"Optima PS", u"optima", 0x1014},
  };
  for (const Case& c : cases) {
    // NormalizeFontName cuts the name in place, so each case needs its own copy.
    TEXT<char16_t> name(c.name);
    EXPECT_EQ(FREE_TYPE::NormalizeFontName(name), c.style) << std::string(name.data, name.data + name.count);
    EXPECT_EQ(Text(name), std::u16string(c.family));
  }
}

TEST(FontNames, FileNameTests) {
  EXPECT_EQ(FREE_TYPE::IsFontCollection(TEXT<char16_t>(u"Fonts/Menlo.TTC")), 1);
  EXPECT_EQ(FREE_TYPE::IsFontCollection(TEXT<char16_t>(u"Fonts/.ttc")), 0);
  EXPECT_EQ(FREE_TYPE::IsFontCollection(TEXT<char16_t>(u"a.ttc/b.ttf")), 0);
  EXPECT_EQ(FREE_TYPE::IsFontCollection(TEXT<char16_t>(u"b.ttcx")), 0);
  TEXT<char16_t> boldItalic(u"/f/Foo-BoldItalic.ttf");
  EXPECT_EQ(FREE_TYPE::PathMatchesProfile(boldItalic, 0x1064), 0);
  EXPECT_EQ(FREE_TYPE::PathMatchesProfile(boldItalic, 0x1067), 1);
  // A style word in a folder name counts as well.
  EXPECT_EQ(FREE_TYPE::PathMatchesProfile(TEXT<char16_t>(u"/Bold/Foo.ttf"), 0x1017), 1);
  EXPECT_EQ(FREE_TYPE::PathMatchesProfile(TEXT<char16_t>(u"/f/Foo.ttf"), 0x1014), 1);
  EXPECT_EQ(FREE_TYPE::PathMatchesProfile(TEXT<char16_t>(u"/f/Foo-Black.ttf"), 0x1014), 0);
}
