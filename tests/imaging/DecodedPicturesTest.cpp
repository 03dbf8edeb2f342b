// Kept decodings of picture files: a copy equal in every field to a fresh
// decoding of the same bytes (over the PNG suite's kinds), found only for
// the same bytes and format, bounded, never kept while rows are missing.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "HashTwins.h"
#include "core/ByteHash.h"
#include "imaging/DecodedPictures.h"
#include "imaging/Png.h"

namespace {

// Built from the path of this source, so the pictures are found from any working directory as long
// as the sources stay where they were compiled.
std::string PngDir() {
  std::string f = __FILE__;
  return f.substr(0, f.rfind('/')) + "/png/";
}

// A file that cannot be opened gives an empty vector and no error, so callers have to notice it.
std::vector<unsigned char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// Every field a reader sets, the palette and the pixels.
bool SameDecoding(const PXMP& a, const PXMP& b) {
  // The order matters: && stops at the first difference, so memcmp runs only once the sizes are
  // known to be equal. Without a palette that comparison is skipped.
  return a.width == b.width && a.height == b.height && a.depth == b.depth && a.colours == b.colours &&
         a.flags == b.flags && a.matte == b.matte && a.completion == b.completion && a.tag == b.tag &&
         a.margin == b.margin && a.state == b.state && a.opaque == b.opaque && a.model == b.model &&
         a.storage == b.storage && a.marks == b.marks && a.stride == b.stride && a.paletteSize == b.paletteSize &&
         a.rasterSize == b.rasterSize &&
         (!a.palette || std::memcmp(a.palette, b.palette, size_t(a.paletteSize)) == 0) &&
         std::memcmp(a.raster, b.raster, size_t(a.rasterSize)) == 0;
}

// The format number that goes with the bytes into a lookup. The tests need just one value to use
// throughout and a different one, Png + 1, that must miss.
constexpr unsigned Png = 2;

// Kept decodings outlive the lookup that stored them and are shared by the whole process. They are
// cleared on both sides of a test, or the counts of DecodedPicturesHeld would include those of
// another.
struct Decoded : ::testing::Test {
  void SetUp() override { ClearDecodedPictures(); }
  void TearDown() override { ClearDecodedPictures(); }
};

}  // namespace

TEST_F(Decoded, AFoundDecodingEqualsAFreshOne) {
  // Several colour types and bit depths, plain and interlaced, so that palettes and different
  // strides are copied too.
  for (const char* name : {"basn0g01", "basi0g04", "basn2c16", "basn3p04", "basi3p08", "basn4a08", "basi6a16",
                           "tbbn3p08", "tbin0g16"}) {
    std::vector<unsigned char> bytes = ReadAll(PngDir() + name + ".png");
    ASSERT_FALSE(bytes.empty()) << name;
    PXMP fresh;
    ASSERT_TRUE(ReadPngFile(nullptr, fresh, bytes.data(), int(bytes.size()), 0)) << name;
    DECODED_LOOKUP(bytes.data(), long(bytes.size()), Png).Keep(fresh);
    PXMP found;
    // A second lookup, made anew from the bytes, must reach what the first one kept.
    ASSERT_TRUE(DECODED_LOOKUP(bytes.data(), long(bytes.size()), Png).Find(found)) << name;
    EXPECT_TRUE(SameDecoding(found, fresh)) << name;
  }
}

TEST_F(Decoded, FoundForTheSameBytesAndFormatOnly) {
  std::vector<unsigned char> bytes = ReadAll(PngDir() + "basn2c08.png");
  PXMP fresh;
  ASSERT_TRUE(ReadPngFile(nullptr, fresh, bytes.data(), int(bytes.size()), 0));
  DECODED_LOOKUP(bytes.data(), long(bytes.size()), Png).Keep(fresh);
  // One picture serves all the misses, so the check at the end shows that none of them wrote to
  // it.
  PXMP found;
  EXPECT_FALSE(DECODED_LOOKUP(bytes.data(), long(bytes.size()), Png + 1).Find(found));
  // The same start but one byte less: the length counts too.
  EXPECT_FALSE(DECODED_LOOKUP(bytes.data(), long(bytes.size()) - 1, Png).Find(found));
  for (size_t at : {size_t(0), bytes.size() / 2, bytes.size() - 1}) {
    std::vector<unsigned char> changed = bytes;
    // Flips a single bit at the start, the middle or the end, with the length unchanged, so no
    // part of the file may be left out of the comparison.
    changed[at] ^= 1;
    EXPECT_FALSE(DECODED_LOOKUP(changed.data(), long(changed.size()), Png).Find(found)) << at;
  }
  EXPECT_FALSE(found.valid);  // untouched by the misses
  // Without data there is nothing to look up, whatever the length says.
  EXPECT_FALSE(DECODED_LOOKUP(nullptr, long(bytes.size()), Png).IsUsable());
}

