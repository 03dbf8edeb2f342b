// The navigator serves the documents layer's pages and content handlers:
// their linked documents are fetched, and those held back until a page
// became interactive started, through the document's navigator; shown
// documents enter its back/forward trace; their scripts' requests and
// cookies go through it and the browsing store.
#include "docs/ContentHandlers.h"
#include "docs/DocumentRecord.h"
#include "docs/PageScripts.h"
#include "net/BrowsingStore.h"
#include "net/Navigator.h"
#include "net/NetworkEngine.h"

namespace {

// Serves page fetches that name no target and carry no extra headers, so both go on as null. The
// navigator is used unchecked here and in the next two functions, so callers must pass one that
// exists.
DCMT* Fetch(NVGT* navigator, WURI& address, unsigned format, unsigned fetchFlags, DCMT* parent, PAGE* page,
            HTML_ELMT* element, unsigned size, unsigned presentation) {
  return navigator->FetchDocument(address, format, fetchFlags, parent, page, element, nullptr, size, presentation,
                                  nullptr);
}

void FetchDelayed(NVGT* navigator, PAGE* page) { navigator->FetchDelayedDocuments(page); }

// Takes the same arguments as Fetch but ends in GrantDocument, which has no place for request
// headers.
DCMT* Grant(NVGT* navigator, WURI& address, unsigned format, unsigned fetchFlags, DCMT* parent, PAGE* page,
            HTML_ELMT* element, unsigned size, unsigned presentation) {
  return navigator->GrantDocument(address, format, fetchFlags, parent, page, element, nullptr, size, presentation);
}

// The entries are matched to the table's members by position. Fetch and Grant have the same
// signature, so swapping them would still compile and send each call to the other operation.
const PAGE_NAVIGATION Navigation = {Fetch, FetchDelayed, Grant};

// A script request is a document of its own, never a cached one; a socket's
// messages and its end go through the engine of the document's navigator.
DCMT* FetchForScript(NVGT* navigator, WURI& address, unsigned fetchFlags, DCMT* parent, PAGE* page,
                     LIST<BTKV>* headers) {
  // Only the address, flags, parent, page and headers vary for a script. Format, size and
  // presentation are 0, and element and target are null.
  return navigator ? navigator->FetchDocument(address, 0, fetchFlags, parent, page, nullptr, nullptr, 0, 0, headers)
                   : nullptr;
}

// Returns 0 when the document or its navigator is missing, since no engine could then take the
// bytes.
int FeedForScript(DCMT* document, const unsigned char* bytes, long length, unsigned flags) {
  return document && document->navigator ? document->navigator->Engine().FeedRequest(document, bytes, length, flags)
                                          : 0;
}

void CancelForScript(DCMT* document) {
  if (document && document->navigator) document->navigator->Engine().CancelRequest(document);
}

// Without a document or navigator the request counts as concluded, so a caller that polls for the
// end is not kept waiting on a request no engine holds.
int ConcludedForScript(DCMT* document) {
  return document && document->navigator ? document->navigator->Engine().IsRequestConcluded(document) : 1;
}

// Answers 1 when there is no navigator to free the document through, and otherwise passes on the
// navigator's own answer.
int ReleaseForScript(DCMT* document) {
  return document && document->navigator ? document->navigator->FreeScriptDocument(document) : 1;
}

// Matched by position as well: ConcludedForScript and ReleaseForScript share a signature, so the
// compiler would not notice them exchanged.
const PAGE_SCRIPT_TRAFFIC ScriptTraffic = {FetchForScript, FeedForScript, CancelForScript, ConcludedForScript,
                                           ReleaseForScript};

// A page's cookies live in its document's navigator's store.
SURF_MNGR& StoreOf(DCMT* document) { return document->navigator ? document->navigator->Store() : BrowsingStore(); }

// The text is emptied first, so a null document yields an empty string and not the caller's
// earlier content.
void ReadCookies(DCMT* document, TEXT<char>& text) {
  text = "";
  if (document) StoreOf(document).FindScriptCookies(document, text);
}

// A null document or an empty text gives 0 without reaching the store.
int WriteCookie(DCMT* document, const TEXT<char>& text) {
  return document && text.count ? StoreOf(document).RegisterScriptCookie(document, text.data) : 0;
}

const PAGE_COOKIES Cookies = {ReadCookies, WriteCookie};

// Unlike Fetch it passes a target on and accepts a null navigator, answering null. Size and
// presentation stay 0.
DCMT* FetchForHandler(NVGT* navigator, WURI& address, unsigned format, unsigned fetchFlags, DCMT* parent,
                      PAGE* page, HTML_ELMT* element, const char16_t* target) {
  return navigator ? navigator->FetchDocument(address, format, fetchFlags, parent, page, element, target, 0, 0,
                                              nullptr)
                   : nullptr;
}

int ExportCache(NVGT* navigator, DCMT* document, const TEXT<char16_t>& path) {
  return navigator ? navigator->ExportCacheBubble(document, path) : 0;
}

// Records the document under its entry address at position (0, 0). A nonzero replace rewrites the
// current step of the trace; with 0 a step is normally appended.
void RecordVisit(NVGT* navigator, DCMT* document, int replace) {
  if (navigator && document) navigator->WriteTrace(document, document->address.entry, PAIR(0, 0), replace);
}

// The fullest form of the fetch: frame, target, size and presentation all go through, and only the
// headers are null.
DCMT* FollowForPage(NVGT* navigator, WURI& address, unsigned format, unsigned fetchFlags, DCMT* parent, PAGE* page,
                    HTML_ELMT* frame, const char16_t* target, unsigned size, unsigned presentation) {
  return navigator ? navigator->FetchDocument(address, format, fetchFlags, parent, page, frame, target, size,
                                              presentation, nullptr)
                   : nullptr;
}

// The copies come from the shared document's own navigator.
void Dedicate(DCMT* document, unsigned flags) {
  if (document && document->navigator) document->navigator->DedicateSharedDocument(document, flags);
}

void WriteTrace(NVGT* navigator, DCMT* document, const ADDR& address, PAIR viewport, int mode) {
  if (navigator && document) navigator->WriteTrace(document, address, viewport, mode);
}

// Gives 0 once the navigator is closing or has no owner, so no gallery is started during shutdown.
int LaunchGallery(NVGT* navigator, DCMT* document, unsigned flags) {
  return navigator && navigator->owner && !navigator->closing ? navigator->owner->LaunchGalleryPage(document, flags)
                                                              : 0;
}

}  // namespace

// The three tables are handed over by address, so they must have static storage. HandlerNavigation
// is filled member by member instead, where the order of the assignments does not matter.
void RegisterNavigatorForPages() {
  RegisterPageNavigation(&Navigation);
  RegisterPageScriptTraffic(&ScriptTraffic);
  RegisterPageCookies(&Cookies);
  HandlerNavigation.fetch = FetchForHandler;
  HandlerNavigation.exportCache = ExportCache;
  HandlerNavigation.dedicate = Dedicate;
  HandlerNavigation.recordVisit = RecordVisit;
  HandlerNavigation.follow = FollowForPage;
  HandlerNavigation.writeTrace = WriteTrace;
  HandlerNavigation.launchGallery = LaunchGallery;
}
