// The browsing window's commands (menu bar, tool bar, keys) and the results
// of the dialogs it opened.
#include "browser/BrowserIds.h"
#include "browser/MainView.h"
#include "core/Literals.h"
#include "core/Tag.h"
#include "dialogs/DialogIds.h"
#include "forms/Form.h"
#include "net/BrowsingStore.h"
#include "widgets/Globals.h"
#include "workspace/Layer.h"
#include "workspace/Panel.h"

namespace {

// A value that carries a pointer also carries one of these tags. Object() sets the tag on records
// handed to dialogs, and the receiving code compares it before using the pointer, as OnFormResult
// does with SubjectHeaderTag, PanelHeaderTag and SearchTag.
constexpr uint32_t SubjectTag = Tag4("PRJC");
constexpr uint32_t SubjectHeaderTag = Tag4("PRJH");
constexpr uint32_t PanelHeaderTag = Tag4("PNLH");
constexpr uint32_t PublicationTag = Tag4("PBLC");
constexpr uint32_t FindTag = Tag4("FIND");
constexpr uint32_t SearchTag = Tag4("SRCH");
constexpr uint32_t PrinterTag = Tag4("PRNT");
constexpr uint32_t NavigatorTag = Tag4("NVGT");

// A null pointer gives an empty VRNT instead of a tagged record, so CmdSearchReview and
// CmdPrintSetup can pass a subject or printer without checking first that there is one.
VRNT Object(void* p, uint32_t tag) { return p ? VRNT(p, tag, VRNT::Record) : VRNT(); }

// Zero means that no number was given: it is the answer for every tag but Quad and Int4.
// KeyLayerList and KeyPanelDocuments rely on this to do nothing when the dialog returned no
// choice.
unsigned ResultNumber(const VRNT& v) {
  if (v.tag == VRNT::Quad) return unsigned(v);
  if (v.tag == VRNT::Int4) return unsigned(int(v));
  return 0;
}

}  // namespace

// The link takes addresses as bytes, so the wide text is encoded first. The active panel is passed
// on unchecked and may be null.
void MAIN_VIEW::FetchText(const TEXT<char16_t>& address, unsigned mode, unsigned flags) {
  TEXT<char> bytes;
  bytes.Encode(address.data, int(address.count));
  link->Fetch(bytes, mode, flags, activePanel);
}

// The kinds of notification are tested in a fixed order and each branch returns, so a code with
// several bits set is handled once, by the first match. Only a click that is not also a value
// change, a focus loss or a choice gets to Command.
void MAIN_VIEW::OnWidgetNotify(WDGT* widget, unsigned i, VRNT const& v, void* data, unsigned code) {
  // The qualified call runs exactly the WDGT_MNGR handler, whatever class content has. It is
  // skipped when content itself is the sender, so content is not handed its own notification.
  if (widget != &content) content.WDGT_MNGR::OnWidgetNotify(widget, i, v, data, code);
  if (code & WnValue) {
    // A slider value counts only as an Int4 other than NoValue. The mode left by ToggleSlider
    // decides whether it is a density or a zoom percentage; with mode 0 it changes nothing.
    if (i == ToolSlider && v.tag == VRNT::Int4 && int(v) != VRNT::NoValue && canvas) {
      if (sliderMode == SlideOpacity) canvas->ChangeLayerDensity(int(v), CanvasRedraw);
      else if (sliderMode == SlideZoom) canvas->ChangeLayerScaling(PercentToScaling(int(v)), CanvasRedraw);
    } else if (widget == canvas) {
      // The tool bar gets the canvas's value before it is reloaded, so the reload already works
      // with the new value.
      tool.SetValue(canvas->value, 0);
      ReloadTool(WfRender);
    } else if (widget && widget->kind == WdgtMenu) {
      if (v.tag == VRNT::Wstr && v.units) SetNotice(v.units, NoticeInfo);
      else SetNotice(nullptr, NoticePlain);
    }
    return;
  }
  if (code & WnFocusOut) {
    // Losing the focus ends sliding, but only if a mode is on; otherwise there is nothing to end.
    if (i == ToolSlider && sliderMode) EndSlider();
    return;
  }
  if (code & (DnChosen | WnActivate)) {
    // Of all widgets that report a choice, only the address field is acted on. The others stop
    // here as well and do not go on to the click test.
    if (i == ToolAddress) AddressActivated(v);
    return;
  }
  if (code & WnClick) Command(widget, i, v, code);
}

