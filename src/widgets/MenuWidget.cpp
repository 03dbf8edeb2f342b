// The menu widget: items, shortcut texts, layout, painting, highlight,
// submenus, the pop-up and its keys and pointer.
#include "widgets/MenuWidget.h"

#include <cctype>

#include "core/Literals.h"
#include "imaging/FreeType.h"
#include "sys/Gadgets.h"
#include "sys/Platform.h"
#include "widgets/Container.h"
#include "widgets/Globals.h"
#include "widgets/Painter.h"
#include "widgets/PortCopy.h"

namespace {
// The first mark in a label splits it: "Open§Opens a file" draws the four units of "Open", and
// GuideOf returns "Opens a file" for the holder.
constexpr char16_t GuideMark = 0x00A7;
// Set whenever the items change and cleared by Planify. Distribute and Deploy test it, so a run of
// AddOption calls is measured once, just before the size is needed.
constexpr uint32_t LayoutPending = WuLabel;
constexpr int HighlightGround = 0x7567FC;
constexpr int HighlightFrame = 0x6655AA;

// The range test must come first, because isalpha is undefined for values beyond an unsigned char.
// Letters from 256 up therefore get no mnemonic.
bool IsLetter(unsigned c) { return c < 256 && isalpha(int(c)); }
unsigned Lower(unsigned c) { return c < 256 ? unsigned(tolower(int(c))) & 0xFFFF : c; }

}  // namespace

MENU_WDGT::MENU_WDGT() : count(0) { Defaults(); }

// An open pop-up is hidden while its items still exist, since Deploy goes through the selected
// item and its submenu. FcHiding keeps Deploy from sending a focus-out on the way.
MENU_WDGT::~MENU_WDGT() {
  if (state & WsDeployed) Deploy(0, 0, 0, FcHiding);
  Free();
}

// Overwrites the item pointers without deleting them, so owned items must be released first. Erase
// calls Free before it; in the constructor there is nothing to release.
void MENU_WDGT::Defaults() {
  kind = WdgtMenu;
  category = WdgtSimple;
  textColour = 0xA0000;
  groundColour = WidgetGround;
  borderWidth = 1;
  borderStyle = 3;
  borderColour = 0xA0000;
  for (ITEM& it : items) it = ITEM{};
  count = 0;
  parent = nullptr;
  width = height = 0;
  iconColumn = 0;
  selected = -1;
}

// Deleting the branch runs the submenu's destructor, which frees its own items in turn, so one
// call releases the whole subtree. The icon is left alone because the menu does not own it.
void MENU_WDGT::ReleaseItem(ITEM& it) {
  delete it.label;
  it.label = nullptr;
  delete it.branch;
  it.branch = nullptr;
  delete it.hackText;
  it.hackText = nullptr;
}

void MENU_WDGT::Free() {
  while (count > 0) {
    // Lowered before the release, so the item is already outside the counted range while its
    // submenu is being destroyed.
    --count;
    ReleaseItem(items[count]);
  }
}

void MENU_WDGT::Erase() {
  if (state & WsDeployed) Deploy(0, 0, 0, FcHiding);
  Free();
  WDGT::Erase();
  Defaults();
}

int MENU_WDGT::Configure(unsigned newId, char16_t const* text, VRNT v, WDGT_HLDR* h, unsigned flags) {
  WDGT::Configure(newId, text, v, h, flags);
  // The font slot chosen here is a default. AddOption overrides it for submenus with the font of
  // the menu they belong to.
  SetFont(Global.fonts[1], 0);
  update |= LayoutPending;
  return 1;
}

int MENU_WDGT::IsValid() { return area.IsValid() && count > 0 ? 1 : 0; }

// ---- items ----------------------------------------------------------------------------------

int MENU_WDGT::Find(int item) const {
  if (item >= 0) return item < count ? item : -1;
  // Item -5 looks for id 5 and takes the first match. Since 0 counts as an index, branch items,
  // whose id is 0, can be reached by index but not by id.
  unsigned wanted = unsigned(-item);
  for (int i = 0; i < count; ++i)
    if (items[i].id == wanted) return i;
  return -1;
}

// Looks up the parent chain because FindMnemonic searches the same chain for a typed letter.
// Submenus that are siblings may share a letter.
int MENU_WDGT::MnemonicTaken(unsigned lower) const {
  for (const MENU_WDGT* m = this; m; m = m->parent)
    for (int i = 0; i < m->count; ++i) {
      const ITEM& it = m->items[i];
      if (it.mnemonic >= 0 && it.label && it.mnemonic < it.label->count &&
          Lower(it.label->data[it.mnemonic]) == lower)
        return 1;
    }
  return 0;
}

