// The page's selection and ranges: offsets as scripts give them, boundaries
// moved before and after nodes, containment, the text between two
// boundaries, nodes inserted, extracted and deleted (the tree checked
// afterwards, each move recorded once) and fragments parsed in context. The
// selection is the one the page reports; its offsets are checked first.
#include <gtest/gtest.h>

#include "bindings/HeadlessPage.h"
#include "html/HtmlElement.h"

namespace {

// The markup has no white space between tags, so firstChild, lastChild and nextSibling land
// straight on the nodes the tests name. Adding a line break or a space inside it would insert text
// nodes and shift the expected results.
const char* kPage =
    "<div id=box><p id=p1><b id=bx>x</b>abc</p><p id=p2><i id=iy>y<u id=uz>z</u></i>def</p><p id=p3>w</p><p id=p4>v</p></div>"
    "<p id=out>hello</p>";

// Puts the helpers $ and id in front of the script and returns what it logged, one line per
// console.log. Variables declared with var stay on the page, so later calls on the same page go on
// using r, s or abc. The helper id passes null through but calls getAttribute on anything else, so
// text nodes are shown by nodeValue instead.
std::string RunOn(HEADLESS_PAGE& page, const std::string& script) {
  return page.Run("var $ = function(id) { return document.getElementById(id) };"
                  "var id = function(n) { return n && n.getAttribute('id') };" + script);
}

TEST(Ranges, ScriptOffsets) {
  struct {
    // Pasted into the script as source, so '2' with its quotes is a string there, not a number.
    const char* offset;
    // What both ends report: fractions are cut (3.9 gives 3), while a value outside 0 to 65534 or
    // a non-number becomes 0 instead of the nearest limit.
    const char* stored;
  } cases[] = {
      {"65535", "0"}, {"-1", "0"}, {"70000", "0"}, {"65534", "65534"}, {"3.9", "3"}, {"'2'", "0"}, {"NaN", "0"},
  };
  for (auto& c : cases) {
    HEADLESS_PAGE page;
    ASSERT_TRUE(page.Load(kPage));
    // The paragraph has a single child, yet 65534 is kept: setting a boundary does not check the
    // offset against the node.
    EXPECT_EQ(RunOn(page, std::string("var r = new Range(); r.setStart($('out'), ") + c.offset + "); r.setEnd($('out'), " +
                            c.offset + "); console.log(r.startOffset, r.endOffset)"),
              std::string(c.stored) + " " + c.stored)
        << c.offset;
  }
}

TEST(Ranges, Boundaries) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  // A new range starts at the document and has no end, which does not count as collapsed.
  EXPECT_EQ(RunOn(page, "var r = new Range(); console.log(r.collapsed, r.startContainer === document, r.endContainer,"
                      " r.type, r instanceof Range)"),
            "false true null Range true");
  // Before the first child: its parent; before a node whose previous sibling
  // nests: the deepest last one.
  EXPECT_EQ(RunOn(page, "r.setStartBefore($('p1')); r.setEndBefore($('p3'), 2);"
                      "console.log(id(r.startContainer), r.endContainer.nodeValue, r.endOffset)"),
            "box def 2");
  // After a node means the next one in document order, which is its first child if it has one: p2
  // leads to iy, not to p3, and p4 leads to its text.
  EXPECT_EQ(RunOn(page, "r.setStartAfter($('p2')); r.setEndAfter($('p4'));"
                      "console.log(id(r.startContainer), r.endContainer.nodeValue)"),
            "iy v");
  // Selecting a text node spans its characters, 0 to 5 for 'hello'; selecting an element leaves
  // both offsets 0, so the range reads as collapsed although the element has content.
  EXPECT_EQ(RunOn(page, "r.selectNode($('out').firstChild); var t = [r.startOffset, r.endOffset];"
                      "r.selectNode($('out')); console.log(t.join(), r.startOffset, r.endOffset, r.collapsed)"),
            "0,5 0 0 true");
  // An ancestor of both boundaries counts as contained, as box does here; a value that is no node
  // gives false.
  EXPECT_EQ(RunOn(page, "r.setStart($('p1'), 0); r.setEnd($('p3'), 0);"
                      "console.log(id(r.commonAncestorContainer), r.containsNode($('box')), r.containsNode($('p2')),"
                      " r.containsNode($('out')), r.containsNode(5), id(r.anchorNode), id(r.focusNode))"),
            "box true true false false p1 p3");
  // A start that is no node, or none at all, leaves the boundary set by the previous script.
  EXPECT_EQ(RunOn(page, "r.setStart(5, 1); r.setStart(); console.log(id(r.startContainer))"), "p1");
}

TEST(Ranges, Text) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  // The text is gathered in document order whichever end comes first: 'bc', 'y', 'z' and 'de'. An
  // offset of 99 in 'abc' reads to the end of the text.
  EXPECT_EQ(RunOn(page, "var abc = $('p1').lastChild, def = $('p2').lastChild;"
                      "console.log(document.createRange(abc, 1, def, 2).toString(),"
                      " document.createRange(def, 2, abc, 1).toString(),"
                      " document.createRange(abc, 0, abc, 99).toString(), String(document.createRange(abc, 1, abc, 2)))"),
            "bcyzde bcyzde abc b");
  // With an end outside the tree, or no end, there is no text to give: undefined, not an empty
  // string.
  EXPECT_EQ(RunOn(page, "var lone = document.createTextNode('q');"
                      "console.log(typeof document.createRange(abc, 1, lone, 1).toString(),"
                      " typeof document.createRange(abc, 1).toString())"),
            "undefined undefined");
}

