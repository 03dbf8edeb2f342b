// Files and folders: the folder scan, the well-known folders, links, copying
// and deleting trees, raw streams, machine facts and removable volumes.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <limits>
#include <utility>

#include "core/Spawner.h"
#include "core/Unicode.h"
#include "sys/FileCopy.h"
#include "sys/FileScan.h"
#include "sys/Opener.h"
#include "sys/System.h"

// ---- FILE_SCAN -----------------------------------------------------------------

void FILE_SCAN::Close() {
  // closedir also closes the descriptor that LayDescriptor handed out, so the number is forgotten
  // here and must not be closed separately. The folder name stays, but Open compares it only while
  // a handle is open.
  if (handle) closedir(static_cast<DIR*>(handle));
  handle = nullptr;
  descriptor = 0;
  state = 0;
}

// The descriptor belongs to the DIR and is good until Close. It is asked for once and then kept.
int FILE_SCAN::LayDescriptor() {
  if (!handle) return -1;
  if (!descriptor) descriptor = dirfd(static_cast<DIR*>(handle));
  return descriptor;
}

// Starts a scan and returns 1 when the folder could be opened. The same object may be opened again
// and again: the same folder is rewound, another one closes the old handle first, and a path that
// does not exist ends the scan in progress.
int FILE_SCAN::Open(const char16_t* path, const char16_t* wildcards, unsigned options) {
  TEXT<char16_t> name(path);
  if (name.IsEmpty() || name.data[name.count - 1] != '/') name.Append('/');
  TEXT<char> name8;
  if (!EncodePath(name.data, name8) || access(name8.data, F_OK) != 0) {
    Close();
    return 0;
  }
  if (handle) {
    // This comparison has to come before folder takes the new name below. Rewinding keeps the
    // handle and its descriptor.
    if (name == folder) rewinddir(static_cast<DIR*>(handle));
    else Close();
  }
  folder = std::move(name);
  folder8 = std::move(name8);
  flags = options;
  state = 0;
  if (!handle) {
    handle = opendir(folder8.data);
    descriptor = 0;
  }
  long n = wildcards ? wstrlen(wildcards) : 0;
  // Null, empty and "*" all mean every name, so no pattern is built and bit 0 of state stays
  // clear.
  if (n > 0 && !(n == 1 && wildcards[0] == '*')) {
    // WildcardsToExpression is not told the size of this buffer, so its output must fit in two
    // units for each wildcard character plus three: "*.txt" gets 13.
    char16_t* expression = new (std::nothrow) char16_t[size_t(2 * n + 3)];
    if (expression) {
      WildcardsToExpression(wildcards, expression);
      if (pattern.Configure(expression, 1 /* caseless */)) state |= 1;
      delete[] expression;
    }
  }
  return handle ? 1 : 0;
}

// Splits a mode into type and permissions: octal 100644 is 0x81A4, giving type 0x8000 (a file) and
// 0x1A4 (0644). The mask 0x1FF leaves out the set-user, set-group and sticky bits. A folder's size
// is given as -1, so it can't be taken for an empty file.
static void FillStatus(const struct stat& st, unsigned short& type, unsigned short& permissions,
                       unsigned& owner, unsigned& group, int64_t& size, int64_t& atime,
                       int64_t& mtime) {
  type = (unsigned short)(st.st_mode & 0xF000);
  permissions = (unsigned short)(st.st_mode & 0x1FF);
  owner = st.st_uid;
  group = st.st_gid;
  size = S_ISDIR(st.st_mode) ? -1 : int64_t(st.st_size);
  atime = int64_t(st.st_atime);
  mtime = int64_t(st.st_mtime);
}

// Returns 1 with the next entry that passes the filters, in the order the file system gives them,
// or 0 at the end. The entry is filled before the filters are tested, so after a 0 it may hold
// parts of a rejected one.
int FILE_SCAN::FindNext(FILE_DSCR& entry) {
  if (!handle) return 0;
  DIR* dir = static_cast<DIR*>(handle);
  TEXT<char> full;
  for (;;) {
    struct dirent* d = readdir(dir);
    if (!d) return 0;
    const char* name = d->d_name;
    if (name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]))) continue;
    if ((flags & SkipHidden) && name[0] == '.') continue;
    full.Load(folder8.data, folder8.count).Append(name);
    struct stat st;
    // An entry deleted since readdir saw it is passed over without an error.
    if (lstat(full.data, &st) != 0) continue;
    FillStatus(st, entry.type, entry.permissions, entry.owner, entry.group, entry.size,
               entry.accessTime, entry.modificationTime);
    struct stat target;
    // For a link the target fields describe what it leads to. When that can't be reached, or the
    // entry is no link, they repeat the entry's own values, so a broken link has targetType
    // 0xA000.
    if (S_ISLNK(st.st_mode) && stat(full.data, &target) == 0) {
      FillStatus(target, entry.targetType, entry.targetPermissions, entry.targetOwner,
                 entry.targetGroup, entry.targetSize, entry.targetAccessTime,
                 entry.targetModificationTime);
    } else {
      entry.targetType = entry.type;
      entry.targetPermissions = entry.permissions;
      entry.targetOwner = entry.owner;
      entry.targetGroup = entry.group;
      entry.targetSize = entry.size;
      entry.targetAccessTime = entry.accessTime;
      entry.targetModificationTime = entry.modificationTime;
    }
    // The filter looks at the target's type: Folders also finds links to folders, and Link finds
    // just the links whose target can't be reached. Without type bits in the flags nothing is
    // filtered.
    if ((flags & TypeMask) && (flags & TypeMask) != entry.targetType) continue;
    // The name decoded on its own after the folder as given, so that the
    // path encodes back to exactly the bytes just read.
    TEXT<char16_t> decoded;
    DecodePath(name, long(strlen(name)), decoded);
    if (decoded.IsEmpty()) continue;
    // FoldersPass exempts folders from the pattern: with "*.txt" the folder "docs" is still
    // returned while "a.jpg" is not.
    if ((state & 1) && !((flags & FoldersPass) && entry.targetType == 0x4000) &&
        !pattern.Matches(decoded.data, decoded.count))
      continue;
    // The folder ends in '/', so its length is where the name begins: for "/tmp/" and "a.txt"
    // nameIndex is 5, and LayName returns "a.txt".
    entry.path.Load(folder.data, folder.count).Append(decoded);
    entry.nameIndex = int(folder.count);
    entry.row = -1;
    entry.value = 0;
    entry.label = 0;
    entry.marks[0] = entry.marks[1] = 0;
    return 1;
  }
}

