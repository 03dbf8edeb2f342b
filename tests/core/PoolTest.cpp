/*
 * Tests the two array containers, POOL for plain elements and VCTR for records that serialize
 * themselves, in memory and as stored records. Write and Read run the same Serialize method over a
 * buffer bound for writing or reading, so one method has to serve both directions. Expected
 * records are built by hand from Words and Put, which pins the stored layout and not just the
 * round trip. Much of the rest feeds in short, false or oversized input, which must fail without
 * storage being made for a false count.
 */
#include "core/Nodes.h"

#include <gtest/gtest.h>

#include "TempDir.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> Words(std::initializer_list<uint32_t> words) {
  std::vector<unsigned char> out;
  for (uint32_t w : words) {
    unsigned char b[4];
    // The words keep the byte order of the machine, the same as the streams write.
    std::memcpy(b, &w, 4);
    out.insert(out.end(), b, b + 4);
  }
  return out;
}

void Put(std::vector<unsigned char>& out, const void* p, size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  out.insert(out.end(), b, b + n);
}

template<class C> std::vector<unsigned char> Write(C& c, size_t room = 4096, int expect = 1) {
  std::vector<unsigned char> buf(room);
  SRLZ s;
  s.Bind(buf.data(), buf.size(), SRLZ::Writing);
  // Callers that test a failure pass expect 0. The buffer is then cut to the stream's offset, so
  // the result holds just the bytes written.
  EXPECT_EQ(c.Serialize(s), expect);
  buf.resize(size_t(s.LayOffset()));
  return buf;
}

// Reads from a heap copy of exactly these bytes, so ASan sees any overrun.
template<class C> int Read(C& c, const std::vector<unsigned char>& bytes, long* used = nullptr) {
  std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes.size() + 1]);
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  SRLZ s;
  // The stream is given the exact length, so a record that claims more has to be refused by the
  // reading code.
  s.Bind(copy.get(), bytes.size(), SRLZ::Reading);
  int r = c.Serialize(s);
  if (used) *used = s.LayOffset();
  return r;
}

// ---- pools -----------------------------------------------------------------------

