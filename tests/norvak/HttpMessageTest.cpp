// The HTTP message layer without a network: the header stream and its
// handlers reading answers, and the request writers producing requests.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "HTAnchor.h"
#include "HTBufWrt.h"
#include "HTHost.h"
#include "HTLib.h"
#include "HTMIME.h"
#include "HTMIMEParse.h"
#include "HTMethod.h"
#include "HTNet.h"
#include "HTRequest.h"
#include "HTTPReq.h"
#include "PostKit.h"
#include "StreamSupport.h"

namespace {
// Keeps pairs in list order and keeps duplicates, so comparing two of these checks the order and
// number of headers as well as their text.
typedef std::vector<std::pair<std::string, std::string>> HEADERS;

// Drives real request, net and host objects with strings in place of a connection. Feed pushes an
// answer through a header stream and leaves its results in the response, the host, body and
// remaining; Written goes the other way and collects what a request writer sends. A test that
// feeds more than one answer calls Reset in between, so that headers and counts don't carry over.
class HttpMessageTest : public ::testing::Test {
protected:
  // The library is started before any object is made, and Reset comes last because it needs both
  // request and net. The address matters to later tests: relative redirects are resolved against
  // /dir/page.
  void SetUp() override {
    HTLibInit(0);
    request = HTRequest_new();
    HTRequest_setNominalAddress(request, "http://example.org/dir/page");
    HTRequest_setPhysicalAddress(request, "http://example.org/dir/page");
    net = HTNet_new();
    host = HTHost_new("example.org", 80);
    HTNet_setHost(net, host);
    // Request and net are linked in both directions, here and in the next line, so that code
    // holding one can reach the other, and the host through the net.
    HTNet_setRequest(net, request);
    HTRequest_setNet(request, net);
    Reset();
  }
  void TearDown() override {
    HTNet_delete(net);
    HTRequest_delete(request);
    HTLibTerminate();
  }
  // A fresh response and counters, as a new transaction has them.
  void Reset() {
    HTRequest_setResponse(request, HTResponse_new());
    HTNet_clear(net);
    HTRequest_setResponse(request, HTResponse_new());
    // Replacing the collector drops both the bytes gathered so far and any scripted answers left
    // over.
    body = COLLECTOR();
  }
  // Feeds the text in pieces cut at the given offsets; the last answer.
  int Feed(const std::string& text, std::vector<size_t> cuts, int mode = HT_MIME_ALL) {
    HTStream* s = mode == HT_MIME_ALL ? HTMIMEConvert(request, nullptr, nullptr, HTAtoms[HT_ATOM_ANY], body.stream())
                                      : HTMIMEHeader(request, nullptr, nullptr, HTAtoms[HT_ATOM_ANY], body.stream());
    // The end of the text is the final cut, so an empty list gives a single write of everything,
    // and {40} gives bytes 0 to 39 and then the rest.
    cuts.push_back(text.size());
    size_t at = 0;
    int status = HT_OK;
    for (size_t cut : cuts) {
      status = HTStream_write(s, text.data() + at, int(cut - at));
      at = cut;
    }
    // Read before the stream is closed, so that it shows what the last write left unconsumed.
    remaining = HTHost_remainingRead(host);
    HTStream_close(s, HT_CLOSE_ABORT);
    return status;
  }
  HEADERS Headers() {
    HEADERS out;
    HTAssocList* cur = HTResponse_header(HTRequest_response(request));
    // HTList_nextObject advances cur itself, which is why the loop has no step of its own; it ends
    // on null.
    while (HTAssoc* pair = static_cast<HTAssoc*>(HTList_nextObject(cur)))
      out.emplace_back(HTAssoc_name(pair), HTAssoc_value(pair));
    return out;
  }
  HTResponse* Response() { return HTRequest_response(request); }
  // The request line and headers a writer produces for this request.
  std::string Written(int version, int endHeader = 1) {
    COLLECTOR out;
    HTStream* w = HTTPRequest_new(request, out.stream(), endHeader, version);
    EXPECT_EQ(HTStream_flush(w, 0), HT_OK);
    HTStream_close(w, HT_CLOSE_ABORT);
    return out.data;
  }

