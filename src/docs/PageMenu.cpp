// A page's context menu (link, page, image and movie items), the commands
// its items and the editor's menus send, and the saving of the page's
// structure as an HTML file in the subject's folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "composer/Composer.h"
#include "composer/TextFind.h"
#include "core/Tag.h"
#include "forms/Form.h"
#include "widgets/Globals.h"
#include "core/Literals.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "docs/PictureHandler.h"
#include "html/HtmlElement.h"
#include "html/HtmlSerializer.h"
#include "style/ElementConfigure.h"
#include "style/FormControls.h"
#include "sys/System.h"
#include "widgets/List.h"
#include "widgets/MenuWidget.h"
#include "widgets/Widget.h"

// Gives the folder that SetPanelGround and WriteStructure write below. While it is null, or when
// it returns 0 or an empty folder, both give up.
int (*PageSubjectFolder)(PAGE* page, TEXT<char>& folder) = nullptr;
// While this is null, the command that opens a link in a panel does nothing.
int (*PageStoreFetch)(PAGE* page, const char* address, unsigned mode, unsigned fetchFlags) = nullptr;

namespace {

constexpr unsigned ClipboardText = 1;  // the clipboard's kind for plain text

// Tested in a document's format to choose picture or movie items. OpenFlyMenu tests the still bit
// first, so it wins if both are set.
constexpr unsigned StillImageBit = 0x10000, MovingImageBit = 0x20000;
constexpr unsigned StructureFlags = 0xC0000000;
constexpr unsigned MenuHolderFlags = 0x80000200;
constexpr int MenuDefaultPlace = 15;
constexpr unsigned DropDownCancel = 0x80;  // a panel closed puts back the row current at opening
constexpr unsigned CloseLayer = 274;
constexpr unsigned FontSteps = 0x7FC;

struct ITEM_ROW {
  unsigned command;
  int literal;
  bool separated;
  unsigned hack;
};

// Whether a document has a local file, and its path.
bool LocalFile(const DCMT* d, TEXT<char16_t>& path) {
  if (!d) return false;
  // A stored copy is preferred to the path in a file address, so a fetched document that was kept
  // on disk counts as local too.
  if (d->storagePath.count) {
    path = d->storagePath;
  } else if (d->address.flags & WURI::File) {
    TEXT<char> p;
    d->address.LayFilePath(p);
    path.Clear();
    if (p.count) path.Decode(p.data, int(p.count));
  } else {
    return false;
  }
  TEXT<char> bytes;
  if (path.count) UNCD::EncodeUtf8(path.data, int(path.count), bytes);
  struct stat st;
  // The file must exist now, not merely have a path. The path is left filled in even when this
  // gives false, so callers have to test the result.
  return bytes.count && stat(bytes.data, &st) == 0;
}

// The path the saving dialog proposes: the last saving folder and the
// address's plain file name with its extension; without a plain name "@.html"
// when a fallback is wanted, else nothing.
bool SavingPath(const WURI& address, bool fallback, TEXT<char16_t>& out) {
  TEXT<char> name;
  // StructureFileName adds ".html" to a name without extension. The name is therefore rebuilt from
  // the address here, and "page" is proposed as "page". A name that is not plain leaves "@.html"
  // in place for the fallback.
  if (PAGE::StructureFileName(address, name)) {
    name.Clear();
    name.Append(address.name.data, address.name.count);
    if (address.extension.count) {
      name.Append(".");
      name.Append(address.extension.data, address.extension.count);
    }
  } else if (!fallback) {
    return false;
  }
  out.Clear();
  // The folder setting is shared by the program, so the lock is held for the copy alone.
  Global.lock.On();
  out = Global.folderSettings[GLBL_DATA::SaveFolder];
  Global.lock.Off();
  // A slash is added when the folder lacks one; with an empty folder the bare name is proposed.
  if (out.count && out.data[out.count - 1] != u'/') out.Append(u'/');
  TEXT<char16_t> wide;
  wide.Decode(name.data, int(name.count));
  out.Append(wide);
  return true;
}

}  // namespace

