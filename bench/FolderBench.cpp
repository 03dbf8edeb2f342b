// The folder model against the system's tools: scanning and sorting a folder
// of 100,000 files with the listing's cells, against `ls -l` of the same
// folder; sorting 1,000,000 names in each name mode, against `sort -V`.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/Directory.h"
#include "widgets/Globals.h"

namespace {

// The 100,000 files are made on the first call, and later calls return the same path. If mkdtemp
// fails, /tmp itself is listed; the exit handler is registered only after that point, so /tmp is
// never removed.
const std::string& Folder() {
  static std::string folder;
  if (!folder.empty()) return folder;
  char pattern[] = "/tmp/vlnfolderXXXXXX";
  if (!mkdtemp(pattern)) return folder = "/tmp";
  folder = pattern;
  // The static string is constructed before this handler is registered, so it is still alive when
  // the handler runs at exit.
  atexit([] { std::system(("rm -rf '" + Folder() + "'").c_str()); });
  Global.metaFolder.Load(u"/nonexistent-metadata/");
  for (int i = 0; i < 100000; ++i) {
    // 7919 shares no factor with 100,000, so each number from 0 to 99,999 comes once and out of
    // order: i = 13 gives 102,947 % 100,000 = 2947, hence File2947.txt.
    std::string name = folder + "/File" + std::to_string(int(long(i) * 7919 % 100000)) + (i % 3 ? ".txt" : ".png");
    int fd = open(name.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) close(fd);
  }
  return folder;
}

const std::string& NameFile() {
  static std::string file;
  if (!file.empty()) return file;
  file = "/tmp/vlnnames.txt";
  atexit([] { unlink(NameFile().c_str()); });
  FILE* f = fopen(file.c_str(), "w");
  // The product passes the int range (999,999 * 7919 is about 7.9 billion), hence the long. Odd i
  // gives an odd number and even i an even one, so no two names match even when case is ignored.
  for (int i = 0; i < 1000000; ++i) fprintf(f, "%s%d.dat\n", (i & 1) ? "Name" : "name", int(long(i) * 7919 % 1000000));
  fclose(f);
  return file;
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

void ScanAndSort(benchmark::State& state) {
  std::u16string folder = Wide(Folder() + "/");
  static const unsigned keys[] = {3, 2, 4, 9, 5, 7};
  for (auto _ : state) {
    DRCT d;
    d.Scan(folder.c_str(), nullptr, 0x2000000, 0x20301, 0);
    CELL cell;
    for (int r = 0; r < d.LayRowCount(); ++r)
      for (unsigned k : keys) d.LayCellValue(r, k, cell);
    benchmark::DoNotOptimize(d.LayRowCount());
  }
}
BENCHMARK(ScanAndSort)->Unit(benchmark::kMillisecond);

// The child's work shows only in the wall time; the CPU column covers this process alone.
void ListLong(benchmark::State& state) {
  std::string command = "ls -l '" + Folder() + "' > /dev/null";
  for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
}
BENCHMARK(ListLong)->Unit(benchmark::kMillisecond);

void SortNames(benchmark::State& state) {
  unsigned mode = unsigned(state.range(0));
  DRCT d;
  for (int i = 0; i < 1000000; ++i) {
    FILE_DSCR e;
    std::string name = ((i & 1) ? "/f/Name" : "/f/name") + std::to_string(int(long(i) * 7919 % 1000000)) + ".dat";
    e.path.Load(name.c_str());
    e.nameIndex = 3;
    e.targetType = (i % 10) ? 0x8000 : 0x4000;
    e.targetSize = (i * 2654435761u) % 1000003;
    d.entries.AppendItem(&e);
  }
  // The first round thus starts from the same order as the later ones, which the untimed sort
  // below restores; without it they would be given names already sorted.
  d.Sort(0x40001);
  for (auto _ : state) {
    d.Sort(mode);
    state.PauseTiming();
    d.Sort(0x40001);  // back to another order between rounds
    state.ResumeTiming();
  }
}
BENCHMARK(SortNames)->Arg(0x20001)->Arg(0x20101)->Arg(0x20301)->Arg(0x20401)->Arg(0x20701)->Unit(benchmark::kMillisecond);

void SortVersion(benchmark::State& state) {
  // NameFile() runs before the loop, so writing the names is not timed. Reading them is, while
  // SortNames has its entries in memory.
  std::string command = "sort -V '" + NameFile() + "' > /dev/null";
  for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
}
BENCHMARK(SortVersion)->Unit(benchmark::kMillisecond);

// The same on one thread, as the folder model sorts.
void SortVersionOneThread(benchmark::State& state) {
  std::string command = "sort --parallel=1 -V '" + NameFile() + "' > /dev/null";
  for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
}
BENCHMARK(SortVersionOneThread)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
