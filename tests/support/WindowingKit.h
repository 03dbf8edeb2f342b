// What every widget, dialog and window test program prepares once: the
// standard fonts from the run-time layout, and the headless window layer on
// the test clock.
#pragma once
#include <cstdlib>
#include <string>

#include "RuntimeKit.h"
#include "core/Clock.h"
#include "imaging/FreeType.h"
#include "sys/System.h"
#include "widgets/Globals.h"

// Points the global font engine at the shipped fonts and grants the standard
// fonts, once; false when the engine failed.
inline bool GrantShippedFonts() {
  static const bool granted = [] {
    static std::u16string folder = RuntimeFile16("fnt/");
    Global.fontEngine.shippedFolder = folder.c_str();
    if (Global.fontEngine.Configure() != 1) return false;
    Global.GrantStandardFonts();
    return Global.fonts[0] != nullptr;
  }();
  return granted;
}

// The window layer, once: the headless backend on the test clock (timers,
// clicks and key chains move only as the test advances the clock), or with
// headless false the backend the environment chooses on the real clock.
inline void PrepareWindowing(bool headless = true) {
  if (headless) {
    setenv("VELUNOR_PLATFORM", "headless", 1);
    setenv("VELUNOR_HEADLESS_MAXWAIT_MS", "20", 1);
    UseTestClock();
  }
  if (!Platform) System.SYST_GRPH::Configure(0);
}

