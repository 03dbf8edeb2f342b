/*
 * Answers the global functions that a page's script calls, and the window actions that other code
 * asks for by page. A call finds its node, host and page from `this`, or from the running host
 * when there is no node, then checks its arguments and acts through the host or through the table
 * of window hooks. One table serves the whole program and must be registered before pages run.
 * Actions such as alert, moveTo and close first test the page's state bits, which come through the
 * same table. A failed check ends many calls quietly, without an error.
 */
#include "bindings/WindowClass.h"

#include <sys/random.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>

#include "ArrayBuffer.h"
#include "JSONText.h"
#include "TypedArray.h"
#include "bindings/BindingConventions.h"
#include "bindings/CharacterDataClass.h"
#include "bindings/EventTargets.h"
#include "bindings/MediaQueryClass.h"
#include "bindings/NodeEvents.h"
#include "bindings/Ranges.h"
#include "bindings/RequestClass.h"
#include "bindings/StyleDeclarations.h"
#include "bindings/ScriptNavigation.h"
#include "core/Signature.h"
#include "host/Channels.h"
#include "host/HostEntry.h"
#include "html/HtmlElement.h"
#include "html/HtmlNode.h"
#include "html/HtmlRegistry.h"
#include "sys/System.h"

namespace {

// The default clock, put in wherever a hook table brings none. Callers can therefore use the now
// hook without testing it for null.
void SystemNow(long& seconds, long& micros) {
  timeval now;
  gettimeofday(&now, nullptr);
  seconds = long(now.tv_sec);
  micros = long(now.tv_usec);
}

// Every member is null, so copying this table gives back the answers of a page without a window.
const JS_WINDOW_HOOKS NoWindow = {};

// The page of the call: that of the node behind `this`, or of the window.
VOZU_PAGE* PageOf(sxMachine* the, HTML_NODE*& node, VOZU*& host) {
  // A call made on another page's window acts on that page, because the node behind `this` leads
  // to its own host. Without a node the machine's host stands in. Callers must be ready for a null
  // page.
  node = JsThisNode(the);
  host = node ? JsHostOf(the, node) : VOZU::Of(the);
  return host ? host->page : nullptr;
}

VOZU_PAGE* PageOf(sxMachine* the) {
  HTML_NODE* node;
  VOZU* host;
  return PageOf(the, node, host);
}

// After a false answer x and y are unfit for use: with fewer than two arguments they are not
// written, and otherwise at least one is JS_NO_INTEGER.
bool TwoIntegers(sxMachine* the, int32_t& x, int32_t& y) {
  if (fxArgCount(the) < 2) return false;
  x = JsIntegerOf(JsArg(the, 0));
  y = JsIntegerOf(JsArg(the, 1));
  return x != JS_NO_INTEGER && y != JS_NO_INTEGER;
}

// ---- windows and focus ----------------------------------------------------------------------

void JsGlobalOpen(sxMachine* the) {
  HTML_NODE* node;
  VOZU* host;
  VOZU_PAGE* page = PageOf(the, node, host);
  if (!page) return;
  // A missing, non-text or over-long argument is loaded as an empty text, so the calls below get a
  // string rather than null data.
  TEXT<char16_t> texts[3];
  for (int i = 0; i < 3; i++) {
    const sxUnit* units;
    int32_t length;
    if (JsTextOf(JsArg(the, i), units, length) && length <= JS_TEXT_LIMIT) texts[i].Load(units, length);
    if (!texts[i].data) texts[i].Load(u"", 0);
  }
  VOZU* running = VOZU::Of(the);
  if (!running) running = host;
  // The third text is passed as null when fewer than three arguments were given, which keeps an
  // absent one apart from an empty one. A serial of 0, or the host's own serial, ends the call
  // below without a result, as there is no other window to hand out.
  uint64_t serial =
      JsOpenDocument(running, page, texts[0], texts[1].data, fxArgCount(the) > 2 ? texts[2].data : nullptr);
  if (JsOpenFollowedHook) JsOpenFollowedHook();
  // The new page runs on its own thread with its own machine, and its
  // window may close it any time: it is held while the channel to it opens,
  // and its window is then reached through the channel, as a proxy.
  if (!serial || !host || serial == host->serial) return;
  // Stays null if the new page is already gone, is not listed, or is this page; open() then
  // returns null. OpenChannel has to run between HoldLive and ReleaseHold, because the page may
  // close at any moment outside them.
  VOZU_CNCT* client = nullptr;
  if (VOZU* opened = VOZU::HoldLive(serial)) {
    if (opened->listedPage && opened->listedPage != page) client = host->OpenChannel(opened->listedPage, -1);
    opened->ReleaseHold();
  }
  sxSlot* proxy = client ? host->GrantStranger(client, 0, 0) : nullptr;
  if (proxy)
    JsReturnObject(the, proxy);
  else
    JsReturnNull(the);
}

void JsGlobalClose(sxMachine* the) { JsCloseWindow(PageOf(the)); }

void JsGlobalFocus(sxMachine* the) { JsFocusWindow(PageOf(the)); }

void JsGlobalBlur(sxMachine* the) { JsBlurWindow(PageOf(the)); }

// ---- timers and tasks -----------------------------------------------------------------------

void StartTimer(sxMachine* the, int kind) {
  // setTimeout and setInterval both come through here and differ in kind alone. An object is taken
  // as the handler as it stands, and a text is compiled into one.
  int32_t count = fxArgCount(the);
  if (count < 1) return;
  HTML_NODE* node;
  VOZU* host;
  if (!PageOf(the, node, host)) return;
  sxSlot* handler = JsObjectOf(JsArg(the, 0));
  const sxUnit* units;
  int32_t length;
  if (!handler && JsTextOf(JsArg(the, 0), units, length)) {
    // Leaves room for the wrapper, which adds 14 units: 12 before the text and 2 after it.
    if (length > JS_TEXT_LIMIT - 16) return;
    {
      // The text becomes the body of a function expression, so the 7 units of alert() give 21.
      // Another count means that an append failed, and a cut-off source must not be compiled. The
      // buffer's life ends with this block, before fxJump leaves the function.
      TEXT<char16_t> text(u"(function(){");
      text.Append(units, length);
      text.Append(u"})");
      if (text.count != length + 14) return;
      handler = fxCompileFunction(the, text.data, int32_t(text.count));
    }
    // The compiler's error is pending: it goes to the caller.
    if (!handler) fxJump(the);
  }
  if (!handler) return;
  // What follows the handler and the delay is passed to the handler: setTimeout(f, 10, a, b) has
  // count 4, so extra is 2. Arguments past JS_TIMER_ARGUMENTS are dropped, which keeps the loop
  // inside the fixed array.
  int32_t extra = count > 2 ? count - 2 : 0;
  if (extra > JS_TIMER_ARGUMENTS) extra = JS_TIMER_ARGUMENTS;
  sxSlot arguments[JS_TIMER_ARGUMENTS];
  for (int32_t i = 0; i < extra; i++) arguments[i] = *JsArg(the, i + 2);
  int32_t delay = count > 1 ? JsIntegerOf(JsArg(the, 1)) : 0;
  // A delay that is no integer or is negative counts as 0, like a missing one.
  if (delay == JS_NO_INTEGER || delay < 0) delay = 0;
  uint32_t id = host->SetTimer(handler, extra, extra ? arguments : nullptr, delay, kind, the->global);
  if (id) JsReturnInteger(the, int32_t(id));
}

void JsGlobalTimeout(sxMachine* the) { StartTimer(the, VOZU_TIMER_TIMEOUT); }
void JsGlobalInterval(sxMachine* the) { StartTimer(the, VOZU_TIMER_INTERVAL); }

// One function stops timeouts, intervals, frame callbacks and idle callbacks, since their ids all
// come from SetTimer. An id that is no integer is ignored.
void JsGlobalStopTimer(sxMachine* the) {
  int32_t id = fxArgCount(the) ? JsIntegerOf(JsArg(the, 0)) : JS_NO_INTEGER;
  HTML_NODE* node;
  VOZU* host;
  if (id == JS_NO_INTEGER || !PageOf(the, node, host)) return;
  host->CancelTimer(uint32_t(id));
}

// Serves requestAnimationFrame and requestIdleCallback as a frame timer with delay 0 and one
// argument: the time for the first, the deadline object for the second. Unlike StartTimer it
// compiles no text, so a callback that is not an object sets nothing.
void FrameTimer(sxMachine* the, sxSlot* argument) {
  HTML_NODE* node;
  VOZU* host;
  sxSlot* callback = JsObjectOf(JsArg(the, 0));
  if (!callback || !PageOf(the, node, host)) return;
  uint32_t id = host->SetTimer(callback, 1, argument, 0, VOZU_TIMER_FRAME, the->global);
  if (id) JsReturnInteger(the, int32_t(id));
}

void JsGlobalAnimate(sxMachine* the) {
  long seconds, micros;
  JsWindowHooks().now(seconds, micros);
  sxSlot time = {};
  // The time counts from System.startTime: seconds times 1000 plus the microseconds divided by
  // 1024. That second part is at most 976, for 999999, so the value does not step back when a new
  // second begins.
  fxInteger(the, &time, int32_t((seconds - System.startTime) * 1000 + (micros >> 10)));
  FrameTimer(the, &time);
}

void JsGlobalCallback(sxMachine* the) {
  // Called without an object, the window serves as the deadline.
  sxSlot deadline = {};
  sxSlot* self = JsThis(the);
  fxReference(the, &deadline, self ? self : the->global);
  FrameTimer(the, &deadline);
}

// As the window stands in for the deadline, this is the timeRemaining() an idle callback finds on
// its argument. It reports that no time is left.
void JsGlobalTimeLeft(sxMachine* the) { JsReturnNumber(the, 0); }

void JsGlobalMicrotask(sxMachine* the) {
  sxSlot* callback = JsObjectOf(JsArg(the, 0));
  VOZU* host = VOZU::Of(the);
  // Anything that cannot be called is dropped here without an error, before it reaches the task
  // queue.
  if (callback && JsIsCallable(callback) && host) host->AddPendingTask(callback, nullptr, nullptr, 0);
}

// ---- messages and requests ------------------------------------------------------------------

void JsGlobalPostMessage(sxMachine* the) {
  HTML_NODE* node;
  VOZU* host;
  // The host found here is the receiver, the window postMessage was called on. It need not be the
  // one whose script is running.
  if (PageOf(the, node, host)) JsPostMessage(the, host);
}

}  // namespace

