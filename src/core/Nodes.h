// Containers: LIST (doubly linked list of item copies with numbered nodes and a
// cursor), POOL (a counted block of elements) and VCTR (a vector with a count of
// valid records and a storage size). Each writes and reads itself as a record
// through SRLZ.
#pragma once
#include <cctype>
#include <cstring>
#include <new>
#include <type_traits>

#include "Serial.h"
#include "Tag.h"

// a unless a is null, else b.
template<class A, class B> inline auto EffVal(A a, B b) { return a ? a : b; }

namespace NodesDetail {

// Bytes left in a bounded memory stream; -1 when the stream cannot tell (a file).
inline long RoomOf(const SRLZ& s) {
  if (!s.end || !s.cursor || s.end < s.cursor) return -1;
  return long(s.end - s.cursor);
}

// An element's own record when it has one, else its bytes unchanged.
template<class U> inline bool TransferItem(SRLZ& s, U& item) {
  if constexpr (requires(U& u, SRLZ& st) { u.Serialize(st); }) {
    return item.Serialize(s) != 0;
  } else {
    static_assert(std::is_trivially_copyable_v<U>, "element needs Serialize(SRLZ&)");
    return s.Transfer(&item, sizeof(U));
  }
}

// Array sorting used by LIST::Sort. `less` may be inconsistent (a caller's
// comparison function): every scan is bounded, and a partition that makes no
// progress ends in the heap sort.
template<class E, class Less> void InsertionSort(E* a, long n, Less& less) {
  for (long i = 1; i < n; ++i) {
    E v = a[i];
    long j = i;
    while (j > 0 && less(v, a[j - 1])) {
      a[j] = a[j - 1];
      --j;
    }
    a[j] = v;
  }
}

template<class E, class Less> void SiftDown(E* a, long root, long n, Less& less) {
  E v = a[root];
  for (;;) {
    long c = 2 * root + 1;
    if (c >= n) break;
    if (c + 1 < n && less(a[c], a[c + 1])) ++c;
    if (!less(v, a[c])) break;
    a[root] = a[c];
    root = c;
  }
  a[root] = v;
}

template<class E, class Less> void HeapSort(E* a, long n, Less& less) {
  for (long i = n / 2; i-- > 0;) SiftDown(a, i, n, less);
  for (long last = n; last-- > 1;) {
    E t = a[0];
    a[0] = a[last];
    a[last] = t;
    SiftDown(a, 0, last, less);
  }
}

// Asks for the memory an element points at before the scan reaches it.
template<class E> inline void Ahead(E* a, long i, long n) {
  if constexpr (std::is_pointer_v<E>) {
    if (i >= 0 && i < n) __builtin_prefetch(a[i]);
  }
}

template<class E, class Less> long Median3(E* a, long i, long j, long k, Less& less) {
  if (less(a[j], a[i])) { long t = i; i = j; j = t; }
  if (less(a[k], a[j])) {
    j = k;
    if (less(a[j], a[i])) j = i;
  }
  return j;
}

// Introspective quicksort: middle-of-three (ninther for large parts) pivots,
// Hoare partition that stops on equal elements (so all-equal input splits in
// half), recursion into the smaller part only, heap sort past the depth limit.
template<class E, class Less> void IntroSort(E* a, long n, Less& less, int depth) {
  while (n > 16) {
    if (depth-- <= 0) {
      HeapSort(a, n, less);
      return;
    }
    long mid = n / 2, m;
    if (n > 128) {
      long s = n / 8;
      m = Median3(a, Median3(a, 0, s, 2 * s, less), Median3(a, mid - s, mid, mid + s, less),
                  Median3(a, n - 1 - 2 * s, n - 1 - s, n - 1, less), less);
    } else {
      m = Median3(a, 0, mid, n - 1, less);
    }
    E p = a[m];
    a[m] = a[mid];
    a[mid] = p;
    long i = 0, j = n - 1;
    for (;;) {
      while (i < n && (Ahead(a, i + 8, n), less(a[i], p))) ++i;
      while (j >= 0 && (Ahead(a, j - 8, n), less(p, a[j]))) --j;
      if (i >= j) break;
      E t = a[i];
      a[i] = a[j];
      a[j] = t;
      ++i;
      --j;
    }
    long left = j + 1, right = n - left;
    if (left < right) {
      IntroSort(a, left, less, depth);
      a += left;
      n = right;
    } else {
      IntroSort(a + left, right, less, depth);
      n = left;
    }
  }
  InsertionSort(a, n, less);
}

template<class E, class Less> void SortArray(E* a, long n, Less less) {
  int depth = 2;
  for (long k = n; k > 1; k >>= 1) depth += 2;
  IntroSort(a, n, less, depth);
}

// Least significant digit radix sort of (key, value) records by unsigned key;
// `tmp` has room for n records. The result ends in `a`.
template<class R> void RadixSort(R* a, R* tmp, long n) {
  long hist[4][256];
  std::memset(hist, 0, sizeof hist);
  for (long i = 0; i < n; ++i) {
    unsigned k = a[i].key;
    ++hist[0][k & 255];
    ++hist[1][(k >> 8) & 255];
    ++hist[2][(k >> 16) & 255];
    ++hist[3][k >> 24];
  }
  R* src = a;
  R* dst = tmp;
  for (int d = 0; d < 4; ++d) {
    unsigned shift = unsigned(d) * 8;
    if (hist[d][(src[0].key >> shift) & 255] == n) continue;  // one digit throughout
    long pos = 0;
    for (int b = 0; b < 256; ++b) {
      long c = hist[d][b];
      hist[d][b] = pos;
      pos += c;
    }
    for (long i = 0; i < n; ++i) dst[hist[d][(src[i].key >> shift) & 255]++] = src[i];
    R* t = src;
    src = dst;
    dst = t;
  }
  if (src != a) std::memcpy(static_cast<void*>(a), src, sizeof(R) * size_t(n));
}

}  // namespace NodesDetail

