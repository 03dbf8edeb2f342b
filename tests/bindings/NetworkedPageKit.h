// Real pages on the network: the engine over a store in the test's own
// folder, a loopback server, and the navigator pages fetch through, with the
// page hooks registered for the test and taken back after it.
#pragma once
#include <gtest/gtest.h>

#include "../net/EngineRig.h"
#include "../norvak/HttpServer.h"
#include "bindings/PageScriptHost.h"
#include "docs/Page.h"
#include "net/Navigator.h"

// The server is the test file's own (HttpServer.h), so the fixture is too.
namespace {
class NETWORKED_PAGES : public ::testing::Test, protected ENGINE_RIG {
protected:
  void SetUp() override {
    ASSERT_EQ(1, StartEngine());
    server.Start();
    navigator.engine = &engine;
    navigator.store = &store;
    PageSettings = PAGE_SETTINGS();
    RegisterNavigatorForPages();
    RegisterPageScripts();
  }
  void TearDown() override {
    StopEngine();
    server.Stop();
    MakePageScriptHost = nullptr;
    RegisterPageNavigation(nullptr);
    RegisterPageScriptTraffic(nullptr);
    RegisterPageCookies(nullptr);
  }

  HTTP_SERVER server;
  NVGT navigator;
};
}  // namespace
