// Next results page detection: among the links back to the results address,
// the one whose single number-valued variable fits the page that comes next.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/Unicode.h"
#include "html/HtmlElement.h"
#include "search/Search.h"
#include "search/SearchKit.h"

namespace {


// A number read from a page: decimal digits only, clamped to 32 bits.
int64_t ReadNumber(const TEXT<char>& text) {
  if (!text.count) return -1;
  int64_t n = 0;
  for (long i = 0; i < text.count; ++i) {
    char c = text.data[i];
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
    if (n > INT32_MAX) n = INT32_MAX;
  }
  return n;
}

// The identity of a variable that is not a number: a 64-bit hash of its key
// and value, combined by exclusive or, so equal sets of variables give equal
// signatures.
uint64_t TextIdentity(const TEXT<char>& key, const TEXT<char>& value) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const TEXT<char>& t) {
    for (long i = 0; i < t.count; ++i) h = (h ^ (unsigned char)t.data[i]) * 1099511628211ull;
  };
  mix(key);
  mix(value);
  return h;
}

// The greatest common divisor; gcd(0, d) is d.
int64_t Divisor(int64_t a, int64_t b) {
  while (b) {
    int64_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

int64_t Absolute(int64_t v) { return v < 0 ? -v : v; }
int64_t AtMost(int64_t v, int64_t limit) { return v > limit ? limit : v; }

// The result hosts a link may hold anywhere in its text, found in one pass
// over the text. A table of the hosts' first two bytes (and one of the
// one-byte hosts) turns most positions away at once; at a position it lets
// through, the window of each host length is hashed from the text's prefix
// hashes, a bit table of the hosts' hashes turns most windows away, and only
// a hash that some host has is compared byte by byte. A link costs at most
// its length times the number of distinct host lengths, without a copy per
// window.
class HOST_SET {
public:
  explicit HOST_SET(const std::vector<std::string_view>& hosts) : starts_(size_t(1) << 16 >> 6, 0) {
    for (std::string_view text : hosts) {
      if (text.empty()) continue;
      LENGTH* length = nullptr;
      for (LENGTH& l : lengths_)
        if (l.length == text.size()) length = &l;
      if (!length) {
        lengths_.push_back({text.size(), 1, {}, 6, {}});
        length = &lengths_.back();
        for (size_t i = 0; i < text.size(); ++i) length->power *= Base;
      }
      length->hosts.push_back({Hash(text), text});
      if (text.size() == 1)
        single_[(unsigned char)text[0]] = true;
      else
        Mark(Pair(text.data()));
    }
    for (LENGTH& l : lengths_) {
      std::sort(l.hosts.begin(), l.hosts.end());
      while ((size_t(1) << l.bits) < l.hosts.size() * 16) ++l.bits;
      l.filter.assign(((size_t(1) << l.bits) + 63) / 64, 0);
      for (const HOST& h : l.hosts) {
        size_t at = l.Slot(h.first);
        l.filter[at / 64] |= uint64_t(1) << (at % 64);
      }
    }
    // The longest lengths last: a window that runs past the text ends the
    // checks at its position.
    std::sort(lengths_.begin(), lengths_.end(),
              [](const LENGTH& a, const LENGTH& b) { return a.length < b.length; });
  }

  bool Occurs(const char* text, long count) const {
    if (lengths_.empty() || count <= 0) return false;
    // The hashes of the text's prefixes, made as far as a window needs
    // them: a window's hash is the difference of two of them.
    size_t n = size_t(count);
    prefix_.resize(n + 1);
    prefix_[0] = 0;
    size_t made = 0;
    std::string_view all(text, n);
    for (size_t at = 0; at < n; ++at) {
      bool pair = at + 1 < n && Marked(Pair(text + at));
      if (!pair && !single_[(unsigned char)text[at]]) continue;
      for (const LENGTH& l : lengths_) {
        size_t end = at + l.length;
        if (end > n) break;
        if (l.length > 1 ? !pair : !single_[(unsigned char)text[at]]) continue;
        for (; made < end; ++made) prefix_[made + 1] = prefix_[made] * Base + (unsigned char)text[made];
        if (Holds(l, prefix_[end] - prefix_[at] * l.power, all.substr(at, l.length))) return true;
      }
    }
    return false;
  }

private:
  static constexpr uint64_t Base = 1099511628211ull;
  using HOST = std::pair<uint64_t, std::string_view>;
  struct LENGTH {
    size_t length;
    uint64_t power;  // Base to the length: the weight of the prefix before a window
    std::vector<HOST> hosts;  // sorted by hash
    int bits = 6;    // the bit table holds 2 to this power bits
    std::vector<uint64_t> filter;

    size_t Slot(uint64_t hash) const { return size_t((hash * 0x9E3779B97F4A7C15ull) >> (64 - bits)); }
  };

  static size_t Pair(const char* p) { return size_t((unsigned char)p[0]) << 8 | (unsigned char)p[1]; }
  void Mark(size_t pair) { starts_[pair / 64] |= uint64_t(1) << (pair % 64); }
  bool Marked(size_t pair) const { return starts_[pair / 64] >> (pair % 64) & 1; }

  static uint64_t Hash(std::string_view text) {
    uint64_t h = 0;
    for (char c : text) h = h * Base + (unsigned char)c;
    return h;
  }
  static bool Holds(const LENGTH& l, uint64_t hash, std::string_view window) {
    size_t slot = l.Slot(hash);
    if (!(l.filter[slot / 64] >> (slot % 64) & 1)) return false;
    auto at = std::lower_bound(l.hosts.begin(), l.hosts.end(), HOST(hash, std::string_view()));
    for (; at != l.hosts.end() && at->first == hash; ++at)
      if (at->second == window) return true;
    return false;
  }

  std::vector<LENGTH> lengths_;
  std::vector<uint64_t> starts_;  // the first two bytes of the hosts longer than one byte
  bool single_[256] = {};         // the one-byte hosts
  mutable std::vector<uint64_t> prefix_;  // the prefix hashes' buffer, kept between texts
};

// Candidates that the scoring compares with one another: the same host,
// variable count, non-number variables before the variable, variable index
// and key.
struct SIBLINGS_KEY {
  const SRCH_PAGING* candidate;
  bool operator==(const SIBLINGS_KEY& o) const {
    const SRCH_PAGING &a = *candidate, &b = *o.candidate;
    return a.host == b.host && a.variables == b.variables && a.nonNumbers == b.nonNumbers &&
           a.signature == b.signature && a.variable == b.variable && a.key == b.key;
  }
};
struct SIBLINGS_HASH {
  size_t operator()(const SIBLINGS_KEY& k) const {
    const SRCH_PAGING& c = *k.candidate;
    uint64_t h = c.signature ^ (uint64_t(c.variables) << 40) ^ (uint64_t(c.nonNumbers) << 20) ^ uint64_t(c.variable);
    for (const TEXT<char>* t : {&c.host, &c.key})
      for (long i = 0; i < t->count; ++i) h = (h ^ (unsigned char)t->data[i]) * 1099511628211ull;
    return size_t(h);
  }
};

// The number-valued members of one group of siblings. The step of a
// candidate is the greatest common divisor of its distances to them (the
// divisor rule keeps the common divisor of each distance in turn), and that
// is the divisor of its distance to the first one and of the distances
// among them: one pass per group instead of one per pair.
struct SIBLINGS {
  int64_t first = -1;           // the first number met
  int64_t divisor = 0;          // of the distances to the first
  int64_t numbers = 0;          // members with a number
  std::unordered_map<int64_t, int64_t> counts;  // members per number

  void Add(int64_t value) {
    if (value < 0) return;
    if (first < 0) first = value;
    divisor = Divisor(divisor, Absolute(value - first));
    ++numbers;
    ++counts[value];
  }
  // The step and the number of members at a distance above 0 from value.
  void Measure(int64_t value, int64_t& step, int64_t& matches) const {
    step = matches = 0;
    if (!numbers) return;
    auto same = value >= 0 ? counts.find(value) : counts.end();
    matches = numbers - (same == counts.end() ? 0 : same->second);
    step = matches ? Divisor(divisor, Absolute(first - value)) : 0;
  }
};

// The link resolved against the base, as a full address; false when it does
// not resolve. The caller's buffers are reused from link to link.
bool ResolveLink(const TEXT<char16_t>& href, const WURI* base, TEXT<char>& utf8, WURI& resolved, TEXT<char>& out) {
  utf8.Clear();
  if (!href.count || !UNCD::EncodeUtf8(href.data, int(href.count), utf8)) return false;
  if (!resolved.ConfigureAgainst(utf8.data, base, WURI::Transient) || !resolved.IsValid()) return false;
  resolved.LayFullAddress(out);
  return out.count > 0;
}

void LabelOf(HTML_ELMT* a, TEXT<char16_t>& label) {
  label.Clear();
  for (HTML_NODE* n = a->LayNextNodeWithin(a); n; n = n->LayNextNodeWithin(a))
    if (n->IsRecord()) label.Append(static_cast<HTML_TEXT*>(n)->text);
}

}  // namespace

int SRCH::NumerizeLabel(const TEXT<char16_t>& label, int value) {
  if (label.count && label.data[0] >= u'0' && label.data[0] <= u'9') {
    int64_t n = 0;
    for (long i = 0; i < label.count && label.data[i] >= u'0' && label.data[i] <= u'9'; ++i)
      n = AtMost(n * 10 + (label.data[i] - u'0'), INT32_MAX);
    return int(n);
  }
  static const char* const words[] = {"next",     "more",    "suivant", "autres", "continu",
                                      "siguient", "seguent", "altr",    "result"};
  for (const char* w : words)
    if (HoldsWord(label, w)) return value;
  return 0;
}

int SRCH::ScorePagingCandidates(const SRCH_RESULTS_PAGE& page, unsigned kind, LIST<TEXT<char> >& results,
                                const TEXT<char>& question, int pages, int found,
                                std::vector<SRCH_PAGING>& candidates) {
  candidates.clear();
  if (!page.root || !page.address) return 0;
  const WURI& pageAddress = *page.address;
  const int64_t W = pages, T = found;

  // The results' hosts: read off a plainly written address, else parsed
  // (those are kept in a deque, whose texts stay where they are).
  std::vector<std::string_view> hosts;
  std::deque<std::string> parsedHosts;
  WURI parsed;  // one address and one set of texts, their buffers kept from link to link
  for (LIST<TEXT<char> >::ITER it = results; it; ++it) {
    std::string_view host;
    if (PlainNetworkHost(it->data, it->count, host)) {
      hosts.push_back(host);
    } else if (parsed.Configure(it->data ? it->data : "", nullptr, WURI::Transient)) {
      parsedHosts.emplace_back(parsed.host.data, size_t(parsed.host.count));
      hosts.push_back(parsedHosts.back());
    }
  }
  LIST<BTKV> pageVariables;
  pageAddress.TokenizeQuery(pageVariables);
  NormalizeVariables(pageVariables, kind);
  TEXT<char> pageEntity, pageFull;
  pageAddress.LayEntityName(pageEntity, 0);
  pageAddress.LayFullAddress(pageFull);
  for (LIST<BTKV>::ITER v = pageVariables; v; ++v)
    for (std::string_view& h : hosts)
      if (HoldsBytes(v->value, h.data(), long(h.size()))) h = std::string_view();
  HOST_SET shownHosts(hosts);
  // The bases split once for the whole page: the document's for the links,
  // the page's full address for the addresses found inside them.
  WURI linkBase, pageBase;
  const WURI* linkBaseParsed = linkBase.Parse(page.base ? page.base : pageFull.data, 0) ? &linkBase : nullptr;
  const WURI* pageBaseParsed = pageBase.Parse(pageFull.data, 0) ? &pageBase : nullptr;

  SRCH_LINKS own;
  SRCH_LINKS& links = page.links ? *page.links : own;
  links.Collect(page.root);

  TEXT<char> utf8, link, entity;
  TEXT<char16_t> label;
  LIST<BTKV> variables;
  for (const SRCH_LINK& l : links.Links()) {
    HTML_ELMT* a = l.a;
    if (shownHosts.Occurs(links.Plain(l), l.plainCount)) continue;
    if (!ResolveLink(*l.href, linkBaseParsed, utf8, parsed, link)) continue;

    int64_t labelNumber = 0;
    bool labelled = false;  // the label is read at the link's first candidate
    int index = 0;
    int skip = 0;
    for (const char* start = FindNetworkAddress(link.data, &skip); start;
         start = FindNetworkAddress(start + skip, &skip)) {
      if (!parsed.ConfigureAgainst(start, pageBaseParsed, WURI::Transient)) continue;
      parsed.LayEntityName(entity, 0);
      if (entity != pageEntity) continue;
      ++index;
      parsed.TokenizeQuery(variables);
      NormalizeVariables(variables, page.charset);
      int questions = 0;
      bool other = false;
      for (LIST<BTKV>::ITER v = variables; v && !other; ++v)
        for (LIST<BTKV>::ITER p = pageVariables; p && !other; ++p) {
          if (!v->value.count || v->key != p->key) continue;
          if (v->value != p->value) {
            other = p->value == question;
          } else {
            if (v->value == question) ++questions;
            v->value.Clear();
          }
        }
      if (other) continue;
      if (!labelled) {
        LabelOf(a, label);
        labelNumber = NumerizeLabel(label, int(AtMost(W + 1, INT32_MAX)));
        labelled = true;
      }
      int count = variables.count, nonNumbers = 0, made = 0, v = 0;
      uint64_t signature = 0;
      for (LIST<BTKV>::ITER it = variables; it; ++it, ++v) {
        int64_t value = ReadNumber(it->value);
        if (value >= 0 || (!made && v == count - 1)) {
          SRCH_PAGING c;
          c.address = link;
          c.host = parsed.host;
          c.index = index;
          c.variables = count;
          c.nonNumbers = nonNumbers;
          c.signature = signature;
          c.questions = questions;
          c.variable = v;
          c.key = it->key;
          c.value = value;
          c.label = labelNumber;
          candidates.push_back(std::move(c));
          ++made;
        } else if (it->value.count) {
          signature ^= TextIdentity(it->key, it->value);
          ++nonNumbers;
        }
      }
    }
  }
  if (candidates.empty()) return 0;
  const int64_t O = W ? T / W : 0;
  std::unordered_map<SIBLINGS_KEY, SIBLINGS, SIBLINGS_HASH> groups;
  groups.reserve(candidates.size());
  for (const SRCH_PAGING& C : candidates) groups[SIBLINGS_KEY{&C}].Add(C.value);
  for (SRCH_PAGING& J : candidates) {
    int64_t step, matches;
    groups.find(SIBLINGS_KEY{&J})->second.Measure(J.value, step, matches);
    int64_t c, d;
    if (step > 0 && matches > 0) {
      int64_t N = (W == 2 && matches <= 4 && step >= 2 * O) ? step / 2 : step;
      if (N < 3) {
        J.page = J.value - 1 > 0 ? J.value - 1 : 0;
        c = O / 4;
      } else {
        J.page = J.value / N;
        c = Absolute(N - O);
      }
      c = AtMost(c, 127);
      d = AtMost(Absolute(J.page - W), 255);
    } else {
      J.page = -1;
      c = 127;
      d = 255;
    }
    int64_t l = AtMost(Absolute(J.label - (W + 1)), 255);
    J.score = (J.questions == 0 ? 0x80000000u : 0u) | uint32_t(c) << 24 | uint32_t(d) << 16 | uint32_t(l) << 8 |
              uint32_t(15 - AtMost(matches, 15)) << 4 | uint32_t(J.index & 15);
  }
  return int(candidates.size());
}

int SRCH::GetSearchQuestion(const SRCH_RESULTS_PAGE& page, unsigned kind, LIST<TEXT<char> >& results,
                            TEXT<char>& question, int pages,
                            int found, TEXT<char>& next) {
  next.Clear();
  std::vector<SRCH_PAGING> candidates;
  if (!ScorePagingCandidates(page, kind, results, question, pages, found, candidates)) return 0;
  const int64_t W = pages;
  const SRCH_PAGING* best = &candidates[0];
  for (const SRCH_PAGING& c : candidates)
    if (c.score < best->score) best = &c;
  if (best->page >= W || best->page == -1) {
    next = best->address;
    return 1;
  }
  return 0;
}
