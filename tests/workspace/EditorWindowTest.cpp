// The editor window and its layers board in headless windows: the window's
// layout for a given panel and for an empty drawing panel, refused values,
// one layers board however often it is asked for and where it opens, and the
// board's table actions as the editor sees them.
#include "../editor/ToolWindowKit.h"
#include "core/Literals.h"
#include "editor/DrawBoard.h"
#include "sys/System.h"
#include <memory>
#include <png.h>

#include "docs/ContentHandlers.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "net/Navigator.h"
#include "workspace/EditorWindow.h"
#include "workspace/GalleryPage.h"
#include "workspace/WebPanel.h"
#include "PageLayerKit.h"
#include "StillPublication.h"
#include "WorkspaceKit.h"
#include "sys/Headless.h"
#include "workspace/ImageBoard.h"
#include "workspace/LayersBoard.h"
#include "workspace/Layer.h"
#include "workspace/PageLayer.h"
#include "workspace/ImageLayer.h"
#include "workspace/TextLayer.h"
#include "workspace/Panel.h"

using namespace toolkit;

namespace {

class ANSWERING_PBLC;

class EditorWindow : public TOOL_WINDOW_TEST {
protected:
  ITEM_VIEW* window = nullptr;

  void Open(VRNT value, AREA area = AREA(100, 100, 100, 100)) {
    window = OpenForgingView(nullptr, area, nullptr, 0, &client, EditorEmptyKey, value);
    ASSERT_NE(window, nullptr);
    Pump();
  }
  void TearDown() override {
    if (window) window->VIEW::Close();
    TOOL_WINDOW_TEST::TearDown();
    LayerReleases.Wait();
  }
  void ClickLayers() {
    AREA b = window->layersButton.area;
    Click(window, b.left + 10, b.top + 10);
  }
  XPNL_DOCK* Board() { return static_cast<XPNL_DOCK*>(window->FindConsultant(LayersBoardKey)); }
  // A widget's notice as its container passes it to the board.
  void Notify(XPNL_DOCK* board, unsigned id, unsigned flags, VRNT value = VRNT(), void* data = nullptr) {
    board->OnWidgetNotify(nullptr, id, value, data, flags);
    Pump();
  }
  int Layers() { return window->editor.panel->LayLayerCount(0); }
  // An editor window on a 400 x 300 web panel whose one framed page, the
  // active layer, shows a document through shown (its own holder).
  PAGE_LAYER* ShowPage(XPNL& web, ANSWERING_PBLC& shown);
  void ClosePage(XPNL& web, PAGE_LAYER* layer) {
    layer->SetDocument(nullptr);
    window->VIEW::Close();
    window = nullptr;
    Pump();
    web.ClearLayers();
  }
};

}  // namespace

TEST_F(EditorWindow, AnEmptyEditorHoldsADrawingPanelAndThreeButtons) {
  Open(VRNT());
  EXPECT_EQ(window->kind, EditorDrawingPanel);
  EXPECT_EQ(window->VIEW::size, PAIR(600, 400));
  EXPECT_EQ(window->editor.area, AREA(6, 6, 594, 350));
  EXPECT_EQ(window->editor.panel, window->panel);
  AREA panelArea;
  window->panel->LayArea(panelArea, 3);
  EXPECT_EQ(panelArea, AREA(0, 0, 588, 344));
  struct {
    GATE_WDGT* button;
    int x;
    const char16_t* label;
  } buttons[] = {{&window->layersButton, 6, u"Layers"}, {&window->okButton, 408, u"OK"}, {&window->cancelButton, 504, u"Cancel"}};
  for (auto& b : buttons) {
    EXPECT_EQ(b.button->area, AREA(b.x, 360, b.x + 90, 390));
    EXPECT_EQ(std::u16string(b.button->label.data, size_t(b.button->label.count)), b.label);
  }
}

TEST_F(EditorWindow, AGivenPanelIsShownWithAMarginAndKeepsItsName) {
  XPNL panel;
  panel.SetMetrics(AREA(0, 0, 400, 300), PlaceKeepFlags, PlaceKeepFlags);
  panel.Configure();
  panel.name.Load(u"Sketch");
  Open(VRNT(&panel, PanelTag, VRNT::Record));
  EXPECT_EQ(window->kind, EditorGivenPanel);
  EXPECT_EQ(window->panel, nullptr);
  EXPECT_EQ(window->VIEW::size, PAIR(412, 312));
  EXPECT_EQ(window->editor.area, AREA(6, 6, 406, 262));
  EXPECT_STREQ(Headless::Title(window->window.window), "Sketch");
  window->VIEW::Close();
  window = nullptr;
  Pump();
  // The window never owned the panel: it is whole and free again.
  EXPECT_EQ(panel.editor, nullptr);
  EXPECT_EQ(panel.AddLayer(LayerImage) != nullptr, true);
}

