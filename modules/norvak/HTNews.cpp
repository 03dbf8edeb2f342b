/*
 * Speaks the news protocol for a request: fetches an article, a group's contents or the list of
 * groups, or posts an article. NewsEvent is a state machine over one NEWS record; it returns when
 * a read or write would block and goes on from the stored state at the next event. The reply
 * stream parses status lines into that record and passes the data after them on without its
 * dot-stuffing, while the posting stream adds the stuffing. A request ends in HTNewsCleanup, which
 * frees both the record and the net, so neither may be touched after it.
 */
#include "HTNews.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "HTAtom.h"
#include "HTBuffer.h"
#include "HTEscape.h"
#include "HTFormat.h"
#include "HTHost.h"
#include "HTLib.h"
#include "HTMethod.h"
#include "HTNet.h"
#include "HTNewsDir.h"
#include "HTParse.h"
#include "HTRequest.h"
#include "HTResponse.h"
#include "HTString.h"
#include "HTTCP.h"
#include "HTTPReq.h"
#include "HTTrace.h"
#include "HTUser.h"
#include "HTUtils.h"

namespace {
// 0 means no limit: NS_GROUP narrows the range only for a positive value.
int MaxArticles = 0;

enum NEWS_STATE {
  NS_BEGIN = 0,
  NS_CACHE = 1,
  NS_CONNECT = 2,
  NS_GREETING = 3,
  NS_CHOOSE = 4,
  NS_ARTICLE = 5,
  NS_LIST = 6,
  NS_GROUP = 7,
  NS_OVERVIEW = 8,
  NS_HEADS = 9,
  NS_POST = 10,
  NS_BODY = 11,
  NS_NO_DATA = -1,
  NS_DONE = -2,
  NS_ERROR = -3,
};

// Holds strings, so it is made with new and freed with delete: by HTNewsCleanup for a request, by
// the reply stream for a probe.
struct NEWS {
  std::string command;
  int repcode = 0;
  std::string reply;
  int state = NS_BEGIN;
  HTAtom* format = nullptr;  // what a 2xx reply's data is
  std::string name;
  // Set while a command is out and its reply has not been read to the end, so that Exchange does
  // not send it again at each event.
  bool sent = false;
  int first = 0, last = 0, total = 0, current = 0;
  bool fresh = false;     // a new connection: the greeting comes first
  bool bodyDone = false;  // the article has been handed over
  HTStream* post = nullptr;
  HTNet* net = nullptr;
  HTRequest* request = nullptr;
};

bool Positive(int code) { return code / 100 == 2; }

// ---- the reply reader ----

// Where the data of a reply stands: its end is a line holding only ".", and
// a line starting with "." had one more put before it.
enum DATA_STATE { D_MID, D_START, D_DOT, D_DOT_CR };

struct NEWSSTATUS {
  // Must stay the first member, since the stream calls cast the HTStream pointer back to this
  // type. The record comes from calloc, so zero has to be a valid start for each field.
  HTStream base;
  HTRequest* request;
  NEWS* news;
  HTHost* host;
  bool ownsNews;  // a probe's record
  bool afterCR;
  bool transparent;
  bool overlong;  // the rest of a cut line is skipped
  // The extra byte is for the terminator ScanResponse writes when a line fills the buffer to the
  // limit.
  char buffer[NEWS_STATUS_LINE + 1];
  int fill;
  HTStream* target;
  int data;
  int skip;  // bytes of a refused buffer already handled, skipped when it comes again
};

// A complete reply line: its code, and the data stack when data follows.
int ScanResponse(NEWSSTATUS* me) {
  me->buffer[me->fill] = '\0';
  NEWS* news = me->news;
  news->repcode = HT_isDigit(static_cast<unsigned char>(me->buffer[0])) ? atoi(me->buffer) : 0;
  // Skips the three-digit code and the space: "211 3 10 12 misc" leaves "3 10 12 misc" for
  // GroupNumbers. A line that does not start with a digit has code 0, which Positive rejects.
  news->reply = me->fill > 4 ? me->buffer + 4 : "";
  me->fill = 0;
  me->afterCR = false;
  HTTRACE(SHOW_PROTOCOL_TRACE, "News Rx..... %s\n", me->buffer);
  // HT_LOADED says only that the line was read; the caller looks at transparent to see whether
  // data follows. A refusal has none, even when the command expected some.
  if (!news->format || !Positive(news->repcode)) return HT_LOADED;
  // Successive data blocks (article heads) go to one stack.
  if (!me->target) {
    me->target = HTStreamStack(news->format, HTRequest_inputFormat(me->request), HTRequest_inputStream(me->request),
                               me->request, 1);
    if (!me->target) return HT_ERROR;
  }
  me->transparent = true;
  me->data = D_START;
  return HT_LOADED;
}

// Passes the data bytes from `at`, unstuffed; 200 once the end line is in.
int Data(NEWSSTATUS* me, const char* bytes, int length, int at) {
  std::string out;
  // Works on a copy of the state, so that a refused write leaves me->data as it was and the same
  // bytes can be parsed again. As an example, "..a\r\n.\r\n" from D_START: the first dot is
  // dropped, ".a\r\n" goes out, and the lone dot with its line end stops the loop.
  int data = me->data;
  int i = at;
  bool ended = false;
  while (i < length && !ended) {
    char c = bytes[i];
    switch (data) {
      case D_MID:
        out += c;
        i++;
        if (c == '\n') data = D_START;
        break;
      case D_START:
        i++;
        if (c == '.') {
          data = D_DOT;
        } else {
          out += c;
          data = c == '\n' ? D_START : D_MID;
        }
        break;
      case D_DOT:
        if (c == '\r') {
          data = D_DOT_CR;
          i++;
        } else if (c == '\n') {
          ended = true;
          i++;
        } else {
          data = D_MID;  // the stuffed dot is dropped; this byte is the line's
        }
        break;
      case D_DOT_CR:
        if (c == '\n') {
          ended = true;
          i++;
        } else {
          // The dot was stuffing after all, so the CR held back belongs to the line; the current
          // byte is looked at again in D_MID.
          out += '\r';
          data = D_MID;
        }
        break;
    }
  }
  int status = out.empty() ? HT_OK : HTStream_write(me->target, out.data(), int(out.size()));
  if (status == HT_WOULD_BLOCK || status == HT_PAUSE) {
    me->skip = at;  // the reply line is read; the data comes again
    return status;
  }
  // Kept between calls, because the end line may be split over two buffers.
  me->data = data;
  if (status < 0) return status;
  if (!ended) {
    HTHost_setRemainingRead(me->host, 0);
    return HT_OK;
  }
  me->transparent = false;
  // What lies behind the end line belongs to the next reply, so the host is told to keep those
  // bytes.
  HTHost_setRemainingRead(me->host, length - i);
  return status > 0 && status != HT_LOADED ? status : HT_LOADED;
}

int NewsStatus_write(HTStream* stream, const char* bytes, int length) {
  NEWSSTATUS* me = reinterpret_cast<NEWSSTATUS*>(stream);
  int i = 0;
  // The same buffer is offered again after a refusal. Its reply line has been scanned already, and
  // reading it twice would take it for data.
  if (me->skip) {
    i = me->skip <= length ? me->skip : 0;
    me->skip = 0;
  }
  while (i < length) {
    // The rest of a cut line is neither a reply nor data.
    if (me->overlong) {
      if (bytes[i++] == '\n') me->overlong = false;
      continue;
    }
    if (me->transparent) return Data(me, bytes, length, i);
    char c = bytes[i++];
    bool end = false;
    // afterCR stays set until ScanResponse clears it, so what stands between a CR and the next LF
    // is dropped: "200 a\rb\n" is read as "200 a".
    if (c == '\r') {
      me->afterCR = true;
      continue;
    }
    if (c == '\n') {
      end = true;
    } else if (me->afterCR) {
      continue;  // a lone CR spoils the byte after it
    } else {
      me->buffer[me->fill++] = c;
      // A line that reaches the limit is scanned as it stands; overlong then makes the loop
      // swallow the rest up to its LF, also across buffers.
      if (me->fill == NEWS_STATUS_LINE) {
        end = true;
        me->overlong = true;
      }
    }
    if (!end) continue;
    int status = ScanResponse(me);
    if (status != HT_LOADED) return status;
    // The data may begin in this same buffer, so the loop goes on and hands the rest to Data.
    if (me->transparent) continue;
    HTHost_setRemainingRead(me->host, length - i);
    return HT_LOADED;
  }
  return HT_OK;
}

int NewsStatus_flush(HTStream* stream, int flags) {
  NEWSSTATUS* me = reinterpret_cast<NEWSSTATUS*>(stream);
  return me->target ? HTStream_flush(me->target, flags) : HT_OK;
}

int NewsStatus_close(HTStream* stream, int flags) {
  NEWSSTATUS* me = reinterpret_cast<NEWSSTATUS*>(stream);
  if (me->target) {
    int status = HTStream_close(me->target, flags);
    // The stream stays alive here so that the close can be called again; otherwise the record is
    // freed whatever the target answered.
    if ((flags & HT_CLOSE_NORMAL) && status == HT_WOULD_BLOCK) return status;
  }
  if (me->ownsNews) delete me->news;
  free(me);
  return HT_OK;
}

const HTStreamClass NewsStatusClass = {"NewsStatus", NewsStatus_write, NewsStatus_flush, NewsStatus_close};

HTStream* HTNewsStatus_new(HTRequest* request, NEWS* news, HTHost* host) {
  NEWSSTATUS* me = static_cast<NEWSSTATUS*>(calloc(1, sizeof(NEWSSTATUS)));
  if (!me) return &HTErrorStream;
  me->base.isa = &NewsStatusClass;
  me->request = request;
  me->news = news;
  me->host = host;
  return &me->base;
}

// ---- the posting stream ----

struct NEWSPOST {
  HTStream base;
  HTStream* target;
  HTRequest* request;
  // Set once a write has been accepted; until then the From line is still to be put in front.
  bool transparent;
  bool lineStart;
  bool finished;
};

// The From line of the user's address, or nothing when it is missing, too
// long or not one printable line.
std::string FromLine(HTRequest* request) {
  const char* email = HTUserProfile_email(HTRequest_userProfile(request));
  if (!email || !*email || strlen(email) > NEWS_FROM_MAX) return "";
  // A CR or LF in the address would start a header line of its own, so an address with a control
  // byte gives no From line at all.
  for (const char* p = email; *p; p++)
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) return "";
  return std::string("From: ") + email + "\r\n";
}

