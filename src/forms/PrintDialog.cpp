// The print setup dialog: building the members, loading them from a printer
// description, reacting to the user, and writing them back.
#include "forms/PrintDialog.h"

#include <climits>

#include "core/Literals.h"
#include "sys/Printer.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace {

VRNT Int4(int v) {
  VRNT value;
  value.SetInt4(v);
  return value;
}

// Hundredths of a millimetre as whole millimetres, to the nearest.
int RoundedMillimetres(int hundredths) { return int((long(hundredths) + 50) / 100); }

// Whole millimetres as hundredths, kept within int.
int Hundredths(int millimetres) { return int(Clamp(long(millimetres) * 100, long(INT_MIN), long(INT_MAX))); }

// "%4d" of a number, right-aligned in four characters, as an owned text value.
VRNT Padded(int n) {
  TEXT<char16_t> text;
  // The padding does not disturb reading the field back, since ReadWhole skips leading blanks.
  text.Format(u"%4d", n);
  VRNT value;
  value.Assign(text);
  return value;
}

// The text a notification carries; false when it carries none.
bool TextOf(const VRNT& v, TEXT<char16_t>& out) {
  // The pointer is read as a TEXT<char16_t>, so the tag, the Record flag and a non-null pointer
  // must all agree first.
  if ((v.tag == VRNT::DualText || v.tag == VRNT::LentDualText) && (v.flags & VRNT::Record) && v.pointer) {
    out = *static_cast<const TEXT<char16_t>*>(v.pointer);
    return true;
  }
  if (v.tag == VRNT::Wstr && v.units) {
    out = v.units;
    return true;
  }
  return false;
}

bool On(const WDGT& w) { return (w.state & WsSignaled) != 0; }

}  // namespace

PRNT_SLCT::PRNT_SLCT() : printer(nullptr) {}

PRNT_SLCT::~PRNT_SLCT() {}

// Drops the pointer without freeing the printer: the dialog only borrows it, from its caller or
// from Global.
void PRNT_SLCT::Erase() {
  printer = nullptr;
  WDGT_MNGR::Erase();
}

// Reads the number at the start of a text and never fails: blanks and one sign may lead, and
// reading stops at the first character that is no digit. "  12 mm" gives 12, "-5x" gives -5, and
// an empty text gives 0.
int PRNT_SLCT::ReadWhole(const TEXT<char16_t>& text) {
  long i = 0, n = text.count;
  while (i < n && IsBlank(text.data[i])) ++i;
  bool negative = false;
  if (i < n && (text.data[i] == '+' || text.data[i] == '-')) negative = text.data[i++] == '-';
  long value = 0;
  // Once the value has passed INT_MAX further digits are consumed but not added, which keeps a
  // 64-bit long from overflowing. "99999999999" stops growing after ten digits and is then clamped
  // to 2147483647.
  for (; i < n && IsDigit(text.data[i]); ++i)
    if (value <= long(INT_MAX)) value = value * 10 + (text.data[i] - '0');
  if (negative) value = -value;
  return int(Clamp(value, long(INT_MIN), long(INT_MAX)));
}

// ---- building ---------------------------------------------------------------------------------

