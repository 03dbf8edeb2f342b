#include "HTBound.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "HTAssoc.h"
#include "HTFormat.h"
#include "HTList.h"
#include "HTMIME.h"
#include "HTRequest.h"
#include "HTResponse.h"
#include "HTTrace.h"
#include "HTUtils.h"

namespace {
enum SCAN {
  IN_LINE,         // inside a line of content
  AFTER_CR,        // after a CR that may end a line
  LINE_START,      // at the start of a line, maybe matching a boundary
  AFTER_BOUNDARY,  // after the boundary text of a boundary line
  ENDED,           // after the closing boundary: the epilogue
  FAILED,          // a part's stream failed: the rest is refused
};

struct BOUNDARY {
  HTStream base;
  HTStream* target;  // the current part's stack
  HTStream* output;
  HTAtom* format;
  HTStream* debug;
  HTRequest* request;
  SCAN state;
  int dashes;
  char* boundary;
  int matchPosition;
  int failure;        // the status a part's stream failed with
  std::string* held;  // a line end and the boundary prefix not yet known to be content
  // A part's stream that answered "would block" is offered the same bytes
  // (or its close) again before anything else; the caller repeats its
  // write, of which the first `skip` bytes were already taken.
  std::string* pending;
  HTStream* closing;
  size_t skip;
};

// Live multipart streams, to tell how deep a new one would nest.
HTList* live = nullptr;

int Depth(HTRequest* request) {
  int depth = 0;
  HTList* cur = live;
  while (BOUNDARY* b = static_cast<BOUNDARY*>(HTList_nextObject(cur)))
    if (b->request == request) depth++;
  return depth;
}

// Content of the current part; before the first boundary, the preamble.
// A part that tells its message is complete (HT_LOADED) took the bytes:
// the body goes on to the next boundary, wherever the body was cut.
int Emit(BOUNDARY* me, const char* bytes, size_t length) {
  if (!length) return HT_OK;
  HTStream* sink = me->target ? me->target : me->debug;
  int status = sink ? HTStream_write(sink, bytes, int(length)) : HT_OK;
  return status > 0 ? HT_OK : status;
}

// Content the part refused for now stays as its pending bytes.
int EmitHeld(BOUNDARY* me) {
  int status = Emit(me, me->held->data(), me->held->size());
  if (status == HT_WOULD_BLOCK) me->pending->swap(*me->held);
  me->held->clear();
  return status;
}

int ClosePart(BOUNDARY* me, int flags) {
  int status = HT_OK;
  // A part without a parser of its own writes into the output directly,
  // which is closed once, with the multipart stream.
  if (me->target && me->target != me->output) status = HTStream_close(me->target, flags);
  if (status == HT_WOULD_BLOCK && (flags & HT_CLOSE_NORMAL)) me->closing = me->target;
  me->target = nullptr;
  return status;
}

// Offers a blocked part what it refused: its bytes, or its close.
int Resume(BOUNDARY* me) {
  if (!me->pending->empty()) {
    int status = Emit(me, me->pending->data(), me->pending->size());
    if (status == HT_WOULD_BLOCK) return status;
    me->pending->clear();
    if (status != HT_OK) return status;
  }
  if (me->closing) {
    int status = HTStream_close(me->closing, HT_CLOSE_NORMAL);
    if (status == HT_WOULD_BLOCK) return status;
    me->closing = nullptr;
    if (status != HT_OK && status != HT_LOADED) return status;
  }
  return HT_OK;
}

// A part's stream that fails ends the reading where it failed: later bytes
// are refused alike, however the body was cut. Flow control passes through.
int Failed(BOUNDARY* me, int status) {
  if (status >= 0 || status == HT_WOULD_BLOCK || status == HT_PAUSE) return status;
  ClosePart(me, HT_CLOSE_ABORT);
  if (me->closing) HTStream_close(me->closing, HT_CLOSE_ABORT);
  me->closing = nullptr;
  me->held->clear();
  me->pending->clear();
  me->failure = status;
  me->state = FAILED;
  return status;
}

int HTBoundary_write(HTStream* stream, const char* bytes, int length) {
  BOUNDARY* me = reinterpret_cast<BOUNDARY*>(stream);
  HTMIMEPartScope parts;
  if (me->state == FAILED) return me->failure;
  if (length < 0) length = 0;
  int resumed = Resume(me);
  if (resumed == HT_WOULD_BLOCK) return resumed;
  if (resumed != HT_OK) return Failed(me, resumed);
  const char* start = bytes;
  size_t skip = me->skip < size_t(length) ? me->skip : size_t(length);
  me->skip -= skip;
  const char* end = bytes + length;
  const char* p = bytes + skip;
  size_t boundaryLength = strlen(me->boundary);
  // The bytes up to `p` are taken; the part holds what it refused.
  auto blocked = [&] {
    me->skip = size_t(p - start);
    return HT_WOULD_BLOCK;
  };
  while (p < end) {
    char c = *p;
    switch (me->state) {
      case ENDED:
        return HT_OK;
      case FAILED:
        return me->failure;
      case IN_LINE: {
        const char* run = p;
        while (p < end && *p != '\r' && *p != '\n') p++;
        int status = Emit(me, run, size_t(p - run));
        if (status == HT_WOULD_BLOCK) {
          me->pending->assign(run, size_t(p - run));
          return blocked();
        }
        if (status != HT_OK) return Failed(me, status);
        if (p < end) {
          me->held->assign(1, *p);
          me->state = *p == '\r' ? AFTER_CR : LINE_START;
          me->matchPosition = 0;
          p++;
        }
        continue;
      }
      case AFTER_CR:
        if (c == '\n') {
          me->held->push_back('\n');
          me->state = LINE_START;
          me->matchPosition = 0;
          p++;
        } else {
          int status = EmitHeld(me);
          me->state = IN_LINE;
          if (status == HT_WOULD_BLOCK) return blocked();
          if (status != HT_OK) return Failed(me, status);
        }
        continue;
      case LINE_START: {
        // The pattern is "--" and the boundary text.
        size_t pos = size_t(me->matchPosition);
        char want = pos < 2 ? '-' : me->boundary[pos - 2];
        if (c != want) {
          int status = EmitHeld(me);
          me->state = IN_LINE;
          if (status == HT_WOULD_BLOCK) return blocked();
          if (status != HT_OK) return Failed(me, status);
          continue;
        }
        me->held->push_back(c);
        me->matchPosition++;
        p++;
        if (size_t(me->matchPosition) == boundaryLength + 2) {
          me->held->clear();
          me->state = AFTER_BOUNDARY;
          me->dashes = 0;
          int status = ClosePart(me, HT_CLOSE_NORMAL);
          if (status == HT_WOULD_BLOCK) return blocked();
          if (status != HT_OK && status != HT_LOADED) return Failed(me, status);
        }
        continue;
      }
      case AFTER_BOUNDARY:
        p++;
        if (c == '-' && ++me->dashes == 2) {
          HTTRACE(SHOW_STREAM_TRACE, "Boundary.... Ending\n");
          me->state = ENDED;
        } else if (c == '\n') {
          me->target = HTStreamStack(HTAtom_for("message/rfc822"), me->format, me->output, me->request, 0);
          me->state = LINE_START;
          me->matchPosition = 0;
          me->held->clear();
        }
        continue;
    }
  }
  return HT_OK;
}

int HTBoundary_flush(HTStream* stream, int flags) {
  BOUNDARY* me = reinterpret_cast<BOUNDARY*>(stream);
  return me->target ? HTStream_flush(me->target, flags) : HT_OK;
}

int HTBoundary_close(HTStream* stream, int flags) {
  BOUNDARY* me = reinterpret_cast<BOUNDARY*>(stream);
  HTMIMEPartScope parts;
  if ((flags & HT_CLOSE_NORMAL) && me->state != FAILED) {
    int status = Resume(me);
    if (status == HT_OK && me->state != ENDED) status = EmitHeld(me);
    if (status == HT_WOULD_BLOCK) return status;
  } else if (me->closing) {
    HTStream_close(me->closing, flags);
    me->closing = nullptr;
  }
  HTStream* last = me->target;
  int status = ClosePart(me, flags);
  if ((flags & HT_CLOSE_NORMAL) && status == HT_WOULD_BLOCK) {
    me->target = last;  // closed again by the next close
    me->closing = nullptr;
    return HT_WOULD_BLOCK;
  }
  if (!last || last == me->output) HTStream_close(me->output, flags);
  HTTRACE(SHOW_STREAM_TRACE, "Boundary.... FREEING....\n");
  HTList_removeObject(live, me);
  delete me->held;
  delete me->pending;
  free(me->boundary);
  free(me);
  return HT_OK;
}

const HTStreamClass HTBoundaryClass = {"HTBoundary", HTBoundary_write, HTBoundary_flush, HTBoundary_close};
}  // namespace

