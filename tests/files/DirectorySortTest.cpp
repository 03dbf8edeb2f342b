// Sorting the folder model: the modes, the numerical pass and header clicks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/Directory.h"

namespace {

// A model filled by hand: names under "/f/", folders marked, sizes, times, tags.
struct ROW {
  const char* name;
  bool folder;
  int64_t size;
  int64_t modified;
  int tag;
};

// Builds the entries without touching the disk, so the order depends on nothing but the given
// rows.
void Fill(DRCT& d, const std::vector<ROW>& rows) {
  d.entries.Erase();
  // Sorting by the mode already in force does nothing, so a refilled model must forget its old
  // mode or the new rows would stay unsorted.
  d.sort_mode = 0;
  for (const ROW& r : rows) {
    FILE_DSCR e;
    e.path.Load(u"/f/");
    for (const char* p = r.name; *p; ++p) e.path.Append(int((unsigned char)*p));
    // The folder part /f/ is three units long, so the name starts at index 3.
    e.nameIndex = 3;
    e.type = e.targetType = r.folder ? 0x4000 : 0x8000;
    // The entry's own values and those of its target are set alike, as for an entry that is not a
    // link.
    e.size = e.targetSize = r.size;
    e.modificationTime = e.targetModificationTime = r.modified;
    e.label = (unsigned char)r.tag;
    // The tag was put in by hand, so the entry is marked as already having its metadata.
    SetMarks(e, MarkMetadataRead);
    d.entries.AppendItem(&e);
  }
}

std::string Order(DRCT& d) {
  std::string s;
  for (int r = 0; r < d.LayRowCount(); ++r) {
    if (!s.empty()) s += " ";
    for (const char16_t* p = d.FindItemAt(r)->LayName(); *p; ++p) s.push_back(char(*p));
  }
  return s;
}

// Size, time and tag are the same for all, so only the names can decide the order.
std::vector<ROW> Names(std::initializer_list<const char*> names) {
  std::vector<ROW> rows;
  for (const char* n : names) rows.push_back({n, false, 0, 0, 0});
  return rows;
}

TEST(DirectorySort, NameModes) {
  // The upper half of a mode is the column. Below it, bit 0 means ascending, 0x100 ignores case
  // and 0x400 compares digit runs as numbers. 4294967297 is 2 to the 32nd plus 1, so a 32-bit
  // value would wrap to 1 and sort before n2; the 25-digit names rule out 64 bits too. With 0x100
  // and 0x400 together X10 still comes before x2.
  const struct {
    unsigned mode;
    std::vector<ROW> rows;
    const char* expected;
  } cases[] = {
      {0x20001, Names({"a", "B"}), "B a"},
      {0x20101, Names({"B", "a"}), "a B"},
      {0x20000, Names({"a", "ab", "b"}), "b ab a"},
      {0x20001, Names({"ab", "a"}), "a ab"},
      {0x20401, Names({"file11", "file9", "file10"}), "file9 file10 file11"},
      {0x20401, Names({"a10c", "a10b"}), "a10b a10c"},
      {0x20400, Names({"file9", "file11", "file10"}), "file11 file10 file9"},
      {0x20501, Names({"x2", "X10"}), "X10 x2"},
      {0x20401, Names({"v1234567890123456789012346", "v1234567890123456789012345", "v99"}),
       "v99 v1234567890123456789012345 v1234567890123456789012346"},
      {0x20401, Names({"n4294967297", "n2"}), "n2 n4294967297"},
      {0x20401, Names({"p007", "p10"}), "p007 p10"},
  };
  for (const auto& c : cases) {
    DRCT d;
    Fill(d, c.rows);
    ASSERT_TRUE(d.Sort(c.mode)) << std::hex << c.mode;
    EXPECT_EQ(Order(d), c.expected) << std::hex << c.mode;
    // Sorting renumbers the entries, so each one's stored row has to match its place.
    for (int r = 0; r < d.LayRowCount(); ++r) EXPECT_EQ(d.FindItemAt(r)->row, r);
    EXPECT_EQ(d.sort_mode, c.mode);
    // name_mode keeps the lower 16 bits of the mode: 0x20401 leaves 0x0401.
    EXPECT_EQ(d.name_mode, c.mode & 0xFFFF);
  }
}

TEST(DirectorySort, FoldersFirst) {
  std::vector<ROW> rows = {{"a9", false, 0, 0, 0}, {"a10", true, -1, 0, 0}, {"b", false, 0, 0, 0}};
  DRCT d;
  Fill(d, rows);
  ASSERT_TRUE(d.Sort(0x20201));
  EXPECT_EQ(Order(d), "a10 a9 b");
  ASSERT_TRUE(d.Sort(0x20200));
  // 0x200 keeps folders on top in both directions; only the files turn round.
  EXPECT_EQ(Order(d), "a10 b a9");
  // The numerical pass does not group.
  ASSERT_TRUE(d.Sort(0x20601));
  EXPECT_EQ(Order(d), "a9 a10 b");

  // 5 << 30 needs more than 32 bits. Cut to 32 it would be 1 << 30 and sort below three.
  std::vector<ROW> sized = {{"five", false, 5LL << 30, 0, 0}, {"dir", true, -1, 0, 0},
                            {"three", false, 3LL << 30, 0, 0}};
  Fill(d, sized);
  ASSERT_TRUE(d.Sort(0x40001));
  EXPECT_EQ(Order(d), "dir three five");
  ASSERT_TRUE(d.Sort(0x40000));
  // Sorting by size keeps the folder first without 0x200; its size of -1 would otherwise put it
  // last here.
  EXPECT_EQ(Order(d), "dir five three");
}

TEST(DirectorySort, TimesAndTags) {
  std::vector<ROW> rows = {{"old", false, 0, 100, 0}, {"t3", false, 0, 50, 3}, {"new", false, 0, 900, 0},
                           {"t1", false, 0, 999, 1}};
  DRCT d;
  Fill(d, rows);
  ASSERT_TRUE(d.Sort(0xB0001));
  // Untagged entries follow the tagged ones in an ascending sort, although their tag is 0.
  EXPECT_EQ(Order(d), "t1 t3 old new");
  ASSERT_TRUE(d.Sort(0x90001));
  EXPECT_EQ(Order(d), "t3 old new t1");
  ASSERT_TRUE(d.Sort(0x90000));
  EXPECT_EQ(Order(d), "t1 new old t3");
}

TEST(DirectorySort, RefusedAndRepeatedModes) {
  DRCT d;
  Fill(d, Names({"b", "a"}));
  // Column 3 cannot be sorted by, and a refused mode leaves both the order and sort_mode alone.
  EXPECT_FALSE(d.Sort(0x30001));
  EXPECT_EQ(Order(d), "b a");
  EXPECT_EQ(d.sort_mode, 0u);
  ASSERT_TRUE(d.Sort(0x20001));
  // The same mode again changes nothing, even when the order was disturbed.
  d.entries.MoveNodeUp(d.entries.first->next);
  // The nodes were moved behind the model's back, so its remembered position is dropped too.
  d.entries.cursor = nullptr;
  EXPECT_TRUE(d.Sort(0x20001));
  EXPECT_EQ(d.entries.first->item.LayName()[0], u'b');
}

TEST(DirectorySort, ColumnClicks) {
  DRCT d;
  Fill(d, Names({"b", "a"}));
  // Type without a name sort: nothing.
  ASSERT_TRUE(d.Sort(0x40001));
  EXPECT_FALSE(d.SortByColumn(3));
  EXPECT_EQ(d.sort_mode, 0x40001u);
  EXPECT_TRUE(d.SortByColumn(4));
  // A click on the column already sorted by flips only bit 0.
  EXPECT_EQ(d.sort_mode, 0x40000u);
  EXPECT_TRUE(d.SortByColumn(4));
  EXPECT_EQ(d.sort_mode, 0x40001u);
  ASSERT_TRUE(d.Sort(0x20101));
  EXPECT_TRUE(d.SortByColumn(2));
  EXPECT_EQ(d.sort_mode, 0x20100u);
  EXPECT_TRUE(d.SortByColumn(3));
  // Under a name sort, column 3 switches the folders-first bit: 0x20100 becomes 0x20300.
  EXPECT_EQ(d.sort_mode, 0x20300u);
  EXPECT_TRUE(d.SortByColumn(9));
  // Another column starts ascending and without the flags of the name sort.
  EXPECT_EQ(d.sort_mode, 0x90001u);
  // The name header restores the last name sort, direction included.
  EXPECT_TRUE(d.SortByColumn(2));
  // The flags come back from the last name sort: column 2 with 0x0300 gives 0x20300.
  EXPECT_EQ(d.sort_mode, 0x20300u);
  EXPECT_TRUE(d.SortByColumn(11));
  EXPECT_EQ(d.sort_mode, 0xB0001u);
  EXPECT_TRUE(d.SortByColumn(11));
  EXPECT_EQ(d.sort_mode, 0xB0000u);
  EXPECT_FALSE(d.SortByColumn(5));
}

}  // namespace
