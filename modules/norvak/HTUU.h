// Base64 coding (the standard alphabet, "=" padding, no line breaks).
#pragma once

// Writes 4 characters per 3 bytes (a partial group counts whole) and a NUL;
// answers the characters written before the NUL.
int HTUU_encode(const unsigned char* bytes, int length, char* output);
// Decodes from the first character after leading spaces and tabs up to the
// first one outside the alphabet; answers the bytes decoded, of which at most
// `size` are written.
int HTUU_decode(const char* text, unsigned char* output, int size);
