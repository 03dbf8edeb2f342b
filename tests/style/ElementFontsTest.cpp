// Element fonts over the font engine and the shipped DejaVu faces: family,
// weight, slant and size chosen from the style, fonts shared with the parent
// through the engine's use counts, small capitals, the monospace mode.
#include <functional>

#include "LayerKit.h"
#include "RuntimeKit.h"
#include "imaging/FontSystem.h"
#include "imaging/FreeType.h"
#include "sys/FontServices.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

class ElementFonts : public ::testing::Test {
protected:
  FREE_TYPE engine;
  LayerPage p;
  FRMT_MTRC metrics;

  void SetUp() override {
    static std::u16string folder;
    folder = RuntimeFile16("fnt/");
    engine.shippedFolder = folder.c_str();
    ASSERT_EQ(engine.Configure(), 1);
    metrics.manager = &p.manager;
    metrics.fonts = &engine;
    metrics.view_width = 1000;
    metrics.view_height = 600;
  }
  void TearDown() override {
    // Fonts go back before the engine goes.
    for (HTML_NODE* n = p.page.tree.root; n; n = n->LayNextNode())
      if (HTML_ELMT* e = n->AsElement()) ELMT_LAYR(e).ClearFonts();
  }
  void Realize() {
    for (HTML_NODE* n = p.page.tree.root; n; n = n->LayNextNode())
      if (HTML_ELMT* e = n->AsElement()) ELMT_LAYR(e).RealizeFonts(metrics);
  }
};

TEST_F(ElementFonts, EqualChildSharesTheParentsFont) {
  p.Load(u"<div id=p><span id=c>x</span><b id=b>y</b></div>", u"#p{font-size:20px}");
  HTML_ELMT *parent = p.E("p"), *child = p.E("c"), *bold = p.E("b");
  ASSERT_EQ(ELMT_LAYR(parent).RealizeFonts(metrics), 1);
  FREE_FONT* font = parent->format->font.font;
  ASSERT_TRUE(font);
  int32_t uses = font->uses;
  ASSERT_EQ(ELMT_LAYR(child).RealizeFonts(metrics), 1);
  EXPECT_EQ(child->format->font.font, font);
  EXPECT_EQ(font->uses, uses + 1);
  EXPECT_EQ(child->format->font.size, 20);
  EXPECT_EQ(child->format->font.em, font->pixelsPerEm);
  EXPECT_GT(child->format->font.x_height, 0);
  // A bold child differs: a font of its own, the parent's count unchanged.
  ASSERT_EQ(ELMT_LAYR(bold).RealizeFonts(metrics), 1);
  EXPECT_NE(bold->format->font.font, font);
  EXPECT_EQ(bold->format->font.style & 0xF, 7);
  EXPECT_EQ(font->uses, uses + 1);
  // Realizing again keeps the font and its count.
  ASSERT_EQ(ELMT_LAYR(child).RealizeFonts(metrics), 1);
  EXPECT_EQ(font->uses, uses + 1);
  ELMT_LAYR(child).ClearFonts();
  EXPECT_EQ(font->uses, uses);
  EXPECT_EQ(child->format->font_state, FRMT_FONT_NONE);
}

struct SIZE_CASE {
  const char16_t* parent;
  const char16_t* own;
  int zoom, textZoom;
  int size;
};

