// Shared descriptors, node and row I/O, the call journal, and every call's
// entry and exit.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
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
enum { JHEAD = 32, JSIZES = 2, JEND = 3 };
const int64_t RangeGap = JHEAD + 8;  // equal bytes that cost less kept in a range than a record
uint64_t JournalSeq = 0;
uint64_t CallStamp = 0;  // the current call, for the pages it changes

// Sets this process's lock on a file's dictionary range (modes of iqxlock);
// a refused change leaves the lock as it was.
int DictLock(int entry, int mode) {
  OSFILE& o = sqxfile[entry];
  int want = mode == 4 ? 3 : mode == 2 ? 1 : mode;
  if (o.dictlock == want) return 0;
  if (iqxlock(o.fd, mode, 0, DictRange) != 0) return -1;
  o.dictlock = want;
  return 0;
}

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

// The end of the run of equal bytes of a and b from `at` (at most n), found
// eight bytes at a time.
int64_t SameBytes(const unsigned char* a, const unsigned char* b, int64_t at, int64_t n) {
  for (; at + 8 <= n; at += 8) {
    uint64_t x, y;
    memcpy(&x, a + at, 8);
    memcpy(&y, b + at, 8);
    if (x != y) break;
  }
  while (at < n && a[at] == b[at]) ++at;
  return at;
}

