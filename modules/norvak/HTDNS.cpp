/*
 * Caches the IPv4 addresses of host names and chooses among them by measured time. HTParseInet
 * takes a dotted address directly and passes other names to HTGetHostByName, which uses a cached
 * entry or, if there is none or it is too old, turns to HTResolveHost. HTDNS_add puts an entry
 * into the bucket that HTGetHostByName made earlier. HTDNS_updateWeigths then adjusts the weights
 * by which the next cached lookup picks an address.
 */
#include "HTDNS.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "HTEvent.h"
#include "HTHost.h"
#include "HTTCP.h"
#include "HTList.h"
#include "HTTrace.h"

namespace {
HTList** CacheTable = nullptr;
int entryCount = 0;

int64_t SystemClock() { return int64_t(time(nullptr)); }
int64_t (*clockNow)() = SystemClock;

// These two add up to 1, so a new weight is an average of old and new: weight 100 and a time of
// 200 ms give about 128.3.
constexpr double kKeep = 0.716531310574;
constexpr double kNew = 0.283468689426;
constexpr double kDecay = 0.9;

bool MakeTable() {
  if (!CacheTable) CacheTable = static_cast<HTList**>(calloc(HT_DNS_BUCKETS, sizeof(HTList*)));
  return CacheTable != nullptr;
}

// Without make, nothing is created and a missing table or bucket gives null. The range check keeps
// the hash inside the table.
HTList* Bucket(HTHost* host, bool make) {
  int h = HTHost_hash(host);
  if (h < 0 || h >= HT_DNS_BUCKETS || (!CacheTable && (!make || !MakeTable()))) return nullptr;
  if (!CacheTable[h] && make) CacheTable[h] = HTList_new();
  return CacheTable[h];
}

void Remove(HTList* bucket, HTdns* entry) {
  HTList_removeObject(bucket, entry);
  // Hosts are handed pointers to entries by UseAddress, so HTHost_forgetDNS must get the entry
  // before it is freed.
  HTHost_forgetDNS(entry);
  HTDNS_free(entry);
  entryCount--;
}

// Needs a home from 0 to below the entry's homes, as the index is not checked here.
void UseAddress(HTHost* host, HTdns* entry, int home) {
  HTHost_setDNSEntry(host, entry, home);
  memcpy(&HTHost_getSockAddr(host)->sin_addr, entry->addrs[home], sizeof(struct in_addr));
}
}  // namespace

HTdns* HTDNS_new(const char* name, const struct in_addr* addresses, int count) {
  if (!name || !addresses || count < 1) return nullptr;
  size_t n = strlen(name);
  // Everything lives in one block, so a single free releases it. After the struct come the
  // weights, the address pointers, the 4-byte addresses and the name; doubles and pointers go
  // first to stay aligned. The zeroed block also starts every weight at 0.
  size_t size = sizeof(HTdns) + size_t(count) * (sizeof(unsigned char*) + sizeof(double) + 4) + n + 1;
  HTdns* e = static_cast<HTdns*>(calloc(1, size));
  if (!e) return nullptr;
  e->weight = reinterpret_cast<double*>(e + 1);
  e->addrs = reinterpret_cast<unsigned char**>(e->weight + count);
  unsigned char* bytes = reinterpret_cast<unsigned char*>(e->addrs + count);
  for (int i = 0; i < count; i++) {
    e->addrs[i] = bytes + 4 * i;
    memcpy(e->addrs[i], &addresses[i], 4);
  }
  e->hostname = reinterpret_cast<char*>(bytes + 4 * count);
  memcpy(e->hostname, name, n + 1);
  e->ntime = clockNow();
  e->addrlength = 4;
  e->homes = count;
  return e;
}

// The new entry is not in the cache; the caller owns it until it is added.
HTdns* HTDNS_lookup(const char* name) {
  if (!name) return nullptr;
  if (!HTLookupAllowed(name)) {
    HTTRACE(SHOW_PROTOCOL_TRACE, "DNS......... `%s' not looked up: this build connects to loopback only\n", name);
    return nullptr;
  }
  std::vector<struct in_addr> addresses;
  auto keep = [](const struct in_addr* address, void* list) {
    static_cast<std::vector<struct in_addr>*>(list)->push_back(*address);
  };
  if (HTSystemLookup(name, keep, &addresses) <= 0) return nullptr;
  return HTDNS_new(name, addresses.data(), int(addresses.size()));
}

void HTDNS_free(HTdns* entry) { free(entry); }

int HTDNS_add(HTHost* host, HTdns* entry) {
  if (!host || !entry) return 0;
  // The host gets the first address even when the entry then cannot be cached and the answer is 0.
  UseAddress(host, entry, 0);
  // No bucket is made here, so without an earlier HTGetHostByName for this hash the entry is not
  // stored.
  HTList* bucket = CacheTable ? CacheTable[HTHost_hash(host)] : nullptr;
  if (!bucket || !HTList_addObject(bucket, entry)) return 0;
  entryCount++;
  return 1;
}

