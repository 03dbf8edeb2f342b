// Transactions: the log, commit, rollback, and the roll-back at open of the
// logs that processes left behind when they died.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "qx.h"
#include "qxfault.h"

TRANSACTION* psqxtransaction[QXTRANS];
int iqxmaxtransactionindex = -1;
void (*pfqxlogobserver)(const char tag[2]) = nullptr;

namespace {
unsigned char cqxtransbuffer[2 * QXMAXREC + 128];

int Fail(int code) {
  iserrno = code;
  return -1;
}

TRANSACTION* psqxfindtransaction(int slot) {
  if (slot < 0 || slot >= QXTRANS || slot > iqxmaxtransactionindex) return nullptr;
  return psqxtransaction[slot];
}

int iwritetrans(TRANSACTION* t, const char* tag, int payload);

int iwritebegin(TRANSACTION* t) {
  return iwritetrans(t, "BW", 0);
}

// Writes the record whose payload stands at cqxtransbuffer + 28.
int iwritetrans(TRANSACTION* t, const char* tag, int payload) {
  if (t->state == 1 && strcmp(tag, "BW") != 0) {
    static unsigned char saved[2 * QXMAXREC + 128];
    memcpy(saved, cqxtransbuffer + 28, size_t(payload));
    if (iwritebegin(t) != 0) return -1;
    memcpy(cqxtransbuffer + 28, saved, size_t(payload));
  }
  int total = payload + 30;
  if (total > 0xFFFF) return Fail(ELOGWRIT);
  unsigned char* b = cqxtransbuffer;
  memset(b, 0, 28);
  stint(total, b);
  b[2] = (unsigned char)tag[0];
  b[3] = (unsigned char)tag[1];
  inl_stquad(int64_t(time(nullptr)), b + 8);
  inl_stquad(t->lastlen ? t->lastpos : 0, b + 16);
  stint(t->lastlen, b + 24);
  stint(total, b + total - 2);
  int64_t at = t->lastlen ? t->lastpos + t->lastlen : 0;
  if (qxpwrite(t->fd, b, size_t(total), off_t(at)) != total) {
    // A torn record is cut off, so that the next one follows the last whole one.
    if (qxftruncate(t->fd, off_t(at)) != 0) {
    }
    return Fail(ELOGWRIT);
  }
  t->lastpos = at;
  t->lastlen = total;
  t->synced = 0;
  if (t->state == 1) t->state = 2;
  if (pfqxlogobserver) pfqxlogobserver(tag);
  return 0;
}

// The transaction a logging call of `handle` writes to; null with result 0
// when nothing is to be logged.
TRANSACTION* LogTarget(int handle, int always, int* result) {
  *result = 0;
  RECFILE* f = psqxfile[handle];
  if (!f || f->slot < 0 || (f->mode & ISNOLOG)) return nullptr;
  TRANSACTION* t = psqxfindtransaction(f->slot);
  if (!t || t->fd < 0) {
    *result = Fail(ENOTRANS);
    return nullptr;
  }
  if (!always && t->state >= 3) return nullptr;
  return t;
}

int LogFile(int handle, const char* path, const char* tag, int always) {
  int r;
  TRANSACTION* t = LogTarget(handle, always, &r);
  if (!t) return r;
  unsigned char* p = cqxtransbuffer + 28;
  size_t n = strlen(path);
  stint(handle, p);
  stint(psqxfile[handle]->isvar ? 0x10 : 0, p + 2);
  memcpy(p + 4, path, n + 1);
  return iwritetrans(t, tag, int(4 + n + 1));
}

// ---- reading a log back --------------------------------------------------------

struct LOGREC {
  int64_t at;
  int total;
  char tag[2];
  int file;  // index into the walk's files, -1 none
};

struct WALK {
  unsigned char* data;
  int64_t size;
  int64_t wholeend;   // end of the last whole record
  int64_t undone;     // changes at or after this position are undone already
  int64_t lastrw;     // position of the "RW" record that keeps the progress, -1 none
  int committed;      // "CW" with no "RW" after it
  LOGREC* recs;
  int nrecs;
  int nfiles;
  char* paths[2 * QXHANDLES];
  int var[2 * QXHANDLES];
  int handles[2 * QXHANDLES];
  int opened[2 * QXHANDLES];
};

void FreeWalk(WALK* w) {
  for (int i = 0; i < w->nfiles; ++i) {
    if (w->opened[i] && w->handles[i] >= 0 && psqxfile[w->handles[i]]) {
      isflush(w->handles[i]);
      isclose(w->handles[i]);
    }
    vqxfree(w->paths[i]);
  }
  vqxfree(w->data);
  vqxfree(w->recs);
  memset(w, 0, sizeof *w);
}

// Reads and checks every whole record of the log; a torn end is left out.
int ReadLog(int fd, WALK* w) {
  memset(w, 0, sizeof *w);
  struct stat st;
  if (fstat(fd, &st) != 0) return Fail(errno);
  w->size = st.st_size;
  w->data = (unsigned char*)pvqxmalloc(size_t(w->size) + 1);
  w->recs = (LOGREC*)pvqxmalloc(sizeof(LOGREC) * size_t(w->size / 30 + 1));
  if (!w->data || !w->recs) return Fail(ENOMEM_);
  if (w->size && pread(fd, w->data, size_t(w->size), 0) != w->size) return Fail(ELOGWRIT);
  int current[QXHANDLES];
  for (int i = 0; i < QXHANDLES; ++i) current[i] = -1;
  int64_t at = 0;
  w->lastrw = -1;
  while (at + 30 <= w->size) {
    const unsigned char* r = w->data + at;
    int total = int(ldint(r));
    if (total < 30 || at + total > w->size || int(ldint(r + total - 2)) != total) break;
    LOGREC& rec = w->recs[w->nrecs++];
    rec.at = at;
    rec.total = total;
    rec.tag[0] = char(r[2]);
    rec.tag[1] = char(r[3]);
    rec.file = -1;
    int payload = total - 30;
    const unsigned char* p = r + 28;
    if (payload >= 2) {
      int h = int(ldint(p));
      bool fo = rec.tag[0] == 'F' && (rec.tag[1] == 'O' || rec.tag[1] == 'C');
      if (fo && payload >= 5 && h < QXHANDLES && p[payload - 1] == 0) {
        const char* path = (const char*)p + 4;
        int found = -1;
        for (int i = 0; i < w->nfiles && found < 0; ++i)
          if (strcmp(w->paths[i], path) == 0) found = i;
        if (found < 0 && w->nfiles < 2 * QXHANDLES) {
          size_t n = strlen(path);
          w->paths[w->nfiles] = (char*)pvqxmalloc(n + 1);
          if (!w->paths[w->nfiles]) return Fail(ENOMEM_);
          memcpy(w->paths[w->nfiles], path, n + 1);
          w->var[w->nfiles] = (ldint(p + 2) & 0x10) ? ISVARLEN : 0;
          w->handles[w->nfiles] = -1;
          found = w->nfiles++;
        }
        rec.file = found;
        if (rec.tag[1] == 'O') current[h] = found;
      } else if (h < QXHANDLES) {
        rec.file = current[h];
      }
    }
    at += total;
  }
  // A rollback notes in its "RW" record how far back it has undone the log,
  // so that a rollback cut short goes on where it stopped and never undoes a
  // change twice.
  w->wholeend = at;
  w->undone = at;
  for (int i = 0; i < w->nrecs; ++i) {
    const LOGREC& rec = w->recs[i];
    if (rec.tag[0] == 'C' && rec.tag[1] == 'W') w->committed = 1;
    if (rec.tag[0] != 'R' || rec.tag[1] != 'W') continue;
    w->committed = 0;
    if (rec.total != 38) continue;
    int64_t p = inl_ldquad(w->data + rec.at + 28);
    if (p >= 0 && p < w->undone) w->undone = p;
    w->lastrw = rec.at;
  }
  return 0;
}

// A handle on walk file i: an open handle of the transaction, or one opened
// for the walk.
int WalkHandle(WALK* w, int i, int slot) {
  if (i < 0) return Fail(EBADFILE);
  if (w->handles[i] >= 0 && psqxfile[w->handles[i]]) return w->handles[i];
  if (slot >= 0)
    for (int h = 0; h <= iqxmaxusedhandle; ++h) {
      RECFILE* f = psqxfile[h];
      if (f && f->slot == slot && strcmp(f->path, w->paths[i]) == 0) {
        w->handles[i] = h;
        return h;
      }
    }
  int h = isopen(w->paths[i], -1, ISMANULOCK | ISINOUT | w->var[i]);
  if (h < 0) return Fail(ETOOMANY);
  w->handles[i] = h;
  w->opened[i] = 1;
  return h;
}

// Reads row `row` of an open file into its row buffer; 1 in use, 0 not.
int RowNow(int h, int64_t row, int* length) {
  if (iqxenter(h, 0) != 0) return -1;
  RECFILE* f = psqxfile[h];
  int notinuse = 1, r = 0;
  if (row >= 1 && row <= tqxdict(f, D_DATACOUNT)) r = iqxdataread(h, f->rowbuf, &notinuse, row);
  *length = isreclen;
  f->callflags |= CF_READONLY;
  iqxexit(h);
  return r < 0 ? -1 : !notinuse;
}

bool Same(int h, int length, const unsigned char* rec, int reclen) {
  RECFILE* f = psqxfile[h];
  int want = f->isvar ? reclen : f->minlen;
  return length == want && memcmp(f->rowbuf, rec, size_t(want)) == 0;
}

// Notes in the progress record that every change from `at` on is undone,
// once the undo made through handle h is on disk for good (its journal
// cleared, so that it is never put back behind the note).
int NoteUndone(WALK* w, int fd, int64_t at, int h) {
  if (iqxsyncjournal(psqxfile[h]) != 0) return -1;
  unsigned char p[8];
  inl_stquad(at, p);
  // On disk before the next change is undone, so that none is undone twice.
  if (qxpwrite(fd, p, 8, off_t(w->lastrw + 28)) != 8 || qxfdatasync(fd) != 0) return Fail(ELOGWRIT);
  w->undone = at;
  return 0;
}

// Record i ("DE") deletes a row that an earlier record of the log inserted.
bool InsertedBefore(const WALK* w, int i) {
  const LOGREC& de = w->recs[i];
  int64_t row = inl_ldquad(w->data + de.at + 30);
  for (int j = 0; j < i; ++j) {
    const LOGREC& rec = w->recs[j];
    if (rec.tag[0] == 'I' && rec.tag[1] == 'N' && rec.file == de.file && rec.total >= 42 &&
        inl_ldquad(w->data + rec.at + 30) == row)
      return true;
  }
  return false;
}

// Undoes the logged changes from the last one not yet undone back to the
// first. A change that the file does not show (its call never finished, or
// it was undone before) is passed over; each change made is noted as done
// before the next, so a walk cut short and walked again changes nothing twice.
int UndoAll(WALK* w, int slot, int fd) {
  if (w->lastrw < 0) return Fail(EBADFILE);
  for (int i = w->nrecs - 1; i >= 0; --i) {
    const LOGREC& rec = w->recs[i];
    if (rec.at >= w->undone) continue;
    const unsigned char* p = w->data + rec.at + 28;
    int payload = rec.total - 30;
    char a = rec.tag[0], b = rec.tag[1];
    bool in = a == 'I' && b == 'N', de = a == 'D' && b == 'E', up = a == 'U' && b == 'P';
    if (!in && !de && !up) continue;
    if (payload < 12) return Fail(EBADFILE);
    int h = WalkHandle(w, rec.file, slot);
    if (h < 0) return -1;
    int64_t row = inl_ldquad(p + 2);
    int length = 0, now = RowNow(h, row, &length);
    if (now < 0) return -1;
    if (in || de) {
      int len = int(ldint(p + 10));
      if (14 + len - 2 > payload + 2 || 12 + len > payload) return Fail(EBADFILE);
      const unsigned char* record = p + 12;
      if (in && now == 1 && Same(h, length, record, len)) {
        if (isdelrec(h, row) != 0 || NoteUndone(w, fd, rec.at, h) != 0) return -1;
      } else if (de && now == 0) {
        if (iqxenter(h, 1) != 0) return -1;
        isreclen = len;
        RECFILE* f = psqxfile[h];
        int r = 0, listed = 0;
        if (row > tqxdict(f, D_DATACOUNT)) r = iqxforcedataallocate(h, row);
        else r = iqxrowfreelisted(h, row, &listed);
        if (r == 0 && listed) {
          if (InsertedBefore(w, i)) {
            // Inserted and deleted by the transaction: free is as it was.
            f->callflags |= CF_READONLY;
            iqxexit(h);
            continue;
          }
          r = iqxforcedataallocate(h, row);  // given back by a commit that then failed
        }
        if (r == 0) r = iqxwriterow(h, record, row);
        int e = iserrno;
        if (iqxexit(h, r != 0) != 0 && r == 0) return -1;
        if (r != 0 && e != EDUPL) return Fail(e);
        if (r == 0 && NoteUndone(w, fd, rec.at, h) != 0) return -1;
      }
    } else {
      if (payload < 14) return Fail(EBADFILE);
      int oldlen = int(ldint(p + 10)), newlen = int(ldint(p + 12));
      if (14 + oldlen + newlen > payload) return Fail(EBADFILE);
      const unsigned char* oldrec = p + 14;
      const unsigned char* newrec = oldrec + oldlen;
      if (now == 1 && Same(h, length, newrec, newlen)) {
        isreclen = oldlen;
        if (isrewrec(h, row, oldrec) != 0 || NoteUndone(w, fd, rec.at, h) != 0) return -1;
      }
    }
  }
  return 0;
}

// Appends the "RW" record that keeps a rollback's progress, starting from
// where an earlier rollback of the same log stopped.
int StartRollback(WALK* w, TRANSACTION* t) {
  inl_stquad(w->undone, cqxtransbuffer + 28);
  if (iwritetrans(t, "RW", 8) != 0 || qxfdatasync(t->fd) != 0) return Fail(ELOGWRIT);
  t->synced = 1;
  w->lastrw = t->lastpos;
  return 0;
}

void idemotelocks() {
  for (int h = 0; h <= iqxmaxusedhandle; ++h) {
    RECFILE* f = psqxfile[h];
    if (f && !(f->mode & ISEXCLLOCK) && !f->filelocked) vqxreleaserows(h);
  }
}

void CloseFiles(int slot, int all) {
  for (int h = 0; h <= iqxmaxusedhandle; ++h) {
    RECFILE* f = psqxfile[h];
    if (f && f->slot == slot && (all || f->state == 1)) {
      int e = iserrno;
      if (iqxclose2(h) != 0) e = iserrno;
      iserrno = e;
    }
  }
}

void vclosetrans(int slot, TRANSACTION* t) {
  if (t->fd >= 0) close(t->fd);
  if (t->name) qxunlink(t->name);
  vqxfree(t->name);
  vqxfree(t);
  psqxtransaction[slot] = nullptr;
}

bool IsOwnLog(const char* name) {
  for (int s = 0; s <= iqxmaxtransactionindex; ++s)
    if (psqxtransaction[s] && psqxtransaction[s]->name && strcmp(psqxtransaction[s]->name, name) == 0) return true;
  return false;
}
}  // namespace

