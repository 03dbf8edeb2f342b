// A page's keyboard focus and keys: moving the focus with its hooks, the
// focus of the page's window, key hooks, keys passed to frame pages and
// form widgets, and the page's own key bindings (Return, Tab, scrolling,
// Escape); keys the page does not use go to its view.
#include "composer/Composer.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "style/ElementConfigure.h"
#include "html/HtmlElement.h"
#include "style/StyleManager.h"
#include "sys/System.h"
#include "widgets/MenuWidget.h"
#include "widgets/Widget.h"

namespace {

enum : unsigned {
  HookBlur = 2,
  HookClick = 4,
  HookFocus = 18,
  HookFocusIn = 19,
  HookFocusOut = 20,
  HookKeyPress = 23,
  HookVisibility = 55,
};
// ButtonsHeld is tested against an event's modifiers. SaveStructureKey and MenuKey are compared
// with its combined value, not with keyValue.
enum : unsigned { ButtonsHeld = 0x700, CancelledHook = 16, SaveStructureKey = 0x68076, MenuKey = 0x6806D };
enum : unsigned { MsgFrameEscape = 266, UnusedKeyFlags = 0x10000000, ScrollFlags = 0x4000, IntoView = 0x4580 };
enum : uint16_t { PointerLinkArmed = 32, PointerTextPressed = 34 };
constexpr int ArrowStep = 5;

// Mode bits 4 and 8 each add 16 to the hook's base flags: mode 4 with base 2 gives 18, mode 0
// leaves 2.
unsigned FocusHookFlags(unsigned flags, unsigned base) { return (flags & (4 | 8)) ? base | 16 : base; }

// The bit is read from layoutWord, not state: in state it says that the element has the focus now,
// here it makes a focus change redraw the element even without STYL_ELEMENT_FOCUS_VISIBLE.
bool HasRules(const HTML_ELMT* e) { return (e->layoutWord & STYL_ELEMENT_FOCUSED) != 0; }

// A single-line text field: Return in it submits its form.
bool IsTextField(HTML_ELMT* e) {
  if (!e || e->tag != HTML_TAG_INPUT) return false;
  // An input with a missing or empty type counts as a text field.
  ATOM* type = ElementAttribute(e, u"type");
  if (!type || !type->item.count) return true;
  static const char16_t* const kinds[] = {u"text", u"search", u"email", u"url", u"tel", u"password", u"number"};
  for (const char16_t* k : kinds) {
    const char16_t* t = type->item.data;
    // The names are lower case, so setting bit 0x20 folds ASCII capitals: "TEXT" matches "text".
    // The length check then refuses longer words: "texture" stops at i = 4 with a count of 7.
    long i = 0;
    while (k[i] && t[i] && (t[i] | 0x20) == k[i]) ++i;
    if (!k[i] && i == type->item.count) return true;
  }
  return false;
}

}  // namespace

// The order is focus-out on the old element, focus-in on the new, the change of focus, blur, then
// focus. Each hook may itself move the focus, so the member is compared again after them. A null
// element only takes the focus away.
void PAGE::FocalizeElement(HTML_ELMT* element, unsigned mode) {
  // Focus asked for by script climbs to the nearest element that can take it; if no ancestor
  // qualifies, the element given is kept.
  if (element && (mode & FocusByScript))
    for (HTML_ELMT* e = element; e; e = e->LayStemElement())
      if (e->elementFlags & (HTML_ELMT_FOCUSABLE | HTML_ELMT_CONTROL | HTML_ELMT_LINK)) {
        element = e;
        break;
      }
  HTML_ELMT* old = focus;
  HTML_CMPS* cmps = Composer();
  if (old && old != element) {
    if (old->HasHooking(HookFocusOut, 0)) ExecuteHook(HookFocusOut, old, element, FocusHookFlags(mode, 0));
    if (activeOwner == old) ReleaseActiveWidget();
  }
  if (element && element != old && !(element->state & STYL_ELEMENT_FOCUSED)) {
    if (element->HasHooking(HookFocusIn, 0)) ExecuteHook(HookFocusIn, element, old, FocusHookFlags(mode, 0));
    // A control's widget takes the widget focus while the page's window has it.
    WDGT* w = (element->elementFlags & HTML_ELMT_CONTROL) ? element->widget : nullptr;
    if (w && w != activeWidget) {
      ReleaseActiveWidget();
      // FocusWithoutWidget records the widget without calling SetFocused. Otherwise the window
      // must have the focus and the widget must accept it; if not, no widget is active, since the
      // last one was released above.
      if ((mode & FocusWithoutWidget) || ((flags & FocusedWindow) && w->SetFocused(1, FcSilent))) {
        activeWidget = w;
        activeOwner = element;
      }
    }
    if (cmps) cmps->MakeDrawable(element);
  }
  // A hook that moved the focus keeps its choice.
  if (focus == old) focus = element;
  // If a hook gave the focus back to the old element, it gets no blur and keeps its state. The
  // blur hook is told of the actual focus, which may not be the element asked for.
  if (old && old != focus) {
    if (old->HasHooking(HookBlur, 0)) ExecuteHook(HookBlur, old, focus, FocusHookFlags(mode, 2));
    // Read before the bits are cleared, or an element shown as focused would not be drawn again
    // without its mark.
    const bool shown = (old->state & STYL_ELEMENT_FOCUS_VISIBLE) || HasRules(old);
    old->state &= ~unsigned(STYL_ELEMENT_FOCUSED | STYL_ELEMENT_FOCUS_VISIBLE);
    if (shown && cmps) cmps->Design(old, 1);
  }
  if (!element || focus != element) return;
  // STYL_ELEMENT_FOCUSED is set only at the end, so focusing the same element again does not fire
  // this hook twice.
  if (!(element->state & STYL_ELEMENT_FOCUSED) && element->HasHooking(HookFocus, 0)) {
    ExecuteHook(HookFocus, element, old, FocusHookFlags(mode, 2));
    if (focus != element) return;
  }
  // Any link the pointer had found is dropped first. If the element resolves to a link, the armed
  // mode lets a later Return in OnKeyPress follow it.
  if (mode & FocusByKeyboard) {
    linkElement = nullptr;
    linkAddress = linkTarget = nullptr;
    pointerMode = 0;
    element->state |= STYL_ELEMENT_FOCUS_VISIBLE;
    element->redraw |= HTML_REDRAW_RESTYLE;
    if (ResolveHyperlink(element, PAIR(0, 0))) pointerMode = PointerLinkArmed;
  }
  if ((mode & (2 | FocusByKeyboard)) && cmps) cmps->SetViewport(element, IntoView);
  // Set before Design, so that the element is styled again with its new state.
  element->state |= STYL_ELEMENT_FOCUSED;
  if (((element->state & STYL_ELEMENT_FOCUS_VISIBLE) || HasRules(element)) && cmps) cmps->Design(element, 1);
}

