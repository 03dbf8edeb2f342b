// MAIN_MENU: the menu bar of the browsing window: ten menus of commands
// built once, each brought up to date just before it opens (enabled,
// checked, and the Open Recent and panel lists rebuilt). Choosing an option
// sends its id to the window as message 328.
#pragma once
#include "sys/Graphics.h"

class MAIN_LINK;
class MAIN_SUBJECT;
class XPNL;

class MAIN_MENU : public APPL_MENU {
public:
  unsigned result = 0;
  MAIN_LINK* link = nullptr;   // null: the program's

  MAIN_MENU() = default;
  ~MAIN_MENU();

  // Frees the options and submenus and gives back the bar itself.
  void Release();
  // Frees the submenus and builds the tree; the result word (0).
  unsigned Build();
  // Brings the submenu of that id up to date for the subject and panel.
  void Update(APPL_MENU* menu, unsigned id, MAIN_SUBJECT* subject, XPNL* panel, unsigned flags);
  // The submenu of an id among the menus and, below them, their submenus.
  APPL_MENU* FindMenu(unsigned id);
  // The command whose key is this combined key value (as a key press gives
  // it), or 0.
  static unsigned CommandOfKey(unsigned combined);

private:
  MAIN_LINK& Link();
};
