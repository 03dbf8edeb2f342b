// Web storage: localStorage and sessionStorage pairs in one file per origin
// and kind under "wds/" of the data folder. Every call reads the whole file;
// a change writes a new file beside it, syncs it and renames it over the old
// one, so a crash leaves either the old or the new list whole. Files are
// named by the full origin (scheme, host and port), so that no two sites
// share one, and are readable by the user alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/Uri.h"
#include "host/ServiceKit.h"
#include "html/HtmlRegistry.h"

using namespace vozu;

namespace {

enum : uint32_t {
  LIST_STAMP = 0x4C495354,
  TEXT_STAMP = 0x445541CC,
  LIST_WITH_IDS = 1,
  LIST_WITH_FLAGS = 2,
};
// Bytes of keys and values one origin may keep in one kind of storage.
constexpr long QuotaBytes = 5L * 1024 * 1024;
constexpr int LockCount = 64;

std::mutex FolderLock;
TEXT<char16_t> StorageFolder;

// One lock per path: a path always takes the same one of these.
std::mutex& LockOf(const TEXT<char>& path) {
  static std::mutex locks[LockCount];
  uint32_t hash = 2166136261u;
  for (long i = 0; i < path.count; i++) hash = (hash ^ uint8_t(path.data[i])) * 16777619u;
  return locks[hash % LockCount];
}

// Bytes outside [a-z0-9.] become "-" and two hex digits, so that the
// escaped parts never hold the "_" that separates them.
void AppendEscaped(TEXT<char16_t>& out, const char* bytes, long count) {
  static const char hex[] = "0123456789abcdef";
  for (long i = 0; i < count; i++) {
    unsigned char c = bytes[i];
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.') {
      out.Append(char16_t(c));
    } else {
      out.Append(u'-');
      out.Append(char16_t(hex[c >> 4]));
      out.Append(char16_t(hex[c & 15]));
    }
  }
}

void AppendEscaped(TEXT<char16_t>& out, const char16_t* units) {
  TEXT<char> bytes;
  if (units && *units && UNCD::EncodeUtf8(units, int(VozuLength(units)), bytes))
    AppendEscaped(out, bytes.data, bytes.count);
}

bool ToNative(const TEXT<char16_t>& path, TEXT<char>& native) {
  return path.count && UNCD::EncodeFileName(path.data, path.count, native);
}

// ---- the file's layout -------------------------------------------------------------

struct READER {
  const unsigned char* at;
  const unsigned char* end;
  bool Take(void* out, long n) {
    if (end - at < n) return false;
    memcpy(out, at, size_t(n));
    at += n;
    return true;
  }
  bool Word(uint32_t& out) {
    unsigned char b[4];
    if (!Take(b, 4)) return false;
    out = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
  }
  bool Text(TEXT<char16_t>& text) {
    uint32_t stamp, low, high;
    if (!Word(stamp) || stamp != TEXT_STAMP || !Word(low) || !Word(high)) return false;
    if (high || low > uint32_t(VOZU_TEXT_LIMIT) || long(low) * 2 > end - at) return false;
    text.Clear();
    if (!low) return true;
    if (!text.Allocate(long(low), 0)) return false;
    for (uint32_t i = 0; i < low; i++) text.data[i] = char16_t(at[2 * i] | at[2 * i + 1] << 8);
    at += 2 * long(low);
    return true;
  }
};

// Reads the list; false when the file is damaged, with the entries read
// before the damage left in the list.
bool ParseList(const unsigned char* data, long size, LIST<WTKV>& list) {
  list.Erase();
  READER r = {data, data + size};
  uint32_t stamp, options, lastId, count;
  if (!r.Word(stamp) || stamp != LIST_STAMP || !r.Word(options) || !r.Word(lastId) || !r.Word(count)) return false;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t skip;
    if ((options & LIST_WITH_IDS) && !r.Word(skip)) return false;
    if ((options & LIST_WITH_FLAGS) && !r.Word(skip)) return false;
    WTKV entry;
    if (!r.Text(entry.key) || !r.Text(entry.value)) return false;
    list.AppendItem(&entry);
  }
  return true;
}

void PutWord(TEXT<char>& out, uint32_t word) {
  char b[4] = {char(word), char(word >> 8), char(word >> 16), char(word >> 24)};
  out.Append(b, 4);
}

void PutText(TEXT<char>& out, const TEXT<char16_t>& text) {
  PutWord(out, TEXT_STAMP);
  PutWord(out, uint32_t(text.count));
  PutWord(out, 0);
  for (long i = 0; i < text.count; i++) {
    char b[2] = {char(text.data[i]), char(text.data[i] >> 8)};
    out.Append(b, 2);
  }
}

