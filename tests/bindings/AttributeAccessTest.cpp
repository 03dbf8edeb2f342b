// Attribute access from scripts (slots before the list, handler attributes
// kept in step with their compiled handlers) and events dispatched at nodes.
#include <gtest/gtest.h>

#include "bindings/HeadlessPage.h"
#include "html/HtmlElement.h"

namespace {

// Builds a script that prints the attributes as name=value in list order, so one string comparison
// checks names, values and order together.
std::string Names(const char* element) {
  return std::string("var m = ") + element +
         ".attributes, out = []; for (var i = 0; i < m.length; i++) out.push(m[i].name + '=' + m[i].value);"
         "console.log(out.join(' '))";
}

TEST(AttributeAccess, NumberedAttributesListFirst) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load("<p id=p>x</p>"));
  page.Run("var p = document.getElementById('p');"
           "p.setAttribute('data-one', '1'); p.setAttribute('title', 't'); p.setAttribute('zeta', 'z');"
           "p.setAttribute('class', 'c'); p.setAttribute('data-one', 'again')");
  // The script set title before class, yet class is listed first: numbered attributes come in slot
  // order. The others follow in the order they were first set, and setting data-one again changes
  // its value but not its place.
  EXPECT_EQ(page.Run(Names("p")), "id=p class=c title=t data-one=again zeta=z");
  // Removing a name that was never set changes nothing and raises no error.
  EXPECT_EQ(page.Run("p.removeAttribute('class'); p.removeAttribute('zeta'); p.removeAttribute('nothing');" +
                     Names("p")),
            "id=p title=t data-one=again");
  // The tree holds what the script set: numbered slots and list entries.
  HTML_ELMT* p = page.ById("p");
  ASSERT_NE(p->slots[HTML_KEY_TITLE], nullptr);
  EXPECT_EQ(HeadlessUtf8(p->slots[HTML_KEY_TITLE]->LayItem().data, p->slots[HTML_KEY_TITLE]->LayItem().count), "t");
  // Removal must empty the slot itself, not just hide the attribute from the script's list.
  EXPECT_EQ(p->slots[HTML_KEY_CLASS], nullptr);
}

TEST(AttributeAccess, HandlerAttributesInstallAndDropHandlers) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load("<div id=d><p id=p>x</p></div>"));
  // The handler runs with the element as this and can see event. Only the first click is recorded,
  // because removing the attribute also drops the compiled handler. The attribute object fetched
  // earlier still gives the source text, and the final length of 1 is the id.
  EXPECT_EQ(page.Run("var p = document.getElementById('p'), seen = [];"
                     "p.setAttribute('onclick', 'seen.push(event.type, this === p)');"
                     "p.dispatchEvent(new Event('click'));"
                     "var listed = p.attributes.getNamedItem('onclick');"
                     "p.removeAttribute('onclick'); p.dispatchEvent(new Event('click'));"
                     "console.log(JSON.stringify(seen), String(listed.value), p.attributes.length)"),
            "[\"click\",true] seen.push(event.type, this === p) 1");
}

TEST(AttributeAccess, NodeEventsBubbleAndCancel) {
  HEADLESS_PAGE page;
  ASSERT_TRUE(page.Load("<div id=d><p id=p>x</p></div>"));
  // The first event does not bubble and cannot be cancelled, so only p hears it, in phase 2, and
  // dispatchEvent returns true despite preventDefault. The second reaches d in phase 3 with p
  // still as target, and returns false.
  EXPECT_EQ(page.Run("var p = document.getElementById('p'), d = document.getElementById('d'), seen = [];"
                     "d.addEventListener('ping', function (e) { seen.push('d', e.target === p, e.eventPhase) });"
                     "p.addEventListener('ping', function (e) { seen.push('p', e.eventPhase); e.preventDefault();"
                     "  var path = e.composedPath(); if (path[0] !== p || path[1] !== d || path.pop() !== document)"
                     "    seen.push('bad path') });"
                     "var quiet = p.dispatchEvent(new Event('ping'));"
                     "var loud = p.dispatchEvent(new Event('ping', {bubbles: true, cancelable: true}));"
                     "console.log(JSON.stringify([seen, quiet, loud]))"),
            "[[\"p\",2,\"p\",2,\"d\",true,3],true,false]");
  // The same function registered with and without capture counts as two listeners. The first click
  // adds 2; removal without options drops only the plain one, so the second click adds 1, making
  // 3. The variable p is left over from the previous script.
  EXPECT_EQ(page.Run("var n = 0, f = function () { n++ };"
                     "p.addEventListener('click', f); p.addEventListener('click', f, {capture: true});"
                     "p.dispatchEvent(new Event('click')); p.removeEventListener('click', f);"
                     "p.dispatchEvent(new Event('click')); console.log(n)"),
            "3");
}

}  // namespace
