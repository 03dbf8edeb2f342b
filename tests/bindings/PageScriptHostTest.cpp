// Real pages running their scripts: a page parsed from HTML text whose
// inline, external, deferred and asynchronous scripts run through the page's
// own script host with the bindings' classes, in document order, and leave
// the page's tree changed; handlers, errors on the console, and a page freed
// while its script runs. Linked scripts come from the test's loader on the
// test clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bindings/PageScriptHost.h"
#include "core/Clock.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "host/ScriptConsole.h"
#include "host/WorkerPages.h"
#include "html/HtmlElement.h"

namespace {

std::string Utf8(const TEXT<char16_t>& t) {
  TEXT<char> out;
  if (t.count) UNCD::EncodeUtf8(t.data, int(t.count), out);
  return out.count ? std::string(out.data, size_t(out.count)) : std::string();
}

// The test's loader: documents by address, complete at once unless held.
struct LOADER {
  std::map<std::string, std::string> files;
  std::set<std::string> held;
  std::deque<std::unique_ptr<DCMT>> made;
  std::map<std::string, DCMT*> byAddress;
  std::map<std::string, int> fetches;
  std::vector<DCMT*> arrived;  // completed at fetch time: the page is told when it next runs
} Loader;

void Arrive(DCMT* d, const std::string& body) {
  d->AppendBytes(reinterpret_cast<const unsigned char*>(body.data()), long(body.size()));
  d->state = DocumentComplete;
}

DCMT* Load(NVGT*, WURI& address, unsigned format, unsigned fetchFlags, DCMT* parent, PAGE* page,
           HTML_ELMT* element, unsigned size, unsigned presentation) {
  Loader.made.emplace_back(new DCMT());
  DCMT* d = Loader.made.back().get();
  d->Configure(address, format, fetchFlags, parent, page, element, nullptr, size, presentation);
  d->state = DocumentRequested;
  std::string name = address.entry.LayData();
  Loader.byAddress[name] = d;
  ++Loader.fetches[name];
  auto file = Loader.files.find(name);
  if (file != Loader.files.end() && !Loader.held.count(name)) {
    Arrive(d, file->second);
    // As the navigator does when a reception ends.
    page->PostMessage(PAGE::MsgDocumentData, PBLC::ToMessageRing, long(reinterpret_cast<intptr_t>(d)), 0);
  }
  return d;
}

const PAGE_NAVIGATION LoaderNavigation = {Load, nullptr, nullptr};

// The script that every page here starts with: log(text) appends the text
// and a semicolon to the element "log".
const char* const LogScript =
    "<script>function log(s) { document.querySelector('#log').appendChild(document.createTextNode(s + ';')) }"
    "</script>";

// The text of an address as the page resolves it ("file:///a" names "file://localhost/a").
std::string Resolved(const char* address) {
  WURI u;
  u.Configure(address, nullptr, 0);
  return u.entry.LayData();
}

void Serve(const char* address, const char* body, bool held = false) {
  Loader.files[Resolved(address)] = body;
  if (held) Loader.held.insert(Resolved(address));
}

class PageScripts : public ::testing::Test {
protected:
  void SetUp() override {
    UseTestClock();
    Loader.files.clear();
    Loader.held.clear();
    Loader.byAddress.clear();
    Loader.fetches.clear();
    PageSettings = PAGE_SETTINGS();
    RegisterPageNavigation(&LoaderNavigation);
    RegisterPageScripts();
  }
  void TearDown() override {
    page.reset();
    document.reset();
    Loader.made.clear();
    MakePageScriptHost = nullptr;
    RegisterPageNavigation(nullptr);
  }
  void Make(const char* address) {
    page.reset();
    document.reset(new DCMT());
    WURI u;
    u.Configure(address, nullptr, 0);
    document->Configure(u, FormatHtml, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
    // Any non-null navigator: the loader never looks at it.
    document->navigator = reinterpret_cast<NVGT*>(&Loader);
    page.reset(new PAGE(*document));
  }
  void Open(const char* address = "file:///site/index.html") {
    Make(address);
    ASSERT_EQ(page->OpenSession(), 1);
  }
  void Feed(const std::string& bytes, bool last = true) {
    page->OnDataReady(document.get(), reinterpret_cast<const unsigned char*>(bytes.data()), long(bytes.size()),
                      last);
    page->DispatchEvents(0);
  }
  // A held document arrives and the page is told.
  void Release(const char* name) {
    std::string address = Resolved(name);
    DCMT* d = Loader.byAddress.at(address);
    Arrive(d, Loader.files.at(address));
    page->PostMessage(PAGE::MsgDocumentData, PBLC::ToMessageRing, long(reinterpret_cast<intptr_t>(d)), 0);
    page->DispatchEvents(0);
  }
  HTML_ELMT* ById(const char16_t* id) { return page->tree.FindElement(page->Atomize(TEXT<char16_t>(id))); }
  std::string TextOf(const char16_t* id) {
    HTML_ELMT* e = ById(id);
    if (!e) return "<none>";
    TEXT<char16_t> text;
    e->LayFullText(text, 0);
    // Text records come one a line.
    std::string s = Utf8(text);
    s.erase(std::remove(s.begin(), s.end(), '\n'), s.end());
    return s;
  }
  std::string BodyText() {
    TEXT<char16_t> text;
    page->tree.LayBasicNode(HTML_TAG_BODY)->LayFullText(text, 0);
    return Utf8(text);
  }
  std::string Log() { return TextOf(u"log"); }
  // The host with its machine made, as the page's first script makes it.
  VOZU& Host() {
    PAGE_SCRIPT_HOST::Of(page.get())->SetUp();
    return PAGE_SCRIPT_HOST::Of(page.get())->host;
  }

  std::unique_ptr<DCMT> document;
  std::unique_ptr<PAGE> page;
};

TEST_F(PageScripts, APageGetsItsOwnHostWithTheBindingsClasses) {
  Open();
  PAGE_SCRIPT_HOST* scripts = PAGE_SCRIPT_HOST::Of(page.get());
  ASSERT_NE(scripts, nullptr);
  EXPECT_EQ(page->Scripts(), scripts);
  // The machine is made when the first script comes, not before.
  EXPECT_FALSE(scripts->host.ready);
  EXPECT_EQ(scripts->host.machine, nullptr);
  EXPECT_NE(scripts->host.serial, 0u) << "listed from the start";
  EXPECT_EQ(scripts->LayAddress(), Resolved("file:///site/index.html"));
  Feed(std::string("<body><div id=log></div>") + LogScript +
       "<script>log(typeof Node); log(typeof Element); log(typeof Document); log(typeof Text);"
       "log(document instanceof Node); log(document.querySelector('#log') instanceof Element)</script></body>");
  EXPECT_EQ(Log(), "function;function;function;function;true;true;");
  EXPECT_TRUE(scripts->host.ready);
  EXPECT_EQ(scripts->host.rootNode, page->tree.root);
}

TEST_F(PageScripts, APageWithoutScriptsNeverMakesAMachine) {
  Open();
  Feed("<body onload=''><p id=log>text</p><noscript>n</noscript></body>");
  PAGE_SCRIPT_HOST* scripts = PAGE_SCRIPT_HOST::Of(page.get());
  // An inline handler is a script: it makes the machine.
  EXPECT_TRUE(scripts->host.ready);
  Open("file:///site/other.html");
  Feed("<body><p id=log>text</p></body>");
  scripts = PAGE_SCRIPT_HOST::Of(page.get());
  EXPECT_EQ(scripts->host.machine, nullptr);
  EXPECT_TRUE(page->flags & PAGE::Complete);
  EXPECT_EQ(Log(), "text");
  // A script given later (a script of another page reaching it) still runs.
  TEXT<char16_t> text(u"document.getElementById('log').textContent = 'ran'");
  EXPECT_NE(scripts->Evaluate(text, nullptr, 0), 0);
  EXPECT_TRUE(scripts->host.ready);
  EXPECT_EQ(Log(), "ran");
}

TEST_F(PageScripts, ScriptsRunInDocumentOrderAndChangeTheTree) {
  Serve("file:///site/ext.js", "log('external')");
  Serve("file:///site/d1.js", "log('defer1')");
  Serve("file:///site/d2.js", "log('defer2')");
  Serve("file:///site/as.js", "log('async')", true);
  Open();
  Feed(std::string("<body><div id=log></div>") + LogScript +
       "<script>log('inline1')</script>"
       "<script defer src=d1.js></script>"
       "<script async src=as.js></script>"
       "<script src=ext.js></script>"
       "<script defer src=d2.js></script>"
       "<script>log('inline2'); var p = document.createElement('p'); p.setAttribute('id', 'made');"
       "p.appendChild(document.createTextNode('made by script')); document.querySelector('body').appendChild(p)</script>"
       "</body>");
  EXPECT_EQ(Log(), "inline1;external;inline2;defer1;defer2;");
  EXPECT_EQ(TextOf(u"made"), "made by script");
  EXPECT_TRUE(page->flags & PAGE::Interactive);
  EXPECT_FALSE(page->flags & PAGE::Complete) << "the asynchronous script is still loading";
  Release("file:///site/as.js");
  EXPECT_EQ(Log(), "inline1;external;inline2;defer1;defer2;async;");
  EXPECT_TRUE(page->flags & PAGE::Complete);
  // Every script ran once and carries the applied mark.
  int scripts = 0;
  for (HTML_NODE* n = page->tree.root; n; n = n->LayNextNodeWithin(page->tree.root))
    if (n->IsElement() && n->AsElement()->tag == HTML_TAG_SCRIPT) {
      ++scripts;
      EXPECT_TRUE(n->AsElement()->state & PAGE_MARK_APPLIED);
    }
  EXPECT_EQ(scripts, 7);
}

TEST_F(PageScripts, ChangesAScriptMakesAreQueuedOnceAndAnAppendedScriptRunsOnce) {
  Open();
  Feed(std::string("<body><div id=log></div><div id=a>a</div>") + LogScript + "</body>");
  ASSERT_TRUE(page->flags & PAGE::Interactive);
  page->reflow = PAGE::RFLW{0, 0, 0, 0};
  TEXT<char16_t> loop(u"var a = document.getElementById('a');"
                      u"for (var i = 0; i < 1000; ++i) a.setAttribute('title', 't' + i);");
  page->ExecuteScript(loop, nullptr, nullptr, 0);
  EXPECT_EQ(page->mutationCount, 0u) << "drained after the script";
  EXPECT_EQ(page->reflow.restyled, 1u) << "one restyle for a thousand changes";
  TEXT<char16_t> append(u"var s = document.createElement('script'); s.appendChild(document.createTextNode(\"log('appended')\"));"
                        u"document.body.appendChild(s); s.setAttribute('data-x', '1');");
  page->ExecuteScript(append, nullptr, nullptr, 0);
  page->DispatchEvents(0);
  page->OnIdle(0);
  EXPECT_EQ(Log(), "appended;");
  TEXT<char16_t> again(u"document.querySelector('script:last-child').setAttribute('data-y', '2')");
  page->ExecuteScript(again, nullptr, nullptr, 0);
  page->OnIdle(0);
  EXPECT_EQ(Log(), "appended;") << "an attribute change does not run it again";
}

TEST_F(PageScripts, AScriptGivenItsTextBeforeItIsPlacedRunsOnce) {
  Open();
  Feed(std::string("<body><div id=log></div>") + LogScript + "</body>");
  TEXT<char16_t> append(u"var s = document.createElement('script'); s.textContent = \"log('text')\";"
                        u"document.body.appendChild(s);");
  page->ExecuteScript(append, nullptr, nullptr, 0);
  page->DispatchEvents(0);
  page->OnIdle(0);
  EXPECT_EQ(Log(), "text;");
}

TEST_F(PageScripts, DeferredScriptsKeepTheirOrderWhateverOrderTheyArriveIn) {
  Serve("file:///site/1.js", "log('one')", true);
  Serve("file:///site/2.js", "log('two')", true);
  Open();
  Feed(std::string("<body><div id=log></div>") + LogScript +
           "<script defer src=1.js></script><script defer src=2.js></script><script>log('inline')</script>",
       false);
  Release("file:///site/2.js");
  EXPECT_EQ(Log(), "inline;");
  Release("file:///site/1.js");
  EXPECT_EQ(Log(), "inline;one;two;");
  Feed("</body>");
  EXPECT_EQ(Log(), "inline;one;two;") << "no script runs twice";
  EXPECT_TRUE(page->flags & PAGE::Complete);
}

TEST_F(PageScripts, ModuleScriptsImportRelativeToTheirOwnAddress) {
  Serve("file:///site/lib/twice.js", "export function twice(x) { return x * 2 }");
  Serve("file:///site/lib/main.js", "import { twice } from './twice.js'; log('external ' + twice(2))");
  Open();
  Feed(std::string("<body onload=\"log('loaded')\"><div id=log></div>") + LogScript +
       "<script type=module>import { twice } from './lib/twice.js'; log('inline ' + twice(21))</script>"
       "<script type=module src=lib/main.js onload=\"log('main loaded')\"></script>"
       "<script type=module>import { nothing } from './missing.js'; log('never')</script>"
       "<script>log('classic')</script></body>");
  // Modules run after the classic scripts; a shared module is fetched once.
  EXPECT_EQ(Log(), "classic;inline 42;external 4;main loaded;loaded;");
  EXPECT_EQ(Loader.fetches[Resolved("file:///site/lib/twice.js")], 1);
  EXPECT_TRUE(page->flags & PAGE::Complete);
}

TEST_F(PageScripts, WrittenSourceFollowsItsScript) {
  Open();
  Feed(std::string("<body><div id=log></div>") + LogScript +
       "<script id=s>document.write('<p id=w>written</p>'); document.writeln('<b id=b>', 'two', '</b>')</script>"
       "<p id=after>after</p>"
       "<script>log(document.querySelector('#w').firstChild.data); log(document.querySelector('#b').firstChild.data)</script>"
       "</body>");
  HTML_ELMT* script = ById(u"s");
  HTML_ELMT* written = ById(u"w");
  ASSERT_TRUE(script && written && ById(u"b") && ById(u"after"));
  EXPECT_EQ(script->peer, written) << "the written element follows its script";
  EXPECT_EQ(written->peer, ById(u"b"));
  EXPECT_TRUE(written->state & PAGE_MARK_WRITTEN);
  EXPECT_FALSE(ById(u"after")->state & PAGE_MARK_WRITTEN);
  EXPECT_EQ(Log(), "written;two;") << "later scripts see the written elements";
}

TEST_F(PageScripts, WritingAfterTheLoadReplacesTheDocument) {
  Open();
  Feed("<body><p id=old>old</p><button id=go onclick=\"document.open(); document.write('<p id=new>new</p>');"
       "document.close()\">go</button></body>");
  ASSERT_TRUE(page->flags & PAGE::Complete);
  EXPECT_EQ(page->ExecuteHook(HTML_RGST::FindHook(u"ONCLICK"), ById(u"go"), nullptr, 0), 1);
  EXPECT_EQ(BodyText().find("old"), std::string::npos) << BodyText();
  EXPECT_NE(BodyText().find("new"), std::string::npos) << BodyText();
}

TEST_F(PageScripts, HandlersRunWhenThePageLoadsAndOnEvents) {
  Open();
  Feed(std::string("<body onload=\"log('load ' + event.type)\"><div id=log></div>") + LogScript +
       "<p id=p onclick=\"log('click ' + this.getAttribute('id')); return false\">x</p></body>");
  EXPECT_TRUE(page->flags & PAGE::Complete);
  EXPECT_EQ(Log(), "load load;");
  // A handler that returns false cancels the default action.
  EXPECT_EQ(page->ExecuteHook(HTML_RGST::FindHook(u"ONCLICK"), ById(u"p"), nullptr, 0), -1);
  EXPECT_EQ(Log(), "load load;click p;");
}

TEST_F(PageScripts, PromiseReactionsRunAfterTheScriptThatMadeThem) {
  Open();
  Feed(std::string("<body><div id=log></div>") + LogScript +
       "<script>Promise.resolve(1).then(function (v) { log('then ' + v) }); log('sync')</script>"
       "<script>log('next')</script></body>");
  EXPECT_EQ(Log(), "sync;then 1;next;");
}

TEST_F(PageScripts, AScriptErrorGoesToTheConsoleAndThePageFinishes) {
  CNSL_TEXT console;
  ShowScriptConsole(&console);
  Open();
  Feed(std::string("<body onload=\"log('loaded')\"><div id=log></div>") + LogScript +
       "<script>log('before')</script>"
       "<script>var = ;</script>"
       "<script>log('thrown'); throw new Error('at run time'); log('never')</script>"
       "<script>null.x</script>"
       "<script>try { null.y } catch (e) { log('caught') }</script>"
       "<script>document.body.addEventListener('x', function () { throw new RangeError('in listener') });"
       "document.body.dispatchEvent(new Event('x')); log('dispatched')</script>"
       "<script>setTimeout(function () { throw 'in timer' }, 0)</script>"
       "<script>log('after')</script></body>");
  AdvanceClock(1000);
  page->DispatchEvents(0);
  std::string text = Utf8(console.LayText());
  CloseScriptConsole(&console);
  EXPECT_EQ(Log(), "before;thrown;caught;dispatched;after;loaded;");
  EXPECT_TRUE(page->flags & PAGE::Complete);
  // The syntax error and each error no script caught, a line each written
  // with the page's address: the error's name, its message, the script it
  // came from and the line; what a script caught is not written.
  ASSERT_FALSE(text.empty());
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    EXPECT_EQ(text.compare(at, Resolved("file:///site/index.html").size() + 2, Resolved("file:///site/index.html") + ": "), 0) << text;
    lines.push_back(text.substr(at, text.find('\n', at) - at));
  }
  for (const char* uncaught : {"Uncaught SyntaxError: ", "Uncaught Error: at run time (in an inline script, line 1)",
                               "Uncaught TypeError: ",
                               "Uncaught RangeError: in listener", "Uncaught in timer"})
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(uncaught) != std::string::npos; }),
              1)
        << uncaught << ": " << text;
  EXPECT_EQ(text.find(".y"), std::string::npos) << text;
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find("Uncaught") != std::string::npos; }),
            5)
      << text;
}

