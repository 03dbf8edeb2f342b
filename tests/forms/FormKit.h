// Test kit for forms: the headless window layer, the standard fonts and
// English interface texts, a client that records form results, and a way
// to turn the event loop until a condition holds.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "WindowingKit.h"
#include "TempDir.h"
#include "core/Literals.h"
#include "forms/Form.h"
#include "sys/Headless.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace formkit {

// The window layer (headless on the test clock unless the caller chose
// another), the fonts and the texts; the program's folder is the run-time
// layout.
inline void Prepare(bool headless = true) {
  PrepareWindowing(headless);
  if (headless) {
    ASSERT_NE(Headless::Instance(), nullptr);
  }
  Literals.SetLanguage(31);
  static std::u16string root = RuntimeFile16("");
  System.executableFolder = root.c_str();
  ASSERT_TRUE(GrantShippedFonts());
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
