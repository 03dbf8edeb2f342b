// The global data starts the program's browsing store in the data folder and
// ends it, writing the browsing file and stopping the network engine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "RuntimeKit.h"
#include "TempDir.h"
#include "net/BrowsingStore.h"
#include "net/Navigator.h"
#include "net/NetworkEngine.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace {
bool Exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }
}  // namespace

TEST(BrowsingStartup, TheGlobalDataStartsAndEndsTheStoreAndTheEngine) {
  TempDir dir;
  mkdir(dir.file("bin").c_str(), 0755);
  mkdir(dir.file("home").c_str(), 0755);
  setenv("HOME", dir.file("home").c_str(), 1);
  System.executableFolder = TEXT<char16_t>((dir.path() + "/bin/").c_str());
  RegisterBrowsingStartup();

  char* argv[] = {const_cast<char*>("velunor")};
  ASSERT_EQ(1, Global.Configure(1, argv));
  SURF_MNGR& store = BrowsingStore();
  EXPECT_TRUE(store.configured);
  EXPECT_TRUE(store.dataFolder == Global.dataFolder);
  EXPECT_EQ(NetworkEngine().store, &store) << "the engine sends the store's cookies";
  std::string data = dir.file("home/.velunor/");

  // What this run browsed is written at the end; the engine a fetch
  // started is stopped with the store.
  store.Serialize(SURF_READ);
  store.GrantDemand(u"http://example.org/");
  NTWK& engine = NetworkEngine();
  engine.cipherFolder = RuntimeFolder().c_str();
  ASSERT_EQ(1, engine.Configure());
  Global.Terminate();
  EXPECT_FALSE(store.configured);
  EXPECT_FALSE(engine.IsConfigured());
  EXPECT_EQ(0, store.demands.count);
  ASSERT_TRUE(Exists(data + "nvg.hst"));

  // The next run reads it back.
  ASSERT_EQ(1, Global.Configure(1, argv));
  ASSERT_TRUE(store.configured);
  store.Serialize(SURF_READ);
  EXPECT_EQ(1, store.demands.count);
  Global.Terminate();
  EXPECT_FALSE(store.configured);
}
