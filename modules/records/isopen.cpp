// Opening and closing record files, and the calls on whole files.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include "qx.h"
#include "qxfault.h"

namespace {
// Opens and closes record files and erases, renames or flushes them whole. isopen builds a
// RECFILE, enters it in the shared handle table, checks the dictionary and keys, and only then
// takes the open lock and joins a transaction; an error on the way frees everything again. A close
// during a running transaction only marks the handle, and iscleanup can finish it. Recovering
// keeps an isopen made during log recovery from starting recovery again.
int Recovering = 0;
int ReadKeyChain(RECFILE* f, int64_t first);

int Fail(int code) {
  iserrno = code;
  return -1;
}

// The lowest gap is reused before the range grows: with handles 0 and 2 in use the result is 1.
// The high mark is not moved here; isopen raises it once the entry is filled.
int FreeHandle() {
  for (int h = 0; h <= iqxmaxusedhandle; ++h)
    if (!psqxfile[h]) return h;
  if (iqxmaxusedhandle < QXHANDLES - 1) return iqxmaxusedhandle + 1;
  return -1;
}

// Reads the key descriptions of the chain that starts at node `first`.
int ReadKeys(RECFILE* f, int64_t first) {
  // ReadKeyChain overwrites f->keys while it parses, so the old descriptions are put back on
  // failure. nkeys changes only on success, which keeps the two in step.
  KEY_DESC keys[QXKEYS];
  memcpy(keys, f->keys, sizeof keys);
  int r = ReadKeyChain(f, first);
  if (r != 0) memcpy(f->keys, keys, sizeof keys);
  return r;
}

int ReadKeyChain(RECFILE* f, int64_t first) {
  unsigned char b[QXNODE];
  int nkeys = 0;
  int64_t node = first, nodecount = tqxdict(f, D_NODECOUNT);
  for (int hops = 0; node; ++hops) {
    // The hop limit ends a looped chain even if its nodes hold no keys and nkeys never grows.
    if (hops > QXKEYS || node < 2 || node > nodecount || iqxblockread(f, node, b) != 0) return Fail(EBADFILE);
    if (b[QXNODE - 3] != 0xFF || b[QXNODE - 2] != 0x7E) return Fail(EBADFILE);
    int used = int(ldint(b));
    if (used < 10 || used > QXNODE - 4) return Fail(EBADFILE);
    int pos = 10;
    while (pos < used) {
      if (nkeys >= QXKEYS || pos + 26 > used) return Fail(EBADFILE);
      int len = int(ldint(b + pos));
      // A description takes 26 bytes plus 20 for each part, so a length of 66 means two parts. The
      // next test refuses lengths that are too short or leave a remainder before parts is used.
      int parts = (len - 26) / 20;
      if (len < 26 || (len - 26) % 20 != 0 || parts > QXPARTS || pos + len > used) return Fail(EBADFILE);
      KEY_DESC& k = f->keys[nkeys];
      memset(&k, 0, sizeof k);
      k.root = inl_ldquad(b + pos + 2);
      k.flags = b[pos + 10];
      memcpy(k.name, b + pos + 11, 15);
      k.nparts = short(parts);
      int keylen = 0;
      for (int p = 0; p < parts; ++p) {
        const unsigned char* q = b + pos + 26 + 20 * p;
        KEY_PART& part = k.parts[p];
        part.type = q[0];
        memcpy(part.name, q + 1, 15);
        part.start = short(ldint(q + 16));
        part.length = short(ldint(q + 18));
        static const int size[6] = {1, 2, 4, 8, 4, 8};
        int type = part.type & 0x7F;
        // The type is tested first because it indexes size. A length may be a multiple of the
        // type's size, so an int32 part of 8 bytes passes and one of 6 fails, and the part must
        // end within minlen, the shortest row.
        if (type > 5 || part.start < 0 || part.length <= 0 || part.length % size[type] != 0 ||
            part.start + part.length > f->minlen)
          return Fail(EBADFILE);
        keylen += part.length;
      }
      if (keylen > QXKEYLEN) return Fail(EBADFILE);
      k.keylen = short(keylen);
      // A key without parts has no tree and must have root 0; any other root must be a node after
      // the first.
      if (parts ? (k.root < 2 || k.root > nodecount) : k.root != 0) return Fail(EBADFILE);
      ++nkeys;
      pos += len;
    }
    if (pos != used) return Fail(EBADFILE);
    node = inl_ldquad(b + 2);
  }
  if (nkeys < 1 || nkeys != int(ldint(f->dict + D_NKEYS))) return Fail(EBADFILE);
  f->nkeys = nkeys;
  return 0;
}

}  // namespace

