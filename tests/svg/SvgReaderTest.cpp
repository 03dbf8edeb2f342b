// The SVG reader: documents read through expat into figures of the scene
// builder, their styles, definitions and use references.
#include <gtest/gtest.h>

#include <vector>

#include "../libsvg/VectorFixtures.h"
#include "SvgKit.h"
#include "svg/SvgEntryPoints.h"

using namespace agg::svg;

namespace {

std::string Doc(const std::string& body) {
  return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
         "width='100' height='100'>" + body + "</svg>";
}

unsigned Rgb(const agg::rgba8& c) { return unsigned(c.r) << 16 | unsigned(c.g) << 8 | c.b; }

std::vector<double> Vertices(builder& b, unsigned figure) {
  std::vector<double> out;
  unsigned first = b.figure_at(figure).first_vertex;
  unsigned last = figure + 1 < b.figure_count() ? b.figure_at(figure + 1).first_vertex : b.storage().total_vertices();
  for (unsigned i = first; i < last; ++i) {
    double x, y;
    if (agg::is_vertex(b.storage().vertex(i, &x, &y))) out.push_back(x), out.push_back(y);
  }
  return out;
}

TEST(SvgReader, StyleSourcesInOrder) {
  struct CASE {
    const char* body;
    unsigned fill;
  } cases[] = {
      // A style element after the elements it styles still applies.
      {"<rect width='10' height='10'/><style>rect { fill: #00ff00 }</style>", 0x00ff00},
      // Presentation attributes come first: rules and the style attribute beat them.
      {"<rect style='fill:red' fill='blue' width='10' height='10'/>", 0xff0000},
      {"<style>#a { fill: red }</style><rect id='a' fill='blue' width='10' height='10'/>", 0xff0000},
      {"<style>rect { fill: red }</style><rect style='fill:blue' width='10' height='10'/>", 0x0000ff},
      // !important rules beat the style attribute, and later normal rules.
      {"<style>#a { fill: red !important } #a { fill: blue }</style><rect id='a' style='fill:#0f0' width='10' "
       "height='10'/>",
       0xff0000},
      {"<style>#a { fill: red ! IMPORTANT }</style><rect id='a' style='fill:blue !important' width='10' "
       "height='10'/>",
       0x0000ff},
      // Comments may stand anywhere in style text.
      {"<rect style='/*a*/fill/*b*/:/*c*/#00ff00/*d*/' width='10' height='10'/>", 0x00ff00},
      {"<style>rect { fill: /* red */ #010101 }</style><rect width='10' height='10'/>", 0x010101},
      // Rules apply in document order, not by specificity.
      {"<style>rect { fill: red } #a { fill: blue }</style><rect id='a' width='10' height='10'/>", 0x0000ff},
      {"<style>#a { fill: blue } rect { fill: red }</style><rect id='a' width='10' height='10'/>", 0xff0000},
      {"<style type='text/xsl'>rect { fill: red }</style><rect width='10' height='10' fill='#abc'/>", 0xaabbcc},
      {"<style type='no-css'>rect { fill: red }</style><rect width='10' height='10' fill='#abc'/>", 0xaabbcc},
      {"<style type=' Text/CSS '>rect { fill: red }</style><rect width='10' height='10' fill='#abc'/>", 0xff0000},
      {"<style media='print'>rect { fill: red }</style><rect width='10' height='10' fill='#abc'/>", 0xaabbcc},
      {"<style>.k { fill: #123456 }</style><rect class='k' width='10' height='10'/>", 0x123456},
      {"<style>g rect { fill: #010203 }</style><g><rect width='10' height='10'/></g>", 0x010203},
  };
  for (const CASE& c : cases) {
    ReadDocument d(Doc(c.body));
    ASSERT_TRUE(d.ok) << c.body;
    ASSERT_EQ(d.b.figure_count(), 1u) << c.body;
    EXPECT_EQ(Rgb(d.Figure(0).fill_color), c.fill) << c.body;
  }
}

TEST(SvgReader, GeometryOfShapes) {
  // rx alone gives both radii: the same outline as a rounded box of 5, 5
  // (and not that of 5, 3).
  ReadDocument d(Doc("<rect x='1' y='2' width='30' height='20' rx='5'/>"));
  ASSERT_EQ(d.b.figure_count(), 1u);
  ReadDocument both(Doc("<rect x='1' y='2' width='30' height='20' rx='5' ry='5'/>"));
  ReadDocument other(Doc("<rect x='1' y='2' width='30' height='20' rx='5' ry='3'/>"));
  EXPECT_EQ(Vertices(d.b, 0), Vertices(both.b, 0));
  EXPECT_NE(Vertices(d.b, 0), Vertices(other.b, 0));
  // The outline starts where the top side leaves the first corner.
  ASSERT_FALSE(Vertices(d.b, 0).empty());
  EXPECT_EQ(Vertices(d.b, 0)[0], 6);
  EXPECT_EQ(Vertices(d.b, 0)[1], 2);

  ReadDocument ry(Doc("<rect width='30' height='20' ry='3'/>"));
  ReadDocument three(Doc("<rect width='30' height='20' rx='3' ry='3'/>"));
  EXPECT_EQ(Vertices(ry.b, 0), Vertices(three.b, 0));

  // x in a style attribute sets the rect's x.
  ReadDocument styled(Doc("<rect style='x: 10' width='5' height='5'/>"));
  ASSERT_EQ(styled.b.figure_count(), 1u);
  EXPECT_DOUBLE_EQ(styled.Figure(0).frame_x, 10);

  // r 50% is a plain fraction: radius 0.5.
  ReadDocument circle(Doc("<circle cx='10' cy='10' r='50%'/>"));
  ASSERT_EQ(circle.b.figure_count(), 1u);
  EXPECT_NEAR(circle.Figure(0).frame_width, 1, 1e-9);

  struct COUNT {
    const char* body;
    unsigned figures;
  } counts[] = {
      {"<polyline points='5 5'/>", 0},
      {"<polyline points='5 5 10 10 20 5'/>", 1},
      {"<polygon points='1 1 9 1 9 9 1'/>", 1},
      {"<rect width='0' height='5'/>", 0},
      {"<ellipse cx='5' cy='5' rx='4' ry='0'/>", 0},
      {"<line x1='0' y1='0' x2='10' y2='10' stroke='black'/>", 1},
      {"<frobnicate><circle cx='5' cy='5' r='4'/></frobnicate>", 1},
      {"<defs><rect width='5' height='5'/></defs>", 0},
      // A shape's children are not drawn; nor is anything it holds as text.
      {"<rect width='5' height='5'><circle cx='5' cy='5' r='4'/><g><rect width='5' height='5'/></g></rect>", 1},
      {"<path d='M0 0H5V5Z'><text>a</text></path><circle cx='5' cy='5' r='4'/>", 2},
      // Elements of another namespace are unknown, and transparent.
      {"<g xmlns='http://example.org/other'><rect width='5' height='5'/></g>", 0},
      {"<s:g xmlns='http://example.org/other' xmlns:s='http://www.w3.org/2000/svg'><s:rect width='5' "
       "height='5'/><rect width='5' height='5'/></s:g>",
       1},
      {"<other xmlns='http://example.org/other'><circle xmlns='http://www.w3.org/2000/svg' cx='5' cy='5' r='4'/>"
       "</other>",
       1},
  };
  for (const COUNT& c : counts) {
    ReadDocument doc(Doc(c.body));
    ASSERT_TRUE(doc.ok) << c.body;
    EXPECT_EQ(doc.b.figure_count(), c.figures) << c.body;
  }
}

TEST(SvgReader, AttributeValues) {
  ReadDocument d(Doc("<g opacity='0.5'><g opacity='0.5'><rect width='5' height='5' stroke-dasharray='5 10 15' "
                     "stroke='rgba(255,0,0,0.5)' fill='rgba(0,0,255,50%)' fill-opacity='1.01'/></g></g>"));
  // Each translucent group is a layer around its figures, laid on at its
  // own opacity; the figure keeps only its own.
  ASSERT_EQ(d.b.figure_count(), 5u);
  const unsigned marks[] = {agg::svg::layer_begin, agg::svg::layer_begin, agg::svg::layer_none,
                            agg::svg::layer_end, agg::svg::layer_end};
  for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(d.Figure(i).layer, marks[i]) << i;
  EXPECT_EQ(d.Figure(0).opacity, 128);
  EXPECT_EQ(d.Figure(1).opacity, 128);
  const frame_attributes& f = d.Figure(2);
  EXPECT_EQ(f.opacity, 255);
  ASSERT_EQ(f.dash_count, 4u);
  EXPECT_EQ(f.dashes[0], 5);
  EXPECT_EQ(f.dashes[1], 10);
  EXPECT_EQ(f.dashes[2], 15);
  EXPECT_EQ(f.dashes[3], 15);
  EXPECT_EQ(f.stroke_color.a, 127);
  EXPECT_EQ(f.fill_color.a, 127);
  // An opacity above 1 is full, never wrapped.
  EXPECT_EQ(f.fill_opacity, 255);

  // Dashes that round to 0 or are negative reach the builder as given.
  ReadDocument z(Doc("<rect width='5' height='5' stroke-dasharray='0.4 0.4'/><rect width='5' height='5' "
                     "stroke-dasharray='-2 3'/>"));
  ASSERT_EQ(z.b.figure_count(), 2u);
  EXPECT_EQ(z.Figure(0).dash_count, 2u);
  EXPECT_EQ(z.Figure(0).dashes[0], 0);
  EXPECT_EQ(z.Figure(1).dashes[0], -2);
}

TEST(SvgReader, Colours) {
  SVG_ENVR env;
  builder b;
  parser p(b, env.LayPage());
  struct CASE {
    const char16_t* text;
    unsigned rgb, alpha;
  } cases[] = {
      {u"#abc", 0xaabbcc, 255},          {u"#abcd", 0xaabbcc, 0xdd},
      {u"#aabbccdd", 0xaabbcc, 0xdd},    {u"rgba(255,0,0,0.5)", 0xff0000, 127},
      {u"rgba(255, 0, 0, 50%)", 0xff0000, 127}, {u"rgb(100%,0,0)", 0xff0000, 255},
      {u"rgba(0,0,0,.5)", 0, 127},       {u"rgb(300,-5,0)", 0xff0000, 255},
      {u"transparent", 0, 0},            {u"currentColor", 0, 255},
      {u"navy", 0x000080, 255},          {u"nosuchcolour", 0, 255},
      {u"hsl(120, 100%, 50%)", 0x00ff00, 255},
      // Names in any case; rgb() and hsl() take an alpha as rgba() and hsla() do.
      {u"RGB(0%, 100%, 0%)", 0x00ff00, 255}, {u"rgb(0, 255, 0, 0.5)", 0x00ff00, 127},
      {u"HSLA(120, 100%, 50%, 1)", 0x00ff00, 255}, {u"hsl(120 100% 50% / 50%)", 0x00ff00, 127},
      {u"grey", 0x808080, 255},          {u"DarkSlateGrey", 0x2f4f4f, 255},
      {u"lightgrey", 0xd3d3d3, 255},     {u"dimgrey", 0x696969, 255},
      {u"lightgray", 0xd3d3d3, 255},     {u"LightGray", 0xd3d3d3, 255},
  };
  for (const CASE& c : cases) {
    agg::rgba8 got = p.parse_color(c.text);
    EXPECT_EQ(Rgb(got), c.rgb) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    EXPECT_EQ(got.a, c.alpha);
  }
  // Texts no colour rule accepts are refused (parse_color falls back to
  // opaque black), never read as some colour.
  for (const char16_t* bad : {u"#abcde", u"#abcdefa", u"#abcdef012", u"#", u"#abx", u"greyish", u"nosuchcolour",
                              u"rgb 1,2,3", u""}) {
    agg::rgba8 kept(1, 2, 3, 4);
    EXPECT_FALSE(p.read_color(bad, kept)) << std::string(bad, bad + std::char_traits<char16_t>::length(bad));
    EXPECT_EQ(Rgb(kept), 0x010203u);
  }
  TEXT<char16_t> t;
  parser::stringize_color(agg::rgba8(255, 0, 0, 255), t);
  EXPECT_EQ(std::u16string(t.data, size_t(t.count)), u"#ff0000");
  parser::stringize_color(agg::rgba8(255, 0, 0, 127), t);
  EXPECT_EQ(std::u16string(t.data, size_t(t.count)), u"rgba(255,0,0,0.498039)");
}

TEST(SvgReader, FontShorthandCompositionAndEffects) {
  SVG_ENVR env;
  builder b;
  parser p(b, env.LayPage());
  p.parse_font(TEXT<char16_t>(u"italic bold 12px 'Times New Roman'"));
  EXPECT_EQ(b.cur_attr().font_slant, 32u);
  EXPECT_EQ(b.cur_attr().font_weight, 7u);
  EXPECT_EQ(b.cur_attr().font_size, 12);
  EXPECT_NE(b.cur_attr().font_face, 0u);
  p.parse_font(TEXT<char16_t>(u"12pt Arial"));
  EXPECT_EQ(b.cur_attr().font_size, 16);
  p.parse_font(TEXT<char16_t>(u"600 semi-condensed 50% serif"));
  EXPECT_EQ(b.cur_attr().font_weight, 6u);
  EXPECT_EQ(b.cur_attr().font_stretch, 1024u);
  EXPECT_EQ(b.cur_attr().font_size, 8);

  EXPECT_EQ(p.parse_composition(TEXT<char16_t>(u"multiply")), 14);
  EXPECT_EQ(p.parse_composition(TEXT<char16_t>(u"Multiply")), -1);
  TEXT<char16_t> name;
  p.stringize_composition(name);
  EXPECT_EQ(std::u16string(name.data, size_t(name.count)), u"multiply");

  p.parse_effects(TEXT<char16_t>(u"brightness(120%) blur(3px)"));
  EXPECT_EQ(b.effects().brightness, 20);
  EXPECT_EQ(b.effects().blur, 3);
  p.parse_effects(TEXT<char16_t>(u"blur(5px)"));
  EXPECT_EQ(b.effects().brightness, 20);
  EXPECT_EQ(b.effects().blur, 5);
  TEXT<char16_t> text;
  p.stringize_effects(text);
  EXPECT_EQ(std::u16string(text.data, size_t(text.count)), u"brightness(120%) blur(5px) ");
  p.parse_effects(TEXT<char16_t>(u" none "));
  EXPECT_FALSE(b.effects().is_valid());
}

TEST(SvgReader, TextRunsSplitByTspan) {
  set_font_finder(TestFontFinder);
  ReadDocument d(Doc("<text x='10' y='50' fill='red'>A<tspan fill='blue'>B</tspan>C</text>"));
  set_font_finder(nullptr);
  ASSERT_EQ(d.b.figure_count(), 3u);
  EXPECT_EQ(Rgb(d.Figure(0).fill_color), 0xff0000u);
  EXPECT_EQ(Rgb(d.Figure(1).fill_color), 0x0000ffu);
  EXPECT_EQ(Rgb(d.Figure(2).fill_color), 0xff0000u);
  // Each run lies to the right of the one before.
  EXPECT_LT(d.Figure(0).frame_x, d.Figure(1).frame_x);
  EXPECT_LT(d.Figure(1).frame_x, d.Figure(2).frame_x);

  // Spaces between runs are kept (collapsed), so words stay apart.
  set_font_finder(TestFontFinder);
  ReadDocument joined(Doc("<text x='10' y='50'>ab<tspan>cd</tspan>ef</text>"));
  ReadDocument spaced(Doc("<text x='10' y='50'>  ab  <tspan>cd</tspan>\n ef  </text>"));
  set_font_finder(nullptr);
  ASSERT_EQ(joined.b.figure_count(), 3u);
  ASSERT_EQ(spaced.b.figure_count(), 3u);
  EXPECT_DOUBLE_EQ(joined.Figure(0).frame_x, spaced.Figure(0).frame_x);
  EXPECT_GT(spaced.Figure(1).frame_x, joined.Figure(1).frame_x + 3);
  EXPECT_GT(spaced.Figure(2).frame_x, joined.Figure(2).frame_x + 6);
}

TEST(SvgReader, UseReferencesKeepTheirPlace) {
  // The use comes first and its target later: the copy is painted first,
  // moved by the use's x, in the target's own colour.
  ReadDocument d(Doc("<use href='#a' x='50' fill='green'/><rect id='a' fill='red' width='10' height='10'/>"));
  ASSERT_EQ(d.b.figure_count(), 2u);
  EXPECT_DOUBLE_EQ(d.Figure(0).transform.tx, 50);
  EXPECT_DOUBLE_EQ(d.Figure(1).transform.tx, 0);
  EXPECT_EQ(Rgb(d.Figure(0).fill_color), 0xff0000u);

  // The use's style reaches a target that sets none.
  ReadDocument g(Doc("<defs><circle id='c' cx='5' cy='5' r='4'/></defs><use xlink:href='#c' fill='#00ff00'/>"));
  ASSERT_EQ(g.b.figure_count(), 1u);
  EXPECT_EQ(Rgb(g.Figure(0).fill_color), 0x00ff00u);

  // A use of an id that exists nowhere draws nothing.
  ReadDocument none(Doc("<use href='#nothing'/>"));
  EXPECT_EQ(none.b.figure_count(), 0u);
}

TEST(SvgReader, SelfAndMutualUsesFinish) {
  ReadDocument self(Doc("<g id='a'><rect width='5' height='5'/><use href='#a' x='5'/></g>"));
  ASSERT_TRUE(self.ok);
  // The group once, its copy through the use once; the copy's own use is refused.
  EXPECT_EQ(self.b.figure_count(), 2u);
  EXPECT_TRUE(self.p.uses().reentered);

  // A chain deeper than the hop bound stops there.
  std::string chain = "<rect id='e0' width='1' height='1'/>";
  for (int i = 1; i <= 40; ++i)
    chain += "<g id='e" + std::to_string(i) + "'><use href='#e" + std::to_string(i - 1) + "'/></g>";
  ReadDocument deep(Doc("<defs>" + chain + "</defs><use href='#e40'/>"));
  EXPECT_EQ(deep.b.figure_count(), 0u);

  TempFolder folder;
  folder.Write("a.svg", Doc("<g id='svg'><rect width='5' height='5'/><use href='b.svg'/></g>"));
  std::string b = folder.Write("b.svg", Doc("<g id='svg'><circle cx='5' cy='5' r='2'/><use href='a.svg'/></g>"));
  SVG_ENVR env;
  builder out;
  parser p(out, env.LayPage());
  ASSERT_TRUE(p.parse(Wide(b).c_str(), 0));
  // b's circle, a's rect through b's use, b's circle through a's use; the
  // use of a inside that is refused.
  EXPECT_EQ(out.figure_count(), 3u);
  EXPECT_TRUE(p.uses().reentered);
}

TEST(SvgReader, UseOfAnotherFile) {
  TempFolder folder;
  folder.Write("shapes.svg", "<svg xmlns='http://www.w3.org/2000/svg' id='svg' width='7'><rect width='7' height='7' "
                             "fill='#0000ff'/><circle id='dot' cx='3' cy='3' r='2' fill='#ff0000'/></svg>");
  std::string main = folder.Write("main.svg", Doc("<use href='shapes.svg'/><use href='shapes.svg#dot' x='20'/>"
                                                  "<use href='/nonexistent/x.svg#dot'/><use href='http://x/y.svg'/>"));
  SVG_ENVR env;
  builder out;
  parser p(out, env.LayPage());
  ASSERT_TRUE(p.parse(Wide(main).c_str(), 0));
  ASSERT_EQ(out.figure_count(), 3u);
  EXPECT_EQ(Rgb(out.figure_at(0).fill_color), 0x0000ffu);
  EXPECT_EQ(Rgb(out.figure_at(2).fill_color), 0xff0000u);
  EXPECT_DOUBLE_EQ(out.figure_at(2).transform.tx, 20);
  // The used file's own svg element does not resize this document.
  EXPECT_DOUBLE_EQ(p.image_width(), 100);
}

TEST(SvgReader, MaskRegionKeepsItsContents) {
  // A mask with a region: the white part shows the masked figure.
  const std::string doc = "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'><defs>"
                          "<mask id='m' maskUnits='userSpaceOnUse' x='0' y='0' width='40' height='20'>"
                          "<rect width='20' height='20' fill='#fff'/></mask></defs>"
                          "<rect width='40' height='20' fill='#ff0000' mask='url(#m)'/></svg>";
  ReadDocument d(doc);
  ASSERT_TRUE(d.ok);
  PXMP p;
  ASSERT_TRUE(MakeCanvas(p, 40, 20));
  d.b.render(p, agg::trans_affine());
  EXPECT_EQ(PixelAt(p, 5, 10).a, 255);
  EXPECT_EQ(PixelAt(p, 5, 10).r, 255);
  EXPECT_EQ(PixelAt(p, 35, 10).a, 0);
}

TEST(SvgReader, BadInputAndMeasuring) {
  EXPECT_FALSE(ReadDocument("<svg><rect></svg>").ok);
  EXPECT_FALSE(ReadDocument("").ok);
  EXPECT_FALSE(ReadDocument("<!DOCTYPE svg [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>"
                            "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'><!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'>"
                            "<!ENTITY e '&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;'><!ENTITY f '&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;'>"
                            "<!ENTITY g '&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;'><!ENTITY h '&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;'>]>"
                            "<svg><text>&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;</text></svg>")
                   .ok);
  // Elements nested past the tree's depth are dropped, not a crash.
  std::string deep;
  for (int i = 0; i < 400; ++i) deep += "<g>";
  deep += "<rect width='5' height='5'/>";
  for (int i = 0; i < 400; ++i) deep += "</g>";
  ReadDocument nested(Doc(deep));
  EXPECT_TRUE(nested.ok);

  std::string padding(4000, ' ');
  ReadDocument early("<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'>" + padding + "</svg>",
                     parse_measure);
  EXPECT_TRUE(early.ok);
  EXPECT_DOUBLE_EQ(early.p.image_width(), 40);
  ReadDocument late("<?xml version='1.0'?><!--" + padding + "--><svg width='40' height='30'></svg>", parse_measure);
  EXPECT_TRUE(std::isnan(late.p.image_width()));
}

// Radii the arc steps cannot resolve (r + 1/8 rounds to r) end at once.
TEST(SvgReader, HugeRadiiFinish) {
  ReadDocument d(Doc("<circle cx='6' cy='6' r='33333333333333333333333333333333334'/>"
                     "<rect width='1e30' height='1e30' rx='1e300'/>"
                     "<ellipse cx='0' cy='0' rx='1e308' ry='1e20'/>"));
  ASSERT_TRUE(d.ok);
  EXPECT_LT(d.b.storage().total_vertices(), 200000u);
  PXMP p;
  ASSERT_TRUE(p.Configure(64, 64, 32, -1, 0x80000000u));
  p.Clear();
  d.b.render(p, agg::trans_affine());
}

}  // namespace

