// The record files' locks: IsamLock, which serialises every call of the
// process, and the fcntl locks on the index file between processes (the
// dictionary range, the open lock and rows).
#include <cerrno>
#include <fcntl.h>
#include "qx.h"

// The fuzz target builds the record files alone, without the core library's
// LOCK, and brings its own IsamLockOn/IsamLockOff.
#ifndef QX_WITHOUT_CORE
#include "IsamLock.h"

namespace {
// Statically initialised, so the lock works before any constructor has run.
pthread_mutex_t IsamMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

// The LOCK is a function static, so it is built on the first call, in time for IsamLock's
// initialiser below. Its mutex pointer is then set to IsamMutex.
LOCK& IsamMaster() {
  static LOCK master;
  master.Free();
  master.mutex = &IsamMutex;
  return master;
}
}  // namespace

LOCK IsamLock(IsamMaster());

// Static storage starts zeroed, so a null mutex means IsamLock is not constructed yet; the call
// then takes IsamMutex directly. The mutex is recursive, so a thread may nest calls but must pair
// each with an IsamLockOff.
void IsamLockOn() {
  if (IsamLock.mutex) IsamLock.On();
  else pthread_mutex_lock(&IsamMutex);
}
void IsamLockOff() {
  if (IsamLock.mutex) IsamLock.Off();
  else pthread_mutex_unlock(&IsamMutex);
}
#endif

namespace {
// Row r is locked as byte 2^62 + r, above the dictionary range. A whole-file lock covers 2^62 to
// 2^63 - 2, which leaves byte 2^63 - 1 for the open lock.
const int64_t RowBase = int64_t(1) << 62;
// Entries taken out by ilockdelete wait here for ilockinsert to reuse, whichever file they came
// from.
ROW_LOCK* pslockfree = nullptr;
}  // namespace

// Modes 1 and 3 ask for a shared or exclusive lock and fail at once if refused; 2 and 4 wait for
// it. These locks belong to the process, so two handles of one process never refuse each other
// here.
int iqxlock(int fd, int mode, int64_t start, int64_t len) {
  struct flock fl = {};
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(start);
  fl.l_len = off_t(len);
  int cmd = F_SETLK;
  switch (mode) {
    case 0: fl.l_type = F_UNLCK; break;
    case 1: fl.l_type = F_RDLCK; break;
    case 2: fl.l_type = F_RDLCK; cmd = F_SETLKW; break;
    case 3: fl.l_type = F_WRLCK; break;
    case 4: fl.l_type = F_WRLCK; cmd = F_SETLKW; break;
    default: errno = EINVAL; return -1;
  }
  int r;
  do r = fcntl(fd, cmd, &fl);
  while (r == -1 && errno == EINTR);
  return r == -1 ? -1 : 0;
}

int iqxfileopenlock(int handle, int mode) {
  RECFILE* f = psqxfile[handle];
  int fd = sqxfile[f->idxfile].fd;
  const int64_t at = INT64_MAX;
  if (mode == 0) return iqxlock(fd, 0, at, 1);
  if (mode == 1 || mode == 2) {
    if (iqxlock(fd, mode == 1 ? 1 : 3, at, 1) != 0) {
      iserrno = EFLOCKED;
      return -1;
    }
    // The exclusive open also loads the dictionary from node 1, and gives the lock back if that
    // read fails.
    if (mode == 2) {
      unsigned char node[QXNODE];
      if (iqxblockread(f, 1, node) != 0) {
        iqxlock(fd, 0, at, 1);
        iserrno = EBADFILE;
        return -1;
      }
      for (int i = 0; i < QXDICT; ++i) f->dict[i] = node[i];
    }
    return 0;
  }
  iserrno = EBADARG;
  return -1;
}

// Keeps the list in ascending row order, which FindRow relies on to stop early. It does not look
// for duplicates: iqxdatalock calls FindRow first.
int ilockinsert(int entry, int handle, int64_t row) {
  OSFILE& o = sqxfile[entry];
  ROW_LOCK* l = pslockfree;
  if (l) pslockfree = l->next;
  else l = (ROW_LOCK*)pvqxmalloc(sizeof(ROW_LOCK));
  if (!l) {
    iserrno = ENOMEM_;
    return -1;
  }
  l->handle = handle;
  l->row = row;
  l->next = nullptr;
  if (!o.head) {
    o.head = o.tail = l;
  } else if (o.tail->row < row) {
    o.tail->next = l;
    o.tail = l;
  } else {
    // Walking the links rather than the entries lets a new head be set the same way: row 5 into 3,
    // 8 stops at the link to 8.
    ROW_LOCK** pp = &o.head;
    while (*pp && (*pp)->row < row) pp = &(*pp)->next;
    l->next = *pp;
    *pp = l;
    if (!l->next) o.tail = l;
  }
  return 0;
}