int NewsPost_write(HTStream* stream, const char* bytes, int length) {
  NEWSPOST* me = reinterpret_cast<NEWSPOST*>(stream);
  if (!me->target) return HT_WOULD_BLOCK;
  std::string out;
  if (!me->transparent) out = FromLine(me->request);
  // Dot-stuffing: a line of the article can never end it early.
  bool lineStart = me->lineStart;
  // A line ".sig" goes out as "..sig". lineStart carries over from the last accepted write, so a
  // dot that opens a new buffer is doubled only if the previous one ended in LF.
  for (int i = 0; i < length; i++) {
    if (lineStart && bytes[i] == '.') out += '.';
    out += bytes[i];
    lineStart = bytes[i] == '\n';
  }
  if (out.empty()) return HT_OK;
  int status = HTStream_write(me->target, out.data(), int(out.size()));
  if (status == HT_WOULD_BLOCK || status == HT_PAUSE) return status;  // written again in full
  // The state moves on only now: after a refusal the caller offers the same bytes, and they must
  // get the same From line and the same stuffing.
  me->transparent = true;
  me->lineStart = lineStart;
  return status;
}

int NewsPost_flush(HTStream* stream, int flags) {
  NEWSPOST* me = reinterpret_cast<NEWSPOST*>(stream);
  // An empty write pushes out the From line if no other write has done so yet.
  if (!me->transparent)
    if (int status = NewsPost_write(stream, nullptr, 0)) return status;
  return HTStream_flush(me->target, flags);
}