int PRNT_SLCT::Configure(unsigned newId, char16_t const* caption, VRNT v, WDGT_HLDR* newHolder, unsigned flags) {
  WDGT_MNGR::Configure(newId, caption, v, newHolder, flags | McDialog);
  if (label.IsEmpty()) SetLabel(Literals[LiteralPrintCaption], 0);
  // The value is taken as a printer only when both tag and Record flag say so. Otherwise printer
  // stays null and FillPrinters may choose the preferred one.
  printer = v.tag == PrinterTag && (v.flags & VRNT::Record) ? static_cast<PRNT*>(v.pointer) : nullptr;
  SetArea(AREA(0, 0, 640, 500), 0);

  // One row describes one member. Placement flags can refer to the row before or to an anchor set
  // by an earlier row, so the order of the rows is part of the layout: moving or inserting one can
  // shift those after it.
  struct ROW {
    WDGT* widget;
    unsigned id;
    const char16_t* label;
    unsigned flags;
    int x, y, width, height;
    unsigned placement;
  };
  const char16_t* mm = u"mm";
  // RadioOn marks the choice each radio group starts with: portrait, one side and all pages.
  const unsigned Label = WhFollower, Numeric = ThNumeric, Radio = WhCheckStyle, RadioOn = WhCheckStyle | WhSignaled;
  const ROW rows[] = {
      {&printerFrame, 0, Literals[LiteralPrinter], Label, 12, 12, 616, 65, MfSetAnchorY},
      {&printerList, PrinterListId, u"", LfDropDown, 24, 25, 592, 0, MfAnchorY},
      {&paperFrame, 0, Literals[LiteralPaperSize], Label, 12, 87, 298, 100, MfSetAnchorY},
      {&paperList, PaperListId, u"", LfDropDown, 24, 25, 274, 0, MfAnchorY},
      {&widthField, WidthId, Literals[LiteralPaperWidth], Numeric, 24, 16, 100, 0, MfBottomOfPrevious},
      {&widthUnit, 0, mm, Label, 2, 3, 0, 0, MfTopOfPrevious | MfRightOfPrevious},
      {&lengthField, LengthId, Literals[LiteralPaperLength], Numeric, 172, -3, 100, 0, MfTopOfPrevious},
      {&lengthUnit, 0, mm, Label, 2, 3, 0, 0, MfTopOfPrevious | MfRightOfPrevious},
      {&orientationFrame, 0, u"", 0, 12, 110, 138, 70, MfSetAnchorY | MfAnchorY},
      {&portrait, PortraitId, Literals[LiteralPortrait], RadioOn, 24, 15, 0, 0, MfAnchorY},
      {&landscape, LandscapeId, Literals[LiteralLandscape], Radio, 24, 8, 0, 0, MfBottomOfPrevious},
      {&sidesFrame, 0, u"", 0, 160, 0, 150, 70, MfAnchorY},
      {&oneSide, OneSideId, Literals[LiteralOneSide], RadioOn, 172, 15, 0, 0, MfAnchorY},
      {&bothSides, BothSidesId, Literals[LiteralBothSides], Radio, 172, 8, 0, 0, MfBottomOfPrevious},
      {&resolutionFrame, 0, u"", 0, 12, 80, 298, 50, MfSetAnchorY | MfAnchorY},
      {&resolutionList, ResolutionId, Literals[LiteralResolution], LfDropDown, 24, 15, 275, 0, MfAnchorY},
      {&marginFrame, 0, Literals[LiteralMargins], Label, 12, 60, 298, 105, MfSetAnchorY | MfAnchorY},
      {&leftField, LeftId, Literals[LiteralMarginLeft], Numeric, 24, 33, 100, 0, MfAnchorY},
      {&leftUnit, 0, mm, Label, 2, 3, 0, 0, MfTopOfPrevious | MfRightOfPrevious},
      {&rightField, RightId, Literals[LiteralMarginRight], Numeric, 24, 5, 100, 0, MfBottomOfPrevious},
      {&rightUnit, 0, mm, Label, 2, 3, 0, 0, MfTopOfPrevious | MfRightOfPrevious},
      {&topField, TopId, Literals[LiteralMarginTop], Numeric, 172, 33, 100, 0, MfAnchorY},
      {&topUnit, 0, mm, Label, 2, 3, 0, 0, MfTopOfPrevious | MfRightOfPrevious},
      {&bottomField, BottomId, Literals[LiteralMarginBottom], Numeric, 172, 5, 100, 0, MfBottomOfPrevious},
      {&bottomUnit, 0, mm, Label, 2, 3, 0, 0, MfTopOfPrevious | MfRightOfPrevious},
      {&scopeFrame, 0, Literals[LiteralScope], Label, 320, 87, 308, 85, MfSetAnchorY},
      {&allPages, AllId, Literals[LiteralAllPages], RadioOn, 332, 25, 0, 0, MfAnchorY},
      {&selectionOnly, SelectionId, Literals[LiteralSelectionOnly], Radio, 24, 0, 0, 0, MfTopOfPrevious | MfRightOfPrevious},
      {&pageRange, FromPageId, Literals[LiteralFromPage], Radio, 332, 8, 0, 0, MfBottomOfPrevious},
      {&fromField, FromFieldId, u"", Numeric | WhDisabled, 6, 0, 42, 0, MfTopOfPrevious | MfRightOfPrevious},
      {&toField, ToFieldId, Literals[LiteralToPage], Numeric | WhDisabled, 12, 0, 0, 0, MfTopOfPrevious | MfRightOfPrevious},
      {&copiesFrame, 0, u"", 0, 320, 95, 308, 50, MfSetAnchorY | MfAnchorY},
      {&copiesField, CopiesId, Literals[LiteralCopies], Numeric, 332, 15, 135, 0, MfAnchorY},
      {&collateBox, CollateId, Literals[LiteralCollate], WhCheckStyle, 36, 0, 0, 0, MfTopOfPrevious | MfRightOfPrevious},
      {&scalingFrame, 0, u"", 0, 320, 60, 308, 50, MfSetAnchorY | MfAnchorY},
      {&scalingField, ScalingId, Literals[LiteralScaling], Numeric, 332, 15, 151, 0, MfAnchorY},
      {&percentUnit, 0, u"%", Label, 2, 3, 0, 0, MfTopOfPrevious | MfRightOfPrevious},
      {&optionFrame, 0, u"", 0, 320, 60, 308, 140, MfSetAnchorY | MfAnchorY},
      {&optionBoxes[0], FirstOptionId, Literals[LiteralPrintBackground], WhCheckStyle, 332, 11, 0, 0, MfAnchorY},
      {&optionBoxes[1], FirstOptionId + 1, Literals[LiteralKeepLayout], WhCheckStyle, 332, 8, 0, 0, MfBottomOfPrevious},
      {&optionBoxes[2], FirstOptionId + 2, Literals[LiteralFramesSeparately], WhCheckStyle, 332, 8, 0, 0, MfBottomOfPrevious},
      {&optionBoxes[3], FirstOptionId + 3, Literals[LiteralPageHeaders], WhCheckStyle, 332, 8, 0, 0, MfBottomOfPrevious},
      {&optionBoxes[4], FirstOptionId + 4, Literals[LiteralPageFooters], WhCheckStyle, 332, 8, 0, 0, MfBottomOfPrevious},
      {&okButton, OkId, nullptr, WhDefault, 376, 458, 120, 30, 0},
      {&cancelButton, CancelId, nullptr, 0, 508, 458, 120, 30, 0},
  };
  // Adding or dropping a row without adjusting this count stops the build.
  static_assert(sizeof rows / sizeof rows[0] == 45, "every member has its row");

  // All members are configured first and added only at the end, so that the fonts, caption widths
  // and links below are set before AddMember places them.
  for (const ROW& r : rows) r.widget->Configure(r.id, r.label, VRNT(), this, r.flags);

  // Unit labels in the caption font; fixed caption widths; the radio groups.
  if (FREE_FONT* caption = Global.fonts[4])
    for (WDGT* unit : {&widthUnit, &lengthUnit, &leftUnit, &rightUnit, &topUnit, &bottomUnit, &percentUnit})
      unit->SetFont(caption, 0);
  // One fixed caption width for the four margin fields leaves their inputs equally wide, whatever
  // the length of each caption.
  for (TEXT_WDGT* field : {&leftField, &rightField, &topField, &bottomField}) {
    field->captionWidth = 65;
    field->captionFixed = 1;
  }
  resolutionList.labelWidth = 125;
  resolutionList.labelWidthFixed = 1;
  FORK_WDGT::Link(portrait, landscape);
  FORK_WDGT::Link(oneSide, bothSides);
  // Links are made in pairs; selectionOnly occurs in both of these, which chains the three page
  // choices into one group.
  FORK_WDGT::Link(allPages, selectionOnly);
  FORK_WDGT::Link(selectionOnly, pageRange);

  // The scaling choices: 0, then 20 to 500 percent in steps of 10.
  scalingField.list.InsertOption(u"   0", Int4(0), nullptr, -1, 0, 0);
  // Adds 49 choices after the zero. They carry text but no number, which suffices because
  // DumpFields reads the text of the field.
  for (int percent = 20; percent <= 500; percent += 10) {
    TEXT<char16_t> text;
    text.Format(u"%4d", percent);
    scalingField.list.InsertOption(text.data, VRNT(), nullptr, -1, 0, 0);
  }

  // Runs in table order, as the placements relative to the previous member require.
  for (const ROW& r : rows) AddMember(r.widget, r.x, r.y, r.width, r.height, r.placement);
  return 1;
}

