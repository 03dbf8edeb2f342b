// JSON.parse and the native JSON reader: a tokenizer over UTF-16 text with
// an explicit length and a reader that builds objects and arrays straight on
// the machine's stack, calling the reviver for each object member as soon as
// it is read. Nesting is bounded by the machine's stack and a depth limit,
// so a deep text ends in an error, never in a native stack overflow.
#include <cmath>

#include "JSONText.h"
#include "Objects.h"

// The state of one parse.
struct sxJSONParser {
  // Borrowed from the caller and read by length, so it needs no terminator.
  const sxUnit* text;
  int32_t size;
  int32_t offset;
  sxSlot* reviver;
  int32_t integer;
  double number;
  // A stack cell that Analyze pushes. The text of a string token is left here and the next token
  // overwrites it, so a reader must push its own copy before reading on.
  sxSlot* string;
  int32_t token;
  // Objects and arrays open now, held to SX_JSON_MAX_DEPTH by EnterLevel.
  int32_t depth;
};

namespace {

enum : int32_t {
  kTokenNone = 0,
  kTokenColon = 1,
  kTokenComma = 2,
  kTokenEnd = 3,
  kTokenFalse = 4,
  kTokenInteger = 5,
  kTokenLeftBrace = 6,
  kTokenLeftBracket = 7,
  kTokenNull = 8,
  kTokenNumber = 9,
  kTokenRightBrace = 10,
  kTokenRightBracket = 11,
  kTokenString = 12,
  kTokenTrue = 13,
};

// Includes the terminator, so a number may have at most kNumberUnits - 1 units.
enum : int32_t { kNumberUnits = SX_TEXT_BUFFER_UNITS };

// Cells an object or array level needs on the stack beyond its values: the
// instance, a key, its copy for the reviver and a call block.
constexpr int64_t kLevelCells = 16;


[[noreturn]] void Fail(sxMachine* the, const char* message) {
  fxThrowMessage(the, nullptr, 0, SX_ERROR_SYNTAX, "%s", message);
}

// Past the end it gives 0, which no string, digit or word test accepts, so the scanners can look
// ahead without checking the size.
sxUnit At(sxJSONParser* parser, int32_t offset) { return offset < parser->size ? parser->text[offset] : 0; }

// Moves the offset only on a full match, so a failed try leaves the text in place for the next
// word. What follows is not looked at: "nullx" gives a null token, and the x fails at the next
// read.
bool Word(sxJSONParser* parser, const char16_t* word, int32_t length) {
  if (parser->size - parser->offset < length) return false;
  for (int32_t i = 0; i < length; i++)
    if (parser->text[parser->offset + i] != word[i]) return false;
  parser->offset += length;
  return true;
}

int HexDigit(sxUnit c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsDigit(sxUnit c) { return c >= '0' && c <= '9'; }

void ReadString(sxMachine* the, sxJSONParser* parser) {
  const char* bad = "invalid character in string";
  int32_t start = parser->offset + 1;
  int32_t at = start;
  int32_t count = 0;
  bool escaped = false;
  for (;;) {
    sxUnit c = At(parser, at);
    if (c == '"') break;
    // Raw control characters are refused here, and so is a text that ends before the quote, since
    // At gives 0 there.
    if (c < 0x20) Fail(the, bad);
    if (c == '\\') {
      escaped = true;
      sxUnit e = At(parser, at + 1);
      if (e == 'u') {
        for (int32_t k = 2; k < 6; k++)
          if (HexDigit(At(parser, at + k)) < 0) Fail(the, bad);
        at += 6;
      } else if (e == '"' || e == '/' || e == '\\' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
        at += 2;
      } else {
        Fail(the, bad);
      }
    } else {
      at++;
    }
    count++;
  }
  // The raw text is at least as long as the decoded one, so copying count
  // units from it stays inside it; escapes are then decoded over the copy.
  sxUnit* out = fxCopyString(the, parser->string, parser->text + start, count);
  if (escaped) {
    // Stops by count, not by the quote, and reads without bounds checks, as the first pass has
    // been over the same units.
    for (int32_t from = start, to = 0; to < count; to++) {
      sxUnit c = parser->text[from];
      if (c != '\\') {
        out[to] = c;
        from++;
        continue;
      }
      sxUnit e = parser->text[from + 1];
      from += 2;
      switch (e) {
        case 'b': out[to] = 0x08; break;
        case 'f': out[to] = 0x0C; break;
        case 'n': out[to] = 0x0A; break;
        case 'r': out[to] = 0x0D; break;
        case 't': out[to] = 0x09; break;
        case 'u': {
          sxUnit value = 0;
          // Each digit shifts the earlier ones up four bits: 0041 goes 0, 0, 4, 0x41.
          for (int32_t k = 0; k < 4; k++) value = sxUnit(value << 4 | HexDigit(parser->text[from + k]));
          out[to] = value;
          from += 4;
          break;
        }
        default: out[to] = e; break;
      }
    }
  }
  parser->token = kTokenString;
  parser->offset = at + 1;
}

// Walks the JSON number grammar first, so the conversion at the end is given only text that passed
// it. A digit must follow the minus sign, the point and the exponent mark with its sign, so "-",
// "1." and "1e" fail.
void ReadNumber(sxMachine* the, sxJSONParser* parser) {
  const char* bad = "invalid character in number";
  int32_t start = parser->offset;
  int32_t at = start;
  if (At(parser, at) == '-') at++;
  if (!IsDigit(At(parser, at))) Fail(the, bad);
  // A leading zero stands alone: in "01" the number ends after the 0, and the 1 is read as a
  // separate token that the caller rejects.
  if (At(parser, at) == '0')
    at++;
  else
    while (IsDigit(At(parser, at))) at++;
  if (At(parser, at) == '.') {
    at++;
    if (!IsDigit(At(parser, at))) Fail(the, bad);
    while (IsDigit(At(parser, at))) at++;
  }
  if (At(parser, at) == 'e' || At(parser, at) == 'E') {
    at++;
    if (At(parser, at) == '+' || At(parser, at) == '-') at++;
    if (!IsDigit(At(parser, at))) Fail(the, bad);
    while (IsDigit(At(parser, at))) at++;
  }
  int32_t length = at - start;
  if (length >= kNumberUnits) Fail(the, "number overflow");
  for (int32_t i = 0; i < length; i++) the->textBuffer[i] = parser->text[start + i];
  the->textBuffer[length] = 0;
  double number = fxStringToNumber(the->dtoa, the->textBuffer, length, 0);
  parser->number = number;
  parser->token = kTokenNumber;
  // The range test comes first, as casting a double outside int32_t is undefined. A whole value in
  // range becomes an integer token however it was written: 1e2 gives integer 100, while 1.5 and
  // 2147483648 stay numbers.
  if (number >= -2147483648.0 && number <= 2147483647.0) {
    parser->integer = int32_t(number);
    if (double(parser->integer) == number) parser->token = kTokenInteger;
  }
  parser->offset = at;
}

}  // namespace

void fxGetNextJSONToken(sxMachine* the, sxJSONParser* parser) {
  parser->integer = 0;
  parser->number = 0;
  parser->string->value.string.length = 0;
  parser->token = kTokenNone;
  while (parser->token == kTokenNone) {
    sxUnit c = At(parser, parser->offset);
    switch (c) {
      case 0: parser->token = kTokenEnd; break;
      case '\t':
      case '\n':
      case '\r':
      case ' ': parser->offset++; break;
      case ':': parser->token = kTokenColon, parser->offset++; break;
      case ',': parser->token = kTokenComma, parser->offset++; break;
      case '[': parser->token = kTokenLeftBracket, parser->offset++; break;
      case ']': parser->token = kTokenRightBracket, parser->offset++; break;
      case '{': parser->token = kTokenLeftBrace, parser->offset++; break;
      case '}': parser->token = kTokenRightBrace, parser->offset++; break;
      case '"': ReadString(the, parser); break;
      default:
        if (c == '-' || IsDigit(c))
          ReadNumber(the, parser);
        else if (Word(parser, u"false", 5))
          parser->token = kTokenFalse;
        else if (Word(parser, u"null", 4))
          parser->token = kTokenNull;
        else if (Word(parser, u"true", 4))
          parser->token = kTokenTrue;
        else
          Fail(the, "invalid character");
        break;
    }
  }
}

namespace {

// Both checks run before the level pushes anything. The object and array readers lower depth again
// once their closing mark is read.
void EnterLevel(sxMachine* the, sxJSONParser* parser) {
  if (parser->depth >= SX_JSON_MAX_DEPTH) fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "too deep");
  fxCheckStackRoom(the, kLevelCells);
  parser->depth++;
}

}  // namespace

