#include "docs/Page.h"

#include "core/Uri.h"
#include "docs/DocumentRecord.h"

ATOM* PAGE::Atomize(const TEXT<char16_t>& text) { return atoms.IsValid() ? atoms.GrantItem(text) : nullptr; }

int PAGE::DispatchGuests(unsigned mode) {
  // The count is read again after each call: a guest may be withdrawn meanwhile.
  long i = 0;
  for (; i < guests.count; ++i) {
    PAGE* guest = guests.data[i];
    if (guest && !guest->document->IsInactive()) guest->DispatchEvents(mode & ~HostPass);
  }
  return int(guests.count);
}

PAIR PAGE::LaySourceSizes() { return PAIR(); }

PAIR PAGE::LayViewport() { return PAIR(); }
