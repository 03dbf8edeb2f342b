// The Network page: connections on or off, redirections, referrers, the
// browser identification and three transfer limits.
#include "core/Literals.h"
#include "dialogs/PreferencePages.h"

namespace {
// Edits the network switches, three numeric limits and the browser identification. NetworkOn is
// the master: Follow enables or disables everything else on the page with it and flags the change
// of online mode. Load and Dump reach the settings through two pointer tables, and AfterDump then
// publishes them to the network engine.
enum : int { LiteralNetworkOn = 611, LiteralRetries = 614, LiteralReferrer = 617, LiteralAspect = 620,
             LiteralStandard = 621 };
enum : int { Row = 22, Gap = 9, GroupGap = 40, LimitColumn = 350, AspectCount = 2 };
enum { NetworkOn, Redirects, ConfirmRedirect, Referrer, DoNotTrack, Identity };

// Entries must stay in the order of the enum above, because Load and Dump pair them with checks by
// index.
uint8_t* NetworkSetting(GLBL_BLCK& s, int i) {
  uint8_t* fields[6] = {&s.enableNetwork, &s.automaticRedirects, &s.confirmHostRedirect, &s.sendReferrer,
                        &s.doNotTrack, &s.publishIdentity};
  return fields[i];
}
// Must match the order of the caption literals that Build counts on from LiteralRetries.
int32_t* Limit(GLBL_BLCK& s, int i) {
  int32_t* fields[3] = {&s.retries, &s.scriptWait, &s.imageWait};
  return fields[i];
}
}  // namespace

void NTWK_CLST::Build() {
  Frame(this, frame, 0, PageHeight);
  int y = 25;
  for (int i = 0; i < 3; ++i, y += Row + Gap) {
    checks[i].Configure(PrefNetworkOn + unsigned(i), Literals[LiteralNetworkOn + i], VRNT(), this, WhCheckStyle);
    AddMember(&checks[i], 12, y, 566, Row, 0);
  }
  // The loop has already added one Gap, so this makes the space between groups 40. Rows start at
  // 25, 56 and 87, and the limits at 149.
  y += GroupGap - Gap;
  for (int i = 0; i < 3; ++i, y += Row + Gap) {
    limits[i].Configure(PrefNetworkOn + 3 + unsigned(i), Literals[LiteralRetries + i], VRNT(), this, ThNumeric);
    limits[i].captionWidth = LimitColumn;
    limits[i].captionFixed = 1;
    AddMember(&limits[i], 12, y, LimitColumn + 80, Row, 0);
  }
  y += GroupGap - Gap;
  for (int i = 3; i < 6; ++i, y += Row + Gap) {
    // Ids follow the rows from top to bottom: checks 0 to 2 use offsets 0 to 2, the limits 3 to 5,
    // and these checks 6 to 8.
    checks[i].Configure(PrefNetworkOn + 3 + unsigned(i), Literals[LiteralReferrer + i - 3], VRNT(), this,
                        i == Identity ? 0 : WhCheckStyle);
    AddMember(&checks[i], 12, y, 566, Row, 0);
  }
  y += GroupGap - Gap;
  aspect.Configure(PrefBrowserAspect, Literals[LiteralAspect], VRNT(), this, LfDropDown);
  aspect.ClearOptions();
  for (int i = 0; i < AspectCount; ++i) {
    VRNT v;
    aspect.InsertOption(Literals[LiteralStandard + i], v.SetInt4(i), nullptr, -1, 0, 0);
  }
  AddMember(&aspect, 12, y, 550, Row, 0);
}

void NTWK_CLST::Follow(WDGT* widget, unsigned wid, VRNT const&, unsigned code) {
  if (wid != PrefNetworkOn || !widget || !(code & WnValue)) return;
  int on = EnabledAndSignaled(*widget);
  // Leaves out index 0, the master, which must stay usable to turn the network back on.
  for (int i = 1; i < 6; ++i) checks[i].SetEnabled(on, WfRender);
  for (TEXT_WDGT& t : limits) t.SetEnabled(on, WfRender);
  aspect.SetEnabled(on, WfRender);
  // The change flags are shared, so the lock is held for this one write.
  Global.lock.On();
  Global.changeFlags[GLBL_DATA::OnlineModeChanged] = 1;
  Global.lock.Off();
}

void NTWK_CLST::Load() {
  GLBL_BLCK& s = Global.settings;
  checks[NetworkOn].SetSignaled(s.enableNetwork, 0);
  ApplyRule(checks[NetworkOn]);
  for (int i = 1; i < 6; ++i) checks[i].SetSignaled(*NetworkSetting(s, i), 0);
  for (int i = 0; i < 3; ++i) limits[i].SetValue(NumberValue(u"%d", *Limit(s, i)), 0);
  aspect.SetCurrent(s.browserAspect, 0);
}

void NTWK_CLST::Dump() {
  GLBL_BLCK& s = Global.settings;
  for (int i = 0; i < 6; ++i) *NetworkSetting(s, i) = uint8_t(Signaled(checks[i]));
  for (int i = 0; i < 3; ++i) *Limit(s, i) = ReadDecimal(limits[i].text);
  // Goes through a setter where the other values are written directly; code changing the aspect
  // should do the same.
  Global.SetBrowserAspect(aspect.LaySelected(0));
}

// The referrer setting is the engine's at once; the other changes become its
// commands.
void NTWK_CLST::AfterDump() { PublishNetworkSettings(PreferencesNetwork()); }
