// Signatures and Base64.
#include "core/Signature.h"

#include <cstring>

#include "core/Text.h"

namespace {

// Hashes bytes into 32-byte signatures and converts bytes to and from Base64; the two halves share
// no state. A signature starts from these words, runs each 64-byte block through Sha256Compress,
// then one more block holding two integers, and is stored raw or as folded hexadecimal. No padding
// marker or bit length is added, so the result differs from a standard SHA-256 digest. The Base64
// routines allocate the output once for the worst case and return its length, so 0 means either
// failure or empty output.
const unsigned kInitial[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                              0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};

const unsigned kRound[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u};

// n must be 1 to 31: with 0 the left shift would be by 32, which is undefined.
inline unsigned Rotr(unsigned x, int n) { return (x >> n) | (x << (32 - n)); }

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

// Value of a Base64 character: its index, 64 for '=', 0 outside the alphabet.
struct DecodeTable {
  unsigned char value[256];
  constexpr DecodeTable() : value() {
    // 65 entries take in '=' but not the string's terminator.
    for (int i = 0; i < 65; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
  }
};
constexpr DecodeTable kDecode;

}  // namespace

void Sha256Compress(unsigned state[8], const unsigned char block[64]) {
  unsigned w[64];
  for (int i = 0; i < 16; ++i)
    w[i] = (unsigned(block[4 * i]) << 24) | (unsigned(block[4 * i + 1]) << 16) |
           (unsigned(block[4 * i + 2]) << 8) | unsigned(block[4 * i + 3]);
  // Each later word mixes four earlier ones, so the schedule must be filled in ascending order.
  for (int i = 16; i < 64; ++i) {
    unsigned s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    unsigned s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  unsigned a = state[0], b = state[1], c = state[2], d = state[3];
  unsigned e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    unsigned S1 = Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25);
    unsigned ch = (e & f) ^ (~e & g);
    unsigned t1 = h + S1 + ch + kRound[i] + w[i];
    unsigned S0 = Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22);
    unsigned maj = (a & b) ^ (a & c) ^ (b & c);
    unsigned t2 = S0 + maj;
    // The order matters: each variable is copied onward before it is overwritten, and e takes the
    // old d.
    h = g; g = f; f = e; e = d + t1;
    d = c; c = b; b = a; a = t1 + t2;
  }
  state[0] += a; state[1] += b; state[2] += c; state[3] += d;
  state[4] += e; state[5] += f; state[6] += g; state[7] += h;
}

void SGNT::Erase() { std::memset(bytes, 0, sizeof bytes); }

bool SGNT::operator==(const SGNT& other) const { return std::memcmp(bytes, other.bytes, sizeof bytes) == 0; }

// Null data or n of 0 or less hashes the closing block alone.
bool SGNT::Build(const unsigned char* data, int n, int a, int b, unsigned flags) {
  unsigned h[8];
  std::memcpy(h, kInitial, sizeof h);
  unsigned char block[64];
  if (data) {
    for (int at = 0; at < n; at += 64) {
      int take = n - at < 64 ? n - at : 64;
      std::memcpy(block, data + at, take);
      // Without the zero fill, a short last block would keep bytes of the block before it. With n
      // = 100 the second block has 36 data bytes and 28 zeros.
      if (take < 64) std::memset(block + take, 0, 64 - take);
      Sha256Compress(h, block);
    }
  }
  // The closing block carries the two integers as its first two words.
  std::memset(block, 0, sizeof block);
  unsigned words[2] = {unsigned(a), unsigned(b)};
  for (int i = 0; i < 2; ++i) {
    block[4 * i] = (unsigned char)(words[i] >> 24);
    block[4 * i + 1] = (unsigned char)(words[i] >> 16);
    block[4 * i + 2] = (unsigned char)(words[i] >> 8);
    block[4 * i + 3] = (unsigned char)words[i];
  }
  Sha256Compress(h, block);

  if (flags & Hexadecimal) {
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 4; ++i) {
      // Folding the upper half onto the lower gives 4 words of 8 digits, exactly the 32 bytes
      // available, highest digit first.
      unsigned v = h[i] ^ h[i + 4];
      for (int k = 0; k < 8; ++k) bytes[8 * i + k] = (unsigned char)digits[(v >> (28 - 4 * k)) & 15];
    }
  } else {
    for (int i = 0; i < 8; ++i) {
      bytes[4 * i] = (unsigned char)(h[i] >> 24);
      bytes[4 * i + 1] = (unsigned char)(h[i] >> 16);
      bytes[4 * i + 2] = (unsigned char)(h[i] >> 8);
      bytes[4 * i + 3] = (unsigned char)h[i];
    }
  }
  return true;
}

long EncodeBase64(const unsigned char* data, long n, TEXT<char>& out) {
  // Too long an input returns before the allocation and leaves out untouched.
  if (n > 12582905) return 0;
  if (n < 0 || (n > 0 && !data)) n = 0;
  char* o = out.Allocate(n * 4 / 3 + 8, 0);
  if (!o) return 0;
  long k = 0, i = 0;
  for (; i + 3 <= n; i += 3) {
    unsigned b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
    o[k++] = kAlphabet[b0 >> 2];
    o[k++] = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    o[k++] = kAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
    o[k++] = kAlphabet[b2 & 63];
  }
  if (i < n) {
    // A missing second byte counts as zero bits: the single byte 0x4D gives indexes 19 and 16, so
    // "TQ==".
    unsigned b0 = data[i], b1 = i + 1 < n ? data[i + 1] : 0;
    o[k++] = kAlphabet[b0 >> 2];
    o[k++] = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    o[k++] = i + 1 < n ? kAlphabet[(b1 & 15) << 2] : '=';
    o[k++] = '=';
  }
  out.count = k;
  o[k] = 0;
  return k;
}

long DecodeBase64(const char* text, long n, TEXT<unsigned char>& out) {
  if (n < 0 || 3 * n > 67108831) return 0;
  if (!text) n = 0;
  unsigned char* o = out.Allocate(3 * n / 4 + 8, 0);
  if (!o) return 0;
  long k = 0, i = 0;
  while (i < n) {
    unsigned v[4];
    int got = 0;
    while (got < 4 && i < n) {
      unsigned char c = static_cast<unsigned char>(text[i++]);
      // Blanks and control characters are skipped without using a place in the group, so wrapped
      // text decodes.
      if (c <= 0x20) continue;
      v[got++] = kDecode.value[c];
    }
    // Only skipped characters were left. A group cut short is filled up with 64 as if padded, so
    // "TQ" decodes like "TQ==".
    if (got == 0) break;
    while (got < 4) v[got++] = 64;
    // A '=' ends the bytes of its own group.
    if (v[0] < 64 && v[1] < 64) {
      o[k++] = (unsigned char)((v[0] << 2) | (v[1] >> 4));
      if (v[2] < 64) {
        // The cast drops the bits already written to the previous byte: for "TWFu", 22 << 4 | 5 >>
        // 2 is 353, stored as 97.
        o[k++] = (unsigned char)((v[1] << 4) | (v[2] >> 2));
        if (v[3] < 64) o[k++] = (unsigned char)((v[2] << 6) | v[3]);
      }
    }
  }
  out.count = k;
  // The terminator fits in the 8 spare bytes and is not counted.
  o[k] = 0;
  return k;
}
