// The system object: start-up facts, signal handlers, the environment change,
// the private folder of this user and the listener slot rack.
#include <utility>

#include "sys/System.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <cerrno>

#include "core/Unicode.h"
#include "sys/FontServices.h"
#include "sys/Paths.h"

// Gathers the facts of the process at start-up and offers system services around one global
// object. Configure installs the signal handlers, then reads the kernel's name, the locale and the
// executable's folder, extends the library path, prepares the slot rack and starts the window
// system last. The static services need no object, but OpenProgramLibrary reads executableFolder
// from the global and so works only after Configure. Shown uses of the listener table and its rack
// hold the lock, since RACK does no locking itself.
SYST System;

// The position is the language id that ParseLocaleName stores, so the order must not change: "de"
// is 28, and "en" is 31, which EnglishLanguage repeats.
const char* const IsoLanguageCode[161] = {
    nullptr,
    "aa", "ab", "ae", "af", "am", "ar", "as", "ay", "az", "ba", "be", "bg", "bh", "bi", "bn", "bo",
    "br", "bs", "ca", "ce", "ch", "co", "cs", "cu", "cv", "cy", "da", "de", "dz", "el", "en", "eo",
    "es", "et", "eu", "fa", "fi", "fj", "fo", "fr", "fy", "ga", "gd", "gl", "gn", "gu", "gv", "ha",
    "he", "hi", "ho", "hr", "hu", "hy", "hz", "ia", "id", "ie", "ik", "is", "it", "iu", "ja", "jw",
    "ka", "kk", "kl", "km", "kn", "ko", "ks", "ku", "kv", "kw", "ky", "la", "lb", "ln", "lo", "lt",
    "lv", "mg", "mh", "mi", "mk", "ml", "mn", "mo", "mr", "ms", "mt", "my", "na", "nb", "nd", "ne",
    "ng", "nl", "nn", "no", "nr", "nv", "ny", "oc", "om", "or", "os", "pa", "pi", "pl", "ps", "pt",
    "qu", "rm", "rn", "ro", "ru", "rw", "sa", "sc", "sd", "se", "sg", "si", "sk", "sl", "sm", "sn",
    "so", "sq", "sr", "ss", "st", "su", "sv", "sw", "ta", "te", "tg", "th", "ti", "tk", "tl", "tn",
    "to", "tr", "ts", "tt", "tw", "uk", "ur", "uz", "vi", "vo", "wo", "xh", "yi", "za", "zh",
    nullptr,
};

// The kernel's name, filled by Configure.
static char16_t SystemNameBuffer[65] = u"Linux";

// ---- RACK ------------------------------------------------------------------

int RACK::Configure(int wordCount) {
  Free();
  if (wordCount <= 0) return 0;
  words = new (std::nothrow) unsigned[size_t(wordCount)];
  if (!words) return 0;
  // Set only once the words exist, so a failed allocation leaves an empty rack in which every slot
  // reads as taken.
  count = wordCount;
  for (int i = 0; i < count; ++i) words[i] = 0;
  return 1;
}

void RACK::Free() {
  delete[] words;
  words = nullptr;
  count = 0;
}

int RACK::IsTaken(int slot) const {
  // Slots outside the rack count as taken, so nobody is led to use them. Slot 37 is bit 5 of word
  // 1.
  if (slot < 0 || slot >= count * 32) return 1;
  return (words[slot / 32] >> (slot % 32)) & 1;
}

void RACK::MarkSlot(int slot) {
  if (slot >= 0 && slot < count * 32) words[slot / 32] |= 1u << (slot % 32);
}

void RACK::FreeSlot(int slot) {
  if (slot >= 0 && slot < count * 32) words[slot / 32] &= ~(1u << (slot % 32));
}

// Searches upwards and marks what it finds. The test and the mark are separate steps, so callers
// on several threads must hold a lock around the call.
int RACK::TakeFreeSlot() {
  for (int s = 0; s < count * 32; ++s)
    if (!IsTaken(s)) {
      MarkSlot(s);
      return s;
    }
  return -1;
}

// ---- SYST ------------------------------------------------------------------

