// test262, parse only: every test file is parsed, hoisted and bound as its front matter says
// (module, strict, sloppy or both); a test negative at phase parse passes
// when the parse fails, every other one when it succeeds. Tests of features
// outside the language read are skipped by Test262Features.txt; every other
// failure must be on Test262KnownFailures.txt. VELUNOR_UPDATE_REFERENCES=1
// writes that list anew from a run.
#include "QuietRegex.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>


#include "Suites.h"
#include "Coder.h"
#include "Disassembler.h"
#include "ScriptKit.h"
#include "ShellKit.h"

namespace {

std::string SourcePath(const std::string& relative) { return std::string(VELUNOR_SOURCE_ROOT) + "/" + relative; }
bool Updating() { return getenv("VELUNOR_UPDATE_REFERENCES") && std::string(getenv("VELUNOR_UPDATE_REFERENCES")) == "1"; }

// Each run is split into shards, each its own CTest test, so that no single
// test holds a whole suite's time on a busy machine. A run that writes a list
// anew, or keeps only some files, is made whole by shard 0.
constexpr int kShards = 16;
bool Mine(size_t index, int shard, bool whole) { return whole || int(index % kShards) == shard; }

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

std::string ReadFile(const std::string& path) { return ReadSuiteFile(path); }

void Walk(const std::string& folder, const std::string& relative, std::vector<std::string>* out) {
  DIR* d = opendir(folder.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    std::string path = folder + "/" + n;
    struct stat info;
    if (stat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode))
      Walk(path, relative + n + "/", out);
    else if (n.size() > 3 && n.compare(n.size() - 3, 3, ".js") == 0 && n.find("_FIXTURE") == std::string::npos)
      out->push_back(relative + n);
  }
}

struct META {
  std::set<std::string> flags, features, includes;
  bool negativeParse = false;
  std::string negativePhase, negativeType;
};

// The items of a YAML list written inline ([a, b]) or as "- item" lines.
std::set<std::string> Items(const std::string& yaml, const std::string& key) {
  std::set<std::string> out;
  size_t at = yaml.find("\n" + key + ":");
  if (at == std::string::npos) at = yaml.rfind(key + ":", 0) == 0 ? 0 : std::string::npos;
  if (at == std::string::npos) return out;
  at = yaml.find(':', at) + 1;
  size_t end = yaml.find('\n', at);
  std::string line = yaml.substr(at, end - at);
  auto add = [&](std::string item) {
    item.erase(0, item.find_first_not_of(" \t"));
    item.erase(item.find_last_not_of(" \t\r") + 1);
    if (!item.empty()) out.insert(item);
  };
  size_t open = line.find('[');
  if (open != std::string::npos) {
    std::string inner = line.substr(open + 1, line.find(']') - open - 1);
    std::stringstream ss(inner);
    std::string item;
    while (std::getline(ss, item, ',')) add(item);
    return out;
  }
  while (end != std::string::npos) {
    size_t next = yaml.find('\n', end + 1);
    std::string row = yaml.substr(end + 1, next == std::string::npos ? std::string::npos : next - end - 1);
    size_t dash = row.find_first_not_of(" \t");
    if (dash == std::string::npos || row[dash] != '-') break;
    add(row.substr(dash + 1));
    end = next;
  }
  return out;
}

META ReadMeta(const std::string& text) {
  META meta;
  size_t open = text.find("/*---");
  size_t close = text.find("---*/", open == std::string::npos ? 0 : open);
  if (open == std::string::npos || close == std::string::npos) return meta;
  std::string yaml = text.substr(open + 5, close - open - 5);
  // Some files end their lines with CR alone.
  std::replace(yaml.begin(), yaml.end(), '\r', '\n');
  meta.flags = Items(yaml, "flags");
  meta.features = Items(yaml, "features");
  meta.includes = Items(yaml, "includes");
  size_t negative = yaml.find("negative:");
  if (negative != std::string::npos) {
    size_t phase = yaml.find("phase:", negative);
    meta.negativeParse = phase != std::string::npos && yaml.compare(phase + 6, 6, " parse") == 0;
    auto value = [&](const char* key) {
      size_t at = yaml.find(key, negative);
      if (at == std::string::npos) return std::string();
      at += strlen(key);
      size_t end = yaml.find('\n', at);
      std::string item = yaml.substr(at, end - at);
      item.erase(0, item.find_first_not_of(" \t"));
      item.erase(item.find_last_not_of(" \t\r") + 1);
      return item;
    };
    meta.negativePhase = value("phase:");
    meta.negativeType = value("type:");
  }
  return meta;
}

std::map<std::string, std::string> ReadList(const std::string& path) {
  std::map<std::string, std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t space = line.find_first_of(" \t");
    std::string name = line.substr(0, space);
    std::string reason = space == std::string::npos ? "" : line.substr(line.find_first_not_of(" \t", space));
    out[name] = reason;
  }
  return out;
}

// Why a parse-only failure is known: the language difference the compiler
// keeps by design (the section of the accepted language it follows), or a
// fault not yet mended. The first rule that matches the file's path, its
// failure and its text gives the reason written beside it in the list.
struct KNOWN_RULE {
  bool accepted;           // the failure is a negative test let through
  const char* path;        // a part of the file's path, or null
  const char* message;     // a part of the first error, or null
  const char* text;        // a pattern the file's text holds, or null
  const char* reason;
};

