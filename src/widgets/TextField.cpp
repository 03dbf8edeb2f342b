// The text field: text, caret and selection, layout, painting and input.
#include "widgets/TextField.h"

#include <cstring>

#include "core/Services.h"
#include "imaging/Alpha.h"
#include "imaging/Fills.h"
#include "imaging/FreeType.h"
#include "sys/System.h"
#include "widgets/Container.h"
#include "widgets/Globals.h"
#include "widgets/Painter.h"
#include "widgets/View.h"

namespace {

// Covers the C0 range, DEL and the C1 range. InsertString drops these units, apart from line
// breaks, which it handles first.
bool IsControlUnit(unsigned c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F); }

// Letters and digits (for units above 0x7F: everything that is not a
// control, a Latin-1 sign, general punctuation or a surrogate) and '_'.
bool IsWordUnit(unsigned c) {
  // Setting bit 0x20 folds capitals onto small letters ('A' 0x41 becomes 0x61), so one range test
  // serves both cases.
  if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_';
  if (c <= 0xBF) return c == 0xAA || c == 0xB5 || c == 0xBA;
  // The multiplication and division signs stand in the middle of the Latin-1 letters and have to
  // be taken out singly.
  if (c == 0xD7 || c == 0xF7) return false;
  if (c >= 0x2000 && c <= 0x2BFF) return false;
  if (c >= 0x3000 && c <= 0x303F) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  if (c >= 0xFE30 && c <= 0xFE6F) return false;
  if (c >= 0xFF00 && c <= 0xFF0F) return false;
  return true;
}

int MinOf(int a, int b) { return a < b ? a : b; }
int MaxOf(int a, int b) { return a > b ? a : b; }
}  // namespace

// ---- construction -----------------------------------------------------------------------

TEXT_WDGT::TEXT_WDGT() { Defaults(); }

// The timer goes first because its tick works on this object.
TEXT_WDGT::~TEXT_WDGT() {
  StopCaret();
  if (state & WsDeployed) WDGT::Deploy(0, 0, 0, 0);
}

// The value is given the address of the field's own text. SetValue compares against that address
// to avoid loading the text from itself.
void TEXT_WDGT::LendText() { value.Set(&text, VRNT::DualText, VRNT::Record); }

// Shared by the constructor and Erase. It zeroes caretTimer without stopping anything, so a
// running timer must be stopped beforehand, as Erase does.
void TEXT_WDGT::Defaults() {
  kind = WdgtText;
  category = WdgtSimple;
  textColour = 0x000000;
  groundColour = FieldGround;
  surroundColour = CheckPattern;
  borderColour = 0x000000;
  borderWidth = 1;
  borderStyle = 1;
  LendText();
  widest = textHeight = captionWidth = captionColour = 0;
  textWidth = lineHeight = visibleHeight = inset = 0;
  maxLength = 65535;
  textArea.Clear();
  origin = PAIR(0, 0);
  scrollX = scrollY = 0;
  caretClip.Clear();
  caretTimer = 0;
  caret = anchor = 0;
  movedStart = movedLength = 0;
  pressY = NoCoordinate;
  pointerZone = 0;
  blinkCount = 0;
  captionFixed = lineHeightFixed = insetFixed = 0;
  focusSelectedAll = 0;
  barTracking = selecting = pressInSelection = draggingOut = 0;
  caretShape = CARET();
}

void TEXT_WDGT::Erase() {
  StopCaret();
  bar.Erase();
  context.Free();
  context.Init();
  WDGT::Erase();
  text.Free();
  focusCopy.Free();
  steps.Free();
  stairs.Free();
  Defaults();
}

int TEXT_WDGT::IsValid() { return area.IsValid() && text.count > 0 ? 1 : 0; }

int TEXT_WDGT::Configure(unsigned newId, char16_t const* newLabel, VRNT v, WDGT_HLDR* newHolder, unsigned flags) {
  WDGT::Configure(newId, newLabel, v, newHolder, flags | ThTextField);
  holderFlags |= ThTextField;
  // The field is the bar's holder, so the bar asks the field for its view and port and reports
  // scrolling to OnWidgetNotify. It starts hidden; UpdateStairs shows it when the text is too
  // tall.
  bar.WDGT::Configure(BarId, nullptr, VRNT(), this, WhHidden | WhVertical);
  return 1;
}

// ---- the caret timer --------------------------------------------------------------------

void TEXT_WDGT::StopCaret() {
  // caretLock guards caretShape and blinkCount, which the timer tick uses too. It must be released
  // before the timer is stopped: the stop waits for a tick, and a tick waiting for this lock would
  // never finish.
  caretLock.On();
  caretShape.valid = 0;
  caretLock.Off();
  StopWidgetTimer(caretTimer);  // waits for a tick in progress, which may take the caret lock
}

// The cached caret holds a port pointer, so it is made invalid before the port is given up. The
// zero count also makes a late tick draw nothing.
void TEXT_WDGT::LosePort() {
  StopCaret();
  caretLock.On();
  blinkCount = 0;
  caretLock.Off();
  WDGT::LosePort();
}

void TEXT_WDGT::StartCaret() {
  unsigned id = __atomic_load_n(&caretTimer, __ATOMIC_ACQUIRE);
  // A live timer is just refreshed, so repeated painting doesn't start a new one each time.
  if (id && RefreshService(ServiceTimer, id)) return;
  // A timer that ended by itself (or is ending) is waited out before the next.
  StopWidgetTimer(caretTimer);
  unsigned job = StartWidgetTimer(&TEXT_WDGT::CaretTick, this, TimerTag, 500);
  __atomic_store_n(&caretTimer, job, __ATOMIC_RELEASE);
}

// Runs for the timer. It returns 0 once blinking is over or the ticket is gone, otherwise 1. The
// lock is held here and taken again inside RenderCaret, so it must allow the same thread to enter
// twice.
int TEXT_WDGT::CaretTick(VRNT* v) {
  TEXT_WDGT* field = static_cast<TEXT_WDGT*>(TimerWidget(v, TimerTag));
  if (!field) return 0;
  field->caretLock.On();
  // The ticket stays: the owner stops the timer, and so waits for this tick.
  int go = field->blinkCount > 0 && __atomic_load_n(&field->caretTimer, __ATOMIC_ACQUIRE);
  if (go) field->RenderCaret(1);
  field->caretLock.Off();
  return go;
}

