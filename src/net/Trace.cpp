// The navigator's back/forward trace: one step per shown page, moved
// through by the history operations and the navigation buttons; and the
// size a viewer page gives a document that is not a page.
#include "docs/ContentHandlers.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "docs/Publication.h"
#include "net/Navigator.h"

namespace {
constexpr unsigned FormatFontFamily = 0x2010;
constexpr unsigned FormatTextBit = 0x1000;

// The cast is unchecked: a document with a handler must have a page as its handler.
PAGE* PageOf(DCMT* d) { return d && d->handler ? static_cast<PAGE*>(*d->handler) : nullptr; }
bool Retirable(DCMT* d) { return d && d->IsInactive() && !(d->presentation & ShowNeverPurged); }
}  // namespace

// A document without a root scope is its own root. Leaves are only flagged here, and WriteTrace
// calls this with the lock held.
void NVGT::RetireLeafOf(DCMT* document) {
  DCMT* root = document->LayRootScope();
  for (LEAF& leaf : cache_)
    if (leaf.root == (root ? root : document)) leaf.flags |= NVGT_LEAF_RETIRED;
}

int NVGT::WriteTrace(DCMT* document, const ADDR& address, PAIR position, int update) {
  if (!document || closing) return 0;
  bool added = false;
  {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    if (update) {
      // An update with no current step can only create the first one; a trace that has steps but
      // no position is left alone.
      if (current_ < 0) {
        if (!trace_.empty()) return 0;
        trace_.emplace_back();
        current_ = 0;
      }
      STEP& step = trace_[size_t(current_)];
      step.document = document;
      step.address = address;
      step.position = position;
    } else if ((document->fetchFlags & FetchReplaceStep) && current_ >= 0 &&
               trace_[size_t(current_)].address == address) {
      // The same address shown again replaces its step in place, so the forward steps survive.
      STEP& step = trace_[size_t(current_)];
      if (step.document != document && Retirable(step.document)) RetireLeafOf(step.document);
      step.document = document;
      step.position = position;
    } else {
      // A new page from the middle of the trace ends its forward steps.
      for (size_t i = size_t(current_ + 1); i < trace_.size(); i++)
        if (Retirable(trace_[i].document)) RetireLeafOf(trace_[i].document);
      // With five steps and current_ at 1, steps 2 to 4 go, the new one becomes step 2 and
      // current_ follows it.
      trace_.resize(size_t(current_ + 1));
      STEP step;
      step.document = document;
      step.address = address;
      step.position = position;
      trace_.push_back(step);
      current_ = int(trace_.size()) - 1;
      added = true;
    }
  }
  // The owner is called with the lock released, so the trace may change meanwhile; the result is
  // therefore looked up afterwards.
  if (added && owner) owner->TraceChanged();
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  for (const STEP& s : trace_)
    if (s.document == document) return 1;
  return 0;
}

int NVGT::ReachTrace(int steps) {
  PAGE* target;
  {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    // With three steps and current_ at 2, -2 leads to step 0, while +1 gives 3 and is refused.
    long next = long(current_) + steps;
    if (!steps || current_ < 0 || next < 0 || next >= long(trace_.size()) || !trace_[size_t(next)].document)
      return 0;
    // The position moves only when there is a page to show there.
    DCMT* d = trace_[size_t(next)].document;
    if (!d->handler) return 0;
    current_ = int(next);
    target = PageOf(d);
  }
  // The pages from the top down to the target are shown again.
  std::vector<PAGE*> chain;
  // Climbs from the target through the pages that hold it, so the target is chain[0]. The limit
  // also ends a chain that loops.
  for (PAGE* p = target; p && int(chain.size()) < NVGT_PAGE_CHAIN; p = p->document ? p->document->page : nullptr)
    chain.push_back(p);
  // Runs backwards, so that an outer page is dealt with before the pages inside it.
  for (size_t k = chain.size(); k-- > 0;) {
    PAGE* p = chain[k];
    p->flags.fetch_or(PBLC::KeptPublication);
    // A page with an open session only gets its viewport back. Otherwise the target is activated,
    // and a page between is handed to its holder, chain[k + 1], as a guest.
    if (p->flags.load() & PBLC::SessionOpen)
      p->PostMessage(NVGT_MSG_RESTORE_VIEWPORT, 0, 0, 0);
    else if (p == target)
      p->Activate(0);
    else if (k + 1 < chain.size())
      chain[k + 1]->PostMessage(NVGT_MSG_INSTALL_GUEST, 0, long(reinterpret_cast<intptr_t>(p)), 0);
  }
  if (owner) owner->TraceChanged();
  return 1;
}

int NVGT::LayTraceCount() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return int(trace_.size());
}

DCMT* NVGT::LayTraceDocument(int offset) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  long at = long(current_) + offset;
  // Offset 0 is the current step; an offset beyond either end gives null.
  return current_ >= 0 && at >= 0 && at < long(trace_.size()) ? trace_[size_t(at)].document : nullptr;
}

PAIR NVGT::ViewerSize(unsigned format, const AREA* planned) {
  int w, h;
  if (format & FormatTextBit) {
    w = 520, h = 650;
  } else if ((format >> 16) == FormatFontFamily) {
    w = 825, h = 200;
  } else if (planned && planned->left > 0 && planned->top > 0) {
    w = planned->left, h = planned->top;
  } else if (planned && planned->right > 0 && planned->bottom > 0) {
    // Here the planned area gives only a ratio: 800 by 200 makes 400 by 100. The loop below then
    // adds 50 to both sides until the height passes 199, at 500 by 200, and the margin makes it
    // 550 by 250.
    w = 400, h = int(400L * planned->bottom / planned->right);
  } else {
    w = 400, h = 250;
  }
  while (w <= 299 || h <= 199) w += 50, h += 50;
  return PAIR(w + 50, h + 50);
}
