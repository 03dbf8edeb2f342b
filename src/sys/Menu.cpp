// The application menu.
#include <cstdlib>
#include <cstring>
#include "sys/System.h"
#include "sys/WindowListener.h"

// Builds native menus through Platform and turns their callbacks into messages for a view.
// AddOption keeps one record per item in a growing array and hangs nested APPL_MENU objects
// beneath it, so the menus form a tree that Free takes down. Find and FindBranch are the two ways
// back to a record: by position or id for plain options, by the submenu's own id for branches.
// Toolkit callbacks come back through the delegate and target pointers set here, so an APPL_MENU
// must outlive their use. System.mainMenu and System.mainMenuOwner record which menu holds the
// bar.
extern SYST System;

long APPL_MENU::LabelLength(const char16_t* text) {
  long n = 0;
  if (text)
    while (text[n] && text[n] != 0xA7) ++n;
  return n;
}

unsigned APPL_MENU::KeyToCharacter(unsigned key) {
  static const unsigned table[][2] = {
      {KeyReturn, 13},      {KeyTab, 9},          {KeyDelete, 8},       {KeyEscape, 27},
      {KeyForwardDelete, 127},
      {KeyF1, 0xF704},      {KeyF2, 0xF705},      {KeyF3, 0xF706},      {KeyF4, 0xF707},
      {KeyF5, 0xF708},      {KeyF6, 0xF709},      {KeyF7, 0xF70A},      {KeyF8, 0xF70B},
      {KeyF9, 0xF70C},      {KeyF10, 0xF70D},     {KeyF11, 0xF70E},     {KeyF12, 0xF70F},
      {KeyUp, 0xF700},      {KeyDown, 0xF701},    {KeyLeft, 0xF702},    {KeyRight, 0xF703},
      {KeyHelp, 0xF727},    {KeyHome, 0xF729},    {KeyEnd, 0xF72B},     {KeyPageUp, 0xF72C},  {KeyPageDown, 0xF72D}};
  key &= 0xFFFF;
  for (const auto& row : table)
    if (row[0] == key) return row[1];
  // A key without a row stands for itself, reduced to its low 16 bits.
  return key;
}

APPL_MENU::~APPL_MENU() { free(options); }

int APPL_MENU::Configure(unsigned i, const char16_t* title, VRNT, WNDW_LSTN* owner, unsigned) {
  if (!Platform) return 0;
  id = i;
  menu = Platform->MakeMenu(title, LabelLength(title));
  if (!menu) return 0;
  menu->delegate = this;
  if (owner) view = owner;
  if (id == 1397) {
    // A new window's bar shows at once; a window that takes the keyboard or a
    // press later brings its own back (Promote).
    Platform->SetMainMenu(menu);
    System.mainMenu = menu;
    System.mainMenuOwner = this;
  } else {
    menu->minWidth = 200;
  }
  menu->autoEnable = 0;
  return 1;
}

void APPL_MENU::Promote() {
  if (!menu || !Platform || System.mainMenuOwner == this) return;
  Platform->SetMainMenu(menu);
  System.mainMenu = menu;
  System.mainMenuOwner = this;
}

