// The protocol library's address and date parsers against libcurl on the same
// inputs: joining a million addresses to a base and simplifying them,
// escaping and unescaping them, and reading a million dates in three forms.
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "HTEscape.h"
#include "HTParse.h"
#include "HTWWWStr.h"
#include "PeerRatio.h"

namespace {
// Times the protocol library and libcurl over the same two lists of a million made-up strings,
// addresses and dates. Each list is built the first time it is asked for and then kept, and each
// benchmark fetches its list before its timed loop, so building it is not measured. The loops add
// up lengths or instants and pass the total to DoNotOptimize, which keeps the compiler from
// dropping the work. Before any timing, main checks that both date parsers agree on a sample, then
// hands the pairs to be compared to PeerRatio::Main.
constexpr int kCount = 1000000;
const char* const kBase = "http://www.example.org/docs/guide/index.html?lang=en";

// The generator has a fixed seed, so every run of the program joins and escapes the same
// addresses. The returned reference stays valid until the program exits.
const std::vector<std::string>& Addresses() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> v;
    v.reserve(kCount);
    std::mt19937 g(12345);
    const char* words[] = {"news", "images", "static", "api", "docs", "shop", "blog", "media", "index", "view"};
    const char* exts[] = {"html", "php", "png", "js", "css", "json", ""};
    char buf[256];
    for (int i = 0; i < kCount; ++i) {
      std::string a;
      switch (g() % 5) {
        case 0:
          std::snprintf(buf, sizeof buf, "http://%s%u.example.com/", words[g() % 10], unsigned(g() % 1000));
          a += buf;
          break;
        case 1: a += "/"; break;
        case 2: a += "../"; break;
        case 3: a += "./"; break;
        default: break;
      }
      int depth = int(g() % 4);
      for (int d = 0; d < depth; ++d) {
        a += words[g() % 10];
        a += '/';
      }
      a += words[g() % 10];
      // The empty seventh entry yields a name with no dot or extension, so about one address in
      // seven ends its path in a bare word.
      if (const char* ext = exts[g() % 7]; *ext) {
        a += '.';
        a += ext;
      }
      if (g() % 3 == 0) {
        std::snprintf(buf, sizeof buf, "?id=%u&q=%s", unsigned(g() % 100000), words[g() % 10]);
        a += buf;
      }
      if (g() % 6 == 0) a += "#section";
      v.push_back(a);
    }
    return v;
  }();
  return list;
}

const std::vector<std::string>& Dates() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> v;
    v.reserve(kCount);
    std::mt19937 g(777);
    const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const char* longDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    for (int i = 0; i < kCount; ++i) {
      // Instants run from 800000000 to 1799999999, that is from May 1995 to January 2027. The
      // two-digit years of the second form therefore fall on both sides of 2000, and a parser has
      // to choose the century.
      time_t t = time_t(800000000 + (g() % 1000000000u));
      struct tm tm;
      gmtime_r(&t, &tm);
      // The forms take turns by index, so any three dates in a row hold one of each: the
      // fixed-length Internet form, the older one with a full day name and two-digit year, and the
      // asctime form, which names no zone.
      switch (i % 3) {
        case 0:
          std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
                        months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
          break;
        case 1:
          std::snprintf(buf, sizeof buf, "%s, %02d-%s-%02d %02d:%02d:%02d GMT", longDays[tm.tm_wday], tm.tm_mday,
                        months[tm.tm_mon], tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
          break;
        default:
          std::snprintf(buf, sizeof buf, "%s %s %2d %02d:%02d:%02d %04d", days[tm.tm_wday], months[tm.tm_mon],
                        tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
          break;
      }
      v.push_back(buf);
    }
    return v;
  }();
  return list;
}

void BM_NorvakJoin(benchmark::State& state) {
  const auto& list = Addresses();
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& a : list) {
      // HTSimplify is given the address of the pointer, so the length and the free below must use
      // what joined holds after that call.
      char* joined = HTParse(a.c_str(), kBase, PARSE_ALL);
      HTSimplify(&joined);
      bytes += strlen(joined);
      free(joined);
    }
  }
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_NorvakJoin)->Unit(benchmark::kMillisecond);

void BM_CurlJoin(benchmark::State& state) {
  const auto& list = Addresses();
  CURLU* base = curl_url();
  curl_url_set(base, CURLUPART_URL, kBase, 0);
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& a : list) {
      // Setting a relative address on a handle that already holds one resolves it against that one
      // and stores the result. Each address therefore needs its own copy of the base, or it would
      // be joined to the previous result.
      CURLU* u = curl_url_dup(base);
      char* joined = nullptr;
      if (curl_url_set(u, CURLUPART_URL, a.c_str(), CURLU_URLENCODE) == CURLUE_OK &&
          curl_url_get(u, CURLUPART_URL, &joined, 0) == CURLUE_OK) {
        bytes += strlen(joined);
        curl_free(joined);
      }
      curl_url_cleanup(u);
    }
  }
  curl_url_cleanup(base);
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_CurlJoin)->Unit(benchmark::kMillisecond);

void BM_NorvakEscape(benchmark::State& state) {
  const auto& list = Addresses();
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& a : list) {
      char* e = HTEscape(a.c_str(), HT_ESCAPE_STRICT);
      // Only e is freed. The result of HTUnEscape is measured at once and not kept.
      bytes += strlen(HTUnEscape(e));
      free(e);
    }
  }
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_NorvakEscape)->Unit(benchmark::kMillisecond);

void BM_CurlEscape(benchmark::State& state) {
  const auto& list = Addresses();
  // One handle serves all the calls and is made outside the timed loop, so its setup is not
  // counted.
  CURL* curl = curl_easy_init();
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& a : list) {
      char* e = curl_easy_escape(curl, a.c_str(), int(a.size()));
      int n = 0;
      // A length of 0 makes libcurl measure e itself, and n receives the decoded length, so no
      // strlen is needed on the result.
      char* u = curl_easy_unescape(curl, e, 0, &n);
      bytes += size_t(n);
      curl_free(u);
      curl_free(e);
    }
  }
  curl_easy_cleanup(curl);
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_CurlEscape)->Unit(benchmark::kMillisecond);

void BM_NorvakDates(benchmark::State& state) {
  const auto& list = Dates();
  // A pass adds at most about 1.8e15, a million instants below 1.8e9, so 64 bits leave ample room
  // for repeated passes.
  int64_t sum = 0;
  for (auto _ : state)
    for (const std::string& d : list) sum += HTParseTime(d.c_str());
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_NorvakDates)->Unit(benchmark::kMillisecond);

void BM_CurlDates(benchmark::State& state) {
  const auto& list = Dates();
  int64_t sum = 0;
  for (auto _ : state)
    for (const std::string& d : list) sum += curl_getdate(d.c_str(), nullptr);
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_CurlDates)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // Both sides read the same instants.
  for (size_t i = 0; i < 3000; i++) {
    // With the forms taking turns, the first 3000 dates check each form 1000 times. The first call
    // also builds the whole list.
    const std::string& d = Dates()[i];
    if (HTParseTime(d.c_str()) != int64_t(curl_getdate(d.c_str(), nullptr))) {
      std::fprintf(stderr, "dates disagree: %s\n", d.c_str());
      return 1;
    }
  }
  return PeerRatio::Main(argc, argv,
                         {{"BM_NorvakJoin", "BM_CurlJoin"},
                          {"BM_NorvakEscape", "BM_CurlEscape"},
                          {"BM_NorvakDates", "BM_CurlDates"}});
}