// The record is emptied before the widget is told, so a call that comes back here finds nothing
// left to release.
void PAGE::ReleaseActiveWidget() {
  WDGT* w = activeWidget;
  activeWidget = nullptr;
  activeOwner = nullptr;
  if (w && w->IsFocused()) w->SetFocused(0, FcSilent);
}

int PAGE::OnFocusIn(FCLZ_EVNT&) {
  if (!(flags & FocusedWindow)) {
    SetFlags(FocusedWindow);
    FireBodyHook(HookVisibility);
  }
  if (traffic.first) HandleTraffic(0);
  CheckState();
  return 1;
}

int PAGE::OnFocusOut(FCLZ_EVNT&) {
  if (flags & FocusedWindow) {
    FireBodyHook(HookVisibility);
    FocalizeElement(nullptr, 0x800);
    // FocalizeElement releases the widget only when its owner had the focus; this covers a widget
    // left active otherwise.
    ReleaseActiveWidget();
    pointerMode = 0;
    ClearFlags(FocusedWindow | PointerInside);
  }
  CheckState();
  return 1;
}

void PAGE::ScrollBy(int x, int y, bool absolute) {
  HTML_CMPS* cmps = Composer();
  if (!cmps) return;
  if (absolute) cmps->SetViewport(x, y, ScrollFlags);
  else cmps->SetViewport(cmps->scrollX + x, cmps->scrollY + y, ScrollFlags);
}