// console.log writes to the script console whatever a page names log,
// error or info of its own.
TEST_F(PageScripts, APagesOwnLogLeavesTheConsoleWhole) {
  CNSL_TEXT console;
  ShowScriptConsole(&console);
  Open();
  Feed(std::string("<body><div id=log></div>") + LogScript +
       "<script>var info = 3; function error() { log('own error'); }"
       "console.log('one', 2); console.error('two'); console.info('three'); error()</script></body>");
  std::string text = Utf8(console.LayText());
  CloseScriptConsole(&console);
  EXPECT_EQ(Log(), "own error;");
  for (const char* written : {": \"one\"\n", ": 2\n", ": \"two\"\n", ": \"three\"\n"})
    EXPECT_NE(text.find(written), std::string::npos) << written << " in " << text;
}

// A worker of a real page: its script is fetched through the page's
// navigator, its mail wakes the page (which then delivers it), and its
// timers run on the program's clock.
TEST_F(PageScripts, AWorkerRunsBesideARealPage) {
  Serve("http://example.org/w.js",
        "postMessage('up'); setTimeout(function () { postMessage('late') }, 20);"
        "onmessage = function (e) { postMessage('echo ' + e.data) }");
  Open("http://example.org/index.html");
  Feed(std::string("<body><div id=log></div>") + LogScript +
       "<script>var w = new Worker('w.js'); w.onmessage = function (e) { log(e.data) }; w.postMessage('hi')</script>"
       "</body>");
  EXPECT_EQ(Loader.fetches[Resolved("http://example.org/w.js")], 1);
  ASSERT_TRUE(Host().workspaces.first);
  VOZU_WORKER_PAGE* worker = Host().workspaces.first->item->page;
  ASSERT_TRUE(worker);
  // The page hears only through its own messages: dispatching them delivers.
  auto until = [&](const std::string& log) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (Log() != log && std::chrono::steady_clock::now() < limit) page->DispatchEvents(0);
    return Log();
  };
  EXPECT_EQ(until("up;echo hi;"), "up;echo hi;");
  // The timer waits for the clock, however long the worker idles.
  worker->WaitIdle();
  page->DispatchEvents(0);
  EXPECT_EQ(Log(), "up;echo hi;");
  AdvanceClock(1000);
  EXPECT_EQ(until("up;echo hi;late;"), "up;echo hi;late;");
}

