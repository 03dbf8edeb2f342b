// The cache store: sizes, freshness, the index on disk, the lock, the writer
// and the before filter, in a temporary folder on a clock the test sets.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "HTAssoc.h"
#include "HTCache.h"
#include "HTLib.h"
#include "HTMethod.h"
#include "HTNet.h"
#include "HTProtocol.h"
#include "HttpServer.h"
#include "PollLoop.h"
#include "StreamSupport.h"
#include "HTRequest.h"
#include "HTResponse.h"
#include "HTStream.h"
#include "HTUtils.h"

namespace {
// The cache's clock never moves, so expiry times can be compared exactly, and an entry turns stale
// only when a test sets its expires field behind this value.
constexpr int64_t kNow = 1700000000;
int64_t TestClock() { return kNow; }

// Returns the whole file as bytes. A file that cannot be opened gives an empty string, not an
// error, so a check that some text is absent proves something only beside one that the file has
// its content.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test a started library, a cache clock fixed at kNow, an empty folder and one blank
// request and response. The cache itself is not started: tests that need files on disk call Init,
// while those on sizes, expiry and freshness work in memory alone.
class CacheTest : public ::testing::Test {
protected:
  void SetUp() override {
    HTLibInit(0);
    HTCache_setClock(TestClock);
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/cachetestXXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder = name;
    request = HTRequest_new();
    response = HTResponse_new();
  }
  // The cache's entries, size limit and clock are global to the process, so whatever a test
  // changed is put back here for the next one. The folder goes last, after the cache has been shut
  // down and its entries dropped.
  void TearDown() override {
    HTCacheTerminate();
    HTCache_deleteAll();
    HTCacheMode_setMaxSize(20);
    HTRequest_delete(request);
    HTResponse_delete(response);
    HTCache_setClock(nullptr);
    HTLibTerminate();
    std::string command = "rm -rf " + folder;
    EXPECT_EQ(system(command.c_str()), 0);
  }
  // The assertion returns from this helper only. When the start fails the test is marked as failed
  // but its body still runs on.
  void Init() { ASSERT_EQ(HTCacheInit(("file:" + folder + "/cache").c_str(), 10), 1); }
  std::string folder;
  HTRequest* request = nullptr;
  HTResponse* response = nullptr;
};
}  // namespace

TEST_F(CacheTest, SizesHaveAFloorAndATenthForFoldersAndCollection) {
  // 3 is below the floor of 5, so the total is 5 * 1048576 = 5242880 bytes, and the folder share
  // and collection buffer are a tenth of that, 524288 each.
  HTCacheMode_setMaxSize(3);
  EXPECT_EQ(HTCacheMode_totalSize(), 5242880);
  EXPECT_EQ(HTCacheMode_folderSize(), 524288);
  EXPECT_EQ(HTCacheMode_gcBuffer(), 524288);
  EXPECT_EQ(HTCacheMode_maxSize(), 5);
  // Above the floor the number is taken as it is, in units of 1048576 bytes.
  HTCacheMode_setMaxSize(30);
  EXPECT_EQ(HTCacheMode_totalSize(), 30 * 1048576);
}

TEST_F(CacheTest, ExpiryComesFromMaxAgeExpiresOrTheLastModification) {
  // D lies 100 seconds before the clock, so a lifetime counted from the response's date gives
  // another result than one counted from now.
  const int64_t D = kNow - 100, day = 86400;
  // One response per row, with -1 for a header that is absent. Age is taken off max-age (60 - 10 =
  // 50) and a negative age counts as zero. A modification 40 days before the date gives 10 days, a
  // quarter of it, while one an hour before gives a full day as the least. With neither a date nor
  // a lifetime the entry gets one day from the clock.
  struct CASE {
    int64_t maxAge, age, expires, lastModified, date;
    int64_t expected;
  } cases[] = {
      {60, 10, -1, -1, D, D + 50},
      {60, -5, -1, -1, D, D + 60},
      {-1, 0, D + 7, -1, D, D + 7},
      {-1, 0, -1, D - 40 * day, D, D + 10 * day},
      {-1, 0, -1, D - 3600, D, D + day},
      {-1, 0, -1, -1, 0, kNow + day},
  };
  for (const CASE& c : cases) {
    HTResponse* r = HTResponse_new();
    // Left out for -1, so that the row falls through to Expires or the last modification.
    if (c.maxAge >= 0) HTResponse_addCacheControl(r, "max-age", std::to_string(c.maxAge).c_str());
    HTResponse_setAge(r, c.age);
    HTResponse_setExpires(r, c.expires);
    HTResponse_setLastModified(r, c.lastModified);
    HTResponse_setDate(r, c.date);
    // All rows use the same address and no entry is dropped in between, so each call must work out
    // the expiry anew from the response it is given.
    HTCache* e = HTCache_new(request, r, "http://h/x");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->expires, c.expected) << c.maxAge << " " << c.lastModified;
    HTResponse_delete(r);
  }
}

