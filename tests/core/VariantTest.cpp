/*
 * Checks how a VRNT, a tagged 16-byte value, stores numbers and records, who frees a record, and
 * how values convert, compare and turn into text. The tag picks the kind. In the flags, 2 marks a
 * record reached through the pointer and the Owned bit makes that 3, so copies of owned records
 * are deep while lent ones keep pointing at the caller's object. The later tests build on this:
 * CheckValue compares by content or by address depending on the kind, and TEXT's Load renders a
 * value as narrow or wide text.
 */
#include "core/Variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/Text.h"
#include "core/Uri.h"

namespace {

// Copies by count, so the result does not depend on a terminator and stays valid after the TEXT
// changes.
std::u16string Str(const TEXT<char16_t>& t) { return std::u16string(t.data, t.count); }
std::string Str(const TEXT<char>& t) { return std::string(t.data, t.count); }

// Returns a temporary that dies at the end of the calling statement, so a variant assigned from it
// must hold its own copy.
TEXT<char16_t> Units(const char16_t* s) { return TEXT<char16_t>(s); }

TEST(VariantTest, LayoutAndTags) {
  EXPECT_EQ(sizeof(VRNT), 16u);
  EXPECT_EQ(VRNT::Int4, 0x494E5434u);
  EXPECT_EQ(VRNT::Flt8, 0x464C5438u);
  EXPECT_EQ(VRNT::Addr, 0x41444452u);
  VRNT v;
  v = Units(u"abc");
  EXPECT_EQ(v.tag, 0x445541CCu);
  EXPECT_EQ(v.flags, 3u);
  // Flags sit above the 32-bit tag: 3 shifted left by 32, plus 0x445541CC, gives 0x3445541CC.
  EXPECT_EQ(v.LayKind(), 0x3445541CCull);
  VRNT none = VRNT::Nothing();
  EXPECT_EQ(none.value, 0);
  EXPECT_EQ(none.tag, 0u);
  // An empty value still has the record flag, so flags alone do not prove there is a record to
  // follow.
  EXPECT_EQ(none.flags, 2u);
}

TEST(VariantTest, OwnedTextIsCopiedDeeplyAndFreed) {
  VRNT a;
  a = Units(u"abc");
  VRNT b(a);
  ASSERT_NE(a.pointer, b.pointer);
  EXPECT_EQ(b.flags, 3u);
  TEXT<char16_t>* ta = a;
  TEXT<char16_t>* tb = b;
  ASSERT_TRUE(ta && tb);
  // Both levels must differ, the TEXT record and its character buffer; sharing the buffer would
  // let the write below show through in b.
  EXPECT_NE(ta->data, tb->data);
  EXPECT_EQ(Str(*tb), u"abc");
  ta->data[0] = 'x';  // the copy is independent
  EXPECT_EQ(Str(*tb), u"abc");
  EXPECT_TRUE(b.CheckValue(b));

  VRNT c;
  c = b;  // assignment copies too
  EXPECT_NE(c.pointer, b.pointer);
  // Freeing the old record before copying would destroy the source here.
  c = c;  // self-assignment keeps the record
  EXPECT_EQ(Str(*static_cast<TEXT<char16_t>*>(c)), u"abc");
  // The source lives inside the record being replaced, so the copy has to be finished before that
  // record is freed.
  c = *static_cast<TEXT<char16_t>*>(c);  // assigning its own text
  EXPECT_EQ(Str(*static_cast<TEXT<char16_t>*>(c)), u"abc");
  c = 7L;  // reassigning frees the owned text (checked by the leak checker)
  EXPECT_EQ(c.tag, VRNT::Word);
  EXPECT_EQ(c.flags, 0u);
}

TEST(VariantTest, OwnedRecordsAndMoves) {
  VRNT a;
  a.Own(AREA(1, 2, 3, 4));
  VRNT p;
  p.Own(PAIR(5, 6));
  TEXT<char> bytes("hello");
  VRNT t;
  t.Own(bytes);
  for (VRNT* v : {&a, &p, &t}) {
    VRNT copy(*v);
    EXPECT_EQ(copy.flags, 3u);
    EXPECT_NE(copy.pointer, v->pointer);
    EXPECT_TRUE(copy.CheckValue(*v));
    VRNT moved(std::move(copy));
    EXPECT_EQ(moved.flags, 3u);
    // The source gives up its Owned bit, otherwise both destructors would free the same record.
    EXPECT_EQ(copy.flags & VRNT::Owned, 0u);
    VRNT target;
    target = std::move(moved);
    EXPECT_TRUE(target.CheckValue(*v));
  }
  EXPECT_EQ(*static_cast<AREA*>(a), AREA(1, 2, 3, 4));
  EXPECT_EQ(*static_cast<PAIR*>(p), PAIR(5, 6));
  EXPECT_EQ(Str(*static_cast<TEXT<char>*>(t)), "hello");

  // A lent record is lent again, never copied or freed.
  AREA local(9, 9, 10, 10);
  VRNT lent;
  lent.Lend(&local);
  VRNT again(lent);
  EXPECT_EQ(again.pointer, &local);
  EXPECT_EQ(again.flags, 2u);
}

TEST(VariantTest, CopyDataRefusesKindsThatAreNeverOwned) {
  VRNT v;
  v.SetInt4(5);
  // The pointer is a made-up address, so the refusal must come from the tag, without reading
  // through it.
  VRNT src(reinterpret_cast<void*>(0x1234), Tag4("PXMP"), 2);
  EXPECT_FALSE(v.CopyData(src));
  // A refused copy leaves the target as it was.
  EXPECT_EQ(v.tag, VRNT::Int4);
  EXPECT_FALSE(v.CopyData(VRNT(nullptr, VRNT::Area, 2)));
  EXPECT_EQ(v.tag, VRNT::Int4);
  AREA a(1, 1, 2, 2);
  VRNT lent;
  lent.Lend(&a);
  // Unlike the copy constructor, which lends again, CopyData turns a lent record into an owned
  // one.
  ASSERT_TRUE(v.CopyData(lent));
  EXPECT_EQ(v.flags, 3u);
  EXPECT_NE(v.pointer, &a);
}

TEST(VariantTest, ConversionsBetweenKinds) {
  VRNT q;
  q.SetQuad(7);
  // Conversion goes by tag, not by whether the number fits: 7 held as a quad still gives the
  // 0x80000000 failure value as int.
  EXPECT_EQ(int(q), int(0x80000000u));
  EXPECT_EQ(unsigned(q), 7u);
  VRNT i;
  i.SetInt4(-5);
  EXPECT_EQ(int(i), -5);
  EXPECT_EQ(unsigned(i), 0x80000000u);
  EXPECT_EQ(long(i), 0);
  double d = i;
  // NaN never equals itself, so the bit pattern is compared instead.
  uint64_t bits;
  memcpy(&bits, &d, sizeof bits);
  EXPECT_EQ(bits, 0x7FF8000000000000ull);
  EXPECT_FALSE(bool(i));
  VRNT w;
  w = 1L << 40;
  EXPECT_EQ(long(w), 1L << 40);
  VRNT f;
  f = 2.5;
  EXPECT_EQ(double(f), 2.5);
  VRNT b;
  b.SetBool(true);
  EXPECT_TRUE(bool(b));
  VRNT lent;
  TEXT<char16_t> text(u"lent");
  lent.Lend(&text);
  // The owned text earlier converts to this pointer type, but a lent one gives null.
  EXPECT_EQ(static_cast<TEXT<char16_t>*>(lent), nullptr);
  EXPECT_EQ(static_cast<POOL<double>*>(lent), nullptr);
  VRNT pool;
  // The cast pointer is only stored and compared here; the test never reads it as a POOL.
  pool = reinterpret_cast<POOL<double>*>(&text);
  EXPECT_EQ(pool.tag, 32u);
  EXPECT_EQ(static_cast<POOL<double>*>(pool), reinterpret_cast<POOL<double>*>(&text));
  EXPECT_EQ(static_cast<AREA*>(pool), nullptr);
}

TEST(VariantTest, CheckValue) {
  VRNT a, b;
  a = Units(u"same");
  b = Units(u"same");
  EXPECT_NE(a.pointer, b.pointer);
  EXPECT_TRUE(a.CheckValue(b));
  b = Units(u"other");
  EXPECT_FALSE(a.CheckValue(b));

  VRNT w1, w2;
  w1 = 42L;
  w2 = 42L;
  EXPECT_TRUE(w1.CheckValue(w2));
  int p1 = 0, p2 = 0;
  VRNT x1(&p1, Tag4("PXMP"), 2), x2(&p2, Tag4("PXMP"), 2);
  // Both ints hold 0, yet the values differ because this kind is compared by address.
  EXPECT_FALSE(x1.CheckValue(x2));
  EXPECT_TRUE(x1.CheckValue(VRNT(&p1, Tag4("PXMP"), 2)));

  VRNT i1, i2;
  i1.SetInt4(3);
  i2.value = 0x7700000003L;  // only the low 32 bits count
  i2.tag = VRNT::Int4;
  EXPECT_TRUE(i1.CheckValue(i2));
  VRNT b1, b2;
  b1.SetBool(true);
  // The stored word is 0x101, not 1, and must still match true.
  b2.value = 0x101;
  b2.tag = VRNT::Bool;
  EXPECT_TRUE(b1.CheckValue(b2));

  VRNT r1, r2;
  r1.Own(AREA(1, 2, 3, 4));
  AREA same(1, 2, 3, 4);
  r2.Lend(&same);
  // Ownership does not matter for equality: owned and lent areas match when their contents do.
  EXPECT_TRUE(r1.CheckValue(r2));
  EXPECT_FALSE(r1.CheckValue(VRNT(nullptr, VRNT::Area, 2)));
  // A plain number compared against a record is not followed as a pointer.
  VRNT n;
  n.SetInt4(12345);
  EXPECT_FALSE(r1.CheckValue(n));
  EXPECT_FALSE(a.CheckValue(n));
}

TEST(VariantTest, TextOfAValue) {
  // Both buffers are reused throughout, so each Load must fully replace the earlier text, also
  // when the result is empty.
  TEXT<char16_t> u;
  TEXT<char> c;
  VRNT v;
  v.SetInt4(-5);
  EXPECT_EQ(Str(u.Load(v)), u"-5");
  EXPECT_EQ(Str(c.Load(v)), "-5");
  v.SetQuad(0xFFFFFFFFu);
  // The quad is printed as a signed 32-bit number, so 0xFFFFFFFF reads as -1.
  EXPECT_EQ(Str(c.Load(v)), "-1");
  v = 2.5;
  EXPECT_EQ(Str(u.Load(v)), u"2.5");
  EXPECT_EQ(Str(c.Load(v)), "2.5");
  int dummy = 0;
  v.Set(&dummy, Tag4("DRCT"), 2);
  EXPECT_EQ(Str(u.Load(v)), u"");
  v = 5L;  // "WORD" has no text
  EXPECT_EQ(Str(c.Load(v)), "");

  v.SetBytes("caf\xE9");
  EXPECT_EQ(Str(u.Load(v)), u"caf\u00E9");  // bytes widened as Latin-1
  EXPECT_EQ(Str(c.Load(v)), "caf\xE9");
  v.SetBytes(nullptr);
  EXPECT_EQ(Str(u.Load(v)), u"");
  v.SetUnits(u"\u20ACx");
  EXPECT_EQ(Str(u.Load(v)), u"\u20ACx");
  // Narrowing keeps the low byte of each unit: 0x20AC becomes 0xAC.
  EXPECT_EQ(Str(c.Load(v)), "\xAC" "x");  // low bytes

  TEXT<char16_t> wide(u"wide");
  v.Lend(&wide);
  EXPECT_EQ(Str(u.Load(v)), u"wide");
  EXPECT_EQ(Str(c.Load(v)), "wide");
  v = wide;
  EXPECT_EQ(Str(u.Load(v)), u"wide");
  TEXT<char> narrow("n\xE9");
  v.Lend(&narrow);
  EXPECT_EQ(Str(u.Load(v)), u"n\u00E9");
  v.Own(narrow);
  EXPECT_EQ(Str(c.Load(v)), "n\xE9");
  v.Set(nullptr, VRNT::LentDualText, 2);
  EXPECT_EQ(Str(u.Load(v)), u"");
  v.Set(&wide, VRNT::LentDualText, 0);  // without the record flag: not followed
  EXPECT_EQ(Str(u.Load(v)), u"");
}

TEST(VariantTest, TextOfAnAddress) {
  TEXT<char> full("http://example.org/a");
  ADDR addr = WURI::GrantAddress(full);
  ASSERT_TRUE(addr.IsValid());
  // Flags of 2 leave ownership with addr, which therefore has to outlive v.
  VRNT v(&addr, VRNT::Addr, 2);
  TEXT<char> c;
  TEXT<char16_t> u;
  EXPECT_EQ(Str(c.Load(v)), "http://example.org/a");
  EXPECT_EQ(Str(u.Load(v)), u"http://example.org/a");
  // An address built from 0 is a valid pointer to follow, but gives empty text.
  ADDR none(0);
  VRNT n(&none, VRNT::Addr, 2);
  EXPECT_EQ(Str(c.Load(n)), "");
}

}  // namespace
