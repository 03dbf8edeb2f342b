// Signatures against OpenSSL's SHA-256 compression; Base64 cases and round trips.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/Signature.h"
#include "core/Text.h"

namespace {

// The same construction built on OpenSSL's compression function: zero-filled
// 64-byte blocks, then a closing block holding a and b as big-endian words.
std::vector<unsigned char> Reference(const std::vector<unsigned char>& data, int a, int b, bool hex) {
  // Only Init and Transform are used. The usual Update and Final would add SHA-256's own padding
  // and length, which this construction does not have.
  SHA256_CTX c;
  SHA256_Init(&c);
  unsigned char block[64];
  // 65 bytes give two blocks, the second with one data byte and 63 zeros; empty data give none, so
  // only the closing block is hashed.
  for (size_t at = 0; at < data.size(); at += 64) {
    size_t take = std::min<size_t>(64, data.size() - at);
    // Cleared for each block, or a short last one would keep bytes of the block before.
    std::memset(block, 0, 64);
    std::memcpy(block, data.data() + at, take);
    SHA256_Transform(&c, block);
  }
  std::memset(block, 0, 64);
  // Converted to unsigned so that the shifts are well defined for negative values: -1 becomes FF
  // FF FF FF.
  unsigned w[2] = {unsigned(a), unsigned(b)};
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 4; ++k) block[4 * i + k] = (unsigned char)(w[i] >> (24 - 8 * k));
  SHA256_Transform(&c, block);
  std::vector<unsigned char> out;
  // Folds the eight state words into four by XOR and prints each as eight digits. That gives 32
  // characters, as long as the 32 raw bytes of the other form.
  if (hex) {
    char text[40];
    for (int i = 0; i < 4; ++i) {
      std::snprintf(text, sizeof text, "%08X", unsigned(c.h[i] ^ c.h[i + 4]));
      // Copies the eight digits without the closing zero.
      out.insert(out.end(), text, text + 8);
    }
  } else {
    for (int i = 0; i < 8; ++i)
      for (int k = 0; k < 4; ++k) out.push_back((unsigned char)(c.h[i] >> (24 - 8 * k)));
  }
  return out;
}

// A fixed seed gives the same bytes on every run, so a failure can be repeated.
std::vector<unsigned char> Bytes(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::vector<unsigned char> v(n);
  for (auto& b : v) b = (unsigned char)g();
  return v;
}

std::string Encode(const std::string& s) {
  TEXT<char> out;
  long n = EncodeBase64(reinterpret_cast<const unsigned char*>(s.data()), long(s.size()), out);
  // The returned length and the count of the text must agree in every use of this helper.
  EXPECT_EQ(n, out.count);
  return std::string(out.data, out.count);
}

std::string Decode(const std::string& s) {
  TEXT<unsigned char> out;
  long n = DecodeBase64(s.data(), long(s.size()), out);
  EXPECT_EQ(n, out.count);
  // The decoder places a zero behind the data, outside the count.
  EXPECT_EQ(out.data[out.count], 0);
  return std::string(reinterpret_cast<const char*>(out.data), out.count);
}

}  // namespace

TEST(Signature, MatchesCompressionOfBlocksAndClosingBlock) {
  // The sizes lie on both sides of the 64-byte block border. Some cases give a and b values
  // unrelated to the size, since the caller chooses them freely.
  struct Case { size_t n; int a, b; } cases[] = {
      {0, 0, 0}, {1, 1, 0}, {63, 63, 0}, {64, 64, 0}, {65, 65, 0},
      {64, 640, 480}, {1, -1, 0x7FFFFFFF}, {200, 0, 0}, {1000, 1000, 0},
  };
  for (const Case& c : cases) {
    for (int hex = 0; hex < 2; ++hex) {
      SCOPED_TRACE(testing::Message() << "n=" << c.n << " a=" << c.a << " b=" << c.b << " hex=" << hex);
      auto data = Bytes(c.n, unsigned(c.n) + 7);
      SGNT s;
      ASSERT_TRUE(s.Build(data.data(), int(c.n), c.a, c.b, hex ? unsigned(SGNT::Hexadecimal) : 0u));
      auto expected = Reference(data, c.a, c.b, hex);
      ASSERT_EQ(expected.size(), 32u);
      EXPECT_EQ(0, std::memcmp(s.bytes, expected.data(), 32));
    }
  }
}

TEST(Signature, NotAPlainSha256Digest) {
  // The closing block replaces SHA-256's padding, so "abc" does not give its digest.
  const unsigned char abc[] = {'a', 'b', 'c'};
  unsigned char digest[32];
  SHA256(abc, 3, digest);
  SGNT s;
  s.Build(abc, 3, 3, 0, 0);
  EXPECT_NE(0, std::memcmp(s.bytes, digest, 32));
}

TEST(Signature, HexadecimalFormIsThirtyTwoUpperCaseDigits) {
  const char* text = "http://h.t/x/y/z.html";
  SGNT s;
  s.Build(reinterpret_cast<const unsigned char*>(text), int(std::strlen(text)), int(std::strlen(text)), 0,
          SGNT::Hexadecimal);
  for (unsigned char c : s.bytes) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << int(c);
  SGNT t;
  t.Build(reinterpret_cast<const unsigned char*>(text), int(std::strlen(text)), int(std::strlen(text)), 0,
          SGNT::Hexadecimal);
  EXPECT_TRUE(s == t);
  // Same text, but a is 0 instead of the length, so only the closing block differs.
  t.Build(reinterpret_cast<const unsigned char*>(text), int(std::strlen(text)), 0, 0, SGNT::Hexadecimal);
  EXPECT_TRUE(s != t);  // the integers count
}

