// The compiler's shared record: the parser state that the tokenizer, the
// parser, scope analysis and the code generator all read, the parser memory
// in which every node and string of one compilation lives, the node stack,
// error reporting, and the token numbering shared with the syntax tree.
#pragma once
#include <array>
#include <cstdint>

#include "Script.h"

// ---- Tokens and node kinds (one numbering) -----------------------------------

enum : int16_t {
  SX_TOKEN_NONE = 0,
  SX_TOKEN_ACCESS = 1,
  SX_TOKEN_ADD = 2,
  SX_TOKEN_ADD_ASSIGN = 3,
  SX_TOKEN_AND = 4,
  SX_TOKEN_AND_ASSIGN = 5,
  SX_TOKEN_ARG = 6,
  SX_TOKEN_ARGUMENTS = 7,
  SX_TOKEN_ARGUMENTS_SLOPPY = 8,
  SX_TOKEN_ARGUMENTS_STRICT = 9,
  SX_TOKEN_ARRAY = 10,
  SX_TOKEN_ARRAY_BINDING = 11,
  SX_TOKEN_ARROW = 12,
  SX_TOKEN_ASSIGN = 13,
  SX_TOKEN_AWAIT = 14,
  SX_TOKEN_BINDING = 15,
  SX_TOKEN_BIT_AND = 16,
  SX_TOKEN_BIT_AND_ASSIGN = 17,
  SX_TOKEN_BIT_NOT = 18,
  SX_TOKEN_BIT_OR = 19,
  SX_TOKEN_BIT_OR_ASSIGN = 20,
  SX_TOKEN_BIT_XOR = 21,
  SX_TOKEN_BIT_XOR_ASSIGN = 22,
  SX_TOKEN_BLOCK = 23,
  SX_TOKEN_BODY = 24,
  SX_TOKEN_BREAK = 25,
  SX_TOKEN_CALL = 26,
  SX_TOKEN_CASE = 27,
  SX_TOKEN_CATCH = 28,
  SX_TOKEN_CLASS = 29,
  SX_TOKEN_COALESCE = 30,
  SX_TOKEN_COALESCE_ASSIGN = 31,
  SX_TOKEN_COLON = 32,
  SX_TOKEN_COMMA = 33,
  SX_TOKEN_CONST = 34,
  SX_TOKEN_CONTINUE = 35,
  SX_TOKEN_CURRENT = 36,
  SX_TOKEN_DEBUGGER = 37,
  SX_TOKEN_DECREMENT = 38,
  SX_TOKEN_DEFAULT = 39,
  SX_TOKEN_DEFINE = 40,
  SX_TOKEN_DELEGATE = 41,
  SX_TOKEN_DELETE = 42,
  SX_TOKEN_DIVIDE = 43,
  SX_TOKEN_DIVIDE_ASSIGN = 44,
  SX_TOKEN_DO = 45,
  SX_TOKEN_DOT = 46,
  SX_TOKEN_ELISION = 47,
  SX_TOKEN_ELSE = 48,
  SX_TOKEN_ENUM = 49,
  SX_TOKEN_EOF = 50,
  SX_TOKEN_EQUAL = 51,
  SX_TOKEN_EVAL = 52,
  SX_TOKEN_EXPONENT = 53,
  SX_TOKEN_EXPONENT_ASSIGN = 54,
  SX_TOKEN_EXPORT = 55,
  SX_TOKEN_EXPRESSIONS = 56,
  SX_TOKEN_EXTENDS = 57,
  SX_TOKEN_FALSE = 58,
  SX_TOKEN_FINALLY = 59,
  SX_TOKEN_FOR = 60,
  SX_TOKEN_FOR_IN = 61,
  SX_TOKEN_FOR_OF = 62,
  SX_TOKEN_FUNCTION = 63,
  SX_TOKEN_GENERATOR = 64,
  SX_TOKEN_HOST = 65,
  SX_TOKEN_IDENTIFIER = 66,
  SX_TOKEN_IF = 67,
  SX_TOKEN_IMPLEMENTS = 68,
  SX_TOKEN_IMPORT = 69,
  SX_TOKEN_IN = 70,
  SX_TOKEN_INCLUDE = 71,
  SX_TOKEN_INCREMENT = 72,
  SX_TOKEN_INSTANCEOF = 73,
  SX_TOKEN_INTEGER = 74,
  SX_TOKEN_INTERFACE = 75,
  SX_TOKEN_ITEMS = 76,
  SX_TOKEN_LABEL = 77,
  SX_TOKEN_LEFT_BRACE = 78,
  SX_TOKEN_LEFT_BRACKET = 79,
  SX_TOKEN_LEFT_PARENTHESIS = 80,
  SX_TOKEN_LEFT_SHIFT = 81,
  SX_TOKEN_LEFT_SHIFT_ASSIGN = 82,
  SX_TOKEN_LESS = 83,
  SX_TOKEN_LESS_EQUAL = 84,
  SX_TOKEN_LET = 85,
  SX_TOKEN_MEMBER = 86,
  SX_TOKEN_MEMBER_AT = 87,
  SX_TOKEN_MINUS = 88,
  SX_TOKEN_MODULE = 89,
  SX_TOKEN_MODULO = 90,
  SX_TOKEN_MODULO_ASSIGN = 91,
  SX_TOKEN_MORE = 92,
  SX_TOKEN_MORE_EQUAL = 93,
  SX_TOKEN_MULTIPLY = 94,
  SX_TOKEN_MULTIPLY_ASSIGN = 95,
  SX_TOKEN_NEW = 96,
  SX_TOKEN_NOT = 97,
  SX_TOKEN_NOT_EQUAL = 98,
  SX_TOKEN_NULL = 99,
  SX_TOKEN_NUMBER = 100,
  SX_TOKEN_OBJECT = 101,
  SX_TOKEN_OBJECT_BINDING = 102,
  SX_TOKEN_OR = 103,
  SX_TOKEN_OR_ASSIGN = 104,
  SX_TOKEN_PACKAGE = 105,
  SX_TOKEN_PARAMS = 106,
  SX_TOKEN_PARAMS_BINDING = 107,
  SX_TOKEN_PLUS = 108,
  SX_TOKEN_PRIVATE = 109,
  SX_TOKEN_PRIVATE_FIELD = 110,
  SX_TOKEN_PROGRAM = 111,
  SX_TOKEN_PROPERTY = 112,
  SX_TOKEN_PROPERTY_AT = 113,
  SX_TOKEN_PROPERTY_BINDING = 114,
  SX_TOKEN_PROPERTY_BINDING_AT = 115,
  SX_TOKEN_PROTECTED = 116,
  SX_TOKEN_PUBLIC = 117,
  SX_TOKEN_QUESTION_MARK = 118,
  SX_TOKEN_REGEXP = 119,
  SX_TOKEN_REST_BINDING = 120,
  SX_TOKEN_RETURN = 121,
  SX_TOKEN_RIGHT_BRACE = 122,
  SX_TOKEN_RIGHT_BRACKET = 123,
  SX_TOKEN_RIGHT_PARENTHESIS = 124,
  SX_TOKEN_SEMICOLON = 125,
  SX_TOKEN_SHORT = 126,
  SX_TOKEN_SIGNED_RIGHT_SHIFT = 127,
  SX_TOKEN_SIGNED_RIGHT_SHIFT_ASSIGN = 128,
  SX_TOKEN_SKIP_BINDING = 129,
  SX_TOKEN_SPECIFIER = 130,
  SX_TOKEN_SPREAD = 131,
  SX_TOKEN_STATEMENT = 132,
  SX_TOKEN_STATEMENTS = 133,
  SX_TOKEN_STATIC = 134,
  SX_TOKEN_STRICT_EQUAL = 135,
  SX_TOKEN_STRICT_NOT_EQUAL = 136,
  SX_TOKEN_STRING = 137,
  SX_TOKEN_SUBTRACT = 138,
  SX_TOKEN_SUBTRACT_ASSIGN = 139,
  SX_TOKEN_SUPER = 140,
  SX_TOKEN_SWITCH = 141,
  SX_TOKEN_TARGET = 142,
  SX_TOKEN_TEMPLATE = 143,
  SX_TOKEN_TEMPLATE_HEAD = 144,
  SX_TOKEN_TEMPLATE_MIDDLE = 145,
  SX_TOKEN_TEMPLATE_TAIL = 146,
  SX_TOKEN_THIS = 147,
  SX_TOKEN_THROW = 148,
  SX_TOKEN_TRUE = 149,
  SX_TOKEN_TRY = 150,
  SX_TOKEN_TYPEOF = 151,
  SX_TOKEN_UNDEFINED = 152,
  SX_TOKEN_UNSIGNED_RIGHT_SHIFT = 153,
  SX_TOKEN_UNSIGNED_RIGHT_SHIFT_ASSIGN = 154,
  SX_TOKEN_VAR = 155,
  SX_TOKEN_VOID = 156,
  SX_TOKEN_CHAIN = 157,
  SX_TOKEN_WHILE = 158,
  SX_TOKEN_WITH = 159,
  SX_TOKEN_YIELD = 160,
  SX_TOKEN_COUNT = 161,
};

