// Painting what the decorations leave: gradient backgrounds (against
// rsvg-convert's drawing of the same gradients), tiled gradients, form
// widgets drawn at their plot's place with placeholders, and a frame's
// document painted by its own composer into the host's layer.
#include <memory>
#include <random>

#include "PaintKit.h"
#include "widgets/TextField.h"

namespace {

constexpr const char16_t* Reset = u"body{margin:0}";
constexpr int White = 0xFFFFFF;

struct GRADIENT_CASE {
  const char* name;
  const char16_t* css;    // the background of a 100 x 60 box at (0, 0)
  const char* svg;        // the same gradient as an SVG paint server over the box
};

TEST(Gradient, LinearAndRadialMatchAnIndependentDrawing) {
  const GRADIENT_CASE cases[] = {
      {"down", u"linear-gradient(#ff0000,#0000ff)",
       "<linearGradient id='g' x1='0' y1='0' x2='0' y2='1'><stop offset='0' stop-color='#ff0000'/>"
       "<stop offset='1' stop-color='#0000ff'/></linearGradient>"},
      {"right", u"linear-gradient(90deg,#00ff00,#000000 50%,#ffffff)",
       "<linearGradient id='g' x1='0' y1='0' x2='1' y2='0'><stop offset='0' stop-color='#00ff00'/>"
       "<stop offset='.5' stop-color='#000000'/><stop offset='1' stop-color='#ffffff'/></linearGradient>"},
      // Radial gradients are circles: closest-side reaches the nearer sides.
      {"radial", u"radial-gradient(circle closest-side,#ffff00,#0000ff)",
       "<radialGradient id='g' gradientUnits='userSpaceOnUse' cx='50' cy='30' r='30'><stop offset='0' stop-color='#ffff00'/>"
       "<stop offset='1' stop-color='#0000ff'/></radialGradient>"},
  };
  for (const GRADIENT_CASE& c : cases) {
    PaintPage p;
    std::u16string sheet = std::u16string(Reset) + u"#a{width:100px;height:60px;background:" + c.css + u"}";
    p.Load(u"<div id=a></div>", sheet.c_str());
    p.Paint();
    std::string svg = std::string("<svg xmlns='http://www.w3.org/2000/svg' width='100' height='60'><defs>") + c.svg +
                      "</defs><rect width='100' height='60' fill='url(#g)'/></svg>";
    PXMP ref;
    if (!DrawWithRsvg(svg, ref)) GTEST_SKIP() << "rsvg-convert is not available";
    int close = 0;
    long sum = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 100; ++x) {
        int d = Distance(p.At(x, y), PixelOf(ref, x, y));
        close += d <= 8;
        sum += d;
      }
    EXPECT_GE(close, 6000 * 99 / 100) << c.name;
    EXPECT_LT(sum, 6000 * 2) << c.name;
    // Outside the box the canvas shows.
    EXPECT_EQ(p.At(100, 30), White) << c.name;
    EXPECT_EQ(p.At(50, 60), White) << c.name;
  }
}

TEST(Gradient, SmallTilesRepeatAsTheBackgroundRepeats) {
  struct TILE_CASE {
    const char16_t* repeat;
    bool across, down;
  } cases[] = {{u"repeat", true, true}, {u"repeat-x", true, false}, {u"no-repeat", false, false}};
  for (const TILE_CASE& c : cases) {
    PaintPage p;
    std::u16string sheet = std::u16string(Reset) +
                           u"#a{margin:5px;width:300px;height:200px;background:#00ff00 "
                           u"linear-gradient(90deg,#ff0000,#0000ff);background-size:20px 10px;background-repeat:" +
                           c.repeat + u"}";
    p.Load(u"<div id=a></div>", sheet.c_str());
    p.Paint();
    std::string name(c.repeat, c.repeat + std::char_traits<char16_t>::length(c.repeat));
    // The first tile: red at its left, blue at its right.
    EXPECT_LE(Distance(p.At(5, 8), 0xFF0000), 16) << name << std::hex << p.At(5, 8);
    EXPECT_LE(Distance(p.At(24, 8), 0x0000FF), 16) << name << std::hex << p.At(24, 8);
    // The 15th tile across and the 19th down take the same pixels, or the
    // colour shows where tiles do not repeat.
    int far = p.At(5 + 14 * 20, 8), low = p.At(5, 5 + 18 * 10 + 3);
    EXPECT_EQ(far == p.At(5, 8), c.across) << name << std::hex << far;
    EXPECT_EQ(far == 0x00FF00, !c.across) << name;
    EXPECT_EQ(low == p.At(5, 8), c.down) << name << std::hex << low;
    EXPECT_EQ(low == 0x00FF00, !c.down) << name;
    // Nothing outside the box.
    EXPECT_EQ(p.At(306, 8), White) << name;
  }
}