template<class T> class LIST {
public:
  struct NODE {
    T item;            // first member: a node pointer is an item pointer
    unsigned uid;      // number of the node in its list
    unsigned remarks;  // the caller's flags word
    NODE* previous;
    NODE* next;
  };

  class ITER {
  public:
    NODE* node;

    ITER(NODE* n = nullptr) : node(n) {}
    operator T*() const { return node ? &node->item : nullptr; }
    T* operator->() const { return &node->item; }
    T& operator*() const { return node->item; }
    ITER& operator++() {
      if (node) node = node->next;
      return *this;
    }
    ITER Next() const { return ITER(node ? node->next : nullptr); }
    unsigned Uid() const { return node ? node->uid : 0; }
    unsigned Remarks() const { return node ? node->remarks : 0; }
    void SetRemarks(unsigned r) {
      if (node) node->remarks = r;
    }
  };

  // cmp(a, b, flags) > 0 when a belongs after b.
  using COMPARE = int (*)(const T&, const T&, unsigned);

  NODE* first;   // null when empty
  NODE* cursor;  // node reached by the last positioning operation
  int counter;   // uid given to the most recently made node
  int count;     // number of linked nodes

  LIST() { Init(); }
  LIST(const LIST& other) {
    Init();
    Replicate(other);
  }
  ~LIST() { Free(); }
  LIST& operator=(const LIST& other) {
    Replicate(other);
    return *this;
  }

  void Init() {
    first = cursor = nullptr;
    counter = count = 0;
  }
  void Free();
  void Erase() {
    Free();
    Init();
  }
  int IsValid() const { return first != nullptr; }
  int LayItemCount() const { return count; }

  // Walking with the cursor; each returns the item, or null past either end.
  T* FirstItem() { return ItemOf(cursor = first); }
  T* NextItem() { return ItemOf(cursor = cursor ? cursor->next : first); }
  T* PreviousItem() { return ItemOf(cursor = cursor ? cursor->previous : nullptr); }
  T* LastItem() { return ItemOf(GetLastNode()); }

  // Iterators and lookups.
  operator ITER() const { return ITER(first); }
  ITER Top() const { return ITER(first); }
  ITER Bottom() const;
  ITER FindItemAt(int index) { return ITER(GetNodeAt(index)); }
  ITER FindItem(unsigned uid) { return ITER(GetNodeBy(uid)); }
  ITER FindItem(const T* item) { return ITER(GetNodeOf(item, nullptr)); }
  NODE* GetNodeAt(int index);
  NODE* GetLastNode();
  NODE* GetNodeBy(unsigned uid);
  NODE* GetNodeAs(const T* item, int* index = nullptr);
  NODE* GetNodeOf(const T* item, int* index = nullptr);

  // Changing the list.
  ITER InsertItem(const T* item, int pos) { return ITER(MakeNode(item, pos == -1 ? -2 : pos)); }
  ITER AppendItem(const T* item) { return ITER(MakeNode(item, -2)); }
  ITER GrantItem(const T* item, int pos, int limit);
  int Append(const LIST& other);
  int Replicate(const LIST& other);
  ITER RemoveItem(ITER it, unsigned flags = 0) {
    return it.node ? ITER(RemoveNode(it.node, flags)) : ITER();
  }
  NODE* RemoveNode(NODE* node, unsigned flags = 0);
  void Detach(NODE* node);
  int MoveItemUp(ITER it) { return MoveNodeUp(it.node); }
  int MoveItemDown(ITER it) { return MoveNodeDown(it.node); }
  int MoveNodeUp(NODE* node);
  int MoveNodeDown(NODE* node) { return node ? MoveNodeUp(node->next) : 0; }
  int Sort(COMPARE cmp, unsigned flags = 0) { return SortWith(cmp, flags, true); }
  int Serialize(SRLZ& stream, unsigned options = 0);

  // Building blocks.
  NODE* MakeNode(const T* item, int pos);
  void LinkNode(NODE* node, int pos);
  void Chain(NODE* a, NODE* b) {
    if (a) a->next = b;
    else first = b;
    if (b) b->previous = a;
  }

  // Comparators: the member at the byte offset in the low 16 bits of flags;
  // bit 31 reverses the order.
  static int SortInt4(const T& a, const T& b, unsigned flags);
  static int SortText(const T& a, const T& b, unsigned flags);
  static int SortFolded(const T& a, const T& b, unsigned flags);

private:
  static T* ItemOf(NODE* n) { return n ? &n->item : nullptr; }
  static void DestroyNode(NODE* n) {
    n->~NODE();
    ::operator delete(static_cast<void*>(n));
  }
  bool CopyNodes(NODE* tail, const NODE* from, int n);
  void SortChain(COMPARE cmp, unsigned flags);
  template<class U> static const char16_t* TextAt(const U& item, unsigned flags);
  static int CompareUnits(const char16_t* a, const char16_t* b, bool fold);

  int SortWith(COMPARE cmp, unsigned flags, bool scratch);

public:
  // Sort without scratch storage (an in-place merge sort of the chain); Sort
  // falls back to it when no scratch array can be had.
  int SortLinked(COMPARE cmp, unsigned flags = 0) { return SortWith(cmp, flags, false); }
};

