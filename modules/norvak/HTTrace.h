// Diagnostic lines of the library, selected by a process-wide bit mask that
// starts at 0. Each trace site tests its bit before it formats anything.
#pragma once
#include <cstdarg>
#include <cstdint>

enum {
  SHOW_ANCHOR_TRACE = 0x2,
  SHOW_CACHE_TRACE = 0x4,
  SHOW_STREAM_TRACE = 0x40,
  SHOW_PROTOCOL_TRACE = 0x80,
  SHOW_URI_TRACE = 0x200,
  SHOW_AUTH_TRACE = 0x400,
  SHOW_CORE_TRACE = 0x2000,
  SHOW_ALL_TRACE = (int)0xFFFFFFFF,
};

extern uint32_t WWW_TraceFlag;

typedef int HTTraceCallback(const char* format, va_list args);
typedef int HTTraceDataCallback(const char* data, int length, const char* format, va_list args);

uint32_t HTSetTraceMessageMask(const char* letters);
int HTTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
int HTTraceData(const char* data, int length, const char* format, ...) __attribute__((format(printf, 3, 4)));
void HTTrace_setCallback(HTTraceCallback* callback);
HTTraceCallback* HTTrace_getCallback();
void HTTraceData_setCallback(HTTraceDataCallback* callback);
HTTraceDataCallback* HTTraceData_getCallback();

// A trace line, formatted only when its bit is set.
#define HTTRACE(bit, ...) \
  do { \
    if (WWW_TraceFlag & (bit)) HTTrace(__VA_ARGS__); \
  } while (0)
