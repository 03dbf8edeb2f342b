/*
 * Runs the print setup dialog against a made-up printing system and checks what its fields show
 * and what OK stores. The fixture puts its own source in the global PrinterSource and empties the
 * global printer list before and after each test. Most tests then fill the source, configure and
 * paint the dialog, change its widgets, notify or click a button, and read the result from the
 * printer record, the global settings and the notes kept by the holder. Printers have to be added
 * before the paint that is to show them, since painting is what loads the lists.
 */
#include <climits>
#include <string>
#include <vector>

#include "ChooserKit.h"
#include "forms/Form.h"
#include "forms/PrintDialog.h"
#include "sys/Printer.h"

using namespace chooser;

namespace {

// A printing system of two printers, or of none.
class FAKE_SOURCE : public PRINTER_SOURCE {
public:
  // One printer as the system would report it. The defaults are full copies of entries, not
  // indexes, so they have to be set after the lists are filled.
  struct PRINTER {
    std::string name;
    std::vector<PRNT_PAGE> media;
    PRNT_PAGE defaultMedia;
    std::vector<PRNT_RSLT> resolutions;
    PRNT_RSLT defaultResolution;
  };
  std::vector<PRINTER> printers;
  std::string defaultName;
  // Counts the requests for the printer list, so that a test can tell whether a paint asked the
  // system again.
  int listings = 0;

  // Sizes and margins are in hundredths of a millimetre: an A4 width of 210 mm is 21000. One
  // margin serves all four sides.
  static PRNT_PAGE Page(const char16_t* name, int width, int length, int margin) {
    PRNT_PAGE p;
    p.name = name;
    p.width = width;
    p.length = length;
    p.left = p.top = p.right = p.bottom = margin;
    return p;
  }
  // Parse works on the text of the record, so the text is set first.
  static PRNT_RSLT Dots(const char16_t* text) {
    PRNT_RSLT r;
    r.text = text;
    r.Parse();
    return r;
  }
  // The defaults are deliberately not the first entries where it matters: Office is the second
  // printer, A0 the Plotter's second paper and 600dpi the second Office resolution. Code that just
  // took the first entry would fail the tests.
  void AddStandardPrinters() {
    PRINTER plotter;
    plotter.name = "Plotter";
    plotter.media = {Page(u"A1", 59400, 84100, 500), Page(u"A0", 84100, 118900, 500)};
    plotter.defaultMedia = plotter.media[1];
    plotter.resolutions = {Dots(u"150dpi")};
    plotter.defaultResolution = plotter.resolutions[0];
    PRINTER office;
    office.name = "Office";
    office.media = {Page(u"Letter", 21590, 27940, 635), Page(u"A4", 21000, 29700, 400)};
    office.defaultMedia = office.media[0];
    office.resolutions = {Dots(u"300dpi"), Dots(u"600dpi"), Dots(u"1200x600dpi")};
    office.defaultResolution = office.resolutions[1];
    printers = {plotter, office};
    defaultName = "Office";
  }

  // With no printers it returns false and leaves both outputs as they came; the request is counted
  // all the same.
  bool ListDestinations(LIST<DEST>& out, TEXT<char>& def) override {
    ++listings;
    if (printers.empty()) return false;
    for (const PRINTER& p : printers) {
      DEST d;
      d.name.Load(p.name.c_str());
      out.AppendItem(&d);
    }
    def.Load(defaultName.c_str());
    return true;
  }
  // The name has to match exactly. For an unknown name it returns false and info stays untouched.
  bool Describe(const char* name, INFO& info) override {
    for (const PRINTER& p : printers) {
      if (p.name != name) continue;
      for (const PRNT_PAGE& m : p.media) info.media.AppendItem(&m);
      for (const PRNT_RSLT& r : p.resolutions) info.resolutions.AppendItem(&r);
      info.defaultMedia = p.defaultMedia;
      info.defaultResolution = p.defaultResolution;
      return true;
    }
    return false;
  }
};

std::u16string Field(const TEXT_WDGT& f) { return Units(f.text); }

struct PrintDialog : ::testing::Test {
  FAKE_SOURCE source;
  PRINTER_SOURCE* previousSource = nullptr;
  HOLDER holder;
  PRNT_SLCT dialog;

