// Observers from scripts: mutation observers over the host's watch records
// (options, several nodes, records taken and delivered), geometry entries of
// intersection and resize observers after a layout the test describes, and
// watch records that live only while their observer watches: disconnect
// frees them, an observer that watches nothing holds none, and entries kept
// by a script read nothing once their record is gone (under ASan).
#include <gtest/gtest.h>

#include "bindings/HeadlessPage.h"

namespace {

// A page whose layout places every node in one box the test sizes.
class LaidOutPage : public HEADLESS_PAGE {
public:
  // Tests change these between updates. width is the content width, without the 10 of horizontal
  // padding; visibleTop moves the upper edge of the visible part down.
  int width = 100, height = 50, visibleTop = 0;
  // Ignores the node, so every element reports the same box. The entries are edges, not sizes:
  // with the defaults the box runs from 0,0 to 110,50, and 5 of padding on the left and right
  // leaves a content width of 100. Edges that aren't set stay 0 from the reset.
  int LayPlot(HTML_NODE*, VOZU_PLOT& plot) override {
    plot = {};
    plot.box[2] = width + 10;
    plot.box[3] = height;
    plot.visible[1] = visibleTop;
    plot.visible[2] = width + 10;
    plot.visible[3] = height;
    plot.padding[0] = plot.padding[2] = 5;
    return 1;
  }
};

const char* kPage = "<div id=a>one<p id=b>two</p></div><div id=c>three</div>";

// Counts the watch records the host holds for the whole page, over all its observers.
int Watches(HEADLESS_PAGE& page) { return page.host.observers.LayItemCount(); }

TEST(ObserverClass, MutationOptions) {
  // Each change runs right after setup in the same script, and only the records of o are printed,
  // so p matters only through its effect on o. Asking for attributeOldValue alone also turns on
  // attributes. Without subtree, a child added to b is not reported to a watch on a. Calling
  // observe with no node, or with a this that is no observer, records nothing and doesn't throw.
  struct {
    const char* setup;  // observe call on o
    const char* change;
    const char* expected;  // records taken: their types
  } cases[] = {
      {"o.observe(a.firstChild)", "a.firstChild.data = 'x'", "characterData"},
      {"o.observe(a)", "a.setAttribute('title', 't')", ""},  // without options: character data only
      {"o.observe(a, {attributes: true})", "a.setAttribute('title', 't')", "attributes"},
      {"o.observe(a, {attributeOldValue: true})", "a.setAttribute('title', 't')", "attributes"},
      {"o.observe(a, {childList: true})", "a.appendChild(document.createElement('i'))", "childList"},
      {"o.observe(a, {childList: true})", "b.appendChild(document.createElement('i'))", ""},
      {"o.observe(a, {childList: true, subtree: true})", "b.appendChild(document.createElement('i'))", "childList"},
      {"o.observe(a, {attributes: true}); o.observe(c, {attributes: true})",
       "a.setAttribute('x', '1'); c.setAttribute('x', '1')", "attributes,attributes"},
      {"o.observe(a, {attributes: true}); o.observe(c, {attributes: true}); o.unobserve(a)",
       "a.setAttribute('x', '1'); c.setAttribute('x', '1')", "attributes"},
      {"o.observe(a, {attributes: true}); o.disconnect()", "a.setAttribute('x', '1')", ""},
      {"o.observe(a, {attributes: true}); p.observe(a, {characterData: true})", "a.setAttribute('x', '1')",
       "attributes"},  // a second observer on the node keeps the first one's kinds
      {"p.observe(a, {attributes: true}); o.observe(a, {attributes: true})", "a.setAttribute('x', '1')",
       "attributes"},  // every observer of the node gets the change, not only the first
      {"o.observe()", "a.setAttribute('x', '1')", ""},
      {"o.observe.call(a, a, {attributes: true})", "a.setAttribute('x', '1')", ""},
  };
  for (auto& c : cases) {
    // A fresh page for each case keeps watches and attributes of one case from reaching the next.
    HEADLESS_PAGE page;
    ASSERT_TRUE(page.Load(kPage));
    std::string script = std::string(
                             "var a = document.getElementById('a'), b = document.getElementById('b'),"
                             " c = document.getElementById('c');"
                             "var o = new MutationObserver(function(){}), p = new MutationObserver(function(){});") +
                         c.setup + ";" + c.change +
                         "; console.log(o.takeRecords().map(function(r) { return r.type }).join())";
    EXPECT_EQ(page.Run(script), c.expected) << c.setup << " / " << c.change;
  }
}

TEST(ObserverClass, RecordsDelivered) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  // The title is set to 'old' before observe, so that change makes no record but supplies the old
  // value of the next one. The two later changes arrive together in one call, with the observer
  // passed both as second argument and as this.
  EXPECT_EQ(page.Run("var a = document.getElementById('a'), seen = [];"
                     "var o = new MutationObserver(function(records, observer) {"
                     "  seen.push(records.length, records[0].attributeName, records[0].oldValue,"
                     "            records[0].target === a, observer === o, this === o) });"
                     "a.setAttribute('title', 'old'); o.observe(a, {attributes: true, attributeOldValue: true});"
                     "a.setAttribute('title', 'new'); a.setAttribute('lang', 'x')"),
            "");
  // Delivery has to happen before seen is read; it also empties the queue, so takeRecords then
  // finds 0.
  page.host.DispatchPendingTasks();
  EXPECT_EQ(page.Run("console.log(JSON.stringify(seen), o.takeRecords().length)"),
            "[2,\"title\",\"old\",true,true,true] 0");
}