SYST::SYST()
    : systemName(SystemNameBuffer), language(0), charset(3), decimalSeparator('.'),
      programHandle(nullptr), mainThread(0), startTime(0), deviceJob(0), folderJob(0) {}

SYST::~SYST() {
  lock.On();
  listeners.Erase();
  rack.Free();
  lock.Off();
}

// Splits a name such as "de_DE.ISO-8859-1@euro": the first two letters give language 28, and the
// 10 characters between '.' and '@' go to FindCharset. A name without a charset part keeps 3, and
// an unknown language gives 0.
void SYST::ParseLocaleName(const char* name, short& lang, short& set) {
  if (!name) {
    lang = -1;
    set = 3;
    return;
  }
  lang = 0;
  // On Linux the C and POSIX locales (C.UTF-8 among them) are English.
  if ((name[0] == 'C' && (!name[1] || name[1] == '.' || name[1] == '@')) || strncmp(name, "POSIX", 5) == 0)
    lang = EnglishLanguage;
  // Entries 0 and 160 are null and stay out of the range. A language already set by the C or POSIX
  // test skips the loop.
  for (int i = 1; i < 160 && !lang; ++i)
    if (name[0] == IsoLanguageCode[i][0] && name[0] && name[1] == IsoLanguageCode[i][1]) {
      lang = short(i);
      break;
    }
  set = 3;
  const char* dot = strchr(name, '.');
  if (!dot) return;
  const char* start = dot + 1;
  const char* at = strchr(start, '@');
  long n = at ? long(at - start) : long(strlen(start));
  if (n <= 0) return;
  TEXT<char> part(start, n);
  set = short(UNCD::FindCharset(part.data));
}

// An empty variable counts as unset: with LC_ALL empty, LC_CTYPE missing and LANG "de_DE.UTF-8",
// the answer is LANG's value. The pointer belongs to the environment, so use it before the
// variable is changed.
const char* SYST::LayLocaleName(int category) {
  const char* names[3] = {"LC_ALL", nullptr, "LANG"};
  switch (category) {
    case LC_CTYPE: names[1] = "LC_CTYPE"; break;
    case LC_NUMERIC: names[1] = "LC_NUMERIC"; break;
    case LC_TIME: names[1] = "LC_TIME"; break;
    case LC_MESSAGES: names[1] = "LC_MESSAGES"; break;
    default: break;
  }
  for (const char* variable : names) {
    const char* value = variable ? getenv(variable) : nullptr;
    if (value && value[0]) return value;
  }
  return nullptr;
}

void SYST::AdoptLocale() {
  // One missing locale must not cost the others: adopt category by category
  // when the whole set is refused.
  if (!setlocale(LC_ALL, ""))
    for (int category : {LC_CTYPE, LC_NUMERIC, LC_TIME, LC_COLLATE, LC_MONETARY, LC_MESSAGES})
      setlocale(category, "");
  // The interface speaks the messages' language; the names come from the
  // environment, so a language whose locale is not installed still counts.
  short ignored;
  const char* messages = LayLocaleName(LC_MESSAGES);
  ParseLocaleName(messages ? messages : setlocale(LC_MESSAGES, nullptr), language, ignored);
  const char* ctype = LayLocaleName(LC_CTYPE);
  ParseLocaleName(ctype ? ctype : setlocale(LC_CTYPE, nullptr), ignored, charset);

  // Must be read before LC_NUMERIC goes back to "C" below, or the user's separator would be lost.
  struct lconv* conv = localeconv();
  decimalSeparator = (conv && conv->decimal_point && conv->decimal_point[0])
                         ? (unsigned char)conv->decimal_point[0] : ',';
  SetDecimalSeparator(decimalSeparator);
  // The program writes numbers with the separator just read; the C library's
  // own conversions stay those of the C locale, so files read the same
  // whatever the user's locale.
  setlocale(LC_NUMERIC, "C");
}

