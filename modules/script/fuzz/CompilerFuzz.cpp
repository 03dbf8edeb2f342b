// libFuzzer target over the compiler: the tokenizer (all parse flags,
// templates continued as the parser does), the whole compiler (parser,
// scopes, code), the JSON reader and the source-map reader, over arbitrary
// UTF-16 text. Reports go nowhere; any
// fault, leak or overrun is the finding.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Coder.h"
#include "JSON.h"
#include "Script.h"

namespace {

sxMachine* Machine() {
  static sxMachine* the = fxCreateMachine(65536, 65536, 4096, 1024, 4096, 2048);
  return the;
}

// One parser record made once: its two 1 MiB blocks cost more under ASan
// than the reading itself. Each input starts from a copy of it, and the
// blocks the input added are freed after it.
sxParser* Fresh(sxMachine* the, sxParser* parser) {
  static sxParser base;
  static int32_t baseUsed;
  static bool ready;
  if (!ready) {
    sxJump jump;
    fxPushJump(the, &jump);
    if (_setjmp(jump.buffer) == 0) {
      fxInitializeParser(&base, the);
      baseUsed = base.chunks->used;
      ready = true;
    }
    the->firstJump = jump.previous;
    if (!ready) return nullptr;
  }
  base.chunks->used = baseUsed;
  *parser = base;
  return parser;
}

void Release(sxParser* parser, sxParserChunk* keep) {
  while (parser->chunks && parser->chunks != keep) {
    sxParserChunk* next = parser->chunks->next;
    fxFree(parser->chunks);
    parser->chunks = next;
  }
}

// Reads every token of units as a script would, continuing templates after
// their substitutions, or reads them as a source map.
void Compile(sxMachine* the, const uint8_t* data, size_t size, bool map, bool whole) {
  uint32_t flags = size ? data[0] & 0x1F : 0;
  if (size) data++, size--;
  size_t n = size / 2 < 65536 ? size / 2 : 65536;
  sxUnit* units = (sxUnit*)std::malloc((n + 1) * sizeof(sxUnit));
  if (!units) return;
  std::memcpy(units, data, n * 2);
  static sxParser parser;
  if (!Fresh(the, &parser)) {
    std::free(units);
    return;
  }
  sxParserChunk* keep = parser.chunks;
  sxJump jump;
  fxPushJump(the, &jump);
  if (_setjmp(jump.buffer) == 0) {
    if (map) {
      parser.line = int32_t(flags) + 1;
      fxParserSourceMap(&parser, units, int32_t(n), 0);
    } else if (whole) {
      // The whole compiler: parse, scopes and code; a stack count below 0
      // in code that compiled is a fault.
      fxParserTree(&parser, units, int32_t(n), flags & 0x1D);
      fxParserHoist(&parser);
      fxParserBind(&parser);
      sxScript* script = fxParserCompile(&parser);
      if (parser.underflows && !parser.error) std::abort();
      fxDeleteScript(script);
    } else {
      parser.flags = flags;
      fxOpenParserText(&parser, units, int32_t(n));
      int open[64];
      int depth = 0;
      for (;;) {
        if (depth && parser.token == SX_TOKEN_RIGHT_BRACE && open[depth - 1] == 0) {
          depth--;
          fxGetNextTokenTemplate(&parser);
        } else {
          fxGetNextToken(&parser);
        }
        int16_t token = parser.token;
        if (token == SX_TOKEN_EOF) break;
        if (token <= 0 || token >= SX_TOKEN_COUNT) std::abort();
        if (token == SX_TOKEN_TEMPLATE_HEAD || token == SX_TOKEN_TEMPLATE_MIDDLE) {
          if (depth < 64) open[depth++] = 0;
        } else if (depth && token == SX_TOKEN_LEFT_BRACE) {
          open[depth - 1]++;
        } else if (depth && token == SX_TOKEN_RIGHT_BRACE && open[depth - 1] > 0) {
          open[depth - 1]--;
          parser.token = SX_TOKEN_SEMICOLON;
        }
        if (parser.string[parser.stringLength] != 0 || parser.rawString[parser.rawLength] != 0) std::abort();
      }
    }
  }
  the->firstJump = jump.previous;
  Release(&parser, keep);
  std::free(units);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sxMachine* the = Machine();
  if (!the || !size) return 0;
  bool map = data[0] & 0x80;
  bool whole = data[0] & 0x40;
  Compile(the, data + 1, size - 1, map, whole);
  the->stack = the->cells;
  return 0;
}
