// A page's keys and pointer: scrolling keys, keys passed to the view, Escape
// in a frame, Return on links, text fields and summaries, the hover chain,
// the click tolerance, labels, frame borders and leaving the window.
#include "PageKit.h"

#include <algorithm>

#include "composer/Composer.h"
#include "style/StyleManager.h"
#include "core/Literals.h"
#include "WindowingKit.h"
#include "widgets/Globals.h"
#include "widgets/HelpTip.h"
#include "widgets/TextField.h"
#include "widgets/Widget.h"

namespace {

// Numbers recorded as the first value of each script hook, and also bit positions in an element's
// hooked mask. HookMouseOver is 32, so the mask has to be built from a uint64_t one; shifting a
// 32-bit one that far is undefined.
enum : unsigned { HookClick = 4, HookMouseDown = 27, HookMouseEnter = 28, HookMouseLeave = 29,
                  HookMouseOut = 31, HookMouseOver = 32, HookKeyDown = 22 };

class PageInput : public PageKit {
protected:
  // Builds one key press. The combined field keeps the value in its low 16 bits and the modifiers
  // above them: 'b' with modifiers 4 gives 98 + 262144 = 262242. Without a character the count
  // stays 0, so keys such as End carry no text.
  KYBD_EVNT Key(unsigned value, char16_t character = 0, unsigned modifiers = 0) {
    KYBD_EVNT k{};
    k.kind = 3;
    k.keyValue = value;
    k.modifiers = modifiers;
    k.combined = value | (modifiers << 16);
    if (character) k.characters[0] = character, k.count = 1;
    return k;
  }
  // Hands the page a pointer move directly, so its effects can be checked on the next line.
  // Modifiers of 0x100 mean a button is held, which turns the move into a drag.
  void Move(int x, int y, unsigned modifiers = 0) {
    CRSR_EVNT e = Pointer(x, y, 0, modifiers);
    page->OnCursorMove(e);
  }
  // Flattens the recorded hooks into pairs of number and element id, in the order they fired, so a
  // test can compare a whole sequence at once. A target that is no element, or has no id, gives an
  // empty string. Ids are narrowed character by character, so keep them ASCII.
  std::vector<std::pair<unsigned, std::string>> Hooks() {
    std::vector<std::pair<unsigned, std::string>> out;
    for (auto& h : Scripts().hooks) {
      const char16_t* id = h.second && h.second->IsElement() ? h.second->AsElement()->LayNomination() : nullptr;
      std::string s;
      for (; id && *id; ++id) s += char(*id);
      out.push_back({h.first, s});
    }
    return out;
  }
};

TEST_F(PageInput, EndScrollsToTheBottomOfALongPageAndToTheTopOfAShortOne) {
  Load("<body><p>short</p></body>");
  KYBD_EVNT end = Key(KeyEnd);
  EXPECT_EQ(page->OnKeyPress(end), 1);
  EXPECT_EQ(Layout().cmps.scrollX, 0);
  EXPECT_EQ(Layout().cmps.scrollY, 0);
  Load("<body><div style='height:3000px'>long</div></body>");
  // A reference, so each later read sees the scroll position the last key left behind.
  HTML_CMPS& c = Layout().cmps;
  ASSERT_GT(c.contentHeight, c.viewHeight);
  page->OnKeyPress(end);
  EXPECT_EQ(c.scrollY, c.contentHeight - c.viewHeight);
  KYBD_EVNT home = Key(KeyHome), up = Key(KeyUp);
  page->OnKeyPress(home);
  EXPECT_EQ(c.scrollY, 0);
  KYBD_EVNT down = Key(KeyPageDown);
  page->OnKeyPress(down);
  // From the top, Page Down moves by exactly one view. This holds only while the content is at
  // least two views high; on a shorter page the bottom would stop it earlier.
  EXPECT_EQ(c.scrollY, c.viewHeight);
  page->OnKeyPress(up);
  EXPECT_EQ(c.scrollY, c.viewHeight - 5);
}

TEST_F(PageInput, KeysThePageDoesNotUseGoToTheViewAndAQuestionMarkAs63) {
  Load("<body><p>x</p></body>");
  struct ROW {
    unsigned value;
    char16_t character;
    unsigned modifiers;
    long expected;
  };
  // The question mark loses its modifiers and arrives as plain 63, while 'b' keeps its modifier in
  // the upper half of the number.
  const ROW rows[] = {
      {'?', u'?', 2, 63},
      {'a', u'a', 0, 'a'},
      {'b', u'b', 4, long('b' | (4u << 16))},
  };
  for (const ROW& r : rows) {
    holder.posted.clear();
    KYBD_EVNT k = Key(r.value, r.character, r.modifiers);
    EXPECT_EQ(page->OnKeyPress(k), 1);
    ASSERT_EQ(holder.posted.size(), 1u) << r.value;
    EXPECT_EQ(holder.posted[0].code, PAGE::ViewUnusedKey);
    EXPECT_EQ(holder.posted[0].data1, r.expected);
  }
  // Held buttons: ignored. A cancelled keydown: no action.
  holder.posted.clear();
  // 0x100 is the held-button bit. The result is 0 here, unlike the 1 returned for a key that is
  // passed on to the view.
  KYBD_EVNT held = Key('a', u'a', 0x100);
  EXPECT_EQ(page->OnKeyPress(held), 0);
  // The body gets the keydown bit so the key has a hook to run, and the cancel list makes that
  // hook refuse the default action. The same plain 'a' was posted to the view in the rows above,
  // so an empty list here comes from the cancelling.
  page->tree.LayBasicNode(HTML_TAG_BODY)->hooked |= uint64_t(1) << HookKeyDown;
  Scripts().cancel = {HookKeyDown};
  KYBD_EVNT a = Key('a', u'a');
  EXPECT_EQ(page->OnKeyPress(a), 0);
  EXPECT_TRUE(holder.posted.empty());
}

TEST_F(PageInput, EscapeInAFrameWithNothingFocusedTakesTheHoldingPagesFocusAway) {
  Load("<body><input id=i><iframe id=f src=f.html></iframe></body>");
  PAGE* guest = Guest(page.get(), E("f"), "<p>inner</p>");
  ASSERT_TRUE(guest);
  // The focus is set in the holding page, not in the guest, so the guest that receives Escape has
  // nothing of its own to unfocus.
  page->FocalizeElement(E("i"), 0);
  ASSERT_EQ(page->focus, E("i"));
  KYBD_EVNT escape = Key(KeyEscape);
  guest->OnKeyPress(escape);
  EXPECT_EQ(page->focus, E("i")) << "posted, not done at once";
  page->DispatchEvents(0);
  EXPECT_EQ(page->focus, nullptr);
  EXPECT_FALSE(E("i")->state & STYL_ELEMENT_FOCUSED);
}

TEST_F(PageInput, ReturnFollowsAFocusedLinkSubmitsFromATextFieldAndTogglesASummary) {
  Load("<body><a id=l href=next.html>next</a><form action=send><input id=t name=q value=v></form>"
       "<details id=d><summary id=s tabindex=0>s</summary>x</details></body>");
  // The three Tabulate calls walk the page in document order: link, text field, summary. An
  // element that can take focus, added between them, would shift every later step.
  ASSERT_EQ(page->Tabulate(1), 1);
  ASSERT_EQ(page->focus, E("l"));
  KYBD_EVNT enter = Key(KeyReturn);
  page->OnKeyPress(enter);
  ASSERT_EQ(KitFollows().size(), 1u);
  EXPECT_EQ(KitFollows()[0].address, "http://example.org/dir/next.html");
  // Emptied so that the next count covers the form's submission alone.
  KitFollows().clear();
  ASSERT_EQ(page->Tabulate(1), 1);
  ASSERT_EQ(page->focus, E("t"));
  page->OnKeyPress(enter);
  ASSERT_EQ(KitFollows().size(), 1u);
  // The relative action resolves against the page's directory, and the field's name and value
  // become the query.
  EXPECT_EQ(KitFollows()[0].address, "http://example.org/dir/send?q=v");
  ASSERT_EQ(page->Tabulate(1), 1);
  ASSERT_EQ(page->focus, E("s"));
  EXPECT_FALSE(ElementAttribute(E("d"), u"open"));
  page->OnKeyPress(enter);
  EXPECT_TRUE(ElementAttribute(E("d"), u"open"));
}

TEST_F(PageInput, AReleaseFollowsALinkWithin8PixelsOfThePressAndNotAt9) {
  Load("<body><a id=l href=next.html style='display:block;height:100px'>link</a></body>");
  // With the click bit set, each row can check both results of a click: the link followed and the
  // hook fired.
  E("l")->hooked |= uint64_t(1) << HookClick;
  struct ROW {
    int dx, dy;
    bool click;
  };
  // The diagonal rows pin down how distance is measured. 6,6 is about 8.49 pixels away and still
  // clicks; 7,6 is about 9.22 and does not. A limit per axis would accept 7,6, and an exact radius
  // of 8 would refuse 6,6; a length with its fraction dropped fits every row.
  const ROW rows[] = {{0, 0, true}, {8, 0, true}, {9, 0, false}, {6, 6, true}, {0, -9, false}, {7, 6, false}};
  for (const ROW& r : rows) {
    KitFollows().clear();
    Scripts().hooks.clear();
    Move(20, 20);
    Click(PAIR(20, 20), PAIR(20 + r.dx, 20 + r.dy));
    EXPECT_EQ(KitFollows().size(), r.click ? 1u : 0u) << r.dx << "," << r.dy;
    EXPECT_EQ(Scripts().Count(HookClick), r.click ? 1u : 0u) << r.dx << "," << r.dy;
  }
}

TEST_F(PageInput, TheStatusLineShowsALinksAddressAndWhereAFormGoes) {
  Literals.Configure(2);  // English
  Load("<body style='margin:0'><a id=l href=next.html style='display:block;height:50px'>link</a>"
       "<div style='height:50px'>plain</div>"
       "<form action='http://example.org/post'><input id=s type=submit style='width:100px;height:30px'></form>"
       "</body>");
  // Each status message's text and kind, through the global exchange.
  auto statuses = [&] {
    // Each call empties the whole list of posted messages, those of other kinds included, so the
    // next call reports only what came after it. The message carries a number, which PopExchange
    // turns into the text and its kind.
    std::vector<std::pair<std::u16string, unsigned>> out;
    for (auto& m : holder.posted)
      if (m.code == PAGE::ViewNotice) {
        TEXT<char16_t> text;
        unsigned kind = Global.PopExchange(unsigned(m.data1), text);
        out.push_back({std::u16string(text.data ? text.data : u"", text.count), kind});
      }
    holder.posted.clear();
    return out;
  };
  // Whatever loading posted is dropped before the first move is judged.
  holder.posted.clear();
  Move(10, 10);
  auto shown = statuses();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, u"http://example.org/dir/next.html");
  EXPECT_EQ(shown[0].second, 2u);
  Move(30, 20);
  EXPECT_TRUE(statuses().empty()) << "the same link: nothing new";
  // The link covers heights 0 to 50 and the plain block 50 to 100, so 70 is well off the link.
  Move(10, 70);
  shown = statuses();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, u"") << "off the link the line is cleared";
  AREA submit = Box("s");
  Move(submit.left + 5, submit.top + 5);
  shown = statuses();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, u"This will send current form data to: http://example.org/post");
  EXPECT_EQ(shown[0].second, 4u);
}