void* MENU_WDGT::AddOption(unsigned newId, char16_t const* text, int position, ICON* icon, unsigned hack,
                           unsigned flags) {
  if (count >= ItemLimit) return nullptr;
  // A negative position, or one at or past the end, appends.
  int at = (position >= 0 && position < count) ? position : count;
  // Items move as plain copies, pointers included. With three items and position 1, slot 2 goes to
  // 3 and slot 1 to 2; the old slot is then blanked without a release, because its pointers now
  // belong to the next slot.
  for (int i = count; i > at; --i) items[i] = items[i - 1];
  ITEM& it = items[at];
  it = ITEM{};
  // A blank item has mnemonic 0, which would mean the first letter. With -1 the new item is also
  // passed over by MnemonicTaken while its own letter is being sought.
  it.mnemonic = -1;
  ++count;
  void* result = const_cast<char16_t*>(text);
  if (flags & MiBranch) {
    MENU_WDGT* sub = new MENU_WDGT();
    if (sub) {
      // The submenu carries the id of the branch, while the item itself gets id 0. That zero is
      // how the key and pointer code tells a branch from a command.
      sub->Configure(newId, nullptr, VRNT(), holder, MmPopup | MmVertical | WhHidden);
      sub->SetFont(font, 0);
      // Must be set before the submenu gets items, so that their mnemonics are checked against
      // this menu too.
      sub->parent = this;
    }
    it.branch = sub;
    it.id = 0;
    result = sub;
  } else {
    it.id = newId;
  }
  if (text) {
    it.label = new TEXT<char16_t>();
    if (it.label) {
      it.label->Load(text);
      TEXT<char16_t>& l = *it.label;
      long mark = l.Find(GuideMark);
      long shown = mark >= 0 ? mark : l.count;
      if (shown > LabelLimit) {
        // Cuts just the drawn part and keeps the mark and guide behind it. With 60 units before
        // the mark, 10 are discarded from index 50.
        l.Discard(LabelLimit, shown - LabelLimit);
        shown = LabelLimit;
      }
      if (flags & MiEllipsis) {
        // The mark and guide are set aside so the dots land before them: "Save§Stores it" becomes
        // "Save...§Stores it" and shown goes from 4 to 7. This follows the length limit, so shown
        // can reach 53.
        TEXT<char16_t> rest(l.data + shown, l.count - shown);
        l.Cut(shown);
        l.Append(u"...");
        l.Append(rest);
        shown += 3;
      }
      it.shown = int16_t(shown);
      if (!(flags & MiNoMnemonic) && !(holderFlags & MmNoMnemonics)) {
        // Takes the first letter still free in the chain. If "Open" already holds O, "Options"
        // gets its p, index 1. When every letter is taken the item stays without a mnemonic.
        for (long i = 0; i < shown; ++i) {
          unsigned c = l.data[i];
          if (IsLetter(c) && !MnemonicTaken(Lower(c))) {
            it.mnemonic = int16_t(i);
            break;
          }
        }
      }
    }
  }
  if (hack) {
    it.hack = hack;
    it.hackText = new TEXT<char16_t>();
    if (it.hackText) StringizeHack(hack, *it.hackText);
  }
  it.icon = icon;
  it.flags = uint16_t(flags);
  update |= LayoutPending;
  return (flags & MiBranch) ? static_cast<void*>(it.branch) : result;
}

int MENU_WDGT::RemoveOption(int item) {
  int i = Find(item);
  if (i < 0) return 0;
  // Keeps the highlight on the same item: with item 3 selected, removing item 1 makes it 2.
  // Removing the selected item itself leaves no highlight, without telling the holder.
  if (selected == i) selected = -1;
  else if (selected > i) --selected;
  ReleaseItem(items[i]);
  for (int k = i; k + 1 < count; ++k) items[k] = items[k + 1];
  --count;
  // After the shift this slot still repeats the pointers of the slot below, so it is blanked to
  // leave them a single owner.
  items[count] = ITEM{};
  update |= LayoutPending;
  return 1;
}

int MENU_WDGT::ChangeOption(int item, char16_t const* text) {
  int i = Find(item);
  if (i < 0) return 0;
  ITEM& it = items[i];
  if (!it.label) it.label = new TEXT<char16_t>();
  if (it.label) {
    if (text && *text) it.label->Load(text);
    else it.label->Clear();
  }
  update |= LayoutPending;
  return 1;
}

// Compares the submenu's own id, since the item's is 0, and looks at this level without
// descending.
MENU_WDGT* MENU_WDGT::FindBranch(unsigned wanted) {
  for (int i = 0; i < count; ++i)
    if (items[i].branch && items[i].branch->id == wanted) return items[i].branch;
  return nullptr;
}

// Searches this level before any submenu, then goes down branch by branch, so a shortcut used
// twice resolves to the upper item. A result of 0 means not found.
unsigned MENU_WDGT::FindHack(unsigned key) {
  for (int i = 0; i < count; ++i)
    if (items[i].hack == key && items[i].id) return items[i].id;
  for (int i = 0; i < count; ++i)
    if (items[i].branch) {
      unsigned found = items[i].branch->FindHack(key);
      if (found) return found;
    }
  return 0;
}

