// Frame pages hosted by a page: installed when their document completes (or
// the navigator returns to them), one live guest per frame element.
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "html/HtmlElement.h"

namespace {

unsigned AddressSlot(const HTML_ELMT* frame) {
  // Frames and inline frames keep their address under src, any other tag under data.
  const bool frameTag = frame->tag == HTML_TAG_FRAME || frame->tag == HTML_TAG_IFRAME;
  return HTML_RGST::FindKey(frame->tag, frameTag ? u"src" : u"data");
}

}  // namespace

int PAGE::InstallGuest(PAGE* guest) {
  // Installing the same guest again returns 1 without opening a second session, while another
  // guest on the same frame element is withdrawn first.
  if (!guest || !guest->document->element) return 0;
  HTML_ELMT* frame = guest->document->element;
  for (long i = 0; i < guests.count; ++i) {
    PAGE* other = guests.data[i];
    if (other == guest) return 1;
    if (other && other->document->element == frame) WithdrawGuest(other);
  }
  frame->document = guest->document;
  // Stays null for a ShowAbout document or an invalid address, which empties the element's address
  // slot below.
  ATOM* value = nullptr;
  if (!(guest->document->presentation & ShowAbout) && guest->document->address.entry.IsValid()) {
    TEXT<char16_t> wide;
    wide.Load(guest->document->address.entry.LayData());
    value = Atomize(wide);
  }
  const unsigned slot = AddressSlot(frame);
  if (slot > 0 && slot < HTML_KEY_SLOTS) frame->slots[slot] = value;
  // Reuses an entry WithdrawGuest nulled; with three guests and no gap, the list grows to four and
  // the guest lands at index 3.
  long free = -1;
  for (long i = 0; i < guests.count && free < 0; ++i)
    if (!guests.data[i]) free = i;
  if (free >= 0) {
    guests.data[free] = guest;
  } else {
    POOL<PAGE*> grown;
    if (!grown.Allocate(guests.count + 1, 0)) return 0;
    for (long i = 0; i < guests.count; ++i) grown.data[i] = guests.data[i];
    grown.data[guests.count] = guest;
    guests.Load(grown.data, grown.count);
  }
  // DispatchGuests passes over inactive documents, so the guest gets no events until this flag is
  // cleared.
  guest->document->ClearStateFlags(StateInactive);
  guest->OpenSession();
  return 1;
}

void PAGE::WithdrawGuest(PAGE* guest) {
  if (!guest) return;
  guest->CloseSession();
  guest->document->SetStateFlags(StateInactive);
  // Entries are nulled, not removed, so the index loops in InstallGuest and DispatchGuests stay
  // valid when a guest goes midway.
  for (long i = 0; i < guests.count; ++i)
    if (guests.data[i] == guest) guests.data[i] = nullptr;
}
