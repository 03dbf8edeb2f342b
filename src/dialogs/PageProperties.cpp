// The page properties dialog (form 13).
#include "dialogs/PageProperties.h"

#include <unistd.h>

#include "core/Literals.h"
#include "core/Tag.h"
#include "core/Unicode.h"
#include "dialogs/AddressText.h"
#include "dialogs/DialogIds.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "docs/PageComposer.h"
#include "files/Previews.h"
#include "forms/FontChain.h"
#include "forms/Form.h"
#include "imaging/FreeType.h"
#include "net/Navigator.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace {
// Shows what is known of one page and lists the documents it uses. Configure checks the page,
// stacks the information rows from the top, then has the lists filled and placed below them and
// the buttons set along the bottom. LoadFields draws the preview in the phase after painting.
// OnWidgetNotify turns button clicks and activated list entries into an editor, a message to the
// page or a further dialog. The page pointer is shared by these steps, and Configure resets it to
// null when the page has no document, which turns the later ones off.
enum : int {
  LiteralPropertiesOf = 318, LiteralName = 269, LiteralDescription = 272, LiteralAddress = 279, LiteralAuthor = 273,
  LiteralDate = 278, LiteralModified = 276, LiteralExpires = 277, LiteralInvokedBy = 307, LiteralRedirected = 308,
  LiteralSourceCode = 314, LiteralStructure = 315, LiteralHeaders = 316, LiteralCookies = 317, LiteralClose = 2
};
enum : int {
  AreaWidth = 800, AreaHeight = 700, Dithered = -6, FrameInk = 0x001700, LabelInk = 0x603030, ListInk = 0x000060,
  RowTop = 27, RowStep = 21, LabelX = 24, LabelWidth = 104, RowHeight = 20, ValueX = 140, ValueWidth = 524,
  ListsTop = 159, ListGap = 19, ListWidth = 636, ListHeight = 70, ListStep = 85, ImagesBottom = 625,
  ButtonRow = 658, ButtonHeight = 30, ButtonGap = 12, CloseX = 668, CloseWidth = 120
};
enum : uint32_t { ListHolderFlags = 0x80000, PreviewFlags = 2 };
enum : unsigned { PageFormats = 0x2000, ScriptFormats = 0x4000, SheetFormats = 0x8000, PictureFormats = 0x30000 };
enum : int { PreviewX = 676, PreviewY = 24, PreviewWidth = 100, PreviewHeight = 120 };
const char16_t* const ListNames[PAGE_FORM::Lists] = {u"Subpages: ", u"Scripts: ", u"Styles: ", u"Fonts: ",
                                                     u"Images: "};

// Null bytes, a count of zero or less and a failed decode give the same result, an empty text.
// Output from a decode that stopped halfway is cleared too.
void Decoded(const char* bytes, long count, TEXT<char16_t>& out) {
  out.Clear();
  if (bytes && count > 0 && !UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes), int(count), out))
    out.Clear();
}

void AddressOf(const ADDR& a, TEXT<char16_t>& out) {
  out.Clear();
  if (!a.IsValid()) return;
  ADDR held(a);  // counted while read
  const char* data = held.LayData();
  if (data) Decoded(data, long(strlen(data)), out);
  // Runs on the decoded text, before it is handed back for display in a row.
  HidePassword(out);
}

void EntityName(const DCMT& d, unsigned flags, TEXT<char16_t>& out) {
  TEXT<char> raw;
  d.address.LayEntityName(raw, flags);
  Decoded(raw.data, raw.count, out);
}

bool Exists(const TEXT<char16_t>& path) {
  TEXT<char> bytes;
  // The path has to be encoded to file name bytes before access can test it. An empty path or a
  // failed encoding counts as a file that does not exist.
  return path.count && UNCD::EncodeFileName(path.data, path.count, bytes) && access(bytes.data, F_OK) == 0;
}