// ---------------------------------------------------------------------------

template<class T> void LIST<T>::Free() {
  NODE* n = first;
  while (n) {
    NODE* next = n->next;
    DestroyNode(n);
    n = next;
  }
}

template<class T> typename LIST<T>::ITER LIST<T>::Bottom() const {
  NODE* n = first;
  while (n && n->next) n = n->next;
  return ITER(n);
}

template<class T> typename LIST<T>::NODE* LIST<T>::GetNodeAt(int index) {
  if (index < 0 || index >= count) return nullptr;
  NODE* n = first;
  for (int i = 0; n && i < index; ++i) n = n->next;
  if (n) cursor = n;
  return n;
}

template<class T> typename LIST<T>::NODE* LIST<T>::GetLastNode() {
  NODE* n = cursor ? cursor : first;
  while (n && n->next) n = n->next;
  return cursor = n;
}

template<class T> typename LIST<T>::NODE* LIST<T>::GetNodeBy(unsigned uid) {
  if (cursor && cursor->uid == uid) return cursor;
  for (NODE* n = first; n; n = n->next)
    if (n->uid == uid) return cursor = n;
  return nullptr;
}

template<class T> typename LIST<T>::NODE* LIST<T>::GetNodeAs(const T* item, int* index) {
  int i = 0;
  if (item)
    for (NODE* n = first; n; n = n->next, ++i)
      if (n->item == *item) {
        if (index) *index = i;
        return cursor = n;
      }
  if (index) *index = -1;
  return nullptr;
}

