// The Xlib backend's application menu: a bar that stays just above its
// window (a tool bar window transient for it) and override-redirect
// pull-downs drawn with Xft.
// Shortcut labels follow the keymap profile.
#include "sys/Xlib.h"
#include "core/Literals.h"
#include <cstdio>
#include <cstring>

#if VELUNOR_HAVE_X11
#include <X11/Xft/Xft.h>

namespace {

const int BarHeight = 22, Row = 20, SeparatorRow = 8, Pad = 12;

XftFont* Font(XLIB* x) { return (XftFont*)x->menus.font; }

int TextWidth(XLIB* x, const TEXT<char>& utf8) {
  XGlyphInfo g;
  if (!Font(x) || !utf8.count) return 0;
  XftTextExtentsUtf8(x->display, Font(x), (const FcChar8*)utf8.data, int(utf8.count), &g);
  return g.xOff;
}

void Colour(XLIB* x, unsigned rgb, XftColor& c) {
  XRenderColor r{(unsigned short)(((rgb >> 16) & 255) * 257), (unsigned short)(((rgb >> 8) & 255) * 257),
                 (unsigned short)((rgb & 255) * 257), 0xFFFF};
  XftColorAllocValue(x->display, x->visual, DefaultColormap(x->display, x->screenNumber), &r, &c);
}

void Text(XLIB* x, XftDraw* d, unsigned rgb, int px, int baseline, const TEXT<char>& utf8) {
  if (!Font(x) || !utf8.count) return;
  XftColor c;
  Colour(x, rgb, c);
  XftDrawStringUtf8(d, &c, Font(x), px, baseline, (const FcChar8*)utf8.data, int(utf8.count));
  XftColorFree(x->display, x->visual, DefaultColormap(x->display, x->screenNumber), &c);
}

void Box(XLIB* x, Window w, unsigned rgb, int px, int py, int width, int height) {
  unsigned long pixel = ((unsigned long)((rgb >> 16) & 255) << x->redShift) |
                        ((unsigned long)((rgb >> 8) & 255) << x->greenShift) |
                        ((unsigned long)(rgb & 255) << x->blueShift);
  XSetForeground(x->display, x->gc, pixel);
  XFillRectangle(x->display, w, x->gc, px, py, unsigned(width), unsigned(height));
}

// The keys without a character of their own (as the menu's item holds them,
// and as the help key stands for Insert); 0 for the others.
int NamedKeyLiteral(char16_t k) {
  switch (k) {
    case 0xF727: return LiteralInsertKey;
    case 0xF729: return LiteralHomeKey;
    case 0xF72B: return LiteralEndKey;
    case 0xF72C: return LiteralPageUpKey;
    case 0xF72D: return LiteralPageDownKey;
    case ' ': return LiteralSpaceKey;
    default: return 0;
  }
}

// "Ctrl+Shift+Q": the modifiers named as everywhere else, then the key.
void Shortcut(const PMIT* item, TEXT<char>& out) {
  out.Clear();
  if (!item->key) return;
  TEXT<char16_t> modifiers;
  AppendShortcutModifiers(item->mask, modifiers);
  out.Encode(modifiers.data, int(modifiers.count));
  char16_t k = item->key;
  char name[16];
  if (k >= 0xF704 && k <= 0xF70F) snprintf(name, sizeof name, "F%d", k - 0xF704 + 1);
  else if (k == 13) snprintf(name, sizeof name, "Return");
  else if (k == 9) snprintf(name, sizeof name, "Tab");
  else if (k == 8) snprintf(name, sizeof name, "Backspace");
  else if (k == 27) snprintf(name, sizeof name, "Esc");
  else if (k == 127) snprintf(name, sizeof name, "Delete");
  else if (k >= 0xF700 && k <= 0xF703) snprintf(name, sizeof name, "%s", &"Up\0\0\0\0Down\0\0Left\0\0Right"[(k - 0xF700) * 6]);
  else if (k >= 'a' && k <= 'z') snprintf(name, sizeof name, "%c", char(k - 32));
  else if (int literal = NamedKeyLiteral(k)) {
    TEXT<char> named;
    named.Encode(Literals[literal], int(TEXT<char16_t>(Literals[literal]).count));
    out.Append(named);
    return;
  } else {
    TEXT<char> one;
    one.Encode(&k, 1);
    out.Append(one);
    return;
  }
  out.Append(name);
}

int ItemHeight(const PMIT* item) { return item->separator ? SeparatorRow : Row; }

}  // namespace

