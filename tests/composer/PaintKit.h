// Shared by the painting, pointing and selection tests: a page whose layer is
// a 32-bit pixmap, pictures for replaced content kept by the test, pixel
// probes, and an independent reference drawn by rsvg-convert.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "ComposerKit.h"
#include "composer/Overlay.h"
#include "imaging/ImageFile.h"
#include "imaging/Pixmap.h"
#include "sys/Graphics.h"

// Every pixel of a 32-bit pixmap made 0xRRGGBB, opaque.
inline void FillPixmap(PXMP& pixmap, int rgb) {
  for (int y = 0; y < pixmap.height; ++y)
    for (int x = 0; x < pixmap.width; ++x) {
      uint8_t* q = pixmap.Row(y) + x * 4;
      q[0] = 255, q[1] = uint8_t(rgb >> 16), q[2] = uint8_t(rgb >> 8), q[3] = uint8_t(rgb);
    }
}

// A 32-bit picture of one colour; false when it could not be made.
inline bool SolidPicture(PXMP& picture, int width, int height, int rgb) {
  if (!picture.Configure(width, height, 32, -1, 0)) return false;
  FillPixmap(picture, rgb);
  return true;
}

struct PaintLayer : HLYR {
  PXMP pixmap;
  GRPH graphics;
  int starts = 0, stops = 0, wakes = 0, changed = 0, present = 1;
  AREA handedBack;
  PaintLayer(int w, int h) {
    pixmap.Configure(w, h, 32, -1, 0);
    Fill(0x123456);
    graphics.Configure(pixmap);
  }
  void Fill(int rgb) { FillPixmap(pixmap, rgb); }
  GRPH* StartDrawing(int& c) override {
    ++starts;
    c = changed;
    return present ? &graphics : nullptr;
  }
  void StopDrawing(AREA exposed) override {
    ++stops;
    handedBack = exposed;
  }
  void WakeWaiter() override { ++wakes; }
};

struct PaintPage : ComposerPage {
  PaintLayer surface{800, 600};
  std::map<DCMT*, PXMP*> pictures;
  int posts = 0;
  HLYR* LayPageLayer() override { return &surface; }
  PXMP* LayPicture(DCMT* d) override {
    auto it = pictures.find(d);
    return it == pictures.end() ? nullptr : it->second;
  }
  void PostExposed() override { ++posts; }
  // The element named shows the picture as its replaced content; the
  // picture's address is its document, a key the composer only hands back.
  void ShowPicture(const char* id, PXMP& picture) {
    HTML_ELMT* e = E(id);
    e->elementFlags |= HTML_ELMT_REPLACED;
    e->document = reinterpret_cast<DCMT*>(&picture);
    pictures[e->document] = &picture;
  }

  // 0xRRGGBB of a layer pixel.
  int At(int x, int y) const {
    const uint8_t* q = surface.pixmap.Row(y) + x * 4;
    return q[1] << 16 | q[2] << 8 | q[3];
  }
  void Paint() { cmps.Render(nullptr, PAINT_FULL); }

  // A 10 x 10 blue picture made the background picture of the elements named.
  PXMP blueTile;
  void GiveBlueTile(std::initializer_list<const char*> ids) {
    SolidPicture(blueTile, 10, 10, 0x0000FF);
    static int token;
    DCMT* d = reinterpret_cast<DCMT*>(&token);
    pictures[d] = &blueTile;
    for (const char* id : ids) {
      FRMT_POSTER b = *E(id)->format->backdrop;
      b.poster = d;
      E(id)->format->backdrop.Set(b);
    }
  }
};

// Channel distance of two 0xRRGGBB colours: the largest of the three.
inline int Distance(int a, int b) {
  int d = 0;
  for (int s = 0; s < 24; s += 8) d = std::max(d, std::abs((a >> s & 255) - (b >> s & 255)));
  return d;
}

// The picture rsvg-convert draws for an SVG text, read back by libpng; false
// when the tool is missing.
inline bool DrawWithRsvg(const std::string& svg, PXMP& out) {
  const char* dir = getenv("VELUNOR_TEST_TMP");
  std::string base = std::string(dir ? dir : "/tmp") + "/paint-ref-" + std::to_string(getpid());
  if (dir) std::system(("mkdir -p '" + std::string(dir) + "'").c_str());
  FILE* f = fopen((base + ".svg").c_str(), "w");
  if (!f) return false;
  fputs(svg.c_str(), f);
  fclose(f);
  std::string command = "rsvg-convert -o '" + base + ".png' '" + base + ".svg' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return false;
  std::string png = base + ".png";
  std::u16string path(png.begin(), png.end());
  int ok = ReadPngFile(path.c_str(), out, nullptr, 0, 0);
  std::remove((base + ".svg").c_str());
  std::remove(png.c_str());
  return ok && out.IsValid();
}

// 0xRRGGBB of a pixel of a 24- or 32-bit pixmap.
inline int PixelOf(const PXMP& p, int x, int y) {
  const uint8_t* q = p.Row(y) + x * (p.depth >> 3);
  return p.depth == 32 ? (q[1] << 16 | q[2] << 8 | q[3]) : (q[0] << 16 | q[1] << 8 | q[2]);
}
