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

// Modifier bits of the records.
enum : unsigned { ModShift = 2, ModControl = 4, ModOption = 8, ModCommand = 0x10, ModLeft = 0x100, ModRight = 0x400 };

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
