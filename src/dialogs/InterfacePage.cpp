// The Interface page: interface language, switches, programs and the
// script console's font and colours.
#include "core/Literals.h"
#include "dialogs/PreferencePages.h"

namespace {
// Lays out four framed groups for the language, switches, programs and console, and exchanges
// their contents with the global settings. Load and Dump address the widgets by the same indexes
// Build gave them. Dump also applies a new language or menu setting at once and notes in
// credentials_ whether the network settings must be published. AfterDump acts on that note, so it
// has to follow Dump.
enum : int { LiteralLanguage = 532, LiteralFixMenu = 533, LiteralTextEditor = 537, LiteralConsoleFont = 540,
             LiteralConsoleSize = 541, LiteralConsoleText = 542 };
enum : int { LabelColumn = 190, Row = 24, FieldWidth = 554, FontFieldColour = 32 };
enum : int { ConsoleSizeFirst = 8, ConsoleSizeLast = 20 };

void Caption(TEXT_WDGT& t, int width) {
  t.captionWidth = width;
  t.captionFixed = 1;
}
}  // namespace

void SKIN_CLST::Build() {
  // Each frame begins 10 below the end of the one before: 0 + 53 + 10 = 63, 63 + 113 + 10 = 186
  // and 186 + 99 + 10 = 295. A taller frame moves all later ones.
  static const int frameTops[4] = {0, 63, 186, 295}, frameHeights[4] = {53, 113, 99, 125};
  Frame(this, frames[0], frameTops[0], frameHeights[0]);
  language.Configure(PrefLanguage, Literals[LiteralLanguage], VRNT(), this, LfDropDown);
  language.ClearOptions();
  // Options go in by table order, since Dump uses the chosen position as an index into
  // InterfaceLanguage.
  for (const LANG_ROWS& row : InterfaceLanguage) language.InsertOption(row.name, VRNT(), nullptr, -1, 0, 0);
  AddMember(&language, 12, 16, 360, Row, 0);
  Frame(this, frames[1], frameTops[1], frameHeights[1]);
  for (int i = 0; i < 4; ++i) {
    switches[i].Configure(PrefFixMenu + unsigned(i), Literals[LiteralFixMenu + i], VRNT(), this, WhCheckStyle);
    AddMember(&switches[i], 12, frameTops[1] + 12 + i * Row, FieldWidth, 20, 0);
  }
  Frame(this, frames[2], frameTops[2], frameHeights[2]);
  for (int i = 0; i < 3; ++i) {
    programs[i].Configure(PrefTextEditor + unsigned(i), Literals[LiteralTextEditor + i], VRNT(), this, 0);
    programs[i].pickerKind = SNAP_WDGT::PathKind;
    Caption(programs[i].text, LabelColumn);
    AddMember(&programs[i], 12, frameTops[2] + 12 + i * (Row + 4), FieldWidth, Row, 0);
  }
  Frame(this, frames[3], frameTops[3], frameHeights[3]);
  // The four console rows start at 307, 335, 363 and 391; the last ends at 415, inside the frame
  // that ends at 420.
  int y = frameTops[3] + 12;
  console_font.Configure(PrefConsoleFont, Literals[LiteralConsoleFont], VRNT(), this, 0);
  console_font.pickerKind = SNAP_WDGT::FontKind;
  console_font.SetColors(FontFieldColour, NoCoordinate, NoCoordinate, 0);
  Caption(console_font.text, LabelColumn);
  AddMember(&console_font, 12, y, FieldWidth, Row, 0);
  y += Row + 4;
  console_size.Configure(PrefConsoleSize, Literals[LiteralConsoleSize], VRNT(), this, ThNumeric);
  console_size.list.ClearOptions();
  for (int n = ConsoleSizeFirst; n <= ConsoleSizeLast; ++n) {
    TEXT<char16_t> t;
    t.Format(u" %2d ", n);
    console_size.list.InsertOption(t.data, VRNT(), nullptr, -1, 0, 0);
  }
  Caption(console_size.text, LabelColumn);
  AddMember(&console_size, 12, y, LabelColumn + 80, Row, 0);
  y += Row + 4;
  for (int i = 0; i < 2; ++i) {
    console_colours[i].Configure(PrefConsoleText + unsigned(i), Literals[LiteralConsoleText + i], VRNT(), this, 0);
    console_colours[i].pickerKind = SNAP_WDGT::ColourKind;
    Caption(console_colours[i].text, LabelColumn);
    AddMember(&console_colours[i], 12, y, LabelColumn + 160, Row, 0);
    y += Row + 4;
  }
}

