// Trace selection and the shared stand-in streams.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "HTStream.h"
#include "HTTrace.h"
#include "HTUtils.h"

// The mask is built by adding one bit for each known letter: "s" is 0x40 and "p" 0x80, so "sp"
// gives 0xC0. An unknown letter beside a known one is skipped, as in "s?". When no letter is
// known, or the string is empty or null, the result is the full mask, so a mistyped setting traces
// too much rather than nothing.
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
  // The mask is global to the process, and the last case leaves bits set in it. Clearing it keeps
  // the tests that run afterwards from tracing.
  WWW_TraceFlag = 0;
}

namespace {
// Both callbacks append to this one string, so a test can check the order of messages and raw data
// as well as their content.
std::string traced;
// Messages longer than 255 characters are cut in the captured text, while the returned count is
// still the uncut length, as vsnprintf defines it.
int Capture(const char* format, va_list args) {
  char line[256];
  int n = vsnprintf(line, sizeof line, format, args);
  traced += line;
  return n;
}
// The format and its arguments are ignored on purpose: only the raw bytes are kept, which is why
// "fmt" does not turn up in the expected text.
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
  // The mask holds just the stream bit here, so the URI message must be dropped before it reaches
  // Capture. The next call uses the bit that is set and gets through.
  HTTRACE(SHOW_URI_TRACE, "not written %d\n", 1);
  HTTRACE(SHOW_STREAM_TRACE, "Stream...... %d\n", 2);
  // The 3 is the callback's own return value handed back. Without a callback the same call
  // answered 0.
  EXPECT_EQ(HTTraceData("raw", 3, "%s", "fmt"), 3);
  EXPECT_EQ(traced, "Stream...... 2\nraw");
  WWW_TraceFlag = 0;
  // The callbacks are process-wide pointers and would otherwise stay set for later tests, which
  // would go on adding to the captured text.
  HTTrace_setCallback(nullptr);
  HTTraceData_setCallback(nullptr);
  EXPECT_EQ(HTTraceData_getCallback(), nullptr);
}

// These streams are shared, static objects, so a close with the release flag must not free them.
// The test writes to the error stream again after such a close, and asks for the black hole a
// second time to see that it is still the same object.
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
  // Starting and ending an element and putting an entity give no answer to check. The calls are
  // here to show that they accept element 0 with null attributes and do nothing harmful.
  v->isa->start_element(v, 0, nullptr, nullptr);
  v->isa->end_element(v, 0);
  v->isa->put_entity(v, 0);
  EXPECT_EQ(v->isa->close(v, HT_CLOSE_NORMAL), HT_ERROR);
}

// ---- tee ----

#include <zlib.h>

#include "HTChunked.h"
#include "HTFormat.h"
#include "HTHost.h"
#include "HTNet.h"
#include "HTRequest.h"
#include "HTTee.h"
#include "HTZip.h"
#include "StreamSupport.h"

