// Tree walkers and node iterators: what they show, what a filter decides
// (accept, reject, skip, anything else, a throw, a nested call), each
// navigation method's candidates, the bounds of the root, and the walker's
// properties and constants.
#include <gtest/gtest.h>

#include "bindings/HeadlessPage.h"

namespace {

// In document order the elements under root are a to g. The last child f has no next sibling and
// outside lies beyond root, so the tests can show the edge cases of rejecting and the limit of a
// walk.
const char* kPage =
    "<div id=root><p id=a>t1<b id=b>t2</b></p><p id=c><i id=d>t3</i><u id=e></u></p>"
    "<section id=f><em id=g></em></section></div><p id=outside></p>";

// Loads a fresh page for each call, so no walker state carries over. The script appends the
// comment c1 to a, pastes make in as an expression that may use root, and calls step until it
// gives something falsy. Text and comment nodes have no getAttribute, so they are listed by their
// value.
std::string Walk(const char* make, const char* step = "nextNode") {
  HEADLESS_PAGE page;
  EXPECT_TRUE(page.Load(kPage));
  return page.Run(std::string("var root = document.getElementById('root');"
                              "document.getElementById('a').appendChild(document.createComment('c1')); var w = ") +
                  make + "; var seen = [], n; while ((n = w." + step +
                  "())) seen.push(n.getAttribute ? n.getAttribute('id') : n.nodeValue); console.log(seen.join())");
}

// The second argument is a bit mask: 1 shows elements, 4 text, and -1 sets every bit. The root is
// never listed, by the iterator either, because each walk starts on it and moves on. With c as the
// root the walk ends at e and does not run on into f.
TEST(TreeWalkers, Shows) {
  EXPECT_EQ(Walk("document.createTreeWalker(root, 1)"), "a,b,c,d,e,f,g");
  EXPECT_EQ(Walk("document.createTreeWalker(root, 4)"), "t1,t2,c1,t3");  // comments count as text
  EXPECT_EQ(Walk("document.createTreeWalker(root, 128)"), "");
  EXPECT_EQ(Walk("document.createTreeWalker(root)"), "a,t1,b,t2,c1,c,d,t3,e,f,g");
  EXPECT_EQ(Walk("document.createNodeIterator(root, -1)"), "a,t1,b,t2,c1,c,d,t3,e,f,g");
  EXPECT_EQ(Walk("document.createTreeWalker(root, 'x')"), "");
  EXPECT_EQ(Walk("new TreeWalker(document.getElementById('c'), 1)"), "d,e");
}

TEST(TreeWalkers, Filters) {
  struct {
    const char* filter;
    const char* seen;
  } cases[] = {
      // Reject passes over the children only when the element has a next sibling.
      {"{acceptNode: function(n) { return n.getAttribute('id') == 'a' || n.getAttribute('id') == 'f' ? 2 : 1 }}", "c,d,e,g"},
      {"{acceptNode: function(n) { return n.getAttribute('id') == 'a' || n.getAttribute('id') == 'f' ? 3 : 1 }}", "b,c,d,e,g"},
      {"{acceptNode: function(n) { return n.getAttribute('id') == 'c' ? 2.7 : 1 }}", "a,b,f,g"},
      {"{acceptNode: function(n) { return n.getAttribute('id') == 'a' ? 'no' : 1 }}", "b,c,d,e,f,g"},
      {"{acceptNode: function(n) { if (n.getAttribute('id') == 'a') throw 1; return 3 }}", "a"},
      {"{acceptNode: 5}", "a,b,c,d,e,f,g"},
      {"function() { return 3 }", "a,b,c,d,e,f,g"},  // no acceptNode: everything goes
      {"{acceptNode: function(n) { var inner = document.createTreeWalker(root, 1, this); inner.nextNode();"
       " return n.getAttribute('id') == 'a' ? 3 : 1 }}",
       "b,c,d,e,f,g"},
  };
  for (auto& c : cases)
    EXPECT_EQ(Walk((std::string("document.createTreeWalker(root, 1, ") + c.filter + ")").c_str()), c.seen)
        << c.filter;
}

// All the scripts run in one page, and w lives on from one to the next, so the order of the checks
// matters.
TEST(TreeWalkers, Moves) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  auto run = [&](const char* script) {
    return page.Run(std::string("var $ = function(id) { return document.getElementById(id) };"
                                "var id = function(n) { return n.getAttribute('id') };") +
                    script);
  };
  // The walker stands on its root, which has no parent or sibling within bounds. Each failed move
  // gives undefined and leaves currentNode where it was.
  EXPECT_EQ(run("var w = document.createTreeWalker($('root'), 1);"
                "console.log(w.parentNode(), w.nextSibling(), w.previousSibling(), id(w.currentNode))"),
            "undefined undefined undefined root");
  // Each move starts where the last one ended: root to a, across to c, down to its last child e,
  // up to c, back to a.
  EXPECT_EQ(run("console.log(id(w.firstChild()), id(w.nextSibling()), id(w.lastChild()), id(w.parentNode()),"
                " id(w.previousSibling()), id(w.detach()))"),
            "a c e c a root");
  // A node outside the root is not taken as currentNode, so root is read back. From g,
  // previousNode runs in reverse document order: up to the parent f, then to e and d at the end of
  // the subtree before it.
  EXPECT_EQ(run("w.currentNode = $('outside'); var kept = id(w.currentNode); w.currentNode = 5;"
                " w.currentNode = $('g'); console.log(kept, id(w.currentNode), id(w.previousNode()),"
                " id(w.previousNode()), id(w.previousNode()))"),
            "root g f e d");
  // The first child only is asked: a later acceptable child is not reached.
  EXPECT_EQ(run("var r = document.createTreeWalker($('root'), 1, {acceptNode: function(n) { return n.getAttribute('id') == 'a' ? 3 : 1 }});"
                "console.log(r.firstChild(), id(r.currentNode), id(r.lastChild()))"),
            "undefined root f");
  // Only text shows and t3 is the only text inside c. The text t2 comes earlier in the document
  // but outside this root, and the parent d is an element, so all three moves fail and the walker
  // stays put.
  EXPECT_EQ(run("var t = document.createTreeWalker($('c'), 4); t.currentNode = $('d').firstChild;"
                "console.log(t.nextNode(), t.previousNode(), t.parentNode(), t.currentNode.nodeValue)"),
            "undefined undefined undefined t3");
}

