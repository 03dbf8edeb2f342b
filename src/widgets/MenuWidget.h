// MENU_WDGT: the toolkit's own menu, a column of up to 24 items (pop-up or
// drop-down) or a row of items (a menu bar). Items are commands with an id,
// a label with an automatic mnemonic letter, an optional icon and shortcut
// ("hack"), or branches that own a submenu opening beside or below them.
// Choosing an item tells the holder code 32 with the item's id.
#pragma once
#include <cstdint>

#include "widgets/PopupPointer.h"
#include "widgets/Widget.h"

class ICON;

// Item flags.
enum : uint16_t { MiNoMnemonic = 0x8, MiEllipsis = 0x800, MiSeparator = 0x1000, MiBranch = 0x2000 };

// Menu configuration flags (with the holder flags of the base).
enum : uint32_t { MmVertical = 0x200, MmLeaveCloses = 0x80000, MmNoMnemonics = 0x200000, MmPopup = 0x80000000 };

// The id of the pop-up menu that pages and windows fill anew before each opening.
enum : unsigned { PopupMenuId = 1398 };

// Menu state bits.
enum : uint32_t { MsBranchOpened = 0x1000, MsBranchingOff = 0x2000000 };

class MENU_WDGT : public WDGT {
public:
  enum { ItemLimit = 24, ItemHeight = 22, LabelLimit = 50 };

  struct ITEM {
    TEXT<char16_t>* label;     // owned; shown part, then U+00A7 and the guide
    MENU_WDGT* branch;         // owned submenu
    ICON* icon;                // not owned
    TEXT<char16_t>* hackText;  // owned shortcut text
    AREA area;                 // relative to the menu's area
    uint32_t id;               // 0 for a branch item
    uint32_t hack;             // key value | modifiers << 16
    int16_t mnemonic;          // index in the label, -1 none
    int16_t shown;             // units drawn
    int16_t hackWidth;         // pixel width of the shortcut text (or the common width)
    uint16_t flags;
  };

  ITEM items[ItemLimit];
  int32_t count;
  MENU_WDGT* parent;
  int32_t width, height;
  int32_t iconColumn;
  int32_t selected;

  MENU_WDGT();
  ~MENU_WDGT() override;

  int OnFocusIn(FCLZ_EVNT& e) override;
  int OnFocusOut(FCLZ_EVNT& e) override;
  int OnKeyPress(KYBD_EVNT& e) override;
  int OnButtonPress(CRSR_EVNT& e) override;
  int OnButtonRelease(CRSR_EVNT& e) override;
  int OnCursorMove(CRSR_EVNT& e) override;
  int OnCursorLeave(CRSR_EVNT& e) override;

  int Configure(unsigned id, char16_t const* label, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  int Deploy(int open, int x, int y, unsigned flags) override;
  int Planify(PAIR& size, int width) override;
  void Distribute() override;
  void Render(AREA area) override;
  int IsValid() override;
  void Erase() override;

  // Items. A reference >= 0 is an index, -n the item whose id is n.
  // The new submenu for a branch item, the label argument for a plain one,
  // null when the menu is full (or a plain item has no label).
  void* AddOption(unsigned id, char16_t const* label, int position, ICON* icon, unsigned hack, unsigned flags);
  int RemoveOption(int item);
  int ChangeOption(int item, char16_t const* label);
  int EnableOption(int item, int on) { return Find(item) >= 0 ? 1 : 0; }
  int SignalOption(int item, int on) { return Find(item) >= 0 ? 1 : 0; }
  MENU_WDGT* FindBranch(unsigned id);
  unsigned FindHack(unsigned key);
  int LetterToRange(int character);
  static int StringizeHack(unsigned key, TEXT<char16_t>& out);
  int PixelToRange(PAIR point);
  void Free();

  // Highlight, submenus and pop-up.
  int SetSelected(int index, unsigned flags);
  int ShiftSelected(int step, unsigned flags);
  int DeployBranch(int index);
  int SwitchBranching();
  int Trigger(unsigned id);

  // For an owner that passes the pointer to its pop-up: 1 when the menu
  // took the event of the kind given, by the pop-ups' rule
  // (RoutePopupPointer; `held` keeps a press the menu took).
  enum : unsigned { RoutedPress = PopupPress, RoutedRelease = PopupRelease, RoutedMove = PopupMove };
  int RoutePointer(CRSR_EVNT& e, unsigned kind, bool& held);

  int IsVertical() const { return (holderFlags & MmVertical) != 0; }
  int IsOpen() const { return (state & WsDeployed) != 0; }
  // The guide text of an item (after U+00A7), null when none.
  char16_t const* GuideOf(int index) const;

private:
  int Find(int item) const;
  void ReleaseItem(ITEM& item);
  int MnemonicTaken(unsigned lower) const;
  // The menu up the parent chain (this one first) holding a mnemonic for the
  // letter; the index there, -1 when none.
  int FindMnemonic(int character, MENU_WDGT*& where);
  void Choose(unsigned id);
  int Unfocus(unsigned cause);
  int TakeFocus(unsigned cause);
  void RenderItem(FRAME& f, GRPH& g, int index);
  void Defaults();
};