  void SetUp() override {
    PrepareToolkit();
    // The old source is kept for TearDown, because the global would otherwise point to a destroyed
    // fixture member after the test.
    previousSource = PrinterSource;
    PrinterSource = &source;
    // Printers granted in an earlier test would still carry its changes, so each test starts with
    // none, at 100 percent scaling and with no page options.
    Global.FreePrinters();
    Global.settings.printScaling = 100;
    Global.settings.printOptions = 0;
  }
  void TearDown() override {
    PrinterSource = previousSource;
    Global.FreePrinters();
  }
  // Opens the dialog with a printer or without, and paints it once.
  void Open(PRNT* given = nullptr) {
    VRNT v;
    if (given) v.Set(given, PRNT_SLCT::PrinterTag, VRNT::Record);
    // A failed assertion here leaves Open but not the calling test, which goes on with an
    // unpainted dialog.
    ASSERT_EQ(dialog.Configure(0, nullptr, v, &holder, 0), 1);
    dialog.Render(AREA());
  }
  // Gets the printer record of that name from the global data, so a test can set its values before
  // the dialog loads them.
  PRNT* Grant(const char16_t* name) {
    TEXT<char16_t> n(name);
    return Global.GrantPrinter(n);
  }
  // Gives the index of the first option with exactly this label, or -1. Labels padded with spaces
  // must be given with their padding.
  static int Find(LIST_WDGT& list, const char16_t* label) {
    for (int i = 0; i < list.optionCount; ++i)
      if (list.LayOptionLabel(i) == label) return i;
    return -1;
  }
  // Without a selection the result is an empty text, so comparing with a label fails cleanly
  // instead of reading option -1.
  static std::u16string Selected(LIST_WDGT& list) {
    int i = list.LaySelected(0);
    return i < 0 ? u"" : Units(list.LayOptionLabel(i));
  }
  // Replaces the whole text in one step. WfTell makes the field report the change, which the
  // dialog needs to enable or disable dependent widgets.
  void Type(TEXT_WDGT& field, const char16_t* text) {
    VRNT v;
    v.SetUnits(text);
    field.SetValue(v, WfTell);
  }
  // In the order left, top, right, bottom, as the fields show them, so already turned in
  // landscape.
  std::vector<std::u16string> Margins() {
    return {Field(dialog.leftField), Field(dialog.topField), Field(dialog.rightField), Field(dialog.bottomField)};
  }
  // A click on a member through the dialog, as the pointer gives it.
  void Click(WDGT& w) {
    // The middle of the widget's area is used, so the dialog must have been laid out by a paint
    // before the first click.
    int x = (w.area.left + w.area.right) / 2, y = (w.area.top + w.area.bottom) / 2;
    auto press = Pointer(EvntPress, x, y), release = Pointer(EvntRelease, x, y);
    dialog.OnButtonPress(press);
    dialog.OnButtonRelease(release);
  }
  // Gives 1 after OK, 2 after Cancel and 0 while the dialog has not concluded.
  unsigned Concluded() {
    const NOTE* done = holder.Last(WnConclusion);
    return done ? unsigned(done->data) : 0;
  }
};

}  // namespace

TEST(PrinterMargins, TurnedOnlyForALandscapeRequest) {
  PRNT p;
  p.margins[0] = 1, p.margins[1] = 2, p.margins[2] = 3, p.margins[3] = 4;
  AREA m;
  EXPECT_EQ(p.LayMargins(m, 3), 1);
  EXPECT_EQ(m, AREA(1, 2, 3, 4));
  p.landscape = 1;
  // The second argument decides: with 0 the margins stay in paper order even for a landscape
  // printer. With 3 each side takes the next one, so 1, 2, 3, 4 becomes 2, 3, 4, 1.
  p.LayMargins(m, 0);
  EXPECT_EQ(m, AREA(1, 2, 3, 4));
  p.LayMargins(m, 3);
  EXPECT_EQ(m, AREA(2, 3, 4, 1));
}

