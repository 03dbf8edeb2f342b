// The preview of a 24-megapixel JPEG into a 300 x 200 area: PreviewFile
// reads, scales and draws it into a headless window, against ImageMagick's
// convert -thumbnail 300x200 writing a PPM, in the same run. convert is a
// program of its own, so both sides count real time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "ImageMagickPeer.h"
#include "PeerRatio.h"
#include "files/Previews.h"
#include "imaging/ImageFile.h"
#include "sys/System.h"
#include "widgets/View.h"

namespace {

constexpr int kW = 6000, kH = 4000;

// The picture, written once: smooth gradients a JPEG keeps well.
struct PICTURE {
  ImageMagickPeer::FOLDER dir;
  std::string path;
  bool ok = false;
  PICTURE() {
    PXMP p;
    if (!dir.ok || !p.Configure(kW, kH, 24, -1, 0)) return;
    for (int y = 0; y < kH; ++y) {
      uint8_t* row = p.raster + int64_t(y) * p.stride;
      for (int x = 0; x < kW; ++x) {
        row[x * 3] = uint8_t(x * 255 / kW);
        row[x * 3 + 1] = uint8_t(y * 255 / kH);
        row[x * 3 + 2] = uint8_t((x + y) & 0xFF);
      }
    }
    path = dir.path + "/big.jpg";
    std::u16string name(path.begin(), path.end());
    ok = WriteJpegFile(p, name.c_str(), 85, 0) != 0;
  }
};

PICTURE& Picture() {
  static PICTURE picture;
  return picture;
}

void BM_PreviewFile(benchmark::State& state) {
  setenv("VELUNOR_PLATFORM", "headless", 1);
  if (!Platform) System.SYST_GRPH::Configure(0);
  VIEW view;
  if (!Picture().ok || !view.Open(u"Preview", AREA(0, 0, 300, 200), nullptr, 0, nullptr, 0, nullptr, nullptr)) {
    state.SkipWithError("no picture or no window");
    return;
  }
  std::u16string path(Picture().path.begin(), Picture().path.end());
  for (auto _ : state)
    if (!PreviewFile(path.c_str(), view.window, AREA(0, 0, 300, 200), PreviewFit, 0xFFFFFF, nullptr))
      state.SkipWithError("nothing drawn");
  view.Close();
}

void BM_ImageMagickThumbnail(benchmark::State& state) {
  if (!Picture().ok || !ImageMagickPeer::Present(state)) return;
  ImageMagickPeer::Run(state, "convert " + Picture().path + " -thumbnail 300x200 " + Picture().dir.path +
                                  "/out.ppm 2>/dev/null");
}

}  // namespace

BENCHMARK(BM_PreviewFile)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ImageMagickThumbnail)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

int main(int argc, char** argv) {
  return PeerRatio::Main(argc, argv, {{"BM_PreviewFile/real_time", "BM_ImageMagickThumbnail/real_time", true}});
}
