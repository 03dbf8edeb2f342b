// The file manager's preferences (form 22).
#include "files/PreferencesForm.h"

#include "core/Literals.h"
#include "files/PathSelect.h"
#include "forms/Form.h"
#include "widgets/Globals.h"

namespace {

enum : int {
  LiteralPreferencesCaption = 380, LiteralLanguage = 381, LiteralPanelLayout = 382, LiteralOnePanel = 383,
  LiteralTwoPanels = 384, LiteralThreePanels = 385, LiteralUpperFirst = 386, LiteralDigits = 387,
  LiteralDotItems = 388, LiteralFoldersTogether = 389, LiteralFolderFilter = 390, LiteralSubfolderPreview = 391,
  LiteralTooltips = 535,
};
enum : int { FormWidth = 750, FormHeight = 330, LanguageCount = 8 };

// The interface languages in the order of the language table's rows.
const char16_t* const LanguageNames[LanguageCount] = {u"Catal\u00e0",   u"Deutsch",  u"English",    u"Espa\u00f1ol",
                                                      u"Fran\u00e7ais", u"Italiano", u"Nederlands", u"Portugu\u00eas"};

// Both place a member relative to the one added just before it, so the order of the AddMember
// calls is part of the layout.
constexpr unsigned Below = MfBottomOfPrevious, UnderPrevious = MfLeftOfPrevious | MfBottomOfPrevious;

bool Checked(const FLAG_WDGT& f) { return (f.state & WsSignaled) != 0; }

}  // namespace

// The three forks are members linked in a ring. Their links are cleared before the members are
// destroyed, so that no fork is left pointing at one already gone.
SORT_FORM::~SORT_FORM() {
  CloseConsultants();
  for (FORK_WDGT* f : {&one_panel_fork, &two_panel_fork, &three_panel_fork}) f->previous = f->next = nullptr;
}

int SORT_FORM::Configure(unsigned newId, char16_t const* caption, VRNT value, WDGT_HLDR* h, unsigned flags) {
  WDGT_MNGR::Configure(newId, caption, value, h, flags | McDialog);
  // A label that is already set, for instance from the caption passed in, wins over the default
  // title.
  if (label.IsEmpty()) SetLabel(Literals[LiteralPreferencesCaption], 0);
  SetArea(AREA(0, 0, FormWidth, FormHeight), 0);
  frame_ring.Configure(0, nullptr, VRNT(), this, 0);
  AddMember(&frame_ring, 12, 12, 726, 258, 0);
  language_list.Configure(SfLanguage, Literals[LiteralLanguage], VRNT(), this, LfDropDown);
  AddMember(&language_list, 24, 36, 290, 0, 0);
  layout_ring.Configure(0, Literals[LiteralPanelLayout], VRNT(), this, WhFollower);
  // MfSetAnchorY marks this ring's position, and the first fork below is placed from it through
  // MfAnchorY.
  AddMember(&layout_ring, 24, 35, 290, 142, Below | MfSetAnchorY);
  one_panel_fork.Configure(SfOnePanel, Literals[LiteralOnePanel], VRNT(), this, WhCheckStyle);
  AddMember(&one_panel_fork, 36, 35, 0, 0, MfAnchorY);
  two_panel_fork.Configure(SfTwoPanels, Literals[LiteralTwoPanels], VRNT(), this, WhCheckStyle);
  AddMember(&two_panel_fork, 0, 16, 0, 0, UnderPrevious);
  three_panel_fork.Configure(SfThreePanels, Literals[LiteralThreePanels], VRNT(), this, WhCheckStyle);
  AddMember(&three_panel_fork, 0, 16, 0, 0, UnderPrevious);
  const struct {
    FLAG_WDGT* flag;
    unsigned id;
    int literal;
  } flags_[] = {{&uppercase_flag, SfUpperFirst, LiteralUpperFirst},
                {&digits_flag, SfDigits, LiteralDigits},
                {&dot_flag, SfDotItems, LiteralDotItems},
                {&folders_together_flag, SfFoldersTogether, LiteralFoldersTogether},
                {&folder_filter_flag, SfFolderFilter, LiteralFolderFilter},
                {&subfolder_preview_flag, SfSubfolderPreview, LiteralSubfolderPreview},
                {&tooltips_flag, SfTooltips, LiteralTooltips}};
  bool first = true;
  // The first flag has a fixed place at 376, 36 and starts the right column. Each later one hangs
  // 16 under its predecessor, so a new flag needs only a row in the table.
  for (const auto& f : flags_) {
    f.flag->Configure(f.id, Literals[f.literal], VRNT(), this, WhCheckStyle);
    if (first) AddMember(f.flag, 376, 36, 0, 0, 0);
    else AddMember(f.flag, 0, 16, 0, 0, UnderPrevious);
    first = false;
  }
  accept_gate.Configure(GateOk, Literals[LiteralOk], VRNT(), this, WhDefault);
  // The gates line up with the frame: 486 + 120 leaves a gap of 12 before 618, and 618 + 120 = 738
  // is the frame's right edge, 12 + 726.
  AddMember(&accept_gate, 486, 288, 120, 30, 0);
  cancel_gate.Configure(GateCancel, Literals[LiteralCancel], VRNT(), this, 0);
  AddMember(&cancel_gate, 618, 288, 120, 30, 0);
  // Cleared first so that configuring the form again does not list the languages twice. The
  // insertion order makes an option's index equal to its language row, which LoadFields and
  // DumpFields rely on.
  language_list.ClearOptions();
  for (const char16_t* name : LanguageNames) language_list.InsertOption(name, VRNT(), nullptr, -1, 0, 0);
  // Closes the ring one, two, three and back to one, so that each fork can reach the others.
  FORK_WDGT::Link(one_panel_fork, two_panel_fork);
  FORK_WDGT::Link(two_panel_fork, three_panel_fork);
  FORK_WDGT::Link(three_panel_fork, one_panel_fork);
  return 1;
}