// ---- loading ----------------------------------------------------------------------------------

void PRNT_SLCT::FillPrinters() {
  LIST<TEXT<char16_t> > names;
  // On failure the list stays empty, so a later LoadFields finds no options and tries again.
  if (!SYST::MakePrinterList(names)) return;
  const TEXT<char16_t>* preferred = nullptr;
  for (auto it = names.Top(); it; ++it) {
    // The label serves as the option's value too, so LoadPrinter and the change handler can both
    // get the printer's name from it.
    printerList.InsertOption(it->data, VRNT(), nullptr, -1, 0, LoValueFromLabel);
    // Bit 0 of the remarks marks the preferred printer, and the first one marked wins. The pointer
    // leads into names and is good only within this method.
    if ((it.Remarks() & 1) && !preferred) preferred = &*it;
  }
  // A printer handed over in Configure takes precedence over the preferred one.
  if (!printer && preferred) printer = Global.GrantPrinter(*preferred);
}

void PRNT_SLCT::LoadFields(unsigned flags) {
  if (!(flags & LoadAfterPaint)) return;  // loaded once painted, not before
  unsigned setter = WfReset | WfRender;
  // Filled only while empty: when the user picks another printer this method runs again, and the
  // list of names is kept.
  if (printerList.optionCount == 0) FillPrinters();
  if (printer) LoadPrinter(setter);
  Focalize(&printerList, FcRedraw);
  // The first load is done once there are printers to offer or a printer
  // was loaded (later paints must not reload over the user's changes).
  if (printerList.optionCount > 0 || printer) WDGT_MNGR::LoadFields(flags);
}

