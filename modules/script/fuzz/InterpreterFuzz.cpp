// libFuzzer target over the interpreter: script text compiled and run to its
// end under the run limits, on a clock that moves with the number of its
// reads, so that endless loops, recursion and calls end by the deadline
// whatever the machine's speed. An input whose first byte is 1 is read as
// token soup (each later byte picks a token), so most inputs get past the
// parser; any other input is the script's UTF-8 text. Any fault, leak or
// overrun is the finding; thrown errors are expected.
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "Script.h"

namespace {

enum : long {
  kTickUnits = 64,       // clock units in one tick of the fuzz clock
  kLoopUnits = 64,       // a read from the frame of the last read: a loop's back edges
  kSecondsPerInput = 2,  // the deadline of each input, in ticks
};

// The engine reads the clock once per 65,536 returns and back edges, and at
// the end of each activation; a read from the same frame as the last one (a
// loop) moves the clock a whole tick, any other one unit, so that both
// recursion and loops end soon.
long gUnits = 0;
sxSlot* gLastFrame = nullptr;
time_t FuzzClock(sxMachine* the) {
  gUnits += the->frame == gLastFrame ? kLoopUnits : 1;
  gLastFrame = the->frame;
  return time_t(gUnits / kTickUnits);
}

void Interleave(sxMachine* the) { the->interleaveTime = FuzzClock(the) + 1; }

// Every throw moves the clock one unit: a throw costs far more than a back
// edge, so a loop that throws on each turn ends at its first clock read.
void CountThrow(sxMachine*, int32_t, const char*) { ++gUnits; }

const char* const kTokens[] = {
    "var ", "let ", "const ", "function ", "f", "g", "x", "y", "o", "a", "(", ")", "{", "}", "[", "]",
    ";", ",", "=", "+", "-", "*", "/", "%", "<", ">", "==", "===", "!", "&&", "||", "?", ":", ".",
    "=>", "0", "1", "-1", "2147483647", "1e308", "0.5", "'s'", "'\\u0100'", "null", "undefined",
    "true", "NaN", "return ", "if ", "else ", "for ", "while ", "do ", "break;", "continue;", "try ",
    "catch (e) ", "finally ", "throw ", "new ", "this", "class ", "extends ", "super", "yield ",
    "function* ", "typeof ", "delete ", " in ", " of ", " instanceof ", "length", "push", "pop",
    "sort", "join", "flat", "splice", "slice", "map", "concat", "copyWithin", "toSpliced", "fill",
    "Array", "Error", "Function", "apply", "call", "bind", "arguments", "eval", "with ", "get ", "set ",
    "static ", "#p", "...", "\n", " ", "next", "return", "prototype", "constructor", "`t${", "}`",
    "++", "--", "+=", "**", "<<", ">>>", "&", "|", "^", "~", "void ", "switch ", "case ", "default:",
    "label:", "$262", "gc", "evalScript",
};
constexpr size_t kTokenCount = sizeof kTokens / sizeof kTokens[0];

std::u16string Text(const uint8_t* data, size_t size) {
  std::u16string out;
  if (size && data[0] == 1) {
    for (size_t i = 1; i < size; i++)
      for (const char* p = kTokens[data[i] % kTokenCount]; *p; p++) out += char16_t(*p);
    return out;
  }
  // UTF-8, a byte that begins no well-formed sequence standing for itself.
  for (size_t i = 0; i < size;) {
    uint8_t c = data[i];
    unsigned extra = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
    uint32_t cp = c & (0x3F >> extra);
    bool good = extra && i + extra < size;
    for (unsigned k = 1; good && k <= extra; k++) {
      if ((data[i + k] & 0xC0) != 0x80) good = false;
      cp = cp << 6 | (data[i + k] & 0x3F);
    }
    if (!good) {
      out += char16_t(c);
      i++;
      continue;
    }
    i += extra + 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::u16string text = Text(data, size);
  // A fresh machine per input: one input's globals never reach the next.
  sxMachine* the = fxCreateMachine(1 << 16, 1 << 16, 1 << 12, 1 << 12, 1 << 12, 1 << 11);
  if (!the) return 0;
  gUnits = 0;
  gLastFrame = nullptr;
  the->readClock = FuzzClock;
  the->interleaveEvents = Interleave;
  the->showDiagnostics = CountThrow;
  the->deadline = kSecondsPerInput;
  the->interleaveTime = 1;
  sxSlot result{};
  fxExecuteScript(the, (const sxUnit*)text.c_str(), int32_t(text.size()), 0, &result);
  fxDeleteMachine(the);
  return 0;
}
