// The libraries of gradients, patterns and filters: built-in resources,
// loading folders, saving under safe unique names, lookups, and the folders
// read from 'DESK' loading the saved resources.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "RuntimeKit.h"
#include "TempDir.h"
#include "core/Serial.h"
#include "editor/DrawDesk.h"
#include "sys/Paths.h"

namespace {

TEXT<char16_t> T16(const std::string& s) { return TEXT<char16_t>(s.c_str()); }

// Hidden files and subfolders are included; only the two dot entries are skipped, so a stray file
// with a leading dot would show up in the comparisons. A folder that can't be opened gives an
// empty set, just like an empty folder.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> out;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.insert(e->d_name);
    closedir(d);
  }
  return out;
}

// A missing file reads as an empty string, so a caller that uses the bytes as test data must first
// check that they are not empty.
std::string ReadAll(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A small picture of one colour, made into a pattern (sort word 0x1000000).
TILE PlainTile(const char16_t* name, uint8_t red) {
  PXMP p;
  p.Configure(2, 2, 32, 0, 0);
  // A row holds 2 pixels of 4 bytes, so the 8 bytes filled here set every channel to the given
  // value, not just one.
  for (int y = 0; y < 2; ++y) std::fill(p.Row(y), p.Row(y) + 8, red);
  TILE t;
  t.Replicate(p, name);
  return t;
}

// The card starts zeroed and gets only the fields a test relies on; the red end1 is what a file
// read back later is checked against.
RAMP NamedRamp(const std::u16string& name) {
  RAMP r;
  RAMP_CARD c{};
  c.shape = 1;
  c.end1 = 0xFF0000;
  c.opacity1 = c.endOpacity1 = c.opacity2 = c.endOpacity2 = 100;
  r.Configure(&c);
  r.name.Load(name.c_str());
  return r;
}

// All three kinds share one temporary folder, so their files differ only by name and extension.
// Setting a folder loads nothing that a test may count on: tests that need the built-in entry call
// the matching Init method themselves.
struct Libraries : ::testing::Test {
  TempDir dir;
  DRAW_DESK desk;
  void SetUp() override {
    desk.SetGradientFolder(T16(dir.path()));
    desk.SetPatternFolder(T16(dir.path()));
    desk.SetFilterFolder(T16(dir.path()));
  }
};

}  // namespace

TEST(LibrariesStart, BuiltinsFromTheRuntimeFolder) {
  DRAW_DESK d;
  d.Configure(T16(RuntimeFolder()));
  ASSERT_EQ(1, d.LayGradientCount());
  ASSERT_EQ(1, d.LayPatternCount());
  ASSERT_EQ(1, d.LayFilterCount());
  EXPECT_EQ(1u, d.gradientUid);
  EXPECT_EQ(1u, d.patternUid);
  EXPECT_EQ(1u, d.filterUid);

  // The two lookups count differently: LayGradientAt takes a position from 0, LayGradient a uid
  // from 1. Position 0 and uid 1 therefore give the same pointer, and positions on either side of
  // the single entry give null.
  RAMP* g = d.LayGradientAt(0);
  ASSERT_NE(nullptr, g);
  EXPECT_EQ(g, d.LayGradient(1));
  EXPECT_EQ(nullptr, d.LayGradientAt(-1));
  EXPECT_EQ(nullptr, d.LayGradientAt(1));
  EXPECT_TRUE(g->valid);
  EXPECT_TRUE(g->name.IsEmpty());
  EXPECT_EQ(3, g->card.shape);
  EXPECT_EQ(0, g->card.curve);
  EXPECT_EQ(50, g->card.midpoint1);
  EXPECT_EQ(50, g->card.midpoint2);
  EXPECT_EQ(0x000020u, g->card.start1);
  EXPECT_EQ(0x8040FFu, g->card.end1);
  EXPECT_EQ(0x000020u, g->card.start2);
  EXPECT_EQ(0x8040FFu, g->card.end2);

  // The green field: opaque, every pixel green before red and blue.
  TILE* t = d.LayPattern(1);
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(32, t->width);
  ASSERT_EQ(32, t->height);
  EXPECT_TRUE(t->opaque);
  // Each pixel is four bytes in the order alpha, red, green, blue, so offset 0 is the opacity and
  // offset 2 the green compared with its neighbours.
  const uint8_t* px = reinterpret_cast<const uint8_t*>(t->pixels.data);
  for (int i = 0; i < 32 * 32; ++i) {
    ASSERT_EQ(255, px[4 * i]) << i;
    ASSERT_GT(px[4 * i + 2], px[4 * i + 1]) << i;
    ASSERT_GT(px[4 * i + 2], px[4 * i + 3]) << i;
  }

  // The soft disc: full in the middle, nothing in the corners, symmetric,
  // and never rising from the centre outwards along a row.
  MASK* m = d.LayFilter(1);
  ASSERT_NE(nullptr, m);
  ASSERT_EQ(19, m->width);
  ASSERT_EQ(19, m->height);
  const uint8_t* w = reinterpret_cast<const uint8_t*>(m->weights.data);
  // The middle of a 19 x 19 mask is row 9, column 9. In that row the second weight from the left
  // must already be partial, which shows a soft edge rather than a hard one.
  EXPECT_EQ(255, w[9 * 19 + 9]);
  EXPECT_EQ(0, w[0]);
  EXPECT_EQ(0, w[18 * 19 + 18]);
  EXPECT_GT(w[9 * 19 + 1], 0);
  EXPECT_LT(w[9 * 19 + 1], 255);
  for (int y = 0; y < 19; ++y)
    for (int x = 0; x < 19; ++x) {
      // Equality under swapping x and y, together with the left-right mirror, also implies the
      // top-bottom mirror. That is why the falling weights need checking only to the right of
      // column 9.
      ASSERT_EQ(w[y * 19 + x], w[x * 19 + y]);
      ASSERT_EQ(w[y * 19 + x], w[y * 19 + 18 - x]);
      if (x > 9) { ASSERT_LE(w[y * 19 + x], w[y * 19 + x - 1]); }
    }
}

