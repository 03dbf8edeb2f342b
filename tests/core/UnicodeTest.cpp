/*
 * Checks how UNCD turns bytes of many charsets into UTF-16 units and writes units back as UTF-8 or
 * as file names. Most stream tests go through STREAM, which keeps one converter alive across
 * chunks, because the converter's pending, partial and total fields carry unfinished characters
 * from call to call. The stateless decoders and encoders are called directly. Where a full
 * comparison is practical, iconv serves as an independent reference, with the intended differences
 * listed beside it.
 */
#include "core/Unicode.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Text.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Units = std::u16string;

// The range constructor copies count units, so decoded zero units stay in the comparison.
Units Of(const TEXT<char16_t>& t) { return Units(t.data, t.data + t.count); }

Units Latin1(const std::string& s) {
  Units u;
  // Looping with unsigned char keeps 0xE9 at 0x00E9; a signed char would be extended to 0xFFE9.
  for (unsigned char c : s) u += char16_t(c);
  return u;
}

std::string Hex(const Units& u) {
  std::string s;
  // Four digits, a blank and the terminator need six of the eight bytes.
  char buf[8];
  for (char16_t c : u) {
    snprintf(buf, sizeof buf, "%04X ", unsigned(c));
    s += buf;
  }
  return s;
}

// Convert on a configured converter, chunk by chunk; returns the units of
// every chunk joined, and the result of each call.
struct STREAM {
  UNCD uncd;
  Units all;
  std::vector<bool> results;
  // Configure clears the stream state and takes the byte order from the flags, but leaves charset
  // and given alone, so those are set here. With given false, the first chunk may replace the
  // charset.
  STREAM(unsigned charset, bool given, unsigned flags = 0) {
    uncd.Configure(flags);
    uncd.charset = (unsigned short)charset;
    uncd.given = given ? 1 : 0;
  }
  Units Feed(const Bytes& chunk) {
    // A new output for each call shows what this chunk alone produced. The joined units matter
    // where a character is finished only by a later chunk.
    TEXT<char16_t> out;
    results.push_back(uncd.Convert(chunk.data(), int(chunk.size()), out));
    all += Of(out);
    return Of(out);
  }
};

// ---- registry --------------------------------------------------------------------

TEST(UnicodeTest, RegistryHas208NamesAndEveryNameFindsItsId) {
  int rows = 0;
  // The registry ends with a row whose name is null.
  for (const CHARSET_NAME* r = CharsetRegistry; r->name; ++r, ++rows) {
    EXPECT_EQ(UNCD::FindCharset(r->name), r->id) << r->name;
    // Id 30 has a decoding table, tested further down, but no name, so no row may carry it and the
    // second loop passes it over.
    EXPECT_NE(r->id, 30u);
    EXPECT_GE(r->id, 1u);
    EXPECT_LE(r->id, 67u);
  }
  EXPECT_EQ(rows, 208);
  for (unsigned id = 1; id <= 67; ++id) {
    if (id == 30) continue;
    const char* name = UNCD::LayCharsetName(id);
    ASSERT_NE(name, nullptr) << id;
    // Several names can share an id, so the name given back may differ from the one looked up;
    // what must hold is that it leads to the same id.
    EXPECT_EQ(UNCD::FindCharset(name), id) << name;
  }
}

TEST(UnicodeTest, FindCharsetFoldsAsciiCaseAndMatchesWholeNames) {
  struct Case { const char* name; unsigned id; } cases[] = {
      {"utf-8", 3}, {"UTF-8", 3}, {"Utf8", 3}, {"ISO-8859-15", 18}, {"koi8r", 0},
      {"KOI8-R", 63}, {"utf-8 ", 0}, {"utf", 0}, {"utf-88", 0}, {"", 0},
      {"extended_unix_code_packed_format_for_japanese", 47}, {"X-USER-DEFINED", 67},
      {"437", 22}, {"Windows-1252", 34}, {"latin1", 6}, {"ebcdic", 20}};
  // This overload does not trim, so "utf-8 " is unknown. "utf" and "utf-88" show that neither a
  // shorter nor a longer string counts as a match.
  for (const Case& c : cases) EXPECT_EQ(UNCD::FindCharset(c.name), c.id) << c.name;
  // The cast selects the char overload; a bare nullptr would fit the char16_t one just as well and
  // not compile.
  EXPECT_EQ(UNCD::FindCharset(static_cast<const char*>(nullptr)), 0u);
}

TEST(UnicodeTest, FindCharsetOfUtf16NarrowsAndTrims) {
  struct Case { const char16_t* name; unsigned id; } cases[] = {
      {u" UTF-8 ", 3}, {u"\tiso-8859-15\r\n", 18}, {u"koi8r", 0}, {u"   ", 0}, {u"", 0},
      {u"Latin2", 7},
      {u"\u0175tf-8", 3},  // U+0175 narrows to 'u'
      {u"utf-\u0138", 3},  // U+0138 narrows to '8'
  };
  for (const Case& c : cases)
    EXPECT_EQ(UNCD::FindCharset(c.name), c.id) << std::string(c.name, c.name + 3);
  EXPECT_EQ(UNCD::FindCharset(static_cast<const char16_t*>(nullptr)), 0u);
  // A name of 300 units is far longer than a registered one and must simply be unknown.
  std::u16string longer(300, u'a');
  EXPECT_EQ(UNCD::FindCharset(longer.c_str()), 0u);
}

TEST(UnicodeTest, LayCharsetNameGivesCanonicalNames) {
  EXPECT_STREQ(UNCD::LayCharsetName(1), "iso-10646-ucs-2");
  EXPECT_STREQ(UNCD::LayCharsetName(3), "utf-8");
  EXPECT_STREQ(UNCD::LayCharsetName(6), "iso-8859-1");
  EXPECT_STREQ(UNCD::LayCharsetName(47), "euc-jp");
  EXPECT_STREQ(UNCD::LayCharsetName(67), "user-defined");
  EXPECT_EQ(UNCD::LayCharsetName(0), nullptr);
  EXPECT_EQ(UNCD::LayCharsetName(30), nullptr);
  EXPECT_EQ(UNCD::LayCharsetName(68), nullptr);
  // The largest unsigned value would be -1 as a signed index, so the upper bound has to be tested
  // on the unsigned id.
  EXPECT_EQ(UNCD::LayCharsetName(0xFFFFFFFFu), nullptr);
}

// ---- sniffing ------------------------------------------------------------------------

TEST(UnicodeTest, FirstChunkSniffsByteOrderMarksAndZeroPatterns) {
  struct Case {
    Bytes bytes;
    Units want;
    unsigned charset;
  } cases[] = {
      {{0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00}, u"AB", 1},
      {{0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42}, u"AB", 1},
      {{0x00, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x20, 0xAC}, u"\u20AC", 2},
      {{0xFF, 0xFE, 0x00, 0x00, 0xAC, 0x20, 0x00, 0x00}, u"\u20AC", 2},
      {{0xEF, 0xBB, 0xBF, 0x61, 0xC3, 0xA9}, u"a\u00E9", 3},
      {{0x41, 0x00, 0x42, 0x00}, u"AB", 1},
      {{0x00, 0x41, 0x00, 0x42}, u"AB", 1},
      {{0x61, 0x62, 0x63, 0x64}, u"abcd", 3},
  };
  // Sniffing ends in charset 1 for two-byte units, 2 for four-byte units or 3 for UTF-8. The
  // four-byte mark has to be recognised before the two-byte one: FF FE 00 00 also begins with FF
  // FE, and would otherwise read as a zero unit followed by more.
  for (const Case& c : cases) {
    STREAM s(3, false);
    EXPECT_EQ(s.Feed(c.bytes), c.want) << Hex(c.want);
    EXPECT_EQ(s.uncd.charset, c.charset);
    // The total counts the bytes consumed, a byte order mark included, so the first case gives 6
    // although it yields two units.
    EXPECT_EQ(s.uncd.total, int(c.bytes.size()));
  }
}

