// RING_WDGT: a labelled frame around a group of dialog members (a group
// box), or a plain separator line when it is 2 pixels thin. It draws only:
// no input, no focus.
#pragma once
#include "widgets/Widget.h"

class RING_WDGT : public WDGT {
public:
  AREA labelBox;  // holder coordinates; all zero without a label that fits
  AREA innerBox;  // inside the frame and below the label

  RING_WDGT();
  ~RING_WDGT() override;

  void Distribute() override;
  void Render(AREA area) override;
  void Erase() override;

private:
  void RingDefaults();
};
