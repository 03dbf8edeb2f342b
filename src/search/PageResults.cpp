// The extraction over a parsed page, with the settings' engine list.
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "search/Search.h"
#include "search/SearchKit.h"
#include "widgets/Globals.h"

// Adapts a parsed page to the extraction and paging routines, which work on a plain
// SRCH_RESULTS_PAGE. Each PAGE overload builds that view through ResultsPageOf and forwards its
// other arguments unchanged. Only the engine check reads the shared settings, under the global
// lock.
GLOBAL_HOLD::GLOBAL_HOLD() : SRCH_HOLD(Global.lock) {}


bool SRCH::IsKnownEngine(const TEXT<char>& domain) {
  // An engine's address or template after their first ".".
  GLOBAL_HOLD hold;
  for (LIST<CRWL>::ITER it = Global.engines; it; ++it)
    for (const TEXT<char>* t : {&it->address, &it->query}) {
      long dot = t->Find('.', 0);
      if (dot <= 0) continue;
      if (HoldsBytes(domain, t->data + dot + 1, t->count - dot - 1)) return true;
    }
  return false;
}

SRCH_RESULTS_PAGE SRCH::ResultsPageOf(PAGE* page) {
  SRCH_RESULTS_PAGE r;
  // The empty view has a null root and address, on which GetSearchResults clears its list and
  // returns 0.
  if (!page || !page->document) return r;
  r.root = page->tree.root;
  // Points into the document, so the view must not outlive it.
  r.address = &page->document->address;
  r.base = page->document->base.IsValid() ? page->document->base.LayData() : nullptr;
  r.charset = page->document->charset;
  return r;
}

int SRCH::GetSearchResults(PAGE* page, unsigned kind, LIST<TEXT<char> >& results) {
  return GetSearchResults(ResultsPageOf(page), kind, results, IsKnownEngine);
}

int SRCH::ScorePagingCandidates(PAGE* page, unsigned kind, LIST<TEXT<char> >& results, const TEXT<char>& question,
                                int pages, int found, std::vector<SRCH_PAGING>& candidates) {
  return ScorePagingCandidates(ResultsPageOf(page), kind, results, question, pages, found, candidates);
}

int SRCH::GetSearchQuestion(PAGE* page, unsigned kind, LIST<TEXT<char> >& results, TEXT<char>& question, int pages,
                            int found, TEXT<char>& next) {
  return GetSearchQuestion(ResultsPageOf(page), kind, results, question, pages, found, next);
}
