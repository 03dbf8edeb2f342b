// The caret and the text selection over the shown runs: placing and moving
// the caret by pointer and keys, growing the selection, and reading its text,
// offsets and area.
#include "composer/Composer.h"
#include "composer/RunText.h"

namespace {

// Each end of a selection contributes the character that follows it.
void Grow(PLOT* p, int at) {
  // A range is half-open, and an empty one is replaced rather than widened, so a cleared 0,0 does
  // not pull the range back to 0. From [3,5), offset 7 gives [3,8) and offset 1 gives [1,5).
  if (p->selectFrom >= p->selectTo) {
    p->selectFrom = at;
    p->selectTo = at + 1;
    return;
  }
  if (at < p->selectFrom) p->selectFrom = at;
  if (at >= p->selectTo) p->selectTo = at + 1;
}

bool IsSelected(const PLOT* p) { return p->selectFrom < p->selectTo; }

bool HasText(const PLOT* p) { return p && p->IsRun() && p->text && p->text->count; }

}  // namespace

// Sets the fixed end only. ExpandSelection supplies the moving end, which may come to lie before
// this one, so readers order the two through NormalizeSelection.
void HTML_CMPS::StartSelection(PLOT* plot, int offset) {
  if (!plot) return;
  selectionStartNode = plot->node;
  selectionStartPlot = plot;
  selectionStartOffset = offset;
  Grow(plot, offset);
}

void HTML_CMPS::ExpandSelection(PLOT* plot, int offset) {
  if (!plot) return;
  TEXT_SLCT was;
  // The old range must be read before the end fields below are overwritten. Only one that crossed
  // runs matters, as it may have left marks on runs outside the new range.
  bool had = NormalizeSelection(was) != 0 && was.startPlot != was.endPlot;
  selectionEndNode = plot->node;
  selectionEndPlot = plot;
  selectionEndOffset = offset;
  Grow(plot, offset);
  dirtyArea.Include(plot->drawnArea);
  outdated |= CMPS_OUT_DIRTY;
  TEXT_SLCT s;
  NormalizeSelection(s);
  if (s.startPlot == s.endPlot && !had) return;
  // Across runs: the earlier end's run to its end, every run between whole,
  // the later end's run from its start; runs the old range held beyond the
  // new one are let go.
  HTML_NODE* first = s.startNode;
  HTML_NODE* last = s.endNode;
  // The walk covers the old and new ranges together. When a selection over nodes 5 to 9 shrinks to
  // 5 to 7, last stays at node 9, so the runs of 8 and 9 are visited and emptied.
  if (had && Precedes(was.startNode, was.startPlot, was.startOffset, s.startNode, s.startPlot, s.startOffset, shownSet))
    first = was.startNode;
  if (had && Precedes(s.endNode, s.endPlot, s.endOffset, was.endNode, was.endPlot, was.endOffset, shownSet))
    last = was.endNode;
  // WalkRuns visits whole nodes, so runs ahead of the start or behind the end turn up too; in
  // phases Before and After they keep the empty 0,0. With the start at 4 in a run of 10 and the
  // end at 2 in a later one, the ranges are [4,10) and [0,3).
  enum { Before, Inside, After } phase = Before;
  WalkRuns(first, last, shownSet, [&](PLOT* p) {
    int from = 0, to = 0;
    if (p == s.startPlot && p == s.endPlot) {
      // Back in one run: the range between the two ends.
      phase = After;
      from = s.startOffset, to = s.endOffset + 1;
    } else if (p == s.startPlot) {
      phase = Inside;
      from = s.startOffset, to = HasText(p) ? int(p->text->count) : 0;
    } else if (p == s.endPlot) {
      phase = After;
      from = 0, to = s.endOffset + 1;
    } else if (phase == Inside && HasText(p)) {
      to = int(p->text->count);
    }
    // A start at the very end of its run selects nothing there; storing 0,0 gives such a run the
    // same values as a cleared one.
    if (from >= to) from = to = 0;
    if (p->selectFrom != from || p->selectTo != to) {
      if (IsSelected(p) || from < to) dirtyArea.Include(p->drawnArea);
      p->selectFrom = from, p->selectTo = to;
    }
    return true;
  });
}