TEST_F(PageInput, MovingFromAChildToItsParentFiresOutAndLeaveOnTheChildOnly) {
  Load("<body><div id=parent style='padding:40px'><div id=child style='height:40px'>c</div></div></body>");
  // Both elements listen for all four events. Without the parent's bits, its absence from the
  // expected list would prove nothing.
  for (const char* id : {"parent", "child"})
    E(id)->hooked |= (uint64_t(1) << HookMouseOut) | (uint64_t(1) << HookMouseLeave) | (uint64_t(1) << HookMouseOver) |
                     (uint64_t(1) << HookMouseEnter);
  AREA child = Box("child"), parent = Box("parent");
  Move(child.left + 5, child.top + 5);
  EXPECT_TRUE(E("child")->state & STYL_ELEMENT_HOVERED);
  EXPECT_TRUE(E("parent")->state & STYL_ELEMENT_HOVERED);
  Scripts().hooks.clear();
  // The parent's 40 pixels of padding keep this point inside the parent but off the child.
  Move(parent.left + 5, parent.top + 5);
  auto hooks = Hooks();
  // The whole sequence is compared: out must come before leave, and an over or enter fired on the
  // parent, which was hovered all along, would fail the test.
  const std::vector<std::pair<unsigned, std::string>> expected = {{HookMouseOut, "child"}, {HookMouseLeave, "child"}};
  EXPECT_EQ(hooks, expected);
  EXPECT_FALSE(E("child")->state & STYL_ELEMENT_HOVERED);
  EXPECT_TRUE(E("parent")->state & STYL_ELEMENT_HOVERED);
  // Leaving the window with a button held keeps hover; without, hover goes and shape 0 is sent.
  CRSR_EVNT leaveHeld = Pointer(0, 0, 0, 0x100);
  page->OnCursorLeave(leaveHeld);
  EXPECT_TRUE(E("parent")->state & STYL_ELEMENT_HOVERED);
  holder.posted.clear();
  // Set by hand so the second leave starts with the pointer counted as inside, whatever the first
  // one did to the flag.
  page->SetFlags(PAGE::PointerInside);
  CRSR_EVNT leave = Pointer(0, 0, 0, 0);
  page->OnCursorLeave(leave);
  EXPECT_FALSE(E("parent")->state & STYL_ELEMENT_HOVERED);
  // The shape goes out (the repaint of the hover change may follow it).
  auto shape = std::find_if(holder.posted.rbegin(), holder.posted.rend(),
                            [](const KIT_HOLDER::POSTED& p) { return p.code == PAGE::ViewPointerShape; });
  ASSERT_NE(shape, holder.posted.rend());
  EXPECT_EQ(shape->data1, 0);
}

