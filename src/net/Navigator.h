// NVGT, the navigator: the one road by which pages, movies, plug-ins, the
// file manager's preview and the browsing store obtain a document. It
// refuses recursive and unwanted fetches, finds or makes the document
// record, serves addresses that carry their own data, sends the rest to the
// network engine, takes every piece of content (OnReception), decides
// redirections, and keeps the document cache: one leaf per root document
// holding the documents fetched on its behalf.
#pragma once
#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

#include "core/Geometry.h"
#include "core/Nodes.h"
#include "core/Text.h"
#include "core/Uri.h"

struct HTRequest;
struct HTResponse;
class DCMT;
class FGRT;
class PAGE;
class PBLC;
class WURI;
class HTML_ELMT;
class NTWK;
class SURF_MNGR;
class RPST;

// Page messages the navigator sends.
enum : unsigned { NVGT_MSG_DOCUMENT_DATA = 286, NVGT_MSG_INSTALL_GUEST = 287, NVGT_MSG_RESTORE_VIEWPORT = 291 };
enum : int { NVGT_PAGE_CHAIN = 64 };
// Interface texts.
enum : int {
  LiteralNoMailProgram = 657,
  LiteralOfflinePage = 663,
};
// Why a body that arrived is not kept (a document's failure text).
inline constexpr const char* NVGT_TOO_LARGE = "too large to be held in memory";
inline constexpr const char* NVGT_NOT_WRITTEN = "its bytes could not be written to disk";
inline constexpr const char16_t* NVGT_SEND_FORM = u"Send current form to the server ?";
inline constexpr const char16_t* NVGT_SUBMISSION_REFUSED = u"data submission not allowed";
enum : long {
  NVGT_SHARED_BELOW = 20480,     // bytes under which a complete picture is shared
  NVGT_PROGRESS_AFTER = 50000,   // bytes after which a picture's chunks are announced
  NVGT_RESERVE_LIMIT = 8 << 20,  // largest announced length given room at once
  NVGT_WAIT_10S = 10000,
  NVGT_WAIT_15S = 15000,
  NVGT_AWAKE_MICROSECONDS = 100,  // a waiting fetch looks for its end awake this long first
};
enum : int {
  NVGT_MAX_REDIRECTIONS = 8,
  NVGT_LEAVES_BEFORE_PURGE = 20,
  NVGT_PURGED_AT_MOST = 5,
};
enum : unsigned { NVGT_LEAF_RETIRED = 0x1 };
// FindCacheLeaf: a document without a root looks for the leaf it roots.
enum : unsigned { NVGT_LEAF_OF_ITSELF = 0x1 };

// What the navigator's owner (a web panel or a page layer) does for it;
// every answer has a do-nothing default.
class NVGT_OWNER {
public:
  virtual ~NVGT_OWNER() = default;
  // Finds or makes the layer that shows a page or PDF document; 0 when none.
  virtual int UbicateDocument(PBLC*) { return 0; }
  // Restores a document from the panel's stored documents.
  virtual int RetrieveDocument(DCMT*) { return 0; }
  // Shows a document on its own in a viewer page; non-zero when shown.
  virtual int LaunchGalleryPage(DCMT*, unsigned) { return 0; }
  // A notice by interface text, with the address it is about.
  virtual void ShowNotice(int, const char*) {}
  // A yes/no question; 1 yes.
  virtual int Confirm(const TEXT<char16_t>&) { return 0; }
  // A line for a page's script console.
  virtual void ReportScript(PAGE*, const char16_t*) {}
  // Starts the mail program with the address; 1 when started.
  virtual int LaunchMail(const TEXT<char16_t>& program, const TEXT<char16_t>& address);
  // A document to download (the browsing store's rules); 1 when taken.
  virtual int Download(DCMT*) { return 0; }
  // The layer's back/forward trace changed (view message 275).
  virtual void TraceChanged() {}
};

