// Parses arbitrary bytes as a results page and takes its result links and
// its next page out, then runs the address rules on the raw bytes. The
// first byte picks the page's charset and the engine's template kind and
// how many pages were fetched before.
#include <cstdint>
#include <cstring>
#include <vector>

#include "../htmlfuzz/ParsedTree.h"
#include "search/Search.h"
#include "search/SearchKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x20000) return 0;
  unsigned mode = data[0];
  ++data;
  --size;
  std::vector<char16_t> text;
  for (size_t i = 0; i < size; ++i) text.push_back(char16_t(data[i]));
  PARSED_TREE parsed;
  parsed.Parse(text.data(), long(text.size()));

  WURI address;
  address.Configure((mode & 1) ? "http://search.example.com/find?q=cheap+flights&start=10"
                               : "https://www.example.net/s?query=caf%E9&page=2",
                    nullptr, 0);
  SRCH_RESULTS_PAGE page;
  page.root = parsed.tree.root;
  page.address = &address;
  page.charset = (mode & 2) ? 3 : 0;
  unsigned kind = (mode & 4) ? 3 : 0;
  LIST<TEXT<char>> results;
  SRCH::GetSearchResults(page, kind, results, nullptr);
  for (LIST<TEXT<char>>::ITER it = results; it; ++it)
    if (!it->count) __builtin_trap();
  TEXT<char> question("cheap flights"), next;
  int pages = int(mode >> 3) + 1;
  if (SRCH::GetSearchQuestion(page, kind, results, question, pages, pages * 10, next) && !next.count)
    __builtin_trap();
  // The links gathered once for both passes give the same results and next page.
  SRCH_LINKS links;
  SRCH_RESULTS_PAGE shared = page;
  shared.links = &links;
  LIST<TEXT<char>> sharedResults;
  SRCH::GetSearchResults(shared, kind, sharedResults, nullptr);
  if (sharedResults.count != results.count) __builtin_trap();
  for (LIST<TEXT<char>>::ITER a = results, b = sharedResults; a && b; ++a, ++b)
    if (!(*a == *b)) __builtin_trap();
  TEXT<char> sharedNext;
  SRCH::GetSearchQuestion(shared, kind, sharedResults, question, pages, pages * 10, sharedNext);
  if (!(sharedNext == next)) __builtin_trap();

  std::vector<char> raw(data, data + size);
  raw.push_back(0);
  int skip = 0;
  for (const char* at = SRCH::FindNetworkAddress(raw.data(), &skip); at; at = SRCH::FindNetworkAddress(at + skip, &skip)) {
    if (skip <= 0 || at < raw.data() || at + skip > raw.data() + raw.size()) __builtin_trap();
  }
  SRCH::IsTopLevelDomain(raw.data());
  SRCH::IsCodifiedAddress(raw.data());
  return 0;
}
