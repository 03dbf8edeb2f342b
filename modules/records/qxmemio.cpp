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

void qx_error(const char* what) {
  fprintf(stderr, "%s - Aborting\n", what);
  _exit(1);
}
