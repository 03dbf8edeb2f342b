// The window's commands and the results of the dialogs it opens: the forms
// each command opens and with what, commands handed to the page layer, the
// zoom and opacity slider, the page switch held by the control key, print,
// panel removal, and each dialog result carried out.
#include "BrowserKit.h"
#include "dialogs/DialogIds.h"
#include "dialogs/SubjectDialog.h"
#include "forms/Form.h"

namespace {

using brw::BROWSER_TEST;
using brw::FORM_CALL;

// Runs the window's commands and dialog results against the recording link and checks what came of
// them. Command posts a menu message and turns the loop until nothing is pending; what the window
// then asks for lands in link.forms, link.log or link.questions, and the rest is read from the
// window, its panels and its subject. Result skips the dialog and hands an answer straight to
// OnFormResult, under the key the matching command opens its form with. The link's records only
// grow, so a case that compares exact contents clears them first or relies on nothing having been
// logged since Open.
class Commands : public BROWSER_TEST {
protected:
  // In bits, 1 means accepted and the higher bits carry the dialog's own choices, so 1 | 0x1000000
  // is an acceptance with one option set.
  void Result(unsigned code, const VRNT& value, unsigned bits) {
    w->OnFormResult(code, value, bits);
    Pump();
  }
  static VRNT Text(const char16_t* s) {
    VRNT v;
    v.Assign(TEXT<char16_t>(s));
    return v;
  }
  // The panel list's result is read as a QUAD panel number.
  static VRNT Number(unsigned n) {
    VRNT v;
    v.SetQuad(n);
    return v;
  }
};

TEST_F(Commands, EachCommandOpensItsDialog) {
  Open();
  LAYER_FACTS f;
  // The two anchor commands expect a PBLC value, so the page gets a publication object. The link
  // records its address without reading through it, which lets a made-up pointer do.
  f.publication = true;
  f.publicationObject = reinterpret_cast<void*>(0x40);
  ZLYR* page = AddPage(f);
  w->activePanel->SetActiveLayer(page, 0);
  // The tag column is the value's four-byte tag as TagName prints it: "-" for no value, "?" for a
  // byte that is not printable. The text column is filled for text, BSTR and QUAD values only; a
  // record such as PRJC or XPNL leaves it empty. CmdSearchParameters and CmdPreferences open the
  // same form and differ only in the number passed.
  const struct {
    unsigned command;
    unsigned form;
    std::string tag, text;
    unsigned placement, key, flags;
    bool modal, client;
  } cases[] = {
      {CmdSubjectNew, FormSubject, "-", "", 0, KeyNewSubject, 0x1000, true, true},
      {CmdSubjectOpen, FormFileManager, "DUA?", "*.prj", 0, KeyOpenSubject, 0x44000, true, true},
      {CmdSubjectProperties, FormSubject, "PRJC", "", 0, KeySubjectProperties, 0, true, true},
      {CmdPanelNew, FormPanel, "-", "", 8, KeyNewPanel, 0x1000, true, true},
      {CmdPanelOpen, FormPanelList, "PRJC", "", 8, KeyPanelList, 0, true, true},
      {CmdPanelProperties, FormPanel, "XPNL", "", 0, KeyPanelProperties, 0, true, true},
      {CmdOpenInternal, FormPanelDocuments, "XPNL", "", 0, KeyPanelDocuments, 0, true, true},
      {CmdOpenLocal, FormFileManager, "BSTR", "*.html", 0, KeyOpenLocal, 0x44000, true, true},
      {CmdOpenRemote, FormOpenDocument, "-", "", 0, KeyOpenDocument, 0, true, true},
      {ToolOpenAddress, FormOpenDocument, "-", "", 0, KeyOpenDocument, 0, true, true},
      {CmdFind, FormFindInPage, "FIND", "", 0, KeyFind, 0, false, true},
      {CmdSearchParameters, FormPreferences, "QUAD", "2128", 0x600, KeyPreferences, 0, true, true},
      {CmdPreferences, FormPreferences, "QUAD", "0", 0x600, KeyPreferences, 0, true, true},
      {CmdSearchReview, FormSearchNodes, "PRJC", "", 0, KeySearches, 0, true, true},
      {CmdAnchorAdd, FormAnchor, "PBLC", "", 8, KeyNewAnchor, 0x1000, true, true},
      {ToolAddAnchor, FormAnchor, "PBLC", "", 8, KeyNewAnchor, 0x1000, true, true},
      {CmdAnchorManage, FormAnchors, "-", "", 0x600, KeyAnchors, 0, true, true},
      {CmdAnchorImport, FormFileManager, "-", "", 0, KeyImportAnchors, 0x4000, true, true},
      {CmdAnchorExport, FormFileManager, "-", "", 0, KeyExportAnchors, 0x8000, true, true},
      {CmdHistoryOpen, FormHistory, "-", "", 0xC00, KeyHistory, 0, true, true},
      {ToolHistory, FormHistory, "-", "", 0xC00, KeyHistory, 0, true, true},
      {CmdHistoryImport, FormFileManager, "-", "", 0, KeyImportHistory, 0x4000, true, true},
      {CmdHistoryExport, FormFileManager, "-", "", 0, KeyExportHistory, 0x8000, true, true},
      {CmdPrintSetup, FormPrinterSelector, "-", "", 8, 0, 0, true, false},
      {CmdFileManager, FormFileManager, "-", "", 0, KeyFileManager, 0x400000, false, true},
      {CmdUserGuide, FormSupport, "-", "", 16, 0, 0, true, false},
      {CmdAbout, FormAbout, "-", "", 0, 0, 0, true, true},
  };
  for (const auto& c : cases) {
    // Starting from an empty list makes the size check prove that this one command opened exactly
    // one form. No answer function is set, so each form returns without a result and leaves the
    // window as it was for the next row.
    link.forms.clear();
    Command(c.command);
    ASSERT_EQ(link.forms.size(), 1u) << c.command;
    const FORM_CALL& f = link.forms[0];
    SCOPED_TRACE(c.command);
    EXPECT_EQ(f.form, c.form);
    EXPECT_EQ(f.valueTag, c.tag);
    EXPECT_EQ(f.valueText, c.text);
    EXPECT_EQ(f.placement, c.placement);
    EXPECT_EQ(f.key, c.key);
    EXPECT_EQ(f.flags, c.flags);
    EXPECT_EQ(f.modal, c.modal);
    EXPECT_EQ(f.client, c.client);
  }
  // The captions of the file choosers.
  link.forms.clear();
  // Both commands run before either check, so the forms are told apart by their order in the list.
  Command(CmdSubjectOpen);
  Command(CmdHistoryExport);
  EXPECT_EQ(link.forms[0].caption, "Open Subject");
  EXPECT_EQ(link.forms[1].caption, "Export History");
}

TEST_F(Commands, PageCommandsGoToThePageLayerOnly) {
  Open();
  // The log is not cleared after Open, so the empty check also covers the opening itself.
  for (unsigned c : {1302u, 1303u, 1304u, 1308u, 1309u, 1350u, 1351u, 1352u, 1355u, 1356u, 1357u, 1358u}) Command(c);
  EXPECT_TRUE(link.log.empty());  // no page layer: nothing
  ZLYR* page = AddPage();
  w->activePanel->SetActiveLayer(page, 0);
  // ForwardCommand logs the layer's number and the command id, so equal lists prove that each
  // command reached this layer once, in order and with its id unchanged.
  std::vector<std::string> expected;
  for (unsigned c : {1302u, 1308u, 1350u, 1358u, 1046u, 1049u}) {
    Command(c);
    expected.push_back("forward " + std::to_string(page->number) + " " + std::to_string(c));
  }
  EXPECT_EQ(link.log, expected);
}

TEST_F(Commands, PrintWithoutAPrinterStillForwards) {
  Open();
  ZLYR* page = AddPage();
  w->activePanel->SetActiveLayer(page, 0);
  // The printer dialog is cancelled: the command goes on.
  link.answer = [&](const FORM_CALL& f, VIEW_CLNT* client) {
    // The answer runs inside RunForm, so the window has its result before the modal call returns,
    // as with a real dialog. Bits of 0 stand for cancel.
    if (f.form == FormPrinterSelector) client->OnFormResult(f.key, VRNT(), 0);
  };
  Command(CmdPrint);
  EXPECT_EQ(link.forms.size(), 1u);
  EXPECT_EQ(link.log, std::vector<std::string>{"forward " + std::to_string(page->number) + " 1038"});
  // Accepted until a printer is current: asked again while none is.
  int asked = 0;
  link.forms.clear();
  // Every call accepts, but the first leaves no printer current, so the window asks again; the
  // second sets one before accepting, which ends the asking at two forms. The client is used
  // unchecked because printing, unlike CmdPrintSetup in the table above, has to pass one.
  link.answer = [&](const FORM_CALL& f, VIEW_CLNT* client) {
    if (++asked == 2) link.printer = reinterpret_cast<void*>(0x50);
    client->OnFormResult(f.key, VRNT(), 1);
  };
  Command(CmdPrint);
  EXPECT_EQ(link.forms.size(), 2u);
  link.forms.clear();
  Command(CmdPrint);
  EXPECT_TRUE(link.forms.empty());  // a printer is current
}

TEST_F(Commands, TheZoomToggleOpensTheSliderAtThePanelsZoom) {
  Open();
  XPNL* p = w->activePanel;
  // The scaling is a fraction of 65536: 49152 / 65536 is 0.75 and shows as 75. Zero and negative
  // values show as 100. 6554 is the first whole number at or above ten percent (6553.6), so it
  // reaches the slider's minimum of 10 even if the division truncates.
  const struct {
    int scaling;
    int level;
  } cases[] = {{49152, 75}, {0, 100}, {65536, 100}, {-5, 100}, {6554, 10}};
  VRNT on, off;
  on.SetBool(true);
  off.SetBool(false);
  for (const auto& c : cases) {
    p->scaling = c.scaling;
    // The button's new state travels in the value: on opens the slider, off ends the mode and
    // hides it, so each case starts from a closed slider.
    w->OnWidgetNotify(w->tool.Button(ToolZoom), ToolZoom, on, nullptr, WnClick | ToolPassed);
    EXPECT_EQ(w->sliderMode, unsigned(SlideZoom)) << c.scaling;
    EXPECT_EQ(w->tool.slider.Level(), c.level) << c.scaling;
    EXPECT_EQ(w->tool.slider.minimum, 10);
    w->OnWidgetNotify(w->tool.Button(ToolZoom), ToolZoom, off, nullptr, WnClick | ToolPassed);
    EXPECT_EQ(w->sliderMode, 0u);
    EXPECT_FALSE(w->tool.slider.IsDeployed());
  }
  // The slider's value sets the zoom, then the opacity.
  p->scaling = 65536;
  w->OnWidgetNotify(w->tool.Button(ToolZoom), ToolZoom, on, nullptr, WnClick);
  // The way back from level to scaling: 75 * 65536 / 100 is 49152, the value of the first case.
  VRNT level;
  level.SetInt4(75);
  w->OnWidgetNotify(&w->tool.slider, ToolSlider, level, nullptr, WnValue);
  EXPECT_EQ(p->scaling, 49152);
  p->density = 0;
  // The zoom mode is still on here, so this also checks that the slider goes straight from one
  // mode to the other.
  w->OnWidgetNotify(w->tool.Button(ToolOpacity), ToolOpacity, on, nullptr, WnClick);
  EXPECT_EQ(w->sliderMode, unsigned(SlideOpacity));
  EXPECT_EQ(w->tool.slider.Level(), 100);  // a density below 1 shows as 100
  level.SetInt4(40);
  // The click bit comes along with the value bit and must not be taken for a toggle, hence the
  // check that the mode is still opacity.
  w->OnWidgetNotify(&w->tool.slider, ToolSlider, level, nullptr, WnValue | WnClick);  // a value change only
  EXPECT_EQ(p->density, 40);
  EXPECT_EQ(w->sliderMode, unsigned(SlideOpacity));
  // The slider losing the focus ends the mode.
  w->OnWidgetNotify(&w->tool.slider, ToolSlider, VRNT(), nullptr, WnFocusOut);
  EXPECT_EQ(w->sliderMode, 0u);
}

TEST_F(Commands, PreviousPageRaisesALayerUntilControlIsReleased) {
  Open();
  XPNL* p = w->activePanel;
  ZLYR* a = p->AddLayer(LayerImage);
  ZLYR* b = p->AddLayer(LayerImage);
  ASSERT_TRUE(a && b);
  w->canvas->SetActiveLayer(a, 0);
  // Taken before the switch, because raising b changes where it lies; the end of the test compares
  // against it.
  int depthBefore = p->LayLayerDepth(b);
  // This setting chooses between two paths: 0 raises a layer at once and leaves pageSwitch on
  // until the key release, 1 opens the layer list form.
  Global.settings.listToChangePage = 0;
  Command(CmdPreviousPage);
  ZLYR* raised = p->activeLayer;
  ASSERT_EQ(raised, b);
  EXPECT_TRUE(w->pageSwitch);
  EXPECT_TRUE(raised->state & LayerRaised);
  // Control goes up: the layer stays active and settles at its depth.
  KYBD_EVNT up = formkit::Key(0x803B);
  // The same key event is turned into a release and handed to the window directly, not through the
  // queue, so it can be repeated below with pageSwitch already off.
  up.kind = EvntKeyRelease;
  w->OnKeyRelease(up);
  EXPECT_FALSE(w->pageSwitch);
  EXPECT_EQ(p->activeLayer, b);
  EXPECT_FALSE(b->state & LayerRaised);
  EXPECT_EQ(p->LayLayerDepth(b), depthBefore);
  // Releasing control again does nothing.
  w->OnKeyRelease(up);
  EXPECT_EQ(p->activeLayer, b);
  // With the list setting, the layer list opens instead.
  Global.settings.listToChangePage = 1;
  Command(CmdNextPage);
  ASSERT_NE(LastForm(), nullptr);
  EXPECT_EQ(LastForm()->form, unsigned(FormLayerList));
  EXPECT_EQ(LastForm()->flags, 64u);
}

TEST_F(Commands, RemovingAPanelLeavesNothingPointingAtIt) {
  Open();
  XPNL* first = w->activePanel;
  XPNL* second = w->subject->AddPanel(PanelWeb);
  ZLYR* layer = first->AddLayer(LayerImage);
  // Makes the tool bar hold a layer of the panel about to be removed; the removal has to clear
  // this value too, or it would point at a freed layer.
  w->tool.SetValue(LayerValue(layer), 0);
  link.confirmAnswer = 0;
  // The question is answered with no, so the active panel and the count of two must stay.
  Command(CmdPanelRemove);
  EXPECT_EQ(w->activePanel, first);
  EXPECT_EQ(w->subject->panelCount, 2);
  link.confirmAnswer = 1;
  Command(CmdPanelRemove);
  EXPECT_EQ(w->subject->panelCount, 1);
  EXPECT_EQ(w->activePanel, nullptr);  // an empty canvas until another panel is chosen
  EXPECT_EQ(w->canvas->panel, nullptr);
  EXPECT_EQ(ValueLayer(w->tool.value), nullptr);
  // Everything that paints or reads the window still works (ASan watches).
  w->Render(AREA());
  w->tool.LoadFields(0);
  // These messages reach the window while it has no active panel, so their handlers have to cope
  // with a null one.
  Post(MsgActivateLayer, 1);
  Post(MsgTraceChanged, 1);
  Command(CmdPanelNext);
  EXPECT_EQ(w->activePanel, second);
  // One question for each attempt, the refused one included.
  EXPECT_EQ(link.questions, (std::vector<int>{LitRemovePanel, LitRemovePanel}));
}

TEST_F(Commands, ClosingAPanelShowsTheNextOrANewMasterPanel) {
  Open();
  XPNL* first = w->activePanel;
  XPNL* second = w->subject->AddPanel(PanelWeb);
  Command(CmdPanelClose);
  EXPECT_EQ(w->activePanel, second);
  EXPECT_EQ(w->canvas->panel, second);
  // Closing detaches the panel from the canvas but keeps it in the subject, which is why Next can
  // reach it again below.
  EXPECT_NE(first->editor, static_cast<EDIT_CORE*>(w->canvas));
  // Previous and Next cycle through the subject.
  Command(CmdPanelNext);
  EXPECT_EQ(w->activePanel, first);
  Command(CmdPanelPrevious);
  EXPECT_EQ(w->activePanel, second);
}

TEST_F(Commands, TheOpenDocumentResultFetchesByItsBits) {
  Open();
  // A logged fetch reads address, mode, flags in hex, panel number. Acceptance alone gives 30000;
  // 0x1000000 adds 8000000 and 0x2000000 adds 40000000, so both together give 48030000. Without
  // bit 1, or with an empty address, nothing is fetched.
  const struct {
    unsigned bits;
    const char16_t* address;
    std::string logged;
  } cases[] = {
      {1, u"http://a/", "fetch http://a/ 8192 30000 1"},
      {1 | 0x1000000, u"http://a/", "fetch http://a/ 8192 8030000 1"},
      {1 | 0x2000000, u"http://a/", "fetch http://a/ 8192 40030000 1"},
      {1 | 0x1000000 | 0x2000000, u"http://a/", "fetch http://a/ 8192 48030000 1"},
      {0 | 0x1000000, u"http://a/", ""},  // not accepted
      {1, u"", ""},
  };
  for (const auto& c : cases) {
    link.log.clear();
    Result(KeyOpenDocument, Text(c.address), c.bits);
    EXPECT_EQ(link.log, c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged})
        << std::hex << c.bits;
  }
}

