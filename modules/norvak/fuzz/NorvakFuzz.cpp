// Feeds arbitrary bytes to the parsers of outside input. The first byte picks
// the parser; the rest is the text (cut at its first NUL, as the callers see it).
// A first byte of 0xF0 or more picks the header stream, 0xE0 to 0xEF a whole
// answer (status line, headers, body) read by an HTTP transaction, 0xD0 to
// 0xDF an FTP listing, 0xC0 to 0xC3 FTP control replies, 0xC4 to 0xC7 a
// gopher menu or phone-book answer, 0xC8 to 0xCB WebSocket frames, 0xCC and
// 0xCD news replies with their data, 0xCE and 0xCF news overviews and group
// lists.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <string>
#include <vector>

#include "HTBound.h"
#include "HTChunked.h"
#include "HTLib.h"
#include "HTProtocol.h"
#include "HTTransport.h"
#include "HTEscape.h"
#include "HTFormat.h"
#include "HTList.h"
#include "HTFTP.h"
#include "HTFTPDir.h"
#include "HTGopher.h"
#include "HTNews.h"
#include "HTNewsDir.h"
#include "HTWebSocket.h"
#include "HTAtom.h"
#include "HTHost.h"
#include "HTMIME.h"
#include "HTMIMEHandlers.h"
#include "HTNet.h"
#include "HTRequest.h"
#include "HTResponse.h"
#include "HTParse.h"
#include "HTUtils.h"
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
// A stream that keeps what it is given.
struct SINK {
  HTStream base;
  std::string data;
};
int SinkWrite(HTStream* s, const char* b, int n) {
  reinterpret_cast<SINK*>(s)->data.append(b, size_t(n));
  return 0;
}
int SinkFlush(HTStream*, int) { return 0; }
int SinkClose(HTStream*, int) { return 0; }
const HTStreamClass kSink = {"Sink", SinkWrite, SinkFlush, SinkClose};

// Decodes the body whole and cut at two places: the same bytes, the same
// answer and, for a complete body, the same place where the next response
// begins.
void Chunked(const uint8_t* data, size_t size) {
  if (size < 2) return;
  size_t cutA = data[0], cutB = data[1];
  std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
  HTRequest* request = HTRequest_new();
  HTRequest_setResponse(request, HTResponse_new());
  HTNet* net = HTNet_new();
  HTHost* host = HTHost_new("fuzz", 80);
  HTNet_setRequest(net, request);
  HTNet_setHost(net, host);
  HTRequest_setNet(request, net);
  std::string outputs[2];
  int answers[2];
  size_t nextAt[2] = {0, 0};
  for (int pass = 0; pass < 2; pass++) {
    SINK sink{{&kSink}, {}};
    HTStream* s = HTChunkDecoder(request, nullptr, HTAtom_for("chunked"), &sink.base);
    std::vector<size_t> cuts = {0, body.size()};
    if (pass) cuts = {0, std::min(cutA, body.size()), std::min(cutA + cutB, body.size()), body.size()};
    int answer = 0;
    for (size_t i = 0; i + 1 < cuts.size() && answer == 0; i++) {
      answer = HTStream_write(s, body.data() + cuts[i], int(cuts[i + 1] - cuts[i]));
      if (answer == 200) nextAt[pass] = cuts[i + 1] - size_t(HTHost_remainingRead(host));
    }
    outputs[pass] = sink.data;
    answers[pass] = answer == 200 ? 200 : answer < 0 ? -1 : 0;
    HTStream_close(s, 0);
  }
  if (answers[0] != answers[1]) abort();
  if (answers[0] != -1 && outputs[0] != outputs[1]) abort();
  if (answers[0] == 200 && nextAt[0] != nextAt[1]) abort();
  HTRequest_delete(request);
  HTNet_delete(net);
  HTHost_deleteAll();
}
// Parts that stop once, as a socket writer does: at a chosen byte of all the
// parts' content a write takes what comes before, answers "would block" and
// must be given the same bytes again.
struct STOPPING_PART {
  HTStream base;
  size_t index;
};
std::vector<std::string> stoppedParts;
size_t stopAt = SIZE_MAX, contentSeen = 0, repeatTaken = 0;
std::string repeatWanted;
int StoppingWrite(HTStream* s, const char* b, int n) {
  std::string& part = stoppedParts[reinterpret_cast<STOPPING_PART*>(s)->index];
  std::string bytes(b, size_t(n));
  size_t from = 0;
  if (!repeatWanted.empty()) {
    if (bytes.compare(0, repeatWanted.size(), repeatWanted) != 0) abort();  // not the same bytes again
    from = repeatTaken;
    repeatWanted.clear();
  } else if (contentSeen <= stopAt && stopAt < contentSeen + bytes.size()) {
    repeatTaken = stopAt - contentSeen;
    part += bytes.substr(0, repeatTaken);
    contentSeen += repeatTaken;
    repeatWanted = bytes;
    stopAt = SIZE_MAX;
    return HT_WOULD_BLOCK;
  }
  part += bytes.substr(from);
  contentSeen += bytes.size() - from;
  return HT_OK;
}
int StoppingClose(HTStream* s, int) {
  delete reinterpret_cast<STOPPING_PART*>(s);
  return HT_OK;
}
const HTStreamClass kStoppingPart = {"StoppingPart", StoppingWrite, SinkFlush, StoppingClose};
HTStream* NewStoppingPart(HTRequest*, void*, HTAtom*, HTAtom*, HTStream*) {
  stoppedParts.emplace_back();
  return &(new STOPPING_PART{{&kStoppingPart}, stoppedParts.size() - 1})->base;
}
// A write repeated, the same bytes, while it answers "would block".
int WriteThrough(HTStream* s, const char* bytes, int length) {
  int status, guard = 0;
  while ((status = HTStream_write(s, bytes, length)) == HT_WOULD_BLOCK)
    if (++guard > 2) abort();  // a part stops once: the repeat goes through
  return status;
}