// Starts at this menu and climbs, so the nearest menu wins when a letter occurs more than once in
// the chain.
int MENU_WDGT::FindMnemonic(int character, MENU_WDGT*& where) {
  unsigned c = Lower(unsigned(character) & 0xFFFF);
  for (MENU_WDGT* m = this; m; m = m->parent)
    for (int i = 0; i < m->count; ++i) {
      const ITEM& it = m->items[i];
      if (it.mnemonic >= 0 && it.label && it.mnemonic < it.label->count &&
          Lower(it.label->data[it.mnemonic]) == c) {
        where = m;
        return i;
      }
    }
  where = nullptr;
  return -1;
}

int MENU_WDGT::LetterToRange(int character) {
  MENU_WDGT* where;
  return FindMnemonic(character, where);
}

int MENU_WDGT::StringizeHack(unsigned key, TEXT<char16_t>& out) {
  out.Clear();
  // The key splits into modifiers in the upper 16 bits and the key value in the lower 16. The
  // modifier texts go in first, the key's name after them.
  AppendShortcutModifiers(key & 0xFFFF0000u, out);
  unsigned k = key & 0xFFFF;
  static const unsigned Functions[12] = {KeyF1, KeyF2, KeyF3, KeyF4, KeyF5, KeyF6,
                                         KeyF7, KeyF8, KeyF9, KeyF10, KeyF11, KeyF12};
  int literal = 0;
  switch (k) {
    case ' ': literal = LiteralSpaceKey; break;
    case KeyReturn: literal = LiteralEnterKey; break;
    case KeyTab: literal = LiteralTabKey; break;
    case KeyDelete: literal = LiteralBackspaceKey; break;
    case KeyEscape: literal = LiteralEscapeKey; break;
    case KeyHelp: literal = LiteralInsertKey; break;
    case KeyHome: literal = LiteralHomeKey; break;
    case KeyPageUp: literal = LiteralPageUpKey; break;
    case KeyForwardDelete: literal = LiteralDeleteKey; break;
    case KeyEnd: literal = LiteralEndKey; break;
    case KeyPageDown: literal = LiteralPageDownKey; break;
    case '+': case '-': case '.': case '?': {
      char16_t bracket[4] = {'[', char16_t(k), ']', 0};
      out.Append(bracket);
      break;
    }
    case KeyLeft: out.Append(u"[\u2190]"); break;
    case KeyRight: out.Append(u"[\u2192]"); break;
    case KeyDown: out.Append(u"[\u2193]"); break;
    case KeyUp: out.Append(u"[\u2191]"); break;
    default:
      if (k >= 'a' && k <= 'z') {
        out.Append(int(k - 'a' + 'A'));
      } else {
        // Index 0 gives F1 and index 8 gives F9. From index 9 a second digit is needed: index 11
        // yields '1' and then '0' + 11 + 1 - 10, which is F12.
        for (int i = 0; i < 12; ++i)
          if (Functions[i] == k) {
            char16_t name[4] = {'F', 0, 0, 0};
            if (i + 1 >= 10) {
              name[1] = '1';
              name[2] = char16_t('0' + i + 1 - 10);
            } else {
              name[1] = char16_t('1' + i);
            }
            out.Append(name);
          }
      }
  }
  if (literal) out.Append(Literals[literal]);
  return out.count > 0 ? 1 : 0;
}

// The result points into the label's own text, so it must not be kept past a change or removal of
// the item.
char16_t const* MENU_WDGT::GuideOf(int index) const {
  if (index < 0 || index >= count || !items[index].label) return nullptr;
  long mark = items[index].label->Find(GuideMark);
  return mark >= 0 ? items[index].label->data + mark + 1 : nullptr;
}

// The point is relative to the menu's area, as the item areas are. The gaps around separators
// belong to no item and give -1.
int MENU_WDGT::PixelToRange(PAIR p) {
  for (int i = 0; i < count; ++i)
    if (items[i].area.Contains(p.x, p.y)) return i;
  return -1;
}

// ---- layout ---------------------------------------------------------------------------------

