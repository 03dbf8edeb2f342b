// The set-up the file manager's x11 tests share: the virtual server, the
// shipped fonts, the program's owned resources and a window mapped to the
// test's view, made for every test and taken down after it. Include it last
// (it includes Xvfb.h).
#pragma once
#include "FileManagerKit.h"
#include "Xvfb.h"

template <class VIEWT> struct FilesWindowX11 : XvfbTest<::testing::Test> {
  TempDir tmp, meta;
  VIEWT view;
  AREA windowArea = AREA(100, 100, 300, 250);  // a fixture may set another before SetUp

  void SetUp() override {
    if (!UseServer(tmp)) GTEST_SKIP() << "Xvfb is not available";
    if (!Platform) System.SYST_GRPH::Configure(0);
    if (!OnX11()) GTEST_SKIP() << "built without the Xlib backend";
    Literals.SetLanguage(31);
    ASSERT_TRUE(GrantShippedFonts());
    Global.MakeOwnedResources();
    Global.metaFolder.Load((fm::U16(meta.path()) + u"/").c_str());
    view.window.window = System.CreateWindow(u"t", windowArea, nullptr, 0, nullptr, nullptr);
    ASSERT_NE(view.window.window, nullptr);
    System.MakeWindowMapping(view.window.window, &view);
  }
  void TearDown() override {
    if (!view.window.window) return;
    System.clipboardOwner = nullptr;
    System.DropWindowMapping(nullptr, &view);
    System.DeleteWindow(view.window.window);
    view.window.window = nullptr;
    Global.EraseOwnedResources();
  }
  // Whether SetUp left a window to test with.
  bool Ready() const { return view.window.window && !IsSkipped() && !HasFatalFailure(); }
};
