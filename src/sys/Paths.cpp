// Paths and file utilities.
#include <utility>

#include "sys/Paths.h"
#include "sys/FileCopy.h"

#include <pcre.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

#include "core/Spawner.h"
#include "core/Unicode.h"
#include "core/Uri.h"
#include "sys/FileScan.h"
#include "sys/System.h"

// ---- helpers ------------------------------------------------------------------

bool EncodePath(const char16_t* path, TEXT<char>& out) {
  // Cleared first, so a refused path leaves no old text in out.
  out.Clear();
  if (!path || !path[0]) return false;
  return UNCD::EncodeFileName(path, wstrlen(path), out);
}

void DecodePath(const char* path, long n, TEXT<char16_t>& out) {
  out.Clear();
  if (!path || n <= 0) return;
  UNCD::DecodeFileName(reinterpret_cast<const unsigned char*>(path), n, out);
}

long MillisecondsSinceStart() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  return (long(now.tv_sec) - System.startTime) * 1000 + long(now.tv_usec) / 1024;
}

static bool Exists8(const char* path) {
  struct stat st;
  // lstat looks at the link itself, so a link whose target is gone still counts as existing.
  return lstat(path, &st) == 0;
}

// ---- REXP ----------------------------------------------------------------------

REXP::~REXP() { Free(); }

namespace {

enum { JitStackStart = 32 * 1024, JitStackLimit = 16 * 1024 * 1024 };

// Each thread's stack for the machine code, made on first use and growing as
// a deep match needs, so long inputs match as the interpreter would without
// its recursion on the thread's own stack.
struct JIT_STACK {
  pcre16_jit_stack* stack = nullptr;
  // Runs when the owning thread ends, since the object is thread_local.
  ~JIT_STACK() {
    if (stack) pcre16_jit_stack_free(stack);
  }
};

pcre16_jit_stack* ThreadJitStack(void*) {
  thread_local JIT_STACK own;
  if (!own.stack) own.stack = pcre16_jit_stack_alloc(JitStackStart, JitStackLimit);
  // PCRE calls this at the start of a match. If the allocation failed, null makes it fall back to
  // its small built-in stack.
  return own.stack;
}

// The pattern's study, compiled to machine code when PCRE has a JIT (without
// one the flag is ignored and the study alone is kept).
pcre16_extra* Study(real_pcre16* pattern) {
  const char* error = nullptr;
  pcre16_extra* study = pcre16_study(pattern, PCRE_STUDY_JIT_COMPILE, &error);
  // A null study is not a failure: PCRE may find nothing worth recording, and matching works
  // without one.
  if (study) pcre16_assign_jit_stack(study, ThreadJitStack, nullptr);
  return study;
}

// A match that outgrows even the largest stack is no match.
int Run(real_pcre16* pattern, pcre16_extra* study, const char16_t* units, int n, int start, int* vector,
        int size) {
  return pcre16_exec(pattern, study, reinterpret_cast<PCRE_SPTR16>(units), n, start, 0, vector, size);
}

}  // namespace

// Leaves the object as empty as a new one, so it can be called twice and Configure can follow.
void REXP::Free() {
  if (study) pcre16_free_study(study);
  study = nullptr;
  if (pattern) pcre16_free(pattern);
  pattern = nullptr;
  delete[] vector;
  vector = nullptr;
  size = 0;
}

// The old pattern goes before the new one is compiled, so after a failure Matches returns 0 and
// Execute -1 instead of using a stale expression.
int REXP::Configure(const char16_t* expression, int options) {
  if (study) pcre16_free_study(study);
  study = nullptr;
  if (pattern) pcre16_free(pattern);
  pattern = nullptr;
  if (!expression) return 0;
  pattern = pcre16_compile(reinterpret_cast<PCRE_SPTR16>(expression), options, &error, &offset,
                           nullptr);
  if (!pattern) return 0;
  study = Study(pattern);
  int groups = 0;
  if (pcre16_fullinfo(pattern, nullptr, PCRE_INFO_CAPTURECOUNT, &groups) != 0) groups = 0;
  // PCRE wants three ints for the whole match and for each group: two groups need 3 * (2 + 1) = 9.
  // The first two thirds receive start and end offsets, the last third is its workspace.
  int wanted = 3 * (groups + 1);
  // The vector is kept when the new pattern needs the same size.
  if (!vector || wanted != size) {
    delete[] vector;
    vector = new (std::nothrow) int[size_t(wanted)];
    size = vector ? wanted : 0;
  }
  return pattern && vector ? 1 : 0;
}

