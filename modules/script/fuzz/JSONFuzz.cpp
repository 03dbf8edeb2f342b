// libFuzzer target over the JSON reader and writer and the date text
// reader: arbitrary text is read (each byte a code unit), and whatever
// reads is written back in the plain and dump modes; the plain text must
// read again and write back the same. As a date the text gives NaN or a
// whole number of milliseconds.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Date.h"
#include "JSONText.h"
#include "Script.h"

namespace {

sxMachine* Machine() {
  static sxMachine* the = fxCreateMachine(65536, 65536, 4096, 1024, 4096, 2048);
  return the;
}

// Runs step under a jump record; false when it threw.
template <typename F>
bool Guarded(sxMachine* the, F step) {
  sxJump jump;
  fxPushJump(the, &jump);
  if (_setjmp(jump.buffer) == 0) {
    step();
    the->firstJump = jump.previous;
    return true;
  }
  fxLandJump(the, &jump);
  return false;
}

std::vector<sxUnit> Units(const sxSlot* text) {
  return std::vector<sxUnit>(text->value.string.data, text->value.string.data + text->value.string.length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sxMachine* the = Machine();
  if (!the || size > 65536) return 0;
  std::vector<sxUnit> text(data, data + size);
  double time = fxParseDate(text.data(), int32_t(text.size()));
  if (!std::isnan(time) && time != std::trunc(time)) std::abort();
  sxSlot* stack = the->stack;
  std::vector<sxUnit> first, second;
  bool ok = Guarded(the, [&] {
    fxParseJSONString(the, text.data(), int32_t(text.size()));
    fxPushSlot(the, fxCell(the, SX_RESULT_CELL));
    sxSlot* value = the->stack;
    fxJSONSerialize(the, value, SX_JSON_DUMP_FLAG);
    first = Units(fxJSONSerialize(the, value, 0));
    fxPop(the);
  });
  if (ok) {
    // What was written reads again and writes back unchanged.
    bool again = Guarded(the, [&] {
      fxParseJSONString(the, first.data(), int32_t(first.size()));
      fxPushSlot(the, fxCell(the, SX_RESULT_CELL));
      second = Units(fxJSONSerialize(the, the->stack, 0));
      fxPop(the);
    });
    if (!again || first != second) std::abort();
  }
  if (the->stack != stack) std::abort();
  static unsigned inputs;
  if (++inputs % 64 == 0) fxCollectGarbage(the);
  return 0;
}
