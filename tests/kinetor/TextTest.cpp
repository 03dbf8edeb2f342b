// Text definitions, the layout of dynamic texts, glyph drawing and host fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "HostFonts.h"
#include "References.h"
#include "RuntimeKit.h"

#include "DisplayList.h"
#include "Font.h"
#include "Player.h"
#include "Reader.h"
#include "Shape.h"
#include "SwfWriter.h"
#include "Text.h"
#include "Timeline.h"

namespace {

using swf::Bytes;

// Records the host's font calls; its fonts are simply non-null handles.
struct FontHost : ANMT {
  std::vector<std::u16string> granted, drawn;
  std::vector<int> sizes;
  int released = 0;
  FREE_FONT* GrantFont(const char16_t* family, unsigned, unsigned, int size, const char*) override {
    granted.push_back(family);
    sizes.push_back(size);
    return reinterpret_cast<FREE_FONT*>(this);
  }
  int RenderText(TEXT<char16_t>& text, FREE_FONT*, int, PXMP&, int, int) override {
    drawn.emplace_back(text.data, size_t(text.count));
    return 10;
  }
  void ReleaseFont(FREE_FONT*) override { released++; }
};

// A font of (empty) glyphs 'A', 'B', 'C' with advances 1024, 512 and 2048 units.
SFNT* MakeFont(TALE& main, unsigned id, const char* name = "Vera") {
  auto* f = new SFNT;
  auto* glyphs = new FSHP[3];
  f->SetGlyphTable(glyphs, 3);
  f->SetCodeTable(new uint16_t[3]{'A', 'B', 'C'});
  f->SetMeasures(800, 200, 0, new int16_t[3]{1024, 512, 2048});
  TEXT<char> n;
  n.Load(name);
  f->SetName(n, 8);
  main.RegisterActor(f, id);
  return f;
}

struct Host {
  FLSH player;
  TALE main{player, 0, nullptr};
  void Feed(swf::Movie& m) {
    Bytes b = m.Plain();
    main.ParseSource(b.data(), int(b.size()));
  }
  STXT* Text(unsigned id) { return static_cast<STXT*>(main.FindActor(id, ACTR_TEXT)); }
};

Bytes DefineText2(int id, Bytes records) {
  Bytes b;
  swf::U16(b, id);
  swf::Append(b, swf::Rect(0, 2000, 0, 400));
  swf::Append(b, swf::MatrixBytes({}));
  swf::U8(b, 4);  // glyph bits
  swf::U8(b, 6);  // advance bits
  swf::Append(b, records);
  return swf::Tag(33, b, true);
}

TEST(Text, StaticRecords) {
  Bytes records = {SEGMENT_FONT | SEGMENT_COLOUR | SEGMENT_X | SEGMENT_Y, 1, 0, 10, 20, 30, 128};
  swf::U16(records, -100);
  swf::U16(records, 300);
  swf::U16(records, 240);
  swf::U8(records, 2);
  swf::BitWriter w;
  w.Put(1, 4);
  w.PutSigned(-3, 6);  // 0x3D
  w.Put(2, 4);
  w.Put(20, 6);
  swf::Append(records, w.Take());
  Bytes second = {SEGMENT_X, 0x10, 0, 1};
  swf::BitWriter one;
  one.Put(0, 4);
  one.Put(5, 6);
  swf::Append(second, one.Take());
  Host h;
  SFNT* font = MakeFont(h.main, 1);
  swf::Movie m;
  Bytes all = records;
  swf::Append(all, second);
  swf::U8(all, 0);
  swf::U8(all, 0xFF);  // after the end record: not read
  m.Add(DefineText2(2, all));
  m.Add(DefineText2(3, {0}));
  Bytes cut = records;
  cut.resize(cut.size() - 1);  // the glyph entries run past the tag
  m.Add(DefineText2(4, cut)).Add(swf::End());
  h.Feed(m);
  STXT* t = h.Text(2);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->IsStatic());
  EXPECT_EQ(t->bounds, AREA(0, 0, 2001, 401));
  STXT_SGMT* s = t->segments;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->font, font);
  EXPECT_EQ(s->colour.alpha, 128);
  EXPECT_EQ(s->xOffset, -100);
  EXPECT_EQ(s->yOffset, 300);
  EXPECT_EQ(s->height, 240);
  ASSERT_EQ(s->entryCount, 2);
  EXPECT_EQ(s->entries[0].glyph, 1);
  EXPECT_EQ(s->entries[0].advance, -3);
  EXPECT_EQ(s->entries[1].advance, 20);
  ASSERT_NE(s->next, nullptr);
  EXPECT_EQ(s->next->xOffset, 16);
  EXPECT_EQ(s->next->entries[0].advance, 5);
  EXPECT_EQ(s->next->next, nullptr);
  ASSERT_NE(h.Text(3), nullptr);  // registered also without records
  EXPECT_EQ(h.Text(3)->segments, nullptr);
  EXPECT_EQ(h.Text(4), nullptr);
  // The text string of a record: the codes of its glyphs.
  TEXT<char16_t> codes;
  t->LayTextString(s, font, codes);
  EXPECT_EQ(std::u16string(codes.data, size_t(codes.count)), u"BC");
}

