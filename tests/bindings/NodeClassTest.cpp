// Tree edits, comparisons, clones and navigation of node objects, run as
// page scripts in the headless page; the tree is also checked natively.
#include <gtest/gtest.h>

#include "bindings/HeadlessPage.h"
#include "html/HtmlElement.h"
#include "html/HtmlTree.h"

namespace {

// Ids of the element children of a node, natively, for checks apart from the bindings.
std::string ChildIds(HTML_NODE* node) {
  std::string out;
  for (HTML_NODE* c = node ? node->branch : nullptr; c; c = c->peer) {
    if (!c->IsElement()) {
      out += "#";
      continue;
    }
    ATOM* id = c->AsElement()->slots[HTML_KEY_ID];
    out += id ? HeadlessUtf8(id->LayItem().data, id->LayItem().count) : "?";
  }
  return out;
}

const char* kList = "<div id=top><p id=a>A</p><p id=b><i id=bi>x</i></p><p id=c></p></div>";

std::string Ids(const char* list) {
  return std::string("function ids(n) { var out = ''; for (var c = n.firstChild; c; c = c.nextSibling)"
                     " out += c instanceof Element ? c.getAttribute('id') : '#'; return out }") + list;
}

TEST(NodeClass, AppendingAFragmentMovesItsChildrenInOrder) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kList));
  EXPECT_EQ(page.Run(Ids("var topDiv = document.getElementById('top'), f = document.createDocumentFragment();"
                         "['x', 'y', 'z'].forEach(function (id) { var e = document.createElement('span');"
                         "  e.setAttribute('id', id); f.appendChild(e) });"
                         "var r = topDiv.appendChild(f);"
                         "console.log(ids(topDiv), r === f, f.firstChild, f.hasChildNodes(), f.nodeType, f.nodeName)")),
            "abcxyz true null 0 11 #document-fragment");
  EXPECT_EQ(ChildIds(page.ById("top")), "abcxyz");
}

TEST(NodeClass, InsertBeforeTable) {
  struct {
    const char* call;
    const char* expected;  // children of top, then of b
  } cases[] = {
      {"topDiv.insertBefore(x, byId('c'))", "abxc bi"},
      {"topDiv.insertBefore(x, byId('bi'))", "abc xbi"},  // under the grandchild's parent
      {"topDiv.insertBefore(x, null)", "abcx bi"},
      {"topDiv.insertBefore(x)", "abcx bi"},
      {"topDiv.insertBefore(x, document.createElement('em'))", "abcx bi"},  // outside: appended
      {"topDiv.insertBefore(x, topDiv)", "abc bi"},                            // before topDiv itself, outside
      {"topDiv.insertBefore(topDiv, byId('bi'))", "abc bi"},                   // into its own subtree
      {"byId('b').appendChild(topDiv)", "abc bi"},
      {"topDiv.appendChild(topDiv)", "abc bi"},
      {"topDiv.replaceChild(x, byId('a'))", "xbc bi"},
      {"topDiv.replaceChild(x)", "abc bi"},
      {"topDiv.prepend('t', x)", "#xabc bi"},
      {"topDiv.append(1, null, x)", "abcx bi"},
      {"topDiv.removeChild(byId('b'))", "ac "},
      {"topDiv.removeChild(byId('bi'))", "abc bi"},
      {"byId('a').remove()", "bc bi"},
  };
  for (auto& c : cases) {
    HEADLESS_PAGE page;
    ASSERT_TRUE(page.Load(kList));
    std::string script = Ids(
        "function byId(i) { return document.getElementById(i) }"
        "var topDiv = byId('top'), x = document.createElement('b'); x.setAttribute('id', 'x');") +
                         c.call + "; console.log(ids(topDiv) + ' ' + ids(byId('b') || document.createElement('b')))";
    EXPECT_EQ(page.Run(script), c.expected) << c.call;
  }
}

TEST(NodeClass, ComparisonsAndContains) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kList));
  EXPECT_EQ(page.Run("function byId(i) { return document.getElementById(i) }"
                     "var b = byId('b'), loose = document.createElement('p');"
                     "console.log(JSON.stringify([b.compareDocumentPosition(b), b.compareDocumentPosition(byId('top')),"
                     "  b.compareDocumentPosition(byId('bi')), b.compareDocumentPosition(loose),"
                     "  b.compareDocumentPosition(byId('c')), b.compareDocumentPosition(byId('a')),"
                     "  b.compareDocumentPosition(), b.contains(byId('bi')), b.contains(b), b.contains(byId('a')),"
                     "  b.contains()]))"),
            "[0,10,20,1,4,2,null,true,true,false,false]");
}

TEST(NodeClass, ClonesAndEquality) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kList));
  EXPECT_EQ(page.Run("var b = document.getElementById('b');"
                     "var shallow = b.cloneNode(1), deep = b.cloneNode(true);"
                     "console.log(JSON.stringify([shallow.hasChildNodes(), deep.hasChildNodes(),"
                     "  deep.firstChild.getAttribute('id'), deep.parentNode, deep.isEqualNode(b), shallow.isEqualNode(b),"
                     "  document.createTextNode('one').isEqualNode(document.createTextNode('two')),"
                     "  document.createTextNode('one').isEqualNode(document.createComment('one'))]))"),
            "[0,1,\"bi\",null,true,false,true,false]");
}