// Ends the article with its end line and pushes it out.
int NewsPost_finish(HTStream* stream) {
  NEWSPOST* me = reinterpret_cast<NEWSPOST*>(stream);
  if (!me->finished) {
    // The dot has to stand alone on its line, so an article whose last line has no LF gets a line
    // end first.
    const char* end = me->lineStart ? ".\r\n" : "\r\n.\r\n";
    if (!me->transparent)
      if (int status = NewsPost_write(stream, nullptr, 0)) return status;
    int status = HTStream_write(me->target, end, int(strlen(end)));
    if (status != HT_OK) return status;
    // Body comes here again after a blocked flush, and so does NewsPost_close; the flag keeps a
    // second end line from going out as a stray command.
    me->finished = true;
  }
  return HTStream_flush(me->target, 0);
}

int NewsPost_close(HTStream* stream, int flags) {
  NEWSPOST* me = reinterpret_cast<NEWSPOST*>(stream);
  // Only a normal close sends the end line; an abort leaves the article unended.
  if (flags & HT_CLOSE_NORMAL) {
    int status = NewsPost_finish(stream);
    if (status == HT_WOULD_BLOCK) return status;
  }
  int status = me->target ? HTStream_close(me->target, flags) : HT_OK;
  if ((flags & HT_CLOSE_NORMAL) && status == HT_WOULD_BLOCK) return status;
  free(me);
  return HT_OK;
}

