// Documents scripts make apart from the page: created empty or titled,
// parsed from markup, constructed; their nodes queried, moved into the page
// and kept alive until the page's scripts end.
#include "ScriptPageKit.h"

#include <string>

namespace {

class DetachedDocuments : public ScriptPageKit {
protected:
  std::string Read(const std::string& expression) {
    Run("document.getElementById('log').textContent = JSON.stringify(" + expression + ")");
    return Log();
  }
};

TEST_F(DetachedDocuments, CreatedDocumentsHaveTheirOwnTree) {
  Load("<body><p id=p>page</p><div id=log></div></body>");
  EXPECT_EQ(Read("(function () { var d = document.implementation.createHTMLDocument('T<1>');"
                 "return [d === document, d.documentElement.tagName, d.head.firstChild.tagName,"
                 "d.head.firstChild.textContent, d.body.childNodes.length, d.getElementById('p'),"
                 "d.documentElement.parentNode === d, d instanceof Document]; })()"),
            "[false,\"html\",\"title\",\"T<1>\",0,null,true,true]");
  // Without a string title there is no title element.
  EXPECT_EQ(Read("[document.implementation.createHTMLDocument().head.childNodes.length,"
                 "document.implementation.createHTMLDocument(5).head.childNodes.length,"
                 "document.implementation.createDocument('x', 'y').body.childNodes.length]"),
            "[0,0,0]");
}

TEST_F(DetachedDocuments, MarkupIsParsedIntoTheNewDocumentNotThePage) {
  Load("<body><p id=p>page</p><div id=log></div></body>");
  EXPECT_EQ(Read("(function () { var d = new DOMParser().parseFromString("
                 "'<html><body><p id=p class=x>one<b>two</b></p><p>three', 'text/html');"
                 "var p = d.getElementById('p');"
                 "return [p.textContent, d.querySelectorAll('p').length, d.body.children.length,"
                 "document.querySelectorAll('p').length, p.ownerDocument === d,"
                 "document.getElementById('p').textContent]; })()"),
            "[\"onetwo\",2,2,1,true,\"page\"]");
  // A node moved from it into the page keeps its content after the
  // document is dropped.
  Run("var moved = new DOMParser().parseFromString('<i id=m>moved</i>', 'text/html').getElementById('m');"
      "document.body.appendChild(moved);");
  EXPECT_EQ(Read("[document.getElementById('m').textContent, moved.ownerDocument === document]"), "[\"moved\",true]");
}

TEST_F(DetachedDocuments, ConstructorsMakeDetachedDocuments) {
  Load("<body><div id=log></div></body>");
  EXPECT_EQ(Read("[new Document().body.tagName, new DOMParser() instanceof Document,"
                 "typeof new DOMParser().parseFromString, new Document() === new Document()]"),
            "[\"body\",true,\"function\",false]");
}

}  // namespace
