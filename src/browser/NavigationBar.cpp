// The navigation tool bar of the browsing window.
#include "browser/NavigationBar.h"

#include "browser/BrowserIds.h"
#include "browser/BrowserLinks.h"
#include "browser/PanelCanvas.h"
#include "core/Literals.h"
#include "dialogs/AddressText.h"
#include "dialogs/DialogIds.h"
#include "forms/FontChain.h"
#include "net/BrowsingStore.h"
#include "sys/Gadgets.h"
#include "widgets/Globals.h"
#include "workspace/Layer.h"
#include "workspace/Panel.h"

namespace {

// One row of the button tables. An x of 0 lets Configure choose the gap for the first table, and
// the key is in the combined form, with modifiers above the low 16 bits.
struct BUTTON {
  unsigned id;
  int literal;      // the guide's interface text; 0 none
  unsigned flags;   // holder flags
  int emblem;       // stock index; -1 none
  int count;
  unsigned effects;
  unsigned key;
  int x, width;
};

constexpr unsigned Plain = WhFollower | WhNoClickFocus | WhFlat;  // 0x200090
constexpr unsigned Toggle = Plain | WhCheckStyle;                 // 0x200098
constexpr unsigned Hidden = Plain | WhHidden;                     // 0x2000B0
constexpr int ButtonHeight = 21, ButtonY = 0;

// The buttons before the address field, in the order they are added. Button finds them by id, so
// code elsewhere does not depend on their places in the table.
const BUTTON FirstTable[NVGT_TOOL::FirstButtons] = {
    {ToolBackList, 0, Plain, stock_icon_options, 2, 0x100, 0x88074, 0, 16},
    {ToolBack, 0, Plain, stock_icon_backwards, 2, 0x900, 0x8807B, 0, 26},
    {ToolHistory, 0, Plain, stock_icon_history, 0, 0, 0x40068, 0, 26},
    {ToolForward, 0, Plain, stock_icon_forwards, 2, 0x900, 0x8807C, 0, 26},
    {ToolForwardList, 0, Plain, stock_icon_options, 2, 0x100, 0x88079, 0, 16},
    {ToolOpenAddress, 0, Plain, stock_icon_target, 0, 0, 0, 6, 26},
};

// The buttons after the address field. ToolSearchDetails must stay at index 6, because
// ReleaseFonts takes the large font off later[6].
const BUTTON LaterTable[NVGT_TOOL::LaterButtons] = {
    {ToolNewPage, 302, Toggle, stock_icon_detach, 0, 0, 0, 12, 26},
    {ToolRenew, 303, Toggle, stock_icon_update, 0, 0, 0, 6, 26},
    {ToolAddAnchor, 103, Plain, stock_icon_anchor, 2, 0x100, 0x48072, 6, 26},
    {ToolZoom, 79, Toggle, stock_icon_zoom_rule, 0, 0, 0x8002B, 6, 26},
    {ToolOpacity, 89, Toggle, stock_icon_alpha, 0, 0, 0, 6, 26},
    {ToolPreviousResults, 44, Hidden, stock_icon_page_up, 2, 0x800, 0, 6, 26},
    {ToolSearchDetails, 0, Hidden, -1, 0, 0, 0, 6, 16},
    {ToolNextResults, 43, Hidden, stock_icon_page_down, 2, 0x800, 0, 6, 26},
    {ToolClosePanel, 64, Plain, stock_icon_close, 0, 0, 0x48076, 6, 26},
};

constexpr int32_t ButtonGround = 0xCFC6C6;
constexpr unsigned AddressFlags = 0x50A00081;
constexpr unsigned SliderFlags = WhPopup | WhFollower | WhHidden;  // 0x80200020
constexpr int SliderBorderWidth = 2, SliderBorderStyle = 5, SliderBorderColour = 0xA0000, SliderGutter = 8;
constexpr int BarMargin = 8;
constexpr unsigned TypedOptionFlags = 0x10;
constexpr int ToolWideFrom = 600;  // the opacity toggle shows on a wider bar
constexpr unsigned KeyPageUpValue = 0x8074, KeyPageDownValue = 0x8079;
constexpr unsigned FocusFlag = 1;

void ConfigureButton(GATE_WDGT& b, const BUTTON& row, WDGT_HLDR* holder, FREE_FONT* large) {
  TEXT<char16_t> label;
  if (row.literal) {
    label.Append(u"\u00a7");
    label.Append(Literals[row.literal]);
  } else if (row.id == ToolSearchDetails) {
    label.Load(u"?");
  }
  // A row without text passes null rather than an empty label. The search details button has no
  // literal and no emblem, so its question mark is all it shows.
  b.Configure(row.id, label.count ? label.data : nullptr, VRNT(), holder, row.flags);
  b.SetColors(NoCoordinate, ButtonGround, NoCoordinate, 0);
  if (row.emblem >= 0) b.SetEmblem(STCK_INDX(row.emblem), row.count, row.effects);
  b.shortcut = row.key;
  if (row.id == ToolSearchDetails && large) b.SetFont(large, 0);
}

}  // namespace