  HTRequest* request = nullptr;
  HTNet* net = nullptr;
  HTHost* host = nullptr;
  COLLECTOR body;
  // What the host still had unread after the last Feed; -1 until Feed has run.
  int remaining = -1;
};

// One header for each form the parser must cope with: mixed case in the value, a folded line, a
// space before the colon, and no space after it.
const std::string kBlock =
    "Content-Type: Text/HTML; Charset=UTF-8\r\n"
    "X-Folded: first\r\n\tsecond\r\n"
    "Spaced : v1\r\n"
    "Tight:v2\r\n"
    "Content-Length: 10\r\n"
    "\r\n";
// The fold becomes a single space and the space before the colon is dropped. Header values keep
// their case here, although the parsed format and charset come out in lower case.
const HEADERS kExpected = {{"Content-Type", "Text/HTML; Charset=UTF-8"},
                           {"X-Folded", "first second"},
                           {"Spaced", "v1"},
                           {"Tight", "v2"},
                           {"Content-Length", "10"}};
}  // namespace

TEST_F(HttpMessageTest, HeaderBlockInOneBufferSetsTheResponseAndTheBodyLength) {
  // 25 bytes against a Content-Length of 10: the first 10 are body, and the other 15 must stay
  // with the host for the next answer.
  const std::string body25 = "0123456789ABCDEFGHIJKLMNO";
  EXPECT_EQ(Feed(kBlock + body25, {}), HT_LOADED);
  EXPECT_EQ(Headers(), kExpected);
  EXPECT_STREQ(HTAtom_name(HTResponse_format(Response())), "text/html");
  EXPECT_STREQ(HTAssocList_findObject(HTResponse_formatParam(Response()), "charset"), "utf-8");
  EXPECT_EQ(HTResponse_length(Response()), 10);
  EXPECT_EQ(body.data, "0123456789");
  EXPECT_EQ(remaining, 15);
  // Adding zero returns the running total without changing it.
  EXPECT_EQ(HTNet_addBodyBytesRead(net, 0), 10);
}

TEST_F(HttpMessageTest, HeaderBlockSplitAtEveryOffsetGivesTheSameHeaders) {
  const std::string text = kBlock + "0123456789";
  // Stopping short of the full size leaves at least one byte for the second write, so HT_LOADED
  // comes from the write that completes the body.
  for (size_t cut = 1; cut < text.size(); cut++) {
    Reset();
    EXPECT_EQ(Feed(text, {cut}), HT_LOADED) << "cut at " << cut;
    EXPECT_EQ(Headers(), kExpected) << "cut at " << cut;
    EXPECT_EQ(body.data, "0123456789") << "cut at " << cut;
  }
  for (size_t a = 1; a + 1 < kBlock.size(); a += 3) {  // two cuts, and a bare-LF block
    Reset();
    std::string lf = "A: 1\nB:  2\n\nxy";
    // The text is 14 bytes long, so the cut is capped at 13 and the last piece is never empty; a
    // larger offset repeats the cut at 13. Lines ending in a bare LF must parse like CRLF ones,
    // and both spaces after "B:" are dropped.
    Feed(lf, {std::min(a, lf.size() - 1)});
    EXPECT_EQ(Headers(), (HEADERS{{"A", "1"}, {"B", "2"}}));
  }
}

TEST_F(HttpMessageTest, LinesWithoutColon) {
  // The word before a space is the name; a lone word names nothing, wherever
  // the buffers are cut.
  const std::string text = "Solo\r\nWord rest of it\r\nOdd\r\n\r\n";
  for (size_t cut = 1; cut < text.size(); cut++) {
    Reset();
    // The header-only stream is finished at the blank line, so HT_LOADED is expected without any
    // body length. The cuts also fall between CR and LF, where a line end arrives in two writes.
    EXPECT_EQ(Feed(text, {cut}, HT_MIME_HEADER), HT_LOADED);
    EXPECT_EQ(Headers(), (HEADERS{{"Word", "rest of it"}})) << cut;
  }
}

TEST_F(HttpMessageTest, HeadAnswersAndHeaderOnlyBlocksHaveNoBody) {
  // The method decides here: a HEAD answer states the length of a body it doesn't carry, so the 5
  // bytes after the blank line must not be taken as one.
  HTRequest_setMethod(request, METHOD_HEAD);
  EXPECT_EQ(Feed("Content-Length: 5\r\n\r\nhello", {}), HT_LOADED);
  EXPECT_EQ(body.data, "");
  EXPECT_EQ(remaining, 5);  // what follows belongs to the next answer
}

