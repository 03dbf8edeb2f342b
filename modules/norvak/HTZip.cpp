/*
 * Inflates a compressed response body as it arrives and writes the result to a target stream, one
 * output buffer at a time. A write first offers again the output the target refused, then decodes
 * input kept from earlier writes followed by its own. Refused output stays in the buffer and the
 * undecoded input is copied aside, so inflating resumes only once that buffer is taken. When the
 * compressed data ends, the host is told how many bytes of the read were left over.
 */
#include "HTZip.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "HTHost.h"
#include "HTNet.h"
#include "HTRequest.h"
#include "HTString.h"
#include "HTTrace.h"
#include "HTUtils.h"

namespace {
int64_t maxDecoded = HT_ZIP_MAX_DECODED_DEFAULT;

struct ZIP {
  // Has to stay first: the stream functions cast the HTStream pointer straight back to ZIP.
  HTStream base;
  HTStream* target;
  HTRequest* request;
  z_stream z;
  int pending;       // the target's last non-zero answer
  int gzip;
  int started;
  int ended;
  int64_t decoded;
  int held;          // decoded bytes in `out` the target has not taken
  // Input taken while the target could not take more, decoded next time.
  unsigned char* saved;
  size_t savedLength;
  unsigned char out[HT_ZIP_OUTPUT_SIZE];
};

// Needs at least one byte. 0x78 0x9C is 30876 = 31 * 996, so it gets 15 (zlib header); a lone 0x78
// is taken the same way. 31 makes zlib expect a gzip header, -15 none.
bool Start(ZIP* me, const unsigned char* bytes, size_t length) {
  // A zlib header: 0x78 and a second byte making a multiple of 31.
  bool zlibHeader = bytes[0] == 0x78 && (length < 2 || (0x7800 + bytes[1]) % 31 == 0);
  int windowBits = me->gzip ? 31 : zlibHeader ? 15 : -15;
  if (inflateInit2(&me->z, windowBits) != Z_OK) return false;
  me->started = 1;
  return true;
}

bool Save(ZIP* me, const unsigned char* bytes, size_t length) {
  if (!length) return true;
  unsigned char* saved = static_cast<unsigned char*>(realloc(me->saved, me->savedLength + length));
  // A failed realloc leaves the old block valid and still in me->saved, so close can free it.
  if (!saved) return false;
  memcpy(saved + me->savedLength, bytes, length);
  me->saved = saved;
  me->savedLength += length;
  return true;
}

int Deliver(ZIP* me) {
  if (!me->held) return HT_OK;
  int answer = HTStream_write(me->target, reinterpret_cast<const char*>(me->out), me->held);
  if (answer != HT_OK) {
    me->pending = answer;
    return answer;
  }
  // Cleared only on HT_OK: a refused buffer is offered again whole, from its first byte.
  me->held = 0;
  me->pending = 0;
  return HT_OK;
}

// Decodes one run of input. On a target that cannot take more, the
// undecoded rest is saved and the answer returned; `rest` receives the
// bytes after the end of the compressed data.
int Decode(ZIP* me, const unsigned char* bytes, size_t length, size_t* rest) {
  me->z.next_in = const_cast<unsigned char*>(bytes);
  me->z.avail_in = unsigned(length);
  for (;;) {
    me->z.next_out = me->out;
    me->z.avail_out = HT_ZIP_OUTPUT_SIZE;
    int result = inflate(&me->z, Z_SYNC_FLUSH);
    int produced = HT_ZIP_OUTPUT_SIZE - int(me->z.avail_out);
    if (result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR) {
      me->decoded += produced;
      // Checked before delivery, so output crossing a limit never reaches the target. 2000000
      // decoded bytes divide to 2000: 1999 input bytes fail, 2000 pass.
      if (me->decoded > maxDecoded ||
          (me->decoded > HT_ZIP_RATIO_FREE && me->decoded / HT_ZIP_MAX_RATIO > int64_t(me->z.total_in))) {
        HTTRACE(SHOW_STREAM_TRACE, "Zlib Inflate decoded size beyond the limit\n");
        return HT_ERROR;
      }
      me->held = produced;
      int answer = Deliver(me);
      if (answer != HT_OK) {
        if (result != Z_STREAM_END && !Save(me, me->z.next_in, me->z.avail_in)) return HT_ERROR;
        if (result == Z_STREAM_END) {
          me->ended = 1;
          *rest = me->z.avail_in;
        }
        return answer;
      }
    }
    switch (result) {
      case Z_OK:
        // With the output buffer full, zlib may hold more even without input, so only spare room
        // ends the run.
        if (!me->z.avail_in && me->z.avail_out) return HT_OK;
        continue;
      case Z_STREAM_END:
        me->ended = 1;
        *rest = me->z.avail_in;
        return HT_LOADED;
      case Z_BUF_ERROR:
        // No progress was possible: with the input used up, this only means waiting for the next
        // write.
        return me->z.avail_in ? HT_ERROR : HT_OK;
      case Z_DATA_ERROR:
        // Skips ahead to a full flush point and decodes on from there; if this input has none, the
        // body fails.
        if (inflateSync(&me->z) == Z_OK) continue;
        return HT_ERROR;
      default:
        return HT_ERROR;
    }
  }
}

void SetRemaining(ZIP* me, size_t rest) {
  HTHost_setRemainingRead(HTNet_host(HTRequest_net(me->request)), int(rest));
}

int ZipInflate_write(HTStream* stream, const char* b, int length) {
  ZIP* me = reinterpret_cast<ZIP*>(stream);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(b);
  size_t n = length > 0 ? size_t(length) : 0;
  if (me->pending && me->held) {
    int answer = Deliver(me);
    if (answer != HT_OK) {
      if (me->ended) SetRemaining(me, n);
      return me->ended || Save(me, bytes, n) ? answer : HT_ERROR;
    }
  }
  if (me->ended) {
    // Everything after the end belongs to the next response.
    SetRemaining(me, n);
    return HT_LOADED;
  }
  size_t rest = 0;
  if (me->savedLength) {
    if (!Save(me, bytes, n)) return HT_ERROR;
    unsigned char* saved = me->saved;
    size_t savedLength = me->savedLength;
    // Detached before decoding because Decode may save a new tail, and a realloc of the block
    // being read could move it.
    me->saved = nullptr;
    me->savedLength = 0;
    if (!me->started && !Start(me, saved, savedLength)) {
      free(saved);
      return HT_ERROR;
    }
    int answer = Decode(me, saved, savedLength, &rest);
    free(saved);
    // Bytes after the end that came from an earlier read are not the
    // channel's to read again; only those of this read are.
    if (me->ended) SetRemaining(me, rest < n ? rest : n);
    return answer;
  }
  if (!n) return HT_OK;
  if (!me->started && !Start(me, bytes, n)) return HT_ERROR;
  int answer = Decode(me, bytes, n, &rest);
  if (me->ended) SetRemaining(me, rest);
  return answer;
}

int ZipInflate_flush(HTStream* stream, int flags) {
  ZIP* me = reinterpret_cast<ZIP*>(stream);
  return me->target ? HTStream_flush(me->target, flags) : HT_ERROR;
}

int ZipInflate_close(HTStream* stream, int flags) {
  ZIP* me = reinterpret_cast<ZIP*>(stream);
  if (flags & HT_CLOSE_NORMAL) HTResponse_setLength(HTRequest_response(me->request), me->decoded);
  int answer = HTStream_close(me->target, flags);
  // Nothing is freed yet, so the caller can repeat the close; otherwise the stream is gone on
  // return.
  if ((flags & HT_CLOSE_NORMAL) && answer == HT_WOULD_BLOCK) return HT_WOULD_BLOCK;
  if (me->started) inflateEnd(&me->z);
  free(me->saved);
  free(me);
  return HT_OK;
}

const HTStreamClass ZipInflateHooks = {"ZipInflate", ZipInflate_write, ZipInflate_flush, ZipInflate_close};
}  // namespace

// Shared by all streams and read during decoding, so a change also reaches bodies under way. Zero
// or less restores the default.
void HTZip_setMaxDecoded(int64_t bytes) { maxDecoded = bytes > 0 ? bytes : HT_ZIP_MAX_DECODED_DEFAULT; }
int64_t HTZip_maxDecoded() { return maxDecoded; }

HTStream* HTZipInflate(HTRequest* request, void*, HTAtom* coding, HTStream* target) {
  // The zeroed z_stream makes zlib use its own allocator.
  ZIP* me = static_cast<ZIP*>(calloc(1, sizeof(ZIP)));
  if (!me) return &HTErrorStream;
  me->base.isa = &ZipInflateHooks;
  me->target = target ? target : &HTErrorStream;
  me->request = request;
  const char* name = HTAtom_name(coding);
  me->gzip = name && (!strcasecomp(name, "gzip") || !strcasecomp(name, "x-gzip"));
  HTTRACE(SHOW_STREAM_TRACE, "Zlib Inflate stream created\n");
  return &me->base;
}