const HTStreamClass NewsPostClass = {"NewsPost", NewsPost_write, NewsPost_flush, NewsPost_close};

HTStream* HTNewsPost_new(HTRequest* request, HTStream* target, HTStream** post) {
  NEWSPOST* me = static_cast<NEWSPOST*>(calloc(1, sizeof(NEWSPOST)));
  if (!me) return &HTErrorStream;
  me->base.isa = &NewsPostClass;
  me->target = target;
  me->request = request;
  me->lineStart = true;
  *post = &me->base;
  // An article has no length header or chunks: its end line ends it.
  HTRequest_setEnHd(request, HTRequest_enHd(request) & ~uint32_t(HT_E_CONTENT_LENGTH));
  // The header block stays open: the poster's own headers (Newsgroups,
  // Subject) belong to it and its blank line ends it.
  return HTMIMERequest_new(request, &me->base, 0);
}

// ---- the request ----

int SendCommand(NEWS* news, const char* command, const char* argument) {
  news->command = command;
  // An empty argument adds no space, so LIST and POST go out as bare words.
  if (argument && *argument) news->command += std::string(" ") + argument;
  // The argument was cut at its first control byte: one line, one command.
  if (news->command.find_first_of("\r\n") != std::string::npos) return HT_ERROR;
  news->command += "\r\n";
  HTTRACE(SHOW_PROTOCOL_TRACE, "News Tx..... %s", news->command.c_str());
  HTStream* output = HTRequest_outputStream(news->request);
  return output ? HTStream_write(output, news->command.data(), int(news->command.size())) : HT_ERROR;
}

// Sends once; then the next reply: 200 with it read, -901 to wait, else a failure.
int Exchange(NEWS* news, HTHost* host, const char* command, const char* argument, HTAtom* format) {
  if (!news->sent) {
    int status = SendCommand(news, command, argument);
    // sent is still false here, so the next event builds the same command and offers it again.
    if (status == HT_WOULD_BLOCK) return status;
    if (status != HT_OK) return HT_ERROR;
    // Set before the reply is read, since ScanResponse decides by it whether data follows; null is
    // for commands answered by a status line alone.
    news->format = format;
    news->sent = true;
  }
  int status = HTHost_read(host, news->net);
  // Once the answer is in or the read has failed, the next command may go out.
  if (status != HT_WOULD_BLOCK) news->sent = false;
  return status;
}

int HTNewsCleanup(HTRequest* request, NEWS* news, int status) {
  HTNet* net = HTRequest_net(request);
  int flags = status == HT_INTERRUPTED ? HT_CLOSE_ABORT : HT_CLOSE_NORMAL;
  // The streams are closed while the record and the net still exist.
  if (HTStream* input = HTNet_readStream(net)) {
    HTStream_close(input, flags);
    HTNet_setReadStream(net, nullptr);
  }
  if (HTStream* output = HTRequest_outputStream(request)) {
    HTStream_close(output, flags);
    HTRequest_setOutputStream(request, nullptr);
  }
  delete news;
  // The handler's context was the record just freed, so the handler goes before HTNet_conclude
  // runs the after filters and deletes the net.
  HTNet_setEventHandler(net, nullptr, nullptr);
  HTNet_conclude(net, status);
  return status;
}

