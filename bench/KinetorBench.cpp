// The movie player's costs: its scan converter against Anti-Grain Geometry
// filling the same flattened outlines into a same-size buffer, and the growth
// of a frame's cost with the canvas size and the edges per frame of a
// generated movie of overlapping gradient and solid shapes with curves, all
// moving; and a frame where one 20 x 20 area changes.
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "PeerRatio.h"
#include "Player.h"
#include "Shape.h"
#include "SwfWriter.h"
#include "Timeline.h"

namespace {

using swf::Bytes;

// Closed outlines in 1/32 pixel: wobbly stars, flattened, overlapping.
struct Outline {
  std::vector<PAIR> points;
  // Red, green and blue from the high byte down, without alpha; both fills add an alpha of 200
  // themselves.
  uint32_t rgb;
};

std::vector<Outline> Outlines(int width, int height, int count, int points) {
  // The fixed seed makes two calls with the same arguments return the same outlines, which the
  // comparison of the two fills rests on.
  std::mt19937 random(7);
  std::vector<Outline> out;
  for (int i = 0; i < count; i++) {
    Outline o;
    // Centres lie on the canvas but radii reach 115 pixels at a width of 640, so some stars run
    // over the border and the fills have to clip.
    double cx = random() % width, cy = random() % height, r = 10 + random() % (width / 6);
    for (int k = 0; k < points; k++) {
      // Five lobes, the radius swinging between 0.2 r and r; adding i turns the wobble differently
      // for each outline.
      double a = 2 * M_PI * k / points, rr = r * (0.6 + 0.4 * std::sin(5 * a + i));
      // For example, 100.5 pixels becomes 3216.
      o.points.push_back(PAIR(int((cx + rr * std::cos(a)) * 32), int((cy + rr * std::sin(a)) * 32)));
    }
    o.rgb = random() & 0xFFFFFF;
    out.push_back(o);
  }
  return out;
}

// One iteration of either fill handles 200 * 64 = 12800 edges.
constexpr int FillW = 640, FillH = 480, FillCount = 200, FillPoints = 64;

void BM_PlotterFill(benchmark::State& state) {
  static const std::vector<Outline> outlines = Outlines(FillW, FillH, FillCount, FillPoints);
  PLTT p;
  p.Configure(PAIR(FillW, FillH));
  p.SetClipping(p.LaySurface(), 0, 0, 0, 0);
  // Sized once and not grown afterwards, so the addresses passed to AddSegment stay valid.
  std::vector<FILL_DSCR> styles(outlines.size());
  for (size_t i = 0; i < outlines.size(); i++) {
    TINT c;
    c.SetColor(int(outlines[i].rgb >> 16), int(outlines[i].rgb >> 8 & 0xFF), int(outlines[i].rgb & 0xFF));
    // Set before the colour is copied and its value taken, or both would miss it.
    c.alpha = 200;
    styles[i].colour = c;
    styles[i].table[0] = c.LayValue();
  }
  for (auto _ : state) {
    for (size_t i = 0; i < outlines.size(); i++) {
      const auto& pts = outlines[i].points;
      // One polygon per outline: gathered together, the overlapping stars would not be blended one
      // over another as they are in BM_AggFill.
      p.InitPolygon();
      for (size_t k = 0; k < pts.size(); k++) {
        const PAIR& a = pts[k];
        // The modulo closes the outline: after point 63 comes point 0.
        const PAIR& b = pts[(k + 1) % pts.size()];
        p.AddSegment(a.x, a.y, b.x, b.y, nullptr, &styles[i]);
      }
      p.FillPolygon();
    }
    benchmark::DoNotOptimize(p.raster);
  }
}
BENCHMARK(BM_PlotterFill)->Unit(benchmark::kMillisecond);

void BM_AggFill(benchmark::State& state) {
  static const std::vector<Outline> outlines = Outlines(FillW, FillH, FillCount, FillPoints);
  std::vector<uint8_t> buffer(size_t(FillW) * FillH * 4, 0);
  // The AGG objects only refer to one another and to this buffer, so each must be made after the
  // one it draws into and the buffer must outlive them.
  agg::rendering_buffer rb(buffer.data(), FillW, FillH, FillW * 4);
  agg::pixfmt_rgba32 pixf(rb);
  agg::renderer_base<agg::pixfmt_rgba32> base(pixf);
  agg::renderer_scanline_aa_solid<agg::renderer_base<agg::pixfmt_rgba32>> solid(base);
  agg::rasterizer_scanline_aa<> ras;
  agg::scanline_u8 sl;
  for (auto _ : state) {
    for (const Outline& o : outlines) {
      // Drops the previous outline; otherwise its cells would be filled again with this one's.
      ras.reset();
      // Back to pixels, dividing by 32.0 to keep the fraction: 3216 gives 100.5. AGG works in
      // 1/256 pixel, so 1/32 steps are kept exactly.
      ras.move_to_d(o.points[0].x / 32.0, o.points[0].y / 32.0);
      for (size_t k = 1; k < o.points.size(); k++) ras.line_to_d(o.points[k].x / 32.0, o.points[k].y / 32.0);
      ras.close_polygon();
      solid.color(agg::rgba8(o.rgb >> 16, o.rgb >> 8 & 0xFF, o.rgb & 0xFF, 200));
      agg::render_scanlines(ras, sl, solid);
    }
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_AggFill)->Unit(benchmark::kMillisecond);

constexpr int MovieFrames = 40;

// A movie of `shapes` shapes, each a wobbly outline of curves with a solid or
// gradient fill, in which every shape moves from frame to frame; or, with
// `oneMoves`, only a 20 x 20 pixel square moves.
Bytes Movie(int shapes, int curvesPerShape, bool oneMoves) {
  swf::Movie m;
  // SWF measures in twips, 20 to a pixel, and so do the coordinates below.
  m.width = 640 * 20;
  m.height = 480 * 20;
  m.frames = MovieFrames;
  std::mt19937 random(11);
  for (int i = 0; i < shapes; i++) {
    swf::Shape s;
    s.version = 3;
    Bytes styles;
    swf::U8(styles, 1);
    if (i % 2) {
      swf::U8(styles, 0x10);
      swf::Matrix g;
      // SWF's gradient square is 32768 units wide; this scale brings it to 3000 twips, the
      // diameter of the shape's circle of radius 1500.
      g.sx = g.sy = 3000.0 / 32768;
      swf::Append(styles, swf::MatrixBytes(g));
      // Two stops follow, each a position byte and a colour: position 0 opaque, position 255 with
      // alpha 160, so that the gradient shapes need blending too.
      swf::U8(styles, 2);
      swf::U8(styles, 0);
      swf::Rgba(styles, random() & 0xFFFFFF, 255);
      swf::U8(styles, 255);
      swf::Rgba(styles, random() & 0xFFFFFF, 160);
    } else {
      swf::U8(styles, 0);
      swf::Rgba(styles, random() & 0xFFFFFF, 200);
    }
    swf::U8(styles, 0);
    s.styles = styles;
    s.fillBits = 1;
    s.lineBits = 0;
    s.Change(-1, 1, -1);
    int r = 1500;
    int x0 = r, y0 = 0;
    s.MoveTo(x0, y0);
    // The pen's position, needed because SWF stores curves as offsets and not as absolute points.
    int px = x0, py = y0;
    for (int k = 1; k <= curvesPerShape; k++) {
      double a = 2 * M_PI * k / curvesPerShape, am = 2 * M_PI * (k - 0.5) / curvesPerShape;
      int cx = int(r * 1.15 * std::cos(am)), cy = int(r * 1.15 * std::sin(am));
      // The last curve takes the starting point itself, so the outline closes whatever the
      // rounding.
      int x = k == curvesPerShape ? x0 : int(r * std::cos(a)), y = k == curvesPerShape ? y0 : int(r * std::sin(a));
      // The control point is relative to the pen and the end point to the control point. With 16
      // curves the first has its control at (1691, 336) and ends at (1385, 574), giving 191, 336,
      // -306, 238.
      s.Curve(cx - px, cy - py, x - cx, y - cy);
      px = x;
      py = y;
    }
    // The bounds reach 1800 twips, past the control points at 1725, so they enclose the whole
    // outline.
    m.Add(swf::Tag(32, s.Tag(i + 1, -r - 300, r + 300, -r - 300, r + 300)));
  }
  std::vector<swf::Matrix> at(static_cast<size_t>(shapes));
  for (int i = 0; i < shapes; i++) {
    at[size_t(i)].tx = int(random() % 12000) + 300;
    at[size_t(i)].ty = int(random() % 9000) + 300;
    // Shape i stands at depth i + 1. The later moves name only that depth, with 0 for the
    // character and the move flag set.
    m.Add(swf::PlaceObject2(i + 1, i + 1, &at[size_t(i)]));
  }
  // The small square of the one-change movie.
  swf::Shape sq;
  sq.Styles({0x202020});
  sq.fillBits = 1;
  sq.lineBits = 0;
  sq.Change(-1, 1, -1);
  // 200 twips are 10 pixels of the 640 x 480 movie, or 20 when it is shown at 1280 x 960.
  sq.Box(0, 0, 200, 200);
  // The square is there in both kinds of movie, so they differ only in what moves.
  m.Add(swf::Tag(2, sq.Tag(shapes + 1, 0, 200, 0, 200)));
  swf::Matrix q;
  q.tx = 6000;
  q.ty = 4000;
  m.Add(swf::PlaceObject2(shapes + 1, shapes + 1, &q)).Add(swf::ShowFrame());
  // Starts at 1 because the placements above already made frame 0.
  for (int frame = 1; frame < MovieFrames; frame++) {
    if (oneMoves) {
      q.tx += 40;
      m.Add(swf::PlaceObject2(shapes + 1, 0, &q, true));
    } else {
      for (int i = 0; i < shapes; i++) {
        // Odd frames go 10 pixels right and even ones back, so the shapes stay in place over the
        // movie and the load stays even.
        at[size_t(i)].tx += frame % 2 ? 200 : -200;
        m.Add(swf::PlaceObject2(i + 1, 0, &at[size_t(i)], true));
      }
    }
    m.Add(swf::ShowFrame());
  }
  return m.Add(swf::End()).Plain();
}

// One frame of the looping movie per iteration, fully painted or only where
// it changed.
void PlayMovie(benchmark::State& state, int width, int height, const Bytes& movie) {
  // Declared before the player so that it is destroyed after it.
  ANMT host;
  FLSH player;
  player.Configure(&host);
  player.settings = 0;
  player.SetDimensions(PAIR(width, height));
  // The movie is const and may be shared between runs, while the parser is given a writable
  // pointer; the copy lives until playing is over.
  Bytes copy = movie;
  player.mainTimeline->ParseSource(copy.data(), int(copy.size()));
  player.mainTimeline->Restart();
  long edges = 0;
  // Counts a shape once for each time it is placed. The kind must be checked first, as the cast is
  // valid for shapes alone.
  for (CREW* c = player.mainTimeline->registry; c; c = c->next)
    if (c->kind == ACTR_SHAPE) edges += static_cast<FSHP*>(c->character)->edgeCount;
  state.counters["edges"] = double(edges);
  long now = 0;
  // The first frame is played ahead of the loop, so its full painting is not timed.
  player.PlayFrame(now);
  player.changed.Erase();
  for (auto _ : state) {
    if (player.mainTimeline->currentFrame == MovieFrames - 1) {
      // Back to the start, outside the timing: a restart redraws everything.
      state.PauseTiming();
      player.Restart();
      // The clock runs on across the restart and never goes back.
      player.PlayFrame(now += 100);
      player.changed.Erase();
      state.ResumeTiming();
    }
    player.PlayFrame(now += 100);
    player.changed.Erase();
  }
}

// Canvas sizes: 320 x 240 times 1, 2, 4, 8 on a side (x4 pixels per step).
void BM_FrameBySize(benchmark::State& state) {
  // Static, so the movie is built once for all four sizes; shapes and edges stay the same and only
  // the pixels grow.
  static const Bytes movie = Movie(64, 16, false);
  int scale = int(state.range(0));
  PlayMovie(state, 320 * scale, 240 * scale, movie);
}
BENCHMARK(BM_FrameBySize)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

// Edges per frame: about 1k, 4k, 16k and 64k (the counter gives the number).
void BM_FrameByEdges(benchmark::State& state) {
  int shapes = int(state.range(0));
  // Built anew for each count, before the timed loop. 16 shapes of 16 curves are 256 curves, so 1k
  // edges means about four to a curve.
  Bytes movie = Movie(shapes, 16, false);
  PlayMovie(state, 640, 480, movie);
}
BENCHMARK(BM_FrameByEdges)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_FrameFull1280(benchmark::State& state) {
  static const Bytes movie = Movie(64, 16, false);
  PlayMovie(state, 1280, 960, movie);
}
BENCHMARK(BM_FrameFull1280)->Unit(benchmark::kMillisecond);

void BM_FrameOneArea1280(benchmark::State& state) {
  // The same shapes in the same places as in BM_FrameFull1280, since the random numbers are drawn
  // before the movements are written.
  static const Bytes movie = Movie(64, 16, true);
  PlayMovie(state, 1280, 960, movie);
}
BENCHMARK(BM_FrameOneArea1280)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // In the size and edge pairs the first has four times the pixels or shapes of the second, so a
  // cost four times as high is linear growth.
  return PeerRatio::Main(argc, argv,
                         {{"BM_PlotterFill", "BM_AggFill"},
                          {"BM_FrameBySize/2", "BM_FrameBySize/1"},
                          {"BM_FrameBySize/4", "BM_FrameBySize/2"},
                          {"BM_FrameBySize/8", "BM_FrameBySize/4"},
                          {"BM_FrameByEdges/64", "BM_FrameByEdges/16"},
                          {"BM_FrameByEdges/256", "BM_FrameByEdges/64"},
                          {"BM_FrameByEdges/1024", "BM_FrameByEdges/256"},
                          {"BM_FrameOneArea1280", "BM_FrameFull1280"}});
}
