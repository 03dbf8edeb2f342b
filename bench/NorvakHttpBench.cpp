// The protocol library's HTTP client against libcurl, both served by an nginx
// the benchmark starts on 127.0.0.1 with its own configuration and a
// self-signed certificate made at run time: 10,000 GETs of a 1 KB file on one
// keep-alive connection (ours one at a time and pipelined, libcurl's reused
// easy handle, and its multi interface over six connections), and a 1 GiB
// file over HTTP and HTTPS into a null stream.
// Ratios are of real time; the processor seconds of each side are counters.
#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CurlPeer.h"
#include "HTCipher.h"
#include "HTLib.h"
#include "HTMethod.h"
#include "HTNet.h"
#include "HTPrompt.h"
#include "HTProtocol.h"
#include "HTRequest.h"
#include "HTSSL.h"
#include "HTTP.h"
#include "HTUtils.h"
#include "NginxPeer.h"
#include "NorvakBenchSupport.h"
#include "PeerRatio.h"
#include "PollLoop.h"

namespace {
constexpr int kSmallCount = 10000;
constexpr int64_t kBigSize = int64_t(1) << 30;

using NorvakBench::ProcessorSeconds;

using NorvakBench::NGINX;

// The 1 KB file and the 1 GiB file, read once, so that no client pays for
// filling the page cache.
bool WriteFiles(const std::string& www) {
  std::string small(1024, 'x');
  FILE* f = fopen((www + "/small.txt").c_str(), "w");
  if (!f) return false;
  fwrite(small.data(), 1, small.size(), f);
  fclose(f);
  int big = open((www + "/big.bin").c_str(), O_CREAT | O_RDWR, 0644);
  if (big < 0 || ftruncate(big, kBigSize) != 0) return false;
  static char block[1 << 20];
  while (read(big, block, sizeof block) > 0) {
  }
  close(big);
  return true;
}

NGINX server;

// ---- ours ----

using NorvakBench::COUNTER;

int finished = 0;
int failed = 0;
int Ended(HTRequest*, HTResponse*, void*, int status) {
  finished++;
  if (status != HT_LOADED) failed++;
  return 0;
}

LOOP loop;
COUNTER sink;

void StartLibrary() {
  HTLibInit(0);
  HTLib_setClock(LOOP::Clock);
  HTSetEventManager(&loop, LOOP::Resolve, LOOP::Register, LOOP::Unregister);
  HTNet_addAfter(Ended, nullptr, nullptr, HT_ALL, HT_FILTER_LAST);
  // The server's certificate is the one trusted root.
  FILE* f = fopen((server.folder + "/cert.pem").c_str(), "r");
  X509* cert = f ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
  if (f) fclose(f);
  unsigned char* der = nullptr;
  int n = cert ? i2d_X509(cert, &der) : 0;
  if (n <= 0 || !HTSSL_addCertificate(der, n)) fprintf(stderr, "the certificate was not added\n");
  OPENSSL_free(der);
  X509_free(cert);
}

void StopLibrary() {
  HTLibTerminate();
  HTProtocol_deleteAllLoads();
}

HTRequest* Get(const std::string& address) {
  HTRequest* r = HTRequest_new();
  HTRequest_setMethod(r, METHOD_GET);
  HTRequest_setInputStream(r, &sink.base);
  HTRequest_setNominalAddress(r, address.c_str());
  HTLaunch(r, 0);
  return r;
}

void Report(benchmark::State& state, double processor, int64_t bytes) {
  state.counters["cpu_s"] = processor;
  if (bytes) state.counters["MB/s"] = benchmark::Counter(double(bytes) / 1e6, benchmark::Counter::kIsRate);
  if (failed) state.SkipWithError("a request failed");
}

// `release`: each finished request is deleted before the next starts, as
// libcurl's reused handle keeps nothing of the answers before; otherwise all
// 10,000 stay alive to the end (about 520 bytes each, the heap growing by 5 MB).
void SmallRequests(benchmark::State& state, bool pipelined, bool release = false, bool tls = false) {
  for (auto _ : state) {
    StartLibrary();
    HTTP_setConnectionMode(pipelined ? 1 : 1 | HTTP_11_NO_PIPELINING);
    finished = failed = 0;
    std::string address = server.Address(tls, "small.txt");
    double before = ProcessorSeconds();
    size_t heapBefore = mallinfo2().uordblks;
    std::vector<HTRequest*> requests;
    requests.push_back(Get(address));  // the first answer tells the server's version
    loop.RunUntil([] { return finished == 1; });
    if (pipelined) {
      for (int i = 1; i < kSmallCount; i++) requests.push_back(Get(address));
      loop.RunUntil([] { return finished == kSmallCount; });
    } else {
      for (int i = 1; i < kSmallCount; i++) {
        requests.push_back(Get(address));
        loop.RunUntil([i] { return finished == i + 1; });
        if (release) {
          HTRequest_delete(requests.back());
          requests.pop_back();
        }
      }
    }
    double spent = ProcessorSeconds() - before;
    // Heap still held per request once all have ended (the records kept alive).
    state.counters["heap_B/req"] = (double(mallinfo2().uordblks) - double(heapBefore)) / kSmallCount;
    if (finished != kSmallCount) failed++;
    state.counters["req/s"] = benchmark::Counter(kSmallCount, benchmark::Counter::kIsRate);
    StopLibrary();
    for (HTRequest* r : requests) HTRequest_delete(r);
    HTTP_setConnectionMode(1);
    Report(state, spent, 0);
  }
}

void BM_NorvakSmall(benchmark::State& state) { SmallRequests(state, false); }
BENCHMARK(BM_NorvakSmall)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_NorvakSmallReleased(benchmark::State& state) { SmallRequests(state, false, true); }
BENCHMARK(BM_NorvakSmallReleased)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_NorvakSmallPipelined(benchmark::State& state) { SmallRequests(state, true); }
BENCHMARK(BM_NorvakSmallPipelined)->Iterations(1)->Unit(benchmark::kMillisecond);
// Over TLS (never pipelined), each request deleted when done.
void BM_NorvakSmallHttps(benchmark::State& state) { SmallRequests(state, false, true, true); }
BENCHMARK(BM_NorvakSmallHttps)->Iterations(1)->Unit(benchmark::kMillisecond);

void Big(benchmark::State& state, bool tls) {
  for (auto _ : state) {
    StartLibrary();
    finished = failed = 0;
    sink.bytes = 0;
    double before = ProcessorSeconds();
    HTRequest* r = Get(server.Address(tls, "big.bin"));
    loop.RunUntil([] { return finished == 1; });
    double spent = ProcessorSeconds() - before;
    if (sink.bytes != kBigSize) failed++;
    StopLibrary();
    HTRequest_delete(r);
    Report(state, spent, kBigSize);
  }
}
void BM_NorvakBigHttp(benchmark::State& state) { Big(state, false); }
BENCHMARK(BM_NorvakBigHttp)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_NorvakBigHttps(benchmark::State& state) { Big(state, true); }
BENCHMARK(BM_NorvakBigHttps)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- libcurl ----

CURL* Easy(int64_t* bytes) { return CurlPeer::Easy(bytes, server.folder + "/cert.pem"); }

void CurlSmall(benchmark::State& state, bool tls) {
  for (auto _ : state) {
    int64_t bytes = 0;
    CURL* curl = Easy(&bytes);
    std::string address = server.Address(tls, "small.txt");
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    double before = ProcessorSeconds();
    for (int i = 0; i < kSmallCount; i++)
      if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("curl failed");
    double spent = ProcessorSeconds() - before;
    curl_easy_cleanup(curl);
    state.counters["req/s"] = benchmark::Counter(kSmallCount, benchmark::Counter::kIsRate);
    state.counters["cpu_s"] = spent;
    if (bytes != int64_t(kSmallCount) * 1024) state.SkipWithError("short bodies");
  }
}
void BM_CurlSmall(benchmark::State& state) { CurlSmall(state, false); }
BENCHMARK(BM_CurlSmall)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_CurlSmallHttps(benchmark::State& state) { CurlSmall(state, true); }
BENCHMARK(BM_CurlSmallHttps)->Iterations(1)->Unit(benchmark::kMillisecond);

// libcurl has no HTTP/1.1 pipelining: its multi interface over six
// connections, each easy handle asking again as soon as its answer is in.
void BM_CurlSmallMulti(benchmark::State& state) {
  constexpr int kConnections = 6;
  for (auto _ : state) {
    int64_t bytes = 0;
    double before = ProcessorSeconds();
    if (!CurlPeer::FetchMulti(server.Address(false, "small.txt"), kConnections, kSmallCount, &bytes,
                              server.folder + "/cert.pem"))
      state.SkipWithError("curl failed");
    state.counters["req/s"] = benchmark::Counter(kSmallCount, benchmark::Counter::kIsRate);
    state.counters["cpu_s"] = ProcessorSeconds() - before;
    if (bytes != int64_t(kSmallCount) * 1024) state.SkipWithError("short bodies");
  }
}
BENCHMARK(BM_CurlSmallMulti)->Iterations(1)->Unit(benchmark::kMillisecond);

void CurlBig(benchmark::State& state, bool tls) {
  for (auto _ : state) {
    int64_t bytes = 0;
    CURL* curl = Easy(&bytes);
    std::string address = server.Address(tls, "big.bin");
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    double before = ProcessorSeconds();
    if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("curl failed");
    double spent = ProcessorSeconds() - before;
    curl_easy_cleanup(curl);
    state.counters["cpu_s"] = spent;
    state.counters["MB/s"] = benchmark::Counter(double(kBigSize) / 1e6, benchmark::Counter::kIsRate);
    if (bytes != kBigSize) state.SkipWithError("short body");
  }
}
void BM_CurlBigHttp(benchmark::State& state) { CurlBig(state, false); }
BENCHMARK(BM_CurlBigHttp)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_CurlBigHttps(benchmark::State& state) { CurlBig(state, true); }
BENCHMARK(BM_CurlBigHttps)->Iterations(1)->Unit(benchmark::kMillisecond);

// The folder whose lib/ holds the OpenSSL this program links, as the program
// lays it out beside itself.
bool LayLibraries() { return server.LayLibraries() && HTCipher_attach((server.folder + "/").c_str()) == 1; }
}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  if (!server.Start(WriteFiles, true) || !LayLibraries()) {
    fprintf(stderr, "nginx or the OpenSSL libraries could not be set up\n");
    server.Stop();
    return 1;
  }
  int result = PeerRatio::Main(argc, argv,
                               {{"BM_NorvakSmall", "BM_CurlSmall", true},
                                {"BM_NorvakSmallReleased", "BM_CurlSmall", true},
                                {"BM_NorvakSmallPipelined", "BM_CurlSmall", true},
                                {"BM_NorvakSmallPipelined", "BM_CurlSmallMulti", true},
                                {"BM_NorvakSmallHttps", "BM_CurlSmallHttps", true},
                                {"BM_NorvakBigHttp", "BM_CurlBigHttp", true},
                                {"BM_NorvakBigHttps", "BM_CurlBigHttps", true}});
  server.Stop();
  return result;
}
