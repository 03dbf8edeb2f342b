// The Layout page: the features a page uses, the language asked of servers,
// the colour scheme, tabulation and the style sheets.
#include "core/Literals.h"
#include "dialogs/PreferencePages.h"

namespace {
// Edits the page features, the requested language, the colour scheme, tabulation and style sheets.
// Build creates the widgets, Load fills them from the global settings, and Follow keeps dependent
// checks in step while the user edits. Dump stores everything and reads the user style sheet,
// having first noted the old language settings. AfterDump compares against those notes to decide
// whether the network settings must be published again, so it has to come after Dump.
enum : int { LiteralShowImages = 569, LiteralScheme = 580, LiteralLight = 581, LiteralTabulation = 583,
             LiteralFirstTabulation = 584, LiteralAuthorStyles = 587 };
enum : int { Row = 22, IsoLanguages = 160, SchemeCount = 2, TabulationCount = 3 };
enum { ShowImages, Progressive, PlayGif, PlaySwf, PlaySounds, Transitions, ShowFrames, DisplayForms, Plugins,
       DownloadPlugins, RequestLanguage };

// The table must follow the enum above, entry by entry. It goes through pointers, so the settings
// members need not be adjacent.
uint8_t* CheckSetting(GLBL_BLCK& s, int i) {
  uint8_t* fields[FTRS_CLST::Checks] = {&s.showImages, &s.progressiveImages, &s.playGif, &s.playSwf,
                                        &s.playSounds, &s.gradualTransitions, &s.showFrames, &s.displayForms,
                                        &s.enablePlugins, &s.downloadPlugins, &s.requestLanguage};
  return fields[i];
}

// Reads the user style sheet or script named by a path into the text kept
// for the pages, swapped in whole under the global lock that the caller holds.
}  // namespace

// An empty path or a failed read both end with empty contents, so the previous text is dropped and
// no partly read file is kept.
void ReadUserFile(const TEXT<char16_t>& path, TEXT<char>& kept) {
  TEXT<char> contents;
  if (path.count && !contents.FromFile(path.data)) contents.Clear();
  kept.Take(contents);
}

void FTRS_CLST::Build() {
  Frame(this, frames[0], 0, 300);
  for (int i = 0; i < Checks; ++i) {
    checks[i].Configure(PrefShowImages + unsigned(i), Literals[LiteralShowImages + i], VRNT(), this, WhCheckStyle);
    // The first ten checks fill the left column 26 apart, the last at 12 + 9 * 26 = 246.
    // RequestLanguage goes to the right column, above the list it belongs to.
    if (i < RequestLanguage)
      AddMember(&checks[i], 12, 12 + i * (Row + 4), 280, Row, 0);
    else
      AddMember(&checks[i], 300, 12, 280, Row, 0);
  }
  request_list.Configure(PrefRequestList, nullptr, VRNT(), this, LfDropDown);
  request_list.ClearOptions();
  for (int i = 0; i < IsoLanguages; ++i) {
    VRNT v;
    // The value equals both the row and the index into the names, so Load can select a row
    // directly from the stored number.
    request_list.InsertOption(IsoLanguageName[i], v.SetInt4(i), nullptr, -1, 0, 0);
  }
  AddMember(&request_list, 320, 12 + Row + 4, 250, Row, 0);
  scheme_label.Configure(0, Literals[LiteralScheme], VRNT(), this, WhFollower);
  AddMember(&scheme_label, 300, 100, 0, 0, 0);
  scheme.Configure(PrefColourScheme, nullptr, VRNT(), this, LfDropDown);
  scheme.ClearOptions();
  for (int i = 0; i < SchemeCount; ++i) scheme.InsertOption(Literals[LiteralLight + i], VRNT(), nullptr, -1, 0, 0);
  AddMember(&scheme, 320, 124, 250, Row, 0);
  tabulation_label.Configure(0, Literals[LiteralTabulation], VRNT(), this, WhFollower);
  AddMember(&tabulation_label, 300, 170, 0, 0, 0);
  tabulation.Configure(PrefTabulation, nullptr, VRNT(), this, LfDropDown);
  tabulation.ClearOptions();
  for (int i = 0; i < TabulationCount; ++i)
    tabulation.InsertOption(Literals[LiteralFirstTabulation + i], VRNT(), nullptr, -1, 0, 0);
  AddMember(&tabulation, 320, 194, 250, Row, 0);
  Frame(this, frames[1], 315, 105);
  author_styles.Configure(PrefAuthorStyles, Literals[LiteralAuthorStyles], VRNT(), this, WhCheckStyle);
  AddMember(&author_styles, 12, 327, 554, Row, 0);
  user_styles.Configure(PrefUserStyles, Literals[LiteralAuthorStyles + 1], VRNT(), this, WhCheckStyle);
  AddMember(&user_styles, 12, 327 + Row + 4, 554, Row, 0);
  style_sheet.Configure(PrefStyleSheet, nullptr, VRNT(), this, 0);
  style_sheet.pickerKind = SNAP_WDGT::PathKind;
  AddMember(&style_sheet, 12, 327 + 2 * (Row + 4), 554, Row, 0);
}

