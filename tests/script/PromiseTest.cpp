// Promises through the test shell: settling once, self-resolution,
// thenables, reaction order and jobs, capabilities and species, the
// combinators, and the machine without a job hook.
#include <string>

#include <gtest/gtest.h>

#include "ShellCases.h"

namespace {

using shell::CASE;
using shell::RunCases;
using shell::RunScript;

// Prints how a promise settled.
const char* const kShow =
    "function show(p, tag) { p.then(function (v) { print(tag, 'fulfilled', v) },"
    " function (e) { print(tag, 'rejected', e instanceof Error ? e.name + ': ' + e.message : e) }) }\n";


// The first call of the executor's functions wins in either order: res(1) then rej(2) prints
// "fulfilled 1", rej(2) then res(1) prints "rejected 2". A throw counts as a rejection only while
// nothing has resolved the promise, so the one after res(1) leaves no trace. The self-resolution
// row stores res in r and calls it after the constructor returns, because p has no value yet while
// the executor runs.
TEST(PromiseTest, SettlesOnceAndCatchesExecutorErrors) {
  static const CASE cases[] = {
      {"show(new Promise(function (res, rej) { res(1); rej(2) }), 'a')", "a fulfilled 1\n"},
      {"show(new Promise(function (res, rej) { rej(2); res(1) }), 'a')", "a rejected 2\n"},
      {"show(new Promise(function (res) { res(1); throw new Error('late') }), 'a')", "a fulfilled 1\n"},
      {"show(new Promise(function () { throw new RangeError('early') }), 'a')", "a rejected RangeError: early\n"},
      {"var r; var p = new Promise(function (res) { r = res }); r(p); show(p, 'self')",
       "self rejected TypeError: promise resolves itself\n"},
      {"var t = {get then() { throw 'getter' }}; show(Promise.resolve(t), 'g')",
       "g rejected getter\n"},
      {"var t = {then: 5}; Promise.resolve(t).then(function (v) { print(v === t) })", "true\n"},
      {"var t = {then: function (res) { res('via thenable') }}; show(Promise.resolve(t), 't')",
       "t fulfilled via thenable\n"},
      // What a thenable's then throws rejects the promise unless it resolved first.
      {"var t = {then: function (res) { res('ok'); throw new Error('late') }}; show(Promise.resolve(t), 't')",
       "t fulfilled ok\n"},
      {"var t = {then: function () { throw 'early' }}; show(Promise.resolve(t), 't')", "t rejected early\n"},
  };
  // The rows call show without defining it, so kShow has to go in with them.
  RunCases(cases, kShow);
}

// Each row catches its error in the script itself, since these calls throw at once instead of
// returning a rejected promise. The expected text includes the message, which tells apart checks
// that share an error type.
TEST(PromiseTest, ConstructorRefusesBadCalls) {
  // The executor argument is checked in steps, each with its own message: missing, then not an
  // object (5), then an object that can't be called ({}). The last two rows make Promise.resolve
  // construct through a function other than Promise. That function gets an executor and has to
  // call it: after x(1, 2) the call x(3, 4) is refused, and never calling it is an error too.
  static const CASE cases[] = {
      {"try { Promise(function () {}) } catch (e) { print(e.name, e.message) }", "TypeError target is undefined\n"},
      {"try { new Promise() } catch (e) { print(e.name, e.message) }", "SyntaxError no executor parameter\n"},
      {"try { new Promise(5) } catch (e) { print(e.name, e.message) }", "TypeError executor is not an object\n"},
      {"try { new Promise({}) } catch (e) { print(e.name, e.message) }", "TypeError executor is not a function\n"},
      {"try { Promise.prototype.then.call({}) } catch (e) { print(e.message) }", "this is not a promise\n"},
      {"try { Promise.resolve.call(1) } catch (e) { print(e.message) }", "this is not an object\n"},
      {"delete Promise.prototype.constructor;"
       "try { Promise.resolve(1).then() } catch (e) { print(e.message) }",
       "no constructor\n"},
      {"print(({}).toString.call(Promise.resolve()))", "[object Promise]\n"},
      {"var f = function (x) { x(1, 2); x(3, 4) };"
       "try { Promise.resolve.call(f) } catch (e) { print(e.message) }",
       "executor already called\n"},
      {"try { Promise.resolve.call(function () {}) } catch (e) { print(e.message) }", "executor not called\n"},
  };
  RunCases(cases);
}

TEST(PromiseTest, ReactionsRunLaterInRegistrationOrder) {
  // In the first row r(7) settles the promise with two handlers waiting, yet "sync" and "after"
  // still print before them. The third handler is added to a promise that is already fulfilled and
  // takes its place behind the two queued earlier. In the second row the value grows along the
  // chain: 1 is returned as 2, 2 is thrown as 3, and the null handler lets the reason 3 reach the
  // function beside it.
  static const CASE cases[] = {
      // Handlers never run inside the call that registered them.
      {"var r; var p = new Promise(function (res) { r = res });"
       "p.then(function (v) { print('first', v) }); p.then(function (v) { print('second', v) });"
       "r(7); print('sync'); p.then(function () { print('third') }); print('after')",
       "sync\nafter\nfirst 7\nsecond 7\nthird\n"},
      {"Promise.resolve(1).then(function (v) { print('a', v); return v + 1 })"
       ".then(function (v) { print('b', v); throw v + 1 }).then(null, function (e) { print('c', e) })",
       "a 1\nb 2\nc 3\n"},
      // A handler that is an object but cannot be called rejects the derived promise.
      {"Promise.resolve(1).then({}).catch(function (e) { print('obj', e.name) })", "obj TypeError\n"},
      // A handler that is no object passes the value or the reason on.
      {"show(Promise.resolve(4).then(5), 'n'); show(Promise.reject(6).then(null, 7), 'm')",
       "n fulfilled 4\nm rejected 6\n"},
      {"Promise.reject(9).catch(function (e) { print('caught', e) })", "caught 9\n"},
  };
  RunCases(cases, kShow);
}

// then on the Promise constructor settles its derived promise from the
// reaction itself; a species of its own still gets its capability.
TEST(PromiseTest, ThenSettlesItsDerivedPromise) {
  // The row that returns q from its own handler works because the handler runs as a later job,
  // when q is already assigned. In the Sub row "made" counts constructions: one for Sub.resolve,
  // one for the then that yields q, and a third, after "true", for the then inside show. Plain
  // names Promise as its species, so then on a Plain promise gives an ordinary Promise.
  static const CASE cases[] = {
      {"show(Promise.resolve(1).then(function (v) { return v + 1 }), 'v')", "v fulfilled 2\n"},
      {"show(Promise.resolve(1).then(function () { throw new Error('h') }), 't')", "t rejected Error: h\n"},
      {"show(Promise.reject(3).then(function () { return 0 }), 'p')", "p rejected 3\n"},
      {"show(Promise.reject(3).then(null, function (e) { return e * 2 }), 'c')", "c fulfilled 6\n"},
      {"var t = {then: function (res) { res('deep') }};"
       "show(Promise.resolve(1).then(function () { return t }), 'th')",
       "th fulfilled deep\n"},
      {"var q = Promise.resolve(1).then(function () { return Promise.reject('inner') }); show(q, 'pr')",
       "pr rejected inner\n"},
      {"var q; q = Promise.resolve(1).then(function () { return q }); show(q, 's')",
       "s rejected TypeError: promise resolves itself\n"},
      {"var q = Promise.resolve(1).then(); print(q instanceof Promise, q.constructor === Promise); show(q, 'e')",
       "true true\ne fulfilled 1\n"},
      {"class Sub extends Promise { constructor(ex) { print('made'); super(ex) } }"
       "var q = Sub.resolve(1).then(function (v) { return v + 1 }); print(q instanceof Sub); show(q, 'sub')",
       "made\nmade\ntrue\nmade\nsub fulfilled 2\n"},
      {"class Plain extends Promise { static get [Symbol.species]() { return Promise } }"
       "var q = Plain.resolve(1).then(function (v) { return v + 1 }); print(q.constructor === Promise); show(q, 'pl')",
       "true\npl fulfilled 2\n"},
  };
  RunCases(cases, kShow);
}

// Native code settling twice gives the handler a second job; the derived
// promise keeps its first settlement.
TEST(PromiseTest, ADerivedPromiseSettlesOnceWhenItsReactionRunsTwice) {
  shell::SHELL sh;
  ASSERT_NE(sh.the, nullptr);
  // The executor ignores its functions, so p stays pending until the native calls below settle it.
  ASSERT_TRUE(sh.Run("var p = new Promise(function () {});"
                     "p.then(function (v) { print('handler', v); return v }).then(function (v) { print('derived', v) })"))
      << sh.error;
  fxBeginHost(sh.the);
  // A top-level var of a script becomes a property of the global object, which is how native code
  // finds the promise by name.
  sxSlot* p = fxGetProperty(sh.the, sh.the->global, fxID(sh.the, u"p"), 0, 0);
  ASSERT_TRUE(p && p->kind == SX_REFERENCE_KIND);
  sxSlot value{};
  fxInteger(sh.the, &value, 1);
  // This queues the first handler job with 1. No job runs before RunJobs, so the second call below
  // is made while this one is still waiting.
  fxSetPromiseResult(sh.the, p->value.reference, &value, 1);
  fxInteger(sh.the, &value, 2);
  fxSetPromiseResult(sh.the, p->value.reference, &value, 1);
  fxEndHost(sh.the);
  EXPECT_TRUE(sh.RunJobs()) << sh.error;
  // Both handler jobs were queued before either ran, so they print first. The first one returns 1,
  // which settles the derived promise and queues its reaction behind "handler 2". The 2 returned
  // by the second job finds the derived promise settled and is dropped, so there is no "derived
  // 2".
  EXPECT_EQ(sh.output, "handler 1\nhandler 2\nderived 1\n");
}

// A long chain of reactions survives collections between its links; the
// build that collects at every allocation makes a shorter chain.
TEST(PromiseTest, ALongChainSurvivesCollections) {
  const int links = fxTortureCollects() ? 20 : 200;
  // The variable p holds only the newest link, so the earlier ones have to stay reachable through
  // queued jobs and reactions when the next $262.gc() comes. No handler runs while the loop is
  // building the chain, so all links are pending together.
  const std::string source = "var p = Promise.resolve(1); for (var i = 0; i < " + std::to_string(links) +
                             "; i++) { $262.gc(); p = p.then(function (v) { return v + 1 }) }"
                             "p.then(function (v) { print(v) })";
  // The chain starts at 1 and each link adds 1, so 20 links print 21 and 200 print 201. A lost
  // link would leave the output empty.
  RunScript(source, std::to_string(links + 1) + "\n", kShow);
}

TEST(PromiseTest, CombinatorsKeepOrderAndRejectBadIterables) {
  // The first row resolves in the order c, b, a and still expects a,b,c: values are placed by
  // their position in the input, not by arrival. The setter row removes its setter in a job queued
  // after the element's reaction, so the setter is still in place when the 7 is stored.
  // Sub.resolve(p) makes a new promise because p was constructed by Promise, not Sub. In the last
  // row ctor.resolve returns its argument unchanged, so all calls early.then directly, while it is
  // still iterating.
  static const CASE cases[] = {
      {"var rs = []; var ps = [0, 1, 2].map(function () { return new Promise(function (r) { rs.push(r) }) });"
       "show(Promise.all(ps), 'all'); rs[2]('c'); rs[1]('b'); rs[0]('a')",
       "all fulfilled a,b,c\n"},
      {"show(Promise.all([]), 'empty')", "empty fulfilled \n"},
      {"show(Promise.race([]), 'race')", "race fulfilled undefined\n"},
      {"show(Promise.race([new Promise(function () {}), Promise.resolve('x')]), 'race')", "race fulfilled x\n"},
      {"show(Promise.all([Promise.reject('r1'), Promise.reject('r2'), 3]), 'all')", "all rejected r1\n"},
      // The values are defined in their array: a setter up its chain is not called.
      {"Object.defineProperty(Array.prototype, 0, {set: function () { print('setter') }, configurable: true});"
       "show(Promise.all([7]), 'defined'); Promise.resolve().then(function () { delete Array.prototype[0] })",
       "defined fulfilled 7\n"},
      {"show(Promise.all('ab'), 's')", "s rejected TypeError: iterable is not an object\n"},
      {"show(Promise.race({}), 'o')", "o rejected TypeError: iterator is not a function\n"},
      {"var it = {}; it[iteratorKey] = function () { return 5 }; show(Promise.all(it), 'i')",
       "i rejected TypeError: iterator is not an object\n"},
      {"var it = {}; it[iteratorKey] = function () { return {next: function () { return 1 }} };"
       "show(Promise.all(it), 'i')",
       "i rejected TypeError: iterator result is not an object\n"},
      {"var it = {}; it[iteratorKey] = function () { return {next: function () { throw 'boom' },"
       " return: function () { print('closed') }} }; show(Promise.all(it), 'n')",
       "closed\nn rejected boom\n"},
      {"var p = Promise.resolve(1); print(Promise.resolve(p) === p);"
       "class Sub extends Promise {} print(Sub.resolve(p) === p, Sub.resolve(p) instanceof Sub)",
       "true\nfalse true\n"},
      // An element whose then calls its handler at once completes all early.
      {"var early = {then: function (res) { res('now') }};"
       "var ctor = function (ex) { return new Promise(ex) }; ctor.resolve = function (v) { return v };"
       "Promise.all.call(ctor, [early]).then(function (v) { print(v) })",
       "now\n"},
  };
  RunCases(cases, kShow);
}

// Runs a script on the shell's machine after removing the job hook.
TEST(PromiseTest, WithoutJobHookNoHandlerRuns) {
  shell::SHELL sh;
  ASSERT_NE(sh.the, nullptr);
  // The hook has to go before the script runs, since the script settles promises and adds
  // reactions at once.
  sh.the->registerJob = nullptr;
  ASSERT_TRUE(sh.Run("var t = {then: function () { print('followed') }};"
                     "var p = new Promise(function (r) { r(t) }); p.then(function () { print('ran') });"
                     "var q = Promise.reject(1); q.catch(function () { print('ran') })"))
      << sh.error;
  // Empty output covers three functions: the thenable's then and the handlers on p and q.
  EXPECT_EQ(sh.output, "");
  fxBeginHost(sh.the);
  sxSlot* p = fxGetProperty(sh.the, sh.the->global, fxID(sh.the, u"p"), 0, 0);
  sxSlot* t = fxGetProperty(sh.the, sh.the->global, fxID(sh.the, u"t"), 0, 0);
  ASSERT_TRUE(p && t && p->kind == SX_REFERENCE_KIND);
  EXPECT_EQ(fxPromiseState(p->value.reference), SX_PROMISE_FULFILLED);
  // Following t would have taken a job, so p is fulfilled with the thenable object itself.
  // Comparing the references shows it is the same object.
  EXPECT_EQ(fxPromiseValue(p->value.reference)->value.reference, t->value.reference);
  fxEndHost(sh.the);
}

TEST(PromiseTest, NativeCodeSettlesThroughSetPromiseResult) {
  shell::SHELL sh;
  ASSERT_NE(sh.the, nullptr);
  ASSERT_TRUE(sh.Run("var p = new Promise(function () {}); p.then(function (v) { print('got', v) })")) << sh.error;
  fxBeginHost(sh.the);
  sxSlot* p = fxGetProperty(sh.the, sh.the->global, fxID(sh.the, u"p"), 0, 0);
  ASSERT_TRUE(p && p->kind == SX_REFERENCE_KIND);
  EXPECT_EQ(fxPromiseState(p->value.reference), SX_PROMISE_PENDING);
  sxSlot value{};
  fxInteger(sh.the, &value, 42);
  fxSetPromiseResult(sh.the, p->value.reference, &value, 1);
  // The state changes inside the call, before any handler has run.
  EXPECT_EQ(fxPromiseState(p->value.reference), SX_PROMISE_FULFILLED);
  fxEndHost(sh.the);
  // The handler is only queued at this point. The script has already returned, so the job waits
  // for the explicit RunJobs below.
  EXPECT_EQ(sh.output, "");
  EXPECT_TRUE(sh.RunJobs()) << sh.error;
  EXPECT_EQ(sh.output, "got 42\n");
}

}  // namespace

