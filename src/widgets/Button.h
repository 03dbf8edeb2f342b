// The push button GATE_WDGT (also the tool-bar button, emblem only), the
// check box FLAG_WDGT and the radio button FORK_WDGT.
#pragma once
#include "core/Stock.h"
#include "widgets/Widget.h"

// Holder flags the buttons read.
inline constexpr uint32_t WhRepeat = 0x40;         // push button: auto-repeat while pressed
inline constexpr uint32_t WhNoHand = 0x800;        // push button: no pointing-hand cursor
inline constexpr uint32_t WhEmblemRight = 0x1000000;
inline constexpr uint32_t WhCompact = 0x8000000;

// Colours of the buttons.
enum : int32_t {
  GateInk = 0x3A203A,           // a push button's text and border
  GateTickedGround = 0xFCFCFC,  // a ticked check-style push button
  GateCompactTint = 0xFF8888,   // the focus mark of a compact button
  GateDefaultArrow = 0x561234,  // the default button's mark
  RadioRing = 0x666666,
};

// Codes a push button tells its holder besides the common ones.
inline constexpr uint32_t BnPress = 0x10;
inline constexpr uint32_t BnDoubleClick = 0x400;
inline constexpr uint32_t BnDragged = 0x200000;           // moved 5 pixels while pressed
inline constexpr uint32_t BnReleasedOutside = 0x400000;

// Standard button ids: a push button given one of them and no label takes
// the caption of interface literal (id - GateLiteralBase). Command ids from
// GateLiteralBase on follow the same rule.
enum : unsigned {
  GateLiteralBase = 1024,
  GateOpen = 1024,
  GateClose = 1026,
  GateOk = 1062,
  GateCancel = 1063,
  GateYes = 1064,
  GateNo = 1065,
  GateYesToAll = 1066,
  GateContinue = 1067,
  GateRewind = 1068,
  GateRestart = 1069,
  GateSend = 1071,
  GateReset = 1072,
  GateQuit = 1074,
};
// The literal that captions a standard button or command id.
constexpr int CommandLiteral(unsigned id) { return int(id) - int(GateLiteralBase); }

class GATE_WDGT : public WDGT {
public:
  ICON emblems[2];        // normal, and the disabled variant
  int32_t selectedEmblem; // -1 automatic, 0 or 1 forced
  int32_t pressY;         // 0x80000000: none
  unsigned repeatTimer;
  int16_t labelX;         // 0: centred

  GATE_WDGT();
  ~GATE_WDGT() override;

  int OnFocusIn(FCLZ_EVNT& e) override;
  int OnFocusOut(FCLZ_EVNT& e) override;
  int OnKeyPress(KYBD_EVNT& e) override;
  int OnButtonPress(CRSR_EVNT& e) override;
  int OnButtonRelease(CRSR_EVNT& e) override;
  int OnCursorMove(CRSR_EVNT& e) override;
  int OnCursorEnter(CRSR_EVNT& e) override;
  int OnCursorLeave(CRSR_EVNT& e) override;
  int Configure(unsigned id, char16_t const* label, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  int Planify(PAIR& size, int width) override;
  void Render(AREA area) override;
  void Erase() override;

  int SetEmblem(STCK_INDX index, int count, unsigned effects);
  void SelectEmblem(int which, unsigned flags);
  void StartRepeat();
  void StopRepeat();
  static int TriggerTick(VRNT* value);
  int Trigger(int);

private:
  void GateDefaults();
  void Redraw(unsigned cause = 0);
};

class FLAG_WDGT : public WDGT {
public:
  FLAG_WDGT();
  ~FLAG_WDGT() override;

  int OnFocusIn(FCLZ_EVNT& e) override;
  int OnFocusOut(FCLZ_EVNT& e) override;
  int OnKeyPress(KYBD_EVNT& e) override;
  int OnButtonPress(CRSR_EVNT& e) override;
  int OnButtonRelease(CRSR_EVNT& e) override;
  int OnCursorMove(CRSR_EVNT&) override { return IsEnabled(); }
  int Planify(PAIR& size, int width) override;
  void Render(AREA area) override;
  void Erase() override;

protected:
  // Whether a key toggles or chooses: space when focused, the shortcut, a mnemonic hit.
  int IsActivation(const KYBD_EVNT& e) const;
  // Ground, focus mark and label shared by the check box and the radio button.
  void RenderSurround(FRAME& f);
  void RenderMarkAndLabel(FRAME& f, int markX, int labelX);
  void Redraw(unsigned cause = 0);

private:
  void FlagDefaults();
};

class FORK_WDGT : public FLAG_WDGT {
public:
  FORK_WDGT* previous;  // the group's chain; set by the owner
  FORK_WDGT* next;

  FORK_WDGT();
  ~FORK_WDGT() override;

  int OnFocusIn(FCLZ_EVNT& e) override;
  int OnKeyPress(KYBD_EVNT& e) override;
  int OnButtonRelease(CRSR_EVNT& e) override;
  int SetSignaled(int on, unsigned flags) override;
  int Planify(PAIR& size, int width) override;
  void Render(AREA area) override;
  void Erase() override;

  // Chains b after a (a's next is b, b's previous is a).
  static void Link(FORK_WDGT& a, FORK_WDGT& b) {
    a.next = &b;
    b.previous = &a;
  }

private:
  void ForkDefaults();
  void Unlink();
};
