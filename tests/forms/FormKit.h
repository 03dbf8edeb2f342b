// Test kit for forms: the headless window layer, the standard fonts and
// English interface texts, a client that records form results, and a way
// to turn the event loop until a condition holds.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "TempDir.h"
#include "core/Literals.h"
#include "forms/Form.h"
#include "imaging/FreeType.h"
#include "sys/Headless.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace formkit {

// The window layer (headless unless the caller chose another), the fonts and the texts.
inline void Prepare(bool headless = true) {
  if (headless) {
    setenv("VELUNOR_PLATFORM", "headless", 1);
    setenv("VELUNOR_HEADLESS_MAXWAIT_MS", "20", 1);
  }
  if (!Platform) System.SYST_GRPH::Configure(0);
  if (headless) {
    ASSERT_NE(Headless::Instance(), nullptr);
  }
  Literals.SetLanguage(31);
  static TempDir* dir = nullptr;
  if (!dir) {
    dir = new TempDir();
    std::string source = __FILE__;
    source.resize(source.rfind("/tests/"));
    std::string command =
        "bash '" + source + "/tools/layout-runtime.sh' '" + dir->path() + "' '" + source + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    static std::u16string folder = dir->file16("fnt/");
    Global.fontEngine.shippedFolder = folder.c_str();
    ASSERT_EQ(Global.fontEngine.Configure(), 1);
    Global.GrantStandardFonts();
    static std::u16string root = dir->file16("");
    System.executableFolder = root.c_str();
  }
  ASSERT_NE(Global.fonts[0], nullptr);
}

struct RESULT {
  unsigned code;
  unsigned bits;
  std::u16string text;
};

// A client that keeps every result it is given.
struct CLIENT : VIEW_CLNT {
  std::vector<RESULT> results;
  void OnFormResult(unsigned code, VRNT const& value, unsigned bits) override {
    VIEW_CLNT::OnFormResult(code, value, bits);
    TEXT<char16_t>* t = value;
    results.push_back(RESULT{code, bits, t ? std::u16string(t->data, size_t(t->count)) : std::u16string()});
  }
};

inline KYBD_EVNT Key(unsigned keyValue, unsigned modifiers = 0) {
  KYBD_EVNT k{};
  k.kind = EvntKeyPress;
  k.keyValue = keyValue;
  k.modifiers = modifiers;
  k.combined = (keyValue & 0xFFFF) | modifiers << 16;
  return k;
}

}  // namespace formkit