// ---- well-known folders --------------------------------------------------------------

static bool FolderExists(const TEXT<char16_t>& folder) {
  // The callers pass paths ending in '/', which the system resolves only for a folder, so asking
  // for mere existence is enough.
  TEXT<char> name;
  return EncodePath(folder.data, name) && access(name.data, F_OK) == 0;
}

// The environment value decoded, with a '/' at its end; false when unset.
static bool EnvironmentFolder(const char* variable, TEXT<char16_t>& folder) {
  const char* value = getenv(variable);
  if (!value) return false;
  DecodePath(value, long(strlen(value)), folder);
  if (folder.IsEmpty() || folder.data[folder.count - 1] != '/') folder.Append('/');
  return true;
}

// Tries TMP, then TEMP, then /tmp/. The folder is filled in even when the result is 0 because it
// does not exist.
int SYST::LayTemporaryFolder(TEXT<char16_t>& folder) {
  if (!EnvironmentFolder("TMP", folder) && !EnvironmentFolder("TEMP", folder))
    folder.Load(u"/tmp/");
  return FolderExists(folder) ? 1 : 0;
}

// HOME, else the user's entry in the password database (a start without
// HOME still finds its settings and shows its folders).
static bool HomeFolder(TEXT<char16_t>& folder) {
  const char* value = getenv("HOME");
  // An empty HOME counts as unset here, since EnvironmentFolder would turn it into "/".
  if (value && *value) return EnvironmentFolder("HOME", folder);
  char buffer[16384];
  passwd entry, *found = nullptr;
  // getpwuid_r also returns 0 when the user has no entry, and then found is null, so both are
  // tested. The strings of the entry lie in the local buffer and have to be decoded before this
  // function returns.
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) != 0 || !found ||
      !found->pw_dir || found->pw_dir[0] != '/')
    return false;
  DecodePath(found->pw_dir, long(strlen(found->pw_dir)), folder);
  if (folder.IsEmpty() || folder.data[folder.count - 1] != '/') folder.Append('/');
  return true;
}

int SYST::LayUserFolder(TEXT<char16_t>& folder) {
  TEXT<char16_t> home;
  if (!HomeFolder(home)) return 0;
  folder = std::move(home);
  return FolderExists(folder) ? 1 : 0;
}

// A folder of ~/.config/user-dirs.dirs ("XDG_DESKTOP_DIR" and the like), in
// the home folder when it names none.
static int LayXdgUserFolder(const char* key, const char16_t* fallback, TEXT<char16_t>& folder) {
  TEXT<char16_t> home;
  if (!HomeFolder(home)) home.Load(u"/");
  // The result of this function tells whether the home folder exists. The folder it hands back is
  // not tested and may still have to be made.
  bool exists = FolderExists(home);
  TEXT<char16_t> config;
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask, and ~/.config/ is used.
  if (!EnvironmentFolder("XDG_CONFIG_HOME", config) || config.data[0] != '/')
    config.Load(home).Append(u".config/");
  config.Append(u"user-dirs.dirs");
  TEXT<char> text;
  TEXT<char16_t> found;
  if (text.FromFile(config.data)) {
    long keyLength = long(strlen(key));
    for (long pos = 0; pos < text.count;) {
      long end = text.Find('\n', pos);
      if (end < 0) end = text.count;
      long p = pos;
      while (p < end && (text.data[p] == ' ' || text.data[p] == '\t')) ++p;
      // Matches a line such as XDG_DESKTOP_DIR="$HOME/Desktop". The key has 15 characters, so '='
      // is at 15, the quote at 16 and the value starts at 17. The length test keeps these reads
      // inside the line. A line starting with '#' doesn't match.
      if (end - p > keyLength + 2 && memcmp(text.data + p, key, size_t(keyLength)) == 0 &&
          text.data[p + keyLength] == '=' && text.data[p + keyLength + 1] == '"') {
        long q = p + keyLength + 2;
        long close = q;
        while (close < end && text.data[close] != '"') ++close;
        TEXT<char> value(text.data + q, close - q);
        TEXT<char16_t> decoded;
        if (value.count >= 5 && memcmp(value.data, "$HOME", 5) == 0) {
          DecodePath(value.data + 5, value.count - 5, decoded);
          found.Load(home);
          // The home folder already ends in '/', so one leading '/' is dropped: "/home/me/" and
          // "/Desktop" join as "/home/me/Desktop".
          long skip = (decoded.count && decoded.data[0] == '/') ? 1 : 0;
          found.Append(decoded.data + skip, decoded.count - skip);
        } else if (value.count && value.data[0] == '/') {
          DecodePath(value.data, value.count, found);
        }
        // The first line with the key settles the search. If its value is neither under $HOME nor
        // absolute, found stays empty and the fallback is used.
        break;
      }
      pos = end + 1;
    }
  }
  if (found.IsEmpty()) found.Load(home).Append(fallback);
  if (found.data[found.count - 1] != '/') found.Append('/');
  folder = std::move(found);
  return exists ? 1 : 0;
}

