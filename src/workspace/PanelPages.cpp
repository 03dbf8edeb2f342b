// The panel's lookups of its page layers: by window name, by the publication
// shown and by the address of the document shown.
#include <cstring>

#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "docs/Publication.h"
#include "workspace/PageLayer.h"
#include "workspace/Panel.h"

namespace {

// The kind is tested before the cast, so a layer of another kind gives null and callers have to
// expect that.
PAGE_LAYER* AsPage(ZLYR* layer) { return layer->kind == LayerPage ? static_cast<PAGE_LAYER*>(layer) : nullptr; }

}  // namespace

// Compares the name's hash node by address, not its text, so a layer matches only when its
// targetName is that very node; the first such layer in the chain wins.
ZLYR* XPNL::FindTargetLayer(const HASH<TEXT<char16_t> >::NODE* name) {
  if (!name || IsClosing()) return nullptr;
  HOLD hold(lock);
  for (ZLYR* l = firstLayer; l; l = l->next)
    if (PAGE_LAYER* page = AsPage(l))
      if (page->targetName == name) return l;
  return nullptr;
}

ZLYR* XPNL::FindHoldingLayer(PBLC* shown) {
  if (!shown || IsClosing()) return nullptr;
  HOLD hold(lock);
  for (ZLYR* l = firstLayer; l; l = l->next)
    if (PAGE_LAYER* page = AsPage(l))
      if (page->publication == shown) return l;
  return nullptr;
}

ZLYR* XPNL::FindActualLayer(const TEXT<char>& address) {
  if (IsClosing()) return nullptr;
  HOLD hold(lock);
  for (ZLYR* l = firstLayer; l; l = l->next) {
    PAGE_LAYER* page = AsPage(l);
    DCMT* d = page && page->publication ? page->publication->document : nullptr;
    const TEXT<char>* full = d ? d->address.entry.LayText() : nullptr;
    // Lengths are compared first, so memcmp stays within both texts; an empty address matches a
    // document whose address is empty, without calling memcmp.
    if (!full || full->count != address.count) continue;
    if (!address.count || std::memcmp(full->data, address.data, size_t(address.count)) == 0) return l;
  }
  return nullptr;
}

