// Live and snapshot collections, their lookups by index and name, the
// attributes map, options assignment, iteration and species, through page
// scripts in the headless page.
#include <gtest/gtest.h>

#include "bindings/HeadlessPage.h"
#include "html/HtmlElement.h"
#include "html/HtmlTree.h"

namespace {

// Parsed without whitespace between tags, the div top has exactly five child nodes: the text
// "one", then a, b, s and c. Four of them are elements and three are p elements. The expected
// counts and indexes below rest on this, so any space or element added here shifts them.
const char* kPage =
    "<div id=top>one<p id=a name=pa>A</p><p id=b class='x y'>B</p><span id=s name=sn>S</span>"
    "<p id=c>C</p></div>";

// Which lists follow an edit depends on the selector: after one p is appended, the result for the
// lone tag 'p' grows from 3 to 4, while the result for 'p.x, span' keeps its 2 items.
TEST(Collections, LiveAndSnapshot) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  EXPECT_EQ(page.Run("var topDiv = document.getElementById('top');"
                     "var kids = topDiv.childNodes, all = topDiv.querySelectorAll('p.x, span'), tags = topDiv.querySelectorAll('p');"
                     "var before = [kids.length, all.length, tags.length];"
                     "topDiv.appendChild(document.createElement('p'));"
                     "console.log(JSON.stringify([before, kids.length, all.length, tags.length, topDiv.children.length]))"),
            "[[5,2,3],6,2,4,5]");
}

TEST(Collections, HiddenChildrenAreNotCounted) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  // Placed first so that an index that counted it would show: childNodes[0] would no longer be the
  // text "one".
  HTML_ELMT* generated = page.tree.InsertElement(page.ById("top"), HTML_ATTACH_FIRST);
  ASSERT_NE(generated, nullptr);
  // Both the node flag and the element flag are set, and by hand after the insertion, so the
  // element is already in the tree when it becomes a generated one. The counts then stay those of
  // the page as loaded: 5 nodes and 4 elements.
  generated->flags |= HTML_NODE_GENERATED;
  generated->elementFlags |= HTML_ELMT_GENERATED;
  EXPECT_EQ(page.Run("var topDiv = document.getElementById('top');"
                     "console.log(topDiv.childNodes.length, topDiv.children.length, topDiv.hasChildNodes(),"
                     "  topDiv.getElementsByTagName('*').length, topDiv.childNodes[0].data)"),
            "5 4 1 4 one");
}

TEST(Collections, IndexAndNameProperties) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  // Index 3 is the span, since the text node takes index 0. A name finds an item by its id (b) or
  // by its name attribute (sn). JSON.stringify writes undefined inside an array as null, so the
  // nulls for kids.nothing and kids[9] do not tell the two apart.
  EXPECT_EQ(page.Run("var kids = document.getElementById('top').childNodes;"
                     "var tags = document.getElementsByTagName('p');"
                     "console.log(JSON.stringify([kids['3'] === kids[3], kids[3].getAttribute('id'),"
                     "  kids.b.getAttribute('id'), kids.sn.getAttribute('id'), kids.nothing, kids[9],"
                     "  tags.item(1).getAttribute('id'), tags.item(7), tags.item(-1), tags.namedItem('pa') === tags[0],"
                     "  tags.namedItem('zz'), tags.item('x')]))"),
            "[true,\"s\",\"b\",\"s\",null,null,\"b\",null,null,true,null,null]");
  // Writes to length and to an unknown name are dropped without an error, or the script would not
  // reach its log. Object.keys gives the five indexes alone, with neither length nor the names
  // that find items.
  EXPECT_EQ(page.Run("var kids = document.getElementById('top').childNodes; kids.length = 0; kids.extra = 1;"
                     "console.log(kids.length, kids.extra, Object.keys(kids).length)"),
            "5 undefined 5");
}

