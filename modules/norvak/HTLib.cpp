/*
 * Brings the library up and down and holds its process-wide settings. HTLibInit fixes the clock's
 * base, makes the user profile, interns the atoms, then registers converters, codings and protocol
 * loaders; HTLibTerminate drops the registries and the profile. The settings are plain globals
 * without a lock, and the getters hand out the stored pointers rather than copies.
 */
#include "HTLib.h"

#include <sys/time.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "HTBound.h"
#include "HTCache.h"
#include "HTChunked.h"
#include "HTDNS.h"
#include "HTFTP.h"
#include "HTFile.h"
#include "HTGopher.h"
#include "HTNews.h"
#include "HTNewsDir.h"
#include "HTWSRC.h"
#include "HTFilter.h"
#include "HTFormat.h"
#include "HTHost.h"
#include "HTMIME.h"
#include "HTMIMEHandlers.h"
#include "HTProtocol.h"
#include "HTTP.h"
#include "HTUTree.h"
#include "HTNet.h"
#include "HTProxy.h"
#include "HTSSL.h"
#include "HTString.h"
#include "HTTrace.h"
#include "HTUser.h"
#include "HTZip.h"

// Null before HTLibInit and after HTLibTerminate. Code that compares formats by pointer, as the
// MIME stream does, depends on these slots being filled.
HTAtom* HTAtoms[HT_ATOM_SLOTS];

namespace {
char* appName = nullptr;
char* platform = nullptr;
char* language = nullptr;
HTUserProfile* userProfile = nullptr;
int64_t baseTime = 0;
int onlineMode = HT_ONLINE;
int secure = 0;
int initialized = 0;

// The order must match HTAtomSlot, as the position is the slot: "text/plain" stands at 12, which
// is HT_ATOM_PLAIN. A new text needs its enum value at the same place.
const char* const kAtomTexts[HT_ATOM_SLOTS] = {
    "*/*", "www/*", "www/present", "www/debug", "www/unknown", "www/void", "message/rfc822",
    "message/x-rfc822-head", "message/x-rfc822-foot", "message/x-rfc822-partial", "message/x-rfc822-cont",
    "message/x-rfc822-upgrade", "text/plain", "text/html", "text/xml", "application/xml", "text/x-gopher",
    "text/x-cso", "text/x-ftp-list", "text/x-nntp-list", "text/x-nntp-over", "text/x-nntp-head", "text/x-http",
    "text/x-wais-source", "multipart/*", "multipart/form-data", "application/x-www-form-urlencoded",
    "application/octet-stream", "application/x-www-rules", "7bit", "8bit", "identity", "binary", "base64",
    "chunked", "compress", "gzip", "deflate",
};

// A product token: bytes up to 34 (controls, space, "!", '"') become "_".
void SetToken(char*& field, const char* text) {
  // A null text leaves the old value in place; it does not clear the field.
  if (!text || !HTSACopy(&field, text)) return;
  // Read as unsigned so that bytes above 127 are kept; as negative values they would pass the test
  // and be replaced. "My App" becomes "My_App".
  for (unsigned char* p = reinterpret_cast<unsigned char*>(field); *p; p++)
    if (*p <= 34) *p = '_';
}

// Converters of this library; the modules built on it add their own.
void RegisterConverters() {
  HTList* conversions = HTList_new();
  if (!conversions) return;
  HTConversion_add(conversions, "*/*", "www/debug", HTBlackHoleConverter, 1.0, 0, 0);
  HTConversion_add(conversions, "*/*", "www/present", HTBlackHoleConverter, 0.3, 0, 0);
  HTTP_addConverters(conversions);
  HTMIME_addConverters(conversions);
  HTConversion_add(conversions, "multipart/*", "*/*", HTBoundary, 1.0, 0, 0);
  HTNewsDir_addConverters(conversions);
  HTWSRC_addConverters(conversions);
  // The filled list is handed over here, so it is not deleted in this function.
  HTFormat_setConversion(conversions);
}

void RegisterCodings() {
  // Content and transfer codings get separate lists, and failing to allocate one does not stop the
  // other.
  if (HTList* content = HTList_new()) {
    // The null stands where an encoder would go: deflate and gzip are only decoded, while
    // "chunked" below has both directions.
    HTCoding_add(content, "deflate", nullptr, HTZipInflate, 1.0);
    HTCoding_add(content, "gzip", nullptr, HTZipInflate, 1.0);
    HTFormat_setContentCoding(content);
  }
  if (HTList* transfer = HTList_new()) {
    HTCoding_add(transfer, "deflate", nullptr, HTZipInflate, 1.0);
    HTCoding_add(transfer, "gzip", nullptr, HTZipInflate, 1.0);
    HTCoding_add(transfer, "chunked", HTChunkEncoder, HTChunkDecoder, 1.0);
    HTFormat_setTransferCoding(transfer);
  }
}
}  // namespace