// Opens a stored file in the user's editor; nothing when there is none.
void Edit(const TEXT<char16_t>& path) {
  TEXT<char16_t> editor;
  // The file is tested first, so no editor is looked up for a document without a stored file.
  if (!Exists(path) || !Global.FindEditor(path.data, editor) || !editor.count) return;
  // The argument list ends with a null pointer.
  const char16_t* arguments[] = {path.data, nullptr};
  SYST::LaunchProcess(editor.data, arguments, nullptr);
}

void TimeText(time_t t, TEXT<char16_t>& out) {
  char16_t text[64];
  out.Clear();
  // Out was cleared above, so a result of zero or less leaves the text empty.
  if (Stringize(long(t), "%x", text) > 0) out = text;
}
}  // namespace

PAGE_FORM::~PAGE_FORM() {
  ReleaseFontChain(label_font);
  ReleaseFontChain(value_font);
  ReleaseFontChain(list_font);
}

// The masks are tested in order and the first match decides. PictureFormats covers two bits, so
// 0x10000 and 0x20000 both lead to Images. A detached page returns -1 at once and does not try the
// later masks. Fonts is not a result here: FillLists fills that list directly.
int PAGE_FORM::ListOf(unsigned format, bool detached) {
  if (format & PageFormats) return detached ? -1 : Subpages;
  if (format & ScriptFormats) return Scripts;
  if (format & SheetFormats) return Styles;
  if (format & PictureFormats) return Images;
  return -1;
}

// The row number picks the widget slot, while y alone decides the place on screen. A page without
// title and description starts with slot 2 at y 27 and leaves no gap above it; the next row then
// goes to 48. Each slot may be used once per dialog, since the widgets are members.
void PAGE_FORM::AddRow(int row, int literal, const TEXT<char16_t>& text, int& y) {
  WDGT& l = row_labels[row];
  l.Configure(0, Literals[literal], VRNT(), this, WhFollower);
  l.SetFont(label_font, 0);
  l.SetColors(LabelInk, Dithered, NoCoordinate, 0);
  AddMember(&l, LabelX, y, LabelWidth, RowHeight, 0);
  TEXT_WDGT& v = row_values[row];
  v.Configure(0, nullptr, VRNT(), this, ThReadOnly);
  v.SetFont(value_font, 0);
  v.SetColors(FrameInk, Dithered, NoCoordinate, 0);
  v.SetBorder(0, 0, 0);
  VRNT t;
  v.SetValue(t.Assign(text), 0);
  AddMember(&v, ValueX, y, ValueWidth, RowHeight, 0);
  y += RowStep;
}

// The key passed with the entry is the pointer to the address's interned text, not the characters
// shown. Two documents with the same visible name but different addresses therefore have different
// keys. Documents without an entity name are left out.
void PAGE_FORM::AddDocument(int list, DCMT* d) {
  TEXT<char16_t> name;
  EntityName(*d, 1, name);
  if (!name.count) return;
  // One entry per interned address.
  lists[list].InsertOption(name.data, VRNT(d, Tag4("DCMT"), VRNT::Record), nullptr, -1,
                           int64_t(reinterpret_cast<intptr_t>(d->address.entry.LayText())), LoMoveByKey);
}

