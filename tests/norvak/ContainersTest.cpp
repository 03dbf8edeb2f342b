// Lists, arrays, association lists, atoms and chunks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "HTArray.h"
#include "HTAssoc.h"
#include "HTAtom.h"
#include "HTChunk.h"
#include "HTList.h"

namespace {
// These tests run the container types through their public calls and compare results with expected
// values worked out by hand. The list tests store addresses and read the order back by walking the
// list, so pointer identity is what they check. The array and chunk tests also look at the
// allocated counts, because the room kept for a closing null slot or zero byte is part of the
// contract. The association and atom tests depend on insertion order, since the first match wins.
// Each test builds and deletes its own containers; atoms are shared across the process, so their
// test clears them.
std::vector<void*> Walk(HTList* list) {
  std::vector<void*> out;
  // The walk moves its own cursor, so the caller's list pointer stays on the header. It stops at
  // the first null object, so a stored null would cut the result short.
  HTList* cur = list;
  while (void* o = HTList_nextObject(cur)) out.push_back(o);
  return out;
}

// Only the addresses are used; the values are never read.
int A, B, C, D;
}  // namespace

// Adding puts an object at the front of the walk, so adding A, B, C is walked as C, B, A. "First"
// and "last" go by age and not by walk position: the first object is A, at the far end, and the
// last is C, at the front. Appending works at the far end, which is why D comes after B.
TEST(HTListTest, AddingMakesAStackAndTheEndsAreReachedByName) {
  HTList* list = HTList_new();
  for (int* p : {&A, &B, &C}) ASSERT_TRUE(HTList_addObject(list, p));
  EXPECT_EQ(Walk(list), (std::vector<void*>{&C, &B, &A}));
  EXPECT_EQ(HTList_firstObject(list), &A);
  EXPECT_EQ(HTList_count(list), 3);
  EXPECT_EQ(HTList_removeLastObject(list), &C);
  EXPECT_EQ(HTList_removeFirstObject(list), &A);
  EXPECT_EQ(Walk(list), (std::vector<void*>{&B}));
  EXPECT_TRUE(HTList_appendObject(list, &D));
  EXPECT_EQ(Walk(list), (std::vector<void*>{&B, &D}));
  HTList_delete(list);
}

// Appending A, B, A, C gives positions 0 to 3 in walk order. A search by object returns the
// earliest match, so A is at 0 and not at 2. A search by element has two kinds of miss: -1 for the
// header itself and -2 for an element of another list.
TEST(HTListTest, PositionsAndRemoval) {
  HTList* list = HTList_new();
  HTList* other = HTList_new();
  HTList_addObject(other, &D);
  for (int* p : {&A, &B, &A, &C}) HTList_appendObject(list, p);
  EXPECT_EQ(HTList_indexOf(list, &A), 0);
  EXPECT_EQ(HTList_indexOf(list, &D), -1);
  EXPECT_EQ(HTList_indexOfElement(list, list), -1);
  EXPECT_EQ(HTList_indexOfElement(list, list->next), 0);
  EXPECT_EQ(HTList_indexOfElement(list, other->next), -2);
  EXPECT_EQ(HTList_objectAt(list, 3), &C);
  // Positions past the end or below zero give null, so a caller can probe without knowing the
  // count.
  EXPECT_EQ(HTList_objectAt(list, 4), nullptr);
  EXPECT_EQ(HTList_objectAt(list, -1), nullptr);

  HTList* prev = nullptr;
  // The third argument receives the element before the match, here the one holding the first A.
  HTList* e = HTList_elementOf(list, &B, &prev);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(prev->object, &A);
  // On a miss the result is null but prev is still written.
  EXPECT_EQ(HTList_elementOf(list, &D, &prev), nullptr);
  EXPECT_EQ(prev->object, &C);  // the last element

  EXPECT_EQ(HTList_removeObjectAt(list, 1), &B);
  // After B is gone the list is A, A, C; this call takes out both As, while removeObject takes one
  // object and reports whether it found it.
  EXPECT_TRUE(HTList_removeObjectAll(list, &A));
  EXPECT_EQ(Walk(list), (std::vector<void*>{&C}));
  EXPECT_FALSE(HTList_removeObject(list, &A));
  EXPECT_TRUE(HTList_removeObject(list, &C));
  EXPECT_TRUE(HTList_isEmpty(list));
  // An empty list gives null and stays usable; it still has to be deleted.
  EXPECT_EQ(HTList_removeLastObject(list), nullptr);
  HTList_delete(list);
  HTList_delete(other);
}