// Returns the number of addresses for a cached name, 0 when HTResolveHost accepted the host, and
// -1 on failure.
int HTGetHostByName(HTHost* host, char* name, HTRequest* request) {
  if (!host || !name) return -1;
  HTList* bucket = Bucket(host, true);
  if (!bucket) return -1;
  HTdns* found = nullptr;
  HTList* cur = bucket;
  while (HTdns* e = static_cast<HTdns*>(HTList_nextObject(cur))) {
    if (!strcmp(e->hostname, name)) {
      found = e;
      break;
    }
  }
  // An entry exactly HT_DNS_TIMEOUT old is still used.
  if (found && clockNow() - found->ntime > HT_DNS_TIMEOUT) {
    HTTRACE(SHOW_PROTOCOL_TRACE, "DNS......... refreshing `%s'\n", name);
    Remove(bucket, found);
    found = nullptr;
  }
  if (!found) return HTResolveHost(host, request) ? 0 : -1;
  int home = 0;
  double best = 1e30;
  for (int i = 0; i < found->homes; i++) {
    // The lowest weight wins and a tie goes to the earlier address, so a new entry, with all
    // weights 0, starts at address 0.
    if (found->weight[i] < best) {
      best = found->weight[i];
      home = i;
    }
  }
  UseAddress(host, found, home);
  return found->homes;
}

int HTDNS_updateWeigths(HTdns* entry, int current, uint64_t milliseconds) {
  if (!entry) {
    HTTRACE(SHOW_PROTOCOL_TRACE, "DNS......... no entry to weigh\n");
    return 0;
  }
  for (int i = 0; i < entry->homes; i++) {
    if (i == current) {
      entry->weight[i] = entry->weight[i] * kKeep + kNew * double(milliseconds);
      if (entry->weight[i] < 0) entry->weight[i] = 0;
    } else {
      // Addresses not in use decay, 100 to 90 to 81, so a slow one is tried again in time.
      entry->weight[i] = kDecay * entry->weight[i];
    }
  }
  return 1;
}

int HTDNS_delete(HTHost* host, const char* name) {
  if (!host || !name) return 0;
  HTList* bucket = Bucket(host, false);
  HTList* cur = bucket;
  while (HTdns* e = static_cast<HTdns*>(HTList_nextObject(cur))) {
    if (!strcmp(e->hostname, name)) {
      // The walk ends here because the list has just changed under cur.
      Remove(bucket, e);
      return 1;
    }
  }
  return 0;
}

// Removes at most one expired entry per call, and does nothing until the cache holds more than
// HT_DNS_PURGE_ABOVE entries.
int HTDNS_purge() {
  if (!CacheTable || entryCount <= HT_DNS_PURGE_ABOVE) return 0;
  int64_t now = clockNow();
  for (int h = 0; h < HT_DNS_BUCKETS; h++) {
    HTList* cur = CacheTable[h];
    while (HTdns* e = static_cast<HTdns*>(HTList_nextObject(cur))) {
      if (now - e->ntime > HT_DNS_TIMEOUT) {
        Remove(CacheTable[h], e);
        return 1;
      }
    }
  }
  return 0;
}

void HTDNS_deleteAll() {
  if (!CacheTable) return;
  for (int h = 0; h < HT_DNS_BUCKETS; h++) {
    if (!CacheTable[h]) continue;
    while (HTdns* e = static_cast<HTdns*>(HTList_removeLastObject(CacheTable[h]))) {
      HTHost_forgetDNS(e);
      HTDNS_free(e);
    }
    HTList_delete(CacheTable[h]);
  }
  free(CacheTable);
  // With the table null again, the next HTGetHostByName builds a new one.
  CacheTable = nullptr;
  entryCount = 0;
}

int HTDNS_count() { return entryCount; }

int HTParseInet(HTHost* host, char* name, HTRequest* request) {
  if (!host || !name) return -1;
  char* p = name;
  while (*p && ((*p >= '0' && *p <= '9') || *p == '.')) p++;
  if (*p == ':') *p = '\0';
  if (!*p) {
    struct in_addr a;
    if (inet_aton(name, &a) == 0) return -1;
    HTHost_getSockAddr(host)->sin_addr = a;
    HTTRACE(SHOW_CORE_TRACE, "ParseInet... dotted address %s\n", name);
    return 1;
  }
  if (char* colon = strchr(name, ':')) *colon = '\0';
  return HTGetHostByName(host, name, request);
}

const char* HTInetString(const struct sockaddr_in* address) {
  static char text[16];
  if (!address) return "";
  // The address is in network order, so its bytes in memory are already in printing order.
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&address->sin_addr);
  snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  return text;
}

void HTDNS_setClock(int64_t (*clock)()) { clockNow = clock ? clock : SystemClock; }
