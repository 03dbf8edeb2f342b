// The tokenizer: token sequences, number, string, template and regular
// expression values, lines, comments and directives, and its error messages.
#include <cmath>
#include <cstdlib>
#include <string>

#include "ParserKit.h"

namespace {

// Widens each char to one UTF-16 unit, which holds only for ASCII text. The number cases rely on
// it to keep their texts as std::string, the form strtod takes.
std::u16string U(const std::string& bytes) { return std::u16string(bytes.begin(), bytes.end()); }

}  // namespace

// Each row is read to its end and the names of its tokens are joined with spaces. What came before
// a slash settles its meaning: after an identifier, a closing parenthesis or a template it
// divides, after ";", "}", "=" or "++" it opens a regular expression. Operators take the longest
// match, yet in "a?.5:1" the digit after the point makes "?" a token of its own and ".5" a number.
TEST_F(ParserTest, TokenSequences) {
  struct CASE {
    std::u16string text;
    // Parse mode bits, 0 for plain sloppy script. Each bit stands alone: SX_PARSE_MODULE makes
    // await a keyword but leaves yield an identifier, and SX_PARSE_STRICT does the reverse.
    uint32_t flags;
    const char* tokens;
  } cases[] = {
      // A line break does not end an expression: the slash after it divides.
      {u"a\n/b/g.test(c)", 0, "identifier / identifier / identifier . identifier ( identifier )"},
      {u"x = y\n  / 2", 0, "identifier = identifier / integer"},
      {u"f(a)\n/ b", 0, "identifier ( identifier ) / identifier"},
      {u";\n/re/.test(s)", 0, "; regexp . identifier ( identifier )"},
      {u"a/b/g", 0, "identifier / identifier / identifier"},
      {u"(x) / 2", 0, "( identifier ) / integer"},
      {u"`a` / 2", 0, "template / integer"},
      {u"`a${b}c` / 2", 0, "template_head identifier template_tail / integer"},
      {u"} /re/", 0, "} regexp"},
      {u"a++ /re/", 0, "identifier ++ regexp"},
      {u"x /= 2", 0, "identifier /= integer"},
      {u"= /=/", 0, "= regexp"},
      {u"a?.5:1", 0, "identifier ? number : integer"},
      {u"a?.b", 0, "identifier ?. identifier"},
      {u"a.if a?.class if", 0, "identifier . identifier identifier ?. identifier if"},
      {u"\\u0069f", 0, "identifier"},
      {u"3in 09 1_000", 0, "integer in integer integer identifier"},
      {u">>>= >>> >>= >> >= > <<= << <= < === == => = !== != !", 0,
       ">>>= >>> >>= >> >= > <<= << <= < === == => = !== != !"},
      {u"&&= && &= & ||= || |= | **= ** *= * ++ += + -- -= -", 0,
       "&&= && &= & ||= || |= | **= ** *= * ++ += + -- -= -"},
      {u"?\?= ?? ?. ? ... . %= % ^= ^ ~ ( ) [ ] { } ; : ,", 0,
       "?? = ?? ?. ? ... . %= % ^= ^ ~ ( ) [ ] { } ; : ,"},
      {u"let static yield await", 0, "identifier identifier identifier identifier"},
      {u"let static yield await", SX_PARSE_STRICT, "let static yield identifier"},
      {u"await yield", SX_PARSE_MODULE, "await identifier"},
      {u"await yield", SX_PARSE_ASYNC | SX_PARSE_GENERATOR, "await yield"},
      {u"break case catch class const continue debugger default delete do else enum export extends", 0,
       "break case catch class const continue debugger default delete do else enum export extends"},
      {u"false finally for function if import in instanceof new null return super switch this throw", 0,
       "false finally for function if import in instanceof new null return super switch this throw"},
      {u"true try typeof var void while with implements package", 0,
       "true try typeof var void while with identifier identifier"},
      // "-->" first on a line comments out the line; elsewhere it is "--" ">".
      {u"<!-- x y z\n-->y", 0, ""},
      {u"a --> b", 0, "identifier -- > identifier"},
      {u"a\n--> b", 0, "identifier"},
      {u"a\n--> b", SX_PARSE_MODULE, "identifier -- > identifier"},
      {u"\uFEFFa\u00A0b\u3000", 0, "identifier identifier"},
      {u"\u0085x", 0, "identifier"},
      {u"#x #", 0, "private_field"},
      {u"@", SX_PARSE_HOST, "host"},
      {u"x /* a\nb */ y // rest\nz", 0, "identifier identifier identifier"},
  };
  for (const CASE& c : cases) {
    std::vector<TOKEN_READ> tokens = Tokens(c.text, c.flags);
    EXPECT_EQ(Names(tokens), c.tokens) << Narrow(c.text);
  }
}

