// A page's 2D canvas against cairo drawing the same operations on a 1024 x
// 768 ARGB32 image surface: 10,000 fillRects of varied colours, 2,000 arcs
// and rounded rectangles filled and stroked (line width 3, round joins), 500
// linear-gradient fills and 500 fillText calls at 16 px. Measured twice:
// building the picture from the recorded drawing against cairo drawing the
// list (target: no slower), and from the page script issuing the operations
// to the built pixmap (target: within 2x of cairo's direct calls).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "PeerRatio.h"
#include "agg_svg_builder.h"
#include "bindings/HeadlessPage.h"
#include "docs/DocumentRecord.h"
#include "docs/PictureHandler.h"
#include "html/HtmlElement.h"
#include "svg/CanvasPainter.h"

namespace {

// One seeded list of operations is the source for each side, so the runs draw the same figures in
// the same order. Script() turns the list into script text, BM_CanvasPainter walks it through the
// painter's functions, and BM_Cairo walks it through cairo. CANVAS_PAGE ties a page, a document
// and a picture together for our three benchmarks, and its Open() must succeed before the picture
// is used. A change to how one kind of operation is drawn has to be made in Script(),
// BM_CanvasPainter and BM_Cairo alike, or the times no longer compare like with like.
constexpr int kWidth = 1024, kHeight = 768;
constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

enum KIND { RECT, ARC, ROUND, GRADIENT, TEXT_RUN };

// One drawing operation; the kind decides which fields count. RECT leaves r and the second colour
// unused, ARC takes x, y as the centre and r as the radius, and TEXT_RUN uses red both as a colour
// byte and as the number in its text.
struct OP {
  KIND kind;
  double x, y, w, h, r;
  int red, green, blue;
  int red2, green2, blue2;  // gradient end and stroke colour
};

// Built on the first call and kept, so later callers get the same list. The fixed seed repeats the
// figures from run to run.
const std::vector<OP>& Operations() {
  static const std::vector<OP> ops = [] {
    std::mt19937 rng(20261214);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<OP> list;
    auto add = [&](KIND kind, int count) {
      for (int i = 0; i < count; i++) {
        // Braced initialisers are evaluated left to right, so the random draws fall into the
        // fields in a fixed order. Widths lie in 10 to 130, heights in 10 to 100 and radii in 4 to
        // 44; a figure near the right or bottom edge runs past the canvas.
        OP op = {kind, unit(rng) * kWidth, unit(rng) * kHeight, 10 + unit(rng) * 120, 10 + unit(rng) * 90,
                 4 + unit(rng) * 40, int(rng() % 256), int(rng() % 256), int(rng() % 256), int(rng() % 256),
                 int(rng() % 256), int(rng() % 256)};
        list.push_back(op);
      }
    };
    add(RECT, 10000);
    add(ARC, 1000);
    add(ROUND, 1000);
    add(GRADIENT, 500);
    add(TEXT_RUN, 500);
    return list;
  }();
  return ops;
}

// The quotes are part of the result because it is pasted into script source as a string literal.
// The longest, 'rgb(255,255,255)', takes 18 characters and the terminator.
std::string Rgb(int r, int g, int b) {
  char text[32];
  std::snprintf(text, sizeof text, "'rgb(%d,%d,%d)'", r, g, b);
  return text;
}

// The page script issuing every operation.
const std::string& Script() {
  static const std::string script = [] {
    std::string s = "var x = document.getElementById('c').getContext('2d'); x.lineWidth = 3; x.lineJoin = 'round';"
                    "x.font = '16px sans-serif';";
    // The gradient line is the longest, about 180 characters with every number at its widest.
    // snprintf would cut a longer line short and leave a broken script, so check this size when a
    // format grows.
    char line[256];
    for (const OP& op : Operations()) {
      switch (op.kind) {
        case RECT:
          // Two decimals keep the script short; the painter and cairo get the unrounded doubles,
          // so edges may differ by up to 0.005 pixel.
          std::snprintf(line, sizeof line, "x.fillStyle=%s;x.fillRect(%.2f,%.2f,%.2f,%.2f);",
                        Rgb(op.red, op.green, op.blue).c_str(), op.x, op.y, op.w, op.h);
          break;
        case ARC:
          // 6.2832 is just over 2 pi (6.28319), so the arc goes the whole way round.
          std::snprintf(line, sizeof line,
                        "x.fillStyle=%s;x.strokeStyle=%s;x.beginPath();x.arc(%.2f,%.2f,%.2f,0,6.2832);x.fill();"
                        "x.stroke();",
                        Rgb(op.red, op.green, op.blue).c_str(), Rgb(op.red2, op.green2, op.blue2).c_str(), op.x, op.y,
                        op.r);
          break;
        case ROUND:
          std::snprintf(line, sizeof line,
                        "x.fillStyle=%s;x.strokeStyle=%s;x.beginPath();x.roundRect(%.2f,%.2f,%.2f,%.2f,%.2f);"
                        "x.fill();x.stroke();",
                        Rgb(op.red, op.green, op.blue).c_str(), Rgb(op.red2, op.green2, op.blue2).c_str(), op.x, op.y,
                        op.w, op.h, op.r);
          break;
        case GRADIENT:
          // The gradient runs level across just the rectangle it fills: with x 100 and w 50 it
          // goes from 100 to 150, the first colour at the left edge and the second at the right.
          std::snprintf(line, sizeof line,
                        "var g=x.createLinearGradient(%.2f,0,%.2f,0);g.addColorStop(0,%s);g.addColorStop(1,%s);"
                        "x.fillStyle=g;x.fillRect(%.2f,%.2f,%.2f,%.2f);",
                        op.x, op.x + op.w, Rgb(op.red, op.green, op.blue).c_str(),
                        Rgb(op.red2, op.green2, op.blue2).c_str(), op.x, op.y, op.w, op.h);
          break;
        case TEXT_RUN:
          std::snprintf(line, sizeof line, "x.fillStyle=%s;x.fillText('Canvas text %d',%.2f,%.2f);",
                        Rgb(op.red, op.green, op.blue).c_str(), op.red, op.x, op.y);
          break;
      }
      s += line;
    }
    return s;
  }();
  return script;
}

// Ignores the family asked for and answers with the one file, so that our text is drawn in DejaVu
// Sans, the family BM_Cairo selects by name.
int FontFinder(const char16_t*, unsigned, TEXT<char>& path, unsigned& style) {
  path = kFont;
  style = 0x1014;
  return 1;
}

// A headless page holding one canvas with its picture, as a page gives it.
struct CANVAS_PAGE {
  // Declared before document and so destroyed after it: the canvas element, which the page holds,
  // is still there when the document goes.
  HEADLESS_PAGE page;
  std::unique_ptr<DCMT> document;
  // Stays null until Open() gets through, so callers test Open() before they touch it.
  PCTR* picture = nullptr;