int iqxtransstate(int slot) {
  TRANSACTION* t = psqxfindtransaction(slot);
  return t ? t->state : 0;
}

int iqxtransholds(int slot) {
  TRANSACTION* t = psqxfindtransaction(slot);
  return t && (t->state == 2 || (t->state == 3 && t->gathering));
}

int iqxtransopen(int handle, const char* path) { return LogFile(handle, path, "FO", 0); }
int iqxtransclose(int handle, const char* path) { return LogFile(handle, path, "FC", 1); }

static int LogRow(int handle, const char* tag, int64_t row, int length, const unsigned char* record) {
  int r;
  TRANSACTION* t = LogTarget(handle, 0, &r);
  if (!t) return r;
  unsigned char* p = cqxtransbuffer + 28;
  stint(handle, p);
  inl_stquad(row, p + 2);
  stint(length, p + 10);
  memcpy(p + 12, record, size_t(length));
  return iwritetrans(t, tag, 12 + length);
}

int iqxtransinsert(int handle, int64_t row, int length, const unsigned char* record) {
  return LogRow(handle, "IN", row, length, record);
}

int iqxtransdelete(int handle, int64_t row, int length) {
  return LogRow(handle, "DE", row, length, psqxfile[handle]->rowbuf);
}

int iqxtransupdate(int handle, int64_t row, int oldlength, int newlength, const unsigned char* record) {
  int r;
  TRANSACTION* t = LogTarget(handle, 0, &r);
  if (!t) return r;
  if (30 + 14 + oldlength + newlength > 0xFFFF) return Fail(ELOGWRIT);
  unsigned char* p = cqxtransbuffer + 28;
  stint(handle, p);
  inl_stquad(row, p + 2);
  stint(oldlength, p + 10);
  stint(newlength, p + 12);
  memcpy(p + 14, psqxfile[handle]->rowbuf, size_t(oldlength));
  memcpy(p + 14 + oldlength, record, size_t(newlength));
  return iwritetrans(t, "UP", 14 + oldlength + newlength);
}