extern const char* const gxTokenNames[SX_TOKEN_COUNT];

// Class bits of gxTokenFlags.
enum : uint16_t {
  SX_TOKEN_BEGIN_STATEMENT = 0x0001,
  SX_TOKEN_BEGIN_EXPRESSION = 0x0002,
  SX_TOKEN_ASSIGN_EXPRESSION = 0x0004,
  SX_TOKEN_EQUAL_EXPRESSION = 0x0008,
  SX_TOKEN_RELATIONAL_EXPRESSION = 0x0010,
  SX_TOKEN_SHIFT_EXPRESSION = 0x0020,
  SX_TOKEN_ADDITIVE_EXPRESSION = 0x0040,
  SX_TOKEN_MULTIPLICATIVE_EXPRESSION = 0x0080,
  SX_TOKEN_EXPONENTIATION_EXPRESSION = 0x0100,
  SX_TOKEN_PREFIX_EXPRESSION = 0x0200,
  SX_TOKEN_POSTFIX_EXPRESSION = 0x0400,
  SX_TOKEN_END_STATEMENT = 0x0800,
  SX_TOKEN_REFERENCE_EXPRESSION = 0x2000,  // ends an operand: a following "/" divides
  SX_TOKEN_BEGIN_BINDING = 0x4000,
  SX_TOKEN_IDENTIFIER_NAME = 0x8000,
};

