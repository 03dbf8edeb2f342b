#include "HTTP.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "HTCache.h"
#include "HTFWrite.h"
#include "HTHost.h"
#include "HTLib.h"
#include "HTMethod.h"
#include "HTProtocol.h"
#include "HTRequest.h"
#include "HTString.h"
#include "HTTCP.h"
#include "HTTPReq.h"
#include "HTTee.h"
#include "HTTrace.h"
#include "HTTransport.h"
#include "HTUtils.h"
#include "HTWWWStr.h"
#include "HTWebSocket.h"

namespace {
int ConnectionMode = 1;

enum { NEXT_READ = 1, NEXT_WRITE = 2, NEXT_BODY = 3 };

struct HTTPContext {
  int state;
  int result;
  HTNet* net;
  HTRequest* request;
  int next;
  int status;  // the code of the final status line
  bool cut;      // the peer closed inside a chunked body: its bytes cannot be asked for again
  bool refused;  // the channel refused to carry the request (TLS handshake, socket), or the streams its answer
  bool answered; // a byte of the answer came
};

struct HTTPStatus {
  HTStream base;
  HTStream* target;
  HTStream* info;
  HTRequest* request;
  HTTPContext* context;
  int eol;
  int status;
  int length;
  char line[HTTP_MAX_LINE + 1];
  int transparent;
};

int HTTPEvent(int socket, void* context, int event);

const char kResponseBanner[] = "\n\n##############\nHTTP Response: %.256s \n##############\n\n";
const char kRequestBanner[] = "\n\n#############\nHTTP Request: %.256s \n#############\n\n";

// A stream copied into a traffic log (the header block only) when the log is
// open; logs are off unless the program gives them a folder.
HTStream* Logged(HTStream* stream, FILE* log, HTHost* host, const char* banner, HTRequest* request) {
  if (!log) return stream;
  char text[512];
  const char* address = HTRequest_nominalAddress(request);
  snprintf(text, sizeof text, banner, address ? address : "");
  HTStream* copy = HTHeaderLog(host, log, text);
  HTStream* tee = copy ? HTTee(stream, copy, nullptr, nullptr, default_resolver) : nullptr;
  if (tee == &HTErrorStream) tee = nullptr;
  if (!tee && copy) HTStream_close(copy, HT_CLOSE_RELEASE);
  return tee ? tee : stream;
}

HTStream* Stack(HTAtom* from, HTAtom* to, HTStream* target, HTRequest* request) {
  HTStream* s = HTStreamStack(from, to, target, request, 1);
  return s ? s : &HTErrorStream;
}

void SetResult(HTTPStatus* me) {
  int code = me->status;
  me->context->status = code;
  int& result = me->context->result;
  switch (code / 100) {
    case 0:
    case 2:
      result = (code == 201 || code == 202 || code == 204 || code == 205) ? code
               : (code == 206 || code == 207)                             ? 206
                                                                          : HT_LOADED;
      break;
    case 3:
      result = (code >= 301 && code <= 308 && code != 306) ? code : HT_LOADED;
      break;
    case 4:
      result = (code >= 401 && code <= 419) ? -code : -400;
      break;
    case 5:
      if (code == 501 || code == 502 || code == 504 || code == 505 || code == 506)
        result = -code;
      else if (code == 503)
        result = HTResponse_retryTime(HTRequest_response(me->request)) > 0 ? -503 : -500;
      else
        result = -500;
      break;
    default:
      result = -code;
  }
}

int Information(HTTPStatus* me) {
  if (me->status == 100 || me->status == 101) {
    me->context->result = me->status;
    return 1;
  }
  me->context->result = HT_ERROR;
  return 0;
}

void ResetLine(HTTPStatus* me) {
  me->length = 0;
  me->eol = 0;
}

bool OverTLS(HTNet* net) {
  HTTransport* tp = HTNet_transport(net);
  return tp && tp->id == HT_TP_TLS;
}

bool IsWebSocket(HTNet* net) {
  const char* name = HTProtocol_name(HTNet_protocol(net));
  return name && (!strcmp(name, "ws") || !strcmp(name, "wss"));
}

// After a 101 answer on a WebSocket transaction the bytes both ways are
// frames: the answer's body goes through a frame receiver into the request's
// input, and the request writer gives way to a frame sender on the channel.
HTStream* SwitchToFrames(HTRequest* request, HTHost* host, HTStream* input) {
  HTStream* sender = HTFramedSender(request, HTHost_channelOutput(host));
  HTStream* receiver = sender ? HTFramedReceiver(request, input) : nullptr;
  if (!receiver) {
    if (sender) HTStream_close(sender, HT_CLOSE_ABORT);
    return nullptr;
  }
  HTFramedReceiver_setSender(receiver, sender);
  // The connection is the session's alone now: it stays its writer for the
  // messages to send, and no other request goes onto it.
  HTHost_setMode(host, HT_TP_SINGLE);
  HTHost_setWriter(host, HTRequest_net(request));
  HTStream* writer = HTRequest_outputStream(request);
  HTRequest_setOutputStream(request, sender);
  // The request writer is done; the channel's own writer stays with the channel.
  if (writer) HTStream_close(writer, HT_CLOSE_ABORT);
  return receiver;
}

// The status code of a status line: exactly three digits, else -1.
int StatusCode(const char* field) {
  if (!field) return -1;
  for (int i = 0; i < HTTP_STATUS_DIGITS; i++)
    if (!HT_isDigit(static_cast<unsigned char>(field[i]))) return -1;
  if (field[HTTP_STATUS_DIGITS]) return -1;
  return atoi(field);
}

int StreamPipe(HTTPStatus* me) {
  HTRequest* request = me->request;
  HTNet* net = HTRequest_net(request);
  HTHost* host = HTNet_host(net);
  me->line[me->length] = '\0';
  char* p = me->line;
  while (*p && static_cast<unsigned char>(*p) <= 32) p++;
  // A short line before the status line is skipped, unless it is a bare
  // version, which is a status line without its code.
  if (strlen(p) < 10 && strncasecomp(p, "http/", 5)) {
    ResetLine(me);
    return HT_OK;
  }
  if (strncasecomp(p, "http", 4)) {
    // No status line: refused (the transaction fails through its pipeline).
    me->target = &HTErrorStream;
    me->transparent = 1;
    return HT_ERROR;
  }
  char* cursor = p + 5;
  char* version = HTNextField(&cursor);
  int major = version ? atoi(version) : 0, minor = 0;
  if (version) {
    char* q = version;
    while (HT_isDigit(static_cast<unsigned char>(*q))) q++;
    if (*q) minor = atoi(q + 1);
  }
  if (major >= 2 && major <= 99) {
    me->target = &HTErrorStream;
    me->status = HTTP_REFUSED_VERSION;
    me->transparent = 1;
    SetResult(me);
    return HT_ERROR;
  }
  if (minor > 0 && major == 1) {
    HTHost_setVersion(host, HT_HTTP_11);
    if (ConnectionMode & HTTP_11_NO_PIPELINING) {
      HTHost_setMode(host, HT_TP_PERSISTENT);
    } else if (ConnectionMode & HTTP_11_MUX) {
      HTHost_setMode(host, HT_TP_INTERLEAVE);
    } else if (ConnectionMode & HTTP_FORCE_10) {
      HTHost_setVersion(host, HT_HTTP_10);
      HTHost_setMode(host, HT_TP_SINGLE);
    } else {
      HTHost_setMode(host, OverTLS(net) ? HT_TP_PERSISTENT : HT_TP_PIPELINE);
    }
    me->status = StatusCode(HTNextField(&cursor));
  } else {
    me->status = major < 101 ? StatusCode(HTNextField(&cursor)) : 200;
    HTHost_setVersion(host, HT_HTTP_10);
    // An HTTP/1.0 server closes after its answer unless it says keep-alive.
    HTHost_setTerminal(host, 1);
  }
  if (me->status < 0) {
    // No three-digit code: a protocol error, never an answer taken as 200.
    me->target = &HTErrorStream;
    me->transparent = 1;
    return HT_ERROR;
  }
  if (me->status / 100 == 1 && Information(me)) {
    if (me->status == 100) {
      ResetLine(me);
      if (me->info) HTStream_close(me->info, HT_CLOSE_NORMAL);
      me->info = Stack(HTAtoms[HT_ATOM_RFC822_CONT], HTRequest_debugFormat(request), HTRequest_debugStream(request),
                       request);
      return HT_OK;
    }
    if (me->info) HTStream_close(me->info, HT_CLOSE_NORMAL);
    me->info = nullptr;
    HTStream* input = HTRequest_inputStream(request);
    if (me->status == 101 && IsWebSocket(net)) {
      input = SwitchToFrames(request, host, input);
      if (!input) {
        me->target = &HTErrorStream;
        me->transparent = 1;
        return HT_ERROR;
      }
    }
    me->target = Stack(HTAtoms[HT_ATOM_RFC822_UPGRADE], HTRequest_inputFormat(request), input, request);
    me->transparent = 1;
    return HT_OK;
  }
  HTResponse* response = HTRequest_response(request);
  HTAtom* rfc822 = HTAtoms[HT_ATOM_RFC822];
  HTAtom* input = HTRequest_inputFormat(request);
  HTStream* inputStream = HTRequest_inputStream(request);
  HTAtom* debug = HTRequest_debugFormat(request);
  HTStream* debugStream = HTRequest_debugStream(request);
  int s = me->status;
  if (s == 200 || s == 203 || s == 300) {
    HTResponse_setCachable(response, HT_CACHE_ALL);
    me->target = Stack(rfc822, input, inputStream, request);
  } else if (s == 204) {
    HTResponse_setCachable(response, HT_CACHE_ALL);
    me->target = Stack(HTAtoms[HT_ATOM_RFC822_HEAD], debug, debugStream, request);
  } else if (s == 206 && HTRequest_reloadMode(request) == HT_CACHE_RANGE_VALIDATE) {
    HTResponse_setCachable(response, HT_CACHE_ALL);
    me->target = Stack(HTAtoms[HT_ATOM_RFC822_PARTIAL], input, inputStream, request);
  } else if (s == 206) {
    me->target = Stack(rfc822, input, inputStream, request);
  } else if (s == 201) {
    HTResponse_setCachable(response, HT_CACHE_ETAG);
    me->target = Stack(rfc822, debug, debugStream, request);
  } else if (s == 304) {
    HTResponse_setCachable(response, HT_CACHE_NOT_MODIFIED);
    me->target = Stack(rfc822, debug, &HTBlackHoleStream, request);
  } else if (s == 416) {
    HTResponse_setCachable(response, HT_CACHE_NOT_MODIFIED);
    me->target = Stack(rfc822, debug, debugStream, request);
  } else if (s / 100 == 3) {
    HTResponse_setCachable(response, HT_NO_CACHE);
    me->target = Stack(rfc822, debug, &HTBlackHoleStream, request);
  } else {
    HTResponse_setCachable(response, HT_NO_CACHE);
    me->target = Stack(rfc822, debug, debugStream, request);
  }
  SetResult(me);
  me->transparent = 1;
  return HT_OK;
}

int HTTPStatus_write(HTStream* stream, const char* bytes, int length) {
  HTTPStatus* me = reinterpret_cast<HTTPStatus*>(stream);
  int status = HT_OK;
  if (length > 0) me->context->answered = true;
  while (!me->transparent && length > 0) {
    if (me->info) {
      status = HTStream_write(me->info, bytes, length);
      if (status != HT_CONTINUE) return status;
      HTStream_close(me->info, HT_CLOSE_NORMAL);
      me->info = nullptr;
      return HT_CONTINUE;
    }
    char c = *bytes++;
    length--;
    if (me->length < HTTP_MAX_LINE) me->line[me->length++] = c;
    bool analyse = false;
    if (me->eol == 1) {
      if (c == '\n')
        analyse = true;
      else
        me->eol = 0;
    } else if (c == '\r') {
      me->eol = 1;
    } else if (c == '\n' || me->length >= HTTP_MAX_LINE) {
      analyse = true;
    }
    if (analyse) {
      status = StreamPipe(me);
      if (status != HT_OK) return status;
      if (me->info && length == 0) {
        // The interim block waits for the next bytes.
        return HT_OK;
      }
    }
  }
  if (me->transparent && length > 0 && me->target) return HTStream_write(me->target, bytes, length);
  return status;
}

int HTTPStatus_flush(HTStream* stream, int flags) {
  HTTPStatus* me = reinterpret_cast<HTTPStatus*>(stream);
  return me->target ? HTStream_flush(me->target, flags) : HT_OK;
}

int HTTPStatus_close(HTStream* stream, int flags) {
  HTTPStatus* me = reinterpret_cast<HTTPStatus*>(stream);
  if (me->target) {
    int status = HTStream_close(me->target, flags);
    if ((flags & HT_CLOSE_NORMAL) && status == HT_WOULD_BLOCK) return HT_WOULD_BLOCK;
    me->target = nullptr;
  }
  if (me->info) HTStream_close(me->info, HT_CLOSE_ABORT);
  free(me);
  return HT_OK;
}

const HTStreamClass HTTPStatusClass = {"HTTPStatus", HTTPStatus_write, HTTPStatus_flush, HTTPStatus_close};

int HTTPCleanup(HTRequest* request, HTTPContext* context, int status) {
  HTNet* net = HTRequest_net(request);
  HTResponse* response = HTRequest_response(request);
  HTHost* host = HTNet_host(net);
  const bool answered = !context || context->answered;
  if (status == HT_LOADED && response && HTResponse_redirection(response)) status = 301;
  // The retry time comes with the headers, after the status line was mapped.
  if (context && context->status == 503 && status == -500 && HTResponse_retryTime(response) > 0) status = -503;
  // A request is sent again once at most, and only when no byte of its
  // answer came: part of an answer means the answer was cut, which is a
  // failure, not a reason to fetch the whole again.
  if (status == HT_RECOVER_PIPE && (net->repeats > 0 || answered)) status = HT_CONNECTION_LOST;
  // A cut answer ends its streams as aborted: what they kept is partial.
  bool abort = status == HT_INTERRUPTED || status == HT_RECOVER_PIPE || status == HT_TIMEOUT ||
               status == HT_CONNECTION_LOST;
  if (HTStream* input = HTNet_readStream(net)) {
    if (abort || HTStream_close(input, HT_CLOSE_NORMAL) != HT_OK) {
      if (abort) HTStream_close(input, HT_CLOSE_ABORT);
    }
    HTNet_setReadStream(net, nullptr);
  }
  if (HTStream* output = HTRequest_outputStream(request)) {
    // A normal close the full socket stops leaves its bytes to the
    // channel's buffer, which sends them when the socket has room; the
    // writers then go with an abort, which keeps the channel's streams.
    if (abort || HTHost_isTerminal(host) || HTStream_close(output, HT_CLOSE_NORMAL) != HT_OK)
      HTStream_close(output, HT_CLOSE_ABORT);
    HTRequest_setOutputStream(request, nullptr);
  }
  free(context);
  HTNet_setEventHandler(net, nullptr, nullptr);
  if (status == HT_RECOVER_PIPE) {
    net->repeats++;
    // What reached the reader is not given again when the answer is repeated.
    int64_t delivered = net->bodyBytesRead + net->resumeSkip;
    HTNet_clear(net);
    net->resumeSkip = delivered;
  } else
    HTNet_conclude(net, status);
  return status;
}

int HTTPEvent(int, void* pointer, int event) {
  HTTPContext* http = static_cast<HTTPContext*>(pointer);
  HTNet* net = http->net;
  HTRequest* request = http->request;
  HTHost* host = HTNet_host(net);
  switch (event) {
    case HTTP_EVENT_BEGIN: http->state = HTTP_BEGIN; break;
    case HTEvent_SEND: http->next = NEXT_BODY; break;
    // The library ends with the transaction still running: its answer is
    // not whole, whatever its status line said.
    case HTEvent_CLOSED: return HTTPCleanup(request, http, HT_INTERRUPTED);
    case HTEvent_TIMEOUT: return HTTPCleanup(request, http, HT_TIMEOUT);
    case HTEvent_RESET: return HTTPCleanup(request, http, HT_RECOVER_PIPE);
    // The transaction whose request the channel refused fails with -1; the
    // others of the pipeline are interrupted.
    case HTEvent_TERMINATE:
      return HTTPCleanup(request, http, http->refused ? HT_ERROR : http->cut ? HT_CONNECTION_LOST : HT_INTERRUPTED);
    default: break;
  }
  for (;;) {
    switch (http->state) {
      case HTTP_BEGIN: {
        int status = HTConnect(host, net);
        if (status == HT_WOULD_BLOCK) return HT_OK;
        // The channel is closed already; the transaction ends with the reason.
        if (status != HT_OK) return HTTPCleanup(request, http, status);
        if (!HTHost_class(host)) {
          if (!HTRequest_proxy(request) && !HTAssocList_findObject(HTRequest_connection(request), "close") &&
              !IsWebSocket(net))
            HTRequest_addConnection(request, "Keep-Alive", "");
          HTHost_setClass(host, "http");
        } else if (strcasecomp(HTHost_class(host), "http")) {
          http->result = HT_ERROR;
          http->state = HTTP_GOT_DATA;
          break;
        }
        if (ConnectionMode & HTTP_11_NO_PIPELINING)
          HTRequest_setFlush(request, 1);
        else if (ConnectionMode & HTTP_FORCE_10)
          HTHost_setVersion(host, HT_HTTP_10);
        if (HTNet_preemptive(net)) HTRequest_setFlush(request, 1);
        http->state = HTTP_NEED_STREAM;
        break;
      }
      case HTTP_NEED_STREAM: {
        HTStream* input = Stack(HTAtoms[HT_ATOM_HTTP], HTRequest_inputFormat(request),
                                HTRequest_inputStream(request), request);
        input = Logged(input, HTHost_logFile(host), host, kResponseBanner, request);
        HTNet_setReadStream(net, input);
        HTStream* target = Logged(HTHost_channelOutput(host), HTHost_requestLogFile(), host, kRequestBanner, request);
        int version = HTHost_version(host);
        HTStream* output;
        if (HTMethod_hasEntity(HTRequest_method(request)))
          output = HTMIMERequest_new(request, HTTPRequest_new(request, target, 0, version), 1);
        else
          output = HTTPRequest_new(request, target, 1, version);
        HTRequest_setOutputStream(request, output);
        http->state = HTTP_CONNECTED;
        http->next = NEXT_WRITE;
        event = HTEvent_WRITE;
        break;
      }
      case HTTP_CONNECTED: {
        if ((event == HTEvent_READ || event == HTEvent_WRITE) && (http->next == NEXT_READ || http->next == NEXT_WRITE))
          event = http->next;
        if (event == HTEvent_READ) {
          int status = HTHost_read(host, net);
          if (status == HT_WOULD_BLOCK) return HT_OK;
          if (status == HT_CONTINUE) {
            if (http->next == NEXT_BODY) event = HTEvent_SEND;
            continue;
          }
          if (status == HT_LOADED) {
            http->state = HTTP_GOT_DATA;
          } else if (status == HT_CLOSED) {
            HTHost_setTerminal(host, 1);
            HTResponse* response = HTRequest_response(request);
            int64_t length = HTResponse_length(response);
            if (http->result == HT_PENDING || http->result == HT_CONTINUE ||
                (length >= 0 && length != HTNet_addBodyBytesRead(net, 0))) {
              http->state = HTTP_RECOVER;
            } else if (!HTList_isEmpty(HTResponse_transfer(response))) {
              // A chunked body ends at its last chunk only, which answers
              // loaded: a close before it leaves the transfer incomplete.
              http->cut = true;
              http->state = HTTP_ERROR;
            } else {
              http->state = HTTP_GOT_DATA;
            }
          } else if (status == HT_CONNECTION_LOST) {
            http->state = HTTP_RECOVER;
          } else if (status == HT_ERROR) {
            http->state = HTTP_ERROR;
          } else if (status < 0 && status > HT_WOULD_BLOCK) {
            // The streams refused the answer (a header block past its
            // bounds): it fails with -1, never passes as loaded, and the
            // channel with its unread rest goes.
            http->refused = true;
            http->state = HTTP_ERROR;
          } else {
            http->state = HTTP_GOT_DATA;
          }
        } else if (event == HTEvent_WRITE) {
          HTStream* output = HTRequest_outputStream(request);
          int flags = (HTRequest_flush(request) || HTHost_isImmediate(host)) ? 0 : 1;
          int status = output ? HTStream_flush(output, flags) : HT_ERROR;
          if (status == HT_WOULD_BLOCK) return HT_OK;
          // Refused before any byte went: the channel and its pipeline stay.
          if (status == HT_HEADERS_TOO_LARGE) return HTTPCleanup(request, http, status);
          if (status == HT_CLOSED || status == HT_CONNECTION_LOST) {
            http->state = HTTP_RECOVER;
          } else if (status == HT_ERROR) {
            http->refused = true;
            http->state = HTTP_ERROR;
          } else {
            http->next = HTRequest_postCallback(request) ? NEXT_BODY : NEXT_READ;
            event = http->next;
          }
        } else if (event == HTEvent_SEND) {
          if (http->next == NEXT_BODY && HTRequest_postCallback(request)) {
            int status = HTRequest_postCallback(request)(request, HTRequest_outputStream(request));
            if (status == HT_OK) {
              HTHost_register(host, HTEvent_SEND);
              return HT_OK;
            }
          }
          http->next = NEXT_READ;
          event = HTEvent_READ;
        } else {
          http->state = HTTP_GOT_DATA;
        }
        break;
      }
      case HTTP_RECOVER:
        HTRequest_setFlush(request, 1);
        // Only a connection that served an earlier answer may have been
        // closed by the server as idle while this request went out: asked
        // again on a new one, once. Anything else is the answer's failure.
        if (HTHost_reqsMade(host) > 0 && !http->answered && !net->repeats && HTHost_isRecoverable(host)) {
          HTHost_recoverPipe(host);
        } else {
          http->cut = true;
          HTHost_clearPipe(host, HTEvent_TERMINATE);
        }
        return HT_OK;
      case HTTP_ERROR:
        HTHost_clearPipe(host, HTEvent_TERMINATE);
        return HT_OK;
      case HTTP_GOT_DATA:
      default:
        return HTTPCleanup(request, http, http->result);
    }
  }
}
}  // namespace

