// The navigator's reception: every piece of a document's content, the
// response's facts, and whether a redirection is followed.
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "HTAtom.h"
#include "HTRequest.h"
#include "HTResponse.h"
#include "core/FormatCodes.h"
#include "core/Literals.h"
#include "core/Unicode.h"
#include "docs/ContentHandlers.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "docs/PageScripts.h"
#include "docs/Publication.h"
#include "net/BrowsingStore.h"
#include "net/Navigator.h"
#include "net/NetworkEngine.h"
#include "net/Referrer.h"
#include "net/Repository.h"

namespace {
constexpr unsigned FormatPictureBit = 0x10000;
constexpr unsigned FormatViewableText = 0x1000;
constexpr unsigned PresentationWake = 0x10;

void TellPage(PAGE* page, DCMT* document) {
  if (page) page->TellDocumentData(document);
}

bool SessionOpen(PBLC* p) { return p && (p->flags.load() & PBLC::SessionOpen); }

// Name and extension a "content-location" value gives an address without
// its own: the last segment, cut at its first extension.
void NameFromLocation(const char* value, TEXT<char>& name, TEXT<char>& extension) {
  TEXT<char> text(value);
  long query = text.Find('?');
  long searched = query < 0 ? text.count : query;
  long slash = -1;
  for (long i = 0; i < searched; i++)
    if (text.data[i] == '/') slash = i;
  long cut = -1;
  for (long i = searched - 1; i > slash + 1; i--)
    if (text.data[i] == '.') cut = i;
  if (query >= 0) text.Cut(query);  // the query names no file
  name = TEXT<char>(text.data + slash + 1, (cut < 0 ? text.count : cut) - slash - 1);
  if (cut >= 0) {
    long end = cut + 1;
    while (end < text.count && text.data[end] != '.') end++;
    extension = TEXT<char>(text.data + cut + 1, end - cut - 1);
  }
}
}  // namespace

void NVGT::CopyResponseHeaders(HTResponse* response, LIST<BTKV>& list) {
  list.Erase();
  size_t cursor = 0;
  const char* name;
  const char* value;
  while (HTResponse_nextHeader(response, &cursor, &name, &value)) {
    if (!*name) break;
    BTKV kv;
    kv.key = name;
    kv.value = value ? value : "";
    list.AppendItem(&kv);
  }
}

void NVGT::GetResponseHeaders(HTRequest* request, DCMT* document) {
  HTResponse* response = request ? HTRequest_response(request) : nullptr;
  if (!response || !document) return;
  if (const char* type = HTAtom_name(HTResponse_format(response))) {
    const char* semicolon = strchr(type, ';');
    document->mime = TEXT<char>(type, semicolon ? semicolon - type : long(strlen(type)));
    document->mime.FullTrim();
  }
  if (const char* charset = HTResponse_charset(response))
    if (unsigned code = UNCD::FindCharset(charset)) document->charset = uint16_t(code);
  if (const char* title = HTResponse_title(response)) {
    document->title.Clear();
    for (const char* p = title; *p; p++) document->title.Append(int((unsigned char)*p));
  }
  if (int64_t modified = HTResponse_lastModified(response); modified > 0) document->modified = time_t(modified);
  if (int64_t expires = HTResponse_expires(response); expires > 0) document->expires = time_t(expires);
  if (const char* base = HTResponse_findHeader(response, "content-base")) {
    while (HTResponse_findHeader(response, "content-base")) {
    }
    TEXT<char16_t> wide;
    for (const char* p = base; *p; p++) wide.Append(int((unsigned char)*p));
    ADDR resolved = document->ResolveAddress(wide, nullptr);
    if (resolved.IsValid()) document->base = resolved;
  }
  if (const char* location = HTResponse_findHeader(response, "content-location")) {
    TEXT<char> copy(location);
    while (HTResponse_findHeader(response, "content-location")) {
    }
    if (document->address.name.IsEmpty() || document->address.extension.IsEmpty()) {
      TEXT<char> name, extension;
      NameFromLocation(copy.data, name, extension);
      if (document->address.name.IsEmpty()) document->address.name = name;
      if (document->address.extension.IsEmpty()) document->address.extension = extension;
    }
  }
  struct {
    const char* header;
    unsigned* type;
  } types[] = {{"content-script-type", &document->scriptType}, {"content-style-type", &document->styleType}};
  for (auto& t : types)
    if (const char* value = HTResponse_findHeader(response, t.header)) {
      *t.type = MimeToFormat(value);
      while (HTResponse_findHeader(response, t.header)) {
      }
    }
  if (!(document->fetchFlags & NTWK_OMIT_COOKIES))
    while (const char* cookie = HTResponse_findHeader(response, "set-cookie")) Store().RegisterCookie(document, cookie);
  while (const char* policy = HTResponse_findHeader(response, "referrer-policy"))
    document->referrerPolicy = int16_t(GetReferrerPolicy(policy));
  if (document->fetchFlags & (FetchKeepHeaders | FetchForDisplay)) CopyResponseHeaders(response, document->headers);
  document->SetStateFlags(StateHeadersTaken);
}