// Three decimal numbers of a GROUP reply: count, first and last.
bool GroupNumbers(const std::string& text, int& total, int& first, int& last) {
  const char* p = text.c_str();
  int* into[] = {&total, &first, &last};
  for (int* n : into) {
    while (*p == ' ') p++;
    // strtol alone would accept a sign or leading tabs; the digit test refuses them. Text behind
    // the third number is ignored, and after a false answer some of the outputs may already be
    // set.
    if (!HT_isDigit(static_cast<unsigned char>(*p))) return false;
    char* end = nullptr;
    long value = strtol(p, &end, 10);
    if (value < 0 || value > INT_MAX) return false;
    *n = int(value);
    p = end;
  }
  return true;
}

int Body(NEWS* news, HTHost* host, int event) {
  HTRequest* request = news->request;
  HTStream* output = HTRequest_outputStream(request);
  // A read event skips the sending and goes straight to the server's answer.
  if (event == HTEvent_WRITE || event == HTEvent_BEGIN) {
    if (!news->bodyDone) {
      if (HTPostCallback* post = HTRequest_postCallback(request)) {
        // The callback is called until it says the article is complete, with HT_PAUSE or
        // HT_LOADED; HT_WOULD_BLOCK leaves bodyDone unset, so the next write event calls it again.
        for (;;) {
          int status = post(request, output);
          if (status == HT_WOULD_BLOCK) return HT_WOULD_BLOCK;
          if (status == HT_PAUSE || status == HT_LOADED) break;
          if (status < 0) return HT_ERROR;
        }
      }
      news->bodyDone = true;
    }
    // Ends the article on the inner posting stream, because the request's output is the header
    // stream wrapped around it.
    int status = news->post ? NewsPost_finish(news->post) : HTStream_flush(output, 0);
    if (status == HT_WOULD_BLOCK) return status;
    if (status < 0) return HT_ERROR;
  }
  int status = HTHost_read(host, news->net);
  if (status == HT_WOULD_BLOCK) return status;
  return status == HT_LOADED && Positive(news->repcode) ? HT_LOADED : HT_ERROR;
}

