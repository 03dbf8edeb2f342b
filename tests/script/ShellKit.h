// The test shell: a machine with the host's sizes and hooks, the globals
// print and $262 (gc, evalScript, global), a job queue run in order after
// each script, and modules read from files: a path resolves against the
// importing module's file ("#" is the main module's), and a fetch reads the
// file and inserts it at once. Used by the shell tests and the test262 runner.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Guarded.h"
#include "Modules.h"
#include "Objects.h"
#include "Script.h"

namespace shell {

// UTF-8 to UTF-16, four-byte sequences as surrogate pairs; a byte that does
// not begin a well-formed sequence stands for itself.
inline std::u16string FromUtf8(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    unsigned extra = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
    if (c < 0x80 || !extra || i + extra >= s.size() + (extra ? 0 : 1)) {
      out += char16_t(c);
      i++;
      continue;
    }
    unsigned cp = c & (0x3F >> extra);
    bool good = i + extra < s.size() + 1;
    for (unsigned k = 1; good && k <= extra; k++) {
      if (i + k >= s.size() || (s[i + k] & 0xC0) != 0x80)
        good = false;
      else
        cp = cp << 6 | (s[i + k] & 0x3F);
    }
    if (!good) {
      out += char16_t(c);
      i++;
      continue;
    }
    i += extra + 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}

class SHELL {
public:
  // seconds: the time limit of each entry (script or job), in processor
  // time of the calling thread, so a busy machine slows no entry towards it;
  // the default is far above any test's entry.
  // sizes: the machine's, small ones by default.
  explicit SHELL(time_t seconds = 120, const sxCreation* sizes = nullptr) : limit(seconds) {
    the = sizes ? fxCreateMachine(sizes, this) : fxCreateMachine(1 << 17, 1 << 17, 1 << 13, 1 << 13, 1 << 13, 1 << 12, this);
    if (!the) return;
    the->readClock = ThreadSeconds;
    the->interleaveEvents = Interleave;
    the->registerJob = RegisterJob;
    the->showDiagnostics = ShowDiagnostics;
    the->fetchModule = FetchModule;
    Arm();
    sxJump jump;
    fxPushJump(the, &jump);
    if (_setjmp(jump.buffer) == 0) {
      fxBeginHost(the);
      Install();
      fxEndHost(the);
      the->firstJump = jump.previous;
    } else {
      the->firstJump = jump.previous;
      fxDeleteMachine(the);
      the = nullptr;
    }
  }
  ~SHELL() {
    if (the) fxDeleteMachine(the);
  }
  SHELL(const SHELL&) = delete;
  SHELL& operator=(const SHELL&) = delete;

  // Runs a script, then the jobs it queued. True when nothing threw; the
  // thrown value's text goes to error ("Name: message" for errors).
  bool Run(const std::u16string& text, uint32_t flags = 0) {
    error.clear();
    Arm();
    if (!fxExecuteScript(the, (const sxUnit*)text.c_str(), int32_t(text.size()), flags, nullptr)) {
      error = Now() > the->deadline ? "time limit" : ThrownText();
      return false;
    }
    return RunJobs();
  }
  bool Run(const std::string& utf8, uint32_t flags = 0) { return Run(FromUtf8(utf8), flags); }

  // Runs a module as the main one, read from path (its imports resolve
  // against it), then the jobs. A text that does not compile fails as a
  // SyntaxError with the compiler's first diagnostic.
  bool RunModule(const std::string& path, const std::string& utf8) {
    error.clear();
    mainPath = Absolute(path);
    syntaxError.clear();
    importCalled = false;
    Arm();
    std::u16string text = FromUtf8(utf8);
    fxBeginHost(the);
    bool ok = Insert(0, text.data(), int32_t(text.size()));
    fxEndHost(the);
    if (!syntaxError.empty()) {
      error = "SyntaxError: " + syntaxError;
      return false;
    }
    if (!ok) {
      error = Now() > the->deadline ? "time limit" : ThrownText();
      return false;
    }
    return RunJobs();
  }
  bool RunModuleFile(const std::string& path) {
    std::string text;
    if (!ReadFile(path, &text)) {
      error = path + ": cannot read";
      return false;
    }
    return RunModule(path, text);
  }

  static std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return Normalize(path);
    char* folder = getcwd(nullptr, 0);
    std::string out = Normalize(std::string(folder ? folder : ".") + "/" + path);
    free(folder);
    return out;
  }

