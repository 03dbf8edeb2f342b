// Fuzzes the canvas painter: bytes read as a list of operations with their
// numbers (any double, NaN and infinities included) and texts, recorded and
// drawn at 64 x 64, then at twice the size.
#include <cstdint>
#include <cstring>
#include <string>

#include "CanvasFuzzKit.h"
#include "svg/CanvasPainter.h"

namespace {

// The family and flags asked for are ignored and one fixed face is handed back, so what a text
// draws follows from the input bytes alone and not from a font lookup.
int FuzzFontFinder(const char16_t*, unsigned, TEXT<char>& path, unsigned& style) {
  path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  style = 0x1014;
  return 1;
}

using canvasfuzz::Canvas;
using canvasfuzz::Owner;

// Small numbers most of the time, any bit pattern otherwise.
struct Input : canvasfuzz::Bytes {
  using Bytes::Bytes;
  // The first byte picks the form. Below 200 a signed byte is multiplied by 1 to 4, which keeps
  // results between -512 and 508: kind 6 and byte 0xF6 give -10 * 3 = -30. From 200 up, eight raw
  // bytes become the double. When the input is used up the result is 0, and so is a raw number
  // with fewer than eight bytes left, which leaves those bytes unread.
  double Number() {
    uint8_t kind = Byte();
    if (kind < 200) return double(int8_t(Byte())) * (kind % 4 + 1);
    return Raw();
  }
};

// The bare pointer carries no length, so a zero byte among the text's units ends the setting's
// value early.
void WriteText(SVGP* p, unsigned id, const std::u16string& s) {
  TEXT<char16_t> t(s.c_str());
  VRNT v;
  v = t;
  write_svg_setting(p, id, v, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // This limit and the 400 steps below bound the work of one input.
  if (size > (1 << 16)) return 0;
  agg::svg::set_font_finder(FuzzFontFinder);
  RegisterSvgPainterOwner(&Owner);
  Canvas canvas;
  // The painter gets the canvas as its owner pointer, and the registered Size casts it back to
  // read 64 x 64. The canvas therefore has to outlive the painter, which is deleted before this
  // function returns.
  SVGP* p = create_svg_painter(reinterpret_cast<PCTR*>(&canvas));
  if (!p) return 0;
  Input in(data, size);
  PXMP pattern;
  if (pattern.Configure(4, 4, 32, -1, 0x80000000u)) pattern.Fill(int(0x80FF0000u));
  // The input is checked only between operations. One cut short still runs, since missing bytes
  // read as 0 and missing texts as empty.
  for (int step = 0; in.More() && step < 400; ++step) {
    switch (in.Byte() % 24) {
      case 0: begin_svg_path(p); break;
      case 1: move_svg_position(p, in.Number(), in.Number()); break;
      case 2: trace_svg_line(p, in.Number(), in.Number()); break;
      case 3: close_svg_path(p); break;
      case 4: trace_svg_rectangle(p, in.Number(), in.Number(), in.Number(), in.Number()); break;
      case 5:
        trace_svg_squircle(p, in.Number(), in.Number(), in.Number(), in.Number(), in.Number(), in.Number(),
                           in.Number(), in.Number());
        break;
      case 6: trace_svg_arc(p, in.Number(), in.Number(), in.Number(), in.Number(), in.Number(), in.Byte() & 1); break;
      case 7:
        trace_svg_ellipsoid(p, in.Number(), in.Number(), in.Number(), in.Number(), in.Number(), in.Number(),
                            in.Number(), in.Byte() & 1);
        break;
      case 8: trace_svg_curve(p, in.Number(), in.Number(), in.Number(), in.Number()); break;
      case 9:
        trace_svg_curve(p, in.Number(), in.Number(), in.Number(), in.Number(), in.Number(), in.Number());
        break;
      case 10: perform_svg_fill(p, nullptr); break;
      // The temporary string lives until the end of the whole call, so its pointer stays valid
      // while the painter reads it. The clipping and text cases rely on the same rule.
      case 11: perform_svg_stroke(p, in.Byte() & 1 ? in.Text().c_str() : nullptr); break;
      case 12: fill_svg_rectangle(p, in.Number(), in.Number(), in.Number(), in.Number()); break;
      case 13: stroke_svg_rectangle(p, in.Number(), in.Number(), in.Number(), in.Number()); break;
      case 14: fill_svg_text(p, in.Text().c_str(), in.Number(), in.Number(), in.Number()); break;
      case 15: {
        SVGT_MTRC m;
        measure_svg_text(p, in.Text().c_str(), m);
        break;
      }
      case 16: {
        // Gradients take ids 1 to 4 and patterns 10 to 13, so the two kinds never share an id,
        // while repeats within a kind come up often. Byte 7 gives 1 + 3 = 4.
        uint64_t id = 1 + in.Byte() % 4;
        make_svg_gradient(p, id, in.Byte() & 1, 64, 64, in.Number(), in.Number(), in.Number(), in.Number());
        add_svg_color_step(p, id, in.Number(), in.Text().c_str());
        VRNT v;
        v = long(id);
        write_svg_setting(p, in.Byte() & 1, v, 2);
        break;
      }
      case 17: {
        uint64_t id = 10 + in.Byte() % 4;
        make_svg_pattern(p, id, pattern, in.Byte());
        VRNT v;
        v = long(id);
        write_svg_setting(p, in.Byte() & 1, v, 3);
        break;
      }
      // The second text stands where a fill rule such as "evenodd" goes, so the painter mostly
      // meets rule names it does not know.
      case 18: add_svg_clipping(p, in.Byte() & 1 ? in.Text().c_str() : nullptr, in.Text().c_str()); break;
      case 19: add_svg_translation(p, in.Number(), in.Number()); break;
      case 20: add_svg_scaling(p, in.Number(), in.Number()); break;
      case 21: add_svg_rotation(p, in.Number()); break;
      case 22: manage_svg_state(p, in.Byte() % 3); break;
      // Only remainder 23 lands here. Ids run from 0 to 22 and take a text, a number or an array
      // of up to nine numbers, whether or not the setting expects that type. Ids 0 and 1 are the
      // ones the gradient and pattern cases write too.
      default: {
        unsigned id = in.Byte() % 23;
        uint8_t kind = in.Byte() % 3;
        if (kind == 0) {
          WriteText(p, id, in.Text());
        } else if (kind == 1) {
          VRNT v;
          v = in.Number();
          write_svg_setting(p, id, v, 0);
        } else {
          POOL<double> pool;
          unsigned n = in.Byte() % 10;
          if (pool.Allocate(long(n), 0))
            for (unsigned i = 0; i < n; ++i) pool.data[i] = in.Number();
          VRNT v;
          v = &pool;
          write_svg_setting(p, id, v, in.Byte() % 2);
          // Reading back goes into a pool of its own, apart from the one just written.
          VRNT back;
          POOL<double> out;
          back = &out;
          read_svg_setting(p, id, back);
        }
        break;
      }
    }
  }
  PXMP target;
  if (target.Configure(64, 64, 32, -1, 0x80000000u)) render_svg_drawing(p, target);
  // The same painter is rendered again, so this pass also runs over whatever state the first one
  // left in it.
  PXMP larger;
  if (larger.Configure(128, 128, 32, -1, 0x80000000u)) render_svg_drawing(p, larger);
  delete_svg_painter(p);
  RegisterSvgPainterOwner(nullptr);
  return 0;
}