// Reloads the descriptions of a file that is already open. If the number of keys changed, a key
// number may now mean another key, so all positions are cleared and key 0 becomes current.
int iqxreadkeys(RECFILE* f) {
  int n = f->nkeys;
  if (ReadKeys(f, tqxdict(f, D_KEYNODE)) != 0) return -1;
  if (f->nkeys != n) {
    for (int k = 0; k < QXKEYS; ++k) memset(&f->pos[k], 0, sizeof(TPOS));
    f->curkey = 0;
  }
  ++f->gen;
  return 0;
}

namespace {
// Works at any stage of a failed open, because isopen sets both file numbers to -1 before anything
// else can fail.
void FreeRecfile(RECFILE* f) {
  if (f->datfile >= 0) iqxclose(f->datfile);
  if (f->idxfile >= 0) iqxclose(f->idxfile);
  vqxcacheflush(f);
  vqxfree(f->path);
  vqxfree(f->rowbuf);
  vqxfree(f);
}
}  // namespace

// Detaches the first handle open on `path` from its transaction and closes it.
void vqxclosepath(const char* path) {
  for (int h = 0; h <= iqxmaxusedhandle; ++h) {
    RECFILE* f = psqxfile[h];
    if (f && strcmp(f->path, path) == 0) {
      f->slot = -1;
      f->callflags = 0;
      iqxclose2(h);
      return;
    }
  }
}

