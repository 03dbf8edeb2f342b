/*
 * Reduces UTF-16 text and link addresses to bytes and tests such text for words, byte runs and
 * plain hosts. The free functions keep no state: a text result goes into the caller's buffer,
 * which is cleared first, so earlier content never survives a failure. SRCH_LINKS does keep state:
 * one tree walk fills its link records and one shared byte buffer, and a later Collect returns at
 * once, even for another root.
 */
#include "search/SearchKit.h"

#include <cstring>

#include "core/Unicode.h"
#include "core/Uri.h"
#include "search/Search.h"
#include "html/HtmlElement.h"
#include "html/HtmlRegistry.h"

ATOM_NODE* LinkAddress(const HTML_ELMT* a) {
  unsigned key = HTML_RGST::FindKey(a->tag, u"href");
  // Key 0 and keys from HTML_KEY_SLOTS up have no place in the slot array, so those are looked up
  // by name.
  if (key && key < HTML_KEY_SLOTS) return a->slots[key];
  return a->FindProperty(u"href");
}

void NarrowText(const TEXT<char16_t>& text, TEXT<char>& out) {
  out.Clear();
  char* bytes = text.count ? out.Allocate(text.count, 0) : nullptr;
  if (!bytes) return;
  for (long i = 0; i < text.count; ++i) bytes[i] = char(text.data[i] & 0xFF);
}

void KindBytes(const TEXT<char16_t>& text, unsigned kind, TEXT<char>& out) {
  if (kind != SRCH_KIND_UTF8) return NarrowText(text, out);
  out.Clear();
  if (text.count && !UNCD::EncodeUtf8(text.data, int(text.count), out)) out.Clear();
}

// Only the text is folded, so the word must be given in lower case. An empty word matches at once,
// even in an empty text.
bool HoldsWord(const TEXT<char16_t>& text, const char* word) {
  long n = long(strlen(word));
  for (long i = 0; i + n <= text.count; ++i) {
    long k = 0;
    for (; k < n; ++k) {
      char16_t c = text.data[i + k];
      if (c >= u'A' && c <= u'Z') c = char16_t(c | 0x20);
      if (c != char16_t((unsigned char)word[k])) break;
    }
    if (k == n) return true;
  }
  return false;
}

bool PlainNetworkHost(const char* text, long count, std::string_view& host) {
  if (!text || count <= 0) return false;
  long at;
  if (count > 7 && !memcmp(text, "http://", 7))
    at = 7;
  else if (count > 8 && !memcmp(text, "https://", 8))
    at = 8;
  else
    return false;
  long end = at;
  for (; end < count; ++end) {
    unsigned char c = (unsigned char)text[end];
    bool hostByte = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '-' || c == '_' ||
                    (c == '.' && end > at);
    if (!hostByte) break;
  }
  if (end == at || (end < count && text[end] != '/' && text[end] != '?' && text[end] != '#')) return false;
  host = std::string_view(text + at, size_t(end - at));
  return true;
}

bool HoldsBytes(const TEXT<char>& text, const char* part, long n) {
  if (n <= 0 || text.count < n) return false;
  for (long i = 0; i + n <= text.count; ++i)
    if (!memcmp(text.data + i, part, size_t(n))) return true;
  return false;
}

void SRCH_LINKS::Collect(HTML_NODE* root) {
  if (collected_) return;
  collected_ = true;
  TEXT<char> plain;  // the unescaping's buffer, kept from link to link
  for (HTML_NODE* node = root; node; node = node->LayNextNode()) {
    if (!node->IsElement() || node->tag != HTML_TAG_A) continue;
    HTML_ELMT* a = node->AsElement();
    ATOM_NODE* href = LinkAddress(a);
    if (!href) continue;
    const TEXT<char16_t>& text = href->item;
    // Offsets are stored, not pointers, because the buffer moves as it grows. The element and HREF
    // still point into the tree, which must outlive the records.
    SRCH_LINK link{a, &text, long(bytes_.size()), text.count, 0, 0};
    bytes_.resize(size_t(link.narrow + text.count + 1));
    char* narrow = bytes_.data() + link.narrow;
    for (long i = 0; i < text.count; ++i) narrow[i] = char(text.data[i] & 0xFF);
    narrow[text.count] = 0;
    // Without a "%" the unescaped text is the narrowed one.
    if (!text.count || !memchr(narrow, '%', size_t(text.count))) {
      link.plain = link.narrow;
      link.plainCount = link.narrowCount;
      links_.push_back(link);
      continue;
    }
    plain.Load(narrow, text.count);
    WURI::Unescape(plain, 0);
    link.plain = long(bytes_.size());
    link.plainCount = plain.count;
    // This may move the buffer, so narrow must not be used from here on.
    bytes_.resize(size_t(link.plain + plain.count + 1));
    if (plain.count) memcpy(bytes_.data() + link.plain, plain.data, size_t(plain.count));
    bytes_[size_t(link.plain + plain.count)] = 0;
    links_.push_back(link);
  }
}
