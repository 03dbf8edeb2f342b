// Shared by the SVG tests: reading a document from text into a builder,
// temporary files for documents that refer to each other, and drawings
// checked at probed pixels.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../libsvg/VectorFixtures.h"
#include "svg/SvgEntryPoints.h"
#include "svg/SvgReader.h"

// A document read from UTF-8 text with an environment of its own.
struct ReadDocument {
  SVG_ENVR env;
  agg::svg::builder b;
  agg::svg::parser p{b, env.LayPage()};
  bool ok;
  explicit ReadDocument(const std::string& text, unsigned flags = 0)
      : ok(p.parse(reinterpret_cast<const unsigned char*>(text.data()), long(text.size()), flags)) {}
  const agg::svg::frame_attributes& Figure(unsigned i) { return b.figure_at(i); }
};

// A folder under /tmp removed with its files at the end.
struct TempFolder {
  std::string path;
  TempFolder() {
    char name[] = "/tmp/svgtestXXXXXX";
    path = mkdtemp(name) ? name : "/tmp";
  }
  ~TempFolder() {
    std::string command = "rm -rf '" + path + "'";
    if (path != "/tmp") (void)!system(command.c_str());
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::string full = path + "/" + name;
    if (FILE* f = std::fopen(full.c_str(), "wb")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    return full;
  }
};

inline std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A document drawn as the image entry point draws it, on a width x height
// picture cleared to transparent.
inline bool DrawDocument(PXMP& p, const std::string& text, int width, int height) {
  return MakeCanvas(p, width, height) &&
         render_svg_image(nullptr, reinterpret_cast<const unsigned char*>(text.data()), long(text.size()), nullptr,
                          width, height, 0, 1, nullptr, p);
}

// Channels within the tolerance of the colour expected.
// A document drawn at 100 x 100, its pixels as bytes (a, r, g, b per pixel)
// for comparing whole pictures.
inline std::string DrawnPixels(const std::string& text) {
  PXMP p;
  EXPECT_TRUE(DrawDocument(p, text, 100, 100));
  std::string out;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      Argb c = PixelAt(p, x, y);
      out += char(c.a), out += char(c.r), out += char(c.g), out += char(c.b);
    }
  return out;
}

inline bool Near(const Argb& got, const Argb& want, int tolerance = 8) {
  return std::abs(got.a - want.a) <= tolerance && std::abs(got.r - want.r) <= tolerance &&
         std::abs(got.g - want.g) <= tolerance && std::abs(got.b - want.b) <= tolerance;
}

// A pixel a drawing should show.
struct PixelProbe {
  int x, y;
  Argb colour;
};

// Whether each probed pixel of a drawing is near its colour.
inline void ExpectProbes(const PXMP& p, const std::vector<PixelProbe>& probes, const char* what) {
  for (const PixelProbe& probe : probes) {
    Argb got = PixelAt(p, probe.x, probe.y);
    EXPECT_TRUE(Near(got, probe.colour)) << what << " at " << probe.x << "," << probe.y << ": " << got.a << " "
                                         << got.r << " " << got.g << " " << got.b;
  }
}

// A 100 x 100 document of the given body and the pixels it should show.
struct ProbedCase {
  const char* what;
  std::string body;
  std::vector<PixelProbe> probes;
};

inline void CheckProbedCase(const ProbedCase& c) {
  std::string text = "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>" + c.body + "</svg>";
  PXMP p;
  ASSERT_TRUE(DrawDocument(p, text, 100, 100)) << c.what;
  ExpectProbes(p, c.probes, c.what);
}