// The first pass removes a, which leaves three children, yet the loop still visits "3": the keys
// are gathered once, before the body runs. A script that reads kids[k] in such a loop can
// therefore meet an index past the end.
TEST(Collections, ForInListsTheIndexesAtTheStart) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  EXPECT_EQ(page.Run("var seen = [], kids = document.getElementById('top').children;"
                     "for (var k in kids) { seen.push(k); if (k == '0') kids[0].remove() }"
                     "console.log(seen.join())"),
            "0,1,2,3");
}

// An option replaces the item at its index, while null or a value that is no option (5) removes
// it. Past the end, an option is appended straight after o2, with no blanks to fill indexes 3 to
// 6, and null changes nothing.
TEST(Collections, OptionsAssignment) {
  struct {
    const char* assignment;
    const char* expected;
  } cases[] = {
      {"s.options[1] = o", "o0 new o2"},
      {"s.options[1] = null", "o0 o2"},
      {"s.options[1] = 5", "o0 o2"},
      {"s.options[7] = o", "o0 o1 o2 new"},
      {"s.options[7] = null", "o0 o1 o2"},
  };
  // Each case loads its own page, because an assignment changes the select for good.
  for (auto& c : cases) {
    HEADLESS_PAGE page;
    ASSERT_TRUE(page.Load("<select id=s><option id=o0></option><option id=o1></option><option id=o2></option>"
                          "</select>"));
    // The leading std::string makes the first + a string concatenation; two plain char pointers
    // cannot be added.
    std::string script = std::string("var s = document.getElementById('s'), o = document.createElement('option');"
                                     "o.setAttribute('id', 'new');") +
                         c.assignment +
                         "; var out = []; for (var i = 0; i < s.options.length; i++)"
                         " out.push(s.options[i].getAttribute('id')); console.log(out.join(' '))";
    EXPECT_EQ(page.Run(script), c.expected) << c.assignment;
  }
}

TEST(Collections, AttributesMap) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load("<p id=a data-z=1 title=t>x</p>"));
  // The value must be a primitive string, not a String object, hence both the typeof and the
  // instanceof check.
  EXPECT_EQ(page.Run("var a = document.getElementById('a'), map = a.attributes, id = map.getNamedItem('id');"
                     "console.log(JSON.stringify([map.length, id.name, typeof id.value, id.value instanceof String,"
                     "  String(id.value), map.getNamedItem('nothing'), map instanceof NamedNodeMap,"
                     "  map[Symbol.toStringTag]]))"),
            "[3,\"id\",\"string\",false,\"a\",null,true,\"NamedNodeMap\"]");
  // Removal goes by an object with a name: the bare string 'title' leaves the length at 3, and
  // {name: 'title'} takes it to 2. Setting lang brings it back to 3, and an item without a value
  // adds no attribute, so data-q reads null.
  EXPECT_EQ(page.Run("var a = document.getElementById('a'), map = a.attributes;"
                     "map.removeNamedItem('title'); var before = map.length;"
                     "map.removeNamedItem({name: 'title'}); map.setNamedItem({name: 'lang', value: 'en'});"
                     "map.setNamedItem({name: 'data-q'});"
                     "console.log(before, map.length, a.getAttribute('lang'), a.getAttribute('title'), a.getAttribute('data-q'))"),
            "3 3 en null null");
}

TEST(Collections, IterationForEachAndArrays) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  // The iterator hands out one result object and refills it, so first already holds the second
  // item once next has run again. At the end only done changes: value stays on s, the last item
  // left after the pop. forEach passes item, index and collection, with its second argument as
  // this; on the live childNodes it makes no calls.
  EXPECT_EQ(page.Run("var topDiv = document.getElementById('top'), found = topDiv.querySelectorAll('p, span');"
                     "var it = found[Symbol.iterator](), first = it.next(), second = it.next();"
                     "var ids = []; for (var e of topDiv.children) ids.push(e.getAttribute('id'));"
                     "var calls = []; found.forEach(function (e, i, c) { calls.push(i, c === found, this.k) }, {k: 1});"
                     "var none = 0; topDiv.childNodes.forEach(function () { none++ });"
                     "var own = found.toArray(); own.pop();"
                     "var last; while (!(last = it.next()).done); "
                     "console.log(JSON.stringify([first === second, ids, calls.slice(0, 6), none, found.length,"
                     "  topDiv.children.toArray().length, last.value.getAttribute('id'), it.next() === last]))"),
            // The snapshot's own array lost its last item: so did the collection.
            "[true,[\"a\",\"b\",\"s\",\"c\"],[0,true,1,1,true,1],0,3,4,\"s\",true]");
}

