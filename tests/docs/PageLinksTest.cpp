// Links, image maps, targets and fragments: the area shapes and percentage
// coordinates, the frame a target names anywhere in the frame tree, a
// fragment of the page's own document scrolled to rather than fetched
// unless a target, a new layer or the download flag asks for a fetch.
#include "PageKit.h"

#include "composer/Composer.h"
#include "docs/ContentHandlers.h"
#include "html/HtmlParser.h"

namespace {

// Keeps the low 24 bits, which leaves the top byte, where Percent puts its unit, at zero. A
// negative value is thereby cut to 24 bits and has to be sign-extended again by whoever reads it.
int Pixels(int v) { return int(unsigned(v) & 0xFFFFFF); }
// Packs hundredths of a percent into the low bits with the percent unit in the top byte, so 5000
// stands for 50% and 3333 for 33.33%.
int Percent(int hundredths) { return int(unsigned(hundredths) | (unsigned(HTML_UNIT_PERCENT) << 24)); }

// Half of 301 is 150.5 and rounds up to 151, while 33.33% of 100 rounds down to 33.
TEST(AreaGeometry, PercentagesRoundAgainstTheBoxSide) {
  EXPECT_EQ(PAGE::ResolveAreaCoordinate(Percent(5000), 301), 151);
  EXPECT_EQ(PAGE::ResolveAreaCoordinate(Percent(5000), 300), 150);
  EXPECT_EQ(PAGE::ResolveAreaCoordinate(Percent(3333), 100), 33);
  // A percentage has nothing to be taken of when the side is negative; the result is then -32768,
  // far off the page, and not a small number that a point could match.
  EXPECT_EQ(PAGE::ResolveAreaCoordinate(Percent(5000), -1), -32768);
  EXPECT_EQ(PAGE::ResolveAreaCoordinate(Pixels(42), 301), 42);
  // Cut to 24 bits, -7 is 0xFFFFF9; the resolver must read bit 23 as the sign to give -7 back. The
  // box side plays no part for pixels.
  EXPECT_EQ(PAGE::ResolveAreaCoordinate(int(unsigned(-7) & 0xFFFFFF), 10), -7);
}

// A shape of 0 leaves the choice to the number of coordinates: three make a circle, four a
// rectangle, five or more a polygon. A keyword is taken at its word, so one with the wrong number
// of coordinates matches nothing.
TEST(AreaGeometry, ShapesFollowTheKeywordOrTheNumberOfCoordinates) {
  struct ROW {
    const char* name;
    unsigned shape;
    std::vector<int> coords;
    PAIR point;
    bool inside;
  };
  // A rectangle holds its left edge but not its right or bottom one: with 10 to 50 across, x = 10
  // is in and x = 50 is out. A circle rounds the distance first and then wants it below the
  // radius: (56, 56) lies 8.49 from (50, 50), rounds to 8 and is inside 10.
  const ROW rows[] = {
      {"rectangle inside", 0, {10, 10, 50, 40}, PAIR(10, 39), true},
      {"rectangle right edge is out", 0, {10, 10, 50, 40}, PAIR(50, 20), false},
      {"rectangle bottom edge is out", 0, {10, 10, 50, 40}, PAIR(20, 40), false},
      {"three coordinates make a circle", 0, {50, 50, 10}, PAIR(59, 50), true},
      {"circle: distance rounded below the radius", 0, {50, 50, 10}, PAIR(56, 56), true},
      {"circle: 9.49 rounds to 9", 0, {0, 0, 10}, PAIR(9, 3), true},
      {"circle: 9.85 rounds to 10", 0, {0, 0, 10}, PAIR(9, 4), false},
      {"circle keyword with four coordinates never matches", PAGE::ShapeCircle, {50, 50, 10, 10}, PAIR(50, 50),
       false},
      {"rectangle keyword with three coordinates", 7, {50, 50, 10}, PAIR(50, 50), false},
      {"five coordinates are a polygon", 0, {0, 0, 100, 0, 0}, PAIR(10, 10), false},
      {"triangle", PAGE::ShapePolygon, {0, 0, 100, 0, 0, 100}, PAIR(10, 10), true},
      {"outside the triangle", PAGE::ShapePolygon, {0, 0, 100, 0, 0, 100}, PAIR(80, 80), false},
      {"four coordinates without a shape are a rectangle", 0, {0, 0, 20, 20}, PAIR(5, 5), true},
  };
  for (const ROW& r : rows) {
    HTML_ELMT area;
    area.tag = HTML_TAG_AREA;
    area.mode = uint8_t(r.shape);
    // The element holds its coordinates by pointer. The test makes the list and also frees it and
    // clears the pointer below, so the element ends its round holding no list.
    area.coordinates = new LIST<int>;
    for (int c : r.coords) {
      // AppendItem takes the address of an item, hence the local copy of the packed value.
      int w = Pixels(c);
      area.coordinates->AppendItem(&w);
    }
    // The coordinates of the rows are pixels throughout, so the 200 by 200 box decides nothing
    // here; percentages are covered by the test above.
    EXPECT_EQ(PAGE::AreaContains(&area, r.point, 200, 200), r.inside) << r.name;
    delete area.coordinates;
    area.coordinates = nullptr;
  }
}

// Adds nothing to the kit; it gives the tests below a suite name of their own.
class PageLinks : public PageKit {};

TEST_F(PageLinks, FragmentsScrollUnlessATargetANewLayerOrAnotherDocumentAsksForAFetch) {
  // The tall paragraph puts the named element well below the 600 pixels of the laid-out page, so
  // reaching it needs a real scroll that scrollY can show.
  Load("<body><p style='height:2000px'>x</p><a id=top-link href='#down'>d</a><div id=down>here</div></body>");
  struct ROW {
    const char* name;
    const char* address;
    unsigned flags;
    const char16_t* target;
    bool fetched;
  };
  // The first two rows name the loaded document itself, in short and in full, and stay on the
  // page. The last two differ in file or in query, and a differing query is enough to make another
  // document.
  const ROW rows[] = {
      {"own fragment", "#down", 0x10000, nullptr, false},
      {"full own address with a fragment", "http://example.org/dir/index.html#down", 0, nullptr, false},
      {"new layer", "#down", 0x10000 | PAGE::FollowNewLayer, nullptr, true},
      {"_blank target", "#down", 0x10000, u"_blank", true},
      {"another document", "other.html#down", 0, nullptr, true},
      {"same file, other query", "index.html?q=1#down", 0, nullptr, true},
  };
  for (const ROW& r : rows) {
    // The log is a static that outlives each call, so it is emptied before every row; otherwise a
    // fetch of an earlier row would be counted again.
    KitFollows().clear();
    page->FollowAnchor(r.address, 0, r.flags, r.target, 0, 0);
    EXPECT_EQ(KitFollows().size(), r.fetched ? 1u : 0u) << r.name;
  }
  // The scroll reached the element the fragment names.
  EXPECT_GT(Layout().cmps.scrollY, 0);
  // The page is scrolled down at this point, as the check above has shown, so a scroll position of
  // 0 afterwards proves a move and not a call that did nothing.
  page->FollowAnchor("#nothing-named-so", 0, 0, nullptr, 0, 0);
  EXPECT_EQ(Layout().cmps.scrollY, 0) << "an unknown fragment scrolls to the top";
  KitFollows().clear();
  // With a blank target and the new layer flag together, the relative address reaches the
  // navigator resolved against the page's own, the target name goes along, and no frame is given
  // because none bears that name.
  page->FollowAnchor("other.html", 0, 0x10000 | PAGE::FollowNewLayer, u"_blank", 0, 0);
  ASSERT_EQ(KitFollows().size(), 1u);
  EXPECT_EQ(KitFollows()[0].address, "http://example.org/dir/other.html");
  EXPECT_EQ(KitFollows()[0].target, u"_blank");
  EXPECT_EQ(KitFollows()[0].frame, nullptr);
  EXPECT_TRUE(KitFollows()[0].fetchFlags & PAGE::FollowNewLayer);
  // A top page shows the busy pointer for a fetch by the user.
  bool busy = false;
  // The holder has collected messages since the page was loaded, so the busy pointer may come from
  // any of the fetches above; one with a first value of 1 is enough.
  for (auto& m : holder.posted) busy = busy || (m.code == PAGE::ViewPointerShape && m.data1 == 1);
  EXPECT_TRUE(busy);
}

TEST_F(PageLinks, ALocalFileIsFetchedAgainEvenAtItsOwnAddress) {
  Load("<body><div id=down>x</div></body>", "file:///tmp/page.html");
  // The same kind of address, the page's own plus a fragment, only scrolls on an http page in the
  // test above. The file scheme makes the difference here.
  page->FollowAnchor("file:///tmp/page.html#down", 0, 0, nullptr, 0, 0);
  EXPECT_EQ(KitFollows().size(), 1u);
}

TEST_F(PageLinks, AShiftClickOnAFragmentLinkOpensANewLayerAndADownloadLinkSaves) {
  // The bold element sits inside the first link, so a click on it has to find the anchor among its
  // ancestors.
  Load("<body><a id=l href='#x'>link <b id=inner>bold</b></a><a id=d href=file.zip download>z</a>"
       "<a id=c href=c.txt charset=koi8-r>c</a><p id=x>x</p></body>");
  struct ROW {
    const char* id;
    unsigned modifiers;
    unsigned flags;
    bool fetched;
  };
  const ROW rows[] = {
      {"inner", 0, 0, false},
      {"inner", PAGE::ModifierShift, PAGE::FollowNewLayer | PAGE::FollowByUser, true},
      {"d", 0, PAGE::FollowDownload | PAGE::FollowByUser, true},
  };
  for (const ROW& r : rows) {
    KitFollows().clear();
    HTML_ELMT* e = E(r.id);
    // Resolving stands for the press and taking for the release. The order matters, since the
    // release works on the link that the press found.
    ASSERT_TRUE(page->ResolveHyperlink(e, PAIR(1, 1)));
    // The result is 1 whether the link scrolled the page or was fetched, so the follow log is
    // needed to tell the two apart.
    EXPECT_EQ(page->TakeHyperlink(e, PAIR(1, 1), r.modifiers), 1);
    ASSERT_EQ(KitFollows().size(), r.fetched ? 1u : 0u) << r.id;
    if (r.fetched) {
      EXPECT_EQ(KitFollows()[0].fetchFlags, r.flags) << r.id;
    }
  }
  // The charset of a link travels as the size word.
  KitFollows().clear();
  // The charset name is turned into its number and sent in the size argument. The presentation
  // then equals the one flag that tells the receiver to read the size as a charset.
  page->ResolveHyperlink(E("c"), PAIR(0, 0));
  page->TakeHyperlink(E("c"), PAIR(0, 0), 0);
  ASSERT_EQ(KitFollows().size(), 1u);
  EXPECT_EQ(KitFollows()[0].size, UNCD::FindCharset("koi8-r"));
  EXPECT_EQ(KitFollows()[0].presentation, unsigned(PAGE::FollowCharsetSize));
  EXPECT_EQ(page->followedLink, E("c"));
  // Outside any link: no link, nothing followed.
  EXPECT_EQ(page->ResolveHyperlink(E("x"), PAIR(0, 0)), nullptr);
  // With no link resolved before it, the release reports 0.
  EXPECT_EQ(page->TakeHyperlink(E("x"), PAIR(0, 0), 0), 0);
}

// These stand outside the test so that the lambda set as the hook can reach them without a
// capture.
int Answer = 0;
std::string Asked;

TEST_F(PageLinks, ALinkAScriptChangedBetweenPressAndReleaseIsFollowedOnlyWhenAccepted) {
  Load("<body><a id=l href=first.html>l</a></body>");
  AskRedirection = [](PAGE*, const char* address) {
    Asked = address;
    return Answer;
  };
  // Each round uses the answer as its own expectation: refused gives a result of 0 and no follow,
  // accepted gives 1 and one follow.
  for (int answer : {0, 1}) {
    Answer = answer;
    Asked.clear();
    KitFollows().clear();
    HTML_ELMT* link = E("l");
    // Puts the first address back, since the round before left the second one in the element;
    // without a difference between press and release there would be nothing to ask about.
    SetAttribute(link, u"href", u"first.html");
    ASSERT_TRUE(page->ResolveHyperlink(link, PAIR(0, 0)));
    // The mousedown hook changed the address.
    SetAttribute(link, u"href", u"second.html");
    EXPECT_EQ(page->TakeHyperlink(link, PAIR(0, 0), 0), answer);
    // The question carries the new address in full, not the one present at the press, whichever
    // way it is answered.
    EXPECT_EQ(Asked, "http://example.org/dir/second.html");
    EXPECT_EQ(KitFollows().size(), size_t(answer));
  }
  // The hook is global and the fixture's teardown does not clear it, so the test has to.
  AskRedirection = nullptr;
}

TEST_F(PageLinks, TargetsAreFoundByExactNameAnywhereBelowTheTopPage) {
  // The second frame bears a reserved word in capitals as its name. It must be found as an
  // ordinary name, while the lower-case form finds no frame.
  Load("<body><iframe id=left name=left src=left.html></iframe><iframe id=right name=_TOP src=right.html>"
       "</iframe></body>");
  PAGE* left = Guest(page.get(), E("left"), "<body><a id=go href=x.html target=deep>go</a></body>");
  ASSERT_TRUE(left);
  PAGE* right = Guest(page.get(), E("right"), "<body><iframe id=deep name=deep src=deep.html></iframe></body>");
  ASSERT_TRUE(right);
  TEXT<char16_t> id(u"deep");
  HTML_ELMT* deep = right->tree.FindElement(right->Atomize(id));
  ASSERT_TRUE(deep && deep->document);
  // Guest sets this flag on the frames it fills. No page is loaded into this one, so the test
  // marks it as a frame by hand.
  deep->elementFlags |= HTML_ELMT_FRAMED;
  EXPECT_EQ(page->FindTargetFrame(u"_TOP"), E("right"));
  EXPECT_EQ(page->FindTargetFrame(u"_top"), nullptr) << "names match exactly";
  EXPECT_EQ(page->FindTargetFrame(nullptr), nullptr);
  EXPECT_EQ(page->FindTargetFrame(u"deep"), deep);
  // From a link in the left frame, the frame of the sibling's page.
  KitFollows().clear();
  TEXT<char16_t> goId(u"go");
  HTML_ELMT* go = left->tree.FindElement(left->Atomize(goId));
  // The link is in the left frame's page and its target in the right one's, so the search must
  // climb to the top page and come down another branch.
  ASSERT_TRUE(left->ResolveHyperlink(go, PAIR(0, 0)));
  left->TakeHyperlink(go, PAIR(0, 0), 0);
  ASSERT_EQ(KitFollows().size(), 1u);
  EXPECT_EQ(KitFollows()[0].frame, deep);
  EXPECT_EQ(KitFollows()[0].target, u"deep");
  // An unknown target reaches the navigator with its name and no frame.
  KitFollows().clear();
  left->FollowAnchor("y.html", 0, 0, u"nowhere", 0, 0);
  ASSERT_EQ(KitFollows().size(), 1u);
  EXPECT_EQ(KitFollows()[0].frame, nullptr);
  EXPECT_EQ(KitFollows()[0].target, u"nowhere");
  // FindPage takes a page's address as a number and looks it up among the pages of the tree: the
  // right frame's page is found, and 12345 belongs to none and gives null.
  EXPECT_EQ(page->FindPage(long(reinterpret_cast<intptr_t>(right))), right);
  EXPECT_EQ(page->FindPage(12345), nullptr);
}

TEST_F(PageLinks, AFramesPageIsMadeAndConfiguredOnFirstUse) {
  Load("<body><iframe id=f src=f.html></iframe><iframe id=g src=g.html></iframe><div id=d></div></body>");
  DCMT* inner = E("f")->document;
  ASSERT_TRUE(inner);
  const std::string html = "<body><p>inner</p></body>";
  // The document is filled and completed by hand, not through Guest, because Guest would also make
  // the page, and this test needs the moment before one exists.
  inner->AppendBytes(reinterpret_cast<const unsigned char*>(html.data()), long(html.size()));
  inner->state = DocumentComplete;
  ASSERT_EQ(inner->handler, nullptr) << "no page yet";
  PAGE* sub = page->GrantSubpage(E("f"));
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub, static_cast<PAGE*>(*inner->handler));
  EXPECT_TRUE(sub->flags & PAGE::Configured);
  EXPECT_EQ(page->GrantSubpage(E("f")), sub) << "the same page again";
  // A frame page's composer reaches its holder's.
  PAGE* guest = Guest(page.get(), E("g"), "<p>guest</p>");
  // The second frame does go through Guest, which installs its page under the holder. The guest's
  // composer can then find the holder's when asked for that page.
  ASSERT_TRUE(guest);
  EXPECT_EQ(static_cast<PAGE_COMPOSER*>(guest->composer)->FindComposer(page.get()), &Layout().cmps);
  EXPECT_EQ(page->GrantSubpage(E("d")), nullptr) << "no document";
  EXPECT_EQ(page->GrantSubpage(nullptr), nullptr);
}

