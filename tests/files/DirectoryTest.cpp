// The folder model: scanning, cells, labels, row lookup and transition marks.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "FileManagerKit.h"
#include "TempDir.h"
#include "core/Literals.h"
#include "files/Directory.h"
#include "sys/Paths.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace {

using fm::MakeFile;
using fm::Narrow;
using fm::U16;

// Metadata goes to a temporary folder of its own, so what the tests store there never appears as a
// row in the scanned folder.
class DirectoryTest : public ::testing::Test {
protected:
  TempDir tmp;
  TempDir meta;
  std::u16string folder;

  void SetUp() override {
    Literals.Configure(2);
    Global.metaFolder.Load((U16(meta.path()) + u"/").c_str());
    // Scan is given the folder with its closing slash, and the expected paths are built by adding
    // a name straight to it.
    folder = U16(tmp.path()) + u"/";
  }
  // The cell of the entry with the name, read through the row lookup.
  int Cell(DRCT& d, const std::string& name, unsigned key, CELL& cell) {
    // Returns what LayCellValue answers, 1 for a filled cell and 0 for a refused one, or -1 when
    // no row has the name.
    for (int r = 0; r < d.LayRowCount(); ++r) {
      FILE_DSCR* e = d.FindItemAt(r);
      if (e && Narrow(e->LayName()) == name) return d.LayCellValue(r, key, cell);
    }
    return -1;
  }
  // A failed lookup is reported but does not stop the test; the text is then that of a fresh cell.
  std::string Text(DRCT& d, const std::string& name, unsigned key) {
    CELL c;
    EXPECT_EQ(Cell(d, name, key, c), 1) << name;
    return Narrow(c.text.data);
  }
};

TEST_F(DirectoryTest, SizeRightsAndLinkCells) {
  // The sizes sit on the borders between units: 1023 is still shown in bytes, while 1024 is
  // already 1.0 KB.
  MakeFile(tmp.file("b1023"), 1023);
  MakeFile(tmp.file("k1024"), 1024);
  MakeFile(tmp.file("m1048576"), 1048576);
  MakeFile(tmp.file("g3"), 3L << 30);
  chmod(tmp.file("k1024").c_str(), 0644);
  // With no rights at all the rights cell is empty rather than 0.
  chmod(tmp.file("b1023").c_str(), 0);
  mkdir(tmp.file("sub").c_str(), 0755);
  ASSERT_EQ(symlink(tmp.file("sub").c_str(), tmp.file("link").c_str()), 0);

  DRCT d;
  ASSERT_TRUE(d.Scan(folder.c_str(), nullptr, 0, 0x20001, 0));
  // Four files, the folder and the link; the link is listed as an entry of its own.
  EXPECT_EQ(d.LayRowCount(), 6);
  EXPECT_EQ(Text(d, "b1023", 4), "1023 B");
  EXPECT_EQ(Text(d, "k1024", 4), "1.0 KB");
  EXPECT_EQ(Text(d, "m1048576", 4), "1.0 MB");
  // 3 << 30 bytes are 3 * 1024 MB, and the cell stays with megabytes instead of going up a unit.
  EXPECT_EQ(Text(d, "g3", 4), "3072.0 MB");
  EXPECT_EQ(Text(d, "k1024", 7), "644");
  EXPECT_EQ(Text(d, "b1023", 7), "");
  EXPECT_EQ(Text(d, "sub", 4), "");  // a folder not yet explored

  CELL c;
  ASSERT_EQ(Cell(d, "link", 3, c), 1);
  // The type cell of a link shows what it points to, here a folder; that it is a link shows in the
  // size cell, which has an icon and no text.
  EXPECT_EQ(c.icon, &Global.icons[5]);  // stock 89, the folder
  EXPECT_EQ(c.data, 0x4000u);
  ASSERT_EQ(Cell(d, "link", 4, c), 1);
  EXPECT_EQ(c.icon, &Global.icons[15]);  // stock 100, the link
  EXPECT_TRUE(c.text.IsEmpty());
  EXPECT_EQ(Text(d, "link", 10), tmp.file("sub"));
  EXPECT_EQ(Text(d, "k1024", 1), tmp.file("k1024"));
  EXPECT_EQ(Text(d, "k1024", 2), "k1024");
  CELL big;
  ASSERT_EQ(Cell(d, "g3", 4, big), 1);
  // 3 << 30 is 0xC0000000, whose top bit is set, so as a signed 32-bit number it is negative and
  // widens to 0xFFFFFFFFC0000000. Code that uses this value must not take it for the size.
  EXPECT_EQ(big.data, uint64_t(int64_t(int32_t(0xC0000000u))));  // low 32 bits, sign-extended
}

