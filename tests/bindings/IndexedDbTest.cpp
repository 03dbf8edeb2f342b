// IndexedDB as page scripts see it: key ranges, opening by version with its
// events, versions kept across pages, and transactions with their modes,
// refusals and ends, and database records that go once no script names
// them. Databases live in a data folder of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "TempDir.h"
#include "bindings/HeadlessPage.h"
#include "bindings/IndexedDbClass.h"

namespace {

// The descriptors the process holds open.
int OpenDescriptors() {
  // The iterator holds a descriptor of its own on the directory while it counts, so the result is
  // one higher than what the rest of the process has open. That extra one is in both counts when
  // two results are compared, so it cancels out; use the number for comparison and not as an
  // absolute figure.
  int n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd"); it != std::filesystem::directory_iterator();
       ++it)
    n++;
  return n;
}

// The storage folder belongs to the test and not to a page, so two pages made one after the other
// in a test share what is kept on disk. That is how the tests tell state kept in storage from
// state held in a page's memory. Pages are locals of the test body and are therefore gone before
// TearDown resets the folder, and dir outlives both.
class IndexedDbTest : public ::testing::Test {
protected:
  // The folder is passed with a closing slash, which dir.path() is given here by hand. The setting
  // is made through a static call and not on a page, so it has to be in place before a page opens
  // a database.
  void SetUp() override { VOZU::SetWebStorageFolder(HeadlessUtf16(dir.path() + "/").c_str()); }
  // Reset so that a test running later in the same process does not inherit a folder that is
  // deleted together with dir.
  void TearDown() override { VOZU::SetWebStorageFolder(nullptr); }
  // The origin decides which databases a page finds: pages opened with the default share theirs,
  // and a test passes another origin to get a separate set.
  static void Open(HEADLESS_PAGE& page, const std::string& origin = "http://a.test") {
    // Origin and address are set before the load, so the document and its scripts start out under
    // them.
    page.origin = origin;
    page.address = origin + "/index.html";
    // A failed ASSERT in a helper leaves the helper and not the test, so after a failed load the
    // calling test still runs on and reports further failures.
    ASSERT_TRUE(page.Load("<p>x</p>"));
  }
  // Runs the script and every task that follows from it (cursor steps
  // queue one task each).
  static std::string Settle(HEADLESS_PAGE& page, const std::string& script) {
    // The first run does the script itself. What it logs comes first in the result, followed by
    // the output of later rounds in the order they ran.
    std::string out = page.RunSettled(script);
    // The limit of 200 rounds keeps a script that goes on queueing tasks from hanging the test.
    // Past it the log is returned as far as it got, so a much longer cursor walk would show up as
    // missing output and would need a higher limit.
    for (int round = 0; round < 200 && page.host.tasksPending; round++) {
      std::string more = page.RunSettled("");
      // Rounds that log nothing add no blank line, and the newline goes in only between two pieces
      // of output. A script that logs nothing at all gives an empty string, which several tests
      // expect.
      if (!more.empty()) out += (out.empty() ? "" : "\n") + more;
    }
    return out;
  }
  // Opens database d at version 1, making its stores with the upgrade
  // script when it is new (no success follows an upgrade), then opens it
  // again and runs body; db is the database in both.
  static std::string WithDatabase(HEADLESS_PAGE& page, const std::string& upgrade, const std::string& body) {
    // The request gets no other handler, so when the database already has version 1 this step does
    // nothing and made stays empty. Calling the helper again on the same folder is therefore fine:
    // the upgrade is skipped and body runs on the existing stores. A body that needs a known start
    // has to clear the store itself.
    std::string made = Settle(page, "indexedDB.open('d', 1).onupgradeneeded = function () {"
                                    "  var db = this.result; " + upgrade + " };");
    // The first Settle has finished by now, so this open finds version 1 in place and gets a
    // success event. The variable r is a global of the page and goes on naming the request, and
    // through its result the database, after body has run; tests that count live databases have to
    // clear it.
    std::string ran = Settle(page, "var r = indexedDB.open('d', 1);"
                                   "r.onsuccess = function () { var db = this.result; " + body + " };"
                                   "r.onerror = function () { console.log('open failed'); };");
    // Output of the upgrade comes before that of body, joined by one newline. If either is empty
    // the other is returned alone, so a silent upgrade leaves no blank first line.
    return made.empty() ? ran : ran.empty() ? made : made + "\n" + ran;
  }
  // Made anew for each test, since the framework builds a new fixture object per test; no database
  // carries over from one test to the next.
  TempDir dir;
};

}  // namespace

TEST_F(IndexedDbTest, KeyRangesKeepTheirBoundsAndOpenBits) {
  HEADLESS_PAGE page;
  Open(page);
  // Ranges are plain values made in the calling script, so no database is opened here and a single
  // Run without settling is enough.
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
    // String() turns a bound that is not set into the word undefined, so a missing bound shows up
    // in the compared text and cannot be mistaken for an empty one.
    std::string script = std::string("var r = ") + c.make +
                         "; console.log(String(r.lower), String(r.upper), r.lowerOpen, r.upperOpen);";
    EXPECT_EQ(page.Run(script), c.expected) << c.make;
  }
}

TEST_F(IndexedDbTest, OpeningFiresOneEventByVersionAndKeepsTheNewVersion) {
  {
    HEADLESS_PAGE page;
    Open(page);
    // The variables seen and watch are globals of the page, so requests made by a later script can
    // add to the same record. The handlers log the label, the event type, both versions and the
    // version the database reports at that moment, which tells the four requests apart in one
    // string.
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
    // Four kinds of open against the version 3 just made: a lower number (b), the same number (c),
    // a name that is not a string (d), and no arguments, which gives no request object at all and
    // so has nothing to watch.
    EXPECT_EQ(page.RunSettled("var again = indexedDB.open('notes', 2); watch(again, 'b');"
                              "var same = indexedDB.open('notes', 3); watch(same, 'c');"
                              "var bad = indexedDB.open(7, 1); watch(bad, 'd');"
                              "var none = indexedDB.open(); console.log(none === undefined);"),
              "true");
    // Request a gets an upgrade and no success, and the database still reports version 0 inside
    // that handler. Request b asks for 2 while 3 is kept: it succeeds, its event says 3>2 and the
    // database stays at 3. The entries follow the order in which the requests were made.
    EXPECT_EQ(page.Run("console.log(seen.join('|'));"),
              "a:upgrade upgradeneeded 0>3 v0|b:success success 3>2 v3 notes|c:success success 3>3 v3 notes|"
              "d:error error");
  }
  // Another page of the origin finds the version kept; one of another origin does not.
  HEADLESS_PAGE later;
  // The first page went away with its block, so the old version 3 seen here can only come from the
  // storage folder.
  Open(later);
  EXPECT_EQ(later.RunSettled("indexedDB.open('notes', 3).onsuccess = function (e) {"
                             "  console.log('later', e.oldVersion, this.result.version); };"),
            "later 3 3");
  // The same name under another origin starts at old version 0 and gets an upgrade event, which
  // shows that the origin is part of what identifies a database.
  HEADLESS_PAGE other;
  Open(other, "http://b.test");
  EXPECT_EQ(other.RunSettled("indexedDB.open('notes', 3).onupgradeneeded = function (e) {"
                             "  console.log('other', e.oldVersion); };"),
            "other 0");
}