// The value is the state of the button. Anything but a true Bool ends the sliding, and so does a
// missing active panel, since the starting level is read from it.
void MAIN_VIEW::ToggleSlider(unsigned kind, const VRNT& v) {
  if (!(v.tag == VRNT::Bool && bool(v)) || !activePanel) {
    EndSlider();
    return;
  }
  // The slider works in percent, so the scaling is converted while the density is used as it
  // stands. A density below 1 counts as full: 0 starts the slider at 100, 40 starts it at 40.
  int level = kind == SlideZoom ? ScalingToPercent(activePanel->scaling)
                                : (activePanel->density < 1 ? 100 : activePanel->density);
  // The mode is stored only if the tool bar really started the slider. Otherwise it is 0, and
  // OnWidgetNotify then ignores slider values.
  sliderMode = tool.StartSliding(kind, level) ? kind : 0;
}

// Clicks arrive here through OnWidgetNotify, and OnFormResult calls it for the next match. Id
// ranges with a computed offset are taken first, single ids by the switch. The layer and its facts
// are read once at the start, so they describe the state before the command; a case that changes
// the active panel must ask again, as CmdPanelRemove does.
void MAIN_VIEW::Command(WDGT* widget, unsigned i, VRNT const& v, unsigned) {
  ZLYR* layer = ActiveLayer();
  LAYER_FACTS facts;
  // This is called even without a layer, which is why page tests the pointer before the facts.
  link->LayLayer(layer, facts);
  bool page = layer && facts.page;
  // Commands that the page itself carries out go through here. When the active layer is no page
  // they are dropped without a message.
  auto forward = [&](unsigned command) {
    if (page) link->ForwardCommand(layer, command);
  };
  if (i >= CmdRecentFirst && i <= CmdRecentLast) {
    // The path is copied under the lock and the project opened after it is released, so
    // OpenProject neither runs with the lock held nor depends on an entry that may change
    // meanwhile.
    Global.lock.On();
    LIST<TEXT<char16_t> >::ITER it = Global.lastSubjects.FindItemAt(int(i - CmdRecentFirst));
    TEXT<char16_t> path;
    if (it) {
      path = *it;
      Global.lastSubjects.cursor = Global.lastSubjects.GetNodeAt(int(i - CmdRecentFirst));
    }
    Global.lock.Off();
    if (it) OpenProject(path.data, 0);
    return;
  }
  if (i >= CmdPanelFirst && i <= CmdPanelLast) {
    // The offset is the panel's position in the subject, as MAIN_MENU::Update counted it:
    // CmdPanelFirst + 2 is the third panel, even if an earlier one is not listed in the menu.
    XPNL* p = subject ? subject->LayPanelAt(int(i - CmdPanelFirst)) : nullptr;
    if (p && p != activePanel) OpenPanel(p, 0);
    return;
  }
  if (i >= CmdTraceBackFirst && i <= CmdTraceForwardLast) {
    // These ids mean something only together with the navigator held by the popup, so the sender
    // and the tag are both checked before the cast below.
    if (widget != &popup || popup.value.tag != NavigatorTag) return;
    NVGT* navigator = static_cast<NVGT*>(popup.value.pointer);
    // The offset from the first id is the number of steps, negative for going back:
    // CmdTraceBackFirst + 2 gives -2 and CmdTraceForwardFirst + 2 gives 2.
    if (i <= CmdTraceBackLast) link->ReachTrace(navigator, int(CmdTraceBackFirst) - int(i));
    else if (i >= CmdTraceForwardFirst) link->ReachTrace(navigator, int(i) - int(CmdTraceForwardFirst));
    return;
  }
  switch (i) {
    case CmdPrint:
      // The selector comes back until there is a current printer or the user leaves it without
      // accepting. The bits are cleared before each run so that an acceptance from an earlier
      // dialog cannot keep the loop going.
      while (!link->CurrentPrinter()) {
        resultBits = 0;
        link->RunForm(FormPrinterSelector, nullptr, VRNT(), this, PlaceAtPointer, this, 0, 0);
        if (!(resultBits & ResultAccepted)) break;
      }
      forward(i);
      break;
    case CmdCopyText:
    case CmdCutText:
    case CmdPasteText:
      // With the focus in the tool bar, the text commands belong to its own field and travel as a
      // message with the command id in data1. Otherwise the page gets them.
      if (content.focused == &tool) {
        MSSG_EVNT m{};
        m.kind = EvntMessage;
        m.code = MsgMenuCommand;
        m.data1 = long(i);
        tool.WDGT_MNGR::OnMessage(m);
      } else {
        forward(i);
      }
      break;
    case CmdFind:
      // The search is reset before its criteria are handed to the dialog. What the user picks
      // comes back under KeyFind.
      link->ResetFind();
      link->LaunchForm(FormFindInPage, nullptr, Object(link->FindCriteria(), FindTag), this, 0, this, KeyFind, 0);
      break;
    case CmdFindNextMatch:
      // A next match needs a search that has already started. If the active layer is no page, the
      // command goes to the layer that the link names as the last match in this panel, if there is
      // one.
      if (activePanel && link->FindHasStart()) {
        if (page) link->ForwardCommand(layer, i);
        else if (ZLYR* match = link->LastMatchLayer(activePanel)) link->ForwardCommand(match, i);
      }
      break;
    case CmdQuit:
      Close();
      break;
    case CmdSubjectNew:
      // Nothing is created yet. The key passed here selects the case in OnFormResult that takes
      // the dialog's answer, and the other dialogs with a key work the same way.
      link->RunForm(FormSubject, nullptr, VRNT(), this, 0, this, KeyNewSubject, NewItemForm);
      break;
    case CmdSubjectOpen: {
      TEXT<char16_t> pattern(u"*.prj");
      VRNT value;
      value.Assign(pattern);
      link->RunForm(FormFileManager, Literals[LitOpenSubject], value, this, 0, this, KeyOpenSubject,
                    ChooseOpenFile | ChooseWithPattern);
      break;
    }
    case CmdLastVersion:
      if (subject && subject->filePath.count) {
        // The path is copied because it belongs to the subject, which OpenProject may replace
        // while it still reads the path.
        TEXT<char16_t> path(subject->filePath);
        OpenProject(path.data, SubjectLastVersion);
      }
      break;
    case CmdSubjectProperties:
      if (subject) link->RunForm(FormSubject, nullptr, Object(subject, SubjectTag), this, 0, this, KeySubjectProperties, 0);
      break;
    case CmdSubjectSave:
      if (subject) subject->Write(nullptr, SubjectWriteFlags);
      break;
    case CmdSubjectSaveAs:
      if (subject) {
        VRNT value;
        value.Assign(subject->filePath);
        link->RunForm(FormFileManager, Literals[LitStoreSubject], value, this, PlaceAtPointer, this, KeyStoreSubject,
                      ChooseSaveFile | ChooseWithPattern | ChooseNoOverwriteQuestion);
      }
      break;
    case CmdSubjectClose:
      // The order matters: the panel is closed while its subject still exists, and the pointer is
      // cleared after the delete so that OpenProject below does not find a dead subject. That call
      // also runs when there was no subject.
      if (subject) {
        CloseConsultants();
        ClosePanel(0);
        subject->Close(CloseThenNew);
        delete subject;
        subject = nullptr;
      }
      OpenProject(nullptr, 0);
      break;
    case CmdOnlineMode:
      link->SetOnline(!link->Online());
      link->UpdateProfile();
      status.LoadFields(0);
      break;
    case CmdRenewMode:
      Global.lock.On();
      // The menu command flips the setting, whereas ToolRenew takes over the state of its button.
      // The lock is released before the link is told of the change.
      Global.settings.renewFromOrigin = Global.settings.renewFromOrigin ? 0 : 1;
      Global.lock.Off();
      link->SettingsChanged();
      ReloadTool(WfRender);
      break;
    case CmdHomepage: {
      Global.lock.On();
      // The address is copied under the lock, so the fetch runs without holding it.
      TEXT<char> home(Global.homePage);
      Global.lock.Off();
      link->Fetch(home, FetchMode, FetchHome, activePanel);
      break;
    }
    case CmdPanelNew:
      link->RunForm(FormPanel, nullptr, VRNT(), this, PlaceAtPointer, this, KeyNewPanel, NewItemForm);
      break;
    case CmdPanelOpen:
      if (subject && subject->firstPanel)
        link->RunForm(FormPanelList, nullptr, Object(subject, SubjectTag), this, PlaceAtPointer, this, KeyPanelList, 0);
      break;
    case CmdPanelProperties:
      if (activePanel)
        link->RunForm(FormPanel, nullptr, Object(activePanel, PanelTag), this, 0, this, KeyPanelProperties, 0);
      break;
    case CmdPanelClose:
      if (subject && activePanel && link->Confirm(LitClosePanel, this)) ClosePanel(CloseShowNext | CloseRepaint);
      break;
    case CmdPanelRemove:
      if (subject && activePanel && link->Confirm(LitRemovePanel, this)) {
        // The tool bar and the canvas let go of the panel before the subject deletes it.
        XPNL* gone = activePanel;
        ClosePanel(0);
        // The pointer was kept across ClosePanel for both outcomes: the subject needs it to delete
        // the panel, and if the removal fails the same panel is opened again.
        if (subject->RemovePanel(gone)) {
          // The subject names the successor, which is null when no panel is left. The canvas is
          // attached only if the subject accepts the successor; the tool bar and caption are
          // renewed in either case.
          XPNL* next = subject->activePanel;
          activePanel = next;
          if (next && subject->SetActivePanel(next, 0) && canvas) canvas->Attach(next, CanvasRedraw);
          tool.SetValue(LayerValue(ActiveLayer()), 0);
          ReloadTool(WfRender);
          SetCaption(nullptr);
        } else {
          OpenPanel(gone, 0);
        }
      }
      break;
    case CmdPanelPrevious:
    case CmdPanelNext:
      if (subject) {
        XPNL* p = subject->FindActivable(i == CmdPanelPrevious ? CycleBackward : CycleForward);
        // The search can come round to the panel already shown, which needs no opening.
        if (p && p != activePanel) OpenPanel(p, 0);
      }
      break;
    case CmdOpenInternal:
      if (activePanel)
        link->RunForm(FormPanelDocuments, nullptr, Object(activePanel, PanelTag), this, 0, this, KeyPanelDocuments, 0);
      break;
    case CmdOpenLocal: {
      VRNT value;
      value.SetBytes("*.html");
      link->RunForm(FormFileManager, nullptr, value, this, 0, this, KeyOpenLocal, ChooseOpenFile | ChooseWithPattern);
      break;
    }
    case CmdOpenRemote:
    case ToolOpenAddress:
      link->RunForm(FormOpenDocument, nullptr, VRNT(), this, 0, this, KeyOpenDocument, 0);
      break;
    case CmdDocumentProperties:
    case CmdViewSource:
    case CmdSaveSource:
    case CmdReload:
    case CmdRenewOrigin:
    case CmdZoomIn:
    case CmdZoomOut:
    case CmdZoom100:
    case CmdFontLarger:
    case CmdFontSmaller:
    case CmdFont100:
    case CmdFontMonospace:
      forward(i);
      break;
    case CmdPageUp:
    case CmdPageDown:
    case CmdPageTop:
    case CmdPageBottom:
    case CmdPageBack:
      // The command's distance from CmdPageUp is turned into a negative code: CmdPageUp gives -1,
      // an id four higher gives -5. The order of these ids must therefore match the codes that
      // ChangeLayerDepth expects.
      if (canvas && layer) canvas->ChangeLayerDepth(layer, -int(i - CmdPageUp) - 1, CanvasRedraw);
      break;
    case CmdPreviousPage:
    case CmdNextPage:
      if (activePanel) {
        // Both settings are read in one locked section, so they belong together, and the lock is
        // free before a dialog or the canvas is called.
        Global.lock.On();
        bool useList = Global.settings.listToChangePage != 0;
        uint32_t order = uint32_t(Global.settings.pageCycling);
        Global.lock.Off();
        unsigned direction = i == CmdPreviousPage ? CycleBackward : CycleForward;
        if (!useList) {
          ZLYR* next = activePanel->FindActivable(order, direction);
          // Without the list, the next page is only previewed. pageSwitch remembers that this
          // worked, and CmdPageSwitchDone later completes the change; with no next page or a
          // refusal by the canvas it becomes 0.
          pageSwitch = next && canvas && canvas->SetActiveLayer(next, CanvasPreview) ? 1 : 0;
        } else {
          link->RunForm(FormLayerList, nullptr, Object(activePanel, PanelTag), this, PlaceAtPointer, this, KeyLayerList,
                        i == CmdPreviousPage ? 128 : 64);
        }
      }
      break;
    case CmdPageSwitchDone:
      // This completes a preview begun by CmdPreviousPage or CmdNextPage. The active layer is set
      // to none and then to the same layer again, this time with CanvasRedraw instead of the
      // preview.
      if (pageSwitch && layer && (layer->state & LayerRaised) && canvas) {
        canvas->SetActiveLayer(nullptr, 0);
        canvas->SetActiveLayer(layer, CanvasRedraw);
      }
      pageSwitch = 0;
      break;
    case CmdPageClose:
      if (layer && canvas) canvas->RemoveLayer(layer->number, CanvasRedraw);
      break;
    case CmdSearchNew:
      // The field is used only if it has an area and members. The focus goes first to the tool bar
      // within the window, then to the address field within the tool bar, before the starting text
      // is put in.
      if (!tool.address.area.IsEmpty() && tool.address.memberCount) {
        content.Focalize(&tool, FcRedraw);
        tool.Focalize(&tool.address, FcRedraw);
        TEXT<char16_t> start(u"? ");
        tool.address.SetValue(OwnedText(start), WfRender);
      }
      break;
    case CmdSearchParameters:
    case CmdPreferences: {
      // Inside this block page is the dialog page to open first, and it hides the outer flag of
      // the same name.
      VRNT page;
      page.SetQuad(i == CmdSearchParameters ? unsigned(PreferencesSearchPage) : 0u);
      // The bits are cleared so that, after the run, acceptance can only come from this dialog and
      // not from an earlier one.
      resultBits = 0;
      int ran = link->RunForm(FormPreferences, nullptr, page, this, PlaceRemembered | PlaceFront, this, KeyPreferences, 0);
      if (ran && (resultBits & ResultAccepted)) {
        ReloadTool(WfRender);
        status.LoadFields(0);
      }
      break;
    }
    case CmdSearchReview:
      link->RunForm(FormSearchNodes, nullptr, Object(subject, SubjectTag), this, 0, this, KeySearches, 0);
      break;
    case CmdAnchorAdd:
    case ToolAddAnchor:
      if (page && facts.publication)
        link->RunForm(FormAnchor, nullptr, Object(facts.publicationObject, PublicationTag), this, PlaceAtPointer, this,
                      KeyNewAnchor, NewItemForm);
      break;
    case CmdAnchorManage:
      link->RunForm(FormAnchors, nullptr, VRNT(), this, PlaceRemembered | PlaceFront, this, KeyAnchors, 0);
      break;
    case CmdAnchorImport:
    case CmdAnchorExport:
      link->RunForm(FormFileManager, Literals[i == CmdAnchorImport ? LitImportAnchors : LitExportAnchors], VRNT(), this,
                    0, this, i == CmdAnchorImport ? KeyImportAnchors : KeyExportAnchors,
                    i == CmdAnchorImport ? ChooseOpenFile : ChooseSaveFile);
      break;
    case CmdAnchorClear:
      if (link->Confirm(LitClearAnchors, this))
        if (SURF_MNGR* store = link->Store()) {
          // The store's mutex guards its lists; MAIN_MENU::Update takes the same one to count
          // them. The erasing is done only after the user confirms.
          store->mutex.On();
          store->anchors.Erase();
          store->mutex.Off();
        }
      break;
    case CmdHistoryOpen:
    case ToolHistory:
      link->RunForm(FormHistory, nullptr, VRNT(), this, PlaceRemembered | PlaceCloseSame, this, KeyHistory, 0);
      break;
    case CmdHistoryImport:
    case CmdHistoryExport:
      link->RunForm(FormFileManager, Literals[i == CmdHistoryImport ? LitImportHistory : LitExportHistory], VRNT(),
                    this, 0, this, i == CmdHistoryImport ? KeyImportHistory : KeyExportHistory,
                    i == CmdHistoryImport ? ChooseOpenFile : ChooseSaveFile);
      break;
    case CmdHistoryClear:
      if (link->Confirm(LitClearHistory, this))
        if (SURF_MNGR* store = link->Store()) {
          store->mutex.On();
          store->history.Erase();
          store->mutex.Off();
        }
      break;
    case CmdPrintSetup:
      link->RunForm(FormPrinterSelector, nullptr, Object(link->CurrentPrinter(), PrinterTag), this, PlaceAtPointer,
                    nullptr, 0, 0);
      break;
    case CmdScriptConsole:
      link->ShowScriptConsole(this);
      break;
    case CmdNetworkConsole:
      link->ShowNetworkConsole(this);
      break;
    case CmdCookieConsole:
      link->ShowCookieConsole(this);
      break;
    case CmdFileManager:
      // This window gets no parent. KeyFileManager has no case of its own in OnFormResult.
      link->LaunchForm(FormFileManager, nullptr, VRNT(), nullptr, 0, this, KeyFileManager, ChooseIndependent);
      break;
    case CmdGraphicEditor:
      link->OpenEditorWindow(this, this, KeyEditor);
      break;
    case CmdUserGuide:
      link->RunForm(FormSupport, nullptr, VRNT(), this, PlaceBesideParent, nullptr, 0, 0);
      break;
    case CmdAbout:
      link->RunForm(FormAbout, nullptr, VRNT(), this, 0, this, 0, 0);
      break;
    case ToolBack:
    case ToolForward:
      if (page && (i == ToolBack ? facts.canBack : facts.canForward))
        link->ReachTrace(facts.navigator, i == ToolBack ? -1 : 1);
      break;
    case ToolBackList:
    case ToolForwardList:
      // The list is placed under the button that was clicked, so a command without a widget, or
      // with one that has an empty area, opens nothing.
      if (page && (i == ToolBackList ? facts.canBack : facts.canForward) && widget && !widget->area.IsEmpty()) {
        // The widget's left and bottom edges in the window.
        ChooseTrace(facts.navigator, i == ToolBackList ? -1 : 1, tool.area.left + widget->area.left,
                    tool.area.top + widget->area.bottom);
      }
      break;
    case ToolNewPage:
      Global.lock.On();
      // The button's state is stored as it is, not flipped. A value that is no Bool counts as off.
      Global.settings.openInNewPage = (v.tag == VRNT::Bool && bool(v)) ? 1 : 0;
      Global.lock.Off();
      break;
    case ToolRenew:
      Global.lock.On();
      Global.settings.renewFromOrigin = (v.tag == VRNT::Bool && bool(v)) ? 1 : 0;
      Global.lock.Off();
      link->SettingsChanged();
      break;
    case ToolZoom:
      ToggleSlider(SlideZoom, v);
      break;
    case ToolOpacity:
      ToggleSlider(SlideOpacity, v);
      break;
    case ToolPreviousResults:
      WalkSearch(3);
      break;
    case ToolNextResults:
      WalkSearch(2);
      break;
    case ToolSearchDetails:
      WalkSearch(5);
      break;
    default:
      break;
  }
}