TEST_F(DirectoryTest, TypeIconsBySuffix) {
  // A dot at the start does not begin a suffix: .profile gets the same icon as plain, which has no
  // dot.
  const struct {
    const char* name;
    int icon;
  } cases[] = {{"notes.txt", 8},    {"photo.png", 6}, {"song.mp3", 7}, {".profile", 17},
               {"archive.tar.gz", 10}, {"plain", 17}};
  for (auto& c : cases) MakeFile(tmp.file(c.name), 1);
  DRCT d;
  ASSERT_TRUE(d.Scan(folder.c_str(), nullptr, 0, 0x20001, 0));
  for (auto& c : cases) {
    CELL cell;
    ASSERT_EQ(Cell(d, c.name, 3, cell), 1) << c.name;
    EXPECT_EQ(cell.icon, &Global.icons[c.icon]) << c.name;
  }
}

// Names a Linux folder may hold that are not UTF-8 (or not printable).
TEST_F(DirectoryTest, NamesThatAreNotUtf8ListVisiblyAndOpenAndCopyUnderTheirBytes) {
  // A byte that is not valid UTF-8 is held as 0xDC00 plus the byte, so 0xE9 becomes U+DCE9 and can
  // be turned back without loss. A newline is valid and stays as it is.
  const struct {
    std::string bytes;
    std::u16string shown;  // stray bytes held as escapes, drawn as replacement marks
  } names[] = {
      {"bad\xFF\xFE", u"bad\xDCFF\xDCFE"},
      {"caf\xE9.txt", u"caf\xDCE9.txt"},
      {"new\nline", u"new\nline"},
  };
  // Reads the names straight from the system, past the code under test, so the raw bytes can be
  // compared. A set is used because readdir gives no fixed order.
  auto readNames = [](const std::string& folder) {
    std::set<std::string> found;
    if (DIR* d = opendir(folder.c_str())) {
      while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) found.insert(e->d_name);
      closedir(d);
    }
    return found;
  };
  for (auto& n : names) std::ofstream(tmp.file(n.bytes), std::ios::binary) << "data of " << n.bytes;
  const std::set<std::string> written = readNames(tmp.path());
  ASSERT_EQ(written.size(), 3u);

  DRCT d;
  ASSERT_TRUE(d.Scan(folder.c_str(), nullptr, 0, 0x20001, 0));
  ASSERT_EQ(d.LayRowCount(), 3);
  TempDir copies;
  std::set<std::u16string> shown;
  for (int row = 0; row < d.LayRowCount(); ++row) {
    CELL name, path;
    ASSERT_EQ(d.LayCellValue(row, 2, name), 1);
    ASSERT_EQ(d.LayCellValue(row, 1, path), 1);
    // The length is passed along, so the whole text is compared and not just the part before a
    // zero.
    shown.insert(std::u16string(name.text.data, size_t(name.text.count)));

    // The path names the very bytes the folder holds.
    TEXT<char> bytes;
    ASSERT_TRUE(EncodePath(path.text.data, bytes));
    // Cuts the folder and its slash off the encoded path. With a folder of 6 bytes and a path of
    // 15, the name starts at 7 and is 8 bytes long.
    std::string leaf(bytes.data + tmp.path().size() + 1, size_t(bytes.count) - tmp.path().size() - 1);
    EXPECT_EQ(written.count(leaf), 1u) << leaf;

    // Opened and read through the system layer.
    int s = SYST::OpenStream(path.text.data, 1);
    ASSERT_GE(s, 0) << leaf;
    char buffer[64] = {};
    // One byte of the zero-filled buffer is kept back, so the text always ends in a zero.
    long got = SYST::ReadStream(s, buffer, sizeof buffer - 1);
    SYST::CloseStream(s, 0);
    // A failed read counts as empty here; a negative length turned into size_t would be enormous.
    EXPECT_EQ(std::string(buffer, size_t(got > 0 ? got : 0)), "data of " + leaf);

    // The target is built from the name as listed, so the copy gets the right bytes only if the
    // escapes are turned back when the file is created.
    std::u16string copy = U16(copies.path()) + u"/" + name.text.data;
    EXPECT_EQ(SYST::CopyFile(path.text.data, copy.c_str()), 1) << leaf;
  }
  std::set<std::u16string> want;
  for (auto& n : names) want.insert(n.shown);
  EXPECT_EQ(shown, want);
  // The copies must carry the same raw names as the originals, byte for byte.
  EXPECT_EQ(readNames(copies.path()), written);
}

