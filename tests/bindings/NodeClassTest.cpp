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
  // Children form a chain: branch is the first child, peer the next one. A null node gives an
  // empty text, so a failed lookup shows as a wrong result, not a crash.
  for (HTML_NODE* c = node ? node->branch : nullptr; c; c = c->peer) {
    if (!c->IsElement()) {
      out += "#";
      continue;
    }
    // An element without an id adds a question mark, so it still counts in the expected text.
    ATOM* id = c->AsElement()->slots[HTML_KEY_ID];
    out += id ? HeadlessUtf8(id->LayItem().data, id->LayItem().count) : "?";
  }
  return out;
}

// The tree most tests share: top holds a, b and c; a has a text, b has the element bi, and c is
// empty. The expected texts below rely on these one-letter ids being in this order.
const char* kList = "<div id=top><p id=a>A</p><p id=b><i id=bi>x</i></p><p id=c></p></div>";

// Puts the script function ids ahead of the given script text. It is the script's counterpart of
// ChildIds and also writes # for a child that is no element, so the two results can be compared.
std::string Ids(const char* list) {
  return std::string("function ids(n) { var out = ''; for (var c = n.firstChild; c; c = c.nextSibling)"
                     " out += c instanceof Element ? c.getAttribute('id') : '#'; return out }") + list;
}

TEST(NodeClass, AppendingAFragmentMovesItsChildrenInOrder) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kList));
  // The fragment is returned although it is empty afterwards: its three spans are now children of
  // top, and the fragment can be filled again.
  EXPECT_EQ(page.Run(Ids("var topDiv = document.getElementById('top'), f = document.createDocumentFragment();"
                         "['x', 'y', 'z'].forEach(function (id) { var e = document.createElement('span');"
                         "  e.setAttribute('id', id); f.appendChild(e) });"
                         "var r = topDiv.appendChild(f);"
                         "console.log(ids(topDiv), r === f, f.firstChild, f.hasChildNodes(), f.nodeType, f.nodeName)")),
            "abcxyz true null 0 11 #document-fragment");
  EXPECT_EQ(ChildIds(page.ById("top")), "abcxyz");
}

TEST(NodeClass, InsertBeforeTable) {
  // The expected text has an error name if one was thrown, then the ids under top, then those
  // under b. A refused call must leave the loaded order, abc and bi.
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
      // Into its own subtree: refused, nothing moves.
      {"topDiv.insertBefore(topDiv, byId('bi'))", "HierarchyRequestError abc bi"},
      {"byId('b').appendChild(topDiv)", "HierarchyRequestError abc bi"},
      {"topDiv.appendChild(topDiv)", "HierarchyRequestError abc bi"},
      {"topDiv.replaceChild(topDiv, byId('a'))", "HierarchyRequestError abc bi"},
      {"topDiv.replaceChild(byId('a'), byId('a'))", "abc bi"},  // in its own place it stays
      {"topDiv.replaceChild(x, byId('a'))", "xbc bi"},
      {"topDiv.replaceChild(x)", "abc bi"},
      {"topDiv.prepend('t', x)", "#xabc bi"},
      {"topDiv.append(1, null, x)", "abcx bi"},
      {"topDiv.removeChild(byId('b'))", "ac "},
      {"topDiv.removeChild(byId('bi'))", "abc bi"},
      {"byId('a').remove()", "bc bi"},
  };
  // The calls change the tree, so each case loads a fresh page.
  for (auto& c : cases) {
    HEADLESS_PAGE page;
    ASSERT_TRUE(page.Load(kList));
    // The new element x carries the id x to be seen in the result. Where the call removed b, an
    // empty element stands in for it, so removing b logs "ac " with nothing after the space.
    std::string script = Ids(
        "function byId(i) { return document.getElementById(i) }"
        "var topDiv = byId('top'), x = document.createElement('b'); x.setAttribute('id', 'x'); var error = '';"
        "try { ") + c.call + "; } catch (e) { error = e.name + ' ' }"
                         "console.log(error + ids(topDiv) + ' ' + ids(byId('b') || document.createElement('b')))";
    EXPECT_EQ(page.Run(script), c.expected) << c.call;
  }
}

