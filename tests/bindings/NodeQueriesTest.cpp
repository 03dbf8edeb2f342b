// The queries of node objects: ids, names, tags, classes and selectors,
// live and snapshot results, invalid selectors, and generated elements that
// no query returns.
#include <gtest/gtest.h>

#include "bindings/HeadlessPage.h"
#include "html/HtmlElement.h"
#include "html/HtmlTree.h"

namespace {

// Ids in document order are top, x, y, inner, x2, i, out, and the expected lists below follow that
// order. The out paragraph lies outside top, so it tells a document query from one that starts at
// top. Adding an element or class here changes the expectations of several tests.
const char* kPage =
    "<div id=top class='a b'><p id=x class='a b c d e'>1</p><p id=y>2</p>"
    "<section id=inner><p id=x2 class=a name=n>3</p><input id=i name=n></section></div><p id=out class=a>4</p>";

// Wraps a query in a script that logs the matched ids joined by commas, or an empty line when
// nothing matched. The expression must yield something with a length, since undefined would throw
// at r.length, and each match needs an id to show up by name.
std::string Ids(const char* expression) {
  return std::string("var r = ") + expression +
         "; var out = []; for (var i = 0; i < r.length; i++) out.push(r[i].getAttribute('id')); console.log(out.join())";
}

// A leading # is accepted, and a search from an element covers only its own subtree, so inner
// finds x2 but not x. JSON.stringify writes undefined inside an array as null too, so these nulls
// don't tell the two apart.
TEST(NodeQueries, ById) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  EXPECT_EQ(page.Run("var inner = document.getElementById('inner');"
                     "console.log(JSON.stringify([document.getElementById('#x').getAttribute('id'),"
                     "  document.getElementById(), document.getElementById('none'),"
                     "  inner.getElementById('x'), inner.getElementById('x2').getAttribute('id'),"
                     "  document.querySelector('#inner').getAttribute('id')]))"),
            "[\"x\",null,null,null,\"x2\",\"inner\"]");
}

TEST(NodeQueries, ClassNames) {
  // The queries accept a leading dot and repeated spaces, so '.a  b ' asks for a and b and finds
  // top and x. Blank names match every element that has a class, which leaves out inner and i.
  // Case matters, and a number gives undefined instead of a list.
  struct {
    const char* query;
    const char* expected;
  } cases[] = {
      {"document.getElementsByClassName('a b c d z')", "x"},  // the fifth name is not read
      {"document.getElementsByClassName('.a  b ')", "top,x"},
      {"document.getElementsByClassName('a\\tb')", "y"},      // a tab is part of the name
      {"document.getElementsByClassName('   ')", "top,x,y,x2,out"},
      {"document.getElementsByClassName('A')", ""},
      {"document.getElementById('inner').getElementsByClassName('a')", "x2"},
      {"document.getElementsByClassName(5)", "undefined"},
  };
  for (auto& c : cases) {
    HEADLESS_PAGE page;
    ASSERT_TRUE(page.Load(kPage));
    // Set by script: the parser may not keep a tab in an attribute value.
    std::string script = std::string("document.getElementById('y').setAttribute('class', 'a\\tb'); var r = ") + c.query +
                         "; if (!r) console.log('undefined'); else { var out = [];"
                         " for (var i = 0; i < r.length; i++) out.push(r[i].getAttribute('id')); console.log(out.join()) }";
    // The script logs the word undefined for a missing result, so that case stays distinct from an
    // empty list, which logs an empty string.
    EXPECT_EQ(page.Run(script), c.expected) << c.query;
  }
}

TEST(NodeQueries, NamesAndTags) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  EXPECT_EQ(page.Run(Ids("document.getElementsByName('n')")), "x2,i");
  EXPECT_EQ(page.Run(Ids("document.getElementsByTagName('P')")), "x,y,x2,out");
  // The starting element is not part of its own result, so top is missing from the list, and so is
  // out, which lies beside it.
  EXPECT_EQ(page.Run(Ids("document.getElementById('top').getElementsByTagName('*')")), "x,y,inner,x2,i");
  EXPECT_EQ(page.Run("console.log(document.getElementsByTagName('nosuchtag').length)"), "0");
}