int MENU_WDGT::Planify(PAIR& size, int) {
  int b = borderWidth;
  if (!count || !font) {
    width = height = 0;
  } else if (IsVertical()) {
    int y = b + 3, widest = 0, widestHack = 0, hacks = 0;
    bool icons = false;
    for (int i = 0; i < count; ++i) {
      ITEM& it = items[i];
      // A separator is extra space above its item, not an item of its own. On the first item it
      // has no effect.
      if ((it.flags & MiSeparator) && i > 0) y += 8;
      // The right edge is provisional: the common width is known once all items are measured, and
      // the second loop fills it in.
      it.area = AREA(b, y, b, y + ItemHeight);
      y += ItemHeight;
      if (it.label) {
        // ChangeOption can leave a label shorter than shown, so the smaller of the two is
        // measured. RenderItem limits its drawing the same way.
        int n = it.shown < it.label->count ? it.shown : int(it.label->count);
        int w = font->Measure(it.label->data, n, spacing);
        if (w > widest) widest = w;
      }
      it.hackWidth = 0;
      if (it.hackText && it.hackText->count) {
        it.hackWidth = int16_t(font->Measure(it.hackText->data, int(it.hackText->count), spacing));
        if (it.hackWidth > widestHack) widestHack = it.hackWidth;
        ++hacks;
      }
      if (it.icon) icons = true;
    }
    iconColumn = icons ? 8 : 0;
    // With border 1, no icons, a widest label of 90 and a widest shortcut of 40, the columns are
    // 130 and 110, giving a right edge of 241 and a width of 242. Without shortcuts 131 is raised
    // to 200, for a width of 201.
    int labelColumn = widest + iconColumn + 40;
    if (labelColumn < 120) labelColumn = 120;
    int hackColumn = hacks ? widestHack + 70 : 0;
    int w = b + hackColumn + labelColumn;
    if (w < 200) w = 200;
    // True when more than about three quarters of the items have shortcuts: 7 of 8, and not
    // possible below four items. Their texts then share the widest width and start in one column;
    // otherwise they end at a common right edge.
    bool lineUp = hacks > count - count / 4;
    for (int i = 0; i < count; ++i) {
      items[i].area.right = w;
      if (lineUp && items[i].hackText) items[i].hackWidth = int16_t(widestHack);
    }
    width = w + b;
    height = items[count - 1].area.bottom + 3 + b;
  } else {
    int x = b;
    iconColumn = 0;
    for (int i = 0; i < count; ++i) {
      ITEM& it = items[i];
      // With border 1 and a first label 30 wide, the first item spans 5 to 55, and a following
      // separator item starts at 71.
      x += i == 0 ? 4 : ((it.flags & MiSeparator) ? 16 : 0);
      int w = 0;
      if (it.label) {
        int n = it.shown < it.label->count ? it.shown : int(it.label->count);
        w = font->Measure(it.label->data, n, spacing);
      }
      // The extra 20 leaves 10 on either side of the label, matching the x of 10 that RenderItem
      // uses in a row.
      it.area = AREA(x, b, x + w + 20, b + ItemHeight);
      x = it.area.right;
    }
    width = x + b;
    height = b + ItemHeight + b;
  }
  size.Set(width, height);
  update &= ~LayoutPending;
  update |= WuGeometry;
  return 1;
}

void MENU_WDGT::Distribute() {
  if (update & LayoutPending) {
    PAIR size;
    Planify(size, 0);
  }
  if (holder && width > 0) {
    PAIR offset;
    AREA clip;
    GRPH* port = holder->LayWidgetPort(this, offset, clip, IsOpen() ? 1 : 0);
    // The image is a buffer for a single item, reused for one after another, so it needs the full
    // menu width but just one item's height. It is set up again when either size differs.
    int w = width > Width() ? width : Width();
    if (port && (!image.IsValid() || image.width != w || image.height != ItemHeight))
      image.Configure(w, ItemHeight, port->depth ? port->depth : 32, -1, PXMP::KeepFlags);
  }
  update &= ~WuLayout;
  update |= WuRedraw;
  state |= WsLaidOut;
}

// ---- painting -------------------------------------------------------------------------------

void MENU_WDGT::RenderItem(FRAME& f, GRPH& g, int i) {
  ITEM& it = items[i];
  int w = it.area.right - it.area.left, h = it.area.bottom - it.area.top;
  bool lit = i == selected;
  AREA box(w, h);
  PNTR::RenderGround(g, box, lit ? HighlightGround : groundColour, 255, PAIR(0, 0));
  if (lit && !(holderFlags & MmPopup)) PNTR::RenderFrame(g, box, 1, 10, HighlightFrame, 255, 15, 0);
  int ink = lit ? 0xFFFFFF : textColour;
  bool column = IsVertical();
  int iconWidth = column ? iconColumn + 20 : 10;
  // Centres the icon in the space left of the label. In a column with icons that space is 28, so
  // an icon 16 wide starts at 6.
  if (it.icon) g.Depict(*it.icon, (iconWidth - it.icon->width) / 2, 2);
  int x = column ? iconColumn + 20 : 10;
  int y = (h - ascent - descent) / 2;
  g.SetFont(font);
  g.letterSpacing = spacing;
  g.SetForeground(ink);
  g.textColour = ink;
  if (it.label && font) {
    int n = it.shown < it.label->count ? it.shown : int(it.label->count);
    g.Script(it.label->data, n, x, y);
    // A mnemonic beyond the drawn units gets no underline. Otherwise the line starts at the width
    // of the text before the letter: index 1 in "Options" measures "O" first.
    if (it.mnemonic >= 0 && it.mnemonic < n) {
      int before = font->Measure(it.label->data, it.mnemonic, spacing);
      int letter = font->Measure(it.label->data + it.mnemonic, 1, spacing);
      int under = y + ascent + 2;
      PNTR::RenderGround(g, AREA(x + before, under, x + before + letter + 1, under + 1), ink, 255, PAIR(0, 0));
    }
  }
  // The 20 at the right edge keeps the shortcut clear of the submenu arrow, which starts 15 from
  // that edge.
  if (it.hackText && it.hackText->count) g.Script(it.hackText->data, int(it.hackText->count), w - 20 - it.hackWidth, y);
  if (column && it.branch) {
    g.SetForeground(ink);
    PNTR::RenderArrow(g, w - 15, h / 2 - 4, 7, 1);
  }
  CopyToPort(*f.port, image, 0, 0, f.where.left + it.area.left, f.where.top + it.area.top, w, h, f.port->clip);
}