// Background pictures by address: every address is document 1, a 10 x 10
// picture of one colour the test keeps.
struct PicturePage : PaintPage {
  char document = 0;
  PXMP picture;
  explicit PicturePage(int rgb) {
    SolidPicture(picture, 10, 10, rgb);
    DCMT* d = reinterpret_cast<DCMT*>(&document);
    pictures[d] = &picture;
    doc.manager.documentContext = this;
    doc.manager.documentHook = [](void*, const WURI&, bool) { return 1u; };
    doc.manager.findDocumentHook = [](void* self, unsigned n) {
      return n == 1 ? reinterpret_cast<DCMT*>(&static_cast<PicturePage*>(self)->document) : nullptr;
    };
    doc.manager.pictureHook = [](void* self, const DCMT* d, int size[4]) {
      if (d != reinterpret_cast<DCMT*>(&static_cast<PicturePage*>(self)->document)) return 0;
      size[0] = size[1] = size[2] = size[3] = 10;
      return 1;
    };
  }
};

TEST(Gradient, APictureAboveOrBelowLeavesTheGradientItsWholeBox) {
  // A 10 x 10 picture placed once at the box's corner, and a gradient from
  // red to blue across the 200 x 100 box; the picture's layer comes first
  // (on top) or last (below).
  for (const char16_t* background : {u"url(p.png) no-repeat, linear-gradient(90deg,#ff0000,#0000ff)",
                                     u"linear-gradient(90deg,#ff0000,#0000ff), url(p.png) no-repeat"}) {
    PicturePage p(0x00FF00);
    std::u16string sheet = std::u16string(Reset) + u"#a{width:200px;height:100px;background:" + background + u"}";
    p.Load(u"<div id=a></div>", sheet.c_str());
    p.Paint();
    std::string name(background, background + std::char_traits<char16_t>::length(background));
    bool pictureOnTop = name[0] == 'u';
    // The gradient's ends at the box's sides, its middle half way.
    EXPECT_LE(Distance(p.At(1, 50), 0xFF0000), 16) << name << " " << std::hex << p.At(1, 50);
    EXPECT_LE(Distance(p.At(198, 50), 0x0000FF), 16) << name << " " << std::hex << p.At(198, 50);
    EXPECT_LE(Distance(p.At(100, 95), 0x7F007F), 16) << name << " " << std::hex << p.At(100, 95);
    // The picture in the corner when it is above, hidden when it is below.
    EXPECT_EQ(p.At(5, 5) == 0x00FF00, pictureOnTop) << name << " " << std::hex << p.At(5, 5);
    EXPECT_EQ(p.At(15, 5) == 0x00FF00, false) << name;
  }
}

