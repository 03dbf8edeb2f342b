/*
 * Composes panels of layers and checks both the resulting pixels and the areas passed to the
 * canvas for loading. A typical test attaches a RECORDING_CANVAS, merges once to settle the panel,
 * clears the recorded loads, makes an edit and merges again, so what is then recorded belongs to
 * that edit alone. The Compose fixture registers the services and waits for pending work at the
 * end. GraphicWrite builds on it with a half-size view and a temporary folder, and reads written
 * pictures back from disk. The last test holds a mixed stack of layers against a stored PNG.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "References.h"
#include "RuntimeKit.h"
#include "TempDir.h"
#include "WorkspaceKit.h"
#include "core/Services.h"
#include "editor/DrawDesk.h"
#include "imaging/FreeType.h"
#include "imaging/ImageFile.h"
#include "workspace/DrawingLayer.h"
#include "workspace/ImageLayer.h"
#include "workspace/Panel.h"
#include "workspace/TextLayer.h"

namespace {

// RGBA rows read by libpng; empty when the file cannot be read.
std::vector<uint8_t> ReadPng(const std::string& path, int& w, int& h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // Set between the two libpng calls: the first fills in the file's own format, and the second
  // converts to whatever is asked for here. PNG_IMAGE_SIZE depends on it too.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return {};
  w = int(image.width), h = int(image.height);
  return rgba;
}

// Returns false when libpng cannot write the file. The rows are packed without padding, which is
// what the row stride of 0 passed to libpng means.
bool WritePng(const std::string& path, const PXMP& p) {
  std::vector<uint8_t> rgba(size_t(p.width) * p.height * 4);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const uint8_t* q = p.Row(y) + 4 * x;
      uint8_t* o = &rgba[(size_t(y) * p.width + x) * 4];
      // PXMP pixels lie in memory as alpha, red, green, blue, while PNG_FORMAT_RGBA wants alpha
      // last.
      o[0] = q[1], o[1] = q[2], o[2] = q[3], o[3] = q[0];
    }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = unsigned(p.width), image.height = unsigned(p.height);
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

// True only when the shell reports exit status 0, so a tool that is not installed counts as a
// failure. Callers quote the path themselves.
bool ToolPasses(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

class Compose : public ::testing::Test {
protected:
  void SetUp() override { RegisterWorkspaceServices(); }
  // Runs before the fixture's members are destroyed, so in GraphicWrite the folder and the panel
  // still exist while background writes finish.
  void TearDown() override {
    LayerReleases.Wait();
    PictureWrites.Wait();
  }
};

// With no canvas attached, Merge returns 0 and leaves the panel untouched: the new flag stays set
// for a later merge and no raster is made.
TEST_F(Compose, MergeNeedsAnEditor) {
  XPNL p;
  EXPECT_EQ(p.Merge(), 0);
  EXPECT_TRUE(p.changes & PanelChangeNew);  // not built
  EXPECT_FALSE(p.raster.IsValid());
}

TEST_F(Compose, FirstMergeLoadsTheWholeGround) {
  XPNL p;
  p.filling.colour = 0x336699;
  RECORDING_CANVAS canvas;
  canvas.Attach(&p, 0);
  ASSERT_EQ(p.Merge(), 1);
  ASSERT_EQ(canvas.loads.size(), 1u);
  EXPECT_EQ(canvas.loads[0], AREA(0, 0, 350, 300));
  // (349, 299) is the last pixel of the default 350 by 300 panel, so the fill must reach the far
  // corner.
  EXPECT_EQ(Pixel(p.raster, 349, 299), 0xFF336699u);
  canvas.loads.clear();
  EXPECT_EQ(p.NeedsMerge(), 0);
}

TEST_F(Compose, MovingALayerRepaintsOnlyAroundIt) {
  XPNL p;
  p.metrics.sourceWidth = p.metrics.sourceHeight = 1000;
  RECORDING_CANVAS canvas;
  canvas.Attach(&p, 0);
  ZLYR* l = AddSolid(p, AREA(100, 200, 150, 250), 0xFF0000);
  ASSERT_EQ(p.Merge(), 1);
  canvas.loads.clear();
  p.TranslateLayer(l, 10, 0);
  ASSERT_NE(p.NeedsMerge(), 0);
  ASSERT_EQ(p.Merge(), 1);
  ASSERT_EQ(canvas.loads.size(), 1u);
  // The union of the old place (100, 200, 150, 250) and the new one (110, 200, 160, 250), loaded
  // as a single area.
  EXPECT_EQ(canvas.loads[0], AREA(100, 200, 160, 250));
  // Column 105 was vacated by the move and no ground colour is set, so it must be fully
  // transparent again. Column 159 is the last one the moved layer covers.
  EXPECT_EQ(Pixel(p.raster, 105, 220) >> 24, 0u);
  EXPECT_EQ(Pixel(p.raster, 159, 220), 0xFFFF0000u);
}

// The colour of each pixel of opaque rectangles, topmost visible first.
unsigned Expected(XPNL& p, int x, int y, unsigned ground) {
  unsigned colour = ground;
  // Later layers overwrite earlier ones, so the last visible layer in the list that contains the
  // point decides the colour.
  for (ZLYR* l = p.firstLayer; l; l = l->next) {
    AREA r;
    if (!l->IsHidden() && l->LayArea(r, AreaActual) && r.Contains(x, y))
      colour = 0xFF000000u | unsigned(static_cast<ILYR*>(l)->picture.Row(0)[1]) << 16 |
               unsigned(static_cast<ILYR*>(l)->picture.Row(0)[2]) << 8 | static_cast<ILYR*>(l)->picture.Row(0)[3];
  }
  return colour;
}

TEST_F(Compose, HidingRepaintsFromTheGroundAndTheOthers) {
  XPNL p;
  p.metrics.sourceWidth = 300, p.metrics.sourceHeight = 200;
  p.filling.colour = 0x101010;
  RECORDING_CANVAS canvas;
  canvas.Attach(&p, 0);
  AddSolid(p, AREA(10, 10, 110, 110), 0xFF0000);
  // Overlaps both neighbours, so hiding it must bring back the red layer, the blue layer and the
  // bare ground in different places.
  ZLYR* middle = AddSolid(p, AREA(50, 50, 200, 150), 0x00FF00);
  AddSolid(p, AREA(150, 20, 250, 120), 0x0000FF);
  ASSERT_EQ(p.Merge(), 1);
  middle->SetVisible(0);
  ASSERT_EQ(p.Merge(), 1);
  for (int y = 0; y < 200; y += 3)
    for (int x = 0; x < 300; x += 3) ASSERT_EQ(Pixel(p.raster, x, y), Expected(p, x, y, 0xFF101010u)) << x << "," << y;
}

TEST_F(Compose, ZeroDensityMergesNothing) {
  XPNL p;
  p.filling.colour = 0x202020;
  RECORDING_CANVAS canvas;
  canvas.Attach(&p, 0);
  ZLYR* l = AddSolid(p, AREA(10, 10, 60, 60), 0xFFFFFF);
  l->SetDensity(0);
  ASSERT_EQ(p.Merge(), 1);
  EXPECT_EQ(Pixel(p.raster, 30, 30), 0xFF202020u);
}

// Random edits composed over dirty areas only give the same pixels as a
// whole recomposition after every step.
TEST_F(Compose, PartialCompositionEqualsFullRecomposition) {
  XPNL p;
  p.metrics.sourceWidth = 320, p.metrics.sourceHeight = 240;
  p.filling.colour = 0x405060;
  RECORDING_CANVAS canvas;
  canvas.Attach(&p, 0);
  // The fixed seed makes a failing step repeatable.
  std::mt19937 random(46);
  std::vector<ZLYR*> layers;
  for (int i = 0; i < 8; ++i) {
    int x = int(random() % 260), y = int(random() % 180);
    // Layers 0, 3 and 6 are given 128 instead of 255, and even layers get density 60, so blending
    // order and rounding matter as well as coverage.
    ZLYR* l = AddSolid(p, AREA(x, y, x + 20 + int(random() % 60), y + 20 + int(random() % 60)),
                       int(random() & 0xFFFFFF), i % 3 ? 255 : 128);
    l->SetDensity(i % 2 ? 100 : 60);
    layers.push_back(l);
  }
  ASSERT_EQ(p.Merge(), 1);
  PXMP full;
  for (int step = 0; step < 40; ++step) {
    ZLYR* l = layers[random() % layers.size()];
    switch (random() % 5) {
      case 0: p.TranslateLayer(l, int(random() % 41) - 20, int(random() % 41) - 20); break;
      // Toggles the layer: a hidden one is passed 1 and becomes visible, a visible one is passed
      // 0.
      case 1: l->SetVisible(l->IsHidden()); break;
      case 2: l->SetDensity(int(random() % 101)); break;
      // The argument runs from -4 to -1.
      case 3: p.ChangeLayerDepth(l, int(random() % 4) - 4); break;
      default: {
        TUNE_CASE t = l->effects;
        t.effects ^= EffectMirrorX;
        l->SetEffects(t);
      }
    }
    ASSERT_EQ(p.Merge(), 1);
    // The second merge writes into the same raster, so the partial result has to be copied first.
    ASSERT_TRUE(full.Replicate(p.raster));
    // Forces the whole panel to be composed again from unchanged layers. The next step then starts
    // from this full result, so a mismatch belongs to the step that reports it.
    p.changes |= PanelChangeWhole;
    ASSERT_EQ(p.Merge(), 1);
    for (int y = 0; y < full.height; ++y)
      ASSERT_EQ(std::memcmp(full.Row(y), p.raster.Row(y), size_t(full.width) * 4), 0) << "step " << step << " row " << y;
  }
}

// JPEG is the fallback for a missing or unknown suffix. A dot in a folder name or at the start of
// the file name does not begin a suffix, and text from a question mark on is ignored, so
// "a/b.tiff?x.png" is TIFF.
TEST(GraphicPanel, FormatComesFromTheLastSegment) {
  struct Case {
    const char16_t* path;
    unsigned format;
  } cases[] = {
      {u"/tmp/shot.png", FormatPng}, {u"/tmp/shot", FormatJpeg},      {u"/tmp/shot.xyz", FormatJpeg},
      {u"/tmp/dir.d/pic", FormatJpeg}, {u"/tmp/.hidden", FormatJpeg}, {u"a/b.tiff?x.png", FormatTiff},
  };
  for (const Case& c : cases) EXPECT_EQ(PathFormat(c.path), c.format);
}

class GraphicWrite : public Compose {
protected:
  TempDir dir;
  GPNL panel;

  // The view is half the source size, so a source point (x, y) appears at (x/2, y/2). Red fills
  // the top left quarter and blue the bottom right, leaving the other two white. The base SetUp is
  // called first because this override replaces it and the services must be registered before
  // layers are added.
  void SetUp() override {
    Compose::SetUp();
    panel.metrics.sourceWidth = 400, panel.metrics.sourceHeight = 300;
    panel.metrics.viewWidth = 200, panel.metrics.viewHeight = 150;
    panel.filling.colour = 0xFFFFFF;
    panel.Configure();
    AddSolid(panel, AREA(0, 0, 200, 150), 0xFF0000);
    AddSolid(panel, AREA(200, 150, 400, 300), 0x0000FF);
  }
};

TEST_F(GraphicWrite, PngIsTheScaledViewAndPassesPngcheck) {
  std::string path = dir.file("shot.png");
  // The path is widened one byte at a time, which is right for ASCII paths only.
  ASSERT_NE(panel.Write(std::u16string(path.begin(), path.end()).c_str(), 90, 0), 0);
  int w = 0, h = 0;
  std::vector<uint8_t> rgba = ReadPng(path, w, h);
  ASSERT_FALSE(rgba.empty());
  ASSERT_EQ(w, 200);
  ASSERT_EQ(h, 150);
  auto at = [&](int x, int y) { return &rgba[(size_t(y) * w + x) * 4]; };
  // View point (20, 20) is source (40, 40), in the red quarter; (180, 130) is (360, 260), in the
  // blue one; (180, 20) is (360, 40), on the ground.
  EXPECT_EQ(at(20, 20)[0], 255);
  EXPECT_EQ(at(20, 20)[2], 0);
  EXPECT_EQ(at(180, 130)[2], 255);
  EXPECT_EQ(at(180, 20)[1], 255);  // the white ground
  EXPECT_TRUE(ToolPasses("pngcheck -q '" + path + "'"));
}

TEST_F(GraphicWrite, PathsWithoutSuffixWriteJpeg) {
  // The folder must exist before the loop writes "dir.d/pic" into it.
  std::filesystem::create_directories(dir.file("dir.d"));
  for (const char* name : {"shot", "dir.d/pic", ".hidden", "shot.xyz"}) {
    std::string path = dir.file(name);
    ASSERT_NE(panel.Write(std::u16string(path.begin(), path.end()).c_str(), 80, 0), 0) << name;
    // The writer adds the format's suffix to a path that has none.
    std::string written = path;
    // Tries the plain path, then each suffix, and stops changing once a file is found. If none
    // exists, the assertion below fails.
    for (const char* suffix : {".jpeg", ".jpg"})
      if (!std::filesystem::exists(written)) written = path + suffix;
    ASSERT_TRUE(std::filesystem::exists(written)) << name;
    FILE* f = std::fopen(written.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char head[2] = {};
    EXPECT_EQ(std::fread(head, 1, 2, f), 2u);
    std::fclose(f);
    // A JPEG file starts with the bytes FF D8, so this checks the content whatever the file is
    // called.
    EXPECT_EQ(head[0], 0xFF) << name;
    EXPECT_EQ(head[1], 0xD8) << name;
    EXPECT_TRUE(ToolPasses("jpeginfo -c '" + written + "'")) << name;
  }
}

TEST_F(GraphicWrite, BackgroundWriteKeepsItsOwnCopy) {
  std::string path = dir.file("back.png");
  ASSERT_NE(panel.Write(std::u16string(path.begin(), path.end()).c_str(), 90, WriteBackground), 0);
  // A later render must not reach the picture being written.
  panel.rendered.Fill(TINT{255, 0, 255, 0});
  // Until this returns, the file may be missing or half written.
  PictureWrites.Wait();
  int w = 0, h = 0;
  std::vector<uint8_t> rgba = ReadPng(path, w, h);
  ASSERT_EQ(w, 200);
  // View point (20, 20) lies in the red quarter, so it must still be red although the rendered
  // picture was filled over after Write returned.
  EXPECT_EQ(rgba[(20 * size_t(w) + 20) * 4 + 0], 255);
  EXPECT_EQ(rgba[(20 * size_t(w) + 20) * 4 + 1], 0);
  EXPECT_EQ(panel.writeOptions, unsigned(WriteBackground));
  std::string again = dir.file("again.png");
  // With WriteKeepOptions the panel's stored options stay as the earlier write left them.
  panel.Write(std::u16string(again.begin(), again.end()).c_str(), 90, WriteKeepOptions);
  EXPECT_EQ(panel.writeOptions, unsigned(WriteBackground));
}

TEST_F(GraphicWrite, RenderedViewGetsOnlyTheChangedAreasInViewCoordinates) {
  RECORDING_CANVAS canvas;
  canvas.Attach(&panel, 0);
  ASSERT_EQ(panel.Merge(), 1);
  ASSERT_EQ(canvas.loads.size(), 1u);
  EXPECT_EQ(canvas.loads[0], AREA(0, 0, 400, 300));  // the whole view, once
  EXPECT_EQ(panel.rendered.width, 200);
  canvas.loads.clear();
  ZLYR* small = AddSolid(panel, AREA(100, 100, 140, 140), 0x00FF00);
  ASSERT_EQ(panel.Merge(), 1);
  // Drops the load caused by adding the square, so that the move is measured alone.
  canvas.loads.clear();
  panel.TranslateLayer(small, 20, 0);
  ASSERT_EQ(panel.Merge(), 1);
  ASSERT_EQ(canvas.loads.size(), 1u);
  // (100, 100, 160, 140) grown by 8, at half size.
  EXPECT_EQ(canvas.loads[0], AREA(46, 46, 84, 74));
  // View point (70, 60) is source (140, 120), inside the square's new place (120, 100, 160, 140).
  EXPECT_EQ(Pixel(panel.rendered, 70, 60) & 0xFFFFFF, 0x00FF00u);
}

// A write renders the view copy; the next merge still shows that copy and
// converts no area twice.
TEST_F(GraphicWrite, MergeAfterWriteShowsTheRenderedView) {
  RECORDING_CANVAS canvas;
  canvas.Attach(&panel, 0);
  ASSERT_EQ(panel.Merge(), 1);
  ZLYR* small = AddSolid(panel, AREA(100, 100, 140, 140), 0x00FF00);
  ASSERT_EQ(panel.Merge(), 1);
  canvas.loads.clear();
  canvas.widths.clear();
  panel.TranslateLayer(small, 20, 0);
  std::string path = dir.file("between.png");
  // Renders the pending move before the canvas has seen it. The write must not use up the changed
  // area, or the merge below would have nothing to load.
  ASSERT_NE(panel.Write(std::u16string(path.begin(), path.end()).c_str(), 90, 0), 0);
  ASSERT_EQ(panel.Merge(), 1);
  ASSERT_EQ(canvas.loads.size(), 1u);
  EXPECT_EQ(canvas.widths[0], 200);  // the view copy, not the raster
  EXPECT_EQ(canvas.loads[0], AREA(46, 46, 84, 74));
}

TEST_F(GraphicWrite, CasualRenderingLeavesOutSlowEffects) {
  TUNE_CASE t;
  // Starts from the panel's present effects, so that only the fields set below differ.
  panel.LayEffects(t);
  t.effects = EffectBlur | EffectInvert;
  t.blurX = t.blurY = 8;
  panel.SetEffects(t);
  panel.SetCasual(1);
  // Build and Render are called directly, so this test needs no canvas.
  panel.Build();
  PXMP* casual = panel.Render();
  // Inverted but not blurred: the red corner is cyan to its edge.
  EXPECT_EQ(Pixel(*casual, 99, 20) & 0xFFFFFF, 0x00FFFFu);
  // Columns 99 and 100 of the view sit on either side of the border between red and white.
  // Inverted, they are pure cyan and pure black; the blur in the full rendering mixes them, so
  // column 99 is no longer pure cyan.
  EXPECT_EQ(Pixel(*casual, 100, 20) & 0xFFFFFF, 0x000000u);
  panel.SetCasual(0);
  PXMP* full = panel.Render();
  EXPECT_NE(Pixel(*full, 99, 20) & 0xFFFFFF, 0x00FFFFu);
}

// A drawing state that paints a square of the tool colour where traced.
class SQUARE_SITE : public DRAW_SITE {
public:
  // Returns 0 without painting when there is no valid drawing. The desk settings are not
  // consulted: the colour is fixed. A point (100, 50) gives the square (94, 44, 106, 56).
  int TraceDrawing(unsigned, PAIR point, DRAW_DESK&, unsigned) override {
    if (!drawing.IsValid()) return 0;
    AREA r(point.x - 6, point.y - 6, point.x + 6, point.y + 6);
    FillColor(drawing, 0x00A000, 255, r, 0);
    // The changed area is clipped before it is included, so a stroke near the edge does not report
    // pixels outside the drawing.
    r.Clip(AREA(0, 0, drawing.width, drawing.height));
    changed[0].Include(r);
    return 1;
  }
};

// While drawing, only what the strokes changed is repainted and loaded.
TEST_F(Compose, StrokesRepaintOnlyWhatTheyChanged) {
  RegisterDrawSite([]() -> DRAW_SITE* { return new SQUARE_SITE; });
  XPNL p;
  p.metrics.sourceWidth = 300, p.metrics.sourceHeight = 200;
  RECORDING_CANVAS canvas;
  canvas.Attach(&p, 0);
  DLYR* d = static_cast<DLYR*>(p.AddLayer(LayerDrawing));
  // The factory is needed only while AddLayer runs. Clearing it before the assertions keeps it
  // from leaking into later tests if one of them fails.
  RegisterDrawSite(nullptr);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->StartDrawing(), 1);
  ASSERT_EQ(p.Merge(), 1);
  // Drops the loads made on entering the drawing state, so that the stroke's own area stands
  // alone.
  canvas.loads.clear();
  DRAW_DESK settings;
  ASSERT_EQ(d->Draw(1, PAIR(100, 50), settings, 0), 1);
  ASSERT_EQ(p.Merge(), 1);
  ASSERT_EQ(canvas.loads.size(), 1u);
  EXPECT_EQ(canvas.loads[0], AREA(94, 44, 106, 56));
  EXPECT_EQ(Pixel(p.raster, 100, 50), 0xFF00A000u);
  // Ends the drawing state, after which the stroke must come from the layer itself.
  d->StopDrawing();
  ASSERT_EQ(p.Merge(), 1);
  EXPECT_EQ(Pixel(p.raster, 100, 50), 0xFF00A000u);  // rebuilt, still there
}

// Twenty layers of every kind, mixed densities, one rotated, one mirrored,
// shadows: the composition is held against a committed picture.
TEST_F(Compose, TwentyLayersMatchTheReference) {
  // Declared before the panel, which keeps its address, so the panel is destroyed first.
  FREE_TYPE engine;
  // Held in a named string so that the pointer handed to the engine stays valid for the whole
  // test.
  std::u16string folder = RuntimeFile16("fnt/");
  engine.shippedFolder = folder.c_str();
  ASSERT_EQ(engine.Configure(), 1);
  RegisterDrawSite([]() -> DRAW_SITE* { return new SQUARE_SITE; });
  XPNL p;
  p.fonts = &engine;
  p.metrics.sourceWidth = 480, p.metrics.sourceHeight = 360;
  p.filling.colour = 0xF0E8D8;
  RECORDING_CANVAS canvas;
  canvas.Attach(&p, 0);
  const int colours[] = {0xC03030, 0x30A030, 0x3030C0, 0xC0A020, 0x20A0A0, 0xA020A0};
  // Fourteen pictures in rows of five, 90 apart across and 110 down; widths of 70, 80 and 90 make
  // some neighbours touch.
  for (int i = 0; i < 14; ++i) {
    int x = 20 + (i % 5) * 90, y = 20 + (i / 5) * 110;
    ILYR* l = AddSolid(p, AREA(x, y, x + 70 + (i % 3) * 10, y + 60), colours[i % 6], i % 4 ? 255 : 160);
    // Spreads the densities between 40 and 100; layer 5, for example, gets 40 + 65 % 61 = 44.
    l->SetDensity(40 + (i * 13) % 61);
    TUNE_CASE t = l->effects;
    if (i == 3) t.effects |= EffectRotate, t.rotationAngle = 90;
    if (i == 7) t.effects |= EffectMirrorX | EffectMirrorY;
    // Layers 1, 5, 9 and 13 cast a shadow.
    if (i % 4 == 1) {
      t.mergeFlags |= MergeShadow;
      t.shadowColour = 0, t.shadowOpacity = 120, t.shadowDistance = 6, t.shadowAngle = 315;
      t.shadowScale = 100, t.shadowBlur = 4, t.shadowIntensity = 50;
    }
    l->SetEffects(t);
  }
  for (int i = 0; i < 3; ++i) {
    TLYR* t = static_cast<TLYR*>(p.AddLayer(LayerText));
    ASSERT_NE(t, nullptr);
    t->SetText(i == 1 ? u"Velunor\nlayers" : u"Text");
    t->metrics.frameX = 30 + i * 150, t->metrics.frameY = 250;
    t->metrics.frameWidth = 140, t->metrics.frameHeight = 90;
    t->filling.colour = colours[i];
    t->filling.flags = FillWithColor;
    t->SetDensity(70 + i * 15);
  }
  for (int i = 0; i < 3; ++i) {
    DLYR* d = static_cast<DLYR*>(p.AddLayer(LayerDrawing));
    ASSERT_NE(d, nullptr);
    d->metrics.frameX = 300 + i * 40, d->metrics.frameY = 40 + i * 30;
    d->metrics.frameWidth = 60, d->metrics.frameHeight = 60;
    d->SetDensity(100 - i * 20);
  }
  // 14 pictures, 3 texts and 3 drawings. A layer that failed to be added would otherwise show up
  // only as a puzzling pixel difference.
  ASSERT_EQ(p.layerCount, 20u);
  DLYR* d = static_cast<DLYR*>(p.LayLastLayer(LayerDrawing));
  ASSERT_EQ(d->StartDrawing(), 1);
  DRAW_DESK settings;
  for (int k = 0; k < 5; ++k) d->Draw(1, PAIR(100 + k * 30, 120 + k * 20), settings, 0);
  d->StopDrawing();
  ASSERT_EQ(p.Merge(), 1);
  RegisterDrawSite(nullptr);

  // The reference folder is found beside this source file through __FILE__, so the path compiled
  // in must still exist when the test runs.
  std::string reference = std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/references/panel20.png";
  // In update mode the new picture replaces the reference and is then read back, so the comparison
  // below checks only the round trip through PNG.
  if (UpdatingReferences()) {
    std::filesystem::create_directories(std::filesystem::path(reference).parent_path());
    ASSERT_TRUE(WritePng(reference, p.raster));
  }
  int w = 0, h = 0;
  std::vector<uint8_t> rgba = ReadPng(reference, w, h);
  // Also catches an unreadable reference, since w is then still 0, before the empty buffer is
  // indexed.
  ASSERT_EQ(w, 480) << reference;
  ASSERT_EQ(h, 360);
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* q = p.raster.Row(y) + 4 * x;
      const uint8_t* r = &rgba[(size_t(y) * w + x) * 4];
      // The raster's alpha comes first and the PNG's last, hence the shifted indices.
      int d0 = std::abs(q[1] - r[0]), d1 = std::abs(q[2] - r[1]), d2 = std::abs(q[3] - r[2]), d3 = std::abs(q[0] - r[3]);
      worst = std::max({worst, d0, d1, d2, d3});
    }
  // One step of difference in any channel, alpha included, is allowed for rounding; a single pixel
  // further off fails the test.
  EXPECT_LE(worst, 1);
}

}  // namespace