  // "." and ".." segments taken out; a path above the root stays at it.
  static std::string Normalize(const std::string& path) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
      size_t slash = path.find('/', at);
      if (slash == std::string::npos) slash = path.size();
      std::string part = path.substr(at, slash - at);
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      at = slash + 1;
    }
    std::string out = path.empty() || path[0] != '/' ? "" : "/";
    for (size_t i = 0; i < parts.size(); i++) out += (i ? "/" : "") + parts[i];
    return out;
  }

  // The jobs queued so far, in order, each called directly; each has its
  // own time limit.
  bool RunJobs() {
    for (int32_t i = 0; i < jobCount; i++) {
      Arm();
      fxBeginHost(the);
      bool ok = ::Guarded(the, [this, i] { CallJob(i); });
      fxEndHost(the);
      if (!ok) {
        error = ThrownText();
        ClearJobs();
        return false;
      }
    }
    ClearJobs();
    return true;
  }
  void ClearJobs() {
    static const std::u16string clear = u"$262.jobs.length = 0";
    // Most entries queue nothing: no compilation for them.
    if (!jobCount) return;
    jobCount = 0;
    fxExecuteScript(the, (const sxUnit*)clear.c_str(), int32_t(clear.size()), 0, nullptr);
  }

  sxMachine* the = nullptr;
  std::string output;  // what print wrote, a line per call
  std::string error;
  std::string mainPath;     // the main module's file
  std::string syntaxError;  // the compiler's first diagnostic since the last run
  // Set by the first import() of a run: the main module and its static
  // imports compiled before it, so later diagnostics are not the main's.
  bool importCalled = false;
  std::vector<std::string> fetches;  // "mode path" of each fetch of a file
  time_t limit;
  int interleaves = 0;
  int32_t jobCount = 0;
  bool quiet = false;  // diagnostics not written to stderr