// The page's script host keeps the document each worker's script came
// from while the worker lives: the one its navigator fetched, arrived or
// not, in the order the workers were made; a terminated worker's is dropped.
TEST_F(PageScripts, EachLiveWorkerKeepsTheDocumentItsScriptCameFrom) {
  Serve("http://example.org/w.js", "onmessage = function (e) { postMessage(e.data) }");
  Serve("http://example.org/late.js", "postMessage('late')", true);
  Open("http://example.org/index.html");
  Feed(std::string("<body><div id=log></div>") + LogScript +
       "<script>var a = new Worker('w.js'); var b = new Worker('late.js')</script></body>");
  auto listed = [&] {
    LIST<DCMT*> out;
    page->Scripts()->ListWorkerDocuments(out);
    std::vector<DCMT*> documents;
    for (auto* n = out.first; n; n = n->next) documents.push_back(n->item);
    return documents;
  };
  DCMT* ready = Loader.byAddress.at(Resolved("http://example.org/w.js"));
  DCMT* held = Loader.byAddress.at(Resolved("http://example.org/late.js"));
  EXPECT_EQ(ready->state, DocumentComplete);
  EXPECT_NE(held->state, DocumentComplete);
  EXPECT_EQ(listed(), (std::vector<DCMT*>{ready, held}));
  TEXT<char16_t> end(u"a.terminate()");
  ASSERT_NE(Host().Evaluate(end, nullptr, 0), 0);
  EXPECT_EQ(listed(), (std::vector<DCMT*>{held}));
  Host().SettleWorkers();
}