void NVGT::OnReception(HTRequest* request, DCMT* document, const unsigned char* bytes, long length, int final) {
  if (!document || closing || document->IsInactive()) return;
  if (bytes && length < 0) length = long(strlen(reinterpret_cast<const char*>(bytes)));
  if (request && !HTRequest_initialized(request)) {
    // A new request for the document: its reception starts again.
    HTRequest_setInitialized(request, 1);
    if (document->handler) document->handler->Cancel();
    document->storage.Erase();
    document->ClearStateFlags(StateReceiving);
  }
  bool fromRepository = document->stateFlags & StateFromRepository;
  if (!(document->stateFlags & StateReceiving)) {
    document->SetStateFlags(StateReceiving);
    if (!document->status) document->status = document->state == DocumentComplete ? 200 : 404;
    if (!fromRepository) document->received = time(nullptr);
    if (request && !fromRepository && document->state > 0) {
      GetResponseHeaders(request, document);
      // The announced length sizes the kept bytes once; the server's word
      // is only trusted up to a bound, past it they grow as they come.
      int64_t announced = HTResponse_length(HTRequest_response(request));
      if (announced > 0 && announced <= NVGT_RESERVE_LIMIT && !(document->address.flags & (WURI::Ws | WURI::Wss)))
        document->ReserveBytes(long(announced));
    }
    if (!(document->fetchFlags & FetchToParent) && !document->handler) document->Specialize(bytes, length);
    if (!(document->stateFlags & StateSpooled) && GoesToDownload(document) && !Store().OpenSpool(document)) {
      document->failure = NVGT_NOT_WRITTEN;
      document->SetStateFlags(StateOverflow);
    }
  }
  if (!fromRepository && repository) {
    if (bytes && length > 0) {
      if (!document->storage.IsValid()) repository->OpenStorage(document);
      if (document->storage.IsValid()) document->storage.Write(bytes, (unsigned long)length);
    }
    if (final && document->storage.IsValid()) repository->CloseStorage(document);
  }
  // A WebSocket's messages go to its script one by one: they are not kept.
  if (bytes && length > 0 && !(document->address.flags & (WURI::Ws | WURI::Wss))) Keep(document, bytes, length);
  if (final) Settle(document);

  NTWK& network = Engine();
  bool online;
  {
    auto hold = network.LockProfile();
    online = network.profile.online;
  }
  unsigned flags = document->fetchFlags;
  FGRT* handler = document->handler;
  if (document->state == DocumentFailed && document->address.IsNetwork() && !online) {
    if ((flags & FetchForDisplay) && owner && final) {
      TEXT<char> full;
      document->address.LayFullAddress(full);
      owner->ShowNotice(LiteralOfflinePage, full.data);
    }
    if (!final) return;
  } else if ((document->format & 0xFFFF & FormatPageBit) && !(flags & (FetchToParent | FetchSaveOnly))) {
    PAGE* page = handler ? static_cast<PAGE*>(*handler) : nullptr;
    if (page && !page->layer && owner && owner->UbicateDocument(page) && page->depth == 0 && !SessionOpen(page))
      page->Activate(0);
    if (handler) handler->OnDataReady(document, bytes, length, final);
    if (!final) return;
    TellPage(document->page, document);
  } else if (flags & (FetchEmbedded | FetchToParent)) {
    FGRT* receiver = (flags & FetchToParent) && document->parent ? document->parent->handler : handler;
    // A socket's message tells the page's script its kind.
    int word = final ? PAGE_TRAFFIC_LAST : 0;
    HTResponse* response = request ? HTRequest_response(request) : nullptr;
    if ((document->address.flags & (WURI::Ws | WURI::Wss)) && bytes && length > 0 && response)
      word |= HTResponse_format(response) == HTAtom_for("text/plain") ? PAGE_TRAFFIC_TEXT : PAGE_TRAFFIC_BINARY;
    if (receiver) receiver->OnDataReady(document, bytes, length, word);
    if ((flags & FetchEmbedded) && document->page &&
        (final || ((document->format & FormatPictureBit) && document->bytes.count > NVGT_PROGRESS_AFTER)))
      TellPage(document->page, document);
    if (!final) return;
  } else {
    if (!final) return;
    // Only a whole body is saved: a failed, cut or stopped one never is.
    const bool whole = document->state == DocumentComplete || (document->state == DocumentEmpty && (flags & FetchForDisplay));
    const bool download = (!handler && !(document->format & FormatViewableText)) || (flags & FetchSaveOnly);
    if (flags & FetchTakenByCaller) {
      // The caller reads the bytes itself: nothing is saved or shown.
    } else if (download && !whole) {
      DropSpool(document);
    } else if (document->state == DocumentComplete || (flags & FetchForDisplay)) {
      if (download) {
        if (!WakesFetcher(document, handler, flags)) {
          // The download worker owns the document from the hand-over and
          // may free it at once: the counts are kept first.
          Conclude(request, document, false);
          HandleDownload(document, nullptr);
          return;
        }
        // A fetcher waits on the document and reads it when it wakes: the
        // download gets a copy of its own.
        DCMT* copy = CopyForDownload(document);
        if (copy && !HandleDownloadCopy(copy)) delete copy;
      } else if (owner) {
        owner->LaunchGalleryPage(document, FetchWait10s);
      }
    }
  }
  Conclude(request, document, WakesFetcher(document, handler, flags));
}