extern const std::array<uint16_t, SX_TOKEN_COUNT> gxTokenFlags;

// ---- Parse flags ------------------------------------------------------------

enum : uint32_t {
  SX_PARSE_HOST = 0x0001,
  SX_PARSE_DEBUG = 0x0002,
  SX_PARSE_EVAL = 0x0004,
  SX_PARSE_MODULE = 0x0008,
  SX_PARSE_STRICT = 0x0010,
  SX_PARSE_ARGUMENTS = 0x0020,
  SX_PARSE_ARROW = 0x0040,
  SX_PARSE_BASE = 0x0080,
  SX_PARSE_DERIVED = SX_EVAL_IN_DERIVED,
  SX_PARSE_FUNCTION = SX_EVAL_IN_FUNCTION,
  SX_PARSE_GENERATOR = 0x0400,
  SX_PARSE_SUPER = 0x10000,
  SX_PARSE_TARGET = 0x200000,  // an arrow inside a function: new.target is the function's
  SX_PARSE_HOME = 0x400000,  // super's properties are reached: methods, accessors, fields, static blocks
  SX_PARSE_STATIC_BLOCK = 0x1000000,  // inside a static block, arrows included: await is reserved
  SX_PARSE_FIELD = SX_EVAL_IN_FIELD,  // inside a field initializer, arrows included; also a function node's mark
  SX_PARSE_NOT_SIMPLE = 0x4000000,
  SX_PARSE_YIELD = 0x8000000,
  SX_PARSE_ASYNC = 0x20000000,
  // Line records for run-time reports, without the debugging directives
  // (line comments, source maps) that SX_PARSE_DEBUG reads.
  SX_PARSE_LINES = 0x80000000,
  // Copied from the parse flags into every node made.
  SX_PARSE_NODE_MASK = 0x40000410,
};

