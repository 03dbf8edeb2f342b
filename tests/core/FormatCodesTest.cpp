/*
 * Checks the mapping between file suffixes, MIME types and numeric format codes in both
 * directions, and the guessing of a code from leading bytes or from a file on disk. The table test
 * walks the real tables, so an added row is tested without a change here. Guess hands byte strings
 * to the signature tests, while the file test writes short files into a TempDir and passes their
 * names. A code of 0 is expected wherever no format is found.
 */
#include <gtest/gtest.h>

#include <string>

#include "TempDir.h"
#include "core/FormatCodes.h"
#include "core/Text.h"

TEST(FormatCodes, SuffixLookupFoldsCaseAndCutsQueries) {
  // A query is cut at the first character that cannot belong to a suffix: "gif?size=2" is looked
  // up as gif, while "?gif" leaves nothing to look up and gives 0.
  struct { const char16_t* suffix; unsigned code; } cases[] = {
      {u"JPG", 0x20010001}, {u"Jpg", 0x20010001}, {u"jpg", 0x20010001}, {u"doc", 0x81000004},
      {u"Z", 0x80800004},   {u"z", 0x80800004},   {u"gif?size=2", 0x20010005},
      {u"txt~", 0x10001001}, {u"?gif", 0},       {u"", 0},
      {u"nosuch", 0},       {u"woff2", 0x20100006}, {u"a", 0x40200003}, {u"zip", 0x80800005},
  };
  for (auto& c : cases) EXPECT_EQ(SuffixToFormat(c.suffix), c.code) << (const char*)TEXT<char>(c.suffix).data;
  EXPECT_EQ(SuffixToFormat((const char16_t*)nullptr), 0u);
  EXPECT_EQ(SuffixToFormat("PNG"), 0x20010002u);
  EXPECT_EQ(SuffixToFormat("tar~"), 0x80800001u);
  // Bytes above 0x7F are negative where char is signed; they have to end in 0 like any unknown
  // suffix.
  EXPECT_EQ(SuffixToFormat("\xE9t\xE9"), 0u);
}

TEST(FormatCodes, TablesAreSortedAndRoundTrip) {
  // Strictly ascending order also rules out a suffix listed twice.
  for (int i = 1; i < FileSuffixCount; ++i)
    EXPECT_LT(RawCompare(FileSuffixTable[i - 1].suffix, FileSuffixTable[i].suffix), 0) << i;
  for (int i = 1; i < MimeTypeCount; ++i)
    EXPECT_LT(RawCompare(MimeTypeTable[i - 1].type, MimeTypeTable[i].type), 0) << i;
  for (const FORMAT_ROW& row : FileSuffixTable) {
    EXPECT_EQ(SuffixToFormat(row.suffix), row.code);
    // Suffixes can share a code, so the way back is compared by code, not by spelling: jpg gives
    // 0x20010001, which gives jpeg, which must give 0x20010001 again.
    const char16_t* first = FormatToSuffix(row.code);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(SuffixToFormat(first), row.code);
  }
  int withMime = 0;
  for (const MIME_ROW& row : MimeTypeTable) {
    EXPECT_EQ(MimeToFormat(row.type), row.code) << row.type;
    const char* type = FormatToMime(row.code);
    if (type) {
      ++withMime;
      EXPECT_EQ(MimeToFormat(type), row.code) << type;
    }
  }
  // Rows without a way back are skipped above, so this count keeps the test from passing with
  // hardly a row compared.
  EXPECT_GT(withMime, 50);
  EXPECT_EQ(MimeToFormat("IMAGE/Png"), 0x20010002u);
  EXPECT_EQ(MimeToFormat("image/x-none"), 0u);
}

TEST(FormatCodes, SuffixAndMimeOfCodes) {
  EXPECT_EQ(std::u16string(FormatToSuffix(0x20010001)), u"jpeg");
  EXPECT_EQ(std::u16string(FormatToSuffix(0x10002006)), u"dhtml");
  EXPECT_EQ(std::u16string(FormatToSuffix(0x40200004)), u"dll");
  EXPECT_EQ(std::u16string(FormatToSuffix(0x40200001)), u"bin");
  // The .snd signature is guessed as this code, yet it has no suffix, so callers must expect null.
  EXPECT_EQ(FormatToSuffix(0x20080001), nullptr);
  EXPECT_EQ(FormatToMime(0x81000004), nullptr);
  EXPECT_STREQ(FormatToMime(0x10004003), "application/x-javascript");
  EXPECT_STREQ(FormatToMime(0x82000010), "multipart/form-data");
}

