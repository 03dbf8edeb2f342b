// The settings file "usr.prf": round trip, refusals, defaults, safe writing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "TempDir.h"
#include "core/Literals.h"
#include "core/Replace.h"
#include "core/Serial.h"
#include "editor/DrawDesk.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace {

TEXT<char16_t> Path(const std::string& s) { return TEXT<char16_t>(s.c_str()); }

std::string ReadAll(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteAll(const std::string& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

bool IsFolder(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder nobody can write to, the administrator included (where the file
// system lets the immutable flag be set); false when that cannot be had.
bool MakeReadOnly(const std::string& folder, bool on) {
  // The inode flags are read and set through a descriptor. Where the file system does not support
  // them, the mode bits below are all that is left.
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    close(fd);
  }
  // When unlocking, this must come after the flag is cleared, because an immutable folder refuses
  // a change of mode. When locking, the same refusal does no harm, since the flag already blocks
  // new files.
  chmod(folder.c_str(), on ? 0555 : 0755);
  if (!on) return true;
  std::string probe = folder + "/probe";
  // Mode bits do not stop the administrator, so the lock is judged by trying to create a file
  // rather than by the results of the calls above.
  int p = open(probe.c_str(), O_WRONLY | O_CREAT, 0644);
  if (p < 0) return true;
  close(p);
  unlink(probe.c_str());
  // The folder may still have mode 0555 at this point, so the caller has to call again with `on`
  // false.
  return false;
}

// The notices the global data gave through its hook: message and detail.
std::vector<std::pair<std::u16string, std::u16string> > Told;
void RecordNotice(const char16_t* message, const char16_t* detail) {
  // A std::u16string must not be built from a null pointer, so a null text is recorded as an empty
  // one.
  Told.emplace_back(message ? message : u"", detail ? detail : u"");
}
// Widens byte by byte without decoding UTF-8, so it is right only for plain ASCII paths.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }
// The hook gets the message with its %ls still unfilled and the detail as a separate argument, so
// the expected text keeps the placeholder as it stands.
std::u16string NoticeOf(int literal) { return std::u16string(Literals[literal]) + u"\n\n\r%ls"; }
// A notice on a settings file that leaves the defaults in use says so.
std::u16string DefaultsNoticeOf(int literal) {
  return NoticeOf(literal) + u"\n\n\r" + std::u16string(Literals[LiteralDefaultSettingsUsed]);
}

struct Settings : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    RegisterDrawDesk();
    // Set before the reset, because the reset takes the default start folder from the data folder.
    Global.dataFolder = Path(dir.path() + "/");
    Global.ResetSerializedFields();
  }
};

}  // namespace