TEST(NodeQueries, SelectorsLiveOrSnapshot) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  // All four lists are taken before the new paragraph is appended. The plain tag list is live and
  // grows from 3 to 4. The class list stays at 2 and the 'section > p' list at 1, although the
  // same selector run again finds 2. A null selector gives an empty list and doesn't throw.
  EXPECT_EQ(page.Run("var topDiv = document.getElementById('top');"
                     "var tag = topDiv.querySelectorAll('p'), cls = topDiv.querySelectorAll('.a'),"
                     "  sel = topDiv.querySelectorAll('section > p'), none = topDiv.querySelectorAll(null);"
                     "var p = document.createElement('p'); p.setAttribute('class', 'a');"
                     "document.getElementById('inner').appendChild(p);"
                     "console.log(tag.length, cls.length, sel.length, none.length, topDiv.querySelectorAll('section > p').length)"),
            "4 2 1 0 2");
}

TEST(NodeQueries, SelectorsMatchAndMiss) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  // closest tests the element itself before its ancestors, so x2.closest('p') is x2, while 'div.a'
  // climbs past inner to top.
  EXPECT_EQ(page.Run("var x2 = document.getElementById('x2');"
                     "console.log(JSON.stringify([document.querySelector('div p.c').getAttribute('id'),"
                     "  document.querySelector('.nothing'), x2.closest('section').getAttribute('id'),"
                     "  x2.closest('p') === x2, x2.closest('table'), x2.closest('div.a').getAttribute('id')]))"),
            "[\"x\",null,\"inner\",true,null,\"top\"]");
  // A miss leaves the result undefined (not null).
  EXPECT_EQ(page.Run("console.log(document.querySelector('.nothing') === undefined,"
                     "  document.getElementById('x').closest('table') === undefined)"),
            "true true");
}

TEST(NodeQueries, AnInvalidSelectorThrows) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  EXPECT_EQ(page.Run("var caught = []; ['p[', '', 5].forEach(function (s) {"
                     "  try { document.querySelectorAll(s); caught.push('none') } catch (e) { caught.push(e.name) } });"
                     "try { document.querySelector(')') } catch (e) { caught.push('first') }"
                     "try { document.body; document.getElementById('x').closest('{') } catch (e) { caught.push('up') }"
                     "console.log(caught.join())"),
            "SyntaxError,SyntaxError,SyntaxError,first,up");
  // An uncaught selector error ends the script at that statement: the output logged before it is
  // kept, 'after' is never logged, and Run adds the !failed line.
  EXPECT_EQ(page.Run("console.log('before'); document.querySelector('p['); console.log('after')"), "before\n!failed");
  EXPECT_EQ(page.Run("console.log('still running')"), "still running");
}

TEST(NodeQueries, GeneratedElementsAreNeverReturned) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  // The new element becomes the first child of x, inside the subtree that the queries below
  // search.
  HTML_ELMT* generated = page.tree.InsertElement(page.ById("x"), HTML_ATTACH_FIRST);
  ASSERT_NE(generated, nullptr);
  // With the tag of x, an id and a class, the element would match the queries below by tag, id or
  // class; the generated flag is what keeps it out.
  generated->SetTag(page.ById("x")->tag);
  generated->elementFlags |= HTML_ELMT_GENERATED;
  generated->slots[HTML_KEY_ID] = page.Atomize(u"gen", 3);
  generated->slots[HTML_KEY_CLASS] = page.Atomize(u"a", 1);
  // x has class a itself but is not its own descendant, so its counts are 0. The last value
  // compares two whole-document counts with each other and so doesn't depend on how many elements
  // the parser creates.
  EXPECT_EQ(page.Run("var x = document.getElementById('x');"
                     "console.log(JSON.stringify([document.getElementById('gen'), x.querySelector('p'),"
                     "  x.querySelectorAll('.a').length, x.getElementsByClassName('a').length,"
                     "  x.querySelectorAll('p, i').length, document.getElementsByTagName('*').length ==="
                     "  document.querySelectorAll('*').length]))"),
            "[null,null,0,0,0,true]");
}

}  // namespace
