// Frames inside a page: the page of an iframe is painted by its own
// composer into its frame's box of the holding page's picture, the wheel
// over a frame scrolls the frame's page first, and the pointer's window
// position maps into page pixels. Pixels are read back from the surface.
#include "PageKit.h"

#include <string>

#include "composer/Composer.h"
#include "sys/Events.h"
#include "widgets/Globals.h"
#include "widgets/View.h"

namespace {

constexpr unsigned Red = 0xC81E1E, Blue = 0x1E1EC8, Green = 0x1EC81E, Black = 0x000000, White = 0xFFFFFF;
enum : unsigned { WheelUp = 4, WheelDown = 5 };

// Stripes of 100 px, red first, then blue, and so on.
std::string Stripes(int count) {
  std::string html = "<body style='margin:0;background:#fff'>";
  for (int i = 0; i < count; ++i)
    html += std::string("<div style='height:100px;background:") + (i % 2 ? "#1e1ec8" : "#c81e1e") + "'></div>";
  return html + "</body>";
}

// An iframe of 200 x 100 at (0, 0) inside a 4 px black border: its content at (4, 4)-(204, 104).
const char* FramedPage(const char* below) {
  static std::string html;
  html = std::string("<body style='margin:0;background:#fff'>"
                     "<iframe id=f src=f.html style='display:block;margin:0;padding:0;border:4px solid #000;"
                     "width:200px;height:100px'></iframe>") +
         below + "</body>";
  return html.c_str();
}

class PageFrames : public PageKit {
protected:
  void SetUp() override {
    PageKit::SetUp();
    static const int made = Global.MakeOwnedResources();
    (void)made;
  }
  HTML_CMPS& C() { return Layout().cmps; }
  HTML_CMPS* Inner(PAGE* guest) { return guest ? guest->Composer() : nullptr; }
  // The surface's colour at a point, after the pending paint.
  unsigned At(int x, int y) {
    C().Render(nullptr, 0);
    const uint8_t* q = surface.pixmap.Row(y) + 4 * x;
    return unsigned(q[1]) << 16 | unsigned(q[2]) << 8 | q[3];
  }
  // The surface's colour at a point as it is now.
  unsigned Pixel(int x, int y) {
    const uint8_t* q = surface.pixmap.Row(y) + 4 * x;
    return unsigned(q[1]) << 16 | unsigned(q[2]) << 8 | q[3];
  }
  unsigned Repainted(int x, int y) {
    C().Render(nullptr, PAINT_FULL);
    return At(x, y);
  }
  int Wheel(int x, int y, unsigned button) {
    CRSR_EVNT e{};
    e.kind = EvntPress;
    e.button = button;
    e.x = x;
    e.y = y;
    int used = page->OnButtonPress(e);
    e.kind = EvntRelease;
    page->OnButtonRelease(e);
    return used;
  }
};

TEST_F(PageFrames, AnIframesPageIsPaintedInsideItsBox) {
  Load(FramedPage("<div style='height:50px;background:#1ec81e'></div>"));
  PAGE* guest = Guest(page.get(), E("f"), "<body style='margin:0;background:#c81e1e'>"
                                          "<div style='height:30px;background:#1e1ec8'></div></body>");
  ASSERT_TRUE(guest);
  struct PROBE {
    int x, y;
    unsigned colour;
    const char* what;
  } probes[] = {
      {1, 50, Black, "the frame's border"},
      {5, 5, Blue, "the frame page's first block at the content's corner"},
      {203, 33, Blue, "its far end"},
      {5, 35, Red, "the frame page's own background below it"},
      {203, 103, Red, "the content's last pixel"},
      {206, 50, Black, "its right border"},
      {209, 50, White, "the holding page right of the frame"},
      {100, 120, Green, "the holding page's block below the frame"},
  };
  for (const PROBE& p : probes) EXPECT_EQ(Repainted(p.x, p.y), p.colour) << p.what << std::hex << " " << At(p.x, p.y);
  HTML_CMPS* inner = Inner(guest);
  ASSERT_NE(inner, nullptr);
  EXPECT_TRUE(inner->mode & CMPS_GUEST) << "laid out as a frame's page";
  EXPECT_EQ(inner->viewWidth, 200);
  EXPECT_EQ(inner->viewHeight, 100);
}

// The layer hears that its page is complete once, when the page is; a page
// still waiting for its frame's page tells it nothing. It hears too whether
// the page had painted all it has by then: not when it completed before it
// was laid out.
TEST_F(PageFrames, TheLayerHearsOnceThatItsTopPageIsComplete) {
  Load("<body><p>plain</p></body>");
  ASSERT_TRUE(page->flags & PAGE::Complete);
  EXPECT_EQ(holder.completions, 1);
  EXPECT_FALSE(holder.completedPainted) << "completed before it was laid out";
  page->DispatchEvents(0);
  EXPECT_EQ(holder.completions, 1);

  holder.completions = 0;
  Load(FramedPage("<div style='height:50px'></div>"));
  page->DispatchEvents(0);
  EXPECT_FALSE(page->flags & PAGE::Complete);
  EXPECT_EQ(holder.completions, 0);
}

// A dialog a frame's page opens is the holding page's: its modal state and
// its list of open dialogs; the frame's page keeps none. A page asked for by
// no other keeps its own.
TEST_F(PageFrames, TheDialogsAFramesPageOpensBelongToThePageThatAskedForIt) {
  Load(FramedPage(""));
  PAGE* guest = Guest(page.get(), E("f"), "<body>inner</body>");
  ASSERT_TRUE(guest);
  guest->document->page = page.get();  // as the navigator records the requesting page
  VIEW dialog;
  dialog.openFlags = VIEW::Modal;
  struct {
    PAGE* opener;
    PAGE* owner;
    PAGE* other;
  } cases[] = {{guest, page.get(), guest}, {page.get(), page.get(), guest}};
  for (auto& c : cases) {
    c.opener->OnViewOpening(&dialog, 7);
    EXPECT_EQ(c.owner->consultants.LayItemCount(), 1);
    EXPECT_TRUE(c.owner->modalOpen);
    EXPECT_TRUE(c.other == c.owner || c.other->consultants.LayItemCount() == 0);
    c.opener->OnViewClosing(&dialog, 7);
    EXPECT_EQ(c.owner->consultants.LayItemCount(), 0);
    EXPECT_FALSE(c.owner->modalOpen);
  }
}

TEST_F(PageFrames, AFramesPageThatChangesIsPaintedAgainAndAFrameWithoutAPageStaysEmpty) {
  Load(FramedPage("<iframe id=g src=g.html style='display:block;margin:0;border:0;width:100px;height:50px'></iframe>"));
  PAGE* guest = Guest(page.get(), E("f"), "<body style='margin:0;background:#c81e1e'><div id=d></div></body>");
  ASSERT_TRUE(guest);
  ASSERT_EQ(Repainted(50, 50), Red);
  // g's document has no page: its box shows the holding page.
  EXPECT_EQ(At(50, 130), White);
  // The frame page's script colours its block: painting the holding page shows it.
  HTML_ELMT* d = nullptr;
  {
    TEXT<char16_t> id(u"d");
    d = guest->tree.FindElement(guest->Atomize(id));
  }
  ASSERT_TRUE(d);
  ATOM* style = guest->Atomize(TEXT<char16_t>(u"height:40px;background:#1ec81e"));
  unsigned key = HTML_RGST::FindKey(d->tag, u"style");
  ASSERT_TRUE(key && key < HTML_KEY_SLOTS);
  d->slots[key] = style;
  d->redraw |= HTML_REDRAW_CONFIGURE | HTML_REDRAW_RESTYLE;
  guest->RegisterMutation(d, 0, u"style");
  guest->ProcessMutations();
  // The frame page paints what changed through its holder, into the holder's picture.
  guest->CheckState();
  EXPECT_EQ(Pixel(50, 20), Green);
  EXPECT_EQ(Pixel(50, 60), Red);
  EXPECT_EQ(Repainted(50, 20), Green);
  // A withdrawn frame page is no longer painted.
  page->WithdrawGuest(guest);
  EXPECT_NE(Repainted(50, 20), Green);
}

TEST_F(PageFrames, APageMadeOnFirstUseIsAFramesPage) {
  Load(FramedPage(""));
  DCMT* inner = E("f")->document;
  ASSERT_TRUE(inner);
  inner->state = DocumentComplete;
  PAGE* sub = page->GrantSubpage(E("f"));
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->depth, page->depth + 1);
  ASSERT_NE(Inner(sub), nullptr);
  EXPECT_TRUE(Inner(sub)->mode & CMPS_GUEST);
}