// A page whose session closes holds its workers: their timers and the
// messages sent meanwhile wait, and run in their order when the kept page
// opens again.
TEST_F(PageScripts, AClosedSessionHoldsItsWorkersUntilItOpensAgain) {
  Serve("http://example.org/w.js",
        "setTimeout(function () { postMessage('t500') }, 500);"
        "setTimeout(function () { postMessage('t300') }, 300);"
        "onmessage = function (e) { postMessage('echo ' + e.data) }; postMessage('up')");
  Open("http://example.org/index.html");
  Feed(std::string("<body><div id=log></div>") + LogScript +
       "<script>var w = new Worker('w.js'); w.onmessage = function (e) { log(e.data) }</script></body>");
  ASSERT_TRUE(Host().workspaces.first);
  VOZU_WORKER_PAGE* worker = Host().workspaces.first->item->page;
  auto until = [&](const std::string& log) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (Log() != log && std::chrono::steady_clock::now() < limit) page->DispatchEvents(0);
    return Log();
  };
  ASSERT_EQ(until("up;"), "up;");
  page->CloseSession();
  EXPECT_TRUE(worker->IsHeld());
  AdvanceClock(1000);
  TEXT<char16_t> send(u"w.postMessage('a'); w.postMessage('b')");
  ASSERT_NE(Host().Evaluate(send, nullptr, 0), 0);
  Host().SettleWorkers();
  page->DispatchEvents(0);
  EXPECT_EQ(Log(), "up;") << "held: neither the due timers nor the messages ran";
  page->SetFlags(PBLC::KeptPublication);
  ASSERT_EQ(page->OpenSession(), 1);
  EXPECT_FALSE(worker->IsHeld());
  EXPECT_EQ(until("up;echo a;echo b;t300;t500;"), "up;echo a;echo b;t300;t500;");
}

