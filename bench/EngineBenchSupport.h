// What the network benchmarks share: the network engine over a browsing
// store in a temporary folder, with the OpenSSL binding nginx's folder (or
// its own) lays out, and a navigator that only counts what it receives.
#pragma once
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "NginxPeer.h"
#include "docs/DocumentRecord.h"
#include "net/BrowsingStore.h"
#include "net/Navigator.h"
#include "net/NetworkEngine.h"

namespace NorvakBench {

using Clock = std::chrono::steady_clock;

// The navigator's side: counts the bytes and the ends, and notes when the
// first byte of the latest request came. The waiting caller is told after
// the count is let go, so that it does not wake only to wait for it.
struct SINK : NVGT {
  std::mutex m;
  std::condition_variable changed;
  int64_t bytes = 0;
  int finals = 0;
  std::atomic<int> ends{0};  // finals, read without the lock
  bool first = false;
  Clock::time_point firstAt;

  void OnReception(HTRequest*, DCMT*, const unsigned char* data, long length, int final) override {
    {
      std::lock_guard<std::mutex> hold(m);
      if (data && length > 0) {
        bytes += length;
        if (!first) first = true, firstAt = Clock::now();
      }
      if (final) finals++, ends.store(finals, std::memory_order_release);
    }
    if (final) changed.notify_all();
  }
  int CanRedirect(DCMT*, const WURI&, const WURI&, const TEXT<char>&, const TEXT<char>&) override { return 1; }
  // Waits for an end after the `seen` ones (the lock held): looked for
  // awake a few tens of microseconds first, as a busy caller would,
  // yielding the processor between looks, then asleep.
  void AwaitEnd(std::unique_lock<std::mutex>& hold, int seen) {
    hold.unlock();
    const auto until = Clock::now() + std::chrono::microseconds(50);
    while (ends.load(std::memory_order_acquire) == seen && Clock::now() < until) {
      sched_yield();
    }
    hold.lock();
    if (finals == seen) changed.wait_for(hold, std::chrono::seconds(20));
  }
  DCMT* FindCacheDocument(PAGE*, const WURI&) override { return nullptr; }
  int FindStorage(DCMT*) override { return 0; }
};

// The engine over a browsing store in a folder of its own.
struct ENGINE {
  std::string folder;
  SURF_MNGR store;
  NTWK engine;
  std::string cipherFolder;

  bool Start(const NGINX& server) { return Start(server.folder + "/"); }
  // With the OpenSSL binding laid out in the engine's own folder.
  bool Start() {
    if (!MakeFolder() || mkdir((folder + "/lib").c_str(), 0700) != 0 || !LayOpenSslLibraries(folder)) return false;
    return Start(folder + "/");
  }
  bool Start(const std::string& libraryRoot) {
    if (folder.empty() && !MakeFolder()) return false;
    std::u16string wide(folder.begin(), folder.end());
    store.Configure(wide.c_str());
    cipherFolder = libraryRoot;
    engine.cipherFolder = cipherFolder.c_str();
    engine.store = &store;
    return engine.Configure() == 1;
  }
  bool MakeFolder() {
    char pattern[] = "/tmp/velunor-engine-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    folder = pattern;
    return true;
  }
  void Stop() {
    // Every request retired before its document goes.
    for (int i = 0; i < 20000 && engine.LayRequestCount(); i++) usleep(1000);
    engine.Terminate();
    store.Terminate();
    system(("rm -rf " + folder).c_str());
  }
};

// A document of the address whose receptions go to the navigator.
inline std::unique_ptr<DCMT> Document(NVGT& navigator, const std::string& address) {
  auto d = std::make_unique<DCMT>();
  WURI u;
  u.Configure(address.c_str(), nullptr, 0);
  d->Configure(u, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
  d->navigator = &navigator;
  return d;
}

}  // namespace NorvakBench
