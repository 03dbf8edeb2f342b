/*
 * Finds plug-in libraries in a folder, makes a card of each and answers lookups by type, file name
 * or path. Configure settles the folder and the cache file, then registers the libraries in sorted
 * order. A card takes its texts from the cache when file name and stamp agree; otherwise the
 * library is probed and a record added. ImportPlugin probes a foreign library in a child process,
 * copies it into the folder and registers it with the answers already known. The lock guards the
 * cards and is taken again by a thread that holds it, as when RegisterPlugin calls HavePlugin, so
 * it must allow that.
 */
#include "docs/PluginRegistry.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "core/FormatCodes.h"
#include "core/Unicode.h"
#include "docs/DocumentRecord.h"
#include "sys/Paths.h"
#include "sys/System.h"
#include "widgets/Globals.h"

PLGN_RGST PluginRegistry;

void RegisterPlugins() {
  // Only hands over the callback; the folder is read when the callback runs.
  RegisterPluginRegistry([] { return PluginRegistry.Configure(); });
}
int (*PluginImportConfirm)(const char16_t*, const char16_t*) = nullptr;
long PluginProbeTimeoutMs = 5000;

namespace {

constexpr long DescriptionLimit = 0xFFFFFF;
constexpr char16_t CacheName[] = u"plg.rgs";

// The interface variables asked of a library.
enum : int { VariableName = 1, VariableDescription = 2, VariableXembed = 14 };

typedef int (*GET_VALUE)(void* instance, int variable, void* value);
typedef const char* (*GET_MIME_DESCRIPTION)();

bool SystemName(const TEXT<char16_t>& path, TEXT<char>& out) {
  return path.IsValid() && UNCD::EncodeFileName(path.data, path.count, out);
}

// A path without a slash is its own name, and one that ends in a slash gives an empty name, which
// the callers that add a library refuse.
const char16_t* AfterLastSlash(const char16_t* path) {
  const char16_t* name = path;
  for (const char16_t* p = path; *p; ++p)
    if (*p == '/') name = p + 1;
  return name;
}

// Library names the registry takes: "(np|lib)*.so".
bool IsLibraryName(const char* name) {
  size_t n = strlen(name);
  bool prefix = strncmp(name, "np", 2) == 0 || strncmp(name, "lib", 3) == 0;
  // "np.so" and "libx.so" pass; "libx.so.1" fails for its ending and "x.so" for its beginning.
  return prefix && n > 3 && strcmp(name + n - 3, ".so") == 0;
}

// The stamp ties a cache record to one state of the file: a new time or size makes the old record
// stop matching. What cannot be read counts as 0, and the size keeps only the lower 32 bits of the
// length.
void ReadStamp(const TEXT<char16_t>& path, TEXT<char16_t>& stamp) {
  TEXT<char> name;
  int64_t modified = 0;
  uint32_t size = 0;
  struct stat st;
  if (SystemName(path, name) && stat(name.data, &st) == 0) modified = int64_t(st.st_mtime);
  int fd = name.IsValid() ? open(name.data, O_RDONLY | O_CLOEXEC) : -1;
  if (fd >= 0) {
    off_t end = lseek(fd, 0, SEEK_END);
    if (end > 0) size = uint32_t(end);
    close(fd);
  }
  MakePluginStamp(modified, size, stamp);
}

// Writes the whole cache through a temporary file renamed over the old one.
void WriteCache(const TEXT<char16_t>& file, const TEXT<char16_t>& cache) {
  TEXT<char> name;
  if (!SystemName(file, name)) return;
  TEXT<char> temporary(name);
  temporary.Append(".new");
  int fd = open(temporary.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
  if (fd < 0) return;
  const char* p = reinterpret_cast<const char*>(cache.data);
  // The units are written as they lie in memory, two bytes each.
  long want = cache.count * 2, done = 0;
  while (done < want) {
    ssize_t w = write(fd, p + done, size_t(want - done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += w;
  }
  // The data must reach the disk before the rename, or a crash could leave the cache's name on an
  // incomplete file.
  bool ok = done == want && fsync(fd) == 0;
  // close stands first in the condition so that it runs even when writing or fsync has failed.
  ok = close(fd) == 0 && ok;
  // The rename replaces the old cache in one step. If anything failed before it, the old cache
  // stays and the temporary file is removed.
  if (ok && rename(temporary.data, name.data) == 0) return;
  unlink(temporary.data);
}

// Reads a NUL-terminated string of a library, at most the description limit.
long BoundedLength(const char* s) { return s ? long(strnlen(s, size_t(DescriptionLimit) + 1)) : 0; }

// A string above the limit is dropped, not cut: BoundedLength then returns the limit plus one,
// which the test below refuses. Text that does not decode also ends up empty.
void DecodeAnswer(const char* s, TEXT<char16_t>& out) {
  long n = BoundedLength(s);
  out.Clear();
  if (n <= 0 || n > DescriptionLimit || !UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(s), int(n), out))
    out.Clear();
}

// The child's answer on the pipe: a small record of texts.
bool WriteAll(int fd, const void* p, size_t n) {
  // A pipe may take only part of the bytes, so writing goes on from where the last call stopped;
  // an interrupted call is repeated.
  const char* c = static_cast<const char*>(p);
  while (n) {
    ssize_t w = write(fd, c, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    c += w;
    n -= size_t(w);
  }
  return true;
}

// Sends the count in elements, then the elements, in the machine's own byte order. Both ends are
// the same program after a fork, so nothing needs converting.
template<class T> bool SendText(int fd, const TEXT<T>& t) {
  uint32_t n = uint32_t(t.count);
  return WriteAll(fd, &n, sizeof n) && WriteAll(fd, t.data, size_t(t.count) * sizeof(T));
}

// Reads what SendText wrote and moves p past it, so that successive calls take successive texts. A
// false return can leave p behind the count.
template<class T> bool TakeText(const unsigned char*& p, const unsigned char* end, TEXT<T>& t) {
  uint32_t n;
  if (end - p < long(sizeof n)) return false;
  memcpy(&n, p, sizeof n);
  p += sizeof n;
  // The count is checked against the limit and the bytes that remain before anything is allocated:
  // a count of 5 in two-byte units needs 10 bytes.
  if (n > uint32_t(DescriptionLimit) || long(n * sizeof(T)) > end - p) return false;
  t.Clear();
  if (n) {
    TEXT<T> copy;
    T* buffer = copy.Allocate(long(n), 0);
    if (!buffer) return false;
    memcpy(buffer, p, n * sizeof(T));
    t.Take(copy);
  }
  p += n * sizeof(T);
  return true;
}

// Probes the library in a child process so that its initialisers never run
// here; the child is killed when it takes longer than the time-out.
int ProbeInChild(const char16_t* path, PLGN_PROBE& out) {
  int pipes[2];
  if (pipe2(pipes, O_CLOEXEC) != 0) return 0;
  pid_t child = fork();
  if (child < 0) {
    close(pipes[0]);
    close(pipes[1]);
    return 0;
  }
  if (child == 0) {
    close(pipes[0]);
    PLGN_PROBE probe;
    int found = ProbePluginLibrary(path, probe);
    int xembed = probe.xembed;
    bool sent = WriteAll(pipes[1], &found, sizeof found) && WriteAll(pipes[1], &xembed, sizeof xembed) &&
                SendText(pipes[1], probe.name) && SendText(pipes[1], probe.description) &&
                SendText(pipes[1], probe.types);
    // _exit leaves without the exit handlers and stream buffers inherited from the parent, which
    // would otherwise run or be flushed twice.
    _exit(sent ? 0 : 1);
  }
  // The parent must give up its writing end, or read would not report the end of the data after
  // the child is gone and the loop would wait for the time-out.
  close(pipes[1]);
  TEXT<unsigned char> answer;
  long left = PluginProbeTimeoutMs;
  bool timedOut = false;
  for (;;) {
    pollfd p = {pipes[0], POLLIN, 0};
    long start = ClockMs();
    // The time-out covers the whole answer, not each piece: with 5000 ms allowed and 1200 spent on
    // the first piece, 3800 remain for the next.
    int ready = poll(&p, 1, int(left > 0 ? left : 0));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timedOut = true;
      break;
    }
    unsigned char buffer[4096];
    ssize_t r = read(pipes[0], buffer, sizeof buffer);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    if (answer.count + r > 3 * DescriptionLimit) {
      // Too long an answer is handled like a late one, so the child is killed below.
      timedOut = true;
      break;
    }
    answer.Append(buffer, r);
    left -= ClockMs() - start;
  }
  close(pipes[0]);
  if (timedOut) kill(child, SIGKILL);
  int status = 0;
  // The child is waited for even after a kill; otherwise it would stay as a zombie process.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
  const unsigned char* p = answer.data;
  const unsigned char* end = answer.data + answer.count;
  int found = 0, xembed = 0;
  if (end - p < long(2 * sizeof(int))) return 0;
  memcpy(&found, p, sizeof found);
  memcpy(&xembed, p + sizeof found, sizeof xembed);
  p += 2 * sizeof(int);
  out.xembed = xembed;
  // Bytes left over after the third text make the answer invalid, as does a library without types.
  // On failure out may be partly filled.
  return found && TakeText(p, end, out.name) && TakeText(p, end, out.description) && TakeText(p, end, out.types) &&
                 p == end && out.types.IsValid()
             ? 1
             : 0;
}

}  // namespace

// ---- probing ----------------------------------------------------------------------------------

int ProbePluginLibrary(const char16_t* path, PLGN_PROBE& out) {
  // Loads the library into the calling process, so its initialisers run there; ProbeInChild calls
  // this after the fork for that reason.
  out = PLGN_PROBE();
  TEXT<char> name;
  if (!path || !SystemName(TEXT<char16_t>(path), name)) return 0;
  void* library = dlopen(name.data, RTLD_LAZY | RTLD_LOCAL);
  if (!library) return 0;
  GET_VALUE getValue = reinterpret_cast<GET_VALUE>(dlsym(library, "NP_GetValue"));
  // Both entry points are optional. Without this one the name and description stay empty, and only
  // the types decide whether the probe succeeds.
  if (getValue) {
    char* text = nullptr;
    if (getValue(nullptr, VariableName, &text) == 0) DecodeAnswer(text, out.name);
    text = nullptr;
    if (getValue(nullptr, VariableDescription, &text) == 0) DecodeAnswer(text, out.description);
    int32_t xembed = 0;
    out.xembed = getValue(nullptr, VariableXembed, &xembed) == 0 && xembed ? 1 : 0;
  }
  GET_MIME_DESCRIPTION describe = reinterpret_cast<GET_MIME_DESCRIPTION>(dlsym(library, "NP_GetMIMEDescription"));
  if (describe) {
    const char* d = describe();
    long n = BoundedLength(d);
    if (n >= 1 && n <= DescriptionLimit) ParseMimeDescription(d, n, out.types);
  }
  // The strings belong to the library and may vanish with it, so they have all been decoded or
  // parsed into out by now.
  dlclose(library);
  return out.types.IsValid();
}

// ---- cards ---------------------------------------------------------------------------------

int PLGN_CARD::Configure(const char16_t* libraryPath, const TEXT<char16_t>& cache, const PLGN_PROBE* known) {
  types.Erase();
  format = 0;
  path.Clear();
  if (libraryPath) {
    long n = wstrlen(libraryPath);
    if (n > 0 && n <= 0xFFFFFF) path.Load(libraryPath, n);
  }
  // Links are resolved before the name and stamp are taken, so both describe the path the card
  // really keeps.
  if (path.IsValid()) ResolveFileLink(path);
  fileName.Load(AfterLastSlash(path.data));
  TEXT<char16_t> stamp;
  ReadStamp(path, stamp);
  if (fileName.IsEmpty()) return 0;

  TEXT<char16_t> text;
  PLGN_PROBE answers;
  if (!text.FromFile(cache.data)) text.Clear();
  int found = FindCacheRecord(text, fileName, stamp, answers);
  // With the text emptied, the file written below holds this record alone; other libraries get
  // theirs back as their cards are configured.
  if (found < 0) text.Clear();  // damaged: written anew
  if (found <= 0) {
    if (known)
      answers = *known;
    else
      ProbePluginLibrary(path.data, answers);
    // A library without types gets no record and is therefore probed again the next time, unless
    // the caller brings the answers.
    if (answers.types.IsEmpty()) return 0;
    AppendCacheRecord(text, fileName, stamp, answers);
    WriteCache(cache, text);
  }
  name = answers.name;
  description = answers.description;
  AddTypes(answers.types);
  // A Java applet format takes precedence over the library's XEmbed answer.
  hostFlags = format == FormatJavaApplet ? uint32_t(JavaHostFlags) : answers.xembed ? uint32_t(XembedHostFlags) : 0u;
  return types.IsValid();
}

// ---- the registry --------------------------------------------------------------------------

void PLGN_RGST::Erase() {
  lock.On();
  cards.Erase();
  lock.Off();
}

int PLGN_RGST::Configure() {
  TEXT<char16_t> plugins(System.executableFolder);
  plugins.Append(u"plg/");
  return Configure(plugins.data, Global.dataFolder.data);
}

int PLGN_RGST::Configure(const char16_t* libraryFolder, const char16_t* dataFolder) {
  lock.On();
  cards.Erase();
  folder.Load(libraryFolder);
  if (folder.IsValid() && folder.data[folder.count - 1] != '/') folder.Append('/');
  TEXT<char> system;
  // The cache lies beside the libraries when that folder can be written, otherwise in the data
  // folder; without a data folder it keeps the library folder's path.
  bool writable = SystemName(folder, system) && access(system.data, W_OK) == 0;
  cacheFile.Load(writable || !dataFolder ? folder.data : dataFolder);
  if (cacheFile.IsValid() && cacheFile.data[cacheFile.count - 1] != '/') cacheFile.Append('/');
  cacheFile.Append(CacheName);
  lock.Off();

  LIST<TEXT<char16_t> > found;
  DIR* dir = system.IsValid() ? opendir(system.data) : nullptr;
  if (dir) {
    while (dirent* entry = readdir(dir)) {
      if (!IsLibraryName(entry->d_name)) continue;
      TEXT<char> full(system);
      full.Append(entry->d_name);
      struct stat st;
      // lstat does not follow links, so a symbolic link in the folder is skipped even when it
      // leads to a regular file.
      if (lstat(full.data, &st) != 0 || !S_ISREG(st.st_mode)) continue;
      TEXT<char16_t> path;
      if (UNCD::DecodeFileName(reinterpret_cast<const unsigned char*>(full.data), full.count, path))
        found.AppendItem(&path);
    }
    closedir(dir);
  }
  // A fixed order, whatever the folder's.
  found.Sort([](const TEXT<char16_t>& a, const TEXT<char16_t>& b, unsigned) {
    // Names compare unit by unit, and a name that begins another comes first. The order matters
    // because FindPlugin returns the first card with a matching type.
    long n = a.count < b.count ? a.count : b.count;
    for (long i = 0; i < n; ++i)
      if (a.data[i] != b.data[i]) return int(a.data[i]) - int(b.data[i]);
    return int(a.count - b.count);
  });
  for (auto it = found.Top(); it; ++it) RegisterPlugin(it->data);
  lock.On();
  int any = cards.IsValid();
  lock.Off();
  return any;
}

PLGN_CARD* PLGN_RGST::RegisterPlugin(const char16_t* path, const PLGN_PROBE* known) {
  if (!path) return nullptr;
  lock.On();
  // Names are compared without their folders, so a second library of the same name is refused
  // wherever it lies.
  if (HavePlugin(AfterLastSlash(path))) {
    lock.Off();
    return nullptr;
  }
  // The card is configured in its place in the list and taken out again if that fails. The lock is
  // held throughout, probing included, so other threads do not meet a half-made card but may have
  // to wait.
  PLGN_CARD* card = cards.AppendItem(nullptr);
  if (card && !card->Configure(path, cacheFile, known)) {
    cards.RemoveNode(cards.GetNodeOf(card));
    card = nullptr;
  }
  lock.Off();
  return card;
}

int PLGN_RGST::HavePlugin(const char16_t* fileName) {
  if (!fileName) return 0;
  TEXT<char16_t> wanted(fileName);
  lock.On();
  int have = 0;
  for (auto it = cards.Top(); it && !have; ++it) have = it->fileName == wanted;
  lock.Off();
  return have;
}

PLGN_CARD* PLGN_RGST::FindPlugin(unsigned format, const char* mimeType) {
  // The format counts only when no MIME type is given; if it has none either, there is no answer.
  if (!mimeType) mimeType = FormatToMime(format);
  if (!mimeType) return nullptr;
  lock.On();
  PLGN_CARD* answer = nullptr;
  for (auto card = cards.Top(); card && !answer; ++card)
    for (auto type = card->types.Top(); type; ++type)
      if (RawMatch(type->data, mimeType)) {
        answer = card;
        break;
      }
  lock.Off();
  return answer;
}

// The path must equal the resolved one the card keeps. PORT::Activate asks this before it starts a
// host.
int PLGN_RGST::HoldsLibrary(const TEXT<char16_t>& path) {
  if (path.count <= 0) return 0;
  lock.On();
  int held = 0;
  for (auto card = cards.Top(); card && !held; ++card) held = card->path == path;
  lock.Off();
  return held;
}

int PLGN_RGST::ImportPlugin(const char16_t* path, const char16_t* origin) {
  TEXT<char> source;
  if (!path || !SystemName(TEXT<char16_t>(path), source)) return 0;
  // stat follows links, so the checks concern the file itself. The mask 022 picks the write bits
  // of group and others: mode 0644 passes, 0664 does not.
  struct stat st;
  // Only a regular file of the user's own that no one else may change.
  if (stat(source.data, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 022))
    return 0;
  const char16_t* fileName = AfterLastSlash(path);
  // A registered library is never replaced under its users.
  if (!fileName[0] || HavePlugin(fileName)) return 0;
  // Without a confirmation callback nothing is imported. The question comes before the probe
  // because probing already runs the library's code.
  if (!PluginImportConfirm || !PluginImportConfirm(fileName, origin ? origin : u"")) return 0;
  PLGN_PROBE probe;
  if (!ProbeInChild(path, probe)) return 0;

  lock.On();
  TEXT<char16_t> destination(folder);
  lock.Off();
  destination.Append(fileName);
  TEXT<char16_t> temporary(folder);
  // The staged copy lies in the same folder, so the rename stays within one file system, and its
  // leading dot and ".part" ending keep IsLibraryName from taking a leftover for a library.
  temporary.Append(u".").Append(fileName).Append(u".part");
  TEXT<char> to, staged;
  if (!SystemName(destination, to) || !SystemName(temporary, staged)) return 0;
  // A library that is mapped keeps its old file: the copy arrives by rename.
  if (!CopyFile(path, temporary.data)) {
    unlink(staged.data);
    return 0;
  }
  chmod(staged.data, 0755);
  if (rename(staged.data, to.data) != 0) {
    unlink(staged.data);
    return 0;
  }
  // Passing the probe's answers spares the card from loading the library into this process.
  return RegisterPlugin(destination.data, &probe) ? 1 : 0;
}
