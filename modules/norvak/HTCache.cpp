/*
 * Keeps a disk cache of HTTP bodies with their headers in a file beside each, and an in-memory
 * table of entries that is saved to an index. A filter before each request decides whether to
 * serve the entry, validate it, complete it or go to the server; filters after it refresh or drop
 * the entry. New bodies reach the disk through a tee beside the normal stream, and stored ones
 * come back through the loader's state machine. An entry's lock names the request working on it,
 * and a locked entry is not freed until it is unlocked. HTCacheInit must come before the cache is
 * used.
 */
#include "HTCache.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <new>
#include <vector>

#include "HTAssoc.h"
#include "HTAtom.h"
#include "HTFile.h"
#include "HTFormat.h"
#include "HTHost.h"
#include "HTLib.h"
#include "HTMethod.h"
#include "HTNet.h"
#include "HTRequest.h"
#include "HTResponse.h"
#include "HTStream.h"
#include "HTString.h"
#include "HTTrace.h"
#include "HTUtils.h"
#include "HTWWWStr.h"

namespace {
int CacheEnabled = 0;
int CacheInitialized = 0;
// When zero, responses to requests that carry credentials are not stored.
int CacheProtected = 1;
// In seconds; used for responses that give no expiry of their own, and as the least value of a
// guessed lifetime.
int64_t CacheLifetime = HT_CACHE_LIFETIME;
int64_t TotalSize = HT_CACHE_TOTAL_SIZE;
// A share of the total set aside for folders and small files; the size tests add it to the
// content.
int64_t FolderSize = HT_CACHE_FOLDER_SIZE;
int64_t GCBuffer = HT_CACHE_GC_BUFFER;
// The running sum of the entries' sizes. Code that changes an entry's size has to adjust it too,
// as the garbage collector relies on it.
int64_t ContentSize = 0;
std::string Root;
std::string IndexPath;
std::vector<std::list<HTCache*>>* Table = nullptr;
// Entries made since the index was last stored; the writer's close stores it again once there are
// enough.
int NewEntries = 0;
FILE* LockFile = nullptr;
// Keeps file names apart that are made within the same second.
unsigned Counter = 0;

int64_t SystemClock() { return int64_t(time(nullptr)); }
int64_t (*Now)() = SystemClock;

// Made folders are the user's alone: the cache holds what the user fetched.
constexpr mode_t kFolderMode = 0700;

// For "/a/b/" it tries "/a", "/a/b" and "/a/b/". After the first missing part the rest are made
// without looking, and EEXIST covers the last one, which names the same folder twice.
bool MakeFolders(const std::string& path) {
  bool make = false;
  for (size_t at = 1; at <= path.size(); at++) {
    if (at < path.size() && path[at] != '/') continue;
    std::string part = path.substr(0, at);
    struct stat s;
    if (!make && stat(part.c_str(), &s) == 0) {
      if (!S_ISDIR(s.st_mode)) return false;
      continue;
    }
    make = true;
    if (mkdir(part.c_str(), kFolderMode) != 0 && errno != EEXIST) return false;
  }
  return true;
}

std::list<HTCache*>& Bucket(int hash) { return (*Table)[size_t(hash)]; }

// The table is made at first need and lasts until HTCache_deleteAll; elsewhere a null table is
// treated as an empty cache.
bool MakeTable() {
  if (Table) return true;
  Table = new (std::nothrow) std::vector<std::list<HTCache*>>(HT_CACHE_HASH_SIZE);
  return Table != nullptr;
}

// With a total of 100 MB and a folder share and buffer of 10 MB each, collecting starts above 90
// MB of content and stops below 80 MB. The gap keeps it from running again after the next small
// write.
bool StartCondition() { return ContentSize + FolderSize > TotalSize; }
bool StopCondition() { return ContentSize + FolderSize < TotalSize - GCBuffer; }

// Frees an entry known to the table; a locked one waits for its lock.
void Forget(HTCache* entry) {
  if (Table) Bucket(entry->hash).remove(entry);
  ContentSize -= entry->size;
  if (ContentSize < 0) ContentSize = 0;
  // Cleared because the size has just been taken off the sum; a locked entry lives on and must not
  // be counted again.
  entry->size = 0;
  if (entry->lock)
    entry->dropped = true;
  else
    delete entry;
}

// Headers never stored: hop-by-hop ones, and cookies, which belong to the jar.
bool Stored(const char* name) {
  for (const char* skip : {"connection", "keep-alive", "proxy-authenticate", "proxy-authorization",
                           "transfer-encoding", "upgrade", "set-cookie", "set-cookie2", "content-range"})
    if (!strcasecomp(name, skip)) return false;
  return true;
}

// Whether the name is one of a comma list of header names.
bool Listed(const char* list, const char* name) {
  if (!list) return false;
  std::string text = list;
  size_t at = 0;
  while (at <= text.size()) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    std::string item = text.substr(at, comma - at);
    // Quotes are trimmed with the blanks because a list such as "\"etag, age\"" splits into items
    // that each carry one of the quotes.
    size_t a = item.find_first_not_of(" \t\""), b = item.find_last_not_of(" \t\"");
    if (a != std::string::npos && !strcasecomp(item.substr(a, b - a + 1).c_str(), name)) return true;
    at = comma + 1;
  }
  return false;
}

// Lowest byte first whatever the machine's order: 0x1234 in 4 bytes is 34 12 00 00. GetInt reads
// the same layout, so the two must change together.
void PutInt(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; i++) out += char(value >> (8 * i));
}
uint64_t GetInt(const unsigned char* p, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; i--) value = value << 8 | p[i];
  return value;
}
}  // namespace

// ---- settings ----