// Fills the members from the current printer, both on the first load and after a change of
// printer. It dereferences printer unchecked, so the caller has to test it, as LoadFields does.
void PRNT_SLCT::LoadPrinter(unsigned setter) {
  PRNT& p = *printer;
  // Selects the list entry with this printer's name; if none matches, the selection is left alone.
  for (int i = 0; i < printerList.optionCount; ++i) {
    TEXT<char16_t> name;
    if (!TextOf(printerList.LayOptionValue(i), name) || !(name == p.name)) continue;
    printerList.SetSelected(i, 0);
    printerList.SetCurrent(i, WfRender);
    break;
  }

  // The list may still hold the papers of the printer shown before.
  paperList.ClearOptions();
  for (long i = 0; i < p.media.count; ++i) {
    const PRNT_PAGE& paper = p.media.data[i];
    // Both dimensions must match exactly, so a page size the printer does not list marks no paper
    // as chosen.
    bool chosen = paper.width == p.pageWidth && paper.length == p.pageLength;
    // The value is the paper's index in p.media, not its place in the list. It therefore stays
    // right after the sort below, and the PaperListId case uses it to look the paper up.
    paperList.InsertOption(paper.name.data, Int4(int(i)), nullptr, -1, 0, chosen ? unsigned(LoSelected) : 0u);
  }
  paperList.options.Sort(&LIST<LIST_WDGT::OPTN>::SortText, 0);  // the label leads the option
  // The position has to be looked up after the sort, which may have moved the chosen paper.
  paperList.SetCurrent(paperList.LaySelected(0), LmNoSelect);
  paperList.Refresh(WfRender);

  // Sizes are kept in hundredths of a millimetre and shown in whole ones: 29700 shows as 297, and
  // 21590 as 216.
  widthField.SetValue(Int4(RoundedMillimetres(p.pageWidth)), setter);
  lengthField.SetValue(Int4(RoundedMillimetres(p.pageLength)), setter);
  (p.landscape ? landscape : portrait).SetSignaled(1, setter);
  (p.twoSided ? bothSides : oneSide).SetSignaled(1, setter);

  resolutionList.ClearOptions();
  for (long i = 0; i < p.resolutions.count; ++i) {
    const PRNT_RSLT& r = p.resolutions.data[i];
    bool chosen = r.horizontal == p.resolution[0] && r.vertical == p.resolution[1];
    // As with the papers, the value is an index, here into p.resolutions; DumpFields uses it to
    // find the dots again.
    resolutionList.InsertOption(r.text.data, Int4(int(i)), nullptr, -1, 0, chosen ? unsigned(LoSelected) : 0u);
  }
  resolutionList.SetCurrent(resolutionList.LaySelected(0), LmNoSelect);
  resolutionList.Refresh(WfRender);

  AREA margins;
  // DumpFields turns the margins back when landscape is on, so the fields have to be filled with
  // the margins as they lie on the turned page.
  p.LayMargins(margins, 3);
  leftField.SetValue(Int4(margins.left / 100), setter);
  topField.SetValue(Int4(margins.top / 100), setter);
  rightField.SetValue(Int4(margins.right / 100), setter);
  bottomField.SetValue(Int4(margins.bottom / 100), setter);

  // Page scope and number of copies are not taken from the printer: each load returns to all pages
  // and one copy, with the range fields and the collate box disabled to match.
  allPages.SetSignaled(1, setter);
  fromField.SetEnabled(0, WfRender);
  toField.SetEnabled(0, WfRender);
  copiesField.SetValue(Int4(1), setter);
  collateBox.SetEnabled(0, WfRender);

  scalingField.SetValue(Int4(p.scale), setter);
  // Box i stands for p.options[i] here and in DumpFields, so the order of the option rows in
  // Configure must agree with that array.
  for (int i = 0; i < OptionCount; ++i) optionBoxes[i].SetSignaled(p.options[i] != 0, setter);
}