  // Returns false when the markup does not load or the canvas is not found, with document and
  // picture still null. The size in the markup must agree with kWidth and kHeight, which are also
  // written to the element here.
  bool Open() {
    agg::svg::set_font_finder(FontFinder);
    if (!page.Load("<canvas id=c width=1024 height=768></canvas>")) return false;
    HTML_ELMT* canvas = page.ById("c");
    if (!canvas) return false;
    canvas->width = kWidth;
    canvas->height = kHeight;
    document.reset(new DCMT());
    document->format = FormatCanvas;
    document->element = canvas;
    picture = new PCTR(*document);
    document->handler = picture;
    canvas->document = document.get();
    return true;
  }
  ~CANVAS_PAGE() {
    // Takes away the link made in Open() before the document is freed, or the element would be
    // left pointing at freed memory. After an early failure in Open() there is no document and
    // nothing to undo.
    if (document && document->element) document->element->document = nullptr;
  }
};

// With CANVAS_BENCH_PICTURES=<folder>, both sides' pictures are written as
// PNG files there, to see that they draw the same list.
void WritePicture(const char* name, cairo_surface_t* surface) {
  const char* folder = std::getenv("CANVAS_BENCH_PICTURES");
  if (!folder || !*folder) return;
  std::string file = std::string(folder) + "/" + name + ".png";
  cairo_surface_write_to_png(surface, file.c_str());
}

// Copies our pixmap into a cairo surface and passes it to the overload above, so both sides' files
// come from the same PNG writer. Only 32-bit pictures are taken. The variable is tested here too,
// to save the conversion when no files are wanted.
void WritePicture(const char* name, const PXMP& image) {
  if (!std::getenv("CANVAS_BENCH_PICTURES") || image.LayDepth() != 32) return;
  int w = image.LayWidth(), h = image.LayHeight();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  uint8_t* out = cairo_image_surface_get_data(surface);
  // cairo chooses the row length in bytes, so rows are found by this stride and not by 4 * w.
  int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const uint8_t* p = image.LayRaster() + long(y) * image.LayRowStride() + 4 * x;
      // Byte c of the surface comes from byte 3 - c of ours, scaled by alpha and rounded: red 255
      // at alpha 128 gives (255 * 128 + 127) / 255 = 128. ARGB32 is a native-endian word, so blue
      // comes first only on a little-endian machine.
      uint8_t* q = out + long(y) * stride + 4 * x;
      // Ours: alpha, red, green, blue in memory; the surface's: premultiplied
      // blue, green, red, alpha.
      for (int c = 0; c < 3; c++) q[c] = uint8_t((p[3 - c] * p[0] + 127) / 255);
      q[3] = p[0];
    }
  // The pixels were written behind cairo's back, and it must be told before it uses the surface
  // again.
  cairo_surface_mark_dirty(surface);
  WritePicture(name, surface);
  cairo_surface_destroy(surface);
}

