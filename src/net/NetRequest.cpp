// The request side of the network engine: a document's fetch made into a
// library request, its body, its cancel, its redirections and its outcome.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "HTAnchor.h"
#include "HTLib.h"
#include "HTMethod.h"
#include "HTNet.h"
#include "HTRequest.h"
#include "HTResponse.h"
#include "HTUtils.h"
#include "HTWebSocket.h"
#include "core/Unicode.h"
#include "core/Uri.h"
#include "docs/ContentHandlers.h"
#include "docs/DocumentRecord.h"
#include "net/BrowsingStore.h"
#include "net/Navigator.h"
#include "net/NetworkEngine.h"

namespace {
// The boundary a multipart body opens with: the fixed one, or the longer one
// the form chose when its data held the fixed one (at most 70 characters).
void LayBodyBoundary(const TEXT<char>& body, TEXT<char>& boundary) {
  const long fixed = long(strlen(NTWK_BOUNDARY));
  boundary.Load(NTWK_BOUNDARY, fixed);
  if (body.count < fixed + 2 || body.data[0] != '-' || body.data[1] != '-' ||
      memcmp(body.data + 2, NTWK_BOUNDARY, size_t(fixed)) != 0)
    return;
  long end = 2 + fixed;
  while (end < body.count && end < 2 + 70 && body.data[end] != '\r' && isalnum((unsigned char)body.data[end])) ++end;
  if (end < body.count && body.data[end] == '\r') boundary.Load(body.data + 2, end - 2);
}

constexpr long MaxBody = 16777215;

// The response stream: the document's bytes go to its navigator.
struct NET_STREAM {
  const HTStreamClass* isa;
  HTRequest* request;
  long received;
  bool upgraded;      // the switch to WebSocket frames was announced
  DCMT* startedFor;   // the document of the request's start, whose lock guards its context
  NTWK* engine;
  unsigned flags;     // the start's fetch flags
};

// Deliveries hold the document's lock: after a cancel returns, none runs.
int OnRequestWrite(HTStream* stream, const char* bytes, int length) {
  NET_STREAM* me = reinterpret_cast<NET_STREAM*>(stream);
  if (!me->request || length <= 0) return 0;
  me->received += length;
  std::lock_guard<std::recursive_mutex> hold(me->engine->DocumentLock(me->startedFor));
  DCMT* document = me->engine->ContextOf(me->request);
  if (document && document->navigator) {
    document->navigator->OnReception(me->request, document, reinterpret_cast<const unsigned char*>(bytes), length,
                                     0);
    // A body the document cannot keep is not read on: the transfer fails.
    if (document->stateFlags & StateOverflow) return HT_ERROR;
  }
  return 0;
}
// A request switched to WebSocket frames announces the switch once, with no
// bytes: the handshake's answer (status 101, its headers) is then complete.
int OnRequestFlush(HTStream* stream, int) {
  NET_STREAM* me = reinterpret_cast<NET_STREAM*>(stream);
  if (!me->request || me->upgraded || !HTFramedSender_is(HTRequest_outputStream(me->request))) return 0;
  me->upgraded = true;
  std::lock_guard<std::recursive_mutex> hold(me->engine->DocumentLock(me->startedFor));
  DCMT* document = me->engine->ContextOf(me->request);
  if (!document) return 0;
  document->status = NTWK_SWITCHING_PROTOCOLS;
  if (document->navigator) document->navigator->OnReception(me->request, document, nullptr, 0, 0);
  return 0;
}
int OnRequestClose(HTStream* stream, int flags) {
  if (flags & HT_CLOSE_RELEASE) delete reinterpret_cast<NET_STREAM*>(stream);
  return 0;
}
const HTStreamClass StreamHooks = {"NetworkEngine", OnRequestWrite, OnRequestFlush, OnRequestClose};

long ReceivedBy(HTRequest* request) {
  HTStream* s = HTRequest_inputStream(request);
  return s && s->isa == &StreamHooks ? reinterpret_cast<NET_STREAM*>(s)->received : 0;
}

// The document whose lock guards the request's context: the one it was
// started for (a cancel only clears the context), else its context itself.
NET_STREAM* StreamOf(HTRequest* request) {
  HTStream* s = HTRequest_inputStream(request);
  return s && s->isa == &StreamHooks ? reinterpret_cast<NET_STREAM*>(s) : nullptr;
}
const DCMT* GuardOf(HTRequest* request) {
  if (NET_STREAM* s = StreamOf(request)) return s->startedFor;
  return static_cast<const DCMT*>(HTRequest_context(request));
}

int MethodOf(unsigned flags) {
  if (flags & FetchHead) return METHOD_HEAD;
  if (flags & FetchPostQuery) return METHOD_POST;
  if (flags & FetchPutQuery) return METHOD_PUT;
  return METHOD_GET;
}

bool SameName(const TEXT<char>& a, const char* b) {
  size_t n = strlen(b);
  if (size_t(a.count) != n) return false;
  for (size_t i = 0; i < n; i++)
    if ((a.data[i] | 0x20) != (b[i] | 0x20)) return false;
  return true;
}

bool SameOrigin(const WURI& a, const WURI& b) {
  TEXT<char> x, y;
  a.LayOrigin(x);
  b.LayOrigin(y);
  return x == y;
}

// What a redirection's new request keeps of the old one's headers: the
// cookie and flag headers are made again for the new address, and
// credentials never go to another origin.
void KeepHeadersFor(LIST<BTKV>& list, bool sameOrigin) {
  for (auto it = list.Top(); it;) {
    const TEXT<char>& name = it->key;
    bool drop = SameName(name, "cookie") || SameName(name, "connection") || SameName(name, "cache-control") ||
                (!sameOrigin && (SameName(name, "authorization") || SameName(name, "proxy-authorization")));
    it = drop ? list.RemoveItem(it) : it.Next();
  }
}

// The state and console text of a completed request.
struct OUTCOME {
  short state;
  int literal;
};
OUTCOME OutcomeOf(int status, int method, bool posted, bool received) {
  switch (status) {
    case 200: return {short(posted || received ? DocumentComplete : DocumentEmpty), LiteralDocumentLoaded};
    case 204:
      if (method == METHOD_POST || method == METHOD_PUT) return {NTWK_POSTED_NO_CONTENT, LiteralSuccessfullyPosted};
      return {DocumentEmpty, LiteralDocumentLoaded};
    case 301: case 302: case 303: case 306: case 307:
      return {DocumentRedirected, LiteralTooManyRedirections};
    case 304: return {DocumentComplete, LiteralFoundInCache};
    case -906: return {DocumentFailed, LiteralHostNotFound};
    case -905: return {DocumentFailed, LiteralConnectionTimeout};
    default: return {DocumentFailed, LiteralDocumentNotLoaded};
  }
}
}  // namespace