TEST_F(PageLinks, ReloadFetchesTheDocumentAgainAndOnlyATopPageShowsTheBusyPointer) {
  Load("<body><iframe id=f src=f.html></iframe></body>");
  PAGE* guest = Guest(page.get(), E("f"), "<p>inner</p>");
  ASSERT_TRUE(guest);
  // Loading may already have posted messages; they are dropped so that the empty list checked
  // below speaks for the guest's reload alone.
  holder.posted.clear();
  // The guest borrows the recording holder, so a busy pointer it posted by mistake would be seen.
  // The pointer is taken away again before the top page reloads.
  guest->layer = &holder;
  guest->Reload(0);
  ASSERT_EQ(KitFollows().size(), 1u);
  EXPECT_EQ(KitFollows()[0].address, "http://example.org/dir/f.html");
  EXPECT_TRUE(KitFollows()[0].fetchFlags & PAGE::FollowReplaceStep);
  EXPECT_TRUE(holder.posted.empty()) << "no busy pointer from a frame page";
  guest->layer = nullptr;
  page->Reload(0x10000);
  ASSERT_EQ(KitFollows().size(), 2u);
  ASSERT_FALSE(holder.posted.empty());
  EXPECT_EQ(holder.posted.back().code, PAGE::ViewPointerShape);
  // Without a navigator there is nobody to fetch, and both calls give null.
  document->navigator = nullptr;
  EXPECT_EQ(page->Reload(0), nullptr);
  EXPECT_EQ(page->FollowAnchor("x.html", 0, 0, nullptr, 0, 0), nullptr);
}

