// The plug-in port over the program's host program and the fixture library
// (npscript.so, from npfixture.c): activation with the embedding element's
// pairs, placements, wake and sleep, data, and the host's own requests
// served on the page's thread. The library writes every call it gets to a
// file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PageKit.h"
#include "PluginHostKit.h"
#include "TempDir.h"
#include "docs/PluginPort.h"
#include "docs/PluginRegistry.h"
#include "docs/PortMessages.h"
#include "sys/Darevura.h"
#include "sys/System.h"

namespace fs = std::filesystem;

namespace {

struct KIT_FETCHED {
  std::string address;
  unsigned flags;
  HTML_ELMT* element;
  std::u16string target;
};
std::vector<KIT_FETCHED> HostFetches;

DCMT* RecordFetch(NVGT*, WURI& address, unsigned, unsigned fetchFlags, DCMT*, PAGE*, HTML_ELMT* element,
                  const char16_t* target) {
  TEXT<char> full;
  address.LayFullAddress(full);
  HostFetches.push_back({std::string(full.data ? full.data : "", size_t(full.count)), fetchFlags, element,
                         target ? target : u""});
  return nullptr;
}

// The script host's answer to a plug-in: the window as handle 77.
void AnswerScript(PAGE*, HTML_ELMT*, SNPS_CLNT*, unsigned code, POOL<unsigned char>&, SNPS_VRNT* answer) {
  if (code == PortWindowObject && answer) {
    answer->kind = SNPS_VRNT::HostObject;
    answer->value.handle = 77;
  }
}

// A script host that notes each request it reads and answers its first
// argument back (a list of two name numbers for request 205, the name
// number when there is no argument).
std::vector<std::string> ScriptRequests;

std::string Described(const SNPS_VRNT& v) {
  switch (v.kind) {
    case SNPS_VRNT::Boolean: return "b" + std::to_string(int(v.value.boolean));
    case SNPS_VRNT::Integer: return "i" + std::to_string(v.value.integer);
    case SNPS_VRNT::Number: return "n" + std::to_string(v.value.number);
    case SNPS_VRNT::String: return "s" + std::string(v.bytes.data ? v.bytes.data : "", size_t(v.bytes.count));
    case SNPS_VRNT::HostObject: return "h" + std::to_string(v.value.handle);
    default: return "k" + std::to_string(v.kind);
  }
}

void EchoScript(PAGE* page, HTML_ELMT* element, SNPS_CLNT* channel, unsigned code, POOL<unsigned char>& body,
                SNPS_VRNT* answer) {
  if (code == PortWindowObject) return AnswerScript(page, element, channel, code, body, answer);
  SNPS_PSCR request;
  SRLZ stream(body.data, (unsigned long)body.count, SRLZ::Reading);
  if (!request.Serialize(stream) || request.code != code) {
    ScriptRequests.push_back(std::to_string(code) + " unread");
    return;
  }
  std::string line = std::to_string(code) + " " + std::to_string(request.object) + " " +
                     std::to_string(request.identifier);
  for (auto it = request.values.Top(); it; ++it) line += " " + Described(*it);
  ScriptRequests.push_back(line);
  if (!answer) return;
  if (code == PortScriptFirst) {
    const unsigned short ids[] = {40, 41};
    answer->kind = SNPS_VRNT::Units;
    answer->units.Load(ids, 2);
  } else if (request.values.count) {
    *answer = *request.values.Top();
  } else {
    answer->kind = SNPS_VRNT::Integer;
    answer->value.integer = request.identifier;
  }
}

class PluginPort : public PageKit {
protected:
  void SetUp() override {
    PageKit::SetUp();
    HostFetches.clear();
    ScriptRequests.clear();
    HandlerNavigation.fetch = RecordFetch;
    plugins.Start();
  }
  void TearDown() override {
    port.reset();
    embedded.reset();
    plugins.Stop();
    HandlerNavigation.fetch = nullptr;
    PluginScriptRequest = nullptr;
    PageKit::TearDown();
  }
  // The page with an OBJECT element "o" and a port for its document.
  void Embed(const std::string& object) {
    Load("<body>" + object + "</body>");
    embedded = std::make_unique<DCMT>();
    WURI address;
    address.Configure("http://example.org/dir/x.bin", nullptr, 0);
    embedded->Configure(address, 0, 0, document.get(), page.get(), E("o"), nullptr, 0, 0);
    embedded->mime.Load("a/b");
    PLGN_CARD* card = PluginRegistry.FindPlugin(0, "a/b");
    ASSERT_NE(card, nullptr);
    port = std::make_unique<PORT>(*embedded, *card);
  }
  std::vector<std::string> Calls(const std::string& word) { return plugins.Calls(word); }
  void Feed(const std::string& text, int trips = 1) { plugins.Feed(*port, *embedded, text, trips); }