int isbegin(const char* base) {
  QXGUARD g;
  if (!base) return Fail(EBADARG);
  int slot = -1;
  for (int s = 0; s < QXTRANS && slot < 0; ++s)
    if (!psqxtransaction[s]) slot = s;
  if (slot < 0) return Fail(ETOOMANY);
  TRANSACTION* t = (TRANSACTION*)pvqxmalloc(sizeof(TRANSACTION));
  size_t n = strlen(base) + 32;
  char* name = (char*)pvqxmalloc(n);
  if (!t || !name) {
    vqxfree(t);
    vqxfree(name);
    return Fail(ENOMEM_);
  }
  snprintf(name, n, "%s.p%04xt%02d.log", base, unsigned(getpid()), slot);
  int fd = qxopencreate(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    close(fd);
    fd = open(name, O_RDWR | O_CLOEXEC);
  }
  // The lock tells the living owner's log from a dead one's.
  if (fd < 0 || iqxlock(fd, 3, 0, 0) != 0) {
    if (fd >= 0) close(fd);
    vqxfree(t);
    vqxfree(name);
    return Fail(EBADFILE);
  }
  t->fd = fd;
  t->name = name;
  t->state = 1;
  t->synced = 0;
  t->spilled = 0;
  t->gathering = 0;
  t->lastpos = 0;
  t->lastlen = 0;
  psqxtransaction[slot] = t;
  if (slot > iqxmaxtransactionindex) iqxmaxtransactionindex = slot;
  return slot;
}

