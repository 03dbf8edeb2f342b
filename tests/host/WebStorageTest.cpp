// Web storage files: their exact bytes and modes, one file per full origin,
// the storage event, damaged files, the quota, a crash before the rename and
// two page threads writing one origin's file.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "ServiceShell.h"
#include "TempDir.h"

namespace {

// Checks web storage and script databases by running script on test pages and comparing the files
// on disk byte by byte. TextRecord and ListRecord build the expected contents independently of the
// host, and ReadAll fetches the real ones, giving an empty string for a missing file too. The
// Storage fixture gives every test a folder of its own and a page on one origin. The storage
// folder and the hook before the rename are set for the whole process, so TearDown has to reset
// them.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lowest byte first, so the list stamp 0x4C495354 appears in a file as the letters TSIL.
std::string Word(uint32_t w) { return std::string{char(w), char(w >> 8), char(w >> 16), char(w >> 24)}; }

// A stamp, the number of UTF-16 units and a zero word, then the units, low byte first and with no
// terminator. One character takes 12 + 2 = 14 bytes.
std::string TextRecord(const std::u16string& text) {
  std::string out = Word(0x445541CC) + Word(uint32_t(text.size())) + Word(0);
  for (char16_t c : text) out += std::string{char(c), char(c >> 8)};
  return out;
}

// A header of 16 bytes with the entry count at offset 12, then a key record and a value record for
// each entry. One entry with a one-character key and value gives 16 + 28 = 44 bytes.
std::string ListRecord(const std::vector<std::pair<std::u16string, std::u16string>>& entries) {
  std::string out = Word(0x4C495354) + Word(0) + Word(0) + Word(uint32_t(entries.size()));
  for (auto& e : entries) out += TextRecord(e.first) + TextRecord(e.second);
  return out;
}

// Permission bits without the file type. A file that does not exist gives 0, which tests also use
// to show that nothing was created.
mode_t ModeOf(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

class Storage : public ::testing::Test {
protected:
  // Declared before page, so page is destroyed first and the folder object outlives it.
  TempDir dir;
  SERVICE_PAGE page;
  void SetUp() override {
    // Set before the page opens, so that this page's storage goes below the test's own folder, in
    // wds.
    VOZU::SetWebStorageFolder(Wide(dir.path() + "/").c_str());
    ASSERT_TRUE(page.Open("http://a.example.com/page.html"));
  }
  void TearDown() override {
    // A hook or folder left behind would act on the next test's writes.
    VozuStorageBeforeRename = nullptr;
    VOZU::SetWebStorageFolder(nullptr);
  }
  std::string File(const std::string& name) { return dir.file("wds/" + name); }
};

TEST_F(Storage, FilesHoldTheListLayoutAndAreTheUsersAlone) {
  // The second write to 'k' replaces its value where it stands, so the file lists k before key2.
  EXPECT_EQ(page.Run("store(1, 'k', 'v') + ',' + store(1, 'key2', '\\u00e9') + ',' + store(1, 'k', 'w')"), "1,1,1");
  // The name is made of scheme, host and port; the default port leaves the last part empty.
  const std::string path = File("http_a.example.com_.ps");
  EXPECT_EQ(ReadAll(path), ListRecord({{u"k", u"w"}, {u"key2", u"\u00e9"}}));
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ModeOf(dir.file("wds")), 0700u);
  // Session storage is a file of its own.
  EXPECT_EQ(page.Run("store(2, 's', '1') + ',' + storeCount(1) + ',' + storeCount(2)"), "1,2,1");
  EXPECT_EQ(ReadAll(File("http_a.example.com_.ts")), ListRecord({{u"s", u"1"}}));
  // An empty key and an empty value.
  EXPECT_EQ(page.Run("store(1, '', ''); stored(1, '') === ''"), "true");
  TEXT<char16_t> path16;
  ASSERT_TRUE(page.host.BuildWebStoragePath(VOZU_LOCAL_STORAGE, nullptr, path16));
  EXPECT_EQ(Utf8Of(path16), path);
}

TEST_F(Storage, DeleteAndEraseLeaveTheirFiles) {
  // Deleting from a missing file writes an empty list.
  EXPECT_EQ(page.Run("unstore(1, 'x')"), "true");
  // Just the header: the stamp followed by twelve zero bytes, the last four being the count.
  EXPECT_EQ(ReadAll(File("http_a.example.com_.ps")), std::string("TSIL", 4) + std::string(12, '\0'));
  EXPECT_EQ(page.Run("store(1, 'a', '1'); store(1, 'b', '2'); store(1, 'c', '3'); unstore(1, 'b'); storeCount(1)"),
            "2");
  EXPECT_EQ(ReadAll(File("http_a.example.com_.ps")), ListRecord({{u"a", u"1"}, {u"c", u"3"}}));
  EXPECT_EQ(page.Run("eraseStore(1) + ',' + storeCount(1) + ',' + stored(1, 'a')"), "true,0,null");
  EXPECT_EQ(ReadAll(File("http_a.example.com_.ps")), "");
  // The next write starts a new list.
  EXPECT_EQ(page.Run("store(1, 'z', '9'); storeCount(1)"), "1");
}

TEST_F(Storage, KeysKeepTheirPlaceAndCaseMatters) {
  page.Run("store(1, 'A', '1'); store(1, 'a', '2'); store(1, 'b', '3'); store(1, 'A', '4')");
  std::vector<std::string> order;
  // There are three entries, so index 3 must be refused and adds nothing to the list; -1 below
  // covers the other end.
  for (int i = 0; i < 4; i++) {
    WTKV entry;
    if (page.host.ReadWebStorage(VOZU_LOCAL_STORAGE, i, entry)) order.push_back(Utf8Of(entry.key) + "=" + Utf8Of(entry.value));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"A=4", "a=2", "b=3"}));
  WTKV none;
  EXPECT_FALSE(page.host.ReadWebStorage(VOZU_LOCAL_STORAGE, -1, none));
}

