// A whole search over the network: two fixture engines served by a server in
// the test on 127.0.0.1, reached through the program's HTTP proxy setting
// (every host arrives as an absolute-form request; no name is looked up).
// The engines' templates are learned from their home pages, "cheap flights"
// is asked, the merged first page is shown, Next fetches both engines'
// second pages, and the search record comes back from a subject file.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackListener.h"
#include "PageKit.h"
#include "RuntimeKit.h"
#include "TempDir.h"
#include "core/Literals.h"
#include "core/Serial.h"
#include "docs/DocumentRecord.h"
#include "net/BrowsingStore.h"
#include "net/Navigator.h"
#include "net/NetworkEngine.h"
#include "search/NavigatorFetch.h"
#include "search/Search.h"
#include "widgets/Globals.h"

using search_kit::ReadFixture;
using search_kit::Texts;

namespace {

// Answers GET requests by their absolute address from a table; bounded in
// requests and in how long it waits for each.
class ENGINE_SERVER {
public:
  enum { MaxRequests = 64, WaitMs = 20000 };
  std::map<std::string, std::string> pages;
  std::vector<std::string> asked;
  std::mutex m;
  int port = 0;

  void Start() {
    fd_ = ListenOnLoopback(port);
    ASSERT_GE(fd_, 0);
    thread_ = std::thread([this] { Run(); });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  std::vector<std::string> Asked() {
    std::lock_guard<std::mutex> hold(m);
    return asked;
  }

private:
  void Run() {
    for (int served = 0; served < MaxRequests && !stop_;) {
      pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      ++served;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        pollfd q = {c, POLLIN, 0};
        if (poll(&q, 1, WaitMs) <= 0) break;
        ssize_t n = read(c, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, size_t(n));
      }
      std::string line = request.substr(0, request.find("\r\n"));
      size_t a = line.find(' '), b = line.rfind(' ');
      std::string target = a != std::string::npos && b > a ? line.substr(a + 1, b - a - 1) : "";
      {
        std::lock_guard<std::mutex> hold(m);
        asked.push_back(target);
      }
      auto page = pages.find(target);
      std::string body = page != pages.end() ? page->second : "<p>not here</p>";
      std::string answer = std::string(page != pages.end() ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                           "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      for (size_t at = 0; at < answer.size();) {
        ssize_t n = write(c, answer.data() + at, answer.size() - at);
        if (n <= 0) break;
        at += size_t(n);
      }
      close(c);
    }
  }
  int fd_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

NTWK* Engine = nullptr;
SURF_MNGR* Store = nullptr;

struct NETWORK_FETCH : NAVIGATOR_FETCH {
  NVGT navigator;
  NETWORK_FETCH() : NAVIGATOR_FETCH(&navigator) {
    navigator.engine = Engine;
    navigator.store = Store;
  }
};

struct PANEL : SRCH_PANEL {
  NETWORK_FETCH fetch;
  std::vector<std::string> opened;
  int LayLayerLimit() override { return 4; }
  int ClearLayers() override {
    opened.clear();
    return 1;
  }
  bool MayOpen() override { return true; }
  void OpenResult(WURI& address) override {
    TEXT<char> full;
    address.LayFullAddress(full);
    opened.emplace_back(full.data, size_t(full.count));
  }
  SRCH_FETCH* LayFetcher() override { return &fetch; }
};

std::string Results(const std::vector<std::string>& links, const std::string& more) {
  std::string html = "<!DOCTYPE html><html><head><meta charset=utf-8><title>results</title></head><body>\n";
  for (const std::string& l : links) html += "<p><a href=\"" + l + "\">" + l + "</a></p>\n";
  return html + more + "</body></html>\n";
}

class EndToEnd : public ::testing::Test {
protected:
  void SetUp() override {
    Literals.SetLanguage(31);
    std::u16string folder = dir.file16("");
    ASSERT_EQ(store.Configure(folder.c_str()), 1);
    engine.cipherFolder = RuntimeFolder().c_str();
    engine.store = &store;
    ASSERT_EQ(1, engine.Configure());
    Engine = &engine;
    Store = &store;
    server.pages["http://search.example.com/"] =
        "<!DOCTYPE html><html><head><meta charset=utf-8></head><body>"
        "<form action=\"/find\"><input name=q><input type=submit value=Search></form></body></html>";
    server.pages["http://www.example.net/"] =
        "<!DOCTYPE html><html><head><meta charset=utf-8></head><body>"
        "<form action=\"http://www.example.net/s\" method=get><input type=hidden name=lang value=en>"
        "<input name=query><input type=submit value=Go></form></body></html>";
    server.pages["http://search.example.com/find?q=(...)"] = Results({}, "");
    server.pages["http://www.example.net/s?lang=en&query=(...)"] = Results({}, "");
    server.pages["http://search.example.com/find?q=cheap+flights"] =
        Results({"http://a1.example.org/", "http://a2.example.org/", "http://a3.example.org/"},
                "<a href=\"/find?q=cheap+flights&amp;start=3\">2</a> <a href=\"/find?q=cheap+flights&amp;start=6\">3</a>");
    server.pages["http://search.example.com/find?q=cheap+flights&start=3"] =
        Results({"http://a4.example.org/", "http://a5.example.org/"}, "");
    server.pages["http://www.example.net/s?lang=en&query=cheap+flights"] =
        Results({"http://b1.example.edu/", "http://a1.example.org/"},
                "<a href=\"/s?lang=en&amp;query=cheap+flights&amp;page=2\">Next</a>");
    server.pages["http://www.example.net/s?lang=en&query=cheap+flights&page=2"] =
        Results({"http://b2.example.edu/"}, "");
    server.Start();
    {
      auto hold = engine.LockProfile();
      engine.profile.proxies[0].enabled = true;
      engine.profile.proxies[0].host = "http://127.0.0.1";
      engine.profile.proxies[0].port = server.port;
    }
    engine.RegisterProxies();
    RegisterLearningFetcher([]() -> SRCH_FETCH* { return new NETWORK_FETCH; },
                            [](SRCH_FETCH* f) { delete f; });
    Global.lock.On();
    savedEngines.Replicate(Global.engines);
    savedSettings = Global.settings;
    Global.engines.Erase();
    for (auto [name, address] : {std::pair{u"Alpha", "http://search.example.com/"},
                                 std::pair{u"Beta", "http://www.example.net/"}}) {
      CRWL e;
      e.name = name;
      e.address = address;
      e.flags = CRWL_ACTIVE;
      Global.engines.AppendItem(&e);
    }
    Global.settings.displayForms = 1;
    Global.settings.resultsPerEngine = 100;
    Global.settings.resultsPerSearch = 100;
    Global.lock.Off();
  }
  void TearDown() override {
    RegisterLearningFetcher(nullptr, nullptr);
    engine.Terminate();
    server.Stop();
    store.Terminate();
    Global.lock.On();
    Global.engines.Replicate(savedEngines);
    Global.settings = savedSettings;
    Global.lock.Off();
  }
  TempDir dir;
  SURF_MNGR store;
  NTWK engine;
  ENGINE_SERVER server;
  LIST<CRWL> savedEngines;
  GLBL_BLCK savedSettings;
};

TEST_F(EndToEnd, AQuestionOnTwoEnginesPageByPageAndBackFromTheSubjectFile) {
  SRCH search;
  ASSERT_EQ(search.Configure(u"cheap flights", nullptr), 1);
  // Both templates were learned and written back to the settings' list.
  Global.lock.On();
  std::vector<std::string> templates;
  for (LIST<CRWL>::ITER it = Global.engines; it; ++it) templates.emplace_back(it->query.data, size_t(it->query.count));
  Global.lock.Off();
  EXPECT_EQ(templates, (std::vector<std::string>{"http://search.example.com/find?q=(...)",
                                                 "http://www.example.net/s?lang=en&query=(...)"}));
  PANEL panel;
  search.panel = &panel;
  search.Dispatch(SRCH_SHOW_PAGE);
  EXPECT_EQ(panel.opened, (std::vector<std::string>{"http://a1.example.org/", "http://a2.example.org/",
                                                    "http://a3.example.org/", "http://b1.example.edu/"}));
  search.Dispatch(SRCH_NEXT_PAGE);
  EXPECT_EQ(panel.opened, (std::vector<std::string>{"http://a1.example.org/", "http://a4.example.org/",
                                                    "http://a5.example.org/", "http://b2.example.edu/"}));
  std::vector<std::string> asked = server.Asked();
  EXPECT_NE(std::find(asked.begin(), asked.end(), "http://search.example.com/find?q=cheap+flights&start=3"),
            asked.end());
  EXPECT_NE(std::find(asked.begin(), asked.end(), "http://www.example.net/s?lang=en&query=cheap+flights&page=2"),
            asked.end());

  // Saved with the subject and read back: the same search, not bound.
  std::vector<unsigned char> buffer(1 << 16);
  SRLZ out(buffer.data(), buffer.size(), SRLZ::Writing);
  ASSERT_EQ(search.Serialize(out), 1);
  SRCH back;
  SRLZ in(buffer.data(), size_t(out.cursor - out.start), SRLZ::Reading);
  ASSERT_EQ(back.Serialize(in), 1);
  EXPECT_EQ(Texts(back.results), Texts(search.results));
  EXPECT_EQ(back.offset, 4);
  EXPECT_EQ(back.panel, nullptr);
  search.panel = nullptr;
}

}  // namespace
