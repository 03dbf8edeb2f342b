// Workers: a same-origin script runs in a page of its own on its own thread;
// messages cross both ways as strings or JSON values; the worker's timers
// run on the page's clock; its errors reach the Worker object; terminating
// it, or the page going, ends a queued message or a running script and
// waits for the thread. The page's side waits for its workers with
// SettleWorkers, so nothing here depends on the machine's speed.
#include <gtest/gtest.h>

#include <thread>

#include "bindings/HeadlessPage.h"
#include "host/Channels.h"
#include "host/WorkerPages.h"

namespace {

// Starts real worker threads from page scripts and checks what comes back through the Worker
// objects. Most tests follow one pattern: run a script, let Settle wait for the workers and
// deliver their mail, then print what the handlers collected. Time is the page's own clock, which
// a test moves by hand before settling again. A worker stuck in an endless loop never becomes
// idle, so those tests wait for its first mail with AwaitMail and then end it.
class Workers : public ::testing::Test {
protected:
  HEADLESS_PAGE page;
  void SetUp() override {
    // The reply carries the type the worker saw, which tells a string such as "5" from a value
    // rebuilt from JSON.
    page.fixtures["http://a.test/echo.js"] =
        "onmessage = function (e) {"
        "  postMessage({kind: typeof e.data, data: e.data, origin: e.origin});"
        "};";
    ASSERT_TRUE(page.Load("<p>x</p>"));
  }
  // Lets the workers finish what they have, then delivers their messages
  // and runs what those queued, until nothing moves.
  std::string Settle() {
    // Marks where the console stands, so that the result holds just what was printed while
    // settling.
    size_t start = page.console.size();
    // One round may not be enough, because a delivered message can make a handler post again. The
    // limits on rounds and dispatches keep a page that always queues more from holding up the test
    // forever.
    for (int round = 0; round < 8; round++) {
      bool mail = page.host.SettleWorkers();
      // Both must be quiet: tasks may be waiting on the page even when no worker had mail.
      if (!mail && !page.host.tasksPending) break;
      for (int i = 0; i < 16 && page.host.tasksPending; i++) page.host.DispatchPendingTasks();
    }
    std::string out = HeadlessUtf8(page.console.data() + start, long(page.console.size() - start));
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  VOZU_WORKER_PAGE* FirstWorkerPage() {
    // Null without a worker, and also after the first one was terminated, when its record remains
    // but its page is gone.
    return page.host.workspaces.first ? page.host.workspaces.first->item->page : nullptr;
  }
  // Waits for the first mail of a worker that will not become idle.
  void AwaitMail() {
    while (!page.host.workerMail.load()) std::this_thread::yield();
  }
};

TEST_F(Workers, AScriptRunsOnItsOwnThreadAndAnswers) {
  // The counter is a global of the worker, and its rise from 1 to 2 shows that both messages met
  // the same running script.
  page.fixtures["http://a.test/sum.js"] =
      "var calls = 0;"
      "onmessage = function (e) { calls++; postMessage({sum: e.data.a + e.data.b, calls: calls}); };"
      "postMessage('ready');";
  // Both messages are posted right after the worker is made. They are held until its script has
  // run, so "ready" comes back before either sum.
  page.Run("var w = new Worker('sum.js'); var got = [];"
           "w.onmessage = function (e) { got.push(JSON.stringify(e.data)); if (e.detail !== w) got.push('detail?'); };"
           "w.postMessage({a: 1, b: 2}); w.postMessage({a: 40, b: 2});");
  // Nothing was printed, by the handlers or as an error.
  EXPECT_EQ(Settle(), "");
  EXPECT_EQ(page.Run("console.log(got.join(' '))"), "\"ready\" {\"sum\":3,\"calls\":1} {\"sum\":42,\"calls\":2}");
  VOZU_WORKER_PAGE* worker = FirstWorkerPage();
  ASSERT_TRUE(worker);
  // The worker has a thread and a script machine of its own, so it shares no script objects with
  // the page.
  EXPECT_NE(worker->host.runner.load(), std::this_thread::get_id());
  EXPECT_NE(worker->host.machine, page.host.machine);
  // The relative name was resolved against the page's address.
  EXPECT_STREQ(worker->LayAddress(), "http://a.test/sum.js");
}

TEST_F(Workers, ValuesCrossAsTheirStringsOrTheirJson) {
  page.Run("var w = new Worker('echo.js'); var got = [];"
           "w.onmessage = function (e) { got.push(JSON.stringify(e.data)); };");
  // Strings, numbers and null arrive as strings, so null becomes "null"; objects and arrays are
  // rebuilt from JSON. The escapes in the last row are how JSON.stringify prints these characters
  // here.
  struct ROW {
    const char* sent;
    const char* received;
  } rows[] = {
      {"'text'", "{\"kind\":\"string\",\"data\":\"text\",\"origin\":\"http://a.test\"}"},
      {"5", "{\"kind\":\"string\",\"data\":\"5\",\"origin\":\"http://a.test\"}"},
      {"null", "{\"kind\":\"string\",\"data\":\"null\",\"origin\":\"http://a.test\"}"},
      {"{a: [1, {b: 'c'}]}", "{\"kind\":\"object\",\"data\":{\"a\":[1,{\"b\":\"c\"}]},\"origin\":\"http://a.test\"}"},
      {"[1, 'x\\u00e9\\ud83d\\ude00']", "{\"kind\":\"object\",\"data\":[1,\"x\\u00E9\\uD83D\\uDE00\"],\"origin\":\"http://a.test\"}"},
  };
  for (const ROW& row : rows) {
    // One worker serves all rows, so the list is emptied before each.
    page.Run(std::string("got = []; w.postMessage(") + row.sent + ");");
    Settle();
    EXPECT_EQ(page.Run("console.log(got.join(' '))"), row.received) << row.sent;
  }
}

TEST_F(Workers, ListenersFollowTheirRules) {
  // Expected are the two listeners in the order they were added, then the handler set last. The
  // second assignment to onmessage replaces the first, and 'Message' with a capital is another
  // event type.
  EXPECT_EQ(page.Run("var w = new Worker('echo.js'); var seen = [];"
                     "w.addEventListener('message', function () { seen.push('first') });"
                     "w.addEventListener('message', function () { seen.push('second') });"
                     "w.addEventListener('Message', function () { seen.push('capital') });"
                     "w.onmessage = function () { seen.push('old') };"
                     "w.onmessage = function () { seen.push('new') };"
                     "console.log(typeof w.onmessage, w instanceof Worker, w instanceof SharedWorker);"),
            "function true false");
  page.Run("w.postMessage('a')");
  Settle();
  EXPECT_EQ(page.Run("console.log(seen.join())"), "first,second,new");
  // A dispatched click reaches no message listener; a message event does.
  EXPECT_EQ(page.Run("seen = []; w.dispatchEvent(new Event('click'));"
                     "w.dispatchEvent(new Event('message')); console.log(seen.join())"),
            "first,second,new");
  // Removing the function set through onmessage removes its record.
  EXPECT_EQ(page.Run("seen = []; var f = w.onmessage; w.removeEventListener('message', f);"
                     "w.dispatchEvent(new Event('message'));"
                     "console.log(seen.join(), typeof w.onmessage)"),
            "first,second undefined");
}

TEST_F(Workers, OnlyTheSameOriginMakesWorkers) {
  page.fixtures["http://a.test/sub/other.js"] = "postMessage(location.href)";
  // This script exists, so the null for it comes from the check of the origin and not from a
  // missing file.
  page.fixtures["http://b.test/echo.js"] = "postMessage('foreign')";
  // The second address differs from the page's origin by its port. A missing or numeric address
  // gives null too, and SharedWorker follows the same path as Worker.
  EXPECT_EQ(page.Run("var got = [];"
                     "var made = [new Worker('http://b.test/echo.js'), new Worker('HTTP://A.TEST:8080/echo.js'),"
                     "            new Worker(), new Worker(5), new Worker('/sub/other.js'),"
                     "            new SharedWorker('echo.js')];"
                     "made[4].onmessage = function (e) { got.push(e.data) };"
                     "console.log(made.map(function (w) { return w === null ? 'null' :"
                     "  w instanceof SharedWorker ? 'shared' : 'worker' }).join())"),
            "null,null,null,null,worker,shared");
  Settle();
  // Inside the worker, location is the address of its own script, not of the page.
  EXPECT_EQ(page.Run("console.log(got.join())"), "http://a.test/sub/other.js");
}

TEST_F(Workers, TimersRunOnThePagesClock) {
  // Due at 500 for the timeout, and at 200, 400 and 600 for the interval, which reports at its
  // third run.
  page.fixtures["http://a.test/later.js"] =
      "setTimeout(function () { postMessage('late') }, 500);"
      "var n = 0; var id = setInterval(function () { if (++n == 3) { clearInterval(id); postMessage('thrice') } }, 200);";
  page.Run("var w = new Worker('later.js'); var got = [];"
           "w.onmessage = function (e) { got.push(e.data) };");
  // Lets the worker set its timers while the clock still stands at the start, since they count
  // from the time they are set.
  Settle();
  EXPECT_EQ(page.Run("console.log(got.join())"), "");
  // One millisecond short: the interval has come due twice but reports nothing before its third
  // run.
  page.now += 499;
  Settle();
  EXPECT_EQ(page.Run("console.log(got.join())"), "");
  page.now += 1;
  Settle();
  EXPECT_EQ(page.Run("console.log(got.join()); got = []"), "late");
  // The clock is now 600 past the start, the interval's third run.
  page.now += 100;
  Settle();
  EXPECT_EQ(page.Run("console.log(got.join())"), "thrice");
}

// Suspended, a worker runs neither its due timers nor the messages sent to
// it; resumed, it runs the messages in the order sent, then the timers in
// the order they fell due.
TEST_F(Workers, SuspendHoldsTimersAndMessagesUntilResume) {
  // The longer timer is set first, so the order in the log tells the due time from the order of
  // creation.
  page.fixtures["http://a.test/held.js"] =
      "var log = [];"
      "setTimeout(function () { log.push('t300') }, 300);"
      "setTimeout(function () { log.push('t100') }, 100);"
      "onmessage = function (e) { log.push(e.data); if (e.data == 'report') postMessage(log.join()); };";
  page.Run("var w = new Worker('held.js'); var got = [];"
           "w.onmessage = function (e) { got.push(e.data) };");
  // The handler and both timers must exist before the worker is suspended.
  Settle();
  VOZU_WORKER_PAGE* worker = FirstWorkerPage();
  ASSERT_TRUE(worker);
  page.host.Suspend();
  EXPECT_TRUE(worker->IsHeld());
  // Both timers fall due while the worker is held.
  page.now += 500;
  page.Run("w.postMessage('a'); w.postMessage('report');");
  Settle();
  EXPECT_EQ(page.Run("console.log(got.join('|'))"), "");
  page.host.Resume();
  EXPECT_FALSE(worker->IsHeld());
  Settle();
  // The report was handled before either timer, although both were overdue when the worker
  // resumed.
  EXPECT_EQ(page.Run("console.log(got.join('|')); got = []"), "a,report");
  // A second report is needed to see the timers, which ran after the first one was sent.
  page.Run("w.postMessage('report');");
  Settle();
  EXPECT_EQ(page.Run("console.log(got.join('|'))"), "a,report,t100,t300,report");
}

TEST_F(Workers, ErrorsReachTheWorkerObject) {
  // The handler is set before the script throws, and it goes on serving messages after the error.
  page.fixtures["http://a.test/throws.js"] =
      "onmessage = function (e) { if (e.data == 'bad') null.x; postMessage('ok:' + e.data) };"
      "throw new Error('at start');";
  page.fixtures["http://a.test/syntax.js"] = "function (";
  // Three failures side by side: a script that throws, one that does not compile, and one that
  // cannot be found. The last gives a Worker object that never answers.
  page.Run("var seen = [];"
           "var w = new Worker('throws.js');"
           "w.onerror = function (e) { seen.push(e.type + ':' + /at start|null/.test(e.message)) };"
           "w.onmessage = function (e) { seen.push(e.data) };"
           "var s = new Worker('syntax.js'); s.onerror = function (e) { seen.push('syntax:' + e.type) };"
           "var m = new Worker('missing.js'); m.onmessage = function () { seen.push('never') };");
  Settle();
  // For 'bad' the access to null throws before the reply is posted, so that message yields an
  // error and no 'ok:bad'.
  page.Run("w.postMessage('bad'); w.postMessage('fine'); m.postMessage('x')");
  Settle();
  EXPECT_EQ(page.Run("console.log(seen.join())"), "error:true,syntax:error,error:true,ok:fine");
}

TEST_F(Workers, TerminatingDropsAQueuedMessage) {
  // It posts before it starts to spin, which gives the test a sign that the handler is running.
  page.fixtures["http://a.test/slow.js"] =
      "onmessage = function (e) { postMessage('started'); if (e.data == 'spin') for (;;) {} };";
  page.Run("var w = new Worker('slow.js'); var got = [];"
           "w.onmessage = function (e) { got.push(e.data) };");
  Settle();
  // The first message keeps the worker's thread; the second waits behind it.
  page.Run("w.postMessage('spin'); w.postMessage('queued');");
  // Settle would not do here, because it waits for the worker to become idle.
  AwaitMail();
  page.Run("w.terminate(); w.postMessage('after');");
  Settle();
  // Even the 'started' that was already in the mail is dropped. The Worker object itself keeps its
  // handler.
  EXPECT_EQ(page.Run("console.log(got.length, typeof w.onmessage)"), "0 function");
  // The worker's page is gone, but its record stays in the list and is marked as terminated.
  EXPECT_EQ(FirstWorkerPage(), nullptr);
  EXPECT_EQ(page.host.workspaces.first->item->state, VOZU_WORKER_TERMINATED);
}

TEST_F(Workers, TerminatingEndsAMessageBeingHandled) {
  page.fixtures["http://a.test/spin.js"] = "onmessage = function () { postMessage('in'); for (;;) {} };";
  page.Run("var w = new Worker('spin.js'); var got = [];"
           "w.onmessage = function (e) { got.push(e.data) };");
  Settle();
  page.Run("w.postMessage('go')");
  // Makes sure that terminate meets a handler in progress and not a message still in the queue.
  AwaitMail();
  page.Run("w.terminate()");
  EXPECT_EQ(page.Run("console.log(got.length)"), "0");
  // A second worker still runs beside the ended one.
  page.Run("var v = new Worker('echo.js'); v.onmessage = function (e) { got.push(e.data.data) }; v.postMessage('alive')");
  Settle();
  EXPECT_EQ(page.Run("console.log(got.join())"), "alive");
}

TEST(WorkerPages, AGoingPageEndsItsWorkers) {
  // Running, waiting on a timer, and with messages queued: the page's end
  // stops each and waits for its thread.
  auto page = std::make_unique<HEADLESS_PAGE>();
  // Held by a pointer so that the test can end the page at a chosen moment. This first worker
  // never finishes by itself.
  page->fixtures["http://a.test/spin.js"] = "onmessage = function () { postMessage('in'); for (;;) {} };";
  // The timer is far enough ahead that it is still waiting when the page goes.
  page->fixtures["http://a.test/idle.js"] = "setTimeout(function () {}, 100000);";
  ASSERT_TRUE(page->Load("<p>x</p>"));
  page->Run("var a = new Worker('spin.js'); var b = new Worker('idle.js'); var c = new Worker('idle.js');"
            "a.postMessage(1); for (var i = 0; i < 100; i++) c.postMessage(i);");
  while (!page->host.workerMail.load()) std::this_thread::yield();
  // None of the three has ended before the page does.
  EXPECT_EQ(page->host.workspaces.LayItemCount(), 3);
  // The check is that this returns at all: a thread that was not stopped would leave it waiting.
  page.reset();
}

TEST_F(Workers, BoundsHoldForWorkersAndQueues) {
  // Tries to post more messages in one go than the queue holds.
  page.fixtures["http://a.test/flood.js"] =
      "onmessage = function (e) { for (var i = 0; i < 3000; i++) postMessage(i) };";
  // Twenty are asked for; past the limit the constructor returns null.
  EXPECT_EQ(page.Run("var ws = []; for (var i = 0; i < 20; i++) ws.push(new Worker('echo.js'));"
                     "console.log(ws.filter(function (w) { return w !== null }).length)"),
            std::to_string(VOZU_WORKER_LIMIT));
  // Ended workers make room.
  EXPECT_EQ(page.Run("ws[0].terminate(); var f = new Worker('flood.js'); var n = 0;"
                     "f.onmessage = function () { n++ }; f.postMessage('go'); console.log(f !== null)"),
            "true");
  Settle();
  // Of the 3000 posts the page receives as many as the queue takes, and the rest are lost without
  // an error.
  EXPECT_EQ(page.Run("console.log(n)"), std::to_string(VOZU_WORKER_QUEUE_LIMIT));
}

TEST(WorkerPages, TheInboxRefusesPastItsLimit) {
  HEADLESS_PAGE creator;
  ASSERT_TRUE(creator.Load("<p>x</p>"));
  // Declared before the worker, which is given its address, so that it is destroyed after it.
  std::atomic<int> mail(0);
  // An endless script, so that Stop has to interrupt it.
  TEXT<char16_t> source(u"for (;;) {}");
  VOZU_WORKER_PAGE worker(&creator, &mail, "http://a.test/w.js", "http://a.test", source);
  TEXT<char16_t> data(u"m");
  int taken = 0;
  // The worker has not been started, so nothing empties the inbox meanwhile and exactly the last
  // ten posts are refused.
  for (int i = 0; i < VOZU_WORKER_QUEUE_LIMIT + 10; i++) taken += worker.Post(data, 0) ? 1 : 0;
  EXPECT_EQ(taken, VOZU_WORKER_QUEUE_LIMIT);
  ASSERT_TRUE(worker.Start());
  // When this returns, the thread has ended, and a later Post is refused although the inbox might
  // have room.
  worker.Stop();
  EXPECT_TRUE(worker.HasEnded());
  EXPECT_FALSE(worker.Post(data, 0));
}

}  // namespace