TEST(LibrariesStart, MissingBuiltinsLeaveEmptyResources) {
  TempDir dir;
  DRAW_DESK d;
  d.Configure(T16(dir.path() + "/"));
  ASSERT_EQ(1, d.LayPatternCount());
  // A built-in whose file can't be read still takes its place in the list under uid 1, but it is
  // not made current: the current uid stays 0, for the desk and for each tool.
  EXPECT_EQ(0u, d.patternUid);
  EXPECT_EQ(1u, d.LayPatternUid(d.LayPatternAt(0)));
  EXPECT_FALSE(d.LayPatternAt(0)->HasContent());
  ASSERT_EQ(1, d.LayFilterCount());
  EXPECT_EQ(0u, d.filterUid);
  EXPECT_FALSE(d.LayFilter(1)->HasContent());
  for (const TOOL_CASE& t : d.tools) EXPECT_EQ(0u, t.filterUid);
  // The gradient needs no file.
  EXPECT_EQ(1u, d.gradientUid);
}

TEST_F(Libraries, TwoGradientsOfOneNameGetTwoFiles) {
  desk.InitGradients();
  RAMP sky = NamedRamp(u"sky");
  RAMP* a = desk.AppendGradient(sky);
  RAMP* b = desk.AppendGradient(sky);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  EXPECT_NE(a, b);
  EXPECT_NE(&sky, a);
  // The built-in holds uid 1, so the appended copies get 2 and 3. Appending doesn't select: the
  // current uid stays 1.
  EXPECT_EQ(2u, desk.LayGradientUid(a));
  EXPECT_EQ(3u, desk.LayGradientUid(b));
  EXPECT_EQ(3, desk.LayGradientCount());
  EXPECT_EQ(1u, desk.gradientUid);
  EXPECT_EQ((std::set<std::string>{"sky.rmp", "_sky.rmp"}), Names(dir.path()));
  // Only the file name gets the extra underscore; the name stored inside the file is still the one
  // the gradient was given.
  RAMP back;
  ASSERT_TRUE(back.FromFile(dir.file16("_sky.rmp").c_str()));
  EXPECT_TRUE(back.name == u"sky");
  EXPECT_EQ(0xFF0000u, back.card.end1);
}

