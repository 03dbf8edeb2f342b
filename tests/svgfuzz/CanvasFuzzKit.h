// What the canvas painter's fuzz targets share: a 64 x 64 canvas standing as
// the painter's owner, and a reader of the input's bytes, raw numbers and
// short texts.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

#include "svg/CanvasPainter.h"

namespace canvasfuzz {

struct Canvas {
  int width = 64, height = 64;
};
inline PAGE* NoPage(PCTR*) { return nullptr; }
inline bool Size(PCTR* owner, int& w, int& h) {
  w = reinterpret_cast<Canvas*>(owner)->width;
  h = reinterpret_cast<Canvas*>(owner)->height;
  return true;
}
inline const SVGP_OWNER Owner = {NoPage, Size};

class Bytes {
public:
  Bytes(const uint8_t* d, size_t n) : data(d), left(n) {}
  bool More() const { return left > 0; }
  uint8_t Byte() {
    if (!left) return 0;
    --left;
    return *data++;
  }
  // The next eight bytes as a double (any bit pattern), 0 past the end.
  double Raw() {
    double v = 0;
    if (left >= sizeof v) {
      std::memcpy(&v, data, sizeof v);
      data += sizeof v;
      left -= sizeof v;
    }
    return v;
  }
  std::u16string Text() {
    size_t n = Byte() % 24;
    std::u16string s;
    for (size_t i = 0; i < n && left; ++i) s += char16_t(Byte());
    return s;
  }

private:
  const uint8_t* data;
  size_t left;
};

}  // namespace canvasfuzz