TEST_F(PageInput, AReleaseOnALabelFocusesAndTogglesItsCheckBox) {
  Load("<body><label id=l for=c style='display:block;height:40px'>label</label><input id=c type=checkbox></body>");
  // The check box's widget, as configuration made it.
  WDGT* box = E("c")->widget;
  ASSERT_TRUE(box);
  ASSERT_EQ(box->kind, 3);
  // The state is compared with what it was before the click, so the test does not depend on how
  // the box starts out.
  const bool before = box->state & WsSignaled;
  AREA label = Box("l");
  // The release is one pixel away from the press, within the click tolerance.
  Click(PAIR(label.left + 5, label.top + 5), PAIR(label.left + 6, label.top + 5));
  EXPECT_EQ(page->focus, E("c"));
  EXPECT_NE(bool(box->state & WsSignaled), before);
  Click(PAIR(label.left + 5, label.top + 5), PAIR(label.left + 5, label.top + 5));
  EXPECT_EQ(bool(box->state & WsSignaled), before);
}

TEST_F(PageInput, AFrameBorderIsCaughtWithin3PixelsOfItsEdge) {
  Load("<frameset cols='200,*'><frame id=a src=a.html><frame id=b src=b.html></frameset>");
  AREA b = Box("b");
  ASSERT_GT(b.left, 0);
  struct ROW {
    int dx;
    uint16_t mode;
  };
  // Offsets run to the right from the border: 3 is still caught and 4 is not. The frame remembered
  // is the one whose left edge is the border.
  const ROW rows[] = {{0, 6}, {3, 6}, {4, 0}, {20, 0}};
  for (const ROW& r : rows) {
    Move(b.left + r.dx, b.top + 50);
    EXPECT_EQ(page->pointerMode, r.mode) << r.dx;
    EXPECT_EQ(page->frameBorder, r.mode ? E("b") : nullptr) << r.dx;
  }
}