Bytes EditText(int id, unsigned flags, Bytes fields) {
  Bytes b;
  swf::U16(b, id);
  swf::Append(b, swf::Rect(0, 2000, 0, 1000));
  swf::U16(b, int(flags >> 16));
  swf::Append(b, fields);
  return swf::Tag(37, b, true);
}

TEST(Text, EditTextFields) {
  Host h;
  MakeFont(h.main, 1);
  swf::Movie m;
  m.version = 6;
  Bytes classed;
  swf::Str(classed, "Body");
  swf::U16(classed, 360);
  swf::Str(classed, "v");
  Bytes laid = {1, 0};
  swf::U16(laid, 240);
  swf::Rgba(laid, 0x102030, 255);
  swf::U8(laid, 1);
  swf::U16(laid, 10);
  swf::U16(laid, 20);
  swf::U16(laid, 30);
  swf::U16(laid, 40);
  swf::Str(laid, "score");
  swf::Str(laid, "AB\nC");
  Bytes unended = laid;
  unended.pop_back();  // the initial text has no end inside the tag
  m.Add(EditText(2, EDIT_HAS_FONT_CLASS, classed))
      .Add(EditText(3, EDIT_HAS_FONT | EDIT_HAS_COLOUR | EDIT_HAS_LAYOUT | EDIT_HAS_TEXT, laid))
      .Add(EditText(4, EDIT_HAS_FONT | EDIT_HAS_COLOUR | EDIT_HAS_LAYOUT | EDIT_HAS_TEXT, unended))
      .Add(swf::End());
  h.Feed(m);
  STXT* c = h.Text(2);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->segments->height, 360);  // the class name was read
  EXPECT_EQ(c->segments->variable, h.player.Atomize("v"));
  EXPECT_TRUE(c->IsUtf8());
  EXPECT_EQ(c->matrix.translateX, 0);
  STXT* t = h.Text(3);
  ASSERT_NE(t, nullptr);
  STXT_SGMT* s = t->segments;
  EXPECT_EQ(s->alignment, 1);
  EXPECT_EQ(s->leftMargin, 10);
  EXPECT_EQ(s->leading, 40);
  EXPECT_EQ(s->colour.LayRgb(), 0x102030);
  EXPECT_EQ(t->LayValue(&h.main), h.player.Atomize("AB\nC"));
  EXPECT_EQ(h.Text(4), nullptr);
}