// Marks a function or class production receives from its caller; also
// node flags of function and member nodes.
constexpr uint32_t SX_MARK_BASE = 0x80;
constexpr uint32_t SX_MARK_DERIVED = 0x100;
constexpr uint32_t SX_MARK_GETTER = 0x800;
constexpr uint32_t SX_MARK_SETTER = 0x1000;
constexpr uint32_t SX_MARK_CONCISE = 0x2000;
constexpr uint32_t SX_MARK_SPREAD = 0x4000;
constexpr uint32_t SX_MARK_STATIC = 0x8000;
constexpr uint32_t SX_MARK_SUPER = 0x10000;
constexpr uint32_t SX_MARK_PRIVATE = 0x20000;
constexpr uint32_t SX_MARK_FIELD = 0x40;  // an assignment that defines an instance field
constexpr uint32_t SX_MARK_METHOD = SX_EVAL_IN_METHOD;
constexpr uint32_t SX_MARK_COMMA_AFTER = 0x1;  // a spread element of an array followed by ","
constexpr uint32_t SX_MARK_DECLARATOR = 0x4;  // a declarator's initialization: it leaves no completion value
constexpr uint32_t SX_MARK_BY_INDEX = 0x4;  // a spread of the default constructor's rest array: read by index
constexpr uint32_t SX_MARK_CHAIN_END = 0x8000000;
constexpr uint32_t SX_MARK_EXPRESSION = 0x10000000;
constexpr uint32_t SX_MARK_ASYNC = 0x20000000;
constexpr uint32_t SX_MARK_OPTIONAL = 0x40000000;  // also a for_of node after "for await"
constexpr uint32_t SX_MARK_NO_VALUE = 0x80000000;  // prefix ++ and --: the new value is the result
constexpr uint32_t SX_MARK_BARE = SX_MARK_NO_VALUE;  // a return without an expression

// Key IDs of the built-in names the parser tests (fixed by the key table).
constexpr uint16_t SX_PARSER_ID_DIRNAME = 224;
constexpr uint16_t SX_PARSER_ID_PROTO = 226;
constexpr uint16_t SX_PARSER_ID_DONE = 487;
constexpr uint16_t SX_PARSER_ID_NEXT = 805;
constexpr uint16_t SX_PARSER_ID_RAW = 925;
constexpr uint16_t SX_PARSER_ID_RETURN = 982;
constexpr uint16_t SX_PARSER_ID_THROW = 1149;
constexpr uint16_t SX_PARSER_ID_VALUE = 1216;
constexpr uint16_t SX_PARSER_ID_FILENAME = 225;
constexpr uint16_t SX_PARSER_ID_APPLY = 261;
constexpr uint16_t SX_PARSER_ID_ARGS = 265;
constexpr uint16_t SX_PARSER_ID_ARGUMENTS = 266;
constexpr uint16_t SX_PARSER_ID_AS = 268;
constexpr uint16_t SX_PARSER_ID_ASYNC = 272;
constexpr uint16_t SX_PARSER_ID_AWAIT = 287;
constexpr uint16_t SX_PARSER_ID_CONSTRUCTOR = 388;
constexpr uint16_t SX_PARSER_ID_DEFAULT = 454;
constexpr uint16_t SX_PARSER_ID_EVAL = 513;
constexpr uint16_t SX_PARSER_ID_EXPORTS = 520;
constexpr uint16_t SX_PARSER_ID_FROM = 556;
constexpr uint16_t SX_PARSER_ID_GET = 567;
constexpr uint16_t SX_PARSER_ID_ID = 664;
constexpr uint16_t SX_PARSER_ID_INCLUDE = 671;
constexpr uint16_t SX_PARSER_ID_LET = 743;
constexpr uint16_t SX_PARSER_ID_MODULE = 791;
constexpr uint16_t SX_PARSER_ID_OF = 823;
constexpr uint16_t SX_PARSER_ID_PROTOTYPE = 912;
constexpr uint16_t SX_PARSER_ID_SET = 1026;
constexpr uint16_t SX_PARSER_ID_TARGET = 1136;
constexpr uint16_t SX_PARSER_ID_UNDEFINED = 1197;
constexpr uint16_t SX_PARSER_ID_URI = 1210;
constexpr uint16_t SX_PARSER_ID_YIELD = 1243;

