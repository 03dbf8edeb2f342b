// The subject file: one pass over the subject, its panels and their layers.
// A file is read from a read-only mapping, so that every count and size it
// holds is checked against the bytes left before anything is allocated, and
// a header-only read touches the header alone. A file is written under a
// temporary name, synced and checked, and only then takes the place of the
// old one, which stays as the ".rst" copy.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/Serial.h"
#include "core/Tag.h"
#include "core/Unicode.h"
#include "workspace/ProgramTies.h"
#include "workspace/Subject.h"

namespace {

constexpr uint32_t FileStamp = Tag4("FPRJ");
constexpr uint32_t SubjectStamp = Tag4("PRJC");
constexpr uint32_t ListStamp = Tag4("LIST");
constexpr uint32_t PictureStamp = Tag4("PXMP");

// The question asked before a folder named by a file is used.
constexpr const char16_t* ForeignFolderQuestion = u"The subject file names a folder outside its own folder. Use it?";

bool FileBytes(const char16_t* path, TEXT<char>& out) {
  return path && path[0] && UNCD::EncodeFileName(path, wstrlen(path), out) && out.count > 0;
}

// A read-only mapping of a regular file.
struct MAPPING {
  void* data = MAP_FAILED;
  size_t size = 0;
  ~MAPPING() {
    if (data != MAP_FAILED) munmap(data, size);
  }
  bool Open(const char* name) {
    int fd = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    if (ok) {
      size = size_t(st.st_size);
      data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
      ok = data != MAP_FAILED;
    }
    close(fd);
    return ok;
  }
};

// A writing stream straight onto a descriptor. Small fields gather in a
// buffer; a large block (a raster) leaves from its own memory in one writev
// with what was gathered before it. Writeback of the written bytes starts
// every few megabytes, so the closing sync finds little left to wait for.
class FILE_SINK final : public SRLZ {
public:
  explicit FILE_SINK(int descriptor) : fd(descriptor) { flags = Writing; }

  bool Write(const void* src, unsigned long n) override {
    if (failed) return false;
    if (n == 0) return true;
    if (!src) return Fail();
    if (n <= sizeof gathered - used) {
      std::memcpy(gathered + used, src, n);
      used += n;
      return true;
    }
    if (n < sizeof gathered) {
      if (!Drain()) return false;
      std::memcpy(gathered, src, n);
      used = n;
      return true;
    }
    iovec parts[2] = {{gathered, used}, {const_cast<void*>(src), n}};
    if (!Send(parts[0].iov_len ? parts : parts + 1, parts[0].iov_len ? 2 : 1)) return false;
    used = 0;
    return true;
  }
  bool Read(void*, unsigned long) override { return false; }
  bool Skip(long) override { return false; }
  long LayOffset() const override { return long(written + used); }
  bool IsValid() const override { return !failed; }
  void Erase() override {}

  // Writes what is still gathered; false when any write failed.
  bool Drain() {
    if (failed) return false;
    if (!used) return true;
    iovec part = {gathered, used};
    if (!Send(&part, 1)) return false;
    used = 0;
    return true;
  }

private:
  static constexpr off_t WritebackStep = off_t(8) << 20;

  bool Fail() {
    failed = true;
    return false;
  }

  bool Send(iovec* parts, int count) {
    while (count > 0) {
      ssize_t n = writev(fd, parts, count);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Fail();
      }
      if (n == 0) return Fail();
      written += n;
      // A short write: step over the parts sent, then into the one cut.
      size_t left = size_t(n);
      while (count > 0 && left >= parts->iov_len) {
        left -= parts->iov_len;
        ++parts, --count;
      }
      if (count > 0) {
        parts->iov_base = static_cast<char*>(parts->iov_base) + left;
        parts->iov_len -= left;
      }
    }
    if (written - started >= WritebackStep) {
      // Only a hint: the closing fsync is what is checked.
      sync_file_range(fd, started, written - started, SYNC_FILE_RANGE_WRITE);
      started = written;
    }
    return true;
  }

  int fd;
  bool failed = false;
  size_t used = 0;
  off_t written = 0, started = 0;
  unsigned char gathered[64 * 1024];
};

// The folder part of a path, through its last "/"; empty without one.
TEXT<char16_t> FolderOf(const TEXT<char16_t>& path) {
  long slash = -1;
  for (long i = 0; i < path.count; ++i)
    if (path.data[i] == '/') slash = i;
  return slash < 0 ? TEXT<char16_t>() : TEXT<char16_t>(path.data, slash + 1);
}

// The file name of a path without its suffix.
TEXT<char16_t> StemOf(const TEXT<char16_t>& path) {
  long start = 0;
  for (long i = 0; i < path.count; ++i)
    if (path.data[i] == '/') start = i + 1;
  TEXT<char16_t> stem(path.data + start, path.count - start);
  long dot = -1;
  for (long i = 1; i < stem.count; ++i)
    if (stem.data[i] == '.') dot = i;
  if (dot > 0) stem.Cut(dot);
  return stem;
}