TEST_F(HttpMessageTest, ChunkedBodyDecodesThroughTheTransferCoding) {
  // The headers with their blank line take 30 bytes and the first chunk 10, so the cut at 40 falls
  // exactly between two chunks and the decoder must carry its state across. Decoding stops after
  // the zero chunk, leaving the 4 bytes of NEXT.
  EXPECT_EQ(Feed("Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\nNEXT", {40}), HT_LOADED);
  EXPECT_EQ(body.data, "hello world");
  EXPECT_EQ(remaining, 4);
}

TEST_F(HttpMessageTest, APausedBodyIsTakenOnceWhenTheBufferComesAgain) {
  // The reader refuses its first write. The caller then offers the same whole buffer again,
  // headers included, and the stream must remember how far it got: one header, not two, and 4 body
  // bytes counted, not 8.
  body.answers = {HT_WOULD_BLOCK};
  const std::string text = "Content-Length: 4\r\n\r\nbody";
  HTStream* s = HTMIMEConvert(request, nullptr, nullptr, HTAtoms[HT_ATOM_ANY], body.stream());
  EXPECT_EQ(HTStream_write(s, text.data(), int(text.size())), HT_WOULD_BLOCK);
  EXPECT_EQ(HTStream_write(s, text.data(), int(text.size())), HT_LOADED);
  HTStream_close(s, HT_CLOSE_ABORT);
  EXPECT_EQ(body.data, "body");
  EXPECT_EQ(HTNet_addBodyBytesRead(net, 0), 4);
  EXPECT_EQ(Headers().size(), 1u);
}

TEST_F(HttpMessageTest, OversizedHeaderBlocksFail) {
  EXPECT_EQ(Feed("X: " + std::string(HT_MIME_LINE_MAX + 10, 'a') + "\r\n\r\n", {}), HT_MIME_TOO_LARGE);
  Reset();
  std::string many;
  // The loop includes the limit itself, so the block has one header more than allowed while each
  // line stays short.
  for (int i = 0; i <= HT_MIME_HEADERS_MAX; i++) many += "H" + std::to_string(i) + ": v\r\n";
  EXPECT_EQ(Feed(many + "\r\n", {}), HT_MIME_TOO_LARGE);
}

TEST_F(HttpMessageTest, HandlersSetTheResponseAndTheHost) {
  HTHost_setVersion(host, HT_HTTP_10);
  // One block exercises many handlers at once; the lower-case first name shows that case doesn't
  // matter. The zero length at the end means no body is awaited.
  Feed("content-encoding: gzip, deflate\r\n"
       "Location: ../other?x=1\r\n"
       "Keep-Alive: timeout=3, max=5\r\n"
       "Pragma: no-cache\r\n"
       "WWW-Authenticate: Basic realm=\"Sesame\"\r\n"
       "Allow: GET, HEAD, BREW\r\n"
       "Server: tester/1.0 extra\r\n"
       "Retry-After: 120\r\n"
       "Connection: close, x-private\r\n"
       "Content-Length: 0\r\n\r\n",
       {});
  HTResponse* r = Response();
  std::vector<std::string> codings;
  HTList* cur = HTResponse_encoding(r);
  while (HTAtom* a = static_cast<HTAtom*>(HTList_nextObject(cur))) codings.insert(codings.begin(), HTAtom_name(a));
  EXPECT_EQ(codings, (std::vector<std::string>{"gzip", "deflate"}));  // the list keeps the newest first
  // Resolved against /dir/page: ".." leaves /dir, giving /other, and the query is kept.
  EXPECT_STREQ(HTResponse_redirection(r), "http://example.org/other?x=1");
  EXPECT_EQ(HTHost_reqsPerConnection(host), 5);
  EXPECT_EQ(HTResponse_isCachable(r), HT_NO_CACHE);
  EXPECT_STREQ(HTResponse_scheme(r), "Basic");
  EXPECT_STREQ(HTAssocList_findObject(HTResponse_challenge(r), "Basic"), "realm=\"Sesame\"");
  // BREW is not a known method and adds no bit, but it doesn't spoil the two before it.
  EXPECT_EQ(HTResponse_allow(r), uint32_t(METHOD_GET | METHOD_HEAD));
  EXPECT_STREQ(HTHost_server(host), "tester/1.0");
  EXPECT_GT(HTResponse_retryTime(r), 0);
  // The close token marks the host as ending its connection, while the unknown x-private token is
  // still recorded in the response.
  EXPECT_TRUE(HTHost_isTerminal(host));
  EXPECT_NE(HTAssocList_findObject(HTResponse_connection(r), "x-private"), nullptr);
}