TEST_F(PageScripts, AnEndlessScriptEndsAtItsDeadlineAndThePageGoesOn) {
  Open();
  // The machine reads the page's clock: each check moves it past the deadline.
  Feed(std::string("<body onload=\"log('loaded')\"><div id=log></div>") + LogScript + "<script>log('start')</script>",
       false);
  // The clock moves only while the endless script runs (the host names the
  // script element once the entry's deadline is set); the deadline ends it,
  // and the next script starts with a deadline of its own.
  auto endless = [this] {
    HTML_ELMT* script = Host().currentScript;
    ATOM* id = script ? script->slots.Lay(HTML_KEY_ID) : nullptr;
    return id && id->item == u"endless";
  };
  std::thread clock([&endless] {
    while (!endless()) std::this_thread::yield();
    while (endless()) AdvanceClock(1000);
  });
  Feed("<script id=endless>for (;;) {}</script><script>log('next')</script></body>");
  clock.join();
  EXPECT_EQ(Log(), "start;next;loaded;");
}

TEST_F(PageScripts, WithScriptsOffThePageHasNoMachineAndRunsNothing) {
  PageSettings.runScripts = false;
  Open();
  Feed("<body><div id=log>x</div><script>document.querySelector('#log').appendChild(document.createTextNode('ran'))"
       "</script></body>");
  EXPECT_EQ(Log(), "x");
  EXPECT_FALSE(Host().ready);
  EXPECT_TRUE(page->flags & PAGE::Complete);
}