TEST_F(Settings, WrittenSettingsReadBackIdentical) {
  Global.settings.zoom = 175;
  Global.settings.reserved6[3] = 9;
  Global.settings.customColours[4] = 0x123456;
  Global.homePage.Load("https://example.org/");
  Global.wideSettings[GLBL_DATA::UserStylePath] = u"/x/user.css";
  Global.byteSettings[GLBL_DATA::HttpProxy].Load("proxy.local");
  Global.folderSettings[GLBL_DATA::TextEditor] = u"/usr/bin/ed";
  TEXT<char16_t> subject(u"/s/one.prj");
  // The lists are emptied before an item is added, so that the counts of 1 after reading are
  // exact.
  Global.lastSubjects.Erase();
  Global.lastSubjects.AppendItem(&subject);
  WTKV pivot;
  pivot.key = u"home";
  pivot.value = u"/home/";
  Global.pivots.Erase();
  Global.pivots.AppendItem(&pivot);
  OPNR opener;
  opener.type = u"md";
  opener.name = u"Editor";
  Global.openers.Erase();
  Global.openers.AppendItem(&opener);
  // The drawing tools keep their state outside Global, but it travels in the same file, so it is
  // checked along with the rest.
  DrawDesk.SetActiveTool(3);
  DrawDesk.SetToolWidth(17);

  TEXT<char16_t> file = Path(dir.file("usr.prf"));
  ASSERT_EQ(1, Global.Serialize(file, 2));
  // Copied after the write, when closingStamp must hold Stamp, so the byte comparison after
  // reading covers that field as well.
  GLBL_BLCK before = Global.settings;
  EXPECT_EQ(GLBL_DATA::Stamp, before.closingStamp);

  // Memory is changed away from what was written: zoom becomes 1, for example, so the 175 in the
  // copy can only come back from the file.
  Global.settings.zoom = 1;
  Global.homePage.Clear();
  Global.lastSubjects.Erase();
  Global.pivots.Erase();
  Global.openers.Erase();
  Global.wideSettings[GLBL_DATA::UserStylePath].Clear();
  DrawDesk.Init();
  ASSERT_EQ(1, Global.Serialize(file, 1));
  EXPECT_EQ(0, memcmp(&before, &Global.settings, sizeof before));
  EXPECT_STREQ("https://example.org/", Global.homePage.data);
  EXPECT_TRUE(Global.wideSettings[GLBL_DATA::UserStylePath] == u"/x/user.css");
  EXPECT_STREQ("proxy.local", Global.byteSettings[GLBL_DATA::HttpProxy].data);
  ASSERT_EQ(1, Global.lastSubjects.LayItemCount());
  EXPECT_TRUE(*Global.lastSubjects.FirstItem() == u"/s/one.prj");
  ASSERT_EQ(1, Global.pivots.LayItemCount());
  EXPECT_TRUE(*Global.pivots.FirstItem() == pivot);
  ASSERT_EQ(1, Global.openers.LayItemCount());
  EXPECT_EQ(nullptr, Global.openers.FirstItem()->icon);  // no application: no icon
  EXPECT_EQ(111, Global.downloads.LayItemCount());
  EXPECT_EQ(3, DrawDesk.activeTool);
  EXPECT_EQ(17, DrawDesk.tools[3].width);
  // The file is whole: writing it again gives the same bytes.
  std::string first = ReadAll(dir.file("usr.prf"));
  ASSERT_EQ(1, Global.Serialize(file, 2));
  EXPECT_EQ(first, ReadAll(dir.file("usr.prf")));
  EXPECT_NE(0, access(dir.file("usr.prf.new").c_str(), F_OK));
}

TEST_F(Settings, DamagedFilesAreRefused) {
  TEXT<char16_t> file = Path(dir.file("usr.prf"));
  ASSERT_EQ(1, Global.Serialize(file, 2));
  std::string good = ReadAll(dir.file("usr.prf"));
  // Offset of the block: stamp, descriptor, the 'DESK' record.
  size_t block = 8 + 4 + 84 + 3 * 12 + 2 * (DrawDesk.gradientFolder.count + DrawDesk.patternFolder.count +
                                           DrawDesk.filterFolder.count);
  // The block starts after texts of varying length, so its offset is computed from their counts.
  // The last letter of "GLBL" comes first in little-endian order; finding it here proves the
  // offset before the cases damage bytes relative to it.
  ASSERT_EQ(0x4C, (unsigned char)good[block]);  // "GLBL" in the machine's order
  struct CASE {
    const char* name;
    // Used only when `cut` is -1; a case either shortens the file or changes one byte.
    size_t at;
    long cut;  // keep this many bytes; -1 all
  } cases[] = {
      {"file stamp", 0, -1}, {"descriptor", 5, -1}, {"drawing record", 8, -1}, {"first block stamp", block, -1},
      {"last block stamp", block + 333, -1}, {"truncated in the lists", 0, long(good.size()) - 40},
      {"closing stamp", good.size() - 1, -1},
  };
  for (const CASE& c : cases) {
    std::string bad = good;
    // XOR with 0x55 changes the byte whatever its value, 0x4C becoming 0x19 for instance, and
    // leaves the length alone, so the refusal must come from the content.
    if (c.cut >= 0) bad.resize(size_t(c.cut));
    else bad[c.at] ^= 0x55;
    std::ofstream(dir.file("bad.prf"), std::ios::binary) << bad;
    EXPECT_EQ(0, Global.Serialize(Path(dir.file("bad.prf")), 1)) << c.name;
  }
  EXPECT_EQ(0, Global.Serialize(Path(dir.file("missing.prf")), 1));
  EXPECT_EQ(0, Global.Serialize(Path(dir.file("no/such/folder/usr.prf")), 2));
}

