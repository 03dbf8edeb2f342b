// Shared descriptors, node and row I/O, the call journal, and every call's
// entry and exit.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include "qx.h"
#include "qxfault.h"

int iserrno = 0;
int64_t isrecnum = 0;
int isreclen = 0;

RECFILE* psqxfile[QXHANDLES];
int iqxmaxusedhandle = -1;
OSFILE sqxfile[QXFILES];

namespace {
const int64_t DictRange = (int64_t(1) << 62) - 1;  // bytes 0 to 2^62 - 2
const unsigned char JMagic[4] = {'Q', 'X', 'J', 'R'};
enum { JHEAD = 32, JSIZES = 2 };
uint64_t JournalSeq = 0;

// A record ends with a checksum of its header and bytes: a record that its
// writer did not finish is told apart and not restored.
uint64_t Checksum(const unsigned char* p, int64_t n) {
  uint64_t h = 0xcbf29ce484222325ull ^ uint64_t(n);
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    memcpy(&w, p + i, 8);
    h = (h ^ w) * 0x100000001b3ull;
    h ^= h >> 29;
  }
  for (; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

void PutJournalHead(unsigned char* h, int kind, uint64_t seq, int64_t off, int64_t len) {
  memcpy(h, JMagic, 4);
  stlong(kind, h + 4);
  inl_stquad(int64_t(seq), h + 8);
  inl_stquad(off, h + 16);
  inl_stquad(len, h + 24);
}
}  // namespace

// ---- descriptors -------------------------------------------------------------

int iqxopen(const char* name, int create) {
  int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT | O_EXCL : 0);
  struct stat st;
  if (!create) {
    if (stat(name, &st) != 0) {
      iserrno = errno;
      return -1;
    }
    for (int i = 0; i < QXFILES; ++i)
      if (sqxfile[i].opencount > 0 && sqxfile[i].dev == st.st_dev && sqxfile[i].ino == st.st_ino) {
        ++sqxfile[i].opencount;
        return i;
      }
  }
  int slot = -1;
  for (int i = 0; i < QXFILES && slot < 0; ++i)
    if (sqxfile[i].opencount == 0) slot = i;
  if (slot < 0) {
    iserrno = ETOOMANY;
    return -1;
  }
  int fd = open(name, flags, 0600);
  if (fd < 0 || fstat(fd, &st) != 0) {
    iserrno = errno;
    if (fd >= 0) close(fd);
    return -1;
  }
  OSFILE& o = sqxfile[slot];
  memset(&o, 0, sizeof o);
  o.fd = fd;
  o.opencount = 1;
  o.dev = st.st_dev;
  o.ino = st.st_ino;
  o.jnl.fd = -1;
  return slot;
}

int iqxclose(int entry) {
  if (entry < 0 || entry >= QXFILES || sqxfile[entry].opencount <= 0) return 0;
  OSFILE& o = sqxfile[entry];
  if (--o.opencount > 0) return 0;
  vqxunmap(entry);
  int r = close(o.fd);
  int err = errno;
  if (o.jnl.fd >= 0) close(o.jnl.fd);
  vqxfree(o.jnl.marks);
  ROW_LOCK* l = o.head;
  while (l) {
    ROW_LOCK* n = l->next;
    vqxfree(l);
    l = n;
  }
  memset(&o, 0, sizeof o);
  o.jnl.fd = -1;
  if (r != 0) {
    iserrno = err;
    return -1;
  }
  return 0;
}

int64_t tqxlseek(int entry, int64_t off) {
  if (sqxfile[entry].opencount <= 0) {
    iserrno = 2;
    return -1;
  }
  return lseek(sqxfile[entry].fd, off, SEEK_SET);
}