APPL_MENU* APPL_MENU::AddOption(unsigned i, const char16_t* label, int, ICON*, unsigned key, unsigned flags) {
  if (!menu) return nullptr;
  // Capacity goes 16, 32, 64. Growing may move the array, so no OPTN pointer may be kept across a
  // call that adds an option.
  if (count == capacity) {
    int more = capacity ? capacity * 2 : 16;
    OPTN* grown = static_cast<OPTN*>(realloc(options, sizeof(OPTN) * size_t(more)));
    if (!grown) return nullptr;
    options = grown;
    capacity = more;
  }
  OPTN& o = options[count++];
  // realloc leaves new records uninitialised, and Free and Find read these fields.
  o = OPTN{0, nullptr, nullptr};
  unsigned c = key ? KeyToCharacter(key & 0xFFFF) : 0;
  if (flags & 0x1000) Platform->AddSeparator(menu);
  o.item = Platform->AddItem(menu, label, LabelLength(label), char16_t(c), key ? key & 0x1E0000 : 0);
  if (o.item) {
    o.item->target = this;
    o.item->enabled = 1;
  }
  // On success the branch's id lives in the submenu while the record's id and the item's tag stay
  // 0, so Find by id misses it and OnMenuCommand sends nothing for it. If the submenu can't be
  // made, the entry falls through and becomes a plain option.
  if (flags & 0x2000) {
    APPL_MENU* sub = new APPL_MENU;
    if (sub && sub->Configure(i, label, VRNT(), nullptr, 0)) {
      sub->view = view;
      o.id = 0;
      if (o.item) {
        o.item->tag = 0;
        o.item->submenu = sub->menu;
      }
      o.submenu = sub;
      return sub;
    }
    delete sub;
  }
  o.id = i;
  if (o.item) o.item->tag = int(i);
  return nullptr;
}

// Zero and up is a position; a negative value is a negated id, so -5 finds the option with id 5.
int APPL_MENU::Find(int option) {
  if (option >= 0) return option < count ? option : -1;
  for (int i = 0; i < count; ++i)
    if (options[i].id == unsigned(-option)) return i;
  return -1;
}

void APPL_MENU::OPTN::Free() {
  if (!submenu) return;
  // Children go first, then the native menu, then the object that holds its pointer. The
  // destructor frees just the array, so nested menus depend on this call.
  submenu->Free();
  if (Platform) Platform->ReleaseMenu(submenu->menu);
  delete submenu;
  submenu = nullptr;
}

int APPL_MENU::RemoveOption(int option) {
  int i = Find(option);
  if (i < 0) return 0;
  options[i].Free();
  if (options[i].item && menu) Platform->RemoveItem(menu, options[i].item);
  // Closes the gap: removing position 1 of 4 moves 2 records, and later positions drop by one.
  memmove(options + i, options + i + 1, sizeof(OPTN) * (count - i - 1));
  --count;
  return 1;
}

int APPL_MENU::EnableOption(int option, int enable) {
  int i = Find(option);
  if (i < 0 || !options[i].item) return 0;
  options[i].item->enabled = enable ? 1 : 0;
  return 1;
}

int APPL_MENU::SignalOption(int option, int on) {
  int i = Find(option);
  if (i < 0 || !options[i].item) return 0;
  options[i].item->state = on ? 1 : 0;
  return 1;
}

APPL_MENU* APPL_MENU::FindBranch(unsigned i) {
  for (int k = 0; k < count; ++k)
    if (options[k].submenu && options[k].submenu->id == i) return options[k].submenu;
  return nullptr;
}

void APPL_MENU::Free() {
  for (int i = 0; i < count; ++i) options[i].Free();
}

void SYST_GRPH::OnMenuUpdate(PMNU* m) {
  APPL_MENU* owner = m ? (APPL_MENU*)m->delegate : nullptr;
  // Ignores a menu whose delegate no longer claims it, and one without a view to tell.
  if (!owner || owner->menu != m || !owner->view) return;
  MSSG_EVNT e;
  memset(&e, 0, sizeof e);
  e.kind = EvntMessage;
  e.code = 276;
  e.data1 = long(owner->id);
  owner->view->OnMessage(e);
}

void SYST_GRPH::OnMenuCommand(PMIT* item) {
  if (item && item->tag) {
    APPL_MENU* owner = (APPL_MENU*)item->target;
    // The focused view comes before the view that the menu was configured with.
    WNDW_LSTN* to = focusedView ? focusedView : owner ? owner->view : nullptr;
    SendMessage(to, MsgMenuCommand, item->tag, 0);
  }
  menuCommandSeen = 1;
}