TEST(ObserverClass, WatchesLiveWhileWatching) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  // Observers that never watch hold no record.
  EXPECT_EQ(page.Run("var a = document.getElementById('a');"
                     "for (var i = 0; i < 1000; i++) new MutationObserver(function(){})"),
            "");
  EXPECT_EQ(Watches(page), 0);
  // One record is held for each observed node: a, its text node and c make 3. Unobserving a leaves
  // the other two, since the text node has a watch of its own.
  EXPECT_EQ(page.Run("var o = new MutationObserver(function(){}); o.observe(a, {attributes: true});"
                     "o.observe(a.firstChild); o.observe(document.getElementById('c'), {attributes: true})"),
            "");
  EXPECT_EQ(Watches(page), 3);
  EXPECT_EQ(page.Run("o.unobserve(a)"), "");
  EXPECT_EQ(Watches(page), 2);
  // The variables a and o are globals of the page and survive from one Run to the next.
  EXPECT_EQ(page.Run("a.setAttribute('x', '1'); o.disconnect(); a.setAttribute('x', '2');"
                     "console.log(o.takeRecords().length)"),
            "0");
  EXPECT_EQ(Watches(page), 0);
  // Watching again after disconnect works.
  EXPECT_EQ(page.Run("o.observe(a, {attributes: true}); a.setAttribute('x', '3'); console.log(o.takeRecords().length)"),
            "1");
}

TEST(ObserverClass, CallbackThatDisconnects) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  // One attribute change queues a record for each of the three observers. By the time a callback
  // runs, list holds all three, so whichever is called first disconnects them all. That drops the
  // records still waiting for the other two, and calls stays at 1. Disconnecting the running
  // observer twice, through self and through list, does no harm.
  EXPECT_EQ(page.Run("var a = document.getElementById('a'), calls = 0, list = [];"
                     "for (var i = 0; i < 3; i++) {"
                     "  var o = new MutationObserver(function(r, self) { calls++; self.disconnect();"
                     "    list.forEach(function(x) { x.disconnect() }) });"
                     "  o.observe(a, {attributes: true}); list.push(o) }"
                     "a.setAttribute('x', '1')"),
            "");
  page.host.DispatchPendingTasks();
  EXPECT_EQ(page.Run("console.log(calls)"), "1");
  EXPECT_EQ(Watches(page), 0);
}