TEST(Text, DynamicLayout) {
  FLSH player;
  TALE main{player, 0, nullptr};
  SFNT* font = MakeFont(main, 1);
  STXT t(TEXT_DYNAMIC);
  t.Configure(AREA(0, 0, 2000, 1000), nullptr);
  auto* s = new STXT_SGMT;
  s->font = font;
  s->height = 240;
  s->leading = 40;
  s->initialText = player.Atomize("AB\nC");
  t.AddTextSegment(s);
  ASSERT_EQ(t.ResolveDynamic(s, &main), 1);
  std::vector<int> glyphs, advances;
  for (int i = 0; i < s->entryCount; i++) {
    glyphs.push_back(s->entries[i].glyph);
    advances.push_back(s->entries[i].advance);
  }
  EXPECT_EQ(glyphs, (std::vector<int>{-10, 0, 1, -10, 2}));
  // Advances scaled to the height: 1024 and 512 units of 1024 at 240 twips.
  EXPECT_EQ(advances, (std::vector<int>{0, 240, 120, 0, 480}));
  EXPECT_EQ(t.textHeight, 240 + 240 + 40);
  EXPECT_EQ(t.LayMaxScroll(), 0);
  // The same value again lays nothing out.
  EXPECT_EQ(t.ResolveDynamic(s, &main), 0);
  // A right-aligned line of 1000 in 2000 starts at 950; centred at 475.
  s->alignment = 1;
  EXPECT_EQ(t.LayIndent(s, 1000), 950);
  s->alignment = 2;
  EXPECT_EQ(t.LayIndent(s, 1000), 475);
  s->alignment = 0;
  s->leftMargin = 30;
  s->indent = 5;
  EXPECT_EQ(t.LayIndent(s, 1000), 35);
}

// The fuzzer's seed of text tags over a font with glyphs; VELUNOR_UPDATE_REFERENCES=1
// writes it anew.
TEST(Text, FuzzSeedMatchesTheWriter) {
  Bytes font;
  swf::U16(font, 1);
  swf::U8(font, 0x80);
  swf::U8(font, 1);
  swf::U8(font, 1);
  swf::U8(font, 'V');
  swf::U16(font, 1);
  swf::U16(font, 4);  // glyph offset
  swf::U16(font, 7);  // code table offset
  font.insert(font.end(), {0x10, 0x00, 0x00});  // an empty glyph
  swf::U8(font, 'A');
  for (int v : {800, 200, 0, 1024}) swf::U16(font, v);
  Bytes records = {SEGMENT_FONT | SEGMENT_COLOUR | SEGMENT_X, 1, 0, 255, 0, 0, 255};
  swf::U16(records, 20);
  swf::U16(records, 240);
  records.insert(records.end(), {1, 0x03, 0xC0, 0});
  Bytes laid = {1, 0};
  swf::U16(laid, 240);
  swf::Rgba(laid, 0, 255);
  swf::U8(laid, 2);
  for (int v : {10, 20, 0, 40}) swf::U16(laid, v);
  swf::Str(laid, "v");
  swf::Str(laid, "AA\nA");
  swf::Movie m;
  m.version = 6;
  m.Add(swf::Tag(48, font, true)).Add(DefineText2(2, records));
  m.Add(EditText(3, EDIT_HAS_FONT | EDIT_HAS_COLOUR | EDIT_HAS_LAYOUT | EDIT_HAS_TEXT | EDIT_PASSWORD, laid));
  m.Add(swf::PlaceObject2(1, 2)).Add(swf::PlaceObject2(2, 3)).Add(swf::ShowFrame()).Add(swf::End());
  Bytes bytes = {0};
  swf::Append(bytes, m.Plain());
  std::string path = std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/fuzz/seeds/texts";
  if (UpdatingReferences()) std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  std::ifstream in(path, std::ios::binary);
  Bytes stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(stored, bytes);
  Host h;
  h.Feed(m);
  EXPECT_NE(h.main.FindActor(1, ACTR_FONT), nullptr);
  ASSERT_NE(h.Text(2), nullptr);
  EXPECT_NE(h.Text(2)->segments->font, nullptr);
  EXPECT_NE(h.Text(3), nullptr);
}