int HTCacheMode_setRoot(const char* address) {
  // Cleared first, so a failure below leaves the cache without a root instead of with the old one.
  Root.clear();
  IndexPath.clear();
  std::string root;
  if (address) {
    char* local = HTWWWToLocal(address, "file:", nullptr);
    if (!local) return 0;
    root = local;
    free(local);
  } else {
    // Without an address the first variable that is set names the parent folder, and
    // HT_CACHE_FOLDER is added below it; a given address is used as the root itself.
    const char* folder = getenv("WWW_CACHE");
    if (!folder) folder = getenv("TMP");
    if (!folder) folder = getenv("TEMP");
    if (!folder) folder = "/tmp/";
    root = folder;
    if (root.empty() || root.back() != '/') root += '/';
    root += HT_CACHE_FOLDER;
  }
  // The final slash is needed: the index, lock and entry paths are appended directly, and
  // InsideRoot compares against the root as a prefix.
  if (root.empty() || root.back() != '/') root += '/';
  if (!MakeFolders(root)) return 0;
  Root = root;
  IndexPath = root + ".index";
  return 1;
}

const char* HTCacheMode_getRoot() { return Root.empty() ? nullptr : Root.c_str(); }

int HTCacheMode_setMaxSize(int sizeMB) {
  int64_t old = TotalSize;
  TotalSize = sizeMB < HT_CACHE_MIN_MB ? HT_CACHE_MIN_MB * HT_MB : int64_t(sizeMB) * HT_MB;
  // A size of 50 MB gives a folder share and a buffer of 5 MB each. Both derive from the total, so
  // they are set only here, together with it.
  FolderSize = TotalSize / 10;
  GCBuffer = TotalSize / 10;
  if (TotalSize < old && StartCondition()) HTCacheGarbage();
  return 1;
}

int HTCacheMode_maxSize() { return int(TotalSize / HT_MB); }
int64_t HTCacheMode_totalSize() { return TotalSize; }
int64_t HTCacheMode_folderSize() { return FolderSize; }
int64_t HTCacheMode_gcBuffer() { return GCBuffer; }
int64_t HTCacheMode_contentSize() { return ContentSize; }
int HTCacheMode_enabled() { return CacheEnabled; }
void HTCacheMode_setEnabled(int enabled) { CacheEnabled = enabled; }
int HTCacheMode_protected() { return CacheProtected; }
void HTCacheMode_setProtected(int on) { CacheProtected = on; }
int64_t HTCacheMode_DefaultExpiration() { return CacheLifetime; }
void HTCacheMode_setDefaultExpiration(int64_t seconds) { CacheLifetime = seconds; }
void HTCache_setClock(int64_t (*clock)()) { Now = clock ? clock : SystemClock; }

// Takes the lock for this process. An existing lock file is respected only if it names another
// process and was changed after the start of the current UTC day; otherwise it is overwritten. The
// file stays open, and a non-null LockFile makes a second call fail.
int HTCache_getSingleUserLock(const char* root) {
  if (!root || LockFile) return 0;
  std::string path = std::string(root) + ".lock";
  if (FILE* old = fopen(path.c_str(), "r")) {
    long pid = 0;
    bool read = fscanf(old, "%ld", &pid) == 1;
    fclose(old);
    struct stat s;
    int64_t now = Now();
    // A clock of 100000 gives 100000 - 13600 = 86400, the start of that day.
    int64_t midnight = now - now % 86400;
    if (read && pid > 0 && pid != long(getpid()) && stat(path.c_str(), &s) == 0 && int64_t(s.st_mtime) > midnight) {
      HTTRACE(SHOW_CACHE_TRACE, "Cache....... In use by process %ld\n", pid);
      return 0;
    }
  }
  LockFile = fopen(path.c_str(), "w");
  if (!LockFile) return 0;
  fprintf(LockFile, "%ld\n", long(getpid()));
  fflush(LockFile);
  return 1;
}

int HTCache_deleteSingleUserLock(const char* root) {
  if (!root) return 0;
  if (LockFile) fclose(LockFile);
  LockFile = nullptr;
  unlink((std::string(root) + ".lock").c_str());
  return 1;
}

int HTCacheInit(const char* root, int sizeMB) {
  // A root that is already set means the cache is running, so a second start is refused.
  if (HTLib_secure() || !Root.empty()) return 0;
  if (!HTCacheMode_setRoot(root)) return 0;
  HTCacheMode_setMaxSize(sizeMB);
  if (!HTCache_getSingleUserLock(Root.c_str())) {
    // The root is given up again, or the check above would refuse a later try.
    Root.clear();
    IndexPath.clear();
    return 0;
  }
  // The index is read only while no table exists, so this comes before anything that could make an
  // entry.
  HTCacheIndex_read();
  HTNet_addBefore(HTCacheFilter, "http://*", nullptr, HT_FILTER_MIDDLE);
  HTNet_addAfter(HTCacheUpdateFilter, "http://*", nullptr, 304, HT_FILTER_MIDDLE);
  HTNet_addAfter(HTCacheUpdateFilter, "http://*", nullptr, -416, HT_FILTER_MIDDLE);
  HTNet_addAfter(HTCacheCheckFilter, "http://*", nullptr, HT_ALL, HT_FILTER_MIDDLE);
  CacheEnabled = 1;
  CacheInitialized = 1;
  return 1;
}

int HTCacheTerminate() {
  if (!CacheInitialized) return 0;
  // The index must be stored while the table and its path still exist, and the lock file is found
  // through the root, so both steps come before the clearing.
  HTCacheIndex_store();
  HTNet_deleteBefore(HTCacheFilter);
  HTNet_deleteAfter(HTCacheUpdateFilter);
  HTNet_deleteAfter(HTCacheCheckFilter);
  HTCache_deleteSingleUserLock(Root.c_str());
  HTCache_deleteAll();
  Root.clear();
  IndexPath.clear();
  CacheEnabled = 0;
  CacheInitialized = 0;
  return 1;
}

// ---- entries ----

int HTCache_hash(const char* address) {
  unsigned h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(address); p && *p; p++)
    h = (h * 3 + *p) % HT_CACHE_HASH_SIZE;
  return int(h);
}

// The key only chooses the bucket; the address decides the match. HTCache_new files entries under
// the hash of their own address, which is what a null key looks up.
HTCache* HTCache_find(const char* address, const char* key) {
  if (!Table || !address) return nullptr;
  for (HTCache* e : Bucket(HTCache_hash(key ? key : address)))
    if (e->url == address) return e;
  return nullptr;
}