int SYST::LayUserDesktopFolder(TEXT<char16_t>& folder) {
  return LayXdgUserFolder("XDG_DESKTOP_DIR", u"Desktop/", folder);
}

int SYST::LayUserDownloadFolder(TEXT<char16_t>& folder) {
  return LayXdgUserFolder("XDG_DOWNLOAD_DIR", u"Downloads/", folder);
}

// The freedesktop trash: its "files/" folder under $XDG_DATA_HOME/Trash/
// (else ~/.local/share/Trash/) holds the trashed items; "info/" beside it
// holds the ".trashinfo" records other desktop tools read, so both are made
// when the home folder exists.
int SYST::LayTrashFolder(TEXT<char16_t>& folder) {
  TEXT<char16_t> home, trash;
  if (!EnvironmentFolder("HOME", home)) home.Load(u"/");
  if (!EnvironmentFolder("XDG_DATA_HOME", trash) || trash.data[0] != '/')
    trash.Load(home).Append(u".local/share/");
  trash.Append(u"Trash/");
  // The info path is copied off before "files/" is appended to trash below.
  TEXT<char16_t> info(trash);
  info.Append(u"info/");
  folder = std::move(trash.Append(u"files/"));
  // The path is handed back even when the result is 0, but no folders are made under a home that
  // doesn't exist.
  if (!FolderExists(home)) return 0;
  GrantFolder(folder.data);
  GrantFolder(info.data);
  return 1;
}

int SYST::LayApplicationsFolder(TEXT<char16_t>& folder) {
  folder.Load(u"/usr/share/applications/");
  return FolderExists(folder) ? 1 : 0;
}

// There is no such folder on this system, so the argument is left as it was.
int SYST::LayStartMenuFolder(TEXT<char16_t>&) { return 0; }

// ---- links, renaming, copying, deleting -----------------------------------------------

// A link's target of any length; false when the path is no link.
static bool ReadLink8(const char* link, TEXT<char>& target) {
  // readlink cuts a long target silently, and a result that fills the buffer may be a cut one. The
  // size is therefore raised fourfold from 1024 up to 0x100000 until the result is shorter than
  // the buffer, which proves it whole. readlink adds no end mark, so Cut sets the length.
  for (long size = 1024; size <= 0x100000; size *= 4) {
    char* buffer = target.Allocate(size, 0);
    if (!buffer) return false;
    ssize_t n = readlink(link, buffer, size_t(size));
    if (n < 0) {
      target.Clear();
      return false;
    }
    if (n < size) {
      target.Cut(long(n));
      return true;
    }
  }
  target.Clear();
  return false;
}

// Gives the target just as the link stores it: a relative one stays relative to the link's folder,
// and it need not exist.
int SYST::ReadFileLink(const char16_t* link, TEXT<char16_t>& target) {
  TEXT<char> name, value;
  if (!EncodePath(link, name) || !ReadLink8(name.data, value)) return 0;
  DecodePath(value.data, value.count, target);
  return target.IsValid() ? 1 : 0;
}

// The target is not checked, so a link to nothing can be made. An entry already at the link's path
// makes the call fail.
int SYST::WriteFileLink(const char16_t* target, const char16_t* link) {
  TEXT<char> to, at;
  if (!EncodePath(target, to) || !EncodePath(link, at)) return 0;
  return symlink(to.data, at.data) == 0 ? 1 : 0;
}

// A file already at the new path is replaced in one step. A move to another file system fails and
// needs a copy instead.
int SYST::RenameFile(const char16_t* from, const char16_t* to) {
  TEXT<char> a, b;
  if (!EncodePath(from, a) || !EncodePath(to, b)) return 0;
  return rename(a.data, b.data) == 0 ? 1 : 0;
}

// Copies the extended attributes of one open file to another; failures are
// ignored (the destination may not support them).
static void CopyAttributes(int in, int out) {
  // The first call asks just for the size of the name list. If the list grows before the second
  // call, that one fails with a negative n and the loop is skipped.
  ssize_t n = flistxattr(in, nullptr, 0);
  if (n <= 0) return;
  TEXT<char> names, value;
  if (!names.Allocate(long(n), 0)) return;
  n = flistxattr(in, names.data, size_t(n));
  for (ssize_t i = 0; n > 0 && i < n;) {
    const char* name = names.data + i;
    ssize_t v = fgetxattr(in, name, nullptr, 0);
    // An attribute may have an empty value. One byte is then allocated, so there is still a buffer
    // to pass on.
    if (v >= 0 && value.Allocate(v > 0 ? long(v) : 1, 0)) {
      v = fgetxattr(in, name, value.data, size_t(v));
      if (v >= 0) fsetxattr(out, name, value.data, size_t(v), 0);
    }
    // The list is a run of zero-terminated names, so the next one starts after the terminator:
    // "user.a" at 0 is followed by a name at 7.
    i += ssize_t(strlen(name)) + 1;
  }
}

