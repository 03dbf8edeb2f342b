/*
 * Draws widget shapes into 32-bit pixmaps through the AGG library. A drawing call attaches a
 * surface to the target, feeds an ellipse or rounded box through the rasterizer, and renders the
 * covered pixels with a colour, gradient or picture. The rasterizer gathers paths until it is
 * reset, so a reset comes before each new shape. Gradients are built from a style record and kept
 * in it for later paintings.
 */
#include "libsvg.h"

#include <new>

#include "agg_conv_dash.h"
#include "agg_ellipse.h"
#include "agg_rounded_rect.h"
#include "agg_svg_render.h"

// The gradient handed out to the style engine and the widgets.
class GLUT : public agg::svg::gradient {};

namespace {

using namespace agg;
using namespace agg::svg;

// Keyword numbers and value types of style value words.
enum : unsigned { KeywordBottom = 23, KeywordLeft = 102, KeywordRight = 159, KeywordTop = 216 };
enum : unsigned { TypePixels = 4, TypePercentage = 12, TypeKeyword = 35 };

rgba8 opaque(int colour) { return rgba8(unsigned(colour) >> 16 & 255, unsigned(colour) >> 8 & 255, colour & 255, 255); }

// Centre fraction of a style value word along an extent.
double centre_fraction(uint32_t word, unsigned low, unsigned high, int extent) {
  // The top byte is the type and the low 24 bits a signed value; the shift pair below extends the
  // sign. The word 0x0C001388 is type 12 with value 5000, giving 0.5. A zero word matches no type
  // and falls through to the middle.
  unsigned type = word >> 24;
  int value = int(word << 8) >> 8;
  if (type == TypeKeyword && (word & 255) == low) return 0;
  if (type == TypeKeyword && (word & 255) == high) return 1;
  if (type == TypePercentage) return value / 10000.0;
  // The extent test avoids a division by zero: 20 pixels in an extent of 80 give 0.25, while an
  // empty box gets the middle.
  if (type == TypePixels && extent > 0) return double(value) / extent;
  return 0.5;
}

// The members are built in declaration order and refer to one another, so rows must stay before pf
// and pf before base. Nothing may be drawn until attach has returned true.
struct surface {
  rendering_buffer rows;
  pixfmt_plain pf;
  renderer_plain base;
  rasterizer_clipping ras;
  scanline_u8 sl;

  surface() : pf(rows), base(pf) {}
  bool attach(PXMP& target) {
    if (!attach_pixmap(rows, target, 32)) return false;
    pf.attach(rows);
    base.attach(pf);
    ras.clip_box(0, 0, target.LayWidth(), target.LayHeight());
    return true;
  }
  // The rasterizer's own add_path hands on the coordinates of every command,
  // and the vertex sources leave them unset for end-of-polygon commands: here
  // they start at zero. Every caller resets the rasterizer first.
  template <class Source>
  void add(Source& source) {
    double x = 0, y = 0;
    source.rewind(0);
    for (unsigned cmd; !is_stop(cmd = source.vertex(&x, &y));) ras.add_vertex(x, y, cmd);
  }
  void fill(const rgba8& c) {
    renderer_scanline_aa_solid<renderer_plain> solid(base);
    solid.color(c);
    render_scanlines(ras, sl, solid);
  }
};

}  // namespace

void draw_svg_radio(int x1, int y1, int x2, int y2, int dot, int fill, int outline, int checked, PXMP& target) {
  surface s;
  if (!s.attach(target)) return;
  double rx = (x2 - x1) / 2.0, ry = (y2 - y1) / 2.0, cx = x1 + rx, cy = y1 + ry;
  // The inset leaves room for the ring and its soft edge. In a box from 0 to 20 the disc radius is
  // 8.5, the ring covers 8 to 9, and the spot radius is about 4.35.
  agg::ellipse disc(cx, cy, rx - 1.5, ry - 1.5);
  s.ras.reset();
  s.ras.filling_rule(fill_non_zero);
  s.add(disc);
  s.fill(opaque(fill));
  conv_stroke<agg::ellipse> ring(disc);
  ring.width(1);
  s.ras.reset();
  s.add(ring);
  s.fill(opaque(outline));
  if (checked) {
    agg::ellipse spot(cx, cy, rx / 2.3, ry / 2.3);
    s.ras.reset();
    s.add(spot);
    s.fill(opaque(dot));
  }
}

