// Machine creation, the entries and their run limits, the globals, and the
// machine's hooks, on the headless test page.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "HostKit.h"

namespace {

const char16_t* kPage = u"<p id=a>one</p><p id=b>two</p>";

TEST(ScriptHost, EvaluateBeforeReflectionRunsNothing) {
  TEST_PAGE page;
  ASSERT_TRUE(page.host.Configure(&page));
  TEXT<char16_t> text(u"log(1); 2");
  EXPECT_EQ(page.host.Evaluate(text, nullptr, 0), 0);
  EXPECT_EQ(Utf8Of(text), "log(1); 2");
}

TEST(ScriptHost, CompletionValuesReplaceTheTextOnlyForPrimitives) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  struct {
    const char* source;
    const char* expected;
  } cases[] = {
      {"1 + 1", "2"},
      {"0.5 * 3", "1.5"},
      {"'x' + 'y'", "xy"},
      {"3 > 2", "true"},
      {"({a: 1})", "({a: 1})"},  // an object leaves the text as it was
      {"[1, 2]", "[1, 2]"},
      {"undefined", "undefined"},
  };
  for (auto& c : cases) EXPECT_EQ(page.Run(c.source), c.expected) << c.source;
}

TEST(ScriptHost, GlobalsAreTheDocumentsObjects) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  EXPECT_EQ(page.Run("typeof window + ',' + typeof document + ',' + typeof navigator + ',' + typeof location"),
            "object,object,object,object");
  EXPECT_EQ(page.Run("document instanceof Document && document instanceof Node"), "true");
  EXPECT_EQ(page.Run("byId('a') instanceof Element && byId('a') instanceof Node"), "true");
  EXPECT_EQ(page.Run("byId('a') === byId('a') && byId('a') !== byId('b')"), "true");
  // The globals cannot be replaced or deleted.
  EXPECT_EQ(page.Run("try { document = 1 } catch (e) {} delete window.document; typeof document"), "object");
  // The root node's object is the document object.
  EXPECT_EQ(page.host.GrantReflection(page.tree.root), page.host.document);
}

TEST(ScriptHost, AThrowEndsOnlyItsEntry) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  EXPECT_EQ(page.Run("var kept = 5; throw new Error('x')"), "<failed>");
  EXPECT_EQ(page.Run("syntax error here ("), "<failed>");
  EXPECT_EQ(page.Run("kept * 2"), "10");
  EXPECT_EQ(page.host.busy, 0);
  EXPECT_EQ(page.host.depth.load(), 0);
}

TEST(ScriptHost, CallingANonFunctionNamesIt) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  EXPECT_EQ(page.Run("var m; try { document.nothing() } catch (e) { m = e.message } m"),
            "'nothing' is not a function");
}

// The run limits: the page's clock runs on while the script spins.
TEST(ScriptHost, EndlessLoopsEndAtTheDeadline) {
  const char* loops[] = {
      "while (1) {}",
      "for (;;) { try { while (1) {} } catch (e) {} }",
      "for (;;) { try { null.x } catch (e) {} }",
  };
  for (const char* loop : loops) {
    TEST_PAGE page;
    ASSERT_TRUE(page.Load(kPage));
    page.clockStep = 61000;  // past the deadline at the first reading after the entry
    EXPECT_EQ(page.Run(loop), "<failed>") << loop;
    page.clockStep = 0;
    EXPECT_EQ(page.Run("40 + 2"), "42") << loop;
  }
}

TEST(ScriptHost, ANestedEntryNeverExtendsTheOuterDeadline) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  // A listener that spins: each event it gets is a nested entry of the
  // script firing them; the whole run still ends.
  page.Run("listen(byId('a'), 'click', function () { while (1) {} })");
  page.clockStep = 1000;
  EXPECT_EQ(page.Run("for (;;) fire(byId('a'), 'click')"), "<failed>");
  page.clockStep = 0;
  EXPECT_EQ(page.Run("'alive'"), "alive");
}

TEST(ScriptHost, InterleavingLetsThePageDispatch) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  page.clockStep = 300;
  // The clock is read once per SX_CLOCK_EVENTS returns and backward branches.
  page.Run("function f() {} for (var i = 0; i < 400000; i++) f()", VOZU_QUICK_INTERLEAVE);
  EXPECT_GT(page.dispatches, 0);
}