template<class T> typename LIST<T>::NODE* LIST<T>::GetNodeOf(const T* item, int* index) {
  int i = 0;
  if (item)
    for (NODE* n = first; n; n = n->next, ++i)
      if (&n->item == item) {
        if (index) *index = i;
        return cursor = n;
      }
  if (index) *index = -1;
  return nullptr;
}

template<class T> typename LIST<T>::NODE* LIST<T>::MakeNode(const T* item, int pos) {
  void* mem = ::operator new(sizeof(NODE), std::nothrow);
  if (!mem) return nullptr;
  NODE* n = new (mem) NODE();
  n->uid = unsigned(++counter);
  n->remarks = 0;
  if (item) n->item = *item;
  n->previous = n->next = nullptr;
  ++count;
  if (pos != -1) {
    LinkNode(n, pos);
    cursor = n;
  }
  return n;
}

template<class T> void LIST<T>::LinkNode(NODE* node, int pos) {
  if (!node) return;
  NODE* p = nullptr;
  NODE* q = nullptr;
  bool atEnd = false;
  if (pos == 0) {
    q = first;
  } else if (pos > 0) {
    q = GetNodeAt(pos);
    if (q) p = q->previous;
    else atEnd = true;
  } else if (pos == -3 || pos == -4) {
    if (!cursor || cursor == node) atEnd = true;
    else if (pos == -3) {
      q = cursor;
      p = cursor->previous;
    } else {
      p = cursor;
      q = cursor->next;
    }
  } else {
    atEnd = true;
  }
  if (atEnd) {
    p = GetLastNode();
    q = nullptr;
  }
  Chain(p, node);
  Chain(node, q);
}

template<class T>
typename LIST<T>::ITER LIST<T>::GrantItem(const T* item, int pos, int limit) {
  int at = -1;
  NODE* found = item ? GetNodeAs(item, &at) : nullptr;
  if (found) {
    if (pos == -1 || pos == at) return ITER(found);
    Detach(found);
    LinkNode(found, pos);
    return ITER(found);
  }
  NODE* n = MakeNode(item, pos == -1 ? -2 : pos);
  if (!n) return ITER();
  if (limit != 0 && count > limit) {
    NODE* last = GetLastNode();  // walks on from the new node
    if (last != n) RemoveNode(last, 0);
  }
  return ITER(n);
}

// Copies n nodes starting at `from` (uid and remarks taken over) after `tail`;
// false when a node could not be made (the copies so far stay linked).
template<class T> bool LIST<T>::CopyNodes(NODE* tail, const NODE* from, int n) {
  for (; from && n > 0; from = from->next, --n) {
    NODE* c = MakeNode(&from->item, -1);
    if (!c) return false;
    c->uid = from->uid;
    c->remarks = from->remarks;
    Chain(tail, c);
    tail = c;
  }
  return true;
}

template<class T> int LIST<T>::Append(const LIST& other) {
  NODE* last = GetLastNode();
  // Only other's present nodes: a list appended to itself copies them once.
  return CopyNodes(last, other.first, other.count) ? 1 : 0;
}

template<class T> int LIST<T>::Replicate(const LIST& other) {
  if (&other == this) return 1;
  if (IsValid()) Erase();
  bool ok = CopyNodes(nullptr, other.first, other.count);
  cursor = nullptr;
  return ok ? 1 : 0;
}

template<class T> typename LIST<T>::NODE* LIST<T>::RemoveNode(NODE* node, unsigned flags) {
  if (!node) return nullptr;
  NODE* prev = node->previous;
  NODE* next = node->next;
  NODE* neighbour = (flags & 2) ? prev : next;
  if (node == cursor) cursor = neighbour ? neighbour : (prev ? prev : next);
  Chain(prev, next);
  node->previous = node->next = nullptr;
  DestroyNode(node);
  --count;
  return neighbour;
}

template<class T> void LIST<T>::Detach(NODE* node) {
  if (!node) return;
  if (node == cursor) cursor = node->next;
  Chain(node->previous, node->next);
  node->previous = node->next = nullptr;
}

template<class T> int LIST<T>::MoveNodeUp(NODE* node) {
  if (!node || !node->previous) return 0;
  NODE* q = node->previous;
  NODE* after = node->next;
  Chain(q->previous, node);
  Chain(node, q);
  Chain(q, after);
  return 1;
}