// The rejection hook hears of a promise rejected with no reaction and of a
// reaction added to a rejected one; the loader's module promises stay
// silent, their failures reach the host through the batch.
std::string* RejectionLog = nullptr;
void LogRejection(sxMachine*, sxSlot*, sxSlot* reason) {
  // The hook's parameters carry no test data, so it reports through a global pointer. With the
  // pointer null, events are dropped.
  if (!RejectionLog) return;
  // A null reason marks a reaction added to a promise already rejected, so it has to be tested
  // before kind is read. Only integers are logged with their value, which is why the scripts
  // reject with numbers.
  if (!reason)
    *RejectionLog += "handled;";
  else if (reason->kind == SX_INTEGER_KIND)
    *RejectionLog += "rejected " + std::to_string(reason->value.integer) + ";";
  else
    *RejectionLog += "rejected;";
}

TEST(PromiseTest, TheRejectionHookHearsOfRejectionsNoReactionAwaits) {
  struct ROW {
    const char* script;
    const char* heard;
  };
  // Reject(4) is logged first, the then call adds "handled;", and the job that passes 4 on rejects
  // the derived promise, giving the second "rejected 4;". The catch in the row with 2 returns
  // normally, so its derived promise is fulfilled and adds nothing. With j(3) the reaction is
  // there before the rejection, so nothing is heard.
  static const ROW rows[] = {
      {"Promise.reject(1)", "rejected 1;"},
      {"var p = Promise.reject(2); p.catch(function () {})", "rejected 2;handled;"},
      {"var j; var p = new Promise(function (f, r) { j = r }); p.then(null, function () {}); j(3)", ""},
      {"Promise.resolve(1).then(function () {})", ""},
      // The derived promise is rejected in turn, with no reaction of its own.
      {"Promise.reject(4).then(function () {})", "rejected 4;handled;rejected 4;"},
      {"(async function () { throw 5 })()", "rejected 5;"},
      {"(async function () { try { await Promise.reject(6) } catch (e) {} })()", "rejected 6;handled;"},
      {"var r; new Promise(function (f, j) { r = j }); r(7); r(8)", "rejected 7;"},
      {"new Promise(function () { throw 9 }).then(null, function () {})", "rejected 9;handled;"},
  };
  for (const ROW& row : rows) {
    // A new machine and an empty log for each row keep the events of one script out of the next.
    shell::SHELL sh;
    ASSERT_NE(sh.the, nullptr);
    std::string heard;
    RejectionLog = &heard;
    // Rejections are reported while the script is running, so both the log and the hook must be
    // set before Run.
    sh.the->trackRejection = LogRejection;
    EXPECT_TRUE(sh.Run(row.script)) << row.script << ": " << sh.error;
    EXPECT_EQ(heard, row.heard) << row.script;
    // The string is declared after the shell and so is destroyed before it. Clearing the pointer
    // keeps a hook call during the shell's teardown from writing to a dead string.
    RejectionLog = nullptr;
  }
}

TEST(PromiseTest, AFailedModuleLeavesTheRejectionHookSilent) {
  shell::SHELL sh;
  ASSERT_NE(sh.the, nullptr);
  std::string heard;
  RejectionLog = &heard;
  sh.the->trackRejection = LogRejection;
  // The module body itself throws here, while the next one fails on its import. Both show up as a
  // false result from RunModule.
  EXPECT_FALSE(sh.RunModule("/velunor-absent/main.js", "throw 1"));
  EXPECT_FALSE(sh.RunModule("/velunor-absent/main.js", "import { none } from './absent.js'"));
  // A promise the module's own code rejects does not make the module fail, but the hook hears of
  // it.
  EXPECT_TRUE(sh.RunModule("/velunor-absent/main.js", "Promise.reject(2)")) << sh.error;
  // One log serves all three runs. The single entry shows that the hook was working and that the
  // two failures before it added nothing, not even "rejected 1;" for the thrown 1.
  EXPECT_EQ(heard, "rejected 2;");
  RejectionLog = nullptr;
}