// The parts of a multipart body whole, then cut and with a part stopping
// once at a place chosen from the cut: the same bytes either way.
void MultipartStopped(HTRequest* request, const std::string& body, size_t cut) {
  HTList* conversions = HTList_new();
  HTConversion_add(conversions, "message/rfc822", "*/*", NewStoppingPart, 1.0, 0, 0);
  HTRequest_setConversion(request, conversions, 0);
  std::vector<std::string> outputs[2];
  int answers[2];
  for (int pass = 0; pass < 2; pass++) {
    stoppedParts.clear();
    contentSeen = 0;
    repeatWanted.clear();
    stopAt = pass ? (cut * 31 + body.size()) % (body.size() + 1) : SIZE_MAX;
    SINK sink{{&kSink}, {}};
    HTStream* s = HTBoundary(request, nullptr, HTAtom_for("multipart/mixed"), HTAtom_for("*/*"), &sink.base);
    size_t first = pass ? cut : body.size();
    int a = WriteThrough(s, body.data(), int(first));
    int b = WriteThrough(s, body.data() + first, int(body.size() - first));
    answers[pass] = a < 0 ? a : b;
    int guard = 0;
    while (HTStream_close(s, HT_CLOSE_NORMAL) == HT_WOULD_BLOCK)  // held bytes given at the close stopped
      if (++guard > 2) abort();
    if (!repeatWanted.empty()) abort();  // a stopped write never repeated
    outputs[pass] = stoppedParts;
  }
  if (answers[0] != answers[1] || outputs[0] != outputs[1]) abort();
  HTRequest_setConversion(request, nullptr, 0);
  HTConversion_deleteAll(conversions);
}

// A multipart body with boundary "b", cut at a chosen place: the parts read
// the same bytes either way.
void Multipart(const uint8_t* data, size_t size) {
  if (size < 1) return;
  size_t cut = data[0];
  std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  cut = std::min(cut, body.size());
  HTRequest* request = HTRequest_new();
  HTRequest_setResponse(request, HTResponse_new());
  HTResponse_addFormatParam(HTRequest_response(request), "boundary", "b");
  std::string outputs[2];
  for (int pass = 0; pass < 2; pass++) {
    SINK sink{{&kSink}, {}};
    HTStream* s = HTBoundary(request, nullptr, HTAtom_for("multipart/mixed"), HTAtom_for("*/*"), &sink.base);
    size_t first = pass ? cut : body.size();
    HTStream_write(s, body.data(), int(first));
    HTStream_write(s, body.data() + first, int(body.size() - first));
    HTStream_close(s, 4);
    outputs[pass] = sink.data;
  }
  if (outputs[0] != outputs[1]) abort();
  MultipartStopped(request, body, cut);
  HTRequest_delete(request);
}

