// FormData (and URLSearchParams) as page scripts use it: entries by name in
// first-set order, query text in and out, iteration, sorting and bodies.
#include <gtest/gtest.h>

#include "bindings/HeadlessPage.h"

namespace {

// One page serves all scripts of a test, so a variable declared in one Run, such as g or f, is
// still there in the next.
class FormDataTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(page.Load("<p>x</p>")); }
  HEADLESS_PAGE page;
};

TEST_F(FormDataTest, EntriesKeepTheirOrderAndValues) {
  // text is taken before set, so it still shows both values; set then replaces the two with the
  // single "3".
  EXPECT_EQ("[\"1\",\"2\"] a=1&a=2 [\"3\"] 1",
            page.Run("var f = new FormData(); f.append('a', '1'); f.append('a', '2');"
                     "var all = JSON.stringify(f.getAll('a')); var text = f.toString(); f.set('a', '3');"
                     "console.log(all, text, JSON.stringify(f.getAll('a')), f.getAll('a').length);"));
  // An append without a value makes no entry, so has gives false, and getAll gives null rather
  // than an empty list.
  EXPECT_EQ("false null null x=1 1 & 2", page.Run("var g = new FormData(); g.append('only');"
                                               "console.log(g.has('only'), g.get('only'), g.getAll('only'),"
                                               "            new FormData('x=1').toString(),"
                                               "            (g.set('v', '1 & 2'), g.get('v')));"));
  // Query text keeps only the last value of a repeated name, unlike append, which collects them.
  // toString does not escape, so the value "1 & 2" appears as it was set.
  EXPECT_EQ("a=2 v=1 & 2", page.Run("console.log(new FormData('a=1&a=2').toString(), g.toString());"));
}

TEST_F(FormDataTest, DeletingAMiddleNameKeepsTheOthersInOrder) {
  // c stood after the deleted entry, so has('c') checks that lookups by name still find an entry
  // whose place may have changed.
  EXPECT_EQ("a=1&c=3 true false",
            page.Run("var f = new FormData('a=1&b=2&c=3'); f.delete('b');"
                     "console.log(f.toString(), f.has('c'), f.has('b'));"));
}

TEST_F(FormDataTest, IteratorsYieldNamesValueListsAndEntries) {
  // A name is yielded once, however many values it has. values() gives the list of each name, and
  // entries() gives the name, that list and the file name, or null where append had none.
  EXPECT_EQ("a,b|[[\"1\",\"2\"],[\"3\"]]|[[\"a\",[\"1\",\"2\"],null],[\"b\",[\"3\"],\"f.txt\"]]",
            page.Run("var f = new FormData(); f.append('a', '1'); f.append('a', '2'); f.append('b', '3', 'f.txt');"
                     "function all(it) { var out = []; for (var s = it.next(); !s.done; s = it.next()) out.push(s.value);"
                     "  return out; }"
                     "console.log(all(f.keys()).join() + '|' + JSON.stringify(all(f.values())) + '|' +"
                     "            JSON.stringify(all(f.entries())));"));
  // unshift puts each visit in front, so "b:3 a:1,2" means that a was visited first.
  EXPECT_EQ("b:3 a:1,2", page.Run("var seen = []; f.forEach(function (v, n, o) { if (o === f) seen.unshift(n + ':' + v); });"
                                  "console.log(seen.join(' '));"));
}

TEST_F(FormDataTest, SortComparesTheStoredUnitsLowByteFirst) {
  // U+0100 is stored as the bytes 00 01, so its first byte is lower than the 41 of 'A' and it
  // sorts first; compared as whole units it would come last. 'a' precedes 'ab' as its prefix. The
  // keys are read from f after the call, so sort reorders the object itself.
  EXPECT_EQ("\u0100x,Ax,a,ab true",
            page.Run("var f = new FormData(); f.append('Ax', '1'); f.append('ab', '2'); f.append('\\u0100x', '3');"
                     "f.append('a', '4'); var sorted = f.sort();"
                     "var names = []; for (var it = f.keys(), s = it.next(); !s.done; s = it.next()) names.push(s.value);"
                     "console.log(names.join(), Array.isArray(sorted));"));
}

TEST_F(FormDataTest, ManyEntriesIterateOnce) {
  // The limit of 10000 makes an iterator that never reports done fail the comparison instead of
  // hanging the test.
  EXPECT_EQ("5000", page.Run("var f = new FormData(); for (var i = 0; i < 5000; i++) f.append('n' + i, 'v');"
                             "var n = 0; for (var it = f.keys(), s = it.next(); !s.done && n < 10000; s = it.next()) n++;"
                             "console.log(n);"));
}

}  // namespace