TEST_F(EditorWindow, ValuesThatAreNotPanelsOrPagesOpenTheEmptyEditor) {
  VRNT number;
  number.SetQuad(7);
  for (VRNT value : {number, VRNT(nullptr, PanelTag, 0), VRNT(nullptr, PageTag, 0)}) {
    ITEM_VIEW* w = OpenForgingView(nullptr, AREA(), nullptr, 0, nullptr, EditorEmptyKey, value);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->kind, EditorDrawingPanel);
    EXPECT_EQ(w->subject, nullptr);
    w->VIEW::Close();
    Pump();
  }
}

// OK hands the window's drawing to its client and Cancel nothing; either
// closes the window. Without a client to take it, OK keeps the window.
TEST_F(EditorWindow, OkHandsTheDrawingOverAndCancelLeavesIt) {
  const struct {
    bool ok;
    unsigned bits;
    uint32_t tag;
  } cases[] = {{true, EditorAccepted, PanelTag}, {false, EditorCancelled, 0}};
  for (const auto& c : cases) {
    client.notes.clear();
    Open(VRNT());
    XPNL* drawing = window->panel;
    ASSERT_NE(drawing->AddLayer(LayerDrawing), nullptr);
    GATE_WDGT& button = c.ok ? window->okButton : window->cancelButton;
    Click(window, button.area.left + 10, button.area.top + 10);
    ASSERT_EQ(client.notes.size(), 1u) << c.ok;
    EXPECT_EQ(client.notes[0].code, EditorEmptyKey);
    EXPECT_EQ(client.notes[0].bits, c.bits);
    EXPECT_EQ(client.notes[0].tag, c.tag);
    if (c.ok) {
      EXPECT_EQ(client.notes[0].pointer, static_cast<void*>(drawing));
    }
    EXPECT_EQ(client.FindConsultant(EditorEmptyKey), nullptr) << "the window closed";
    window = nullptr;
  }
  ITEM_VIEW* alone = OpenForgingView(nullptr, AREA(), nullptr, 0, nullptr, EditorEmptyKey, VRNT());
  ASSERT_NE(alone, nullptr);
  Pump();
  EXPECT_EQ(alone->Finish(1), 0) << "nobody to keep the drawing";
  alone->VIEW::Close();
  Pump();
}

// The empty editor draws on white, and its text layers find the program's
// fonts: a text layer puts dark pixels on the panel.
TEST_F(EditorWindow, AnEmptyEditorIsWhitePaperThatTakesText) {
  Open(VRNT());
  XPNL* drawing = window->panel;
  ASSERT_NE(drawing->fonts, nullptr);
  auto* text = static_cast<TLYR*>(drawing->AddLayer(LayerText));
  ASSERT_NE(text, nullptr);
  text->SetText(u"HELLO");
  ASSERT_TRUE(drawing->Build());
  PXMP& raster = drawing->raster;
  ASSERT_EQ(raster.width, 588);
  long dark = 0, white = 0;
  for (int y = 0; y < raster.height; ++y)
    for (int x = 0; x < raster.width; ++x) {
      const uint8_t* px = raster.Row(y) + 4 * x;
      if (px[1] < 128 && px[2] < 128 && px[3] < 128) ++dark;
      if (px[1] == 255 && px[2] == 255 && px[3] == 255) ++white;
    }
  EXPECT_GT(dark, 50) << "the text's pixels";
  EXPECT_GT(white, long(raster.width) * raster.height / 2) << "the paper";
}

// Ctrl+S's file is the panel's composed picture: PNG by its suffix, read
// back by libpng with the panel's pixels.
TEST_F(EditorWindow, AWrittenDrawingHoldsThePanelsPixels) {
  Open(VRNT());
  XPNL* drawing = window->panel;
  auto* image = static_cast<ILYR*>(drawing->AddLayer(LayerImage));
  ASSERT_NE(image, nullptr);
  PXMP red;
  ASSERT_TRUE(red.Configure(40, 30, 32, 0, 0));
  TINT t;
  t.SetColor(200, 30, 30);
  t.alpha = 255;
  red.Fill(t);
  image->SetImage(red);
  image->Translate(100 - image->metrics.frameX, 50 - image->metrics.frameY);
  TempDir out;
  std::string path = out.file("drawing.png");
  std::u16string wide(path.begin(), path.end());
  ASSERT_EQ(window->ExportDrawing(wide.c_str()), 1);
  png_image read{};
  read.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&read, path.c_str()));
  read.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(size_t(read.width) * read.height * 3);
  ASSERT_TRUE(png_image_finish_read(&read, nullptr, pixels.data(), 0, nullptr));
  ASSERT_EQ(read.width, 588u);
  ASSERT_EQ(read.height, 344u);
  auto at = [&](int x, int y) {
    const uint8_t* p = &pixels[(size_t(y) * read.width + size_t(x)) * 3];
    return unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2];
  };
  EXPECT_EQ(at(120, 65), 0xC81E1Eu);
  EXPECT_EQ(at(20, 20), 0xFFFFFFu);
  EXPECT_EQ(at(139, 79), 0xC81E1Eu);
  EXPECT_EQ(at(141, 81), 0xFFFFFFu);
  EXPECT_EQ(window->ExportDrawing(u"/nonexistent-folder/x.png"), 0);
}