TEST_F(ElementFonts, Sizes) {
  const SIZE_CASE cases[] = {
      {u"font-size:16px", u"font-size:larger", 0, 0, 18},
      {u"font-size:16px", u"font-size:smaller", 0, 0, 14},
      {u"", u"font-size:medium", 0, 0x18000, 24},
      {u"", u"font-size:x-large", 0x20000, 0, 48},
      {u"", u"font-size:10px", 0x18000, 0x18000, 23},  // 10 x 2.25 = 22.5
      {u"font-size:16px", u"font-size:1.5em", 0, 0, 24},
      {u"font-size:10px", u"font-size:1.25em", 0, 0, 13},
      {u"font-size:20px", u"font-size:50%", 0, 0, 10},
      {u"font-size:20px", u"", 0, 0, 20},
      {u"font-size:20px", u"font-size:2rem", 0, 0, 32},
      {u"", u"font-size:5vh", 0, 0, 30},
      {u"", u"font-size:calc(1em + 4px)", 0, 0, 20},
      {u"", u"font-size:8000000px", 0, 0, FRMT_FONT_SIZE_LIMIT},
      {u"", u"font-size:0px", 0, 0, 0},
  };
  for (const SIZE_CASE& c : cases) {
    std::u16string sheet = u"#p{" + std::u16string(c.parent) + u"} #t{" + c.own + u"}";
    LayerPage page;
    page.Load(u"<div id=p><span id=t>x</span></div>", sheet.c_str());
    FRMT_MTRC m = metrics;
    m.manager = &page.manager;
    m.zoom = c.zoom;
    m.text_zoom = c.textZoom;
    HTML_ELMT* t = page.E("t");
    ELMT_LAYR(page.E("p")).RealizeFonts(m);
    int have = ELMT_LAYR(t).RealizeFonts(m);
    EXPECT_EQ(t->format->font.font ? t->format->font.size : 0, c.size) << Utf8(sheet.c_str());
    EXPECT_EQ(have, c.size > 0 ? 1 : 0) << Utf8(sheet.c_str());
    ELMT_LAYR(t).ClearFonts();
    ELMT_LAYR(page.E("p")).ClearFonts();
  }
}

TEST_F(ElementFonts, Weights) {
  const struct {
    const char16_t* parent;
    const char16_t* own;
    int weight;
  } cases[] = {
      {u"font-weight:800", u"font-weight:bolder", 9}, {u"font-weight:900", u"font-weight:bolder", 9},
      {u"font-weight:100", u"font-weight:lighter", 1}, {u"font-weight:500", u"font-weight:lighter", 3},
      {u"", u"font-weight:bold", 7},                   {u"", u"font-weight:300", 3},
      {u"font-weight:600", u"", 6},                    {u"", u"font-weight:normal", 4},
  };
  for (const auto& c : cases) {
    std::u16string sheet = u"#p{" + std::u16string(c.parent) + u"} #t{" + c.own + u"}";
    LayerPage page;
    page.Load(u"<div id=p><span id=t>x</span></div>", sheet.c_str());
    FRMT_MTRC m = metrics;
    m.manager = &page.manager;
    ELMT_LAYR(page.E("p")).RealizeFonts(m);
    ELMT_LAYR(page.E("t")).RealizeFonts(m);
    EXPECT_EQ(page.E("t")->format->font.style & 0xF, c.weight) << Utf8(sheet.c_str());
    EXPECT_EQ(ELMT_LAYR(page.E("t")).LayFontWeight(), c.weight) << Utf8(sheet.c_str());
    ELMT_LAYR(page.E("t")).ClearFonts();
    ELMT_LAYR(page.E("p")).ClearFonts();
  }
}

TEST_F(ElementFonts, SmallCapitals) {
  p.Load(u"<p id=s>x<span id=i>y</span></p><p id=n>z</p>", u"#s{font-size:20px;font-variant:small-caps}");
  Realize();
  const ELMT_FRMT& f = *p.E("s")->format;
  EXPECT_EQ(f.font_state, FRMT_FONT_CAPS);
  EXPECT_EQ(f.small_caps, 1);
  ASSERT_TRUE(f.caps_font->font);
  EXPECT_EQ(f.caps_font->size, 15);
  EXPECT_EQ(f.font.size, 20);
  EXPECT_EQ(p.E("i")->format->font_state, FRMT_FONT_CAPS);  // inherited
  EXPECT_EQ(p.E("n")->format->font_state, FRMT_FONT_MAIN);
  EXPECT_EQ(p.E("n")->format->caps_font->font, nullptr);
}

