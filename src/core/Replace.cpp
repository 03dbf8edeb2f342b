// Files written anew beside their target and renamed over it.
#include "core/Replace.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#include "core/Text.h"
#include "core/Unicode.h"

namespace {

struct FILE_FAULT {
  long target = 0;  // the call that fails (0: off)
  long count = 0;
  int kind = 0;
  int struck = 0;
};
thread_local FILE_FAULT FileFault;

// Whether this file-changing call fails; sets errno when it does.
bool FileCallStrikes() {
  FILE_FAULT& f = FileFault;
  if (!f.target) return false;
  long n = ++f.count;
  if (n == f.target || (f.kind == FileFaultDiskFull && n > f.target)) {
    f.struck = 1;
    errno = f.kind == FileFaultDiskFull ? ENOSPC : EIO;
    return true;
  }
  return false;
}

}  // namespace

void FailFileCallAfter(long n, int kind) {
  FileFault = FILE_FAULT();
  FileFault.target = n > 0 ? n : 0;
  FileFault.kind = kind;
}

long FileCallCount() { return FileFault.count; }

int FileCallFailed() { return FileFault.struck; }

struct NEW_FILE {
  int fd = -1;
  char target[PATH_MAX];  // the file replaced, links followed
  char fresh[PATH_MAX];   // the new file beside it
};

namespace {

// The file that writing to name replaces: name itself, or the end of its
// chain of symbolic links (which may not exist yet).
bool ResolveTarget(char* name) {
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    if (lstat(name, &st) != 0) return errno == ENOENT;
    if (!S_ISLNK(st.st_mode)) return true;
    char link[PATH_MAX];
    ssize_t n = readlink(name, link, sizeof link - 1);
    if (n <= 0) return false;
    link[n] = 0;
    const char* slash = strrchr(name, '/');
    size_t folder = link[0] != '/' && slash ? size_t(slash - name + 1) : 0;
    if (folder + size_t(n) >= PATH_MAX) {
      errno = ENAMETOOLONG;
      return false;
    }
    memcpy(name + folder, link, size_t(n) + 1);
  }
  errno = ELOOP;
  return false;
}

// Creates a new file with a unique name beside target: ".<name>.<8 hex>.new",
// the name shortened to fit a folder entry.
int CreateBeside(const char* target, char* fresh, unsigned allowed) {
  const char* slash = strrchr(target, '/');
  size_t folder = slash ? size_t(slash - target + 1) : 0;
  size_t base = strlen(target + folder);
  if (base > NAME_MAX - 14) base = NAME_MAX - 14;
  if (folder + base + 15 > PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  for (int tries = 0; tries < 100; tries++) {
    unsigned r = 0;
    if (getrandom(&r, sizeof r, GRND_NONBLOCK) != sizeof r) r = unsigned(getpid()) * 2654435761u ^ unsigned(clock());
    r += unsigned(tries);
    memcpy(fresh, target, folder);
    char* at = fresh + folder;
    *at++ = '.';
    memcpy(at, target + folder, base);
    snprintf(at + base, 15, ".%08x.new", r);
    if (FileCallStrikes()) return -1;
    int fd = open(fresh, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666 & allowed);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// A failure returns 0, never -1: the C library takes a negative count from a
// cookie stream as a huge one and reads past the caller's buffer.
ssize_t WriteReplacing(void* cookie, const char* bytes, size_t n) {
  NEW_FILE* r = static_cast<NEW_FILE*>(cookie);
  size_t done = 0;
  while (done < n) {
    if (FileCallStrikes()) return 0;
    ssize_t w = write(r->fd, bytes + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return 0;
    done += size_t(w);
  }
  return ssize_t(n);
}

ssize_t ReadReplacing(void* cookie, char* bytes, size_t n) { return read(static_cast<NEW_FILE*>(cookie)->fd, bytes, n); }

int SeekReplacing(void* cookie, off64_t* at, int whence) {
  off64_t to = lseek64(static_cast<NEW_FILE*>(cookie)->fd, *at, whence);
  if (to < 0) return -1;
  *at = to;
  return 0;
}

int CloseReplacing(void* cookie) {
  NEW_FILE* r = static_cast<NEW_FILE*>(cookie);
  int done = close(r->fd);
  r->fd = -1;
  return done;
}

// A rename is lasting once its folder is synced.
void SyncFolderOf(const char* name) {
  char folder[PATH_MAX];
  const char* slash = strrchr(name, '/');
  size_t n = slash ? size_t(slash - name) : 0;
  if (n == 0) {
    folder[0] = slash ? '/' : '.';
    n = 1;
  } else {
    memcpy(folder, name, n);
  }
  folder[n] = 0;
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

bool RPLC::OpenReplacing(const char16_t* path, unsigned allowed) {
  Erase();
  if (!path || !path[0]) return false;
  TEXT<char> name;
  if (!UNCD::EncodeFileName(path, wstrlen(path), name)) return false;
  return OpenReplacing(name.data, allowed);
}

bool RPLC::OpenReplacing(const char* name, unsigned allowed) {
  Erase();
  if (!name || !name[0]) return false;
  size_t length = strlen(name);
  if (length >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return false;
  }
  NEW_FILE* r = new (std::nothrow) NEW_FILE;
  if (!r) {
    errno = ENOMEM;
    return false;
  }
  memcpy(r->target, name, length + 1);
  struct stat st;
  bool exists = ResolveTarget(r->target) && stat(r->target, &st) == 0;
  if (!exists && errno != ENOENT) {
    delete r;
    return false;
  }
  if (exists && S_ISDIR(st.st_mode)) {
    delete r;
    errno = EISDIR;
    return false;
  }
  if (exists && !S_ISREG(st.st_mode)) {  // a device or a pipe has no file to replace
    delete r;
    file = fopen(name, "w");
    if (file) flags = 2;
    return file != nullptr;
  }
  r->fd = CreateBeside(r->target, r->fresh, allowed);
  if (r->fd < 0) {
    delete r;
    return false;
  }
  if (exists) {  // the owner first: a change of owner clears set-id bits
    [[maybe_unused]] int given = fchown(r->fd, st.st_uid, st.st_gid);  // else the file stays this user's
    fchmod(r->fd, st.st_mode & allowed & 07777);
  }
  static const cookie_io_functions_t calls = {ReadReplacing, WriteReplacing, SeekReplacing, CloseReplacing};
  file = fopencookie(r, "w", calls);
  if (!file) {
    int error = errno;
    close(r->fd);
    unlink(r->fresh);
    delete r;
    errno = error;
    return false;
  }
  fresh = r;
  flags = 2;
  return true;
}

bool RPLC::Commit() {
  if (!file) return false;
  if (!fresh) return fflush(file) == 0 && !ferror(file);
  NEW_FILE* r = fresh;
  bool ok = fflush(file) == 0 && !ferror(file) && !FileCallStrikes() && fsync(r->fd) == 0;
  int error = errno;
  if (fclose(file) != 0 && ok) {
    ok = false;
    error = errno;
  }
  file = nullptr;
  if (ok && !FileCallStrikes() && rename(r->fresh, r->target) == 0) {
    SyncFolderOf(r->target);
  } else {
    if (ok) error = errno;
    ok = false;
    unlink(r->fresh);
  }
  delete r;
  fresh = nullptr;
  errno = error;
  return ok;
}

RPLC::~RPLC() { RPLC::Erase(); }

void RPLC::Erase() {
  ARCH::Erase();
  if (fresh) {  // closed unfinished: the target stays as it was
    int error = errno;
    unlink(fresh->fresh);
    delete fresh;
    fresh = nullptr;
    errno = error;
  }
}
