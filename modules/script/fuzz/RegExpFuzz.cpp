// libFuzzer target: random patterns and flags compiled by the RegExp
// constructor and run over random subjects through exec, replace with a
// template, split and match. Any failure must be a thrown error, never a
// fault; catastrophic patterns end at the match limits.
#include <cstdint>
#include <cstring>

#include "Objects.h"

namespace {

enum : uint16_t { kIDExec = 516, kIDSymbolMatch = 6, kIDSymbolReplace = 8, kIDSymbolSplit = 11 };

sxMachine* Machine() {
  static sxMachine* the = fxCreateMachine(1 << 17, 1 << 17, 1 << 13, 1 << 12, 4096, 2048);
  return the;
}

// Bytes below 0x80 stand for themselves; the others pick units that probe
// the edges: U+0000, surrogates, case pairs, the last unit.
sxUnit UnitOf(uint8_t byte) {
  static const sxUnit kWide[] = {0x0000, 0xD800, 0xDC00, 0x0130, 0x0131, 0x017F, 0x212A, 0xFFFF, 0x2028, 0x00DF};
  return byte < 0x80 ? sxUnit(byte) : kWide[byte % (sizeof kWide / sizeof kWide[0])];
}

void PushUnits(sxMachine* the, const uint8_t* data, size_t size) {
  sxSlot* cell = fxPush(the);
  sxUnit units[512];
  size_t n = size < 512 ? size : 512;
  for (size_t i = 0; i < n; i++) units[i] = UnitOf(data[i]);
  fxCopyString(the, cell, units, int32_t(n));
}

sxSlot* Method(sxMachine* the, uint16_t ID) {
  sxSlot* property = fxGetProperty(the, fxCell(the, SX_REGEXP_PROTOTYPE_CELL)->value.reference, ID, -1, SX_OWN);
  return property && property->kind == SX_REFERENCE_KIND ? property->value.reference : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sxMachine* the = Machine();
  if (!the || size < 2) return 0;
  uint8_t mask = data[0];
  size_t patternSize = data[1] % (size - 1);
  data += 2, size -= 2;
  if (patternSize > size) patternSize = size;
  static const char kLetters[] = "dgimsuyx";
  char flags[9];
  size_t n = 0;
  for (int bit = 0; bit < 8; bit++)
    if (mask & (1 << bit)) flags[n++] = kLetters[bit];
  flags[n] = 0;

  sxJump jump;
  fxPushJump(the, &jump);
  if (_setjmp(jump.buffer) == 0) {
    fxBeginHost(the);
    PushUnits(the, data, patternSize);
    sxSlot* pattern = the->stack;
    fxCopyStringFromBytes(the, fxPush(the), flags);
    PushUnits(the, data + patternSize, size - patternSize);
    sxSlot* subject = the->stack;
    fxCopyStringFromBytes(the, fxPush(the), "<$1|$&|$`|$'|$$|$12>");
    sxSlot* replacement = the->stack;
    sxSlot* regexp = fxPush(the);
    sxSlot arguments[2] = {*pattern, pattern[-1]};
    if (fxCallFunction(the, fxCell(the, SX_REGEXP_CELL)->value.reference, nullptr, 2, arguments, regexp) &&
        regexp->kind == SX_REFERENCE_KIND) {
      sxSlot* instance = regexp->value.reference;
      sxSlot* out = fxPush(the);
      sxSlot pair[2] = {*subject, *replacement};
      // A global expression goes round: exec from lastIndex several times.
      for (int i = 0; i < 4; i++) fxCallFunction(the, Method(the, kIDExec), instance, 1, subject, out);
      fxCallFunction(the, Method(the, kIDSymbolReplace), instance, 2, pair, out);
      fxCallFunction(the, Method(the, kIDSymbolSplit), instance, 1, subject, out);
      fxCallFunction(the, Method(the, kIDSymbolMatch), instance, 1, subject, out);
    }
    fxEndHost(the);
    the->firstJump = jump.previous;
  } else {
    the->firstJump = jump.previous;
  }
  the->stack = the->cells;
  the->frame = nullptr;
  static unsigned runs = 0;
  if (++runs % 64 == 0) fxCollectGarbage(the);
  return 0;
}