// Error codes kept in sxParser::error (only zero or not is ever tested).
enum : int32_t {
  SX_PARSER_MEMORY_ERROR = 1,
  SX_PARSER_CODING_ERROR = 2,
  SX_PARSER_SHAPE_ERROR = 2,  // a tree not of the shape the next step needs
  SX_PARSER_SYNTAX_ERROR = 3,
  SX_PARSER_EARLY_ERROR = 5,
};

// ---- Parser memory ----------------------------------------------------------

enum : int32_t {
  SX_PARSER_BLOCK_SIZE = 1048576,
  SX_PARSER_BUFFER_UNITS = SX_PARSER_BLOCK_SIZE / 2,
  SX_PARSER_MESSAGE_BYTES = 512,
  SX_INCLUDE_PATH_UNITS = 1024,
  // Deeper nesting is a syntax error rather than a native stack overflow.
  SX_PARSER_MAX_DEPTH = 1024,
  // Files included inside included files: a cycle ends here.
  SX_INCLUDE_MAX_DEPTH = 32,
};

struct sxParserChunk {  // the header of a block of parser memory
  sxParserChunk* next;
  int32_t size;  // of the block, header included
  int32_t used;  // bytes used, header included
};
static_assert(sizeof(sxParserChunk) == 16);

// Default blocks are carved from slabs aligned for huge pages, so a large
// compilation takes a fault per 2 MiB rather than per page of fresh memory.
struct sxParserSlab {
  sxParserSlab* next;
  void* allocation;  // what fxFree takes
  uint8_t* end;
};

struct sxTokenDescriptor;

// The header every node begins with; the kind's fields follow it.
struct sxNode {
  sxNode* next;
  const sxTokenDescriptor* description;
  uint16_t path;  // key ID of the source path; the ID of a symbol entry
  int32_t line;
  uint32_t flags;
};

// A string node's flag when its text held an escape.
enum : uint32_t { SX_NODE_ESCAPED = 0x10000000 };

struct sxParser {
  sxMachine* machine;
  sxUnit* buffer;
  sxParserChunk* chunks;
  sxParserSlab* slabs;
  uint8_t* slabFree;  // the next default block of the newest slab
  int64_t slabLeft;
  sxDtoa* dtoa;
  int32_t error;

  const sxUnit* text;
  int32_t length;
  int32_t offset;
  uint16_t module;
  uint16_t path;
  int32_t line;
  uint32_t flags;

  uint8_t directivePossible;
  uint8_t lineBreak;
  uint8_t escaped;
  uint8_t regexpAfterParen;
  uint8_t escapedLiteral;  // an escaped true, false, null or this: never a name
  uint8_t divisionAfterBrace;  // the "}" ending an object literal or function expression
  uint8_t defaultExported;
  uint8_t asyncPending;
  uint8_t noIn;
  uint8_t htmlComment;
  uint8_t programComment;
  uint8_t moduleComment;

  int32_t character;
  int32_t lookahead;
  int32_t lookaheadOffset;  // where lookahead was read, the length at the end
  int32_t yieldCount;  // yield and await expressions read in the current function,
  int32_t awaitCount;  // for the rules on parameters
  int32_t integer;
  double number;
  sxUnit* string;
  int32_t stringLength;
  sxUnit* rawString;
  int32_t rawLength;
  sxUnit* modifier;
  int32_t modifierLength;
  uint16_t className;
  uint16_t symbol;
  int16_t token;

