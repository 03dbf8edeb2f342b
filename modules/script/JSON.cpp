// A small JSON reader on the parser record, building the same nodes as the
// script parser (objects of property_at members with string keys, arrays,
// literals); the source-map reader is its user.
#include "JSON.h"

namespace {

// The message goes through "%s", so a percent sign in it is not taken as a format. The callers go
// on after it, which is why the error paths below still keep the node count right.
void Report(sxParser* parser, const char* message) {
  fxReportParserError(parser, 0, nullptr, SX_PARSER_SYNTAX_ERROR, "%s", message);
}

}  // namespace

void fxJSONValue(sxParser* parser) {
  int32_t line = parser->line;
  switch (parser->token) {
    case SX_TOKEN_FALSE:
    case SX_TOKEN_NULL:
    case SX_TOKEN_TRUE:
      fxPushNodeStruct(parser, 0, parser->token, line);
      fxGetNextTokenJSON(parser);
      break;
    case SX_TOKEN_INTEGER:
      fxPushIntegerNode(parser, parser->integer, line);
      fxGetNextTokenJSON(parser);
      break;
    case SX_TOKEN_NUMBER:
      fxPushNumberNode(parser, line, parser->number);
      fxGetNextTokenJSON(parser);
      break;
    case SX_TOKEN_STRING:
      fxPushStringNode(parser, parser->stringLength, parser->string, line);
      fxGetNextTokenJSON(parser);
      break;
    case SX_TOKEN_LEFT_BRACE:
    case SX_TOKEN_LEFT_BRACKET:
      if (parser->depth >= SX_PARSER_MAX_DEPTH) {
        Report(parser, "too deep");
        // A null stands in for the value, so the call still leaves one node for the caller to
        // count.
        fxPushNULL(parser);
        break;
      }
      // Matched by the decrement after the call, so depth counts the containers open now and not
      // those read so far: [[],[]] reaches 2, not 3.
      parser->depth++;
      if (parser->token == SX_TOKEN_LEFT_BRACE)
        fxJSONObject(parser);
      else
        fxJSONArray(parser);
      parser->depth--;
      break;
    default:
      Report(parser, "invalid value");
      fxPushNULL(parser);
      break;
  }
}

void fxJSONObject(sxParser* parser) {
  int32_t line = parser->line;
  int32_t count = 0;
  fxGetNextTokenJSON(parser);
  while (parser->token != SX_TOKEN_RIGHT_BRACE && parser->token != SX_TOKEN_EOF) {
    if (parser->token != SX_TOKEN_STRING) {
      Report(parser, "missing name");
      break;
    }
    int32_t memberLine = parser->line;
    fxPushStringNode(parser, parser->stringLength, parser->string, memberLine);
    fxGetNextTokenJSON(parser);
    if (parser->token != SX_TOKEN_COLON) {
      Report(parser, "missing :");
      // The name has no value to pair with and count does not include it, so it must leave the
      // stack before the list is built.
      fxPopNode(parser);
      break;
    }
    fxGetNextTokenJSON(parser);
    fxJSONValue(parser);
    // Joins the name and the value just read into one node, so a member adds one to count whatever
    // its value holds.
    fxPushNodeStruct(parser, 2, SX_TOKEN_PROPERTY_AT, memberLine);
    count++;
    if (parser->token != SX_TOKEN_COMMA) break;
    fxGetNextTokenJSON(parser);
  }
  fxPushNodeList(parser, count);
  if (parser->token != SX_TOKEN_RIGHT_BRACE) Report(parser, "missing }");
  fxGetNextTokenJSON(parser);
  fxPushNodeStruct(parser, 1, SX_TOKEN_OBJECT, line);
}

void fxJSONArray(sxParser* parser) {
  int32_t line = parser->line;
  int32_t count = 0;
  fxGetNextTokenJSON(parser);
  while (parser->token != SX_TOKEN_RIGHT_BRACKET) {
    fxJSONValue(parser);
    count++;
    if (parser->token != SX_TOKEN_COMMA) break;
    fxGetNextTokenJSON(parser);
  }
  // Gathers the nodes counted by the loop into one list, which becomes the array node's single
  // child; [] gives a list of 0.
  fxPushNodeList(parser, count);
  if (parser->token != SX_TOKEN_RIGHT_BRACKET) Report(parser, "missing ]");
  fxGetNextTokenJSON(parser);
  fxPushNodeStruct(parser, 1, SX_TOKEN_ARRAY, line);
}
