// The plug-in port over the program's host program and the fixture library
// (npfixture.so): activation with the embedding element's pairs, placements,
// wake and sleep, data, and the host's own requests served on the page's
// thread. The library writes every call it gets to a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PageKit.h"
#include "TempDir.h"
#include "docs/PluginPort.h"
#include "docs/PluginRegistry.h"
#include "sys/Darevura.h"
#include "sys/System.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Lines(const std::string& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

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

class PluginPort : public PageKit {
protected:
  void SetUp() override {
    PageKit::SetUp();
    HostFetches.clear();
    HandlerNavigation.fetch = RecordFetch;
    ChannelPeerWait = 120000;  // sanitized host programs start slowly on a busy machine
    // Channel sockets of this test alone: tests run side by side.
    fs::create_directories(dir.file("run"));
    fs::permissions(dir.file("run"), fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", dir.file("run").c_str(), 1);
    static std::u16string hosts(PLUGIN_HOSTS, PLUGIN_HOSTS + sizeof PLUGIN_HOSTS - 1);
    savedFolder = System.executableFolder;
    System.executableFolder = hosts.c_str();
    plugins = dir.file("plg");
    fs::create_directories(plugins);
    fs::copy_file(std::string(PLUGIN_FIXTURES) + "npfixture.so", plugins + "/npfixture.so");
    calls = dir.file("calls.txt");
    setenv("NPFIXTURE_CALLS", calls.c_str(), 1);
    TEXT<char16_t> folder, data;
    folder.Decode((plugins + "/").c_str(), -1);
    data.Decode((dir.path() + "/").c_str(), -1);
    ASSERT_EQ(PluginRegistry.Configure(folder.data, data.data), 1);
  }
  void TearDown() override {
    port.reset();
    embedded.reset();
    PluginRegistry.Erase();
    unsetenv("NPFIXTURE_CALLS");
    unsetenv("XDG_RUNTIME_DIR");
    System.executableFolder = savedFolder;
    ChannelPeerWait = ChannelPeerWaitMs;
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
  // Lines the library wrote that start with a word.
  std::vector<std::string> Calls(const std::string& word) {
    std::vector<std::string> out;
    for (const std::string& line : Lines(calls))
      if (line.rfind(word + " ", 0) == 0 || line == word) out.push_back(line);
    return out;
  }
  // Data for the library; the placements that follow wait for the host's
  // answers, so everything sent before them has been served on both sides.
  // Two: a host waiting for the page's answer serves the first placement
  // before it takes that answer; the second comes after it.
  void Feed(const std::string& text) {
    port->OnDataReady(embedded.get(), reinterpret_cast<const unsigned char*>(text.data()), long(text.size()), 0);
    Settle();
    Settle();
  }
  void Settle() {
    uint64_t window = port->pluginWindow;
    port->pluginWindow = 0;  // asks for an answer
    ++step;
    port->SetPlacement(AREA(0, step, 10, step + 10), AREA(), PAIR(0, 0), 0, 0);
    port->pluginWindow = window;
  }

  TempDir dir;
  std::string plugins, calls;
  const char16_t* savedFolder = nullptr;
  std::unique_ptr<DCMT> embedded;
  std::unique_ptr<PORT> port;
  int step = 1000;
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