// ---- WebSocket messages waiting for the channel ---------------------------------

namespace {
struct OUTGOING {
  std::string bytes;
  bool text;
};
struct SOCKET_QUEUE {
  std::deque<OUTGOING> messages;
  long bytes = 0;
};
// At most this much waits per socket: a feed past it is refused.
constexpr long MaxQueued = 16777216;
std::mutex socketLock;
std::map<HTRequest*, SOCKET_QUEUE> socketQueues;

bool QueueMessage(HTRequest* request, const unsigned char* bytes, long length, bool text) {
  std::lock_guard<std::mutex> hold(socketLock);
  SOCKET_QUEUE& queue = socketQueues[request];
  if (length > MaxQueued - queue.bytes) return false;
  queue.messages.push_back({std::string(reinterpret_cast<const char*>(bytes), size_t(length)), text});
  queue.bytes += length;
  return true;
}

void DropMessages(HTRequest* request) {
  std::lock_guard<std::mutex> hold(socketLock);
  socketQueues.erase(request);
}

// The dispatch worker writes the waiting messages in order, each as one
// frame; a message the channel could not take whole is written again.
int OnSocketPost(HTRequest* request, HTStream* target) {
  if (!request || !target) return -1;
  for (;;) {
    const OUTGOING* next;
    {
      std::lock_guard<std::mutex> hold(socketLock);
      auto it = socketQueues.find(request);
      if (it == socketQueues.end() || it->second.messages.empty()) break;
      next = &it->second.messages.front();
    }
    // Looked up each time: the library's anchors go when it stops.
    HTAnchor* entity = HTAnchor_create("data:,websocket");
    if (!entity) return -1;
    HTAnchor_setFormat(entity, HTAtom_for(next->text ? "text/plain" : "binary"));
    HTRequest_setEntityAnchor(request, entity);
    int status = HTStream_write(target, next->bytes.data(), int(next->bytes.size()));
    if (status == HT_WOULD_BLOCK) return 0;
    if (status != HT_OK) return -1;
    std::lock_guard<std::mutex> hold(socketLock);
    SOCKET_QUEUE& queue = socketQueues[request];
    queue.bytes -= long(queue.messages.front().bytes.size());
    queue.messages.pop_front();
  }
  int status = HTStream_flush(target, 0);
  if (status == HT_OK || status == HT_LOADED) return HT_LOADED;
  return status == HT_WOULD_BLOCK ? 0 : -1;
}
}  // namespace

