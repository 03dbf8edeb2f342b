// The browsing store: "nvg.hst" byte for byte and across runs, typed
// addresses, history episodes per day, bookmarks through export and import,
// a damaged or unwritable file, and the cookie and referrer calls made with
// documents.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../support/FileBytes.h"
#include "../support/TempDir.h"
#include "core/Literals.h"
#include "core/Tag.h"
#include "docs/DocumentRecord.h"
#include "html/HtmlElement.h"
#include "net/BrowsingStore.h"
#include "net/Referrer.h"

namespace {
// Shared by the whole test program, and tests move it forward, so SetUp puts it back before each
// one. Moving it is how a test makes a later visit or a new day without waiting.
int64_t testNow = 1700000000;  // 2023-11-14 22:13:20 UTC
int64_t TestClock() { return testNow; }

// A text without data becomes an empty string, and the length comes from count, so no terminator
// is needed.
std::u16string Str(const TEXT<char16_t>& t) { return std::u16string(t.data ? t.data : u"", size_t(t.count)); }

// Bytes as the archive writes them on this machine.
struct Writer {
  // The expected file, grown from front to back, so calls must follow the order of the fields in
  // the file.
  Bytes b;
  void Raw(const void* p, size_t n) {
    const uint8_t* c = static_cast<const uint8_t*>(p);
    b.insert(b.end(), c, c + n);
  }
  void U32(uint32_t v) { Raw(&v, 4); }
  void I64(int64_t v) { Raw(&v, 8); }
  void Stamp(const char (&four)[5]) { U32(Tag4(four)); }
  // A fixed 32-bit mark, a 64-bit length in characters and the characters without a terminator. An
  // empty text still takes 12 bytes, and "ab" takes 4 + 8 + 4 = 16.
  void Text(const std::u16string& s) {
    U32(0x445541CCu);
    I64(int64_t(s.size()));
    Raw(s.data(), s.size() * 2);
  }
  // Sixteen bytes before the items. With options 1, as the bookmarks use it, each item is preceded
  // by its own id; the typed addresses and the history have options 0, last id 0 and no ids.
  void ListHead(uint32_t options, uint32_t lastId, uint32_t count) {
    Stamp("LIST");
    U32(options);
    U32(lastId);
    U32(count);
  }
};

// Each test gets a fresh fixture, so a new folder and store. Further stores begun with Start share
// that folder and play the program's next runs.
class BrowsingStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Episodes are kept per day, so the time zone decides where a day ends. Fixing it before tzset
    // makes the day steps below come out alike on every machine.
    setenv("TZ", "UTC", 1);
    tzset();
    testNow = 1700000000;
    // The console lines are compared word for word, so their language must be fixed.
    Literals.SetLanguage(31);  // English
    Start(store);
  }
  void Start(SURF_MNGR& s) {
    std::u16string folder = dir.file16("");
    s.clock = TestClock;
    s.Configure(folder.c_str());
  }
  std::string File(const char* name = "nvg.hst") { return dir.file(name); }
  // Appends straight to the list, which numbers its items from 1. The group argument is the id of
  // the group's own entry, 0 at the top level, so callers count the earlier calls to know it.
  // Nonzero flags make a group, which has no address.
  static void AddAnchor(SURF_MNGR& s, const char16_t* name, uint32_t group, uint32_t flags) {
    ANCH a;
    a.name = name;
    a.address = flags ? u"" : u"http://example.org/";
    a.group = group;
    a.flags = flags;
    s.anchors.AppendItem(&a);
  }

  // Declared before the store, so destroyed after it: the store still has its folder object while
  // it goes away.
  TempDir dir;
  SURF_MNGR store;
};

