// The network engine against libcurl, both served by an nginx the benchmark
// starts on 127.0.0.1: 10,000 GETs of a 1 KB file posted through the engine
// (command ring, dispatch worker, listener, host channels) with the answers
// handed to a counting sink, against libcurl's multi interface with at most
// six connections to the same server. Then the engine's added latency per
// request, from the launch to the first byte, against the protocol library
// driven directly on a poll loop. Last, the navigator's own road over HTTP
// and HTTPS: 10,000 documents fetched one after the other, each waited for,
// against libcurl's easy interface on one kept connection. Ratios are of
// real time: the engine works on threads of its own.
#include <curl/curl.h>
#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "HTCipher.h"
#include "HTLib.h"
#include "HTMethod.h"
#include "HTNet.h"
#include "HTProtocol.h"
#include "HTRequest.h"
#include "HTTP.h"
#include "HTUtils.h"
#include "CurlPeer.h"
#include "EngineBenchSupport.h"
#include "NginxPeer.h"
#include "NorvakBenchSupport.h"
#include "PeerRatio.h"
#include "PollLoop.h"
#include "core/Literals.h"
#include "docs/DocumentRecord.h"
#include "net/Navigator.h"

namespace {
constexpr int kCount = 10000;
constexpr int kLatencyCount = 1000;
constexpr int kConnections = 6;

using NorvakBench::Clock;
using NorvakBench::ENGINE;
using NorvakBench::SINK;
using NorvakBench::Document;
NorvakBench::NGINX server;

bool WriteFiles(const std::string& www) {
  std::string small(1024, 'x');
  FILE* f = fopen((www + "/small.txt").c_str(), "w");
  if (!f) return false;
  fwrite(small.data(), 1, small.size(), f);
  return fclose(f) == 0;
}

// Requests posted in a window of `window` at a time, each end making room
// for the next. The window stays well below the ring's 256 commands, which
// the workers' results share: a launch that finds the ring full is refused.
void BM_EngineSmall(benchmark::State& state) {
  const int window = int(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    ENGINE e;
    if (!e.Start(server)) {
      state.SkipWithError("the engine did not start");
      break;
    }
    SINK sink;
    std::vector<std::unique_ptr<DCMT>> documents;
    documents.reserve(kCount);
    std::string address = server.Address(false, "small.txt", "127.0.0.1");
    for (int i = 0; i < kCount; i++) documents.push_back(Document(sink, address));
    int refused = 0;
    state.ResumeTiming();
    int started = 0;
    std::unique_lock<std::mutex> hold(sink.m);
    while (sink.finals < kCount) {
      while (started < kCount && started - sink.finals < window) {
        hold.unlock();
        if (e.engine.StartRequest(documents[size_t(started)].get(), 0, nullptr) != 1) refused++;
        started++;
        hold.lock();
      }
      sink.AwaitEnd(hold, sink.finals);
      if (refused) break;
    }
    int64_t bytes = sink.bytes;
    hold.unlock();
    state.PauseTiming();
    e.Stop();
    state.ResumeTiming();
    if (refused || bytes != int64_t(kCount) * 1024) state.SkipWithError("a request failed");
  }
}
BENCHMARK(BM_EngineSmall)->Arg(6)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);

double engineFirstByte = 0, libraryFirstByte = 0;  // microseconds, the fastest run