// A null list behaves like an empty one when read, and changes report failure with 0. The sort is
// given a null comparator as well and still returns 0.
TEST(HTListTest, NullListIsTolerated) {
  EXPECT_EQ(HTList_addObject(nullptr, &A), 0);
  EXPECT_EQ(HTList_count(nullptr), 0);
  EXPECT_EQ(HTList_indexOf(nullptr, &A), -1);
  EXPECT_EQ(HTList_firstObject(nullptr), nullptr);
  EXPECT_EQ(HTList_removeFirstObject(nullptr), nullptr);
  EXPECT_EQ(HTList_insertionSort(nullptr, nullptr), 0);
}

namespace {
// The sort key is order; id only tells apart entries with equal keys.
struct ORDERED {
  int order;
  int id;
};
// The filter lists' comparator: ascending order.
int ByOrder(const void* a, const void* b) {
  // The result is positive when a has the smaller order: 1 against 5 gives 4. The usual qsort sign
  // is the reverse, so swapping the operands would make the list sort descending. The orders used
  // here are small, so the subtraction can't overflow.
  return static_cast<const ORDERED*>(b)->order - static_cast<const ORDERED*>(a)->order;
}
}  // namespace

// Sorting gives ascending orders for every input shape, checked against a
// stable sort; equal orders end up in a fixed, rule-given arrangement.
TEST(HTListTest, InsertionSortOrdersAscending) {
  // The fixed seed gives the same inputs on each run.
  std::mt19937 rng(7);
  for (int n : {1, 2, 3, 5, 17, 64}) {
    // A range of 1 makes all the orders equal, 3 gives many duplicates in the longer lists, and
    // 1000 gives mostly distinct orders.
    for (int range : {1, 3, 1000}) {
      std::vector<ORDERED> items;
      // The vector gets its full size before addresses are taken. Growing it later would move the
      // entries and leave the list with dangling pointers.
      items.resize(size_t(n));
      for (int i = 0; i < n; i++) items[size_t(i)] = {int(rng() % unsigned(range)), i};
      HTList* list = HTList_new();
      for (ORDERED& o : items) HTList_addObject(list, &o);
      ASSERT_TRUE(HTList_insertionSort(list, ByOrder));
      std::vector<int> got;
      for (void* o : Walk(list)) got.push_back(static_cast<ORDERED*>(o)->order);
      std::vector<int> want;
      for (ORDERED& o : items) want.push_back(o.order);
      std::sort(want.begin(), want.end());
      // Only the orders are compared, so the arrangement of equal entries doesn't matter here; the
      // next test pins it down.
      EXPECT_EQ(got, want) << "n=" << n << " range=" << range;
      HTList_delete(list);
    }
  }
}

TEST(HTListTest, InsertionSortPlacesLaterEqualsFirst) {
  // Walked before sorting: x(5) y(5) z(1). y equals the front (x) and so
  // moves before it; z is smaller than the front and moves to the front.
  ORDERED x{5, 0}, y{5, 1}, z{1, 2};
  HTList* list = HTList_new();
  // Adding goes to the front, so z, y, x must be added in that order for the walk to start at x.
  HTList_addObject(list, &z);
  HTList_addObject(list, &y);
  HTList_addObject(list, &x);
  HTList_insertionSort(list, ByOrder);
  std::vector<int> ids;
  for (void* o : Walk(list)) ids.push_back(static_cast<ORDERED*>(o)->id);
  // Placing x gives 0, placing y before it gives 1, 0, and z in front gives 2, 1, 0.
  EXPECT_EQ(ids, (std::vector<int>{2, 1, 0}));
  HTList_delete(list);
}

// One slot is kept for a closing null, so with a step of 4 three items still fit in four slots.
// The fourth item needs five slots and the array grows to eight. The array stores addresses only,
// so the items need no values.
TEST(HTArrayTest, GrowsByItsStepKeepingANullSlot) {
  HTArray* array = HTArray_new(4);
  int items[9];
  for (int i = 0; i < 3; i++) ASSERT_TRUE(HTArray_addObject(array, &items[i]));
  EXPECT_EQ(array->allocated, 4);
  ASSERT_TRUE(HTArray_addObject(array, &items[3]));
  EXPECT_EQ(array->allocated, 8);
  for (int i = 4; i < 9; i++) HTArray_addObject(array, &items[i]);
  EXPECT_EQ(HTArray_size(array), 9);
  // Nine items fill slots 0 to 8; slot 9 holds the null that lets a reader walk the data without
  // the size.
  EXPECT_EQ(HTArray_data(array)[9], nullptr);
  EXPECT_EQ(array->data[8], &items[8]);
  EXPECT_TRUE(HTArray_clear(array));
  // Clearing gives up the storage but keeps the step, so the array could be filled again.
  EXPECT_EQ(array->allocated, 0);
  EXPECT_EQ(array->growby, 4);
  EXPECT_TRUE(HTArray_delete(array));
  EXPECT_FALSE(HTArray_delete(nullptr));
}