TEST_F(EditorWindow, LayersTwiceOpensOneBoardBesideTheWindow) {
  Open(VRNT());
  ClickLayers();
  XPNL_DOCK* board = Board();
  ASSERT_NE(board, nullptr);
  ClickLayers();
  int boards = 0;
  for (auto n = window->consultants.Top(); n; ++n) boards += *n == static_cast<VIEW*>(board);
  EXPECT_EQ(boards, 1);
  EXPECT_EQ(Board(), board);
  EXPECT_EQ(board->VIEW::size, PAIR(LayersBoardWidth, LayersBoardHeight));
  EXPECT_EQ(board->panel, window->panel);
  int side = window->sideWidth;
  EXPECT_EQ(board->position.x - board->sideWidth, window->position.x + 600 + 2 * side + 3);
}

TEST_F(EditorWindow, NearTheScreensRightEdgeTheBoardOpensOnTheLeft) {
  int x = System.screenWidth - 700;
  Open(VRNT(), AREA(x, 100, x, 100));
  ClickLayers();
  ASSERT_NE(Board(), nullptr);
  EXPECT_EQ(Board()->position.x - Board()->sideWidth, window->position.x - window->sideWidth - 283);
}

TEST_F(EditorWindow, TheBoardAddsNamesAndSelectsLayersForTheEditor) {
  Open(VRNT());
  ClickLayers();
  XPNL_DOCK* board = Board();
  ASSERT_NE(board, nullptr);
  struct {
    unsigned command;
    int kind;
    const char16_t* name;
  } cases[] = {{ImageLayerCommand, LayerImage, u"Image Layer"},
               {TextLayerCommand, LayerText, u"Text Layer"},
               {DrawLayerCommand, LayerDrawing, u"Draw Layer"}};
  int added = 0;
  for (auto& c : cases) {
    Notify(board, c.command, WnClick);
    ++added;
    ASSERT_EQ(Layers(), added);
    ZLYR* top = window->panel->FindLayerAt(board->table.current);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->kind, c.kind);
    EXPECT_EQ(std::u16string(top->name.data, size_t(top->name.count)), c.name);
    // The editor made it active, and its name is open for editing.
    EXPECT_EQ(window->editor.activeLayer, top);
    EXPECT_EQ(board->table.editing, 1);
    board->table.CloseEdition(0);
  }
  // Renaming to nothing gives fifteen asterisks; a name is kept as given.
  TEXT<char16_t> empty, named(u"Sky");
  board->RenameEntry(0, &empty);
  board->RenameEntry(1, &named);
  board->RenameEntry(2, nullptr);
  EXPECT_EQ(std::u16string(window->panel->FindLayerAt(0)->name.data), u"***************");
  EXPECT_EQ(std::u16string(window->panel->FindLayerAt(1)->name.data), u"Sky");
  EXPECT_EQ(std::u16string(window->panel->FindLayerAt(2)->name.data), u"***************");
}

