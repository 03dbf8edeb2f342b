// Finding by a content expression over 20,000 text files (200 MB) against
// `grep -rlE` of the same expression, and "Compress" of a folder of 5,000
// files (300 MB) against `zip -r -q` at its default level, all in the same
// run, one thread each.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "PeerRatio.h"
#include "core/Spawner.h"
#include "files/Directory.h"
#include "files/FindCard.h"
#include "sys/System.h"
#include "sys/Zip.h"
#include "widgets/Globals.h"

namespace {

constexpr const char* Expression = "needle[0-9]{3}x";

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

void WriteBytes(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  if (write(fd, bytes.data(), bytes.size()) < 0) {
  }
  close(fd);
}

// Words of text in lines, different for each seed; one file in a hundred
// holds a match.
std::string TextOf(size_t size, unsigned seed, bool match) {
  static const char* words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel",
                                "india", "juliet", "kilo", "lima", "mike", "november", "oscar", "papa"};
  std::string out;
  out.reserve(size + 16);
  unsigned x = seed * 2654435761u + 1;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    out += words[(x >> 16) % 16];
    out += (x & 0x700) ? ' ' : '\n';
  }
  if (match) out.replace(size / 2, 10, "needle123x");
  out.resize(size);
  return out;
}

// The fixture trees, made once: find/ with 20 folders of 1,000 files of
// 10,000 bytes; zip/ with 10 folders of 500 files of 60,000 bytes.
const std::string& Root() {
  static std::string root;
  if (!root.empty()) return root;
  const char* base = std::getenv("VELUNOR_BENCH_TMP");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vlnfindXXXXXX";
  if (!mkdtemp(pattern.data())) return root = "/tmp";
  root = pattern;
  atexit([] { std::system(("rm -rf '" + Root() + "'").c_str()); });
  Global.metaFolder.Load(u"/nonexistent-metadata/");
  for (const char* top : {"/find", "/zip", "/exe", "/exe/lib"}) mkdir((root + top).c_str(), 0755);
  for (int f = 0; f < 20; ++f) {
    std::string folder = root + "/find/part" + std::to_string(f);
    mkdir(folder.c_str(), 0755);
    for (int i = 0; i < 1000; ++i)
      WriteBytes(folder + "/note" + std::to_string(i) + ".txt", TextOf(10000, unsigned(f * 1000 + i), i % 100 == 7));
  }
  for (int f = 0; f < 10; ++f) {
    std::string folder = root + "/zip/box" + std::to_string(f);
    mkdir(folder.c_str(), 0755);
    for (int i = 0; i < 500; ++i)
      WriteBytes(folder + "/page" + std::to_string(i) + ".txt", TextOf(60000, unsigned(f * 500 + i + 77), false));
  }
  // The zip maker loads libzip from the program's "lib/" folder.
  namespace fs = std::filesystem;
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib64", "/usr/lib"}) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
      if (e.path().filename().string().rfind("libzip.so.", 0) == 0) {
        fs::create_symlink(e.path(), root + "/exe/lib/libzip.so", ec);
        break;
      }
  }
  System.executableFolder.Load(Wide(root + "/exe/").c_str());
  return root;
}

void BM_FindByContent(benchmark::State& state) {
  FILE_CARD card;
  std::string expression(Expression);
  card.content_expression.Load(Wide(expression).c_str());
  card.in_subfolders = 1;
  card.Settle();
  DRCT model;  // no view: nothing is shown or posted
  for (auto _ : state) {
    if (!model.Scan(Wide(Root() + "/find/").c_str(), nullptr, 0, 0x20001, 0)) state.SkipWithError("no tree");
    LIST<TEXT<char16_t> > found;
    SPWN worker;
    worker.state = SPWN::Running;
    int n = model.FindMatchingItems(&card, found, worker);
    worker.state = SPWN::Idle;
    if (n != 200) state.SkipWithError("the search found another count");
  }
}
BENCHMARK(BM_FindByContent)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_GrepContent(benchmark::State& state) {
  std::string command = "grep -rlE '" + std::string(Expression) + "' '" + Root() + "/find/' > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("grep failed");
}
BENCHMARK(BM_GrepContent)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The archive must pass `unzip -t` with all 5,000 files; its size goes in
// the table, so that the two levels can be compared.
void CheckArchive(benchmark::State& state, const std::string& archive) {
  std::string command = "unzip -tq '" + archive + "' > /dev/null";
  if (std::system(command.c_str()) != 0) state.SkipWithError("unzip -t failed on the archive");
  std::string count = "test \"$(unzip -Z1 '" + archive + "' | grep -c '\\.txt$')\" = 5000";
  if (std::system(count.c_str()) != 0) state.SkipWithError("the archive does not hold the 5,000 files");
  struct stat st;
  if (stat(archive.c_str(), &st) == 0) state.counters["archive_MB"] = double(st.st_size) / 1e6;
}

void BM_Compress(benchmark::State& state) {
  std::string archive = Root() + "/ours.zip";
  for (auto _ : state) {
    state.PauseTiming();
    unlink(archive.c_str());
    LIST<TEXT<char16_t> > items;
    TEXT<char16_t> folder(Wide(Root() + "/zip").c_str());
    items.AppendItem(&folder);
    TEXT<char16_t> path(Wide(archive).c_str());
    AZIP maker;
    state.ResumeTiming();
    if (!maker.MakeArchive(path, items)) state.SkipWithError("the archive failed (libzip missing?)");
  }
  CheckArchive(state, archive);
}
BENCHMARK(BM_Compress)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ZipProgram(benchmark::State& state) {
  std::string archive = Root() + "/peer.zip";
  std::string command = "cd '" + Root() + "' && zip -r -q '" + archive + "' zip";
  for (auto _ : state) {
    state.PauseTiming();
    unlink(archive.c_str());
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("zip failed");
  }
  CheckArchive(state, archive);
}
BENCHMARK(BM_ZipProgram)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return PeerRatio::Main(argc, argv,
                         {{"BM_FindByContent/real_time", "BM_GrepContent/real_time", true},
                          {"BM_Compress/real_time", "BM_ZipProgram/real_time", true}});
}