TEST_F(CacheTest, FreshnessFollowsTheEntryAndTheRequest) {
  HTCache* e = HTCache_new(request, response, "http://h/fresh");
  ASSERT_NE(e, nullptr);
  // Set by hand, so the cases below depend on exactly 100 seconds of remaining life and not on how
  // the expiry was derived.
  e->expires = kNow + 100;
  EXPECT_EQ(HTCache_isFresh(e, request), HT_CACHE_OK);
  // No entry at all is answered with a flush, so a caller can pass on the result of a failed
  // lookup.
  EXPECT_EQ(HTCache_isFresh(nullptr, request), HT_CACHE_FLUSH);
  // Request directives weighed against the 100 seconds left: min-fresh 200 asks for more than
  // there is and forces validation, min-fresh 50 is met, and max-stale 0 takes nothing from an
  // entry that is still fresh.
  struct CASE {
    const char* directive;
    const char* value;
    int mode;
  } cases[] = {{"max-age", "1000", HT_CACHE_VALIDATE}, {"min-fresh", "200", HT_CACHE_VALIDATE},
               {"min-fresh", "50", HT_CACHE_OK},       {"max-stale", "0", HT_CACHE_OK}};
  for (const CASE& c : cases) {
    HTRequest* r = HTRequest_new();
    HTRequest_addCacheControl(r, c.directive, c.value);
    EXPECT_EQ(HTCache_isFresh(e, r), c.mode) << c.directive << " " << c.value;
    HTRequest_delete(r);
  }
  // Now 100 seconds past its expiry. A request that accepts 50 seconds of staleness is still not
  // satisfied, so both checks ask for validation.
  e->expires = kNow - 100;
  EXPECT_EQ(HTCache_isFresh(e, request), HT_CACHE_VALIDATE);
  HTRequest* stale = HTRequest_new();
  HTRequest_addCacheControl(stale, "max-stale", "50");
  EXPECT_EQ(HTCache_isFresh(e, stale), HT_CACHE_VALIDATE);
  HTRequest_delete(stale);
  e->mustRevalidate = 1;
  EXPECT_EQ(HTCache_isFresh(e, request), HT_CACHE_VALIDATE);
  // Being partial outranks being stale: the same expired entry now asks for its missing range
  // instead of a plain validation.
  e->range = 1;
  EXPECT_EQ(HTCache_isFresh(e, request), HT_CACHE_RANGE_VALIDATE);
}

TEST_F(CacheTest, AnIndexWrittenAndReadBackHoldsTheSameEntries) {
  Init();
  struct stat s;
  ASSERT_EQ(stat((folder + "/cache").c_str(), &s), 0);
  // The cache folder is open to its owner only, because stored bodies may be private to the user.
  EXPECT_EQ(s.st_mode & 0777, 0700u);
  // Two addresses of one bucket and one elsewhere.
  const char* addresses[] = {"http://h/a", "http://h/b", "http://other/c"};
  for (const char* a : addresses) {
    HTCache* e = HTCache_new(request, response, a);
    ASSERT_NE(e, nullptr);
    // Hits and tag are derived from the address, so a record read back under the wrong address or
    // with shifted fields shows up in the comparisons below.
    e->hits = int(strlen(a));
    e->size = 10;
    e->etag = std::string("\"") + a + "\"";
  }
  HTCache_setSize(HTCache_find("http://h/a", nullptr), 10, 0);
  HTCache* first = HTCache_find("http://h/a", nullptr);
  ASSERT_EQ(HTCacheIndex_store(), 1);
  // Copied out because first must not be used once deleteAll has dropped the entries. The name is
  // needed later to show that the index leads back to the same body file.
  std::string saved = first->cachename;
  HTCache_deleteAll();
  // Memory has to be empty here, or the entries found after reading could be the old ones and not
  // those from the index.
  EXPECT_EQ(HTCache_count(), 0);
  ASSERT_EQ(HTCacheIndex_read(), 1);
  EXPECT_EQ(HTCache_count(), 3);
  for (const char* a : addresses) {
    HTCache* e = HTCache_find(a, nullptr);
    ASSERT_NE(e, nullptr) << a;
    EXPECT_EQ(e->hits, int(strlen(a)));
    EXPECT_EQ(e->size, 10);
    EXPECT_EQ(e->etag, std::string("\"") + a + "\"");
    EXPECT_EQ(e->hash, HTCache_hash(a));
  }
  EXPECT_EQ(HTCache_find("http://h/a", nullptr)->cachename, saved);
  // Three records of 10 bytes each: reading the index also restores the total that the size limit
  // is measured against.
  EXPECT_EQ(HTCacheMode_contentSize(), 30);
  // A record with an over-long text ends the reading.
  std::string index = Read(folder + "/cache/.index");
  index[41] = char(0x10);  // the first address over 4096 bytes
  // The temporary stream is closed at the end of this statement, so the changed index is fully on
  // disk before it is read.
  std::ofstream(folder + "/cache/.index", std::ios::binary) << index;
  HTCache_deleteAll();
  // Reading still reports success. The damaged record is the first one, so no entry comes before
  // it and the good records behind it are not reached.
  ASSERT_EQ(HTCacheIndex_read(), 1);
  EXPECT_EQ(HTCache_count(), 0);
}