// Texts on a stage: glyph boxes drawn, and device fonts through the host.
struct TextStage : testing::Test {
  FontHost host;
  FLSH player;
  TALE* main = nullptr;
  void SetUp() override {
    ASSERT_EQ(player.Configure(&host), 1);
    main = player.mainTimeline;
    ASSERT_EQ(player.SetDimensions(PAIR(100, 40)), 1);
    player.plotter.SetSourceSizes(PAIR(2000, 800));
    player.plotter.matrix.scaleX = player.plotter.matrix.scaleY = 1.6f;
  }
  TINT Pixel(int x, int y) { return reinterpret_cast<TINT*>(player.plotter.Row(y))[x]; }
};

TEST_F(TextStage, DeviceFontsGoToTheHost) {
  SFNT* device = new SFNT;
  TEXT<char> name;
  name.Load("_sans");
  device->SetName(name, 8);
  main->RegisterActor(device, 1);
  auto* t = new STXT(TEXT_DYNAMIC);
  t->Configure(AREA(0, 0, 2000, 400), nullptr);
  auto* s = new STXT_SGMT;
  s->font = device;
  s->height = 240;
  s->initialText = player.Atomize("Hi");
  t->AddTextSegment(s);
  main->RegisterActor(t, 2);
  auto* secret = new STXT(TEXT_DYNAMIC);
  secret->Configure(AREA(0, 0, 2000, 400), nullptr);
  auto* p = new STXT_SGMT;
  p->font = device;
  p->height = 240;
  p->flags = EDIT_PASSWORD;
  p->initialText = player.Atomize("pass");
  secret->AddTextSegment(p);
  main->RegisterActor(secret, 3);
  MTRX below;
  below.translateY = 400;
  main->list.PlaceObject(t, 1, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0, nullptr, 0);
  main->list.PlaceObject(secret, 2, nullptr, &below, nullptr, 0, 0, 0, nullptr, 0, nullptr, PLACE_MATRIX);
  player.PlayFrame(0);
  ASSERT_EQ(host.granted.size(), 2u);
  EXPECT_EQ(host.granted[0], u"dejavu sans");
  EXPECT_EQ(host.sizes[0], 12);  // 240 twips at 1.6 units per twip: 12 px
  EXPECT_EQ(host.drawn, (std::vector<std::u16string>{u"Hi", u"****"}));
  EXPECT_EQ(host.released, 2);
}

TEST_F(TextStage, StaticGlyphsAreDrawn) {
  // Glyph 0: a box of the em square, filled with the text colour.
  auto* font = new SFNT;
  auto* glyphs = new FSHP[1];
  FILL_DSCR* own = player.plotter.LayFillStyle();
  glyphs[0].StartFigure(0, -1024);
  for (PAIR p : {PAIR(1024, -1024), PAIR(1024, 0), PAIR(0, 0), PAIR(0, -1024)})
    glyphs[0].TraceLine(p.x, p.y, own, nullptr, nullptr);
  glyphs[0].bounds = AREA(0, -1024, 1024, 0);
  glyphs[0].Normalize();
  font->SetGlyphTable(glyphs, 1);
  main->RegisterActor(font, 1);
  auto* t = new STXT(TEXT_STATIC);
  MTRX origin;
  t->Configure(AREA(-200, 0, 2000, 800), &origin);
  auto* s = new STXT_SGMT;
  s->flags = SEGMENT_FONT | SEGMENT_COLOUR | SEGMENT_X | SEGMENT_Y;
  s->font = font;
  s->height = 200;  // 10 px
  s->colour.SetColor(255, 0, 0);
  s->xOffset = -100;
  s->yOffset = 400;
  s->entries = new STXT_NTRY[2]{{0, 400}, {0, 400}};
  s->entryCount = 2;
  t->AddTextSegment(s);
  main->RegisterActor(t, 2);
  MTRX at;
  at.translateX = 200;
  main->list.PlaceObject(t, 1, nullptr, &at, nullptr, 0, 0, 0, nullptr, 0, nullptr, PLACE_MATRIX);
  player.PlayFrame(0);
  // Boxes at x 100..300 and 500..700 twips (5..15 and 25..35 px), rows 10..20.
  EXPECT_EQ(Pixel(6, 15).LayRgb(), 0xFF0000);
  EXPECT_EQ(Pixel(14, 11).LayRgb(), 0xFF0000);
  EXPECT_NE(Pixel(20, 15).LayRgb(), 0xFF0000);
  EXPECT_EQ(Pixel(26, 15).LayRgb(), 0xFF0000);
  EXPECT_NE(Pixel(4, 15).LayRgb(), 0xFF0000);
  EXPECT_NE(Pixel(10, 21).LayRgb(), 0xFF0000);
}