TEST_F(Storage, TheEventCarriesKeyAndBothValuesToTheWritingPageOnly) {
  SERVICE_PAGE other;
  ASSERT_TRUE(other.Open("http://a.example.com/other.html"));
  // JSON.stringify makes an empty old value visible: the first write logs "" and not null.
  const char* listen =
      "listen(document, 'storage', function (e) { log([e.key, e.newValue, JSON.stringify(e.oldValue)].join()) })";
  page.Run(listen);
  other.Run(listen);
  page.Run("store(1, 'k', 'v1'); store(1, 'k', 'v2')");
  EXPECT_EQ(page.Joined(), "k,v1,\"\" k,v2,\"v1\"");
  EXPECT_EQ(other.Joined(), "");
  EXPECT_EQ(other.Run("stored(1, 'k')"), "v2");
  // Over the quota: refused, nothing written and no event.
  page.log.clear();
  // Joining that many empty elements gives 3,145,727 characters, about 6 MB as UTF-16, which is
  // over the quota. The result is -1, not the 0 of an origin without storage.
  EXPECT_EQ(page.Run("store(1, 'big', new Array(3 * 1024 * 1024).join('x'))"), "-1");
  EXPECT_EQ(page.Joined(), "");
  EXPECT_EQ(page.Run("storeCount(1) + ',' + stored(1, 'big')"), "1,null");
}

TEST_F(Storage, EveryOriginHasItsOwnFile) {
  page.Run("store(1, 'k', 'mine')");
  // Path, query, fragment and the case of the host make no difference; another host, port or
  // scheme does, a parent domain included.
  struct ROW {
    const char* address;
    const char* sees;
  } rows[] = {
      {"http://a.example.com/elsewhere/x.html?q#h", "mine"},
      {"http://b.example.com/page.html", "null"},
      {"http://example.com/page.html", "null"},
      {"http://a.example.com:8080/page.html", "null"},
      {"https://a.example.com/page.html", "null"},
      {"http://A.EXAMPLE.COM/page.html", "mine"},
  };
  for (const ROW& row : rows) {
    SERVICE_PAGE other;
    ASSERT_TRUE(other.Open(row.address));
    EXPECT_EQ(other.Run("String(stored(1, 'k'))"), row.sees) << row.address;
  }
  // The page on port 8080 only read, and reading must not create a file.
  EXPECT_EQ(ModeOf(File("http_a.example.com_8080.ps")), 0u);
  // Hosts are escaped into the file name: no separators or dots of their own.
  SERVICE_PAGE ip;
  ASSERT_TRUE(ip.Open("http://10.0.0.1:81/"));
  ip.Run("store(1, 'k', 'ip')");
  EXPECT_EQ(ReadAll(File("http_10.0.0.1_81.ps")), ListRecord({{u"k", u"ip"}}));
}