// The comparator gets the addresses of two slots, as with qsort, so it must dereference once to
// reach the stored char pointer. Passing its arguments straight to strcmp would compare the bytes
// of the pointers.
TEST(HTArrayTest, SortUsesTheComparatorOnElementPointers) {
  HTArray* array = HTArray_new(2);
  const char* names[] = {"pear", "apple", "fig"};
  // The array holds plain void pointers, so the const has to be cast away; sorting moves the
  // pointers and does not write to the literals.
  for (const char* n : names) HTArray_addObject(array, const_cast<char*>(n));
  ASSERT_TRUE(HTArray_sort(array, [](const void* a, const void* b) {
    return strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
  }));
  EXPECT_STREQ(static_cast<char*>(array->data[0]), "apple");
  EXPECT_STREQ(static_cast<char*>(array->data[2]), "pear");
  EXPECT_FALSE(HTArray_sort(array, nullptr));
  HTArray_delete(array);
}

// Plain lookups match a prefix and the Exact ones need the whole name; both ignore case unless the
// call says CaseSensitive. "content" fits both names when case is ignored and the earlier pair
// wins, giving "text/html". With case it fits only "content-length", giving "12".
TEST(HTAssocListTest, LookupsMatchPrefixesByCaseRule) {
  HTAssocList* list = HTAssocList_new();
  ASSERT_TRUE(HTAssocList_addObject(list, "Content-Type", "text/html"));
  ASSERT_TRUE(HTAssocList_appendObject(list, "content-length", "12"));
  EXPECT_STREQ(HTAssocList_findObject(list, "content"), "text/html");
  EXPECT_EQ(HTAssocList_findObjectExact(list, "content"), nullptr);
  EXPECT_STREQ(HTAssocList_findObjectExact(list, "CONTENT-LENGTH"), "12");
  EXPECT_STREQ(HTAssocList_findObjectCaseSensitive(list, "content"), "12");
  EXPECT_EQ(HTAssocList_findObjectCaseSensitiveExact(list, "Content-type"), nullptr);
  EXPECT_STREQ(HTAssocList_findObjectCaseSensitiveExact(list, "Content-Type"), "text/html");
  // A pair without a name is refused, and a lookup in a null list finds nothing.
  EXPECT_EQ(HTAssocList_addObject(list, nullptr, "x"), 0);
  EXPECT_EQ(HTAssocList_findObject(nullptr, "x"), nullptr);
  // Removal goes by prefix without case too and takes out each match, so this one call empties the
  // list.
  EXPECT_TRUE(HTAssocList_removeObject(list, "CONTENT"));
  EXPECT_EQ(HTList_count(list), 0);
  EXPECT_FALSE(HTAssocList_removeObject(list, "CONTENT"));
  HTAssocList_delete(list);
}

TEST(HTAssocListTest, ReplaceCopiesNameAndKeepsValueWhenNull) {
  HTAssocList* list = HTAssocList_new();
  HTAssocList_addObject(list, "Realm", "one");
  // The name is rewritten in the new spelling even though a null value leaves the old value alone.
  ASSERT_TRUE(HTAssocList_replaceObject(list, "REALM", nullptr));
  // The pair is changed in place, so this pointer stays valid through the later replacements.
  HTAssoc* pair = static_cast<HTAssoc*>(HTList_objectAt(list, 0));
  EXPECT_STREQ(HTAssoc_name(pair), "REALM");
  EXPECT_STREQ(HTAssoc_value(pair), "one");
  ASSERT_TRUE(HTAssocList_replaceObject(list, "realm", "two"));
  EXPECT_STREQ(HTAssoc_value(pair), "two");
  // A name that isn't found is added as a new pair at the front, so it becomes index 0 and the
  // count goes to 2.
  ASSERT_TRUE(HTAssocList_replaceObject(list, "other", "three"));
  EXPECT_EQ(HTList_count(list), 2);
  EXPECT_STREQ(HTAssoc_name(static_cast<HTAssoc*>(HTList_objectAt(list, 0))), "other");
  HTAssocList_delete(list);
}

