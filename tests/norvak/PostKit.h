// Requests with a body for the HTTP and HTTPS loopback tests: the POST
// set-up, a body source that sends as a careful caller does, patterned
// bodies whose copies show a repeated or lost byte, and a gate that holds a
// server until the client has met a full socket.
#pragma once
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "HTAnchor.h"
#include "HTAtom.h"
#include "HTLib.h"
#include "HTMethod.h"
#include "HTNet.h"
#include "HTRequest.h"
#include "HTStream.h"
#include "HTUtils.h"

namespace {
// A POST of `length` bytes (-1: unknown, sent chunked) to the address, its
// body given by the call-back; the answer's body goes to `body`.
inline HTRequest* NewPost(const std::string& address, void* context, HTStream* body, int64_t length,
                          HTPostCallback* post) {
  HTRequest* r = HTRequest_new();
  HTRequest_setContext(r, context);
  HTRequest_setMethod(r, METHOD_POST);
  HTRequest_setInputStream(r, body);
  HTAnchor* entity = HTAnchor_new();
  HTAnchor_setLength(entity, length);
  HTAnchor_setFormat(entity, HTAtom_for("text/plain"));
  HTRequest_setEntityAnchor(r, entity);
  HTRequest_setPostCallback(r, post);
  HTRequest_setNominalAddress(r, address.c_str());
  return r;
}

// A body sent in pieces by the post call-back: a piece the stream answered
// "would block" is written again, the same bytes, before the next one; an
// empty write ends it (a body of unknown length needs it); a blocked flush
// is repeated alone. It goes on from the bytes the transaction counts as
// taken, so a request retried on a new connection sends it again whole.
struct BODY_SOURCE {
  std::string body;
  size_t piece = 65536;
  size_t taken = 0;  // bytes the stream accepted
  bool ended = false;
  int blocked = 0;   // writes and flushes answered "would block"
  int calls = 0;

  static inline BODY_SOURCE* current = nullptr;
  static int Post(HTRequest* request, HTStream* target) {
    BODY_SOURCE* me = current;
    if (!me) return HT_ERROR;
    me->calls++;
    me->taken = size_t(HTNet_addBodyBytesWritten(HTRequest_net(request), 0));
    if (me->taken < me->body.size()) me->ended = false;
    while (me->taken < me->body.size()) {
      int n = int(std::min(me->piece, me->body.size() - me->taken));
      int status = HTStream_write(target, me->body.data() + me->taken, n);
      if (status == HT_WOULD_BLOCK) {
        me->blocked++;
        return HT_OK;  // called again
      }
      if (status != HT_OK) return HT_ERROR;
      me->taken += size_t(n);
    }
    if (!me->ended) {
      int status = HTStream_write(target, "", 0);
      if (status == HT_WOULD_BLOCK) {
        me->blocked++;
        return HT_OK;
      }
      if (status != HT_OK) return HT_ERROR;
      me->ended = true;
    }
    int status = HTStream_flush(target, 0);
    if (status == HT_WOULD_BLOCK) {
      me->blocked++;
      return HT_OK;
    }
    return status == HT_OK ? HT_LOADED : HT_ERROR;
  }
};

// A body of `size` bytes whose every 16-byte cell names its own offset, so a
// copy with a repeated, lost or moved byte differs from it.
inline std::string PatternedBody(size_t size) {
  std::string body;
  body.reserve(size + 16);
  char cell[17];
  for (size_t at = 0; body.size() < size; at += 16) {
    snprintf(cell, sizeof cell, "%014zx\r\n", at);
    body.append(cell, 16);
  }
  body.resize(size);
  return body;
}

// A header value of `size` bytes with no white space, whose every 16-byte
// cell names its own offset.
inline std::string PatternedValue(size_t size) {
  std::string value = PatternedBody(size);
  for (size_t i = 14; i < value.size(); i += 16) value[i] = '.';
  for (size_t i = 15; i < value.size(); i += 16) value[i] = ';';
  return value;
}

// Where two texts first differ, for a failure's message.
inline size_t FirstDifference(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++)
    if (a[i] != b[i]) return i;
  return n;
}

// Holds a server thread until the test opens it. The limit is for a broken
// test, not a timing assumption.
struct GATE {
  std::mutex m;
  std::condition_variable cv;
  bool armed = false;
  bool opened = false;
  void Arm() {
    std::lock_guard<std::mutex> lock(m);
    armed = true;
    opened = false;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(m);
    opened = true;
    cv.notify_all();
  }
  void Pass() {
    std::unique_lock<std::mutex> lock(m);
    if (armed) cv.wait_for(lock, std::chrono::seconds(20), [this] { return opened; });
  }
};
}  // namespace