// 0 removed, 1 not in the list, -1 held by another handle (107).
int ilockdelete(int entry, int handle, int64_t row) {
  OSFILE& o = sqxfile[entry];
  ROW_LOCK* prev = nullptr;
  for (ROW_LOCK* l = o.head; l; prev = l, l = l->next) {
    if (l->row != row) continue;
    if (l->handle != handle) {
      iserrno = ELOCKED;
      return -1;
    }
    if (prev) prev->next = l->next;
    else o.head = l->next;
    if (o.tail == l) o.tail = prev;
    l->next = pslockfree;
    pslockfree = l;
    return 0;
  }
  return 1;
}

static ROW_LOCK* FindRow(int entry, int64_t row) {
  for (ROW_LOCK* l = sqxfile[entry].head; l && l->row <= row; l = l->next)
    if (l->row == row) return l;
  return nullptr;
}

void vqxreleaserows(int handle) {
  RECFILE* f = psqxfile[handle];
  OSFILE& o = sqxfile[f->idxfile];
  ROW_LOCK* l = o.head;
  while (l) {
    // ilockdelete points l->next at the free list, so the successor is read first.
    ROW_LOCK* next = l->next;
    if (l->handle == handle) {
      iqxlock(o.fd, 0, RowBase + l->row, 1);
      ilockdelete(f->idxfile, handle, l->row);
    }
    l = next;
  }
}

int iqxdatalock(int handle, int mode, int64_t row) {
  RECFILE* f = psqxfile[handle];
  if (f->mode & ISEXCLLOCK) return 0;
  int entry = f->idxfile;
  int fd = sqxfile[entry].fd;
  if (row == 0) {
    // Row locks go first, so no listed row is left whose later release would unlock a byte inside
    // the file lock. They stay released even if the file lock is then refused.
    vqxreleaserows(handle);
    f->filelocked = mode != 0;
    if (iqxlock(fd, mode, RowBase, RowBase - 1) != 0) {
      f->filelocked = 0;
      iserrno = ELOCKED;
      return -1;
    }
    return 0;
  }
  if (mode == 0) {
    // A row that is not in the list counts as released, and no byte is unlocked, which keeps a
    // file lock over it whole.
    int r = ilockdelete(entry, handle, row);
    if (r < 0) return -1;
    if (r == 0) iqxlock(fd, 0, RowBase + row, 1);
    return 0;
  }
  // fcntl would grant a row that another handle of this process holds, so the list has to be asked
  // first.
  ROW_LOCK* held = FindRow(entry, row);
  if (held) {
    if (held->handle == handle) return 0;
    iserrno = ELOCKED;
    return -1;
  }
  if (iqxlock(fd, mode, RowBase + row, 1) != 0) {
    iserrno = ELOCKED;
    return -1;
  }
  if (ilockinsert(entry, handle, row) != 0) {
    // Without a list entry nothing would release this byte later, so it is unlocked again.
    iqxlock(fd, 0, RowBase + row, 1);
    return -1;
  }
  return 0;
}

int islock(int handle) {
  QXGUARD g;
  if (!psqxfilecheck(handle)) return -1;
  RECFILE* f = psqxfile[handle];
  if (f->mode & ISEXCLLOCK) return 0;
  return iqxdatalock(handle, 3, 0);
}

int isunlock(int handle) {
  QXGUARD g;
  if (!psqxfilecheck(handle)) return -1;
  RECFILE* f = psqxfile[handle];
  if (f->mode & ISEXCLLOCK) return 0;
  return iqxdatalock(handle, 0, 0);
}

int isrelease(int handle) {
  QXGUARD g;
  RECFILE* f = psqxfilecheck(handle);
  if (!f) return -1;
  // A handle attached to a transaction slot keeps its rows, and the call still succeeds.
  if (f->slot >= 0) return 0;
  vqxreleaserows(handle);
  return 0;
}

int isrelcurr(int handle) {
  QXGUARD g;
  RECFILE* f = psqxfilecheck(handle);
  if (!f) return -1;
  if (f->slot >= 0) return 0;
  if (f->currow <= 0) {
    iserrno = ENOREC;
    return -1;
  }
  return iqxdatalock(handle, 0, f->currow);
}

int isrelrec(int handle, int64_t row) {
  QXGUARD g;
  RECFILE* f = psqxfilecheck(handle);
  if (!f) return -1;
  // Row 0 would reach iqxdatalock as the whole file and drop every lock of the handle.
  if (row <= 0) {
    iserrno = EBADARG;
    return -1;
  }
  return iqxdatalock(handle, 0, row);
}
