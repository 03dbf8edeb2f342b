// Inputs made to meet in ByteHash, from its steps: each step can be undone,
// so a second pair of words can be made to leave the same hash as a first
// (and so pictures of different pixels, the same signature).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "core/ByteHash.h"
#include "imaging/PictureForms.h"
#include "imaging/Pixmap.h"

namespace HashTwins {

// The word whose Stir gave h.
inline uint64_t Unstir(uint64_t h) {
  uint64_t x = h ^ (h >> 29) ^ (h >> 58);
  uint64_t inverse = ByteHash::Mix;  // Newton's steps to Mix's inverse mod 2^64
  for (int i = 0; i < 5; i++) inverse *= 2 - ByteHash::Mix * inverse;
  return x * inverse;
}

// The second word that, after b0, leaves h where a0 then a1 leave it.
inline uint64_t SecondWord(uint64_t h, uint64_t a0, uint64_t a1, uint64_t b0) {
  return ByteHash::Stir(h, a0) ^ a1 ^ ByteHash::Stir(h, b0);
}

// Makes twin, a copy of picture (two rows of 8 bytes) whose pixels differ
// and whose signature is the same: the signature undone back to where the
// pixels begin, a second pair of rows made to leave it where the first did.
inline void MakeSignatureTwin(const PXMP& picture, PXMP& twin) {
  ASSERT_EQ(picture.rasterSize, 16);
  ASSERT_TRUE(twin.Replicate(picture));
  uint64_t a[2], b[2];
  std::memcpy(a, picture.raster, sizeof a);
  const uint64_t afterFirst = Unstir(PictureSignature(picture)) ^ a[1];
  const uint64_t before = Unstir(afterFirst) ^ a[0];
  b[0] = a[0] ^ 0x00FF00FF00FF00FFull;
  b[1] = SecondWord(before, a[0], a[1], b[0]);
  std::memcpy(twin.raster, b, sizeof b);
  ASSERT_NE(std::memcmp(twin.raster, picture.raster, 16), 0);
  ASSERT_EQ(PictureSignature(twin), PictureSignature(picture));
}

}  // namespace HashTwins
