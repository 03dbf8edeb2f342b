// SURF_MNGR, the program's browsing store: the typed addresses with their
// site icons, the history of visits, the bookmarks (kept together in
// "nvg.hst" in the data folder), the cookie jar ("cks") and the cookie
// console. Pages, the engine and the dialogs reach it from many threads; the
// store mutex guards the lists and the jar calls.
#pragma once
#include <cstdint>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/Nodes.h"
#include "core/Spawner.h"
#include "core/Text.h"
#include "net/Console.h"
#include "net/CookieJar.h"
#include "net/StoredFiles.h"

class DCMT;
class WURI;
class PBLC;
class PBLC_HOLDER;
class ADDR;

// Serialize modes and the command codes of Import and Export.
enum : int { SURF_READ = 1, SURF_WRITE = 2 };
enum : int {
  SURF_IMPORT_HISTORY = 1938,
  SURF_EXPORT_HISTORY = 1939,
  SURF_IMPORT_BOOKMARKS = 1940,
  SURF_EXPORT_BOOKMARKS = 1941,
};
enum : int { SURF_TYPED_MAX = 200, SURF_HISTORY_WRITTEN = 8000 };
inline constexpr const char16_t* SURF_FILE = u"nvg.hst";
inline constexpr const char16_t* SURF_FILE_BAD = u"nvg.hst.bad";
inline constexpr const char16_t* SURF_FILE_TEMP = u"nvg.hst.tmp";
inline constexpr const char16_t* SURF_ICON_FOLDER = u"icn/";

// Download rules' modes, forms and result codes.
enum : uint32_t {
  DOWNLOAD_ASK = 0,
  DOWNLOAD_ASK_ALSO = 1,
  DOWNLOAD_SAVE = 2,
  DOWNLOAD_SAVE_TO_FOLDER = 3,
  DOWNLOAD_OPEN = 4,
  DOWNLOAD_IGNORE = 5,
};
enum : unsigned {
  SURF_DOWNLOAD_RESULT = 1896,
  SURF_SAVE_RESULT = 1937,
  SURF_RESULT_OK = 0x1,
  SURF_RESULT_SAVE = 0x200,
  SURF_RESULT_OPEN = 0x1000,
};
enum : int { LiteralDocumentDiscarded = 661, LiteralDownloadNotWritten = 719 };

// The forms a download may open: the download dialog, the path chooser and
// the notice of a discarded document. Their answers come back through
// SURF_MNGR::OnFormResult while the form runs.
class SURF_FORMS {
public:
  virtual void RunDownloadDialog(DCMT* document) = 0;
  virtual void ChoosePath(const TEXT<char16_t>& proposed) = 0;
  virtual void ShowDiscarded(const TEXT<char>& address) = 0;
  // A download that could not be written (the path it was meant for).
  virtual void ShowWriteFailure(const TEXT<char16_t>&) {}

protected:
  ~SURF_FORMS() = default;
};

struct DWNL;

// Interface texts of the console lines.
enum : int { LiteralCookieConsole = 259, LiteralAcceptedCookie = 684, LiteralRejectedCookie = 685 };


class SURF_MNGR {
public:
  LIST<DMND> demands;  // newest first
  LIST<EPSD> history;  // oldest first
  LIST<ANCH> anchors;  // the user's order
  COOKIE_JAR jar;
  // The user's cookie settings; changed through SetCookieSettings (or under
  // the mutex) while other threads register cookies.
  COOKIE_SETTINGS cookieSettings;
  LOCK mutex;
  bool read = false;        // "nvg.hst" was read, or a read was tried
  bool configured = false;
  TEXT<char16_t> dataFolder;  // ends in '/'
  // Seconds since the epoch; tests set their own.
  int64_t (*clock)() = nullptr;
  // Told of every new cookie stored, with its domain and path (the
  // repository marks the site's stored pages outdated).
  void (*cookieStored)(DCMT* document, const TEXT<char>& domainAndPath, int64_t now) = nullptr;

  SURF_MNGR() = default;
  ~SURF_MNGR();
  SURF_MNGR(const SURF_MNGR&) = delete;
  SURF_MNGR& operator=(const SURF_MNGR&) = delete;

  // Opens the cookie jar under the folder; 1 whatever became of the jar.
  int Configure(const char16_t* folder);
  // Closes the jar, writes "nvg.hst" when it was read, frees the lists.
  void Terminate();