const KNOWN_RULE kKnownRules[] = {
    {false, nullptr, nullptr, R"((^|[^\w.])(0[xXoObB][0-9a-fA-F_]+|[0-9][0-9_]*)n\b)",
     "difference (tokenizer): big-integer literals are not read"},
    {false, nullptr, nullptr, R"([0-9]_[0-9])", "difference (tokenizer): digit separators are not read"},
    {false, nullptr, nullptr, R"(\.\.\.\s*[\[{])", "difference (bindings): no pattern after ..."},
    {false, "cpn-", nullptr, nullptr, "difference (classes): class fields with computed keys are not read"},
    {false, "class", "missing property", nullptr, "difference (classes): class fields with computed keys are not read"},
    {false, nullptr, "invalid new.target", nullptr, "difference (expressions): new.target in arrows and generators is refused"},
    {false, nullptr, "invalid constructor", nullptr, "difference (classes): a static method named constructor is refused"},
    {false, "annexB/language/function-code", "duplicate variable", nullptr,
     "fault (scopes): annex B function declarations in blocks are not hoisted as variables"},
    {false, "annexB/language/global-code", "duplicate variable", nullptr,
     "fault (scopes): annex B function declarations in blocks are not hoisted as variables"},
    {false, "annexB/language/comments", nullptr, nullptr, "fault (tokenizer): --> at the start of the text is not a comment"},
    {false, "annexB/language/statements/for-in", "no reference statement", nullptr,
     "difference (statements): an initializer on the declaration of a for-in head is refused, in sloppy code too"},
    {false, "annexB/language/expressions/assignmenttargettype", "no reference", nullptr,
     "difference (expressions): a call as assignment target is refused when parsed"},
    {false, "language/comments/multi-line-asi", nullptr, nullptr,
     "difference (tokenizer): a block comment never counts as a line break"},
    {true, "octal", nullptr, nullptr, "difference (tokenizer): legacy octal escapes of any number of digits"},
    {true, "escape", nullptr, nullptr, "difference (statements): escaped keywords are taken as identifiers"},
    {true, "language/identifiers/", nullptr, nullptr,
     "difference (tokenizer): escaped keywords are identifiers and there is no identifier-start test"},
    {true, "dynamic-import", nullptr, nullptr,
     "difference (statements): a keyword in operand position is a variable reference (import() is not read)"},
    {true, "import.meta", nullptr, nullptr,
     "difference (statements): a keyword in operand position is a variable reference (import.meta is not read)"},
    {true, "await-as-identifier-reference", nullptr, nullptr,
     "difference (statements): a keyword in operand position is a variable reference"},
    {true, "yield-as-identifier-reference", nullptr, nullptr,
     "difference (statements): a keyword in operand position is a variable reference"},
    {true, "/await-as-", nullptr, nullptr,
     "difference (statements): a keyword in operand position is a variable reference"},
    {true, "/yield-as-", nullptr, nullptr,
     "difference (statements): a keyword in operand position is a variable reference"},
    {true, "/decl-", nullptr, nullptr,
     "difference (statements): declarations where one statement stands are refused only in strict code"},
    {true, "language/statements/if/if-", nullptr, nullptr,
     "difference (statements): declarations where one statement stands are refused only in strict code"},
    {true, "/coalesce/", nullptr, nullptr, "difference (expressions): ?? mixes with || and && without parentheses"},
    {true, "/exponentiation/", nullptr, nullptr, "difference (expressions): a unary operator before the base of **"},
    {true, "html", nullptr, nullptr, "difference (tokenizer): HTML comments in every kind of text, modules included"},
    {true, "/literals/regexp/", nullptr, nullptr,
     "fault (tokenizer): regular-expression literals are not checked beyond their end"},
    {true, "private", nullptr, nullptr, "fault (classes): private names are not checked against the class's own"},
    {true, "/class/", nullptr, nullptr, "fault (classes): an early error of class bodies is not reported"},
    {true, "/dstr/", nullptr, nullptr, "fault (bindings): an early error of destructuring is not reported"},
    {true, "/module-code/", nullptr, nullptr, "fault (modules): an early error of module code is not reported"},
    {true, nullptr, nullptr, nullptr, "fault (statements, expressions): an early error is not reported"},
    {false, nullptr, nullptr, nullptr, "fault (statements, expressions): valid text refused"},
};

std::string KnownReason(const std::string& file, const std::string& failure, const std::string& text) {
  bool accepted = failure.rfind("accepted", 0) == 0;
  for (const KNOWN_RULE& rule : kKnownRules) {
    if (rule.accepted != accepted) continue;
    if (rule.path && file.find(rule.path) == std::string::npos) continue;
    if (rule.message && failure.find(rule.message) == std::string::npos) continue;
    if (rule.text && !std::regex_search(text, std::regex(rule.text))) continue;
    return rule.reason;
  }
  return "";
}

// The suite unpacked once into the build folder; empty when it is missing.
// The shards start together in a fresh build: one unpacks under a lock while
// the others wait, and the suite counts as there only once its mark is
// written after the last file. VELUNOR_TEST262_SUITE names another unpacked
// suite (holding harness/ and test/).
std::string SuiteRoot() {
  if (const char* other = getenv("VELUNOR_TEST262_SUITE")) return Exists(std::string(other) + "/test") ? other : "";
  std::string archive = SourcePath("../shared/suites/test262-half.tar.xz");
  std::string folder = VELUNOR_BINARY_ROOT;
  std::string root = folder + "/test262", mark = folder + "/test262.unpacked";
  if (Exists(mark)) return root;
  if (!Exists(archive)) return "";
  int lock = open((folder + "/test262.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  if (lock < 0) return "";
  while (flock(lock, LOCK_EX) != 0) {
  }
  if (!Exists(mark)) {
    std::string command = "rm -rf '" + root + "' && tar -xJf '" + archive + "' -C '" + folder + "' && touch '" + mark + "'";
    if (std::system(command.c_str()) != 0) std::remove(mark.c_str());
  }
  flock(lock, LOCK_UN);
  close(lock);
  return Exists(mark) && Exists(root + "/test/language") ? root : "";
}

}  // namespace

class Test262Test : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override { NewMachine(); }
  void TearDown() override {
    if (ready) fxTerminateParser(&base);
    if (the) fxDeleteMachine(the);
  }
  void NewMachine() {
    if (the) fxDeleteMachine(the);
    the = NewTestMachine(&host);
    ASSERT_NE(the, nullptr);
  }

  // The first error of a parse, empty when it succeeded. One parser record
  // serves every file: its first block (the scratch buffer) is kept and the
  // blocks a file added are freed after it, since a fresh megabyte per file
  // costs more under the sanitizers than the parse.
  std::string Parse(const std::u16string& text, uint32_t flags) {
    // Names of earlier files fill the key table: a fresh machine now and then.
    if (the->keyIndex > 40000) NewMachine();
    host.diagnostics.clear();
    int32_t error = 0;
    sxJump jump;
    fxPushJump(the, &jump);
    if (_setjmp(jump.buffer) == 0) {
      if (!ready) {
        fxInitializeParser(&base, the);
        baseUsed = base.chunks->used;
        ready = true;
      }
      base.chunks->used = baseUsed;
      parser = base;
      parser.machine = the;
      fxParserTree(&parser, text.data(), int32_t(text.size()), flags);
      fxParserHoist(&parser);
      fxParserBind(&parser);
      error = parser.error;
      if (!error) {
        // The generated code: the stack count never below 0, every byte read.
        sxScript* script = fxParserCompile(&parser);
        if (script) {
          DISASSEMBLY listing = Disassemble(script->codeBuffer, size_t(script->codeSize), the);
          if (!listing.error.empty()) codeFaults.push_back("unreadable code");
          generated += parser.error == 0;
          fxDeleteScript(script);
        }
        if (parser.underflows && !parser.error) codeFaults.push_back("stack below 0: " + current);
        // Early errors the code generator finds (break outside a loop,
        // duplicate labels...) fail the compilation too.
        error = parser.error;
      }
      the->firstJump = jump.previous;
    } else {
      the->stack = jump.stack;
      the->scope = jump.scope;
      the->frame = jump.frame;
      the->firstJump = jump.previous;
      error = parser.error ? parser.error : SX_PARSER_CODING_ERROR;
      host.diagnostics.push_back({-1, "jumped"});
    }
    fxReleaseParserChunks(&parser, base.chunks, base.slabs);
    if (!error) return "";
    return host.diagnostics.empty() ? "error" : host.diagnostics[0].text;
  }

  sxParser base{}, parser{};
  std::vector<std::string> codeFaults;
  std::string current;  // the file being compiled
  int generated = 0;
  int32_t baseUsed = 0;
  bool ready = false;
  TEST_HOST host;
  sxMachine* the = nullptr;
};