static unsigned Guess(const std::string& bytes, unsigned flags = 0) {
  // The length is passed along, so signatures with zero bytes inside arrive whole.
  return GuessFileFormat(reinterpret_cast<const unsigned char*>(bytes.data()), long(bytes.size()), flags);
}

TEST(FormatCodes, GuessesFromSignatures) {
  std::string pad(40, 'x');
  EXPECT_EQ(Guess("GIF89a" + std::string(13, 'x')), 0u);  // 19 bytes: never guessed
  // 6 + 14 = 20 bytes is the shortest input that is guessed.
  EXPECT_EQ(Guess("GIF89a" + std::string(14, 'x')), 0x20010005u);
  EXPECT_EQ(Guess(std::string("\x1F\x8B", 2) + pad), 0x80800005u);
  EXPECT_EQ(Guess(std::string("\xFF\xD8\xFF\xE1", 4) + pad), 0x20010001u);
  EXPECT_EQ(Guess(std::string("\xFF\xD8\xFF\x10", 4) + pad), 0u);
  EXPECT_EQ(Guess(std::string("\x89PNG\r\n\x1A\n", 8) + pad), 0x20010002u);
  EXPECT_EQ(Guess(std::string("II\x2A\0", 4) + pad), 0x20010004u);
  // 2 + 12 bytes put the 0x28 at offset 14.
  std::string bmp = "BM" + std::string(12, '\0') + std::string("\x28\0\0\0", 4) + pad;
  EXPECT_EQ(Guess(bmp), 0x20010006u);
  EXPECT_EQ(Guess("CWS\x08" + pad), 0x20020002u);
  EXPECT_EQ(Guess("%PDF-1.7" + pad), 0x81000001u);
  // The literal is split because \x7F would otherwise take the E as a further hex digit.
  EXPECT_EQ(Guess(std::string("\x7F" "ELF\x02\x01", 6) + pad), 0x40200007u);  // 64-bit
  EXPECT_EQ(Guess(".snd" + pad), 0x20080001u);
  EXPECT_EQ(Guess("<svg" + pad), 0x20010003u);
}

TEST(FormatCodes, GuessesMarkupAndText) {
  std::string html = "  <!DOCTYPE HTML><html><body>hello</body></html>";
  EXPECT_EQ(Guess(html), 0x10002001u);
  EXPECT_EQ(Guess(html, GuessBinaryOnly), 0u);
  std::string wide;
  for (char c : std::string("<html><body>some text in utf-16</body></html>")) {
    wide += c;
    wide += '\0';
  }
  EXPECT_EQ(Guess(wide), 0x10002001u);
  std::string text(300, 'a');
  text[100] = '\x01';
  EXPECT_EQ(Guess(text), 0u);
  EXPECT_EQ(Guess(text, GuessPlainText), 0x10001001u);  // 299 >= 281
  // These hit 10, 17 and so on up to 143 but not 100, so 21 control bytes leave 279 others, just
  // under the 281 needed.
  for (int i = 0; i < 20; ++i) text[10 + i * 7] = '\x01';
  EXPECT_EQ(Guess(text, GuessPlainText), 0u);
}

TEST(FormatCodes, FilesAndTextualTest) {
  TempDir dir;
  auto write = [&](const std::string& name, const std::string& content) {
    FILE* f = fopen(dir.file(name).c_str(), "wb");
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
    return TEXT<char16_t>(dir.file16(name).c_str());
  };
  TEXT<char16_t> gif = write("picture", "GIF87a" + std::string(100, '\0'));
  EXPECT_EQ(GuessFileFormat(gif.data, 0), 0x20010005u);
  TEXT<char16_t> missing(dir.file16("none").c_str());
  EXPECT_EQ(GuessFileFormat(missing.data, 0), 0u);
  TEXT<char16_t> plain = write("notes", std::string(200, 'w'));
  EXPECT_NE(IsTextualFile(plain.data), 0u);
  TEXT<char16_t> fake = write("x.png", std::string(200, 'w'));  // the suffix decides
  EXPECT_EQ(IsTextualFile(fake.data), 0u);
  // Ten zero bytes do not look like text, so only the suffix, matched in either case, can give
  // this answer.
  TEXT<char16_t> code = write("y.CPP", std::string(10, '\0'));
  EXPECT_NE(IsTextualFile(code.data), 0u);
  TEXT<char16_t> dot = write(".txt", std::string(10, '\0'));  // a leading dot is no suffix
  EXPECT_EQ(IsTextualFile(dot.data), 0u);
}