TEST_F(BrowsingStoreTest, FileHoldsStampDescriptorAndThreeLists) {
  // Under mask 022 a file made with the usual mode 0666 would end as 0644, so finding 0600 shows
  // that the store narrows the mode itself. The old mask is put back at the end because it belongs
  // to the whole process.
  mode_t mask = umask(022);
  // Set by hand because there is no file to read yet; a real read leaves the same flag behind.
  store.read = true;
  store.GrantDemand(u"ab");
  store.RegisterHistory("http://h/p?q", u"", u"i");
  AddAnchor(store, u"G", 0, ANCH_GROUP);
  AddAnchor(store, u"m", 1, 0);
  ASSERT_EQ(1, store.Serialize(SURF_WRITE));

  Writer w;
  w.Stamp("SURF");
  // The length is passed explicitly because the second byte is zero and would end a C string.
  w.Raw("\x01\x00\x01\x01", 4);
  w.ListHead(0, 0, 1);
  w.Text(u"ab");
  w.Text(u"");
  w.ListHead(0, 0, 1);
  w.Text(u"h/p");
  w.Text(u"http://h/p?q");
  w.Text(u"i");
  w.I64(testNow);
  w.U32(0);
  // Options 1 announces ids, 2 is the last id given and 2 the number of bookmarks. Each record is
  // its id, four texts, the id of its group and its flags.
  w.ListHead(1, 2, 2);
  w.U32(1);
  w.Text(u"G"), w.Text(u""), w.Text(u""), w.Text(u""), w.U32(0), w.U32(ANCH_GROUP);
  w.U32(2);
  // The group field holds 1, the id written before "G", not a position in the list.
  w.Text(u"m"), w.Text(u"http://example.org/"), w.Text(u""), w.Text(u""), w.U32(1), w.U32(0);
  // Comparing all bytes also catches anything extra after the last list.
  EXPECT_EQ(w.b, Load(File()));
  // History and bookmarks are the user's alone, whatever the mask.
  struct stat st;
  ASSERT_EQ(0, stat(File().c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 07777u);
  umask(mask);
}

TEST_F(BrowsingStoreTest, ReadAndWrittenAgainIsTheSameFileAndKeepsGroupIds) {
  store.read = true;
  for (int i = 0; i < 3; i++) store.GrantDemand((u"http://site" + std::u16string(1, char16_t('0' + i))).c_str());
  store.RegisterHistory("http://a.example/", u"A", u"");
  // 25 hours, so the second episode falls on the next day.
  testNow += 90000;
  store.RegisterHistory("http://b.example/x?y", u"", u"");
  // Ids with gaps: the first bookmark is deleted, the group keeps id 3.
  AddAnchor(store, u"gone", 0, 0);
  // The ids run gone 1, first 2, Group 3, member 4, which is why the member below names group 3.
  // Removing "gone" leaves 2, 3 and 4, and reading must not renumber them from 1, or the member
  // would lose its group.
  AddAnchor(store, u"first", 0, 0);
  AddAnchor(store, u"Group", 0, ANCH_GROUP);
  AddAnchor(store, u"member", 3, 0);
  store.anchors.RemoveNode(store.anchors.first);
  ASSERT_EQ(1, store.Serialize(SURF_WRITE));
  Bytes first = Load(File());

  SURF_MNGR again;
  Start(again);
  ASSERT_EQ(1, again.Serialize(SURF_READ));
  ASSERT_EQ(3, again.anchors.count);
  auto group = again.anchors.FindItemAt(1);
  auto member = again.anchors.FindItemAt(2);
  EXPECT_EQ(u"Group", Str(group->name));
  EXPECT_EQ(3u, group.Uid());
  EXPECT_EQ(group.Uid(), member->group);
  // The file's last id is 4, so this one must get 5; a lower number could clash with an id already
  // in use.
  AddAnchor(again, u"new", 0, 0);
  EXPECT_EQ(5u, again.anchors.Bottom().Uid()) << "a new bookmark takes an id after the file's last";
  again.anchors.RemoveNode(again.anchors.GetLastNode());
  // Removing a bookmark does not take the counter back. The list head stores the last id, so
  // without this step it would say 5 instead of 4 and the bytes would differ.
  again.anchors.counter = 4;

  // With the old file gone, the comparison below cannot pass on bytes left from the first write.
  ASSERT_EQ(0, std::remove(File().c_str()));
  ASSERT_EQ(1, again.Serialize(SURF_WRITE));
  EXPECT_EQ(first, Load(File()));
}

TEST_F(BrowsingStoreTest, TypedAddressesKeepTheNewestTwoHundred) {
  // Each address is "a" and one character from U+0100 to U+01C7, 200 different ones. New entries
  // go to the top, so the first one added ends up at the bottom.
  for (int i = 0; i < SURF_TYPED_MAX; i++) store.GrantDemand((u"a" + std::u16string(1, char16_t(0x100 + i))).c_str());
  store.GrantDemand(u"a\u0100");  // present: neither added nor moved
  EXPECT_EQ(SURF_TYPED_MAX, store.demands.count);
  EXPECT_EQ(u"a\u0100", Str(store.demands.Bottom()->address));
  store.GrantDemand(u"new");
  EXPECT_EQ(SURF_TYPED_MAX, store.demands.count);
  EXPECT_EQ(u"new", Str(store.demands.Top()->address));
  EXPECT_EQ(u"a\u0101", Str(store.demands.Bottom()->address)) << "the oldest entry is dropped";
  // Removing makes room but does not bring back the entry dropped earlier: the top is again the
  // last of the loop, U+01C7, and the count is 199.
  store.RemoveDemand(u"new");
  EXPECT_EQ(u"a\u01C7", Str(store.demands.Top()->address));
  EXPECT_EQ(SURF_TYPED_MAX - 1, store.demands.count);
}

TEST_F(BrowsingStoreTest, OneEpisodeAnAddressADay) {
  // History runs from oldest to newest, the reverse of the typed addresses. One minute later it is
  // still the same day, so "a" is moved behind "b" with the new time instead of being added again.
  store.RegisterHistory("http://a/", u"A", u"");
  store.RegisterHistory("http://b/", u"B", u"");
  testNow += 60;
  store.RegisterHistory("http://a/", u"A", u"");
  ASSERT_EQ(2, store.history.count);
  EXPECT_EQ(u"http://a/", Str(store.history.Bottom()->address)) << "the revisited episode moves to the end";
  EXPECT_EQ(testNow, store.history.Bottom()->visited);
  // A whole day later the date differs whatever the hour, so the same address gets a second
  // episode and the earlier one stays.
  testNow += 86400;
  store.RegisterHistory("http://a/", u"A", u"");
  EXPECT_EQ(3, store.history.count) << "the next day has its own episode";
}

TEST_F(BrowsingStoreTest, LabelsOfPagesWithoutTitle) {
  struct Case {
    const char* address;
    const char16_t* label;
  } cases[] = {
      {"http://example.org/a/b?x=1", u"example.org/a/b"},
      {"about:blank", u"about:blank"},
      {"https://example.org/", u"example.org/"},
      {"file:///tmp/x?y", u"/tmp/x"},
  };
  for (const Case& c : cases) {
    // Emptied for each case, so the count of 1 and the top entry belong to this address alone.
    store.history.Erase();
    store.RegisterHistory(c.address, nullptr, nullptr);
    ASSERT_EQ(1, store.history.count) << c.address;
    EXPECT_EQ(c.label, Str(store.history.Top()->label)) << c.address;
  }
  // An empty or missing address adds nothing even with a title; the one episode counted is left
  // from the last case.
  store.RegisterHistory("", u"t", nullptr);
  store.RegisterHistory(nullptr, u"t", nullptr);
  EXPECT_EQ(1, store.history.count);
}

TEST_F(BrowsingStoreTest, WritingKeepsTheNewest8000Episodes) {
  store.read = true;
  // Appended directly, without the rule of one episode a day, with the index as both address and
  // time. That gives 8005 entries numbered 0 to 8004.
  for (int i = 0; i < SURF_HISTORY_WRITTEN + 5; i++) {
    EPSD e;
    e.address.Load(std::to_string(i).c_str());
    e.visited = i;
    store.history.AppendItem(&e);
  }
  ASSERT_EQ(1, store.Serialize(SURF_WRITE));
  // Writing trims the list in memory as well as the file: 0 to 4 go from the front, so the top is
  // 5 and the bottom, read back below, is 8004.
  EXPECT_EQ(SURF_HISTORY_WRITTEN, store.history.count);
  EXPECT_EQ(5, store.history.Top()->visited);
  SURF_MNGR again;
  Start(again);
  ASSERT_EQ(1, again.Serialize(SURF_READ));
  ASSERT_EQ(SURF_HISTORY_WRITTEN, again.history.count);
  EXPECT_EQ(u"5", Str(again.history.Top()->address));
  EXPECT_EQ(SURF_HISTORY_WRITTEN + 4, again.history.Bottom()->visited);
}

TEST_F(BrowsingStoreTest, TerminateWritesOnlyAStoreThatWasRead) {
  // A store that has not read the file knows only this run's entries, so writing them at the end
  // would replace what earlier runs had saved.
  store.GrantDemand(u"x");
  store.Terminate();
  EXPECT_TRUE(Load(File()).empty()) << "never read: no file";

  SURF_MNGR second;
  Start(second);
  // A missing file gives 0 but still counts as read; otherwise a first run could not create the
  // file when it ends.
  EXPECT_EQ(0, second.Serialize(SURF_READ)) << "no file yet";
  EXPECT_TRUE(second.read);
  second.GrantDemand(u"y");
  second.Terminate();
  EXPECT_EQ(0, second.demands.count);
  SURF_MNGR third;
  Start(third);
  ASSERT_EQ(1, third.Serialize(SURF_READ));
  ASSERT_EQ(1, third.demands.count);
  EXPECT_EQ(u"y", Str(third.demands.Top()->address));
}

TEST_F(BrowsingStoreTest, ReadingAppendsToWhatThisRunAdded) {
  store.read = true;
  store.GrantDemand(u"old");
  store.RegisterHistory("http://old/", u"old", u"");
  AddAnchor(store, u"G", 0, ANCH_GROUP);
  AddAnchor(store, u"in G", 1, 0);
  ASSERT_EQ(1, store.Serialize(SURF_WRITE));

  // The ids of this run's bookmarks, 1 and 2, are the same as those in the file, and both members
  // name group 1. Reading has to give one side new ids and change its members' group fields along
  // with them.
  SURF_MNGR s;
  Start(s);
  s.GrantDemand(u"fresh");
  testNow += 10;
  s.RegisterHistory("http://fresh/", u"fresh", u"");
  AddAnchor(s, u"H", 0, ANCH_GROUP);
  AddAnchor(s, u"in H", 1, 0);
  ASSERT_EQ(1, s.Serialize(SURF_READ));
  ASSERT_EQ(2, s.demands.count);
  // Typed addresses from the file go below this run's, since the newest stand on top, while
  // episodes from the file go before this run's, since the oldest come first.
  EXPECT_EQ(u"fresh", Str(s.demands.Top()->address));
  ASSERT_EQ(2, s.history.count);
  EXPECT_EQ(u"http://old/", Str(s.history.Top()->address)) << "older episodes first";
  ASSERT_EQ(4, s.anchors.count);
  // Every member still points to its own group.
  for (auto it = s.anchors.Top(); it; ++it) {
    if (it->flags & ANCH_GROUP) continue;
    auto holder = s.anchors.FindItem(it->group);
    ASSERT_TRUE(holder) << it.Uid();
    // Cuts "in " from the member's name, so "in G" must be held by the group "G" and "in H" by
    // "H".
    EXPECT_EQ(Str(it->name).substr(3), Str(holder->name));
  }
}

TEST_F(BrowsingStoreTest, ADamagedFileIsKeptAside) {
  store.read = true;
  store.GrantDemand(u"kept");
  store.RegisterHistory("http://h/", u"h", u"");
  ASSERT_EQ(1, store.Serialize(SURF_WRITE));
  Bytes whole = Load(File());
  // Typed addresses come first in the file, so losing the last six bytes leaves them readable.
  Bytes cut(whole.begin(), whole.end() - 6);  // the history ends short
  Save(File(), cut);

  SURF_MNGR s;
  Start(s);
  EXPECT_EQ(0, s.Serialize(SURF_READ));
  EXPECT_EQ(cut, Load(File("nvg.hst.bad")));
  ASSERT_EQ(1, s.demands.count) << "what did read is kept";
  // Ending the store writes a new whole file from what could be read, which is why the next read
  // succeeds with the one address.
  s.Terminate();
  SURF_MNGR t;
  Start(t);
  EXPECT_EQ(1, t.Serialize(SURF_READ));
  EXPECT_EQ(1, t.demands.count);
  EXPECT_EQ(cut, Load(File("nvg.hst.bad"))) << "the damaged file stays untouched";
}

TEST_F(BrowsingStoreTest, AFailedWriteLeavesTheOldFile) {
  store.read = true;
  store.GrantDemand(u"one");
  ASSERT_EQ(1, store.Serialize(SURF_WRITE));
  Bytes before = Load(File());
  // The temporary file cannot be made: a folder stands in its place.
  ASSERT_EQ(0, mkdir(File("nvg.hst.tmp").c_str(), 0700));
  store.GrantDemand(u"two");
  // The store writes to the temporary name first, so a failure there happens before the real file
  // is touched.
  EXPECT_EQ(0, store.Serialize(SURF_WRITE));
  EXPECT_EQ(before, Load(File()));
}

TEST_F(BrowsingStoreTest, ImportedBookmarksJoinTheLatestGroupBeforeThem) {
  AddAnchor(store, u"top", 0, 0);
  AddAnchor(store, u"G1", 0, ANCH_GROUP);
  AddAnchor(store, u"a", 2, 0);
  AddAnchor(store, u"G2", 0, ANCH_GROUP);
  AddAnchor(store, u"b", 4, 0);
  std::u16string path = dir.file16("marks");
  // The ids are top 1, G1 2, a 3, G2 4, b 5. Importing into the same store adds a copy of each at
  // positions 5 to 9, counted from 0, with new ids.
  ASSERT_EQ(1, store.Export(path.c_str(), SURF_EXPORT_BOOKMARKS));
  ASSERT_EQ(1, store.Import(path.c_str(), SURF_IMPORT_BOOKMARKS));
  ASSERT_EQ(10, store.anchors.count);
  auto g1 = store.anchors.FindItemAt(6), a = store.anchors.FindItemAt(7);
  auto g2 = store.anchors.FindItemAt(8), b = store.anchors.FindItemAt(9);
  // The copy of "top" comes before any imported group, so it stays at the top level and does not
  // join G2, the last group already in the list.
  EXPECT_EQ(0u, store.anchors.FindItemAt(5)->group);
  EXPECT_EQ(g1.Uid(), a->group);
  EXPECT_EQ(g2.Uid(), b->group);
  // Keeping the 2 from the file would put the copy of "a" into the original G1.
  EXPECT_NE(2u, a->group);
  EXPECT_EQ(0, store.Import(dir.file16("missing").c_str(), SURF_IMPORT_BOOKMARKS));

  store.RegisterHistory("http://h/", u"h", u"");
  ASSERT_EQ(1, store.Export(path.c_str(), SURF_EXPORT_HISTORY));
  ASSERT_EQ(1, store.Import(path.c_str(), SURF_IMPORT_HISTORY));
  // Import appends the episodes as they are, so the same address on the same day now stands twice.
  EXPECT_EQ(2, store.history.count);
}

// ---- documents: cookies, console, referrers -------------------------------------

struct Console : NET_CONSOLE {
  std::vector<std::u16string> lines;
  void SetNotice(const TEXT<char16_t>& line) override { lines.push_back(Str(line)); }
};

void Open(DCMT& d, const char* address, DCMT* parent = nullptr, HTML_ELMT* element = nullptr) {
  WURI u;
  u.Configure(address, nullptr, 0);
  d.Configure(u, 0, 0, parent, nullptr, element, nullptr, 0, 0);
}

// The default flags give what a request would carry; passing 0 leaves out httponly cookies, which
// is what a script may see.
std::string Sent(SURF_MNGR& s, DCMT& d, unsigned flags = COOK_WITH_HTTPONLY) {
  TEXT<char> header;
  s.FindCookiesFor(&d, header, flags);
  return std::string(header.data ? header.data : "", size_t(header.count));
}

TEST_F(BrowsingStoreTest, CookiesOfDocumentsGoBackOnlyWhereTheyBelong) {
  DCMT page, other, plain, script;
  Open(page, "https://www.example.com/docs/a.html");
  Open(other, "https://evil.com/docs/");
  Open(plain, "http://www.example.com/docs/b");
  // The return value counts new cookies. The quotes are dropped when the value is kept, so the
  // unquoted repeat two calls later is the same value and gives 0.
  EXPECT_EQ(1, store.RegisterCookie(&page, "id=\"abc\"; Path=/docs; secure"));
  // Without a Path the cookie takes the page's folder, /docs/, so the plain page in that folder
  // gets it too.
  EXPECT_EQ(1, store.RegisterCookie(&page, "h=1; HttpOnly"));
  EXPECT_EQ(0, store.RegisterCookie(&page, "id=abc; Path=/docs; secure")) << "the same value again is no new cookie";
  EXPECT_EQ(0, store.RegisterCookie(nullptr, "x=1"));
  EXPECT_EQ("id=abc; h=1", Sent(store, page));
  EXPECT_EQ("id=abc", Sent(store, page, 0)) << "scripts never read httponly cookies";
  EXPECT_EQ("h=1", Sent(store, plain)) << "secure cookies never go to http";
  EXPECT_EQ("", Sent(store, other));
}

// The user's cookie settings, given whole to the store, decide what it keeps
// and what it sends: each case on a host of its own.
TEST_F(BrowsingStoreTest, TheUsersCookieSettingsDecideWhatIsKeptAndSent) {
  const struct {
    const char* label;
    void (*change)(COOKIE_SETTINGS&);
    bool redirected;  // redirected to another domain on the user's word
    const char* header;
    int added;
  } cases[] = {
      {"the defaults", [](COOKIE_SETTINGS&) {}, false, "a=1", 1},
      {"cookies off", [](COOKIE_SETTINGS& s) { s.enabled = false; }, false, "a=1", 0},
      {"no cookies accepted", [](COOKIE_SETTINGS& s) { s.filter = COOKIE_ACCEPT_NONE; }, false, "a=1", 0},
      {"redirected, not accepted", [](COOKIE_SETTINGS&) {}, true, "a=1", 0},
      {"redirected, accepted", [](COOKIE_SETTINGS& s) { s.redirected = true; }, true, "a=1", 1},
      {"embedded ones accepted, not redirected ones", [](COOKIE_SETTINGS& s) { s.unsolicited = true; }, true, "a=1",
       0},
      {"a listed host",
       [](COOKIE_SETTINGS& s) {
         s.filter = COOKIE_SELECTED_HOSTS;
         // The case's position in the table sets its host: this is case 6, so it runs on
         // h6.example.com. Putting a case before it means changing this name.
         s.selectedHosts = "other.example\nh6.example.com\n";
       },
       false, "a=1", 1},
      {"a host not listed",
       [](COOKIE_SETTINGS& s) {
         s.filter = COOKIE_SELECTED_HOSTS;
         s.selectedHosts = "other.example\n";
       },
       false, "a=1", 0},
      {"same host only", [](COOKIE_SETTINGS& s) { s.filter = COOKIE_SAME_HOST; }, false, "a=1; Domain=example.com", 0},
      {"all accepted", [](COOKIE_SETTINGS& s) { s.filter = COOKIE_ACCEPT_ALL; }, false, "a=1; Domain=example.com", 1},
  };
  // The last case keeps a cookie for all of example.com, which every later host here would also
  // get. Cases that keep a Domain cookie therefore belong at the end.
  int n = 0;
  for (const auto& c : cases) {
    COOKIE_SETTINGS settings;
    c.change(settings);
    store.SetCookieSettings(settings);
    DCMT page;
    Open(page, ("https://h" + std::to_string(n++) + ".example.com/").c_str());
    if (c.redirected) page.fetchFlags |= FetchHostConfirmed;
    EXPECT_EQ(c.added, store.RegisterCookie(&page, c.header)) << c.label;
    // Back to the defaults before looking, so the result shows what was kept. With cookies still
    // off, nothing would be sent even if the cookie had been stored.
    store.SetCookieSettings(COOKIE_SETTINGS());
    EXPECT_EQ(c.added ? "a=1" : "", Sent(store, page)) << c.label;
  }
}

// With cookies off, none already kept is sent or shown to scripts; the
// session cookies the user keeps outlive the jar's closing.
TEST_F(BrowsingStoreTest, CookiesOffSendNoneAndKeptSessionCookiesStay) {
  DCMT page;
  Open(page, "https://www.example.com/");
  ASSERT_EQ(1, store.RegisterCookie(&page, "a=1; max-age=3600"));
  COOKIE_SETTINGS off;
  off.enabled = false;
  store.SetCookieSettings(off);
  EXPECT_EQ("", Sent(store, page));
  TEXT<char> text;
  EXPECT_EQ(0, store.FindScriptCookies(&page, text));
  COOKIE_SETTINGS kept;
  kept.keepAfterSession = true;
  store.SetCookieSettings(kept);
  // Turning cookies off hides those already kept but does not delete them, so this one returns
  // with the setting.
  EXPECT_EQ("a=1", Sent(store, page));
  ASSERT_EQ(1, store.RegisterCookie(&page, "k=1"));
  // Whether a session cookie outlives the jar is settled when it is registered: "k" was set while
  // they were being kept, "s" after the change back, and closing the jar drops "s" alone.
  store.SetCookieSettings(COOKIE_SETTINGS());
  ASSERT_EQ(1, store.RegisterCookie(&page, "s=1"));
  EXPECT_EQ("a=1; k=1; s=1", Sent(store, page));
  store.jar.Close();
  ASSERT_TRUE(store.jar.Open(dir.file16("cks").c_str()));
  EXPECT_EQ("a=1; k=1", Sent(store, page)) << "the session cookie went with the session";
}

TEST_F(BrowsingStoreTest, NewCookiesOutdateTheSitesStoredPages) {
  // A lambda without captures can reach a static variable but not a local one. As it outlives the
  // test, it is cleared first in case the test is repeated in one process.
  static std::vector<std::string> told;
  told.clear();
  store.cookieStored = [](DCMT*, const TEXT<char>& where, int64_t) { told.emplace_back(where.data, size_t(where.count)); };
  DCMT page;
  Open(page, "http://www.example.com/a/b.html");
  store.RegisterCookie(&page, "a=1; path=/");
  store.RegisterCookie(&page, "a=1; path=/");
  store.RegisterCookie(&page, "b=");
  store.RegisterCookie(&page, "c=2; Domain=example.com");
  // The repeat is no new cookie and the empty one is refused, so neither is reported. The last has
  // no Path and takes the page's folder, giving its domain followed by /a/.
  EXPECT_EQ((std::vector<std::string>{"www.example.com/", "example.com/a/"}), told);
}

TEST_F(BrowsingStoreTest, TheConsoleShowsEveryCookieMet) {
  Console console;
  DCMT page;
  Open(page, "http://www.example.com/");
  store.RegisterCookie(&page, "gone=1");
  EXPECT_FALSE(store.IsConsoleOpen());
  store.AttachConsole(&console);
  store.RegisterCookie(&page, "a = 1 ; path=/");
  store.RegisterCookie(&page, "b=");
  store.RegisterCookie(&page, "c=3", nullptr);
  // The console is local to this test while the store belongs to the fixture and lives longer, so
  // it is detached before it goes away.
  store.AttachConsole(nullptr);
  store.RegisterCookie(&page, "d=4");
  // One line for each call made while attached, the refused one included; the first and last calls
  // fall outside. Spaces around the name, value and separators are gone from the line shown.
  ASSERT_EQ(3u, console.lines.size());
  EXPECT_EQ(u"Accepted cookie from http://www.example.com/ (a=1;path=/) \n", console.lines[0]);
  EXPECT_EQ(u"Rejected cookie from http://www.example.com/ (b=) \n", console.lines[1]);
}

TEST_F(BrowsingStoreTest, KeptHeadersGiveTheCookieDialogItsList) {
  DCMT page;
  Open(page, "http://www.example.com/");
  const char* headers[][2] = {{"Set-Cookie", "a=1"}, {"content-type", "text/html"}, {"SET-COOKIE", "b="},
                              {"set-cookie2", "c=3"}, {"Set-Cooki", "d=4"}};
  for (auto& h : headers) {
    BTKV kv;
    kv.key = h[0];
    kv.value = h[1];
    page.headers.AppendItem(&kv);
  }
  std::vector<COOK> list;
  // Names match in any case, and set-cookie2 counts as well, but the shortened Set-Cooki does not:
  // a, b and c make 3.
  EXPECT_EQ(3, store.TakeCookiesFrom(&page, list));
  ASSERT_EQ(3u, list.size());
  EXPECT_FALSE(list[0].status & COOK_REFUSED);
  EXPECT_TRUE(list[1].status & COOK_REFUSED) << "kept whatever its status";
  EXPECT_EQ("", Sent(store, page)) << "the list touches no file";
}

TEST_F(BrowsingStoreTest, ReferrerComesFromTheParentAndItsPolicy) {
  // With no policy given, a step from https to http sends nothing, another https host gets the
  // origin alone, and the same origin gets path and query without the fragment. A policy on the
  // element outranks the parent's.
  struct Case {
    const char* parent;
    int parentPolicy;
    unsigned elementPolicy;
    const char* target;
    const char* sent;
  } cases[] = {
      {"https://a.example/p?q#f", REFERRER_NONE_GIVEN, 0, "http://b.example/", ""},
      {"https://a.example/p?q#f", REFERRER_NONE_GIVEN, 0, "https://b.example/", "https://a.example"},
      {"https://a.example/p?q#f", REFERRER_NONE_GIVEN, 0, "https://a.example/x", "https://a.example/p?q"},
      {"https://a.example/p", REFERRER_NO_REFERRER, 0, "https://a.example/x", ""},
      {"https://a.example/p", REFERRER_NO_REFERRER, REFERRER_UNSAFE_URL, "http://b.example/", "https://a.example/p"},
      {"http://a.example/p", REFERRER_ORIGIN, 0, "http://a.example/x", "http://a.example"},
  };
  for (const Case& c : cases) {
    DCMT parent, target;
    HTML_ELMT element;
    // 0 stands for an element without a policy, which leaves the parent's in force.
    element.word = c.elementPolicy;
    Open(parent, c.parent);
    parent.referrerPolicy = int16_t(c.parentPolicy);
    Open(target, c.target, &parent, &element);
    TEXT<char> out;
    // The call must return 1 exactly when the case expects a referrer, so the result and the text
    // cannot disagree.
    EXPECT_EQ(c.sent[0] != 0, store.EmitReferrerFor(&target, out) == 1) << c.parent << " " << c.target;
    EXPECT_EQ(c.sent, std::string(out.data ? out.data : "", size_t(out.count))) << c.parent << " " << c.target;
  }
  DCMT orphan;
  // Without a parent there is no page to name, so nothing is sent.
  Open(orphan, "http://a.example/");
  TEXT<char> out;
  EXPECT_EQ(0, store.EmitReferrerFor(&orphan, out));
}
}  // namespace