// Background pictures by address: every address is document 1, a picture
// the test makes.
struct TilePage : PaintPage {
  char document = 0;
  PXMP picture;
  TilePage() {
    pictures[reinterpret_cast<DCMT*>(&document)] = &picture;
    doc.manager.documentContext = this;
    doc.manager.documentHook = [](void*, const WURI&, bool) { return 1u; };
    doc.manager.findDocumentHook = [](void* self, unsigned n) {
      return n == 1 ? reinterpret_cast<DCMT*>(&static_cast<TilePage*>(self)->document) : nullptr;
    };
    doc.manager.pictureHook = [](void* self, const DCMT* d, int size[4]) {
      TilePage* page = static_cast<TilePage*>(self);
      if (d != reinterpret_cast<DCMT*>(&page->document)) return 0;
      size[0] = size[2] = page->picture.width;
      size[1] = size[3] = page->picture.height;
      return 1;
    };
  }
  // 0xRRGGBB of a picture pixel.
  int PictureAt(int x, int y) const {
    const uint8_t* row = picture.Row(y);
    TINT t;
    switch (picture.depth) {
      case 1: t = picture.palette[(row[x >> 3] >> (7 - (x & 7))) & 1]; break;
      case 4: t = picture.palette[(x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4]; break;
      case 24: return row[x * 3] << 16 | row[x * 3 + 1] << 8 | row[x * 3 + 2];
      default: return row[x * 4 + 1] << 16 | row[x * 4 + 2] << 8 | row[x * 4 + 3];
    }
    return t.LayRgb();
  }
};

// A small picture repeated over a box paints, pixel for pixel, the picture
// at each tile's place, and nothing past the box: two- and sixteen-colour
// and RGB pictures, repeated both ways, across or down from an offset, one
// doubled by its size, and an opaque four-byte one.
TEST(Tiles, ManySmallTilesPaintThePictureAtEachPlace) {
  struct Case {
    const char* name;
    int depth, colours, w, h;
    const char16_t* css;  // the box's background after the picture
    int ox, oy;           // the grid's origin in the box
    int scale;
    bool across, down;
  } cases[] = {{"two colours", 1, 2, 3, 2, u"", 0, 0, 1, true, true},
               {"sixteen colours down", 4, 16, 7, 3, u" repeat-y -3px 0", -3, 0, 1, false, true},
               {"rgb across", 24, 0, 5, 4, u" repeat-x 2px 7px", 2, 7, 1, true, false},
               {"two colours doubled", 1, 2, 3, 2, u";background-size:6px 4px", 0, 0, 2, true, true},
               {"four bytes", 32, 0, 4, 4, u" 1px 1px", 1, 1, 1, true, true}};
  std::mt19937 r(5);
  for (const Case& c : cases) {
    TilePage p;
    ASSERT_TRUE(p.picture.Configure(c.w, c.h, c.depth, c.colours, 0));
    for (int64_t i = 0; i < p.picture.rasterSize; i++) p.picture.raster[i] = uint8_t(r());
    for (int i = 0; p.picture.palette && i < c.colours; i++) p.picture.palette[i] = uint32_t(r()) | 0xFFu;
    if (c.depth == 32) {
      for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++) p.picture.Row(y)[x * 4] = 255;
      p.picture.opaque = 1;
    }
    std::u16string sheet = std::u16string(Reset) + u"#a{margin:9px 11px;width:97px;height:53px;background:url(p.png)" +
                           c.css + u"}";
    p.Load(u"<div id=a></div>", sheet.c_str());
    p.Paint();
    const int tw = c.w * c.scale, th = c.h * c.scale;
    int wrong = 0;
    for (int y = 0; y < 53; ++y)
      for (int x = 0; x < 97; ++x) {
        const int dx = x - c.ox, dy = y - c.oy;
        const bool shown = (c.across || (dx >= 0 && dx < tw)) && (c.down || (dy >= 0 && dy < th));
        const int want = shown ? p.PictureAt((dx % tw + tw) % tw / c.scale, (dy % th + th) % th / c.scale) : White;
        if (p.At(11 + x, 9 + y) != want && wrong++ < 3)
          ADD_FAILURE() << c.name << " at " << x << "," << y << ": " << std::hex << p.At(11 + x, 9 + y) << " not "
                        << want;
      }
    EXPECT_EQ(wrong, 0) << c.name;
    for (int x = 0; x < 130; ++x) EXPECT_EQ(p.At(x, 8), White) << c.name << " " << x;
    for (int y = 0; y < 70; ++y) EXPECT_EQ(p.At(108, y), White) << c.name << " " << y;
  }
}

// A widget that paints its whole area in its ground colour and notes the
// holder it drew through.
struct GroundWidget : WDGT {
  WDGT_HLDR* drewThrough = nullptr;
  void Render(AREA requested) override {
    drewThrough = holder;
    WDGT::Render(requested);
  }
};

// Marks the element a form control holding widget w (the page owns it).
void Attach(HTML_ELMT* e, WDGT* w, int ground) {
  w->Configure(1, u"", VRNT(), nullptr, 0);
  w->SetColors(0, ground, 0, 0);
  e->widget = w;
  e->elementFlags |= HTML_ELMT_CONTROL;
}

struct OwnHolder : WDGT_HLDR {};

struct WidgetPage : PaintPage {
  OwnHolder own;
  WDGT_HLDR* LayWidgetHolder() override { return &own; }
};

