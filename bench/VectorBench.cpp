// 10,000 random anti-aliased paths with gradient fills into a 1024 x 1024
// pixmap: the scene builder and its renderer against cairo drawing the same
// paths with the same gradients.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <random>
#include <vector>

#include "agg_svg_builder.h"
#include "imaging/Pixmap.h"

namespace {

constexpr int kSide = 1024;
constexpr int kPaths = 10000;
constexpr int kGradients = 16;

struct Stop {
  double offset;
  uint8_t r, g, b, a;
};

// A linear gradient runs from x1, y1 to x2, y2 and ignores r. A radial one has its centre at x1,
// y1 and its radius in r, and ignores x2 and y2.
struct Gradient {
  bool radial;
  double x1, y1, x2, y2, r;
  Stop stops[3];
};

// A closed path of four cubic segments around a centre.
struct Path {
  double x, y;          // start
  double c[4][6];       // control points and end of each segment
  int gradient;
};

struct Scene {
  std::vector<Gradient> gradients;
  std::vector<Path> paths;
};

const Scene& Input() {
  // The scene is made once from a fixed seed, so both benchmarks draw the same shapes and its
  // making is not timed.
  static const Scene scene = [] {
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<double> unit(0, 1);
    Scene s;
    for (int i = 0; i < kGradients; ++i) {
      Gradient g;
      // Odd ones are radial, so the 16 gradients are half of each sort.
      g.radial = i & 1;
      g.x1 = unit(rng) * kSide;
      g.y1 = unit(rng) * kSide;
      g.x2 = unit(rng) * kSide;
      g.y2 = unit(rng) * kSide;
      g.r = 100 + unit(rng) * 400;
      // The middle stop falls between 0.3 and 0.7, which keeps the offsets in rising order.
      double offsets[3] = {0, 0.3 + unit(rng) * 0.4, 1};
      // Colour channels take the low 8 bits of a draw. Alpha stays between 128 and 255, so the
      // paths are at least half opaque but nearly all must still be blended with what lies below.
      for (int k = 0; k < 3; ++k)
        g.stops[k] = {offsets[k], uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(128 + rng() % 128)};
      s.gradients.push_back(g);
    }
    for (int i = 0; i < kPaths; ++i) {
      Path p;
      double cx = unit(rng) * kSide, cy = unit(rng) * kSide, size = 10 + unit(rng) * 70;
      // A point lies at the given angle from the centre, at 0.5 to 1.5 times the size, which makes
      // the outlines uneven.
      auto point = [&](double angle, double& x, double& y) {
        double d = size * (0.5 + unit(rng));
        x = cx + d * std::cos(angle);
        y = cy + d * std::sin(angle);
      };
      double a0 = unit(rng) * 6.283;
      point(a0, p.x, p.y);
      for (int k = 0; k < 4; ++k) {
        // Each segment covers a quarter turn and ends at angle a. It starts at about a - 1.57, so
        // the control points at a - 1.0 and a - 0.5 fall in order between its ends.
        double a = a0 + (k + 1) * 1.5708;
        point(a - 1.0, p.c[k][0], p.c[k][1]);
        point(a - 0.5, p.c[k][2], p.c[k][3]);
        // The last segment ends on the very start point and not on a new random one, so closing
        // the path adds no visible line.
        if (k == 3) {
          p.c[k][4] = p.x;
          p.c[k][5] = p.y;
        } else {
          point(a, p.c[k][4], p.c[k][5]);
        }
      }
      p.gradient = int(rng() % kGradients);
      s.paths.push_back(p);
    }
    return s;
  }();
  return scene;
}

void BM_VectorPainter(benchmark::State& state) {
  const Scene& s = Input();
  PXMP target;
  if (!target.Configure(kSide, kSide, 32, -1, 0x80000000u)) {
    state.SkipWithError("no pixmap");
    return;
  }
  for (auto _ : state) {
    // The pixmap is shared by all passes and must be emptied, or each pass would blend over the
    // last.
    target.Clear();
    // A new builder for each pass puts both the building of the scene and its rendering into the
    // measured time.
    agg::svg::builder b;
    for (int i = 0; i < kGradients; ++i) {
      const Gradient& g = s.gradients[i];
      agg::svg::gradient* grad =
          g.radial ? b.begin_gradient(i + 1, 0, true, 1, 0, 0, 0, 0, g.x1, g.y1, g.r, agg::trans_affine(), kSide, kSide)
                   : b.begin_gradient(i + 1, 0, true, 0, g.x1, g.y1, g.x2, g.y2, 0, 0, 0, agg::trans_affine(), kSide,
                                      kSide);
      // Colours are passed as bytes here, while cairo takes fractions, hence the divisions by 255
      // on its side.
      for (const Stop& st : g.stops) grad->add_step(st.offset, agg::rgba8(st.r, st.g, st.b, st.a));
      b.end_gradient();
    }
    for (const Path& p : s.paths) {
      b.begin_figure();
      b.cur_attr().fill_kind = agg::svg::paint_server;
      // Gradients are registered above under i + 1, so the index stored in the path needs the same
      // shift: path gradient 0 refers to number 1.
      b.cur_attr().fill_paint = uint64_t(p.gradient + 1);
      b.move_to(p.x, p.y);
      for (const auto& c : p.c) b.curve4(c[0], c[1], c[2], c[3], c[4], c[5]);
      b.close_subpath();
      b.end_figure();
    }
    b.render(target, agg::trans_affine());
    benchmark::DoNotOptimize(target.LayRaster());
  }
  state.SetItemsProcessed(state.iterations() * kPaths);
}
BENCHMARK(BM_VectorPainter)->Unit(benchmark::kMillisecond);

void BM_Cairo(benchmark::State& state) {
  const Scene& s = Input();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
  for (auto _ : state) {
    cairo_t* cr = cairo_create(surface);
    // Filling with the clear operator empties the surface left by the pass before. The operator
    // must then be set back to over, or every path would erase instead of paint.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    std::vector<cairo_pattern_t*> patterns;
    for (const Gradient& g : s.gradients) {
      // The radial form has both circles at the same centre, the inner with radius 0, so the
      // colours spread from that point out to r.
      cairo_pattern_t* pat = g.radial ? cairo_pattern_create_radial(g.x1, g.y1, 0, g.x1, g.y1, g.r)
                                      : cairo_pattern_create_linear(g.x1, g.y1, g.x2, g.y2);
      for (const Stop& st : g.stops)
        cairo_pattern_add_color_stop_rgba(pat, st.offset, st.r / 255.0, st.g / 255.0, st.b / 255.0, st.a / 255.0);
      // The patterns are kept in the order of the gradients, so a path's gradient index picks the
      // right one directly.
      patterns.push_back(pat);
    }
    for (const Path& p : s.paths) {
      cairo_new_path(cr);
      cairo_move_to(cr, p.x, p.y);
      for (const auto& c : p.c) cairo_curve_to(cr, c[0], c[1], c[2], c[3], c[4], c[5]);
      cairo_close_path(cr);
      cairo_set_source(cr, patterns[size_t(p.gradient)]);
      cairo_fill(cr);
    }
    // The context holds its own reference to its current source, so the patterns may be given up
    // before the context is destroyed.
    for (cairo_pattern_t* pat : patterns) cairo_pattern_destroy(pat);
    cairo_destroy(cr);
    // Cairo asks for a flush before the pixels are read directly, as drawing may still be pending.
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  cairo_surface_destroy(surface);
  state.SetItemsProcessed(state.iterations() * kPaths);
}
BENCHMARK(BM_Cairo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