// From "/usr/lib" and "/opt/app/" comes "/usr/lib:/opt/app/lib/"; the folder must bring its own
// final '/'. An unset or empty old value adds no colon, because the loader takes an empty entry
// for the current folder.
void SYST::MakeLibraryPath(const char* old, const char16_t* folder, TEXT<char>& out) {
  out.Clear();
  if (old) {
    size_t n = strlen(old);
    if (n > 0 && n <= 0xFFFFFF) {
      out.Append(old, long(n));
      out.Append(':');
    }
  }
  TEXT<char> utf8;
  if (folder) UNCD::EncodeFileName(folder, wstrlen(folder), utf8);
  out.Append(utf8);
  out.Append("lib/");
}

int SYST::GetExecutableFileName(TEXT<char16_t>& path) {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  // readlink cuts long targets silently and writes no terminator. A result that fills all 4095
  // bytes may be cut, so it is refused, and path stays as it was.
  if (n <= 0 || n >= ssize_t(sizeof buffer - 1)) return 0;
  TEXT<char16_t> decoded;
  DecodePath(buffer, long(n), decoded);
  if (decoded.IsEmpty()) return 0;
  path = std::move(decoded);
  return 1;
}

// Absolute, link-free form of a program path given by the caller.
static void ResolveProgramPath(const char* program, TEXT<char16_t>& path) {
  TEXT<char> name;
  if (program && program[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) {
      name.Append(cwd);
      name.Append('/');
    }
  }
  if (program) name.Append(program);
  // Without a program name the current folder stands in. Its final '/' matters, as Configure keeps
  // what lies before and including the last slash.
  if (name.IsEmpty()) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) name.Append(cwd).Append('/');
  } else {
    char* real = realpath(name.data, nullptr);  // follows links, makes it absolute
    // When realpath fails, the name stays as put together above.
    if (real) {
      name.Load(real);
      free(real);
    }
  }
  DecodePath(name.data, name.count, path);
}

// Call it on the main thread, whose id it records, and before other threads read the environment,
// which it changes.
int SYST::Configure(const char* programPath, unsigned flags) {
  InstallSignalHandlers();

  struct utsname id;
  if (uname(&id) == 0) {
    long i = 0;
    // Stops at 64 characters, which leaves the last of the buffer's 65 for the terminator.
    for (; id.sysname[i] && i < 64; ++i) SystemNameBuffer[i] = char16_t((unsigned char)id.sysname[i]);
    SystemNameBuffer[i] = 0;
    systemRelease.Load(id.release);
    machine.Load(id.machine);
  }
  systemName = SystemNameBuffer;

  AdoptLocale();

  TEXT<char16_t> path;
  if (!GetExecutableFileName(path)) ResolveProgramPath(programPath, path);
  long slash = path.FindLast('/');
  // Keeps the slash: "/opt/app/program" becomes "/opt/app/".
  if (slash >= 0) path.Cut(slash + 1);
  executableFolder = std::move(path);
  ConnectFontServices();

  programHandle = dlopen(nullptr, RTLD_LAZY);
  mainThread = pthread_self();
  startTime = long(time(nullptr));

  TEXT<char> value;
  MakeLibraryPath(getenv("LD_LIBRARY_PATH"), executableFolder.data, value);
  // Meant for child processes: the loader reads this variable when a process starts, so later
  // dlopen calls here do not see the change.
  setenv("LD_LIBRARY_PATH", value.data, 1);

  lock.On();
  // Two words make 64 slots. Slot 0, the value a new LSTN carries, is marked, so the first
  // TakeFreeSlot gives 1.
  if (rack.Configure(2)) rack.MarkSlot(0);
  lock.Off();

  // The window system's start-up.
  if (!(flags & NoWindowSystem) && !SYST_GRPH::Configure(flags)) return 0;
  return 1;
}

void SYST::Terminate() {
  SYST_GRPH::Terminate();
  ReleaseCertificateLibrary();
}

// ---- signals -------------------------------------------------------------------

void SYST::CatchAndContinue(int) {}

// Returning from a fault would run the same faulting instruction again, so the thread sleeps here
// instead.
void SYST::CatchAndStop(int) { pause(); }

