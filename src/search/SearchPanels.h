// The search's side of the workspace: a search panel (SPNL) serves the search
// bound to it as SRCH_PANEL, opening results as page layers and fetching
// results pages through a navigator of its own; a subject (PRJC) keeps SRCH
// records in its file and lists them in form 28 as SRCH_SUBJECT.
#pragma once
#include <memory>

#include "search/NavigatorFetch.h"
#include "search/Search.h"
#include "search/SearchForms.h"

class PRJC;
class SPNL;
class VIEW;

// Results shown at once by a panel that has no size yet.
enum : int { UnsizedPanelResults = 4 };

class SPNL_SEARCH : public SRCH_PANEL {
public:
  explicit SPNL_SEARCH(SPNL* panel) : panel(panel) {}
  int LayLayerLimit() override;
  int ClearLayers() override;
  bool MayOpen() override;
  // A page layer of the panel fetching the address.
  void OpenResult(WURI& address) override;
  SRCH_FETCH* LayFetcher() override { return &fetch; }
  VIEW* LayView() override;

  SPNL* const panel;

private:
  NAVIGATOR_FETCH fetch;
};

// The subject's kept searches as form 28 reads them.
std::unique_ptr<SRCH_SUBJECT> MakeSubjectSearches(PRJC* subject);

// A new search with the question, its engines configured, kept by the
// subject; null when no engine could be configured.
SRCH* MakeSubjectSearch(PRJC* subject, const char16_t* question, VIEW* parent);

// Runs service 20 of the kind for the panel's search on the panel's worker
// (started when it has no thread); 1 when the job was taken. The status
// word, when given, reads ServicePending until the job has run.
int SubmitPanelSearch(SPNL* panel, unsigned kind, int* status = nullptr);

// Fills the workspace's hooks: search panels reach their searches, subjects
// keep SRCH records.
void RegisterSearchPanels();
