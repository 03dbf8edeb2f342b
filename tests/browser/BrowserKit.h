// Test kit for the browsing window: the headless window layer on the test
// clock, a link that records every call the window makes to the rest of the
// program (forms, questions, fetches, page commands, searches, network) and
// answers from a script, and a fixture that opens the window and turns the
// event loop until every pending event has been handled.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../forms/FormKit.h"
#include "browser/BrowserIds.h"
#include "browser/MainView.h"
#include "core/Clock.h"
#include "core/Tag.h"
#include "net/BrowsingStore.h"
#include "sys/Headless.h"
#include "widgets/Globals.h"
#include "workspace/Layer.h"
#include "workspace/Panel.h"

namespace brw {

inline std::string Narrow(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) out += *s < 0x80 ? char(*s) : '?';
  return out;
}
inline std::string Narrow(const TEXT<char16_t>& t) { return Narrow(std::u16string(t.data, size_t(t.count)).c_str()); }
inline std::string Bytes(const TEXT<char>& t) { return std::string(t.data, size_t(t.count)); }

inline std::string Hex(unsigned v) {
  char b[16];
  snprintf(b, sizeof b, "%x", v);
  return b;
}

inline std::string TagName(uint32_t tag) {
  if (!tag) return "-";
  std::string s;
  for (int i = 3; i >= 0; --i) {
    char c = char((tag >> (8 * i)) & 0xFF);
    s += (c >= 32 && c < 127) ? c : '?';
  }
  return s;
}

// A form the window opened: what it passed.
struct FORM_CALL {
  unsigned form;
  std::string caption;
  std::string valueTag;
  std::string valueText;
  void* object;
  unsigned placement;
  bool client;
  unsigned key;
  unsigned flags;
  bool modal;
};

// The recording link. Layers and panels get their facts from the maps;
// forms answer through `answer` (code, value, bits given to the client).
struct RECORDING_LINK : MAIN_LINK {
  std::vector<std::string> log;
  std::vector<FORM_CALL> forms;
  std::map<ZLYR*, LAYER_FACTS> layers;
  std::map<XPNL*, PANEL_FACTS> panels;
  SURF_MNGR store;
  bool online = true;
  int transfers = 0;
  int confirmAnswer = 1;
  std::vector<int> questions;
  void* printer = nullptr;
  int submitAnswer = 1;
  int searchesMade = 0;
  std::vector<std::u16string> questionsAsked;
  std::map<void*, std::u16string> searchQuestions;
  std::function<void(const FORM_CALL&, VIEW_CLNT*)> answer;

  RECORDING_LINK() { store.read = true; }

  void Log(const std::string& s) { log.push_back(s); }
  bool Logged(const std::string& s) const {
    for (const std::string& l : log)
      if (l == s) return true;
    return false;
  }