TEST_F(EditorWindow, DepthVisibilityAndRemovalFollowTheCurrentRow) {
  Open(VRNT());
  ClickLayers();
  XPNL_DOCK* board = Board();
  ASSERT_NE(board, nullptr);
  XPNL* panel = window->panel;
  ZLYR* a = panel->AddLayer(LayerImage);
  ZLYR* b = panel->AddLayer(LayerImage);
  ASSERT_TRUE(a && b);
  board->table.update |= GRID_WDGT::Reload;
  board->table.Distribute();
  int top = panel->LayLayerDepth(b), bottom = panel->LayLayerDepth(a);
  board->SetCurrent(top);
  size_t before = client.notes.size();
  // A click on the lower icon of the current row moves the layer down.
  Notify(board, LayersTableId, WnClick, Int4(top), reinterpret_cast<void*>(uintptr_t(ColumnLower)));
  EXPECT_EQ(panel->LayLayerDepth(b), bottom);
  EXPECT_EQ(board->current, bottom);
  Notify(board, LayersTableId, WnClick, Int4(bottom), reinterpret_cast<void*>(uintptr_t(ColumnShown)));
  EXPECT_TRUE(b->state & LayerHidden);
  Notify(board, LayersTableId, WnClick, Int4(bottom), reinterpret_cast<void*>(uintptr_t(ColumnShown)));
  EXPECT_FALSE(b->state & LayerHidden);
  EXPECT_EQ(client.notes.size(), before);  // the board reports to the window, not to the window's client
  // Removing the last row makes the new last row current; removing the only one leaves none.
  int last = Layers() - 1;
  board->SetCurrent(last);
  Notify(board, RemoveButtonId, WnClick);
  EXPECT_EQ(Layers(), 1);
  EXPECT_EQ(board->current, 0);
  Notify(board, RemoveButtonId, WnClick);
  EXPECT_EQ(Layers(), 0);
  EXPECT_EQ(board->current, -1);
  EXPECT_EQ(board->table.current, -1);
  // With no current row, Remove and Resize do nothing.
  Notify(board, RemoveButtonId, WnClick);
  Notify(board, ResizeButtonId, WnClick);
  EXPECT_EQ(board->menu.count, 0);
}

// A press on Insert opens the layer menu under the pointer, and the click
// that ends the press leaves it open where it is (reopened elsewhere, it
// would move under a pointer about to choose); a click alone, as the
// keyboard gives, opens it.
TEST_F(EditorWindow, TheClickEndingThePressOnInsertLeavesTheMenuWhereItOpened) {
  Open(VRNT());
  ClickLayers();
  XPNL_DOCK* board = Board();
  ASSERT_NE(board, nullptr);
  board->content.lastPointer = PAIR(40, 120);
  Notify(board, InsertButtonId, BnPress);
  ASSERT_TRUE(board->menu.IsOpen());
  ASSERT_EQ(board->menu.count, 3);
  const AREA opened = board->menu.area;
  Notify(board, InsertButtonId, WnClick);
  ASSERT_TRUE(board->menu.IsOpen());
  EXPECT_EQ(board->menu.area.left, opened.left);
  EXPECT_EQ(board->menu.area.top, opened.top);
  board->menu.Deploy(0, 0, 0, 0);
  Pump();
  Notify(board, InsertButtonId, WnClick);
  EXPECT_TRUE(board->menu.IsOpen());
  EXPECT_EQ(board->menu.count, 3);
  board->menu.Deploy(0, 0, 0, 0);
  Pump();
}

TEST_F(EditorWindow, TheSizingMenuReportsOneTwoAndFour) {
  Open(VRNT());
  ClickLayers();
  XPNL_DOCK* board = Board();
  ASSERT_NE(board, nullptr);
  struct RECORDER : VIEW_CLNT {
    std::vector<std::pair<unsigned, unsigned>> got;
    void OnFormResult(unsigned, VRNT const& v, unsigned bits) override { got.push_back({bits, unsigned(v)}); }
  } recorder;
  VIEW_CLNT* owner = board->VIEW::client;
  board->VIEW::client = &recorder;
  ASSERT_NE(board->panel->AddLayer(LayerImage), nullptr);
  board->table.update |= GRID_WDGT::Reload;
  board->table.Distribute();
  board->current = 0;
  Notify(board, ResizeButtonId, WnClick);
  ASSERT_EQ(board->menu.count, 3);
  for (unsigned id : {FieldModeCommand, StretchModeCommand, MarginModeCommand}) board->menu.Trigger(id);
  Pump();
  board->VIEW::client = owner;
  std::vector<std::pair<unsigned, unsigned>> want = {{BoardSizingMode, 1}, {BoardSizingMode, 2}, {BoardSizingMode, 4}};
  EXPECT_EQ(recorder.got, want);
}

