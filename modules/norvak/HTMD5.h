// The MD5 message digest (RFC 1321), used by Digest authentication.
#pragma once
#include <cstdint>

struct MD5_CTX {
  uint32_t state[4];
  uint64_t count;  // bytes taken
  unsigned char buffer[64];
};

void MD5Init(MD5_CTX* context);
void MD5Update(MD5_CTX* context, const void* bytes, unsigned length);
void MD5Final(unsigned char digest[16], MD5_CTX* context);