TEST_F(DirectoryTest, EmptyMissingAndOutOfRange) {
  DRCT d;
  // An empty folder is a successful scan without rows, while a missing one fails; both leave the
  // model empty.
  EXPECT_TRUE(d.Scan(folder.c_str(), nullptr, 0, 0x20001, 0));
  EXPECT_EQ(d.LayRowCount(), 0);
  EXPECT_EQ(d.FindItemAt(0), nullptr);
  std::u16string missing = folder + u"nothing/";
  EXPECT_FALSE(d.Scan(missing.c_str(), nullptr, 0, 0x20001, 0));
  EXPECT_EQ(d.LayRowCount(), 0);

  MakeFile(tmp.file("a"), 1);
  ASSERT_TRUE(d.Scan(folder.c_str(), nullptr, 0, 0, 0));
  CELL c;
  // A mark to show that refused requests leave the caller's cell alone: row 1 is past the only
  // entry, and 0 and 15 lie outside the columns.
  c.text.Load(u"untouched");
  EXPECT_EQ(d.LayCellValue(1, 2, c), 0);
  EXPECT_EQ(d.LayCellValue(0, 15, c), 0);
  EXPECT_EQ(d.LayCellValue(0, 0, c), 0);
  EXPECT_EQ(Narrow(c.text.data), "untouched");
}

TEST_F(DirectoryTest, RowLookupFollowsSortOrderAndCursor) {
  for (const char* n : {"c", "a", "d", "b"}) MakeFile(tmp.file(n), 1);
  DRCT d;
  ASSERT_TRUE(d.Scan(folder.c_str(), nullptr, 0, 0, 0));
  // Unsorted: rows are the scanner's order, always found from the head.
  std::string unsorted;
  for (int r = 0; r < 4; ++r) unsorted += Narrow(d.FindItemAt(r)->LayName());
  std::string again;
  // Walks the rows backwards and puts each name in front, so the text must equal the forward one.
  // A lookup that lost its place when going back would show up here.
  for (int r = 3; r >= 0; --r) again = Narrow(d.FindItemAt(r)->LayName()) + again;
  EXPECT_EQ(unsorted, again);
  ASSERT_TRUE(d.Sort(0x20001));
  std::string order;
  for (int r = 0; r < 4; ++r) order += Narrow(d.FindItemAt(r)->LayName());
  EXPECT_EQ(order, "abcd");
  EXPECT_EQ(Narrow(d.FindItemAt(2)->LayName()), "c");
  // Goes from row 2 back to row 0, so the lookup has to find a row behind the last one it
  // returned.
  EXPECT_EQ(Narrow(d.FindItemAt(0)->LayName()), "a");
  EXPECT_EQ(d.FindItemAt(4), nullptr);
  TEXT<char16_t> path((folder + u"b").c_str());
  ASSERT_NE(d.FindEntry(path), nullptr);
  // The entry found by path carries its place in the sorted order: b is second in abcd, so row 1.
  EXPECT_EQ(d.FindEntry(path)->row, 1);
}

TEST_F(DirectoryTest, ColumnLabels) {
  DRCT d;
  // The escape ends at the S, which is not a hexadecimal digit, so \xA7 stays a single byte
  // between the title and its hint.
  EXPECT_EQ(Narrow(d.LayColumnLabel(2)), "Name \xA7Sort by file name");
  EXPECT_EQ(Narrow(d.LayColumnLabel(13)), "Comment");
  EXPECT_EQ(d.LayColumnLabel(1), nullptr);
  EXPECT_EQ(d.LayColumnLabel(14), nullptr);
  EXPECT_EQ(std::u16string(d.LayColumnLabel(11)), u" \u25AA ");
  MakeFile(tmp.file("x"), 1);
  ASSERT_TRUE(d.Scan(folder.c_str(), nullptr, 0, 0xB0001, 0));
  // The same column had a label before the scan. After scanning a folder with no stored metadata
  // it has none, even though the sort is by that column.
  EXPECT_EQ(d.LayColumnLabel(11), nullptr);
}

