// Test kit for the file-manager window: the headless window system, fonts
// and texts, a holder that lends a view and a drawing context, a fixture
// folder tree with a home folder of its own, key records, and a run of the
// file manager as form 35 driven step by step from the idle loop.
#pragma once
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "Toolkit.h"
#include "WindowingKit.h"
#include "core/Literals.h"
#include "files/PathSelect.h"
#include "forms/Form.h"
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

// An empty file, or a sparse one of the size; fails the test when it cannot
// be made.
inline void MakeFile(const std::string& path, long size = 0) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  bool sized = size <= 0 || ftruncate(fd, size) == 0;
  close(fd);
  ASSERT_TRUE(sized) << path;
}

// Window system (headless, on the test clock), texts, fonts and the shared
// icons and cursors, once per test program.
inline void Prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  PrepareWindowing();
  PrepareToolkit();
  Global.MakeOwnedResources();
  ASSERT_TRUE(GrantShippedFonts());
}

// A key press record as the window system makes it: the key value with the
// modifier bits, the character of a printing key (none when a modifier other
// than shift is held).
inline KYBD_EVNT KeyRecord(unsigned value, unsigned modifiers = 0) {
  KYBD_EVNT k;
  memset(&k, 0, sizeof k);
  k.kind = EvntKeyPress;
  k.modifiers = modifiers;
  k.keyValue = value;
  k.keyCode = value & 0xFF;
  k.combined = KeyWith(modifiers, value);
  if (value < 0x8000) {
    k.characters[0] = uint16_t(value);
    k.count = (modifiers & (ModControl | ModOption | ModCommand)) ? -1 : 1;
  }
  return k;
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
    if (code & WnConclusion) {
      concluded.push_back(unsigned(reinterpret_cast<uintptr_t>(data)));
      lastValue = value;
    }
  }
};

// The client of a form run: keeps the bits of each result.
class RESULTS : public VIEW_CLNT {
public:
  std::vector<unsigned> bits;
  void OnFormResult(unsigned, VRNT const&, unsigned b) override { bits.push_back(b); }
};

// Runs the file manager (form 35, as the program's start does) on a folder
// and calls step(form, window, n) at each idle turn once the folder is
// listed, until it returns false; the form is then closed unless the steps
// closed it themselves. A run that does not end within the turns fails.
struct FILE_MANAGER_RUN {
  enum : int { ResultKey = 7, TurnLimit = 4000 };
  RESULTS client;
  std::function<bool(FORM*, PATH_SLCT*, int)> step;
  bool closeAtEnd = true;
  int n = 0, turns = 0;

  static void Idle(void* d) {
    FILE_MANAGER_RUN& r = *static_cast<FILE_MANAGER_RUN*>(d);
    FORM* form = static_cast<FORM*>(r.client.FindConsultant(ResultKey));
    if (++r.turns > TurnLimit) {
      ADD_FAILURE() << "the steps did not end";
      Headless::SetIdleHook(nullptr, nullptr);
      if (form) form->Close();
      return;
    }
    if (!form || !form->window.window || !form->content) return;
    PATH_SLCT* w = static_cast<PATH_SLCT*>(form->content);
    if (w->update & PsFields) return;  // not listed yet
    if (!r.step(form, w, r.n++)) {
      Headless::SetIdleHook(nullptr, nullptr);
      if (r.closeAtEnd) form->Close();
    }
  }
  // RunForm's result.
  int Go(const std::u16string& folder) {
    EXPECT_TRUE(RegisterFormContent(FormFileManager, MakeFileManager));
    Global.folderSettings[GLBL_DATA::StartFolder].Load(folder.c_str());
    Headless::SetIdleHook(&FILE_MANAGER_RUN::Idle, this);
    int ran = RunForm(FormFileManager, u"Velunor", VRNT(), nullptr, 0, &client, ResultKey, nullptr,
                      unsigned(PsManager) | FfLastRectangle);
    Headless::SetIdleHook(nullptr, nullptr);
    return ran;
  }
};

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
  // Lays the window out at 1000 x 600 and fills its fields.
  static void Present(PATH_SLCT& w) {
    w.SetArea(AREA(0, 0, 1000, 600), 0);
    w.Distribute();
    w.LoadFields(0x30000000);
  }
  // The listed row of the named item, or -1.
  static int RowOf(PATH_SLCT& w, const std::string& name) {
    for (int r = 0; r < w.drct.LayRowCount(); ++r)
      if (Narrow(w.drct.FindItemAt(r)->LayName()) == name) return r;
    return -1;
  }
};

}  // namespace fm