TEST_F(HttpMessageTest, RefreshRedirectsOnlyWithAnAddress) {
  // A delay alone asks for a reload of the same page, so it must not leave a redirection behind.
  Feed("Refresh: 5\r\n\r\n", {}, HT_MIME_HEADER);
  EXPECT_EQ(HTResponse_redirection(Response()), nullptr);
  Reset();
  Feed("Refresh: 0; url=/next\r\n\r\n", {}, HT_MIME_HEADER);
  EXPECT_STREQ(HTResponse_redirection(Response()), "http://example.org/next");
}

TEST_F(HttpMessageTest, ParserSetMatchesNamesWithoutCaseAndTemplates) {
  EXPECT_EQ(HTMIMEParser_hash("Content-Length"), HTMIMEParser_hash("content-length"));
  // Static, because a lambda that converts to a plain function pointer can't capture a local
  // variable.
  static int calls = 0;
  HTParserCallback* count = [](HTRequest*, HTResponse*, char*, char*) { return ++calls, 7; };
  HTMIMEParser_addRegex("x-test-*", 0, count);
  int found = 0;
  // Arrays rather than literals, since the callback takes writable char pointers.
  char name[] = "X-Test-Thing", value[] = "v";
  // Dispatch passes on the callback's own result, here 7. Found is what tells "no handler" apart
  // from a handler that returned 0.
  EXPECT_EQ(HTMIMEParser_dispatch(request, name, value, &found), 7);
  EXPECT_EQ(found, 1);
  char other[] = "X-Other";
  EXPECT_EQ(HTMIMEParser_dispatch(request, other, value, &found), 0);
  EXPECT_EQ(found, 0);
  HTMIMEParser_delete("x-test-*");
  EXPECT_EQ(HTMIMEParser_dispatch(request, name, value, &found), 0);
  EXPECT_EQ(found, 0);
  // Still one call, so neither the unmatched name nor the deleted template reached the callback.
  EXPECT_EQ(calls, 1);
}

// ---- the request writers ----