// A malformed text costs a report, not the rest of the reading. In "0x 0b2 0o" each prefix without
// valid digits still yields an integer, and the 2 that ends 0b starts a number of its own: four
// tokens, three reports. An unclosed string stops at the line break, so in the 'abc row the d on
// the next line is an identifier and the last quote opens a second string.
TEST_F(ParserTest, ErrorsKeepReading) {
  struct CASE {
    std::u16string text;
    uint32_t flags;
    const char* tokens;
    const char* errors;
  } cases[] = {
      {u"a ..x", 0, "identifier identifier", "invalid character 120 (line 1) \n"},
      {u"# x", 0, "identifier", "invalid character: 35 (line 1) \n"},
      {u"\\u0030x", 0, "", "invalid character: 92 (line 1) \n"},
      {u"a\\u0020 b", 0, "identifier", "invalid escape sequence in identifier (line 1) \n"},
      {u"a @ b", 0, "identifier identifier", "invalid character @ (line 1) \n"},
      {u"a \x01 b", 0, "identifier identifier", "invalid character: 1 (line 1) \n"},
      {u"x /* open\n", 0, "identifier", "end of file in comment (line 2) \n"},
      {u"017", SX_PARSE_STRICT, "integer", "octal number (strict mode) (line 1) \n"},
      {u"0x 0b2 0o", 0, "integer integer integer integer", "invalid number (line 1) \ninvalid number (line 1) \n"
                                                  "invalid number (line 1) \n"},
      {u"1e+ 2", 0, "integer integer", "invalid number (line 1) \n"},
      {u"'abc\nd'", 0, "string identifier string",
       "end of line in string (line 1) \nend of file in string (line 2) \n"},
      {u"/abc\n1", 0, "integer", "end of line in regular expression (line 1) \n"},
      {u"/abc", 0, "", "end of file in regular expression (line 1) \n"},
      {u"'\\x4' '\\u12'", 0, "string string",
       "invalid escape sequence (line 1) \ninvalid escape sequence (line 1) \ninvalid escape sequence (line 1) \n"},
      {u"'\\1' '\\0'", SX_PARSE_STRICT, "string string", "invalid escape sequence (strict mode) (line 1) \n"},
      {u"`\\1`", 0, "template", "invalid escape sequence (strict mode) (line 1) \n"},
      {u"'\\u{110000}' '\\u{FFFFFFFFFF}'", 0, "string string",
       "invalid escape sequence (line 1) \ninvalid escape sequence (line 1) \n"},
      {u"\\u{110000}", 0, "}", "invalid character: 92 (line 1) \n"},
  };
  for (const CASE& c : cases) {
    std::vector<TOKEN_READ> tokens = Tokens(c.text, c.flags);
    EXPECT_EQ(Names(tokens), c.tokens) << Narrow(c.text);
    EXPECT_EQ(Errors(), c.errors) << Narrow(c.text);
    EXPECT_EQ(parser.error != 0, c.errors[0] != 0) << Narrow(c.text);
    for (const auto& diagnostic : host.diagnostics) EXPECT_EQ(diagnostic.level, SX_DIAGNOSTIC_SYNTAX);
  }
}

