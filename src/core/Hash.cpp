// Chained hash tables of texts.
#include "core/Hash.h"
#include <cstring>
#include <new>
#include <type_traits>

// Keeps one node per distinct text looked up through GrantItem, in chains hanging from a
// power-of-two array of buckets. A lookup turns the text into a 64-bit code, the code into a
// bucket index, and searches that chain; a miss inserts a new node at its head. Buckets, chains
// and the node count change under the lock, while use counts change atomically without it.
// Configure has to create the buckets first, since lookups give null without them. Inserting can
// purge unused nodes or double the buckets.
template<class T> int HASH<T>::NODE::Detach() {
  short now = __atomic_load_n(&uses, __ATOMIC_RELAXED);
  for (;;) {
    // The count stops at the lowest short instead of wrapping to a large positive one.
    if (now == -32768) return now;
    if (__atomic_compare_exchange_n(&uses, &now, short(now - 1), true, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED))
      return now - 1;
  }
}

// Returns 0 and leaves the count alone when it is full. A failed exchange reloads now, so the
// limit is tested again on each round.
template<class T> int HASH<T>::NODE::Attach() {
  short now = __atomic_load_n(&uses, __ATOMIC_RELAXED);
  for (;;) {
    if (now == 32767) return 0;
    if (__atomic_compare_exchange_n(&uses, &now, short(now + 1), true, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED))
      return 1;
  }
}

// Drops the present contents, then sizes the buckets for about n texts, rounded up to a power of
// two between 8 and 4096: n = 100 gives 7 bits and 128 buckets. With n of 0 or less no new buckets
// are made and only the limit is set.
template<class T> void HASH<T>::Configure(int n, int newLimit, bool keepTogether) {
  if (!lock.On()) return;
  if (buckets) Erase();
  if (n > 0) {
    unsigned bits = 0;
    for (unsigned v = unsigned(n - 1); v; v >>= 1) ++bits;
    if (bits < 3) bits = 3;
    if (bits > 12) bits = 12;
    unsigned size = 1u << bits;
    NODE** heads = new NODE*[size];
    if (heads) {
      for (unsigned i = 0; i < size; ++i) heads[i] = nullptr;
      buckets = heads;
      log2Size = bits;
      together = keepTogether;
    }
  }
  limit = newLimit < 0 ? 0 : newLimit;
  lock.Off();
}

template<class T> typename HASH<T>::NODE* HASH<T>::MakeNode(const T& text, unsigned long code) {
  if (!together) {
    NODE* node = new NODE(text, code);
    if (node && node->item.count != text.count) {  // the copy ran out of memory
      delete node;
      node = nullptr;
    }
    return node;
  }
  typedef std::remove_reference_t<decltype(text.data[0])> UNIT;
  // Checked before the count enters the size calculation below.
  if (text.count < 0 || text.count > T::Limit) return nullptr;
  // Rounds the node's size up so that the units behind it are properly aligned; the allocation
  // adds one unit for the closing zero.
  const size_t head = (sizeof(NODE) + alignof(UNIT) - 1) & ~(alignof(UNIT) - 1);
  void* room = store.Allocate(head + size_t(text.count + 1) * sizeof(UNIT), alignof(NODE));
  if (!room) return nullptr;
  NODE* node = new (room) NODE(T(), code);
  // The text borrows the room behind the node: without a capacity of its
  // own it frees nothing, the arena holding it.
  UNIT* units = reinterpret_cast<UNIT*>(static_cast<char*>(room) + head);
  if (text.count) memcpy(units, text.data, size_t(text.count) * sizeof(UNIT));
  units[text.count] = 0;
  node->item.data = units;
  node->item.count = text.count;
  return node;
}

// Ends a node's life; a node kept together leaves its memory to the arena.
template<class T> void HASH<T>::DropNode(NODE* node) {
  if (together)
    node->~NODE();
  else
    delete node;
}

// Destroys all nodes, even those still in use, so pointers to them end here. The nodes go before
// store.Free because they may lie in that memory, and together is reset last because DropNode
// depends on it.
template<class T> void HASH<T>::Free() {
  if (!lock.On()) return;
  if (!buckets) {
    lock.Off();
    return;
  }
  for (long i = (1L << log2Size) - 1; i >= 0; --i) {
    NODE* node = buckets[i];
    while (node) {
      NODE* next = node->next;
      DropNode(node);
      node = next;
    }
    buckets[i] = nullptr;
  }
  delete[] buckets;
  buckets = nullptr;
  log2Size = 0;
  count = 0;
  store.Free();
  together = false;
  lock.Off();
}

// Rotates the code left by 4 bits and mixes in each unit: "ab" gives 0x61, then 0x610 ^ 0x62 =
// 0x672. Units are made unsigned so that a negative char does not set all the high bits.
template<class T> unsigned long HASH<T>::Codify(const T& text) {
  typedef std::make_unsigned_t<std::remove_cv_t<std::remove_reference_t<decltype(text.data[0])>>> UNIT;
  unsigned long code = 0;
  for (long i = 0; i < text.count; ++i) code = ((code << 4) | (code >> 60)) ^ UNIT(text.data[i]);
  return code;
}