// Turns the message into text, reads the target origin and sends both. An object travels as JSON
// and is marked with VOZU_MESSAGE_JSON, so the receiver can tell it from plain text. Other values
// travel in their string form: the number 5 goes out as the text 5.
void JsPostMessage(sxMachine* the, VOZU* host) {
  if (fxArgCount(the) < 1 || !host) return;
  sxSlot* message = JsArg(the, 0);
  TEXT<char16_t> text;
  unsigned flags = 0;
  const sxUnit* units;
  int32_t length;
  if (JsObjectOf(message)) {
    // The serializer gets a copy of the slot, so the argument itself is not the one it works on.
    sxSlot copy = *message;
    sxSlot* json = fxJSONSerialize(the, &copy, SX_JSON_PLACEHOLDER_FLAG);
    if (json && JsTextOf(json, units, length) && length <= JS_TEXT_LIMIT) text.Load(units, length);
    flags = VOZU_MESSAGE_JSON;
  } else {
    fxToString(the, message);
    if (JsTextOf(message, units, length) && length <= JS_TEXT_LIMIT) text.Load(units, length);
  }
  TEXT<char16_t> origin;
  sxSlot* second = JsArg(the, 1);
  // The options are this machine's object, whatever host the message is for.
  VOZU* running = VOZU::Of(the);
  // The second argument is either an options object with a targetOrigin or the origin as a text.
  // When neither gives a text within the limit, origin stays unloaded.
  if (sxSlot* options = JsObjectOf(second)) {
    sxSlot* wanted = fxGetProperty(the, options, JS_ID("targetOrigin"), -1, SX_ANY);
    if (JsTextOf(wanted, units, length) && length <= JS_TEXT_LIMIT) origin.Load(units, length);
  } else if (JsTextOf(second, units, length) && length <= JS_TEXT_LIMIT) {
    origin.Load(units, length);
  }
  // A worker's window posts to the page that made the worker.
  if (host->LayWorkerPage())
    host->SendRemoteMessage(text, nullptr, nullptr, nullptr, nullptr, flags | VOZU_MESSAGE_FROM_WORKER);
  else
    (running ? running : host)->SendRemoteMessage(text, host, nullptr, nullptr, origin.data, flags);
}