TEST_F(Commands, DialogResultsAreCarriedOut) {
  Open();
  XPNL* first = w->activePanel;
  XPNL* second = w->subject->AddPanel(PanelWeb);
  // The panel list: a panel number.
  Result(KeyPanelList, Number(second->number), 1);
  EXPECT_EQ(w->activePanel, second);
  Result(KeyPanelList, Number(first->number), 0);  // rejected
  EXPECT_EQ(w->activePanel, second);
  // History and anchors: the address fetched as a visit.
  Result(KeyHistory, Text(u"http://h/"), 1);
  Result(KeyAnchors, Text(u"http://m/"), 1);
  // The flags are 10000 here, against 30000 for the open document dialog, and the panel is the
  // second one, made active by the accepted result above.
  EXPECT_EQ(link.log, (std::vector<std::string>{"fetch http://h/ 8192 10000 " + std::to_string(second->number),
                                                "fetch http://m/ 8192 10000 " + std::to_string(second->number)}));
  // A new panel from its header.
  PNLH header;
  header.name.Load(u"Fresh");
  header.zoom = 100;
  header.opacity = 100;
  header.pageModel = PAGE_MODEL{0, 0, 0, 0, 0};
  // The value carries a pointer to the local header, tagged PNLH, so the header has to live until
  // the call returns.
  Result(KeyNewPanel, VRNT(&header, Tag4("PNLH"), VRNT::Record), 1);
  EXPECT_EQ(brw::Narrow(w->activePanel->name), "Fresh");
  EXPECT_EQ(w->subject->panelCount, 3);
  // The searches dialog: walk a search from its next page.
  link.log.clear();
  // The search is only a handle to the link, which looks it up in a map and gives an empty
  // question for an unknown one, so the made-up pointer is never read through.
  Result(KeySearches, VRNT(reinterpret_cast<void*>(0x77), Tag4("SRCH"), VRNT::Record), 1 | 0xC00000);
  EXPECT_EQ(w->activePanel->kind, uint32_t(PanelSearch));
  EXPECT_TRUE(link.Logged("submit 2"));
  // Find: the panel-wide bit goes to a web panel, find-next without acceptance.
  w->OpenPanel(second, 0);
  // Cleared after the panel is opened, so that only what Find itself does is compared.
  link.log.clear();
  Result(KeyFind, VRNT(), 0x4000000);
  EXPECT_EQ(link.log, std::vector<std::string>{"start finding"});
  // Results while the window is not realized are dropped whole.
  Shut();
  MAIN_VIEW closed(&link);
  // A marker: the result comes with bits 1, so a 7 left in place shows that the call returned
  // before storing anything.
  closed.resultBits = 7;
  closed.OnFormResult(KeyHistory, Text(u"http://x/"), 1);
  EXPECT_EQ(closed.resultBits, 7u);
  EXPECT_FALSE(link.Logged("fetch http://x/ 8192 10000 0"));
}

