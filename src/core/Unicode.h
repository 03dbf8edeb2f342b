// Character-set conversion: bytes in a named charset to UTF-16, UTF-16 to UTF-8,
// and the lossless conversion of file names, which are bytes, to and from UTF-16.
#pragma once

template<class T> class TEXT;

// The unit written for what cannot be shown or converted.
constexpr char16_t ReplacementUnit = 0xFFFD;

// A byte of a file name that is not part of well-formed UTF-8 is held as the
// lone low surrogate ByteEscapeBase + byte (U+DC80 to U+DCFF); the file-name
// encoder writes it back as that byte, every other encoder as U+FFFD.
constexpr char16_t ByteEscapeBase = 0xDC00;
constexpr char16_t ByteEscapeFirst = 0xDC80;
constexpr char16_t ByteEscapeLast = 0xDCFF;
inline bool IsByteEscape(char16_t unit) { return unit >= ByteEscapeFirst && unit <= ByteEscapeLast; }
// Either half of a surrogate pair (what a unit alone can't show).
inline bool IsSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// One charset registry row; the table ends with a row whose name is null.
struct CHARSET_NAME {
  const char* name;
  unsigned id;
};

// The registry: 208 names for the charset ids; the first row of an id is its
// canonical name.
extern const CHARSET_NAME CharsetRegistry[];
// The id of Shift_JIS, which decodes byte pairs of its own.
constexpr unsigned CharsetShiftJis = 46;

// Single-byte decoding tables (see UNCD::DecodeMapped for the layout).
extern const unsigned short Iso8859_2Table[], Iso8859_3Table[], Iso8859_4Table[],
    Iso8859_5Table[], Iso8859_6Table[], Iso8859_7Table[], Iso8859_8Table[],
    Iso8859_9Table[], Iso8859_10Table[], Iso8859_13Table[], Iso8859_14Table[],
    Iso8859_15Table[], Iso8859_16Table[], Cp850Table[], Cp852Table[], Cp855Table[],
    Cp857Table[], Cp862Table[], Cp864Table[], Cp866Table[], Cp874Table[],
    MacRomanTable[], Windows1250Table[], Windows1251Table[], Windows1252Table[],
    Windows1253Table[], Windows1254Table[], Windows1255Table[], Windows1256Table[],
    Windows1257Table[], Windows1258Table[], T61Table[], VisciiTable[],
    UserDefinedTable[];

// The EBCDIC table: unit of each byte.
extern const unsigned char EbcdicTable[256];

// Shift_JIS pairs: the unit of lead byte 0x81-0x9F or 0xE0-0xFC (60 leads)
// with trail byte 0x40-0x7E or 0x80-0xFC (188 trails), lead by lead.
constexpr int ShiftJisTrails = 188;
extern const unsigned short ShiftJisTable[60 * ShiftJisTrails];

// A converter for one stream of bytes. Set charset (and given) after Configure,
// then Convert each chunk; partial sequences carry over between chunks.
class UNCD {
public:
  unsigned short charset;  // registry id Convert decodes (0 none)
  unsigned char little;    // 1: UCS-2/UCS-4 input is little-endian
  unsigned char given;     // bit 0: charset declared, Convert doesn't sniff
  int pending;             // UTF-8 bytes still expected, or held-back UCS bytes
  unsigned partial;        // UTF-8 bits gathered so far, or the held-back bytes
  int total;               // bytes passed to Convert so far
  char16_t high;           // UTF-8: a high surrogate from a chunk's end, waiting
                           // for the low half that completes its pair

  UNCD() : charset(0), little(0), given(0), pending(0), partial(0), total(0), high(0) {}

  // Resets the stream state; flags bit 1 (2) selects big-endian. Returns true.
  bool Configure(unsigned flags);

  // Decodes one chunk by the charset id (sniffing byte-order marks on the first).
  bool Convert(const unsigned char* bytes, int n, TEXT<char16_t>& out);

  // UTF-8 to UTF-16. Without a state it decodes on a fresh converter; with one,
  // an incomplete sequence carries over in that converter's pending state.
  // Characters beyond U+FFFF give surrogate pairs; a pair written as two
  // three-byte sequences (as older files hold it) is read as that pair.
  static bool DecodeUtf8(const unsigned char* bytes, int n, TEXT<char16_t>& out,
                         UNCD* state = nullptr);

  // UCS-2 / UCS-4 / UTF-16 in the converter's byte order; an incomplete trailing
  // unit is held back for the next call.
  bool DecodeUcs2(const unsigned char* bytes, int n, TEXT<char16_t>& out);
  bool DecodeUcs4(const unsigned char* bytes, int n, TEXT<char16_t>& out);
  bool DecodeUtf16(const unsigned char* bytes, int n, TEXT<char16_t>& out);

  // Shift_JIS (as Windows code page 932): ASCII, half-width katakana and
  // byte pairs; a lead byte ending the chunk is held back for the next. A
  // pair that means nothing is U+FFFD, its trail read again when ASCII.
  bool DecodeShiftJis(const unsigned char* bytes, int n, TEXT<char16_t>& out);

  static bool DecodeLatin1(const unsigned char* bytes, int n, TEXT<char16_t>& out);
  static bool DecodeEbcdic(const unsigned char* bytes, int n, TEXT<char16_t>& out);
  // table: [0] ranges n, [1] 0, n × {first, last, value, kind}, lookup units.
  static bool DecodeMapped(const unsigned char* bytes, int n, TEXT<char16_t>& out,
                           const unsigned short* table);

  // UTF-16 to UTF-8: a surrogate pair as one four-byte sequence, a surrogate
  // on its own (a byte escape included) as U+FFFD.
  static bool EncodeUtf8(const char16_t* units, int n, TEXT<char>& out);

  // File names and other byte strings of the operating system. Decoding never
  // fails on content: well-formed UTF-8 decodes as text, every other byte to
  // its escape unit; encoding writes escape units back as their bytes, so any
  // byte string comes back unchanged. Both return whether out is non-empty;
  // inputs longer than a text holds are refused (out empty).
  static bool DecodeFileName(const unsigned char* bytes, long n, TEXT<char16_t>& out);
  static bool EncodeFileName(const char16_t* units, long n, TEXT<char>& out);
  // Code points to UTF-16; surrogate code points and those beyond U+10FFFF
  // give U+FFFD.
  static bool EncodeUtf16(const unsigned int* code_points, int n, TEXT<char16_t>& out);

  // Registry lookups: ASCII case folded, whole names; 0 when unknown.
  static unsigned FindCharset(const char* name);
  static unsigned FindCharset(const char16_t* name);
  // Canonical name of an id, null for 0 and unknown ids.
  static const char* LayCharsetName(unsigned id);

  // The single-byte table Convert uses for an id, null when it has none.
  static const unsigned short* LayCharsetTable(unsigned id);
};