// The preferences the navigator reads: its own, or the program's (see
// NVGT::followsProgram).
struct NVGT_SETTINGS {
  TEXT<char16_t> mailProgram;
  bool scriptsMaySubmit = false;    // "Allow scripts to send forms to the server before submission"
  bool warnOnSubmit = true;         // "Warn on form data transmission without user request"
  bool automaticRedirections = true;
  bool confirmOtherDomain = false;  // "Ask for confirm on redirections to a different domain"
  bool renewFromOrigin = false;
};

class NVGT {
public:
  // A step of the back/forward trace.
  struct STEP {
    DCMT* document = nullptr;  // the cache owns it
    ADDR address;
    PAIR position;
  };

  struct LEAF {
    DCMT* root = nullptr;
    std::vector<DCMT*> bubbles;
    // Elements besides its embedding element that show a shared picture.
    std::vector<std::pair<DCMT*, HTML_ELMT*> > sharers;
    unsigned flags = 0;
  };

  NVGT() = default;
  virtual ~NVGT();
  NVGT(const NVGT&) = delete;
  NVGT& operator=(const NVGT&) = delete;

  NTWK* engine = nullptr;       // null: the program's
  SURF_MNGR* store = nullptr;   // null: the program's
  RPST* repository = nullptr;
  NVGT_OWNER* owner = nullptr;
  NVGT_SETTINGS settings;
  // Set by the program's owners (page layers, web panels): the settings in
  // force are the program's preferences as they stand at each fetch, not
  // `settings`.
  bool followsProgram = false;
  std::atomic<int> running{0}, deferred{0}, completed{0};
  std::atomic<bool> busy{false}, closing{false};

  // ---- fetching
  DCMT* FetchDocument(WURI& address, unsigned format, unsigned fetchFlags, DCMT* parent, PAGE* page,
                      HTML_ELMT* element, const char16_t* targetName, unsigned size, unsigned presentation,
                      LIST<BTKV>* headers);
  DCMT* GrantDocument(WURI& address, unsigned format, unsigned fetchFlags, DCMT* parent, PAGE* page,
                      HTML_ELMT* element, const char16_t* targetName, unsigned size, unsigned presentation);
  int IsFetchRecursive(const ADDR& address, PAGE* page, DCMT* parent);
  // Whether a document of the parent or page may read the local address.
  static int IsLocalFetchAllowed(const WURI& address, unsigned fetchFlags, DCMT* parent, PAGE* page);
  int IsSubmitAllowed(PAGE* page);
  // The settings in force; the mail program only when asked for.
  NVGT_SETTINGS InForce(bool withMail = false) const;
  int HandleDownload(DCMT* document, PAGE* page);

  // ---- reception (the engine's call-backs)
  virtual void OnReception(HTRequest* request, DCMT* document, const unsigned char* bytes, long length,
                           int final);
  void GetResponseHeaders(HTRequest* request, DCMT* document);
  virtual int CanRedirect(DCMT* document, const WURI& from, const WURI& to, const TEXT<char>& fromDomain,
                          const TEXT<char>& toDomain);
  // The page's cached document at the address, held (the caller lets it
  // go, DCMT::LetGo); null when none.
  virtual DCMT* FindCacheDocument(PAGE* page, const WURI& address);
  virtual int FindStorage(DCMT* document);
  static void CopyResponseHeaders(HTResponse* response, LIST<BTKV>& list);
  // Removes the document's spool (a body started again, or never saved).
  static void DropSpool(DCMT* document);