TEST_F(Commands, ALocalFileIsFetchedUnderItsOwnName) {
  Open();
  const char16_t* path = u"/tmp/a b#1?%.html";
  link.log.clear();
  Result(KeyOpenLocal, Text(path), 1);
  ASSERT_EQ(link.log.size(), 1u);
  // The slashes stay, while space, #, ? and % become %20, %23, %3F and %25; otherwise # and ?
  // would cut the path short as fragment and query. The mode is 0, not the 8192 of the other
  // fetches.
  EXPECT_EQ(link.log[0], "fetch file:///tmp/a%20b%231%3F%25.html 0 30000 1");
  // Bytes outside ASCII are escaped byte by byte (UTF-8).
  EXPECT_EQ(brw::Bytes(FileAddress(TEXT<char16_t>(u"/d/\u00e9~_-.x"))), "file:///d/%C3%A9~_-.x");
}

TEST_F(Commands, ANewSubjectTakesItsHeader) {
  Open();
  MAIN_SUBJECT* old = w->subject;
  (void)old;
  PRJH header;
  header.name.Load(u"Holiday");
  header.author.Load(u"Ann");
  Result(KeyNewSubject, VRNT(&header, Tag4("PRJH"), VRNT::Record), 1);
  EXPECT_EQ(brw::Narrow(w->subject->author), "Ann");
  ASSERT_NE(w->subject, nullptr);
  EXPECT_NE(w->activePanel, nullptr);
  // The caption joins the product name set by the fixture and the subject's name from the header.
  EXPECT_EQ(brw::Narrow(w->caption), "Velunor  : :  Holiday");
  // Subject Close leaves a new subject with one master panel.
  Command(CmdSubjectClose);
  ASSERT_NE(w->subject, nullptr);
  EXPECT_EQ(w->subject->panelCount, 1);
  EXPECT_TRUE(w->activePanel->panelFlags & PanelMaster);
  // A recent entry whose file cannot be read does the same.
  TEXT<char16_t> gone(u"/nowhere/x.prj");
  Global.lastSubjects.AppendItem(&gone);
  Command(CmdRecentFirst);
  ASSERT_NE(w->subject, nullptr);
  EXPECT_EQ(w->subject->panelCount, 1);
}