void HTLibInit(int64_t base) {
  HTTRACE(SHOW_CORE_TRACE, "WWWLibInit.. INITIALIZING LIBRARY OF COMMON CODE\n");
  // In seconds since the Unix epoch, because HTLib_getClock subtracts it from tv_sec.
  baseTime = base;
  if ((userProfile = HTUserProfile_new("NORVAK_GENERIC_USER", nullptr))) HTUserProfile_localize(userProfile);
  // By default, writing to a connection the peer has closed raises SIGPIPE and ends the process.
  // Ignored, the write fails with an error the caller can handle.
  if (signal(SIGPIPE, SIG_IGN) == SIG_ERR) HTTRACE(SHOW_CORE_TRACE, "HTSignal.... Can't catch SIGPIPE\n");
  // Done before the registrations, so that whatever they set up can already rely on the slots.
  for (int i = 0; i < HT_ATOM_SLOTS; i++) HTAtoms[i] = HTAtom_for(kAtomTexts[i]);
  RegisterConverters();
  RegisterCodings();
  HTMIMEInit();
  HTProtocol_setLoad("http", HTLoadHTTP);
  HTProtocol_setLoad("file", HTLoadFile);
  HTProtocol_setLoad("ftp", HTLoadFTP);
  HTProtocol_setLoad("gopher", HTLoadGopher);
  HTProtocol_setLoad("news", HTLoadNews);
  HTProtocol_setLoad("nntp", HTLoadNews);
  // The cache is not started: its loader refuses every address until it is.
  HTProtocol_setLoad("cache", HTLoadCache);
  // Without the cipher binding an "https" transaction fails at its first
  // read or write.
  HTSSL_init();
  // The same loader serves http, https, ws and wss, so a change to HTLoadHTTP reaches all four.
  HTProtocol_setLoad("https", HTLoadHTTP);
  HTProtocol_setLoad("ws", HTLoadHTTP);
  HTProtocol_setLoad("wss", HTLoadHTTP);
  HTFilter_registerDefaults();
  HTHost_enableLaunch();
  initialized = 1;
}

int HTLibTerminate() {
  HTTRACE(SHOW_CORE_TRACE, "WWWLibTerm.. Cleaning up LIBRARY OF COMMON CODE\n");
  HTHost_deleteAll();
  HTDNS_deleteAll();
  HTGateway_deleteAll();
  HTProxy_deleteAll();
  HTSSL_terminate();
  HTNetFilter_deleteAll();
  HTMIMEParser_deleteAll();
  HTUTree_deleteAll();
  HTFormat_deleteAll();
  HTAtom_deleteAll();
  // The atoms are gone by now; clearing the slots keeps later code from comparing against stale
  // pointers.
  memset(HTAtoms, 0, sizeof HTAtoms);
  HT_FREE(appName);
  HT_FREE(platform);
  // The profile's deletion alone decides the return value; the steps before it report nothing
  // here.
  int result = HTUserProfile_delete(userProfile);
  userProfile = nullptr;
  initialized = 0;
  return result;
}

int HTLib_isInitialized() { return initialized; }

namespace {
int64_t (*testClock)() = nullptr;
}

void HTLib_setClock(int64_t (*clock)()) { testClock = clock; }

int64_t HTLib_getClock() {
  // A clock set by a test is returned as it is, without subtracting the base, so it must give
  // milliseconds itself.
  if (testClock) return testClock();
  struct timeval now;
  gettimeofday(&now, nullptr);
  // With a base of 1000 and a time of 1002.5 seconds this gives 2 * 1000 + 500 = 2500. The system
  // time can be set back, so values may decrease.
  return (int64_t(now.tv_sec) - baseTime) * 1000 + now.tv_usec / 1000;
}

const char* HTLib_appName() { return appName ? appName : "UNKNOWN"; }
void HTLib_setAppName(const char* name) { SetToken(appName, name); }
const char* HTLib_platform() { return platform ? platform : "0.0"; }
void HTLib_setPlatform(const char* text) { SetToken(platform, text); }
// Null until a language is set, unlike the name and platform, which have default texts.
const char* HTLib_language() { return language; }
void HTLib_setLanguage(const char* text) {
  if (text) HTSACopy(&language, text);
}
HTUserProfile* HTLib_userProfile() { return userProfile; }
// HTLibTerminate deletes whichever profile is set last; the one replaced here is not deleted.
void HTLib_setUserProfile(HTUserProfile* profile) { userProfile = profile; }
int HTLib_onlineMode() { return onlineMode; }
void HTLib_setOnlineMode(int mode) { onlineMode = mode; }
int HTLib_secure() { return secure; }
void HTLib_setSecure(int flag) { secure = flag; }