NVGT_TOOL::NVGT_TOOL() : smallFont(nullptr), largeFont(nullptr), link(nullptr) {}

NVGT_TOOL::~NVGT_TOOL() { ReleaseFonts(); }

// Looked up at each use, so the link can be set at any time after construction, as the window
// does.
MAIN_LINK& NVGT_TOOL::Link() { return link ? *link : ProgramLink(); }

// Each widget drops its font before the chain is released, or it would be left pointing at a freed
// one. Both Erase and the destructor come through here.
void NVGT_TOOL::ReleaseFonts() {
  if (smallFont) {
    address.SetFont(nullptr, 0);
    ReleaseFontChain(smallFont);
  }
  if (largeFont) {
    later[6].SetFont(nullptr, 0);
    ReleaseFontChain(largeFont);
  }
}

// Gives null for ids outside the two tables, such as the address field's or the slider's, and for
// every button before Configure has handed out the ids.
GATE_WDGT* NVGT_TOOL::Button(unsigned i) {
  for (int k = 0; k < FirstButtons; ++k)
    if (first[k].id == i) return &first[k];
  for (int k = 0; k < LaterButtons; ++k)
    if (later[k].id == i) return &later[k];
  return nullptr;
}

// The bar keeps no layer pointer of its own: the window sets the layer as the bar's value, and the
// loading of fields starts from there.
ZLYR* NVGT_TOOL::Layer() const { return ValueLayer(value); }

int NVGT_TOOL::Configure(unsigned i, char16_t const* text, VRNT v, WDGT_HLDR* h, unsigned flags) {
  if (!WDGT_MNGR::Configure(i, text, v, h, flags | McRow)) return 0;
  SetArea(AREA(0, 0, 0, ToolBarHeight), 0);
  innerMargin = BarMargin;
  // Granted only when not already held, so configuring twice does not take a second grant.
  if (!smallFont) smallFont = Global.fontEngine.GrantFont(u"HelveticaNeue", 2, 4, 13, nullptr);
  if (!largeFont) largeFont = Global.fontEngine.GrantFont(u"HelveticaNeue", 2, 5, 15, nullptr);
  for (int k = 0; k < FirstButtons; ++k) {
    ConfigureButton(first[k], FirstTable[k], this, largeFont);
    // The first member of an empty bar starts at 0, and later rows with x 0 get a gap of 6:
    // ToolBackList is placed with 0, ToolBack with 6.
    int x = FirstTable[k].x ? FirstTable[k].x : (memberCount ? 6 : 0);
    AddMember(&first[k], x, ButtonY, FirstTable[k].width, ButtonHeight, 0);
  }
  address.Configure(ToolAddress, nullptr, VRNT(), this, AddressFlags);
  if (smallFont) address.SetFont(smallFont, 0);
  address.shortcut = 0x8078;
  // Added between the two loops, which puts the field between the two groups of buttons in the
  // row.
  AddMember(&address, 6, 0, 0, 0, 0);
  for (int k = 0; k < LaterButtons; ++k) {
    ConfigureButton(later[k], LaterTable[k], this, largeFont);
    AddMember(&later[k], LaterTable[k].x, ButtonY, LaterTable[k].width, ButtonHeight, 0);
  }
  // The slider has the bar as its holder but is not added as a member, so the row keeps no place
  // for it; StartSliding deploys it when wanted.
  slider.Configure(ToolSlider, nullptr, VRNT(), this, SliderFlags);
  slider.SetArea(AREA(0, 0, SliderWidth, SliderHeight), 0);
  slider.SetBorder(SliderBorderWidth, SliderBorderStyle, SliderBorderColour);
  slider.gutter = SliderGutter;
  slider.update |= WuGeometry;
  return 1;
}

