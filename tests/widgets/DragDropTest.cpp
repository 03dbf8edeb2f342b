// Drag and drop over the headless layer: drops into views, drags out of widgets.
#include "WindowFixture.h"
#include "widgets/Widget.h"

namespace {

// Plays drags through the headless layer and checks what the view and the source widget are told.
// Board builds the dragged items, and a test that calls it deletes their array at its end. An
// incoming drag goes through DragEnter and DragOver, then Drop or DragLeave, and the recording
// view keeps the messages it gets on the way. An outgoing one starts with LaunchDragging and ends
// with EndOutgoingDrag, after which the source finds the result in message 319.
PBRD Board(std::vector<std::vector<std::pair<int, std::string>>> items) {
  PBRD b{0, new PBIT[items.size()], int(items.size())};
  for (size_t i = 0; i < items.size(); ++i) {
    // The flags are cleared first, so just the types listed for this item count as present.
    memset(b.items[i].has, 0, sizeof b.items[i].has);
    for (auto& t : items[i]) {
      b.items[i].data[t.first].Load(t.second.c_str());
      b.items[i].has[t.first] = 1;
    }
  }
  return b;
}

struct DragDrop : WindowTest {
  Recorder view;
  void SetUp() override {
    WindowTest::SetUp();
    Open(view);
    // Takes away what opening the view has posted, so a later Posted call returns what the test
    // itself caused.
    Posted();
  }
};

TEST_F(DragDrop, OperationFollowsSourceMask) {
  PBRD files = Board({{{TypeFileUrl, "file:///a"}}});
  // Where the source offers several operations, move wins over copy and copy over link. A source
  // that offers nothing but delete gets 0.
  struct { unsigned mask, op; } cases[] = {
      {DragCopy | DragMove, DragMove}, {DragCopy | DragLink, DragCopy}, {DragLink, DragLink}, {DragDelete, 0}};
  for (auto& c : cases) {
    Headless::DragEnter(view.window.window, files, c.mask, 10, 10);
    EXPECT_EQ(Headless::DragOver(view.window.window, 10, 20), c.op) << c.mask;
  }
  view.accept = 0;  // the view refuses at this point
  EXPECT_EQ(Headless::DragOver(view.window.window, 10, 20), 0u);
  // Message 316 carries the question to the view: aux is 0x200 for files, data1 the x of 10 and
  // words[0] the y of 20.
  const MSSG_EVNT& m = view.messages.back();
  EXPECT_EQ(m.code, 316u);
  EXPECT_EQ(m.aux, 0x200);
  EXPECT_EQ(m.data1, 10);
  EXPECT_EQ(m.words[0], 20u);
  delete[] files.items;
}

TEST_F(DragDrop, ImageWinsOverFiles) {
  PBRD both = Board({{{TypeFileUrl, "file:///a"}, {TypePng, "\x89PNG"}}});
  Headless::DragEnter(view.window.window, both, DragCopy, 1, 1);
  Headless::DragOver(view.window.window, 1, 1);
  // The one item holds both types; 0x400 stands for the image, where files alone give 0x200.
  EXPECT_EQ(view.messages.back().aux, 0x400);
  delete[] both.items;
}

TEST_F(DragDrop, DroppedFilesReadOnce) {
  PBRD files = Board({{{TypeFileUrl, "file:///a"}}, {{TypeFileUrl, "file:///b"}}});
  Headless::DragEnter(view.window.window, files, DragCopy | DragMove, 5, 5);
  Headless::DragOver(view.window.window, 5, 5);
  ASSERT_EQ(Headless::Drop(view.window.window, 5, 5), 1);
  auto posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0][1], 318);
  // The old text shows that the read replaces it. The file addresses come back as plain paths, one
  // to a line, with 1047 as their kind; a second read finds nothing.
  TEXT<char16_t> text(u"old");
  EXPECT_EQ(System.ReadDropData(nullptr, &view, text), 1047u);
  EXPECT_TRUE(text == u"/a\n/b\n");
  EXPECT_EQ(System.ReadDropData(nullptr, &view, text), 0u);
  delete[] files.items;
}

