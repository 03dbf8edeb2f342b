// Processes, default applications and openers. Programs are started with an
// argument vector, never through a shell; default applications come from the
// freedesktop files (mimeapps.list, the shared MIME globs, .desktop entries).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <ctime>

#include <utility>

#include "core/FormatCodes.h"
#include "core/Unicode.h"
#include "sys/FileScan.h"
#include "sys/Opener.h"
#include "sys/System.h"

namespace {

// Children started here that no one waits for: reaped at the next launch.
LOCK ChildLock;
const int ChildSlots = 256;
pid_t Children[ChildSlots];

void ReapChildren() {
  ChildLock.On();
  for (pid_t& pid : Children)
    if (pid > 0) {
      pid_t r = waitpid(pid, nullptr, WNOHANG);
      if (r == pid || (r < 0 && errno == ECHILD)) pid = 0;
    }
  ChildLock.Off();
}

void NoteChild(pid_t pid) {
  ChildLock.On();
  for (pid_t& slot : Children)
    if (slot == 0) {
      slot = pid;
      break;
    }
  ChildLock.Off();
}

void ForgetChild(pid_t pid) {
  ChildLock.On();
  for (pid_t& slot : Children)
    if (slot == pid) slot = 0;
  ChildLock.Off();
}

void Sleep(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {}
}

// Waits at most ms for the child; its exit status, or -2 while it still runs.
int WaitChild(pid_t pid, long ms) {
  for (long waited = 0;; waited += 20) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      ForgetChild(pid);
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }
    if (r < 0) return errno == ECHILD ? 0 : -1;
    if (waited >= ms) return -2;
    Sleep(20);
  }
}

// Starts program with argv (UTF-8, null-ended) in folder; the child's id, or 0
// when it could not be made or the program could not be executed.
pid_t Spawn(char* const* argv, const char* folder) {
  ReapChildren();
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return 0;
  pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    if (folder && folder[0] && chdir(folder) != 0) {
    }
    execvp(argv[0], argv);
    int error = errno;
    ssize_t w = write(report[1], &error, sizeof error);
    (void)w;
    _exit(-1);
  }
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    return 0;
  }
  int error = 0;
  ssize_t n;
  do n = read(report[0], &error, sizeof error);  // closed by a successful exec
  while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n > 0) {
    waitpid(pid, nullptr, 0);
    return 0;
  }
  NoteChild(pid);
  return pid;
}

// Calls f(item, length) for each non-empty item of a colon-separated list
// until f returns true; true when it did.
template<class F> bool EachListItem(const char* list, F f) {
  for (const char* p = list;;) {
    const char* colon = strchr(p, ':');
    long n = colon ? long(colon - p) : long(strlen(p));
    if (n > 0 && f(p, n)) return true;
    if (!colon) return false;
    p = colon + 1;
  }
}

// Reads the key=value lines of one [group] of a desktop-style file, calling
// f(key, value) for each (the key trimmed, the value left-trimmed); blank and
// comment lines are skipped. True when the file has the group.
template<class F> bool ReadGroup(const char16_t* path, const char* group, F f) {
  TEXT<char> text;
  if (!text.FromFile(path)) return false;
  bool inGroup = false, seen = false;
  for (long pos = 0; pos < text.count;) {
    long end = text.Find('\n', pos);
    if (end < 0) end = text.count;
    TEXT<char> line(text.data + pos, end - pos);
    line.FullTrim();
    pos = end + 1;
    if (line.IsEmpty() || line.data[0] == '#') continue;
    if (line.data[0] == '[') {
      inGroup = line == group;
      seen = seen || inGroup;
      continue;
    }
    if (!inGroup) continue;
    long eq = line.Find('=');
    if (eq <= 0) continue;
    TEXT<char> key(line.data, eq), value(line.data + eq + 1);
    key.Trim();
    value.LeftTrim();
    f(key, value);
  }
  return seen;
}

