/*
 * Checks the serialization streams, SRLZ over caller-supplied memory and ARCH over a file, mostly
 * by passing TEXT records through them. A typical test writes through one stream, compares the raw
 * bytes or the cursor with worked-out values, then reads back through a second stream in the same
 * order. Hand-made damaged records go through reading streams to show that they are refused
 * without the cursor leaving the data. The file tests look at the disk with ReadAll and WriteAll,
 * so that an error shared by ARCH's reading and writing cannot hide itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"
#include "core/Serial.h"
#include "core/Tag.h"
#include "core/Text.h"

namespace {

// The range constructor narrows each int to one byte, so hex values and character constants can
// stand in one list.
std::vector<unsigned char> Bytes(std::initializer_list<int> list) {
  return std::vector<unsigned char>(list.begin(), list.end());
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty string, the same as an empty file.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes) {
  // Opening truncates an existing file, and the stream's destructor flushes and closes it, so the
  // bytes are on file when the function returns.
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A heap buffer of exactly n bytes, so ASan sees any read beyond it.
std::unique_ptr<unsigned char[]> Exact(const std::vector<unsigned char>& bytes) {
  // An empty vector still gets one byte, left unset; the copy is skipped because data() of an
  // empty vector may be null.
  std::unique_ptr<unsigned char[]> p(new unsigned char[bytes.size() ? bytes.size() : 1]);
  if (!bytes.empty()) memcpy(p.get(), bytes.data(), bytes.size());
  return p;
}

}  // namespace

// ---- memory stream ------------------------------------------------------------------

TEST(Serial, EmptyDualTextIsTwelveBytes) {
  unsigned char buf[32];
  // The filler differs from the zeros of an empty record, so both a byte left unwritten inside the
  // record and a byte written behind it would show.
  memset(buf, 0xEE, sizeof buf);
  SRLZ s;
  s.Bind(buf, sizeof buf, SRLZ::Writing);
  TEXT<char16_t> empty;
  ASSERT_TRUE(empty.Serialize(s));
  // Four bytes of stamp, eight bytes of count and no elements.
  EXPECT_EQ(s.LayOffset(), 12);
  EXPECT_EQ(std::vector<unsigned char>(buf, buf + 12),
            Bytes({0xCC, 0x41, 0x55, 0x44, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(buf[12], 0xEE);
}

TEST(Serial, TextsRoundTrip) {
  unsigned char buf[128];
  SRLZ w(buf, sizeof buf, SRLZ::Writing);
  TEXT<char> a("bytes\xFF");
  TEXT<char16_t> b(u"\u20ACuro");
  ASSERT_TRUE(a.Serialize(w));
  ASSERT_TRUE(b.Serialize(w));
  // Stamp, count and elements: six one-byte elements make 18, four two-byte elements make 20,
  // together 38.
  EXPECT_EQ(w.LayOffset(), (4 + 8 + 6) + (4 + 8 + 8));
  // The byte text's stamp in machine order.
  unsigned stamp;
  memcpy(&stamp, buf, 4);
  // On a little-endian machine this lies in memory as C5 54 59 42, the opening bytes of the
  // records in TextRecordFailures.
  EXPECT_EQ(stamp, 0x425954C5u);

  // Bound to the 38 written bytes only, so reading too much fails instead of picking up the unset
  // rest of buf.
  SRLZ r(buf, w.LayOffset(), SRLZ::Reading);
  // Starts with other content to show that reading replaces it.
  TEXT<char> a2("old");
  TEXT<char16_t> b2;
  ASSERT_TRUE(a2.Serialize(r));
  ASSERT_TRUE(b2.Serialize(r));
  EXPECT_TRUE(a2 == a);
  EXPECT_TRUE(b2 == b);
  EXPECT_EQ(a2.capacity, a2.count);  // resized exactly
  EXPECT_EQ(r.LayOffset(), w.LayOffset());
}

TEST(Serial, TextRecordFailures) {
  struct Case {
    const char* what;
    // Four stamp bytes, an eight-byte count with its low byte first, then the elements. FF FF FF
    // 00 and four zeros count 16,777,215, the limit; 00 00 00 01 and four zeros count 16,777,216,
    // one above it.
    std::vector<unsigned char> bytes;
  };
  // 8-bit text records that must be refused without reading past the buffer.
  std::vector<Case> cases = {
      {"count beyond the buffer", Bytes({0xC5, 0x54, 0x59, 0x42, 10, 0, 0, 0, 0, 0, 0, 0, 'a', 'b'})},
      {"count at the limit, few bytes",
       Bytes({0xC5, 0x54, 0x59, 0x42, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 'a'})},
      {"count over the limit", Bytes({0xC5, 0x54, 0x59, 0x42, 0, 0, 0, 1, 0, 0, 0, 0, 'a'})},
      {"negative count", Bytes({0xC5, 0x54, 0x59, 0x42, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"huge count", Bytes({0xC5, 0x54, 0x59, 0x42, 0, 0, 0, 0, 0, 0, 0, 0x7F})},
      {"truncated count", Bytes({0xC5, 0x54, 0x59, 0x42, 1, 0, 0})},
      {"truncated stamp", Bytes({0xC5, 0x54})},
      {"nothing", Bytes({})},
      {"wrong stamp", Bytes({0xCC, 0x41, 0x55, 0x44, 0, 0, 0, 0, 0, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    auto buf = Exact(c.bytes);
    SRLZ r(buf.get(), c.bytes.size(), SRLZ::Reading);
    TEXT<char> t("old");
    EXPECT_FALSE(t.Serialize(r)) << c.what;
    // Whatever a failed read leaves in the text, it must still end with a zero at its count.
    EXPECT_EQ(t.data[t.count], 0) << c.what;
    // The stamp or count may have been consumed before the failure, so only the upper bound is
    // fixed.
    EXPECT_LE(r.LayOffset(), long(c.bytes.size())) << c.what;
  }
  // A different stamp leaves the text as it was.
  auto buf = Exact(cases.back().bytes);
  // The wrong stamp must stay the last case in the list: back() picks it, and 12 is its full
  // length.
  SRLZ r(buf.get(), 12, SRLZ::Reading);
  TEXT<char> t("old");
  EXPECT_FALSE(t.Serialize(r));
  EXPECT_EQ(std::string(t.data, t.count), "old");
}

TEST(Serial, DualTextOddElementBytesFail) {
  // count 2 needs 4 element bytes; only 3 are there.
  auto bytes = Bytes({0xCC, 0x41, 0x55, 0x44, 2, 0, 0, 0, 0, 0, 0, 0, 'a', 0, 'b'});
  auto buf = Exact(bytes);
  SRLZ r(buf.get(), bytes.size(), SRLZ::Reading);
  TEXT<char16_t> t(u"old");
  EXPECT_FALSE(t.Serialize(r));
  EXPECT_EQ(t.data[t.count], 0);
}

TEST(Serial, WritingPastTheEndFails) {
  unsigned char buf[14];
  SRLZ w(buf, sizeof buf, SRLZ::Writing);
  TEXT<char> t("abc");  // needs 15 bytes
  EXPECT_FALSE(t.Serialize(w));
  // Stamp and count take 12 bytes and would fit, only the three elements do not; the cursor may
  // therefore have moved, but not beyond 14.
  EXPECT_LE(w.LayOffset(), 14);
}

TEST(Serial, MemoryBoundsLeaveCursorUnchanged) {
  auto buf = Exact(Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
  SRLZ s(buf.get(), 8, SRLZ::Reading);
  unsigned char out[16] = {};
  EXPECT_TRUE(s.Read(out, 3));
  EXPECT_EQ(out[2], 3);
  // 3 + 6 passes the end at 8. The request is refused as a whole: the five bytes that are there
  // are not consumed.
  EXPECT_FALSE(s.Read(out, 6));
  EXPECT_EQ(s.LayOffset(), 3);
  EXPECT_FALSE(s.Skip(6));
  EXPECT_EQ(s.LayOffset(), 3);
  // Would put the cursor at -1, before the start.
  EXPECT_FALSE(s.Skip(-4));
  EXPECT_EQ(s.LayOffset(), 3);
  EXPECT_TRUE(s.Skip(-3));
  EXPECT_EQ(s.LayOffset(), 0);
  // Standing exactly at the end is allowed, and there a read of zero bytes still succeeds.
  EXPECT_TRUE(s.Skip(8));
  EXPECT_TRUE(s.Read(out, 0));
  EXPECT_FALSE(s.Read(out, 1));
  EXPECT_FALSE(s.Write(out, 1));
  // The extreme long values: 8 plus the largest would overflow, and the smallest cannot be
  // negated, so the bounds check has to manage without either step.
  EXPECT_FALSE(s.Skip(0x7FFFFFFFFFFFFFFFL));
  EXPECT_FALSE(s.Skip(-0x7FFFFFFFFFFFFFFFL - 1));
  EXPECT_EQ(s.LayOffset(), 8);
  EXPECT_TRUE(s.IsValid());
  // Erase detaches the stream from its memory; buf itself stays owned by the test.
  s.Erase();
  EXPECT_FALSE(s.IsValid());
  EXPECT_EQ(s.flags, 0u);
  EXPECT_FALSE(s.Read(out, 1));
  // An unbound stream transfers nothing.
  SRLZ none;
  EXPECT_FALSE(none.Write(out, 1));
  EXPECT_FALSE(none.Read(out, 1));
}

TEST(Serial, StampsAndDirection) {
  unsigned char buf[8];
  SRLZ w(buf, sizeof buf, SRLZ::Writing);
  ASSERT_TRUE(w.TransferStamp(Tag4("GLBL")));
  // The tag is a number with its first letter in the highest byte, so a little-endian machine
  // stores the letters backwards.
  EXPECT_EQ(std::vector<unsigned char>(buf, buf + 4), Bytes({0x4C, 0x42, 0x4C, 0x47}));

  SRLZ r(buf, 4, SRLZ::Reading);
  EXPECT_TRUE(r.TransferStamp(Tag4("GLBL")));
  // A fresh stream, because r has already moved past the four bytes.
  SRLZ r2(buf, 4, SRLZ::Reading);
  EXPECT_FALSE(r2.TransferStamp(Tag4("LIST")));

  // Both bits set: the stream writes.
  SRLZ both(buf, sizeof buf, SRLZ::Reading | SRLZ::Writing);
  int v = 0x01020304;
  ASSERT_TRUE(both.TransferValue(v));
  int back = 0;
  memcpy(&back, buf, 4);
  EXPECT_EQ(back, v);
  SRLZ rd(buf, 4, SRLZ::Reading);
  int got = 0;
  ASSERT_TRUE(rd.TransferValue(got));
  EXPECT_EQ(got, v);
}

// A writer puts 1, 0, 1, 1. A reader takes that and also 0, FF, 1, 1, but refuses 1, 1, 1, 1 and
// 1, 0, 1, 0, and a descriptor cut to three bytes.
TEST(Serial, Descriptor) {
  struct Case {
    std::vector<unsigned char> bytes;
    bool ok;
  };
  for (const Case& c : std::vector<Case>{{Bytes({1, 0, 1, 1}), true},
                                         {Bytes({0, 0xFF, 1, 1}), true},
                                         {Bytes({1, 1, 1, 1}), false},
                                         {Bytes({1, 0, 1, 0}), false},
                                         {Bytes({1, 0, 1}), false}}) {
    auto buf = Exact(c.bytes);
    SRLZ r(buf.get(), c.bytes.size(), SRLZ::Reading);
    EXPECT_EQ(r.TransferDescriptor(), c.ok) << int(c.bytes[0]) << " " << int(c.bytes[1]);
  }
  unsigned char out[4];
  SRLZ w(out, 4, SRLZ::Writing);
  ASSERT_TRUE(w.TransferDescriptor());
  EXPECT_EQ(std::vector<unsigned char>(out, out + 4), Bytes({1, 0, 1, 1}));
}

// ---- file stream -----------------------------------------------------------------------

TEST(Serial, ArchiveRoundTrip) {
  TempDir dir;
  std::u16string path = dir.file16("a.prf");
  {
    // The inner scope ends the archive before ReadAll looks at the file; until then bytes may
    // still sit in its write buffer.
    ARCH a;
    ASSERT_TRUE(a.Open(path.c_str(), 2));
    EXPECT_EQ(a.flags, 2u);
    TEXT<char16_t> t(u"name");
    TEXT<char> b("value");
    long n = 42;
    ASSERT_TRUE(a.TransferStamp(Tag4("GLBL")));
    ASSERT_TRUE(a.TransferDescriptor());
    ASSERT_TRUE(t.Serialize(a));
    ASSERT_TRUE(b.Serialize(a));
    ASSERT_TRUE(a.TransferValue(n));
    ASSERT_TRUE(a.TransferStamp(Tag4("GLBL")));
    // Stamp 4, descriptor 4, "name" 12 + 4 × 2 = 20, "value" 12 + 5 = 17, the long 8 and the
    // closing stamp 4 make 57.
    EXPECT_EQ(a.LayOffset(), 4 + 4 + 20 + 17 + 8 + 4);
  }  // destruction closes the file
  EXPECT_EQ(ReadAll(dir.file("a.prf")).size(), 57u);
  ARCH a;
  ASSERT_TRUE(a.Open(path.c_str(), 1));
  TEXT<char16_t> t;
  TEXT<char> b;
  long n = 0;
  // The reads must repeat the order of the writes: the long is stored as eight bare bytes, with
  // nothing to tell it from its neighbours.
  ASSERT_TRUE(a.TransferStamp(Tag4("GLBL")));
  ASSERT_TRUE(a.TransferDescriptor());
  ASSERT_TRUE(t.Serialize(a));
  ASSERT_TRUE(b.Serialize(a));
  ASSERT_TRUE(a.TransferValue(n));
  ASSERT_TRUE(a.TransferStamp(Tag4("GLBL")));
  EXPECT_TRUE(t == u"name");
  EXPECT_TRUE(b == "value");
  EXPECT_EQ(n, 42);
  // Nothing more: a short read fails.
  unsigned char extra;
  EXPECT_FALSE(a.Read(&extra, 1));
  // The failed read at the end does not block the archive: stepping back four bytes makes the
  // closing stamp readable again.
  EXPECT_TRUE(a.Skip(-4));
  EXPECT_TRUE(a.TransferStamp(Tag4("GLBL")));
  a.Erase();
  EXPECT_FALSE(a.IsValid());
  EXPECT_FALSE(a.Read(&extra, 1));
}

TEST(Serial, ArchiveTextCountBeyondFileFails) {
  TempDir dir;
  // The count is 00 10, that is 4096, with two bytes behind it. The length 14 is given because the
  // literal contains zeros, and the literal is split so that "ab" is not taken as part of the last
  // hex escape.
  WriteAll(dir.file("bad"), std::string("\xC5\x54\x59\x42\x00\x10\x00\x00\x00\x00\x00\x00" "ab", 14));
  ARCH a;
  ASSERT_TRUE(a.Open(dir.file16("bad").c_str(), 1));
  TEXT<char> t("old");
  EXPECT_FALSE(t.Serialize(a));
  EXPECT_EQ(t.data[t.count], 0);
}

TEST(Serial, ArchiveOpenModes) {
  TempDir dir;
  std::u16string path = dir.file16("f");
  ARCH a;
  EXPECT_FALSE(a.Open(path.c_str(), 1));  // missing
  EXPECT_FALSE(a.IsValid());
  EXPECT_FALSE(a.Open(path.c_str(), 4));  // "r+" needs the file too
  EXPECT_FALSE(a.Open(nullptr, 2));

  WriteAll(dir.file("f"), "0123456789");
  // Mode 3 has both direction bits set, and as with a memory stream writing wins.
  ASSERT_TRUE(a.Open(path.c_str(), 3));  // truncates, and writes
  EXPECT_TRUE(a.IsWriting());
  ASSERT_TRUE(a.TransferStamp(Tag4("LIST")));
  // A second Open closes the first file (its data reach the disk).
  ASSERT_TRUE(a.Open(dir.file16("f").c_str(), 1));
  EXPECT_EQ(a.flags, 1u);
  // Only the stamp is left of the ten digits, which shows the truncation; its letters are
  // backwards as in StampsAndDirection.
  EXPECT_EQ(ReadAll(dir.file("f")), "TSIL");
  EXPECT_TRUE(a.TransferStamp(Tag4("LIST")));

  // Mode 4 and up: "r+", reading.
  ASSERT_TRUE(a.Open(path.c_str(), 5));
  EXPECT_FALSE(a.IsWriting());
  EXPECT_TRUE(a.TransferStamp(Tag4("LIST")));
}

// Writes of every size around the owned buffer reach the file whole, in
// order, and the count of written bytes follows them.
TEST(Serial, ArchiveWritesAroundItsBufferReachTheFileWhole) {
  TempDir dir;
  const unsigned long b = ARCH_WRITE_BUFFER;
  // Each inner list gives the sizes of successive writes to one file.
  const std::vector<std::vector<unsigned long>> cases = {
      {1, b - 1, 1, 7},    // fills the buffer exactly, then more
      {b},                 // one write of the whole buffer
      {b + 1, 3},          // larger than the buffer
      {3, 2 * b + 5, 40},  // a short write, then several buffers at once
      {32768, 32768, 32768, 1200},  // pieces as a network reads them
  };
  for (size_t c = 0; c < cases.size(); c++) {
    std::string expected;
    ARCH a;
    // All cases use the same file name and rely on mode 2 to empty it: the second case writes b
    // bytes where the first left b + 8.
    ASSERT_TRUE(a.Open(dir.file16("w").c_str(), 2));
    for (unsigned long n : cases[c]) {
      std::string piece(n, '\0');
      // Each byte depends on its position in the whole file (0, 131, 11 and so on, repeating after
      // 251), so a piece lost, doubled or out of order shows up. expected grows only after the
      // write, so its size is where this piece starts.
      for (unsigned long i = 0; i < n; i++) piece[i] = char((expected.size() + i) * 131 % 251);
      ASSERT_TRUE(a.Write(piece.data(), n)) << c;
      expected += piece;
      EXPECT_EQ(a.LayWritten(), expected.size()) << c;
    }
    EXPECT_EQ(a.LayOffset(), long(expected.size())) << c;
    // Closing comes before the file is read, since it pushes out what the buffer still holds; it
    // also sets the written count back to 0.
    EXPECT_TRUE(a.Close()) << c;
    EXPECT_FALSE(a.IsValid());
    EXPECT_EQ(a.LayWritten(), 0u);
    EXPECT_TRUE(ReadAll(dir.file("w")) == expected) << "case " << c;
  }
}

// A full disk: a short write fails at once, bytes still in the buffer fail
// when they are flushed; either way Close says the file is not whole, and
// the next file opened by the same archive starts clean.
TEST(Serial, ArchiveCloseReportsBytesThatNeverReachedTheFile) {
  const unsigned long b = ARCH_WRITE_BUFFER;
  struct Case {
    unsigned long size;
    bool writeFails;
  } cases[] = {{10, false}, {b - 1, false}, {b, true}, {3 * b + 5, true}};
  // A Linux device that opens normally but refuses written bytes as a full disk does.
  std::u16string full = u"/dev/full";
  for (const Case& c : cases) {
    ARCH a;
    ASSERT_TRUE(a.Open(full.c_str(), 2));
    std::string bytes(c.size, 'x');
    // Fewer than b bytes only go into the buffer, so Write still succeeds and the loss appears at
    // Close. From b bytes on the data go to the device at once and Write itself fails.
    EXPECT_EQ(a.Write(bytes.data(), c.size), !c.writeFails) << c.size;
    EXPECT_FALSE(a.Close()) << c.size;
    TempDir dir;
    ASSERT_TRUE(a.Open(dir.file16("ok").c_str(), 2));
    ASSERT_TRUE(a.Write("ok", 2));
    EXPECT_TRUE(a.Close()) << "a failure does not carry over to the next file";
    EXPECT_EQ(ReadAll(dir.file("ok")), "ok");
  }
}
