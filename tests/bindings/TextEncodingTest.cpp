// TextEncoder and TextDecoder through scripts in the headless page: real
// UTF-8 out, byte-order marks and UTF-16 patterns sniffed only without a
// label, Latin-1 for bytes that are not UTF-8; decoding cross-checked
// against Python's codecs.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "bindings/HeadlessPage.h"
#include "bindings/ByteDecoding.h"
#include "bindings/TextEncoding.h"

namespace {

class Page : public HEADLESS_PAGE {
public:
  Page() { EXPECT_TRUE(Load("<p id=a>x</p>")); }
};

TEST(TextEncoding, EncodeWritesRealUtf8) {
  Page page;
  EXPECT_EQ(page.Run("var e = new TextEncoder(); var a = e.encode('');"
                     "console.log(a instanceof Uint8Array, a.length, typeof e.encode())"),
            "true 0 undefined");
  EXPECT_EQ(page.Run("console.log(Array.from(new TextEncoder().encode('\\u{1F600}')).map(b => b.toString(16)).join(' '))"),
            "f0 9f 98 80");
  // A lone surrogate is U+FFFD; both halves of a pair out of order too.
  EXPECT_EQ(page.Run("console.log(Array.from(new TextEncoder().encode('a\\uD800b\\uDC00\\uD800')).join(' '))"),
            "97 239 191 189 98 239 191 189 239 191 189");
  EXPECT_EQ(page.Run("console.log(Array.from(new TextEncoder().encode('\\u00e9\\u20ac')).join(' '))"),
            "195 169 226 130 172");
  EXPECT_EQ(page.Run("console.log(typeof new TextEncoder().encode(5), typeof new TextEncoder().encode({}))"),
            "undefined undefined");
}

TEST(TextEncoding, EncodeIntoCopiesWhatFitsAndCountsTheWholeText) {
  Page page;
  EXPECT_EQ(page.Run("var t = new Uint8Array(2); var r = new TextEncoder().encodeInto('abc', t);"
                     "console.log(r.read, r.written, t[0], t[1])"),
            "3 2 97 98");
  EXPECT_EQ(page.Run("var b = new ArrayBuffer(8); var r = new TextEncoder().encodeInto('\\u00e9', new Uint8Array(b, 3, 2));"
                     "console.log(r.read, r.written, Array.from(new Uint8Array(b)).join(','))"),
            "1 2 0,0,0,195,169,0,0,0");
  EXPECT_EQ(page.Run("console.log(typeof new TextEncoder().encodeInto('abc'), typeof new TextEncoder().encodeInto('a', {}))"),
            "undefined undefined");
}

// Texts longer than one conversion takes: a pair across the slice boundary
// stays one character; past the byte arrays' limit both ways throw.
TEST(TextEncoding, LongTextsEncodeWholeOrThrow) {
  Page page;
  // 1,048,575 ASCII units, U+1F600 over the 2^20 boundary, then 5,000,000
  // two-byte characters: 1,048,575 + 4 + 10,000,000 bytes (more units than
  // one conversion takes).
  EXPECT_EQ(page.Run("var s = 'a'.repeat(1048575) + '\\u{1F600}' + '\\u00e9'.repeat(5000000);"
                     "var b = new TextEncoder().encode(s);"
                     "console.log(b.length, Array.from(b.subarray(1048574, 1048581)).join(' '),"
                     "            b[b.length - 2], b[b.length - 1], new TextDecoder().decode(b) === s)"),
            "11048579 97 240 159 152 128 195 169 195 169 true");
  EXPECT_EQ(page.Run("var t = new Uint8Array(4); var r = new TextEncoder().encodeInto('\\u00e9'.repeat(2000000), t);"
                     "console.log(r.read, r.written, t.join(' '))"),
            "2000000 4 195 169 195 169");
  const char* refused[] = {
      "new TextEncoder().encode('\\u00e9'.repeat(8388608))",           // 16,777,216 bytes
      "new TextEncoder().encodeInto('\\u20ac'.repeat(5592406), new Uint8Array(1))",
      "new TextDecoder().decode(new Uint8Array(16777216))",
  };
  for (const char* call : refused)
    EXPECT_EQ(page.Run(std::string("try { ") + call + "; console.log('none') } catch (e) { console.log(e.name) }"),
              "RangeError")
        << call;
}

TEST(TextEncoding, DecodeSniffsOnlyWithoutALabel) {
  Page page;
  page.Run("function bytes() { return new Uint8Array(Array.from(arguments)) }");
  struct ROW {
    const char* script;
    const char* expected;
  } rows[] = {
      {"new TextDecoder().decode(bytes(0xFF, 0xFE, 0x41, 0, 0x42, 0))", "AB"},
      {"new TextDecoder().decode(bytes(0xFE, 0xFF, 0, 0x41, 0, 0x42))", "AB"},
      {"new TextDecoder().decode(bytes(0x41, 0, 0x42, 0))", "AB"},
      {"new TextDecoder().decode(bytes(0, 0x41, 0, 0x42))", "AB"},
      {"new TextDecoder().decode(bytes(0xEF, 0xBB, 0xBF, 0x41))", "A"},
      {"new TextDecoder().decode(bytes(0xFF, 0xFE, 0, 0, 0x41, 0, 0, 0))", "A"},
      {"escape(new TextDecoder('utf-8').decode(bytes(0xFF, 0xFE, 0x41, 0, 0x42, 0)))", "%FF%FEA%00B%00"},
      {"new TextDecoder('utf-16').decode(bytes(0, 0x41))", "A"},
      {"new TextDecoder('utf-16le').decode(bytes(0x41, 0, 0x42, 0))", "AB"},
      {"new TextDecoder('utf-16be').decode(bytes(0, 0x41, 0, 0x42))", "AB"},
      {"new TextDecoder('utf-16le').decode(bytes(0, 0x41))", "\xE4\x84\x80"},
      {"new TextDecoder('no-such-charset').decode(bytes(0xFF, 0xFE, 0x41, 0, 0x42, 0))", "AB"},
      {"new TextDecoder().decode(bytes(0xE9))", "\xC3\xA9"},
      {"new TextDecoder().decode(bytes(0x61, 0xE2, 0x82))", "a\xC3\xA2\xC2\x82"},
      {"new TextDecoder().decode(bytes(0xC3, 0xA9, 0xE2, 0x82, 0xAC))", "\xC3\xA9\xE2\x82\xAC"},
      {"new TextDecoder('iso-8859-7').decode(bytes(0xE1))", "\xCE\xB1"},
      {"new TextDecoder().decode(new Uint8Array(0)) === ''", "true"},
      {"new TextDecoder().decode(new Uint8Array(bytes(0x61, 0x62, 0x63, 0x64).buffer, 1, 2))", "bc"},
      {"new TextDecoder().decode(new DataView(bytes(0x61, 0x62, 0x63).buffer, 2))", "c"},
      {"typeof new TextDecoder().decode('abc')", "undefined"},
      {"typeof new TextDecoder().decode()", "undefined"},
  };
  for (const ROW& row : rows) EXPECT_EQ(page.Run(std::string("console.log(") + row.script + ")"), row.expected) << row.script;
}

TEST(TextEncoding, EncoderAndDecoderAreOneKind) {
  Page page;
  EXPECT_EQ(page.Run("var d = new TextDecoder(), e = new TextEncoder();"
                     "console.log(typeof d.encode, typeof e.decode, e.decode(d.encode('\\u00e9t\\u00e9')), 'encoding' in d)"),
            "function function \xC3\xA9t\xC3\xA9 false");
}

// Random texts of every plane through encode and back, compared with what
// Python's codecs make of the same code points.
TEST(TextEncoding, RoundTripsAgreeWithPython) {
  Page page;
  std::mt19937 random(58);
  std::string points, units;
  for (int i = 0; i < 400; i++) {
    unsigned c;
    switch (random() % 4) {
      case 0: c = 0x20 + random() % 0x5F; break;
      case 1: c = 0x80 + random() % 0x780; break;
      case 2: c = 0x800 + random() % 0xD000; break;
      default: c = 0x10000 + random() % 0xFFFFF; break;
    }
    if (c >= 0xD800 && c <= 0xDFFF) c = 0x41;
    points += (i ? "," : "") + std::to_string(c);
    if (c >= 0x10000)
      units += std::to_string(0xD800 + ((c - 0x10000) >> 10)) + "," + std::to_string(0xDC00 + ((c - 0x10000) & 0x3FF));
    else
      units += std::to_string(c);
    units += ",";
  }
  units.pop_back();
  std::string ours = page.Run("var u = [" + units + "], s = ''; for (var c of u) s += String.fromCharCode(c);"
                              "var b = new TextEncoder().encode(s);"
                              "console.log(new TextDecoder().decode(b) === s, Array.from(b).join(','))");
  ASSERT_EQ(ours.substr(0, 5), "true ");
  std::string command = "python3 -c \"import sys; s=''.join(chr(int(c)) for c in sys.argv[1].split(','));"
                        "print(','.join(str(b) for b in s.encode('utf-8')))\" " + points;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string theirs;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) theirs.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0);
  while (!theirs.empty() && theirs.back() == '\n') theirs.pop_back();
  EXPECT_EQ(ours.substr(5), theirs);
}

