// Element objects: attributes, tree methods, shadow roots, matches, and the
// property hooks (names, markup, text, reflection, companion objects).
#include <gtest/gtest.h>

#include <algorithm>

#include "WindowKit.h"
#include "bindings/ElementInteraction.h"
#include "widgets/Button.h"
#include "widgets/List.h"
#include "widgets/TextField.h"

namespace {

class Element : public ::testing::Test {
protected:
  WindowPage page;
  void SetUp() override {
    ASSERT_TRUE(page.Load("<body><div id=d class=k nonce=n1>x<b id=b>y</b></div><a id=a href=next.html>l</a>"
                          "<table id=t><tr id=r1><td>1</td></tr></table><canvas id=c></canvas></body>"));
  }
  // Lists the children of the element with this id as one string: a text as # and its data, an
  // element as its id, or ? if it has none. The div of the loaded page gives "#xb". The id must
  // exist, since the result of ById is used unchecked.
  std::string Ids(const char* id) {
    std::string out;
    for (HTML_NODE* n = page.ById(id)->LayFirstBranch(); n; n = n->LayNextPeer()) {
      if (n->IsRecord()) {
        out += "#" + HeadlessUtf8(static_cast<HTML_TEXT*>(n)->text.data, static_cast<HTML_TEXT*>(n)->text.count);
        continue;
      }
      // The slot is null for an element without an id attribute, hence the ? below.
      ATOM* a = n->AsElement()->slots[HTML_KEY_ID];
      out += a ? HeadlessUtf8(a->LayItem().data, a->LayItem().count) : std::string("?");
    }
    return out;
  }
};

TEST_F(Element, Attributes) {
  // The cases run in order on one page, so an earlier one changes what later ones see. The class
  // is read before the case that removes it, and the last case gives b the id of the div, so the
  // script finds both elements by tag name.
  struct {
    const char* script;
    const char* expected;
  } cases[] = {
      {"d.setAttribute('a', null); d.getAttribute('a')", "\"\""},
      {"d.setAttribute('a', undefined); d.getAttribute('a')", "\"\""},
      {"d.setAttribute('a', 5); d.getAttribute('a')", "\"5\""},
      {"d.setAttribute('q'); d.hasAttribute('q')", "false"},
      {"d.getAttribute('NONCE')", "\"\""},
      {"d.getAttributeNode('nonce').value", "\"n1\""},
      {"d.getAttribute('missing')", "null"},
      {"typeof d.getAttribute(5)", "\"undefined\""},
      {"d.getAttributeNS(null, 'class')", "\"k\""},
      {"d.setAttributeNS(null, 'data-x', 'v'); d.getAttribute('data-x')", "\"v\""},
      {"[d.toggleAttribute('t'), d.hasAttribute('t'), d.toggleAttribute('t'), d.hasAttribute('t')]",
       "[null,true,null,false]"},
      {"d.removeAttribute('class'); d.getAttribute('class')", "null"},
      {"b.setAttributeNode(d.getAttributeNode('id')); b.getAttribute('id')", "\"d\""},
  };
  for (auto& c : cases) {
    std::string expression = c.script;
    // Semicolons become commas, which turns a case into one comma expression whose last value is
    // returned: "d.setAttribute('a', 5); d.getAttribute('a')" yields "5". A case must therefore
    // hold expressions alone, and no semicolon inside its strings.
    for (char& ch : expression)
      if (ch == ';') ch = ',';
    EXPECT_EQ(page.Run("console.log(JSON.stringify((function() { var d = document.querySelector('div'),"
                       " b = document.querySelector('b'); return (" + expression + ") })()))"),
              c.expected)
        << c.script;
  }
  // An onclick attribute works as a handler as soon as it is set, and removing the attribute takes
  // the handler away. hit is put back to 0 before the second click, so a handler still attached
  // would show as 1.
  EXPECT_EQ(page.Run("var d = document.querySelector('div'); d.setAttribute('onclick', 'window.hit = 1');"
                     " d.dispatchEvent(new Event('click')); console.log(window.hit);"
                     " d.removeAttribute('onclick'); window.hit = 0; d.dispatchEvent(new Event('click'));"
                     " console.log(window.hit)"),
            "1\n0");
}

TEST_F(Element, ConversionsThatThrowLeaveNothingBehind) {
  // The first argument is a string of 199 characters, already at hand when converting the second
  // one throws. Both errors must reach the script, which makes n 2, and the attribute must not
  // have been made halfway.
  EXPECT_EQ(page.Run("var bad = {toString: function() { throw new Error('no') }}, d = document.getElementById('d'), n = 0;"
                     " var long = new Array(200).join('x');"
                     " try { d.setAttribute(long, bad) } catch (e) { n++ }"
                     " try { document.write(long, bad) } catch (e) { n++ }"
                     " console.log(n, d.hasAttribute(long))"),
            "2 false");
}

TEST_F(Element, BeforeAfterReplaceWith) {
  // Strings become text nodes and the number 5 is passed over, so b gets just p and q before it.
  // The ? at the end is the new i element, which has no id.
  page.Run("var b = document.getElementById('b'); b.before('p', 'q', 5); b.after(document.createElement('i'));");
  EXPECT_EQ(Ids("d"), "#x#p#qb?");
  // A fragment gives up its children and is not placed itself: the em (?) and the text t land
  // before b in their order, and the fragment is left empty.
  page.Run("var f = document.createDocumentFragment(); f.appendChild(document.createElement('em'));"
           " f.appendChild(document.createTextNode('t')); b.before(f); console.log(f.firstChild)");
  EXPECT_EQ(Ids("d"), "#x#p#q?#tb?");
  // Placing b's own parent after b would make a loop in the tree, and b before itself has no
  // meaning. Both leave the children as they were.
  page.Run("b.after(b.parentNode); b.before(b)");
  EXPECT_EQ(Ids("d"), "#x#p#q?#tb?");
  // Without a replacement, replaceWith just takes the element out.
  page.Run("b.replaceWith()");
  EXPECT_EQ(Ids("d"), "#x#p#q?#t?");
}

TEST_F(Element, RowsAndCells) {
  // Index 1 puts the row at the front, while no index, 0 and 30 all append. The calls thus leave
  // first at the start and last, zero, far at the end, in call order. The checks look at the two
  // ends alone, so they do not depend on how the parsed row r1 is held between them.
  page.Run("var t = document.getElementById('t'); t.insertRow().id = 'last'; t.insertRow(1).id = 'first';"
           " t.insertRow(0).id = 'zero'; t.insertRow(30).id = 'far';");
  std::string ids = Ids("t");
  EXPECT_EQ(ids.substr(0, 5), "first") << ids;
  EXPECT_EQ(ids.substr(ids.size() - 11), "lastzerofar") << ids;
  EXPECT_EQ(page.Run("var c = document.getElementById('r1').insertCell(); console.log(c.tagName)"), "td");
}

TEST_F(Element, InsertAdjacentHTML) {
  // The position is matched without regard to case, and one it does not know acts like afterend:
  // the q from 'sideways' comes right after b. Empty markup adds nothing. In b this gives i1, i2,
  // the old text y, then u.
  page.Run("var b = document.getElementById('b');"
           " b.insertAdjacentHTML('afterbegin', '<i id=i1></i><i id=i2></i>');"
           " b.insertAdjacentHTML('BeforeEnd', '<u id=u></u>');"
           " b.insertAdjacentHTML('beforebegin', '<s id=s></s>');"
           " b.insertAdjacentHTML('sideways', '<q id=q></q>');"
           " b.insertAdjacentHTML('afterend', '');");
  EXPECT_EQ(Ids("b"), "i1i2#yu");
  EXPECT_EQ(Ids("d"), "#xsbq");
}

TEST_F(Element, ShadowRoots) {
  // The mode is matched without regard to case. A closed root is no instance of Element but still
  // has the tree methods, and attaching it does not displace the open root that shadowRoot gives.
  EXPECT_EQ(page.Run("var d = document.getElementById('d'); var open = d.attachShadow({});"
                     " var shut = d.attachShadow({mode: 'CLOSED'});"
                     " console.log(open instanceof Element, shut instanceof Element, typeof shut.appendChild,"
                     " d.shadowRoot === open)"),
            "true false function true");
}

TEST_F(Element, Matches) {
  EXPECT_EQ(page.Run("var d = document.getElementById('d'); console.log(d.matches('div.k'), d.matchesSelector('p'))"),
            "true false");
  // A selector that is empty, missing or malformed throws. Answering false would make it look like
  // an element that does not match.
  for (const char* bad : {"d.matches('')", "d.matches()", "d.matches('[[')"})
    EXPECT_EQ(page.Run(std::string("var d = document.getElementById('d'); try { ") + bad +
                       "; console.log('no') } catch (e) { console.log('threw') }"),
              "threw")
        << bad;
}

TEST_F(Element, NamesAndText) {
  EXPECT_EQ(page.Run("var d = document.getElementById('d'), a = document.getElementById('a');"
                     " console.log(d.tagName, d.localName, d.nodeName, d.nodeType, d[Symbol.toStringTag],"
                     " a[Symbol.toStringTag], document.querySelector('td')[Symbol.toStringTag])"),
            "div div div 1 HTMLDIVElement HTMLAnchorElement HTMLTDElement");
  // A known property whose attribute is absent reads as an empty string (title), an unknown name
  // as undefined (zzz). An element made by the parser has null as its namespace.
  EXPECT_EQ(page.Run("console.log(d.textContent, d.innerHTML, JSON.stringify(d.title), d.className, d.id,"
                     " typeof d.zzz, d.namespaceURI)"),
            "xy x<b id=\"b\">y</b> \"\" k d undefined null");
  // classList is a new object on each read, so comparing two reads gives false. The three
  // attributes are id, class and nonce: the nonce is counted although getAttribute hides its
  // value.
  EXPECT_EQ(page.Run("console.log(d.classList === d.classList, d.attributes.length, d.hidden)"), "false 3 false");
}

// The namespace an element was made in is its namespaceURI, not markup.
TEST_F(Element, NamespacesStayOutOfTheMarkup) {
  // Emptying d first leaves g as its one child, so the markup can be compared whole. Both ways of
  // writing markup are checked, and the namespace may show in neither.
  EXPECT_EQ(page.Run("var d = document.getElementById('d'), g = document.createElementNS('http://www.w3.org/2000/svg', 'g');"
                     " g.setAttribute('class', 'axis'); d.innerHTML = ''; d.appendChild(g);"
                     " console.log(d.innerHTML, new XMLSerializer().serializeToString(d), g.namespaceURI)"),
            "<g class=\"axis\"></g> <div id=\"d\" class=\"k\" nonce=\"n1\"><g class=\"axis\"></g></div> "
            "http://www.w3.org/2000/svg");
}

// Made and not yet placed, an element takes text and markup as a placed one.
TEST_F(Element, ElementsNotYetPlacedTakeTextAndMarkup) {
  EXPECT_EQ(page.Run("var s = document.createElement('script'); s.textContent = 'x = 1';"
                     " var v = document.createElement('div'); v.innerHTML = '<b>b</b>c';"
                     " var p = document.createElement('p'); p.innerText = 'q';"
                     " console.log(s.childNodes.length, s.text, v.childNodes.length, v.innerHTML, p.textContent)"),
            "1 x = 1 2 <b>b</b>c q");
}

TEST_F(Element, Writes) {
  // This test declares no d: the bare name is the element with that id, which the window offers as
  // a global.
  EXPECT_EQ(page.Run("d.textContent = 5; console.log(d.childNodes.length, d.textContent)"), "1 5");
  EXPECT_EQ(page.Run("d.textContent = 'new'; console.log(d.textContent, d.childNodes.length)"), "new 1");
  EXPECT_EQ(page.Run("d.innerHTML = '<p>a</p><p>b</p>'; console.log(d.children.length, d.innerHTML)"),
            "2 <p>a</p><p>b</p>");
  // Emptying the root's markup does not leave the document without a body.
  EXPECT_EQ(page.Run("document.documentElement.innerHTML = ''; console.log(document.body !== null)"), "true");
  // hidden = 0 sets the attribute and false removes it, so the value is not simply tested for
  // truth.
  EXPECT_EQ(page.Run("d.hidden = 0; var h1 = d.hasAttribute('hidden'); d.hidden = false;"
                     " console.log(h1, d.hasAttribute('hidden'))"),
            "true false");
  // className writes the class attribute and title its own, but an unknown name stays on the
  // script object and makes no attribute.
  EXPECT_EQ(page.Run("d.className = 'z'; d.title = 't'; d.madeUp = 'm';"
                     " console.log(d.getAttribute('class'), d.getAttribute('title'), d.getAttribute('madeUp'), d.madeUp)"),
            "z t null m");
  // Writes to tagName and volume are ignored without an error. The media names answer even on a
  // div, with fixed values.
  EXPECT_EQ(page.Run("d.tagName = 'x'; d.volume = 1; console.log(d.tagName, d.volume, d.paused, String(d.duration))"),
            "div 0.5 false Infinity");
}

// A value that is no string is written as its string form, as the engine
// converts it; null and undefined leave no text.
TEST_F(Element, TextPropertiesTakeValuesAsTheirStrings) {
  struct {
    const char* value;
    const char* text;  // JSON of what is read back; null for no child
  } values[] = {
      {"5", "\"5\""},
      {"0", "\"0\""},
      {"-1.5", "\"-1.5\""},
      {"1e21", "\"1e+21\""},
      {"true", "\"true\""},
      {"({toString: function () { return 'o' }})", "\"o\""},
      {"[1, 2]", "\"1,2\""},
      {"null", "null"},
      {"undefined", "null"},
      {"''", "null"},
  };
  // Each target writes v and leaves in r the data of the first child, or null if there is none.
  // The last one repeats the check on a fragment, which has no tag or attributes.
  const char* targets[] = {
      "d.textContent = v; r = d.firstChild && d.firstChild.data",
      "d.innerText = v; r = d.firstChild && d.firstChild.data",
      "d.text = v; r = d.firstChild && d.firstChild.data",
      "var f = document.createDocumentFragment(); f.textContent = v; r = f.firstChild && f.firstChild.data",
  };
  // Every value is tried on every target, 40 scripts on one page, so each write must also clear
  // what the one before it left in d. The r || null turns an empty string into null, so an empty
  // text child and no child read alike here.
  for (const auto& value : values)
    for (const char* target : targets)
      EXPECT_EQ(page.Run(std::string("var d = document.getElementById('d'), r, v = ") + value.value + "; " + target +
                         "; console.log(JSON.stringify(r || null))"),
                value.text)
          << value.value << " by " << target;
  // Text nodes: an empty string is a text too.
  EXPECT_EQ(page.Run("var t = document.createTextNode('a'), out = [];"
                     "[7, null, undefined, false].forEach(function (v) { t.data = v; out.push(t.data) });"
                     "t.nodeValue = 8; out.push(t.data); t.textContent = 9; out.push(t.data);"
                     "console.log(JSON.stringify(out))"),
            "[\"7\",\"\",\"\",\"false\",\"8\",\"9\"]");
  // A conversion that throws leaves the element as it was.
  EXPECT_EQ(page.Run("var d = document.getElementById('d'); d.textContent = 'kept'; var e = '';"
                     "try { d.textContent = {toString: function () { throw new Error('no') }} } catch (x) { e = x.message }"
                     "console.log(e, d.textContent)"),
            "no kept");
}

// Markup or text a text cannot hold is never handed out cut: the read
// throws an error the script catches, and what fits comes whole.
TEST_F(Element, MarkupPastTheTextLimitIsRefusedWhole) {
  // Three texts of 6000000 make 18000000 characters, too many for one text, though each paragraph
  // is well within the limit and can be built. Two make 2 * (3 + 6000000 + 4) = 12000014 with
  // their tags and still fit. In the last check 4194304 signs are written as &lt;, four characters
  // each, which comes to 16777216 and is refused, while the plain text still reads.
  page.Run("var d = document.getElementById('d'); d.innerHTML = '';"
           "for (var i = 0; i < 3; i++) { var p = document.createElement('p'); p.textContent = 'x'.repeat(6000000);"
           "  d.appendChild(p) }");
  // r starts as 'none' and would become 'string' if the read came back, so a result cut short
  // fails the check as surely as a whole one. The body is read too, as the limit must hold when d
  // lies deeper in the markup.
  for (const char* read : {"d.innerHTML", "d.outerHTML", "d.textContent", "d.innerText",
                           "new XMLSerializer().serializeToString(d)", "document.body.innerHTML"})
    EXPECT_EQ(page.Run(std::string("var r = 'none'; try { r = typeof ") + read +
                       " } catch (x) { r = x.name + ':' + (x instanceof RangeError) } console.log(r)"),
              "RangeError:true")
        << read;
  // Two of them fit: whole, every tag closed.
  EXPECT_EQ(page.Run("d.removeChild(d.lastChild); var m = d.innerHTML, o = d.outerHTML;"
                     "console.log(m.length, m === '<p>' + 'x'.repeat(6000000) + '</p><p>' + 'x'.repeat(6000000) + '</p>',"
                     " o.slice(-11), d.textContent.length)"),
            "12000014 true x</p></div> 12000000");
  // Escapes count: markup that grows past the limit by its entities is refused too.
  EXPECT_EQ(page.Run("d.textContent = '<'.repeat(4194304); var r = 'none';"
                     "try { r = d.innerHTML.length } catch (x) { r = x.name } console.log(r, d.textContent.length)"),
            "RangeError 4194304");
}

TEST_F(Element, HandlersAndGeometry) {
  // An unset handler reads as undefined, and writing null brings it back to that, not to null.
  EXPECT_EQ(page.Run("var d = document.getElementById('d'); console.log(typeof d.onclick);"
                     " var f = function() {}; d.onclick = f; console.log(d.onclick === f); d.onclick = null;"
                     " console.log(typeof d.onclick)"),
            "undefined\ntrue\nundefined");
  // A canvas without size attributes has HTML's default of 300 by 150. The div has not been laid
  // out, so its width is 0.
  EXPECT_EQ(page.Run("var c = document.getElementById('c'); console.log(c.width, c.height, d.width)"), "300 150 0");
}

TEST_F(Element, Construction) {
  // The sizes become attributes. One left out makes none, and neither does 1e12, which is too
  // large for a 32-bit integer. The new image has no parent until a script places it.
  EXPECT_EQ(page.Run("var i = new Image(100, 50); console.log(i.tagName, i.getAttribute('width'), i.getAttribute('height'),"
                     " new Image().hasAttribute('width'), new Image(1e12).hasAttribute('width'), i.parentNode)"),
            "img 100 50 false false null");
  EXPECT_EQ(page.Run("var o = new Option('t', 'v'); console.log(o.tagName, o.hasAttribute('value'), o.childNodes.length)"),
            "option false 0");
  // A class name that matches no known tag still constructs an element, with an empty tagName, and
  // does not throw.
  EXPECT_EQ(page.Run("console.log(new HTMLDivElement().tagName, JSON.stringify(new HTMLNoSuchElement().tagName),"
                     " new SVGElement().tagName, new Element() instanceof Element)"),
            "div \"\" svg true");
}

TEST_F(Element, InstanceTests) {
  // Image and HTMLImageElement both accept an img, while the classes of other tags refuse it: the
  // test goes by the element's tag, not by how the object was made.
  EXPECT_EQ(page.Run("var img = document.createElement('img'), au = document.createElement('audio'),"
                     " vi = document.createElement('video');"
                     " console.log(img instanceof Image, img instanceof HTMLImageElement, au instanceof HTMLMediaElement,"
                     " vi instanceof HTMLMediaElement, img instanceof HTMLDivElement, img instanceof Option)"),
            "true true false true false false");
  // The circle is made by the parser inside an svg, so this shows that elements not created by a
  // script are recognised too.
  EXPECT_EQ(page.Run("var s = document.createElement('svg'); document.body.appendChild(s);"
                     " s.innerHTML = '<circle></circle>'; console.log(s.firstChild instanceof SVGElement,"
                     " document.body instanceof SVGElement)"),
            "true false");
}

TEST_F(Element, AttrObjects) {
  EXPECT_EQ(page.Run("var a = new Attr(); console.log(JSON.stringify([a.name, a.value, a.specified, a.ownerElement,"
                     " a.nodeType, a.nodeName]))"),
            "[\"\",\"\",false,null,2,\"#attribute\"]");
  // An Attr taken from an element holds its own value. Writing n.value leaves the element's class
  // at k until setAttributeNode puts it back. Writes to nodeValue are ignored, though reading it
  // gives the value.
  EXPECT_EQ(page.Run("var d = document.getElementById('d'); var n = d.getAttributeNode('class');"
                     " n.value = 'changed'; n.nodeValue = 'no'; console.log(d.getAttribute('class'), n.value,"
                     " n.specified, n.ownerElement === d, n.nodeValue)"),
            "k changed true true changed");
  // Putting n back is what makes the element's class "changed". An Attr with a null value leaves
  // getAttribute answering null, and ownerElement can neither be written nor is it filled in for m
  // afterwards.
  EXPECT_EQ(page.Run("d.setAttributeNode(n); console.log(d.getAttribute('class'));"
                     " var m = new Attr(); m.name = 'data-m'; m.value = null; m.ownerElement = 5; d.setAttributeNode(m);"
                     " console.log(d.getAttribute('data-m'), m.ownerElement)"),
            "changed\nnull null");
}

// In the select steps, add(o2, 0) appends, giving o1, o2. Then add(o2, o1) moves o2 before o1; it
// is moved and not copied, so the select ends with two children.
TEST_F(Element, InteractionWithoutLayout) {
  EXPECT_EQ(page.Run("var a = document.getElementById('a'); console.log(a.toString(), String(a),"
                     " document.getElementById('d').toString())"),
            "http://a.test/next.html http://a.test/next.html [object HTMLDIVElement]");
  // Without layout there are no boxes, so both geometry calls answer null.
  EXPECT_EQ(page.Run("var r; document.body.requestFullscreen().catch(function(v) { r = v });"
                     " console.log(document.body.getBoundingClientRect(), document.body.getClientRects())"),
            "null null");
  // The refusal arrives as a pending task, so r gets its false here and has to be read in a later
  // Run.
  page.host.DispatchPendingTasks();
  EXPECT_EQ(page.Run("console.log(r)"), "false");
  // select.add with an index appends.
  EXPECT_EQ(page.Run("var s = document.createElement('select'); document.body.appendChild(s);"
                     " var o1 = new Option(), o2 = new Option(); s.add(o1); s.add(o2, 0); s.add(o2, o1);"
                     " console.log(s.firstChild === o2, s.lastChild === o1, s.childNodes.length)"),
            "true true 2");
}

TEST_F(Element, ClickTogglesAnUnlaidWidget) {
  HTML_ELMT* box = page.ById("d");
  FLAG_WDGT* widget = new FLAG_WDGT;
  // The widget is attached by hand because the page is not laid out. click() must reach its state
  // through the element alone, turning it on and then off again.
  box->widget = widget;
  page.Run("document.getElementById('d').click()");
  EXPECT_TRUE(widget->state & WsSignaled);
  page.Run("document.getElementById('d').click()");
  EXPECT_FALSE(widget->state & WsSignaled);
  // The page outlives the test body, so the element must let go of the widget before it is
  // deleted, or it would keep a dangling pointer.
  box->widget = nullptr;
  delete widget;
}

// A select answers selectedIndex from its list widget once it has one, and
// a written index selects that option; without a list nothing is answered.
TEST_F(Element, SelectedIndexFollowsTheSelectsList) {
  // With no list widget the write has no effect and the read gives undefined, not -1. s stays a
  // global for the scripts below.
  EXPECT_EQ(page.Run("var s = document.createElement('select'); s.setAttribute('id', 'sel');"
                     " document.body.appendChild(s); s.selectedIndex = 1; console.log(s.selectedIndex)"),
            "undefined");
  HTML_ELMT* select = page.ById("sel");
  ASSERT_TRUE(select);
  LIST_WDGT* list = new LIST_WDGT;
  for (const char16_t* label : {u"a", u"b", u"c"}) list->InsertOption(label, VRNT(), nullptr, -1, 0, 0);
  select->widget = list;
  // The cases build on each other, as a refused write must leave the selection of the case before.
  // 1.9 is cut to 1, and then '2', 7 and -1 all keep that 1: a string is not converted, and the
  // list's indexes run from 0 to 2. The empty first case reads a list with nothing selected.
  struct {
    const char* write;
    const char* read;
  } cases[] = {
      {"", "-1"},
      {"s.selectedIndex = 2", "2"},
      {"s.selectedIndex = 1.9", "1"},
      {"s.selectedIndex = '2'", "1"},  // not a number: nothing selected anew
      {"s.selectedIndex = 7", "1"},
      {"s.selectedIndex = -1", "1"},
      {"s.selectedIndex = 0", "0"},
  };
  for (auto& c : cases)
    EXPECT_EQ(page.Run(std::string(c.write) + "; console.log(s.selectedIndex)"), c.read) << c.write;
  // LaySelected takes the rank among the selected options: the first is option 0, and -1 says
  // there is no second, so the earlier choices were dropped.
  EXPECT_EQ(list->LaySelected(0), 0);
  EXPECT_EQ(list->LaySelected(1), -1) << "one selected in a single list";
  select->widget = nullptr;
  delete list;
}

TEST_F(Element, SelectSelectsAllOfATextField) {
  HTML_ELMT* box = page.ById("d");
  TEXT_WDGT* field = new TEXT_WDGT;
  field->text.Load(u"hello", 5);
  box->widget = field;
  page.Run("document.getElementById('d').select()");
  // min and max leave open which end the caret is on. What counts is that the selection spans all
  // five characters, 0 to 5.
  EXPECT_EQ(std::min(field->anchor, field->caret), 0);
  EXPECT_EQ(std::max(field->anchor, field->caret), 5);
  box->widget = nullptr;
  delete field;
}

TEST_F(Element, CanvasWithoutADrawing) {
  // With no drawing behind the canvas the calls answer with an empty string, null or undefined and
  // do not throw. got is read in the same script, so it shows that toBlob did not call back at
  // once.
  EXPECT_EQ(page.Run("var c = document.getElementById('c'); var got = 0;"
                     " console.log(JSON.stringify(c.toDataURL('image/jpeg', 0.5)), c.getContext('webgl'),"
                     " c.getContext('2d'), c.transferControlToOffscreen(), typeof c.convertToBlob());"
                     " c.toBlob(function() { got++ }); console.log(got)"),
            "\"\" null null null undefined\n0");
}

TEST_F(Element, AddressesAndControls) {
  // Addresses come out resolved against the page. An element with no src gives the page's own
  // address, since an empty address resolves to the base, and a missing hash is an empty string.
  EXPECT_EQ(page.Run("var a = document.getElementById('a'), d = document.getElementById('d');"
                     " console.log(a.href, d.src, a.pathname, JSON.stringify(d.hash), a.protocol)"),
            "http://a.test/next.html http://a.test/page.html /next.html \"\" http:");
  EXPECT_EQ(page.Run("var i = document.createElement('input'); i.setAttribute('value', 'v');"
                     " i.setAttribute('checked', ''); var t = document.createElement('textarea');"
                     " document.body.appendChild(t); t.textContent = 'tt'; console.log(i.value, i.defaultValue, i.checked, i.defaultChecked, t.value,"
                     " typeof d.value, i.disabled)"),
            "v v true true tt undefined false");
  // A value is written through to the attribute as its string form. For disabled any true value
  // such as 1 sets the attribute.
  EXPECT_EQ(page.Run("i.value = 5; i.checked = false; i.disabled = 1; console.log(i.getAttribute('value'), i.checked,"
                     " i.hasAttribute('disabled'))"),
            "5 false true");
  // length and index count the options of the select, index from 0, so the second has index 1. A
  // div has no length.
  EXPECT_EQ(page.Run("var s = document.createElement('select'); document.body.appendChild(s);"
                     " s.add(new Option()); s.add(new Option()); console.log(s.length, s.lastChild.index, typeof d.length)"),
            "2 1 undefined");
}

TEST_F(Element, FileInputsKeepTheirPath) {
  // The type is matched without regard to case. The value property reads empty both before and
  // after the write, and the write does not touch the attribute, which keeps what setAttribute
  // gave it.
  EXPECT_EQ(page.Run("var f = document.createElement('input'); f.setAttribute('type', 'File');"
                     " f.setAttribute('value', '/home/u/secret.txt'); var before = f.value; f.value = '/etc/passwd';"
                     " console.log(JSON.stringify([before, f.value, f.getAttribute('value')]))"),
            "[\"\",\"\",\"/home/u/secret.txt\"]");
}

TEST_F(Element, MediaAndOuterMarkup) {
  // srcObject is kept as the same object on a video, while on a div the write is dropped and it
  // reads null.
  EXPECT_EQ(page.Run("var v = document.createElement('video'), o = {}; v.srcObject = o; d.srcObject = o;"
                     " console.log(v.srcObject === o, d.srcObject, v.readyState, v.networkState, v.currentTime);"
                     " v.currentTime = 3; console.log(v.currentTime)"),
            "true null complete 0 0\n3");
  // Only the first element of the new markup takes b's place; the second is not inserted. b itself
  // lives on in the script's variable, without a parent.
  EXPECT_EQ(page.Run("var b = document.getElementById('b'); b.outerHTML = '<i id=one></i><i id=two></i>';"
                     " console.log(document.getElementById('one') !== null, document.getElementById('two'),"
                     " b.parentNode)"),
            "true null null");
}

// A frame page: same-origin frames share the machine and give their
// document; a frame of another origin gives none.
class FramePage : public WindowPage {
public:
  // The hook is a plain function pointer and cannot carry a page with it, so it answers from the
  // static frame, the same for any element asked about. Null means that there is no subpage.
  static VOZU* Subpage(VOZU_PAGE*, HTML_ELMT*) { return frame ? &frame->host : nullptr; }
  static HEADLESS_PAGE* frame;
};
HEADLESS_PAGE* FramePage::frame = nullptr;

TEST(ElementFrames, CrossOriginFramesGiveNoDocument) {
  // The hooks are registered by address, so they are static and outlast the registration. Just the
  // last entry, the one that finds a frame's page, is filled in.
  static const JS_ELEMENT_HOOKS hooks = {nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, FramePage::Subpage};
  RegisterElementHooks(&hooks);
  // The top page is declared outside the two blocks so that it outlives the subpages, which hold
  // pointers to it and to its iframe element.
  FramePage top;
  ASSERT_TRUE(top.Load("<iframe id=f></iframe>"));
  {
    HEADLESS_PAGE same;
    same.parent = &top;
    same.frameElement = top.ById("f");
    ASSERT_TRUE(same.Load("<p id=inside>in</p>"));
    // frame points at a page local to this block, so it has to be set anew before the top page
    // runs another script about its frame.
    FramePage::frame = &same;
    EXPECT_EQ(top.Run("var f = document.getElementById('f');"
                      " console.log(f.contentDocument.getElementById('inside').firstChild.data,"
                      " f.contentWindow.document === f.contentDocument)"),
              "in true");
    // The link must hold from the inside as well: both pages share one machine, so parent and
    // frameElement are the very objects the top page uses.
    EXPECT_EQ(same.Run("console.log(parent === top, frameElement === parent.document.getElementById('f'))"),
              "true true");
  }
  {
    HEADLESS_PAGE other;
    other.origin = "http://b.test";
    other.address = "http://b.test/x.html";
    other.parent = &top;
    other.frameElement = top.ById("f");
    ASSERT_TRUE(other.Load("<p>secret</p>"));
    FramePage::frame = &other;
    // Its window is a distant one: nothing of its own shows, its document is refused.
    EXPECT_EQ(top.Run("var f = document.getElementById('f'); console.log(f.contentDocument, f.contentWindow);"
                      " try { f.contentWindow.document; console.log('read') } catch (e) { console.log('threw') }"),
              "null \"\"\nthrew");
    // The refusal works both ways: the subpage sees its parent as a distant window that prints
    // empty, gets null for its frameElement, and throws on reading the parent's document.
    EXPECT_EQ(other.Run("console.log(parent, frameElement);"
                        " try { parent.document; console.log('read') } catch (e) { console.log('threw') }"),
              "\"\" null\nthrew");
  }
  FramePage::frame = nullptr;
  // The registration is not tied to a page, so it is taken back here, or tests run later in the
  // same process would still use this hook.
  RegisterElementHooks(nullptr);
}

}  // namespace