TEST_F(HttpMessageTest, RequestLineAndHostCarryPathQueryAndPort) {
  HTRequest_setNominalAddress(request, "http://h:8080/p?q");
  HTRequest_setPhysicalAddress(request, "http://h:8080/p?q");
  std::string text = Written(HT_HTTP_11);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(text.rfind("GET /p?q HTTP/1.1\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("\r\nHost: h:8080\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("User-Agent"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
  // User-Agent is sent only once the request asks for it, as the check before this one shows.
  HTRequest_addRqHd(request, HT_C_USER_AGENT);
  EXPECT_NE(Written(HT_HTTP_11).find("\r\nUser-Agent: UNKNOWN\r\n"), std::string::npos);
  EXPECT_EQ(Written(HT_HTTP_10).rfind("GET /p?q HTTP/1.0\r\n", 0), 0u);
  // The oldest form is a bare line with no version, no headers and no blank line.
  EXPECT_EQ(Written(HT_HTTP_09), "GET /p?q\r\n");
}

TEST_F(HttpMessageTest, WriterDetails) {
  // OPTIONS on the root path asks about the server as a whole and is written as "*"; with any
  // other path it names that resource.
  struct CASE {
    int method;
    const char* address;
    const char* wanted;
  } cases[] = {
      {METHOD_OPTIONS, "http://h/", "OPTIONS * HTTP/1.1\r\n"},
      {METHOD_OPTIONS, "http://h/x", "OPTIONS /x HTTP/1.1\r\n"},
      {METHOD_DELETE, "http://h/d", "DELETE /d HTTP/1.1\r\n"},
  };
  for (const CASE& c : cases) {
    HTRequest_setMethod(request, c.method);
    // Only the physical address changes between cases, so the path in the request line must come
    // from it.
    HTRequest_setPhysicalAddress(request, c.address);
    EXPECT_EQ(Written(HT_HTTP_11).rfind(c.wanted, 0), 0u) << c.wanted;
  }
  HTRequest_setMethod(request, METHOD_GET);
  // A space can't stand in a header name and becomes an underscore; the tab in the value becomes a
  // space.
  HTRequest_addExtraHeader(request, "a b", "x\ty");
  HTLib_setLanguage("fi");
  HTRequest_setInputFormat(request, HTAtom_for("www/void"));
  std::string text = Written(HT_HTTP_11);
  EXPECT_NE(text.find("\r\na_b: x y\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\nAccept-Language: fi;q=0.99\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Accept:"), std::string::npos) << text;
  HTRequest_setInputFormat(request, HTAtom_for("*/*"));
  EXPECT_NE(Written(HT_HTTP_11).find("\r\nAccept: */*\r\n"), std::string::npos);
}

TEST_F(HttpMessageTest, BodyOfUnknownLengthIsSentChunked) {
  HTRequest_setMethod(request, METHOD_POST);
  HTAnchor* anchor = HTAnchor_new();
  // A length of -1 stands for unknown. No Content-Length can then be sent, so the body has to be
  // chunked for its end to be seen.
  HTAnchor_setLength(anchor, -1);
  HTAnchor_setFormat(anchor, HTAtom_for("text/plain"));
  HTRequest_setEntityAnchor(request, anchor);
  COLLECTOR out;
  // The inner writer leaves the header block open (0) and the outer one adds the entity headers
  // and ends it (1). If both ended it, the entity headers would land in the body.
  HTStream* w = HTMIMERequest_new(request, HTTPRequest_new(request, out.stream(), 0, HT_HTTP_11), 1);
  EXPECT_EQ(HTStream_write(w, "hello", 5), HT_OK);
  // The normal close is what sends the final zero chunk.
  EXPECT_EQ(HTStream_close(w, HT_CLOSE_NORMAL), HT_OK);
  EXPECT_EQ(out.data.rfind("POST /dir/page HTTP/1.1\r\n", 0), 0u) << out.data;
  size_t headersEnd = out.data.find("\r\n\r\n");
  ASSERT_NE(headersEnd, std::string::npos);
  // The extra 2 keeps the CRLF of the last header, so that a search for a whole line also finds
  // the last one.
  std::string headers = out.data.substr(0, headersEnd + 2);
  EXPECT_NE(headers.find("\r\nTransfer-Encoding: chunked\r\n"), std::string::npos) << headers;
  EXPECT_NE(headers.find("\r\nContent-Type: text/plain\r\n"), std::string::npos) << headers;
  EXPECT_EQ(out.data.substr(headersEnd + 4), "5\r\nhello\r\n0\r\n\r\n");
}

namespace {
// A socket that takes a set number of writes, then is full ("would block",
// nothing kept) until given room again.
struct FULL_SOCKET {
  // Must stay the first member: Write casts the stream pointer it is given back to the whole
  // struct.
  HTStream base{&kClass};
  std::string data;
  int room = 0;  // writes taken before it is full; -1: never full
  int refused = 0;
  static int Write(HTStream* s, const char* bytes, int length) {
    FULL_SOCKET* me = reinterpret_cast<FULL_SOCKET*>(s);
    if (me->room == 0) {
      me->refused++;
      return HT_WOULD_BLOCK;
    }
    // With room for 1, this write is taken and the next is refused; -1 is never counted down, so
    // it stays unlimited.
    if (me->room > 0) me->room--;
    me->data.append(bytes, size_t(length));
    return HT_OK;
  }
  static int Flush(HTStream*, int) { return HT_OK; }
  // Nothing to free, as the tests keep this object on the stack.
  static int Close(HTStream*, int) { return HT_IGNORE; }
  static constexpr HTStreamClass kClass = {"FullSocket", Write, Flush, Close};
};
}  // namespace

// Header blocks around the limits, written through the buffered sender onto
// a socket that is full: one that fits what the sender may hold is taken
// whole, one that does not is taken in pieces, the writer's flush repeated
// as a channel's write events do, each byte once and in order; a block
// past the limit (entity headers counted) is refused before any byte goes.
TEST_F(HttpMessageTest, HeaderBlocksThroughAFullSocketGoOutOnceOrAreRefusedWhole) {
  const size_t kMax = HT_HEADER_BLOCK_MAX;
  // The most the sender may hold while its target is full. Holding 1000 less than this, it has
  // 1000 bytes of room, so a block of 2000 can't be taken whole and must go in pieces.
  const size_t kSenderMax = HT_BUFFER_DEFAULT + HT_BUFFER_GROWTH_MAX;
  struct CASE {
    const char* what;
    size_t size;  // the whole header block
    size_t held;  // bytes already in the sender (an earlier pipelined request)
    bool post;
    bool pieces;
  } cases[] = {
      {"2 KB, an empty sender", 2000, 0, false, false},
      {"at the limit, an empty sender", kMax, 0, false, false},
      {"2 KB behind a sender all but full", 2000, kSenderMax - 1000, false, true},
      {"one under the limit behind 600 KB", kMax - 1, 600000, false, true},
      {"at the limit behind 600 KB", kMax, 600000, false, true},
      {"a POST at the limit behind 600 KB", kMax, 600000, true, true},
      {"one past the limit", kMax + 1, 0, false, false},
      {"a POST one past the limit with its entity headers", kMax + 1, 0, true, false},
      {"3 MB behind 600 KB", 3u << 20, 600000, false, false},
  };
  HTAnchor* entity = HTAnchor_new();
  // The entity's length is known, so the body follows as plain bytes and not in chunks; it has to
  // match the "hello" written at the end.
  HTAnchor_setLength(entity, 5);
  HTAnchor_setFormat(entity, HTAtom_for("text/plain"));
  HTRequest_setEntityAnchor(request, entity);
  for (const CASE& c : cases) {
    HTRequest_setMethod(request, c.post ? METHOD_POST : METHOD_GET);
    auto writerOn = [&](HTStream* target) {
      return c.post ? HTMIMERequest_new(request, HTTPRequest_new(request, target, 0, HT_HTTP_11), 1)
                    : HTTPRequest_new(request, target, 1, HT_HTTP_11);
    };
    // The block with an empty value sizes the value that makes it c.size.
    HTRequest_deleteExtraHeaderAll(request);
    HTRequest_addExtraHeader(request, "X-Fill", "");
    COLLECTOR probe;
    HTStream* w = writerOn(probe.stream());
    ASSERT_EQ(HTStream_flush(w, 0), HT_OK) << c.what;
    HTStream_close(w, HT_CLOSE_ABORT);
    // Strictly smaller, so the subtraction that follows can't wrap round and the value is never
    // empty.
    ASSERT_LT(probe.data.size(), c.size) << c.what;
    // If the block with an empty value took 150 bytes, the 2000 byte case would get a value of
    // 1850.
    const std::string value = PatternedValue(c.size - probe.data.size());
    HTRequest_deleteExtraHeaderAll(request);
    HTRequest_addExtraHeader(request, "X-Fill", value.c_str());
    std::string block = probe.data;
    // The 8 skips "X-Fill: ", so the value lands where the writer will put it.
    block.insert(block.find("X-Fill: ") + 8, value);
    ASSERT_EQ(block.size(), c.size) << c.what;

    // Starts with no room, so the held bytes stay in the sender and the block has to queue behind
    // them.
    FULL_SOCKET socket;
    HTStream* sender = HTBufferSender(host, -1, nullptr);
    HTBufferSender_setTarget(sender, &socket.base);
    const std::string held = PatternedBody(c.held);
    ASSERT_EQ(HTStream_write(sender, held.data(), int(held.size())), HT_OK) << c.what;
    w = writerOn(sender);
    // An empty write sends the block without flushing the sender.
    int status = HTStream_write(w, nullptr, 0);
    int rounds = 0;
    // The bound turns a writer that never finishes into a failed check instead of a hang. A
    // refused block has another status and never enters the loop.
    for (; status == HT_WOULD_BLOCK && rounds < 100000; rounds++) {
      socket.room = 1;  // one write taken, then full again
      status = HTStream_write(w, nullptr, 0);
    }
    // From here on the socket takes everything, so the flushes below can empty the sender.
    socket.room = -1;
    if (c.size > kMax) {
      EXPECT_EQ(status, HT_HEADERS_TOO_LARGE) << c.what;
      EXPECT_EQ(HTStream_flush(w, 0), HT_HEADERS_TOO_LARGE) << c.what;  // and stays refused
      EXPECT_EQ(HTStream_flush(sender, 0), HT_OK) << c.what;
      // Only the earlier request's bytes arrive; even a first piece of the refused block would
      // show up here.
      EXPECT_TRUE(socket.data == held) << c.what << ": " << socket.data.size() << " bytes sent";
    } else {
      EXPECT_EQ(status, HT_OK) << c.what;
      // Repeats are required when the block doesn't fit and forbidden when it does, so a needless
      // split fails as well.
      EXPECT_EQ(rounds > 0, c.pieces) << c.what << ": " << rounds << " repeats";
      EXPECT_EQ(HTStream_flush(w, 0), HT_OK) << c.what;
      std::string wanted = held + block;
      EXPECT_EQ(socket.data.size(), wanted.size()) << c.what;
      EXPECT_TRUE(socket.data == wanted) << c.what << ": first difference at " << FirstDifference(socket.data, wanted);
      if (c.post) {  // the body follows the block
        EXPECT_EQ(HTStream_write(w, "hello", 5), HT_OK) << c.what;
        EXPECT_EQ(HTStream_flush(w, 0), HT_OK) << c.what;
        EXPECT_EQ(socket.data.substr(wanted.size()), "hello") << c.what;
      }
    }
    // The writer is closed first because it writes to the sender.
    HTStream_close(w, HT_CLOSE_ABORT);
    HTStream_close(sender, HT_CLOSE_RELEASE);
  }
  HTRequest_deleteExtraHeaderAll(request);
}

// A multipart answer read by the full header stream: each part's headers
// and body are read by a header stream of its own into a response of its
// own (a part's length or type never changes the message's), and the body
// that reaches the reader is the same however the buffers are cut, on a
// persistent connection too (where a part without type or length must not
// end the whole answer after its headers).
TEST_F(HttpMessageTest, MultipartAnswerIsTheSameWhereverItIsCut) {
  // The second part claims 3 bytes but has 8, and the third has no headers at all. The boundary
  // alone must decide where a part ends.
  const std::string parts =
      "preamble\r\n--b\r\nContent-Type: text/plain\r\n\r\npart one\r\n--b\r\nX-A: y\r\nContent-Length: 3\r\n\r\npart two\r\n"
      "--b\r\n\r\nthree\r\n--b--\r\n";
  for (bool persistent : {false, true}) {
    for (bool announced : {true, false}) {
      // Without an announced length nothing says where the answer stops, so NEXT is added only
      // when there is one.
      const std::string text = "Content-Type: multipart/mixed; boundary=b\r\n" +
                               (announced ? "Content-Length: " + std::to_string(parts.size()) + "\r\n" : "") +
                               "\r\n" + parts + (announced ? "NEXT" : "");
      for (size_t cut = 1; cut < text.size(); cut++) {
        Reset();
        HTHost_setMode(host, persistent ? HT_TP_PERSISTENT : HT_TP_SINGLE);
        int status = Feed(text, {cut});
        const std::string where = std::to_string(persistent) + std::to_string(announced) + " cut " + std::to_string(cut);
        // HT_LOADED is expected even if the cut falls inside NEXT, so a write after the answer is
        // complete must report it again. Without a length the stream can only say HT_OK.
        EXPECT_EQ(status, announced ? HT_LOADED : HT_OK) << where;
        // The preamble is dropped, as is the line end before each boundary, and "part two" arrives
        // whole despite its stated length.
        EXPECT_EQ(body.data, "part onepart twothree") << where;
        // Counts the message's own headers; one leaked from a part would raise it.
        EXPECT_EQ(Headers().size(), announced ? 2u : 1u) << where;
        EXPECT_STREQ(HTAtom_name(HTResponse_format(Response())), "multipart/mixed") << where;
        if (announced) {
          // Only the last buffer counts. A cut at or before NEXT leaves all 4 of its bytes there,
          // while a cut one byte before the end leaves 1.
          EXPECT_EQ(remaining, cut <= text.size() - 4 ? 4 : int(text.size() - cut)) << where;
        }
      }
    }
  }
}