int64_t tqxread(int entry, void* buf, int64_t n, int64_t off) {
  if (sqxfile[entry].opencount <= 0) {
    iserrno = 2;
    return -1;
  }
  int64_t done = 0;
  while (done < n) {
    ssize_t r = pread(sqxfile[entry].fd, (char*)buf + done, size_t(n - done), off_t(off + done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    done += r;
  }
  return done;
}

void vqxunmap(int entry) {
  OSFILE& o = sqxfile[entry];
  if (o.map) munmap(o.map, size_t(o.maplen));
  o.map = nullptr;
  o.maplen = 0;
}

// Reads through a read-only mapping of the file, grown as the file grows;
// falls back to pread. Only for files no other process can change.
int64_t tqxmappedread(int entry, void* buf, int64_t n, int64_t off) {
  OSFILE& o = sqxfile[entry];
  if (off + n > o.maplen) {
    struct stat st;
    if (fstat(o.fd, &st) == 0 && st.st_size >= off + n && st.st_size > o.maplen) {
      vqxunmap(entry);
      void* m = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, o.fd, 0);
      if (m != MAP_FAILED) {
        o.map = (unsigned char*)m;
        o.maplen = st.st_size;
      }
    }
  }
  if (off >= 0 && off + n <= o.maplen) {
    memcpy(buf, o.map + off, size_t(n));
    return n;
  }
  return tqxread(entry, buf, n, off);
}

int64_t tqxwrite(int entry, const void* buf, int64_t n, int64_t off) {
  if (sqxfile[entry].opencount <= 0) {
    iserrno = 2;
    return -1;
  }
  int64_t done = 0;
  while (done < n) {
    ssize_t r = qxpwrite(sqxfile[entry].fd, (const char*)buf + done, size_t(n - done), off_t(off + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return done ? done : -1;
    done += r;
  }
  return done;
}

int iqxblockread(RECFILE* f, int64_t node, unsigned char* buf) {
  if (node < 1 || node > (INT64_MAX / QXNODE)) {
    iserrno = EBADFILE;
    return -1;
  }
  if (tqxread(f->idxfile, buf, QXNODE, (node - 1) * QXNODE) != QXNODE) {
    iserrno = EBADFILE;
    return -1;
  }
  return 0;
}

int iqxblockwrite(RECFILE* f, int64_t node, const unsigned char* buf) {
  if (node < 1) {
    iserrno = EBADFILE;
    return -1;
  }
  int64_t off = (node - 1) * QXNODE;
  if (iqxjournalsave(f, 0, off, QXNODE) != 0) return -1;
  if (tqxwrite(f->idxfile, buf, QXNODE, off) != QXNODE) {
    iserrno = errno ? errno : 5;
    return -1;
  }
  vqxdictchanged(f);
  return 0;
}

int iqxdatawriteraw(RECFILE* f, const void* buf, int64_t n, int64_t off) {
  if (iqxjournalsave(f, 1, off, n) != 0) return -1;
  if (tqxwrite(f->datfile, buf, n, off) != n) {
    iserrno = EBADFILE;
    return -1;
  }
  vqxdictchanged(f);
  return 0;
}

// ---- the call journal ----------------------------------------------------------

int iqxjournalsave(RECFILE* f, int file, int64_t off, int64_t len) {
  JOURNAL& j = sqxfile[f->idxfile].jnl;
  if (j.fd < 0) return 0;
  if (j.count > 0 && off >= (file ? j.datsize : j.idxsize)) return 0;  // new bytes: the sizes undo them
  int64_t mark = (off << 1) | file;
  for (int i = 0; i < j.nmarks; ++i)
    if (j.marks[i] == mark) return 0;
  if (j.nmarks == j.capmarks) {
    int cap = j.capmarks ? j.capmarks * 2 : 16;
    int64_t* m = (int64_t*)pvqxmalloc(sizeof(int64_t) * cap);
    if (!m) {
      iserrno = ENOMEM_;
      return -1;
    }
    if (j.nmarks) memcpy(m, j.marks, sizeof(int64_t) * j.nmarks);
    vqxfree(j.marks);
    j.marks = m;
    j.capmarks = cap;
  }
  unsigned char head[JHEAD];
  if (j.count == 0) {
    struct stat sd, si;
    if (fstat(sqxfile[f->datfile].fd, &sd) != 0 || fstat(sqxfile[f->idxfile].fd, &si) != 0) {
      iserrno = errno;
      return -1;
    }
    j.seq = (uint64_t(getpid()) << 40) ^ (uint64_t(time(nullptr)) << 8) ^ ++JournalSeq;
    PutJournalHead(head, JSIZES, j.seq, sd.st_size, si.st_size);
    j.datsize = sd.st_size;
    j.idxsize = si.st_size;
    if (qxpwrite(j.fd, head, JHEAD, 0) != JHEAD) {
      iserrno = errno ? errno : 5;
      return -1;
    }
    j.pos = JHEAD;
  }
  unsigned char* buf = (unsigned char*)pvqxmalloc(size_t(JHEAD + len + 8));
  if (!buf) {
    iserrno = ENOMEM_;
    return -1;
  }
  int64_t got = tqxread(file ? f->datfile : f->idxfile, buf + JHEAD, len, off);
  if (got < 0) got = 0;
  PutJournalHead(buf, file, j.seq, off, got);
  inl_stquad(int64_t(Checksum(buf, JHEAD + got)), buf + JHEAD + got);
  ssize_t w = qxpwrite(j.fd, buf, size_t(JHEAD + got + 8), off_t(j.pos));
  vqxfree(buf);
  if (w != JHEAD + got + 8) {
    iserrno = 5;
    return -1;
  }
  j.pos += JHEAD + got + 8;
  ++j.count;
  j.marks[j.nmarks++] = mark;
  return 0;
}

// Ends the journal of a finished call: 0, or -1 when it could not be
// cleared (the call must then count as failed, since the next call that
// enters the file puts its pre-images back).
int iqxjournalclear(RECFILE* f) {
  JOURNAL& j = sqxfile[f->idxfile].jnl;
  int r = 0;
  if (j.fd >= 0 && j.count > 0) {
    static const unsigned char zero[4] = {0, 0, 0, 0};
    if (qxpwrite(j.fd, zero, 4, 0) != 4) r = -1;
  }
  j.count = 0;
  j.pos = 0;
  j.nmarks = 0;
  return r;
}

namespace {
// Every handle of this process on the file forgets what it had read.
void ForgetFile(RECFILE* f) {
  for (int h = 0; h <= iqxmaxusedhandle; ++h)
    if (psqxfile[h] && psqxfile[h]->idxfile == f->idxfile) {
      vqxcacheflush(psqxfile[h]);
      psqxfile[h]->lastchange = -1;
    }
  ++sqxfile[f->idxfile].gen;
}

// Puts back a call that failed: its pre-images are restored and its
// dictionary is not written, so the call is absent. When even that fails,
// the journal stays set and the next call to enter the file restores it.
void PutBack(RECFILE* f) {
  JOURNAL& j = sqxfile[f->idxfile].jnl;
  if (j.count > 0) iqxjournalrecover(f);
  j.count = 0;
  j.pos = 0;
  j.nmarks = 0;
  vqxunmap(f->datfile);
  ForgetFile(f);
}
}  // namespace

// Restores the pre-images of a call that never finished. Runs under the
// exclusive dictionary lock.
int iqxjournalrecover(RECFILE* f) {
  JOURNAL& j = sqxfile[f->idxfile].jnl;
  unsigned char head[JHEAD];
  if (j.fd < 0 || pread(j.fd, head, JHEAD, 0) != JHEAD || memcmp(head, JMagic, 4) != 0) return 0;
  if (ldlong(head + 4) != JSIZES) return 0;
  uint64_t seq = uint64_t(inl_ldquad(head + 8));
  int64_t datsize = inl_ldquad(head + 16), idxsize = inl_ldquad(head + 24);
  int64_t pos = JHEAD;
  int complete = 1;
  unsigned char* buf = (unsigned char*)pvqxmalloc(int(QXMAXREC) + int(JHEAD) + 128);
  if (!buf) {
    iserrno = ENOMEM_;
    return -1;
  }
  for (;;) {
    if (!complete || pread(j.fd, head, JHEAD, off_t(pos)) != JHEAD || memcmp(head, JMagic, 4) != 0) break;
    int kind = ldlong(head + 4);
    int64_t off = inl_ldquad(head + 16), len = inl_ldquad(head + 24);
    if (uint64_t(inl_ldquad(head + 8)) != seq || (kind != 0 && kind != 1) || off < 0 || len < 0 ||
        len > QXMAXREC + 64)
      break;
    memcpy(buf, head, JHEAD);
    if (pread(j.fd, buf + JHEAD, size_t(len + 8), off_t(pos + JHEAD)) != len + 8) break;
    if (uint64_t(inl_ldquad(buf + JHEAD + len)) != Checksum(buf, JHEAD + len)) break;
    if (tqxwrite(kind ? f->datfile : f->idxfile, buf + JHEAD, len, off) != len) complete = 0;
    pos += JHEAD + len + 8;
  }
  vqxfree(buf);
  vqxunmap(f->datfile);
  if (!complete) {
    iserrno = EBADFILE;
    return -1;
  }
  struct stat st;
  if (fstat(sqxfile[f->datfile].fd, &st) == 0 && st.st_size > datsize && datsize >= 0)
    if (qxftruncate(sqxfile[f->datfile].fd, off_t(datsize)) != 0) return -1;
  if (fstat(sqxfile[f->idxfile].fd, &st) == 0 && st.st_size > idxsize && idxsize >= QXNODE)
    if (qxftruncate(sqxfile[f->idxfile].fd, off_t(idxsize)) != 0) return -1;
  static const unsigned char zero[4] = {0, 0, 0, 0};
  if (qxpwrite(j.fd, zero, 4, 0) != 4) return -1;
  ForgetFile(f);
  return 0;
}

// ---- entry and exit ----------------------------------------------------------

int iqxenter(int handle, int write) {
  if (handle < 0 || handle >= QXHANDLES) {
    iserrno = EBADARG;
    return -1;
  }
  RECFILE* f = psqxfile[handle];
  if (!f) {
    iserrno = ENOTOPEN;
    return -1;
  }
  if (f->state != 0 && (f->slot < 0 || iqxtransstate(f->slot) < 3)) {
    iserrno = ENOTOPEN;
    return -1;
  }
  if (f->callflags & CF_ENTERED) {
    iserrno = EBADARG;
    return -1;
  }
  int fd = sqxfile[f->idxfile].fd;
  // A file opened exclusive has no other process: no dictionary lock, and the
  // dictionary copy holds while no other handle of this process wrote it.
  int exclusive = (f->mode & ISEXCLLOCK) != 0;
  if (exclusive && f->lastchange >= 0 && f->dictgen == sqxfile[f->idxfile].gen && !f->keysstale) {
    f->callflags = CF_ENTERED;
    return 0;
  }
  if (!exclusive && iqxlock(fd, write ? 3 : 1, 0, DictRange) != 0) {
    iserrno = EFLOCKED;
    return -1;
  }
  JOURNAL& j = sqxfile[f->idxfile].jnl;
  unsigned char magic[4];
  if (j.fd >= 0 && pread(j.fd, magic, 4, 0) == 4 && memcmp(magic, JMagic, 4) == 0) {
    if (!write && !exclusive && iqxlock(fd, 3, 0, DictRange) != 0) {
      iqxlock(fd, 0, 0, DictRange);
      iserrno = EFLOCKED;
      return -1;
    }
    int r = iqxjournalrecover(f);
    if (!write && !exclusive) iqxlock(fd, 1, 0, DictRange);
    if (r != 0) {
      if (!exclusive) iqxlock(fd, 0, 0, DictRange);
      return -1;
    }
  }
  unsigned char node[QXNODE];
  if (iqxblockread(f, 1, node) != 0 || node[0] != 'Q' || node[1] != 'X') {
    if (!exclusive) iqxlock(fd, 0, 0, DictRange);
    iserrno = EBADFILE;
    return -1;
  }
  memcpy(f->dict, node, QXDICT);
  if (f->keysstale) {
    if (iqxreadkeys(f) != 0) {
      if (!exclusive) iqxlock(fd, 0, 0, DictRange);
      iserrno = EBADFILE;
      return -1;
    }
    f->keysstale = 0;
  }
  f->dictgen = sqxfile[f->idxfile].gen;
  int64_t changes = tqxdict(f, D_CHANGES);
  if (changes != f->lastchange) {
    vqxcacheflush(f);
    f->lastchange = changes;
  }
  f->callflags = CF_ENTERED;
  return 0;
}

// Node 1 is the dictionary followed by zeros: only the dictionary is written.
static int WriteDictionary(RECFILE* f) {
  if (iqxjournalsave(f, 0, 0, QXDICT) != 0) return -1;
  if (tqxwrite(f->idxfile, f->dict, QXDICT, 0) != QXDICT) {
    iserrno = 5;
    return -1;
  }
  return 0;
}

int iqxexit(int handle, int failed) {
  RECFILE* f = psqxfile[handle];
  if (!f || !(f->callflags & CF_ENTERED)) return 0;
  int saved = iserrno, r = 0;
  if (!failed && (f->callflags & CF_DICTCHANGED)) {
    if (!(f->callflags & CF_READONLY)) inl_stquad(tqxdict(f, D_CHANGES) + 1, f->dict + D_CHANGES);
    if (WriteDictionary(f) != 0 || iqxjournalclear(f) != 0) {
      r = -1;
      failed = 1;
      saved = iserrno ? iserrno : EBADFILE;
    } else {
      f->lastchange = tqxdict(f, D_CHANGES);
    }
    f->dictgen = ++sqxfile[f->idxfile].gen;
  }
  if (failed && (f->callflags & CF_DICTCHANGED)) PutBack(f);
  else if (iqxjournalclear(f) != 0) r = -1;
  vqxcacherelease(f);
  if (!(f->mode & ISEXCLLOCK)) iqxlock(sqxfile[f->idxfile].fd, 0, 0, DictRange);
  f->callflags = 0;
  iserrno = saved;
  return r;
}

int iqxforceexit(int handle) {
  RECFILE* f = psqxfile[handle];
  if (!f) return 0;
  int r = 0;
  if (f->callflags & CF_DICTCHANGED) {
    r = WriteDictionary(f);
    if (r == 0) r = iqxjournalclear(f);
    f->lastchange = r ? -1 : tqxdict(f, D_CHANGES);
    f->dictgen = ++sqxfile[f->idxfile].gen;
  }
  if (r != 0) PutBack(f);
  else iqxjournalclear(f);
  vqxcacherelease(f);
  f->callflags = 0;
  return r;
}

int iqxclose2(int handle) {
  RECFILE* f = psqxfile[handle];
  if (!f) return 0;
  if (f->slot >= 0) iqxtransclose(handle, f->path);
  vqxreleaserows(handle);
  if (f->filelocked) iqxlock(sqxfile[f->idxfile].fd, 0, int64_t(1) << 62, (int64_t(1) << 62) - 1);
  int r = 0;
  if (iqxclose(f->datfile) != 0) r = -1;
  if (iqxclose(f->idxfile) != 0) r = -1;
  vqxcacheflush(f);
  vqxfree(f->path);
  vqxfree(f->rowbuf);
  vqxfree(f);
  psqxfile[handle] = nullptr;
  return r;
}