TEST(UnicodeTest, GivenCharsetOrLaterChunksAreNotSniffed) {
  // Declared UTF-8: FF fails as UTF-8, the chunk reads as Latin-1.
  STREAM given(3, true);
  // The expected text is put together from parts because a literal would end at its first zero
  // unit. Six bytes must give six units.
  EXPECT_EQ(given.Feed({0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00}),
            Units(u"\u00FF\u00FEA") + u'\0' + u'B' + u'\0');
  // Falling back to Latin-1 applies to that chunk alone; the declared charset stays.
  EXPECT_EQ(given.uncd.charset, 3);

  // Only the first chunk is examined, and only with more than 3 bytes.
  STREAM later(3, false);
  later.Feed({'a', 'b', 'c', 'd'});
  // The same bytes that would be sniffed in a first chunk are ordinary data here, since "abcd"
  // came before them.
  EXPECT_EQ(later.Feed({0xFF, 0xFE, 0x41, 0x00}), Units(u"\u00FF\u00FEA") + u'\0');
  STREAM shortchunk(3, false);
  EXPECT_EQ(shortchunk.Feed({0xFF, 0xFE, 0x41}), u"\u00FF\u00FEA");
}

TEST(UnicodeTest, ConfigureResetsStateAndChoosesByteOrder) {
  UNCD u;
  u.charset = 1;
  u.given = 1;
  u.pending = 3;
  u.partial = 7;
  u.total = 9;
  // Flag 2 selects big-endian units. All stream fields were given non-zero values above, so the
  // zeros below can only come from Configure, while charset and given must come through unchanged.
  EXPECT_TRUE(u.Configure(2));
  EXPECT_EQ(u.little, 0);
  EXPECT_EQ(u.pending, 0);
  EXPECT_EQ(u.partial, 0u);
  EXPECT_EQ(u.total, 0);
  EXPECT_EQ(u.charset, 1);
  EXPECT_EQ(u.given, 1);
  TEXT<char16_t> out;
  const unsigned char be[] = {0x00, 0x41, 0x20, 0xAC};
  EXPECT_TRUE(u.Convert(be, 4, out));
  EXPECT_EQ(Of(out), u"A\u20AC");
  u.Configure(0);
  EXPECT_EQ(u.little, 1);
  // The same four bytes are now read with the low byte first: 00 41 gives 0x4100 and 20 AC gives
  // 0xAC20.
  EXPECT_TRUE(u.Convert(be, 4, out));
  EXPECT_EQ(Of(out), u"\u4100\uAC20");
}

// ---- UTF-8 across chunks ------------------------------------------------------------------

TEST(UnicodeTest, Utf8SequenceSplitAcrossChunksDecodesAsOneCharacter) {
  STREAM euro(3, true);
  // E2 announces three bytes and 82 is the second, so nothing can be written yet. False here means
  // that no unit came out, not that the bytes were bad. The next chunk's AC supplies the last six
  // bits and makes 0x20AC.
  EXPECT_EQ(euro.Feed({0xE2, 0x82}), u"");
  EXPECT_FALSE(euro.results.back());
  EXPECT_EQ(euro.Feed({0xAC}), u"\u20AC");
  EXPECT_TRUE(euro.results.back());

  // A chunk that only opens a sequence yields nothing (not a Latin-1 reading).
  STREAM e(3, true);
  EXPECT_EQ(e.Feed({0xC3}), u"");
  EXPECT_EQ(e.Feed({0xA9}), u"\u00E9");

  STREAM wide(3, true);
  EXPECT_EQ(wide.Feed({'x', 0xF0, 0x9F}), u"x");
  // The four bytes F0 9F 98 80 are U+1F600. Less 0x10000 that is 0xF600, whose upper ten bits give
  // 0xD83D and lower ten bits 0xDE00.
  EXPECT_EQ(wide.Feed({0x98, 0x80, 'y'}), u"\xD83D\xDE00y");

  // The six-byte form split between its halves still gives the pair.
  STREAM six(3, true);
  // ED A0 BD is a complete sequence for the high half 0xD83D, yet it is held back, because a low
  // half may open the next chunk.
  EXPECT_EQ(six.Feed({'a', 0xED, 0xA0, 0xBD}), u"a");
  EXPECT_EQ(six.Feed({0xED, 0xB8, 0x80, 'b'}), u"\xD83D\xDE00" u"b");
  STREAM alone(3, true);
  EXPECT_EQ(alone.Feed({0xED, 0xA0, 0xBD}), u"");
  // The held half turns out to stand alone when 'c' arrives, so it comes out as U+FFFD in front of
  // that character.
  EXPECT_EQ(alone.Feed({'c'}), u"\uFFFDc");
}

TEST(UnicodeTest, EverySplitPointOfAMixedTextDecodesTheSame) {
  const std::string text =
      "plain ascii text, \xC3\xA9t\xC3\xA9, \xE2\x82\xAC 12, \xE6\x97\xA5\xE6\x9C\xAC, "
      "\xF0\x9F\x98\x80 and \xED\xA0\xBD\xED\xB8\x81, \xED\xA0\xBD! and a long ascii tail to "
      "cross the sixteen-byte blocks";
  const Units want =
      u"plain ascii text, \u00E9t\u00E9, \u20AC 12, \u65E5\u672C, \xD83D\xDE00 and \xD83D\xDE01, "
      u"\uFFFD! and a long ascii tail to cross the sixteen-byte blocks";
  // Both ends are included, so an empty first chunk and an empty second chunk are tried too.
  // Neither may disturb the state or add a unit.
  for (size_t k = 0; k <= text.size(); ++k) {
    STREAM s(3, true);
    s.Feed(Bytes(text.begin(), text.begin() + k));
    s.Feed(Bytes(text.begin() + k, text.end()));
    EXPECT_EQ(s.all, want) << "split at " << k;
  }
  // One byte per chunk.
  STREAM bytewise(3, true);
  // With one byte per call, the six-byte surrogate form has to survive five chunk boundaries, both
  // inside its halves and between them.
  for (unsigned char c : text) bytewise.Feed({c});
  EXPECT_EQ(bytewise.all, want);
}

TEST(UnicodeTest, DefaultCharsetReadsLatin1ElseUtf8AndCompletesOpenSequences) {
  STREAM s(0, true);
  EXPECT_EQ(s.Feed({'a', 0xE9}), u"a\u00E9");            // Latin-1
  EXPECT_EQ(s.Feed({0xE2, 0x82, 0xAC}), u"\u20AC");      // C1 byte: UTF-8
  EXPECT_EQ(s.Feed({'z', 0xE2, 0x82}), u"z");            // opens a sequence
  // By itself this chunk holds no byte from 0x80 to 0x9F and would pass as Latin-1. The open
  // sequence from the previous chunk therefore has to be served first.
  EXPECT_EQ(s.Feed({0xAC, 'q'}), u"\u20ACq");            // completed, not Latin-1
  // 0x85 rules out Latin-1, and as a continuation byte with no lead it also rules out UTF-8.
  EXPECT_EQ(s.Feed({0x85, 0xFF}), u"");                  // neither
  EXPECT_FALSE(s.results.back());
}

