// STTS_TOOL: the browsing window's status bar: a notice line whose symbol
// and colour tell the notice's kind, and the network light, a button that
// shows whether the program is online with a connection, blinks while the
// protocol library has transfers, and offers to open or close the
// connection when clicked.
//
// The blink timer runs on the service pool; its tick only posts a message
// to the window (MsgLedTick), and the window's thread flips the light.
#pragma once
#include "widgets/Button.h"
#include "widgets/Container.h"

class MAIN_LINK;

class STTS_TOOL : public WDGT_MNGR {
public:
  WDGT notice;
  GATE_WDGT led;
  FREE_FONT* font;
  uint8_t ledShown;
  uint8_t blinkPhase;
  unsigned blinkTimer;      // the periodic timer's ticket, 0 when none
  MAIN_LINK* link;          // null: the program's
  unsigned ticksPosted;     // ticks handed to the window (tests read it)

  STTS_TOOL();
  ~STTS_TOOL() override;

  int Configure(unsigned id, char16_t const* label, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void Erase() override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;
  void LoadFields(unsigned phase) override;

  // The timer's callback (a pool worker): posts MsgLedTick to the window;
  // 0 stops the timer.
  static int LedTick(VRNT* value);
  // MsgLedTick on the window's thread: flips the light while the timer runs.
  void OnTick();
  int SetNotice(const char16_t* text, unsigned kind);

  // The symbol and colour of a notice kind.
  static char16_t KindSymbol(unsigned kind);
  static int32_t KindColour(unsigned kind);

private:
  MAIN_LINK& Link();
  void StopBlinking();
  void ReleaseFonts();
};
