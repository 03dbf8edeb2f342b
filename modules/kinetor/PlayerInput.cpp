// Input: pointer and key events into button states, focus, hover and clip
// events.
#include <climits>

#include "Button.h"
#include "Player.h"
#include "Timeline.h"

unsigned FLSH::ActionKeyCode(unsigned key, char16_t character) {
  switch (key) {
    case HostKeyEnter: return ActionKeyEnter;
    case HostKeyTab: return ActionKeyTab;
    case HostKeyBackspace: return ActionKeyBackspace;
    case HostKeyEscape: return ActionKeyEscape;
    case HostKeyInsert: return ActionKeyInsert;
    case HostKeyHome: return ActionKeyHome;
    case HostKeyPageUp: return ActionKeyPageUp;
    case HostKeyDelete: return ActionKeyDelete;
    case HostKeyEnd: return ActionKeyEnd;
    case HostKeyPageDown: return ActionKeyPageDown;
    case HostKeyLeft: return ActionKeyLeft;
    case HostKeyRight: return ActionKeyRight;
    case HostKeyDown: return ActionKeyDown;
    case HostKeyUp: return ActionKeyUp;
    default: return character >= 32 && character <= 127 ? character : 0;
  }
}

namespace {
// The display list that holds a role, for its state switches.
SCNR* ListOf(ROLE* role) { return role ? role->list : nullptr; }

int Switch(ROLE* role, unsigned state, int held) {
  SCNR* list = ListOf(role);
  return list ? list->SwitchRoleState(role, state, held) : 0;
}

int Send(ROLE* role, unsigned event, unsigned key = 0) {
  return role && role->timeline ? role->timeline->HandleEvent(event, key) : 0;
}

// A clip other than `pressed` that waits for every press or release (its
// onMouseDown or onMouseUp, or such a clip event): it is not sent one.
TALE* Listener(const SCNR& list, const ROLE* pressed, unsigned event, int hook, int nesting = 0) {
  if (nesting > MaxNesting) return nullptr;
  for (ROLE* r = list.first; r; r = r->next) {
    TALE* t = r->timeline;
    if (!t) continue;
    if (r != pressed && (t->hooks[hook] || (t->handlers && (t->eventMask & event)))) return t;
    if (TALE* found = Listener(t->list, pressed, event, hook, nesting + 1)) return found;
  }
  return nullptr;
}
}  // namespace

int FLSH::SetFocused(ROLE* role, unsigned state, int held) {
  int result = 0;
  if (focused && focused != role) {
    result |= Switch(focused, STATE_UP, held);
    focused = nullptr;
    // The switch may have replaced a button's sprite, and the roles in it.
    if (role && !root.Holds(role)) role = nullptr;
  }
  if (!role || (role == focused && role->state == state)) return result;
  focused = role;
  result |= Switch(role, state, 0);
  if (hovered && hovered != focused) result |= SetHovered(nullptr);
  recheckHover = 0;
  return result;
}

int FLSH::SetHovered(ROLE* role) {
  int result = 0;
  if (hovered && hovered != role) {
    ROLE* was = hovered;
    // A menu button lets go when the pointer leaves it; other buttons and clips are held.
    bool menu = was->character && was->character->IsButton() && static_cast<BTTN*>(was->character)->IsOption();
    bool held = pressed && was == focused && !menu;
    result |= Switch(was, held ? STATE_OVER : STATE_UP, held);
    hovered = nullptr;
    if (role && !root.Holds(role)) role = nullptr;
  }
  if (role && role != hovered && (!pressed || role == focused)) {
    hovered = role;
    // A held button comes back down; one the press just put down stays down
    // (switching it to over would run its release actions at the press).
    if (!pressed)
      result |= Switch(role, STATE_OVER, 0);
    else if (role->state != STATE_DOWN)
      result |= Switch(role, STATE_DOWN, 1);
    if (focused && focused != hovered) result |= SetFocused(nullptr, 0, 0);
    recheckHover = 0;
  }
  if (host) host->ChangeCursor(hovered ? 1 : 0);
  return result;
}

int FLSH::UpdateFocus(unsigned kind, PAIR position, ROLE** under) {
  EXPL_RSLT search;
  search.x = position.x;
  search.y = position.y;
  // Buttons first; then clips that answer the pointer, by their placement.
  if (!root.ExploreButtons(&BTTN::TestHook, &search, EXPLORE_TOPMOST) || !search.found) {
    search.found = nullptr;
    if (!root.ExploreSprites(EVENT_MOUSE_MOVE, &search, EXPLORE_TOPMOST | EXPLORE_POINTER_CLIPS)) search.found = nullptr;
  }
  if (under) *under = search.found;
  int result = 0;
  switch (kind) {
    case FocusPress:
    case FocusRelease:
      result |= kind == FocusPress ? SetFocused(search.found, STATE_DOWN, 0) : SetFocused(search.found, STATE_OVER, 1);
      if (focused == search.found) result |= SetHovered(focused);
      break;
    case FocusMove:
      result |= SetHovered(search.found);
      break;
    default:
      break;
  }
  return result;
}

int FLSH::ShiftFocus() {
  EXPL_RSLT search;
  search.current = focused;
  search.value = focused ? 0 : 1;
  // A second walk keeps the passed mark: it wraps around to the first button.
  if (!root.ExploreButtons(&BTTN::ShiftFocusHook, &search, 0))
    root.ExploreButtons(&BTTN::ShiftFocusHook, &search, 0);
  return SetFocused(search.found, STATE_OVER, 0);
}