// ---- UTF-8 validity ---------------------------------------------------------------------------

TEST(UnicodeTest, DecodeUtf8RejectsInvalidBytesAndKeepsItsRules) {
  struct Case {
    Bytes bytes;
    bool ok;
    Units want;
  } cases[] = {
      {{0x41, 0xC3, 0xA9}, true, u"A\u00E9"},
      {{0xC3, 0x28}, false, u""},                  // lead without continuation
      {{0x80, 0x41}, false, u""},                  // continuation without lead
      {{0x41, 0xFE}, false, u""},
      {{0xFF}, false, u""},
      {{0xE2, 0x28, 0xA1}, false, u""},
      {{0xF0, 0x9F, 0x98, 0x80}, true, u"\xD83D\xDE00"},  // outside the basic plane
      {{0xF4, 0x8F, 0xBF, 0xBF}, true, u"\xDBFF\xDFFF"},
      {{0xF4, 0x90, 0x80, 0x80}, true, u"\uFFFD"},          // beyond U+10FFFF
      // A pair written as two three-byte sequences, as older files hold it.
      {{0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, true, u"\xD83D\xDE00"},
      {{0xED, 0xA0, 0x80}, true, u"\uFFFD"},        // a surrogate alone
      {{0xED, 0xB8, 0x80, 0xED, 0xA0, 0xBD}, true, u"\uFFFD\uFFFD"},  // halves in the wrong order
      {{0xED, 0xA0, 0xBD, 0x41}, true, u"\uFFFDA"},
      {{0xED, 0xA0, 0xBD, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, true, u"\uFFFD\xD83D\xDE00"},
      {{0xEF, 0xBF, 0xBF}, true, u"\uFFFD"},
      {{0xEF, 0xBF, 0xBE}, true, u"\uFFFE"},
      {{0xC0, 0xAF}, true, u"/"},                   // overlong forms are not rejected
      {{0xF8, 0x88, 0x80, 0x80, 0x80}, true, u"\uFFFD"},
      {{0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, true, u"\uFFFD"},
      {{0xFE, 0xFF, 0x41}, true, u"A"},             // FE FF in front is skipped
      {{0x00, 0x41}, true, Units(1, u'\0') + u"A"},
      {{0xE2, 0x82}, false, u""},                   // nothing complete yet
      {Bytes(20, 'a'), true, Units(20, u'a')},
  };
  for (const Case& c : cases) {
    // The output starts with content, so the comparison shows that a result replaces it, and that
    // a failure clears it.
    TEXT<char16_t> out(u"old");
    // True goes with output, even if that is a replacement mark: a well-formed sequence for a
    // value that cannot be kept gives U+FFFD. Broken structure fails the whole input instead.
    // U+FFFF is replaced while U+FFFE passes.
    EXPECT_EQ(UNCD::DecodeUtf8(c.bytes.data(), int(c.bytes.size()), out), c.ok) << Hex(c.want);
    EXPECT_EQ(Of(out), c.want);
    EXPECT_EQ(out.data[out.count], 0);
  }
  // A bad byte after a long ASCII run.
  for (size_t at = 0; at < 40; ++at) {
    Bytes run(40, 'a');
    run[at] = 0xFF;
    TEXT<char16_t> out(u"old");
    EXPECT_FALSE(UNCD::DecodeUtf8(run.data(), int(run.size()), out)) << at;
    EXPECT_EQ(out.count, 0);
  }
  TEXT<char16_t> out(u"old");
  const unsigned char none[1] = {'x'};
  // A length of 0 fails and clears the output, unlike a null pointer, which leaves it alone.
  EXPECT_FALSE(UNCD::DecodeUtf8(none, 0, out));
  EXPECT_EQ(out.count, 0);
}

TEST(UnicodeTest, DecodeUtf8FailureClearsThePendingState) {
  UNCD state;
  TEXT<char16_t> out;
  const unsigned char open[] = {0xE2, 0x82};
  EXPECT_FALSE(UNCD::DecodeUtf8(open, 2, out, &state));
  // One byte of the three is still missing after E2 82.
  EXPECT_EQ(state.pending, 1);
  const unsigned char bad[] = {0x41};
  // 0x41 cannot continue the open sequence, so the call fails and drops it. The state must be
  // cleared as well, or the same byte would fail again in the next call instead of giving "A".
  EXPECT_FALSE(UNCD::DecodeUtf8(bad, 1, out, &state));
  EXPECT_EQ(state.pending, 0);
  EXPECT_EQ(state.partial, 0u);
  EXPECT_TRUE(UNCD::DecodeUtf8(bad, 1, out, &state));
  EXPECT_EQ(Of(out), u"A");

  // A pending count no converter writes is not trusted.
  state.pending = 40;
  state.partial = 0xFFFFFFFF;
  // The state claims 40 missing bytes. It has to be discarded, so that 0x41 is read as the start
  // of a new character.
  EXPECT_TRUE(UNCD::DecodeUtf8(bad, 1, out, &state));
  EXPECT_EQ(Of(out), u"A");
}

TEST(UnicodeTest, NullInputLeavesTheOutputAlone) {
  TEXT<char16_t> out(u"keep");
  UNCD u;
  // A null pointer is refused before the output is touched, even with a length of 4. All the calls
  // below share one text, so any of them that cleared it would show at the end.
  EXPECT_FALSE(UNCD::DecodeUtf8(nullptr, 4, out));
  EXPECT_FALSE(u.Convert(nullptr, 4, out));
  EXPECT_FALSE(u.DecodeUcs2(nullptr, 4, out));
  EXPECT_FALSE(UNCD::DecodeLatin1(nullptr, 4, out));
  EXPECT_FALSE(UNCD::DecodeMapped(nullptr, 4, out, Windows1252Table));
  EXPECT_EQ(Of(out), u"keep");
  TEXT<char> bytes("keep");
  EXPECT_FALSE(UNCD::EncodeUtf8(nullptr, 4, bytes));
  EXPECT_STREQ(bytes.data, "keep");
}

// Converts with iconv; false when iconv refuses the input.
bool Iconv(const char* to, const char* from, const void* in, size_t n, std::string& out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1)) return false;
  // Four times the input plus 16 bytes is ample here: two bytes of UTF-16 become at most three of
  // UTF-8.
  out.assign(4 * n + 16, '\0');
  char* src = const_cast<char*>(static_cast<const char*>(in));
  char* dst = out.data();
  size_t left = n, room = out.size();
  size_t r = iconv(cd, &src, &left, &dst, &room);
  iconv_close(cd);
  // iconv moves the pointers and lowers the counts as it goes. Remaining input means a character
  // was cut short, and the unused room gives the length written.
  if (r == size_t(-1) || left) return false;
  out.resize(out.size() - room);
  return true;
}

TEST(UnicodeTest, EveryCharacterEncodesAsIconvDoesAndDecodesBack) {
  std::vector<unsigned> cps;
  // Surrogates are no characters and are left out, as is 0. The rest makes 63,487 single units and
  // 1,048,576 pairs, 2,160,639 units in all, which is below the encoder's limit of 5,592,405.
  for (unsigned c = 1; c <= 0x10FFFF; ++c)
    if (c < 0xD800 || c > 0xDFFF) cps.push_back(c);
  TEXT<char16_t> units;
  ASSERT_TRUE(UNCD::EncodeUtf16(cps.data(), int(cps.size()), units));
  TEXT<char> bytes;
  ASSERT_TRUE(UNCD::EncodeUtf8(units.data, int(units.count), bytes));
  std::string want;
  ASSERT_TRUE(Iconv("UTF-8", "UTF-16LE", units.data, size_t(units.count) * 2, want));
  EXPECT_TRUE(std::string(bytes.data, bytes.count) == want);

  TEXT<char16_t> back;
  ASSERT_TRUE(UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes.data), int(bytes.count), back));
  Units text = Of(units);
  // The list starts at 1 and skips 0x800 surrogates, so U+FFFF sits at index 0xFFFF - 1 - 0x800 =
  // 63,486. It is the one character here that DecodeUtf8 does not give back.
  text[0xFFFF - 1 - 0x800] = u'\uFFFD';  // the text decoder's one replaced character
  EXPECT_TRUE(Of(back) == text);
  TEXT<char16_t> named;
  ASSERT_TRUE(UNCD::DecodeFileName(reinterpret_cast<const unsigned char*>(bytes.data), bytes.count, named));
  // The file name decoder keeps U+FFFF too, so this comparison uses the unedited units.
  EXPECT_TRUE(Of(named) == Of(units));
}

