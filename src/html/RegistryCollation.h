// The name comparison and binary search shared by the HTML and style
// registries: case-blind over ASCII, a table '_' reads as '-', and an input
// name may end at a NUL or a space. Allocation-free.
#pragma once

namespace RegistryCollation {

// Difference at the first position where the folded input and the table name
// differ; 0 when the table name ends where the input ends (NUL or space).
inline int Compare(const char16_t* input, const char* row) {
  for (long i = 0;; ++i) {
    unsigned r = (unsigned char)row[i];
    unsigned a = unsigned(input[i]) | 0x20;
    unsigned b = r == '_' ? 0x2D : (r | 0x20);
    if (a != b) return int(a) - int(b);
    if (r == 0) return 0;
  }
}

// Index in [lo, hi) of the row whose name matches, or -1. nameOf gives a
// row's name.
template<class Row, class NameOf> int Search(const Row* table, int lo, int hi,
                                             const char16_t* input, NameOf nameOf) {
  if (!input || !input[0]) return -1;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    int d = Compare(input, nameOf(table[mid]));
    if (d == 0) return mid;
    if (d < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return -1;
}

// Stored spelling to the written one, in place up to the first NUL: '_'
// becomes '-', every other unit is ORed with 0x20.
inline void Normalize(char16_t* text, long count) {
  for (long i = 0; i < count && text[i]; ++i) text[i] = text[i] == '_' ? u'-' : char16_t(text[i] | 0x20);
}

}  // namespace RegistryCollation