// Brings the whole bar in line with the layer in its value and with the settings. The bar must be
// configured first, since the buttons are found by id and several are used without a test. Nothing
// is drawn here: the update bits tell the later drawing what changed.
void NVGT_TOOL::LoadFields(unsigned) {
  MAIN_LINK& l = Link();
  ZLYR* layer = Layer();
  LAYER_FACTS facts;
  l.LayLayer(layer, facts);
  TEXT<char16_t> shown;
  if (facts.page && facts.address.count) {
    // A negative fieldLength means the whole address; otherwise only that many characters are
    // shown, so 20 shows the first 20.
    shown.Decode(facts.address.data, int(facts.fieldLength >= 0 ? facts.fieldLength : facts.address.count));
    // Done before the text reaches the field, so the password is not put on show.
    HidePassword(shown);
  }
  address.text.SetValue(OwnedText(shown), WfSilent);
  RefreshJumpers(layer, 0);
  // Both settings are copied under one hold of the lock, which is released before any widget is
  // touched.
  Global.lock.On();
  bool newPage = Global.settings.openInNewPage != 0, renew = Global.settings.renewFromOrigin != 0;
  Global.lock.Off();
  if (GATE_WDGT* b = Button(ToolNewPage)) b->SetSignaled(newPage, 0);
  if (GATE_WDGT* b = Button(ToolRenew)) b->SetSignaled(renew, 0);
  if (GATE_WDGT* b = Button(ToolAddAnchor)) b->SetEnabled(layer != nullptr, 0);
  // A bar exactly 600 wide hides the button; 601 shows it.
  if (GATE_WDGT* b = Button(ToolOpacity)) b->SetVisible(Width() > ToolWideFrom, 0);
  GATE_WDGT* details = Button(ToolSearchDetails);
  GATE_WDGT* previous = Button(ToolPreviousResults);
  GATE_WDGT* next = Button(ToolNextResults);
  // Noted before the buttons change, so that the row is laid out again only when the search
  // buttons really came or went.
  bool wasShown = details->IsVisible();
  PANEL_FACTS panel;
  XPNL* owner = layer ? layer->panel : nullptr;
  if (owner) l.LayPanel(owner, panel);
  // The three search buttons show only for a search panel that has a search. Elsewhere they are
  // disabled as well as hidden.
  if (owner && owner->kind == PanelSearch && panel.search) {
    details->SetVisible(1, 0);
    previous->SetVisible(1, 0);
    next->SetVisible(1, 0);
    previous->SetEnabled(panel.searchHasPrevious, 0);
    next->SetEnabled(panel.searchHasNext, 0);
  } else {
    details->SetVisible(0, 0);
    previous->SetVisible(0, 0);
    next->SetVisible(0, 0);
    previous->SetEnabled(0, 0);
    next->SetEnabled(0, 0);
  }
  if (wasShown != (details->IsVisible() != 0)) update |= WuGeometry;
  // Clears the mark that the window's Distribute sets and its Render tests, so the fields are not
  // loaded again until something asks for it.
  update &= ~WuFields;
  update |= WuContent;
}

// Each direction has an arrow and a list button that are enabled together. Without a page all four
// are disabled, whatever the trace says. The window calls this alone when only the trace changed,
// which spares the address field.
int NVGT_TOOL::RefreshJumpers(ZLYR* layer, unsigned flags) {
  LAYER_FACTS facts;
  Link().LayLayer(layer, facts);
  bool back = facts.page && facts.canBack, forward = facts.page && facts.canForward;
  Button(ToolBack)->SetEnabled(back, flags);
  Button(ToolBackList)->SetEnabled(back, flags);
  Button(ToolForward)->SetEnabled(forward, flags);
  return Button(ToolForwardList)->SetEnabled(forward, flags);
}

// Returns the kind when the slider came up and 0 when it did not. Opacity runs from 0 to 100 but
// zoom starts at 10, so the page cannot be shrunk to nothing. Just one of the two toggles is lit
// at a time.
unsigned NVGT_TOOL::StartSliding(unsigned kind, int level) {
  GATE_WDGT* zoom = Button(ToolZoom);
  GATE_WDGT* opacity = Button(ToolOpacity);
  if (kind == SlideOpacity) {
    slider.SetRange(0, 100, level);
    zoom->SetSignaled(0, WfRender);
    opacity->SetSignaled(1, WfRender);
  } else if (kind == SlideZoom) {
    slider.SetRange(10, 100, level);
    zoom->SetSignaled(1, WfRender);
    opacity->SetSignaled(0, WfRender);
  }
  // Places the slider against the right end of the bar, directly below it.
  if (!slider.Deploy(1, Width() - SliderWidth, Height(), 64)) return 0;
  Focalize(&slider, FcRedraw);
  return kind;
}

void NVGT_TOOL::StopSliding() {
  if (slider.IsDeployed()) slider.Deploy(0, 0, 0, 0);
  for (unsigned i : {unsigned(ToolZoom), unsigned(ToolOpacity)}) {
    GATE_WDGT* b = Button(i);
    // Only a lit toggle is changed, which saves redrawing the other.
    if (b && (b->state & WsSignaled)) b->SetSignaled(0, WfRender);
  }
}