// Writes the structure to a file first and then starts an editor on it. Returns 1 when the editor
// was launched, 0 when either step failed or no editor was found.
int PAGE::ShowStructure(const char16_t* editor) {
  TEXT<char16_t> path, chosen;
  if (!WriteStructure(path)) return 0;
  if (!editor) {
    if (!Global.FindEditor(path.data, chosen) || !chosen.count) return 0;
    // editor now points into chosen, so chosen has to live until the launch below.
    editor = chosen.data;
  }
  const char16_t* arguments[] = {path.data, nullptr};
  return SYST::LaunchProcess(editor, arguments, nullptr) > 0 ? 1 : 0;
}

// The page passes itself as the form's client: the answer comes back later through OnFormResult
// under resultCode. The parent is the page's own view, or its layer's view when it has none.
int PAGE::OpenPageDialog(unsigned form, VRNT value, unsigned placement, unsigned resultCode, unsigned formFlags) {
  VIEW* parent = view ? view : (layer ? layer->LayView() : nullptr);
  return LaunchForm(form, nullptr, std::move(value), parent, placement, this, resultCode, formFlags) ? 1 : 0;
}

// The news climbs from page to page through document->page until it reaches a page that is its own
// requester or has none. That page hands it to the base class.
void PAGE::OnViewOpening(VIEW* view, unsigned key) {
  PAGE* requester = document ? document->page : nullptr;
  if (requester && requester != this) requester->OnViewOpening(view, key);
  else VIEW_CLNT::OnViewOpening(view, key);
}

// Takes the same route as OnViewOpening, so opening and closing are reported to the same page.
void PAGE::OnViewClosing(VIEW* view, unsigned key) {
  PAGE* requester = document ? document->page : nullptr;
  if (requester && requester != this) requester->OnViewClosing(view, key);
  else VIEW_CLNT::OnViewClosing(view, key);
}

// Does little itself: it stores the answer where the page can pick it up and posts a message. The
// work follows in RunCommand or SaveChosen when the page handles that message.
void PAGE::OnFormResult(unsigned code, VRNT const& value, unsigned bits) {
  switch (code) {
    case ResultNotice:
    case ResultQuestion:
      dialogBits.store(bits);
      return;
    case ResultFind:
      // The search runs on the page's own thread, where its composer lives.
      if (bits & FindFirstBit) {
        HTML_CMPS* cmps = Composer();
        HLYR* painting = cmps && cmps->page ? cmps->page->LayPageLayer() : nullptr;
        // The composer's painting layer is preferred, with the page's own layer as the second
        // choice. With neither there is nothing to search, and no command is posted.
        unsigned id = painting ? painting->LayId() : 0;
        if (!id && layer) id = unsigned(layer->LayNumber());
        if (!id) return;
        FIND_CARD& card = ProgramFindCard();
        Global.lock.On();
        // Both ends start at the same layer. A nonzero originLayer is also what CmdFindFirst and
        // CmdFindNext require before they search.
        card.originLayer = card.matchLayer = id;
        Global.lock.Off();
        PostMessage(MsgCommand, 0, CmdFindFirst, 0);
      } else if (bits & FindNextBit) {
        PostMessage(MsgCommand, 0, CmdFindNext, 0);
      }
      return;
    case ResultSaveSource:
    case ResultSavePicture: {
      if (!(bits & 1)) return;
      TEXT<char16_t> path;
      path.Load(value);
      if (!path.count) return;
      // The path is stored before the message is posted, so SaveChosen finds it when the message
      // arrives.
      savingLock.On();
      (code == ResultSaveSource ? chosenSource : chosenPicture) = path;
      savingLock.Off();
      PostMessage(MsgSaveChosen, 0, long(code), 0);
      return;
    }
    default:
      return;
  }
}

// Takes the chosen path out under the lock and clears it, so one answer saves once. The copying
// happens after the lock is released and does not hold up OnFormResult.
int PAGE::SaveChosen(unsigned resultCode) {
  TEXT<char16_t> path;
  DCMT* picture = nullptr;
  savingLock.On();
  if (resultCode == ResultSaveSource) {
    path = chosenSource;
    chosenSource.Clear();
  } else {
    path = chosenPicture;
    chosenPicture.Clear();
    picture = savingPicture;
    savingPicture = nullptr;
  }
  savingLock.Off();
  if (!path.count) return 0;
  if (resultCode == ResultSaveSource) {
    TEXT<char16_t> file;
    // The source is copied from the top page's local file, not fetched again, so it fails if that
    // file has gone since the menu was shown.
    return LocalFile(LayTopPage()->document, file) && SYST::CopyFile(file.data, path.data) ? 1 : 0;
  }
  // The picture must still be one the page shows.
  for (HTML_NODE* n = tree.root; n && picture; n = n->LayNextNode())
    if (n->IsElement() && n->AsElement()->document == picture) return picture->Export(path);
  return 0;
}