// A header block and body read whole and cut at a chosen place: the same
// headers, the same body, the same answer.
void MimeHeaders(const uint8_t* data, size_t size) {
  if (size < 1) return;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t cut = std::min(size_t(data[0]), text.size());
  std::string headers[2], bodies[2];
  int answers[2];
  for (int pass = 0; pass < 2; pass++) {
    HTRequest* request = HTRequest_new();
    HTRequest_setNominalAddress(request, "http://fuzz/a/b");
    HTRequest_setResponse(request, HTResponse_new());
    HTNet* net = HTNet_new();
    HTHost* host = HTHost_new("fuzz", 80);
    HTNet_setRequest(net, request);
    HTNet_setHost(net, host);
    HTRequest_setNet(request, net);
    SINK sink{{&kSink}, {}};
    HTStream* s = HTMIMEConvert(request, nullptr, nullptr, HTAtom_for("*/*"), &sink.base);
    size_t first = pass ? cut : text.size();
    int answer = HTStream_write(s, text.data(), int(first));
    if (answer == 0 && first < text.size()) answer = HTStream_write(s, text.data() + first, int(text.size() - first));
    HTAssocList* cur = HTResponse_header(HTRequest_response(request));
    while (HTAssoc* pair = static_cast<HTAssoc*>(HTList_nextObject(cur)))
      headers[pass] += std::string(HTAssoc_name(pair)) + '\0' + HTAssoc_value(pair) + '\0';
    bodies[pass] = sink.data;
    answers[pass] = answer;
    HTStream_close(s, 0);
    HTRequest_delete(request);
    HTNet_delete(net);
    HTHost_deleteAll();
  }
  if (answers[0] != answers[1]) abort();
  if (answers[0] >= 0 && (headers[0] != headers[1] || bodies[0] != bodies[1])) abort();
}

// An answer read by an HTTP transaction over a socket pair, whole and cut at
// a chosen place: the same result and the same body. Interim answers (1xx)
// are read differently by design when their block ends a read, so only their
// safety is checked.
struct OUTCOME {
  bool done = false;
  int status = 0;
  SINK body{{&kSink}, {}};
};

int Ended(HTRequest* request, HTResponse*, void*, int status) {
  if (OUTCOME* outcome = static_cast<OUTCOME*>(HTRequest_context(request))) {
    outcome->done = true;
    outcome->status = status;
  }
  return 0;
}

// Whether a line of the text looks like a status line with a 1xx code.
bool Interim(const std::string& text) {
  for (size_t line = 0; line < text.size(); line = text.find('\n', line) + 1) {
    size_t p = line;
    while (p < text.size() && static_cast<unsigned char>(text[p]) <= 32) p++;
    if (text.size() - p >= 4 && !strncasecmp(text.c_str() + p, "http", 4)) {
      while (p < text.size() && text[p] != ' ' && text[p] != '\n') p++;
      while (p < text.size() && text[p] == ' ') p++;
      if (p < text.size() && text[p] == '1') return true;
    }
    if (text.find('\n', line) == std::string::npos) break;
  }
  return false;
}

