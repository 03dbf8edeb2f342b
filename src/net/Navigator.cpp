// The navigator's fetching: refusals, the document record, addresses that
// carry their own data, stored copies, and the network.
#include "net/Navigator.h"

#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/Clock.h"
#include "core/FormatCodes.h"
#include "core/Signature.h"
#include "core/Unicode.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "html/HtmlElement.h"
#include "net/BrowsingStore.h"
#include "net/NetworkEngine.h"
#include "net/Repository.h"
#include "sys/System.h"
#include "widgets/Globals.h"

// The stock data of an address (the imaging layer's; its header's format
// names clash with the documents layer's).
const unsigned char* FindStockData(const char* address, long& length, unsigned& format);

namespace {
constexpr uint16_t CharsetUtf8 = 3;
constexpr unsigned FormatGuessedMedium = 0x20000000;
constexpr unsigned FormatPictureBit = 0x10000;

// Addresses that name the user's own files.
bool IsLocalAddress(const WURI& a) { return (a.flags & (WURI::File | WURI::Cache)) != 0; }

// Appends to `out` without emptying it first. True says only that the file could be opened: an
// empty file gives true and adds nothing, so a caller that needs content must look at `out.count`
// as well.
bool ReadFile(const TEXT<char16_t>& path, TEXT<unsigned char>& out) {
  TEXT<char> p;
  if (!path.count || !UNCD::EncodeFileName(path.data, path.count, p)) return false;
  FILE* f = fopen(p.data, "rb");
  if (!f) return false;
  unsigned char chunk[16384];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) out.Append(chunk, long(n));
  fclose(f);
  return true;
}
}  // namespace

// The address goes over as one argument of its own, and the null entry ends the list. Only a
// result above zero from LaunchProcess counts as started.
int NVGT_OWNER::LaunchMail(const TEXT<char16_t>& program, const TEXT<char16_t>& address) {
  const char16_t* arguments[] = {address.data, nullptr};
  return SYST::LaunchProcess(program.data, arguments, nullptr) > 0;
}

// The engine is built at the first call and shared by all later callers; the language makes that
// first construction happen once even when threads race for it.
NTWK& NetworkEngine() {
  static NTWK engine;
  return engine;
}

SURF_MNGR& BrowsingStore() {
  static SURF_MNGR store;
  return store;
}

void RegisterBrowsingStartup() {
  // The engine sends the store's cookies and referrers; it starts later,
  // with the first fetch.
  RegisterBrowsingStore(
      [](const char16_t* folder) {
        // The engine is given its store before the store is configured, so the pointer is in place
        // whatever Configure answers.
        NetworkEngine().store = &BrowsingStore();
        return BrowsingStore().Configure(folder);
      },
      [] { BrowsingStore().Terminate(); });
}

// A navigator's own engine or store, when set, wins over the program's; the fallback is looked up
// at each call, so the pointers may be set after construction.
NTWK& NVGT::Engine() { return engine ? *engine : NetworkEngine(); }
SURF_MNGR& NVGT::Store() { return store ? *store : BrowsingStore(); }

// Walks up two chains, the pages that enclose `page` and the parents of `parent`, and answers 1 as
// soon as one of their documents has the address being fetched.
int NVGT::IsFetchRecursive(const ADDR& address, PAGE* page, DCMT* parent) {
  int steps = 0;  // bounded: a cycle never loops for ever
  for (PAGE* p = page; p && p->document && steps < 4096; p = p->document->page, steps++)
    if (p->document->address.entry == address) return 1;
  // The step count goes on from the first walk instead of starting again: after 10 pages up to
  // 8182 parents are looked at, and after the full 4096 pages another 4096.
  for (DCMT* d = parent; d && steps < 8192; d = d->parent, steps++)
    if (d->address.entry == address) return 1;
  return 0;
}

// Remote addresses and fetches for display pass at once. Otherwise the parent decides, or the
// page's document when there is no parent: a local address asked for by a remote document gives 0,
// and one with no origin at all gives 1.
int NVGT::IsLocalFetchAllowed(const WURI& address, unsigned fetchFlags, DCMT* parent, PAGE* page) {
  if (!IsLocalAddress(address) || (fetchFlags & FetchForDisplay)) return 1;
  DCMT* origin = parent ? parent : (page ? page->document : nullptr);
  return !origin || IsLocalAddress(origin->address);
}