// A whole value that fits a signed 32-bit integer normally comes out as integer, even when written
// as 1.0 or 0.5e3; 2147483648 is one too large and becomes a number. Zero depends on the spelling:
// "0e5" is an integer, "0." a number.
TEST_F(ParserTest, NumberValues) {
  // 1 with 70 zeros, scaled back by e-70, is exactly 1. Digits far beyond a double's precision
  // must still count as places, and the result must still be recognised as an integer.
  const std::string longOne = "1" + std::string(70, '0') + "e-70";
  // 69 significant digits, far more than a double keeps. The expected value comes from strtod on
  // the same text, so both must round alike.
  const std::string longFraction = "123456789012345678901234567890.123456789012345678901234567890123456789e-5";
  struct CASE {
    std::string text;
    const char* token;
    double value;
  } cases[] = {
      {"0xFFFFFFFF", "number", 4294967295.0},
      {"0x7FFFFFFF", "integer", 2147483647.0},
      {"0X1f", "integer", 31},
      {"1.0", "integer", 1},
      {"0.", "number", 0},
      {"0.5", "number", 0.5},
      {".5", "number", 0.5},
      {"1e3", "integer", 1000},
      {"0.5e3", "integer", 500},
      {"0e5", "integer", 0},
      {"1.5E-1", "number", 0.15},
      {"2147483647", "integer", 2147483647.0},
      {"2147483648", "number", 2147483648.0},
      {"0b101", "integer", 5},
      {"0O17", "integer", 15},
      {"017", "integer", 15},
      {"0777777777777", "number", 68719476735.0},
      {"0x10000000000000001", "number", 18446744073709551616.0},
      {"1e400", "number", HUGE_VAL},
      {longOne, "integer", 1},
      {longFraction, "number", std::strtod(longFraction.c_str(), nullptr)},
      {"9007199254740993", "number", std::strtod("9007199254740993", nullptr)},
  };
  for (const CASE& c : cases) {
    std::vector<TOKEN_READ> tokens = Tokens(U(c.text));
    ASSERT_EQ(tokens.size(), 1u) << c.text;
    EXPECT_EQ(tokens[0].name, c.token) << c.text;
    double value = tokens[0].name == "integer" ? tokens[0].integer : tokens[0].number;
    EXPECT_EQ(value, c.value) << c.text;
    // A value too large for a double is not an error: 1e400 becomes infinity in silence.
    EXPECT_EQ(parser.error, 0) << c.text;
  }
}

TEST_F(ParserTest, NumberLongerThanTheScratchBufferIsAnError) {
  std::u16string text(SX_PARSER_BUFFER_UNITS + 100, u'7');
  // The x shows that the surplus digits were consumed with the number: left over, they would start
  // another number token before it.
  text += u" x";
  std::vector<TOKEN_READ> tokens = Tokens(text);
  EXPECT_EQ(Names(tokens), "integer identifier");
  EXPECT_EQ(Errors(), "number overflow (line 1) \n");
}

