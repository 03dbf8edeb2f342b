// PLOT_STORE: the storage of one plot set's list nodes. Records are taken in
// the order a pass first inserts them and live until the store is emptied
// (a node's stale records are reused, never freed one by one), so a pass
// walks its set's records through few pages: a growing arena, whose 2 MiB
// blocks are asked for huge pages.
#pragma once
#include <cstddef>

#include "composer/Plots.h"
#include "core/Arena.h"
#include "core/Nodes.h"

class PLOT_STORE {
public:
  using NODE = LIST<PLOT>::NODE;
  PLOT_STORE() = default;
  PLOT_STORE(const PLOT_STORE&) = delete;
  PLOT_STORE& operator=(const PLOT_STORE&) = delete;

  // A node of list holding a copy of item, numbered and counted as the
  // list's own MakeNode does, not linked; null when out of memory.
  NODE* MakeNode(LIST<PLOT>& list, const PLOT* item);
  // Gives every block back; list must be emptied first with Release.
  void Free() { arena.Free(); }
  // Empties list without freeing its nodes (they are the store's).
  static void Release(LIST<PLOT>& list) { list.Init(); }

private:
  ARENA arena{16384, true};
};