TEST_F(ElementFonts, Families) {
  p.Load(u"<p id=plain>a</p><pre id=pre>b</pre><p id=serif>c</p><p id=mono>d</p><p id=it>e</p>",
         u"#serif{font-family:serif} #mono{font-family:monospace} #it{font-style:italic}");
  Realize();
  EXPECT_EQ(p.E("plain")->format->font.face, unsigned(FRMT_FACE_DEFAULT));
  EXPECT_EQ(p.E("pre")->format->font.face, unsigned(FRMT_FACE_MONOSPACE));
  EXPECT_EQ(p.E("serif")->format->font.face, unsigned(FRMT_FACE_SERIF));
  // The monospace genre alone keeps the default family.
  EXPECT_EQ(p.E("mono")->format->font.face, unsigned(FRMT_FACE_DEFAULT));
  EXPECT_EQ(p.E("it")->format->font.style & 0xF0, 0x20);
  EXPECT_EQ(p.E("plain")->format->font.style, 0x1014);
  // Different faces are different fonts of the engine.
  EXPECT_NE(p.E("serif")->format->font.font, p.E("plain")->format->font.font);
  EXPECT_NE(p.E("pre")->format->font.font, p.E("plain")->format->font.font);
}

// A family list replaces the one its element inherits, and one declared
// before it: a generic family alone leaves none of their names behind.
TEST_F(ElementFonts, AGenericFamilyAloneReplacesAnInheritedNamedOne) {
  p.Load(u"<div id=d><p id=serif>a</p><p id=sans>b</p><p id=kept>c</p><p id=later>d</p></div>",
         u"#d{font-family:'DejaVu Sans Mono'} #serif{font-family:serif} #sans{font-family:sans-serif}"
         u"p{font-family:'DejaVu Serif'} #later{font-family:sans-serif}");
  Realize();
  EXPECT_EQ(p.E("serif")->format->font.face, unsigned(FRMT_FACE_SERIF));
  EXPECT_EQ(p.E("sans")->format->font.face, unsigned(FRMT_FACE_SANS));
  EXPECT_EQ(p.E("later")->format->font.face, unsigned(FRMT_FACE_SANS));
  EXPECT_STREQ(p.E("serif")->format->font.font->face->face->family_name, "DejaVu Serif");
  EXPECT_STREQ(p.E("kept")->format->font.font->face->face->family_name, "DejaVu Serif");
}

TEST_F(ElementFonts, AMissingFamilyFallsBackToAFaceOfTheWeightAndSlantAskedFor) {
  // The system's lookup, as the program has it; the face is told by what
  // FreeType reads from the file it opened.
  ConnectFontServices();
  struct CASE {
    const char* id;
    const char* family;  // FreeType's names of the face
    const char* style;
  } cases[] = {
      {"r", "DejaVu Sans", "Book"},         {"b", "DejaVu Sans", "Bold"},
      {"h", "DejaVu Sans", "Bold"},         {"i", "DejaVu Sans", "Oblique"},
      {"bi", "DejaVu Sans", "Bold Oblique"},
      // A generic family after the missing one stands in, in the style asked for.
      {"s", "DejaVu Serif", "Bold"},        {"m", "DejaVu Sans Mono", "Bold"},
  };
  p.Load(u"<p id=r>a</p><p id=b>b</p><h1 id=h>c</h1><p id=i>d</p><p id=bi>e</p><p id=s>f</p><p id=m>g</p>",
         u"p,h1{font-family:'No Such Family Anywhere'} h1,#b,#bi,#s,#m{font-weight:bold} #i,#bi{font-style:italic}"
         u"#s{font-family:'No Such Family Anywhere',serif} #m{font-family:'No Such Family Anywhere',monospace}");
  Realize();
  for (const CASE& c : cases) {
    FREE_FONT* font = p.E(c.id)->format->font.font;
    ASSERT_TRUE(font && font->face && font->face->face) << c.id;
    FT_Face face = font->face->face;
    EXPECT_STREQ(face->family_name, c.family) << c.id;
    EXPECT_STREQ(face->style_name, c.style) << c.id;
  }
  RegisterFontSystem(nullptr);
}