TEST_F(CacheTest, ASecondProcessFindsTheCacheLocked) {
  Init();
  std::string lock = folder + "/cache/.lock";
  // The lock file holds the owner's process number as text, which is how a later start can tell
  // who has the cache.
  EXPECT_EQ(std::stoi(Read(lock)), int(getpid()));
  EXPECT_EQ(HTCache_getSingleUserLock((folder + "/cache/").c_str()), 0);  // held already
  // A regular shutdown removes the lock file; otherwise the next start would find a lock left
  // behind.
  HTCacheTerminate();
  EXPECT_NE(access(lock.c_str(), F_OK), 0);
  // Another live process wrote the lock today.
  HTCache_setClock(nullptr);
  // Process 1 is always running on a Unix system, so the lock names a live owner other than this
  // process. The file gets its time from the system, which is why the fixed clock was taken out
  // first.
  std::ofstream(lock) << "1\n";
  EXPECT_EQ(HTCacheInit(("file:" + folder + "/cache").c_str(), 10), 0);
}

TEST_F(CacheTest, TheWriterKeepsBodiesUpToTheLimitAndNoCookies) {
  Init();
  HTRequest_setNominalAddress(request, "http://h/page");
  // One byte over the limit is refused up front by the announced length, before any stream is
  // made. With -1 the length is unknown and the writer is handed out.
  HTResponse_setLength(response, HT_CACHE_MAX_ENTRY + 1);
  EXPECT_EQ(HTCacheWriter(request, response, 0), nullptr);
  HTResponse_setLength(response, -1);
  HTResponse_addHeader(response, "content-type", "text/plain");
  // Neither of these two headers may reach the disk: a cookie belongs to one exchange with one
  // user, and connection describes only the link it came over.
  HTResponse_addHeader(response, "set-cookie", "session=secret");
  HTResponse_addHeader(response, "connection", "close");
  HTStream* w = HTCacheWriter(request, response, 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(HTStream_write(w, "hello ", 6), HT_OK);
  EXPECT_EQ(HTStream_write(w, "world", 5), HT_OK);
  HTCache* e = HTCache_find("http://h/page", nullptr);
  ASSERT_NE(e, nullptr);
  // While the writer is open the entry is held by the request that fills it. Closing releases it,
  // which the check after the close confirms.
  EXPECT_EQ(e->lock, request);
  EXPECT_EQ(HTStream_close(w, HT_CLOSE_NORMAL), HT_OK);
  EXPECT_EQ(e->lock, nullptr);
  EXPECT_EQ(e->range, 0);
  EXPECT_EQ(e->size, 11);
  EXPECT_EQ(Read(e->cachename), "hello world");
  // The headers lie beside the body in a file of the same name with .meta added, one per line with
  // the name in lower case.
  std::string meta = Read(e->cachename + ".meta");
  EXPECT_NE(meta.find("content-type: text/plain\n"), std::string::npos) << meta;
  EXPECT_EQ(meta.find("secret"), std::string::npos) << meta;
  EXPECT_EQ(meta.find("connection"), std::string::npos) << meta;
  // An aborted transfer leaves a partial entry of what was written.
  w = HTCacheWriter(request, response, 0);
  ASSERT_NE(w, nullptr);
  HTStream_write(w, "par", 3);
  HTStream_close(w, HT_CLOSE_ABORT);
  // The second writer reused the entry of the same address, so e is still the right pointer. The
  // size is 3, not 11 + 3: a new transfer replaces the old body.
  EXPECT_EQ(e->range, 1);
  EXPECT_EQ(e->size, 3);
}

TEST_F(CacheTest, APartialEntryAsksForTheRestWithIfRange) {
  Init();
  HTRequest_setNominalAddress(request, "http://h/big");
  HTStream* w = HTCacheWriter(request, response, 0);
  ASSERT_NE(w, nullptr);
  std::string part(1000, 'p');
  HTStream_write(w, part.data(), int(part.size()));
  HTStream_close(w, HT_CLOSE_ABORT);
  HTCache* e = HTCache_find("http://h/big", nullptr);
  // The stored response had no tag, so one is put in by hand. If-Range needs something that
  // identifies the version the first 1000 bytes came from.
  e->etag = "\"v1\"";
  HTRequest* again = HTRequest_new();
  HTRequest_setMethod(again, METHOD_GET);
  HTRequest_setNominalAddress(again, "http://h/big");
  // The filter lets the request go on to the server but changes it first: bytes 0 to 999 are on
  // disk, so it asks for 1000 onwards, and If-Range makes the server send the whole body if the
  // version has changed.
  EXPECT_EQ(HTCacheFilter(again, nullptr, 0), HT_FILTER_GO_ON);
  EXPECT_EQ(HTRequest_reloadMode(again), HT_CACHE_RANGE_VALIDATE);
  const char* range = HTAssocList_findObject(HTRequest_range(again), "bytes");
  ASSERT_NE(range, nullptr);
  EXPECT_STREQ(range, "1000-");
  EXPECT_TRUE(HTRequest_rqHd(again) & HT_C_IF_RANGE);
  EXPECT_STREQ(HTRequest_etag(again), "\"v1\"");
  EXPECT_EQ(e->lock, again);
  // The filter gave the entry to this request. It has to be released before the request is
  // deleted, or the entry would keep a pointer to freed memory.
  HTCache_unlock(e);
  HTRequest_delete(again);
}

TEST_F(CacheTest, AFreshEntryIsServedFromItsFileAndAnUnreadableOneRemoved) {
  Init();
  HTRequest_setNominalAddress(request, "http://h/doc");
  // An hour of life from max-age, so under the fixed clock the entry is still fresh when the
  // filter looks at it.
  HTResponse_addCacheControl(response, "max-age", "3600");
  HTStream* w = HTCacheWriter(request, response, 0);
  ASSERT_NE(w, nullptr);
  HTStream_write(w, "doc", 3);
  HTStream_close(w, HT_CLOSE_NORMAL);
  HTCache* e = HTCache_find("http://h/doc", nullptr);
  HTRequest* get = HTRequest_new();
  HTRequest_setMethod(get, METHOD_GET);
  HTRequest_setNominalAddress(get, "http://h/doc");
  HTCacheFilter(get, nullptr, 0);
  EXPECT_EQ(HTRequest_reloadMode(get), HT_CACHE_OK);
  // A hit is served by rewriting the physical address to the cache scheme. Searching backwards
  // from position 0 makes this a test of the prefix.
  EXPECT_EQ(std::string(HTRequest_physicalAddress(get)).rfind("cache:", 0), 0u);
  EXPECT_EQ(e->hits, 1);
  // The body stays in place and only the header file goes. An entry without its headers cannot be
  // served, so the filter drops it and reports a cache error.
  unlink((e->cachename + ".meta").c_str());
  HTRequest* broken = HTRequest_new();
  HTRequest_setMethod(broken, METHOD_GET);
  HTRequest_setNominalAddress(broken, "http://h/doc");
  HTCacheFilter(broken, nullptr, 0);
  EXPECT_EQ(HTRequest_reloadMode(broken), HT_CACHE_ERROR);
  // The filter removed the entry, so e must not be used from here on.
  EXPECT_EQ(HTCache_find("http://h/doc", nullptr), nullptr);
  HTRequest_delete(get);
  HTRequest_delete(broken);
}

TEST_F(CacheTest, RemovingEverythingSparesWhatAWriterHolds) {
  Init();
  HTRequest_setNominalAddress(request, "http://h/kept");
  // This writer stays open across the removal below, which keeps its entry locked. The second one
  // is closed at once and so leaves an entry that may be removed.
  HTStream* w = HTCacheWriter(request, response, 0);
  ASSERT_NE(w, nullptr);
  HTRequest* other = HTRequest_new();
  HTRequest_setNominalAddress(other, "http://h/gone");
  HTStream* done = HTCacheWriter(other, response, 0);
  HTStream_write(done, "x", 1);
  HTStream_close(done, HT_CLOSE_NORMAL);
  // Copied before the removal, since afterwards there is no entry left to ask for the name of the
  // file that should be gone.
  std::string gone = HTCache_find("http://h/gone", nullptr)->cachename;
  EXPECT_EQ(HTCache_removeAll(), 1);
  EXPECT_EQ(HTCache_find("http://h/gone", nullptr), nullptr);
  EXPECT_NE(access(gone.c_str(), F_OK), 0);
  ASSERT_NE(HTCache_find("http://h/kept", nullptr), nullptr);
  // Even dropped from memory, the held entry lives until its writer closes.
  HTCache_deleteAll();
  EXPECT_EQ(HTStream_write(w, "late", 4), HT_OK);
  EXPECT_EQ(HTStream_close(w, HT_CLOSE_NORMAL), HT_OK);
  HTRequest_delete(other);
}

TEST_F(CacheTest, TheLoaderServesStoredBodiesUnderTheRootOnly) {
  LOOP loop;
  HTSetEventManager(&loop, LOOP::Resolve, LOOP::Register, LOOP::Unregister);
  HTNet_addAfter(Completion, nullptr, nullptr, HT_ALL, HT_FILTER_LAST);
  // Runs one request to its end. The RESULT travels as the request's context and its body as the
  // input stream; both belong to the caller, so they are detached before the request is deleted.
  auto load = [&](const std::string& address, RESULT* result) {
    HTRequest* r = HTRequest_new();
    HTRequest_setContext(r, result);
    HTRequest_setInputStream(r, result->body.stream());
    HTRequest_setNominalAddress(r, address.c_str());
    EXPECT_EQ(HTLaunch(r, 0), 1);
    EXPECT_TRUE(loop.RunUntil([&] { return result->done; }));
    HTRequest_setContext(r, nullptr);
    HTRequest_setInputStream(r, nullptr);
    HTRequest_delete(r);
    return result->status;
  };
  // Not started: nothing is served.
  std::ofstream(folder + "/outside") << "secret";
  // With a header file beside it, this looks just like a stored entry. Only its place outside the
  // cache folder can be the reason for refusing it.
  std::ofstream(folder + "/outside.meta") << "content-type: text/plain\n\n";
  RESULT before;
  EXPECT_EQ(load("cache://localhost" + folder + "/outside", &before), HT_ERROR);
  Init();
  HTRequest_setNominalAddress(request, "http://h/stored");
  HTResponse_addHeader(response, "content-type", "text/plain");
  HTStream* w = HTCacheWriter(request, response, 0);
  ASSERT_NE(w, nullptr);
  HTStream_write(w, "stored body", 11);
  HTStream_close(w, HT_CLOSE_NORMAL);
  // The string returned is the caller's and is released with free below.
  char* address = HTCache_URL(HTCache_find("http://h/stored", nullptr));
  ASSERT_NE(address, nullptr);
  RESULT served;
  EXPECT_EQ(load(address, &served), HT_CACHE_SERVED);
  EXPECT_EQ(served.body.data, "stored body");
  free(address);
  // The first file lies next to the root. The second begins with the root's path but climbs out
  // through the dots, so comparing the start of the path is not enough. The third is under the
  // root but does not exist. In each case the target must receive no bytes.
  struct CASE {
    std::string address;
    int status;
  } cases[] = {
      {"cache://localhost" + folder + "/outside", HT_ERROR},
      {"cache://localhost" + folder + "/cache/../outside", HT_ERROR},
      {"cache://localhost" + folder + "/cache/missing", HT_ERROR},
  };
  for (const CASE& c : cases) {
    RESULT result;
    EXPECT_EQ(load(c.address, &result), c.status) << c.address;
    EXPECT_EQ(result.body.data, "") << c.address;
  }
  // Creates a file of no bytes under the root. It is told apart from a refused or missing one by
  // its own status.
  std::ofstream(folder + "/cache/empty");
  RESULT empty;
  EXPECT_EQ(load("cache://localhost" + folder + "/cache/empty", &empty), HT_NO_DATA);
  HTSetEventManager(&loop, BaseResolve, BaseRegister, BaseUnregister);
}

TEST_F(CacheTest, TheTeeKeepsEachTakenByteOnce) {
  Init();
  HTRequest_setNominalAddress(request, "http://h/tee");
  HTResponse_setCachable(response, HT_CACHE_ALL);
  COLLECTOR target;
  // The target's answers to the three writes below, in order: it takes the first, refuses the
  // second and takes the repeat.
  target.answers = {HT_OK, HT_WOULD_BLOCK, HT_OK};
  HTStream* tee = HTCacheTee(request, response, target.stream(), 0);
  ASSERT_NE(tee, nullptr);
  // Getting the target itself back would mean that nothing is being stored, and the rest of the
  // test would have no file to look at.
  ASSERT_NE(tee, target.stream());
  EXPECT_EQ(HTStream_write(tee, "one ", 4), HT_OK);
  // Not taken: the same bytes come again and reach the file once.
  EXPECT_EQ(HTStream_write(tee, "two", 3), HT_WOULD_BLOCK);
  EXPECT_EQ(HTStream_write(tee, "two", 3), HT_OK);
  HTCache* e = HTCache_find("http://h/tee", nullptr);
  ASSERT_NE(e, nullptr);
  std::string file = e->cachename;
  EXPECT_EQ(HTStream_close(tee, HT_CLOSE_NORMAL), HT_OK);
  EXPECT_EQ(target.data, "one two");
  EXPECT_EQ(target.closes, 1);
  // 4 + 3 = 7 bytes. Had the refused write gone to the file as well, it would hold \"one twotwo\",
  // 10 bytes, and no longer match what the target got.
  EXPECT_EQ(Read(file), "one two");
  EXPECT_EQ(e->size, 7);
  EXPECT_EQ(e->range, 0);
  EXPECT_EQ(e->lock, nullptr);
}

namespace {
// Runs the cache with real HTTP exchanges against a server on the loopback address, which answers
// with the replies a test has queued. Requests are kept until TearDown, because a connection may
// outlive the Get that used it.
class CacheLoopbackTest : public CacheTest {
protected:
  // The base class goes first because it starts the library on which the loop, the filter and the
  // clock are then set. Only the library's clock is replaced here; the cache stays on kNow.
  void SetUp() override {
    CacheTest::SetUp();
    HTLib_setClock(LOOP::Clock);
    HTSetEventManager(&loop, LOOP::Resolve, LOOP::Register, LOOP::Unregister);
    HTNet_addAfter(Completion, nullptr, nullptr, HT_ALL, HT_FILTER_LAST);
    server.Start();
  }
  // The order matters. The RESULT objects were locals of the test and are gone by now, so requests
  // let go of them before the library ends and closes its connections. The requests themselves are
  // deleted only after that, when no connection can refer to them.
  void TearDown() override {
    for (HTRequest* r : requests) {
      HTRequest_setContext(r, nullptr);
      HTRequest_setInputStream(r, nullptr);
    }
    CacheTest::TearDown();  // ends the library, closing the connections
    server.Stop();
    for (HTRequest* r : requests) HTRequest_delete(r);
    HTProtocol_deleteAllLoads();
    HTLib_setClock(nullptr);
    HTSetEventManager(&loop, BaseResolve, BaseRegister, BaseUnregister);
  }
  std::string Address(const std::string& path) { return "http://127.0.0.1:" + std::to_string(server.port) + path; }
  // Launches a GET and runs the loop until the result is marked as done. The result must outlive
  // the call, since the request keeps pointing to it until TearDown.
  int Get(const std::string& path, RESULT* result) {
    HTRequest* r = HTRequest_new();
    requests.push_back(r);
    HTRequest_setContext(r, result);
    HTRequest_setMethod(r, METHOD_GET);
    HTRequest_setInputStream(r, result->body.stream());
    HTRequest_setNominalAddress(r, Address(path).c_str());
    EXPECT_EQ(HTLaunch(r, 0), 1);
    EXPECT_TRUE(loop.RunUntil([&] { return result->done; }));
    return result->status;
  }
  // A partial entry of `head` stored for the path.
  HTCache* StorePartial(const std::string& path, const std::string& head) {
    HTRequest_setNominalAddress(request, Address(path).c_str());
    HTResponse_addHeader(response, "content-type", "text/plain");
    // The tag is given without its quotes; the request for the rest carries it as \"v1\" in
    // quotes.
    HTResponse_setEtag(response, "v1");
    HTStream* w = HTCacheWriter(request, response, 0);
    EXPECT_NE(w, nullptr);
    HTStream_write(w, head.data(), int(head.size()));
    // Closing with an abort is what marks the entry as partial, with the length of head as its
    // size.
    HTStream_close(w, HT_CLOSE_ABORT);
    return HTCache_find(Address(path).c_str(), nullptr);
  }
  LOOP loop;
  HTTP_SERVER server;
  std::vector<HTRequest*> requests;
};
}  // namespace

TEST_F(CacheLoopbackTest, ACachableBodyIsKeptAsTheTransferDecodedEntity) {
  Init();
  // The chunks of 6 and 5 bytes decode to the 11 bytes expected in the file, and max-age lets the
  // second Get be answered without the server.
  server.Add({"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n"
              "Cache-Control: max-age=600\r\nSet-Cookie: s=1\r\n\r\n"
              "6\r\nhello \r\n5\r\nworld\r\n0\r\n\r\n",
              {40, 95, 101},
              false});
  RESULT result;
  EXPECT_EQ(Get("/page", &result), HT_LOADED);
  EXPECT_EQ(result.body.data, "hello world");
  HTCache* e = HTCache_find(Address("/page").c_str(), nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(Read(e->cachename), "hello world");
  EXPECT_EQ(e->size, 11);
  EXPECT_EQ(e->range, 0);
  EXPECT_EQ(e->lock, nullptr);
  std::string meta = Read(e->cachename + ".meta");
  // The file holds the decoded body, so keeping this header would make a reader look for chunk
  // framing that is no longer there.
  EXPECT_EQ(meta.find("transfer-encoding"), std::string::npos) << meta;
  EXPECT_EQ(meta.find("s=1"), std::string::npos) << meta;
  // Served again from the file, without asking the server.
  RESULT again;
  EXPECT_EQ(Get("/page", &again), HT_CACHE_SERVED);
  EXPECT_EQ(again.body.data, "hello world");
  // Still the one request of the first Get, which shows that the second never reached the server.
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(CacheLoopbackTest, APartialAnswerJoinsTheStoredHeadOrFails) {
  Init();
  std::string head(1000, 'a'), tail(500, 'b');
  // The store holds bytes 0 to 999, so only an answer that starts at 1000 fits. The last case
  // names no position at all.
  struct CASE {
    const char* range;  // the answer's Content-Range
    bool joins;
  } cases[] = {
      {"bytes 1000-1499/1500", true},
      {"bytes 0-499/1500", false},  // not where the head ends: joining would corrupt it
      {"bytes */1500", false},
  };
  int n = 0;
  for (const CASE& c : cases) {
    // A path of its own for each case, so that an entry completed or dropped by one cannot affect
    // the next.
    std::string path = "/big" + std::to_string(n++);
    StorePartial(path, head);
    server.Add({std::string("HTTP/1.1 206 Partial Content\r\nContent-Type: text/plain\r\nETag: \"v1\"\r\n"
                            "Content-Range: ") +
                    c.range + "\r\nContent-Length: 500\r\n\r\n" + tail,
                {120},
                false});
    RESULT result;
    int status = Get(path, &result);
    std::string sent = server.Requests().back();
    EXPECT_NE(sent.find("Range: bytes=1000-\r\n"), std::string::npos) << sent;
    EXPECT_NE(sent.find("If-Range: \"v1\"\r\n"), std::string::npos) << sent;
    HTCache* e = HTCache_find(Address(path).c_str(), nullptr);
    if (c.joins) {
      EXPECT_EQ(status, 206) << c.range;
      // The caller sees one whole body: the 1000 stored bytes followed by the 500 from the server,
      // the same as the file now holds.
      EXPECT_EQ(result.body.data, head + tail);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->size, 1500);
      EXPECT_EQ(e->range, 0);
      EXPECT_EQ(e->lock, nullptr);
      EXPECT_EQ(Read(e->cachename), head + tail);
      std::string meta = Read(e->cachename + ".meta");
      // Both headers described the 500-byte part. Kept with the joined body of 1500 bytes they
      // would be wrong.
      EXPECT_EQ(meta.find("content-range"), std::string::npos) << meta;
      EXPECT_EQ(meta.find("content-length"), std::string::npos) << meta;
    } else {
      // When the parts do not fit, the load fails before the target gets even the stored head, and
      // the entry is dropped so the next load starts afresh.
      EXPECT_LT(status, 0) << c.range;
      EXPECT_EQ(result.body.data, "") << c.range;
      EXPECT_EQ(e, nullptr) << c.range;
    }
  }
}

TEST_F(CacheLoopbackTest, AFailedValidationLeavesTheEntryUnlocked) {
  Init();
  HTRequest_setNominalAddress(request, Address("/stale").c_str());
  HTResponse_addCacheControl(response, "max-age", "0");
  HTStream* w = HTCacheWriter(request, response, 0);
  ASSERT_NE(w, nullptr);
  HTStream_write(w, "old", 3);
  HTStream_close(w, HT_CLOSE_NORMAL);
  HTCache* e = HTCache_find(Address("/stale").c_str(), nullptr);
  ASSERT_NE(e, nullptr);
  e->expires = kNow - 1;  // stale: the next GET asks the server
  // The response carried no modification date, so one is put in to give the validation something
  // to send as If-Modified-Since.
  e->lastModified = kNow - 100;
  server.Add({"HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n", {}, false});
  RESULT result;
  EXPECT_LT(Get("/stale", &result), 0);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_NE(server.Requests()[0].find("If-Modified-Since"), std::string::npos) << server.Requests()[0];
  // The very same entry is still there: a server error neither replaces nor removes the stored
  // body.
  ASSERT_EQ(HTCache_find(Address("/stale").c_str(), nullptr), e);
  EXPECT_EQ(e->lock, nullptr);
  EXPECT_EQ(HTCache_remove(e), 1);  // nothing holds it any more
}

// A stale entry is validated with the tag it was sent, weak or strong, and
// without a tag by its date only: a made-up empty tag never matches.
TEST_F(CacheLoopbackTest, ValidationSendsTheStoredTagAsItCame) {
  Init();
  struct CASE {
    const char* etag;        // the answer's ETag header, or null
    const char* ifNoneMatch; // the validation's header, or null
  } cases[] = {
      {nullptr, nullptr},
      {"\"v1\"", "If-None-Match: \"v1\"\r\n"},
      {"W/\"v1\"", "If-None-Match: W/\"v1\"\r\n"},
  };
  int n = 0;
  for (const CASE& c : cases) {
    std::string path = "/tagged" + std::to_string(n++);
    // The same tag line goes into the full answer and into the 304, and is left out of both when
    // the case has no tag.
    std::string tag = c.etag ? std::string("ETag: ") + c.etag + "\r\n" : "";
    server.Add({"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nCache-Control: max-age=0\r\n"
                "Last-Modified: Mon, 02 Jan 2006 15:04:05 GMT\r\n" + tag + "Content-Length: 3\r\n\r\nold",
                {},
                false});
    server.Add({"HTTP/1.1 304 Not Modified\r\n" + tag + "\r\n", {}, false});
    RESULT first, second;
    EXPECT_EQ(Get(path, &first), HT_LOADED);
    HTCache* e = HTCache_find(Address(path).c_str(), nullptr);
    ASSERT_NE(e, nullptr);
    // Puts the expiry behind the fixed clock, so the second Get has to ask the server.
    e->expires = kNow - 1;
    Get(path, &second);
    std::string sent = server.Requests().back();
    if (c.ifNoneMatch)
      EXPECT_NE(sent.find(c.ifNoneMatch), std::string::npos) << sent;
    else
      EXPECT_EQ(sent.find("If-None-Match"), std::string::npos) << sent;
    // The date goes along in all three cases, also beside a tag, and in the same form in which the
    // server gave it.
    EXPECT_NE(sent.find("If-Modified-Since: Mon, 02 Jan 2006 15:04:05 GMT\r\n"), std::string::npos) << sent;
  }
}

// A partial entry asks for its rest under a strong tag, else under its date.
TEST_F(CacheLoopbackTest, TheRestOfAPartialEntryIsAskedUnderAStrongTagOrTheDate) {
  Init();
  // HTTP allows only a strong tag in If-Range, because joining parts needs identical bytes. A weak
  // or empty tag therefore falls back to the date.
  struct CASE {
    const char* etag;
    const char* ifRange;
  } cases[] = {
      {"v1", "If-Range: \"v1\"\r\n"},
      {"W/v1", "If-Range: Mon, 02 Jan 2006 15:04:05 GMT\r\n"},
      {"", "If-Range: Mon, 02 Jan 2006 15:04:05 GMT\r\n"},
  };
  int n = 0;
  for (const CASE& c : cases) {
    std::string path = "/part" + std::to_string(n++);
    HTResponse_setLastModified(response, 1136214245);  // Mon, 02 Jan 2006 15:04:05 GMT
    HTCache* e = StorePartial(path, std::string(100, 'a'));
    ASSERT_NE(e, nullptr);
    // StorePartial has stored v1 for every case, so the tag under test is written over it
    // afterwards.
    e->etag = c.etag;
    e->lastModified = 1136214245;
    server.Add({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", {}, false});
    RESULT result;
    Get(path, &result);
    std::string sent = server.Requests().back();
    EXPECT_NE(sent.find("Range: bytes=100-\r\n"), std::string::npos) << sent;
    EXPECT_NE(sent.find(c.ifRange), std::string::npos) << sent;
    // No header may end in an empty pair of quotes, which is what quoting the empty tag of the
    // last case would produce.
    EXPECT_EQ(sent.find("\"\"\r\n"), std::string::npos) << sent;
  }
}

// A body cut off by a lost connection fails (it is not asked for again)
// and leaves its part as a partial entry: exactly the first bytes of the
// body, never nothing.
TEST_F(CacheLoopbackTest, AnInterruptedBodyLeavesItsPartStored) {
  Init();
  std::string body;
  // A running alphabet instead of one repeated letter, so that lost, doubled or shifted bytes
  // change the content and not just the length.
  for (int i = 0; i < 1000; i++) body += char('a' + i % 26);
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nCache-Control: max-age=600\r\n"
                           "Content-Length: 1000\r\n\r\n";
  int n = 0;
  // A cut in the middle, one after the first byte and one a single byte short of the promised
  // 1000.
  for (size_t cut : {size_t(400), size_t(1), size_t(999)}) {
    std::string path = "/cut" + std::to_string(n++);
    // The server's list grows over all cases, so the count is taken as a difference: exactly one
    // new request means that the load was not tried again.
    const size_t before = server.Requests().size();
    server.Add({head + body.substr(0, cut), {}, true});
    RESULT result;
    EXPECT_EQ(Get(path, &result), HT_CONNECTION_LOST) << cut;
    EXPECT_EQ(result.body.data, body.substr(0, cut));
    EXPECT_EQ(server.Requests().size() - before, 1u) << cut;
    HTCache* e = HTCache_find(Address(path).c_str(), nullptr);
    ASSERT_NE(e, nullptr) << cut;
    EXPECT_EQ(e->size, int64_t(cut)) << cut;
    EXPECT_EQ(e->range, 1) << cut;
    EXPECT_EQ(e->lock, nullptr) << cut;
    EXPECT_EQ(Read(e->cachename), body.substr(0, cut)) << cut;
  }
}