TEST_F(IndexedDbTest, AnUpgradeRefusedByItsHandlerKeepsTheOldVersion) {
  HEADLESS_PAGE page;
  Open(page);
  // Returning false from the handler is what refuses the upgrade; version 4 must not be written.
  EXPECT_EQ(page.RunSettled("indexedDB.open('keep', 4).onupgradeneeded = function () { return false; };"), "");
  // Opened without a version, the database answers with success instead of an upgrade, and the old
  // version of 0 shows that the refused 4 left nothing behind.
  EXPECT_EQ(page.RunSettled("indexedDB.open('keep').onsuccess = function (e) { console.log(e.oldVersion); };"),
            "0");
}

TEST_F(IndexedDbTest, TransactionsTakeTheirModeAndRefuseMisuse) {
  HEADLESS_PAGE page;
  Open(page);
  // The mode is matched without regard to case, so 'READWRITE' reads back as readwrite, and the
  // unknown 'write' falls back to readonly. The word true after each mode is the comparison of
  // t.db with db. The name 's' was not created as a store, as the empty objectStoreNames shows,
  // yet a transaction can still be made for it.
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
  // The second line holds the indexes of the four calls that must throw: an empty list, a number,
  // no argument and a wrong receiver. The third shows that ending events fire inside the commit
  // and abort calls, since the script logs them before it returns, and that an aborted transaction
  // reports through the complete event too. After close, a new transaction is undefined and
  // committing the open one throws.
  EXPECT_EQ(log,
            "readwritetrue readonlytrue readonlytrue readonlytrue\n"
            "0,1,2,3\n"
            "complete,again,abort,rolled back []\n"
            "true\n"
            "ended with its database");
}

TEST_F(IndexedDbTest, RecordsAreWrittenReadAndDeletedByKeyAndSurviveThePage) {
  {
    HEADLESS_PAGE page;
    Open(page);
    // The requests share one transaction and are answered in the order they were made, so each
    // label shows the state left by those before it. A refused add or put reports on its own
    // request and leaves the transaction running; otherwise the later entries and the complete
    // event would be missing.
    std::string log = WithDatabase(page,
        "db.createObjectStore('books', {keyPath: 'isbn'}); db.createObjectStore('notes', {autoIncrement: true});"
        "db.createObjectStore('plain');",
        "var t = db.transaction(['books', 'notes', 'plain'], 'readwrite');"
        "var books = t.objectStore('books'), notes = t.objectStore('notes'), plain = t.objectStore('plain');"
        "var seen = [];"
        "function note(label, r) {"
        "  r.onsuccess = function () { seen.push(label + '=' + JSON.stringify(r.result)); };"
        "  r.onerror = function () { seen.push(label + '!' + r.error.name); }; }"
        "note('put1', books.put({isbn: 1, title: 'A'}));"
        "note('put2', books.put({isbn: 2, title: 'B'}));"
        "note('over', books.put({isbn: 1, title: 'A2'}));"
        "note('add', books.add({isbn: 2, title: 'again'}));"
        "note('n1', notes.add({text: 'x'})); note('n2', notes.add({text: 'y'}));"
        "note('n9', notes.put({text: 'z'}, 9)); note('n10', notes.add({text: 'w'}));"
        "note('p', plain.put({v: 1}, 'k')); note('nokey', plain.put({v: 2}));"
        "note('get1', books.get(1)); note('key2', books.getKey(2)); note('miss', books.get(3));"
        "note('count', books.count()); note('del', books.delete(2)); note('after', books.count());"
        "t.oncomplete = function () { console.log(seen.join(' ')); console.log(t.mode, books.name, books.keyPath,"
        "  notes.autoIncrement, books.autoIncrement, JSON.stringify(db.objectStoreNames)); };");
    // Putting isbn 1 again replaces the record, while add on the existing isbn 2 is a
    // ConstraintError. The generated keys go 1, 2; the explicit 9 moves the generator on, so the
    // next one is 10. The store with neither a key path nor a generator refuses a put without a
    // key. A get that finds nothing is an error here and not an undefined result. Two books are
    // counted, and one after the delete.
    EXPECT_EQ(log,
              "put1=1 put2=2 over=1 add!ConstraintError n1=1 n2=2 n9=9 n10=10 p=\"k\" nokey!DataError "
              "get1={\"isbn\":1,\"title\":\"A2\"} key2=2 miss!NotFoundError count=2 del=undefined after=1\n"
              "readwrite books isbn true false [\"books\",\"notes\",\"plain\"]");
  }
  // A new page of the origin reads what the first one committed.
  HEADLESS_PAGE later;
  // The first page is gone, so the records must come from disk. The notes come back in key order
  // 1, 2, 9, 10, giving x, y, z, w. The title A2 shows that the replacing put was the one kept.
  Open(later);
  EXPECT_EQ(Settle(later, "indexedDB.open('d', 1).onsuccess = function () {"
                          "  var t = this.result.transaction(['books', 'notes']);"
                          "  var all = t.objectStore('notes').getAll();"
                          "  all.onsuccess = function () { console.log(JSON.stringify(all.result)); };"
                          "  t.objectStore('books').get(1).onsuccess = function () {"
                          "    console.log(this.result.title); }; };"),
            "[{\"text\":\"x\"},{\"text\":\"y\"},{\"text\":\"z\"},{\"text\":\"w\"}]\nA2");
}

TEST_F(IndexedDbTest, KeysOfEveryTypeComeBackInKeyOrderWithoutCollisions) {
  HEADLESS_PAGE page;
  Open(page);
  // Numbers before dates before strings before arrays; numbers by value
  // (negative, fractions that differ past the third decimal, past 32 bits),
  // strings by code unit, arrays element by element, shorter first.
  std::string keys =
      "['b', -5, [1, 'a'], 2.5004, 'a', 1e12, new Date(5), -1, [1], 'ab', 0, 2.5, new Date(-3), '\\u0100', 'B', "
      "-1e-9, [0, [2]], 'a\\u0000', -Infinity, Infinity, '\\uffff']";
  // The value stored under a key is its place in the list, so the walk prints places instead of
  // keys that are hard to read. In order: numbers 18 (-Infinity), 1 (-5), 7, 15 (-1e-9), 10, 11
  // (2.5), 3 (2.5004), 5, 19; dates 12, 6; strings 14 ('B'), 4 ('a'), 17, 9, 0, 13, 20; arrays 16,
  // 8 ([1]), 2 ([1, 'a']). All 21 places must appear, so two keys sharing one stored form would
  // show as a missing number.
  std::string log = WithDatabase(page, "db.createObjectStore('s');",
      "var t = db.transaction('s', 'readwrite'); var s = t.objectStore('s');"
      "var keys = " + keys + ";"
      "keys.forEach(function (k, i) { s.put({i: i}, k); });"
      "var order = [];"
      "s.openCursor().onsuccess = function () { var c = this.result;"
      "  if (!c) { console.log(order.join(' ')); return; }"
      "  order.push(c.value.i); c.continue(); };");
  // Indexes into the list above, in key order, worked out by hand.
  EXPECT_EQ(log, "18 1 7 15 10 11 3 5 19 12 6 14 4 17 9 0 13 20 16 8 2");
}