// The end of the run of differing bytes from `at`.
int64_t ChangedBytes(const unsigned char* a, const unsigned char* b, int64_t at, int64_t n) {
  while (at < n && a[at] != b[at]) ++at;
  return at;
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

namespace {
// A child made by fork holds none of its parent's fcntl locks: the pages the
// parent held and what it read under its locks are not the child's.
void ForgetAfterFork() {
  for (int i = 0; i < QXFILES; ++i)
    if (sqxfile[i].opencount > 0) {
      vqxpagesdrop(i);
      sqxfile[i].dictlock = 0;
    }
  for (int h = 0; h <= iqxmaxusedhandle; ++h)
    if (psqxfile[h]) {
      vqxcacheflush(psqxfile[h]);
      psqxfile[h]->lastchange = -1;
    }
}
}  // namespace

int iqxopen(const char* name, int create) {
  static const int forkhandler = pthread_atfork(nullptr, nullptr, ForgetAfterFork);
  (void)forkhandler;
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
  vqxpagesdrop(entry);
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

namespace {
int64_t RawRead(int fd, void* buf, int64_t n, int64_t off) {
  int64_t done = 0;
  while (done < n) {
    ssize_t r = pread(fd, (char*)buf + done, size_t(n - done), off_t(off + done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    done += r;
  }
  return done;
}

// The held page `no`, or null.
PAGE* FindPage(PAGES& ps, int64_t no) {
  int lo = 0, hi = ps.n;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (ps.p[mid].no < no) lo = mid + 1;
    else hi = mid;
  }
  return lo < ps.n && ps.p[lo].no == no ? &ps.p[lo] : nullptr;
}

// Notes that the current call changed page `no`.
int Touch(PAGES& ps, int64_t no) {
  if (ps.ntouched == ps.captouched) {
    int cap = ps.captouched ? ps.captouched * 2 : 16;
    int64_t* m = (int64_t*)pvqxmalloc(sizeof(int64_t) * size_t(cap));
    if (!m) return -1;
    if (ps.ntouched) memcpy(m, ps.touched, sizeof(int64_t) * size_t(ps.ntouched));
    vqxfree(ps.touched);
    ps.touched = m;
    ps.captouched = cap;
  }
  ps.touched[ps.ntouched++] = no;
  return 0;
}

// The held page `no`, read from the file when it is not held yet and the
// caller does not overwrite it `whole`. A page read keeps its image as the
// file holds it, for the journal (a page overwritten whole is read then).
PAGE* TakePage(int entry, int64_t no, bool whole) {
  PAGES& ps = sqxfile[entry].pages;
  int lo = 0, hi = ps.n;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (ps.p[mid].no < no) lo = mid + 1;
    else hi = mid;
  }
  if (lo < ps.n && ps.p[lo].no == no) {
    PAGE* pg = &ps.p[lo];
    if (pg->stamp != CallStamp) {
      // Kept so that a call that fails puts back only its own changes.
      if (Touch(ps, no) != 0) return nullptr;
      unsigned char* copy = pvqxpage();
      if (!copy) {
        --ps.ntouched;
        return nullptr;
      }
      memcpy(copy, pg->data, QXNODE);
      vqxpagefree(pg->before);
      pg->before = copy;
      pg->stamp = CallStamp;
      pg->fresh = 0;
    }
    return pg;
  }
  if (ps.n == ps.cap) {
    int cap = ps.cap ? ps.cap * 2 : 16;
    PAGE* m = (PAGE*)pvqxmalloc(sizeof(PAGE) * size_t(cap));
    if (!m) return nullptr;
    if (ps.n) memcpy(m, ps.p, sizeof(PAGE) * size_t(ps.n));
    vqxfree(ps.p);
    ps.p = m;
    ps.cap = cap;
  }
  unsigned char* data = pvqxpage();
  if (!data) return nullptr;
  int64_t got = whole ? 0 : RawRead(sqxfile[entry].fd, data, QXNODE, no * QXNODE);
  if (got < 0 || Touch(ps, no) != 0) {
    vqxpagefree(data);
    return nullptr;
  }
  if (got < QXNODE) memset(data + got, 0, size_t(QXNODE - got));
  // Without memory for the copy the journal reads the page again.
  unsigned char* orig = got > 0 ? pvqxpage() : nullptr;
  if (orig) memcpy(orig, data, QXNODE);
  memmove(ps.p + lo + 1, ps.p + lo, sizeof(PAGE) * size_t(ps.n - lo));
  ps.p[lo].no = no;
  ps.p[lo].data = data;
  ps.p[lo].orig = orig;
  ps.p[lo].before = nullptr;
  ps.p[lo].stamp = CallStamp;
  ps.p[lo].fresh = 1;
  ++ps.n;
  return &ps.p[lo];
}
}  // namespace

void vqxpagesdrop(int entry) {
  PAGES& ps = sqxfile[entry].pages;
  for (int i = 0; i < ps.n; ++i) {
    vqxpagefree(ps.p[i].data);
    vqxpagefree(ps.p[i].orig);
    vqxpagefree(ps.p[i].before);
  }
  vqxfree(ps.p);
  vqxfree(ps.touched);
  memset(&ps, 0, sizeof ps);
}

int64_t tqxsize(int entry) {
  OSFILE& o = sqxfile[entry];
  if (o.pages.n) return o.pages.size;
  struct stat st;
  return fstat(o.fd, &st) == 0 ? int64_t(st.st_size) : -1;
}

int64_t tqxread(int entry, void* buf, int64_t n, int64_t off) {
  OSFILE& o = sqxfile[entry];
  if (o.opencount <= 0) {
    iserrno = 2;
    return -1;
  }
  if (!o.pages.n) return RawRead(o.fd, buf, n, off);
  if (off >= o.pages.size) return 0;
  if (n > o.pages.size - off) n = o.pages.size - off;
  int64_t done = 0;
  while (done < n) {
    int64_t at = off + done, no = at / QXNODE, in = at % QXNODE;
    int64_t step = QXNODE - in < n - done ? QXNODE - in : n - done;
    PAGE* pg = FindPage(o.pages, no);
    if (pg) {
      memcpy((char*)buf + done, pg->data + in, size_t(step));
    } else {
      int64_t got = RawRead(o.fd, (char*)buf + done, step, at);
      if (got < 0) return -1;
      if (got < step) memset((char*)buf + done + got, 0, size_t(step - got));  // a gap the held pages left
    }
    done += step;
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
  if (o.pages.n) return tqxread(entry, buf, n, off);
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

int64_t tqxwritefd(int fd, const void* buf, int64_t n, int64_t off) {
  int64_t done = 0;
  while (done < n) {
    ssize_t r = qxpwrite(fd, (const char*)buf + done, size_t(n - done), off_t(off + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return done ? done : -1;
    done += r;
  }
  return done;
}

int64_t tqxwrite(int entry, const void* buf, int64_t n, int64_t off) {
  if (sqxfile[entry].opencount <= 0) {
    iserrno = 2;
    return -1;
  }
  return tqxwritefd(sqxfile[entry].fd, buf, n, off);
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

namespace {
// Holds a change of the file pair's index (file 0) or data file (1) until
// the next flush.
int Hold(RECFILE* f, int file, const void* buf, int64_t n, int64_t off) {
  int entry = file ? f->datfile : f->idxfile;
  if (sqxfile[f->idxfile].jnl.fd < 0) {
    if (tqxwrite(entry, buf, n, off) != n) {
      iserrno = errno ? errno : EBADFILE;
      return -1;
    }
    return 0;
  }
  OSFILE& o = sqxfile[entry];
  if (!o.pages.n) {
    int64_t size = tqxsize(entry);
    if (size < 0) {
      iserrno = errno;
      return -1;
    }
    o.pages.size = size;
  }
  if (o.pages.stamp != CallStamp) {
    o.pages.stamp = CallStamp;
    o.pages.callsize = o.pages.size;
  }
  int64_t done = 0;
  while (done < n) {
    int64_t at = off + done, in = at % QXNODE;
    int64_t step = QXNODE - in < n - done ? QXNODE - in : n - done;
    PAGE* pg = TakePage(entry, at / QXNODE, step == QXNODE);
    if (!pg) {
      iserrno = ENOMEM_;
      return -1;
    }
    memcpy(pg->data + in, (const char*)buf + done, size_t(step));
    done += step;
  }
  if (off + n > o.pages.size) o.pages.size = off + n;
  return 0;
}
}  // namespace

int iqxblockwrite(RECFILE* f, int64_t node, const unsigned char* buf) {
  if (node < 1) {
    iserrno = EBADFILE;
    return -1;
  }
  if (Hold(f, 0, buf, QXNODE, (node - 1) * QXNODE) != 0) return -1;
  vqxdictchanged(f);
  return 0;
}

int iqxdatawriteraw(RECFILE* f, const void* buf, int64_t n, int64_t off) {
  if (Hold(f, 1, buf, n, off) != 0) return -1;
  vqxdictchanged(f);
  return 0;
}

// ---- the journal and the flush -------------------------------------------------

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

void DropPages(RECFILE* f) {
  vqxpagesdrop(f->idxfile);
  vqxpagesdrop(f->datfile);
}

// Writes the journal of the held pages in one piece: the sizes, the
// pre-image of every held page inside the old sizes, and an end record with
// their count; a journal without its end is never restored.
int WriteJournal(RECFILE* f) {
  JOURNAL& j = sqxfile[f->idxfile].jnl;
  int entries[2] = {f->idxfile, f->datfile};
  int64_t sizes[2];
  for (int k = 0; k < 2; ++k) {
    struct stat st;
    if (fstat(sqxfile[entries[k]].fd, &st) != 0) {
      iserrno = errno;
      return -1;
    }
    sizes[k] = st.st_size;
  }
  // Written a piece at a time through one buffer: a journal cut short has
  // no end record and is never restored.
  constexpr int64_t Record = int64_t(JHEAD) + QXNODE + 8;
  static unsigned char buf[64 * Record];
  j.seq = (uint64_t(getpid()) << 40) ^ (uint64_t(time(nullptr)) << 8) ^ ++JournalSeq;
  PutJournalHead(buf, JSIZES, j.seq, sizes[1], sizes[0]);
  int64_t fill = JHEAD, at = 0, count = 0;
  auto put = [&]() {
    if (tqxwritefd(j.fd, buf, fill, at) != fill) {
      iserrno = errno ? errno : EIO;
      return -1;
    }
    at += fill;
    fill = 0;
    return 0;
  };
  static unsigned char image[QXNODE];
  for (int k = 0; k < 2; ++k) {
    PAGES& ps = sqxfile[entries[k]].pages;
    for (int i = 0; i < ps.n; ++i) {
      int64_t off = ps.p[i].no * QXNODE;
      if (off >= sizes[k]) continue;
      int64_t len = sizes[k] - off < QXNODE ? sizes[k] - off : int64_t(QXNODE);
      const unsigned char* old = ps.p[i].orig;
      if (!old) {
        if (RawRead(sqxfile[entries[k]].fd, image, len, off) != len) {
          iserrno = EBADFILE;
          return -1;
        }
        old = image;
      }
      // Only the bytes the page changes: putting them back gives the old
      // page, whatever part of the new one reached the file.
      const unsigned char* now = ps.p[i].data;
      for (int64_t from = 0;;) {
        from = SameBytes(old, now, from, len);
        if (from == len) break;
        int64_t to = from;
        while (to < len) {
          to = ChangedBytes(old, now, to, len);
          int64_t next = SameBytes(old, now, to, len);
          if (next == len || next - to >= RangeGap) break;
          to = next;
        }
        if (fill + Record > int64_t(sizeof buf) && put() != 0) return -1;
        memcpy(buf + fill + JHEAD, old + from, size_t(to - from));
        PutJournalHead(buf + fill, k, j.seq, off + from, to - from);
        inl_stquad(int64_t(Checksum(buf + fill, JHEAD + to - from)), buf + fill + JHEAD + to - from);
        fill += JHEAD + to - from + 8;
        ++count;
        from = to;
      }
    }
  }
  if (fill + JHEAD + 8 > int64_t(sizeof buf) && put() != 0) return -1;
  PutJournalHead(buf + fill, JEND, j.seq, count, 0);
  inl_stquad(int64_t(Checksum(buf + fill, JHEAD)), buf + fill + JHEAD);
  fill += JHEAD + 8;
  return put();
}

// Forces the logs of this process's transactions that hold changes: a change
// reaches the files only after the log record that undoes it.
int SyncLogs() {
  for (int s = 0; s <= iqxmaxtransactionindex; ++s) {
    TRANSACTION* t = psqxtransaction[s];
    if (t && t->fd >= 0 && t->state >= 2 && !t->synced) {
      if (qxfdatasync(t->fd) != 0) {
        iserrno = errno ? errno : ELOGWRIT;
        return -1;
      }
      t->synced = 1;
    }
  }
  return 0;
}

// The open transactions with a handle on f's file pair: a flush now takes
// their held changes to the files ahead of their commits.
void MarkSpills(RECFILE* f) {
  for (int h = 0; h <= iqxmaxusedhandle; ++h) {
    RECFILE* g = psqxfile[h];
    if (!g || g->idxfile != f->idxfile || g->slot < 0 || g->slot >= QXTRANS) continue;
    if (iqxtransholds(g->slot)) psqxtransaction[g->slot]->spilled = 1;
  }
}

int WritePages(int entry) {
  OSFILE& o = sqxfile[entry];
  for (int i = 0; i < o.pages.n; ++i) {
    int64_t off = o.pages.p[i].no * QXNODE;
    int64_t len = o.pages.size - off < QXNODE ? o.pages.size - off : int64_t(QXNODE);
    if (len <= 0) continue;
    if (tqxwritefd(o.fd, o.pages.p[i].data, len, off) != len) {
      iserrno = errno ? errno : EIO;
      return -1;
    }
  }
  return 0;
}
}  // namespace

int iqxflush(RECFILE* f) {
  OSFILE& idx = sqxfile[f->idxfile];
  OSFILE& dat = sqxfile[f->datfile];
  if (!idx.pages.n && !dat.pages.n) return 0;
  JOURNAL& j = idx.jnl;
  // Other processes may read a shared file between calls: none reads while
  // pages are being written.
  if (!(f->mode & ISEXCLLOCK) && DictLock(f->idxfile, 4) != 0) {
    iserrno = EFLOCKED;
    DropPages(f);
    ForgetFile(f);
    return -1;
  }
  MarkSpills(f);
  if (WriteJournal(f) != 0 || qxfdatasync(j.fd) != 0 || SyncLogs() != 0) {
    if (!iserrno) iserrno = errno ? errno : EIO;
    DropPages(f);
    ForgetFile(f);
    return -1;
  }
  j.clearunsynced = 0;
  int r = WritePages(f->idxfile);
  if (r == 0) r = WritePages(f->datfile);
  if (r == 0 && (qxfdatasync(dat.fd) != 0 || qxfdatasync(idx.fd) != 0)) {
    iserrno = errno ? errno : EIO;
    r = -1;
  }
  DropPages(f);
  vqxunmap(f->datfile);
  if (r != 0) {
    // Put the pre-images back; when that fails too the journal stays set and
    // the next call to enter the file restores it.
    int e = iserrno;
    iqxjournalrecover(f);
    ForgetFile(f);
    iserrno = e;
    return -1;
  }
  static const unsigned char zero[4] = {0, 0, 0, 0};
  if (qxpwrite(j.fd, zero, 4, 0) != 4) {
    iserrno = errno ? errno : EIO;
    return -1;  // the journal stays set: the call counts as failed and is undone
  }
  j.clearunsynced = 1;
  return 0;
}

void vqxdroppages(RECFILE* f) {
  DropPages(f);
  vqxunmap(f->datfile);
  ForgetFile(f);
  vqxlockbetweencalls(f);
}

void vqxlockbetweencalls(RECFILE* f) {
  if (f->mode & ISEXCLLOCK) return;
  bool held = sqxfile[f->idxfile].pages.n || sqxfile[f->datfile].pages.n;
  DictLock(f->idxfile, held ? 1 : 0);  // keeping a range shared never fails
}

int iqxsyncjournal(RECFILE* f) {
  JOURNAL& j = sqxfile[f->idxfile].jnl;
  if (j.fd < 0 || !j.clearunsynced) return 0;
  if (qxfdatasync(j.fd) != 0) {
    iserrno = errno ? errno : EIO;
    return -1;
  }
  j.clearunsynced = 0;
  return 0;
}

namespace {
// The current call's changes to the held pages of one file: kept, or put back.
void EndCall(int entry, int keep) {
  PAGES& ps = sqxfile[entry].pages;
  for (int t = 0; t < ps.ntouched; ++t) {
    PAGE* pg = FindPage(ps, ps.touched[t]);
    if (!pg || pg->stamp != CallStamp) continue;
    if (!keep && pg->fresh) {
      vqxpagefree(pg->data);
      vqxpagefree(pg->orig);
      vqxpagefree(pg->before);
      int at = int(pg - ps.p);
      memmove(ps.p + at, ps.p + at + 1, sizeof(PAGE) * size_t(ps.n - at - 1));
      --ps.n;
      continue;
    }
    if (!keep && pg->before) memcpy(pg->data, pg->before, QXNODE);
    vqxpagefree(pg->before);
    pg->before = nullptr;
    pg->fresh = 0;
    pg->stamp = 0;
  }
  ps.ntouched = 0;
  if (!keep && ps.stamp == CallStamp) ps.size = ps.callsize;
  ps.stamp = 0;
}

// Puts back a call that failed: its changes to the held pages are undone and
// its dictionary is not written, so the call is absent.
void PutBack(RECFILE* f) {
  EndCall(f->idxfile, 0);
  EndCall(f->datfile, 0);
  vqxunmap(f->datfile);
  ForgetFile(f);
}

// A transaction's changes stay held until its commit, when the call held the
// file exclusively (no other process has seen the pages it changed); other
// calls write theirs when they end.
// Past QXHELDPAGES the pages go to the files (the transaction spills), so that
// a large transaction never holds the whole file in memory.
bool Deferred(RECFILE* f) {
  int64_t held = int64_t(sqxfile[f->idxfile].pages.n) + sqxfile[f->datfile].pages.n;
  int64_t limit = sqxfaults.spillabove > 0 ? sqxfaults.spillabove : QXHELDPAGES;
  return f->slot >= 0 && iqxtransholds(f->slot) && !sqxfaults.holdnothing && held <= limit &&
         ((f->mode & ISEXCLLOCK) || sqxfile[f->idxfile].dictlock == 3);
}
}  // namespace

// Restores the pre-images of a flush that never finished, when its journal
// is whole. Runs under the exclusive dictionary lock.
int iqxjournalrecover(RECFILE* f) {
  JOURNAL& j = sqxfile[f->idxfile].jnl;
  unsigned char head[JHEAD];
  if (j.fd < 0 || pread(j.fd, head, JHEAD, 0) != JHEAD || memcmp(head, JMagic, 4) != 0) return 0;
  if (ldlong(head + 4) != JSIZES) return 0;
  uint64_t seq = uint64_t(inl_ldquad(head + 8));
  int64_t datsize = inl_ldquad(head + 16), idxsize = inl_ldquad(head + 24);
  unsigned char* buf = (unsigned char*)pvqxmalloc(size_t(QXNODE) + JHEAD + 16);
  if (!buf) {
    iserrno = ENOMEM_;
    return -1;
  }
  // Two walks: the first finds the end record, the second restores.
  int whole = 0, complete = 1;
  for (int pass = 0; pass < 2 && complete; ++pass) {
    if (pass == 1 && !whole) break;
    int64_t pos = JHEAD, count = 0;
    for (;;) {
      if (pread(j.fd, buf, JHEAD, off_t(pos)) != JHEAD || memcmp(buf, JMagic, 4) != 0) break;
      int kind = ldlong(buf + 4);
      int64_t off = inl_ldquad(buf + 16), len = inl_ldquad(buf + 24);
      if (uint64_t(inl_ldquad(buf + 8)) != seq || kind < 0 || kind > JEND || kind == JSIZES || off < 0 || len < 0 ||
          len > QXNODE)
        break;
      if (pread(j.fd, buf + JHEAD, size_t(len + 8), off_t(pos + JHEAD)) != len + 8) break;
      if (uint64_t(inl_ldquad(buf + JHEAD + len)) != Checksum(buf, JHEAD + len)) break;
      if (kind == JEND) {
        whole = off == count;
        break;
      }
      if (pass == 1 && tqxwritefd(sqxfile[kind ? f->datfile : f->idxfile].fd, buf + JHEAD, len, off) != len)
        complete = 0;
      pos += JHEAD + len + 8;
      ++count;
    }
  }
  vqxfree(buf);
  vqxunmap(f->datfile);
  if (!complete) {
    iserrno = EBADFILE;
    return -1;
  }
  if (whole) {
    struct stat st;
    if (fstat(sqxfile[f->datfile].fd, &st) == 0 && st.st_size > datsize && datsize >= 0)
      if (qxftruncate(sqxfile[f->datfile].fd, off_t(datsize)) != 0) return -1;
    if (fstat(sqxfile[f->idxfile].fd, &st) == 0 && st.st_size > idxsize && idxsize >= QXNODE)
      if (qxftruncate(sqxfile[f->idxfile].fd, off_t(idxsize)) != 0) return -1;
    // What was put back is on disk before the journal goes.
    if (qxfdatasync(sqxfile[f->datfile].fd) != 0 || qxfdatasync(sqxfile[f->idxfile].fd) != 0) return -1;
  }
  static const unsigned char zero[4] = {0, 0, 0, 0};
  if (qxpwrite(j.fd, zero, 4, 0) != 4) return -1;
  j.clearunsynced = 1;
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
  ++CallStamp;
  if (f->state != 0 && (f->slot < 0 || iqxtransstate(f->slot) < 3)) {
    iserrno = ENOTOPEN;
    return -1;
  }
  if (f->callflags & CF_ENTERED) {
    iserrno = EBADARG;
    return -1;
  }
  // A file opened exclusive has no other process: no dictionary lock, and the
  // dictionary copy holds while no other handle of this process wrote it.
  int exclusive = (f->mode & ISEXCLLOCK) != 0;
  if (exclusive && f->lastchange >= 0 && f->dictgen == sqxfile[f->idxfile].gen && !f->keysstale) {
    f->callflags = CF_ENTERED;
    return 0;
  }
  // A read keeps an exclusive lock this process already holds.
  if (!exclusive && sqxfile[f->idxfile].dictlock != 3 && DictLock(f->idxfile, write ? 3 : 1) != 0) {
    iserrno = EFLOCKED;
    return -1;
  }
  JOURNAL& j = sqxfile[f->idxfile].jnl;
  unsigned char magic[4];
  if (j.fd >= 0 && pread(j.fd, magic, 4, 0) == 4 && memcmp(magic, JMagic, 4) == 0) {
    if (!write && !exclusive && DictLock(f->idxfile, 3) != 0) {
      vqxlockbetweencalls(f);
      iserrno = EFLOCKED;
      return -1;
    }
    int r = iqxjournalrecover(f);
    if (!write && !exclusive) DictLock(f->idxfile, 1);
    if (r != 0) {
      vqxlockbetweencalls(f);
      return -1;
    }
  }
  unsigned char node[QXNODE];
  if (iqxblockread(f, 1, node) != 0 || node[0] != 'Q' || node[1] != 'X') {
    vqxlockbetweencalls(f);
    iserrno = EBADFILE;
    return -1;
  }
  memcpy(f->dict, node, QXDICT);
  if (f->keysstale) {
    if (iqxreadkeys(f) != 0) {
      vqxlockbetweencalls(f);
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
  return Hold(f, 0, f->dict, QXDICT, 0);
}

int iqxexit(int handle, int failed) {
  RECFILE* f = psqxfile[handle];
  if (!f || !(f->callflags & CF_ENTERED)) return 0;
  int saved = iserrno, r = 0;
  if (!failed && (f->callflags & CF_DICTCHANGED)) {
    if (!(f->callflags & CF_READONLY)) inl_stquad(tqxdict(f, D_CHANGES) + 1, f->dict + D_CHANGES);
    if (WriteDictionary(f) != 0) {
      r = -1;
      failed = 1;
      saved = iserrno ? iserrno : EBADFILE;
    } else {
      EndCall(f->idxfile, 1);
      EndCall(f->datfile, 1);
      if (!Deferred(f) && iqxflush(f) != 0) {
        r = -1;
        saved = iserrno ? iserrno : EBADFILE;
        f->lastchange = -1;
      } else {
        f->lastchange = tqxdict(f, D_CHANGES);
      }
    }
    f->dictgen = ++sqxfile[f->idxfile].gen;
  }
  if (failed && (f->callflags & CF_DICTCHANGED)) PutBack(f);
  vqxcacherelease(f);
  vqxlockbetweencalls(f);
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
    if (r == 0) {
      EndCall(f->idxfile, 1);
      EndCall(f->datfile, 1);
      if (!Deferred(f)) r = iqxflush(f);
    } else {
      PutBack(f);
    }
    f->lastchange = r ? -1 : tqxdict(f, D_CHANGES);
    f->dictgen = ++sqxfile[f->idxfile].gen;
  }
  vqxcacherelease(f);
  f->callflags = 0;
  return r;
}

int iqxclose2(int handle) {
  RECFILE* f = psqxfile[handle];
  if (!f) return 0;
  if (f->slot >= 0) iqxtransclose(handle, f->path);
  int r = 0;
  if (iqxflush(f) != 0) r = -1;
  vqxlockbetweencalls(f);
  vqxreleaserows(handle);
  if (f->filelocked) iqxlock(sqxfile[f->idxfile].fd, 0, int64_t(1) << 62, (int64_t(1) << 62) - 1);
  if (iqxclose(f->datfile) != 0) r = -1;
  if (iqxclose(f->idxfile) != 0) r = -1;
  vqxcacheflush(f);
  vqxfree(f->path);
  vqxfree(f->rowbuf);
  vqxfree(f);
  psqxfile[handle] = nullptr;
  return r;
}