// The chain is walked once (a walk over scattered nodes is what costs): it
// fills the scratch array, checks the count and finds the last node.
template<class T> int LIST<T>::SortWith(COMPARE cmp, unsigned flags, bool scratch) {
  if (!cmp) return 0;
  struct KEYED {
    unsigned key;
    NODE* node;
  };
  long n = count > 0 ? count : 0;
  unsigned off = flags & 0xFFFF;
  // The list's own integer comparator: (key, node) records sorted by key.
  bool keyed = scratch && n >= 2 && cmp == &SortInt4 && off + sizeof(int) <= sizeof(T);
  KEYED* keys = nullptr;
  NODE** nodes = nullptr;
  if (keyed) {
    keys = static_cast<KEYED*>(::operator new(sizeof(KEYED) * 2 * size_t(n), std::nothrow));
    keyed = keys != nullptr;
  }
  if (!keyed && scratch && n >= 2)
    nodes = static_cast<NODE**>(::operator new(sizeof(NODE*) * size_t(n), std::nothrow));

  long found = 0;
  NODE* last = nullptr;
  NODE* p = first;
  if (keys) {
    unsigned flip = (flags & 0x80000000u) ? 0x7FFFFFFFu : 0x80000000u;
    for (; p && found < n; last = p, p = p->next, ++found) {
      int v;
      std::memcpy(&v, reinterpret_cast<const char*>(&p->item) + off, sizeof v);
      keys[found].key = unsigned(v) ^ flip;
      keys[found].node = p;
    }
  } else if (nodes) {
    for (; p && found < n; last = p, p = p->next, ++found) nodes[found] = p;
  }
  for (; p; last = p, p = p->next) ++found;
  cursor = last;  // stays on this node wherever it ends up
  if (found != n || found != count) {  // a broken chain
    ::operator delete(static_cast<void*>(keys));
    ::operator delete(static_cast<void*>(nodes));
    return 0;
  }
  if (n < 2) return 1;

  if (keys) {
    NodesDetail::RadixSort(keys, keys + n, n);
    first = nullptr;
    NODE* tail = nullptr;
    for (long i = 0; i < n; ++i) {
      Chain(tail, keys[i].node);
      tail = keys[i].node;
    }
    tail->next = nullptr;
    ::operator delete(static_cast<void*>(keys));
  } else if (nodes) {
    NodesDetail::SortArray(nodes, n, [cmp, flags](const NODE* a, const NODE* b) {
      return cmp(b->item, a->item, flags) > 0;
    });
    first = nullptr;
    NODE* tail = nullptr;
    for (long i = 0; i < n; ++i) {
      Chain(tail, nodes[i]);
      tail = nodes[i];
    }
    tail->next = nullptr;
    ::operator delete(static_cast<void*>(nodes));
  } else {
    SortChain(cmp, flags);
  }
  return 1;
}

// Bottom-up merge sort on the next links, then the previous links are restored.
template<class T> void LIST<T>::SortChain(COMPARE cmp, unsigned flags) {
  NODE* head = first;
  if (!head) return;
  for (long width = 1;; width *= 2) {
    NODE* p = head;
    NODE* tail = nullptr;
    head = nullptr;
    long merges = 0;
    while (p) {
      ++merges;
      NODE* q = p;
      long ps = 0;
      while (ps < width && q) {
        ++ps;
        q = q->next;
      }
      long qs = width;
      while (ps > 0 || (qs > 0 && q)) {
        NODE* e;
        if (ps == 0) {
          e = q;
          q = q->next;
          --qs;
        } else if (qs == 0 || !q) {
          e = p;
          p = p->next;
          --ps;
        } else if (cmp(p->item, q->item, flags) > 0) {
          e = q;
          q = q->next;
          --qs;
        } else {
          e = p;
          p = p->next;
          --ps;
        }
        if (tail) tail->next = e;
        else head = e;
        tail = e;
      }
      p = q;
    }
    tail->next = nullptr;
    if (merges <= 1) break;
  }
  first = head;
  NODE* prev = nullptr;
  for (NODE* n = head; n; n = n->next) {
    n->previous = prev;
    prev = n;
  }
}