void Exchange(const uint8_t* data, size_t size) {
  if (size < 1) return;
  static bool ready = (HTNet_addAfter(Ended, nullptr, nullptr, HT_ALL, HT_FILTER_LAST), true);
  (void)ready;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t cut = std::min(size_t(data[0]), text.size());
  OUTCOME outcomes[2];
  HTTransport* transport = HTTransport_find(HTProtocol_transport(HTProtocol_find(nullptr, "http")));
  for (int pass = 0; pass < 2; pass++) {
    OUTCOME& outcome = outcomes[pass];
    HTHost_enableLaunch();  // the other harnesses delete every host, which stops launching
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) abort();
    for (int fd : fds) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    HTHost* host = HTHost_new("fuzz", 80);
    HTHost_openChannel(host, fds[0], nullptr, transport, 0);
    HTRequest* request = HTRequest_new();
    HTRequest_setContext(request, &outcome);
    HTRequest_setInputStream(request, &outcome.body.base);
    HTRequest_setFlush(request, 1);
    HTRequest_setNominalAddress(request, "http://fuzz/x");
    HTLaunch(request, 0);
    std::vector<size_t> pieces = {0, pass ? cut : text.size(), text.size()};
    for (size_t i = 0; i + 1 < pieces.size() && !outcome.done; i++) {
      if (pieces[i + 1] > pieces[i] &&
          write(fds[1], text.data() + pieces[i], pieces[i + 1] - pieces[i]) != ssize_t(pieces[i + 1] - pieces[i]))
        abort();
      HTHostDispatch(host, fds[0], HTEvent_READ);
    }
    shutdown(fds[1], SHUT_WR);
    // A server closing: the answer ends, or the transaction waits for a new
    // connection (no resolver here), which the host's deletion ends.
    for (int i = 0; i < 4 && !outcome.done && HTHost_channelSocket(host) == fds[0]; i++)
      HTHostDispatch(host, fds[0], HTEvent_READ);
    HTRequest_setContext(request, nullptr);
    HTRequest_setInputStream(request, nullptr);
    HTHost_deleteAll();
    HTRequest_delete(request);
    close(fds[1]);
  }
  if (Interim(text)) return;
  if (outcomes[0].done != outcomes[1].done || outcomes[0].status != outcomes[1].status) abort();
  if (outcomes[0].status >= 0 && outcomes[0].body.data != outcomes[1].body.data) abort();
}
// An FTP listing of a server type read whole and cut at a chosen place gives
// the same page; every line read alone keeps within its line.
void Listing(const uint8_t* data, size_t size) {
  if (size < 2) return;
  static const int kServers[] = {FTP_GENERIC, FTP_MACHTEN, FTP_UNIX, FTP_VMS,
                                 FTP_TCPC,    FTP_PEPPER,  FTP_NCSA, FTP_WINNT};
  int server = kServers[data[0] % 8];
  char type = (data[0] & 8) ? 'N' : 'L';
  size_t cut = data[1];
  std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  std::string pages[2];
  for (int round = 0; round < 2; round++) {
    SINK sink{{&kSink}, {}};
    HTRequest* request = HTRequest_new();
    HTRequest_setNominalAddress(request, "ftp://h/pub/");
    HTRequest_setInputFormat(request, HTAtom_for("*/*"));
    HTRequest_setInputStream(request, &sink.base);
    HTStream* s = HTFTPDir_new(request, server, type);
    size_t at = round ? std::min(cut, text.size()) : text.size();
    HTStream_write(s, text.data(), int(at));
    HTStream_write(s, text.data() + at, int(text.size() - at));
    HTStream_close(s, HT_CLOSE_NORMAL);
    HTRequest_setInputStream(request, nullptr);
    HTRequest_delete(request);
    pages[round] = sink.data;
  }
  if (pages[0] != pages[1]) abort();
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start).c_str();
    HTFTPEntry entry;
    if (HTFTPParseLine(server, line.c_str(), start == 0, &entry) &&
        (entry.name.empty() || entry.name.size() > line.size() || entry.date.size() > line.size()))
      abort();
    start = end + 1;
  }
}