HTStream* HTBoundary(HTRequest* request, void*, HTAtom*, HTAtom* output, HTStream* target) {
  const char* boundary = HTAssocList_findObject(HTResponse_formatParam(HTRequest_response(request)), "boundary");
  if (!boundary || !*boundary) return &HTErrorStream;
  if (Depth(request) >= HT_BOUNDARY_MAX_DEPTH) {
    HTTRACE(SHOW_STREAM_TRACE, "Boundary.... too deep, passing through\n");
    return target ? target : &HTErrorStream;
  }
  if (!live && !(live = HTList_new())) return &HTErrorStream;
  BOUNDARY* me = static_cast<BOUNDARY*>(calloc(1, sizeof(BOUNDARY)));
  if (!me) return &HTErrorStream;
  me->held = new std::string;
  me->pending = new std::string;
  me->boundary = strdup(boundary);
  if (!me->boundary || !HTList_addObject(live, me)) {
    delete me->held;
    delete me->pending;
    free(me->boundary);
    free(me);
    return &HTErrorStream;
  }
  me->base.isa = &HTBoundaryClass;
  me->output = target ? target : &HTErrorStream;
  me->format = output;
  me->debug = HTRequest_debugStream(request);
  me->request = request;
  me->state = LINE_START;
  HTTRACE(SHOW_STREAM_TRACE, "Boundary.... Stream created with boundary '%s'\n", me->boundary);
  return &me->base;
}