TEST(Collections, Species) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  // Each group of three digits answers NodeList, HTMLCollection and NamedNodeMap in that order.
  // The first three lists pass as both of the first two, while those from getElementsByTagName and
  // getElementsByClassName are HTMLCollection only.
  EXPECT_EQ(page.Run("var topDiv = document.getElementById('top');"
                     "var kinds = [topDiv.childNodes, topDiv.children, topDiv.querySelectorAll('p.x'),"
                     "  topDiv.getElementsByTagName('p'), topDiv.getElementsByClassName('x')];"
                     "console.log(kinds.map(function (k) { return [k instanceof NodeList, k instanceof HTMLCollection,"
                     "  k instanceof NamedNodeMap].map(Number).join('') }).join(' '))"),
            "110 110 110 010 010");
}

// A tag collection remembers its length and where the last index read
// ended; any edit of the tree between reads must make it look again.
TEST(Collections, TagCollectionFollowsEditsBetweenReads) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  // The p elements go from a,b,c to a,n,b,c, then to a,n,b when list[3] is removed. The one added
  // to the body lies outside topDiv and leaves the length at 3. The one put inside a comes right
  // after it in tree order, at index 1. Each step reads both length and an index, so a stale copy
  // of either one shows.
  EXPECT_EQ(page.Run("var topDiv = document.getElementById('top'), list = topDiv.getElementsByTagName('p'), r = [];"
                     "function p(id) { var e = document.createElement('p'); e.id = id; return e }"
                     "r.push(list.length, list[0].id, list[1].id);"
                     "topDiv.insertBefore(p('n'), list[1]); r.push(list.length, list[2].id);"
                     "list[3].remove(); r.push(list.length, list[2].id, String(list[3]));"
                     "document.body.appendChild(p('out')); r.push(list.length);"
                     "list[0].appendChild(p('deep')); r.push(list.length, list[1].id);"
                     "topDiv.textContent = ''; r.push(list.length, String(list[0]));"
                     "console.log(r.join())"),
            "3,a,b,4,b,3,b,undefined,3,4,deep,0,undefined");
}

// An index loop over a tag collection past 65,535 items: the memo that
// keeps the loop linear must keep full-width positions. The items are
// spread over many parents: appending to one long child list costs the
// tree a walk of that list.
TEST(Collections, IndexLoopOverSeventyThousandItems) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load("<div id=top></div>"));
  // With 250 items to a box there are 280 boxes. Each id carries its index, so a position cut to
  // 16 bits, where 65536 becomes 0, would count as bad. The reads after the loop also step back
  // from 69999 to 65536, then go one past the end.
  EXPECT_EQ(page.Run("var topDiv = document.getElementById('top');"
                     "for (var i = 0, box; i < 70000; i++) { if (i % 250 == 0) box = topDiv.appendChild(document.createElement('b'));"
                     "  var d = document.createElement('i'); d.setAttribute('id', 'i' + i); box.appendChild(d) }"
                     "var list = topDiv.getElementsByTagName('i'), bad = 0, n = list.length;"
                     "for (var i = 0; i < n; i++) if (list[i].getAttribute('id') != 'i' + i) bad++;"
                     "console.log(n, bad, list[65536].getAttribute('id'), list[69999].getAttribute('id'), list[70000])"),
            "70000 0 i65536 i69999 undefined");
}

}  // namespace
