/*
 * Converts bytes to base64 text and back by shifting bits in groups of six. Encoding needs room
 * for the padded text and its NUL; decoding can be run without an output buffer to learn the size.
 */
#include "HTUU.h"

namespace {
const char six2pr[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 64 lies outside the six-bit range and marks the end of the text: "=", NUL and line breaks all
// give it.
int Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 64;
}
}  // namespace

int HTUU_encode(const unsigned char* bytes, int length, char* output) {
  char* out = output;
  for (int i = 0; i < length; i += 3) {
    // Bytes past the end count as 0 and their characters become "=": the single byte 77 gives 19,
    // 16 and two pads, "TQ==".
    unsigned b0 = bytes[i], b1 = i + 1 < length ? bytes[i + 1] : 0, b2 = i + 2 < length ? bytes[i + 2] : 0;
    *out++ = six2pr[b0 >> 2];
    *out++ = six2pr[((b0 & 3) << 4) | (b1 >> 4)];
    *out++ = i + 1 < length ? six2pr[((b1 & 15) << 2) | (b2 >> 6)] : '=';
    *out++ = i + 2 < length ? six2pr[b2 & 63] : '=';
  }
  *out = '\0';
  return int(out - output);
}

int HTUU_decode(const char* text, unsigned char* output, int size) {
  if (!text) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p == ' ' || *p == '\t') p++;
  int n = 0;
  while (Value(p[n]) < 64) n++;
  int decoded = 0;
  unsigned bits = 0;
  int have = 0;
  for (int i = 0; i < n; i++) {
    bits = (bits << 6) | unsigned(Value(p[i]));
    have += 6;
    if (have >= 8) {
      have -= 8;
      // Counting goes on past the buffer's end, so an answer above size tells the caller that the
      // output was cut.
      if (decoded < size && output) output[decoded] = static_cast<unsigned char>(bits >> have);
      decoded++;
      // Keeps the bits not yet used. "TQ" brings 12 bits: 8 give the byte 77, and the last 4 are
      // dropped.
      bits &= (1u << have) - 1;
    }
  }
  return decoded;
}
