// Text runs: one text record laid out into lines of its line owner, with
// white-space handling, character mapping, case transforms and spacing;
// one run plot per piece of a line.
#include <cstdlib>
#include <cwctype>

#include "composer/Composer.h"
#include "imaging/FreeType.h"
#include "style/StyleManager.h"

namespace {

// Windows-1252 style codes that pages send as C1 controls.
struct C1_MAP {
  char16_t from, to;
};
constexpr C1_MAP C1Map[] = {{128, 0x20AC}, {145, 0x2018}, {146, 0x2019}, {147, 0x201C}, {148, 0x201D},
                            {149, 0x25AA}, {150, 0x002D}, {151, 0x2015}, {153, 0x2122}};

constexpr char16_t SoftHyphen = 0xAD;

char16_t MapC1(char16_t c) {
  for (const C1_MAP& m : C1Map)
    if (m.from == c) return m.to;
  return c;
}

bool IsWhite(char16_t c) { return c < 128 && (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'); }

bool IsClosingMark(char16_t c) {
  switch (c) {
    case '!': case ' ': case '"': case '%': case '\'': case ')': case ',': case '.': case ':': case ';': case '>':
    case '?': case ']': case '}': case 0xA4: case 0xBB: case 0x203A: case 0x201D: return true;
    default: return false;
  }
}

// Marks that open what follows them: at the end of a record they keep the
// next record's first word on their line.
bool IsOpeningMark(char16_t c) {
  switch (c) {
    case '<': case '$': case '(': case '[': case '{': case 0x2039: case 0xA1: case 0xA3: case 0xAB: case 0xBF:
    case 0x201C: return true;
    default: return false;
  }
}

// The run being collected: its characters and, for each, the source index
// that produced it (so that a cut knows where the next line resumes).
struct RUN_BUFFER {
  char16_t* text = nullptr;
  int* source = nullptr;
  int count = 0, capacity = 0;
  ~RUN_BUFFER() {
    std::free(text);
    std::free(source);
  }
  bool Add(char16_t c, int from) {
    if (count == capacity) {
      if (capacity >= RUN_BUFFER_LIMIT) return false;
      int more = capacity ? capacity * 2 : 64;
      char16_t* t = static_cast<char16_t*>(std::realloc(text, sizeof(char16_t) * size_t(more)));
      if (!t) return false;
      text = t;
      int* s = static_cast<int*>(std::realloc(source, sizeof(int) * size_t(more)));
      if (!s) return false;
      source = s;
      capacity = more;
    }
    text[count] = c;
    source[count++] = from;
    return true;
  }
};

}  // namespace

int HTML_CMPS::NextWordWidth(HTML_TEXT* t, int letter) {
  // Only a word on the same line counts: one in the same block with nothing
  // but in-line boxes before it. A box of another kind, a break or the
  // block's end ends the line first, wherever the tree has moved what
  // follows (a table's footer goes behind its body during the pass).
  auto inLine = [](const HTML_ELMT* e) {
    return e->format->junction == FRMT_DISPLAY_INLINE && e->tag != HTML_TAG_BR &&
           !(e->elementFlags & (HTML_ELMT_REPLACED | HTML_ELMT_CONTROL));
  };
  HTML_ELMT* block = t->LayStemElement();
  while (block && ((block->state & HTML_STATE_TRANSPARENT) || inLine(block))) block = block->LayStemElement();
  if (!block) return 0;
  for (HTML_NODE* n = t->LayNextNodeWithin(block); n;) {
    if (HTML_ELMT* e = n->AsElement()) {
      StyleElement(e);
      if ((e->elementFlags & HTML_ELMT_NOT_RENDERED) || (e->state & HTML_STATE_HIDDEN) ||
          e->format->junction == FRMT_DISPLAY_NONE) {
        n = n->LaySkipNodeWithin(block);
        continue;
      }
      if (!(e->state & HTML_STATE_TRANSPARENT) && !inLine(e)) return 0;
    }
    if (!n->IsRecord()) {
      n = n->LayNextNodeWithin(block);
      continue;
    }
    HTML_TEXT* next = static_cast<HTML_TEXT*>(n);
    HTML_ELMT* owner = next->LayStemElement();
    if (!owner) return 0;
    // Its element may not have been reached yet: styled and given its font now.
    if (!owner->format->font.font) {
      StyleElement(owner);
      if (owner->redraw & FRMT_REDRAW_FONTS) ELMT_LAYR(owner).RealizeFonts(metrics);
    }
    FREE_FONT* font = owner->format->font.font;
    if (!font) return 0;
    int k = 0;
    while (k < next->text.count && !IsWhite(next->text.data[k])) ++k;
    return k ? font->Measure(next->text.data, k, letter) : 0;
  }
  return 0;
}

namespace {

// Collapsible white space right inside a table, a row group or a row,
// between its parts, is no content: it makes no line there.
bool IsTableSpacing(const HTML_TEXT* t, const HTML_ELMT* e) {
  const unsigned parts = ROLE_TABLE | (ROLE_TABLE_PARTS & ~unsigned(ROLE_CAPTION | ROLE_CELL));
  if (!(e->layoutWord & parts) || (e->format->white_space & 0x4)) return false;
  for (long i = 0; i < t->text.count; ++i) {
    const char16_t c = t->text.data[i];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
  }
  return true;
}

}  // namespace


// Whether the line of the line owner B already holds something or is
// narrowed: B's free part of the line is narrower than its content, or, on
// the way up to its block, a box's line holds content before the in-line
// box that B's text is in.
bool HTML_CMPS::LineNarrowed(HTML_ELMT* b, HTML_ELMT* block) {
  for (HTML_ELMT* a = b; a; a = a->LayStemElement()) {
    ELMT_LYOT* al = Peek(a);
    PLOT* ap = BuildPlot(a);
    if (!al || !ap) continue;
    if (a == b) {
      if (al->bandRight - al->penX < ap->ContentWidth()) return true;
    } else {
      for (LIST<PLOT*>::NODE* n = al->band.first; n; n = n->next) {
        const PLOT* q = n->item;
        if (q->IsValid() && q->container == ap && q->lineTop == al->contentHeight && q->element &&
            !(q->Layout() & (LAYOUT_FLOAT | LAYOUT_ABSOLUTE | LAYOUT_FIXED)))
          return true;
      }
    }
    if (a == block || !(ap->Layout() & LAYOUT_INLINE)) break;
  }
  return false;
}

int HTML_CMPS::LayoutRecord(HTML_TEXT* t, HTML_ELMT* e, int offset, unsigned flags) {
  // Text of a transparent element (an object's fallback) is laid out in its place.
  if (!t || !e || (e->elementFlags & (HTML_ELMT_NOT_RENDERED | HTML_ELMT_WIDGET_CONTENT)) ||
      (e->state & (HTML_STATE_CONTENT_REPLACED | HTML_STATE_HIDDEN)) ||
       (e->layoutState & LSTATE_NO_BOX))
    return 0;
  if (resumeElement && e->Contains(resumeElement)) return 0;
  if (IsTableSpacing(t, e)) return 0;

  // The line owner B and the block.
  HTML_ELMT* b = nullptr;
  HTML_ELMT* block = nullptr;
  for (HTML_ELMT* a = e; a; a = a->LayStemElement()) {
    ELMT_LYOT* al = Peek(a);
    // An element being measured owns the line and makes no plot: its stale
    // records are not read.
    if (!b && al && al->scanPass) {
      b = a;
      break;
    }
    PLOT* ap = BuildPlot(a);
    if (!b && (ap || (al && al->scanPass))) b = a;
    if (!block && ap && !(ap->Layout() & LAYOUT_INLINE)) block = a;
    if (!b && !ap && ((a->state & (HTML_STATE_CONTENT_REPLACED | HTML_STATE_HIDDEN)) || (a->layoutState & LSTATE_NO_BOX))) return 0;
    if (b && (block || (al && al->scanPass))) break;
  }
  ELMT_LYOT* bl = Peek(b);
  if (!b || !bl) return 0;
  int measureWidth = -1;
  if (bl->scanPass == SCAN_PREFERRED) measureWidth = UNBOUNDED_LINE;
  else if (bl->scanPass == SCAN_MINIMUM) measureWidth = 1;
  else if (bl->scanPass) return 0;
  bool measuring = measureWidth >= 0;
  PLOT* bp = measuring ? nullptr : BuildPlot(b);
  if (!measuring && !bp) return 0;

  int start = offset < 0 ? 0 : offset;
  int at = start;
  // At the start of a block its first letter, then its first line, take
  // the text (measuring passes count the letter only).
  if (!flags) {
    HTML_ELMT* owner = block;
    if (measuring) {
      owner = nullptr;
      for (HTML_ELMT* a = b; a && !owner; a = a->LayStemElement()) {
        ELMT_LYOT* al = Peek(a);
        if (!al || !al->scanPass) break;
        if (!(al->layoutFlags & LAYOUT_INLINE)) owner = a;
      }
    }
    ELMT_LYOT* ol = Peek(owner);
    if (ol && !ol->contentHeight) {
      HTML_ELMT* letter = FindLinePart(owner, HTML_TAG_FIRST_LETTER);
      if (letter && !(letter->layoutState & LSTATE_LETTER_TAKEN) && (measuring ? Peek(letter) && Peek(letter)->scanPass
                                                                         : BuildPlot(letter) != nullptr))
        at += LayoutProtoid(t, e, owner, letter, at, RECORD_FIRST_LETTER);
      HTML_ELMT* line = measuring ? nullptr : FindLinePart(owner, HTML_TAG_FIRST_LINE);
      if (line && line->format->font.font && at < int(t->text.count) && !Peek(owner)->contentHeight)
        at += LayoutProtoid(t, e, owner, line, at, RECORD_FIRST_LINE);
      if (at >= int(t->text.count)) return at - start;
      if (!measuring && !(bp = BuildPlot(b))) return at - start;
    }
  }

  const ELMT_FRMT& f = *e->format;
  FREE_FONT* first = f.font.font;
  if (!first) return at - start;
  // Small capitals: lower-case letters are written upper-case in the
  // second font; a change of font ends the run.
  FREE_FONT* capitals = f.small_caps == 1 ? f.caps_font->font : nullptr;
  int selector = 0;
  FREE_FONT* font = first;
  unsigned space = f.white_space;
  bool keepSpaces = space & 0x4, keepFeeds = space & 0x2, noWrap = space & FRMT_SPACE_NOWRAP;
  // A first letter stays whole wherever it lands.
  if (flags & RECORD_FIRST_LETTER) noWrap = true;
  int xHeight = f.font.x_height > 0 ? f.font.x_height : font->xHeight;
  // Slanted faces keep a little room at the line's end for their overhang.
  unsigned slant = f.font.style & STYL_FACE_SLANT_MASK;
  int reserve = slant == STYL_FACE_ITALIC || slant == STYL_FACE_OBLIQUE ? (xHeight + 1) / 4 : 0;
  int letter = f.letter_spacing, most = font->maxAdvance;
  if (letter < -most) letter = -most;
  if (letter > 10 * most) letter = 10 * most;
  // Word spacing is written as more spaces: as many as come nearest to it,
  // each as wide as the font's space with its letter spacing.
  int spaceRepeat = 1;
  if (!keepSpaces && f.word_spacing > 0) {
    long unit = first->MeasureFine(u" ", 1, letter);
    if (unit > 0) spaceRepeat += int((long(f.word_spacing) * 64 + unit / 2) / unit);
  }
  // The first line of a block starts at its indent, also when the block is
  // measured for its shrink-to-fit width.
  bool ownsBlock = measuring ? !(bl->layoutFlags & LAYOUT_INLINE) && bl->penX == 0 : block == b;
  int indent = ownsBlock && !(b->layoutState & LSTATE_HOLDS_TEXT) ? b->format->text_indent : 0;
  unsigned runFlags = PLOT_CLOSED;
  if (PLOT* ep = measuring ? nullptr : BuildPlot(e)) runFlags |= ep->plotFlags & (PLOT_HIDDEN | PLOT_INVISIBLE);
  bool followed = t->LayNextNode() != nullptr;
  // The text that ends an in-line box ends its last line with the box's
  // right margin, border and padding: its last word fits only with them.
  int endRoom = 0;
  if (bp && (bp->Layout() & (LAYOUT_INLINE | LAYOUT_ATOMIC)) == LAYOUT_INLINE && !t->LayNextNodeWithin(b))
    endRoom = bp->LineRoom() - bp->ContentWidth();

  const char16_t* text = t->text.data;
  int n = int(t->text.count);
  // A collapsible space drops the collapsible spaces after it; a kept one
  // (pre, pre-wrap) does not. Words start after any white space.
  bool prevWhite = !(b->layoutState & LSTATE_NOT_WHITE);
  bool wordStart = prevWhite;
  // Text before this record that ends inside a word goes on in it: the
  // line cannot break before its first character.
  bool wordOpen = !prevWhite && (b->layoutState & LSTATE_IN_WORD);
  bool continuesWord = wordOpen;
  bool quotes = (b->layoutState & LSTATE_IN_QUOTES) != 0;
  RUN_BUFFER buf;
  int lines = 0;
  // The run before ended at a change of font inside a word: no break
  // opportunity lies between it and the next.
  bool joined = false;

  while (at < n && lines < RECORD_LINE_LIMIT) {
    int x0 = bl->penX + indent;
    // The pen's part of a pixel carries over from the text before, so that
    // pieces of a line land where the line measured whole puts them.
    int fine = bl->PenFine();
    indent = 0;
    int right = (measuring ? measureWidth : bl->bandRight) - reserve;
    // Measured, the indent is no room to break in: the first word's minimum
    // width stands after it.
    const bool startsInWord = continuesWord;
    continuesWord = false;
    bool narrowed = !joined && !startsInWord &&
                    ((measuring ? bl->penX : x0) > bl->bandLeft || (!measuring && LineNarrowed(b, block)));
    buf.count = 0;
    int breakAt = -1, breakSource = -1;  // buffer length and source index after the last white space
    int column = 0;
    bool forced = false, lineEnds = false, switched = false;
    int resume = -1;
    int width = 0;
    // Widths are measured per piece between opportunities, not per character.
    int knownCount = 0;
    long knownFine = 0;  // in 64ths of a pixel
    auto endOf = [&](long width64) { return int((int64_t(x0) * 64 + fine + width64 + 32) >> 6); };
    auto fits = [&](int count) {
      if (count < knownCount) return endOf(font->MeasureFine(buf.text, count, letter)) <= right + 1;
      knownFine += font->MeasureFine(buf.text + knownCount, count - knownCount, letter);
      knownCount = count;
      return endOf(knownFine) <= right + 1;
    };
    int i = at;
    for (; i < n; ++i) {
      char16_t c = text[i];
      if (c == '\r') continue;
      if (IsWhite(c) || c == SoftHyphen) {
        if (c == '\n' && keepFeeds) {
          forced = true;
          resume = i + 1;
          break;
        }
        bool white = c != SoftHyphen;
        wordOpen = false;
        if (white && !keepSpaces && prevWhite) continue;
        // A break opportunity: does the run so far fit?
        if (!noWrap && buf.count && !fits(buf.count)) {
          bool closingStart = buf.count == 1 && buf.source[0] == offset && IsClosingMark(buf.text[0]);
          if (!closingStart) {
            lineEnds = true;
            break;
          }
        }
        if (white) {
          if (keepSpaces && c == '\t') {
            int pad = 8 - column % 8;
            for (int k = 0; k < pad; ++k) buf.Add(' ', i);
            column += pad;
          } else {
            for (int k = 0; k < spaceRepeat; ++k) buf.Add(' ', i);
            ++column;
          }
          prevWhite = !keepSpaces;
          wordStart = true;
        }
        breakAt = buf.count;
        breakSource = i + 1;
        continue;
      }
      c = MapC1(c);
      if (f.text_transform == FRMT_CASE_UPPER) c = char16_t(std::towupper(c));
      else if (f.text_transform == FRMT_CASE_LOWER) c = char16_t(std::towlower(c));
      else if (f.text_transform == FRMT_CASE_CAPITALIZE && wordStart) c = char16_t(std::towupper(c));
      if (capitals) {
        // A no-break space goes on in the font in use, as a space does.
        int wanted = std::iswlower(c) ? 1 : c == 0xA0 ? selector : 0;
        if (wanted != selector) {
          if (buf.count) {
            switched = true;
            break;
          }
          selector = wanted;
          font = selector ? capitals : first;
        }
        if (selector) c = char16_t(std::towupper(c));
      }
      if (text[i] == '"') quotes = !quotes;
      buf.Add(c, i);
      ++column;
      prevWhite = wordStart = false;
      // A hyphen ends a word piece: the line may break after it.
      wordOpen = c != '-';
      // A first letter ends with its first letter or digit, the marks
      // before it included.
      if ((flags & RECORD_FIRST_LETTER) && std::iswalnum(c)) {
        ++i;
        if (b->tag == HTML_TAG_FIRST_LETTER) b->layoutState |= LSTATE_LETTER_TAKEN;
        break;
      }
    }
    if (!lineEnds && (i >= n || switched) && !noWrap && buf.count && !fits(buf.count)) lineEnds = true;
    if (!lineEnds && i >= n && !switched && !noWrap && endRoom > 0 && buf.count && buf.text[buf.count - 1] != ' ' &&
        fits(buf.count) && endOf(knownFine) + endRoom > right + 1)
      lineEnds = true;
    // No-wrap text that starts at a break opportunity goes to the next line
    // whole when its first piece does not fit after what the line holds.
    if (noWrap && narrowed && !lineEnds && !measuring && !(flags & RECORD_FIRST_LETTER) && at < n &&
        !IsWhite(text[at]) && buf.count) {
      int end = buf.count;
      while (end > 0 && buf.text[end - 1] == ' ' && !keepSpaces) --end;
      if (end > 0 && !fits(end)) {
        lineEnds = true;
        forced = false;
        breakAt = -1;
      }
    }
    // An opening mark ending the record goes to the next line with the next
    // record's first word when that word does not fit after it; so does the
    // start of a word that the next record goes on with, from the last
    // break opportunity of this record.
    if (!lineEnds && !forced && i >= n && !noWrap && !measuring && buf.count && followed) {
      char16_t last = buf.text[buf.count - 1];
      bool opening = buf.count > 1 && (IsOpeningMark(last) || (last == '"' && quotes));
      bool piece = !opening && wordOpen && (breakAt > 0 || (breakAt < 0 && narrowed));
      if ((opening || piece) && fits(buf.count)) {
        // The word goes on after the right edges of the box this text ends.
        int word = NextWordWidth(t, letter);
        if (word > 0 && endOf(knownFine) + (piece ? endRoom : 0) + word > right + 1) {
          lineEnds = true;
          if (opening) {
            breakAt = buf.count - 1;
            breakSource = buf.source[buf.count - 1];
          }
        }
      }
    }

    int count = buf.count;
    int trailing = 0;
    bool overflows = false;
    if (lineEnds) {
      if (breakAt > 0 || (breakAt < 0 && narrowed)) {
        // Cut at the last opportunity, leaving its white space out of the run.
        count = breakAt > 0 ? breakAt : 0;
        while (count > 0 && buf.text[count - 1] == ' ') --count;
        resume = breakAt > 0 ? breakSource : at;
        if (count == 0 && breakAt <= 0) resume = at;
      } else {
        // A long word: after its last fitting '-' or '/'.
        int cut = -1;
        for (int k = buf.count - 1; k > 0; --k)
          if ((buf.text[k - 1] == '-' || buf.text[k - 1] == '/') && fits(k)) {
            cut = k;
            break;
          }
        if (cut > 0) {
          count = cut;
          resume = buf.source[cut - 1] + 1;
        } else {
          // The word overflows the line; the line ends after it when the
          // run ended at a white space.
          lineEnds = i < n && !switched;
          overflows = true;
          count = buf.count;
          resume = i;
        }
      }
      while (resume < n && resume >= 0 && IsWhite(text[resume]) && !(keepFeeds && text[resume] == '\n')) ++resume;
      if (lineEnds && overflows) {
        // After an overflowing word: white space up to the text's end stays
        // on its line, a kept line feed ends it as a forced break.
        if (resume >= n) lineEnds = false;
        else if (keepFeeds && text[resume] == '\n') lineEnds = false, forced = true, ++resume;
      }
    } else if (forced) {
      // White space before a forced break does not count.
      while (count > 0 && buf.text[count - 1] == ' ' && !keepSpaces) --count;
    } else if (switched) {
      resume = i;
    } else {
      resume = i;
      // A space at the end of the record is kept for the next record only.
      int end = count;
      while (end > 0 && buf.text[end - 1] == ' ' && !keepSpaces) --end;
      if (end < count) {
        int spaces = font->Measure(buf.text + end, count - end, letter);
        if (followed) trailing = spaces;
        else count = end;
      }
    }
    // An in-line owner whose piece starts with this word's continuation, or
    // with a kept space (no line breaks before a space), is glued to the
    // text before it.
    if (startsInWord && !measuring && count > 0 && (buf.text[0] != ' ' || keepSpaces) && b != block &&
        !(b->layoutState & LSTATE_HOLDS_TEXT))
      b->layoutState |= LSTATE_GLUED;
    if (count > 0) {
      // The pieces measured while looking for breaks make up the run when
      // it ends where they do.
      long width64 = count == knownCount ? knownFine : font->MeasureFine(buf.text, count, letter);
      int64_t end64 = int64_t(x0) * 64 + fine + width64;
      width = endOf(width64) - x0;
      if (!measuring) {
        // The run stands in its line on the faces that draw its glyphs,
        // which a fallback face may do for its font.
        int ascent, descent;
        font->DrawingMetrics(buf.text, count, ascent, descent);
        AREA area(x0, bl->contentHeight, x0 + width, bl->contentHeight + ascent + descent);
        if (PLOT* run = InsertPlot(t, e, b, area, buf.text, count, selector, ascent, descent, trailing, runFlags))
          run->fineX = int16_t(fine);
      }
      bl->SetPenFine(end64 + int64_t(reserve) * 64);
      if (measuring) bl->trailingX = trailing;
      b->layoutState |= LSTATE_HOLDS_TEXT;
      bl->DropMargins();
    } else if (x0 > bl->penX) {
      bl->penX = x0;
    }
    at = resume < 0 ? i : resume;
    joined = switched && !lineEnds && !forced && count > 0 && buf.text[count - 1] != ' ';
    if (switched && !lineEnds && !forced) {
      // The line goes on in the other font.
      selector ^= 1;
      font = selector ? capitals : first;
      if (at < n) continue;
    }
    if (!lineEnds && !forced) break;
    ++lines;
    if (measuring) bl->EndMeasuredLine();
    if (flags & RECORD_FIRST_LINE) break;
    if (!measuring) CloseBand(b, bl->contentHeight, forced ? BAND_FROM_TEXT | BAND_CONTINUES | BAND_FORCED
                                                            : BAND_FROM_TEXT | BAND_CONTINUES);
    prevWhite = wordStart = true;
    wordOpen = false;
    // Bands of an in-line owner continue in a new plot; keep writing into it.
    if (!measuring) {
      bp = BuildPlot(b);
      if (!bp) break;
    }
  }
  if (prevWhite) b->layoutState &= ~unsigned(LSTATE_NOT_WHITE);
  else b->layoutState |= LSTATE_NOT_WHITE;
  if (wordOpen && !prevWhite) b->layoutState |= LSTATE_IN_WORD;
  else b->layoutState &= ~unsigned(LSTATE_IN_WORD);
  if (quotes) b->layoutState |= LSTATE_IN_QUOTES;
  else b->layoutState &= ~unsigned(LSTATE_IN_QUOTES);
  if (noWrap) b->layoutState |= LSTATE_NO_WRAP;
  return at - start;
}