TEST_F(Settings, FailedWriteKeepsTheOldFile) {
  TEXT<char16_t> file = Path(dir.file("usr.prf"));
  ASSERT_EQ(1, Global.Serialize(file, 2));
  std::string good = ReadAll(dir.file("usr.prf"));
  // The disk fills once the new file is made: the write fails before the rename.
  Global.settings.zoom = 5;
  FailFileCallAfter(2, FileFaultDiskFull);
  int written = Global.Serialize(file, 2);
  // Disarmed before the checks, so that the fault can strike nothing but the write under test.
  FailFileCallAfter(0, 0);
  EXPECT_EQ(0, written);
  EXPECT_EQ(good, ReadAll(dir.file("usr.prf")));
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(dir.path()), {}));  // no new file left
}

TEST_F(Settings, ResetGivesDefaults) {
  Global.settings.reserved6[0] = 7;
  Global.ResetSerializedFields();
  const GLBL_BLCK& s = Global.settings;
  EXPECT_EQ(7, s.reserved6[0]);  // not reset
  EXPECT_EQ(1, s.openInNewPage);
  EXPECT_EQ(2, s.tabulation);
  EXPECT_EQ(24u, s.printOptions);
  EXPECT_EQ(0x0022CCu, s.linkColour);
  EXPECT_EQ(-1, s.customColours[9]);
  EXPECT_EQ(30, s.frameOffsetY);
  ASSERT_EQ(111, Global.downloads.LayItemCount());
  EXPECT_TRUE(Global.downloads.FirstItem()->type == u"a");
  EXPECT_TRUE(Global.downloads.LastItem()->type == u"zip");
  EXPECT_EQ(0u, Global.downloads.FirstItem()->handling);
  ASSERT_EQ(5, Global.engines.LayItemCount());
  // NextItem() takes no position, so the list itself keeps the place; starting another walk over
  // the same list inside this loop would disturb it.
  for (CRWL* e = Global.engines.FirstItem(); e; e = Global.engines.NextItem()) {
    EXPECT_EQ(0u, e->flags);
    EXPECT_TRUE(e->address.IsValid());
  }
  EXPECT_TRUE(Global.engines.FirstItem()->name == u"AlltheWeb");
  EXPECT_TRUE(Global.folderSettings[GLBL_DATA::StartFolder] == Global.dataFolder);
  EXPECT_TRUE(Global.wideSettings[GLBL_DATA::TextFont] == u"utopia");
}

