// The uploader runs on a service worker while the protocol library keeps its
// state in globals meant for one thread, so uploads take turns under one lock
// and each drives its own poll loop from library start to end.
#include "net/FtpUploader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "HTAnchor.h"
#include "HTBufWrt.h"
#include "HTDNS.h"
#include "HTEvent.h"
#include "HTFTP.h"
#include "HTHost.h"
#include "HTLib.h"
#include "HTMethod.h"
#include "HTNet.h"
#include "HTPrompt.h"
#include "HTProtocol.h"
#include "HTRequest.h"
#include "HTStream.h"
#include "HTTrace.h"
#include "HTUtils.h"
#include "core/Text.h"
#include "files/Upload.h"
#include "sys/Paths.h"

namespace {

std::mutex Turn;

enum { ChunkBytes = 64 * 1024, PollMs = 100 };

struct UPLOAD {
  UPLOAD_WATCH* watch = nullptr;
  const char* user = "";
  const char* password = "";
  int prompts = 0;  // the login is answered once: a refused one fails
  int file = -1;
  bool atEnd = false;
  bool failed = false;
  bool done = false;
  int status = HT_ERROR;
};

// The one upload being served (under Turn), for the library's callbacks.
UPLOAD* Current = nullptr;

struct WATCHED {
  HTHost* host = nullptr;
  bool read = false, write = false, flush = false;
  int64_t flushAt = 0;  // a buffered writer's delay ends here
};

struct LOOP {
  std::map<int, WATCHED> sockets;
  std::vector<HTHost*> resolving;

  static int Resolve(void* c, HTHost* host, HTRequest*) {
    static_cast<LOOP*>(c)->resolving.push_back(host);
    return 1;
  }
  static int Register(void* c, HTHost* host, int s, HTOperation op) {
    WATCHED& w = static_cast<LOOP*>(c)->sockets[s];
    w.host = host;
    if (op == HTEvent_READ || op == HTEvent_IDLE) w.read = true;
    if (op == HTEvent_WRITE) w.write = true;
    if (op == HTEvent_FLUSH) {
      w.flush = true;
      w.flushAt = HTLib_getClock() + HT_BUFFER_FLUSH_DELAY + 1;
    }
    return 0;
  }
  static int Unregister(void* c, int s, HTOperation op) {
    LOOP* me = static_cast<LOOP*>(c);
    if (op == HTEvent_CLOSE) {
      me->sockets.erase(s);
      return 0;
    }
    auto it = me->sockets.find(s);
    if (it == me->sockets.end()) return 0;
    if (op == HTEvent_READ || op == HTEvent_IDLE) it->second.read = false;
    if (op == HTEvent_WRITE) it->second.write = false;
    return 0;
  }

