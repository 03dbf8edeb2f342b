// The settings file with each allocation failing in turn: reading fails
// cleanly or reads it all, the start never sets aside or saves over a good
// file for want of memory, and writing leaves the old file or the whole new
// one, never a part.
#include <gtest/gtest.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "AllocationFaults.h"
#include "TempDir.h"
#include "core/Replace.h"
#include "editor/DrawDesk.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace {

// A file that cannot be opened gives an empty string, so a missing file and an empty one look
// alike here; SetUp therefore checks the size of what it read before the tests compare against it.
std::string ReadAll(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Every test starts from a settings file holding values that differ from the defaults, with its
// bytes kept in `good`. Global outlives the fixture, so SetUp resets its fields before setting its
// own values.
struct SettingsFaults : ::testing::Test {
  TempDir dir;
  std::string file, copy;
  std::string good;  // the file as written without faults
  void SetUp() override {
    RegisterDrawDesk();
    Global.dataFolder = TEXT<char16_t>((dir.path() + "/").c_str());
    System.executableFolder = TEXT<char16_t>((dir.path() + "/bin/").c_str());
    Global.ResetSerializedFields();
    Global.settings.zoom = 175;
    Global.homePage.Load("https://example.org/");
    Global.wideSettings[GLBL_DATA::UserStylePath] = u"/x/user.css";
    TEXT<char16_t> subject(u"/s/one.prj");
    Global.lastSubjects.AppendItem(&subject);
    file = dir.file("usr.prf");
    copy = dir.file("copy.prf");
    // The second argument picks the direction: 2 writes the file, 1 reads it.
    ASSERT_EQ(1, Global.Serialize(Path(file), 2));
    good = ReadAll(file);
    ASSERT_GT(good.size(), 100u);
  }
  static TEXT<char16_t> Path(const std::string& s) { return TEXT<char16_t>(s.c_str()); }
};

}  // namespace

TEST_F(SettingsFaults, ReadingFailsCleanlyOrReadsAll) {
  TEXT<char16_t> path = Path(file);
  RunWithEachAllocationFailing([&] { return Global.Serialize(path, 1) == 1; },
                               [&](long n, bool ok) {
                                 // Nothing is asked of the fields in memory after a failed read;
                                 // only a read that claims success has to prove itself.
                                 if (!ok) return;
                                 // What was read writes back to the same bytes.
                                 ASSERT_EQ(1, Global.Serialize(Path(copy), 2)) << n;
                                 EXPECT_EQ(good, ReadAll(copy)) << "allocation " << n;
                               });
}

TEST_F(SettingsFaults, TheStartNeverSetsAsideOrReplacesAGoodFile) {
  int read = 0, keep = 0;
  RunWithEachAllocationFailing(
      [&] {
        read = Global.ReadSettings();
        keep = Global.keepSettingsFile;
        return read == 1;
      },
      [&](long n, bool ok) {
        EXPECT_EQ(good, ReadAll(file)) << "allocation " << n;
        EXPECT_NE(0, access((file + ".bad").c_str(), F_OK)) << "allocation " << n;
        // Unread, the file is kept from the save at exit.
        if (!ok) {
          EXPECT_EQ(1, keep) << "allocation " << n;
        }
      });
  // The flag lives in Global, so one left set by a failed read would carry over into later tests.
  Global.keepSettingsFile = 0;
}

TEST_F(SettingsFaults, WritingLeavesTheOldFileOrTheWholeNewOne) {
  Global.settings.zoom = 60;
  Global.homePage.Load("https://example.net/other");
  ASSERT_EQ(1, Global.Serialize(Path(copy), 2));
  std::string fresh = ReadAll(copy);
  // If old and new bytes were equal, the check below could not tell which of the two files it
  // found.
  ASSERT_NE(good, fresh);
  TEXT<char16_t> path = Path(file);
  RunWithEachAllocationFailing(
      [&] { return Global.Serialize(path, 2) == 1; },
      [&](long n, bool ok) {
        std::string now = ReadAll(file);
        EXPECT_TRUE(now == (ok ? fresh : good)) << "allocation " << n << (ok ? ": reported written" : ": reported failed");
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
          EXPECT_EQ(std::string::npos, e.path().filename().string().find(".new"))
              << "allocation " << n << " left " << e.path();
        if (ok) {  // back to the old file for the next run
          std::ofstream(file, std::ios::binary | std::ios::trunc) << good;
        }
      });
}

TEST_F(SettingsFaults, EachFailingFileCallLeavesTheOldFile) {
  Global.settings.zoom = 60;
  ASSERT_EQ(1, Global.Serialize(Path(copy), 2));
  std::string fresh = ReadAll(copy);
  // Leaves usr.prf as the only entry in the folder, which the count of 1 below relies on.
  std::filesystem::remove(copy);
  TEXT<char16_t> path = Path(file);
  for (int kind : {FileFaultIo, FileFaultDiskFull}) {
    // The round for the previous kind ends with a successful write, so the old bytes must be put
    // back first.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << good;
    long n = 1;
    for (; n < 1000; ++n) {
      // The failing call moves one further each round, until a write finishes before the fault is
      // reached.
      FailFileCallAfter(n, kind);
      int ok = Global.Serialize(path, 2);
      bool struck = FileCallFailed();
      FailFileCallAfter(0, 0);
      if (!struck) {
        EXPECT_EQ(1, ok);
        break;
      }
      EXPECT_EQ(0, ok) << "call " << n;
      EXPECT_EQ(good, ReadAll(file)) << "call " << n;
      long entries = std::distance(std::filesystem::directory_iterator(dir.path()), {});
      EXPECT_EQ(1, entries) << "call " << n;
    }
    // n is the first round without a fault, so 4 means that calls 1, 2 and 3 each failed once.
    // Should every round be struck, n reaches 1000 and passes here, but the file still holds the
    // old bytes and the next check fails.
    EXPECT_GE(n, 4);
    EXPECT_EQ(fresh, ReadAll(file));
  }
}
