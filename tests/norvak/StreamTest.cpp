// Trace selection and the shared stand-in streams.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "HTStream.h"
#include "HTTrace.h"
#include "HTUtils.h"

TEST(HTTraceTest, MaskLetters) {
  struct CASE {
    const char* letters;
    uint32_t want;
  } cases[] = {
      {"sp", 0xC0}, {"u", 0x200}, {"o", 0x2000}, {"x", 0x10000}, {"*", 0xFFFFFFFF},
      {"", 0xFFFFFFFF}, {nullptr, 0xFFFFFFFF}, {"ZYK", 0xFFFFFFFF}, {"s?", 0x40},
  };
  for (const CASE& c : cases) {
    EXPECT_EQ(HTSetTraceMessageMask(c.letters), c.want) << (c.letters ? c.letters : "(null)");
    EXPECT_EQ(WWW_TraceFlag, c.want);
  }
  WWW_TraceFlag = 0;
}

namespace {
std::string traced;
int Capture(const char* format, va_list args) {
  char line[256];
  int n = vsnprintf(line, sizeof line, format, args);
  traced += line;
  return n;
}
int CaptureData(const char* data, int length, const char*, va_list) {
  traced.append(data, size_t(length));
  return length;
}
}  // namespace

TEST(HTTraceTest, CallbacksAndTheMaskDecideWhatIsWritten) {
  traced.clear();
  EXPECT_EQ(HTTraceData("abc", 3, "x"), 0);  // no callback: nothing happens
  HTTrace_setCallback(Capture);
  HTTraceData_setCallback(CaptureData);
  EXPECT_EQ(HTTrace_getCallback(), Capture);
  WWW_TraceFlag = SHOW_STREAM_TRACE;
  HTTRACE(SHOW_URI_TRACE, "not written %d\n", 1);
  HTTRACE(SHOW_STREAM_TRACE, "Stream...... %d\n", 2);
  EXPECT_EQ(HTTraceData("raw", 3, "%s", "fmt"), 3);
  EXPECT_EQ(traced, "Stream...... 2\nraw");
  WWW_TraceFlag = 0;
  HTTrace_setCallback(nullptr);
  HTTraceData_setCallback(nullptr);
  EXPECT_EQ(HTTraceData_getCallback(), nullptr);
}

TEST(HTNullStreamTest, BlackHoleTakesErrorRefusesVoidIgnores) {
  HTStream* hole = HTBlackHole();
  EXPECT_EQ(HTStream_write(hole, "abc", 3), HT_OK);
  EXPECT_EQ(HTStream_flush(hole, 0), HT_OK);
  EXPECT_EQ(HTStream_close(hole, HT_CLOSE_NORMAL | HT_CLOSE_RELEASE), HT_OK);
  EXPECT_EQ(HTBlackHole(), &HTBlackHoleStream);  // shared, still usable

  HTStream* error = HTErrorStream_get();
  EXPECT_EQ(HTStream_write(error, "abc", 3), HT_ERROR);
  EXPECT_EQ(HTStream_flush(error, 0), HT_ERROR);
  EXPECT_EQ(HTStream_close(error, HT_CLOSE_RELEASE), HT_ERROR);
  EXPECT_EQ(HTStream_write(error, "again", 5), HT_ERROR);

  HTStructured* v = HTVoidStructured();
  EXPECT_EQ(v->isa->put_character(v, 'x'), HT_ERROR);
  EXPECT_EQ(v->isa->put_string(v, "text"), HT_ERROR);
  EXPECT_EQ(v->isa->put_block(v, "text", 4), HT_ERROR);
  v->isa->start_element(v, 0, nullptr, nullptr);
  v->isa->end_element(v, 0);
  v->isa->put_entity(v, 0);
  EXPECT_EQ(v->isa->close(v, HT_CLOSE_NORMAL), HT_ERROR);
}