// Returns a copy, so one fetch works with one set of values. When the program's preferences are
// followed, `mailProgram` stays empty unless `withMail` is true; a caller that tests it must ask
// for it.
NVGT_SETTINGS NVGT::InForce(bool withMail) const {
  if (!followsProgram) return settings;
  NVGT_SETTINGS s;
  const GLBL_BLCK& program = Global.settings;
  s.scriptsMaySubmit = program.scriptsSendForms != 0;
  s.warnOnSubmit = program.warnFormTransmission != 0;
  s.automaticRedirections = program.automaticRedirects != 0;
  s.confirmOtherDomain = program.confirmHostRedirect != 0;
  s.renewFromOrigin = program.renewFromOrigin != 0;
  if (withMail) {
    Global.lock.On();
    s.mailProgram = Global.folderSettings[GLBL_DATA::MailApplication];
    Global.lock.Off();
  }
  return s;
}

// With the default settings the user is asked. When the warning is off, or there is no owner to
// ask, the submission is refused, and the refusal is reported only if both a page and an owner
// exist.
int NVGT::IsSubmitAllowed(PAGE* page) {
  const NVGT_SETTINGS s = InForce();
  if (s.scriptsMaySubmit) return 1;
  if (s.warnOnSubmit && owner && owner->Confirm(TEXT<char16_t>(NVGT_SEND_FORM))) return 1;
  if (page && owner) owner->ReportScript(page, NVGT_SUBMISSION_REFUSED);
  return 0;
}

// Returns either a complete picture already in the cache, marked StateShared, or a new document
// that the cache holds from then on; null when the cache refuses it. With FetchHeld the result
// carries one more hold, which the caller must let go.
DCMT* NVGT::GrantDocument(WURI& address, unsigned format, unsigned fetchFlags, DCMT* parent, PAGE* page,
                          HTML_ELMT* element, const char16_t* targetName, unsigned size, unsigned presentation) {
  const bool held = (fetchFlags & FetchHeld) != 0;
  // The hold request concerns this call only, so it is taken out before the flags are stored in
  // the document.
  fetchFlags &= ~unsigned(FetchHeld);
  if ((format & FormatPictureBit) && (fetchFlags & FetchEmbedded) && !(fetchFlags & FetchToParent) && element) {
    // The lock covers the search, the sharing and the hold, so the picture found cannot leave the
    // cache under this mutex before its hold is counted. A picture of 20479 bytes is shared; one
    // of 20480 gets a document of its own.
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    DCMT* found = FindCacheDocument(address.entry, page);
    if (found && found->state == DocumentComplete && found->bytes.count < NVGT_SHARED_BELOW) {
      found->fetchFlags |= FetchEmbedded;
      if (!found->element) {
        found->element = element;
      } else if (found->element != element) {
        // The document has room for one embedding element; further ones are listed in the leaf of
        // its root. The search keeps a pair from being listed twice when the same element fetches
        // again.
        LEAF* leaf = LeafOf(found->LayRootScope());
        bool known = false;
        if (leaf)
          for (auto& s : leaf->sharers) known |= s.first == found && s.second == element;
        if (leaf && !known) leaf->sharers.emplace_back(found, element);
      }
      found->SetStateFlags(StateShared);
      if (held) found->holds.fetch_add(1, std::memory_order_acq_rel);
      return found;
    }
  }
  DCMT* document = new DCMT();
  document->Configure(address, format, fetchFlags, parent, page, element, targetName, size, presentation);
  if (!element && owner && owner->RetrieveDocument(document)) document->SetStateFlags(StateKept);
  // A stored copy is passed over when renewal from the origin is set, unless the owner has just
  // restored this document. A copy found makes the document complete, which leads FetchDocument to
  // read `storagePath` instead of starting a request.
  if (!(fetchFlags & FetchNoStore) && (!InForce().renewFromOrigin || (document->stateFlags & StateKept)) &&
      repository &&
      repository->FindStorage(reinterpret_cast<const char*>(document->address.signature.bytes), document)) {
    document->SetStateFlags(StateFromRepository);
    document->state = DocumentComplete;
  }
  // Counted before the document enters the cache, where other threads can reach it.
  if (held) document->holds.fetch_add(1, std::memory_order_acq_rel);
  if (!RegisterCache(document)) {
    delete document;
    return nullptr;
  }
  return document;
}