int NewsEvent(int, void* pointer, int event) {
  NEWS* news = static_cast<NEWS*>(pointer);
  HTRequest* request = news->request;
  HTNet* net = news->net;
  HTHost* host = HTNet_host(net);
  switch (event) {
    case HTEvent_CLOSED: return HTNewsCleanup(request, news, HT_OK);
    case HTEvent_TIMEOUT: return HTNewsCleanup(request, news, HT_TIMEOUT);
    case HTEvent_TERMINATE: return HTNewsCleanup(request, news, HT_INTERRUPTED);
    case HTEvent_RESET: return HTNewsCleanup(request, news, HT_NEWS_FAILED);
    default: break;
  }
  const char* address = HTRequest_physicalAddress(request);
  // Each turn runs one state. A step that must wait returns HT_OK and leaves news->state alone, so
  // the next event enters the same state again.
  for (;;) {
    switch (news->state) {
      case NS_BEGIN: {
        char* path = HTParse(address ? address : "", "", PARSE_PATH);
        news->name = path ? path : "";
        free(path);
        if (!news->name.empty() && news->name[0] == '/') news->name.erase(0, 1);
        // A '*' asks for the list of groups, which the cache may answer without a connection; with
        // an '@' the name is a message id, where '*' is an ordinary character.
        bool all = news->name.find('*') != std::string::npos && news->name.find('@') == std::string::npos;
        news->state = all ? NS_CACHE : NS_CONNECT;
        break;
      }
      case NS_CACHE:
        news->state = HTNewsCache_before(request) == HT_LOADED ? NS_DONE : NS_CONNECT;
        break;
      case NS_CONNECT: {
        int status = HTConnect(host, net);
        if (status == HT_WOULD_BLOCK) return HT_OK;
        if (status != HT_OK) {
          news->state = NS_ERROR;
          break;
        }
        const char* cls = HTHost_class(host);
        // A host already marked with another class speaks another protocol, so the news commands
        // must not go over its connection.
        if (cls && strcasecomp(cls, "nntp")) {
          news->state = NS_ERROR;
          break;
        }
        HTHost_setClass(host, "nntp");
        // A host not yet persistent has a new connection, whose greeting must be read before the
        // first command. On a kept connection it was read long ago, and waiting for it would hang.
        if (!HTHost_isPersistent(host)) {
          HTHost_setMode(host, HT_TP_PERSISTENT);
          news->fresh = true;
        }
        HTNet_setReadStream(net, HTNewsStatus_new(request, news, host));
        HTRequest_setOutputStream(request, HTHost_channelOutput(host));
        news->state = news->fresh ? NS_GREETING : NS_CHOOSE;
        break;
      }
      case NS_GREETING: {
        int status = HTHost_read(host, net);
        if (status == HT_WOULD_BLOCK) return HT_OK;
        news->state = status == HT_LOADED && Positive(news->repcode) ? NS_CHOOSE : NS_ERROR;
        break;
      }
      case NS_CHOOSE: {
        // Unescaped, the name ends at its first control byte: no second command.
        char* unescaped = strdup(news->name.c_str());
        if (!unescaped) {
          news->state = NS_ERROR;
          break;
        }
        HTUnEscape(unescaped);
        HTCleanTelnetString(unescaped);
        news->name = unescaped;
        free(unescaped);
        int method = HTRequest_method(request);
        if (method == METHOD_GET) {
          if (news->name.find('@') != std::string::npos) {
            // The ARTICLE command wants the message id in angle brackets: "a@b" becomes "<a@b>",
            // and a name that already has them is left alone.
            if (news->name[0] != '<') news->name = "<" + news->name + ">";
            news->state = NS_ARTICLE;
          } else {
            news->state = news->name.find('*') != std::string::npos ? NS_LIST : NS_GROUP;
          }
        } else {
          news->state = method == METHOD_POST ? NS_POST : NS_ERROR;
        }
        break;
      }
      case NS_ARTICLE:
      case NS_LIST: {
        bool article = news->state == NS_ARTICLE;
        if (article && !news->sent) HTResponse_setFormat(HTRequest_response(request), HTAtom_for("text/plain"));
        // LIST goes out without the name, so the server sends its whole list whatever the pattern
        // was.
        int status = article ? Exchange(news, host, "ARTICLE", news->name.c_str(), HTAtoms[HT_ATOM_RFC822])
                             : Exchange(news, host, "LIST", nullptr, HTAtoms[HT_ATOM_NNTP_LIST]);
        if (status == HT_WOULD_BLOCK) return HT_OK;
        news->state = status == HT_LOADED && Positive(news->repcode) ? NS_DONE : NS_ERROR;
        break;
      }
      case NS_GROUP: {
        int status = Exchange(news, host, "GROUP", news->name.c_str(), nullptr);
        if (status == HT_WOULD_BLOCK) return HT_OK;
        if (status != HT_LOADED || !Positive(news->repcode) ||
            !GroupNumbers(news->reply, news->total, news->first, news->last)) {
          news->state = NS_ERROR;
          break;
        }
        if (MaxArticles > 0 && news->total > MaxArticles) news->first = news->last - MaxArticles;
        // The starting point for NS_HEADS, in case the server refuses XOVER.
        news->current = news->first;
        news->state = news->first >= news->last ? NS_NO_DATA : NS_OVERVIEW;
        break;
      }
      case NS_OVERVIEW: {
        char range[32];
        snprintf(range, sizeof range, "%d-%d", news->first, news->last);
        int status = Exchange(news, host, "XOVER", range, HTAtoms[HT_ATOM_NNTP_OVER]);
        if (status == HT_WOULD_BLOCK) return HT_OK;
        if (status != HT_LOADED) {
          news->state = NS_ERROR;
        } else if (Positive(news->repcode)) {
          news->state = NS_DONE;
        } else {
          // A server without XOVER is asked for the heads one by one. The refusal built no data
          // stack, so the first HEAD that succeeds makes one and the later ones add to it.
          news->format = HTAtoms[HT_ATOM_NNTP_HEAD];
          news->state = NS_HEADS;
        }
        break;
      }
      case NS_HEADS: {
        char number[16];
        snprintf(number, sizeof number, "%d", news->current);
        bool asking = !news->sent;
        int status = Exchange(news, host, "HEAD", number, HTAtoms[HT_ATOM_NNTP_HEAD]);
        // Counts on once per command sent. If the send itself blocked, sent is false and the same
        // number is tried again; if only the reply is awaited, the number moves on now and asking
        // is false at the next event. For 10-12, current is 13 once 12 has been asked for, which
        // ends the state.
        if (asking && (status != HT_WOULD_BLOCK || news->sent)) news->current++;
        if (status == HT_WOULD_BLOCK) return HT_OK;
        // An article gone from the group is passed over.
        if (status != HT_LOADED || (!Positive(news->repcode) && news->repcode != NNTP_NO_SUCH_ARTICLE))
          news->state = NS_ERROR;
        else if (news->last < news->current)
          news->state = NS_DONE;
        break;
      }
      case NS_POST: {
        // The server accepts an article only after agreeing to POST.
        int status = Exchange(news, host, "POST", nullptr, nullptr);
        if (status == HT_WOULD_BLOCK) return HT_OK;
        // Positive does not serve here: this one code invites the article, and nothing else may
        // let it go out.
        if (status != HT_LOADED || news->repcode != NNTP_SEND_ARTICLE) {
          news->state = NS_ERROR;
          break;
        }
        // The buffer gathers the small writes of the headers and the article; NewsPost_finish
        // flushes it at the end.
        HTStream* buffer = HTBuffer_new(HTRequest_outputStream(request), request, HT_BM_PLAIN, NEWS_POST_BUFFER);
        HTStream* output = buffer ? HTNewsPost_new(request, buffer, &news->post) : nullptr;
        if (!output || output == &HTErrorStream) {
          news->state = NS_ERROR;
          break;
        }
        HTRequest_setOutputStream(request, output);
        news->state = NS_BODY;
        event = HTEvent_BEGIN;  // the article goes out before the answer is read
        break;
      }
      case NS_BODY: {
        int status = Body(news, host, event);
        if (status == HT_WOULD_BLOCK) return HT_OK;
        news->state = status == HT_LOADED ? NS_DONE : NS_ERROR;
        break;
      }
      case NS_NO_DATA: return HTNewsCleanup(request, news, HT_NO_DATA);
      case NS_DONE: return HTNewsCleanup(request, news, HT_LOADED);
      default: return HTNewsCleanup(request, news, HT_NEWS_FAILED);
    }
  }
}
}  // namespace