template<class T> unsigned HASH<T>::CodeToIndex(unsigned long code) const {
  // Without this the shift below would be by 64, which is undefined.
  if (log2Size == 0) return 0;
  // The 64-bit golden-ratio multiplier: with the 32-bit one every code below
  // 2^20 (short names) landed in bucket 0.
  return unsigned((code * 0x9E3779B97F4A7C15ul) >> (64 - log2Size));
}

// The caller holds the lock and passes a valid index. The code and length are compared first, so
// memcmp runs only on likely matches.
template<class T> typename HASH<T>::NODE* HASH<T>::Find(const T& text, unsigned long code, unsigned index) const {
  for (NODE* node = buckets[index]; node; node = node->next)
    if (node->code == code && node->item.count == text.count &&
        !memcmp(node->item.data, text.data, size_t(text.count) * sizeof(text.data[0])))
      return node;
  return nullptr;
}

// Finds the text or adds it, without taking a use. A node with no uses can vanish in a later
// Purge; use HoldItem to keep it.
template<class T> typename HASH<T>::NODE* HASH<T>::GrantItem(const T& text) {
  unsigned long code = Codify(text);
  if (!lock.On()) return nullptr;
  NODE* node = nullptr;
  if (buckets) {
    unsigned index = CodeToIndex(code);
    node = Find(text, code, index);
    if (!node) node = InsertHeld(text, code, index);
  }
  lock.Off();
  return node;
}

// The lock is held across both steps, so no other thread's insertion can purge the node before
// Attach. GrantItem takes it again, so the lock must admit the same thread twice.
template<class T> typename HASH<T>::NODE* HASH<T>::HoldItem(const T& text) {
  if (!lock.On()) return nullptr;
  NODE* node = GrantItem(text);
  if (node && !node->Attach()) node = nullptr;
  lock.Off();
  return node;
}

// Does not look for an existing node: inserting a text twice makes two, and Find meets the newer
// one first. The index must belong to the code at the present table size, as Grow changes it.
template<class T> typename HASH<T>::NODE* HASH<T>::InsertNode(const T& text, long code, unsigned index) {
  if (!lock.On()) return nullptr;
  NODE* node = InsertHeld(text, (unsigned long)code, index);
  lock.Off();
  return node;
}

template<class T> typename HASH<T>::NODE* HASH<T>::InsertHeld(const T& text, unsigned long code, unsigned index) {
  if (!buckets || index >= (1u << log2Size)) return nullptr;
  // Purging comes before the new node exists, so it cannot be dropped itself. With a limit of 100,
  // the insertion that finds 101 nodes purges; a limit of 0 turns this off, and nodes in use may
  // exceed it.
  if (limit && count > limit) Purge();
  NODE* node = MakeNode(text, code);
  if (node) {
    node->next = buckets[index];
    buckets[index] = node;
    ++count;
    if (unsigned(count) > (unsigned(GrowthLoad) << log2Size) && log2Size < MaxLog2Size) Grow();
  }
  return node;
}

// Doubles the buckets and moves every node to its bucket by its kept code;
// without memory for them the table stays as it is.
template<class T> void HASH<T>::Grow() {
  const unsigned bits = log2Size + 1, size = 1u << bits;
  NODE** heads = new NODE*[size];
  if (!heads) return;
  for (unsigned i = 0; i < size; ++i) heads[i] = nullptr;
  for (unsigned i = 0, old = 1u << log2Size; i < old; ++i)
    while (NODE* node = buckets[i]) {
      buckets[i] = node->next;
      // Same formula as CodeToIndex, but with the new bit count, since log2Size still describes
      // the old array. One more top bit is used, so nodes of bucket 5 go to 10 or 11. Nodes are
      // relinked, not copied, and pointers to them stay valid.
      unsigned to = unsigned((node->code * 0x9E3779B97F4A7C15ul) >> (64 - bits));
      node->next = heads[to];
      heads[to] = node;
    }
  delete[] buckets;
  buckets = heads;
  log2Size = bits;
}

// Removes the node whatever its use count. Returns 0 if it is not in the given bucket, as with an
// index computed before a Grow.
template<class T> int HASH<T>::RemoveNode(NODE* node, unsigned index) {
  if (!lock.On()) return 0;
  int done = 0;
  if (node && buckets && index < (1u << log2Size)) {
    // link points at the pointer that leads to the node, so the chain's head needs no special
    // case.
    for (NODE** link = &buckets[index]; *link; link = &(*link)->next) {
      if (*link == node) {
        *link = node->next;
        DropNode(node);
        --count;
        done = 1;
        break;
      }
    }
  }
  lock.Off();
  return done;
}

// Unlinks every node without a use, from the last bucket to the first.
template<class T> void HASH<T>::Purge() {
  if (!lock.On()) return;
  if (buckets) {
    for (long i = (1L << log2Size) - 1; i >= 0; --i) {
      NODE** link = &buckets[i];
      while (NODE* node = *link) {
        // Only a count of exactly 0 qualifies; the link then stays put, as it already leads to the
        // next node.
        if (node->LayUses() == 0) {
          *link = node->next;
          DropNode(node);
          --count;
        } else {
          link = &node->next;
        }
      }
    }
  }
  lock.Off();
}

// The bodies live in this source file, so another text type needs its own line here to link.
template class HASH<TEXT<char>>;
template class HASH<TEXT<char16_t>>;
