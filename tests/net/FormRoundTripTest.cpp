// Forms filled through a laid-out page and sent by a click on their submit
// button go over the network engine to a loopback server: the request line,
// content type and body are checked byte for byte, and the server's answer
// comes back as the next page.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../docs/PageKit.h"
#include "../norvak/HttpServer.h"
#include "EngineRig.h"
#include "HttpRequestKit.h"
#include "net/Navigator.h"
#include "net/NetworkEngine.h"
#include "widgets/List.h"
#include "widgets/TextField.h"

namespace {

// Gathers what the engine delivers for a document.
struct RECEIVER : NVGT {
  std::mutex m;
  std::string body;
  void OnReception(HTRequest*, DCMT* document, const unsigned char* bytes, long length, int final) override {
    {
      std::lock_guard<std::mutex> hold(m);
      if (bytes) body.append(reinterpret_cast<const char*>(bytes), size_t(length));
    }
    if (final) document->SignalCompletion();
  }
  int CanRedirect(DCMT*, const WURI&, const WURI&, const TEXT<char>&, const TEXT<char>&) override { return 0; }
  DCMT* FindCacheDocument(PAGE*, const WURI&) override { return nullptr; }
  int FindStorage(DCMT*) override { return 0; }
};

std::string Answer(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

class FormRoundTrip : public PageKit, protected ENGINE_RIG {
protected:
  void SetUp() override {
    PageKit::SetUp();
    ASSERT_EQ(1, StartEngine());
    server.Start();
    Current() = this;
    HandlerNavigation.follow = Send;
  }
  void TearDown() override {
    HandlerNavigation.follow = nullptr;
    Current() = nullptr;
    StopEngine();
    server.Stop();
    PageKit::TearDown();
  }
  static FormRoundTrip*& Current() {
    static FormRoundTrip* current = nullptr;
    return current;
  }
  std::string Origin() { return "http://127.0.0.1:" + std::to_string(server.port); }

  // Fetches the document through the engine and gives its body ("" when it failed).
  std::string Fetch(DCMT& d, unsigned flags) {
    RECEIVER receiver;
    d.navigator = &receiver;
    if (engine.StartRequest(&d, flags, nullptr) != 1) return "";
    if (d.done.InTime(20000) != 1 || d.state != DocumentComplete) return "";
    std::lock_guard<std::mutex> hold(receiver.m);
    return receiver.body;
  }
  // The page's follow, as the navigator takes it: the address (with its
  // body for a POST) goes out with the page's method and encoding flags.
  static DCMT* Send(NVGT*, WURI& address, unsigned format, unsigned fetchFlags, DCMT*, PAGE*, HTML_ELMT*,
                    const char16_t*, unsigned, unsigned) {
    FormRoundTrip* t = Current();
    DCMT d;
    d.Configure(address, format, fetchFlags, nullptr, nullptr, nullptr, nullptr, 0, 0);
    t->answered = t->Fetch(d, fetchFlags & (FetchPostQuery | FetchMultipart | FetchUrlEncoded));
    ++t->sent;
    return nullptr;
  }
  // Loads the form page from the server into the kit's page, laid out.
  void LoadFromServer(const std::string& html) {
    server.Add(ANSWER{Answer(html), {}, true});
    DCMT d;
    WURI u;
    const std::string address = Origin() + "/form.html";
    u.Configure(address.c_str(), nullptr, 0);
    d.Configure(u, FormatHtml, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
    std::string served = Fetch(d, 0);
    ASSERT_EQ(served, html);
    Load(served, address.c_str());
    FCLZ_EVNT in{};
    page->OnFocusIn(in);
  }

  static KYBD_EVNT Key(unsigned value, char16_t character = 0) {
    KYBD_EVNT k{};
    k.kind = 3;
    k.keyValue = value;
    k.combined = value;
    if (character) k.characters[0] = character, k.count = 1;
    return k;
  }
  void Click(const char* id) {
    AREA a = Box(id);
    ASSERT_GT(a.right - a.left, 4) << id;
    CRSR_EVNT e{};
    e.button = 1;
    e.x = a.left + 3;
    e.y = (a.top + a.bottom) / 2;
    e.modifiers = 0x100;
    page->OnButtonPress(e);
    e.modifiers = 0;
    page->OnButtonRelease(e);
  }
  void Type(const std::string& text) {
    for (unsigned char c : text) {
      KYBD_EVNT k = Key(c, char16_t(c));
      page->OnKeyPress(k);
    }
  }

  // Loads a form from the server, types into its text field, ticks its first
  // check box, moves its select one down and clicks its submit button; gives
  // the request the server received (empty when none came).
  HTTP_REQUEST FillAndSubmit(const std::string& form, const std::string& typed) {
    LoadFromServer(std::string("<!DOCTYPE html><html><head><meta charset=utf-8></head><body style='margin:0'>") +
                   form +
                   "<input id=q name=q style='display:block;width:200px;height:24px'>"
                   "<input type=hidden name=h value=1>"
                   "<input id=c type=checkbox name=c value=on style='display:block;width:20px;height:20px'>"
                   "<input id=u type=checkbox name=u style='display:block;width:20px;height:20px'>"
                   "<select id=s name=s style='display:block;width:120px;height:24px'>"
                   "<option>x<option>y<option>z</select>"
                   "<input id=go type=submit value=Send style='display:block;width:100px;height:30px'>"
                   "</form></body></html>");
    if (::testing::Test::HasFatalFailure()) return HTTP_REQUEST();
    Click("q");
    EXPECT_EQ(page->focus, E("q"));
    // Typed as key events, UTF-8 sequences as their one character.
    TEXT<char16_t> wide;
    UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(typed.data()), int(typed.size()), wide);
    for (long i = 0; i < wide.count; ++i) {
      KYBD_EVNT k = Key(wide.data[i] < 0x80 ? wide.data[i] : 0xFFFF, wide.data[i]);
      page->OnKeyPress(k);
    }
    Click("c");
    EXPECT_TRUE(E("c")->widget->state & WsSignaled);
    Click("s");
    EXPECT_EQ(page->focus, E("s"));
    KYBD_EVNT down = Key(KeyDown);
    page->OnKeyPress(down);
    EXPECT_EQ(static_cast<LIST_WDGT*>(E("s")->widget)->LaySelected(0), 1);
    Layout().cmps.Render(nullptr, PAINT_FULL);
    server.Add(ANSWER{Answer("<p id=done>thanks</p>"), {}, true});
    const size_t before = server.Requests().size();
    sent = 0;
    Click("go");
    EXPECT_EQ(sent, 1);
    std::vector<std::string> requests = server.Requests();
    if (requests.size() != before + 1) return HTTP_REQUEST();
    return ParseHttpRequest(requests.back());
  }

  HTTP_SERVER server;
  std::string answered;
  int sent = 0;
};

// Multipart parts joined by CRLF, each with its disposition, type and
// transfer lines, and the closing delimiter.
std::string Multipart(const std::string& boundary, const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (auto& [name, value] : fields) {
    if (!body.empty()) body += "\r\n";
    body += "--" + boundary + "\r\nContent-Disposition:form-data;name=\"" + name +
            "\"\r\nContent-Type:text/plain;charset=UTF-8\r\nContent-Transfer-Encoding:8bit\r\n\r\n" + value;
  }
  return body + "\r\n--" + boundary + "--\r\n";
}

TEST_F(FormRoundTrip, FilledFormsReachTheServerByteForByteAndItsAnswerIsShown) {
  struct ROW {
    const char* form;
    const char* method;
    const char* target;
    const char* contentType;
    std::string body;
  };
  const std::string fields = "q=a+b%26c%3D%C3%A9&h=1&c=on&s=y";
  const ROW rows[] = {
      {"<form action=/find>", "GET", "/find?q=a+b%26c%3D%C3%A9&h=1&c=on&s=y", "", ""},
      {"<form action='/find?old=1' method=get>", "GET", "/find?q=a+b%26c%3D%C3%A9&h=1&c=on&s=y", "", ""},
      {"<form action=/post method=post>", "POST", "/post", "application/x-www-form-urlencoded", fields},
      {"<form action=/post method=POST enctype=application/x-www-form-urlencoded>", "POST", "/post",
       "application/x-www-form-urlencoded", fields},
      {"<form action=/up method=post enctype=multipart/form-data>", "POST", "/up",
       "multipart/form-data;boundary=AaB03xU9yyeH67F9",
       Multipart("AaB03xU9yyeH67F9", {{"q", "a b&c=\xC3\xA9"}, {"h", "1"}, {"c", "on"}, {"s", "y"}})},
  };
  for (const ROW& r : rows) {
    SCOPED_TRACE(r.form);
    HTTP_REQUEST got = FillAndSubmit(r.form, "a b&c=\xC3\xA9");
    if (HasFatalFailure()) return;
    EXPECT_EQ(got.method, r.method);
    EXPECT_EQ(got.target, r.target);
    EXPECT_EQ(got.contentType, r.contentType);
    EXPECT_EQ(got.body, r.body);
    // The answer is the page that follows.
    EXPECT_EQ(answered, "<p id=done>thanks</p>");
    Load(answered, (Origin() + r.target).c_str());
    EXPECT_NE(page->tree.FindElement(page->Atomize(TEXT<char16_t>(u"done"))), nullptr);
  }
}

TEST_F(FormRoundTrip, AMultipartBoundaryChangedForTheDataIsTheOneTheContentTypeNames) {
  const std::string fixed = "AaB03xU9yyeH67F9";
  HTTP_REQUEST got = FillAndSubmit("<form action=/up method=post enctype=multipart/form-data>", "x" + fixed + "y");
  ASSERT_FALSE(HasFatalFailure());
  const std::string prefix = "multipart/form-data;boundary=";
  ASSERT_EQ(got.contentType.rfind(prefix, 0), 0u) << got.contentType;
  const std::string boundary = got.contentType.substr(prefix.size());
  EXPECT_NE(boundary, fixed);
  EXPECT_EQ(boundary.rfind(fixed, 0), 0u);
  EXPECT_EQ(got.body, Multipart(boundary, {{"q", "x" + fixed + "y"}, {"h", "1"}, {"c", "on"}, {"s", "y"}}));
}

}  // namespace