TEST_F(ParserTest, StringValues) {
  struct CASE {
    std::u16string text;
    uint32_t flags;
    // The value after escapes. Values holding U+0000 are built with an explicit count, since
    // construction from a pointer alone stops at the first zero unit.
    std::u16string cooked;
    // The source between the quotes with its escapes untouched, except that a carriage return and
    // line feed pair becomes one line feed.
    std::u16string raw;
    int32_t line;
  } cases[] = {
      {u"'\\u{1F600}'", 0, u"\U0001F600", u"\\u{1F600}", 1},
      // U+0000 from any escape is one unit of the value.
      {u"'\\0' \"\\x00\" '\\u0000'", 0, std::u16string(1, u'\0'), u"\\u0000", 1},
      {u"'\\1234'", 0, std::u16string(1, char16_t(668)), u"\\1234", 1},
      {u"'\\0'", SX_PARSE_STRICT, std::u16string(1, u'\0'), u"\\0", 1},
      {u"'\\08'", SX_PARSE_STRICT, std::u16string(u"\08", 2), u"\\08", 1},
      {u"'\\b\\f\\n\\r\\t\\v\\'\\\"\\\\\\q'", 0, u"\b\f\n\r\t\v'\"\\q", u"\\b\\f\\n\\r\\t\\v\\'\\\"\\\\\\q", 1},
      {u"'a\\\nb'", 0, u"ab", u"a\\\nb", 2},
      {u"'a\\\r\nb'", 0, u"ab", u"a\\\nb", 2},
      {u"'\\u{41'", 0, u"u{41", u"\\u{41", 1},
      {u"'\\x41\\u0042\\u{43}'", 0, u"ABC", u"\\x41\\u0042\\u{43}", 1},
      {u"`a\r\nb`", 0, u"a\nb", u"a\nb", 2},
      {u"`\\u12`", 0, u"\x12", u"\\u12", 1},
      {u"`\\u12x`", 0, u"\x12x", u"\\u12x", 1},
      {u"'plain'", 0, u"plain", u"plain", 1},
  };
  for (const CASE& c : cases) {
    std::vector<TOKEN_READ> tokens = Tokens(c.text, c.flags);
    ASSERT_FALSE(tokens.empty()) << Narrow(c.text);
    const TOKEN_READ& last = tokens.back();
    EXPECT_EQ(last.string, c.cooked) << Narrow(c.text);
    EXPECT_EQ(last.raw, c.raw) << Narrow(c.text);
    EXPECT_EQ(last.line, c.line) << Narrow(c.text);
    EXPECT_EQ(Errors(), "") << Narrow(c.text);
  }
}

// The brace that closes "{d}" must stay a plain token, and only the one after it may resume the
// template. Taking the first for the end of the substitution would turn " }e" into template text.
TEST_F(ParserTest, TemplatePartsAroundSubstitutions) {
  std::vector<TOKEN_READ> tokens = Tokens(u"`a${b}c${ {d} }e`");
  ASSERT_EQ(Names(tokens), "template_head identifier template_middle { identifier } template_tail");
  EXPECT_EQ(tokens[0].string, u"a");
  EXPECT_EQ(tokens[2].string, u"c");
  EXPECT_EQ(tokens[6].string, u"e");
  EXPECT_EQ(Errors(), "");
}

// A slash ends the pattern only outside a class. In "[\]/]" the escaped bracket leaves the class
// open, so the slash after it still belongs to the pattern.
TEST_F(ParserTest, RegularExpressionLiterals) {
  struct CASE {
    std::u16string text;
    std::u16string pattern;
    std::u16string modifier;
  } cases[] = {
      {u"/a[/]b\\/c/gi", u"a[/]b\\/c", u"gi"},
      {u"/[\\]/]/", u"[\\]/]", u""},
      {u"/x/dgimsuy.y", u"x", u"dgimsuy"},
  };
  for (const CASE& c : cases) {
    std::vector<TOKEN_READ> tokens = Tokens(c.text);
    ASSERT_FALSE(tokens.empty()) << Narrow(c.text);
    EXPECT_EQ(tokens[0].name, "regexp") << Narrow(c.text);
    EXPECT_EQ(tokens[0].string, c.pattern) << Narrow(c.text);
    EXPECT_EQ(tokens[0].modifier, c.modifier) << Narrow(c.text);
    EXPECT_EQ(Errors(), "") << Narrow(c.text);
  }
}

// Flags are refused when unknown, when repeated as in gig, and when u and v come together. A
// backslash does not carry a pattern over a line break.
TEST_F(ParserTest, RegularExpressionLiteralErrors) {
  const struct {
    const char16_t* text;
    const char* errors;
  } cases[] = {
      {u"/\\\n/u", "end of line in regular expression (line 1) \n"},
      {u"/x/$_1.y", "invalid regular expression flags (line 1) \n"},
      {u"/x/gig", "invalid regular expression flags (line 1) \n"},
      {u"/x/uv", "invalid regular expression flags (line 1) \n"},
  };
  // The first report decides; the text after it may add more.
  for (const auto& c : cases) {
    Tokens(c.text);
    // substr cuts the output to the length of the expected message; shorter output is left whole,
    // compares unequal and fails without throwing.
    EXPECT_EQ(Errors().substr(0, std::string(c.errors).size()), c.errors) << Narrow(c.text);
  }
}

