// What a canvas script paints: fills and strokes of the current path and of
// rectangles, text, pictures, gradients, patterns and clips, read back from
// the built picture; whole scenes against committed reference pictures
// (VELUNOR_UPDATE_REFERENCES=1 writes them anew), read back by libpng.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CanvasKit.h"
#include "svg/CanvasPainter.h"

namespace {

bool UpdatingReferences() {
  const char* v = getenv("VELUNOR_UPDATE_REFERENCES");
  return v && std::string(v) == "1";
}

// A page with one canvas of that size and its context as x.
class Canvas {
public:
  CanvasPage page;
  explicit Canvas(int w = 100, int h = 100) {
    std::string html = "<canvas id=c width=" + std::to_string(w) + " height=" + std::to_string(h) +
                       "></canvas><canvas id=o width=20 height=20></canvas><img id=i><img id=f><div id=d></div>";
    EXPECT_TRUE(page.LoadCanvases(html));
    page.Run("var c = document.getElementById('c'), x = c.getContext('2d')");
  }
  std::string Run(const std::string& script) { return page.Run(script); }
  PXMP& Built() {
    PXMP* p = page.Build("c");
    EXPECT_TRUE(p);
    static PXMP none;
    return p ? *p : none;
  }
  Rgba At(int x, int y) { return PixelOf(Built(), x, y); }
};

const Rgba Clear{0, 0, 0, 0};
const Rgba Red{255, 0, 0, 255};
const Rgba Blue{0, 0, 255, 255};

TEST(CanvasPainting, FillsAndStrokesOfThePath) {
  {
    // Two fills without beginPath: two figures of the same path, so a
    // half-transparent colour is laid twice.
    Canvas c;
    c.Run("x.fillStyle = 'rgba(0, 0, 255, 0.5)'; x.rect(10, 10, 20, 20); x.fill(); x.fill()");
    Rgba twice = c.At(20, 20);
    EXPECT_EQ(twice.b, 255);
    EXPECT_NEAR(twice.a, 127 + (255 - 127) * 127 / 255, 2);
  }
  {
    // 'evenodd' is no path: nothing is filled.
    Canvas c;
    c.Run("x.rect(10, 10, 20, 20); x.fill('evenodd'); x.stroke(5)");
    EXPECT_EQ(c.At(20, 20), Clear);
    EXPECT_EQ(c.At(10, 10), Clear);
  }
  {
    // A negative width fills to the left of x; the stroke of a rectangle
    // outlines it only.
    Canvas c;
    c.Run("x.fillStyle = '#f00'; x.fillRect(50, 10, -20, 10); x.strokeStyle = '#00f'; x.lineWidth = 2;"
          " x.strokeRect(10, 60, 30, 30)");
    EXPECT_EQ(c.At(35, 15), Red);
    EXPECT_EQ(c.At(55, 15), Clear);
    EXPECT_EQ(c.At(10, 75), Blue);
    EXPECT_EQ(c.At(25, 75), Clear);
  }
  {
    // The path survives fills: closePath returns to the last moveTo.
    Canvas c;
    c.Run("x.fillStyle = '#f00'; x.moveTo(0, 0); x.lineTo(40, 0); x.lineTo(40, 40); x.closePath(); x.fill();"
          " x.fillStyle = '#00f'; x.lineTo(0, 40); x.lineTo(0, 0); x.fill()");
    EXPECT_EQ(c.At(30, 5), Blue);
  }
}

TEST(CanvasPainting, TextIsDrawnAndMeasured) {
  Canvas c(200, 60);
  EXPECT_EQ(c.Run("x.font = '20px sans-serif'; x.fillText('', 10, 30); x.fillText(5, 10, 30); x.fillText('A', 10);"
                  " console.log(typeof x.measureText(''), typeof x.measureText(7))"),
            "undefined undefined");
  PXMP& empty = c.Built();
  for (int y = 0; y < 60; y++)
    for (int x = 0; x < 200; x++) ASSERT_EQ(PixelOf(empty, x, y).a, 0) << x << "," << y;
  std::string m = c.Run(
      "var m = x.measureText('Wide text'); console.log([m.width, m.actualBoundingBoxLeft, m.actualBoundingBoxRight,"
      " m.actualBoundingBoxAscent, m.actualBoundingBoxDescent].map(Number.isInteger).join());"
      " x.textAlign = 'center'; var n = x.measureText('Wide text');"
      " console.log(m.width > 40, n.width === m.width, Math.abs(n.actualBoundingBoxLeft - n.width / 2) <= 1,"
      " Math.abs(n.actualBoundingBoxRight - n.width / 2) <= 1, m.actualBoundingBoxAscent > 5);"
      " x.font = '4px sans-serif'; var s = x.measureText('tiny');"
      " console.log(s.width, s.actualBoundingBoxLeft, s.actualBoundingBoxRight, s.actualBoundingBoxAscent,"
      " s.actualBoundingBoxDescent)");
  EXPECT_EQ(m, "true,true,true,true,true\ntrue true true true true\n0 0 0 0 0");
  c.Run("x.textAlign = 'left'; x.font = '30px sans-serif'; x.fillStyle = '#000'; x.fillText('HI', 10, 40)");
  PXMP& drawn = c.Built();
  int inked = 0;
  for (int y = 0; y < 60; y++)
    for (int x = 0; x < 200; x++) inked += PixelOf(drawn, x, y).a > 128;
  EXPECT_GT(inked, 100);
  // Nothing above the baseline's ascent or left of the origin.
  for (int y = 0; y < 60; y++) EXPECT_EQ(PixelOf(drawn, 5, y).a, 0);
}

TEST(CanvasPainting, PicturesAreDrawnAtTheirSizeAndForeignOnesCloseThePixels) {
  Canvas c(60, 60);
  PXMP green;
  ASSERT_TRUE(SolidPixmap(green, 10, 8, Rgba{0, 255, 0, 255}));
  ASSERT_TRUE(c.page.AttachImage("i", green, "http://a.test/g.png"));
  ASSERT_TRUE(c.page.AttachImage("f", green, "http://b.test/g.png"));
  // Another canvas drawn as it is now.
  c.Run("var o = document.getElementById('o').getContext('2d'); o.fillStyle = '#00f'; o.fillRect(0, 0, 20, 20)");
  EXPECT_EQ(c.Run("x.drawImage(document.getElementById('i'), 5, 5, 100, 100); x.drawImage(document.getElementById('o'), 30, 30);"
                  " x.drawImage(document.getElementById('d'), 0, 0); x.drawImage({}, 0, 0);"
                  " console.log(x.getImageData(6, 6, 1, 1).data.join())"),
            "0,255,0,255");
  EXPECT_EQ(c.At(14, 12), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(c.At(15, 12), Clear);
  EXPECT_EQ(c.At(14, 13), Clear);
  EXPECT_EQ(c.At(49, 49), Blue);
  EXPECT_EQ(c.At(50, 50), Clear);
  // A picture of another origin: the canvas cannot be read any more, and a
  // canvas that drew this one inherits that.
  EXPECT_EQ(c.Run("x.drawImage(document.getElementById('f'), 40, 0); var y = document.getElementById('o').getContext('2d');"
                  " y.drawImage(c, 0, 0); console.log(x.getImageData(0, 0, 1, 1), y.getImageData(0, 0, 1, 1))"),
            "null null");
  EXPECT_EQ(c.At(45, 4), (Rgba{0, 255, 0, 255}));
  // getImageData and putImageData take a context only.
  EXPECT_EQ(c.Run("console.log(x.getImageData.call(document.getElementById('i'), 0, 0, 1, 1),"
                  " x.getImageData.call(c, 0, 0, 1, 1))"),
            "null null");
}

TEST(CanvasPainting, GradientsAndPatterns) {
  {
    // The radial gradient ignores its first circle.
    std::vector<uint8_t> first;
    for (const char* circle : {"0, 0, 0", "10, 10, 5"}) {
      Canvas c;
      c.Run(std::string("var g = x.createRadialGradient(") + circle +
            ", 50, 50, 40); g.addColorStop(0, '#f00'); g.addColorStop(1, '#00f'); x.fillStyle = g;"
            " x.fillRect(0, 0, 100, 100)");
      PXMP& p = c.Built();
      std::vector<uint8_t> bytes(p.LayRaster(), p.LayRaster() + p.rasterSize);
      if (first.empty()) first = bytes;
      else EXPECT_EQ(bytes, first);
      EXPECT_TRUE(Near(PixelOf(p, 50, 50), Red, 5)) << PixelOf(p, 50, 50);
      EXPECT_TRUE(Near(PixelOf(p, 2, 2), Blue, 3)) << PixelOf(p, 2, 2);
    }
  }
  {
    Canvas c;
    EXPECT_EQ(c.Run("var g = x.createLinearGradient(0, 0, 100, 0), k = x.createConicGradient(0, 0, 0, 5, 5, 5);"
                    " console.log(g instanceof CanvasGradient, g instanceof Path2D, g instanceof CanvasPattern,"
                    " x.createConicGradient(0, 1, 2), x.createLinearGradient(1, 2, 3), k instanceof CanvasGradient);"
                    " x.fillStyle = g; var other = document.getElementById('o').getContext('2d'); other.fillStyle = g;"
                    " console.log(x.fillStyle === g, other.fillStyle, new CanvasGradient())"),
              "true false false null null true\ntrue undefined null");
    // Stops added after the figure still colour it; the midpoint mixes.
    c.Run("x.fillRect(0, 0, 100, 10); g.addColorStop(0, '#f00'); g.addColorStop(1, '#00f'); g.addColorStop(1.5, '#0f0')");
    EXPECT_TRUE(Near(c.At(0, 5), Red, 3)) << c.At(0, 5);
    Rgba mid = c.At(50, 5);
    EXPECT_NEAR(mid.r, 127, 4);
    EXPECT_NEAR(mid.b, 127, 4);
    EXPECT_EQ(mid.g, 0);
  }
  {
    // Patterns: "repeat-x" repeats on x only, any other text (capitals too)
    // both ways, no repetition argument none.
    struct {
      const char* repetition;
      bool right, below;
    } cases[] = {{"'repeat-x'", true, false}, {"'repeat-y'", false, true}, {"'REPEAT-X'", true, true},
                 {"'repeat'", true, true},    {"'no-repeat'", false, false}};
    for (const auto& k : cases) {
      Canvas c(40, 40);
      PXMP tile;
      ASSERT_TRUE(SolidPixmap(tile, 10, 10, Rgba{0, 0, 255, 255}));
      ASSERT_TRUE(c.page.AttachImage("i", tile, "http://a.test/t.png"));
      EXPECT_EQ(c.Run(std::string("var p = x.createPattern(document.getElementById('i'), ") + k.repetition +
                      "); x.fillStyle = p; x.fillRect(0, 0, 40, 40); console.log(p instanceof CanvasPattern,"
                      " x.fillStyle === p)"),
                "true true");
      EXPECT_EQ(c.At(5, 5), Blue) << k.repetition;
      EXPECT_EQ(c.At(25, 5) == Blue, k.right) << k.repetition;
      EXPECT_EQ(c.At(5, 25) == Blue, k.below) << k.repetition;
    }
    Canvas none(40, 40);
    PXMP tile;
    ASSERT_TRUE(SolidPixmap(tile, 10, 10, Rgba{0, 0, 255, 255}));
    ASSERT_TRUE(none.page.AttachImage("i", tile, "http://a.test/t.png"));
    none.Run("x.fillStyle = x.createPattern(document.getElementById('i')); x.fillRect(0, 0, 40, 40)");
    EXPECT_EQ(none.At(25, 5), Clear);
    EXPECT_EQ(none.Run("console.log(x.createPattern(document.getElementById('d')), x.createPattern({}))"), "null null");
  }
}

TEST(CanvasPainting, ClipsAreStateAndStopAtSix) {
  {
    // Seven nested clips, each one pixel narrower on the right: the seventh
    // is ignored.
    Canvas c;
    c.Run("for (var i = 0; i < 7; i++) { x.beginPath(); x.rect(0, 0, 60 - i, 100); x.clip() }"
          " x.fillStyle = '#f00'; x.fillRect(0, 0, 100, 100)");
    EXPECT_EQ(c.At(54, 50), Red);
    EXPECT_EQ(c.At(55, 50), Clear);
  }
  {
    Canvas c;
    c.Run("x.save(); x.rect(0, 0, 10, 10); x.clip(); x.restore(); x.fillStyle = '#00f'; x.fillRect(0, 0, 100, 100)");
    EXPECT_EQ(c.At(50, 50), Blue);
  }
  {
    // A Path2D clip with the even-odd rule leaves the inner square out.
    Canvas c;
    c.Run("var p = new Path2D(); p.rect(0, 0, 60, 60); p.rect(20, 20, 20, 20); x.clip(p, 'evenodd');"
          " x.fillStyle = '#f00'; x.fillRect(0, 0, 100, 100)");
    EXPECT_EQ(c.At(10, 10), Red);
    EXPECT_EQ(c.At(30, 30), Clear);
    EXPECT_EQ(c.At(70, 70), Clear);
  }
}

// ---- scenes against committed pictures ---------------------------------------------------------

std::string ReferencePath(const std::string& name) {
  return std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/references/" + name + ".png";
}

void CompareWithReference(PXMP& built, const std::string& name) {
  int w = built.LayWidth(), h = built.LayHeight();
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      Rgba c = PixelOf(built, x, y);
      uint8_t* q = &rgba[(size_t(y) * w + x) * 4];
      q[0] = uint8_t(c.r), q[1] = uint8_t(c.g), q[2] = uint8_t(c.b), q[3] = uint8_t(c.a);
    }
  std::string path = ReferencePath(name);
  if (UpdatingReferences()) {
    png_image out{};
    out.version = PNG_IMAGE_VERSION;
    out.width = png_uint_32(w), out.height = png_uint_32(h);
    out.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&out, path.c_str(), 0, rgba.data(), 0, nullptr));
  }
  png_image in{};
  in.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&in, path.c_str())) << path;
  in.format = PNG_FORMAT_RGBA;
  ASSERT_EQ(int(in.width), w);
  ASSERT_EQ(int(in.height), h);
  std::vector<uint8_t> reference(PNG_IMAGE_SIZE(in));
  ASSERT_TRUE(png_image_finish_read(&in, nullptr, reference.data(), 0, nullptr));
  long off = 0;
  for (size_t i = 0; i < rgba.size(); i++) off += std::abs(int(rgba[i]) - int(reference[i])) > 1;
  EXPECT_EQ(off, 0) << name;
}