// The pointer comes in the layer's pixels: a page scrolled down, or placed
// below a caption in its layer, shows a check box away from its document
// box, and a click where it is shown toggles it.
TEST_F(PageInput, AClickWhereACheckBoxIsShownTogglesItScrolledOrPlacedLower) {
  struct ROW {
    const char* name;
    int scroll;
    AREA area;  // the page's area in the layer
  } rows[] = {{"scrolled down", 500, AREA(0, 0, 800, 600)}, {"below a caption", 300, AREA(20, 40, 820, 640)}};
  for (const ROW& r : rows) {
    SCOPED_TRACE(r.name);
    Load("<body style='margin:0'><div style='height:700px'></div>"
         "<input id=c type=checkbox style='display:block;width:20px;height:20px'>"
         "<div style='height:700px'></div></body>");
    // The area is bound before scrolling and rendering, so that both work with the page's final
    // place in its layer. The content is 1420 pixels high in a 600 pixel view, which leaves room
    // for either scroll.
    ASSERT_EQ(Layout().Bind(r.area), 1);
    page->ScrollBy(0, r.scroll, true);
    Layout().cmps.Render(nullptr, PAINT_FULL);
    WDGT* box = E("c")->widget;
    ASSERT_TRUE(box);
    const bool before = box->state & WsSignaled;
    const AREA c = Box("c");
    // From document to layer: add the area's corner, subtract the scroll, then step 10 pixels into
    // the box. In the second row the box's top of 700 gives 700 + 40 - 300 + 10 = 450.
    const PAIR shown(c.left + r.area.left + 10, c.top + r.area.top - r.scroll + 10);
    Click(shown, shown);
    EXPECT_EQ(page->focus, E("c"));
    EXPECT_NE(bool(box->state & WsSignaled), before);
  }
}