// Leaves one value on the stack and the token after it in the parser. Scalars are pushed before
// the next token is fetched, because that call clears integer, number and string.
void fxParseJSONValue(sxMachine* the, sxJSONParser* parser) {
  switch (parser->token) {
    case kTokenFalse:
    case kTokenTrue:
      fxBoolean(the, fxPush(the), parser->token == kTokenTrue);
      fxGetNextJSONToken(the, parser);
      break;
    case kTokenInteger:
      fxInteger(the, fxPush(the), parser->integer);
      fxGetNextJSONToken(the, parser);
      break;
    case kTokenNumber:
      fxNumber(the, fxPush(the), parser->number);
      fxGetNextJSONToken(the, parser);
      break;
    case kTokenNull:
      fxNull(the, fxPush(the));
      fxGetNextJSONToken(the, parser);
      break;
    case kTokenString:
      fxPushSlot(the, parser->string);
      fxGetNextJSONToken(the, parser);
      break;
    case kTokenLeftBrace:
      fxParseJSONObject(the, parser);
      break;
    case kTokenLeftBracket:
      fxParseJSONArray(the, parser);
      break;
    case kTokenEnd:
      fxPushSlot(the, fxCell(the, SX_EMPTY_STRING_CELL));
      break;
    default:
      fxPush(the);
      Fail(the, "invalid value");
  }
}