namespace {
// Undoes the whole transaction: "RW" with the progress, then the walk. 0, or
// -1 with the transaction left in place to be rolled back again.
// Held pages are whole calls that never reached the files: forgetting them
// is their undo, and the walk of a rollback passes over what the files do
// not show.
// Pages another open transaction of this process also changed are written
// instead (its log is forced first); the walk then undoes this one's changes.
bool SharedWithOther(RECFILE* f, int slot) {
  for (int h = 0; h <= iqxmaxusedhandle; ++h) {
    RECFILE* g = psqxfile[h];
    if (g && g->idxfile == f->idxfile && g->slot >= 0 && g->slot != slot && iqxtransstate(g->slot) == 2) return true;
  }
  return false;
}

void DropHeld(int slot) {
  for (int h = 0; h <= iqxmaxusedhandle; ++h) {
    RECFILE* f = psqxfile[h];
    if (!f || f->slot != slot) continue;
    if (SharedWithOther(f, slot) && iqxflush(f) == 0) vqxlockbetweencalls(f);
    else vqxdroppages(f);
  }
}

int RollBack(TRANSACTION* t, int slot) {
  DropHeld(slot);
  int before = t->state;
  t->state = 4;
  WALK w;
  int r = ReadLog(t->fd, &w);
  if (r == 0 && StartRollback(&w, t) != 0) {
    t->state = before;
    r = -1;
  }
  if (r == 0) r = UndoAll(&w, -1, t->fd);
  int e = iserrno;
  FreeWalk(&w);
  idemotelocks();
  iserrno = e;
  return r;
}

// Gives the rows deleted under the committed transaction back for good, one
// call per file. A failure here leaves rows unused but never lost.
void ReleaseDeletedRows(int slot, TRANSACTION* t) {
  WALK w;
  if (ReadLog(t->fd, &w) == 0) {
    for (int file = 0; file < w.nfiles; ++file) {
      int h = -1, failed = 0;
      for (int i = 0; i < w.nrecs && !failed; ++i) {
        const LOGREC& rec = w.recs[i];
        if (rec.tag[0] != 'D' || rec.tag[1] != 'E' || rec.total < 42 || rec.file != file) continue;
        if (h < 0) {
          h = WalkHandle(&w, file, slot);
          if (h < 0 || iqxenter(h, 1) != 0) {
            h = -1;
            break;
          }
        }
        int64_t row = inl_ldquad(w.data + rec.at + 30);
        int inuse = 1;
        if (iqxrowinuse(h, row, &inuse) != 0) failed = 1;
        else if (!inuse && iqxdatafree(h, row) != 0) failed = 1;
      }
      if (h >= 0) iqxexit(h, failed);
    }
  }
  FreeWalk(&w);
}
}  // namespace

