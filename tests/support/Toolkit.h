// The widget and dialog test kit: the texts and fonts of WindowingKit.h, and a
// holder that lends a white 32-bit pixmap as the port and keeps what it is
// told.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "TempDir.h"
#include "WindowingKit.h"
#include "core/Literals.h"
#include "imaging/Pixmap.h"
#include "sys/Graphics.h"
#include "widgets/Widget.h"

// The English interface texts and the standard fonts, once per test program,
// with timers on the test clock.
inline void PrepareToolkit() {
  static bool done = false;
  if (done) return;
  done = true;
  UseTestClock();
  Literals.SetLanguage(31);
  GrantShippedFonts();
}

// A notification as a holder got it.
template<class Data> struct HOLDER_NOTE {
  WDGT* widget;
  unsigned id;
  unsigned code;
  VRNT value;
  Data data;
};

// A holder lending a pixmap, white at first, as every widget's port; it keeps
// each notification with its data as Data.
template<class Data> class PIXMAP_HLDR : public WDGT_HLDR {
public:
  using NOTE = HOLDER_NOTE<Data>;
  PXMP canvas;
  GRPH port;
  std::vector<NOTE> notes;

  PIXMAP_HLDR(int w, int h) {
    canvas.Configure(w, h, 32, 0, 0);
    std::memset(canvas.raster, 0xFF, size_t(canvas.rasterSize));
    port.Configure(canvas);
  }
  GRPH* LayWidgetPort(WDGT*, PAIR&, AREA& clip, unsigned) override {
    clip = AREA(canvas.width, canvas.height);
    return &port;
  }
  void OnWidgetNotify(WDGT* w, unsigned id, VRNT const& value, void* data, unsigned code) override {
    NOTE n{w, id, code, VRNT(), (Data)data};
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
};

// A key press; characters for keys below 0x8000.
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

// Focus coming in or going out, with its cause.
inline FCLZ_EVNT Focus(int in, unsigned cause = 0) {
  FCLZ_EVNT e;
  std::memset(&e, 0, sizeof e);
  e.kind = uint16_t(in ? EvntFocusIn : EvntFocusOut);
  e.words[4] = cause;
  return e;
}
