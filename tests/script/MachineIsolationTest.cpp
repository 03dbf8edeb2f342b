// Machines made one after another and side by side share nothing a script
// can change: built-ins that one machine's script replaces, deletes, freezes
// or extends stay as made in every other machine, on any thread, and
// collections in each keep every built-in working.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ShellKit.h"

namespace {

// Changes a page's script may make to the built-ins.
const char* const kChanges[] = {
    "Array.prototype.push = function () { return 'replaced' }",
    "delete this.parseInt",
    "Object.freeze(Math)",
    "Array.prototype.extra = 1",
    "Object.defineProperty(String.prototype, 'trim', { value: 5 })",
    "JSON.stringify = null",
    "Object.prototype.polluted = true",
    "delete Map.prototype.get",
    "this.Promise = 0",
    "Function.prototype.toString = () => 'mine'",
};

// Throws unless every built-in the changes reach is as a new machine has it.
const char* const kAsMade = R"(
  function check(ok, what) { if (!ok) throw new Error(what) }
  check([].push.name === 'push' && [1].push(2) === 2, 'push')
  check(typeof parseInt === 'function' && parseInt('42') === 42, 'parseInt')
  check(!Object.isFrozen(Math) && (Math.x = 1, Math.x === 1), 'Math')
  delete Math.x
  check(!('extra' in []), 'extra')
  check(' a '.trim() === 'a', 'trim')
  check(JSON.stringify({ a: [1] }) === '{"a":[1]}', 'JSON')
  check(({}).polluted === undefined, 'polluted')
  check(new Map([[1, 2]]).get(1) === 2, 'Map')
  check(typeof Promise === 'function', 'Promise')
  check(Function.prototype.toString.call(parseInt).includes('native'), 'toString')
)";

// Throws unless the changes hold in the machine that made them.
const char* const kAsChanged = R"(
  function check(ok, what) { if (!ok) throw new Error(what) }
  check([].push() === 'replaced', 'push')
  check(typeof parseInt === 'undefined', 'parseInt')
  check(Object.isFrozen(Math), 'Math')
  check([].extra === 1, 'extra')
  check(String.prototype.trim === 5, 'trim')
  check(JSON.stringify === null, 'JSON')
  check(({}).polluted === true, 'polluted')
  check(Map.prototype.get === undefined, 'Map')
  check(Promise === 0, 'Promise')
  check((function () {}).toString() === 'mine', 'toString')
)";

// Throws unless built-ins the changes leave alone work, after making enough
// garbage for a collection to have something to free.
const char* const kWorking = R"(
  function check(ok, what) { if (!ok) throw new Error(what) }
  var kept = []
  for (var i = 0; i < 500; i++) kept[i % 50] = { i: i, text: 'x' + i, list: [i, i + 1] }
  check(kept[49].text === 'x499' && kept[0].list[1] === 451, 'objects')
  check([3, 1, 2].map(x => x * 2).sort().join() === '2,4,6', 'Array')
  check(/b+/.exec('abbc')[0] === 'bb', 'RegExp')
  check(new Set(['a', 'b', 'c', 'a']).size === 3, 'Set')
  check(Object.keys({ x: 1, y: 2 }).join() === 'x,y', 'Object.keys')
  check(String(Symbol('s')) === 'Symbol(s)', 'Symbol')
  check(Math.max(1, 5, 3) === 5 && Object.getOwnPropertyNames(Math.max).join() === 'length,name', 'Math.max')
  check(Array.prototype[Symbol.iterator].name === 'values', 'iterator name')
  class C { #p = 7; get p() { return this.#p } }
  check(new C().p === 7, 'class')
  check(new Date(0).toISOString() === '1970-01-01T00:00:00.000Z', 'Date')
  check(new Uint8Array([1, 2, 300])[2] === 44, 'typed array')
)";

// The first failure of a machine's round, empty when none.
std::string Failure(shell::SHELL& sh, const char* script) {
  if (!sh.the) return "no machine";
  return sh.Run(script) ? std::string() : std::string(script).substr(0, 40) + ": " + sh.error;
}

std::string Change(shell::SHELL& sh) {
  for (const char* change : kChanges)
    if (std::string failure = Failure(sh, change); !failure.empty()) return failure;
  return Failure(sh, kAsChanged);
}

std::string Collect(shell::SHELL& sh) { return Failure(sh, "$262.gc(); $262.gc()"); }

TEST(MachineIsolation, ChangesToBuiltInsStayInTheirMachine) {
  auto changed = std::make_unique<shell::SHELL>();
  ASSERT_EQ(Failure(*changed, kAsMade), "");
  ASSERT_EQ(Change(*changed), "");

  // Made while the changed machine lives, and after it is gone.
  shell::SHELL beside;
  EXPECT_EQ(Failure(beside, kAsMade), "");
  for (shell::SHELL* sh : {changed.get(), &beside}) {
    EXPECT_EQ(Collect(*sh), "");
    EXPECT_EQ(Failure(*sh, kWorking), "");
    EXPECT_EQ(Collect(*sh), "");
  }
  EXPECT_EQ(Failure(*changed, kAsChanged), "");
  EXPECT_EQ(Failure(beside, kAsMade), "");
  changed.reset();
  shell::SHELL after;
  EXPECT_EQ(Failure(after, kAsMade), "");
  EXPECT_EQ(Failure(after, kWorking), "");
}

TEST(MachineIsolation, MachinesOnOtherThreadsAtTheSameTimeStayAsMade) {
  // Each thread changes its machine's built-ins, then waits until every
  // other thread has changed its own before it checks and collects, so that
  // each machine is checked while all the others hold their changes.
  constexpr int kThreads = 3;
  std::mutex lock;
  std::condition_variable turn;
  int changedCount = 0;
  int doneCount = 0;
  std::vector<std::string> failures(kThreads);
  auto work = [&](int index) {
    std::string& failure = failures[index];
    shell::SHELL sh;
    failure = Failure(sh, kAsMade);
    if (failure.empty()) failure = Change(sh);
    {
      std::unique_lock<std::mutex> hold(lock);
      changedCount++;
      turn.notify_all();
      turn.wait(hold, [&] { return changedCount == kThreads; });
    }
    // A machine made now, with the others all changed, is as made.
    if (failure.empty()) {
      shell::SHELL fresh;
      failure = Failure(fresh, kAsMade);
      if (failure.empty()) failure = Collect(fresh);
      if (failure.empty()) failure = Failure(fresh, kWorking);
    }
    if (failure.empty()) failure = Collect(sh);
    if (failure.empty()) failure = Failure(sh, kAsChanged);
    if (failure.empty()) failure = Failure(sh, kWorking);
    // The changed machine lives until every thread is through.
    std::unique_lock<std::mutex> hold(lock);
    doneCount++;
    turn.notify_all();
    turn.wait(hold, [&] { return doneCount == kThreads; });
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; i++) threads.emplace_back(work, i);
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; i++) EXPECT_EQ(failures[i], "") << "thread " << i;
}

}  // namespace