  // SURF_READ merges the file into the lists; SURF_WRITE replaces it whole.
  // A file that exists but does not read is kept aside as "nvg.hst.bad".
  int Serialize(int mode);
  int Import(const char16_t* path, int code);
  int Export(const char16_t* path, int code);

  // The entry of the typed address, added at the head when new.
  DMND GrantDemand(const char16_t* address);
  void RemoveDemand(const char16_t* address);
  // Stores the icon document's file under "icn/" and attaches it to the
  // site's typed address; 0 only without a stored file.
  int RegisterIcon(DCMT* icon, const char* site, TEXT<char16_t>& iconPath);
  // Records a visit of the address (UTF-8); one episode per address a day.
  void RegisterHistory(const char* address, const char16_t* title, const char16_t* icon);
  void RegisterHistory(PBLC* publication);
  // Marks the interned address visited (under the store mutex) and, with a
  // layer, tells the pages of its panel (their links to it restyle).
  void SetVisited(const ADDR& address, PBLC_HOLDER* layer);

  // The cookie console: lines go to the attached window while one is.
  void AttachConsole(NET_CONSOLE* console);
  bool IsConsoleOpen();
  void WriteConsole(const DCMT* document, const char* text, long length, int accepted);

  // The cookies of documents: registered from a "Set-Cookie" value, found
  // for a request's "cookie" header, or read from the kept headers into a
  // list (the cookie dialog).
  int RegisterCookie(DCMT* document, const char* header, std::vector<COOK>* list = nullptr);
  // The cookie settings, given and read whole under the mutex.
  void SetCookieSettings(const COOKIE_SETTINGS& settings);
  COOKIE_SETTINGS LayCookieSettings();
  int FindCookiesFor(DCMT* document, TEXT<char>& header, unsigned flags);
  int TakeCookiesFrom(DCMT* document, std::vector<COOK>& list);
  // A script's document.cookie: one cookie text set as a "Set-Cookie"
  // value is, but never HttpOnly nor over an HttpOnly one (1 when new); the
  // cookies a request would carry, without HttpOnly ones (their count).
  int RegisterScriptCookie(DCMT* document, const char* text);
  int FindScriptCookies(DCMT* document, TEXT<char>& text);
  // The "Referer" value of a request for the document; 1 when not empty.
  int EmitReferrerFor(const DCMT* document, TEXT<char>& out);

  // ---- downloads
  // The rules (null: the settings'), the default folder, the forms (null:
  // the program's).
  const LIST<DWNL>* rules = nullptr;
  TEXT<char16_t> downloadFolder;
  // Where downloads are spooled while they arrive; empty: the program's
  // temporary folder.
  TEXT<char16_t> spoolFolder;
  SURF_FORMS* forms = nullptr;
  // Queues a document to download; the store's worker treats it and then
  // destroys it.
  int AddDownloadItem(DCMT* document);
  int CheckDownloadTasks();
  int HandleDownload(DCMT* document);
  void OnFormResult(unsigned code, const TEXT<char16_t>& text, unsigned bits);
  const DWNL* FindDownloadRule(const DCMT* document);
  // The file name a download proposes: one decoded segment, never a path.
  static bool ProposeFileName(const WURI& address, TEXT<char16_t>& name);
  // Waits until the queue is empty (tests, shutdown).
  void SettleDownloads();
  // Gives the document a spool in the spool folder, which takes its bytes
  // as they arrive; 1 when it has one.
  int OpenSpool(DCMT* document);

  int64_t Now() const;

private:
  TEXT<char16_t> PathOf(const char16_t* name) const;
  void FreeLists();
  void MergeRead(LIST<DMND>& typed, LIST<EPSD>& visits, LIST<ANCH>& marks);
  int RegisterCookieOf(DCMT* document, const COOKIE_SITE& site, const char* header, std::vector<COOK>* list);

  NET_CONSOLE* console_ = nullptr;
  LOCK consoleLock_;
  LIST<DCMT*> downloads_;
  DCMT* inHand_ = nullptr;
  std::thread downloader_;
  std::mutex downloadLock_;
  std::condition_variable downloadWake_, downloadIdle_;
  bool downloadBusy_ = false, downloadStop_ = false;
  void DownloadWorker();
  void RunDownloads(bool handle);
  void StopDownloads();
};

// What the cookie rules know of a document.
COOKIE_SITE CookieSiteOf(const DCMT& document);