TEST_F(EditorWindow, SelectingADrawingLayerOpensTheDrawingBoardAndAPageLayerNone) {
  Open(VRNT());
  ClickLayers();
  XPNL_DOCK* board = Board();
  ASSERT_NE(board, nullptr);
  ASSERT_NE(window->panel->AddLayer(LayerDrawing), nullptr);
  board->table.update |= GRID_WDGT::Reload;
  board->table.Distribute();
  board->SetCurrent(0);
  Pump();
  VIEW* drawing = board->FindConsultant(DrawingBoardKey);
  ASSERT_NE(drawing, nullptr);
  // Below the layers board when there is no room above it.
  EXPECT_GT(drawing->position.y, board->position.y + LayersBoardHeight);
  EXPECT_EQ(window->editor.activeLayer, window->panel->FindLayerAt(0));
  // A page layer, and a row without a layer, leave the boards as they were.
  RegisterPageLayers();
  ZLYR* page = window->panel->AddLayer(LayerPage);
  ASSERT_NE(page, nullptr);
  board->table.update |= GRID_WDGT::Reload;
  board->table.Distribute();
  board->SetCurrent(window->panel->LayLayerDepth(page));
  Pump();
  EXPECT_EQ(board->FindConsultant(DrawingBoardKey), drawing);
  EXPECT_TRUE(drawing->state & WNDW_LSTN::Visible);
  EXPECT_EQ(window->editor.activeLayer, page);
  board->SetCurrent(5);
  EXPECT_EQ(board->FindConsultant(DrawingBoardKey), drawing);
}

namespace {

class ImageBoard : public EditorWindow {
protected:
  XPNL_DOCK* layers = nullptr;
  ILYR_DOCK* image = nullptr;
  ZLYR* picture = nullptr;
  ZLYR* text = nullptr;

  void SetUp() override {
    EditorWindow::SetUp();
    Open(VRNT());
    ClickLayers();
    layers = Board();
    ASSERT_NE(layers, nullptr);
    text = window->panel->AddLayer(LayerText);
    picture = window->panel->AddLayer(LayerImage);
    ASSERT_TRUE(text && picture);
    layers->table.update |= GRID_WDGT::Reload;
    layers->table.Distribute();
    layers->SetCurrent(window->panel->LayLayerDepth(text));
    layers->SetCurrent(window->panel->LayLayerDepth(picture));
    Pump();
    image = static_cast<ILYR_DOCK*>(layers->FindConsultant(ImageBoardKey));
    ASSERT_NE(image, nullptr);
  }
  ILYR_DOCK::ROW& Row(int which) { return image->rows[which]; }
  TUNE_CASE Effects() {
    TUNE_CASE t;
    picture->LayEffects(t);
    return t;
  }
};

}  // namespace

TEST_F(ImageBoard, SelectingAnImageLayerAfterATextLayerShowsTheImageBoard) {
  EXPECT_EQ(image->VIEW::size, PAIR(ImageBoardWidth, ImageBoardHeight));
  EXPECT_TRUE(image->VIEW::state & WNDW_LSTN::Visible);
  // The text layer opened the text dock; selecting the image layer hid it.
  VIEW* dock = layers->FindConsultant(TextBoardKey);
  ASSERT_NE(dock, nullptr);
  EXPECT_FALSE(dock->state & WNDW_LSTN::Visible);
  EXPECT_EQ(image->layer, picture);
  // Message 272 naming the text layer leaves the board with no layer: its controls change nothing.
  MSSG_EVNT m{};
  m.kind = EvntMessage;
  m.code = 272;
  m.data1 = window->panel->LayLayerDepth(text);
  EXPECT_EQ(image->OnMessage(m), 1);
  EXPECT_EQ(image->layer, nullptr);
  Row(ILYR_DOCK::RowBrightness).slider.SetValue(Int4(40), WfTell);
  EXPECT_EQ(Effects().brightRed, 0);
}

TEST_F(ImageBoard, BrightnessWritesItsThreeValuesAtOnceAndTellsTheEditor) {
  struct RECORDER : VIEW_CLNT {
    std::vector<std::pair<unsigned, unsigned>> got;
    void OnFormResult(unsigned key, VRNT const&, unsigned bits) override { got.push_back({key, bits}); }
  } recorder;
  VIEW_CLNT* owner = layers->VIEW::client;
  layers->VIEW::client = &recorder;
  Row(ILYR_DOCK::RowBrightness).box.SetSignaled(1, WfTell);
  Row(ILYR_DOCK::RowBrightness).slider.SetValue(Int4(40), WfTell);
  TUNE_CASE t = Effects();
  EXPECT_TRUE(t.effects & EffectBright);
  EXPECT_EQ(t.brightRed, 40);
  EXPECT_EQ(t.brightGreen, 40);
  EXPECT_EQ(t.brightBlue, 40);
  // The layers board passed each change on under its own key.
  layers->VIEW::client = owner;
  std::vector<std::pair<unsigned, unsigned>> want(2, {LayersBoardKey, BoardLayersChanged});
  EXPECT_EQ(recorder.got, want);
  Row(ILYR_DOCK::RowBrightness).box.SetSignaled(0, WfTell);
  EXPECT_FALSE(Effects().effects & EffectBright);
  struct {
    int row;
    int level;
    int32_t TUNE_CASE::*first;
    int32_t TUNE_CASE::*second;
  } cases[] = {{ILYR_DOCK::RowContrast, -30, &TUNE_CASE::contrast, &TUNE_CASE::contrast},
               {ILYR_DOCK::RowBlur, 12, &TUNE_CASE::blurX, &TUNE_CASE::blurY},
               {ILYR_DOCK::RowConverge, 70, &TUNE_CASE::convergeAmount, &TUNE_CASE::convergeAmount}};
  for (auto& c : cases) {
    Row(c.row).slider.SetValue(Int4(c.level), WfTell);
    EXPECT_EQ(Effects().*c.first, c.level);
    EXPECT_EQ(Effects().*c.second, c.level);
  }
}