TEST_F(PageLinks, ALabelPassesItsClickToItsControlAndVisitedLinksAreMarked) {
  Load("<body><label id=l for=c>label</label><input id=c type=checkbox>"
       "<label id=wrap>w <input id=inner></label><a id=a href=seen.html>a</a><a id=b href=other.html>b</a></body>");
  // The first label names its control by id, the second has none and passes the click to the input
  // it contains. Focus shows where each click went.
  page->RedirectLabelClick(E("l"));
  EXPECT_EQ(page->focus, E("c"));
  page->RedirectLabelClick(E("wrap"));
  EXPECT_EQ(page->focus, E("inner"));
  HTML_ELMT *a = E("a"), *b = E("b");
  ASSERT_TRUE(a->address.IsValid());
  // The address is passed as the pointer to its text, held as a number. Only the link with that
  // address turns; the other keeps its state.
  page->TurnVisited(long(reinterpret_cast<intptr_t>(a->address.LayData())));
  EXPECT_TRUE(a->state & HTML_STATE_VISITED);
  EXPECT_FALSE(b->state & HTML_STATE_VISITED);
  page->TurnVisited(0);
}

// The address of a page next to the kit's page, interned.
ADDR Interned(const char* address) {
  WURI u;
  u.Configure(address, nullptr, 0);
  return u.entry;
}