void MENU_WDGT::Render(AREA requested) {
  FRAME f;
  if (!BeginRender(requested, f, 0)) return;
  GRPH& port = *f.port;
  int w = Width(), h = Height(), b = borderWidth;
  PAIR at(f.where.left, f.where.top);
  // Shifts an area from menu to port coordinates and skips empty ones, such as the zero gap
  // between neighbouring items.
  auto fill = [&](AREA a) {
    if (a.IsValid())
      PNTR::RenderGround(port, AREA(a.left + at.x, a.top + at.y, a.right + at.x, a.bottom + at.y), groundColour, 255,
                         at);
  };
  if (b) PNTR::RenderFrame(port, f.where, b, borderStyle, borderColour, 255, 15, 0);
  if (image.IsValid() && f.ctx.Configure(image)) {
    f.ctx.Hold();
    bool column = IsVertical();
    // Holds the end of the previous item, so the loop fills just the strips that no item covers.
    // The items bring their own ground with them.
    int last = b;
    for (int i = 0; i < count; ++i) {
      ITEM& it = items[i];
      if (column) {
        AREA gap(it.area.left, last, it.area.right, it.area.top);
        fill(gap);
        // The line runs through the middle of the gap. With border 1 the first item ends at 26 and
        // a separator item starts at 34, so it is drawn at 30.
        if ((it.flags & MiSeparator) && i > 0 && gap.bottom - gap.top > 1) {
          int mid = at.y + (gap.top + gap.bottom) / 2;
          PNTR::RenderEdge(port, at.x + it.area.left + 5, mid, at.x + it.area.right - 5, mid, 1, 2, 6, -1, 255, 0, 0);
        }
        last = it.area.bottom;
      } else {
        fill(AREA(last, it.area.top, it.area.left, it.area.bottom));
        last = it.area.right;
      }
      // An item wider than the buffer image would not fit in it and is skipped.
      if (it.area.right - it.area.left > 0 && it.area.right - it.area.left <= image.width) RenderItem(f, f.ctx, i);
    }
    if (column) fill(AREA(b, last, w - b, h - b));
    else fill(AREA(last, b, w - b, h - b));
    f.ctx.Release();
    f.ctx.Free();
  }
  EndRender(f);
}

// ---- highlight, submenus, pop-up --------------------------------------------------------------

void MENU_WDGT::Choose(unsigned chosen) {
  // The focus is given up before the holder hears of the choice, so an open pop-up gets its chance
  // to close before the holder acts on the command.
  if (state & WsFocused) Unfocus(0);
  if (holder) holder->OnWidgetNotify(this, chosen, value, nullptr, WnClick);
}

int MENU_WDGT::Trigger(unsigned chosen) {
  Choose(chosen);
  return 1;
}

// Sends itself a focus-out; tells 2 when the focus went.
int MENU_WDGT::Unfocus(unsigned cause) {
  SendFocus(0, cause);
  // OnFocusOut can refuse while a submenu has the focus, so the outcome is read from the state and
  // the notice goes out just when the focus has really gone.
  if (state & WsFocused) return 0;
  Notify(WnFocusOut);
  return 1;
}

int MENU_WDGT::TakeFocus(unsigned cause) {
  SendFocus(1, cause);
  // OnFocusIn may decline, for instance when the menu is disabled, and reports that by leaving
  // WsFocused unset.
  if (!(state & WsFocused)) return 0;
  Notify(WnFocusIn);
  return 1;
}

int MENU_WDGT::SetSelected(int index, unsigned flags) {
  if (index != selected) {
    // The old item's submenu is closed before the highlight moves, while selected still leads to
    // it.
    if (selected >= 0 && selected < count && items[selected].branch && items[selected].branch->IsOpen())
      items[selected].branch->Deploy(0, 0, 0, flags);
    if (index >= 0 && index < count) {
      selected = index;
      // The masked test needs both: focus present and MsBranchingOff absent. Otherwise the
      // highlight moves without opening anything.
      if (items[index].branch && (state & (unsigned(MsBranchingOff) | WsFocused)) == WsFocused) DeployBranch(index);
    } else {
      selected = -1;
    }
    state |= WsChanged;
    update |= WuRedraw;
    if (holder) {
      // The holder gets id 0 both for a branch and for no highlight. The guide is empty when the
      // item has none.
      unsigned itemId = selected >= 0 ? items[selected].id : 0;
      VRNT guide;
      guide.SetUnits(GuideOf(selected));
      holder->OnWidgetNotify(this, itemId, guide, nullptr, WnValue);
    }
  }
  Refresh(flags);
  // Clearing with -1 counts as success. An index past the end also clears the highlight but
  // returns 0.
  return selected == index ? 1 : 0;
}