// Leading spaces and one sign are accepted, and reading stops at the first character that is no
// digit, so "+7mm" gives 7. In "- 3" the space follows the sign, so no digits are read and the
// result is 0. Values too large for an int stop at its limits.
TEST(PrintDialogFields, WholeNumbersOfFieldTexts) {
  const struct {
    const char16_t* text;
    int value;
  } cases[] = {{u"", 0},     {u"abc", 0},   {u"  42", 42},  {u"+7mm", 7},
               {u"-12", -12}, {u"- 3", 0},   {u" 210", 210}, {u"99999999999999", INT_MAX},
               {u"-99999999999999", INT_MIN}};
  for (const auto& c : cases) {
    TEXT<char16_t> text(c.text);
    EXPECT_EQ(PRNT_SLCT::ReadWhole(text), c.value) << std::string(text.data, text.data + text.count);
  }
}

TEST_F(PrintDialog, IsFormThirtyEightWithItsMembers) {
  WDGT_MNGR* content = MakeFormContent(38);
  ASSERT_NE(content, nullptr);
  // The cast is unchecked and relies on form 38 being built as this class.
  PRNT_SLCT* built = static_cast<PRNT_SLCT*>(content);
  EXPECT_EQ(built->printer, nullptr);
  delete content;

  source.AddStandardPrinters();
  Open();
  EXPECT_EQ(Units(dialog.label), u"Print Setup");
  EXPECT_EQ(dialog.area, AREA(0, 0, 640, 500));
  EXPECT_EQ(dialog.memberCount, 45);
  EXPECT_EQ(Units(dialog.paperFrame.label), u"Paper size");
  EXPECT_EQ(Units(dialog.okButton.label), u"OK");
  EXPECT_EQ(dialog.DefaultButton(), &dialog.okButton);
  // Placement: the printers list inside its frame, the paper fields below
  // the paper list, the buttons at the bottom right.
  EXPECT_EQ(dialog.printerList.area.left, 24);
  EXPECT_EQ(dialog.printerList.area.top, 37);
  EXPECT_EQ(dialog.widthField.area.top, dialog.paperList.area.bottom + 16);
  EXPECT_EQ(dialog.widthUnit.area.left, dialog.widthField.area.right + 2);
  // Both buttons are 120 by 30 with 12 between them (496 to 508), and 12 remain to the dialog's
  // right and bottom edges (628 to 640, 488 to 500).
  EXPECT_EQ(dialog.okButton.area, AREA(376, 458, 496, 488));
  EXPECT_EQ(dialog.cancelButton.area, AREA(508, 458, 628, 488));
  for (int i = 0; i < dialog.memberCount; ++i) {
    AREA a = dialog.members[i].widget->area;
    EXPECT_TRUE(a.left >= 0 && a.top >= 0 && a.right <= 640 && a.bottom <= 500) << "member " << i;
  }
  // Scaling choices: 0, then 20 to 500 by 10, right-aligned in four characters.
  LIST_WDGT& scales = dialog.scalingField.list;
  // One entry for 0 and 49 from 20 to 500: (500 - 20) / 10 + 1 = 49. Entry i above 0 therefore
  // stands for 20 + (i - 1) * 10, and entry 49 for 500.
  ASSERT_EQ(scales.optionCount, 50);
  EXPECT_EQ(Units(scales.LayOptionLabel(0)), u"   0");
  EXPECT_EQ(int(scales.LayOptionValue(0)), 0);
  EXPECT_EQ(Units(scales.LayOptionLabel(1)), u"  20");
  EXPECT_EQ(scales.LayOptionValue(1).tag, 0u);
  EXPECT_EQ(Units(scales.LayOptionLabel(49)), u" 500");
  EXPECT_EQ(Field(dialog.scalingField.text), u"100");
  EXPECT_EQ(dialog.leftField.captionWidth, 65);
  EXPECT_EQ(dialog.resolutionList.labelWidth, 125);
  // The radio groups: one on in each.
  dialog.pageRange.SetSignaled(1, WfTell);
  EXPECT_FALSE(dialog.allPages.state & WsSignaled);
  EXPECT_FALSE(dialog.selectionOnly.state & WsSignaled);
  // Orientation is a group of its own, so turning on a page range leaves it alone.
  EXPECT_TRUE(dialog.portrait.state & WsSignaled);

  // Erased, the dialog forgets its printer and its members.
  dialog.Erase();
  EXPECT_EQ(dialog.printer, nullptr);
  EXPECT_EQ(dialog.memberCount, 0);
}