// A stream's chunk may end inside a sequence: the decoder keeps its bytes
// for the next chunk, so that every cut gives back the whole text; a call
// without {stream: true} ends the stream.
TEST(TextEncoding, StreamingKeepsASequenceCutBetweenChunks) {
  Page page;
  EXPECT_EQ(page.Run("var d = new TextDecoder(), parts = [];"
                     "parts.push(d.decode(new Uint8Array([0x61, 0xE2, 0x82]), {stream: true}));"
                     "parts.push(d.decode(new Uint8Array([0xAC]), {stream: true}));"
                     "parts.push(d.decode(new Uint8Array([0xF0, 0x9F]), {stream: true}));"
                     "parts.push(d.decode(new Uint8Array([0x98]), {stream: true}));"
                     "parts.push(d.decode(new Uint8Array([0x80, 0x62])));"
                     "console.log(parts.map(function (p) { return p.length }).join(), parts.join('') === 'a\\u20AC\\u{1F600}b')"),
            "1,1,0,0,3 true");
  // Every cut of a text of one-, two-, three- and four-byte characters, in
  // two and in three chunks.
  EXPECT_EQ(page.Run("var s = 'a\\u00e9\\u20AC\\u{1F600}z\\u0800\\u{10FFFF}', b = new TextEncoder().encode(s), bad = 0;"
                     "for (var i = 0; i <= b.length; i++) for (var j = i; j <= b.length; j++) {"
                     "  var d = new TextDecoder('utf-8');"
                     "  var t = d.decode(b.subarray(0, i), {stream: true}) + d.decode(b.subarray(i, j), {stream: true})"
                     "        + d.decode(b.subarray(j));"
                     "  if (t !== s) bad++; }"
                     "console.log(bad, b.length)"),
            "0 18");
  // A decoder is used again after its stream ended; a call without bytes
  // ends a stream with what it held.
  EXPECT_EQ(page.Run("var d = new TextDecoder(); d.decode(new Uint8Array([0xC3]), {stream: true});"
                     "var e = d.decode(new Uint8Array([0xA9])) === '\\u00e9';"
                     "d.decode(new Uint8Array([0xE2, 0x82]), {stream: true});"
                     "console.log(e, d.decode(new Uint8Array([0x41])), d.decode(new Uint8Array([0xE2, 0x82, 0xAC]),"
                     "  {stream: true}) === '\\u20AC', d.decode(new Uint8Array([0xC3]), {stream: true}),"
                     "  d.decode().length)"),
            "true \xC3\xA2\xC2\x82" "A true  1");
  // UTF-16 (big-endian, as declared): a cut inside a unit or between a
  // pair's halves waits for the next chunk, at every cut.
  EXPECT_EQ(page.Run("var b = new Uint8Array([0x00, 0x61, 0xD8, 0x3D, 0xDE, 0x00, 0x20, 0xAC, 0x00, 0x7A]), bad = 0;"
                     "var s = 'a\\u{1F600}\\u20ACz';"
                     "for (var i = 0; i <= b.length; i++) for (var j = i; j <= b.length; j++) {"
                     "  var d = new TextDecoder('utf-16');"
                     "  var t = d.decode(b.subarray(0, i), {stream: true}) + d.decode(b.subarray(i, j), {stream: true})"
                     "        + d.decode(b.subarray(j));"
                     "  if (t !== s) bad++; }"
                     "console.log(bad)"),
            "0");
}