// What can hold what: a document one element (and one document type ahead
// of it) and no text; a fragment or an element any but a document; a text,
// comment or document type nothing. appendChild, insertBefore and
// replaceChild throw where the node cannot go, and change nothing then.
TEST(NodeClass, InsertionsFollowWhatCanHoldWhat) {
  // The calls use the names the script below sets up: doc is a second document with html as its
  // root element, document is the page's own, and e, text, comment and fragment start out without
  // a parent.
  struct {
    const char* call;
    bool refused;
  } cases[] = {
      {"doc.replaceChild(doc.createElement('body'), html)", false},
      {"doc.replaceChild(twoElements, html)", true},
      {"doc.replaceChild(oneElement, html)", false},
      {"doc.replaceChild(doc.createTextNode('x'), html)", true},
      {"doc.replaceChild(doc.createComment('x'), html)", false},
      {"doc.appendChild(doc.createElement('div'))", true},
      {"doc.insertBefore(doc.createElement('div'), html)", true},
      {"doc.appendChild(oneElement)", true},
      {"doc.appendChild(doc.createTextNode('x'))", true},
      {"doc.appendChild(withText)", true},
      {"doc.appendChild(doc.createComment('x'))", false},
      {"doc.insertBefore(doc.createComment('x'), html)", false},
      {"doc.appendChild(commentOnly)", false},
      {"doc.insertBefore(new DocumentType(), html)", false},
      {"doc.appendChild(new DocumentType())", true},  // after the element
      {"e.appendChild(new DocumentType())", true},
      {"e.appendChild(doc)", true},
      {"e.appendChild(document)", true},
      {"e.appendChild(e)", true},
      {"text.appendChild(e)", true},
      {"text.insertBefore(e, null)", true},
      {"comment.appendChild(e)", true},
      {"e.appendChild(text)", false},
      {"e.appendChild(twoElements)", false},
      {"fragment.appendChild(text)", false},
      {"fragment.appendChild(e)", false},
      {"document.appendChild(e)", true},
      {"document.replaceChild(e, document.documentElement)", false},
  };
  for (auto& c : cases) {
    HEADLESS_PAGE page;
    ASSERT_TRUE(page.Load(kList));
    // The function shape writes type and name of each child, and the texts of five nodes are
    // joined before and after the call. Equal texts mean nothing moved. An accepted call must also
    // change them, so a call that silently does nothing fails as well as one that throws.
    std::string script = std::string(
        "var doc = document.implementation.createHTMLDocument('t'), html = doc.documentElement,"
        " e = document.createElement('i'), text = document.createTextNode('t'), comment = document.createComment('c'),"
        " fragment = document.createDocumentFragment();"
        "function fragmentOf(markup) { var f = doc.createDocumentFragment(), d = doc.createElement('div');"
        "  d.innerHTML = markup; while (d.firstChild) f.appendChild(d.firstChild); return f }"
        "var oneElement = fragmentOf('<body></body>'), twoElements = fragmentOf('<i></i><b></b>'),"
        " withText = fragmentOf('x<i></i>'), commentOnly = doc.createDocumentFragment();"
        "commentOnly.appendChild(doc.createComment('c'));"
        "function shape(n) { var out = []; for (var k = n.firstChild; k; k = k.nextSibling)"
        "  out.push(k.nodeType + (k.nodeName || '')); return out.join() }"
        "var before = [shape(doc), shape(document), shape(e), shape(text), shape(fragment)].join('|'), error = 'none';"
        "try { ") + c.call + "; } catch (x) { error = x.name }"
        "var after = [shape(doc), shape(document), shape(e), shape(text), shape(fragment)].join('|');"
        "console.log(error, before === after)";
    EXPECT_EQ(page.Run(script), c.refused ? "HierarchyRequestError true" : "none false") << c.call;
  }
  // The replaced root element leaves, the new one is the document's.
  HEADLESS_PAGE page;
  // After the swap the old root has no parent and the document has one child. This rules out that
  // the new root was merely added next to the old one.
  ASSERT_TRUE(page.Load(kList));
  EXPECT_EQ(page.Run("var doc = document.implementation.createHTMLDocument('t'), old = doc.documentElement,"
                     " made = doc.createElement('html'), r = doc.replaceChild(made, old);"
                     "console.log(r === old, doc.documentElement === made, old.parentNode, doc.childNodes.length)"),
            "true true null 1");
}

