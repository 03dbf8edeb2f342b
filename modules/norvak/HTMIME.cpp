#include "HTMIME.h"

#include <algorithm>
#include <cstdlib>

#include "HTCache.h"
#include "HTChunk.h"
#include "HTHost.h"
#include "HTLib.h"
#include "HTMIMEParse.h"
#include "HTMethod.h"
#include "HTNet.h"
#include "HTRequest.h"
#include "HTString.h"
#include "HTUtils.h"

namespace {
HTConverter* LocalSaveStream = nullptr;

// Line-end states.
enum { EOL_BEGIN = 0, EOL_FCR = 1, EOL_FLF = 2, EOL_DOT = 4, EOL_END = 6, EOL_FOLD = 7, EOL_LINE = 8 };

struct MIMESTREAM {
  HTStream base;
  HTStream* target;
  HTRequest* request;
  HTResponse* response;
  HTNet* net;
  HTAtom* targetFormat;
  HTConverter* save;
  HTChunk* name;
  HTChunk* value;
  int eol;
  int mode;
  int transparent;
  int nameDone;
  int hasBody;
  int headers;     // headers dispatched in this block
  int skip;        // header bytes at the start of a paused buffer, skipped when it comes again
  bool switched;   // the save converter has replaced a failed stack
  bool plain;      // the body bytes are the entity's bytes, without coding
  bool valueOpen;  // the value runs on from the previous buffer
  bool nested;     // a part inside a body another header stream counts
  HTResponse* own; // a part's headers, apart from the message's
};

// While a part's stream works, the request shows the part's response, so
// that its headers, codings and stacks never change the whole message's.
struct PART_SCOPE {
  HTRequest* request;
  HTResponse* outer = nullptr;
  bool on;
  explicit PART_SCOPE(MIMESTREAM* me) : request(me->request), on(me->own != nullptr) {
    if (on) outer = HTRequest_swapResponse(request, me->own);
  }
  ~PART_SCOPE() {
    if (on) HTRequest_swapResponse(request, outer);
  }
};

// Header streams made while another one hands its body on (the parts of a
// multipart body) read inside that body: they do not count it again.
int delivering = 0;

bool IsSpace(unsigned char c) { return HT_isSpace(c); }

int Dispatch(MIMESTREAM* me) {
  if (!HTChunk_data(me->name)) return 0;  // nothing stored yet
  if (++me->headers > HT_MIME_HEADERS_MAX) return HT_MIME_TOO_LARGE;
  char* name = HTChunk_data(me->name);
  char* value = HTChunk_data(me->value) ? HTChunk_data(me->value) : const_cast<char*>("");
  HTResponse_addHeader(me->response, name, value);
  int found = 0;
  int status = HTMIMEParser_dispatch(me->request, name, value, &found);
  return found ? status : 0;
}

// A stack that gave the black hole is replaced once by the save converter.
void UseSaveIfLost(MIMESTREAM* me, HTStream* old, HTStream*& stack, HTAtom* format) {
  if (stack != &HTBlackHoleStream || me->switched) return;
  me->switched = true;
  if (old) HTStream_close(old, HT_CLOSE_ABORT);
  stack = me->save(me->request, nullptr, format, me->targetFormat, nullptr);
}

int PumpData(MIMESTREAM* me) {
  me->transparent = 1;
  HTResponse_fitHeaders(me->response);
  if (me->mode & (HT_MIME_HEADER | HT_MIME_FOOTER) || HTRequest_method(me->request) == METHOD_HEAD)
    return HT_LOADED;
  if (me->mode & HT_MIME_CONT) return HT_CONTINUE;
  if (me->mode & HT_MIME_UPGRADE) {
    me->hasBody = 1;
    // The switch is complete: the reader learns it before any data comes.
    if (me->target) HTStream_flush(me->target, 0);
    return HT_OK;
  }
  HTAtom* format = HTResponse_format(me->response);
  HTList* codings = HTResponse_encoding(me->response);
  HTList* transfer = HTResponse_transfer(me->response);
  int64_t length = HTResponse_length(me->response);
  HTHost* host = HTNet_host(me->net);
  bool unknown = !format || format == HTAtoms[HT_ATOM_UNKNOWN];
  if (!format) format = HTAtoms[HT_ATOM_UNKNOWN];
  if (!me->nested && length == -1 && HTList_isEmpty(transfer) && unknown && HTHost_isPersistent(host) &&
      !HTHost_isTerminal(host))
    return HT_LOADED;
  me->hasBody = 1;
  me->plain = HTList_isEmpty(transfer) && HTList_isEmpty(codings);
  if (!unknown || length > 0 || !HTList_isEmpty(transfer)) {
    HTStream* stack = HTStreamStack(format, me->targetFormat, me->target, me->request, 1);
    UseSaveIfLost(me, me->target, stack, format);
    me->target = stack;
  }
  if (!HTList_isEmpty(codings)) {
    HTStream* stack = HTContentDecodingStack(codings, me->target, me->request, nullptr);
    UseSaveIfLost(me, me->target, stack, format);
    me->target = stack;
  }
  // The cache keeps the entity as sent, content codings and all. An answer
  // repeated after a lost connection is not: its first bytes are skipped,
  // and the part the first one left stays the entry.
  bool partial = (me->mode & HT_MIME_PARTIAL) != 0;
  bool repeated = me->net && me->net->resumeSkip > 0;
  if (HTCacheMode_enabled() && !repeated && (partial || HTResponse_isCachable(me->response) == HT_CACHE_ALL)) {
    HTStream* tee = HTCacheTee(me->request, me->response, me->target, partial);
    if (!tee) return HT_ERROR;  // a part that cannot be joined to its stored head
    me->target = tee;
  }
  if (!HTList_isEmpty(transfer)) {
    HTStream* stack = HTTransferDecodingStack(transfer, me->target, me->request, nullptr);
    UseSaveIfLost(me, me->target, stack, format);
    me->target = stack;
  }
  if (!me->target) me->target = &HTBlackHoleStream;
  return HT_OK;
}

// Appends bytes to a header chunk within the line bound.
bool Store(HTChunk* chunk, const char* from, const char* to, bool terminate) {
  if (to > from) HTChunk_putb(chunk, from, int(to - from));
  if (terminate) HTChunk_terminate(chunk);
  return HTChunk_size(chunk) <= HT_MIME_LINE_MAX;
}

int Body(MIMESTREAM* me, const char* bytes, int n) {
  if (!me->hasBody) {
    if (!me->nested) HTHost_setRemainingRead(HTNet_host(me->net), n);
    return HT_OK;
  }
  if (!me->target) return HT_ERROR;
  int64_t length = me->nested ? -1 : HTResponse_length(me->response);
  if (length < 0) {
    delivering++;
    int status = n ? HTStream_write(me->target, bytes, n) : HT_OK;
    delivering--;
    return status;
  }
  int64_t read = HTNet_addBodyBytesRead(me->net, 0);
  int64_t take = read + n < length ? n : length - read;
  if (take < 0) take = 0;
  // A repeated answer after a lost connection: its first bytes were delivered.
  int64_t skip = 0;
  if (me->net && me->net->resumeSkip > read && me->plain) skip = std::min<int64_t>(me->net->resumeSkip - read, take);
  delivering++;
  int status = take > skip ? HTStream_write(me->target, bytes + skip, int(take - skip)) : HT_OK;
  delivering--;
  if (status == HT_WOULD_BLOCK || status == HT_PAUSE) return status;  // the same bytes come again
  HTNet_addBodyBytesRead(me->net, take);
  HTHost_setRemainingRead(HTNet_host(me->net), n - int(take));
  if (status >= 0 && read + take == length) return HT_LOADED;
  return status;
}
}  // namespace