int isopen(const char* path, int slot, int mode) {
  QXGUARD g;
  if (!path || (mode & 3) == 3) return Fail(EBADARG);
  size_t plen = strlen(path);
  if (plen >= QXPATHMAX) return Fail(EFNAME);
  int h = FreeHandle();
  if (h < 0) return Fail(ETOOMANY);
  RECFILE* f = (RECFILE*)pvqxmalloc(sizeof(RECFILE));
  if (!f) return Fail(ENOMEM_);
  f->datfile = f->idxfile = -1;
  f->slot = -1;
  f->curkey = 0;
  f->lastchange = -1;
  f->handle = h;
  f->mode = mode & ~ISEXCLLOCK;  // exclusive only once the open lock is held
  f->isvar = (mode & ISVARLEN) != 0;
  f->path = (char*)pvqxmalloc(plen + 1);
  f->rowbuf = (unsigned char*)pvqxmalloc(QXMAXREC + 16);
  if (!f->path || !f->rowbuf) {
    FreeRecfile(f);
    return Fail(ENOMEM_);
  }
  memcpy(f->path, path, plen + 1);
  char name[QXPATHMAX + 8];
  snprintf(name, sizeof name, "%s.dat", path);
  f->datfile = iqxopen(name, 0);
  if (f->datfile < 0) {
    int e = iserrno;
    FreeRecfile(f);
    return Fail(e);
  }
  snprintf(name, sizeof name, "%s.idx", path);
  f->idxfile = iqxopen(name, 0);
  if (f->idxfile < 0) {
    int e = iserrno;
    FreeRecfile(f);
    return Fail(e);
  }
  // The journal descriptor belongs to the shared file entry, not to this handle, so it is opened
  // only when the entry has none yet.
  JOURNAL& j = sqxfile[f->idxfile].jnl;
  if (j.fd < 0) {
    snprintf(name, sizeof name, "%s.jnl", path);
    j.fd = qxopencreate(name, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  }
  // iqxenter works by handle, so the table entry has to exist before the dictionary can be read.
  psqxfile[h] = f;
  if (h > iqxmaxusedhandle) iqxmaxusedhandle = h;
  int err = 0;
  // Entered for reading: opening changes nothing in the files, so another
  // process's transaction, which keeps the files shared between its calls,
  // does not keep this process from opening them.
  if (iqxenter(h, 0) != 0) {
    err = iserrno;
  } else {
    // The dictionary stores the node size less one: 1023 stands for nodes of 1024 bytes.
    f->nodesize = int(ldint(f->dict + D_NODESIZE)) + 1;
    f->minlen = int(ldint(f->dict + D_MINLEN));
    f->dataoff = int(ldint(f->dict + D_DATAOFF));
    // The stored maximum tells the two kinds of file apart. With minlen 40, a stored 200 must be
    // opened with ISVARLEN, while 0 or 40 must be opened without it; a mismatch gives EVARLEN.
    int stored = int(ldint(f->dict + D_MAXLEN));
    if (f->nodesize != QXNODE || f->minlen < 1 || f->minlen > QXMAXREC) {
      err = EBADFILE;
    } else if (f->isvar ? (stored == 0 || stored == f->minlen) : (stored != 0 && stored != f->minlen)) {
      err = EVARLEN;
    } else if (f->isvar && (stored < f->minlen || stored > QXMAXREC)) {
      err = EBADFILE;
    } else {
      f->maxlen = f->isvar ? stored : f->minlen;
      if (ReadKeys(f, tqxdict(f, D_KEYNODE)) != 0) err = iserrno;
    }
    if (!err && iqxfileopenlock(h, (mode & ISEXCLLOCK) ? 2 : 1) != 0) err = iserrno;
    if (!err && slot >= 0) {
      // iqxtransopen is given only the handle and path, so the slot must already be in f. It is
      // taken back if joining fails.
      f->slot = slot;
      if (iqxtransopen(h, path) != 0) {
        err = iserrno;
        f->slot = -1;
      }
    }
    iqxexit(h);
    f->mode = mode;
  }
  if (err) {
    f->callflags = 0;
    psqxfile[h] = nullptr;
    FreeRecfile(f);
    return Fail(err);
  }
  // Stands on the first record of key 0, so an ISNEXT read straight after opening returns it. The
  // result is ignored, and iserrno is cleared below.
  isstart(h, 0, 0, nullptr, 0, 0);
  if (!Recovering) {
    Recovering = 1;
    vqxrecoverlogs(path);
    Recovering = 0;
  }
  iserrno = 0;
  return h;
}

int isclose(int handle) {
  QXGUARD g;
  RECFILE* f = psqxfilecheck(handle);
  if (!f) return -1;
  if (f->mode & ISEXCLLOCK) iqxforceexit(handle);
  // The file stays open and keeps its table entry, so the handle number is not reused while the
  // transaction runs. The caller still gets 0.
  if (f->slot >= 0 && iqxtransstate(f->slot) > 0) {
    f->state = 1;
    return 0;
  }
  return iqxclose2(handle);
}

int iscleanup() {
  QXGUARD g;
  int result = 0, err = 0;
  for (int h = 0; h <= iqxmaxusedhandle; ++h) {
    RECFILE* f = psqxfile[h];
    if (!f) continue;
    // isclose would refuse such a handle with ENOTOPEN, so it is closed directly. A failure does
    // not stop the loop; the last error is the one reported.
    if (f->state == 1) {
      if (iqxclose2(h) != 0) {
        result = -1;
        err = iserrno;
      }
    } else {
      // Without a slot, isclose closes the file at once instead of leaving it for its transaction.
      f->slot = -1;
      if (isclose(h) != 0) {
        result = -1;
        err = iserrno;
      }
    }
  }
  iserrno = err;
  return result;
}

// Only the first handle open on the path is closed. The results of the unlinks are ignored, so
// files that do not exist are no error.
int iserase(const char* path) {
  QXGUARD g;
  if (!path) return 0;
  vqxclosepath(path);
  char name[QXPATHMAX + 8];
  static const char* const suffix[] = {"idx", "dat", "jnl", "idx.new"};
  for (const char* s : suffix) {
    snprintf(name, sizeof name, "%s.%s", path, s);
    qxunlink(name);
  }
  return 0;
}

int isrename(const char* oldpath, const char* newpath) {
  QXGUARD g;
  char a[QXPATHMAX + 8], b[QXPATHMAX + 8];
  snprintf(a, sizeof a, "%s.idx", oldpath);
  snprintf(b, sizeof b, "%s.idx", newpath);
  if (qxrename(a, b) != 0) return Fail(errno);
  char c[QXPATHMAX + 8], d[QXPATHMAX + 8];
  snprintf(c, sizeof c, "%s.dat", oldpath);
  snprintf(d, sizeof d, "%s.dat", newpath);
  if (qxrename(c, d) != 0) {
    int e = errno;
    // The index goes back to its old name so that the pair stays together. errno was saved first
    // because this rename may change it.
    qxrename(b, a);
    return Fail(e);
  }
  snprintf(a, sizeof a, "%s.jnl", oldpath);
  snprintf(b, sizeof b, "%s.jnl", newpath);
  qxrename(a, b);
  return 0;
}

int isflush(int handle) {
  QXGUARD g;
  RECFILE* f = psqxfilecheck(handle);
  if (!f) return -1;
  // datfile and idxfile are indexes into sqxfile; the system descriptors are in its fd fields.
  if (qxfsync(sqxfile[f->datfile].fd) != 0 || qxfsync(sqxfile[f->idxfile].fd) != 0) return Fail(errno);
  return 0;
}
