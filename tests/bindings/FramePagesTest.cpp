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
  // Runs a script in a frame's page and gives the text of its element "out".
  std::string RunIn(PAGE* guest, const std::string& script) {
    TEXT<char16_t> text;
    for (unsigned char c : script) text.Append(char16_t(c));
    PAGE_SCRIPT_HOST::Of(guest)->SetUp();  // as the page's first script does
    PAGE_SCRIPT_HOST::Of(guest)->host.Evaluate(text, nullptr, 0);
    HTML_ELMT* out = guest->tree.FindElement(guest->Atomize(TEXT<char16_t>(u"out")));
    if (!out) return "<no out>";
    TEXT<char16_t> shown;
    out->LayFullText(shown, 0);
    std::string got = KitUtf8(shown);
    while (!got.empty() && got.back() == '\n') got.pop_back();
    return got;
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
      "var shown = [typeof f.contentWindow, f.contentDocument !== null, String(none.contentWindow),"
      " String(none.contentDocument)].join(' ');"
      // The script goes on in its own window once the frame's page is made.
      "document.getElementById('log').textContent = shown");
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

TEST_F(FramePages, AFrameWindowKnowsItsHolderFromEitherSide) {
  Load("<body><iframe id=f src=f.html></iframe><pre id=log></pre></body>");
  PAGE* guest = Guest(page.get(), E("f"), "<body><pre id=out></pre></body>");
  ASSERT_TRUE(guest);
  // From the holder: the frame's window answers its own relations.
  Run("var f = document.getElementById('f'), w = f.contentWindow;"
      "document.getElementById('log').textContent = [w.frameElement === f, w.parent === window, w.top === window,"
      " w.length, frames.length, length, window[0] === w, frames[0] === w, w.window === w, w === window].join(' ')");
  EXPECT_EQ(Log(), "true true true 0 1 1 true true true false");
  // From inside the frame.
  EXPECT_EQ(RunIn(guest, "document.getElementById('out').textContent = [frameElement.id, parent === top,"
                         " parent.frames[0] === window, parent[0] === window, parent.length, self === window].join(' ')"),
            "f true true true 1 true");
}

TEST_F(FramePages, TheWindowSizeIsThePagesViewport) {
  Load("<body><pre id=log></pre></body>");
  Run("document.getElementById('log').textContent = innerWidth + ' ' + innerHeight + ' ' + outerWidth");
  const int width = page->ViewportWidth(), height = page->ViewportHeight();
  ASSERT_GT(width, 0);
  ASSERT_GT(height, 0);
  EXPECT_EQ(Log(), std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(width));
}

// A frame of another origin: only the shared members, the rest refused both
// ways; a message reaches the frame with the sender's origin.
TEST_F(FramePages, AFrameOfAnotherOriginGivesOnlyTheSharedMembers) {
  Load("<body><iframe id=f src='http://other.test/x.html'></iframe><pre id=log></pre></body>");
  PAGE* guest = Guest(page.get(), E("f"),
                      "<body><pre id=out></pre><script>var got = [];"
                      "addEventListener('message', function (e) { got.push(e.data + '@' + e.origin) })</script></body>");
  ASSERT_TRUE(guest);
  Run("var f = document.getElementById('f'), w = f.contentWindow, out = [];"
      "['document', 'name', 'mark', 'location', 'localStorage', 'getComputedStyle'].forEach(function (n) {"
      "  try { w[n]; out.push('read:' + n) } catch (e) { out.push(e.name) } });"
      "try { w.mark = 1; out.push('wrote') } catch (e) { out.push(e.name) }"
      "try { w.location = 'y.html'; out.push('assigned') } catch (e) { out.push(e.name) }"
      "out.push(w === f.contentWindow, w === frames[0], w === window[0], w.window === w, w.self === w, w.frames === w,"
      " w.parent === window, w.top === window, w.length, String(w.opener), typeof w.postMessage, typeof w.focus,"
      " typeof w.blur, typeof w.close, String(f.contentDocument), String(w));"
      "w.postMessage('hi', '*'); w.postMessage({n: 2}, {targetOrigin: 'http://other.test'});"
      "w.postMessage('elsewhere', 'http://example.org');"
      "document.getElementById('log').textContent = out.join(' ')");
  EXPECT_EQ(Log(),
            "SecurityError SecurityError SecurityError SecurityError SecurityError SecurityError SecurityError "
            "assigned true true true true true true true true 0 null function function function function null "
            "[object Object]");
  while (PAGE_SCRIPT_HOST::Of(guest)->host.DispatchPendingTasks()) {
  }
  EXPECT_EQ(RunIn(guest, "document.getElementById('out').textContent = got.join(' ')"),
            "hi@http://example.org [object Object]@http://example.org");
  // From inside, the holder is as distant.
  EXPECT_EQ(RunIn(guest, "var o = [String(frameElement), parent === top, parent.length, parent[0] === window];"
                         "try { parent.document; o.push('read') } catch (e) { o.push(e.name) }"
                         "document.getElementById('out').textContent = o.join(' ')"),
            "null true 1 true SecurityError");
}