TEST(NodeClass, ComparisonsAndContains) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kList));
  // The numbers are sums of position bits seen from b. Its ancestor top gives 8 + 2 = 10,
  // containing and ahead; its descendant bi gives 16 + 4 = 20, contained and after. Siblings give
  // 4 or 2 alone, a node outside the tree 1. Without an argument the result is null, and contains
  // answers false; a node contains itself.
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
  // Only true itself copies the children; the number 1 gives a shallow clone. A deep clone equals
  // its source even though it has no parent, while the shallow one differs by the missing child.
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
  // The paragraph c is empty in the markup, so this hidden element is its one child.
  HTML_ELMT* hidden = page.tree.InsertElement(c, HTML_ATTACH_FIRST);
  ASSERT_NE(hidden, nullptr);
  // The flag is what hides the node from scripts, and it has to be set before the script below
  // reads c.
  hidden->flags |= HTML_NODE_GENERATED;
  // With its one child hidden, c reports having children but offers none: firstChild and lastChild
  // are null and childNodes is empty. The elements x and y were never inserted, so they have no
  // neighbours and are not connected. The last check climbs three parents from top: body, html,
  // document.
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
  // On a select the number picks an option, so remove(1) takes out o1, and 7 is past the end and
  // does nothing. On the div, a call with an index removes neither the div nor its child.
  EXPECT_EQ(page.Run("var s = document.getElementById('s'), d = document.getElementById('d');"
                     "s.remove(1); d.remove(0); s.remove(7);"
                     "console.log(document.getElementById('o1'), !!document.getElementById('o2'),"
                     "  !!document.getElementById('p'), !!document.getElementById('d'))"),
            "null true true true");
}

TEST(NodeClass, ReadOnlyPropertiesIgnoreWritesAndMeasuresAreZero) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kList));
  // The write to firstChild leaves no property of its own on the object, as the -1 from the key
  // search shows; otherwise it would hide the real child from then on. A name the class does not
  // know, such as mine, is kept as an ordinary property.
  EXPECT_EQ(page.Run("var a = document.getElementById('a'); a.firstChild = 5; a.scrollTop = 'x'; a.mine = 2;"
                     "console.log(JSON.stringify([a.firstChild.nodeType, a.offsetWidth, a.scrollTop, a.offsetParent,"
                     "  a.mine, Object.keys(a).indexOf('firstChild')]))"),
            "[3,0,0,null,2,-1]");
}

TEST(NodeClass, TypeConstants) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kList));
  // The constants can be read from the constructor, from an element and from the document, and
  // agree with the nodeType of a real text node.
  EXPECT_EQ(page.Run("var a = document.getElementById('a');"
                     "console.log([Node.ELEMENT_NODE, Node.COMMENT_NODE, Node.DOCUMENT_FRAGMENT_NODE,"
                     "  a.TEXT_NODE, document.NOTATION_NODE, a.firstChild.nodeType === a.TEXT_NODE].join())"),
            "1,8,11,3,12,true");
}

