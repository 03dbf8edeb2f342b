// The navigator serves the documents layer's pages: their linked documents
// are fetched, and those held back until a page became interactive started,
// through the page's document's navigator.
#include "docs/PageScripts.h"
#include "net/Navigator.h"

namespace {

DCMT* Fetch(NVGT* navigator, WURI& address, unsigned format, unsigned fetchFlags, DCMT* parent, PAGE* page,
            HTML_ELMT* element, unsigned size, unsigned presentation) {
  return navigator->FetchDocument(address, format, fetchFlags, parent, page, element, nullptr, size, presentation,
                                  nullptr);
}

void FetchDelayed(NVGT* navigator, PAGE* page) { navigator->FetchDelayedDocuments(page); }

const PAGE_NAVIGATION Navigation = {Fetch, FetchDelayed};

}  // namespace

void RegisterNavigatorForPages() { RegisterPageNavigation(&Navigation); }

// The program links every object of the library: pages fetch from the start.
static const int Registered = (RegisterNavigatorForPages(), 0);