// The answers of the dialogs arrive here, with the key that Command gave when opening them as the
// code. A cancelled dialog reports as well, so the cases test accepted or their own bits before
// acting.
void MAIN_VIEW::OnFormResult(unsigned code, VRNT const& v, unsigned bits) {
  // An answer that comes while the window is not realized is dropped, before even the base class
  // sees it.
  if (!IsRealized()) return;
  VIEW::OnFormResult(code, v, bits);
  bool accepted = (bits & ResultAccepted) != 0;
  TEXT<char16_t> text = ValueText(v);
  switch (code) {
    case KeyFind:
      // A search through the whole panel is possible only in a web panel. In other cases a request
      // for the next match goes through Command, which applies the same checks as the menu.
      if ((bits & FindPanelWide) && activePanel && activePanel->kind == PanelWeb)
        link->StartFinding(activePanel, v);
      else if (bits & FindNextMatch)
        Command(&content, CmdFindNextMatch, VRNT(), WnClick);
      break;
    case KeyNewSubject:
      // The tests run from left to right, so the current project is replaced only after an
      // accepted answer with a real header. The header then goes to the subject that OpenProject
      // has set up.
      if (accepted && v.tag == SubjectHeaderTag && OpenProject(nullptr, 0)) {
        subject->TakeHeader(v);
        SetCaption(nullptr);
      }
      break;
    case KeySubjectProperties:
      if (accepted) SetCaption(nullptr);
      break;
    case KeyNewPanel:
      if (accepted && v.tag == PanelHeaderTag && v.pointer && subject)
        if (XPNL* p = subject->AddPanel(PanelWeb)) {
          p->TakeHeader(*static_cast<PNLH*>(v.pointer));
          OpenPanel(p, 0);
        }
      break;
    case KeyEditor:
      // A drawing kept with the editor's OK joins the subject as a panel.
      if (accepted && v.tag == PanelTag && (v.flags & VRNT::Record) && v.pointer && subject)
        if (XPNL* p = subject->AddPanel(PanelPlain)) {
          // The subject's own new panel is filled from the editor's one; the editor's object
          // itself is not put into the subject.
          p->Replicate(static_cast<XPNL*>(v.pointer));
          OpenPanel(p, 0);
        }
      break;
    case KeyPanelProperties:
      if (accepted) {
        SetCaption(nullptr);
        if (canvas) canvas->Render(AREA());
      }
      break;
    case KeyPanelList:
      if (accepted && subject)
        if (XPNL* p = subject->LayPanelBy(ResultNumber(v)))
          if (p != activePanel) OpenPanel(p, 0);
      break;
    case KeyLayerList:
      if (accepted && canvas && ResultNumber(v)) canvas->ActivateLayer(int(ResultNumber(v)), CanvasRaisedRedraw);
      break;
    case KeyOpenDocument:
      ReloadTool(WfRender);
      if (accepted && text.count)
        FetchText(text, FetchMode,
                  FetchTyped | ((bits & OpenNewPageBit) ? unsigned(FetchNewPage) : 0u) |
                      ((bits & OpenRenewBit) ? unsigned(FetchRenew) : 0u));
      break;
    case KeyHistory:
    case KeyAnchors:
      if (accepted && text.count) FetchText(text, FetchMode, FetchVisit);
      break;
    case KeyPanelDocuments:
      if (accepted && activePanel && ResultNumber(v)) {
        TEXT<char> address;
        ZLYR* shownBy = nullptr;
        // The link answers with a layer that already shows the document or with an address. The
        // layer is preferred, so a document on display is raised instead of fetched again.
        if (link->ChooseStoredDocument(activePanel, ResultNumber(v), address, shownBy)) {
          if (shownBy && canvas) canvas->SetActiveLayer(shownBy, CanvasRaisedRedraw);
          else if (address.count) link->Fetch(address, FetchMode, FetchVisit, activePanel);
        }
      }
      break;
    case KeySearches:
      // A chosen address comes before walking on through a search. The walk needs the tag as well
      // as a pointer, since the pointer is passed on untyped.
      if (accepted && (bits & SearchesAddress) && text.count) FetchText(text, FetchMode, FetchVisit);
      else if (accepted && (bits & SearchesWalk) && v.tag == SearchTag && v.pointer)
        LaunchSearch(nullptr, v.pointer, (bits & SearchesNext) ? 2 : 4);
      break;
    case KeyOpenSubject:
      if (accepted && text.count) OpenProject(text.data, 0);
      break;
    case KeyStoreSubject:
      if (accepted && text.count && subject) subject->Write(text.data, SubjectWriteFlags);
      break;
    case KeyOpenLocal:
      if (accepted && text.count) link->Fetch(FileAddress(text), 0, FetchTyped, activePanel);
      break;
    case KeyImportHistory:
    case KeyImportAnchors:
      if (accepted && text.count)
        if (SURF_MNGR* store = link->Store()) store->Import(text.data, int(code));
      break;
    case KeyExportHistory:
    case KeyExportAnchors:
      if (accepted && text.count)
        if (SURF_MNGR* store = link->Store()) store->Export(text.data, int(code));
      break;
    default:
      break;
  }
}
