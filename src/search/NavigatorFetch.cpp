#include "search/NavigatorFetch.h"

#include "docs/DocumentRecord.h"

namespace {

enum : unsigned { FetchAsPage = FormatPageBit };

SRCH_FETCH* (*MakeFetcher)() = nullptr;
void (*ReleaseFetcher)(SRCH_FETCH*) = nullptr;

}  // namespace

DCMT* NAVIGATOR_FETCH::FetchDocument(WURI& address, unsigned fetchFlags, DCMT* referrer) {
  DCMT* document =
      navigator_->FetchDocument(address, FetchAsPage, fetchFlags, referrer, nullptr, nullptr, nullptr, 0, 0, nullptr);
  return document && document->state == DocumentComplete ? document : nullptr;
}

void RegisterLearningFetcher(SRCH_FETCH* (*make)(), void (*release)(SRCH_FETCH*)) {
  MakeFetcher = make;
  ReleaseFetcher = release;
}

SRCH_FETCH* MakeLearningFetcher() { return MakeFetcher ? MakeFetcher() : new NAVIGATOR_FETCH(); }

void ReleaseLearningFetcher(SRCH_FETCH* fetcher) {
  if (MakeFetcher && ReleaseFetcher)
    ReleaseFetcher(fetcher);
  else if (!MakeFetcher)
    delete fetcher;
}