TEST(Signature, NullDataSignsOnlyTheClosingBlock) {
  SGNT s, t;
  s.Build(nullptr, 0, 5, 6, 0);
  auto expected = Reference({}, 5, 6, false);
  EXPECT_EQ(0, std::memcmp(s.bytes, expected.data(), 32));
  // A negative length counts as no data.
  t.Build(nullptr, -3, 5, 6, 0);
  EXPECT_TRUE(s == t);
}

TEST(Base64, EncodesThePartsCases) {
  EXPECT_EQ(Encode("abc"), "YWJj");
  EXPECT_EQ(Encode("abcd"), "YWJjZA==");
  EXPECT_EQ(Encode("abcde"), "YWJjZGU=");
  EXPECT_EQ(Encode(""), "");
  // The length is given because the string contains a zero. Its 24 bits split into 63, 63, 56 and
  // 0, which are "/", "/", "4" and "A".
  EXPECT_EQ(Encode(std::string("\xff\xfe\x00", 3)), "//4A");
}

TEST(Base64, DecodesLeniently) {
  // White space is dropped before the characters are grouped by four. A lone "Y" carries only six
  // bits, too few for a byte, so nothing comes out.
  struct Case { const char* in; std::string out; } cases[] = {
      {"YWJjZA==", "abcd"},
      {"YWJj\n", "abc"},
      {"YW Jj", "abc"},
      {"\r\nY W\tJ j \r\n", "abc"},
      {"YWJjZGU=", "abcde"},
      {"YQ==YWJj", "aabc"},  // "=" ends its own group only
      {"YQ", "a"},           // missing values count as "="
      {"Y", ""},
      {"====", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.in), c.out) << c.in;
  // Characters outside the alphabet count as 'A'.
  EXPECT_EQ(Decode("Y*Jj"), Decode("YAJj"));
  // 0x80 is negative where char is signed, so this also covers a lookup that has to treat the
  // character as unsigned.
  EXPECT_EQ(Decode("Y\x80Jj"), Decode("YAJj"));
}

TEST(Base64, RoundTripsAndAgreesWithOpenSsl) {
  for (size_t n = 0; n < 200; ++n) {
    auto data = Bytes(n, unsigned(n));
    TEXT<char> text;
    long len = EncodeBase64(data.data(), long(n), text);
    // Each started group of three bytes gives four characters: 0 bytes give 0, 1 to 3 give 4, and
    // 4 give 8.
    ASSERT_EQ(len, long(4 * ((n + 2) / 3)));
    // One byte more than the text, for the zero that EVP_EncodeBlock writes behind it.
    std::vector<unsigned char> ssl(4 * ((n + 2) / 3) + 1);
    EVP_EncodeBlock(ssl.data(), data.data(), int(n));
    EXPECT_EQ(std::string(text.data, text.count), std::string(reinterpret_cast<char*>(ssl.data())));
    TEXT<unsigned char> back;
    ASSERT_EQ(DecodeBase64(text.data, text.count, back), long(n));
    // With no data the pointers may be null, which memcmp must not be given.
    if (n) {
      EXPECT_EQ(0, std::memcmp(back.data, data.data(), n));
    }
  }
  // Twenty bytes (a SHA-1 result) take 28 characters ending in "=".
  auto twenty = Bytes(20, 99);
  TEXT<char> text;
  // Six full groups and two bytes left over make seven groups, 28 characters, the last group
  // ending in a single "=".
  EXPECT_EQ(EncodeBase64(twenty.data(), 20, text), 28);
  EXPECT_EQ(text.data[27], '=');
  EXPECT_NE(text.data[26], '=');
}

TEST(Base64, OverLongInputsFailAndLeaveTheOutputAlone) {
  const unsigned char dummy[4] = {1, 2, 3, 4};
  TEXT<char> text;
  text = "keep";
  // One byte above the largest accepted length, which LargestEncodingFits uses. The array holds
  // only four bytes, so the refusal has to come before any data are read.
  EXPECT_EQ(EncodeBase64(dummy, 12582906, text), 0);
  EXPECT_EQ(std::string(text.data), "keep");

  TEXT<unsigned char> bytes;
  const unsigned char kept[] = {'k', 'e', 'e', 'p'};
  bytes.Load(kept, 4);
  // 3 × 22,369,611 is 67,108,833; one character fewer would give 67,108,830 and stay within the
  // limit.
  EXPECT_EQ(DecodeBase64("YWJj", 22369611, bytes), 0);  // 3 × n above 67,108,831
  // 0 is also the proper result for empty input, so the untouched output is what shows the
  // refusal.
  EXPECT_EQ(bytes.count, 4);
  EXPECT_EQ(0, std::memcmp(bytes.data, kept, 4));
  EXPECT_EQ(DecodeBase64("YWJj", -1, bytes), 0);
  EXPECT_EQ(bytes.count, 4);
}

TEST(Base64, LargestEncodingFits) {
  std::vector<unsigned char> big(12582905, 0xA5);
  TEXT<char> text;
  long n = EncodeBase64(big.data(), long(big.size()), text);
  // 12,582,905 bytes are 4,194,301 full groups and two bytes more, so 4,194,302 groups of four
  // characters.
  EXPECT_EQ(n, 16777208);
  TEXT<unsigned char> back;
  EXPECT_EQ(DecodeBase64(text.data, text.count, back), long(big.size()));
  EXPECT_EQ(0, std::memcmp(back.data, big.data(), big.size()));
}