int MENU_WDGT::ShiftSelected(int step, unsigned flags) {
  if (!count) return 0;
  int next;
  // Moves one item and wraps: forward from the last, or from none, goes to item 0; backward from
  // item 0, or from none, goes to the last.
  if (step > 0) next = selected < 0 || selected + 1 >= count ? 0 : selected + 1;
  else next = selected <= 0 ? count - 1 : selected - 1;
  return SetSelected(next, flags);
}

int MENU_WDGT::DeployBranch(int index) {
  if (index < 0 || index >= count || !items[index].branch) return 0;
  ITEM& it = items[index];
  int x, y;
  if (IsVertical()) {
    x = area.right;
    // A submenu's first item starts 4 below its top when the border is 1, so raising it by 4 puts
    // that item level with the one that opened it.
    y = area.top + it.area.top - 4;
  } else {
    x = area.left + it.area.left;
    y = area.bottom;
  }
  if (!it.branch->Deploy(1, x, y, 0)) return 0;
  // Lets the submenu's OnFocusOut know that a loss of focus should be passed on to this menu.
  state |= MsBranchOpened;
  return 1;
}

int MENU_WDGT::SwitchBranching() {
  if (!(state & WsFocused) || selected < 0 || selected >= count || !items[selected].branch) return 0;
  if (!(state & MsBranchingOff)) {
    // The highlight stays while the submenu closes, and SetSelected opens none as long as this bit
    // is set. Calling again reopens the submenu and restores automatic opening.
    state |= MsBranchingOff;
    items[selected].branch->Deploy(0, 0, 0, 0);
  } else {
    state &= ~MsBranchingOff;
    DeployBranch(selected);
  }
  return 1;
}

int MENU_WDGT::Deploy(int open, int x, int y, unsigned flags) {
  if (!(holderFlags & MmPopup)) return 0;
  if (open) {
    if (IsOpen()) return 1;
    if (!holder) return 0;
    // Comes before the layout test, so items the holder changes in this call are measured before
    // the size is used.
    holder->OnWidgetUpdate(this, value, 1);
    if (update & LayoutPending) {
      PAIR size;
      Planify(size, 0);
    }
    if (width <= 0 || height <= 0) return 0;
    AREA a(x, y, x + width, y + height);
    AREA anchor = parent ? parent->area : AREA();
    // The holder can refuse, and the menu then stays closed. Its state and focus change after this
    // point.
    if (!holder->OnWidgetDeploy(this, a, anchor, PAIR(0, 0), nullptr, 9)) return 0;
    TakeArea(a);
    state |= WsDeployed | WsDeployedFocus | WsVisible;
    update |= WuRedraw;
    TakeFocus(0);
    selected = -1;
    return 1;
  }
  if (!IsOpen()) return 0;
  // Clearing the highlight closes an open submenu first, so a chain of pop-ups folds up from the
  // deepest one.
  SetSelected(-1, 0);
  // The pop-up's own focus-out leaves the satellite to this call (0x1000000)
  // and stays within the family (0x20): closing a submenu keeps its parent
  // focused.
  if (!(flags & FcHiding) && (state & WsFocused)) Unfocus(FcForward | FcHiding);
  // The bits are still set during the focus-out above; its FcHiding is what stops OnFocusOut from
  // calling Deploy a second time.
  state &= ~(WsDeployed | WsDeployedFocus | WsVisible);
  area.Clear();
  AREA none;
  if (holder) holder->OnWidgetDeploy(this, none, AREA(), PAIR(0, 0), nullptr, 2);
  return 1;
}

// ---- focus ----------------------------------------------------------------------------------

int MENU_WDGT::OnFocusIn(FCLZ_EVNT& e) {
  // A refusal also returns 1. TakeFocus finds out by testing WsFocused afterwards.
  if (!(state & WsEnabled) || (state & WsSuspended)) return 1;
  unsigned cause = e.words[4];
  if ((cause & FcTab) && (holderFlags & (WhKeepCaret | WhNoTab))) return 1;
  if ((cause & (FcClick | FcMnemonic)) && (holderFlags & WhNoClickFocus)) return 1;
  state &= ~MsBranchOpened;
  state |= WsFocused;
  update |= WuLook;
  Notify(WnMngrFocusIn);
  if (!(cause & FcSetter)) Render(AREA());
  return 1;
}

