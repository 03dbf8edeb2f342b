// The compiler's JSON reader (used for source maps) and the source-map
// reader that turns a map's mappings into a table of authored lines.
#pragma once
#include "SyntaxTree.h"

// Reads one value at the current token, leaves its node on the node stack
// and reads the token after it.
void fxJSONValue(sxParser* parser);
void fxJSONObject(sxParser* parser);
void fxJSONArray(sxParser* parser);

// Reads a source map's text into the line table and the source path; any
// fault of the map is a coding error.
void fxParserSourceMap(sxParser* parser, const sxUnit* text, int32_t length, uint32_t flags);
void fxSourceMapLines(sxParser* parser, const sxUnit* mappings);
// One Base64 variable-length quantity at *cursor, which moves past it.
int32_t fxSourceMapValue(sxParser* parser, const sxUnit** cursor);