int HTNews_maxArticles() { return MaxArticles; }

int HTNews_setMaxArticles(int n) {
  if (n < 0) return 0;
  MaxArticles = n;
  return 1;
}

HTStream* HTNewsStatus_probe(HTRequest* request, const char* expect) {
  NEWS* news = new (std::nothrow) NEWS();
  if (!news) return &HTErrorStream;
  // No net and no host: the stream is fed directly by its caller, and a null expect makes it read
  // the status line only.
  news->request = request;
  news->format = expect ? HTAtom_for(expect) : nullptr;
  HTStream* s = HTNewsStatus_new(request, news, nullptr);
  if (s == &HTErrorStream) {
    delete news;
    return s;
  }
  // Set only after the stream exists, so on the failure path above the record is deleted by hand
  // and exactly once.
  reinterpret_cast<NEWSSTATUS*>(s)->ownsNews = true;
  return s;
}

int HTLoadNews(HTRequest* request, HTNet* net, int) {
  HTRequest_setResponse(request, HTResponse_new());
  NEWS* news = new (std::nothrow) NEWS();
  // There is no record to free yet, but the net still has to be concluded so that the after
  // filters hear of the failure.
  if (!news) return HTNewsCleanup(request, nullptr, HT_ERROR);
  news->net = net;
  news->request = request;
  news->command.reserve(NEWS_COMMAND_CHUNK);
  // Registered before the first step, so that later events on the socket find the same record. The
  // call below then runs the states as far as they go without waiting, and may already have freed
  // both record and net when it returns.
  HTNet_setEventHandler(net, NewsEvent, news);
  return NewsEvent(HTHost_channelSocket(HTNet_host(net)), news, HTEvent_BEGIN);
}