// An evaluator whose only variable "v" holds a text the test sets.
struct OneVariable : EVLT {
  FLSH* player = nullptr;
  const char* value = nullptr;
  ATOM FindVariableText(TALE*, ATOM name) override {
    return value && name == player->Atomize("v") ? player->Atomize(value) : nullptr;
  }
};

// A font whose glyph 0 ('A') is a box of the em square, advancing one em.
SFNT* BoxFont(TALE& main, PLTT& plotter, unsigned id) {
  auto* font = new SFNT;
  auto* glyphs = new FSHP[1];
  FILL_DSCR* own = plotter.LayFillStyle();
  glyphs[0].StartFigure(0, -1024);
  for (PAIR p : {PAIR(1024, -1024), PAIR(1024, 0), PAIR(0, 0), PAIR(0, -1024)})
    glyphs[0].TraceLine(p.x, p.y, own, nullptr, nullptr);
  glyphs[0].bounds = AREA(0, -1024, 1024, 0);
  glyphs[0].Normalize();
  font->SetGlyphTable(glyphs, 1);
  font->SetCodeTable(new uint16_t[1]{'A'});
  font->SetMeasures(1024, 0, 0, new int16_t[1]{1024});
  main.RegisterActor(font, id);
  return font;
}

TEST_F(TextStage, ChangedVariableRedrawsItsText) {
  OneVariable script;
  script.player = &player;
  player.evaluator = &script;
  SFNT* font = BoxFont(*main, player.plotter, 1);
  auto* t = new STXT(TEXT_DYNAMIC);
  t->Configure(AREA(0, 0, 2000, 400), nullptr);
  auto* s = new STXT_SGMT;
  s->font = font;
  s->height = 200;  // 10 px boxes, one em apart, first baseline one ascent (10 px) down
  s->flags = EDIT_HAS_COLOUR;
  s->colour.SetColor(0, 0, 255);
  s->variable = player.Atomize("v");
  s->initialText = player.Atomize("A");
  t->AddTextSegment(s);
  main->RegisterActor(t, 2);
  MTRX at;
  at.translateY = 200;  // baseline at 20 px
  ASSERT_TRUE(main->list.PlaceObject(t, 1, nullptr, &at, nullptr, 0, 0, 0, nullptr, 0, nullptr, PLACE_MATRIX));
  player.PlayFrame(0);
  player.changed.Erase();
  // Without the variable the initial text shows: one box.
  EXPECT_EQ(Pixel(5, 15).LayRgb(), 0x0000FFu);
  EXPECT_NE(Pixel(15, 15).LayRgb(), 0x0000FFu);
  ROLE* role = main->list.LayRoleAt(1);
  EXPECT_EQ(main->list.LayRoleFor(player.Atomize("A")), role);
  // The variable appears with two letters: the loaded variables redraw the text.
  script.value = "AA";
  player.variablesLoaded = 1;
  player.PlayFrame(100);
  ASSERT_NE(player.changed.first, nullptr);
  AREA shown = player.changed.first->item;
  EXPECT_LE(shown.left, 0);
  EXPECT_GE(shown.right, 20);
  EXPECT_LE(shown.top, 10);
  EXPECT_GE(shown.bottom, 20);
  player.changed.Erase();
  EXPECT_EQ(Pixel(15, 15).LayRgb(), 0x0000FFu);
  EXPECT_EQ(main->list.LayRoleFor(player.Atomize("AA")), role);
  EXPECT_EQ(main->list.LayRoleFor(player.Atomize("A")), nullptr);
  // The same value again changes nothing.
  player.variablesLoaded = 1;
  player.PlayFrame(200);
  EXPECT_EQ(player.changed.first, nullptr);
  player.evaluator = &player.script;
}