// ---- live requests -------------------------------------------------------------

std::recursive_mutex& NTWK::DocumentLock(const DCMT* document) {
  uint64_t key = uint64_t(reinterpret_cast<uintptr_t>(document)) * 0x9E3779B97F4A7C15ull;
  return documentLocks_[key >> 60];
}

std::recursive_mutex& NTWK::ContextLock(HTRequest* request) { return DocumentLock(GuardOf(request)); }

DCMT* NTWK::ContextOf(HTRequest* request) {
  std::lock_guard<std::recursive_mutex> hold(ContextLock(request));
  if (IsReleased(request)) return nullptr;
  DCMT* document = static_cast<DCMT*>(HTRequest_context(request));
  // A stop or a redirection takes the request from its document at once;
  // the context is cleared on the worker later.
  return document && document->request == request ? document : nullptr;
}

bool NTWK::IsReleased(HTRequest* request) {
  std::lock_guard<std::mutex> hold(requestLock_);
  return released_.count(uint32_t(HTRequest_uid(request))) != 0;
}

HTRequest* NTWK::FindRequest(uint32_t id) {
  std::lock_guard<std::mutex> hold(requestLock_);
  auto it = requests_.FindItem(unsigned(id));
  return it ? *it : nullptr;
}

void NTWK::RetireRequest(HTRequest* request) {
  {
    std::lock_guard<std::mutex> hold(requestLock_);
    auto it = requests_.FindItem(unsigned(HTRequest_uid(request)));
    if (it && *it == request) requests_.RemoveItem(it);
    released_.erase(uint32_t(HTRequest_uid(request)));
  }
  DropMessages(request);
  HTRequest_delete(request);
  DropBody(request);
}

const TEXT<char>& NTWK::KeepBody(HTRequest* request, const TEXT<char>& text) {
  std::lock_guard<std::mutex> hold(bodyLock_);
  TEXT<char>& kept = bodies_[request];
  kept = text;
  return kept;
}

void NTWK::DropBody(HTRequest* request) {
  std::lock_guard<std::mutex> hold(bodyLock_);
  bodies_.erase(request);
}

int NTWK::LayRequestCount() {
  std::lock_guard<std::mutex> hold(requestLock_);
  return requests_.count;
}

// ---- starting, feeding, cancelling ---------------------------------------------

