// Test kit for widgets: the standard fonts from the build's run-time layout, a
// holder that lends a drawing context on a shared image and records what
// its widgets tell it, pixel reading and event records.
#pragma once
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>

#include "InputEvents.h"
#include "TempDir.h"
#include "WindowingKit.h"
#include "core/Literals.h"
#include "sys/Graphics.h"
#include "sys/Headless.h"
#include "widgets/View.h"
#include "widgets/Widget.h"

namespace kit {

// The window layer (headless on the test clock unless headless is false),
// the English texts and the standard fonts, once per test program.
inline void GrantFonts(bool headless = true) {
  static bool done = false;
  if (done) return;
  done = true;
  PrepareWindowing(headless);
  Literals.SetLanguage(31);
  Global.MakeOwnedResources();
  ASSERT_TRUE(GrantShippedFonts());
}

struct NOTE {
  WDGT* widget;
  unsigned id;
  unsigned code;
  VRNT value;
  void* data;
};

// A holder over a shared image of its own (the "port").
class HOLDER : public WDGT_HLDR {
public:
  SIMG shared;
  GRPH port;
  std::vector<NOTE> notes;
  int deployAnswer = 1;
  std::vector<unsigned> deploys;

  explicit HOLDER(int w = 400, int h = 300) {
    shared.Configure(w, h, 32, 0, 0);
    Fill(0x123456);
    port.Configure(shared);
  }
  void Fill(int rgb) {
    for (int y = 0; y < shared.height; ++y)
      for (int x = 0; x < shared.width; ++x) Put(x, y, rgb);
  }
  void Put(int x, int y, int rgb) {
    uint8_t* q = shared.Row(y) + 4 * x;
    q[0] = 255, q[1] = uint8_t(rgb >> 16), q[2] = uint8_t(rgb >> 8), q[3] = uint8_t(rgb);
  }
  int Pixel(int x, int y) const {
    const uint8_t* q = shared.Row(y) + 4 * x;
    return q[1] << 16 | q[2] << 8 | q[3];
  }
  // How many pixels of a rectangle have the colour.
  int Count(AREA a, int rgb) const {
    int n = 0;
    for (int y = a.top; y < a.bottom; ++y)
      for (int x = a.left; x < a.right; ++x) n += Pixel(x, y) == rgb;
    return n;
  }
  std::vector<unsigned> Codes() const {
    std::vector<unsigned> c;
    for (const NOTE& n : notes) c.push_back(n.code);
    return c;
  }
  int CountCode(unsigned code) const {
    int k = 0;
    for (const NOTE& n : notes) k += n.code == code;
    return k;
  }

  VIEW* LayWidgetView(WDGT*) override { return nullptr; }
  GRPH* LayWidgetPort(WDGT*, PAIR&, AREA&, unsigned) override { return &port; }
  int OnWidgetDeploy(WDGT*, AREA&, AREA, PAIR, WDGT*, unsigned flags) override {
    deploys.push_back(flags);
    return deployAnswer;
  }
  void OnWidgetNotify(WDGT* w, unsigned id, VRNT const& v, void* data, unsigned code) override {
    notes.push_back(NOTE{w, id, code, v, data});
  }
};

inline KYBD_EVNT Key(unsigned keyValue, unsigned modifiers = 0, char16_t ch = 0) {
  KYBD_EVNT k{};
  k.kind = EvntKeyPress;
  k.keyValue = keyValue;
  k.modifiers = modifiers;
  k.combined = (keyValue & 0xFFFF) | modifiers << 16;
  k.characters[0] = ch ? ch : (keyValue < 0x8000 ? char16_t(keyValue) : 0);
  k.count = k.characters[0] ? 1 : 0;
  return k;
}

inline CRSR_EVNT Pointer(unsigned short kind, int x, int y, unsigned button = 0, unsigned modifiers = 0) {
  return PointerEvent(kind, x, y, button, modifiers);
}

inline FCLZ_EVNT Focus(int in, unsigned cause) {
  FCLZ_EVNT e{uint16_t(in ? EvntFocusIn : EvntFocusOut), 0, nullptr, {0, 0, 0, 0, cause}};
  return e;
}

// A view showing one container: it routes focus and keys to it, and takes
// message 257 as the end of a round of the loop (the view stays open).
template <class C> class ContentView : public VIEW {
public:
  C content;
  void Distribute() override { content.SetArea(AREA(0, 0, size.x, size.y), 0); }
  void Render(AREA a) override { content.Render(a); }
  int OnMessage(MSSG_EVNT& m) override { return m.code == 257 ? 1 : VIEW::OnMessage(m); }
#define ROUTE(Handler, Record)      \
  int Handler(Record& e) override { \
    if (VIEW::Handler(e)) return 1; \
    return content.Handler(e);      \
  }
  ROUTE(OnFocusIn, FCLZ_EVNT)
  ROUTE(OnFocusOut, FCLZ_EVNT)
  ROUTE(OnKeyPress, KYBD_EVNT)
  ROUTE(OnKeyRelease, KYBD_EVNT)
#undef ROUTE
};

}  // namespace kit
