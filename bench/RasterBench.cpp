// Flood fill of a 4000 x 4000 maze and 100,000 random polygons filled into a
// 2048 x 2048 mask, against ImageMagick's convert doing the same
// (-floodfill, and polygons drawn from an MVG file without antialiasing). convert's runs include
// reading and writing raw grey files; the Io runs do only that, so the
// difference is its fill time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "ImageMagickPeer.h"
#include "imaging/Primitives.h"

namespace {

constexpr int MazeSide = 4000, MaskSide = 2048, Polygons = 100000;

// A perfect maze on the odd cells (white corridors, black walls), carved by
// an iterative depth-first walk.
const std::vector<uint8_t>& Maze() {
  static std::vector<uint8_t> grey;
  if (!grey.empty()) return grey;
  grey.assign(size_t(MazeSide) * MazeSide, 0);
  // (4000 - 1) / 2 gives 1999 cells a side, on the odd pixels 1 to 3997; pixel 0 and pixels 3998
  // and 3999 stay black, so the maze is walled in on every side.
  const int cells = (MazeSide - 1) / 2;
  std::mt19937 rng(3);
  std::vector<int> stack{0};
  // Cell c sits at pixel (2 * column + 1, 2 * row + 1): cell 2000 is column 1, row 1, so pixel (3,
  // 3). A non-zero pixel doubles as the visited mark, so no separate table is kept.
  auto at = [&](int c) -> uint8_t& { return grey[size_t(2 * (c / cells) + 1) * MazeSide + 2 * (c % cells) + 1]; };
  at(0) = 255;
  while (!stack.empty()) {
    int c = stack.back(), cx = c % cells, cy = c / cells;
    int options[4], n = 0;
    const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
    for (int d = 0; d < 4; d++) {
      int nx = cx + dx[d], ny = cy + dy[d];
      if (nx >= 0 && ny >= 0 && nx < cells && ny < cells && !at(ny * cells + nx)) options[n++] = d;
    }
    // No unvisited neighbour is left, so step back. A cell stays on the stack until then, which
    // lets its other branches be carved later; the walk ends once cell 0 is popped.
    if (!n) {
      stack.pop_back();
      continue;
    }
    int d = options[rng() % n], nx = cx + dx[d], ny = cy + dy[d];
    // Opens the one wall pixel between the two cells; going right from cell 0 whitens row 1,
    // column 2. Since only unvisited cells are entered, no loop forms.
    grey[size_t(2 * cy + 1 + dy[d]) * MazeSide + 2 * cx + 1 + dx[d]] = 255;
    at(ny * cells + nx) = 255;
    stack.push_back(ny * cells + nx);
  }
  return grey;
}

struct SHAPE {
  // From 3 to 8; points from this index on are not filled in, so loops must stop at it.
  int count;
  PAIR points[8];
};

// Polygons of 3 to 8 vertices within 80 pixels of a random centre.
const std::vector<SHAPE>& Shapes() {
  static std::vector<SHAPE> shapes;
  if (!shapes.empty()) return shapes;
  std::mt19937 rng(5);
  for (int i = 0; i < Polygons; i++) {
    SHAPE s;
    s.count = 3 + int(rng() % 6);
    int cx = int(rng() % MaskSide), cy = int(rng() % MaskSide);
    // Offsets run from -80 to 80, so vertices can fall outside the mask, from -80 up to 2127, and
    // the filling has to clip them.
    for (int k = 0; k < s.count; k++) s.points[k] = PAIR(cx + int(rng() % 161) - 80, cy + int(rng() % 161) - 80);
    shapes.push_back(s);
  }
  return shapes;
}

void BM_FloodFillMaze(benchmark::State& state) {
  PXMP source, mask;
  source.Configure(MazeSide, MazeSide, 32, 0, 0);
  mask.Configure(MazeSide, MazeSide, 32, 0, 0);
  const std::vector<uint8_t>& grey = Maze();
  for (int y = 0; y < MazeSide; y++)
    for (int x = 0; x < MazeSide; x++) {
      uint8_t* p = source.Row(y) + 4 * x;
      p[0] = 255, p[1] = p[2] = p[3] = grey[size_t(y) * MazeSide + x];
    }
  long filled = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Clearing is kept out of the time, and each iteration must start from an empty mask rather
    // than the last one's fill.
    std::memset(mask.raster, 0, size_t(mask.rasterSize));
    state.ResumeTiming();
    AREA dirty;
    // The start (1, 1) is the pixel of cell 0, a corridor, and matches the +1+1 given to convert.
    PRMT::RenderFilling(PAIR(1, 1), 0, 0, 0, source, mask, dirty);
    benchmark::DoNotOptimize(mask.raster);
  }
  // Counts the last iteration's mask. The maze has 1999 * 1999 cells and one opening fewer, so
  // 7,992,001 is the count to expect if the fill sets the first byte to 255 on each corridor
  // pixel.
  for (int y = 0; y < MazeSide; y++)
    for (int x = 0; x < MazeSide; x++) filled += mask.Row(y)[4 * x] == 255;
  state.counters["filled"] = double(filled);
}

