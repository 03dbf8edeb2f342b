// The pointer rule of an owner and its open pop-up, step by step: which
// events the pop-up takes, which close it, and the press it keeps between
// a press and its release.
#include <gtest/gtest.h>

#include <vector>

#include "widgets/PopupPointer.h"

namespace {

// Plays short sequences of pointer events through RoutePopupPointer and compares the route and the
// kept press after each step. A step gives the event kind, whether the pop-up is open and whether
// the pointer is over it. The kept press is the one thing that passes from step to step, so a
// sequence has to run in order.
struct STEP {
  unsigned kind;
  bool open, over;
  POPUP_ROUTE route;
  bool held;  // after the step
};

struct CASE {
  const char* name;
  std::vector<STEP> steps;
};

TEST(PopupPointer, EventsGoToThePopUpByTheOneRule) {
  const CASE cases[] = {
      {"the release of the opening press chooses nothing",
       {{PopupRelease, true, true, PopupLeave, false}}},
      {"a press over it is taken, and its release wherever it ends",
       {{PopupPress, true, true, PopupTake, true}, {PopupMove, true, false, PopupTake, true},
        {PopupRelease, true, false, PopupTake, false}, {PopupRelease, true, true, PopupLeave, false}}},
      {"a press outside closes it and is the owner's",
       {{PopupPress, true, false, PopupClose, false}, {PopupRelease, false, false, PopupLeave, false}}},
      {"moves over it are its own, moves elsewhere the owner's",
       {{PopupMove, true, true, PopupTake, false}, {PopupMove, true, false, PopupLeave, false}}},
      {"closed under its press, the release ends there once",
       {{PopupPress, true, true, PopupTake, true}, {PopupRelease, false, false, PopupSwallow, false},
        {PopupRelease, false, false, PopupLeave, false}}},
      {"a move keeps the press of a pop-up that closed",
       {{PopupPress, true, true, PopupTake, true}, {PopupMove, false, false, PopupLeave, true},
        {PopupRelease, false, true, PopupSwallow, false}}},
      {"closed, nothing is its own",
       {{PopupPress, false, true, PopupLeave, false}, {PopupMove, false, true, PopupLeave, false},
        {PopupRelease, false, true, PopupLeave, false}}},
      {"a second press over it starts again",
       {{PopupPress, true, true, PopupTake, true}, {PopupPress, true, true, PopupTake, true},
        {PopupRelease, true, true, PopupTake, false}}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts false for each case, so no press leaks from one sequence into the next.
    bool held = false;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const STEP& s = c.steps[i];
      // The call reads held and also updates it, which is why the flag is compared after the
      // route. In the case closed under its press, the press sets it, the release is swallowed and
      // clears it, and a second release is left to the owner.
      EXPECT_EQ(RoutePopupPointer(s.kind, s.open, s.over, held), s.route) << "step " << i;
      EXPECT_EQ(held, s.held) << "step " << i;
    }
  }
}

}  // namespace