void fxParseJSONObject(sxMachine* the, sxJSONParser* parser) {
  EnterLevel(the, parser);
  fxGetNextJSONToken(the, parser);
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* object = fxNewObjectInstance(the);
  while (parser->token != kTokenRightBrace) {
    if (parser->token != kTokenString) Fail(the, "missing name");
    fxPushSlot(the, parser->string);
    sxSlot* key = the->stack;
    // This second copy stays text for the reviver; fxAt turns the first into the ID and index
    // under which the value is stored.
    if (parser->reviver) fxPushSlot(the, parser->string);
    fxAt(the, object, key);
    fxGetNextJSONToken(the, parser);
    if (parser->token != kTokenColon) Fail(the, "missing :");
    fxGetNextJSONToken(the, parser);
    // A value must follow the colon. The value reader accepts the end of the text, so it is caught
    // here.
    if (parser->token == kTokenEnd) Fail(the, "missing }");
    fxParseJSONValue(the, parser);
    if (parser->reviver) {
      // The key copy and the value are the call's two arguments; its result
      // takes their place above the key.
      fxInteger(the, fxPush(the), 2);
      fxReference(the, fxPush(the), object);
      fxReference(the, fxPush(the), parser->reviver);
      fxPush(the);
      fxPush(the);
      fxRunCode(the);
    }
    // When the reviver returns undefined, nothing is stored for this member.
    if (the->stack->kind != SX_UNDEFINED_KIND) {
      sxSlot* cell = fxSetProperty(the, object, key->value.at.ID, key->value.at.index, nullptr, SX_OWN);
      if (cell) {
        // A key read twice overwrites, in an object a marking may have begun after.
        fxMarkBarrier(the, cell);
        cell->kind = the->stack->kind;
        cell->value = the->stack->value;
      }
    }
    // Drops the value and its key, so the object is on top again for the next member and for the
    // caller.
    the->stack += 2;
    if (parser->token != kTokenComma) break;
    fxGetNextJSONToken(the, parser);
  }
  if (parser->token != kTokenRightBrace) Fail(the, "missing }");
  fxGetNextJSONToken(the, parser);
  parser->depth--;
}