// After ")" a slash normally divides, as in "(x) / 2". Only the parser can know that the
// parenthesis closed, say, the head of an if statement, so it tells the tokenizer through
// regexpAfterParen.
TEST_F(ParserTest, RegularExpressionAfterAParenthesisWhenTheParserAsks) {
  Tokens(u"");
  source = u") /re/";
  fxOpenParserText(&parser, source.data(), int32_t(source.size()));
  ASSERT_TRUE(Guarded([&] {
    fxGetNextToken(&parser);
    // Set between the two reads: ")" is already the current token and the slash is not yet
    // scanned.
    parser.regexpAfterParen = 1;
    fxGetNextToken(&parser);
  }));
  EXPECT_STREQ(gxTokenNames[parser.token], "regexp");
}

// line and lineBreak are those of the last token, z. A break inside a template advances the line
// but lies within a token, so z after it has lineBreak 0.
TEST_F(ParserTest, LinesAndLineBreaks) {
  struct CASE {
    std::u16string text;
    int32_t line;
    int lineBreak;
  } cases[] = {
      {u"x /* a\nb */ z", 2, 0},
      {u"x /* a\u2028b */ z", 1, 0},
      {u"x\r\nz", 2, 1},
      {u"x\rz", 2, 1},
      {u"x\u2028z", 2, 1},
      {u"x\n\n\nz", 4, 1},
      {u"x // c\nz", 2, 1},
      {u"x `\n` z", 2, 0},
  };
  for (const CASE& c : cases) {
    std::vector<TOKEN_READ> tokens = Tokens(c.text);
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(tokens.back().line, c.line) << Narrow(c.text);
    EXPECT_EQ(tokens.back().lineBreak, c.lineBreak) << Narrow(c.text);
  }
}

// The directive must follow the two slashes at once and end with its word: "// @module" has a
// space and "//@modules" a letter too many, so neither sets the flag.
TEST_F(ParserTest, CommentDirectives) {
  Tokens(u"x //@module\n");
  EXPECT_EQ(parser.moduleComment, 1);
  // Cleared by hand so that the 0 expected after the next text can only mean that nothing set it
  // again.
  parser.moduleComment = 0;
  Tokens(u"x // @module\n//@modules");
  EXPECT_EQ(parser.moduleComment, 0);
  Tokens(u"//@program");
  EXPECT_EQ(parser.programComment, 1);

  // Line and source-map directives only in debug mode.
  std::vector<TOKEN_READ> tokens = Tokens(u"//@line 10 \"lib/f.js\"\nx", SX_PARSE_DEBUG);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].line, 10);
  EXPECT_EQ(Text(fxName(the, parser.path)), u"lib/f.js");
  parser.path = 0;
  tokens = Tokens(u"//@line 10 x\ny", SX_PARSE_DEBUG);
  EXPECT_EQ(tokens[0].line, 2);
  tokens = Tokens(u"//@line 7\ny", SX_PARSE_DEBUG);
  EXPECT_EQ(tokens[0].line, 7);
  tokens = Tokens(u"//@line 10\ny", 0);
  EXPECT_EQ(tokens[0].line, 2);
  Tokens(u"//# sourceMappingURL=map.json", SX_PARSE_DEBUG);
  ASSERT_NE(parser.sourceMapURL, nullptr);
  EXPECT_EQ(Text(parser.sourceMapURL), u"map.json");
  parser.sourceMapURL = nullptr;
  Tokens(u"//# sourceMappingURL=map.json", 0);
  EXPECT_EQ(parser.sourceMapURL, nullptr);
}