int NTWK::StartRequest(DCMT* document, unsigned flags, LIST<BTKV>* headers) {
  if (!document || document->IsInactive()) return 0;
  std::unique_lock<std::recursive_mutex> documentHold(DocumentLock(document));
  if (document->request) return 0;
  HTRequest* request = HTRequest_new();
  if (!request) return 0;
  unsigned id;
  {
    std::lock_guard<std::mutex> hold(requestLock_);
    auto it = requests_.AppendItem(&request);
    id = it ? it.Uid() : 0;
  }
  if (!id) {
    HTRequest_delete(request);
    return 0;
  }
  HTRequest_setUid(request, id);
  HTRequest_setContext(request, document);
  document->request = request;
  document->state = DocumentRequested;
  documentHold.unlock();

  int method = MethodOf(flags);
  HTRequest_setMethod(request, method);
  // A WebSocket stays open for messages: a blocking channel would hold the
  // dispatch worker for the whole session.
  bool socket = document->address.flags & (WURI::Ws | WURI::Wss);
  if ((flags & FetchPreemptive) && !socket) HTRequest_setPreemptive(request, 1);
  if (flags & (FetchWait15s | FetchForDisplay)) HTRequest_setFlush(request, 1);
  if (flags & FetchCloseConnection) HTRequest_addExtraHeader(request, "connection", "close");
  if (flags & FetchNoStore) HTRequest_addExtraHeader(request, "cache-control", "no-cache");
  if (sendUserAgent) HTRequest_addRqHd(request, HT_C_USER_AGENT);
  if (store) {
    TEXT<char> text;
    // A local file's loader sends no header: its cookies are not looked up
    // (the look checks the jar's files on disk).
    bool sendsHeaders = !(document->address.flags & WURI::File);
    if (cookiesEnabled && sendsHeaders && !(flags & NTWK_OMIT_COOKIES) &&
        store->FindCookiesFor(document, text, COOK_WITH_HTTPONLY) > 0)
      HTRequest_addExtraHeader(request, "cookie", text.data);
    if (((flags & FetchForceReferrer) || alwaysReferrer) && store->EmitReferrerFor(document, text)) {
      HTRequest_setReferrer(request, text.data);
      HTRequest_addRqHd(request, HT_C_REFERER);
    }
  }
  if (headers)
    for (auto it = headers->Top(); it; ++it)
      HTRequest_addExtraHeader(request, it->key.count ? it->key.data : "", it->value.count ? it->value.data : "");

  TEXT<char> address;
  document->address.LayFetchAddress(address);
  HTRequest_setNominalAddress(request, address.data ? address.data : "");

  // The body is made at the launch: anchors and atoms live in the library's
  // shared tables, which only the worker that drives may touch.
  NET_STREAM* stream = new NET_STREAM{&StreamHooks, request, 0, false, document, this, flags};
  HTRequest_setInputStream(request, reinterpret_cast<HTStream*>(stream));
  HTAtom* format = (flags & FetchVoidInput) ? HTAtoms[HT_ATOM_RAW] : HTAtoms[HT_ATOM_ANY];
  HTRequest_setInputFormat(request, format);
  // An error answer's body is the server's own page: a shown fetch keeps it.
  if (flags & (FetchDebugStream | FetchForDisplay)) {
    HTRequest_setDebugStream(request, reinterpret_cast<HTStream*>(stream));
    HTRequest_setDebugFormat(request, format);
  }
  WriteConsole(method == METHOD_POST ? LiteralPostingDocument : LiteralRequestingDocument, document);

  // With the library free, the caller runs the launch itself rather than
  // wake the dispatch worker: a local file is read at its launch (a
  // preemptive request's as a whole); a network request goes out on its
  // channel when a listener runs to take the answer.
  bool local = (flags & FetchPreemptive) || (document->address.flags & WURI::File);
  bool own = !socket && (local || running_) && !DrivenHere() && LendDrive();
  int launched = PostLaunch(id);
  if (own) {
    if (launched) RunCommands();
    EndLentDrive();
  }
  if (launched) return 1;
  // Never launched: nothing may wait for it.
  documentHold.lock();
  if (document->request == request) document->request = nullptr;
  document->state = DocumentFailed;
  documentHold.unlock();
  HTRequest_setContext(request, nullptr);
  RetireRequest(request);
  document->SignalCompletion();
  return 0;
}

