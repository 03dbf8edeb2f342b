// A recording widget holder for the list, menu and grid tests: it lends a
// 32-bit pixmap as the port, opens satellites on request and keeps every
// notification and update request it gets. PrepareToolkit grants the
// standard fonts from the shipped fonts and loads the English interface texts.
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

struct NOTE {
  WDGT* widget;
  unsigned id;
  unsigned code;
  VRNT value;
  void* data;
};

class TEST_HLDR : public WDGT_HLDR {
public:
  PXMP canvas;
  GRPH port;
  std::vector<NOTE> notes;
  std::vector<unsigned> updates;
  std::vector<unsigned> deploys;  // the flags of every OnWidgetDeploy
  int deployAnswer = 1;
  AREA lastDeploy;

  explicit TEST_HLDR(int w = 400, int h = 300) {
    canvas.Configure(w, h, 32, 0, 0);
    std::memset(canvas.raster, 0xFF, size_t(canvas.rasterSize));
    port.Configure(canvas);
  }
  GRPH* LayWidgetPort(WDGT*, PAIR&, AREA& clip, unsigned) override {
    clip = AREA(canvas.width, canvas.height);
    return &port;
  }
  int OnWidgetDeploy(WDGT*, AREA& area, AREA, PAIR, WDGT*, unsigned flags) override {
    deploys.push_back(flags);
    lastDeploy = area;
    return (flags & 1) ? deployAnswer : 1;
  }
  void OnWidgetUpdate(WDGT*, VRNT const&, unsigned code) override { updates.push_back(code); }
  void OnWidgetNotify(WDGT* w, unsigned id, VRNT const& value, void* data, unsigned code) override {
    NOTE n{w, id, code, VRNT(), data};
    n.value = value;
    notes.push_back(n);
  }

  std::vector<unsigned> Codes() const {
    std::vector<unsigned> c;
    for (const NOTE& n : notes) c.push_back(n.code);
    return c;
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
};

// Fonts and interface texts, once per test program.
inline void PrepareToolkit() {
  static bool done = false;
  if (done) return;
  done = true;
  Literals.SetLanguage(31);
  static TempDir folder;
  TempDir* dir = &folder;
  std::string source = __FILE__;
  source.resize(source.rfind("/tests/"));
  std::string command = "bash '" + source + "/tools/layout-runtime.sh' '" + dir->path() + "' '" + source + "'";
  if (std::system(command.c_str()) != 0) return;
  std::u16string fonts = dir->file16("fnt/");
  Global.fontEngine.shippedFolder = fonts.c_str();
  if (Global.fontEngine.Configure() != 1) return;
  Global.GrantStandardFonts();
}

inline KYBD_EVNT Key(unsigned value, unsigned modifiers = 0, uint16_t aux = 0) {
  KYBD_EVNT k;
  std::memset(&k, 0, sizeof k);
  k.kind = EvntKeyPress;
  k.aux = aux;
  k.modifiers = modifiers;
  k.keyValue = value;
  k.combined = value | modifiers << 16;
  if (value < 0x8000) {
    k.characters[0] = uint16_t(value);
    k.count = 1;
  }
  return k;
}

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

inline FCLZ_EVNT Focus(int in, unsigned cause = 0) {
  FCLZ_EVNT e;
  std::memset(&e, 0, sizeof e);
  e.kind = uint16_t(in ? EvntFocusIn : EvntFocusOut);
  e.words[4] = cause;
  return e;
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
