// Painting values: corner radii adopted from a rounded parent, background
// picture sizes and places, shadows and outlines, transforms, checked
// against hand-computed figures.
#include "LayerKit.h"

namespace {

// Takes edges, not a size: Box(0, 30, 100, 60) is 100 wide and 30 high.
AREA Box(int l, int t, int r, int b) {
  AREA a;
  a.left = l, a.top = t, a.right = r, a.bottom = b;
  return a;
}

// A picture of 200 x 100 for every document number, once it has come.
struct PICTURE {
  char document = 0;
  bool come = true;
  // The number is ignored, so one pointer answers for any of them. The context must be a PICTURE,
  // as the cast from void* checks nothing.
  static DCMT* Find(void* c, unsigned) { return reinterpret_cast<DCMT*>(&static_cast<PICTURE*>(c)->document); }
  static unsigned Grant(void*, const WURI&, bool) { return 1; }
  // Returns 1 either way, so a picture that has not come shows by the size being left as the
  // caller set it. Once come, the width goes to both even places and the height to both odd ones.
  static int Inspect(void* c, const DCMT*, int size[4]) {
    if (!static_cast<PICTURE*>(c)->come) return 1;
    size[0] = size[2] = 200;
    size[1] = size[3] = 100;
    return 1;
  }
};

struct Painted : LayerPage {
  PICTURE picture;
  FRMT_MTRC m;
  // The hooks reach the picture through a raw pointer, and m points at this page's manager, so a
  // copied Painted would still refer to the one it was copied from. Make one where it is needed
  // and leave it in place.
  Painted() {
    manager.documentHook = PICTURE::Grant;
    manager.findDocumentHook = PICTURE::Find;
    manager.pictureHook = PICTURE::Inspect;
    manager.documentContext = &picture;
    m.manager = &manager;
    m.view_width = 1000;
    m.view_height = 600;
  }
  DCMT* Picture() { return PICTURE::Find(&picture, 1); }
};

// The radius array runs clockwise: 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left. a fills
// the upper half of the 100 x 60 parent and takes its two top corners; b fills the lower half and
// takes the two at the bottom. The 3 px of a stay, as that corner does not lie on a corner of the
// parent.
TEST(Decorations, RoundedParentCornerIsAdopted) {
  Painted p;
  p.Load(u"<div id=p><div id=a>x</div><div id=b>y</div></div><div id=q><div id=c>z</div></div>",
         u"#p{border-radius:10px} #a{border-bottom-right-radius:3px} #q{border-radius:10px;padding-left:1px}");
  FRMT_PLOT parent, a, b, q, c;
  parent.element = p.E("p");
  parent.area = Box(0, 0, 100, 60);
  ELMT_LAYR(p.E("p")).ResolveDecoration(nullptr, parent.area, p.m);
  ASSERT_NE(p.E("p")->format->format_flags & FRMT_ROUNDED, 0u);
  a.element = p.E("a"), a.parent = &parent, a.area = Box(0, 0, 100, 30);
  b.element = p.E("b"), b.parent = &parent, b.area = Box(0, 30, 100, 60);
  ELMT_LAYR(p.E("a")).ResolveDecoration(&a, a.area, p.m);
  ELMT_LAYR(p.E("b")).ResolveDecoration(&b, b.area, p.m);
  const int16_t* ra = p.E("a")->format->border_radius;
  const int16_t* rb = p.E("b")->format->border_radius;
  EXPECT_EQ(ra[0], 10);  // top-left
  EXPECT_EQ(ra[1], 10);  // top-right
  EXPECT_EQ(ra[2], 3);   // not at the bottom: its own
  EXPECT_EQ(ra[3], 0);
  EXPECT_EQ(rb[0], 0);
  EXPECT_EQ(rb[2], 10);
  EXPECT_EQ(rb[3], 10);
  // A padding on the left keeps the left corners.
  q.element = p.E("q"), q.area = Box(0, 0, 100, 60), q.padding[0] = 1;
  ELMT_LAYR(p.E("q")).ResolveDecoration(nullptr, q.area, p.m);
  // c is 99 wide, the 100 of q less its 1 px of padding. The padding keeps it off the left edge of
  // q, so corners 0 and 3 stay square, while the right edges still meet and corner 1 takes the 10.
  c.element = p.E("c"), c.parent = &q, c.area = Box(0, 0, 99, 60);
  ELMT_LAYR(p.E("c")).ResolveDecoration(&c, c.area, p.m);
  EXPECT_EQ(p.E("c")->format->border_radius[0], 0);
  EXPECT_EQ(p.E("c")->format->border_radius[1], 10);
  EXPECT_EQ(p.E("c")->format->border_radius[3], 0);
  EXPECT_NE(p.E("c")->format->format_flags & FRMT_DECORATION_RESOLVED, 0u);
}

// A percentage place is a share of the room left over, not of the area: 25% of 200 - 40 gives x =
// 40, and center in 200 x 100 gives 160 / 2 = 80 and 60 / 2 = 30. For sizes, contain scales the
// 200 x 100 picture by the smaller ratio, 0.5, to 100 x 50; cover takes the larger, 1, and keeps
// 200 x 100.
TEST(Decorations, PosterSizesAndPlaces) {
  const struct {
    const char16_t* own;
    AREA area;
    int width, height, x, y;
  } cases[] = {
      {u"background-size:contain", Box(0, 0, 100, 100), 100, 50, 0, 0},
      {u"background-size:cover", Box(0, 0, 100, 100), 200, 100, 0, 0},
      {u"", Box(0, 0, 100, 100), 200, 100, 0, 0},
      {u"background-size:50px auto", Box(0, 0, 300, 300), 50, 25, 0, 0},
      {u"background-size:auto 40px", Box(0, 0, 300, 300), 80, 40, 0, 0},
      {u"background-size:50% 10px", Box(0, 0, 300, 300), 150, 10, 0, 0},
      {u"background-size:40px;background-position:25% 0", Box(0, 0, 200, 200), 40, 40, 40, 0},
      {u"background-size:40px;background-position:right bottom", Box(0, 0, 200, 100), 40, 40, 160, 60},
      {u"background-size:40px;background-position:bottom 10px", Box(0, 0, 200, 100), 40, 40, 10, 60},
      {u"background-size:40px;background-position:center", Box(0, 0, 200, 100), 40, 40, 80, 30},
      // Font lengths of the element's own font, here 20 px.
      {u"background-size:40px;background-position:0 2em", Box(0, 0, 200, 100), 40, 40, 0, 40},
      {u"background-size:40px;background-position:1em 50%", Box(0, 0, 200, 100), 40, 40, 20, 30},
  };
  for (const auto& c : cases) {
    std::u16string sheet = u"#t{" + std::u16string(c.own) + u"}";
    Painted p;
    p.Load(u"<div id=t>x</div>", sheet.c_str());
    // Set after Load and before the placing, which turns em into pixels with it: 2em is 40 and 1em
    // is 20.
    p.E("t")->format->font.em = 20;
    // The sheet names no picture. It is handed in here directly, so that size and place are tested
    // apart from background-image.
    ELMT_LAYR(p.E("t")).ResolvePoster(p.Picture(), c.area, p.m);
    const ELMT_FRMT& f = *p.E("t")->format;
    EXPECT_EQ(f.backdrop->poster_width, c.width) << Utf8(sheet.c_str());
    EXPECT_EQ(f.backdrop->poster_height, c.height) << Utf8(sheet.c_str());
    EXPECT_EQ(f.backdrop->poster_x, c.x) << Utf8(sheet.c_str());
    EXPECT_EQ(f.backdrop->poster_y, c.y) << Utf8(sheet.c_str());
    EXPECT_NE(f.format_flags & FRMT_POSTER_RESOLVED, 0u);
  }
}

// A picture not come yet is placed over its area but not kept so: the next
// placing, once the picture has come, gives its own size.
TEST(Decorations, PosterOfAPictureNotComeIsPlacedAgain) {
  // In the 300 x 300 area contain scales by 1.5, so 200 x 100 becomes 300 x 150; a width of 50
  // with auto keeps the ratio at 25.
  const struct {
    const char16_t* own;
    int width, height;  // once come
  } cases[] = {{u"", 200, 100}, {u"background-size:50px auto", 50, 25}, {u"background-size:contain", 300, 150}};
  for (const auto& c : cases) {
    std::u16string sheet = u"#t{" + std::u16string(c.own) + u"}";
    Painted p;
    p.Load(u"<div id=t>x</div>", sheet.c_str());
    p.picture.come = false;
    ELMT_LAYR(p.E("t")).ResolvePoster(p.Picture(), Box(0, 0, 300, 300), p.m);
    const ELMT_FRMT& f = *p.E("t")->format;
    EXPECT_EQ(f.format_flags & FRMT_POSTER_RESOLVED, 0u) << Utf8(sheet.c_str());
    p.picture.come = true;
    ELMT_LAYR(p.E("t")).ResolvePoster(p.Picture(), Box(0, 0, 300, 300), p.m);
    EXPECT_EQ(f.backdrop->poster_width, c.width) << Utf8(sheet.c_str());
    EXPECT_EQ(f.backdrop->poster_height, c.height) << Utf8(sheet.c_str());
    EXPECT_NE(f.format_flags & FRMT_POSTER_RESOLVED, 0u) << Utf8(sheet.c_str());
  }
}

// Without object-position the picture is centred: (101 - 50) / 2 is 25 in whole pixels and (60 -
// 20) / 2 is 20. For b, right puts x at 100 - 50 = 50, and 25% of the 40 px left over puts y at
// 10.
TEST(Decorations, ObjectPositions) {
  Painted p;
  p.Load(u"<img id=a><img id=b>", u"#b{object-position:right 25%}");
  PAIR out;
  ELMT_LAYR(p.E("a")).LayEmplacement(50, 20, 0, Box(0, 0, 101, 60), out);
  EXPECT_EQ(out, PAIR(25, 20));
  ELMT_LAYR(p.E("b")).LayEmplacement(50, 20, 0, Box(0, 0, 100, 60), out);
  EXPECT_EQ(out, PAIR(50, 10));
}

// The zoom is a factor in 1/65536, so 0x20000 doubles the second row: 3px to 6, the 5 of thick to
// 10; 0 leaves the figures unscaled. The sheet gives blur before spread, while the columns here
// have spread first. Oversized blur and spread stop at their limits, and 10% is taken of the 200
// px width, giving 20.
TEST(Decorations, ShadowsAndOutlines) {
  const struct {
    const char16_t* own;
    int zoom;
    int x, y, spread, blur, outline, offset;
  } cases[] = {
      {u"box-shadow:3px 4px 5px 6px red;outline:thick solid", 0, 3, 4, 6, 5, 5, 0},
      {u"box-shadow:3px 4px;outline:thick solid;outline-offset:2px", 0x20000, 6, 8, 0, 0, 10, 4},
      {u"box-shadow:1px 1px 100000px;outline:medium dotted", 0, 1, 1, 0, FRMT_BLUR_LIMIT, 3, 0},
      {u"box-shadow:10% 0 0 50000px;outline:7px solid", 0, 20, 0, FRMT_SHADOW_LIMIT, 0, 7, 0},
  };
  for (const auto& c : cases) {
    std::u16string sheet = u"#t{" + std::u16string(c.own) + u"}";
    Painted p;
    p.Load(u"<div id=t>x</div>", sheet.c_str());
    p.m.zoom = c.zoom;
    ELMT_LAYR(p.E("t")).ResolveDecoration(nullptr, Box(0, 0, 200, 50), p.m);
    const ELMT_FRMT& f = *p.E("t")->format;
    EXPECT_EQ(f.halo->shadow_offset_x, c.x) << Utf8(sheet.c_str());
    EXPECT_EQ(f.halo->shadow_offset_y, c.y) << Utf8(sheet.c_str());
    EXPECT_EQ(f.halo->shadow_spread, c.spread) << Utf8(sheet.c_str());
    EXPECT_EQ(f.halo->shadow_blur, c.blur) << Utf8(sheet.c_str());
    EXPECT_EQ(f.halo->outline_width, c.outline) << Utf8(sheet.c_str());
    EXPECT_EQ(f.halo->outline_offset, c.offset) << Utf8(sheet.c_str());
  }
}

// Displacements are in 1/2048 px, scales in 1/65536, angles in hundredths of a degree and the
// arguments of scale in percent. A displacement is that of the box's centre, (50, 25): turned by
// 90 degrees about (100, 25) the centre goes to (100, -25), which is 50 right and 50 up. In
// translate the 50% is of the height, 25.
TEST(Decorations, Transforms) {
  const struct {
    const char16_t* own;
    int dx, dy, sx, sy, rotation;
    int args[2];
    int pivotX, pivotY;
  } cases[] = {
      {u"transform:rotate(90deg)", 0, 0, 0x10000, 0x10000, 9000, {9000, 0}, 50, 25},
      {u"transform:scale(2)", 0, 0, 0x20000, 0x20000, 0, {200, 200}, 50, 25},
      {u"transform:scale(1.5, 0.5)", 0, 0, 0x18000, 0x8000, 0, {150, 50}, 50, 25},
      {u"transform:translate(10px, 50%)", 10 * 2048, 25 * 2048, 0x10000, 0x10000, 0, {10, 25}, 50, 25},
      // About the top-left corner, doubling moves the centre by half the box.
      {u"transform:scale(2);transform-origin:left top", 50 * 2048, 25 * 2048, 0x20000, 0x20000, 0, {200, 200}, 0, 0},
      {u"transform:rotate(90deg);transform-origin:right", 50 * 2048, -50 * 2048, 0x10000, 0x10000, 9000, {9000, 0},
       100, 25},
  };
  for (const auto& c : cases) {
    std::u16string sheet = u"#t{" + std::u16string(c.own) + u"}";
    Painted p;
    p.Load(u"<div id=t>x</div>", sheet.c_str());
    FRMT_PLOT box;
    box.element = p.E("t");
    box.area = Box(0, 0, 100, 50);
    ELMT_LAYR(p.E("t")).ResolveTransform(&box, p.m);
    const ELMT_FRMT& f = *p.E("t")->format;
    EXPECT_TRUE(box.transformed);
    EXPECT_EQ(box.displace_x, c.dx) << Utf8(sheet.c_str());
    EXPECT_EQ(box.displace_y, c.dy) << Utf8(sheet.c_str());
    EXPECT_EQ(box.scale_x, c.sx) << Utf8(sheet.c_str());
    EXPECT_EQ(box.scale_y, c.sy) << Utf8(sheet.c_str());
    EXPECT_EQ(box.rotation, c.rotation) << Utf8(sheet.c_str());
    EXPECT_EQ(f.transform->transform_args[0], c.args[0]) << Utf8(sheet.c_str());
    EXPECT_EQ(f.transform->transform_args[1], c.args[1]) << Utf8(sheet.c_str());
    EXPECT_EQ(f.transform->pivot_x, c.pivotX) << Utf8(sheet.c_str());
    EXPECT_EQ(f.transform->pivot_y, c.pivotY) << Utf8(sheet.c_str());
  }
  // Without a box nothing is resolved.
  Painted p;
  p.Load(u"<div id=t>x</div>", u"#t{transform:scale(2)}");
  ELMT_LAYR(p.E("t")).ResolveTransform(nullptr, p.m);
  EXPECT_EQ(p.E("t")->format->format_flags & FRMT_TRANSFORM_RESOLVED, 0u);
}

}  // namespace

