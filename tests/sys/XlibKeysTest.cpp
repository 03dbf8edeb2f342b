// Keyboard tables of the Xlib backend: positions, profiles, control characters.
#include <gtest/gtest.h>
#include "sys/XlibKeys.h"

namespace {

TEST(XlibKeys, EvdevCodesByPositionAndProfile) {
  struct { int evdev, pc, mac; } cases[] = {
      {30, 0x00, 0x00},  // A
      {44, 0x06, 0x06},  // Z
      {2, 0x12, 0x12},   // 1
      {28, 0x24, 0x24},  // Return
      {96, 0x4C, 0x4C},  // keypad Enter
      {14, 0x33, 0x33},  // Backspace
      {111, 0x75, 0x75}, // Delete
      {59, 0x7A, 0x7A},  // F1
      {88, 0x6F, 0x6F},  // F12
      {110, 0x72, 0x72}, // Insert: Help
      {103, 0x7E, 0x7E}, // Up
      {42, 0x38, 0x38},  // Shift
      {54, 0x38, 0x38},  // right Shift
      {56, 0x3A, 0x3A},  // Alt: option
      {29, 0x37, 0x3B},  // Control: command in pc, control in mac
      {125, 0x3B, 0x37}, // Super: control in pc, command in mac
      {127, 0x00, 0x00}, // Menu
      {0, -1, -1},
      {200, -1, -1},
  };
  for (auto& c : cases) {
    EXPECT_EQ(XlibVirtualKey(c.evdev, 0), c.pc) << c.evdev;
    EXPECT_EQ(XlibVirtualKey(c.evdev, 1), c.mac) << c.evdev;
  }
}

TEST(XlibKeys, NonPrintingKeysGiveControlCharacters) {
  struct { int key, ch; } cases[] = {{0x24, 13}, {0x4C, 3}, {0x30, 9}, {0x35, 27}, {0x33, 8}, {0x75, 127},
                                     {0x7B, 0x1C}, {0x7E, 0x1E}, {0x73, 1}, {0x77, 4}, {0x74, 11}, {0x79, 12},
                                     {0x72, 5}, {0x7A, 0x10}, {0x00, 0}, {0x3B, -1}};
  for (auto& c : cases) EXPECT_EQ(XlibKeyCharacter(c.key), c.ch) << c.key;
}

TEST(XlibKeys, ModifierProfiles) {
  const unsigned Shift = 1, Control = 4, Alt = 8, Super = 0x40, AltGr = 0x80;
  EXPECT_EQ(XlibModifierFlags(Control, 0), 0x100000u);
  EXPECT_EQ(XlibModifierFlags(Control, 1), 0x40000u);
  EXPECT_EQ(XlibModifierFlags(Super, 0), 0x40000u);
  EXPECT_EQ(XlibModifierFlags(Super, 1), 0x100000u);
  EXPECT_EQ(XlibModifierFlags(Alt, 0), 0x80000u);
  EXPECT_EQ(XlibModifierFlags(AltGr, 0), 0u);  // AltGr types, it is not option
  EXPECT_EQ(XlibModifierFlags(AltGr | Alt, 1), 0x80000u);
  EXPECT_EQ(XlibModifierFlags(Shift | 2, 0), 0x20000u);  // caps lock is not reported
  EXPECT_EQ(XlibModifierKeyFlag(0xFFE3, 0), 0x100000u);  // Control_L
  EXPECT_EQ(XlibModifierKeyFlag(0xFFEB, 0), 0x40000u);   // Super_L
  EXPECT_EQ(XlibModifierKeyFlag(0xFFE9, 0), 0x80000u);  // Alt_L
  EXPECT_EQ(XlibModifierKeyFlag(0xFE03, 0), 0u);       // ISO_Level3_Shift (AltGr)
  EXPECT_EQ(XlibModifierKeyFlag(0x61, 0), 0u);
}

}  // namespace