// ---- copies ----------------------------------------------------------------------------

namespace {

// Shared by the copies of all threads. The release in SetCopyProbe pairs with the acquire loads
// here, so a copying thread sees the probe fully built. The probe is not owned and has to outlive
// the copies that use it.
std::atomic<COPY_PROBE*> Probe{nullptr};

int ReadFault(const char* path) {
  COPY_PROBE* probe = Probe.load(std::memory_order_acquire);
  return probe ? probe->ReadFault(path) : 0;
}

void Copied(COPY_CONTEXT& context, int64_t n) {
  // fetch_add returns the value before the addition, so n is added again to get the total that
  // includes this block.
  int64_t total = context.bytes.fetch_add(n) + n;
  if (COPY_PROBE* probe = Probe.load(std::memory_order_acquire)) probe->Copied(total);
}

// Tries for a free hidden name beside a file being copied.
constexpr int HiddenNameTries = 100;

// A file being written in its destination folder: unnamed where the file
// system allows it (the system removes it when the process ends), else under
// a hidden name, removed unless committed.
struct PENDING_FILE {
  // An open fd with hidden empty is an unnamed file. While hidden is set, it names a file on disk
  // that Abandon will unlink, so it must never hold a name that belongs to somebody else.
  int fd = -1;
  TEXT<char> folder;  // the destination's folder, without a trailing '/'
  TEXT<char> hidden;  // the file's name while it has one

  ~PENDING_FILE() { Abandon(); }

  // A fresh hidden name in the folder.
  void MakeHiddenName(int attempt) {
    char tail[48];
    // The process, the descriptor and the attempt make up the name, as in "/.copying-1a2b-5-0". It
    // need not be unique: the callers create it so that an existing name fails with EEXIST, and
    // then try the next attempt.
    snprintf(tail, sizeof tail, "/.copying-%x-%x-%x", unsigned(getpid()), unsigned(fd), unsigned(attempt));
    hidden.Load(folder).Append(tail);
  }

  bool Open(const char* to) {
    folder.Load(to);
    // The file has to start in the destination's own folder, because rename can't cross file
    // systems. "/a/b" gives "/a", "/b" gives "/" and a bare "b" gives ".".
    long slash = folder.FindLast('/');
    if (slash < 0) folder.Load(".");
    else folder.Cut(slash > 0 ? slash : 1);
    fd = open(folder.data, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) return true;
    // These three errors mean that the kernel or the file system doesn't know unnamed files.
    // Others, such as a missing permission or a full disk, would hit a named file too and end the
    // attempt.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    for (int attempt = 0; attempt < HiddenNameTries; ++attempt) {
      MakeHiddenName(attempt);
      fd = open(hidden.data, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) return true;
      // The name was not created by this call, so it is forgotten before Abandon could unlink it.
      hidden.Clear();
      if (errno != EEXIST) return false;
    }
    return false;
  }

  // Gives the file the name `to`, replacing what is there; errno on failure.
  bool Commit(const char* to) {
    // An unnamed file can't go straight to its final name, because linkat refuses to replace an
    // existing file. It is linked under a hidden name first and then renamed over the destination.
    // A file that already has a hidden name skips this loop.
    for (int attempt = 0; hidden.IsEmpty() && attempt < HiddenNameTries; ++attempt) {
      MakeHiddenName(attempt);
      char self[64];
      snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
      if (linkat(AT_FDCWD, self, AT_FDCWD, hidden.data, AT_SYMLINK_FOLLOW) == 0) break;
      // The second way does without /proc but needs a privilege, so it is tried only after the
      // first has failed for another reason than a taken name.
      if (errno != EEXIST && linkat(fd, "", AT_FDCWD, hidden.data, AT_EMPTY_PATH) == 0) break;
      int failed = errno;
      hidden.Clear();
      if (failed != EEXIST) {
        errno = failed;
        return false;
      }
    }
    if (hidden.IsEmpty()) return false;
    // Some file systems report a failed write only at close, so this comes before rename and the
    // old destination survives such an error. On failure hidden stays set and Abandon removes the
    // file.
    int closed = close(fd);
    fd = -1;
    if (closed != 0 || rename(hidden.data, to) != 0) return false;
    hidden.Clear();
    return true;
  }

  void Abandon() {
    // Cleaning up must not hide the error that led here, so errno is put back at the end. After a
    // good Commit there is nothing left to close or unlink.
    int saved = errno;
    if (fd >= 0) close(fd);
    fd = -1;
    if (hidden.IsValid()) unlink(hidden.data);
    hidden.Clear();
    errno = saved;
  }
};

