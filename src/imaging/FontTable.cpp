// The fonts shipped in "fnt/" beside the executable.
#include "imaging/FreeType.h"

namespace {
// Style words of the normal width.
constexpr unsigned Upright(unsigned weight) { return FontNormalWidth | FontRoman | weight; }
// Also used for the files named Italic, so these rows carry one slant word whatever the file is
// called.
constexpr unsigned Sloped(unsigned weight) { return FontNormalWidth | FontOblique | weight; }
}  // namespace

// The family keys are lower case and free of style words, the form NormalizeFontName leaves. The
// condensed rows spell their style out: the last digit is 4 for regular and 7 for bold, the middle
// one 1 for upright and 6 for oblique, which fits the masks in PathMatchesProfile. FontTableCount
// must keep step with the rows: more rows than the count do not compile, and fewer leave zeroed
// entries with null names at the end.
const FONT_ENTRY InternalFontTable[FontTableCount] = {
    {u"dejavu sans", 2, Upright(FontRegular), u"dejavu/DejaVuLGCSans.ttf"},
    {u"dejavu sans", 2, Upright(FontBold), u"dejavu/DejaVuLGCSans-Bold.ttf"},
    {u"dejavu sans", 2, Sloped(FontRegular), u"dejavu/DejaVuLGCSans-Oblique.ttf"},
    {u"dejavu sans", 2, Sloped(FontBold), u"dejavu/DejaVuLGCSans-BoldOblique.ttf"},
    {u"dejavu sans", 2, 0x414, u"dejavu/DejaVuLGCSansCondensed.ttf"},
    {u"dejavu sans", 2, 0x417, u"dejavu/DejaVuLGCSansCondensed-Bold.ttf"},
    {u"dejavu sans", 2, 0x464, u"dejavu/DejaVuLGCSansCondensed-Oblique.ttf"},
    {u"dejavu sans", 2, 0x467, u"dejavu/DejaVuLGCSansCondensed-BoldOblique.ttf"},
    {u"dejavu serif", 1, Upright(FontRegular), u"dejavu/DejaVuLGCSerif.ttf"},
    {u"dejavu serif", 1, Upright(FontBold), u"dejavu/DejaVuLGCSerif-Bold.ttf"},
    {u"dejavu serif", 1, Sloped(FontRegular), u"dejavu/DejaVuLGCSerif-Italic.ttf"},
    {u"dejavu serif", 1, Sloped(FontBold), u"dejavu/DejaVuLGCSerif-BoldItalic.ttf"},
    {u"dejavu mono", 3, Upright(FontRegular), u"dejavu/DejaVuLGCMono.ttf"},
    {u"dejavu mono", 3, Upright(FontBold), u"dejavu/DejaVuLGCMono-Bold.ttf"},
    {u"dejavu mono", 3, Sloped(FontRegular), u"dejavu/DejaVuLGCMono-Oblique.ttf"},
    {u"dejavu mono", 3, Sloped(FontBold), u"dejavu/DejaVuLGCMono-BoldOblique.ttf"},
    {u"lato", 2, Upright(FontThin), u"lato/Lato-Thin.ttf"},
    {u"lato", 2, Sloped(FontThin), u"lato/Lato-ThinItalic.ttf"},
    {u"lato", 2, Upright(FontLight), u"lato/Lato-Light.ttf"},
    {u"lato", 2, Sloped(FontLight), u"lato/Lato-LightItalic.ttf"},
    {u"lato", 2, Upright(FontRegular), u"lato/Lato-Regular.ttf"},
    {u"lato", 2, Sloped(FontRegular), u"lato/Lato-Italic.ttf"},
    {u"lato", 2, Upright(FontMedium), u"lato/Lato-Medium.ttf"},
    {u"lato", 2, Sloped(FontMedium), u"lato/Lato-MediumItalic.ttf"},
    {u"lato", 2, Upright(FontSemibold), u"lato/Lato-Semibold.ttf"},
    {u"lato", 2, Sloped(FontSemibold), u"lato/Lato-SemiboldItalic.ttf"},
    {u"lato", 2, Upright(FontBold), u"lato/Lato-Bold.ttf"},
    {u"lato", 2, Sloped(FontBold), u"lato/Lato-BoldItalic.ttf"},
    {u"lato", 2, Upright(FontHeavy), u"lato/Lato-Heavy.ttf"},
    {u"lato", 2, Sloped(FontHeavy), u"lato/Lato-HeavyItalic.ttf"},
    {u"hanazono", 1, Upright(FontRegular), u"hanazono/HanaMinA.ttf"},
    {u"yeonsung", 1, Upright(FontRegular), u"yeonsung/bmyeonsung.ttf"},
};

namespace {
// The name is plain char because RawMatch compares such a string with UTF-16 text; family repeats
// the spelling of a key in InternalFontTable and has to change together with it.
struct GENERIC_FAMILY {
  const char* name;
  const char16_t* family;
};
// The generic families of style sheets and pictures, drawn in the shipped faces.
const GENERIC_FAMILY GenericFamilies[] = {
    {"serif", u"dejavu serif"},     {"sans-serif", u"dejavu sans"}, {"monospace", u"dejavu mono"},
    {"cursive", u"dejavu serif"},   {"fantasy", u"dejavu sans"},    {"system-ui", u"dejavu sans"},
    {"ui-serif", u"dejavu serif"},  {"ui-sans-serif", u"dejavu sans"}, {"ui-monospace", u"dejavu mono"},
};
}  // namespace

// Gives the family key for a generic name, so "ui-serif" yields "dejavu serif", and null for a
// null or unknown name. The result points to a string literal: it stays valid and must not be
// freed.
const char16_t* ShippedGenericFamily(const char16_t* family) {
  if (!family) return nullptr;
  long n = wstrlen(family);
  // The lengths must be equal before the characters are compared; otherwise "serif" would also
  // match the start of a longer name such as "serif pro", and a short name could be read past its
  // end.
  for (const GENERIC_FAMILY& g : GenericFamilies)
    if (long(strlen(g.name)) == n && RawMatch(family, g.name, n)) return g.family;
  return nullptr;
}