// Control replies read whole, cut at a chosen place and byte by byte give the
// same replies; each reply's text goes through the address and type readers.
void FtpReplies(const uint8_t* data, size_t size) {
  if (size < 1) return;
  size_t cut = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> results[3];
  for (int round = 0; round < 3; round++) {
    HTFTPReplyReader r;
    HTFTPReplyReader_init(&r);
    size_t piece = round == 0 ? text.size() : round == 1 ? std::max<size_t>(cut, 1) : 1;
    bool failed = false;
    for (size_t at = 0; at < text.size() && !failed; at += piece) {
      std::string chunk = text.substr(at, piece);
      int offset = 0;
      while (offset < int(chunk.size())) {
        int used = 0;
        int status = HTFTPReplyReader_feed(&r, chunk.data() + offset, int(chunk.size()) - offset, &used);
        if (used <= 0 || used > int(chunk.size()) - offset) abort();
        offset += used;
        if (status < 0) {
          results[round].push_back("failed");
          failed = true;
          break;
        }
        if (status == HT_LOADED) {
          if (strlen(r.text) > FTP_REPLY_LINE) abort();
          results[round].push_back(std::to_string(r.code) + " " + r.text);
          unsigned char address[4];
          int port = -1;
          if (HTFTPParsePassive(r.text, address, &port) == HT_OK && (port < 0 || port > 65535)) abort();
          HTFTPServerFromDirectory(r.text, HTFTPServerFromSystem(r.text));
        }
      }
    }
  }
  if (results[0] != results[1] || results[0] != results[2]) abort();
}

// A gopher menu or phone-book answer written whole and cut at a chosen place
// gives the same page.
void Gopher(const uint8_t* data, size_t size) {
  if (size < 1) return;
  bool cso = data[0] & 1;
  size_t cut = data[0] >> 1;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string pages[2];
  for (int round = 0; round < 2; round++) {
    SINK sink{{&kSink}, {}};
    HTRequest* request = HTRequest_new();
    HTRequest_setNominalAddress(request, "gopher://h/1");
    HTRequest_setResponse(request, HTResponse_new());
    HTRequest_setInputFormat(request, HTAtom_for("*/*"));
    HTRequest_setInputStream(request, &sink.base);
    HTStream* s = GopherMenu_new(request, "gopher://h/2?q", cso);
    size_t at = round ? std::min(cut, text.size()) : text.size();
    if (HTStream_write(s, text.data(), int(at)) == HT_OK) HTStream_write(s, text.data() + at, int(text.size() - at));
    HTStream_close(s, HT_CLOSE_NORMAL);
    HTRequest_setInputStream(request, nullptr);
    HTRequest_delete(request);
    pages[round] = sink.data;
  }
  if (pages[0] != pages[1]) abort();
}

// Frames read whole, cut at a chosen place and in pieces of three bytes give
// the same payload, the same answers to control frames and the same end.
void Frames(const uint8_t* data, size_t size) {
  if (size < 1) return;
  size_t cut = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string payload[3], sent[3];
  int ends[3];
  for (int round = 0; round < 3; round++) {
    SINK in{{&kSink}, {}}, out{{&kSink}, {}};
    HTRequest* request = HTRequest_new();
    HTRequest_setResponse(request, HTResponse_new());
    HTStream* sender = HTFramedSender(request, &out.base);
    HTStream* receiver = HTFramedReceiver(request, &in.base);
    HTFramedReceiver_setSender(receiver, sender);
    size_t piece = round == 0 ? text.size() : round == 1 ? std::max<size_t>(cut, 1) : 3;
    int status = HT_OK;
    for (size_t at = 0; at < text.size() && status == HT_OK; at += piece)
      status = HTStream_write(receiver, text.data() + at, int(std::min(piece, text.size() - at)));
    ends[round] = status;
    HTStream_close(receiver, HT_CLOSE_NORMAL);
    HTStream_close(sender, HT_CLOSE_NORMAL);
    HTRequest_delete(request);
    if (in.data.size() > text.size()) abort();
    payload[round] = in.data;
    // Answers carry fresh masks: compare their sizes only.
    sent[round] = std::to_string(out.data.size());
  }
  for (int i = 1; i < 3; i++)
    if (payload[i] != payload[0] || sent[i] != sent[0] || ends[i] != ends[0]) abort();
}
// News replies read whole, cut at a chosen place and in pieces of three
// bytes pass the same data on and stop at the same reply.
void NewsReplies(const uint8_t* data, size_t size) {
  if (size < 1) return;
  size_t cut = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string passed[3];
  int ends[3];
  for (int round = 0; round < 3; round++) {
    SINK sink{{&kSink}, {}};
    HTRequest* request = HTRequest_new();
    HTRequest_setResponse(request, HTResponse_new());
    HTRequest_setInputFormat(request, HTAtom_for("*/*"));
    HTRequest_setInputStream(request, &sink.base);
    HTStream* s = HTNewsStatus_probe(request, "text/plain");
    size_t piece = round == 0 ? text.size() : round == 1 ? std::max<size_t>(cut, 1) : 3;
    int status = HT_OK;
    for (size_t at = 0; at < text.size() && status == HT_OK; at += piece)
      status = HTStream_write(s, text.data() + at, int(std::min(piece, text.size() - at)));
    ends[round] = status;
    HTStream_close(s, HT_CLOSE_NORMAL);
    HTRequest_setInputStream(request, nullptr);
    HTRequest_delete(request);
    if (sink.data.size() > text.size()) abort();
    passed[round] = sink.data;
  }
  for (int i = 1; i < 3; i++)
    if (passed[i] != passed[0] || ends[i] != ends[0]) abort();
}