// A frame border is caught where the layer shows it and follows the pointer
// held on it: the frames on both sides of it change their widths.
TEST_F(PageInput, AFrameBorderPlacedLowerInItsLayerIsCaughtAndDragged) {
  Load("<frameset cols='200,*'><frame id=a src=a.html><frame id=b src=b.html></frameset>");
  const AREA area(30, 40, 830, 640);
  ASSERT_EQ(Layout().Bind(area), 1);
  Layout().cmps.Render(nullptr, PAINT_FULL);
  const AREA b = Box("b");
  ASSERT_EQ(b.left, 200);
  const int y = b.top + area.top + 50;
  // Its document place is 30 layer pixels left of the border.
  Move(b.left, y);
  EXPECT_EQ(page->pointerMode, 0);
  Move(b.left + area.left, y);
  ASSERT_EQ(page->pointerMode, 6);
  ASSERT_EQ(page->frameBorder, E("b"));
  // The border is pressed at layer position 230, which is 200 in the document plus the area's 30.
  // The held move goes 50 further, so both frames should meet at 250.
  CRSR_EVNT down = Pointer(b.left + area.left, y, 1, 0x100);
  page->OnButtonPress(down);
  Move(b.left + area.left + 50, y, 0x100);
  CRSR_EVNT up = Pointer(b.left + area.left + 50, y, 1, 0);
  page->OnButtonRelease(up);
  // Laid out again so that the boxes read below have the new widths.
  Layout().cmps.Render(nullptr, PAINT_FULL);
  EXPECT_EQ(Box("b").left, 250);
  EXPECT_EQ(Box("a").right, 250);
}