void PAGE::AddMenuItem(MENU_WDGT* m, unsigned command, int literal, bool separated, unsigned hack) {
  if (!m) return;
  // The literal is an index into the program's texts, so items follow whatever those texts hold.
  m->AddOption(command, Literals[literal], -1, nullptr, hack, separated ? MiSeparator : 0);
}

void PAGE::AppendPageOptions(MENU_WDGT* m) {
  // Reads menuLink, so OpenFlyMenu has to set or clear it before calling. Over a link, the source,
  // frame and find items are left out.
  const bool link = menuLink != nullptr;
  AddMenuItem(m, CmdProperties, 7, true, 0x100069);
  TEXT<char16_t> file;
  if (LocalFile(document, file) && !link) {
    AddMenuItem(m, CmdViewSource, 71, false, 0);
    AddMenuItem(m, CmdSaveSource, 72, false, 0);
  }
  AddMenuItem(m, CmdCopyAddress, 73, false, 0);
  // The frame items appear in a page that is inside another. In a top page they would show the
  // same as the ordinary ones.
  if (LayTopPage() != this && !link) {
    AddMenuItem(m, CmdFrameProperties, 74, true, 0x80069);
    AddMenuItem(m, CmdViewFrameSource, 75, false, 0);
  }
  // Reloading needs an address that can be read again: one on the network or a local file.
  if (document->address.IsNetwork() || (document->address.flags & WURI::File)) {
    AddMenuItem(m, CmdAcquire, 69, true, 0);
    AddMenuItem(m, CmdReload, 76, true, 0x8060);
    AddMenuItem(m, CmdRenew, 77, false, 0);
  }
  if (!link) {
    AddMenuItem(m, CmdFind, 28, true, 0);
    AddMenuItem(m, CmdFindNext, 30, false, 0);
  }
}

void PAGE::AppendMovieOptions(MENU_WDGT* m) {
  AddMenuItem(m, CmdViewPicture, 125, true, 0);
  AddMenuItem(m, CmdPictureProperties, 126, false, 0);
  // The playback items depend on the setting that lets movies play; viewing, properties, saving
  // and removing are offered either way.
  if (PageSettings.moviesPlay) {
    AddMenuItem(m, CmdPause, 127, true, 0);
    AddMenuItem(m, CmdContinue, 128, false, 0);
    AddMenuItem(m, CmdStep, 129, false, 0);
    AddMenuItem(m, CmdRestart, 130, false, 0);
  }
  AddMenuItem(m, CmdSavePicture, 131, true, 0);
  AddMenuItem(m, CmdRemove, 36, false, 0);
}

