// Address parsing: WURI against libcurl's URL parser on the same million addresses.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/Uri.h"

namespace {

// The list is built on the first call, which each benchmark makes before its timed loop. The fixed
// seed gives all three the same addresses.
const std::vector<std::string>& Addresses() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> v;
    v.reserve(1000000);
    std::mt19937 g(12345);
    const char* schemes[] = {"http", "https", "http", "https", "ftp", "ws"};
    const char* tlds[] = {"com", "org", "net", "de", "co.uk"};
    const char* words[] = {"news", "images", "static", "api", "docs", "shop", "blog", "media", "index", "view"};
    // The empty entry stands for a name without extension; the test on ext below then leaves out
    // the dot as well.
    const char* exts[] = {"html", "php", "png", "js", "css", "json", ""};
    char buf[512];
    for (int i = 0; i < 1000000; ++i) {
      std::string a = schemes[g() % 6];
      a += "://";
      if (g() % 20 == 0) a += "user@";
      // This gives hosts such as news12.example7.co.uk.
      std::snprintf(buf, sizeof buf, "%s%u.example%u.%s", words[g() % 10], unsigned(g() % 1000), unsigned(g() % 100),
                    tlds[g() % 5]);
      a += buf;
      if (g() % 8 == 0) a += ":8080";
      // Zero to four folders come before the last name, so every address has at least one slash
      // after its host.
      int depth = int(g() % 5);
      for (int d = 0; d < depth; ++d) {
        a += '/';
        a += words[g() % 10];
      }
      a += '/';
      a += words[g() % 10];
      const char* ext = exts[g() % 7];
      if (*ext) {
        a += '.';
        a += ext;
      }
      if (g() % 3 == 0) {
        std::snprintf(buf, sizeof buf, "?id=%u&q=%s", unsigned(g() % 100000), words[g() % 10]);
        a += buf;
      }
      if (g() % 6 == 0) a += "#section";
      if (g() % 10 == 0) a.insert(a.find('/', 8) == std::string::npos ? a.size() : a.find('/', 8), "/a%20b");
      v.push_back(a);
    }
    return v;
  }();
  return list;
}

void BM_WuriParse(benchmark::State& state) {
  const auto& list = Addresses();
  WURI w;
  long ok = 0;
  for (auto _ : state) {
    // The same object is parsed into again and again, as the curl handle is below. Summing the
    // results keeps the calls from being optimised away.
    for (const auto& a : list) ok += w.Parse(a.c_str(), 0);
  }
  benchmark::DoNotOptimize(ok);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(list.size()));
}

void BM_CurlUrlSet(benchmark::State& state) {
  const auto& list = Addresses();
  // One handle serves all addresses. Each address is absolute and so replaces the one before it
  // instead of being resolved against it.
  CURLU* h = curl_url();
  long ok = 0;
  for (auto _ : state) {
    // With no flags set, curl refuses schemes that its build does not support. Such addresses are
    // parsed in part and left out of ok, but still count as items.
    for (const auto& a : list) ok += curl_url_set(h, CURLUPART_URL, a.c_str(), 0) == CURLUE_OK;
  }
  curl_url_cleanup(h);
  benchmark::DoNotOptimize(ok);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(list.size()));
}

// The whole configuration: parse, normalise, compose, intern and sign.
void BM_WuriConfigure(benchmark::State& state) {
  const auto& list = Addresses();
  WURI w;
  long ok = 0;
  for (auto _ : state) {
    for (const auto& a : list) ok += w.Configure(a.c_str(), nullptr, 0);
  }
  benchmark::DoNotOptimize(ok);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(list.size()));
}

}  // namespace

BENCHMARK(BM_WuriParse)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CurlUrlSet)->Unit(benchmark::kMillisecond)->Iterations(5);
// One pass is already a million configurations.
BENCHMARK(BM_WuriConfigure)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
