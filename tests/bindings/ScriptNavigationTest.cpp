// Navigation started by page scripts: the user's script settings, the
// question asked over the page's window, window features, and the console
// line of a refusal, which never shows an address's user information.
#include <gtest/gtest.h>

#include "bindings/BindingConventions.h"
#include "bindings/HeadlessPage.h"
#include "bindings/ScriptNavigation.h"
#include "host/ScriptConsole.h"

namespace {

std::u16string Argument(sxMachine* the, int i) {
  const sxUnit* units;
  int32_t length;
  if (!JsTextOf(JsArg(the, i), units, length)) return u"";
  return std::u16string(units, size_t(length));
}

// go(address): a location change; open(address, name, features): a new window.
void Go(sxMachine* the) {
  HEADLESS_PAGE* page = HEADLESS_PAGE::Of(the);
  std::u16string address = Argument(the, 0);
  void* document = JsFetchDocument(&page->host, page, TEXT<char16_t>(address.c_str(), long(address.size())), nullptr,
                                   nullptr, 0);
  JsReturnBoolean(the, document != nullptr);
}

void Open(sxMachine* the) {
  HEADLESS_PAGE* page = HEADLESS_PAGE::Of(the);
  std::u16string address = Argument(the, 0), name = Argument(the, 1), features = Argument(the, 2);
  void* document = JsFetchDocument(&page->host, page, TEXT<char16_t>(address.c_str(), long(address.size())),
                                   name.c_str(), fxArgCount(the) > 2 ? features.c_str() : nullptr, JS_FETCH_OPEN);
  JsReturnBoolean(the, document != nullptr);
}

class NavigationPage : public HEADLESS_PAGE {
public:
  CNSL_TEXT shown;
  NavigationPage() {
    JsScriptSettings() = JS_SCRIPT_SETTINGS();
    ShowScriptConsole(&shown);
    EXPECT_TRUE(Load("<p>x</p>"));
    AddGlobalFunction(u"go", Go, 1);
    AddGlobalFunction(u"open", Open, 3);
    fixtures["http://a.test/next.html"] = "<p>next</p>";
  }
  ~NavigationPage() override {
    CloseScriptConsole(&shown);
    JsScriptSettings() = JS_SCRIPT_SETTINGS();
  }
  std::string Shown() { return HeadlessUtf8(shown.LayText().data, shown.LayText().count); }
};

TEST(ScriptNavigation, RedirectsFollowTheSettings) {
  NavigationPage page;
  EXPECT_EQ(page.Run("console.log(go('next.html'))"), "true");
  ASSERT_EQ(page.navigations.size(), 1u);
  EXPECT_EQ(page.navigations[0].address, "http://a.test/next.html");
  JsScriptSettings().allowRedirect = 0;
  EXPECT_EQ(page.Run("console.log(go('http://user:secret@b.test/x'))"), "false");
  EXPECT_EQ(page.navigations.size(), 1u);
  std::string shown = page.Shown();
  EXPECT_NE(shown.find("http://a.test/page.html: redirection not allowed (http://b.test/x)"), std::string::npos)
      << shown;
  EXPECT_EQ(shown.find("secret"), std::string::npos);
  EXPECT_EQ(shown.find("user"), std::string::npos);
}

TEST(ScriptNavigation, WarningAsksOncePerNavigation) {
  NavigationPage page;
  JsScriptSettings().warnRedirect = 1;
  page.answers = {1, 0};
  EXPECT_EQ(page.Run("console.log(go('next.html'), go('next.html'))"), "true false");
  ASSERT_EQ(page.questions.size(), 2u);
  EXPECT_EQ(page.questions[0], "Accept redirection to this address ? \n\n\rhttp://a.test/next.html\n ");
  EXPECT_EQ(page.navigations.size(), 1u);
  // Without a window to ask over, or without an address, the answer is no.
  page.hasWindow = 0;
  EXPECT_EQ(page.Run("console.log(go('next.html'))"), "false");
  EXPECT_EQ(page.questions.size(), 2u);
}

TEST(ScriptNavigation, OpeningWindows) {
  NavigationPage page;
  // From a timer or a plain script: only when the page lets scripts open pages.
  EXPECT_EQ(page.Run("console.log(open(''))"), "false");
  EXPECT_NE(page.Shown().find("popup window blocked ()"), std::string::npos);
  page.unsolicited = 1;
  EXPECT_EQ(page.Run("open('', 'w', ' width = 300 , height=200, resizable = no, left=5, top=9')"), "");
  ASSERT_EQ(page.navigations.size(), 1u);
  EXPECT_EQ(page.navigations[0].address, "about:*");
  EXPECT_EQ(page.navigations[0].target, "w");
  EXPECT_EQ(page.navigations[0].size, 300u * 65536u + 200u);
  EXPECT_EQ(page.navigations[0].windowFlags, unsigned(JS_WINDOW_FIXED_SIZE));
  EXPECT_EQ(page.navigations[0].flags & JS_FETCH_NEW_WINDOW, unsigned(JS_FETCH_NEW_WINDOW));
}

TEST(ScriptNavigation, WindowFeatures) {
  struct {
    const char16_t* features;
    unsigned size;
    unsigned flags;
  } cases[] = {
      {u"width=300,height=200", 300u * 65536 + 200, 0},
      {u"WIDTH = 1 , scrollbars=0", 65536u, JS_WINDOW_NO_SCROLL_BARS},
      {u"width=99999999,height=70000", 65535u * 65536 + 65535, 0},  // clamped before packing
      {u"left=10,top=10", 0, 0},
      {u"resizable=yes,scrollbars=Fals", 0, JS_WINDOW_NO_SCROLL_BARS},
      {u"height=-5", 0, 0},
  };
  for (auto& c : cases) {
    unsigned size, flags;
    JsReadWindowFeatures(c.features, size, flags);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(flags, c.flags);
  }
}

}  // namespace
