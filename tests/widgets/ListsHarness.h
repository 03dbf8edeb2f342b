// A recording widget holder for the list, menu and grid tests: it lends a
// 32-bit pixmap as the port, opens satellites on request and keeps every
// notification and update request it gets. PrepareToolkit grants the
// standard fonts from the shipped fonts and loads the English interface texts.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Toolkit.h"

using NOTE = HOLDER_NOTE<void*>;

class TEST_HLDR : public PIXMAP_HLDR<void*> {
public:
  std::vector<unsigned> updates;
  std::vector<unsigned> deploys;  // the flags of every OnWidgetDeploy
  int deployAnswer = 1;
  AREA lastDeploy;

  explicit TEST_HLDR(int w = 400, int h = 300) : PIXMAP_HLDR(w, h) {}
  int OnWidgetDeploy(WDGT*, AREA& area, AREA, PAIR, WDGT*, unsigned flags) override {
    deploys.push_back(flags);
    lastDeploy = area;
    return (flags & 1) ? deployAnswer : 1;
  }
  void OnWidgetUpdate(WDGT*, VRNT const&, unsigned code) override { updates.push_back(code); }

  std::vector<unsigned> Codes() const {
    std::vector<unsigned> c;
    for (const NOTE& n : notes) c.push_back(n.code);
    return c;
  }
};

inline CRSR_EVNT Pointer(uint16_t kind, int x, int y, unsigned button = 1, unsigned modifiers = 0, int twice = 0) {
  CRSR_EVNT c;
  std::memset(&c, 0, sizeof c);
  c.kind = kind;
  c.button = button;
  c.x = x;
  c.y = y;
  c.modifiers = modifiers;
  c.doubleClick = uint8_t(twice);
  return c;
}

inline MSSG_EVNT Message(unsigned code, long data1 = 0) {
  MSSG_EVNT m;
  std::memset(&m, 0, sizeof m);
  m.kind = EvntMessage;
  m.code = code;
  m.data1 = data1;
  return m;
}

inline std::u16string Str(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }
inline std::u16string Str(const TEXT<char16_t>& t) { return std::u16string(t.data, size_t(t.count)); }