void XLIB::SetMainMenu(PMNU* menu) {
  PLTF::SetMainMenu(menu);
  MenuClose();
  if (menu && !menus.bar) MenuBarCreate();
  if (!menus.bar) return;
  if (!menu) {
    XUnmapWindow(display, menus.bar);
    menus.owner = 0;
    return;
  }
  // The bar belongs to the window that set it (the one with the keyboard),
  // else to the first window shown.
  PWND* owner = KeyWindow();
  for (int i = 0; i < windowCount && !owner; ++i)
    if (windows[i]->mapped && (windows[i]->style & StyleTitled)) owner = windows[i];
  MenuBarAdopt(owner, true);
  MenuDrawBar();
}

void XLIB::MenuBarCreate() {
  if (!menus.font) menus.font = XftFontOpenName(display, screenNumber, "sans-10");
  XSetWindowAttributes a;
  a.event_mask = ExposureMask | ButtonPressMask | StructureNotifyMask;
  a.background_pixel = WhitePixel(display, screenNumber);
  menus.width = DisplayWidth(display, screenNumber);
  menus.bar = XCreateWindow(display, root, 0, 0, unsigned(menus.width), BarHeight, 0, depth, InputOutput, visual,
                            CWEventMask | CWBackPixel, &a);
  menus.barHeight = BarHeight;
  // A tool bar of its window, without a title bar of its own.
  Atom type = atoms[A_NET_WM_WINDOW_TYPE_TOOLBAR];
  XChangeProperty(display, menus.bar, atoms[A_NET_WM_WINDOW_TYPE], XA_ATOM, 32, PropModeReplace, (unsigned char*)&type, 1);
  struct { unsigned long flags, functions, decorations; long input; unsigned long status; } motif = {2, 0, 0, 0, 0};
  XChangeProperty(display, menus.bar, atoms[A_MOTIF_WM_HINTS], atoms[A_MOTIF_WM_HINTS], 32, PropModeReplace,
                  (unsigned char*)&motif, 5);
  // Positions asked for are of its inside, whatever frame it gets.
  XSizeHints hints{};
  hints.flags = PWinGravity;
  hints.win_gravity = StaticGravity;
  XSetWMNormalHints(display, menus.bar, &hints);
  XStoreName(display, menus.bar, "Velunor menu");
  menus.draw = XftDrawCreate(display, menus.bar, visual, DefaultColormap(display, screenNumber));
}

namespace {

// A window's inside, and its outside: the outermost window below the root
// that holds it (a window manager's frame, or the window itself with its
// border), in root coordinates. false when the window is gone.
bool Outline(Display* d, Window root, Window w, XRectangle& inside, XRectangle& outside) {
  XWindowAttributes a;
  int x = 0, y = 0;
  Window child, top = w;
  if (!XGetWindowAttributes(d, w, &a) || !XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child)) return false;
  inside = {short(x), short(y), (unsigned short)a.width, (unsigned short)a.height};
  for (;;) {
    Window up = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, top, &up, &parent, &children, &count)) return false;
    if (children) XFree(children);
    if (!parent || parent == root) break;
    top = parent;
  }
  if (!XGetWindowAttributes(d, top, &a)) return false;
  outside = {short(a.x), short(a.y), (unsigned short)(a.width + 2 * a.border_width),
             (unsigned short)(a.height + 2 * a.border_width)};
  return true;
}

}  // namespace

void XLIB::MenuBarAdopt(PWND* w, bool replace) {
  if (!menus.bar || !mainMenu || !w || !(w->style & StyleTitled) || !w->visible) return;
  XWIN* n = (XWIN*)w->native;
  if (!n || (menus.owner && !replace)) return;
  if (menus.owner != n->id) {
    // A window manager reads whose bar it is when the bar is mapped.
    if (menus.owner) XUnmapWindow(display, menus.bar);
    menus.owner = n->id;
    XSetTransientForHint(display, menus.bar, n->id);
    menus.placed[0] = menus.placed[1] = menus.placed[2] = -1;
  }
  MenuBarFollow();
  XMapRaised(display, menus.bar);
  XFlush(display);
}