TEST(CanvasPainting, ScenesMatchTheirReferences) {
  struct {
    const char* name;
    const char* script;
  } scenes[] = {
      {"canvas-shapes",
       "x.fillStyle = '#204080'; x.fillRect(5, 5, 50, 30); x.strokeStyle = 'rgba(200, 40, 40, 0.8)'; x.lineWidth = 3;"
       " x.lineJoin = 'round'; x.beginPath(); x.arc(80, 30, 18, 0, 1.5 * Math.PI); x.stroke();"
       " x.beginPath(); x.roundRect(10, 50, 60, 30, [8, 2]); x.fillStyle = '#3a3'; x.fill(); x.stroke();"
       " x.beginPath(); x.moveTo(75, 60); x.bezierCurveTo(90, 40, 110, 90, 115, 60); x.quadraticCurveTo(100, 95, 80, 90);"
       " x.closePath(); x.fillStyle = 'hsl(280, 60%, 50%)'; x.fill(); x.setLineDash([6, 3]); x.lineCap = 'round';"
       " x.strokeStyle = '#000'; x.lineWidth = 2; x.strokeRect(4, 4, 112, 88)"},
      {"canvas-paints",
       "var g = x.createLinearGradient(0, 0, 120, 0); g.addColorStop(0, '#ff0'); g.addColorStop(0.5, '#f0f');"
       " g.addColorStop(1, 'rgba(0, 255, 255, 0.5)'); x.fillStyle = g; x.fillRect(0, 0, 120, 45);"
       " var r = x.createRadialGradient(0, 0, 0, 60, 70, 25); r.addColorStop(0, '#fff'); r.addColorStop(1, '#008');"
       " x.fillStyle = r; x.beginPath(); x.arc(60, 70, 25, 0, 2 * Math.PI); x.fill();"
       " x.globalAlpha = 0.5; x.fillStyle = '#f00'; x.translate(60, 70); x.rotate(Math.PI / 4);"
       " x.fillRect(-10, -10, 40, 20); x.globalAlpha = 1; x.resetTransform();"
       " x.globalCompositeOperation = 'destination-out'; x.fillRect(100, 80, 20, 16)"},
  };
  for (const auto& s : scenes) {
    Canvas c(120, 96);
    c.Run(s.script);
    PXMP& built = c.Built();
    CompareWithReference(built, s.name);
    // The same pixels through getImageData.
    EXPECT_EQ(c.Run("var d = x.getImageData(0, 0, 120, 96).data, h = 0; for (var i = 0; i < d.length; i++)"
                    " h = (h * 31 + d[i]) % 1000000007; console.log(h)"),
              [&] {
                long long h = 0;
                for (int y = 0; y < 96; y++)
                  for (int x = 0; x < 120; x++) {
                    Rgba p = PixelOf(built, x, y);
                    for (int v : {p.r, p.g, p.b, p.a}) h = (h * 31 + v) % 1000000007;
                  }
                return std::to_string(h);
              }())
        << s.name;
  }
}

}  // namespace

