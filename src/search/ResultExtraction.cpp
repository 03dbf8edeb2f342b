// Result extraction: the result links of an engine's results page told from
// the engine's own links by rules on the link addresses alone.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "core/Unicode.h"
#include "html/HtmlElement.h"
#include "search/Search.h"
#include "search/SearchKit.h"

const char* const SRCH::TopLevelDomain[SRCH::TopLevelDomainCount] = {
"ac", "ad", "ae", "aero", "af", "ag", "ai", "al", "am", "an", "ao", "aq", "ar", "arpa", "as", "at", 
"au", "aw", "ax", "az", "ba", "bb", "bd", "be", "bf", "bg", "bh", "bi", "biz", "bj", "bm", "bn", 
"bo", "br", "bs", "bt", "bv", "bw", "by", "bz", "ca", "cc", "cd", "cf", "cg", "ch", "ci", "ck", 
"cl", "cm", "cn", "co", "com", "coop", "cr", "cs", "cu", "cv", "cx", "cy", "cz", "de", "dj", "dk", 
"dm", "do", "dz", "ec", "edu", "ee", "eg", "eh", "er", "es", "et", "eu", "fi", "fj", "fk", "fm", 
"fo", "fr", "ga", "gb", "gd", "ge", "gf", "gg", "gh", "gi", "gl", "gm", "gn", "gov", "gp", "gq", 
"gr", "gs", "gt", "gu", "gw", "gy", "hk", "hm", "hn", "hr", "ht", "hu", "id", "ie", "il", "im", 
"in", "info", "int", "io", "iq", "ir", "is", "it", "je", "jm", "jo", "jobs", "jp", "ke", "kg", "kh", 
"ki", "km", "kn", "kp", "kr", "kw", "ky", "kz", "la", "lb", "lc", "li", "lk", "lr", "ls", "lt", 
"lu", "lv", "ly", "ma", "mc", "md", "mg", "mh", "mil", "mk", "ml", "mm", "mn", "mo", "mp", "mq", 
"mr", "ms", "mt", "mu", "museum", "mv", "mw", "mx", "my", "mz", "na", "name", "nc", "ne", "net", "nf", 
"ng", "ni", "nl", "no", "np", "nr", "nu", "nz", "om", "org", "pa", "pe", "pf", "pg", "ph", "pk", 
"pl", "pm", "pn", "pr", "pro", "ps", "pt", "pw", "py", "qa", "re", "ro", "ru", "rw", "sa", "sb", 
"sc", "sd", "se", "sg", "sh", "si", "sj", "sk", "sl", "sm", "sn", "so", "sr", "st", "su", "sv", 
"sy", "sz", "tc", "td", "tf", "tg", "th", "tj", "tk", "tl", "tm", "tn", "to", "tp", "tr", "travel", 
"tt", "tv", "tw", "tz", "ua", "ug", "uk", "um", "us", "uy", "uz", "va", "vc", "ve", "vg", "vi", 
"vn", "vu", "wf", "ws", "ye", "yt", "yu", "za", "zm", "zw"
};

