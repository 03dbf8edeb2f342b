// Plot node storage in the blocks of a growing arena.
#include "composer/PlotStore.h"

#include <new>

PLOT_STORE::NODE* PLOT_STORE::MakeNode(LIST<PLOT>& list, const PLOT* item) {
  constexpr size_t Align = alignof(NODE) < 16 ? 16 : alignof(NODE);
  void* room = arena.Allocate(sizeof(NODE), Align);
  if (!room) return nullptr;
  NODE* n = new (room) NODE();
  n->uid = unsigned(++list.counter);
  n->remarks = 0;
  if (item) n->item = *item;
  n->previous = n->next = nullptr;
  ++list.count;
  return n;
}
