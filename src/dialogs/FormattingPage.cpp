// The Formatting page: fonts, sizes and colours of documents that do not
// format themselves, and link underlining.
#include "core/Literals.h"
#include "dialogs/PreferencePages.h"
#include "imaging/FreeType.h"

namespace {
// Lays out the page's font, size, colour and underline fields and moves their contents to and from
// the global settings. Build creates the widgets, Load fills them and Dump writes them straight
// back into Global. Font names are stored in two parts, and ShownFontName and StoredFontName
// translate between that form and the one the user sees.
enum : int { LiteralCaption = 589, LiteralStandardFont = 590, LiteralPageFontSize = 595, LiteralGround = 597,
             LiteralUnderline = 600 };
enum : int { Row = 24, LabelColumn = 150, SizeFirst = 8, SizeLast = 20, SecondStandardFont = 1 };
// The order follows the captions and ids that Build counts up from the standard font; Load and
// Dump use the same index.
const int FontSettings[5] = {GLBL_DATA::StandardFont, GLBL_DATA::TextFont, GLBL_DATA::SerifFont,
                             GLBL_DATA::SansFont, GLBL_DATA::MonoFont};

void Caption(TEXT_WDGT& t) {
  t.captionWidth = LabelColumn;
  t.captionFixed = 1;
}
}  // namespace

// Picks the part between the first zero and the next one or the end. From "arial", a zero and
// "Arial" start becomes 6 and "Arial" is shown; a text without a zero is shown whole.
void FRMT_CLST::ShownFontName(const TEXT<char16_t>& stored, TEXT<char16_t>& shown) {
  long start = 0;
  for (long i = 0; i < stored.count; ++i)
    if (stored.data[i] == 0) {
      start = i + 1;
      break;
    }
  long end = start;
  while (end < stored.count && stored.data[end]) ++end;
  shown.Load(stored.data + start, end - start);
}

void FRMT_CLST::StoredFontName(const TEXT<char16_t>& chosen, TEXT<char16_t>& stored) {
  // Normalizing changes its argument in place, so it works on a copy and the chosen spelling
  // survives for the second part.
  TEXT<char16_t> family(chosen);
  FREE_TYPE::NormalizeFontName(family);
  stored = family;
  // This zero is the separator ShownFontName looks for.
  stored.Append(0);
  stored.Append(chosen);
}

void FRMT_CLST::Build() {
  Frame(this, frame, 0, PageHeight);
  caption.Configure(0, Literals[LiteralCaption], VRNT(), this, WhFollower);
  if (Global.fonts[SecondStandardFont]) caption.SetFont(Global.fonts[SecondStandardFont], 0);
  AddMember(&caption, 12, 12, 0, 0, 0);
  // y runs on through all three loops in steps of 28: fonts at 40 to 152, sizes at 180 and 208,
  // colours at 236 to 292, and the underline switch at 326. A further row shifts all that follow.
  int y = 40;
  for (int i = 0; i < 5; ++i, y += Row + 4) {
    fonts[i].Configure(PrefStandardFont + unsigned(i), Literals[LiteralStandardFont + i], VRNT(), this, 0);
    fonts[i].pickerKind = SNAP_WDGT::FontKind;
    Caption(fonts[i].text);
    AddMember(&fonts[i], 12, y, 554, Row, 0);
  }
  for (int i = 0; i < 2; ++i, y += Row + 4) {
    sizes[i].Configure(PrefPageFontSize + unsigned(i), Literals[LiteralPageFontSize + i], VRNT(), this, ThNumeric);
    // Emptied first, so that building again does not double the thirteen sizes.
    sizes[i].list.ClearOptions();
    for (int n = SizeFirst; n <= SizeLast; ++n) {
      TEXT<char16_t> t;
      t.Format(u" %2d ", n);
      sizes[i].list.InsertOption(t.data, VRNT(), nullptr, -1, 0, 0);
    }
    Caption(sizes[i].text);
    AddMember(&sizes[i], 12, y, 215, Row, 0);
  }
  for (int i = 0; i < 3; ++i, y += Row + 4) {
    colours[i].Configure(PrefPageGround + unsigned(i), Literals[LiteralGround + i], VRNT(), this, 0);
    colours[i].pickerKind = SNAP_WDGT::ColourKind;
    Caption(colours[i].text);
    AddMember(&colours[i], 12, y, 350, Row, 0);
  }
  underline.Configure(PrefUnderline, Literals[LiteralUnderline], VRNT(), this, WhCheckStyle);
  AddMember(&underline, 12, y + 6, 554, Row, 0);
}

void FRMT_CLST::Load() {
  const GLBL_BLCK& s = Global.settings;
  for (int i = 0; i < 5; ++i) {
    TEXT<char16_t> shown;
    ShownFontName(Global.wideSettings[FontSettings[i]], shown);
    fonts[i].SetValue(WideValue(shown), 0);
  }
  sizes[0].SetValue(NumberValue(u"%3d", s.pageFontSize), 0);
  sizes[1].SetValue(NumberValue(u"%3d", s.inputFontSize), 0);
  // Same order as the captions in Build and the fields in Dump; a change in one place would swap
  // colours.
  const uint32_t values[3] = {s.backgroundColour, s.linkColour, s.visitedColour};
  for (int i = 0; i < 3; ++i) {
    VRNT v;
    colours[i].SetValue(v.SetInt4(int(values[i])), 0);
  }
  underline.SetSignaled(s.underlineLinks, 0);
}

void FRMT_CLST::Dump() {
  GLBL_BLCK& s = Global.settings;
  for (int i = 0; i < 5; ++i) StoredFontName(fonts[i].text.text, Global.wideSettings[FontSettings[i]]);
  // Load pads the number to three places, so 8 arrives as two spaces and an 8 unless the user
  // changed it.
  s.pageFontSize = ReadDecimal(sizes[0].text.text);
  s.inputFontSize = ReadDecimal(sizes[1].text.text);
  uint32_t* fields[3] = {&s.backgroundColour, &s.linkColour, &s.visitedColour};
  for (int i = 0; i < 3; ++i) *fields[i] = uint32_t(ColourOf(colours[i]));
  s.underlineLinks = uint8_t(Signaled(underline));
}
