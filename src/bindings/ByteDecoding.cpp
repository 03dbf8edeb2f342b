#include "bindings/ByteDecoding.h"

#include <cstdint>

#include "core/Unicode.h"

namespace {

// Configure's flag for big-endian 16- and 32-bit units.
enum : unsigned { CONVERTER_BIG_ENDIAN = 2 };

// Every byte as the character of its value.
bool ReadLatin1(const unsigned char* bytes, long count, TEXT<char16_t>& text) {
  char16_t* units = text.Allocate(count, 0);
  if (!units) return false;
  for (long i = 0; i < count; i++) units[i] = char16_t(bytes[i]);
  return true;
}

bool IsLabelSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r'; }

char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

}  // namespace

unsigned JsFindDecoderCharset(const char16_t* label) {
  unsigned charset = UNCD::FindCharset(label);
  if (charset || !label) return charset;
  // The two labels the registry lacks, trimmed and folded as it does.
  static const struct {
    const char16_t* name;
    unsigned charset;
  } kOrdered[] = {
      {u"utf-16le", JS_CHARSET_UTF16 | JS_CHARSET_LITTLE_ENDIAN},
      {u"utf-16be", JS_CHARSET_UTF16},
  };
  long first = 0, end = 0;
  while (label[end]) end++;
  while (first < end && IsLabelSpace(label[first])) first++;
  while (end > first && IsLabelSpace(label[end - 1])) end--;
  for (const auto& row : kOrdered) {
    long i = 0;
    while (first + i < end && row.name[i] && FoldAscii(label[first + i]) == row.name[i]) i++;
    if (first + i == end && !row.name[i]) return row.charset;
  }
  return 0;
}

bool JsDecodeBytes(unsigned charset, const unsigned char* bytes, long count, TEXT<char16_t>& text) {
  if (!bytes || count < 0 || count > TEXT<char16_t>::Limit) return false;
  text.Clear();
  if (count == 0) return true;
  UNCD converter;
  converter.Configure((charset & JS_CHARSET_LITTLE_ENDIAN) ? 0u : unsigned(CONVERTER_BIG_ENDIAN));
  charset &= JS_CHARSET_ID_MASK;
  if (charset) {
    converter.charset = uint16_t(charset);
    converter.given = 1;
  } else {
    converter.charset = JS_CHARSET_UTF8;
  }
  bool converted = converter.Convert(bytes, int(count), text);
  // UTF-8 that fails, or ends inside a sequence, is read as Latin-1; so is
  // anything unlabelled that its sniffed form cannot read.
  if (converter.charset == JS_CHARSET_UTF8 ? !converted || converter.pending > 0 : !converted && !charset)
    return ReadLatin1(bytes, count, text);
  if (!converted) return false;
  if (converter.high) text.Append(converter.high);
  return true;
}


long JsCompleteUnits(const unsigned char* bytes, long count, bool pairs, bool little) {
  long ready = count & ~1L;
  if (pairs && ready >= 2) {
    unsigned first = bytes[ready - 2], second = bytes[ready - 1];
    unsigned unit = little ? second << 8 | first : first << 8 | second;
    if (unit >= 0xD800 && unit <= 0xDBFF) ready -= 2;
  }
  return ready;
}

long JsCompleteUtf8(const unsigned char* bytes, long count) {
  // The last lead byte among the last three, and whether its sequence ends
  // past the chunk.
  for (long back = 1; back <= 3 && back <= count; back++) {
    unsigned char b = bytes[count - back];
    if ((b & 0xC0) == 0x80) continue;  // a continuation: look further back
    long need = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 1;
    return need > back ? count - back : count;
  }
  return count;
}