TEST_F(TextStage, ATextWithoutColourIsBlackWhateverWasDrawnBefore) {
  SFNT* font = BoxFont(*main, player.plotter, 1);
  // Depth 1 in red, depth 2 (drawn after it) with no colour of its own.
  MTRX places[2];  // the roles keep them
  for (int depth : {1, 2}) {
    auto* t = new STXT(TEXT_DYNAMIC);
    t->Configure(AREA(0, 0, 2000, 400), nullptr);
    auto* s = new STXT_SGMT;
    s->font = font;
    s->height = 200;
    if (depth == 1) {
      s->flags = EDIT_HAS_COLOUR;
      s->colour.SetColor(255, 0, 0);
    }
    s->initialText = player.Atomize("A");
    t->AddTextSegment(s);
    main->RegisterActor(t, unsigned(depth + 1));
    MTRX& at = places[depth - 1];
    at.translateX = depth == 1 ? 0 : 1000;
    at.translateY = 200;
    ASSERT_TRUE(main->list.PlaceObject(t, depth, nullptr, &at, nullptr, 0, 0, 0, nullptr, 0, nullptr, PLACE_MATRIX));
  }
  player.PlayFrame(0);
  EXPECT_EQ(Pixel(5, 15).LayRgb(), 0xFF0000u);
  EXPECT_EQ(Pixel(55, 15).LayRgb(), 0x000000u);
}

// A text the script made stays while a field shows it, also when no variable
// holds it any more, and goes once the field shows another.
TEST_F(TextStage, ShownTextOutlivesItsVariable) {
  EVLT& e = player.script;
  SFNT* font = BoxFont(*main, player.plotter, 1);
  auto* t = new STXT(TEXT_DYNAMIC);
  t->Configure(AREA(0, 0, 2000, 400), nullptr);
  auto* s = new STXT_SGMT;
  s->font = font;
  s->height = 200;
  s->variable = player.Atomize("v");
  t->AddTextSegment(s);
  main->RegisterActor(t, 2);
  ASSERT_TRUE(main->list.PlaceObject(t, 1, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0, nullptr, 0));
  ATOM v = player.Atomize("v");
  ATOM shown = e.MakeText("AA");
  ASSERT_TRUE(shown && (shown->marks & ATOM_MADE));
  ASSERT_EQ(e.SetMember(main->object, v, -1, KIND_STRING, EVLT::Word(shown)), 1);
  player.variablesLoaded = 1;
  player.PlayFrame(0);
  ASSERT_EQ(t->drawnValue, shown);
  // The variable lets go; the field still holds its text.
  ASSERT_EQ(e.SetMember(main->object, v, -1, KIND_STRING, EVLT::Word(player.Atomize("A"))), 1);
  e.Collect();
  EXPECT_EQ(std::string(EVLT::TextOf(t->drawnValue)), "AA");
  EXPECT_EQ(e.MakeText("AA"), shown);
  EXPECT_EQ(std::count(e.made.begin(), e.made.end(), shown), 1);
  // Shown anew, the field lets the old text go and a collection frees it.
  player.variablesLoaded = 1;
  player.PlayFrame(100);
  EXPECT_EQ(t->drawnValue, player.Atomize("A"));
  e.Collect();
  EXPECT_EQ(std::count(e.made.begin(), e.made.end(), shown), 0);
}

