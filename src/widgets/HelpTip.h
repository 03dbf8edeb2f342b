// HELP_WDGT: the small yellow help window shown next to the pointer when it
// rests on a widget. There is one (HelpTip). Whoever wants a tip makes
// itself the tip's holder and calls Support (a widget's help text) or
// Advertise (a given text); a timer shows the tip after a second, keeps it
// for at most ten seconds and hides it.
#pragma once
#include <cstdint>

#include "core/Spawner.h"
#include "widgets/Widget.h"

class HELP_WDGT : public WDGT {
public:
  enum : uint32_t { TimerTag = 0x57444761, Period = 1000, ShownLimit = 10000, WidthLimit = 375 };
  enum : int32_t { Ground = 0xFFF7CD };
  // The id the start-up configures the tip with.
  static constexpr unsigned HelpTipId = 1416;
  // Configures the tip as the program's shared one (at start-up).
  int Prepare();

  PAIR point;            // the pointer, holder coordinates
  uint64_t shownTime;    // milliseconds on screen, in steps of the period
  uint32_t timer;        // the service-22 job, 0 none
  uint32_t cancelled;    // the job last cancelled, waited for before the tip goes
  uint32_t firstDraws;   // ticks seen while shown but not yet drawn
  LOCK lock;

  HELP_WDGT();
  ~HELP_WDGT() override;

  int Advertise(const char16_t* text, PAIR point);
  int Support(WDGT* widget, PAIR point);
  void Cancel();
  void Relocate(PAIR point);
  static int ShowTick(VRNT* value);
  int Deploy(int on, int x, int y, unsigned flags) override;
  void Erase() override;
  // Whether a tip is scheduled or shown.
  int IsActive();

private:
  void TipDefaults();
  void CancelHeld();
  void Schedule();
};

// The program's one help tip.
extern HELP_WDGT HelpTip;