int HTCache_createLocation(HTCache* entry) {
  if (!entry || Root.empty()) return 0;
  std::string folder = Root + std::to_string(entry->hash);
  char name[64];
  // For hash 12, a clock of 0x65 and a counter of 3 the file is "12/65.3" below the root.
  snprintf(name, sizeof name, "/%llx.%u", static_cast<unsigned long long>(Now()), Counter++);
  entry->cachename = folder + name;
  struct stat s;
  if (stat(folder.c_str(), &s) != 0 && mkdir(folder.c_str(), kFolderMode) != 0) return 0;
  return 1;
}

// Returns the entry for the address, making one if there is none. The entry stays the table's
// property, so the caller must not delete it directly.
HTCache* HTCache_new(HTRequest* request, HTResponse* response, const char* address) {
  if (!address || !MakeTable()) return nullptr;
  HTCache* entry = HTCache_find(address, nullptr);
  if (!entry) {
    entry = new (std::nothrow) HTCache();
    if (!entry) return nullptr;
    entry->hash = HTCache_hash(address);
    entry->url = address;
    // A time in the past, so an entry that no response has updated counts as expired.
    entry->expires = -1;
    entry->lastModified = -1;
    HTCache_createLocation(entry);
    Bucket(entry->hash).push_front(entry);
    NewEntries++;
  }
  // While another request holds the entry, its validators and expiry stay as they are, since they
  // belong to the body that request is working on.
  if (!entry->lock || entry->lock == request) HTCache_updateEntry(entry, response);
  return entry;
}

// Marks the entry as having no usable body. HTCacheFilter passes over entries of size zero, so it
// stays a mere placeholder until a writer fills it.
HTCache* HTCache_touch(HTRequest* request, HTResponse* response, const char* address) {
  HTCache* entry = HTCache_new(request, response, address);
  if (entry) {
    ContentSize -= entry->size;
    if (ContentSize < 0) ContentSize = 0;
    entry->size = 0;
    entry->range = 1;
  }
  return entry;
}

void HTCache_addHit(HTCache* entry) {
  if (entry) entry->hits++;
}

void HTCache_updateEntry(HTCache* entry, HTResponse* response) {
  if (!entry || !response) return;
  entry->lastModified = HTResponse_lastModified(response);
  entry->mustRevalidate = HTResponse_mustRevalidate(response);
  int64_t date = HTResponse_date(response);
  // A response without a usable date counts as made now.
  if (date <= 0) date = Now();
  int64_t maxAge = HTResponse_maxAge(response);
  int64_t expires = HTResponse_expires(response);
  // The first rule that applies wins: max-age, then Expires, then a guess. With date 1000, max-age
  // 600 and age 100 the entry expires at 1500.
  if (maxAge >= 0) {
    int64_t age = HTResponse_age(response);
    entry->expires = date + maxAge - (age < 0 ? 0 : age);
  } else if (expires >= 0) {
    entry->expires = expires;
  } else if (entry->lastModified > 0 && entry->lastModified < date) {
    // A body that was 400000 seconds old when sent is taken as good for another 100000, though
    // never for less than the default lifetime.
    int64_t guess = (date - entry->lastModified) / 4;
    entry->expires = date + (guess > CacheLifetime ? guess : CacheLifetime);
  } else {
    entry->expires = date + CacheLifetime;
  }
  // A response without an etag, such as a bare 304, leaves the stored one in place.
  if (const char* etag = HTResponse_etag(response)) entry->etag = etag;
}

int HTCache_isFresh(HTCache* entry, HTRequest* request) {
  if (!entry) return HT_CACHE_FLUSH;
  // An incomplete body comes before the other rules: it cannot be served however fresh it is, and
  // has to be completed first.
  if (entry->range) return HT_CACHE_RANGE_VALIDATE;
  if (entry->mustRevalidate) return HT_CACHE_VALIDATE;
  int64_t now = Now();
  HTAssocList* control = HTRequest_cacheControl(request);
  HTList* cur = control;
  while (HTAssoc* d = static_cast<HTAssoc*>(HTList_nextObject(cur))) {
    const char* name = HTAssoc_name(d);
    const char* value = HTAssoc_value(d);
    // A directive without a value gives -1, which the comparisons below leave out.
    int64_t n = value && *value ? atoll(value) : -1;
    if (!strcasecomp(name, "max-age")) return HT_CACHE_VALIDATE;
    // With min-fresh 60 at time 1000, an entry that expires at 1040 has only 40 seconds left and
    // is validated.
    if (!strcasecomp(name, "min-fresh") && n >= 0 && entry->expires < now + n) return HT_CACHE_VALIDATE;
    if (!strcasecomp(name, "max-stale") && n >= 0 && entry->expires < now - n) return HT_CACHE_VALIDATE;
  }
  return entry->expires < now ? HT_CACHE_VALIDATE : HT_CACHE_OK;
}

// The string is allocated, and the callers here free it. The "cache:" address is what leads a
// request to the cache's loader.
char* HTCache_URL(HTCache* entry) {
  if (!entry || entry->cachename.empty()) return nullptr;
  return HTLocalToWWW(entry->cachename.c_str(), "cache:");
}

int HTCache_setSize(HTCache* entry, int64_t written, int append) {
  if (!entry) return 0;
  // If 1000 bytes are replaced by 500, the sum falls by 1000 and rises by 500; if 500 are
  // appended, it only rises by 500 and the entry holds 1500.
  if (entry->size > 0 && !append) ContentSize -= entry->size;
  // Appended bytes follow the stored ones in the file: the entry holds both.
  entry->size = append && entry->size > 0 ? entry->size + written : written;
  ContentSize += written;
  if (StartCondition()) HTCacheGarbage();
  return 1;
}