template<class T> int LIST<T>::SortInt4(const T& a, const T& b, unsigned flags) {
  unsigned off = flags & 0xFFFF;
  if (off + sizeof(int) > sizeof(T)) return 0;
  int x, y;
  std::memcpy(&x, reinterpret_cast<const char*>(&a) + off, sizeof x);
  std::memcpy(&y, reinterpret_cast<const char*>(&b) + off, sizeof y);
  int r = (x > y) - (x < y);
  return (flags & 0x80000000u) ? -r : r;
}

template<class T>
template<class U>
const char16_t* LIST<T>::TextAt(const U& item, unsigned flags) {
  unsigned off = flags & 0xFFFF;
  if (off + sizeof(const char16_t*) > sizeof(U)) return nullptr;
  const char16_t* p;
  std::memcpy(&p, reinterpret_cast<const char*>(&item) + off, sizeof p);
  return p;
}

template<class T> int LIST<T>::CompareUnits(const char16_t* a, const char16_t* b, bool fold) {
  static const char16_t none = 0;
  if (!a) a = &none;
  if (!b) b = &none;
  for (;; ++a, ++b) {
    int x = *a, y = *b;
    if (fold) {  // tolower is defined for byte values only
      if (x < 256) x = std::tolower(x);
      if (y < 256) y = std::tolower(y);
    }
    if (x != y) return x - y;
    if (!*a) return 0;
  }
}

template<class T> int LIST<T>::SortText(const T& a, const T& b, unsigned flags) {
  int r = CompareUnits(TextAt(a, flags), TextAt(b, flags), false);
  return (flags & 0x80000000u) ? -r : r;
}

template<class T> int LIST<T>::SortFolded(const T& a, const T& b, unsigned flags) {
  int r = CompareUnits(TextAt(a, flags), TextAt(b, flags), true);
  return (flags & 0x80000000u) ? -r : r;
}

template<class T> int LIST<T>::Serialize(SRLZ& s, unsigned options) {
  if (!s.TransferStamp(Tag4("LIST"))) return 0;
  if (s.IsWriting()) {
    int ids = (options & 1) ? counter : 0;
    int n = count;
    if (!s.TransferValue(options) || !s.TransferValue(ids) || !s.TransferValue(n)) return 0;
    NODE* p = first;
    for (int i = 0; i < n; ++i, p = p->next) {
      if (!p) return 0;
      if ((options & 1) && !s.TransferValue(p->uid)) return 0;
      if ((options & 2) && !s.TransferValue(p->remarks)) return 0;
      if (!NodesDetail::TransferItem(s, p->item)) return 0;
    }
    return 1;
  }
  Erase();
  unsigned stored = 0;
  int ids = 0, n = 0;
  if (!s.TransferValue(stored) || !s.TransferValue(ids) || !s.TransferValue(n)) return 0;
  NODE* tail = nullptr;
  for (int i = 0; i < n; ++i) {
    NODE* p = MakeNode(nullptr, -1);
    if (!p) return 0;
    bool ok = (!(stored & 1) || s.TransferValue(p->uid)) &&
              (!(stored & 2) || s.TransferValue(p->remarks)) &&
              NodesDetail::TransferItem(s, p->item);
    if (!ok) {
      DestroyNode(p);
      --count;
      --counter;
      cursor = nullptr;
      return 0;
    }
    Chain(tail, p);
    tail = p;
  }
  if (stored & 1) counter = ids;
  cursor = nullptr;
  return 1;
}

// ---------------------------------------------------------------------------

