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
  bool fa = a.targetType == 0x4000, fb = b.targetType == 0x4000;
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
    {0x20000, &DRCT::SortNameDown},
    {0x20001, &DRCT::SortNameUp},
    {0x20100, &DRCT::SortNameFoldedDown},
    {0x20101, &DRCT::SortNameFoldedUp},
    {0x20200, &DRCT::SortNameGroupedDown},
    {0x20201, &DRCT::SortNameGroupedUp},
    {0x20300, &DRCT::SortNameGroupedFoldedDown},
    {0x20301, &DRCT::SortNameGroupedFoldedUp},
    {0x40000, &DRCT::SortSizeDown},
    {0x40001, &DRCT::SortSizeUp},
    {0x90000, &DRCT::SortModifiedDown},
    {0x90001, &DRCT::SortModifiedUp},
    {0xB0000, &DRCT::SortTagDown},
    {0xB0001, &DRCT::SortTagUp},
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

bool DRCT::Sort(unsigned mode) {
  if (mode == sort_mode) return true;
  LIST<FILE_DSCR>::COMPARE compare = nullptr;
  for (const MODE_ROW& r : ModeTable)
    if (r.mode == (mode & ~SortNumerical)) compare = r.compare;
  if (!compare) return false;
  bool numerical = (mode & 0xFFFF0400u) == (SortByName | SortNumerical);
  lock.On();
  entries.Sort(compare, 0);
  if (numerical) {
    NumberRows();
    entries.Sort((mode & SortAscending) ? &SortNameNumericalUp : &SortNameNumericalDown, 0);
  }
  NumberRows();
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
