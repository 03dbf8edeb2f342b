// WAIT_FORM (form 3): the progress window. Opened hidden while work runs
// elsewhere; shows the busy pointer on a given view, becomes visible only
// when the work still runs after a second, offers Cancel, and is closed by
// its client when the work ends.
#pragma once
#include "widgets/Button.h"
#include "widgets/Container.h"
#include "widgets/Frame.h"
#include "widgets/Picture.h"

class VIEW;
class CRSR;

class WAIT_FORM : public WDGT_MNGR {
public:
  enum : unsigned { ShowDelay = 1000 };
  RING_WDGT frame;
  WDGT message;
  ICON_WDGT animation;
  GATE_WDGT cancel;
  VIEW* busyView = nullptr;
  CRSR* savedCursor = nullptr;
  unsigned timerJob = 0;

  ~WAIT_FORM() override;

  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;
  int Conclude(unsigned bits) override;
  static int ShowTick(VRNT* value);

private:
  void StopTimer();
};