TEST_F(Storage, OpaqueOriginsKeepNothing) {
  for (const char* address : {"file:///tmp/page.html", "data:text/html,x", "about:blank"}) {
    SERVICE_PAGE other;
    ASSERT_TRUE(other.Open(address));
    EXPECT_EQ(other.Run("store(1, 'k', 'v') + ',' + storeCount(1) + ',' + unstore(1, 'k')"), "0,0,false") << address;
  }
  // Not even the wds folder exists, since nothing in this test wrote from a page with a usable
  // origin.
  EXPECT_FALSE(std::filesystem::exists(dir.file("wds")));
}

TEST_F(Storage, DamagedFilesReadAsEmptyAndAreRewrittenSound) {
  page.Run("store(1, 'a', '1'); store(1, 'b', '2')");
  // The sound file has 72 bytes: the header, then records of 14 bytes at 16, 30, 44 and 58 for a,
  // 1, b and 2.
  const std::string path = File("http_a.example.com_.ps");
  std::string whole = ReadAll(path);
  // Each row spoils a different place: the last record, bytes 46 to 49 in the second key's record,
  // and the count at offset 12. In the first two only the entry for a survives, and c makes 2; a
  // wrong count leaves both entries readable, and c makes 3.
  struct ROW {
    const char* what;
    std::string bytes;
    const char* after;  // count and values once rewritten: the entries before the damage, then c
  } rows[] = {
      {"cut in the second value", whole.substr(0, whole.size() - 3), "2,1,3"},
      {"a wrong text stamp", whole.substr(0, whole.size() - 26) + Word(0x12345678) + whole.substr(whole.size() - 22),
       "2,1,3"},
      {"a count past the file", whole.substr(0, 12) + Word(1000) + whole.substr(16), "3,1,3"},
  };
  for (const ROW& row : rows) {
    {
      // The inner block closes the stream, so the damaged bytes are on disk before the script
      // reads them.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << row.bytes;
    }
    // Reading treats the damaged file as empty, yet the write that follows keeps the entries
    // standing before the damage, so a is back afterwards.
    EXPECT_EQ(page.Run("storeCount(1) + ',' + stored(1, 'a')"), "0,null") << row.what;
    EXPECT_EQ(page.Run("store(1, 'c', '3')"), "1") << row.what;
    EXPECT_EQ(page.Run("storeCount(1) + ',' + stored(1, 'a') + ',' + stored(1, 'c')"), row.after) << row.what;
  }
}

TEST_F(Storage, ACrashBeforeTheRenameLeavesTheOldFileWhole) {
  page.Run("store(1, 'k', 'old')");
  const std::string path = File("http_a.example.com_.ps");
  const std::string before = ReadAll(path);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child ends in its first write, with the new file written but not yet renamed. _exit
    // skips destructors and exit handlers, which would otherwise clean up what the parent still
    // uses.
    VozuStorageBeforeRename = [] { _exit(7); };
    page.Run("store(1, 'k', 'new'); store(1, 'k2', 'x')");
    // Reached only if the hook never ran; the parent tells the two cases apart by 0 and 7.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(ReadAll(path), before);
  EXPECT_EQ(page.Run("stored(1, 'k')"), "old");
  // The new file left behind is replaced by the next write.
  EXPECT_EQ(page.Run("store(1, 'k', 'after') + stored(1, 'k')"), "1after");
}

TEST_F(Storage, PagesOnTwoThreadsLoseNoWrite) {
  SERVICE_PAGE other;
  ASSERT_TRUE(other.Open("http://a.example.com/two.html"));
  // Each thread runs script only on its own page, so the file is all they share. The prefixes keep
  // the keys apart: 60 + 60 entries must remain, and a write based on an outdated list would lose
  // some.
  auto writer = [](SERVICE_PAGE* p, const char* prefix) {
    p->Run(std::string("for (var i = 0; i < 60; i++) store(1, '") + prefix + "' + i, 'v' + i)");
  };
  std::thread first(writer, &page, "p");
  std::thread second(writer, &other, "q");
  first.join();
  second.join();
  EXPECT_EQ(page.Run("storeCount(1)"), "120");
  EXPECT_EQ(other.Run("stored(1, 'p59') + stored(1, 'q0')"), "v59v0");
}

// ---- script databases -----------------------------------------------------------------