// One request at a time: launch to the first byte of the body.
void BM_EngineFirstByte(benchmark::State& state) {
  for (auto _ : state) {
    ENGINE e;
    if (!e.Start(server)) {
      state.SkipWithError("the engine did not start");
      break;
    }
    SINK sink;
    std::string address = server.Address(false, "small.txt", "127.0.0.1");
    double total = 0;
    bool failed = false;
    for (int i = 0; i < kLatencyCount && !failed; i++) {
      std::unique_ptr<DCMT> d = Document(sink, address);
      std::unique_lock<std::mutex> hold(sink.m);
      sink.first = false;
      int finals = sink.finals;
      hold.unlock();
      Clock::time_point launched = Clock::now();
      failed = e.engine.StartRequest(d.get(), 0, nullptr) != 1;
      hold.lock();
      failed = failed || !sink.changed.wait_for(hold, std::chrono::seconds(20), [&] { return sink.finals > finals; });
      total += std::chrono::duration<double, std::micro>(sink.firstAt - launched).count();
      hold.unlock();
      for (int k = 0; k < 20000 && e.engine.LayRequestCount(); k++) usleep(50);
    }
    e.Stop();
    if (failed) state.SkipWithError("a request failed");
    double mean = total / kLatencyCount;
    state.counters["us_first_byte"] = mean;
    if (engineFirstByte == 0 || mean < engineFirstByte) engineFirstByte = mean;
  }
}
BENCHMARK(BM_EngineFirstByte)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- the protocol library driven directly

struct FIRST_BYTE {
  HTStream base;
  bool first = false;
  Clock::time_point at;
  static int Write(HTStream* s, const char*, int n) {
    auto* self = reinterpret_cast<FIRST_BYTE*>(s);
    if (n > 0 && !self->first) self->first = true, self->at = Clock::now();
    return HT_OK;
  }
  static int Flush(HTStream*, int) { return HT_OK; }
  static int Close(HTStream*, int) { return HT_OK; }
  static constexpr HTStreamClass kClass = {"FirstByte", Write, Flush, Close};
  FIRST_BYTE() : base{&kClass} {}
};

void BM_LibraryFirstByte(benchmark::State& state) {
  for (auto _ : state) {
    NorvakBench::SESSION session;
    std::string address = server.Address(false, "small.txt", "127.0.0.1");
    double total = 0;
    bool failed = false;
    for (int i = 0; i < kLatencyCount && !failed; i++) {
      FIRST_BYTE sink;
      HTRequest* r = HTRequest_new();
      HTRequest_setMethod(r, METHOD_GET);
      HTRequest_setInputStream(r, &sink.base);
      HTRequest_setNominalAddress(r, address.c_str());
      Clock::time_point launched = Clock::now();
      HTLaunch(r, 0);
      failed = !session.loop.RunUntil([&session, i] { return session.ended == i + 1; }) || !sink.first;
      total += std::chrono::duration<double, std::micro>(sink.at - launched).count();
      HTRequest_delete(r);
    }
    session.Stop();
    if (failed) state.SkipWithError("a request failed");
    double mean = total / kLatencyCount;
    state.counters["us_first_byte"] = mean;
    if (libraryFirstByte == 0 || mean < libraryFirstByte) libraryFirstByte = mean;
  }
}
BENCHMARK(BM_LibraryFirstByte)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- the navigator's own road: one fetch after the other, each waited for

// 10,000 documents of 1 KB fetched one at a time through the navigator as
// a script's synchronous request does it (FetchDocument with a wait), the
// engine's workers carrying them; against libcurl's easy interface asking
// one after the other on its kept connection. Over TLS the server's own
// certificate is accepted once, as the user would.
struct YES : NET_PROMPTER {
  int Confirm(const TEXT<char16_t>&, const TEXT<char16_t>&) override { return 1; }
  unsigned Prompt(const TEXT<char16_t>&, unsigned, unsigned, TEXT<char16_t>&) override { return 0; }
};

