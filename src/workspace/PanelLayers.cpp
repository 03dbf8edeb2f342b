// The order of a panel's stack and the lookups over it.
#include "workspace/Panel.h"

namespace {

// The number passes through uint32_t before it widens, so its key stays within 0 to 0xFFFFFFFF,
// the range whose ends LayStartLayer() and LayEndLayer() search from. Any selector other than
// KeyStamp gives the number.
uint64_t KeyOf(const ZLYR* l, uint32_t selector) {
  return selector == KeyStamp ? l->stamp : uint64_t(uint32_t(l->number));
}

}  // namespace

// Counts from firstLayer, so depth 0 is the bottom of the stack. It takes no lock, so the caller
// must hold it. A layer outside this chain, or null, gives -1.
int XPNL::Position(ZLYR* layer) {
  int p = 0;
  for (ZLYR* l = firstLayer; l; l = l->next, ++p)
    if (l == layer) return p;
  return -1;
}

// Relinks up to four neighbours: with A, B, C from the bottom, SwapUp(B) leaves A, C, B. Moving a
// layer down is the same swap made on the layer below it. The caller holds the lock and marks the
// change itself.
void XPNL::SwapUp(ZLYR* layer) {
  ZLYR* above = layer->next;
  if (!above) return;
  ZLYR* below = layer->previous;
  if (below) below->next = above;
  else firstLayer = above;
  above->previous = below;
  // Must come before above->next is overwritten, or the rest of the chain above would be lost.
  layer->next = above->next;
  if (above->next) above->next->previous = layer;
  above->next = layer;
  layer->previous = above;
}

// PanelChangeStack is one of the PanelNeedsBuild bits, so NeedsBuild() then answers 1 and the next
// Merge() composes the stack again.
void XPNL::MarkMoved(ZLYR* layer) {
  layer->change |= ChangeMoved;
  changes |= PanelChangeStack;
}

int XPNL::LayLayerDepth(ZLYR* layer) {
  HOLD hold(lock);
  return Position(layer);
}

// Returns the depth reached, or -1 for a closing panel or a layer not in the chain. The target may
// lie outside the stack, since both loops also stop at its ends: in a stack of three, depth 5 ends
// at 2, and DepthOneDown from 0 aims at -1 and stays at 0.
int XPNL::SetLayerDepth(ZLYR* layer, int depth) {
  if (IsClosing()) return -1;
  HOLD hold(lock);
  int p = Position(layer);
  if (p < 0) return -1;
  int t = depth >= 0 ? depth : depth == DepthOneUp ? p + 1 : depth == DepthOneDown ? p - 1
          : depth == DepthToTop ? int(TopDepth) : 0;
  while (p < t && layer->next) {
    SwapUp(layer);
    MarkMoved(layer);
    ++p;
  }
  while (p > t && layer->previous) {
    SwapUp(layer->previous);
    MarkMoved(layer);
    --p;
  }
  return p;
}

int XPNL::MoveLayerUp(ZLYR* layer) {
  if (!layer) return 0;
  HOLD hold(lock);
  if (layer->panel != this || !layer->next) return 0;
  SwapUp(layer);
  MarkMoved(layer);
  return 1;
}

int XPNL::MoveLayerDown(ZLYR* layer) {
  if (!layer) return 0;
  HOLD hold(lock);
  if (layer->panel != this || !layer->previous) return 0;
  SwapUp(layer->previous);
  MarkMoved(layer);
  return 1;
}

// Swaps one step at a time but marks once at the end. A layer already on top returns 0 and marks
// nothing.
int XPNL::MoveLayerTop(ZLYR* layer) {
  if (!layer) return 0;
  HOLD hold(lock);
  if (layer->panel != this || !layer->next) return 0;
  while (layer->next) SwapUp(layer);
  MarkMoved(layer);
  return 1;
}

int XPNL::MoveLayerBottom(ZLYR* layer) {
  if (!layer) return 0;
  HOLD hold(lock);
  if (layer->panel != this || !layer->previous) return 0;
  while (layer->previous) SwapUp(layer->previous);
  MarkMoved(layer);
  return 1;
}