int PAGE::OpenFlyMenu(HTML_ELMT* element, int x, int y, unsigned mode) {
  // The composer's holder opens the menu in the page's layer and posts the
  // chosen command back to the page.
  HTML_CMPS* cmps = Composer();
  WDGT_HLDR* holder = cmps && cmps->page ? cmps->page->LayWidgetHolder() : nullptr;
  if (!holder) return 0;
  // The menu widget is made once and reused. On later calls it is closed and then emptied, so the
  // old items do not pile up under the new ones.
  if (!menu) {
    menu = new (std::nothrow) MENU_WDGT();
    if (!menu) return 0;
    menu->Configure(PopupMenuId, nullptr, VRNT(), holder, MenuHolderFlags);
  } else {
    if (menu->IsOpen()) menu->Deploy(0, 0, 0, 0);
    menu->Free();
    menu->holder = holder;  // the page may have a new composer since
  }
  // Cleared before the items are chosen. RunCommand works on these two later, and a leftover would
  // make a command act on what an earlier menu was opened over.
  menuLink = nullptr;
  menuDocument = nullptr;
  if (element && ResolveHyperlink(element, PAIR(0, 0))) {
    menuLink = linkElement;
    AddMenuItem(menu, CmdOpenLink, 115, true, 0);
    AddMenuItem(menu, CmdOpenLinkInPage, 116, false, 0);
    AddMenuItem(menu, CmdOpenLinkInPanel, 117, false, 0);
    AddMenuItem(menu, CmdCopyLink, 118, true, 0);
    AddMenuItem(menu, CmdLinkToAnchors, 119, false, 0);
  }
  // The page's items wait until the document is complete, and the caller can leave them out by
  // mode.
  if (!(mode & MenuNoPageItems) && document->state == DocumentComplete) AppendPageOptions(menu);
  if (element) {
    DCMT* d = element->document;
    if (d && d->state == DocumentComplete && (d->format & StillImageBit)) {
      menuDocument = d;
      AddMenuItem(menu, CmdViewPicture, 120, true, 0);
      AddMenuItem(menu, CmdPictureProperties, 121, false, 0);
      AddMenuItem(menu, CmdSavePicture, 122, true, 0);
      AddMenuItem(menu, CmdCopyPicture, 123, false, 0);
      AddMenuItem(menu, CmdPanelBackground, 124, false, 0);
      AddMenuItem(menu, CmdRemove, 36, false, 0);
    } else if (d && d->state == DocumentComplete && (d->format & MovingImageBit)) {
      menuDocument = d;
      AppendMovieOptions(menu);
    }
  }
  AddMenuItem(menu, CmdClose, 2, true, 0);
  // One negative coordinate is enough to use the default place: (-1, 40) opens at (15, 15), not at
  // (15, 40).
  menuPoint = x < 0 || y < 0 ? PAIR(MenuDefaultPlace, MenuDefaultPlace) : PAIR(x, y);
  // Without a view the menu has nowhere to open.
  return view ? menu->Deploy(1, menuPoint.x, menuPoint.y, 0) : 0;
}

// The page's kinds of pointer event are the pop-ups'.
static_assert(unsigned(PAGE::WidgetPress) == PopupPress && unsigned(PAGE::WidgetRelease) == PopupRelease &&
              unsigned(PAGE::WidgetMove) == PopupMove);

// An event without a position is not routed. pressInMenu goes along to the menu with each event
// that is.
int PAGE::RouteToMenu(CRSR_EVNT& event, unsigned kind) {
  // The menu's area is in the page's pixels, where it was opened.
  if (!menu || event.x == Unset || event.y == Unset) return 0;
  return menu->RoutePointer(event, kind, pressInMenu);
}

void PAGE::ClosePopups() {
  // The press marks are dropped first, so a release that comes later is not taken as belonging to
  // a popup that has closed.
  pressInMenu = pressInDropDown = false;
  if (menu && menu->IsOpen()) menu->Deploy(0, 0, 0, 0);
  // As it was when it opened: what the keys moved to was not chosen.
  if (LIST_WDGT* list = dropDown) list->DeployPanel(0, DropDownCancel);
}

void PAGE::RepaintPopups() {
  // The exposed area is in the window's pixels: the small pop-ups are drawn whole.
  if (menu && menu->IsOpen()) menu->Render(AREA());
  // A panel's rows are drawn as the composer paints its select.
  HTML_CMPS* cmps = Composer();
  HTML_ELMT* owner = dropDown ? ElementOfWidget(dropDown) : nullptr;
  if (!cmps || !owner) return;
  // The select is made drawable again before painting, since its open panel is drawn along with
  // it.
  cmps->MakeDrawable(owner);
  Paint(0);
}

// Wraps the command as a message event, the form in which a widget takes commands. Gives 0 when no
// widget is active.
int PAGE::ToActiveWidget(unsigned command) {
  MSSG_EVNT m{};
  m.kind = EvntMessage;
  m.code = MsgCommand;
  m.data1 = long(command);
  return activeWidget ? activeWidget->OnMessage(m) : 0;
}