TEST_F(PrintDialog, DefaultPrinterLoadsAndPaperShowsMillimetres) {
  source.AddStandardPrinters();
  Open();
  ASSERT_EQ(dialog.printerList.optionCount, 2);
  EXPECT_EQ(Units(dialog.printerList.LayOptionLabel(0)), u"Plotter");  // the system's order
  ASSERT_NE(dialog.printer, nullptr);
  EXPECT_EQ(Units(dialog.printer->name), u"Office");
  EXPECT_EQ(dialog.printerList.current, 1);
  EXPECT_EQ(Selected(dialog.printerList), u"Office");
  EXPECT_TRUE(dialog.printerList.IsFocused());

  // Papers sorted by name, the current one selected; its size rounded.
  ASSERT_EQ(dialog.paperList.optionCount, 2);
  EXPECT_EQ(Units(dialog.paperList.LayOptionLabel(0)), u"A4");
  EXPECT_EQ(Selected(dialog.paperList), u"Letter");
  // 21590 hundredths are 215.9 mm and round up to 216; 27940 are 279.4 mm and round down to 279.
  EXPECT_EQ(Field(dialog.widthField), u"216");
  EXPECT_EQ(Field(dialog.lengthField), u"279");
  EXPECT_EQ(Selected(dialog.resolutionList), u"600dpi");
  // These are the printer record's own margins. The Letter paper's 635 hundredths are not taken
  // over.
  EXPECT_EQ(Margins(), (std::vector<std::u16string>{u"20", u"20", u"20", u"20"}));
  EXPECT_EQ(Field(dialog.copiesField), u"1");
  // One copy leaves nothing to collate, and the page fields stay disabled while all pages are
  // chosen.
  EXPECT_FALSE(dialog.collateBox.IsEnabled());
  EXPECT_FALSE(dialog.fromField.IsEnabled());

  // The user picks A4: 21000 x 29700 hundredths.
  dialog.paperList.SetSelected(Find(dialog.paperList, u"A4"), WfTell);
  // A size picked from the list is padded to four characters, unlike one loaded from the printer.
  // Reading skips the leading space, so OK still stores 210 * 100 = 21000.
  EXPECT_EQ(Field(dialog.widthField), u" 210");
  EXPECT_EQ(Field(dialog.lengthField), u" 297");
  dialog.okButton.Notify(WnClick);
  EXPECT_EQ(Concluded(), 1u);
  EXPECT_EQ(dialog.printer->pageWidth, 21000);
  EXPECT_EQ(dialog.printer->pageLength, 29700);
}

TEST_F(PrintDialog, MarginsTruncatedSizesRounded) {
  source.AddStandardPrinters();
  PRNT* p = Grant(u"Office");
  p->pageWidth = 20950;
  p->pageLength = 29749;
  // Margins drop the fraction where sizes round: 1299 shows as 12 and 99 as 0, while the width
  // 20950 shows as 210.
  p->margins[0] = 1250, p->margins[1] = 1299, p->margins[2] = 99, p->margins[3] = 2000;
  Open(p);
  EXPECT_EQ(dialog.printer, p);
  EXPECT_EQ(Field(dialog.widthField), u"210");
  EXPECT_EQ(Field(dialog.lengthField), u"297");
  EXPECT_EQ(Margins(), (std::vector<std::u16string>{u"12", u"12", u"0", u"20"}));
  // The fields read 210 by 297 like A4, but the stored size is 50 and 49 hundredths away from it,
  // and the selection goes by the stored size.
  EXPECT_EQ(dialog.paperList.LaySelected(0), -1);  // no paper of that size
}

