// Signatures (SHA-256 compression with a closing block of two integers) and Base64.
#pragma once

template<class T> class TEXT;

// A 32-byte signature: the raw digest, or 32 upper-case hexadecimal characters
// (no terminator) when built with SGNT::Hexadecimal.
struct SGNT {
  enum : unsigned { Hexadecimal = 0x20000000u };

  unsigned char bytes[32];

  SGNT() { Erase(); }
  void Erase();
  bool Build(const unsigned char* data, int n, int a, int b, unsigned flags);

  const unsigned char* LayData() const { return bytes; }
  bool operator==(const SGNT& other) const;
  bool operator!=(const SGNT& other) const { return !(*this == other); }
};

// The SHA-256 compression function: adds the compression of one 64-byte block
// (sixteen big-endian words) into state.
void Sha256Compress(unsigned state[8], const unsigned char block[64]);

// Replaces out by the Base64 form of n bytes; its length, 0 on failure.
long EncodeBase64(const unsigned char* data, long n, TEXT<char>& out);
// Replaces out by the bytes that n Base64 characters encode; their number, 0 on failure.
long DecodeBase64(const char* text, long n, TEXT<unsigned char>& out);
