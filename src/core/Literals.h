// Interface texts: the literals of the current interface language, by number.
#pragma once
#include "core/Text.h"

// One interface language: its name, its language index and its stock entry.
struct LANG_ROWS {
  const char16_t* name;
  int language;
  int stock;
};

// The eight languages, in the row order that CNST_LTRL::Configure takes.
extern const LANG_ROWS InterfaceLanguage[8];

// Numbers of interface literals the code names.
enum : int {
  LiteralNewFolder = 137,
  LiteralNewDocument = 138,
  LiteralCommandPrompt = 266,   // "Specify command to be executed"
  LiteralNamePrompt = 269,      // "Name: "
  LiteralLocationField = 458,
  LiteralFilterField = 459,
  LiteralFileNameField = 460,
  LiteralFormatNotValid = 716,
};

class CNST_LTRL {
public:
  enum { Count = 744 };

  TEXT<char16_t> text;   // the decompressed literals, each ended by a zero unit
  short start[Count];    // where each literal begins in text
  int row;               // the row of InterfaceLanguage loaded, -1 before any

  CNST_LTRL();

  // Loads the table of a row (0 to 7); whether the text is not empty afterwards.
  int Configure(int row);
  // Configure with the row of a language index; languages without a table get row 0.
  int SetLanguage(int language);
  // Inflates one zlib stream into the buffer; 1 when the stream ended within it.
  static int Decompress(const unsigned char* data, long size, void* buffer, long bufferSize);

  // Literal n, valid until the next change of language.
  const char16_t* operator[](int n) const {
    return unsigned(n) < unsigned(Count) ? text.data + start[n] : u"";
  }
};

extern CNST_LTRL Literals;