bool Layout(LIST<WTKV>& list, TEXT<char>& out) {
  PutWord(out, LIST_STAMP);
  PutWord(out, 0);
  PutWord(out, 0);
  PutWord(out, uint32_t(list.LayItemCount()));
  for (auto it = list.Top(); it; ++it) {
    PutText(out, it->key);
    PutText(out, it->value);
  }
  long expected = 16;
  for (auto it = list.Top(); it; ++it) expected += 24 + 2 * (it->key.count + it->value.count);
  return out.count == expected;
}

long UsedBytes(LIST<WTKV>& list) {
  long total = 0;
  for (auto it = list.Top(); it; ++it) total += 2 * (it->key.count + it->value.count);
  return total;
}

// ---- files ---------------------------------------------------------------------------

// 1 read whole, 0 missing or unreadable, -1 damaged (the list keeps what came before).
int ReadFile(const TEXT<char>& path, LIST<WTKV>& list) {
  list.Erase();
  int fd = open(path.data, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  struct stat status;
  TEXT<unsigned char> bytes;
  bool whole = fstat(fd, &status) == 0 && status.st_size <= 64L * VOZU_TEXT_LIMIT;
  if (whole && status.st_size > 0 && bytes.Allocate(long(status.st_size), 0)) {
    long got = 0;
    while (got < bytes.count) {
      ssize_t n = read(fd, bytes.data + got, size_t(bytes.count - got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += n;
    }
    bytes.Cut(got);
  } else {
    bytes.Clear();
  }
  close(fd);
  if (!whole) return 0;
  return ParseList(bytes.data, bytes.count, list) ? 1 : -1;
}

bool WriteAll(int fd, const char* data, long count) {
  while (count > 0) {
    ssize_t n = write(fd, data, size_t(count));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= n;
  }
  return true;
}

}  // namespace

// Called between a new file's sync and its rename; tests end the process there.
void (*VozuStorageBeforeRename)() = nullptr;

namespace {

// Replaces the file at path with the bytes: a new file, synced, renamed over it.
bool ReplaceFile(const TEXT<char>& path, const char* data, long count) {
  TEXT<char> fresh(path);
  fresh.Append(".new", 4);
  unlink(fresh.data);
  int fd = open(fresh.data, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool done = WriteAll(fd, data, count) && fsync(fd) == 0;
  done = close(fd) == 0 && done;
  if (done && VozuStorageBeforeRename) VozuStorageBeforeRename();
  if (!done || rename(fresh.data, path.data) != 0) {
    unlink(fresh.data);
    return false;
  }
  return true;
}

}  // namespace

void VOZU::SetWebStorageFolder(const char16_t* folder) {
  std::lock_guard<std::mutex> hold(FolderLock);
  StorageFolder.Load(folder ? folder : u"");
  if (StorageFolder.count && StorageFolder.data[StorageFolder.count - 1] != u'/') StorageFolder.Append(u'/');
}

int VOZU::BuildWebStoragePath(unsigned kind, const char16_t* name, TEXT<char16_t>& path) {
  if (!page) return 0;
  WURI uri;
  const char* address = page->LayAddress();
  if (!address || !uri.Configure(address, nullptr, 0)) return 0;
  // Opaque origins (files, data, about and the like) keep nothing.
  if (!uri.IsNetwork() || !uri.host.count || !uri.scheme.count) return 0;
  TEXT<char16_t> out;
  {
    std::lock_guard<std::mutex> hold(FolderLock);
    if (!StorageFolder.count) return 0;
    out.Load(StorageFolder);
  }
  out.Append(u"wds/");
  AppendEscaped(out, uri.scheme.data, uri.scheme.count);
  out.Append(u'_');
  TEXT<char> host(uri.host);
  host.SetLower();
  AppendEscaped(out, host.data, host.count);
  out.Append(u'_');
  AppendEscaped(out, uri.port.data, uri.port.count);
  switch (kind) {
    case VOZU_LOCAL_STORAGE: out.Append(u".ps"); break;
    case VOZU_SESSION_STORAGE: out.Append(u".ts"); break;
    case VOZU_DATABASE_FOLDER:
      out.Append(u'_');
      AppendEscaped(out, name);
      out.Append(u".db/");
      break;
    default: break;
  }
  path.Take(out);
  return 1;
}

namespace {

// The native path of the kind's file, with its folder made (0700) when missing.
bool StoragePath(VOZU* host, unsigned kind, TEXT<char>& native) {
  TEXT<char16_t> path;
  if (!host->BuildWebStoragePath(kind, nullptr, path) || !ToNative(path, native)) return false;
  long slash = native.FindLast('/');
  if (slash > 0) {
    TEXT<char> folder(native.data, slash);
    if (mkdir(folder.data, 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

bool VOZU::ReadWebStorage(unsigned kind, LIST<WTKV>& list) {
  TEXT<char> path;
  if (!StoragePath(this, kind, path)) return false;
  std::lock_guard<std::mutex> hold(LockOf(path));
  return ReadFile(path, list) == 1;
}

int VOZU::GetWebStorageCount(unsigned kind) {
  LIST<WTKV> list;
  return ReadWebStorage(kind, list) ? list.LayItemCount() : 0;
}

bool VOZU::ReadWebStorage(unsigned kind, int index, WTKV& entry) {
  LIST<WTKV> list;
  if (!ReadWebStorage(kind, list) || index < 0 || index >= list.LayItemCount()) return false;
  WTKV* found = list.FindItemAt(index);
  if (!found) return false;
  entry.key = found->key;
  entry.value = found->value;
  return true;
}

bool VOZU::ReadWebStorage(unsigned kind, const char16_t* key, TEXT<char16_t>& value) {
  LIST<WTKV> list;
  if (!ReadWebStorage(kind, list)) return false;
  for (auto it = list.Top(); it; ++it)
    if (it->key == (key ? key : u"")) {
      value = it->value;
      return true;
    }
  return false;
}

int VOZU::WriteWebStorage(unsigned kind, const char16_t* key, TEXT<char16_t>& value) {
  TEXT<char> path;
  if (!StoragePath(this, kind, path)) return 0;
  TEXT<char16_t> previous;
  bool existed = false;
  {
    std::lock_guard<std::mutex> hold(LockOf(path));
    LIST<WTKV> list;
    if (ReadFile(path, list) == 1) {
      for (auto it = list.Top(); it; ++it)
        if (it->key == (key ? key : u"")) {
          previous.Take(it->value);
          it->value = value;
          existed = true;
          break;
        }
    }
    if (!existed) {
      WTKV entry;
      entry.key.Load(key ? key : u"");
      entry.value = value;
      if (entry.key.count != (key ? VozuLength(key) : 0)) return 0;
      list.AppendItem(&entry);
    }
    if (UsedBytes(list) > QuotaBytes) return VOZU_STORAGE_QUOTA_EXCEEDED;
    TEXT<char> bytes;
    if (!Layout(list, bytes) || !ReplaceFile(path, bytes.data, bytes.count)) return 0;
  }
  if (machine && ready) {
    sxMachine* the = machine;
    EVNT_TRCK track;
    // The page's root holds the window's listeners.
    track.target = rootNode;
    unsigned hook = HTML_RGST::FindHook(u"ONSTORAGE");
    if (!hook) {
      hook = HTML_HOOK_OTHER;
      track.name.Load(u"storage");
    }
    if (key && VozuLength(key) <= VOZU_TEXT_LIMIT) track.data.Load(key);
    // Both strings stay on the stack while the event runs.
    sxSlot* mark = the->stack;
    sxSlot* fresh = fxPush(the);
    fxCopyString(the, fresh, value.data, int32_t(value.count));
    sxSlot* old = fxPush(the);
    fxCopyString(the, old, previous.data, int32_t(previous.count));
    track.firstValue = *fresh;
    track.secondValue = *old;
    ExecuteHook(hook, track, VOZU_NO_BUBBLE | VOZU_OWN_DOCUMENT);
    the->stack = mark;
  }
  return 1;
}

bool VOZU::DeleteWebStorage(unsigned kind, const char16_t* key) {
  TEXT<char> path;
  if (!StoragePath(this, kind, path)) return false;
  std::lock_guard<std::mutex> hold(LockOf(path));
  LIST<WTKV> list;
  if (ReadFile(path, list) == 1) {
    for (auto it = list.Top(); it; ++it)
      if (it->key == (key ? key : u"")) {
        list.RemoveItem(it);
        break;
      }
  }
  TEXT<char> bytes;
  if (Layout(list, bytes)) ReplaceFile(path, bytes.data, bytes.count);
  return true;
}

bool VOZU::EraseWebStorage(unsigned kind) {
  TEXT<char> path;
  if (!StoragePath(this, kind, path)) return false;
  std::lock_guard<std::mutex> hold(LockOf(path));
  ReplaceFile(path, "", 0);
  return true;
}
