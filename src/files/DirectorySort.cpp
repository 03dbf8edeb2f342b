// Sorting the folder model: the sort modes, their comparators and the
// column-header clicks that choose the next mode.
#include <cwctype>

#include "files/Directory.h"

namespace {

const char16_t* NameOf(const FILE_DSCR& e) { return e.LayName(); }

int CompareNames(const FILE_DSCR& a, const FILE_DSCR& b) {
  const char16_t* p = NameOf(a);
  const char16_t* q = NameOf(b);
  for (;; ++p, ++q) {
    unsigned x = *p, y = *q;
    if (x != y) return int(x) - int(y);
    if (!x) return 0;
  }
}

// The C library's lower case of a unit, cached for the 16-bit range on
// first use (the locale is set once at start).
unsigned FoldUnit(unsigned c) {
  if (c < 128) return (c >= 'A' && c <= 'Z') ? c | 0x20 : c;
  return unsigned(towlower(wint_t(c))) & 0xFFFF;
}

int CompareFolded(const FILE_DSCR& a, const FILE_DSCR& b) {
  const char16_t* p = NameOf(a);
  const char16_t* q = NameOf(b);
  for (;; ++p, ++q) {
    unsigned x = *p, y = *q;
    if (x != y) {
      x = FoldUnit(x);
      y = FoldUnit(y);
      if (x != y) return int(x) - int(y);
    }
    if (!x) return 0;
  }
}

// Folders first in both directions; 0 when both or neither are folders.
int Group(const FILE_DSCR& a, const FILE_DSCR& b) {
  bool fa = a.targetType == FILE_SCAN::Folders, fb = b.targetType == FILE_SCAN::Folders;
  if (fa == fb) return 0;
  return fa ? -1 : 1;
}

int Compare64(int64_t x, int64_t y) { return x < y ? -1 : (x > y ? 1 : 0); }

int TagKey(const FILE_DSCR& e) { return e.label ? int(e.label) : int(e.targetModificationTime); }

// Length of the run of ASCII digits at p.
long DigitRun(const char16_t* p) {
  long n = 0;
  while (p[n] >= '0' && p[n] <= '9') ++n;
  return n;
}

// Two digit runs compared by value, whatever their length: leading zeros
// skipped, then the longer run is the larger number, then digit by digit.
int CompareDigitRuns(const char16_t* p, long n, const char16_t* q, long m) {
  while (n > 1 && *p == '0') ++p, --n;
  while (m > 1 && *q == '0') ++q, --m;
  if (n != m) return n < m ? -1 : 1;
  for (long i = 0; i < n; ++i)
    if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
  return 0;
}

// The numerical pass: names walked together; where both carry a number the
// numbers decide, elsewhere the rows of the first pass. sign -1 reverses
// the number comparison only.
int CompareNumerical(const FILE_DSCR& a, const FILE_DSCR& b, int sign) {
  const char16_t* p = NameOf(a);
  const char16_t* q = NameOf(b);
  for (;;) {
    if (!*p) return a.row - b.row;
    if (*p >= '0' && *p <= '9' && *q >= '0' && *q <= '9') {
      long n = DigitRun(p), m = DigitRun(q);
      int c = CompareDigitRuns(p, n, q, m);
      if (c) return sign * c;
      p += n;
      q += m;
      continue;
    }
    if (*p != *q) return a.row - b.row;
    ++p;
    ++q;
  }
}

struct MODE_ROW {
  unsigned mode;
  LIST<FILE_DSCR>::COMPARE compare;
};

const MODE_ROW ModeTable[] = {
    {SortByName, &DRCT::SortNameDown},
    {SortByName | SortAscending, &DRCT::SortNameUp},
    {SortByName | SortFolded, &DRCT::SortNameFoldedDown},
    {SortByName | SortFolded | SortAscending, &DRCT::SortNameFoldedUp},
    {SortByName | SortGrouped, &DRCT::SortNameGroupedDown},
    {SortByName | SortGrouped | SortAscending, &DRCT::SortNameGroupedUp},
    {SortByName | SortGrouped | SortFolded, &DRCT::SortNameGroupedFoldedDown},
    {SortByName | SortGrouped | SortFolded | SortAscending, &DRCT::SortNameGroupedFoldedUp},
    {SortBySize, &DRCT::SortSizeDown},
    {SortBySize | SortAscending, &DRCT::SortSizeUp},
    {SortByModified, &DRCT::SortModifiedDown},
    {SortByModified | SortAscending, &DRCT::SortModifiedUp},
    {SortByTag, &DRCT::SortTagDown},
    {SortByTag | SortAscending, &DRCT::SortTagUp},
};

}  // namespace