// ---- the user's changes -----------------------------------------------------------------------

void PRNT_SLCT::TurnMargins(int toLandscape) {
  // The order goes round the page, left, top, right, bottom, so that a quarter turn is a shift by
  // one place.
  TEXT_WDGT* fields[4] = {&leftField, &topField, &rightField, &bottomField};
  TEXT<char16_t> before[4];
  // All four texts are saved first, because the loop below overwrites fields whose old text
  // another side still needs.
  for (int i = 0; i < 4; ++i) before[i] = fields[i]->text;
  // On: each side takes the text of the side after it; off: of the side before.
  for (int i = 0; i < 4; ++i) {
    VRNT text;
    // Margins 10, 20, 30, 40 (left, top, right, bottom) become 20, 30, 40, 10 when turned on.
    // Turning off shifts by three places, the same as one back, and restores 10, 20, 30, 40.
    text.Assign(before[toLandscape ? (i + 1) % 4 : (i + 3) % 4]);
    fields[i]->SetValue(text, WfRender);
  }
}

void PRNT_SLCT::OnWidgetNotify(WDGT* widget, unsigned n, VRNT const& v, void* data, unsigned code) {
  // The base class sees the members' notifications first; one sent by the dialog itself is not
  // passed to it from here.
  if (widget != this) WDGT_MNGR::OnWidgetNotify(widget, n, v, data, code);
  if (code & WnIgnored) return;
  switch (n) {
    case OkId:
    case CancelId:
      // Concludes with 1 for OK and 2 for Cancel. The fields are not written back here; that is
      // the work of DumpFields.
      if (code == WnClick) Conclude(n == OkId ? 1 : 2);
      return;
    case PrinterListId:
      if (code == WnValue) {
        TEXT<char16_t> name;
        if (!TextOf(v, name)) return;
        // When no printer is granted the fields keep what they show, and DumpFields writes nothing
        // because printer is null.
        printer = Global.GrantPrinter(name);
        // Loads all fields anew from the new printer, which replaces what the user had entered for
        // the old one.
        if (printer) LoadFields(LoadBothPhases);
      }
      return;
    case PaperListId:
      // The unsigned comparison rejects negative indexes as well as those past the end: -1 becomes
      // the largest unsigned number.
      if (code == WnValue && printer && v.tag == VRNT::Int4 && unsigned(int(v)) < unsigned(printer->media.count)) {
        const PRNT_PAGE& paper = printer->media.data[int(v)];
        // Choosing a paper only fills in the two size fields. DumpFields reads those, so a size
        // typed afterwards prevails over the list.
        widthField.SetValue(Padded(RoundedMillimetres(paper.width)), WfRender);
        lengthField.SetValue(Padded(RoundedMillimetres(paper.length)), WfRender);
      }
      return;
    case LandscapeId:
      // Watching landscape alone covers both directions, as its own state tells which way to turn;
      // portrait needs no case.
      if (code == WnValue && (landscape.state & WsChanged)) TurnMargins(On(landscape));
      return;
    case AllId:
    case SelectionId:
      // Only the choice being switched on acts; a false value, from one being switched off, is
      // passed over.
      if (code == WnValue && bool(v)) {
        fromField.SetEnabled(0, WfRender);
        toField.SetEnabled(0, WfRender);
      }
      return;
    case FromPageId:
      if (code == WnValue && bool(v)) {
        // The field is enabled before it is given the focus, so that the user can type the first
        // page at once.
        fromField.SetEnabled(1, WfRender);
        Focalize(&fromField, FcRedraw);
        toField.SetEnabled(1, WfRender);
      }
      return;
    case CopiesId:
      // Tests the bit rather than the whole code, so notifications that combine WnValue with other
      // bits count here too, unlike in the cases above.
      if (code & WnValue) {
        TEXT<char16_t> text;
        // Collating needs at least two copies: "2" enables the box, while "1", an empty text or
        // letters, which read as 0, disable it.
        if (TextOf(v, text)) collateBox.SetEnabled(ReadWhole(text) > 1, WfRender);
      }
      return;
    default:
      return;
  }
}

