// The paste job (service 10, copy) against `cp -a`: a tree of 20,000 small
// files and one 1 GB file pasted into another folder of the same file
// system, both in the same run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PeerRatio.h"
#include "core/Spawner.h"
#include "files/Directory.h"
#include "files/FolderJobs.h"
#include "widgets/Globals.h"

namespace {

// Each byte becomes one UTF-16 unit, which is right for ASCII paths only.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

void WriteBytes(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  if (write(fd, bytes.data(), bytes.size()) < 0) {
  }
  close(fd);
}

// The source tree, made once: 20 folders of 1,000 files of 100 to 4,000
// bytes, and one file of 1 GB.
const std::string& Root() {
  static std::string root;
  if (!root.empty()) return root;
  // An empty variable counts as unset; otherwise the tree would be made at the root of the file
  // system.
  const char* base = std::getenv("VELUNOR_BENCH_TMP");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vlnpasteXXXXXX";
  // On failure /tmp is returned before the exit handler is registered, so the rm -rf never gets
  // it.
  if (!mkdtemp(pattern.data())) return root = "/tmp";
  root = pattern;
  atexit([] { std::system(("rm -rf '" + Root() + "'").c_str()); });
  Global.metaFolder.Load(u"/nonexistent-metadata/");
  std::string src = root + "/src";
  mkdir(src.c_str(), 0755);
  for (int f = 0; f < 20; ++f) {
    std::string folder = src + "/part" + std::to_string(f);
    mkdir(folder.c_str(), 0755);
    for (int i = 0; i < 1000; ++i) {
      // The product wraps at 32 bits before the remainder is taken, so sizes run from 100 to 3,999
      // and are the same in each run: number 0 has 100 bytes, number 1 has 100 + 2654435761 % 3900
      // = 2,261.
      size_t size = 100 + size_t((f * 1000 + i) * 2654435761u % 3900);
      WriteBytes(folder + "/file" + std::to_string(i) + ".txt", std::string(size, char('a' + i % 26)));
    }
  }
  int fd = open((src + "/big.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string block(1 << 20, '\0');
  // The shifted part grows by one every 512 bytes, so neighbouring 512-byte runs differ. Written
  // 1,024 times, the block makes 1 GiB.
  for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 131 + (i >> 9));
  for (int i = 0; i < 1024 && fd >= 0; ++i)
    if (write(fd, block.data(), block.size()) < 0) break;
  if (fd >= 0) close(fd);
  return root;
}

// Each round starts from an empty folder, so neither side meets names left by the round before.
// Both callers run this with the clock paused.
void FreshDestination(const std::string& dst) {
  std::system(("rm -rf '" + dst + "'").c_str());
  mkdir(dst.c_str(), 0755);
}

void BM_PasteTree(benchmark::State& state) {
  const std::string dst = Root() + "/ours";
  std::u16string dst16 = Wide(dst);
  DRCT model;  // no view: nothing is asked or posted
  for (auto _ : state) {
    state.PauseTiming();
    FreshDestination(dst);
    LIST<TEXT<char16_t> > paths;
    TEXT<char16_t> src(Wide(Root() + "/src").c_str());
    paths.AppendItem(&src);
    TEXT<char16_t> where(dst16.c_str());
    SPWN worker;
    worker.state = SPWN::Running;
    state.ResumeTiming();
    int result = model.PasteItems(paths, OperationCopy, where, worker);
    worker.state = SPWN::Idle;
    // Success needs both the job's result and the mark it leaves on the source path in the list.
    if (result != 1 || paths.first->remarks != ClipPasted) state.SkipWithError("the paste failed");
  }
}
BENCHMARK(BM_PasteTree)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CpArchive(benchmark::State& state) {
  const std::string dst = Root() + "/peer";
  // Building the command calls Root(), so the source tree exists before the loop starts.
  std::string command = "cp -a '" + Root() + "/src' '" + dst + "/'";
  for (auto _ : state) {
    state.PauseTiming();
    FreshDestination(dst);
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
  }
}
// Wall time is what counts, since cp works in a child process whose CPU time is not measured here.
BENCHMARK(BM_CpArchive)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return PeerRatio::Main(argc, argv, {{"BM_PasteTree/real_time", "BM_CpArchive/real_time", true}});
}