// Carries out commands from the context menu, the editor's menus and the find form. 1 means the
// command is known, not that it had something to act on; unknown commands give 0.
int PAGE::RunCommand(unsigned command) {
  HTML_CMPS* cmps = Composer();
  // The href is read when the command runs, so a change made while the menu was open counts. It
  // goes out unresolved because FollowAnchor resolves it, and without a target name, so the link's
  // own target is not used.
  auto followLink = [&](unsigned flags) {
    if (!menuLink) return;
    ATOM* href = ElementAttribute(menuLink, u"href");
    if (!href) return;
    TEXT<char> address;
    UNCD::EncodeUtf8(href->item.data, int(href->item.count), address);
    if (address.count) FollowAnchor(address.data, 0, flags, nullptr, 0, 0);
  };
  // Text goes to the clipboard as text (kind 1) under the command's code.
  auto toClipboard = [&](const TEXT<char16_t>& text) {
    // Empty text is not written, so the clipboard keeps what it held.
    if (text.count) System.WriteClipboard(text, ClipboardText, command, nullptr);
  };
  auto addressText = [](const char* bytes, TEXT<char16_t>& out) {
    if (bytes) UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes), int(strlen(bytes)), out);
  };
  switch (command) {
    case CmdCopy:
    case CmdCut:
      // The active widget comes first, then the page's own selection, then the page in the focused
      // frame. One of them takes the command, and the rest are not tried.
      if (activeWidget) {
        ToActiveWidget(command);
      } else if (cmps && cmps->HasSelection()) {
        TEXT<char16_t> text;
        // The text is copied before the selection is removed; in the other order nothing would be
        // left to copy.
        toClipboard(cmps->LaySelectionText(text));
        // Cutting removes only text the reader may edit.
        if (command == CmdCut && EditsText()) cmps->RemoveSelection();
      } else if (focus && (focus->elementFlags & HTML_ELMT_FRAMED) && focus->document && focus->document->handler) {
        if (PAGE* inner = static_cast<PAGE*>(*focus->document->handler)) inner->RunCommand(command);
      }
      return 1;
    case CmdPaste:
      // The page takes no pasted text itself: the command goes to the active widget or, without
      // one, to the focused subpage.
      if (activeWidget) {
        ToActiveWidget(command);
      } else if (PAGE* inner = ShownSubpage(focus)) {
        inner->RunCommand(command);
      }
      return 1;
    case CmdCopyAddress: {
      TEXT<char16_t> text;
      // This is the top page's address even when the menu was opened in a frame.
      addressText(LayTopPage()->document->address.entry.LayData(), text);
      toClipboard(text);
      return 1;
    }
    case CmdCopyLink:
      // The link is copied in its resolved form, usable outside this page. If it cannot be
      // resolved, the href is copied as written.
      if (ATOM* href = menuLink ? ElementAttribute(menuLink, u"href") : nullptr) {
        TEXT<char16_t> text;
        ADDR resolved = document->ResolveAddress(href->item, nullptr);
        if (resolved.IsValid()) addressText(resolved.LayData(), text);
        else text.Append(href->item.data, href->item.count);
        toClipboard(text);
      }
      return 1;
    case CmdReload: Reload(FollowByUser); return 1;
    case CmdRenew: Reload(FollowFresh | FollowByUser); return 1;
    case CmdClose:
      if (layer) layer->PostMessage(CloseLayer, layer->LayNumber(), 0x10000000);
      return 1;
    case CmdOpenLink: followLink(FollowByUser); return 1;
    case CmdOpenLinkInPage: followLink(FollowByUser | FollowNewLayer); return 1;
    case CmdLargerText:
    case CmdSmallerText:
      if (cmps) cmps->IncrementFont(command == CmdLargerText ? 1 : -1);
      return 1;
    case CmdNormalText:
      // Sets the step to 0 directly, so the composer has to be marked outdated by hand for the new
      // size to show.
      if (cmps) {
        cmps->fontFactor = 0;
        cmps->outdated |= FontSteps;
      }
      return 1;
    case CmdRemove:
      // The element must still be in this page's tree, because a script may have taken it out
      // while the menu was open.
      if (menuDocument && menuDocument->element && tree.root && tree.root->Contains(menuDocument->element)) {
        HTML_ELMT* e = menuDocument->element;
        e->state |= HTML_STATE_HIDDEN;
        // Hidden first, then dropped from what the page remembers, then its handler is stopped.
        // The composer is marked last, so the next layout sees the element gone.
        ForgetElement(e);
        if (menuDocument->handler) menuDocument->handler->Terminate();
        if (cmps) cmps->outdated |= CMPS_OUT_FULL;
      }
      return 1;
    case CmdProperties: {
      PAGE* top = LayTopPage();
      top->OpenPageDialog(FormProperties, VRNT(top, Tag4("PAGE"), VRNT::Record), 0, 0, 0);
      return 1;
    }
    case CmdFrameProperties:
      OpenPageDialog(FormProperties, VRNT(this, Tag4("PAGE"), VRNT::Record), 0, 0, 0);
      return 1;
    case CmdViewSource:
    case CmdViewFrameSource: {
      TEXT<char16_t> path, editor;
      PAGE* shown = command == CmdViewSource ? LayTopPage() : this;
      if (LocalFile(shown->document, path) && Global.FindEditor(path.data, editor) && editor.count) {
        const char16_t* arguments[] = {path.data, nullptr};
        SYST::LaunchProcess(editor.data, arguments, nullptr);
      }
      return 1;
    }
    case CmdSaveSource: {
      TEXT<char16_t> file, proposed;
      DCMT* d = LayTopPage()->document;
      // The fallback is wanted here: a page whose address has no file name is still offered as
      // "@.html". CmdSavePicture passes false and opens no dialog in that case.
      if (LocalFile(d, file) && SavingPath(d->address, true, proposed)) {
        VRNT v;
        OpenPageDialog(FormSaving, v.Assign(proposed), 0, ResultSaveSource, SavingMode);
      }
      return 1;
    }
    case CmdSavePicture: {
      TEXT<char16_t> proposed;
      if (menuDocument && SavingPath(menuDocument->address, false, proposed)) {
        // Remembered before the dialog opens, because its answer arrives separately. SaveChosen
        // takes the picture back under the same lock.
        savingLock.On();
        savingPicture = menuDocument;
        savingLock.Off();
        VRNT v;
        OpenPageDialog(FormSaving, v.Assign(proposed), NearPointer, ResultSavePicture, SavingMode);
      }
      return 1;
    }
    case CmdFind: {
      FIND_CARD& card = ProgramFindCard();
      // The card is shared by the program. It is emptied under the lock before the form opens on
      // it, so the last search's match and layers do not carry over.
      Global.lock.On();
      card.matched = 0;
      card.originLayer = card.matchLayer = 0;
      card.matchAddress = ADDR();
      Global.lock.Off();
      OpenPageDialog(FormFind, VRNT(&card, Tag4("FIND"), VRNT::Record), 0, ResultFind, 0);
      return 1;
    }
    case CmdFindFirst:
    case CmdFindNext: {
      // The search goes into the focused frame when that frame holds a page. The checked cast lets
      // other handlers, such as a picture's, fall through to this page's own search.
      if (focus && (focus->elementFlags & HTML_ELMT_FRAMED) && focus->document && focus->document->handler) {
        if (PAGE* inner = dynamic_cast<PAGE*>(static_cast<PBLC*>(*focus->document->handler)))
          return inner->RunCommand(command);
      }
      FIND_CARD card;
      // The search works on a private copy, so the shared card is not held during it.
      // KeepFindProgress then receives the copy with what the search changed.
      ReadProgramFindCard(card);
      if (!card.originLayer) return 1;
      int found = cmps ? cmps->FindTerm(card, command == CmdFindNext ? 1 : 0) : 0;
      KeepFindProgress(card);
      // The layer is told the outcome either way, so a failed search is reported too.
      if (layer) layer->PostMessage(ViewFindResult, found ? 1 : 0, 0);
      return 1;
    }
    case CmdLinkToAnchors: {
      ATOM* href = menuLink ? ElementAttribute(menuLink, u"href") : nullptr;
      if (!href) return 1;
      ADDR resolved = document->ResolveAddress(href->item, nullptr);
      if (!resolved.IsValid()) return 1;
      // The form gets a pointer to the stored entry, not a copy. The entry must outlive the dialog
      // and stay in place when later links are added.
      bookmarked.push_back(resolved);
      OpenPageDialog(FormAnchor, VRNT(&bookmarked.back(), VRNT::Addr, VRNT::Record), NearPointer, ResultAnchor,
                     AnchorAddressFlags);
      return 1;
    }
    case CmdPictureProperties:
      if (menuDocument) OpenPageDialog(FormBubble, VRNT(menuDocument, Tag4("DCMT"), VRNT::Record), 0, 0, 0);
      return 1;
    case CmdAcquire:
      if (layer) {
        layer->RegisterDocument(-1);
        layer->PostMessage(ViewRepaintLayer, 0, RepaintWholeLayer);
      }
      return 1;
    case CmdOpenLinkInPanel:
      if (ATOM* href = menuLink && PageStoreFetch ? ElementAttribute(menuLink, u"href") : nullptr) {
        ADDR resolved = document->ResolveAddress(href->item, nullptr);
        // An address that does not resolve is dropped, since the hook gets no base to resolve it
        // against.
        if (resolved.IsValid() && resolved.LayData())
          PageStoreFetch(this, resolved.LayData(), 0, FollowNewPanel | FollowByUser);
      }
      return 1;
    case CmdViewPicture:
      if (menuDocument && document->navigator && HandlerNavigation.launchGallery)
        HandlerNavigation.launchGallery(document->navigator, menuDocument, ViewerInEditor);
      return 1;
    case CmdCopyPicture: {
      PCTR* picture = menuDocument && menuDocument->handler ? static_cast<PCTR*>(*menuDocument->handler) : nullptr;
      if (picture && picture->image.IsValid()) System.WriteClipboard(picture->image, ClipboardPicture, nullptr);
      return 1;
    }
    case CmdPanelBackground:
      SetPanelGround(menuDocument);
      return 1;
    case CmdPause:
    case CmdContinue:
    case CmdStep:
    case CmdRestart:
      // The movie takes the command through its event entry.
      if (menuDocument && menuDocument->handler && (menuDocument->format & MovingImageBit)) {
        // HandleEvent takes the general event type; the union gives it that type over the
        // message's storage. The braces clear the fields that are not set.
        union {
          MSSG_EVNT message;
          EVNT event;
        } m{};
        m.message.kind = EvntMessage;
        m.message.code = MsgCommand;
        m.message.data1 = long(command);
        menuDocument->handler->HandleEvent(m.event);
      }
      return 1;
    default:
      return 0;
  }
}

