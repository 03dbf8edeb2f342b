/*
 * Exercises the growable TEXT template for 8-bit, 16-bit and raw byte elements, from storage
 * through loading, editing, comparing and searching to UTF-8 and files. Two rules run through the
 * tests: data[count] is 0, and capacity counts elements without that terminator. The allocation
 * test uses a failure switch outside the text object, which has to be armed before the growth and
 * turned off afterwards. Tests that touch the disk work in a TempDir of their own.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "core/Memory.h"
#include "core/Text.h"

namespace {

// Both helpers copy exactly count elements rather than stopping at a 0, so a wrong count or an
// embedded zero shows up in the comparison.
std::u16string U(const TEXT<char16_t>& t) { return std::u16string(t.data, t.count); }
std::string S(const TEXT<char>& t) { return std::string(t.data, t.count); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is closed by its destructor on return, so the bytes are written out before the test
// opens the file again.
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

}  // namespace

// ---- storage ----------------------------------------------------------------------

TEST(Text, EmptyTextPointsAtItselfAndReadsAsEmptyString) {
  TEXT<char16_t> t;
  EXPECT_EQ(t.count, 0);
  EXPECT_EQ(t.capacity, 0);
  ASSERT_NE(t.data, nullptr);
  EXPECT_EQ(t.data[0], 0);
  // An empty text needs no buffer: data points at the object's own capacity field, whose value 0
  // doubles as the terminator. A bytewise copy of such an object would therefore point into the
  // old one.
  EXPECT_EQ(static_cast<void*>(t.data), static_cast<void*>(&t.capacity));
  EXPECT_TRUE(t.IsEmpty());
  EXPECT_FALSE(t.IsValid());
  EXPECT_EQ(t.FirstChar(), 0);
  EXPECT_EQ(t.Char(0), 0);
  t.Free();  // frees nothing
  EXPECT_EQ(t.data[0], 0);
}

TEST(Text, LayoutIsDataCountCapacity) {
  static_assert(offsetof(TEXT<char>, data) == 0);
  // The offsets 8 and 16 assume 8-byte pointers and an 8-byte long. A changed field order stops
  // the build instead of failing at run time.
  static_assert(offsetof(TEXT<char>, count) == 8);
  static_assert(offsetof(TEXT<char>, capacity) == 16);
  static_assert(sizeof(TEXT<char16_t>) == 24);
}

TEST(Text, AppendGrowsByDoublingRoundedTo32) {
  TEXT<char16_t> t;
  std::vector<long> capacities;
  for (int i = 0; i < 300; ++i) {
    long before = t.capacity;
    t.Append(u'a' + i % 26);
    // Only changes are recorded, so the list shows each reallocation once. Every value is a
    // multiple of 32 less one, the last slot being kept for the terminator: 32 - 1 = 31, then 64 -
    // 1 = 63.
    if (t.capacity != before) capacities.push_back(t.capacity);
    ASSERT_EQ(t.data[t.count], 0);
  }
  EXPECT_EQ(capacities, (std::vector<long>{31, 63, 127, 255, 511}));
  EXPECT_EQ(t.count, 300);
  EXPECT_EQ(t.data[299], u'a' + 299 % 26);
}

TEST(Text, AllocateFlagsAndLimit) {
  TEXT<char> t("hello");
  EXPECT_EQ(t.capacity, 5);  // exact
  // Keep: old elements survive the growth.
  ASSERT_NE(t.Allocate(40, TEXT<char>::Keep | TEXT<char>::Grow), nullptr);
  EXPECT_EQ(t.count, 40);
  // With Grow, 40 elements and the terminator need 41 slots, which round up to 64 and leave a
  // capacity of 63. The count is the requested 40 at once, although only the first five elements
  // have been set.
  EXPECT_EQ(t.capacity, 63);
  EXPECT_EQ(std::string(t.data, 5), "hello");
  EXPECT_EQ(t.data[40], 0);
  // Zero fill.
  ASSERT_NE(t.Allocate(10, TEXT<char>::Zero), nullptr);
  // The loop includes index 10, so it covers the terminator as well as the ten zeroed elements.
  for (int i = 0; i <= 10; ++i) EXPECT_EQ(t.data[i], 0);

  TEXT<char> big;
  // The largest count is 16,777,215, or 2^24 - 1. One more, or a negative count, gives null and
  // leaves the existing content in place, as the "abc" text below shows.
  ASSERT_NE(big.Allocate(16777215, 0), nullptr);
  EXPECT_EQ(big.count, 16777215);
  EXPECT_EQ(big.data[16777215], 0);

  TEXT<char> same("abc");
  EXPECT_EQ(same.Allocate(16777216, 0), nullptr);
  EXPECT_EQ(S(same), "abc");
  EXPECT_EQ(same.Allocate(-1, 0), nullptr);
  EXPECT_EQ(S(same), "abc");
}

// Exhausted memory while growing: a text that keeps its elements (Append,
// Prepend, one unit) is left as it was; Load gives an empty text.
TEST(Text, AFailedGrowthKeepsTheContent) {
  const std::string start(40, 'k');
  const std::string more(200, 'm');
  struct Case {
    const char* name;
    void (*grow)(TEXT<char>&, const std::string&);
    bool keeps;
  } cases[] = {
      {"append", [](TEXT<char>& t, const std::string& s) { t.Append(s.c_str(), long(s.size())); }, true},
      {"prepend", [](TEXT<char>& t, const std::string& s) { t.Prepend(s.c_str(), long(s.size())); }, true},
      {"unit", [](TEXT<char>& t, const std::string&) { t.Append('u'); }, true},
      {"self", [](TEXT<char>& t, const std::string&) { t.Append(t); }, true},
      {"load", [](TEXT<char>& t, const std::string& s) { t.Load(s.c_str(), long(s.size())); }, false},
  };
  for (const Case& c : cases) {
    long n = 1;
    for (;; ++n) {  // the n-th allocation of the growth fails
      // Each round starts from a new text, because the previous round has already changed its own.
      // The loop ends at the first n that the growth does not reach, when nothing has failed.
      TEXT<char> t(start.c_str());
      ASSERT_EQ(t.capacity, 40);  // exact: every case must grow
      FailAllocationAfter(n);
      c.grow(t, more);
      bool struck = AllocationFailed();
      // The outcome is read first and the failure then switched off, so that the Append of "z"
      // below can allocate again.
      FailAllocationAfter(0);
      if (!struck) break;
      if (c.keeps) {
        EXPECT_EQ(S(t), start) << c.name << " " << n;
      } else {
        EXPECT_EQ(t.count, 0) << c.name << " " << n;
      }
      EXPECT_EQ(t.data[t.count], 0) << c.name << " " << n;
      t.Append("z");  // still usable
      EXPECT_EQ(t.data[t.count - 1], 'z') << c.name;
    }
    // At least one round must have failed. Without this check, a case that never allocates would
    // pass without testing anything.
    EXPECT_GT(n, 1) << c.name;
  }
}

TEST(Text, CopyAndAssignmentAreDeepAndExact) {
  TEXT<char> a("abcdef");
  TEXT<char> b(a);
  EXPECT_NE(a.data, b.data);
  EXPECT_EQ(S(b), "abcdef");
  b.data[0] = 'X';
  EXPECT_EQ(S(a), "abcdef");

  TEXT<char> c;
  c = a;
  EXPECT_EQ(c.capacity, 6);
  // The reference makes this a real self-assignment. An operator that released its buffer before
  // copying would lose "abcdef" here.
  TEXT<char>& alias = c;
  c = alias;  // self-assignment keeps the content
  EXPECT_EQ(S(c), "abcdef");

  // A large enough buffer is reused.
  char* before = c.data;
  // Three characters fit the capacity of 6, so the pointer must not change.
  c = "xyz";
  EXPECT_EQ(c.data, before);
  EXPECT_EQ(S(c), "xyz");

  TEXT<char> empty;
  TEXT<char> copy(empty);
  EXPECT_EQ(copy.capacity, 0);
  EXPECT_EQ(copy.data[0], 0);

  TEXT<char> moved(std::move(a));
  EXPECT_EQ(S(moved), "abcdef");
  EXPECT_TRUE(a.IsEmpty());
  // A moved-from text goes back to the empty form, with data at its own capacity field. It must
  // not keep the old pointer, since the buffer now belongs to the other object.
  EXPECT_EQ(static_cast<void*>(a.data), static_cast<void*>(&a.capacity));
}

// ---- loading -------------------------------------------------------------------------

TEST(Text, LoadConvertsByPlainAssignment) {
  const char* nothing = nullptr;
  TEXT<char> t("keep");
  // A null source or a length of 0 empties the text, whereas Append leaves it unchanged for the
  // same arguments.
  t.Load(nothing, 5);
  EXPECT_TRUE(t.IsEmpty());
  t.Load("abc", 0);
  EXPECT_TRUE(t.IsEmpty());

  const char16_t euro[] = {0x20AC, 0};
  // A length of -1 means up to the terminating 0. Narrowing keeps the low byte, so 0x20AC is
  // stored as 0xAC without any character conversion.
  t.Load(euro, -1);
  ASSERT_EQ(t.count, 1);
  EXPECT_EQ((unsigned char)t.data[0], 0xAC);

  TEXT<char16_t> w;
  const char latin[] = {'a', char(0xE9), 0};
  w.Load(latin, -1);
  // The byte 0xE9 has to widen as an unsigned value. Sign extension of a signed char would give
  // 0xFFE9 instead.
  EXPECT_EQ(U(w), (std::u16string{u'a', 0x00E9}));

  const unsigned int wide[] = {0x1F600, 0x41};
  w.Load(wide, 2);
  // A 32-bit value is cut to its low 16 bits, 0x1F600 to 0xF600, and is not turned into a
  // surrogate pair.
  EXPECT_EQ(U(w), (std::u16string{0xF600, 0x41}));

  t.Load('Z');
  EXPECT_EQ(S(t), "Z");
  t.Load("abcdef", 3);
  EXPECT_EQ(S(t), "abc");
  EXPECT_EQ(t.data[3], 0);
}

TEST(Text, LoadFromOwnMiddle) {
  TEXT<char> t("0123456789");
  // Source and destination overlap in the same buffer, so the four characters must be moved in an
  // order that does not overwrite unread ones.
  t.Load(t.data + 3, 4);
  EXPECT_EQ(S(t), "3456");
}

// ---- appending and prepending ------------------------------------------------------

TEST(Text, AppendOwnMiddleWhileGrowing) {
  TEXT<char16_t> t;
  for (int i = 0; i < 31; ++i) t.Append(u'a' + i % 26);
  // With count and capacity both 31, the Append below is certain to reallocate, which is the
  // situation under test.
  ASSERT_EQ(t.capacity, 31);
  std::u16string before = U(t);
  // The buffer has to grow, so the source moves with it.
  t.Append(t.data + 10, 15);
  EXPECT_EQ(U(t), before + before.substr(10, 15));
  // Whole text appended to itself, up to its 0.
  TEXT<char> s("abc");
  // The length behind -1 has to be measured before copying starts. The first copied character
  // overwrites the terminator, and a copy that looked for it afterwards would run on.
  s.Append(s.data, -1);
  EXPECT_EQ(S(s), "abcabc");
}

TEST(Text, PrependOwnMiddleWhileGrowing) {
  TEXT<char> t("0123456789");
  ASSERT_EQ(t.capacity, 10);
  // Ten characters fill the buffer, so three more force a growth and also shift the old content.
  // The source "678" must be read correctly although it moves in the process.
  t.Prepend(t.data + 6, 3);
  EXPECT_EQ(S(t), "6780123456789");
  t.Prepend('#');
  EXPECT_EQ(S(t), "#6780123456789");
  t.Prepend("ab", -1);
  EXPECT_EQ(S(t), "ab#6780123456789");
}

TEST(Text, AppendNullOrEmptyChangesNothing) {
  TEXT<char> t("x");
  const char* nothing = nullptr;
  t.Append(nothing, 4);
  t.Append("abc", 0);
  t.Append(TEXT<char>());
  EXPECT_EQ(S(t), "x");
  t.Append(TEXT<char>("yz"));
  EXPECT_EQ(S(t), "xyz");
}

TEST(Text, AppendBeyondLimitLeavesTextUnchanged) {
  TEXT<char> t;
  ASSERT_NE(t.Allocate(16777215, 0), nullptr);
  t.Append('x');
  EXPECT_EQ(t.count, 16777215);
  // Cutting leaves room for one element. Appending two must then add neither, rather than the one
  // that would fit, while a single 'y' still goes in.
  t.Cut(16777214);
  t.Append("ab", 2);
  EXPECT_EQ(t.count, 16777214);
  t.Append('y');
  EXPECT_EQ(t.count, 16777215);
  EXPECT_EQ(t.data[16777214], 'y');
}

// ---- cutting ------------------------------------------------------------------------------

TEST(Text, DiscardCutAndTrim) {
  struct Case {
    const char* text;
    long pos, n;
    const char* result;
  };
  // A length of -1 or one past the end removes everything from pos on, so position 4 leaves
  // "abcd". A pos equal to the count, or a negative one, removes nothing.
  for (const Case& c : std::vector<Case>{{"abcdef", 1, 2, "adef"},
                                         {"abcdef", 4, -1, "abcd"},
                                         {"abcdef", 4, 10, "abcd"},
                                         {"abcdef", 6, 1, "abcdef"},
                                         {"abcdef", -1, 1, "abcdef"},
                                         {"abcdef", 0, 6, ""}}) {
    TEXT<char> t(c.text);
    t.Discard(c.pos, c.n);
    EXPECT_EQ(S(t), c.result) << c.text << " " << c.pos << " " << c.n;
    EXPECT_EQ(t.data[t.count], 0);
  }
  TEXT<char> t("abcdef");
  // Cut can only shorten: 7 is longer than the six characters and -1 is no length, so both leave
  // the text as it is.
  t.Cut(7);
  EXPECT_EQ(S(t), "abcdef");
  t.Cut(3);
  EXPECT_EQ(S(t), "abc");
  t.Cut(-1);
  EXPECT_EQ(S(t), "abc");

  TEXT<char16_t> w(u" \t a b \n ");
  TEXT<char16_t> l(w), r(w);
  l.LeftTrim();
  r.Trim();
  w.FullTrim();
  EXPECT_EQ(U(l), u"a b \n ");
  EXPECT_EQ(U(r), u" \t a b");
  EXPECT_EQ(U(w), u"a b");
  // A non-ASCII unit is never blank.
  TEXT<char16_t> nb(u"\u00A0x\u2003");
  nb.FullTrim();
  EXPECT_EQ(nb.count, 3);
}

TEST(Text, CaseAndNumeric) {
  TEXT<char> t("MiXeD 12");
  t.SetLower();
  EXPECT_EQ(S(t), "mixed 12");
  t.SetUpper();
  EXPECT_EQ(S(t), "MIXED 12");
  EXPECT_TRUE(TEXT<char>("0123").IsNumeric());
  EXPECT_FALSE(TEXT<char>("12a").IsNumeric());
  // An empty text is not numeric, although it contains no character that is not a digit.
  EXPECT_FALSE(TEXT<char>().IsNumeric());
}

// ---- comparing ----------------------------------------------------------------------------

TEST(Text, EqualityAndMatches) {
  TEXT<char16_t> t(u"hello");
  EXPECT_TRUE(t == u"hello");
  EXPECT_FALSE(t == u"hell");
  EXPECT_TRUE(t != u"hello!");
  EXPECT_TRUE(t == TEXT<char16_t>(u"hello"));
  EXPECT_TRUE(TEXT<char16_t>() == TEXT<char16_t>());
  // The second argument is the position and the third the length, with -1 for the whole pattern. A
  // length of 2 cuts "llx" to "ll", which matches at position 2.
  EXPECT_TRUE(t.Matches(u"ll", 2, -1));
  EXPECT_TRUE(t.Matches(u"llx", 2, 2));
  EXPECT_FALSE(t.Matches(u"lo!", 3, -1));  // runs past the end
  // An empty pattern does not match, even at a valid position.
  EXPECT_FALSE(t.Matches(u"", 0, -1));
  EXPECT_FALSE(t.Matches(u"h", -1, -1));
}

TEST(Text, RawMatchesFoldsAsciiCapitalsByLowSevenBits) {
  EXPECT_TRUE(TEXT<char>("ABC").RawMatches("abc"));
  EXPECT_FALSE(TEXT<char>("ABC").RawMatches("ab"));
  const char16_t c1[] = {0xC1, 0};
  // The low seven bits of 0xC1 are 0x41, the letter A, so it is folded by adding 0x20 and equals
  // 0xE1.
  EXPECT_TRUE(TEXT<char16_t>(c1).RawMatches("\xE1"));
  EXPECT_TRUE(TEXT<char>("Content-Type").RawMatches("TYPE", 8, -1));
  EXPECT_FALSE(TEXT<char>("Content-Type").RawMatches("TYPES", 8, -1));
  EXPECT_FALSE(TEXT<char>("abc").RawMatches("a", 3, -1));
  // The result is the difference of the first two folded characters that differ, here 'c' - 'd' =
  // -1, not a comparison of the raw capitals.
  EXPECT_EQ(RawCompare("abc", "ABD"), 'c' - 'd');
  EXPECT_EQ(RawCompare("Hello", "hELLO"), 0);
  EXPECT_TRUE(RawMatch(u"Key", "kEy"));
}

// ---- searching ----------------------------------------------------------------------------

TEST(Text, FindUnitAndString) {
  TEXT<char> t("a/b/c");
  EXPECT_EQ(t.Find('/'), 1);
  EXPECT_EQ(t.Find('/', 2), 3);
  EXPECT_EQ(t.Find('/', 4), -1);
  EXPECT_EQ(t.Find('/', 6), -1);
  EXPECT_EQ(t.FindLast('/'), 3);
  // The second argument is the last index looked at, so searching back from 2 finds the slash at
  // 1. An index past the end, or the lowest 32-bit value, searches from the end.
  EXPECT_EQ(t.FindLast('/', 2), 1);
  EXPECT_EQ(t.FindLast('/', 100), 3);
  EXPECT_EQ(t.FindLast('/', long(int(0x80000000))), 3);
  EXPECT_EQ(t.Find("b/c"), 2);
  EXPECT_EQ(t.Find("c/"), -1);
  EXPECT_EQ(t.Find(""), -1);
  EXPECT_EQ(t.Find("a", -1), -1);
  TEXT<char> hi("\xE9t\xE9");
  // The key arrives as 233, while a signed char holds the same byte as -23. The two must still
  // compare equal.
  EXPECT_EQ(hi.Find(0xE9, 1), 2);
}

TEST(Text, WordFinds) {
  struct Case {
    const char* text;
    const char* word;
    int key;
    long expect;
  };
  // A key of -1 takes an ASCII non-word character or the end of the text as a boundary; digits and
  // the underscore belong to words. With ',' as the key a blank no longer bounds, so "a id,b" has
  // no match.
  for (const Case& c : std::vector<Case>{{"xid id", "id", -1, 4},
                                         {"_id", "id", -1, -1},
                                         {"a,id,b", "id", ',', 2},
                                         {"a id,b", "id", ',', -1},
                                         {"ID", "id", -1, 0},
                                         {"id9 id", "ID", -1, 4}}) {
    EXPECT_EQ(TEXT<char>(c.text).RawFind(c.word, 0, c.key), c.expect) << c.text;
    EXPECT_EQ(TEXT<char16_t>(c.text).RawFind(c.word, 0, c.key), c.expect) << c.text;
  }
  // Units above 127 never bound a word.
  const char16_t accent[] = {0xE9, 'i', 'd', 0};
  EXPECT_EQ(TEXT<char16_t>(accent).RawFind("id", 0, -1), -1);
  TEXT<char16_t> w(u"run rerun run");
  // From index 1 the next "run" lies inside "rerun" and is preceded by 'e', so the search goes on
  // to the whole word at 10.
  EXPECT_EQ(w.Find(u"run", 1, -1), 10);
  EXPECT_EQ(w.Find(u"run", 0, -1), 0);
}

TEST(Text, FindSegment) {
  long len = -7;
  TEXT<char16_t> t(u"  a b ,c");
  // Blanks around a segment are dropped, but the one inside stays: "a b" starts at 2 with length
  // 3. From 5 there is only a blank before the comma, so that empty segment is skipped and "c" at
  // 7 is found.
  EXPECT_EQ(t.FindSegment(0, &len, ','), 2);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(t.FindSegment(5, &len, ','), 7);
  EXPECT_EQ(len, 1);
  EXPECT_EQ(TEXT<char16_t>(u"  , ").FindSegment(0, &len, ','), -1);
  EXPECT_EQ(t.FindSegment(99, &len, ','), -1);
  EXPECT_EQ(t.FindSegment(0, nullptr, ','), 2);
}

// ---- UTF-8 ----------------------------------------------------------------------------------

TEST(Text, EncodeAndDecodeUtf8) {
  TEXT<char> b;
  b.Encode(u"h\u00E9\u20AC", -1);
  EXPECT_EQ(S(b), "h\xC3\xA9\xE2\x82\xAC");
  b.Encode(nullptr, 3);
  EXPECT_TRUE(b.IsEmpty());

  TEXT<char16_t> w;
  w.Decode("h\xC3\xA9", -1);
  EXPECT_EQ(U(w), u"h\u00E9");
  // Decode does not fall back to another encoding. One bad byte empties the whole result,
  // including the valid part before it.
  w.Decode("bad \xFF", -1);
  EXPECT_TRUE(w.IsEmpty());
  w.Decode("abc", 2);
  EXPECT_EQ(U(w), u"ab");
}

// ---- files ------------------------------------------------------------------------------------

TEST(Text, FilesRoundTrip) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::u16string bytesPath = dir.file16("bytes.bin");
  TEXT<unsigned char> raw;
  // All 256 byte values go in, zero and line ends among them, so neither a stop at 0 nor a newline
  // translation would go unnoticed.
  for (int i = 0; i < 256; ++i) raw.Append(i);
  ASSERT_TRUE(raw.ToFile(bytesPath.c_str()));
  struct stat st;
  ASSERT_EQ(stat(dir.file("bytes.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 256);
  TEXT<unsigned char> back;
  ASSERT_TRUE(back.FromFile(bytesPath.c_str()));
  EXPECT_TRUE(back == raw);

  std::u16string wide = dir.file16("wide.txt");
  TEXT<char16_t> w(u"\u00E9t\u00E9 \u20AC");
  ASSERT_TRUE(w.ToFile(wide.c_str()));
  // Units are written as they lie in memory, two bytes each and with no mark in front: five units
  // give 10 bytes.
  EXPECT_EQ(ReadAll(dir.file("wide.txt")).size(), 2u * w.count);
  TEXT<char16_t> w2;
  ASSERT_TRUE(w2.FromFile(wide.c_str()));
  EXPECT_TRUE(w2 == w);

  // Writing truncates an existing longer file.
  TEXT<char> small("ab");
  ASSERT_TRUE(small.ToFile(wide.c_str()));
  EXPECT_EQ(ReadAll(dir.file("wide.txt")), "ab");
  TEXT<char> s2;
  ASSERT_TRUE(s2.FromFile(wide.c_str()));
  EXPECT_EQ(S(s2), "ab");

  // An empty file reads as an empty text.
  WriteAll(dir.file("empty"), "");
  TEXT<char> e("x");
  EXPECT_TRUE(e.FromFile(dir.file16("empty").c_str()));
  EXPECT_TRUE(e.IsEmpty());
}

TEST(Text, OddSizedFileGivesWholeUnits) {
  TempDir dir;
  // The explicit length 5 keeps the zero bytes in the string. Two whole units come from four
  // bytes, and the odd 'C' is dropped.
  WriteAll(dir.file("five"), std::string("A\0B\0C", 5));
  TEXT<char16_t> w;
  ASSERT_TRUE(w.FromFile(dir.file16("five").c_str()));
  ASSERT_EQ(w.count, 2);
  EXPECT_EQ(w.data[0], u'A');
  EXPECT_EQ(w.data[1], u'B');
  // The terminator must replace the whole unit, so nothing of the odd byte may be left in it.
  EXPECT_EQ(w.data[2], 0);
}

TEST(Text, FileFailures) {
  TempDir dir;
  TEXT<char> t("keep");
  EXPECT_FALSE(t.FromFile(dir.file16("missing").c_str()));
  EXPECT_TRUE(t.IsEmpty());
  EXPECT_FALSE(t.FromFile(nullptr));
  EXPECT_FALSE(TEXT<char>("x").ToFile(dir.file16("no/such/folder/file").c_str()));
  EXPECT_FALSE(TEXT<char>("x").ToFile(u""));

  // Over the byte limit: 16,777,216 bytes for 8-bit text.
  std::string big = dir.file("big");
  int fd = open(big.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // ftruncate sets the file's length without writing the data, so a 16 MB file costs next to
  // nothing.
  ASSERT_EQ(ftruncate(fd, 16777216), 0);
  close(fd);
  TEXT<char> b("keep");
  EXPECT_FALSE(b.FromFile(dir.file16("big").c_str()));
  EXPECT_TRUE(b.IsEmpty());
  // ... but 33,554,431 bytes are fine for UTF-16 text: 16,777,215 units.
  fd = open(big.c_str(), O_WRONLY);
  ASSERT_EQ(ftruncate(fd, 33554431), 0);
  close(fd);
  TEXT<char16_t> w;
  EXPECT_TRUE(w.FromFile(dir.file16("big").c_str()));
  EXPECT_EQ(w.count, 16777215);
  fd = open(big.c_str(), O_WRONLY);
  // One byte more makes 33,554,432 / 2 = 16,777,216 units, one above the limit, and the earlier
  // content is cleared.
  ASSERT_EQ(ftruncate(fd, 33554432), 0);
  close(fd);
  EXPECT_FALSE(w.FromFile(dir.file16("big").c_str()));
  EXPECT_TRUE(w.IsEmpty());
}

// ---- helpers ---------------------------------------------------------------------------------------

TEST(Text, SmallHelpers) {
  EXPECT_EQ(wstrlen(u"abc"), 3);
  EXPECT_EQ(wstrlen(u""), 0);
  EXPECT_TRUE(IsBlank(' '));
  EXPECT_TRUE(IsBlank('\t'));
  EXPECT_FALSE(IsBlank(0xA0));
  EXPECT_FALSE(IsBlank(0x2003));
  EXPECT_TRUE(IsDigit('7'));
  EXPECT_FALSE(IsDigit(0x660));
  EXPECT_TRUE(IsHexDigit('f'));
  EXPECT_FALSE(IsHexDigit('g'));
  EXPECT_TRUE(IsRange(0, 1));
  EXPECT_FALSE(IsRange(-1, 5));
  // The second argument is an exclusive upper bound, so index 5 is outside a range of 5.
  EXPECT_FALSE(IsRange(5, 5));
  int a = 1, b = 2;
  Swap(a, b);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1);
  char buf[4] = {1, 2, 3, 4};
  EXPECT_EQ(ZeroFill(buf, 3), buf);
  EXPECT_EQ(buf[2], 0);
  EXPECT_EQ(buf[3], 4);
}
