// The plug-in registry against fixture libraries: stamps, MIME descriptions,
// the "plg.rgs" cache (exact bytes, reuse, damage), lookups, host flags and
// the guarded import of a downloaded library.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FileBytes.h"
#include "TempDir.h"
#include "docs/DocumentRecord.h"
#include "docs/PluginRegistry.h"

namespace {

namespace fs = std::filesystem;

// Widens byte by byte, which gives right UTF-16 for ASCII alone; the paths and file names passed
// here must stay ASCII.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string Narrow(const TEXT<char16_t>& t) {
  std::string s;
  for (long i = 0; i < t.count; ++i) s += char(t.data[i]);
  return s;
}

std::vector<std::string> Types(const PLGN_CARD& card) {
  std::vector<std::string> out;
  for (auto it = card.types.Top(); it; ++it) out.push_back(it->data);
  return out;
}

// The cache file as text: units narrowed (the tests write ASCII only).
std::string CacheText(const std::string& path) {
  // Units are stored low byte first, so bytes 6E 00 give "n". The bound i + 1 < size leaves out an
  // odd last byte and copes with an empty file.
  Bytes b = Load(path);
  std::string s;
  for (size_t i = 0; i + 1 < b.size(); i += 2) s += char(b[i] | (b[i + 1] << 8));
  return s;
}

// The inverse of CacheText: each character becomes its byte and a zero byte. It replaces the whole
// cache file, so a test decides exactly which records the next Configure finds.
void SaveCache(const std::string& path, const std::string& text) {
  Bytes b;
  for (char c : text) {
    b.push_back(uint8_t(c));
    b.push_back(0);
  }
  Save(path, b);
}

