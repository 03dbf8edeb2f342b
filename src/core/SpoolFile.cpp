/*
 * Collects bytes in a temporary file and gives them their final name only once they are complete.
 * A spool goes through Open, Write, Finish and Publish in that order; Publish refuses one that is
 * unfinished or broken, and Drop resets it from any state. Publish and WriteFileWhole both prepare
 * a hidden sibling of the target, sync the data, then link or rename it into place. The sibling
 * shares the target's folder because neither call can cross file systems.
 */
#include "core/SpoolFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {
// A write may take only part of the bytes, so the loop goes on from there; a return of 0 counts as
// failure, or it could spin.
bool WriteAll(int fd, const unsigned char* bytes, int64_t length) {
  int64_t done = 0;
  while (done < length) {
    ssize_t n = write(fd, bytes + done, size_t(length - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

// umask() reports the mask only while setting it, so it is set to 0 and put back at once. Mode
// 0666 with mask 022 gives 0644.
mode_t Masked(mode_t mode) {
  mode_t mask = umask(0);
  umask(mask);
  return mode & ~mask & 07777;
}

// A new private file beside the path (same folder, hidden, unique name).
int OpenBeside(const TEXT<char>& path, TEXT<char>& temporary) {
  // Splits at the last slash: /a/b.txt gives /a/.b.txt.part-XXXXXX. Without a slash the folder
  // part is empty.
  long slash = -1;
  for (long i = 0; i < path.count; i++)
    if (path.data[i] == '/') slash = i;
  temporary.Load(path.data, slash + 1);
  temporary.Append(".").Append(path.data + slash + 1, path.count - slash - 1).Append(".part-XXXXXX");
  if (!temporary.count) return -1;
  return mkostemp(temporary.data, O_CLOEXEC);
}

// Gives the complete temporary file the path's name and removes the
// temporary name; exclusive: never over an existing name.
bool NameWhole(const TEXT<char>& temporary, const TEXT<char>& path, bool exclusive) {
  // link fails on an existing name, rename replaces it. A successful link leaves the temporary
  // name behind, hence the unlink; errno is kept because Publish tests it for EEXIST.
  bool ok = exclusive ? link(temporary.data, path.data) == 0 : rename(temporary.data, path.data) == 0;
  int saved = errno;
  if (exclusive || !ok) unlink(temporary.data);
  errno = saved;
  return ok;
}

bool CopyInto(int from, int to) {
  if (lseek(from, 0, SEEK_SET) != 0) return false;
  unsigned char buffer[1 << 16];
  for (;;) {
    ssize_t n = read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(to, buffer, n)) return false;
  }
}
}  // namespace

bool SPOOL::Open(const TEXT<char>& folder) {
  Drop();
  path_ = folder;
  if (path_.count && path_.data[path_.count - 1] != '/') path_.Append('/');
  path_.Append("transfer-XXXXXX.part");
  if (!path_.count) return false;
  // The 5 is the length of the suffix ".part" that follows the X's.
  file_ = mkostemps(path_.data, 5, O_CLOEXEC);
  if (file_ < 0) {
    path_.Clear();
    return false;
  }
  size_ = 0;
  finished_ = broken_ = shared_ = false;
  return true;
}

bool SPOOL::Write(const unsigned char* bytes, long length) {
  if (file_ < 0 || finished_ || broken_) return false;
  if (!bytes || length <= 0) return true;
  if (!WriteAll(file_, bytes, length)) {
    broken_ = true;
    return false;
  }
  size_ += length;
  return true;
}

bool SPOOL::Finish() {
  if (file_ < 0 || finished_) return finished_ && !broken_;
  if (close(file_) != 0) broken_ = true;
  file_ = -1;
  finished_ = true;
  return !broken_;
}

bool SPOOL::Publish(const TEXT<char>& path, bool exclusive, mode_t mode) {
  if (!finished_ || broken_ || !path_.count || !path.count) return false;
  TEXT<char> temporary;
  // On the same file system the spool itself takes the name, once; a
  // second name, or another file system, gets a copy.
  if (!shared_) {
    // On the disk before it has a name the user sees.
    int spool = open(path_.data, O_RDONLY | O_CLOEXEC);
    bool synced = spool >= 0 && fsync(spool) == 0;
    if (spool >= 0) close(spool);
    if (!synced) return false;
    // link needs a name that doesn't exist yet: the probe file finds a unique one and is removed
    // to make room.
    int probe = OpenBeside(path, temporary);
    if (probe < 0) return false;
    close(probe);
    unlink(temporary.data);
    if (link(path_.data, temporary.data) == 0) {
      if (chmod(temporary.data, Masked(mode)) == 0 && NameWhole(temporary, path, exclusive)) {
        shared_ = true;
        return true;
      }
      int saved = errno;
      unlink(temporary.data);
      errno = saved;
      if (errno == EEXIST) return false;
    }
  }
  // A copy has its own inode, so setting its mode leaves an earlier published name alone.
  int from = open(path_.data, O_RDONLY | O_CLOEXEC);
  if (from < 0) return false;
  int to = OpenBeside(path, temporary);
  bool ok = to >= 0 && CopyInto(from, to) && fchmod(to, Masked(mode)) == 0 && fsync(to) == 0;
  close(from);
  if (to >= 0 && close(to) != 0) ok = false;
  if (!ok) {
    if (to >= 0) unlink(temporary.data);
    return false;
  }
  return NameWhole(temporary, path, exclusive);
}

void SPOOL::Drop() {
  if (file_ >= 0) close(file_);
  file_ = -1;
  // Removes only the temporary name; a published hard link keeps the data.
  if (path_.count) unlink(path_.data);
  path_.Clear();
  size_ = 0;
  finished_ = broken_ = shared_ = false;
}

bool WriteFileWhole(const TEXT<char>& path, const unsigned char* bytes, int64_t length, bool exclusive, mode_t mode) {
  if (!path.count) return false;
  TEXT<char> temporary;
  int to = OpenBeside(path, temporary);
  if (to < 0) return false;
  bool ok = WriteAll(to, bytes, length) && fchmod(to, Masked(mode)) == 0 && fsync(to) == 0;
  if (close(to) != 0) ok = false;
  if (!ok) {
    unlink(temporary.data);
    return false;
  }
  return NameWhole(temporary, path, exclusive);
}