bool WithSlash(TEXT<char16_t>& folder) {
  if (folder.IsEmpty()) return false;
  if (folder.data[folder.count - 1] != '/') folder.Append('/');
  return true;
}

// Whether a folder holds "." or ".." steps, which a plain prefix test
// cannot judge.
bool HasDotSteps(const TEXT<char16_t>& folder) {
  for (long i = 0; i + 1 < folder.count; ++i) {
    if (folder.data[i] != '/') continue;
    long j = i + 1;
    while (j < folder.count && folder.data[j] == '.') ++j;
    if (j > i + 1 && j - i - 1 <= 2 && (j == folder.count || folder.data[j] == '/')) return true;
  }
  return false;
}

bool Within(const TEXT<char16_t>& folder, const TEXT<char16_t>& root) {
  return root.count > 0 && folder.count >= root.count && RawMatch(folder.data, root.data, root.count);
}

// Reads a picture record only when its raster fits the bytes left and, with
// limits, the sizes given.
bool PictureFits(SRLZ& s, int maxWidth, int maxHeight) {
  long room = s.LayRoom();
  if (room < 12) return room >= 8;  // the stamp and an absent picture
  uint32_t head[3];
  std::memcpy(head, s.cursor, sizeof head);
  if (head[0] != PictureStamp || head[1] == 0) return true;
  if (room < 16) return false;
  int32_t sizes[2];
  std::memcpy(sizes, s.cursor + 8, sizeof sizes);
  return sizes[0] >= 1 && sizes[1] >= 1 && sizes[0] <= maxWidth && sizes[1] <= maxHeight;
}

}  // namespace

int PRJC::SerializeSearches(SRLZ& s) {
  if (!s.TransferStamp(ListStamp)) return 0;
  const SEARCH_RECORDS* records = LaySearchRecords();
  uint32_t header[3] = {0, 0, 0};  // options, last number, count
  if (s.IsWriting()) {
    if (records)
      for (void** p = searches.FirstItem(); p; p = searches.NextItem()) ++header[2];
    if (!s.Transfer(header, sizeof header)) return 0;
    if (records)
      for (void** p = searches.FirstItem(); p; p = searches.NextItem())
        if (!records->serialize(*p, s)) return 0;
    return 1;
  }
  if (!s.Transfer(header, sizeof header)) return 0;
  DropSearches();
  if (header[0] != 0 && header[0] != 1 && header[0] != 2 && header[0] != 3) return 0;
  for (uint32_t i = 0; i < header[2]; ++i) {
    uint32_t skipped;
    if ((header[0] & 1) && !s.TransferValue(skipped)) return 0;
    if ((header[0] & 2) && !s.TransferValue(skipped)) return 0;
    if (!records) return 0;
    void* search = records->make();
    if (!search) return 0;
    if (!records->serialize(search, s)) {
      records->drop(search);
      return 0;
    }
    searches.AppendItem(&search);
  }
  return 1;
}

int PRJC::WriteBody(SRLZ& s) {
  uint32_t f = format, r = reserved;
  int64_t c = created, m = modified;
  POOL<char> reserve;
  if (!s.TransferStamp(FileStamp) || !s.TransferDescriptor() || !s.TransferStamp(SubjectStamp) ||
      !s.TransferValue(f) || !s.TransferValue(r) || !name.Serialize(s) || !description.Serialize(s) ||
      !author.Serialize(s) || !baseFolder.Serialize(s) || !s.TransferValue(c) || !s.TransferValue(m))
    return 0;
  MakeThumbnail();
  if (!thumbnail.Serialize(s) || !SerializeSearches(s) || !reserve.Serialize(s)) return 0;
  std::lock_guard<std::recursive_mutex> hold(mutex);
  uint32_t counter = lastNumber, stored = 0;
  for (XPNL* p = firstPanel; p; p = p->nextPanel)
    if (p->panelFlags & PanelStored) ++stored;
  if (!s.TransferValue(counter) || !s.TransferValue(stored)) return 0;
  for (XPNL* p = firstPanel; p; p = p->nextPanel) {
    if (!(p->panelFlags & PanelStored)) continue;
    uint32_t k = p->kind;
    if (!s.TransferValue(k) || !p->Serialize(s)) return 0;
  }
  uint32_t active = activePanel ? activePanel->number : 0;
  return s.TransferValue(active);
}

void PRJC::AdoptBaseFolder(const TEXT<char16_t>& path, uint32_t flags) {
  TEXT<char16_t> own = FolderOf(path);
  if (flags & SubjectHeaderOnly) {
    // A look at the header creates nothing.
    if (baseFolder.IsEmpty()) baseFolder = own;
    return;
  }
  if (baseFolder.IsEmpty()) {
    if (own.count) SetBaseFolder(own.data);
    return;
  }
  TEXT<char16_t> folder(baseFolder), data;
  LayDataFolder(data);
  WithSlash(folder);
  WithSlash(data);
  bool trusted = folder.data[0] == '/' && !HasDotSteps(folder) &&
                 ((own.count && RawMatch(folder.data, own.data, -1) && folder.count == own.count) || Within(folder, data));
  if (!trusted && !SubjectPrompts().ask(ForeignFolderQuestion, folder.data, nullptr, SubjectQuestionFlags))
    folder = own;
  if (folder.count && !SetBaseFolder(folder.data) && !trusted) baseFolder = own;
}