int HTLoadHTTP(HTRequest* request, HTNet* net, int) {
  HTRequest_setResponse(request, HTResponse_new());
  HTTPContext* http = static_cast<HTTPContext*>(calloc(1, sizeof(HTTPContext)));
  if (!http) return HTTPCleanup(request, nullptr, HT_ERROR);
  http->net = net;
  http->request = request;
  HTNet_setEventHandler(net, HTTPEvent, http);
  return HTTPEvent(HTHost_channelSocket(HTNet_host(net)), http, HTTP_EVENT_BEGIN);
}

HTStream* HTTPStatus_new(HTRequest* request, void*, HTAtom*, HTAtom*, HTStream*) {
  HTNet* net = HTRequest_net(request);
  void* context = nullptr;
  if (!request || !net || HTNet_eventHandler(net, &context) != HTTPEvent || !context) return &HTErrorStream;
  HTTPStatus* me = static_cast<HTTPStatus*>(calloc(1, sizeof(HTTPStatus)));
  if (!me) return &HTErrorStream;
  me->base.isa = &HTTPStatusClass;
  me->request = request;
  me->context = static_cast<HTTPContext*>(context);
  me->context->result = HT_PENDING;
  return &me->base;
}

int HTTP_connectionMode() { return ConnectionMode; }
void HTTP_setConnectionMode(int mode) { ConnectionMode = mode; }

void HTTP_addConverters(HTList* conversions) {
  HTConversion_add(conversions, "text/x-http", "*/*", HTTPStatus_new, 1.0, 0, 0);
}