TEST(Pool, AllocateKeepsOrRemakes) {
  POOL<int> p;
  EXPECT_FALSE(p.IsValid());
  int* a = p.Allocate(10, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(p.LayCount(), 10);
  EXPECT_EQ(p.LaySize(), 40);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(a[i], 0);
  p.SetAt(3, 77);
  // The second argument is the fill: -1 leaves the contents as they are, 0 clears them. With an
  // unchanged count the storage stays, so pointers into it stay valid; another count may move it.
  EXPECT_EQ(p.Allocate(10, -1), a) << "same count keeps storage and contents";
  EXPECT_EQ(p[3], 77);
  EXPECT_EQ(p.Allocate(10, 0), a);
  EXPECT_EQ(p[3], 0) << "refilled";
  int* b = p.Allocate(12, -1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(p.LayCount(), 12);

  // A negative count gives null and also drops what the pool held.
  EXPECT_EQ(p.Allocate(-1, 0), nullptr);
  EXPECT_EQ(p.LayCount(), 0);
  EXPECT_EQ(p.LayData(), nullptr);

  ASSERT_NE(p.Allocate(0, -1), nullptr) << "count 0 still has storage";
  EXPECT_EQ(p.LayCount(), 0);
  // IsValid asks for elements and not just storage, so a pool of count 0 is invalid although its
  // pointer isn't null.
  EXPECT_FALSE(p.IsValid());

  POOL<double> huge;
  // The count itself fits a long, but times 8 bytes it doesn't. Unchecked, the product would wrap
  // to a small or negative size.
  EXPECT_EQ(huge.Allocate(0x7FFFFFFFFFFFFFFFL, -1), nullptr) << "byte size would overflow";
  EXPECT_EQ(huge.LayCount(), 0);
}

TEST(Pool, FillSetAtAndLoad) {
  POOL<unsigned short> p;
  p.Allocate(4, -1);
  // Fill works on bytes and uses the low one: 0x1FF becomes 0xFF, and two of those make 0xFFFF.
  p.Fill(0x1FF);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p[i], 0xFFFF);
  // Indexes on either side of 0 to 3 are ignored, so neither call may change an element.
  p.SetAt(-1, 1);
  p.SetAt(4, 1);
  p.SetAt(0, 5);
  EXPECT_EQ(p[0], 5);
  EXPECT_EQ(p[3], 0xFFFF);

  const unsigned short src[] = {1, 2, 3};
  EXPECT_NE(p.Load(src, 3), nullptr);
  EXPECT_EQ(p.LayCount(), 3);
  EXPECT_EQ(std::memcmp(p.LayData(), src, sizeof src), 0);

  POOL<unsigned short> q;
  q = p;
  EXPECT_EQ(q.LayCount(), 3);
  // Assignment copies the elements into storage of its own; a shared pointer would be freed twice.
  EXPECT_NE(q.LayData(), p.LayData());
  EXPECT_EQ(q[2], 3);
  // Assigning a pool to itself must not release the storage before copying from it.
  q = q;
  EXPECT_EQ(q[2], 3);

  EXPECT_EQ(q.Load(nullptr, 5), nullptr);
  EXPECT_EQ(q.LayCount(), 0);

  POOL<unsigned short> empty;
  // An empty source empties the target too, so the three old elements may not survive.
  p = empty;
  EXPECT_EQ(p.LayData(), nullptr);
  EXPECT_EQ(p.LayCount(), 0);

  POOL<std::string> texts;  // elements with constructors are assigned, not copied as bytes
  std::string s[2] = {"one", "two"};
  texts.Load(s, 2);
  POOL<std::string> copy(texts);
  EXPECT_EQ(copy[1], "two");
}

TEST(PoolRecord, ThreeUnitsRoundTrip) {
  POOL<unsigned short> p;
  const unsigned short src[] = {0x1234, 0xFFFF, 0};
  p.Load(src, 3);
  std::vector<unsigned char> bytes = Write(p);
  std::vector<unsigned char> expected = Words({Tag4("DUAl")});
  // The record is a 4-byte tag, an 8-byte count and the raw elements: 4 + 8 + 3 * 2 = 18 bytes.
  int64_t n = 3;
  Put(expected, &n, 8);
  Put(expected, src, 6);
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(bytes.size(), 18u);

  POOL<unsigned short> back;
  long used = 0;
  ASSERT_EQ(Read(back, bytes, &used), 1);
  EXPECT_EQ(used, 18);
  ASSERT_EQ(back.LayCount(), 3);
  EXPECT_EQ(std::memcmp(back.LayData(), src, 6), 0);

  // Storage of the same count is reused; another count is remade.
  unsigned short* same = back.LayData();
  ASSERT_EQ(Read(back, bytes), 1);
  // Reading into a pool of the right count fills it in place, so the pointer taken before is still
  // good.
  EXPECT_EQ(back.LayData(), same);
  POOL<unsigned short> other;
  other.Allocate(7, 0);
  ASSERT_EQ(Read(other, bytes), 1);
  EXPECT_EQ(other.LayCount(), 3);
  EXPECT_EQ(other[1], 0xFFFF);
}

TEST(PoolRecord, BytePoolRecord) {
  POOL<char> p;
  p.Load("abc", 3);
  std::vector<unsigned char> bytes = Write(p);
  ASSERT_EQ(bytes.size(), 15u);
  // The tag is a 32-bit number with its first letter in the high byte, so a little-endian machine
  // stores "BYTe" backwards.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "eTYB");
  EXPECT_EQ(std::string(bytes.begin() + 12, bytes.end()), "abc");
  POOL<char> back;
  ASSERT_EQ(Read(back, bytes), 1);
  EXPECT_EQ(std::string(back.LayData(), 3), "abc");

  POOL<unsigned short> wrong;
  // The tag names the element width, which keeps 3 bytes from being taken for 3 units.
  EXPECT_EQ(Read(wrong, bytes), 0) << "a byte record is not a 16-bit record";
}

TEST(PoolRecord, EmptyAndNegativeCounts) {
  // The count takes 8 bytes, written here as two words, so this record is 12 bytes long and has no
  // data.
  std::vector<unsigned char> zero = Words({Tag4("BYTe"), 0, 0});
  POOL<char> p;
  p.Load("xy", 2);
  ASSERT_EQ(Read(p, zero), 1);
  EXPECT_EQ(p.LayCount(), 0);
  EXPECT_FALSE(p.IsValid());

  POOL<char> none;
  EXPECT_EQ(Write(none), zero) << "an empty pool writes count 0";

  // Both halves set to ones make the 64-bit count -1. The pool must end up empty and not with a
  // negative count.
  std::vector<unsigned char> negative = Words({Tag4("BYTe"), 0xFFFFFFFFu, 0xFFFFFFFFu});
  EXPECT_EQ(Read(p, negative), 0);
  EXPECT_EQ(p.LayCount(), 0);
}

TEST(PoolRecord, TruncatedOrLyingRecordsFail) {
  POOL<unsigned short> p;
  const unsigned short src[] = {1, 2, 3};
  p.Load(src, 3);
  std::vector<unsigned char> whole = Write(p);
  // The cuts pass through each part of the record: below 4 bytes the tag is incomplete, below 12
  // the count, and below 18 the elements.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    std::vector<unsigned char> part(whole.begin(), whole.begin() + cut);
    POOL<unsigned short> back;
    EXPECT_EQ(Read(back, part), 0) << cut;
  }
  // Counts beyond the data, up to ones whose byte size overflows: refused
  // before anything is allocated.
  for (uint64_t n : {4ull, 1ull << 40, 0x7FFFFFFFFFFFFFFFull, 0x4000000000000001ull}) {
    std::vector<unsigned char> lie = Words({Tag4("DUAl")});
    Put(lie, &n, 8);
    Put(lie, src, 6);
    POOL<unsigned short> back;
    EXPECT_EQ(Read(back, lie), 0) << n;
    EXPECT_EQ(back.LayData(), nullptr) << n;
  }
  // Writing into too little room fails.
  for (size_t room = 0; room < 18; ++room) Write(p, room, 0);
}