// Copies the data of in to out block by block, holes left as holes, looking
// at the worker after each block. False when stopped (step 0) or failed
// (step and errno set).
bool CopyData(int in, int out, off_t size, const char* from, COPY_CONTEXT& context, int& step) {
  char* buffer = new (std::nothrow) char[CopyBlockBytes];
  if (!buffer) {
    step = CopyStepRead;
    errno = ENOMEM;
    return false;
  }
  bool ok = true, sparse = true;
  // Files under /proc report size 0 though they have contents, so the end is left to the read that
  // returns 0. A truly empty file takes the same path: its first read returns 0 and size becomes 0
  // again.
  if (size == 0) {  // no size given (a kernel file): read to the end
    sparse = false;
    size = std::numeric_limits<off_t>::max();
  }
  for (off_t pos = 0; ok && pos < size;) {
    off_t data = pos, hole = size;
    if (sparse) {
      // Jumps over holes so that they take no space in the copy. For a 10 MB file with data in its
      // first megabyte alone, one block is copied, the next SEEK_DATA fails with ENXIO, and the
      // ftruncate below sets the length to 10 MB.
      data = lseek(in, pos, SEEK_DATA);
      if (data < 0 && errno == ENXIO) break;  // a hole up to the end
      if (data < 0) {
        sparse = false;  // no hole support: everything is data
        data = pos;
      } else {
        hole = lseek(in, data, SEEK_HOLE);
        // A source that grows during the copy is read only up to the size it had at the start.
        if (hole < 0 || hole > size) hole = size;
      }
    }
    for (off_t at = data; ok && at < hole;) {
      // Leaving here keeps step at 0, which is how the callers tell a stop from a failure.
      if (!context.Running()) {
        ok = false;
        break;
      }
      size_t want = size_t(hole - at < off_t(CopyBlockBytes) ? hole - at : off_t(CopyBlockBytes));
      int fault = ReadFault(from);
      // A fault from the probe sets errno and gives -1, so it takes the same path as a real read
      // error. pread is given its position, so the lseek calls above don't disturb it.
      ssize_t r = fault ? (errno = fault, -1) : pread(in, buffer, want, at);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        step = CopyStepRead;
        ok = false;
        break;
      }
      // Setting both bounds to the current position ends the two loops and lets ftruncate cut the
      // copy to what was really read.
      if (r == 0) {  // the source shrank
        hole = at;
        size = at;
        break;
      }
      // pwrite may take part of a block, so the rest is offered again from where it stopped. A
      // write of 0 bytes sets no errno and is reported as a full disk, which also keeps the loop
      // from running forever.
      for (ssize_t done = 0; done < r;) {
        ssize_t w = pwrite(out, buffer + done, size_t(r - done), at + done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          if (w == 0) errno = ENOSPC;
          step = CopyStepWrite;
          ok = false;
          break;
        }
        done += w;
      }
      if (!ok) break;
      at += r;
      Copied(context, r);
    }
    pos = hole;
  }
  int saved = errno;
  delete[] buffer;
  errno = saved;
  // Sets the final length. Without it a hole at the end, for which nothing was written, would be
  // missing from the copy.
  if (ok && ftruncate(out, size) != 0) {
    step = CopyStepWrite;
    ok = false;
  }
  return ok;
}

// Copies one regular file with its modes, owner where allowed, attributes and
// times. False when stopped (step 0) or failed (step and error set); the
// destination is then as it was.
bool CopyFile8(const char* from, const char* to, COPY_CONTEXT& context, int& step, int& error) {
  step = error = 0;
  int fault = ReadFault(from);
  int in = fault ? (errno = fault, -1) : open(from, O_RDONLY | O_CLOEXEC);
  struct stat st;
  bool readable = in >= 0 && fstat(in, &st) == 0;
  // A folder or a device can be opened too, but has no file data to copy, so it is refused as a
  // read failure with EINVAL.
  if (readable && !S_ISREG(st.st_mode)) {
    readable = false;
    errno = EINVAL;
  }
  if (!readable) {
    step = CopyStepRead;
    error = errno;
    if (in >= 0) close(in);
    return false;
  }
  PENDING_FILE out;
  bool ok = out.Open(to);
  if (!ok) step = CopyStepWrite;
  ok = ok && CopyData(in, out.fd, st.st_size, from, context, step);
  if (ok) {
    // The owner comes before the mode, because changing the owner can clear the set-user and
    // set-group bits. The result is ignored, as an ordinary user can't give files away. The times
    // follow the data, whose writing would change them, and all of it happens before Commit shows
    // the file under its name.
    if (fchown(out.fd, st.st_uid, st.st_gid) != 0) {  // owner where allowed
    }
    fchmod(out.fd, st.st_mode & 07777);
    CopyAttributes(in, out.fd);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out.fd, times);
    ok = out.Commit(to);
    if (!ok) step = CopyStepWrite;
  }
  // errno is read before close and the destructor of out can change it. After a stop both step and
  // error stay 0.
  if (step) error = errno;
  close(in);
  if (ok) context.files.fetch_add(1);
  return ok;
}

}  // namespace

void SetCopyProbe(COPY_PROBE* probe) { Probe.store(probe, std::memory_order_release); }

bool COPY_CONTEXT::Running() { return !worker || worker->IsEnabled(); }

int COPY_CONTEXT::Fail(int failedStep, const char* path, int failedErrno) {
  TEXT<char16_t> decoded;
  DecodePath(path, long(strlen(path)), decoded);
  // Later failures are still put to Decide but no longer recorded, so after a long copy the fields
  // tell where the trouble began.
  if (!step) {
    step = failedStep;
    error = failedErrno;
    failed = decoded;
  }
  return Decide(failedStep, decoded.data, failedErrno);
}

