// localStorage and sessionStorage as page scripts see them: values stored as
// text, reads by key, position and property name, the quota, and the
// sharing between pages by origin.
#include <gtest/gtest.h>

#include <string>

#include "TempDir.h"
#include "bindings/HeadlessPage.h"
#include "bindings/StorageClass.h"
#include "core/Unicode.h"

namespace {

// Converts plain test text to the UTF-16 that SetWebStorageFolder is given in SetUp.
std::u16string Wide(const std::string& text) { return HeadlessUtf16(text); }

// GoogleTest builds a new fixture object for each test, so each one has its own TempDir and starts
// without items of an earlier test. TearDown unsets the folder while dir still exists, as members
// are destroyed only afterwards.
class StorageTest : public ::testing::Test {
protected:
  void SetUp() override { VOZU::SetWebStorageFolder(Wide(dir.path() + "/").c_str()); }
  void TearDown() override { VOZU::SetWebStorageFolder(nullptr); }
  // A loaded page of the origin with both storages as globals.
  static void Open(HEADLESS_PAGE& page, const std::string& origin) {
    // The origin must be in place before the storages are made, because it decides which pages see
    // the same items.
    page.origin = origin;
    page.address = origin + "/index.html";
    ASSERT_TRUE(page.Load("<p>x</p>"));
    sxMachine* the = page.host.machine;
    // Global and owner are only borrowed: they point at this page's window and host while the
    // storages are made and named, and are then put back as they were.
    sxSlot* saved = the->global;
    void* savedHost = the->owner;
    the->global = page.host.window;
    the->owner = &page.host;
    page.host.SetStaticInstance(fxID(the, u"localStorage"), JsMakeStorage(the, VOZU_LOCAL_STORAGE));
    page.host.SetStaticInstance(fxID(the, u"sessionStorage"), JsMakeStorage(the, VOZU_SESSION_STORAGE));
    the->global = saved;
    the->owner = savedHost;
  }
  TempDir dir;
};

TEST_F(StorageTest, ValuesAreStoredAsText) {
  HEADLESS_PAGE page;
  Open(page, "http://a.test");
  EXPECT_EQ("{\"a\":1} 5 null true string",
            page.Run("localStorage.setItem('o', {a: 1}); localStorage.setItem('n', 5); localStorage.setItem('z', null);"
                     "localStorage.setItem('b', true);"
                     "console.log(localStorage.getItem('o'), localStorage.getItem('n'), localStorage.getItem('z'),"
                     "            localStorage.b, typeof localStorage.n);"));
  // A number as the key of setItem lands under the empty key, so getItem('') gives x. A number
  // given to getItem is a position: 0 finds 'o', stored first, and not the item named '0'.
  EXPECT_EQ("x 0 {\"a\":1}", page.Run("localStorage.setItem(5, 'x'); localStorage.setItem('0', 'zero');"
                                         "console.log(localStorage.getItem(''), 0, localStorage.getItem(0));"));
  EXPECT_EQ("", page.Run("localStorage.setItem('only one');")) << "one argument stores nothing";
  EXPECT_EQ("null", page.Run("console.log(localStorage.getItem('only one'));"));
}

TEST_F(StorageTest, PropertiesKeysAndCount) {
  HEADLESS_PAGE page;
  Open(page, "http://a.test");
  EXPECT_EQ("null local session 0",
            page.Run("console.log(localStorage.missing, localStorage.type, sessionStorage.type, localStorage.length);"));
  // Assigning length stores an item of that name instead of changing the count, which is 2 for 'a'
  // and 'length'. key() answers null for -1, for a position given as text and for 2, one past the
  // end.
  EXPECT_EQ("2 7 a null null null",
            page.Run("localStorage.a = 'first'; localStorage.length = 7;"
                     "console.log(localStorage.length, localStorage.getItem('length'), localStorage.key(0),"
                     "            localStorage.key(-1), localStorage.key('0'), localStorage.key(2));"));
  EXPECT_EQ("first 7 a,length function",
            page.Run("console.log(localStorage[0], localStorage[1], Object.keys(localStorage).join(),"
                     "            typeof localStorage.getItem);"));
  // Removing the absent empty key changes nothing. Once 'a' is gone, 'length' moves up to position
  // 0.
  EXPECT_EQ("1 length", page.Run("localStorage.removeItem(''); localStorage.removeItem('a');"
                                 "console.log(localStorage.length, localStorage.key(0));"));
  EXPECT_EQ("0 0", page.Run("sessionStorage.setItem('s', '1'); localStorage.clear();"
                            "console.log(localStorage.length, sessionStorage.length - 1);"));
}

TEST_F(StorageTest, PagesShareStorageOnlyWithinTheirOrigin) {
  HEADLESS_PAGE one, two, otherPort, otherHost;
  Open(one, "http://a.test:8080");
  Open(two, "http://a.test:8080");
  Open(otherPort, "http://a.test:8081");
  Open(otherHost, "http://b.test:8080");
  // The write comes after all four pages are open, so page two reads a value stored since it was
  // opened.
  one.Run("localStorage.setItem('k', 'v');");
  EXPECT_EQ("v", two.Run("console.log(localStorage.getItem('k'));"));
  EXPECT_EQ("null", otherPort.Run("console.log(localStorage.getItem('k'));"));
  EXPECT_EQ("null", otherHost.Run("console.log(localStorage.getItem('k'));"));
}

TEST_F(StorageTest, TheQuotaRefusesTheWriteThatPassesIt) {
  HEADLESS_PAGE page;
  Open(page, "http://a.test");
  // Joining 1048577 empty elements gives 1048576 characters, and two such values fit.
  EXPECT_EQ("ok", page.Run("var big = new Array(1024 * 1024 + 1).join('x');"
                           "localStorage.setItem('a', big); localStorage.setItem('b', big);"
                           "console.log(localStorage.getItem('b').length === big.length ? 'ok' : 'lost');"));
  // The third value alone would add 3145728 characters. It is refused whole and without an
  // exception, since the console.log after it still runs.
  EXPECT_EQ("2 null", page.Run("localStorage.setItem('c', big + big + big);"
                               "console.log(localStorage.length, localStorage.getItem('c'));"));
}

}  // namespace