TEST_F(DragDrop, LeaveResetsSoDropIsRefused) {
  PBRD text = Board({{{TypeUtf8Text, "hi"}, {TypePlainText, "hi"}}});
  Headless::DragEnter(view.window.window, text, DragCopy, 5, 5);
  EXPECT_EQ(Headless::DragOver(view.window.window, 5, 5), unsigned(DragCopy));
  Headless::DragLeave(view.window.window);
  // Leaving is told as a position of 0x80000000 in both coordinates. The cast through int makes
  // the long negative, while words[0] keeps the unsigned value.
  EXPECT_EQ(view.messages.back().data1, long(int(0x80000000)));
  EXPECT_EQ(view.messages.back().words[0], 0x80000000u);
  EXPECT_EQ(Headless::Drop(view.window.window, 5, 5), 0);
  EXPECT_TRUE(Posted().empty());
  delete[] text.items;
}

TEST_F(DragDrop, NoDropsWithFlagTwo) {
  Recorder closed;
  // With 2 as the last argument the view takes no drops: both calls answer 0 and the view gets no
  // message.
  Open(closed, AREA(400, 100, 500, 200), 2);
  PBRD text = Board({{{TypeUtf8Text, "hi"}}});
  EXPECT_EQ(Headless::DragEnter(closed.window.window, text, DragCopy, 5, 5), 0u);
  EXPECT_EQ(Headless::DragOver(closed.window.window, 5, 5), 0u);
  EXPECT_TRUE(closed.messages.empty());
  delete[] text.items;
}

// The widget is its own holder, so it can name the test's view and receive the message about the
// drag's end.
struct Source : WDGT, WDGT_HLDR {
  VIEW* view = nullptr;
  std::vector<long> ended;
  VIEW* LayWidgetView(WDGT*) override { return view; }
  int OnMessage(MSSG_EVNT& m) override {
    if (m.code == 319) ended.push_back(m.data1);
    return 0;
  }
};

TEST_F(DragDrop, OutgoingFilesAndTheirEnd) {
  Source widget;
  widget.holder = &widget;
  widget.view = &view;
  // Move and delete both end with code 1047, but a move also posts message 323 to refresh; a copy
  // ends with 0 and posts nothing.
  struct { unsigned op; long code; bool refresh; } cases[] = {
      {DragMove, 1047, true}, {DragDelete, 1047, false}, {DragCopy, 0, false}};
  for (auto& c : cases) {
    // The length of 11 covers both paths and the line break between them. The break splits the
    // text into two items, and the space in the second becomes %20.
    System.LaunchDragging(&widget, widget.LayView(), 2, u"/x/one\n/y z", 11, nullptr, 0);
    ASSERT_TRUE(Headless::OutgoingDragging());
    const PBRD& items = Headless::OutgoingItems();
    ASSERT_EQ(items.count, 2);
    EXPECT_STREQ(items.items[1].data[TypeFileUrl].data, "file:///y%20z");
    Headless::EndOutgoingDrag(c.op);
    ASSERT_FALSE(widget.ended.empty());
    EXPECT_EQ(widget.ended.back(), c.code);
    auto posted = Posted();
    EXPECT_EQ(posted.size(), c.refresh ? 1u : 0u) << c.op;
    if (c.refresh) {
      EXPECT_EQ(posted[0][1], 323);
      EXPECT_EQ(posted[0][2], -1);
    }
  }
  widget.holder = nullptr;  // no holder: nothing starts
  System.LaunchDragging(&widget, widget.LayView(), 1, u"t", 1, nullptr, 0);
  EXPECT_FALSE(Headless::OutgoingDragging());
}

}  // namespace
