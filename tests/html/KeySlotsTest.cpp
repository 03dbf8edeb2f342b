// The element's numbered attribute set: random sequences of writes, loads
// and copies checked against a plain array of every slot, and writes with
// each allocation failing leave the set as it was.
#include <gtest/gtest.h>

#include <random>

#include "HtmlKit.h"
#include "html/KeySlots.h"
#include "AllocationFaults.h"

namespace {

// Every slot of the set against the plain array.
void ExpectSame(const KEY_SLOTS& set, ATOM* const (&plain)[HTML_KEY_SLOTS]) {
  unsigned count = 0;
  for (unsigned n = 0; n < HTML_KEY_SLOTS; ++n) {
    EXPECT_EQ(set[n], plain[n]) << "slot " << n;
    count += plain[n] != nullptr;
  }
  EXPECT_EQ(set.LayCount(), count);
  EXPECT_EQ(set.IsEmpty(), count == 0);
}

TEST(KeySlots, MatchesAPlainArrayOverRandomEdits) {
  AtomTable atoms;
  ATOM* values[] = {atoms(u"a"), atoms(u"b"), atoms(u"c"), atoms(u"")};
  std::mt19937 random(7);
  // Few slots in play keep the sets small and crowded, as elements are.
  for (unsigned spread : {3u, 8u, unsigned(HTML_KEY_SLOTS)}) {
    KEY_SLOTS set, copy;
    ATOM* plain[HTML_KEY_SLOTS] = {};
    for (int step = 0; step < 4000; ++step) {
      unsigned n = random() % spread, what = random() % 10;
      if (what < 6) {
        ATOM* v = random() % 3 ? values[random() % 4] : nullptr;
        set[n] = v;
        plain[n] = v;
      } else if (what < 7) {
        ATOM* load[HTML_KEY_SLOTS] = {};
        for (unsigned k = 0; k < spread; ++k)
          if (random() % 3 == 0) load[k] = values[random() % 4];
        ASSERT_EQ(set.Load(load), 1);
        std::copy(load, load + HTML_KEY_SLOTS, plain);
      } else if (what < 8) {
        ASSERT_EQ(copy.Assign(set), 1);
        ExpectSame(copy, plain);
      } else if (what < 9 && random() % 50 == 0) {
        set.Clear();
        std::fill(plain, plain + HTML_KEY_SLOTS, nullptr);
      } else {
        set[n] = set[(n + 1) % spread];  // one slot copied into another
        plain[n] = plain[(n + 1) % spread];
      }
      ExpectSame(set, plain);
      if (HasFailure()) return;
    }
  }
}

TEST(KeySlots, NumbersOutsideTheSetReadEmptyAndRefuseWrites) {
  AtomTable atoms;
  KEY_SLOTS set;
  EXPECT_EQ(set.Set(HTML_KEY_SLOTS, atoms(u"x")), 0);
  EXPECT_EQ(set.Set(31, atoms(u"x")), 0);
  EXPECT_EQ(set[HTML_KEY_SLOTS], nullptr);
  EXPECT_EQ(set[1000], nullptr);
  EXPECT_TRUE(set.IsEmpty());
  set[HTML_KEY_ID] = atoms(u"i");
  EXPECT_TRUE(set[HTML_KEY_ID]->item == u"i");  // read through the reference
}

TEST(KeySlots, AWriteThatFindsNoMemoryLeavesTheSetAsItWas) {
  AtomTable atoms;
  ATOM *a = atoms(u"a"), *b = atoms(u"b"), *c = atoms(u"c");
  // From one, two and four held slots, a new slot needs memory.
  for (unsigned held : {1u, 2u, 4u}) {
    SCOPED_TRACE(held);
    KEY_SLOTS set;
    ATOM* plain[HTML_KEY_SLOTS] = {};
    for (unsigned n = 0; n < held; ++n) set[2 * n + 1] = plain[2 * n + 1] = n % 2 ? a : b;
    long runs = RunWithEachAllocationFailing([&] { return set.Set(4, c) == 1; },
                                             [&](long, bool ok) {
                                               EXPECT_FALSE(ok);
                                               ExpectSame(set, plain);
                                             });
    EXPECT_GT(runs, 0);
    plain[4] = c;
    ExpectSame(set, plain);
  }
  ATOM* load[HTML_KEY_SLOTS] = {};
  load[3] = a;
  load[7] = b;
  KEY_SLOTS set;
  RunWithEachAllocationFailing([&] { return set.Load(load) == 1; },
                               [&](long, bool ok) {
                                 EXPECT_FALSE(ok);
                                 EXPECT_EQ(set[3], a);  // the first attribute still lands
                                 EXPECT_EQ(set[7], nullptr);
                               });
  EXPECT_EQ(set[7], b);
}

}  // namespace