  // One round of events; false when nothing is left to wait for.
  bool Step() {
    if (!resolving.empty()) {
      HTHost* host = resolving.front();
      resolving.erase(resolving.begin());
      HTHost_setDNS(host, HTDNS_lookup(HTHost_name(host)));
      return true;
    }
    int wait = PollMs;
    int64_t now = HTLib_getClock();
    for (auto& [s, w] : sockets) {
      if (!w.flush) continue;
      if (now >= w.flushAt) {
        w.flush = false;
        HTHostDispatch(w.host, s, HTEvent_FLUSH);
        return true;
      }
      wait = std::min<int>(wait, int(w.flushAt - now));
    }
    std::vector<pollfd> fds;
    for (auto& [s, w] : sockets) {
      short events = short((w.read ? POLLIN : 0) | (w.write ? POLLOUT : 0));
      if (events) fds.push_back({s, events, 0});
    }
    if (fds.empty() && wait == PollMs) return false;
    if (poll(fds.data(), fds.size(), wait) <= 0) return true;
    for (const pollfd& p : fds) {
      auto it = sockets.find(p.fd);
      if (it == sockets.end()) continue;
      HTHost* host = it->second.host;
      if ((p.revents & POLLOUT) && it->second.write) {
        it->second.write = false;
        HTHostDispatch(host, p.fd, HTEvent_WRITE);
      } else if ((p.revents & (POLLIN | POLLHUP | POLLERR)) && it->second.read) {
        it->second.read = false;
        HTHostDispatch(host, p.fd, HTEvent_READ);
      }
    }
    return true;
  }
};

// The login: the user, then the password, once each.
int Prompt(void*, HTRequest*, int code, char* buffer, int size) {
  UPLOAD* u = Current;
  if (!u) return 0;
  const char* answer = code == HT_PROMPT_USER ? u->user : code == HT_PROMPT_PASSWORD ? u->password : nullptr;
  if (!answer || (code == HT_PROMPT_USER && ++u->prompts > 1)) return 0;
  size_t length = strlen(answer);
  if (length + 1 > size_t(size)) return 0;
  memcpy(buffer, answer, length + 1);
  return 1;
}

// The body, a piece at a time: the next piece goes once the socket took the
// last, so the file is never held whole.
int SendPiece(HTRequest* request, HTStream* output) {
  UPLOAD* u = static_cast<UPLOAD*>(HTRequest_context(request));
  if (!u || u->file < 0) return HT_ERROR;
  char piece[ChunkBytes];
  for (;;) {
    int flushed = HTStream_flush(output, 0);
    if (flushed == HT_WOULD_BLOCK) return HT_WOULD_BLOCK;
    if (flushed != HT_OK) return HT_ERROR;
    u->watch->Progress();
    if (!u->watch->Alive()) return HT_ERROR;
    if (u->atEnd) return HT_OK;
    ssize_t n = read(u->file, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      u->failed = true;
      return HT_ERROR;
    }
    if (n == 0) {
      u->atEnd = true;
      continue;
    }
    int status = HTStream_write(output, piece, int(n));
    if (status != HT_OK && status != HT_WOULD_BLOCK) return HT_ERROR;
  }
}

int Finished(HTRequest* request, HTResponse*, void*, int status) {
  if (UPLOAD* u = static_cast<UPLOAD*>(HTRequest_context(request))) {
    u->status = status;
    u->done = true;
  }
  return 0;
}

}  // namespace

int UploadOverFtp(const char* address, const char* user, const char* password, const char16_t* source,
                  UPLOAD_WATCH& watch) {
  TEXT<char> path;
  if (!address || !source || !EncodePath(source, path)) return 0;
  UPLOAD u;
  u.watch = &watch;
  u.user = user ? user : "";
  u.password = password ? password : "";
  u.file = open(path.data, O_RDONLY | O_CLOEXEC);
  if (u.file < 0) return 0;

  std::lock_guard<std::mutex> turn(Turn);
  // No trace may carry the login.
  uint32_t traces = WWW_TraceFlag;
  WWW_TraceFlag = 0;
  Current = &u;
  LOOP loop;
  HTLibInit(0);
  HTSetEventManager(&loop, LOOP::Resolve, LOOP::Register, LOOP::Unregister);
  static int promptContext;
  HTSetPromptManager(&promptContext, nullptr, Prompt);
  HTNet_addAfter(Finished, nullptr, nullptr, HT_ALL, HT_FILTER_LAST);
  HTFTP_setDataMode(FTP_DATA_PASV);
  HTFTP_setTransferMode(FTP_TRANSFER_URL);

  HTRequest* request = HTRequest_new();
  HTRequest_setContext(request, &u);
  HTRequest_setMethod(request, METHOD_PUT);
  HTRequest_setInputStream(request, HTBlackHole());
  HTRequest_setNominalAddress(request, address);
  HTRequest_setPostCallback(request, SendPiece);
  if (HTLaunch(request, 0) == 1) {
    while (!u.done && watch.Alive())
      if (!loop.Step()) break;
  }
  HTRequest_setContext(request, nullptr);
  HTRequest_setInputStream(request, nullptr);
  HTLibTerminate();
  HTRequest_delete(request);
  HTProtocol_deleteAllLoads();
  HTSetEventManager(&loop, BaseResolve, BaseRegister, BaseUnregister);
  // The library's prompt buffer held the password.
  HTGetLabel(nullptr, HT_LABEL_HEADING);
  Current = nullptr;
  WWW_TraceFlag = traces;
  close(u.file);
  return u.done && u.status == HT_LOADED && u.atEnd && !u.failed && !watch.Stalled() ? 1 : 0;
}

void RegisterFtpUploader() { RegisterUploader(UploadOverFtp); }