// The caret line in port coordinates, from the tables, on the main thread.
void TEXT_WDGT::ComputeCaret() {
  // The caret is worked out in a local record and published in one go under the lock at the end,
  // so a tick can't see a half-filled one. It is marked valid only when a port exists and the line
  // falls inside the drawable area.
  CARET shape;
  PAIR offset;
  AREA clip;
  GRPH* port = holder ? holder->LayWidgetPort(this, offset, clip, (state & WsDeployed) ? 1 : 0) : nullptr;
  if (port && lineHeight > 0 && area.IsValid()) {
    AREA drawable = textArea;
    // caretClip is stored relative to the widget's corner by Render, so it is shifted by area
    // before it can be cut with textArea.
    if (!caretClip.IsEmpty()) {
      AREA c = caretClip;
      c.left += area.left, c.right += area.left, c.top += area.top, c.bottom += area.top;
      drawable.Clip(c);
    }
    int x = textArea.left + origin.x + XOf(caret) - scrollX;
    int lineTop = textArea.top + origin.y + LineOf(caret) * lineHeight - scrollY;
    // The line starts one unit above the text line and stays one unit inside the drawable area.
    // With lineTop 20, ascent 12, descent 4 and ample room it runs from 19 to 36.
    int top = MaxOf(drawable.top + 1, lineTop - 1);
    int bottom = MinOf(lineTop + ascent + descent, drawable.bottom - 1);
    if (x >= drawable.left && x < drawable.right && top < bottom) {
      shape.port = port;
      shape.x = x + offset.x;
      shape.top = top + offset.y;
      shape.bottom = bottom + offset.y;
      shape.colour = textColour;
      shape.valid = 1;
    }
  }
  caretLock.On();
  caretShape = shape;
  caretLock.Off();
}

// Draws the caret in the text colour on odd counts and in the inverse on even ones, so black
// 0x000000 alternates with 0xFFFFFF. Painting sets the count to 1, which makes the first draw a
// visible one.
void TEXT_WDGT::RenderCaret(unsigned) {
  caretLock.On();
  if (blinkCount > 0 && (state & WsVisible) && !(state & WsSuspended) && caretShape.valid) {
    int colour = (blinkCount & 1) ? caretShape.colour : (caretShape.colour ^ 0xFFFFFF);
    GRPH* port = caretShape.port;
    port->Hold();
    port->Line(caretShape.x, caretShape.top, caretShape.x, caretShape.bottom, 1, colour);
    port->Release();
  }
  if (blinkCount > 0) {
    ++blinkCount;
    // Blinking ends after the draw at count 25, which is odd: the count becomes 26 and is reset to
    // 0. The caret is thus left standing in the text colour.
    if (blinkCount > 25 && !(blinkCount & 1)) blinkCount = 0;
  }
  caretLock.Off();
}

// ---- lines and positions ------------------------------------------------------------------