// Just above its window's outside, as wide as its inside; at the top of the
// screen when the window leaves no room above it.
void XLIB::MenuBarFollow() {
  XRectangle ownerIn, ownerOut, barIn, barOut;
  if (!menus.bar || !menus.owner || !Outline(display, root, menus.owner, ownerIn, ownerOut)) return;
  int above = 0, below = 0;  // the bar's own frame around its inside
  if (Outline(display, root, menus.bar, barIn, barOut)) {
    above = barIn.y - barOut.y;
    below = (barOut.y + barOut.height) - (barIn.y + barIn.height);
  }
  int top = ownerOut.y - below - BarHeight;
  if (top - above < 0) top = above;
  int place[3] = {ownerIn.x, top, ownerIn.width > 0 ? ownerIn.width : 1};
  if (!memcmp(place, menus.placed, sizeof place)) return;
  memcpy(menus.placed, place, sizeof place);
  menus.width = place[2];
  XMoveResizeWindow(display, menus.bar, place[0], place[1], unsigned(place[2]), BarHeight);
  MenuDrawBar();
}

void XLIB::MenuBarForget(Window gone) {
  if (!menus.bar || gone != menus.owner) return;
  menus.owner = 0;
  XDeleteProperty(display, menus.bar, XA_WM_TRANSIENT_FOR);
}

void XLIB::MenuDrawBar() {
  if (!menus.bar || !mainMenu) return;
  Box(this, menus.bar, MenuBarGround, 0, 0, menus.width, BarHeight);
  int px = Pad;
  for (int i = 0; i < mainMenu->count && i < 32; ++i) {
    PMIT* item = mainMenu->items[i];
    TEXT<char> label;
    label.Encode(item->title.data, int(item->title.count));
    int w = TextWidth(this, label) + 2 * Pad;
    menus.titles[i][0] = px - Pad;
    menus.titles[i][1] = px - Pad + w;
    if (item->separator) continue;
    bool open = menus.depth && item->submenu == menus.levels[0].menu;
    if (open) Box(this, menus.bar, MenuHotGround, px - Pad, 0, w, BarHeight);
    unsigned ink = open ? MenuHotText : item->enabled ? MenuText : MenuDisabledText;
    Text(this, (XftDraw*)menus.draw, ink, px, 15, label);
    int mnemonic = MainMenuMnemonic(i);
    if (mnemonic >= 0) {  // the letter Alt opens it with, underlined
      TEXT<char> before, letter;
      before.Encode(item->title.data, mnemonic);
      letter.Encode(item->title.data + mnemonic, 1);
      Box(this, menus.bar, ink, px + TextWidth(this, before), 17, TextWidth(this, letter), 1);
    }
    px += w;
  }
  XFlush(display);
}

// ---- pull-downs and submenus ------------------------------------------------------------

namespace {

bool Selectable(const PMIT* item) { return item->enabled && !item->separator; }

// Top of an item inside its menu's window.
int ItemTop(const PMNU* m, int index) {
  int top = 2;
  for (int i = 0; i < index && i < m->count; ++i) top += ItemHeight(m->items[i]);
  return top;
}

// The item at a point of the menu's window, -1 for none.
int ItemAt(const PMNU* m, int width, int px, int py) {
  if (px < 0 || px >= width) return -1;
  int top = 2;
  for (int i = 0; i < m->count; ++i) {
    int h = ItemHeight(m->items[i]);
    if (py >= top && py < top + h) return i;
    top += h;
  }
  return -1;
}

// The next selectable item from `from` in a direction, wrapping; -1 when none.
int NextSelectable(const PMNU* m, int from, int step) {
  if (!m->count) return -1;
  int i = from;
  for (int n = 0; n < m->count; ++n) {
    i = i < 0 ? (step > 0 ? 0 : m->count - 1) : (i + step + m->count) % m->count;
    if (Selectable(m->items[i])) return i;
  }
  return -1;
}

}  // namespace

