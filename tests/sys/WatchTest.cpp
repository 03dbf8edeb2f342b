// Device and folder watching: listener slots, one report per registration,
// the mount-table watcher and the folder watcher.
#include <gtest/gtest.h>
#include <unistd.h>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "TempDir.h"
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
  std::chrono::steady_clock::time_point at;
};
std::mutex Mutex;
std::vector<POST> Posts;

int Record(WNDW_LSTN* view, unsigned code, long data1, unsigned data2) {
  std::lock_guard<std::mutex> g(Mutex);
  Posts.push_back({view, code, data1, data2, std::chrono::steady_clock::now()});
  return 1;
}

size_t PostCount() {
  std::lock_guard<std::mutex> g(Mutex);
  return Posts.size();
}

bool WaitPosts(size_t n, int ms) {
  for (int i = 0; i < ms / 20 && PostCount() < n; ++i) usleep(20000);
  return PostCount() >= n;
}

WNDW_LSTN* FakeView(int n) { return reinterpret_cast<WNDW_LSTN*>(0x1000 * n); }

struct Watching : ::testing::Test {
  void SetUp() override {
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
  int slot = TrackFolder(scan, FakeView(7), 1);
  ASSERT_EQ(1, slot);
  usleep(400000);  // the watcher starts on its worker
  std::ofstream(dir.file("a.txt")) << "x";
  ASSERT_TRUE(WaitPosts(1, 3000));
  EXPECT_EQ(323u, Posts[0].code);
  EXPECT_EQ(slot, Posts[0].slot);
  EXPECT_EQ(40u, Posts[0].data2);
  std::ofstream(dir.file("b.txt")) << "y";
  usleep(1200000);
  EXPECT_EQ(1u, PostCount());
  EXPECT_EQ(slot, TrackFolder(scan, FakeView(7), 1));
  std::ofstream(dir.file("c.txt")) << "z";
  EXPECT_TRUE(WaitPosts(2, 3000));
  EXPECT_EQ(-1, TrackFolder(scan, FakeView(7), 0));
  EXPECT_EQ(0u, System.folderJob);
}

TEST_F(Watching, MountTableChangePostsDeviceMessageAfterTheDelay) {
  TempDir dir;
  std::string table = dir.file("mounts");
  std::ofstream(table) << "/dev/sda1 / ext4 rw 0 0\n";
  WatchMountsPath = table.c_str();
  WatchBlockFolder = "/nonexistent/";
  int slot = TrackDevices(FakeView(3), 1);
  EXPECT_EQ(1, slot);
  EXPECT_EQ(slot, TrackDevices(FakeView(3), 1));
  usleep(700000);
  std::ofstream(table, std::ios::app) << "/dev/sdb1 /media/stick vfat rw 0 0\n";
  auto changed = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitPosts(1, 6000));
  EXPECT_EQ(322u, Posts[0].code);
  EXPECT_EQ(slot, Posts[0].slot);
  EXPECT_GE(Posts[0].at - changed, std::chrono::milliseconds(2400));
  TrackDevices(FakeView(3), 0);
  EXPECT_EQ(0u, System.deviceJob);
  WatchMountsPath = "/proc/self/mounts";
  WatchBlockFolder = "/sys/class/block/";
}
