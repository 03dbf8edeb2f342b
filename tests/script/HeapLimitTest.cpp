// The heap limit of a machine: growth past it that a collection cannot
// avoid throws a RangeError the script catches, after which the machine
// goes on within the limit and its slack; work whose garbage is collected
// stays well inside it. Memory is read from the engine's own figures: the
// cells put in use and the bytes of the chunk blocks.
#include <gtest/gtest.h>

#include "ShellKit.h"

namespace {

// The page host's machine sizes.
constexpr sxCreation kPageSizes = {4194304, 1048576, 65536, 16384, 49152, 12288};
constexpr int64_t kLimit = int64_t(64) << 20;

int64_t HeldBytes(const sxMachine* the) {
  int64_t bytes = int64_t(the->maximumHeapCount) * int64_t(sizeof(sxSlot));
  for (const sxBlock* block = the->firstBlock; block; block = block->next)
    bytes += (const uint8_t*)block->end - (const uint8_t*)(block + 1);
  return bytes;
}

struct LIMIT_CASE {
  const char* name;
  const char* script;  // prints its outcome
  const char* output;
  int64_t most;        // the held bytes at the end at most
};

TEST(HeapLimitTest, GrowthPastTheLimitThrowsACatchableRangeError) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  // Each script catches the error, drops what it built and goes on.
  const char* const after = " var ok = []; for (var i = 0; i < 1000; i++) ok.push({i: i}); print(ok.length);";
  static const LIMIT_CASE cases[] = {
      {"array of numbers", "try { var a = new Array(1e8).fill(0); print(a.length) } catch (e) { a = null; print(e.name) }",
       "RangeError\n1000\n", kLimit + SX_HEAP_LIMIT_SLACK},
      {"pushed objects",
       "var a = []; try { for (;;) a.push({x: a.length}) } catch (e) { a = null; print(e.name, e.message) }",
       "RangeError out of memory: the heap limit of 67108864 bytes is reached\n1000\n", kLimit + SX_HEAP_LIMIT_SLACK},
      {"kept strings",
       "var a = []; try { for (var i = 0;; i++) a.push('x'.repeat(1000) + i) } catch (e) { a = null; print(e.name) }",
       "RangeError\n1000\n", kLimit + SX_HEAP_LIMIT_SLACK},
      {"caught twice",
       "var n = 0; for (var r = 0; r < 2; r++) { var a = []; try { for (;;) a.push([r]) } catch (e) { a = null; n++ } } "
       "print(n);",
       "2\n1000\n", kLimit + SX_HEAP_LIMIT_SLACK},
      // The blocks of dead texts go back: doubling a text holds the last two
      // texts (24 MB here), not every one before them.
      {"doubled text", "var s = 'x'; while (s.length < (1 << 23)) s = s + s; print(s.length);", "8388608\n1000\n",
       kLimit},
      // Garbage is collected inside the limit: no error.
      {"garbage only", "var s = 0; for (var i = 0; i < 300000; i++) s += [i, {i: i}].length; print(s);", "600000\n1000\n",
       kLimit},
  };
  for (const LIMIT_CASE& c : cases) {
    SCOPED_TRACE(c.name);
    shell::SHELL sh{600, &kPageSizes};
    ASSERT_NE(sh.the, nullptr);
    sh.quiet = true;
    sh.the->heapLimit = kLimit;
    ASSERT_TRUE(sh.Run(std::string(c.script) + after)) << sh.error;
    EXPECT_EQ(sh.output, c.output);
    EXPECT_LE(HeldBytes(sh.the), c.most);
  }
}

TEST(HeapLimitTest, WithoutALimitTheSameGrowthSucceeds) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  shell::SHELL sh{600, &kPageSizes};
  ASSERT_NE(sh.the, nullptr);
  ASSERT_TRUE(sh.Run("var a = []; for (var i = 0; i < 400000; i++) a.push({x: i}); print(a.length)")) << sh.error;
  EXPECT_EQ(sh.output, "400000\n");
  EXPECT_GT(HeldBytes(sh.the), int64_t(400000) * 2 * int64_t(sizeof(sxSlot)));
}

// Strings built in a loop: each step's result replaces the last, so the
// intermediate strings are garbage and the heap stays near the final text.
TEST(HeapLimitTest, StringsBuiltInALoopLeaveTheirIntermediatesToTheCollector) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  static const struct {
    const char* name;
    const char* script;
    const char* output;
  } cases[] = {
      {"for-in keys of an array",
       "var a = []; for (var i = 0; i < 100000; i++) a.push(i); var l = ''; for (var k in a) l += k + ','; "
       "print(l.length)",
       "588890\n"},
      {"for-in keys, again and again",
       "var a = []; for (var i = 0; i < 20000; i++) a.push(i); var l; "
       "for (var r = 0; r < 20; r++) { l = ''; for (var k in a) l += k + ','; } print(l.length)",
       "108890\n"},
      {"prepended", "var l = ''; for (var i = 0; i < 10000; i++) l = (i % 10) + l; print(l.length)", "10000\n"},
      {"joined pieces", "var l = ''; for (var i = 0; i < 200000; i++) l = l + 'ab' + i; print(l.length)", "1488890\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shell::SHELL sh{600, &kPageSizes};
    ASSERT_NE(sh.the, nullptr);
    sh.the->heapLimit = kLimit;
    ASSERT_TRUE(sh.Run(c.script)) << sh.error;
    EXPECT_EQ(sh.output, c.output);
    EXPECT_LE(HeldBytes(sh.the), int64_t(32) << 20);
  }
}

}  // namespace
