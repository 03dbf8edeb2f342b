// Fuzzes Path2D texts as page scripts make them: commands written with the
// path-number writer from any doubles, or raw text, then filled, stroked and
// clipped by the canvas painter and drawn at 64 x 64.
#include <cstdint>
#include <cstring>

#include "bindings/PathNumbers.h"
#include "CanvasFuzzKit.h"
#include "svg/CanvasPainter.h"

namespace {

using canvasfuzz::Canvas;
using canvasfuzz::Owner;

// Small numbers with fractions most of the time, any bit pattern otherwise.
struct Input : canvasfuzz::Bytes {
  using Bytes::Bytes;
  double Number() {
    uint8_t kind = Byte();
    if (kind < 200) return double(int8_t(Byte())) / (kind % 8 + 1);
    return Raw();
  }
};

// The commands a Path2D writes, with their number counts; "E" takes a
// direction flag after its seven numbers.
const struct {
  const char16_t* letter;
  int numbers;
} Commands[] = {{u"M", 2}, {u"L", 2}, {u"H", 1}, {u"V", 1}, {u"Q", 4}, {u"C", 6}, {u"A", 7}, {u"E", 7}, {u"Z", 0}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  RegisterSvgPainterOwner(&Owner);
  Canvas canvas;
  SVGP* p = create_svg_painter(reinterpret_cast<PCTR*>(&canvas));
  if (!p) return 0;
  Input in(data, size);
  TEXT<char16_t> text;
  text.Load(u"");
  for (int step = 0; in.More() && step < 300; ++step) {
    uint8_t op = in.Byte();
    if (op < 160) {
      const auto& c = Commands[op % (sizeof Commands / sizeof Commands[0])];
      text.Append(c.letter);
      text.Append(u" ");
      for (int i = 0; i < c.numbers; i++) {
        JsAppendPathNumber(text, in.Number());
        text.Append(u" ");
      }
      if (c.letter[0] == u'E') text.Append(in.Byte() & 1 ? u"1 " : u"0 ");
    } else if (op < 200) {
      // Raw units: separators, signs, exponents, letters.
      for (int n = in.Byte() % 16; n > 0 && in.More(); n--) text.Append(int(in.Byte()));
    } else if (op < 215) {
      perform_svg_fill(p, text.data);
    } else if (op < 230) {
      perform_svg_stroke(p, text.data);
    } else if (op < 240) {
      add_svg_clipping(p, text.data, in.Byte() & 1 ? u"evenodd" : u"nonzero");
    } else if (op < 250) {
      add_svg_scaling(p, in.Number(), in.Number());
    } else {
      manage_svg_state(p, 1 + in.Byte() % 2);
    }
  }
  perform_svg_fill(p, text.data);
  PXMP target;
  if (target.Configure(64, 64, 32, -1, 0x80000000u)) render_svg_drawing(p, target);
  delete_svg_painter(p);
  return 0;
}
