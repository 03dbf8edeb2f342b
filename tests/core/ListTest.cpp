/*
 * Checks the doubly linked list template LIST: where nodes go, how the shared cursor and the uid
 * counter change, how sorting relinks nodes, and how a list is written to and read from a byte
 * buffer. Tests build a list, act on it, then compare what a fresh walk finds with literal values;
 * ExpectWellFormed adds a check of the links and the count. Sort tests go through SortAndCheck,
 * record tests through Write and Read. Appending moves the cursor to the new node, so tests that
 * need another starting cursor must set it first.
 */
#include "core/Nodes.h"
#include "core/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using IntList = LIST<int>;

// AppendItem copies from the address it gets, so pointing at the loop variable is enough. The
// nodes get uids 1, 2, 3 and so on, the counter ends at the number of values, and tests rely on
// the cursor being on the last node.
IntList Make(std::initializer_list<int> values) {
  IntList l;
  for (int v : values) l.AppendItem(&v);
  return l;
}

// Walks with its own iterator. SortAndCheck inspects the cursor after calling this, so the walk
// must leave the cursor where it was.
std::vector<int> Values(const IntList& l) {
  std::vector<int> out;
  for (IntList::ITER it = l.Top(); it; ++it) out.push_back(*it);
  return out;
}

std::vector<unsigned> Uids(const IntList& l) {
  std::vector<unsigned> out;
  for (IntList::ITER it = l.Top(); it; ++it) out.push_back(it.Uid());
  return out;
}

// The chain is well formed: previous links mirror next links and count matches.
template<class T> void ExpectWellFormed(const LIST<T>& l) {
  int n = 0;
  const typename LIST<T>::NODE* prev = nullptr;
  for (const typename LIST<T>::NODE* p = l.first; p; p = p->next, ++n) {
    // ASSERT_EQ returns from this helper only, which is why it must be void; the calling test
    // carries on. Stopping here also avoids following a chain already known to be bad.
    ASSERT_EQ(p->previous, prev) << "at index " << n;
    prev = p;
  }
  EXPECT_EQ(n, l.count);
}

