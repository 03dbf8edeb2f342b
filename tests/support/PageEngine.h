// The program's page engine in a test program: page layers, their
// navigation, scripts and composer over the shipped fonts, and the
// resources pages paint with.
#pragma once
#include "ShippedFonts.h"
#include "bindings/PageScriptHost.h"
#include "docs/PageComposer.h"
#include "net/Navigator.h"
#include "widgets/Globals.h"
#include "workspace/PageLayer.h"

inline void StartPageEngine() {
  RegisterPageLayers();
  RegisterNavigatorForPages();
  RegisterPageScripts();
  RegisterPageComposer(&ShippedFontEngine());
  // The patterns the page's scroll bars are drawn with.
  static const int resources = Global.MakeOwnedResources();
  (void)resources;
}