// Each pixel takes four bytes. The first is skipped and the next three are joined as red, green
// and blue, so 00 FF 00 becomes 0x00FF00.
unsigned Colour(const PXMP& p, int x, int y) {
  const uint8_t* q = p.Row(y) + 4 * x;
  return unsigned(q[1]) << 16 | unsigned(q[2]) << 8 | q[3];
}

// A link to an address visited before the page loads is visited from the
// start; one visited later turns with the visited message: both take the
// visited colour and the :visited rules, the others keep the link colour.
// The page itself, once loaded, is marked visited and its layer told.
TEST_F(PageLinks, VisitedLinksTakeTheVisitedColourAndRules) {
  // The mark has to be set before Load, because the first link must be found visited while the
  // page is being built, with no message to tell it.
  ADDR early = Interned("http://example.org/dir/visited-before.html");
  early.MarkVisited();
  ADDR later = Interned("http://example.org/dir/visited-later.html");
  ASSERT_FALSE(later.IsVisited());
  // With no margin and blocks 20 pixels high, the links cover 0 to 20, 20 to 40 and 40 to 60. The
  // samples at 10, 30 and 50 hit their middles, and x = 100 lies clear of the single letter at the
  // left.
  Load("<style>body{margin:0} a{display:block;height:20px;background:#fff}"
       " a:visited{background:#00ff00}</style><body>"
       "<a id=before href=visited-before.html>x</a><a id=later href=visited-later.html>y</a>"
       "<a id=never href=never-visited.html>z</a></body>",
       "http://example.org/dir/visiting.html");
  HTML_ELMT *before = E("before"), *onLater = E("later"), *never = E("never");
  struct {
    HTML_ELMT* link;
    bool visited;
    unsigned ground;
    int y;
  } atLoad[] = {{before, true, 0x00FF00, 10}, {onLater, false, 0xFFFFFF, 30}, {never, false, 0xFFFFFF, 50}};
  Layout().cmps.Render(nullptr, PAINT_FULL);
  for (auto& c : atLoad) {
    EXPECT_EQ((c.link->state & HTML_STATE_VISITED) != 0, c.visited) << c.y;
    EXPECT_EQ(c.link->color, c.visited ? page->visitedColour : page->linkColour) << c.y;
    EXPECT_EQ(Colour(surface.pixmap, 100, c.y), c.ground) << c.y;
  }
  EXPECT_TRUE(Interned("http://example.org/dir/visiting.html").IsVisited()) << "the loaded page is visited";
  ASSERT_FALSE(holder.visited.empty());
  EXPECT_EQ(holder.visited.back(), "http://example.org/dir/visiting.html") << "the layer's pages are told";

  // Two steps are needed: the mark on the address, then the message that carries the pointer to
  // its text. The page serves the message in DispatchEvents, and the render after it brings the
  // new background into the pixmap.
  later.MarkVisited();
  ASSERT_EQ(page->PostMessage(PAGE::MsgVisited, 0, reinterpret_cast<long>(later.LayData()), 0), 1);
  page->DispatchEvents(0);
  Layout().cmps.Render(nullptr, PAINT_FULL);
  EXPECT_TRUE(onLater->state & HTML_STATE_VISITED);
  EXPECT_EQ(onLater->color, page->visitedColour);
  EXPECT_EQ(Colour(surface.pixmap, 100, 30), 0x00FF00u) << ":visited applies after the message";
  EXPECT_FALSE(never->state & HTML_STATE_VISITED);
  EXPECT_EQ(Colour(surface.pixmap, 100, 50), 0xFFFFFFu);
}

}  // namespace

