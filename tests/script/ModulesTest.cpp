// Modules through the test shell over the fixture folders in modules/: the
// import and export forms, cycles, live bindings, evaluation order and the
// failures; then the loader's host protocol (merged paths and their limit,
// fetch modes, require and its cache) and long chains of modules.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "Modules.h"
#include "ScriptKit.h"
#include "ShellCases.h"

namespace {

std::string Fixtures() { return VELUNOR_MODULE_FIXTURES; }

struct MODULE_CASE {
  const char* folder;
  const char* output;  // what print wrote
  const char* error;   // the start of the error, or null when none
};

class ModulesTest : public ::testing::TestWithParam<MODULE_CASE> {};

TEST_P(ModulesTest, RunsMainModule) {
  const MODULE_CASE& row = GetParam();
  shell::SHELL sh;
  ASSERT_NE(sh.the, nullptr);
  sh.quiet = true;
  bool ok = sh.RunModuleFile(Fixtures() + "/" + row.folder + "/main.js");
  EXPECT_EQ(sh.output, row.output);
  if (row.error) {
    EXPECT_FALSE(ok);
    EXPECT_EQ(sh.error.rfind(row.error, 0), 0u) << sh.error;
  } else {
    EXPECT_TRUE(ok) << sh.error;
  }
  EXPECT_EQ(sh.the->insertFlag, 0);
}

const MODULE_CASE kCases[] = {
    {"named", "1 two 3\n", nullptr},
    {"default", "42 f k n\n", nullptr},
    {"namespace", "1 d undefined\n11 false\n", nullptr},
    {"reexport", "one one inner default\ntwo two\n", nullptr},
    // Own names before star exports, earlier stars before later ones; no default.
    {"star", "first hub second undefined\n", nullptr},
    // The module loaded first is ordered after the one it imports.
    {"cycle", "b\na B\nmain A B\n", nullptr},
    {"live", "0\n2\nTypeError import is read-only\nTypeError\n2\n", nullptr},
    {"order", "z\nx\ny\nmain\n", nullptr},
    {"once", "shared runs\n5 5 self\n", nullptr},
    {"missing", "", "ReferenceError: import nope not found"},
    {"loop", "", "ReferenceError: import x not found"},
    {"bodythrow", "bad runs\n", "Error: boom"},
    {"syntax", "", "SyntaxError: "},
    // The catalog is a snapshot of the bindings once the body ran; a second
    // import() of a module that has run answers a new promise.
    {"dynamic", "Module after dflt\nagain after\n", nullptr},
    // require inside a body: the module loads after the batch, so undefined.
    {"require", "undefined /require/lib.js\n", nullptr},
    {"meta", "true meta/dir/mod.js /meta/dir /mod.js ./dir/mod.js\ntrue\n", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Forms, ModulesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MODULE_CASE>& info) { return std::string(info.param.folder); });

TEST(ModuleLoader, EachFileIsFetchedOnceAndASelfImportNotAtAll) {
  shell::SHELL sh;
  sh.quiet = true;
  std::string folder = Fixtures() + "/once";
  ASSERT_TRUE(sh.RunModuleFile(folder + "/main.js")) << sh.error;
  EXPECT_EQ(sh.fetches, (std::vector<std::string>{"2 " + folder + "/shared.js", "2 " + folder + "/other.js"}));
}

TEST(ModuleLoader, AThrowingBodySettlesTheRestOfTheBatch) {
  shell::SHELL sh;
  sh.quiet = true;
  sh.mainPath = Fixtures() + "/bodythrow/main.js";
  // The importer's promise is rejected with the body's error, and the next
  // insertion runs a batch of its own.
  ASSERT_TRUE(sh.Run("import('./main.js').then(function () { print('resolved') }, function (e) { print('rejected', "
                     "e.message) });"))
      << sh.error;
  EXPECT_EQ(sh.output, "bad runs\nrejected boom\n");
  EXPECT_EQ(sh.the->insertFlag, 0);
  sh.output.clear();
  ASSERT_TRUE(sh.Run("import('../named/main.js').then(function () { print('next batch') });")) << sh.error;
  EXPECT_EQ(sh.output, "1 two 3\nnext batch\n");
}

TEST(ModuleLoader, RequireFromAScriptAndTheCacheAfterACollection) {
  shell::SHELL sh;
  sh.quiet = true;
  std::string folder = Fixtures() + "/require";
  sh.mainPath = folder + "/main.js";
  ASSERT_TRUE(sh.Run("print(require('./lib.js'), require.weak('./weak.js'), require.resolve('./lib.js'));"))
      << sh.error;
  EXPECT_EQ(sh.output, "lib default weak default " + folder + "/lib.js\n");
  sh.output.clear();
  // Both are in the table until a collection (and every allocation collects
  // in the torture build).
  if (!fxTortureCollects()) {
    ASSERT_TRUE(sh.Run("print(Object.keys(require.cache).length)")) << sh.error;
    EXPECT_EQ(sh.output, "2\n");
    sh.output.clear();
  }
  // The weak require left its module unreferenced; the busy one stays.
  ASSERT_TRUE(sh.Run("$262.gc(); var after = Object.keys(require.cache); print(after.length, after[0].slice(-15),"
                     "require.cache[after[0]].name, require.cache[after[0]].busy);"))
      << sh.error;
  EXPECT_EQ(sh.output, "1 /require/lib.js ./lib.js true\n");
  // Fetched once: the table answers the second require.
  sh.output.clear();
  ASSERT_TRUE(sh.Run("print(require('./lib.js'))")) << sh.error;
  EXPECT_EQ(sh.output, "lib default\n");
  EXPECT_EQ(sh.fetches.size(), 2u);
}

TEST(ModuleLoader, ErrorsOfRequireAndImport) {
  shell::SHELL sh;
  sh.quiet = true;
  sh.mainPath = Fixtures() + "/named/main.js";
  struct {
    const char* script;
    const char* error;
  } rows[] = {
      {"require()", "SyntaxError: no module name"},
      {"require.resolve()", "SyntaxError: no module name"},
      {"require.weak()", "SyntaxError: no module name"},
      {"import()", "SyntaxError: no module name"},
  };
  for (const auto& row : rows) {
    EXPECT_FALSE(sh.Run(row.script)) << row.script;
    EXPECT_EQ(sh.error, row.error) << row.script;
    EXPECT_EQ(sh.the->requireFlag, 0) << row.script;
  }
  // A file that is not there: the fetch is refused; import() rejects its
  // promise, as it does for a name that throws when made a string.
  ASSERT_TRUE(sh.Run("print(require('./none.js'), import('./none2.js'))")) << sh.error;
  EXPECT_EQ(sh.output, "undefined [object Promise]\n");
  struct {
    const char* name;
    const char* reason;
  } rejected[] = {
      {"'./none2.js'", "TypeError: module not found"},
      {"{ toString() { throw new RangeError('named') } }", "RangeError: named"},
      {"import('./none3.js')", "TypeError: module not found"},
  };
  for (const auto& row : rejected) {
    sh.output.clear();
    std::string script = std::string("import(") + row.name + ").then(function () { print('resolved') }, " +
                         "function (e) { print(String(e)) })";
    ASSERT_TRUE(sh.Run(script)) << row.name << ": " << sh.error;
    EXPECT_EQ(sh.output, std::string(row.reason) + "\n") << row.name;
  }
}

// The namespace import() answers reads the module's bindings as they are
// now, and writes its exports out as JSON.
TEST(ModuleLoader, ImportAnswersANamespaceOfLiveBindings) {
  shell::SHELL sh;
  sh.quiet = true;
  sh.mainPath = Fixtures() + "/live/main.js";
  ASSERT_TRUE(sh.Run("import('./counter.js').then(function (ns) {"
                     "  print(ns.count, JSON.stringify(ns)); ns.increment(); ns.increment();"
                     "  print(ns.count, JSON.stringify(ns), String(ns), Object.keys(ns).join());"
                     "}, function (e) { print('rejected', e) })"))
      << sh.error;
  EXPECT_EQ(sh.output, "0 {\"count\":0}\n2 {\"count\":2} [object Module] count,increment\n");
}

TEST(ModuleLoader, ANameIsExportedOnce) {
  shell::SHELL sh;
  sh.quiet = true;
  const struct {
    const char* text;
    const char* error;  // null: runs
  } rows[] = {
      {"var x; export {x}; export {x};", "SyntaxError: duplicate export x"},
      {"var x, y; export default x; export {y as default};", "SyntaxError: duplicate export default"},
      {"export {a} from './lib.js'; export {b as a} from './lib.js';", "SyntaxError: duplicate export a"},
      {"var x; export {x}; export {x as y}; export * from './lib.js'; export * from './lib.js';", nullptr},
  };
  for (const auto& row : rows) {
    bool ok = sh.RunModule(Fixtures() + "/named/main.js", row.text);
    EXPECT_EQ(ok, !row.error) << row.text << ": " << sh.error;
    if (row.error) {
      EXPECT_EQ(sh.error.rfind(row.error, 0), 0u) << sh.error;
    }
  }
}

TEST(ModuleLoader, TheHostsInlineModuleRunsThroughExecuteScript) {
  shell::SHELL sh;
  sh.quiet = true;
  sh.mainPath = Fixtures() + "/named/page.html";
  // "#" names the page; the module's imports resolve beside it. A module
  // always answers 0, and a throwing body leaves its error in the cell.
  const std::u16string text = u"import { a } from './lib.js'; print('inline', a);";
  EXPECT_EQ(fxExecuteScript(sh.the, text.data(), int32_t(text.size()), SX_SCRIPT_MODULE, nullptr), 0);
  EXPECT_EQ(sh.output, "inline 1\n");
  const std::u16string throwing = u"throw new RangeError('inline');";
  EXPECT_EQ(fxExecuteScript(sh.the, throwing.data(), int32_t(throwing.size()), SX_SCRIPT_MODULE, nullptr), 0);
  sxSlot* exception = fxCell(sh.the, SX_EXCEPTION_CELL);
  ASSERT_EQ(exception->kind, SX_REFERENCE_KIND);
  EXPECT_EQ(exception->value.reference->value.instance.prototype,
            fxCell(sh.the, SX_RANGE_ERROR_PROTOTYPE_CELL)->value.reference);
  EXPECT_EQ(sh.the->insertFlag, 0);
}

// A host that records the paths it is asked for.
struct PATH_HOST : TEST_HOST {
  std::vector<std::u16string> paths;
  static uint16_t Fetch(sxMachine* the, const sxUnit* path, unsigned mode) {
    PATH_HOST* host = (PATH_HOST*)the->owner;
    host->paths.push_back(path);
    return mode == SX_FETCH_RESOLVE ? fxID(the, path) : 0;
  }
};

TEST(ModuleLoader, MergedPathsFitTheBufferOrAreRefused) {
  PATH_HOST host;
  sxMachine* the = NewTestMachine(&host);
  ASSERT_NE(the, nullptr);
  the->fetchModule = PATH_HOST::Fetch;
  uint16_t base = fxID(the, u"/b/main.js");
  struct {
    uint16_t base;
    std::u16string specifier;
    std::u16string merged;  // empty: refused without asking the host
  } rows[] = {
      {base, u"x.js", u"/b/x.js"},
      {base, u"./x.js", u"/b/./x.js"},
      {base, u"../x.js", u"/b/../x.js"},
      {base, u"/abs.js", u"/abs.js"},
      {base, u"http://h/x.js", u"/b/http://h/x.js"},
      {0, u"x.js", u"x.js"},
      // 3 units of base and 1,020 of specifier fill the 1,024 units with the terminator.
      {base, std::u16string(1020, u'a'), u"/b/" + std::u16string(1020, u'a')},
      {base, std::u16string(1021, u'a'), u""},
      {base, std::u16string(1100, u'a'), u""},
      {0, std::u16string(1023, u'a'), std::u16string(1023, u'a')},
      {0, std::u16string(1024, u'a'), u""},
      {base, std::u16string(u"a\0b", 3), u""},
  };
  for (const auto& row : rows) {
    host.paths.clear();
    uint16_t ID = fxDefineModule(the, row.base, row.specifier.data(), int32_t(row.specifier.size()));
    if (row.merged.empty()) {
      EXPECT_EQ(ID, 0) << row.specifier.size();
      EXPECT_TRUE(host.paths.empty());
    } else {
      ASSERT_EQ(host.paths.size(), 1u);
      EXPECT_EQ(host.paths[0], row.merged);
      EXPECT_EQ(ID, fxID(the, row.merged.c_str()));
    }
  }
  fxDeleteMachine(the);
}

TEST(ModuleLoader, TheHostHookIsAskedInModeOneForImportAndTwoForRequire) {
  PATH_HOST host;
  sxMachine* the = NewTestMachine(&host);
  ASSERT_NE(the, nullptr);
  std::vector<unsigned> modes;
  static std::vector<unsigned>* seen;
  seen = &modes;
  the->fetchModule = [](sxMachine* the, const sxUnit* path, unsigned mode) -> uint16_t {
    seen->push_back(mode);
    return fxID(the, path);
  };
  const std::u16string script = u"import('a.js'); require('b.js'); require.weak('c.js')";
  ASSERT_EQ(fxExecuteScript(the, script.data(), int32_t(script.size()), 0, nullptr), 1);
  EXPECT_EQ(modes, (std::vector<unsigned>{0, 1, 0, 2, 0, 2}));
  // Never delivered: the three wait in the queue until a batch drops them.
  int32_t queued = 0;
  for (sxSlot* entry = fxCell(the, SX_MODULE_QUEUE_CELL)->value.reference->next; entry; entry = entry->next) queued++;
  EXPECT_EQ(queued, 3);
  fxInsertModule(the, 0, u"", 0);
  EXPECT_EQ(fxCell(the, SX_MODULE_QUEUE_CELL)->value.reference->next, nullptr);
  fxDeleteMachine(the);
}

// A folder of generated modules, removed at the end.
struct TEMPORARY_FOLDER {
  std::string path;
  TEMPORARY_FOLDER() {
    char name[] = "/tmp/velunor-modules-XXXXXX";
    if (mkdtemp(name)) path = name;
  }
  ~TEMPORARY_FOLDER() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
  void Write(const std::string& name, const std::string& text) { std::ofstream(path + "/" + name) << text; }
};

// A clock that jumps far ahead once it has been read gDeadlineReads times;
// it has itself read again at the next return or backward branch.
long gClockReads = 0;
long gDeadlineReads = 0;
time_t JumpingClock(sxMachine* the) {
  the->clockEvents = SX_CLOCK_EVENTS - 1;
  return gClockReads++ < gDeadlineReads ? 1000 : 5000;
}

TEST(ModuleLoader, ADeadlineAnywhereInLoadingLeavesNothingBehind) {
  // The deadline passes at every other clock read in turn, so it ends the loading
  // inside every module's top level, settling and import; what the modules
  // compiled is freed each time (the sanitizer's leak check at exit).
  TEMPORARY_FOLDER folder;
  ASSERT_FALSE(folder.path.empty());
  folder.Write("a.js", "import { b } from './b.js'; export const a = b + 1;");
  folder.Write("b.js", "import { c } from './c.js'; export const b = c + 1; [1].map(x => x);");
  folder.Write("c.js", "export const c = 1; throw new Error('c');");
  folder.Write("main.js", "import { a } from './a.js'; print(a);");
  int limited = 0;
  for (long reads = 0; reads < 22; reads += 2) {
    shell::SHELL sh(10);
    ASSERT_NE(sh.the, nullptr);
    sh.quiet = true;
    sh.the->readClock = JumpingClock;
    gClockReads = 0;
    gDeadlineReads = reads;
    EXPECT_FALSE(sh.RunModuleFile(folder.path + "/main.js"));
    if (sh.error == "time limit")
      limited++;
    else
      EXPECT_EQ(sh.error, "Error: c");
    // The machine stays usable.
    gDeadlineReads = 1 << 30;
    EXPECT_TRUE(sh.Run("print(1 + 1)")) << sh.error;
  }
  EXPECT_GT(limited, 5);
}

TEST(ModuleLoader, LongChainsOfImportsReExportsAndStars) {
  // Ordering walks its own stack and re-exports are followed in a loop, so
  // a chain far longer than the star exports' recursion is fine.
  const int chain = fxTortureCollects() ? 30 : 300;
  const int stars = fxTortureCollects() ? 10 : 100;
  TEMPORARY_FOLDER folder;
  ASSERT_FALSE(folder.path.empty());
  for (int i = 0; i < chain; i++) {
    std::string next = "./m" + std::to_string(i + 1) + ".js";
    if (i + 1 == chain)
      folder.Write("m" + std::to_string(i) + ".js", "export const v = 0; export const r = 'end';");
    else
      folder.Write("m" + std::to_string(i) + ".js", "import { v as w } from '" + next + "'; export const v = w + 1;"
                                                    "export { r } from '" + next + "';");
  }
  for (int i = 0; i < stars; i++) {
    std::string text = i + 1 == stars ? "export const deep = 'deep';" : "export * from './s" + std::to_string(i + 1) + ".js';";
    folder.Write("s" + std::to_string(i) + ".js", text);
  }
  folder.Write("main.js", "import { v, r } from './m0.js'; import { deep } from './s0.js'; print(v, r, deep);");
  shell::SHELL sh;
  sh.quiet = true;
  ASSERT_TRUE(sh.RunModuleFile(folder.path + "/main.js")) << sh.error;
  EXPECT_EQ(sh.output, std::to_string(chain - 1) + " end deep\n");
}

// A batch of modules loaded before a marking in steps begins in the first
// body to run: the loader drops each later body as it runs it, or as it
// abandons the batch after a throw, and settles and drops the importer's
// promise. The values reach keep, an array made since the marking began.
TEST(ModuleLoader, AMarkingInStepsKeepsWhatTheLoaderDrops) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  struct {
    const char* first;  // the first module's text after the marking's start; the others push {v: i}
    const char* output;
  } rows[] = {
      {"keep.push({v: 0});", "done\n20 190\n"},
      {"throw new Error('stop');", "stop\n0 0\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.first);
    TEMPORARY_FOLDER folder;
    ASSERT_FALSE(folder.path.empty());
    std::string imports = "import './begin.js';";
    for (int i = 0; i < 20; i++) {
      std::string name = "d" + std::to_string(i) + ".js";
      folder.Write(name, i ? "keep.push({v: " + std::to_string(i) + "});" : row.first);
      imports += "import './" + name + "';";
    }
    folder.Write("begin.js", "beginMarking(); keep = [];");
    folder.Write("main.js", imports);
    shell::SHELL sh;
    ASSERT_NE(sh.the, nullptr);
    sh.quiet = true;
    sh.mainPath = folder.path + "/main.js";
    shell::DefineBeginMarking(sh);
    ASSERT_TRUE(sh.Run("var keep; import('./main.js').then(function () { print('done') }, "
                       "function (e) { print(e.message) });"))
        << sh.error;
    EXPECT_EQ(shell::EndMarking(sh), 0);
    ASSERT_TRUE(sh.Run("var s = 0; for (var j = 0; j < keep.length; j++) s += keep[j].v; print(keep.length, s)"))
        << sh.error;
    EXPECT_EQ(sh.output, row.output);
  }
}

}  // namespace