// Labels that name UTF-16's byte order: a chunk cut inside a unit, inside
// either half of a pair or between the halves gives only what is complete,
// and the rest once the next chunk completes it.
TEST(TextEncoding, StreamingUtf16KeepsCutsInEitherByteOrder) {
  Page page;
  // a U+1F600 U+20AC z: four units, the second and third a pair.
  page.Run("var units = [0x0061, 0xD83D, 0xDE00, 0x20AC, 0x007A];"
           "function bytesOf(little) { var b = []; for (var u of units)"
           "  little ? b.push(u & 0xFF, u >> 8) : b.push(u >> 8, u & 0xFF); return new Uint8Array(b) }"
           "function pieces(label, cuts) { var d = new TextDecoder(label), b = bytesOf(/le/i.test(label)), out = [], at = 0;"
           "  for (var cut of cuts) { out.push(d.decode(b.subarray(at, cut), {stream: true})); at = cut }"
           "  out.push(d.decode(b.subarray(at))); return out.map(escape).join('|') }");
  const struct {
    const char* cuts;
    const char* pieces;  // what each call gives, escaped
  } rows[] = {
      {"[1]", "|a%uD83D%uDE00%u20ACz"},                // inside a unit
      {"[3]", "a|%uD83D%uDE00%u20ACz"},                // inside the pair's high half
      {"[4]", "a|%uD83D%uDE00%u20ACz"},                // between the halves
      {"[5]", "a|%uD83D%uDE00%u20ACz"},                // inside the low half
      {"[6]", "a%uD83D%uDE00|%u20ACz"},                // after the pair
      {"[1, 3, 5, 7, 9]", "|a||%uD83D%uDE00|%u20AC|z"},  // every unit cut in two
      {"[2, 4, 6, 8]", "a||%uD83D%uDE00|%u20AC|z"},      // on every unit boundary
      {"[0, 0, 4, 4]", "||a||%uD83D%uDE00%u20ACz"},      // empty chunks hold what they found
  };
  for (const char* label : {"utf-16le", "utf-16be", " UTF-16LE ", "Utf-16Be"})
    for (const auto& row : rows)
      EXPECT_EQ(page.Run(std::string("console.log(pieces('") + label + "', " + row.cuts + "))"), row.pieces)
          << label << " " << row.cuts;
}