namespace {

// ---- style, media and selection ------------------------------------------------------------

// ---- random values, cloning, promises -------------------------------------------------------

bool IsIntegerArray(sxMachine* the, sxSlot* array) {
  // Tells the element type by the start of the constructor's name: Float64Array and BigInt64Array
  // are refused, Uint8Array and Int32Array pass. An array without a dispatch row or a name is
  // refused too.
  const sxTypeDispatch* row = fxTypedArrayRow(array);
  const sxUnit* name = row ? fxName(the, row->constructorID) : nullptr;
  if (!name) return false;
  return fxstrncmp(name, u"Float", 5) != 0 && fxstrncmp(name, u"Big", 3) != 0;
}

void JsGlobalRandomValues(sxMachine* the) {
  sxSlot* array = JsObjectOf(JsArg(the, 0));
  if (!array) {
    JsReturnNull(the);
    return;
  }
  // The throw does not return, so the lines below can rely on a typed array that has a dispatch
  // row.
  if (!fxIsTypedArray(the, array) || !IsIntegerArray(the, array))
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "getRandomValues: not an integer array");
  int32_t available = 0;
  uint8_t* data = fxTypedArrayData(array, &available);
  const sxTypeDispatch* row = fxTypedArrayRow(array);
  // The limit is in bytes, not elements: 16384 elements of 4 bytes make 65536 and pass, while one
  // more makes 65540 and throws.
  long bytes = long(available) * row->size;
  if (bytes > JS_RANDOM_LIMIT)
    JsThrowNamed(the, SX_ERROR_GENERAL, "QuotaExceededError", "getRandomValues: more than 65536 bytes");
  long filled = 0;
  // getrandom may deliver fewer bytes than asked for, so the loop goes on where the last call
  // stopped and repeats a call that a signal broke off. An array without data is returned
  // unchanged.
  while (data && filled < bytes) {
    ssize_t got = getrandom(data + filled, size_t(bytes - filled), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) fxThrowMessage(the, nullptr, 0, SX_ERROR_GENERAL, "getRandomValues: no random bytes");
    filled += got;
  }
  JsReturnObject(the, array);
}