int PRJC::ReadBody(SRLZ& s, const TEXT<char16_t>& path, uint32_t flags) {
  uint32_t f = 0, r = 0;
  int64_t c = 0, m = 0;
  POOL<char> reserve;
  if (!s.TransferStamp(FileStamp) || !s.TransferDescriptor() || !s.TransferStamp(SubjectStamp)) return 0;
  s.TransferValue(f), s.TransferValue(r);
  name.Serialize(s), description.Serialize(s), author.Serialize(s), baseFolder.Serialize(s);
  s.TransferValue(c), s.TransferValue(m);
  format = f, reserved = r, created = c, modified = m;
  if (!PictureFits(s, SubjectThumbnailWidth, SubjectThumbnailHeight) || !thumbnail.Serialize(s)) return 0;
  if (!SerializeSearches(s) || !reserve.Serialize(s)) return 0;
  if (name.IsEmpty()) name = StemOf(path);
  AdoptBaseFolder(path, flags);
  if (flags & (SubjectReadOnly | SubjectHeaderOnly)) readOnly = 1;
  if (flags & SubjectHeaderOnly) return 1;

  uint32_t counter = 0, count = 0;
  if (!s.TransferValue(counter) || !s.TransferValue(count) || count > uint32_t(SubjectPanelLimit)) return 0;
  lastNumber = 0;
  panelCount = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t k;
    if (!s.TransferValue(k)) return 0;
    XPNL* panel = AddPanel(k);
    if (!panel || !panel->Serialize(s)) return 0;
  }
  // Numbers read may lie above the counter: never hand one out twice.
  for (XPNL* p = firstPanel; p; p = p->nextPanel)
    if (p->number > counter) counter = p->number;
  if (counter > lastNumber) lastNumber = counter;
  uint32_t active = 0;
  if (s.TransferValue(active) && active) {
    XPNL* panel = LayPanelBy(active);
    if (panel) SetActivePanel(panel, 0);
  }
  TEXT<char16_t> rst = ReplaceSuffix(path.data, u".rst");
  filePath = rst == path ? ReplaceSuffix(path.data, u".prj") : path;
  changes &= ~SubjectChangeModified;
  return 1;
}

int PRJC::Serialize(const char16_t* path, unsigned mode, uint32_t flags) {
  TEXT<char> bytes;
  if (closing || !FileBytes(path, bytes)) return 0;
  TEXT<char16_t> target(path);
  if (mode == SubjectRead) {
    MAPPING map;
    if (!map.Open(bytes.data)) return 0;
    SRLZ s(map.data, map.size, SRLZ::Reading);
    return ReadBody(s, target, flags);
  }
  if (mode != SubjectWrite) return 0;

  // Written beside the target under a temporary name.
  TEXT<char> temporary(bytes);
  temporary.Append(".XXXXXX");
  int fd = mkstemp(temporary.data);
  if (fd < 0) return 0;
  bool ok;
  {
    std::unique_ptr<FILE_SINK> file(new (std::nothrow) FILE_SINK(fd));
    ok = file && WriteBody(*file) != 0;
    ok = file && file->Drain() && ok;
  }
  ok = ok && fsync(fd) == 0;  // a failed file is not worth syncing
  ok = close(fd) == 0 && ok;
  if (!ok) {
    unlink(temporary.data);
    return 0;
  }
  struct stat st;
  if (!(flags & SubjectPrevious) && lstat(bytes.data, &st) == 0) {
    // The old file becomes the one previous version.
    TEXT<char> previous;
    TEXT<char16_t> rst = ReplaceSuffix(path, u".rst");
    if (FileBytes(rst.data, previous) && previous != bytes) {
      unlink(previous.data);
      if (link(bytes.data, previous.data) != 0) rename(bytes.data, previous.data);
    }
  }
  if (rename(temporary.data, bytes.data) != 0) {
    unlink(temporary.data);
    return 0;
  }
  TEXT<char16_t> folder = FolderOf(target);
  TEXT<char> folderBytes;
  if (FileBytes(folder.data, folderBytes)) {
    int dir = open(folderBytes.data, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
  }
  TEXT<char16_t> rst = ReplaceSuffix(path, u".rst");
  filePath = rst == target ? ReplaceSuffix(path, u".prj") : target;
  changes &= ~SubjectChangeModified;
  return 1;
}

int ReadSubjectThumbnail(const char16_t* path, PXMP& out) {
  PRJC subject;
  if (!subject.Read(path, SubjectHeaderOnly) || !subject.thumbnail.IsValid()) return 0;
  return out.Replicate(subject.thumbnail) ? 1 : 0;
}