int DRCT::SortNameDown(const FILE_DSCR& a, const FILE_DSCR& b, unsigned) { return CompareNames(b, a); }
int DRCT::SortNameUp(const FILE_DSCR& a, const FILE_DSCR& b, unsigned) { return CompareNames(a, b); }
int DRCT::SortNameFoldedDown(const FILE_DSCR& a, const FILE_DSCR& b, unsigned) { return CompareFolded(b, a); }
int DRCT::SortNameFoldedUp(const FILE_DSCR& a, const FILE_DSCR& b, unsigned) { return CompareFolded(a, b); }

int DRCT::SortNameGroupedDown(const FILE_DSCR& a, const FILE_DSCR& b, unsigned) {
  int g = Group(a, b);
  return g ? g : CompareNames(b, a);
}
int DRCT::SortNameGroupedUp(const FILE_DSCR& a, const FILE_DSCR& b, unsigned) {
  int g = Group(a, b);
  return g ? g : CompareNames(a, b);
}
int DRCT::SortNameGroupedFoldedDown(const FILE_DSCR& a, const FILE_DSCR& b, unsigned) {
  int g = Group(a, b);
  return g ? g : CompareFolded(b, a);
}
int DRCT::SortNameGroupedFoldedUp(const FILE_DSCR& a, const FILE_DSCR& b, unsigned) {
  int g = Group(a, b);
  return g ? g : CompareFolded(a, b);
}

int DRCT::SortSizeDown(const FILE_DSCR& a, const FILE_DSCR& b, unsigned) {
  int g = Group(a, b);
  return g ? g : Compare64(b.targetSize, a.targetSize);
}
int DRCT::SortSizeUp(const FILE_DSCR& a, const FILE_DSCR& b, unsigned) {
  int g = Group(a, b);
  return g ? g : Compare64(a.targetSize, b.targetSize);
}

int DRCT::SortModifiedDown(const FILE_DSCR& a, const FILE_DSCR& b, unsigned) {
  return Compare64(b.targetModificationTime, a.targetModificationTime);
}
int DRCT::SortModifiedUp(const FILE_DSCR& a, const FILE_DSCR& b, unsigned) {
  return Compare64(a.targetModificationTime, b.targetModificationTime);
}

// 32-bit signed differences of the keys, as the order of tagged entries
// first (by tag), then the others by time relies on.
int DRCT::SortTagDown(const FILE_DSCR& a, const FILE_DSCR& b, unsigned) {
  return int(unsigned(TagKey(b)) - unsigned(TagKey(a)));
}
int DRCT::SortTagUp(const FILE_DSCR& a, const FILE_DSCR& b, unsigned) {
  return int(unsigned(TagKey(a)) - unsigned(TagKey(b)));
}

int DRCT::SortNameNumericalUp(const FILE_DSCR& a, const FILE_DSCR& b, unsigned) {
  return CompareNumerical(a, b, 1);
}
int DRCT::SortNameNumericalDown(const FILE_DSCR& a, const FILE_DSCR& b, unsigned) {
  return CompareNumerical(a, b, -1);
}

void DRCT::NumberRows() {
  int row = 0;
  for (auto* n = entries.first; n; n = n->next) n->item.row = row++;
}