int iscommit(int slot) {
  QXGUARD g;
  TRANSACTION* t = psqxfindtransaction(slot);
  if (!t || t->fd < 0) return Fail(ENOTRANS);
  if (t->state == 4) {
    // A rollback that failed is finished, never committed.
    if (isrollback(slot) != 0) return -1;
    return Fail(ENOTRANS);
  }
  iserrno = 0;
  int wrote = t->state > 1;
  t->state = 3;
  int err = 0;
  if (wrote) {
    // When every change is still held, "CW" goes with the log, which is
    // forced before the held pages reach the files, and the commit point is
    // the forced clearing of the journal: until then the journal puts the
    // files back as they were before the transaction. When some changes
    // reached the files earlier, putting back the last flush would leave
    // part of the transaction: "CW" then follows the flush, and the log
    // forced with it is the commit point.
    // The deleted rows go back to the free list in the same flush, when
    // nothing has spilled yet.
    int late = t->spilled, released = 0;
    if (!late) {
      t->gathering = 1;
      ReleaseDeletedRows(slot, t);
      t->gathering = 0;
      late = t->spilled;
      released = 1;
    }
    if (!late && iwritetrans(t, "CW", 0) != 0) err = iserrno;
    for (int h = 0; h <= iqxmaxusedhandle && !err; ++h) {
      RECFILE* f = psqxfile[h];
      if (f && f->slot == slot && iqxflush(f) != 0) err = iserrno ? iserrno : EBADFILE;
    }
    for (int h = 0; h <= iqxmaxusedhandle && !err; ++h) {
      RECFILE* f = psqxfile[h];
      if (f && f->slot == slot && iqxsyncjournal(f) != 0) err = iserrno ? iserrno : EBADFILE;
    }
    if (!err && late && iwritetrans(t, "CW", 0) != 0) err = iserrno;
    if (!err && !t->synced && qxfdatasync(t->fd) != 0) err = errno ? errno : ELOGWRIT;
    if (err) {
      // Not committed: the transaction is rolled back. When even that fails it
      // stays open, its log kept, for isrollback or the next opener.
      DropHeld(slot);
      CloseFiles(slot, 0);
      if (RollBack(t, slot) != 0) {
        iserrno = err;
        return -1;
      }
    } else if (!released) {
      ReleaseDeletedRows(slot, t);
    }
  }
  iserrno = 0;
  CloseFiles(slot, 1);
  if (wrote) idemotelocks();
  vclosetrans(slot, t);
  iserrno = err;
  return err ? -1 : 0;
}