namespace {

std::string Fixture(const char* name) {
  std::string path = std::string(SVG_SEEDS) + "/" + name;
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

// Copies through use references are bounded per document: a file that
// multiplies them past the bound is refused with a reason, and the uses
// below the bound still draw.
TEST(SvgReader, UseInstancesBounded) {
  std::string billion = Fixture("use-billion-instances.svg");
  ASSERT_FALSE(billion.empty());
  ReadDocument refused(billion);
  EXPECT_FALSE(refused.ok);
  ASSERT_NE(refused.p.error(), nullptr);
  EXPECT_NE(std::string(refused.p.error()).find("use"), std::string::npos);
  EXPECT_TRUE(refused.p.uses().exhausted);
  EXPECT_LE(refused.b.figure_count(), unsigned(max_use_instances));

  // Ten thousand copies (four levels of ten) stay under the bound.
  std::string levels = "<rect id='a0' width='1' height='1'/>";
  for (int i = 1; i <= 4; ++i) {
    levels += "<g id='a" + std::to_string(i) + "'>";
    for (int k = 0; k < 10; ++k) levels += "<use href='#a" + std::to_string(i - 1) + "'/>";
    levels += "</g>";
  }
  ReadDocument fine(Doc("<defs>" + levels + "</defs><use href='#a4'/>"));
  EXPECT_TRUE(fine.ok);
  EXPECT_EQ(fine.p.error(), nullptr);
  EXPECT_EQ(fine.b.figure_count(), 10000u);

  // A new reading starts with no reason.
  PXMP p;
  ASSERT_TRUE(MakeCanvas(p, 10, 10));
  EXPECT_FALSE(render_svg_image(nullptr, reinterpret_cast<const unsigned char*>(billion.data()), long(billion.size()),
                                nullptr, 10, 10, 0, 1, nullptr, p));
}

// A long chain of uses, each naming the one before: every link within the
// hop bound of the rect draws it once, the rest draw nothing.
TEST(SvgReader, LongUseChainsFinish) {
  std::string chain = Fixture("use-chain.svg");
  ASSERT_FALSE(chain.empty());
  ReadDocument d(chain);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.b.figure_count(), 1u + max_use_hops);
  EXPECT_TRUE(d.p.uses().reentered);
}

// Stroke widths past any picture (round joins, round caps, fine dashes)
// finish and cover the picture.
TEST(SvgReader, HugeStrokeWidthsFinish) {
  std::string text = Fixture("stroke-width-huge.svg");
  ASSERT_FALSE(text.empty());
  PXMP p;
  ASSERT_TRUE(MakeCanvas(p, 200, 200));
  ASSERT_TRUE(render_svg_image(nullptr, reinterpret_cast<const unsigned char*>(text.data()), long(text.size()),
                               nullptr, 200, 200, 0, 1, nullptr, p));
  for (int xy : {0, 100, 199}) EXPECT_EQ(PixelAt(p, xy, xy).a, 255) << xy;
}

}  // namespace