int MENU_WDGT::OnFocusOut(FCLZ_EVNT& e) {
  // While a submenu has the focus, this menu keeps its own, so the chain from the bar down stays
  // active together.
  for (int i = 0; i < count; ++i)
    if (items[i].branch && items[i].branch->IsFocused()) return 0;
  unsigned cause = e.words[4];
  if (IsOpen() && !(cause & FcHiding)) Deploy(0, 0, 0, FcHiding);
  else SetSelected(-1, 0);
  // Must be cleared before the parent is told, because the parent's OnFocusOut refuses as long as
  // one of its submenus is focused.
  state &= ~WsFocused;
  update |= WuLook;
  // Carries the loss up the chain, so leaving the deepest submenu also releases the menus above
  // it. FcForward stops this when Deploy closes a single submenu.
  if (!(cause & FcForward) && parent && (parent->state & MsBranchOpened) && parent->IsFocused()) {
    parent->SendFocus(0, cause | FcSetter | FcRedraw);
    if (!parent->IsFocused() && !(cause & FcSilent)) parent->Notify(WnFocusOut);
    parent->Refresh(WfRender);
  }
  Notify(WnMngrFocusOut);
  if (!(cause & FcSetter)) Render(AREA());
  return 1;
}

// ---- keys -----------------------------------------------------------------------------------

int MENU_WDGT::OnKeyPress(KYBD_EVNT& e) {
  if (!(state & WsEnabled)) return 0;
  unsigned key = e.keyValue & 0xFFFF, mods = e.modifiers;
  int consumed = 1;
  bool column = IsVertical();
  // Shortcuts are handled by the top menu for its whole tree. Plain typing is left out: the key
  // needs Control, Option or Command, or must be a function key or Help.
  if (!parent && ((mods & (ModControl | ModOption | ModCommand)) || IsFunctionKey(key & 0xFFFF) ||
                  (key & 0xFFFF) == KeyHelp)) {
    unsigned found = FindHack(e.combined);
    if (found) {
      Choose(found);
      Refresh(WfRender);
      return 1;
    }
  }
  // Comes after the shortcut search, so an item that uses F10 as its shortcut takes precedence
  // over this toggle.
  if (!parent && key == KeyF10 && !(mods & (ModShift | ModControl | ModOption | ModCommand))) {
    if (state & WsFocused) {
      SetSelected(-1, 0);
      Unfocus(0);
    } else {
      TakeFocus(0);
      // Must be settled before ShiftSelected, because SetSelected reads the bit to decide whether
      // the first item's submenu opens.
      if (e.aux & 1) state |= MsBranchingOff;
      else state &= ~MsBranchingOff;
      ShiftSelected(1, 0);
    }
    Refresh(WfRender);
    return 1;
  }
  if (PressedModifiers(e) & ModOption) {
    if (!IsLetter(key)) return 0;
    MENU_WDGT* where;
    int k = FindMnemonic(int(key), where);
    if (k < 0) return parent ? parent->OnKeyPress(e) : 0;
    // A command is chosen at once. A branch is focused and opened, and pressing the letter of the
    // branch already highlighted closes or reopens its submenu.
    if (where->items[k].id) {
      where->Choose(where->items[k].id);
    } else if (where->IsFocused() && where->selected == k) {
      where->SwitchBranching();
    } else {
      where->TakeFocus(FcMnemonic);
      where->state &= ~MsBranchingOff;
      where->SetSelected(k, 0);
    }
    where->Refresh(WfRender);
    return 1;
  }
  switch (key) {
    case KeyReturn:
    case KeyEnter:
      if (selected >= 0 && items[selected].id) {
        Choose(items[selected].id);
      } else if (selected >= 0 && (state & WsFocused)) {
        SwitchBranching();
      } else if (selected < 0) {
        // With nothing highlighted in a submenu, Enter acts on the branch that opened it. A top
        // menu without a highlight reports the key as not consumed.
        if (parent && parent->IsFocused()) parent->SwitchBranching();
        if (!parent) consumed = 0;
      }
      break;
    case KeyEscape:
      if (IsOpen()) Deploy(0, 0, 0, 0);
      else if (state & WsFocused) Unfocus(0);
      break;
    case KeyLeft:
      if (!column) {
        ShiftSelected(-1, 0);
      } else if (parent && !parent->IsVertical()) {
        // From a drop-down, Left moves the bar to its neighbour, and SetSelected there closes this
        // menu and opens the next one.
        parent->ShiftSelected(-1, WfRender);
      } else if (parent && (parent->state & MsBranchingOff)) {
        Deploy(0, 0, 0, 0);
      } else if (selected >= 0) {
        SetSelected(-1, 0);
      } else if (parent) {
        return parent->OnKeyPress(e);
      }
      break;
    case KeyRight:
      if (!column) {
        ShiftSelected(1, 0);
      } else if ((state & WsFocused) && selected >= 0 && items[selected].branch && !items[selected].branch->IsOpen()) {
        DeployBranch(selected);
      } else if (selected < 0 && parent && parent->IsVertical()) {
        ShiftSelected(1, 0);
      } else {
        // Climbs past all vertical menus, so Right in a deep submenu with nothing to open moves
        // the bar. A pop-up without a bar above it does nothing here.
        MENU_WDGT* bar = parent;
        while (bar && bar->IsVertical()) bar = bar->parent;
        if (bar) bar->ShiftSelected(1, WfRender);
      }
      break;
    case KeyDown:
    case KeyUp: {
      int step = key == KeyDown ? 1 : -1;
      if (column) {
        // A submenu that has just opened has no highlight, so Up and Down keep moving through the
        // parent column until the submenu is entered.
        if (selected < 0 && parent && parent->IsVertical()) parent->ShiftSelected(step, WfRender);
        else ShiftSelected(step, 0);
      } else if (key == KeyDown && (state & WsFocused) && selected >= 0 && items[selected].branch) {
        // Down on a bar enters the submenu: if already open its highlight moves on, and if closed
        // it opens with item 0 highlighted.
        MENU_WDGT* sub = items[selected].branch;
        if (sub->IsOpen()) {
          sub->ShiftSelected(1, WfRender);
        } else if (DeployBranch(selected)) {
          sub->SetSelected(0, WfRender);
        }
      }
      break;
    }
    default:
      return 0;
  }
  Refresh(WfRender);
  return consumed;
}