TEST(ScriptHost, AFramePageBorrowsTheMachineOnlyWithinItsOrigin) {
  TEST_PAGE top;
  ASSERT_TRUE(top.Load(kPage));
  top.Run("var secret = 7");
  {
    TEST_PAGE frame;
    frame.parent = &top;
    frame.frameElement = top.ById("a");
    ASSERT_TRUE(frame.Load(u"<b id=x>in</b>"));
    EXPECT_EQ(frame.host.machine, top.host.machine);
    EXPECT_NE(frame.host.window, top.host.window);
    // Own globals, the owner's classes.
    EXPECT_EQ(frame.Run("typeof secret"), "undefined");
    EXPECT_EQ(frame.Run("document instanceof Document"), "true");
  }
  // The borrower is gone; the owner's machine still runs.
  EXPECT_EQ(top.Run("secret + 1"), "8");
  TEST_PAGE foreign;
  foreign.parent = &top;
  foreign.origin = "http://b.test";
  ASSERT_TRUE(foreign.Load(u"<b>x</b>"));
  EXPECT_NE(foreign.host.machine, top.host.machine);
}

TEST(ScriptHost, ABorrowerLosesTheMachineWhenTheOwnerGoes) {
  auto* top = new TEST_PAGE;
  ASSERT_TRUE(top->Load(kPage));
  TEST_PAGE frame;
  frame.parent = top;
  ASSERT_TRUE(frame.Load(u"<b id=x>x</b>"));
  frame.Run("listen(byId('x'), 'click', function () {})");
  ASSERT_NE(frame.ById("x")->reflection, nullptr);
  delete top;
  EXPECT_EQ(frame.host.machine, nullptr);
  EXPECT_EQ(frame.Run("1"), "<failed>");
  // Nothing of the gone machine stays in the frame's tree.
  EXPECT_EQ(frame.ById("x")->reflection, nullptr);
  EXPECT_EQ(frame.ById("x")->hooked, 0u);
}

// The bytes a machine holds in cells put in use and chunk blocks.
int64_t HeldBytes(const sxMachine* the) {
  int64_t bytes = int64_t(the->maximumHeapCount) * int64_t(sizeof(sxSlot));
  for (const sxBlock* block = the->firstBlock; block; block = block->next)
    bytes += (const uint8_t*)block->end - (const uint8_t*)(block + 1);
  return bytes;
}

// A page's machine starts small, and its heaps grow past their first sizes
// as its scripts need.
TEST(ScriptHost, APagesMachineStartsSmallAndGrowsAsItsScriptsNeed) {
  struct {
    const char* source;
    const char* expected;
  } cases[] = {
      {"var a = []; for (var i = 0; i < 100000; i++) a.push({ i: i }); a[99999].i + a.length", "199999"},
      {"var s = 'ab'; for (var i = 0; i < 21; i++) s += s; s.length + s.slice(-3)", "4194304bab"},
      {"var m = new Map(); for (var i = 0; i < 50000; i++) m.set('k' + i, [i]); m.get('k49999')[0]", "49999"},
  };
  for (auto& c : cases) {
    TEST_PAGE page;
    ASSERT_TRUE(page.Load(kPage));
    EXPECT_LT(HeldBytes(page.host.machine), int64_t(2) << 20) << "a new page's machine holds little";
    EXPECT_EQ(page.Run(c.source), c.expected) << c.source;
    EXPECT_EQ(page.Run("byId('a') instanceof Element"), "true") << c.source;
  }
}

// Pages made one after another take the heap blocks the ones before let go,
// and see nothing of them: no global, no byte past the cells in use.
TEST(ScriptHost, PagesMadeOneAfterAnotherReuseTheirMemoryAndSeeNothingOfTheLast) {
  std::set<const sxSlot*> seen;
  size_t most = 0;
  for (int i = 0; i < 24; i++) {
    TEST_PAGE page;
    ASSERT_TRUE(page.Load(kPage));
    sxMachine* the = page.host.machine;
    size_t blocks = 0;
    for (const sxSlot* heap = the->firstHeap; heap; heap = heap->next, blocks++) {
      seen.insert(heap);
      const uint8_t* end = (const uint8_t*)heap + SX_HEAP_BLOCK_BYTES;
      const uint8_t* at = (const uint8_t*)heap->value.words.w0;  // past the cells in use
      ASSERT_EQ(std::count(at, end, 0), end - at) << "page " << i << " finds its last machine's bytes";
    }
    most = std::max(most, blocks);
    EXPECT_EQ(page.Run("typeof leaked + ',' + ('leaked' in window)"), "undefined,false") << "page " << i;
    EXPECT_EQ(page.Run("var leaked = []; for (var k = 0; k < 3000; k++) leaked.push({ page: " + std::to_string(i) +
                       " }); leaked.length"),
              "3000");
  }
  EXPECT_LE(seen.size(), 2 * most) << "pages made one after another keep taking fresh blocks";
}

TEST(ScriptHost, EraseMakesTheHostNewAndDropsItsOrders) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  page.Run("setTimeout(function () { log('old') }, 0)");
  ASSERT_EQ(page.orders.size(), 1u);
  page.host.Erase();
  EXPECT_EQ(page.host.ready, 0);
  EXPECT_TRUE(page.orders.empty());
  ASSERT_TRUE(page.host.Configure(&page));
  ASSERT_TRUE(page.host.StartReflection(page.tree.root));
  EXPECT_EQ(page.Run("typeof setTimeout"), "undefined");
}

