// A frame element's page as scripts of the holding page reach it: within
// one origin its window and document (the page made on first use), across
// origins neither.
#include "ScriptPageKit.h"

#include <string>

#include "docs/DocumentRecord.h"

namespace {

class FramePages : public ScriptPageKit {
protected:
  // The frame's document complete with its source, its page not made yet.
  void Complete(const char* frame, const std::string& html) {
    DCMT* inner = E(frame)->document;
    ASSERT_TRUE(inner);
    inner->navigator = document->navigator;
    inner->AppendBytes(reinterpret_cast<const unsigned char*>(html.data()), long(html.size()));
    inner->state = DocumentComplete;
  }
};

TEST_F(FramePages, AFrameOfTheSameOriginGivesItsWindowAndDocument) {
  Load("<body><iframe id=f src=f.html></iframe><pre id=log></pre></body>");
  PAGE* guest = Guest(page.get(), E("f"), "<body><p id=inside>in</p><script>var mark = 'guest'</script></body>");
  ASSERT_TRUE(guest);
  Run("var f = document.getElementById('f'), w = f.contentWindow, d = f.contentDocument;"
      "document.getElementById('log').textContent = [d.getElementById('inside').firstChild.data,"
      " w.document === d, w.mark, f.contentWindow === w, d === f.contentDocument, d === document].join(' ')");
  EXPECT_EQ(Log(), "in true guest true true false");
  // A change made through the frame's document is the frame page's tree.
  Run("document.getElementById('f').contentDocument.getElementById('inside').id = 'renamed'");
  TEXT<char16_t> renamed(u"renamed");
  EXPECT_NE(guest->tree.FindElement(guest->Atomize(renamed)), nullptr);
}

TEST_F(FramePages, AFramesPageIsMadeWhenAScriptFirstAsksForIt) {
  Load("<body><iframe id=f src=f.html></iframe><iframe id=none></iframe><pre id=log></pre></body>");
  Complete("f", "<p>later</p>");
  ASSERT_EQ(E("f")->document->handler, nullptr);
  Run("var f = document.getElementById('f'), none = document.getElementById('none');"
      "document.getElementById('log').textContent = [typeof f.contentWindow, f.contentDocument !== null,"
      " String(none.contentWindow), String(none.contentDocument)].join(' ')");
  EXPECT_EQ(Log(), "object true null null");
  ASSERT_NE(E("f")->document->handler, nullptr);
  EXPECT_EQ(static_cast<PAGE*>(*E("f")->document->handler)->depth, 1u);
}

TEST_F(FramePages, AFrameOfAnotherOriginGivesNoDocument) {
  Load("<body><iframe id=f src='http://other.test/x.html'></iframe><pre id=log></pre></body>");
  PAGE* guest = Guest(page.get(), E("f"), "<body><p id=secret>secret</p></body>");
  ASSERT_TRUE(guest);
  Run("var f = document.getElementById('f'), out = [String(f.contentDocument)];"
      "try { out.push(String(f.contentWindow && f.contentWindow.document)) } catch (e) { out.push('refused') }"
      "document.getElementById('log').textContent = out.join(' ')");
  const std::string log = Log();
  EXPECT_EQ(log.find("secret"), std::string::npos);
  EXPECT_EQ(log.rfind("null ", 0), 0u) << log;
}

}  // namespace