int TEXT_WDGT::LineOf(int pos) const {
  int lo = 0, hi = int(stairs.count) - 1;
  if (hi < 0) return 0;
  while (lo < hi) {
    int mid = (lo + hi + 1) / 2;
    if (stairs.data[mid] <= pos) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

int TEXT_WDGT::LineEnd(int line) const {
  if (line + 1 < stairs.count) return stairs.data[line + 1] - 1;
  return int(text.count);
}

// Adds up the steps from the start of the line that holds pos, so the result is relative to the
// line and not yet scrolled. Units beyond a short step table count as 0 wide.
int TEXT_WDGT::XOf(int pos) const {
  int x = 0;
  for (int i = LineStart(LineOf(pos)); i < pos && i < steps.count; ++i) x += steps.data[i];
  return x;
}

// Gives 2 only for a high surrogate directly followed by a low one. A lone half, the last unit and
// a position out of range count as 1.
int TEXT_WDGT::UnitsAt(int pos) const {
  if (pos < 0 || pos + 1 >= text.count) return 1;
  unsigned high = text.data[pos], low = text.data[pos + 1];
  return high >= 0xD800 && high <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF ? 2 : 1;
}

// Moves a position out of the middle of a surrogate pair. For a pair at 3 and 4, position 4
// becomes 3 with a negative step and 5 otherwise; other positions come back unchanged.
int TEXT_WDGT::Boundary(int pos, int step) const {
  if (pos <= 0 || pos >= text.count || UnitsAt(pos - 1) != 2) return pos;
  return step < 0 ? pos - 1 : pos + 1;
}

// ---- value, caret and selection -----------------------------------------------------------

void TEXT_WDGT::SetValue(VRNT v, unsigned flags) {
  TEXT<char16_t>* own = v;
  if (own != &text) text.Load(v);
  movedLength = 0;
  // The caret goes to the start with WfKeepCaret and to the end without it; the old position is
  // not used, as it may not exist in the new text.
  caret = (flags & WfKeepCaret) ? 0 : int(text.count);
  anchor = caret;
  // With WfReset the new text becomes the reset value and counts as unchanged. Otherwise the field
  // is marked changed, which later makes OnFocusOut send TnCommitted.
  if (flags & WfReset) {
    resetValue.Assign(text);
    state &= ~(WsAnnounced | WsChanged);
  } else {
    state = (state | WsChanged) & ~WsAnnounced;
  }
  // Nothing can be measured without a font, so the field then asks for new geometry, and
  // Distribute builds the tables once a font is there.
  if (font) {
    UpdateSteps(0, -1);
    UpdateStairs(0);
    update |= WuContent;
  } else {
    update |= WuGeometry;
  }
  SetViewable(caret, 0);
  if ((flags & (WfSilent | WfTell)) == WfTell) Notify(WnValue);
  Refresh(flags);
}

// Returns 1 only if the caret landed exactly on pos. In a text of 10 units, asking for 50 puts it
// at 10 and returns 0. Bit 8 leaves the anchor where it is, which extends the selection.
int TEXT_WDGT::SetCurrent(int pos, unsigned flags) {
  int p = Boundary(Clamp(pos, 0, int(text.count)), 1);
  caret = p;
  if (!(flags & 8)) anchor = caret;
  SetViewable(caret, flags);
  update |= WuContent;
  if (flags & WfTell) Notify(TnCaret);
  Refresh(flags);
  return caret == pos ? 1 : 0;
}

// A negative count, or one that runs past the end, selects up to the end; the sum is taken as long
// so that it can't overflow. The start is rounded down and the end up, so a surrogate pair is
// selected whole. A zero count or bad start drops the selection.
int TEXT_WDGT::SetSelection(int start, int count, unsigned flags) {
  int n = int(text.count);
  if (count && start >= 0 && start < n) {
    anchor = Boundary(start, -1);
    caret = Boundary((count < 0 || long(start) + count > n) ? n : start + count, 1);
  } else {
    anchor = caret;
  }
  update |= WuContent;
  if (flags & WfTell) Notify(TnCaret);
  Refresh(flags);
  return caret != anchor ? 1 : 0;
}

// The caret may stand before or after the anchor; this puts the two in order. Without a selection
// both become -1, and Render relies on that through its test low >= 0.
int TEXT_WDGT::NormalizeSelection(int& low, int& high) const {
  if (caret == anchor) {
    low = high = -1;
    return 0;
  }
  low = MinOf(caret, anchor);
  high = MaxOf(caret, anchor);
  return 1;
}

// Neither notifies nor refreshes; callers do what they need afterwards.
void TEXT_WDGT::SelectAll() {
  anchor = 0;
  caret = int(text.count);
  update |= WuContent;
}

// Grows both ways from pos over word units. In "say foo_1, ok" position 5 selects 4 to 9. A
// position outside the text, such as the -1 of a strict PixelToCharacter, or one on a space or
// sign changes nothing.
int TEXT_WDGT::SelectWord(int pos, unsigned flags) {
  if (pos < 0 || pos >= text.count || !IsWordUnit(text.data[pos])) return 0;
  int low = pos, high = pos;
  while (low > 0 && IsWordUnit(text.data[low - 1])) --low;
  while (high < text.count && IsWordUnit(text.data[high])) ++high;
  anchor = low;
  caret = high;
  update |= WuContent;
  if (flags & WfTell) Notify(TnCaret);
  Refresh(flags);
  return 1;
}

// ---- changing the text --------------------------------------------------------------------

int TEXT_WDGT::ValidNumeric(const char16_t* units, int length) const {
  // Units are judged one by one and not as a whole number, so a lone '-' passes, which typing a
  // negative number needs.
  for (int i = 0; i < length; ++i) {
    char16_t c = units[i];
    if (!((c >= '0' && c <= '9') || c == ',' || c == '-' || c == '.')) return 0;
  }
  return 1;
}

// Checks and filters the input, replaces the selection, opens a gap, brings the tables up to date
// and then notifies. Returns 0 when nothing was inserted.
int TEXT_WDGT::InsertString(const char16_t* units, int length, int pos, unsigned flags) {
  if (!units || IsReadOnly() || length <= 0) return 0;
  if (pos < 0 || pos > text.count) return 0;
  pos = Boundary(pos, 1);
  // A string longer than the room left is refused whole, not cut.
  if (long(maxLength) - text.count < length) return 0;
  if ((holderFlags & ThNumeric) && !ValidNumeric(units, length)) return 0;
  TEXT<char16_t> taken;
  if (!taken.Allocate(length, 0)) return 0;
  int n = 0;
  for (int i = 0; i < length; ++i) {
    unsigned c = units[i];
    // Line breaks vanish in a single-line field and are stored as '\n' in a multi-line one, the
    // unit at which UpdateStairs starts a line. Tabs fall under the controls and are dropped.
    if (c == '\r' || c == '\n') {
      if (!IsMultiLine()) continue;
      c = '\n';
    } else if (c == 0 || IsControlUnit(c)) {
      continue;
    }
    taken.data[n++] = char16_t(c);
  }
  taken.Cut(n);
  // Leaves before the selection is touched, so input made up of dropped units doesn't delete
  // anything.
  if (!n) return 0;
  int low, high;
  if (NormalizeSelection(low, high)) {
    // The follow-up is suppressed because lines, scrolling and notice are dealt with once after
    // the insertion. The position may have been at the far end of the removed range, so it is set
    // to its start.
    RemoveSelection(TeNoFollowUp | WfTell);
    pos = low;
  }
  long old = text.count;
  if (!text.Allocate(old + n, TEXT<char16_t>::Grow | TEXT<char16_t>::Keep)) return 0;
  // The tail overlaps its new place, hence memmove. With "held", pos 2 and three new units, "ld"
  // moves from 2 to 5. The old length is used because text.count already includes the gap.
  memmove(text.data + pos + n, text.data + pos, (old - pos) * sizeof(char16_t));
  memcpy(text.data + pos, taken.data, n * sizeof(char16_t));
  // The steps must be ready before the lines, since UpdateStairs adds them up to find the wraps.
  UpdateSteps(pos, n);
  UpdateStairs(pos);
  caret = pos + n;
  anchor = (flags & TeSelectInserted) ? pos : caret;
  SetViewable(caret, 0);
  movedStart = pos;
  movedLength = n;
  state |= WsAnnounced | WsChanged;
  update |= WuContent;
  Notify(TnInserted);
  return 1;
}

// Removes the selected range and puts caret and anchor at its start. Returns 0 if the field is
// read-only or nothing is selected, which the delete keys use to fall back to a single character.
int TEXT_WDGT::RemoveSelection(unsigned flags) {
  int low, high;
  if (IsReadOnly() || !NormalizeSelection(low, high)) return 0;
  high = MinOf(high, int(text.count));
  text.Discard(low, high - low);
  // The step table is cut at the same place, so entry i still belongs to unit i without measuring
  // again.
  if (steps.count >= high) steps.Discard(low, high - low);
  caret = anchor = low;
  update |= WuContent;
  // Here the line table is still the old one; a caller that passes TeNoFollowUp has to run
  // UpdateStairs itself, as InsertString does.
  if (flags & TeNoFollowUp) return 1;
  UpdateStairs(low);
  SetViewable(caret, 0);
  movedStart = low;
  movedLength = 0;
  state |= WsChanged;
  if (flags & WfTell) {
    state |= WsAnnounced;
    Notify(TnRemoved);
  }
  Refresh(flags);
  return 1;
}

// Caret and anchor are only clamped to the shorter text and don't follow the removal, so the
// caller places the caret first.
int TEXT_WDGT::RemoveCharacter(int pos) {
  if (IsReadOnly()) return 0;
  if (pos >= 0 && pos < text.count) {  // a surrogate pair goes whole
    int units = UnitsAt(pos);
    text.Discard(pos, units);
    if (steps.count >= pos + units) steps.Discard(pos, units);
  }
  if (caret > text.count) caret = int(text.count);
  if (anchor > text.count) anchor = int(text.count);
  UpdateStairs(Clamp(pos, 0, int(text.count)));
  movedLength = 0;
  state |= WsAnnounced | WsChanged;
  update |= WuContent;
  Notify(TnRemoved);
  return 1;
}

// Keeps one width for each text unit. If exactly count units were added at first, just those are
// measured: 5 old steps and count 2 must match a text of 7. A negative count or a mismatch
// rebuilds the whole table. After a failed allocation the table is empty, which readers catch by
// checking steps.count.
void TEXT_WDGT::UpdateSteps(int first, int count) {
  if (count < 0 || steps.count + count != text.count) {  // rebuild (also when the tables drifted apart)
    if (text.count > MaxUnits || !steps.Allocate(text.count, 0)) {
      steps.Free();
      return;
    }
    first = 0;
    count = int(text.count);
  } else {
    if (count == 0 || first < 0 || first >= text.count) return;
    long old = steps.count;
    if (!steps.Allocate(old + count, TEXT<short>::Grow | TEXT<short>::Keep)) {
      steps.Free();
      return;
    }
    memmove(steps.data + first + count, steps.data + first, (old - first) * sizeof(short));
    // Halves of a pair on either edge are measured again with their partners.
    if (first > 0 && UnitsAt(first - 1) == 2) --first, ++count;
    // A unit put next to an old half can complete a pair. A low half inserted at 4 behind a high
    // half at 3 makes the range start at 3 with count 2; here the end is stretched in the same
    // way.
    if (first + count < text.count && UnitsAt(first + count - 1) == 2) ++count;
  }
  for (int i = first; i < first + count; ++i) {
    // A surrogate pair is one character: its step stands on the first half.
    int units = UnitsAt(i);
    short w = 0;
    if (font) {
      // In a masked field the width is the same for each character, and Render draws one star per
      // step.
      if (IsMasked()) w = short(font->ascent >> 1);
      else w = short(font->Measure(text.data + i, units, spacing));
    }
    steps.data[i] = w;
    // The second half gets width 0, so sums over the line count the pair once.
    if (units == 2) steps.data[++i] = 0;
  }
}

// Lays out the lines again from the one that holds from; earlier line starts are kept. Needs
// current steps, textWidth and lineHeight. An empty text still has one line, starting at 0.
void TEXT_WDGT::UpdateStairs(int from) {
  widest = 0;
  textHeight = 0;
  int line = 0;
  if (stairs.count == 0) {
    if (!stairs.Allocate(1, 0)) return;
    stairs.data[0] = 0;
  } else {
    line = LineOf(from);
    stairs.Cut(line + 1);
  }
  int start = stairs.data[line];
  // After a removal the kept line start can lie behind the end of the text and is pulled back.
  if (start > text.count) start = stairs.data[line] = int(text.count);
  int multi = IsMultiLine();
  // candidate is the last space on the current line and candidateSum the width up to and including
  // it; a wrap goes back to that place.
  int sum = 0, candidate = -1, candidateSum = 0;
  for (int i = start; i < text.count; ++i) {
    sum += i < steps.count ? steps.data[i] : 0;
    char16_t c = text.data[i];
    if (multi) {
      if (c == '\n') {
        widest = MaxOf(widest, sum);
        stairs.Append(i + 1);
        sum = 0;
        candidate = -1;
        continue;
      }
      // With textWidth 50 and steps of 10, "abc defg" reaches 60 at 'e'. The space at 3 has
      // candidateSum 40, so the next line starts at 4 and begins with 60 - 40 = 20 for "de". A
      // word without a space before it on the line isn't broken.
      if (sum > textWidth && candidate >= 0) {
        widest = MaxOf(widest, candidateSum);
        stairs.Append(candidate + 1);
        sum -= candidateSum;
        candidate = -1;
      }
    }
    if (c == ' ') {
      candidate = i;
      candidateSum = sum;
    }
  }
  widest = MaxOf(widest, sum);
  textHeight = int(stairs.count) * lineHeight;
  // The inner scroll bar.
  if (multi && visibleHeight && textHeight > visibleHeight) {
    bar.SetRatio(textHeight, visibleHeight, 0);
    if (scrollY != NoCoordinate) {
      VRNT at;
      at.SetInt4(scrollY);
      bar.SetValue(at, 0);
    }
    if (!bar.IsVisible()) bar.SetVisible(1, WfRender);
  } else if (bar.IsVisible()) {
    bar.SetVisible(0, 0);
  }
}

// ---- layout ---------------------------------------------------------------------------------

int TEXT_WDGT::Planify(PAIR& size, int) {
  size.Set(0, 0);
  if (font) {
    // The wish is room for 12 characters, or 6 in a numeric field, but no more than maxLength: a
    // limit of 4 asks for 4 times xHeight.
    size.x = MinOf(maxLength, (holderFlags & ThNumeric) ? 6 : 12) * font->xHeight;
    size.y = lineHeightFixed ? lineHeight : font->lineHeight;
  }
  if (captionFixed) {
    size.x += captionWidth;
  } else if (font && labelLength > 0 && !(state & WsLabelHidden)) {
    captionWidth = font->Measure(label.data, labelLength, spacing) + 10;
    size.x += captionWidth;
  } else {
    captionWidth = 0;
  }
  if (!insetFixed) inset = IsMultiLine() ? 4 : 2;
  // The 8 is four units of margin on both sides, the same margin that Distribute puts beside the
  // border.
  if (borderWidth) {
    size.x += 2 * borderWidth + 8;
    size.y += 2 * (borderWidth + inset);
  }
  int minimumX = IsMultiLine() ? 200 : ((holderFlags & ThNumeric) ? 50 : 100);
  int minimumY = IsMultiLine() ? 80 : 16;
  if (size.x < minimumX) size.x = minimumX;
  if (size.y < minimumY) size.y = minimumY;
  update &= ~WuLabel;
  return 1;
}

// Derives the inner measures from area and font, then rebuilds both tables, as wraps depend on
// textWidth and the bar on visibleHeight. SetViewable comes last because it needs the finished
// tables.
void TEXT_WDGT::Distribute() {
  if (!area.IsValid() || !font) return;
  if (update & WuLabel) {
    PAIR size;
    // Called for captionWidth and inset, which it sets on the way; the size itself isn't used.
    Planify(size, 0);
  }
  textArea = area;
  textArea.left += captionWidth;
  if (holder) {
    PAIR offset;
    AREA clip;
    GRPH* port = holder->LayWidgetPort(this, offset, clip, (state & WsDeployed) ? 1 : 0);
    if (port && (!image.IsValid() || image.width != Width() || image.height != Height()))
      image.Configure(Width(), Height(), 32, 0, 0);
  }
  int b = borderWidth;
  int margin = b ? b + 4 : 0;
  int h = Height();
  origin.x = innerMargin + margin;
  if (IsMultiLine()) {
    origin.y = b ? b + inset : 0;
  } else if (h > ascent + descent) {
    // Centres a single line by the height of its letters, not of the whole font line. With h 24,
    // ascent 12, descent 4 and pixelSize 12, c is 12 - 4 - 1 = 7 and origin.y is 24 - 12 - 8 = 4.
    // The baseline is then at 16, with 8 units below it and 9 above the letters.
    int c = MinOf(ascent, font->pixelSize) - descent - descent / 4;
    origin.y = h - ascent - (h - c) / 2;
  } else {
    origin.y = 0;
  }
  // A multi-line field gives up the 8 units of the bar even while it is hidden. The wraps
  // therefore don't change when UpdateStairs shows or hides it.
  textWidth = textArea.right - textArea.left - origin.x - margin - (IsMultiLine() ? 8 : 0);
  if (!lineHeightFixed) lineHeight = font->lineHeight;
  visibleHeight = h - b - origin.y;
  if (IsMultiLine()) {
    // The bar takes the strip that textWidth left free. If the field is too small for it, the bar
    // gets an empty area and gives up its focus.
    AREA strip(textArea.right - b - 8, area.top + b, textArea.right - b, area.bottom - b);
    bar.SetArea(strip.IsValid() ? strip : AREA(), 0);
    if (!strip.IsValid() && bar.IsFocused()) bar.SetFocused(0, 0);
  }
  update &= ~WuLayout;
  UpdateSteps(0, -1);
  UpdateStairs(0);
  SetViewable(caret, WfTell);
  update |= WuRedraw;
  state &= ~WsDropTarget;
  state |= WsLaidOut;
}

// Scrolls as little as needed to bring pos into view, first sideways, then down or up. Does
// nothing before layout or for a position outside the text.
void TEXT_WDGT::SetViewable(int pos, unsigned flags) {
  if (!textWidth || !visibleHeight || !lineHeight || pos < 0 || pos > text.count || !stairs.count) return;
  int most = MaxOf(0, widest - textWidth);
  int x = XOf(pos);
  int w = pos < steps.count ? steps.data[pos] : 0;
  int nx = scrollX;
  // If scrolled too far for the present text, it comes back; otherwise it moves just to the near
  // edge. With scrollX 0, textWidth 100, x 120 and a step of 8, the new scrollX is 28.
  if (scrollX > most) nx = MinOf(most, x);
  else if (x < scrollX) nx = x;
  else if (x + w > scrollX + textWidth) nx = scrollX + (x + w - (scrollX + textWidth));
  if (nx != scrollX) {
    scrollX = nx;
    update |= WuContent;
    if (flags & (WfTell | 0x40000)) Notify(TnScrolled);
    if (flags & (WfRender | 0x40000)) Refresh(WfRender);
  }
  int top = LineOf(pos) * lineHeight;
  int mostY = MaxOf(0, textHeight - visibleHeight);
  int ny = scrollY;
  // The same rules by whole lines. A field no taller than one line isn't aligned to its lower
  // edge, as that would hide the top of the line.
  if (scrollY > mostY) ny = MinOf(mostY, top);
  else if (top < scrollY) ny = top;
  else if (top + lineHeight > scrollY + visibleHeight && visibleHeight > lineHeight)
    ny = top + lineHeight - visibleHeight;
  SetViewport(NoCoordinate, ny, flags);
}

// NoCoordinate leaves that axis as it is. Other values are taken as given, so limits are the
// caller's concern; ScrollBy clamps before it calls.
void TEXT_WDGT::SetViewport(int x, int y, unsigned flags) {
  int changed = 0;
  if (x != NoCoordinate && x != scrollX) scrollX = x, changed = 1;
  if (y != NoCoordinate && y != scrollY) {
    // scrollY is set before the bar gets the value, so if the bar reports the same value back,
    // OnWidgetNotify finds no change and stops there.
    scrollY = y;
    changed = 1;
    if (bar.IsVisible() && !(flags & 0x40000)) {
      VRNT at;
      at.SetInt4(y);
      bar.SetValue(at, WfRender);
    }
  }
  if (!changed) return;
  update |= WuContent;
  if (flags & (WfTell | 0x40000)) Notify(TnScrolled);
  if (flags & (WfRender | 0x40000)) Refresh(WfRender);
}

// Gives the upper left corner of the character in the coordinates of textArea, scrolling included.
// The position just after the last unit is allowed, as the caret can stand there.
int TEXT_WDGT::CharacterToPixel(int pos, PAIR& out) const {
  out.Set(0, 0);
  if (pos < 0 || pos > text.count || !stairs.count) return 0;
  out.x = textArea.left + origin.x + XOf(pos) - scrollX;
  out.y = textArea.top + origin.y + LineOf(pos) * lineHeight - scrollY;
  return 1;
}

// Finds the position nearest to a point. With TeOnCharacter a point outside the text gives -1;
// otherwise it is drawn to the nearest line and to the start or end of that line.
int TEXT_WDGT::PixelToCharacter(PAIR point, unsigned flags) const {
  int strict = (flags & TeOnCharacter) != 0;
  int first = 0, end = int(text.count);
  if (IsMultiLine() && stairs.count) {
    int lh = lineHeight > 0 ? lineHeight : 16;
    int dy = point.y + scrollY - origin.y - textArea.top;
    int line = dy < 0 ? -1 : dy / lh;
    if (line < 0 || line >= stairs.count) {
      if (strict) return -1;
      line = Clamp(line, 0, int(stairs.count) - 1);
    }
    first = stairs.data[line];
    end = LineEnd(line);
  }
  int x = scrollX + point.x - textArea.left - origin.x;
  if (strict && x < 0) return -1;
  if (first >= end) return strict ? -1 : first;
  int sum = 0;
  for (int i = first; i < end; ++i) {
    int s = i < steps.count ? steps.data[i] : 0;
    // A point in the right half of a character counts as the place after it. With a character from
    // 20 to 30, x 26 leaves 4, less than 5, and goes to the next; x 24 stays. UnitsAt steps over a
    // whole pair.
    if (sum + s > x) return (sum + s - x < s / 2) ? i + UnitsAt(i) : i;
    sum += s;
  }
  return strict ? -1 : end;
}

// ---- painting ---------------------------------------------------------------------------------

void TEXT_WDGT::Render(AREA requested) {
  FRAME f;
  if (!BeginRender(requested, f, 1)) return;
  if (!font) {
    EndRender(f);
    return;
  }
  {
    // The clip is kept relative to the widget so that ComputeCaret can limit the caret line after
    // this frame has ended.
    AREA clip = f.port->clip;
    caretClip = AREA(clip.left - f.where.left, clip.top - f.where.top, clip.right - f.where.left,
                     clip.bottom - f.where.top);
  }
  GRPH& g = *f.g;
  int w = Width(), h = Height();
  int b = borderWidth;
  // Caption strip.
  if (captionWidth > 0) {
    PNTR::RenderGround(g, AREA(0, 0, captionWidth, h), surroundColour, 255, PAIR(f.where.left, f.where.top));
    if (!(state & WsLabelHidden) && labelLength > 0)
      font->Render(label.data, labelLength, image, 4, origin.y, captionColour, 255, spacing, AREA());
  }
  // Ground of the text area.
  AREA local(captionWidth, 0, w, h);
  // A transparent field has no ground of its own: what the port shows beneath it is copied into
  // the image, and the text is drawn over that.
  if (state & WsTransparent) {
    f.port->Export(g, f.where.left + captionWidth, f.where.top, captionWidth, 0, w - captionWidth, h);
    if (f.port->depth < 32) image.RaiseAlpha(local);
  } else {
    int ground = !(state & WsEnabled) ? FieldDisabledGround : ((state & WsDropTarget) ? FieldDropGround : groundColour);
    PNTR::RenderGround(g, local, ground, 255, PAIR(f.where.left, f.where.top));
  }
  // Guards the division below.
  if (lineHeight < 1) lineHeight = 16;
  int low, high;
  NormalizeSelection(low, high);
  int right = w - 2 * b - (bar.IsVisible() ? 8 : 0);
  // Lines above the visible part are skipped and the loop ends at the first one below it, so a
  // long text costs just what is shown.
  int first = scrollY / lineHeight;
  int multi = IsMultiLine();
  for (int line = first; line < stairs.count; ++line) {
    int y = origin.y + line * lineHeight - scrollY;
    if (y >= h - 2 * b) break;
    int x = captionWidth + origin.x - scrollX;
    int from = stairs.data[line], to = multi ? LineEnd(line) : int(text.count);
    // Painting goes on to the next line's start, one unit past LineEnd. The space at a wrap thus
    // shows its selection ground, while a newline is left out by the test for 0x20.
    if (line + 1 < stairs.count && multi) to = stairs.data[line + 1];
    // Caret and pointer positions are reckoned from the left origin, so the shift must not apply
    // while the field has focus.
    if ((holderFlags & ThNumeric) && !(state & WsFocused)) {  // right-aligned while unfocused
      int lw = 0;
      for (int i = from; i < to && i < steps.count; ++i) lw += steps.data[i];
      if (lw < textWidth) x += textWidth - lw;
    }
    for (int i = from; i < to;) {
      int s = i < steps.count ? steps.data[i] : 0, units = UnitsAt(i);
      if (x >= captionWidth + right) break;
      char16_t c = text.data[i];
      // Characters wholly left of the text area aren't drawn, but x still moves on by their steps.
      if (x + s > captionWidth && c >= 0x20) {
        bool selected = low >= 0 && i >= low && i < high;
        if (selected) FillColor(image, FieldSelectionGround, 255, AREA(x, y + 1, x + s, y + 1 + ascent + descent), 0);
        char16_t star = '*';
        const char16_t* shown = IsMasked() ? &star : text.data + i;
        font->Render(shown, IsMasked() ? 1 : units, image, x, y, selected ? 0x000000 : textColour, 255, 0, AREA());
      }
      x += s;
      i += units;
    }
  }
  // Drawn after the text, so characters that run into the margin don't cover the frame.
  if (b) PNTR::RenderFrame(g, AREA(captionWidth, 0, w, h), b, borderStyle, borderColour, 255, 15, 0);
  EndRender(f);
  if (bar.IsVisible()) bar.Render(AREA());
  // Painting wiped out the old caret. Its place is worked out first, then the count restarts at 1
  // so that it shows in the text colour at once, and the timer carries on from there.
  if ((state & WsFocused) && !IsReadOnly()) {
    ComputeCaret();
    caretLock.On();
    blinkCount = 1;
    caretLock.Off();
    RenderCaret(0);
    StartCaret();
  }
  update &= ~0xC7000u;
  state |= WsRendered;
}

// ---- focus ------------------------------------------------------------------------------------

int TEXT_WDGT::OnFocusIn(FCLZ_EVNT& e) {
  // A refused focus leaves through the early returns without WsFocused being set.
  unsigned cause = e.words[4];
  if (!(state & WsEnabled) || (state & WsSuspended)) return 1;
  if ((cause & FcTab) && (holderFlags & (ThReadOnly | WhNoTab))) return 1;
  if ((cause & (FcClick | FcMnemonic)) && (holderFlags & WhNoClickFocus)) return 1;
  // The copy is made on the first entry only; Escape goes back to it, and a repeated focus event
  // must not replace it with edited text.
  if (!(state & WsFocused)) {
    focusCopy = text;
    if (holderFlags & ThSelectOnClick) {
      // Remembers that this click selected everything, so OnButtonPress doesn't drop the selection
      // by placing the caret. The button's release clears it.
      focusSelectedAll = (cause & FcClick) ? 1 : 0;
      if (focusSelectedAll) SelectAll();
    } else if (!IsMultiLine() && (cause & (FcTab | FcMnemonic))) {
      SelectAll();
    }
  }
  state |= WsFocused;
  update |= WuContent | WuLook;
  if (holderFlags & (ThMultiLine | ThTakesReturn)) Notify(WnMngrFocusIn);
  if (!(cause & (FcClick | FcSetter))) Render(AREA());
  return 1;
}

// Ends blinking and tracking, collapses the selection and sends TnCommitted if the text has
// changed. WsFocused must be cleared before Render, which would otherwise start the caret again.
int TEXT_WDGT::OnFocusOut(FCLZ_EVNT& e) {
  unsigned cause = e.words[4];
  StopCaret();
  caretLock.On();
  blinkCount = 0;
  caretLock.Off();
  barTracking = selecting = 0;
  anchor = caret;
  state &= ~WsFocused;
  update |= WuRedraw;
  if (holderFlags & (ThMultiLine | ThTakesReturn)) Notify(WnMngrFocusOut);
  if (state & WsChanged) Notify(TnCommitted);
  if (!(cause & FcSetter)) Render(AREA());
  return 1;
}

// ---- keys -------------------------------------------------------------------------------------

void TEXT_WDGT::MoveCaret(int pos, int keep) {
  // Rounds in the direction of travel, so one arrow key crosses a whole pair: with a pair at 3 and
  // 4, left from 5 asks for 4 and gets 3. Clamping lets callers pass caret - 1 at the start of the
  // text.
  caret = Boundary(Clamp(pos, 0, int(text.count)), pos < caret ? -1 : 1);
  if (!keep) anchor = caret;
  update |= WuContent;
  SetViewable(caret, WfTell);
  Notify(TnCaret);
}

void TEXT_WDGT::ScrollBy(int dy) {
  int most = MaxOf(0, textHeight - visibleHeight);
  int y = Clamp(scrollY + dy, 0, most);
  if (y == scrollY) return;
  SetViewport(NoCoordinate, y, WfTell);
}

// Returns 1 when the key is used up and 0 when it is left to the caller. Cases that break share
// the refresh at the end.
int TEXT_WDGT::OnKeyPress(KYBD_EVNT& e) {
  if (!(state & WsEnabled)) return 0;
  if (shortcut && e.combined == shortcut) return 1;
  if (e.aux & KaMnemonic) return 1;  // a mnemonic that chose this field
  if (PressedModifiers(e) & ModOption) return 0;  // mnemonics belong to the container
  unsigned key = e.keyValue;
  unsigned mods = e.modifiers & (ModShift | ModControl | ModCommand);
  int control = (mods & ModControl) != 0;
  int shift = (mods & ModShift) != 0;
  int multi = IsMultiLine();
  int result = 1;
  int low, high;
  switch (key) {
    case KeyReturn:
    case KeyEnter:
      if (multi && !control) {
        char16_t unit = '\n';
        InsertString(&unit, 1, caret, 0);
        break;
      }
      if ((holderFlags & ThLoseFocusOnReturn) && (state & WsFocused)) {
        SendFocus(0, FcSetter | FcDropped);
        // Focus may not have been given up, so the state is looked at again before this is
        // announced.
        if (!(state & WsFocused)) Notify(WnFocusOut);
      }
      Notify(TnActivated);
      result = (holderFlags & ThTakesReturn) ? 1 : 0;
      break;
    case KeyTab:
      // The text is committed, but the key is reported as unused so that the caller can move the
      // focus.
      Notify(TnCommitted);
      return 0;
    case KeyDelete:
      // Deletes backwards. MoveCaret comes first because it lands on the first half of a pair,
      // which RemoveCharacter then takes whole.
      if (!RemoveSelection(WfTell) && caret > 0) {
        MoveCaret(caret - 1, 0);
        RemoveCharacter(caret);
      }
      break;
    case KeyForwardDelete:
      if (!RemoveSelection(WfTell) && caret < text.count) RemoveCharacter(caret);
      break;
    case KeyEscape:
      // Escape works in stages: it drops a selection, then goes back to the text at focus time,
      // and with nothing left to undo returns 0.
      if (caret != anchor) {
        anchor = caret;
        update |= WuContent;
        Notify(TnCaret);
        break;
      }
      if ((state & WsChanged) && !(holderFlags & ThNoRevert) && text != focusCopy) {
        text = focusCopy;
        UpdateSteps(0, -1);
        UpdateStairs(0);
        caret = anchor = 0;
        update |= WuContent;
        Notify(TnCaret);
        if (!multi) {
          SelectAll();
          if (scrollX || scrollY) {
            scrollX = scrollY = 0;
            Notify(TnScrolled);
          }
        }
        break;
      }
      return 0;
    case KeyHome:
      MoveCaret((control || !multi) ? 0 : LineStart(LineOf(caret)), 0);
      break;
    case KeyEnd:
      MoveCaret((control || !multi) ? int(text.count) : LineEnd(LineOf(caret)), 0);
      break;
    case KeyPageUp:
    case KeyPageDown:
      if (!multi) return 0;
      ScrollBy(key == KeyPageUp ? -visibleHeight : visibleHeight);
      break;
    case KeyLeft:
      // Skips back over spaces and controls, then over the word. In "one two " the caret goes from
      // 8 to 4, while the anchor stays.
      if (shift && mods == (ModShift | ModControl)) {
        int p = caret;
        while (p > 0 && text.data[p - 1] <= 0x20) --p;
        while (p > 0 && text.data[p - 1] > 0x20) --p;
        MoveCaret(p, 1);
      } else if (shift) {
        MoveCaret(caret - 1, 1);
      } else if (NormalizeSelection(low, high)) {
        // With a selection, a plain arrow goes to the edge on its side instead of moving one
        // further.
        MoveCaret(low, 0);
      } else {
        MoveCaret(caret - 1, 0);
      }
      break;
    case KeyRight:
      if (shift && mods == (ModShift | ModControl)) {
        // The first unit is passed unseen, so the jump gets off a space: in "one two" it goes from
        // 0 to 3, then from 3 to 7.
        int p = caret < text.count ? caret + 1 : caret;
        while (p < text.count && text.data[p] > 0x20) ++p;
        MoveCaret(p, 1);
      } else if (shift) {
        MoveCaret(caret + 1, 1);
      } else if (NormalizeSelection(low, high)) {
        MoveCaret(high, 0);
      } else {
        MoveCaret(caret + 1, 0);
      }
      break;
    case KeyUp:
    case KeyDown: {
      if (!multi) return 0;
      int line = LineOf(caret);
      int target = key == KeyUp ? line - 1 : line + 1;
      if (target < 0 || target >= stairs.count) {
        // There is no line in that direction; the caret stays and just the selection is dropped.
        MoveCaret(caret, 0);
        break;
      }
      PAIR at;
      // Goes by pixels so that the caret keeps its horizontal place, whatever the widths of the
      // characters in the two lines.
      CharacterToPixel(caret, at);
      at.y += key == KeyUp ? -lineHeight : lineHeight;
      MoveCaret(PixelToCharacter(at, 0), 0);
      break;
    }
    case KeyHelp:  // Insert: with shift it pastes, with the command key it copies
      if (mods != ModShift && mods != ModCommand) return 0;
      return RunCommand(mods == ModShift ? 1049 : 1046);
    default: {
      if (mods == ModCommand && (key == 'a' || key == 'c' || key == 'x' || key == 'v')) {
        int r = RunCommand(key == 'a' ? 1056 : key == 'c' ? 1046 : key == 'x' ? 1047 : 1049);
        return key == 'a' ? 1 : r;
      }
      // Chords with control or command that weren't handled above are not typed as text.
      if (mods & (ModControl | ModCommand)) return 0;
      if (IsFunctionKey(key)) return 0;
      int n = e.count < 0 ? 0 : e.count;
      if (n > 4) n = 4;
      if (n) InsertString(reinterpret_cast<const char16_t*>(e.characters), n, caret, 0);
      break;
    }
  }
  Refresh(WfRender);
  return result;
}

// ---- pointer ----------------------------------------------------------------------------------

int TEXT_WDGT::ZoneOf(int x, int y) const {
  // The bar is tested first because it lies inside textArea. A read-only text counts as zone 1 and
  // so keeps the arrow.
  if (bar.IsVisible() && bar.area.Contains(x, y)) return 3;
  if (textArea.Contains(x, y) && !IsReadOnly()) return 2;
  return 1;
}

int TEXT_WDGT::OnButtonPress(CRSR_EVNT& e) {
  if (!(state & WsEnabled)) return 0;
  if (bar.IsVisible() && bar.area.Contains(e.x, e.y)) {
    // From here on moves and the release go to the bar, even if the pointer leaves it.
    barTracking = 1;
    bar.OnButtonPress(e);
    return 1;
  }
  PAIR at(e.x, e.y);
  switch (e.button) {
    case 1: {
      pressY = e.y;
      if (e.doubleClick) {
        int p = PixelToCharacter(at, TeOnCharacter);
        if (SelectWord(p, 0)) Notify(TnCaret);
        break;
      }
      int p = PixelToCharacter(at, 0);
      int low, high;
      if (NormalizeSelection(low, high) && p >= low && p < high) {
        // A press inside the selection may begin a drag, so the caret isn't moved yet. If no drag
        // follows, OnButtonRelease puts it at the remembered place.
        pressInSelection = 1;
        movedStart = p;
      } else if (!focusSelectedAll) {
        MoveCaret(p, 0);
        if (caret == p) selecting = 1;
      }
      break;
    }
    case 4:
    case 5:
      if (IsMultiLine()) ScrollBy(e.button == 4 ? -50 : 50);
      break;
    case 3:
      return 0;
    default:
      break;
  }
  Refresh(WfRender);
  return 1;
}

int TEXT_WDGT::OnCursorMove(CRSR_EVNT& e) {
  if (barTracking) {
    bar.OnCursorMove(e);
    return 1;
  }
  if (draggingOut) return 1;
  if (pressInSelection) {
    // The drag starts after 5 units up or down; a press at 100 needs 95 or 105.
    if (pressY != NoCoordinate && (e.y - pressY >= 5 || pressY - e.y >= 5)) {
      int low, high;
      if (NormalizeSelection(low, high) && !IsMasked()) {
        draggingOut = 1;
        pressInSelection = 0;
        // The range is noted before the drag starts, because MsgDragEnded removes it if the text
        // was moved.
        movedStart = low;
        movedLength = high - low;
        System.LaunchDragging(this, LayView(), 1, text.data + low, high - low, nullptr, e.modifiers);
      }
    }
    return 1;
  }
  if (selecting) {
    // The caret follows the pointer and the anchor stays, which makes the selection. A point
    // outside the field gives the nearest position, and SetViewable scrolls to it.
    caret = Clamp(PixelToCharacter(PAIR(e.x, e.y), 0), 0, int(text.count));
    update |= WuContent;
    SetViewable(caret, 0x10008);
    Notify(TnCaret);
    Refresh(WfRender);
    return 1;
  }
  if ((state & WsEnabled) && !ButtonHeld(e)) {
    int zone = ZoneOf(e.x, e.y);
    // The cursor is set only on a change of zone, not on each movement.
    if (zone != pointerZone) {
      pointerZone = uint16_t(zone);
      VIEW* view = LayView();
      int cursor = zone == 2 ? 3 : 0;  // the I-beam or the arrow
      SetViewCursor(view, &Global.cursors[cursor]);
    }
  }
  return 1;
}

int TEXT_WDGT::OnButtonRelease(CRSR_EVNT& e) {
  if (barTracking) {
    bar.OnButtonRelease(e);
  } else if (e.button == 1) {
    if (draggingOut) {
      SetViewCursor(LayView(), nullptr);
    } else if (pressInSelection) {
      MoveCaret(movedStart, 0);
    }
  }
  barTracking = selecting = pressInSelection = draggingOut = 0;
  focusSelectedAll = 0;
  Refresh(WfRender);
  return 1;
}

int TEXT_WDGT::OnCursorEnter(CRSR_EVNT& e) {
  // ZoneOf has no zone 0, so the next movement counts as a change and sets the cursor.
  pointerZone = 0;
  state |= WsHovered;
  if ((state & WsEnabled) && !ButtonHeld(e)) OnCursorMove(e);
  Refresh(WfRender);
  return 1;
}

int TEXT_WDGT::OnCursorLeave(CRSR_EVNT&) {
  pointerZone = 0;
  state &= ~WsHovered;
  SetViewCursor(LayView(), nullptr);
  Refresh(WfRender);
  return 1;
}

// ---- messages ---------------------------------------------------------------------------------

int TEXT_WDGT::RunCommand(unsigned command) {
  // Key chords are turned into the menu's message, so both take the same path through OnMessage.
  MSSG_EVNT m{};
  m.kind = EvntMessage;
  m.code = MsgMenuCommand;
  m.data1 = long(command);
  return OnMessage(m);
}

void TEXT_WDGT::InsertTaken(const TEXT<char16_t>& taken) {
  if (!taken.count) return;
  int at = caret, low, high;
  // InsertString replaces the selection; the new text is then left selected in its place.
  if (NormalizeSelection(low, high)) at = low;
  InsertString(taken.data, int(taken.count), at, TeSelectInserted);
}

int TEXT_WDGT::OnMessage(MSSG_EVNT& m) {
  int result = 0;
  switch (m.code) {
    case MsgSatelliteRepaint:
    case MsgSatelliteClosed:
      return WDGT::OnMessage(m);
    case MsgSetViewport:
      SetViewport(int(m.data1), int(m.words[0]), m.words[1]);
      result = 1;
      break;
    case MsgPasteText:
    case MsgMenuCommand: {
      unsigned command = m.code == MsgPasteText ? 1049 : unsigned(m.data1);
      TEXT<char16_t> taken;
      int low, high;
      switch (command) {
        case 1049:
          System.ReadClipboard(LayView(), this, 1, taken, 0);
          InsertTaken(taken);
          break;
        case 1046:
        case 1047:
          if (IsMasked()) break;  // a password never leaves the field
          // 1046 copies, and 1047 also removes the selection. In a read-only field RemoveSelection
          // refuses, so there both just copy.
          if (NormalizeSelection(low, high)) {
            taken.Load(text.data + low, MinOf(high - low, int(MaxUnits)));
            System.WriteClipboard(taken, 1, command, LayView());
            if (command == 1047) RemoveSelection(WfTell);
          }
          break;
        case 1056:
          SelectAll();
          Notify(TnCaret);
          break;
        default:
          return 0;
      }
      result = 1;
      break;
    }
    case MsgDragOver:
      // A drag that began in this field isn't shown as a drop here.
      if (!draggingOut && (m.aux & 0x300)) {  // the offered operations
        state |= WsDropTarget;
        update |= WuContent;
        result = 1;
      }
      break;
    case MsgDragLeave:
      state &= ~WsDropTarget;
      update |= WuContent;
      result = 1;
      break;
    case MsgDrop: {
      state &= ~WsDropTarget;
      update |= WuContent;
      TEXT<char16_t> taken;
      unsigned operation = System.ReadDropData(reinterpret_cast<void*>(m.data1), LayView(), taken);
      // The text goes in at the caret or over the selection, not at the pointer.
      if (operation == 1046 || operation == 1047) InsertTaken(taken);
      result = 1;
      break;
    }
    case MsgDragEnded:
      // The target took the text as a move, so the range noted at the start is selected and
      // removed here. It is clamped because the text may have become shorter meanwhile.
      if (m.data1 == 1047 && movedLength > 0) {
        int start = Clamp(movedStart, 0, int(text.count));
        int end = Clamp(movedStart + movedLength, 0, int(text.count));
        anchor = start;
        caret = end;
        RemoveSelection(WfTell);
      }
      draggingOut = 0;
      result = 1;
      break;
    default:
      return 0;
  }
  Refresh(WfRender);
  return result;
}

// ---- the help text ----------------------------------------------------------------------------

int TEXT_WDGT::LayGuide(PAIR point, TEXT<char16_t>& out) {
  if (state & WsNoGuide) return 0;
  // The whole text as a tip when it does not fit; never for a password.
  if (!IsMasked() && widest > textWidth && textArea.Contains(point.x, point.y)) {
    out = text;
    return out.count ? 1 : 0;
  }
  return WDGT::LayGuide(point, out);
}

// ---- holder of the scroll bar ----------------------------------------------------------------

VIEW* TEXT_WDGT::LayWidgetView(WDGT*) { return holder ? holder->LayWidgetView(this) : nullptr; }

// Distribute places the bar in the same coordinates as the field, so the field's own port, offset
// and clip serve it unchanged.
GRPH* TEXT_WDGT::LayWidgetPort(WDGT*, PAIR& offset, AREA& clip, unsigned flags) {
  return holder ? holder->LayWidgetPort(this, offset, clip, flags) : nullptr;
}

void TEXT_WDGT::OnWidgetNotify(WDGT* widget, unsigned widgetId, VRNT const& v, void*, unsigned code) {
  if (widget != &bar || widgetId != BarId) return;
  if (code == WnValue) {
    int y = v;
    if (y != NoCoordinate && y != scrollY) {
      // Set directly rather than through SetViewport, as the bar already shows this value.
      scrollY = y;
      update |= WuContent;
      Notify(TnScrolled);
      Refresh(WfRender);
    }
  } else if (code == 0x40 && holder) {
    // Passed on under the field's own id, with BarId as the data to show that it came from the
    // bar.
    holder->OnWidgetNotify(this, id, v, reinterpret_cast<void*>(long(BarId)), 0x40);
  }
}