TEST_F(IndexedDbTest, CursorsWalkRangesInTheirDirectionAndChangeRecords) {
  HEADLESS_PAGE page;
  Open(page);
  // Open ends are left out: bound(2, 5, true, false) starts at 3 and still includes 5, while the
  // same bounds with the flags swapped, walked backward, give 4 3 2. A plain key stands for the
  // range holding just that key, and for the absent key 9 the first result is already null, so an
  // empty line is logged.
  struct CASE {
    const char* open;
    const char* expected;
  } cases[] = {
      {"s.openCursor()", "1 2 3 4 5 6"},
      {"s.openCursor(null, 'prev')", "6 5 4 3 2 1"},
      {"s.openCursor(null, 'PREV')", "6 5 4 3 2 1"},
      {"s.openCursor(null, 'prevunique')", "1 2 3 4 5 6"},
      {"s.openCursor(IDBKeyRange.bound(2, 5, true, false))", "3 4 5"},
      {"s.openCursor(IDBKeyRange.bound(2, 5, false, true), 'prev')", "4 3 2"},
      {"s.openCursor(IDBKeyRange.lowerBound(5))", "5 6"},
      {"s.openCursor(IDBKeyRange.upperBound(2, true))", "1"},
      {"s.openCursor(4)", "4"},
      {"s.openCursor(9)", ""},
      {"s.openKeyCursor(IDBKeyRange.lowerBound(4))", "4 5 6"},
  };
  for (const CASE& c : cases) {
    // The database is made for the first case only; later cases find it at version 1. That is why
    // the body clears the store and writes the six records again before it opens its cursor. A '?'
    // after a key marks a value that does not belong to it; a key cursor has no value and is let
    // through.
    std::string log = WithDatabase(page,
        "db.createObjectStore('s');",
        "var t = db.transaction('s', 'readwrite'); var s = t.objectStore('s');"
        "s.clear(); [1, 2, 3, 4, 5, 6].forEach(function (k) { s.put({k: k}, k); });"
        "var seen = [];"
        "var r = " + std::string(c.open) + ";"
        "r.onsuccess = function () { var cur = r.result;"
        "  if (!cur) { console.log(seen.join(' ')); return; }"
        "  seen.push(cur.key + (cur.value === undefined || cur.value.k === cur.key ? '' : '?')); cur.continue(); };");
    EXPECT_EQ(log, c.expected) << c.open;
  }
  // advance, continue to a key, update and delete through the cursor.
  std::string log = WithDatabase(page, "db.createObjectStore('s');",
      "var t = db.transaction('s', 'readwrite'); var s = t.objectStore('s');"
      "s.clear(); [1, 2, 3, 4, 5, 6, 7, 8].forEach(function (k) { s.put({k: k}, k); });"
      "var seen = [], step = 0;"
      "s.openCursor().onsuccess = function () { var cur = this.result;"
      "  if (!cur) { var all = s.getAll(); all.onsuccess = function () {"
      "    console.log(seen.join(' ')); console.log(JSON.stringify(all.result)); }; return; }"
      "  seen.push(cur.key);"
      "  if (cur.key === 1) cur.advance(2);"
      "  else if (cur.key === 3) { cur.update({k: 30}); cur.continue(6); }"
      "  else if (cur.key === 6) { cur.delete(); cur.continue(); }"
      "  else cur.continue(); };");
  // From 1, advance(2) lands on 3. That record is updated in place and continue(6) skips 4 and 5.
  // Record 6 is deleted under the cursor, and the plain continue still finds 7 and then 8. The
  // getAll is requested when the cursor has ended, so it shows k 30 in place of 3 and no 6.
  EXPECT_EQ(log, "1 3 6 7 8\n"
                 "[{\"k\":1},{\"k\":2},{\"k\":30},{\"k\":4},{\"k\":5},{\"k\":7},{\"k\":8}]");
}

TEST_F(IndexedDbTest, IndexesFindRecordsByTheirKeyPathAndKeepUniqueKeysUnique) {
  HEADLESS_PAGE page;
  Open(page);
  // The five people cover the index rules: two share a city, id 4 has neither indexed field, id 5
  // repeats the mail of id 1, and id 1 is then put again with its own mail. The ids are written
  // out of order, 3 before 1 and 2, so that sorted results cannot come from the order of writing.
  std::string log = WithDatabase(page,
      "var s = db.createObjectStore('people', {keyPath: 'id'});"
      "var byCity = s.createIndex('city', 'address.city');"
      "var byMail = s.createIndex('mail', {keyPath: 'mail', unique: true});"
      "console.log(JSON.stringify(s.indexNames), byMail.unique, byCity.unique, byCity.keyPath);",
      "var t = db.transaction('people', 'readwrite'); var s = t.objectStore('people');"
      "var seen = [];"
      "function note(label, r) {"
      "  r.onsuccess = function () { seen.push(label + '=' + JSON.stringify(r.result)); };"
      "  r.onerror = function () { seen.push(label + '!' + r.error.name); }; }"
      "note('a', s.put({id: 3, mail: 'c@x', address: {city: 'Oslo'}}));"
      "note('b', s.put({id: 1, mail: 'a@x', address: {city: 'Rome'}}));"
      "note('c', s.put({id: 2, mail: 'b@x', address: {city: 'Oslo'}}));"
      "note('d', s.put({id: 4}));"
      "note('dup', s.put({id: 5, mail: 'a@x'}));"
      "note('same', s.put({id: 1, mail: 'a@x', address: {city: 'Rome'}}));"
      "var city = s.index('city');"
      "note('oslo', city.getAllKeys('Oslo')); note('n', city.count()); note('rome', city.get('Rome'));"
      "note('key', s.index('mail').getKey('b@x'));"
      "var walk = [];"
      "city.openCursor(null, 'prev').onsuccess = function () { var c = this.result;"
      "  if (!c) { console.log(seen.join(' ')); console.log(walk.join(' ')); return; }"
      "  walk.push(c.key + ':' + c.primaryKey); c.continue(); };");
  // Id 4 is stored but enters no index, so the city index counts 3 entries. Id 5 is refused for
  // its mail, whereas putting id 1 again does not clash with itself. Under one index key the
  // entries are sorted by primary key, so Oslo gives [2,3], and the backward walk turns that round
  // as well: Oslo:3 before Oslo:2.
  EXPECT_EQ(log,
            "[\"city\",\"mail\"] true false address.city\n"
            "a=3 b=1 c=2 d=4 dup!ConstraintError same=1 oslo=[2,3] n=3 "
            "rome={\"id\":1,\"mail\":\"a@x\",\"address\":{\"city\":\"Rome\"}} key=2\n"
            "Rome:1 Oslo:3 Oslo:2");
}