// Copies the picture into the subject's "doc" folder and makes the copy the panel's pattern, so
// the panel does not depend on the picture's original file staying.
int PAGE::SetPanelGround(DCMT* picture) {
  TEXT<char16_t> from;
  TEXT<char> folder, name;
  if (!picture || !layer || !LocalFile(picture, from) || !PageSubjectFolder || !PageSubjectFolder(this, folder) ||
      !folder.count)
    return 0;
  if (folder.data[folder.count - 1] != '/') folder.Append("/");
  folder.Append("doc/");
  // The result is not tested because the folder usually exists already. If it could not be made,
  // the copy below fails and 0 is returned.
  mkdir(folder.data, 0777);
  PictureFileName(picture->address, name);
  folder.Append(name.data, name.count);
  TEXT<char16_t> to;
  to.Decode(folder.data, int(folder.count));
  // The pattern is set after the copy has succeeded, and the repaint is asked for after both, so a
  // failure leaves the panel's look as it was.
  if (!SYST::CopyFile(from.data, to.data) || !layer->SetPanelPattern(to.data)) return 0;
  layer->PostMessage(ViewRepaintLayer, 0, RepaintWholeLayer);
  return 1;
}

namespace {

// A name of an address that is one plain file name: not empty, not "." or
// "..", without "/" or NUL.
bool PlainName(const TEXT<char>& n, bool empty) {
  // The caller decides about an empty part: an extension may be missing, a name may not.
  if (!n.count) return empty;
  if ((n.count == 1 && n.data[0] == '.') || (n.count == 2 && n.data[0] == '.' && n.data[1] == '.')) return false;
  // A slash would lead into another folder, and a NUL would cut the path short when it reaches the
  // system calls.
  for (long i = 0; i < n.count; ++i)
    if (n.data[i] == '/' || n.data[i] == 0) return false;
  return true;
}

}  // namespace

