// The Cookies page: which cookies the browsing store accepts, and the hosts
// of the "selected hosts" filter.
#include "core/Literals.h"
#include "dialogs/PreferencePages.h"

namespace {
// Builds the cookie controls and moves their values to and from the global settings. Load fills
// the controls, Dump writes them back, and AfterDump publishes the settings to the network and the
// store. The four checks, their ids, their literals and CookieSetting share one order, so a change
// to one must be made in all. The first check governs the others: Follow enables or disables them
// with it.
enum : int { LiteralCookiesOn = 625, LiteralFilter = 629, LiteralFirstFilter = 630, LiteralHosts = 635 };
enum : int { Row = 22, FilterCount = 5 };
enum { CookiesOn, Unsolicited, Redirected, Kept };

// Returns the address of the field, so that Load can read and Dump write through the same mapping.
// The index must be 0 to 3.
uint8_t* CookieSetting(GLBL_BLCK& s, int i) {
  uint8_t* fields[4] = {&s.enableCookies, &s.cookiesUnsolicited, &s.cookiesRedirected, &s.keepCookies};
  return fields[i];
}
}  // namespace

void COOK_CLST::Build() {
  Frame(this, frame, 0, PageHeight);
  int y = 25;
  checks[CookiesOn].Configure(PrefCookiesOn, Literals[LiteralCookiesOn], VRNT(), this, WhCheckStyle);
  AddMember(&checks[CookiesOn], 12, y, 554, Row, 0);
  y += Row + 25;
  filter.Configure(PrefCookieFilter, Literals[LiteralFilter], VRNT(), this, LfDropDown);
  filter.ClearOptions();
  for (int i = 0; i < FilterCount; ++i) {
    VRNT v;
    // The option's value equals its position, so the stored filter number means the same either
    // way.
    filter.InsertOption(Literals[LiteralFirstFilter + i], v.SetInt4(i), nullptr, -1, 0, 0);
  }
  AddMember(&filter, 12, y, 554, Row, 0);
  y += Row + 30;
  hosts_label.Configure(0, Literals[LiteralHosts], VRNT(), this, WhFollower);
  AddMember(&hosts_label, 12, y, 0, 0, 0);
  y += 20;
  hosts.Configure(PrefCookieHosts, nullptr, VRNT(), this, ThMultiLine);
  AddMember(&hosts, 12, y, 554, 150, 0);
  y += 150 + 30;
  // The literals run on from the first check: 626 to 628 for these three, just short of 629, the
  // filter's label.
  for (int i = Unsolicited; i <= Kept; ++i, y += Row + 12) {
    checks[i].Configure(PrefCookiesOn + unsigned(i), Literals[LiteralCookiesOn + i], VRNT(), this, WhCheckStyle);
    AddMember(&checks[i], 12, y, 554, Row, 0);
  }
}

void COOK_CLST::Follow(WDGT* widget, unsigned wid, VRNT const&, unsigned code) {
  if (wid != PrefCookiesOn || !widget || !(code & WnValue)) return;
  int on = EnabledAndSignaled(*widget);
  for (int i = Unsolicited; i <= Kept; ++i) checks[i].SetEnabled(on, WfRender);
  filter.SetEnabled(on, WfRender);
  hosts.SetEnabled(on, WfRender);
}

void COOK_CLST::Load() {
  GLBL_BLCK& s = Global.settings;
  checks[CookiesOn].SetSignaled(s.enableCookies, 0);
  ApplyRule(checks[CookiesOn]);
  for (int i = Unsolicited; i <= Kept; ++i) checks[i].SetSignaled(*CookieSetting(s, i), 0);
  filter.SetCurrent(s.cookieFilter, 0);
  hosts.SetValue(ByteValue(Global.byteSettings[GLBL_DATA::SelectedHosts]), 0);
}

void COOK_CLST::Dump() {
  GLBL_BLCK& s = Global.settings;
  // Disabled checks are stored too, so their choices outlast a time with cookies switched off.
  for (int i = 0; i < 4; ++i) *CookieSetting(s, i) = uint8_t(Signaled(checks[i]));
  s.cookieFilter = filter.LaySelected(0);
  TEXT<char> list;
  list.Load(hosts.text);
  // The list is normalized in a local copy, and only the finished text goes into the settings.
  NormalizeHostList(list);
  Global.byteSettings[GLBL_DATA::SelectedHosts].Take(list);
}

void COOK_CLST::AfterDump() { PublishCookieSettings(PreferencesNetwork(), PreferencesStore()); }