// Fills the widgets from the global settings under the lock, and releases it before the base class
// does its part.
void SORT_FORM::LoadFields(unsigned phase) {
  Global.lock.On();
  const GLBL_BLCK& s = Global.settings;
  // A negative row, meaning no table row is chosen, shows as the first language.
  language_list.SetCurrent(Literals.row >= 0 ? Literals.row : 0, 0);
  // Stored 1 picks two panels and 2 picks three; every other value falls back to one panel.
  // DumpFields uses the same numbers.
  FORK_WDGT& layout = s.panelLayout == 1 ? two_panel_fork : s.panelLayout == 2 ? three_panel_fork : one_panel_fork;
  layout.SetSignaled(1, 0);
  uppercase_flag.SetSignaled(s.sortUpperFirst != 0, 0);
  digits_flag.SetSignaled(s.sortDigitsNumerically != 0, 0);
  dot_flag.SetSignaled(s.hideDotItems != 0, 0);
  folders_together_flag.SetSignaled(s.sortFoldersWithFiles != 0, 0);
  folder_filter_flag.SetSignaled(s.filterFolderNames != 0, 0);
  subfolder_preview_flag.SetSignaled(s.showSubfolderPreview != 0, 0);
  tooltips_flag.SetSignaled(s.showTooltips != 0, 0);
  Global.lock.Off();
  WDGT_MNGR::LoadFields(phase);
}

// Writes the widgets back to the settings and returns a mask of what changed: PrefLanguage,
// PrefPanels, PrefListing, or 0 if none of these did.
unsigned SORT_FORM::DumpFields(unsigned) {
  unsigned changes = 0;
  Global.lock.On();
  GLBL_BLCK& s = Global.settings;
  int row = language_list.current;
  // The range check also covers a list without a current option. If Literals.row was negative, the
  // list showed row 0, so accepting the form untouched loads that language and reports a change.
  if (row >= 0 && row < LanguageCount && row != Literals.row) {
    Literals.Configure(row);
    changes |= PrefLanguage;
  }
  // Tested from three panels down, so no signaled fork at all gives 0, one panel.
  uint8_t layout = Checked(three_panel_fork) ? 2 : Checked(two_panel_fork) ? 1 : 0;
  if (layout != s.panelLayout) {
    s.panelLayout = layout;
    changes |= PrefPanels;
  }
  // Only settings that report PrefListing belong in this table; one changed entry is enough to set
  // the bit.
  const struct {
    FLAG_WDGT* flag;
    uint8_t* setting;
  } listing[] = {{&uppercase_flag, &s.sortUpperFirst},
                 {&digits_flag, &s.sortDigitsNumerically},
                 {&dot_flag, &s.hideDotItems},
                 {&folders_together_flag, &s.sortFoldersWithFiles},
                 {&folder_filter_flag, &s.filterFolderNames}};
  for (const auto& l : listing) {
    uint8_t on = Checked(*l.flag) ? 1 : 0;
    // The stored value is reduced to 0 or 1 before comparing, so a stored 5 with a checked flag is
    // no change and stays 5.
    if (on != (*l.setting ? 1 : 0)) {
      *l.setting = on;
      changes |= PrefListing;
    }
  }
  // These two are stored without a bit in the result, so a caller can't learn from the mask that
  // they changed.
  s.showSubfolderPreview = Checked(subfolder_preview_flag) ? 1 : 0;
  s.showTooltips = Checked(tooltips_flag) ? 1 : 0;
  Global.lock.Off();
  return changes;
}

// The base class sees every notice first; after that only clicks on the two gates end the form.
// Nothing is stored here: the outcome goes to Conclude.
void SORT_FORM::OnWidgetNotify(WDGT* widget, unsigned widgetId, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, widgetId, v, data, code);
  if (!(code & WnClick)) return;
  if (widgetId == GateOk) Conclude(CbAccepted);
  else if (widgetId == GateCancel) Conclude(CbCancelled);
}

namespace {
// Makes a new form on each call and does not keep it, so the caller takes it over.
WDGT_MNGR* MakePreferencesForm() { return new SORT_FORM; }
}  // namespace

// Must run before the form is first launched, since it ties the form number to its maker.
void RegisterPreferencesForm() { RegisterFormContent(FormFileManagerPreferences, MakePreferencesForm); }