void JsGlobalCloneToken(sxMachine* the) {
  if (fxArgCount(the) < 1) return;
  sxSlot* options = JsObjectOf(JsArg(the, 1)) ? JsArg(the, 1) : nullptr;
  sxSlot* copy = fxCloneArgument(the, JsArg(the, 0), options);
  if (copy) *JsResult(the) = *copy;
}

void JsGlobalMediaAccess(sxMachine* the) {
  JsReturnRefusal(the);
}

// ---- Base64 ------------------------------------------------------------------------------

void JsGlobalEncodeBase64(sxMachine* the) {
  const sxUnit* units;
  int32_t length;
  if (!JsTextOf(JsArg(the, 0), units, length)) return;
  TEXT<unsigned char> bytes;
  if (length && !bytes.Allocate(length, 0)) return;
  // The low byte of each unit is what gets encoded, so U+00E9 goes in as E9.
  for (int32_t i = 0; i < length; i++) bytes.data[i] = (unsigned char)(units[i] & 0xFF);
  TEXT<char> encoded;
  long n = EncodeBase64(bytes.data, length, encoded);
  // An encoder error, or no output for a non-empty input, gives an empty text.
  if (n < 0 || (length && n == 0)) {
    JsReturnEmptyText(the);
    return;
  }
  TEXT<char16_t> text;
  if (n && !text.Allocate(n, 0)) return;
  for (long i = 0; i < n; i++) text.data[i] = char16_t((unsigned char)encoded.data[i]);
  JsReturnText(the, text.data, int32_t(n));
}

void JsGlobalDecodeBase64(sxMachine* the) {
  const sxUnit* units;
  int32_t length;
  if (!JsTextOf(JsArg(the, 0), units, length)) return;
  TEXT<char> low;
  if (length && !low.Allocate(length, 0)) return;
  for (int32_t i = 0; i < length; i++) low.data[i] = char(units[i] & 0xFF);
  TEXT<unsigned char> bytes;
  long n = DecodeBase64(low.data, length, bytes);
  // The result ends at the first zero byte: the bytes 41 00 42 give the text A. A negative count
  // from a failed decode leaves end at 0, which gives an empty text.
  long end = 0;
  while (end < n && bytes.data[end]) end++;
  TEXT<char16_t> text;
  if (end && !text.Allocate(end, 0)) return;
  for (long i = 0; i < end; i++) text.data[i] = char16_t(bytes.data[i]);
  JsReturnText(the, end ? text.data : u"", int32_t(end));
}