private:
  static SHELL* Of(sxMachine* the) { return (SHELL*)the->owner; }
  static std::string Narrow(const sxUnit* units) {
    std::string out;
    for (; units && *units; units++) {
      unsigned cp = *units;
      if (cp >= 0xD800 && cp < 0xDC00 && units[1] >= 0xDC00 && units[1] < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (units[1] - 0xDC00);
        units++;
      }
      if (cp < 0x80) {
        out += char(cp);
      } else if (cp < 0x800) {
        out += char(0xC0 | cp >> 6), out += char(0x80 | (cp & 63));
      } else if (cp < 0x10000) {
        out += char(0xE0 | cp >> 12), out += char(0x80 | (cp >> 6 & 63)), out += char(0x80 | (cp & 63));
      } else {
        out += char(0xF0 | cp >> 18), out += char(0x80 | (cp >> 12 & 63));
        out += char(0x80 | (cp >> 6 & 63)), out += char(0x80 | (cp & 63));
      }
    }
    return out;
  }

  time_t Now() { return the->readClock ? the->readClock(the) : time(nullptr); }
  // The deadline and the next interleave, set before every entry.
  void Arm() {
    if (!the) return;
    time_t now = Now();
    the->deadline = now + limit;
    the->interleaveTime = now + 1;
  }

  static time_t ThreadSeconds(sxMachine*) {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec;
  }
  static void Interleave(sxMachine* the) {
    Of(the)->interleaves++;
    the->interleaveTime = (the->readClock ? the->readClock(the) : time(nullptr)) + 1;
  }
  static void ShowDiagnostics(sxMachine* the, int32_t level, const char* text) {
    SHELL* shell = Of(the);
    // Text compiled while script code runs (eval, Function) is not the main module's.
    bool running = false;
    for (sxSlot* frame = the->frame; frame && !running; frame = frame->next)
      running = !(frame->flag & SX_HOST_FRAME_FLAG);
    if (level == SX_DIAGNOSTIC_SYNTAX && shell->syntaxError.empty() && !shell->importCalled && !running)
      shell->syntaxError = text;
    if (!shell->quiet) fprintf(stderr, "%s\n", text);
  }

  static bool ReadFile(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    *text = ss.str();
    return true;
  }

  // The file a path names: "#" the main module's; a relative path (outside
  // modules) against the main module's folder.
  std::string Resolve(const std::string& path) const {
    if (path == "#") return mainPath;
    if (!path.empty() && path[0] == '/') return Normalize(path);
    size_t slash = mainPath.rfind('/');
    return Normalize((slash == std::string::npos ? std::string(".") : mainPath.substr(0, slash)) + "/" + path);
  }

  // Mode 0 names the module by its file; modes 1 and 2 read the file and
  // insert it at once (a batch that is running takes it later). The texts
  // live in the heap only while the engine may jump, so that a jump out of
  // the insertion leaves nothing behind.
  struct FETCHED {
    std::u16string path, text;
  };
  static uint16_t FetchModule(sxMachine* the, const sxUnit* path, unsigned mode) {
    SHELL* shell = Of(the);
    if (mode == SX_FETCH_LATER) shell->importCalled = true;
    FETCHED* fetched = new FETCHED;
    if (!shell->Load(path, mode, fetched)) {
      delete fetched;
      return 0;
    }
    uint16_t ID = fxID(the, (const sxUnit*)fetched->path.c_str());
    bool ok = !mode || shell->Insert(ID, (const sxUnit*)fetched->text.data(), int32_t(fetched->text.size()));
    delete fetched;
    // A module that throws goes on to a caller that needed it now; import()
    // learns of it through its promise.
    if (!ok && mode == SX_FETCH_NOW) fxJump(the);
    return ID;
  }
  // Modes 1 and 2 receive what mode 0 answered: the file itself.
  bool Load(const sxUnit* path, unsigned mode, FETCHED* fetched) {
    std::string file = mode ? Narrow(path) : Resolve(Narrow(path));
    fetched->path = FromUtf8(file);
    if (!mode) return true;
    fetches.push_back(std::to_string(mode) + " " + file);
    std::string text;
    if (!ReadFile(file, &text)) return false;
    fetched->text = FromUtf8(text);
    return true;
  }
  // fxInsertModule under a jump record: false when a module threw.
  bool Insert(uint16_t ID, const sxUnit* text, int32_t length) {
    return ::Guarded(the, [&] { fxInsertModule(the, ID, text, length); });
  }

  // Each job is kept as [function, this, arguments...] in $262.jobs, which
  // roots it until the queue runs.
  static void RegisterJob(sxMachine* the, sxSlot* function, sxSlot* thisInstance, sxSlot* argument, int32_t count) {
    SHELL* shell = Of(the);
    sxSlot* dollar = fxGetProperty(the, the->global, fxID(the, u"$262"), 0, 0);
    if (!dollar || dollar->kind != SX_REFERENCE_KIND) return;
    sxSlot* jobs = fxGetProperty(the, dollar->value.reference, fxID(the, u"jobs"), 0, 0);
    if (!jobs || jobs->kind != SX_REFERENCE_KIND) return;
    fxPushSlot(the, jobs);
    fxPushSlot(the, fxCell(the, SX_ARRAY_PROTOTYPE_CELL));
    sxSlot* job = fxNewArrayInstance(the);
    int32_t index = 0;
    auto put = [&](const sxSlot* value) {
      sxSlot* cell = fxSetProperty(the, job, 0, index++, nullptr, SX_OWN);
      if (!cell) return;
      cell->kind = value ? value->kind : uint8_t(SX_UNDEFINED_KIND);
      if (value) cell->value = value->value;
    };
    put(function);
    put(thisInstance);
    for (int32_t i = 0; i < count && argument; i++) put(argument + i);
    sxSlot* cell = fxSetProperty(the, the->stack[1].value.reference, 0, shell->jobCount, nullptr, SX_OWN);
    if (cell) {
      cell->kind = the->stack->kind;
      cell->value = the->stack->value;
      shell->jobCount++;
    }
    fxPop(the);
    fxPop(the);
  }

  // Calls $262.jobs[index], kept as [function, this, arguments...], with
  // the call block on the stack as fxRunCode takes it.
  __attribute__((noinline)) void CallJob(int32_t index) {
    sxSlot* dollar = fxGetProperty(the, the->global, fxID(the, u"$262"), 0, 0);
    if (!dollar || dollar->kind != SX_REFERENCE_KIND) return;
    sxSlot* jobs = fxGetProperty(the, dollar->value.reference, fxID(the, u"jobs"), 0, 0);
    if (!jobs || jobs->kind != SX_REFERENCE_KIND) return;
    sxSlot* job = fxGetProperty(the, jobs->value.reference, 0, index, 0);
    if (!job || job->kind != SX_REFERENCE_KIND) return;
    sxSlot* record = job->value.reference;
    int32_t count = 0;
    while (sxSlot* argument = fxGetProperty(the, record, 0, 2 + count, 0)) {
      fxPushSlot(the, argument);
      count++;
    }
    fxInteger(the, fxPush(the), count);
    for (int32_t k : {1, 0}) {
      sxSlot* cell = fxGetProperty(the, record, 0, k, 0);
      if (cell)
        fxPushSlot(the, cell);
      else
        fxPush(the)->kind = SX_UNDEFINED_KIND;
    }
    // The call block now roots what the job holds: a job that has run is
    // dropped from the queue, as a host's task queue drops it, so a long
    // chain of reactions does not keep every finished job alive.
    // A marking in steps under way keeps what the dropped job held.
    if (sxSlot* done = fxGetProperty(the, jobs->value.reference, 0, index, 0)) {
      fxMarkBarrier(the, done);
      done->kind = SX_UNDEFINED_KIND;
    }
    fxPush(the);
    fxPush(the);
    fxRunCode(the);
    fxPop(the);
  }

  static void Print(sxMachine* the) {
    SHELL* shell = Of(the);
    std::string line;
    for (int32_t i = 0; i < fxArgCount(the); i++) {
      if (i) line += ' ';
      line += Narrow(fxToString(the, fxArg(the, i)));
    }
    shell->output += line + "\n";
  }
  static void Gc(sxMachine* the) { fxCollectGarbage(the); }
  // Runs its argument as a script of its own; the completion is the result
  // and a throw goes on to the caller.
  static void EvalScript(sxMachine* the) {
    if (fxArgCount(the) < 1) return;
    sxUnit* text = fxToString(the, fxArg(the, 0));
    sxScript* script = fxParseScript(the, 0, text, fxstrlen(text), 0);
    if (!script) fxThrowMessage(the, nullptr, 0, SX_ERROR_SYNTAX, "invalid script");
    sxJump jump;
    fxPushJump(the, &jump);
    if (_setjmp(jump.buffer) == 0) {
      fxRunScript(the, script);
      the->firstJump = jump.previous;
    } else {
      the->stack = jump.stack;
      the->scope = jump.scope;
      the->frame = jump.frame;
      the->firstJump = jump.previous;
      fxDeleteScript(script);
      fxJump(the);
    }
    fxDeleteScript(script);
    sxSlot* result = the->frame + SX_FRAME_RESULT;
    result->kind = the->stack->kind;
    result->value = the->stack->value;
    fxPop(the);
  }

  void Install() {
    fxNewHostFunctionGlobal(the, Print, 1, fxID(the, u"print"), SX_DONT_ENUM_FLAG);
    fxPop(the);
    fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
    sxSlot* dollar = fxNewObjectInstance(the);
    struct {
      const char16_t* name;
      sxCallback callback;
      int32_t length;
    } methods[] = {{u"gc", Gc, 0}, {u"evalScript", EvalScript, 1}};
    for (const auto& method : methods) {
      fxNewHostFunction(the, method.callback, method.length, fxID(the, method.name));
      sxSlot* cell = fxSetProperty(the, dollar, fxID(the, method.name), 0, nullptr, SX_OWN);
      cell->kind = the->stack->kind;
      cell->value = the->stack->value;
      fxPop(the);
    }
    sxSlot* global = fxSetProperty(the, dollar, fxID(the, u"global"), 0, nullptr, SX_OWN);
    fxReference(the, global, the->global);
    fxPushSlot(the, fxCell(the, SX_ARRAY_PROTOTYPE_CELL));
    fxNewArrayInstance(the);
    sxSlot* jobs = fxSetProperty(the, dollar, fxID(the, u"jobs"), 0, nullptr, SX_OWN);
    jobs->kind = the->stack->kind;
    jobs->value = the->stack->value;
    fxPop(the);
    sxSlot* cell = fxSetGlobalProperty(the, the->global, fxID(the, u"$262"));
    fxReference(the, cell, dollar);
    cell->flag = SX_DONT_ENUM_FLAG;
    fxPop(the);
  }

  // The text of the value in the exception cell.
  std::string ThrownText() {
    std::string out;
    fxBeginHost(the);
    std::string* into = &out;
    if (!::Guarded(the, [this, into] { AppendThrown(into); })) out = "(unprintable)";
    fxEndHost(the);
    return out;
  }
  __attribute__((noinline)) void AppendThrown(std::string* out) {
    sxSlot* exception = fxPush(the);
    *exception = *fxCell(the, SX_EXCEPTION_CELL);
    if (exception->kind == SX_REFERENCE_KIND) {
      sxSlot* instance = exception->value.reference;
      for (const char16_t* name : {u"name", u"message"}) {
        sxSlot* cell = fxGetProperty(the, instance, fxID(the, name), 0, 0);
        sxSlot* copy = fxPush(the);
        if (cell && cell->kind != SX_ACCESSOR_KIND)
          *copy = *cell;
        else
          copy->kind = SX_UNDEFINED_KIND;
        *out += Narrow(fxToString(the, copy));
        fxPop(the);
        if (name[0] == u'n') *out += ": ";
      }
    } else {
      *out += Narrow(fxToString(the, exception));
    }
    fxPop(the);
  }
};

}  // namespace shell
