// Test kit for the preferences dialog: the dialog opened on the defaults
// with a data folder of its own, an engine whose command ring records what
// the pages queue, and recording stand-ins for questions, notices, message
// 260 and the forms the pages run.
#pragma once
#include <string>
#include <vector>

#include "DialogKit.h"
#include "TempDir.h"
#include "dialogs/PreferencePages.h"
#include "dialogs/Preferences.h"
#include "net/BrowsingStore.h"
#include "net/NetworkEngine.h"

namespace prefs {

using namespace dlg;

// One recorded call of the run seam. The title text and the window are dropped, and client is a
// bare pointer the record does not own.
struct RUN {
  unsigned id;
  unsigned code;
  unsigned flags;
  VRNT value;
  VIEW_CLNT* client;
};

struct RECORD {
  int answer = 1;
  int questions = 0;
  int reconfigures = 0;
  std::vector<std::u16string> notices;
  std::vector<RUN> runs;
  int learned = 0;
  // A test may supply its own certificate source here. While it is null the seam returns 0 and
  // leaves the list alone.
  int (*certificates)(LIST<POOL<unsigned char> >&) = nullptr;
};

inline RECORD& Record() {
  static RECORD r;
  return r;
}
// One engine serves all the tests of the process, so SetUp has to empty its ring and its pending
// changes.
inline NTWK& Ring() {
  static NTWK engine;
  return engine;
}
inline SURF_MNGR& Store() {
  static SURF_MNGR store;
  return store;
}

class PREFERENCES_TEST : public DIALOG_TEST {
protected:
  TempDir data;
  PRFR_SEAMS saved{};

  void SetUp() override {
    DIALOG_TEST::SetUp();
    saved = PreferenceSeams;
    Record() = RECORD();
    PreferenceSeams.confirm = [](const char16_t*, VIEW*) {
      Record().questions++;
      return Record().answer;
    };
    PreferenceSeams.notice = [](const char16_t* text, const char16_t*, VIEW*) {
      Record().notices.push_back(text ? text : u"");
    };
    PreferenceSeams.reconfigure = [](VIEW*) { Record().reconfigures++; };
    PreferenceSeams.network = [] { return &Ring(); };
    PreferenceSeams.store = [] { return &Store(); };
    PreferenceSeams.certificates = [](LIST<POOL<unsigned char> >& blocks) {
      return Record().certificates ? Record().certificates(blocks) : 0;
    };
    PreferenceSeams.run = [](unsigned id, const char16_t*, VRNT value, VIEW*, VIEW_CLNT* client, unsigned code,
                             unsigned flags) {
      Record().runs.push_back(RUN{id, code, flags, value, client});
      return 1;
    };
    PreferenceSeams.learn = [](CRWL&) {
      Record().learned++;
      return 0;
    };
    std::string folder = data.path() + "/";
    Global.dataFolder = TEXT<char16_t>(std::u16string(folder.begin(), folder.end()).c_str());
    Global.ResetSerializedFields();
    // The values from here on are cleared by hand besides the field reset, so that no test starts
    // with the home page, hosts, ports or paths of the one before.
    Global.homePage.Clear();
    for (TEXT<char>& t : Global.byteSettings) t.Clear();
    for (int32_t& port : Global.settings.proxyPorts) port = 0;
    Global.wideSettings[GLBL_DATA::UserStylePath].Clear();
    Global.wideSettings[GLBL_DATA::UserScriptPath].Clear();
    Global.preferencePage = 0;
    for (uint8_t& f : Global.changeFlags) f = 0;
    // Called for its side effect: it drains commands left by an earlier test.
    Commands();
    {
      auto hold = Ring().LockProfile();
      // Draining the ring does not touch changes recorded in the profile, so these are cleared
      // too, under the profile's lock.
      Ring().profile.changes = 0;
    }
  }
  void TearDown() override {
    DIALOG_TEST::TearDown();
    PreferenceSeams = saved;
    // The literals are shared by the whole process, so a test that switched the language must not
    // leave its row to the next.
    if (Literals.row != 2) Literals.SetLanguage(31);
  }

  // Returns null if the dialog does not open. Both load phases are run here, so the pages are
  // ready when the test gets the form.
  PRFR_FORM* Show(VRNT value = VRNT()) {
    PRFR_FORM* f = Open<PRFR_FORM>(FormPreferences, value);
    if (f) f->LoadFields(LoadBothPhases);
    return f;
  }
  PRFR_FORM* ShowPage(unsigned page) {
    VRNT v;
    return Show(v.SetQuad(page));
  }
  // Takes a page number, not a slot, and gives null when the page there is not a T.
  template<class T> T* Page(PRFR_FORM* f, unsigned page) { return dynamic_cast<T*>(f->pages[f->SlotOf(page)]); }
  void Choose(PRFR_FORM* f, int slot) { f->page_list.SetCurrent(slot, WfTell); }
  void Click(PRFR_FORM* f, GATE_WDGT& b) { f->OnWidgetNotify(&b, b.id, VRNT(), nullptr, WnClick); }
  void Ok(PRFR_FORM* f) { Click(f, f->ok_button); }
  void Cancel(PRFR_FORM* f) { Click(f, f->cancel_button); }
  // A user's change of a control: the value set with notification.
  static void Tick(PRFR_PAGE* page, FLAG_WDGT& box, int on) {
    box.SetSignaled(on, 0);
    page->OnWidgetNotify(&box, box.id, box.value, nullptr, WnValue);
  }
  static void Type(PRFR_PAGE* page, WDGT& field, const std::u16string& text) {
    field.SetValue(Wide(text), 0);
    page->OnWidgetNotify(&field, field.id, field.value, nullptr, WnValue | WnCommit);
  }
  // The page is told the option's value, which need not equal the index.
  static void Pick(PRFR_PAGE* page, LIST_WDGT& list, int index) {
    list.SetCurrent(index, 0);
    page->OnWidgetNotify(&list, list.id, list.LayOptionValue(index), nullptr, WnValue);
  }
  // The commands queued since the last call.
  static std::vector<uint64_t> Commands() {
    std::vector<uint64_t> out;
    uint64_t c;
    while (Ring().TakeCommand(c)) out.push_back(c);
    return out;
  }
  static std::string Narrow8(const TEXT<char>& t) { return std::string(t.data ? t.data : "", size_t(t.count)); }
};

}  // namespace prefs