  void LayLayer(ZLYR* layer, LAYER_FACTS& facts) override {
    auto it = layers.find(layer);
    if (it != layers.end()) facts = it->second;
    else MAIN_LINK::LayLayer(layer, facts);
  }
  void LayPanel(XPNL* panel, PANEL_FACTS& facts) override {
    auto it = panels.find(panel);
    facts = it != panels.end() ? it->second : PANEL_FACTS();
  }
  int ForwardCommand(ZLYR* layer, unsigned command) override {
    Log("forward " + std::to_string(layer ? layer->number : -1) + " " + std::to_string(command));
    return 1;
  }
  int PostPageEvent(ZLYR* layer, unsigned code, const TEXT<char16_t>& text) override {
    Log("event " + std::to_string(layer ? layer->number : -1) + " " + std::to_string(code) + " " + Narrow(text));
    return 1;
  }
  std::vector<std::string> trace;  // the navigator's entries from older to newer around the current one
  int current = 0;
  int ListTrace(NVGT*, int direction, int max, LIST<TEXT<char> >& out) override {
    int n = 0;
    for (int i = current + (direction < 0 ? -1 : 1); i >= 0 && i < int(trace.size()) && n < max;
         i += direction < 0 ? -1 : 1, ++n) {
      TEXT<char> t(trace[size_t(i)].c_str());
      out.AppendItem(&t);
    }
    return n;
  }
  int ReachTrace(NVGT*, int steps) override {
    Log("reach " + std::to_string(steps));
    return 1;
  }
  void SettingsChanged() override { Log("settings"); }
  int KeepFinding(XPNL*, long state) override {
    Log("keep finding " + std::to_string(state));
    return 1;
  }
  int StartFinding(XPNL*, const VRNT&) override {
    Log("start finding");
    return 1;
  }
  void* MakeSearch(MAIN_SUBJECT*, uint32_t number, const char16_t* question, VIEW*) override {
    void* search = reinterpret_cast<void*>(uintptr_t(0x1000 + number));
    searchQuestions[search] = question;
    questionsAsked.push_back(question);
    ++searchesMade;
    return search;
  }
  const char16_t* SearchQuestion(void* search) override { return searchQuestions[search].c_str(); }
  int AttachSearch(XPNL* panel, void* search, XPNL* result) override {
    PANEL_FACTS& f = panels[panel];
    f.search = search;
    f.resultPanel = result;
    Log("attach " + std::to_string(result ? int(result->number) : 0));
    return 1;
  }
  int SubmitSearch(XPNL*, void*, unsigned code) override {
    Log("submit " + std::to_string(code));
    return submitAnswer;
  }
  SURF_MNGR* Store() override { return &store; }
  int Fetch(const TEXT<char>& address, unsigned mode, unsigned flags, XPNL* panel) override {
    Log("fetch " + Bytes(address) + " " + std::to_string(mode) + " " + Hex(flags) + " " +
        std::to_string(panel ? int(panel->number) : 0));
    return 1;
  }
  bool Online() override { return online; }
  void SetOnline(bool on) override {
    online = on;
    Log(on ? "online" : "offline");
  }
  void UpdateProfile() override { Log("profile"); }
  int CheckConnection() override {
    Log("probe");
    return 1;
  }
  int OpenNetworkConnection() override { return 1; }
  int Transfers() override { return transfers; }
  void ShowScriptConsole(VIEW*) override { Log("script console"); }
  void ShowNetworkConsole(VIEW*) override { Log("network console"); }
  void ShowCookieConsole(VIEW*) override { Log("cookie console"); }
  void OpenEditorWindow(VIEW*, VIEW_CLNT*, unsigned key) override { Log("editor " + std::to_string(key)); }

  FORM_CALL Record(unsigned form, const char16_t* caption, const VRNT& value, unsigned placement, VIEW_CLNT* client,
                   unsigned key, unsigned flags, bool modal) {
    FORM_CALL c{form, caption ? Narrow(caption) : "", TagName(value.tag), "", nullptr, placement, client != nullptr,
                key, flags, modal};
    if (TEXT<char16_t>* t = value) c.valueText = Narrow(*t);
    else if (value.tag == VRNT::Bstr && value.bytes) c.valueText = value.bytes;
    else if (value.tag == VRNT::Quad) c.valueText = std::to_string(unsigned(value));
    else if (value.flags & VRNT::Record) c.object = value.pointer;
    forms.push_back(c);
    return c;
  }
  int RunForm(unsigned form, const char16_t* caption, VRNT value, VIEW*, unsigned placement, VIEW_CLNT* client,
              unsigned key, unsigned flags) override {
    FORM_CALL c = Record(form, caption, value, placement, client, key, flags, true);
    if (answer) answer(c, client);
    return 1;
  }
  int LaunchForm(unsigned form, const char16_t* caption, VRNT value, VIEW*, unsigned placement, VIEW_CLNT* client,
                 unsigned key, unsigned flags) override {
    FORM_CALL c = Record(form, caption, value, placement, client, key, flags, false);
    if (answer) answer(c, client);
    return 1;
  }
  int Confirm(int literal, VIEW*) override {
    questions.push_back(literal);
    return confirmAnswer;
  }
  void* CurrentPrinter() override { return printer; }
};

// The subject's own questions and notices: no save, notices counted.
inline int& SubjectNotices() {
  static int notices = 0;
  return notices;
}
inline const SUBJECT_PROMPTS& QuietSubjectPrompts() {
  static const SUBJECT_PROMPTS prompts = {
      [](const char16_t*, const char16_t*, VIEW*, unsigned) { return 0; },
      [](const char16_t*, VIEW*, unsigned) { ++SubjectNotices(); },
      [](PRJC*, VIEW*, unsigned) { return 0; }};
  return prompts;
}

