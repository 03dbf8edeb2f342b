// The tokenizer: one token at a time from UTF-16 source into the parser
// record, deciding between division and regular expressions on the spot,
// folding keywords, counting lines, and copying every literal once into
// parser memory after gathering it in the scratch buffer.
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>

#include "Parser.h"

// Indexed by token value, so the entries have to stay in the order of the token enumeration. The
// compiler rejects an entry too many, but one too few leaves null pointers at the end, and a
// swapped pair goes unnoticed until a message shows the wrong name.
const char* const gxTokenNames[SX_TOKEN_COUNT] = {
    "",          "access",     "+",           "+=",          "&&",           "&&=",
    "arg",       "arguments",  "arguments_sloppy", "arguments_strict", "array", "array_binding",
    "=>",        "=",          "await",       "binding",     "&",            "&=",
    "~",         "|",          "|=",          "^",           "^=",           "block",
    "body",      "break",      "call",        "case",        "catch",        "class",
    "??",        "?? =",       ":",           ",",           "const",        "continue",
    "current",   "debugger",   "--",          "default",     "define",       "delegate",
    "delete",    "/",          "/=",          "do",          ".",            "elision",
    "else",      "enum",       "",            "==",          "eval",         "**",
    "**=",       "export",     "expressions", "extends",     "false",        "finally",
    "for",       "for_in",     "for_of",      "function",    "generator",    "host",
    "identifier", "if",        "implements",  "import",      "in",           "include",
    "++",        "instanceof", "integer",     "interface",   "items",        "label",
    "{",         "[",          "(",           "<<",          "<<=",          "<",
    "<=",        "let",        "member",      "member_at",   "minus",        "module",
    "%",         "%=",         ">",           ">=",          "*",            "*=",
    "new",       "!",          "!=",          "null",        "number",       "object",
    "object_binding", "||",    "||=",         "package",     "params",       "params_binding",
    "plus",      "private",    "private_field", "program",   "property",     "property_at",
    "property_binding", "property_binding_at", "protected", "public", "?",   "regexp",
    "rest_binding", "return",  "}",           "]",           ")",            ";",
    "short",     ">>",         ">>=",         "skip_binding", "specifier",   "...",
    "statement", "statements", "static",      "===",         "!==",          "string",
    "-",         "-=",         "super",       "switch",      "target",       "template",
    "template_head", "template_middle", "template_tail", "this", "throw",   "true",
    "try",       "typeof",     "undefined",   ">>>",         ">>>=",         "var",
    "void",      "?.",         "while",       "with",        "yield",
};

