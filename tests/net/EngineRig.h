// The network engine over a browsing store in the test's own folder, as the
// tests that fetch through the engine set it up and end it.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "RuntimeKit.h"
#include "TempDir.h"
#include "core/Literals.h"
#include "net/BrowsingStore.h"
#include "net/NetworkEngine.h"

// The engine's console notices, kept for the test to search.
struct CONSOLE_LINES : NET_CONSOLE {
  std::mutex m;
  std::vector<std::u16string> lines;
  void SetNotice(const TEXT<char16_t>& line) override {
    std::lock_guard<std::mutex> hold(m);
    lines.emplace_back(line.data, size_t(line.count));
  }
  bool Has(const char16_t* text) {
    std::lock_guard<std::mutex> hold(m);
    for (auto& l : lines)
      if (l.find(text) != std::u16string::npos) return true;
    return false;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(m);
    lines.clear();
  }
};

struct ENGINE_RIG {
  TempDir dir;
  SURF_MNGR store;
  NTWK engine;

  // English texts, the store in the folder, the engine over it (and the
  // console, when given); 1 when the engine configured.
  int StartEngine(NET_CONSOLE* console = nullptr) {
    Literals.SetLanguage(31);
    std::u16string folder = dir.file16("");
    store.Configure(folder.c_str());
    engine.cipherFolder = RuntimeFolder().c_str();
    engine.store = &store;
    if (console) engine.AttachConsole(console);
    return engine.Configure();
  }
  // The engine first (its workers may still reach the store), then the store.
  void StopEngine() {
    engine.Terminate();
    store.Terminate();
  }
};