HTMIMEPartScope::HTMIMEPartScope() { delivering++; }
HTMIMEPartScope::~HTMIMEPartScope() { delivering--; }

int HTMIME_write(HTStream* stream, const char* bytes, int length) {
  MIMESTREAM* me = reinterpret_cast<MIMESTREAM*>(stream);
  PART_SCOPE scope(me);
  if (me->skip) {
    int skip = me->skip <= length ? me->skip : 0;
    me->skip = 0;
    bytes += skip;
    length -= skip;
  }
  if (me->transparent) return Body(me, bytes, length);
  const char* p = bytes;
  const char* last = bytes + length;
  const char* lineStart = bytes;
  const char* end = bytes;
  const char* valueStart = me->valueOpen ? bytes : nullptr;
  me->valueOpen = false;
  int pumped = HT_OK;
  while (!me->transparent && p < last) {
    unsigned char c = static_cast<unsigned char>(*p);
    bool cr = c == '\r', lf = c == '\n';
    if (me->eol == EOL_BEGIN) {
      if (cr) {
        me->eol = EOL_FCR;
      } else if (lf) {
        me->eol = EOL_FLF;
      } else {
        if (!me->nameDone) {
          if (c == ':' || IsSpace(c)) {
            if (!Store(me->name, lineStart, p, true)) return HT_MIME_TOO_LARGE;
            me->nameDone = 1;
          }
        } else if (!valueStart && c != ':' && !IsSpace(c)) {
          valueStart = p;
        }
        end = p + 1;
      }
    } else {
      int from = me->eol;
      if (cr)
        me->eol = from == EOL_FLF ? EOL_DOT : EOL_END;
      else if (lf)
        me->eol = from == EOL_FCR ? EOL_FLF : EOL_END;
      else if (IsSpace(c))
        me->eol = EOL_FOLD;
      else
        me->eol = EOL_LINE;
    }
    if (me->eol == EOL_FLF && !me->nameDone && lineStart == end && HTChunk_size(me->name) == 0 && !me->headers) {
      // An empty first line ends an empty block at once: what follows is body,
      // however the buffers are cut.
      me->eol = EOL_BEGIN;
      HTNet_addHeaderBytesRead(me->net, p + 1 - lineStart);
      pumped = PumpData(me);
      p++;
      break;
    }
    if (me->eol == EOL_END || me->eol == EOL_LINE) {
      bool ended = me->eol == EOL_END;
      if (!Store(me->value, valueStart ? valueStart : end, end, true)) return HT_MIME_TOO_LARGE;
      HTNet_addHeaderBytesRead(me->net, p - lineStart);
      lineStart = end = p;
      me->eol = EOL_BEGIN;
      // A line with neither ":" nor white space names nothing and is dropped.
      int status = me->nameDone ? Dispatch(me) : HT_OK;
      if (status < 0) return status;
      HTChunk_clear(me->name);
      HTChunk_clear(me->value);
      me->nameDone = 0;
      valueStart = nullptr;
      if (ended) {
        pumped = PumpData(me);
        HTNet_addHeaderBytesRead(me->net, 1);
        p++;
      }
      continue;
    }
    if (me->eol == EOL_FOLD) {
      me->eol = EOL_BEGIN;
      if (!me->nameDone) {
        if (!Store(me->name, lineStart, end, true)) return HT_MIME_TOO_LARGE;
        me->nameDone = 1;
      } else if (valueStart) {
        if (!Store(me->value, valueStart, end, false)) return HT_MIME_TOO_LARGE;
        HTChunk_putc(me->value, ' ');
        valueStart = nullptr;
      }
      lineStart = end = p;
      continue;
    }
    p++;
    if (p == last) {
      if (!me->nameDone) {
        if (!Store(me->name, lineStart, end, false)) return HT_MIME_TOO_LARGE;
      } else if (valueStart) {
        if (!Store(me->value, valueStart, end, false)) return HT_MIME_TOO_LARGE;
        me->valueOpen = true;
      }
      return HT_OK;
    }
  }
  if (!me->transparent) return HT_OK;
  if (pumped < 0) return pumped;
  if (!me->hasBody) {
    if (!me->nested) HTHost_setRemainingRead(HTNet_host(me->net), int(last - p));
    return pumped;
  }
  int status = Body(me, p, int(last - p));
  if (status == HT_WOULD_BLOCK || status == HT_PAUSE) me->skip = int(p - bytes);
  return status;
}