TEST_F(PageScripts, ASameOriginFrameBorrowsItsParentsMachine) {
  Open("http://example.org/index.html");
  Feed("<body><iframe id=f></iframe></body>");
  DCMT frameDocument;
  WURI u;
  u.Configure("http://example.org/frame.html", nullptr, 0);
  frameDocument.Configure(u, FormatHtml, 0, document.get(), page.get(), ById(u"f"), nullptr, 0, 0);
  {
    PAGE frame(frameDocument);
    frame.depth = 1;
    ASSERT_EQ(frame.OpenSession(), 1);
    // The frame's first script makes its holder's machine first, and borrows it.
    EXPECT_EQ(PAGE_SCRIPT_HOST::Of(page.get())->host.machine, nullptr);
    ASSERT_EQ(PAGE_SCRIPT_HOST::Of(&frame)->SetUp(), 1);
    VOZU& inner = PAGE_SCRIPT_HOST::Of(&frame)->host;
    EXPECT_EQ(inner.owner, &Host());
    EXPECT_EQ(inner.machine, Host().machine);
    EXPECT_NE(inner.window, Host().window);
  }
  // The frame's page went; its parent's machine stays.
  EXPECT_NE(Host().machine, nullptr);
  EXPECT_TRUE(Host().ready);
  DCMT foreignDocument;
  u.Configure("http://other.example/frame.html", nullptr, 0);
  foreignDocument.Configure(u, FormatHtml, 0, document.get(), page.get(), ById(u"f"), nullptr, 0, 0);
  PAGE foreign(foreignDocument);
  foreign.depth = 1;
  ASSERT_EQ(foreign.OpenSession(), 1);
  ASSERT_EQ(PAGE_SCRIPT_HOST::Of(&foreign)->SetUp(), 1);
  VOZU& other = PAGE_SCRIPT_HOST::Of(&foreign)->host;
  EXPECT_EQ(other.owner, nullptr) << "another origin gets a machine of its own";
  EXPECT_NE(other.machine, Host().machine);
}

