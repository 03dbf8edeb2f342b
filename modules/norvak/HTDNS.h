// The cache of looked-up host names: 30 minutes per entry, and a running
// connect-time weight per address that picks among several addresses.
#pragma once
#include <netinet/in.h>

#include <cstdint>

struct HTHost;
struct HTRequest;

enum {
  HT_DNS_BUCKETS = 67,
  HT_DNS_TIMEOUT = 1800,     // seconds an entry is trusted
  HT_DNS_PURGE_ABOVE = 500,  // entries kept before the purge drops old ones
};

struct HTdns {
  char* hostname;
  int64_t ntime;   // lookup time, seconds since the epoch
  int addrlength;  // bytes per address
  int homes;       // number of addresses
  unsigned char** addrs;
  double* weight;
};

// An entry from the addresses of a lookup (IPv4, 4 bytes each); it does not
// touch the cache and may run on the resolver's thread.
HTdns* HTDNS_new(const char* name, const struct in_addr* addresses, int count);
// Looks the name up with the system resolver (blocking) and makes an entry.
HTdns* HTDNS_lookup(const char* name);
void HTDNS_free(HTdns* entry);
int HTDNS_add(HTHost* host, HTdns* entry);
int HTGetHostByName(HTHost* host, char* name, HTRequest* request);
int HTDNS_updateWeigths(HTdns* entry, int current, uint64_t milliseconds);
int HTDNS_delete(HTHost* host, const char* name);
int HTDNS_purge();
void HTDNS_deleteAll();
int HTDNS_count();
int HTParseInet(HTHost* host, char* name, HTRequest* request);
const char* HTInetString(const struct sockaddr_in* address);
// Seconds since the epoch, as the cache reads them; tests set their own.
void HTDNS_setClock(int64_t (*clock)());