TEST_F(Libraries, TypedNamesStayInsideTheFolder) {
  // The expected names show the rules: leading dots go, separators and control characters become
  // '_', an empty result becomes '_', and other characters are kept as UTF-8. So "../x" loses its
  // dots and its slash turns into '_', giving "_x.rmp".
  struct Case {
    std::u16string name;
    std::string file;
  } cases[] = {
      {u"../x", "_x.rmp"},        {u"a/b", "a_b.rmp"},     {u"\x01z\x7F", "_z_.rmp"},
      {u"...", "_.rmp"},          {u"", "_.rmp"},          {u".hidden", "hidden.rmp"},
      {u"caf\u00e9", "caf\xc3\xa9.rmp"},
  };
  // The library folder sits one level below the temporary one, so a name that climbed out with
  // "../" would leave a file beside "inner" and fail the last check.
  std::string inner = dir.file("inner");
  mkdir(inner.c_str(), 0755);
  desk.SetGradientFolder(T16(inner));
  for (const Case& c : cases) {
    std::set<std::string> before = Names(inner);
    RAMP r = NamedRamp(c.name);
    ASSERT_NE(nullptr, desk.AppendGradient(r));
    std::set<std::string> after = Names(inner);
    std::vector<std::string> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    ASSERT_EQ(1u, added.size());
    // Only the file name is cleaned; a taken one gets more leading '_'.
    std::string got = added[0];
    ASSERT_GE(got.size(), c.file.size()) << got;
    // The fourth and fifth cases both clean to "_.rmp". The second of them finds it taken and
    // becomes "__.rmp": 6 bytes against 5, so extra is 1 and the first byte must be an underscore.
    size_t extra = got.size() - c.file.size();
    EXPECT_EQ(c.file, got.substr(extra)) << got;
    EXPECT_EQ(std::string(extra, '_'), got.substr(0, extra)) << got;
    EXPECT_TRUE(desk.LayGradientAt(desk.LayGradientCount() - 1)->name == c.name.c_str());
  }
  EXPECT_EQ((std::set<std::string>{"inner"}), Names(dir.path()));
}

TEST_F(Libraries, LongNamesAreCutToAFileName) {
  struct Case {
    std::u16string name;
    // UTF-8 bytes per character of the name. The three names come to 300, 400 and 400 bytes, all
    // above the 255 allowed for a file name.
    size_t unitBytes;
  } cases[] = {{std::u16string(300, u'a'), 1}, {std::u16string(200, u'\u00e9'), 2}, {[] {
                  // Each of these characters takes two UTF-16 units, so the string is built by
                  // appending pairs instead of by the repeat constructor.
                  std::u16string s;
                  for (int i = 0; i < 100; ++i) s += u"\U0001F600";
                  return s;
                }(), 4}};
  for (const Case& c : cases) {
    TempDir own;
    desk.SetGradientFolder(T16(own.path()));
    RAMP r = NamedRamp(c.name);
    ASSERT_NE(nullptr, desk.AppendGradient(r));
    RAMP* again = desk.AppendGradient(r);
    std::set<std::string> names = Names(own.path());
    // A name already cut to the limit may leave no room for another underscore, so the second save
    // may fail. Either outcome is accepted, but a null result must leave no second file.
    ASSERT_EQ(again ? 2u : 1u, names.size());
    for (const std::string& n : names) {
      EXPECT_LE(n.size(), 255u);
      EXPECT_EQ(".rmp", n.substr(n.size() - 4));
      // What remains without the extension and the leading underscores must be whole characters.
      // With two-byte characters a stem of 250 bytes would pass and one of 251 would end in half a
      // character.
      size_t stem = n.size() - 4 - n.find_first_not_of('_');
      EXPECT_EQ(0u, stem % c.unitBytes) << "cut inside a character";
      RAMP back;
      TEXT<char16_t> path;
      DecodePath(own.file(n).c_str(), long(own.file(n).size()), path);
      EXPECT_TRUE(back.FromFile(path.data)) << n;
      EXPECT_TRUE(back.name == r.name);
    }
  }
}

TEST_F(Libraries, AnotherFileIsNeverOverwritten) {
  // The streams are temporaries, closed at the end of each statement, so both names are taken on
  // disk before the gradient is saved.
  std::ofstream(dir.file("sky.rmp")) << "someone's";
  std::ofstream(dir.file("_sky.rmp")) << "else's";
  RAMP sky = NamedRamp(u"sky");
  ASSERT_NE(nullptr, desk.AppendGradient(sky));
  EXPECT_EQ("someone's", ReadAll(dir.file("sky.rmp")));
  EXPECT_EQ("else's", ReadAll(dir.file("_sky.rmp")));
  EXPECT_EQ(3u, Names(dir.path()).size());
  EXPECT_TRUE(Names(dir.path()).count("__sky.rmp"));
}

