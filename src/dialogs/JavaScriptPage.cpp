// The JavaScript page: what page scripts may do, and the user script.
#include <cstddef>

#include "core/Literals.h"
#include "dialogs/PreferencePages.h"

namespace {
// Shows the script switches and the user script path, and moves them to and from the global
// settings. ScriptSetting turns a check's index into a settings byte, so the enum below, the
// checks and the settings members must share one order. Load fills the widgets and Follow greys
// those that depend on a switch. Dump writes the bytes and path back, then reads the named script
// into memory.
enum : int { LiteralScripts = 601 };
enum : int { Row = 22 };
enum { Scripts, Redirect, RedirectWarning, Popups, Unsolicited, Background, EarlySubmit, SubmitWarning, Macros,
       UserScript };

// Treats the byte members from enableScripts on as an array: index 0 is enableScripts, and
// UserScript, index 9, lands on userScript at offset 61.
uint8_t* ScriptSetting(GLBL_BLCK& s, int i) {
  // Offsets 52 to 61, in member order.
  return reinterpret_cast<uint8_t*>(&s) + offsetof(GLBL_BLCK, enableScripts) + i;
}
// Checks only the distance between the two ends; members swapped in between still compile, so the
// enum must be reordered with them.
static_assert(offsetof(GLBL_BLCK, userScript) - offsetof(GLBL_BLCK, enableScripts) == JVSC_CLST::Checks - 1,
              "the script switches are consecutive");
}  // namespace

void JVSC_CLST::Build() {
  Frame(this, frames[0], 0, 328);
  int y = 24;
  // Rows are 24 apart, with 8 more before each new group: Scripts at 24, Redirect at 56, its
  // warning at 80, Popups at 112.
  for (int i = 0; i < Checks; ++i) {
    if (i == UserScript) {
      Frame(this, frames[1], 338, 82);
      y = 358;
    } else if (i == Redirect || i == Popups || i == EarlySubmit || i == Macros) {
      y += 8;
    }
    checks[i].Configure(PrefScripts + unsigned(i), Literals[LiteralScripts + i], VRNT(), this, WhCheckStyle);
    AddMember(&checks[i], 12, y, 566, Row, 0);
    y += Row + 12 - 10;
  }
  script_path.Configure(PrefScriptPath, nullptr, VRNT(), this, 0);
  script_path.pickerKind = SNAP_WDGT::PathKind;
  AddMember(&script_path, 12, y + 6, 554, Row + 2, 0);
}

void JVSC_CLST::Follow(WDGT* widget, unsigned wid, VRNT const&, unsigned code) {
  if (!(code & WnValue) || !widget) return;
  int on = EnabledAndSignaled(*widget);
  switch (wid) {
    case PrefScripts:
      // Starts at Redirect so that the master switch stays usable; disabled here, it could not be
      // ticked again.
      for (int i = Redirect; i < Checks; ++i) checks[i].SetEnabled(on, WfRender);
      script_path.SetEnabled(on, WfRender);
      break;
    case PrefScripts + int(Redirect): checks[RedirectWarning].SetEnabled(on, WfRender); break;
    case PrefScripts + int(Popups):
      checks[Unsolicited].SetEnabled(on, WfRender);
      checks[Background].SetEnabled(on, WfRender);
      break;
    case PrefScripts + int(EarlySubmit): checks[SubmitWarning].SetEnabled(on, WfRender); break;
    default: break;
  }
}

void JVSC_CLST::Load() {
  GLBL_BLCK& s = Global.settings;
  for (int i = 0; i < Checks; ++i) {
    // Scripts comes first because its case in Follow sets every later check; the narrower cases
    // must come afterwards to have the last word on their own dependents.
    checks[i].SetSignaled(*ScriptSetting(s, i), 0);
    if (i == Scripts || i == Redirect || i == Popups || i == EarlySubmit)
      ApplyRule(checks[i]);
  }
  script_path.SetValue(WideValue(Global.wideSettings[GLBL_DATA::UserScriptPath]), 0);
}

void JVSC_CLST::Dump() {
  GLBL_BLCK& s = Global.settings;
  for (int i = 0; i < Checks; ++i) *ScriptSetting(s, i) = uint8_t(Signaled(checks[i]));
  Global.wideSettings[GLBL_DATA::UserScriptPath] = script_path.text.text;
  // Reads from the path just stored, so the text kept matches the new setting; an empty path
  // empties it.
  ReadUserFile(Global.wideSettings[GLBL_DATA::UserScriptPath], Global.userScriptText);
}
