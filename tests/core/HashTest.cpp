#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/Hash.h"
#include "core/Memory.h"

namespace {

typedef HASH<TEXT<char>> BYTES;
typedef HASH<TEXT<char16_t>> UNITS;

TEXT<char> T8(const std::string& s) { return TEXT<char>(s.data(), long(s.size())); }

template<class H> int CountNodes(const H& h) {
  int n = 0;
  for (long i = 0; i < (1L << h.log2Size); ++i)
    for (auto* node = h.buckets[i]; node; node = node->next) ++n;
  return n;
}

TEST(Hash, ConfigureChoosesThePowerOfTwoBuckets) {
  struct {
    int n;
    unsigned log2;
  } cases[] = {{1, 3}, {2, 3}, {8, 3}, {9, 4}, {32, 5}, {33, 6}, {64, 6}, {1000, 10}, {4096, 12}, {4097, 12}, {100000, 12}};
  for (auto c : cases) {
    BYTES h;
    h.Configure(c.n, 5);
    EXPECT_TRUE(h.IsValid()) << c.n;
    EXPECT_EQ(h.log2Size, c.log2) << c.n;
    EXPECT_EQ(h.limit, 5);
    EXPECT_EQ(h.count, 0);
    for (long i = 0; i < (1L << h.log2Size); ++i) EXPECT_EQ(h.buckets[i], nullptr);
  }
}

TEST(Hash, WithoutBucketsNothingIsGranted) {
  BYTES fresh;
  EXPECT_FALSE(fresh.IsValid());
  EXPECT_EQ(fresh.GrantItem(T8("x")), nullptr);
  EXPECT_EQ(fresh.HoldItem(T8("x")), nullptr);
  EXPECT_EQ(fresh.InsertNode(T8("x"), 0, 0), nullptr);
  for (int n : {0, -7}) {
    BYTES h;
    h.Configure(n, 10);
    EXPECT_FALSE(h.IsValid());
    EXPECT_EQ(h.GrantItem(T8("x")), nullptr);
  }
  BYTES negative;
  negative.Configure(8, -3);
  EXPECT_EQ(negative.limit, 0);
}

TEST(Hash, CodifyRotatesAndCombinesEachUnit) {
  EXPECT_EQ(BYTES::Codify(T8("")), 0ul);
  EXPECT_EQ(BYTES::Codify(T8("a")), 0x61ul);
  EXPECT_EQ(BYTES::Codify(T8("b")), 0x62ul);
  EXPECT_EQ(BYTES::Codify(T8("ab")), 0x672ul);
  EXPECT_EQ(BYTES::Codify(T8("\xE9")), 0xE9ul);  // bytes count unsigned
  EXPECT_EQ(UNITS::Codify(TEXT<char16_t>(u"\u20AC")), 0x20ACul);
  EXPECT_EQ(UNITS::Codify(TEXT<char16_t>(u"\u20ACa")), 0x20AC0ul ^ 0x61);
  // After 16 rotations of 4 bits the first unit is back at the low end.
  std::string s = "\x0F" + std::string(16, '\0');
  EXPECT_EQ(BYTES::Codify(T8(s)), 0x0Ful);
  std::string t = "\x0F" + std::string(15, '\0');
  EXPECT_EQ(BYTES::Codify(T8(t)), 0xF000000000000000ul);
}

TEST(Hash, CodeToIndexTakesTheTopBitsOfTheProduct) {
  BYTES h;
  h.Configure(64, 0);
  EXPECT_EQ(h.CodeToIndex(0), 0u);
  // 2^32 x 0x9E3779B97F4A7C15 = 0x7F4A7C1500000000 (mod 2^64): top 6 bits 011111.
  EXPECT_EQ(h.CodeToIndex(1ul << 32), 31u);
  h.Configure(4096, 0);
  EXPECT_EQ(h.CodeToIndex(1ul << 32), 0x7F4u);
  BYTES none;
  EXPECT_EQ(none.CodeToIndex(12345), 0u);
}

TEST(Hash, ShortTextsSpreadOverTheBuckets) {
  // Short names have small codes; they must not crowd into a few buckets.
  BYTES h;
  h.Configure(64, 0);
  std::vector<int> load(64);
  for (int i = 0; i < 6400; ++i) {
    std::string name = "n" + std::to_string(i);
    ++load[h.CodeToIndex(BYTES::Codify(T8(name)))];
  }
  for (int b = 0; b < 64; ++b) EXPECT_LT(load[b], 300) << "bucket " << b;
}

TEST(Hash, GrantInternsEqualTexts) {
  BYTES h;
  h.Configure(32, 0);
  auto* a = h.GrantItem(T8("alpha"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(h.GrantItem(T8("alpha")), a);
  auto* b = h.GrantItem(T8("alphb"));
  ASSERT_NE(b, nullptr);
  EXPECT_NE(b, a);
  EXPECT_EQ(h.count, 2);
  EXPECT_EQ(a->LayUses(), 0);  // granting does not take a use
  EXPECT_TRUE(a->LayItem() == T8("alpha"));
  EXPECT_EQ(a->code, BYTES::Codify(T8("alpha")));
  // Texts with embedded zeros are compared by length and units.
  auto* z1 = h.GrantItem(T8(std::string("a\0b", 3)));
  auto* z2 = h.GrantItem(T8(std::string("a\0c", 3)));
  auto* z3 = h.GrantItem(T8("a"));
  EXPECT_NE(z1, z2);
  EXPECT_NE(z1, z3);
  // The empty text is interned like any other, in bucket 0.
  auto* e = h.GrantItem(T8(""));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, 0ul);
  EXPECT_EQ(h.buckets[0], e);
  EXPECT_EQ(h.GrantItem(T8("")), e);
  EXPECT_EQ(CountNodes(h), h.count);
}

TEST(Hash, UnitTablesCompareWholeUnits) {
  UNITS h;
  h.Configure(8, 0);
  auto* a = h.GrantItem(TEXT<char16_t>(u"\u0141x"));
  auto* b = h.GrantItem(TEXT<char16_t>(u"\u0041x"));  // same low byte
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(h.GrantItem(TEXT<char16_t>(u"\u0141x")), a);
}

TEST(Hash, InsertionOverTheLimitPurgesUnusedNodes) {
  BYTES h;
  h.Configure(8, 2);
  auto* a = h.GrantItem(T8("a"));
  auto* b = h.HoldItem(T8("b"));
  auto* c = h.GrantItem(T8("c"));
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(h.count, 3);
  EXPECT_EQ(b->LayUses(), 1);
  auto* d = h.GrantItem(T8("d"));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(h.count, 2);
  EXPECT_EQ(CountNodes(h), 2);
  EXPECT_EQ(h.GrantItem(T8("b")), b);  // the held node stayed
  EXPECT_TRUE(b->LayItem() == T8("b"));
}

TEST(Hash, WithoutALimitNothingIsPurgedOnInsertion) {
  BYTES h;
  h.Configure(8, 0);
  for (int i = 0; i < 300; ++i) ASSERT_NE(h.GrantItem(T8(std::to_string(i))), nullptr);
  EXPECT_EQ(h.count, 300);
  EXPECT_EQ(CountNodes(h), 300);
}

// A table grows as it fills, so that a page interning many thousands of
// attribute values does not walk long chains; every node stays where a
// lookup finds it, and the nodes' addresses do not change.
TEST(Hash, BucketsDoubleAsTheTableFills) {
  UNITS h;
  h.Configure(5, 0);
  ASSERT_EQ(h.log2Size, 3u);
  std::vector<UNITS::NODE*> nodes;
  for (int i = 0; i < 20000; ++i) {
    std::string s = "page" + std::to_string(i) + ".html#s" + std::to_string(i % 97);
    nodes.push_back(h.GrantItem(TEXT<char16_t>(std::u16string(s.begin(), s.end()).c_str())));
    ASSERT_NE(nodes.back(), nullptr);
    ASSERT_LE(unsigned(h.count), unsigned(UNITS::GrowthLoad) << h.log2Size) << i;
  }
  EXPECT_EQ(h.count, 20000);
  EXPECT_EQ(CountNodes(h), 20000);
  EXPECT_GE(h.log2Size, 12u);
  size_t longest = 0;
  for (long i = 0; i < (1L << h.log2Size); ++i) {
    size_t n = 0;
    for (auto* node = h.buckets[i]; node; node = node->next) ++n;
    longest = std::max(longest, n);
  }
  EXPECT_LE(longest, 24u);
  for (int i = 0; i < 20000; ++i) {
    std::string s = "page" + std::to_string(i) + ".html#s" + std::to_string(i % 97);
    ASSERT_EQ(h.GrantItem(TEXT<char16_t>(std::u16string(s.begin(), s.end()).c_str())), nodes[size_t(i)]) << i;
  }
  EXPECT_EQ(h.count, 20000);
}

TEST(Hash, DetachedNodeStaysUntilAPurge) {
  BYTES h;
  h.Configure(8, 0);
  auto* n = h.HoldItem(T8("kept"));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->Detach(), 0);
  EXPECT_EQ(h.count, 1);
  EXPECT_EQ(h.GrantItem(T8("kept")), n);  // revived by a later grant
  h.Purge();
  EXPECT_EQ(h.count, 0);
  EXPECT_EQ(CountNodes(h), 0);
}

TEST(Hash, UseCountsSaturateInsteadOfWrapping) {
  BYTES h;
  h.Configure(8, 1);
  auto* n = h.GrantItem(T8("busy"));
  ASSERT_NE(n, nullptr);
  for (int i = 0; i < 32766; ++i) ASSERT_EQ(n->Attach(), 1);
  EXPECT_EQ(h.HoldItem(T8("busy")), n);  // the 32767th use
  EXPECT_EQ(n->LayUses(), 32767);
  EXPECT_EQ(n->Attach(), 0);
  EXPECT_EQ(h.HoldItem(T8("busy")), nullptr);
  EXPECT_EQ(n->LayUses(), 32767);
  // A full node is never purged.
  h.GrantItem(T8("x"));
  h.GrantItem(T8("y"));
  EXPECT_EQ(h.GrantItem(T8("busy")), n);
  EXPECT_EQ(n->Detach(), 32766);

  auto* m = h.GrantItem(T8("over-released"));
  ASSERT_NE(m, nullptr);
  m->uses = -32767;
  EXPECT_EQ(m->Detach(), -32768);
  EXPECT_EQ(m->Detach(), -32768);
}

TEST(Hash, RemoveNodeNeedsTheBucketThatHoldsIt) {
  BYTES h;
  h.Configure(8, 0);
  auto* n = h.GrantItem(T8("node"));
  ASSERT_NE(n, nullptr);
  unsigned index = h.CodeToIndex(n->code);
  EXPECT_EQ(h.RemoveNode(n, (index + 1) % 8), 0);
  EXPECT_EQ(h.RemoveNode(n, 8), 0);
  EXPECT_EQ(h.RemoveNode(nullptr, index), 0);
  EXPECT_EQ(h.count, 1);
  EXPECT_EQ(h.InsertNode(T8("other"), 0, 8), nullptr);
  EXPECT_EQ(h.count, 1);
  EXPECT_EQ(h.RemoveNode(n, index), 1);
  EXPECT_EQ(h.count, 0);
  EXPECT_EQ(h.buckets[index], nullptr);
}

TEST(Hash, FreeAndReconfigure) {
  BYTES h;
  h.Configure(16, 0);
  for (int i = 0; i < 50; ++i) h.GrantItem(T8("t" + std::to_string(i)));
  h.Configure(8, 3);  // drops everything and starts afresh
  EXPECT_EQ(h.count, 0);
  EXPECT_EQ(h.log2Size, 3u);
  EXPECT_EQ(h.limit, 3);
  ASSERT_NE(h.GrantItem(T8("t1")), nullptr);
  h.Erase();
  EXPECT_FALSE(h.IsValid());
  EXPECT_EQ(h.count, 0);
  EXPECT_EQ(h.limit, 0);
  EXPECT_EQ(h.GrantItem(T8("t1")), nullptr);
  h.Free();  // nothing to free
}

// Eight threads granting the same texts in different orders get one node per text.
TEST(Hash, ConcurrentGrantsInternEachTextOnce) {
  BYTES h;
  h.Configure(16, 0);
  const int texts = 400;
  std::vector<std::vector<BYTES::NODE*>> got(8, std::vector<BYTES::NODE*>(texts));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::vector<int> order(texts);
      for (int i = 0; i < texts; ++i) order[i] = i;
      std::shuffle(order.begin(), order.end(), std::mt19937(t));
      for (int i : order) got[t][i] = h.GrantItem(T8("text-" + std::to_string(i)));
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(h.count, texts);
  EXPECT_EQ(CountNodes(h), texts);
  for (int i = 0; i < texts; ++i) {
    ASSERT_NE(got[0][i], nullptr);
    for (int t = 1; t < 8; ++t) EXPECT_EQ(got[t][i], got[0][i]);
  }
}

// Insert, find, release and purge from eight threads on a table with a limit:
// held nodes survive every purge, and the counts add up at the end.
TEST(Hash, ConcurrentHoldReleaseAndPurge) {
  BYTES h;
  h.Configure(16, 60);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(t * 7919 + 1);
      std::vector<std::pair<BYTES::NODE*, std::string>> held;
      for (int i = 0; i < 4000; ++i) {
        std::string s = "addr/" + std::to_string(rng() % 300);
        BYTES::NODE* n = h.HoldItem(T8(s));
        if (!n || !(n->LayItem() == T8(s))) {
          ++failures;
          continue;
        }
        held.emplace_back(n, s);
        if (held.size() > 6 || rng() % 3 == 0) {
          size_t k = rng() % held.size();
          // A held node is still the same text.
          if (!(held[k].first->LayItem() == T8(held[k].second))) ++failures;
          held[k].first->Detach();
          held.erase(held.begin() + long(k));
        }
        if (rng() % 50 == 0) h.Purge();
      }
      for (auto& p : held) p.first->Detach();
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(CountNodes(h), h.count);
  std::set<std::string> distinct;
  for (long i = 0; i < (1L << h.log2Size); ++i)
    for (auto* n = h.buckets[i]; n; n = n->next) {
      EXPECT_EQ(n->LayUses(), 0);
      distinct.insert(std::string(n->item.data, size_t(n->item.count)));
    }
  EXPECT_EQ(int(distinct.size()), h.count);  // no text twice
  h.Purge();
  EXPECT_EQ(h.count, 0);
  EXPECT_EQ(CountNodes(h), 0);
}

// Allocations the calling thread makes while f runs.
template<class F> long AllocationsOf(F f) {
  FailAllocationAfter(1L << 40);  // armed only to count
  f();
  long made = AllocationCount();
  FailAllocationAfter(0);
  return made;
}

std::string Numbered(int i) { return "v" + std::to_string(i * 7919) + std::string(size_t(i % 23), 'x'); }

// A table kept together interns as a table of single nodes does, with every
// text whole and terminated and every node where it was as the buckets
// double; its nodes cost a few arena blocks, not an allocation each.
TEST(Hash, KeptTogetherTableInternsWithFewAllocations) {
  struct {
    bool together;
    long least, most;  // allocations for 2000 distinct texts
  } cases[] = {{false, 4000, 4100}, {true, 1, 24}};
  std::vector<TEXT<char>> texts;
  for (int i = 0; i < 2000; ++i) texts.push_back(T8(Numbered(i)));
  for (auto c : cases) {
    BYTES h;
    h.Configure(5, 0, c.together);
    std::vector<BYTES::NODE*> nodes(texts.size());
    long made = AllocationsOf([&] {
      for (size_t i = 0; i < texts.size(); ++i) nodes[i] = h.GrantItem(texts[i]);
    });
    EXPECT_GE(made, c.least) << c.together;
    EXPECT_LE(made, c.most) << c.together;
    auto* empty = h.GrantItem(T8(""));
    auto* zero = h.GrantItem(T8(std::string("a\0b", 3)));
    ASSERT_TRUE(empty && zero);
    EXPECT_EQ(empty->item.count, 0);
    EXPECT_EQ(empty->item.data[0], 0);
    EXPECT_EQ(zero->item.count, 3);
    EXPECT_EQ(h.count, 2002);
    EXPECT_EQ(CountNodes(h), 2002);
    for (size_t i = 0; i < texts.size(); ++i) {
      ASSERT_EQ(h.GrantItem(texts[i]), nodes[i]) << i;
      ASSERT_TRUE(nodes[i]->LayItem() == texts[i]) << i;
      ASSERT_EQ(nodes[i]->item.data[texts[i].count], 0);
    }
  }
}

// Removal, a purge past the limit and a new configuration work on a table
// kept together as on any other; freed, it starts afresh.
TEST(Hash, KeptTogetherTableRemovesPurgesAndStartsAfresh) {
  BYTES h;
  h.Configure(8, 3, true);
  auto* a = h.GrantItem(T8("a"));
  auto* b = h.HoldItem(T8("b"));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(h.RemoveNode(a, h.CodeToIndex(a->code)), 1);
  EXPECT_EQ(h.count, 1);
  for (const char* t : {"c", "d", "e", "f"}) ASSERT_NE(h.GrantItem(T8(t)), nullptr);
  EXPECT_LE(h.count, 4);  // the unused ones were purged past the limit
  EXPECT_EQ(h.GrantItem(T8("b")), b);
  EXPECT_EQ(CountNodes(h), h.count);
  h.Configure(8, 0);  // a table of single nodes again
  EXPECT_FALSE(h.together);
  EXPECT_EQ(h.count, 0);
  EXPECT_EQ(h.store.LaySize(), 0u);
  ASSERT_NE(h.GrantItem(T8("b")), nullptr);
  h.Configure(8, 0, true);
  ASSERT_NE(h.GrantItem(T8("b")), nullptr);
  EXPECT_GT(h.store.LaySize(), 0u);
  h.Erase();
  EXPECT_FALSE(h.together);
  EXPECT_EQ(h.store.LaySize(), 0u);
}

// Out of memory at any allocation, a table kept together grants a whole node
// or none, and grants every text once memory returns.
TEST(Hash, KeptTogetherTableFailsCleanlyAndRecovers) {
  std::vector<TEXT<char16_t>> texts;
  for (int i = 0; i < 300; ++i) {
    std::string s = Numbered(i);
    texts.emplace_back(std::u16string(s.begin(), s.end()).c_str());
  }
  UNITS whole;
  whole.Configure(5, 0, true);
  long total = AllocationsOf([&] {
    for (const auto& text : texts) whole.GrantItem(text);
  });
  ASSERT_GT(total, 2);
  for (long n = 1; n <= total; ++n) {  // each allocation fails in turn
    UNITS h;
    h.Configure(5, 0, true);
    FailAllocationAfter(n);
    int granted = 0, whole = 0;
    for (const auto& text : texts)
      if (auto* node = h.GrantItem(text)) {
        ++granted;
        whole += node->LayItem() == text;
      }
    int struck = AllocationFailed();
    FailAllocationAfter(0);
    EXPECT_TRUE(struck) << n;
    EXPECT_EQ(whole, granted) << n;
    EXPECT_EQ(h.count, granted) << n;
    for (const auto& text : texts) {
      auto* node = h.GrantItem(text);
      ASSERT_NE(node, nullptr) << n;
      ASSERT_TRUE(node->LayItem() == text);
    }
    EXPECT_EQ(h.count, 300) << n;
    EXPECT_EQ(CountNodes(h), 300) << n;
  }
}

}  // namespace