// The host's fonts over DejaVu: what the player hands the host is drawn.
struct DejaVuHost : ANMT {
  HOST_FONTS fonts{RuntimeFile16("fnt/").c_str()};
  std::vector<std::u16string> drawn;
  std::vector<int> advances;
  FREE_FONT* GrantFont(const char16_t* family, unsigned kind, unsigned style, int size, const char*) override {
    return fonts.Grant(family, kind, style, size);
  }
  int RenderText(TEXT<char16_t>& text, FREE_FONT* font, int colour, PXMP& target, int x, int y) override {
    drawn.emplace_back(text.data, size_t(text.count));
    advances.push_back(fonts.Render(text, font, colour, target, x, y));
    return advances.back();
  }
  void ReleaseFont(FREE_FONT* font) override { fonts.Release(font); }
};

TEST(TextFonts, DeviceTextsAreDrawnInDejaVu) {
  DejaVuHost host;
  FLSH player;
  ASSERT_EQ(player.Configure(&host), 1);
  TALE* main = player.mainTimeline;
  ASSERT_EQ(player.SetDimensions(PAIR(200, 60)), 1);
  player.plotter.SetSourceSizes(PAIR(4000, 1200));
  player.plotter.matrix.scaleX = player.plotter.matrix.scaleY = 1.6f;
  player.SetBackground(0xFFFFFF, 1);
  struct Case {
    const char* name;
    const char* value;
    uint32_t flags;
    int y;  // top, pixels
  } cases[] = {{"_sans", "Hello", 0, 0}, {"_typewriter", "Hello", 0, 40}, {"Helvetica", "secret", EDIT_PASSWORD, 20}};
  MTRX placements[3];  // the roles borrow their matrices
  int depth = 1;
  for (const Case& c : cases) {
    SFNT* device = new SFNT;
    TEXT<char> name;
    name.Load(c.name);
    device->SetName(name, 8);
    main->RegisterActor(device, unsigned(depth * 2));
    auto* t = new STXT(TEXT_DYNAMIC);
    t->Configure(AREA(0, 0, 4000, 400), nullptr);
    auto* s = new STXT_SGMT;
    s->font = device;
    s->height = 320;  // 16 px
    s->flags = EDIT_HAS_COLOUR | c.flags;
    s->colour.SetColor(200, 0, 0);
    s->initialText = player.Atomize(c.value);
    t->AddTextSegment(s);
    main->RegisterActor(t, unsigned(depth * 2 + 1));
    MTRX& at = placements[depth - 1];
    at.translateY = c.y * 20;
    ASSERT_TRUE(main->list.PlaceObject(t, depth, nullptr, &at, nullptr, 0, 0, 0, nullptr, 0, nullptr, PLACE_MATRIX));
    depth++;
  }
  player.PlayFrame(0);
  ASSERT_EQ(host.drawn, (std::vector<std::u16string>{u"Hello", u"Hello", u"******"}));
  // Monospaced "Hello" is five equal cells; the sans one is narrower than it.
  EXPECT_GT(host.advances[0], 25);
  EXPECT_LT(host.advances[0], host.advances[1]);
  EXPECT_EQ(host.advances[1] % 5, 0);
  // Ink in the text colour lies on each line, above its baseline (one height,
  // 16 px, below the top) and within its advance.
  for (int i = 0; i < 3; i++) {
    int baseline = cases[i].y + 16, reds = 0, outside = 0;
    for (int y = cases[i].y; y < cases[i].y + 20; y++)
      for (int x = 0; x < 200; x++) {
        const uint8_t* p = player.plotter.Row(y) + 4 * x;
        if (p[1] > 150 && p[2] < 100 && p[3] < 100) {
          reds++;
          if (x > host.advances[i] + 1 || y > baseline) outside++;
        }
      }
    EXPECT_GT(reds, 20) << i;
    EXPECT_EQ(outside, 0) << i;
  }
}

}  // namespace