// A key is offered in turn to the open menu, the hooks, a focused frame page, the active widget
// and the page's own bindings. The key members are stored first, so they already describe this key
// when the hooks run. A negative hook result cancels the key.
int PAGE::OnKeyPress(KYBD_EVNT& event) {
  keyCode = uint16_t(event.keyValue);
  keyCharacter = event.count > 0 ? event.characters[0] : 0;
  keyModifiers = event.modifiers;
  if (event.modifiers & ButtonsHeld) return 0;
  // The menu is kept once made; only while open does it take the keys.
  // What the menu or a field changed is painted now, not at the next
  // pointer event.
  if (menu && menu->IsOpen()) {
    int taken = menu->OnKeyPress(event);
    CheckState();
    return taken;
  }
  HTML_ELMT* hookTarget = focus ? focus : (tree.root ? tree.LayBasicNode(HTML_TAG_BODY) : nullptr);
  if (hookTarget) {
    if (hookTarget->HasHooking(PAGE_HOOK_KEY_DOWN, 0) &&
        ExecuteHook(PAGE_HOOK_KEY_DOWN, hookTarget, nullptr, CancelledHook) < 0)
      return 0;
    if (hookTarget->HasHooking(HookKeyPress, 0) && ExecuteHook(HookKeyPress, hookTarget, nullptr, CancelledHook) < 0)
      return 0;
  }
  // The focus is read anew, since a hook above may have moved it.
  if (PAGE* inner = ShownSubpage(focus)) return inner->OnKeyPress(event);
  if (activeWidget && activeWidget->OnKeyPress(event)) {
    // The field draws itself when the page paints it, here and now.
    if (HTML_CMPS* cmps = activeOwner ? Composer() : nullptr) cmps->MakeDrawable(activeOwner);
    CheckState();
    return 1;
  }
  const unsigned key = event.keyValue;
  if ((key == KeyReturn || key == KeyEnter) && focus) {
    // Kept in a local because the click hook may move the focus. A Return that none of these cases
    // uses ends in the switch's default and goes to the view.
    HTML_ELMT* f = focus;
    if (f->HasHooking(HookClick, HTML_HOOK_OWN_DOCUMENT) && ExecuteHook(HookClick, f, nullptr, 18) < 0) {
      pointerMode = 0;
      return 1;
    }
    if (pointerMode == PointerLinkArmed) {
      TakeHyperlink(f, PAIR(0, 0), event.modifiers);
      pointerMode = 0;
      return 0;
    }
    if (f->elementFlags & HTML_ELMT_SUMMARY) {
      ToggleDetails(f->LayStemElement(), ToggleOpen);
      return 1;
    }
    if (IsTextField(f)) {
      SubmitForm(f, FollowByUser | FollowScriptSubmit);
      CheckState();
      return 1;
    }
  }
  if (key == KeyTab) {
    Tabulate((event.modifiers & ModShift) ? -1 : 1);
    CheckState();
    return 1;
  }
  HTML_CMPS* cmps = Composer();
  if (event.combined == SaveStructureKey) {
    ShowStructure(PageSettings.structureEditor.count ? PageSettings.structureEditor.data : nullptr);
    CheckState();
    return 1;
  }
  if (event.combined == MenuKey) {
    OpenFlyMenu(focus, -1, -1, 0);
    CheckState();
    return 1;
  }
  switch (key) {
    case KeyEscape:
      // One press does only the first that applies: end a text press, drop the focus, or notify
      // the host of a frame page. Selection and caret are cleared in each case.
      if (pointerMode == PointerTextPressed) pointerMode = 0;
      else if (focus) FocalizeElement(nullptr, 0);
      else if (depth > 0 && LayHost() && LayHost() != this) LayHost()->PostMessage(MsgFrameEscape, 0, 0, 0);
      if (cmps) cmps->ClearSelection(), cmps->ClearCaret();
      break;
    case KeyF3:
      RunCommand(CmdFindNext);
      break;
    case KeyDelete:
      // Only text the page lets its reader edit.
      if (cmps && EditsText()) {
        // Without a selection the caret first steps left, then the character there is removed; if
        // it cannot move, nothing is deleted.
        if (cmps->HasSelection()) cmps->RemoveSelection();
        else if (cmps->ChangePosition(unsigned(KeyLeft), 0)) cmps->RemoveCharacter();
      }
      break;
    case KeyForwardDelete:
      if (cmps && EditsText()) {
        if (cmps->HasSelection()) cmps->RemoveSelection();
        else if (cmps->caretPlot && cmps->caretOffset >= 0) cmps->RemoveCharacter();
      }
      break;
    case KeyHome: ScrollBy(0, 0, true); break;
    case KeyEnd: {
      // Content 1000 high in a view of 600 scrolls to 400; content shorter than the view gives 0.
      int bottom = cmps ? cmps->contentHeight - cmps->viewHeight : 0;
      ScrollBy(0, bottom > 0 ? bottom : 0, true);
      break;
    }
    case KeyPageUp: ScrollBy(0, cmps ? -cmps->viewHeight : 0, false); break;
    case KeyPageDown: ScrollBy(0, cmps ? cmps->viewHeight : 0, false); break;
    case KeyLeft:
    case KeyRight:
    case KeyDown:
    case KeyUp:
      if (cmps && cmps->caretPlot && cmps->caretOffset >= 0)
        cmps->ChangePosition(unsigned(key), (event.modifiers & ModShift) ? 1 : 0);
      else
        ScrollBy(key == KeyLeft ? -ArrowStep : key == KeyRight ? ArrowStep : 0,
                 key == KeyUp ? -ArrowStep : key == KeyDown ? ArrowStep : 0, false);
      break;
    case 0: break;
    default:
      // A question mark is sent as its character code, whatever keys and modifiers typed it; other
      // keys go as their combined value.
      if (layer) layer->PostMessage(ViewUnusedKey, keyCharacter == '?' ? 63 : long(event.combined), UnusedKeyFlags);
      break;
  }
  CheckState();
  return 1;
}

int PAGE::OnKeyRelease(KYBD_EVNT& event) {
  keyCode = uint16_t(event.keyValue);
  keyCharacter = event.count > 0 ? event.characters[0] : 0;
  keyModifiers = event.modifiers;
  HTML_ELMT* hookTarget = focus ? focus : (tree.root ? tree.LayBasicNode(HTML_TAG_BODY) : nullptr);
  if (hookTarget) {
    // Unlike a press, a release goes to the frame page without running this page's hook.
    if (PAGE* inner = ShownSubpage(focus)) return inner->OnKeyRelease(event);
    if (hookTarget->HasHooking(PAGE_HOOK_KEY_UP, 0)) ExecuteHook(PAGE_HOOK_KEY_UP, hookTarget, nullptr, CancelledHook);
  }
  CheckState();
  return 1;
}
