/*
 * Parses and edits the plain texts behind inline styles, token lists and media lists. Small
 * scanners step a position through a text, and the counting, lookup and edit functions are built
 * on them, so an index means the same item to each function of a kind. No state is kept between
 * calls. Texts of JS_STYLE_TEXT_LIMIT units or more are treated as absent, and an edit function
 * returns false when it made no edit.
 */
#include "bindings/StyleTexts.h"

namespace {

bool IsWhite(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Callers that edit clear an unusable text and start from an empty one; callers that read report
// nothing found.
bool Usable(const TEXT<char16_t>& text) { return text.data && text.count > 0 && text.count < JS_STYLE_TEXT_LIMIT; }

bool SameUnits(const char16_t* a, const char16_t* b, long n) {
  for (long i = 0; i < n; i++)
    if (a[i] != b[i]) return false;
  return true;
}

// Finds the next token from pos: its start and end; false at the end.
bool NextToken(const TEXT<char16_t>& text, long& pos, long& start, long& end) {
  while (pos < text.count && text.data[pos] == ' ') pos++;
  if (pos >= text.count) return false;
  start = pos;
  while (pos < text.count && text.data[pos] != ' ') pos++;
  end = pos;
  return true;
}

// Items are divided at '(' and not at commas. "screen and (min-width: 400px)" gives "screen and"
// and then "min-width: 400px)".
bool NextMediaItem(const TEXT<char16_t>& text, long& pos, long& start, long& end) {
  while (pos < text.count && (text.data[pos] == ' ' || text.data[pos] == '(')) pos++;
  if (pos >= text.count) return false;
  start = pos;
  while (pos < text.count && text.data[pos] != '(') pos++;
  end = pos;
  while (end > start && text.data[end - 1] == ' ') end--;
  return true;
}

}  // namespace

bool JsNextInlineDeclaration(const char16_t* text, long count, long& pos, INLINE_DECLARATION& found) {
  if (!text || count <= 0 || count >= JS_STYLE_TEXT_LIMIT) return false;
  while (pos < count) {
    while (pos < count && (text[pos] == ' ' || text[pos] == ';')) pos++;
    if (pos >= count) return false;
    long start = pos, end = pos;
    while (end < count && text[end] != ';') end++;
    while (end > start && text[end - 1] == ' ') end--;
    // Set before the colon test, so that a piece without a colon is passed over and the scan still
    // moves on.
    pos = end;
    // The colon is searched through the whole text: one that lies in a later
    // declaration leaves this one without a colon of its own.
    long colon = start + 1;
    while (colon < count && text[colon] != ':') colon++;
    // In "bold; color: red" the first piece ends at 4 and the colon is at 11, so "bold" is skipped
    // and not counted.
    if (colon >= end) continue;
    long nameEnd = colon;
    while (nameEnd > start && IsWhite(text[nameEnd - 1])) nameEnd--;
    long valueStart = colon + 1;
    while (valueStart < end && IsWhite(text[valueStart])) valueStart++;
    // For "color: red; top : 1px" the first call gives {0, 5, 7, 10} and the second {12, 15, 18,
    // 21}. The ends are exclusive, and pos stays at the declaration's end for the next call.
    found = {start, nameEnd, valueStart, end};
    return true;
  }
  return false;
}

int32_t JsCountInlineDeclarations(const TEXT<char16_t>& text) {
  long pos = 0;
  int32_t count = 0;
  INLINE_DECLARATION found;
  while (JsNextInlineDeclaration(text.data, text.count, pos, found)) count++;
  return count;
}

bool JsInlineNameAt(const TEXT<char16_t>& text, int32_t index, TEXT<char16_t>& name) {
  if (index < 0) return false;
  long pos = 0;
  INLINE_DECLARATION found;
  for (int32_t i = 0; JsNextInlineDeclaration(text.data, text.count, pos, found); i++) {
    if (i != index) continue;
    // A name can be empty when only white space such as a newline stands before the colon.
    if (found.nameEnd <= found.start) return false;
    name.Load(text.data + found.start, found.nameEnd - found.start);
    return name.data != nullptr;
  }
  return false;
}

namespace {

// The comparison is exact, including letter case, and the first of several declarations with the
// same name is found.
bool FindNamed(const TEXT<char16_t>& text, const char16_t* name, long length, INLINE_DECLARATION& found) {
  long pos = 0;
  while (JsNextInlineDeclaration(text.data, text.count, pos, found))
    if (found.nameEnd - found.start == length && SameUnits(text.data + found.start, name, length)) return true;
  return false;
}

}  // namespace

bool JsInlineValueOf(const TEXT<char16_t>& text, const char16_t* name, long length, TEXT<char16_t>& value) {
  INLINE_DECLARATION found;
  if (!name || length <= 0 || !FindNamed(text, name, length, found)) return false;
  // A declaration such as "color:" has an empty value and still returns true; false means that no
  // declaration was found.
  value.Load(text.data + found.valueStart, found.end - found.valueStart);
  if (!value.data) value.Load(u"", 0);
  return true;
}

bool JsRewriteInlineStyle(TEXT<char16_t>& text, const char16_t* name, long nameLength, const char16_t* value,
                          long valueLength) {
  if (!name || nameLength <= 0) return false;
  if (!Usable(text)) text.Clear();
  bool removal = !value || valueLength <= 0;
  TEXT<char16_t> work;
  // Edits go to a copy, so a refusal further down leaves the caller's text without a half-made
  // change.
  work.Load(text.data ? text.data : u"", text.count);
  long trimmed = work.count;
  while (trimmed > 0 && IsWhite(work.data[trimmed - 1])) trimmed--;
  if (trimmed < work.count) work.Cut(trimmed);
  INLINE_DECLARATION found;
  bool exists = FindNamed(work, name, nameLength, found);
  // The value is compared unit by unit, so "red" and "RED" count as different and lead to a
  // rewrite.
  if (exists && !removal && found.end - found.valueStart == valueLength &&
      SameUnits(work.data + found.valueStart, value, valueLength))
    return false;
  if (!exists && removal) return false;
  if (exists) {
    // The separators after the declaration go with it. Setting color to blue in "color: red; top:
    // 1px;" cuts units 0 to 11 and appends, giving "top: 1px; color: blue;", so a changed
    // declaration moves to the end.
    long stop = found.end;
    while (stop < work.count && (work.data[stop] == ';' || work.data[stop] == ' ')) stop++;
    work.Discard(found.start, stop - found.start);
  }
  if (!removal) {
    // The 6 covers the most that is added around name and value: ";" and a space before, ": "
    // between, a leading "0" and the closing ";".
    if (work.count + nameLength + valueLength + 6 >= JS_STYLE_TEXT_LIMIT) return false;
    if (work.count) {
      if (work.data[work.count - 1] != ';') work.Append(u";", 1);
      work.Append(u" ", 1);
    }
    work.Append(name, nameLength);
    work.Append(u": ", 2);
    // A value that starts with a point and a digit gets a leading zero, so ".5" is stored as
    // "0.5".
    if (value[0] == '.' && valueLength > 1 && value[1] >= '0' && value[1] <= '9') work.Append(u"0", 1);
    work.Append(value, valueLength);
    work.Append(u";", 1);
  }
  text.Take(work);
  return true;
}

int32_t JsCountTokens(const TEXT<char16_t>& text) {
  if (!Usable(text)) return 0;
  long pos = 0, start, end;
  int32_t count = 0;
  while (NextToken(text, pos, start, end)) count++;
  return count;
}

bool JsTokenAt(const TEXT<char16_t>& text, int32_t index, TEXT<char16_t>& token) {
  if (!Usable(text) || index < 0) return false;
  long pos = 0, start, end;
  for (int32_t i = 0; NextToken(text, pos, start, end); i++)
    if (i == index) {
      token.Load(text.data + start, end - start);
      return token.data != nullptr;
    }
  return false;
}

long JsFindToken(const TEXT<char16_t>& text, const char16_t* token, long length) {
  if (!Usable(text) || !token || length <= 0) return -1;
  long pos = 0, start, end;
  while (NextToken(text, pos, start, end))
    if (end - start == length && SameUnits(text.data + start, token, length)) return start;
  return -1;
}

bool JsAddToken(TEXT<char16_t>& text, const char16_t* token, long length) {
  if (!token || length <= 0) return false;
  if (!Usable(text)) text.Clear();
  if (JsFindToken(text, token, length) >= 0) return false;
  if (text.count + 1 + length >= JS_STYLE_TEXT_LIMIT) return false;
  // The separator is added even to an empty text; NextToken skips leading spaces, so the token is
  // still found at index 0.
  text.Append(u" ", 1);
  text.Append(token, length);
  return true;
}

bool JsRemoveToken(TEXT<char16_t>& text, const char16_t* token, long length) {
  long at = JsFindToken(text, token, length);
  if (at < 0) return false;
  // The space before the token goes with it: removing "b" from "a b c" finds 2 and cuts two units
  // from 1, leaving "a c". A first token has none before it. Only the first of equal tokens is
  // removed.
  if (at > 0)
    text.Discard(at - 1, length + 1);
  else
    text.Discard(0, length);
  return true;
}

int32_t JsCountMediaItems(const TEXT<char16_t>& text) {
  if (!Usable(text)) return 0;
  long pos = 0, start, end;
  int32_t count = 0;
  while (NextMediaItem(text, pos, start, end)) count++;
  return count;
}

bool JsMediaItemAt(const TEXT<char16_t>& text, int32_t index, TEXT<char16_t>& item) {
  if (!Usable(text) || index < 0) return false;
  long pos = 0, start, end;
  for (int32_t i = 0; NextMediaItem(text, pos, start, end); i++) {
    if (i != index) continue;
    while (start < end && IsWhite(text.data[start])) start++;
    while (end > start && IsWhite(text.data[end - 1])) end--;
    item.Load(text.data + start, end - start);
    if (!item.data) item.Load(u"", 0);
    // An item that trims to nothing still counts as found, in step with JsCountMediaItems, which
    // counts it too.
    return true;
  }
  return false;
}