// Hands over the whole content as a single final piece. With no request, reception reads no
// response headers and leaves `running` alone, which therefore counts network requests only. Null
// bytes with length 0 mean an end without content.
void NVGT::Deliver(DCMT* document, const unsigned char* bytes, long length) {
  OnReception(nullptr, document, bytes, length, 1);
}

void NVGT::TellRefused(DCMT* document) {
  // The engine failed the document it could not take: its page counts it
  // as ended, as any failed fetch.
  if (document->state == DocumentFailed && !document->request) Deliver(document, nullptr, 0);
}

// Refusals come before GrantDocument, so a refused fetch leaves no record in the cache. A null
// result means refused, handed to the mail program, or not finished within the wait; a non-null
// one may still be a failed document, so the caller must look at its state.
DCMT* NVGT::FetchDocument(WURI& address, unsigned format, unsigned fetchFlags, DCMT* parent, PAGE* page,
                          HTML_ELMT* element, const char16_t* targetName, unsigned size, unsigned presentation,
                          LIST<BTKV>* headers) {
  if (closing || !Store().configured) return nullptr;
  if (!(fetchFlags & (FetchForDisplay | FetchReplaceStep)) && IsFetchRecursive(address.entry, page, parent))
    return nullptr;
  // A remote page never reads the user's files.
  if (!IsLocalFetchAllowed(address, fetchFlags, parent, page)) return nullptr;
  // The check is for sends nobody asked for: an address the user typed,
  // opened or clicked goes as it is, query and all.
  if (!(fetchFlags & (FetchFreeQuery | FetchForDisplay)) && address.query.count && !IsSubmitAllowed(page))
    return nullptr;
  // A mail address never becomes a document: the result is null even when the mail program was
  // started.
  if (address.flags & WURI::Mailto) {
    TEXT<char> full;
    address.LayFullAddress(full);
    const NVGT_SETTINGS s = InForce(true);
    if (s.mailProgram.IsEmpty()) {
      if ((fetchFlags & FetchForDisplay) && owner) owner->ShowNotice(LiteralNoMailProgram, full.data);
    } else if (owner) {
      TEXT<char16_t> wide;
      owner->LaunchMail(s.mailProgram, wide.Decode(full.data, int(full.count)));
    }
    return nullptr;
  }
  DCMT* document = GrantDocument(address, format, fetchFlags, parent, page, element, targetName, size, presentation);
  if (!document) return nullptr;
  const bool held = (fetchFlags & FetchHeld) != 0;
  fetchFlags &= ~unsigned(FetchHeld);

  // A shared picture has its bytes already. The empty final delivery adds none and only runs the
  // end of reception again, so that the page is told.
  if (document->stateFlags & StateShared) {
    if (document->state == DocumentComplete) Deliver(document, nullptr, 0);
  } else {
    const WURI& a = document->address;
    unsigned scheme = a.flags;
    if (scheme & WURI::About) {
      document->charset = CharsetUtf8;
      document->presentation |= ShowAbout;
      document->state = DocumentComplete;
      Deliver(document, nullptr, 0);
    } else if (scheme & WURI::Data) {
      // In a data address `password` carries the content and `user` its media type. A missing or
      // unknown type leaves the format the caller gave.
      TEXT<unsigned char> bytes;
      if (scheme & WURI::Base64Data)
        DecodeBase64(a.password.data, a.password.count, bytes);
      else
        bytes.Append(reinterpret_cast<const unsigned char*>(a.password.data), a.password.count);
      if (a.user.count)
        if (unsigned f = MimeToFormat(a.user.data)) document->format = f;
      document->state = DocumentComplete;
      Deliver(document, bytes.data, bytes.count);
    } else if (scheme & (WURI::Javascript | WURI::Fscommand)) {
      // The script becomes a small HTML page. For an fscommand whose element has text "clip" in
      // its `naming` slot, and whose address carries "1,2", the body is clip_DoFScommand(1,2);
      // without such an element the carried text is used as it is.
      TEXT<char> text("<script>");
      if ((scheme & WURI::Fscommand) && element && element->naming && element->naming < HTML_KEY_SLOTS &&
          element->slots[element->naming]) {
        TEXT<char> name;
        const TEXT<char16_t>& n = element->slots[element->naming]->LayItem();
        name.Encode(n.data, int(n.count));
        text.Append(name).Append("_DoFScommand(").Append(a.password).Append(")");
      } else {
        text.Append(a.password);
      }
      text.Append("</script>");
      document->format = FormatHtml;
      document->charset = CharsetUtf8;
      document->state = DocumentComplete;
      Deliver(document, reinterpret_cast<const unsigned char*>(text.data), text.count);
    } else if (scheme & WURI::Stock) {
      TEXT<char> path;
      a.LayFilePath(path);
      long length = 0;
      unsigned found = 0;
      const unsigned char* bytes = FindStockData(path.data ? path.data : "", length, found);
      if (bytes) document->format = found;
      document->state = bytes ? DocumentComplete : DocumentFailed;
      Deliver(document, bytes, bytes ? length : 0);
    } else if (scheme & WURI::Resource) {
      TEXT<char> path;
      a.LayFilePath(path);
      TEXT<char16_t> file = System.executableFolder;
      file.Append(u"grf/");
      // The cast keeps bytes above 127 positive: 0xE9 is appended as character 233, not as -23.
      for (long i = 0; i < path.count; i++) file.Append(int((unsigned char)path.data[i]));
      TEXT<unsigned char> bytes;
      if (ReadFile(file, bytes)) document->format = FormatGuessedMedium;
      document->state = bytes.count ? DocumentComplete : DocumentFailed;
      Deliver(document, bytes.data, bytes.count);
    } else if (document->state == DocumentComplete || document->state == DocumentEmpty) {
      TEXT<unsigned char> bytes;
      ReadFile(document->storagePath, bytes);
      Deliver(document, bytes.data, bytes.count);
    } else {
      NTWK& network = Engine();
      bool online;
      {
        // The lock is held just long enough to copy the flag, and is released before the engine is
        // configured or a request started.
        auto hold = network.LockProfile();
        online = network.profile.online;
      }
      if (!online) {
        document->state = DocumentFailed;
        Deliver(document, nullptr, 0);
      } else {
        // The engine is configured by the first fetch that needs the network, and the connection
        // is checked only when that configuration has just succeeded.
        if (!network.IsConfigured() && network.Configure()) network.CheckConnection();
        if (fetchFlags & FetchDeferred) {
          // No request is started and `running` is not raised; the document waits in the cache in
          // its deferred state.
          document->state = DocumentDeferred;
          deferred++;
        } else if (network.StartRequest(document, fetchFlags, headers)) {
          running++;
          busy = true;
        } else {
          TellRefused(document);
        }
      }
    }
  }
  if (fetchFlags & (FetchWait15s | FetchWait10s)) {
    // With both flags set the longer wait applies. Content served above without the network has
    // already passed through reception by now, so its signal is usually there at once.
    long wait = (fetchFlags & FetchWait15s) ? NVGT_WAIT_15S : NVGT_WAIT_10S;
    // A small answer often ends within tens of microseconds: looked for
    // awake first (yielding the processor), it costs neither this thread's
    // sleep nor the engine's wake-up call.
    const auto awake = std::chrono::steady_clock::now() + std::chrono::microseconds(NVGT_AWAKE_MICROSECONDS);
    while (!document->done.IsPending() && std::chrono::steady_clock::now() < awake) sched_yield();
    // On the program clock, which tests advance; the wait is no timer of
    // the clock once it is over.
    int got = document->done.OnClock(wait);
    ClockJobEnded(&document->done);
    // On a timeout the caller gets no pointer with which to let its hold go, so it is let go here.
    // The document itself is neither cancelled nor deleted.
    if (got != 1) {
      if (held) document->LetGo();
      return nullptr;
    }
  }
  return document;
}

// The document leaves the cache before it is offered, because whoever takes it may free it at
// once; after an accepted hand-over it must not be touched. 0 means nobody took it.
int NVGT::HandleDownload(DCMT* document, PAGE*) {
  if (!document || closing) return 0;
  // Downloaded code is never installed here: it is a file like any other,
  // handed to the browsing store's rules unless the owner takes it.
  if (!ExtractCacheBubble(document)) return 0;
  if (owner && owner->Download(document)) return 1;
  if (Store().AddDownloadItem(document)) return 1;
  RegisterCache(document);  // refused: the cache keeps it
  return 0;
}

// The copy was never in the cache, so nothing is extracted or put back. On 0 it still belongs to
// the caller, and OnReception deletes it.
int NVGT::HandleDownloadCopy(DCMT* copy) {
  if (!copy || closing) return 0;
  if (owner && owner->Download(copy)) return 1;
  return Store().AddDownloadItem(copy);
}
