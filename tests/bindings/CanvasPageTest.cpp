// Canvases and inline SVG drawings on a real page: the page gives each its
// own picture document, a script's drawing shows in the page's painting
// (read back from the painted surface), a canvas drawn on later or given
// another size is built again, and long animations stay bounded.
#include "ScriptPageKit.h"

#include <cstdlib>
#include <string>

#include "docs/PictureHandler.h"
#include "svg/CanvasPainter.h"

namespace {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& out, const Rgb& c) { return out << "(" << c.r << "," << c.g << "," << c.b << ")"; }

const Rgb Red = {255, 0, 0}, Green = {0, 255, 0}, Blue = {0, 0, 255}, White = {255, 255, 255};

class CanvasPage : public ScriptPageKit {
protected:
  // A pixel of the painted page (bytes A, R, G, B).
  Rgb At(int x, int y) {
    const PXMP& p = surface.pixmap;
    const uint8_t* q = p.LayRaster() + long(y) * p.LayRowStride() + x * 4;
    return {q[1], q[2], q[3]};
  }
  // The centre of an element's box on the painted page.
  Rgb Centre(const char* id) {
    AREA b = Box(id);
    return At((b.left + b.right) / 2, (b.top + b.bottom) / 2);
  }
  PCTR* Picture(const char* id) {
    HTML_ELMT* e = E(id);
    return e && e->document ? static_cast<PCTR*>(*e->document) : nullptr;
  }
};

const char* const Style = "<style>body{margin:0;background:#fff} canvas,svg{display:block}</style>";

TEST_F(CanvasPage, ACanvasGetsAPictureDocumentAndAContextWhoseDrawingIsPainted) {
  Load(std::string(Style) +
       "<body><canvas id=c width=100 height=50></canvas><div id=log></div>"
       "<script>var c = document.getElementById('c'); var x = c.getContext('2d');"
       "document.getElementById('log').textContent = String(x !== null) + ',' + (x === c.getContext('2d'));"
       "x.fillStyle = '#f00'; x.fillRect(0, 0, 50, 50); x.fillStyle = '#00f'; x.fillRect(50, 0, 50, 50)</script>");
  EXPECT_EQ(Log(), "true,true");
  HTML_ELMT* canvas = E("c");
  ASSERT_TRUE(canvas->document);
  EXPECT_EQ(canvas->document->format, unsigned(FormatCanvas));
  EXPECT_TRUE(canvas->document->presentation & ShowInternal);
  EXPECT_EQ(canvas->document->state, DocumentComplete);
  ASSERT_TRUE(Picture("c"));
  EXPECT_TRUE(Picture("c")->painter);
  // One internal document, addressed by the element.
  ASSERT_EQ(KitFetches().size(), 1u);
  EXPECT_NE(KitFetches()[0].address.find("DCM?h="), std::string::npos) << KitFetches()[0].address;
  Paint();
  AREA b = Box("c");
  EXPECT_EQ(b.right - b.left, 100);
  EXPECT_EQ(b.bottom - b.top, 50);
  EXPECT_EQ(At(b.left + 10, b.top + 25), Red);
  EXPECT_EQ(At(b.left + 90, b.top + 25), Blue);
  EXPECT_EQ(At(b.left + 10, b.bottom + 5), White) << "below the canvas";
}

TEST_F(CanvasPage, DrawingLaterAndResizingBuildThePictureAgain) {
  Load(std::string(Style) +
       "<body><canvas id=c width=80 height=40></canvas><div id=log></div>"
       "<script>var x = document.getElementById('c').getContext('2d'); x.fillStyle = '#f00';"
       "x.fillRect(0, 0, 20, 20)</script>");
  Paint();
  AREA b = Box("c");
  EXPECT_EQ(At(b.left + 10, b.top + 10), Red);
  EXPECT_EQ(At(b.left + 60, b.top + 30), White) << "an undrawn canvas part is transparent";
  // A timer draws: the page builds the picture again when it paints.
  Run("setTimeout(function () { x.fillStyle = '#0f0'; x.fillRect(40, 20, 40, 20) }, 10)");
  Advance(200);
  Paint();
  EXPECT_EQ(At(b.left + 10, b.top + 10), Red);
  EXPECT_EQ(At(b.left + 60, b.top + 30), Green);
  // A new size: the box and the pixmap follow the attributes.
  Run("document.getElementById('c').width = 160; document.getElementById('c').height = 60");
  Paint();
  EXPECT_EQ(E("c")->width, 160);
  EXPECT_EQ(page->mutationCount, 0u);
  b = Box("c");
  EXPECT_EQ(b.right - b.left, 160);
  EXPECT_EQ(b.bottom - b.top, 60);
  ASSERT_TRUE(Picture("c"));
  EXPECT_EQ(Picture("c")->LayImage()->LayWidth(), 160);
  EXPECT_EQ(Picture("c")->LayImage()->LayHeight(), 60);
  EXPECT_EQ(At(b.left + 10, b.top + 10), Red);
  EXPECT_EQ(At(b.left + 60, b.top + 30), Green);
  EXPECT_EQ(At(b.left + 150, b.top + 50), White);
}