TEST_F(Commands, TheSearchButtonOpensAndClosesTheSearchDialog) {
  Open();
  XPNL* search = w->subject->AddPanel(PanelSearch);
  PANEL_FACTS pf;
  pf.search = reinterpret_cast<void*>(0x30);
  // The facts are set before the panel is opened, so the window finds the search from then on.
  // They name no next page, which the later Page Down case relies on.
  link.panels[search] = pf;
  w->OpenPanel(search, 0);
  EXPECT_EQ(w->WalkSearch(5), 1);
  ASSERT_NE(LastForm(), nullptr);
  EXPECT_EQ(LastForm()->form, unsigned(FormSearchProcess));
  EXPECT_EQ(LastForm()->key, unsigned(KeySearchDialog));
  EXPECT_EQ(LastForm()->object, pf.search);
  // With no next page, Page Down does nothing.
  link.log.clear();
  EXPECT_EQ(w->WalkSearch(2), 0);
  EXPECT_TRUE(link.log.empty());
  // Outside a search panel nothing happens.
  w->OpenPanel(w->subject->firstPanel, 0);
  link.forms.clear();
  // The same code that opened the dialog above now returns 0, because the subject's first panel is
  // not a search panel.
  EXPECT_EQ(w->WalkSearch(5), 0);
  EXPECT_TRUE(link.forms.empty());
}

}  // namespace
