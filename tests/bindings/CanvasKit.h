// A headless page whose canvas and image elements show pictures, as the
// page's element configuration gives them: each canvas gets its canvas
// document (the attributes' size, 300 by 150 without them), each image a
// PNG document decoded from bytes the test made. The test builds the
// pictures itself, standing in for the page's rebuild.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "WindowKit.h"
#include "bindings/AttributeAccess.h"
#include "docs/DocumentRecord.h"
#include "docs/PictureHandler.h"
#include "html/HtmlElement.h"
#include "agg_svg_builder.h"
#include "imaging/Png.h"

// Text in DejaVu Sans from the Debian font package, whatever family is
// asked for (the program's font engine is not started in tests).
inline int CanvasFontFinder(const char16_t*, unsigned, TEXT<char>& path, unsigned& style) {
  path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  style = 0x1014;
  return 1;
}

class CanvasPage : public WindowPage {
public:
  CanvasPage() { agg::svg::set_font_finder(CanvasFontFinder); }

  // Destroyed after the page's scripts are gone (members go in reverse).
  std::vector<std::unique_ptr<DCMT>> documents;

  // The pictures go before the page's scripts and tree; no script runs
  // after this point.
  ~CanvasPage() override {
    for (auto& d : documents)
      if (d->element) d->element->document = nullptr;
    agg::svg::set_font_finder(nullptr);
  }

  // Parses the markup, then gives every canvas its picture.
  bool LoadCanvases(const std::string& html) {
    if (!Load(html)) return false;
    for (HTML_NODE* n = tree.root; n; n = n->LayNextNode())
      if (HTML_ELMT* e = n->AsElement())
        if (e->tag == HTML_TAG_CANVAS) AttachCanvas(e);
    return true;
  }

  static int SizeAttribute(HTML_ELMT* e, const char16_t* name, int fallback) {
    TEXT<char16_t> spelled;
    int32_t index;
    const char16_t* value = JsFindAttributeValue(e, name, int32_t(std::char_traits<char16_t>::length(name)),
                                                 spelled, index);
    if (!value) return fallback;
    int n = 0;
    for (const char16_t* c = value; *c >= u'0' && *c <= u'9' && n < 100000; c++) n = n * 10 + (*c - u'0');
    return n;
  }

  DCMT* AttachCanvas(HTML_ELMT* e) {
    e->width = SizeAttribute(e, u"width", 300);
    e->height = SizeAttribute(e, u"height", 150);
    auto d = std::make_unique<DCMT>();
    d->format = FormatCanvas;
    d->element = e;
    d->handler = new PCTR(*d);
    e->document = d.get();
    documents.push_back(std::move(d));
    return e->document;
  }

  // Gives the image element a PNG picture of the pixmap from that address.
  DCMT* AttachImage(const char* id, PXMP& pixels, const char* address) {
    HTML_ELMT* e = ById(id);
    TEXT<unsigned char> png;
    if (!e || !WritePngBytes(pixels, png, 0)) return nullptr;
    auto d = std::make_unique<DCMT>();
    d->format = 0x20010002;  // PNG
    d->address.Configure(address, nullptr, 0);
    d->element = e;
    d->AppendBytes(png.data, png.count);
    d->handler = new PCTR(*d);
    d->handler->OnDataReady(d.get(), png.data, png.count, 1);
    e->document = d.get();
    documents.push_back(std::move(d));
    return e->document;
  }

  PCTR* Picture(const char* id) {
    HTML_ELMT* e = ById(id);
    return e && e->document ? static_cast<PCTR*>(*e->document) : nullptr;
  }

  // What the page does when it processes a queued canvas: renders the
  // drawing into the picture's pixmap.
  PXMP* Build(const char* id) {
    PCTR* picture = Picture(id);
    if (!picture || !picture->Build(0)) return nullptr;
    return picture->LayImage();
  }
};

struct Rgba {
  int r, g, b, a;
  bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

inline std::ostream& operator<<(std::ostream& out, const Rgba& c) {
  return out << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

// A pixel of a built picture (bytes A, R, G, B).
inline Rgba PixelOf(const PXMP& p, int x, int y) {
  const uint8_t* q = p.LayRaster() + long(y) * p.LayRowStride() + x * 4;
  return {q[1], q[2], q[3], q[0]};
}

// Whether two colours differ by at most one per channel.
inline bool Near(const Rgba& a, const Rgba& b, int tolerance = 1) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
         std::abs(a.a - b.a) <= tolerance;
}

// A 32-bit pixmap of one colour.
inline bool SolidPixmap(PXMP& p, int w, int h, Rgba c) {
  if (!p.Configure(w, h, 32, -1, 0x80000000u)) return false;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* q = p.LayRaster() + long(y) * p.LayRowStride() + x * 4;
      q[0] = uint8_t(c.a), q[1] = uint8_t(c.r), q[2] = uint8_t(c.g), q[3] = uint8_t(c.b);
    }
  return true;
}