// Every cut in three chunks of a text Python's codecs encoded, in both byte
// orders, decodes to the text Python started from.
TEST(TextEncoding, StreamingUtf16AgreesWithPythonAtEveryCut) {
  Page page;
  const std::string points = "97,128512,8364,122,1114111,233,55295,57344,65535,65536";
  for (const char* codec : {"utf-16-le", "utf-16-be"}) {
    std::string command = std::string("python3 -c \"import sys; s=''.join(chr(int(c)) for c in sys.argv[1].split(','));"
                                      "print(','.join(str(b) for b in s.encode('") + codec + "')))\" " + points;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
    ASSERT_EQ(pclose(pipe), 0);
    std::string bytes(buffer, n);
    while (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
    std::string label = codec == std::string("utf-16-le") ? "utf-16le" : "utf-16be";
    EXPECT_EQ(page.Run("var b = new Uint8Array([" + bytes + "]), s = String.fromCodePoint(" + points + "), bad = 0;"
                       "for (var i = 0; i <= b.length; i++) for (var j = i; j <= b.length; j++) {"
                       "  var d = new TextDecoder('" + label + "');"
                       "  var t = d.decode(b.subarray(0, i), {stream: true}) + d.decode(b.subarray(i, j), {stream: true})"
                       "        + d.decode(b.subarray(j));"
                       "  if (t !== s) bad++; }"
                       "console.log(bad, b.length)"),
              "0 26")
        << codec;
  }
}

TEST(TextEncoding, DecodingAnyBytesNeverFails) {
  std::mt19937 random(7);
  for (unsigned charset = 0; charset < 70; charset++) {
    for (int round = 0; round < 20; round++) {
      unsigned char bytes[64];
      long count = long(random() % sizeof bytes);
      for (long i = 0; i < count; i++) bytes[i] = uint8_t(random());
      TEXT<char16_t> text;
      JsDecodeBytes(charset, bytes, count, text);
      if (charset == 0) {
        EXPECT_TRUE(JsDecodeBytes(0, bytes, count, text));
      }
    }
  }
}

}  // namespace
