// Bodies through the engine and the navigator, from a server in the test
// that makes them as it sends them: documents and downloads of any size
// arrive whole or fail, a download shows under its name only when whole,
// cut and stopped transfers are failures, and a failed request is asked
// again at most once.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EngineRig.h"
#include "FileTrees.h"
#include "HttpRequestKit.h"
#include "LoopbackServer.h"
#include "RuntimeKit.h"
#include "TempDir.h"
#include "core/Literals.h"
#include "docs/DocumentRecord.h"
#include "net/BrowsingStore.h"
#include "net/Navigator.h"
#include "net/NetworkEngine.h"
#include "widgets/Globals.h"

namespace {
// The body's byte at an offset: no two nearby blocks alike, so a hole, a
// repeat or a shift anywhere shows.
unsigned char BodyByte(int64_t at) {
  uint64_t x = uint64_t(at) * 0x9E3779B97F4A7C15ull;
  return (unsigned char)((x >> 29) ^ (x >> 47) ^ uint64_t(at >> 20));
}

// One answer of the server to one request.
struct REPLY {
  int64_t announced = -1;  // Content-Length; -1: none (the close ends the body)
  int64_t sent = 0;        // body bytes sent
  const char* type = "application/octet-stream";
  bool answer = true;      // false: the connection closes without a byte
  bool keep = false;       // the connection stays open for the next request
  bool hold = false;       // after the bytes, nothing more until the client goes
  int pauseMs = 0;         // between single bytes of the body
};

// Serves the queued replies in order, one connection at a time, making the
// bodies block by block as they go out.
struct BODY_SERVER : LOOPBACK_SERVER {
  std::mutex m;
  std::deque<REPLY> replies;
  std::vector<std::string> requests;

  void Start() { ASSERT_TRUE(Listen([this](int fd) { Serve(fd); })); }
  void Add(const REPLY& r) {
    std::lock_guard<std::mutex> hold(m);
    replies.push_back(r);
  }
  int Requests() {
    std::lock_guard<std::mutex> hold(m);
    return int(requests.size());
  }
  static bool SendAll(int fd, const char* bytes, size_t n) {
    while (n) {
      ssize_t k = send(fd, bytes, n, MSG_NOSIGNAL);
      if (k <= 0) return false;
      bytes += k;
      n -= size_t(k);
    }
    return true;
  }
  void Serve(int fd) {
    std::string in;
    char buffer[4096];
    for (;;) {
      size_t whole;
      while ((whole = HttpRequestSize(in)) == 0) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return;
        in.append(buffer, size_t(n));
      }
      REPLY r;
      {
        std::lock_guard<std::mutex> hold(m);
        requests.push_back(in.substr(0, whole));
        if (replies.empty()) return;
        r = replies.front();
        replies.pop_front();
      }
      in.erase(0, whole);
      if (!r.answer) return;
      std::string head = std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + r.type + "\r\n";
      if (r.announced >= 0) head += "Content-Length: " + std::to_string(r.announced) + "\r\n";
      head += r.keep ? "\r\n" : "Connection: close\r\n\r\n";
      if (!SendAll(fd, head.data(), head.size())) return;
      std::vector<char> block(1 << 16);
      for (int64_t at = 0; at < r.sent;) {
        size_t n = r.pauseMs ? 1 : size_t(std::min<int64_t>(int64_t(block.size()), r.sent - at));
        for (size_t i = 0; i < n; i++) block[i] = char(BodyByte(at + int64_t(i)));
        if (!SendAll(fd, block.data(), n)) return;
        at += int64_t(n);
        if (r.pauseMs) std::this_thread::sleep_for(std::chrono::milliseconds(r.pauseMs));
      }
      if (r.hold) {
        // Until the client closes its end.
        while (read(fd, buffer, sizeof buffer) > 0) {
        }
        return;
      }
      if (!r.keep) return;
    }
  }
};

// The download forms, counted: a failed transfer opens none.
struct COUNTED_FORMS : SURF_FORMS {
  std::atomic<int> opened{0};
  void RunDownloadDialog(DCMT*) override { opened++; }
  void ChoosePath(const TEXT<char16_t>&) override { opened++; }
  void ShowDiscarded(const TEXT<char>&) override { opened++; }
  void ShowWriteFailure(const TEXT<char16_t>&) override { opened++; }
};

// Waits for a condition (never for a time): false only when it never came
// within a bound far past any machine's pace.
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 60000; i++) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// The file against the body the server made, block by block; the first
// differing offset, the length when it is short or long, or -1 when equal.
int64_t FirstDifference(const std::string& path, int64_t length) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return 0;
  std::vector<unsigned char> block(1 << 20);
  int64_t at = 0;
  size_t n;
  int64_t result = -1;
  while (result < 0 && (n = fread(block.data(), 1, block.size(), f)) > 0) {
    for (size_t i = 0; i < n; i++, at++)
      if (at >= length || block[i] != BodyByte(at)) {
        result = at;
        break;
      }
  }
  fclose(f);
  if (result < 0 && at != length) result = at;
  return result;
}