namespace {

// Content no plug-in serves, inside a link: its page follows the link on a
// new page that may install what it downloads, on the page's own thread
// (posted, not followed where the handler was chosen).
TEST_F(PageLinks, ContentNoPluginServesFollowsItsLinkOnANewPage) {
  Load("<a id=l href='get-plugin.html'>the plug-in</a>");
  ASSERT_NE(PageFollowAnchor, nullptr) << "the page's link handling sets the hook";
  KitFollows().clear();
  // The hook gets the link element and no address, so the page has to take the address from the
  // element when it serves the request.
  PageFollowAnchor(page.get(), E("l"), PAGE::FollowAnyPage, FetchNewLayer, nullptr, 0, ShowInstallPlugins);
  EXPECT_TRUE(KitFollows().empty()) << "followed on the page's thread, not the caller's";
  page->DispatchEvents(0);
  ASSERT_EQ(KitFollows().size(), 1u);
  EXPECT_EQ(KitFollows()[0].address, "http://example.org/dir/get-plugin.html");
  EXPECT_EQ(KitFollows()[0].format, unsigned(PAGE::FollowAnyPage));
  EXPECT_TRUE(KitFollows()[0].fetchFlags & FetchNewLayer);
  EXPECT_EQ(KitFollows()[0].presentation, unsigned(ShowInstallPlugins));
}

}  // namespace