// An overview (or a group list) written whole and cut at a chosen place
// gives the same page.
void NewsListing(const uint8_t* data, size_t size) {
  if (size < 1) return;
  bool groups = data[0] & 1;
  size_t cut = data[0] >> 1;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string pages[2];
  for (int round = 0; round < 2; round++) {
    SINK sink{{&kSink}, {}};
    HTRequest* request = HTRequest_new();
    const char* address = groups ? "nntp://h/a.*" : "nntp://h/misc.test";
    HTRequest_setNominalAddress(request, address);
    HTRequest_setPhysicalAddress(request, address);
    HTRequest_setResponse(request, HTResponse_new());
    HTRequest_setInputFormat(request, HTAtom_for("*/*"));
    HTRequest_setInputStream(request, &sink.base);
    HTStream* s = groups ? HTNewsList(request, nullptr, nullptr, nullptr, nullptr)
                         : HTNewsGroup(request, nullptr, nullptr, nullptr, nullptr);
    size_t at = round ? std::min(cut, text.size()) : text.size();
    HTStream_write(s, text.data(), int(at));
    HTStream_write(s, text.data() + at, int(text.size() - at));
    HTStream_close(s, HT_CLOSE_NORMAL);
    HTRequest_setInputStream(request, nullptr);
    HTRequest_delete(request);
    pages[round] = sink.data;
  }
  if (pages[0] != pages[1]) abort();
}
}  // namespace

// The whole library, with its converters: a multipart body runs through
// header streams of its own.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  HTLibInit(0);
  // Relative dates of overviews count from a fixed instant: a listing read
  // whole and its cut reading then agree whenever the system clock ticks.
  HTNewsDir_setClock([] { return int64_t(1700000000); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!size) return 0;
  if (data[0] >= 0xC0 && data[0] < 0xCC) {
    int mode = (data[0] - 0xC0) / 4;
    if (mode == 0) FtpReplies(data + 1, size - 1);
    if (mode == 1) Gopher(data + 1, size - 1);
    if (mode == 2) Frames(data + 1, size - 1);
    return 0;
  }
  if (data[0] == 0xCC || data[0] == 0xCD) {
    NewsReplies(data + 1, size - 1);
    return 0;
  }
  if (data[0] == 0xCE || data[0] == 0xCF) {
    NewsListing(data + 1, size - 1);
    return 0;
  }
  if (data[0] >= 0xD0 && data[0] < 0xE0) {  // a range the older parsers' picks gave up
    Listing(data, size);
    return 0;
  }
  if (data[0] >= 0xE0 && data[0] < 0xF0) {
    Exchange(data + 1, size - 1);
    return 0;
  }
  if (data[0] >= 0xF0) {  // above the older parsers' picks
    MimeHeaders(data + 1, size - 1);
    return 0;
  }
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text = text.c_str();
  if (data[0] % 6 == 4) {
    Chunked(data + 1, size - 1);
    return 0;
  }
  if (data[0] % 6 == 5) {
    Multipart(data + 1, size - 1);
    return 0;
  }
  switch (data[0] % 6) {
    case 0: Addresses(text); break;
    case 1: Escapes(text); break;
    case 2: HTParseTimeAt(text.c_str(), 1000); break;
    case 3: Tokens(text); break;
  }
  return 0;
}
