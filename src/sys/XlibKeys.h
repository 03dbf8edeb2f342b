// Keyboard facts of the Xlib backend that need no display: evdev key codes
// to the virtual key codes the program uses, the characters of non-printing
// keys, and the modifier profile ("pc": Control is command and Super is
// control; "mac": Super is command, Control is control; Alt is option).
#pragma once

// Virtual key code of an evdev code (X key code - 8); -1 when unknown.
int XlibVirtualKey(int evdev, int mac);
// The control character a non-printing key gives (0 for printing keys and
// keys without one; -1 for keys that give no character at all).
int XlibKeyCharacter(int virtualKey);
// Modifier flags (0x20000 shift, 0x40000 control, 0x80000 option,
// 0x100000 command) of an X modifier state. AltGr (Mod5) is no modifier of
// its own: like Shift for capitals it only chooses the character typed, so
// AltGr+letter types while Alt+letter stays free for mnemonics.
unsigned XlibModifierFlags(unsigned state, int mac);
// The flag a modifier key's keysym stands for; 0 for other keys (AltGr too).
unsigned XlibModifierKeyFlag(unsigned long keysym, int mac);
