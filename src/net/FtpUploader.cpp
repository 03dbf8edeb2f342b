// The uploader runs on a service worker while the protocol library keeps its
// state in globals meant for one thread, so uploads take turns under one lock
// and each drives its own poll loop from library start to end.
#include "net/FtpUploader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "HTAnchor.h"
#include "HTEvent.h"
#include "HTFTP.h"
#include "HTHost.h"
#include "HTLib.h"
#include "HTMethod.h"
#include "HTNet.h"
#include "HTPollLoop.h"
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
  // The piece the socket has not taken whole: the sender resumes it where it
  // stopped, so it is written again before the next is read.
  std::vector<char> piece = std::vector<char>(ChunkBytes);
  int pending = 0;
  bool failed = false;
  bool done = false;
  int status = HT_ERROR;
};

// The one upload being served (under Turn), for the library's callbacks.
UPLOAD* Current = nullptr;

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
  for (;;) {
    if (u->pending) {
      int status = HTStream_write(output, u->piece.data(), u->pending);
      if (status == HT_WOULD_BLOCK) return HT_WOULD_BLOCK;
      if (status != HT_OK) return HT_ERROR;
      u->pending = 0;
    }
    int flushed = HTStream_flush(output, 0);
    if (flushed == HT_WOULD_BLOCK) return HT_WOULD_BLOCK;
    if (flushed != HT_OK) return HT_ERROR;
    u->watch->Progress();
    if (!u->watch->Alive()) return HT_ERROR;
    if (u->atEnd) return HT_OK;
    ssize_t n = read(u->file, u->piece.data(), u->piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      u->failed = true;
      return HT_ERROR;
    }
    if (n == 0) {
      u->atEnd = true;
      continue;
    }
    u->pending = int(n);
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
  HTPollLoop loop;
  HTLibInit(0);
  loop.Install();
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
      if (!loop.Step(PollMs)) break;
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