TEST_F(PageInput, TheTitleUnderThePointerIsAdvertisedAndCancelledOnMovePressAndLeave) {
  Load("<body style='margin:0'><div id=outer title='Outer tip' style='height:60px'>"
       "<span id=inner>inner text</span></div><p id=plain style='height:40px'>plain</p></body>");
  AREA inner = Box("inner"), outer = Box("outer"), plain = Box("plain");
  // Over a child without a title: the nearest ancestor's, at the pointer.
  Move(inner.left + 2, inner.top + 2);
  ASSERT_EQ(holder.tips.size(), 1u);
  EXPECT_EQ(holder.tips[0].first, u"Outer tip");
  EXPECT_EQ(holder.tips[0].second.x, inner.left + 2);
  EXPECT_EQ(holder.tips[0].second.y, inner.top + 2);
  // Every move over it advertises again (the tip's delay starts anew).
  Move(outer.right - 5, outer.bottom - 5);
  ASSERT_EQ(holder.tips.size(), 2u);
  EXPECT_EQ(holder.tips[1].first, u"Outer tip");
  // Onto an element without any title: cancelled, once.
  Move(plain.left + 2, plain.top + 2);
  Move(plain.left + 3, plain.top + 3);
  // Two moves over the plain paragraph add a single entry. A cancel is recorded as an empty text.
  ASSERT_EQ(holder.tips.size(), 3u);
  EXPECT_EQ(holder.tips[2].first, u"");
  // A press cancels a tip; so does leaving the window.
  Move(outer.left + 2, outer.top + 2);
  CRSR_EVNT press = Pointer(outer.left + 2, outer.top + 2, 1, 0x100);
  page->OnButtonPress(press);
  // The move back over the title added the fourth entry and the press added the fifth.
  ASSERT_EQ(holder.tips.size(), 5u);
  EXPECT_EQ(holder.tips[4].first, u"");
  CRSR_EVNT up = Pointer(outer.left + 2, outer.top + 2, 1, 0);
  page->OnButtonRelease(up);  // the release's synthetic move shows no tip
  EXPECT_EQ(holder.tips.size(), 5u);
  Move(outer.left + 3, outer.top + 3);
  ASSERT_EQ(holder.tips.size(), 6u);
  CRSR_EVNT leave = Pointer(0, 0, 0, 0);
  page->OnCursorLeave(leave);
  ASSERT_EQ(holder.tips.size(), 7u);
  EXPECT_EQ(holder.tips[6].first, u"");
}

// The layer's side over the program's help tip, held by a recording holder
// that lets it open.
struct TIP_HOLDER : WDGT_HLDR {
  // Called for the tip's closing as well as its opening, so the test counts both. Returning 1 lets
  // the change go ahead.
  int OnWidgetDeploy(WDGT*, AREA& area, AREA, PAIR, WDGT*, unsigned flags) override {
    deploys.push_back({flags, area});
    return 1;
  }
  std::vector<std::pair<unsigned, AREA>> deploys;
};
struct TIP_LAYER : KIT_HOLDER {
  // Borrowed, not owned: the holder has to outlive every use of the tip.
  TIP_HOLDER* tipHolder = nullptr;
  int Advertise(const char16_t* text, PAIR at) override {
    // The base class records the call first, whether it advertises or cancels. A null text means
    // cancel.
    KIT_HOLDER::Advertise(text, at);
    if (!text) {
      HelpTip.Cancel();
      return 0;
    }
    // The help tip is shared by the whole program, so it is pointed at this test's holder before
    // each use.
    HelpTip.holder = tipHolder;
    return HelpTip.Advertise(text, at);
  }
};

