// The open document dialog (form 10).
#include "dialogs/OpenDocument.h"

#include "core/Literals.h"
#include "dialogs/DialogIds.h"
#include "net/BrowsingStore.h"
#include "net/Navigator.h"
#include "widgets/Globals.h"

namespace {
// Asks for an address to open and offers the addresses typed before. Configure lays out the
// dialog, and FillDropDown copies the store's demands into the list when the drop-down is about to
// open. Inserting or removing a row in the list is passed on to the store by OnWidgetNotify. After
// OK, DumpFields supplies the address and the two choices.
enum : int { LiteralOpenDocument = 300, LiteralAddress = 301, LiteralNewPage = 302, LiteralRenew = 303 };
enum : int { FetchWidth = 600, FetchHeight = 180 };
enum : uint32_t { AddressFlags = 0x10A00001, DemandOptionFlags = 0x10 };
}  // namespace

// The store is shared and not owned; the form only keeps its address.
FTCH_FORM::FTCH_FORM() : store(&BrowsingStore()) {}

// Members die in reverse order, so shown_icons would go before the address list whose rows point
// at those icons. Emptying the list first leaves no row with a dangling pointer.
FTCH_FORM::~FTCH_FORM() { address.list.ClearOptions(); }

int FTCH_FORM::Configure(unsigned newId, char16_t const* caption, VRNT value, WDGT_HLDR* h, unsigned flags) {
  WDGT_MNGR::Configure(newId, caption, value, h, flags | McDialog);
  if (label.IsEmpty()) SetLabel(Literals[LiteralOpenDocument], 0);
  SetArea(AREA(0, 0, FetchWidth, FetchHeight), 0);
  frame.Configure(0, nullptr, VRNT(), this, 0);
  AddMember(&frame, 12, 12, 576, 118, 0);
  address.Configure(FetchAddress, Literals[LiteralAddress], VRNT(), this, AddressFlags);
  PAIR size;
  address.Planify(size, 546);
  AddMember(&address, 27, 29, 546, size.y, 0);
  // Read after Planify, so that the two checks line up with the input and not with its caption.
  int inputX = address.text.captionWidth > 0 ? address.text.captionWidth : 0;
  new_page.Configure(FetchNewPage, Literals[LiteralNewPage], VRNT(), this,
                     WhCheckStyle | (Global.settings.openInNewPage ? WhSignaled : 0));
  AddMember(&new_page, inputX, 8, 0, 0, MfLeftOfPrevious | MfBottomOfPrevious);
  renew.Configure(FetchRenew, Literals[LiteralRenew], VRNT(), this,
                  WhCheckStyle | (Global.settings.renewFromOrigin ? WhSignaled : 0));
  AddMember(&renew, 0, 4, 0, 0, MfLeftOfPrevious | MfBottomOfPrevious);
  ok_button.Configure(DialogOk, Literals[LiteralOk], VRNT(), this, WhDefault);
  AddMember(&ok_button, 336, 138, 120, 30, 0);
  cancel_button.Configure(DialogCancel, Literals[LiteralCancel], VRNT(), this, 0);
  AddMember(&cancel_button, 468, 138, 120, 30, 0);
  return 1;
}

void FTCH_FORM::FillDropDown() {
  if (!store) return;
  // Loads the store only if nobody has yet. It is marked read even if that fails, so later
  // openings work from what is in memory.
  bool readable = store->read || store->Serialize(SURF_READ);
  store->read = true;
  LIST_WDGT& list = address.list;
  ICON* fallback = &Global.icons[DefaultSiteIcon];
  store->mutex.On();
  // A different count forces a rebuild; with equal counts only the icons flagged as new are
  // refreshed.
  if (readable && list.optionCount != store->demands.count) {
    // Rows go before the icon references, because they hold plain pointers to icons that
    // shown_icons keeps alive.
    list.ClearOptions();
    shown_icons.clear();
    for (auto it = store->demands.Top(); it; ++it) {
      ICON* icon = it->icon && (it->icon->flags & ICON::Made) ? it->icon.get() : fallback;
      if (icon != fallback) shown_icons.push_back(it->icon);
      HASH<TEXT<char16_t> >::NODE* node = Global.atoms.IsValid() ? Global.atoms.GrantItem(it->address) : nullptr;
      // The row key is the address of the shared atom node if there is one, otherwise a hash of
      // the text.
      int64_t key = node ? int64_t(reinterpret_cast<intptr_t>(node))
                         : int64_t(HASH<TEXT<char16_t> >::Codify(it->address));
      list.InsertOption(it->address.data ? it->address.data : u"", VRNT(), icon, -1, key, DemandOptionFlags);
      // The row has just received its icon, so the refresh branch can skip this demand until the
      // flag is set again.
      it->flags &= ~DMND_HAS_ICON;
    }
  } else {
    for (auto it = store->demands.Top(); it; ++it) {
      if (!(it->flags & DMND_HAS_ICON)) continue;
      it->flags &= ~DMND_HAS_ICON;
      if (!list.optionCount || !it->icon || !(it->icon->flags & ICON::Made)) continue;
      // Held before any row gets the pointer. The replaced icon's reference also stays until the
      // next rebuild.
      shown_icons.push_back(it->icon);
      for (int i = 0; i < list.optionCount; ++i)
        if (list.LayOptionLabel(i) == it->address) list.SetOptionIcon(i, it->icon.get());
    }
  }
  store->mutex.Off();
}

void FTCH_FORM::OnWidgetUpdate(WDGT* widget, VRNT const& v, unsigned flags) {
  WDGT_MNGR::OnWidgetUpdate(widget, v, flags);
  if (widget == &address && (flags & DeskOpening)) FillDropDown();
}

void FTCH_FORM::OnWidgetNotify(WDGT* widget, unsigned memberId, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, memberId, v, data, code);
  if (memberId == DialogOk && (code & WnClick)) {
    // With an empty address OK does nothing and the dialog stays open.
    if (address.text.text.count) Conclude(CbAccepted);
  } else if (memberId == DialogCancel && (code & WnClick)) {
    Conclude(CbCancelled);
  } else if (memberId == FetchAddress && code == DnInserted) {
    TEXT<char16_t> text;
    text.Load(v);
    if (text.count && store) store->GrantDemand(text.data);
  } else if (memberId == FetchAddress && code == DnRemoved) {
    int index = v;
    // Rejects the no-value marker and rows out of range, then turns the row into its address,
    // since the store removes by address.
    if (index != int(VRNT::NoValue) && index >= 0 && index < address.list.optionCount && store) {
      TEXT<char16_t> label(address.list.LayOptionLabel(index));
      store->RemoveDemand(label.data ? label.data : u"");
    }
  }
}

unsigned FTCH_FORM::DumpFields(unsigned) {
  value.Assign(address.text.text);
  // The choices travel as separate bits beside the address: both ticked gives 0x3000000.
  unsigned bits = 0;
  if (new_page.state & WsSignaled) bits |= FetchNewPageBit;
  if (renew.state & WsSignaled) bits |= FetchRenewBit;
  return bits;
}

WDGT_MNGR* MakeOpenDocument() { return new FTCH_FORM; }
