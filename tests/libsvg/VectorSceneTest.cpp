// A fixed scene of fills, strokes, gradients, clips and text against the
// committed reference picture VectorScene.png. Run with
// VELUNOR_UPDATE_REFERENCES=1 in the environment to write the picture anew.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "References.h"
#include "VectorFixtures.h"
#include "agg_svg_builder.h"
#include "libsvg.h"

using agg::rgba8;
using agg::trans_affine;
using agg::svg::builder;

namespace {

// The committed picture has this size, and the test asserts it, so a change here needs a new
// reference.
constexpr int Width = 240, Height = 160;

// The builder records figures and paints them in that order at render; any change to the order,
// numbers or colours alters the picture compared with the reference.
void DrawScene(PXMP& p) {
  builder b;
  b.set_background(rgba8(250, 248, 240, 255));

  // A radial gradient disc and a linear gradient rounded box.
  agg::svg::gradient* g = b.begin_gradient(1, 0, false, 1, 0, 0, 0, 0, 0.4, 0.4, 0, trans_affine(), Width, Height);
  g->set_coverage(2);
  g->add_step(0, rgba8(255, 240, 120, 255));
  g->add_step(0.6, rgba8(230, 80, 40, 255));
  // Alpha 200 lets a little of the ground through at the end of the ramp.
  g->add_step(1, rgba8(120, 20, 60, 200));
  b.end_gradient();
  // The first argument is the number that fill_paint uses below. The line runs from (20, 90) to
  // (120, 150), the corners of the rounded box, so the ramp crosses it diagonally.
  g = b.begin_gradient(2, 0, true, 0, 20, 90, 120, 150, 0, 0, 0, trans_affine(), Width, Height);
  g->add_step(0, rgba8(40, 120, 220, 255));
  // Two stops at 0.5 make a hard edge: plain blue up to the middle, a jump to green, then a fade
  // to near white.
  g->add_step(0.5, rgba8(40, 120, 220, 255));
  g->add_step(0.5, rgba8(20, 200, 140, 255));
  g->add_step(1, rgba8(250, 250, 250, 255));
  b.end_gradient();

  b.begin_figure();
  b.cur_attr().fill_kind = agg::svg::paint_server;
  b.cur_attr().fill_paint = 1;
  b.ellipse(60, 55, 45, 40);
  b.end_figure();

  b.begin_figure();
  b.cur_attr().fill_kind = agg::svg::paint_server;
  b.cur_attr().fill_paint = 2;
  b.cur_attr().stroke_kind = agg::svg::paint_color;
  b.cur_attr().stroke_color = rgba8(30, 30, 60, 255);
  b.cur_attr().stroke_width = 2;
  b.squircle(20, 90, 120, 150, 12, 8);
  b.end_figure();

  // A dashed, round-capped curve over a half-transparent star.
  b.begin_figure();
  b.cur_attr().fill_kind = agg::svg::paint_color;
  b.cur_attr().fill_color = rgba8(120, 60, 200, 160);
  // The star crosses itself, so its middle stays open under this rule.
  b.cur_attr().even_odd = 1;
  b.move_to(180, 10);
  b.line_to(200, 70);
  b.line_to(148, 32);
  b.line_to(212, 32);
  b.line_to(160, 70);
  b.close_subpath();
  b.end_figure();

  b.begin_figure();
  // The curve is open; without a fill only its dashes show.
  b.cur_attr().fill_kind = agg::svg::paint_none;
  b.cur_attr().stroke_kind = agg::svg::paint_color;
  b.cur_attr().stroke_color = rgba8(0, 90, 60, 255);
  b.cur_attr().stroke_width = 3;
  b.cur_attr().line_cap = 2;  // round
  b.cur_attr().dashes[0] = 9;
  b.cur_attr().dashes[1] = 5;
  b.cur_attr().dash_count = 2;
  b.cur_attr().dash_offset = 3;
  b.move_to(130, 140);
  b.curve4(150, 60, 200, 160, 230, 90);
  b.end_figure();

  // A clip path: a disc cut out of a striped square.
  b.begin_clipper(3, true, 0, 0, 0, 0, 0, Width, Height);
  b.begin_figure();
  b.cur_attr().hidden = 1;
  // Spans x from 159 to 211 and y from 92 to 144, so it cuts the outer stripes at the sides and
  // all stripes at top and bottom.
  b.ellipse(185, 118, 26, 26);
  b.end_figure();
  // Must end before the stripes, which are to be clipped rather than become part of the clip.
  b.end_clipper();
  for (int i = 0; i < 6; ++i) {
    // Stripes 5 wide with gaps of 5: 155 to 160, 165 to 170, up to 205 to 210.
    FillRect(b, 155 + i * 10, 88, 160 + i * 10, 148, rgba8(200, 40, 40, 255));
    // FillRect has already ended its figure, so the clip is set on the recorded one, which is the
    // newest.
    agg::svg::frame_attributes& f = b.figure_at(b.figure_count() - 1);
    // Names the clipper begun above as number 3; the count must cover the entries filled in.
    f.clip_ids[0] = 3;
    f.clip_count = 1;
  }

  // Text, turned a little, with a shadow.
  b.set_font_face(u"DejaVu Sans", nullptr);
  // Set outside a figure, so these stay on the builder; the text comes last and no other figure
  // picks them up.
  b.cur_attr().font_size = 22;
  b.cur_attr().font_weight = 7;
  double x = 24, y = 32;
  b.cur_attr().transform = agg::trans_affine_rotation(-0.1);
  // Gives the text its start point, since draw_text below gets no coordinates.
  b.prepare_text(&x, &y, 1, 1, false, false);
  b.begin_figure();
  b.cur_attr().fill_kind = agg::svg::paint_color;
  b.cur_attr().fill_color = rgba8(20, 20, 20, 255);
  b.cur_attr().shadow_dx = 2;
  b.cur_attr().shadow_dy = 2;
  b.cur_attr().shadow_color = rgba8(0, 0, 0, 90);
  b.draw_text(u"Velunor", nullptr, 0, nullptr);
  b.end_figure();

  b.render(p, trans_affine());
  // Paints straight into the pixmap, so it has to follow render, which lays the background over
  // everything.
  draw_svg_radio(212, 136, 228, 152, 0x202020, 0xFFFFFF, 0x606060, 1, p);
}

// Returns false if the file cannot be opened or libpng reports an error.
bool WritePng(const char* path, const PXMP& p) {
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, where the second return frees its structures and
  // closes the file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, p.LayWidth(), p.LayHeight(), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(size_t(p.LayWidth()) * 4);
  for (int y = 0; y < p.LayHeight(); ++y) {
    for (int x = 0; x < p.LayWidth(); ++x) {
      // The pixmap holds A, R, G, B and the PNG wants R, G, B, A: bytes 255, 10, 20, 30 become 10,
      // 20, 30, 255.
      Argb c = PixelAt(p, x, y);
      row[x * 4] = png_byte(c.r);
      row[x * 4 + 1] = png_byte(c.g);
      row[x * 4 + 2] = png_byte(c.b);
      row[x * 4 + 3] = png_byte(c.a);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  fclose(f);
  return true;
}

bool ReadPng(const char* path, std::vector<png_byte>& rgba, int& w, int& h) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return false;
  // Has to be set before the size is taken, which depends on it: 240 * 160 * 4 = 153600 bytes for
  // the scene.
  image.format = PNG_FORMAT_RGBA;
  rgba.resize(PNG_IMAGE_SIZE(image));
  w = int(image.width);
  h = int(image.height);
  // A stride of 0 means tightly packed rows, which the pixel index in the test relies on.
  return png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0;
}

}  // namespace

TEST(VectorScene, MatchesTheReferencePicture) {
  // Pins the text to one font file. The finder is global, so it is reset after drawing to keep it
  // from other tests.
  agg::svg::set_font_finder(TestFontFinder);
  PXMP p;
  ASSERT_TRUE(MakeCanvas(p, Width, Height));
  DrawScene(p);
  agg::svg::set_font_finder(nullptr);
  if (UpdatingReferences()) {
    ASSERT_TRUE(WritePng(VECTOR_SCENE_REFERENCE, p));
    // Skipped rather than passed, because nothing was compared in this run.
    GTEST_SKIP() << "reference written: " << VECTOR_SCENE_REFERENCE;
  }
  std::vector<png_byte> ref;
  int w = 0, h = 0;
  ASSERT_TRUE(ReadPng(VECTOR_SCENE_REFERENCE, ref, w, h)) << VECTOR_SCENE_REFERENCE;
  // Checked before the loop, which indexes the reference by Width and Height.
  ASSERT_EQ(w, Width);
  ASSERT_EQ(h, Height);
  int worst = 0, wx = 0, wy = 0;
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      Argb c = PixelAt(p, x, y);
      const png_byte* q = &ref[(size_t(y) * Width + x) * 4];
      int d[4] = {std::abs(c.r - q[0]), std::abs(c.g - q[1]), std::abs(c.b - q[2]), std::abs(c.a - q[3])};
      for (int v : d)
        if (v > worst) {
          worst = v;
          wx = x;
          wy = y;
        }
    }
  // A difference of one level per channel is accepted, alpha included.
  EXPECT_LE(worst, 1) << "at " << wx << ", " << wy;
}