int NTWK::FeedRequest(DCMT* document, const unsigned char* bytes, long length, unsigned flags) {
  if (!document) return 0;
  std::lock_guard<std::recursive_mutex> hold(DocumentLock(document));
  HTRequest* request = static_cast<HTRequest*>(document->request);
  if (!request) return 0;
  // Its id was set before the request was published under this lock.
  uint32_t id = uint32_t(HTRequest_uid(request));
  bool text = flags & FetchVoidInput;
  if (document->address.flags & (WURI::Ws | WURI::Wss)) {
    // Each feed of a WebSocket is one message, queued until the channel takes it.
    if (!bytes || length <= 0 || !QueueMessage(request, bytes, length, text)) return 0;
  } else {
    if (bytes && length < 0) length = long(strlen(reinterpret_cast<const char*>(bytes)));
    TEXT<char>& query = document->address.query;
    if (!bytes || length <= 0 || length > MaxBody)
      query.Clear();
    else
      query.Load(reinterpret_cast<const char*>(bytes), length);
    document->address.flags |= WURI::RequestBody;
  }
  // The entity is made here when the library is free, else by the worker
  // that drives it, before it sends.
  bool own = !DrivenHere() && LendDrive();
  bool drives = own || DrivenHere();
  if (drives) ApplyFedBody(request, document, text);
  int posted = PostCommand(NetCommand(drives ? NTWK_SEND_BODY : text ? NTWK_FEED_TEXT : NTWK_FEED_BINARY, id));
  if (own) EndLentDrive();
  return posted;
}

int NTWK::CancelRequest(DCMT* document) {
  if (!document) return 0;
  std::lock_guard<std::recursive_mutex> hold(DocumentLock(document));
  HTRequest* request = static_cast<HTRequest*>(document->request);
  if (!request) return 0;
  // Taken from the document here, which no delivery reaches any more
  // (`ContextOf`); the library's side is the cancel command's.
  document->request = nullptr;
  uint32_t id = uint32_t(HTRequest_uid(request));
  document->stoppedRequest = id;
  {
    std::lock_guard<std::mutex> holdRequests(requestLock_);
    released_.insert(id);
  }
  {
    // A launch still waiting finds the request released and retires it:
    // a cancel would reach the library before the launch.
    std::lock_guard<std::mutex> holdRing(ringLock_);
    if (LaunchWaits(id)) return 1;
  }
  return PostCommand(NetCommand(NTWK_CANCEL, id));
}

int NTWK::IsRequestConcluded(DCMT* document) {
  if (!document) return 0;
  std::lock_guard<std::recursive_mutex> hold(DocumentLock(document));
  if (document->request) return 0;
  // The dispatch worker may be writing what it read before the stop until
  // the stopped transfer retires, on that same worker.
  if (document->stoppedRequest) return FindRequest(document->stoppedRequest) ? 0 : 1;
  // A request's end sets the outcome under this lock, with the last
  // reception.
  return document->state != DocumentRequested && document->state != DocumentDeferred;
}

// ---- bodies (the drive held) ----------------------------------------------------

void NTWK::PrepareBody(HTRequest* request) {
  NET_STREAM* stream = StreamOf(request);
  int method = HTRequest_method(request);
  if (!stream || (method != METHOD_POST && method != METHOD_PUT)) return;
  std::lock_guard<std::recursive_mutex> hold(DocumentLock(stream->startedFor));
  DCMT* document = ContextOf(request);
  if (!document) return;  // stopped before its launch: nothing to send
  HTAnchor* body = HTAnchor_create("data:");
  if (!body) return;
  const TEXT<char>& query = KeepBody(request, document->address.query);
  HTAnchor_setDocument(body, query.count ? query.data : "");
  HTAnchor_setLength(body, query.count);
  if (stream->flags & FetchMultipart) {
    HTAnchor_setFormat(body, HTAtom_for("multipart/form-data"));
    TEXT<char> boundary;
    LayBodyBoundary(query, boundary);
    HTAnchor_addFormatParam(body, "boundary", boundary.data);
  } else if (stream->flags & FetchUrlEncoded) {
    HTAnchor_setFormat(body, HTAtom_for("application/x-www-form-urlencoded"));
  }
  HTRequest_setEntityAnchor(request, body);
  HTRequest_setPostCallback(request, OnRequestPost);
}