// Whether a regular file can be executed.
bool IsRunnable(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

// A program name looked up in "PATH" unless it holds a '/'.
bool FindProgram(const TEXT<char>& program, TEXT<char>& path) {
  if (program.IsEmpty()) return false;
  if (program.Find('/') >= 0) {
    path = program;
    return IsRunnable(path.data);
  }
  const char* search = getenv("PATH");
  if (!search) search = "/usr/local/bin:/usr/bin:/bin";
  if (EachListItem(search, [&](const char* p, long n) {
        path.Load(p, n);
        if (path.data[n - 1] != '/') path.Append('/');
        path.Append(program);
        return IsRunnable(path.data);
      }))
    return true;
  path.Clear();
  return false;
}

// The keys of a .desktop file's main group that the openers need.
struct DESKTOP_ENTRY {
  TEXT<char> name, exec, icon, type;
  bool hidden = false;
};

bool ReadDesktopEntry(const char16_t* path, DESKTOP_ENTRY& entry) {
  return ReadGroup(path, "[Desktop Entry]", [&](TEXT<char>& key, TEXT<char>& value) {
    if (key == "Name") entry.name = std::move(value);
    else if (key == "Exec") entry.exec = std::move(value);
    else if (key == "Icon") entry.icon = std::move(value);
    else if (key == "Type") entry.type = std::move(value);
    else if ((key == "Hidden" || key == "NoDisplay") && value == "true") entry.hidden = true;
  });
}

// The program of an Exec line: its first word (quotes honoured), found in "PATH".
bool ExecProgram(const TEXT<char>& exec, TEXT<char16_t>& program) {
  TEXT<char> word;
  long i = 0;
  while (i < exec.count && exec.data[i] == ' ') ++i;
  if (i < exec.count && exec.data[i] == '"') {
    for (++i; i < exec.count && exec.data[i] != '"'; ++i) {
      if (exec.data[i] == '\\' && i + 1 < exec.count) ++i;
      word.Append(exec.data[i]);
    }
  } else {
    while (i < exec.count && exec.data[i] != ' ') word.Append(exec.data[i++]);
  }
  TEXT<char> path;
  if (!FindProgram(word, path)) return false;
  DecodePath(path.data, path.count, program);
  return program.IsValid();
}

// The words of an Exec line, quotes and their escapes honoured.
void ExecWords(const TEXT<char>& exec, LIST<TEXT<char> >& words) {
  long i = 0;
  for (;;) {
    while (i < exec.count && exec.data[i] == ' ') ++i;
    if (i >= exec.count) return;
    TEXT<char> word;
    if (exec.data[i] == '"') {
      for (++i; i < exec.count && exec.data[i] != '"'; ++i) {
        if (exec.data[i] == '\\' && i + 1 < exec.count) ++i;
        word.Append(exec.data[i]);
      }
      ++i;
    } else {
      while (i < exec.count && exec.data[i] != ' ') word.Append(exec.data[i++]);
    }
    words.AppendItem(&word);
  }
}

// An environment folder list with its default, each ending in '/'.
void FolderList(const char* variable, const char* fallback, LIST<TEXT<char> >& folders) {
  const char* value = getenv(variable);
  if (!value || !value[0]) value = fallback;
  EachListItem(value, [&](const char* p, long n) {
    if (p[0] == '/') {
      TEXT<char> folder(p, n);
      if (folder.count != n) return false;  // no memory for it
      if (folder.data[n - 1] != '/') folder.Append('/');
      folders.AppendItem(&folder);
    }
    return false;
  });
}

// $XDG_CONFIG_HOME (else ~/.config/) or $XDG_DATA_HOME (else ~/.local/share/).
bool HomeFolder(const char* variable, const char* fallback, TEXT<char>& folder) {
  const char* value = getenv(variable);
  if (value && value[0] == '/') {
    folder.Load(value);
  } else {
    const char* home = getenv("HOME");
    if (!home || !home[0]) return false;
    folder.Load(home);
    if (folder.IsEmpty()) return false;
    if (folder.data[folder.count - 1] != '/') folder.Append('/');
    folder.Append(fallback);
  }
  if (folder.IsEmpty()) return false;
  if (folder.data[folder.count - 1] != '/') folder.Append('/');
  return true;
}

// The data folders, the user's first.
void DataFolders(LIST<TEXT<char> >& folders) {
  TEXT<char> home;
  if (HomeFolder("XDG_DATA_HOME", ".local/share/", home)) folders.AppendItem(&home);
  FolderList("XDG_DATA_DIRS", "/usr/local/share/:/usr/share/", folders);
}

// The .desktop file of an id in the applications folders; empty when none.
void FindDesktopFile(const TEXT<char>& id, LIST<TEXT<char> >& dataFolders,
                     TEXT<char16_t>& path) {
  path.Clear();
  if (id.IsEmpty() || id.Find('/') >= 0) return;
  for (auto it = dataFolders.Top(); it; ++it) {
    TEXT<char> candidate(*it);
    candidate.Append("applications/").Append(id);
    if (access(candidate.data, R_OK) == 0) {
      DecodePath(candidate.data, candidate.count, path);
      return;
    }
  }
}

struct MIME_APP {
  TEXT<char> mime;
  TEXT<char> desktop;  // the default application's .desktop id list
  bool operator==(const MIME_APP& o) const { return mime == o.mime; }
};

// The chosen defaults of mimeapps.list, and the applications each installed
// .desktop file declares (mimeinfo.cache), read for types without a default.
constexpr const char* DefaultsGroup = "[Default Applications]";
constexpr const char* CacheGroup = "[MIME Cache]";

// The type-to-applications lines of one group of a file; a type already
// known keeps its earlier (more important) entry.

void ReadAssociations(const TEXT<char>& file, const char* group, LIST<MIME_APP>& defaults) {
  TEXT<char16_t> wide;
  DecodePath(file.data, file.count, wide);
  ReadGroup(wide.data, group, [&](TEXT<char>& key, TEXT<char>& value) {
    MIME_APP item;
    item.mime = std::move(key);
    item.desktop = std::move(value);
    if (!defaults.GetNodeAs(&item)) defaults.AppendItem(&item);
  });
}

}  // namespace

