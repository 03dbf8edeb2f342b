// Editing the characters of shown runs in place: removing the selection,
// inserting and removing one unit at the caret, and writing a record's text
// back from its runs. Each edit asks for a new layout.
#include <cstring>

#include "composer/Composer.h"
#include "composer/RunText.h"

// Deletes and inserts characters in the laid-out runs, then rebuilds the record behind them.
// RemoveSelection cuts each selected run, while InsertCharacter and RemoveCharacter share
// EditAtCaret. ComposeRecord comes after the cut, because it clears the record and refills it from
// the runs, adding a space after each run that does not end in a soft hyphen. The caret is then
// found again by hit-testing a pixel.
void HTML_CMPS::ComposeRecord(HTML_TEXT* record) {
  if (!record) return;
  record->text.Clear();
  for (PLOT* p = FirstPlot(record, shownSet); p && p->IsValid(); p = p->NextPlot()) {
    if (!p->IsRun() || !p->text || !p->text->count) continue;
    record->text.Append(p->text->data, p->text->count);
    if (p->text->data[p->text->count - 1] != SOFT_HYPHEN) record->text.Append(u' ');
  }
}

void HTML_CMPS::RemoveSelection() {
  TEXT_SLCT s;
  bool any = NormalizeSelection(s);
  if (any) {
    HTML_NODE* record = nullptr;
    WalkRuns(s.startNode, s.endNode, shownSet, [&](PLOT* p) {
      // A record is composed only once the walk has left it, when all its selected runs are cut.
      if (record && record != p->node) ComposeRecord(static_cast<HTML_TEXT*>(record));
      record = p->node;
      int n = p->text ? int(p->text->count) : 0;
      if (p->selectFrom < p->selectTo && n > p->selectFrom && p->selectFrom >= 0) {
        // Clamped to the run: 2 to 9 in a run of 5 units discards 3.
        int k = std::min(p->selectTo - p->selectFrom, n - p->selectFrom);
        p->text->Discard(p->selectFrom, k);
      }
      p->selectFrom = p->selectTo = 0;
      return true;
    });
    if (record) ComposeRecord(static_cast<HTML_TEXT*>(record));
  }
  PAIR pixel(0, 0);
  if (any && !CharacterToPixel(s.startPlot, s.startOffset, pixel)) pixel = PAIR(0, 0);
  selectionStartNode = selectionEndNode = nullptr;
  selectionStartPlot = selectionEndPlot = nullptr;
  selectionStartOffset = selectionEndOffset = -1;
  PLOT* hit = PixelToPlot(pixel, 1);
  if (hit && hit->IsRun() && hit->text) {
    caretPlot = hit;
    caretOffset = PixelToCharacter(hit, pixel.x, 1);
  } else {
    caretPlot = nullptr;
    caretOffset = -1;
    caretX = 0;
  }
  outdated |= CMPS_OUT_EDITED;
}

namespace {

enum class EDIT { INSERT, REMOVE };

}  // namespace

static void EditAtCaret(HTML_CMPS& c, EDIT kind, int unit) {
  PAIR pixel;
  // The pixel is taken before the text changes, for the hit test after it.
  if (!c.caretPlot || c.caretOffset < 0 || !c.CharacterToPixel(c.caretPlot, c.caretOffset, pixel)) {
    c.outdated |= CMPS_OUT_EDITED;
    return;
  }
  PLOT* p = c.caretPlot;
  if (p->IsRun() && p->text) {
    TEXT<char16_t>& t = *p->text;
    long n = t.count, at = c.caretOffset;
    bool edited = false;
    if (kind == EDIT::INSERT && at <= n && t.Allocate(n + 1, TEXT<char16_t>::Grow | TEXT<char16_t>::Keep)) {
      // Inserting at 1 in 3 units moves the last 2 up, freeing slot 1.
      std::memmove(t.data + at + 1, t.data + at, size_t(n - at) * sizeof(char16_t));
      t.data[at] = char16_t(unit);
      edited = true;
    } else if (kind == EDIT::REMOVE && at < n) {
      t.Discard(at, 1);
      edited = true;
    }
    if (edited && p->node && p->node->IsRecord()) c.ComposeRecord(static_cast<HTML_TEXT*>(p->node));
    PLOT* hit = c.PixelToPlot(pixel, 1);
    if (hit && hit->IsRun() && hit->text) {
      c.caretPlot = hit;
      // The old pixel gives the offset before the new unit, so an insertion steps past it.
      c.caretOffset = c.PixelToCharacter(hit, pixel.x, 1) + (kind == EDIT::INSERT ? 1 : 0);
    } else {
      c.caretPlot = nullptr;
      c.caretOffset = -1;
      c.caretX = 0;
    }
  }
  c.outdated |= CMPS_OUT_EDITED;
}

void HTML_CMPS::InsertCharacter(int character) { EditAtCaret(*this, EDIT::INSERT, character); }

void HTML_CMPS::RemoveCharacter() { EditAtCaret(*this, EDIT::REMOVE, 0); }