// Deletes the body, its header file and the entry. A locked entry is refused with 0, and the
// collector depends on that result to tell whether it made progress.
int HTCache_remove(HTCache* entry) {
  if (!entry || entry->lock) return 0;
  if (!entry->cachename.empty()) {
    unlink(HTCache_metaLocation(entry->cachename).c_str());
    unlink(entry->cachename.c_str());
  }
  Forget(entry);
  return 1;
}

// Unlike HTCache_remove, this leaves the files on disk and also accepts a locked entry, which is
// then freed by its unlock.
int HTCache_delete(HTCache* entry) {
  if (!entry) return 0;
  Forget(entry);
  return 1;
}

// This may free the entry, so the caller must not touch it afterwards.
void HTCache_unlock(HTCache* entry) {
  if (!entry) return;
  entry->lock = nullptr;
  if (entry->dropped) delete entry;
}

int HTCache_removeAll() {
  if (!Table) return 0;
  for (std::list<HTCache*>& bucket : *Table) {
    // Removing takes entries out of the bucket, so the walk goes over a copy.
    std::list<HTCache*> copy = bucket;
    // An entry a writer holds stays until the writer closes.
    for (HTCache* e : copy)
      if (!e->lock) HTCache_remove(e);
  }
  HTCacheIndex_store();
  ContentSize = 0;
  // Locked entries are still there, so the sum is built anew from what remains.
  for (std::list<HTCache*>& bucket : *Table)
    for (HTCache* e : bucket) ContentSize += e->size;
  return 1;
}

int HTCache_deleteAll() {
  if (!Table) return 0;
  for (std::list<HTCache*>& bucket : *Table) {
    std::list<HTCache*> copy = bucket;
    // Entries still locked by a writer are only marked as dropped; they outlive the table and go
    // when the writer closes.
    for (HTCache* e : copy) Forget(e);
  }
  delete Table;
  Table = nullptr;
  ContentSize = 0;
  return 1;
}

int HTCache_count() {
  int n = 0;
  if (Table)
    for (std::list<HTCache*>& bucket : *Table) n += int(bucket.size());
  return n;
}

// ---- meta files ----

std::string HTCache_metaLocation(const std::string& path) { return path.empty() ? path : path + ".meta"; }

// Writes the response's headers beside the body, leaving out those that hold for one connection or
// that the server says must not be reused. The latter, and those the Connection header names, are
// also taken out of the response itself.
int HTCache_writeMeta(HTCache* entry, HTRequest*, HTResponse* response) {
  if (!entry || entry->cachename.empty()) return 0;
  FILE* f = fopen(HTCache_metaLocation(entry->cachename).c_str(), "wb");
  if (!f) return 0;
  const char* noCache = HTResponse_noCache(response);
  HTAssocList* connection = HTResponse_connection(response);
  std::string connectionNames;
  HTList* cur = connection;
  while (HTAssoc* c = static_cast<HTAssoc*>(HTList_nextObject(cur))) connectionNames += std::string(HTAssoc_name(c)) + ",";
  // Names are gathered here and removed after the loop, so the header list does not change while
  // it is being walked.
  std::vector<std::string> dropped;
  bool ok = true;
  size_t line = 0;
  const char* name;
  const char* value;
  while (HTResponse_nextHeader(response, &line, &name, &value)) {
    if (Listed(noCache, name) || Listed(connectionNames.c_str(), name)) {
      dropped.push_back(name);
      continue;
    }
    if (!Stored(name)) continue;
    // A part's length is not the stored entity's.
    if (!strcasecomp(name, "content-length") && !HTList_isEmpty(HTResponse_range(response))) continue;
    if (fprintf(f, "%s: %s\n", name, value ? value : "") < 0) ok = false;
  }
  // The empty line marks the end of the head for the parser that HTCache_readMeta runs.
  if (fprintf(f, "\n") < 0) ok = false;
  if (fclose(f) != 0) ok = false;
  for (const std::string& dropName : dropped) HTResponse_removeHeader(response, dropName.c_str());
  return ok ? 1 : 0;
}

int HTCache_findMeta(HTCache* entry) {
  return entry && !entry->cachename.empty() && access(HTCache_metaLocation(entry->cachename).c_str(), R_OK) == 0;
}

// Sends the stored head through the normal header parser, so the request's response is filled much
// as it would be from the network. Output goes to the black hole stream, as only the headers
// matter here.
int HTCache_readMeta(const char* path, HTRequest* request) {
  if (!path || !request) return 0;
  FILE* f = fopen(HTCache_metaLocation(path).c_str(), "rb");
  if (!f) return 0;
  HTResponse_setCachable(HTRequest_response(request), HT_CACHE_ALL);
  HTStream* s = HTStreamStack(HTAtom_for("message/x-rfc822-head"), HTAtom_for("www/debug"), &HTBlackHoleStream,
                              request, 0);
  int result = 1;
  char block[HT_CACHE_META_BLOCK];
  size_t n;
  while ((n = fread(block, 1, sizeof block, f)) > 0) {
    int status = HTStream_write(s, block, int(n));
    // The parser has seen the end of the head, so the rest of the file need not be read.
    if (status == HT_LOADED) {
      HTStream_flush(s, 0);
      break;
    }
    if (status < 0) {
      result = 0;
      break;
    }
  }
  HTStream_close(s, HT_CLOSE_NORMAL);
  fclose(f);
  return result;
}

// ---- index ----

int HTCacheIndex_store() {
  if (!Table || IndexPath.empty()) return 0;
  FILE* f = fopen(IndexPath.c_str(), "wb");
  if (!f) return 0;
  for (std::list<HTCache*>& bucket : *Table) {
    for (HTCache* e : bucket) {
      // Each record has a fixed part of 64 bytes followed by three texts. The text lengths stand
      // at offsets 40, 48 and 56, and HTCacheIndex_read uses these offsets as plain numbers, so
      // both sides must change together.
      std::string r;
      PutInt(r, uint32_t(e->hash), 4);
      PutInt(r, uint32_t(e->hits), 4);
      PutInt(r, uint64_t(e->size), 8);
      PutInt(r, uint32_t(e->range), 4);
      PutInt(r, uint32_t(e->mustRevalidate), 4);
      PutInt(r, uint64_t(e->lastModified), 8);
      PutInt(r, uint64_t(e->expires), 8);
      PutInt(r, e->url.size(), 8);
      PutInt(r, e->cachename.size(), 8);
      PutInt(r, e->etag.size(), 8);
      r += e->url + e->cachename + e->etag;
      if (fwrite(r.data(), 1, r.size(), f) != r.size()) break;
    }
  }
  fclose(f);
  NewEntries = 0;
  return 1;
}

