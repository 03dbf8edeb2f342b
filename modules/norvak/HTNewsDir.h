// News listings: a server's group list and a group's article overview
// written as HTML pages, sorted, threaded or folded into hierarchies; and the
// per-server cache of group names that lets a later group listing skip the
// server.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "HTFormat.h"

struct HTNewsDir;
struct HTNewsNode;
struct HTResponse;

// Orders of a listing.
enum HTNewsDirKey {
  HT_NDK_NONE = 0,     // each entry written at once
  HT_NDK_INDEX = 1,    // by number
  HT_NDK_DATE = 2,     // newest first
  HT_NDK_SUBJECT = 3,
  HT_NDK_FROM = 4,
  HT_NDK_GROUP = 5,    // by group name, hierarchies folded
  HT_NDK_THREAD = 6,
};

enum {
  NEWS_LINE_MAX = 4096,      // a listed line is cut here
  NEWS_PORT = 119,
  NEWS_ENTRIES_DEFAULT = 128,
};
inline constexpr const char* HT_NEWS_TREE = "quelt-news";

HTNewsDir* HTNewsDir_new(HTRequest* request, const char* title, int key, bool keepNames);
// Adds an article; `references` are message identifiers without brackets.
HTNewsNode* HTNewsDir_addElement(HTNewsDir* dir, int number, const char* subject, const char* author, int64_t date,
                                 const char* name, const std::vector<std::string>& references);
HTNewsNode* HTNewsDir_addGroupElement(HTNewsDir* dir, const char* group, bool isTemplate);
bool HTNewsDir_belongsToSet(HTNewsDir* dir, const char* group);
// Writes the page's entries and its end, and frees the listing.
int HTNewsDir_free(HTNewsDir* dir);
int HTNewsDir_setWidth(int width);
// Seconds since the epoch, read once as an overview listing starts; tests and
// the fuzzer set their own (null: the system's).
void HTNewsDir_setClock(int64_t (*clock)());

// The title of a listing of the address.
std::string GetNewsGroupTitle(const char* address);

// Converters: "text/x-nntp-list" (a group list) and "text/x-nntp-over"
// (overview lines) to a page.
HTStream* HTNewsList(HTRequest* request, void* param, HTAtom* input, HTAtom* output, HTStream* target);
HTStream* HTNewsGroup(HTRequest* request, void* param, HTAtom* input, HTAtom* output, HTStream* target);
void HTNewsDir_addConverters(HTList* conversions);

// The news cache: each server's group names.
struct HTNewsCache {
  std::string address;
  std::vector<std::string> names;
};
HTNewsCache* HTNewsCache_find(HTRequest* request, const char* address);
// 200 when the listing was made from the cache, else 0.
int HTNewsCache_before(HTRequest* request);
int HTNewsCache_after(HTRequest* request, HTResponse* response, std::vector<std::string>* names, int status);
int HTNewsCache_update(HTRequest* request, const char* address, std::vector<std::string>* names);
int HTNewsCache_delete(void* record);
