// A real page's document.cookie over the browsing store: the cookies a
// server set through the network engine are read by the page's scripts as a
// request of its address would carry them (HttpOnly ones, other sites' and
// other paths' aside), and the cookies scripts set go out with the next
// request of that site only.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "../net/EngineRig.h"
#include "../norvak/HttpServer.h"
#include "LivePageKit.h"
#include "NetworkedPageKit.h"
#include "bindings/PageScriptHost.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "net/Navigator.h"
#include "widgets/Globals.h"

namespace {

using live_page::DRIVEN_PAGE;

std::string Answer(const std::string& headers) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n" + headers + "Content-Length: 2\r\nConnection: close\r\n\r\nok";
}

// The value of the request's cookie header, or "(none)".
std::string CookieHeader(const std::string& request) {
  std::string lower = request.substr(0, request.find("\r\n\r\n") + 2);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return char(tolower(c)); });
  size_t at = lower.find("\r\ncookie:");
  if (at == std::string::npos) return "(none)";
  at += 9;
  while (at < request.size() && request[at] == ' ') at++;
  return request.substr(at, request.find("\r\n", at) - at);
}

// A page of its own document, whose navigator is the test's.
struct COOKIE_PAGE : DRIVEN_PAGE {
  std::unique_ptr<PAGE> owned;
  COOKIE_PAGE(const std::string& address, NVGT* navigator) : DRIVEN_PAGE(address.c_str()) {
    document->navigator = navigator;
    owned.reset(new PAGE(*document));
    page = owned.get();
    EXPECT_EQ(page->OpenSession(), 1);
    Feed("<body><p id=log></p></body>");
    page->DispatchEvents(0);
  }
  ~COOKIE_PAGE() {
    owned.reset();
    document.reset();
  }
  std::string Cookie() {
    Run("document.getElementById('log').textContent = document.cookie");
    return Text(u"log");
  }
};

class PageCookies : public NETWORKED_PAGES {
protected:
  std::string Url(const char* host, const std::string& path) {
    return std::string("http://") + host + ":" + std::to_string(server.port) + path;
  }
  // Fetches the address through the navigator, as a page's request goes;
  // the cookie header the server got.
  std::string Fetch(const std::string& address, const std::string& headers = "") {
    server.Add(ANSWER{Answer(headers), {}, true});
    WURI u;
    EXPECT_TRUE(u.Configure(address.c_str(), nullptr, 0));
    DCMT* d = navigator.FetchDocument(u, 0, FetchWait15s, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr);
    EXPECT_NE(d, nullptr) << address;
    if (d) {
      EXPECT_EQ(d->state, DocumentComplete) << address;
    }
    auto requests = server.Requests();
    return requests.empty() ? "(no request)" : CookieHeader(requests.back());
  }
};

TEST_F(PageCookies, ScriptsReadAndSetTheCookiesOfTheirOwnSiteAndPath) {
  EXPECT_EQ(Fetch(Url("127.0.0.1", "/login"),
                  "Set-Cookie: sid=1; Path=/\r\nSet-Cookie: hid=2; HttpOnly\r\n"
                  "Set-Cookie: deep=3; Path=/private\r\n"),
            "(none)");
  // Another site's cookie, kept as its response would have left it.
  DRIVEN_PAGE elsewhere("http://other.example/");
  elsewhere.document->navigator = nullptr;
  ASSERT_EQ(store.RegisterCookie(elsewhere.document.get(), "other=9"), 1);

  COOKIE_PAGE page(Url("127.0.0.1", "/page.html"), &navigator);
  EXPECT_EQ(page.Cookie(), "sid=1") << "no HttpOnly, other path or other site";
  const struct {
    const char* script;
    const char* read;
  } steps[] = {
      {"document.cookie = 'js=4'", "sid=1; js=4"},
      {"document.cookie = 'kept=5; max-age=3600; path=/'", "kept=5; sid=1; js=4"},  // the file's first
      {"document.cookie = 'hid=6'", "kept=5; sid=1; js=4"},                          // HttpOnly stays
      {"document.cookie = 'bad=7; HttpOnly'", "kept=5; sid=1; js=4"},
      {"document.cookie = 'sec=8; secure'", "kept=5; sid=1; js=4"},                  // a plain page
      {"document.cookie = 'other=10; domain=other.example'", "kept=5; sid=1; js=4"},
      {"document.cookie = 'sid=; max-age=0'", "kept=5; js=4"},
      {"document.cookie = 5", "kept=5; js=4"},
  };
  for (const auto& s : steps) {
    page.Run(s.script);
    EXPECT_EQ(page.Cookie(), s.read) << s.script;
  }
  // The next requests carry what scripts set, HttpOnly ones included, each
  // to its own site and path.
  EXPECT_EQ(Fetch(Url("127.0.0.1", "/next")), "kept=5; hid=2; js=4");
  EXPECT_EQ(Fetch(Url("127.0.0.1", "/private/x")), "kept=5; hid=2; deep=3; js=4");

  // A page of the other site sees only its own.
  COOKIE_PAGE other("http://other.example/index.html", &navigator);
  EXPECT_EQ(other.Cookie(), "other=9");
}

// With cookies switched off, in the user's settings or in the store's, a
// page reads none and sets none.
TEST_F(PageCookies, NoCookiesWhenTheyAreOff) {
  Fetch(Url("127.0.0.1", "/login"), "Set-Cookie: sid=1\r\n");
  COOKIE_PAGE page(Url("127.0.0.1", "/page.html"), &navigator);
  ASSERT_EQ(page.Cookie(), "sid=1");
  GLBL_BLCK program = {};
  const struct {
    const char* label;
    bool settingsOn, storeOn;
  } cases[] = {{"the user's settings", false, true}, {"the store's", true, false}};
  int n = 0;
  for (const auto& c : cases) {
    program.enableCookies = c.settingsOn;
    PageSettings.program = &program;
    store.cookieSettings.enabled = c.storeOn;
    const std::string name = "js" + std::to_string(n++);
    page.Run("document.cookie = '" + name + "=4'");
    EXPECT_EQ(page.Cookie(), "") << c.label;
    PageSettings.program = nullptr;
    store.cookieSettings.enabled = true;
    EXPECT_EQ(page.Cookie(), "sid=1") << c.label << ": nothing was set meanwhile";
  }
}

}  // namespace