int HTCacheIndex_read() {
  // An existing table already holds live entries; reading over it could add the same address
  // twice.
  if (Table || IndexPath.empty()) return 0;
  FILE* f = fopen(IndexPath.c_str(), "rb");
  if (!f) return 0;
  if (!MakeTable()) {
    fclose(f);
    return 0;
  }
  unsigned char head[HT_CACHE_INDEX_RECORD];
  while (fread(head, 1, sizeof head, f) == sizeof head) {
    uint64_t lengths[3] = {GetInt(head + 40, 8), GetInt(head + 48, 8), GetInt(head + 56, 8)};
    // Checked before memory is set aside for the texts. With a wrong length the start of the next
    // record is unknown too, so reading ends here and keeps the entries read so far.
    if (lengths[0] > HT_CACHE_MAX_TEXT || lengths[1] > HT_CACHE_MAX_TEXT || lengths[2] > HT_CACHE_MAX_TEXT) break;
    std::string texts[3];
    bool whole = true;
    for (int i = 0; i < 3 && whole; i++) {
      texts[i].resize(lengths[i]);
      whole = fread(texts[i].data(), 1, lengths[i], f) == lengths[i];
    }
    if (!whole) break;
    int hash = int(int32_t(GetInt(head, 4)));
    // The texts have been read by now, so skipping this record leaves the file at the start of the
    // next one.
    if (hash < 0 || hash >= HT_CACHE_HASH_SIZE) continue;
    HTCache* e = new (std::nothrow) HTCache();
    if (!e) break;
    e->hash = hash;
    e->hits = int(int32_t(GetInt(head + 4, 4)));
    e->size = int64_t(GetInt(head + 8, 8));
    e->range = int(int32_t(GetInt(head + 16, 4)));
    e->mustRevalidate = int(int32_t(GetInt(head + 20, 4)));
    e->lastModified = int64_t(GetInt(head + 24, 8));
    e->expires = int64_t(GetInt(head + 32, 8));
    e->url = texts[0];
    e->cachename = texts[1];
    e->etag = texts[2];
    Bucket(hash).push_front(e);
    ContentSize += e->size;
  }
  fclose(f);
  return 1;
}

// ---- garbage collection ----

int HTCacheGarbage() {
  if (!Table) return 0;
  int64_t now = Now();
  for (std::list<HTCache*>& bucket : *Table) {
    std::list<HTCache*> copy = bucket;
    for (HTCache* e : copy) {
      if (e->expires < now) HTCache_remove(e);
      if (StopCondition()) break;
    }
  }
  // Round 0 takes entries that were never hit, round 1 also those hit once, and so on, until the
  // content is below the limit.
  for (int threshold = 0; StartCondition(); threshold++) {
    bool removed = false;
    for (std::list<HTCache*>& bucket : *Table) {
      std::list<HTCache*> copy = bucket;
      for (HTCache* e : copy) {
        if (e->hits <= threshold && HTCache_remove(e)) removed = true;
        if (StopCondition()) break;
      }
    }
    // Locked entries cannot be removed, so without this exit the loop might never end.
    if (!removed) break;
  }
  HTCacheIndex_store();
  NewEntries = 0;
  return 1;
}

// ---- requests ----

int HTCacheFilter(HTRequest* request, void*, int) {
  if (!CacheEnabled || HTRequest_method(request) != METHOD_GET) return HT_FILTER_GO_ON;
  int reload = HTRequest_reloadMode(request);
  if (reload == HT_CACHE_FLUSH) {
    HTRequest_addRqHd(request, HT_C_PRAGMA_NO_CACHE);
    HTRequest_addCacheControl(request, "no-cache", "");
    return HT_FILTER_GO_ON;
  }
  HTCache* entry = HTCache_find(HTRequest_nominalAddress(request), nullptr);
  // An empty entry is a placeholder left by HTCache_touch and has nothing to serve or validate.
  if (!entry || entry->size <= 0) return HT_FILTER_GO_ON;
  // A body without its header file is unusable, so a missing file of either kind makes the entry
  // an error and removes it.
  int mode = access(entry->cachename.c_str(), R_OK) == 0 && HTCache_findMeta(entry) ? HTCache_isFresh(entry, request)
                                                                                       : HT_CACHE_ERROR;
  // The modes are compared as numbers, and the higher of the request's and the entry's is used.
  if (mode > reload) reload = mode;
  HTRequest_setReloadMode(request, reload);
  switch (reload) {
    case HT_CACHE_ERROR: HTCache_remove(entry); break;
    case HT_CACHE_RANGE_VALIDATE: {
      // Offsets count from 0, so with 5000 bytes stored "5000-" asks for just the missing rest.
      // If-Range makes the server send the whole body instead when it has changed.
      std::string range = std::to_string(entry->size) + "-";
      HTRequest_addRange(request, "bytes", range.c_str());
      HTRequest_addRqHd(request, HT_C_IF_RANGE);
      HTRequest_setEtag(request, entry->etag.c_str());
      HTRequest_setLastModified(request, entry->lastModified);
      // The lock keeps the entry from being removed while the answer is on its way;
      // HTCacheCheckFilter gives it back if no writer did.
      entry->lock = request;
      break;
    }
    case HT_CACHE_END_VALIDATE:
      HTRequest_addCacheControl(request, "max-age", "0");
      entry->lock = request;
      break;
    case HT_CACHE_VALIDATE:
      HTRequest_addRqHd(request, HT_C_IF_NONE_MATCH | HT_C_IMS);
      HTRequest_setEtag(request, entry->etag.c_str());
      HTRequest_setLastModified(request, entry->lastModified);
      entry->lock = request;
      break;
    default:
      // Pointing the physical address at the cache file sends the request to the loader instead of
      // the network.
      if (char* address = HTCache_URL(entry)) {
        HTRequest_setPhysicalAddress(request, address);
        free(address);
      }
      HTCache_addHit(entry);
      break;
  }
  return HT_FILTER_GO_ON;
}