namespace {

unsigned FigureCount(CanvasPage& page) {
  PCTR* picture = page.Picture("c");
  return picture && picture->painter ? static_cast<SVGP*>(picture->painter)->builder.figure_count() : 0;
}

// An animation that clears the canvas each frame keeps one frame's figures;
// a drawing that only grows is flattened with the same pixels.
TEST(CanvasPainting, DrawingsStayBounded) {
  {
    Canvas c(64, 48);
    EXPECT_EQ(c.Run("var done = 0; function frame() { x.fillStyle = '#fff'; x.fillRect(0, 0, 64, 48);"
          " for (var i = 0; i < 50; i++) { x.fillStyle = 'rgb(' + (i * 5) + ',0,' + done % 256 + ')';"
          " x.fillRect(i, i % 40, 3, 3) } ++done } for (var f = 0; f < 1000; f++) frame()"),
              "");
    ASSERT_EQ(c.Run("console.log(done)"), "1000");
    EXPECT_EQ(FigureCount(c.page), 51u);
    EXPECT_EQ(c.At(49, 9), (Rgba{245, 0, 999 % 256, 255}));
    EXPECT_EQ(c.At(63, 47), (Rgba{255, 255, 255, 255}));
  }
  {
    // 20,000 translucent figures without a covering fill: flattened past the
    // bound, and the same pixels as the same figures drawn in two halves
    // that never reach it.
    const char* draw = "for (var i = FROM; i < TO; i++) { x.fillStyle = 'rgba(' + (i % 256) + ',' + ((i * 7) % 256) +"
                       " ',90,0.3)'; x.fillRect(i % 61, (i * 13) % 45, 4, 3) }";
    auto script = [&](int from, int to) {
      std::string s = draw;
      s.replace(s.find("FROM"), 4, std::to_string(from));
      s.replace(s.find("TO"), 2, std::to_string(to));
      return s;
    };
    Canvas whole(64, 48);
    whole.Run(script(0, 20000));
    EXPECT_LE(FigureCount(whole.page), 10000u);
    PXMP& a = whole.Built();
    std::vector<uint8_t> flattened(a.LayRaster(), a.LayRaster() + a.rasterSize);
    // The reference: the first half painted, its picture pasted under the
    // second half through putImageData-free means: one canvas per half,
    // the second drawing the first as its background.
    Canvas first(64, 48);
    first.Run(script(0, 10000));
    Canvas second(64, 48);
    PXMP& base = first.Built();
    PXMP copy(base);
    ASSERT_TRUE(second.page.AttachImage("i", copy, "http://a.test/base.png"));
    second.Run("x.drawImage(document.getElementById('i'), 0, 0); " + script(10000, 20000));
    EXPECT_LE(FigureCount(second.page), 10001u);
    PXMP& b = second.Built();
    long off = 0;
    for (long i = 0; i < a.rasterSize; i++) off += std::abs(int(flattened[size_t(i)]) - int(b.LayRaster()[i])) > 1;
    EXPECT_EQ(off, 0);
  }
}

int PaintCount(CanvasPage& page) {
  PCTR* picture = page.Picture("c");
  return picture ? count_svg_paints(static_cast<SVGP*>(picture->painter)) : -1;
}

// Gradients and patterns live as long as something uses them: a script
// object, a figure of the drawing or the state's fill or stroke.
TEST(CanvasPainting, PaintsLiveAsLongAsTheyAreUsed) {
  Canvas c(64, 48);
  const std::string frame =
      "x.fillStyle = '#fff'; x.fillRect(0, 0, 64, 48);"
      " var g = x.createLinearGradient(0, 0, 64, 0); g.addColorStop(0, '#f00'); g.addColorStop(1, '#00f');"
      " x.fillStyle = g; x.fillRect(0, 0, 32, 48);"
       " var p = x.createPattern(document.getElementById('o'), 'repeat'); x.fillStyle = p; x.fillRect(40, 0, 8, 8); 0";
  sxMachine* machine = c.page.host.machine;
  ASSERT_TRUE(machine);
  for (int f = 0; f < 300; ++f) {
    c.Run(frame);
    if (f % 25 == 24) fxCollectGarbage(machine);
  }
  EXPECT_LE(PaintCount(c.page), 52);  // at most the frames since the last collection
  c.Run("g = p = null; x.fillStyle = '#fff'; 0");
  fxCollectGarbage(machine);
  c.Run(frame);
  // Only the last frame's gradient and pattern: the others were collected
  // (the newest of the frame before too, which the engine's result cell no
  // longer holds) and their figures dropped under the frames' white fills
  // (600 were made).
  EXPECT_EQ(PaintCount(c.page), 2);
  EXPECT_GE(c.At(0, 10).r, 250);
  EXPECT_NEAR(c.At(31, 10).b, 125, 4);
  EXPECT_EQ(c.At(40, 0), c.At(41, 1));  // the pattern drawn (its canvas is clear)

  // Named only by the state, a gradient stays and reads back.
  c.Run("x.fillStyle = '#fff'; x.fillRect(0, 0, 64, 48); g = p = null;"
        " x.strokeStyle = (function () { var q = x.createLinearGradient(0, 0, 64, 0);"
        " q.addColorStop(0, '#0f0'); q.addColorStop(1, '#0f0'); return q })()");
  fxCollectGarbage(machine);
  c.Run("for (var i = 0; i < 5; i++) x.createRadialGradient(0, 0, 1, 0, 0, 9); 0");
  fxCollectGarbage(machine);
  c.Run("x.createLinearGradient(0, 0, 1, 1); 0");
  EXPECT_EQ(PaintCount(c.page), 2);  // the state's and the newest
  EXPECT_EQ(c.Run("console.log(x.strokeStyle instanceof CanvasGradient)"), "true");
  c.Run("x.lineWidth = 6; x.strokeRect(10, 10, 40, 20)");
  EXPECT_EQ(c.At(10, 20), (Rgba{0, 255, 0, 255}));

  // A collected object's place taken by a new one paints the new one.
  c.Run("x.fillStyle = '#fff'; x.fillRect(0, 0, 64, 48); x.strokeStyle = '#000';"
        " for (var i = 0; i < 50; i++) { var k = x.createLinearGradient(0, 0, 64, 0);"
        " k.addColorStop(0, '#00f'); k.addColorStop(1, '#00f'); x.fillStyle = k; x.fillRect(i, 0, 1, 1) }");
  fxCollectGarbage(machine);
  c.Run("for (var i = 0; i < 50; i++) { var k = x.createLinearGradient(0, 0, 64, 0);"
        " k.addColorStop(0, '#f00'); k.addColorStop(1, '#f00'); x.fillStyle = k; x.fillRect(i, 1, 1, 1) }");
  for (int i : {0, 17, 49}) {
    EXPECT_EQ(c.At(i, 0), Blue) << i;
    EXPECT_EQ(c.At(i, 1), Red) << i;
  }
}

// A few pixels worked out by hand for the paints scene: the linear gradient
// from yellow to magenta to half-transparent cyan along x.
TEST(CanvasPainting, GradientPixelsWorkedOutByHand) {
  Canvas c(120, 96);
  c.Run("var g = x.createLinearGradient(0, 0, 120, 0); g.addColorStop(0, '#ff0'); g.addColorStop(0.5, '#f0f');"
        " g.addColorStop(1, 'rgba(0, 255, 255, 0.5)'); x.fillStyle = g; x.fillRect(0, 0, 120, 45)");
  struct {
    int x;
    Rgba expected;
  } cases[] = {
      // t = (x + 0.5) / 120; below 0.5 from (255,255,0) to (255,0,255).
      {30, {255, 125, 130, 255}},
      {59, {255, 3, 252, 255}},
  };
  for (const auto& k : cases) EXPECT_TRUE(Near(c.At(k.x, 20), k.expected, 3)) << k.x << " " << c.At(k.x, 20);
  // Past the middle the alpha falls toward 128 and red toward 0.
  Rgba late = c.At(110, 20);
  EXPECT_NEAR(late.a, 255 - (255 - 128) * (110.5 / 120 - 0.5) / 0.5, 4);
  EXPECT_LT(late.r, 60);
}

}  // namespace