// ---- processes ----------------------------------------------------------------

int SYST::LaunchProcess(const char16_t* program, const char16_t** arguments,
                        const char16_t* folder) {
  if (!program || !program[0]) return 0;
  int count = 1;
  if (arguments)
    while (arguments[count - 1]) ++count;
  TEXT<char>* texts = new (std::nothrow) TEXT<char>[size_t(count)];
  char** argv = new (std::nothrow) char*[size_t(count) + 1];
  pid_t pid = 0;
  if (texts && argv) {
    // Arguments are bytes to the system: file names in them keep their bytes.
    EncodePath(program, texts[0]);
    for (int i = 1; i < count; ++i) EncodePath(arguments[i - 1], texts[i]);
    for (int i = 0; i < count; ++i) argv[i] = texts[i].data;
    argv[count] = nullptr;
    TEXT<char> where;
    EncodePath(folder, where);
    if (texts[0].IsValid()) pid = Spawn(argv, where.IsValid() ? where.data : nullptr);
  }
  delete[] argv;
  delete[] texts;
  return int(pid);
}

int SYST::TerminateProcess(int process, int grace) {
  if (process <= 0) return -1;
  long polls = grace > 0 ? (grace + 49) / 50 : 0;
  for (long i = 0;; ++i) {
    pid_t r = waitpid(process, nullptr, WNOHANG);
    // Gone already (or no child of ours): its number may be another's now.
    if (r == process || (r < 0 && errno == ECHILD)) {
      ForgetChild(process);
      return process;
    }
    if (i >= polls) break;
    Sleep(50);
  }
  return kill(process, SIGTERM);  // reaped by a later launch
}

int SYST::OpenStandardTarget(const char16_t* target) {
  if (!target || !target[0]) return 0;
  TEXT<char> name;
  if (!EncodePath(target, name)) return 0;
  if (name.data[0] == '-') name.Prepend("./");  // never read as an option
  char opener[] = "xdg-open";
  char* argv[] = {opener, name.data, nullptr};
  pid_t pid = Spawn(argv, nullptr);
  if (!pid) return 0;
  int status = WaitChild(pid, 2000);
  return status == 0 || status == -2 ? 1 : 0;
}

int SYST::OpenTerminal(const char16_t* folder) {
  TEXT<char> where;
  EncodePath(folder, where);
  char terminal[] = "x-terminal-emulator";
  char* argv[] = {terminal, nullptr};
  return Spawn(argv, where.IsValid() ? where.data : nullptr) ? 1 : 0;
}

// ---- openers ----------------------------------------------------------------------