int COPY_CONTEXT::Decide(int, const char16_t*, int) { return CopyStop; }

int SYST::CopyFile(const char16_t* from, const char16_t* to, COPY_CONTEXT* context) {
  TEXT<char> a, b;
  if (!EncodePath(from, a) || !EncodePath(to, b)) return 0;
  COPY_CONTEXT own;
  COPY_CONTEXT& copy = context ? *context : own;
  int step, error;
  if (CopyFile8(a.data, b.data, copy, step, error)) return 1;
  // A stop has step 0 and is not reported as a failure. With a single file there is nothing to go
  // on with, so the answer of Fail is not used.
  if (step) copy.Fail(step, step == CopyStepRead ? a.data : b.data, error);
  errno = error;
  return 0;
}

// Whether inner is outer or lies inside it (both absolute, link-free).
static bool IsInside(const char* outer, const char* inner) {
  size_t n = strlen(outer);
  while (n > 1 && outer[n - 1] == '/') --n;
  // The character after the prefix decides: "/a/b" holds "/a/b/c" but not "/a/bc". When outer is
  // the root, n is 1 and every absolute path lies inside.
  return strncmp(outer, inner, n) == 0 && (inner[n] == 0 || inner[n] == '/' || n == 1);
}

// The real path of an entry: its folder resolved, its own name kept (the entry
// need not exist, and a link is not followed); "." and ".." are resolved.
static bool RealPathOf(const char* path, TEXT<char>& out) {
  // With "/l" a link to "/data", "/l/new" becomes "/data/new" even if new doesn't exist yet.
  // Trailing slashes are cut first, so "/x/link/" names the link itself.
  TEXT<char> trunk(path);
  while (trunk.count > 1 && trunk.data[trunk.count - 1] == '/') trunk.Cut(trunk.count - 1);
  long slash = trunk.FindLast('/');
  TEXT<char> leaf(trunk.data + slash + 1);
  // An empty, "." or ".." last part is no name that could be kept, so the whole path is resolved
  // and has to exist.
  if (leaf.IsEmpty() || leaf == "." || leaf == "..") {
    char* real = realpath(trunk.data, nullptr);
    if (!real) return false;
    out.Load(real);
    free(real);
    return true;
  }
  if (slash < 0) trunk.Load(".");
  else trunk.Cut(slash > 0 ? slash : 1);
  char* real = realpath(trunk.data, nullptr);
  if (!real) return false;
  out.Load(real);
  free(real);
  if (out.data[out.count - 1] != '/') out.Append('/');
  out.Append(leaf);
  return true;
}

// Copies a folder tree: the folder is made private, filled, then given the
// source's mode, owner where allowed and times (also after a stop, so what
// was made keeps them). 1 when done (failures skipped on request included).
static int CopyFolder8(TEXT<char> from, TEXT<char> to, COPY_CONTEXT& context) {
  if (from.data[from.count - 1] != '/') from.Append('/');
  if (to.data[to.count - 1] != '/') to.Append('/');
  int fault = ReadFault(from.data);
  DIR* dir = fault ? (errno = fault, nullptr) : opendir(from.data);
  if (!dir) return context.Fail(CopyStepRead, from.data, errno) == CopySkip ? 1 : 0;
  struct stat self;
  // A mode of 0 marks the source's status as unknown, and the last block then leaves the new
  // folder with the mode from mkdir.
  if (fstat(dirfd(dir), &self) != 0) self.st_mode = 0;
  // mkdir fails when the destination exists, so trees are not merged. The mode 0700 lets the
  // folder be filled even when the source is read-only.
  if (mkdir(to.data, 0700) != 0) {
    int failed = errno;
    closedir(dir);
    return context.Fail(CopyStepFolder, to.data, failed) == CopySkip ? 1 : 0;
  }
  int ok = 1;
  TEXT<char> a, b, target;
  TEXT<char16_t> shown;
  for (;;) {
    // readdir returns null both at the end and on an error, and only an errno zeroed beforehand
    // tells them apart.
    errno = 0;
    struct dirent* d = readdir(dir);
    if (!d) {
      if (errno && context.Fail(CopyStepRead, from.data, errno) != CopySkip) ok = 0;
      break;
    }
    const char* name = d->d_name;
    if (name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]))) continue;
    if (!context.Running()) {
      ok = 0;  // stopped: the copy is incomplete
      break;
    }
    a.Load(from).Append(name);
    b.Load(to).Append(name);
    DecodePath(a.data, a.count, shown);
    context.Entering(shown.data);
    struct stat st;
    if (lstat(a.data, &st) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      int step, error;
      // With step 0 the copy was stopped, so Fail is not asked. Otherwise CopySkip leaves this
      // file out, and ok stays 1.
      if (!CopyFile8(a.data, b.data, context, step, error) &&
          (!step || context.Fail(step, step == CopyStepRead ? a.data : b.data, error) != CopySkip))
        ok = 0;
    } else if (S_ISLNK(st.st_mode)) {
      // The link is made anew with the same text and is not followed. A relative target is not
      // adjusted to the new place.
      if (!ReadLink8(a.data, target)) {
        if (context.Fail(CopyStepRead, a.data, errno) != CopySkip) ok = 0;
      } else if (symlink(target.data, b.data) != 0) {
        if (context.Fail(CopyStepWrite, b.data, errno) != CopySkip) ok = 0;
      }
    } else if (S_ISDIR(st.st_mode)) {
      // The call reports its own failures, so here just its result counts. Entries that are no
      // file, link or folder, such as pipes and sockets, are left out without a report.
      if (!CopyFolder8(a, b, context)) ok = 0;
    }
    if (!ok) break;
  }
  closedir(dir);
  // This waits until the folder is filled: a read-only mode could block new entries, and each new
  // entry would change the folder's times.
  if (self.st_mode) {
    if (chown(to.data, self.st_uid, self.st_gid) != 0) {  // owner where allowed
    }
    chmod(to.data, self.st_mode & 07777);
    struct timespec times[2] = {self.st_atim, self.st_mtim};
    utimensat(AT_FDCWD, to.data, times, 0);
  }
  return ok;
}