namespace {

using TokenList = std::initializer_list<int16_t>;

// These lists only feed BuildTokenFlags, which turns membership into bits of the flag table. A
// token may stand in several lists: SX_TOKEN_ADD begins a statement and an expression, is additive
// and is a prefix, and collects all four bits.
constexpr TokenList kBeginStatement = {
    SX_TOKEN_ADD,        SX_TOKEN_AWAIT,    SX_TOKEN_BIT_NOT,    SX_TOKEN_BREAK,         SX_TOKEN_CONST,
    SX_TOKEN_CONTINUE,   SX_TOKEN_DEBUGGER, SX_TOKEN_DECREMENT,  SX_TOKEN_DELETE,        SX_TOKEN_DO,
    SX_TOKEN_FALSE,      SX_TOKEN_FOR,      SX_TOKEN_FUNCTION,   SX_TOKEN_IDENTIFIER,    SX_TOKEN_IF,
    SX_TOKEN_IMPORT,     SX_TOKEN_INCREMENT, SX_TOKEN_INTEGER,   SX_TOKEN_LEFT_BRACE,    SX_TOKEN_LEFT_BRACKET,
    SX_TOKEN_LEFT_PARENTHESIS, SX_TOKEN_LET, SX_TOKEN_NEW,       SX_TOKEN_NOT,           SX_TOKEN_NULL,
    SX_TOKEN_NUMBER,     SX_TOKEN_PRIVATE_FIELD, SX_TOKEN_REGEXP, SX_TOKEN_RETURN,       SX_TOKEN_SEMICOLON,
    SX_TOKEN_STRING,     SX_TOKEN_SUBTRACT, SX_TOKEN_SUPER,      SX_TOKEN_SWITCH,        SX_TOKEN_TEMPLATE,
    SX_TOKEN_TEMPLATE_HEAD, SX_TOKEN_THIS,  SX_TOKEN_THROW,      SX_TOKEN_TRUE,          SX_TOKEN_TRY,
    SX_TOKEN_TYPEOF,     SX_TOKEN_VAR,      SX_TOKEN_VOID,       SX_TOKEN_WHILE,         SX_TOKEN_WITH,
    SX_TOKEN_YIELD,      SX_TOKEN_CLASS,
};
constexpr TokenList kBeginExpression = {
    SX_TOKEN_ADD,        SX_TOKEN_AWAIT,    SX_TOKEN_BIT_NOT,    SX_TOKEN_CLASS,         SX_TOKEN_DECREMENT,
    SX_TOKEN_DELETE,     SX_TOKEN_FALSE,    SX_TOKEN_FUNCTION,   SX_TOKEN_HOST,          SX_TOKEN_IDENTIFIER,
    SX_TOKEN_IMPORT,     SX_TOKEN_INCREMENT, SX_TOKEN_INTEGER,   SX_TOKEN_LEFT_BRACE,    SX_TOKEN_LEFT_BRACKET,
    SX_TOKEN_LEFT_PARENTHESIS, SX_TOKEN_NEW, SX_TOKEN_NOT,       SX_TOKEN_NULL,          SX_TOKEN_NUMBER,
    SX_TOKEN_PRIVATE_FIELD, SX_TOKEN_REGEXP, SX_TOKEN_STRING,    SX_TOKEN_SUBTRACT,      SX_TOKEN_SUPER,
    SX_TOKEN_TEMPLATE,   SX_TOKEN_TEMPLATE_HEAD, SX_TOKEN_THIS,  SX_TOKEN_TRUE,          SX_TOKEN_TYPEOF,
    SX_TOKEN_VOID,       SX_TOKEN_YIELD,
};
constexpr TokenList kAssign = {
    SX_TOKEN_ASSIGN,          SX_TOKEN_ADD_ASSIGN,    SX_TOKEN_SUBTRACT_ASSIGN,   SX_TOKEN_MULTIPLY_ASSIGN,
    SX_TOKEN_DIVIDE_ASSIGN,   SX_TOKEN_MODULO_ASSIGN, SX_TOKEN_EXPONENT_ASSIGN,   SX_TOKEN_LEFT_SHIFT_ASSIGN,
    SX_TOKEN_SIGNED_RIGHT_SHIFT_ASSIGN, SX_TOKEN_UNSIGNED_RIGHT_SHIFT_ASSIGN, SX_TOKEN_BIT_AND_ASSIGN,
    SX_TOKEN_BIT_OR_ASSIGN,   SX_TOKEN_BIT_XOR_ASSIGN, SX_TOKEN_AND_ASSIGN,       SX_TOKEN_OR_ASSIGN,
    SX_TOKEN_COALESCE_ASSIGN,
};
constexpr TokenList kEqual = {SX_TOKEN_EQUAL, SX_TOKEN_NOT_EQUAL, SX_TOKEN_STRICT_EQUAL, SX_TOKEN_STRICT_NOT_EQUAL};
constexpr TokenList kRelational = {SX_TOKEN_LESS, SX_TOKEN_LESS_EQUAL, SX_TOKEN_MORE,
                                   SX_TOKEN_MORE_EQUAL, SX_TOKEN_IN, SX_TOKEN_INSTANCEOF};
constexpr TokenList kShift = {SX_TOKEN_LEFT_SHIFT, SX_TOKEN_SIGNED_RIGHT_SHIFT, SX_TOKEN_UNSIGNED_RIGHT_SHIFT};
constexpr TokenList kAdditive = {SX_TOKEN_ADD, SX_TOKEN_SUBTRACT};
constexpr TokenList kMultiplicative = {SX_TOKEN_MULTIPLY, SX_TOKEN_DIVIDE, SX_TOKEN_MODULO};
constexpr TokenList kExponent = {SX_TOKEN_EXPONENT};
constexpr TokenList kPrefix = {SX_TOKEN_ADD, SX_TOKEN_SUBTRACT,  SX_TOKEN_NOT,    SX_TOKEN_BIT_NOT, SX_TOKEN_INCREMENT,
                               SX_TOKEN_DECREMENT, SX_TOKEN_DELETE, SX_TOKEN_TYPEOF, SX_TOKEN_VOID};
constexpr TokenList kPostfix = {SX_TOKEN_INCREMENT, SX_TOKEN_DECREMENT};
constexpr TokenList kEndStatement = {SX_TOKEN_SEMICOLON, SX_TOKEN_RIGHT_BRACE, SX_TOKEN_COMMA, SX_TOKEN_EOF};
// Tokens after which a slash means division. The right brace is left out because it may close a
// block or an object; divisionAfterBrace settles that case. The right parenthesis is in, and
// regexpAfterParen overrides it where the parenthesis closed something other than an operand.
constexpr TokenList kEndOperand = {
    SX_TOKEN_IDENTIFIER, SX_TOKEN_INTEGER, SX_TOKEN_NUMBER, SX_TOKEN_STRING,        SX_TOKEN_REGEXP,
    SX_TOKEN_TEMPLATE,   SX_TOKEN_TEMPLATE_TAIL, SX_TOKEN_PRIVATE_FIELD, SX_TOKEN_FALSE, SX_TOKEN_NULL,
    SX_TOKEN_TRUE,       SX_TOKEN_THIS,    SX_TOKEN_SUPER,  SX_TOKEN_AWAIT,         SX_TOKEN_RIGHT_PARENTHESIS,
    SX_TOKEN_RIGHT_BRACKET,
};
constexpr TokenList kBeginBinding = {SX_TOKEN_IDENTIFIER, SX_TOKEN_LEFT_BRACE, SX_TOKEN_LEFT_BRACKET, SX_TOKEN_SPREAD};

// One row of a keyword table. The token must not be 0, since FindKeyword returns 0 for a word it
// does not find.
struct KEYWORD {
  const sxUnit* word;
  int16_t token;
};

// Must stay sorted by code unit, because FindKeyword bisects it: "in" goes before "instanceof",
// "this" before "throw". A row out of order can make its own word or its neighbours unfindable.
constexpr KEYWORD kKeywords[] = {
    {u"break", SX_TOKEN_BREAK},       {u"case", SX_TOKEN_CASE},         {u"catch", SX_TOKEN_CATCH},
    {u"class", SX_TOKEN_CLASS},       {u"const", SX_TOKEN_CONST},       {u"continue", SX_TOKEN_CONTINUE},
    {u"debugger", SX_TOKEN_DEBUGGER}, {u"default", SX_TOKEN_DEFAULT},   {u"delete", SX_TOKEN_DELETE},
    {u"do", SX_TOKEN_DO},             {u"else", SX_TOKEN_ELSE},         {u"enum", SX_TOKEN_ENUM},
    {u"export", SX_TOKEN_EXPORT},     {u"extends", SX_TOKEN_EXTENDS},   {u"false", SX_TOKEN_FALSE},
    {u"finally", SX_TOKEN_FINALLY},   {u"for", SX_TOKEN_FOR},           {u"function", SX_TOKEN_FUNCTION},
    {u"if", SX_TOKEN_IF},             {u"import", SX_TOKEN_IMPORT},     {u"in", SX_TOKEN_IN},
    {u"instanceof", SX_TOKEN_INSTANCEOF}, {u"new", SX_TOKEN_NEW},       {u"null", SX_TOKEN_NULL},
    {u"return", SX_TOKEN_RETURN},     {u"super", SX_TOKEN_SUPER},       {u"switch", SX_TOKEN_SWITCH},
    {u"this", SX_TOKEN_THIS},         {u"throw", SX_TOKEN_THROW},       {u"true", SX_TOKEN_TRUE},
    {u"try", SX_TOKEN_TRY},           {u"typeof", SX_TOKEN_TYPEOF},     {u"var", SX_TOKEN_VAR},
    {u"void", SX_TOKEN_VOID},         {u"while", SX_TOKEN_WHILE},       {u"with", SX_TOKEN_WITH},
};
// Consulted by fxReadKeyword only under SX_PARSE_STRICT, and sorted for the same bisection. In
// sloppy code these words come out as plain identifiers, except that yield is still a keyword
// inside a generator.
constexpr KEYWORD kStrictKeywords[] = {
    {u"implements", SX_TOKEN_IMPLEMENTS}, {u"interface", SX_TOKEN_INTERFACE}, {u"let", SX_TOKEN_LET},
    {u"package", SX_TOKEN_PACKAGE},       {u"private", SX_TOKEN_PRIVATE},     {u"protected", SX_TOKEN_PROTECTED},
    {u"public", SX_TOKEN_PUBLIC},         {u"static", SX_TOKEN_STATIC},       {u"yield", SX_TOKEN_YIELD},
};

// Runs at compile time, so a token outside the table's range stops the build instead of writing
// past the array. Tokens that appear in no list keep a flag word of 0.
constexpr std::array<uint16_t, SX_TOKEN_COUNT> BuildTokenFlags() {
  std::array<uint16_t, SX_TOKEN_COUNT> flags{};
  auto mark = [&flags](TokenList tokens, uint16_t bit) {
    for (int16_t token : tokens) flags[size_t(token)] |= bit;
  };
  mark(kBeginStatement, SX_TOKEN_BEGIN_STATEMENT);
  mark(kBeginExpression, SX_TOKEN_BEGIN_EXPRESSION);
  mark(kAssign, SX_TOKEN_ASSIGN_EXPRESSION);
  mark(kEqual, SX_TOKEN_EQUAL_EXPRESSION);
  mark(kRelational, SX_TOKEN_RELATIONAL_EXPRESSION);
  mark(kShift, SX_TOKEN_SHIFT_EXPRESSION);
  mark(kAdditive, SX_TOKEN_ADDITIVE_EXPRESSION);
  mark(kMultiplicative, SX_TOKEN_MULTIPLICATIVE_EXPRESSION);
  mark(kExponent, SX_TOKEN_EXPONENTIATION_EXPRESSION);
  mark(kPrefix, SX_TOKEN_PREFIX_EXPRESSION);
  mark(kPostfix, SX_TOKEN_POSTFIX_EXPRESSION);
  mark(kEndStatement, SX_TOKEN_END_STATEMENT);
  // The list of operand ends becomes the SX_TOKEN_REFERENCE_EXPRESSION bit, which fxGetNextToken
  // tests on the previous token when it meets a slash.
  mark(kEndOperand, SX_TOKEN_REFERENCE_EXPRESSION);
  mark(kBeginBinding, SX_TOKEN_BEGIN_BINDING);
  // Words usable where any name will do. Await needs its own line because neither keyword table
  // holds it; fxReadKeyword recognizes it by context flags instead. A keyword token still carries
  // its interned symbol, so the name is at hand when such a token is accepted.
  flags[SX_TOKEN_IDENTIFIER] |= SX_TOKEN_IDENTIFIER_NAME;
  flags[SX_TOKEN_AWAIT] |= SX_TOKEN_IDENTIFIER_NAME;
  flags[SX_TOKEN_YIELD] |= SX_TOKEN_IDENTIFIER_NAME;
  for (const KEYWORD& keyword : kKeywords) flags[size_t(keyword.token)] |= SX_TOKEN_IDENTIFIER_NAME;
  for (const KEYWORD& keyword : kStrictKeywords) flags[size_t(keyword.token)] |= SX_TOKEN_IDENTIFIER_NAME;
  return flags;
}

constexpr std::array<uint16_t, SX_TOKEN_COUNT> kTokenFlags = BuildTokenFlags();

// Scratch-buffer limits; each reader keeps room for the terminating NUL.
constexpr int32_t kStringLimit = SX_PARSER_BUFFER_UNITS - 2;      // raw units kept
constexpr int32_t kIdentifierLimit = SX_PARSER_BUFFER_UNITS - 2;
constexpr int32_t kPatternLimit = SX_PARSER_BUFFER_UNITS - 3;
constexpr int32_t kModifierLimit = SX_PARSER_BUFFER_UNITS - 2;
// Comments are compared and copied by count and get no terminator, so they may use a unit more
// than identifiers do.
constexpr int32_t kCommentLimit = SX_PARSER_BUFFER_UNITS - 1;
// The highest count a number can reach is the index of the buffer's last unit, which is where
// ReadNumberE puts the NUL.
constexpr int32_t kNumberLimit = SX_PARSER_BUFFER_UNITS - 1;
constexpr uint32_t kMaxCodePoint = 0x10FFFF;

// False for the -1 that marks the end of the text, so a loop that runs up to a line terminator has
// to test for the end as well.
bool IsLineTerminator(int32_t c) { return c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029; }
bool IsDigit(int32_t c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(int32_t c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Only valid for a character that IsHexDigit accepts. Setting bit 0x20 folds upper case to lower:
// 'A' is 0x41, becomes 0x61, and 0x61 - 'a' + 10 gives 10.
int HexValue(int32_t c) { return IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// Beyond ASCII, whatever is not a high space is accepted, surrogate halves included, so a
// character outside the basic plane passes through as two units of the name. The end marker -1
// fails every test.
bool BeginsIdentifier(int32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_' ||
         (c > 128 && !fxIsHighSpace(c));
}
bool ContinuesIdentifier(int32_t c) { return BeginsIdentifier(c) || IsDigit(c); }
// The joiners continue a word but never begin one, nor a private name.
constexpr int32_t kMongolianVowelSeparator = 0x180E;
constexpr int32_t kZeroWidthNonJoiner = 0x200C;
constexpr int32_t kZeroWidthJoiner = 0x200D;
// Needed because the two joiners are above 128 and so are not stopped by the ASCII tests of
// BeginsIdentifier. ReadIdentifier uses this for the first character and for the one after '#',
// and ContinuesIdentifier for the rest.
bool BeginsWord(int32_t c) { return BeginsIdentifier(c) && c != kZeroWidthNonJoiner && c != kZeroWidthJoiner; }

// The code unit after the current character, -1 past the end.
int32_t Peek(sxParser* parser, int32_t ahead = 0) {
  // The offset already stands one past the current character, so ahead 0 is the next unit and
  // ahead 1 the one after it.
  int32_t at = parser->offset + ahead;
  return at < parser->length ? int32_t(parser->text[at]) : -1;
}

// Callers carry on after a report: they either set a token with a harmless value or leave the
// token 0, which makes the main loop scan on. The value is for formats that hold a %d.
void Report(sxParser* parser, const char* format, int32_t value = 0) {
  fxReportParserError(parser, 0, nullptr, SX_PARSER_SYNTAX_ERROR, format, value);
}

// Compares counted text with a NUL-terminated ASCII word. The final length test makes it an exact
// match: "@modules" does not match "@module".
bool Matches(const sxUnit* text, int32_t length, const char* word) {
  int32_t i = 0;
  for (; word[i]; i++)
    if (i >= length || text[i] != sxUnit(uint8_t(word[i]))) return false;
  return i == length;
}

bool StartsWith(const sxUnit* text, int32_t length, const char* word) {
  for (int32_t i = 0; word[i]; i++)
    if (i >= length || text[i] != sxUnit(uint8_t(word[i]))) return false;
  return true;
}

// The text must be NUL-terminated and the table sorted in the order fxstrcmp uses. Returns 0 when
// the word is absent.
int16_t FindKeyword(const KEYWORD* table, int count, const sxUnit* text) {
  int low = 0, high = count - 1;
  while (low <= high) {
    int middle = (low + high) / 2;
    int order = fxstrcmp(text, table[middle].word);
    if (order == 0) return table[middle].token;
    if (order < 0)
      high = middle - 1;
    else
      low = middle + 1;
  }
  return 0;
}

// Gives every numeric literal its final form by value and not by spelling: 3.0 and 1e3 become the
// integers 3 and 1000, while 3.5 and 2147483648 stay numbers.
void SetIntegerOrNumber(sxParser* parser, double value) {
  // A negative zero (from JSON text) stays a number.
  bool negativeZero = value == 0 && std::signbit(value);
  // The range tests have to precede the conversion, since casting a double outside the int32_t
  // range is undefined. NaN fails the comparisons and ends up as a number.
  if (!negativeZero && value >= -2147483648.0 && value <= 2147483647.0 && value == std::trunc(value)) {
    parser->integer = int32_t(value);
    parser->token = SX_TOKEN_INTEGER;
  } else {
    parser->number = value;
    parser->token = SX_TOKEN_NUMBER;
  }
}

// The gathering side of decimal literals: text beyond the buffer is read on
// and reported once.
struct GATHER {
  sxParser* parser;
  int32_t count = 0;
  bool overflow = false;
  // Drops what does not fit but remembers it, so the caller can consume the whole literal first
  // and report afterwards; the next token then starts behind the literal and not in its middle.
  void Put(sxUnit unit) {
    if (count < kNumberLimit)
      parser->buffer[count++] = unit;
    else
      overflow = true;
  }
};

void ReadDigits(sxParser* parser, GATHER* gather) {
  while (IsDigit(parser->character)) {
    gather->Put(sxUnit(parser->character));
    fxGetNextCharacter(parser);
  }
}

// Rewrites the literal into one regular shape before conversion: optional sign, digits, a point
// that is there whether the source has one or not, more digits, exponent. Pass integerPart 0 when
// the current character is the point itself, as in ".5". The sign comes in as a flag because the
// JSON reader has already consumed it.
void ReadNumberE(sxParser* parser, int integerPart, bool negative = false) {
  GATHER gather{parser};
  if (negative) gather.Put('-');
  if (integerPart) ReadDigits(parser, &gather);
  gather.Put('.');
  if (parser->character == '.') fxGetNextCharacter(parser);
  ReadDigits(parser, &gather);
  if (parser->character == 'e' || parser->character == 'E') {
    // The extra 0 guarantees a digit between the point and the exponent without changing the
    // value: "5e3" is gathered as "5.0e3" and "1.5e3" as "1.50e3".
    gather.Put('0');
    gather.Put('e');
    fxGetNextCharacter(parser);
    if (parser->character == '+' || parser->character == '-') {
      gather.Put(sxUnit(parser->character));
      fxGetNextCharacter(parser);
    }
    // An exponent without digits, such as "1e+", is reported and yields the integer 0, so the
    // parser still receives a token.
    if (!IsDigit(parser->character)) {
      Report(parser, "invalid number");
      SetIntegerOrNumber(parser, 0);
      return;
    }
    ReadDigits(parser, &gather);
  }
  if (gather.overflow) {
    Report(parser, "number overflow");
    SetIntegerOrNumber(parser, 0);
    return;
  }
  parser->buffer[gather.count] = 0;
  SetIntegerOrNumber(parser, fxStringToNumber(parser->dtoa, parser->buffer, gather.count, 1));
}

// Digits of base 2, 8 or 16 after the prefix, accumulated exactly in a double
// as far as a double holds them.
void ReadNumberRadix(sxParser* parser, int base, bool needDigit) {
  double value = 0;
  bool any = false;
  for (;;) {
    int32_t c = parser->character;
    // Hexadecimal digits are decoded for every base and then checked against it, so reading stops
    // at the first digit too large: "0b12" gives 1 and leaves the 2 unread.
    int digit = IsHexDigit(c) ? HexValue(c) : -1;
    if (digit < 0 || digit >= base) break;
    // For "0xFF" the value goes 15, then 15 * 16 + 15 = 255. Past 2^53 the double rounds, but it
    // does not wrap as an integer would.
    value = value * base + digit;
    any = true;
    fxGetNextCharacter(parser);
  }
  // Only the prefixed forms ask for this check. A legacy octal is entered with its first digit
  // already seen, so it cannot be empty.
  if (needDigit && !any) {
    Report(parser, "invalid number");
    value = 0;
  }
  SetIntegerOrNumber(parser, value);
}

// Entered with the first digit as the current character. Anything not starting with 0 is decimal;
// after a 0 the next one or two characters decide among fraction, exponent, leading-zero decimal,
// prefixed base, legacy octal and plain zero. The decision is made by peeking, so ReadNumberE
// still starts at the 0.
void ReadNumber(sxParser* parser) {
  if (parser->character != '0') {
    ReadNumberE(parser, 1);
    return;
  }
  int32_t next = Peek(parser);
  if (next == '.') {
    int32_t after = Peek(parser, 1);
    if (IsDigit(after) || after == 'e' || after == 'E') {
      ReadNumberE(parser, 1);
    } else {
      // A bare "0." consumes the zero and the point and yields a number token, not an integer one.
      // In "0.x" the x is left to be the next token.
      fxGetNextCharacter(parser);
      fxGetNextCharacter(parser);
      parser->number = 0;
      parser->token = SX_TOKEN_NUMBER;
    }
    return;
  }
  if (next == 'e' || next == 'E') {
    ReadNumberE(parser, 1);
    return;
  }
  if (IsDigit(next)) {
    // A run of digits after the 0 holding an 8 or a 9 is decimal, a fraction
    // and an exponent may follow; sloppy code only.
    for (int32_t k = 0; IsDigit(Peek(parser, k)); k++) {
      // The scan covers the run before anything is consumed. In "0779" it finds the 9 at k = 2 and
      // the literal is decimal 779; "017" holds neither digit, falls out of the loop and is read
      // as octal below.
      if (Peek(parser, k) >= '8') {
        if (parser->flags & SX_PARSE_STRICT) Report(parser, "decimal number with a leading zero (strict mode)");
        ReadNumberE(parser, 1);
        return;
      }
    }
  }
  int base = 0;
  // Setting bit 0x20 accepts the prefix letters in both cases. Digits already have that bit and -1
  // is unaffected, so neither can turn into a letter here.
  switch (next | 0x20) {
    case 'b': base = 2; break;
    case 'o': base = 8; break;
    case 'x': base = 16; break;
  }
  fxGetNextCharacter(parser);
  if (base) {
    fxGetNextCharacter(parser);
    ReadNumberRadix(parser, base, true);
    return;
  }
  // The 0 is consumed by now and the first octal digit is current: "017" gives 1 * 8 + 7 = 15. In
  // strict mode the error is reported but the digits are still read, which keeps them from
  // becoming a second number.
  if (next >= '0' && next <= '7') {
    if (parser->flags & SX_PARSE_STRICT) Report(parser, "octal number (strict mode)");
    ReadNumberRadix(parser, 8, false);
    return;
  }
  parser->integer = 0;
  parser->token = SX_TOKEN_INTEGER;
}

// Writes one escaped value into the cooked text. A 0 is one unit like any
// other: string values are counted, their terminator is only for C readers.
int32_t PutValue(sxUnit* out, int32_t at, uint32_t value) {
  if (value > 0xFFFF) {
    // Splits a code point above 0xFFFF into a surrogate pair. For 0x1F600 the remainder is 0xF600;
    // its upper bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
    value -= 0x10000;
    out[at++] = sxUnit(0xD800 + (value >> 10));
    out[at++] = sxUnit(0xDC00 + (value & 0x3FF));
  } else {
    out[at++] = sxUnit(value);
  }
  return at;
}

// Rewrites the escapes of raw into the scratch buffer; returns the length.
int32_t CookString(sxParser* parser, const sxUnit* raw, int32_t length, bool templated) {
  // No escape produces more units than it takes up in the raw text (a pair needs at least five
  // digits inside braces), so the result fits wherever the raw text did and the writes need no
  // limit check.
  sxUnit* out = parser->buffer;
  int32_t at = 0;
  int32_t i = 0;
  bool strict = (parser->flags & SX_PARSE_STRICT) != 0;
  // Reads past the end yield -1, which no digit test accepts, so an escape cut off by the end of
  // the literal stops without a separate check.
  auto unit = [&](int32_t index) -> int32_t { return index < length ? int32_t(raw[index]) : -1; };
  while (i < length) {
    sxUnit c = raw[i++];
    // A backslash that is the very last unit has nothing to escape and is copied as it is.
    if (c != '\\' || i >= length) {
      out[at++] = c;
      continue;
    }
    sxUnit e = raw[i++];
    switch (e) {
      // A line continuation adds nothing to the value. ReadString stores CR and CRLF after a
      // backslash as LF, so this one case covers all three.
      case 0x0A: break;
      case 'b': out[at++] = 8; break;
      case 'f': out[at++] = 12; break;
      case 'n': out[at++] = 10; break;
      case 'r': out[at++] = 13; break;
      case 't': out[at++] = 9; break;
      case 'v': out[at++] = 11; break;
      case 'x': {
        uint32_t value = 0;
        // Takes exactly two digits: "\x41" goes 4, then 0x41. A unit that is not a digit is
        // reported but not consumed, so it is copied as ordinary text afterwards.
        for (int k = 0; k < 2; k++) {
          if (fxReadHexDigit(parser, unit(i), &value))
            i++;
          else
            Report(parser, "invalid escape sequence");
        }
        at = PutValue(out, at, value);
        break;
      }
      case 'u': {
        uint32_t value = 0;
        if (unit(i) == '{') {
          // Looks ahead with an index of its own; i moves only once the closing brace has been
          // found.
          int32_t j = i + 1;
          bool tooLarge = false;
          while (fxReadHexDigit(parser, unit(j), &value)) {
            // Pinning the value just above the maximum keeps a long run of digits from shifting it
            // out of 32 bits and back into the valid range.
            if (value > kMaxCodePoint) tooLarge = true, value = kMaxCodePoint + 1;
            j++;
          }
          if (unit(j) != '}') {
            out[at++] = 'u';
            break;
          }
          i = j + 1;
          if (tooLarge) {
            Report(parser, "invalid escape sequence");
            break;
          }
          at = PutValue(out, at, value);
          break;
        }
        for (int k = 0; k < 4; k++) {
          if (fxReadHexDigit(parser, unit(i), &value))
            i++;
          else if (!templated)
            Report(parser, "invalid escape sequence");
        }
        at = PutValue(out, at, value);
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          uint32_t value = e - '0';
          // "\0" with no octal digit behind it is the NUL character and is allowed in strict code
          // and templates too; the other octal escapes are refused there.
          bool alone = e == '0' && !(unit(i) >= '0' && unit(i) <= '7');
          while (fxReadOctalDigit(parser, unit(i), &value)) i++;
          if (!alone && (strict || templated)) Report(parser, "invalid escape sequence (strict mode)");
          at = PutValue(out, at, value & 0xFFFF);
        } else {
          // "\8" and "\9" are no escapes where octal ones are refused.
          if ((e == '8' || e == '9') && (strict || templated)) Report(parser, "invalid escape sequence (strict mode)");
          // An escape with no meaning of its own just loses its backslash. This is also how an
          // escaped quote, backquote or backslash gets into the value.
          out[at++] = e;
        }
        break;
    }
  }
  return at;
}

// Reads a string or template part after its opening character; returns 1
// when a template part stopped before a substitution.
int ReadString(sxParser* parser, int32_t closing) {
  // The closing character tells the kind of literal. Only a backquote allows substitutions and
  // unescaped line breaks.
  bool templated = closing == '`';
  sxUnit* buffer = parser->buffer;
  int32_t count = 0;
  int substitution = 0;
  for (;;) {
    int32_t c = parser->character;
    if (c < 0) {
      Report(parser, "end of file in string");
      break;
    }
    // Tested before the limit, so a literal that exactly fills the allowed length still ends
    // normally.
    if (c == closing) {
      fxGetNextCharacter(parser);
      break;
    }
    if (count >= kStringLimit) {
      Report(parser, "string overflow");
      break;
    }
    // Both characters are consumed here, so the next token is the first of the substituted
    // expression. A '$' without a brace is ordinary text.
    if (templated && c == '$' && Peek(parser) == '{') {
      fxGetNextCharacter(parser);
      fxGetNextCharacter(parser);
      substitution = 1;
      break;
    }
    if (c == 0x0A || c == 0x2028 || c == 0x2029) {
      if (!templated) {
        // The line terminator stays unread, so the main loop meets it next and counts the line.
        Report(parser, "end of line in string");
        break;
      }
      parser->line++;
      buffer[count++] = sxUnit(c);
      fxGetNextCharacter(parser);
      continue;
    }
    if (c == 0x0D) {
      if (!templated) {
        Report(parser, "end of line in string");
        break;
      }
      // CR and CRLF are both stored as a single LF and counted as one line, in the raw text as
      // well as in the cooked one.
      parser->line++;
      buffer[count++] = 0x0A;
      if (fxGetNextCharacter(parser) == 0x0A) fxGetNextCharacter(parser);
      continue;
    }
    if (c == '\\') {
      // Remembers that the raw text needs cooking. The backslash itself is stored too, since the
      // raw text keeps escapes as written.
      parser->escaped = 1;
      buffer[count++] = '\\';
      int32_t e = fxGetNextCharacter(parser);
      // At the end of the text or of the buffer there is nothing to store; going round the loop
      // again lets the tests at its top make the report.
      if (e < 0) continue;
      if (count >= kStringLimit) continue;
      if (e == 0x0D) {
        parser->line++;
        buffer[count++] = 0x0A;
        if (fxGetNextCharacter(parser) == 0x0A) fxGetNextCharacter(parser);
        continue;
      }
      // The escaped unit is stored without being compared with the closing character, which is why
      // "\"" does not end the string. An escaped line separator still counts as a line.
      if (IsLineTerminator(e)) parser->line++;
      buffer[count++] = sxUnit(e);
      fxGetNextCharacter(parser);
      continue;
    }
    buffer[count++] = sxUnit(c);
    fxGetNextCharacter(parser);
  }
  // The raw text must be copied out of the scratch buffer before CookString runs, because the
  // cooked text is written into that same buffer.
  parser->rawString = fxNewParserString(parser, buffer, count);
  parser->rawLength = count;
  if (parser->escaped) {
    int32_t cooked = CookString(parser, parser->rawString, count, templated);
    parser->string = fxNewParserString(parser, buffer, cooked);
    parser->stringLength = cooked;
  } else {
    // Without escapes both fields point at the same copy, so writing through one would change the
    // other. An unterminated literal also gets here and keeps what was read so far.
    parser->string = parser->rawString;
    parser->stringLength = count;
  }
  return substitution;
}

// Entered after the opening slash. The returns inside the pattern leave the token 0, so after such
// an error fxGetNextToken scans on from where reading stopped; a complete pattern that is merely
// invalid still produces its token.
void ReadRegexp(sxParser* parser) {
  sxUnit* buffer = parser->buffer;
  int32_t count = 0;
  bool inClass = false;
  for (;;) {
    int32_t c = parser->character;
    if (c < 0) {
      Report(parser, "end of file in regular expression");
      return;
    }
    if (IsLineTerminator(c)) {
      Report(parser, "end of line in regular expression");
      return;
    }
    if (count >= kPatternLimit) {
      Report(parser, "regular expression overflow");
      return;
    }
    fxGetNextCharacter(parser);
    // A slash inside brackets belongs to the pattern: "/[/]/" ends at the third slash, not the
    // second.
    if (c == '/' && !inClass) break;
    buffer[count++] = sxUnit(c);
    if (c == '[') {
      inClass = true;
    } else if (c == ']') {
      inClass = false;
    } else if (c == '\\') {
      // The character after a backslash is stored unexamined, so "\/" does not end the pattern and
      // "\]" does not close a class. If the text or the buffer ends here, the top of the loop
      // reports it.
      int32_t e = parser->character;
      if (e < 0) continue;
      if (IsLineTerminator(e)) {
        Report(parser, "end of line in regular expression");
        return;
      }
      if (count >= kPatternLimit) continue;
      buffer[count++] = sxUnit(e);
      fxGetNextCharacter(parser);
    }
  }
  // The pattern has to be saved before the flags are gathered, since they reuse the scratch buffer
  // from its start.
  parser->string = fxNewParserString(parser, buffer, count);
  parser->stringLength = count;
  count = 0;
  // Takes every character that could continue a name, not just valid flags, so "/a/gx" is reported
  // as having bad flags and the x does not become a stray identifier.
  while (ContinuesIdentifier(parser->character)) {
    if (count >= kModifierLimit) {
      Report(parser, "regular expression overflow");
      return;
    }
    buffer[count++] = sxUnit(parser->character);
    fxGetNextCharacter(parser);
  }
  // Each flag once, u and v not together.
  static const char kFlags[] = "dgimsuvy";
  uint32_t seen = 0;
  for (int32_t i = 0; i < count; i++) {
    // The bound of 128 keeps a wide unit from being cut down to a char that happens to be a flag.
    // The test of *at is there because strchr also matches the terminating NUL.
    const char* at = buffer[i] < 128 ? std::strchr(kFlags, char(buffer[i])) : nullptr;
    uint32_t bit = at && *at ? 1u << (at - kFlags) : 0;
    if (!bit || (seen & bit)) {
      Report(parser, "invalid regular expression flags");
      break;
    }
    seen |= bit;
  }
  // The bits follow the position in kFlags: u is at index 5 and so 0x20, v at index 6 and so 0x40.
  // Reordering the string would break these masks.
  if ((seen & 0x20) && (seen & 0x40)) Report(parser, "invalid regular expression flags");
  // The v flag's class syntax is left to the run time.
  else if (!(seen & 0x40) && !fxCheckRegExpPattern(parser->string, parser->stringLength, seen & 0x20))
    Report(parser, "invalid regular expression");
  // Without flags the modifier stays the empty string that ResetToken put there, so it is not
  // null.
  if (count) {
    parser->modifier = fxNewParserString(parser, buffer, count);
    parser->modifierLength = count;
  }
  parser->token = SX_TOKEN_REGEXP;
}

// Accepts a line number, optionally followed by one blank and a quoted path. Text that does not
// fit is ignored without a report, and neither line nor path changes unless the whole form is
// valid.
void ReadLineDirective(sxParser* parser, const sxUnit* text, int32_t length) {
  int32_t i = 6;  // after "@line "
  int64_t number = 0;
  int32_t digits = 0;
  while (i < length && IsDigit(text[i]) && number < INT32_MAX) number = number * 10 + (text[i++] - '0'), digits++;
  // The digit loop stops as soon as the number reaches INT32_MAX, so the 64-bit accumulator cannot
  // overflow, and such a number is refused here along with 0 and a missing one.
  if (!digits || number == 0 || number >= INT32_MAX) return;
  if (i == length) {
    parser->line = int32_t(number - 1);
    return;
  }
  if (text[i] != ' ') return;
  i++;
  if (i >= length || text[i] != '"') return;
  int32_t start = ++i;
  while (i < length && text[i] != '"') i++;
  if (i >= length) return;
  parser->line = int32_t(number - 1);
  sxUnit* path = fxNewParserString(parser, text + start, i - start);
  parser->path = fxNewParserSymbol(parser, path);
}

// After "//": gathers the line and applies the directives it may hold.
void ReadLineComment(sxParser* parser) {
  sxUnit* buffer = parser->buffer;
  int32_t count = 0;
  while (parser->character >= 0 && !IsLineTerminator(parser->character)) {
    // Text beyond the buffer is read but dropped without a report, since a long comment is not an
    // error. The line terminator stays unread for the main loop to count.
    if (count < kCommentLimit) buffer[count++] = sxUnit(parser->character);
    fxGetNextCharacter(parser);
  }
  // The match is exact, so a blank after the slashes or any trailing text makes this an ordinary
  // comment.
  if (Matches(buffer, count, "@module"))
    parser->moduleComment = 1;
  else if (Matches(buffer, count, "@program"))
    parser->programComment = 1;
  if (!(parser->flags & SX_PARSE_DEBUG)) return;
  if (StartsWith(buffer, count, "@line ")) {
    ReadLineDirective(parser, buffer, count);
  } else if (StartsWith(buffer, count, "# sourceMappingURL=") || StartsWith(buffer, count, "@ sourceMappingURL=")) {
    // Both spellings of the prefix are 19 characters long.
    int32_t skip = 19;
    parser->sourceMapURL = fxNewParserString(parser, buffer + skip, count - skip);
  }
}

void SkipLine(sxParser* parser) {
  while (parser->character >= 0 && !IsLineTerminator(parser->character)) fxGetNextCharacter(parser);
}

void ReadBlockComment(sxParser* parser) {
  for (;;) {
    int32_t c = parser->character;
    if (c < 0) {
      Report(parser, "end of file in comment");
      return;
    }
    fxGetNextCharacter(parser);
    if (c == '*' && parser->character == '/') {
      fxGetNextCharacter(parser);
      return;
    }
    if (c == 0x0A) {
      parser->line++;
    } else if (c == 0x0D) {
      parser->line++;
      if (parser->character == 0x0A) fxGetNextCharacter(parser);
    }
  }
}

// How an identifier read ended without a token.
enum READ_RESULT { READ_TOKEN, READ_BAD_START, READ_FAILED };

// Sets the token and symbol itself on success. READ_BAD_START leaves reporting to the caller, with
// the offending unit in badUnit; READ_FAILED means the error has been reported already. The
// previous token matters because a word after a dot is a name even if it spells a keyword.
READ_RESULT ReadIdentifier(sxParser* parser, int16_t previous, int32_t* badUnit) {
  sxUnit* buffer = parser->buffer;
  int32_t count = 0;
  bool escaped = false;
  bool overflow = false;
  // Stores one code point, as a pair when needed, and refuses a pair that would only half fit.
  // After an overflow the word is still read to its end, so it is reported once and not split into
  // two tokens.
  auto put = [&](uint32_t value) {
    if (count + (value > 0xFFFF ? 2 : 1) > kIdentifierLimit) {
      overflow = true;
      return;
    }
    if (value > 0xFFFF) {
      value -= 0x10000;
      buffer[count++] = sxUnit(0xD800 + (value >> 10));
      buffer[count++] = sxUnit(0xDC00 + (value & 0x3FF));
    } else {
      buffer[count++] = sxUnit(value);
    }
  };
  int32_t c = parser->character;
  *badUnit = c;
  if (c == '\\') {
    fxGetNextCharacter(parser);
    // A malformed escape comes back as 0, which begins no word and continues none, so the tests
    // that follow need no separate error check.
    int32_t value = fxReadEncodedPoint(parser);
    if (!BeginsWord(value)) return READ_BAD_START;
    escaped = true;
    put(uint32_t(value));
  } else if (c == '#' || BeginsWord(c)) {
    put(uint32_t(c));
    fxGetNextCharacter(parser);
  } else {
    return READ_BAD_START;
  }
  for (;;) {
    c = parser->character;
    if (c == '\\') {
      fxGetNextCharacter(parser);
      int32_t value = fxReadEncodedPoint(parser);
      // Directly after '#' the stricter rule for a first character applies, to escaped characters
      // here and to plain ones in the next branch.
      bool afterHash = count == 1 && buffer[0] == '#';
      if (afterHash ? !BeginsWord(value) : !ContinuesIdentifier(value)) {
        Report(parser, "invalid escape sequence in identifier");
        return READ_FAILED;
      }
      escaped = true;
      put(uint32_t(value));
    } else if (count == 1 && buffer[0] == '#' && !BeginsWord(c)) {
      break;
    } else if (ContinuesIdentifier(c)) {
      put(uint32_t(c));
      fxGetNextCharacter(parser);
    } else {
      break;
    }
  }
  if (overflow) {
    Report(parser, "identifier overflow");
    return READ_FAILED;
  }
  // fxReadKeyword and fxNewParserSymbol receive no length, so the terminator is what ends the word
  // for them.
  buffer[count] = 0;
  if (buffer[0] == '#' && count == 1) {
    *badUnit = '#';
    return READ_BAD_START;
  }
  // A private name is a key of its own, never reached by a string.
  parser->symbol = fxNewParserSymbol(parser, buffer, buffer[0] == '#' ? SX_PRIVATE_TABLE : 0);
  if (buffer[0] == '#') {
    parser->token = SX_TOKEN_PRIVATE_FIELD;
  } else if (escaped || previous == SX_TOKEN_DOT || previous == SX_TOKEN_CHAIN || !fxReadKeyword(parser, buffer)) {
    // Reached by escaped words, words after "." or "?." and words that are no keyword here. On a
    // match fxReadKeyword has set the token itself, so keywords need no branch of their own.
    parser->token = SX_TOKEN_IDENTIFIER;
  }
  // An escaped word stays a name, but one that spells a literal value
  // is marked so that no variable or label takes it.
  if (escaped && parser->token == SX_TOKEN_IDENTIFIER && previous != SX_TOKEN_DOT && previous != SX_TOKEN_CHAIN) {
    // This lookup is only meant to identify the word, but it overwrites the token as a side
    // effect, so the identifier token has to be put back below.
    int16_t word = fxReadKeyword(parser, buffer);
    parser->escapedLiteral = word == SX_TOKEN_TRUE || word == SX_TOKEN_FALSE || word == SX_TOKEN_NULL || word == SX_TOKEN_THIS;
    parser->token = SX_TOKEN_IDENTIFIER;
  }
  // One character of look-ahead past blanks, consuming nothing.
  int32_t at = parser->offset - 1;
  // At the end of the text the offset no longer moves, so offset - 1 would point at the last unit
  // of the word just read instead of behind it.
  if (parser->character < 0) at = parser->length;
  while (at < parser->length && fxIsSpace(parser->text[at])) at++;
  parser->lookahead = at < parser->length ? int32_t(parser->text[at]) : -1;
  parser->lookaheadOffset = at;
  if (escaped) parser->escaped = 1;
  return READ_TOKEN;
}

// A bare word of JSON: the three literal names, else an interned identifier.
void ReadJSONWord(sxParser* parser) {
  sxUnit* buffer = parser->buffer;
  int32_t count = 0;
  bool overflow = false;
  while (ContinuesIdentifier(parser->character)) {
    if (count < kIdentifierLimit)
      buffer[count++] = sxUnit(parser->character);
    else
      overflow = true;
    fxGetNextCharacter(parser);
  }
  if (overflow) {
    // No token is set, so the JSON loop goes on behind the word, which has been consumed
    // completely.
    Report(parser, "identifier overflow");
    return;
  }
  buffer[count] = 0;
  if (Matches(buffer, count, "false")) {
    parser->token = SX_TOKEN_FALSE;
  } else if (Matches(buffer, count, "null")) {
    parser->token = SX_TOKEN_NULL;
  } else if (Matches(buffer, count, "true")) {
    parser->token = SX_TOKEN_TRUE;
  } else {
    parser->symbol = fxNewParserSymbol(parser, buffer);
    parser->token = SX_TOKEN_IDENTIFIER;
  }
}

// Clears what belongs to a single token; position, current character and line carry over. Strings
// are set to the shared empty string and not to null. It wipes the token, so a caller that needs
// the previous one has to save it first.
void ResetToken(sxParser* parser) {
  parser->lineBreak = 0;
  parser->escaped = 0;
  parser->escapedLiteral = 0;
  parser->integer = 0;
  parser->number = 0;
  parser->symbol = 0;
  parser->token = 0;
  parser->string = parser->rawString = parser->modifier = parser->emptyString;
  parser->stringLength = parser->rawLength = parser->modifierLength = 0;
}

// The operator that starts with the current character: each entry is the
// text after the first character and the token; the longest match wins.
struct OPERATOR {
  const char* rest;
  int16_t token;
};

// Tries the choices in the order given and returns the first that fits, so an entry must precede
// any other that is its prefix: "&=" before "&", and "" last. Returns 0 with nothing consumed if
// none fits.
int16_t ReadOperator(sxParser* parser, const OPERATOR* choices, int count) {
  for (int k = 0; k < count; k++) {
    const char* rest = choices[k].rest;
    int n = 0;
    while (rest[n] && Peek(parser, n) == uint8_t(rest[n])) n++;
    if (rest[n] == 0) {
      // Consumes the first character plus the n matched ones; for ">>>=" the entry is ">>=", n is
      // 3 and four characters go.
      for (int i = 0; i <= n; i++) fxGetNextCharacter(parser);
      return choices[k].token;
    }
  }
  return 0;
}

// A macro because the rows are brace lists with commas between them, which __VA_ARGS__ passes on
// whole. Each use gets its own static table.
#define SX_OPERATORS(...)                                          \
  do {                                                             \
    static const OPERATOR kChoices[] = {__VA_ARGS__};              \
    parser->token = ReadOperator(parser, kChoices, int(std::size(kChoices))); \
  } while (0)

}  // namespace

const std::array<uint16_t, SX_TOKEN_COUNT> gxTokenFlags = kTokenFlags;

// The upper bound matters because the cast keeps 16 bits only: 0x10020 would otherwise turn into
// 0x20 and pass for a blank.
int fxIsHighSpace(int32_t unit) { return unit >= 0xA0 && unit <= 0xFFFF && fxIsSpace(sxUnit(unit)); }

// Keeps a pointer to the text and makes no copy, so the text must outlive the tokenizing. Null
// text acts as empty. The final call loads the first character, which sets up the rule the readers
// rely on: the current character is loaded and the offset points behind it.
void fxOpenParserText(sxParser* parser, const sxUnit* text, int32_t length) {
  parser->text = text;
  parser->length = text ? length : 0;
  parser->offset = 0;
  parser->line = 1;
  parser->token = 0;
  fxGetNextCharacter(parser);
}

// Looks ahead from a given index without touching the parser, and returns the index of the first
// unit that is neither blank nor comment, or the length. lineBreak also becomes true for a
// terminator inside a block comment; the one after a line comment is picked up by the next round.
int32_t fxSkipBlanksAndComments(const sxParser* parser, int32_t at, bool* lineBreak) {
  const sxUnit* text = parser->text;
  int32_t length = parser->length;
  *lineBreak = false;
  while (at < length) {
    if (IsLineTerminator(text[at])) {
      *lineBreak = true;
      at++;
    } else if (fxIsSpace(text[at])) {
      at++;
    } else if (text[at] == '/' && at + 1 < length && text[at + 1] == '/') {
      at += 2;
      while (at < length && !IsLineTerminator(text[at])) at++;
    } else if (text[at] == '/' && at + 1 < length && text[at + 1] == '*') {
      at += 2;
      while (at + 1 < length && !(text[at] == '*' && text[at + 1] == '/')) *lineBreak |= IsLineTerminator(text[at++]);
      // An unterminated comment is not reported here; it simply runs to the end of the text.
      at = at + 1 < length ? at + 2 : length;
    } else {
      break;
    }
  }
  return at;
}

// At the end it returns -1 and leaves the offset alone, so repeated calls are harmless and Peek
// keeps returning -1 too.
int32_t fxGetNextCharacter(sxParser* parser) {
  if (parser->offset < parser->length)
    parser->character = parser->text[parser->offset++];
  else
    parser->character = -1;
  return parser->character;
}

// Which words count depends on the parser's flags: await only in modules, async code and static
// blocks, yield in strict code or in generators. On a match it also writes parser->token;
// otherwise the token is untouched and 0 is returned.
int16_t fxReadKeyword(sxParser* parser, const sxUnit* text) {
  int16_t token = FindKeyword(kKeywords, int(std::size(kKeywords)), text);
  if (!token && (parser->flags & SX_PARSE_STRICT))
    token = FindKeyword(kStrictKeywords, int(std::size(kStrictKeywords)), text);
  if (!token && fxstrcmp(text, u"await") == 0 && (parser->flags & (SX_PARSE_MODULE | SX_PARSE_ASYNC | SX_PARSE_STATIC_BLOCK)))
    token = SX_TOKEN_AWAIT;
  if (!token && fxstrcmp(text, u"yield") == 0 && (parser->flags & SX_PARSE_GENERATOR)) token = SX_TOKEN_YIELD;
  if (token) parser->token = token;
  return token;
}

// Shifts one digit into the accumulator and returns 1, or returns 0 and leaves it unchanged. The
// caller starts it at 0 and guards against too many digits.
int fxReadHexDigit(sxParser*, int32_t unit, uint32_t* accumulator) {
  if (!IsHexDigit(unit)) return 0;
  *accumulator = (*accumulator << 4) + uint32_t(HexValue(unit));
  return 1;
}

int fxReadOctalDigit(sxParser*, int32_t unit, uint32_t* accumulator) {
  if (unit < '0' || unit > '7') return 0;
  *accumulator = (*accumulator << 3) + uint32_t(unit - '0');
  return 1;
}

// Entered at the character after the backslash. Reads "u" with four digits or with braces, and
// returns 0 for anything malformed. An escape that really encodes 0 gives the same result, which
// does no harm because 0 cannot be part of a name.
int32_t fxReadEncodedPoint(sxParser* parser) {
  if (parser->character != 'u') return 0;
  uint32_t value = 0;
  if (fxGetNextCharacter(parser) == '{') {
    bool any = false;
    while (fxReadHexDigit(parser, fxGetNextCharacter(parser), &value)) {
      any = true;
      if (value > kMaxCodePoint) return 0;
    }
    if (!any || parser->character != '}') return 0;
    fxGetNextCharacter(parser);
    return int32_t(value);
  }
  for (int k = 0; k < 4; k++) {
    if (!fxReadHexDigit(parser, parser->character, &value)) return 0;
    fxGetNextCharacter(parser);
  }
  return int32_t(value);
}

// Loops until some case sets a token; blanks, comments and reported bad characters leave it 0 and
// go round again. ResetToken runs once before the loop, so a line break met anywhere ahead of the
// token stays recorded in lineBreak. The previous token is saved first because the reset erases
// it.
void fxGetNextToken(sxParser* parser) {
  int16_t previous = parser->token;
  ResetToken(parser);
  while (parser->token == 0) {
    int32_t c = parser->character;
    switch (c) {
      case 0x0A:
      case 0x2028:
      case 0x2029:
        parser->line++;
        parser->lineBreak = 1;
        fxGetNextCharacter(parser);
        break;
      case 0x0D:
        parser->line++;
        parser->lineBreak = 1;
        if (fxGetNextCharacter(parser) == 0x0A) fxGetNextCharacter(parser);
        break;
      case 0x09:
      case 0x0B:
      case 0x0C:
      case ' ':
        fxGetNextCharacter(parser);
        break;
      case '(': fxGetNextCharacter(parser); parser->token = SX_TOKEN_LEFT_PARENTHESIS; break;
      case ')': fxGetNextCharacter(parser); parser->token = SX_TOKEN_RIGHT_PARENTHESIS; break;
      case '[': fxGetNextCharacter(parser); parser->token = SX_TOKEN_LEFT_BRACKET; break;
      case ']': fxGetNextCharacter(parser); parser->token = SX_TOKEN_RIGHT_BRACKET; break;
      case '{': fxGetNextCharacter(parser); parser->token = SX_TOKEN_LEFT_BRACE; break;
      case '}': fxGetNextCharacter(parser); parser->token = SX_TOKEN_RIGHT_BRACE; break;
      case ';': fxGetNextCharacter(parser); parser->token = SX_TOKEN_SEMICOLON; break;
      case ':': fxGetNextCharacter(parser); parser->token = SX_TOKEN_COLON; break;
      case ',': fxGetNextCharacter(parser); parser->token = SX_TOKEN_COMMA; break;
      case '~': fxGetNextCharacter(parser); parser->token = SX_TOKEN_BIT_NOT; break;
      case '!':
        SX_OPERATORS({"==", SX_TOKEN_STRICT_NOT_EQUAL}, {"=", SX_TOKEN_NOT_EQUAL}, {"", SX_TOKEN_NOT});
        break;
      case '%': SX_OPERATORS({"=", SX_TOKEN_MODULO_ASSIGN}, {"", SX_TOKEN_MODULO}); break;
      case '^': SX_OPERATORS({"=", SX_TOKEN_BIT_XOR_ASSIGN}, {"", SX_TOKEN_BIT_XOR}); break;
      case '&':
        SX_OPERATORS({"=", SX_TOKEN_BIT_AND_ASSIGN}, {"&=", SX_TOKEN_AND_ASSIGN}, {"&", SX_TOKEN_AND},
                     {"", SX_TOKEN_BIT_AND});
        break;
      case '|':
        SX_OPERATORS({"=", SX_TOKEN_BIT_OR_ASSIGN}, {"|=", SX_TOKEN_OR_ASSIGN}, {"|", SX_TOKEN_OR},
                     {"", SX_TOKEN_BIT_OR});
        break;
      case '*':
        SX_OPERATORS({"=", SX_TOKEN_MULTIPLY_ASSIGN}, {"*=", SX_TOKEN_EXPONENT_ASSIGN}, {"*", SX_TOKEN_EXPONENT},
                     {"", SX_TOKEN_MULTIPLY});
        break;
      case '+':
        SX_OPERATORS({"=", SX_TOKEN_ADD_ASSIGN}, {"+", SX_TOKEN_INCREMENT}, {"", SX_TOKEN_ADD});
        break;
      case '-':
        // "-->" first on a line of script code (blanks and comments before
        // it) comments out the rest of the line.
        if (Peek(parser) == '-' && Peek(parser, 1) == '>' && !(parser->flags & SX_PARSE_MODULE) &&
            (parser->lineBreak || previous == SX_TOKEN_NONE)) {
          SkipLine(parser);
          parser->htmlComment = 0;
          break;
        }
        SX_OPERATORS({"=", SX_TOKEN_SUBTRACT_ASSIGN}, {"-", SX_TOKEN_DECREMENT}, {"", SX_TOKEN_SUBTRACT});
        break;
      case '=':
        SX_OPERATORS({"==", SX_TOKEN_STRICT_EQUAL}, {"=", SX_TOKEN_EQUAL}, {">", SX_TOKEN_ARROW},
                     {"", SX_TOKEN_ASSIGN});
        break;
      case '<':
        if (Peek(parser) == '!' && Peek(parser, 1) == '-' && Peek(parser, 2) == '-' &&
            !(parser->flags & SX_PARSE_MODULE)) {
          // In module code the same characters are operators: "a<!--b" compares a with !--b.
          parser->htmlComment = 1;
          SkipLine(parser);
          break;
        }
        SX_OPERATORS({"<=", SX_TOKEN_LEFT_SHIFT_ASSIGN}, {"<", SX_TOKEN_LEFT_SHIFT}, {"=", SX_TOKEN_LESS_EQUAL},
                     {"", SX_TOKEN_LESS});
        break;
      case '>':
        SX_OPERATORS({">>=", SX_TOKEN_UNSIGNED_RIGHT_SHIFT_ASSIGN}, {">>", SX_TOKEN_UNSIGNED_RIGHT_SHIFT},
                     {">=", SX_TOKEN_SIGNED_RIGHT_SHIFT_ASSIGN}, {">", SX_TOKEN_SIGNED_RIGHT_SHIFT},
                     {"=", SX_TOKEN_MORE_EQUAL}, {"", SX_TOKEN_MORE});
        break;
      case '?':
        // A digit after "?." means a conditional with a fraction: "a?.5:1" is a, "?", ".5", ":"
        // and 1, so only the question mark is consumed.
        if (Peek(parser) == '.' && IsDigit(Peek(parser, 1))) {
          fxGetNextCharacter(parser);
          parser->token = SX_TOKEN_QUESTION_MARK;
          break;
        }
        SX_OPERATORS({"?=", SX_TOKEN_COALESCE_ASSIGN}, {"?", SX_TOKEN_COALESCE}, {".", SX_TOKEN_CHAIN},
                     {"", SX_TOKEN_QUESTION_MARK});
        break;
      case '.':
        if (Peek(parser) == '.') {
          if (Peek(parser, 1) == '.') {
            SX_OPERATORS({"..", SX_TOKEN_SPREAD});
            break;
          }
          // Exactly two points form no token. Both are consumed and the loop continues with the
          // character behind them, the one named in the report.
          fxGetNextCharacter(parser);
          fxGetNextCharacter(parser);
          Report(parser, "invalid character %d", parser->character);
          break;
        }
        if (IsDigit(Peek(parser))) {
          ReadNumberE(parser, 0);
          break;
        }
        fxGetNextCharacter(parser);
        parser->token = SX_TOKEN_DOT;
        break;
      case '/': {
        int32_t next = Peek(parser);
        if (next == '*') {
          fxGetNextCharacter(parser);
          fxGetNextCharacter(parser);
          ReadBlockComment(parser);
          break;
        }
        if (next == '/') {
          fxGetNextCharacter(parser);
          fxGetNextCharacter(parser);
          ReadLineComment(parser);
          break;
        }
        bool operand = (previous > 0 && previous < SX_TOKEN_COUNT &&
                        (kTokenFlags[size_t(previous)] & SX_TOKEN_REFERENCE_EXPRESSION)) ||
                       parser->divisionAfterBrace;
        // The two flags fill in what the previous token alone cannot tell: regexpAfterParen for
        // cases like "if (x) /y/.test(z)", divisionAfterBrace for a brace that ended an operand. A
        // slash directly before a line terminator or the end of the text is read as an operator
        // whatever came before.
        if (next >= 0 && !IsLineTerminator(next) && (parser->regexpAfterParen || !operand)) {
          fxGetNextCharacter(parser);
          ReadRegexp(parser);
          break;
        }
        SX_OPERATORS({"=", SX_TOKEN_DIVIDE_ASSIGN}, {"", SX_TOKEN_DIVIDE});
        break;
      }
      case '"':
      case '\'':
        fxGetNextCharacter(parser);
        ReadString(parser, c);
        parser->token = SX_TOKEN_STRING;
        break;
      case '`':
        fxGetNextCharacter(parser);
        // A template with no substitution is one complete token. Otherwise this is the head, and
        // the later parts come from fxGetNextTokenTemplate.
        parser->token = ReadString(parser, c) ? SX_TOKEN_TEMPLATE_HEAD : SX_TOKEN_TEMPLATE;
        break;
      case '@':
        fxGetNextCharacter(parser);
        if (parser->flags & SX_PARSE_HOST)
          parser->token = SX_TOKEN_HOST;
        else
          Report(parser, "invalid character @");
        break;
      case -1:
        parser->token = SX_TOKEN_EOF;
        break;
      default:
        if (IsDigit(c)) {
          ReadNumber(parser);
          break;
        }
        // The Mongolian vowel separator is no longer white space in source
        // text, though the run time's trimming still takes it as one.
        if (fxIsHighSpace(c) && c != kMongolianVowelSeparator) {
          fxGetNextCharacter(parser);
          break;
        }
        int32_t bad;
        // Only a bad start needs a character skipped here, so that the loop cannot stall on it.
        // After READ_FAILED the input has already moved on and the error is out.
        if (ReadIdentifier(parser, previous, &bad) == READ_BAD_START) {
          Report(parser, "invalid character: %d", bad);
          fxGetNextCharacter(parser);
        }
        break;
    }
  }
}

// The counterpart of fxGetNextToken for JSON text: no comments, operators, single quotes or
// templates, and only tab, blank, LF and CR as white space. It needs no previous token, since a
// slash has no meaning here.
void fxGetNextTokenJSON(sxParser* parser) {
  ResetToken(parser);
  while (parser->token == 0) {
    int32_t c = parser->character;
    switch (c) {
      case 0x0A:
        parser->line++;
        parser->lineBreak = 1;
        fxGetNextCharacter(parser);
        break;
      case 0x0D:
        parser->line++;
        parser->lineBreak = 1;
        if (fxGetNextCharacter(parser) == 0x0A) fxGetNextCharacter(parser);
        break;
      case 0x09:
      case ' ':
        fxGetNextCharacter(parser);
        break;
      case '"':
        fxGetNextCharacter(parser);
        ReadString(parser, c);
        parser->token = SX_TOKEN_STRING;
        break;
      case ',': fxGetNextCharacter(parser); parser->token = SX_TOKEN_COMMA; break;
      case ':': fxGetNextCharacter(parser); parser->token = SX_TOKEN_COLON; break;
      case '[': fxGetNextCharacter(parser); parser->token = SX_TOKEN_LEFT_BRACKET; break;
      case ']': fxGetNextCharacter(parser); parser->token = SX_TOKEN_RIGHT_BRACKET; break;
      case '{': fxGetNextCharacter(parser); parser->token = SX_TOKEN_LEFT_BRACE; break;
      case '}': fxGetNextCharacter(parser); parser->token = SX_TOKEN_RIGHT_BRACE; break;
      case '-':
        fxGetNextCharacter(parser);
        // The minus is part of the number, so a digit must follow at once.
        if (!IsDigit(parser->character)) {
          Report(parser, "invalid number");
          SetIntegerOrNumber(parser, 0);
          break;
        }
        // Passing the sign along, instead of negating the result, lets "-0" come out as a negative
        // zero, which SetIntegerOrNumber keeps as a number; "-5" becomes the integer -5.
        ReadNumberE(parser, 1, true);
        break;
      case '0':
        ReadNumber(parser);
        break;
      case -1:
        parser->token = SX_TOKEN_EOF;
        break;
      default:
        if (IsDigit(c)) {
          ReadNumberE(parser, 1);
        } else if (BeginsIdentifier(c)) {
          ReadJSONWord(parser);
        } else {
          Report(parser, "invalid character %d", c);
          fxGetNextCharacter(parser);
        }
        break;
    }
  }
}

// Resumes a template after a substitution. Call it while the right brace that closes the
// expression is the current token: the text then continues at the current character, and fetching
// another ordinary token first would swallow part of it. Another "${" gives a middle part, the
// closing backquote the tail.
void fxGetNextTokenTemplate(sxParser* parser) {
  ResetToken(parser);
  parser->token = ReadString(parser, '`') ? SX_TOKEN_TEMPLATE_MIDDLE : SX_TOKEN_TEMPLATE_TAIL;
}
