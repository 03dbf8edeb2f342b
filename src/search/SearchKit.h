// Small helpers the search's parts share.
#pragma once
#include "core/Spawner.h"
#include "core/Hash.h"
#include "core/Text.h"

#include <string_view>
#include <vector>

// Holds a lock for a scope.
class SRCH_HOLD {
public:
  explicit SRCH_HOLD(LOCK& lock) : lock_(lock) { lock_.On(); }
  ~SRCH_HOLD() { lock_.Off(); }
  SRCH_HOLD(const SRCH_HOLD&) = delete;
  SRCH_HOLD& operator=(const SRCH_HOLD&) = delete;

private:
  LOCK& lock_;
};

// The global data's lock, which guards the settings and the engine list.
class GLOBAL_HOLD : public SRCH_HOLD {
public:
  GLOBAL_HOLD();
};

class HTML_ELMT;
using ATOM_NODE = HASH<TEXT<char16_t> >::NODE;
// The HREF of a link.
ATOM_NODE* LinkAddress(const HTML_ELMT* a);

// Each unit reduced to its low byte.
void NarrowText(const TEXT<char16_t>& text, TEXT<char>& out);
// The text as 8-bit bytes of a template kind: UTF-8 for kind 3, else the low bytes.
void KindBytes(const TEXT<char16_t>& text, unsigned kind, TEXT<char>& out);
// The host of an "http://" or "https://" address written plainly (a host of
// letters, digits, ".", "-" and "_" ended by "/", "?", "#" or the text's end),
// as the address's parse gives it; false when the text needs the full parse.
bool PlainNetworkHost(const char* text, long count, std::string_view& host);
// Whether the bytes occur in the text (none when n is not above 0).
bool HoldsBytes(const TEXT<char>& text, const char* part, long n);
// Whether the ASCII word occurs in the text, ASCII letters compared without case.
bool HoldsWord(const TEXT<char16_t>& text, const char* word);

// The links of a page (its A elements with an HREF) in tree order, gathered
// by one walk: each with its HREF narrowed to low bytes, and that text
// unescaped. The texts share one buffer, each ending in a 0.
struct SRCH_LINK {
  HTML_ELMT* a;
  const TEXT<char16_t>* href;
  long narrow, narrowCount;  // the narrowed text: its offset and length
  long plain, plainCount;    // the unescaped text
};
class HTML_NODE;
class SRCH_LINKS {
public:
  // Gathers the links under the root, once.
  void Collect(HTML_NODE* root);
  const std::vector<SRCH_LINK>& Links() const { return links_; }
  const char* Narrow(const SRCH_LINK& l) const { return bytes_.data() + l.narrow; }
  const char* Plain(const SRCH_LINK& l) const { return bytes_.data() + l.plain; }

private:
  bool collected_ = false;
  std::vector<SRCH_LINK> links_;
  std::vector<char> bytes_;
};