int REXP::Matches(const char16_t* units, long n) {
  if (!pattern || !vector || !units) return 0;
  // A negative length means the text is zero-terminated.
  if (n < 0) n = wstrlen(units);
  if (n > 0x7FFFFFFF) return 0;
  // A result of 0 is also a match, one with more groups than the vector could hold; failures are
  // negative.
  return Run(pattern, study, units, int(n), 0, vector, size) >= 0 ? 1 : 0;
}

int REXP::Execute(const char16_t* units, long n, long start) {
  if (!pattern || !vector || !units || n < 0 || n > 0x7FFFFFFF || start < 0 || start > n) return -1;
  // The start goes in as an offset, not as a moved pointer, so '^' and lookbehind still see the
  // text before it, and the resulting offsets count from units.
  int rc = Run(pattern, study, units, int(n), int(start), vector, size);
  return rc == 0 ? size / 3 : rc;  // 0: the vector was too small for every group
}

// Turns "*.tx?" into "^.*\.tx.$"; the anchors make the pattern cover the whole name. One input
// unit can become two, so out needs room for twice the pattern's length plus three units. A null
// pattern gives "^$".
void WildcardsToExpression(const char16_t* pattern, char16_t* out) {
  long k = 0;
  out[k++] = '^';
  bool inSet = false;
  for (const char16_t* p = pattern; p && *p; ++p) {
    char16_t c = *p;
    // Inside brackets units are copied as they are, so '*', '?' and '.' stay literal members of
    // the set.
    if (inSet) {
      out[k++] = c;
      if (c == ']') inSet = false;
    } else if (c == '[') {
      out[k++] = c;
      inSet = true;
    } else if (c == '*') {
      out[k++] = '.';
      out[k++] = '*';
    } else if (c == '?') {
      out[k++] = '.';
    } else if (c == '.') {
      out[k++] = '\\';
      out[k++] = '.';
    } else {
      out[k++] = c;
    }
  }
  out[k++] = '$';
  out[k] = 0;
}

// ---- paths ----------------------------------------------------------------------

int ExpandPath(TEXT<char16_t>& path) {
  TEXT<char> name;
  if (!EncodePath(path.data, name)) {
    path.Clear();
    return 0;
  }
  // Resolved without changing the process's folder.
  char* real = realpath(name.data, nullptr);
  struct stat st;
  // Just an existing folder passes. realpath allocates its result, which is freed on both ways
  // out; free accepts null.
  if (!real || stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
    free(real);
    path.Clear();
    return 0;
  }
  DecodePath(real, long(strlen(real)), path);
  free(real);
  if (path.IsEmpty()) return 0;
  // The root already ends in '/', other resolved folders don't.
  if (path.data[path.count - 1] != '/') path.Append('/');
  return 1;
}

int FindFileNode(const char16_t* path) {
  TEXT<char> name;
  return EncodePath(path, name) && Exists8(name.data) ? 1 : 0;
}

