// Faces of SVG text chosen through the page's style manager: each family
// name registered, the first usable family chosen, a downloaded face's file
// drawn; the font text written back; a page element's computed style taken
// into the paint attributes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../libsvg/VectorFixtures.h"
#include "SvgKit.h"
#include "html/ElementFormat.h"
#include "html/StyleRegistry.h"
#include "style/ComputedStyle.h"
#include "style/StyleValue.h"

namespace {

const char* const SansFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const MonoFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Installed fonts as the page's lookup knows them: only "dejavu sans".
unsigned LocalFonts(void*, const TEXT<char16_t>& family) {
  return family == TEXT<char16_t>(u"dejavu sans") ? int(STYL_FACE_SYSTEM) : 0;
}

std::vector<std::u16string> Asked;
int RecordingFinder(const char16_t* family, unsigned, TEXT<char>& path, unsigned& style) {
  Asked.push_back(family);
  path = SansFile;
  style = 0x1014;
  return 1;
}

// A program page's services: atoms and a style manager that chooses faces.
struct FontPage {
  HASH<TEXT<char16_t>> atoms;
  STYL_MNGR styles;
  SVG_PAGE page;
  FontPage() {
    atoms.Configure(64, 0);
    styles.Configure(&atoms);
    styles.localFontHook = LocalFonts;
    page.atoms = &atoms;
    page.styles = &styles;
    page.choose_fonts = true;
  }
};

struct Fonts : ::testing::Test {
  void SetUp() override {
    Asked.clear();
    agg::svg::set_font_finder(RecordingFinder);
  }
  void TearDown() override { agg::svg::set_font_finder(nullptr); }
};

TEST_F(Fonts, FamiliesAreRegisteredWithThePagesStyleManager) {
  FontPage fp;
  agg::svg::builder b;
  agg::svg::parser p(b, &fp.page);
  std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='40'>"
      "<text x='5' y='30' font-family='No Such Face, DejaVu Sans Bold' font-size='20'>Ab</text></svg>";
  ASSERT_TRUE(p.parse(reinterpret_cast<const unsigned char*>(svg.data()), long(svg.size()), 0));
  // Both names normalised and registered; the installed one chosen.
  ASSERT_EQ(fp.styles.LayFaceCount(), 2u);
  EXPECT_TRUE(*fp.styles.LayFontFace(1) == TEXT<char16_t>(u"no such face"));
  EXPECT_TRUE(*fp.styles.LayFontFace(2) == TEXT<char16_t>(u"dejavu sans"));
  ASSERT_GT(b.figure_count(), 0u);
  EXPECT_EQ(b.figure_at(0).font_face, 2u);
  ASSERT_FALSE(Asked.empty());
  EXPECT_EQ(Asked[0], u"dejavu sans");
  // The font text names the chosen family.
  b.cur_attr().font_face = 2;
  TEXT<char16_t> t;
  p.stringize_font(t, 0);
  EXPECT_EQ(std::u16string(t.data, size_t(t.count)), u" 16px 'dejavu sans'");

  // Without a page that chooses, the builder keeps the list and the font
  // engine tries its names in order.
  ReadDocument own(svg);
  ASSERT_TRUE(own.ok);
  EXPECT_EQ(own.env.LayPage()->styles->LayFaceCount(), 0u);
}

TEST_F(Fonts, ADownloadedFaceDrawsWithItsOwnFile) {
  FontPage fp;
  TEXT<char> address("https://example.org/mono.ttf");
  DCMT* document = reinterpret_cast<DCMT*>(&fp);  // stands for the fetched file; never read
  unsigned face = fp.styles.RegisterFont(TEXT<char16_t>(u"webmono"), 0x1014, 0x20100004, &address, document, nullptr);
  ASSERT_GT(face, 0u);
  TEXT<char16_t> file;
  file.Load(MonoFile);
  fp.styles.MarkFontReady(face, file);

  auto width = [&](const char* family) {
    agg::svg::builder b;
    agg::svg::parser p(b, &fp.page);
    TEXT<char16_t> font;
    font.Load((std::string("20px ") + family).c_str());
    p.parse_font(font);
    double zero = 0;
    b.prepare_text(&zero, &zero, 1, 1, false, false);
    SVGT_MTRC m = {};
    EXPECT_EQ(b.draw_text(u"iiii", p.fonts(), 0, &m), 1);
    return m.width;
  };
  Asked.clear();
  int mono = width("webmono");
  EXPECT_TRUE(Asked.empty());  // the downloaded file, not the font engine
  int sans = width("'DejaVu Sans'");
  EXPECT_FALSE(Asked.empty());
  // Monospaced i's are much wider than proportional ones.
  EXPECT_GT(mono, sans + 10);
}

// The file the finder below names for every family.
std::string FoundFile;
int FileFinder(const char16_t*, unsigned, TEXT<char>& path, unsigned& style) {
  path = FoundFile.c_str();
  style = 0x1014;
  return 1;
}

// Width of "iiii" at 20 px drawn from the file the finder names.
int WidthFrom(const std::string& file) {
  FoundFile = file;
  agg::svg::builder b;
  b.cur_attr().font_size = 20;
  double zero = 0;
  b.prepare_text(&zero, &zero, 1, 1, false, false);
  SVGT_MTRC m = {};
  EXPECT_EQ(b.draw_text(u"iiii", nullptr, 0, &m), 1) << file;
  return m.width;
}

// Width of "iiii" drawn at a size from the file the finder names.
int WidthAt(const std::string& file, double size) {
  FoundFile = file;
  agg::svg::builder b;
  b.cur_attr().font_size = size;
  double zero = 0;
  b.prepare_text(&zero, &zero, 1, 1, false, false);
  SVGT_MTRC m = {};
  EXPECT_EQ(b.draw_text(u"iiii", nullptr, 0, &m), 1) << size;
  return m.width;
}

// More sizes than the glyph cache keeps fonts: each draws as it did first
// (the cache starts afresh rather than overrun its list).
TEST_F(Fonts, ManySizesDrawAsTheyDidFirst) {
  agg::svg::set_font_finder(FileFinder);
  std::vector<int> widths;
  for (int size = 10; size < 80; ++size) widths.push_back(WidthAt(SansFile, size));
  EXPECT_LT(widths.front(), widths.back());
  for (int size = 10; size < 80; ++size) EXPECT_EQ(WidthAt(SansFile, size), widths[size_t(size - 10)]) << size;
}

TEST_F(Fonts, FacesKeptBetweenCallsFollowTheirFiles) {
  agg::svg::set_font_finder(FileFinder);
  int sans = WidthFrom(SansFile), mono = WidthFrom(MonoFile);
  ASSERT_GT(mono, sans + 10);
  // Alternating files each draw with their own face.
  EXPECT_EQ(WidthFrom(SansFile), sans);
  EXPECT_EQ(WidthFrom(MonoFile), mono);
  EXPECT_EQ(WidthFrom(SansFile), sans);

  // A file replaced under the same name draws with its new face.
  namespace fs = std::filesystem;
  fs::path copy = fs::temp_directory_path() / ("velunor-face-" + std::to_string(::getpid()) + ".ttf");
  ASSERT_TRUE(fs::copy_file(SansFile, copy, fs::copy_options::overwrite_existing));
  EXPECT_EQ(WidthFrom(copy.string()), sans);
  ASSERT_TRUE(fs::copy_file(MonoFile, copy, fs::copy_options::overwrite_existing));
  EXPECT_EQ(WidthFrom(copy.string()), mono);
  // A file gone draws nothing.
  fs::remove(copy);
  FoundFile = copy.string();
  agg::svg::builder b;
  EXPECT_EQ(b.draw_text(u"iiii", nullptr, 0, nullptr), 0);
}

TEST(SvgStyles, ComputedStyleOfAPageElement) {
  ReadDocument d("<svg xmlns='http://www.w3.org/2000/svg'/>");
  agg::svg::frame_attributes& a = d.b.cur_attr();
  STYL style;
  ELMT_FRMT format = {};
  format.color = 0xFF102030;
  style.fill_color = CSS_COLOR_CURRENT;
  style.stroke_color = 0x80FF0000;
  style.opacity = STYL::MakeWord(CSS_TYPE_NUMBER, 50);
  format.opacity = 128;
  style.fill_opacity = 128;
  style.fill_rule = STYL_RGST::FindSetting(u"EVENODD");
  style.stroke_width = STYL::MakeWord(CSS_TYPE_NUMBER, 250);
  style.stroke_linecap = STYL_RGST::FindSetting(u"SQUARE");
  style.stroke_linejoin = STYL_RGST::FindSetting(u"BEVEL");
  style.stroke_miterlimit = 7;
  style.transform_flags = 1;
  format.affine = 1 | 2 << 2;  // translate(10, 20) then scale(2, 3)
  FRMT_TRANSFORM* t = format.transform.Grant();
  ASSERT_NE(t, nullptr);
  t->transform_args[0] = 10;
  t->transform_args[1] = 20;
  t->transform_args[2] = 200;
  t->transform_args[3] = 300;
  format.font.face = 3;
  format.font.style = 0x1027;
  format.font.size = 18;
  d.p.acquire_style(style, format);
  EXPECT_EQ(a.fill_kind, agg::svg::paint_color);
  EXPECT_EQ(a.fill_color.r, 0x10);
  EXPECT_EQ(a.fill_color.b, 0x30);
  EXPECT_EQ(a.stroke_kind, agg::svg::paint_color);
  EXPECT_EQ(a.stroke_color.r, 255);
  EXPECT_EQ(a.stroke_color.a, 0x80);
  // (v x inherited + 127) >> 8 with an inherited 255; the fill opacity is
  // inherited as the style gives it, not multiplied.
  EXPECT_EQ(a.opacity, 127);
  EXPECT_EQ(a.fill_opacity, 128);
  EXPECT_EQ(a.even_odd, 1);
  EXPECT_DOUBLE_EQ(a.stroke_width, 2.5);
  EXPECT_EQ(a.line_cap, 1u);
  EXPECT_EQ(a.line_join, 3u);
  EXPECT_EQ(a.miter_limit, 7);
  // The element's own transform applies first: (1, 1) scaled, then moved.
  double x = 1, y = 1;
  a.transform.transform(&x, &y);
  EXPECT_DOUBLE_EQ(x, 12);
  EXPECT_DOUBLE_EQ(y, 23);
  EXPECT_EQ(a.font_face, 3u);
  EXPECT_EQ(a.font_weight, 7u);
  EXPECT_EQ(a.font_slant, 0x20u);
  EXPECT_EQ(a.font_stretch, 0x1000u);
  EXPECT_EQ(a.font_size, 18);
  // currentColor now reads the text colour.
  agg::rgba8 c = d.p.parse_color(u"currentColor");
  EXPECT_EQ(c.g, 0x20);
  EXPECT_EQ(c.a, 255);
  // A transparent fill turns the fill off; unset values leave the rest.
  STYL clear;
  clear.fill_color = 1;
  d.p.acquire_style(clear, format);
  EXPECT_EQ(a.fill_kind, agg::svg::paint_none);
  EXPECT_DOUBLE_EQ(a.stroke_width, 2.5);
}

}  // namespace