  PLUGIN_HOST_KIT plugins;
  TempDir& dir = plugins.dir;
  std::unique_ptr<DCMT> embedded;
  std::unique_ptr<PORT> port;
};

TEST_F(PluginPort, ActivationPlacementWakeAndDataReachTheLibrary) {
  Embed("<object id=o type='a/b' data='x.bin'><param name=alpha value=1><param value=nameless>"
        "<param name=beta></object>");
  port->SetPlacement(AREA(10, 20, 110, 70), AREA(10, 20, 110, 70), PAIR(0, 0), 0, 0);
  ASSERT_EQ(port->active, 1);
  EXPECT_EQ(port->activated, 1);
  EXPECT_EQ(port->IsValid(), 1);
  // Three attributes, then the PARAMs with a NAME (one without VALUE).
  std::vector<std::string> created = Calls("create");
  ASSERT_EQ(created.size(), 1u);
  const std::string head = "create http://example.org/dir/x.bin a/b ";
  ASSERT_EQ(created[0].rfind(head, 0), 0u) << created[0];
  std::string pairs = created[0].substr(head.size());
  std::vector<std::string> split;
  for (size_t at = 0; at <= pairs.size();) {
    size_t end = pairs.find(';', at);
    if (end == std::string::npos) end = pairs.size();
    split.push_back(pairs.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(split.size(), 5u) << pairs;
  // Attribute names as the tag registry spells them (some in capitals).
  std::vector<std::string> attributes;
  for (int i = 0; i < 3; i++) {
    std::string name = split[size_t(i)].substr(0, split[size_t(i)].find('='));
    for (char& c : name) c = char(std::tolower(uint8_t(c)));
    attributes.push_back(name + split[size_t(i)].substr(name.size()));
  }
  std::sort(attributes.begin(), attributes.end());
  EXPECT_EQ(attributes, (std::vector<std::string>{"data=x.bin", "id=o", "type=a/b"}));
  EXPECT_EQ(split[3], "alpha=1");
  EXPECT_EQ(split[4], "beta=");

  // The same placement again sends nothing; a new one is sent.
  port->SetPlacement(AREA(10, 20, 110, 70), AREA(10, 20, 110, 70), PAIR(0, 0), 0, 0);
  port->SetPlacement(AREA(15, 20, 115, 70), AREA(15, 20, 115, 70), PAIR(0, 0), 0, 0);
  // Wake and sleep: only changes are sent.
  port->SetAwake(0);
  port->SetAwake(1);
  port->SetAwake(1);
  port->SetAwake(0);
  port->SetAwake(0);
  Feed("plain bytes");
  EXPECT_EQ(Calls("place"), (std::vector<std::string>{"place 10 20 110 70 0", "place 15 20 115 70 0",
                                                      "place 0 1001 10 1011 0", "place 0 1002 10 1012 0"}));
  EXPECT_EQ(Calls("wake"), (std::vector<std::string>{"wake 1", "wake 0"}));
  EXPECT_EQ(Calls("write"), std::vector<std::string>{"write http://example.org/dir/x.bin a/b 11 0"});
  EXPECT_EQ(port->pluginWindow, 0u);  // this library keeps no window

  port->Terminate();
  EXPECT_EQ(port->active, 0);
  EXPECT_EQ(Calls("destroy").size(), 1u);
}

TEST_F(PluginPort, AWindowAnsweredOnceIsNotAskedForAgain) {
  Embed("<object id=o type='a/b'><param name=window value=42></object>");
  port->SetPlacement(AREA(0, 0, 50, 50), AREA(), PAIR(0, 0), 0, 0);
  EXPECT_EQ(port->pluginWindow, 42u);
  port->SetPlacement(AREA(0, 5, 50, 55), AREA(), PAIR(0, 0), 0, 0);
  EXPECT_EQ(port->pluginWindow, 42u);
}

// The host's fetches, generated pages and script requests, served on the
// page's thread while it waits for the host's answer.
TEST_F(PluginPort, TheHostsRequestsAreServedForThePage) {
  Embed("<object id=o type='a/b'></object>");
  port->SetPlacement(AREA(0, 0, 50, 50), AREA(), PAIR(0, 0), 0, 0);
  ASSERT_EQ(port->active, 1);

  Feed("FTCH http://example.org/f.html _blank 0");
  Feed("FTCH http://example.org/g.html x 4194304");  // the element's own fetch
  ASSERT_EQ(HostFetches.size(), 2u);
  EXPECT_EQ(HostFetches[0].address, "http://example.org/f.html");
  EXPECT_EQ(HostFetches[0].target, u"_blank");
  EXPECT_EQ(HostFetches[0].element, nullptr);
  EXPECT_EQ(HostFetches[1].element, E("o"));
  EXPECT_EQ(HostFetches[1].flags, 0x400000u);

  // A generated page only where the page may open pages; the MIME type in
  // capitals still names HTML.
  page->permissions &= uint16_t(~PAGE::MayOpenPages);
  Feed("GNRT TEXT/HTML _blank <p>made</p>");
  EXPECT_TRUE(KitFollows().empty());
  page->permissions |= PAGE::MayOpenPages;
  Feed("GNRT TEXT/HTML _blank <p>made</p>");
  ASSERT_EQ(KitFollows().size(), 1u);
  EXPECT_EQ(KitFollows()[0].address.rfind("data:text/html,", 0), 0u) << KitFollows()[0].address;
  EXPECT_EQ(KitFollows()[0].format, unsigned(FormatHtml));
  EXPECT_EQ(KitFollows()[0].target, u"_blank");

  // Script requests: without the script layer's service the answer is
  // undefined; with it, what the script host gives.
  Feed("SCRP 202");
  PluginScriptRequest = AnswerScript;
  Feed("SCRP 202");
  EXPECT_EQ(Calls("answer"), (std::vector<std::string>{"answer 1 0 0", "answer 1 9 77"}));
}

// Script requests written out by the library travel whole to the script
// host, and its answers whole back: each kind of value both ways, a name
// asked for first (205, answered as a list of numbers), object handles.
TEST_F(PluginPort, ScriptRequestsAndAnswersCrossTheChannel) {
  Embed("<object id=o type='a/b'></object>");
  port->SetPlacement(AREA(0, 0, 50, 50), AREA(), PAIR(0, 0), 0, 0);
  ASSERT_EQ(port->active, 1);
  PluginScriptRequest = EchoScript;
  struct CASE {
    const char* data;
    std::vector<std::string> requests;  // as the script host read them
    const char* result;                 // as the library got the answer
  };
  const CASE cases[] = {
      {"SCRP 209 5 17", {"209 5 17"}, "result 1 int 17"},
      {"SCRP 210 - 3 i:-8", {"210 0 3 i-8"}, "result 1 int -8"},
      {"SCRP 215 6 9 n:2.5 b:1", {"215 6 9 n2.500000 b1"}, "result 1 num 2.5"},
      {"SCRP 216 - - s:a+b", {"216 0 0 sa+b"}, "result 1 str a+b"},
      {"SCRP 214 - - b:0", {"214 0 0 b0"}, "result 1 bool 0"},
      {"SCRP 211 - - null", {"211 0 0 k1"}, "result 1 null"},
      {"SCRP 213 - - u", {"213 0 0 k0"}, "result 1 undefined"},
      // A handle given back keeps its number; the library numbers objects
      // in the order they come.
      {"SCRP 202 - -", {}, "result 1 obj h0"},
      {"SCRP 209 h0 4 h0", {"209 77 4 h77"}, "result 1 obj h0"},
      // "@word": the word's number first (205), then the request with it.
      {"SCRP 209 7 @title", {"205 0 0 stitle", "209 7 40"}, "result 1 int 40"},
      {"SCRP 205 - - s:x s:y", {"205 0 0 sx sy"}, "result 1 ids 40,41"},
  };
  size_t seen = 0;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.data);
    Feed(c.data, int(c.requests.size() > 1 ? c.requests.size() : 1));
    std::vector<std::string> got(ScriptRequests.begin() + long(seen), ScriptRequests.end());
    seen = ScriptRequests.size();
    EXPECT_EQ(got, c.requests);
    std::vector<std::string> results = Calls("result");
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.back(), c.result);
  }
  EXPECT_EQ(Calls("result").size(), std::size(cases));
}

TEST_F(PluginPort, OnlyARegisteredLibraryIsActivated) {
  Embed("<object id=o type='a/b'></object>");
  PLGN_CARD stranger;
  stranger.path.Decode((dir.file("elsewhere/npfixture.so")).c_str(), -1);
  fs::create_directories(dir.file("elsewhere"));
  fs::copy_file(std::string(PLUGIN_FIXTURES) + "npfixture.so", dir.file("elsewhere/npfixture.so"));
  PORT other(*embedded, stranger);
  other.SetPlacement(AREA(0, 0, 50, 50), AREA(), PAIR(0, 0), 0, 0);
  EXPECT_EQ(other.active, 0);
  EXPECT_EQ(other.IsValid(), 0);
  EXPECT_TRUE(Calls("create").empty());
}

}  // namespace
