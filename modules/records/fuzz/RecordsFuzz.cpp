// Opens arbitrary bytes as a record file pair and walks it: open, the full
// check, reads in every key's order and in row order, and a few changes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include "iscalls.h"

// Empty bodies for the lock calls that IsamLock.cpp otherwise defines; the inputs run one after
// another, so nothing has to wait.
void IsamLockOn() {}
void IsamLockOff() {}

namespace {
char Base[256];

void Put(const char* suffix, const uint8_t* data, size_t n) {
  char name[300];
  snprintf(name, sizeof name, "%s.%s", Base, suffix);
  FILE* f = fopen(name, "wb");
  if (!f) return;
  if (n) fwrite(data, 1, n, f);
  fclose(f);
}

// Most results are ignored: a damaged file may fail any call, and the walk goes on to the next
// one.
void Walk(int mode) {
  int h = isopen(Base, -1, mode);
  if (h < 0) return;
  static unsigned char rec[0x8000 + 64];
  ischeck(h);
  int sizes[5];
  if (isdi_sizes(h, sizes) == 0) {
    for (int k = -1; k < sizes[3]; ++k) {
      if (isstart(h, k, 0, nullptr, 0, ISFIRST) != 0) continue;
      // The bound ends the walk even when damaged links lead round in a circle.
      for (int i = 0; i < 64 && isread(h, rec, ISNEXT) == 0; ++i) {
      }
      if (isstart(h, k, 0, nullptr, 0, ISLAST) == 0)
        for (int i = 0; i < 16 && isread(h, rec, ISPREV) == 0; ++i) {
        }
    }
    memset(rec, 'k', sizeof rec);
    isstart(h, 0, 0, nullptr, 0, ISFIRST);
    isread(h, rec, ISEQUAL);
    // One record 10 bytes over the minimum length, then one of exactly that length.
    isreclen = sizes[0] + 10;
    iswrite(h, rec);
    isreclen = sizes[0];
    iswrite(h, rec);
    isrewrec(h, 1, rec);
    isdelrec(h, 2);
    int64_t id;
    isuniqueid(h, &id);
  }
  isclose(h);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!Base[0]) {
    const char* tmp = getenv("TMPDIR");
    char dir[200];
    snprintf(dir, sizeof dir, "%s/recfuzzXXXXXX", tmp && *tmp ? tmp : "/tmp");
    if (!mkdtemp(dir)) abort();
    snprintf(Base, sizeof Base, "%s/f", dir);
  }
  if (size < 4) return 0;
  // Three bytes choose where the index ends: for size 10 the remainder is 0 to 7, then capped at
  // the 6 bytes that follow the header.
  size_t split = (size_t(data[0]) << 16 | size_t(data[1]) << 8 | data[2]) % (size - 3 + 1);
  const uint8_t* rest = data + 4;
  size_t n = size - 4;
  if (split > n) split = n;
  int variable = data[3] & 1;
  Put("idx", rest, split);
  Put("dat", rest + split, n - split);
  // Emptied so that no journal from the previous input is met by this one.
  Put("jnl", nullptr, 0);
  Walk(ISINOUT | ISMANULOCK | (variable ? ISVARLEN : 0));
  return 0;
}