namespace {

// Name sorts run over an array of small records rather than the list: the
// folder-first group, the first eight units of the name (folded in folded
// modes) as two words that decide most comparisons, and the name itself.
struct NAME_KEY {
  uint64_t high, low;
  uint64_t rawHigh, rawLow;  // the same units unfolded (numerical modes)
  uint64_t runValue;         // the first digit run's value when it has at most 19 digits
  int runStart;              // where the first digit run starts; -1 none, -2 too long
  const char16_t* name;
  LIST<FILE_DSCR>::NODE* node;
  unsigned group;
};

bool IsDigitUnit(unsigned u) { return u >= '0' && u <= '9'; }

void MakeKey(NAME_KEY& k, LIST<FILE_DSCR>::NODE* n, bool folded, bool grouped) {
  k.node = n;
  k.name = n->item.LayName();
  k.group = grouped && n->item.targetType != FILE_SCAN::Folders ? 1 : 0;
  uint64_t w[2] = {0, 0}, r[2] = {0, 0};
  const char16_t* p = k.name;
  for (int i = 0; i < 8 && *p; ++i, ++p) {
    unsigned shift = 48 - 16 * (i % 4);
    r[i / 4] |= uint64_t(*p) << shift;
    w[i / 4] |= uint64_t(folded ? FoldUnit(*p) : *p) << shift;
  }
  k.high = w[0];
  k.low = w[1];
  k.rawHigh = r[0];
  k.rawLow = r[1];
  k.runStart = -1;
  k.runValue = 0;
  for (p = k.name; *p; ++p)
    if (IsDigitUnit(*p)) {
      long n = DigitRun(p);
      const char16_t* d = p;
      while (n > 1 && *d == '0') ++d, --n;
      k.runStart = n > 19 || p - k.name > 7 ? -2 : int(p - k.name);
      for (long i = 0; i < n && i < 19; ++i) k.runValue = k.runValue * 10 + unsigned(d[i] - '0');
      break;
    }
}

// Unit i (0 to 7) of a key's unfolded prefix.
unsigned RawUnit(const NAME_KEY& k, int i) {
  return unsigned(((i < 4 ? k.rawHigh : k.rawLow) >> (48 - 16 * (i % 4))) & 0xFFFF);
}

// The numbers' decision from the keys alone: 1 with c set (0 when the
// numbers cannot decide, as the first difference of the first eight units
// lies outside every digit run), or 0 when the names must be walked.
int QuickNumbers(const NAME_KEY& a, const NAME_KEY& b, int& c) {
  int k = 8;
  if (uint64_t x = a.rawHigh ^ b.rawHigh) k = __builtin_clzll(x) / 16;
  else if (uint64_t y = a.rawLow ^ b.rawLow) k = 4 + __builtin_clzll(y) / 16;
  if (k < 8) {
    unsigned p = RawUnit(a, k), q = RawUnit(b, k);
    bool both = IsDigitUnit(p) && IsDigitUnit(q);
    bool spanning = k > 0 && IsDigitUnit(RawUnit(a, k - 1)) && (IsDigitUnit(p) || IsDigitUnit(q));
    if (!both && !spanning) {
      c = 0;
      return 1;
    }
  }
  // Equal units up to the first runs, which begin at the same place.
  if (a.runStart >= 0 && a.runStart == b.runStart && a.runStart <= k && a.runValue != b.runValue) {
    c = a.runValue < b.runValue ? -1 : 1;
    return 1;
  }
  return 0;
}

int CompareUnits(const char16_t* p, const char16_t* q, bool folded) {
  for (;; ++p, ++q) {
    unsigned x = *p, y = *q;
    if (x != y && folded) {
      x = FoldUnit(x);
      y = FoldUnit(y);
    }
    if (x != y) return int(x) - int(y);
    if (!x) return 0;
  }
}

// The order of the first pass and, with the numerical bit, of the second
// pass folded into one comparison: where both names carry a number at the
// same place the numbers decide, elsewhere the first pass does.
struct NAME_ORDER {
  bool folded, numerical, ascending;

