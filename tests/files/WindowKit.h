// Test kit for the file-manager window: the headless window system, fonts
// and texts, a holder that lends a view and a drawing context, and a
// fixture folder tree with a home folder of its own.
#pragma once
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TempDir.h"
#include "WindowingKit.h"
#include "core/Literals.h"
#include "files/PathSelect.h"
#include "sys/Headless.h"
#include "sys/System.h"
#include "widgets/Globals.h"
#include "widgets/View.h"

namespace fm {

inline std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }
inline std::string Narrow(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) out.push_back(char(*s));
  return out;
}

// Window system (headless, on the test clock), texts and fonts, once per
// test program.
inline void Prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  PrepareWindowing();
  Literals.SetLanguage(31);
  Global.MakeOwnedResources();
  ASSERT_TRUE(GrantShippedFonts());
}

// A view that is never opened and remembers its caption.
class CAPTURE_VIEW : public VIEW {
public:
  std::u16string shown;
  void SetCaption(char16_t const* text) override {
    shown = text ? text : u"";
    VIEW::SetCaption(text);
  }
};

// Lends the view and a drawing context on an image; records conclusions.
class HOLDER : public WDGT_HLDR {
public:
  CAPTURE_VIEW view;
  SIMG canvas;
  GRPH port;
  std::vector<unsigned> concluded;  // the bits of each conclusion
  VRNT lastValue;

  HOLDER() {
    canvas.Configure(1200, 800, 32, 0, 0);
    port.Configure(canvas);
  }
  VIEW* LayWidgetView(WDGT*) override { return &view; }
  GRPH* LayWidgetPort(WDGT*, PAIR&, AREA& clip, unsigned) override {
    clip = AREA(canvas.width, canvas.height);
    return &port;
  }
  void OnWidgetNotify(WDGT*, unsigned, VRNT const& value, void* data, unsigned code) override {
    if (code & 0x80000000u) {
      concluded.push_back(unsigned(reinterpret_cast<uintptr_t>(data)));
      lastValue = value;
    }
  }
};

inline void MakeFile(const std::string& path, long size = 0) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    if (size > 0 && ftruncate(fd, size) != 0) size = 0;
    close(fd);
  }
}

// A fixture: root/home (HOME), root/a/b/c, files in root/a.
class WINDOW_TEST : public ::testing::Test {
protected:
  TempDir tmp;
  TempDir meta;
  std::string root;
  HOLDER holder;

  void SetUp() override {
    Prepare();
    root = tmp.path() + "/";
    Global.metaFolder.Load((U16(meta.path()) + u"/").c_str());
    for (const char* d : {"home", "home/x", "a", "a/b", "a/b/c", "a/c", "a/b/x"})
      mkdir((root + d).c_str(), 0755);
    MakeFile(root + "a/Readme");
    MakeFile(root + "a/report");
    setenv("HOME", (root + "home").c_str(), 1);
    Global.startFolders.Erase();
    Global.settings.panelLayout = 0;
    Global.settings.hideDotItems = 0;
  }
  std::u16string Path(const std::string& p) { return U16(root + p); }
  // Configures a window with the start value and mode.
  void Open(PATH_SLCT& w, const std::string& start, unsigned flags, const char16_t* caption = u"Velunor") {
    VRNT value;
    TEXT<char16_t> text(U16(start).c_str());
    value.Assign(text);
    ASSERT_EQ(w.Configure(0, caption, value, &holder, flags), 1);
  }
  std::string Folder(PATH_SLCT& w) { return Narrow(w.folder.data); }
};

}  // namespace fm