TEST_F(DirectoryTest, StoredSortModeAndClipboardSurviveScans) {
  for (const char* n : {"b", "A", "c"}) MakeFile(tmp.file(n), 1);
  // The folder's own sort mode is stored like any entry's metadata, under a descriptor that holds
  // just its path.
  FILE_DSCR self;
  self.path.Load(folder.c_str());
  ASSERT_TRUE(DRCT::WriteMetadata(self, 0x20000, -1, nullptr, nullptr));
  DRCT d;
  d.operation = 1047;
  TEXT<char16_t> cut((folder + u"b").c_str());
  d.clipboard.AppendItem(&cut);
  // The scanned folder also has a c, but this path lies elsewhere, so it must not count as being
  // in transition.
  TEXT<char16_t> elsewhere(u"/elsewhere/c");
  d.clipboard.AppendItem(&elsewhere);
  ASSERT_TRUE(d.Scan(folder.c_str(), nullptr, 0, 0x20001, ScanStoredSort | ScanTransition));
  // The stored descending mode wins over the 0x20001 that was asked for, so c comes first.
  EXPECT_EQ(d.sort_mode, 0x20000u);
  EXPECT_EQ(Narrow(d.FindItemAt(0)->LayName()), "c");
  // Two paths are on the clipboard but only b is in this folder, which gives 1.
  EXPECT_EQ(d.in_transition, 1);
  EXPECT_EQ(LayMarks(*d.FindEntry(cut)) & MarkTransition, unsigned(MarkTransition));
  CELL c;
  ASSERT_EQ(Cell(d, "b", 2, c), 1);
  // The mark reaches the name cell as flag 2.
  EXPECT_EQ(c.flags & 2, 2u);
  // A plain rescan keeps the clipboard and sorts by the requested mode.
  ASSERT_TRUE(d.Scan(folder.c_str(), nullptr, 0, 0x20001, 0));
  EXPECT_EQ(d.clipboard.count, 2);
  // Without ScanStoredSort the stored mode is passed over, and in the ascending order the capital
  // A comes before the small letters.
  EXPECT_EQ(Narrow(d.FindItemAt(0)->LayName()), "A");
  EXPECT_EQ(d.in_transition, 0);
  // A stored value of 0 keeps the requested mode.
  ASSERT_TRUE(DRCT::WriteMetadata(self, 0, -1, nullptr, nullptr));
  ASSERT_TRUE(d.Scan(folder.c_str(), nullptr, 0, 0x20101, ScanStoredSort));
  EXPECT_EQ(d.sort_mode, 0x20101u);
}

TEST_F(DirectoryTest, MetadataCellsAndSummary) {
  MakeFile(tmp.file("n.txt"), 1);
  DRCT d;
  ASSERT_TRUE(d.Scan(folder.c_str(), nullptr, 0, 0x20001, 0));
  FILE_DSCR* e = d.FindItemAt(0);
  TEXT<char16_t> cats(u"work,home"), note(u"remember");
  // Written while e still belongs to the current listing; the scan that follows picks the values
  // up from the store.
  ASSERT_TRUE(DRCT::WriteMetadata(*e, -1, 3, &cats, &note));
  ASSERT_TRUE(d.Scan(folder.c_str(), nullptr, 0, 0x20001, 0));
  EXPECT_EQ(d.has_metadata, 1);
  CELL c;
  ASSERT_EQ(d.LayCellValue(0, 11, c), 1);
  EXPECT_EQ(c.icon, &Global.icons[20]);  // tag 3, stock 104
  EXPECT_EQ(Text(d, "n.txt", 12), "work,home");
  EXPECT_EQ(Text(d, "n.txt", 13), "remember");
  std::string summary = Text(d, "n.txt", 14);
  // rfind with position 0 looks only at the start, so this checks that the summary begins with the
  // name.
  EXPECT_EQ(summary.rfind("n.txt (", 0), 0u);
  // Only the text from the closing bracket on is compared; what stands between the brackets is
  // left open.
  EXPECT_NE(summary.find(") [work,home]\n\r/* remember */    "), std::string::npos);
}

}  // namespace