TEST(PoolRecord, FileStreamRoundTrip) {
  // The file stream cannot tell how much is left: the block read decides.
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::u16string path16 = dir.file16("pool.bin");
  {
    // The stream is opened with 2 for writing and lives only in this block, so it is gone before
    // the path is opened again with 1 for reading.
    ARCH a;
    ASSERT_TRUE(a.Open(path16.c_str(), 2));
    POOL<char> p;
    p.Load("hello", 5);
    EXPECT_EQ(p.Serialize(a), 1);
  }
  {
    ARCH a;
    ASSERT_TRUE(a.Open(path16.c_str(), 1));
    POOL<char> back;
    EXPECT_EQ(back.Serialize(a), 1);
    EXPECT_EQ(std::string(back.LayData(), 5), "hello");
    // The first read ends exactly behind the record, so the second finds no tag.
    EXPECT_EQ(back.Serialize(a), 0) << "nothing more in the file";
  }
}

// ---- vectors ---------------------------------------------------------------------

// A record: a 4-byte value; reading or writing the value 13 fails.
struct Rec {
  int v = 0;
  int Serialize(SRLZ& s) {
    // The value is moved before it is judged. A 13 is thus stored and the stream stands at the
    // next record, although the result is 0.
    bool ok = s.TransferValue(v);
    return ok && v != 13 ? 1 : 0;
  }
};