// Called when the server confirms the stored copy. It refreshes the entry's times from the new
// headers and launches the request again with the cache file as its address.
int HTCacheUpdateFilter(HTRequest* request, HTResponse* response, void*, int) {
  const char* address = HTRequest_nominalAddress(request);
  HTCache* entry = HTCache_find(address, nullptr);
  if (entry) {
    char* cached = HTResponse_isCachable(response) ? HTCache_URL(entry) : nullptr;
    if (!cached) {
      // HTCache_remove refuses a locked entry, so this request's own lock has to go first.
      if (entry->lock == request) entry->lock = nullptr;
      HTCache_remove(entry);
      return HT_FILTER_GO_ON;
    }
    HTCache_updateEntry(entry, response);
    // The entry now counts as complete, which lets the next freshness check get past its first
    // rule.
    entry->range = 0;
    HTCache_addHit(entry);
    if (entry->lock == request) HTCache_unlock(entry);
    HTRequest_setPhysicalAddress(request, cached);
    free(cached);
    HTLaunch(request, 1);
    // The request has been launched anew, so this round must not carry on as a normal success.
    return HT_ERROR;
  }
  if (CacheEnabled) HTCache_touch(request, response, address);
  return HT_FILTER_GO_ON;
}

int HTCacheCheckFilter(HTRequest* request, HTResponse* response, void*, int status) {
  // A request that was to validate or complete an entry and ended without
  // writing it leaves no lock behind (the entry could never go otherwise).
  if (HTCache* held = HTCache_find(HTRequest_nominalAddress(request), nullptr))
    if (held->lock == request) HTCache_unlock(held);
  int method = HTRequest_method(request);
  // Past this point are successful requests with other methods, such as PUT or DELETE, which may
  // have changed what the address stands for, so its stored body is given up.
  if (!CacheEnabled || status < 200 || status >= 300 || method == METHOD_GET || method == METHOD_HEAD)
    return HT_FILTER_GO_ON;
  // A 201 answer names the created resource in its Location, and that address gets the new entry.
  const char* address = status == 201 && HTResponse_location(response) ? HTResponse_location(response)
                                                                       : HTRequest_nominalAddress(request);
  if (HTCache* entry = HTCache_find(HTRequest_nominalAddress(request), nullptr)) {
    if (status == 204) {
      HTCache_setSize(entry, 0, 0);
      entry->range = 1;
      HTCache_writeMeta(entry, request, response);
      unlink(entry->cachename.c_str());
    } else {
      HTCache_remove(entry);
    }
  }
  HTCache_touch(request, response, address);
  return HT_FILTER_GO_ON;
}

// ---- the writer ----

namespace {
struct WRITER {
  HTStream base;
  HTRequest* request;
  HTResponse* response;
  HTCache* entry;
  FILE* file;
  // Bytes this writer has put in the file; when appending, those stored earlier are not included.
  int64_t bytes;
  int append;
};

int CacheWriter_write(HTStream* stream, const char* bytes, int length) {
  WRITER* me = reinterpret_cast<WRITER*>(stream);
  size_t n = fwrite(bytes, 1, size_t(length), me->file);
  // Flushing keeps the file on disk in step with the count, so a transfer that breaks off can
  // later be continued from that size.
  if (length > 1 && n == size_t(length)) fflush(me->file);
  // Only what reached the file counts, so a partial entry asks for the rest from there.
  me->bytes += int64_t(n);
  return n == size_t(length) ? HT_OK : HT_ERROR;
}

int CacheWriter_flush(HTStream* stream, int) {
  return fflush(reinterpret_cast<WRITER*>(stream)->file) == 0 ? HT_OK : HT_ERROR;
}

int CacheWriter_close(HTStream* stream, int flags) {
  WRITER* me = reinterpret_cast<WRITER*>(stream);
  fclose(me->file);
  HTCache* entry = me->entry;
  // A dropped entry has left the table and the sum, so only its unlock is still to do, which frees
  // it.
  if (!entry->dropped) {
    HTCache_writeMeta(entry, me->request, me->response);
    // An aborted transfer keeps what it has and is marked partial, so the next request asks for
    // the remainder.
    entry->range = (flags & HT_CLOSE_NORMAL) ? 0 : 1;
    // This must come before the unlock: it may start the collector, which leaves the entry alone
    // only while it is locked.
    HTCache_setSize(entry, me->bytes, me->append);
  }
  HTCache_unlock(entry);
  if ((flags & HT_CLOSE_NORMAL) && NewEntries > HT_CACHE_NEW_ENTRIES_PER_INDEX) HTCacheIndex_store();
  free(me);
  return HT_OK;
}

const HTStreamClass CacheWriterClass = {"CacheWriter", CacheWriter_write, CacheWriter_flush, CacheWriter_close};
}  // namespace

// Returns null when the body is not to be cached; the tee then goes on without a writer. On
// success the entry is locked for the request until the writer closes.
HTStream* HTCacheWriter(HTRequest* request, HTResponse* response, int append) {
  if (!CacheEnabled || !CacheInitialized) {
    HTTRACE(SHOW_CACHE_TRACE, "Cache....... Not enabled\n");
    return nullptr;
  }
  if (!CacheProtected && !HTList_isEmpty(HTRequest_credentials(request))) return nullptr;
  if (HTResponse_length(response) > HT_CACHE_MAX_ENTRY) {
    HTTRACE(SHOW_CACHE_TRACE, "Cache....... Entry is too big - won't cache\n");
    return nullptr;
  }
  HTCache* entry = HTCache_new(request, response, HTRequest_nominalAddress(request));
  // Two writers on one file would mix their bodies, so an entry held by another request is left
  // alone.
  if (!entry || (entry->lock && entry->lock != request)) return nullptr;
  FILE* file = entry->cachename.empty() ? nullptr : fopen(entry->cachename.c_str(), append ? "ab" : "wb");
  if (!file) {
    HTCache_delete(entry);
    return nullptr;
  }
  WRITER* me = static_cast<WRITER*>(calloc(1, sizeof(WRITER)));
  if (!me) {
    fclose(file);
    return nullptr;
  }
  me->base.isa = &CacheWriterClass;
  me->request = request;
  me->response = response;
  me->entry = entry;
  me->file = file;
  me->append = append;
  entry->lock = request;
  return &me->base;
}