namespace {

// A declared single-byte encoding is read through the charset tables; an
// encoding nobody knows is refused.
TEST(SvgReader, DeclaredEncodings) {
  ReadDocument cyrillic("<?xml version='1.0' encoding='windows-1251'?><svg xmlns='http://www.w3.org/2000/svg' "
                        "width='10' height='10'><title>\xcf\xf0\xe8\xe2\xe5\xf2</title>"
                        "<rect width='5' height='5'/></svg>");
  ASSERT_TRUE(cyrillic.ok);
  EXPECT_EQ(std::u16string(cyrillic.p.title().data, size_t(cyrillic.p.title().count)), u"\u041f\u0440\u0438\u0432\u0435\u0442");
  EXPECT_EQ(cyrillic.b.figure_count(), 1u);
  ReadDocument latin2("<?xml version='1.0' encoding='ISO-8859-2'?><svg xmlns='http://www.w3.org/2000/svg'>"
                      "<title>\xb3\xf3" "d\xbc</title></svg>");
  ASSERT_TRUE(latin2.ok);
  EXPECT_EQ(std::u16string(latin2.p.title().data, size_t(latin2.p.title().count)), u"\u0142\u00f3d\u017a");
  EXPECT_FALSE(ReadDocument("<?xml version='1.0' encoding='x-no-such-charset'?><svg/>").ok);
}

// Elements are known by namespace, not by how the file spells the prefix.
TEST(SvgReader, NamespacePrefixes) {
  ReadDocument d("<svg:svg xmlns:svg='http://www.w3.org/2000/svg' width='40' height='30'><svg:rect width='5' "
                 "height='5' fill='#102030'/><o:rect xmlns:o='urn:other' width='5' height='5'/>"
                 "<g xmlns:svg='urn:other'><svg:rect width='5' height='5'/></g><svg:circle r='3'/></svg:svg>");
  ASSERT_TRUE(d.ok);
  EXPECT_DOUBLE_EQ(d.p.image_width(), 40);
  ASSERT_EQ(d.b.figure_count(), 2u);
  EXPECT_EQ(Rgb(d.Figure(0).fill_color), 0x102030u);
}

}  // namespace

