// Source maps: the map's JSON is checked member by member, and its mappings
// become one authored line per generated line.
#include "JSON.h"

namespace {

// Gives the six-bit value of a character: 'a' is 26, '9' is 61, '/' is 63. Since 'A' is 0, a
// foreign character needs -1 to be told apart.
int Base64Digit(sxUnit c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool IsKey(const sxStringNode* key, const sxUnit* name) { return fxstrcmp(key->value, name) == 0; }

}  // namespace

// Decodes one number and moves the cursor past it. Each digit carries five bits, lowest group
// first, and bit 32 says that another follows. For "gB", 32 adds nothing and continues, then 1 is
// added at shift 5: the result is 32 and the value 16.
int32_t fxSourceMapValue(sxParser* parser, const sxUnit** cursor) {
  uint64_t result = 0;
  int shift = 0;
  int digit = 0;
  bool overflow = false;
  for (;;) {
    sxUnit c = **cursor;
    if (c == 0) break;
    (*cursor)++;
    int value = Base64Digit(c);
    if (value < 0)
      fxReportParserError(parser, 0, nullptr, SX_PARSER_SYNTAX_ERROR, "source map: unexpected character");
    else
      digit = value;
    uint64_t bits = uint64_t(digit & 31);
    // Shifts go in fives, so nonzero bits at 35 or more lie past 32 bits; an excess from shift 30
    // is caught by the comparison after the loop. The test against 64 keeps the shift itself
    // defined.
    if (bits && shift >= 32) overflow = true;
    if (shift < 64) result += bits << shift;
    shift += 5;
    if (!(digit & 32)) break;
  }
  // Values beyond 32 bits are refused rather than wrapped.
  if (overflow || result > 0xFFFFFFFFull) {
    fxReportParserError(parser, 0, nullptr, SX_PARSER_SYNTAX_ERROR, "source map: value too large");
    return 0;
  }
  // Bit 0 is the sign and the rest the magnitude: 2 decodes to 1 and 3 to -1.
  uint32_t magnitude = uint32_t(result >> 1);
  return (result & 1) ? int32_t(0u - magnitude) : int32_t(magnitude);
}

void fxSourceMapLines(sxParser* parser, const sxUnit* mappings) {
  // Running values wrap as unsigned: a hostile map cannot overflow them.
  uint32_t fields[5] = {0, 0, 0, 0, 0};
  int32_t lineCount = parser->line;
  int32_t generated = 0;
  int count = 0;
  auto endSegment = [&]() {
    // A segment with fewer than four values has no authored line. The bound keeps extra generated
    // lines out of the table, and a later segment on the same line overwrites an earlier one.
    if (count >= 4 && generated < lineCount) parser->sourceMapLines[generated + 1] = int32_t(fields[2] + 1);
    count = 0;
  };
  const sxUnit* cursor = mappings;
  while (*cursor) {
    if (*cursor == ';') {
      cursor++;
      endSegment();
      generated++;
      // Field 0 restarts on each generated line; the other fields run on through the whole text.
      fields[0] = 0;
    } else if (*cursor == ',') {
      cursor++;
      endSegment();
    } else {
      int32_t value = fxSourceMapValue(parser, &cursor);
      if (count < 5) fields[count] += uint32_t(value);
      count++;
    }
  }
  endSegment();
}

void fxParserSourceMap(sxParser* parser, const sxUnit* text, int32_t length, uint32_t flags) {
  // On entry the line counter holds the number of generated lines. It must be saved, since reading
  // the JSON restarts it at 1.
  int32_t line = parser->line;
  sxNode* top = parser->top;
  int32_t nodeCount = parser->nodeCount;
  parser->text = text;
  parser->length = length;
  parser->offset = 0;
  parser->line = 1;
  parser->flags = flags;
  parser->top = nullptr;
  parser->nodeCount = 0;
  parser->token = 0;
  fxGetNextCharacter(parser);
  fxGetNextTokenJSON(parser);
  fxJSONValue(parser);
  if (parser->error) fxThrowCodingError(parser, "source map: syntax error");
  // Taken before top is restored, or the JSON tree would be lost.
  sxNode* value = parser->top;
  parser->line = line;
  parser->top = top;
  parser->nodeCount = nodeCount;

  if (fxNodeKind(value) != SX_TOKEN_OBJECT) fxThrowCodingError(parser, "source map: no object");
  sxNodeList* members = ((sxItemsNode*)value)->items;
  if (!members) fxThrowCodingError(parser, "source map: no properties");
  int32_t version = -1;
  bool versionFound = false;
  const sxUnit* source = nullptr;
  const sxUnit* mappings = nullptr;
  // Unknown members are skipped, and a repeated one replaces the earlier value.
  for (sxNode* member = members->first; member; member = member->next) {
    if (fxNodeKind(member) != SX_TOKEN_PROPERTY_AT) fxThrowCodingError(parser, "source map: no property");
    sxPairNode* pair = (sxPairNode*)member;
    if (fxNodeKind(pair->key) != SX_TOKEN_STRING) fxThrowCodingError(parser, "source map: no property name");
    const sxStringNode* key = (const sxStringNode*)pair->key;
    if (IsKey(key, u"version")) {
      if (fxNodeKind(pair->value) != SX_TOKEN_INTEGER)
        fxThrowCodingError(parser, "source map: version is not an integer");
      version = ((sxIntegerNode*)pair->value)->value;
      versionFound = true;
    } else if (IsKey(key, u"sources")) {
      if (fxNodeKind(pair->value) != SX_TOKEN_ARRAY) fxThrowCodingError(parser, "source map: sources is not an array");
      sxNodeList* items = ((sxItemsNode*)pair->value)->items;
      sxNode* first = items ? items->first : nullptr;
      if (fxNodeKind(first) != SX_TOKEN_STRING) fxThrowCodingError(parser, "source map: sources[0] is not a string");
      source = ((sxStringNode*)first)->value;
    } else if (IsKey(key, u"mappings")) {
      if (fxNodeKind(pair->value) != SX_TOKEN_STRING) fxThrowCodingError(parser, "source map: mappings is not a string");
      mappings = ((sxStringNode*)pair->value)->value;
    }
  }
  if (!versionFound || version != 3) fxThrowCodingError(parser, "source map: version is not 3");
  if (!source) fxThrowCodingError(parser, "source map: no source");
  if (!mappings) fxThrowCodingError(parser, "source map: no mappings");
  // Keeps (line + 1) * 4 within int32 for the allocation below.
  if (line < 0 || line >= INT32_MAX / 4 - 1) fxThrowCodingError(parser, "source map: too many lines");
  parser->sourceMapLines = (int32_t*)fxNewParserChunkClear(parser, (line + 1) * int32_t(sizeof(int32_t)));
  parser->sourceMapLineCount = line;
  fxSourceMapLines(parser, mappings);
  if (parser->error) fxThrowCodingError(parser, "source map: mapping error");
  parser->path = fxNewParserSymbol(parser, source);
}