// ---- the tee beside a body ----

namespace {
struct CACHE_TEE {
  HTStream base;
  HTStream* target;
  HTStream* writer;  // null once it failed
  FILE* head;        // the stored head of a partial entry, passed on first
  int64_t headLeft;
};

// Passes what is left of the stored head; bytes the target does not take
// are read again next time.
int PassHead(CACHE_TEE* me) {
  char piece[16384];
  while (me->headLeft > 0) {
    // The place is noted so that a piece the target refuses can be read again from its start.
    long at = ftell(me->head);
    size_t want = size_t(me->headLeft < int64_t(sizeof piece) ? me->headLeft : int64_t(sizeof piece));
    size_t got = fread(piece, 1, want, me->head);
    if (got == 0) return HT_ERROR;  // the stored head went short
    int status = HTStream_write(me->target, piece, int(got));
    if (status == HT_WOULD_BLOCK || status == HT_PAUSE) {
      fseek(me->head, at, SEEK_SET);
      return status;
    }
    if (status < 0) return status;
    me->headLeft -= int64_t(got);
  }
  fclose(me->head);
  me->head = nullptr;
  return HT_OK;
}

int CacheTee_write(HTStream* stream, const char* bytes, int length) {
  CACHE_TEE* me = reinterpret_cast<CACHE_TEE*>(stream);
  // The stored head precedes the new part in the body, so nothing new is passed on until the head
  // is through. A blocked head has taken none of these bytes, and the caller repeats them.
  if (me->head) {
    int status = PassHead(me);
    if (status != HT_OK) return status;
  }
  int status = HTStream_write(me->target, bytes, length);
  // Bytes not taken come again: they reach the file once, when taken.
  if (status == HT_WOULD_BLOCK || status == HT_PAUSE || status < 0) return status;
  // A cache that cannot keep the body never fails the transfer.
  if (me->writer && HTStream_write(me->writer, bytes, length) != HT_OK) {
    HTStream_close(me->writer, HT_CLOSE_ABORT);
    me->writer = nullptr;
  }
  return status;
}

int CacheTee_flush(HTStream* stream, int flags) {
  CACHE_TEE* me = reinterpret_cast<CACHE_TEE*>(stream);
  if (me->head) {
    int status = PassHead(me);
    if (status != HT_OK) return status;
  }
  if (me->writer) HTStream_flush(me->writer, flags);
  return HTStream_flush(me->target, flags);
}

int CacheTee_close(HTStream* stream, int flags) {
  CACHE_TEE* me = reinterpret_cast<CACHE_TEE*>(stream);
  int status = HT_OK;
  // An empty 206 body still joins the head.
  if ((flags & HT_CLOSE_NORMAL) && me->head) status = PassHead(me);
  // The tee stays as it is, and the next close goes on with the rest of the head.
  if (status == HT_WOULD_BLOCK) return status;
  // If the head could not be passed in full, both sides are aborted, so the target does not take a
  // cut body for a complete one.
  bool whole = (flags & HT_CLOSE_NORMAL) && status == HT_OK;
  if (me->target) {
    int closed = HTStream_close(me->target, whole ? flags : HT_CLOSE_ABORT);
    if (whole && closed == HT_WOULD_BLOCK) return closed;
    // Cleared once closed, so the target is not closed a second time.
    me->target = nullptr;
  }
  if (me->writer) HTStream_close(me->writer, whole ? flags : HT_CLOSE_ABORT);
  if (me->head) fclose(me->head);
  free(me);
  return HT_OK;
}

const HTStreamClass CacheTeeClass = {"CacheTee", CacheTee_write, CacheTee_flush, CacheTee_close};

// The first byte a 206 answer carries, from its Content-Range; -1 without one.
int64_t PartStart(HTResponse* response) {
  const char* range = static_cast<const char*>(HTAssocList_findObject(HTResponse_range(response), "bytes"));
  if (!range) return -1;
  while (*range == ' ') range++;
  if (*range < '0' || *range > '9') return -1;
  char* end = nullptr;
  long long start = strtoll(range, &end, 10);
  return end && *end == '-' ? int64_t(start) : -1;
}
}  // namespace

HTStream* HTCacheTee(HTRequest* request, HTResponse* response, HTStream* target, int partial) {
  FILE* head = nullptr;
  int64_t headSize = 0;
  if (partial) {
    // The stored head and the part must meet exactly, or the joined body is wrong.
    HTCache* entry = HTCache_find(HTRequest_nominalAddress(request), nullptr);
    // With 5000 bytes stored, offsets 0 to 4999 are there, so the part has to start at exactly
    // 5000.
    if (!entry || entry->size <= 0 || PartStart(response) != entry->size) {
      HTTRACE(SHOW_CACHE_TRACE, "Cache....... The part does not continue the stored head\n");
      if (entry && entry->lock == request) entry->lock = nullptr;
      HTCache_remove(entry);
      return nullptr;
    }
    // Noted before the writer starts: it appends to the very file the head is read from, and this
    // count keeps PassHead from reading on into the new bytes and sending them twice.
    headSize = entry->size;
    head = fopen(entry->cachename.c_str(), "rb");
    if (!head) return nullptr;
  }
  HTStream* writer = HTCacheWriter(request, response, partial);
  // Without a writer there is nothing to copy, but a stored head must still be passed on, so then
  // the tee is needed all the same.
  if (!writer && !head) return target;
  CACHE_TEE* me = static_cast<CACHE_TEE*>(calloc(1, sizeof(CACHE_TEE)));
  if (!me) {
    if (writer) HTStream_close(writer, HT_CLOSE_ABORT);
    if (head) fclose(head);
    return partial ? nullptr : target;
  }
  me->base.isa = &CacheTeeClass;
  me->target = target;
  me->writer = writer;
  me->head = head;
  me->headLeft = headSize;
  return &me->base;
}