int SYST::LoadStandardOpeners(LIST<OPNR>& openers) {
  LIST<TEXT<char> > data;
  DataFolders(data);

  // Default application per MIME type, the most important file first.
  LIST<MIME_APP> defaults;
  TEXT<char> file;
  if (HomeFolder("XDG_CONFIG_HOME", ".config/", file))
    ReadAssociations(file.Append("mimeapps.list"), DefaultsGroup, defaults);
  LIST<TEXT<char> > config;
  FolderList("XDG_CONFIG_DIRS", "/etc/xdg/", config);
  for (auto it = config.Top(); it; ++it)
    ReadAssociations(file.Load(*it).Append("mimeapps.list"), DefaultsGroup, defaults);
  for (auto it = data.Top(); it; ++it)
    ReadAssociations(file.Load(*it).Append("applications/mimeapps.list"), DefaultsGroup, defaults);
  for (auto it = data.Top(); it; ++it)
    ReadAssociations(file.Load(*it).Append("applications/mimeinfo.cache"), CacheGroup, defaults);
  if (!defaults.IsValid()) return openers.IsValid();

  // The suffixes of each type, from the shared MIME globs.
  for (auto folder = data.Top(); folder; ++folder) {
    TEXT<char16_t> globs;
    TEXT<char> name(*folder);
    name.Append("mime/globs2");
    DecodePath(name.data, name.count, globs);
    TEXT<char> text;
    if (!text.FromFile(globs.data)) continue;
    for (long pos = 0; pos < text.count;) {
      long end = text.Find('\n', pos);
      if (end < 0) end = text.count;
      TEXT<char> line(text.data + pos, end - pos);
      pos = end + 1;
      // weight:type:pattern[:flags]
      long a = line.Find(':'), b = a >= 0 ? line.Find(':', a + 1) : -1;
      if (line.IsEmpty() || line.data[0] == '#' || a < 0 || b < 0) continue;
      long c = line.Find(':', b + 1);
      if (c < 0) c = line.count;
      MIME_APP key;
      key.mime.Load(line.data + a + 1, b - a - 1);
      TEXT<char> pattern(line.data + b + 1, c - b - 1);
      if (pattern.count < 3 || pattern.data[0] != '*' || pattern.data[1] != '.') continue;
      TEXT<char> suffix(pattern.data + 2, pattern.count - 2);
      if (suffix.count > 9 || suffix.Find('-') >= 0 || suffix.Find('_') >= 0 ||
          suffix.Find('*') >= 0 || suffix.Find('[') >= 0 || suffix.Find('?') >= 0 ||
          suffix.Find('.') >= 0)
        continue;
      auto node = defaults.GetNodeAs(&key);
      if (!node) continue;
      // The first listed application that is installed.
      const TEXT<char>& ids = node->item.desktop;
      for (long p = 0; p < ids.count;) {
        long semi = ids.Find(';', p);
        if (semi < 0) semi = ids.count;
        TEXT<char> id(ids.data + p, semi - p);
        id.FullTrim();
        p = semi + 1;
        TEXT<char16_t> path;
        FindDesktopFile(id, data, path);
        DESKTOP_ENTRY entry;
        OPNR opener;
        TEXT<char16_t> program;
        if (path.IsEmpty() || !ReadDesktopEntry(path.data, entry) || !ExecProgram(entry.exec, program))
          continue;
        // The .desktop file itself, so the whole Exec line (its options too) runs.
        opener.application = std::move(path);
        opener.type.Load(suffix.data, suffix.count);
        UNCD::DecodeUtf8(reinterpret_cast<unsigned char*>(entry.name.data), int(entry.name.count),
                         opener.name);
        if (opener.name.IsEmpty()) opener.name.Load(id.data, id.count);
        openers.AppendItem(&opener);
        break;
      }
    }
  }
  return openers.IsValid();
}

int SYST::LoadPublicApplications(LIST<WTKV>& applications) {
  LIST<TEXT<char> > data;
  DataFolders(data);
  for (auto folder = data.Top(); folder; ++folder) {
    TEXT<char> name(*folder);
    name.Append("applications/");
    TEXT<char16_t> wide;
    DecodePath(name.data, name.count, wide);
    FILE_SCAN scan;
    if (!scan.Open(wide.data, u"*.desktop", FILE_SCAN::Files | FILE_SCAN::SkipHidden)) continue;
    FILE_DSCR entry;
    while (scan.FindNext(entry)) {
      WTKV item;
      // The .desktop file stands for the application: its whole Exec line runs.
      if (IsExecutableWrapper(entry.path.data) &&
          ReadExecutableWrapper(entry.path.data, item.key, item.value)) {
        item.value = entry.path;
        applications.AppendItem(&item);
      }
    }
  }
  return applications.IsValid();
}

