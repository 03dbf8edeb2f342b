// Find in page: the joined text of the shown runs is gathered from the caret,
// the previous match or the top, searched in steps as it grows, and the
// first occurrence is selected and scrolled into view.
#include <cctype>

#include "composer/Composer.h"
#include "composer/RunText.h"
#include "composer/TextFind.h"
#include "widgets/Globals.h"
#include "imaging/FreeType.h"

#include <pcre.h>

namespace {

// Searches the shown text as one string and maps the hit back to runs. FindTerm appends run after
// run to a buffer, notes each run's range there in offsetX and offsetY, and lets TermInText search
// from an offset that advances after each miss. The same walk is then repeated to turn the matched
// range into selection marks. The card functions at the end move settings and progress between the
// program's card and a search's copy.
constexpr long GATHER_LIMIT = 16777215;
constexpr long STEP_MINIMUM = 2048;

// Units above 255 stay as they are, since tolower is defined only for unsigned char values and
// EOF.
char16_t Fold(char16_t u) { return u <= 255 ? char16_t(std::tolower(u)) : u; }

// Positions outside the text are no word units, so a term at either end can pass as a whole word.
// Every unit above 127 counts as one.
bool IsWordUnit(long i, const TEXT<char16_t>& t) {
  if (i < 0 || i >= t.count) return false;
  char16_t u = t.data[i];
  return u > 127 || std::isalnum(u) || u == u'_';
}

}  // namespace

int HTML_CMPS::TermInText(FIND_CARD& card, TEXT<char16_t>& text, long from, PAIR& match) {
  long n = card.term.count;
  if (from < 0 || !n) return 0;
  if (card.regularExpression) {
    // A changed term or case option compiles the expression again.
    int caseless = card.matchCase ? 0 : 1;
    if (!card.pattern.pattern || card.compiledCase != caseless || card.compiledTerm != card.term) {
      card.pattern.Free();
      card.compiledTerm.Load(card.term);
      card.compiledCase = int8_t(caseless);
      card.pattern.Configure(card.term.data, caseless ? PCRE_CASELESS : 0);
    }
    if (!card.pattern.pattern || from > text.count) return 0;
    if (card.pattern.Execute(text.data + from, text.count - from, 0) <= 0) return 0;
    // The vector counts from the pointer passed in: with from 2000, 5 to 9 becomes 2005 to 2009.
    match = PAIR(int(from + card.pattern.vector[0]), int(from + card.pattern.vector[1]));
    return 1;
  }
  if (text.count < from + n) return 0;
  TEXT<char16_t> term;
  term.Load(card.term);
  if (!card.matchCase) {
    for (long i = 0; i < n; ++i) term.data[i] = Fold(term.data[i]);
    // Only the part searched is folded: what lies before it was folded by
    // the searches before, so folding is linear in the text, not quadratic.
    for (long i = from; i < text.count; ++i) text.data[i] = Fold(text.data[i]);
  }
  for (long p = from; p + n <= text.count; ++p) {
    if (std::memcmp(text.data + p, term.data, size_t(n) * sizeof(char16_t))) continue;
    // In "concat cat" the term "cat" is refused at 3, after an "n", and taken at 7.
    if (card.wholeWord && (IsWordUnit(p - 1, text) || IsWordUnit(p + n, text))) continue;
    match = PAIR(int(p), int(p + n));
    return 1;
  }
  return 0;
}