int SYST::SetSignalHandler(int signal, void (*handler)(int)) {
  struct sigaction current;
  // The handler field is compared only without SA_SIGINFO, since with that flag the other handler
  // form is in use.
  if (sigaction(signal, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
      current.sa_handler == handler)
    return 1;
  sigset_t set;
  sigemptyset(&set);
  if (signal <= 32) sigaddset(&set, signal);
  // A signal blocked in an inherited mask would never reach the handler. This changes the calling
  // thread's mask, which threads it creates later inherit.
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  struct sigaction wanted;
  memset(&wanted, 0, sizeof wanted);
  wanted.sa_handler = handler;
  wanted.sa_mask = set;
  // Without SA_RESTART, a blocking call that one of these signals interrupts may fail with EINTR,
  // and callers must expect that.
  wanted.sa_flags = 0;
  return sigaction(signal, &wanted, nullptr) == 0 ? 1 : 0;
}

void SYST::InstallSignalHandlers() {
  SetSignalHandler(SIGALRM, CatchAndContinue);
  // With a handler in place, writing to a closed pipe fails with EPIPE instead of ending the
  // process. Unlike an ignored signal, a caught one goes back to its default in a program started
  // by exec.
  SetSignalHandler(SIGPIPE, CatchAndContinue);
  SetSignalHandler(SIGUSR1, CatchAndContinue);
  SetSignalHandler(SIGUSR2, CatchAndContinue);
  SetSignalHandler(SIGFPE, CatchAndStop);
  SetSignalHandler(SIGILL, CatchAndStop);
  SetSignalHandler(SIGSEGV, CatchAndStop);
}

// ---- the private folder ------------------------------------------------------------

// Makes (or accepts) a folder of this user with mode 0700, never through a link.
static bool GrantPrivateFolder(const TEXT<char>& folder) {
  TEXT<char> name(folder);  // without its '/', so that a link in its place is not followed
  while (name.count > 1 && name.data[name.count - 1] == '/') name.Cut(name.count - 1);
  // An existing entry passes here; the checks on the open descriptor below decide whether it is
  // accepted.
  if (mkdir(name.data, 0700) != 0 && errno != EEXIST) return false;
  int fd = open(name.data, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // Type, owner and mode are tested and changed through the descriptor, so they concern the same
  // folder even if the name is replaced meanwhile. Mode 0755 has bits 055 for others and is
  // tightened to 0700.
  bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
  if (ok && (st.st_mode & 077)) ok = fchmod(fd, 0700) == 0;
  close(fd);
  return ok;
}

int SYST::LayPrivateFolder(TEXT<char16_t>& folder) {
  TEXT<char> name;
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  // A relative value is passed over. If the folder below it is refused, the cleared name leads to
  // the temporary folder instead.
  if (runtime && runtime[0] == '/') {
    name.Append(runtime);
    if (name.data[name.count - 1] != '/') name.Append('/');
    name.Append("velunor/");
    if (!GrantPrivateFolder(name)) name.Clear();
  }
  if (name.IsEmpty()) {
    TEXT<char16_t> tmp;
    LayTemporaryFolder(tmp);
    EncodePath(tmp.data, name);
    TEXT<char> leaf;
    // The temporary folder may be shared, so the user id keeps names apart, as in "velunor-1000/".
    leaf.Format("velunor-%d/", int(geteuid()));
    name.Append(leaf);
    if (!GrantPrivateFolder(name)) return 0;
  }
  DecodePath(name.data, name.count, folder);
  return folder.IsValid() ? 1 : 0;
}

int SYST::LayPrivatePath(const char* name, TEXT<char16_t>& path) {
  if (!LayPrivateFolder(path)) return 0;
  path.Append(name);
  return 1;
}

void* SYST::OpenProgramLibrary(const char* name) {
  // An empty folder would leave the relative path "lib/...", which dlopen would look up from the
  // current folder, so it is refused.
  if (!name || !name[0] || System.executableFolder.IsEmpty()) return nullptr;
  TEXT<char> path;
  EncodePath(System.executableFolder.data, path);
  path.Append("lib/").Append(name).Append('.').Append(LibrarySuffix);
  return dlopen(path.data, RTLD_LAZY);
}