// With the installed faces looked up as a page does, the first family of a
// list that has its own file wins; a family that only finds the system's
// standard file neither beats a later installed one nor keeps the generic
// family at the list's end from standing in.
TEST_F(ElementFonts, AnInstalledFamilyLaterInTheListStandsInForAMissingOne) {
  ConnectFontServices();
  p.manager.localFontHook = ELMT_LAYR::InstalledFaceKind;
  p.manager.localFontContext = &engine;
  struct CASE {
    const char* id;
    const char* family;  // FreeType's name of the face used
  } cases[] = {
      {"later", "DejaVu Serif"}, {"first", "DejaVu Serif"}, {"generic", "DejaVu Sans Mono"}, {"alone", "DejaVu Sans"},
  };
  p.Load(u"<p id=later>a</p><p id=first>b</p><p id=generic>c</p><p id=alone>d</p>",
         u"#later{font-family:'No Such Family Anywhere','DejaVu Serif'}"
         u"#first{font-family:'DejaVu Serif','No Such Family Anywhere'}"
         u"#generic{font-family:'No Such Family Anywhere',monospace}"
         u"#alone{font-family:'No Such Family Anywhere'}");
  Realize();
  for (const CASE& c : cases) {
    FREE_FONT* font = p.E(c.id)->format->font.font;
    ASSERT_TRUE(font && font->face && font->face->face) << c.id;
    EXPECT_STREQ(font->face->face->family_name, c.family) << c.id;
  }
  EXPECT_EQ(ELMT_LAYR::InstalledFaceKind(&engine, TEXT<char16_t>(u"dejavu serif")), unsigned(STYL_FACE_SYSTEM));
  EXPECT_EQ(ELMT_LAYR::InstalledFaceKind(&engine, TEXT<char16_t>()), 0u);
  RegisterFontSystem(nullptr);
}

TEST_F(ElementFonts, CodeAndPreStayMonospaceUnderAnInheritedFamily) {
  p.Load(u"<div id=d><pre id=pre>a<span id=in>b</span></pre><code id=code>c</code><tt id=own>d</tt>"
         u"<kbd id=inh>e</kbd><span id=s>f<b id=b>g</b></span></div>",
         u"#d{font-family:Georgia,serif} #own{font-family:'DejaVu Serif',serif} #inh{font-family:inherit}");
  Realize();
  const unsigned d = p.E("d")->format->font.face;
  EXPECT_EQ(d, unsigned(FRMT_FACE_SERIF));  // Georgia is not to be had here
  // Inherited, the list gives way to the monospace face, which their
  // children inherit in turn.
  for (const char* id : {"pre", "in", "code"}) EXPECT_EQ(p.E(id)->format->font.face, unsigned(FRMT_FACE_MONOSPACE)) << id;
  // A rule of their own wins, an explicit inherit too.
  EXPECT_NE(p.E("own")->format->font.face, unsigned(FRMT_FACE_MONOSPACE));
  EXPECT_EQ(p.E("inh")->format->font.face, d);
  // Other elements keep their parent's face.
  EXPECT_EQ(p.E("s")->format->font.face, d);
  EXPECT_EQ(p.E("b")->format->font.face, d);
  EXPECT_STREQ(p.E("code")->format->font.font->face->face->family_name, "DejaVu Sans Mono");
}

TEST_F(ElementFonts, MonospaceModeSparesGeneratedNodes) {
  p.Load(u"<p id=a>x</p>", u"#a{font-family:serif} #a::before{content:'>';font-family:serif}");
  metrics.flags = FRMT_METRICS_MONOSPACE;
  Realize();
  HTML_ELMT* a = p.E("a");
  EXPECT_EQ(a->format->font.face, unsigned(FRMT_FACE_MONOSPACE));
  HTML_ELMT* before = a->LayFirstBranch()->AsElement();
  ASSERT_TRUE(before);
  ASSERT_EQ(before->tag, 148);
  EXPECT_NE(before->format->font.face, unsigned(FRMT_FACE_MONOSPACE));
  EXPECT_NE(before->format->font.font, nullptr);
}

TEST_F(ElementFonts, DestroyedElementGivesItsFontBack) {
  p.Load(u"<p id=a>x</p>", u"#a{font-size:31px}");
  Realize();
  FREE_FONT* font = p.E("a")->format->font.font;
  ASSERT_TRUE(font);
  int32_t uses = font->uses;
  {
    HTML_ELMT lone;
    ELMT_LAYR(&lone).AssignOldFont(p.E("a")->format->font, 0);
    EXPECT_EQ(font->uses, uses + 1);
  }
  EXPECT_EQ(font->uses, uses);
}

}  // namespace