int SYST::IsExecutableWrapper(const char16_t* path) {
  if (!path) return 0;
  long segment = 0, dot = -1, i = 0;
  for (; path[i] && path[i] != '?'; ++i) {
    if (path[i] == '/') {
      segment = i + 1;
      dot = -1;
    } else if (path[i] == '.' && i != segment) {
      dot = i;
    }
  }
  if (dot < 0) return 0;
  TEXT<char16_t> extension(path + dot + 1, i - dot - 1);
  return extension == u"desktop" ? 1 : 0;
}

int SYST::ReadExecutableWrapper(const char16_t* path, TEXT<char16_t>& name,
                                TEXT<char16_t>& executable) {
  DESKTOP_ENTRY entry;
  TEXT<char16_t> program;
  if (!path || !ReadDesktopEntry(path, entry) || entry.hidden ||
      (entry.type.IsValid() && entry.type != "Application") || !ExecProgram(entry.exec, program))
    return 0;
  TEXT<char16_t> shown;
  UNCD::DecodeUtf8(reinterpret_cast<unsigned char*>(entry.name.data), int(entry.name.count), shown);
  if (shown.IsEmpty()) {
    TEXT<char16_t> full(path);
    long slash = full.FindLast('/');
    shown.Load(full.data + slash + 1);
  }
  name = std::move(shown);
  executable = std::move(program);
  return 1;
}

int SYST::ReadExecutableCommand(const char16_t* path, LIST<TEXT<char16_t> >& words) {
  DESKTOP_ENTRY entry;
  TEXT<char16_t> program;
  if (!path || !ReadDesktopEntry(path, entry) || entry.hidden ||
      (entry.type.IsValid() && entry.type != "Application") || !ExecProgram(entry.exec, program))
    return 0;
  LIST<TEXT<char> > raw;
  ExecWords(entry.exec, raw);
  words.Erase();
  words.AppendItem(&program);
  bool first = true;
  for (auto w = raw.Top(); w; ++w) {
    if (first) {
      first = false;
      continue;
    }
    TEXT<char16_t> word;
    DecodePath(w->data, w->count, word);
    words.AppendItem(&word);
  }
  return 1;
}

int SYST::DetectStandardOpener(const char16_t* suffix, TEXT<char16_t>& program) {
  unsigned code = SuffixToFormat(suffix);
  if (!code) return 0;
  const char* variable = nullptr;
  if (code & FormatTextual) variable = "EDITOR";
  else if (code & FormatPicture) variable = "VIEWER";
  else if (code & FormatArchive) variable = "PACKER";
  const char* value = variable ? getenv(variable) : nullptr;
  if (!value) return 0;
  DecodePath(value, long(strlen(value)), program);
  return program.IsValid() ? 1 : 0;
}

int SYST::DetectStandardMailer(TEXT<char16_t>&) { return 0; }

int SYST::DetectMimeSuffix(const char16_t* mime, TEXT<char16_t>& suffix) {
  suffix.Clear();
  if (!mime || !mime[0]) return 0;
  TEXT<char> narrow;
  for (const char16_t* p = mime; *p; ++p) {
    if (*p > 127) return 0;
    narrow.Append(int(*p));
  }
  const char16_t* found = FormatToSuffix(MimeToFormat(narrow.data));
  if (!found) return 0;
  suffix.Load(found);
  return 1;
}

int SYST::ReadProcessOutput(const char* const* argv, TEXT<char>& out, long limit) {
  out.Clear();
  if (!argv || !argv[0]) return -1;
  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0) return -1;
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    close(channel[0]);
    close(channel[1]);
    return -1;
  }
  ReapChildren();
  pid_t pid = fork();
  if (pid == 0) {
    close(channel[0]);
    close(report[0]);
    dup2(channel[1], 1);  // the copy on 1 stays open through exec
    execvp(argv[0], const_cast<char* const*>(argv));
    int error = errno;
    ssize_t w = write(report[1], &error, sizeof error);
    (void)w;
    _exit(-1);
  }
  close(channel[1]);
  close(report[1]);
  if (pid < 0) {
    close(channel[0]);
    close(report[0]);
    return -1;
  }
  int error = 0;
  ssize_t n;
  do n = read(report[0], &error, sizeof error);
  while (n < 0 && errno == EINTR);
  close(report[0]);
  bool failed = n > 0;
  char buffer[4096];
  while (!failed) {
    ssize_t r = read(channel[0], buffer, sizeof buffer);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    long room = limit - out.count;
    if (room > 0) out.Append(buffer, r < room ? long(r) : room);
  }
  close(channel[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (failed) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