namespace {

enum : unsigned { EncodedMark = 1 };

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsAlnum(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// Whether the text, from its start, ends a domain name: its end, or one of
// " &*/?" as such or escaped. An escape counts as what it encodes, decoded
// again while it gives "%"; the two digits are checked before they are read,
// so the end stays safe.
bool EndsDomain(const char* p) {
  char c = *p;
  while (c == '%') {
    int h = HexValue(p[1]);
    int l = h < 0 ? -1 : HexValue(p[2]);
    if (l < 0) return false;
    c = char(h * 16 + l);
    p += 2;
  }
  return c == 0 || c == ' ' || c == '&' || c == '*' || c == '/' || c == '?';
}

// Whether a host character extends an address's start, given whether a ":"
// has been passed already.
bool ExtendsHost(unsigned char c, bool colon) {
  if (IsAlnum(c)) return true;
  if (colon) return false;
  return c == ':' || c == '&' || c == '-' || c == '.' || c == '/' || c == '_' || c == '~';
}

// The entity names of the links taken so far, sorted, so that a name and
// the names below it ("name/...") are found in logarithmic time.
class SEEN_NAMES {
public:
  void Add(const TEXT<char>& name) { names_.emplace(name.data ? name.data : "", size_t(name.count)); }

  // Whether a name taken before equals the first n bytes of the text or
  // begins with them followed by "/".
  bool Holds(const char* text, long n) const {
    std::string_view name(n ? text : "", size_t(n));
    if (names_.find(name) != names_.end()) return true;
    below_.assign(name).push_back('/');
    auto after = names_.lower_bound(below_);
    return after != names_.end() && after->compare(0, below_.size(), below_) == 0;
  }

  // Whether the link leads to an entity taken before or to one of its
  // parents: the name without a final "/", then each prefix ending right
  // before a "&" (then a "+") past the first byte, less a "/" before it.
  bool LeadsToSeen(const TEXT<char>& entity) const {
    if (names_.empty()) return false;
    long n = entity.count;
    if (n && entity.data[n - 1] == '/') --n;
    if (Holds(entity.data, n)) return true;
    for (char mark : {'&', '+'})
      for (long p = 1; p < entity.count; ++p) {
        if (entity.data[p] != mark) continue;
        long m = p;
        if (entity.data[m - 1] == '/') --m;
        if (Holds(entity.data, m)) return true;
      }
    return false;
  }

private:
  std::set<std::string, std::less<> > names_;
  mutable std::string below_;  // a name and "/", its buffer kept between lookups
};

// The entity name carries parameters inside its path ("/page&a=1&b=2"):
// where they start, else 0.
long PathParameters(const TEXT<char>& entity) {
  long p = entity.Find('&', 1);
  if (p <= 0) return 0;
  long amp = entity.Find('&', p + 1);
  long eq = entity.Find('=', p + 1);
  if (amp < 0 || eq < 0) return 0;
  return entity.Find('=', eq + 1) >= 0 ? p : 0;
}

}  // namespace

namespace {

// A name of at most 7 letters as one number, its first letter highest and
// zeros after its end, so that numbers sort as the names do.
uint64_t PackedName(const char* name, int n) {
  uint64_t key = 0;
  for (int i = 0; i < 8; ++i) key = key << 8 | (i < n ? (unsigned char)name[i] : 0);
  return key;
}

// The table's names packed, in the table's order.
struct PACKED_DOMAINS {
  uint64_t keys[SRCH::TopLevelDomainCount];
  PACKED_DOMAINS() {
    for (int i = 0; i < SRCH::TopLevelDomainCount; ++i)
      keys[i] = PackedName(SRCH::TopLevelDomain[i], int(strlen(SRCH::TopLevelDomain[i])));
  }
};

}  // namespace

int SRCH::IsTopLevelDomain(const char* text) {
  if (!text) return 0;
  // The names are letters only, so the one a text may start with is its
  // run of letters, in lower case, followed by an end.
  char run[8];
  int n = 0;
  for (; n < 7; ++n) {
    unsigned char c = (unsigned char)text[n];
    if ((c | 0x20) < 'a' || (c | 0x20) > 'z') break;
    run[n] = char(c | 0x20);
  }
  if (n < 2 || n > 6 || !EndsDomain(text + n)) return 0;
  static const PACKED_DOMAINS packed;
  const uint64_t* keys = packed.keys;
  const uint64_t* at = std::lower_bound(keys, keys + TopLevelDomainCount, PackedName(run, n));
  return at != keys + TopLevelDomainCount && *at == PackedName(run, n) ? int(at - keys) + 1 : 0;
}

const char* SRCH::FindNetworkAddress(const char* text, int* skip) {
  if (!text) return nullptr;
  const char* dot = strchr(text, '.');
  while (dot && !IsTopLevelDomain(dot + 1)) dot = strchr(dot + 1, '.');
  if (!dot) return nullptr;
  const char* start = dot;
  bool colon = false;
  while (start > text) {
    unsigned char c = (unsigned char)start[-1];
    if (c == '%') {
      // Its two digits were passed as letters or digits: the escape counts
      // as the character it encodes.
      int h = HexValue(start[0]);
      int l = h < 0 ? -1 : HexValue(start[1]);
      if (l < 0 || start + 1 >= dot) break;
      unsigned char decoded = (unsigned char)(h * 16 + l);
      if (!ExtendsHost(decoded, colon)) {
        start += 2;
        break;
      }
      if (decoded == ':') colon = true;
      --start;
      continue;
    }
    if (c >= 0x80 || !ExtendsHost(c, colon)) break;
    if (c == ':') colon = true;
    --start;
  }
  if (skip) *skip = int((dot + 2) - start);
  return start;
}

int SRCH::IsCodifiedAddress(const char* address) {
  if (!address) return 0;
  long n = long(strlen(address));
  if (n < 61) return 0;  // too short to be taken as encoded, whatever it holds
  bool seen[0x7F] = {};
  long distinct = 0, digitChanges = 0, caseChanges = 0;
  bool amp = false, eq = false;
  unsigned char before = 0;
  for (long i = 0; i < n; ++i) {
    unsigned char c = (unsigned char)address[i];
    if (c >= 0x30 && c <= 0x7E && !seen[c]) seen[c] = true, ++distinct;
    bool digit = c >= '0' && c <= '9', wasDigit = before >= '0' && before <= '9';
    if (digit != wasDigit) ++digitChanges;
    if (i > 0 && (c & 0x40) && (before & 0x40) && ((c ^ before) & 0x20)) ++caseChanges;
    amp |= c == '&';
    eq |= c == '=';
    before = c;
  }
  return n >= 61 && distinct >= 41 && (digitChanges > n / 8 || caseChanges > n / 8) && amp && eq ? 1 : 0;
}

void SRCH::NormalizeVariables(LIST<BTKV>& variables, unsigned charset) {
  if (charset == SRCH_KIND_UTF8) return;
  for (LIST<BTKV>::ITER it = variables; it; ++it)
    if (it->value.count == 5 && RawCompare(it->value.data, "UTF-8", 5) == 0) return;
  UNCD converter;
  converter.Configure(0);
  converter.charset = (unsigned short)charset;
  for (LIST<BTKV>::ITER it = variables; it; ++it)
    for (TEXT<char>* t : {&it->key, &it->value}) {
      if (!t->count) continue;
      TEXT<char16_t> wide;
      converter.Configure(0);
      if (!converter.Convert(reinterpret_cast<const unsigned char*>(t->data), int(t->count), wide)) continue;
      TEXT<char> bytes;
      if (wide.count && UNCD::EncodeUtf8(wide.data, int(wide.count), bytes)) *t = bytes;
    }
}

int SRCH::GetSearchResults(const SRCH_RESULTS_PAGE& page, unsigned kind, LIST<TEXT<char> >& results,
                           SRCH_KNOWN_ENGINE known) {
  results.Erase();
  if (!page.root || !page.address) return 0;
  const WURI& pageAddress = *page.address;
  TEXT<char> pageDomain;
  pageAddress.LayDomain(pageDomain);
  LIST<BTKV> pageVariables;
  pageAddress.TokenizeQuery(pageVariables);
  NormalizeVariables(pageVariables, kind);
  SEEN_NAMES seen;
  long encoded = 0;

  SRCH_LINKS own;
  SRCH_LINKS& links = page.links ? *page.links : own;
  links.Collect(page.root);

  // Buffers kept from link to link.
  TEXT<char> domain, entity, rebuilt, full;
  WURI address, shorter;
  LIST<BTKV> variables;
  for (const SRCH_LINK& link : links.Links()) {
    if (!link.narrowCount) continue;
    int skip = 0;
    const char* start = FindNetworkAddress(links.Narrow(link), &skip);
    if (!start) continue;
    for (const char* further; (further = FindNetworkAddress(start + skip, &skip)) != nullptr;) start = further;

    if (!address.Configure(start, nullptr, WURI::Transient) || !(address.flags & WURI::NetworkMask)) continue;
    address.LayDomain(domain);
    if (domain == pageDomain) continue;

    address.LayEntityName(entity, 0);
    if (long p = PathParameters(entity)) {
      rebuilt.Load(address.scheme).Append("://").Append(entity.data, p);
      if (!shorter.Configure(rebuilt.data, nullptr, WURI::Transient) || !(shorter.flags & WURI::NetworkMask)) continue;
      address = shorter;
      address.LayEntityName(entity, 0);
    }
    if (seen.LeadsToSeen(entity)) continue;

    bool echoed = false;
    for (LIST<BTKV>::ITER v = pageVariables; v && !echoed; ++v) echoed = HoldsBytes(v->value, entity.data, entity.count);
    if (echoed) continue;

    address.TokenizeQuery(variables);
    if (variables.count > 3) continue;
    NormalizeVariables(variables, page.charset);
    bool shared = false;
    for (LIST<BTKV>::ITER v = variables; v && !shared; ++v)
      for (LIST<BTKV>::ITER p = pageVariables; p && !shared; ++p)
        shared = v->key == p->key && v->value.count && v->value == p->value;
    if (shared) continue;
    if (known && known(domain)) continue;

    address.LayFullAddress(full);
    LIST<TEXT<char> >::ITER taken = results.AppendItem(&full);
    if (!taken) continue;
    if (IsCodifiedAddress(links.Plain(link))) {
      taken.SetRemarks(EncodedMark);
      ++encoded;
    }
    seen.Add(entity);
  }

  long count = results.count;
  if (encoded && count - encoded > count / 4)
    for (LIST<TEXT<char> >::NODE* n = results.first; n;) {
      LIST<TEXT<char> >::NODE* next = n->next;
      if (n->remarks & EncodedMark) results.RemoveNode(n);
      n = next;
    }
  for (LIST<TEXT<char> >::NODE* n = results.first; n; n = n->next) n->remarks = 0;
  return results.IsValid() ? 1 : 0;
}