int isrollback(int slot) {
  QXGUARD g;
  TRANSACTION* t = psqxfindtransaction(slot);
  if (!t || t->fd < 0) return Fail(ENOTRANS);
  if (t->state > 1) DropHeld(slot);
  CloseFiles(slot, 0);
  if (t->state > 1 && RollBack(t, slot) != 0) return -1;
  iserrno = 0;
  CloseFiles(slot, 1);
  int err = iserrno;
  vclosetrans(slot, t);
  iserrno = err;
  return err ? -1 : 0;
}

// Rolls back the logs that dead processes left in the folder of `path`; a log
// whose transaction reached its commit point is only removed.
void vqxrecoverlogs(const char* path) {
  char dir[QXPATHMAX + 8];
  snprintf(dir, sizeof dir, "%s", path);
  char* slash = strrchr(dir, '/');
  if (slash) *(slash == dir ? slash + 1 : slash) = 0;
  else snprintf(dir, sizeof dir, ".");
  DIR* d = opendir(dir);
  if (!d) return;
  int saved = iserrno;
  int64_t savedrec = isrecnum;
  int savedlen = isreclen;
  while (struct dirent* e = readdir(d)) {
    size_t n = strlen(e->d_name);
    unsigned pid = 0;
    int tslot = 0;
    const char* dotp = nullptr;
    for (const char* q = strstr(e->d_name, ".p"); q; q = strstr(q + 1, ".p")) dotp = q;
    if (n < 12 || !dotp || strcmp(e->d_name + n - 4, ".log") != 0) continue;
    char tail[8];
    if (sscanf(dotp, ".p%xt%2d%7s", &pid, &tslot, tail) != 3 || strcmp(tail, ".log") != 0) continue;
    char name[2 * QXPATHMAX + 8];
    snprintf(name, sizeof name, "%s/%s", dir, e->d_name);
    if (IsOwnLog(name)) continue;
    int fd = open(name, O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    if (iqxlock(fd, 3, 0, 0) != 0) {
      close(fd);  // its process is alive
      continue;
    }
    WALK w;
    int r = ReadLog(fd, &w);
    if (r == 0 && !w.committed && w.nrecs > 0) {
      // The progress record goes after the last whole record; a torn end is cut off.
      TRANSACTION t = {};
      t.fd = fd;
      t.state = 4;
      t.lastpos = w.recs[w.nrecs - 1].at;
      t.lastlen = w.recs[w.nrecs - 1].total;
      if (w.size > w.wholeend && qxftruncate(fd, off_t(w.wholeend)) != 0) r = -1;
      if (r == 0) r = StartRollback(&w, &t);
      if (r == 0) r = UndoAll(&w, -1, fd);
    }
    FreeWalk(&w);
    if (r == 0) qxunlink(name);
    close(fd);
  }
  closedir(d);
  iserrno = saved;
  isrecnum = savedrec;
  isreclen = savedlen;
}
