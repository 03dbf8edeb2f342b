// The navigator against curl, both served by an nginx the benchmark starts on
// 127.0.0.1: 200 pictures of 20 to 200 KB fetched on behalf of one root
// document, as its page asks for them (embedded resources of the page), and
// stored in a subject's repository; wall time from the first fetch to the
// last completion, against `curl --parallel --parallel-max 6` saving the same
// 200 addresses to files. The pictures' bytes are not decoded on either side
// (the fetch names no format).
#include <dirent.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "EngineBenchSupport.h"
#include "NginxPeer.h"
#include "PeerRatio.h"
#include "core/Literals.h"
#include "core/Memory.h"
#include "docs/Page.h"
#include "net/Repository.h"

namespace {
constexpr int kPictures = 200;

NorvakBench::NGINX server;
std::vector<size_t> sizes;

std::string Name(int i) { return std::string("p").append(std::to_string(i)).append(".bin"); }

bool WriteFiles(const std::string& www) {
  std::mt19937 random(37);
  std::vector<unsigned char> bytes(200 * 1024);
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
  for (int i = 0; i < kPictures; i++) {
    size_t size = 20 * 1024 + random() % (180 * 1024 + 1);
    sizes.push_back(size);
    FILE* f = fopen((www + "/" + Name(i)).c_str(), "w");
    if (!f || fwrite(bytes.data(), 1, size, f) != size || fclose(f) != 0) return false;
  }
  return true;
}

int CountFiles(const std::string& folder) {
  int n = 0;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') n++;
    closedir(d);
  }
  return n;
}

// The navigator, counting completions; the waiter is woken by the last one
// only (a wake per picture would cost the dispatch worker a system call and
// the waiter a switch each, for nothing).
struct WATCHED : NVGT {
  std::mutex m;
  std::condition_variable changed;
  int finals = 0;
  void OnReception(HTRequest* request, DCMT* document, const unsigned char* bytes, long length,
                   int final) override {
    NVGT::OnReception(request, document, bytes, length, final);
    if (!final) return;
    std::lock_guard<std::mutex> hold(m);
    if (++finals >= kPictures) changed.notify_all();
  }
};

void BM_NavigatorPictures(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    NorvakBench::ENGINE e;
    if (!e.Start(server)) {
      state.SkipWithError("the engine did not start");
      break;
    }
    std::string subject = e.folder + "/subject/";
    mkdir(subject.c_str(), 0755);
    for (const char* sub : {"nav", "ref", "doc"}) mkdir((subject + sub).c_str(), 0755);  // as a subject has them
    RPST repository;
    std::u16string wide(subject.begin(), subject.end());
    repository.SetUbication(wide.c_str());
    int stored = 0, complete = 0;
    bool timedOut = false;
    {
      WATCHED navigator;
      navigator.engine = &e.engine;
      navigator.store = &e.store;
      navigator.repository = &repository;
      DCMT* root = new DCMT();
      WURI address;
      address.Configure(server.Address(false, "page.html", "127.0.0.1").c_str(), nullptr, 0);
      root->Configure(address, FormatHtml, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
      navigator.MakeCacheLeaf(root);
      PAGE* page = new PAGE(*root);
      root->handler = page;  // the cache owns both
      std::vector<WURI> pictures(kPictures);
      for (int i = 0; i < kPictures; i++)
        pictures[size_t(i)].Configure(server.Address(false, Name(i), "127.0.0.1").c_str(), nullptr, 0);
      std::vector<DCMT*> documents;
      state.ResumeTiming();
      for (WURI& picture : pictures)
        documents.push_back(
            navigator.FetchDocument(picture, 0, FetchEmbedded, root, page, nullptr, nullptr, 0, 0, nullptr));
      {
        std::unique_lock<std::mutex> hold(navigator.m);
        timedOut = !navigator.changed.wait_for(hold, std::chrono::seconds(60),
                                               [&] { return navigator.finals >= kPictures; });
      }
      state.PauseTiming();
      for (size_t i = 0; i < documents.size(); i++)
        if (documents[i] && documents[i]->state == DocumentComplete &&
            size_t(documents[i]->bytes.count) == sizes[i])
          complete++;
    }
    stored = CountFiles(subject + "nav");
    e.Stop();  // the subject's folder goes with the engine's
    state.counters["stored"] = stored;
    state.counters["complete"] = complete;
    state.ResumeTiming();
    if (timedOut || complete != kPictures || stored != 2 * kPictures) {
      fprintf(stderr, "%d of %d pictures whole, %d files stored%s\n", complete, kPictures, stored,
              timedOut ? ", timed out" : "");
      state.SkipWithError("a picture did not arrive whole or was not stored with its descriptor");
    }
  }
}
BENCHMARK(BM_NavigatorPictures)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CurlParallel(benchmark::State& state) {
  char pattern[] = "/tmp/velunor-curl-XXXXXX";
  if (!mkdtemp(pattern)) {
    state.SkipWithError("no folder");
    return;
  }
  std::string folder = pattern;
  std::vector<std::string> args = {"curl", "--silent", "--no-progress-meter", "--fail", "--parallel", "--parallel-max", "6"};
  for (int i = 0; i < kPictures; i++) {
    args.push_back(server.Address(false, Name(i), "127.0.0.1"));
    args.push_back("-o");
    args.push_back(folder + "/" + Name(i));
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    pid_t pid = fork();
    if (pid == 0) {
      execvp("curl", argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    state.PauseTiming();
    bool failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0 || CountFiles(folder) != kPictures;
    system(("rm -f " + folder + "/*").c_str());
    state.ResumeTiming();
    if (failed) state.SkipWithError("curl failed");
  }
  system(("rm -rf " + folder).c_str());
}
BENCHMARK(BM_CurlParallel)->Iterations(1)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
  Literals.SetLanguage(31);
  KeepFreedMemory();  // as the program does at its start
  if (!server.Start(WriteFiles, false) || !server.LayLibraries()) {
    fprintf(stderr, "nginx or the OpenSSL libraries could not be set up\n");
    server.Stop();
    return 1;
  }
  int result = PeerRatio::Main(argc, argv, {{"BM_NavigatorPictures", "BM_CurlParallel", true}});
  server.Stop();
  return result;
}