// Mask 5 is elements plus text (1 + 4), so 100 paragraphs with one text each make 200 nodes. The
// equal call count also covers the final nextNode, which finds nothing and must not ask again.
TEST(TreeWalkers, FilterAskedOncePerNode) {
  std::string html = "<div id=root>";
  for (int i = 0; i < 100; i++) html += "<p>t</p>";
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(html + "</div>"));
  EXPECT_EQ(page.Run("var calls = 0, w = document.createTreeWalker(document.getElementById('root'), 5,"
                     " {acceptNode: function(n) { calls++; return 1 }});"
                     "var n, seen = 0; while ((n = w.nextNode())) seen++; console.log(seen, calls)"),
            "200 200");
}

// The mask -1 reads back as 65535, while 4294967297 (2^32 + 1) reads back as 0, so it does not
// wrap round to 1. A filter that is not an object, such as 7, reads back as null.
TEST(TreeWalkers, Properties) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  EXPECT_EQ(page.Run("var root = document.getElementById('root'), f = {acceptNode: function() { return 1 }};"
                     "var w = document.createTreeWalker(root, -1, f), v = document.createTreeWalker(root, 4294967297),"
                     " x = document.createTreeWalker(root, 1, 7);"
                     "console.log(w.whatToShow, v.whatToShow, w.filter === f, x.filter, w.root === root,"
                     " w.referenceNode === root, w.pointerBeforeReferenceNode, x.whatToShow)"),
            "65535 0 true null true true false 1");
  // Uses the w and root left by the script above. Writes to the walker's own properties are
  // dropped without an error, while an unknown name such as extra is kept.
  EXPECT_EQ(page.Run("w.whatToShow = 1; w.root = null; w.extra = 2;"
                     "console.log(w.whatToShow, w.root === root, w.extra, document.createTreeWalker(5),"
                     " document.createTreeWalker())"),
            "65535 true 2 undefined undefined");
  EXPECT_EQ(page.Run("console.log(TreeWalker.SHOW_ALL, TreeWalker.SHOW_COMMENT, TreeWalker.FILTER_ACCEPT,"
                     " TreeWalker.FILTER_REJECT, TreeWalker.FILTER_SKIP, TreeWalker.SHOW_DOCUMENT_FRAGMENT)"),
            "4095 128 1 2 3 1024");
}

}  // namespace