TEST(Vector, StorageAndCount) {
  VCTR<int> v;
  int* items = v.Allocate(4);
  ASSERT_NE(items, nullptr);
  // size is the room and count the number of valid records. Allocate makes only room; the caller
  // sets count once records are filled in.
  EXPECT_EQ(v.size, 4);
  EXPECT_EQ(v.count, 0);
  EXPECT_EQ(v.LayItem(0), nullptr) << "storage only, no valid records";
  v.count = 2;
  EXPECT_EQ(v.Allocate(4), items);
  EXPECT_EQ(v.count, 2) << "Allocate of the same size keeps the count";
  EXPECT_EQ(v.LayItem(1), items + 1);
  EXPECT_EQ(v.LayItem(2), nullptr);
  EXPECT_EQ(v.LayItem(-1), nullptr);
  v.Allocate(6);
  EXPECT_EQ(v.size, 6);
  // A new size gives new storage, so the old records no longer count. Clear below resets count
  // alone and keeps the room for reuse.
  EXPECT_EQ(v.count, 0);
  v.count = 3;
  v.Clear();
  EXPECT_EQ(v.count, 0);
  EXPECT_EQ(v.size, 6);
  EXPECT_EQ(v.Allocate(-2), nullptr);
  EXPECT_EQ(v.size, 0);

  const int src[] = {7, 8, 9};
  EXPECT_NE(v.Load(src, 3), nullptr);
  EXPECT_EQ(v.count, 3);
  EXPECT_EQ(*v.LayItem(2), 9);
  VCTR<int> w;
  w = v;
  EXPECT_EQ(w.count, 3);
  EXPECT_NE(w.items, v.items);
  w = w;
  EXPECT_EQ(*w.LayItem(0), 7);
  // Loading from null fails and empties the vector, room included.
  EXPECT_EQ(v.Load(nullptr, 5), nullptr);
  EXPECT_EQ(v.count, 0);
  EXPECT_EQ(v.size, 0);
  VCTR<int> empty;
  w = empty;
  EXPECT_EQ(w.items, nullptr);
  EXPECT_EQ(w.count, 0);
}

TEST(VectorRecord, RoundTripAndLayout) {
  VCTR<Rec> v;
  Rec src[3] = {{1}, {2}, {3}};
  v.Load(src, 3);
  std::vector<unsigned char> bytes = Write(v);
  // Unlike in a pool, the count takes 4 bytes, and each record writes itself: a tag, a count and 3
  // values make 20 bytes.
  EXPECT_EQ(bytes, Words({Tag4("VCTR"), 3, 1, 2, 3}));
  VCTR<Rec> back;
  ASSERT_EQ(Read(back, bytes), 1);
  EXPECT_EQ(back.count, 3);
  EXPECT_EQ(back.LayItem(2)->v, 3);
}

TEST(VectorRecord, AFailingRecordDoesNotStopTheRest) {
  VCTR<Rec> v;
  EXPECT_EQ(Read(v, Words({Tag4("VCTR"), 3, 1, 13, 3})), 0);
  // The result 0 reports that some record failed, but all three are kept and the third is read
  // from its proper place.
  EXPECT_EQ(v.count, 3);
  EXPECT_EQ(v.LayItem(2)->v, 3);
}

TEST(VectorRecord, BadHeadersFail) {
  VCTR<Rec> v;
  EXPECT_EQ(Read(v, Words({Tag4("VCTX"), 0})), 0) << "wrong stamp on an empty vector";
  EXPECT_EQ(Read(v, Words({Tag4("VCTR")})), 0) << "no count";
  EXPECT_EQ(Read(v, Words({Tag4("VCTR"), 0xFFFFFFFFu})), 0) << "negative count";
  // A count beyond what the buffer could hold is refused before storage is made.
  EXPECT_EQ(Read(v, Words({Tag4("VCTR"), 0x7FFFFFFF, 1})), 0);
  // The count 0x7FFFFFFF was followed by only 4 bytes, so making storage first would ask for
  // gigabytes on the word of a damaged header.
  EXPECT_EQ(v.items, nullptr);
  EXPECT_EQ(Read(v, Words({Tag4("VCTR"), 0})), 1);
  EXPECT_EQ(v.count, 0);
}

TEST(VectorRecord, TruncatedRecordReadsWhatIsThere) {
  VCTR<Rec> v;
  Rec src[3] = {{1}, {2}, {3}};
  v.Load(src, 3);
  std::vector<unsigned char> whole = Write(v);
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    std::vector<unsigned char> part(whole.begin(), whole.begin() + cut);
    VCTR<Rec> back;
    // A cut at 12 bytes leaves the header and one whole record, yet the result is 0, since the
    // count promised 3. How many records remain counted is left open, only never more than 3.
    EXPECT_EQ(Read(back, part), 0) << cut;
    EXPECT_LE(back.count, 3);
  }
}

}  // namespace