TEST_F(ImageBoard, RotationAppliesAtTheEndOfTheDragOnly) {
  ILYR_DOCK::ROW& r = Row(ILYR_DOCK::RowRotate);
  for (int angle : {30, 60, 90}) r.slider.SetValue(Int4(angle), WfTell);
  EXPECT_EQ(Effects().rotationAngle, 0);
  r.slider.Notify(WnActivate);
  EXPECT_EQ(Effects().rotationAngle, 90);
}

TEST_F(ImageBoard, AColourWithConvergenceTickedSetsBothColours) {
  Row(ILYR_DOCK::RowConverge).box.SetSignaled(1, WfTell);
  image->colourField.SetValue(Int4(0x336699), WfTell);
  FILL_CASE f;
  picture->LayFilling(f);
  EXPECT_EQ(f.colour, 0x336699);
  EXPECT_EQ(Effects().convergeColour, 0x336699);
  // Loaded again, the field shows the convergence colour.
  TUNE_CASE t = Effects();
  t.convergeColour = 0x112233;
  picture->SetEffects(t);
  image->Follow(window->panel->LayLayerDepth(picture));
  EXPECT_EQ(int(image->colourField.value), 0x112233);
  EXPECT_TRUE(Row(ILYR_DOCK::RowConverge).box.state & WsSignaled);
}

TEST_F(ImageBoard, ARemovedLayerIsNoLongerEdited) {
  // The board's layer goes while the board stays open; its controls then change nothing.
  int position = window->panel->LayLayerDepth(picture);
  layers->SetCurrent(position);
  Notify(layers, RemoveButtonId, WnClick);
  LayerReleases.Wait();
  ASSERT_EQ(window->panel->LayLayerCount(0), 1);
  Row(ILYR_DOCK::RowBrightness).slider.SetValue(Int4(40), WfTell);
  image->colourField.SetValue(Int4(0x336699), WfTell);
  EXPECT_EQ(image->layer, nullptr);
  TUNE_CASE t;
  text->LayEffects(t);
  EXPECT_EQ(t.brightRed, 0);
}