// Puts a counter before the suffix: an existing "a/b.txt" becomes "a/b[#2].txt", a missing one
// "a/b[#1].txt". A marker already there is counted on, so "b[#7].txt" gives "b[#8].txt". If 1000
// candidates are all taken it returns 0, and path then holds the last one tried.
int DuplicatePath(TEXT<char16_t>& path) {
  if (path.IsEmpty()) return 0;
  long segment = 0, dot = -1, end = 0;
  for (; end < path.count && path.data[end] != '?'; ++end) {
    if (path.data[end] == '/') {
      segment = end + 1;
      // A dot in a folder's name is no suffix, so each '/' forgets it. A dot that opens a segment
      // is not taken either: ".profile" gets its counter at the end.
      dot = -1;
    } else if (path.data[end] == '.' && end != segment) {
      dot = end;
    }
  }
  long insert = dot >= 0 ? dot : path.count;
  long counter = FindFileNode(path.data) ? 1 : 0;
  long markerStart = insert;
  // The shortest marker, such as "[#7]", takes four units, and at least one unit must stand before
  // it.
  if (insert > 4 && path.data[insert - 1] == ']') {
    long d = insert - 2;
    long value = 0, scale = 1;
    // Reads the digits from right to left, so scale grows with each step; digits beyond the eighth
    // are not added.
    while (d >= 0 && IsDigit(path.data[d])) {
      if (scale < 100000000) value += (path.data[d] - '0') * scale;
      scale *= 10;
      --d;
    }
    // Requires at least one digit between "[#" and "]"; otherwise the brackets stay part of the
    // name.
    if (d < insert - 2 && d >= 1 && path.data[d] == '#' && path.data[d - 1] == '[') {
      markerStart = d - 1;
      counter = value;
    }
  }
  // Both parts are taken out before the loop, because path is overwritten on every try.
  TEXT<char16_t> head(path.data, markerStart), tail(path.data + insert, path.count - insert);
  for (int i = 0; i < 1000; ++i) {
    ++counter;
    char16_t digits[21];
    Stringize(counter, digits);
    path.Load(head).Append(u"[#").Append(digits).Append(u"]").Append(tail);
    if (!FindFileNode(path.data)) return 1;
  }
  return 0;
}

// On success the file exists, empty and closed, and the caller has to remove it.
int MakeTemporaryPath(TEXT<char16_t>& path) {
  TEXT<char16_t> folder;
  if (!SYST::LayTemporaryFolder(folder)) return 0;
  unsigned thread = unsigned((unsigned long)pthread_self());
  for (int attempt = 0; attempt < 100; ++attempt) {
    TEXT<char16_t> name;
    name.Format(u"_tmp%08x%08x%08x", thread, unsigned(MillisecondsSinceStart()),
                unsigned(random()));
    path.Load(folder).Append(name);
    TEXT<char> name8;
    if (!EncodePath(path.data, name8)) return 0;
    // Made here, exclusively, so no one else can own or plant this name.
    int fd = open(name8.data, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      return 1;
    }
    // Another name helps just when this one was taken; other errors would come back.
    if (errno != EEXIST) break;
  }
  path.Clear();
  return 0;
}

