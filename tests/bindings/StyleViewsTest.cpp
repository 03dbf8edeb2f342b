// What an element hands out on its own attributes and style: dataset,
// classList and relList, the inline and computed style declarations, and
// the sheets of style elements with their rules and media lists. Every
// change is checked on the attribute itself and, where it matters, by a
// mutation observer counting the records the change made.
#include <gtest/gtest.h>

#include <vector>

#include "bindings/HeadlessPage.h"
#include "bindings/StyleDeclarations.h"
#include "html/HtmlElement.h"

namespace {

// A page whose scripts have `e` (an element without attributes), `records()`
// (the attribute records made since the last call) and getComputedStyle.
class ViewPage : public HEADLESS_PAGE {
public:
  // EXPECT is used because GoogleTest's ASSERT macros return from the function, which a
  // constructor does not allow.
  explicit ViewPage(const char* body = "<div id=e></div>") {
    EXPECT_TRUE(Load(body));
    AddGlobalFunction(u"getComputedStyle", JsGlobalElementStyle, 2);
    // takeRecords empties the observer's queue, which is what makes each records() call start from
    // zero. The test for e lets a body without that element load too; records() then gives 0.
    Run("var e = document.getElementById('e'); var watch = new MutationObserver(function(){});"
        "if (e) watch.observe(e, {attributes: true});"
        "function records() { return watch.takeRecords().length }");
  }
};

// A capital in a property name becomes a hyphen and a small letter, so fooBar is data-foo-bar and
// Foo is data--foo. Both undefined and null store an empty value. The delete operator leaves the
// attribute alone, so only removeDataAttr takes it away, and a map made by a script without an
// element keeps nothing.
TEST(StringMaps, DataAttributes) {
  struct {
    const char* script;
    const char* expected;
  } cases[] = {
      {"e.dataset.fooBar = 5; console.log(e.getAttribute('data-foo-bar'), e.dataset.fooBar, typeof e.dataset.fooBar)",
       "5 5 string"},
      {"console.log(typeof e.dataset.absent, e.dataset.hasDataAttr('absent'))", "undefined false"},
      {"e.dataset.setDataAttr('x', undefined); console.log(JSON.stringify(e.getAttribute('data-x')), records())",
       "\"\" 1"},
      {"e.dataset.setDataAttr('x', null); e.dataset.x = null; console.log(JSON.stringify(e.getAttribute('data-x')))",
       "\"\""},
      {"e.dataset.removeDataAttr('absent'); console.log(records())", "0"},
      {"e.setAttribute('data-a-b', 'v'); console.log(e.dataset.aB, e.dataset.getDataAttr('a-b'),"
       " e.dataset.hasDataAttr('aB'))",
       "v v true"},
      {"e.dataset.Foo = 1; console.log(e.getAttribute('data--foo'))", "1"},
      {"e.dataset.x = 1; e.dataset.removeDataAttr('x'); console.log(e.getAttribute('data-x'), records())",
       "null 2"},
      {"e.dataset.x = 1; delete e.dataset.x; console.log(e.getAttribute('data-x'))", "1"},
      {"e.dataset.x = 1; console.log(Object.keys(e.dataset).length)", "0"},
      {"console.log(typeof new DOMStringMap().foo)", "undefined"},
      {"var m = new DOMStringMap(); m.foo = 1; console.log(typeof m.foo)", "undefined"},
  };
  for (auto& c : cases) {
    // A fresh page for each case keeps attributes and queued records from reaching the next one.
    ViewPage page;
    EXPECT_EQ(page.Run(c.script), c.expected) << c.script;
  }
}

// One call writes the attribute at most once: add('a', 'a', 'b') gives " a b" and a single record.
// A call that changes nothing makes no record, and removing the last token removes the attribute
// itself. The relList of a div ignores add, while that of an a element writes rel: "next prev"
// less next plus up gives " prev up". A list made by a script keeps its own text and touches no
// element.
TEST(TokenLists, ClassAndRel) {
  struct {
    const char* script;
    const char* expected;
  } cases[] = {
      {"e.classList.add('a', 'a', 'b'); console.log(JSON.stringify(e.getAttribute('class')), records())",
       "\" a b\" 1"},
      {"e.setAttribute('class', 'a a'); records(); e.classList.remove('a');"
       " console.log(JSON.stringify(e.getAttribute('class')), e.classList.length, records())",
       "\" a\" 1 1"},
      {"console.log(e.classList.toggle('x', false), e.getAttribute('class'), records())", "false null 0"},
      {"console.log(e.classList.toggle('x'), e.classList.toggle('x'), e.getAttribute('class'))", "true false null"},
      {"console.log(e.classList.toggle('x', true), e.classList.toggle('x', true), e.classList.value)", "true true  x"},
      // replace tells whether the old token was there; the new one comes in either way.
      {"e.setAttribute('class', 'a'); console.log(e.classList.replace('zz', 'b'), e.getAttribute('class'))",
       "false a b"},
      {"e.setAttribute('class', 'a b c'); console.log(e.classList.replace('b', 'z'), e.getAttribute('class'))",
       "true a c z"},
      {"console.log(e.classList.replace('b'), e.getAttribute('class'))", "undefined null"},
      {"e.setAttribute('class', 'a'); console.log(e.classList.contains('A'), e.classList.contains('a'),"
       " e.classList.contains(''))",
       "false true false"},
      {"e.setAttribute('class', 'a\\tb'); console.log(e.classList.length)", "1"},
      {"e.setAttribute('class', ' x  y '); console.log(e.classList.item(1), e.classList[0], typeof e.classList.item(2),"
       " typeof e.classList[5], typeof e.classList.item(-1), String(e.classList))",
       "y x undefined undefined undefined  x  y "},
      {"e.classList.add(1, '', null); console.log(e.getAttribute('class'), records())", "null 0"},
      {"e.setAttribute('class', 'a'); e.classList.remove('a'); console.log((e.getAttribute('class') !== null))", "false"},
      {"console.log(e.relList.supports('StyleSheet'), e.relList.supports('preload'), e.relList.supports('x'),"
       " e.classList.supports('anything'))",
       "true true false true"},
      {"e.relList.add('x'); console.log(e.relList.length, e.getAttribute('rel'), records())", "0 null 0"},
      {"var a = document.createElement('a'); a.setAttribute('rel', 'next prev'); a.relList.remove('next');"
       " a.relList.add('up'); console.log(a.relList.length, a.getAttribute('rel'))",
       "2  prev up"},
      {"var l = new DOMTokenList(); l.add('p', 'q'); l.remove('p'); console.log(l.length, JSON.stringify(l.value),"
       " l.contains('q'), (e.getAttribute('class') !== null))",
       "1 \" q\" true false"},
      {"e.classList.length = 7; console.log(e.classList.length)", "0"},  // a new list each read
  };
  for (auto& c : cases) {
    ViewPage page;
    // Spaces in the expected text count. console.log puts one space between values and the list
    // text may start with its own, hence the two spaces in "true true  x".
    EXPECT_EQ(page.Run(c.script), c.expected) << c.script;
  }
}

// Writes go through to the style attribute, with a changed declaration moved to the end. Writing
// the stored value again makes no record. Clearing the last property removes the attribute, but an
// empty cssText leaves it there as "". A known property without a value reads as "", an unknown
// one as undefined, and an unknown name that is assigned stays on the script object without
// reaching the attribute. Priority is not stored: getPropertyPriority answers with the value, red.
TEST(StyleDeclarations, InlineStyle) {
  struct {
    const char* style;  // the attribute first set, or null for none
    const char* script;
    const char* expected;
  } cases[] = {
      {"color: red; width: 5px", "e.style.color = 'blue'; console.log(e.getAttribute('style'))",
       "width: 5px; color: blue;"},
      {"width: 5px; color: red", "e.style.removeProperty('color'); console.log(JSON.stringify(e.getAttribute('style')))",
       "\"width: 5px; \""},
      {nullptr, "e.style.opacity = '.5'; console.log(e.getAttribute('style'))", "opacity: 0.5;"},
      {"a; b: c;;d:e", "console.log(e.style.length, e.style.item(0), e.style.item(1), typeof e.style.item(2))",
       "2 b d undefined"},
      {"color: red", "records(); e.style.color = 'red'; e.style.setProperty('color', 'red');"
                     " console.log(records(), e.getAttribute('style'))",
       "0 color: red"},
      {"color:red", "console.log(e.style.color, JSON.stringify(e.style.getPropertyValue('COLOR')),"
                    " typeof e.style.getPropertyValue('colour'))",
       "red \"\" undefined"},
      {"color: red", "e.style.cssText = ''; console.log(JSON.stringify(e.getAttribute('style')), e.style.length)",
       "\"\" 0"},
      {"color: red", "e.style.color = ''; console.log((e.getAttribute('style') !== null))", "false"},
      {"color: red", "e.style.color = null; console.log((e.getAttribute('style') !== null))", "false"},
      {"width: 5px; color: red", "var names = []; for (var k in e.style) names.push(k);"
                                 " console.log(names.slice(0, 2).join())",
       "width,color"},
      {"item: 3", "console.log(typeof e.style.item)", "function"},
      {nullptr, "var s = e.style; console.log(typeof s.foo); s.foo = 1; console.log(s.foo, (e.getAttribute('style') !== null))",
       "undefined\n1 false"},
      {nullptr, "e.style.setProperty('color', 'red', 'important'); console.log(e.getAttribute('style'),"
                " e.style.getPropertyPriority('color'))",
       "color: red; red"},
      {nullptr, "e.style.backgroundColor = 'red'; e.style.cssFloat = 'left';"
                " console.log(e.getAttribute('style'), e.style.backgroundColor)",
       "background-color: red; float: left; red"},
      {nullptr, "e.style.setProperty('--v', '1'); e.style.setProperty('nonsense', '1');"
                " console.log((e.getAttribute('style') !== null))",
       "false"},
      {"color: red !important", "console.log(e.style.color)", "red !important"},
      {nullptr, "e.style.width = 5; console.log(e.getAttribute('style'), e.style.length = 9, e.style.length)",
       "width: 5; 9 1"},
      {"color: red", "e.style.cssText = 'width: 1px'; console.log(e.style.width, e.style.color, records())",
       "1px  1"},
      {"width: 5px; color: red", "e.style.removeProperty('color'); e.style.color = 'blue';"
                                 " console.log(e.getAttribute('style'))",
       "width: 5px; color: blue;"},
  };
  for (auto& c : cases) {
    ViewPage page;
    // The record made by this first setAttribute is drained here, so the script's own count starts
    // at zero. The style text is placed between single quotes and so must not contain one.
    if (c.style) page.Run(std::string("e.setAttribute('style', '") + c.style + "'); records()");
    EXPECT_EQ(page.Run(c.script), c.expected) << c.script;
  }
}

TEST(StyleDeclarations, WritesReadBack) {
  // The benchmark's loop on a small scale: every write reads back.
  std::string html = "<div id=root>";
  for (int i = 0; i < 100; i++) html += "<div></div>";
  // The joined string is a temporary that lives until the constructor returns, long enough for the
  // load. The page has no element e, so nothing is observed.
  ViewPage page((html + "</div>").c_str());
  // The loops make 1000 writes, ten to each div, and each replaces the width before it. The last
  // write to list[7] has k = 9 and i = 7, which gives 16px as its only declaration.
  EXPECT_EQ(page.Run("var list = [], bad = 0;"
                     "for (var n = document.getElementById('root').firstChild; n; n = n.nextSibling) list.push(n);"
                     "for (var k = 0; k < 10; k++) for (var i = 0; i < list.length; i++) {"
                     "  var v = (k + i) + 'px'; list[i].style.width = v; if (list[i].style.width != v) bad++ }"
                     "console.log(list.length, bad, list[7].getAttribute('style'))"),
            "100 0 width: 16px;");
}

TEST(StyleDeclarations, ComputedStyle) {
  ViewPage page;
  // Positions run from 0 to 194, so item(194) is the last name, and both 195 and -1 give
  // undefined.
  EXPECT_EQ(page.Run("var s = getComputedStyle(e); console.log(s.length, s.item(194), typeof s.item(195), s.item(0),"
                     " s.item(-1))"),
            "195 z-index undefined accent-color undefined");
  // Writes to a computed declaration change nothing; cssText still writes.
  EXPECT_EQ(page.Run("s.color = 'red'; s.setProperty('color', 'red'); console.log((e.getAttribute('style') !== null));"
                     "s.cssText = 'width: 1px'; console.log(e.getAttribute('style'))"),
            "false\nwidth: 1px");
  // The loop may also meet names that are not CSS properties, so 195 is only a lower bound. The
  // document is not an element and gets no declaration.
  EXPECT_EQ(page.Run("var n = 0; for (var k in s) n++; console.log(n >= 195, typeof getComputedStyle(document))"),
            "true undefined");
  // Names are matched loosely here: capitals and an underscore for the hyphen still find a
  // property, while an unknown name gives undefined.
  EXPECT_EQ(page.Run("console.log(typeof s.getPropertyValue('nonsense'), typeof s.getPropertyValue('Background_Color'))"),
            "undefined string");
}

// A page that records what a computed read asks it to bring up to date.
class ReflectingPage : public ViewPage {
public:
  // The calls in order, each as the element's id and the layout flag it was asked with.
  std::vector<std::pair<std::string, int>> updates;
  // Clearing redraw stands for the finished update. Without it the element would still be pending
  // and later reads would ask again, which would spoil the count of two.
  void UpdateReflection(HTML_ELMT* element, int layout) override {
    const ATOM* id = element->slots[VOZU_KEY_ID];
    // The id slot is null for an element without an id, which is recorded as "?".
    updates.push_back({id ? HeadlessUtf8(id->LayItem().data, id->LayItem().count) : "?", layout});
    element->redraw = 0;
  }
};

TEST(StyleDeclarations, ComputedReadsBringStyleUpToDate) {
  ReflectingPage page;
  // All marks left from loading are cleared first, so that the parent marked next is the only
  // pending element.
  for (HTML_NODE* n = page.tree.root; n; n = n->LayNextNode())
    if (n->IsElement()) n->AsElement()->redraw = 0;
  page.ById("e")->stem->AsElement()->redraw = HTML_REDRAW_RESTYLE;
  // A pending ancestor is brought up to date; geometry asks for layout.
  ASSERT_EQ(page.Run("var s = getComputedStyle(e); s.width; s.zIndex; e.style.width = '5px'; s.getPropertyValue('color');"
                     "s.getPropertyValue('margin-top'); s.nonsense"),
            "");
  // Reading width finds the parent pending and asks with layout, giving ("?", 1); zIndex then
  // finds nothing pending. Setting e.style.width makes e itself pending, so reading color gives
  // ("e", 0), and the last two reads add nothing. The size is asserted because the lines below
  // index the vector.
  ASSERT_EQ(page.updates.size(), 2u);
  EXPECT_EQ(page.updates[0].first, "?");  // e's parent
  EXPECT_EQ(page.updates[0].second, 1);
  EXPECT_EQ(page.updates[1].first, "e");
  EXPECT_EQ(page.updates[1].second, 0);
}

TEST(StyleDeclarations, LayoutProperties) {
  // width, height and z-index: the first two wait for layout, the last not.
  EXPECT_TRUE(JsIsLayoutProperty(193));
  EXPECT_TRUE(JsIsLayoutProperty(68));
  EXPECT_FALSE(JsIsLayoutProperty(195));
  // This pins the size of the table, so a property added to it or taken out must be matched here.
  EXPECT_EQ(JsLayoutPropertyCount, 28);
}

// The numbers of the sheet's rules in their order (a rule's number says
// when it was filed: 1 to 3 are the page's own).
std::string Rules(HEADLESS_PAGE& page, const char* id = "s") {
  // An element whose sheet has no hive gives "none", which keeps it apart from an empty sheet's
  // "".
  STYL_HIVE* hive = page.styles.FindHiveOf(page.ById(id));
  if (!hive) return "none";
  std::string out;
  // Position in the array is the rule order, while the number stays with the rule. A rule inserted
  // at 0 into a sheet of three therefore reads 4,1,2,3.
  for (int i = 0; i < hive->count; i++) out += (i ? "," : "") + std::to_string(hive->rules[i]->number);
  return out;
}

// Numbers count within each sheet: s holds 1 to 3, although u has a rule too, and the first rule
// inserted into the empty t is 1. Changing the rules or media here changes the expected texts of
// all sheet tests below.
const char* kSheets =
    "<style id=s title=y media='screen and (max-width: 600px)'>a{color:red} b{color:blue} i{color:green}</style>"
    "<style id=t media='screen, print'></style><style id=u>p{color:red}</style><div id=e></div>";

// From 0 up, insertRule puts the rule before that position, or at the end when the position is too
// large. With -3 it goes before the cursor and with -4 after it; -7, text or no position append.
// item(1) moves the cursor to rule 2, so -4 gives 1,2,4,3 and -3 gives 1,4,2,3. Several rules in
// one text keep their order, and deleteRule ignores a position that is out of range or left out.
TEST(StyleSheets, InsertAndDelete) {
  struct {
    const char* script;
    const char* rules;
  } cases[] = {
      {"sheet.insertRule('p{color:red}')", "1,2,3,4"},
      {"sheet.insertRule('p{color:red}', 0)", "4,1,2,3"},
      {"sheet.insertRule('p{color:red}', 10)", "1,2,3,4"},
      {"sheet.insertRule('p{color:red} q{color:red}', 1)", "1,4,5,2,3"},
      {"sheet.insertRule('p{color:red}', -7)", "1,2,3,4"},
      {"sheet.insertRule('p{color:red}', 'x')", "1,2,3,4"},
      {"sheet.deleteRule(3); sheet.deleteRule(-1); sheet.deleteRule()", "1,2,3"},
      {"sheet.deleteRule(1)", "1,3"},
      {"sheet.item(1); sheet.insertRule('p{color:red}', -4)", "1,2,4,3"},
      {"sheet.item(1); sheet.insertRule('p{color:red}', -3)", "1,4,2,3"},
      // The cursor rests on the rule filed last: -3 goes before it.
      {"sheet.insertRule('p{color:red}', -4)", "1,2,3,4"},
      {"sheet.insertRule('p{color:red}', -3)", "1,2,4,3"},
      {"sheet.item(0).insertRule('p{color:red}'); sheet.media.insertRule('p{color:red}')", "1,2,3"},
  };
  for (auto& c : cases) {
    ViewPage page(kSheets);
    // None of the scripts logs anything, so the empty result shows that the calls, odd arguments
    // included, ran without output.
    EXPECT_EQ(page.Run(std::string("var sheet = document.getElementById('s').sheet; ") + c.script), "") << c.script;
    EXPECT_EQ(Rules(page), c.rules) << c.script;
  }
  // An empty sheet has no cursor: both positions append.
  ViewPage page(kSheets);
  // The first rule is appended and takes the cursor. The second goes after it, giving 1,2, and
  // takes the cursor in turn, so the third, at -3, goes before rule 2.
  EXPECT_EQ(page.Run("var t = document.getElementById('t').sheet; t.insertRule('p{color:red}', -3);"
                     "t.insertRule('q{color:red}', -4); t.insertRule('r{color:red}', -3); console.log(t.length)"),
            "3");
  EXPECT_EQ(Rules(page, "t"), "1,3,2");
}

TEST(StyleSheets, Reads) {
  ViewPage page(kSheets);
  // cssRules and rules hand back the sheet object itself. The title is the element's id, s, and
  // not its title attribute, y.
  EXPECT_EQ(page.Run("var sheet = document.getElementById('s').sheet;"
                     "console.log(sheet.cssRules === sheet, sheet.rules === sheet, sheet.length, sheet.cssRules.length,"
                     " JSON.stringify(sheet.cssText), sheet.title, sheet.ownerNode === document.getElementById('s'),"
                     " sheet.parentStyleSheet, JSON.stringify(sheet.type), JSON.stringify(sheet.href))"),
            "true true 3 3 \"\" s true null \"\" \"\"");
  // Scripts of one page share their globals, so sheet from the run before is still there. Past the
  // end, a media list answers with "" but a sheet with null, whose typeof is object.
  EXPECT_EQ(page.Run("var m = sheet.media; console.log(m.length, m.item(0), m[1], JSON.stringify(m.item(2)),"
                     " sheet.mediaText, typeof sheet[0], typeof sheet.item(3), sheet.item(3))"),
            "2 screen and max-width: 600px) \"\" screen and (max-width: 600px) object object null");
  // A comma does not split media, so "screen, print" is one item. Without a media attribute the
  // list is empty, and an element that is not a style element has no sheet.
  EXPECT_EQ(page.Run("var t = document.getElementById('t').sheet, u = document.getElementById('u').sheet;"
                     "console.log(t.media.length, t.media.item(0), u.media.length, JSON.stringify(u.media.item(0)),"
                     " t.length, u.title, typeof e.sheet)"),
            "1 screen, print 0 \"\" 0 u undefined");
  // A rule answers to part of the sheet's interface: cssRules is the rule itself and media has the
  // sheet's two items, but length, index and item are undefined.
  EXPECT_EQ(page.Run("var r = sheet.item(0); console.log(typeof r.length, typeof r[0], typeof r.item(0),"
                     " r.cssRules === r, r.media.length)"),
            "undefined undefined undefined true 2");
  // Writes to length and title are dropped, while an unknown name is kept on the object.
  EXPECT_EQ(page.Run("sheet.length = 9; sheet.title = 'z'; sheet.extra = 1;"
                     " console.log(sheet.length, sheet.title, sheet.extra)"),
            "3 s 1");
}

TEST(StyleSheets, RuleKeptAcrossItsDeletion) {
  ViewPage page(kSheets);
  // Under ASan: the rule object's record is freed, and nothing reads it.
  EXPECT_EQ(page.Run("var sheet = document.getElementById('s').sheet, r = sheet.item(2);"
                     "sheet.deleteRule(2); sheet.deleteRule(0);"
                     "console.log(typeof r.length, r.cssText === '', r.media.length, r.item(0), sheet.length)"),
            "undefined true 2 undefined 1");
  EXPECT_EQ(Rules(page), "2");
}

TEST(StyleSheets, DisabledAndRefused) {
  ViewPage page(kSheets);
  // The flag is kept with the sheet's hive and not on the script object, so it also shows through
  // a sheet fetched anew.
  EXPECT_EQ(page.Run("var sheet = document.getElementById('s').sheet; sheet.disabled = true;"
                     " console.log(sheet.disabled, document.getElementById('s').sheet.disabled)"),
            "true true");
  EXPECT_EQ(page.styles.FindHiveOf(page.ById("s"))->disabled, 1);
  // Any written value is read back as a boolean: the number 0 gives false.
  EXPECT_EQ(page.Run("sheet.disabled = 0; console.log(sheet.disabled)"), "false");
  EXPECT_EQ(page.styles.FindHiveOf(page.ById("s"))->disabled, 0);
  // Text that gives no rule throws a SyntaxError to the script, and the sheet keeps its three
  // rules in their order.
  EXPECT_EQ(page.Run("try { sheet.insertRule('}}}'); console.log('kept') } catch (x) { console.log(x.name) }"),
            "SyntaxError");
  EXPECT_EQ(Rules(page), "1,2,3");
}

}  // namespace