  sxNode* top;
  int32_t nodeCount;
  int32_t hostCount;
  sxNode* firstHost;
  sxNode* lastHost;
  sxUnit* sourceMapURL;
  int32_t* sourceMapLines;
  int32_t sourceMapLineCount;  // generated lines the table covers
  int32_t includeDepth;  // included files being hoisted inside each other
  sxUnit* emptyString;
  int32_t depth;  // nesting of the recursive readers, bounded by SX_PARSER_MAX_DEPTH
  uint8_t tooDeep;  // the parse stopped at the depth bound
  int32_t underflows;  // times the generator counted the stack below 0
  // The variables of the tagged template sites, one block at the top of the
  // compiled text, so every closure of a function shares its sites.
  struct sxScope* siteScope;
  int32_t siteCount;
  struct sxPrivateScope* privateScope;  // of the innermost class being read
  sxSlot* environment;  // direct eval code's caller's, holding the private names it may use
  uint8_t privateNamesKnown;  // eval code: the environment (or none) holds them all
};

void fxInitializeParser(sxParser* parser, sxMachine* the);
void fxTerminateParser(sxParser* parser);
void* fxNewParserChunk(sxParser* parser, int32_t size);
void* fxNewParserChunkClear(sxParser* parser, int32_t size);
void fxDisposeParserChunks(sxParser* parser);
// Frees the blocks and slabs made since keepChunks and keepSlabs were the
// newest (null: all of them).
void fxReleaseParserChunks(sxParser* parser, sxParserChunk* keepChunks, sxParserSlab* keepSlabs);
sxUnit* fxNewParserString(sxParser* parser, const sxUnit* text, int32_t length);
uint16_t fxNewParserSymbol(sxParser* parser, const sxUnit* name, int table = 0);

int32_t fxPushNode(sxParser* parser, sxNode* node);
sxNode* fxPopNode(sxParser* parser);
void fxSwapNodes(sxParser* parser);
void fxPushNULL(sxParser* parser);
void fxPushSymbol(sxParser* parser, uint16_t symbol);

[[noreturn]] void fxThrowMemoryError(sxParser* parser);
[[noreturn]] void fxThrowCodingError(sxParser* parser, const char* text);
[[gnu::format(printf, 5, 6)]] void fxReportParserError(sxParser* parser, int32_t ignored, sxNode* node, int32_t code,
                                                       const char* format, ...);

// A name narrowed to bytes for messages: at most 63 bytes, the tail cut to
// "..."; the text lives in a thread-local buffer until the next call.
const char* fxTraceToBytes(const sxUnit* name);

// A file asked of the host through the module loader's rules (the compiler
// never opens one): its text, null when none came. The loader runs nothing
// meanwhile and never runs the file as a module.
const sxUnit* fxRequireParserText(sxParser* parser, const sxUnit* path, int32_t length, int32_t* textLength);
// Parses the file at path into the same parser: true when its tree is now
// top. Paths of 1024 units or more are refused.
bool fxIncludeScript(sxParser* parser, const sxUnit* path);

// ---- Tokenizer --------------------------------------------------------------

// Starts reading text: offset 0, line 1, no token, the first character read.
void fxOpenParserText(sxParser* parser, const sxUnit* text, int32_t length);
int32_t fxGetNextCharacter(sxParser* parser);
void fxGetNextToken(sxParser* parser);
void fxGetNextTokenTemplate(sxParser* parser);
void fxGetNextTokenJSON(sxParser* parser);
int fxIsHighSpace(int32_t unit);
int16_t fxReadKeyword(sxParser* parser, const sxUnit* text);
int32_t fxReadEncodedPoint(sxParser* parser);
int fxReadHexDigit(sxParser* parser, int32_t unit, uint32_t* accumulator);
int fxReadOctalDigit(sxParser* parser, int32_t unit, uint32_t* accumulator);
// The offset of the first code unit at or after at that is neither blank
// nor inside a comment, the length when there is none; lineBreak tells
// whether a line terminator was passed.
int32_t fxSkipBlanksAndComments(const sxParser* parser, int32_t at, bool* lineBreak);
// Whether a regular-expression literal's pattern is well formed.
bool fxCheckRegExpPattern(const sxUnit* pattern, int32_t length, bool unicode);

// ---- Parser -------------------------------------------------------------------

// Builds the tree of a whole text; its root is left in top.
void fxParserTree(sxParser* parser, const sxUnit* text, int32_t length, uint32_t flags);