void NavigatorSequential(benchmark::State& state, bool tls) {
  for (auto _ : state) {
    state.PauseTiming();
    ENGINE e;
    YES yes;
    e.engine.prompter = &yes;
    if (!e.Start(server)) {
      state.SkipWithError("the engine did not start");
      break;
    }
    bool failed = false;
    {
      NVGT navigator;
      navigator.engine = &e.engine;
      navigator.store = &e.store;
      WURI address;
      // The certificate names localhost.
      address.Configure(server.Address(tls, "small.txt", tls ? "localhost" : "127.0.0.1").c_str(), nullptr, 0);
      state.ResumeTiming();
      for (int i = 0; i < kCount && !failed; i++) {
        DCMT* d = navigator.FetchDocument(address, 0, FetchWait15s, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
        failed = !d || d->state != DocumentComplete || d->bytes.count != 1024;
      }
      state.PauseTiming();
      for (int k = 0; k < 20000 && e.engine.LayRequestCount(); k++) usleep(100);
    }
    e.Stop();
    state.ResumeTiming();
    state.counters["req/s"] = benchmark::Counter(kCount, benchmark::Counter::kIsRate);
    if (failed) state.SkipWithError("a fetch failed");
  }
}
void BM_NavigatorSequential(benchmark::State& state) { NavigatorSequential(state, false); }
BENCHMARK(BM_NavigatorSequential)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_NavigatorSequentialHttps(benchmark::State& state) { NavigatorSequential(state, true); }
BENCHMARK(BM_NavigatorSequentialHttps)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- libcurl

// One easy handle, one request after the other on its kept connection.
void CurlSmallSequential(benchmark::State& state, bool tls) {
  for (auto _ : state) {
    int64_t bytes = 0;
    CURL* curl = CurlPeer::Easy(&bytes, server.folder + "/cert.pem");
    std::string address = server.Address(tls, "small.txt", tls ? "localhost" : "127.0.0.1");
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    bool ok = true;
    for (int i = 0; i < kCount && ok; i++) ok = curl_easy_perform(curl) == CURLE_OK;
    curl_easy_cleanup(curl);
    state.counters["req/s"] = benchmark::Counter(kCount, benchmark::Counter::kIsRate);
    if (!ok || bytes != int64_t(kCount) * 1024) state.SkipWithError("curl failed");
  }
}
void BM_CurlSmallSequential(benchmark::State& state) { CurlSmallSequential(state, false); }
BENCHMARK(BM_CurlSmallSequential)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_CurlSmallSequentialHttps(benchmark::State& state) { CurlSmallSequential(state, true); }
BENCHMARK(BM_CurlSmallSequentialHttps)->Iterations(1)->Unit(benchmark::kMillisecond);

// At most six connections, each easy handle asking again as soon as its
// answer is in.
void BM_CurlSmallMulti(benchmark::State& state) {
  for (auto _ : state) {
    int64_t bytes = 0;
    if (!CurlPeer::FetchMulti(server.Address(false, "small.txt", "127.0.0.1"), kConnections, kCount, &bytes))
      state.SkipWithError("curl failed");
    state.counters["req/s"] = benchmark::Counter(kCount, benchmark::Counter::kIsRate);
    if (bytes != int64_t(kCount) * 1024) state.SkipWithError("short bodies");
  }
}
BENCHMARK(BM_CurlSmallMulti)->Iterations(1)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  Literals.SetLanguage(31);
  if (!server.Start(WriteFiles, true) || !server.LayLibraries()) {
    fprintf(stderr, "nginx or the OpenSSL libraries could not be set up\n");
    server.Stop();
    return 1;
  }
  int result = PeerRatio::Main(argc, argv,
                               {{"BM_EngineSmall/6", "BM_CurlSmallMulti", true},
                                {"BM_EngineSmall/64", "BM_CurlSmallMulti", true},
                                {"BM_NavigatorSequential", "BM_CurlSmallSequential", true},
                                {"BM_NavigatorSequentialHttps", "BM_CurlSmallSequentialHttps", true}});
  if (engineFirstByte > 0 && libraryFirstByte > 0)
    printf("engine's added latency, launch to first byte: %.1f us (engine %.1f us, library %.1f us)\n",
           engineFirstByte - libraryFirstByte, engineFirstByte, libraryFirstByte);
  server.Stop();
  curl_global_cleanup();
  return result;
}