TEST_F(PrintDialog, LandscapeOnAndOffRestoresTheMargins) {
  source.AddStandardPrinters();
  PRNT* p = Grant(u"Office");
  p->margins[0] = 1000, p->margins[1] = 2000, p->margins[2] = 3000, p->margins[3] = 4000;
  Open(p);
  const std::vector<std::u16string> portrait{u"10", u"20", u"30", u"40"};
  ASSERT_EQ(Margins(), portrait);

  Click(dialog.landscape);
  ASSERT_TRUE(dialog.landscape.state & WsSignaled);
  EXPECT_FALSE(dialog.portrait.state & WsSignaled);
  // Each field takes the margin of the next side, and the bottom field takes the portrait left.
  // Going back to portrait has to undo exactly one such step.
  EXPECT_EQ(Margins(), (std::vector<std::u16string>{u"20", u"30", u"40", u"10"}));
  Click(dialog.landscape);  // already on: nothing turns
  EXPECT_EQ(Margins(), (std::vector<std::u16string>{u"20", u"30", u"40", u"10"}));
  Click(dialog.portrait);
  EXPECT_EQ(Margins(), portrait);

  // Twice round, in landscape: the fields are stored unturned.
  Click(dialog.landscape);
  Type(dialog.leftField, u"25");  // the page's left in landscape is the paper's top
  dialog.okButton.Notify(WnClick);
  EXPECT_EQ(p->landscape, 1);
  // The fields hold 25, 30, 40, 10 at this point. Turned back they are 10, 25, 30, 40, stored
  // times 100; the landscape flag is kept apart, and LayMargins does the turning on request.
  EXPECT_EQ(p->margins[0], 1000);
  EXPECT_EQ(p->margins[1], 2500);
  EXPECT_EQ(p->margins[2], 3000);
  EXPECT_EQ(p->margins[3], 4000);
  AREA turned;
  p->LayMargins(turned, 3);
  EXPECT_EQ(turned, AREA(2500, 3000, 4000, 1000));

  // Loaded again in landscape, the fields show the turned margins.
  PRNT_SLCT again;
  HOLDER other;
  VRNT v;
  v.Set(p, PRNT_SLCT::PrinterTag, VRNT::Record);
  again.Configure(0, nullptr, v, &other, 0);
  again.Render(AREA());
  EXPECT_TRUE(again.landscape.state & WsSignaled);
  EXPECT_EQ(Units(again.leftField.text), u"25");
  EXPECT_EQ(Units(again.bottomField.text), u"10");
}

TEST_F(PrintDialog, CopiesAboveOneEnableCollate) {
  source.AddStandardPrinters();
  Open();
  // Typed into the field.
  dialog.Focalize(&dialog.copiesField, 0);
  // Selects the whole text, so the typed 2 replaces the 1 instead of joining it.
  dialog.copiesField.SetSelection(0, -1, 0);
  auto two = Key('2');
  dialog.copiesField.OnKeyPress(two);
  ASSERT_EQ(Field(dialog.copiesField), u"2");
  EXPECT_TRUE(dialog.collateBox.IsEnabled());

  const struct {
    const char16_t* text;
    bool enabled;
  } cases[] = {{u"1", false}, {u"3", true}, {u"0", false}, {u"", false}, {u" +2", true}, {u"-4", false}};
  for (const auto& c : cases) {
    Type(dialog.copiesField, c.text);
    TEXT<char16_t> text(c.text);
    EXPECT_EQ(bool(dialog.collateBox.IsEnabled()), c.enabled) << std::string(text.data, text.data + text.count);
  }
}