  int First(const NAME_KEY& a, const NAME_KEY& b) const {
    int c;
    if (a.high != b.high) c = a.high < b.high ? -1 : 1;
    else if (a.low != b.low) c = a.low < b.low ? -1 : 1;
    else c = CompareUnits(a.name, b.name, folded);
    return ascending ? c : -c;
  }
  int Numbers(const NAME_KEY& a, const NAME_KEY& b) const {
    const char16_t* p = a.name;
    const char16_t* q = b.name;
    for (;;) {
      if (!*p) return 0;
      if (*p >= '0' && *p <= '9' && *q >= '0' && *q <= '9') {
        long n = DigitRun(p), m = DigitRun(q);
        int c = CompareDigitRuns(p, n, q, m);
        if (c) return ascending ? c : -c;
        p += n;
        q += m;
        continue;
      }
      if (*p != *q) return 0;
      ++p;
      ++q;
    }
  }
  bool operator()(const NAME_KEY& a, const NAME_KEY& b) const {
    if (numerical) {  // the numerical pass does not group
      int c;
      if (QuickNumbers(a, b, c)) {
        if (!ascending) c = -c;
      } else {
        c = Numbers(a, b);
      }
      if (c) return c < 0;
    }
    if (a.group != b.group) return a.group < b.group;
    return First(a, b) < 0;
  }
};

}  // namespace

bool DRCT::SortNames(unsigned mode) {
  long n = entries.count;
  NAME_KEY* keys = n > 1 ? static_cast<NAME_KEY*>(::operator new(sizeof(NAME_KEY) * size_t(n), std::nothrow)) : nullptr;
  if (!keys) return false;
  bool folded = mode & SortFolded, grouped = mode & SortGrouped;
  long i = 0;
  for (auto* node = entries.first; node && i < n; node = node->next) {
    if (node->next) __builtin_prefetch(node->next);
    MakeKey(keys[i++], node, folded, grouped);
  }
  if (i != n) {
    ::operator delete(static_cast<void*>(keys));
    return false;
  }
  NodesDetail::SortArray(keys, n, NAME_ORDER{folded, (mode & SortNumerical) != 0, (mode & SortAscending) != 0});
  entries.first = nullptr;
  LIST<FILE_DSCR>::NODE* tail = nullptr;
  // Rows are numbered while the chain is relinked (one walk over the nodes).
  for (i = 0; i < n; ++i) {
    if (i + 8 < n) __builtin_prefetch(keys[i + 8].node);
    entries.Chain(tail, keys[i].node);
    tail = keys[i].node;
    tail->item.row = int(i);
  }
  tail->next = nullptr;
  ::operator delete(static_cast<void*>(keys));
  return true;
}

bool DRCT::Sort(unsigned mode) {
  if (mode == sort_mode) return true;
  LIST<FILE_DSCR>::COMPARE compare = nullptr;
  for (const MODE_ROW& r : ModeTable)
    if (r.mode == (mode & ~SortNumerical)) compare = r.compare;
  if (!compare) return false;
  bool numerical = (mode & 0xFFFF0400u) == (SortByName | SortNumerical);
  lock.On();
  // Name modes take the keyed sort; without memory for it, the list sorts
  // itself with the comparators, the numerical pass after the first.
  if ((mode >> 16) != 2 || !SortNames(mode)) {
    entries.Sort(compare, 0);
    if (numerical) {
      NumberRows();
      entries.Sort((mode & SortAscending) ? &SortNameNumericalUp : &SortNameNumericalDown, 0);
    }
    NumberRows();
  }
  entries.cursor = nullptr;
  if ((mode >> 16) == 2) name_mode = mode & 0xFFFF;
  sort_mode = mode;
  lock.Off();
  return true;
}

bool DRCT::SortByColumn(unsigned key) {
  bool nameMode = (sort_mode >> 16) == 2;
  unsigned next;
  switch (key) {
    case 2:
      next = nameMode ? sort_mode ^ SortAscending : (name_mode | SortByName);
      break;
    case 3:
      if (!nameMode) return false;
      next = sort_mode ^ SortGrouped;
      break;
    case 4:
      next = sort_mode == (SortBySize | SortAscending) ? SortBySize : (SortBySize | SortAscending);
      break;
    case 9:
      next = sort_mode == (SortByModified | SortAscending) ? SortByModified : (SortByModified | SortAscending);
      break;
    case 11:
      if (has_metadata)
        for (auto* n = entries.first; n; n = n->next)
          if (!(LayMarks(n->item) & MarkMetadataRead)) ReadMetadata(n->item);
      next = sort_mode == (SortByTag | SortAscending) ? SortByTag : (SortByTag | SortAscending);
      break;
    default:
      return false;
  }
  return Sort(next);
}
