// Lengths in pixels: the unit table against hand-computed figures, box
// sizing, automatic margins, the built-in HTML margins, paddings and
// borders, and the intrinsic size of pictures.
#include <functional>

#include "LayerKit.h"

namespace {

// Resolves the element's box lengths with a given em and x-height (no font
// engine: the font fields are what the unit table reads).
unsigned Fix(HTML_ELMT* e, FRMT_MTRC& m, int em = 16, int xHeight = 8) {
  e->format->font.em = int16_t(em);
  e->format->font.x_height = int16_t(xHeight);
  // Marks the fonts as done, so that the figures set above are the ones FixDimensions works with.
  e->redraw &= ~unsigned(FRMT_REDRAW_FONTS);
  // m is both input and output: besides the returned flags, callers read margin_room from it
  // afterwards.
  return ELMT_LAYR(e).FixDimensions(m);
}

// Width and height differ in both the base and the view, so a length measured against the wrong
// one gives a wrong figure: 10% of the width is 10, of the height 5, and 10vw is 100. A base of -1
// means unknown.
FRMT_MTRC Metrics(int baseWidth = 100, int baseHeight = 50) {
  FRMT_MTRC m;
  m.view_width = 1000;
  m.view_height = 600;
  m.base_width = baseWidth;
  m.base_height = baseHeight;
  return m;
}

struct LENGTH_CASE {
  const char16_t* own;
  int em;
  // Has 16 fraction bits: 0x18000 is 1.5 and turns 200px into 300. 0 means no zoom.
  int zoom;
  // Picks the field to compare, so one loop can check fields of different types.
  std::function<int(const ELMT_FRMT&)> read;
  int want;
};

TEST(Lengths, UnitTable) {
  // Sides are numbered left, top, right, bottom in margins, paddings and borders alike.
  auto ml = [](const ELMT_FRMT& f) { return int(f.margin[0]); };
  auto width = [](const ELMT_FRMT& f) { return int(f.width); };
  auto height = [](const ELMT_FRMT& f) { return int(f.height); };
  auto indent = [](const ELMT_FRMT& f) { return int(f.text_indent); };
  // This field holds either a small keyword code, such as 7 for super, or a length in 256ths of a
  // pixel. 10px is 2560, and 5vh is 30 pixels of the 600 high view, so 7680. 1000px would be
  // 256000 and stops at 32767.
  auto valign = [](const ELMT_FRMT& f) { return int(f.vertical_align); };
  auto line = [](const ELMT_FRMT& f) { return int(f.line_height); };
  // Halves round away from zero: 1.25em at a font of 10 is 12.5 and gives 13, its negative -13.
  // Margins stop at 32767 while widths can go beyond, and -32768 stands for no length, as with
  // auto. A line height given as nothing is 1.2 times the font.
  const LENGTH_CASE cases[] = {
      {u"margin-left:1.5em", 16, 0, ml, 24},
      {u"margin-left:-1.5em", 16, 0, ml, -24},
      {u"margin-left:1.25em", 10, 0, ml, 13},
      {u"margin-left:-1.25em", 10, 0, ml, -13},
      {u"margin-left:2ex", 16, 0, ml, 16},
      {u"margin-left:2rem", 10, 0, ml, 32},
      {u"margin-left:10vw", 16, 0, ml, 100},
      {u"margin-left:10%", 16, 0, ml, 10},
      {u"margin-left:100000px", 16, 0, ml, 32767},
      {u"width:33.33%", 16, 0, width, 33},
      {u"width:200px", 16, 0x18000, width, 300},
      {u"width:calc(50% + 10px)", 16, 0, width, 60},
      {u"width:100000px", 16, 0, width, 100000},
      {u"width:auto", 16, 0, width, -32768},
      {u"height:50%", 16, 0, height, 25},
      {u"text-indent:-3px", 16, 0, indent, -3},
      {u"vertical-align:10px", 16, 0, valign, 2560},
      {u"vertical-align:5vh", 16, 0, valign, 7680},
      {u"vertical-align:super", 16, 0, valign, 7},
      {u"vertical-align:text-bottom", 16, 0, valign, 6},
      {u"vertical-align:1000px", 16, 0, valign, 32767},
      {u"line-height:1.5", 10, 0, line, 15},
      {u"line-height:2", 10, 0, line, 20},
      {u"line-height:150%", 10, 0, line, 15},
      {u"line-height:20px", 10, 0x18000, line, 30},
      {u"", 10, 0, line, 12},
      {u"letter-spacing:10%", 10, 0, [](const ELMT_FRMT& f) { return int(f.letter_spacing); }, 0},
      {u"letter-spacing:0.5em", 10, 0, [](const ELMT_FRMT& f) { return int(f.letter_spacing); }, 5},
      {u"border-spacing:3px 4px", 10, 0, [](const ELMT_FRMT& f) { return int(f.cell_spacing[1]); }, 4},
      {u"text-decoration-thickness:50%", 10, 0, [](const ELMT_FRMT& f) { return int(f.stroke_width); }, 5},
      {u"", 30, 0, [](const ELMT_FRMT& f) { return int(f.stroke_width); }, 2},
      {u"", 10, 0, [](const ELMT_FRMT& f) { return int(f.stroke_offset); }, 1},
      {u"position:relative;left:10%;top:10%", 16, 0, [](const ELMT_FRMT& f) { return f.offsets[0] * 1000 + f.offsets[1]; },
       10 * 1000 + 5},
      {u"left:10px", 16, 0, [](const ELMT_FRMT& f) { return int(f.offsets[0]); }, 10},  // static: kept for children
  };
  for (const LENGTH_CASE& c : cases) {
    std::u16string sheet = u"#t{" + std::u16string(c.own) + u"}";
    // A new page for each case, since the lengths are written into the element's format.
    LayerPage p;
    p.Load(u"<div><p id=t>x</p></div>", sheet.c_str());
    FRMT_MTRC m = Metrics();
    m.zoom = c.zoom;
    // Kept apart from the element's own em, so that 2rem gives 32 even where the em is 10.
    m.root_font = 16;
    Fix(p.E("t"), m, c.em);
    EXPECT_EQ(c.read(*p.E("t")->format), c.want) << Utf8(sheet.c_str());
  }
}

TEST(Lengths, UnknownBases) {
  LayerPage p;
  p.Load(u"<p id=t>x</p>", u"#t{width:50%;margin-top:5vh;height:calc(50% + 1px)}");
  // With no known width, height or view, neither the percentages nor the vh length can be worked
  // out.
  FRMT_MTRC m = Metrics(-1, -1);
  m.view_height = -1;
  unsigned flags = Fix(p.E("t"), m);
  EXPECT_EQ(p.E("t")->format->width, -32768);
  EXPECT_EQ(p.E("t")->format->margin[1], 0);  // none turns 0 in the margins
  // The formula has a part it cannot resolve, so the whole height is unknown; only the sign is
  // checked, as any negative height means that.
  EXPECT_LT(p.E("t")->format->height, 0);
  EXPECT_EQ(flags, unsigned(FRMT_WIDTH_AUTO | FRMT_HEIGHT_AUTO));
  EXPECT_EQ(p.E("t")->format->auto_flags, 0x1E);
  EXPECT_EQ(m.margin_room, int(FRMT_ROOM_UNKNOWN));
}

TEST(Lengths, BoxSizingAndAutoMargins) {
  LayerPage p;
  p.Load(u"<p id=a>x</p><p id=b>y</p><p id=c>z</p>",
         u"p{box-sizing:border-box;width:100px;padding:10px;border:5px solid} #b{border-style:none}"
         u"#c{margin:0 auto;width:8px}");
  // The base of 300 leaves room beside the 100 pixel boxes, which margin_room reports.
  FRMT_MTRC m = Metrics(300);
  Fix(p.E("a"), m);
  // Border-box sizing takes paddings and borders off the given width: 100 - 2 * 10 - 2 * 5 is 70.
  // The room beside it still counts the full 100, so 200 of the 300 remain.
  EXPECT_EQ(p.E("a")->format->width, 70);
  EXPECT_EQ(p.E("a")->format->border_width[0], 5);
  EXPECT_EQ(m.margin_room, 200);
  Fix(p.E("b"), m);
  // A border of style none has no width whatever was declared, so only the paddings come off: 100
  // - 20.
  EXPECT_EQ(p.E("b")->format->width, 80);
  EXPECT_EQ(p.E("b")->format->border_width[0], 0);
  unsigned flags = Fix(p.E("c"), m);
  const ELMT_FRMT& c = *p.E("c")->format;
  EXPECT_EQ(c.width, 0);  // 8 less 30 stops at 0
  EXPECT_EQ(c.margin[0], 0);
  EXPECT_EQ(c.margin[2], 0);
  // Each side has one bit in the order of the margins, so 1 is left and 4 is right. The margins
  // themselves stay 0 here, and the bits tell that they were automatic.
  EXPECT_EQ((c.format_flags >> FRMT_AUTO_MARGIN_SHIFT) & 0xF, 1u | 4u);
  // A width that shrank to 0 is still a given width and must not be reported as automatic.
  EXPECT_EQ(flags & FRMT_WIDTH_AUTO, 0u);
}

TEST(Lengths, InheritedLineHeightFactorUsesTheChildsFont) {
  LayerPage p;
  p.Load(u"<div id=p><span id=c>x</span><b id=d>y</b></div>", u"#p{line-height:1.5} #d{line-height:inherit}");
  FRMT_MTRC m = Metrics();
  // Parents are resolved before their children, which read the parent's format. The factor is
  // passed on and not the 15 pixels: 1.5 times 20 is 30 for the span, and 1.5 times 30 is 45 where
  // inherit is written out.
  Fix(p.E("p"), m, 10);
  Fix(p.E("c"), m, 20);
  Fix(p.E("d"), m, 30);
  EXPECT_EQ(p.E("p")->format->line_height, 15);
  EXPECT_EQ(p.E("c")->format->line_height, 30);
  EXPECT_EQ(p.E("d")->format->line_height, 45);
}

// A size given as inherit is the parent's as it computes, in the parent's
// font: not the value its limits or box sizing left; a percentage gives the
// parent's pixels.
TEST(Lengths, InheritedSizeIsTheParentsBeforeItsLimits) {
  struct CASE {
    const char16_t* parent;
    int em;  // the parent's (the child's is 16)
    int width, height;
  } cases[] = {
      {u"width:70px;height:70px;max-height:40px;min-width:90px", 16, 70, 70},
      {u"width:5em;height:2em", 10, 50, 20},
      {u"box-sizing:border-box;width:60px;height:60px;padding:10px", 16, 60, 60},
      {u"width:50%;height:50%", 16, 50, 25},
  };
  for (const CASE& c : cases) {
    LayerPage p;
    p.Load(u"<div id=p><div id=c>x</div></div>",
           (u"#p{" + std::u16string(c.parent) + u"} #c{width:inherit;height:inherit}").c_str());
    FRMT_MTRC m = Metrics();
    // The parent is done first, in its own font. With the child's 16 the 5em would come out as 80
    // instead of 50.
    Fix(p.E("p"), m, c.em);
    Fix(p.E("c"), m);
    // In the first case the parent's limits lead to 90 by 40, yet the child receives 70 by 70. In
    // the border-box case the parent's content is 40 wide after its paddings, yet the child
    // receives 60.
    EXPECT_EQ(p.E("c")->format->width, c.width) << Utf8(c.parent);
    EXPECT_EQ(p.E("c")->format->height, c.height) << Utf8(c.parent);
  }
}

TEST(Lengths, BuiltInMargins) {
  LayerPage p;
  p.Load(u"<div id=box><p id=first>a</p><p id=mid>b</p><p id=last>c</p></div>"
         u"<blockquote id=q>d</blockquote><dd id=dd>e</dd><hr id=hr><hr id=flat noshade>"
         u"<table id=t><tr><td id=cell>f</td></tr></table><p id=styled>g</p>",
         u"#styled{margin:7px} td{margin:9px}", [](HTML_ELMT* e) {
           if (e->tag == HTML_TAG_P || e->tag == HTML_TAG_BLOCKQUOTE) e->elementFlags |= HTML_ELMT_PARAGRAPH;
           if (e->tag == HTML_TAG_BODY) e->elementFlags |= HTML_ELMT_BODY;
           if (e->tag == HTML_TAG_HR) e->elementFlags |= HTML_ELMT_BLOCK;
           if (e->tag == HTML_TAG_TD) e->layoutWord |= HTML_LAYOUT_CELL;
           if (e->tag == HTML_TAG_TABLE) e->down = 4;  // cellpadding
         });
  FRMT_MTRC m = Metrics(1000, 500);
  // The body has no id to look it up by, so it is reached as the parent of the div.
  HTML_ELMT* body = p.E("box")->LayStemElement();
  ASSERT_TRUE(body && body->tag == HTML_TAG_BODY);
  Fix(body, m);
  EXPECT_EQ(body->format->margin[0], 6);
  EXPECT_EQ(body->format->margin[1], 5);
  EXPECT_EQ(body->format->margin[2], 6);
  EXPECT_EQ(body->format->margin[3], 5);
  FRMT_MTRC bare = Metrics(1000, 500);
  // Drops the built-in body margins on all sides, and a separate metrics object keeps the flag out
  // of the other calls.
  bare.flags = FRMT_METRICS_NO_BODY_MARGIN;
  Fix(body, bare);
  EXPECT_EQ(body->format->margin[1], 0);
  EXPECT_EQ(body->format->margin[0], 0);
  // Zoomed, and capped by half the room beside a fixed width.
  FRMT_MTRC zoomed = Metrics(1000, 500);
  // A zoom of 2 also applies to built-in margins, so 5 becomes 10 and 6 becomes 12.
  zoomed.zoom = 0x20000;
  Fix(body, zoomed);
  EXPECT_EQ(body->format->margin[1], 10);
  EXPECT_EQ(body->format->margin[0], 12);

  // The built-in paragraph margin is one em, 16 here. The first child of the div loses it at the
  // top and the last child at the bottom, while the middle one keeps both. A margin from the sheet
  // replaces the built-in one, as in styled, but a table cell takes none, so its 9px is ignored.
  struct {
    const char* id;
    int left, top, right, bottom;
  } const expect[] = {
      {"first", 0, 0, 0, 16}, {"mid", 0, 16, 0, 16}, {"last", 0, 16, 0, 0}, {"q", 30, 16, 0, 16},
      {"dd", 60, 0, 0, 0},    {"hr", 0, 6, 0, 6},    {"cell", 0, 0, 0, 0},  {"styled", 7, 7, 7, 7},
  };
  for (const auto& x : expect) {
    // Fresh metrics for each element, because FixDimensions writes results into them.
    FRMT_MTRC mm = Metrics(1000, 500);
    Fix(p.E(x.id), mm);
    const ELMT_FRMT& f = *p.E(x.id)->format;
    EXPECT_EQ(f.margin[0], x.left) << x.id;
    EXPECT_EQ(f.margin[1], x.top) << x.id;
    EXPECT_EQ(f.margin[2], x.right) << x.id;
    EXPECT_EQ(f.margin[3], x.bottom) << x.id;
  }
  // A cell's padding comes from its table; the hr's borders from noshade.
  FRMT_MTRC mm = Metrics(1000, 500);
  Fix(p.E("cell"), mm);
  EXPECT_EQ(p.E("cell")->format->padding[0], 4);
  EXPECT_EQ(p.E("cell")->format->padding[3], 4);
  // The rule is drawn as two one pixel borders, solid above and grooved below, with nothing at the
  // sides. With noshade the lower one is gone.
  Fix(p.E("hr"), mm);
  Fix(p.E("flat"), mm);
  const ELMT_FRMT &hr = *p.E("hr")->format, &flat = *p.E("flat")->format;
  EXPECT_EQ(hr.border_style[1], FRMT_BORDER_SOLID);
  EXPECT_EQ(hr.border_style[3], FRMT_BORDER_GROOVE);
  EXPECT_EQ(hr.border_width[1], 1);
  EXPECT_EQ(hr.border_width[3], 1);
  EXPECT_EQ(hr.border_width[0], 0);
  EXPECT_EQ(flat.border_style[3], FRMT_BORDER_NONE);
  EXPECT_EQ(flat.border_width[3], 0);
}

TEST(Lengths, TableBorders) {
  LayerPage p;
  // On a table the valign field carries the frame setting and extra the rules setting; the first
  // table sets only the frame.
  p.Load(u"<table id=t><tr><td id=c>x</td></tr></table><table id=r><tr><td id=d>y</td></tr></table>", u"",
         [](HTML_ELMT* e) {
           if (e->tag == HTML_TAG_TD) e->layoutWord |= HTML_LAYOUT_CELL;
           if (LayerPage::HasId(e, "t")) e->valign = HTML_SETTING_BORDER;
           if (LayerPage::HasId(e, "r")) e->valign = HTML_SETTING_HSIDES, e->extra = HTML_SETTING_COLS;
         });
  FRMT_MTRC m = Metrics(1000, 500);
  // Each table comes before its cell, since the cell's borders depend on what the table asks for.
  for (const char* id : {"t", "c", "r", "d"}) Fix(p.E(id), m);
  for (int side = 0; side < 4; ++side) {
    EXPECT_EQ(p.E("t")->format->border_style[side], FRMT_BORDER_SOLID);
    EXPECT_EQ(p.E("c")->format->border_style[side], FRMT_BORDER_INSET);
    EXPECT_EQ(p.E("c")->format->border_width[side], 1);
  }
  // The hsides frame draws the top but not the left side. The cols rules do the reverse for the
  // cell: a border at its left and none at its top.
  EXPECT_EQ(p.E("r")->format->border_style[0], FRMT_BORDER_NONE);
  EXPECT_EQ(p.E("r")->format->border_style[1], FRMT_BORDER_SOLID);
  EXPECT_EQ(p.E("d")->format->border_style[0], FRMT_BORDER_INSET);
  EXPECT_EQ(p.E("d")->format->border_style[1], FRMT_BORDER_NONE);
}

// Pictures of a given intrinsic size, or none yet.
struct PICTURES {
  // All zeros mean that the size is not known yet.
  int size[4] = {0, 0, 0, 0};
  // Only the address of this byte is used, as a document that is not null. It is never a real
  // DCMT, so nothing may read through the pointer.
  char document = 0;
  static DCMT* Find(void* c, unsigned) { return reinterpret_cast<DCMT*>(&static_cast<PICTURES*>(c)->document); }
  static int Inspect(void* c, const DCMT*, int size[4]) {
    for (int i = 0; i < 4; ++i) size[i] = static_cast<PICTURES*>(c)->size[i];
    return 1;
  }
};

TEST(Lengths, IntrinsicSizes) {
  // A missing side follows from the picture's ratio of 2: a width of 50 gives a height of 25, and
  // a limit of 100 on the width brings the height to 50. When both sides are given the ratio is
  // ignored. A declared ratio replaces the picture's: 40 at a ratio of 4 gives 10, but with
  // neither side given both stay without a length.
  const struct {
    const char16_t* own;
    int size[4];
    int width, height;
  } cases[] = {
      {u"", {0, 0, 0, 0}, 0, 0},                        // no content handler yet
      {u"", {200, 100, 200, 100}, 200, 100},
      {u"width:50px", {200, 100, 200, 100}, 50, 25},
      {u"height:50px", {200, 100, 200, 100}, 100, 50},
      {u"max-width:100px", {200, 100, 200, 100}, 100, 50},
      {u"width:80px;height:10px", {200, 100, 200, 100}, 80, 10},
      {u"aspect-ratio:2", {200, 100, 200, 100}, -32768, -32768},  // a given ratio, no size
      {u"width:40px;aspect-ratio:4", {200, 100, 200, 100}, 40, 10},
  };
  for (const auto& c : cases) {
    PICTURES pictures;
    for (int i = 0; i < 4; ++i) pictures.size[i] = c.size[i];
    std::u16string sheet = u"#i{" + std::u16string(c.own) + u"}";
    LayerPage p;
    // The hooks receive documentContext as their first argument, and each case has its own
    // PICTURES object, so all three are set again before the page is styled.
    p.manager.findDocumentHook = PICTURES::Find;
    p.manager.pictureHook = PICTURES::Inspect;
    p.manager.documentContext = &pictures;
    // Static because configure is a plain function pointer: a lambda that captured a local could
    // not convert to it, while a static needs no capture.
    static DCMT* picture;
    // Assigned separately, as an initializer would run only for the first case and leave later
    // ones pointing at an object that is gone.
    picture = PICTURES::Find(&pictures, 1);
    p.Load(u"<img id=i>", sheet.c_str(), [](HTML_ELMT* e) {
      if (e->tag == HTML_TAG_IMG) e->elementFlags |= HTML_ELMT_REPLACED, e->document = picture;
    });
    FRMT_MTRC m = Metrics(1000, 500);
    // The picture hooks are reached through the metrics' manager, which the other tests here leave
    // unset.
    m.manager = &p.manager;
    Fix(p.E("i"), m);
    EXPECT_EQ(p.E("i")->format->width, c.width) << Utf8(sheet.c_str());
    EXPECT_EQ(p.E("i")->format->height, c.height) << Utf8(sheet.c_str());
  }
}

TEST(Lengths, Extents) {
  LayerPage p;
  p.Load(u"<p id=t>x</p>", u"#t{min-width:50px;max-width:80px;max-height:20px}");
  FRMT_MTRC m = Metrics();
  Fix(p.E("t"), m);
  ELMT_LAYR l(p.E("t"));
  // Starts below the minimum width of 50 and above the maximum height of 20, so each side meets
  // one limit.
  int w = 30, h = 40;
  unsigned all = FRMT_MIN_WIDTH_BOUND | FRMT_MAX_WIDTH_BOUND | FRMT_MIN_HEIGHT_BOUND | FRMT_MAX_HEIGHT_BOUND;
  unsigned left = l.ModerateExtents(w, h, all);
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 20);
  // The result keeps the requested limits that were not applied: the width was raised by its
  // minimum and the height cut by its maximum, so the other two remain.
  EXPECT_EQ(left, unsigned(FRMT_MAX_WIDTH_BOUND | FRMT_MIN_HEIGHT_BOUND));
  w = 90;
  l.ModerateExtents(w, h, all);
  EXPECT_EQ(w, 80);
  // The last argument picks the axis: 1 measures against the base height, so 50% of 50 is 25,
  // where the width would give 50.
  EXPECT_EQ(l.LayPixelValue(STYL::MakeWord(CSS_TYPE_PERCENT, 5000), m, 1), 25);
  // A share of free space has no pixel value on its own, so it gives no length.
  EXPECT_EQ(l.LayPixelValue(STYL::MakeWord(CSS_TYPE_FR, 100), m, 0), -32768);
}

}  // namespace