TEST_F(Decoded, PartOfAPictureIsNotKept) {
  std::vector<unsigned char> bytes = ReadAll(PngDir() + "basn2c08.png");
  PXMP part;
  ASSERT_TRUE(ReadPngFile(nullptr, part, bytes.data(), int(bytes.size()), 0));
  // Completion below the height means that rows are still missing. Keep must then do nothing, so
  // that a later reader does not get half a picture.
  part.completion = part.height / 2;
  DECODED_LOOKUP(bytes.data(), long(bytes.size()), Png).Keep(part);
  EXPECT_EQ(DecodedPicturesHeld(), 0);
}

TEST_F(Decoded, BoundedLeastRecentlyUsedFirst) {
  std::vector<unsigned char> bytes = ReadAll(PngDir() + "basn0g08.png");
  PXMP picture;
  ASSERT_TRUE(ReadPngFile(nullptr, picture, bytes.data(), int(bytes.size()), 0));
  // The same picture under as many different byte strings as the shelf
  // holds and more; the first is found all along.
  std::vector<std::vector<unsigned char>> files;
  // Ten files more than fit, so ten have to give way.
  for (int i = 0; i < DecodedPicturesKept + 10; i++) {
    files.push_back(bytes);
    // Two bytes of the counter make each file different, even past 256 of them. The picture was
    // decoded once from the original bytes; Keep stores it under whatever bytes it is given.
    files.back().push_back(uint8_t(i));
    files.back().push_back(uint8_t(i >> 8));
    DECODED_LOOKUP(files.back().data(), long(files.back().size()), Png).Keep(picture);
    PXMP found;
    // Finding the first file counts as use, which keeps it on the shelf although it is the oldest.
    ASSERT_TRUE(DECODED_LOOKUP(files[0].data(), long(files[0].size()), Png).Find(found)) << i;
    ASSERT_LE(DecodedPicturesHeld(), DecodedPicturesKept);
  }
  PXMP found;
  // File 1 was never looked up after it was stored, so it is the least recently used and the first
  // to go.
  EXPECT_FALSE(DECODED_LOOKUP(files[1].data(), long(files[1].size()), Png).Find(found));
  EXPECT_TRUE(DECODED_LOOKUP(files.back().data(), long(files.back().size()), Png).Find(found));
}

// Two files made to share a signature (two words each, the hash begun at
// their length) keep and find their own decodings.
TEST_F(Decoded, FilesOfOneSignatureKeepTheirOwn) {
  const uint64_t a[2] = {0x0A1A0A0D474E5089ull, 0x0102030405060708ull};
  // The first word differs in one bit; the second is then worked out so that the hash comes out
  // equal again.
  uint64_t b[2] = {a[0] ^ 0x100, 0};
  b[1] = HashTwins::SecondWord(sizeof a, a[0], a[1], b[0]);
  unsigned char fileA[sizeof a], fileB[sizeof b];
  std::memcpy(fileA, a, sizeof a);
  std::memcpy(fileB, b, sizeof b);
  // Both conditions of the test: different bytes, equal hash. Without them the rest would prove
  // nothing about collisions.
  ASSERT_NE(std::memcmp(fileA, fileB, sizeof fileA), 0);
  ASSERT_EQ(ByteHash::Bytes(sizeof a, fileA, sizeof fileA), ByteHash::Bytes(sizeof b, fileB, sizeof fileB));
  PXMP pictures[2];
  for (int i = 0; i < 2; i++) {
    ASSERT_TRUE(pictures[i].Configure(3, 2, 24, 0, 0));
    // Filled with 0x40 and 0x41, so a mix-up of the two shows in the pixels.
    std::memset(pictures[i].raster, 0x40 + i, size_t(pictures[i].rasterSize));
  }
  DECODED_LOOKUP(fileA, long(sizeof fileA), Png).Keep(pictures[0]);
  PXMP found;
  // Just the first file is kept and the signatures agree, so a match on the signature alone would
  // wrongly hand out its picture.
  EXPECT_FALSE(DECODED_LOOKUP(fileB, long(sizeof fileB), Png).Find(found));
  EXPECT_FALSE(found.raster);
  DECODED_LOOKUP(fileB, long(sizeof fileB), Png).Keep(pictures[1]);
  // The second file was added beside the first and did not replace it.
  EXPECT_EQ(DecodedPicturesHeld(), 2);
  const unsigned char* files[2] = {fileA, fileB};
  for (int i = 0; i < 2; i++) {
    PXMP own;
    ASSERT_TRUE(DECODED_LOOKUP(files[i], long(sizeof fileA), Png).Find(own)) << i;
    EXPECT_TRUE(SameDecoding(own, pictures[i])) << i;
  }
}