TEST_F(PageFrames, TheWheelScrollsAFramesPageFirstAndTheHoldingPageWhenTheFramesCannot) {
  // A long holding page: a frame of a long page at its top, one of a short page below it.
  const std::string stripes = Stripes(20);
  const std::string below = "<iframe id=g src=g.html style='display:block;margin:0;border:0;width:200px;height:50px'>"
                            "</iframe>" + stripes.substr(stripes.find('>') + 1);
  Load(FramedPage(below.c_str()));
  PAGE* guest = Guest(page.get(), E("f"), Stripes(5));
  PAGE* still = Guest(page.get(), E("g"), "<body style='margin:0;background:#1ec81e'>short</body>");
  ASSERT_TRUE(guest && still);
  ASSERT_EQ(Repainted(100, 5), Red);
  ASSERT_EQ(Repainted(100, 130), Green);
  HTML_CMPS* inner = Inner(guest);
  ASSERT_TRUE(inner);
  ASSERT_EQ(inner->contentHeight, 500);

  // Over the long frame: its page scrolls, the holding page stays.
  EXPECT_EQ(Wheel(100, 50, WheelDown), 1);
  EXPECT_EQ(inner->scrollY, 50);
  EXPECT_EQ(C().scrollY, 0);
  EXPECT_EQ(guest->pointerMode, 0) << "the frame's page ended the turn";
  EXPECT_EQ(Repainted(100, 5), Red) << "frame document y 51";
  EXPECT_EQ(Repainted(100, 60), Blue) << "frame document y 106";
  EXPECT_EQ(Repainted(100, 130), Green) << "the holding page has not moved";

  // Over the short frame: nothing in it scrolls, so the holding page does.
  EXPECT_EQ(Wheel(100, 130, WheelDown), 1);
  EXPECT_EQ(C().scrollY, 50);
  EXPECT_EQ(inner->scrollY, 50);
  EXPECT_EQ(Repainted(100, 80), Green) << "the short frame moved up with its page";
  // And back up outside the frames.
  EXPECT_EQ(Wheel(400, 300, WheelUp), 1);
  EXPECT_EQ(C().scrollY, 0);
  EXPECT_EQ(Repainted(100, 5), Red);
  EXPECT_EQ(Repainted(100, 60), Blue) << "the frame's page kept its place";
}

}  // namespace