TEST(Embedded, AWidgetDrawsAtItsPlotAlsoInsideAnOverlay) {
  auto* w = new GroundWidget;
  std::unique_ptr<WDGT> owned(w);  // outlives the page, which leaves it
  WidgetPage p;
  p.Load(u"<div id=o style='margin:30px;opacity:0.5;height:60px;background:#ffffff'>"
         u"<div id=w style='margin-left:40px;width:50px;height:20px'></div></div>",
         Reset);
  Attach(p.E("w"), w, 0x0000FF);
  p.Paint();
  // Half blue over white at the widget's place, white around it.
  EXPECT_LE(Distance(p.At(75, 35), 0x7F7FFF), 2) << std::hex << p.At(75, 35);
  EXPECT_LE(Distance(p.At(115, 45), 0x7F7FFF), 2) << std::hex << p.At(115, 45);
  EXPECT_EQ(p.At(69, 35), White);
  EXPECT_EQ(p.At(120, 35), White);
  EXPECT_EQ(p.At(75, 50), White);
  EXPECT_EQ(w->area, AREA(70, 30, 120, 50));
  // Drawn through the lent holder, then given back the page's.
  EXPECT_NE(w->drewThrough, nullptr);
  EXPECT_NE(w->drewThrough, &p.own);
  EXPECT_EQ(w->holder, &p.own);
}

TEST(Embedded, AnEmptyFieldShowsItsPlaceholderInGrey) {
  struct FIELD_CASE {
    const char16_t* text;
    bool placeholder;
  } cases[] = {{u"", true}, {u"typed", false}};
  for (const FIELD_CASE& c : cases) {
    auto* field = new TEXT_WDGT;
    std::unique_ptr<WDGT> owned(field);  // outlives the page, which leaves it
    WidgetPage p;
    p.Load(u"<div id=f placeholder='MMMM' style='width:200px;height:30px'></div>", Reset);
    Attach(p.E("f"), field, 0xFFFFFF);
    field->SetFont(p.E("f")->format->font.font, 0);
    field->text.Load(c.text);
    p.Paint();
    int grey = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 200; ++x) grey += p.At(x, y) == 0xB6B6B6;
    // Typed text may blend a pixel or two to that grey at its edges.
    EXPECT_EQ(grey > 10, c.placeholder) << grey;
  }
}

struct HostPage : PaintPage {
  HTML_CMPS* shows = nullptr;
  HTML_ELMT* frameElement = nullptr;
  HTML_CMPS* LayNestedComposer(HTML_ELMT* e) override { return e == frameElement ? shows : nullptr; }
};

TEST(Embedded, AFramesDocumentIsPaintedByItsOwnComposerIntoItsBox) {
  HostPage host;
  host.Load(u"<div id=f style='margin:20px;width:200px;height:100px;border:5px solid #000000'></div>",
            u"body{margin:0;background:#ffff00}");
  PaintPage guest;
  guest.Load(u"<div style='height:30px;background:#00ff00'></div>", Reset);
  host.frameElement = host.E("f");
  host.frameElement->elementFlags |= HTML_ELMT_FRAMED;
  host.shows = &guest.cmps;
  host.Paint();
  // The content box starts at (25, 25): the guest's green band, then its canvas.
  EXPECT_EQ(host.At(26, 26), 0x00FF00);
  EXPECT_EQ(host.At(224, 54), 0x00FF00);
  EXPECT_EQ(host.At(26, 56), White);
  EXPECT_EQ(host.At(224, 124), White);
  // The host's own border and background around it.
  EXPECT_EQ(host.At(22, 60), 0x000000);
  EXPECT_EQ(host.At(10, 60), 0xFFFF00);
  EXPECT_EQ(host.At(240, 60), 0xFFFF00);
  // The guest laid itself out at the box's width and painted into the host's layer only.
  EXPECT_EQ(guest.cmps.viewWidth, 200);
  EXPECT_EQ(guest.surface.starts, 0);
}

TEST(Embedded, PagesShowingEachOtherArePaintedOnceEach) {
  HostPage a, b;
  a.Load(u"<div id=f style='margin:10px;width:300px;height:200px'></div>", u"body{margin:0;background:#ff0000}");
  b.Load(u"<div id=f style='margin:10px;width:100px;height:50px'></div>", u"body{margin:0;background:#0000ff}");
  for (HostPage* p : {&a, &b}) {
    p->frameElement = p->E("f");
    p->frameElement->elementFlags |= HTML_ELMT_FRAMED;
  }
  a.shows = &b.cmps;
  b.shows = &a.cmps;
  a.Paint();
  // a's red around b's blue; b's own frame (a again) is left unpainted.
  EXPECT_EQ(a.At(5, 5), 0xFF0000);
  EXPECT_EQ(a.At(15, 15), 0x0000FF);
  EXPECT_EQ(a.At(305, 205), 0x0000FF);
  EXPECT_EQ(a.At(25, 25), 0x0000FF);
}

}  // namespace