int NVGT_TOOL::OnMessage(MSSG_EVNT& e) {
  // Page Up and Page Down become result buttons only while those buttons are visible; otherwise
  // they go on to the base class like any other key.
  if (e.code == MsgPageKey) {
    unsigned key = unsigned(e.data1);
    unsigned command = 0;
    if (key == '?') command = CmdSearchNew;
    else if (key == KeyPageUpValue && Button(ToolPreviousResults)->IsVisible()) command = ToolPreviousResults;
    else if (key == KeyPageDownValue && Button(ToolNextResults)->IsVisible()) command = ToolNextResults;
    if (command) {
      // The bar names itself as the sender, so OnWidgetNotify skips the container's handling and
      // passes the command straight to the holder.
      OnWidgetNotify(this, command, value, nullptr, WnClick);
      return 1;
    }
  }
  return WDGT_MNGR::OnMessage(e);
}

void NVGT_TOOL::OnWidgetNotify(WDGT* widget, unsigned i, VRNT const& v, void* data, unsigned code) {
  if (widget != this) WDGT_MNGR::OnWidgetNotify(widget, i, v, data, code);
  // A right press on either list button is turned into a click, so both mouse buttons open the
  // list.
  if ((i == ToolBackList || i == ToolForwardList) && (code & WnRightPress)) code = (code & ~WnRightPress) | WnClick;
  if (i == ToolAddress) {
    // When the field has no area or no members there is nowhere to type. Giving it the focus then
    // acts as a click on ToolOpenAddress instead.
    if ((code & FocusFlag) && IsValid() && (address.area.IsEmpty() || !address.memberCount)) {
      i = ToolOpenAddress;
      code = WnClick;
    } else if (code & DnInserted) {
      // An address added to the field's list is also put in the browsing store, which keeps it
      // beyond this window. An empty text is not stored.
      TEXT<char16_t> typed = ValueText(v);
      if (typed.count) {
        SURF_MNGR* store = Link().Store();
        if (store) store->GrantDemand(typed.data);
      }
    } else if ((code & DnRemoved) && v.tag == VRNT::Int4 && int(v) != VRNT::NoValue) {
      // The value is an option's index, tested against the list before use. The label is copied
      // out first, because the store removes by address and not by index.
      int index = int(v);
      if (index >= 0 && index < address.list.optionCount) {
        TEXT<char16_t> gone(address.list.LayOptionLabel(index));
        SURF_MNGR* store = Link().Store();
        if (store) store->RemoveDemand(gone.data);
      }
    }
  }
  // Notices handled above go on to the holder too. The added bit shows it that they came by way of
  // the bar.
  if (holder) holder->OnWidgetNotify(widget, i, v, data, code | ToolPassed);
}

void NVGT_TOOL::OnWidgetUpdate(WDGT* widget, VRNT const&, unsigned flags) {
  // The address field asks for its options; they are compared with the store at that moment.
  if (widget == &address && (flags & 1)) RefreshTypedAddresses();
}

void NVGT_TOOL::RefreshTypedAddresses() {
  SURF_MNGR* store = Link().Store();
  if (!store) return;
  LIST_WDGT& list = address.list;
  int n = list.optionCount;
  // The file is read only if the store has not read it yet, and before the mutex is taken.
  bool loaded = store->read || store->Serialize(SURF_READ);
  store->mutex.On();
  // A different count means addresses were added or removed, so the list is built anew. With equal
  // counts the options stay and only their icons are brought up to date.
  if (loaded && n != store->demands.LayItemCount()) {
    list.ClearOptions();
    int position = 0;
    for (LIST<DMND>::ITER it = store->demands.Top(); it; ++it) {
      ICON* icon = it->icon ? it->icon.get() : &Global.icons[DefaultSiteIcon];
      HASH<TEXT<char16_t> >::NODE* node = Global.atoms.IsValid() ? Global.atoms.GrantItem(it->address) : nullptr;
      // The shared atom's address serves as the key, the same for the same address wherever the
      // option stands. Without an atom the position is used: the third option gets key 2.
      int64_t key = node ? int64_t(reinterpret_cast<intptr_t>(node)) : int64_t(position);
      list.InsertOption(it->address.data, VRNT(), icon, position++, key, TypedOptionFlags);
    }
  } else {
    for (LIST<DMND>::ITER it = store->demands.Top(); it; ++it) {
      // Icons can arrive after their address was listed. Only an option whose icon differs is set,
      // so an unchanged list is left alone.
      if (!it->icon) continue;
      for (int k = 0; k < list.optionCount; ++k)
        if (list.LayOptionLabel(k) == it->address && list.LayOptionIcon(k) != it->icon.get())
          list.SetOptionIcon(k, it->icon.get());
    }
  }
  store->mutex.Off();
}

// The fonts are taken off while the widgets still exist. The slider needs its own call because it
// is not a member of the container.
void NVGT_TOOL::Erase() {
  ReleaseFonts();
  for (GATE_WDGT& b : first) b.Erase();
  address.Erase();
  for (GATE_WDGT& b : later) b.Erase();
  slider.Erase();
  WDGT_MNGR::Erase();
}