TEST_F(Libraries, AFailedSaveAddsNothing) {
  desk.InitGradients();
  // This folder is never created. The save must return null, keep the count at the built-in alone,
  // and not create the folder either, which the empty listing shows.
  desk.SetGradientFolder(T16(dir.file("missing")));
  RAMP sky = NamedRamp(u"sky");
  EXPECT_EQ(nullptr, desk.AppendGradient(sky));
  EXPECT_EQ(1, desk.LayGradientCount());
  EXPECT_TRUE(Names(dir.path()).empty());
}

TEST_F(Libraries, LoadingPatternsSortsByOriginKeepingScanOrder) {
  std::string folder = dir.file("tls");
  mkdir(folder.c_str(), 0755);
  desk.SetPatternFolder(T16(folder));
  // The built-in (a hand-made pattern, sort word 0) from the runtime folder.
  std::string builtin = ReadAll(RuntimeFolder() + "grf/tls/greenfield.tls");
  ASSERT_FALSE(builtin.empty());
  std::ofstream(folder + "/greenfield.tls", std::ios::binary) << builtin;
  // InitPatterns looks for the built-in in the pattern folder, so its file has to be copied there
  // first; without it the current uid would be 0.
  desk.InitPatterns();
  ASSERT_EQ(1u, desk.patternUid);
  // Two from pictures, one more hand-made, one unreadable, and entries
  // the mask or the type leaves out.
  for (auto [name, red] : {std::pair{u"one", 10}, std::pair{u"two", 20}}) {
    TILE t = PlainTile(name, uint8_t(red));
    ASSERT_NE(nullptr, desk.AppendPattern(t));
  }
  std::ofstream(folder + "/hand.tls", std::ios::binary) << builtin;
  std::ofstream(folder + "/bad.tls") << "not a pattern";
  std::ofstream(folder + "/note.txt") << "x";
  mkdir((folder + "/sub.tls").c_str(), 0755);
  // Starting again drops the appended patterns and leaves the built-in alone, so whatever
  // LoadPatterns adds must come from disk. The mark is then set by hand, so that the check after
  // loading shows it being cleared.
  desk.InitPatterns();
  desk.folderChanged = PatternFolderBit;
  // readdir promises no order, so the expected sequence is computed from a second scan of the
  // unchanged folder instead of being written out. The five files are greenfield, one, two, hand
  // and bad; with the built-in that makes six entries.
  std::vector<std::string> scan;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.substr(n.size() - 4) == ".tls" && n != "sub.tls") scan.push_back(n);
    }
    closedir(d);
  }
  ASSERT_EQ(5u, scan.size());
  ASSERT_EQ(6, desk.LoadPatterns());
  EXPECT_EQ(0u, desk.folderChanged);
  // Expected: the built-in first, then the loaded ones with sort word 0 (or
  // unreadable) in scan order, then those made from pictures in scan order;
  // the built-in's own file is loaded once more.
  std::vector<std::string> early, late;
  // The conditional yields one of the two vectors itself, not a copy, so push_back adds to the
  // chosen one and scan order is kept within each group.
  for (const std::string& n : scan) (n == "one.tls" || n == "two.tls" ? late : early).push_back(n);
  std::vector<std::string> expected{"(built-in)"};
  expected.insert(expected.end(), early.begin(), early.end());
  expected.insert(expected.end(), late.begin(), late.end());
  std::vector<std::string> got;
  for (int i = 0; i < 6; ++i) {
    TILE* t = desk.LayPatternAt(i);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(i, desk.LayPatternRange(t));
    // Uids follow the scan: the built-in keeps 1, the loaded ones 2 to 6.
    unsigned uid = desk.LayPatternUid(t);
    ASSERT_TRUE(uid >= 1 && uid <= 6);
    // Uids are given before sorting, so they lead from a sorted position back to the file: uid 4,
    // for example, is scan[2].
    std::string file = uid == 1 ? "(built-in)" : scan[uid - 2];
    got.push_back(file);
    // An unreadable file is not skipped; it keeps an entry without content, which is why it counts
    // among the six.
    if (file == "bad.tls") EXPECT_FALSE(t->HasContent());
    else if (file == "one.tls") EXPECT_TRUE(t->name == u"one");
    else if (file == "two.tls") EXPECT_TRUE(t->name == u"two");
    else EXPECT_TRUE(t->name == u"greenfield") << file;
  }
  EXPECT_EQ(expected, got);
  EXPECT_EQ(nullptr, desk.LayPatternAt(6));
}