int XPNL::ChangeLayerDepth(ZLYR* layer, int code) {
  if (!layer || IsClosing() || (layer->state & LayerRaised)) return 0;
  HOLD hold(lock);
  if (layer->panel != this) return 0;
  // The old depth is read before the present one replaces it, which makes DepthBack a toggle: a
  // layer at 4 with 1 saved goes to 1 and saves 4, so a second DepthBack takes it to 4 again.
  int old = layer->savedDepth;
  layer->savedDepth = Position(layer);
  AREA own;
  switch (code) {
    case DepthBack: return SetLayerDepth(layer, old) != -1;
    case DepthBottom: return MoveLayerBottom(layer);
    case DepthTop: return MoveLayerTop(layer);
    case DepthDownPast:
      if (!layer->LayArea(own, AreaActual) || !layer->previous) return 0;
      while (layer->previous) {
        SwapUp(layer->previous);
        MarkMoved(layer);
        AREA passed;
        // After the swap the layer just passed is layer->next. The move ends at the first passed
        // layer whose actual area meets this one's, so layers that don't overlap it are passed
        // without stopping.
        if (layer->next->LayArea(passed, AreaActual) && passed.Intersects(own)) return 1;
      }
      return 0;
    case DepthUpPast:
      if (!layer->LayArea(own, AreaActual) || !layer->next) return 0;
      while (layer->next) {
        SwapUp(layer);
        MarkMoved(layer);
        AREA passed;
        if (layer->previous->LayArea(passed, AreaActual) && passed.Intersects(own)) return 1;
      }
      // No passed layer overlapped, and by now the layer is at the top.
      return 0;
    default: return 0;
  }
}

// One walk along the bound-to numbers from a layer, looking for a number;
// visit marks stop it on a cycle.
bool XPNL::WalkBound(ZLYR* from, uint32_t target) {
  // The caller holds the lock and has cleared the marks. With 5 bound to 7 and 7 to 5, a search
  // for 9 marks both, meets 5 again and ends false. Each lookup through FindLayerBy() also moves
  // the panel's cursor.
  ZLYR* l = from;
  while (l && (l->state & LayerBound) && l->boundTo && !l->visitMark) {
    l->visitMark = 1;
    if (l->boundTo == target) return true;
    if (IsClosing()) return false;
    l = FindLayerBy(l->boundTo);
  }
  return false;
}

int XPNL::AreBounded(ZLYR* a, ZLYR* b) {
  if (!a || !b) return 0;
  HOLD hold(lock);
  for (ZLYR* l = firstLayer; l; l = l->next) l->visitMark = 0;
  if (WalkBound(a, uint32_t(b->number))) return 1;
  // The first walk's marks would stop the second too early. With a and c bound to each other and b
  // bound to c, the walk from a marks c, and the walk from b must still pass through c to reach a.
  for (ZLYR* l = firstLayer; l; l = l->next) l->visitMark = 0;
  return WalkBound(b, uint32_t(a->number)) ? 1 : 0;
}

// Clears the marks first, so that an earlier walk cannot stop this one.
int XPNL::IsLayerBoundedTo(ZLYR* layer, uint32_t other) {
  if (!layer) return 0;
  HOLD hold(lock);
  for (ZLYR* l = firstLayer; l; l = l->next) l->visitMark = 0;
  return WalkBound(layer, other) ? 1 : 0;
}

int XPNL::LayLayerCount(uint32_t layerKind) {
  if (IsClosing()) return 0;
  HOLD hold(lock);
  int n = 0;
  for (ZLYR* l = firstLayer; l; l = l->next)
    if (!layerKind || uint32_t(l->kind) == layerKind) ++n;
  return n;
}

// Kind 0 matches every layer. The match becomes the cursor from which LayNextLayer() and
// LayPreviousLayer() go on.
ZLYR* XPNL::LayFirstLayer(uint32_t layerKind) {
  if (IsClosing()) return nullptr;
  HOLD hold(lock);
  ZLYR* l = firstLayer;
  while (l && layerKind && uint32_t(l->kind) != layerKind) l = l->next;
  return cursor = l;
}

ZLYR* XPNL::LayNextLayer(uint32_t layerKind) {
  if (IsClosing()) return nullptr;
  HOLD hold(lock);
  // A null cursor starts at the bottom, so the call after one that ran off the top begins a new
  // round.
  ZLYR* l = cursor ? cursor->next : firstLayer;
  while (l && layerKind && uint32_t(l->kind) != layerKind) l = l->next;
  return cursor = l;
}

ZLYR* XPNL::LayPreviousLayer(uint32_t layerKind) {
  if (IsClosing()) return nullptr;
  HOLD hold(lock);
  // Unlike LayNextLayer(), a null cursor ends the walk here instead of starting at the other end.
  if (!cursor) return nullptr;
  ZLYR* l = cursor->previous;
  while (l && layerKind && uint32_t(l->kind) != layerKind) l = l->previous;
  return cursor = l;
}

ZLYR* XPNL::LayLastLayer(uint32_t layerKind) {
  if (IsClosing()) return nullptr;
  HOLD hold(lock);
  ZLYR* found = nullptr;
  for (ZLYR* l = cursor ? cursor : firstLayer; l; l = l->next)
    if (!layerKind || uint32_t(l->kind) == layerKind) found = l;
  return cursor = found;
}

ZLYR* XPNL::FindLayerBy(uint32_t layerNumber) {
  if (IsClosing()) return nullptr;
  HOLD hold(lock);
  ZLYR* l = firstLayer;
  while (l && uint32_t(l->number) != layerNumber) l = l->next;
  return cursor = l;
}