int FLSH::PullFocus() {
  EXPL_RSLT search;
  search.current = focused;
  root.ExploreButtons(&BTTN::PullFocusHook, &search, 0);
  if (!search.found) root.ExploreButtons(&BTTN::PullFocusHook, &search, 0);
  return SetFocused(search.found, STATE_OVER, 0);
}

int FLSH::MoveFocus(int dx, int dy) {
  EXPL_RSLT search;
  search.current = focused;
  search.direction = int16_t(dy ? dy : dx);
  search.vertical = dy != 0;
  search.value = INT_MAX;
  AREA place;
  if (focused && focused->list && focused->list->LayPlacement(focused, place)) {
    if (search.vertical) place = AREA(place.top, place.left, place.bottom, place.right);
    search.x = (place.left + place.right) / 2;
    search.y = (place.top + place.bottom) / 2;
    search.halfWidth = (place.right - place.left) / 2;
    search.halfHeight = (place.bottom - place.top) / 2;
  }
  root.ExploreButtons(&BTTN::MoveFocusHook, &search, 0);
  return search.found ? SetFocused(search.found, STATE_OVER, 0) : 0;
}

int FLSH::AssignFocus(unsigned code) {
  EXPL_RSLT search;
  search.value = code;
  if (!root.ExploreButtons(&BTTN::KeyHook, &search, 0) || !search.found) {
    // A clip with a key-press handler for the code gets the event.
    EXPL_RSLT clips;
    clips.value = code;
    if (!root.ExploreSprites(EVENT_KEY_PRESS, &clips, 0) || !clips.found || !clips.found->timeline) return 0;
    return clips.found->timeline->HandleEvent(EVENT_KEY_PRESS, code);
  }
  ROLE* found = search.found;
  int result = SetFocused(found, STATE_OVER, 0);
  if (!root.Holds(found)) return result;
  if (found->character && found->character->IsButton() && found->list)
    result |= static_cast<BTTN*>(found->character)->HandleKey(code, found->list->timeline);
  return result;
}

int FLSH::HandleEvent(const MOVIE_EVNT& event) {
  // Presses, releases and keys are the user's: their scripts may open windows.
  unsigned kind = event.base.kind;
  uint8_t user = script.userEvent;
  script.userEvent = kind == InputPress || kind == InputRelease || kind == InputKeyDown || kind == InputKeyUp;
  int result = Dispatch(event);
  script.userEvent = user;
  return result;
}

int FLSH::Dispatch(const MOVIE_EVNT& event) {
  int result = 0;
  switch (event.base.kind) {
    case InputPress:
    case InputRelease: {
      if (event.pointer.button != 1) return 0;
      bool press = event.base.kind == InputPress;
      pressed = press;
      pointer = PAIR(event.pointer.x, event.pointer.y);
      result |= UpdateFocus(press ? FocusPress : FocusRelease, pointer);
      result |= Send(focused, press ? EVENT_MOUSE_DOWN : EVENT_MOUSE_UP);
      // Only the pressed clip hears of it; the log names another that listens.
      TEXT<char> name;
      if (TALE* t = evaluator && evaluator->log ? Listener(root, focused, press ? EVENT_MOUSE_DOWN : EVENT_MOUSE_UP,
                                                            press ? HOOK_MOUSE_DOWN : HOOK_MOUSE_UP)
                                                   : nullptr;
          t && t->LayName(name, 1))
        evaluator->Log("%s: not sent to %.*s", press ? "MouseDown" : "MouseUp", int(name.count), name.data);
      break;
    }
    case InputMove:
      pointer = PAIR(event.pointer.x, event.pointer.y);
      result |= UpdateFocus(FocusMove, pointer);
      if (!(event.pointer.toolkitMark & 1)) result |= Send(hovered, EVENT_MOUSE_MOVE);
      recheckHover = 0;
      break;
    case InputKeyDown: {
      unsigned key = event.key.combined;
      unsigned code = ActionKeyCode(key, event.key.count > 0 ? event.key.characters[0] : 0);
      keyObject.data = long(code);
      if (key == HostKeyEnter && focused)
        result |= SetFocused(focused, STATE_DOWN, 0);
      else if (key == HostKeyEscape && focused)
        result |= SetFocused(nullptr, 0, 0);
      else if (key == HostKeyTab)
        result |= ShiftFocus();
      else if (key == HostKeyBackTab)
        result |= PullFocus();
      else if (key == HostKeyLeft)
        result |= MoveFocus(-1, 0);
      else if (key == HostKeyRight)
        result |= MoveFocus(1, 0);
      else if (key == HostKeyDown)
        result |= MoveFocus(0, 1);
      else if (key == HostKeyUp)
        result |= MoveFocus(0, -1);
      if (code) result |= AssignFocus(code);
      result |= Send(focused, EVENT_KEY_DOWN);
      break;
    }
    case InputKeyUp: {
      unsigned key = event.key.combined;
      keyObject.data = long(ActionKeyCode(key, event.key.count > 0 ? event.key.characters[0] : 0));
      if (key == HostKeyEnter && focused) result |= SetFocused(focused, STATE_OVER, 0);
      result |= Send(focused, EVENT_KEY_UP);
      break;
    }
    default:
      return 0;
  }
  return result != 0;
}