void FTRS_CLST::Follow(WDGT* widget, unsigned wid, VRNT const& v, unsigned code) {
  if (code & WnValue) {
    if (wid == PrefShowImages && widget) {
      int on = EnabledAndSignaled(*widget);
      // Covers Progressive to PlaySounds, indexes 1 to 4; frames, forms and plugins do not depend
      // on images.
      for (int i = Progressive; i <= PlaySounds; ++i) checks[i].SetEnabled(on, WfRender);
    } else if (wid == PrefPlaySwf && widget) {
      checks[PlaySounds].SetEnabled(EnabledAndSignaled(*widget), WfRender);
    } else if (wid == PrefRequestList) {
      // Picking a language ticks the request check by itself. Row 0, the blank name, unticks it,
      // as does a value that is not an integer.
      checks[RequestLanguage].SetSignaled(v.tag == VRNT::Int4 && int(v) > 0, WfRender);
    }
  }
  // Stands outside the WnValue test because the path field can also report through the activated
  // and committed codes. A path ticks the user style check and an emptied field unticks it.
  if (wid == PrefStyleSheet && (code & (TnActivated | TnCommitted | WnValue)))
    user_styles.SetSignaled(style_sheet.text.text.count > 0, WfRender);
}

void FTRS_CLST::Load() {
  GLBL_BLCK& s = Global.settings;
  checks[ShowImages].SetSignaled(s.showImages, 0);
  // Runs the dependency rule for the loaded state, because the user has not touched the check yet
  // and dependents would otherwise keep their old enabled state.
  ApplyRule(checks[ShowImages]);
  for (int i = Progressive; i < Checks; ++i) checks[i].SetSignaled(*CheckSetting(s, i), 0);
  request_list.SetCurrent(s.pageLanguage, 0);
  scheme.SetCurrent(s.darkScheme, 0);
  tabulation.SetCurrent(s.tabulation, 0);
  author_styles.SetSignaled(s.authorStyles, 0);
  user_styles.SetSignaled(s.userStyles, 0);
  style_sheet.SetValue(WideValue(Global.wideSettings[GLBL_DATA::UserStylePath]), 0);
}

void FTRS_CLST::Dump() {
  GLBL_BLCK& s = Global.settings;
  // Must precede the writes below, which overwrite the old values. AfterDump uses the same two
  // notes.
  noted_request_ = s.requestLanguage;
  noted_index_ = s.pageLanguage;
  for (int i = 0; i < Checks; ++i) *CheckSetting(s, i) = uint8_t(Signaled(checks[i]));
  s.pageLanguage = ListNumber(request_list);
  s.darkScheme = uint8_t(scheme.LaySelected(0));
  s.tabulation = uint8_t(tabulation.LaySelected(0));
  s.authorStyles = uint8_t(Signaled(author_styles));
  s.userStyles = uint8_t(Signaled(user_styles));
  Global.wideSettings[GLBL_DATA::UserStylePath] = style_sheet.text.text;
  ReadUserFile(Global.wideSettings[GLBL_DATA::UserStylePath], Global.userStyleText);
  // Raised only when the request switch or language number really differs, so saving other changes
  // on this page leaves the flag alone.
  if (s.requestLanguage != noted_request_ || s.pageLanguage != noted_index_)
    Global.changeFlags[GLBL_DATA::CredentialsChanged] = 1;
}

void FTRS_CLST::AfterDump() {
  GLBL_BLCK& s = Global.settings;
  // Dump relies on its caller's lock, but this step takes its own, just for the comparison, and
  // lets go before publishing.
  Global.lock.On();
  bool changed = s.requestLanguage != noted_request_ || s.pageLanguage != noted_index_;
  Global.lock.Off();
  if (changed) PublishNetworkSettings(PreferencesNetwork());
}
