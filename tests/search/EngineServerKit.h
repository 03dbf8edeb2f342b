// A loopback network for search tests: a server on 127.0.0.1 that answers
// GET requests by their absolute address from a table (bounded in requests
// and in how long it waits), reached through the program's HTTP proxy
// setting, so every host arrives as an absolute-form request and no name is
// looked up; two fixture engines, Alpha and Beta, with results for
// "cheap flights" over two pages each. A secure network adds a third,
// Gamma, served over TLS on localhost with a certificate of a test CA the
// program trusts through its trust folder ("net/certs/" of the data folder).
#pragma once
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <fstream>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HttpRequestKit.h"
#include "LoopbackListener.h"
#include "RuntimeKit.h"
#include "TempDir.h"
#include "TestCertificates.h"
#include "core/Literals.h"
#include "net/BrowsingStore.h"
#include "net/Navigator.h"
#include "net/NetworkEngine.h"
#include "search/NavigatorFetch.h"
#include "search/Search.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace search_kit {

// Answers requests by their absolute address from a table (a POST's body is
// read and recorded, not looked up); bounded in requests, in bytes and in
// how long it waits for each. Over TLS (`tls` set) the
// requests come in origin form and are looked up with `origin` before them.
class ENGINE_SERVER {
public:
  enum { MaxRequests = 64, WaitMs = 20000, MaxRequestBytes = 1 << 20 };
  std::map<std::string, std::string> pages;
  std::vector<std::string> asked;
  std::vector<HTTP_REQUEST> received;  // each request's method, target, content type and body
  std::mutex m;
  int port = 0;
  SSL_CTX* tls = nullptr;
  std::string origin;

  // Takes a port (and over TLS its origin) before any page is added.
  void Listen() {
    fd_ = ListenOnLoopback(port);
    ASSERT_GE(fd_, 0);
    if (tls) origin = "https://localhost:" + std::to_string(port);
  }
  void Start() {
    if (fd_ < 0) Listen();
    if (fd_ >= 0) thread_ = std::thread([this] { Run(); });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (std::thread& t : connections_) t.join();
    connections_.clear();
    if (fd_ >= 0) close(fd_);
  }
  std::vector<std::string> Asked() {
    std::lock_guard<std::mutex> hold(m);
    return asked;
  }
  std::vector<HTTP_REQUEST> Received() {
    std::lock_guard<std::mutex> hold(m);
    return received;
  }

private:
  // Each connection is served on a thread of its own, so one that stays
  // silent does not hold up the others.
  void Run() {
    for (int served = 0; served < MaxRequests && !stop_;) {
      pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      ++served;
      connections_.emplace_back([this, c] { Serve(c); });
    }
  }
  void Serve(int c) {
    SSL* ssl = nullptr;
    if (tls) {
      timeval wait = {WaitMs / 1000, 0};
      setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      ssl = SSL_new(tls);
      SSL_set_fd(ssl, c);
      if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        close(c);
        return;
      }
    }
    std::string request;
    char buffer[4096];
    while (HttpRequestSize(request) == 0 && request.size() < MaxRequestBytes) {
      pollfd q = {c, POLLIN, 0};
      int ready = ssl && SSL_pending(ssl) ? 1 : 0;
      for (int waited = 0; !ready && waited < WaitMs && !stop_; waited += 100) ready = poll(&q, 1, 100);
      if (ready <= 0) break;
      ssize_t n = ssl ? SSL_read(ssl, buffer, int(sizeof buffer)) : read(c, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, size_t(n));
    }
    HTTP_REQUEST parsed = ParseHttpRequest(request.substr(0, HttpRequestSize(request)));
    std::string target = parsed.target;
    if (!target.empty() && target[0] == '/') target = origin + target;
    {
      std::lock_guard<std::mutex> hold(m);
      asked.push_back(target);
      received.push_back(parsed);
    }
    auto page = pages.find(target);
    std::string body = page != pages.end() ? page->second : "<p>not here</p>";
    std::string answer = std::string(page != pages.end() ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                         "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    for (size_t at = 0; at < answer.size();) {
      ssize_t n = ssl ? SSL_write(ssl, answer.data() + at, int(answer.size() - at))
                      : write(c, answer.data() + at, answer.size() - at);
      if (n <= 0) break;
      at += size_t(n);
    }
    if (ssl) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    close(c);
  }
  int fd_ = -1;
  std::thread thread_;
  std::vector<std::thread> connections_;
  std::atomic<bool> stop_{false};
};

inline NTWK*& KitEngine() {
  static NTWK* engine = nullptr;
  return engine;
}
inline SURF_MNGR*& KitStore() {
  static SURF_MNGR* store = nullptr;
  return store;
}

// A fetcher over a navigator of the fixture's engine.
struct NETWORK_FETCH : NAVIGATOR_FETCH {
  NVGT navigator;
  NETWORK_FETCH() : NAVIGATOR_FETCH(&navigator) {
    navigator.engine = KitEngine();
    navigator.store = KitStore();
  }
};