TEST(NodeClass, NavigationPassesOverUnplacedAndHiddenNodes) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kList));
  // A hidden (generated) first child counts for hasChildNodes only.
  HTML_NODE* c = page.ById("c");
  HTML_ELMT* hidden = page.tree.InsertElement(c, HTML_ATTACH_FIRST);
  ASSERT_NE(hidden, nullptr);
  hidden->flags |= HTML_NODE_GENERATED;
  EXPECT_EQ(page.Run("var c = document.getElementById('c'), a = document.getElementById('a');"
                     "var x = document.createElement('i'), y = document.createElement('i');"
                     "console.log(JSON.stringify([c.hasChildNodes(), c.firstChild, c.lastChild, c.childNodes.length,"
                     "  x.nextSibling, y.previousSibling, a.previousSibling, a.nextSibling.getAttribute('id'),"
                     "  a.parentNode.getAttribute('id'), a.isConnected, x.isConnected, a.ownerDocument === document,"
                     "  document.getElementById('top').parentNode.parentNode.parentNode === document]))"),
            "[1,null,null,0,null,null,null,\"b\",\"top\",true,false,true,true]");
}

TEST(NodeClass, RemoveWithAnIndexOnASelect) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load("<select id=s><option id=o0>0</option><option id=o1>1</option>"
                        "<optgroup><option id=o2>2</option></optgroup></select>"
                        "<div id=d><p id=p></p></div>"));
  EXPECT_EQ(page.Run("var s = document.getElementById('s'), d = document.getElementById('d');"
                     "s.remove(1); d.remove(0); s.remove(7);"
                     "console.log(document.getElementById('o1'), !!document.getElementById('o2'),"
                     "  !!document.getElementById('p'), !!document.getElementById('d'))"),
            "null true true true");
}

TEST(NodeClass, ReadOnlyPropertiesIgnoreWritesAndMeasuresAreZero) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kList));
  EXPECT_EQ(page.Run("var a = document.getElementById('a'); a.firstChild = 5; a.scrollTop = 'x'; a.mine = 2;"
                     "console.log(JSON.stringify([a.firstChild.nodeType, a.offsetWidth, a.scrollTop, a.offsetParent,"
                     "  a.mine, Object.keys(a).indexOf('firstChild')]))"),
            "[3,0,0,null,2,-1]");
}

TEST(NodeClass, TypeConstants) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kList));
  EXPECT_EQ(page.Run("var a = document.getElementById('a');"
                     "console.log([Node.ELEMENT_NODE, Node.COMMENT_NODE, Node.DOCUMENT_FRAGMENT_NODE,"
                     "  a.TEXT_NODE, document.NOTATION_NODE, a.firstChild.nodeType === a.TEXT_NODE].join())"),
            "1,8,11,3,12,true");
}

TEST(NodeClass, FragmentTextContent) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kList));
  EXPECT_EQ(page.Run("var f = document.createDocumentFragment();"
                     "f.append('one ', document.createElement('b'), 'two');"
                     "f.lastChild.previousSibling.append('mid ');"
                     "var before = f.textContent; f.textContent = 'new';"
                     "console.log(JSON.stringify([before, f.childNodes.length, f.firstChild.data]))"),
            "[\"one mid two\",1,\"new\"]");
}

// A node taken from a frame's tree keeps nothing of the frame's page once
// moved: the frame's page is closed and the node is read afterwards.
TEST(NodeClass, ANodeMovedOutOfAFramesTreeOutlivesTheFrame) {
  HEADLESS_PAGE top;
  ASSERT_TRUE(top.Load("<div id=host></div>"));
  auto* frame = new HEADLESS_PAGE;
  frame->parent = &top;
  ASSERT_TRUE(frame->Load("<p id=moved class=k data-x=frame onclick='1'>text<b title=t>in</b></p>"));
  ASSERT_EQ(frame->host.machine, top.host.machine);
  // The frame's document object reaches the top page's script as a global.
  sxMachine* the = top.host.machine;
  sxSlot* cell = fxSetGlobalProperty(the, top.host.window, fxID(the, u"frameDocument"));
  fxReference(the, cell, frame->host.document);
  EXPECT_EQ(top.Run("document.getElementById('host').appendChild(frameDocument.getElementById('moved'));"
                    "console.log(document.getElementById('host').childNodes.length)"),
            "1");
  delete frame;
  EXPECT_EQ(top.Run("var p = document.getElementById('host').firstChild, out = [];"
                    "for (var i = 0; i < p.attributes.length; i++)"
                    "  out.push(p.attributes[i].name + '=' + p.attributes[i].value);"
                    "out.push(p.lastChild.getAttribute('title'), p.getAttribute('data-x'));"
                    "console.log(out.join(' '))"),
            "id=moved class=k data-x=frame onclick=1 t frame");
}

}  // namespace