void SKIN_CLST::Load() {
  const GLBL_BLCK& s = Global.settings;
  language.SetCurrent(Literals.row, 0);
  // The order is that of the switches in Build, and Dump reads them back by the same positions.
  const uint8_t flags[4] = {s.fixMainMenu, s.showScrollbars, s.showTooltips, s.askBeforeClosing};
  for (int i = 0; i < 4; ++i) switches[i].SetSignaled(flags[i], 0);
  const int texts[3] = {GLBL_DATA::TextEditor, GLBL_DATA::SourceEditor, GLBL_DATA::MailApplication};
  for (int i = 0; i < 3; ++i) programs[i].SetValue(WideValue(Global.folderSettings[texts[i]]), 0);
  console_font.SetValue(WideValue(Global.folderSettings[GLBL_DATA::ConsoleFont]), 0);
  console_size.SetValue(NumberValue(u"%3d", s.consoleFontSize), 0);
  VRNT v;
  console_colours[0].SetValue(v.SetInt4(int(s.consoleText)), 0);
  console_colours[1].SetValue(v.SetInt4(int(s.consoleGround)), 0);
}

void SKIN_CLST::Dump() {
  GLBL_BLCK& s = Global.settings;
  // Cleared first, so that an earlier dump does not cause another publication.
  credentials_ = false;
  int row = language.current;
  // The range check covers a list without a selection, and the comparison spares a reload when the
  // language stays the same.
  if (row >= 0 && row < int(sizeof InterfaceLanguage / sizeof InterfaceLanguage[0]) && row != Literals.row) {
    Literals.Configure(row);
    // The row is read back from Literals and not taken from the list, so the settings record the
    // language actually in use; a negative row leaves them as they were.
    if (Literals.row >= 0) {
      s.language = InterfaceLanguage[Literals.row].language;
      s.languageChosen = 1;
    }
    Reconfigure();
    Global.changeFlags[GLBL_DATA::CredentialsChanged] = 1;
    credentials_ = true;
  }
  uint8_t fix = uint8_t(Signaled(switches[0]));
  // Reconfigure runs only on a real change of the switch, not on every dump.
  if (fix != s.fixMainMenu) {
    s.fixMainMenu = fix;
    Reconfigure();
  }
  s.showScrollbars = uint8_t(Signaled(switches[1]));
  s.showTooltips = uint8_t(Signaled(switches[2]));
  s.askBeforeClosing = uint8_t(Signaled(switches[3]));
  const int texts[3] = {GLBL_DATA::TextEditor, GLBL_DATA::SourceEditor, GLBL_DATA::MailApplication};
  for (int i = 0; i < 3; ++i) Global.folderSettings[texts[i]] = programs[i].text.text;
  Global.folderSettings[GLBL_DATA::ConsoleFont] = console_font.text.text;
  s.consoleFontSize = ReadDecimal(console_size.text.text);
  s.consoleText = uint32_t(ColourOf(console_colours[0]));
  s.consoleGround = uint32_t(ColourOf(console_colours[1]));
  // Also picks up a change flagged elsewhere, even if the language stayed the same.
  if (Global.changeFlags[GLBL_DATA::CredentialsChanged]) credentials_ = true;
}

void SKIN_CLST::AfterDump() {
  if (credentials_) PublishNetworkSettings(PreferencesNetwork());
}