void PAGE_FORM::FillLists() {
  // The page's own tree, in document order.
  for (HTML_NODE* n = page->tree.root; n; n = n->LayNextNode()) {
    if (!n->IsElement()) continue;
    HTML_ELMT* e = n->AsElement();
    // An element gives at most one document: its main one, else the second, else the map.
    DCMT* d = e->document ? e->document : e->second ? e->second : e->map;
    // Documents that are not complete, or that carry the ShowFromElement bit, are left out. The
    // detached documents below pass the same test.
    if (!d || d->state != DocumentComplete || (d->presentation & ShowFromElement)) continue;
    int list = ListOf(d->format, false);
    if (list >= 0) AddDocument(list, d);
  }
  // Documents of the page that no element holds.
  LIST<DCMT*> found;
  NVGT* navigator = page->document ? page->document->navigator : nullptr;
  if (navigator && navigator->ListDetachedDocuments(page, found)) {
    for (auto* n = found.first; n; n = n->next) {
      DCMT* d = n->item;
      if (!d || d->state != DocumentComplete || (d->presentation & ShowFromElement)) continue;
      // Passing true drops pages here, so Subpages is filled from the tree alone.
      int list = ListOf(d->format, true);
      if (list >= 0) AddDocument(list, d);
    }
  }
  // The scripts of the page's workers, whatever made their documents.
  found.Erase();
  // The list is emptied before each new query because the same variable serves all three;
  // otherwise documents from the previous query could be taken for results of the next.
  if (PAGE_SCRIPTS* scripts = page->Scripts()) {
    scripts->ListWorkerDocuments(found);
    for (auto* n = found.first; n; n = n->next)
      if (n->item && n->item->state == DocumentComplete && (n->item->format & ScriptFormats))
        AddDocument(Scripts, n->item);
  }
  // Downloaded fonts: repeats and empty names are listed as they come.
  found.Erase();
  page->styles.ListImportedFonts(found);
  for (auto* n = found.first; n; n = n->next) {
    if (!n->item) continue;
    TEXT<char16_t> name;
    EntityName(*n->item, 0, name);
    // The key and the flags are 0 here, unlike in AddDocument, so entries are not matched by
    // address. A null name is replaced by an empty string.
    lists[Fonts].InsertOption(name.data ? name.data : u"", VRNT(n->item, Tag4("DCMT"), VRNT::Record), nullptr, -1, 0,
                              0);
  }
}

// The order matters: the lists are configured, then filled, and placed last, because optionCount
// decides which of them get a place. With y 159 and only Scripts filled, Scripts goes to 159 and
// Images to 244, where it is 625 - 244 = 381 high.
void PAGE_FORM::PlaceLists(int y) {
  static const unsigned ids[Lists] = {PropertiesSubpages, PropertiesScripts, PropertiesStyles, PropertiesFonts,
                                      PropertiesImages};
  for (int i = 0; i < Lists; ++i) {
    lists[i].Configure(ids[i], nullptr, VRNT(), this, ListHolderFlags);
    lists[i].SetFont(list_font, 0);
    lists[i].SetColors(ListInk, NoCoordinate, NoCoordinate, 0);
    list_labels[i].Configure(0, ListNames[i], VRNT(), this, WhFollower);
    list_labels[i].SetFont(label_font, 0);
    list_labels[i].SetColors(LabelInk, Dithered, NoCoordinate, 0);
  }
  FillLists();
  lists_top = y;
  for (int i = 0; i < Lists; ++i) {
    // Images is placed even when it is empty and takes the height that is left, so it has to
    // remain the last list.
    if (i == Images) {
      AddMember(&list_labels[i], LabelX, y, LabelWidth, RowHeight, 0);
      AddMember(&lists[i], ValueX, y, ListWidth, ImagesBottom - y, 0);
    } else if (lists[i].optionCount > 0) {
      AddMember(&list_labels[i], LabelX, y, LabelWidth, RowHeight, 0);
      AddMember(&lists[i], ValueX, y, ListWidth, ListHeight, 0);
      y += ListStep;
    }
  }
}