// ---- writing back -----------------------------------------------------------------------------

unsigned PRNT_SLCT::DumpFields(unsigned) {
  if (!printer) return 0;
  PRNT& p = *printer;
  // The millimetres go back to hundredths, 210 becoming 21000; Hundredths clamps the product, so a
  // huge entry cannot overflow int.
  p.pageWidth = Hundredths(ReadWhole(widthField.text));
  p.pageLength = Hundredths(ReadWhole(lengthField.text));
  p.landscape = On(landscape) ? 1 : 0;
  p.twoSided = On(bothSides) ? 1 : 0;

  const VRNT& dots = resolutionList.value;
  // If the list holds no valid index, the printer keeps the resolution it had.
  if (dots.tag == VRNT::Int4 && unsigned(int(dots)) < unsigned(p.resolutions.count)) {
    p.resolution[0] = p.resolutions.data[int(dots)].horizontal;
    p.resolution[1] = p.resolutions.data[int(dots)].vertical;
  }

  // The fields show the margins turned with the page; they are kept unturned.
  int left = ReadWhole(leftField.text), top = ReadWhole(topField.text);
  int right = ReadWhole(rightField.text), bottom = ReadWhole(bottomField.text);
  int stored[4] = {left, top, right, bottom};
  // Undoes the shift of TurnMargins: fields showing 20, 30, 40, 10 are stored as 10, 20, 30, 40,
  // the margins of the upright page.
  if (On(landscape)) {
    stored[0] = bottom;
    stored[1] = left;
    stored[2] = top;
    stored[3] = right;
  }
  for (int i = 0; i < 4; ++i) p.margins[i] = Hundredths(stored[i]);

  p.option = On(selectionOnly) ? 1 : 0;
  if (On(pageRange)) {
    p.firstPage = ReadWhole(fromField.text);
    p.lastPage = ReadWhole(toField.text);
  } else {
    // Both pages are set to 0 when no range is chosen, so numbers left in the disabled fields do
    // not reach the printer.
    p.firstPage = p.lastPage = 0;
  }
  p.copies = ReadWhole(copiesField.text);
  p.collate = On(collateBox) ? 1 : 0;
  // Read from the text inside the list widget, since only the first scaling choice was given a
  // number as its value.
  p.scale = ReadWhole(scalingField.text.text);
  for (int i = 0; i < OptionCount; ++i) p.options[i] = On(optionBoxes[i]) ? 1 : 0;
  // Comes last, so that the global data is handed the description with every field already
  // written.
  Global.SetPrinter(printer);
  return 0;
}