int SYST::CopyFolder(const char16_t* from, const char16_t* to, SPWN& worker, COPY_CONTEXT* context) {
  // The real paths serve the nesting test alone, and the copy runs on the paths as given. Copying
  // "/a" to "/a/b" would otherwise keep finding its own output. A refusal here records nothing in
  // the context.
  TEXT<char> a, b, realA, realB;
  if (!EncodePath(from, a) || !EncodePath(to, b)) return 0;
  // Never copy a tree into itself.
  if (!RealPathOf(a.data, realA) || !RealPathOf(b.data, realB) || IsInside(realA.data, realB.data))
    return 0;
  COPY_CONTEXT own;
  COPY_CONTEXT& copy = context ? *context : own;
  // A worker already set in the context is kept and takes precedence over the argument.
  if (!copy.worker) copy.worker = &worker;
  return CopyFolder8(a, b, copy);
}

// Empties the folder depth first, because rmdir removes only an empty one. When the folder can't
// be read, rmdir is tried all the same and works if it is empty. The first failure ends the work,
// and what was deleted by then stays deleted.
static int DeleteFolder8(TEXT<char> folder) {
  if (folder.data[folder.count - 1] != '/') folder.Append('/');
  if (DIR* dir = opendir(folder.data)) {
    TEXT<char> entry;
    int ok = 1;
    while (struct dirent* d = readdir(dir)) {
      const char* name = d->d_name;
      if (name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]))) continue;
      entry.Load(folder).Append(name);
      struct stat st;
      // lstat doesn't follow links, so a link inside the tree is removed itself and what it points
      // to is left alone.
      if (lstat(entry.data, &st) != 0) continue;
      if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
        if (unlink(entry.data) != 0) ok = 0;
      } else if (S_ISDIR(st.st_mode)) {
        if (!DeleteFolder8(entry)) ok = 0;
      }
      if (!ok) break;
    }
    closedir(dir);
    if (!ok) return 0;
  }
  return rmdir(folder.data) == 0 ? 1 : 0;
}

int SYST::DeleteFolder(const char16_t* folder) {
  TEXT<char> name;
  if (!EncodePath(folder, name)) return 0;
  return DeleteFolder8(name);
}

bool IsNestedPath(const char16_t* a, const char16_t* b) {
  TEXT<char> a8, b8, realA, realB;
  if (!EncodePath(a, a8) || !EncodePath(b, b8)) return false;
  if (!RealPathOf(a8.data, realA) || !RealPathOf(b8.data, realB)) return false;
  // Tested both ways, so the order of the paths doesn't matter, and two equal paths count as
  // nested too.
  return IsInside(realA.data, realB.data) || IsInside(realB.data, realA.data);
}

// ---- raw streams ------------------------------------------------------------------------

int SYST::OpenStream(const char16_t* path, unsigned mode) {
  TEXT<char> name;
  if (!EncodePath(path, name)) return -1;
  // Mode 1 reads, 2 writes and empties the file first, and other values read and write while
  // keeping the contents. The permissions 0775 are narrowed by the process's umask.
  int how = mode == 1 ? O_RDONLY : mode == 2 ? (O_WRONLY | O_CREAT | O_TRUNC) : (O_RDWR | O_CREAT);
  return open(name.data, how | O_CLOEXEC, 0775);
}

long SYST::SeekStream(int stream, long offset, unsigned origin) {
  return long(lseek(stream, off_t(offset), int(origin)));
}

long SYST::ReadStream(int stream, void* buffer, long size) {
  // A negative size would turn into a huge one when cast to size_t. The result may be less than
  // asked for, and 0 means the end of the file.
  if (size < 0) return -1;
  ssize_t n;
  do n = read(stream, buffer, size_t(size));
  while (n < 0 && errno == EINTR);
  return long(n);
}

long SYST::WriteStream(int stream, const void* buffer, long size) {
  // The result may be less than size, and the caller has to write the rest. A call interrupted by
  // a signal before it wrote anything is repeated.
  if (size < 0) return -1;
  ssize_t n;
  do n = write(stream, buffer, size_t(size));
  while (n < 0 && errno == EINTR);
  return long(n);
}

int SYST::CloseStream(int stream, int force) {
  if (stream < 0) return 0;
  if (force) fsync(stream);
  return close(stream) == 0 ? 1 : 0;
}

// ---- facts and tests ---------------------------------------------------------------------