void PAGE_FORM::PlaceButtons() {
  DCMT* d = page->document;
  // The four conditions run parallel to the ids and names below, so the three arrays must keep the
  // same order. The source needs a stored file; headers and cookies both need valid headers.
  const bool shown[4] = {d && d->storagePath.count > 0, (page->flags & PAGE::ElementSeen) != 0,
                         d && d->headers.IsValid(), d && d->headers.IsValid()};
  static const unsigned ids[4] = {PropertiesSource, PropertiesStructure, PropertiesHeaders, PropertiesCookies};
  static const int names[4] = {LiteralSourceCode, LiteralStructure, LiteralHeaders, LiteralCookies};
  int x = ButtonGap;
  for (int i = 0; i < 4; ++i) {
    if (!shown[i]) continue;
    buttons[i].Configure(ids[i], Literals[names[i]], VRNT(), this, 0);
    buttons[i].SetColors(NoCoordinate, Dithered, NoCoordinate, 0);
    PAIR s;
    // The width is measured from the caption just configured, so Planify has to follow Configure.
    // A button 90 wide at x 12 puts the next one at 12 + 90 + 12 = 114. Buttons that are not shown
    // take no space.
    buttons[i].Planify(s, 0);
    AddMember(&buttons[i], x, ButtonRow, s.x, ButtonHeight, 0);
    x += s.x + ButtonGap;
  }
  // Close is placed for every page and at a fixed position, whatever buttons stand to its left.
  buttons[4].Configure(PropertiesClose, Literals[LiteralClose], VRNT(), this, 0);
  buttons[4].SetColors(NoCoordinate, Dithered, NoCoordinate, 0);
  AddMember(&buttons[4], CloseX, ButtonRow, CloseWidth, ButtonHeight, 0);
}

int PAGE_FORM::Configure(unsigned newId, char16_t const* caption, VRNT value, WDGT_HLDR* h, unsigned flags) {
  WDGT_MNGR::Configure(newId, caption, value, h, flags | McDialog);
  page = value.tag == Tag4("PAGE") && (value.flags & VRNT::Record) ? static_cast<PAGE*>(value.pointer) : nullptr;
  if (!page || !page->document) {
    // LoadFields and OnWidgetNotify test this pointer, so clearing it keeps them from reaching for
    // a document that is not there.
    page = nullptr;
    return 0;
  }
  DCMT& d = *page->document;
  // A label that is already set takes the place of the standard one. The page's name is appended
  // in both cases.
  TEXT<char16_t> title(label.count ? label : TEXT<char16_t>(Literals[LiteralPropertiesOf]));
  TEXT<char16_t> name;
  EntityName(d, 0, name);
  title.Append(u' ').Append(name);
  SetLabel(title.data, 0);
  // Each font is granted only while its pointer is null, so configuring again does not overwrite a
  // chain that the destructor has to release.
  if (!label_font) label_font = Global.fontEngine.GrantFont(u"HelveticaNeue", 2, 0x407, 13, nullptr);
  if (!value_font) value_font = Global.fontEngine.GrantFont(u"HelveticaNeue", 2, 0x1004, 13, nullptr);
  if (!list_font) list_font = Global.fontEngine.GrantFont(u"dejavu mono", 3, 0x1004, 12, nullptr);
  SetArea(AREA(0, 0, AreaWidth, AreaHeight), 0);
  SetColors(NoCoordinate, Dithered, NoCoordinate, 0);
  frame.Configure(0, nullptr, VRNT(), this, 0);
  frame.SetColors(FrameInk, Dithered, NoCoordinate, 0);
  AddMember(&frame, 12, 12, 776, 628, 0);
  preview.Configure(0, nullptr, VRNT(), this, PreviewFlags);
  AddMember(&preview, PreviewX, PreviewY, PreviewWidth, PreviewHeight, 0);

  int y = RowTop;
  TEXT<char16_t> text;
  if (page->title.count) AddRow(0, LiteralName, page->title, y);
  if (page->description) AddRow(1, LiteralDescription, page->description->item, y);
  AddressOf(d.address.entry, text);
  AddRow(2, LiteralAddress, text, y);
  if (page->author) AddRow(3, LiteralAuthor, page->author->item, y);
  const time_t times[3] = {d.received, d.modified, d.expires};
  static const int timeLiterals[3] = {LiteralDate, LiteralModified, LiteralExpires};
  for (int i = 0; i < 3; ++i) {
    // A time of zero or less counts as unknown and gets no row. Those that follow move up.
    if (times[i] <= 0) continue;
    TimeText(times[i], text);
    // The three times use slots 4 to 6, between the author in 3 and the referrer in 7.
    AddRow(4 + i, timeLiterals[i], text, y);
  }
  if (d.referrer.IsValid()) {
    AddressOf(d.referrer, text);
    AddRow(7, LiteralInvokedBy, text, y);
  }
  if (d.first.IsValid()) {
    AddressOf(d.first, text);
    AddRow(8, LiteralRedirected, text, y);
  }
  int listsY = y + ListGap;
  // The lists start at 159 or lower down. Five rows give 27 + 5 * 21 + 19 = 151, which is raised
  // to 159; six give 172, which is used as it is. With nine rows the lists start at 235.
  PlaceLists(listsY < ListsTop ? int(ListsTop) : listsY);
  PlaceButtons();
  return 1;
}