TEST(ScriptHost, FreeNeverDeletesTheMachineUnderARunningScript) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  page.Run("listen(byId('a'), 'click', function () { closePage(); var o = { made: [1, 2, 3] }; log(o.made.length) })");
  EVNT_TRCK track;
  track.target = page.ById("a");
  EXPECT_EQ(page.host.ExecuteHook(HTML_RGST::FindHook(u"ONCLICK"), track, VOZU_OUTER_ENTRY), 1);
  EXPECT_EQ(page.Joined(), "3");
  // Released once the entry ended; nothing runs any more.
  EXPECT_EQ(page.host.machine, nullptr);
  EXPECT_EQ(page.Run("1"), "<failed>");
}

TEST(ScriptHost, AnOwnerKeepsItsMachineWhileABorrowerRuns) {
  TEST_PAGE top;
  ASSERT_TRUE(top.Load(kPage));
  TEST_PAGE frame;
  frame.parent = &top;
  ASSERT_TRUE(frame.Load(u"<b id=x>in</b>"));
  // The frame's script frees the owner's host, then goes on in the machine.
  EXPECT_EQ(frame.Run("closeParent(); var list = []; for (var i = 0; i < 5000; i++) list.push({ i: i }); list.length"),
            "5000");
  EXPECT_EQ(top.host.machine, nullptr);
  EXPECT_EQ(frame.host.machine, nullptr);
  EXPECT_EQ(frame.Run("1"), "<failed>");
}

// What a script caught writes nothing; an error no script caught writes a
// line of its name and message; a syntax error the compiler's lines.
TEST(ScriptHost, DiagnosticsWriteSyntaxAndUncaughtErrors) {
  CNSL_TEXT console;
  ShowScriptConsole(&console);
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  page.Run("try { null.y } catch (e) {}");
  EXPECT_EQ(Utf8Of(console.LayText()), "");
  page.Run("throw new TypeError('at run time')");
  EXPECT_EQ(Utf8Of(console.LayText()), "http://a.test/page.html: Uncaught TypeError: at run time\n");
  console.Clear();
  page.Run("(function () { null.x })()");
  EXPECT_EQ(Utf8Of(console.LayText()).rfind("http://a.test/page.html: Uncaught TypeError: ", 0), 0u);
  console.Clear();
  page.Run("var = ;");
  std::string text = Utf8Of(console.LayText());
  CloseScriptConsole(&console);
  // One line per compiler error, each with the page's address.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1)
    EXPECT_EQ(text.compare(at, 25, "http://a.test/page.html: "), 0) << text;
}

// An uncaught error names the script and line of the code that threw: a
// function's own line, the caller's once a call has come back, a listener's
// own when a timer runs it; code run without a script element names none.
TEST(ScriptHost, UncaughtErrorsCarryTheirScriptAndLine) {
  CNSL_TEXT console;
  ShowScriptConsole(&console);
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(u"<body><script id=inline></script><script id=file src=\"lib/a.js\"></script></body>"));
  auto run = [&](const char* id, const char16_t* source) {
    TEXT<char16_t> text(source);
    console.Clear();
    page.host.Evaluate(text, page.ById(id), 0);
    return Utf8Of(console.LayText());
  };
  const std::string uncaught = "http://a.test/page.html: Uncaught TypeError: ";
  const struct {
    const char* script;
    const char16_t* source;
    const char* place;
  } cases[] = {
      {"inline", u"var a = 1;\nfunction f() {\n  null.x;\n}\nf();\n", " (in an inline script, line 3)\n"},
      {"file", u"function g() {\n  return 2;\n}\n\ng(); null.y;\n", " (in http://a.test/lib/a.js, line 5)\n"},
      {"file", u"try {\n  null.a;\n} catch (e) {}\nfunction h() {\n  return [1].map(function (v) {\n    return v;\n  });\n}\n"
               u"h(); h();\nundefined.b;", " (in http://a.test/lib/a.js, line 10)\n"},
  };
  for (const auto& c : cases) {
    std::string got = run(c.script, c.source);
    EXPECT_EQ(got.rfind(uncaught, 0), 0u) << got;
    EXPECT_EQ(got.substr(got.size() - std::min(got.size(), strlen(c.place))), c.place) << got;
  }
  // A timer's callback, and a body suspended at a yield that a timer's
  // callback resumes.
  const struct {
    const char16_t* source;
    const char* place;
  } timed[] = {
      {u"setTimeout(function () {\n\n  undefined.z;\n}, 0);", " (in http://a.test/lib/a.js, line 3)\n"},
      {u"function* g() {\n  yield 1; undefined.w;\n}\nvar it = g(); it.next();\nsetTimeout(function () {\n  it.next();\n}, 0);",
       " (in http://a.test/lib/a.js, line 2)\n"},
  };
  std::string got;
  for (const auto& c : timed) {
    EXPECT_EQ(run("file", c.source), "");
    console.Clear();
    page.Advance(1000);
    got = Utf8Of(console.LayText());
    EXPECT_EQ(got.rfind(uncaught, 0), 0u) << got;
    EXPECT_EQ(got.substr(got.size() - std::min(got.size(), strlen(c.place))), c.place) << got;
  }
  console.Clear();
  page.Run("null.q");
  got = Utf8Of(console.LayText());
  CloseScriptConsole(&console);
  EXPECT_EQ(got.rfind(uncaught, 0), 0u) << got;
  EXPECT_EQ(got.find("line"), std::string::npos) << got;
}

