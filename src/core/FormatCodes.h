// Format codes: a 32-bit classification of files and documents (0 unknown).
// Bits 28-31 the class (0x1 text, 0x2 media, 0x4 binary, 0x8 data), bits 16-27
// the family of non-text codes, bits 12-15 the family of text codes, bits 0-11
// the format's number.
#pragma once

struct FORMAT_ROW {
  const char16_t* suffix;
  unsigned code;
};

struct MIME_ROW {
  const char* type;
  unsigned code;
};

enum : unsigned {
  // Classes.
  FormatTextual = 0x10000000,
  FormatMedia = 0x20000000,
  FormatBinary = 0x40000000,
  FormatData = 0x80000000,
  // Families.
  FormatPicture = 0x10000,
  FormatAnimation = 0x20000,
  FormatMovie = 0x40000,
  FormatSound = 0x80000,
  FormatProgram = 0x200000,  // an executable program (ELF)
  FormatArchive = 0x800000,
  FormatDocument = 0x1000000,
  // The code of an executable program file.
  FormatExecutable = 0x40200001,
  // Codes both the picture readers and the documents test.
  FormatSvg = 0x20010003,
  FormatPdf = 0x81000001,
};

// Flags of GuessFileFormat.
enum : unsigned {
  GuessPlainText = 0x20000000,   // content that looks like text is plain text
  GuessBinaryOnly = 0x08000000,  // stop after the binary signatures
};

constexpr int FileSuffixCount = 111;
constexpr int MimeTypeCount = 60;
// Sorted by suffix, A-Z compared as lower case.
extern const FORMAT_ROW FileSuffixTable[FileSuffixCount];
// Sorted by type, A-Z compared as lower case.
extern const MIME_ROW MimeTypeTable[MimeTypeCount];

unsigned SuffixToFormat(const char16_t* suffix);
unsigned SuffixToFormat(const char* suffix);
const char16_t* FormatToSuffix(unsigned code);
const char* FormatToMime(unsigned code);
// The code of a MIME type (A-Z compared as lower case); 0 when unknown.
unsigned MimeToFormat(const char* type);
unsigned GuessFileFormat(const unsigned char* bytes, long length, unsigned flags);
unsigned GuessFileFormat(const char16_t* path, unsigned flags);
unsigned IsTextualFile(const char16_t* path);