namespace {

// The rarely used groups of the format record are made only for the
// elements whose style uses them, once painting resolves them as the
// composer does.
TEST(Decorations, OnlyElementsThatUseARarelyUsedGroupHoldIt) {
  const struct {
    const char* id;
    bool backdrop, transform, halo;
  } cases[] = {
      {"plain", false, false, false},
      {"pic", true, false, false},
      {"turn", false, true, false},
      {"shade", false, false, true},
      {"ring", false, false, true},
      {"all", true, true, true},
  };
  Painted p;
  p.Load(u"<div id=plain>a</div><div id=pic>b</div><div id=turn>c</div><div id=shade>d</div>"
         u"<div id=ring>e</div><div id=all>f</div>",
         u"#pic,#all{background-image:url(a.png)} #turn,#all{transform:rotate(10deg)}"
         u" #shade,#all{box-shadow:2px 2px 3px} #ring{outline:2px solid}");
  for (const auto& c : cases) {
    HTML_ELMT* e = p.E(c.id);
    ASSERT_NE(e, nullptr) << c.id;
    ELMT_FRMT& f = *e->format;
    ELMT_LAYR layer(e);
    layer.ResolveDecoration(nullptr, Box(0, 0, 100, 50), p.m);
    // Reading through backdrop must not make the group: the plain element passes here too and is
    // still expected to be resting below.
    if (f.backdrop->poster || f.backdrop->gradient) layer.ResolvePoster(f.backdrop->poster, Box(0, 0, 100, 50), p.m);
    FRMT_PLOT box;
    box.element = e;
    box.area = Box(0, 0, 100, 50);
    if (f.affine) layer.ResolveTransform(&box, p.m);
    EXPECT_EQ(!f.backdrop.IsResting(), c.backdrop) << c.id;
    EXPECT_EQ(!f.transform.IsResting(), c.transform) << c.id;
    EXPECT_EQ(!f.halo.IsResting(), c.halo) << c.id;
    // No rule in the sheet asks for these two, so they rest even in the element that uses the
    // other three.
    EXPECT_TRUE(f.caps_font.IsResting()) << c.id;
    EXPECT_TRUE(f.morphs.IsResting()) << c.id;
  }
  // The address in url() does not matter, as PICTURE::Grant answers 1 to any. With no
  // background-size the picture keeps its own width of 200; the 10 degrees are held as 1000
  // hundredths.
  EXPECT_EQ(p.E("all")->format->backdrop->poster, p.Picture());
  EXPECT_EQ(p.E("all")->format->backdrop->poster_width, 200);
  EXPECT_EQ(p.E("all")->format->halo->shadow_blur, 3);
  EXPECT_EQ(p.E("ring")->format->halo->outline_width, 2);
  EXPECT_EQ(p.E("turn")->format->transform->transform_args[0], 1000);
}

}  // namespace