namespace {

TEST_F(EditorWindow, AGalleryPageOpensInAWebPanelOfItsOwn) {
  RegisterPageLayers();
  // A picture and the viewer page made for it, as a navigator leaves them.
  auto navigator = std::make_unique<NVGT>();
  WURI pictureAddress, viewerAddress;
  ASSERT_TRUE(pictureAddress.Configure("file:///pictures/sand.png", nullptr, 0));
  ASSERT_TRUE(viewerAddress.Configure("file:///pictures/sand.png?v=1", nullptr, 0));
  DCMT* shown = navigator->GrantDocument(pictureAddress, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
  DCMT* viewer =
      navigator->GrantDocument(viewerAddress, FormatViewerPage, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
  ASSERT_TRUE(shown && viewer);
  viewer->width = 400, viewer->height = 300;
  FGRT* handler = viewer->Specialize(nullptr, 0);
  ASSERT_NE(handler, nullptr);
  PAGE* page = static_cast<PAGE*>(*handler);
  ASSERT_NE(page, nullptr);
  NameGalleryDocument(page, shown);
  Open(VRNT(page, PageTag, VRNT::Record), AREA(100, 100, 100, 100));
  ForgetGalleryDocument(page);
  EXPECT_EQ(window->kind, EditorOwnWebPanel);
  EXPECT_EQ(window->VIEW::size, PAIR(412, 312));
  EXPECT_EQ(window->editor.area, AREA(6, 6, 406, 306));
  ASSERT_NE(window->panel, nullptr);
  EXPECT_EQ(window->panel->kind, uint32_t(PanelWeb));
  EXPECT_EQ(window->editor.panel, window->panel);
  EXPECT_EQ(window->subject, nullptr);
  ASSERT_NE(window->panel->activeLayer, nullptr);
  ASSERT_EQ(window->panel->activeLayer->kind, LayerPage);
  auto* layer = static_cast<PAGE_LAYER*>(window->panel->activeLayer);
  // The viewer and the picture now belong to the window's layer.
  EXPECT_EQ(page->layer, static_cast<PBLC_HOLDER*>(layer));
  EXPECT_EQ(viewer->navigator, &layer->navigator);
  EXPECT_EQ(shown->navigator, &layer->navigator);
  EXPECT_EQ(shown->page, page);
  EXPECT_EQ(navigator->LayLeafCount(), 1) << "only the emptied leaf of pageless documents stays";
  navigator.reset();
}

TEST_F(EditorWindow, APageLayerShowsADocumentInAnEditorWindowOfItsOwn) {
  RegisterPageLayers();
  WPNL web;
  ASSERT_EQ(web.Configure(), 1);
  RECORDING_CANVAS canvas;
  canvas.view = &pump;
  canvas.Attach(&web, 0);
  auto* layer = static_cast<PAGE_LAYER*>(web.AddLayer(LayerPage));
  ASSERT_NE(layer, nullptr);
  WURI address;
  ASSERT_TRUE(address.Configure("file:///pictures/dune.png?size=big", nullptr, 0));
  DCMT* shown = layer->navigator.GrantDocument(address, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(layer->LaunchGalleryPage(nullptr, GalleryInEditor), 0);
  ASSERT_EQ(layer->LaunchGalleryPage(shown, GalleryShowItself | GalleryInEditor), 1);
  Pump();
  window = static_cast<ITEM_VIEW*>(pump.FindConsultant(EditorGalleryKey));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->kind, EditorOwnWebPanel);
  // Nothing gives the picture a size: a viewer of 450 x 300.
  EXPECT_EQ(window->VIEW::size, PAIR(462, 312));
  EXPECT_STREQ(Headless::Title(window->window.window), "/pictures/dune.png");
  auto* shownIn = static_cast<PAGE_LAYER*>(window->panel->activeLayer);
  EXPECT_EQ(shown->navigator, &shownIn->navigator);
  ASSERT_NE(shown->page, nullptr);
  EXPECT_EQ(shown->page->document->format, unsigned(FormatViewerPage));
  EXPECT_EQ(shown->page->document->width, 450);
  TEXT<char> viewerAddress;
  shown->page->document->address.LayFullAddress(viewerAddress);
  EXPECT_EQ(std::string(viewerAddress.data, size_t(viewerAddress.count)).rfind("file://localhost/pictures/dune.png?v=", 0), 0u)
      << viewerAddress.data;
  window->VIEW::Close();
  window = nullptr;
  Pump();
  canvas.Attach(nullptr, 0);
  web.ClearLayers();
}

// A page that answers every paint request at once, having nothing to paint,
// so the editor window's builds do not wait for it.
class ANSWERING_PBLC : public STILL_PBLC {
public:
  using STILL_PBLC::STILL_PBLC;
  int HandleEvent(EVNT& e) override {
    const int done = STILL_PBLC::HandleEvent(e);
    if (e.kind == EvntMessage && reinterpret_cast<MSSG_EVNT&>(e).code == MsgPaintNow && layer)
      if (HLYR* painted = layer->LayPainting()) painted->WakeWaiter();
    return done;
  }
};

PAGE_LAYER* EditorWindow::ShowPage(XPNL& web, ANSWERING_PBLC& shown) {
  RegisterPageLayers();
  web.kind = PanelWeb;
  web.pageModel.model = PageOverlapped;
  web.SetMetrics(AREA(0, 0, 400, 300), PlaceKeepFlags, PlaceKeepFlags);
  web.Configure();
  Open(VRNT(&web, PanelTag, VRNT::Record));
  PAGE_LAYER* layer = window ? AddFramedPage(web, AREA(20, 30, 320, 230)) : nullptr;
  if (!layer) return nullptr;
  shown.layer = layer;  // as the page's own holder
  layer->SetDocument(&shown);
  window->editor.SetActiveLayer(layer, 0);
  Pump();
  return layer;
}

// A page's pop-up (a drop-down's rows) opens through its layer as a pop-up
// window of the editor window; a press and a release in that window reach
// the page at the layer pixels the pop-up was opened at.
TEST_F(EditorWindow, APressInAPagesPopUpReachesThePageWhereThePopUpLies) {
  XPNL web;
  WEB_DCMT document;
  ANSWERING_PBLC shown(document);
  PAGE_LAYER* layer = ShowPage(web, shown);
  ASSERT_NE(layer, nullptr);
  WDGT popup;
  const AREA rows(40, 50, 160, 110);
  AREA at = rows;
  ASSERT_EQ(1, layer->OnWidgetDeploy(&popup, at, AREA(), PAIR(0, 0), nullptr, 1));
  ASSERT_TRUE(window->satellites.FirstItem());
  PWND* popUpWindow = (*window->satellites.FirstItem())->window.window;
  ASSERT_NE(popUpWindow, nullptr);
  const size_t before = shown.Posted().size();
  Headless::PushButton(popUpWindow, 1, 1, 7, 9);
  Headless::PushButton(popUpWindow, 1, 0, 7, 9);
  Pump();
  std::vector<CRSR_EVNT> got;
  for (unsigned i = 0; const PBLC::RCRD* r = shown.input.Peek(i); ++i) {
    if (i < before || (r->head.kind != EvntPress && r->head.kind != EvntRelease)) continue;
    CRSR_EVNT e;
    memcpy(&e, r->bytes, sizeof e);
    got.push_back(e);
  }
  ASSERT_EQ(got.size(), 2u);
  for (const CRSR_EVNT& e : got) {
    EXPECT_EQ(e.x, rows.left + 7) << e.kind;
    EXPECT_EQ(e.y, rows.top + 9) << e.kind;
  }
  EXPECT_EQ(got[0].kind, EvntPress);
  EXPECT_EQ(got[1].kind, EvntRelease);
  ASSERT_EQ(1, layer->OnWidgetDeploy(&popup, at, AREA(), PAIR(0, 0), nullptr, 2));
  ClosePage(web, layer);
}

// A page's pop-ups draw in their windows: the page is lent the window's
// port with the pop-up's area at its origin; a pop-up asked past the
// screen's edge comes back where its window went; pop-ups the window closes
// on its own (it moved, it lost the focus) are told to the page, which is
// lent their ports no more.
TEST_F(EditorWindow, APagesPopUpsDrawInTheirWindowsAndTheirClosingIsToldToThePage) {
  XPNL web;
  WEB_DCMT document;
  ANSWERING_PBLC shown(document);
  PAGE_LAYER* layer = ShowPage(web, shown);
  ASSERT_NE(layer, nullptr);
  // The pop-ups' holder tells the page as the page's composer does.
  struct TO_PAGE : WDGT_HLDR {
    PBLC* page = nullptr;
    void LoseWidgetPort(WDGT* w) override { page->LoseWidgetPort(w); }
  } toPage;
  toPage.page = &shown;
  WDGT rows, wide;
  rows.holder = wide.holder = &toPage;
  AREA at(40, 50, 160, 110);
  ASSERT_EQ(1, shown.OnWidgetDeploy(&rows, at, AREA(), PAIR(0, 0), nullptr, 1));
  ASSERT_TRUE(window->satellites.FirstItem());
  VIEW::STLT* rowsWindow = *window->satellites.FirstItem();
  PAIR offset;
  AREA clip;
  EXPECT_EQ(shown.LayWidgetPort(&rows, offset, clip, 1), &rowsWindow->port);
  EXPECT_EQ(PAIR(at.left + offset.x, at.top + offset.y), PAIR(0, 0));
  shown.ReleasePopupPorts();
  // Past the screen's right edge: moved back onto the screen, its size kept.
  const AREA asked(System.screenWidth, 60, System.screenWidth + 120, 100);
  AREA placed = asked;
  ASSERT_EQ(1, shown.OnWidgetDeploy(&wide, placed, AREA(), PAIR(0, 0), nullptr, 1));
  EXPECT_LT(placed.left, asked.left);
  EXPECT_EQ(placed.right - placed.left, 120);
  EXPECT_EQ(placed.bottom - placed.top, 40);
  offset = PAIR();
  clip = AREA();
  ASSERT_NE(shown.LayWidgetPort(&wide, offset, clip, 1), nullptr);
  EXPECT_EQ(PAIR(placed.left + offset.x, placed.top + offset.y), PAIR(0, 0)) << "drawn where the window went";
  shown.ReleasePopupPorts();
  // The window moves: both go, and the page hears of it.
  auto closings = [&] {
    size_t n = 0;
    for (auto& k : shown.Posted()) n += k.first == EvntMessage && k.second == MsgSatelliteClosed;
    return n;
  };
  const size_t before = closings();
  EXPECT_EQ(1, window->CloseExpansion());
  Pump();
  EXPECT_EQ(window->satellites.FirstItem(), nullptr);
  EXPECT_EQ(closings(), before + 1);
  for (WDGT* w : {&rows, &wide}) {
    offset = PAIR();
    clip = AREA();
    EXPECT_EQ(shown.LayWidgetPort(w, offset, clip, 1), nullptr);
  }
  ClosePage(web, layer);
}

}  // namespace
