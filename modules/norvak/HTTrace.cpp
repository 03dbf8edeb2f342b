/*
 * Holds the process-wide trace mask and routes trace output to replaceable callbacks. HTTrace
 * falls back to stderr when no callback is set, while HTTraceData drops its data and answers 0.
 * Neither function looks at the mask, so the test belongs to the caller, as in the HTTRACE macro.
 */
#include "HTTrace.h"

#include <cstdio>

uint32_t WWW_TraceFlag = 0;

namespace {
HTTraceCallback* traceCallback = nullptr;
HTTraceDataCallback* traceDataCallback = nullptr;

struct LETTER {
  char letter;
  uint32_t bit;
};
constexpr LETTER kLetters[] = {
    {'f', 0x1}, {'l', 0x2}, {'c', 0x4}, {'g', 0x8}, {'b', 0x10}, {'t', 0x20},
    {'s', 0x40}, {'p', 0x80}, {'m', 0x100}, {'u', 0x200}, {'h', 0x400}, {'a', 0x800},
    {'i', 0x1000}, {'o', 0x2000}, {'e', 0x4000}, {'q', 0x8000}, {'x', 0x10000},
};
}  // namespace

// Replaces the mask rather than adding to it: "cs" gives 0x4 | 0x40 = 0x44. Letters not in the
// table add nothing.
uint32_t HTSetTraceMessageMask(const char* letters) {
  uint32_t mask = 0;
  for (const char* p = letters; p && *p; p++) {
    if (*p == '*') {
      mask = 0xFFFFFFFFu;
      continue;
    }
    for (const LETTER& l : kLetters)
      if (l.letter == *p) mask |= l.bit;
  }
  // Null, empty or wholly unknown letters leave 0, which turns every bit on; tracing cannot be
  // switched off through this function.
  WWW_TraceFlag = mask ? mask : 0xFFFFFFFFu;
  return WWW_TraceFlag;
}

int HTTrace(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = traceCallback ? traceCallback(format, args) : vfprintf(stderr, format, args);
  va_end(args);
  return result;
}

int HTTraceData(const char* data, int length, const char* format, ...) {
  if (!traceDataCallback) return 0;
  va_list args;
  va_start(args, format);
  int result = traceDataCallback(data, length, format, args);
  va_end(args);
  return result;
}

void HTTrace_setCallback(HTTraceCallback* callback) { traceCallback = callback; }
HTTraceCallback* HTTrace_getCallback() { return traceCallback; }
void HTTraceData_setCallback(HTTraceDataCallback* callback) { traceDataCallback = callback; }
HTTraceDataCallback* HTTraceData_getCallback() { return traceDataCallback; }