void BM_FillPolygons(benchmark::State& state) {
  PXMP mask;
  mask.Configure(MaskSide, MaskSide, 32, 0, 0);
  for (auto _ : state) {
    state.PauseTiming();
    std::memset(mask.raster, 0, size_t(mask.rasterSize));
    state.ResumeTiming();
    AREA dirty;
    for (const SHAPE& s : Shapes()) {
      PLGN polygon;
      for (int k = 0; k < s.count; k++) polygon.AppendVertex(s.points[k]);
      PRMT::RenderSolid(polygon, FillCoverage, mask, dirty);
    }
    benchmark::DoNotOptimize(mask.raster);
  }
}

// ---- ImageMagick ----

using ImageMagickPeer::FOLDER;
using ImageMagickPeer::Run;

bool HaveImageMagick(benchmark::State& state) { return ImageMagickPeer::Present(state); }

void RunConvert(benchmark::State& state, const std::string& command) { Run(state, command); }

void MazeConvert(benchmark::State& state, bool fill) {
  FOLDER dir;
  if (!dir.ok || !HaveImageMagick(state)) return;
  std::string in = dir.path + "/maze.gray", out = dir.path + "/out.gray";
  FILE* f = std::fopen(in.c_str(), "wb");
  std::fwrite(Maze().data(), 1, Maze().size(), f);
  std::fclose(f);
  std::string size = std::to_string(MazeSide) + "x" + std::to_string(MazeSide);
  // A raw grey file has no header, so its size and depth must be given. Without fill the command
  // only reads and writes the same picture.
  RunConvert(state, "convert -size " + size + " -depth 8 gray:" + in +
                        (fill ? " -fill gray50 -floodfill +1+1 white" : "") + " gray:" + out + " 2>/dev/null");
}

void PolygonConvert(benchmark::State& state, bool fill) {
  FOLDER dir;
  if (!dir.ok || !HaveImageMagick(state)) return;
  std::string mvg = dir.path + "/shapes.mvg", out = dir.path + "/out.gray";
  FILE* f = std::fopen(mvg.c_str(), "w");
  std::fprintf(f, "viewbox 0 0 %d %d\nfill white\nstroke-antialias 0\n", MaskSide, MaskSide);
  // Without fill only the header is written, so convert makes and writes an empty black picture.
  if (fill)
    for (const SHAPE& s : Shapes()) {
      std::fputs("polygon", f);
      for (int k = 0; k < s.count; k++) std::fprintf(f, " %d,%d", s.points[k].x, s.points[k].y);
      std::fputc('\n', f);
    }
  std::fclose(f);
  std::string size = std::to_string(MaskSide) + "x" + std::to_string(MaskSide);
  RunConvert(state, "convert -size " + size + " -background black +antialias mvg:" + mvg + " -depth 8 gray:" + out +
                        " 2>/dev/null");
}

void BM_ImageMagickFloodFill(benchmark::State& state) { MazeConvert(state, true); }
void BM_ImageMagickFloodFillIo(benchmark::State& state) { MazeConvert(state, false); }
void BM_ImageMagickPolygons(benchmark::State& state) { PolygonConvert(state, true); }
void BM_ImageMagickPolygonsIo(benchmark::State& state) { PolygonConvert(state, false); }

}  // namespace

BENCHMARK(BM_FloodFillMaze)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ImageMagickFloodFill)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImageMagickFloodFillIo)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FillPolygons)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImageMagickPolygons)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ImageMagickPolygonsIo)->Unit(benchmark::kMillisecond)->Iterations(3);

// The stock main prints no ratios; the Io times have to be taken off by the reader.
BENCHMARK_MAIN();