void NTWK::ApplyFedBody(HTRequest* request, DCMT* document, bool text) {
  std::lock_guard<std::recursive_mutex> hold(document ? DocumentLock(document) : ContextLock(request));
  if (!document && !(document = ContextOf(request))) return;
  if (document->address.flags & (WURI::Ws | WURI::Wss)) {
    HTRequest_setPostCallback(request, OnSocketPost);
    return;
  }
  HTAnchor* body = HTRequest_entityAnchor(request);
  if (!body && !(body = HTAnchor_create("data:"))) return;
  // A feed replaces the document's text at any time; the library reads
  // the copy, which only a later application of a feed replaces.
  const TEXT<char>& query = KeepBody(request, document->address.query);
  HTAnchor_setDocument(body, query.count ? query.data : "");
  HTAnchor_setLength(body, query.count);
  HTAnchor_setFormat(body, HTAtom_for(text ? "text/plain" : "binary"));
  HTRequest_setEntityAnchor(request, body);
  HTRequest_setPostCallback(request, OnRequestPost);
}

// ---- library call-backs --------------------------------------------------------

int NTWK::OnRequestPost(HTRequest* request, HTStream* target) {
  HTAnchor* body = request ? HTRequest_entityAnchor(request) : nullptr;
  if (!body || !target) return -1;
  // The body goes on from the bytes the transaction counts as taken (a
  // stopped write is repeated with the same bytes, and the stream goes on
  // where it stopped); a request sent again on a new connection counts from
  // 0 and sends it again whole.
  const char* bytes = HTAnchor_document(body);
  int64_t length = HTAnchor_length(body);
  int64_t taken = HTNet_addBodyBytesWritten(HTRequest_net(request), 0);
  if (bytes && taken >= 0 && taken < length) {
    int status = HTStream_write(target, bytes + taken, int(length - taken));
    if (status == HT_WOULD_BLOCK) return 0;
    if (status != HT_OK && status != HT_LOADED) return -1;
  }
  int status = HTStream_flush(target, 0);
  if (status == HT_OK || status == HT_LOADED) return HT_LOADED;
  return status == HT_WOULD_BLOCK ? 0 : -1;
}

void NTWK::CopyHeaders(HTRequest* request, LIST<BTKV>& list) {
  list.Erase();
  HTAssocList* cursor = HTRequest_extraHeader(request);
  while (HTAssoc* pair = static_cast<HTAssoc*>(HTList_nextObject(cursor))) {
    if (!HTAssoc_name(pair) || !*HTAssoc_name(pair)) break;
    BTKV kv;
    kv.key = HTAssoc_name(pair);
    kv.value = HTAssoc_value(pair) ? HTAssoc_value(pair) : "";
    list.AppendItem(&kv);
  }
}

