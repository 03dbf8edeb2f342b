// What a real page tells scripts of where it runs: media query lists whose
// answers follow the viewport the page is laid out in (listeners hear each
// crossing once), registered properties, and navigator's facts from the
// program's settings.
#include "ScriptPageKit.h"

#include <cstring>
#include <string>

#include "docs/PluginRegistry.h"
#include "style/StyleManager.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace {

class PageMedia : public ScriptPageKit {
protected:
  // The page's layer takes a new width; the page hears of it as from its layer.
  void Resize(int width) {
    ASSERT_EQ(Layout().Bind(AREA(0, 0, width, 600)), 1);
    page->ScheduleReubication(PAGE::ReubicateArea);
    Advance(1);
    Advance(300);  // the page's balancing runs the listeners
  }
};

TEST_F(PageMedia, AListenerHearsEachCrossingOfItsWidthOnce) {
  Load("<body><div id=log></div></body>");
  Run("var calls = [], q = matchMedia('(max-width: 600px)');"
      "q.addListener(function (list) { calls.push([list === q, list.matches]); });");
  EXPECT_EQ(Read("[q.matches, calls.length]"), "[false,0]");
  const struct {
    int width;
    const char* calls;
  } steps[] = {
      {700, "[]"},                                  // still wider
      {500, "[[true,true]]"},                       // across
      {400, "[[true,true]]"},                       // no crossing
      {601, "[[true,true],[true,false]]"},          // back
      {600, "[[true,true],[true,false],[true,true]]"},
  };
  for (const auto& s : steps) {
    Resize(s.width);
    EXPECT_EQ(Read("calls"), s.calls) << s.width;
  }
}

TEST_F(PageMedia, ARegisteredPropertyIsACustomNameOfThePagesStyles) {
  Load("<body><div id=log></div></body>");
  EXPECT_EQ(page->styles.FindCustomCategory(u"--brand", 7), 0u);
  Run("CSS.registerProperty({name: '--brand', syntax: '<color>', inherits: false});"
      "CSS.registerProperty({syntax: '<color>'}); CSS.registerProperty(5);");
  unsigned number = page->styles.FindCustomCategory(u"--brand", 7);
  EXPECT_GE(number, 203u);
  // The same name again keeps its number.
  Run("CSS.registerProperty({name: '--brand'})");
  EXPECT_EQ(page->styles.FindCustomCategory(u"--brand", 7), number);
}

TEST_F(PageMedia, NavigatorTellsTheProgramsSettings) {
  Load("<body><div id=log></div></body>");
  Run("var n = navigator;");
  const std::string defaults = Read("[n.cookieEnabled, n.onLine, n.userAgent.indexOf('Velunor/') == 0]");
  EXPECT_EQ(defaults, "[true,true,true]");
  GLBL_BLCK program = {};
  program.enableCookies = 0;
  program.enableNetwork = 0;
  TEXT<char16_t> kept = Global.wideSettings[GLBL_DATA::UserAgent];
  Global.wideSettings[GLBL_DATA::UserAgent].Load(u"Tester/2.5 (X11)");
  PageSettings.program = &program;
  EXPECT_EQ(Read("[n.cookieEnabled, n.onLine, n.userAgent, n.appVersion]"),
            "[false,false,\"Tester/2.5 (X11)\",\"Tester/2.5 (X11)\"]");
  // An empty text in the settings gives the program's own form again.
  Global.wideSettings[GLBL_DATA::UserAgent].Clear();
  program.enableCookies = program.enableNetwork = 1;
  EXPECT_EQ(Read("[n.cookieEnabled, n.onLine, n.userAgent.indexOf('Velunor/') == 0]"), "[true,true,true]");
  Global.wideSettings[GLBL_DATA::UserAgent] = kept;
  PageSettings.program = nullptr;  // the block goes with this test
}

// The interface language gives `language`; the language pages are
// requested in, when the user asks for one, gives `userLanguage` and comes
// first in `languages`.
TEST_F(PageMedia, NavigatorsLanguagesFollowTheSettings) {
  Load("<body><div id=log></div></body>");
  auto index = [](const char* code) {
    for (int i = 1; i < 160; i++)
      if (IsoLanguageCode[i] && !strcmp(IsoLanguageCode[i], code)) return i;
    return 0;
  };
  const int de = index("de"), fr = index("fr"), en = index("en");
  ASSERT_TRUE(de && fr && en);
  GLBL_BLCK program = {};
  PageSettings.program = &program;
  const struct {
    int interface;
    int requested;   // 0: pages are not requested in a language of their own
    int page;
    const char* read;
  } cases[] = {
      {de, 0, fr, "[\"de\",\"de\",\"de\",[\"de\"]]"},
      {de, 1, fr, "[\"de\",\"de\",\"fr\",[\"fr\",\"de\"]]"},
      {fr, 1, fr, "[\"fr\",\"fr\",\"fr\",[\"fr\"]]"},
      {fr, 1, 0, "[\"fr\",\"fr\",\"fr\",[\"fr\"]]"},    // no page language: the interface's
      {en, 1, 160, "[\"en\",\"en\",\"en\",[\"en\"]]"},  // out of range: the interface's
      {0, 0, 0, "[\"en\",\"en\",\"en\",[\"en\"]]"},     // unset: English
  };
  for (const auto& c : cases) {
    program.language = c.interface;
    program.requestLanguage = uint8_t(c.requested);
    program.pageLanguage = c.page;
    EXPECT_EQ(Read("[navigator.language, navigator.browserLanguage, navigator.userLanguage, navigator.languages]"),
              c.read)
        << c.interface << " " << c.requested << " " << c.page;
  }
  PageSettings.program = nullptr;
}

TEST_F(PageMedia, RegisteredPlugInsFollowTheBuiltInRows) {
  Load("<body><div id=log></div></body>");
  EXPECT_EQ(Read("navigator.plugins.length"), "2");
  PLGN_CARD card;
  card.path.Load(u"/opt/plg/npsample.so");
  card.fileName.Load(u"npsample.so");
  card.name.Load(u"Sample Player");
  card.description.Load(u"Plays samples");
  card.format = 0x20030003;
  PluginRegistry.cards.AppendItem(&card);
  EXPECT_EQ(Read("[navigator.plugins.length, navigator.plugins[2].name, navigator.plugins[2].description,"
                 " navigator.plugins['SAMPLE player'].name, navigator.plugins[0].name === navigator.plugins[0].name,"
                 " navigator.plugins[3] === undefined]"),
            "[3,\"Sample Player\",\"Plays samples\",\"Sample Player\",true,true]");
  PluginRegistry.Erase();
  EXPECT_EQ(Read("[navigator.plugins.length, navigator.plugins[2] === undefined]"), "[2,true]");
}

}  // namespace
