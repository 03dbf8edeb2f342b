// Replaying a drawing layer: 10,000 recorded pencil and brush points in
// strokes of width 9 replayed into a 2000 x 1500 raster, against cairo
// stroking the same polylines at the same width with round caps and joins
// into an image surface of that size.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "PeerRatio.h"
#include "editor/DrawDesk.h"
#include "editor/DrawSite.h"
#include "workspace/EditorDrawSite.h"

namespace {

constexpr int kWidth = 2000;
constexpr int kHeight = 1500;
constexpr int kPoints = 10000;
constexpr int kPerStroke = 100;
constexpr int kStrokeWidth = 9;

struct Recording {
  std::vector<std::vector<PAIR>> strokes;
  std::unique_ptr<DRAW_SITE> site;
  PXMP picture;
  FILL_CORE fill;
};

// Strokes of a random walk, alternately with the pencil and the brush,
// recorded by a drawing site as the editing canvas records them.
Recording& Input() {
  static Recording r = [] {
    Recording out;
    out.fill.kind = 0;
    out.site.reset(MakeEditorDrawSite());
    out.site->Configure(0, 0, kWidth, kHeight, kWidth, kHeight, out.picture, out.fill);
    DRAW_DESK desk;
    std::mt19937 rng(20261214);
    std::uniform_int_distribution<int> step(-12, 12), x(50, kWidth - 50), y(50, kHeight - 50);
    for (int s = 0; s < kPoints / kPerStroke; ++s) {
      desk.SetActiveTool(s & 1 ? ToolBrush : ToolPencil);
      desk.SetToolWidth(kStrokeWidth);
      desk.SetToolHeight(kStrokeWidth);
      std::vector<PAIR> line;
      PAIR p(x(rng), y(rng));
      for (int i = 0; i < kPerStroke; ++i) {
        line.push_back(p);
        unsigned code = i == 0 ? StepBegin : i == kPerStroke - 1 ? StepEnd : StepTrace;
        out.site->TraceDrawing(code, p, desk, i ? int(PointFromMove) : 0);
        p = PAIR(std::min(kWidth - 1, std::max(0, p.x + step(rng))), std::min(kHeight - 1, std::max(0, p.y + step(rng))));
      }
      out.strokes.push_back(std::move(line));
    }
    return out;
  }();
  return r;
}

void BM_ReplayDrawing(benchmark::State& state) {
  Recording& r = Input();
  std::unique_ptr<DRAW_SITE> copy(MakeEditorDrawSite());
  copy->Replicate(*r.site);
  copy->Configure(0, 0, kWidth, kHeight, kWidth, kHeight, r.picture, r.fill);
  for (auto _ : state) {
    // Cleared, the drawing is replayed from its first point.
    copy->Clear(r.picture, r.fill);
    benchmark::DoNotOptimize(copy->RenderDrawing());
  }
  // The replay must have drawn the strokes (alpha bytes first).
  long covered = 0;
  for (int y = 0; y < copy->drawing.height; y += 3)
    for (int x = 0; x < copy->drawing.width; x += 3) covered += copy->drawing.Row(y)[4 * x] != 0;
  if (covered < 1000) state.SkipWithError("the replay drew nothing");
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_ReplayDrawing)->Unit(benchmark::kMillisecond);

void BM_CairoStrokes(benchmark::State& state) {
  Recording& r = Input();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  for (auto _ : state) {
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, kStrokeWidth);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (const std::vector<PAIR>& line : r.strokes) {
      cairo_move_to(cr, line[0].x + 0.5, line[0].y + 0.5);
      for (size_t i = 1; i < line.size(); ++i) cairo_line_to(cr, line[i].x + 0.5, line[i].y + 0.5);
      cairo_stroke(cr);
    }
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  long covered = 0;
  for (int y = 0; y < kHeight; y += 3)
    for (int x = 0; x < kWidth; x += 3) covered += data[long(y) * stride + 4 * x + 3] != 0;
  if (covered < 1000) state.SkipWithError("cairo drew nothing");
  state.SetItemsProcessed(state.iterations() * kPoints);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoStrokes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return PeerRatio::Main(argc, argv, {{"BM_ReplayDrawing", "BM_CairoStrokes"}}); }