TEST_P(Test262Test, ParseOnly) {
  const bool whole = Updating();
  if (whole && GetParam() != 0) GTEST_SKIP() << "shard 0 runs the whole suite";
  std::string root = SuiteRoot();
  if (root.empty()) GTEST_SKIP() << "test262 not found beside the project";
  std::map<std::string, std::string> features = ReadList(SourcePath("tests/script/Test262Features.txt"));
  std::map<std::string, std::string> known = ReadList(SourcePath("tests/script/Test262KnownFailures.txt"));
  std::vector<std::string> all, files;
  for (const char* folder : {"language", "built-ins", "annexB"}) Walk(root + "/test/" + folder, std::string(folder) + "/", &all);
  ASSERT_GT(all.size(), 1000u);
  for (size_t i = 0; i < all.size(); i++)
    if (Mine(i, GetParam(), whole)) files.push_back(all[i]);
  std::set<std::string> selected(files.begin(), files.end());

  struct COUNT {
    int pass = 0, fail = 0, skip = 0;
  };
  std::map<std::string, COUNT> counts;
  std::map<std::string, std::string> failures;  // file -> first error or "accepted"
  for (const std::string& file : files) {
    std::string folder = file.substr(0, file.find('/'));
    std::string text = ReadFile(root + "/test/" + file);
    META meta = ReadMeta(text);
    bool skipped = false;
    for (const std::string& feature : meta.features) skipped = skipped || features.count(feature);
    if (skipped) {
      counts[folder].skip++;
      continue;
    }
    std::u16string source = shell::FromUtf8(text);
    current = file;
    std::vector<uint32_t> modes;
    if (meta.flags.count("module"))
      modes = {SX_PARSE_MODULE};
    else if (meta.flags.count("onlyStrict"))
      modes = {SX_PARSE_STRICT};
    else if (meta.flags.count("noStrict") || meta.flags.count("raw"))
      modes = {0};
    else
      modes = {0, SX_PARSE_STRICT};
    std::string failure;
    for (uint32_t mode : modes) {
      std::string error = Parse(source, mode);
      if (meta.negativeParse && error.empty()) failure = mode == SX_PARSE_STRICT ? "accepted (strict)" : "accepted";
      if (!meta.negativeParse && !error.empty()) failure = (mode == SX_PARSE_STRICT ? "(strict) " : "") + error;
      if (!failure.empty()) break;
    }
    if (failure.empty()) {
      counts[folder].pass++;
    } else {
      counts[folder].fail++;
      while (!failure.empty() && (failure.back() == ' ' || failure.back() == '\n')) failure.pop_back();
      failures[file] = failure + "  -- " + KnownReason(file, failure, text);
    }
  }
  std::cout << "test262 code: " << generated << " compilations generated code, " << codeFaults.size()
            << " code faults\n";
  for (size_t i = 0; i < codeFaults.size() && i < 20; i++) ADD_FAILURE() << codeFaults[i];
  for (const auto& [folder, count] : counts)
    std::cout << "test262 parse " << folder << ": " << count.pass << " passed, " << count.fail << " failed, "
              << count.skip << " skipped\n";
  std::map<std::string, int> reasons;
  for (const auto& [file, failure] : failures) reasons[failure.substr(failure.find("  -- ") + 5)]++;
  for (const auto& [reason, count] : reasons) std::cout << "test262 parse known: " << count << " " << reason << "\n";
  if (Updating()) {
    std::ofstream out(SourcePath("tests/script/Test262KnownFailures.txt"));
    out << "# test262 files the parse-only run fails, with the parser's first error or\n"
           "# \"accepted\" for a negative test it let through, and after \"--\" why:\n"
           "# a difference the accepted language keeps by design, or a fault not yet\n"
           "# mended. Written by a run with VELUNOR_UPDATE_REFERENCES=1.\n";
    for (const auto& [file, reason] : failures) out << file << " " << reason << "\n";
    return;
  }
  int unexpected = 0, fixed = 0;
  for (const auto& [file, reason] : failures)
    if (!known.count(file)) {
      ADD_FAILURE() << file << ": " << reason;
      if (++unexpected > 50) break;
    }
  for (const auto& [file, reason] : known)
    if (!failures.count(file) && selected.count(file)) fixed++;
  if (fixed) std::cout << fixed << " files of the known-failures list now pass\n";
}

INSTANTIATE_TEST_SUITE_P(Shard, Test262Test, ::testing::Range(0, kShards));

