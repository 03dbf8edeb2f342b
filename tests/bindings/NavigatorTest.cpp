// Navigator, history, MIME types, plug-ins and the performance clock
// through scripts in the headless page, whose fake navigator records the
// history steps and reloads scripts ask for.
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <string>

#include "bindings/BindingConventions.h"
#include "bindings/HeadlessPage.h"
#include "bindings/NavigatorClass.h"
#include "sys/System.h"

namespace {

// performance(): what the window's `performance` answers, a new clock object.
void MakePerformance(sxMachine* the) {
  JsReturnObject(the, fxMakeCustomObject(the, VOZU_CLASS_PERFORMANCE, 0, nullptr, nullptr, nullptr));
}

// mimeType(i), plugin(i): the items of the two collections.
void MakeMimeType(sxMachine* the) {
  // The item's index travels as the object's 16-bit id, so a script can also ask for one past the
  // end and see how such an object answers.
  JsReturnObject(the, fxMakeCustomObject(the, JS_CLASS_MIME_TYPE, uint16_t(JsIntegerOf(JsArg(the, 0))), nullptr,
                                         nullptr, nullptr));
}

void MakePlugin(sxMachine* the) {
  JsReturnObject(the, fxMakeCustomObject(the, JS_CLASS_PLUGIN, uint16_t(JsIntegerOf(JsArg(the, 0))), nullptr, nullptr,
                                         nullptr));
}

// The three added globals build clock, MIME type and plug-in objects directly, apart from the
// navigator's own properties. Tests can thus compare an item taken from a collection with one made
// by index.
class Page : public HEADLESS_PAGE {
public:
  Page() {
    EXPECT_TRUE(Load("<p id=a>x</p>"));
    AddGlobalFunction(u"makePerformance", MakePerformance, 0);
    AddGlobalFunction(u"mimeType", MakeMimeType, 1);
    AddGlobalFunction(u"plugin", MakePlugin, 1);
  }
  // Runs a script as an entry the user started (a click handler's).
  void RunAsUser(const std::string& source) {
    std::u16string wide = HeadlessUtf16(source);
    TEXT<char16_t> text(wide.c_str(), long(wide.size()));
    // The flag marks the entry as started by the user. The history test depends on it: the same
    // kind of calls made through Run take no step.
    host.Evaluate(text, nullptr, VOZU_USER_INITIATED);
  }
};

// Builds the expected agent from uname at run time, as kernel release and machine differ from one
// test machine to the next.
std::string OwnAgent() {
  utsname names = {};
  uname(&names);
  return std::string("Velunor/1.0.6 (Linux ") + names.release + " " + names.machine + ")";
}

TEST(Navigator, NavigatorAndHistoryAreOneObject) {
  Page page;
  EXPECT_EQ(page.Run("console.log(navigator === history, history.length, navigator.platform, navigator.javaEnabled(),"
                     "JSON.stringify(navigator.vendor), navigator.cookieEnabled, navigator.onLine)"),
            "true 3 Linux false \"\" true true");
  // A negative count from the fake navigator makes history.length undefined, not -1. The object
  // cannot be made by scripts either: new gives null.
  page.traceCount = -1;
  EXPECT_EQ(page.Run("console.log(typeof history.length, new Navigator())"), "undefined null");
  EXPECT_EQ(page.Run("console.log(navigator.userAgent === navigator.appVersion, navigator.language)"), "true en");
  EXPECT_EQ(page.Run("console.log(navigator.userAgent)"), OwnAgent());
}

TEST(Navigator, HistoryStepsOnlyFromTheUser) {
  Page page;
  // Besides the missing user start, this shows that go without an argument and go with a text do
  // not reload; only the number 0 does so, in the next script.
  page.Run("history.go(); history.go('1'); history.back(); history.go(2)");
  EXPECT_TRUE(page.traceSteps.empty());
  EXPECT_EQ(page.reloads, 0);
  // An entry the user did not start (a timer's, a load's) reloads but
  // takes no step.
  page.Run("history.back(); history.go(0)");
  EXPECT_TRUE(page.traceSteps.empty());
  EXPECT_EQ(page.reloads, 1);
  // As the user's entry the steps arrive in call order, back as -1, and the fraction 1.5 is cut to
  // 1.
  page.RunAsUser("history.back(); history.go(-2); history.go(1.5)");
  EXPECT_EQ(page.traceSteps, (std::vector<int>{-1, -2, 1}));
}

TEST(Navigator, BrandAndVersionComeFromTheLastWord) {
  // Both texts are reused from row to row, so the function has to replace what they held. The
  // empty agent comes last and would show anything left of the row before.
  TEXT<char16_t> brand, version;
  struct ROW {
    const char16_t* agent;
    const char16_t* brand;
    const char16_t* version;
  } rows[] = {
      {u"Velunor/1.0.6 (Linux 6.1.0 x86_64)", u"Velunor/1.0.6 (Linux 6.1.0 x86_64)",
       u"Velunor/1.0.6 (Linux 6.1.0 x86_64)"},
      {u"Mozilla/5.0 (X11) Name/12.3", u"Mozilla/5.0 (X11) Name", u"12.3"},
      {u"Solo/2", u"Solo", u"2"},
      {u"", u"", u""},
  };
  for (const ROW& row : rows) {
    TEXT<char16_t> agent(row.agent);
    JsAgentBrand(agent, brand, version);
    EXPECT_TRUE(brand == TEXT<char16_t>(row.brand) && version == TEXT<char16_t>(row.version))
        << HeadlessUtf8(row.agent, long(agent.count));
  }
}

TEST(Navigator, AgentDataAndHighEntropyValues) {
  Page page;
  std::string agent = OwnAgent();
  // The single brand equals the full agent because this agent's last word has no slash to split
  // at. The members brands and mobile exist on the data object, not on the navigator.
  EXPECT_EQ(page.Run("var d = navigator.userAgentData; console.log(Array.isArray(d.brands), d.brands.length,"
                     "d.brands[0].brand === navigator.userAgent, d.mobile, typeof navigator.brands, typeof navigator.mobile)"),
            "true 1 true false undefined undefined");
  // The values come through a promise, so the script has to be run until settled for the then
  // function to log. Asking for the model alone still returns the whole set of values.
  std::string values = page.RunSettled("navigator.getHighEntropyValues(['model']).then(v => console.log(Object.keys(v).join(),"
                                       "v.platform, v.bitness, v.version === navigator.userAgent))");
  TEXT<char16_t> model;
  // The architecture key is there only where the processor's model can be found and is not empty.
  // The test asks the same function as a check, so that it passes on both kinds of machine.
  bool known = SYST::FindProcessorModel(model) && model.count;
  EXPECT_EQ(values, std::string(known ? "platform,architecture," : "platform,") + "bitness,brand,version Linux 8 true");
}

TEST(Navigator, MimeTypesAndPlugins) {
  Page page;
  // The index is searched for by type, so the order of the table may change. The suffix text has a
  // semicolon after each entry, the last included; splitting leaves an empty piece, which the
  // filter drops.
  EXPECT_EQ(page.Run("var jpeg; for (var i = 0; i < 60; i++) if (mimeType(i).type === 'image/jpeg') jpeg = mimeType(i);"
                     "console.log(jpeg.suffixes.split(';').filter(s => s).length > 1, jpeg.suffixes.slice(-1),"
                     "jpeg.suffixes.indexOf('jpg;') >= 0, typeof jpeg.enabledPlugin)"),
            "true ; true undefined");
  // Each read of enabledPlugin makes a new object, so identity fails and the name has to be
  // compared. Indexes past the end, 2 for plug-ins and 60 for types, give objects whose members
  // are undefined.
  EXPECT_EQ(page.Run("var pdf; for (var i = 0; i < 60; i++) if (mimeType(i).type === 'application/pdf') pdf = mimeType(i);"
                     "var p = pdf.enabledPlugin; console.log(p instanceof Plugin, p === pdf.enabledPlugin,"
                     "p.name === plugin(0).name, p.version, plugin(1).version, typeof plugin(2).name, typeof mimeType(60).type)"),
            "true false true 5 9 undefined undefined");
  EXPECT_EQ(page.Run("console.log(navigator.plugins === navigator.plugins, typeof navigator.mimeTypes)"), "false object");
  // Lookup by name ignores case for types and plug-ins alike, and items are new objects at each
  // read, as the collections are. An index or name that is not there gives undefined.
  EXPECT_EQ(page.Run("var m = navigator.mimeTypes, p = navigator.plugins; console.log(m.length, p.length,"
                     "m['Application/PDF'].type, m[0] !== m[0], m[0].type === mimeType(0).type, p[1].version,"
                     "p[plugin(0).name.toUpperCase()].name === plugin(0).name, typeof m[60], typeof m['no/such'])"),
            "60 2 application/pdf true true 9 true undefined undefined");
}

TEST(Navigator, PerformanceClockAndItsUnknownMembers) {
  Page page;
  // now() is the difference of the two marks: 7000 - 2000 = 5000.
  page.clockMark = 7000;
  page.startMark = 2000;
  EXPECT_EQ(page.Run("var p = makePerformance(); console.log(p.now())"), "5000");
  // A mark counts microseconds in units of 1024: a second that just began
  // and one about to end are at most 976 apart.
  EXPECT_EQ(VozuClockMark(12, 999999) - VozuClockMark(12, 0), 976);
  // Over the end of a second the clock still moves forward: 12 seconds and 999999 microseconds is
  // mark 12976, the next second 13000, so the step is 24.
  EXPECT_EQ(VozuClockMark(13, 0) - VozuClockMark(12, 999999), 24);
  // Members the clock does not know answer with an object that counts as 0 in sums and as an empty
  // text in String, and whose own members go on the same way. Chains such as
  // memory.usedJSHeapSize.x therefore do not throw.
  EXPECT_EQ(page.Run("var t = p.timing.navigationStart; console.log(typeof t, t + 0, JSON.stringify(String(t)),"
                     "typeof p.memory.usedJSHeapSize.x, p.getEntries().length + 1, p.toArray() === p)"),
            "object 0 \"\" object 1 true");
  // Symbols and indexes are left out of that rule. An object in place of the iterator would make
  // scripts take the clock for something they can loop over.
  EXPECT_EQ(page.Run("console.log(typeof p[Symbol.iterator], typeof p[3], new now())"), "undefined object null");
}

}  // namespace