void XLIB::MenuOpen(int index) {
  MenuClose();
  if (!mainMenu || index < 0 || index >= mainMenu->count) return;
  PMIT* title = mainMenu->items[index];
  if (!title->enabled || title->separator) return;
  if (!title->submenu) {  // a command on the bar itself
    if (callbacks) callbacks->OnMenuCommand(title);
    return;
  }
  menus.title = index;
  // Under its title wherever the window manager put the bar.
  int barX = 0, barY = 0;
  MenuBarOrigin(barX, barY);
  if (!MenuOpenLevel(title->submenu, barX + (index < 32 ? menus.titles[index][0] : 0), barY + BarHeight, -1)) return;
  XGrabPointer(display, menus.levels[0].window, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
               GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  XGrabKeyboard(display, menus.levels[0].window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  MenuDrawBar();
}

void XLIB::MenuBarOrigin(int& x, int& y) {
  x = y = 0;
  Window child;
  if (menus.bar) XTranslateCoordinates(display, menus.bar, root, 0, 0, &x, &y, &child);
}

int XLIB::OpenMainMenu(int title) {
  if (!menus.bar || !mainMenu) return 0;
  MenuOpen(title);
  if (!menus.depth) return 0;
  menus.levels[0].hot = NextSelectable(menus.levels[0].menu, -1, 1);
  MenuDrawLevel(0);
  return 1;
}

// Opens a menu window as the next level at (left, top); a submenu is given the
// left edge of its parent (beside) so that it can open on that side when the
// screen has no room on the right. 1 when it opened.
int XLIB::MenuOpenLevel(PMNU* m, int left, int top, int beside) {
  if (!m || menus.depth >= MENUS::LevelLimit) return 0;
  if (callbacks) callbacks->OnMenuUpdate(m);
  int width = m->minWidth > 0 ? m->minWidth : 200, height = 4;
  for (int i = 0; i < m->count; ++i) {
    TEXT<char> label, keys;
    label.Encode(m->items[i]->title.data, int(m->items[i]->title.count));
    Shortcut(m->items[i], keys);
    int w = TextWidth(this, label) + TextWidth(this, keys) + 5 * Pad;
    if (w > width) width = w;
    height += ItemHeight(m->items[i]);
  }
  int screenWidth = DisplayWidth(display, screenNumber), screenHeight = DisplayHeight(display, screenNumber);
  if (beside >= 0 && left + width > screenWidth && beside - width >= 0) left = beside - width;
  if (top + height > screenHeight) top = screenHeight - height > 0 ? screenHeight - height : 0;
  XSetWindowAttributes a;
  a.override_redirect = True;
  a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask | KeyReleaseMask;
  a.background_pixel = WhitePixel(display, screenNumber);
  Window w = XCreateWindow(display, root, left, top, unsigned(width), unsigned(height), 1, depth, InputOutput, visual,
                           CWOverrideRedirect | CWEventMask | CWBackPixel, &a);
  if (!w) return 0;
  MENUS::LEVEL& l = menus.levels[menus.depth++];
  l.window = w;
  l.menu = m;
  l.hot = -1;
  l.left = left;
  l.top = top;
  l.width = width;
  l.height = height;
  XMapRaised(display, w);
  XFlush(display);
  return 1;
}

// Closes the levels above the first `keep`.
void XLIB::MenuCloseLevels(int keep) {
  if (keep < 0) keep = 0;
  while (menus.depth > keep) {
    MENUS::LEVEL& l = menus.levels[--menus.depth];
    XDestroyWindow(display, l.window);
    memset(&l, 0, sizeof l);
  }
  if (menus.depth) MenuDrawLevel(menus.depth - 1);
  XFlush(display);
}

// Opens the submenu of an item beside it, closing any other submenu of that
// level; with select the submenu's first item is highlighted. 1 when open.
int XLIB::MenuOpenBranch(int level, int item, int select) {
  if (level < 0 || level >= menus.depth) return 0;
  MENUS::LEVEL& l = menus.levels[level];
  if (item < 0 || item >= l.menu->count) return 0;
  PMIT* it = l.menu->items[item];
  if (!Selectable(it) || !it->submenu) return 0;
  bool shown = menus.depth == level + 2 && menus.levels[level + 1].menu == it->submenu;
  if (shown && l.hot == item && (!select || menus.levels[level + 1].hot >= 0)) return 1;  // nothing changes
  l.hot = item;
  if (menus.depth > level + 1 && menus.levels[level + 1].menu == it->submenu) {
    MenuCloseLevels(level + 2);  // already open: keep it
  } else {
    MenuCloseLevels(level + 1);
    if (!MenuOpenLevel(it->submenu, l.left + l.width + 1, l.top + ItemTop(l.menu, item) - 2, l.left)) return 0;
  }
  MENUS::LEVEL& sub = menus.levels[level + 1];
  if (select && sub.hot < 0) sub.hot = NextSelectable(sub.menu, -1, 1);
  MenuDrawLevel(level);
  MenuDrawLevel(level + 1);
  return 1;
}

void XLIB::MenuClose() {
  if (!menus.depth) return;
  XUngrabPointer(display, CurrentTime);
  XUngrabKeyboard(display, CurrentTime);
  MenuCloseLevels(0);
  MenuDrawBar();
}

void XLIB::MenuDrawLevel(int level) {
  if (level < 0 || level >= menus.depth) return;
  MENUS::LEVEL& l = menus.levels[level];
  PMNU* m = l.menu;
  XftDraw* d = XftDrawCreate(display, l.window, visual, DefaultColormap(display, screenNumber));
  Box(this, l.window, MenuGround, 0, 0, l.width, l.height);
  int py = 2;
  for (int i = 0; i < m->count; ++i) {
    PMIT* item = m->items[i];
    int h = ItemHeight(item);
    if (item->separator) {
      Box(this, l.window, MenuSeparator, 4, py + h / 2, l.width - 8, 1);
    } else {
      bool hot = i == l.hot && item->enabled;
      if (hot) Box(this, l.window, MenuHotGround, 0, py, l.width, h);
      unsigned ink = hot ? MenuHotText : item->enabled ? MenuText : MenuDisabledText;
      TEXT<char> label, title, keys;
      if (item->state) label.Append("\xE2\x9C\x93 ");
      title.Encode(item->title.data, int(item->title.count));
      label.Append(title);
      if (item->submenu) Text(this, d, ink, l.width - Pad - 6, py + 14, TEXT<char>("\xE2\x96\xB8"));
      Shortcut(item, keys);
      Text(this, d, ink, 2 * Pad, py + 14, label);
      if (!item->submenu) Text(this, d, ink, l.width - Pad - TextWidth(this, keys), py + 14, keys);
    }
    py += h;
  }
  if (d) XftDrawDestroy(d);
  XFlush(display);
}

// Pointer events while a pull-down is open. The pointer is grabbed by the
// first level, so a point is found by its screen position; an event sent to
// a menu window itself is taken at its own position.
void XLIB::MenuPointer(XEvent& e) {
  int px = e.type == MotionNotify ? e.xmotion.x : e.xbutton.x;
  int py = e.type == MotionNotify ? e.xmotion.y : e.xbutton.y;
  int rx = e.type == MotionNotify ? e.xmotion.x_root : e.xbutton.x_root;
  int ry = e.type == MotionNotify ? e.xmotion.y_root : e.xbutton.y_root;
  int level = -1;
  for (int i = 0; i < menus.depth; ++i)
    if (menus.levels[i].window == e.xany.window && px >= 0 && px < menus.levels[i].width && py >= 0 &&
        py < menus.levels[i].height)
      level = i;
  for (int i = menus.depth - 1; i >= 0 && level < 0; --i) {
    const MENUS::LEVEL& l = menus.levels[i];
    if (rx >= l.left && rx < l.left + l.width && ry >= l.top && ry < l.top + l.height) {
      level = i;
      px = rx - l.left;
      py = ry - l.top;
    }
  }
  if (level < 0) {
    int barX = 0, barY = 0;
    MenuBarOrigin(barX, barY);
    rx -= barX;
    ry -= barY;
    if (ry >= 0 && ry < BarHeight && mainMenu) {  // over the bar: another title's pull-down
      int title = -1;
      for (int i = 0; i < mainMenu->count && i < 32; ++i)
        if (rx >= menus.titles[i][0] && rx < menus.titles[i][1]) title = i;
      if (e.type == ButtonPress && title == menus.title) MenuClose();
      else if (title >= 0 && title != menus.title && e.type != ButtonRelease) MenuOpen(title);
    } else if (e.type == ButtonPress) {
      MenuClose();  // outside every menu
    }
    return;
  }
  MENUS::LEVEL& l = menus.levels[level];
  int item = ItemAt(l.menu, l.width, px, py);
  PMIT* it = item >= 0 ? l.menu->items[item] : nullptr;
  if (e.type == MotionNotify) {
    if (it && it->submenu && Selectable(it)) {
      MenuOpenBranch(level, item, 0);
    } else {
      if (it) MenuCloseLevels(level + 1);  // a sibling: its submenu goes
      if (item != l.hot && (it || menus.depth == level + 1)) {
        l.hot = item;
        MenuDrawLevel(level);
      }
    }
    return;
  }
  if (!it || !Selectable(it)) return;
  if (it->submenu) {
    if (e.type == ButtonPress) MenuOpenBranch(level, item, 0);
    return;
  }
  if (e.type == ButtonRelease) {
    MenuClose();
    if (callbacks) callbacks->OnMenuCommand(it);
  }
}

// Keys while a pull-down is open; they act on the innermost open level.
void XLIB::MenuKey(XKeyEvent& k) {
  if (!menus.depth) return;
  int level = menus.depth - 1;
  MENUS::LEVEL& l = menus.levels[level];
  PMIT* hot = l.hot >= 0 && l.hot < l.menu->count ? l.menu->items[l.hot] : nullptr;
  // Along the bar to a neighbouring pull-down, starting on its first item.
  auto along = [&](int step) {
    if (mainMenu && mainMenu->count >= 2) OpenMainMenu((menus.title + step + mainMenu->count) % mainMenu->count);
  };
  switch (XLookupKeysym(&k, 0)) {
    case XK_Down:
    case XK_KP_Down:
    case XK_Up:
    case XK_KP_Up: {
      KeySym s = XLookupKeysym(&k, 0);
      int next = NextSelectable(l.menu, l.hot, s == XK_Down || s == XK_KP_Down ? 1 : -1);
      if (next >= 0 && next != l.hot) {
        l.hot = next;
        MenuDrawLevel(level);
      }
      return;
    }
    case XK_Right:
    case XK_KP_Right:
      if (hot && hot->submenu && Selectable(hot)) MenuOpenBranch(level, l.hot, 1);
      else along(1);
      break;
    case XK_Left:
    case XK_KP_Left:
      if (level > 0) MenuCloseLevels(level);
      else along(-1);
      break;
    case XK_Escape:
      if (level > 0) MenuCloseLevels(level);
      else MenuClose();
      break;
    case XK_Return:
    case XK_KP_Enter:
    case XK_space:
      if (!hot || !Selectable(hot)) break;
      if (hot->submenu) {
        MenuOpenBranch(level, l.hot, 1);
      } else {
        MenuClose();
        if (callbacks) callbacks->OnMenuCommand(hot);
      }
      break;
    default:
      break;
  }
}

int XLIB::MenuEvent(XEvent& e) {
  Window w = e.xany.window;
  if (!w) return 0;
  // An open pull-down has the keyboard: keys that reach another window (its
  // grab refused while another client held the keyboard) are the menu's too.
  if (menus.depth && (e.type == KeyPress || e.type == KeyRelease)) w = menus.levels[menus.depth - 1].window;
  if (w == menus.bar) {
    if (e.type == Expose && e.xexpose.count == 0) MenuDrawBar();
    if (e.type == MapNotify) MenuBarFollow();  // framed now: its frame goes above the window
    if (e.type == ButtonPress && mainMenu) {
      for (int i = 0; i < mainMenu->count && i < 32; ++i)
        if (e.xbutton.x >= menus.titles[i][0] && e.xbutton.x < menus.titles[i][1]) {
          if (menus.depth && menus.title == i) MenuClose();
          else MenuOpen(i);
          break;
        }
    }
    return 1;
  }
  int level = -1;
  for (int i = 0; i < menus.depth; ++i)
    if (menus.levels[i].window == w) level = i;
  if (level < 0) return 0;
  switch (e.type) {
    case Expose:
      if (e.xexpose.count == 0) MenuDrawLevel(level);
      break;
    case MotionNotify:
    case ButtonPress:
    case ButtonRelease:
      MenuPointer(e);
      break;
    case KeyPress:
      MenuKey(e.xkey);
      break;
    case KeyRelease:  // a key let go while the pull-down has the keyboard
      keysDown[(e.xkey.keycode >> 3) & 31] &= (unsigned char)~(1u << (e.xkey.keycode & 7));
      break;
    default:
      break;
  }
  return 1;
}

void XLIB::MenuFree() {
  MenuClose();
  if (menus.draw) XftDrawDestroy((XftDraw*)menus.draw);
  if (menus.font) XftFontClose(display, (XftFont*)menus.font);
  if (menus.bar) XDestroyWindow(display, menus.bar);
  memset(&menus, 0, sizeof menus);
}

#endif