bool NVGT::WakesFetcher(DCMT* document, FGRT* handler, unsigned flags) {
  // Unless a page whose session is open will say when it is ready.
  PAGE* page = handler ? static_cast<PAGE*>(*handler) : nullptr;
  return (document->presentation & PresentationWake) || (flags & FetchWait15s) ||
         ((flags & FetchWait10s) && !(page && SessionOpen(page)));
}

bool NVGT::GoesToDownload(const DCMT* document) {
  unsigned flags = document->fetchFlags;
  if (document->address.flags & (WURI::Ws | WURI::Wss)) return false;
  if ((document->format & 0xFFFF & FormatPageBit) && !(flags & (FetchToParent | FetchSaveOnly))) return false;
  if (flags & (FetchEmbedded | FetchToParent | FetchTakenByCaller)) return false;
  return (!document->handler && !(document->format & FormatViewableText)) || (flags & FetchSaveOnly);
}

void NVGT::Keep(DCMT* document, const unsigned char* bytes, long length) {
  if (document->stateFlags & StateOverflow) return;
  document->dataLock.On();
  bool kept;
  if (document->spool) {
    kept = document->spool->Write(bytes, length);
    // A fetcher that waits reads the bytes: kept too while they fit.
    if (kept && WakesFetcher(document, document->handler, document->fetchFlags) &&
        document->bytes.count == document->spool->Size() - length) {
      long before = document->bytes.count;
      document->bytes.Append(bytes, length);
      if (document->bytes.count != before + length) document->bytes.Free();
    }
  } else {
    long before = document->bytes.count;
    document->bytes.Append(bytes, length);
    kept = document->bytes.count == before + length;
    // What was kept is no document: its memory goes at once.
    if (!kept) document->bytes.Free();
  }
  document->dataLock.Off();
  if (!kept) {
    document->failure = document->spool ? NVGT_NOT_WRITTEN : NVGT_TOO_LARGE;
    document->SetStateFlags(StateOverflow);
  }
}

void NVGT::Settle(DCMT* document) {
  if (document->spool && !(document->stateFlags & StateOverflow)) {
    document->dataLock.On();
    bool flushed = document->spool->Finish();
    document->dataLock.Off();
    if (!flushed) {
      document->failure = NVGT_NOT_WRITTEN;
      document->SetStateFlags(StateOverflow);
    }
  }
  if ((document->stateFlags & StateOverflow) && document->state != DocumentFailed) {
    document->state = DocumentFailed;
    if (document->failure.IsEmpty()) document->failure = NVGT_TOO_LARGE;
  }
  if (document->state == DocumentFailed) DropSpool(document);
}

