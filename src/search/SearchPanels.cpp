// Search panels and subjects' kept searches over the workspace.
#include "search/SearchPanels.h"

#include "core/Services.h"
#include "search/SearchKit.h"
#include "workspace/EditCore.h"
#include "workspace/PageLayer.h"
#include "workspace/Subject.h"
#include "workspace/WebPanel.h"

// ---- the panel ---------------------------------------------------------------------------------

int SPNL_SEARCH::LayLayerLimit() {
  int limit = panel->LayLayerLimit();
  return limit > 0 ? limit : int(UnsizedPanelResults);
}

int SPNL_SEARCH::ClearLayers() { return panel->ClearLayers(); }

bool SPNL_SEARCH::MayOpen() {
  if (panel->IsClosing()) return false;
  SPWN& w = panel->worker;
  w.lock.On();
  bool going = w.state != SPWN::Cancelled && w.state != SPWN::Terminating;
  w.lock.Off();
  return going;
}

void SPNL_SEARCH::OpenResult(WURI& address) {
  auto* layer = static_cast<PAGE_LAYER*>(panel->AddLayer(LayerPage));
  if (!layer) return;
  layer->address = address;
  layer->FetchHeldAddress();
}

VIEW* SPNL_SEARCH::LayView() { return panel->editor ? panel->editor->view : nullptr; }

// ---- the subject's searches ------------------------------------------------------------------

namespace {

// The subject's list holds SRCH records made here.
void* MakeRecord() { return new SRCH; }
void DropRecord(void* search) { SRCH::Release(static_cast<SRCH*>(search)); }
int SerializeRecord(void* search, SRLZ& stream) { return static_cast<SRCH*>(search)->Serialize(stream); }
const SEARCH_RECORDS Records = {MakeRecord, DropRecord, SerializeRecord};

// Form 28 runs on the interface thread, as the subject's reads and writes
// do; the lock orders it with the search panels' binding.
class SUBJECT_SEARCHES : public SRCH_SUBJECT {
public:
  explicit SUBJECT_SEARCHES(PRJC* subject) : subject_(subject) {}
  LOCK& LaySubjectLock() override { return lock_; }
  SRCH* LaySearchAt(int index) override {
    std::lock_guard<std::recursive_mutex> hold(subject_->mutex);
    LIST<void*>::NODE* n = subject_->searches.GetNodeAt(index);
    return n ? static_cast<SRCH*>(n->item) : nullptr;
  }
  void DropSearch(SRCH* search) override {
    std::lock_guard<std::recursive_mutex> hold(subject_->mutex);
    // A panel still showing the search lets go of it first.
    for (XPNL* p = subject_->firstPanel; p; p = p->nextPanel)
      if (p->kind == PanelSearch && static_cast<SPNL*>(p)->search == search) static_cast<SPNL*>(p)->Attach(nullptr);
    for (LIST<void*>::NODE* n = subject_->searches.first; n; n = n->next)
      if (n->item == search) {
        subject_->searches.RemoveNode(n);
        SRCH::Release(search);
        subject_->changes |= SubjectChangeModified;
        return;
      }
  }

private:
  PRJC* subject_;
  LOCK lock_;
};

// ---- the panels' link --------------------------------------------------------------------------

int KeepResult(void* search, ZLYR* pageLayer) {
  if (!search || !pageLayer || pageLayer->kind != LayerPage) return 0;
  PBLC* shown = static_cast<PAGE_LAYER*>(pageLayer)->publication;
  return shown ? static_cast<SRCH*>(search)->KeepResult(shown) : 0;
}

// Binds the search to the panel (null: unbinds). The search's mutex is held
// by a running job, so the old binding goes only once no job uses it.
void SetPanel(void* search, SPNL* panel) {
  if (!search) return;
  SRCH& s = *static_cast<SRCH*>(search);
  SRCH_PANEL* old;
  {
    SRCH_HOLD hold(s.mutex);
    old = s.panel;
    s.panel = panel ? new SPNL_SEARCH(panel) : nullptr;
  }
  delete old;
}

// A job that has not started is dropped by the panel's Cancel; one that
// runs ends at its next check of MayOpen.
void CancelSearch(void*) {}

const SEARCH_LINK PanelLink = {KeepResult, SetPanel, CancelSearch};

}  // namespace

std::unique_ptr<SRCH_SUBJECT> MakeSubjectSearches(PRJC* subject) {
  return subject ? std::unique_ptr<SRCH_SUBJECT>(new SUBJECT_SEARCHES(subject)) : nullptr;
}

SRCH* MakeSubjectSearch(PRJC* subject, const char16_t* question, VIEW* parent) {
  if (!subject || !question || !*question) return nullptr;
  auto* search = new SRCH;
  if (!search->Configure(question, parent)) {
    SRCH::Release(search);
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> hold(subject->mutex);
  void* item = search;
  if (!subject->searches.AppendItem(&item)) {
    SRCH::Release(search);
    return nullptr;
  }
  subject->changes |= SubjectChangeModified;
  return search;
}

int SubmitPanelSearch(SPNL* panel, unsigned kind, int* status) {
  if (!panel || !panel->search || panel->IsClosing()) return 0;
  SPWN& w = panel->worker;
  if (!w.thread && !w.Launch(DispatchService)) return 0;
  VRNT job(panel->search, SRCH::Tag, VRNT::Record);
  return w.Submit(ServiceWebSearch, nullptr, job, VRNT(), int(kind), 0, 0, status) ? 1 : 0;
}

void RegisterSearchPanels() {
  RegisterSearchLink(&PanelLink);
  RegisterSearchRecords(&Records);
}