// test262 executed: each test runs on a fresh shell after assert.js, sta.js
// and its includes, in sloppy and strict mode as its flags say, with a time
// limit per entry, in a child process per shard (three when run whole), so that
// a file crashing the engine fails alone. A negative
// test passes when it throws an error of its type (a parse error throws
// SyntaxError before anything runs).
// A module test runs as the main module of its shell, its imports read from
// the files beside it. Every failure must be on Test262RunFailures.txt;
// VELUNOR_UPDATE_REFERENCES=1 writes it anew.
namespace {

// The folders the interpreter covers: all of language, and the built-ins it
// builds.
bool Covered(const std::string& file) {
  if (file.rfind("language/", 0) == 0) return true;
  static const char* const builtIns[] = {
      "Function",   "Error",      "NativeErrors", "Boolean",           "Array",
      "ArrayIteratorPrototype", "GeneratorPrototype", "GeneratorFunction", "global", "parseInt",
      "parseFloat", "isNaN",      "isFinite",     "encodeURI",         "encodeURIComponent",
      "decodeURI",  "decodeURIComponent", "eval", "NaN",               "Infinity",
      "undefined",  "Promise",    "RegExp",       "String",            "StringIteratorPrototype",
      "JSON",       "Math",       "Map",          "Set",               "WeakMap",
      "WeakSet",    "MapIteratorPrototype", "SetIteratorPrototype", "ArrayBuffer", "DataView",
      "Object",     "Number",     "Symbol",       "Proxy",             "Reflect",
      "TypedArray", "TypedArrayConstructors", "Date", "AsyncGeneratorFunction", "AsyncGeneratorPrototype",
      "AsyncIteratorPrototype"};
  for (const char* folder : builtIns)
    if (file.rfind(std::string("built-ins/") + folder + "/", 0) == 0) return true;
  for (const char* folder : {"escape", "unescape", "RegExp", "String", "Date"})
    if (file.rfind(std::string("annexB/built-ins/") + folder + "/", 0) == 0) return true;
  return false;
}

// The counting folder: language/expressions, built-ins/Array, annexB/built-ins.
std::string CountFolder(const std::string& file) {
  size_t first = file.find('/');
  size_t second = file.find('/', first + 1);
  return file.substr(0, second);
}

struct OUTCOME {
  enum { PASS, FAIL, SKIP } kind = PASS;
  std::string reason;
};

// What a failing entry waits for, from Test262Waits.txt. A rule names a
// behaviour: one or more conditions joined by " & ", then " => " and the
// reason; all its conditions must hold, and the first rule that matches wins.
//   feature <name>   the front matter's features hold the name
//   include <file>   the front matter's includes hold the harness file
//   flag <name>      the front matter's flags hold the name
//   path <prefix>    the file lies under a folder or folders of the prefix
//                    (a built-in, one of its methods, a syntax form); never
//                    one file
//   text <pattern>   the file's text matches the ECMAScript pattern
//   error <a>|<b>    the error the file ends with holds one of the texts
//   check <expr>     a reduced case: the expression, run on a fresh shell,
//                    is true while the engine keeps the behaviour (a promise:
//                    its value, once the jobs have run; import() reads the
//                    modules beside the list); a rule whose check fails
//                    explains nothing
// A rule without an error or a check would explain a file that passes.
struct WAIT_CONDITION {
  enum KIND { FEATURE, INCLUDE, FLAG, PATH, TEXT, ERROR, CHECK } kind;
  std::string value;
  std::regex pattern;                 // for TEXT
  std::vector<std::string> choices;  // for ERROR
  bool holds = false;                 // for CHECK, run when read
};

// Whether a rule's reduced case still shows its behaviour. A check that
// answers a promise holds when the promise fulfils with a true value.
bool CheckHolds(const std::string& expression, std::string* error) {
  shell::SHELL sh(10);
  if (!sh.the) return false;
  sh.quiet = true;
  sh.mainPath = SourcePath("tests/script/Test262Waits.txt");
  if (!sh.Run("var holds = (" + expression + ");\n"
              "if (holds instanceof Promise)\n"
              "  holds.then(function (v) { print(!!v) }, function (e) { print('rejected: ' + e) });\n"
              "else\n"
              "  print(!!holds);")) {
    *error = sh.error;
    return false;
  }
  if (sh.output.rfind("rejected: ", 0) == 0) *error = sh.output.substr(0, sh.output.size() - 1);
  return sh.output == "true\n";
}

struct WAIT_RULE {
  std::vector<WAIT_CONDITION> conditions;
  std::string text;
};

// The rules of a list; each line that is no rule is named in *faults.
std::vector<WAIT_RULE> ReadWaits(const std::string& file, std::vector<std::string>* faults = nullptr) {
  static const std::pair<const char*, WAIT_CONDITION::KIND> kinds[] = {
      {"feature", WAIT_CONDITION::FEATURE}, {"include", WAIT_CONDITION::INCLUDE}, {"flag", WAIT_CONDITION::FLAG},
      {"path", WAIT_CONDITION::PATH},       {"text", WAIT_CONDITION::TEXT},       {"error", WAIT_CONDITION::ERROR},
      {"check", WAIT_CONDITION::CHECK}};
  std::vector<WAIT_RULE> rules;
  std::ifstream in(file);
  std::string line;
  auto fault = [&](const std::string& why) {
    if (faults) faults->push_back(why + ": " + line);
  };
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t arrow = line.find(" => ");
    if (arrow == std::string::npos) {
      fault("no \" => \"");
      continue;
    }
    WAIT_RULE rule;
    rule.text = line.substr(arrow + 4);
    std::string conditions = line.substr(0, arrow);
    bool good = true;
    for (size_t at = 0; at <= conditions.size() && good;) {
      size_t join = conditions.find(" & ", at);
      std::string item = conditions.substr(at, join == std::string::npos ? std::string::npos : join - at);
      at = join == std::string::npos ? conditions.size() + 1 : join + 3;
      size_t space = item.find(' ');
      std::string kind = item.substr(0, space), value = space == std::string::npos ? "" : item.substr(space + 1);
      WAIT_CONDITION condition{WAIT_CONDITION::ERROR, value, {}, {}};
      good = false;
      for (const auto& [name, k] : kinds)
        if (kind == name) condition.kind = k, good = true;
      if (!good || value.empty()) {
        fault("unknown condition \"" + item + "\"");
        good = false;
        break;
      }
      if (condition.kind == WAIT_CONDITION::PATH && value.size() > 3 && value.compare(value.size() - 3, 3, ".js") == 0) {
        fault("a path names one file, not a behaviour");
        good = false;
        break;
      }
      if (condition.kind == WAIT_CONDITION::TEXT) {
        try {
          condition.pattern = std::regex(value, std::regex::ECMAScript | std::regex::optimize);
        } catch (const std::regex_error&) {
          fault("bad pattern");
          good = false;
          break;
        }
      }
      if (condition.kind == WAIT_CONDITION::ERROR) {
        std::stringstream choices(value);
        for (std::string choice; std::getline(choices, choice, '|');)
          if (!choice.empty()) condition.choices.push_back(choice);
      }
      if (condition.kind == WAIT_CONDITION::CHECK) {
        std::string error;
        condition.holds = CheckHolds(value, &error);
        if (!condition.holds) fault("the check no longer holds" + (error.empty() ? "" : " (" + error + ")"));
      }
      rule.conditions.push_back(std::move(condition));
    }
    bool narrow = false;
    for (const WAIT_CONDITION& condition : rule.conditions)
      narrow = narrow || condition.kind == WAIT_CONDITION::ERROR || condition.kind == WAIT_CONDITION::CHECK;
    if (good && !narrow) fault("neither an error nor a check: the rule would explain a file that passes");
    if (good) rules.push_back(std::move(rule));
  }
  return rules;
}