// Position 0 is the bottom layer. A negative position or one past the top gives null and clears
// the cursor.
ZLYR* XPNL::FindLayerAt(int position) {
  if (IsClosing()) return nullptr;
  HOLD hold(lock);
  ZLYR* l = position < 0 ? nullptr : firstLayer;
  for (int i = 0; l && i < position; ++i) l = l->next;
  return cursor = l;
}

// Upward finds the smallest key above value, otherwise the largest below it. With numbers 2, 5 and
// 9, value 5 gives 9 upward and 2 downward. The cursor stays where it was.
ZLYR* XPNL::LayNearestLayer(uint32_t selector, uint64_t value, int upward) {
  HOLD hold(lock);
  ZLYR* best = nullptr;
  for (ZLYR* l = firstLayer; l; l = l->next) {
    uint64_t k = KeyOf(l, selector);
    // The comparison leaves out value itself, so passing a layer's own key steps off that layer.
    if (upward ? k <= value : k >= value) continue;
    // Equal keys go to the lowest of them in the stack.
    if (!best || (upward ? k < KeyOf(best, selector) : k > KeyOf(best, selector))) best = l;
  }
  return best;
}

ZLYR* XPNL::LayStartLayer(uint32_t order) {
  if (IsClosing()) return nullptr;
  HOLD hold(lock);
  switch (order) {
    case OrderCreation: return LayNearestLayer(KeyNumber, 0, 1);
    case OrderDepth: return firstLayer;
    // Recent order runs from the largest stamp to the smallest, so its start is searched downward
    // and its following layer has a smaller stamp.
    case OrderRecent: return LayNearestLayer(KeyStamp, ~uint64_t(0), 0);
    default: return nullptr;
  }
}

ZLYR* XPNL::LayEndLayer(uint32_t order) {
  if (IsClosing()) return nullptr;
  HOLD hold(lock);
  switch (order) {
    case OrderCreation: return LayNearestLayer(KeyNumber, 0xFFFFFFFFu, 0);
    case OrderDepth: return cursor = LastLayer();
    case OrderRecent: return LayNearestLayer(KeyStamp, 0, 1);
    default: return nullptr;
  }
}

// A null layer asks for the first of the order, in creation order because the search then starts
// above 0.
ZLYR* XPNL::LayFollowingLayer(ZLYR* layer, uint32_t order) {
  if (IsClosing()) return nullptr;
  HOLD hold(lock);
  switch (order) {
    case OrderCreation: return LayNearestLayer(KeyNumber, layer ? uint32_t(layer->number) : 0, 1);
    case OrderDepth: return layer ? layer->next : firstLayer;
    case OrderRecent: return layer ? LayNearestLayer(KeyStamp, layer->stamp, 0) : LayStartLayer(OrderRecent);
    default: return nullptr;
  }
}

ZLYR* XPNL::LayPrecedingLayer(ZLYR* layer, uint32_t order) {
  if (IsClosing()) return nullptr;
  HOLD hold(lock);
  switch (order) {
    case OrderCreation:
      return LayNearestLayer(KeyNumber, layer ? uint32_t(layer->number) : 0xFFFFFFFFu, 0);
    case OrderDepth: return layer ? layer->previous : (cursor = LastLayer());
    case OrderRecent: return layer ? LayNearestLayer(KeyStamp, layer->stamp, 1) : LayEndLayer(OrderRecent);
    default: return nullptr;
  }
}

// Steps from the active layer and wraps at the end of the order: with numbers 1, 2, 3 and 3
// active, creation order forwards gives 1.
ZLYR* XPNL::FindActivable(uint32_t order, uint32_t flags) {
  if (IsClosing()) return nullptr;
  HOLD hold(lock);
  ZLYR* found;
  if (!(flags & CycleBackwards)) {
    found = LayFollowingLayer(activeLayer, order);
    if (!found) found = LayStartLayer(order);
  } else {
    found = LayPrecedingLayer(activeLayer, order);
    if (!found) found = LayEndLayer(order);
  }
  // When the wrap comes back to the active layer there is no other to activate, so the answer is
  // null.
  return found == activeLayer ? nullptr : found;
}

// Looks down from the active layer first and then up, so the nearest fitting layer below wins over
// one above. Iconic layers are passed over.
ZLYR* XPNL::FindActivable(uint32_t layerKind) {
  HOLD hold(lock);
  ZLYR* start = activeLayer ? activeLayer : firstLayer;
  if (!start) return nullptr;
  auto fits = [&](ZLYR* l) { return uint32_t(l->kind) == layerKind && !(l->state & LayerIconic); };
  for (ZLYR* l = start->previous; l; l = l->previous)
    if (fits(l)) return l;
  for (ZLYR* l = start->next; l; l = l->next)
    if (fits(l)) return l;
  return nullptr;
}