// A view that only turns the event loop: a hidden window whose 257 ends it.
struct PUMP : VIEW {
  int OnMessage(MSSG_EVNT&) override { return 0; }
};

class BROWSER_TEST : public ::testing::Test {
protected:
  RECORDING_LINK link;
  MAIN_LINK* windowLink = &link;  // the link the window is opened with
  MAIN_VIEW* w = nullptr;
  PUMP pump;

  void SetUp() override {
    formkit::Prepare();
    RegisterSubjectPrompts(&QuietSubjectPrompts());
    Global.ResetSerializedFields();
    Global.settings.askBeforeClosing = 0;
    Global.settings.atStart = StartNewSubject;
    for (int16_t& c : Global.settings.browserArea) c = 0;
    Global.lastSubjects.Erase();
    Global.homePage.Clear();
    if (!Global.productName.count) Global.productName.Load(u"Velunor");
    pump.window.window = System.CreateWindow(u"pump", AREA(0, 0, 10, 10), nullptr, 0x4000000, nullptr, nullptr);
    ASSERT_NE(pump.window.window, nullptr);
    System.MakeWindowMapping(pump.window.window, &pump);
  }
  void TearDown() override {
    Shut();
    Pump();
    System.DropWindowMapping(nullptr, &pump);
    System.DeleteWindow(pump.window.window);
    RegisterSubjectPrompts(nullptr);
  }
  // Opens the window at the area (empty: its own choice) and handles its first events.
  void Open(AREA where = AREA()) {
    w = new MAIN_VIEW(windowLink);
    ASSERT_EQ(w->Open(u"Velunor", where, nullptr, 0, nullptr, 0, nullptr, nullptr), 1);
    Pump();
  }
  // Closes and frees the window.
  void Shut() {
    if (!w) return;
    Global.settings.askBeforeClosing = 0;
    if (w->window.window && !(w->state & WNDW_LSTN::Closing)) w->Close();
    delete w;
    w = nullptr;
  }
  // Turns the loop until nothing is pending.
  void Pump() {
    Headless::SetIdleHook(
        [](void* p) {
          Headless::SetIdleHook(nullptr, nullptr);
          System.SendMessage(static_cast<PUMP*>(p), MsgEndLoop, 0, 0);
        },
        &pump);
    System.DispatchEvents(pump);
  }
  // Posts a message to the window and handles it.
  void Post(unsigned code, long data1) {
    System.SendMessage(w, code, data1, 0);
    Pump();
  }
  void Command(unsigned id) { Post(MsgMenuCommand, long(id)); }
  // An event for the window, after which the loop gives it its idle turn.
  void Idle() { Post(IdleNudge, 0); }
  enum : unsigned { IdleNudge = 999 };
  // A key pressed in the window (virtual key code or character) and handled.
  void Key(int code, const char16_t* chars, unsigned flags = 0, int down = 1) {
    Headless::PushKey(code, chars, flags, down, 0, w->window.window);
    Pump();
  }
  // Types the text into the address field and presses Return there.
  void TypeAddress(const std::u16string& text) {
    ASSERT_TRUE(w->content.Focalize(&w->tool, FcRedraw));
    ASSERT_TRUE(w->tool.Focalize(&w->tool.address, FcRedraw));
    w->tool.address.SetValue(OwnedText(TEXT<char16_t>()), 0);
    for (char16_t c : text) {
      char16_t one[2] = {c, 0};
      Headless::PushKey(0, one, 0, 1, 0, w->window.window);
    }
    Key(0x24, u"\r");
  }
  unsigned Pixel(int x, int y) { return Headless::ReadPixel(w->window.window, x, y); }
  // A page layer of the active panel with the given facts.
  ZLYR* AddPage(LAYER_FACTS facts = LAYER_FACTS()) {
    XPNL* p = w->activePanel;
    ZLYR* layer = p ? p->AddLayer(LayerImage) : nullptr;
    if (!layer) return nullptr;
    facts.page = true;
    link.layers[layer] = facts;
    return layer;
  }
  const FORM_CALL* LastForm() const { return link.forms.empty() ? nullptr : &link.forms.back(); }
};

}  // namespace brw