// Each damage to the settings file at start, and a folder that takes no
// file at exit: the old bytes survive as "usr.prf.bad" (replacing an older
// one) or in place, and each failure is told on stderr and in a notice
// naming the file.
TEST(SettingsFile, DamagedOrUnwritableFilesAreKeptAndTold) {
  // The first three leave a file that can be moved aside and replaced at exit. With the last two
  // the save at exit must fail and what is in place must stay.
  enum KIND { Truncated, Random, Empty, Folder, ReadOnly };
  struct CASE {
    const char* name;
    KIND kind;
    bool olderBad;  // a "usr.prf.bad" of an earlier start is there
  } cases[] = {
      {"truncated", Truncated, true}, {"random", Random, false}, {"empty", Empty, false},
      {"a folder in its place", Folder, false}, {"read-only data folder", ReadOnly, false},
  };
  RegisterDrawDesk();
  RegisterSettingsNotice(RecordNotice);
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    // Told is shared by all rows, and the final comparison is for the exact list, so each row
    // starts with none.
    Told.clear();
    TempDir dir;
    ASSERT_EQ(0, mkdir(dir.file("bin").c_str(), 0755));
    ASSERT_EQ(0, mkdir(dir.file("home").c_str(), 0755));
    setenv("HOME", dir.file("home").c_str(), 1);
    System.executableFolder = TEXT<char16_t>((dir.path() + "/bin/").c_str());
    char* argv[] = {const_cast<char*>("velunor")};
    // A full run in the empty home writes a whole settings file, which the row then damages.
    ASSERT_EQ(1, Global.Configure(1, argv));
    ASSERT_EQ(1, Global.Terminate());
    std::string data = dir.file("home/.velunor/"), file = data + "usr.prf", bad = file + ".bad";
    std::string old = ReadAll(file);
    ASSERT_GT(old.size(), 100u);
    if (c.olderBad) WriteAll(bad, "an older damaged file");
    switch (c.kind) {
      case Truncated:
        old.resize(old.size() / 2);
        break;
      case Random: {
        uint32_t x = 12345;
        old.assign(777, 0);
        // A fixed seed and wrapping 32-bit arithmetic give the same 777 bytes on every run. The
        // top byte of each state is used: the first state is 3554416254, which gives 0xD3.
        for (char& b : old) b = char((x = x * 1103515245u + 12345u) >> 24);
        break;
      }
      case Empty:
        old.clear();
        break;
      case Folder:
        ASSERT_EQ(0, unlink(file.c_str()));
        ASSERT_EQ(0, mkdir(file.c_str(), 0755));
        // Something inside the folder shows later that neither the start nor the save emptied or
        // replaced it.
        WriteAll(file + "/inside", "kept");
        break;
      case ReadOnly:
        break;
    }
    // The read-only row writes the good bytes back unchanged, and this has to happen before the
    // folder is locked. In the folder row the path is now a directory and cannot be written as a
    // file.
    if (c.kind != Folder) WriteAll(file, old);
    if (c.kind == ReadOnly && !MakeReadOnly(data, true)) {
      // Undoes whatever part of the lock did take hold, so that the folder's contents can be
      // deleted again.
      MakeReadOnly(data, false);
      GTEST_LOG_(INFO) << "no way to make a folder read-only here: row skipped";
      continue;
    }
    testing::internal::CaptureStderr();
    ASSERT_EQ(1, Global.Configure(1, argv));
    // Counted between start and exit, so that notices given at start can be told from those given
    // by the save.
    size_t toldAtStart = Told.size();
    int saved = Global.Terminate();
    std::string said = testing::internal::GetCapturedStderr();
    // Unlocked before any check and before the temporary folder goes out of scope at the end of
    // the row. For the other rows this only sets the ordinary mode.
    MakeReadOnly(data, false);
    switch (c.kind) {
      case Truncated:
      case Random:
      case Empty:
        // In the truncated row this also proves that the older .bad file was replaced, since its
        // text differed.
        EXPECT_EQ(old, ReadAll(bad));
        EXPECT_NE(said.find(bad), std::string::npos) << said;
        // The defaults were saved in a whole new file.
        EXPECT_EQ(1, saved);
        EXPECT_EQ(1, Global.Serialize(TEXT<char16_t>(file.c_str()), 1));
        break;
      case Folder:
        EXPECT_TRUE(IsFolder(file));
        EXPECT_EQ("kept", ReadAll(file + "/inside"));
        EXPECT_NE(0, access(bad.c_str(), F_OK));
        EXPECT_EQ(0, saved);
        EXPECT_NE(said.find("is not a file"), std::string::npos) << said;
        EXPECT_NE(said.find("could not be saved"), std::string::npos) << said;
        break;
      case ReadOnly:
        // The file itself was whole and was read at start, so only the save at exit has something
        // to report.
        EXPECT_EQ(old, ReadAll(file));
        EXPECT_EQ(0, saved);
        EXPECT_NE(said.find("could not be saved to " + file), std::string::npos) << said;
        break;
    }
    // Told at start: the file, where it went and that the defaults are in
    // use; at exit: the file not saved.
    std::vector<std::pair<std::u16string, std::u16string> > expect;
    if (c.kind == Truncated || c.kind == Random || c.kind == Empty)
      expect.emplace_back(DefaultsNoticeOf(LiteralFormatNotValid), U16(bad));
    // The folder is not moved, so its notice names the original path instead of the .bad one.
    if (c.kind == Folder) expect.emplace_back(DefaultsNoticeOf(LiteralFormatNotValid), U16(file));
    // Compared before the exit notice is added. The damaged files expect 1 notice at start and 1
    // in all, the folder 1 and then 2, the read-only row 0 and then 1.
    EXPECT_EQ(expect.size(), toldAtStart);
    if (c.kind == Folder || c.kind == ReadOnly) expect.emplace_back(NoticeOf(LiteralCannotWriteFolder), U16(file));
    EXPECT_TRUE(Told == expect) << Told.size() << " notices";
  }
  // The hook is global too; left in place, it would go on recording the notices of later tests.
  RegisterSettingsNotice(nullptr);
}
