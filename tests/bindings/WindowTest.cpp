// The window's methods: timers, Base64, random values, dialogs through the
// page owner, events and messages, scrolling and the layer messages.
#include <gtest/gtest.h>

#include "WindowKit.h"
#include "sys/System.h"

namespace {

// Calls the window's methods from scripts and checks three things: what the script prints, what
// reached the page owner's hooks, and what happens once time or the task queue moves on. Nothing
// here waits in real time. Timers run when a test calls Advance, and messages and microtasks when
// it dispatches the pending tasks, so a check placed before that step proves that the work was
// deferred.
class Window : public ::testing::Test {
protected:
  WindowPage page;
  void SetUp() override {
    // The spaces around and inside the title are deliberate: the dialog tests expect it trimmed
    // and collapsed to "My page".
    ASSERT_TRUE(page.Load("<title> My   page </title><body><p id=p>x</p></body>"));
  }
};

TEST_F(Window, TimersPassAtMostSixteenArguments) {
  // Twenty arguments, 0 to 19, are given; the handler gets the first sixteen, so the last it sees
  // is 15.
  EXPECT_EQ(page.Run("var id = setTimeout(function() { console.log(arguments.length, arguments[15]); }, 10,"
                     " 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19); console.log(typeof id, id > 0)"),
            "number true");
  page.Advance(1000);
  // The page's console keeps the output of earlier scripts, hence the first line again.
  EXPECT_EQ(HeadlessUtf8(page.console.data(), long(page.console.size())), "number true\n16 15\n");
}

TEST_F(Window, StringHandlers) {
  // A handler text is compiled as a function body; a syntax error throws at the call.
  EXPECT_EQ(page.Run("setTimeout('console.log(\"ran\")', 0)"), "");
  page.Advance(1000);
  EXPECT_NE(HeadlessUtf8(page.console.data(), long(page.console.size())).find("ran"), std::string::npos);
  EXPECT_EQ(page.Run("try { setTimeout('a b c', 0); console.log('no') } catch (e) { console.log(e instanceof "
                     "SyntaxError) }"),
            "true");
  // Without a function or a text there is nothing to run, so no timer id is returned either.
  EXPECT_EQ(page.Run("console.log(setTimeout(), setTimeout(5), setInterval(null))"),
            "undefined undefined undefined");
}

TEST_F(Window, AnyStopFunctionCancelsAnyTimer) {
  page.Run("var n = 0; var i = setInterval(function() { n++ }, 60);"
           "var f = requestAnimationFrame(function() { n += 100 });"
           "var c = requestIdleCallback(function() { n += 1000 });");
  // In 130 ms the interval runs at 60 and 120, and the frame and the idle callback once each: 2 +
  // 100 + 1000 = 1102.
  page.Advance(130);
  EXPECT_EQ(page.Run("console.log(n); clearTimeout(i); cancelIdleCallback(f); clearInterval(c)"), "1102");
  // Were the interval still alive, another second would raise the number.
  page.Advance(1000);
  EXPECT_EQ(page.Run("console.log(n)"), "1102");
}

TEST_F(Window, AnimationFramesGetTheRequestTime) {
  WindowPage::Clock() = {System.startTime + 3, 2047};
  // The idle callback's argument is the window itself, whose timeRemaining() answers 0.
  page.Run("var times = []; requestAnimationFrame(function(t) { times.push(t) });"
           "requestIdleCallback(function(d) { times.push(d === window, d.timeRemaining()) })");
  // The clock moves on before the callbacks run, so that a result of 3001 can only be the time of
  // the request; the time of the run would give 9000.
  WindowPage::Clock() = {System.startTime + 9, 0};
  page.Advance(100);
  // 3 s and 2047 us: 3000 + (2047 >> 10).
  EXPECT_EQ(page.Run("console.log(times)"), "[3001,true,0]");
}

// A function that sets itself again is slowed past 100 runs, except an
// animation frame asking for the next: one frame per frame period.
TEST_F(Window, AnimationFramesRunEveryPeriodWhileTimeoutChainsAreSlowed) {
  // In 1000 steps the animation frame runs once per step of 50 ms. The timeout chain gets 250 runs
  // although its steps are four times as long, one run in four steps on average.
  struct {
    const char* again;
    long period;
    const char* runs;
  } cases[] = {
      {"requestAnimationFrame(f)", 50, "1000"},
      {"setTimeout(f, 0)", 200, "250"},
  };
  for (auto& c : cases) {
    WindowPage other;
    ASSERT_TRUE(other.Load("<p>x</p>"));
    other.Run(std::string("var n = 0; function f() { n++; ") + c.again + " } " + c.again);
    for (int i = 0; i < 1000; i++) other.Advance(c.period);
    EXPECT_EQ(other.Run("console.log(n)"), c.runs) << c.again;
  }
}

TEST_F(Window, Base64) {
  // Decoded text ends at its first zero byte: 'AGhp' holds 0, 'h', 'i' and gives nothing, and
  // 'aGkAaGk=' gives the "hi" before the zero. Blanks, line breaks and missing padding are
  // accepted by atob, and a number given to btoa yields undefined.
  struct {
    const char* script;
    const char* expected;
  } cases[] = {
      {"btoa('hello')", "aGVsbG8="},
      {"btoa('\\u0100')", "AA=="},  // the low byte only, no error
      {"btoa('')", ""},
      {"btoa('\\xff\\xfe')", "//4="},
      {"atob('aGVsbG8=')", "hello"},
      {"atob(' aGVs\\nbG8 ')", "hello"},
      {"atob('AGhp')", ""},  // the first byte is 0
      {"atob('aGkAaGk=')", "hi"},
      {"atob('//4=').charCodeAt(1)", "254"},
      {"typeof btoa(5)", "undefined"},
  };
  for (auto& c : cases)
    EXPECT_EQ(page.Run(std::string("console.log(") + c.script + ")"), c.expected) << c.script;
}

TEST_F(Window, RandomValues) {
  // Sixteen words of 32 bits are enough that random values will not all be zero by chance.
  EXPECT_EQ(page.Run("var a = new Uint32Array(16); console.log(getRandomValues(a) === a,"
                     " a.some(function(v) { return v !== 0 }))"),
            "true true");
  // 65536 bytes is the largest array accepted; one byte more throws.
  EXPECT_EQ(page.Run("console.log(crypto.getRandomValues(new Uint8Array(65536)).length)"), "65536");
  EXPECT_EQ(page.Run("try { getRandomValues(new Uint8Array(65537)) } catch (e) { console.log(e.name) }"),
            "QuotaExceededError");
  EXPECT_EQ(page.Run("try { getRandomValues(new Float64Array(2)) } catch (e) { console.log(e instanceof TypeError) }"),
            "true");
  EXPECT_EQ(page.Run("try { getRandomValues({length: 3}) } catch (e) { console.log(e instanceof TypeError) }"), "true");
  // A number is answered with null, while an object that is not an integer array throws.
  EXPECT_EQ(page.Run("console.log(getRandomValues(5))"), "null");
}

TEST_F(Window, ConfirmOnlyOnALoadedShownPage) {
  // Before the page has loaded, confirm answers false at once and the owner is never asked.
  page.state &= ~JS_PAGE_LOADED;
  EXPECT_EQ(page.Run("console.log(confirm('sure?'))"), "false");
  EXPECT_TRUE(page.dialogs.empty());
  page.state |= JS_PAGE_LOADED;
  // One answer for each of the two calls below: yes gives true, 0 gives false.
  page.dialogAnswers = {JS_ANSWER_YES, 0};
  EXPECT_EQ(page.Run("console.log(confirm('sure?'), confirm(5))"), "true false");
  ASSERT_EQ(page.dialogs.size(), 2u);
  EXPECT_EQ(page.dialogs[0].form, JS_FORM_QUESTION);
  EXPECT_EQ(page.dialogs[0].text, "My page\x0Bsure?");
  EXPECT_EQ(page.dialogs[0].placement, unsigned(JS_QUESTION_PLACEMENT));
  EXPECT_EQ(page.dialogs[0].code, JS_QUESTION_RESULT);
  // The literal is in two pieces because 5 is a hexadecimal digit and would otherwise become part
  // of the \x escape.
  EXPECT_EQ(page.dialogs[1].text, "My page\x0B" "5");
}

TEST_F(Window, AlertWaitsOutsideTheDeadline) {
  page.state &= ~JS_PAGE_SHOWN;
  EXPECT_EQ(page.Run("alert('hidden'); console.log('on')"), "on");
  EXPECT_TRUE(page.dialogs.empty());
  page.state |= JS_PAGE_SHOWN;
  // The user takes two minutes; the script goes on after the dialog.
  page.dialogWaitMs = 120000;
  // The hook moves the clock by 120000 ms inside alert. The loop then gives the script work to do
  // after the dialog, and reaching 'after' shows that the wait was not charged to it.
  EXPECT_EQ(page.Run("alert('hi'); for (var i = 0; i < 200000; i++); console.log('after')"), "after");
  ASSERT_EQ(page.dialogs.size(), 1u);
  EXPECT_EQ(page.dialogs[0].form, JS_FORM_NOTICE);
  EXPECT_EQ(page.dialogs[0].code, JS_NOTICE_RESULT);
  EXPECT_EQ(page.Run("console.log(typeof alert())"), "undefined");
  // The call without an argument showed no dialog, so the count stays at one.
  EXPECT_EQ(page.dialogs.size(), 1u);
}

TEST_F(Window, DispatchAndListeners) {
  EXPECT_EQ(page.Run("console.log(dispatchEvent({type: 'x'}))"), "true");
  // The null listener is ignored. The result is false because the listener cancelled a cancelable
  // event.
  EXPECT_EQ(page.Run("var seen = 0; addEventListener('ping', function(e) { seen++; e.preventDefault() });"
                     "addEventListener('ping', null);"
                     "console.log(dispatchEvent(new Event('ping', {cancelable: true})), seen)"),
            "false 1");
}

TEST_F(Window, MessagesArriveAtTheNextTask) {
  // The second message names a target origin other than the page's and is dropped, which leaves
  // two to arrive.
  page.Run("var got = []; onmessage = function(e) { got.push(e.data) };"
           "postMessage({a: [1, 2]}, '*'); postMessage(7, {targetOrigin: 'http://b.test'}); postMessage('s')");
  // A whole further script has run and still nothing has arrived; delivery waits for the dispatch
  // below.
  EXPECT_EQ(page.Run("console.log(got.length)"), "0");
  page.host.DispatchPendingTasks();
  EXPECT_EQ(page.Run("console.log(JSON.stringify(got))"), "[{\"a\":[1,2]},\"s\"]");
}

TEST_F(Window, ScrollingAndLayerMessages) {
  // (5, 7) plus (10, -2) makes (15, 5). The call with an object does not scroll, so two modes are
  // recorded and not three.
  page.Run("scrollTo(5, 7); scrollBy(10, -2); scrollTo({left: 1}); moveTo(1, 2)");
  EXPECT_EQ(page.scrollX, 15);
  EXPECT_EQ(page.scrollY, 5);
  EXPECT_EQ(page.scrollModes, (std::vector<unsigned>{JS_SCROLL_TO, JS_SCROLL_BY}));
  EXPECT_EQ(page.Run("console.log(scrollX, pageYOffset, innerWidth, outerHeight, screenX, screenY)"),
            "15 5 800 600 1 2");
  // focus and blur send the same message and differ in its word, which is 0 for blur.
  page.Run("focus(); blur(); close()");
  ASSERT_EQ(page.posts.size(), 3u);
  EXPECT_EQ(page.posts[0].message, unsigned(JS_VIEW_ATTENTION));
  EXPECT_EQ(page.posts[1].message, unsigned(JS_VIEW_ATTENTION));
  EXPECT_EQ(page.posts[1].word, 0);
  EXPECT_EQ(page.posts[2].message, unsigned(JS_VIEW_CLOSE_LAYER));
  // On a page that is not shown, scrolling and blur leave no trace with the owner.
  page.state &= ~JS_PAGE_SHOWN;
  page.Run("scrollTo(0, 0); blur()");
  EXPECT_EQ(page.scrollX, 15);
  EXPECT_EQ(page.posts.size(), 3u);
}

TEST_F(Window, SmallServices) {
  EXPECT_EQ(page.Run("console.log(timeRemaining(), JSON.stringify(structuredClone({a: [1, {b: 2}]})))"),
            "0 {\"a\":[1,{\"b\":2}]}");
  EXPECT_EQ(page.Run("var r; getUserMedia({}).catch(function(v) { r = v }); queueMicrotask(function() {"
                     " console.log('task', r) }); console.log('first')"),
            "first");
  page.host.DispatchPendingTasks();
  // The rejection's handler has run before the queued microtask, which therefore prints the value
  // false.
  EXPECT_NE(HeadlessUtf8(page.console.data(), long(page.console.size())).find("task false"), std::string::npos);
  EXPECT_EQ(page.Run("var s = getComputedStyle(document.getElementById('p'));"
                     "console.log(s instanceof CSSStyleDeclaration, getComputedStyle(5),"
                     " getSelection() !== getSelection())"),
            "true undefined true");
}

}  // namespace