TEST_F(PrintDialog, ChosenSettingsReachTheGlobalData) {
  source.AddStandardPrinters();
  Open();
  PRNT* p = dialog.printer;
  ASSERT_NE(p, nullptr);
  // Loading the default printer into the dialog does not make it the current one; that waits for
  // OK.
  EXPECT_EQ(Global.LayPrinter(), nullptr);

  dialog.paperList.SetSelected(Find(dialog.paperList, u"A4"), WfTell);
  Click(dialog.landscape);
  Click(dialog.bothSides);
  dialog.resolutionList.SetSelected(Find(dialog.resolutionList, u"1200x600dpi"), WfTell);
  Click(dialog.pageRange);
  EXPECT_TRUE(dialog.fromField.IsEnabled());
  EXPECT_TRUE(dialog.toField.IsEnabled());
  EXPECT_TRUE(dialog.fromField.IsFocused());
  Type(dialog.fromField, u"3");
  Type(dialog.toField, u"7");
  // The copies come before the click on the collate box, which is disabled while the count is 1.
  Type(dialog.copiesField, u"2");
  Click(dialog.collateBox);
  VRNT scale;
  scale.SetUnits(u"150");
  dialog.scalingField.SetValue(scale, 0);
  Click(dialog.optionBoxes[0]);
  Click(dialog.optionBoxes[4]);

  dialog.okButton.Notify(WnClick);
  EXPECT_EQ(Concluded(), 1u);
  EXPECT_EQ(p->pageWidth, 21000);
  EXPECT_EQ(p->pageLength, 29700);
  EXPECT_EQ(p->landscape, 1);
  EXPECT_EQ(p->twoSided, 1);
  EXPECT_EQ(p->resolution[0], 1200);
  EXPECT_EQ(p->resolution[1], 600);
  EXPECT_EQ(p->option, 0);
  EXPECT_EQ(p->firstPage, 3);
  EXPECT_EQ(p->lastPage, 7);
  EXPECT_EQ(p->copies, 2);
  EXPECT_EQ(p->collate, 1);
  EXPECT_EQ(p->scale, 150);
  const unsigned char options[5] = {1, 0, 0, 0, 1};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(p->options[i], options[i]) << i;
  // The current printer, with its scaling and page options kept in the settings.
  EXPECT_EQ(Global.LayPrinter(), p);
  EXPECT_EQ(Global.settings.printScaling, 150);
  // Option i is kept as bit i: options 0 and 4 give 1 + 16 = 0x11.
  EXPECT_EQ(Global.settings.printOptions, 0x11u);
}

TEST_F(PrintDialog, ScopeAllOrSelectionStoresNoRange) {
  source.AddStandardPrinters();
  Open();
  PRNT* p = dialog.printer;
  ASSERT_NE(p, nullptr);
  // An old range is planted in the printer, so the zeros below prove that OK overwrites it and
  // also ignores the 3 and 7 left in the disabled fields.
  p->firstPage = 4, p->lastPage = 9;
  Click(dialog.pageRange);
  Type(dialog.fromField, u"3");
  Type(dialog.toField, u"7");
  Click(dialog.selectionOnly);
  EXPECT_FALSE(dialog.fromField.IsEnabled());
  EXPECT_FALSE(dialog.toField.IsEnabled());
  dialog.okButton.Notify(WnClick);
  EXPECT_EQ(p->option, 1);
  EXPECT_EQ(p->firstPage, 0);
  EXPECT_EQ(p->lastPage, 0);
}

TEST_F(PrintDialog, CancelWritesNothing) {
  source.AddStandardPrinters();
  Open();
  PRNT* p = dialog.printer;
  ASSERT_NE(p, nullptr);
  Click(dialog.landscape);
  Type(dialog.copiesField, u"5");
  Click(dialog.cancelButton);
  EXPECT_EQ(Concluded(), 2u);
  // The changes live in the widgets until OK, so the record still has its loaded values after
  // Cancel.
  EXPECT_EQ(p->landscape, 0);
  EXPECT_EQ(p->copies, 1);
  EXPECT_EQ(Global.LayPrinter(), nullptr);
}

TEST_F(PrintDialog, ChoosingAnotherPrinterReloadsItsFields) {
  source.AddStandardPrinters();
  Open();
  dialog.printerList.SetSelected(Find(dialog.printerList, u"Plotter"), WfTell);
  ASSERT_NE(dialog.printer, nullptr);
  EXPECT_EQ(Units(dialog.printer->name), u"Plotter");
  ASSERT_EQ(dialog.paperList.optionCount, 2);
  // The source lists A1 first; the dialog sorts by name. A0 is selected because it is the
  // Plotter's default paper, not because it comes first.
  EXPECT_EQ(Units(dialog.paperList.LayOptionLabel(0)), u"A0");
  EXPECT_EQ(Selected(dialog.paperList), u"A0");
  EXPECT_EQ(Field(dialog.widthField), u"841");
  EXPECT_EQ(Field(dialog.lengthField), u"1189");
  ASSERT_EQ(dialog.resolutionList.optionCount, 1);
  EXPECT_EQ(Selected(dialog.resolutionList), u"150dpi");
  dialog.okButton.Notify(WnClick);
  EXPECT_EQ(Global.LayPrinter(), dialog.printer);
}