inline std::string Results(const std::vector<std::string>& links, const std::string& more) {
  std::string html = "<!DOCTYPE html><html><head><meta charset=utf-8><title>results</title></head><body>\n";
  for (const std::string& l : links) html += "<p><a href=\"" + l + "\">" + l + "</a></p>\n";
  return html + more + "</body></html>\n";
}

// The engine, its browsing store, the server with the two engines' pages and
// the settings' engine list naming only them; Start and Stop around a test.
// With the program's engine and store, every navigator made without its own
// fetches through the fixture.
class ENGINE_NETWORK {
public:
  TempDir dir;
  ENGINE_SERVER server;
  SURF_MNGR ownStore;
  NTWK ownEngine;
  SURF_MNGR& store;
  NTWK& engine;
  // The secure engine, when asked for.
  const bool secure;
  ENGINE_SERVER secureServer;
  test_certificates::CERTIFICATES certificates;
  SSL_CTX* secureContext = nullptr;

  explicit ENGINE_NETWORK(bool programs = false, bool secure = false)
      : store(programs ? BrowsingStore() : ownStore), engine(programs ? NetworkEngine() : ownEngine), secure(secure) {}

  // "https://localhost:<port>", the secure engine's origin.
  std::string SecureOrigin() const { return secureServer.origin; }

  void Start() {
    Literals.SetLanguage(31);
    std::u16string folder = dir.file16("");
    if (secure) StartSecureEngine(folder);
    ASSERT_EQ(store.Configure(folder.c_str()), 1);
    engine.cipherFolder = RuntimeFolder().c_str();
    engine.store = &store;
    ASSERT_EQ(1, engine.Configure());
    KitEngine() = &engine;
    KitStore() = &store;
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

  void Stop() {
    RegisterLearningFetcher(nullptr, nullptr);
    engine.Terminate();
    server.Stop();
    if (secure) {
      secureServer.Stop();
      SSL_CTX_free(secureContext);
    }
    store.Terminate();
    Global.lock.On();
    Global.engines.Replicate(savedEngines);
    Global.settings = savedSettings;
    if (secure) Global.dataFolder = savedDataFolder;
    Global.lock.Off();
    if (secure) System.executableFolder = savedExecutableFolder;
    KitEngine() = nullptr;
    KitStore() = nullptr;
  }

private:
  // Gamma on https://localhost:<port>: its certificate signed by the test CA,
  // which the data folder's trust folder holds before the engine starts.
  void StartSecureEngine(const std::u16string& folder) {
    secureContext = SSL_CTX_new(TLS_server_method());
    ASSERT_EQ(SSL_CTX_use_certificate(secureContext, certificates.good), 1);
    ASSERT_EQ(SSL_CTX_use_PrivateKey(secureContext, certificates.key), 1);
    secureServer.tls = secureContext;
    secureServer.Listen();
    const std::string origin = secureServer.origin;
    secureServer.pages[origin + "/"] =
        "<!DOCTYPE html><html><head><meta charset=utf-8></head><body>"
        "<form action=\"/go\"><input name=text><input type=submit value=Search></form></body></html>";
    secureServer.pages[origin + "/go?text=(...)"] = Results({}, "");
    secureServer.pages[origin + "/go?text=cheap+flights"] =
        Results({"http://c1.example.org/", "http://c2.example.org/"}, "");
    secureServer.Start();
    ASSERT_TRUE(MakeFolders(dir.file("net/certs/")));
    std::ofstream(dir.file("net/certs/fixture-ca.pem")) << test_certificates::CERTIFICATES::Pem(certificates.ca);
    Global.lock.On();
    savedDataFolder = Global.dataFolder;
    Global.dataFolder = folder.c_str();
    Global.lock.Off();
    // The trust folder is read through the program's own libcrypto.
    savedExecutableFolder = System.executableFolder;
    System.executableFolder = RuntimeFile16("").c_str();
  }
  static bool MakeFolders(const std::string& path) {
    for (size_t at = 1; (at = path.find('/', at)) != std::string::npos; ++at)
      if (mkdir(path.substr(0, at).c_str(), 0700) != 0 && errno != EEXIST) return false;
    return true;
  }

  LIST<CRWL> savedEngines;
  GLBL_BLCK savedSettings;
  TEXT<char16_t> savedDataFolder;
  TEXT<char16_t> savedExecutableFolder;
};

// The engines a search asks become this one alone, active.
inline void UseOnlyEngine(const char16_t* name, const std::string& address) {
  Global.lock.On();
  Global.engines.Erase();
  CRWL e;
  e.name = name;
  e.address = address.c_str();
  e.flags = CRWL_ACTIVE;
  Global.engines.AppendItem(&e);
  Global.lock.Off();
}

}  // namespace search_kit
