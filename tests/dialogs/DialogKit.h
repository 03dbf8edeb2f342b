// Test kit for the browsing and workspace dialogs: the headless window layer
// on the test clock, English texts and the shipped fonts, every dialog
// registered, and a fixture that opens a form by id with a recording client,
// presses keys in its window and reads its results.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../forms/FormKit.h"
#include "core/Tag.h"
#include "dialogs/DialogIds.h"
#include "forms/Form.h"
#include "widgets/Globals.h"

namespace dlg {

inline std::u16string Str(const TEXT<char16_t>& t) { return std::u16string(t.data ? t.data : u"", size_t(t.count)); }
inline std::u16string Shown(const WDGT& w) {
  return std::u16string(w.label.data ? w.label.data : u"", size_t(w.labelLength > 0 ? w.labelLength : 0));
}
inline std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }
inline VRNT Wide(const std::u16string& s) {
  VRNT v;
  v.Assign(TEXT<char16_t>(s.c_str()));
  return v;
}

// Keeps the number of the last 'QUAD' or 'INT4' result too.
struct CLIENT : formkit::CLIENT {
  long lastNumber = -1;
  void OnFormResult(unsigned code, VRNT const& value, unsigned bits) override {
    formkit::CLIENT::OnFormResult(code, value, bits);
    lastNumber = value.tag == VRNT::Quad || value.tag == VRNT::Int4 ? long(uint32_t(value.value)) : -1;
  }
};

class DIALOG_TEST : public ::testing::Test {
protected:
  CLIENT client;
  static constexpr unsigned Code = 1777;

  void SetUp() override {
    formkit::Prepare();
    static const bool registered = (RegisterBrowsingDialogs(), true);
    (void)registered;
  }
  void TearDown() override {
    if (FORM* f = Form()) f->Close();
  }
  // Opens form id without waiting; its content as T, null when it refused.
  template<class T> T* Open(unsigned id, VRNT value = VRNT(), const char16_t* caption = nullptr, unsigned flags = 0) {
    FORM* form = LaunchForm(id, caption, value, nullptr, 0, &client, Code, flags);
    if (!form) return nullptr;
    form->content->Distribute();
    return dynamic_cast<T*>(form->content);
  }
  FORM* Form() { return static_cast<FORM*>(client.FindConsultant(Code)); }
  // A key pressed in the form's window; 1 when something took it.
  int Press(unsigned key, unsigned modifiers = 0) {
    FORM* f = Form();
    if (!f) return 0;
    KYBD_EVNT k = formkit::Key(key, modifiers);
    return f->OnKeyPress(k);
  }
  unsigned LastBits() const { return client.results.empty() ? 0 : client.results.back().bits; }
  std::u16string LastText() const { return client.results.empty() ? u"" : client.results.back().text; }
};

// What a command prints on its standard output (fixtures made by outside tools).
inline std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace dlg
