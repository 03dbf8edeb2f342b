// The program's plug-in host programs over the fixture library, in a test's
// own folder: channel sockets of the test alone, the registry holding only
// npscript.so (the fixture library that also writes out script requests),
// and the library's calls written to a file that the test
// reads back one line a call. Needs PLUGIN_FIXTURES and PLUGIN_HOSTS (the
// folders of the fixture library and of the host programs, ending in "/").
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "docs/PluginPort.h"
#include "docs/PluginRegistry.h"
#include "sys/Darevura.h"
#include "sys/System.h"

class PLUGIN_HOST_KIT {
public:
  TempDir dir;
  std::string calls;

  // Call from the fixture's SetUp (it asserts).
  void Start() {
    namespace fs = std::filesystem;
    ChannelPeerWait = 120000;  // sanitized host programs start slowly on a busy machine
    fs::create_directories(dir.file("run"));
    fs::permissions(dir.file("run"), fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", dir.file("run").c_str(), 1);
    static std::u16string hosts(PLUGIN_HOSTS, PLUGIN_HOSTS + sizeof PLUGIN_HOSTS - 1);
    savedFolder = System.executableFolder;
    System.executableFolder = hosts.c_str();
    std::string plugins = dir.file("plg");
    fs::create_directories(plugins);
    fs::copy_file(std::string(PLUGIN_FIXTURES) + "npscript.so", plugins + "/npscript.so");
    calls = dir.file("calls.txt");
    setenv("NPFIXTURE_CALLS", calls.c_str(), 1);
    TEXT<char16_t> folder, data;
    folder.Decode((plugins + "/").c_str(), -1);
    data.Decode((dir.path() + "/").c_str(), -1);
    ASSERT_EQ(PluginRegistry.Configure(folder.data, data.data), 1);
  }
  void Stop() {
    PluginRegistry.Erase();
    unsetenv("NPFIXTURE_CALLS");
    unsetenv("XDG_RUNTIME_DIR");
    System.executableFolder = savedFolder;
    ChannelPeerWait = ChannelPeerWaitMs;
  }
  // Lines the library wrote that start with a word.
  std::vector<std::string> Calls(const std::string& word) const {
    std::vector<std::string> out;
    std::ifstream in(calls);
    for (std::string line; std::getline(in, line);)
      if (line.rfind(word + " ", 0) == 0 || line == word) out.push_back(line);
    return out;
  }

  // Data for the library, for a port that is active; the placements that
  // follow wait for the host's answers, so everything sent before them has
  // been served on both sides. A host waiting for the page's answer serves
  // a placement before it takes that answer, so each request the library
  // sends back (trips) needs one placement, and one more comes after the
  // last.
  void Feed(PORT& port, DCMT& document, const std::string& text, int trips = 1) {
    port.OnDataReady(&document, reinterpret_cast<const unsigned char*>(text.data()), long(text.size()), 0);
    for (int i = 0; i <= trips; i++) Settle(port);
  }
  void Settle(PORT& port) {
    uint64_t window = port.pluginWindow;
    port.pluginWindow = 0;  // asks for an answer
    ++step;
    port.SetPlacement(AREA(0, step, 10, step + 10), AREA(), PAIR(0, 0), 0, 0);
    port.pluginWindow = window;
  }
  int step = 1000;

private:
  TEXT<char16_t> savedFolder;
};