  // ---- the document cache
  int RegisterCache(DCMT* document);
  int MakeCacheLeaf(DCMT* document);
  int InsertCacheBubble(DCMT* document, PAGE* page);
  int ExtractCacheBubble(DCMT* document);
  DCMT* FindCacheDocument(const ADDR& address, PAGE* page);
  DCMT* FindCacheDocument(DCMT* document, PAGE* page);
  // The live leaf of the document's root; null when none. Valid until the
  // leaf is deleted.
  LEAF* FindCacheLeaf(DCMT* document, unsigned flags);
  // Gives every other element of the embedding element's tree that shows
  // the shared document a copy of its own (before the picture changes
  // kind); the handler of each copy is built with the flags. 1.
  int DedicateSharedDocument(DCMT* document, unsigned flags);
  // Frees a script request's document the page is done with, once its
  // engine concluded it (NTWK::IsRequestConcluded): 1 when freed, or when no
  // leaf holds it; 0 when the cache is busy or the document held (asked
  // again later).
  int FreeScriptDocument(DCMT* document);
  int PurgeCache(DCMT* keep);
  void ClearCacheBubbles(PAGE* page);
  void DeleteCache();
  static void CancelCacheDocument(DCMT* document, NTWK* engine);
  void FetchDelayedDocuments(PAGE* page);
  DCMT* FindBasicStyle(DCMT* after, PAGE* page);
  int ListDetachedDocuments(PAGE* page, LIST<DCMT*>& out);
  int ExportCacheBubble(DCMT* document, const TEXT<char16_t>& path);
  int StoreCacheDocument(DCMT* document, const TEXT<char16_t>& folder);
  int LayLeafCount();
  // The leaf's documents, root first (tests, the cache's own walks).
  std::vector<DCMT*> LayLeaf(DCMT* root);
  std::vector<HTML_ELMT*> LaySharers(DCMT* document);

  // ---- the back/forward trace and viewer pages
  int WriteTrace(DCMT* document, const ADDR& address, PAIR position, int update);
  int ReachTrace(int steps);
  int LayTraceCount();
  DCMT* LayTraceDocument(int offset);  // from the current step; null past either end
  // The size a viewer page gets for a shown document: texts, fonts, or the
  // handler's planned area.
  static PAIR ViewerSize(unsigned format, const AREA* planned);

  NTWK& Engine();
  SURF_MNGR& Store();

private:
  LEAF* LeafOf(DCMT* root);
  DCMT* RootOfPage(PAGE* page);
  void DeleteLeaf(std::list<LEAF>::iterator leaf);
  void RetireLeafOf(DCMT* document);
  void Deliver(DCMT* document, const unsigned char* bytes, long length);
  // A document whose start the engine refused is delivered as failed.
  void TellRefused(DCMT* document);
  // Reception's end: whether a fetcher waits to be woken; the counts kept
  // and the waiter woken, the last touch of the document.
  bool WakesFetcher(DCMT* document, FGRT* handler, unsigned flags);
  // Whether the document ends as a download: its bytes are then spooled.
  static bool GoesToDownload(const DCMT* document);
  // Keeps a piece of the body: in the spool of a download (and, while they
  // fit, in the bytes a waiting fetcher reads), else in the bytes; what
  // cannot be kept marks the document a failure.
  void Keep(DCMT* document, const unsigned char* bytes, long length);
  // The final reception's checks: a spool flushed, a body not kept whole
  // turned into a failure.
  void Settle(DCMT* document);
  void Conclude(HTRequest* request, DCMT* document, bool wake);
  // A download of a document a fetcher waits on: a copy (address, facts,
  // bytes) the download worker owns, handed to the owner or the store.
  static DCMT* CopyForDownload(DCMT* document);
  int HandleDownloadCopy(DCMT* copy);

  std::recursive_mutex mutex_;
  std::list<LEAF> cache_;  // newest first
  std::vector<STEP> trace_;
  int current_ = -1;
};

// Makes pages fetch their linked documents through their document's
// navigator, and their scripts' cookies come from its store.
void RegisterNavigatorForPages();

// The program's one engine and browsing store.
NTWK& NetworkEngine();
SURF_MNGR& BrowsingStore();
// Makes the global data start the program's browsing store with the data
// folder and end it, with the engine, at shutdown.
void RegisterBrowsingStartup();
