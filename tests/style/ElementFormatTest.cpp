// The element style layer's keyword accessors and format record: small
// parsed documents and sheets, styled and compiled, checked against the
// codes layout and painting read.
#include <functional>

#include "LayerKit.h"
#include "style/Categories.h"

namespace {

// One declaration list on #t (inside a div #p styled by parent) and the
// format field or accessor that must come out of it.
struct ACCESSOR_CASE {
  // Declarations for the enclosing #p. They reach #t only where the property is inherited or #t
  // says inherit, so a row with text here and none in own tests plain inheritance.
  const char16_t* parent;
  const char16_t* own;
  // Takes the layer rather than the format, so a row can read a stored field or call an accessor
  // such as LayCellSpacing, which also needs metrics and an axis.
  std::function<int(ELMT_LAYR&)> read;
  // Compared as a signed int, so codes with the top bit set are written through a cast: an
  // automatic z-index is int(0x80000000u), opaque red is int(0xFFFF0000u).
  int want;
};

// Each row becomes a two-rule sheet, is loaded into a page of its own and is read back from the
// compiled format of #t. The numbers are the codes that the format's readers switch on, so
// changing one here means changing those readers too.
TEST(ElementFormat, KeywordAccessors) {
  // Turns a pointer to a byte member into a reader for the table. The inner lambda captures f by
  // value because it outlives this call. The byte is widened to int, so an opacity of 255 stays
  // 255. Members of other types, such as plane and outline_color, need a lambda of their own in
  // the table.
  auto field = [](uint8_t ELMT_FRMT::*f) {
    return [f](ELMT_LAYR& l) { return int((*l.element->format).*f); };
  };
  // Some codes are computed rather than looked up. Opacity is scaled to 255 and truncated: 0.5
  // gives 127.5, stored as 127, and 0.2 gives 51; values outside 0 to 1 are clamped first. A
  // z-index of -5 reads as 4091, which is 4096 - 5. An order of 2 reads as 66, since 64 stands for
  // order 0. With gap:5px 7px, axis 0 reads the column gap of 7 and axis 1 the row gap of 5.
  const ACCESSOR_CASE cases[] = {
      {u"", u"justify-items:normal", field(&ELMT_FRMT::common_justify), 12},
      {u"", u"justify-items:right", field(&ELMT_FRMT::common_justify), 6},
      {u"", u"justify-items:unset", field(&ELMT_FRMT::common_justify), 12},
      {u"", u"justify-items:space-around", field(&ELMT_FRMT::common_justify), 1},
      {u"", u"", field(&ELMT_FRMT::common_justify), 12},
      {u"", u"justify-self:unset", field(&ELMT_FRMT::special_justify), 0},
      {u"", u"", field(&ELMT_FRMT::special_align), 0},
      {u"", u"justify-content:space-evenly", field(&ELMT_FRMT::flex_justify), 10},
      {u"", u"justify-content:baseline", field(&ELMT_FRMT::flex_justify), 1},
      {u"", u"align-items:baseline", field(&ELMT_FRMT::common_align), 11},
      {u"", u"align-items:normal", field(&ELMT_FRMT::common_align), 12},
      {u"", u"align-self:stretch", field(&ELMT_FRMT::special_align), 13},
      {u"", u"align-self:auto", field(&ELMT_FRMT::special_align), 0},
      {u"", u"justify-self:auto", field(&ELMT_FRMT::special_justify), 0},
      {u"align-items:center", u"align-items:inherit", field(&ELMT_FRMT::common_align), 7},
      {u"", u"white-space:pre", field(&ELMT_FRMT::white_space), 7},
      {u"", u"white-space:pre-wrap", field(&ELMT_FRMT::white_space), 6},
      {u"", u"white-space:pre-line", field(&ELMT_FRMT::white_space), 2},
      {u"", u"white-space:nowrap", field(&ELMT_FRMT::white_space), 1},
      {u"white-space:nowrap", u"", field(&ELMT_FRMT::white_space), 1},
      {u"", u"opacity:0.5", field(&ELMT_FRMT::opacity), 127},
      {u"", u"opacity:1", field(&ELMT_FRMT::opacity), 255},
      {u"", u"opacity:2", field(&ELMT_FRMT::opacity), 255},
      {u"", u"opacity:-1", field(&ELMT_FRMT::opacity), 0},
      {u"opacity:0.2", u"opacity:inherit", field(&ELMT_FRMT::opacity), 51},
      {u"", u"z-index:-5", [](ELMT_LAYR& l) { return l.element->format->plane; }, 4091},
      {u"", u"z-index:auto", [](ELMT_LAYR& l) { return l.element->format->plane; }, int(0x80000000u)},
      {u"mix-blend-mode:multiply", u"mix-blend-mode:inherit", field(&ELMT_FRMT::mix_mode), 8},
      {u"", u"mix-blend-mode:screen", field(&ELMT_FRMT::mix_mode), 11},
      {u"", u"position:absolute", field(&ELMT_FRMT::position), 1},
      {u"", u"position:sticky", field(&ELMT_FRMT::position), 4},
      {u"", u"float:right", field(&ELMT_FRMT::float_mode), 2},
      {u"", u"clear:both", field(&ELMT_FRMT::clear_side), 3},
      {u"", u"display:inline-flex", field(&ELMT_FRMT::junction), 25},
      {u"", u"display:table-cell", field(&ELMT_FRMT::junction), 13},
      {u"", u"display:none", field(&ELMT_FRMT::junction), 0},
      {u"visibility:hidden", u"", field(&ELMT_FRMT::visibility), 0},
      {u"", u"visibility:collapse", field(&ELMT_FRMT::visibility), 0},
      {u"", u"overflow:hidden", field(&ELMT_FRMT::overflow_x), 0},
      {u"", u"overflow-y:scroll", field(&ELMT_FRMT::overflow_y), 2},
      {u"", u"", field(&ELMT_FRMT::overflow_y), 1},
      {u"", u"outline-style:dashed", field(&ELMT_FRMT::outline_style), 9},
      {u"", u"outline-style:auto", field(&ELMT_FRMT::outline_style), 13},
      {u"outline:dashed #ff0000", u"outline:inherit", [](ELMT_LAYR& l) { return int(l.element->format->outline_color); }, int(0xFFFF0000u)},
      {u"outline:dashed #ff0000", u"outline:inherit", field(&ELMT_FRMT::outline_style), 9},
      {u"", u"background-repeat:no-repeat", field(&ELMT_FRMT::repeat), 0},
      {u"", u"background-repeat:repeat-y", field(&ELMT_FRMT::repeat), 2},
      {u"", u"background-attachment:fixed", field(&ELMT_FRMT::attach), 3},
      {u"", u"background-clip:content-box", field(&ELMT_FRMT::impregnable), 2},
      {u"", u"transform-box:fill-box", field(&ELMT_FRMT::transform_box), 0},
      {u"", u"text-align:center", field(&ELMT_FRMT::text_align), 3},
      {u"text-align:right", u"", field(&ELMT_FRMT::text_align), 2},
      {u"", u"text-transform:uppercase", field(&ELMT_FRMT::text_transform), 2},
      {u"", u"text-overflow:ellipsis", field(&ELMT_FRMT::text_overflow), 1},
      {u"", u"object-fit:contain", field(&ELMT_FRMT::coverage), 2},
      {u"", u"table-layout:fixed", field(&ELMT_FRMT::table_model), 1},
      {u"", u"border-collapse:separate", field(&ELMT_FRMT::cell_type), 1},
      {u"", u"caption-side:bottom", field(&ELMT_FRMT::caption_side), 4},
      {u"", u"empty-cells:hide", field(&ELMT_FRMT::empty_cells), 0},
      {u"", u"list-style-type:circle", field(&ELMT_FRMT::bullet_form), 'o'},
      {u"", u"list-style-type:upper-roman", field(&ELMT_FRMT::bullet_type), 'I'},
      {u"", u"list-style-type:square", field(&ELMT_FRMT::bullet_type), 4},
      {u"", u"list-style-position:inside", field(&ELMT_FRMT::bullet_side), 0},
      {u"", u"flex-direction:column-reverse", field(&ELMT_FRMT::flex_direction), 3},
      {u"", u"flex-wrap:wrap", field(&ELMT_FRMT::flex_wrap), 1},
      {u"", u"flex-grow:3", field(&ELMT_FRMT::flex_grow), 3},
      {u"", u"flex-shrink:0", field(&ELMT_FRMT::flex_shrink), 0},
      {u"", u"order:2", field(&ELMT_FRMT::flex_range), 66},
      {u"", u"grid-auto-flow:column", field(&ELMT_FRMT::grid_flow), 1},
      {u"", u"grid-auto-flow:column dense", field(&ELMT_FRMT::grid_flow), 1},
      {u"", u"grid-auto-flow:dense", field(&ELMT_FRMT::grid_flow), 0},
      {u"", u"display:grid", field(&ELMT_FRMT::junction), FRMT_DISPLAY_GRID},
      {u"", u"display:inline-grid", field(&ELMT_FRMT::junction), FRMT_DISPLAY_INLINE_GRID},
      {u"", u"justify-items:center", field(&ELMT_FRMT::common_justify), FRMT_ALIGN_CENTER},
      {u"", u"justify-self:end", field(&ELMT_FRMT::special_justify), FRMT_ALIGN_END},
      {u"", u"place-items:center start", field(&ELMT_FRMT::common_align), FRMT_ALIGN_CENTER},
      {u"", u"place-items:center start", field(&ELMT_FRMT::common_justify), FRMT_ALIGN_START},
      {u"", u"place-self:end", field(&ELMT_FRMT::special_justify), FRMT_ALIGN_END},
      {u"", u"justify-content:space-evenly", field(&ELMT_FRMT::flex_justify), FRMT_ALIGN_SPACE_EVENLY},
      {u"", u"gap:5px 7px", [](ELMT_LAYR& l) { FRMT_MTRC m{}; return l.LayCellSpacing(m, 0); }, 7},
      {u"", u"gap:5px 7px", [](ELMT_LAYR& l) { FRMT_MTRC m{}; return l.LayCellSpacing(m, 1); }, 5},
      {u"", u"grid-gap:4px", [](ELMT_LAYR& l) { FRMT_MTRC m{}; return l.LayCellSpacing(m, 0); }, 4},
      {u"", u"column-gap:6px", [](ELMT_LAYR& l) { FRMT_MTRC m{}; return l.LayCellSpacing(m, 1); }, 0},
      {u"", u"appearance:none", field(&ELMT_FRMT::widget_shape), 0},
      {u"", u"box-sizing:border-box", field(&ELMT_FRMT::box_model), 1},
      {u"", u"cursor:pointer", field(&ELMT_FRMT::cursor), 31},
      {u"cursor:wait", u"", field(&ELMT_FRMT::cursor), 1},
      {u"", u"pointer-events:none", field(&ELMT_FRMT::pointing), 0},
      {u"", u"font-variant:small-caps", field(&ELMT_FRMT::small_caps), 1},
      {u"", u"font-style:italic", [](ELMT_LAYR& l) { return l.LayFontSlant(); }, 0x20},
      {u"", u"font-style:oblique", [](ELMT_LAYR& l) { return l.LayFontSlant(); }, 0x60},
      {u"", u"", [](ELMT_LAYR& l) { return l.LayFontSlant(); }, 0x10},
      {u"", u"aspect-ratio:16/9", field(&ELMT_FRMT::junction), 1},
      {u"", u"transform:rotate(90deg)", field(&ELMT_FRMT::affine), 3},
  };
  // A fresh page per row keeps rules and compiled formats of one case from leaking into the next.
  for (const ACCESSOR_CASE& c : cases) {
    // The explicit u16string makes the first + a string concatenation, as two literals cannot be
    // added. The row with opacity:0.2 and opacity:inherit becomes "#p{opacity:0.2}
    // #t{opacity:inherit}".
    std::u16string sheet = u"#p{" + std::u16string(c.parent) + u"} #t{" + c.own + u"}";
    LayerPage p;
    // Load has to leave #t with a compiled format, because the readers dereference
    // l.element->format without a check.
    p.Load(u"<div id=p><p id=t>x</p></div>", sheet.c_str());
    ELMT_LAYR l(p.E("t"));
    // The sheet is printed on failure, as it is the only thing that tells which row of the table
    // went wrong.
    EXPECT_EQ(c.read(l), c.want) << Utf8(sheet.c_str());
  }
}

// Covers the display an element gets when no display rule applies, and the one case where a rule
// overrides the hidden attribute. The callback's flags have to be on the elements before their
// formats are compiled, since the expected values depend on them.
TEST(ElementFormat, DisplayDefaults) {
  LayerPage p;
  p.Load(u"<div id=a hidden></div><div id=b hidden></div><details><summary id=s>x</summary></details>"
         u"<button id=c></button><span id=d></span><div id=e></div>",
         u"#b{display:flex}", [](HTML_ELMT* e) {
           // Both hidden divs are flagged as blocks, so #a is a real contest between the attribute
           // and the flag. The button and the span get no flag.
           if (e->tag == HTML_TAG_DIV || e->tag == HTML_TAG_SUMMARY) e->elementFlags |= HTML_ELMT_BLOCK;
           // The summary carries the block flag as well, so the list-item result below also shows
           // that the summary flag takes precedence over it.
           if (e->tag == HTML_TAG_SUMMARY) e->elementFlags |= HTML_ELMT_SUMMARY;
         });
  EXPECT_EQ(p.E("a")->format->junction, FRMT_DISPLAY_NONE);  // hidden wins over the block flag
  EXPECT_EQ(p.E("b")->format->junction, FRMT_DISPLAY_FLEX);  // a style wins over hidden
  EXPECT_EQ(p.E("s")->format->junction, FRMT_DISPLAY_LIST_ITEM);
  EXPECT_EQ(p.E("s")->format->bullet_form, FRMT_MARKER_SUMMARY);
  // Zero is the code for an inside marker, as in the list-style-position:inside row above; an
  // element without style gets 1.
  EXPECT_EQ(p.E("s")->format->bullet_side, 0);
  // Neither this button nor the span after it is flagged, so the tag alone makes one an inline
  // block and the other inline.
  EXPECT_EQ(p.E("c")->format->junction, FRMT_DISPLAY_INLINE_BLOCK);
  EXPECT_EQ(p.E("d")->format->junction, FRMT_DISPLAY_INLINE);
  EXPECT_EQ(p.E("e")->format->junction, FRMT_DISPLAY_BLOCK);
  // The root element scrolls, the others show their overflow.
  HTML_ELMT* html = p.page.tree.root->LayFirstBranch()->AsElement();
  // The tree's root is not the html element itself but its parent, and AsElement can give null, so
  // this must hold before the format is read.
  ASSERT_TRUE(html);
  EXPECT_EQ(html->format->overflow_x, FRMT_OVERFLOW_AUTO);
  EXPECT_EQ(p.E("e")->format->overflow_x, FRMT_OVERFLOW_VISIBLE);
}

// The sheet is empty, so the expected values come from tags and from the element fields the
// callback fills in, the way presentational attributes would.
TEST(ElementFormat, PresentationalDefaults) {
  LayerPage p;
  p.Load(u"<img id=l><img id=r><br id=b><table id=t><caption id=c>x</caption></table><ul><li><ul id=n></ul></li></ul>", u"",
         [](HTML_ELMT* e) {
           // The comma joins both assignments under the one if. The alignment counts as a float
           // only together with the hint flag, which the next image lacks.
           if (LayerPage::HasId(e, "l")) e->align = HTML_SETTING_LEFT, e->attributeFlags |= HTML_ATTR_ALIGN_HINT;
           if (LayerPage::HasId(e, "r")) e->align = HTML_SETTING_RIGHT;  // no hint flag: no float
           // The meaning of mode depends on the tag: on a line break it gives the side to clear,
           // on a caption the side of the table to stand on.
           if (e->tag == HTML_TAG_BR) e->mode = HTML_SETTING_ALL;
           if (e->tag == HTML_TAG_CAPTION) e->mode = HTML_SETTING_BOTTOM;
           if (e->tag == HTML_TAG_TABLE) e->valign = HTML_SETTING_BORDER;
           // Both lists get this bit, the outer one and #n, so the nesting below is that of a list
           // within an item of a list.
           if (e->tag == HTML_TAG_UL) e->layoutWord |= HTML_LAYOUT_LIST;
           if (e->tag == HTML_TAG_LI) e->layoutWord |= HTML_LAYOUT_LIST_ITEM;
         });
  EXPECT_EQ(p.E("l")->format->float_mode, FRMT_SIDE_LEFT);
  EXPECT_EQ(p.E("r")->format->float_mode, FRMT_SIDE_NONE);
  EXPECT_EQ(p.E("b")->format->clear_side, FRMT_SIDE_BOTH);
  EXPECT_EQ(p.E("c")->format->caption_side, FRMT_CAPTION_BOTTOM);
  // The same code that border-collapse:separate gives in the accessor table.
  EXPECT_EQ(p.E("t")->format->cell_type, 1);  // a frame keyword separates the borders
  // The item has no id, so it is reached as the parent of the inner list.
  HTML_ELMT* li = p.E("n")->LayStemElement();
  ASSERT_TRUE(li && li->tag == HTML_TAG_LI);
  EXPECT_EQ(li->format->bullet_form, FRMT_MARKER_DISC);
  // The inner list itself still reads as a disc; the change of marker shows only one level further
  // down, on its items.
  EXPECT_EQ(p.E("n")->format->bullet_form, FRMT_MARKER_DISC);
  // A list inside a disc item: its items' marker turns square.
  HTML_ELMT item;
  // This item is built by hand and linked upwards only: #n does not know it as a child. That is
  // enough for LayBulletForm, which needs the way up and not a compiled format of the item.
  item.tag = HTML_TAG_LI;
  HTML_ELMT* n = p.E("n");
  item.stem = n;
  EXPECT_EQ(ELMT_LAYR(&item).LayBulletForm(), int(FRMT_MARKER_SQUARE));
  // Unlinked before item is destroyed, so that its destructor does not find a parent that never
  // held it as a child.
  item.stem = nullptr;
}

// Compiles one element with neither a page nor a sheet, which pins down the value each field has
// before any style is applied. A null manager has to be accepted here.
TEST(ElementFormat, DefaultsWithoutStyle) {
  HTML_ELMT parent, e;
  e.stem = &parent;
  e.depth = 3;
  ELMT_LAYR(&e).CompileFormat(nullptr);
  const ELMT_FRMT& f = *e.format;
  // Colours are stored as alpha, red, green, blue. Borders, outline and decoration stroke fall
  // back to this opaque near-black foreground, while background and accent fall back to 0, fully
  // transparent.
  EXPECT_EQ(f.color, 0xFF080808u);
  for (uint32_t c : f.border_color) EXPECT_EQ(c, 0xFF080808u);
  EXPECT_EQ(f.outline_color, 0xFF080808u);
  EXPECT_EQ(f.stroke_color, 0xFF080808u);
  EXPECT_EQ(f.background_color, 0u);
  EXPECT_EQ(f.accent_color, 0u);
  EXPECT_EQ(f.opacity, 255);
  EXPECT_EQ(f.repeat, 3);
  EXPECT_EQ(f.transform_box, 1);
  // The same value as z-index:auto, the lowest 32-bit integer, which keeps an automatic plane
  // distinct from an explicit 0.
  EXPECT_EQ(f.plane, int32_t(0x80000000u));
  EXPECT_EQ(f.coverage, 1);
  EXPECT_EQ(f.empty_cells, 1);
  EXPECT_EQ(f.bullet_type, 1);
  EXPECT_EQ(f.bullet_form, '.');
  EXPECT_EQ(f.bullet_side, 1);
  EXPECT_EQ(f.flex_shrink, 1);
  EXPECT_EQ(f.flex_grow, 0);
  // 64 is order 0, which leaves room below it for negative orders in an unsigned byte.
  EXPECT_EQ(f.flex_range, 64);
  EXPECT_EQ(f.widget_shape, 1);
  EXPECT_EQ(f.pointing, 1);
  EXPECT_EQ(f.visibility, 1);
  EXPECT_EQ(f.overflow_x, 1);
  // 12 is the code for normal, and the 0 of special_justify below is the code for auto, as the
  // accessor table shows for both.
  EXPECT_EQ(f.flex_justify, 12);
  EXPECT_EQ(f.special_justify, 0);
  // Every slot has to start out idle: property 0 and no duration, yet already with a timing code
  // and a repeat count of 1.
  for (const ELMT_MRPH& m : f.morphs) {
    EXPECT_EQ(m.property, 0);
    EXPECT_EQ(m.timing, 2);
    EXPECT_EQ(m.repeat, 1);
    EXPECT_EQ(m.duration, 0);
  }
  // As with the item above, the link is cleared because parent never held e as a child.
  e.stem = nullptr;
}

// Tells apart the three sources of a colour: an explicit inherit takes the parent's value,
// currentcolor the element's own foreground, and a missing declaration the default of that field.
TEST(ElementFormat, Colours) {
  LayerPage p;
  p.Load(u"<div id=p><p id=a>x</p><p id=b>y</p><p id=c>z</p></div>",
         u"#p{color:#102030;border-left-color:#0000ff;background-color:#00ff00}"
         u"#a{color:currentcolor;border-left-color:inherit;background-color:currentcolor}"
         u"#b{color:inherit;border-top-color:transparent;outline-style:auto;text-decoration-color:#ff0000}"
         u"#c{color:#abcdef;background-color:inherit;accent-color:currentcolor}");
  const ELMT_FRMT &a = *p.E("a")->format, &b = *p.E("b")->format, &c = *p.E("c")->format;
  // On the color property itself currentcolor cannot refer to its own result, so it means the
  // inherited foreground.
  EXPECT_EQ(a.color, 0xFF102030u);
  // Index 0 is the left border and index 1 the top one, as the declarations on #a and #b show.
  EXPECT_EQ(a.border_color[0], 0xFF0000FFu);
  EXPECT_EQ(a.border_color[1], 0xFF102030u);  // not set: the foreground
  // Depends on the element's foreground being resolved before its background; the same holds for
  // the accent colour of #c below.
  EXPECT_EQ(a.background_color, 0xFF102030u);
  EXPECT_EQ(b.color, 0xFF102030u);
  // A declared transparent is stored as 0 while an undeclared border takes the foreground, so 0 in
  // this field must not be read as "not set".
  EXPECT_EQ(b.border_color[1], 0u);
  // An automatic outline without a colour of its own gets this fixed colour, not the foreground.
  EXPECT_EQ(b.outline_color, 0xFFEEAA66u);
  EXPECT_EQ(b.stroke_color, 0xFFFF0000u);
  // Backgrounds do not inherit by themselves; #c gets the parent's green only because it asks for
  // it.
  EXPECT_EQ(b.background_color, 0u);
  EXPECT_EQ(c.background_color, 0xFF00FF00u);
  EXPECT_EQ(c.accent_color, 0xFFABCDEFu);
  // The background of #a is opaque and answers at once. That of #b is transparent, so the search
  // goes on to #p and finds its green.
  EXPECT_EQ(ELMT_LAYR(p.E("a")).LayOverground(), 0xFF102030u);
  EXPECT_EQ(ELMT_LAYR(p.E("b")).LayOverground(), 0xFF00FF00u);  // the parent's
}

// An underline on #u has to reach in-flow descendants but not the contents of absolutely
// positioned or inline-block boxes.
TEST(ElementFormat, DecorationsFromOutsideStopAtPositionedBoxes) {
  LayerPage p;
  p.Load(u"<div id=u><div id=abs><span id=own>x</span><i id=i>y</i></div>"
         u"<div id=flow><i id=j>z</i></div><span id=ib><i id=k>w</i></span></div>",
         u"#u{text-decoration:underline} #abs{position:absolute} #own{text-decoration:overline}"
         u"#ib{display:inline-block}");
  EXPECT_EQ(p.E("u")->format->text_decoration, STYL_LINE_UNDER);
  EXPECT_EQ(p.E("abs")->format->text_decoration, 0);
  // Without the stop at #abs this would hold the underline bit as well as the overline.
  EXPECT_EQ(p.E("own")->format->text_decoration, STYL_LINE_OVER);
  // The zero exists only in the compiled format. The stored style still has the underline in the
  // bits above the low four, which the last check reads.
  EXPECT_EQ(p.E("i")->format->text_decoration, 0);
  EXPECT_EQ(p.E("j")->format->text_decoration, STYL_LINE_UNDER);
  EXPECT_EQ(p.E("k")->format->text_decoration, 0);
  // The shared stored record is not written.
  EXPECT_EQ(p.E("i")->style->text_decoration >> 4, unsigned(STYL_LINE_UNDER));
}

// Slot 0 of morphs holds the animation and the slots from 1 on hold the transitions in the order
// listed. Durations are kept in milliseconds, so 3s becomes 3000.
TEST(ElementFormat, Transitions) {
  LayerPage p;
  p.Load(u"<p id=four>a</p><p id=all>b</p><p id=plain>c</p><p id=anim>d</p>",
         u"#four{transition:color 1s ease-in, opacity 2s linear, width 3s, height 4s}"
         u"#all{transform:scale(2);transition:all 1s}"
         u"#plain{transition:transform 1s}"
         u"#anim{animation:spin 2s 3 backwards paused ease-out}");
  const ELMT_FRMT& f = *p.E("four")->format;
  EXPECT_EQ(f.morphs[1].property, CSS_CATEGORY_COLOR);
  EXPECT_EQ(f.morphs[1].timing, FRMT_TIMING_EASE_IN);
  EXPECT_EQ(f.morphs[1].duration, 1000);
  EXPECT_EQ(f.morphs[2].property, CSS_CATEGORY_OPACITY);
  EXPECT_EQ(f.morphs[2].timing, FRMT_TIMING_LINEAR);
  EXPECT_EQ(f.morphs[3].property, CSS_CATEGORY_WIDTH);
  EXPECT_EQ(f.morphs[3].duration, 3000);
  EXPECT_EQ(f.morphs[1].repeat, 1);
  // The layout word collects what the transitions will affect: here repainting, opacity and
  // geometry. As the whole mask is compared, a stray transform bit on this untransformed element
  // would fail.
  EXPECT_EQ(p.E("four")->layoutWord & HTML_LAYOUT_MORPH_BITS,
            unsigned(FRMT_LAYOUT_REPAINT | FRMT_LAYOUT_OPACITY | FRMT_LAYOUT_GEOMETRY));
  // With all, each kind of effect is marked, and the element's own transform adds the transform
  // bits. The next case has a transition but no transform and gets none.
  EXPECT_EQ(p.E("all")->layoutWord & HTML_LAYOUT_MORPH_BITS,
            unsigned(FRMT_LAYOUT_TRANSFORMED | FRMT_LAYOUT_GEOMETRY | FRMT_LAYOUT_REPAINT | FRMT_LAYOUT_OPACITY |
                     FRMT_LAYOUT_TRANSFORM));
  EXPECT_NE(p.E("all")->redraw & FRMT_REDRAW_TRANSFORM, 0u);
  EXPECT_EQ(p.E("plain")->layoutWord & HTML_LAYOUT_MORPH_BITS, 0u);  // not transformed
  const ELMT_FRMT& a = *p.E("anim")->format;
  // Only a nonzero value is asked for, since the number comes from the animation's name and not
  // from a fixed list.
  EXPECT_NE(a.morphs[0].property, 0);
  EXPECT_EQ(a.morphs[0].duration, 2000);
  EXPECT_EQ(a.morphs[0].repeat, 3);
  EXPECT_EQ(a.morphs[0].fill, FRMT_FILL_BACKWARDS);
  EXPECT_EQ(a.morphs[0].play, FRMT_PLAY_PAUSED);
  EXPECT_EQ(a.morphs[0].timing, FRMT_TIMING_EASE_OUT);
  // The first compile must raise the trigger; it is then zeroed by hand, so that a second raise by
  // the compile below could not go unnoticed.
  EXPECT_NE(p.E("anim")->transitionTriggers & FRMT_TRIGGER_ANIMATION, 0u);
  // Compiling again with the same name does not restart it.
  p.E("anim")->transitionTriggers = 0;
  ELMT_LAYR(p.E("anim")).CompileFormat(&p.manager);
  EXPECT_EQ(p.E("anim")->transitionTriggers & FRMT_TRIGGER_ANIMATION, 0u);
}

// A page that grants documents by number and says which are pictures.
struct FAKE_DOCUMENTS {
  // Only the addresses matter: each byte stands for one document. They are not real DCMT objects,
  // so code running on these hooks must treat the pointers as opaque.
  char bytes[4];
  // Numbers start at 1: 1 gives the first byte, 4 the last, and 0 or anything above 4 gives null.
  static DCMT* Find(void* context, unsigned number) {
    auto* self = static_cast<FAKE_DOCUMENTS*>(context);
    return number >= 1 && number <= 4 ? reinterpret_cast<DCMT*>(&self->bytes[number - 1]) : nullptr;
  }
  // Whatever the address, the answer is document 2. A picture from the sheet can thus be told from
  // document 1, which the test puts on elements directly.
  static unsigned Grant(void*, const WURI&, bool) { return 2; }
  // Documents 1 and 2 are pictures of 200 by 100, with width and height each written twice. For
  // any other document the result is 0 and size is left untouched.
  static int Picture(void* context, const DCMT* d, int size[4]) {
    auto* self = static_cast<FAKE_DOCUMENTS*>(context);
    if (d != reinterpret_cast<DCMT*>(&self->bytes[0]) && d != reinterpret_cast<DCMT*>(&self->bytes[1])) return 0;
    size[0] = size[2] = 200;
    size[1] = size[3] = 100;
    return 1;
  }
};

// Checks which document becomes an element's background and which element is recorded as its
// owner, with the element's own document and the style competing.
TEST(ElementFormat, BackgroundPictures) {
  FAKE_DOCUMENTS docs;
  LayerPage p;
  // The hooks and their context must be set before Load, which styles the page and so needs them.
  // docs is declared before p and therefore outlives it.
  p.manager.documentHook = FAKE_DOCUMENTS::Grant;
  p.manager.findDocumentHook = FAKE_DOCUMENTS::Find;
  p.manager.pictureHook = FAKE_DOCUMENTS::Picture;
  p.manager.documentContext = &docs;
  // Static so that the callback can name them without a capture. They point into the local docs,
  // so they are assigned anew on each run.
  static DCMT* picture;
  static DCMT* text;
  picture = FAKE_DOCUMENTS::Find(&docs, 1);
  text = FAKE_DOCUMENTS::Find(&docs, 3);
  p.Load(u"<table id=t><tr><td id=c>x</td></tr></table><table id=s></table><table id=n></table><div id=d></div>"
         u"<img id=i>",
         u"#s{background-image:url(b.png)} #d{background-image:inherit}", [](HTML_ELMT* e) {
           if (LayerPage::HasId(e, "t") || LayerPage::HasId(e, "s")) e->document = picture;
           if (LayerPage::HasId(e, "n")) e->document = text;
           // The replaced flag is what sets this image apart from the tables, which carry the same
           // document but do show it as their background.
           if (e->tag == HTML_TAG_IMG) e->document = picture, e->elementFlags |= HTML_ELMT_REPLACED;
         });
  EXPECT_EQ(p.E("i")->format->backdrop->poster, nullptr);  // a picture's own content is no background
  EXPECT_EQ(p.E("t")->format->backdrop->poster, picture);
  EXPECT_EQ(p.E("t")->format->backdrop->poster_owner, p.E("t"));
  EXPECT_EQ(p.E("c")->format->backdrop->poster, nullptr);  // not inherited
  EXPECT_EQ(p.E("s")->format->backdrop->poster, FAKE_DOCUMENTS::Find(&docs, 2));  // the style wins
  EXPECT_EQ(p.E("s")->format->backdrop->poster_owner, p.E("s"));
  EXPECT_EQ(p.E("n")->format->backdrop->poster, nullptr);  // not a picture
  EXPECT_EQ(p.E("n")->format->backdrop->poster_owner, nullptr);
  // Climbing finds an ancestor's picture.
  HTML_ELMT* owner = nullptr;
  unsigned char layering = 9;
  // The cell has no picture of its own, so the search moves up to the table and reports it through
  // owner, which lets the caller tell whose picture it was given.
  EXPECT_EQ(ELMT_LAYR(p.E("c")).LayPoster(&p.manager, owner, layering, 1), picture);
  EXPECT_EQ(owner, p.E("t"));
}

}  // namespace
