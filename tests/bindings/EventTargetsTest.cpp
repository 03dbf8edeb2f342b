// The value rules every host function reads its frame by, the listeners of
// objects that are not nodes, and Event objects, all through scripts run in
// the headless page.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <string>

#include "bindings/BindingConventions.h"
#include "bindings/EventTargets.h"
#include "bindings/HeadlessPage.h"

namespace {

// integers(...): logs each argument by the integer rule, "none" for no integer.
void LogIntegers(sxMachine* the) {
  // The line is collected first and written to the console once, so each call logs exactly one
  // line, even an empty one.
  std::string line;
  // The loop runs to the count the call passed, so integers() logs an empty line rather than
  // "none"; LogRules below does the opposite and reads a fixed number of places.
  for (int32_t i = 0; i < fxArgCount(the); i++) {
    // The rule reports failure inside its own int32_t result, so an argument equal to
    // JS_NO_INTEGER could not be told from a refused one. IntegerRule expects "none" for
    // -2147483648, while 2147483647 passes.
    int32_t value = JsIntegerOf(JsArg(the, i));
    line += (i ? " " : "") + (value == JS_NO_INTEGER ? std::string("none") : std::to_string(value));
  }
  HEADLESS_PAGE::Of(the)->console += HeadlessUtf16(line) + u"\n";
}

// texts(...): logs the argument kinds the text and boolean rules accept.
void LogRules(sxMachine* the) {
  std::string line;
  // Always three places, whatever the call passed, so that rules('x') shows what JsArg gives
  // beyond the last argument: a null cell, logged as "absent".
  for (int32_t i = 0; i < 3; i++) {
    const sxUnit* units;
    int32_t length;
    sxSlot* cell = JsArg(the, i);
    line += (i ? " " : "");
    // The order of the tests matters to the coverage: a null cell goes through the text rule and
    // the boolean rule before it is recognised as absent, so both must refuse null without reading
    // it. JsBooleanOf answers below 0 for a value that is no boolean, which leaves 0 and 1 for
    // false and true.
    if (JsTextOf(cell, units, length))
      line += "text:" + HeadlessUtf8(units, length);
    else if (JsBooleanOf(cell) >= 0)
      line += "bool:" + std::to_string(JsBooleanOf(cell));
    else if (!cell)
      line += "absent";
    else
      line += "other";
  }
  HEADLESS_PAGE::Of(the)->console += HeadlessUtf16(line) + u"\n";
}

// A page with a script constructor Target, whose instances are plain objects and not nodes. Their
// prototype holds the three host functions under the usual method names, so the tests reach them
// as methods with the target as this. Globals a script declares stay for the later Run calls on
// the same page.
class EventPage : public HEADLESS_PAGE {
public:
  EventPage() {
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed load
    // is reported and construction goes on.
    EXPECT_TRUE(Load("<p id=a>x</p>"));
    AddGlobalFunction(u"integers", LogIntegers, 3);
    AddGlobalFunction(u"rules", LogRules, 3);
    AddGlobalFunction(u"targetAdd", JsAddEventHandler, 3);
    AddGlobalFunction(u"targetRemove", JsRemoveEventHandler, 3);
    AddGlobalFunction(u"targetDispatch", JsDispatchEvent, 1);
    // This has to follow the AddGlobalFunction calls, because the object literal reads targetAdd,
    // targetRemove and targetDispatch as globals the moment it runs.
    Run("function Target() {} Target.prototype = { addEventListener: targetAdd, "
        "removeEventListener: targetRemove, dispatchEvent: targetDispatch };");
  }
};

// Only number values count as integers, and nothing is converted to one: '3', true and null all
// give "none". Fractions are cut toward zero, so 3.9 gives 3 and -3.9 gives -3.
TEST(BindingConventions, IntegerRule) {
  EventPage page;
  EXPECT_EQ(page.Run("integers(3, 3.9, -3.9)"), "3 3 -3");
  // 2147483648 is one more than an int32_t holds; it has to be refused, not wrapped to a negative
  // number.
  EXPECT_EQ(page.Run("integers(NaN, Infinity, 2147483648)"), "none none none");
  EXPECT_EQ(page.Run("integers('3', -2147483648, 2147483647)"), "none none 2147483647");
  EXPECT_EQ(page.Run("integers(-2147483648.5, true, null)"), "none none none");
  // An absent argument is not there at all: the count is what the call passed.
  EXPECT_EQ(page.Run("integers()"), "");
  EXPECT_EQ(page.Run("integers(7)"), "7");
}

TEST(BindingConventions, ArgumentsAreReadInOrder) {
  EventPage page;
  EXPECT_EQ(page.Run("integers(1, 2, 3)"), "1 2 3");
  EXPECT_EQ(page.Run("rules('a', true, 1)"), "text:a bool:1 other");
  // A String object is not a string value, so it logs "other". The empty string is still text, of
  // length 0, and logs "text:" with nothing after it, which keeps it apart from an absent
  // argument.
  EXPECT_EQ(page.Run("rules(false, new String('s'), '')"), "bool:0 other text:");
  EXPECT_EQ(page.Run("rules('x')"), "text:x absent absent");
}

// The onping property is called before the listeners, even though it is set after the listener was
// added. Its false ends the dispatch there, so ran holds only the handler's entry, and the same
// false becomes the result of dispatchEvent.
TEST(EventTargets, HandlerReturningFalseStopsEverything) {
  EventPage page;
  EXPECT_EQ(page.Run("var t = new Target(); var ran = [];"
                     "t.addEventListener('ping', function () { ran.push('listener') });"
                     "t.onping = function (e) { ran.push('handler ' + e.type); return false };"
                     "var r = t.dispatchEvent(new Event('ping'));"
                     "console.log(JSON.stringify([r, ran]))"),
            "[false,[\"handler ping\"]]");
}

// The result starts as true and is replaced by what each successful call returns. With one
// listener returning 5 and a second throwing, the 5 stays.
TEST(EventTargets, ResultIsTheLastCallsValue) {
  EventPage page;
  struct {
    const char* setup;
    const char* expected;
  } cases[] = {
      {"", "true"},                                                          // nothing to call
      {"t.addEventListener('ping', function () {});", "undefined"},          // returned nothing
      {"t.addEventListener('ping', function () { return 5 });", "5"},
      {"t.addEventListener('ping', function () { return 5 });"
       "t.addEventListener('ping', function () { throw 1 });", "5"},         // a throw is no success
      {"t.addEventListener('ping', function () { return false });"
       "t.addEventListener('ping', function () { log('never') });", "false"},  // false stops the walk
      {"t.addEventListener('ping', 5); t.addEventListener('ping');"
       "t.addEventListener(3, function () { return 1 });", "true"},          // unusable arguments
  };
  // All rows share one page, but each script makes a new Target, so listeners of an earlier row
  // cannot answer a later one.
  for (auto& c : cases) {
    // String(r) makes undefined visible as text, which separates a listener that returned nothing
    // from a dispatch that called nothing.
    std::string script = std::string("var t = new Target();") + c.setup +
                         "var r = t.dispatchEvent(new Event('ping')); console.log(String(r))";
    EXPECT_EQ(page.Run(script), c.expected) << c.setup;
  }
}

// The first dispatch runs a, b, a, so a function added twice is called twice. One removal of a
// ends both registrations, and the second dispatch adds "bc", giving "ababc". The list is the
// script-visible array _uponping. Its length of 4 counts the three first places and c, so removal
// does not shorten it and c goes to the end.
TEST(EventTargets, AddingAndRemovingKeepsOrderAndDuplicates) {
  EventPage page;
  EXPECT_EQ(page.Run("var t = new Target(), seen = [];"
                     "function a() { seen.push('a') } function b() { seen.push('b') }"
                     "t.addEventListener('ping', a); t.addEventListener('ping', b); t.addEventListener('ping', a);"
                     "t.dispatchEvent(new Event('ping'));"
                     "t.removeEventListener('ping', a);"
                     "t.addEventListener('ping', function c() { seen.push('c') });"
                     "t.dispatchEvent(new Event('ping'));"
                     "console.log(seen.join(''), t._uponping.length)"),
            "ababc 4");
}

// Listener types are compared with their case: the listener for 'Load' stays silent when 'load' is
// dispatched.
TEST(EventTargets, TypesMatchExactly) {
  EventPage page;
  EXPECT_EQ(page.Run("var t = new Target(), seen = [];"
                     "t.addEventListener('Load', function () { seen.push('Load') });"
                     "t.addEventListener('load', function (e) { seen.push(e.type) });"
                     "t.dispatchEvent(new Event('load'));"
                     "console.log(seen.join())"),
            "load");
}

// The first dispatch logs 1 and does not reach the listener added meanwhile. The running listener
// then deletes the whole list, so the walk has to survive losing the property it was started from.
// The second dispatch finds no list and calls nothing, which leaves a single 1.
TEST(EventTargets, ListenersAddedDuringTheWalkWaitForTheNextDispatch) {
  EventPage page;
  EXPECT_EQ(page.Run("var t = new Target(), seen = [];"
                     "t.addEventListener('ping', function () { seen.push(1);"
                     "  t.addEventListener('ping', function () { seen.push(2) }); delete t._uponping });"
                     "t.dispatchEvent(new Event('ping')); t.dispatchEvent(new Event('ping'));"
                     "console.log(seen.join())"),
            "1");
}

// The listener is kept under 'load' and types match exactly, so an event made as 'LOAD' reaches it
// only through the lower-case hook name. The write of 'x' to type has no effect: type still reads
// "load" after the dispatch.
TEST(EventTargets, AHookEventWithoutANameUsesTheHookName) {
  EventPage page;
  // An event object whose name was deleted dispatches by its sub-kind.
  EXPECT_EQ(page.Run("var t = new Target(), seen = [];"
                     "t.addEventListener('load', function (e) { seen.push(e.type, e.target === t) });"
                     "var e = new Event('LOAD'); delete e.name; e.type = 'x';"
                     "t.dispatchEvent(e); console.log(JSON.stringify(seen), e.type)"),
            "[\"load\",true] load");
}

// A plain object with a name, a string and a missing argument all give true, the same result as a
// dispatch with nothing to call. The count n stays 0, so neither the onping handler nor the
// listener ran.
TEST(EventTargets, DispatchingAnythingButAnEventCallsNothing) {
  EventPage page;
  EXPECT_EQ(page.Run("var t = new Target(), n = 0; t.onping = function () { n++ };"
                     "t.addEventListener('ping', function () { n++ });"
                     "var r = [t.dispatchEvent({name: 'ping'}), t.dispatchEvent('ping'), t.dispatchEvent()];"
                     "console.log(JSON.stringify(r), n)"),
            "[true,true,true] 0");
}

// The name given to the Event constructor decides which constructors instanceof accepts, and its
// case does not matter here: 'CLICK' answers as 'click' does. An unknown name such as 'my-thing'
// makes a CustomEvent, while 'load', the empty string and a number make a plain Event.
TEST(EventObjects, TypeGivesTheSubKindAndTheSpecies) {
  EventPage page;
  struct {
    // Script source, not the bare name: strings bring their own quotes, which lets one row pass
    // the number 5.
    const char* type;
    const char* expected;  // Event MouseEvent UIEvent KeyboardEvent CustomEvent FocusEvent
  } cases[] = {
      {"'click'", "1 1 1 0 0 0"},  {"'CLICK'", "1 1 1 0 0 0"}, {"'keyup'", "1 0 1 1 0 0"},
      {"'my-thing'", "1 0 0 0 1 0"}, {"5", "1 0 0 0 0 0"},     {"'load'", "1 0 0 0 0 0"},
      {"'focusin'", "1 0 1 0 0 1"},  {"''", "1 0 0 0 0 0"},
  };
  for (auto& c : cases) {
    std::string script = std::string("var e = new Event(") + c.type +
                         "); console.log([Event, MouseEvent, UIEvent, KeyboardEvent, CustomEvent, FocusEvent]"
                         ".map(function (k) { return e instanceof k ? 1 : 0 }).join(' '))";
    EXPECT_EQ(page.Run(script), c.expected) << c.type;
  }
}

TEST(EventObjects, InitDictionaryAndInitEvent) {
  EventPage page;
  // Members the event does not know are dropped from the dictionary: e.other is undefined, which
  // JSON.stringify writes as null inside an array.
  EXPECT_EQ(page.Run("var e = new Event('ping', {bubbles: true, detail: 4, other: 1});"
                     "console.log(JSON.stringify([e.type, e.bubbles, e.detail, e.other]))"),
            "[\"ping\",true,4,null]");
  // An event made without a type takes its species later: after initEvent('click', ...) it is an
  // instance of MouseEvent. The fourth argument becomes detail.
  EXPECT_EQ(page.Run("var e = new Event(); e.initEvent('click', true, false, 9);"
                     "console.log(JSON.stringify([e.type, e.bubbles, e.cancelable, e.detail]), e instanceof MouseEvent)"),
            "[\"click\",true,false,9] true");
}

// A keyboard or mouse event made by a script keeps the members its init
// dictionary gives, before and during its dispatch; a plain Event does not.
TEST(EventObjects, KeyboardAndMouseEventsTakeTheirMembersFromTheDictionary) {
  EventPage page;
  // p has a keydown name but was made by Event, so its key is missing. The script compares with
  // undefined itself, since JSON would show undefined and null alike.
  EXPECT_EQ(page.Run("var k = new KeyboardEvent('keydown', {key: 'a', keyCode: 65, shiftKey: true, bubbles: true}),"
                     " m = new MouseEvent('click', {clientX: 3, clientY: 4, button: 2, ctrlKey: true}),"
                     " p = new Event('keydown', {key: 'a'}), t = new Target(), seen = [];"
                     "t.addEventListener('keydown', function (e) { seen.push(e.key, e.keyCode, e.shiftKey) });"
                     "t.addEventListener('click', function (e) { seen.push(e.clientX, e.button, e.ctrlKey) });"
                     "t.dispatchEvent(k); t.dispatchEvent(m);"
                     "console.log(JSON.stringify([k.key, k.keyCode, k.shiftKey, k.bubbles, m.clientX, m.clientY,"
                     " m.button, m.ctrlKey, p.key === undefined, seen]))"),
            "[\"a\",65,true,true,3,4,2,true,true,[\"a\",65,true,3,2,true]]");
}

// During the dispatch clientX reads 0; on the kept event afterwards it is undefined again, and
// composedPath() no longer gives an array. shiftKey and pointerType read the same at both times.
// preventDefault leaves defaultPrevented false because the event was not made cancelable.
TEST(EventObjects, RecordOnlyDuringTheDispatch) {
  EventPage page;
  EXPECT_EQ(page.Run("var t = new Target(), seen = [], kept;"
                     "t.addEventListener('ping', function (e) { kept = e; e.preventDefault();"
                     "  seen.push(e.defaultPrevented, e.clientX, e.shiftKey, e.pointerType, e.composedPath().length) });"
                     "t.dispatchEvent(new Event('ping'));"
                     "seen.push(kept.clientX === undefined, kept.shiftKey, kept.pointerType, kept.composedPath());"
                     "console.log(JSON.stringify(seen))"),
            "[false,0,false,\"mouse\",0,true,false,\"mouse\",null]");
}

// Each dispatch logs four values. The cancelable event gives true, false, true, and then false,
// because writing true to returnValue takes the prevention back. The second event is not
// cancelable, so returnValue stays true and defaultPrevented false, while cancelBubble is still
// set.
TEST(EventObjects, ReturnValueAndCancelBubbleWriteTheRecord) {
  EventPage page;
  EXPECT_EQ(page.Run("var t = new Target(), seen = [];"
                     "t.addEventListener('ping', function (e) { e.returnValue = false; e.cancelBubble = true;"
                     "  seen.push(e.defaultPrevented, e.returnValue, e.cancelBubble); e.returnValue = true;"
                     "  seen.push(e.defaultPrevented) });"
                     "t.dispatchEvent(new Event('ping', {cancelable: true}));"
                     "t.dispatchEvent(new Event('ping'));"
                     "console.log(JSON.stringify(seen))"),
            "[true,false,true,false,false,true,true,false]");
}

// Writes to clientX and type are ignored without an error, while a name the event does not define,
// such as mine, becomes an ordinary property.
TEST(EventObjects, ReadOnlyNamesIgnoreWrites) {
  EventPage page;
  EXPECT_EQ(page.Run("var e = new Event('ping'); e.clientX = 5; e.type = 'other'; e.mine = 3;"
                     "console.log(JSON.stringify([e.clientX === undefined, e.type, e.mine]))"),
            "[true,\"ping\",3]");
}

// A script's event walks its path as the host's own do: every listener
// reads the node it is registered on as currentTarget, and the phase.
TEST(EventObjects, ScriptEventsTellEachListenerItsCurrentTarget) {
  // The body has note registered twice, once for capture, so it appears first with phase 1 and
  // again with phase 3 after the target's phase 2. Once the 'pong' dispatch is over, the kept
  // event's currentTarget is null.
  EventPage page;
  EXPECT_EQ(page.Run("var p = document.getElementById('a'), seen = [];"
                     "function note(e) { seen.push(e.currentTarget === document ? 'document' :"
                     "  e.currentTarget === window ? 'window' : e.currentTarget.nodeName.toLowerCase(), e.eventPhase) }"
                     "p.addEventListener('ping', note); document.body.addEventListener('ping', note);"
                     "document.addEventListener('ping', note); document.body.addEventListener('ping', note, true);"
                     "p.dispatchEvent(new Event('ping', {bubbles: true}));"
                     "var kept; p.addEventListener('pong', function (e) { kept = e });"
                     "p.dispatchEvent(new Event('pong')); seen.push(String(kept.currentTarget));"
                     "console.log(JSON.stringify(seen))"),
            "[\"body\",1,\"p\",2,\"body\",3,\"document\",3,\"null\"]");
}

// A listener that dispatches its event again nests natively: the nesting
// ends with a RangeError the script can catch, wherever the thread's stack
// ends, and the page goes on.
void DispatchAgainUntilRefused(int* levels, std::string* caught) {
  // The page is made inside this function so that it is created, used and destroyed on the thread
  // whose stack is being measured.
  EventPage page;
  // depth counts the listener's entries and error keeps the first name caught. The last dispatch,
  // of a type without listeners, gives true and shows that the page still works after the refusal.
  std::string out = page.Run(
      "var p = document.getElementById('a'), depth = 0, error = '';"
      "p.addEventListener('again', function () { depth++;"
      "  try { p.dispatchEvent(new Event('again')); } catch (e) { if (!error) error = e.name; } });"
      "p.dispatchEvent(new Event('again'));"
      "console.log(depth, error, p.dispatchEvent(new Event('other')))");
  // The output has the form "<depth> RangeError true", split at its first space. Without a space,
  // npos + 1 wraps to 0 and caught receives the whole output, so the failed comparison shows it.
  size_t space = out.find(' ');
  *levels = atoi(out.substr(0, space).c_str());
  *caught = out.substr(space + 1);
}

TEST(EventTargets, NestedDispatchEndsWithACatchableErrorBeforeTheStackDoes) {
  int levels = 0;
  std::string caught;
  DispatchAgainUntilRefused(&levels, &caught);
  // Only a lower bound is checked, since the depth reached depends on the stack of the thread
  // running the test.
  EXPECT_GT(levels, 20);
  EXPECT_EQ(caught, "RangeError true");
  // On a thread of a small stack the nesting stops sooner, as cleanly.
  for (size_t stack : {size_t(1) << 20, size_t(3) << 20}) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stack);
    // A thread's start function takes a single pointer, so both results travel in one struct.
    struct RUN {
      int levels = 0;
      std::string caught;
    } run;
    pthread_t thread;
    // The lambda captures nothing, which lets it convert to the plain function pointer
    // pthread_create takes; run is passed as its argument instead.
    ASSERT_EQ(pthread_create(&thread, &attributes, [](void* p) -> void* {
      RUN* r = static_cast<RUN*>(p);
      DispatchAgainUntilRefused(&r->levels, &r->caught);
      return nullptr;
    }, &run), 0);
    // The join must come before run is read or goes out of scope, because the thread writes its
    // results through a pointer to it.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_GT(run.levels, 5) << stack;
    EXPECT_EQ(run.caught, "RangeError true") << stack;
  }
}

}  // namespace
