// Device and folder watching: listener slots, one report per registration,
// the mount-table watcher and the folder watcher.
#include <gtest/gtest.h>
#include <unistd.h>
#include <functional>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "core/Clock.h"
#include "core/Services.h"
#include "sys/FileScan.h"
#include "sys/System.h"
#include "sys/Watch.h"

namespace {

struct POST {
  WNDW_LSTN* view;
  unsigned code;
  long slot;
  unsigned data2;
  long at;  // on the test clock
};
std::mutex Mutex;
std::vector<POST> Posts;

int Record(WNDW_LSTN* view, unsigned code, long data1, unsigned data2) {
  std::lock_guard<std::mutex> g(Mutex);
  Posts.push_back({view, code, data1, data2, ClockMs()});
  return 1;
}

size_t PostCount() {
  std::lock_guard<std::mutex> g(Mutex);
  return Posts.size();
}

// Waits, within a bound far above any normal run, until done() holds.
bool Await(const std::function<bool()>& done) {
  for (int i = 0; i < 6000 && !done(); ++i) usleep(5000);
  return done();
}

bool WaitPosts(size_t n) { return Await([n] { return PostCount() >= n; }); }

bool WaitProgress(int kind, long past) { return Await([=] { return WatchProgress(kind) > past; }); }

// Moves the clock over the gathering time until every gathered change was
// told (a file's events may come in more than one batch).
void TellGathered() {
  while (WatchProgress(WatchFolderTells) < WatchProgress(WatchFolderGathers)) {
    long told = WatchProgress(WatchFolderTells);
    AdvanceClock(WatchFolderLatency);
    ASSERT_TRUE(WaitProgress(WatchFolderTells, told));
  }
}

WNDW_LSTN* FakeView(int n) { return reinterpret_cast<WNDW_LSTN*>(0x1000 * n); }

struct Watching : ::testing::Test {
  void SetUp() override {
    UseTestClock();
    Posts.clear();
    WatchPost = Record;
    System.lock.On();
    System.listeners.Erase();
    System.rack.Configure(2);
    System.rack.MarkSlot(0);
    System.lock.Off();
  }
  void TearDown() override {
    for (SPWN& w : ServiceWorkers) w.Terminate(3000);
    System.deviceJob = System.folderJob = 0;
    System.listeners.Erase();
  }
};

}  // namespace

TEST_F(Watching, SlotsStartAtOneAndRepeatForTheSameListener) {
  EXPECT_EQ(1, AddFileListener(FakeView(1), 0));
  EXPECT_EQ(2, AddFileListener(FakeView(2), 0));
  EXPECT_EQ(1, AddFileListener(FakeView(1), 0));
  for (int i = 3; i <= 63; ++i) EXPECT_EQ(i, AddFileListener(FakeView(i), 0));
  EXPECT_EQ(-1, AddFileListener(FakeView(64), 0));
  // A closing view gives its slot back.
  ForgetClosingView(FakeView(5));
  EXPECT_EQ(5, AddFileListener(FakeView(65), 0));
}

TEST_F(Watching, NewFileInWatchedFolderPostsOnceUntilRegisteredAgain) {
  TempDir dir;
  FILE_SCAN scan;
  TEXT<char16_t> folder(dir.path().c_str());
  ASSERT_TRUE(scan.Open(folder.data, nullptr, 0));
  long syncs = WatchProgress(WatchFolderSyncs);
  int slot = TrackFolder(scan, FakeView(7), 1);
  ASSERT_EQ(1, slot);
  ASSERT_TRUE(WaitProgress(WatchFolderSyncs, syncs));  // the watcher follows the folder
  long gathers = WatchProgress(WatchFolderGathers);
  std::ofstream(dir.file("a.txt")) << "x";
  std::ofstream(dir.file("a2.txt")) << "x";
  ASSERT_TRUE(WaitProgress(WatchFolderGathers, gathers));
  long seen = ClockMs();
  // Nothing is told before the gathering time has passed on the clock.
  AdvanceClock(WatchFolderLatency - 1);
  EXPECT_EQ(0u, PostCount());
  TellGathered();
  ASSERT_TRUE(WaitPosts(1));
  EXPECT_EQ(1u, PostCount());  // both files in one message
  EXPECT_EQ(323u, Posts[0].code);
  EXPECT_EQ(slot, Posts[0].slot);
  EXPECT_EQ(40u, Posts[0].data2);
  EXPECT_GE(Posts[0].at - seen, WatchFolderLatency);
  // Disarmed: a change is gathered and told to nobody.
  gathers = WatchProgress(WatchFolderGathers);
  std::ofstream(dir.file("b.txt")) << "y";
  ASSERT_TRUE(WaitProgress(WatchFolderGathers, gathers));
  TellGathered();
  EXPECT_EQ(1u, PostCount());
  EXPECT_EQ(slot, TrackFolder(scan, FakeView(7), 1));
  gathers = WatchProgress(WatchFolderGathers);
  std::ofstream(dir.file("c.txt")) << "z";
  ASSERT_TRUE(WaitProgress(WatchFolderGathers, gathers));
  TellGathered();
  EXPECT_TRUE(WaitPosts(2));
  EXPECT_EQ(-1, TrackFolder(scan, FakeView(7), 0));
  EXPECT_EQ(0u, System.folderJob);
}

TEST_F(Watching, MountTableChangePostsDeviceMessageAfterTheDelay) {
  TempDir dir;
  std::string table = dir.file("mounts");
  std::ofstream(table) << "/dev/sda1 / ext4 rw 0 0\n";
  WatchMountsPath = table.c_str();
  WatchBlockFolder = "/nonexistent/";
  long starts = WatchProgress(WatchDeviceStarts);
  int slot = TrackDevices(FakeView(3), 1);
  EXPECT_EQ(1, slot);
  EXPECT_EQ(slot, TrackDevices(FakeView(3), 1));
  ASSERT_TRUE(WaitProgress(WatchDeviceStarts, starts));  // the first table is read
  long changes = WatchProgress(WatchDeviceChanges);
  std::ofstream(table, std::ios::app) << "/dev/sdb1 /media/stick vfat rw 0 0\n";
  ASSERT_TRUE(WaitProgress(WatchDeviceChanges, changes));
  long changed = ClockMs();
  AdvanceClock(WatchDeviceDelay - 1);
  EXPECT_EQ(0u, PostCount());
  AdvanceClock(1);
  ASSERT_TRUE(WaitPosts(1));
  EXPECT_EQ(1u, PostCount());
  EXPECT_EQ(322u, Posts[0].code);
  EXPECT_EQ(slot, Posts[0].slot);
  EXPECT_EQ(Posts[0].at - changed, WatchDeviceDelay);
  TrackDevices(FakeView(3), 0);
  EXPECT_EQ(0u, System.deviceJob);
  WatchMountsPath = "/proc/self/mounts";
  WatchBlockFolder = "/sys/class/block/";
}