void PAGE_FORM::LoadFields(unsigned phase) {
  // The preview waits for the phase after painting, and the base class still gets every phase
  // below.
  if ((phase & LoadAfterPaint) && page && page->document && page->document->navigator) {
    HTML_CMPS* cmps = page->Composer();
    AREA laid = cmps ? cmps->pageArea : AREA();
    // Without a composer the area is a default one. The preview is made only when the page has a
    // laid out area with width and height.
    if (laid.right > laid.left && laid.bottom > laid.top) {
      ADDR address(page->document->address.entry);
      const char* data = address.LayData();
      if (data && PreviewHtmlFile(data, preview.picture, AREA(0, 0, PreviewWidth, PreviewHeight),
                                  page->document->navigator->repository, nullptr))
        preview.Render(AREA(0, 0, PreviewWidth, PreviewHeight));
    }
  }
  WDGT_MNGR::LoadFields(phase);
}

void PAGE_FORM::OnWidgetNotify(WDGT* widget, unsigned memberId, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, memberId, v, data, code);
  // The base class has already seen the notification; without a page there is nothing further to
  // open.
  if (!page) return;
  // The dialogs opened from here are the page's: they close with it.
  auto open = [&](unsigned form, VRNT value, PAGE* client) {
    LaunchForm(form, nullptr, std::move(value), LayView(), 0, client, 0, 0);
  };
  if (code & WnClick) {
    switch (memberId) {
      // Returns straight after Conclude, so no member is touched once the dialog has been closed.
      case PropertiesClose: Conclude(CbAccepted); return;
      case PropertiesSource: Edit(page->document->storagePath); return;
      case PropertiesStructure: page->PostMessage(PAGE::MsgShowStructure, 0, 0, 0); return;
      case PropertiesHeaders: open(FormHeaders, VRNT(page, Tag4("PAGE"), VRNT::Record), page); return;
      case PropertiesCookies: open(FormCookies, VRNT(page, Tag4("PAGE"), VRNT::Record), page); return;
      default: break;
    }
  }
  // The entries carry their document as a tagged value, put there by AddDocument and FillLists.
  // The tag is checked before the cast below, and values without a pointer are ignored.
  if (!(code & WnActivate) || v.tag != Tag4("DCMT") || !v.pointer) return;
  DCMT* d = static_cast<DCMT*>(v.pointer);
  switch (memberId) {
    case PropertiesSubpages:
      // A subpage can be opened only if its document has a handler that yields a page. That inner
      // page is both the value and the client, so the new dialog belongs to it and not to the page
      // shown here.
      if (PAGE* inner = d->handler ? static_cast<PAGE*>(*d->handler) : nullptr)
        open(FormPageProperties, VRNT(inner, Tag4("PAGE"), VRNT::Record), inner);
      break;
    case PropertiesScripts:
    case PropertiesStyles: Edit(d->storagePath); break;
    case PropertiesFonts:
    // Fonts and images pass the document itself as the value, but the client is still this
    // dialog's page.
    case PropertiesImages: open(FormElementBubble, VRNT(d, Tag4("DCMT"), VRNT::Record), page); break;
    default: break;
  }
}

WDGT_MNGR* MakePageProperties() { return new PAGE_FORM; }