// Each prefix is put in front of the first write only: "xy" and "z" arrive as "A:xyz", not as
// "A:xyA:z". With no resolver given, the tee merges the two answers with default_resolver, whose
// rule the table below pins down.
TEST(HTTeeTest, CopiesWithPrefixesAndResolvesAnswers) {
  COLLECTOR a, b;
  HTStream* tee = HTTee(a.stream(), b.stream(), "A:", "B:", nullptr);
  EXPECT_EQ(HTStream_write(tee, "xy", 2), HT_OK);
  EXPECT_EQ(HTStream_write(tee, "z", 1), HT_OK);
  EXPECT_EQ(a.data, "A:xyz");
  EXPECT_EQ(b.data, "B:xyz");
  EXPECT_EQ(HTStream_close(tee, HT_CLOSE_NORMAL), HT_OK);
  EXPECT_EQ(a.closes, 1);
  EXPECT_EQ(b.closes, 1);

  struct CASE {
    int first, second, want;
  } cases[] = {{200, 0, 200}, {0, -1, -1}, {-1, 200, -1}, {-901, -1, -901}, {0, 0, 0}, {200, 204, 200}};
  // In these rows the first answer wins unless it is 0, and then the second one counts. So (200,
  // 204) gives 200, (0, -1) gives -1, and (-901, -1) stays -901, which lets a caller see that it
  // must repeat the write.
  for (const CASE& c : cases) EXPECT_EQ(default_resolver(c.first, c.second), c.want);

  COLLECTOR only;
  only.answers = {HT_LOADED};
  // A null second target is replaced by the black hole, so a tee with one real target still works
  // and that target's answer decides the result.
  tee = HTTee(only.stream(), nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(HTStream_write(tee, "q", 1), HT_LOADED);  // the black hole second answers 0
  HTStream_close(tee, HT_CLOSE_ABORT);
}

// When the first target answers "would block" to a normal close, the tee must neither free itself
// nor go on to the second target. The caller closes again with the same pointer. The first target
// is then asked a second time, and the second target sees a single close.
TEST(HTTeeTest, ANormalCloseThatIsNotDoneKeepsTheTee) {
  COLLECTOR a, b;
  a.closeAnswer = HT_WOULD_BLOCK;
  HTStream* tee = HTTee(a.stream(), b.stream(), nullptr, nullptr, nullptr);
  EXPECT_EQ(HTStream_close(tee, HT_CLOSE_NORMAL), HT_WOULD_BLOCK);
  EXPECT_EQ(b.closes, 0);
  a.closeAnswer = HT_OK;
  EXPECT_EQ(HTStream_close(tee, HT_CLOSE_NORMAL), HT_OK);
  EXPECT_EQ(a.closes, 2);
  EXPECT_EQ(b.closes, 1);
}

// ---- inflate and chunked: a request on a net on a host channel ----

namespace {
// Links a request, its response, a net and a host in both directions. The decoders are handed only
// the request, yet the tests check the decoded length on the response and the unread byte count on
// the host, so each link has to be in place before a decoder is made.
class CodingTest : public ::testing::Test {
protected:
  void SetUp() override {
    request = HTRequest_new();
    HTRequest_setResponse(request, HTResponse_new());
    net = HTNet_new();
    host = HTHost_new("example.org", 80);
    HTNet_setRequest(net, request);
    HTNet_setHost(net, host);
    HTRequest_setNet(request, net);
  }
  void TearDown() override {
    HTRequest_delete(request);
    HTNet_delete(net);
    HTHost_deleteAll();
    HTHost_enableLaunch();
  }
  HTRequest* request = nullptr;
  HTNet* net = nullptr;
  HTHost* host = nullptr;
};

// Compresses with zlib itself: window bits 31 gzip, 15 zlib, -15 raw.
std::string Compress(const std::string& data, int windowBits) {
  // Zeroing the structure also leaves the allocator hooks null, which makes zlib use its default
  // allocation functions.
  z_stream z = {};
  deflateInit2(&z, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst-case size for this stream's settings, so one deflate call with
  // Z_FINISH can complete the output. It must come after deflateInit2, because it reads those
  // settings from the stream.
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  // The cast is needed because zlib's input pointer is not const by default. deflate only reads
  // from it.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = unsigned(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = unsigned(out.size());
  deflate(&z, Z_FINISH);
  // The buffer was sized for the worst case. total_out is what was really written, and without
  // this cut the padding zeros would count as coded bytes.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Makes text that is the same on each run: a fixed seed goes through a linear congruential
// generator whose unsigned arithmetic wraps by definition. The lines differ by their number, so
// moved or repeated blocks show up in a comparison, yet the text still compresses well. The last
// line is cut to reach exactly n bytes.
std::string Sample(size_t n) {
  std::string s;
  unsigned x = 12345;
  while (s.size() < n) {
    x = x * 1103515245 + 12345;
    s += "line " + std::to_string(x % 1000) + " of the sample text\n";
  }
  s.resize(n);
  return s;
}
}  // namespace

using HTZipTest = CodingTest;

// The coding name "deflate" is used both for data with the zlib wrapper and for raw data, so the
// decoder has to tell them apart from the bytes. The one-byte pieces make it do so when even the
// two-byte header arrives in separate writes.
TEST_F(HTZipTest, GzipZlibAndRawDeflateDecodeAlike) {
  std::string plain = Sample(200000);
  struct CASE {
    const char* coding;
    int windowBits;
  } cases[] = {{"gzip", 31}, {"deflate", 15}, {"deflate", -15}};
  for (const CASE& c : cases) {
    std::string coded = Compress(plain, c.windowBits);
    for (size_t piece : {coded.size(), size_t(1), size_t(7), size_t(4096)}) {
      COLLECTOR out;
      HTStream* zip = HTZipInflate(request, nullptr, HTAtom_for(c.coding), out.stream());
      // The loop stops at the first answer other than HT_OK. The comparison with the plain text
      // therefore also proves that HT_LOADED does not come early, since a premature one would
      // leave output missing.
      int status = HT_OK;
      for (size_t at = 0; at < coded.size() && status == HT_OK; at += piece)
        status = HTStream_write(zip, coded.data() + at, int(std::min(piece, coded.size() - at)));
      EXPECT_EQ(status, HT_LOADED) << c.windowBits << " by " << piece;
      EXPECT_EQ(out.data, plain) << c.windowBits << " by " << piece;
      EXPECT_EQ(HTStream_close(zip, HT_CLOSE_NORMAL), HT_OK);
      // The response ends up with the decoded size, 200000, and not with the number of coded bytes
      // that came in.
      EXPECT_EQ(HTResponse_length(HTRequest_response(request)), int64_t(plain.size()));
    }
  }
}

// On a kept connection the next response may follow in the same read. The decoder must count as
// consumed just the bytes up to the end of the gzip trailer, which leaves the 17 bytes of the
// status line on the host for the next reader.
TEST_F(HTZipTest, TheNextResponseKeepsExactlyTheBytesAfterTheTrailer) {
  std::string coded = Compress("hello, world", 31);
  std::string next = "HTTP/1.1 200 OK\r\n";
  std::string input = coded + next;
  COLLECTOR out;
  HTStream* zip = HTZipInflate(request, nullptr, HTAtom_for("gzip"), out.stream());
  EXPECT_EQ(HTStream_write(zip, input.data(), int(input.size())), HT_LOADED);
  EXPECT_EQ(out.data, "hello, world");
  EXPECT_EQ(HTHost_remainingRead(host), int(next.size()));
  HTStream_close(zip, HT_CLOSE_NORMAL);
}

// After a stop the test does not send the first half again, but goes straight on to the second.
// The decoder must therefore hold on to input and output it could not yet pass on, unlike the
// chunk encoder further down, whose caller repeats the same bytes.
TEST_F(HTZipTest, ABlockedTargetGetsTheSameBytesAgainAndNothingIsLost) {
  std::string plain = Sample(300000);
  std::string coded = Compress(plain, 31);
  for (int blockAt : {0, 1, 3, 5}) {
    COLLECTOR out;
    // Queues blockAt good answers and then one stop: with 3, the fourth write to the target is
    // refused. The collector keeps nothing of a refused write, so a decoder that failed to offer
    // it again would leave a gap.
    out.answers.assign(size_t(blockAt), HT_OK);
    out.answers.push_back(HT_WOULD_BLOCK);
    HTStream* zip = HTZipInflate(request, nullptr, HTAtom_for("gzip"), out.stream());
    size_t half = coded.size() / 2;
    int first = HTStream_write(zip, coded.data(), int(half));
    int second = HTStream_write(zip, coded.data() + half, int(coded.size() - half));
    // An empty write brings no input. It just gives the decoder a chance to push out what it holds
    // when the second half was stopped too.
    int third = second == HT_LOADED ? HT_LOADED : HTStream_write(zip, "", 0);
    // Makes sure that a stop really happened. If the decoder made too few writes to reach the
    // queued one, the comparisons below would pass without testing anything.
    EXPECT_TRUE(first == HT_WOULD_BLOCK || second == HT_WOULD_BLOCK) << blockAt;
    EXPECT_EQ(third, HT_LOADED) << blockAt;
    EXPECT_EQ(out.data.size(), plain.size()) << blockAt;
    // The strings are compared inside EXPECT_TRUE so that a failure does not print 300000 bytes.
    // The size check above gives the first hint instead.
    EXPECT_TRUE(out.data == plain) << blockAt;
    HTStream_close(zip, HT_CLOSE_NORMAL);
  }
}

TEST_F(HTZipTest, CorruptDataAndBombsFail) {
  COLLECTOR out;
  HTStream* zip = HTZipInflate(request, nullptr, HTAtom_for("gzip"), out.stream());
  // The input begins with the two gzip magic bytes, but a space stands where the compression
  // method 8 (deflate) belongs, so the header check has to fail.
  EXPECT_EQ(HTStream_write(zip, "\x1f\x8b garbage that is not gzip", 28), HT_ERROR);
  HTStream_close(zip, HT_CLOSE_ABORT);

  std::string bomb = Compress(std::string(8 << 20, '\0'), 31);  // 8 MB of zeros, about 8 KB coded
  COLLECTOR sink;
  zip = HTZipInflate(request, nullptr, HTAtom_for("gzip"), sink.stream());
  EXPECT_EQ(HTStream_write(zip, bomb.data(), int(bomb.size())), HT_ERROR);
  // The data shrinks about a thousandfold, far beyond ordinary text. The decoder must give up
  // before half of the 8 MB has reached the target, not merely report an error at the end.
  EXPECT_LT(sink.data.size(), size_t(4 << 20));
  HTStream_close(zip, HT_CLOSE_ABORT);

  // Tests the absolute limit separately from the expansion check: this text compresses at an
  // ordinary rate, but its 200000 bytes are twice the limit set here.
  HTZip_setMaxDecoded(100000);
  std::string plain = Sample(200000);
  std::string coded = Compress(plain, 31);
  COLLECTOR capped;
  zip = HTZipInflate(request, nullptr, HTAtom_for("gzip"), capped.stream());
  EXPECT_EQ(HTStream_write(zip, coded.data(), int(coded.size())), HT_ERROR);
  HTStream_close(zip, HT_CLOSE_ABORT);
  // Zero brings back the default, as the next line checks. The limit is global, so leaving it at
  // 100000 would break the tests that decode 200000 and 300000 bytes if they ran later.
  HTZip_setMaxDecoded(0);
  EXPECT_EQ(HTZip_maxDecoded(), HT_ZIP_MAX_DECODED_DEFAULT);
}

using HTChunkedTest = CodingTest;

namespace {
// Feeds the input cut at the given offsets; the last status.
int Feed(HTStream* s, const std::string& input, const std::vector<size_t>& cuts) {
  size_t at = 0;
  int status = HT_OK;
  std::vector<size_t> ends = cuts;
  // The end of the input is added as a last cut, so the final piece is sent too. With a single cut
  // at 0 the first write is empty and the second carries everything, which means that an empty
  // write at the start has to answer HT_OK.
  ends.push_back(input.size());
  for (size_t end : ends) {
    // An offset behind the current position is skipped, because end - at would wrap around in
    // size_t. An equal offset is let through as an empty write.
    if (end < at) continue;
    status = HTStream_write(s, input.data() + at, int(end - at));
    at = end;
    // What follows a finished or failed write is not sent, so the host's count of unread bytes
    // still describes the write that ended the body.
    if (status != HT_OK) break;
  }
  return status;
}
}  // namespace

// Covers a chunk extension, hex digits in both cases and a size given as a letter ("A" is 10). The
// body is 73 bytes and 4 more follow it, so the loop tries the cuts 0 to 77, including those
// between a CR and its LF.
TEST_F(HTChunkedTest, EverySplitDecodesTheSame) {
  const std::string body = "1a;name=value\r\nabcdefghijklmnopqrstuvwxyz\r\n5\r\nHELLO\r\nA\r\n0123456789\r\n0\r\n\r\n";
  const std::string next = "NEXT";
  const std::string input = body + next;
  const std::string want = "abcdefghijklmnopqrstuvwxyzHELLO0123456789";
  for (size_t cut = 0; cut <= input.size(); cut++) {
    COLLECTOR out;
    HTStream* s = HTChunkDecoder(request, nullptr, HTAtom_for("chunked"), out.stream());
    int status = Feed(s, input, {cut});
    EXPECT_EQ(status, HT_LOADED) << cut;
    EXPECT_EQ(out.data, want) << cut;
    // The rest is counted within the write that completes the body. A cut at 75 puts the end and 2
    // foreign bytes into the first write, which leaves 2. A cut at 10 finishes the body in the
    // second write, which leaves the 4 bytes of "NEXT".
    size_t expectedRest = cut >= body.size() ? cut - body.size() : next.size();
    EXPECT_EQ(HTHost_remainingRead(host), int(expectedRest)) << cut;
    HTStream_close(s, HT_CLOSE_NORMAL);
    EXPECT_EQ(HTResponse_length(HTRequest_response(request)), int64_t(want.size()));
  }
  // Byte by byte.
  COLLECTOR out;
  HTStream* s = HTChunkDecoder(request, nullptr, HTAtom_for("chunked"), out.stream());
  std::vector<size_t> every;
  // Offsets 1 to 72 together with the end that Feed adds make 73 writes of one byte each.
  for (size_t i = 1; i < body.size(); i++) every.push_back(i);
  EXPECT_EQ(Feed(s, body, every), HT_LOADED);
  EXPECT_EQ(out.data, want);
  EXPECT_EQ(HTRequest_bodyRead(request) > 0, true);
  HTStream_close(s, HT_CLOSE_NORMAL);
}

TEST_F(HTChunkedTest, SizeLines) {
  // Each input goes in with a single write, so the status tells how far the decoder got: HT_LOADED
  // after the last chunk, HT_OK while a chunk is still open, HT_ERROR for a size line it refuses.
  // In the refused cases nothing may reach the target.
  struct CASE {
    const char* input;
    int status;
    const char* out;
  } cases[] = {
      {"1A\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n", HT_LOADED, "abcdefghijklmnopqrstuvwxyz"},
      {"3\nabc\n0\n\n", HT_LOADED, "abc"},  // bare line feeds end lines too
      {"000000000000000000003\r\nabc\r\n0\r\n\r\n", HT_LOADED, "abc"},  // leading zeros are not significant
      {"fffffffffffffff\r\nab", HT_OK, "ab"},                         // 15 digits fit
      {"1000000000000000\r\nab", HT_ERROR, ""},                       // 16 significant digits do not
      {"ffffffffffffffffffff\r\nab", HT_ERROR, ""},
      {"xyz\r\nab", HT_ERROR, ""},
      {";ext\r\nab", HT_ERROR, ""},
  };
  for (const CASE& c : cases) {
    COLLECTOR out;
    HTStream* s = HTChunkDecoder(request, nullptr, HTAtom_for("chunked"), out.stream());
    EXPECT_EQ(HTStream_write(s, c.input, int(strlen(c.input))), c.status) << c.input;
    EXPECT_EQ(out.data, c.out) << c.input;
    HTStream_close(s, HT_CLOSE_ABORT);
  }
  // A size line longer than 64 bytes keeps its first 64.
  std::string longLine = "3;" + std::string(100, 'x') + "\r\nabc\r\n0\r\n\r\n";
  // The size stands at the front of the line, so dropping the tail of a long extension does not
  // change it. The overflow must not spill into the data or be taken for an error.
  COLLECTOR out;
  HTStream* s = HTChunkDecoder(request, nullptr, HTAtom_for("chunked"), out.stream());
  EXPECT_EQ(HTStream_write(s, longLine.data(), int(longLine.size())), HT_LOADED);
  EXPECT_EQ(out.data, "abc");
  HTStream_close(s, HT_CLOSE_ABORT);
}

TEST_F(HTChunkedTest, TrailerLinesGoToTheTarget) {
  // Removes converters that an earlier test may have registered globally. One that accepted the
  // trailer would get these lines instead of the target.
  HTFormat_deleteAll();
  std::string input = "2\r\nok\r\n0\r\nExpires: never\r\n\r\n";
  COLLECTOR out;
  HTStream* s = HTChunkDecoder(request, nullptr, HTAtom_for("chunked"), out.stream());
  // The answer is HT_OK and not HT_LOADED, although the blank line ends the trailer. The header
  // lines and that blank line are passed on as they came, right behind the decoded data.
  EXPECT_EQ(HTStream_write(s, input.data(), int(input.size())), HT_OK);
  EXPECT_EQ(out.data, "okExpires: never\r\n\r\n");  // no trailer parser registered: the target itself
  HTStream_close(s, HT_CLOSE_NORMAL);
  EXPECT_EQ(out.closes, 1);
}

// The encoder writes a size line, then the data, and puts the line end that closes a chunk in
// front of the next size line. The close sends the last chunk, unless an empty write has already
// done so, and flushes the target.
TEST_F(HTChunkedTest, EncoderWritesChunksAndTheLastChunk) {
  COLLECTOR out;
  HTStream* e = HTChunkEncoder(request, nullptr, HTAtom_for("chunked"), out.stream());
  EXPECT_EQ(HTStream_write(e, "abc", 3), HT_OK);
  EXPECT_EQ(out.data, "3\r\nabc");  // the data's CR LF waits for the next size line
  EXPECT_EQ(HTStream_close(e, HT_CLOSE_NORMAL), HT_OK);
  EXPECT_EQ(out.data, "3\r\nabc\r\n0\r\n\r\n");
  EXPECT_EQ(out.flushes, 1);

  COLLECTOR empty;
  e = HTChunkEncoder(request, const_cast<char*>("v=1"), HTAtom_for("chunked"), empty.stream());
  // An empty write means the end of the body. It sends the last chunk with the given parameter as
  // its extension, and nothing written later may reach the wire, since the receiver would read it
  // as the start of another message.
  EXPECT_EQ(HTStream_write(e, nullptr, 0), HT_LOADED);
  EXPECT_EQ(HTStream_write(e, "late", 4), HT_LOADED);
  EXPECT_EQ(empty.data, "0;v=1\r\n\r\n");
  HTStream_close(e, HT_CLOSE_NORMAL);

  // What the encoder writes, the decoder reads back.
  COLLECTOR wire, back;
  e = HTChunkEncoder(request, nullptr, HTAtom_for("chunked"), wire.stream());
  std::string plain = Sample(70000);
  // 70000 bytes in steps of 9999 make seven full chunks and a last one of 7 bytes, so both a long
  // and a very short chunk are read back.
  for (size_t at = 0; at < plain.size(); at += 9999)
    HTStream_write(e, plain.data() + at, int(std::min<size_t>(9999, plain.size() - at)));
  // The close has to come before the decoder reads, because it writes the zero-size chunk without
  // which the decoder could not answer HT_LOADED.
  HTStream_close(e, HT_CLOSE_NORMAL);
  HTStream* d = HTChunkDecoder(request, nullptr, HTAtom_for("chunked"), back.stream());
  EXPECT_EQ(HTStream_write(d, wire.data.data(), int(wire.data.size())), HT_LOADED);
  EXPECT_EQ(back.data, plain);
  HTStream_close(d, HT_CLOSE_NORMAL);
}

// A write answered "would block" is repeated with the same bytes: whichever
// of the encoder's writes stopped, each size line and each byte goes once.
TEST_F(HTChunkedTest, EncoderRepeatsAStoppedWriteOnce) {
  struct CASE {
    const char* what;
    // The encoder makes five writes here: "3" with its line end, "abc", the line end with "5",
    // "defgh", and the last chunk. Three good answers and two stops therefore refuse "defgh"
    // twice, and the sixth write carries it through.
    std::vector<int> answers;  // of the writes below the encoder, in turn
  } cases[] = {
      {"the size line stops", {HT_WOULD_BLOCK}},
      {"the data stops", {HT_OK, HT_WOULD_BLOCK}},
      {"the second chunk's data stops twice", {HT_OK, HT_OK, HT_OK, HT_WOULD_BLOCK, HT_WOULD_BLOCK}},
      {"the last chunk stops", {HT_OK, HT_OK, HT_OK, HT_OK, HT_WOULD_BLOCK}},
  };
  for (const CASE& c : cases) {
    COLLECTOR out;
    out.answers = c.answers;
    HTStream* e = HTChunkEncoder(request, nullptr, HTAtom_for("chunked"), out.stream());
    int stops = 0;
    for (const char* piece : {"abc", "defgh", ""}) {
      int status;
      // The same piece is offered again as long as the answer is "would block". The limit of 8
      // turns an encoder that gets stuck into a failed test instead of an endless loop.
      while ((status = HTStream_write(e, piece, int(strlen(piece)))) == HT_WOULD_BLOCK && ++stops < 8) {
      }
      EXPECT_EQ(status, *piece ? HT_OK : HT_LOADED) << c.what;
    }
    // Ties the stops seen by the caller to those queued below: the encoder must report each one
    // and may not swallow it or report it twice.
    EXPECT_EQ(stops, int(std::count(c.answers.begin(), c.answers.end(), HT_WOULD_BLOCK))) << c.what;
    EXPECT_EQ(out.data, "3\r\nabc\r\n5\r\ndefgh\r\n0\r\n\r\n") << c.what;
    EXPECT_EQ(HTStream_close(e, HT_CLOSE_NORMAL), HT_OK);
    // The empty write has already ended the body, so the close may not add a second last chunk.
    EXPECT_EQ(out.data, "3\r\nabc\r\n5\r\ndefgh\r\n0\r\n\r\n") << c.what;
  }
}

// ---- stream stacks ----

namespace {
// Converters that mark which one was chosen by wrapping nothing: each answers
// a distinct static stream.
HTStream chosenHtml = {&COLLECTOR::kClass}, chosenText = {&COLLECTOR::kClass}, chosenAny = {&COLLECTOR::kClass},
         chosenAnyBetter = {&COLLECTOR::kClass};
// The converters ignore their arguments and do no work. The tests compare only the addresses they
// return. These are bare HTStream objects without the rest of a COLLECTOR, so they must not be
// written to, flushed or closed.
HTStream* ToHtml(HTRequest*, void*, HTAtom*, HTAtom*, HTStream*) { return &chosenHtml; }
HTStream* ToText(HTRequest*, void*, HTAtom*, HTAtom*, HTStream*) { return &chosenText; }
HTStream* ToAny(HTRequest*, void*, HTAtom*, HTAtom*, HTStream*) { return &chosenAny; }
HTStream* ToAnyBetter(HTRequest*, void*, HTAtom*, HTAtom*, HTStream*) { return &chosenAnyBetter; }

// Gives each test a request and a collecting target. The registered converters and codings are
// global, so the teardown deletes them to keep one test's choices out of the next.
class HTFormatTest : public ::testing::Test {
protected:
  void SetUp() override { request = HTRequest_new(); }
  void TearDown() override {
    HTRequest_delete(request);
    HTFormat_deleteAll();
  }
  HTStream* Stack(const char* in, const char* out) {
    return HTStreamStack(HTAtom_for(in), HTAtom_for(out), target.stream(), request, 0);
  }
  HTRequest* request = nullptr;
  COLLECTOR target;
};
}  // namespace

TEST_F(HTFormatTest, TheMostSpecificInputWinsThenTheQuality) {
  for (double htmlQuality : {0.1, 1.0}) {
    HTList* list = HTList_new();
    HTConversion_add(list, "text/*", "*/*", ToText, 1.0, 0, 0);
    HTConversion_add(list, "text/html", "*/*", ToHtml, htmlQuality, 0, 0);
    HTFormat_setConversion(list);
    EXPECT_EQ(Stack("text/html", "www/present"), &chosenHtml) << htmlQuality;
    EXPECT_EQ(Stack("text/plain", "www/present"), &chosenText);
  }
  HTList* list = HTList_new();
  HTConversion_add(list, "*/*", "www/present", ToAnyBetter, 0.9, 0, 0);
  HTConversion_add(list, "*/*", "www/present", ToAny, 0.5, 0, 0);
  HTFormat_setConversion(list);
  EXPECT_EQ(Stack("image/png", "www/present"), &chosenAnyBetter);
  // To the source format through a converter to another format: the target itself.
  EXPECT_EQ(Stack("text/html", "*/*"), target.stream());
  // No qualifying converter for a named output: the black hole.
  EXPECT_EQ(Stack("text/html", "www/other"), &HTBlackHoleStream);
  // Raw output and equal formats never call a converter.
  EXPECT_EQ(Stack("text/html", "www/void"), target.stream());
  EXPECT_EQ(Stack("text/html", "text/html"), target.stream());
  // Equal formats need no converter, so the stack would be the target itself. Without a target
  // there is nothing to hand back, and the caller gets the error stream instead of a null pointer.
  EXPECT_EQ(HTStreamStack(HTAtom_for("a/b"), HTAtom_for("a/b"), nullptr, request, 0), &HTErrorStream);
}

TEST_F(HTFormatTest, TheRequestsOwnListIsSearchedToo) {
  HTList* own = HTList_new();
  HTConversion_add(own, "text/plain", "www/present", ToText, 1.0, 0, 0);
  HTRequest_setConversion(request, own, 0);
  EXPECT_EQ(Stack("text/plain", "www/present"), &chosenText);
  // The value is the entry's quality times the quality passed in, 1.0 times 0.5. The two lines
  // below keep 0, the answer for any output format, apart from HT_NO_VALUE, which means that no
  // entry matched.
  EXPECT_DOUBLE_EQ(HTStackValue(own, HTAtom_for("text/plain"), HTAtom_for("www/present"), 0.5, 0), 0.5);
  EXPECT_EQ(HTStackValue(own, HTAtom_for("text/plain"), HTAtom_for("*/*"), 0.5, 0), 0);
  EXPECT_EQ(HTStackValue(own, HTAtom_for("text/other"), HTAtom_for("www/present"), 0.5, 0), HT_NO_VALUE);
  HTConversion_deleteAll(own);
}

TEST_F(HTFormatTest, DecodingStacks) {
  HTList* content = HTList_new();
  HTCoding_add(content, "gzip", nullptr, HTZipInflate, 1.0);
  HTCoding_add(content, "deflate", nullptr, HTZipInflate, 1.0);
  HTFormat_setContentCoding(content);
  HTList* transfer = HTList_new();
  HTCoding_add(transfer, "chunked", HTChunkEncoder, HTChunkDecoder, 1.0);
  HTFormat_setTransferCoding(transfer);
  // An entry with neither an encoder nor a decoder could do nothing, so the registration is
  // refused.
  EXPECT_EQ(HTCoding_add(content, "none", nullptr, nullptr, 1.0), 0);

  HTStream* t = target.stream();
  // The last argument selects decoding (0) or encoding (1). An unknown coding cannot be decoded,
  // so that body goes to the black hole and not to the target as unreadable bytes. When encoding,
  // the data can simply be sent as it is, so the target comes back unchanged.
  EXPECT_EQ(HTContentCodingStack(HTAtom_for("compress"), t, request, nullptr, 0), &HTBlackHoleStream);
  EXPECT_EQ(HTContentCodingStack(HTAtom_for("compress"), t, request, nullptr, 1), t);
  EXPECT_EQ(HTContentCodingStack(HTAtom_for("identity"), t, request, nullptr, 0), t);
  EXPECT_EQ(HTContentCodingStack(HTAtom_for("gzip"), t, nullptr, nullptr, 0), t);
  EXPECT_EQ(HTContentCodingStack(HTAtom_for("gzip"), t, request, nullptr, 1), t);  // no encoder

  // A body compressed then chunked: the decoders run in the reverse order
  // of the codings' list (built newest first).
  std::string plain = Sample(5000);
  std::string gz = Compress(plain, 31);
  COLLECTOR wire;
  HTStream* e = HTChunkEncoder(request, nullptr, HTAtom_for("chunked"), wire.stream());
  HTStream_write(e, gz.data(), int(gz.size()));
  HTStream_close(e, HT_CLOSE_NORMAL);
  HTList* codings = HTList_new();
  HTList_addObject(codings, HTAtom_for("gzip"));
  // The stack is built from the target upwards: first the gzip decoder on the target, then the
  // chunk decoder on top of that. Bytes written to the top lose their chunk framing first and are
  // inflated after that.
  HTStream* body = HTContentDecodingStack(codings, t, request, nullptr);
  HTList* transfers = HTList_new();
  HTList_addObject(transfers, HTAtom_for("chunked"));
  HTStream* top = HTTransferDecodingStack(transfers, body, request, nullptr);
  HTStream_write(top, wire.data.data(), int(wire.data.size()));
  EXPECT_EQ(target.data, plain);
  HTStream_close(top, HT_CLOSE_NORMAL);  // closes the whole stack
  EXPECT_EQ(target.closes, 1);
  HTList_delete(codings);
  HTList_delete(transfers);
  EXPECT_EQ(HTContentDecodingStack(nullptr, t, request, nullptr), &HTErrorStream);
}

// A list whose later-applied coding cannot be decoded builds nothing (the
// decoders of the codings before it used to be made and lost), and the
// target is left to its owner; the leak checker sees any lost decoder.
TEST_F(HTFormatTest, AnUndecodableCodingInAListBuildsNothing) {
  HTList* content = HTList_new();
  HTCoding_add(content, "gzip", nullptr, HTZipInflate, 1.0);
  HTFormat_setContentCoding(content);
  HTList* transfer = HTList_new();
  HTCoding_add(transfer, "chunked", HTChunkEncoder, HTChunkDecoder, 1.0);
  HTFormat_setTransferCoding(transfer);
  struct CASE {
    // The names are listed in the order in which the codings were applied. The unknown one comes
    // first in one row and last in another, so it is met both before and after a coding that does
    // have a decoder.
    std::vector<const char*> codings;
    bool content;
    bool decodable;
  } cases[] = {
      {{"x-unknown", "gzip"}, true, false},
      {{"gzip", "x-unknown"}, true, false},
      {{"x-unknown", "gzip", "identity"}, true, false},
      {{"gzip", "identity", "8bit"}, true, true},
      {{"x-unknown", "chunked"}, false, false},
      {{"identity", "chunked"}, false, true},
  };
  for (const CASE& c : cases) {
    COLLECTOR out;
    HTList* list = HTList_new();
    for (const char* name : c.codings) HTList_addObject(list, HTAtom_for(name));
    HTStream* s = c.content ? HTContentDecodingStack(list, out.stream(), request, nullptr)
                            : HTTransferDecodingStack(list, out.stream(), request, nullptr);
    if (c.decodable) {
      EXPECT_NE(s, &HTBlackHoleStream) << c.codings[0];
      // Names such as "identity" and "8bit" need no decoder, but each decodable row also holds a
      // real coding. Getting the bare target back would mean that this decoder had been left out.
      EXPECT_NE(s, out.stream()) << c.codings[0];
      HTStream_close(s, HT_CLOSE_ABORT);
      EXPECT_EQ(out.closes, 1) << c.codings[0];
    } else {
      EXPECT_EQ(s, &HTBlackHoleStream) << c.codings[0];
      // A failed build must not close the target, because the caller still owns it. In the
      // decodable rows the single abort travels down through the decoders and closes it once.
      EXPECT_EQ(out.closes, 0) << c.codings[0];
    }
    HTList_delete(list);
  }
}

// ---- buffered sender ----

#include "HTBufWrt.h"
#include "HTLib.h"

namespace {
// The sender measures its flush delay on this clock. Time stands still until a test moves it, so
// the delays can be tested without sleeping.
int64_t clockMs = 0;
int64_t TestClock() { return clockMs; }

// Puts a sender on a host and points it at a collector that plays the socket. The sender is closed
// with the release flag in the teardown, before the hosts are deleted, since a normal close leaves
// it alive.
class HTBufferSenderTest : public ::testing::Test {
protected:
  void SetUp() override {
    HTLib_setClock(TestClock);
    clockMs = 5000;
    host = HTHost_new("buffer.example", 80);
    sender = HTBufferSender(host, -1, nullptr);
    HTBufferSender_setTarget(sender, target.stream());
  }
  void TearDown() override {
    HTStream_close(sender, HT_CLOSE_RELEASE);
    HTHost_deleteAll();
    HTHost_enableLaunch();
    HTLib_setClock(nullptr);
  }
  HTHost* host = nullptr;
  HTStream* sender = nullptr;
  COLLECTOR target;
};
}  // namespace

TEST_F(HTBufferSenderTest, GathersWritesUntilTheThreshold) {
  std::string block(HT_BUFFER_DEFAULT, 'a');
  EXPECT_EQ(HTStream_write(sender, block.data(), int(block.size())), HT_OK);
  EXPECT_EQ(target.data.size(), 0u);  // exactly full is not above the threshold
  // This byte takes the total above the threshold. The sender first empties the full block into
  // the target and then keeps the new byte, so "b" stays behind until the flush.
  EXPECT_EQ(HTStream_write(sender, "b", 1), HT_OK);
  EXPECT_EQ(target.data, block);
  EXPECT_EQ(HTStream_flush(sender, 0), HT_OK);
  EXPECT_EQ(target.data, block + "b");
}

TEST_F(HTBufferSenderTest, AFullSocketGrowsTheBufferInsteadOfLosingBytes) {
  std::string data;
  for (int i = 0; i < HT_BUFFER_DEFAULT + 3000; i++) data += char('a' + i % 26);
  target.answers = {HT_WOULD_BLOCK};
  EXPECT_EQ(HTStream_write(sender, data.data(), int(data.size())), HT_OK);
  // The data goes 3000 bytes over the default and the buffer grows by 3072, so growth is rounded
  // up to whole steps. The write still answers HT_OK although the socket refused, because the
  // sender now holds all the bytes.
  EXPECT_EQ(HTBufferSender_size(sender), HT_BUFFER_DEFAULT + 3072);
  EXPECT_EQ(HTStream_flush(sender, 0), HT_OK);
  EXPECT_EQ(target.data, data);
}

// A socket that stays full stops the buffer's growth: the write answers
// "would block" and its repeat, the same bytes, goes on after those taken.
TEST_F(HTBufferSenderTest, AWriteStoppedAtTheGrowthLimitGoesOnWhereItStopped) {
  std::string data;
  // Counting numbers never form a repeating pattern, so a lost or doubled stretch changes the
  // text. The size is chosen to stay at least 5000 bytes above what a fully grown buffer can hold.
  for (int i = 0; data.size() < size_t(HT_BUFFER_DEFAULT + HT_BUFFER_GROWTH_MAX + 5000); i++)
    data += std::to_string(i) + ',';
  target.answers = {HT_WOULD_BLOCK, HT_WOULD_BLOCK, HT_WOULD_BLOCK};
  EXPECT_EQ(HTStream_write(sender, data.data(), int(data.size())), HT_WOULD_BLOCK);
  EXPECT_EQ(HTBufferSender_size(sender), HT_BUFFER_DEFAULT + HT_BUFFER_GROWTH_MAX);
  // The caller passes the whole data again and not just the rest. The sender has to remember how
  // much of it was already taken, or the start would appear twice in the output.
  EXPECT_EQ(HTStream_write(sender, data.data(), int(data.size())), HT_WOULD_BLOCK);  // still full
  EXPECT_EQ(target.data, "");
  EXPECT_EQ(HTStream_write(sender, data.data(), int(data.size())), HT_OK);
  EXPECT_EQ(HTStream_flush(sender, 0), HT_OK);
  EXPECT_EQ(target.data.size(), data.size());
  EXPECT_TRUE(target.data == data);
  // The buffer does not shrink after it has been emptied.
  EXPECT_EQ(HTBufferSender_size(sender), HT_BUFFER_DEFAULT + HT_BUFFER_GROWTH_MAX);
}

// Writing starts at 5000 ms. Lazy flushes come at 5000 and 5010, and the timed flush at 5010 is
// too early to send anything. The one at 5031 comes 31 ms after the first lazy flush and 21 ms
// after the second, and sends the data.
TEST_F(HTBufferSenderTest, ALazyFlushWaitsForItsDelay) {
  HTStream_write(sender, "hello", 5);
  EXPECT_EQ(HTStream_flush(sender, HT_FLUSH_LAZY), HT_OK);
  clockMs += 10;
  EXPECT_EQ(HTStream_flush(sender, HT_FLUSH_LAZY), HT_OK);
  EXPECT_EQ(HTStream_flush(sender, HT_FLUSH_TIMED), HT_OK);
  EXPECT_EQ(target.data, "");
  clockMs += 21;
  EXPECT_EQ(HTStream_flush(sender, HT_FLUSH_TIMED), HT_OK);
  EXPECT_EQ(target.data, "hello");
  // A timed flush that finds the socket full tries again after a new delay.
  HTStream_write(sender, "again", 5);
  HTStream_flush(sender, HT_FLUSH_LAZY);
  clockMs += 31;
  target.answers = {HT_WOULD_BLOCK};
  // The timed flush still answers HT_OK when the socket refuses the data. The bytes stay buffered,
  // and the attempt at 5062 ms sets a new delay that is over by 5093 ms.
  EXPECT_EQ(HTStream_flush(sender, HT_FLUSH_TIMED), HT_OK);
  EXPECT_EQ(target.data, "hello");
  clockMs += 31;
  EXPECT_EQ(HTStream_flush(sender, HT_FLUSH_TIMED), HT_OK);
  EXPECT_EQ(target.data, "helloagain");
}

// A normal close empties the buffer and closes the target, but HT_IGNORE tells the caller that the
// sender itself lives on. The fixture relies on this when it closes the same pointer again with
// the release flag.
TEST_F(HTBufferSenderTest, CloseKeepsTheSenderUnlessReleased) {
  HTStream_write(sender, "x", 1);
  EXPECT_EQ(HTStream_close(sender, HT_CLOSE_NORMAL), HT_IGNORE);
  EXPECT_EQ(target.data, "x");
  EXPECT_EQ(target.closes, 1);
}

// ---- content buffer ----

#include "HTBuffer.h"

TEST(HTBufferTest, PlainBufferHoldsThenPassesThroughWhenFull) {
  COLLECTOR out;
  HTStream* b = HTBuffer_new(out.stream(), nullptr, HT_BM_PLAIN, 512);
  std::string big(3000, 'x');
  EXPECT_EQ(HTStream_write(b, big.data(), int(big.size())), HT_OK);
  EXPECT_EQ(out.data, big);  // beyond the maximum: straight through
  EXPECT_EQ(HTStream_write(b, "y", 1), HT_OK);
  EXPECT_EQ(out.data, big + "y");  // and it stays transparent
  HTStream_close(b, HT_CLOSE_NORMAL);

  COLLECTOR held;
  // The 200 pieces add up to 690 bytes (10 of 2, 90 of 3 and 100 of 4). With 0 as the limit they
  // are all held, and the close is what sends them, in order.
  b = HTBuffer_new(held.stream(), nullptr, HT_BM_PLAIN, 0);
  std::string sent;
  for (int i = 0; i < 200; i++) {
    std::string piece = std::to_string(i) + ",";
    sent += piece;
    HTStream_write(b, piece.data(), int(piece.size()));
  }
  EXPECT_EQ(held.data, "");
  EXPECT_EQ(HTStream_close(b, HT_CLOSE_NORMAL), HT_OK);
  EXPECT_EQ(held.data, sent);
  EXPECT_EQ(held.closes, 1);
}

TEST(HTBufferTest, DelayModePausesAndPipeModeWaitsForItsFlush) {
  COLLECTOR out;
  HTStream* b = HTBuffer_new(out.stream(), nullptr, HT_BM_DELAY, 100);
  std::string sixty(60, 'a');
  EXPECT_EQ(HTStream_write(b, sixty.data(), 60), HT_OK);
  // This makes 120 bytes for a limit of 100, yet the write is accepted: the limit matters only
  // once another block would be needed. The 300 bytes that follow need one, and from then on even
  // a single byte is answered with HT_PAUSE.
  EXPECT_EQ(HTStream_write(b, sixty.data(), 60), HT_OK);  // fits the first block
  std::string more(300, 'b');
  EXPECT_EQ(HTStream_write(b, more.data(), 300), HT_PAUSE);
  EXPECT_EQ(HTStream_write(b, "c", 1), HT_PAUSE);
  EXPECT_EQ(out.data, "");
  HTStream_close(b, HT_CLOSE_ABORT);

  COLLECTOR piped;
  b = HTBuffer_new(piped.stream(), nullptr, HT_BM_PIPE, 0);
  HTStream_write(b, "kept", 4);
  // In pipe mode a normal close before the flush does nothing and the buffer stays valid, so using
  // b afterwards is intended. The flush hands on what was kept and makes the buffer transparent,
  // and the next close really ends it and its target.
  EXPECT_EQ(HTStream_close(b, HT_CLOSE_NORMAL), HT_OK);  // not flushed yet: stays
  EXPECT_EQ(piped.data, "");
  EXPECT_EQ(piped.closes, 0);
  EXPECT_EQ(HTStream_flush(b, 0), HT_OK);
  EXPECT_EQ(piped.data, "kept");
  HTStream_write(b, "+through", 8);
  EXPECT_EQ(piped.data, "kept+through");
  EXPECT_EQ(HTStream_close(b, HT_CLOSE_NORMAL), HT_OK);
  EXPECT_EQ(piped.closes, 1);
}

// This needs a request with a response, which is why it borrows the decoder fixture. The length, 5
// plus 3, is checked after the close, when the total is known.
TEST_F(HTChunkedTest, CountModeSetsTheLength) {
  COLLECTOR out;
  HTStream* b = HTBuffer_new(out.stream(), request, HT_BM_COUNT, 0);
  HTStream_write(b, "12345", 5);
  HTStream_write(b, "678", 3);
  HTStream_close(b, HT_CLOSE_NORMAL);
  EXPECT_EQ(HTResponse_length(HTRequest_response(request)), 8);
}

// ---- file streams ----

#include "HTFWrite.h"
#include "TempDir.h"

TEST(HTFileStreamTest, SenderWritesAndFlushes) {
  TempDir dir;
  std::string path = dir.file("out");
  FILE* f = fopen(path.c_str(), "w");
  HTHost* host = HTHost_new("file.example", 0);
  HTStream* s = HTANSISender(host, nullptr, f);
  EXPECT_EQ(HTStream_write(s, "abc", 3), HT_OK);
  // The file is read through a second handle while the first is still open. The bytes are visible
  // there only because the sender flushed the C library's buffer after the write.
  FILE* check = fopen(path.c_str(), "r");
  char buffer[8] = {};
  EXPECT_EQ(fread(buffer, 1, 7, check), 3u);  // flushed after the write
  fclose(check);
  EXPECT_EQ(HTStream_close(s, HT_CLOSE_NORMAL), HT_IGNORE);
  EXPECT_EQ(HTStream_close(s, HT_CLOSE_RELEASE), HT_OK);
  // Releasing the sender does not close the FILE. It belongs to whoever opened it, so the test
  // closes it itself.
  fclose(f);
  EXPECT_EQ(HTANSISender(host, nullptr, nullptr), nullptr);
  HTHost_deleteAll();
  HTHost_enableLaunch();
}

TEST_F(HTChunkedTest, FileReceiverFeedsTheReadingTransaction) {
  std::string text = Sample(150000);
  FILE* f = tmpfile();
  fwrite(text.data(), 1, text.size(), f);
  // The writing left the position at the end. The C standard also asks for a repositioning or a
  // flush between writing and reading the same stream.
  rewind(f);
  COLLECTOR out;
  HTNet_setReadStream(net, out.stream());
  HTNet_setEventHandler(net, [](int, void*, int) { return 0; }, nullptr);
  ASSERT_EQ(HTHost_addNet(host, net), HT_PENDING);  // no load function: it waits
  HTHost_read(host, net);                           // the net becomes the reader
  HTStream* r = HTANSIReceiver(host, nullptr, f);
  // The arguments carry no data: the call makes the receiver read the file and feed it to the
  // net's read stream until the end of the file, which it reports as HT_CLOSED.
  EXPECT_EQ(HTStream_write(r, nullptr, 0), HT_CLOSED);
  EXPECT_EQ(out.data, text);
  EXPECT_EQ(HTNet_addRawBytesRead(net, 0), int(text.size()));
  // The read stream points at a local collector, so the link is cut before that object goes out of
  // scope. For the same reason the net leaves the host below, before the fixture deletes both.
  HTNet_setReadStream(net, nullptr);
  HTStream_close(r, HT_CLOSE_NORMAL);
  fclose(f);
  HTHost_removeNet(host, net, HT_LOADED);
  HTNet_setHost(net, nullptr);
}

// ---- multipart ----

#include "HTBound.h"

namespace {
// The content lives outside the part streams because each stream deletes itself when it is closed,
// and the tests look at the parts after that.
std::vector<std::string> parts;
// The base must stay the first member, as the callbacks cast the HTStream pointer back to a PART.
// The part is kept as an index because the vector moves its strings when it grows, which would
// break a pointer.
struct PART {
  HTStream base;
  size_t index;
};
int PartWrite(HTStream* s, const char* b, int n) {
  parts[reinterpret_cast<PART*>(s)->index].append(b, size_t(n));
  return HT_OK;
}
int PartFlush(HTStream*, int) { return HT_OK; }
int PartClose(HTStream* s, int) {
  delete reinterpret_cast<PART*>(s);
  return HT_OK;
}
const HTStreamClass kPartClass = {"Part", PartWrite, PartFlush, PartClose};
// Each part gets a stream of its own, standing in for its MIME parser.
HTStream* NewPart(HTRequest*, void*, HTAtom*, HTAtom*, HTStream*) {
  parts.emplace_back();
  return &(new PART{{&kPartClass}, parts.size() - 1})->base;
}
}  // namespace

// The line end before a boundary belongs to the boundary, so neither part ends in one, even where
// it is a bare line feed. "--XY not a boundary" starts like the marker and must be given back to
// the part in full. The preamble goes to the debug stream, and what follows the closing marker
// goes nowhere.
TEST_F(HTChunkedTest, MultipartSplitsPartsWhereverTheBodyIsCut) {
  HTResponse_addFormatParam(HTRequest_response(request), "boundary", "XYZ");
  HTList* conversions = HTList_new();
  HTConversion_add(conversions, "message/rfc822", "*/*", NewPart, 1.0, 0, 0);
  HTRequest_setConversion(request, conversions, 0);
  const std::string body =
      "preamble\r\n--XYZ\r\nContent-Type: a\r\n\r\npart one\r\n--XY not a boundary\r\n"
      "--XYZ\r\n\r\npart two\n--XYZ--\r\nepilogue --XYZ\r\n";
  for (size_t cut = 0; cut <= body.size(); cut++) {
    parts.clear();
    COLLECTOR debug, out;
    HTRequest_setDebugStream(request, debug.stream());
    HTStream* s = HTBoundary(request, nullptr, HTAtom_for("multipart/mixed"), HTAtom_for("*/*"), out.stream());
    HTStream_write(s, body.data(), int(cut));
    HTStream_write(s, body.data() + cut, int(body.size() - cut));
    HTStream_close(s, HT_CLOSE_NORMAL);
    // The debug collector lives for one round of the loop, so the request must let go of it here.
    HTRequest_setDebugStream(request, nullptr);
    // This is an ASSERT because the next lines index the vector, which would go out of bounds if a
    // part were missing.
    ASSERT_EQ(parts.size(), 2u) << cut;
    EXPECT_EQ(parts[0], "Content-Type: a\r\n\r\npart one\r\n--XY not a boundary") << cut;
    EXPECT_EQ(parts[1], "\r\npart two") << cut;
    EXPECT_EQ(debug.data, "preamble") << cut;
    EXPECT_EQ(out.closes, 1);
  }
  // The request drops the list before it is deleted, since the fixture still uses and deletes the
  // request later.
  HTRequest_setConversion(request, nullptr, 0);
  HTConversion_deleteAll(conversions);
}

// A part whose stream fails at a "!" keeps what came before it.
int RefusingWrite(HTStream* s, const char* b, int n) {
  const char* bang = static_cast<const char*>(memchr(b, '!', size_t(n)));
  // The bytes before the mark are kept although the write fails, so the test can tell a part that
  // was fed correctly up to the failure from one that lost bytes.
  parts[reinterpret_cast<PART*>(s)->index].append(b, bang ? size_t(bang - b) : size_t(n));
  return bang ? HT_ERROR : HT_OK;
}
const HTStreamClass kRefusingClass = {"Refusing", RefusingWrite, PartFlush, PartClose};
HTStream* NewRefusingPart(HTRequest*, void*, HTAtom*, HTAtom*, HTStream*) {
  parts.emplace_back();
  return &(new PART{{&kRefusingClass}, parts.size() - 1})->base;
}

// The failure has to stick: the rest of the body is refused, the third part is never created, and
// a later write with a boundary in it starts no new part either.
TEST_F(HTChunkedTest, MultipartStopsAtAFailedPartWhereverTheBodyIsCut) {
  HTResponse_addFormatParam(HTRequest_response(request), "boundary", "b");
  HTList* conversions = HTList_new();
  HTConversion_add(conversions, "message/rfc822", "*/*", NewRefusingPart, 1.0, 0, 0);
  HTRequest_setConversion(request, conversions, 0);
  const std::string body = "--b\r\none\r\n--b\r\ntwo!x\r\n--b\r\nthree\r\n--b--\r\n";
  for (size_t cut = 0; cut <= body.size(); cut++) {
    parts.clear();
    COLLECTOR out;
    HTStream* s = HTBoundary(request, nullptr, HTAtom_for("multipart/mixed"), HTAtom_for("*/*"), out.stream());
    const int first = HTStream_write(s, body.data(), int(cut));
    const int second = HTStream_write(s, body.data() + cut, int(body.size() - cut));
    EXPECT_EQ(HTStream_write(s, "\r\n--b\r\nlater", 13), HT_ERROR) << cut;
    // The mark stands at offset 18. A cut at 18 leaves it to the second write, so the first still
    // answers HT_OK. From 19 on the first write contains it and fails.
    EXPECT_EQ(first, cut > body.find('!') ? HT_ERROR : HT_OK) << cut;
    EXPECT_EQ(second, HT_ERROR) << cut;
    HTStream_close(s, HT_CLOSE_NORMAL);
    ASSERT_EQ(parts.size(), 2u) << cut;
    EXPECT_EQ(parts[0], "one") << cut;
    EXPECT_EQ(parts[1], "two") << cut;
    EXPECT_EQ(out.closes, 1);
  }
  HTRequest_setConversion(request, nullptr, 0);
  HTConversion_deleteAll(conversions);
}

// A part whose message is complete at a "." answers HT_LOADED from then on,
// as a chunked body after its last chunk does.
int CompletingWrite(HTStream* s, const char* b, int n) {
  // The whole part collected so far is searched and not just the new bytes, so once the mark has
  // been seen each later write answers HT_LOADED as well.
  std::string& part = parts[reinterpret_cast<PART*>(s)->index];
  part.append(b, size_t(n));
  return part.find('.') != std::string::npos ? HT_LOADED : HT_OK;
}
const HTStreamClass kCompletingClass = {"Completing", CompletingWrite, PartFlush, PartClose};
HTStream* NewCompletingPart(HTRequest*, void*, HTAtom*, HTAtom*, HTStream*) {
  parts.emplace_back();
  return &(new PART{{&kCompletingClass}, parts.size() - 1})->base;
}

// HT_LOADED from a part means that its own message is complete, not that the multipart body is.
// The rest of that part still goes to it, the next part is still opened, and the caller sees HT_OK
// throughout.
TEST_F(HTChunkedTest, MultipartGoesOnAfterAPartsMessageIsComplete) {
  HTResponse_addFormatParam(HTRequest_response(request), "boundary", "b");
  HTList* conversions = HTList_new();
  HTConversion_add(conversions, "message/rfc822", "*/*", NewCompletingPart, 1.0, 0, 0);
  HTRequest_setConversion(request, conversions, 0);
  const std::string body = "--b\r\none.\r\nrest\r\n--b\r\ntwo\r\n--b--\r\n";
  const std::vector<std::string> want = {"one.\r\nrest", "two"};
  for (size_t cut = 0; cut <= body.size(); cut++) {
    parts.clear();
    COLLECTOR out;
    HTStream* s = HTBoundary(request, nullptr, HTAtom_for("multipart/mixed"), HTAtom_for("*/*"), out.stream());
    EXPECT_EQ(HTStream_write(s, body.data(), int(cut)), HT_OK) << cut;
    EXPECT_EQ(HTStream_write(s, body.data() + cut, int(body.size() - cut)), HT_OK) << cut;
    EXPECT_EQ(HTStream_close(s, HT_CLOSE_NORMAL), HT_OK) << cut;
    EXPECT_EQ(parts, want) << cut;
    EXPECT_EQ(out.closes, 1);
  }
  HTRequest_setConversion(request, nullptr, 0);
  HTConversion_deleteAll(conversions);
}

// A part that stops once, as a socket writer does: at a chosen byte of all
// the parts' content it takes what comes before, answers "would block" and
// expects the same bytes again; or its close answers "would block" once.
struct STOPPING {
  HTStream base;
  size_t index;
};
size_t stopAt = 0;        // content offset (over all parts) where a write stops
// Counting from 1 leaves 0 free to mean that no close stops.
size_t stopCloseOf = 0;   // 1 + the part whose close stops once
size_t contentSeen = 0;
// While this is not empty a repeat is due. It stays set if the caller never repeats the write,
// which the test checks at the end.
std::string repeatWanted;  // the bytes a stopped write must be given again
size_t repeatTaken = 0;    // of which it took this many
int stops = 0;
std::vector<int> partCloses;
// Example with stopAt 4 after "one" was taken: the write of "\r\ntwo" covers the offsets 3 to 7,
// so the part takes the CR, remembers that 1 byte was taken and answers "would block". The repeat
// must begin with the same 5 bytes. It skips the first and adds the other 4, so each byte is
// stored once.
int StoppingWrite(HTStream* s, const char* b, int n) {
  std::string& part = parts[reinterpret_cast<STOPPING*>(s)->index];
  std::string bytes(b, size_t(n));
  size_t from = 0;
  if (!repeatWanted.empty()) {
    // A repeat brings the same bytes; it goes on after those taken.
    if (bytes.compare(0, repeatWanted.size(), repeatWanted) != 0) return HT_ERROR;
    from = repeatTaken;
    repeatWanted.clear();
  } else if (!stops && contentSeen <= stopAt && stopAt < contentSeen + bytes.size()) {
    repeatTaken = stopAt - contentSeen;
    part += bytes.substr(0, repeatTaken);
    contentSeen += repeatTaken;
    repeatWanted = bytes;
    stops++;
    return HT_WOULD_BLOCK;
  }
  // For a normal write from is 0 and everything is taken. For a repeat it skips the bytes that
  // were stored before the stop.
  part += bytes.substr(from);
  contentSeen += bytes.size() - from;
  return HT_OK;
}
// Only a normal close can be made to stop, and the object has to survive that because the caller
// will close it again. An abort goes through at once and frees it.
int StoppingClose(HTStream* s, int flags) {
  STOPPING* me = reinterpret_cast<STOPPING*>(s);
  if ((flags & HT_CLOSE_NORMAL) && !stops && stopCloseOf == me->index + 1) {
    stops++;
    return HT_WOULD_BLOCK;
  }
  partCloses[me->index]++;
  delete me;
  return HT_OK;
}
const HTStreamClass kStoppingClass = {"Stopping", StoppingWrite, PartFlush, StoppingClose};
HTStream* NewStoppingPart(HTRequest*, void*, HTAtom*, HTAtom*, HTStream*) {
  parts.emplace_back();
  // Keeps this vector in step with the parts, so that one index serves both.
  partCloses.push_back(0);
  return &(new STOPPING{{&kStoppingClass}, parts.size() - 1})->base;
}
// A write repeated, the same bytes, as long as it answers "would block".
int WriteThrough(HTStream* s, const char* bytes, int length) {
  int status;
  // Gives up after 8 tries. The status is then still "would block", so the caller's check fails
  // and the test does not hang.
  int guard = 0;
  while ((status = HTStream_write(s, bytes, length)) == HT_WOULD_BLOCK && ++guard < 8) {
  }
  return status;
}

TEST_F(HTChunkedTest, MultipartTakesEachByteOnceWhereverAPartStops) {
  HTResponse_addFormatParam(HTRequest_response(request), "boundary", "b");
  HTList* conversions = HTList_new();
  HTConversion_add(conversions, "message/rfc822", "*/*", NewStoppingPart, 1.0, 0, 0);
  HTRequest_setConversion(request, conversions, 0);
  // Both parts contain text that begins like a boundary and then turns out not to be one: a CR
  // followed by "-x", and a line feed followed by "--x". The parser must hold such bytes back for
  // a while, and that is where a stop could lose or double them.
  const std::string body = "--b\r\none\r\ntwo\r-x\r\n--b\r\n\r\nthree\n--x\r\n--b--\r\nend";
  const std::vector<std::string> want = {"one\r\ntwo\r-x", "\r\nthree\n--x"};
  const size_t content = want[0].size() + want[1].size();
  // Every place a write can stop, then each part's close stopping once.
  for (size_t stop = 0; stop < content + want.size(); stop++) {
    for (size_t cut = 0; cut <= body.size(); cut++) {
      parts.clear();
      partCloses.clear();
      stops = 0;
      contentSeen = 0;
      repeatWanted.clear();
      // The two parts hold 22 bytes together. Stops 0 to 21 choose a byte of the content, 22 and
      // 23 the close of the first or second part. SIZE_MAX switches off the stop inside a write,
      // since the count cannot get past it.
      stopAt = stop < content ? stop : SIZE_MAX;
      stopCloseOf = stop < content ? 0 : stop - content + 1;
      COLLECTOR out;
      HTStream* s = HTBoundary(request, nullptr, HTAtom_for("multipart/mixed"), HTAtom_for("*/*"), out.stream());
      EXPECT_EQ(WriteThrough(s, body.data(), int(cut)), HT_OK) << stop << " " << cut;
      EXPECT_EQ(WriteThrough(s, body.data() + cut, int(body.size() - cut)), HT_OK) << stop << " " << cut;
      int closed = HTStream_close(s, HT_CLOSE_NORMAL);
      if (closed == HT_WOULD_BLOCK) closed = HTStream_close(s, HT_CLOSE_NORMAL);
      EXPECT_EQ(closed, HT_OK) << stop << " " << cut;
      // Proves that the stop planned for this round really took place, so no combination passes
      // without being tested.
      EXPECT_EQ(stops, 1) << stop << " " << cut;
      EXPECT_TRUE(repeatWanted.empty()) << stop << " " << cut;
      EXPECT_EQ(parts, want) << stop << " " << cut;
      EXPECT_EQ(partCloses, std::vector<int>(want.size(), 1)) << stop << " " << cut;
      EXPECT_EQ(out.closes, 1);
      // The two loops try over a thousand combinations. Leaving at the first failure keeps the
      // report readable.
      if (HasFailure()) break;
    }
    if (HasFailure()) break;
  }
  HTRequest_setConversion(request, nullptr, 0);
  HTConversion_deleteAll(conversions);
}

// Nesting is limited per request by counting the boundary streams still open on it. The loop uses
// up the allowance, and closing the streams, even by an abort, must give it back, which the last
// creation shows.
TEST_F(HTChunkedTest, MultipartNeedsABoundaryAndNestsSixteenDeep) {
  COLLECTOR out;
  // The response has no boundary parameter yet. Without one the parts cannot be found, so the
  // error stream is returned.
  EXPECT_EQ(HTBoundary(request, nullptr, nullptr, HTAtom_for("*/*"), out.stream()), &HTErrorStream);
  HTResponse_addFormatParam(HTRequest_response(request), "boundary", "b");
  std::vector<HTStream*> nested;
  for (int i = 0; i < HT_BOUNDARY_MAX_DEPTH; i++) {
    HTStream* s = HTBoundary(request, nullptr, nullptr, HTAtom_for("*/*"), out.stream());
    EXPECT_NE(s, out.stream());
    nested.push_back(s);
  }
  // One deeper is passed through unparsed.
  EXPECT_EQ(HTBoundary(request, nullptr, nullptr, HTAtom_for("*/*"), out.stream()), out.stream());
  for (HTStream* s : nested) HTStream_close(s, HT_CLOSE_ABORT);
  HTStream* again = HTBoundary(request, nullptr, nullptr, HTAtom_for("*/*"), out.stream());
  EXPECT_NE(again, out.stream());
  HTStream_close(again, HT_CLOSE_ABORT);
}

// ---- traffic logs ----

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

TEST(HTLogTest, LogsAreOffUntilAFolderIsSetThenPrivateAndNew) {
  HTHost* host = HTHost_new("www.Example-1.org", 80);
  EXPECT_EQ(HTHost_logFile(host), nullptr);
  TempDir dir;
  HTHost_setLogFolder(dir.path().c_str());
  FILE* log = HTHost_logFile(host);
  ASSERT_NE(log, nullptr);
  // The log is opened once per host, and a second call returns the same FILE.
  EXPECT_EQ(HTHost_logFile(host), log);
  struct stat st;
  ASSERT_EQ(stat(dir.file("http.log.www.Example-1.org").c_str(), &st), 0);
  // Logs can hold private traffic, so the file must be readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Unusual bytes of a name never reach the file name.
  HTHost* odd = HTHost_new("../x/y z", 80);
  ASSERT_NE(HTHost_logFile(odd), nullptr);
  EXPECT_EQ(stat(dir.file("http.log..._x_y_z").c_str(), &st), 0);

  // A file already there, or a link planted in its place, is not used.
  ASSERT_EQ(symlink("/tmp/elsewhere", dir.file("http.log.planted").c_str()), 0);
  EXPECT_EQ(HTHost_logFile(HTHost_new("planted", 80)), nullptr);
  HTHost_deleteAll();
  HTHost_enableLaunch();
  // The folder is a global setting and the temporary one goes away with this test, so logging is
  // switched off again.
  HTHost_setLogFolder(nullptr);
}

// A header name is matched whole and without regard to case: "cookie" is covered, "X-Cookie" is
// not. The blank line ends the headers, so similar text in the body stays as it is. Line ends are
// kept as they came, including the bare line feed after the proxy line.
TEST(HTLogTest, SecretHeaderValuesAreRedactedWhereverTheTextIsCut) {
  const std::string traffic =
      "GET http://h/ HTTP/1.1\r\nAuthorization: Basic dXNlcjpwYXNz\r\nHost: h\r\n"
      "cookie: a=1; b=2\r\nProxy-Authorization: Digest x\nSet-Cookie: s=3\r\n"
      "X-Cookie: shown\r\n\r\nbody Cookie: shown\r\n";
  const std::string want =
      "GET http://h/ HTTP/1.1\r\nAuthorization: [redacted]\r\nHost: h\r\n"
      "cookie: [redacted]\r\nProxy-Authorization: [redacted]\nSet-Cookie: [redacted]\r\n"
      "X-Cookie: shown\r\n\r\nbody Cookie: shown\r\n";
  HTHost* host = HTHost_new("log.example", 80);
  TempDir dir;
  // Each cut uses a new file and a new sender, because the sender carries its place in the header
  // text from one write to the next. The cuts fall inside names, values and line ends.
  for (size_t cut = 0; cut <= traffic.size(); cut += 3) {
    std::string path = dir.file("log" + std::to_string(cut));
    FILE* f = fopen(path.c_str(), "w");
    HTStream* s = HTLogSender(host, f);
    HTStream_write(s, traffic.data(), int(cut));
    HTStream_write(s, traffic.data() + cut, int(traffic.size() - cut));
    HTStream_close(s, HT_CLOSE_RELEASE);
    // The file is closed before it is read back, so that everything the sender wrote is really in
    // it.
    fclose(f);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), want) << cut;
  }
  HTHost_deleteAll();
  HTHost_enableLaunch();
}