TEST(ScriptHost, ValueListsRoundTrip) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  const uint16_t values[] = {0, 1, 0x6152, 65535};
  sxSlot* array = page.host.AtomToObject(values, 4);
  ASSERT_NE(array, nullptr);
  POOL<unsigned short> pool;
  ASSERT_TRUE(page.host.ObjectToAtom(array, pool));
  ASSERT_EQ(pool.count, 4);
  for (int i = 0; i < 4; i++) EXPECT_EQ(pool.data[i], values[i]);
  fxReleaseObject(page.host.machine, array);
  // An ordinary array is refused.
  sxSlot* plain = fxMakeArrayObject(page.host.machine);
  EXPECT_FALSE(page.host.ObjectToAtom(plain, pool));
}

TEST(ScriptHost, AHeldHostAndItsPageGoOnlyOnceTheHolderLetsGo) {
  auto* page = new TEST_PAGE;
  ASSERT_TRUE(page->host.Configure(page));
  const uint64_t serial = page->host.serial;
  ASSERT_NE(serial, 0u);
  EXPECT_EQ(VOZU::HoldLive(0), nullptr);
  EXPECT_EQ(VOZU::HoldLive(VOZU::NextSerial()), nullptr) << "a serial no host has";
  VOZU* held = VOZU::HoldLive(serial);
  ASSERT_EQ(held, &page->host);
  std::atomic<bool> gone{false};
  std::thread closer([&] {
    delete page;
    gone = true;
  });
  // The page is freed on the other thread meanwhile: while held, the host
  // and its page stay whole (ASan reads these).
  EXPECT_EQ(std::string(held->page->LayOrigin()), "http://a.test");
  EXPECT_FALSE(gone.load());
  held->ReleaseHold();
  closer.join();
  EXPECT_TRUE(gone.load());
  EXPECT_EQ(VOZU::HoldLive(serial), nullptr) << "a host that went is not found again";
}

// A page's machine keeps its heap near what lives: a live set built up in
// many collections (800,000 cells, past the floor of marking in steps)
// leaves the heap about a quarter larger (the room the next marking needs at
// the page's rate), not half again or twice its size.
TEST(ScriptHost, ALargeLiveSetKeepsTheHeapNearIt) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  EXPECT_EQ(page.Run("var keep = []; for (var i = 0; i < 100000; i++) keep.push({a: [i, 2, 3], b: {c: i}}); keep.length"),
            "100000");
  sxMachine* the = page.host.machine;
  fxCollectGarbage(the);
  const double live = the->currentHeapCount, heap = double(the->maximumHeapCount) + the->heapDue;
  EXPECT_GT(live, 500000);
  EXPECT_LT(heap, 1.4 * live) << "live " << live << ", heap " << heap;
}

TEST(ScriptHost, AnAnnouncedHostKeepsItsSerialAndAWithdrawnOneIsNotHeld) {
  TEST_PAGE page;
  page.host.Announce(&page);
  const uint64_t serial = page.host.serial;
  VOZU* early = VOZU::HoldLive(serial);
  ASSERT_EQ(early, &page.host);
  EXPECT_EQ(early->listedPage, &page);
  early->ReleaseHold();
  ASSERT_TRUE(page.host.Configure(&page));
  EXPECT_EQ(page.host.serial, serial) << "Configure keeps the announced serial";
  page.host.Withdraw();
  EXPECT_EQ(VOZU::HoldLive(serial), nullptr);
  page.host.Erase();
  ASSERT_TRUE(page.host.Configure(&page));
  VOZU* held = VOZU::HoldLive(page.host.serial);
  EXPECT_EQ(held, &page.host);
  EXPECT_NE(page.host.serial, serial) << "a new serial, never the old one";
  if (held) held->ReleaseHold();
}

}  // namespace
