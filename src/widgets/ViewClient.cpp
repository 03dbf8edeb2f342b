// View clients.
#include "widgets/ViewClient.h"

#include "sys/System.h"
#include "widgets/View.h"

namespace {

// Keeps the list of views a client has opened in step with their opening and closing, under one
// lock taken through a scoped guard. Opening puts a view at the front and may hide one of a modal
// and yielding pair; closing unlists it, stores its rectangle by key and shows again views that
// had yielded. Lookups, broadcasts and the focus check walk the same list. NeedConsultant calls
// FindConsultant with the lock held, so the lock has to let the thread that holds it enter again.
struct HOLD {
  LOCK& lock;
  int held;
  explicit HOLD(LOCK& l) : lock(l), held(l.On()) {}
  ~HOLD() {
    if (held) lock.Off();
  }
};

}  // namespace

VIEW_CLNT::~VIEW_CLNT() { CloseConsultants(); }

void VIEW_CLNT::OnViewOpening(VIEW* view, unsigned key) {
  if (!view) return;
  HOLD hold(clientLock);
  if (!hold.held) return;
  if (VIEW** newest = consultants.FirstItem()) {
    VIEW* p = *newest;
    // The incoming view is compared with the newest one only, before it is listed itself. A view
    // that both yields and is modal is hidden here when the newest is modal.
    if ((view->openFlags & VIEW::YieldsToModal) && (p->openFlags & VIEW::Modal))
      VIEW::HideView(view);
    else if ((view->openFlags & VIEW::Modal) && (p->openFlags & VIEW::YieldsToModal))
      VIEW::HideView(p);
  }
  LIST<VIEW*>::ITER it = consultants.InsertItem(&view, 0);
  it.SetRemarks(key);
  if (view->openFlags & VIEW::Modal) modalOpen = 1;
}

void VIEW_CLNT::OnViewClosing(VIEW* view, unsigned key) {
  if (!view) return;
  // Views that yielded to a modal one: hidden only while one is open.
  enum { Most = 8 };
  VIEW* back[Most];
  int backs = 0;
  {
    HOLD hold(clientLock);
    if (!hold.held) return;
    // Unlisting comes first, so that the search for another modal view below cannot find the
    // closing one.
    Forget(view, key);
    if (view->openFlags & VIEW::Modal) {
      bool modal = false;  // another modal view that does not yield itself
      for (LIST<VIEW*>::ITER it = consultants.Top(); it && !modal; ++it)
        modal = ((*it)->openFlags & (VIEW::Modal | VIEW::YieldsToModal)) == VIEW::Modal;
      for (LIST<VIEW*>::ITER it = consultants.Top(); it && !modal && backs < Most; ++it) {
        VIEW* v = *it;
        if (!(v->openFlags & VIEW::YieldsToModal) || !(v->state & VIEW::HiddenByClient)) continue;
        // The mark goes even from a view nobody asked to show; such a view is just not put in the
        // list to show.
        v->state &= ~VIEW::HiddenByClient;
        if (v->state & VIEW::ShowAsked) back[backs++] = v;
      }
    }
  }
  // Show runs after the guard's block has ended, so clientLock is no longer held here.
  for (int i = 0; i < backs; ++i) back[i]->Show(0);
}

void VIEW_CLNT::Forget(VIEW* view, unsigned key) {
  for (LIST<VIEW*>::ITER it = consultants.Top(); it; ++it)
    if (*it == view) {
      consultants.RemoveItem(it);
      break;
    }
  // Content at 100,50 with size 300 by 200 is remembered as 100,50,400,250. A second closing under
  // the same key overwrites this rectangle and keeps the running number.
  AREA rect(view->position.x, view->position.y, view->position.x + view->size.x, view->position.y + view->size.y);
  RMBR* found = nullptr;
  for (RMBR* r = remembered.FirstItem(); r && !found; r = remembered.NextItem())
    if (r->key == key) found = r;
  if (found) {
    found->area = rect;
  } else {
    RMBR r{rect, uint32_t(remembered.LayItemCount() + 1), key};
    remembered.AppendItem(&r);
  }
  if (view->openFlags & VIEW::Modal) modalOpen = 0;
}

