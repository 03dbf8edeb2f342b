/*
 * Connects C FILEs with the library's streams. The receiver pulls a file through its buffer into
 * the read stream of the host's reading transaction; the sender writes what it is given to a file.
 * The log stream sits in front of a sender: it scans the bytes, replaces the values of the listed
 * headers and forwards the rest, and in header mode it stops after the first empty line. The
 * objects come from calloc with their HTStream first, so the methods can cast the stream pointer
 * back. None of them closes the FILE.
 */
#include "HTFWrite.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "HTHost.h"
#include "HTNet.h"
#include "HTString.h"
#include "HTTrace.h"
#include "HTUtils.h"

namespace {
struct RECEIVER {
  HTStream base;
  HTHost* host;
  FILE* file;
  size_t lastRead;
  char buffer[HT_FILE_READ_BUFFER];
};

HTStream* ReadStream(RECEIVER* me) { return HTNet_readStream(HTHost_reader(me->host)); }

// The byte arguments are unused: one call pumps the file until it ends, fails, or the target
// returns something other than HT_OK. A 70000-byte file takes reads of 65536 and 4464 bytes, then
// a read of 0 that gives HT_CLOSED.
int ANSIReceiver_write(HTStream* stream, const char*, int) {
  RECEIVER* me = reinterpret_cast<RECEIVER*>(stream);
  HTNet* net = HTHost_reader(me->host);
  HTStream* target = HTNet_readStream(net);
  if (!target) {
    HTTRACE(SHOW_STREAM_TRACE, "ANSIReceiver: No target stream for host object %p\n", static_cast<void*>(me->host));
    return HT_ERROR;
  }
  for (;;) {
    me->lastRead = fread(me->buffer, 1, sizeof me->buffer, me->file);
    if (!me->lastRead) return ferror(me->file) ? HT_ERROR : HT_CLOSED;
    HTTraceData(me->buffer, int(me->lastRead), "ANSIReceiver %zu bytes\n", me->lastRead);
    HTNet_addRawBytesRead(net, int64_t(me->lastRead));
    int status = HTStream_write(target, me->buffer, int(me->lastRead));
    if (status != HT_OK) return status;
  }
}

int ANSIReceiver_flush(HTStream* stream, int flags) {
  HTStream* target = ReadStream(reinterpret_cast<RECEIVER*>(stream));
  return target ? HTStream_flush(target, flags) : HT_OK;
}

int ANSIReceiver_close(HTStream* stream, int flags) {
  RECEIVER* me = reinterpret_cast<RECEIVER*>(stream);
  if (HTStream* target = ReadStream(me)) {
    int status = HTStream_close(target, flags);
    // When the target does not answer a normal close with HT_OK, its status is returned and the
    // receiver stays allocated; otherwise the receiver is freed.
    if ((flags & HT_CLOSE_NORMAL) && status != HT_OK) return status;
  }
  free(me);
  return HT_OK;
}

const HTStreamClass ANSIReceiverHooks = {"ANSIReceiver", ANSIReceiver_write, ANSIReceiver_flush, ANSIReceiver_close};

struct SENDER {
  HTStream base;
  HTHost* host;
  FILE* file;
};

int ANSISender_write(HTStream* stream, const char* bytes, int length) {
  SENDER* me = reinterpret_cast<SENDER*>(stream);
  size_t n = length > 0 ? fwrite(bytes, 1, size_t(length), me->file) : 0;
  if (n != size_t(length > 0 ? length : 0)) return HT_ERROR;
  // Single characters stay in the C library's buffer; longer writes are pushed out at once.
  if (length > 1) fflush(me->file);
  return HT_OK;
}

int ANSISender_flush(HTStream* stream, int) {
  return fflush(reinterpret_cast<SENDER*>(stream)->file) ? HT_ERROR : HT_OK;
}

// The FILE stays open: it belongs to whoever made the sender.
int ANSISender_close(HTStream* stream, int flags) {
  if (!(flags & HT_CLOSE_RELEASE)) return HT_IGNORE;
  free(stream);
  return HT_OK;
}

const HTStreamClass ANSISenderHooks = {"ANSISender", ANSISender_write, ANSISender_flush, ANSISender_close};
}  // namespace

HTStream* HTANSIReceiver(HTHost* host, void*, FILE* file) {
  if (!host || !file) return nullptr;
  RECEIVER* me = static_cast<RECEIVER*>(calloc(1, sizeof(RECEIVER)));
  if (!me) return nullptr;
  me->base.isa = &ANSIReceiverHooks;
  me->host = host;
  me->file = file;
  return &me->base;
}

HTStream* HTANSISender(HTHost* host, void*, FILE* file) {
  if (!host || !file) return nullptr;
  SENDER* me = static_cast<SENDER*>(calloc(1, sizeof(SENDER)));
  if (!me) return nullptr;
  me->base.isa = &ANSISenderHooks;
  me->host = host;
  me->file = file;
  return &me->base;
}

