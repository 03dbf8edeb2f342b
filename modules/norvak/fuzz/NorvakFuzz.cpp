// Feeds arbitrary bytes to the parsers of outside input. The first byte picks
// the parser; the rest is the text (cut at its first NUL, as the callers see it).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "HTEscape.h"
#include "HTParse.h"
#include "HTWWWStr.h"

namespace {
void Addresses(std::string text) {
  // The text holds the address and, after its first newline, the base.
  size_t nl = text.find('\n');
  std::string name = text.substr(0, nl);
  std::string base = nl == std::string::npos ? "" : text.substr(nl + 1);
  for (int mask : {1, 2, 4, 5, 8, 16, 25, 31}) {
    char* r = HTParse(name.c_str(), base.c_str(), mask);
    if (r && strlen(r) > 2 * (name.size() + base.size()) + 8) abort();
    if (mask == 31) {
      HTSimplify(&r);
      char* rel = HTRelative(r ? r : "", base.c_str());
      free(rel);
    }
    free(r);
  }
  HTURL_isAbsolute(name.c_str());
}

void Escapes(std::string text) {
  for (int mask = 1; mask <= 15; mask++) {
    char* e = HTEscape(text.c_str(), mask);
    char* copy = strdup(e);
    // Escaping then unescaping gives the text back.
    if (strcmp(HTUnEscape(copy), text.c_str())) abort();
    free(copy);
    free(e);
  }
  HTUnEscape(text.data());
}

void Tokens(std::string text) {
  for (char* (*next)(char**) : {HTNextField, HTNextPair, HTNextParam, HTNextSegment, HTNextLWSToken, HTNextElement}) {
    std::string copy = text;
    char* cursor = copy.data();
    int guard = 0;
    while (next(&cursor))
      if (++guard > int(text.size()) + 1) abort();
  }
  std::string copy = text;
  char* cursor = copy.data();
  char* params = nullptr;
  HTNextSExp(&cursor, &params);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!size) return 0;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text = text.c_str();
  switch (data[0] % 4) {
    case 0: Addresses(text); break;
    case 1: Escapes(text); break;
    case 2: HTParseTimeAt(text.c_str(), 1000); break;
    case 3: Tokens(text); break;
  }
  return 0;
}