// A replacement may be given the pair's own texts, and a pair replaced
// twice frees each text once (checked by the sanitizer at the delete).
TEST(HTAssocListTest, ReplaceWithItsOwnTextsAndAgain) {
  HTAssocList* list = HTAssocList_new();
  HTAssocList_appendObject(list, "Allow", "GET");
  HTAssocList_appendObject(list, "Empty", nullptr);
  HTAssoc* pair = static_cast<HTAssoc*>(HTList_objectAt(list, 0));
  // Both arguments point into the pair itself. The new copies have to be made before the old texts
  // are freed, or this would read freed memory.
  ASSERT_TRUE(HTAssocList_replaceObject(list, HTAssoc_name(pair), HTAssoc_value(pair)));
  EXPECT_STREQ(HTAssoc_name(pair), "Allow");
  EXPECT_STREQ(HTAssoc_value(pair), "GET");
  // Here only the value is the pair's own text; the name is a new spelling.
  ASSERT_TRUE(HTAssocList_replaceObject(list, "allow", HTAssoc_value(pair)));
  ASSERT_TRUE(HTAssocList_replaceObject(list, "ALLOW", "GET, HEAD"));
  EXPECT_STREQ(HTAssocList_findObjectCaseSensitiveExact(list, "ALLOW"), "GET, HEAD");
  // A pair stored with a null value looks the same as a missing name, because both return null.
  EXPECT_EQ(HTAssocList_findObjectExact(list, "empty"), nullptr);
  ASSERT_TRUE(HTAssocList_replaceObject(list, "empty", nullptr));
  // An empty string counts as a value, unlike null, so the lookup below returns "" and not null.
  ASSERT_TRUE(HTAssocList_replaceObject(list, "empty", ""));
  EXPECT_STREQ(HTAssocList_findObject(list, "EMPTY"), "");
  EXPECT_TRUE(HTAssocList_removeObject(list, "allow"));
  EXPECT_EQ(HTList_count(list), 1);
  HTAssocList_delete(list);
}

// Atoms are unique by exact spelling, so equal text gives the same pointer and a change of case
// gives another atom. The table is cleared first because the match count below would include atoms
// left by earlier tests.
TEST(HTAtomTest, IdentityCaseAndTemplates) {
  HTAtom_deleteAll();
  HTAtom* a = HTAtom_for("text/HTML");
  HTAtom* b = HTAtom_for("text/html");
  EXPECT_NE(a, b);
  EXPECT_EQ(HTAtom_for("text/html"), b);
  EXPECT_EQ(HTAtom_caseFor("TEXT/html"), b);  // b is at the front of the shared bucket
  // HTAtom_new makes another atom even when the text is already known, which is why "text/html"
  // counts twice below.
  EXPECT_NE(HTAtom_new("text/html"), b);
  EXPECT_EQ(HTAtom_for(nullptr), nullptr);
  HTAtom* plain = HTAtom_for("text/plain");
  HTAtom_for("image/png");
  HTList* matches = HTAtom_templateMatches("text/*");
  EXPECT_EQ(HTList_count(matches), 4);  // text/HTML, two text/html, text/plain
  EXPECT_GE(HTList_indexOf(matches, plain), 0);
  HTList_delete(matches);
  // A null template gives an empty list, not null, so the caller can delete the result in either
  // case.
  HTList* none = HTAtom_templateMatches(nullptr);
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(HTList_isEmpty(none));
  HTList_delete(none);
  HTAtom_deleteAll();
}

TEST(HTAtomTest, MimeMatchTable) {
  struct CASE {
    const char* name;
    const char* tmpl;
    int want;
  } cases[] = {
      {"text/html", "text/html", 1}, {"text/html", "text/*", 1},  {"text/html", "*/*", 1},
      {"text/html", "*/html", 1},    {"text/html", "image/*", 0}, {"text/html", "text/HTML", 0},
      {"text", "*/*", 0},            {"text/html", "*", 0},        {"text/html", "text/plain", 0},
  };
  for (const CASE& c : cases) EXPECT_EQ(mime_match(c.name, c.tmpl), c.want) << c.name << " " << c.tmpl;
}