void HTML_CMPS::RedrawCaret() {
  // The old caret's area has to be added before it is reset, or its place would not be redrawn.
  // The new caret is covered by the whole drawn area of its run.
  if (caretArea.IsValid()) dirtyArea.Include(caretArea);
  caretArea = AREA();
  if (caretPlot && caretPlot->IsValid() && caretOffset >= 0) dirtyArea.Include(caretPlot->drawnArea);
  outdated |= CMPS_OUT_DIRTY;
}

void HTML_CMPS::ClearSelection() {
  if (!HasSelection()) return;
  TEXT_SLCT s;
  NormalizeSelection(s);
  AREA changed;
  WalkRuns(s.startNode, s.endNode, shownSet, [&](PLOT* p) {
    // The area is gathered before the range is emptied, and the ends are reset only after the walk
    // that depends on them.
    if (IsSelected(p)) changed.Include(p->drawnArea);
    p->selectFrom = p->selectTo = 0;
    return true;
  });
  selectionStartNode = selectionEndNode = nullptr;
  selectionStartPlot = selectionEndPlot = nullptr;
  selectionStartOffset = selectionEndOffset = -1;
  dirtyArea.Include(changed);
  outdated |= CMPS_OUT_DIRTY;
}

TEXT<char16_t>& HTML_CMPS::LaySelectionText(TEXT<char16_t>& text) {
  TEXT_SLCT s;
  if (!NormalizeSelection(s)) return text;
  PLOT* previous = nullptr;
  WalkRuns(s.startNode, s.endNode, shownSet, [&](PLOT* p) {
    if (!IsSelected(p) || !p->text) return true;
    if (JoinsWithSpace(previous, p)) text.Append(u" ", 1);
    // An end at offset 10 of a 10-character run stores selectTo as 11, so the range is cut to the
    // text before copying.
    int from = std::max(0, p->selectFrom), to = std::min(int(p->text->count), p->selectTo);
    if (to > from) text.Append(p->text->data + from, to - from);
    previous = p;
    return true;
  });
  return text;
}

// Counts from the beginning of the named end's own node, not of the document. With runs "Hello"
// and "world" apart, [2,5) and [0,3) selected, before is 2 and selected is 3 + 1 + 3 = 7, so the
// ends are 2 and 9.
int HTML_CMPS::LaySelectionOffset(int which) {
  TEXT_SLCT s;
  if (!NormalizeSelection(s)) return 0;
  bool startFirst = s.startPlot == selectionStartPlot && s.startOffset == selectionStartOffset;
  HTML_NODE* node = which == 1 ? selectionStartNode : selectionEndNode;
  long before = 0, selected = 0;
  bool seen = false;
  PLOT* previous = nullptr;
  for (PLOT* p = FirstPlot(node, shownSet); p && p->IsValid(); p = p->NextPlot()) {
    if (!p->text || !p->text->count) continue;
    bool join = JoinsWithSpace(previous, p);
    if (IsSelected(p)) {
      if (!seen) {
        before += (join ? 1 : 0) + std::max(0, p->selectFrom);
        seen = true;
      } else {
        selected += join ? 1 : 0;
      }
      selected += p->selectTo - std::max(0, p->selectFrom);
    } else if (!seen) {
      before += (join ? 1 : 0) + JoinedLength(p);
    }
    previous = p;
  }
  bool firstNamed = which == 1 ? startFirst : !startFirst;
  return int(firstNamed ? before : before + selected);
}

AREA& HTML_CMPS::LaySelectionArea(AREA& area) {
  TEXT_SLCT s;
  if (!NormalizeSelection(s)) return area;
  WalkRuns(s.startNode, s.endNode, shownSet, [&](PLOT* p) {
    if (IsSelected(p)) area.Include(p->drawnArea);
    return true;
  });
  return area;
}