// ---- moving and scrolling -----------------------------------------------------------------

void JsGlobalMove(sxMachine* the) {
  VOZU_PAGE* page = PageOf(the);
  int32_t x, y;
  // The order of the tests matters: a hidden page leaves before its arguments are converted, and x
  // and y are used once TwoIntegers has accepted them.
  if (!(JsPageState(page) & JS_PAGE_SHOWN) || !TwoIntegers(the, x, y) || !JsWindowHooks().move) return;
  JsWindowHooks().move(page, x, y);
}

void JsGlobalScrollTo(sxMachine* the) {
  VOZU_PAGE* page = PageOf(the);
  int32_t x, y;
  if (!(JsPageState(page) & JS_PAGE_SHOWN) || !TwoIntegers(the, x, y) || !JsWindowHooks().scroll) return;
  JsWindowHooks().scroll(page, x, y, JS_SCROLL_TO);
}

void JsGlobalScrollBy(sxMachine* the) {
  VOZU_PAGE* page = PageOf(the);
  int32_t dx, dy;
  // The position starts at 0, 0, so without a viewport hook the distances count from the
  // document's start. With the view at y 300, scrollBy(0, 50) asks for y 350.
  long x = 0, y = 0, width, height;
  if (!(JsPageState(page) & JS_PAGE_SHOWN) || !TwoIntegers(the, dx, dy) || !JsWindowHooks().scroll) return;
  if (JsWindowHooks().viewport) JsWindowHooks().viewport(page, x, y, width, height);
  JsWindowHooks().scroll(page, x + dx, y + dy, JS_SCROLL_BY);
}

// ---- dialogs ------------------------------------------------------------------------------

// The dialog text: the page's title, U+000B, the message.
bool DialogText(sxMachine* the, TEXT<char16_t>& text) {
  sxSlot* message = JsArg(the, 0);
  fxToString(the, message);
  const sxUnit* units;
  int32_t length;
  if (!JsTextOf(message, units, length) || length > JS_TEXT_LIMIT) return false;
  VOZU* host = VOZU::Of(the);
  // The title is that of the page whose script is running, even when the dialog was asked of
  // another page's window.
  if (host && host->rootNode) JsDocumentTitle(host->rootNode, text);
  text.Append(int(JS_DIALOG_CAPTION_END));
  text.Append(TEXT<char16_t>(units, length));
  return text.data != nullptr;
}

// Runs a dialog with the run deadline held: the wait for the user does
// not count against the script's time.
int RunDialog(sxMachine* the, VOZU_PAGE* page, int form, const TEXT<char16_t>& text, unsigned placement, int code) {
  // A dialog open from second 100 to second 130 moves both the deadline and interleaveTime on by
  // 30. If the clock was set back meanwhile, the difference is not positive and neither is
  // touched.
  time_t before = VozuMachineSeconds(the);
  int answer = JsWindowHooks().dialog(page, form, text.data, text.count, placement, code);
  time_t waited = VozuMachineSeconds(the) - before;
  if (waited > 0) {
    the->deadline += waited;
    the->interleaveTime += waited;
  }
  return answer;
}

void JsGlobalAlert(sxMachine* the) {
  if (fxArgCount(the) < 1) return;
  TEXT<char16_t> text;
  VOZU_PAGE* page = PageOf(the);
  if (!DialogText(the, text)) return;
  // Read after the text is made, because converting the message can run the script's own toString,
  // and that may change the page's state.
  unsigned state = JsPageState(page);
  if ((state & (JS_PAGE_SHOWN | JS_PAGE_VIEWED)) != (JS_PAGE_SHOWN | JS_PAGE_VIEWED) || !JsWindowHooks().dialog)
    return;
  RunDialog(the, page, JS_FORM_NOTICE, text, JS_NOTICE_PLACEMENT, JS_NOTICE_RESULT);
}

