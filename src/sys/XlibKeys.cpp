// Keyboard tables of the Xlib backend.
#include "sys/XlibKeys.h"

#include <X11/X.h>
#include <X11/keysym.h>

#include "sys/Events.h"

namespace {

// The system key code of a key value.
constexpr int Code(unsigned key) { return int(key & 0x7FFF); }

constexpr unsigned Shift = KeyWith(ModShift, 0), Control = KeyWith(ModControl, 0), Option = KeyWith(ModOption, 0),
                   Command = KeyWith(ModCommand, 0);

// evdev code -> virtual key code; -1 unknown. Modifier keys are set apart
// because they depend on the profile.
const short VirtualKeys[128] = {
    -1,   0x35, 0x12, 0x13, 0x14, 0x15, 0x17, 0x16, 0x1A, 0x1C,  // 0-9: -, Esc, 1-8
    0x19, 0x1D, 0x1B, 0x18, 0x33, 0x30, 0x0C, 0x0D, 0x0E, 0x0F,  // 10-19: 9 0 - = BS Tab Q W E R
    0x11, 0x10, 0x20, 0x22, 0x1F, 0x23, 0x21, 0x1E, 0x24, -2,    // 20-29: T Y U I O P [ ] Return LCtrl
    0x00, 0x01, 0x02, 0x03, 0x05, 0x04, 0x26, 0x28, 0x25, 0x29,  // 30-39: A S D F G H J K L ;
    0x27, 0x32, -3,   0x2A, 0x06, 0x07, 0x08, 0x09, 0x0B, 0x2D,  // 40-49: ' ` LShift \ Z X C V B N
    0x2E, 0x2B, 0x2F, 0x2C, -3,   0x43, -4,   0x31, 0x39, 0x7A,  // 50-59: M , . / RShift KP* LAlt Space Caps F1
    0x78, 0x63, 0x76, 0x60, 0x61, 0x62, 0x64, 0x65, 0x6D, 0x47,  // 60-69: F2-F10 NumLock
    -1,   0x59, 0x5B, 0x5C, 0x4E, 0x56, 0x57, 0x58, 0x45, 0x53,  // 70-79: ScrLk KP7 KP8 KP9 KP- KP4 KP5 KP6 KP+ KP1
    0x54, 0x55, 0x52, 0x41, -1,   -1,   0x0A, 0x67, 0x6F, -1,    // 80-89: KP2 KP3 KP0 KP. - - 102nd F11 F12
    -1,   -1,   -1,   -1,   -1,   -1,   0x4C, -2,   0x4B, -1,    // 90-99: ... KPEnter RCtrl KP/ SysRq
    -4,   -1,   0x73, 0x7E, 0x74, 0x7B, 0x7C, 0x77, 0x7D, 0x79,  // 100-109: RAlt - Home Up PgUp Left Right End Down PgDn
    0x72, 0x75, -1,   -1,   -1,   -1,   -1,   0x51, -1,   -1,    // 110-119: Insert(Help) Delete ... KP=
    -1,   -1,   -1,   -1,   -1,   -5,   -5,   0x7F,              // 120-127: LMeta RMeta Menu
};

}  // namespace

int XlibVirtualKey(int evdev, int mac) {
  if (evdev < 0 || evdev >= 128) return -1;
  switch (VirtualKeys[evdev]) {
    case -2: return mac ? 0x3B : 0x37;  // Control: control, or command in the pc profile
    case -3: return 0x38;               // Shift
    case -4: return 0x3A;               // Alt: option
    case -5: return mac ? 0x37 : 0x3B;  // Super: command, or control in the pc profile
    case 0x7F: return 0x00;             // Menu: code 0 without a character
    default: return VirtualKeys[evdev];
  }
}

int XlibKeyCharacter(int key) {
  switch (key) {
    case Code(KeyReturn): return 13;
    case Code(KeyEnter): return 3;
    case Code(KeyTab): return 9;
    case Code(KeyEscape): return 27;
    case Code(KeyDelete): return 8;
    case Code(KeyForwardDelete): return 127;
    case Code(KeyLeft): return 0x1C;
    case Code(KeyRight): return 0x1D;
    case Code(KeyUp): return 0x1E;
    case Code(KeyDown): return 0x1F;
    case Code(KeyHome): return 1;
    case Code(KeyEnd): return 4;
    case Code(KeyPageUp): return 11;
    case Code(KeyPageDown): return 12;
    case Code(KeyHelp): return 5;
    case Code(KeyF1): case Code(KeyF2): case Code(KeyF3): case Code(KeyF4): case Code(KeyF5): case Code(KeyF6):
    case Code(KeyF7): case Code(KeyF8): case Code(KeyF9): case Code(KeyF10): case Code(KeyF11): case Code(KeyF12):
      return 0x10;
    case Code(KeyCommand): case Code(KeyShift): case Code(KeyCapsLock): case Code(KeyOption): case Code(KeyControl):
    case Code(KeyNumLock):
      return -1;
    default:
      return 0;
  }
}

unsigned XlibModifierFlags(unsigned state, int mac) {
  unsigned f = 0;
  if (state & ShiftMask) f |= Shift;
  if (state & ControlMask) f |= mac ? Control : Command;
  if (state & Mod1Mask) f |= Option;  // Alt; Mod5 (AltGr) only picks characters
  if (state & Mod4Mask) f |= mac ? Command : Control;  // Super
  return f;
}

unsigned XlibModifierKeyFlag(unsigned long keysym, int mac) {
  switch (keysym) {
    case XK_Shift_L: case XK_Shift_R: return Shift;
    case XK_Control_L: case XK_Control_R: return mac ? Control : Command;
    case XK_Meta_L: case XK_Meta_R: case XK_Alt_L: case XK_Alt_R:
      return Option;
    case XK_Super_L: case XK_Super_R: return mac ? Command : Control;
    default: return 0;
  }
}