namespace {
// main(text): runs text as the host's inline module, as a page does for a
// module script that a running module adds.
void RunInlineMain(sxMachine* the) {
  if (fxArgCount(the) < 1) return;
  sxSlot* text = fxArg(the, 0);
  fxToString(the, text);
  fxExecuteScript(the, text->value.string.data, text->value.string.length, SX_SCRIPT_MODULE, nullptr);
}
}  // namespace

// Every run of a main module is a module of its own, on one machine: a run
// after another at the same file, and mains inserted while one runs (they
// run after it, in order, each with its own bindings); a main still reaches
// itself through its file's name, and imports resolve beside the file. (A
// finished main is weakly held: what its file's name gives later depends on
// collections, so no row asks.)
TEST(ModuleLoader, EachMainRunIsAModuleOfItsOwn) {
  shell::SHELL sh;
  sh.quiet = true;
  fxBeginHost(sh.the);
  fxNewHostFunctionGlobal(sh.the, RunInlineMain, 1, fxID(sh.the, u"main"), SX_DONT_ENUM_FLAG);
  fxPop(sh.the);
  fxEndHost(sh.the);
  const struct {
    const char* text;
    const char* output;
  } rows[] = {
      {"import { a } from './lib.js'; print('first', a);", "first 1\n"},
      {"import { a } from './lib.js'; print('second', a);", "second 1\n"},
      {"import * as me from './main.js'; export var z = 6; print('self', me.z);", "self 6\n"},
      {"main(\"print('inner one')\"); main(\"print('inner two')\"); print('outer');",
       "outer\ninner one\ninner two\n"},
      {"main(\"import { a } from './lib.js'; export var x = 1; print('inner', a, x)\"); export var x = 2;"
       " print('outer', x);",
       "outer 2\ninner 1 1\n"},
      {"print('last');", "last\n"},
  };
  for (const auto& row : rows) {
    sh.output.clear();
    EXPECT_TRUE(sh.RunModule(Fixtures() + "/named/main.js", row.text)) << row.text << ": " << sh.error;
    EXPECT_EQ(sh.output, row.output) << row.text;
    EXPECT_EQ(sh.the->insertFlag, 0);
  }
}
