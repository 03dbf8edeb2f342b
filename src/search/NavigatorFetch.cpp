/*
 * Fetches documents for the search and makes the fetchers used for learning. A complete page is
 * copied and parsed again on the calling thread, while save-only fetches and other formats are
 * passed on as the navigator gave them. The copies stay in the fetcher until DeleteCache or its
 * destruction, and pointers returned to them last no longer.
 */
#include "search/NavigatorFetch.h"

#include "docs/Page.h"
#include "docs/PageScripts.h"

namespace {

enum : unsigned { FetchAsPage = FormatPageBit };

SRCH_FETCH* (*MakeFetcher)() = nullptr;
void (*ReleaseFetcher)(SRCH_FETCH*) = nullptr;

}  // namespace

SRCH_PAGE_COPY::SRCH_PAGE_COPY(const WURI& address, const char* base, uint16_t charset, const unsigned char* bytes,
                               long length) {
  document.address = address;
  if (base && *base) {
    WURI b;
    if (b.Configure(base, nullptr, 0)) document.base = b.entry;
  }
  // Without a base that parses, the document's own address takes its place.
  if (!document.base.IsValid()) document.base = address.entry;
  document.charset = charset;
  document.format = FormatHtml;
  document.state = DocumentComplete;
  page = new PAGE(document);
  document.handler = page;
  page->Configure();
  // Never run: no scripts; forms and author styles as the settings say.
  page->permissions = 0;
  if (PageSettings.DisplayForms()) page->permissions |= PAGE::MayShowForms;
  if (PageSettings.AuthorStyles()) page->permissions |= PAGE::MayApplyAuthorStyles;
  TEXT<char16_t> text;
  if (bytes && length > 0) page->decoder.Convert(bytes, int(length), text);
  page->parser.Analyze(text, 1);
  page->parser.Conclude();
  page->SetFlags(PAGE::Parsed);
}

DCMT* NAVIGATOR_FETCH::FetchDocument(WURI& address, unsigned fetchFlags, DCMT* referrer) {
  // The search writes its queries itself: no page's form is submitted, so
  // the navigator's guard on form submissions does not apply.
  // A save-only fetch is read here: it is never offered as a download.
  if (fetchFlags & FetchSaveOnly) fetchFlags |= FetchTakenByCaller;
  DCMT* document = navigator_->FetchDocument(address, FetchAsPage, fetchFlags | FetchFreeQuery, referrer, nullptr,
                                             nullptr, nullptr, 0, 0, nullptr);
  if (!document || document->state != DocumentComplete) return nullptr;
  if (!(document->format & FormatPageBit) || (fetchFlags & FetchSaveOnly)) return document;
  TEXT<unsigned char> bytes;
  TEXT<char> base;
  // The lock covers only the copying of the bytes and the base; the parsing works on the copies
  // after it is released.
  document->dataLock.On();
  bytes = document->bytes;
  if (document->base.IsValid()) base.Load(document->base.LayData());
  document->dataLock.Off();
  // Each copy is allocated by itself, so documents returned earlier keep their addresses when the
  // vector grows.
  copies_.push_back(std::make_unique<SRCH_PAGE_COPY>(document->address, base.data, document->charset, bytes.data,
                                                     bytes.count));
  return &copies_.back()->document;
}

void NAVIGATOR_FETCH::DeleteCache() {
  copies_.clear();
  navigator_->DeleteCache();
}

void RegisterLearningFetcher(SRCH_FETCH* (*make)(), void (*release)(SRCH_FETCH*)) {
  MakeFetcher = make;
  ReleaseFetcher = release;
}

SRCH_FETCH* MakeLearningFetcher() { return MakeFetcher ? MakeFetcher() : new NAVIGATOR_FETCH(); }

void ReleaseLearningFetcher(SRCH_FETCH* fetcher) {
  // Mirrors MakeLearningFetcher, so the registration must not change between making and releasing.
  // A registered maker without a release function keeps charge of its fetcher.
  if (MakeFetcher && ReleaseFetcher)
    ReleaseFetcher(fetcher);
  else if (!MakeFetcher)
    delete fetcher;
}