// A failing file as the rules see it.
struct FAILED_FILE {
  const std::string& path;
  const std::string& reason;
  const META& meta;
  const std::string& text;
};

bool Holds(const WAIT_CONDITION& condition, const FAILED_FILE& file) {
  switch (condition.kind) {
    case WAIT_CONDITION::FEATURE: return file.meta.features.count(condition.value) > 0;
    case WAIT_CONDITION::INCLUDE: return file.meta.includes.count(condition.value) > 0;
    case WAIT_CONDITION::FLAG: return file.meta.flags.count(condition.value) > 0;
    case WAIT_CONDITION::PATH: return file.path.rfind(condition.value, 0) == 0;
    case WAIT_CONDITION::TEXT: return std::regex_search(file.text, condition.pattern);
    case WAIT_CONDITION::ERROR:
      for (const std::string& choice : condition.choices)
        if (file.reason.find(choice) != std::string::npos) return true;
      return false;
    case WAIT_CONDITION::CHECK: return condition.holds;
  }
  return false;
}

// The shell's words for a text the compiler refused, before its first
// diagnostic.
const char kRefused[] = "SyntaxError: invalid script: ";

// A file that stops at the compiler: the parse-only rules tell why, from
// its text, its path and the compiler's first diagnostic, as they do for
// the parse-only list ("difference (classes): ..."); empty for any other
// failure.
std::string CompilerReason(const FAILED_FILE& file) {
  std::string failure;
  // The test's own text refused, not an include's.
  const std::string strict = "(strict) ";
  size_t at = file.reason.rfind(strict, 0) == 0 ? strict.size() : 0;
  if (file.reason.compare(at, sizeof kRefused - 1, kRefused) == 0)
    failure = file.reason.substr(at + sizeof kRefused - 1);
  else if (file.meta.negativeParse)  // a text to refuse that ran at all
    failure = "accepted";
  else
    return "";
  std::string why = KnownReason(file.path, failure, file.text);
  std::string verdict = failure == "accepted" ? "accepts" : "refuses";
  const std::string difference = "difference (";
  size_t close = why.find("): ");
  if (why.rfind(difference, 0) == 0 && close != std::string::npos)
    return "kept: the compiler " + verdict + " it, a difference of the parse-only list (" +
           why.substr(difference.size(), close - difference.size()) + ": " + why.substr(close + 3) + ")";
  return "fault: the compiler " + verdict + " it (" + (why.empty() ? "no parse-only rule" : why) + ")";
}

const char kUnexplained[] = "unexplained: interpreter fault";

std::string WaitFor(const std::vector<WAIT_RULE>& rules, const FAILED_FILE& file) {
  std::string compiler = CompilerReason(file);
  if (!compiler.empty()) return compiler;
  for (const WAIT_RULE& rule : rules) {
    bool all = true;
    for (const WAIT_CONDITION& condition : rule.conditions) all = all && Holds(condition, file);
    if (all) return rule.text;
  }
  return kUnexplained;
}

// Why each failure of a run fails, read from the file's front matter and text.
std::map<std::string, std::string> Explain(const std::string& root, const std::map<std::string, std::string>& failures) {
  std::vector<WAIT_RULE> rules = ReadWaits(SourcePath("tests/script/Test262Waits.txt"));
  std::map<std::string, std::string> out;
  for (const auto& [path, reason] : failures) {
    std::string text = ReadFile(root + "/test/" + path);
    META meta = ReadMeta(text);
    out[path] = WaitFor(rules, {path, reason, meta, text});
  }
  return out;
}

// One line of the failures list: the path first, so the check reads it.
void WriteFailures(const std::string& file, const std::map<std::string, std::string>& failures,
                   const std::map<std::string, std::string>& why) {
  std::ofstream out(file);
  out << "# test262 files the executing run fails, with the error they end with and,\n"
         "# after \" => \", why: the parse-only rules' reason for a file the compiler\n"
         "# stops, else the first rule of Test262Waits.txt that matches.\n"
         "# Written by a run with VELUNOR_UPDATE_REFERENCES=1.\n";
  for (const auto& [path, reason] : failures) out << path << " " << reason << " => " << why.at(path) << "\n";
}

OUTCOME RunOne(const std::string& path, const std::string& text, const META& meta,
               const std::map<std::string, std::string>& harness, time_t limit) {
  const bool module = meta.flags.count("module") > 0;
  OUTCOME outcome;
  std::vector<std::string> includes = {"assert.js", "sta.js"};
  if (meta.flags.count("async")) includes.push_back("doneprintHandle.js");
  for (const std::string& include : meta.includes) includes.push_back(include);
  std::vector<bool> modes;  // strict or not
  if (module)
    modes = {true};
  else if (meta.flags.count("onlyStrict"))
    modes = {true};
  else if (meta.flags.count("noStrict") || meta.flags.count("raw"))
    modes = {false};
  else
    modes = {false, true};
  for (bool strict : modes) {
    shell::SHELL sh(limit);
    if (!sh.the) return {OUTCOME::FAIL, "no machine"};
    sh.quiet = true;
    if (!meta.flags.count("raw"))
      for (const std::string& include : includes) {
        auto found = harness.find(include);
        if (found == harness.end()) return {OUTCOME::FAIL, "missing include " + include};
        if (!sh.Run(found->second)) return {OUTCOME::FAIL, "include " + include + ": " + sh.error};
      }
    // A module test runs as the main module read from its file, so that its
    // imports resolve beside it; a script's import() resolves beside it too.
    sh.mainPath = path;
    bool ok = module ? sh.RunModule(path, text) : sh.Run(strict ? "\"use strict\";\n" + text : text);
    std::string mode = strict && !module ? "(strict) " : "";
    if (!meta.negativePhase.empty()) {
      if (ok) return {OUTCOME::FAIL, mode + "no " + meta.negativeType + " thrown"};
      std::string name = sh.error.substr(0, sh.error.find(':'));
      if (name != meta.negativeType && !(meta.negativeType == "Test262Error" && name == "undefined"))
        return {OUTCOME::FAIL, mode + "threw " + sh.error};
      continue;
    }
    if (!ok) {
      // A text the compiler refused: its first diagnostic says why.
      if (!sh.syntaxError.empty() && sh.error == "SyntaxError: invalid script")
        return {OUTCOME::FAIL, mode + kRefused + sh.syntaxError};
      return {OUTCOME::FAIL, mode + sh.error};
    }
    if (meta.flags.count("async") && sh.output.find("Test262:AsyncTestComplete") == std::string::npos)
      return {OUTCOME::FAIL, mode + "async: " + sh.output.substr(0, sh.output.find('\n'))};
  }
  return outcome;
}