TEST_F(Libraries, LookupsByIdentityAndTheCursor) {
  desk.InitFilters();
  desk.InitPatterns();
  EXPECT_EQ(nullptr, desk.LayPattern(0));
  EXPECT_EQ(nullptr, desk.LayFilter(0));
  // Entries are found by address, not by content: an equal copy is as unknown as null, giving uid
  // 0 and position -1.
  MASK copy = *desk.LayFilter(1);
  EXPECT_EQ(0u, desk.LayFilterUid(&copy));
  EXPECT_EQ(-1, desk.LayFilterRange(&copy));
  EXPECT_EQ(0u, desk.LayFilterUid(nullptr));
  EXPECT_EQ(-1, desk.LayFilterRange(nullptr));
  RAMP a = NamedRamp(u"a"), b = NamedRamp(u"b");
  desk.InitGradients();
  RAMP* first = desk.AppendGradient(a);
  RAMP* second = desk.AppendGradient(b);
  // A successful lookup, by uid or by position, also moves the list's cursor to the entry found.
  // Uid 2 is position 1 here, while position 2 is uid 3.
  EXPECT_EQ(first, desk.LayGradient(2));
  EXPECT_EQ(first, &desk.gradients.cursor->item);
  EXPECT_EQ(second, desk.LayGradientAt(2));
  EXPECT_EQ(second, &desk.gradients.cursor->item);
  EXPECT_EQ(2, desk.LayGradientRange(second));
  EXPECT_EQ(nullptr, desk.LayGradient(9));
}

TEST(LibrariesFolders, RelativeFolderFollowsTheWorkingFolder) {
  TempDir dir;
  char old[4096];
  ASSERT_NE(nullptr, getcwd(old, sizeof old));
  ASSERT_EQ(0, chdir(dir.path().c_str()));
  // The folder is asked for again after chdir because the system may report the temporary path in
  // another form, for instance with symbolic links resolved.
  char here[4096];
  ASSERT_NE(nullptr, getcwd(here, sizeof here));
  DRAW_DESK d;
  EXPECT_EQ(1, d.SetPatternFolder(u"res"));
  // Going back before the comparison shows that the relative name was made absolute when it was
  // set, with a closing slash added, and doesn't depend on the later working folder.
  EXPECT_EQ(0, chdir(old));
  EXPECT_TRUE(d.patternFolder == T16(std::string(here) + "/res/").data);
  EXPECT_EQ(PatternFolderBit, d.folderChanged);
}

// The folders read from 'DESK' equal those Configure sets afterwards; the
// libraries must still be marked for loading, so the picker shows what was
// saved in an earlier run.
TEST(LibrariesFolders, SavedResourcesLoadAfterTheSettingsAreRead) {
  TempDir dir;
  std::string base = dir.path() + "/";
  std::string rmp = base + "grf/rmp", tls = base + "grf/tls", msk = base + "grf/msk";
  // Saving doesn't create folders, so the three that Configure derives from the base must exist
  // beforehand. They hold no built-in files, yet each library still starts with one entry.
  ASSERT_EQ(0, system(("mkdir -p " + rmp + " " + tls + " " + msk).c_str()));
  std::string record = dir.file("desk.rec");
  {
    // The block ends the life of the writing archive and its desk before the same record is opened
    // for reading, so the second desk can know the saved resources only from disk.
    DRAW_DESK earlier;
    earlier.Configure(T16(base));
    RAMP sky = NamedRamp(u"sky");
    ASSERT_NE(nullptr, earlier.AppendGradient(sky));
    TILE t = PlainTile(u"dots", 9);
    ASSERT_NE(nullptr, earlier.AppendPattern(t));
    ARCH out;
    ASSERT_TRUE(out.Open(T16(record), 2));
    ASSERT_TRUE(earlier.Serialize(out));
  }
  DRAW_DESK later;
  ARCH in;
  ASSERT_TRUE(in.Open(T16(record), 1));
  ASSERT_TRUE(later.Serialize(in));
  EXPECT_EQ(0u, later.folderChanged) << "reading replaces the folders without marking them";
  later.Configure(T16(base));
  EXPECT_EQ(GradientFolderBit | PatternFolderBit | FilterFolderBit, later.folderChanged);
  // Two entries: the built-in at position 0 and the one saved by the earlier desk after it.
  ASSERT_EQ(2, later.LoadGradients());
  EXPECT_TRUE(later.LayGradientAt(1)->name == u"sky");
  ASSERT_EQ(2, later.LoadPatterns());
  EXPECT_TRUE(later.LayPatternAt(1)->name == u"dots");
}