// ---- encoders ------------------------------------------------------------------------------

TEST(UnicodeTest, EncodeUtf8WritesPairsAsOneSequenceAndLoneSurrogatesAsReplacement) {
  struct Case {
    Units units;
    std::string want;
  } cases[] = {
      {u"\u00E9", "\xC3\xA9"},
      {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {u"\xD800\xDC00\xDBFF\xDFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      {u"A\u007F\u0080\u07FF\u0800\uFFFF", "A\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {Units(1, u'\0'), std::string(1, '\0')},
      {u"\xD83D", "\xEF\xBF\xBD"},                        // a high half at the end
      {u"\xDE00x", "\xEF\xBF\xBDx"},                      // a low half alone
      {u"\xD83D" u"A", "\xEF\xBF\xBD" "A"},
      {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},      // halves in the wrong order
      {u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {u"caf\xDCE9", "caf\xEF\xBF\xBD"},                    // a file name's byte escape is text here
  };
  // A pair takes four bytes for two units, and a lone half takes the three bytes of U+FFFD. One
  // unit therefore never needs more than three bytes, which the size limit tested next depends on.
  for (const Case& c : cases) {
    TEXT<char> out;
    EXPECT_TRUE(UNCD::EncodeUtf8(c.units.data(), int(c.units.size()), out));
    EXPECT_EQ(std::string(out.data, out.count), c.want);
  }
  TEXT<char> out("x");
  EXPECT_FALSE(UNCD::EncodeUtf8(u"", 0, out));
  EXPECT_EQ(out.count, 0);
}

TEST(UnicodeTest, EncodeUtf8RefusesMoreUnitsThanATextHoldsAsBytes) {
  // At three bytes each, 5,592,406 units would need 16,777,218 bytes, three more than a text can
  // hold. One unit fewer fills it exactly.
  std::vector<char16_t> units(5592406, u'\u20AC');
  TEXT<char> out("before");
  // When the input is refused the output stays as it was, and the result then tells whether that
  // output holds anything. True is therefore no proof that these units were encoded.
  EXPECT_TRUE(UNCD::EncodeUtf8(units.data(), int(units.size()), out));  // out was non-empty
  EXPECT_STREQ(out.data, "before");
  TEXT<char> empty;
  EXPECT_FALSE(UNCD::EncodeUtf8(units.data(), int(units.size()), empty));
  EXPECT_TRUE(UNCD::EncodeUtf8(units.data(), int(units.size()) - 1, out));
  EXPECT_EQ(out.count, 16777215);
}

TEST(UnicodeTest, EncodeUtf16WritesSurrogatePairs) {
  const unsigned cps[] = {0x41, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF, 0x110000};
  TEXT<char16_t> out;
  EXPECT_TRUE(UNCD::EncodeUtf16(cps, 6, out));
  // 0x10000 is the first value that needs a pair and 0x10FFFF the last. 0x110000 lies past the end
  // and becomes U+FFFD, while U+FFFF is kept.
  EXPECT_EQ(Of(out), u"A\uFFFF\xD800\xDC00\xD83D\xDE00\xDBFF\xDFFF\uFFFD");
  EXPECT_FALSE(UNCD::EncodeUtf16(cps, 0, out));
  EXPECT_EQ(out.count, 0);
}

// ---- file names ------------------------------------------------------------------------------

std::string Of8(const TEXT<char>& t) { return std::string(t.data, t.count); }

Units DecodeName(const std::string& bytes) {
  // The text starts as "old" and the call's result is ignored, so the empty name in the table also
  // checks that the output is cleared.
  TEXT<char16_t> out(u"old");
  UNCD::DecodeFileName(reinterpret_cast<const unsigned char*>(bytes.data()), long(bytes.size()), out);
  return Of(out);
}

std::string EncodeName(const Units& units) {
  TEXT<char> out("old");
  UNCD::EncodeFileName(units.data(), long(units.size()), out);
  return Of8(out);
}

TEST(UnicodeTest, FileNamesKeepStrayBytesAsEscapesAndWriteThemBack) {
  struct Case {
    std::string bytes;
    Units units;
  } cases[] = {
      {"bad\xFF\xFE", u"bad\xDCFF\xDCFE"},
      {"latin1_caf\xE9.txt", u"latin1_caf\xDCE9.txt"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"x\xF0\x9F\x98\x80.txt", u"x\xD83D\xDE00.txt"},
      {"new\nline", u"new\nline"},
      {"\xE2\x82", u"\xDCE2\xDC82"},                                  // cut short
      {"\xE2\x82z", u"\xDCE2\xDC82z"},
      {"\xC0\xAF", u"\xDCC0\xDCAF"},                                  // overlong
      {"\xE0\x9F\xBF", u"\xDCE0\xDC9F\xDCBF"},                        // overlong
      {"\xF0\x8F\xBF\xBF", u"\xDCF0\xDC8F\xDCBF\xDCBF"},              // overlong
      {"\xED\xA0\xBD\xED\xB8\x80", u"\xDCED\xDCA0\xDCBD\xDCED\xDCB8\xDC80"},  // surrogates
      {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},              // beyond U+10FFFF
      {"\xF8\x88\x80\x80\x80", u"\xDCF8\xDC88\xDC80\xDC80\xDC80"},    // five bytes
      {"\x80\xBF", u"\xDC80\xDCBF"},                                  // continuations alone
      {"\xEF\xBF\xBD", u"\uFFFD"},                                    // a real replacement mark
      {std::string("a\0b", 3), Units(u"a\0b", 3)},
      {"", u""},
  };
  // A byte that is not part of well-formed UTF-8 becomes the unit 0xDC00 plus the byte, so E9
  // turns into 0xDCE9. Overlong forms and encoded surrogates are split into such escapes as well;
  // decoded the way text is, they would be written back as other bytes. Each row is checked in
  // both directions.
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeName(c.bytes), c.units) << Hex(c.units);
    EXPECT_EQ(EncodeName(c.units), c.bytes) << Hex(c.units);
  }
}

TEST(UnicodeTest, FileNameEncoderReplacesSurrogatesThatAreNoEscape) {
  struct Case {
    Units units;
    std::string bytes;
  } cases[] = {
      {u"\xD83D", "\xEF\xBF\xBD"},
      {u"\xDE00", "\xEF\xBF\xBD"},
      {u"\xDC7F", "\xEF\xBF\xBD"},   // just below the escapes: such a byte is always text
      {u"\xDD00", "\xEF\xBF\xBD"},   // just above
      {u"\xD83D\xDC80", "\xF0\x9F\x92\x80"},  // a pair whose low half looks like an escape
      {u"\xD83D\xDCFF\xDCFF", "\xF0\x9F\x93\xBF\xFF"},
  };
  // Escapes run from 0xDC80 to 0xDCFF, and a preceding high half takes priority over them. 0xD83D
  // 0xDC80 is thus U+1F480 in four bytes; in the last row the first 0xDCFF completes a pair and
  // only the second stands for the byte FF.
  for (const Case& c : cases) EXPECT_EQ(EncodeName(c.units), c.bytes) << Hex(c.units);
  TEXT<char> out("keep");
  EXPECT_FALSE(UNCD::EncodeFileName(nullptr, 3, out));
  EXPECT_STREQ(out.data, "keep");
  TEXT<char16_t> wide(u"keep");
  EXPECT_FALSE(UNCD::DecodeFileName(nullptr, 3, wide));
  EXPECT_EQ(Of(wide), u"keep");
}

// What iconv makes of the bytes, read as a file name: each longest character
// iconv accepts at a position, else the byte as an escape.
Units DecodeNameByIconv(const std::string& bytes) {
  Units out;
  // The form with an explicit byte order writes no mark, so on a little-endian machine the four
  // bytes land in cp as the code point itself.
  iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
  EXPECT_NE(cd, iconv_t(-1));
  for (size_t i = 0; i < bytes.size();) {
    char* src = const_cast<char*>(bytes.data() + i);
    size_t left = bytes.size() - i;
    uint32_t cp = 0;
    char* dst = reinterpret_cast<char*>(&cp);
    // Room for a single code point makes iconv stop after one character. Its return value is not
    // used, because stopping for lack of room also counts as an error.
    size_t room = sizeof cp;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv(cd, &src, &left, &dst, &room);
    size_t used = size_t(src - (bytes.data() + i));
    // A filled cp means one character was accepted, and used is its length in bytes. If the bytes
    // are invalid or cut short, room stays at 4.
    if (room == 0 && used > 0) {
      if (cp >= 0x10000) {
        out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
        // The low ten bits need no subtraction, since those of 0x10000 are zero: 0x1F600 & 0x3FF
        // is 0x200, giving 0xDE00.
        out += char16_t(0xDC00 + (cp & 0x3FF));
      } else {
        out += char16_t(cp);
      }
      i += used;
    } else {
      // The position advances by one byte, so the next byte gets its own chance to start a
      // character.
      out += char16_t(0xDC00 + (unsigned char)bytes[i]);
      ++i;
    }
  }
  iconv_close(cd);
  return out;
}

TEST(UnicodeTest, AnyByteStringComesBackThroughTheFileNameConversions) {
  // Seeded strings of bytes drawn to hit sequences often: ASCII, continuation
  // bytes, every kind of lead byte, and pieces of well-formed text.
  const std::vector<std::string> pieces = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                           "\xED\x9F\xBF", "\xEE\x80\x80", "\xF4\x8F\xBF\xBF"};
  // The fixed seed gives the same strings on each run, so the round number in a failure message is
  // enough to reproduce it.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so the lowest eight are dropped
    // before the remainders are taken.
    return seed >> 8;
  };
  for (int round = 0; round < 4000; ++round) {
    std::string bytes;
    size_t length = next() % 40;
    // The length is a lower bound: a four-byte piece added to 38 bytes brings the string to 42.
    while (bytes.size() < length) {
      unsigned kind = next() % 5;
      if (kind == 0) bytes += char('a' + next() % 26);
      else if (kind == 1) bytes += char(0x80 + next() % 0x40);
      else if (kind == 2) bytes += char(0xC0 + next() % 0x40);
      else if (kind == 3) bytes += char(next() & 0xFF);
      else bytes += pieces[next() % pieces.size()];
    }
    Units units = DecodeName(bytes);
    ASSERT_EQ(EncodeName(units), bytes) << "round " << round;
    // The round trip alone would also hold for a decoder that escaped each non-ASCII byte.
    // Comparing with iconv makes sure that well-formed sequences are really decoded.
    ASSERT_EQ(units, DecodeNameByIconv(bytes)) << "round " << round << ": " << Hex(units);
  }
}

