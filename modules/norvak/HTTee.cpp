/*
 * Passes each write and flush on to two streams and lets a resolver function turn their two
 * answers into one. HTTee builds the object, and the stream class table leads callers to the
 * write, flush and close functions. The optional prefixes go out on the first write, not on a
 * flush. A close may take several calls, so both stream slots can become null while the tee is
 * still in use.
 */
#include "HTTee.h"

#include <cstdlib>
#include <initializer_list>
#include <cstring>

#include "HTString.h"
#include "HTUtils.h"

namespace {
struct TEE {
  HTStream base;
  HTStream* first;
  HTStream* second;
  char* firstPrefix;
  char* secondPrefix;
  HTComparer2* resolver;
  int started;
};

void WritePrefix(HTStream* s, const char* prefix) {
  if (s && prefix) HTStream_write(s, prefix, int(strlen(prefix)));
}

int HTTee_write(HTStream* me, const char* bytes, int length) {
  TEE* t = reinterpret_cast<TEE*>(me);
  if (!t->started) {
    WritePrefix(t->first, t->firstPrefix);
    WritePrefix(t->second, t->secondPrefix);
    t->started = 1;
  }
  // A slot emptied by an earlier partial close counts as HT_OK, so with the default resolver the
  // other stream's answer decides.
  int a = t->first ? HTStream_write(t->first, bytes, length) : HT_OK;
  int b = t->second ? HTStream_write(t->second, bytes, length) : HT_OK;
  return t->resolver(a, b);
}

int HTTee_flush(HTStream* me, int flags) {
  TEE* t = reinterpret_cast<TEE*>(me);
  int a = t->first ? HTStream_flush(t->first, flags) : HT_OK;
  int b = t->second ? HTStream_flush(t->second, flags) : HT_OK;
  return t->resolver(a, b);
}

// Under a normal close a stream that is not done keeps the tee alive for a
// later close; streams already closed are dropped so they close once.
int HTTee_close(HTStream* me, int flags) {
  TEE* t = reinterpret_cast<TEE*>(me);
  for (HTStream** s : {&t->first, &t->second}) {
    if (!*s) continue;
    int answer = HTStream_close(*s, flags);
    // A stream owned elsewhere (a channel's writer) answers that it stays.
    if ((flags & HT_CLOSE_NORMAL) && answer != HT_OK && answer != HT_IGNORE) return answer;
    *s = nullptr;
  }
  // Reached when both slots are empty, or after an abort whatever the streams answered; the tee
  // must not be used afterwards.
  free(t->firstPrefix);
  free(t->secondPrefix);
  free(t);
  return HT_OK;
}

const HTStreamClass TeeStreamHooks = {"Tee", HTTee_write, HTTee_flush, HTTee_close};
}  // namespace

// An error of the first stream wins, then one of the second, then the first nonzero answer: (0,
// 200) gives 200 and (200, -1) gives -1.
int default_resolver(int a, int b) {
  if (a < 0) return a;
  if (b < 0 || a == 0) return b;
  return a;
}

HTStream* HTTee(HTStream* first, HTStream* second, const char* firstPrefix, const char* secondPrefix,
                HTComparer2* resolver) {
  TEE* t = static_cast<TEE*>(calloc(1, sizeof(TEE)));
  if (!t) return &HTErrorStream;
  t->base.isa = &TeeStreamHooks;
  t->first = first ? first : &HTBlackHoleStream;
  t->second = second ? second : &HTBlackHoleStream;
  t->resolver = resolver ? resolver : default_resolver;
  // The tee owns copies of the prefixes. calloc left both pointers null, so freeing the one that
  // was not copied does nothing.
  if ((firstPrefix && !(t->firstPrefix = strdup(firstPrefix))) ||
      (secondPrefix && !(t->secondPrefix = strdup(secondPrefix)))) {
    free(t->firstPrefix);
    free(t->secondPrefix);
    free(t);
    return &HTErrorStream;
  }
  return &t->base;
}
