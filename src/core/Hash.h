// Chained hash table that interns texts: each distinct text is kept once, in
// a node with a use count; callers keep and compare node pointers. The bucket
// count is set when the table is configured and doubles whenever the table
// holds more than four nodes a bucket (a page interns every attribute value),
// so a bucket index is good only until the next insertion; a table with a
// limit drops the nodes nobody uses once its count passes the limit.
//
// Searching, inserting, removing and purging run under the table's recursive
// lock. Use counts change atomically and saturate at the 16-bit bounds. A
// holder that takes its first use of a node found by text should use
// HoldItem, which finds and takes the use under the lock, so that a purge on
// another thread cannot free the node in between.
//
// A table configured to keep its nodes together takes each node with its
// text from one arena of its own and gives them all back at once when it is
// freed (a page's names, interned while it is read and dropped with it):
// no heap allocation and no free per node. A node removed from such a table
// leaves its memory in the arena until then; its text is not to be changed
// in place (it owns no storage).
#pragma once
#include "core/Arena.h"
#include "core/Spawner.h"

template<class T> class HASH {
public:
  struct NODE {
    T item;
    short uses;          // holders of this node
    unsigned char marks; // bits the table's owner gives a meaning to; changed atomically
    unsigned long code;  // Codify(item)
    NODE* next;

    NODE(const T& text, unsigned long c) : item(text), uses(0), marks(0), code(c), next(nullptr) {}
    const T& LayItem() const { return item; }
    // One use less; returns the new use count (never below -32768).
    int Detach();
    // One use more; returns 1, or 0 (and changes nothing) when the count is
    // already 32767.
    int Attach();
    int LayUses() const { return __atomic_load_n(&uses, __ATOMIC_ACQUIRE); }
  };

  NODE** buckets;     // 2^log2Size chain heads; null until configured
  unsigned log2Size;  // 3..12 once configured, up to MaxLog2Size as it grows, else 0
  int count;          // nodes in the table
  int limit;          // purge threshold; 0 for none
  LOCK lock;
  bool together;      // the nodes live in store
  ARENA store{2048, true};

  HASH() { Init(); }
  ~HASH() { Free(); }
  HASH(const HASH&) = delete;
  HASH& operator=(const HASH&) = delete;

  void Init() {
    buckets = nullptr;
    log2Size = 0;
    count = 0;
    limit = 0;
    together = false;
  }
  int IsValid() const { return buckets != nullptr; }
  // Buckets for about n nodes; a limit above 0 purges unused nodes past it.
  // keepTogether: the nodes and their texts come from the table's arena.
  void Configure(int n, int limit, bool keepTogether = false);
  void Free();
  void Erase() {
    Free();
    Init();
  }

  // Finds the node of an equal text or inserts one; null without buckets or
  // when the insertion fails. The use count is not changed.
  NODE* GrantItem(const T& text);
  // As GrantItem, and takes one use of the node; null also when the node's
  // use count is full.
  NODE* HoldItem(const T& text);

  static unsigned long Codify(const T& text);
  unsigned CodeToIndex(unsigned long code) const;
  NODE* InsertNode(const T& text, long code, unsigned index);
  int RemoveNode(NODE* node, unsigned index);
  void Purge();

  // Nodes a bucket beyond which the table doubles, and its largest size.
  enum : unsigned { GrowthLoad = 4, MaxLog2Size = 20 };

private:
  // InsertNode with the lock already held.
  NODE* InsertHeld(const T& text, unsigned long code, unsigned index);
  void Grow();
  NODE* Find(const T& text, unsigned long code, unsigned index) const;
  // A node with a copy of text; null when out of memory.
  NODE* MakeNode(const T& text, unsigned long code);
  void DropNode(NODE* node);
};

extern template class HASH<TEXT<char>>;
extern template class HASH<TEXT<char16_t>>;