// ---- UCS-2, UCS-4, UTF-16, Latin-1 -----------------------------------------------------------

TEST(UnicodeTest, UcsDecodersHoldBackIncompleteUnits) {
  const Bytes le2 = {0x41, 0x00, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE};
  // Surrogates out of place: a high half before 'B', a low half alone, then a pair.
  const Bytes lone = {0x3D, 0xD8, 0x42, 0x00, 0x00, 0xDE, 0x3D, 0xD8, 0x3D, 0xD8, 0x01, 0xDE, 0x43, 0x00};
  const Bytes be4 = {0x00, 0x00, 0x00, 0x41, 0x00, 0x00, 0xFF, 0xFE, 0x00, 0x00, 0xFF, 0xFF,
                     0x00, 0x01, 0xF6, 0x00, 0x00, 0x00, 0xD8, 0x3D, 0x00, 0x11, 0x00, 0x00};
  struct Case {
    unsigned charset, flags;
    Bytes bytes;
    Units want;
  } cases[] = {
      {1, 0, le2, u"A\u20AC\xD83D\xDE00"},
      {4, 0, le2, u"A\u20AC\xD83D\xDE00"},
      {4, 0, lone, u"\uFFFDB\uFFFD\uFFFD\xD83D\xDE01" u"C"},
      {1, 0, lone, u"\xD83D" u"B\xDE00\xD83D\xD83D\xDE01" u"C"},
      {2, 2, be4, u"A\uFFFE\uFFFD\xD83D\xDE00\uFFFD\uFFFD"},
  };
  // The rows differ in how surrogates are treated: charset 1 passes lone halves through, while
  // charset 4 replaces them. In the four-byte row 0x1F600 becomes a pair, and 0xFFFF, a surrogate
  // value and 0x110000 each become U+FFFD.
  for (const Case& c : cases) {
    // Steps run from one byte per chunk to the whole input at once, so units and surrogate pairs
    // are cut at all their inner positions.
    for (size_t step = 1; step <= c.bytes.size(); ++step) {
      STREAM s(c.charset, true, c.flags);
      for (size_t k = 0; k < c.bytes.size(); k += step)
        s.Feed(Bytes(c.bytes.begin() + k, c.bytes.begin() + std::min(k + step, c.bytes.size())));
      EXPECT_EQ(s.all, c.want) << "charset " << c.charset << " step " << step;
    }
  }
}

TEST(UnicodeTest, Latin1FailsOnC1BytesAndMappedTablesNeverFail) {
  TEXT<char16_t> out(u"old");
  const unsigned char c1[] = {'a', 0x85, 'b'};
  // One byte from 0x80 to 0x9F fails the whole input and clears the output. From 0xA0 up, a byte's
  // value is its unit.
  EXPECT_FALSE(UNCD::DecodeLatin1(c1, 3, out));
  EXPECT_EQ(out.count, 0);
  const unsigned char latin[] = {'a', 0xA0, 0xFF};
  EXPECT_TRUE(UNCD::DecodeLatin1(latin, 3, out));
  EXPECT_EQ(Of(out), u"a\u00A0\u00FF");

  STREAM iso2(7, true);
  // A table marks a byte without a character as U+FFFD and carries on, so 0x85 does not hide the
  // character after it.
  EXPECT_EQ(iso2.Feed({0x85, 0xA1}), u"\uFFFD\u0104");
  STREAM cp1252(34, true);
  // 0x81, 0x8D and 0x9D have no character in this code page and map to their own values instead of
  // U+FFFD.
  EXPECT_EQ(cp1252.Feed({0x80, 0x81, 0x8D, 0x9D, 0x9F}), u"\u20AC\u0081\u008D\u009D\u0178");
  STREAM ebcdic(20, true);
  EXPECT_EQ(ebcdic.Feed({0xC8, 0x85, 0x93, 0x93, 0x96, 0x15}), u"Hello\n");
}