int HTMIME_flush(HTStream* stream, int flags) {
  MIMESTREAM* me = reinterpret_cast<MIMESTREAM*>(stream);
  PART_SCOPE scope(me);
  return me->target ? HTStream_flush(me->target, flags) : HT_OK;
}

int HTMIME_close(HTStream* stream, int flags) {
  MIMESTREAM* me = reinterpret_cast<MIMESTREAM*>(stream);
  {
    PART_SCOPE scope(me);
    if ((flags & HT_CLOSE_NORMAL) && !me->transparent) {
      HTChunk_terminate(me->name);
      HTChunk_terminate(me->value);
      if (!me->nameDone || Dispatch(me) == HT_OK) PumpData(me);
    }
    if (me->target) {
      int status = HTStream_close(me->target, flags);
      if ((flags & HT_CLOSE_NORMAL) && status == HT_WOULD_BLOCK) return HT_WOULD_BLOCK;
    }
  }
  HTResponse_delete(me->own);
  HTChunk_delete(me->name);
  HTChunk_delete(me->value);
  free(me);
  return HT_OK;
}

namespace {
const HTStreamClass MIMEParserHooks = {"MIMEParser", HTMIME_write, HTMIME_flush, HTMIME_close};

HTStream* MakeMIME(HTRequest* request, HTAtom* output, HTStream* target, int mode) {
  MIMESTREAM* me = static_cast<MIMESTREAM*>(calloc(1, sizeof(MIMESTREAM)));
  if (!me) return &HTErrorStream;
  me->base.isa = &MIMEParserHooks;
  me->name = HTChunk_new(256);
  me->value = HTChunk_new(256);
  if (!me->name || !me->value) {
    HTChunk_delete(me->name);
    HTChunk_delete(me->value);
    free(me);
    return &HTErrorStream;
  }
  me->target = target;
  me->request = request;
  me->response = HTRequest_response(request);
  me->net = HTRequest_net(request);
  me->targetFormat = output;
  me->save = LocalSaveStream ? LocalSaveStream : HTBlackHoleConverter;
  me->mode = mode;
  me->nested = delivering > 0 || !me->net;
  // A part of a body being delivered reads into a response of its own.
  if (delivering > 0 && !(me->response = me->own = HTResponse_new())) {
    HTChunk_delete(me->name);
    HTChunk_delete(me->value);
    free(me);
    return &HTErrorStream;
  }
  return &me->base;
}
}  // namespace

