// The test shell: print, $262 (gc, evalScript, global), the job queue, the
// UTF-8 reader and the per-entry time limit.
#include <gtest/gtest.h>

#include "ShellKit.h"

namespace {

// Run reports success as its result, leaves the failure text in sh.error and lets print add to
// sh.output, so a test checks all three. print() without arguments still ends a line, and
// 2147483647 + 1 must leave the signed 32-bit range without wrapping to a negative number.
TEST(ShellTest, PrintWritesItsArgumentsAsALine) {
  shell::SHELL sh;
  ASSERT_NE(sh.the, nullptr);
  ASSERT_TRUE(sh.Run("print('a', 1, true); print(); print(2147483647 + 1)")) << sh.error;
  EXPECT_EQ(sh.output, "a 1 true\n\n2147483648\n");
}

TEST(ShellTest, EvalScriptRunsAsAScriptOfItsOwn) {
  shell::SHELL sh;
  ASSERT_NE(sh.the, nullptr);
  // The cases share one shell, so globals outlive the case that made them. In the second case f
  // has a local g, but the evaluated script declares h globally, and f finds it there.
  static const struct {
    const char* source;
    const char* output;
  } cases[] = {
      {"print($262.evalScript('var g = 4; g * 2'), g)", "8 4\n"},
      {"function f() { var g = 1; $262.evalScript('var h = 2'); return h } print(f())", "2\n"},
      {"try { $262.evalScript('let x = ;') } catch (e) { print(e instanceof SyntaxError) }", "true\n"},
      {"try { $262.evalScript('throw new RangeError(\"r\")') } catch (e) { print(e.name, e.message) }",
       "RangeError r\n"},
      {"print($262.global === this, typeof $262.gc)", "true function\n"},
      {"var o = [1, 2, 3]; $262.gc(); $262.gc(); print(o.join())", "1,2,3\n"},
  };
  for (const auto& c : cases) {
    // Output accumulates over runs; without clearing it, each case would also see the lines of
    // those before it.
    sh.output.clear();
    EXPECT_TRUE(sh.Run(c.source)) << c.source << ": " << sh.error;
    EXPECT_EQ(sh.output, c.output) << c.source;
  }
}

TEST(ShellTest, ThrowsReportNameAndMessage) {
  shell::SHELL sh;
  ASSERT_NE(sh.the, nullptr);
  EXPECT_FALSE(sh.Run("throw new TypeError('bad')"));
  EXPECT_EQ(sh.error, "TypeError: bad");
  EXPECT_FALSE(sh.Run("throw 'plain'"));
  EXPECT_EQ(sh.error, "plain");
  EXPECT_FALSE(sh.Run("var ;"));
  // Just the 11 letters of the name are compared, which leaves the wording of the message free.
  EXPECT_EQ(sh.error.substr(0, 11), "SyntaxError");
  // The machine stays usable after each failure.
  EXPECT_TRUE(sh.Run("print('still here')"));
  EXPECT_EQ(sh.output, "still here\n");
}

// A clock that moves one second every 8 reads.
long gReads = 0;
// Reads 0 to 7 give 5000 and reads 8 to 15 give 5001. The counter is not reset between entries, so
// the second script starts at a later time than the first.
time_t Stepping(sxMachine*) { return time_t(5000 + gReads++ / 8); }

TEST(ShellTest, EveryEntryHasItsOwnTimeLimit) {
  shell::SHELL sh(3);
  ASSERT_NE(sh.the, nullptr);
  sh.the->readClock = Stepping;
  EXPECT_FALSE(sh.Run("while (true) {}"));
  EXPECT_EQ(sh.error, "time limit");
  EXPECT_GE(sh.interleaves, 1);
  long used = gReads;
  // The clock first shows 5003 on its 25th read, so fewer than 24 reads would mean that the loop
  // was stopped before its 3 seconds were over.
  EXPECT_GE(used, 3 * 8);
  // The next entry gets a fresh limit from the clock's present time.
  EXPECT_TRUE(sh.Run("var n = 0; for (var i = 0; i < 1000; i++) n += i; print(n)")) << sh.error;
  EXPECT_EQ(sh.output, "499500\n");
}

TEST(ShellTest, JobsRunInOrderAfterTheScript) {
  shell::SHELL sh;
  ASSERT_NE(sh.the, nullptr);
  ASSERT_TRUE(sh.Run("function job(a, b) { print(this.tag, a, b) } var self = {tag: 't'}"));
  // Jobs the engine queues: function, this, and arguments.
  fxBeginHost(sh.the);
  // The first script left job and self as globals; they are looked up between fxBeginHost and
  // fxEndHost, as is the queuing below.
  sxSlot* job = fxGetProperty(sh.the, sh.the->global, fxID(sh.the, u"job"), 0, 0);
  sxSlot* self = fxGetProperty(sh.the, sh.the->global, fxID(sh.the, u"self"), 0, 0);
  ASSERT_NE(job, nullptr);
  ASSERT_NE(self, nullptr);
  sxSlot arguments[2]{};
  fxInteger(sh.the, &arguments[0], 1);
  fxInteger(sh.the, &arguments[1], 2);
  sh.the->registerJob(sh.the, job, self, arguments, 2);
  // Passing the second slot alone makes a equal 2 and leaves b undefined, hence the line "t 2
  // undefined".
  sh.the->registerJob(sh.the, job, self, arguments + 1, 1);
  fxEndHost(sh.the);
  // Registering only queues: both jobs wait until the next Run has finished its own script.
  EXPECT_EQ(sh.jobCount, 2);
  ASSERT_TRUE(sh.Run("print('script')")) << sh.error;
  EXPECT_EQ(sh.output, "script\nt 1 2\nt 2 undefined\n");
  EXPECT_EQ(sh.jobCount, 0);
}

TEST(ShellTest, AJobThatRanIsDroppedFromTheQueue) {
  shell::SHELL sh;
  ASSERT_NE(sh.the, nullptr);
  // Each reaction counts the entries the queue still holds while it runs:
  // neither itself nor the reactions before it.
  ASSERT_TRUE(sh.Run("var seen = [], p = Promise.resolve();"
                     "for (var i = 0; i < 3; i++) p = p.then(function () {"
                     "  var kept = 0;"
                     "  for (var k = 0; k < $262.jobs.length; k++) if ($262.jobs[k] !== undefined) kept++;"
                     "  seen.push(kept); });"
                     "p.then(function () { print(seen.join()) })"))
      << sh.error;
  // One zero for each of the three chained reactions; the last then prints them after all three
  // have pushed their counts.
  EXPECT_EQ(sh.output, "0,0,0\n");
  EXPECT_EQ(sh.jobCount, 0);
}

TEST(ShellTest, TheReaderKeepsSurrogatePairsAndStrayBytes) {
  EXPECT_EQ(shell::FromUtf8("a\xC3\xA9\xE2\x82\xAC"), std::u16string(u"a\u00E9\u20AC"));
  EXPECT_EQ(shell::FromUtf8("\xF0\x9F\x98\x80"), std::u16string(u"\xD83D\xDE00"));
  // 0xFF starts no sequence and the final 0xC3 lacks its second byte, so each becomes the unit of
  // the same value. The literal is split because "\xFFa" would read the a as another hex digit.
  EXPECT_EQ(shell::FromUtf8("\xFF" "a\xC3"), std::u16string(u"\u00FF" u"a\u00C3"));
  shell::SHELL sh;
  ASSERT_NE(sh.the, nullptr);
  // The raw bytes pass through the UTF-8 reader while the doubled backslashes reach the script as
  // escapes, so the comparison sets the two routes against each other. Printing s then has to join
  // the pair into four bytes again.
  ASSERT_TRUE(sh.Run("var s = '\xF0\x9F\x98\x80'; print(s.length, s === '\\uD83D\\uDE00'); print(s)"))
      << sh.error;
  EXPECT_EQ(sh.output, "2 true\n\xF0\x9F\x98\x80\n");
}

}  // namespace