namespace {
constexpr const char* kSecretHeaders[] = {"authorization", "proxy-authorization", "cookie", "set-cookie"};
// Bounds the text collected in name. The longest listed header has 19 characters, so a longer
// first word cannot match and collecting stops.
constexpr size_t kNameMax = 64;

struct LOG {
  HTStream base;
  HTStream* file;
  // A pointer, since calloc runs no constructors; LogSender_close deletes it.
  std::string* name;  // the start of the current line, up to its ":"
  bool atName;        // still reading the line's first word
  bool secret;        // skipping a secret value up to the line end
  bool headersOnly;   // stops after the first empty line; any close frees
  bool lineEmpty;     // nothing but CR on the current line so far
  bool done;          // the header block has been written
  char* banner;       // written before the first bytes
};

bool Secret(const std::string& name) {
  for (const char* s : kSecretHeaders)
    if (!strcasecomp(name.c_str(), s)) return true;
  return false;
}

int Out(LOG* me, const char* bytes, size_t n) { return n ? HTStream_write(me->file, bytes, int(n)) : HT_OK; }

// run marks the first byte neither forwarded nor dropped yet. "Cookie: a=b" with its CR LF goes
// out as "Cookie:", then " [redacted]", then the bytes from the CR on. The name and the flags are
// kept in LOG, so a header split between two writes is still recognised.
int LogSender_write(HTStream* stream, const char* bytes, int length) {
  LOG* me = reinterpret_cast<LOG*>(stream);
  if (me->done) return HT_OK;
  if (me->banner) {
    int status = Out(me, me->banner, strlen(me->banner));
    free(me->banner);
    me->banner = nullptr;
    if (status != HT_OK) return status;
  }
  const char* end = bytes + length;
  const char* run = bytes;
  for (const char* p = bytes; p < end; p++) {
    char c = *p;
    if (me->headersOnly) {
      if (c == '\n' && me->lineEmpty) {
        me->done = true;
        return me->secret ? HT_OK : Out(me, run, size_t(p + 1 - run));
      }
      // CR leaves the flag alone, so both LF LF and CR LF CR LF end the block. The flag starts
      // false, so a line end at the very start of the stream does not end it.
      if (c != '\r') me->lineEmpty = c == '\n';
    }
    if (c == '\n') {
      me->atName = true;
      me->secret = false;
      me->name->clear();
      continue;
    }
    if (me->secret) {
      if (c == '\r') {
        run = p;
        me->secret = false;
        me->atName = false;
      } else {
        // run follows the skipped bytes, so a value ended by a bare LF still gets that LF written.
        run = p + 1;
      }
      continue;
    }
    if (!me->atName) continue;
    if (c == ':') {
      me->atName = false;
      if (Secret(*me->name)) {
        int status = Out(me, run, size_t(p + 1 - run));
        if (status == HT_OK) status = Out(me, " [redacted]", 11);
        if (status != HT_OK) return status;
        me->secret = true;
        run = p + 1;
      }
    } else if (me->name->size() < kNameMax) {
      me->name->push_back(c);
    } else {
      me->atName = false;
    }
  }
  return me->secret ? HT_OK : Out(me, run, size_t(end - run));
}

int LogSender_flush(HTStream* stream, int flags) { return HTStream_flush(reinterpret_cast<LOG*>(stream)->file, flags); }

int LogSender_close(HTStream* stream, int flags) {
  LOG* me = reinterpret_cast<LOG*>(stream);
  // The sender below answers HT_IGNORE and stays allocated without the release flag, so a header
  // log adds it to any close.
  if (me->headersOnly) flags |= HT_CLOSE_RELEASE;
  int status = HTStream_close(me->file, flags);
  if (!(flags & HT_CLOSE_RELEASE)) return status;
  free(me->banner);
  delete me->name;
  free(me);
  return HT_OK;
}

const HTStreamClass LogSenderHooks = {"LogSender", LogSender_write, LogSender_flush, LogSender_close};
}  // namespace

HTStream* HTLogSender(HTHost* host, FILE* file) {
  HTStream* sender = HTANSISender(host, nullptr, file);
  if (!sender) return nullptr;
  LOG* me = static_cast<LOG*>(calloc(1, sizeof(LOG)));
  if (!me || !(me->name = new std::string)) {
    free(me);
    HTStream_close(sender, HT_CLOSE_RELEASE);
    return nullptr;
  }
  me->base.isa = &LogSenderHooks;
  me->file = sender;
  // No line end comes before the first line to set this.
  me->atName = true;
  return &me->base;
}

HTStream* HTHeaderLog(HTHost* host, FILE* file, const char* banner) {
  HTStream* log = HTLogSender(host, file);
  if (log) {
    LOG* me = reinterpret_cast<LOG*>(log);
    me->headersOnly = true;
    // The log keeps its own copy, because the banner is written only with the first bytes. If the
    // copy fails, the close frees both the log and its sender.
    if (banner && !(me->banner = strdup(banner))) {
      HTStream_close(log, HT_CLOSE_RELEASE);
      return nullptr;
    }
  }
  return log;
}