// Creates each missing folder along the path: "/a/b" tries "/a", then "/a/b". Folders made before
// a failure stay.
int GrantFolder(const char16_t* path, unsigned allowed) {
  if (!path || !path[0]) return 0;
  TEXT<char16_t> full(path);
  long first = 1;
  // Skips the root or a drive prefix: "C:/x" starts at 3, so "C:" is never created. The test
  // against 128 keeps the argument within the range isalpha accepts.
  if (full.count >= 2 && full.data[1] == ':' && full.data[0] < 128 && isalpha(full.data[0]))
    first = full.count > 2 && full.data[2] == '/' ? 3 : 2;
  for (long i = first; i <= full.count; ++i) {
    if (i < full.count && full.data[i] != '/') continue;
    if (i == full.count && full.data[i - 1] == '/') break;  // the trailing '/' was the last step
    TEXT<char16_t> prefix(full.data, i);
    TEXT<char> name;
    if (!EncodePath(prefix.data, name)) return 0;
    struct stat st;
    // stat follows links, so a link to a folder serves as a folder, while a file in the way ends
    // the call.
    if (stat(name.data, &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return 0;
    } else if (mkdir(name.data, 0777 & allowed) != 0) {
      return 0;
    }
  }
  return 1;
}

// Creates just the folders in front of a '/', at or after start: "/a/b/c.txt" makes "/a" and
// "/a/b" but leaves "c.txt" alone.
int GrantPathTrunkFor(const char16_t* path, long start, unsigned allowed) {
  if (!path) return 0;
  long n = wstrlen(path);
  for (long i = start < 0 ? 0 : start; i < n; ++i) {
    if (path[i] != '/' || i == 0) continue;
    TEXT<char16_t> prefix(path, i);
    TEXT<char> name;
    if (!EncodePath(prefix.data, name)) return 0;
    if (!Exists8(name.data) && mkdir(name.data, 0777 & allowed) != 0) return 0;
  }
  return 1;
}

int DeleteFileNode(const char16_t* path) {
  TEXT<char> name;
  if (!EncodePath(path, name)) return 0;
  struct stat st;
  // lstat keeps a link from being followed: the link is removed, not what it points to.
  if (lstat(name.data, &st) != 0) return 0;
  if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return unlink(name.data) == 0 ? 1 : 0;
  if (S_ISDIR(st.st_mode)) return SYST::DeleteFolder(path);
  return 0;
}

// Follows path through its links, rewriting it at each step, and returns the type bits of what it
// ends at, such as 0x4000 for a folder. A path that is no link gives 0, and so does a broken
// chain.
unsigned ResolveFileLink(TEXT<char16_t>& path) {
  while (path.count > 1 && path.data[path.count - 1] == '/') path.Cut(path.count - 1);
  int followed = 0;
  for (;;) {
    TEXT<char16_t> target;
    if (!SYST::ReadFileLink(path.data, target)) return followed ? unsigned(FILE_SCAN::Link) : 0u;
    if (followed >= 9) return 0;  // a chain of ten or more
    ++followed;
    bool absolute = target.data[0] == '/' ||
                    (target.count >= 3 && target.data[1] == ':' && target.data[2] == '/');
    if (!absolute) {
      long slash = path.FindLast('/');
      // A relative target counts from the link's folder: "/a/b" pointing to "c" becomes "/a/c".
      // Without a slash in path, the length here is 0.
      target.Prepend(path.data, slash + 1);
    }
    path = std::move(target);
    TEXT<char> name;
    struct stat st;
    if (!EncodePath(path.data, name) || lstat(name.data, &st) != 0) return 0;
    // Any other type ends the chain; another link goes round again.
    if (!S_ISLNK(st.st_mode)) return unsigned(st.st_mode & 0xF000);
  }
}

int CopyFileNode(const char16_t* source, const char16_t* destination, SPWN& worker, COPY_CONTEXT* context) {
  if (!source || !destination || wstrlen(destination) < 2) return 0;
  // Neither may hold the other: the copy would delete or overwrite its source.
  if (IsNestedPath(source, destination)) return 0;
  TEXT<char> name;
  struct stat st;
  if (!EncodePath(source, name) || lstat(name.data, &st) != 0) return 0;
  COPY_CONTEXT own;
  // A caller's context is passed on through the copy; the local one serves this call alone.
  if (!context) context = &own;
  if (!context->worker) context->worker = &worker;
  if (S_ISREG(st.st_mode)) return SYST::CopyFile(source, destination, context);
  if (S_ISLNK(st.st_mode)) {
    if (FindFileNode(destination)) DeleteFileNode(destination);
    // The new link points at the end of the chain, not at the next link in it.
    TEXT<char16_t> target(source);
    if (!ResolveFileLink(target)) return 0;
    return SYST::WriteFileLink(target.data, destination);
  }
  if (S_ISDIR(st.st_mode)) {
    if (FindFileNode(destination)) DeleteFileNode(destination);
    return SYST::CopyFolder(source, destination, worker, context);
  }
  return 0;
}

int CopyFile(const char16_t* source, const char16_t* destination) {
  if (!source || !source[0] || !destination) return 0;
  long n = wstrlen(source);
  // Refuses the source itself and anything below it: "/a/b" to "/a/b/c" is refused, "/a/bc" passes
  // because the unit after the prefix is 'c'.
  bool inside = wstrlen(destination) >= n &&
                memcmp(destination, source, size_t(n) * sizeof(char16_t)) == 0 &&
                (destination[n] == 0 || destination[n] == '/');
  if (inside || source[n - 1] == '/') return 0;
  SPWN worker;  // no thread; marked running so the copy goes on
  worker.state = SPWN::Running;
  int done = CopyFileNode(source, destination, worker);
  worker.state = SPWN::Idle;
  return done;
}

// Returns the length in units, final '/' included, of the deepest folder shared by all paths:
// "/a/b/c" and "/a/bd" give 3, for "/a/". No common folder, or an empty list, gives 0. Starting
// from the shortest path is enough, as a common prefix can't be longer.
int FindCommonPath(LIST<TEXT<char16_t> >& paths) {
  const TEXT<char16_t>* shortest = nullptr;
  for (auto it = paths.Top(); it; ++it)
    if (!shortest || it->count < shortest->count) shortest = it;
  if (!shortest) return 0;
  TEXT<char16_t> candidate(*shortest);
  for (;;) {
    long slash = candidate.FindLast('/');
    if (slash < 0) return 0;
    candidate.Cut(slash + 1);
    bool all = true;
    for (auto it = paths.Top(); it && all; ++it)
      if (it->count < candidate.count ||
          memcmp(it->data, candidate.data, size_t(candidate.count) * sizeof(char16_t)) != 0)
        all = false;
    if (all) return int(candidate.count);
    // Without dropping the slash, FindLast would find the same one again and the loop would not
    // end.
    while (candidate.count && candidate.data[candidate.count - 1] == '/')
      candidate.Cut(candidate.count - 1);
  }
}

// Adds to the list without clearing it, each folder before its own subfolders, and returns how
// many were added over all levels. A subfolder that can't be opened is still listed.
int CollectSubfolders(const char16_t* folder, LIST<TEXT<char16_t> >& list) {
  FILE_SCAN scan;
  if (!scan.Open(folder, nullptr, FILE_SCAN::Folders)) return 0;
  int found = 0;
  FILE_DSCR entry;
  while (scan.FindNext(entry)) {
    TEXT<char16_t> sub(entry.path);
    sub.Append('/');
    list.AppendItem(&sub);
    ++found;
    // A link to a folder is listed but not entered: it may lead back up.
    if (entry.type == 0x4000) found += CollectSubfolders(sub.data, list);
  }
  return found;
}

// Takes one path per line and appends to out, which is not cleared here. Lines that are empty or
// hold just spaces produce nothing.
void EncodeWebPathList(const TEXT<char16_t>& paths, TEXT<char>& out) {
  for (long pos = 0; pos < paths.count;) {
    long end = paths.Find('\n', pos);
    if (end < 0) end = paths.count;
    long a = pos, b = end;
    while (a < b && paths.data[a] == ' ') ++a;
    while (b > a && paths.data[b - 1] == ' ') --b;
    if (b > a) {
      TEXT<char> line;
      UNCD::EncodeFileName(paths.data + a, b - a, line);  // escaped below: any byte travels
      line.Trim();
      if (line.IsValid()) {
        WURI::Escape(line, 2);
        out.Append("file://").Append(line).Append("\r\n");
      }
    }
    // Steps over the newline; after the last line this passes count and ends the loop.
    pos = end + 1;
  }
}

void DecodeWebPathList(const TEXT<char>& list, TEXT<char16_t>& out) {
  for (long pos = 0; pos < list.count;) {
    long end = list.Find('\n', pos);
    if (end < 0) end = list.count;
    long a = pos, b = end;
    while (a < b && list.data[a] == ' ') ++a;
    while (b > a && IsBlank((unsigned char)list.data[b - 1])) --b;
    if (b > a) {
      TEXT<char> line(list.data + a, b - a);
      // More than 6 units means at least the 7 that memcmp reads. A line without the prefix is
      // taken as a plain path.
      if (line.count > 6 && memcmp(line.data, "file://", 7) == 0) line.Discard(0, 7);
      // Unescaping comes before decoding, because one character may be spread over several escaped
      // bytes.
      WURI::Unescape(line, 0);
      TEXT<char16_t> decoded;
      DecodePath(line.data, line.count, decoded);
      // The last path gets a newline too, so a list sent through both functions ends in one.
      out.Append(decoded).Append('\n');
    }
    pos = end + 1;
  }
}
