/*
 * Checks the wire form of the channel messages and the table that stands in for pointers. Messages
 * are written through one SRLZ into a byte vector and read back through another, and sizes, fields
 * and refusals are compared. Damaged bodies are made by cutting the vector or overwriting a length
 * at a fixed offset, so those tests depend on the exact field layout. The last test needs no
 * messages: it grants, finds and revokes handles.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "core/Tag.h"
#include "sys/ChannelMessages.h"

// Planify sizes the buffer before writing and may exceed what is used, so the body is trimmed to
// the offset the writer reached. The check inside is an EXPECT because a gtest ASSERT cannot be
// used in a function that returns a value.
static std::vector<unsigned char> Write(SNPS_RQST& m) {
  std::vector<unsigned char> body(size_t(m.Planify()));
  SRLZ s(body.data(), body.size(), SRLZ::Writing);
  EXPECT_EQ(m.Serialize(s), 1);
  body.resize(size_t(s.LayOffset()));
  return body;
}

TEST(ChannelMessages, BodySizes) {
  SNPS_RQST bare(Tag4("RQST"), 103, 0);
  EXPECT_EQ(Write(bare).size(), 8u);
  SNPS_PLCM placement;
  placement.area = AREA(1, 2);
  EXPECT_EQ(Write(placement).size(), 33u);
  SNPS_RSPN response;
  response.value.kind = SNPS_VRNT::Boolean;
  response.value.value.boolean = 1;
  // The plan is an upper bound here: 20 bytes are planned for a boolean answer, but only 13 are
  // written.
  EXPECT_EQ(response.Planify(), 20);
  std::vector<unsigned char> body = Write(response);
  EXPECT_EQ(body.size(), 13u);
  EXPECT_EQ(SNPS_RQST::PeekCode(body.data(), long(body.size())), 300);
  EXPECT_EQ(SNPS_RQST::PeekStamp(body.data(), long(body.size())), Tag4("RSPN"));
  // Seven bytes cannot hold the 8-byte header, so the code reads as 0 instead of 300.
  EXPECT_EQ(SNPS_RQST::PeekCode(body.data(), 7), 0);
  SNPS_CNCL cancel(7);
  EXPECT_EQ(Write(cancel).size(), 12u);
}

TEST(ChannelMessages, ActivationRoundTripsWithItsExactSize) {
  SNPS_ACTV a;
  a.document = 0x1122334455667788ull;
  a.activation = 5;
  a.address.Load("http://x/y.swf");
  a.mime.Load("application/x-shockwave-flash");
  a.library.Load(u"/plg/np\u00E9.so");
  for (auto [k, v] : {std::pair{"width", "300"}, {"loop", ""}}) {
    BTKV pair;
    pair.key.Load(k);
    pair.value.Load(v);
    a.parameters.AppendItem(&pair);
  }
  std::vector<unsigned char> body = Write(a);
  // Unlike the boolean response, an activation fills its plan exactly.
  EXPECT_EQ(long(body.size()), a.Planify());
  SNPS_ACTV b;
  SRLZ s(body.data(), body.size(), SRLZ::Reading);
  ASSERT_EQ(b.Serialize(s), 1);
  EXPECT_EQ(b.document, a.document);
  EXPECT_EQ(b.code, 100);
  EXPECT_TRUE(b.mime == a.mime);
  EXPECT_TRUE(b.library == a.library);
  ASSERT_EQ(b.parameters.LayItemCount(), 2);
  EXPECT_STREQ(b.parameters.Bottom()->key.data, "loop");
  // A body cut anywhere, or with a text count past its end, reads back as a failure.
  for (size_t cut = 0; cut < body.size(); cut += 3) {
    SNPS_ACTV c;
    SRLZ t(body.data(), cut, SRLZ::Reading);
    EXPECT_EQ(c.Serialize(t), 0) << cut;
  }
  std::vector<unsigned char> bad = body;
  long huge = 1000000;
  // Offset 20 is the 8-byte header, the 8-byte document and the 4-byte activation; the count
  // starts 4 bytes into the text that follows.
  memcpy(bad.data() + 20 + 4, &huge, 8);  // the address's count
  SNPS_ACTV d;
  SRLZ u(bad.data(), bad.size(), SRLZ::Reading);
  EXPECT_EQ(d.Serialize(u), 0);
  // Another stamp is refused.
  SNPS_PLCM p;
  SRLZ v(body.data(), body.size(), SRLZ::Reading);
  EXPECT_EQ(p.Serialize(v), 0);
}

TEST(ChannelMessages, StreamDataPointsIntoTheBody) {
  SNPS_STRM m;
  static const unsigned char data[] = {1, 2, 3, 4, 5};
  m.data.data = data;
  m.data.length = 5;
  m.type.Load("video/x");
  std::vector<unsigned char> body = Write(m);
  EXPECT_EQ(long(body.size()), m.Planify());
  SNPS_STRM r;
  SRLZ s(body.data(), body.size(), SRLZ::Reading);
  ASSERT_EQ(r.Serialize(s), 1);
  ASSERT_EQ(r.data.length, 5);
  // The block is not copied out on reading, so the body must outlive any use of r.data.
  EXPECT_GE(r.data.data, body.data());
  EXPECT_LE(r.data.data + 5, body.data() + body.size());
  EXPECT_EQ(memcmp(r.data.data, data, 5), 0);
  EXPECT_STREQ(r.type.data, "video/x");
  // A block length past the body is refused.
  int32_t huge = 1 << 30;
  size_t at = 8 + 8 + 4 + 12 + 12;  // header, handle, state, two empty texts
  // The offset comes to 44, where the 4-byte block length lies.
  memcpy(body.data() + at, &huge, 4);
  SNPS_STRM t;
  SRLZ u(body.data(), body.size(), SRLZ::Reading);
  EXPECT_EQ(t.Serialize(u), 0);
}

TEST(ChannelMessages, ValuesOfEveryKind) {
  for (int kind = 0; kind <= 12; ++kind) {
    SNPS_RSPN m;
    m.value.kind = kind;
    // Eight different bytes, so a lost or swapped byte would show in the kinds compared whole, 7
    // to 10.
    m.value.value.handle = 0x0102030405060708ull;
    // The count is in bytes, not characters: the accented letter takes two, making three.
    if (kind == SNPS_VRNT::String) m.value.bytes.Load("h\xC3\xA9", 3);
    if (kind == SNPS_VRNT::Units) {
      unsigned short units[] = {1, 65535};
      m.value.units.Load(units, 2);
    }
    std::vector<unsigned char> body = Write(m);
    EXPECT_LE(long(body.size()), m.Planify()) << kind;
    SNPS_RSPN r;
    SRLZ s(body.data(), body.size(), SRLZ::Reading);
    ASSERT_EQ(r.Serialize(s), 1) << kind;
    EXPECT_EQ(r.value.kind, kind);
    if (kind >= 7 && kind <= 10) {
      EXPECT_EQ(r.value.value.handle, m.value.value.handle);
    }
    if (kind == SNPS_VRNT::String) {
      ASSERT_EQ(r.value.bytes.count, 3);
      EXPECT_EQ(memcmp(r.value.bytes.data, "h\xC3\xA9", 3), 0);
    }
    if (kind == SNPS_VRNT::Units) {
      ASSERT_EQ(r.value.units.count, 2);
      EXPECT_EQ(r.value.units.data[1], 65535);
    }
  }
  SNPS_VRNT a;
  a.kind = SNPS_VRNT::String;
  a.bytes.Load("abc", 3);
  SNPS_VRNT b;
  b.units.Load(reinterpret_cast<const unsigned short*>(u"x"), 1);
  // Assignment must give b its own bytes, at another address, and drop the units it held before,
  // since a has none.
  b = a;
  EXPECT_EQ(b.bytes.count, 3);
  EXPECT_NE(b.bytes.data, a.bytes.data);
  EXPECT_EQ(b.units.data, nullptr);
}

TEST(ChannelMessages, HandlesAreLookedUpNeverUsedAsAddresses) {
  SNPS_HANDLES handles;
  int a = 0, b = 0;
  uint64_t ha = handles.Grant(&a), hb = handles.Grant(&b);
  EXPECT_NE(ha, 0u);
  EXPECT_NE(ha, hb);
  EXPECT_EQ(handles.Grant(&a), ha);
  EXPECT_EQ(handles.Find(ha), &a);
  // An object's address is not its handle, so a number from a message cannot reach memory that was
  // not granted.
  EXPECT_EQ(handles.Find(uint64_t(reinterpret_cast<uintptr_t>(&a))), nullptr);
  EXPECT_EQ(handles.Find(0), nullptr);
  handles.Revoke(ha);
  EXPECT_EQ(handles.Find(ha), nullptr);
  EXPECT_EQ(handles.Grant(nullptr), 0u);
}
