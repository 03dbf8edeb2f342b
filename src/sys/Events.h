// The event records the window system hands to views and widgets, and the
// event-listener interface every view and widget implements.
#pragma once
#include <cstdint>
#include "core/Geometry.h"

struct PWND;

enum : unsigned short {
  EvntPress = 1, EvntRelease = 2, EvntMove = 5, EvntEnter = 8, EvntLeave = 9, EvntKeyPress = 10,
  EvntKeyRelease = 11, EvntMessage = 15, EvntShow = 100, EvntPlace = 101, EvntSize = 102,
  EvntStack = 103, EvntExpose = 104, EvntFocusIn = 105, EvntFocusOut = 106
};

// Message codes (the code of an EvntMessage record).
enum : unsigned {
  MsgRealizeView = 256,     // data1: the window-map serial of a view opened off the main thread
  MsgEndLoop = 257,         // a view closing while its loop runs
  MsgFullScreen = 258,
  MsgMinimise = 259,
  MsgReconfigure = 260,
  MsgOpenSatellite = 261,   // data1: the satellite's key
  MsgCloseSatellite = 262,
  MsgHelpTimer = 263,       // data1: the help widget
  MsgSatelliteRepaint = 264,
  MsgSatelliteClosed = 265,
  MsgShowView = 266,        // a view shown from another thread, to itself; data1: the show flags
  MsgShowLiteral = 269,     // data1: an interface literal to show as a notice
  MsgIdle = 270,
  MsgMenuOpening = 276,     // delivered at once; data1: the menu id
  MsgRepaint = 279,
  MsgSetViewport = 290,
  MsgDeferredUpdate = 297,  // data1: update flags
  MsgFocusHandOver = 312,
  MsgClipboardTaken = 313,  // to the previous clipboard owner
  MsgPasteText = 314,
  MsgClipboardReset = 315,  // to the previous clipboard owner
  MsgDragOver = 316,
  MsgDragLeave = 317,
  MsgDrop = 318,
  MsgDragEnded = 319,       // to the dragging widget; data1: the operation done
  MsgFolderOperation = 321,
  MsgDeviceChanged = 322,
  MsgFolderChanged = 323,
  MsgMenuCommand = 328,     // data1: the option id
};

// Flags of a posted message's second data word.
// MsgSenderMark has no effect; some senders set it.
enum : unsigned { MsgCoalesce = 0x8, MsgSameData = 0x20, MsgSenderMark = 0x10000000 };

// Key values: 0x8000 | the system key code.
enum : unsigned {
  KeyReturn = 0x8024, KeyTab = 0x8030, KeyDelete = 0x8033, KeyEscape = 0x8035, KeyEnter = 0x804C,
  KeyF1 = 0x807A, KeyF2 = 0x8078, KeyF3 = 0x8063, KeyF4 = 0x8076, KeyF5 = 0x8060, KeyF6 = 0x8061, KeyF7 = 0x8062,
  KeyF8 = 0x8064, KeyF9 = 0x8065, KeyF10 = 0x806D, KeyF11 = 0x8067, KeyF12 = 0x806F, KeyHelp = 0x8072,
  KeyHome = 0x8073, KeyPageUp = 0x8074, KeyForwardDelete = 0x8075, KeyEnd = 0x8077, KeyPageDown = 0x8079,
  KeyLeft = 0x807B, KeyRight = 0x807C, KeyDown = 0x807D, KeyUp = 0x807E,
  // the modifier keys themselves
  KeyCommand = 0x8037, KeyShift = 0x8038, KeyCapsLock = 0x8039, KeyOption = 0x803A, KeyControl = 0x803B,
  KeyNumLock = 0x8047,
};

// True for F1 to F12.
inline bool IsFunctionKey(unsigned key) {
  switch (key) {
    case KeyF1: case KeyF2: case KeyF3: case KeyF4: case KeyF5: case KeyF6:
    case KeyF7: case KeyF8: case KeyF9: case KeyF10: case KeyF11: case KeyF12:
      return true;
    default:
      return false;
  }
}

// Modifier bits of the records.
enum : unsigned {
  ModShift = 2, ModControl = 4, ModOption = 8, ModCommand = 0x10,
  ModLeft = 0x100, ModMiddle = 0x200, ModRight = 0x400  // held pointer buttons
};

// Pointer buttons of the records: each wheel step is a press of 4 (up) or 5
// (down), with no release.
enum : uint32_t { ButtonWheelUp = 4, ButtonWheelDown = 5 };

// A combined key value: the key value with the modifier bits in the high half,
// as shortcuts and the records' combined word hold it.
constexpr unsigned KeyWith(unsigned modifiers, unsigned key) { return key | modifiers << 16; }

struct EVNT {
  uint16_t kind;
  uint16_t aux;
};

struct CRSR_EVNT {
  uint16_t kind;
  uint16_t aux;
  uint32_t button;
  PWND* window;
  int32_t x, y;
  uint32_t modifiers;
  uint8_t toolkit;
  uint8_t doubleClick;
  uint16_t toolkitWord;
  uint8_t toolkitMark;
};

struct KYBD_EVNT {
  uint16_t kind;
  uint16_t aux;
  uint32_t keyCode;
  PWND* window;
  uint32_t modifiers;
  uint32_t keyValue;
  uint32_t combined;
  uint16_t characters[4];
  int16_t count;
  uint8_t repeat;
  uint8_t spare;
};

struct MSSG_EVNT {
  uint16_t kind;
  uint16_t aux;
  uint32_t code;
  long data1;
  uint32_t words[6];  // words[0]: the y word of drag messages
};

struct SHOW_EVNT {
  uint16_t kind, aux;
  PWND* window;
  uint8_t shown;
};

struct MOVE_EVNT {
  uint16_t kind, aux;
  PWND* window;
  int32_t left, top;
  uint16_t frame;
};

struct SIZE_EVNT {
  uint16_t kind, aux;
  PWND* window;
  int32_t left, top, width, height;
  uint16_t frame;
};

struct STCK_EVNT {
  uint16_t kind, aux;
  PWND* window;
  uint32_t state;  // 1 visible, 2 hidden behind others
};

struct EXPS_EVNT {
  uint16_t kind, aux;
  PWND* window;
  AREA area;
};

struct FCLZ_EVNT {
  uint16_t kind, aux;
  PWND* window;
  uint32_t words[5];  // words[4]: the cause
};

// The eleven input handlers, in this order.
class EVNT_LSTN {
public:
  virtual int OnFocusIn(FCLZ_EVNT&) { return 0; }
  virtual int OnFocusOut(FCLZ_EVNT&) { return 0; }
  virtual int OnKeyPress(KYBD_EVNT&) { return 0; }
  virtual int OnKeyRelease(KYBD_EVNT&) { return 0; }
  virtual int OnButtonPress(CRSR_EVNT&) { return 0; }
  virtual int OnButtonRelease(CRSR_EVNT&) { return 0; }
  virtual int OnCursorMove(CRSR_EVNT&) { return 0; }
  virtual int OnCursorEnter(CRSR_EVNT&) { return 0; }
  virtual int OnCursorLeave(CRSR_EVNT&) { return 0; }
  virtual int OnMessage(MSSG_EVNT&) { return 0; }
  virtual int OnIdle(unsigned) { return 0; }
};