TEST_F(Storage, DatabasesAreFoldersWithAVersion) {
  TEXT<char16_t> name(u"my/db?");
  JSDB* database = page.host.OpenWebDatabase(name);
  ASSERT_TRUE(database);
  // Opening rewrites the name in place, with an underscore for each character that cannot stand in
  // it.
  EXPECT_EQ(Utf8Of(name), "my_db_");
  // The underscores of the cleaned name are escaped as -5f, their hexadecimal code, which keeps
  // them distinct from those that separate the parts of the origin.
  const std::string folder = File("http_a.example.com__my-5fdb-5f.db/");
  EXPECT_EQ(Utf8Of(database->path), folder);
  // The version is kept as decimal text in UTF-16 without a terminator, so version 0 is the digit
  // and a zero byte.
  EXPECT_EQ(ReadAll(folder + "VERSION"), std::string("0\0", 2));
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_EQ(ModeOf(folder + "VERSION"), 0600u);
  EXPECT_EQ(database->version, 0);
  // The open database of a path is shared; a closed one is not.
  TEXT<char16_t> again(u"my/db?");
  // A second text is needed because the first open changed name.
  EXPECT_EQ(page.host.OpenWebDatabase(again), database);
  EXPECT_EQ(page.host.CloseWebDatabase(database), 1);
  EXPECT_EQ(page.host.CloseWebDatabase(database), 0);
  struct ROW {
    std::u16string version;
    int32_t read;
  } rows[] = {{u"12", 12}, {u"", 0}, {u"1a", 0}, {u"99999999999", 0}};
  // Text that is empty, not made of digits alone or too large for 32 bits counts as version 0;
  // 99999999999 is beyond 2,147,483,647.
  for (const ROW& row : rows) {
    {
      std::ofstream out(folder + "VERSION", std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(row.version.data()), std::streamsize(2 * row.version.size()));
    }
    TEXT<char16_t> reopen(u"my/db?");
    JSDB* opened = page.host.OpenWebDatabase(reopen);
    ASSERT_TRUE(opened);
    EXPECT_NE(opened, database);
    EXPECT_EQ(opened->version, row.read) << Utf8Of(row.version.c_str(), long(row.version.size()));
    page.host.CloseWebDatabase(opened);
  }
  TEXT<char16_t> empty;
  // An empty name opens nothing.
  EXPECT_EQ(page.host.OpenWebDatabase(empty), nullptr);
}

TEST_F(Storage, ClosingADatabaseRollsBackItsOpenTransactions) {
  // More rounds than the record files have transaction slots: a leaked
  // transaction would make a later one fail.
  for (int round = 0; round < 80; round++) {
    TEXT<char16_t> name(u"t");
    JSDB* database = page.host.OpenWebDatabase(name);
    ASSERT_TRUE(database) << round;
    // Left open on purpose, so that closing the database has to end it.
    JSDT* open = page.host.MakeDatabaseTransaction(database, 1, nullptr);
    ASSERT_TRUE(open) << round;
    EXPECT_EQ(open->state, 1);
    // Odd rounds add a transaction that is already finished, so closing the database also meets
    // one it must not end again.
    if (round % 2) {
      JSDT* done = page.host.MakeDatabaseTransaction(database, 0, nullptr);
      ASSERT_TRUE(done);
      EXPECT_EQ(page.host.CloseDatabaseTransaction(done, 1), 1);
      // The transaction is read after it was closed, so its record has to stay valid while the
      // database is open; a second close finds nothing to do and returns 0.
      EXPECT_EQ(done->state, 2);
      EXPECT_EQ(page.host.CloseDatabaseTransaction(done, 1), 0);
    }
    EXPECT_EQ(page.host.CloseWebDatabase(database), 1);
  }
  // No transaction log is left in the folder.
  for (auto& entry : std::filesystem::directory_iterator(dir.file("wds")))
    EXPECT_EQ(entry.path().string().find(".log"), std::string::npos) << entry.path();
}