TEST_F(PrintDialog, IndexesOutsideThePrintersListsAreIgnored) {
  source.AddStandardPrinters();
  Open();
  PRNT* p = dialog.printer;
  ASSERT_NE(p, nullptr);
  VRNT far;
  far.SetInt4(99);
  // The notification is sent by hand with an index far past the two papers. The dialog has to
  // check it before looking up a size, and the width stays that of Letter.
  dialog.OnWidgetNotify(&dialog.paperList, PRNT_SLCT::PaperListId, far, nullptr, WnValue);
  EXPECT_EQ(Field(dialog.widthField), u"216");
  // Written straight into the value, so no notification is sent and OK itself meets the bad index.
  // The resolution loaded earlier stays.
  dialog.resolutionList.value.SetInt4(-1);
  Type(dialog.widthField, u"");
  Type(dialog.lengthField, u"abc");
  dialog.okButton.Notify(WnClick);
  EXPECT_EQ(p->resolution[0], 600);
  // A text without a number reads as 0, and OK stores that 0 instead of keeping the old size.
  EXPECT_EQ(p->pageWidth, 0);
  EXPECT_EQ(p->pageLength, 0);
}

TEST_F(PrintDialog, NoPrintersLeavesTheDefaultsAndOkWritesNothing) {
  Open();
  EXPECT_GE(source.listings, 1);
  EXPECT_EQ(dialog.printer, nullptr);
  EXPECT_EQ(dialog.printerList.optionCount, 0);
  EXPECT_EQ(dialog.paperList.optionCount, 0);
  EXPECT_EQ(dialog.resolutionList.optionCount, 0);
  // Even the copies field is empty, since its usual 1 comes from a printer record.
  EXPECT_EQ(Field(dialog.copiesField), u"");
  EXPECT_TRUE(dialog.portrait.state & WsSignaled);
  EXPECT_TRUE(dialog.allPages.state & WsSignaled);
  Type(dialog.copiesField, u"3");
  dialog.okButton.Notify(WnClick);
  // OK still closes the dialog with acceptance, though there is no record to write to.
  EXPECT_EQ(Concluded(), 1u);
  EXPECT_EQ(Global.LayPrinter(), nullptr);
  EXPECT_EQ(Global.printers.LayItemCount(), 0);

  // The list stays to be filled: a later paint asks the system again.
  PRNT_SLCT later;
  HOLDER other;
  later.Configure(0, nullptr, VRNT(), &other, 0);
  later.Render(AREA());
  // Taken after the first paint, so a higher count later can come from the second paint alone.
  int asked = source.listings;
  source.AddStandardPrinters();
  later.Render(AREA());
  EXPECT_GT(source.listings, asked);
  ASSERT_NE(later.printer, nullptr);
  EXPECT_EQ(Units(later.printer->name), u"Office");
  EXPECT_EQ(later.printerList.optionCount, 2);
}

TEST_F(PrintDialog, AGivenPrinterKeepsTheUsersChangesAcrossPaints) {
  PRNT* p = Grant(u"Office");  // unknown to the (empty) system: the built-in papers
  ASSERT_NE(p, nullptr);
  Open(p);
  EXPECT_EQ(dialog.printerList.optionCount, 0);
  EXPECT_EQ(dialog.paperList.optionCount, 3);
  EXPECT_EQ(Field(dialog.widthField), u"210");
  Type(dialog.widthField, u"123");
  // The printers list is still empty here, so a repaint may ask the system again. It must not
  // reload the given printer's values over the typed 123, which OK then stores as 12300.
  dialog.Render(AREA());
  EXPECT_EQ(Field(dialog.widthField), u"123");
  dialog.okButton.Notify(WnClick);
  EXPECT_EQ(p->pageWidth, 12300);
  EXPECT_EQ(Global.LayPrinter(), p);
}