class ReceptionTest : public ::testing::Test, protected ENGINE_RIG {
protected:
  void SetUp() override {
    store.forms = &forms;
    store.rules = &rules;
    mkdir(dir.file("saved").c_str(), 0700);
    mkdir(dir.file("spool").c_str(), 0700);
    store.spoolFolder = dir.file16("spool").c_str();
    DWNL rule;
    rule.type = u"application/octet-stream bin html";
    rule.handling = DOWNLOAD_SAVE_TO_FOLDER;
    std::string saved = dir.file("saved");
    rule.folder.Load(std::u16string(saved.begin(), saved.end()).c_str());
    rules.AppendItem(&rule);
    navigator.engine = &engine;
    navigator.store = &store;
    server.Start();
    ASSERT_EQ(1, StartEngine(&console));
  }
  void TearDown() override {
    engine.Terminate();
    server.Stop();
    store.Terminate();
  }
  std::string At(const std::string& path) { return "http://127.0.0.1:" + std::to_string(server.port) + path; }
  DCMT* Fetch(const std::string& path, unsigned flags) {
    WURI u;
    u.Configure(At(path).c_str(), nullptr, 0);
    return navigator.FetchDocument(u, 0, flags, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
  }
  // A fetch the cache keeps (no download took it), waited on to its end.
  bool Concluded(DCMT* d) {
    return WaitFor([&] { return engine.IsRequestConcluded(d) != 0; });
  }

  COUNTED_FORMS forms;
  LIST<DWNL> rules;
  CONSOLE_LINES console;
  NVGT navigator;
  BODY_SERVER server;
};

// Past the kept bytes' limit and far past it, by each way a body becomes a
// download: the saved file is the body, byte for byte, and the spool is gone.
TEST_F(ReceptionTest, DownloadsOfAnySizeArriveWhole) {
  struct Case {
    int64_t length;
    bool announced;
    const char* type;
    unsigned flags;
  } cases[] = {
      {(16 << 20) + 1, true, "application/octet-stream", FetchForDisplay},
      {(16 << 20) + 1, false, "application/octet-stream", FetchForDisplay},
      {(16 << 20) + 1, true, "text/html", FetchSaveOnly},
      {100000000, true, "application/octet-stream", FetchForDisplay},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    REPLY r;
    r.announced = c.announced ? c.length : -1;
    r.sent = c.length;
    r.type = c.type;
    server.Add(r);
    std::string name = "d" + std::to_string(n++) + ".bin";
    std::string saved = dir.file("saved/" + name);
    ASSERT_NE(nullptr, Fetch("/" + name, c.flags));
    // The name shows only a whole file: once it is there, it is complete.
    ASSERT_TRUE(WaitFor([&] { return access(saved.c_str(), F_OK) == 0; }));
    store.SettleDownloads();
    EXPECT_EQ(-1, FirstDifference(saved, c.length));
    EXPECT_EQ(std::vector<std::string>{name}, FolderNames(dir.file("saved")));
    EXPECT_TRUE(FolderNames(dir.file("spool")).empty());
    EXPECT_EQ(0, forms.opened.load());
    unlink(saved.c_str());
  }
  EXPECT_EQ(4, server.Requests());
}

// A document shown or read from memory that is larger than memory holds
// fails with a reason; one that fits arrives.
TEST_F(ReceptionTest, ADocumentLargerThanMemoryHoldsFails) {
  REPLY r;
  r.type = "text/plain";
  r.announced = r.sent = (16 << 20) + 1;
  server.Add(r);
  DCMT* d = Fetch("/large.txt", FetchWait15s);
  ASSERT_NE(nullptr, d);
  ASSERT_TRUE(Concluded(d));
  EXPECT_EQ(DocumentFailed, d->state);
  EXPECT_EQ(0, d->bytes.count);
  EXPECT_EQ(std::string(NVGT_TOO_LARGE), std::string(d->failure.data, size_t(d->failure.count)));
  EXPECT_TRUE(console.Has(u"document not loaded"));
  EXPECT_FALSE(console.Has(u"document loaded"));

  r.announced = r.sent = 16 << 20;
  r.sent--;
  r.announced--;
  server.Add(r);
  d = Fetch("/fits.txt", FetchWait15s);
  ASSERT_NE(nullptr, d);
  ASSERT_TRUE(Concluded(d));
  EXPECT_EQ(DocumentComplete, d->state);
  ASSERT_EQ(r.sent, d->bytes.count);
  int64_t bad = -1;
  for (int64_t i = 0; i < d->bytes.count && bad < 0; i++)
    if (d->bytes.data[i] != BodyByte(i)) bad = i;
  EXPECT_EQ(-1, bad);
}

// A body the server cuts short, or whose chunks stop, fails: nothing is
// saved, no form asks about it, nothing stays in the spool, and it is asked
// for once. A slow body is waited for.
TEST_F(ReceptionTest, CutTransfersFailAndSlowOnesArrive) {
  struct Case {
    REPLY reply;
    bool whole;
  } cases[] = {
      {{1000, 14}, false},
      {{(16 << 20) + 1, 5 << 20}, false},
      {{5, 5, "application/octet-stream", true, false, false, 150}, true},
      {{-1, 5, "application/octet-stream", true, false, false, 150}, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    int before = server.Requests();
    server.Add(c.reply);
    std::string name = "c" + std::to_string(n++) + ".bin";
    DCMT* d = Fetch("/" + name, FetchForDisplay);
    ASSERT_NE(nullptr, d);
    if (c.whole) {
      std::string saved = dir.file("saved/" + name);
      ASSERT_TRUE(WaitFor([&] { return access(saved.c_str(), F_OK) == 0; }));
      store.SettleDownloads();
      EXPECT_EQ(-1, FirstDifference(saved, c.reply.sent));
      unlink(saved.c_str());
    } else {
      ASSERT_TRUE(Concluded(d));
      store.SettleDownloads();
      EXPECT_EQ(DocumentFailed, d->state);
      EXPECT_TRUE(FolderNames(dir.file("saved")).empty());
    }
    EXPECT_TRUE(FolderNames(dir.file("spool")).empty());
    EXPECT_EQ(0, forms.opened.load());
    EXPECT_EQ(before + 1, server.Requests());
  }
}

// A transfer stopped while its body arrives, by its document's cancel or by
// the engine's end, is no download and leaves no file.
TEST_F(ReceptionTest, AStoppedTransferLeavesNoFile) {
  for (bool wholeEngine : {false, true}) {
    SCOPED_TRACE(wholeEngine);
    REPLY r;
    r.announced = 1000;
    r.sent = 14;
    r.hold = true;
    server.Add(r);
    DCMT* d = Fetch(wholeEngine ? "/engine.bin" : "/cancel.bin", FetchForDisplay);
    ASSERT_NE(nullptr, d);
    ASSERT_TRUE(WaitFor([&] { return d->ReceivedSize() == 14; }));
    if (wholeEngine) {
      engine.Terminate();
    } else {
      NVGT::CancelCacheDocument(d, &engine);
      ASSERT_TRUE(Concluded(d));
    }
    store.SettleDownloads();
    EXPECT_NE(DocumentComplete, d->state);
    EXPECT_EQ(0, forms.opened.load());
    EXPECT_TRUE(FolderNames(dir.file("saved")).empty());
    EXPECT_FALSE(console.Has(u"document loaded"));
    navigator.DeleteCache();
    EXPECT_TRUE(FolderNames(dir.file("spool")).empty());
  }
}

// A request is asked again once, and only when it failed on a connection
// that served an earlier one before any byte of its answer came.
TEST_F(ReceptionTest, AFailedRequestIsAskedAgainAtMostOnce) {
  REPLY kept;
  kept.type = "text/plain";
  kept.announced = kept.sent = 10;
  kept.keep = true;
  REPLY silent;
  silent.answer = false;
  REPLY cut = kept;
  cut.announced = 100;
  cut.keep = false;
  struct Case {
    const char* name;
    std::vector<REPLY> second;  // the replies to the request on the reused connection
    int requests;               // the second fetch's requests
    bool arrives;
  } cases[] = {
      {"closed before an answer, then answered", {silent, kept}, 2, true},
      {"closed before an answer twice", {silent, silent}, 2, false},
      {"cut after part of an answer", {cut}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.Add(kept);
    DCMT* first = Fetch(std::string("/first-") + c.name[0], FetchWait15s);
    ASSERT_NE(nullptr, first);
    ASSERT_TRUE(Concluded(first));
    ASSERT_EQ(DocumentComplete, first->state);
    int before = server.Requests();
    for (const REPLY& r : c.second) server.Add(r);
    DCMT* d = Fetch(std::string("/second-") + c.name[0], FetchWait15s);
    ASSERT_NE(nullptr, d);
    ASSERT_TRUE(Concluded(d));
    EXPECT_EQ(c.arrives ? DocumentComplete : DocumentFailed, d->state);
    EXPECT_EQ(c.requests, server.Requests() - before);
    // What the server did not use goes before the next case.
    std::lock_guard<std::mutex> hold(server.m);
    server.replies.clear();
  }
  // On a new connection nothing is asked again.
  int before = server.Requests();
  REPLY closing = silent;
  server.Add(closing);
  server.Add(kept);
  engine.Terminate();
  ASSERT_EQ(1, engine.Configure());
  DCMT* d = Fetch("/fresh", FetchWait15s);
  ASSERT_NE(nullptr, d);
  ASSERT_TRUE(Concluded(d));
  EXPECT_EQ(DocumentFailed, d->state);
  EXPECT_EQ(1, server.Requests() - before);
}
}  // namespace