void VIEW_CLNT::OnFormResult(unsigned code, VRNT const&, unsigned bits) {
  resultCode = code;
  resultBits = bits;
}

VIEW* VIEW_CLNT::FindConsultant(unsigned key) {
  HOLD hold(clientLock);
  for (LIST<VIEW*>::ITER it = consultants.Top(); it; ++it)
    if (it.Remarks() == key) return *it;
  return nullptr;
}

int VIEW_CLNT::TrackConsultant(unsigned key, AREA& area) {
  HOLD hold(clientLock);
  for (RMBR* r = remembered.FirstItem(); r; r = remembered.NextItem())
    if (r->key == key) {
      area = r->area;
      return 1;
    }
  return 0;
}

// Returns 1 if the caller is to open the view, 0 if an open one was dealt with instead.
// FocusIfOpen wins when both flags are given.
int VIEW_CLNT::NeedConsultant(unsigned key, unsigned flags) {
  if (!(flags & (VIEW::FocusIfOpen | VIEW::CloseIfOpen))) return 1;
  HOLD hold(clientLock);
  VIEW* view = FindConsultant(key);
  if (!view) return 1;
  if (flags & VIEW::FocusIfOpen) {
    if (view->state & VIEW::Visible) view->window.TakeFocus();
  } else {
    view->Close();
  }
  return 0;
}

int VIEW_CLNT::CanTakeFocus(FCLZ_EVNT&) {
  HOLD hold(clientLock);
  int last = 0;
  bool any = false;
  for (LIST<VIEW*>::ITER it = consultants.Top(); it; ++it)
    if ((*it)->openFlags & VIEW::Modal) {
      any = true;
      // Every modal consultant gets the message, but only the answer of the last one walked
      // decides.
      last = System.SendMessage(*it, MsgFocusHandOver, 0, MsgSenderMark);
    }
  return any && last ? 0 : 1;
}

int VIEW_CLNT::GrantDiscovered(AREA area) {
  if (!owner) return 1;
  AREA frame(owner->position.x - owner->sideWidth, owner->position.y - owner->titleHeight,
             owner->position.x + owner->size.x + owner->sideWidth, owner->position.y + owner->size.y);
  if (!frame.IsValid()) return 1;
  // The area is given relative to the owner's frame.
  AREA zone(area.left + frame.left, area.top + frame.top, area.right + frame.left, area.bottom + frame.top);
  HOLD hold(clientLock);
  for (LIST<VIEW*>::ITER it = consultants.Top(); it; ++it) {
    AREA f;
    if (!(*it)->window.LayPlacement(f) || !f.Intersects(zone)) continue;
    (*it)->window.SetPlacement(AREA(zone.right, zone.bottom, zone.right + f.LayWidth(), zone.bottom + f.LayHeight()));
  }
  return 1;
}

void VIEW_CLNT::NotifyConsultants(unsigned code, long data1) {
  HOLD hold(clientLock);
  for (LIST<VIEW*>::ITER it = consultants.Top(); it; ++it) System.SendMessage(*it, code, data1, 0);
}

void VIEW_CLNT::CloseConsultants() {
  HOLD hold(clientLock);
  for (int guard = 0; guard < 100000; ++guard) {
    VIEW** first = consultants.FirstItem();
    if (!first) break;
    VIEW* v = *first;
    // Unlisting before Close makes each pass advance whatever Close does to the list, which is why
    // the loop starts again from the first node.
    consultants.RemoveNode(consultants.first);
    v->Close();
  }
}

// The remembered rectangles stay, so TrackConsultant still finds them afterwards.
void VIEW_CLNT::Erase() {
  CloseConsultants();
  owner = nullptr;
  modalOpen = 0;
  resultCode = resultBits = 0;
}