TEST_F(Storage, DatabaseKeysOrderTheirBytesAsTheirValues) {
  // Ascending keys: numbers (negative, fractions differing past three
  // decimals, beyond 32 bits), dates, strings by code unit, arrays.
  const char* ascending[] = {
      "-Infinity", "-1e12", "-3", "-2.5", "0", "2.5", "2.5004", "7", "1e10", "Infinity",
      "new Date(-1)", "new Date(0)", "''", "'B'", "'a'", "'a\\u0000'", "'ab'", "'\\u007f'", "'\\u4000'",
      "'\\uffff'", "new Uint8Array([])", "new Uint8Array([0])", "new Uint8Array([0, 0])", "new Uint8Array([1])",
      "new Uint8Array([253, 255])", "new Uint8Array([254])", "new Uint8Array([254, 0])", "new Uint8Array([255])",
      "new Uint8Array([255, 255])", "[]", "[-1]", "[0, 'a']", "[0, new Uint8Array([1])]", "[0, ['b']]", "['a']",
  };
  // Starts empty, so the first key passes; from then on each key must be strictly greater than the
  // one before.
  std::string previous;
  for (const char* value : ascending) {
    // The hexadecimal strings from dbKey sort as the key bytes do. String turns a refused value
    // into "null", which the assertion below catches.
    std::string key = page.Run(std::string("String(dbKey(") + value + "))");
    ASSERT_NE(key, "null") << value;
    EXPECT_LT(previous, key) << value;
    previous = key;
  }
  // Values that script holds equal must give one key, or a lookup with -0 would miss a record
  // stored under 0.
  EXPECT_EQ(page.Run("String(dbKey(7.0) === dbKey(7))"), "true");
  EXPECT_EQ(page.Run("String(dbKey(-0) === dbKey(0))"), "true");
  // A buffer, a view and a window of a bigger buffer with the same bytes are one key.
  EXPECT_EQ(page.Run("String(dbKey(new Uint8Array([1, 2])) === dbKey(new Uint8Array([1, 2]).buffer) &&"
                     " dbKey(new DataView(new Uint8Array([0, 1, 2]).buffer, 1)) === dbKey(new Uint8Array([1, 2])))"),
            "true");
  // No key: these values, and keys that do not fit a key field.
  for (const char* value : {"null", "undefined", "true", "NaN", "({})", "new Date(NaN)", "[1, null]", "'x'.repeat(96)",
                            "new Uint8Array(96)", "new Blob(['x'])"})
    EXPECT_EQ(page.Run(std::string("String(dbKey(") + value + "))"), "null") << value;
}

TEST_F(Storage, KeptValueTextsThatAreDamagedReadAsNothing) {
  // Sound texts first, then damaged ones: cut short, unknown tags, lengths
  // past the end, references ahead of their object, bad digits, trailing units.
  struct CASE {
    const char* text;  // script string source
    // What the script below prints for the value: an array hole prints as nothing, so a hole and a
    // 0 read ",0". The length 4294967296 is 2 to the power 32, which would turn into 0 if kept in
    // 32 bits.
    const char* read;
  } cases[] = {
      {"'\\u0001d3FF0000000000000'", "1"},
      {"'\\u0001s2:hi'", "hi"},
      {"'\\u0001a2:hd0000000000000000'", ",0"},
      {"'\\u0001os1:as1:bs1:cr0;e'", "b"},
      {"'{\"old\":1}'", "[object Object]"},
      {"'\\u0001'", "refused"},
      {"'\\u0001d3FF'", "refused"},
      {"'\\u0001q'", "refused"},
      {"'\\u0001s9:hi'", "refused"},
      {"'\\u0001S1:zzzz'", "refused"},
      {"'\\u0001a99999999999:'", "refused"},
      {"'\\u0001a4294967296:h'", "refused"},
      {"'\\u0001r0;'", "refused"},
      {"'\\u0001os1:ar5;e'", "refused"},
      {"'\\u0001os1:a'", "refused"},
      {"'\\u0001B3:00'", "refused"},
      {"'\\u0001T33:000000'", "refused"},
      {"'\\u0001T91:00'", "refused"},
      {"'\\u0001uu'", "refused"},
      {"'\\u0001' + 'a1:'.repeat(5000) + 'u'", "refused"},
      {"'not json'", "refused"},
  };
  for (const CASE& c : cases) {
    // An object with a member a is shown by that member, which lets the object that refers to
    // itself be checked by its plain text "b". Other values go through String as they are.
    std::string script = std::string("var v = dbValue(") + c.text + ");"
                         "String(v && typeof v === 'object' && !Array.isArray(v) && 'a' in v ? v.a : v)";
    EXPECT_EQ(page.Run(script), c.read) << c.text;
  }
}

}  // namespace