// ---- the loader ----

namespace {
// The normal path is begin, stat, open, read, done; an empty file leaves at stat, and a failing
// step goes to CL_FAILED.
enum LOADER_STATE { CL_BEGIN, CL_STAT, CL_OPEN, CL_READ, CL_DONE, CL_NO_CONTENT, CL_FAILED };

struct LOADER {
  int state;
  std::string path;
  HTNet* net;
  HTRequest* request;
};

// The one way out for each end of a load. It closes the streams, frees the loader and takes the
// event handler off, so no later event reaches the freed loader, and only then concludes the net
// object. The loader may be null.
int LoaderCleanup(HTRequest* request, LOADER* loader, int status) {
  HTNet* net = HTRequest_net(request);
  int flags = status == HT_INTERRUPTED ? HT_CLOSE_ABORT : HT_CLOSE_NORMAL;
  if (HTStream* input = HTNet_readStream(net)) {
    HTStream_close(input, flags);
    HTNet_setReadStream(net, nullptr);
  }
  if (HTStream* output = HTRequest_outputStream(request)) {
    HTStream_close(output, flags);
    HTRequest_setOutputStream(request, nullptr);
  }
  delete loader;
  HTNet_setEventHandler(net, nullptr, nullptr);
  if (status == HT_RECOVER_PIPE)
    HTNet_clear(net);
  else
    HTNet_conclude(net, status);
  return status;
}

// A path inside the cache's root, without steps up.
bool InsideRoot(const std::string& path) {
  // As the root ends in a slash, "/tmp/cache2/x" does not pass for "/tmp/cache/". The other two
  // tests turn away paths that start with the root but step out of it, such as "/tmp/cache/../x".
  return !Root.empty() && path.compare(0, Root.size(), Root) == 0 && path.find("/../") == std::string::npos &&
         path.find("/./") == std::string::npos;
}

// Runs the states in a loop until the load ends or has to wait. When it waits it returns HT_OK,
// and the next event goes on from the state kept in the loader. The four events at the top end the
// load in whatever state it is.
int LoaderEvent(int, void* pointer, int event) {
  LOADER* me = static_cast<LOADER*>(pointer);
  HTRequest* request = me->request;
  HTNet* net = me->net;
  switch (event) {
    case HTEvent_CLOSED: return LoaderCleanup(request, me, HT_OK);
    case HTEvent_TIMEOUT: return LoaderCleanup(request, me, HT_TIMEOUT);
    case HTEvent_RESET: return LoaderCleanup(request, me, HT_RECOVER_PIPE);
    case HTEvent_TERMINATE: return LoaderCleanup(request, me, HT_INTERRUPTED);
    default: break;
  }
  for (;;) {
    switch (me->state) {
      case CL_BEGIN: {
        if (HTLib_secure()) {
          me->state = CL_FAILED;
          break;
        }
        char* local = HTWWWToLocal(HTRequest_physicalAddress(request), "", HTRequest_userProfile(request));
        if (local) me->path = local;
        // The path has been copied by now; below, `local` is only tested for null.
        free(local);
        me->state = local && InsideRoot(me->path) ? CL_STAT : CL_FAILED;
        break;
      }
      case CL_STAT: {
        struct stat s;
        if (HTStatFile(me->path.c_str(), &s) != 0) {
          me->state = CL_FAILED;
          break;
        }
        if (s.st_size <= 0) {
          me->state = CL_NO_CONTENT;
          break;
        }
        // The headers are read before the file is opened, because the stream stack in the next
        // state is chosen by the response's format.
        me->state = HTCache_readMeta(me->path.c_str(), request) ? CL_OPEN : CL_FAILED;
        break;
      }
      case CL_OPEN: {
        if (HTOpenFile(net, me->path.c_str(), 0) != 0) {
          me->state = CL_FAILED;
          break;
        }
        HTStream* stack = HTStreamStack(HTResponse_format(HTRequest_response(request)), HTRequest_inputFormat(request),
                                        HTRequest_inputStream(request), request, 1);
        HTNet_setReadStream(net, stack ? stack : &HTErrorStream);
        me->state = CL_READ;
        // A net object that is not preemptive waits for the host's read event; a preemptive one
        // goes straight on to reading.
        if (!HTNet_preemptive(net)) {
          HTHost_register(HTNet_host(net), HTEvent_READ);
          return HT_OK;
        }
        break;
      }
      case CL_READ: {
        int status = HTHost_read(HTNet_host(net), net);
        // The state stays CL_READ, so the next event reads on.
        if (status == HT_WOULD_BLOCK) return HT_OK;
        me->state = status == HT_LOADED || status == HT_CLOSED ? CL_DONE : CL_FAILED;
        break;
      }
      case CL_DONE: return LoaderCleanup(request, me, HT_CACHE_SERVED);
      case CL_NO_CONTENT: return LoaderCleanup(request, me, HT_NO_DATA);
      default: return LoaderCleanup(request, me, HT_ERROR);
    }
  }
}
}  // namespace

int HTLoadCache(HTRequest* request, HTNet* net, int) {
  // A fresh response, so that it takes its headers from the stored head and not from an earlier
  // answer.
  HTRequest_setResponse(request, HTResponse_new());
  LOADER* me = new (std::nothrow) LOADER();
  if (!me) return LoaderCleanup(request, nullptr, HT_ERROR);
  me->net = net;
  me->request = request;
  // Set before the first event is run, since the load may wait for further events or even end, and
  // clear the handler, within that call.
  HTNet_setEventHandler(net, LoaderEvent, me);
  return LoaderEvent(-1, me, HTEvent_BEGIN);
}