int SYST::FindProcessorModel(TEXT<char16_t>& model) {
  model.Clear();
  FILE* f = fopen("/proc/cpuinfo", "re");
  if (!f) return 0;
  char line[1024];
  while (fgets(line, sizeof line, f)) {
    // Takes the first "model name" line, since each processor repeats it. Some architectures have
    // no such line, and the result is then 0 with the model empty.
    if (strncmp(line, "model name", 10) != 0) continue;
    const char* colon = strchr(line, ':');
    if (!colon) continue;
    TEXT<char> value(colon + 1);
    value.FullTrim();
    model.Load(value.data, value.count);
    break;
  }
  fclose(f);
  return model.IsValid() ? 1 : 0;
}

int SYST::GetSharedSegmentLimit() {
  FILE* f = fopen("/proc/sys/kernel/shmmax", "re");
  if (!f) return 0;
  unsigned long long value = 0;
  int got = fscanf(f, "%llu", &value);
  fclose(f);
  if (got != 1) return 0;
  // The kernel's limit is often far above the int range, so it is capped at INT_MAX. 0 means that
  // it could not be read.
  return value > (unsigned long long)INT_MAX ? INT_MAX : int(value);
}

int SYST::SetSharedSegmentLimit(int limit) {
  FILE* f = fopen("/proc/sys/kernel/shmmax", "we");
  if (!f) return 0;
  int ok = fprintf(f, "%d\n", limit) > 0;
  // fprintf only fills the buffer. The kernel sees the value at fclose, so a refusal shows up
  // here.
  if (fclose(f) != 0) ok = 0;
  return ok;
}

int SYST::IsBinaryCommand(const char16_t* path) {
  TEXT<char> name;
  if (!EncodePath(path, name)) return 0;
  int fd = open(name.data, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  unsigned char head[4];
  ssize_t n = read(fd, head, 4);
  close(fd);
  // The four bytes are the mark of an ELF file. A script starting with "#!" or a file shorter than
  // four bytes gives 0.
  return n == 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F' ? 1 : 0;
}

// A mount field of /proc/self/mounts with its octal escapes (\040) decoded.
static void UnescapeMountField(const char* p, long n, TEXT<char>& out) {
  out.Clear();
  for (long i = 0; i < n; ++i) {
    if (p[i] == '\\' && i + 3 < n && IsDigit(p[i + 1]) &&
        IsDigit(p[i + 2]) && IsDigit(p[i + 3])) {
      // "\040" gives 0 << 6 | 4 << 3 | 0, which is 32, a space. The kernel escapes such characters
      // because spaces separate the fields.
      out.Append(((p[i + 1] - '0') << 6) | ((p[i + 2] - '0') << 3) | (p[i + 3] - '0'));
      i += 3;
    } else {
      out.Append(p[i]);
    }
  }
}

// Whether the block device (or the disk that holds the partition) is removable.
static bool IsRemovableDevice(const TEXT<char>& device) {
  TEXT<char> node("/sys/class/block/");
  node.Append(device);
  // The entry in /sys/class/block/ is a link into the device tree, where a partition's folder lies
  // inside its disk's. Only on that real path does cutting the last part lead to the disk.
  char* real = realpath(node.data, nullptr);
  if (!real) return false;
  TEXT<char> base(real);
  free(real);
  // For "sda1" the first round finds no removable file, as partitions have none. The second looks
  // in the folder above, that of "sda".
  for (int up = 0; up < 2; ++up) {
    TEXT<char> flag(base);
    flag.Append("/removable");
    TEXT<char> value;
    TEXT<char16_t> wide;
    DecodePath(flag.data, flag.count, wide);
    if (value.FromFile(wide.data)) return value.count > 0 && value.data[0] == '1';
    long slash = base.FindLast('/');
    if (slash <= 0) break;
    base.Cut(slash);
  }
  return false;
}

// Appends one item for each mounted removable device. The line "/dev/sdb1 /media/My\040Stick vfat
// rw 0 0" gives the key "sdb1" and the value "/media/My Stick/".
int SYST::LayFileSystemEntries(LIST<WTKV>& entries) {
  TEXT<char> mounts;
  if (mounts.FromFile(u"/proc/self/mounts")) {
    for (long pos = 0; pos < mounts.count;) {
      long end = mounts.Find('\n', pos);
      if (end < 0) end = mounts.count;
      long space = mounts.Find(' ', pos);
      if (space > pos && space < end && mounts.count > pos + 5 &&
          memcmp(mounts.data + pos, "/dev/", 5) == 0) {
        long space2 = mounts.Find(' ', space + 1);
        if (space2 < 0 || space2 > end) space2 = end;
        TEXT<char> device, mount;
        UnescapeMountField(mounts.data + pos + 5, space - pos - 5, device);
        UnescapeMountField(mounts.data + space + 1, space2 - space - 1, mount);
        long slash = device.FindLast('/');
        // /sys/class/block/ has no subfolders, so just the last part of the device's name is used
        // for the lookup.
        if (slash >= 0) device.Discard(0, slash + 1);
        if (device.IsValid() && mount.IsValid() && IsRemovableDevice(device)) {
          WTKV item;
          DecodePath(device.data, device.count, item.key);
          DecodePath(mount.data, mount.count, item.value);
          if (item.value.IsEmpty() || item.value.data[item.value.count - 1] != '/')
            item.value.Append('/');
          entries.AppendItem(&item);
        }
      }
      pos = end + 1;
    }
  }
  return entries.IsValid();
}
