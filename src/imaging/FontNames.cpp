// Font names and style words: free names turned into family keys and style
// words, and the two file-name tests of the system's font search.
#include <cctype>

#include "imaging/FreeType.h"

namespace {

struct STYLE_WORD {
  const char16_t* word;
  unsigned value;
};

// Order matters: the first entry found wins, and a search for bold would also hit the end of
// semibold, so semibold comes first.
const STYLE_WORD Weights[] = {{u"light", FontLight}, {u"regular", FontRegular}, {u"medium", FontMedium},
                              {u"semibold", FontSemibold}, {u"bold", FontBold}, {u"heavy", FontHeavy}};
const STYLE_WORD Slants[] = {{u"roman", FontRoman}, {u"oblique", FontOblique}, {u"italic", FontItalic}};
const STYLE_WORD Stretches[] = {{u"condensed", FontCondensed}, {u"expanded", FontExpanded}};

// The first word of the list found after from; its value, or fallback.
template<int N> unsigned FindWord(const TEXT<char16_t>& t, long from, const STYLE_WORD (&list)[N], unsigned fallback,
                                  long& cut) {
  for (const STYLE_WORD& w : list) {
    long at = t.Find(w.word, from);
    if (at >= 0) {
      // The three searches share cut, which ends as the start of the leftmost word they picked;
      // the family name stops there.
      if (cut < 0 || at < cut) cut = at;
      return w.value;
    }
  }
  return fallback;
}

bool EndsWith(const TEXT<char16_t>& t, const char16_t* s) {
  long n = wstrlen(s);
  return t.count >= n && t.Matches(s, t.count - n, n);
}

void TrimEnd(TEXT<char16_t>& t) {
  long n = t.count;
  while (n > 0 && IsBlank(t.data[n - 1])) n--;
  t.Cut(n);
}

bool ContainsFolded(const TEXT<char16_t>& t, const char* word) {
  long k = long(strlen(word));
  for (long i = 0; i + k <= t.count; i++)
    if (RawMatch(t.data + i, word, k)) return true;
  return false;
}

}  // namespace

// Turns a free name into a lower-case family key, in place, and returns the style taken off it.
// "DejaVu Sans-Bold Oblique" becomes "dejavu sans" with FontBold, FontOblique and FontNormalWidth.
unsigned FREE_TYPE::NormalizeFontName(TEXT<char16_t>& name) {
  if (name.IsEmpty()) return FontStyleDefault;
  for (long i = 0; i < name.count; i++) {
    char16_t& c = name.data[i];
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    if (c == u',' || c == u'\'' || c == u'-') c = u' ';
  }
  TrimEnd(name);
  long lead = 0;
  while (lead < name.count && IsBlank(name.data[lead])) lead++;
  if (lead) name.Discard(0, lead);
  // Style words are looked for only after the first space, so a first word such as light stays
  // part of the family.
  long space = name.Find(u' ');
  if (space < 0) return FontStyleDefault;
  long cut = -1;
  unsigned weight = FindWord(name, space + 1, Weights, FontRegular, cut);
  unsigned slant = FindWord(name, space + 1, Slants, FontRoman, cut);
  unsigned stretch = FindWord(name, space + 1, Stretches, FontNormalWidth, cut);
  if (cut >= 0) {
    name.Cut(cut);
    TrimEnd(name);
  }
  if (name.count > 4 && EndsWith(name, u" neue")) name.Cut(name.count - 5);
  if (name.count > 2) {
    long before = name.count;
    bool mt = EndsWith(name, u" mt");
    if (mt) name.Cut(name.count - 3);
    // The endings come off in this order, so "abc ps mt" loses both and leaves "abc".
    if ((!mt || before >= 6) && name.count > 3 && EndsWith(name, u" ps")) name.Cut(name.count - 3);
  }
  return slant | weight | stretch;
}

// Gives the index after the last dot of the file name, or -1. A slash restarts the search, a
// question mark ends it, and a dot that begins the file name does not count: "fonts.d/a.ttc?1"
// gives 10, ".ttc" gives -1. A negative count reads up to the terminating zero.
long FREE_TYPE::FindFileSuffix(const char16_t* path, long count) {
  if (!path) return -1;
  long start = 0, dot = -1;
  for (long i = 0; (count < 0 || i < count) && path[i] && path[i] != u'?'; i++) {
    if (path[i] == u'/') {
      start = i + 1;
      dot = -1;
    } else if (path[i] == u'.' && i > start) {
      dot = i;
    }
  }
  return dot < 0 ? -1 : dot + 1;
}

int FREE_TYPE::IsFontCollection(const TEXT<char16_t>& path) {
  long at = FindFileSuffix(path.data, path.count);
  if (at < 0) return 0;
  long end = at;
  while (end < path.count && path.data[end] != u'?') end++;
  return end - at == 3 && RawMatch(path.data + at, "ttc", 3) ? 1 : 0;
}

int FREE_TYPE::PathMatchesProfile(const TEXT<char16_t>& path, unsigned style) {
  bool bold = ContainsFolded(path, "bold") || ContainsFolded(path, "heavy") || ContainsFolded(path, "black");
  bool slanted = ContainsFolded(path, "italic") || ContainsFolded(path, "oblique");
  // Both traits must agree, so a plain style refuses a path with bold anywhere in it, even in a
  // folder name. Low four bits of 7 or more mean bold, and either bit of 0x60 means slanted.
  return bold == ((style & 0xF) >= 7) && slanted == ((style & 0x60) != 0) ? 1 : 0;
}
