// The joined text of runs, which selection offsets, the selection's text and
// find read: runs in document order, a final soft hyphen dropped, one space
// between runs that neither touch nor end in a space or a soft hyphen.
#pragma once
#include "composer/Plots.h"

constexpr char16_t SOFT_HYPHEN = 0xAD;

// The run's length without a final soft hyphen.
inline int JoinedLength(const PLOT* run) {
  int n = run->text ? int(run->text->count) : 0;
  return n && run->text->data[n - 1] == SOFT_HYPHEN ? n - 1 : n;
}

// The document position of a point in the coordinates a plot's box uses.
inline PAIR InDocument(const PLOT* p, int x, int y) {
  for (const PLOT* c = p->container; c; c = c->container) x += c->OriginX(), y += c->OriginY();
  return PAIR(x, y);
}

// Whether a joining space stands between previous (null: none yet, as if
// after a space) and run: runs of one line that touch join without one.
// Runs of different inline boxes lie in different coordinates, so both are
// compared in the document's.
inline bool JoinsWithSpace(const PLOT* previous, const PLOT* run) {
  if (!previous || !previous->text || !previous->text->count) return false;
  char16_t last = previous->text->data[previous->text->count - 1];
  if (last == u' ' || last == SOFT_HYPHEN) return false;
  PAIR a = InDocument(previous, previous->box.right, previous->lineTop);
  PAIR b = InDocument(run, run->box.left, run->lineTop);
  return a != b;
}

// Calls visit(run) for each valid shown run of the text records from first
// to last in document order, both included, until visit returns false.
template <class F>
void WalkRuns(HTML_NODE* first, HTML_NODE* last, int set, F visit) {
  for (HTML_NODE* n = first; n; n = n->LayNextNode()) {
    if (n->IsRecord())
      for (PLOT* p = FirstPlot(n, set); p && p->IsValid(); p = p->NextPlot())
        if (!visit(p)) return;
    if (n == last) return;
  }
}

// Whether end a lies before end b in document order: nodes by their
// sequence numbers, runs of one node by their chain, offsets within a run.
inline bool Precedes(HTML_NODE* na, PLOT* pa, int oa, HTML_NODE* nb, PLOT* pb, int ob, int set) {
  if (na != nb) return na->number < nb->number;
  if (pa != pb) {
    for (PLOT* p = FirstPlot(na, set); p; p = p->NextPlot()) {
      if (p == pa) return true;
      if (p == pb) return false;
    }
    return true;
  }
  return oa <= ob;
}