void JsGlobalConfirm(sxMachine* the) {
  // Set first, so that an early return answers false.
  JsReturnBoolean(the, false);
  if (fxArgCount(the) < 1) return;
  TEXT<char16_t> text;
  VOZU_PAGE* page = PageOf(the);
  if (!DialogText(the, text)) return;
  JsReturnBoolean(the, false);
  // A question also needs the loaded bit, which alert does not ask for.
  const unsigned needed = JS_PAGE_SHOWN | JS_PAGE_LOADED | JS_PAGE_VIEWED;
  if ((JsPageState(page) & needed) != needed || !JsWindowHooks().dialog) return;
  int answer = RunDialog(the, page, JS_FORM_QUESTION, text, JS_QUESTION_PLACEMENT, JS_QUESTION_RESULT);
  // The sign is tested before the bit: -1 reports that no dialog could be shown, and it has
  // JS_ANSWER_YES set like every other bit.
  JsReturnBoolean(the, answer > 0 && (answer & JS_ANSWER_YES));
}

void JsGlobalLog(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  if (!host) return;
  // Arguments are reported one by one, so log(a, b) makes two reports. The console names share
  // this function, and the level is not passed on.
  for (int32_t i = 0; i < fxArgCount(the); i++) host->Report(nullptr, JsArg(the, i));
}

// The table is static because the class record keeps the pointer returned here. The row of zeros
// marks its end and has to stay last.
const sxBuilder* GlobalMethods() {
  static const sxBuilder rows[] = {
      {JS_ID("open"), 3, JsGlobalOpen},
      {JS_ID("close"), 0, JsGlobalClose},
      {JS_ID("focus"), 0, JsGlobalFocus},
      {JS_ID("blur"), 0, JsGlobalBlur},
      {JS_ID("addEventListener"), 3, JsGlobalAddListener},
      {JS_ID("removeEventListener"), 3, JsGlobalRemoveListener},
      {JS_ID("dispatchEvent"), 1, JsGlobalDispatchEvent},
      {JS_ID("setTimeout"), 2, JsGlobalTimeout},
      {JS_ID("clearTimeout"), 1, JsGlobalStopTimer},
      {JS_ID("setInterval"), 2, JsGlobalInterval},
      {JS_ID("clearInterval"), 1, JsGlobalStopTimer},
      {JS_ID("requestAnimationFrame"), 1, JsGlobalAnimate},
      {JS_ID("cancelAnimationFrame"), 1, JsGlobalStopTimer},
      {JS_ID("requestIdleCallback"), 1, JsGlobalCallback},
      {JS_ID("cancelIdleCallback"), 1, JsGlobalStopTimer},
      {JS_ID("queueMicrotask"), 1, JsGlobalMicrotask},
      {JS_ID("timeRemaining"), 0, JsGlobalTimeLeft},
      {JS_ID("postMessage"), 2, JsGlobalPostMessage},
      {JS_ID("fetch"), 2, JsGlobalFetch},
      {JS_ID("getComputedStyle"), 2, JsGlobalElementStyle},
      {JS_ID("matchMedia"), 1, JsMatchMedia},
      {JS_ID("getSelection"), 0, JsGlobalGetSelection},
      {JS_ID("getRandomValues"), 1, JsGlobalRandomValues},
      {JS_ID("structuredClone"), 2, JsGlobalCloneToken},
      {JS_ID("getUserMedia"), 1, JsGlobalMediaAccess},
      {JS_ID("btoa"), 1, JsGlobalEncodeBase64},
      {JS_ID("atob"), 1, JsGlobalDecodeBase64},
      {JS_ID("moveTo"), 2, JsGlobalMove},
      {JS_ID("scrollTo"), 2, JsGlobalScrollTo},
      {JS_ID("scrollBy"), 2, JsGlobalScrollBy},
      {JS_ID("alert"), 1, JsGlobalAlert},
      {JS_ID("confirm"), 1, JsGlobalConfirm},
      {JS_ID("reportError"), 1, JsGlobalLog},
      {JS_ID("log"), 1, JsGlobalLog},
      {JS_ID("debug"), 1, JsGlobalLog},
      {JS_ID("info"), 1, JsGlobalLog},
      {JS_ID("warn"), 1, JsGlobalLog},
      {JS_ID("error"), 1, JsGlobalLog},
      {0, 0, nullptr},
  };
  return rows;
}

}  // namespace

// The table in use, completed with the system clock when it has none;
// written only at registration, which happens before pages run.
static JS_WINDOW_HOOKS ActiveHooks = [] {
  JS_WINDOW_HOOKS hooks = NoWindow;
  hooks.now = SystemNow;
  return hooks;
}();