TEST(List, InsertPositions) {
  // pos from 0 up is an index, and one at or beyond the count appends. Of the negative values, -3
  // means before the cursor and -4 after it; -1, -7, and -3 or -4 without a cursor append.
  struct Case {
    const char* name;
    std::vector<int> start;
    int cursorIndex;  // -1: no cursor
    int pos;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"front of empty", {}, -1, 0, {9}},
      {"front", {1, 2, 3}, -1, 0, {9, 1, 2, 3}},
      {"index 1", {1, 2, 3}, -1, 1, {1, 9, 2, 3}},
      {"index past the end appends", {1, 2, 3}, -1, 5, {1, 2, 3, 9}},
      {"index equal to count appends", {1, 2, 3}, -1, 3, {1, 2, 3, 9}},
      {"-1 appends", {1, 2, 3}, 0, -1, {1, 2, 3, 9}},
      {"-7 appends", {1, 2, 3}, 0, -7, {1, 2, 3, 9}},
      {"-3 without cursor appends", {1, 2, 3}, -1, -3, {1, 2, 3, 9}},
      {"-4 without cursor appends", {1, 2, 3}, -1, -4, {1, 2, 3, 9}},
      {"-3 before the cursor", {1, 2, 3}, 1, -3, {1, 9, 2, 3}},
      {"-3 before the first", {1, 2, 3}, 0, -3, {9, 1, 2, 3}},
      {"-4 after the cursor", {1, 2, 3}, 1, -4, {1, 2, 9, 3}},
      {"-4 after the last", {1, 2, 3}, 2, -4, {1, 2, 3, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IntList l;
    for (int v : c.start) l.AppendItem(&v);
    // The explicit null matters because AppendItem left the cursor on the last node. Without it,
    // "-3 without cursor" would insert before that node and give 1, 2, 9, 3 instead of appending.
    l.cursor = c.cursorIndex >= 0 ? l.GetNodeAt(c.cursorIndex) : nullptr;
    int nine = 9;
    IntList::ITER it = l.InsertItem(&nine, c.pos);
    ASSERT_TRUE(it);
    EXPECT_EQ(*it, 9);
    EXPECT_EQ(l.cursor, it.node) << "the new node becomes the cursor";
    EXPECT_EQ(Values(l), c.expected);
    ExpectWellFormed(l);
  }
}

TEST(List, NullItemMakesZeroedDefault) {
  IntList l;
  // With no source item the node is still made and linked, holding a zeroed value, so the list has
  // one item and not none.
  IntList::ITER it = l.InsertItem(nullptr, 0);
  ASSERT_TRUE(it);
  EXPECT_EQ(*it, 0);
  EXPECT_EQ(l.LayItemCount(), 1);
}

TEST(List, EffValFallsBackOnNull) {
  const char16_t* none = nullptr;
  const char16_t* some = u"x";
  // The fallback is compared by content, since two equal literals need not share an address. The
  // non-null case below compares pointers: the very same one must come back.
  EXPECT_EQ(EffVal(none, u"fallback"), std::u16string(u"fallback"));
  EXPECT_EQ(EffVal(some, u"fallback"), some);
}

TEST(List, UidsComeFromTheCounterAndNeverRepeat) {
  IntList l;
  int v = 5;
  IntList::ITER a = l.AppendItem(&v);
  EXPECT_EQ(a.Uid(), 1u);
  // Removing the only node empties the list but does not wind the counter back: the first node had
  // uid 1, the next gets 2 although the list is empty in between. Only Erase starts again at 1.
  l.RemoveItem(a);
  EXPECT_FALSE(l.IsValid());
  IntList::ITER b = l.AppendItem(&v);
  EXPECT_EQ(b.Uid(), 2u);
  EXPECT_EQ(l.counter, 2);
  EXPECT_EQ(b.Remarks(), 0u);
  b.SetRemarks(0x80);
  // The unsigned argument selects the lookup by uid, not by index: this list has one node, at
  // index 0, with uid 2.
  EXPECT_EQ(l.FindItem(2u).Remarks(), 0x80u);
  l.Erase();
  EXPECT_EQ(l.AppendItem(&v).Uid(), 1u) << "Erase restarts the counter";
}

TEST(List, CursorWalk) {
  IntList l = Make({1, 2, 3});
  // Clears the cursor that Make left on the last node, so the walk starts from nothing.
  l.cursor = nullptr;
  EXPECT_EQ(l.PreviousItem(), nullptr) << "stays null without a cursor";
  EXPECT_EQ(l.cursor, nullptr);
  // Without a cursor the two directions differ: PreviousItem stays null, while NextItem starts at
  // the first node. A loop that calls NextItem again after it returned null would therefore begin
  // a second round.
  ASSERT_NE(l.NextItem(), nullptr);
  EXPECT_EQ(l.cursor, l.first) << "NextItem without a cursor gives the first";
  EXPECT_EQ(*l.NextItem(), 2);
  EXPECT_EQ(*l.NextItem(), 3);
  // Stepping past the end returns null and clears the cursor too, so LastItem is needed to get
  // back in before walking backwards.
  EXPECT_EQ(l.NextItem(), nullptr);
  EXPECT_EQ(l.cursor, nullptr);
  EXPECT_EQ(*l.LastItem(), 3);
  EXPECT_EQ(*l.PreviousItem(), 2);
  EXPECT_EQ(*l.FirstItem(), 1);
  EXPECT_EQ(l.PreviousItem(), nullptr);

  IntList empty;
  EXPECT_EQ(empty.FirstItem(), nullptr);
  EXPECT_EQ(empty.LastItem(), nullptr);
  EXPECT_EQ(empty.NextItem(), nullptr);
  EXPECT_FALSE(empty.Bottom());
}

TEST(List, Lookups) {
  IntList l = Make({10, 20, 30, 20});
  IntList::NODE* third = l.first->next->next;

  // GetNodeAt moves the cursor when it succeeds, so it is cleared first to show that the two
  // failing indexes, -1 and 4 in a list of four, leave it untouched.
  l.cursor = nullptr;
  EXPECT_EQ(l.GetNodeAt(-1), nullptr);
  EXPECT_EQ(l.GetNodeAt(4), nullptr);
  EXPECT_EQ(l.cursor, nullptr) << "a failed lookup leaves the cursor";
  EXPECT_EQ(l.GetNodeAt(2), third);
  EXPECT_EQ(l.cursor, third);

  EXPECT_EQ(l.Bottom().node, l.first->next->next->next);
  EXPECT_EQ(l.cursor, third) << "Bottom leaves the cursor";

  // Lookup by uid: in a freshly made list uid 3 is the node at index 2. A hit moves the cursor and
  // a miss, as with 99, leaves it.
  EXPECT_EQ(l.GetNodeBy(3u), third);
  EXPECT_EQ(l.GetNodeBy(1u), l.first);
  EXPECT_EQ(l.cursor, l.first);
  EXPECT_EQ(l.GetNodeBy(99u), nullptr);
  EXPECT_EQ(l.cursor, l.first);

  // Starts at a value no lookup here can give, so that a later 1 or -1 proves the call wrote the
  // index.
  int index = 7;
  int twenty = 20;
  IntList::NODE* found = l.GetNodeAs(&twenty, &index);
  // 20 stands at index 1 and index 3; the search by value stops at the first.
  EXPECT_EQ(found, l.first->next) << "the first equal item";
  EXPECT_EQ(index, 1);
  int missing = 99;
  EXPECT_EQ(l.GetNodeAs(&missing, &index), nullptr);
  EXPECT_EQ(index, -1);
  index = 7;
  EXPECT_EQ(l.GetNodeAs(nullptr, &index), nullptr);
  EXPECT_EQ(index, -1);

  // By address: an equal value elsewhere is not that item.
  int* item = &third->item;
  EXPECT_EQ(l.GetNodeOf(item, &index), third);
  EXPECT_EQ(index, 2);
  // The local variable equals two stored items but lives at another address, so the search by
  // address finds nothing and sets the index to -1.
  EXPECT_EQ(l.GetNodeOf(&twenty, &index), nullptr);
  EXPECT_EQ(index, -1);
  // A pointer argument selects the search by address; the cast picks that overload of FindItem.
  EXPECT_EQ(l.FindItem(static_cast<const int*>(item)).node, third);
  EXPECT_EQ(l.FindItemAt(3).node, l.Bottom().node);
}

TEST(List, GrantKeepsMostRecentFirstWithinLimit) {
  LIST<std::string> l;
  const std::string texts[] = {"a", "b", "c", "d"};
  // Each new text goes to the front and the limit trims from the back: after c the list is c, b,
  // a; adding d makes four, so a is removed and d, c, b remain.
  for (const std::string& t : texts) ASSERT_TRUE(l.GrantItem(&t, 0, 3));
  ASSERT_EQ(l.count, 3);
  std::vector<std::string> got;
  for (auto it = l.Top(); it; ++it) got.push_back(*it);
  EXPECT_EQ(got, (std::vector<std::string>{"d", "c", "b"}));
  // Trimming the old last node moves the cursor to its predecessor, so after a trimming grant the
  // cursor is not on the item just granted.
  EXPECT_EQ(l.cursor, l.Bottom().node) << "the cursor rests on the new last node";
  ExpectWellFormed(l);

  // Granting a present text at the front moves it, keeping node and uid.
  std::string* bItem = l.Bottom();
  unsigned bUid = l.Bottom().Uid();
  std::string b = "b";
  auto it = l.GrantItem(&b, 0, 3);
  // The same address and uid show that the node was relinked. A remove and insert would give the
  // right order too, but would break pointers held by callers and use up a uid.
  EXPECT_EQ(static_cast<std::string*>(it), bItem);
  EXPECT_EQ(it.Uid(), bUid);
  EXPECT_EQ(l.count, 3);
  got.clear();
  for (auto i = l.Top(); i; ++i) got.push_back(*i);
  EXPECT_EQ(got, (std::vector<std::string>{"b", "d", "c"}));
  ExpectWellFormed(l);
}

TEST(List, GrantWithMinusOneNeitherMovesNorCopies) {
  IntList l = Make({1, 2, 3});
  int* before = &l.first->next->item;
  int counter = l.counter;
  int two = 2;
  // Position -1 on a present item just finds it: the address, the order and the counter stay as
  // they were, so no node was made even for a moment.
  IntList::ITER it = l.GrantItem(&two, -1, 0);
  EXPECT_EQ(static_cast<int*>(it), before);
  EXPECT_EQ(l.counter, counter);
  EXPECT_EQ(Values(l), (std::vector<int>{1, 2, 3}));

  int four = 4;
  // An absent item is appended and becomes the cursor. The limit of 0 trims nothing, so all four
  // items stay.
  it = l.GrantItem(&four, -1, 0);
  EXPECT_EQ(Values(l), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(it.node, l.cursor);
  // Limit equal to the new count removes nothing; the new node itself is never removed.
  IntList one;
  EXPECT_TRUE(one.GrantItem(&four, -1, 1));
  EXPECT_EQ(one.count, 1);
  int five = 5;
  // The count goes to 2 despite the limit of 1, because trimming works from the back and the last
  // node is the one just added. A list grown with -1 is therefore not held to its limit; granting
  // at the front is.
  EXPECT_TRUE(one.GrantItem(&five, -1, 1));  // the new last node stays
  EXPECT_EQ(one.count, 2);
}

TEST(List, GrantMovesToIndexInTheListWithoutIt) {
  IntList l = Make({1, 2, 3, 4});
  int one = 1;
  // The index counts without the moved item: taking 1 out leaves 2, 3, 4, and index 2 there is
  // before the 4. Counted with 1 still in place it would land between 2 and 3.
  l.GrantItem(&one, 2, 0);
  EXPECT_EQ(Values(l), (std::vector<int>{2, 3, 1, 4}));
  ExpectWellFormed(l);
}

TEST(List, RemoveNodeCursorAndNeighbours) {
  IntList l = Make({1, 2, 3});
  IntList::NODE* mid = l.first->next;
  l.cursor = mid;
  // The second argument picks the neighbour to return, 2 for the previous and 0 for the next. When
  // the removed node was the cursor, the cursor goes to that neighbour as well.
  IntList::NODE* back = l.RemoveNode(mid, 2);
  EXPECT_EQ(back, l.first);
  EXPECT_EQ(l.cursor, l.first);
  EXPECT_EQ(Values(l), (std::vector<int>{1, 3}));

  l.cursor = l.first;
  IntList::NODE* fwd = l.RemoveNode(l.first, 0);
  EXPECT_EQ(fwd->item, 3);
  EXPECT_EQ(l.cursor, fwd);
  EXPECT_EQ(l.first, fwd);

  // Removing the cursor with no neighbour in the asked direction falls back.
  EXPECT_EQ(l.RemoveNode(fwd, 2), nullptr);
  EXPECT_EQ(l.cursor, nullptr);
  EXPECT_EQ(l.first, nullptr);
  EXPECT_EQ(l.count, 0);

  EXPECT_FALSE(l.RemoveItem(IntList::ITER()));
  EXPECT_EQ(l.RemoveNode(nullptr, 0), nullptr);

  IntList m = Make({1, 2});
  m.cursor = m.first->next;
  // The return value and the cursor part ways here: the asked neighbour does not exist, so null
  // comes back, yet the cursor falls back to the other side. Null therefore does not mean that the
  // list is empty.
  EXPECT_EQ(m.RemoveNode(m.cursor, 0), nullptr);
  EXPECT_EQ(m.cursor, m.first) << "no next: the cursor goes to the previous";
}

TEST(List, MoveUpAndDown) {
  IntList l = Make({1, 2, 3});
  // A node already at the end it should move towards, or an empty iterator, gives 0 and changes
  // nothing.
  EXPECT_EQ(l.MoveItemUp(l.Top()), 0);
  EXPECT_EQ(l.MoveItemDown(l.Bottom()), 0);
  EXPECT_EQ(l.MoveItemUp(IntList::ITER()), 0);
  EXPECT_EQ(l.MoveItemDown(IntList::ITER()), 0);
  IntList::NODE* three = l.Bottom().node;
  l.cursor = three;
  EXPECT_EQ(l.MoveNodeUp(three), 1);
  EXPECT_EQ(Values(l), (std::vector<int>{1, 3, 2}));
  EXPECT_EQ(l.MoveNodeUp(three), 1);
  EXPECT_EQ(Values(l), (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(l.first, three);
  ExpectWellFormed(l);
  // The list is 3, 1, 2 here, so the node moved down is the 1, which changes places with the last
  // node.
  EXPECT_EQ(l.MoveNodeDown(l.first->next), 1);
  EXPECT_EQ(Values(l), (std::vector<int>{3, 2, 1}));
  ExpectWellFormed(l);
  EXPECT_EQ(l.cursor, three) << "moving leaves the cursor";
}

TEST(List, DetachAndLink) {
  IntList l = Make({1, 2, 3});
  IntList::NODE* mid = l.first->next;
  l.cursor = mid;
  // Detaching the cursor node passes the cursor to its next node. The chain is now one shorter
  // than the count, so ExpectWellFormed would fail until the node is linked again.
  l.Detach(mid);
  EXPECT_EQ(l.cursor->item, 3);
  EXPECT_EQ(l.count, 3) << "a detached node still counts";
  EXPECT_EQ(mid->previous, nullptr);
  EXPECT_EQ(mid->next, nullptr);
  // LinkNode does not raise the count: it is still 3 after this, which the chain check confirms.
  // Counting belongs to making and removing nodes, not to linking them.
  l.LinkNode(mid, 0);
  EXPECT_EQ(Values(l), (std::vector<int>{2, 1, 3}));
  ExpectWellFormed(l);
  // A node made unlinked counts at once; linking it at an index past the chain ends it.
  IntList::NODE* loose = l.MakeNode(nullptr, -1);
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(l.count, 4);
  // The chain holds three nodes although the count is already 4, so index 3 lies just past its
  // last node.
  l.LinkNode(loose, 3);
  EXPECT_EQ(l.Bottom().node, loose);
  ExpectWellFormed(l);
}

TEST(List, ReplicateCarriesUidsAndRemarks) {
  IntList src;
  int a = 1, b = 2;
  // Uids 4 and 9 are set by hand because a copy that numbered its nodes afresh would give 1 and 2,
  // and the test could not tell the difference.
  src.AppendItem(&a).node->uid = 4;
  IntList::ITER second = src.AppendItem(&b);
  second.node->uid = 9;
  second.SetRemarks(7);

  IntList copy;
  EXPECT_EQ(copy.Replicate(src), 1);
  EXPECT_EQ(Values(copy), (std::vector<int>{1, 2}));
  EXPECT_EQ(Uids(copy), (std::vector<unsigned>{4, 9}));
  // The counter advances once for each node made, two here; it does not follow the highest uid
  // copied.
  EXPECT_EQ(copy.counter, 2);
  EXPECT_EQ(copy.cursor, nullptr);
  EXPECT_EQ(copy.Bottom().Remarks(), 7u);
  EXPECT_NE(&copy.first->item, &src.first->item);
  ExpectWellFormed(copy);

  // Replicating a list onto itself must keep its nodes; erasing the target first, as assignment
  // from another list does, would destroy the source.
  EXPECT_EQ(copy.Replicate(copy), 1);
  EXPECT_EQ(copy.count, 2);

  IntList assigned = Make({5, 6, 7});
  assigned = src;
  EXPECT_EQ(Values(assigned), (std::vector<int>{1, 2}));
  // The three old nodes had brought the counter to 3; without the restart it would end at 5.
  EXPECT_EQ(assigned.counter, 2) << "erased first, the counter restarts";

  IntList constructed(src);
  EXPECT_EQ(Uids(constructed), (std::vector<unsigned>{4, 9}));
}

TEST(List, AppendCopiesToTheEnd) {
  IntList l = Make({1, 2});
  IntList other = Make({3, 4});
  IntList::NODE* oldLast = l.Bottom().node;
  EXPECT_EQ(l.Append(other), 1);
  EXPECT_EQ(Values(l), (std::vector<int>{1, 2, 3, 4}));
  // Copies keep the uids of their source, so a uid can occur twice in the joined list. The counter
  // still advances by the two nodes made, from 2 to 4.
  EXPECT_EQ(Uids(l), (std::vector<unsigned>{1, 2, 1, 2}));
  EXPECT_EQ(l.counter, 4);
  EXPECT_EQ(l.cursor, oldLast);
  ExpectWellFormed(l);

  // Appended to itself, a list copies its present nodes once.
  EXPECT_EQ(l.Append(l), 1);
  EXPECT_EQ(Values(l), (std::vector<int>{1, 2, 3, 4, 1, 2, 3, 4}));
  ExpectWellFormed(l);
}

// ---- sorting ---------------------------------------------------------------------

int ByValue(const int& a, const int& b, unsigned) { return (a > b) - (a < b); }

// ShapeName uses these values as indexes into its array of names, so a change of order or a new
// value must be made there too.
enum class Shape { Random, Sorted, Reversed, AllEqual, FewDistinct, OrganPipe, Sawtooth };

std::vector<int> MakeInput(Shape s, int n) {
  // A fixed seed gives the same input on each run, so a failing case can be repeated.
  std::mt19937 rng(12345);
  std::vector<int> v(n);
  for (int i = 0; i < n; ++i) {
    switch (s) {
      case Shape::Random: v[i] = int(rng()); break;
      case Shape::Sorted: v[i] = i; break;
      case Shape::Reversed: v[i] = n - i; break;
      case Shape::AllEqual: v[i] = 42; break;
      case Shape::FewDistinct: v[i] = int(rng() % 3); break;
      // Rises, then falls: n = 6 gives 0, 1, 2, 3, 2, 1.
      case Shape::OrganPipe: v[i] = i < n / 2 ? i : n - i; break;
      case Shape::Sawtooth: v[i] = i % 1000; break;
    }
  }
  return v;
}

// Chooses the sort path: Sort with the list's own integer comparison, Sort with a caller's
// function, or SortLinked. ShapeName indexes its second array with these values.
enum class Way { OwnInt4, CallerFunction, Linked };

// Sorts and checks order, that every node (item address) is still there, the
// chain's links and the cursor's node.
void SortAndCheck(const std::vector<int>& input, Way way) {
  IntList l;
  for (int v : input) ASSERT_TRUE(l.AppendItem(&v));
  std::vector<const int*> addresses;
  for (IntList::ITER it = l.Top(); it; ++it) addresses.push_back(it);
  // Taken before sorting: this is the node that was last in the input, wherever its value ends up.
  // With an empty input it is null, and the cursor check at the end expects null.
  IntList::NODE* last = l.Bottom().node;
  // Moved off the last node, where appending left it, so the final check proves that sorting
  // itself sets the cursor.
  l.cursor = l.first;

  int r = way == Way::OwnInt4        ? l.Sort(IntList::SortInt4, 0)
          : way == Way::CallerFunction ? l.Sort(ByValue, 0)
                                       : l.SortLinked(ByValue, 0);
  ASSERT_EQ(r, 1);
  std::vector<int> expected = input;
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(Values(l), expected);
  std::vector<const int*> after;
  for (IntList::ITER it = l.Top(); it; ++it) after.push_back(it);
  // Both address lists are ordered so that they compare as sets: sorting may change the order of
  // the nodes but not which nodes there are.
  std::sort(addresses.begin(), addresses.end());
  std::sort(after.begin(), after.end());
  ASSERT_EQ(after, addresses) << "nodes relinked, never copied";
  ExpectWellFormed(l);
  EXPECT_EQ(l.cursor, last) << "the cursor stays on the node that was last";
}

class SortShapes : public ::testing::TestWithParam<std::tuple<Shape, Way>> {};

// Builds names such as Random_Linked. GoogleTest accepts only letters, digits and underscores here
// and needs each name to be unique.
std::string ShapeName(const ::testing::TestParamInfo<SortShapes::ParamType>& info) {
  static const char* const shapes[] = {"Random",      "Sorted",    "Reversed", "AllEqual",
                                       "FewDistinct", "OrganPipe", "Sawtooth"};
  static const char* const ways[] = {"OwnInt4", "CallerFunction", "Linked"};
  return std::string(shapes[int(std::get<0>(info.param))]) + "_" +
         ways[int(std::get<1>(info.param))];
}

// At this size a sort that turns quadratic or recurses once per item on sorted or equal input
// shows up as a very slow or crashing case.
TEST_P(SortShapes, HundredThousandItems) {
  auto [shape, way] = GetParam();
  SortAndCheck(MakeInput(shape, 100000), way);
}

INSTANTIATE_TEST_SUITE_P(
    List, SortShapes,
    ::testing::Combine(::testing::Values(Shape::Random, Shape::Sorted, Shape::Reversed,
                                         Shape::AllEqual, Shape::FewDistinct, Shape::OrganPipe,
                                         Shape::Sawtooth),
                       ::testing::Values(Way::OwnInt4, Way::CallerFunction, Way::Linked)),
    ShapeName);

TEST(List, SortSmallSizes) {
  std::mt19937 rng(7);
  // Covers each length from 0 to 40, so any switch of method at a small size within that range is
  // crossed. The values run from -4 to 3, which forces many equal items.
  for (int n = 0; n <= 40; ++n)
    for (int round = 0; round < 5; ++round) {
      std::vector<int> v(n);
      for (int& x : v) x = int(rng() % 8) - 4;
      for (Way w : {Way::OwnInt4, Way::CallerFunction, Way::Linked}) {
        SCOPED_TRACE(testing::Message() << "n=" << n << " way=" << int(w));
        SortAndCheck(v, w);
      }
    }
}

TEST(List, SortEdgeResults) {
  IntList one = Make({5});
  EXPECT_EQ(one.Sort(ByValue, 0), 1);
  EXPECT_EQ(Values(one), (std::vector<int>{5}));
  // A missing comparison gives 0 even where nothing needs sorting; an empty list or a single item
  // with a comparison counts as success.
  EXPECT_EQ(one.Sort(nullptr, 0), 0);
  IntList empty;
  EXPECT_EQ(empty.Sort(ByValue, 0), 1);
  EXPECT_EQ(empty.SortLinked(nullptr, 0), 0);

  // A chain shorter than its count: 0, and every node still there.
  IntList broken = Make({3, 1, 2});
  // The count is falsified to make chain and count disagree: three nodes, claimed as five. After
  // this failure only the number of nodes is checked, not their order.
  broken.count = 5;
  EXPECT_EQ(broken.Sort(ByValue, 0), 0);
  broken.count = 3;
  EXPECT_EQ(Values(broken).size(), 3u);
  // The opposite mismatch: the third node lies beyond the claimed two. Here the order and the
  // cursor must also be unchanged, so the check has to come before any relinking.
  broken.count = 2;  // longer than its count
  EXPECT_EQ(broken.Sort(IntList::SortInt4, 0), 0);
  EXPECT_EQ(broken.SortLinked(ByValue, 0), 0);
  broken.count = 3;
  EXPECT_EQ(Values(broken), (std::vector<int>{3, 1, 2})) << "nothing moved";
  EXPECT_EQ(broken.cursor, broken.Bottom().node);
}

TEST(List, SortDescendingAndAtOffset) {
  struct Rec {
    double weight;
    int key;
    bool operator==(const Rec&) const = default;
  };
  LIST<Rec> l;
  // The smallest and largest int are included because a comparison by subtraction would overflow
  // and misplace them. The smallest is written as a difference since its positive part does not
  // fit an int.
  for (int k : {3, -1, 7, 0, -2147483647 - 1, 2147483647}) {
    Rec r{double(k), k};
    l.AppendItem(&r);
  }
  // The flags carry the byte offset of the key, and the top bit reverses the order. The double in
  // front keeps the offset from being 0, so a comparison that ignored it would read the wrong
  // bytes.
  unsigned at = unsigned(offsetof(Rec, key));
  // Both comparisons give the same answers, but the lambda has another address, so Sort cannot
  // recognise it as its own. The same expected order then checks both paths.
  for (auto cmp : {LIST<Rec>::COMPARE(LIST<Rec>::SortInt4),
                   LIST<Rec>::COMPARE([](const Rec& a, const Rec& b, unsigned f) {
                     return LIST<Rec>::SortInt4(a, b, f);  // not the list's own: general path
                   })}) {
    ASSERT_EQ(l.Sort(cmp, at | 0x80000000u), 1);
    std::vector<int> got;
    for (auto it = l.Top(); it; ++it) got.push_back(it->key);
    EXPECT_EQ(got, (std::vector<int>{2147483647, 7, 3, 0, -1, -2147483647 - 1}));
    ASSERT_EQ(l.Sort(cmp, at), 1);
    got.clear();
    for (auto it = l.Top(); it; ++it) got.push_back(it->key);
    EXPECT_EQ(got, (std::vector<int>{-2147483647 - 1, -1, 0, 3, 7, 2147483647}));
  }
  // An offset past the item compares nothing.
  Rec a{0, 1}, b{0, 2};
  EXPECT_EQ(LIST<Rec>::SortInt4(a, b, sizeof(Rec)), 0);
}

TEST(List, SortSurvivesAnInconsistentComparison) {
  IntList l;
  for (int i = 0; i < 5000; ++i) l.AppendItem(&i);
  // Static so that the lambda needs no capture; only a lambda without captures converts to the
  // plain function pointer Sort takes.
  static std::mt19937 rng(3);
  auto coin = [](const int&, const int&, unsigned) { return int(rng() % 3) - 1; };
  // The answers are random, so no order can be expected; sorting must still end, report success
  // and keep each of the 5000 nodes exactly once.
  EXPECT_EQ(l.Sort(coin, 0), 1);
  ExpectWellFormed(l);
  std::vector<int> v = Values(l);
  std::sort(v.begin(), v.end());
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(v[i], i);
}

struct Labeled {
  const char16_t* label;
  int n;
  bool operator==(const Labeled&) const = default;
};

// The labels must not be null, because each is turned into a std::u16string after sorting. The
// list stores only the pointers, so the texts must outlive the call; the literals used here do.
std::vector<std::u16string> SortLabels(std::vector<const char16_t*> in,
                                       LIST<Labeled>::COMPARE cmp, unsigned flags) {
  LIST<Labeled> l;
  for (const char16_t* s : in) {
    Labeled x{s, 0};
    l.AppendItem(&x);
  }
  EXPECT_EQ(l.Sort(cmp, flags), 1);
  std::vector<std::u16string> out;
  for (auto it = l.Top(); it; ++it) out.push_back(it->label);
  return out;
}

TEST(List, TextComparators) {
  using L = LIST<Labeled>;
  using V = std::vector<std::u16string>;
  EXPECT_EQ(SortLabels({u"a", u"b"}, L::SortText, 0x80000000u), (V{u"b", u"a"}));
  // A text sorts before any longer text it begins, so the empty one comes first and "ab" precedes
  // "abc".
  EXPECT_EQ(SortLabels({u"abc", u"ab", u"b", u""}, L::SortText, 0), (V{u"", u"ab", u"abc", u"b"}));
  // Units compare unsigned: U+FFFF after ASCII; capitals before small letters.
  EXPECT_EQ(SortLabels({u"\uFFFF", u"a", u"B"}, L::SortText, 0), (V{u"B", u"a", u"\uFFFF"}));
  EXPECT_EQ(SortLabels({u"b", u"A", u"c", u"\u0100", u"B"}, L::SortFolded, 0).front(), u"A");
  V folded = SortLabels({u"b", u"A", u"c", u"\u0100"}, L::SortFolded, 0);
  EXPECT_EQ(folded, (V{u"A", u"b", u"c", u"\u0100"}));

  Labeled x{u"ab", 0}, y{u"AB", 0};
  // Folding makes the two equal, while SortText tells them apart: small a is 97 and capital A is
  // 65, so the result is positive, and the top flag bit turns its sign.
  EXPECT_EQ(L::SortFolded(x, y, 0), 0);
  EXPECT_GT(L::SortText(x, y, 0), 0);
  EXPECT_LT(L::SortText(x, y, 0x80000000u), 0);
  EXPECT_EQ(L::SortText(x, x, 0), 0);
  Labeled shorter{u"a", 0};
  // The result is the difference of the first units that differ, with the end of a text counting
  // as 0: "a" against "ab" gives 0 minus 98.
  EXPECT_EQ(L::SortText(shorter, x, 0), 0 - u'b');
}

// ---- records ---------------------------------------------------------------------

// An element with its own record: a 4-byte value; writing a negative value fails.
struct Elem {
  int v = 0;
  int Serialize(SRLZ& s) {
    // Refuses before transferring anything, so a failed element adds no bytes. Reading has no such
    // check, which leaves negative values readable.
    if (s.IsWriting() && v < 0) return 0;
    return s.TransferValue(v) ? 1 : 0;
  }
  bool operator==(const Elem&) const = default;
};

// Lays out each word in the byte order of the machine running the test, so expected records are
// written as plain numbers.
std::vector<unsigned char> Bytes(std::initializer_list<uint32_t> words) {
  std::vector<unsigned char> out;
  for (uint32_t w : words) {
    unsigned char b[4];
    std::memcpy(b, &w, 4);
    out.insert(out.end(), b, b + 4);
  }
  return out;
}

template<class L> std::vector<unsigned char> Write(L& l, unsigned options, size_t room = 4096) {
  std::vector<unsigned char> buf(room);
  SRLZ s;
  s.Bind(buf.data(), buf.size(), SRLZ::Writing);
  // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_EQ(l.Serialize(s, options), 1);
  // Cuts the buffer to what was really written, so a comparison with expected bytes also checks
  // the length.
  buf.resize(size_t(s.LayOffset()));
  return buf;
}

// Reads from a heap copy of exactly these bytes, so ASan sees any overrun.
template<class L> int Read(L& l, const std::vector<unsigned char>& bytes, long* used = nullptr) {
  std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes.size() + 1]);
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  SRLZ s;
  s.Bind(copy.get(), bytes.size(), SRLZ::Reading);
  // The options passed here are 0 for each record; when reading, those stored in the record decide
  // whether ids and remarks follow.
  int r = l.Serialize(s, 0);
  if (used) *used = s.LayOffset();
  return r;
}

TEST(ListRecord, ByteLayoutWithAndWithoutIds) {
  LIST<Elem> l;
  Elem e;
  for (int v : {11, 22, 33}) {
    e.v = v;
    l.AppendItem(&e);
  }
  l.RemoveNode(l.first->next, 0);  // uids 1 and 3 stay, counter 3
  l.first->remarks = 0x55;

  // The words are stamp, options, counter and count, then for each item its uid if bit 1 is set,
  // its remarks if bit 2 is set, and its value. Here that is counter 3, count 2, uid 1 with 11,
  // uid 3 with 33.
  EXPECT_EQ(Write(l, 1), Bytes({Tag4("LIST"), 1, 3, 2, 1, 11, 3, 33}));
  // Without ids the counter is written as 0, although the list's own counter is 3.
  EXPECT_EQ(Write(l, 0), Bytes({Tag4("LIST"), 0, 0, 2, 11, 33}));
  EXPECT_EQ(Write(l, 3), Bytes({Tag4("LIST"), 3, 3, 2, 1, 0x55, 11, 3, 0, 33}));
  EXPECT_EQ(Write(l, 2), Bytes({Tag4("LIST"), 2, 0, 2, 0x55, 11, 0, 33}));
  EXPECT_EQ(Write(l, 0x100), Bytes({Tag4("LIST"), 0x100, 0, 2, 11, 33}))
      << "other bits are written as given";
  // The stamp reads "TSIL" in a little-endian file.
  std::vector<unsigned char> bytes = Write(l, 0);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "TSIL");

  // A plain record type without Serialize goes as its bytes.
  IntList ints = Make({-1, 7});
  EXPECT_EQ(Write(ints, 0), Bytes({Tag4("LIST"), 0, 0, 2, 0xFFFFFFFFu, 7}));
}

TEST(ListRecord, RoundTrips) {
  LIST<Elem> l;
  Elem e;
  for (int v : {5, 6, 7, 8}) {
    e.v = v;
    l.AppendItem(&e);
  }
  // Leaves uids 2, 3 and 4, so numbers kept from the record can be told from fresh ones starting
  // at 1.
  l.RemoveNode(l.first, 0);
  l.Bottom().SetRemarks(9);

  struct Case {
    unsigned options;
    std::vector<unsigned> uids;
    int counter;
    std::vector<unsigned> remarks;
  };
  // With bit 1 the uids and the counter return as stored. Without it the three items are numbered
  // 1 to 3 and the counter follows. Remarks return only with bit 2 and are otherwise 0.
  const Case cases[] = {
      {1, {2, 3, 4}, 4, {0, 0, 0}},
      {0, {1, 2, 3}, 3, {0, 0, 0}},
      {3, {2, 3, 4}, 4, {0, 0, 9}},
      {2, {1, 2, 3}, 3, {0, 0, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    std::vector<unsigned char> bytes = Write(l, c.options);
    LIST<Elem> back;
    e.v = 99;
    back.AppendItem(&e);  // replaced by the read
    long used = 0;
    ASSERT_EQ(Read(back, bytes, &used), 1);
    EXPECT_EQ(used, long(bytes.size()));
    std::vector<int> values;
    std::vector<unsigned> uids, remarks;
    for (auto it = back.Top(); it; ++it) {
      values.push_back(it->v);
      uids.push_back(it.Uid());
      remarks.push_back(it.Remarks());
    }
    EXPECT_EQ(values, (std::vector<int>{6, 7, 8}));
    EXPECT_EQ(uids, c.uids);
    EXPECT_EQ(remarks, c.remarks);
    EXPECT_EQ(back.counter, c.counter);
    EXPECT_EQ(back.cursor, nullptr);
    ExpectWellFormed(back);
  }
}

TEST(ListRecord, WrongStampLeavesTheListAlone) {
  IntList l = Make({1, 2});
  IntList::NODE* cursor = l.cursor;
  // A complete four-word header with only the stamp wrong, so the failure cannot come from missing
  // data. The stamp has to be checked before the old contents are erased.
  EXPECT_EQ(Read(l, Bytes({Tag4("LISU"), 0, 0, 0})), 0);
  EXPECT_EQ(Values(l), (std::vector<int>{1, 2}));
  EXPECT_EQ(l.cursor, cursor);
  EXPECT_EQ(l.counter, 2);
}

TEST(ListRecord, NonPositiveCountGivesAnEmptyList) {
  // Read as a signed count, the last two are -1 and the smallest int. They succeed like 0 and
  // still erase the two items that were there.
  for (uint32_t n : {0u, 0xFFFFFFFFu, 0x80000000u}) {
    IntList l = Make({1, 2});
    EXPECT_EQ(Read(l, Bytes({Tag4("LIST"), 0, 0, n})), 1);
    EXPECT_EQ(l.count, 0);
    EXPECT_EQ(l.first, nullptr);
    EXPECT_EQ(l.counter, 0);
  }
  IntList l;
  EXPECT_EQ(Read(l, Bytes({Tag4("LIST"), 1, 17, 0})), 1);
  EXPECT_EQ(l.counter, 17) << "the stored counter with ids";
}

TEST(ListRecord, TruncatedRecordsFailCleanly) {
  LIST<Elem> l;
  Elem e;
  for (int v : {1, 2, 3}) {
    e.v = v;
    l.AppendItem(&e);
  }
  for (unsigned options : {0u, 3u}) {
    std::vector<unsigned char> whole = Write(l, options);
    // Tries each length short of the whole: 28 bytes with options 0, 52 with options 3. A cut at
    // 22 with options 0 leaves the 16-byte header, one whole item and half of the next, so the
    // list may hold only the 1.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << "options " << options << " cut " << cut);
      std::vector<unsigned char> part(whole.begin(), whole.begin() + cut);
      LIST<Elem> back;
      EXPECT_EQ(Read(back, part), 0);
      ExpectWellFormed(back);
      // Whatever was read is a prefix of whole items.
      int i = 1;
      for (auto it = back.Top(); it; ++it) EXPECT_EQ(it->v, i++);
      EXPECT_EQ(back.cursor, nullptr);
    }
  }
}

TEST(ListRecord, LyingCountFailsAtTheEndOfTheData) {
  // Claims two billion items, carries two.
  IntList l;
  long used = 0;
  // The items are taken one at a time until the data ends, so the list's count tells what was read
  // and not what was claimed. All 24 bytes are used: four header words and two values.
  EXPECT_EQ(Read(l, Bytes({Tag4("LIST"), 0, 0, 0x7FFFFFFF, 5, 6}), &used), 0);
  EXPECT_EQ(Values(l), (std::vector<int>{5, 6}));
  EXPECT_EQ(l.count, 2);
  EXPECT_EQ(used, 24);
  ExpectWellFormed(l);
}

TEST(ListRecord, WritingStopsAtAFailingElementOrAFullBuffer) {
  LIST<Elem> l;
  Elem e;
  for (int v : {1, -1, 3}) {
    e.v = v;
    l.AppendItem(&e);
  }
  std::vector<unsigned char> buf(64);
  SRLZ s;
  s.Bind(buf.data(), buf.size(), SRLZ::Writing);
  EXPECT_EQ(l.Serialize(s, 0), 0);
  // 16 bytes of header plus 4 for the value 1. The -1 fails and the 3 after it is never reached,
  // but what was written before the failure stays in the buffer.
  EXPECT_EQ(s.LayOffset(), 20) << "header and the first element only";

  IntList ints = Make({1, 2, 3});
  // The full record needs 28 bytes, 16 for the header and 12 for the values, so each smaller room
  // has to fail.
  for (size_t room = 0; room < 28; ++room) {
    // The extra byte keeps the buffer pointer non-null when room is 0; Bind is still told the
    // smaller size.
    std::vector<unsigned char> small(room + 1);
    s.Bind(small.data(), room, SRLZ::Writing);
    EXPECT_EQ(ints.Serialize(s, 0), 0) << room;
  }
  IntList none;
  std::vector<unsigned char> twelve(12);
  s.Bind(twelve.data(), twelve.size(), SRLZ::Writing);
  EXPECT_EQ(none.Serialize(s, 0), 0) << "a header that does not fit fails";
}

TEST(ListRecord, TextsRoundTripAndSortByLabel) {
  LIST<TEXT<char16_t>> l;
  for (const char16_t* s : {u"pear", u"Apple", u"apple", u"fig"}) {
    TEXT<char16_t> t(s);
    l.AppendItem(&t);
  }
  std::vector<unsigned char> bytes = Write(l, 0);
  LIST<TEXT<char16_t>> back;
  ASSERT_EQ(Read(back, bytes), 1);
  ASSERT_EQ(back.count, 4);
  // Only the first iterator is tested, so the equal counts checked just before are what keep the
  // second from running off its end.
  for (auto a = l.Top(), b = back.Top(); a; ++a, ++b) EXPECT_TRUE(*a == *b);

  ASSERT_EQ(back.Sort(LIST<TEXT<char16_t>>::SortText, 0), 1);
  std::vector<std::u16string> got;
  for (auto it = back.Top(); it; ++it) got.push_back(it->data);
  EXPECT_EQ(got, (std::vector<std::u16string>{u"Apple", u"apple", u"fig", u"pear"}));

  // Most recently used: an equal text is found, not added again.
  TEXT<char16_t> fig(u"fig");
  // Index 2 is "fig" in the order just sorted. Its address is kept to show that granting an equal
  // text moves this node to the front.
  TEXT<char16_t>* kept = back.FindItemAt(2);
  EXPECT_EQ(static_cast<TEXT<char16_t>*>(back.GrantItem(&fig, 0, 100)), kept);
  EXPECT_EQ(back.count, 4);
  EXPECT_EQ(back.first->item.data, std::u16string(u"fig"));
}

}  // namespace
