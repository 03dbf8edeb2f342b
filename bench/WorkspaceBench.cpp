// Composing a panel: 20 full-size image layers (2000 x 2000, mode 0, mixed
// densities) flattened into the panel raster, against ImageMagick's convert
// -layers flatten over the same pictures (their alpha carrying the density);
// then moving one 200 x 200 layer and merging again, as a ratio to the
// whole flatten. The counter max_diff is the largest channel difference
// between our raster and convert's result.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ImageMagickPeer.h"
#include "PeerRatio.h"
#include "workspace/ImageLayer.h"
#include "workspace/Panel.h"

namespace {

constexpr int kSide = 2000, kLayers = 20, kSmall = 200;

int Density(int i) { return 30 + (i * 37) % 71; }

// Straight RGBA rows (our FullTint order is alpha, red, green, blue).
PXMP Picture(int i) {
  PXMP p;
  p.Configure(kSide, kSide, 32, 0, 0);
  for (int y = 0; y < kSide; ++y) {
    uint8_t* q = p.Row(y);
    for (int x = 0; x < kSide; ++x, q += 4) {
      q[0] = uint8_t(((x / 50 + y / 70 + i) % 5) * 60);
      q[1] = uint8_t(x * 7 + i * 40);
      q[2] = uint8_t(y * 3 + i * 20);
      q[3] = uint8_t((x ^ y) + i);
    }
  }
  return p;
}

struct SCENE {
  XPNL panel;
  ILYR* small = nullptr;

  SCENE() {
    panel.metrics.sourceWidth = panel.metrics.sourceHeight = kSide;
    panel.filling.colour = 0xFFFFFF;
    panel.Configure();
    for (int i = 0; i < kLayers; ++i) {
      ILYR* l = static_cast<ILYR*>(panel.AddLayer(LayerImage));
      int side = i == kLayers - 1 ? kSmall : kSide;
      PXMP picture;
      if (side == kSide) {
        picture = Picture(i);
      } else {
        picture.Configure(side, side, 32, 0, 0);
        picture.Fill(TINT{200, 10, 200, 90});
        small = l;
      }
      l->SetImage(picture);
      l->metrics.frameWidth = l->metrics.frameHeight = side;
      l->SetDensity(Density(i));
      l->Build();
      l->picture.Erase();  // only the built raster is merged from here on
    }
    panel.Build();
  }
};

SCENE& Scene() {
  static SCENE* scene = new SCENE;
  return *scene;
}

void BM_WorkspaceFlatten(benchmark::State& state) {
  SCENE& s = Scene();
  for (auto _ : state) {
    s.panel.changes |= PanelChangeWhole;
    s.panel.Build();
    benchmark::DoNotOptimize(s.panel.raster.raster);
  }
}

void BM_WorkspaceMoveOne(benchmark::State& state) {
  SCENE& s = Scene();
  int step = 10;
  for (auto _ : state) {
    s.panel.TranslateLayer(s.small, step, 0);
    step = -step;
    s.panel.Build();
    s.panel.dirty.Erase();
    benchmark::DoNotOptimize(s.panel.raster.raster);
  }
}

// convert reads the 20 pictures (alpha scaled by the density), flattens
// them over white and writes the result.
struct PEER {
  ImageMagickPeer::FOLDER dir;
  std::string inputs;

  PEER() {
    for (int i = 0; i < kLayers - 1; ++i) {
      PXMP p = Picture(i);
      std::vector<uint8_t> rgba(size_t(kSide) * kSide * 4);
      unsigned opacity = unsigned(Density(i)) * 255 / 100;
      for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
          const uint8_t* q = p.Row(y) + 4 * x;
          uint8_t* o = &rgba[(size_t(y) * kSide + x) * 4];
          o[0] = q[1], o[1] = q[2], o[2] = q[3], o[3] = uint8_t((q[0] * opacity + 127) / 255);
        }
      std::string file = dir.path + "/l" + std::to_string(i) + ".rgba";
      ImageMagickPeer::WriteFile(file, rgba.data(), rgba.size());
      inputs += " rgba:" + file;
    }
  }
  std::string Command(const std::string& operation) const {
    return "convert -limit thread 1 -size " + std::to_string(kSide) + "x" + std::to_string(kSide) +
           " -depth 8" + inputs + " " + operation + " rgba:" + dir.path + "/out.rgba 2>/dev/null";
  }
};

void BM_ImageMagickFlatten(benchmark::State& state) {
  if (!ImageMagickPeer::Present(state)) return;
  PEER peer;
  ImageMagickPeer::Run(state, peer.Command("-background white -layers flatten"));
  // The small layer is left out of both for the comparison: hide it.
  SCENE& s = Scene();
  s.small->SetVisible(0);
  s.panel.changes |= PanelChangeWhole;
  s.panel.Build();
  FILE* f = std::fopen((peer.dir.path + "/out.rgba").c_str(), "rb");
  std::vector<uint8_t> out(size_t(kSide) * kSide * 4);
  int worst = -1;
  if (f && std::fread(out.data(), 1, out.size(), f) == out.size()) {
    worst = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const uint8_t* q = s.panel.raster.Row(y) + 4 * x;
        const uint8_t* o = &out[(size_t(y) * kSide + x) * 4];
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(q[c + 1]) - int(o[c])));
      }
  }
  if (f) std::fclose(f);
  s.small->SetVisible(1);
  state.counters["max_diff"] = worst;
}

void BM_ImageMagickFlattenIo(benchmark::State& state) {
  if (!ImageMagickPeer::Present(state)) return;
  PEER peer;
  ImageMagickPeer::Run(state, peer.Command("-delete 1--1"));
}

BENCHMARK(BM_WorkspaceFlatten)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_WorkspaceMoveOne)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_ImageMagickFlatten)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ImageMagickFlattenIo)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  return PeerRatio::Main(argc, argv,
                         {{"BM_WorkspaceFlatten/process_time/real_time", "BM_ImageMagickFlatten", true, "BM_ImageMagickFlattenIo"},
                          {"BM_WorkspaceMoveOne/process_time/real_time", "BM_WorkspaceFlatten/process_time/real_time", true}});
}
