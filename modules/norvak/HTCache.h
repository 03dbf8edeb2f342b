// The HTTP cache store on disk for one user: a root folder with one folder per
// hash bucket holding bodies and their header (meta) files, an index of all
// entries and a lock file against a second process. The program does not
// start it; the module is off until HTCacheInit succeeds.
#pragma once
#include <cstdint>
#include <string>

struct HTNet;
struct HTRequest;
struct HTResponse;
struct HTStream;

enum {
  HT_CACHE_HASH_SIZE = 599,
  HT_CACHE_INDEX_RECORD = 64,        // fixed part of an index record
  HT_CACHE_MAX_TEXT = 1024,          // an index text longer than this ends the reading
  HT_CACHE_MIN_MB = 5,
  HT_CACHE_MAX_ENTRY = 3145728,      // longest response body kept
  HT_CACHE_NEW_ENTRIES_PER_INDEX = 10,
  HT_CACHE_META_BLOCK = 512,
};
constexpr int64_t HT_CACHE_TOTAL_SIZE = 20971520;
constexpr int64_t HT_CACHE_FOLDER_SIZE = 2097152;
constexpr int64_t HT_CACHE_GC_BUFFER = 2097152;
constexpr int64_t HT_CACHE_LIFETIME = 86400;
constexpr int64_t HT_MB = 1048576;
inline constexpr const char* HT_CACHE_FOLDER = "quelt-cache/";

// What the loader of a stored body ends with.
enum { HT_CACHE_SERVED = 304 };

// Reload modes the freshness test gives.
enum HTReload {
  HT_CACHE_OK = 0,
  HT_CACHE_VALIDATE = 2,
  HT_CACHE_END_VALIDATE = 4,
  HT_CACHE_RANGE_VALIDATE = 8,
  HT_CACHE_FLUSH = 16,
  HT_CACHE_ERROR = 32,
};

struct HTCache {
  int hash;
  int hits;
  int64_t size;
  int range;           // the body is incomplete
  int mustRevalidate;
  int64_t lastModified;
  int64_t expires;
  std::string url;
  std::string cachename;  // the body file
  std::string etag;
  HTRequest* lock;     // the request writing or validating the entry
  bool dropped;        // removed while locked: freed when its lock goes
};

// Start and stop.
int HTCacheInit(const char* root, int sizeMB);
int HTCacheTerminate();
int HTCacheMode_setRoot(const char* address);
const char* HTCacheMode_getRoot();
int HTCacheMode_setMaxSize(int sizeMB);
int HTCacheMode_maxSize();
int64_t HTCacheMode_totalSize();
int64_t HTCacheMode_folderSize();
int64_t HTCacheMode_gcBuffer();
int64_t HTCacheMode_contentSize();
int HTCacheMode_enabled();
void HTCacheMode_setEnabled(int enabled);
int HTCacheMode_protected();
void HTCacheMode_setProtected(int on);
int64_t HTCacheMode_DefaultExpiration();
void HTCacheMode_setDefaultExpiration(int64_t seconds);
int HTCache_getSingleUserLock(const char* root);
int HTCache_deleteSingleUserLock(const char* root);
// Seconds since the epoch as the cache reads them; tests set their own.
void HTCache_setClock(int64_t (*clock)());

// Entries.
int HTCache_hash(const char* address);
HTCache* HTCache_new(HTRequest* request, HTResponse* response, const char* address);
HTCache* HTCache_touch(HTRequest* request, HTResponse* response, const char* address);
HTCache* HTCache_find(const char* address, const char* key);
void HTCache_addHit(HTCache* entry);
int HTCache_isFresh(HTCache* entry, HTRequest* request);
char* HTCache_URL(HTCache* entry);
void HTCache_updateEntry(HTCache* entry, HTResponse* response);
int HTCache_createLocation(HTCache* entry);
int HTCache_setSize(HTCache* entry, int64_t written, int append);
int HTCache_remove(HTCache* entry);
int HTCache_delete(HTCache* entry);
int HTCache_removeAll();
int HTCache_deleteAll();
int HTCache_count();
// Unlocks an entry; one removed meanwhile goes now.
void HTCache_unlock(HTCache* entry);
int HTCache_writeMeta(HTCache* entry, HTRequest* request, HTResponse* response);
std::string HTCache_metaLocation(const std::string& path);
int HTCache_findMeta(HTCache* entry);
int HTCache_readMeta(const char* path, HTRequest* request);
int HTCacheIndex_read();
int HTCacheIndex_store();
int HTCacheGarbage();

// Requests.
int HTCacheFilter(HTRequest* request, void* context, int mode);
int HTCacheUpdateFilter(HTRequest* request, HTResponse* response, void* context, int status);
int HTCacheCheckFilter(HTRequest* request, HTResponse* response, void* context, int status);
HTStream* HTCacheWriter(HTRequest* request, HTResponse* response, int append);
// The stream put beside a cachable body: every byte the target takes also
// goes to a writer for the entry (when one can be made). For a 206 answer
// completing a partial entry (partial set) the stored head goes to the
// target first and the part is appended; null when the part does not start
// where the stored head ends (the entry is then removed).
HTStream* HTCacheTee(HTRequest* request, HTResponse* response, HTStream* target, int partial);
// The loader of "cache:" addresses: a stored body with the headers of its
// meta file. Only files under the cache's root are served.
int HTLoadCache(HTRequest* request, HTNet* net, int mode);
