// IndexedDB as page scripts see it: key ranges, opening by version with its
// events, versions kept across pages, and transactions with their modes,
// refusals and ends. Databases live in a data folder of the test's own.
#include <gtest/gtest.h>

#include <string>

#include "TempDir.h"
#include "bindings/HeadlessPage.h"
#include "bindings/IndexedDbClass.h"

namespace {

class IndexedDbTest : public ::testing::Test {
protected:
  void SetUp() override { VOZU::SetWebStorageFolder(HeadlessUtf16(dir.path() + "/").c_str()); }
  void TearDown() override { VOZU::SetWebStorageFolder(nullptr); }
  static void Open(HEADLESS_PAGE& page, const std::string& origin = "http://a.test") {
    page.origin = origin;
    page.address = origin + "/index.html";
    ASSERT_TRUE(page.Load("<p>x</p>"));
  }
  TempDir dir;
};

}  // namespace

TEST_F(IndexedDbTest, KeyRangesKeepTheirBoundsAndOpenBits) {
  HEADLESS_PAGE page;
  Open(page);
  struct CASE {
    const char* make;
    const char* expected;  // lower, upper, lowerOpen, upperOpen
  } cases[] = {
      {"IDBKeyRange.lowerBound(5, true)", "5 undefined true false"},
      {"IDBKeyRange.lowerBound(5, false)", "5 false false false"},
      {"IDBKeyRange.lowerBound('a')", "a undefined false false"},
      {"IDBKeyRange.upperBound(9, true)", "undefined 9 false true"},
      {"IDBKeyRange.upperBound(9)", "undefined 9 false false"},
      {"IDBKeyRange.bound(1, 9, true, true)", "1 9 true true"},
      {"IDBKeyRange.bound(1, 9, false, true)", "1 9 false true"},
      {"indexedDB.bound(1, true)", "1 undefined true false"},
  };
  for (const CASE& c : cases) {
    std::string script = std::string("var r = ") + c.make +
                         "; console.log(String(r.lower), String(r.upper), r.lowerOpen, r.upperOpen);";
    EXPECT_EQ(page.Run(script), c.expected) << c.make;
  }
}

TEST_F(IndexedDbTest, OpeningFiresOneEventByVersionAndKeepsTheNewVersion) {
  {
    HEADLESS_PAGE page;
    Open(page);
    std::string log = page.RunSettled(
        "var seen = [];"
        "function watch(r, label) {"
        "  r.onsuccess = function (e) { seen.push(label + ':success ' + e.type + ' ' + e.oldVersion + '>' +"
        "    e.newVersion + ' v' + r.result.version + ' ' + r.result.name); };"
        "  r.onupgradeneeded = function (e) { seen.push(label + ':upgrade ' + e.type + ' ' + e.oldVersion + '>' +"
        "    e.newVersion + ' v' + r.result.version); };"
        "  r.onerror = function (e) { seen.push(label + ':error ' + e.type); };"
        "}"
        "var first = indexedDB.open('notes', 3); watch(first, 'a');"
        "console.log(first.result === undefined);");
    EXPECT_EQ(log, "true") << "the request is answered after the script";
    EXPECT_EQ(page.RunSettled("var again = indexedDB.open('notes', 2); watch(again, 'b');"
                              "var same = indexedDB.open('notes', 3); watch(same, 'c');"
                              "var bad = indexedDB.open(7, 1); watch(bad, 'd');"
                              "var none = indexedDB.open(); console.log(none === undefined);"),
              "true");
    EXPECT_EQ(page.Run("console.log(seen.join('|'));"),
              "a:upgrade upgradeneeded 0>3 v0|b:success success 3>2 v3 notes|c:success success 3>3 v3 notes|"
              "d:error error");
  }
  // Another page of the origin finds the version kept; one of another origin does not.
  HEADLESS_PAGE later;
  Open(later);
  EXPECT_EQ(later.RunSettled("indexedDB.open('notes', 3).onsuccess = function (e) {"
                             "  console.log('later', e.oldVersion, this.result.version); };"),
            "later 3 3");
  HEADLESS_PAGE other;
  Open(other, "http://b.test");
  EXPECT_EQ(other.RunSettled("indexedDB.open('notes', 3).onupgradeneeded = function (e) {"
                             "  console.log('other', e.oldVersion); };"),
            "other 0");
}

TEST_F(IndexedDbTest, AnUpgradeRefusedByItsHandlerKeepsTheOldVersion) {
  HEADLESS_PAGE page;
  Open(page);
  EXPECT_EQ(page.RunSettled("indexedDB.open('keep', 4).onupgradeneeded = function () { return false; };"), "");
  EXPECT_EQ(page.RunSettled("indexedDB.open('keep').onsuccess = function (e) { console.log(e.oldVersion); };"),
            "0");
}

TEST_F(IndexedDbTest, TransactionsTakeTheirModeAndRefuseMisuse) {
  HEADLESS_PAGE page;
  Open(page);
  std::string log = page.RunSettled(
      "indexedDB.open('t', 1).onupgradeneeded = function () {"
      "  var db = this.result;"
      "  var modes = [db.transaction('s', 'READWRITE'), db.transaction(['s'], 'readonly'), db.transaction('s'),"
      "               db.transaction('s', 'write')].map(function (t) { return t.mode + (t.db === db); });"
      "  console.log(modes.join(' '));"
      "  var threw = [];"
      "  [function () { db.transaction([]); }, function () { db.transaction(5); }, function () { db.transaction(); },"
      "   function () { db.transaction.call({}, 's'); }].forEach(function (f, i) {"
      "    try { f(); } catch (e) { threw.push(i); } });"
      "  console.log(threw.join(','));"
      "  var t = db.transaction('s', 'readwrite'); var ends = [];"
      "  t.oncomplete = function (e) { ends.push(e.type); };"
      "  t.commit(); try { t.commit(); } catch (e) { ends.push('again'); }"
      "  try { t.abort(); } catch (e) { ends.push('abort'); }"
      "  var u = db.transaction('s'); u.addEventListener('complete', function () { ends.push('rolled back'); });"
      "  u.abort();"
      "  console.log(ends.join(','), JSON.stringify(db.objectStoreNames));"
      "  var open = db.transaction('s');"
      "  db.close(); console.log(db.transaction('s') === undefined);"
      "  try { open.commit(); } catch (e) { console.log('ended with its database'); }"
      "};");
  EXPECT_EQ(log,
            "readwritetrue readonlytrue readonlytrue readonlytrue\n"
            "0,1,2,3\n"
            "complete,again,abort,rolled back []\n"
            "true\n"
            "ended with its database");
}
