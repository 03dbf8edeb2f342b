// The record files' own test hooks: every file-changing system call and every
// allocation goes through here, so a test can count them, make the n-th fail
// (an I/O error, or a full disk from then on), or end the process at the n-th.
#pragma once
#include <sys/types.h>
#include <cstdint>

struct QXFAULTS {
  int64_t calls;      // file-changing calls made so far
  int64_t failat;     // the call with this number fails (0: none)
  int failerrno;      // EIO, or ENOSPC for a full disk
  int sticky;         // every call from failat on fails
  int64_t killat;     // the process is killed (SIGKILL) before this call (0: never)
  void (*onkill)();   // called first when set
  // Called with each call before it is made, when set: its kind (QXCALL_*),
  // the descriptor or name it changes, and for a write its offset and length
  // (for a truncation the new size), so a test can tell calls apart or keep
  // what a write overwrites.
  void (*onstep)(int kind, int fd, const char* name, int64_t off, int64_t len);
  // A transaction holds no changed pages between its calls, as when it has
  // changed more than may be held: the files show each call when it ends.
  int holdnothing;
  int spillabove;  // when above 0: the changed pages a transaction may hold
  int64_t allocs;     // allocations made so far
  int64_t allocfailat;  // the allocation with this number fails (0: none)
};
extern QXFAULTS sqxfaults;

enum { QXCALL_PWRITE = 1, QXCALL_FTRUNCATE, QXCALL_FDATASYNC, QXCALL_FSYNC, QXCALL_UNLINK,
       QXCALL_RENAME, QXCALL_LINK, QXCALL_OPENCREATE };

// Resets the counters and switches everything off.
void vqxfaultsreset();

ssize_t qxpwrite(int fd, const void* buf, size_t n, off_t off);
int qxftruncate(int fd, off_t size);
int qxfdatasync(int fd);
int qxfsync(int fd);
int qxunlink(const char* name);
int qxrename(const char* from, const char* to);
int qxlink(const char* from, const char* to);
int qxopencreate(const char* name, int flags, mode_t mode);  // an open that may create or truncate
