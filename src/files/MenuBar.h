// MENU: the application menu bar of the file manager (File Manager, Edit,
// View, Find, Insert, Tools). Its commands reach the window as message 328; the
// window enables the options that depend on its state when a menu is about
// to open (message 276).
#pragma once
#include "sys/Graphics.h"

class WNDW_LSTN;

// Ids of the bar and its menus.
enum : unsigned {
  MenuBarId = 1397,
  MenuManager = 1336,
  MenuEdit = 1027,
  MenuView = 1338,
  MenuFind = 1052,
  MenuInsert = 1028,
  MenuTools = 1339,
};

// Option flags of APPL_MENU::AddOption.
enum : unsigned { AmSeparator = 0x1000, AmBranch = 0x2000 };

class MENU : public APPL_MENU {
public:
  MENU() = default;
  ~MENU();

  // Makes the bar for the view (the window told the commands); 1 when it
  // holds options.
  int Configure(WNDW_LSTN* view, const char16_t* caption);
  int Build();
  // Enables the options of one menu: Edit's "View Clipboard" and "Paste"
  // with a filled path clipboard, Find's "Last Results" with results.
  static void Update(APPL_MENU* menu, unsigned id, bool clipboard, bool results, unsigned flags);
};

class VIEW;
struct PAIR;

// Seam a later layer fills: fetches the support page at the address with a
// one-off navigator and opens it in an editor window placed at point; 1 on
// success. Until then the window shows the "no network" notice.
int OpenSupportPage(const char16_t* address, VIEW* view, PAIR point) __attribute__((weak));