void fxParseJSONArray(sxMachine* the, sxJSONParser* parser) {
  EnterLevel(the, parser);
  fxGetNextJSONToken(the, parser);
  fxPushSlot(the, fxCell(the, SX_ARRAY_PROTOTYPE_CELL));
  sxSlot* array = fxNewArrayInstance(the);
  sxSlot* lengthCell = array->next->next;
  // The elements are linked after the length slot, so it is the first tail. Each append returns
  // the new tail, and no walk from the head is needed.
  sxSlot* tail = lengthCell;
  int32_t count = 0;
  while (parser->token != kTokenRightBracket) {
    // Tested at each turn, after the bracket and after a comma, as the value reader would accept
    // the end.
    if (parser->token == kTokenEnd) Fail(the, "missing ]");
    if (count == SX_MAX_ARRAY_LENGTH) fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "array overflow");
    fxParseJSONValue(the, parser);
    tail = fxNextSlotProperty(the, tail, the->stack, 0, 0);
    count++;
    fxPop(the);
    if (parser->token != kTokenComma) break;
    fxGetNextJSONToken(the, parser);
  }
  lengthCell->value.integer = count;
  fxCacheArray(the, array);
  if (parser->token != kTokenRightBracket) Fail(the, "missing ]");
  fxGetNextJSONToken(the, parser);
  parser->depth--;
}

namespace {

// Pushes the string cell, then the value; fails unless the text ends there.
void Analyze(sxMachine* the, sxJSONParser* parser) {
  // The parser's string points at this cell, so it must stay below everything the parse pushes. It
  // is dropped only with the value, hence the += 2 in both callers.
  fxPushSlot(the, fxCell(the, SX_EMPTY_STRING_CELL));
  parser->string = the->stack;
  fxGetNextJSONToken(the, parser);
  fxParseJSONValue(the, parser);
  if (parser->token != kTokenEnd) Fail(the, "missing EOF");
}

}  // namespace

void fx_JSON_parse(sxMachine* the) {
  if (fxArgCount(the) < 1) Fail(the, "no buffer");
  sxJSONParser parser = {};
  if (fxArgCount(the) >= 2) {
    sxSlot* reviver = fxArg(the, 1);
    if (reviver->kind == SX_REFERENCE_KIND) {
      sxSlot* instance = reviver->value.reference;
      if (fxIsKind(instance, SX_CALLBACK_KIND) || fxIsKind(instance, SX_CODE_KIND) ||
          fxIsKind(instance, SX_CODE_X_KIND))
        parser.reviver = instance;
    }
  }
  // Only strings are text: host carriers claim a length that script code
  // can set, so they are not read here.
  sxSlot* text = fxArg(the, 0);
  if (text->kind == SX_STRING_KIND || text->kind == SX_STRING_X_KIND) {
    parser.text = text->value.string.data;
    parser.size = text->value.string.length;
  }
  Analyze(the, &parser);
  sxSlot* result = the->frame + SX_FRAME_RESULT;
  result->kind = the->stack->kind;
  result->value = the->stack->value;
  the->stack += 2;
}

sxSlot* fxParseJSONString(sxMachine* the, const sxUnit* text, int32_t length) {
  sxJSONParser parser = {};
  parser.text = text;
  parser.size = text && length > 0 ? length : 0;
  Analyze(the, &parser);
  sxSlot* result = fxCell(the, SX_RESULT_CELL);
  result->kind = the->stack->kind;
  result->value = the->stack->value;
  the->stack += 2;
  // An object or array gives its instance; a string, number, boolean or null gives nullptr, though
  // the value itself stays in SX_RESULT_CELL until something else, such as fxJSONSerialize, writes
  // that cell.
  return result->kind == SX_REFERENCE_KIND ? result->value.reference : nullptr;
}