TEST_F(PageScripts, APageFreedWhileItsScriptRunsStopsTheScriptFirst) {
  Make("file:///site/index.html");
  page->SetFlags(PBLC::InputEnabled);
  page->Activate(0);
  std::string source = "<body><script>for (;;) {}</script><p>after</p></body>";
  page->OnDataReady(document.get(), reinterpret_cast<const unsigned char*>(source.data()), long(source.size()), 1);
  // The page's worker enters the endless script; the clock stands still.
  PAGE_SCRIPT_HOST* scripts = nullptr;
  while (!(scripts = PAGE_SCRIPT_HOST::Of(page.get())) || scripts->host.depth.load() == 0)
    std::this_thread::yield();
  page.reset();  // ASan reports any use of the freed page by its worker
  EXPECT_TRUE(document->IsInactive());
}

}  // namespace

// The console lines of a page's uncaught errors, in order, without the
// page's address before each.
std::vector<std::string> UncaughtLines(const std::string& text) {
  std::vector<std::string> lines;
  const std::string prefix = Resolved("file:///site/index.html") + ": ";
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    std::string line = text.substr(at, text.find('\n', at) - at);
    if (line.compare(0, prefix.size(), prefix) == 0) line.erase(0, prefix.size());
    if (line.compare(0, 9, "Uncaught ") == 0) lines.push_back(line);
  }
  return lines;
}