// A message event's source is the sender's window as the receiver sees it:
// the frame's own window within one origin, its distant window across
// origins, the holder's window (or distant window) from inside a frame.
TEST_F(FramePages, AMessageEventNamesItsSendersWindow) {
  Load("<body><iframe id=f src=f.html></iframe><iframe id=g src='http://other.test/g.html'></iframe>"
       "<pre id=log></pre></body>");
  const char* listener =
      "<body><pre id=out></pre><script>var back = [];"
      "addEventListener('message', function (e) { back.push(e.data + ':' + (e.source === parent)) })</script></body>";
  PAGE* f = Guest(page.get(), E("f"), listener);
  PAGE* g = Guest(page.get(), E("g"), listener);
  ASSERT_TRUE(f && g);
  Run("var got = []; addEventListener('message', function (e) {"
      "  got.push(e.data + ':' + (e.source === document.getElementById(e.data).contentWindow)) });"
      "document.getElementById('f').contentWindow.postMessage('down', '*');"
      "document.getElementById('g').contentWindow.postMessage('down', '*');");
  RunIn(f, "parent.postMessage('f', '*')");
  RunIn(g, "parent.postMessage('g', '*')");
  for (PAGE* p : {page.get(), f, g})
    while (PAGE_SCRIPT_HOST::Of(p)->host.DispatchPendingTasks()) {
    }
  Run("document.getElementById('log').textContent = got.join(' ')");
  EXPECT_EQ(Log(), "f:true g:true");
  for (PAGE* p : {f, g}) EXPECT_EQ(RunIn(p, "document.getElementById('out').textContent = back.join()"), "down:true");
}

// The sender may go while its message waits: the message still arrives,
// with no source, and the event's own record reads nothing of the gone
// page.
TEST_F(FramePages, AMessageFromAPageThatWentHasNoSource) {
  Load("<body><iframe id=f src=f.html></iframe><iframe id=g src='http://other.test/g.html'></iframe>"
       "<pre id=log></pre></body>");
  PAGE* f = Guest(page.get(), E("f"), "<body></body>");
  PAGE* g = Guest(page.get(), E("g"), "<body></body>");
  ASSERT_TRUE(f && g);
  Run("var got = []; addEventListener('message', function (e) { got.push(e.data + ':' + String(e.source)) })");
  RunIn(f, "parent.postMessage('f', '*')");
  RunIn(g, "parent.postMessage('g', '*')");
  PAGE_SCRIPT_HOST::Of(f)->host.Free();
  PAGE_SCRIPT_HOST::Of(g)->host.Free();
  while (PAGE_SCRIPT_HOST::Of(page.get())->host.DispatchPendingTasks()) {
  }
  Run("document.getElementById('log').textContent = got.join(' ')");
  EXPECT_EQ(Log(), "f:null g:null");
}

TEST_F(FramePages, ADistantWindowForgetsAPageThatWent) {
  Load("<body><iframe id=f src='http://other.test/x.html'></iframe><pre id=log></pre></body>");
  PAGE* guest = Guest(page.get(), E("f"), "<body><iframe></iframe></body>");
  ASSERT_TRUE(guest);
  Run("var w = document.getElementById('f').contentWindow");
  PAGE_SCRIPT_HOST::Of(guest)->host.Free();
  Run("var out = [w.closed, w.length, String(w.parent)]; w.postMessage('late', '*'); w.focus(); w.close();"
      "try { w.document } catch (e) { out.push(e.name) }"
      "document.getElementById('log').textContent = out.join(' ')");
  EXPECT_EQ(Log(), "true 0 null SecurityError");
}

}  // namespace