int NTWK::OnRedirection(HTRequest* request, HTResponse* response, void* engine, int status) {
  NTWK* me = static_cast<NTWK*>(engine);
  DCMT* document = me && request ? me->ContextOf(request) : nullptr;
  if (!me || !response || !document || !document->navigator) return 0;
  NVGT* navigator = document->navigator;
  if (me->store && !(document->fetchFlags & NTWK_OMIT_COOKIES))
    while (const char* cookie = HTResponse_findHeader(response, "set-cookie")) me->store->RegisterCookie(document, cookie);

  WURI old(document->address);
  TEXT<char> oldDomain, newDomain;
  old.LayDomain(oldDomain);
  unsigned flags = document->fetchFlags;
  unsigned parse = WURI::GivenNotStored;
  if ((status == 302 || status == 303) && (flags & (FetchPostQuery | FetchPutQuery)))
    flags &= ~unsigned(FetchPostQuery | FetchPutQuery);
  else if (old.flags & WURI::RequestBody)
    parse |= WURI::RequestBody;
  const char* target = HTResponse_redirection(response);
  if (!target) return 0;
  WURI fresh;
  if (!fresh.Configure(target, nullptr, parse)) return 0;
  if (parse & WURI::RequestBody) {  // the same body goes again
    fresh.query = old.query;
    fresh.flags |= WURI::RequestBody;
  }
  // A network answer leads to another web page only: never to the user's
  // files, the program's own schemes or another protocol.
  if (!(fresh.flags & (WURI::Http | WURI::Https))) {
    me->WriteConsole(LiteralRedirectionNotAllowed, document);
    OnRequestDone(request, nullptr, engine, HT_ERROR);
    return -1;
  }
  fresh.LayDomain(newDomain);
  if (!navigator->CanRedirect(document, old, fresh, oldDomain, newDomain)) {
    document->first = old.entry;
    document->state = DocumentRedirected;
    return 0;
  }
  document->address = fresh;
  PAGE* page = document->page;
  HTML_ELMT* element = document->element;
  document->base = fresh.entry;
  if (!document->first.IsValid()) document->first = old.entry;
  document->dataLock.On();
  document->bytes.Clear();
  document->dataLock.Off();
  NVGT::DropSpool(document);
  document->ClearStateFlags(StateSpooled | StateOverflow);
  document->storage.Erase();
  if (document->handler) document->handler->Terminate();
  me->WriteConsole(LiteralRedirectingDocument, document);

  if (!(flags & (FetchPostQuery | FetchPutQuery))) {
    DCMT* cached = page ? navigator->FindCacheDocument(page, fresh) : nullptr;
    const bool replicated = cached && document->Replicate(cached);
    if (cached) cached->LetGo();
    if (replicated) {
      document->page = page;
      document->element = element;
      document->ClearStateFlags(StateInactive);
      OnRequestDone(request, nullptr, engine, 304);
      return -1;
    }
    if (!(flags & FetchNoStore) && (!me->renewPages || (document->stateFlags & StateKept)) &&
        navigator->FindStorage(document)) {
      TEXT<unsigned char> bytes;
      TEXT<char> path;
      if (UNCD::EncodeFileName(document->storagePath.data, document->storagePath.count, path)) {
        if (FILE* f = fopen(path.data, "rb")) {
          unsigned char chunk[16384];
          size_t n;
          while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.Append(chunk, long(n));
          fclose(f);
        }
      }
      navigator->OnReception(request, document, bytes.data, bytes.count, 0);
      OnRequestDone(request, nullptr, engine, 304);
      return -1;
    }
  }
  // A new request for the new address; the old one only retires.
  LIST<BTKV> headers;
  CopyHeaders(request, headers);
  KeepHeadersFor(headers, SameOrigin(old, fresh));
  {
    std::lock_guard<std::recursive_mutex> hold(me->DocumentLock(document));
    HTRequest_setContext(request, nullptr);
    document->request = nullptr;
  }
  me->StartRequest(document, flags, &headers);
  OnRequestDone(request, nullptr, engine, 0);
  return -1;
}

int NTWK::OnRequestDone(HTRequest* request, HTResponse*, void* engine, int status) {
  NTWK* me = static_cast<NTWK*>(engine);
  if (!me || !request) return -1;
  {
    std::lock_guard<std::recursive_mutex> hold(me->ContextLock(request));
    // A stopped or replaced request no longer has its document.
    DCMT* document = me->ContextOf(request);
    if (document && !document->IsInactive()) {
      int method = HTRequest_method(request);
      OUTCOME o = OutcomeOf(status, method, HTRequest_entityAnchor(request) != nullptr, ReceivedBy(request) > 0);
      const char* failure = status < 0 ? HTRequest_failure(request) : nullptr;
      // A body the document could not keep fails, whatever the server said.
      TEXT<char> kept;
      if (document->stateFlags & StateOverflow) {
        o = {DocumentFailed, LiteralDocumentNotLoaded};
        kept = document->failure;
        failure = kept.count ? kept.data : nullptr;
      }
      me->WriteConsole(o.literal, document, failure);
      document->failure.Clear();
      if (failure) document->failure.Append(failure);
      document->state = o.state;
      document->status = int16_t(abs(status));
      if (document->request == request) document->request = nullptr;
      if (o.state != NTWK_POSTED_NO_CONTENT && document->navigator)
        document->navigator->OnReception(request, document, nullptr, 0, 1);
      else
        document->SignalCompletion();
    } else if (document && document->request == request) {
      document->request = nullptr;
    }
    HTRequest_setContext(request, nullptr);
  }
  me->RetireRequest(request);
  return -1;
}