// Module scripts, inline, linked and imported, report what they throw with
// the script and line of the code that threw, as classic scripts do; a
// module that throws nothing writes nothing.
TEST_F(PageScripts, ModuleScriptsReportTheLineThatThrew) {
  Serve("file:///site/lib/bad.js", "export const a = 1;\n\nthrow new Error('in imported');\n");
  Serve("file:///site/lib/main.js", "log('main');\nfunction f() {\n  null.z;\n}\nf();\n");
  Serve("file:///site/lib/classic.js", "log('classic');\n\nnull.k;\n");
  CNSL_TEXT console;
  ShowScriptConsole(&console);
  Open();
  Feed(std::string("<body><div id=log></div>") + LogScript +
       "<script src=lib/classic.js></script>"
       "<script type=module>\nlog('inline');\nthrow new Error('inline module')</script>"
       "<script type=module src=lib/main.js></script>"
       "<script type=module>import { a } from './lib/bad.js';\nlog('never ' + a)</script>"
       "<script>try { null.q } catch (e) {}</script>"
       "<script type=module>\n\nlog('fine')</script></body>");
  AdvanceClock(1000);
  page->DispatchEvents(0);
  std::string text = Utf8(console.LayText());
  CloseScriptConsole(&console);
  EXPECT_EQ(Log(), "classic;inline;main;fine;");
  const std::vector<std::string> expected = {
      "Uncaught TypeError: cannot coerce null to object (in " + Resolved("file:///site/lib/classic.js") + ", line 3)",
      "Uncaught Error: inline module (in an inline script, line 3)",
      "Uncaught TypeError: cannot coerce null to object (in " + Resolved("file:///site/lib/main.js") + ", line 3)",
      "Uncaught Error: in imported (in " + Resolved("file:///site/lib/bad.js") + ", line 3)",
  };
  EXPECT_EQ(UncaughtLines(text), expected) << text;
}

// A promise rejected with no handler by the time the page's queued work ran
// out is written as a browser's console writes it, with the reason and the
// script and line that rejected it where known; a handler added by that
// work takes the report back, one added later (a timer) does not.
TEST_F(PageScripts, ARejectionNoHandlerTookIsReported) {
  CNSL_TEXT console;
  ShowScriptConsole(&console);
  Open();
  Feed(std::string("<body><div id=log></div>") + LogScript +
       "<script>\nPromise.reject(new Error('nobody'));\n</script>"
       "<script>var p = Promise.reject(42);\n"
       "Promise.resolve().then(function () {}).then(function () { p.catch(function (v) { log('late ' + v) }) })</script>"
       "<script>new Promise(function (resolve, reject) { reject(undefined) }).catch(function () { log('handled') });\n"
       "Promise.reject(7).then(function () {}, function (v) { log('second ' + v) })</script>"
       "<script>Promise.reject('text').then(function () {})</script>"
       "<script>async function f() {\n\n  throw new TypeError('in async') }\nf()</script>"
       "<script>var q = Promise.reject(new RangeError('timer')); setTimeout(function () { q.catch(function () { log('timer') }) }, 0)</script>"
       "<script>document.body.addEventListener('x', function () {\n Promise.reject(null) });\n"
       "document.body.dispatchEvent(new Event('x'))</script></body>");
  AdvanceClock(1000);
  page->DispatchEvents(0);
  std::string text = Utf8(console.LayText());
  CloseScriptConsole(&console);
  EXPECT_EQ(Log(), "handled;second 7;late 42;timer;");
  // Each when the work queued before it ran out.
  const std::vector<std::string> expected = {
      "Uncaught (in promise) Error: nobody (in an inline script, line 2)",
      "Uncaught (in promise) text",
      "Uncaught (in promise) TypeError: in async (in an inline script, line 3)",
      "Uncaught (in promise) RangeError: timer (in an inline script, line 1)",
      "Uncaught (in promise) null (in an inline script, line 2)",
  };
  std::vector<std::string> lines = UncaughtLines(text);
  EXPECT_EQ(lines, expected) << text;
}

// Work that never runs out does not hold a rejection's report for ever.
TEST_F(PageScripts, ARejectionIsReportedWhileQueuedWorkGoesOn) {
  CNSL_TEXT console;
  ShowScriptConsole(&console);
  Open();
  Feed(std::string("<body><div id=log></div>") + LogScript +
       "<script>var n = 0; function spin() { if (++n < 400) Promise.resolve().then(spin); else console.log('spun') }\n"
       "spin(); Promise.reject(new Error('busy'))</script></body>");
  // A round of the queued work at each state check of the page.
  for (int round = 0; round < 1000 && Host().tasks.first; round++) page->CheckPendingScripts(12);
  std::string text = Utf8(console.LayText());
  CloseScriptConsole(&console);
  size_t reported = text.find("Uncaught (in promise) Error: busy (in an inline script, line 2)");
  ASSERT_NE(reported, std::string::npos) << text;
  size_t spun = text.find("\"spun\"");
  ASSERT_NE(spun, std::string::npos) << text;
  EXPECT_LT(reported, spun) << text;
}
