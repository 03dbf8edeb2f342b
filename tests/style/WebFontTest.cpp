// Web fonts: @font-face rules into faces and families, local faces from the
// installed-font lookup, and the family and files chosen for a wanted face.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../html/HtmlKit.h"
#include "html/HtmlElement.h"
#include "style/StyleManager.h"

namespace {

// Checks how @font-face rules and family names become numbered faces, and how a family and its
// files are picked for a wanted face. SetUp gives the manager two hooks: Link records each address
// asked for, and Local answers from the installed list, so the tests need no network or system
// font. Sheet runs text through Analyze, after which faces are read by number, starting at 1. A
// face with an address stays unready until MarkFontReady is called.
class WebFonts : public ::testing::Test {
protected:
  AtomTable atoms;
  STYL_MNGR m;
  HTML_ELMT owner;
  std::vector<std::string> fetched;   // addresses handed to the page
  std::vector<std::u16string> installed;  // families the lookup finds
  int documents = 0;

  static DCMT* Link(void* context, const TEXT<char>& address, unsigned) {
    auto* self = static_cast<WebFonts*>(context);
    self->fetched.emplace_back(address.data, size_t(address.count));
    // Any non-null pointer stands for the page's document; it is never read.
    return reinterpret_cast<DCMT*>(&self->documents);
  }
  static unsigned Local(void* context, const TEXT<char16_t>& family) {
    auto* self = static_cast<WebFonts*>(context);
    for (const auto& f : self->installed)
      if (f == std::u16string(family.data, size_t(family.count))) return STYL_FACE_SYSTEM;
    return 0;
  }
  void SetUp() override {
    owner.ordinal = HTML_STYLE_ORDER_FIRST;
    m.Configure(&atoms.table);
    m.baseAddress = TEXT<char>("http://example.com/css/site.css");
    // Both hooks must be in place before Analyze runs, since faces are registered and addresses
    // fetched during it.
    m.linkedFontHook = Link;
    m.linkedFontContext = this;
    m.localFontHook = Local;
    m.localFontContext = this;
  }
  void Sheet(const char16_t* text) {
    TEXT<char16_t> t(text);
    m.Analyze(t, nullptr, &owner, -1, nullptr, CSS_PARSE_AUTHOR_SHEET);
  }
  // The descriptor of the only face an @font-face block registers.
  unsigned Descriptor(const char16_t* descriptors) {
    STYL_MNGR fresh;
    fresh.Configure(&atoms.table);
    fresh.baseAddress = m.baseAddress;
    fresh.linkedFontHook = Link;
    fresh.linkedFontContext = this;
    std::u16string text = u"@font-face{font-family: Face; src: url(f.woff2);" + std::u16string(descriptors) + u"}";
    TEXT<char16_t> t(text.c_str());
    HTML_ELMT o;
    fresh.Analyze(t, nullptr, &o, -1, nullptr, CSS_PARSE_AUTHOR_SHEET);
    return fresh.LayFaceCount() == 1 ? fresh.LayFace(1)->descriptor : 0xDEAD;
  }
};

TEST_F(WebFonts, TwoRulesOfOneFamilyMakeTwoFaces) {
  Sheet(u"@font-face{font-family: 'Open Sans'; src: url(a.woff) format('woff'); font-weight: 400}"
        u"@font-face{font-family: 'Open Sans'; src: url(b.woff); font-weight: bold}"
        u"p{font-family: 'Open Sans'}");
  ASSERT_EQ(m.LayFaceCount(), 2u);
  EXPECT_EQ(m.LayFace(1)->family, 1u);
  EXPECT_EQ(m.LayFace(2)->family, 1u);
  EXPECT_EQ(m.LayFace(1)->descriptor & STYL_FACE_WEIGHT_MASK, 4u);
  EXPECT_EQ(m.LayFace(2)->descriptor & STYL_FACE_WEIGHT_MASK, 7u);
  ASSERT_EQ(fetched.size(), 2u);
  EXPECT_EQ(fetched[0], "http://example.com/css/a.woff");
  EXPECT_EQ(m.LayFace(1)->format, unsigned(STYL_FONT_FORMAT_WOFF));
  // The style value names the family by its first face.
  EXPECT_EQ(m.RegisterFont(TEXT<char16_t>(u"open sans")), 1u);
}

TEST_F(WebFonts, LocalFaceFirstWhenNamedBeforeItsRule) {
  // Lower case, because Local compares exactly and the sheet's Gentium must match this entry; the
  // manager hands over the name in lower case.
  installed = {u"gentium"};
  Sheet(u"p{font-family: Gentium} @font-face{font-family: Gentium; src: url(g.ttf)}");
  // Naming the family in p already made face 1 from the installed font; the rule after it adds the
  // download as face 2 of the same family.
  ASSERT_EQ(m.LayFaceCount(), 2u);
  EXPECT_TRUE(m.LayFace(1)->address.IsEmpty());
  EXPECT_TRUE(m.LayFace(1)->ready);
  EXPECT_EQ(m.LayFace(1)->kind, unsigned(STYL_FACE_SYSTEM));
  EXPECT_EQ(m.LayFace(2)->family, 1u);
  EXPECT_FALSE(m.LayFace(2)->ready);  // until the page reports the download
}

TEST_F(WebFonts, BestSourceWins) {
  // In these cases woff2 beats woff in either order. A format() hint stands in for a missing
  // extension, and the extension is recognised whatever its case and despite a query after it.
  struct CASE {
    const char16_t* src;
    const char* chosen;  // null: no face
  } const cases[] = {
      {u"url(a.woff) format('woff'), url(b.woff2) format('woff2')", "http://example.com/css/b.woff2"},
      {u"url(b.woff2), url(a.woff)", "http://example.com/css/b.woff2"},
      {u"url(a.otf)", nullptr},
      {u"url(a.eot)", nullptr},
      {u"url(x) format('truetype')", "http://example.com/css/x"},
      {u"url(/f/a.TTF?v=2)", "http://example.com/f/a.TTF?v=2"},
      {u"local(Arial)", nullptr},
  };
  for (const CASE& c : cases) {
    // The list belongs to the fixture and would otherwise carry the previous case's address into
    // the size check below.
    fetched.clear();
    STYL_MNGR fresh;
    fresh.Configure(&atoms.table);
    fresh.baseAddress = m.baseAddress;
    fresh.linkedFontHook = Link;
    fresh.linkedFontContext = this;
    std::u16string text = u"@font-face{font-family: F; src: " + std::u16string(c.src) + u"}";
    TEXT<char16_t> t(text.c_str());
    HTML_ELMT o;
    fresh.Analyze(t, nullptr, &o, -1, nullptr, CSS_PARSE_AUTHOR_SHEET);
    std::string name(c.src, c.src + std::char_traits<char16_t>::length(c.src));
    if (!c.chosen) {
      EXPECT_EQ(fresh.LayFaceCount(), 0u) << name;
      continue;
    }
    // One fetch even when two sources are listed: the loser is not requested.
    ASSERT_EQ(fetched.size(), 1u) << name;
    EXPECT_EQ(fetched[0], c.chosen) << name;
  }
}

TEST_F(WebFonts, Descriptors) {
  struct CASE {
    const char16_t* text;
    // Also covers bits that must be clear: the unicode-range row includes Greek in the mask to
    // prove that Latin and Cyrillic ranges leave it unset.
    unsigned mask;
    unsigned expected;
  } const cases[] = {
      {u"font-weight: 650", STYL_FACE_WEIGHT_MASK, 7},
      {u"font-weight: 100", STYL_FACE_WEIGHT_MASK, 1},
      {u"font-weight: 400", STYL_FACE_WEIGHT_MASK, 4},
      {u"font-weight: bold", STYL_FACE_WEIGHT_MASK, 7},
      {u"font-style: italic", STYL_FACE_SLANT_MASK, STYL_FACE_ITALIC},
      {u"font-style: oblique", STYL_FACE_SLANT_MASK, STYL_FACE_OBLIQUE},
      {u"font-stretch: condensed", STYL_FACE_STRETCH_MASK, 0x400},
      {u"font-stretch: 75%", STYL_FACE_STRETCH_MASK, 0x1000},
      {u"font-stretch: ultra-expanded", STYL_FACE_STRETCH_MASK, 0x10000},
      {u"unicode-range: U+0000-00FF, U+0400-045F", STYL_FACE_LATIN | STYL_FACE_GREEK | STYL_FACE_CYRILLIC,
       STYL_FACE_LATIN | STYL_FACE_CYRILLIC},
  };
  for (const CASE& c : cases) {
    std::string name(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    EXPECT_EQ(Descriptor(c.text) & c.mask, c.expected) << name;
  }
}

TEST_F(WebFonts, InstanceNearestToTheWantedFace) {
  struct FACE {
    unsigned descriptor;
    const char16_t* file;
  };
  // Builds a manager holding the listed faces as family 1 and marks each ready, so that it can be
  // chosen; the caller deletes it.
  auto family = [&](std::initializer_list<FACE> list) {
    STYL_MNGR* f = new STYL_MNGR;
    f->linkedFontHook = Link;
    f->linkedFontContext = this;
    int k = 0;
    for (const FACE& face : list) {
      std::string address = "http://e/" + std::to_string(k++);
      TEXT<char> a(address.c_str());
      unsigned n = f->RegisterFont(TEXT<char16_t>(u"fam"), face.descriptor, STYL_FONT_FORMAT_WOFF2, &a, nullptr, nullptr);
      f->MarkFontReady(n, TEXT<char16_t>(face.file));
    }
    return f;
  };
  // Joins the chosen files in slot order, skipping empty slots; the names are copied, so the
  // result outlives the manager.
  auto chosen = [](STYL_MNGR* f, unsigned wanted) {
    const TEXT<char16_t>* files[STYL_FONT_INSTANCES] = {};
    std::string out;
    if (!f->ChooseFontInstance(1, wanted, files)) return std::string("none");
    for (auto* t : files)
      if (t) out += (out.empty() ? "" : " ") + Utf8(*t);
    return out;
  };
  STYL_MNGR* weights = family({{0x1014, u"w4"}, {0x1016, u"w6"}});
  // Weight is the lowest digit: 5 lies midway between 4 and 6, and the heavier face is expected.
  EXPECT_EQ(chosen(weights, 0x1015), "w6");
  EXPECT_EQ(chosen(weights, 0x1014), "w4");
  STYL_MNGR* slants = family({{0x1014, u"normal"}, {0x1064, u"oblique"}});
  EXPECT_EQ(chosen(slants, 0x1024), "normal");
  STYL_MNGR* stretches = family({{0x0414, u"condensed"}, {0x4014, u"expanded"}, {0x0414 | STYL_FACE_LATIN, u"latin"}});
  // Each width is one bit: 0x0400 and 0x4000 both lie two places from the wanted 0x1000, and the
  // narrower wins. The face limited to Latin comes before the unrestricted one of the same width,
  // so two files are returned.
  EXPECT_EQ(chosen(stretches, 0x1014), "latin condensed");
  STYL_MNGR none;
  EXPECT_EQ(chosen(&none, 0x1014), "none");
  delete weights;
  delete slants;
  delete stretches;
}

TEST_F(WebFonts, FamilyChoice) {
  installed = {u"b"};
  unsigned a = m.RegisterFont(TEXT<char16_t>(u"a"));
  unsigned b = m.RegisterFont(TEXT<char16_t>(u"b"));
  unsigned c = m.RegisterFont(TEXT<char16_t>(u"c"));
  // Zero ends a list, so the b behind it in none is not reached.
  const unsigned ab[] = {a, b, 0, 0}, ac[] = {a, c, 0, 0}, none[] = {0, b, 0, 0};
  // b is installed and a is not, so the later name wins; with neither available, as in ac, the
  // first name is returned.
  EXPECT_EQ(m.ChooseFontFace(ab), b);
  EXPECT_EQ(m.ChooseFontFace(ac), a);
  EXPECT_EQ(m.ChooseFontFace(none), 0u);
  // A download counts once the page reports it complete.
  TEXT<char> address("http://e/c.woff2");
  // Adds a downloaded face to the family already registered as c; d is the number of the face, c
  // that of the family, and the choice below returns c.
  unsigned d = m.RegisterFont(TEXT<char16_t>(u"c"), STYL_FACE_PLAIN, STYL_FONT_FORMAT_WOFF2, &address, nullptr, nullptr);
  EXPECT_EQ(m.ChooseFontFace(ac), a);
  LIST<DCMT*> imported;
  EXPECT_EQ(m.ListImportedFonts(imported), 0);
  m.MarkFontReady(d, TEXT<char16_t>(u"/tmp/c.woff2"));
  EXPECT_EQ(m.ChooseFontFace(ac), c);
  EXPECT_EQ(m.ListImportedFonts(imported), 1);
  ASSERT_EQ(imported.LayItemCount(), 1);
  EXPECT_EQ(*imported.FirstItem(), m.LayFace(d)->document);
  EXPECT_EQ(STYL_MNGR::StretchingToWideness(u"Semi-Condensed"), 0x800u);
  // An unknown word falls back to 0x1000; Semi-Condensed, matched without regard to case, is one
  // bit below that.
  EXPECT_EQ(STYL_MNGR::StretchingToWideness(u"wide"), 0x1000u);
}

}  // namespace
