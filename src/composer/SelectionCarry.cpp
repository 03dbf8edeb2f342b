// Carrying the selection over to the plots a pass has just built: its ends
// are found again by their positions in the joined text of the runs.
#include <cstring>
#include <utility>

#include "composer/Composer.h"
#include "composer/RunText.h"

int HTML_CMPS::NormalizeSelection(TEXT_SLCT& s) {
  if (!HasSelection()) return 0;
  s = TEXT_SLCT{selectionStartNode, selectionEndNode, selectionStartPlot, selectionEndPlot, selectionStartOffset,
                selectionEndOffset};
  if (!Precedes(s.startNode, s.startPlot, s.startOffset, s.endNode, s.endPlot, s.endOffset, shownSet)) {
    std::swap(s.startNode, s.endNode);
    std::swap(s.startPlot, s.endPlot);
    std::swap(s.startOffset, s.endOffset);
  }
  return 1;
}

void HTML_CMPS::ReplicateSelection() {
  if (!HasSelection()) return;
  TEXT_SLCT s;
  NormalizeSelection(s);
  // The text after the start, to find the start again where lines moved.
  const PLOT* sp = s.startPlot;
  long tail = sp->text && s.startOffset >= 0 && s.startOffset <= sp->text->count ? sp->text->count - s.startOffset : 0;
  TEXT<char16_t> key;
  if (tail > 0 && tail <= 16777214) key.Append(sp->text->data + s.startOffset, tail);
  // Positions in the old set: n0 before the selection, size its length.
  long n0 = 0, size = 0;
  PLOT* previous = nullptr;
  WalkRuns(s.startNode, s.endNode, shownSet, [&](PLOT* p) {
    if (!p->text || !p->text->count) return true;
    if (JoinsWithSpace(previous, p)) (size > 0 ? size : n0) += 1;
    previous = p;
    if (p->selectFrom < p->selectTo) {
      n0 += size ? 0 : std::max(0, p->selectFrom);
      size += p->selectTo - std::max(0, p->selectFrom);
    } else if (!size) {
      n0 += JoinedLength(p);
    }
    return p != s.endPlot;
  });
  // The same records over the new set.
  PLOT* start = nullptr;
  PLOT* end = nullptr;
  int startAt = -1, endAt = -1;
  long j = 0;
  previous = nullptr;
  WalkRuns(s.startNode, s.endNode, buildSet, [&](PLOT* p) {
    p->selectFrom = p->selectTo = 0;
    if (!p->text || !p->text->count) return true;
    if (JoinsWithSpace(previous, p)) ++j;
    previous = p;
    long m = JoinedLength(p), stop = j + m;
    if (!start && stop > n0) {
      long k = j, keyLength = key.count;
      auto matches = [&](long at) {
        long n = std::min(keyLength, stop - at);
        return n > 0 && !std::memcmp(p->text->data + (at - j), key.data, size_t(n) * sizeof(char16_t));
      };
      if (keyLength) {
        bool found = false;
        for (long at = std::max(n0, j); at < stop && !found; ++at)
          if (matches(at)) k = at, found = true;
        for (long at = stop - 1; at > j && !found; --at)
          if (matches(at)) k = at, found = true;
      } else {
        k = n0;
      }
      start = p;
      startAt = int(k - j);
      p->selectFrom = startAt;
      n0 = k;
    }
    if (n0 + size > stop) {
      p->selectTo = start ? int(m) : 0;
    } else if (start) {
      end = p;
      endAt = int(n0 + size - j);
      p->selectTo = endAt;
      return false;
    }
    j = stop;
    return true;
  });
  if (!start || !end) {
    // Ends that found no plot in the new set would point into the old one,
    // which the next pass reuses: the selection is dropped instead.
    WalkRuns(s.startNode, s.endNode, buildSet, [](PLOT* p) {
      p->selectFrom = p->selectTo = 0;
      return true;
    });
    selectionStartNode = selectionEndNode = nullptr;
    selectionStartPlot = selectionEndPlot = nullptr;
    selectionStartOffset = selectionEndOffset = -1;
    return;
  }
  bool forward = selectionStartPlot == s.startPlot && selectionStartOffset == s.startOffset;
  PLOT*& first = forward ? selectionStartPlot : selectionEndPlot;
  PLOT*& last = forward ? selectionEndPlot : selectionStartPlot;
  int& firstAt = forward ? selectionStartOffset : selectionEndOffset;
  int& lastAt = forward ? selectionEndOffset : selectionStartOffset;
  first = start, firstAt = startAt;
  last = end, lastAt = endAt;
}