// A name that is not plain becomes "@" but keeps a plain extension: ".." with "png" gives "@.png".
// A bad extension also costs the name: "a" with "b/c" gives "@". Returns whether both parts were
// plain.
bool PAGE::PictureFileName(const WURI& address, TEXT<char>& name) {
  name.Clear();
  bool plain = PlainName(address.name, false) && PlainName(address.extension, true);
  name.Append(plain ? address.name.data : "@", plain ? address.name.count : 1);
  if (address.extension.count && PlainName(address.extension, true)) {
    name.Append(".");
    name.Append(address.extension.data, address.extension.count);
  }
  return plain;
}

// Like PictureFileName, but the result has an extension in each case: "page" with "htm" gives
// "page.htm", "page" alone "page.html". A part that is not plain drops both and gives "@.html".
bool PAGE::StructureFileName(const WURI& address, TEXT<char>& name) {
  name.Clear();
  const TEXT<char>& n = address.name;
  bool plain = PlainName(n, false) && PlainName(address.extension, true);
  if (plain) name.Append(n.data, n.count);
  else name.Append("@");
  if (plain && address.extension.count) {
    name.Append(".");
    name.Append(address.extension.data, address.extension.count);
  } else {
    name.Append(".html");
  }
  return plain;
}

// Gives the file's path on success; on failure the caller's path is left as it was.
int PAGE::WriteStructure(TEXT<char16_t>& path) {
  HTML_ELMT* html = tree.root ? tree.LayBasicNode(HTML_TAG_HTML) : nullptr;
  TEXT<char16_t> text;
  // The text is made before any folder is touched, so a page without an html element or content
  // leaves nothing on disk.
  if (!html || !StringizeElement(html, &parser, 0, text, StructureFlags) || !text.count) return 0;
  TEXT<char> folder;
  if (!PageSubjectFolder || !PageSubjectFolder(this, folder) || !folder.count) return 0;
  if (folder.data[folder.count - 1] != '/') folder.Append("/");
  TEXT<char> file(folder);
  // mkdir makes one level at a time, so "nav" has to come before "nav/tmp". The results are not
  // tested: a folder that exists is fine, and one that is missing makes the open below fail.
  file.Append("nav/");
  mkdir(file.data, 0777);
  file.Append("tmp/");
  mkdir(file.data, 0777);
  TEXT<char> name;
  StructureFileName(document->address, name);
  file.Append(name.data, name.count);
  // Written whole under a temporary name, then renamed over the file.
  char suffix[40];
  // The process number keeps two processes that save the same page from writing into one temporary
  // file.
  snprintf(suffix, sizeof suffix, ".%ld.part", long(getpid()));
  TEXT<char> temporary(file);
  temporary.Append(suffix);
  // O_TRUNC clears what an interrupted save left behind. O_NOFOLLOW makes the open fail if the
  // temporary name is a symbolic link, and O_CLOEXEC keeps the descriptor out of launched
  // programs.
  int fd = open(temporary.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return 0;
  TEXT<char16_t> content;
  // The units are written in the machine's byte order, so the byte order mark has to come first
  // for a reader to recognise it.
  content.Append(int(0xFEFF));
  content.Append(text);
  const char* bytes = reinterpret_cast<const char*>(content.data);
  size_t left = size_t(content.count) * sizeof(char16_t);
  bool ok = true;
  // write may take fewer bytes than asked, so the loop goes on from where it stopped. An
  // interrupted call is repeated; another error, or no progress, ends it.
  while (left > 0) {
    ssize_t n = write(fd, bytes, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    bytes += n;
    left -= size_t(n);
  }
  // The calls stand before "&& ok" so that they run even after a failed write: the descriptor must
  // be closed in any case. Syncing comes before the rename, so the final name does not point at
  // data still unwritten.
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  // rename replaces the old file in one step, so a reader finds the old structure or the new one,
  // not half of either. On failure the temporary file is removed and the old one stays.
  if (!ok || rename(temporary.data, file.data) != 0) {
    unlink(temporary.data);
    return 0;
  }
  path.Clear();
  path.Decode(file.data, int(file.count));
  return 1;
}