HTStream* HTMIMEConvert(HTRequest* request, void*, HTAtom*, HTAtom* output, HTStream* target) {
  return MakeMIME(request, output, target, HT_MIME_ALL);
}
HTStream* HTMIMEHeader(HTRequest* request, void*, HTAtom*, HTAtom* output, HTStream* target) {
  return MakeMIME(request, output, target, HT_MIME_HEADER);
}
HTStream* HTMIMEFooter(HTRequest* request, void*, HTAtom*, HTAtom* output, HTStream* target) {
  return MakeMIME(request, output, target, HT_MIME_FOOTER);
}
HTStream* HTMIMEContinue(HTRequest* request, void*, HTAtom*, HTAtom* output, HTStream* target) {
  return MakeMIME(request, output, target, HT_MIME_CONT);
}
HTStream* HTMIMEUpgrade(HTRequest* request, void*, HTAtom*, HTAtom* output, HTStream* target) {
  return MakeMIME(request, output, target, HT_MIME_UPGRADE);
}
HTStream* HTMIMEPartial(HTRequest* request, void*, HTAtom*, HTAtom* output, HTStream* target) {
  return MakeMIME(request, output, target, HT_MIME_PARTIAL);
}

void HTMIME_setSaveStream(HTConverter* converter) { LocalSaveStream = converter; }
HTConverter* HTMIME_saveStream() { return LocalSaveStream; }

void HTMIME_addConverters(HTList* conversions) {
  HTConversion_add(conversions, "message/rfc822", "*/*", HTMIMEConvert, 1.0, 0, 0);
  HTConversion_add(conversions, "message/x-rfc822-head", "*/*", HTMIMEHeader, 1.0, 0, 0);
  HTConversion_add(conversions, "message/x-rfc822-foot", "*/*", HTMIMEFooter, 1.0, 0, 0);
  HTConversion_add(conversions, "message/x-rfc822-cont", "*/*", HTMIMEContinue, 1.0, 0, 0);
  HTConversion_add(conversions, "message/x-rfc822-upgrade", "*/*", HTMIMEUpgrade, 1.0, 0, 0);
  HTConversion_add(conversions, "message/x-rfc822-partial", "*/*", HTMIMEPartial, 1.0, 0, 0);
}