void BM_CanvasBuild(benchmark::State& state) {
  CANVAS_PAGE canvas;
  if (!canvas.Open()) {
    state.SkipWithError("no page");
    return;
  }
  // Run once, ahead of the loop, so that the loop times Build() alone.
  canvas.page.Run(Script());
  for (auto _ : state) {
    if (!canvas.picture->Build(0)) state.SkipWithError("no picture");
    benchmark::DoNotOptimize(canvas.picture->LayImage()->LayRaster());
  }
  WritePicture("canvas", *canvas.picture->LayImage());
}
BENCHMARK(BM_CanvasBuild)->Unit(benchmark::kMillisecond);

// Times the script and the build together. Each iteration gets a page of its own, opened and freed
// with the clock stopped, so none starts with an earlier one's drawing.
void BM_CanvasScript(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto canvas = std::make_unique<CANVAS_PAGE>();
    bool open = canvas->Open();
    state.ResumeTiming();
    if (!open) {
      state.SkipWithError("no page");
      break;
    }
    canvas->page.Run(Script());
    if (!canvas->picture->Build(0)) state.SkipWithError("no picture");
    benchmark::DoNotOptimize(canvas->picture->LayImage()->LayRaster());
    state.PauseTiming();
    canvas.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CanvasScript)->Unit(benchmark::kMillisecond);

VRNT Text(const char* text) {
  TEXT<char16_t> t;
  t.Load(text);
  VRNT value;
  value = t;
  return value;
}

// The same colour text as Rgb() but without quotes, since it is handed over as a value and not as
// script source.
VRNT Colour(int r, int g, int b) {
  char text[32];
  std::snprintf(text, sizeof text, "rgb(%d,%d,%d)", r, g, b);
  return Text(text);
}

// The canvas painter given the list through its own functions, as the
// context's methods call them, then the picture built: the same work as
// cairo's, the figures flattened past the bound included.
void BM_CanvasPainter(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto canvas = std::make_unique<CANVAS_PAGE>();
    bool open = canvas->Open();
    // A page that did not open and a picture without a painter both end as null, so one test below
    // covers both.
    SVGP* p = open ? static_cast<SVGP*>(canvas->picture->GrantPainter()) : nullptr;
    state.ResumeTiming();
    if (!p) {
      state.SkipWithError("no painter");
      break;
    }
    VRNT width;
    width = 3.0;
    // These three settings repeat the opening lines of Script() and must change with them.
    write_svg_setting(p, SVGP_LINE_WIDTH, width, 0);
    write_svg_setting(p, SVGP_LINE_JOIN, Text("round"), 0);
    write_svg_setting(p, SVGP_FONT, Text("16px sans-serif"), 0);
    // Counted up before each use, so every gradient in the list has its own number, starting at 1.
    uint64_t gradient = 0;
    char16_t text[32];
    for (const OP& op : Operations()) {
      // Set for every kind, as BM_Cairo sets its source; a GRADIENT then replaces it with its own
      // paint.
      write_svg_setting(p, SVGP_FILL_STYLE, Colour(op.red, op.green, op.blue), 0);
      switch (op.kind) {
        case RECT:
          fill_svg_rectangle(p, op.x, op.y, op.w, op.h);
          break;
        case ARC:
        case ROUND:
          write_svg_setting(p, SVGP_STROKE_STYLE, Colour(op.red2, op.green2, op.blue2), 0);
          begin_svg_path(p);
          if (op.kind == ARC) trace_svg_arc(p, op.x, op.y, op.r, 0, 6.2832, false);
          else trace_svg_squircle(p, op.x, op.y, op.w, op.h, op.r, op.r, op.r, op.r);
          perform_svg_fill(p, nullptr);
          perform_svg_stroke(p, nullptr);
          break;
        case GRADIENT: {
          ++gradient;
          make_svg_gradient(p, gradient, 0, kWidth, kHeight, op.x, 0, op.x + op.w, 0);
          char16_t stop[32];
          char narrow[32];
          std::snprintf(narrow, sizeof narrow, "rgb(%d,%d,%d)", op.red, op.green, op.blue);
          // The text is plain ASCII, so copying char by char widens it correctly; the + 1 takes
          // the terminator along.
          std::copy(narrow, narrow + std::strlen(narrow) + 1, stop);
          add_svg_color_step(p, gradient, 0, stop);
          std::snprintf(narrow, sizeof narrow, "rgb(%d,%d,%d)", op.red2, op.green2, op.blue2);
          std::copy(narrow, narrow + std::strlen(narrow) + 1, stop);
          add_svg_color_step(p, gradient, 1, stop);
          VRNT paint;
          // The fill style is given as the gradient's number, and SVGP_WRITE_GRADIENT goes with it
          // in place of the 0 used for a colour.
          paint = long(gradient);
          write_svg_setting(p, SVGP_FILL_STYLE, paint, SVGP_WRITE_GRADIENT);
          fill_svg_rectangle(p, op.x, op.y, op.w, op.h);
          break;
        }
        case TEXT_RUN: {
          char narrow[32];
          std::snprintf(narrow, sizeof narrow, "Canvas text %d", op.red);
          std::copy(narrow, narrow + std::strlen(narrow) + 1, text);
          fill_svg_text(p, text, op.x, op.y, 0);
          break;
        }
      }
    }
    if (!canvas->picture->Build(0)) state.SkipWithError("no picture");
    benchmark::DoNotOptimize(canvas->picture->LayImage()->LayRaster());
    state.PauseTiming();
    // Static, so the picture is written once in the process, however many iterations or repeated
    // calls there are, and with the clock stopped.
    static bool written = false;
    if (!written) WritePicture("painter", *canvas->picture->LayImage());
    written = true;
    canvas.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CanvasPainter)->Unit(benchmark::kMillisecond);

void RoundedRectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
  // Holds the radius to half the shorter side: w 120, h 20 and r 40 give 10. Canvas roundRect
  // scales equal radii down to the same value, so both sides draw the same outline.
  r = std::min(r, std::min(w, h) / 2);
  // Starts afresh, so no line is drawn from an earlier point to the first arc. Each later
  // cairo_arc joins itself to the last by a straight line, which makes the sides, and closing the
  // path adds the top edge.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void BM_Cairo(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  for (auto _ : state) {
    cairo_t* cr = cairo_create(surface);
    // The surface is shared by all iterations, so each one first wipes it to transparent, then
    // goes back to OVER for the drawing.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_line_width(cr, 3);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 16);
    char text[32];
    for (const OP& op : Operations()) {
      cairo_set_source_rgb(cr, op.red / 255.0, op.green / 255.0, op.blue / 255.0);
      switch (op.kind) {
        case RECT:
          cairo_rectangle(cr, op.x, op.y, op.w, op.h);
          cairo_fill(cr);
          break;
        case ARC:
        case ROUND:
          cairo_new_path(cr);
          if (op.kind == ARC) cairo_arc(cr, op.x, op.y, op.r, 0, 6.2832);
          else RoundedRectangle(cr, op.x, op.y, op.w, op.h, op.r);
          // Keeps the path for the stroke that follows; plain cairo_fill would clear it.
          cairo_fill_preserve(cr);
          cairo_set_source_rgb(cr, op.red2 / 255.0, op.green2 / 255.0, op.blue2 / 255.0);
          cairo_stroke(cr);
          break;
        case GRADIENT: {
          cairo_pattern_t* pattern = cairo_pattern_create_linear(op.x, 0, op.x + op.w, 0);
          cairo_pattern_add_color_stop_rgb(pattern, 0, op.red / 255.0, op.green / 255.0, op.blue / 255.0);
          cairo_pattern_add_color_stop_rgb(pattern, 1, op.red2 / 255.0, op.green2 / 255.0, op.blue2 / 255.0);
          cairo_set_source(cr, pattern);
          cairo_rectangle(cr, op.x, op.y, op.w, op.h);
          cairo_fill(cr);
          // Drops only our reference; the context holds its own for as long as the pattern is its
          // source.
          cairo_pattern_destroy(pattern);
          break;
        }
        case TEXT_RUN:
          std::snprintf(text, sizeof text, "Canvas text %d", op.red);
          cairo_move_to(cr, op.x, op.y);
          cairo_show_text(cr, text);
          break;
      }
    }
    cairo_destroy(cr);
    // cairo must finish any pending drawing before the pixels are read directly.
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  WritePicture("cairo", surface);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_Cairo)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Each pair names one of our benchmarks and then its peer, spelt as registered. All three share
  // BM_Cairo, so a change there moves every ratio.
  return PeerRatio::Main(argc, argv, {{"BM_CanvasBuild", "BM_Cairo"}, {"BM_CanvasPainter", "BM_Cairo"}, {"BM_CanvasScript", "BM_Cairo"}});
}
