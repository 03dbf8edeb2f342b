// Test kit for the chooser dialogs: a holder that lends a 32-bit pixmap as
// the port and records what it is told, the shipped fonts and the English
// interface texts, and event records.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Toolkit.h"

namespace chooser {

using NOTE = HOLDER_NOTE<unsigned long>;

class HOLDER : public PIXMAP_HLDR<unsigned long> {
public:
  explicit HOLDER(int w = 700, int h = 520) : PIXMAP_HLDR(w, h) {}
  int OnWidgetDeploy(WDGT*, AREA&, AREA, PAIR, WDGT*, unsigned) override { return 0; }
  int CountColour(AREA a, unsigned rgb) const {
    int n = 0;
    for (int y = a.top; y < a.bottom; ++y)
      for (int x = a.left; x < a.right; ++x) n += Pixel(x, y) == rgb;
    return n;
  }
};

using ::Focus;
using ::Key;
using ::PrepareToolkit;

inline CRSR_EVNT Pointer(uint16_t kind, int x, int y, unsigned button = 1, int twice = 0) {
  CRSR_EVNT c;
  std::memset(&c, 0, sizeof c);
  c.kind = kind;
  c.button = button;
  c.x = x;
  c.y = y;
  c.modifiers = button == 3 ? ModRight : ModLeft;
  c.doubleClick = uint8_t(twice);
  return c;
}

inline std::u16string Units(const TEXT<char16_t>& t) { return std::u16string(t.data, size_t(t.count)); }

}  // namespace chooser
