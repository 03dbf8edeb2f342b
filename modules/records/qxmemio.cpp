// Memory routines and the fatal cache-consistency report.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include "qx.h"
#include "qxfault.h"

void* pvqxmalloc(size_t n) {
  if (++sqxfaults.allocs == sqxfaults.allocfailat) return nullptr;
  void* p = malloc(n ? n : 1);
  if (p) memset(p, 0, n ? n : 1);
  return p;
}

void vqxfree(void* p) {
  if (p) free(p);
}

namespace {
// Page buffers given back are kept for the next ones: a commit takes and
// gives back thousands, and the C library's allocator slows down badly
// with that many free blocks of this size.
struct SPARE {
  SPARE* next;
};
SPARE* Spares = nullptr;
int NSpares = 0;
const int MaxSpares = 4096;
}  // namespace

unsigned char* pvqxpage() {
  if (++sqxfaults.allocs == sqxfaults.allocfailat) return nullptr;
  if (Spares) {
    SPARE* s = Spares;
    Spares = s->next;
    --NSpares;
    return (unsigned char*)s;
  }
  return (unsigned char*)malloc(QXNODE);
}

void vqxpagefree(unsigned char* p) {
  if (!p) return;
  if (NSpares >= MaxSpares) {
    free(p);
    return;
  }
  SPARE* s = (SPARE*)p;
  s->next = Spares;
  Spares = s;
  ++NSpares;
}

void qx_error(const char* what) {
  fprintf(stderr, "%s - Aborting\n", what);
  _exit(1);
}
