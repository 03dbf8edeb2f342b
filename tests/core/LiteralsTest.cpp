/*
 * Checks the global table Literals and the packed stock data behind it. Literals is shared by the
 * tests and holds one language row at a time, so a test that reads texts first loads a row, and
 * Lit copies each text out before another row replaces it. Shape reduces a text to its
 * placeholders, which lets translations be compared with row 2, the English one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Literals.h"
#include "core/Stock.h"

namespace {

std::u16string Lit(int n) { return Literals[n]; }

// The placeholders in order and the tip marks of a literal.
std::u16string Shape(const std::u16string& s) {
  std::u16string shape;
  for (size_t i = 0; i < s.size(); ++i) {
    // The extra step plus the loop's own ++i skips the whole placeholder: u"§%ls: %d" gives
    // u"§sd". Near the end compare takes only the units that are left, so a lone "%" matches
    // nothing.
    if (s.compare(i, 3, u"%ls") == 0) { shape += u"s"; i += 2; }
    else if (s.compare(i, 2, u"%d") == 0) { shape += u"d"; i += 1; }
    else if (s[i] == u'\u00A7') shape += u"§";
  }
  return shape;
}

TEST(Literals, EnglishFirstAndLast) {
  ASSERT_TRUE(Literals.SetLanguage(31));
  EXPECT_EQ(Literals.row, 2);
  EXPECT_EQ(Lit(0), u"Open");
  EXPECT_EQ(Lit(743), u"Esc");
  EXPECT_EQ(Lit(CNST_LTRL::Count), u"");
  EXPECT_EQ(Lit(-1), u"");
}

TEST(Literals, LanguagesWithoutTableLoadCatalan) {
  for (int language : {0, 19, 5, 200}) {
    // Row 2 is loaded again before each try, so that row 0 afterwards must come from the second
    // call and not from the previous pass.
    ASSERT_TRUE(Literals.SetLanguage(31));
    ASSERT_TRUE(Literals.SetLanguage(language)) << language;
    EXPECT_EQ(Literals.row, 0) << language;
  }
  const std::u16string catalan = Lit(0);
  EXPECT_NE(catalan, u"Open");
}

TEST(Literals, RowOutOfRangeKeepsTheLoadedTable) {
  ASSERT_TRUE(Literals.Configure(4));
  const std::u16string french = Lit(2);
  EXPECT_EQ(Literals.Configure(8), 0);
  EXPECT_EQ(Literals.Configure(-1), 0);
  EXPECT_EQ(Literals.row, 4);
  EXPECT_EQ(Lit(2), french);
}

TEST(Literals, EveryLanguageHasEveryLiteralWithTheSameShape) {
  std::vector<std::vector<std::u16string>> tables;
  for (int row = 0; row < 8; ++row) {
    ASSERT_TRUE(Literals.Configure(row)) << row;
    long zeros = 0;
    // Each literal ends in one zero unit, so a missing or surplus zero would shift the numbers of
    // the literals after it.
    for (long i = 0; i < Literals.text.count; ++i) zeros += Literals.text.data[i] == 0;
    EXPECT_EQ(zeros, CNST_LTRL::Count) << "row " << row;
    EXPECT_LE(Literals.text.count, 32767) << "row " << row;
    std::vector<std::u16string> table;
    for (int n = 0; n < CNST_LTRL::Count; ++n) table.push_back(Lit(n));
    tables.push_back(table);
  }
  for (int n = 0; n < CNST_LTRL::Count; ++n)
    for (int row = 1; row < 8; ++row) {
      EXPECT_EQ(Shape(tables[row][n]), Shape(tables[2][n])) << "literal " << n << " row " << row;
      // Shape alone can't tell a missing translation from a plain text, as both give an empty
      // shape.
      EXPECT_EQ(tables[row][n].empty(), tables[2][n].empty()) << "literal " << n << " row " << row;
    }
}

TEST(Literals, StockEntriesFollowTheLanguageRows) {
  const int stock[8] = {121, 124, 122, 123, 125, 126, 127, 128};
  for (int row = 0; row < 8; ++row) {
    EXPECT_EQ(InterfaceLanguage[row].stock, stock[row]);
    const STCK_ENTR& e = StockTable[stock[row]];
    ASSERT_NE(e.data, nullptr);
    // The entry starts with a two-byte length, high byte first: 0x12, 0x34 reads as 4660.
    // Decompress is given the data after it, hence the + 2 in the next test.
    const long bytes = (long(e.data[0]) << 8) | e.data[1];
    EXPECT_EQ(bytes % 2, 0);
    EXPECT_GT(bytes, 0);
  }
}

TEST(Literals, DecompressRejectsBrokenStreams) {
  const STCK_ENTR& e = StockTable[stock_literals_en];
  std::vector<unsigned char> buffer(40000);
  EXPECT_EQ(CNST_LTRL::Decompress(e.data + 2, e.size - 2, buffer.data(), long(buffer.size())), 1);
  // Cut short, or into a buffer too small: the stream does not end.
  EXPECT_EQ(CNST_LTRL::Decompress(e.data + 2, (e.size - 2) / 2, buffer.data(), long(buffer.size())), 0);
  EXPECT_EQ(CNST_LTRL::Decompress(e.data + 2, e.size - 2, buffer.data(), 100), 0);
  const unsigned char garbage[] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(CNST_LTRL::Decompress(garbage, sizeof garbage, buffer.data(), long(buffer.size())), 0);
  EXPECT_EQ(CNST_LTRL::Decompress(nullptr, 10, buffer.data(), long(buffer.size())), 0);
}

}  // namespace
