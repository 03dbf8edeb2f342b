// A form gives its window the smallest size its content's layout holds
// together at, and follows the content when that minimum changes.
#include <gtest/gtest.h>

#include "FormKit.h"

namespace {

const unsigned StretchId = 990;

// A resizable content whose layout needs 320 x 240, or twice the width
// while a second pane shows.
class STRETCH : public WDGT_MNGR {
public:
  static inline int panes = 1;
  int Configure(unsigned id, char16_t const* label, VRNT value, WDGT_HLDR* holder, unsigned flags) override {
    WDGT_MNGR::Configure(id, label, value, holder, flags);
    containerFlags |= FfResizable;
    SetArea(AREA(0, 0, 700, 500), 0);
    return 1;
  }
  PAIR LayMinimumSize() override { return PAIR(320 * panes, 240); }
};

struct FormMinimum : ::testing::Test {
  formkit::CLIENT client;
  void SetUp() override {
    formkit::Prepare();
    ASSERT_EQ(RegisterFormContent(StretchId, [] { return static_cast<WDGT_MNGR*>(new STRETCH); }), 1);
    STRETCH::panes = 1;
  }
};

TEST_F(FormMinimum, WindowGetsTheContentsMinimumAndFollowsIt) {
  FORM* form = LaunchForm(StretchId, u"Stretch", VRNT(), nullptr, 0, &client, 4, 0);
  ASSERT_NE(form, nullptr);
  PWND* w = form->window.window;
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->style & StyleResizable, unsigned(StyleResizable));
  EXPECT_EQ(form->minimum, PAIR(320, 240));
  EXPECT_EQ(w->minWidth, 320);
  EXPECT_EQ(w->minHeight, 240);
  // A second pane: the next layout raises the window's minimum.
  STRETCH::panes = 2;
  form->Distribute();
  EXPECT_EQ(w->minWidth, 640);
  EXPECT_EQ(w->minHeight, 240);
  form->Close();
}

TEST_F(FormMinimum, ContentWithoutALimitLeavesTheWindowFree) {
  FORM* form = LaunchForm(1, u"T\u000BHello", VRNT(), nullptr, 0, &client, 5, 0);
  ASSERT_NE(form, nullptr);
  ASSERT_NE(form->window.window, nullptr);
  EXPECT_EQ(form->minimum, PAIR(0, 0));
  EXPECT_EQ(form->window.window->minWidth, 0);
  form->Close();
}

}  // namespace