TEST(NodeClass, FragmentTextContent) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kList));
  // The text is gathered in tree order and across levels: the words appended inside the b element
  // come between its two neighbours. Writing textContent then replaces the three children by a
  // single text node.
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
  // Made with new so that the frame can be closed in the middle of the test while the top page
  // lives on.
  auto* frame = new HEADLESS_PAGE;
  // The parent is set ahead of Load, and the assertion below checks that both pages then share one
  // script machine. Without that, an object of the frame could not be handed to the top page's
  // script.
  frame->parent = &top;
  ASSERT_TRUE(frame->Load("<p id=moved class=k data-x=frame onclick='1'>text<b title=t>in</b></p>"));
  ASSERT_EQ(frame->host.machine, top.host.machine);
  // The frame's document object reaches the top page's script as a global.
  sxMachine* the = top.host.machine;
  sxSlot* cell = fxSetGlobalProperty(the, top.host.window, fxID(the, u"frameDocument"));
  fxReference(the, cell, frame->host.document);
  // One appendChild carries the paragraph from the frame's document into the top page's, with its
  // attributes, text and child element.
  EXPECT_EQ(top.Run("document.getElementById('host').appendChild(frameDocument.getElementById('moved'));"
                    "console.log(document.getElementById('host').childNodes.length)"),
            "1");
  // Ends the frame's page while its former node is in the other tree. From here on the script must
  // not touch frameDocument, which belonged to that page.
  delete frame;
  // Reads back names and values of several kinds, a data attribute, a handler text and an
  // attribute of the child among them. A name or value still kept in the frame's page would be
  // gone by now.
  EXPECT_EQ(top.Run("var p = document.getElementById('host').firstChild, out = [];"
                    "for (var i = 0; i < p.attributes.length; i++)"
                    "  out.push(p.attributes[i].name + '=' + p.attributes[i].value);"
                    "out.push(p.lastChild.getAttribute('title'), p.getAttribute('data-x'));"
                    "console.log(out.join(' '))"),
            "id=moved class=k data-x=frame onclick=1 t frame");
}

// A tree as deep as the tree takes (250 levels) is built whole, each node
// keeping its parent; a move that would go deeper is refused with a
// RangeError and changes nothing, whichever call makes it.
TEST(NodeClass, TooDeepAMoveThrowsAndChangesNothing) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load("<div id=top></div>"));
  // The loop has no end of its own and stops at the refusal. Since at is set after appendChild, it
  // stays on the last element that went in. With html, body and top as levels 1 to 3, 247 new
  // elements reach level 250. The last two checks show that the refused element left no trace.
  EXPECT_EQ(page.Run("var root = document.getElementById('top'), at = root, made = 0, error = '';"
                     "try { for (;;) { var e = document.createElement('i'); at.appendChild(e); at = e; made++; } }"
                     "catch (x) { error = x.name; }"
                     "var sound = true, n = at, levels = 0;"
                     "for (; n !== document; n = n.parentNode) { levels++; if (!n.parentNode) sound = false; }"
                     "console.log(error, sound, levels, at.parentNode.lastChild === at, at.firstChild)"),
            "RangeError true 250 true null");
  // Under the last level but one a leaf still fits, a node with a child not.
  const char* moves[] = {
      "base.appendChild(extra)", "base.append(extra)", "base.prepend(extra)", "base.insertBefore(extra, null)",
      "base.replaceChild(extra, at)", "at.before(extra)", "at.replaceWith(extra)", "base.appendChild(fragment)",
  };
  // The element base is at level 249. A leaf below it lands on 250 and fits; an element with a
  // child would need 251.
  page.Run("var base = at.parentNode;");
  for (const char* move : moves) {
    // Extra and fragment are built anew for each move, each with a child below the node to be
    // moved. After the refusal base must still have at as its one child, extra no parent, and the
    // fragment its content, so nothing was taken out before the depth was checked.
    EXPECT_EQ(page.Run(std::string("var extra = document.createElement('u'); extra.appendChild(document.createElement('s'));"
                                   "var fragment = document.createDocumentFragment(); fragment.appendChild(extra.cloneNode(true));"
                                   "var error = ''; try { ") + move + "; } catch (x) { error = x.name; }"
                       "console.log(error, base.childNodes.length, base.firstChild === at, extra.parentNode,"
                       "  fragment.childNodes.length)"),
              "RangeError 1 true null 1")
        << move;
  }
  // The same parent still takes a leaf, so the refusals came from the depth and left the tree
  // usable.
  EXPECT_EQ(page.Run("base.appendChild(document.createElement('s')); console.log(base.childNodes.length)"), "2");
}