TEST_F(PageInput, ATitleTipOpensAfterTheTipsDelayOnThePagesClockAndAMoveOffHidesIt) {
  PrepareWindowing(true);
  ASSERT_TRUE(GrantShippedFonts());
  HelpTip.font = Global.fonts[0];
  TIP_HOLDER tips;
  TIP_LAYER tipLayer;
  tipLayer.tipHolder = &tips;
  Load("<body style='margin:0'><p id=t title='Shown later' style='height:40px'>t</p>"
       "<p id=u style='height:40px'>u</p></body>");
  page->layer = &tipLayer;
  AREA t = Box("t"), u = Box("u");
  Move(t.left + 10, t.top + 10);
  // One unit short of the delay, then one more, so the test catches a tip that opens early as well
  // as one that opens late.
  Advance(HELP_WDGT::Period - 1);
  EXPECT_TRUE(tips.deploys.empty()) << "not before the delay";
  EXPECT_FALSE(HelpTip.state & WsDeployed);
  Advance(1);
  ASSERT_EQ(tips.deploys.size(), 1u);
  EXPECT_TRUE(HelpTip.state & WsDeployed);
  EXPECT_EQ(std::u16string(HelpTip.label.data, size_t(HelpTip.label.count)), u"Shown later");
  EXPECT_EQ(tips.deploys[0].second.left, t.left + 10 + 4) << "beside the pointer";
  Move(u.left + 10, u.top + 10);
  EXPECT_FALSE(HelpTip.state & WsDeployed);
  EXPECT_FALSE(HelpTip.IsActive());
  // Two more delays pass. A tip still pending from before the move would open here and add a third
  // entry.
  Advance(2 * HELP_WDGT::Period);
  EXPECT_EQ(tips.deploys.size(), 2u) << "only the closing";
  // Both holders are locals of this test, while the page and the program's tip live on, so neither
  // may keep pointing at them.
  page->layer = &holder;
  HelpTip.holder = nullptr;
}

TEST_F(PageInput, ControlsTakePressesReleasesAndDragsThroughTheirWidgets) {
  Load("<body style='margin:0'><input id=c type=checkbox style='display:block;width:20px;height:20px'>"
       "<label id=l style='display:block'><input id=d type=checkbox style='display:block;width:20px;height:20px'>"
       "label</label><input id=t value='hello world' style='display:block;width:300px;height:24px'>"
       "</body>");
  FCLZ_EVNT in{};
  page->OnFocusIn(in);
  // A check box toggles on a click and back on the next; one inside a
  // label toggles once per click, not once more through the label.
  for (const char* id : {"c", "d"}) {
    WDGT* box = E(id)->widget;
    ASSERT_TRUE(box && box->kind == 3) << id;
    AREA a = Box(id);
    ASSERT_GT(a.right - a.left, 0) << id;
    const bool before = box->state & WsSignaled;
    Click(PAIR(a.left + 5, a.top + 5), PAIR(a.left + 6, a.top + 5));
    EXPECT_NE(bool(box->state & WsSignaled), before) << id;
    EXPECT_EQ(page->focus, E(id));
    Click(PAIR(a.left + 5, a.top + 5), PAIR(a.left + 5, a.top + 5));
    EXPECT_EQ(bool(box->state & WsSignaled), before) << id;
    // Released off the box: no toggle.
    Click(PAIR(a.left + 5, a.top + 5), PAIR(a.right + 40, a.top + 5));
    EXPECT_EQ(bool(box->state & WsSignaled), before) << id;
  }
  // A text field puts its caret where it is clicked, and a drag selects.
  TEXT_WDGT* field = static_cast<TEXT_WDGT*>(E("t")->widget);
  ASSERT_TRUE(field && field->kind == WdgtText);
  AREA t = Box("t");
  // The text is far narrower than the 300 pixel field, so a click near the right edge lands past
  // its end, and the caret goes to 11, the length of "hello world".
  Click(PAIR(t.right - 5, t.top + 10), PAIR(t.right - 5, t.top + 10));
  EXPECT_EQ(page->focus, E("t"));
  EXPECT_EQ(field->caret, 11) << "after the last character";
  Click(PAIR(t.left + 1, t.top + 10), PAIR(t.left + 1, t.top + 10));
  EXPECT_EQ(field->caret, 0);
  CRSR_EVNT down = Pointer(t.left + 1, t.top + 10, 1, 0);
  page->OnButtonPress(down);
  // The held-button bit makes this move extend the selection from the caret set by the press at 0.
  Move(t.right - 5, t.top + 10, 0x100);
  CRSR_EVNT up = Pointer(t.right - 5, t.top + 10, 1, 0);
  page->OnButtonRelease(up);
  int low = 0, high = 0;
  EXPECT_TRUE(field->NormalizeSelection(low, high));
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 11);
}

}  // namespace