// lookahead is the first character after an identifier and the white space behind it, line breaks
// included: d is followed by a line feed and two spaces, yet its lookahead is "(".
TEST_F(ParserTest, IdentifiersAreInternedWithTheirLookahead) {
  std::vector<TOKEN_READ> tokens = Tokens(u"name  :\n b\\u{1F600} c\td\n  (");
  ASSERT_EQ(Names(tokens), "identifier : identifier identifier identifier (");
  EXPECT_EQ(tokens[0].symbol, fxID(the, u"name"));
  EXPECT_EQ(tokens[0].lookahead, ':');
  EXPECT_EQ(Text(fxName(the, tokens[2].symbol)), u"b\U0001F600");
  EXPECT_EQ(tokens[3].lookahead, 'd');
  EXPECT_EQ(tokens[4].lookahead, '(');
  EXPECT_EQ(tokens[4].line, 2);  // the look-ahead consumed nothing
  tokens = Tokens(u"#priv length");
  ASSERT_EQ(Names(tokens), "private_field identifier");
  EXPECT_EQ(Text(fxName(the, tokens[0].symbol)), u"#priv");
  EXPECT_EQ(tokens[1].symbol, SX_ID_LENGTH);
  EXPECT_EQ(tokens[1].lookahead, -1);
}

TEST_F(ParserTest, TokenClasses) {
  EXPECT_EQ(std::string(gxTokenNames[SX_TOKEN_COALESCE_ASSIGN]), "?? =");
  EXPECT_EQ(std::string(gxTokenNames[SX_TOKEN_EOF]), "");
  EXPECT_EQ(std::string(gxTokenNames[SX_TOKEN_YIELD]), "yield");
  EXPECT_EQ(std::string(gxTokenNames[SX_TOKEN_CHAIN]), "?.");
  for (int token = 0; token < SX_TOKEN_COUNT; token++) EXPECT_EQ(gxTokenFlags[token] & 0x1000, 0) << token;
  EXPECT_TRUE(gxTokenFlags[SX_TOKEN_IN] & SX_TOKEN_IDENTIFIER_NAME);
  EXPECT_TRUE(gxTokenFlags[SX_TOKEN_STATIC] & SX_TOKEN_IDENTIFIER_NAME);
  EXPECT_FALSE(gxTokenFlags[SX_TOKEN_STRING] & SX_TOKEN_IDENTIFIER_NAME);
  EXPECT_TRUE(gxTokenFlags[SX_TOKEN_EOF] & SX_TOKEN_END_STATEMENT);
  EXPECT_TRUE(gxTokenFlags[SX_TOKEN_SUBTRACT] & SX_TOKEN_PREFIX_EXPRESSION);
  EXPECT_TRUE(gxTokenFlags[SX_TOKEN_SPREAD] & SX_TOKEN_BEGIN_BINDING);
  EXPECT_EQ(fxIsHighSpace(0x20), 0);
  EXPECT_EQ(fxIsHighSpace(0xA0), 1);
  EXPECT_EQ(fxIsHighSpace(0xFEFF), 1);
  EXPECT_EQ(fxIsHighSpace(0x85), 0);
}

TEST_F(ParserTest, OverlongLiteralsFailCleanly) {
  struct CASE {
    std::u16string text;
    const char* error;
  } cases[] = {
      {u"'" + std::u16string(SX_PARSER_BUFFER_UNITS, u'a') + u"'", "string overflow (line 1) \n"},
      {u"/" + std::u16string(SX_PARSER_BUFFER_UNITS, u'a') + u"/", "regular expression overflow (line 1) \n"},
      {std::u16string(SX_PARSER_BUFFER_UNITS, u'a'), "identifier overflow (line 1) \n"},
  };
  for (const CASE& c : cases) {
    Tokens(c.text);
    ASSERT_FALSE(host.diagnostics.empty());
    EXPECT_EQ(host.diagnostics[0].text + "\n", c.error);
  }
  // The longest string that fits is read whole.
  std::u16string fits = u"'" + std::u16string(SX_PARSER_BUFFER_UNITS - 2, u'b') + u"'";
  std::vector<TOKEN_READ> tokens = Tokens(fits);
  ASSERT_EQ(tokens.size(), 1u);
  // The quotes take the other two units of the text; the full size here shows that nothing was
  // cut.
  EXPECT_EQ(tokens[0].string.size(), size_t(SX_PARSER_BUFFER_UNITS - 2));
  EXPECT_EQ(Errors(), "");
}