TEST_F(CanvasPage, AnInlineSvgDrawingIsPainted) {
  Load(std::string(Style) +
       "<body><svg id=s width=60 height=30><rect width=30 height=30 fill='#00f'/>"
       "<rect x=30 width=30 height=30 fill='#0f0'/></svg><div id=after>x</div></body>");
  HTML_ELMT* svg = E("s");
  ASSERT_TRUE(svg->document);
  EXPECT_EQ(svg->document->format, unsigned(FormatSvg));
  Paint();
  AREA b = Box("s");
  EXPECT_EQ(b.right - b.left, 60);
  EXPECT_EQ(b.bottom - b.top, 30);
  EXPECT_EQ(At(b.left + 10, b.top + 15), Blue);
  EXPECT_EQ(At(b.left + 50, b.top + 15), Green);
}

unsigned FigureCount(PCTR* picture) {
  return picture && picture->painter ? static_cast<SVGP*>(picture->painter)->builder.figure_count() : 0;
}

// An animation of 1,000 frames, each a covering fill and 50 figures: the
// painter keeps the last frame's figures, which the page paints.
TEST_F(CanvasPage, AThousandAnimationFramesKeepOnlyTheLastFrame) {
  Load(std::string(Style) +
       "<body><canvas id=c width=64 height=48></canvas><div id=log></div>"
       "<script>var x = document.getElementById('c').getContext('2d'), done = 0;"
       "function frame() { x.fillStyle = '#fff'; x.fillRect(0, 0, 64, 48);"
       " for (var i = 0; i < 50; i++) { x.fillStyle = 'rgb(' + (i * 5) + ',0,' + done % 256 + ')';"
       " x.fillRect(i, i % 40, 3, 3) }"
       " document.getElementById('log').textContent = String(++done); if (done < 1000) requestAnimationFrame(frame) }"
       "requestAnimationFrame(frame)</script>");
  for (int f = 0; f < 1000; f++) {
    Advance(50);
    if (f % 100 == 99) Paint();
  }
  EXPECT_EQ(Log(), "1000");
  EXPECT_EQ(FigureCount(Picture("c")), 51u);
  AREA b = Box("c");
  EXPECT_EQ(At(b.left + 49, b.top + 10), (Rgb{245, 0, 999 % 256}));
  EXPECT_EQ(At(b.left + 63, b.top + 47), White);
}

// 20,000 translucent figures without a covering fill are flattened past the
// bound and paint as the same figures drawn in two halves that never reach
// it: the first half's canvas drawn under the second half on a third.
TEST_F(CanvasPage, TwentyThousandFiguresPaintAsBeforeFlattening) {
  const std::string draw =
      "function draw(x, from, to) { for (var i = from; i < to; i++) { x.fillStyle = 'rgba(' + (i % 256) + ','"
      " + ((i * 7) % 256) + ',90,0.3)'; x.fillRect(i % 61, (i * 13) % 45, 4, 3) } }";
  Load(std::string(Style) +
       "<body><canvas id=whole width=64 height=48></canvas><canvas id=first width=64 height=48></canvas>"
       "<canvas id=second width=64 height=48></canvas><script>" + draw +
       "var c = function (id) { return document.getElementById(id).getContext('2d') };"
       "draw(c('whole'), 0, 20000); draw(c('first'), 0, 10000);"
       "c('second').drawImage(document.getElementById('first'), 0, 0); draw(c('second'), 10000, 20000)</script>");
  EXPECT_LE(FigureCount(Picture("whole")), 10000u);
  EXPECT_LE(FigureCount(Picture("second")), 10001u);
  Paint();
  AREA w = Box("whole"), s = Box("second");
  int differing = 0;
  for (int y = 0; y < 48; y++)
    for (int x = 0; x < 64; x++) {
      Rgb a = At(w.left + x, w.top + y), b = At(s.left + x, s.top + y);
      if (std::abs(a.r - b.r) > 1 || std::abs(a.g - b.g) > 1 || std::abs(a.b - b.b) > 1) ++differing;
    }
  EXPECT_EQ(differing, 0);
  EXPECT_NE(At(w.left + 10, w.top + 10), White) << "drawn";
}

TEST_F(CanvasPage, ANavigatorThatGrantsNoDocumentLeavesTheCanvasWithoutContext) {
  static const PAGE_NAVIGATION fetchOnly = {KitFetch, nullptr, nullptr};
  RegisterPageNavigation(&fetchOnly);
  Load("<body><canvas id=c></canvas><div id=log></div>"
       "<script>document.getElementById('log').textContent = String(document.getElementById('c').getContext('2d'))"
       "</script>");
  EXPECT_EQ(E("c")->document, nullptr);
  EXPECT_EQ(Log(), "null");
  Paint();
}

}  // namespace
