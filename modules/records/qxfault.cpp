// The record files' test hooks (see qxfault.h). Off, each wrapper is the
// system call plus one counter increment.
#include "qxfault.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

QXFAULTS sqxfaults;

// Zero means off for the switches and hook pointers alike, so clearing the whole struct is enough.
void vqxfaultsreset() { memset(&sqxfaults, 0, sizeof sqxfaults); }

namespace {
// 0 to go ahead; -1 with errno set when this call is to fail.
int Step(int kind, int fd, const char* name, int64_t off = 0, int64_t len = 0) {
  // The hook runs before the counter goes up, so inside it calls is still the number of earlier
  // calls.
  if (sqxfaults.onstep) sqxfaults.onstep(kind, fd, name, off, len);
  int64_t n = ++sqxfaults.calls;
  // Tested before failat, so a kill wins when both name the same call. onkill must do its work
  // here, as SIGKILL cannot be caught.
  if (sqxfaults.killat && n >= sqxfaults.killat) {
    if (sqxfaults.onkill) sqxfaults.onkill();
    raise(SIGKILL);
  }
  // With failat 5 the fifth call fails, and with sticky the sixth and later ones too. The wrapper
  // then returns without making the system call.
  if (sqxfaults.failat && (n == sqxfaults.failat || (sqxfaults.sticky && n > sqxfaults.failat))) {
    errno = sqxfaults.failerrno ? sqxfaults.failerrno : EIO;
    return -1;
  }
  return 0;
}
}  // namespace

ssize_t qxpwrite(int fd, const void* buf, size_t n, off_t off) {
  if (Step(QXCALL_PWRITE, fd, nullptr, int64_t(off), int64_t(n)) != 0) return -1;
  return pwrite(fd, buf, n, off);
}

int qxftruncate(int fd, off_t size) {
  if (Step(QXCALL_FTRUNCATE, fd, nullptr, int64_t(size)) != 0) return -1;
  return ftruncate(fd, size);
}

int qxfdatasync(int fd) {
  if (Step(QXCALL_FDATASYNC, fd, nullptr) != 0) return -1;
  return fdatasync(fd);
}

int qxfsync(int fd) {
  if (Step(QXCALL_FSYNC, fd, nullptr) != 0) return -1;
  return fsync(fd);
}

int qxunlink(const char* name) {
  if (Step(QXCALL_UNLINK, -1, name) != 0) return -1;
  return unlink(name);
}

int qxrename(const char* from, const char* to) {
  // The hook is given the new name, not the old one.
  if (Step(QXCALL_RENAME, -1, to) != 0) return -1;
  return rename(from, to);
}

int qxlink(const char* from, const char* to) {
  if (Step(QXCALL_LINK, -1, to) != 0) return -1;
  return link(from, to);
}

int qxopencreate(const char* name, int flags, mode_t mode) {
  if (Step(QXCALL_OPENCREATE, -1, name) != 0) return -1;
  return open(name, flags, mode);
}