// Statements and modules.
void fxProgram(sxParser* parser);
void fxModule(sxParser* parser);
void fxStatements(sxParser* parser);
void fxStatement(sxParser* parser, int inList);
void fxBlock(sxParser* parser);
void fxVariableStatement(sxParser* parser, int16_t kind);
void fxImport(sxParser* parser);
void fxExport(sxParser* parser);
// import or export specifiers; keywordLocal tells whether an export named a
// keyword as its local binding.
int32_t fxSpecifiers(sxParser* parser, bool import, bool* keywordLocal);
void fxMatchToken(sxParser* parser, int16_t token);
void fxSemicolon(sxParser* parser);
void fxMaybeSemicolon(sxParser* parser);

// Expressions.
void fxCommaExpression(sxParser* parser);
void fxAssignmentExpression(sxParser* parser);
void fxConditionalExpression(sxParser* parser);
void fxPrefixExpression(sxParser* parser);
void fxPostfixExpression(sxParser* parser);
void fxCallExpression(sxParser* parser);
void fxNewExpression(sxParser* parser);
void fxLiteralExpression(sxParser* parser);
void fxObjectExpression(sxParser* parser);
void fxArrayExpression(sxParser* parser);
void fxGroupExpression(sxParser* parser);
void fxTemplateExpression(sxParser* parser);
void fxParameters(sxParser* parser);
void fxPropertyName(sxParser* parser, int inClass, uint16_t* id, int16_t* kind, uint32_t* flags);
// The key part alone: a name, an index, a string, a number or "[" expression "]".
void fxPropertyKey(sxParser* parser, int inClass, uint16_t* id, int16_t* kind, uint32_t* flags);
void fxAwaitExpression(sxParser* parser);
void fxYieldExpression(sxParser* parser);
void fxCheckReference(sxParser* parser, int16_t operation);
// After "async" was read: decides between an async function or arrow and a
// reference to a variable named async.
void fxAsyncExpression(sxParser* parser, int32_t line);

// Functions, classes and bindings.
void fxFunctionExpression(sxParser* parser, int32_t line, uint16_t* name, uint32_t marks);
void fxGeneratorExpression(sxParser* parser, int32_t line, uint16_t* name, uint32_t marks);
void fxArrowExpression(sxParser* parser, uint32_t marks);
void fxClassExpression(sxParser* parser, int32_t line, uint16_t* name);
void fxParametersBinding(sxParser* parser);
void fxBinding(sxParser* parser, int16_t kind, int defaultAllowed);
void fxObjectBinding(sxParser* parser, int16_t kind);
void fxArrayBinding(sxParser* parser, int16_t kind);
void fxRestBinding(sxParser* parser, int16_t kind);
sxNode* fxParametersBindingFromExpressions(sxParser* parser, sxNode* node);
sxNode* fxBindingFromExpression(sxParser* parser, sxNode* node, int16_t kind);
sxNode* fxArrayBindingFromExpression(sxParser* parser, sxNode* node, int16_t kind);
sxNode* fxObjectBindingFromExpression(sxParser* parser, sxNode* node, int16_t kind);
void fxCheckStrictFunction(sxParser* parser, sxNode* function);
void fxCheckStrictBinding(sxParser* parser, sxNode* node);
void fxCheckStrictSymbol(sxParser* parser, uint16_t id);
// A "#name" read outside its declaration: checked against the private names
// of the enclosing classes once the outermost one ends.
void fxUsePrivateName(sxParser* parser, uint16_t id, int32_t line);
// Pushes the key of the private name id: an access to the binding of the
// name that the declaring class makes, marked private.
void fxPushPrivateKey(sxParser* parser, uint16_t id, int32_t line);

// Depth bound of the recursive readers: past it the parse stops with a
// syntax error instead of exhausting the native stack.
void fxEnterParser(sxParser* parser);
inline void fxLeaveParser(sxParser* parser) { parser->depth--; }
inline uint16_t fxTokenClass(const sxParser* parser) { return gxTokenFlags[size_t(parser->token)]; }