// ---- pointer --------------------------------------------------------------------------------

int MENU_WDGT::OnButtonPress(CRSR_EVNT& e) {
  if (!(state & WsEnabled)) return 0;
  if (!area.Contains(e.x, e.y)) {
    // A press outside climbs the chain until a menu contains the point, so an open submenu does
    // not block its parents.
    if (parent) parent->OnButtonPress(e);
    Refresh(WfRender);
    return 1;
  }
  int k = PixelToRange(PAIR(e.x - area.left, e.y - area.top));
  if (k >= 0) {
    if (k != selected) {
      // Pressing a different item turns automatic opening back on, so its submenu opens with the
      // highlight.
      state &= ~MsBranchingOff;
      SetSelected(k, 0);
    } else if ((state & WsFocused) && items[k].branch) {
      // A press on the branch already highlighted works as a toggle between closed and open.
      if (state & MsBranchingOff) {
        state &= ~MsBranchingOff;
        DeployBranch(k);
      } else {
        state |= MsBranchingOff;
        items[k].branch->Deploy(0, 0, 0, 0);
      }
    }
  }
  Refresh(WfRender);
  return 1;
}

int MENU_WDGT::OnButtonRelease(CRSR_EVNT& e) {
  if (!area.Contains(e.x, e.y)) {
    if (parent) parent->OnButtonRelease(e);
  } else {
    int k = PixelToRange(PAIR(e.x - area.left, e.y - area.top));
    // The release must fall on the highlighted item, so dragging off before letting go chooses
    // nothing. Branches have id 0 and are left to the press.
    if (k >= 0 && k == selected && items[k].id) Choose(items[k].id);
  }
  Refresh(WfRender);
  return 1;
}

int MENU_WDGT::OnCursorMove(CRSR_EVNT& e) {
  if (!(state & WsFocused) || (e.toolkitWord & 0xFF)) return 1;  // cursor already chosen
  if (area.Contains(e.x, e.y)) {
    int k = PixelToRange(PAIR(e.x - area.left, e.y - area.top));
    // Over a gap between items the previous highlight stays.
    if (k >= 0) SetSelected(k, 0);
  } else {
    // The highlight survives while its submenu is open; otherwise moving towards the submenu would
    // close it.
    if (!(selected >= 0 && items[selected].branch && items[selected].branch->IsOpen())) SetSelected(-1, 0);
    if (parent) parent->OnCursorMove(e);
  }
  Refresh(WfRender);
  return 1;
}

int MENU_WDGT::RoutePointer(CRSR_EVNT& e, unsigned kind, bool& held) {
  switch (RoutePopupPointer(kind, IsOpen(), IsOpen() && area.Contains(e.x, e.y), held)) {
    // The menu closes but reports the event as not taken, so the owner can still act on it.
    case PopupClose:
      Deploy(0, 0, 0, 0);
      return 0;
    case PopupSwallow:
      return 1;
    case PopupTake:
      if (kind == RoutedPress) OnButtonPress(e);
      else if (kind == RoutedRelease) OnButtonRelease(e);
      else OnCursorMove(e);
      return 1;
    default:
      return 0;
  }
}

int MENU_WDGT::OnCursorLeave(CRSR_EVNT&) {
  // Keeps the branch highlighted when the pointer crosses into its open submenu, as OnCursorMove
  // does.
  if (!(selected >= 0 && items[selected].branch && items[selected].branch->IsOpen())) SetSelected(-1, 0);
  if (IsOpen() && (holderFlags & MmLeaveCloses)) Deploy(0, 0, 0, 0);
  Refresh(WfRender);
  return 1;
}