TEST(ObserverClass, GeometryEntries) {
  LaidOutPage page;
  ASSERT_TRUE(page.Load(kPage));
  // For a resize observer takeRecords returns undefined, and the observed node can be read from
  // the observer itself as target.
  EXPECT_EQ(page.Run("var a = document.getElementById('a'), got = [];"
                     "var ro = new ResizeObserver(function(entries) { got.push(entries[0]) }); ro.observe(a);"
                     "console.log(typeof ro.takeRecords(), ro.target === a)"),
            "undefined true");
  // The first update after observe delivers an entry even though the size hasn't changed yet. The
  // second delivers because the width has grown, which makes two calls in all.
  page.host.UpdateObservers(VOZU_WATCH_RESIZE);
  page.width = 200;
  page.host.UpdateObservers(VOZU_WATCH_RESIZE);
  page.host.UpdateObservers(VOZU_WATCH_RESIZE);  // no change: no delivery
  // Both deliveries hand over the same object, so the entry kept from the first one now shows the
  // new size. The border box is 200 + 10 = 210 wide, and taking off 5 of padding on each side
  // gives the content width of 200. The entry counts as an instance of ResizeObserver, not of
  // ResizeObserverEntry.
  EXPECT_EQ(page.Run("var e = got[1]; console.log(got.length, got[0] === e, e.contentRect.width, e.contentRect.height,"
                     " e.contentBoxSize[0].inlineSize, e.borderBoxSize[0].inlineSize,"
                     " e instanceof ResizeObserver, e instanceof ResizeObserverEntry, e.target === a, e.root)"),
            "2 true 200 50 200 210 true false true null");
  // An entry kept after its observer stopped reads nothing.
  EXPECT_EQ(page.Run("ro.disconnect(); console.log(typeof e.contentRect, e.target)"), "undefined null");
  EXPECT_EQ(Watches(page), 0);
}

TEST(ObserverClass, Intersections) {
  LaidOutPage page;
  ASSERT_TRUE(page.Load(kPage));
  // Must be set before the update below, which reads the layout. The box runs from 0 to 50 and the
  // visible part from 40 to 50, so the ratio is 10 / 50 = 0.2, above the threshold of 0.1.
  page.visibleTop = 40;  // a fifth of the box shows
  // A threshold given as a list is read, while a bare number leaves thresholds[0] at 0. toFixed
  // keeps the expected text independent of how exactly 0.1 is stored.
  EXPECT_EQ(page.Run("var a = document.getElementById('a'), got = [];"
                     "var io = new IntersectionObserver(function(entries) { got.push(entries[0]) }, {threshold: [0.1]});"
                     "var plain = new IntersectionObserver(function(){}, {threshold: 0.5});"
                     "io.observe(a); plain.observe(a);"
                     "console.log(io.thresholds[0].toFixed(1), plain.thresholds[0], typeof io.takeRecords(),"
                     " io instanceof IntersectionObserver, io instanceof MutationObserver)"),
            "0.1 0 undefined true false");
  page.host.UpdateObservers(VOZU_WATCH_INTERSECTION);
  // The intersection rectangle covers the visible part of the padded box: 110 wide, starting at 40
  // and 10 high.
  EXPECT_EQ(page.Run("var e = got[0]; console.log(got.length, e.isIntersecting, e.intersectionRatio.toFixed(1),"
                     " JSON.stringify(e.intersectionRect), e instanceof IntersectionObserver,"
                     " e instanceof IntersectionObserverEntry, typeof e.time)"),
            "1 true 0.2 {\"x\":0,\"left\":0,\"y\":40,\"top\":40,\"width\":110,\"height\":10} true false number");
}

TEST(ObserverClass, Statics) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  // Each read of supportedEntryTypes builds a new empty array, so two reads are never the same
  // object. A performance observer accepts observe with a node but takes no watch record for it,
  // which the count of 0 below confirms.
  EXPECT_EQ(page.Run("var t = MutationObserver.supportedEntryTypes; console.log(Array.isArray(t), t.length,"
                     " t !== MutationObserver.supportedEntryTypes);"
                     "var po = new PerformanceObserver(function(){}); po.observe(document.getElementById('a'));"
                     "console.log(typeof po.takeRecords(), po instanceof PerformanceObserver, po.root)"),
            "true 0 true\nundefined true null");
  EXPECT_EQ(Watches(page), 0);
}

}  // namespace