void draw_svg_squircle(int x1, int y1, int x2, int y2, int top_left, int top_right, int bottom_right,
                       int bottom_left, int stroke, int fill, int repeat, int colour, VGRD* record,
                       PXMP* picture, unsigned opacity, AREA clip, PXMP& target, int dash, int gap) {
  surface s;
  if (!s.attach(target)) return;
  // The clip box of AGG includes its right and bottom edges, while the area excludes them, hence
  // the minus one.
  if (clip.IsValid()) s.base.clip_box(clip.left, clip.top, clip.right - 1, clip.bottom - 1);
  else if (!clip.IsEmpty()) return;
  // A stroke lies half on each side of its path. With width 4 the path runs 2 inside the box, so
  // the outer edge meets the box exactly.
  double half = stroke / 2.0;
  rounded_rect shape(x1 + half, y1 + half, x2 - half, y2 - half, 0);
  shape.radius(top_left, top_left, top_right, top_right, bottom_right, bottom_right, bottom_left, bottom_left);
  shape.normalize_radius();
  s.ras.reset();
  s.ras.filling_rule(fill_non_zero);
  if (stroke > 0 && dash > 0 && gap > 0) {
    agg::conv_dash<rounded_rect> dashes(shape);
    dashes.add_dash(dash, gap);
    conv_stroke<agg::conv_dash<rounded_rect>> outline(dashes);
    outline.width(stroke);
    s.add(outline);
  } else if (stroke > 0) {
    conv_stroke<rounded_rect> outline(shape);
    outline.width(stroke);
    s.add(outline);
  } else if (fill) {
    s.add(shape);
  } else {
    return;
  }
  trans_affine identity;
  double bx = x1, by = y1, bw = x2 - x1, bh = y2 - y1;
  // The clamp must come before the narrowing to int8u further down, where 256 would wrap to 0.
  if (opacity > 255) opacity = 255;
  if (record) {
    // If the gradient can't be allocated, painting goes on with the picture or the colour.
    if (!record->lookup) record->lookup = create_svg_gradient(*record, x1, y1, x2, y2);
    if (record->lookup) {
      record->lookup->render(s.ras, s.sl, s.base, bx, by, bw, bh, identity, opacity);
      return;
    }
  }
  if (picture) {
    pattern tile;
    tile.set_image(picture);
    tile.set_global(false);
    tile.set_repeat(unsigned(repeat));
    tile.render(s.ras, s.sl, s.base, bx, by, bw, bh, identity, opacity);
    return;
  }
  rgba8 c = opaque(colour);
  c.a = int8u(opacity);
  s.fill(c);
}

// The result isn't stored in the record here; the caller keeps it and releases it with
// delete_svg_gradient.
GLUT* create_svg_gradient(VGRD& record, int x1, int y1, int x2, int y2) {
  GLUT* g = new (std::nothrow) GLUT;
  if (!g) return nullptr;
  int w = x2 - x1, h = y2 - y1;
  double cx = centre_fraction(record.centre_x, KeywordLeft, KeywordRight, w);
  double cy = centre_fraction(record.centre_y, KeywordTop, KeywordBottom, h);
  g->set_shape(record.kind == 1 ? 0 : 1);
  g->set_coverage(record.extent);
  g->set_dimensions(0, 0, 1, 1, record.angle, cx, cy, 0, w, h);
  // The record has eight slots for stops, so a count outside 0 to 8 is clamped before the arrays
  // are read.
  int stops = record.stop_count < 0 ? 0 : (record.stop_count > 8 ? 8 : record.stop_count);
  for (int i = 0; i < stops; ++i) {
    // Colours are stored alpha first, but rgba8 takes alpha last. A position of 50 becomes the
    // offset 0.5.
    const uint8_t* c = record.colours[i];
    g->add_step(record.positions[i] / 100.0, rgba8(c[1], c[2], c[3], c[0]));
  }
  return g;
}

void delete_svg_gradient(GLUT* gradient) { delete gradient; }

void QuadFill(uint32_t* words, uint32_t value, long count) {
  if (!words) return;
  for (long i = 0; i < count; ++i) words[i] = value;
}