// Each test gets its own temporary folders and its own registry. A second call of Configure within
// a test plays the next program start, and the load log tells whether it used the cache or had to
// load the library.
class PluginRegistry : public ::testing::Test {
protected:
  void SetUp() override {
    // The trailing slash matters: the tests build paths as plugins + name with nothing between.
    plugins = dir.file("plg") + "/";
    data = dir.file("data") + "/";
    fs::create_directories(plugins);
    fs::create_directories(data);
    log = dir.file("loads.log");
    // Passed through the environment so that a child process which loads a fixture inherits it and
    // writes to the same log.
    setenv("NPFIXTURE_LOG", log.c_str(), 1);
  }
  void TearDown() override {
    registry.Erase();
    unsetenv("NPFIXTURE_LOG");
  }
  // Copies a fixture into the plug-in folder under a name.
  std::string Install(const char* fixture, const std::string& name) {
    std::string to = plugins + name;
    // The fixture's own name and the installed name may differ, as with npjava.so installed as
    // libjava.so.
    fs::copy_file(std::string(PLUGIN_FIXTURES) + fixture, to, fs::copy_options::overwrite_existing);
    return to;
  }
  static void SetTime(const std::string& path, time_t t) {
    utimbuf times = {t, t};
    // A fatal assertion leaves just this function, not the calling test, and needs a function that
    // returns void.
    ASSERT_EQ(utime(path.c_str(), &times), 0);
  }
  // The result is a yes or no, not a count: it is 1 with two cards as well. The temporary strings
  // live until the call has returned.
  int Configure() { return registry.Configure(U16(plugins).c_str(), U16(data).c_str()); }
  // The processes that loaded a fixture, one line each.
  std::vector<std::string> Loads() const {
    std::vector<std::string> lines;
    // When nothing has been loaded yet there may be no log; the stream then fails to open and the
    // list comes back empty.
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string Cache() const { return CacheText(plugins + "plg.rgs"); }

  // Declared first and so destroyed last: the folder outlives the registry that was configured
  // from it.
  TempDir dir;
  std::string plugins, data, log;
  PLGN_RGST registry;
};

TEST(PluginStamp, TimeAndSizeAreWrittenLeastSignificantByteFirst) {
  TEXT<char16_t> stamp;
  // The time takes eight bytes and the size four, two hex digits each: 0x65A1B2C3 gives C3B2A165
  // and four zero bytes, 0x12345 gives 45230100, 24 digits in all.
  MakePluginStamp(0x65A1B2C3, 0x12345, stamp);
  EXPECT_EQ(Narrow(stamp), "C3B2A1650000000045230100");
  // A negative time is sign-extended over all eight bytes, hence sixteen F digits.
  MakePluginStamp(-1, 0, stamp);
  EXPECT_EQ(Narrow(stamp), "FFFFFFFFFFFFFFFF00000000");
}

// A type counts once its entry has two colons; the parts after them may be empty, as in "a/b::;".
// A colon at the very start ends the whole parse, so the complete entry a/b:c:d behind it is lost
// too.
TEST(PluginStamp, MimeDescriptionsKeepTheTypesOfCompleteEntries) {
  const struct { const char* description; const char* line; } cases[] = {
      {"a/b:x:d;c/d:y:e", "a/b|c/d|"},
      {"a/b:x:d;", "a/b|"},
      {"a/b:x", ""},           // no second ":"
      {":x:y;a/b:c:d", ""},    // ":" at the very start
      {"a/b:", ""},            // ":" as the last byte
      {"a/b::;c/d:e:f;", "a/b|c/d|"},
  };
  for (const auto& c : cases) {
    TEXT<char> line;
    ParseMimeDescription(c.description, long(strlen(c.description)), line);
    // EXPECT_STREQ tells a null pointer from "", so the parser must leave a real empty string when
    // it finds no type.
    EXPECT_STREQ(line.data, c.line) << c.description;
  }
}

// The format comes from the first type that has a code and is not a library type: in the third
// line the Java type is passed over, x/unknown has no code, and image/gif decides. Types passed
// over for the format still stay in the card's list.
TEST(PluginStamp, ACardsFormatSkipsLibraryTypes) {
  const struct { const char* line; unsigned format; std::vector<std::string> types; } cases[] = {
      {"application/x-java-vm|image/png|", 0x20010002, {"application/x-java-vm", "image/png"}},
      {"image/png|application/pdf|", 0x20010002, {"image/png", "application/pdf"}},
      {"application/x-java-vm|x/unknown|image/gif|", 0x20010005, {"application/x-java-vm", "x/unknown", "image/gif"}},
      {" | a/b ;q|  c/d  |", 0, {"c/d"}},  // blanks cut, a type with ";" skipped
  };
  for (const auto& c : cases) {
    // A new card for each line, so that no format or type carries over from the case before.
    PLGN_CARD card;
    card.AddTypes(TEXT<char>(c.line));
    EXPECT_EQ(card.format, c.format) << c.line;
    EXPECT_EQ(Types(card), c.types) << c.line;
  }
}

TEST_F(PluginRegistry, AnEmptyFolderGivesAnEmptyRegistry) {
  Save(plugins + "readme.so", Bytes{1});   // not a library name
  Save(plugins + "npdata.txt", Bytes{1});
  EXPECT_EQ(Configure(), 0);
  EXPECT_FALSE(registry.cards.IsValid());
}

TEST_F(PluginRegistry, ALibraryIsReadOnceAndItsRecordWrittenExactly) {
  std::string lib = Install("npfixture.so", "npfixture.so");
  // Padded to a known size (bytes after the ELF image change nothing).
  ASSERT_LE(fs::file_size(lib), 0x12345u);
  // Growing the file changes its modification time, so the size has to be set before SetTime. The
  // assertion above makes sure that this pads the library and does not cut it.
  fs::resize_file(lib, 0x12345);
  SetTime(lib, 0x65A1B2C3);

  ASSERT_EQ(Configure(), 1);
  ASSERT_EQ(registry.cards.count, 1);
  PLGN_CARD& card = registry.cards.first->item;
  EXPECT_EQ(Types(card), (std::vector<std::string>{"a/b", "c/d"}));
  EXPECT_TRUE(card.name == u"Fixture");
  EXPECT_TRUE(card.description == u"A fixture \u00E9");
  EXPECT_EQ(card.hostFlags, 0u);
  EXPECT_EQ(Loads().size(), 1u);
  // The record, unit for unit (the description's last unit is U+00E9).
  Bytes b = Load(plugins + "plg.rgs");
  // One record is file name, stamp, name, description and types, each ended by a line feed, then
  // the XEmbed answer and a form feed that closes the record.
  std::u16string expected = u"npfixture.so\nC3B2A1650000000045230100\nFixture\nA fixture \u00E9\na/b|c/d|\n0\f";
  ASSERT_EQ(b.size(), expected.size() * 2);
  // Reads the bytes as units in the machine's own order, so the comparison holds on a
  // little-endian machine.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(b.data()), expected.size()), expected);

  // The next start takes the record and loads nothing.
  ASSERT_EQ(Configure(), 1);
  EXPECT_EQ(Loads().size(), 1u);
  EXPECT_EQ(Types(registry.cards.first->item), (std::vector<std::string>{"a/b", "c/d"}));
  EXPECT_TRUE(registry.cards.first->item.description == u"A fixture \u00E9");

  // Touched: loaded again once, a second record appended, the first kept.
  SetTime(lib, 0x65A1B2C4);
  ASSERT_EQ(Configure(), 1);
  EXPECT_EQ(Loads().size(), 2u);
  std::string cache = Cache();
  EXPECT_EQ(std::count(cache.begin(), cache.end(), '\f'), 2);
  EXPECT_NE(cache.find("C3B2A165"), std::string::npos);
  EXPECT_NE(cache.find("C4B2A165"), std::string::npos);
  // Two records now carry the same file name. The first has the old stamp, so the search must go
  // on past it to the second for the library to stay unloaded.
  ASSERT_EQ(Configure(), 1);
  EXPECT_EQ(Loads().size(), 2u);
}

TEST_F(PluginRegistry, ACachedRecordMatchesOnlyTheExactFileName) {
  std::string lib = Install("npfixture.so", "npfixture.so");
  SetTime(lib, 1000);
  TEXT<char16_t> stamp;
  // The stamp is the library's real one, so the file name alone decides whether a record matches.
  MakePluginStamp(1000, uint32_t(fs::file_size(lib)), stamp);
  // Records for a shorter and a longer name with the right stamp.
  SaveCache(plugins + "plg.rgs", "np\n" + Narrow(stamp) + "\nX\nX\nz/z|\n0\f" + "npfixture.so.1\n" +
                                     Narrow(stamp) + "\nY\nY\ny/y|\n0\f");
  ASSERT_EQ(Configure(), 1);
  EXPECT_EQ(Types(registry.cards.first->item), (std::vector<std::string>{"a/b", "c/d"}));
  EXPECT_EQ(Loads().size(), 1u);
  // A record with the exact name is taken as it stands, XEmbed answer included.
  SaveCache(plugins + "plg.rgs", "npfixture.so\n" + Narrow(stamp) + "\nCached\nD\nq/r|\n1\f");
  // The type q/r exists in the record but not in the library, so finding it shows that the card
  // came from the cache. The final 1 in the record turns into host flag 0x10000.
  ASSERT_EQ(Configure(), 1);
  EXPECT_EQ(Loads().size(), 1u);
  EXPECT_EQ(Types(registry.cards.first->item), (std::vector<std::string>{"q/r"}));
  EXPECT_EQ(registry.cards.first->item.hostFlags, 0x10000u);
}

TEST_F(PluginRegistry, ADamagedCacheIsIgnoredAndWrittenAnew) {
  std::string lib = Install("npfixture.so", "npfixture.so");
  ASSERT_EQ(Configure(), 1);
  Bytes good = Load(plugins + "plg.rgs");
  ASSERT_FALSE(good.empty());
  std::vector<Bytes> damaged;
  // Steps of 7 give lengths 1, 8, 15 and so on, odd and even in turn, so the cuts fall inside a
  // unit as well as between units.
  for (size_t n = 1; n < good.size(); n += 7) damaged.push_back(Bytes(good.begin(), good.begin() + long(n)));
  Bytes garbage(300);
  // A fixed pattern, so a failure repeats with the same bytes on every run.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 37 + 11);
  damaged.push_back(garbage);
  Bytes badStamp = good;
  // "npfixture.so" has 12 units and the line feed is one more, so the stamp starts at unit 13,
  // byte 26. G is no hex digit.
  badStamp[2 * 13] = 'G';  // the stamp's first digit
  damaged.push_back(badStamp);
  Bytes extra = good;
  // The first record is still whole here, yet one unfinished record after it discards the entire
  // cache and the library is loaded again.
  extra.insert(extra.end(), {'x', 0, '\n', 0});  // an unfinished second record
  damaged.push_back(extra);
  size_t loads = Loads().size();
  for (size_t i = 0; i < damaged.size(); ++i) {
    Save(plugins + "plg.rgs", damaged[i]);
    ASSERT_EQ(Configure(), 1) << i;
    EXPECT_EQ(Types(registry.cards.first->item), (std::vector<std::string>{"a/b", "c/d"})) << i;
    // The library has not changed, so the new cache must equal the first one byte for byte;
    // nothing of the damaged text may remain.
    EXPECT_EQ(Load(plugins + "plg.rgs"), good) << "written anew: " << i;
    // Each round must add exactly one load, so the expected count moves up with the loop.
    EXPECT_EQ(Loads().size(), ++loads) << i;
  }
}

// "a/" is shorter and "a/bc" longer than the registered a/b; neither may match, while a difference
// in ASCII case is ignored.
TEST_F(PluginRegistry, LookupsFoldAsciiCaseAndNeedTheWholeType) {
  Install("npfixture.so", "npfixture.so");
  Install("npjava.so", "libjava.so");
  ASSERT_EQ(Configure(), 1);
  ASSERT_EQ(registry.cards.count, 2);
  const struct { const char* type; const char* file; } cases[] = {
      {"a/b", "npfixture.so"}, {"A/B", "npfixture.so"}, {"C/d", "npfixture.so"}, {"a/", nullptr},
      {"a/bc", nullptr}, {"application/X-JAVA-applet", "libjava.so"},
  };
  for (const auto& c : cases) {
    PLGN_CARD* card = registry.FindPlugin(0, c.type);
    if (!c.file) {
      EXPECT_EQ(card, nullptr) << c.type;
      // No card is expected here, and the checks below would read through a null pointer.
      continue;
    }
    ASSERT_NE(card, nullptr) << c.type;
    EXPECT_EQ(Narrow(card->fileName), c.file);
  }
  // Without a type, the format code's type; a code without one finds nothing.
  PLGN_CARD* java = registry.FindPlugin(FormatJavaApplet, nullptr);
  ASSERT_NE(java, nullptr);
  EXPECT_EQ(java->hostFlags, 0xF0000u) << "the Java type wins over its XEmbed answer";
  EXPECT_EQ(java->format, unsigned(FormatJavaApplet));
  EXPECT_EQ(registry.FindPlugin(0x12345678, nullptr), nullptr);
  EXPECT_EQ(registry.HavePlugin(u"libjava.so"), 1);
  // The whole file name is needed, ending included.
  EXPECT_EQ(registry.HavePlugin(u"libjava"), 0);
  EXPECT_EQ(registry.HavePlugin(nullptr), 0);
}

TEST_F(PluginRegistry, ASecondLibraryOfTheSameNameIsRefused) {
  Install("npfixture.so", "npfixture.so");
  ASSERT_EQ(Configure(), 1);
  fs::create_directories(dir.file("other"));
  // Another library's content under the registered name: the path and the types differ, so the
  // refusal rests on the file name.
  fs::copy_file(std::string(PLUGIN_FIXTURES) + "npjava.so", dir.file("other/npfixture.so"));
  EXPECT_EQ(registry.RegisterPlugin(dir.file16("other/npfixture.so").c_str()), nullptr);
  EXPECT_EQ(registry.RegisterPlugin(nullptr), nullptr);
  EXPECT_EQ(registry.cards.count, 1);
}

TEST_F(PluginRegistry, ALibraryWithoutTypesGetsNoCardAndNoRecord) {
  Save(plugins + "npbroken.so", Bytes{'n', 'o', 't', ' ', 'e', 'l', 'f'});
  EXPECT_EQ(Configure(), 0);
  EXPECT_FALSE(fs::exists(plugins + "plg.rgs"));
}

// The confirm callback below captures nothing, so its answer and its record of questions have to
// live outside the test.
int Answer = 1;
std::vector<std::u16string> Asked;

TEST_F(PluginRegistry, AnImportNeedsConsentAndASafeFileAndIsProbedOutside) {
  ASSERT_EQ(Configure(), 0);
  std::string download = dir.file("npfixture.so");
  fs::copy_file(std::string(PLUGIN_FIXTURES) + "npfixture.so", download);
  // Sets the mode explicitly, so the outcome does not depend on the mode of the fixture that was
  // copied.
  chmod(download.c_str(), 0644);
  std::u16string path = U16(download);

  PluginImportConfirm = nullptr;
  EXPECT_EQ(registry.ImportPlugin(path.c_str(), u"http://example.org/"), 0) << "nobody to ask";
  PluginImportConfirm = [](const char16_t* file, const char16_t* origin) {
    Asked.push_back(std::u16string(file) + u" from " + origin);
    return Answer;
  };
  Answer = 0;
  EXPECT_EQ(registry.ImportPlugin(path.c_str(), u"http://example.org/"), 0) << "declined";
  // The question shows the bare file name and the origin, not the path of the download.
  EXPECT_EQ(Asked, std::vector<std::u16string>{u"npfixture.so from http://example.org/"});
  Answer = 1;
  chmod(download.c_str(), 0664);
  EXPECT_EQ(registry.ImportPlugin(path.c_str(), u"x"), 0) << "others may change the file";
  EXPECT_EQ(Asked.size(), 1u) << "refused before asking";
  chmod(download.c_str(), 0644);
  // None of the three refusals so far may have loaded the library, not even in another process.
  EXPECT_TRUE(Loads().empty());

  ASSERT_EQ(registry.ImportPlugin(path.c_str(), u"http://example.org/"), 1);
  ASSERT_TRUE(fs::exists(plugins + "npfixture.so"));
  EXPECT_EQ(Load(plugins + "npfixture.so"), Load(download));
  // The copy goes through a hidden ".part" name, which must be gone after a successful import.
  EXPECT_FALSE(fs::exists(plugins + ".npfixture.so.part"));
  // The type is found without another Configure, so the import itself adds the card to the running
  // registry.
  ASSERT_NE(registry.FindPlugin(0, "c/d"), nullptr);
  // Loaded once, and never in this process.
  std::vector<std::string> loads = Loads();
  ASSERT_EQ(loads.size(), 1u);
  // Each log line is the id of the process that loaded the fixture.
  EXPECT_NE(loads[0], std::to_string(getpid()));
  // The record was cached: the next start loads nothing.
  ASSERT_EQ(Configure(), 1);
  EXPECT_EQ(Loads().size(), 1u);
  // A registered library is not replaced: nothing is asked or copied.
  size_t asked = Asked.size();
  Bytes before = Load(plugins + "npfixture.so");
  // One byte more makes the download differ from the installed library, so a copy made by mistake
  // would show in the comparison below.
  fs::resize_file(download, fs::file_size(download) + 1);
  EXPECT_EQ(registry.ImportPlugin(path.c_str(), u"x"), 0);
  EXPECT_EQ(Asked.size(), asked);
  EXPECT_EQ(Load(plugins + "npfixture.so"), before);
  PluginImportConfirm = nullptr;
  Asked.clear();
}

TEST_F(PluginRegistry, ALibraryThatNeverAnswersIsNotImported) {
  ASSERT_EQ(Configure(), 0);
  std::string download = dir.file("nphang.so");
  fs::copy_file(std::string(PLUGIN_FIXTURES) + "nphang.so", download);
  chmod(download.c_str(), 0644);
  // Consent is given and the file mode passes, so the refusal has to come from the probe.
  PluginImportConfirm = [](const char16_t*, const char16_t*) { return 1; };
  long saved = PluginProbeTimeoutMs;
  PluginProbeTimeoutMs = 300;  // the child never ends by itself
  EXPECT_EQ(registry.ImportPlugin(U16(download).c_str(), u"x"), 0);
  // The timeout and the callback are shared by the whole process and are put back for the tests
  // that follow.
  PluginProbeTimeoutMs = saved;
  PluginImportConfirm = nullptr;
  EXPECT_FALSE(fs::exists(plugins + "nphang.so"));
  EXPECT_FALSE(registry.cards.IsValid());
}

TEST_F(PluginRegistry, AReadOnlyPluginFolderKeepsItsCacheInTheDataFolder) {
  // Permission bits do not stop root from writing, so the read-only folder below would have no
  // effect.
  if (geteuid() == 0) GTEST_SKIP() << "every folder is writable for root";
  Install("npfixture.so", "npfixture.so");
  chmod(plugins.c_str(), 0555);
  // EXPECT and not ASSERT: the test must go on to restore write permission even on failure, or the
  // temporary folder could not be emptied.
  EXPECT_EQ(Configure(), 1);
  chmod(plugins.c_str(), 0755);
  EXPECT_FALSE(fs::exists(plugins + "plg.rgs"));
  EXPECT_TRUE(fs::exists(data + "plg.rgs"));
}

}  // namespace