TEST(UnicodeTest, DecodersReadInputLyingInTheOutputBuffer) {
  TEXT<char16_t> t;
  t.Load(u"ABCDEFGH", 8);
  const unsigned char* own = reinterpret_cast<const unsigned char*>(t.data);
  // Eight units are 16 bytes of input, and each byte becomes a unit, so the result needs twice the
  // space the input occupies. Writing in place from the front would overwrite bytes not read yet.
  EXPECT_TRUE(UNCD::DecodeLatin1(own, 16, t));  // grows out past the input
  // The length is spelled out because the expected text contains zero units.
  EXPECT_EQ(Of(t), Units(u"A\0B\0C\0D\0E\0F\0G\0H\0", 16));

  t.Load(u"\u4241\u4443", 2);
  // On a little-endian machine the two units are the bytes 41 42 43 44, so the text is replaced by
  // a reading of its own memory.
  t.Interpret(reinterpret_cast<const unsigned char*>(t.data), 4);
  EXPECT_EQ(Of(t), u"ABCD");

  TEXT<char> b("abcdef");
  // Six bytes are taken as three units, 0x6261 first, and each becomes three bytes. The nine bytes
  // of output again outgrow the input they are read from.
  EXPECT_TRUE(UNCD::EncodeUtf8(reinterpret_cast<const char16_t*>(b.data), 3, b));
  EXPECT_EQ(std::string(b.data, b.count), "\xE6\x89\xA1\xE6\x91\xA3\xE6\x99\xA5");
}

// ---- single-byte tables against glibc iconv -------------------------------------------------

constexpr unsigned kNone = 0xFFFD;
// This marker lies above the 16-bit range, so it cannot be mistaken for a real unit. It stands for
// the byte's own value, 0x81 for byte 0x81.
constexpr unsigned kSelf = 0x10000;

// The range includes both ends, so a change to a single byte repeats it as first and last.
struct DIFF {
  int first, last;
  unsigned value;  // kNone, kSelf or a unit
};

// One charset id with the iconv page it is compared to. The diffs replace iconv's answer wherever
// the converter is expected to give another.
struct PAGE {
  unsigned id;
  const char* iconv_name;
  std::vector<DIFF> diffs;
};

// The unit glibc gives one byte, kNone when the code page leaves it undefined.
std::vector<unsigned> IconvPage(const char* name) {
  std::vector<unsigned> map(256, kNone);
  iconv_t cd = iconv_open("UCS-4LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // ASSERT macros return without a value and cannot be used in a function that returns one, so
    // the failure is recorded and an all-kNone map handed back.
    ADD_FAILURE() << "iconv lacks " << name;
    return map;
  }
  for (int b = 0; b < 256; ++b) {
    // Each byte starts from the initial state, so a rejected byte leaves nothing behind for the
    // next.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in = char(b);
    unsigned out[4] = {};
    char* ip = &in;
    char* op = reinterpret_cast<char*>(out);
    size_t il = 1, ol = sizeof out;
    // The second call, without input, flushes. Some code pages hold a letter back in case a
    // combining mark follows, and it would otherwise be missing from the output.
    if (iconv(cd, &ip, &il, &op, &ol) != size_t(-1)) iconv(cd, nullptr, nullptr, &op, &ol);
    // Four bytes written means exactly one code point. Anything else, or one that does not fit a
    // unit, stays kNone.
    if (sizeof out - ol == 4 && out[0] <= 0xFFFF) map[b] = out[0];
  }
  iconv_close(cd);
  return map;
}

void Apply(std::vector<unsigned>& map, const std::vector<DIFF>& diffs) {
  // Entries are applied in order, so a later one overrides an earlier one where their ranges
  // overlap.
  for (const DIFF& d : diffs)
    for (int b = d.first; b <= d.last; ++b) map[b] = d.value == kSelf ? unsigned(b) : d.value;
}

// Decodes all 256 bytes at once (the expanded map) and one at a time (the ranges).
void ExpectPage(unsigned id, const std::vector<unsigned>& want) {
  Bytes all(256);
  for (int b = 0; b < 256; ++b) all[b] = (unsigned char)b;
  STREAM s(id, true);
  Units got = s.Feed(all);
  // The loop below indexes all 256 units, so a different length has to end the check here. It also
  // shows that each byte gives exactly one unit.
  ASSERT_EQ(got.size(), 256u) << "id " << id;
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(unsigned(got[b]), want[b]) << "id " << id << " byte " << std::hex << b;
    STREAM one(id, true);
    EXPECT_EQ(unsigned(one.Feed({(unsigned char)b})[0]), want[b])
        << "id " << id << " single byte " << std::hex << b;
  }
}

