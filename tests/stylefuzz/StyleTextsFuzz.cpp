// Feeds arbitrary text to the inline-style scan and rewrite and to the
// token-list and media-list kernels. The first byte picks a property name
// and a token; the rest, two bytes a unit, is the attribute text, and its
// second half also serves as a value. Checks what must hold for any text:
// a set value reads back when the name had no earlier duplicate, a removed
// declaration or token is one fewer, an added token is found.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bindings/StyleTexts.h"

namespace {
const char16_t* const kNames[] = {u"color", u"width", u"a", u"z-index", u"--v"};
const char16_t* const kTokens[] = {u"a", u"b", u"x\ty", u"long-token"};

void Check(bool condition) {
  if (!condition) abort();
}

int32_t Occurrences(const TEXT<char16_t>& text, const char16_t* name, long length) {
  long pos = 0;
  int32_t count = 0;
  INLINE_DECLARATION found;
  while (JsNextInlineDeclaration(text.data, text.count, pos, found))
    if (found.nameEnd - found.start == length && !memcmp(text.data + found.start, name, length * 2)) count++;
  return count;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const char16_t* name = kNames[data[0] % 5];
  const char16_t* token = kTokens[(data[0] >> 3) % 4];
  long nameLength = long(std::char_traits<char16_t>::length(name));
  long tokenLength = long(std::char_traits<char16_t>::length(token));
  TEXT<char16_t> text;
  long units = long((size - 1) / 2);
  if (units && text.Allocate(units, 0)) {
    for (long i = 0; i < units; i++) text.data[i] = char16_t(data[1 + 2 * i] | data[2 + 2 * i] << 8);
    text.data[units] = 0;
  }
  TEXT<char16_t> part, value;
  int32_t count = JsCountInlineDeclarations(text);
  for (int32_t i = 0; i < count + 1; i++) JsInlineNameAt(text, i, part);
  JsInlineValueOf(text, name, nameLength, part);
  // The value: the text's second half without separators or outer blanks.
  for (long i = text.count / 2; i < text.count; i++)
    if (text.data[i] != ';' && text.data[i] != ' ' && text.data[i] > ' ') value.Append(text.data + i, 1);
  TEXT<char16_t> rewritten(text);
  int32_t before = Occurrences(rewritten, name, nameLength);
  if (JsRewriteInlineStyle(rewritten, name, nameLength, value.data, value.count) && value.count && before == 0) {
    Check(JsInlineValueOf(rewritten, name, nameLength, part));
    long shift = part.count - value.count;
    Check((shift == 0 || shift == 1) && !memcmp(part.data + shift, value.data, value.count * 2));
  }
  TEXT<char16_t> removed(text);
  if (JsRewriteInlineStyle(removed, name, nameLength, nullptr, 0))
    Check(Occurrences(removed, name, nameLength) == before - 1);
  int32_t tokens = JsCountTokens(text);
  for (int32_t i = 0; i < tokens + 1; i++) JsTokenAt(text, i, part);
  TEXT<char16_t> list(text);
  if (JsAddToken(list, token, tokenLength)) Check(JsFindToken(list, token, tokenLength) >= 0);
  int32_t present = JsCountTokens(list);
  if (JsRemoveToken(list, token, tokenLength)) Check(JsCountTokens(list) == present - 1);
  int32_t items = JsCountMediaItems(text);
  for (int32_t i = 0; i < items + 1; i++) Check(JsMediaItemAt(text, i, part) == (i < items));
  return 0;
}
