// Next results page detection: among the links back to the results address,
// the one whose single number-valued variable fits the page that comes next.
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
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

int64_t Step(int64_t step, int64_t d) {
  if (step == 0) return d;
  if (d % step == 0) return step;
  if (step % d == 0) return d;
  int64_t m = step < d ? step : d;
  if (m < 4) return 1;
  for (int64_t s = m / 2; s >= 2; --s)
    if (step % s == 0 && d % s == 0) return s;
  return 1;
}

int64_t Absolute(int64_t v) { return v < 0 ? -v : v; }
int64_t AtMost(int64_t v, int64_t limit) { return v > limit ? limit : v; }


// The result hosts a link may hold anywhere in its text: looked up by their
// lengths, so a link costs its length times the number of distinct lengths
// rather than its length times the number of results.
class HOST_SET {
public:
  explicit HOST_SET(const std::vector<TEXT<char> >& hosts) {
    for (const TEXT<char>& h : hosts) {
      if (!h.count) continue;
      set_.insert(std::string(h.data, size_t(h.count)));
      lengths_.insert(size_t(h.count));
    }
  }
  bool Occurs(const TEXT<char>& text) const {
    if (set_.empty()) return false;
    std::string_view all(text.data ? text.data : "", size_t(text.count));
    for (size_t length : lengths_)
      for (size_t at = 0; at + length <= all.size(); ++at)
        if (set_.count(std::string(all.substr(at, length)))) return true;
    return false;
  }

private:
  std::unordered_set<std::string> set_;
  std::set<size_t> lengths_;
};

// The link resolved against the base, as a full address; false when it does not resolve.
bool ResolveLink(const TEXT<char16_t>& href, const char* base, TEXT<char>& out) {
  TEXT<char> utf8;
  if (!href.count || !UNCD::EncodeUtf8(href.data, int(href.count), utf8)) return false;
  WURI resolved;
  if (!resolved.Configure(utf8.data, base, 0) || !resolved.IsValid()) return false;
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

  std::vector<TEXT<char> > hosts;
  for (LIST<TEXT<char> >::ITER it = results; it; ++it) {
    WURI u;
    if (u.Configure(it->data ? it->data : "", nullptr, 0)) hosts.push_back(u.host);
  }
  LIST<BTKV> pageVariables;
  pageAddress.TokenizeQuery(pageVariables);
  NormalizeVariables(pageVariables, kind);
  TEXT<char> pageEntity, pageFull;
  pageAddress.LayEntityName(pageEntity, 0);
  pageAddress.LayFullAddress(pageFull);
  for (LIST<BTKV>::ITER v = pageVariables; v; ++v)
    for (TEXT<char>& h : hosts)
      if (HoldsBytes(v->value, h.data, h.count)) h.Clear();
  HOST_SET shownHosts(hosts);

  for (HTML_NODE* node = page.root; node; node = node->LayNextNode()) {
    if (!node->IsElement() || node->tag != HTML_TAG_A) continue;
    HTML_ELMT* a = node->AsElement();
    ATOM* href = LinkAddress(a);
    if (!href) continue;
    TEXT<char> text;
    NarrowText(href->item, text);
    WURI::Unescape(text, 0);
    if (shownHosts.Occurs(text)) continue;
    TEXT<char> link;
    if (!ResolveLink(href->item, page.base ? page.base : pageFull.data, link)) continue;

    TEXT<char16_t> label;
    LabelOf(a, label);
    int64_t labelNumber = NumerizeLabel(label, int(AtMost(W + 1, INT32_MAX)));
    int index = 0;
    int skip = 0;
    for (const char* start = FindNetworkAddress(link.data, &skip); start;
         start = FindNetworkAddress(start + skip, &skip)) {
      WURI candidate;
      if (!candidate.Configure(start, pageFull.data, 0)) continue;
      TEXT<char> entity;
      candidate.LayEntityName(entity, 0);
      if (entity != pageEntity) continue;
      ++index;
      LIST<BTKV> variables;
      candidate.TokenizeQuery(variables);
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
      int count = variables.count, nonNumbers = 0, made = 0, v = 0;
      uint64_t signature = 0;
      for (LIST<BTKV>::ITER it = variables; it; ++it, ++v) {
        int64_t value = ReadNumber(it->value);
        if (value >= 0 || (!made && v == count - 1)) {
          SRCH_PAGING c;
          c.address = link;
          c.host = candidate.host;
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
  for (size_t j = 0; j < candidates.size(); ++j) {
    SRCH_PAGING& J = candidates[j];
    int64_t step = 0, matches = 0;
    for (size_t k = 0; k < candidates.size(); ++k) {
      const SRCH_PAGING& C = candidates[k];
      if (k == j || C.value < 0 || C.host != J.host || C.variables != J.variables ||
          C.nonNumbers != J.nonNumbers || C.signature != J.signature || C.variable != J.variable || C.key != J.key)
        continue;
      int64_t d = Absolute(J.value - C.value);
      if (d > 0) {
        step = Step(step, d);
        ++matches;
      }
    }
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