void NVGT::DropSpool(DCMT* document) {
  document->dataLock.On();
  std::unique_ptr<SPOOL> spool = std::move(document->spool);
  document->dataLock.Off();
}

void NVGT::Conclude(HTRequest* request, DCMT* document, bool wake) {
  document->fetchFlags &= ~unsigned(FetchToParent);
  if (document->state == DocumentComplete) completed++;
  if (request) running--;
  // The waiter may free the document (and this navigator) as soon as it
  // wakes: the signal is the last thing done here.
  if (wake) document->SignalCompletion();
}

DCMT* NVGT::CopyForDownload(DCMT* document) {
  DCMT* copy = new (std::nothrow) DCMT();
  if (!copy) return nullptr;
  // What a download reads: the address and facts for its name and rule,
  // and the bytes; no handler, page or element.
  copy->address = document->address;
  copy->base = document->base;
  copy->mime = document->mime;
  copy->title = document->title;
  copy->storagePath = document->storagePath;
  copy->format = document->format;
  copy->charset = document->charset;
  copy->status = document->status;
  copy->fetchFlags = document->fetchFlags & ~unsigned(FetchWait10s | FetchWait15s | FetchToParent);
  copy->state = document->state;
  copy->received = document->received;
  copy->modified = document->modified;
  copy->expires = document->expires;
  document->dataLock.On();
  bool whole;
  if (document->spool) {
    // The download takes the spool; the fetcher keeps what memory held,
    // a failure when that is not the whole body.
    if (document->bytes.count != document->spool->Size()) {
      document->state = DocumentFailed;
      document->failure = NVGT_TOO_LARGE;
      document->bytes.Free();
    }
    copy->spool = std::move(document->spool);
    copy->SetStateFlags(StateSpooled);
    whole = true;
  } else {
    copy->bytes = document->bytes;
    whole = copy->bytes.count == document->bytes.count;
  }
  document->dataLock.Off();
  if (!whole) {
    delete copy;
    return nullptr;
  }
  return copy;
}

int NVGT::CanRedirect(DCMT* document, const WURI& from, const WURI& to, const TEXT<char>& fromDomain,
                      const TEXT<char>& toDomain) {
  if (closing || !document || !Store().configured || !from.entry.IsValid() || !to.entry.IsValid() ||
      from.entry == to.entry)
    return 0;
  // Checked as a fetch of the new address from the old document would be.
  if (to.IsLocal() && !from.IsLocal()) return 0;
  const TEXT<char>* next = to.entry.LayText();
  const TEXT<char>* old = from.entry.LayText();
  // An address sent to its folder, or to itself with a "/": always followed.
  if (next && old && next->count > 0 && next->data[next->count - 1] == '/' && next->count - 1 <= old->count &&
      memcmp(next->data, old->data, size_t(next->count - 1)) == 0)
    return 1;
  if (++document->redirections > NVGT_MAX_REDIRECTIONS) return 0;
  if (!(document->fetchFlags & FetchForDisplay)) return 1;
  const NVGT_SETTINGS s = InForce();
  if (!s.automaticRedirections) return 0;
  if (fromDomain == toDomain) return 1;
  if ((document->fetchFlags & FetchPostQuery) || s.confirmOtherDomain) {
    TEXT<char16_t> question, address;
    address.Decode(next->data, int(next->count));
    question.Format(Literals[LiteralAcceptRedirection], address.data ? address.data : u"");
    if (owner && !owner->Confirm(question)) return 0;
  }
  document->fetchFlags |= FetchHostConfirmed;
  return 1;
}

DCMT* NVGT::FindCacheDocument(PAGE* page, const WURI& address) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  DCMT* found = FindCacheDocument(address.entry, page);
  if (found) found->holds.fetch_add(1, std::memory_order_acq_rel);
  return found;
}

int NVGT::FindStorage(DCMT* document) {
  return repository && document &&
         repository->FindStorage(reinterpret_cast<const char*>(document->address.signature.bytes), document);
}
