// libFuzzer target: number text read in both modes, differential against
// glibc strtod where the grammars agree (decimal digits, point, exponent,
// signs), and UTF-8 decoding of arbitrary bytes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Script.h"

namespace {

sxMachine* Machine() {
  static sxMachine* the = fxCreateMachine(65536, 65536, 4096, 1024, 4096, 2048);
  return the;
}

bool Same(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, 8) == 0;
}

void Differential(sxDtoa* dtoa, const uint8_t* data, size_t size) {
  static const char kAlphabet[] = "0123456789012345678901234567890123456789..eE+-  ";
  char text[2048];
  sxUnit units[2048];
  size_t n = size < sizeof text - 1 ? size : sizeof text - 1;
  for (size_t i = 0; i < n; i++) {
    text[i] = kAlphabet[data[i] % (sizeof kAlphabet - 1)];
    units[i] = sxUnit(text[i]);
  }
  text[n] = 0;
  // Leading white space is the same set in both readers for this alphabet.
  char* end;
  double theirs = std::strtod(text, &end);
  double prefix = fxStringToNumber(dtoa, units, int32_t(n), 0);
  if (end == text) {
    if (!std::isnan(prefix)) std::abort();
  } else if (!Same(prefix, theirs)) {
    std::fprintf(stderr, "prefix \"%s\": %.17g vs %.17g\n", text, prefix, theirs);
    std::abort();
  }
  double whole = fxStringToNumber(dtoa, units, int32_t(n), 1);
  const char* rest = end;
  while (*rest == ' ') rest++;
  bool blank = true;
  for (size_t i = 0; i < n; i++) blank = blank && text[i] == ' ';
  double expected = blank ? 0.0 : (end != text && !*rest) ? theirs : NAN;
  if (!Same(whole, expected)) {
    std::fprintf(stderr, "whole \"%s\": %.17g vs %.17g\n", text, whole, expected);
    std::abort();
  }
  // What we write reads back as the same double.
  if (std::isfinite(theirs)) {
    sxUnit written[256];
    fxNumberToString(dtoa, theirs, written, 256, 0, 0);
    if (!Same(fxStringToNumber(dtoa, written, fxstrlen(written), 1), theirs == 0 ? 0.0 : theirs)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sxMachine* the = Machine();
  if (!the || !size) return 0;
  uint8_t selector = data[0];
  data++, size--;
  if (selector % 3 == 0) {
    Differential(the->dtoa, data, size);
  } else if (selector % 3 == 1) {
    // Any units at all, both modes: a number or NaN, never a fault.
    sxUnit units[1024];
    size_t n = size / 2 < 1024 ? size / 2 : 1024;
    std::memcpy(units, data, n * 2);
    fxStringToNumber(the->dtoa, units, int32_t(n), 0);
    fxStringToNumber(the->dtoa, units, int32_t(n), 1);
  } else {
    sxJump jump;
    fxPushJump(the, &jump);
    if (_setjmp(jump.buffer) == 0) {
      sxUnit* units = fxDecodeUtf8(the, data, int32_t(size));
      if (units && fxstrlen(units) > int32_t(size)) std::abort();
      fxCollectGarbage(the);
    }
    the->firstJump = nullptr;
    the->stack = the->cells;
  }
  return 0;
}