// The storage has to exceed the size by at least one byte for the closing zero. With a step of
// 512, 511 characters still fit; the 512th needs 513 bytes and takes the storage to 1024.
TEST(HTChunkTest, GrowsToTheNextStepAboveTheNeededSize) {
  HTChunk* chunk = HTChunk_new(512);
  HTChunk_putc(chunk, 'x');
  EXPECT_EQ(chunk->allocated, 512);
  // The count starts at 1 because one character is already in, so the chunk ends up with 511.
  for (int i = 1; i < 511; i++) HTChunk_putc(chunk, 'x');
  EXPECT_EQ(chunk->allocated, 512);
  EXPECT_EQ(strlen(HTChunk_data(chunk)), 511u);  // zeroed storage terminates it
  HTChunk_putc(chunk, 'y');
  EXPECT_EQ(HTChunk_size(chunk), 512);
  EXPECT_EQ(chunk->allocated, 1024);
  EXPECT_EQ(HTChunk_data(chunk)[512], '\0');
  HTChunk_delete(chunk);
}

TEST(HTChunkTest, TruncateSetSizeAndTerminate) {
  HTChunk* chunk = HTChunk_new(8);
  HTChunk_puts(chunk, "hello world");
  // Truncation must shorten the chunk; giving the current size, 11, is refused and changes
  // nothing.
  EXPECT_FALSE(HTChunk_truncate(chunk, HTChunk_size(chunk)));
  EXPECT_EQ(HTChunk_size(chunk), 11);
  EXPECT_TRUE(HTChunk_truncate(chunk, 5));
  EXPECT_STREQ(HTChunk_data(chunk), "hello");
  // Unlike truncation, setSize may also grow the chunk, and the bytes it adds read as zero.
  // Storage stays above 40 to leave room for the terminator.
  EXPECT_TRUE(HTChunk_setSize(chunk, 40));
  EXPECT_EQ(HTChunk_size(chunk), 40);
  EXPECT_GT(chunk->allocated, 40);
  EXPECT_EQ(HTChunk_data(chunk)[39], '\0');
  EXPECT_TRUE(HTChunk_setSize(chunk, 2));
  // Shrinking to 2 also puts a zero after the kept bytes, otherwise "hello" would still be
  // readable.
  EXPECT_STREQ(HTChunk_data(chunk), "he");
  EXPECT_FALSE(HTChunk_setSize(chunk, -1));
  HTChunk_clear(chunk);
  EXPECT_EQ(HTChunk_size(chunk), 0);
  EXPECT_EQ(HTChunk_data(chunk)[0], '\0');
  // putb takes a length, so the zero in the middle is kept as data.
  HTChunk_putb(chunk, "a\0b", 3);
  HTChunk_terminate(chunk);
  // Terminating counts the closing zero as content: 3 bytes become 4.
  EXPECT_EQ(HTChunk_size(chunk), 4);
  EXPECT_EQ(memcmp(HTChunk_data(chunk), "a\0b\0", 4), 0);
  EXPECT_FALSE(HTChunk_ensure(chunk, 0));
  EXPECT_EQ(HTChunk_size(nullptr), -1);
  // The text is now the caller's to free, and the chunk is neither used nor deleted after this
  // call.
  char* text = HTChunk_toCString(chunk);
  EXPECT_EQ(text[2], 'b');
  free(text);
}

TEST(HTChunkTest, TakesOverBuffers) {
  // The chunk takes over the buffer, so it has to come from malloc, as strdup's does. The room it
  // starts with is the string and its zero, 4 bytes; the step of 16 matters only once it grows.
  HTChunk* a = HTChunk_fromCString(strdup("abc"), 16);
  EXPECT_EQ(HTChunk_size(a), 3);
  EXPECT_EQ(a->allocated, 4);
  HTChunk_puts(a, "def");
  EXPECT_STREQ(HTChunk_data(a), "abcdef");
  HTChunk_delete(a);

  char* buffer = static_cast<char*>(malloc(6));
  memcpy(buffer, "abcdef", 6);
  // Only 3 of the 6 bytes count as content. The fourth, which held 'd', is overwritten with the
  // terminator, as there is spare room for it.
  HTChunk* b = HTChunk_fromBuffer(buffer, 6, 3, 16);
  EXPECT_EQ(HTChunk_size(b), 3);
  EXPECT_EQ(b->allocated, 6);
  EXPECT_EQ(HTChunk_data(b)[3], '\0');
  HTChunk_delete(b);
}