TEST_F(IndexedDbTest, RequestsRefuseBadKeysEndedTransactionsAndOversizedValues) {
  HEADLESS_PAGE page;
  Open(page);
  // There are two ways to be refused, and the helper tells them apart: a request that ends in an
  // error event is logged with '!', while a call that returns no request is logged as ':none'. The
  // list of bad keys ends with a string of 200 characters, so a key can be refused for its length
  // and not just for its type.
  std::string log = WithDatabase(page,
      "db.createObjectStore('s'); db.createObjectStore('k', {keyPath: 'id'});",
      "var t = db.transaction(['s', 'k'], 'readwrite'); var s = t.objectStore('s'), k = t.objectStore('k');"
      "var seen = [];"
      "function note(label, r) { if (!r) { seen.push(label + ':none'); return; }"
      "  r.onsuccess = function () { seen.push(label + '=' + JSON.stringify(r.result)); };"
      "  r.onerror = function () { seen.push(label + '!' + r.error.name); }; }"
      "[NaN, {}, true, null, undefined, new Date(NaN), [1, {}], 'x'.repeat(200)].forEach(function (key, i) {"
      "  note('key' + i, s.put({v: i}, key)); });"
      "note('inline', k.put({id: 1}, 1)); note('nopath', k.put({x: 1})); note('prim', k.put(5));"
      "note('big', s.put({v: 'y'.repeat(40000)}, 'big')); note('fits', s.put({v: 'y'.repeat(30000)}, 'fits'));"
      "note('range', s.get(IDBKeyRange.lowerBound(false)));"
      "var ro = db.transaction('s'); var r = ro.objectStore('s');"
      "console.log(r.put({v: 1}, 1) === undefined, r.add({v: 1}, 1) === undefined, r.delete(1) === undefined,"
      "  r.clear() === undefined);"
      "note('str', s.put('text', 'str')); note('getstr', s.get('str'));"
      "t.oncomplete = function () { console.log(seen.join(' '));"
      "  try { t.commit(); } catch (e) { console.log('ended'); }"
      "  console.log(s.put({v: 1}, 1) === undefined, s.get(1) === undefined); };");
  // The refusals leave the transaction usable: 'fits' and 'str' are written after a dozen errors.
  // In the store with a key path, a key passed separately, an object without the path and a value
  // that is no object are each refused. Writes through the readonly transaction return undefined.
  // Once the transaction has completed, commit throws, and put and get on its store return
  // undefined.
  EXPECT_EQ(log,
            "true true true true\n"
            "key0!DataError key1!DataError key2!DataError key3!DataError key4!DataError key5!DataError "
            "key6!DataError key7!DataError inline!DataError nopath!DataError prim!DataError big!DataError "
            "fits=\"fits\" range!DataError str=\"str\" getstr=\"text\"\n"
            "ended\n"
            "true true");
}

// A value is kept while its text (a lead mark, "s", the length, ":" and
// the string's UTF-8) takes at most 32,000 bytes: 31,992 one-byte units or
// 15,996 two-byte ones; one unit more is refused and nothing is written.
TEST_F(IndexedDbTest, AValueIsKeptUpToItsByteLimitAndRefusedPastIt) {
  HEADLESS_PAGE page;
  Open(page);
  std::string log = WithDatabase(page, "db.createObjectStore('s');",
      "var t = db.transaction('s', 'readwrite'); var s = t.objectStore('s'); var seen = [];"
      "['y'.repeat(31992), 'y'.repeat(31993), '\\u00e9'.repeat(15996), '\\u00e9'.repeat(15997)].forEach("
      "  function (v, i) { var r = s.put(v, i);"
      "    r.onsuccess = function () { s.get(i).onsuccess = function () {"
      "      seen[i] = this.result === v ? 'kept' : 'altered'; }; };"
      "    r.onerror = function () { seen[i] = r.error.name; }; });"
      "t.oncomplete = function () { s = db.transaction('s').objectStore('s');"
      "  s.count().onsuccess = function () { console.log(seen.join(' '), this.result); }; };");
  EXPECT_EQ(log, "kept DataError kept DataError 2");
}

TEST_F(IndexedDbTest, IndexesAddedToKeptRecordsFindThemAndDroppedPartsGo) {
  HEADLESS_PAGE page;
  Open(page);
  // Ids 1 and 2 share the mail 'a' on purpose: it is what makes the unique index of the next step
  // impossible. No output is expected here, so the result is not looked at.
  WithDatabase(page, "db.createObjectStore('people', {keyPath: 'id'}); db.createObjectStore('gone');",
               "var t = db.transaction(['people', 'gone'], 'readwrite'); var s = t.objectStore('people');"
               "s.put({id: 1, city: 'Oslo', mail: 'a'}); s.put({id: 2, city: 'Rome', mail: 'a'});"
               "s.put({id: 3, city: 'Oslo', mail: 'b'}); t.objectStore('gone').put({x: 1}, 1);");
  // A later version indexes the kept records; a unique index their keys break is refused.
  EXPECT_EQ(Settle(page, "indexedDB.open('d', 2).onupgradeneeded = function () { var db = this.result;"
                         "  var s = db.createObjectStore('people');"
                         "  var city = s.createIndex('city', 'city');"
                         "  var mail = s.createIndex('mail', 'mail', {unique: true});"
                         "  db.deleteObjectStore('gone');"
                         "  console.log(city.name, mail === undefined, JSON.stringify(s.indexNames),"
                         "    JSON.stringify(db.objectStoreNames)); };"),
            "city true [\"city\"] [\"people\"]");
  // Requests see the writes made before them and none made after. The keys for Oslo are asked for
  // before id 0 is put, giving [1,3]; the count and the cursor come after it, giving 3 and a walk
  // that starts at Oslo0. Asking the transaction for the dropped store gives undefined.
  EXPECT_EQ(Settle(page, "indexedDB.open('d', 2).onsuccess = function () { var db = this.result;"
                         "  var t = db.transaction(['people'], 'readwrite'); var s = t.objectStore('people');"
                         "  console.log(t.objectStore('gone') === undefined);"
                         "  var city = s.index('city');"
                         "  city.getAllKeys('Oslo').onsuccess = function () { console.log(JSON.stringify(this.result)); };"
                         "  s.put({id: 0, city: 'Oslo'});"
                         "  city.count('Oslo').onsuccess = function () { console.log(this.result); };"
                         "  var walk = [];"
                         "  city.openCursor(IDBKeyRange.lowerBound('Oslo')).onsuccess = function () { var c = this.result;"
                         "    if (!c) { console.log(walk.join(' ')); return; }"
                         "    walk.push(c.key + c.primaryKey); c.continue(); }; };"),
            "true\n[1,3]\n3\nOslo0 Oslo1 Oslo3 Rome2");
  // Calling createObjectStore for a name that exists hands back the kept store, as in the step to
  // version 2, and this is how an upgrade gets at it to drop an index. The dropped index is gone
  // at once, within the same handler.
  EXPECT_EQ(Settle(page, "indexedDB.open('d', 3).onupgradeneeded = function () { var db = this.result;"
                         "  var s = db.createObjectStore('people'); s.deleteIndex('city');"
                         "  console.log(JSON.stringify(s.indexNames), s.index('city') === undefined); };"),
            "[] true");
}