// Texts longer than a node holds (16,777,215 units) are refused whole with a
// RangeError, never cut or emptied; one unit less is kept whole.
TEST(NodeClass, TooLongATextThrowsAndKeepsWhatWasThere) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load("<div id=d>old</div>"));
  // The writes all run on one page, because each is refused and has to leave the text old for the
  // next.
  const char* writes[] = {
      "d.innerHTML = big", "d.outerHTML = big", "d.textContent = big", "d.insertAdjacentHTML('beforeend', big)",
      "d.firstChild.data = big", "d.firstChild.appendData(big)", "d.firstChild.replaceData(0, 1, big)",
      // Short enough alone, too long with the text it joins.
      "d.firstChild.appendData(near)", "d.firstChild.insertData(1, near)", "d.firstChild.replaceData(0, 1, near)",
  };
  // The text big is one unit over the limit, near one unit under it. Appending or inserting near
  // adds to the three units of old, 16777217 in all; replacing one unit leaves two, which makes
  // 16777216, still one too many.
  page.Run("var d = document.getElementById('d'), big = 'x'.repeat(16777216), near = 'x'.repeat(16777214);");
  // The element is looked up again by its id after each write. If the outerHTML write had gone
  // through, the variable d would still hold the old element and the loss would stay hidden.
  for (const char* write : writes)
    EXPECT_EQ(page.Run(std::string("var error = ''; try { ") + write + "; } catch (x) { error = x.name; }"
                       "console.log(error, document.getElementById('d').textContent)"),
              "RangeError old")
        << write;
  // Exactly the limit is accepted and stays in one text node, not split over several.
  EXPECT_EQ(page.Run("d.textContent = 'x'.repeat(16777215); console.log(d.textContent.length, d.firstChild.length)"),
            "16777215 16777215");
  // For markup the tags count too: 16777000 units and 7 for the two tags stay below the limit, and
  // the parsed text comes out whole.
  EXPECT_EQ(page.Run("d.innerHTML = '<b>' + 'y'.repeat(16777000) + '</b>'; console.log(d.firstChild.textContent.length)"),
            "16777000");
}

// createElementNS with no namespace (null, undefined or empty) makes an
// element of the name, as with a namespace.
TEST(NodeClass, CreateElementNSWithoutANamespace) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load("<div id=d></div>"));
  // Names are lowercased before comparing, so the test does not depend on the case nodeName uses.
  // Appending the five elements shows that they are usable nodes whatever their namespace. A call
  // without a name returns undefined and does not throw.
  EXPECT_EQ(page.Run("var made = [document.createElementNS(null, 'div'), document.createElementNS(undefined, 'span'),"
                     "  document.createElementNS('', 'p'), document.createElementNS('http://www.w3.org/2000/svg', 'svg'),"
                     "  document.createElementNS('http://www.w3.org/1999/xhtml', 'b')];"
                     "made.forEach(function (e) { document.getElementById('d').appendChild(e) });"
                     "console.log(made.map(function (e) { return e instanceof Element && e.nodeName.toLowerCase() }).join(),"
                     "  document.getElementById('d').children.length, typeof document.createElementNS(null))"),
            "div,span,p,svg,b 5 undefined");
}

}  // namespace