int HTML_CMPS::ChangePosition(PAIR point, int extend) {
  PLOT* hit = PixelToPlot(point, 1);
  if (!hit || !hit->IsRun()) return 0;
  // The selection is anchored at the old caret, so this must come before the caret moves to the
  // hit run.
  if (caretPlot && caretOffset >= 0 && extend && !HasSelection()) StartSelection(caretPlot, caretOffset);
  caretPlot = hit;
  caretOffset = PixelToCharacter(hit, point.x, 1);
  caretX = point.x;
  if (!extend) {
    ClearSelection();
    return 1;
  }
  ExpandSelection(hit, caretOffset);
  return 1;
}

int HTML_CMPS::ChangePosition(unsigned key, int extend) {
  if (!caretPlot || caretOffset < 0) return 0;
  if (extend && !HasSelection()) StartSelection(caretPlot, caretOffset);
  LIST<PLOT>& list = plots[shownSet];
  LIST<PLOT>::NODE* at = nullptr;
  for (LIST<PLOT>::NODE* n = list.first; n; n = n->next)
    if (&n->item == caretPlot) {
      at = n;
      break;
    }
  // Returns the whole content box, not just its top, and releases the font that TransformPlot was
  // asked for.
  auto top = [&](PLOT* p) {
    PLOT_RSLT r;
    TransformPlot(p, r, PLACE_CONTENT_BOX | PLACE_FONT);
    r.ReleaseFont();
    return r.box;
  };
  switch (at ? key : 0) {
    case KEY_CARET_LEFT:
    case KEY_CARET_RIGHT: {
      bool left = key == KEY_CARET_LEFT;
      if (left && caretOffset > 0) {
        --caretOffset;
      } else if (!left && HasText(caretPlot) && caretOffset < int(caretPlot->text->count)) {
        ++caretOffset;
      } else {
        // At a run's edge the caret crosses to the nearest valid run with text: to its end going
        // left, to offset 0 going right. With no such run it stays where it is.
        for (LIST<PLOT>::NODE* n = left ? at->previous : at->next; n; n = left ? n->previous : n->next)
          if (n->item.IsValid() && HasText(&n->item)) {
            caretPlot = &n->item;
            caretOffset = left ? int(n->item.text->count) : 0;
            break;
          }
      }
      PAIR pixel;
      // Sideways moves renew caretX; moves up and down leave it alone, so the caret keeps its
      // column across lines of different length.
      if (CharacterToPixel(caretPlot, caretOffset, pixel)) caretX = pixel.x;
      break;
    }
    case KEY_CARET_DOWN:
    case KEY_CARET_UP: {
      bool down = key == KEY_CARET_DOWN;
      int line = top(caretPlot).top;
      LIST<PLOT>::NODE* n = down ? at->next : at->previous;
      // Skips the rest of the caret's own line by comparing box tops, up to the first run with
      // text that lies strictly below or above.
      while (n && !(n->item.IsValid() && HasText(&n->item) && (down ? top(&n->item).top > line : top(&n->item).top < line)))
        n = down ? n->next : n->previous;
      if (!n) break;
      int target = top(&n->item).top;
      for (; n; n = down ? n->next : n->previous) {
        PLOT* p = &n->item;
        if (!p->IsValid() || !HasText(p)) continue;
        AREA b = top(p);
        if (b.top != target) break;
        int k = PixelToCharacter(p, caretX, 0);
        if (k >= 0) {
          caretPlot = p, caretOffset = k;
          break;
        }
        // No character lies at caretX in this run, so it is a provisional choice while the line's
        // other runs are tried. With caretX 50 and runs at 0 to 20 and 70 to 90, moving down ends
        // at the start of the second run, moving up at the end of the first.
        caretPlot = p;
        if (down) {
          if (b.left > caretX) {
            caretOffset = 0;
            break;
          }
          caretOffset = int(p->text->count);
        } else {
          if (b.right < caretX) {
            caretOffset = int(p->text->count);
            break;
          }
          caretOffset = 0;
        }
      }
      break;
    }
    default:
      break;
  }
  // Reached for other keys and for a caret that could not move as well, so without extend the
  // selection is cleared even then.
  if (extend) {
    ExpandSelection(caretPlot, caretOffset);
  } else {
    ClearSelection();
  }
  return 1;
}