// The version is kept as its decimal digits in UTF-16 units, each new one
// written whole; a database closed while its transaction is still open
// rolls the transaction back, so a later page finds none of its writes.
TEST_F(IndexedDbTest, TheVersionFileHoldsDigitsAndClosingRollsBackAnOpenTransaction) {
  // The search goes through the whole folder by file name, so the test does not depend on how the
  // directories for origin and database are laid out. It returns an empty string when there is no
  // such file and the last one found when there are several; this test makes a single database, so
  // the answer is definite.
  auto versionBytes = [&]() {
    std::string bytes;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
      if (entry.path().filename() == "VERSION") {
        // Opened in binary mode because the content is compared byte for byte, zero bytes
        // included.
        std::ifstream in(entry.path(), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
    return bytes;
  };
  {
    HEADLESS_PAGE page;
    Open(page);
    EXPECT_EQ(WithDatabase(page, "db.createObjectStore('s');",
                           "var t = db.transaction('s', 'readwrite'); t.objectStore('s').put({v: 'kept'}, 'a');"
                           "t.oncomplete = function () { console.log('committed'); };"),
              "committed");
    // The length is passed because the text holds a zero byte, at which a plain C string would
    // end. The digit comes first and its zero byte second, the low byte before the high one.
    EXPECT_EQ(versionBytes(), std::string("1\0", 2));
    // The jump from 1 to 12 creates no store in its handler, and the store 's' is used again at
    // version 12, so an upgrade leaves existing stores as they are.
    EXPECT_EQ(Settle(page, "indexedDB.open('d', 12).onupgradeneeded = function (e) {"
                           "  console.log('upgraded from', e.oldVersion); };"),
              "upgraded from 1");
    // The literal is split because "\02" written in one piece would be read as a single octal
    // escape. The four bytes also show that going from one digit to two replaces the content and
    // does not append to it.
    EXPECT_EQ(versionBytes(), std::string("1\0" "2\0", 4));
    // Closed once both writes are done, before the transaction ends.
    EXPECT_EQ(Settle(page, "indexedDB.open('d', 12).onsuccess = function () { var db = this.result;"
                           "  var t = db.transaction('s', 'readwrite'); var s = t.objectStore('s');"
                           "  s.put({v: 'lost'}, 'a'); s.put({v: 'lost'}, 'b').onsuccess = function () {"
                           "    db.close(); console.log('closed'); };"
                           "  t.oncomplete = function () { console.log('committed'); }; };"),
              "closed");
  }
  HEADLESS_PAGE later;
  Open(later);
  // The closed transaction had overwritten 'a' and added 'b'. Reading 'kept' proves that the
  // overwritten value was restored, and a count of 1 that the added record is gone; checking just
  // one of them would miss half of a rollback.
  EXPECT_EQ(Settle(later, "indexedDB.open('d', 12).onsuccess = function () {"
                          "  var s = this.result.transaction('s').objectStore('s');"
                          "  s.get('a').onsuccess = function () { console.log(this.result.v); };"
                          "  s.count().onsuccess = function () { console.log(this.result); }; };"),
            "kept\n1");
}

// Each cycle opens the database and writes in a transaction; even cycles
// close it with the transaction open (rolled back), odd ones commit and
// drop it still open. Records of databases let go are freed on the way and
// by a collection after, their record files closed; the data shows which
// writes were kept.
TEST_F(IndexedDbTest, DatabasesOpenedAndLetGoInALoopAreFreedWithTheirFiles) {
  HEADLESS_PAGE page;
  Open(page);
  ASSERT_EQ(Settle(page, "indexedDB.open('d', 1).onupgradeneeded = function () {"
                         "  this.result.createObjectStore('s'); console.log('made'); };"),
            "made");
  // The wrapping function keeps r, db, t and w out of the page's globals, so after a cycle no
  // script variable names the database and it can be collected. The cycle number goes into both
  // key and value, which lets the final check tell which writes were kept.
  auto cycle = [&](int i) {
    std::string n = std::to_string(i);
    return Settle(page, "(function () { var r = indexedDB.open('d', 1); r.onsuccess = function () {"
                        "  var db = this.result; var t = db.transaction('s', 'readwrite');"
                        "  var w = t.objectStore('s').put({n: " + n + "}, 'k" + n + "');" +
                        (i % 2 == 0 ? "  w.onsuccess = function () { db.close(); console.log('closed'); };"
                                    : "  t.oncomplete = function () { console.log('committed'); };") +
                        "}; })();");
  };
  // One cycle runs before the descriptors are counted, so whatever a first cycle leaves open for
  // good is part of the baseline. Its record k1 is written again with the same value inside the
  // loop and does not change the final count.
  ASSERT_EQ(cycle(1), "committed");
  page.host.FreeUnreachable(true);
  int descriptors = OpenDescriptors();
  int peak = 0;
  for (int i = 0; i < 200; i++) {
    ASSERT_EQ(cycle(i), i % 2 ? "committed" : "closed") << i;
    // The count is taken after each cycle and without a collection forced by the test, so the peak
    // shows whether opening databases collects by itself.
    peak = std::max(peak, page.host.databases.count);
  }
  // The bound is expressed in the sweep's own constant, so it moves along when that floor is
  // changed. The forced collection after this line would hide a sweep that does not run, which is
  // why the peak is checked first.
  EXPECT_LE(peak, 2 * VOZU_DB_SWEEP_FLOOR + 1) << "opening collects as records pile up";
  page.host.FreeUnreachable(true);
  EXPECT_EQ(page.host.databases.count, 0);
  // Compared with the baseline taken after a collection as well, so both counts are made in the
  // same state. A record file left open by a database that was let go would make this one higher.
  EXPECT_EQ(OpenDescriptors(), descriptors);
  // The rolled-back writes are gone, the committed ones kept.
  EXPECT_EQ(Settle(page, "indexedDB.open('d', 1).onsuccess = function () {"
                         "  var s = this.result.transaction('s').objectStore('s');"
                         "  s.count().onsuccess = function () { console.log(this.result); };"
                         "  s.getAll().onsuccess = function () {"
                         "    console.log(this.result.filter(function (v) { return v.n % 2 == 0; }).length); };"
                         "  s.get('k199').onsuccess = function () { console.log(this.result.n); }; };"),
            "100\n0\n199");
}

// A database lives while any object names it or one of its records, or a
// transaction of it is still active, through collections, and keeps
// working; let go, it goes.
TEST_F(IndexedDbTest, ADatabaseNamedByAnyOfItsObjectsSurvivesCollectionsAndWorks) {
  // Each row keeps something different in the global keep and says how many database records must
  // survive. The rows with 1 then use the kept object, as surviving is not enough if it no longer
  // works. The rows with 0 have an empty use, because nothing is left to call.
  struct CASE {
    const char* shape;
    const char* keep;  // the body of the success handler, db the database
    int kept;          // database records after collections
    const char* use;   // a script using what was kept
    const char* expected;
  } cases[] = {
      {"held open", "keep = db;", 1,
       "var t = keep.transaction('s', 'readwrite'); t.objectStore('s').put({v: 'w'}, 'x');"
       "t.oncomplete = function () { keep.transaction('s').objectStore('s').get('x').onsuccess ="
       "  function () { console.log(this.result.v); }; };",
       "w"},
      {"closed, held", "keep = db; db.close();", 1, "console.log(keep.name, keep.version);", "d 1"},
      {"held through a store", "var t = db.transaction('s'); keep = t.objectStore('s'); t.commit();", 1,
       "console.log(keep.name, keep.autoIncrement);", "s false"},
      {"held through a cursor",
       "var t = db.transaction('s'); t.objectStore('s').openCursor().onsuccess = function () {"
       "  keep = this.result; };",
       1, "try { keep.continue(); } catch (e) {} console.log(keep.key, keep.direction);", "a next"},
      {"a transaction given no request", "db.transaction('s', 'readwrite');", 0, "", ""},
      {"let go", "", 0, "", ""},
      {"closed, let go", "db.close();", 0, "", ""},
  };
  {
    // The record under 'a' is written by a page of its own that ends here, so the cases start from
    // stored data and not from objects still alive in a page. The cursor row depends on it: its
    // first step must find a key.
    HEADLESS_PAGE setup;
    Open(setup);
    ASSERT_EQ(WithDatabase(setup, "db.createObjectStore('s');",
                           "var t = db.transaction('s', 'readwrite'); t.objectStore('s').put({v: 1}, 'a');"
                           "t.oncomplete = function () { console.log('ready'); };"),
              "ready");
  }
  // A new page for each row starts with a count of zero, so kept is the exact number and not a
  // difference from what earlier rows left behind.
  for (const CASE& c : cases) {
    HEADLESS_PAGE page;
    Open(page);
    EXPECT_EQ(Settle(page, std::string("var keep = null; indexedDB.open('d', 1).onsuccess = function () {"
                                       "  var db = this.result; ") + c.keep + " };"),
              "")
        << c.shape;
    // Collected several times, since an object that a single pass happens to spare could still go
    // in a later one; the count has to hold after all of them.
    for (int i = 0; i < 3; i++) page.host.FreeUnreachable(true);
    EXPECT_EQ(page.host.databases.count, c.kept) << c.shape;
    EXPECT_EQ(Settle(page, c.use), c.expected) << c.shape;
    page.host.FreeUnreachable(true);
    // Letting go of the kept object and ending the page must work after the collections too, and
    // must run without logging anything.
    EXPECT_EQ(Settle(page, "keep = null;"), "") << c.shape;
  }
}

// A database kept open for long lets go of its ended transactions and its
// cursors once their objects are collected; the ones still held stay usable.
TEST_F(IndexedDbTest, ALongLivedDatabaseLetsGoOfEndedTransactionsAndCursors) {
  HEADLESS_PAGE page;
  Open(page);
  // Assigning keep without var makes it a global of the page, and this one name is what holds the
  // database through the loop below.
  ASSERT_EQ(WithDatabase(page, "db.createObjectStore('s');",
                         "var t = db.transaction('s', 'readwrite'); t.objectStore('s').put({v: 1}, 'a');"
                         "t.oncomplete = function () { keep = db; console.log('ready'); };"),
            "ready");
  // The globals held and ended are overwritten in each round, so after 50 rounds 49 cursors and
  // transactions have no name left. They are ended but belong to a database that is still alive,
  // which is the case where they could pile up.
  for (int i = 0; i < 50; i++)
    ASSERT_EQ(Settle(page, "(function () { var t = keep.transaction('s');"
                           "  t.objectStore('s').openCursor().onsuccess = function () { held = this.result; };"
                           "  t.oncomplete = function () { ended = t; }; })();"),
              "")
        << i;
  page.host.FreeUnreachable(true);
  ASSERT_EQ(page.host.databases.count, 1);
  // With exactly one database left, asserted just above, the top of the list is the one that keep
  // names.
  JSDB* database = page.host.databases.Top();
  // Only the last transaction (ended) and its cursor (held) remain.
  EXPECT_EQ(database->transactions.count, 1);
  EXPECT_EQ(database->cursors.count, 1);
  // What continue may throw on the cursor of an ended transaction is ignored. The log sits in the
  // second catch, so the output appears only if commit throws; it then also shows that mode, key
  // and direction can still be read after the collection.
  EXPECT_EQ(Settle(page, "try { held.continue(); } catch (e) {} try { ended.commit(); } catch (e) {"
                         "  console.log(ended.mode, held.key, held.direction); }"),
            "readonly a next");
}

// A transaction that gets no request in the turn that made it commits once
// the turn ends; one given a request in that turn waits for its answer. A
// page making such transactions on databases it drops keeps none of them.
TEST_F(IndexedDbTest, ATransactionGivenNoRequestCommitsWhenItsTurnEnds) {
  HEADLESS_PAGE page;
  Open(page);
  // The variable keep is set so that the scripts below can make transactions directly. Opening a
  // database in each of them would add turns and blur when a transaction is made.
  ASSERT_EQ(WithDatabase(page, "db.createObjectStore('s');", "keep = db; console.log('ready');"), "ready");
  // The rows run in order on one page and build on each other. The third uses the t left by the
  // second, which has completed by then, and the last reads the record n = 1 written by the second
  // and raises it to 2.
  struct Case {
    const char* script;
    const char* expected;
  } cases[] = {
      {"var t = keep.transaction('s', 'readwrite'); t.oncomplete = function () { console.log('complete'); };"
       "console.log('made');",
       "made\ncomplete"},
      {"var t = keep.transaction('s', 'readwrite'); t.oncomplete = function () { console.log('complete'); };"
       "t.objectStore('s').put({n: 1}, 'k').onsuccess = function () { console.log('put'); };",
       "put\ncomplete"},
      // Ended, it refuses what comes later.
      {"try { t.commit(); } catch (e) { console.log('ended'); }", "ended"},
      // Inside a request's answer the transaction is still open for more.
      {"var t = keep.transaction('s', 'readwrite'); var s = t.objectStore('s');"
       "s.get('k').onsuccess = function () { s.put({n: this.result.n + 1}, 'k').onsuccess = function () {"
       "  console.log('second'); }; };"
       "t.oncomplete = function () { keep.transaction('s').objectStore('s').get('k').onsuccess = function () {"
       "  console.log(this.result.n); }; };",
       "second\n2"},
  };
  for (const Case& c : cases) EXPECT_EQ(Settle(page, c.script), c.expected) << c.script;
  // Databases opened, given a transaction without requests and dropped.
  for (int i = 0; i < 40; i++)
    ASSERT_EQ(Settle(page, "indexedDB.open('d', 1).onsuccess = function () { this.result.transaction('s'); };"), "")
        << i;
  // These are globals set by the scripts above and by the helper, whose r still names a request.
  // Any one left set could keep the first database alive and make the count below 1 instead of 0.
  EXPECT_EQ(Settle(page, "keep = r = t = s = null;"), "");
  page.host.FreeUnreachable(true);
  EXPECT_EQ(page.host.databases.count, 0);
}

namespace {

// Renders a value with its kind, written apart from the stored form: -0,
// holes, dates, buffers, views and blobs each show as themselves.
const char kShow[] =
    "function show(v) {"
    "  if (v === undefined) return 'undefined';"
    "  if (v === null) return 'null';"
    "  if (typeof v === 'number') return Object.is(v, -0) ? '-0' : String(v);"
    "  if (typeof v === 'string') return JSON.stringify(v);"
    "  if (typeof v === 'boolean') return String(v);"
    "  if (v instanceof Date) return 'Date(' + v.getTime() + ')';"
    "  if (v instanceof ArrayBuffer) return 'ArrayBuffer(' + Array.prototype.join.call(new Uint8Array(v)) + ')';"
    "  if (ArrayBuffer.isView(v)) return v.constructor.name + '(' + Array.prototype.join.call(v) + ')';"
    "  if (v instanceof Blob) return 'Blob(' + v.type + ' ' + v.size + ')';"
    "  if (Array.isArray(v)) { var items = [];"
    "    for (var i = 0; i < v.length; i++) items.push(i in v ? show(v[i]) : '_');"
    "    return '[' + items.join(',') + ']'; }"
    "  return '{' + Object.keys(v).map(function (k) { return k + ':' + show(v[k]); }).join(',') + '}';"
    "}";

}  // namespace

TEST_F(IndexedDbTest, ValuesOfEveryKindReadBackThroughEveryReadAndAfterAReopen) {
  // The shown text is what show() gives both for the value before it is stored and for the one
  // read back. Keys that look like whole numbers come first in an object, hence 7 before a. The -0
  // in the Float64Array shows as 0 because views are joined as text, so this table does not tell
  // the two apart there.
  struct CASE {
    const char* value;
    const char* shown;
  } cases[] = {
      {"1", "1"},
      {"0", "0"},
      {"-0", "-0"},
      {"-2.5e-300", "-2.5e-300"},
      {"2147483648", "2147483648"},
      {"NaN", "NaN"},
      {"Infinity", "Infinity"},
      {"-Infinity", "-Infinity"},
      {"''", "\"\""},
      {"'text'", "\"text\""},
      // JSON.stringify shows every unit past ASCII escaped.
      {"'\\u0000a\\ud800b\\udc00\\ud83d\\ude00\\u00e9'", "\"\\u0000a\\uD800b\\uDC00\\uD83D\\uDE00\\u00E9\""},
      {"'e1:a2:'", "\"e1:a2:\""},
      {"true", "true"},
      {"false", "false"},
      {"null", "null"},
      {"undefined", "undefined"},
      {"new Date(1234567)", "Date(1234567)"},
      {"new Date(NaN)", "Date(NaN)"},
      {"[]", "[]"},
      {"[1, 'a', [null, [undefined]], -0]", "[1,\"a\",[null,[undefined]],-0]"},
      {"[1, , 3, , ]", "[1,_,3,_]"},
      {"{}", "{}"},
      {"{a: {b: {c: [1, {d: NaN}]}}, 'x y': -0, 7: 'seven', u: undefined}",
       "{7:\"seven\",a:{b:{c:[1,{d:NaN}]}},x y:-0,u:undefined}"},
      {"new Uint8Array([0, 127, 255])", "Uint8Array(0,127,255)"},
      {"new Float64Array([-0, NaN, 1.5])", "Float64Array(0,NaN,1.5)"},
      {"new Int16Array([-1, 300])", "Int16Array(-1,300)"},
      {"new Uint8Array([9, 8, 7, 6]).subarray(1, 3)", "Uint8Array(8,7)"},
      {"new Uint8Array([1, 2]).buffer", "ArrayBuffer(1,2)"},
      {"new Blob(['hey'], {type: 'text/plain'})", "Blob(text/plain 3)"},
      {"{when: new Date(5), bytes: new Uint8Array([4]), list: [new Date(6)]}",
       "{when:Date(5),bytes:Uint8Array(4),list:[Date(6)]}"},
  };
  // Builds one array literal in the order of the table, so the index of a value is also its record
  // key. The trailing comma before the bracket adds no element, and the expected texts are joined
  // with '|' just as the scripts join theirs.
  std::string list = "[";
  std::string expected;
  for (const CASE& c : cases) {
    list += std::string(c.value) + ",\n";
    expected += std::string(expected.empty() ? "" : "|") + c.shown;
  }
  list += "]";
  std::string values = std::string(kShow) + "var values = " + list + ";";
  // get, getAll and a cursor each read every value back, in the first page.
  {
    HEADLESS_PAGE page;
    Open(page);
    // The cursor is requested last, so when it reaches its end the gets and the getAll have been
    // answered and everything can be logged at once. The originals are shown too, which catches a
    // table entry that is wrong by itself and not changed by storing.
    std::string log = WithDatabase(page, "db.createObjectStore('v');",
        values +
        "var t = db.transaction('v', 'readwrite'); var s = t.objectStore('v');"
        "var failed = [];"
        "values.forEach(function (v, i) { var r = s.put(v, i);"
        "  r.onerror = function () { failed.push(i + ':' + r.error.name); }; });"
        "var got = [];"
        "values.forEach(function (v, i) { s.get(i).onsuccess = function () { got[i] = show(this.result); }; });"
        "var all = s.getAll();"
        "var walked = [];"
        "s.openCursor().onsuccess = function () { var c = this.result;"
        "  if (c) { walked.push(show(c.value)); c.continue(); return; }"
        "  console.log(failed.join(' '));"
        "  console.log(values.map(show).join('|'));"
        "  console.log(got.join('|'));"
        "  console.log(all.result.map(show).join('|'));"
        "  console.log(walked.join('|')); };");
    // The leading newline is the empty first line, meaning that no put failed. After it come the
    // originals, the gets, the getAll and the cursor walk, each equal to the expected text.
    EXPECT_EQ(log, "\n" + expected + "\n" + expected + "\n" + expected + "\n" + expected);
  }
  // A new page reads the same values from the kept records.
  HEADLESS_PAGE later;
  Open(later);
  // The number of records is taken from the table, so a row added there is read back here as well.
  // The keys are the numbers from 0 up, so getAll in key order matches the order of the table.
  std::string log = Settle(later, std::string(kShow) +
      "indexedDB.open('d', 1).onsuccess = function () {"
      "  var s = this.result.transaction('v').objectStore('v');"
      "  var got = [], n = " + std::to_string(std::size(cases)) + ";"
      "  for (var i = 0; i < n; i++) (function (i) {"
      "    s.get(i).onsuccess = function () { got[i] = show(this.result); }; })(i);"
      "  var all = s.getAll();"
      "  all.onsuccess = function () { console.log(got.join('|')); console.log(all.result.map(show).join('|')); };"
      "};");
  EXPECT_EQ(log, expected + "\n" + expected);
}

TEST_F(IndexedDbTest, SharedObjectsAndCyclesReadBackSharedAndUnkeepableValuesThrow) {
  HEADLESS_PAGE page;
  Open(page);
  // These refusals are exceptions from put itself, unlike the bad keys, which fail through the
  // request's error event. The ten values include functions nested in an object and an array, and
  // a getter that throws an error of its own, which must also come out as a DataCloneError.
  std::string log = WithDatabase(page, "db.createObjectStore('v');",
      "var t = db.transaction('v', 'readwrite'); var s = t.objectStore('v');"
      "var shared = {n: 1}; var ring = {name: 'ring'}; ring.self = ring; var list = [shared]; list.push(list);"
      "s.put({a: shared, b: shared}, 'shared'); s.put(ring, 'ring'); s.put(list, 'list');"
      // The value is kept as it was when put.
      "var later = {x: 1}; s.put(later, 'later'); later.x = 2; shared.n = 3;"
      "var threw = [];"
      "[function () {}, Symbol('s'), {f: Math.max}, [1, function () {}], new Map(), /re/, new Promise(function () {}),"
      "  {get a() { throw new Error('no'); }}, new Proxy({}, {}), new Boolean(true)]"
      "  .forEach(function (v, i) {"
      "    try { s.put(v, 'bad' + i); threw.push(i + ':none'); } catch (e) { threw.push(i + ':' + e.name); } });"
      "console.log(threw.join(' '));"
      "var got = {};"
      "['shared', 'ring', 'list', 'later', 'bad0'].forEach(function (k) {"
      "  var r = s.get(k);"
      "  r.onsuccess = function () { got[k] = r.result; };"
      "  r.onerror = function () { got[k] = r.error.name; }; });"
      "t.oncomplete = function () {"
      "  console.log(got.shared.a === got.shared.b, got.shared.a.n, got.ring.self === got.ring, got.ring.name,"
      "    got.list[0].n, got.list[1] === got.list, got.later.x, got.bad0); };");
  // The second line shows that the two references to shared are still one object and that the ring
  // and the list contain themselves again. Values 1 for shared.n and later.x, although the script
  // changed them to 3 and 2 after the puts, show copies taken at the call. The missing 'bad0'
  // shows that a put that threw wrote nothing.
  EXPECT_EQ(log,
            "0:DataCloneError 1:DataCloneError 2:DataCloneError 3:DataCloneError 4:DataCloneError "
            "5:DataCloneError 6:DataCloneError 7:DataCloneError 8:DataCloneError 9:DataCloneError\n"
            "true 1 true ring 1 true 1 NotFoundError");
}

TEST_F(IndexedDbTest, KeysAreValidAndOrderedByTheLanguageRules) {
  HEADLESS_PAGE page;
  Open(page);
  // Validity: each key put once; a refused one is a DataError.
  struct VALIDITY {
    // The accepted rows show the form a key takes: -0 becomes 0, and views and buffers come back
    // as an ArrayBuffer of the bytes they cover. A hole in an array, or an array that contains
    // itself, makes the whole key invalid, however deep the bad part lies.
    const char* key;
    const char* outcome;  // the key read back, or the error
  } validity[] = {
      {"NaN", "DataError"},
      {"new Date(NaN)", "DataError"},
      {"[1, NaN]", "DataError"},
      {"[1, [new Date(NaN)]]", "DataError"},
      {"[1, , 2]", "DataError"},
      {"(function () { var a = [1]; a.push(a); return a; })()", "DataError"},
      {"{}", "DataError"},
      {"[{}]", "DataError"},
      {"true", "DataError"},
      {"null", "DataError"},
      {"Symbol('k')", "DataError"},
      {"new Blob(['x'])", "DataError"},
      {"-0", "0"},
      {"Infinity", "Infinity"},
      {"''", "\"\""},
      {"[]", "[]"},
      {"[[], [[]]]", "[[],[[]]]"},
      {"new Date(0)", "Date(0)"},
      {"new Uint8Array([1, 2])", "ArrayBuffer(1,2)"},
      {"new Uint16Array([0x0201]).buffer", "ArrayBuffer(1,2)"},
      {"new DataView(new Uint8Array([254, 255, 0]).buffer)", "ArrayBuffer(254,255,0)"},
      {"new Uint8Array(0)", "ArrayBuffer()"},
  };
  // Joined like the table of values above, except that the outcomes are separated by blanks,
  // matching the join in the script.
  std::string keys = "[";
  std::string expected;
  for (const VALIDITY& v : validity) {
    keys += std::string(v.key) + ",\n";
    expected += std::string(expected.empty() ? "" : " ") + v.outcome;
  }
  keys += "]";
  // An accepted key is looked up again with the same script value, and a '?' is added if put and
  // getKey report different keys. Two rows give the bytes 1,2 and are therefore the same key; put
  // lets the later one replace the earlier, where add would refuse it and spoil that row.
  std::string log = WithDatabase(page, "db.createObjectStore('k');",
      std::string(kShow) + "var keys = " + keys + ";"
      "var t = db.transaction('k', 'readwrite'); var s = t.objectStore('k'); var seen = [];"
      "keys.forEach(function (k, i) { var r = s.put(i, k);"
      "  r.onerror = function () { seen[i] = r.error.name; };"
      "  r.onsuccess = function () { var back = s.getKey(k); back.onsuccess = function () {"
      "    seen[i] = show(back.result) + (show(r.result) === show(back.result) ? '' : '?'); }; }; });"
      "t.oncomplete = function () { console.log(seen.join(' ')); };");
  // The results are placed by index and logged once the transaction has completed, so the line
  // follows the table no matter when each answer came. A row without an answer would leave a gap
  // and fail the comparison.
  EXPECT_EQ(log, expected);

  // Order: numbers < dates < strings < binary keys < arrays; within a kind by
  // value, code unit, byte, then element by element with the shorter first.
  // A comparator written from those rules checks the walk too.
  std::string order = WithDatabase(page, "",
      "var keys = [[1, [2, 3]], new Uint8Array([0, 0]), 'b', [], new Date(-1), new Uint8Array([255]),"
      "  -Infinity, [1, [2]], new Uint8Array([]), 'a\\uffff', [[]], new Uint8Array([254, 1]), new Date(2),"
      "  [1], 5, 'a', new Uint8Array([0]), [2], [1, 'x'], [1, new Date(0)], [1, 0], new Uint8Array([1]), ''];"
      "function rank(k) { return typeof k === 'number' ? 0 : k instanceof Date ? 1 : typeof k === 'string' ? 2 :"
      "  Array.isArray(k) ? 4 : 3; }"
      "function bytes(k) { return Array.prototype.slice.call(k instanceof ArrayBuffer ? new Uint8Array(k) :"
      "  new Uint8Array(k.buffer, k.byteOffset, k.byteLength)); }"
      "function cmp(a, b) { var ra = rank(a), rb = rank(b); if (ra !== rb) return ra - rb;"
      "  if (ra === 0 || ra === 1) return +a < +b ? -1 : +a > +b ? 1 : 0;"
      "  if (ra === 2) return a < b ? -1 : a > b ? 1 : 0;"
      "  var x = ra === 3 ? bytes(a) : a, y = ra === 3 ? bytes(b) : b;"
      "  for (var i = 0; i < x.length && i < y.length; i++) {"
      "    var c = ra === 3 ? x[i] - y[i] : cmp(x[i], y[i]); if (c) return c < 0 ? -1 : 1; }"
      "  return x.length - y.length; }"
      "var reference = keys.map(function (k, i) { return i; }).sort(function (i, j) { return cmp(keys[i], keys[j]); });"
      "var tr = db.transaction('k', 'readwrite'); var s = tr.objectStore('k'); s.clear();"
      "keys.forEach(function (k, i) { s.put(i, k); });"
      "var walked = [];"
      "s.openCursor().onsuccess = function () { var c = this.result;"
      "  if (c) { walked.push(c.value); c.continue(); return; }"
      "  console.log(walked.join(' ')); console.log(walked.join(' ') === reference.join(' ')); };");
  // Worked out by hand from the list above.
  EXPECT_EQ(order, "6 14 4 12 22 15 9 2 8 16 1 21 11 5 3 13 20 19 18 7 0 17 10\ntrue");
}