TEST(UnicodeTest, SingleByteTablesMatchIconvWithTheirDifferences) {
  // The seven-bit control 0x7F and the range 0x80 to 0x9F decode to U+FFFD in the tables listed
  // with this entry, where iconv passes them through.
  const DIFF c1{0x7F, 0x9F, kNone};
  const std::vector<PAGE> pages = {
      {7, "ISO-8859-2", {c1}},
      {8, "ISO-8859-3", {c1}},
      {9, "ISO-8859-4", {c1}},
      {10, "ISO-8859-5", {c1}},
      {11, "ISO-8859-6", {c1}},
      {12, "ISO-8859-7", {c1, {0xA4, 0xA5, kNone}, {0xAA, 0xAA, kNone}, {0xA1, 0xA1, 0x02BD},
                          {0xA2, 0xA2, 0x02BC}}},
      {13, "ISO-8859-8", {c1, {0xFD, 0xFE, kNone}, {0xAF, 0xAF, 0x203E}}},
      {14, "ISO-8859-9", {c1}},
      {15, "ISO-8859-10", {{0xBD, 0xBD, 0x2014}}},
      {16, "ISO-8859-13", {c1}},
      {17, "ISO-8859-14", {c1}},
      {18, "ISO-8859-15", {c1}},
      {19, "ISO-8859-16", {}},
      {22, "CP850", {}},  // code page 437 reads as 850
      {23, "CP850", {}},
      {24, "CP852", {}},
      {25, "CP855", {}},
      {26, "CP857", {{0xD5, 0xD5, 0xF8BB}, {0xE7, 0xE7, 0xF8BC}, {0xF2, 0xF2, 0xF8BD}}},
      {27, "CP862", {{0xA0, 0xA0, 0x00A0}, {0xA1, 0xA1, 0x200F}, {0xA2, 0xA2, 0x202A},
                     {0xA3, 0xA3, 0x202B}, {0xA4, 0xA4, 0x202D}, {0xA5, 0xA5, 0x202E},
                     {0xA6, 0xA6, 0x202C}, {0xFF, 0xFF, 0x200E}}},
      {28, "CP864", {{0x9B, 0x9B, 0x200E}, {0x9C, 0x9C, 0x200F}, {0x9F, 0x9F, 0x200A},
                     {0xA6, 0xA6, 0x200C}, {0xA7, 0xA7, 0x200D}, {0xC6, 0xC6, 0xFE8A},
                     {0xD7, 0xD7, 0xFEC3}, {0xD8, 0xD8, 0xFEC7}, {0xF1, 0xF1, 0xFE7C},
                     {0xFF, 0xFF, 0xF8C0}}},
      {29, "CP866", {}},
      {30, "CP874", {}},
      // glibc gives the Apple logo (0xF0) a private unit of its own; the
      // published mapping has U+F8FF.
      {31, "MACINTOSH", {{0x7F, 0x7F, kNone}, {0xBD, 0xBD, 0x2126}, {0xF0, 0xF0, 0xF8FF}}},
      {32, "CP1250", {}},
      {33, "CP1251", {}},
      {34, "CP1252", {{0x81, 0x81, kSelf}, {0x8D, 0x8D, kSelf}, {0x8F, 0x8F, kSelf},
                      {0x90, 0x90, kSelf}, {0x9D, 0x9D, kSelf}}},
      {35, "CP1253", {}},
      {36, "CP1254", {}},
      {37, "CP1255", {}},
      {38, "CP1256", {{0x8A, 0x8A, kNone}, {0x8F, 0x8F, kNone}, {0x98, 0x98, kNone},
                      {0x9A, 0x9A, kNone}, {0x9F, 0x9F, kNone}, {0xAA, 0xAA, kNone},
                      {0xC0, 0xC0, kNone}, {0xFF, 0xFF, kNone}}},
      {39, "CP1257", {}},
      {40, "CP1258", {{0xCC, 0xCC, 0x0340}, {0xEC, 0xEC, 0x0341}}},
      {66, "VISCII", {}},
      // The EBCDIC table is IBM037 with some controls and signs placed otherwise.
      {20, "IBM037", {{0x04, 0x04, 0x85}, {0x08, 0x08, 0x87}, {0x14, 0x14, 0x8F},
                      {0x15, 0x15, 0x0A}, {0x17, 0x17, 0x97}, {0x1A, 0x1A, 0x9C},
                      {0x1B, 0x1B, 0x9D}, {0x25, 0x25, 0x92}, {0x4A, 0x4A, 0x60},
                      {0x5F, 0x5F, 0x9F}, {0x6A, 0x6A, 0x5E}, {0x79, 0x79, 0xA8},
                      {0xA1, 0xA1, 0xAF}, {0xB0, 0xB0, 0xA2}, {0xBA, 0xBA, 0xAC},
                      {0xBB, 0xBB, 0x5B}, {0xBC, 0xBC, 0x5C}, {0xBD, 0xBD, 0x5D},
                      {0xC0, 0xC0, 0xF9}, {0xD0, 0xD0, 0xA6}, {0xDD, 0xDD, 0xDB},
                      {0xE0, 0xE0, 0xD9}, {0xFB, 0xFB, 0x7B}, {0xFD, 0xFD, 0x7D},
                      {0xFF, 0xFF, 0x7E}}},
  };
  for (const PAGE& p : pages) {
    std::vector<unsigned> want = IconvPage(p.iconv_name);
    Apply(want, p.diffs);
    ExpectPage(p.id, want);
  }
  // ibm038 shares the EBCDIC table.
  std::vector<unsigned> ebcdic = IconvPage("IBM037");
  // This takes the differences of the last row, so the IBM037 row has to remain last when pages
  // are added.
  Apply(ebcdic, pages.back().diffs);
  ExpectPage(21, ebcdic);
}

// Every byte pair of Shift_JIS, and every single byte, decodes as iconv's
// code page 932 does, whatever chunk boundary falls inside a pair.
TEST(UnicodeTest, ShiftJisDecodesAsCodePage932) {
  iconv_t cd = iconv_open("UCS-4LE", "CP932");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  auto iconvOf = [&](const Bytes& in) -> unsigned {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    unsigned out[4] = {};
    char* ip = reinterpret_cast<char*>(const_cast<unsigned char*>(in.data()));
    char* op = reinterpret_cast<char*>(out);
    size_t il = in.size(), ol = sizeof out;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    // The pair counts as mapped when iconv reports no error, uses up all input and writes one code
    // point that fits a unit.
    return r != size_t(-1) && il == 0 && sizeof out - ol == 4 && out[0] <= 0xFFFF ? out[0] : kNone;
  };
  Bytes text;
  Units want;
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    // Bytes 0xA0 to 0xDF do not open a pair. Those from 0xA1 on are characters by themselves and
    // are added further down.
    if (lead > 0x9F && lead < 0xE0) continue;
    // Trails are handled in two loops because unmapped pairs end differently: from 0x80 up both
    // bytes collapse into one U+FFFD, while an ASCII trail is kept after the mark. 0x7F belongs to
    // neither loop.
    for (unsigned trail = 0x80; trail <= 0xFC; ++trail) {
      unsigned unit = iconvOf({(unsigned char)lead, (unsigned char)trail});
      text.push_back((unsigned char)lead), text.push_back((unsigned char)trail);
      want += char16_t(unit);
    }
    for (unsigned trail = 0x40; trail <= 0x7E; ++trail) {
      unsigned unit = iconvOf({(unsigned char)lead, (unsigned char)trail});
      text.push_back((unsigned char)lead), text.push_back((unsigned char)trail);
      // A pair that means nothing gives its ASCII trail back.
      want += unit == kNone ? Units{u'\uFFFD', char16_t(trail)} : Units(1, char16_t(unit));
    }
  }
  for (unsigned b = 0; b < 0x80; ++b) text.push_back((unsigned char)b), want += char16_t(b);
  for (unsigned b = 0xA1; b <= 0xDF; ++b) {
    text.push_back((unsigned char)b);
    want += char16_t(iconvOf({(unsigned char)b}));
  }
  iconv_close(cd);
  // This checks the reference itself: had iconv refused the single bytes 0xDE and 0xDF, the
  // expected text would end in replacement marks.
  ASSERT_EQ(want.substr(want.size() - 2), Units(u"\uFF9E\uFF9F"));
  // The text starts with two-byte pairs, so splits at 1 and 3 separate a lead from its trail,
  // while 0 and 2 fall between pairs.
  for (size_t split : {size_t(0), size_t(1), size_t(2), size_t(3), text.size() / 2 + 1}) {
    STREAM st(CharsetShiftJis, true);
    st.Feed(Bytes(text.begin(), text.begin() + long(split)));
    st.Feed(Bytes(text.begin() + long(split), text.end()));
    // Comparing to true keeps a failure message down to the split position instead of printing
    // thousands of units.
    EXPECT_EQ(st.all == want, true) << "split at " << split;
  }
}

TEST(UnicodeTest, ShiftJisMarksWhatMeansNothing) {
  struct CASE {
    Bytes bytes;
    Units text;
  } cases[] = {
      {{0x95, 0xBD, 0x98, 0x61}, u"\u5E73\u548C"},      // the sheet's class name
      {{0x81, 0x20, 0x41}, u"\uFFFD A"},                // a lead before a byte no trail
      {{0x80, 0xA0, 0xFD, 0x41}, u"\u0080\uFFFD\uFFFDA"},  // 0xA0 and 0xFD: no character, no lead
      {{0x41, 0x95}, u"A"},                            // a lead left open waits
  };
  for (const CASE& c : cases) {
    STREAM st(CharsetShiftJis, true);
    // In the second row 0x20 cannot be a trail, so the lead alone becomes U+FFFD and the blank is
    // read again as itself. In the last row the open lead gives no output, because its trail could
    // come in a later chunk.
    EXPECT_EQ(st.Feed(c.bytes), c.text) << Hex(c.text);
  }
  EXPECT_EQ(UNCD::FindCharset("Shift-JIS"), CharsetShiftJis);
  EXPECT_EQ(UNCD::FindCharset("sjis"), CharsetShiftJis);
}