namespace {

// A line split into runs by in-line elements paints the same pixels as the
// line written in one run.
TEST(TextPainting, ALineSplitIntoRunsPaintsAsTheWholeLine) {
  struct SPLIT_CASE {
    const char16_t* split;
    const char16_t* whole;
  };
  const SPLIT_CASE cases[] = {
      {u"<p>Fil<span>ler t</span>ext</p>", u"<p>Filler text</p>"},
      {u"<div><span>Filler text</span> <span>Filler text</span></div>", u"<div>Filler text Filler text</div>"},
      {u"<p>one <i>two</i> three <span>four <span>five</span></span> six</p>", u"<p>one two three four five six</p>"},
      {u"<div>Filler text <span style='display:inline-block'>Filler text</span> and more</div>",
       u"<div>Filler text Filler text and more</div>"},
  };
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    const SPLIT_CASE& c = cases[k];
    PaintPage split, whole;
    split.Load(c.split, u"body{margin:0} i{font-style:normal} p,div{font-size:13px}");
    whole.Load(c.whole, u"body{margin:0} p,div{font-size:13px}");
    split.Paint();
    whole.Paint();
    int differing = 0, inked = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 400; ++x) {
        if (split.At(x, y) != whole.At(x, y)) ++differing;
        if (whole.At(x, y) != split.At(399, 39)) ++inked;
      }
    EXPECT_GT(inked, 100);
    EXPECT_EQ(differing, 0) << "case " << k;
  }
}

// A block's lines run at the block's baseline through text that vertical
// alignment moved up or down: they paint as under the text left in place.
TEST(TextPainting, ABlocksLinesStayOnItsBaselineUnderMovedText) {
  for (const char16_t* line : {u"underline", u"overline", u"line-through"}) {
    const std::u16string sheet = u"body{margin:0} div{font-size:16px;line-height:60px;color:black;text-decoration:" +
                                 std::u16string(line) + u"} span{color:white;line-height:16px}";
    PaintPage moved, still;
    moved.Load(u"<div><span style='vertical-align:8px'>aaa</span><span style='vertical-align:-6px'>bbb</span>"
               u"<span style='vertical-align:super'>ccc</span><span>ddd</span></div>",
               sheet.c_str());
    still.Load(u"<div><span>aaa</span><span>bbb</span><span>ccc</span><span>ddd</span></div>", sheet.c_str());
    moved.Paint();
    still.Paint();
    int differing = 0, inked = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 400; ++x) {
        if (moved.At(x, y) != still.At(x, y)) ++differing;
        if (still.At(x, y) == 0) ++inked;
      }
    EXPECT_GT(inked, 60) << Utf8(line);
    EXPECT_EQ(differing, 0) << Utf8(line);
  }
}

}  // namespace

// Text that a fallback face draws for a font lacking its characters paints
// as the same text in that face's own font: the glyphs on one baseline,
// the line as high.
TEST(TextPainting, TextOfAFallbackFacePaintsAsInThatFacesOwnFont) {
  const char16_t* sheet = u"body{margin:0} div{font-size:16px;line-height:20px;color:black}"
                          u" span{font-size:40px;line-height:48px}";
  for (const char16_t* family : {u"Lato", u"'DejaVu Serif'"}) {
    PaintPage borrowed, own;
    borrowed.Load((u"<div>x<span style=\"font-family:" + std::u16string(family) +
                   u"\">\u65E5\u672C</span>x</div><div>x</div>").c_str(),
                  sheet);
    own.Load(u"<div>x<span style='font-family:hanazono'>\u65E5\u672C</span>x</div><div>x</div>", sheet);
    borrowed.Paint();
    own.Paint();
    int differing = 0, inked = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x) {
        if (borrowed.At(x, y) != own.At(x, y)) ++differing;
        if (own.At(x, y) == 0) ++inked;
      }
    EXPECT_GT(inked, 100) << Utf8(family);
    EXPECT_EQ(differing, 0) << Utf8(family);
  }
}
