// The consoles of the Tools menu: the script console shows what pages'
// scripts report, the network and cookie consoles what the engine and the
// browsing store write; one window each, raised when shown again; Clear
// empties it, and a closed console takes no more lines.
#include "BrowserKit.h"
#include "forms/TextConsole.h"
#include "host/ScriptHost.h"
#include "net/BrowsingStore.h"
#include "net/Navigator.h"
#include "net/NetworkEngine.h"

namespace {

using brw::BROWSER_TEST;

class Consoles : public BROWSER_TEST {
protected:
  MAIN_LINK program;  // the link's own consoles
  static std::u16string Shown(CNSL* c) {
    TEXT<char16_t> t = c->LayText();
    return std::u16string(t.data ? t.data : u"", size_t(t.count));
  }
};

TEST_F(Consoles, TheScriptConsoleShowsReportsUntilItIsClosed) {
  Open();
  EXPECT_EQ(OpenConsole(ScriptConsoleKey), nullptr);
  VOZU::WriteConsole(nullptr, u"dropped", -1);  // no console: dropped at once
  program.ShowScriptConsole(w);
  Pump();
  CNSL* console = OpenConsole(ScriptConsoleKey);
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(Shown(console), u"");
  VOZU::WriteConsole(nullptr, u"first", -1);
  VOZU::WriteConsole(nullptr, u"second", -1);
  Pump();
  EXPECT_EQ(Shown(console), u": first\n: second\n");
  // Shown again: the same window.
  program.ShowScriptConsole(w);
  Pump();
  EXPECT_EQ(OpenConsole(ScriptConsoleKey), console);
  console->OnWidgetNotify(&console->clear_button, ConsoleClear, VRNT(), nullptr, WnClick);
  EXPECT_EQ(Shown(console), u"");
  console->OnWidgetNotify(&console->close_button, ConsoleClose, VRNT(), nullptr, WnClick);
  Pump();
  EXPECT_EQ(OpenConsole(ScriptConsoleKey), nullptr);
  VOZU::WriteConsole(nullptr, u"late", -1);  // nothing reaches the closed window
  Pump();
  program.ShowScriptConsole(w);
  Pump();
  console = OpenConsole(ScriptConsoleKey);
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(Shown(console), u"");
  console->Close();
  Pump();
}

TEST_F(Consoles, TheNetworkAndCookieConsolesShowTheirLines) {
  Open();
  program.ShowNetworkConsole(w);
  program.ShowCookieConsole(w);
  Pump();
  CNSL* network = OpenConsole(NetworkConsoleKey);
  CNSL* cookies = OpenConsole(CookieConsoleKey);
  ASSERT_NE(network, nullptr);
  ASSERT_NE(cookies, nullptr);
  EXPECT_NE(network, cookies);
  EXPECT_TRUE(BrowsingStore().IsConsoleOpen());
  BrowsingStore().WriteConsole(nullptr, "a=1", 3, 1);
  NetworkEngine().WriteConsole(666, nullptr);
  Pump();
  EXPECT_NE(Shown(cookies).find(u" (a=1) \n"), std::u16string::npos) << brw::Narrow(Shown(cookies).c_str());
  EXPECT_EQ(Shown(network).substr(0, 2), u": ");
  EXPECT_EQ(Shown(network).back(), u'\n');
  EXPECT_EQ(Shown(network).find(u"a=1"), std::u16string::npos);
  cookies->Close();
  network->Close();
  Pump();
  EXPECT_FALSE(BrowsingStore().IsConsoleOpen());
  BrowsingStore().WriteConsole(nullptr, "b=2", 3, 1);  // dropped
  EXPECT_EQ(OpenConsole(CookieConsoleKey), nullptr);
}

}  // namespace