template<class T> class POOL {
public:
  T* data;     // null when empty
  long count;  // number of elements in data

  POOL() { Init(); }
  POOL(const POOL& other) {
    Init();
    Load(other.data, other.count);
  }
  ~POOL() { Free(); }
  POOL& operator=(const POOL& other) {
    if (&other != this) Load(other.data, other.count);
    return *this;
  }

  void Init() {
    data = nullptr;
    count = 0;
  }
  void Free() { delete[] data; }
  void Erase() {
    Free();
    Init();
  }

  T* Allocate(long n, int fill) {
    if (data && n != count) Erase();
    if (!data && n >= 0 && (unsigned long)n <= (unsigned long)Limit) {
      data = new (std::nothrow) T[size_t(n)];
      if (data) count = n;
    }
    if (fill >= 0) Fill(fill);
    return data;
  }
  POOL& Fill(int fill) {
    if (data) std::memset(static_cast<void*>(data), fill & 0xFF, sizeof(T) * size_t(count));
    return *this;
  }
  T* Load(const T* src, long n) {
    if (src == data && n == count) return data;
    if (src && Allocate(n, -1)) {
      if constexpr (std::is_trivially_copyable_v<T>) {
        if (n) std::memcpy(static_cast<void*>(data), src, sizeof(T) * size_t(n));
      } else {
        for (long i = 0; i < n; ++i) data[i] = src[i];
      }
    } else {
      Erase();
    }
    return data;
  }
  void SetAt(long index, const T& value) {
    if (index >= 0 && index < count) data[index] = value;
  }

  T* LayData() const { return data; }
  operator T*() const { return data; }
  long LayCount() const { return count; }
  long LaySize() const { return count * long(sizeof(T)); }
  int IsValid() const { return count > 0; }

  // "BYTe" or "DUAl", the 8-byte count, the elements' bytes.
  int Serialize(SRLZ& s)
    requires(std::is_same_v<T, char> || std::is_same_v<T, unsigned short>);

  // Most elements a pool can hold (its byte size must fit a signed long).
  static constexpr long Limit = long(0x7FFFFFFFFFFFFFFFL / long(sizeof(T)));
};

template<class T>
int POOL<T>::Serialize(SRLZ& s)
  requires(std::is_same_v<T, char> || std::is_same_v<T, unsigned short>)
{
  unsigned stamp = std::is_same_v<T, char> ? Tag4("BYTe") : Tag4("DUAl");
  if (!s.TransferStamp(stamp)) return 0;
  long n = count;
  if (!s.TransferValue(n)) return 0;
  if (!s.IsWriting()) {
    if (data && n != count) Erase();
    if (n < 0 || n > Limit) return 0;
    long room = NodesDetail::RoomOf(s);
    if (room >= 0 && n > room / long(sizeof(T))) return 0;  // more than the buffer holds
    if (!data && !Allocate(n, -1)) return 0;
  }
  if (n == 0) return 1;
  return s.Transfer(data, sizeof(T) * size_t(n)) ? 1 : 0;
}

// ---------------------------------------------------------------------------

template<class T> class VCTR {
public:
  T* items;  // null when there is no storage
  int count; // valid records at the front
  int size;  // records the storage holds

  VCTR() { Init(); }
  VCTR(const VCTR& other) {
    Init();
    Load(other.items, other.count);
  }
  ~VCTR() { Free(); }
  VCTR& operator=(const VCTR& other) {
    if (&other != this) Load(other.items, other.count);
    return *this;
  }

  void Init() {
    items = nullptr;
    count = size = 0;
  }
  void Free() { delete[] items; }
  void Erase() {
    Free();
    Init();
  }

  T* Allocate(int n) {
    if (items && n != size) Erase();
    if (!items && n >= 0) {
      items = new (std::nothrow) T[size_t(n)];
      if (items) size = n;
    }
    return items;
  }
  VCTR& Clear() {
    count = 0;
    return *this;
  }
  T* Load(const T* src, int n) {
    if (src && Allocate(n)) {
      count = 0;
      for (int i = 0; i < n; ++i, ++count) items[i] = src[i];
    } else {
      Erase();
    }
    return items;
  }
  T* LayItem(int index) const { return index >= 0 && index < count ? items + index : nullptr; }

  // "VCTR", the 4-byte count, each record's own record.
  int Serialize(SRLZ& s);

  // Most records a vector record may announce.
  static constexpr int Limit = 0xFFFFFF;
};

template<class T> int VCTR<T>::Serialize(SRLZ& s) {
  if (!s.TransferStamp(Tag4("VCTR"))) return 0;
  int n = count;
  if (!s.TransferValue(n)) return 0;
  if (!s.IsWriting()) {
    // Every record takes at least one byte: a count beyond the buffer is a lie.
    long room = NodesDetail::RoomOf(s);
    if (n < 0 || n > Limit || (room >= 0 && n > room)) return 0;
    if (!Allocate(n)) return 0;
  }
  int ok = 1;
  count = 0;
  for (int i = 0; i < n; ++i) {
    if (!items[i].Serialize(s)) ok = 0;
    ++count;
  }
  return ok;
}