void RegisterWindowHooks(const JS_WINDOW_HOOKS* hooks) {
  // The table is copied, so the caller's own need not outlive this call. Null goes back to the
  // table without a window, and the clock is then put in again.
  ActiveHooks = hooks ? *hooks : NoWindow;
  if (!ActiveHooks.now) ActiveHooks.now = SystemNow;
}

const JS_WINDOW_HOOKS& JsWindowHooks() { return ActiveHooks; }

// A null page or a missing hook gives 0, which makes every test for a set bit fail. Callers can
// thus ask before they check the page.
unsigned JsPageState(VOZU_PAGE* page) {
  return page && JsWindowHooks().state ? JsWindowHooks().state(page) : 0;
}

void JsCloseWindow(VOZU_PAGE* page) {
  // A framed page is not closed by its script; this holds for a page with no frame element that is
  // shown in a view.
  if (!page || page->LayFrameElement() || !(JsPageState(page) & JS_PAGE_VIEWED) || !JsWindowHooks().post) return;
  JsWindowHooks().post(page, JS_VIEW_CLOSE_LAYER, 1, nullptr, 0);
}

void JsFocusWindow(VOZU_PAGE* page) {
  unsigned state = JsPageState(page);
  if (!page || !(state & JS_PAGE_SHOWN)) return;
  if ((state & JS_PAGE_VIEWED) && JsWindowHooks().post) JsWindowHooks().post(page, JS_VIEW_ATTENTION, 1, nullptr, 0);
  // A framed page focuses its frame element in the parent page.
  HTML_NODE* frame = page->LayFrameElement();
  VOZU* parent = page->LayRequestingHost();
  // The focus goes through the parent page's hook, since the frame element belongs to the parent's
  // document.
  if (frame && frame->IsElement() && parent && parent->page && JsWindowHooks().focalize)
    JsWindowHooks().focalize(parent->page, frame->AsElement());
}

void JsBlurWindow(VOZU_PAGE* page) {
  unsigned state = JsPageState(page);
  // All three bits are required, so a page that does not hold the focus cannot take it from
  // another. The message is the one JsFocusWindow posts, with word 0 in place of 1.
  if (!page || (state & (JS_PAGE_SHOWN | JS_PAGE_FOCUSED | JS_PAGE_VIEWED)) !=
                   (JS_PAGE_SHOWN | JS_PAGE_FOCUSED | JS_PAGE_VIEWED))
    return;
  if (JsWindowHooks().post) JsWindowHooks().post(page, JS_VIEW_ATTENTION, 0, nullptr, 0);
}

void JsDocumentTitle(HTML_NODE* root, TEXT<char16_t>& title) {
  // Loaded at once, so that a document without a title element gives an empty text and not null
  // data.
  title.Load(u"", 0);
  HTML_ELMT* element = root ? root->FindDescendant(HTML_TAG_TITLE) : nullptr;
  if (!element) return;
  TEXT<char16_t> raw;
  // Reads the text nodes directly below the title element; text nested deeper is not collected.
  for (HTML_NODE* child = element->LayFirstBranch(); child; child = child->LayNextPeer())
    if (child->IsRecord()) raw.Append(static_cast<HTML_TEXT*>(child)->text);
  // White space runs become one space, none at either end.
  bool space = false;
  for (long i = 0; i < raw.count; i++) {
    char16_t c = raw.data[i];
    if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f') {
      // A run is remembered, not written, and only once the title has begun. The space is added in
      // front of the next character, so a run at the end is lost: two spaces, A, a newline, a
      // space, B and a space give A B.
      space = title.count > 0;
      continue;
    }
    if (space) title.Append(int(u' '));
    space = false;
    title.Append(int(c));
  }
}

// Joins the method table above with the property hooks and the instance test, which are defined in
// WindowProperties.cpp. A plain global read that no method answers is left to the get hook.
const sxClassRecord _JsGlobalClass = {
    VOZU_CLASS_WINDOW, VozuNameID(u"Window"), nullptr, GlobalMethods(), nullptr, nullptr, JsGlobalGetProperty,
    JsGlobalSetProperty, nullptr, JsGlobalResolveSpecies, JsEmptyConstructor, 0,
};