// Starts at the caret, else after the last match, else at the root. Returning 0 after the start is
// settled still leaves the old selection cleared.
int HTML_CMPS::FindTerm(FIND_CARD& card, int afterSelection) {
  if (!IsBound() || !card.term.count) return 0;
  HLYR* pageLayer = page->LayPageLayer();
  unsigned layerId = pageLayer ? pageLayer->LayId() : 0;
  HTML_NODE* startNode = nullptr;
  PLOT* startRun = nullptr;
  long d = 0;
  if (caretPlot && caretOffset >= 0) {
    startNode = caretPlot->node, startRun = caretPlot, d = caretOffset;
  } else if (afterSelection && HasSelection() && card.matchLayer == layerId &&
             card.matchAddress == page->LayDocumentAddress()) {
    startNode = selectionEndNode, startRun = selectionEndPlot, d = selectionEndOffset;
  } else {
    HTML_TREE* tree = Tree();
    startNode = tree ? tree->root : nullptr;
  }
  if (!startNode) return 0;
  ClearSelection();
  // Keeps short records from each causing a search: a term of 600 units waits for more than 2400
  // unsearched ones.
  long threshold = std::max<long>(4 * card.term.count, STEP_MINIMUM);
  TEXT<char16_t> gathered;
  PAIR match;
  bool found = false;
  for (int pass = 0; pass < 2 && !found; ++pass) {
    if (pass == 1) {
      // The second pass, from the root, needs wrapAround and an earlier hit, and is not made for a
      // panel-wide search.
      if (card.panelWide || !card.wrapAround || !card.matched) break;
      gathered.Clear();
      HTML_TREE* tree = Tree();
      startNode = tree ? tree->root : nullptr;
      // The selecting loop below walks from startNode and startRun again, so they must be those of
      // the pass that matched.
      startRun = nullptr;
      d = 0;
    }
    PLOT* previous = nullptr;
    for (HTML_NODE* n = startNode; n && !found; n = n->LayNextNode()) {
      if (!n->IsRecord()) continue;
      PLOT* first = n == startNode && startRun ? startRun : FirstPlot(n, shownSet);
      for (PLOT* p = first; p && p->IsValid(); p = p->NextPlot()) {
        if (!p->text || !p->text->count) continue;
        if (JoinsWithSpace(previous, p) && gathered.count < GATHER_LIMIT) gathered.Append(u' ');
        previous = p;
        // A joining space lies before offsetX and so belongs to no run.
        p->offsetX = int(gathered.count);
        long m = JoinedLength(p);
        // A run that would pass the limit is left out whole and gets an empty range.
        if (gathered.count + m <= GATHER_LIMIT) gathered.Append(p->text->data, m);
        p->offsetY = int(gathered.count);
      }
      if (gathered.count - d > threshold) {
        // After a miss the last units, one fewer than the term has, are searched again, as a match
        // may begin there: 3000 gathered and a term of 5 give 2996.
        if (TermInText(card, gathered, d, match)) found = true;
        else d = std::max(d, gathered.count + 1 - card.term.count);
      }
    }
    // Searches what was gathered since the last step, which may never have passed the threshold.
    if (!found && gathered.count > d && TermInText(card, gathered, d, match)) found = true;
    if (found) break;
  }
  if (!found) return 0;
  // Select [match.x, match.y) over the runs gathered.
  PLOT* start = nullptr;
  PLOT* end = nullptr;
  for (HTML_NODE* n = startNode; n && !end; n = n->LayNextNode()) {
    if (!n->IsRecord()) continue;
    PLOT* first = n == startNode && startRun ? startRun : FirstPlot(n, shownSet);
    for (PLOT* p = first; p && p->IsValid() && !end; p = p->NextPlot()) {
      if (!p->text || !p->text->count) continue;
      if (!start) {
        // Ranges are half-open: a run at 10 to 15 does not hold a match starting at 15.
        if (p->offsetY <= match.x) continue;
        start = p;
        selectionStartNode = p->node;
        selectionStartPlot = p;
        // A match starting on the joining space before the run would give -1, so it is raised to
        // 0.
        selectionStartOffset = p->selectFrom = std::max(match.x - p->offsetX, 0);
        p->selectTo = p->offsetY - p->offsetX;
      } else {
        p->selectFrom = 0;
        p->selectTo = p->offsetY - p->offsetX;
      }
      // Tested for the start run too, since one run may hold the whole match: 12 to 14 in a run at
      // 10 to 15 selects 2 to 4.
      if (p->offsetY >= match.y) {
        end = p;
        selectionEndNode = p->node;
        selectionEndPlot = p;
        selectionEndOffset = p->selectTo = match.y - p->offsetX;
      }
    }
  }
  if (start && end) {
    PLOT_RSLT r;
    TransformPlot(start, r, PLACE_NO_SCROLL | PLACE_FONT);
    int x = r.box.left + (r.font ? r.font->Measure(start->text->data, selectionStartOffset, 0) : 0);
    int y = r.box.top;
    r.ReleaseFont();
    if (!SetViewport(x, y, VIEW_FIND)) {
      // Only the first and last run are added to the dirty area, and just once when they are the
      // same.
      for (PLOT* p : {start, end}) {
        PLOT_RSLT b;
        TransformPlot(p, b, PLACE_TRANSFORMS | PLACE_BORDER_BOX);
        dirtyArea.Include(b.box);
        b.ReleaseFont();
        if (start == end) break;
      }
      outdated |= CMPS_OUT_DIRTY;
    }
    // With a caret left, the next search would start from it instead of from the end of this
    // selection.
    caretPlot = nullptr;
  }
  // The next search continues from the selection only if layer and address still equal these.
  card.matchLayer = layerId;
  card.matchAddress = page->LayDocumentAddress();
  return 1;
}

FIND_CARD& ProgramFindCard() {
  static FIND_CARD card;
  return card;
}

// The target keeps its compiledTerm and compiledCase, by which TermInText sees whether its own
// pattern still fits the copied term.
void CopyFindCard(FIND_CARD& to, const FIND_CARD& from) {
  if (&to == &from) return;
  to.term = from.term;
  to.wholeWord = from.wholeWord;
  to.matchCase = from.matchCase;
  to.regularExpression = from.regularExpression;
  to.panelWide = from.panelWide;
  to.wrapAround = from.wrapAround;
  to.matched = from.matched;
  to.originLayer = from.originLayer;
  to.matchLayer = from.matchLayer;
  to.matchAddress = from.matchAddress;
}

void ReadProgramFindCard(FIND_CARD& out) {
  Global.lock.On();
  CopyFindCard(out, ProgramFindCard());
  Global.lock.Off();
}

// Writes progress fields only, so a term or option changed during the search is not overwritten.
void KeepFindProgress(const FIND_CARD& searched) {
  Global.lock.On();
  FIND_CARD& card = ProgramFindCard();
  card.matched = searched.matched;
  card.originLayer = searched.originLayer;
  card.matchLayer = searched.matchLayer;
  card.matchAddress = searched.matchAddress;
  Global.lock.Off();
}
