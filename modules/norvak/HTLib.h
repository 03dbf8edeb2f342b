// Process-wide settings of the library, its millisecond clock, and the
// calls that bring the whole library up and down.
#pragma once
#include <cstdint>

#include "HTAtom.h"

struct HTUserProfile;

// The atoms interned at set-up, addressed by slot.
enum HTAtomSlot {
  HT_ATOM_ANY = 0,             // "*/*": the source format
  HT_ATOM_WWW_ANY = 1,
  HT_ATOM_PRESENT = 2,
  HT_ATOM_DEBUG = 3,
  HT_ATOM_UNKNOWN = 4,
  HT_ATOM_RAW = 5,             // "www/void"
  HT_ATOM_RFC822 = 6,
  HT_ATOM_RFC822_HEAD = 7,
  HT_ATOM_RFC822_FOOT = 8,
  HT_ATOM_RFC822_PARTIAL = 9,
  HT_ATOM_RFC822_CONT = 10,
  HT_ATOM_RFC822_UPGRADE = 11,
  HT_ATOM_PLAIN = 12,
  HT_ATOM_HTML = 13,
  HT_ATOM_XML = 14,
  HT_ATOM_APP_XML = 15,
  HT_ATOM_GOPHER = 16,
  HT_ATOM_CSO = 17,
  HT_ATOM_FTP_LIST = 18,
  HT_ATOM_NNTP_LIST = 19,
  HT_ATOM_NNTP_OVER = 20,
  HT_ATOM_NNTP_HEAD = 21,
  HT_ATOM_HTTP = 22,
  HT_ATOM_WAIS_SOURCE = 23,
  HT_ATOM_MULTIPART = 24,
  HT_ATOM_FORM_DATA = 25,
  HT_ATOM_FORM_URLENCODED = 26,
  HT_ATOM_OCTET_STREAM = 27,
  HT_ATOM_RULES = 28,
  HT_ATOM_7BIT = 29,
  HT_ATOM_8BIT = 30,
  HT_ATOM_IDENTITY = 31,
  HT_ATOM_BINARY = 32,
  HT_ATOM_BASE64 = 33,
  HT_ATOM_CHUNKED = 34,
  HT_ATOM_COMPRESS = 35,
  HT_ATOM_GZIP = 36,
  HT_ATOM_DEFLATE = 37,
  HT_ATOM_SLOTS = 38,
};

// What a request may do on the network.
enum HTOnlineMode {
  HT_ONLINE = 0,
  HT_OFFLINE_EXCEPT_PROXY = 1,  // through a proxy with "only-if-cached"
  HT_OFFLINE = 2,
};

extern HTAtom* HTAtoms[HT_ATOM_SLOTS];

void HTLibInit(int64_t baseTime);
int HTLibTerminate();
int HTLib_isInitialized();
int64_t HTLib_getClock();
// The clock read by HTLib_getClock; tests set their own (null: the system).
void HTLib_setClock(int64_t (*clock)());

const char* HTLib_appName();
void HTLib_setAppName(const char* name);
const char* HTLib_platform();
void HTLib_setPlatform(const char* platform);
const char* HTLib_language();
void HTLib_setLanguage(const char* language);
HTUserProfile* HTLib_userProfile();
void HTLib_setUserProfile(HTUserProfile* profile);
int HTLib_onlineMode();
void HTLib_setOnlineMode(int mode);
int HTLib_secure();
void HTLib_setSecure(int secure);