TEST(Ranges, Selection) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  EXPECT_EQ(RunOn(page, "var s = document.getSelection();"
                      "console.log(s.type, s.rangeCount, s.isCollapsed, s.anchorNode, s.endOffset, s.startOffset,"
                      " s.endContainer, String(s))"),
            "None 0 true null 65535 0 null ");
  // From here the selection is set as the page would report it. The object s obtained above is not
  // fetched again, yet must show the new values.
  page.selectionAnchor = page.ById("p1")->branch->peer;  // 'abc'
  page.selectionAnchorOffset = 99;                       // beyond its text: 3
  page.selectionFocus = page.ById("out")->branch;        // 'hello'
  page.selectionFocusOffset = 2;
  // Deliberately different from the text between the boundaries, to tell the two sources apart:
  // String(s) answers this stored text, whereas a range taken from the selection collects its own,
  // 'yzdefwvhe'.
  page.selectionText = u"he";
  EXPECT_EQ(RunOn(page, "console.log(s.type, s.rangeCount, s.isCollapsed, s.anchorOffset, s.focusNode.nodeValue,"
                      " s.commonAncestorContainer === $('out').parentNode, String(s), s.containsNode($('box')))"),
            "Range 1 false 3 hello true he true");
  // A call with index 0 or no index makes a new range; index 1 and the string '0' give null.
  EXPECT_EQ(RunOn(page, "var r = s.getRangeAt(0), q = s.getRangeAt();"
                      "console.log(r.startContainer.nodeValue, r.startOffset, r.endOffset, r.toString(), r !== q,"
                      " s.getRangeAt(1), s.getRangeAt('0'), typeof r.getRangeAt(0), typeof s.setStart($('p1'), 1))"),
            "abc 3 2 yzdefwvhe true null null undefined undefined");
}

TEST(Ranges, ExtractAndDelete) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  // Boundary elements move whole, even with offset 0 in p3, so three children leave box and the
  // observer holds three records. Their subtrees stay intact, and p2 is no longer found by id
  // because the fragment is outside the document.
  EXPECT_EQ(RunOn(page, "var o = new MutationObserver(function(){}); o.observe($('box'), {childList: true});"
                      "var r = new Range(); r.setStart($('p1'), 0); r.setEnd($('p3'), 0);"
                      "var f = r.extractContents(), ids = [];"
                      "for (var n = f.firstChild; n; n = n.nextSibling) ids.push(id(n));"
                      "console.log(ids.join(), f.childNodes.length, $('box').childNodes.length, id($('box').firstChild),"
                      " id(f.firstChild.firstChild), id(f.firstChild.nextSibling.firstChild.lastChild), o.takeRecords().length,"
                      " f.nodeType, $('p2'))"),
            "p1,p2,p3 3 1 p4 bx uz 3 11 null");
  // The ends reversed: the same nodes go.
  EXPECT_EQ(RunOn(page, "var r2 = new Range(); r2.setStart($('p4'), 0); r2.setEnd($('out'), 0); r2.deleteContents();"
                      "console.log($('box').childNodes.length, $('p4'), $('out'), o.takeRecords().length)"),
            "0 null null 1");
  // From a node into a later node's child: that node is entered, not taken.
  HEADLESS_PAGE other;
  ASSERT_TRUE(other.Load(kPage));
  // Here p1 goes whole, then iy and the end node 'def' itself, leaving p2 in place but empty.
  EXPECT_EQ(RunOn(other, "var r = new Range(); r.setStart($('p1'), 0); r.setEnd($('p2').lastChild, 0);"
                       "var f = r.extractContents(), names = [];"
                       "for (var n = f.firstChild; n; n = n.nextSibling) names.push(n.getAttribute ? id(n) : n.nodeValue);"
                       "console.log(names.join(), $('p2').childNodes.length, id($('box').firstChild))"),
            "p1,iy,def 0 p2");
  // A start outside the tree extracts nothing and leaves p3 where it was.
  EXPECT_EQ(RunOn(other, "var lone = document.createElement('q'); var r3 = document.createRange(lone, 0, $('p3'), 0);"
                       "console.log(r3.extractContents(), id($('p3').parentNode))"),
            "undefined box");
}

TEST(Ranges, InsertAndFragments) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  // The node goes in front of the start container, not inside it at the offset, so p3 follows the
  // new hr. Inserting box, which holds that container, changes nothing, since it would become its
  // own descendant.
  EXPECT_EQ(RunOn(page, "var r = document.createRange($('p3'), 0); var n = document.createElement('hr');"
                      "r.insertNode(n); console.log(id(n.nextSibling), id(n.parentNode));"
                      "r.insertNode($('box')); console.log($('box').parentNode === $('out').parentNode)"),
            "p3 box\ntrue");
  // Empty markup still yields a fragment, without children, while a non-string argument yields
  // undefined.
  EXPECT_EQ(RunOn(page, "var f = r.createContextualFragment('<b>1</b><i>2</i>');"
                      "console.log(f.childNodes.length, typeof f.firstChild.getAttribute, f.lastChild.firstChild.nodeValue,"
                      " r.createContextualFragment('').childNodes.length, typeof r.createContextualFragment(5));"
                      "var t = document.createRange(document.createElement('tr'), 0);"
                      "console.log(new Range().createContextualFragment('<td>1</td>').childNodes.length)"),
            "2 function 2 0 undefined\n1");
}

}  // namespace
