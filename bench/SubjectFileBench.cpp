// Saving and reopening a subject of 3 panels and 40 image layers (about
// 200 MB of rasters) against the I/O floor measured in the same run: the
// save against `cp` of a file of the same size followed by `sync`, the
// header-only read (the file previews' look) against `cat` of the file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "PeerRatio.h"
#include "workspace/ImageLayer.h"
#include "workspace/Subject.h"

namespace {

// The product is 200,704,000 bytes of raster data.
constexpr int kPanels = 3, kLayers = 40, kSide = 1120;  // 40 x 1120 x 1120 x 4 bytes

// The folder is made on the first call and shared by all benchmarks; main removes it. mkdtemp
// writes the final name over the X's, so the pattern must be a writable array and not a pointer to
// a literal.
std::string Folder() {
  static std::string folder = [] {
    char pattern[] = "/tmp/subjectbenchXXXXXX";
    return std::string(mkdtemp(pattern)) + "/";
  }();
  return folder;
}

// Each byte becomes one UTF-16 unit, which is right for ASCII paths only.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The subject is built on the first call and kept for the whole run, so the benchmarks that save
// all write the same content. Each calls this before its timed loop, which keeps the building out
// of the figures.
PRJC& Fixture() {
  static PRJC* subject = [] {
    RegisterWorkspaceServices();
    PRJC* s = new PRJC;
    s->SetName(u"bench");
    s->baseFolder = Wide(Folder()).c_str();
    XPNL* panels[kPanels];
    for (XPNL*& p : panels) p = s->AddPanel(PanelPlain);
    for (int i = 0; i < kLayers; ++i) {
      PXMP picture;
      picture.Configure(kSide, kSide, 32, 0, 0);
      for (int y = 0; y < kSide; ++y) {
        uint8_t* q = picture.Row(y);
        // The sum is cut to its low 8 bits: x = 100, y = 10 in layer 5 gives 735, stored as 223.
        // Adding i makes neighbouring layers differ.
        for (int x = 0; x < kSide * 4; ++x) q[x] = uint8_t(x * 7 + y * 3 + i);
      }
      // Layers go to the panels in turn, so the first panel gets 14 and the other two 13 each.
      ILYR* l = static_cast<ILYR*>(panels[i % kPanels]->AddLayer(LayerImage));
      l->SetImage(picture);
    }
    return s;
  }();
  return *subject;
}

void BM_SubjectSave(benchmark::State& state) {
  PRJC& s = Fixture();
  std::string path = Folder() + "bench.prj";
  for (auto _ : state)
    if (!s.Serialize(Wide(path).c_str(), SubjectWrite, SubjectPrevious)) state.SkipWithError("save failed");
}

void BM_CopyAndSync(benchmark::State& state) {
  std::string path = Folder() + "bench.prj";
  // The file is saved here, untimed, so that cp has its source even when this benchmark runs
  // alone.
  Fixture().Serialize(Wide(path).c_str(), SubjectWrite, SubjectPrevious);
  // The shell runs sync only after a successful cp, and a failure of either one reaches the check
  // below through the exit status.
  std::string command = "cp " + path + " " + Folder() + "copy.prj && sync";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
}

void BM_SubjectHeader(benchmark::State& state) {
  std::string path = Folder() + "bench.prj";
  Fixture().Serialize(Wide(path).c_str(), SubjectWrite, SubjectPrevious);
  for (auto _ : state) {
    // A new object for each pass means that nothing read earlier can shorten the next read.
    PRJC look;
    if (!look.Read(Wide(path).c_str(), SubjectHeaderOnly)) state.SkipWithError("read failed");
  }
}

// Nothing is saved here: bench.prj must be left over from a benchmark that ran before. The order
// of registration below sees to that in a full run. The same holds for BM_SubjectReopen.
void BM_Cat(benchmark::State& state) {
  std::string command = "cat " + Folder() + "bench.prj > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("cat failed");
}

void BM_SubjectReopen(benchmark::State& state) {
  std::string path = Folder() + "bench.prj";
  for (auto _ : state) {
    PRJC whole;
    if (!whole.Read(Wide(path).c_str(), SubjectReadOnly)) state.SkipWithError("read failed");
  }
}

}  // namespace

// Wall time is what counts here, because cp, sync and cat run in child processes and disk waits
// use no processor time.
BENCHMARK(BM_SubjectSave)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CopyAndSync)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SubjectHeader)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_Cat)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_SubjectReopen)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
  int result = PeerRatio::Main(argc, argv,
                               {{"BM_SubjectSave/real_time", "BM_CopyAndSync/real_time", true},
                                {"BM_SubjectHeader/real_time", "BM_Cat/real_time", true}});
  // The folder goes only after the last benchmark has finished with it. The result is kept
  // beforehand, so the clean-up has no effect on the exit code.
  std::system(("rm -rf " + Folder()).c_str());
  return result;
}