// Files run in child processes, so that a file that crashes the engine is
// that file's failure and the run goes on: a child takes the index of the
// next file from its pipe and answers with the outcome; a child that ends
// without answering failed its file, and a new child takes the rest.
struct CHILD {
  pid_t pid = 0;
  int to = -1, from = -1;
  long busy = -1;  // the file it runs
};

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size) {
    ssize_t n = write(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

bool ReadAll(int fd, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  while (size) {
    ssize_t n = read(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

constexpr uint32_t kStop = UINT32_MAX;

template<class RUN> bool StartChild(CHILD& c, RUN& run) {
  int down[2], up[2];
  if (pipe(down) || pipe(up)) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(down[1]);
    close(up[0]);
    uint32_t index;
    while (ReadAll(down[0], &index, sizeof index) && index != kStop) {
      auto started = std::chrono::steady_clock::now();
      OUTCOME outcome = run(index);
      double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      uint8_t kind = uint8_t(outcome.kind);
      uint32_t length = uint32_t(outcome.reason.size());
      if (!WriteAll(up[1], &kind, 1) || !WriteAll(up[1], &seconds, sizeof seconds) ||
          !WriteAll(up[1], &length, sizeof length) || !WriteAll(up[1], outcome.reason.data(), length))
        break;
    }
    _exit(0);  // no leak report from a child: the parent's run reports
  }
  close(down[0]);
  close(up[1]);
  c = {pid, down[1], up[0], -1};
  return true;
}

void StopChild(CHILD& c) {
  if (c.to >= 0) {
    WriteAll(c.to, &kStop, sizeof kStop);
    close(c.to);
  }
  if (c.from >= 0) close(c.from);
  if (c.pid > 0) waitpid(c.pid, nullptr, 0);
  c = CHILD{};
}

// run(i) gives file i's outcome in a child; take(i, outcome, seconds) counts it here.
template<class RUN, class TAKE> void RunInChildren(size_t count, int children, RUN run, TAKE take) {
  void (*oldPipe)(int) = signal(SIGPIPE, SIG_IGN);
  std::vector<CHILD> kids(static_cast<size_t>(children));
  size_t next = 0, done = 0;
  auto assign = [&](CHILD& c) {
    if (next >= count) {
      StopChild(c);
      return;
    }
    uint32_t index = uint32_t(next++);
    c.busy = long(index);
    WriteAll(c.to, &index, sizeof index);
  };
  for (CHILD& c : kids)
    if (StartChild(c, run)) assign(c);
  while (done < count) {
    std::vector<pollfd> watch;
    for (CHILD& c : kids)
      if (c.busy >= 0) watch.push_back({c.from, POLLIN, 0});
    if (watch.empty()) {
      ADD_FAILURE() << "no child left to run the files";
      break;
    }
    if (poll(watch.data(), watch.size(), -1) < 0) continue;
    for (CHILD& c : kids) {
      if (c.busy < 0) continue;
      bool ready = false;
      for (const pollfd& w : watch)
        if (w.fd == c.from && w.revents) ready = true;
      if (!ready) continue;
      uint8_t kind = 0;
      double seconds = 0;
      uint32_t length = 0;
      OUTCOME outcome;
      bool answered = ReadAll(c.from, &kind, 1) && ReadAll(c.from, &seconds, sizeof seconds) &&
                      ReadAll(c.from, &length, sizeof length);
      if (answered) {
        outcome.reason.resize(length);
        answered = ReadAll(c.from, outcome.reason.data(), length);
        outcome.kind = decltype(outcome.kind)(kind);
      }
      size_t index = size_t(c.busy);
      if (!answered) {
        int status = 0;
        close(c.to);
        close(c.from);
        waitpid(c.pid, &status, 0);
        outcome = {OUTCOME::FAIL, WIFSIGNALED(status) ? "crashed: signal " + std::to_string(WTERMSIG(status))
                                                      : "child ended: status " + std::to_string(WEXITSTATUS(status))};
        c = CHILD{};
        take(index, outcome, seconds);
        done++;
        if (next < count && StartChild(c, run)) assign(c);
        continue;
      }
      take(index, outcome, seconds);
      done++;
      assign(c);
    }
  }
  for (CHILD& c : kids) StopChild(c);
  signal(SIGPIPE, oldPipe);
}

}  // namespace

class Test262Run : public ::testing::TestWithParam<int> {};

TEST_P(Test262Run, Execute) {
  // VELUNOR_TEST262_ONLY keeps the files whose path holds its text;
  // VELUNOR_TEST262_STRIDE=n runs every n-th covered file: 16 by default, so
  // that the run stays within a few minutes under the sanitizers on two cores; 1 runs all.
  const char* only = getenv("VELUNOR_TEST262_ONLY");
  size_t stride = getenv("VELUNOR_TEST262_STRIDE") ? std::max(1, atoi(getenv("VELUNOR_TEST262_STRIDE"))) : 16;
  const bool whole = Updating() || only || getenv("VELUNOR_TEST262_REPORT") || getenv("VELUNOR_TEST262_EXPLAIN");
  if (whole && GetParam() != 0) GTEST_SKIP() << "shard 0 runs the whole selection";
  std::string root = SuiteRoot();
  if (root.empty()) GTEST_SKIP() << "test262 not found beside the project";
  std::map<std::string, std::string> features = ReadList(SourcePath("tests/script/Test262Features.txt"));
  std::map<std::string, std::string> known = ReadList(SourcePath("tests/script/Test262RunFailures.txt"));
  // VELUNOR_TEST262_EXPLAIN=1 writes the list's reasons anew from the rules,
  // its files and errors as they stand, and runs nothing.
  if (getenv("VELUNOR_TEST262_EXPLAIN") && GetParam() == 0) {
    std::map<std::string, std::string> listed;
    for (const auto& [file, entry] : known) listed[file] = entry.substr(0, entry.rfind(" => "));
    WriteFailures(SourcePath("tests/script/Test262RunFailures.txt"), listed, Explain(root, listed));
    return;
  }
  std::map<std::string, std::string> harness;
  std::vector<std::string> harnessFiles;
  Walk(root + "/harness", "", &harnessFiles);
  for (const std::string& file : harnessFiles) harness[file] = ReadFile(root + "/harness/" + file);
  std::vector<std::string> all, files;
  for (const char* folder : {"language", "built-ins", "annexB"}) Walk(root + "/test/" + folder, std::string(folder) + "/", &all);
  std::set<std::string> selected;
  size_t covered = 0, taken = 0;
  for (const std::string& file : all)
    if (Covered(file) && (!only || file.find(only) != std::string::npos) && covered++ % stride == 0 &&
        Mine(taken++, GetParam(), whole)) {
      files.push_back(file);
      selected.insert(file);
    }
  ASSERT_GT(files.size(), 0u);

  struct COUNT {
    int pass = 0, fail = 0, skip = 0;
  };
  std::map<std::string, COUNT> counts;
  std::map<std::string, std::string> failures;
  auto run = [&](size_t i) {
    const std::string& file = files[i];
    std::string text = ReadFile(root + "/test/" + file);
    META meta = ReadMeta(text);
    OUTCOME outcome;
    for (const std::string& feature : meta.features)
      if (features.count(feature)) outcome = {OUTCOME::SKIP, "feature " + feature};
    // A file known to run out of time gets a short limit: it would only
    // spend the long one failing again. The long limit is far above any
    // other test here, so a busy machine fails none.
    auto entry = known.find(file);
    bool slow = entry != known.end() &&
                entry->second.substr(0, entry->second.find(" => ")).find("time limit") != std::string::npos;
    time_t limit = slow ? 10 : 120;
    if (outcome.kind != OUTCOME::SKIP) outcome = RunOne(root + "/test/" + file, text, meta, harness, limit);
    return outcome;
  };
  std::map<std::string, decltype(OUTCOME::kind)> ran;
  auto take = [&](size_t i, const OUTCOME& outcome, double seconds) {
    const std::string& file = files[i];
    ran[file] = outcome.kind;
    if (seconds > 10) std::cout << "test262 slow: " << file << " " << int(seconds) << " s\n";
    COUNT& count = counts[CountFolder(file)];
    if (outcome.kind == OUTCOME::PASS) count.pass++;
    if (outcome.kind == OUTCOME::SKIP) count.skip++;
    if (outcome.kind == OUTCOME::FAIL) {
      count.fail++;
      std::string reason = outcome.reason.substr(0, 160);
      for (char& c : reason)
        if (c == '\n' || c == '\r') c = ' ';
      failures[file] = reason;
    }
  };
  RunInChildren(files.size(), whole ? 3 : 1, run, take);

  COUNT language;
  for (const auto& [folder, count] : counts) {
    std::cout << "test262 run " << folder << ": " << count.pass << " passed, " << count.fail << " failed, "
              << count.skip << " skipped\n";
    if (folder.rfind("language/", 0) == 0) {
      language.pass += count.pass;
      language.fail += count.fail;
      language.skip += count.skip;
    }
  }
  std::cout << "test262 run language: " << language.pass << " passed, " << language.fail << " failed, "
            << language.skip << " skipped\n";
  // VELUNOR_TEST262_REPORT=file writes any run's failures in the list's form.
  std::map<std::string, std::string> why = Explain(root, failures);
  if (const char* report = getenv("VELUNOR_TEST262_REPORT")) WriteFailures(report, failures, why);
  // VELUNOR_TEST262_RAN=file writes every file of the run with its outcome.
  if (const char* list = getenv("VELUNOR_TEST262_RAN")) {
    std::ofstream out(list);
    for (const auto& [file, kind] : ran)
      out << file << " " << (kind == OUTCOME::PASS ? "pass" : kind == OUTCOME::FAIL ? "fail" : "skip") << "\n";
  }
  if (Updating() && !only && stride == 1) {
    WriteFailures(SourcePath("tests/script/Test262RunFailures.txt"), failures, why);
    return;
  }
  int unexpected = 0, fixed = 0;
  for (const auto& [file, reason] : failures) {
    // Every failure is a behaviour some rule names, listed or not.
    if (why[file].rfind(kUnexplained, 0) == 0 || why[file].rfind("fault:", 0) == 0) {
      ADD_FAILURE() << file << ": " << reason << " => " << why[file];
      if (++unexpected > 50) break;
    }
    if (!known.count(file)) {
      ADD_FAILURE() << file << ": " << reason;
      if (++unexpected > 50) break;
    }
  }
  for (const auto& [file, reason] : known)
    if (!failures.count(file) && selected.count(file)) fixed++;
  if (fixed) std::cout << fixed << " files of the run's known-failures list now pass\n";
}

// Each kind of condition, rules of several conditions, the first match
// winning, and the lines that are no rule.
TEST(Test262Waits, RulesMatchByBehaviour) {
  std::string file = std::string(VELUNOR_BINARY_ROOT) + "/test262-waits-rules.txt";
  {
    std::ofstream out(file);
    out << "# a comment\n"
           "feature resizable-arraybuffer & text \\.resize\\( & check typeof ArrayBuffer === 'function' => resized\n"
           "include detachArrayBuffer.js & check [].concat.length === 1 => detached\n"
           "path built-ins/Array/prototype/push/ & error RangeError|TypeError => push\n"
           "flag module & error not found => module\n"
           "error time limit => slow\n"
           "path built-ins/Array/prototype/push/S15.js => one file\n"
           "features x => unknown kind\n"
           "text ( => bad pattern\n"
           "no arrow\n"
           "path built-ins/Stale/ & check typeof Array.prototype.map !== 'function' => stale\n"
           "path built-ins/Stale/ & check Array.prototype.map( => broken check\n"
           "path built-ins/Wide/ => wide\n"
           "path built-ins/Later/ & check Promise.resolve(1) => later\n"
           "path built-ins/Never/ & check Promise.reject(new Error('no')) => never\n"
           "path built-ins/Imported/ & check import('./modules/kept/lib.js').then(function (m) { return m.x === 1 }) => "
           "imported\n";
  }
  std::vector<std::string> faults;
  std::vector<WAIT_RULE> rules = ReadWaits(file, &faults);
  std::remove(file.c_str());
  EXPECT_EQ(rules.size(), 11u);
  ASSERT_EQ(faults.size(), 8u);
  EXPECT_NE(faults[0].find("names one file"), std::string::npos) << faults[0];
  // A check that fails, or does not run, is the rule's fault; a rule with
  // neither an error nor a check is too wide.
  EXPECT_NE(faults[4].find("the check no longer holds"), std::string::npos) << faults[4];
  EXPECT_NE(faults[5].find("the check no longer holds (SyntaxError"), std::string::npos) << faults[5];
  EXPECT_NE(faults[6].find("would explain a file that passes"), std::string::npos) << faults[6];
  // A check's promise decides once the jobs have run: a rejection is the
  // check's fault; import() reads the modules beside the list.
  EXPECT_NE(faults[7].find("the check no longer holds (rejected: Error: no)"), std::string::npos) << faults[7];
  auto meta = [](std::set<std::string> features, std::set<std::string> includes, std::set<std::string> flags) {
    META m;
    m.features = features, m.includes = includes, m.flags = flags;
    return m;
  };
  const struct {
    const char* path;
    const char* error;
    META meta;
    const char* text;
    const char* why;
  } cases[] = {
      {"built-ins/DataView/a.js", "x", meta({"resizable-arraybuffer"}, {}, {}), "rab.resize(3);", "resized"},
      {"built-ins/DataView/a.js", "x", meta({"resizable-arraybuffer"}, {}, {}), "rab.grow(3);", kUnexplained},
      {"built-ins/DataView/a.js", "x", meta({"resizable-arraybuffer"}, {"detachArrayBuffer.js"}, {}), "", "detached"},
      {"built-ins/Array/prototype/push/b.js", "TypeError: no", meta({}, {}, {}), "", "push"},
      {"built-ins/Array/prototype/push/b.js", "Test262Error", meta({}, {}, {}), "", kUnexplained},
      {"built-ins/Array/prototype/pushy/b.js", "RangeError", meta({}, {}, {}), "", kUnexplained},
      {"language/module-code/c.js", "ReferenceError: import a not found", meta({}, {}, {"module"}), "", "module"},
      {"language/module-code/c.js", "ReferenceError: import a not found", meta({}, {}, {}), "", kUnexplained},
      {"built-ins/Array/prototype/push/b.js", "time limit", meta({}, {}, {}), "", "slow"},
      {"built-ins/Stale/a.js", "TypeError", meta({}, {}, {}), "", kUnexplained},
      {"built-ins/Later/a.js", "x", meta({}, {}, {}), "", "later"},
      {"built-ins/Never/a.js", "x", meta({}, {}, {}), "", kUnexplained},
      {"built-ins/Imported/a.js", "x", meta({}, {}, {}), "", "imported"},
  };
  for (const auto& c : cases) {
    std::string path = c.path, error = c.error, text = c.text;
    EXPECT_EQ(WaitFor(rules, {path, error, c.meta, text}), c.why) << c.path << " " << c.error;
  }
}

// A file the compiler stops is explained by the parse-only rules, from its
// text and the diagnostic, whether or not any list names it.
TEST(Test262Waits, CompilerStopsTakeTheParseOnlyReason) {
  META plain, negative;
  negative.negativeParse = true;
  std::string path = "language/expressions/x/unseen.js", none;
  std::string refused = std::string(kRefused) + "missing ) (line 3) ", bigint = "var a = 10n;";
  EXPECT_EQ(WaitFor({}, {path, refused, plain, bigint}),
            "kept: the compiler refuses it, a difference of the parse-only list (tokenizer: big-integer literals are not read)");
  std::string accepted = "threw Test262: This statement should not be evaluated.", octal = "'\\08'";
  std::string octalPath = "language/literals/string/legacy-octal-escape-sequence-strict.js";
  EXPECT_EQ(WaitFor({}, {octalPath, accepted, negative, octal}),
            "kept: the compiler accepts it, a difference of the parse-only list (tokenizer: legacy octal escapes of any "
            "number of digits)");
  EXPECT_EQ(WaitFor({}, {path, refused, plain, none}).rfind("fault: the compiler refuses it", 0), 0u);
}

// Every rule of the list reads, none names a single file, and every rule
// that explains a failure carries the reduced case that shows its
// behaviour; only "fault:" rules, which fail the run, rest on an error.
TEST(Test262Waits, EveryRuleNamesABehaviour) {
  std::vector<std::string> faults;
  std::vector<WAIT_RULE> rules = ReadWaits(SourcePath("tests/script/Test262Waits.txt"), &faults);
  EXPECT_GT(rules.size(), 20u);
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
  for (const WAIT_RULE& rule : rules) {
    bool checked = false;
    for (const WAIT_CONDITION& condition : rule.conditions) checked = checked || condition.kind == WAIT_CONDITION::CHECK;
    if (!checked && rule.text.rfind("fault:", 0) != 0) ADD_FAILURE() << "no reduced case: " << rule.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Shard, Test262Run, ::testing::Range(0, kShards));

// A file that kills its child is that file's failure; every other file runs
// and is counted once.
TEST(Test262Children, ACrashingFileFailsAloneAndTheRunGoesOn) {
  constexpr size_t Files = 40;
  std::vector<int> seen(Files, 0);
  std::vector<OUTCOME> outcomes(Files);
  RunInChildren(
      Files, 3,
      [](size_t i) {
        if (i % 7 == 3) raise(SIGKILL);
        if (i == 11) _exit(3);
        return i % 2 ? OUTCOME{OUTCOME::FAIL, "odd " + std::to_string(i)} : OUTCOME{};
      },
      [&](size_t i, const OUTCOME& outcome, double) {
        seen[i]++;
        outcomes[i] = outcome;
      });
  for (size_t i = 0; i < Files; i++) {
    EXPECT_EQ(seen[i], 1) << i;
    if (i % 7 == 3)
      EXPECT_EQ(outcomes[i].reason, "crashed: signal " + std::to_string(SIGKILL)) << i;
    else if (i == 11)
      EXPECT_EQ(outcomes[i].reason, "child ended: status 3");
    else if (i % 2)
      EXPECT_EQ(outcomes[i].reason, "odd " + std::to_string(i));
    else
      EXPECT_EQ(outcomes[i].kind, OUTCOME::PASS) << i;
  }
}