TEST(UnicodeTest, T61AndUserDefinedTables) {
  // The six rows cover bytes 0xA0 to 0xFF. Byte 0xE1 is found in row (0xE1 - 0xA0) / 16 = 4,
  // column 1, which is 0x00C6.
  static const unsigned t61[6][16] = {
      {0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x0024, 0x00A5, kNone, 0x00A7, kNone, 0x2018, 0x201C,
       0x00AB, 0x2190, 0x2191, 0x2192, 0x2193},
      {0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00D7, 0x00B5, 0x00B6, 0x00B7, 0x00F7, 0x2019, 0x201D,
       0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF},
      {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
       kNone, kNone, kNone},
      {0x2015, 0x00B9, 0x00AE, 0x00A9, 0x2122, 0x266A, 0x00AC, 0x00A6, kNone, kNone, kNone,
       kNone, 0x215B, 0x215C, 0x215D, 0x215E},
      {0x2126, 0x00C6, 0x0110, 0x00AA, 0x0126, kNone, 0x0132, 0x013F, 0x0141, 0x00D8, 0x0152,
       0x00BA, 0x00DE, 0x0166, 0x014A, 0x0149},
      {0x0138, 0x00E6, 0x0111, 0x00F0, 0x0127, 0x0131, 0x0133, 0x0140, 0x0142, 0x00F8, 0x0153,
       0x00DF, 0x00FE, 0x0167, 0x014B, 0x00AD},
  };
  // Starting from kNone leaves bytes 0x80 to 0x9F without a character, as the loop fills in
  // nothing for them.
  std::vector<unsigned> want(256, kNone), user(256);
  for (int b = 0; b < 256; ++b) {
    if (b < 0x80) want[b] = unsigned(b);
    else if (b >= 0xA0) want[b] = t61[(b - 0xA0) / 16][b % 16];
    // The upper half moves into the private use area in order, from 0x80 at 0xF780 to 0xFF at
    // 0xF7FF.
    user[b] = b < 0x80 ? b : 0xF780 + (b - 0x80);
  }
  ExpectPage(65, want);
  ExpectPage(67, user);
}

TEST(UnicodeTest, DecodeMappedFollowsRangeKindsAndFirstMatch) {
  // Two overlapping ranges (the first wins), a lookup range, and a gap.
  const unsigned short table[] = {3, 0, 0x41, 0x43, 0x0391, 0, 0x41, 0x50, 0x0000, 0,
                                  0x60, 0x61, 0, 1, 0x2603, 0x2604};
  // After two leading values the table has rows of first, last, base and kind. With kind 0 the
  // offset is added to the base: 0x43 gives 0x0391 + 2 = 0x0393, and 0x44 misses the first row and
  // gets 3 from the second. With kind 1 the unit is looked up behind the rows. 0x62 and 0x00 are
  // in no range.
  const unsigned char in[] = {0x41, 0x43, 0x44, 0x60, 0x61, 0x62, 0x00};
  TEXT<char16_t> out;
  EXPECT_TRUE(UNCD::DecodeMapped(in, 7, out, table));
  EXPECT_EQ(Of(out), u"\u0391\u0393\u0003\u2603\u2604\uFFFD\uFFFD");
  // Ids 22 and 23 share one table. UTF-8 and KOI8-R do not decode through this kind of table, so
  // the lookup gives null.
  EXPECT_EQ(UNCD::LayCharsetTable(22), UNCD::LayCharsetTable(23));
  EXPECT_EQ(UNCD::LayCharsetTable(3), nullptr);
  EXPECT_EQ(UNCD::LayCharsetTable(63), nullptr);
}

// ---- guessing the encoding --------------------------------------------------------------------

TEST(UnicodeTest, InterpretGuessesTheEncoding) {
  // 32 bytes that are not UTF-8: two controls still read as Latin-1, a third
  // sends them to the UTF-16 reading.
  std::string two_controls(32, 'x');
  two_controls[0] = '\xE9';
  two_controls[5] = 1;
  two_controls[9] = 2;
  std::string three_controls = two_controls;
  three_controls[13] = 3;
  Units as_utf16(16, 0);
  // Copying the bytes takes the machine's own order, so the expected units match a little-endian
  // reading: 32 bytes make 16 units.
  memcpy(as_utf16.data(), three_controls.data(), 32);
  struct Case {
    std::string bytes;
    Units want;
  } cases[] = {
      {std::string("A\0B\0", 4), u"AB"},                       // zero byte: UTF-16
      {"plain ascii\r\n", u"plain ascii\r\n"},
      {"h\xC3\xA9", u"h\u00C3\u00A9"},                          // no controls: Latin-1
      {"\xE2\x82\xAC\xE2\x82\xAC", u"\u20AC\u20AC"},            // C1 bytes: UTF-8
      {std::string("\0\0\xFE\xFF\0\0\0A\0\x01\xF6\0\0\0\xD8\0", 16), u"A\xD83D\xDE00\uFFFD"},
      {std::string("A\0\x3D\xD8\0\xDE", 6), u"A\xD83D\xDE00"},  // a pair is UTF-16 text
      {std::string("\xFF\xFE\0\0" "A\0\0\0" "B", 9), u"A"},
      {std::string("\xFE\xFF\0A\0B", 6), u"AB"},
      {std::string("\xFF\xFE" "A\0B\0C", 7), u"AB"},
      {two_controls, Latin1(two_controls)},
      {three_controls, as_utf16},
      {std::string("A\0\x01\0", 4), u""},                       // a control unit
      {std::string("A\0\xFF\xFF", 4), u""},
      {std::string("A\0\0\xD8", 4), u""},
      {std::string("\0\0", 2), u""},
      {"", u""},
  };
  // A UTF-16 reading is accepted or dropped as a whole: a control unit, 0xFFFF or a lone surrogate
  // leaves an empty text. Byte order marks do not appear in the result, and trailing bytes too few
  // for a unit are ignored, so FF FE, "AB" and one more byte give "AB".
  for (const Case& c : cases) {
    TEXT<char16_t> t(u"old");
    t.Interpret(reinterpret_cast<const unsigned char*>(c.bytes.data()), int(c.bytes.size()));
    EXPECT_EQ(Of(t), c.want) << Hex(c.want);
    EXPECT_EQ(t.data[t.count], 0);
  }
  TEXT<char16_t> t(u"old");
  // Here null empties the text, whereas the UNCD decoders leave their output unchanged.
  t.Interpret(nullptr, 4);
  EXPECT_EQ(t.count, 0);
}

TEST(UnicodeTest, InterpretTriesUtf8WhenControlsAreMany) {
  // Three controls in 32 bytes: more than 32 / 16, so not Latin-1.
  std::string text = "caf\xC3\xA9 \x01\x02\x03 and some more text.";
  // The 29 bytes are padded with dots to exactly 32, so the limit is 2 controls and the three in
  // the text exceed it.
  text.resize(32, '.');
  TEXT<char16_t> t;
  t.Interpret(reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  Units want = u"caf\u00E9 \u0001\u0002\u0003 and some more text.";
  // The accented letter takes two bytes but one unit, so 32 bytes decode to 31 units.
  want.resize(31, u'.');
  EXPECT_EQ(Of(t), want);
}

}  // namespace
