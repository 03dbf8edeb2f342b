// The Xlib backend's application menu: a bar at the top of the screen (a
// dock window with a strut) and override-redirect pull-downs drawn with Xft.
// Shortcut labels follow the keymap profile.
#include "sys/Xlib.h"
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

// "Ctrl+Shift+Q": command and control named after the keys that give them.
void Shortcut(XLIB* x, const PMIT* item, TEXT<char>& out) {
  out.Clear();
  if (!item->key) return;
  unsigned m = item->mask;
  const char* command = x->mac ? "Super+" : "Ctrl+";
  const char* control = x->mac ? "Ctrl+" : "Super+";
  if (m & FlagControl) out.Append(control);
  if (m & FlagOption) out.Append("Alt+");
  if (m & FlagShift) out.Append("Shift+");
  if (m & FlagCommand) out.Append(command);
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
  else {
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
  if (menus.bar) {
    if (menu) XMapRaised(display, menus.bar);
    else XUnmapWindow(display, menus.bar);
    MenuDrawBar();
  }
}

void XLIB::MenuBarCreate() {
  if (!menus.font) menus.font = XftFontOpenName(display, screenNumber, "sans-10");
  XSetWindowAttributes a;
  a.event_mask = ExposureMask | ButtonPressMask;
  a.background_pixel = WhitePixel(display, screenNumber);
  int width = DisplayWidth(display, screenNumber);
  menus.bar = XCreateWindow(display, root, 0, 0, unsigned(width), BarHeight, 0, depth, InputOutput, visual,
                            CWEventMask | CWBackPixel, &a);
  menus.barHeight = BarHeight;
  Atom dock = atoms[A_NET_WM_WINDOW_TYPE_DOCK];
  XChangeProperty(display, menus.bar, atoms[A_NET_WM_WINDOW_TYPE], XA_ATOM, 32, PropModeReplace, (unsigned char*)&dock, 1);
  long strut[4] = {0, 0, BarHeight, 0};
  XChangeProperty(display, menus.bar, atoms[A_NET_WM_STRUT], XA_CARDINAL, 32, PropModeReplace, (unsigned char*)strut, 4);
  XStoreName(display, menus.bar, "Velunor menu");
  menus.draw = XftDrawCreate(display, menus.bar, visual, DefaultColormap(display, screenNumber));
}

void XLIB::MenuDrawBar() {
  if (!menus.bar || !mainMenu) return;
  int width = DisplayWidth(display, screenNumber);
  Box(this, menus.bar, 0xEEEEEE, 0, 0, width, BarHeight);
  int px = Pad;
  for (int i = 0; i < mainMenu->count && i < 32; ++i) {
    PMIT* item = mainMenu->items[i];
    TEXT<char> label;
    label.Encode(item->title.data, int(item->title.count));
    int w = TextWidth(this, label) + 2 * Pad;
    menus.titles[i][0] = px - Pad;
    menus.titles[i][1] = px - Pad + w;
    if (item->separator) continue;
    bool open = menus.open && item->submenu == menus.open;
    if (open) Box(this, menus.bar, 0x3465A4, px - Pad, 0, w, BarHeight);
    Text(this, (XftDraw*)menus.draw, open ? 0xFFFFFF : item->enabled ? 0x000000 : 0x999999, px, 15, label);
    px += w;
  }
  XFlush(display);
}

void XLIB::MenuOpen(int index) {
  MenuClose();
  if (!mainMenu || index < 0 || index >= mainMenu->count) return;
  PMIT* title = mainMenu->items[index];
  if (!title->enabled || title->separator) return;
  if (!title->submenu) {  // a command on the bar itself
    if (callbacks) callbacks->OnMenuCommand(title);
    return;
  }
  PMNU* m = title->submenu;
  if (callbacks) callbacks->OnMenuUpdate(m);
  int width = m->minWidth > 0 ? m->minWidth : 200, height = 4;
  for (int i = 0; i < m->count; ++i) {
    TEXT<char> label, keys;
    label.Encode(m->items[i]->title.data, int(m->items[i]->title.count));
    Shortcut(this, m->items[i], keys);
    int w = TextWidth(this, label) + TextWidth(this, keys) + 5 * Pad;
    if (w > width) width = w;
    height += ItemHeight(m->items[i]);
  }
  XSetWindowAttributes a;
  a.override_redirect = True;
  a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask;
  a.background_pixel = WhitePixel(display, screenNumber);
  menus.pull = XCreateWindow(display, root, index < 32 ? menus.titles[index][0] : 0, BarHeight, unsigned(width),
                             unsigned(height), 1, depth, InputOutput, visual,
                             CWOverrideRedirect | CWEventMask | CWBackPixel, &a);
  menus.open = m;
  menus.hot = -1;
  XMapRaised(display, menus.pull);
  XGrabPointer(display, menus.pull, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
               GrabModeAsync, None, None, CurrentTime);
  MenuDrawBar();
}

void XLIB::MenuClose() {
  if (!menus.pull) return;
  XUngrabPointer(display, CurrentTime);
  XDestroyWindow(display, menus.pull);
  menus.pull = 0;
  menus.open = nullptr;
  MenuDrawBar();
}

void XLIB::MenuDrawPull() {
  PMNU* m = menus.open;
  if (!menus.pull || !m) return;
  XWindowAttributes wa;
  XGetWindowAttributes(display, menus.pull, &wa);
  XftDraw* d = XftDrawCreate(display, menus.pull, visual, DefaultColormap(display, screenNumber));
  Box(this, menus.pull, 0xFAFAFA, 0, 0, wa.width, wa.height);
  int py = 2;
  for (int i = 0; i < m->count; ++i) {
    PMIT* item = m->items[i];
    int h = ItemHeight(item);
    if (item->separator) {
      Box(this, menus.pull, 0xCCCCCC, 4, py + h / 2, wa.width - 8, 1);
    } else {
      bool hot = i == menus.hot && item->enabled && !item->submenu;
      if (hot) Box(this, menus.pull, 0x3465A4, 0, py, wa.width, h);
      unsigned ink = hot ? 0xFFFFFF : item->enabled ? 0x000000 : 0x999999;
      TEXT<char> label, title, keys;
      if (item->state) label.Append("\xE2\x9C\x93 ");
      title.Encode(item->title.data, int(item->title.count));
      label.Append(title);
      if (item->submenu) label.Append(" \xE2\x96\xB8");
      Shortcut(this, item, keys);
      Text(this, d, ink, 2 * Pad, py + 14, label);
      Text(this, d, ink, wa.width - Pad - TextWidth(this, keys), py + 14, keys);
    }
    py += h;
  }
  XftDrawDestroy(d);
  XFlush(display);
}

int XLIB::MenuEvent(XEvent& e) {
  Window w = e.xany.window;
  if (!w || (w != menus.bar && w != menus.pull)) return 0;
  if (w == menus.bar) {
    if (e.type == Expose && e.xexpose.count == 0) MenuDrawBar();
    if (e.type == ButtonPress && mainMenu) {
      for (int i = 0; i < mainMenu->count && i < 32; ++i)
        if (e.xbutton.x >= menus.titles[i][0] && e.xbutton.x < menus.titles[i][1]) {
          if (menus.open && menus.open == mainMenu->items[i]->submenu) MenuClose();
          else MenuOpen(i);
          break;
        }
    }
    return 1;
  }
  PMNU* m = menus.open;
  if (!m) return 1;
  auto itemAt = [&](int px, int py) {
    XWindowAttributes wa;
    XGetWindowAttributes(display, menus.pull, &wa);
    if (px < 0 || px >= wa.width) return -1;
    int top = 2;
    for (int i = 0; i < m->count; ++i) {
      int h = ItemHeight(m->items[i]);
      if (py >= top && py < top + h) return i;
      top += h;
    }
    return -1;
  };
  switch (e.type) {
    case Expose:
      if (e.xexpose.count == 0) MenuDrawPull();
      break;
    case MotionNotify: {
      int hot = itemAt(e.xmotion.x, e.xmotion.y);
      if (hot != menus.hot) {
        menus.hot = hot;
        MenuDrawPull();
      }
      break;
    }
    case ButtonPress:
      if (itemAt(e.xbutton.x, e.xbutton.y) < 0 && e.xbutton.y_root >= BarHeight) MenuClose();  // outside
      break;
    case ButtonRelease: {
      int i = itemAt(e.xbutton.x, e.xbutton.y);
      if (i < 0) {
        if (e.xbutton.y_root >= BarHeight) MenuClose();
        break;
      }
      PMIT* item = m->items[i];
      if (!item->enabled || item->separator || item->submenu) break;
      MenuClose();
      if (callbacks) callbacks->OnMenuCommand(item);
      break;
    }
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
