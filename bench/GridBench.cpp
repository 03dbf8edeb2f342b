// The grid widget scrolling by a page: the time per scroll must not grow
// with the row count, since only the visible cells are asked and painted.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Literals.h"
#include "imaging/Pixmap.h"
#include "sys/Graphics.h"
#include "widgets/Globals.h"
#include "widgets/Grid.h"

namespace {

// A client of numbered rows: a name, a size and a kind column.
struct ROWS : GRID_DATA {
  int rows = 0;
  // Counts each request, those out of range too; ScrollByPage divides it by the number of paints.
  long asked = 0;
  int LayRowCount() override { return rows; }
  int LayCellValue(int row, unsigned key, CELL& cell) override {
    ++asked;
    if (row < 0 || row >= rows) return 0;
    if (key == 1) cell.text.Format(u"file-%06d.txt", row);
    else if (key == 2) cell.text.Format(u"%d", row * 37 % 100000);
    else cell.text = u"Text document";
    return 1;
  }
};

// Lets the grid paint without a window: when it asks for a port it gets one over this 640 x 480
// canvas in memory, with the whole canvas as the clip.
struct PORT : WDGT_HLDR {
  PXMP canvas;
  GRPH port;
  PORT() {
    canvas.Configure(640, 480, 32, 0, 0);
    std::memset(canvas.raster, 0xFF, size_t(canvas.rasterSize));
    port.Configure(canvas);
  }
  GRPH* LayWidgetPort(WDGT*, PAIR&, AREA& clip, unsigned) override {
    clip = AREA(canvas.width, canvas.height);
    return &port;
  }
};

void Prepare() {
  static bool done = false;
  if (done) return;
  // Set before the work, so a failed layout is not tried again for the next row count.
  done = true;
  Literals.SetLanguage(31);
  std::string source = __FILE__;
  // Cuts this source's path at its last "/bench/": /a/bench/GridBench.cpp leaves /a, the folder
  // that holds tools/.
  source.resize(source.rfind("/bench/"));
  std::string folder = "/tmp/velunor-gridbench";
  std::string command = "bash '" + source + "/tools/layout-runtime.sh' '" + folder + "' '" + source + "' >/dev/null";
  if (std::system(command.c_str()) != 0) return;
  std::u16string fonts(folder.begin(), folder.end());
  fonts += u"/fnt/";
  Global.fontEngine.shippedFolder = fonts.c_str();
  if (Global.fontEngine.Configure() == 1) Global.GrantStandardFonts();
}

// Scrolls a page down and paints, 1000 times per iteration batch.
void ScrollByPage(benchmark::State& state) {
  Prepare();
  PORT holder;
  ROWS client;
  client.rows = int(state.range(0));
  GRID_WDGT grid;
  grid.Configure(1, nullptr, VRNT(), &holder, GhCaptions | GhMultiple);
  grid.AddColumn(1, 260, nullptr, GcPrimary);
  grid.AddColumn(2, 120, nullptr, GcRight);
  grid.AddColumn(3, 200, nullptr, 0);
  grid.client = &client;
  grid.update |= 0x700;
  // The area, the layout and a first paint come ahead of the lines below, which read visibleRows
  // and content from the grid.
  grid.SetArea(AREA(0, 0, 620, 460), 0);
  grid.Distribute();
  grid.Render(AREA());
  // One row less than is visible, so a row of the old page stays in view: 20 visible rows scroll
  // by 19.
  int page = (grid.visibleRows - 1) * GRID_WDGT::RowHeight;
  // The furthest offset, where the last row meets the lower edge; a scroll past it goes back to
  // the top.
  int most = client.rows * GRID_WDGT::RowHeight - (grid.content.bottom - grid.content.top);
  long scrolls = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      int y = grid.offsetY + page;
      if (y > most) y = 0;
      grid.SetViewport(0x80000000, y, 0);
      grid.Render(AREA());
      ++scrolls;
    }
  }
  // The + 1 is the paint before the loop, whose cells are in asked as well.
  state.counters["cells/scroll"] = double(client.asked) / double(scrolls + 1);
  state.SetItemsProcessed(scrolls);
}

}  // namespace

BENCHMARK(ScrollByPage)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