namespace {

// A marker's contents become figures at each vertex naming it (the
// agreement test compares the pictures; this checks the places).
TEST(SvgReader, MarkersAtVertices) {
  ReadDocument d(Doc("<marker id='m' refX='4' refY='4' markerUnits='userSpaceOnUse'><rect width='8' height='8' "
                     "fill='#c03060'/></marker><polyline points='20,20 80,100 140,30 150,30' fill='none' "
                     "stroke='#000' marker-start='url(#m)' marker-end='url(#m)'/>"
                     "<path d='M0 0 C10 0 10 10 20 10' marker-mid='url(#m)' marker-end='url(#nothing)'/>"));
  ASSERT_TRUE(d.ok);
  // The polyline and two markers; the curve with none (its control points
  // are no vertices and it has no middle vertex). Each marker reaches past
  // its 3 x 3 viewport: a hidden figure clips it there.
  std::vector<unsigned> shown;
  for (unsigned i = 0; i < d.b.figure_count(); ++i)
    if (!d.Figure(i).hidden) shown.push_back(i);
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(d.b.figure_count(), 6u);
  const double ends[2][2] = {{16, 16}, {146, 26}};
  for (int i = 0; i < 2; ++i) {
    const frame_attributes& f = d.Figure(shown[1u + unsigned(i)]);
    EXPECT_EQ(f.clip_count, 1);
    EXPECT_EQ(Rgb(f.fill_color), 0xc03060u);
    EXPECT_DOUBLE_EQ(f.transform.tx, ends[i][0]) << i;
    EXPECT_DOUBLE_EQ(f.transform.ty, ends[i][1]) << i;
  }
  // Scaled by the stroke width unless placed in user space; turned by orient.
  ReadDocument s(Doc("<marker id='m' orient='90'><rect width='1' height='1'/></marker>"
                     "<line x1='10' y1='10' x2='50' y2='10' stroke='#000' stroke-width='3' marker-end='url(#m)'/>"));
  ASSERT_EQ(s.b.figure_count(), 2u);
  const agg::trans_affine& m = s.Figure(1).transform;
  EXPECT_NEAR(m.sx, 0, 1e-9);
  EXPECT_NEAR(m.shy, 3, 1e-9);
  EXPECT_DOUBLE_EQ(m.tx, 50);
}

}  // namespace
