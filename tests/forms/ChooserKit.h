// Test kit for the chooser dialogs: a holder that lends a 32-bit pixmap as
// the port and records what it is told, the shipped fonts and the English
// interface texts, and event records.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TempDir.h"
#include "core/Literals.h"
#include "imaging/Pixmap.h"
#include "sys/Graphics.h"
#include "widgets/Globals.h"
#include "widgets/Widget.h"

namespace chooser {

struct NOTE {
  WDGT* widget;
  unsigned id;
  unsigned code;
  VRNT value;
  unsigned long data;
};

class HOLDER : public WDGT_HLDR {
public:
  PXMP canvas;
  GRPH port;
  std::vector<NOTE> notes;

  explicit HOLDER(int w = 700, int h = 520) {
    canvas.Configure(w, h, 32, 0, 0);
    std::memset(canvas.raster, 0xFF, size_t(canvas.rasterSize));
    port.Configure(canvas);
  }
  GRPH* LayWidgetPort(WDGT*, PAIR&, AREA& clip, unsigned) override {
    clip = AREA(canvas.width, canvas.height);
    return &port;
  }
  int OnWidgetDeploy(WDGT*, AREA&, AREA, PAIR, WDGT*, unsigned) override { return 0; }
  void OnWidgetNotify(WDGT* w, unsigned id, VRNT const& value, void* data, unsigned code) override {
    NOTE n{w, id, code, VRNT(), (unsigned long)data};
    n.value = value;
    notes.push_back(n);
  }
  int Count(unsigned code) const {
    int k = 0;
    for (const NOTE& n : notes) k += n.code == code;
    return k;
  }
  const NOTE* Last(unsigned code) const {
    for (size_t i = notes.size(); i-- > 0;)
      if (notes[i].code == code) return &notes[i];
    return nullptr;
  }
  unsigned Pixel(int x, int y) const {
    const uint8_t* q = canvas.Row(y) + x * 4;
    return unsigned(q[1]) << 16 | unsigned(q[2]) << 8 | q[3];
  }
  int CountColour(AREA a, unsigned rgb) const {
    int n = 0;
    for (int y = a.top; y < a.bottom; ++y)
      for (int x = a.left; x < a.right; ++x) n += Pixel(x, y) == rgb;
    return n;
  }
};

// The shipped fonts and the English interface texts, once per test program.
inline void PrepareToolkit() {
  static bool done = false;
  static TempDir* dir = nullptr;
  if (done) return;
  done = true;
  Literals.SetLanguage(31);
  dir = new TempDir();
  std::string source = __FILE__;
  source.resize(source.rfind("/tests/"));
  std::string command = "bash '" + source + "/tools/layout-runtime.sh' '" + dir->path() + "' '" + source + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return;
  static std::u16string folder = dir->file16("fnt/");
  Global.fontEngine.shippedFolder = folder.c_str();
  if (Global.fontEngine.Configure() != 1) return;
  Global.GrantStandardFonts();
}

inline KYBD_EVNT Key(unsigned value, unsigned modifiers = 0) {
  KYBD_EVNT k;
  std::memset(&k, 0, sizeof k);
  k.kind = EvntKeyPress;
  k.modifiers = modifiers;
  k.keyValue = value;
  k.combined = value | modifiers << 16;
  if (value < 0x8000) {
    k.characters[0] = uint16_t(value);
    k.count = 1;
  }
  return k;
}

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

inline FCLZ_EVNT Focus(int in, unsigned cause = 0) {
  FCLZ_EVNT e;
  std::memset(&e, 0, sizeof e);
  e.kind = uint16_t(in ? EvntFocusIn : EvntFocusOut);
  e.words[4] = cause;
  return e;
}

inline std::u16string Units(const TEXT<char16_t>& t) { return std::u16string(t.data, size_t(t.count)); }

}  // namespace chooser
