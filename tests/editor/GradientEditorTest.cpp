// The gradient editor in a headless window: a new gradient's fields, the
// squares each type shows, the layout of a narrow window, the colour
// selector's answers, and what the client gets on Return and Escape.
#include "ToolWindowKit.h"
#include "editor/GradientEditor.h"
#include "forms/ColorDialog.h"
#include "forms/Form.h"

using namespace toolkit;

namespace {

// Keeps a copy of the gradient the editor hands over (valid only during the call).
struct RAMP_CLIENT : VIEW_CLNT {
  std::vector<unsigned> bits;
  RAMP last;
  void OnFormResult(unsigned code, VRNT const& value, unsigned b) override {
    VIEW_CLNT::OnFormResult(code, value, b);
    bits.push_back(b);
    if (value.tag == RampTag && value.pointer) last = *static_cast<RAMP*>(value.pointer);
  }
};

class GradientEditor : public TOOL_WINDOW_TEST {
protected:
  RAMP_CLIENT answers;
  RAMP_MAKE* editor = nullptr;

  void Open(RAMP* given = nullptr) {
    editor = OpenRampEditor(nullptr, AREA(100, 100, 100, 100), nullptr, 0, &answers, GradientEditorKey, given);
    ASSERT_NE(editor, nullptr);
    Pump();
  }
  void TearDown() override {
    if (editor) editor->VIEW::Close();
    TOOL_WINDOW_TEST::TearDown();
  }
  enum : unsigned { GradientEditorKey = 1464 };
  std::u16string Shown(LIST_WDGT& l) { return std::u16string(l.fieldText.data, size_t(l.fieldText.count)); }
  struct SQUARES {
    bool left, top, right, bottom;
    bool operator==(const SQUARES& o) const {
      return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
  };
  SQUARES Visible() {
    return SQUARES{editor->leftColour.IsVisible() != 0, editor->topColour.IsVisible() != 0,
                   editor->rightColour.IsVisible() != 0, editor->bottomColour.IsVisible() != 0};
  }
};

}  // namespace

TEST_F(GradientEditor, ANewGradientIsHorizontalBlackToWhite) {
  Open();
  EXPECT_EQ(editor->size, PAIR(RampEditorWidth, RampEditorHeight));
  EXPECT_STREQ(Headless::Title(editor->window.window), "Gradient Editor");
  EXPECT_EQ(editor->typeList.LaySelected(0), 1);
  EXPECT_EQ(Shown(editor->typeList), u"Horizontal");
  EXPECT_EQ(Shown(editor->styleList), u"Curved");
  EXPECT_EQ(int(editor->balance.value), 50);
  EXPECT_EQ(editor->leftColour.groundColour, 0x000000);
  EXPECT_EQ(editor->rightColour.groundColour, 0xFFFFFF);
  EXPECT_TRUE(Visible() == (SQUARES{true, false, true, false}));
  EXPECT_EQ(editor->nameField.text.count, 0);
  // The preview, one pixel inside its frame at (32, 72), runs from black to white.
  unsigned left = Pixel(editor, 34, 120), right = Pixel(editor, 32 + 354, 120);
  EXPECT_LT(left & 255, 0x20u);
  EXPECT_GT(right & 255, 0xE0u);
  EXPECT_EQ(left >> 16, left & 255);
}

TEST_F(GradientEditor, EachTypeShowsTheSquaresItUses) {
  Open();
  struct {
    int type;
    SQUARES shown;
  } cases[] = {{2, {false, true, false, true}}, {3, {true, true, true, true}}, {4, {true, false, true, false}},
               {0, {false, false, false, false}}, {1, {true, false, true, false}}};
  for (const auto& c : cases) {
    editor->typeList.SetSelected(c.type, WfTell);
    EXPECT_EQ(editor->gradient.card.shape, c.type);
    EXPECT_TRUE(Visible() == c.shown) << c.type;
  }
  // The slider is written into both balances.
  editor->typeList.SetSelected(2, WfTell);
  editor->balance.SetValue(Int4(30), WfTell);
  EXPECT_EQ(editor->gradient.card.midpoint1, 30);
  EXPECT_EQ(editor->gradient.card.midpoint2, 30);
  // Type 0: no valid gradient, the preview is plain.
  editor->typeList.SetSelected(0, WfTell);
  EXPECT_EQ(Pixel(editor, 34, 120), unsigned(RampPreviewGround));
}

TEST_F(GradientEditor, ANarrowWindowHidesOkAndCancel) {
  Open();
  struct {
    int width, laidOut;
    bool buttons;
  } cases[] = {{370, 370, false}, {371, 371, true}, {200, 225, false}, {420, 420, true}};
  for (const auto& c : cases) {
    Headless::UserResize(editor->window.window, c.width, 200);
    Pump();
    EXPECT_EQ(editor->ok.IsVisible() != 0, c.buttons) << c.width;
    EXPECT_EQ(editor->cancel.IsVisible() != 0, c.buttons) << c.width;
    EXPECT_EQ(editor->WDGT::area, AREA(0, 0, c.laidOut, 225)) << c.width;
    EXPECT_EQ(editor->preview.width, c.laidOut - 66);
  }
}

TEST_F(GradientEditor, ReturnConfirmsAndEscapeCancels) {
  struct {
    int code;
    const char16_t* chars;
    unsigned bits;
  } cases[] = {{0x24, u"\r", 1}, {0x35, u"\x1b", 2}};
  for (const auto& c : cases) {
    answers.bits.clear();
    Open();
    editor->typeList.SetSelected(3, WfTell);
    editor->nameField.SetValue(VRNT().Assign(TEXT<char16_t>(u"dusk")), 0);
    Key(editor, c.code, c.chars);
    ASSERT_EQ(answers.bits.size(), 1u);
    EXPECT_EQ(answers.bits[0], c.bits);
    EXPECT_EQ(answers.last.card.shape, 3);
    if (c.bits == 1) {
      EXPECT_EQ(std::u16string(answers.last.name.data, size_t(answers.last.name.count)), u"dusk");
    }
    editor = nullptr;  // closed and freed
  }
}

// The window manager's close box closes the editor through its own close:
// the window goes and the client hears nothing (only OK and Cancel answer).
TEST_F(GradientEditor, TheCloseBoxClosesWithoutAnAnswer) {
  answers.bits.clear();
  Open();
  editor->typeList.SetSelected(3, WfTell);
  PWND* w = editor->window.window;
  ASSERT_NE(w, nullptr);
  const int number = Platform->Number(w);
  const int windows = Platform->windowCount;
  Headless::UserClose(w);
  Pump();
  editor = nullptr;  // closed and freed
  EXPECT_TRUE(answers.bits.empty());
  EXPECT_EQ(Platform->WindowWithNumber(number), nullptr);
  EXPECT_EQ(Platform->windowCount, windows - 1);
}

TEST_F(GradientEditor, TheColourSelectorSetsASquare) {
  Open();
  editor->typeList.SetSelected(2, WfTell);
  unsigned before = Pixel(editor, 200, 75);
  // A click on the top square opens the selector with its colour.
  AREA top = editor->topColour.area;
  Click(editor, top.left + 8, top.top + 8);
  VIEW* open = editor->FindConsultant(1970);
  ASSERT_NE(open, nullptr);
  auto* selector = dynamic_cast<TINT_SLCT*>(static_cast<FORM*>(open)->content);
  ASSERT_NE(selector, nullptr);
  EXPECT_EQ(selector->current, 0x000000);
  // Cancelled, negative or of another kind: nothing changes.
  selector->wheel.SetValue(0x40, 0x40, 0x40, 0);
  selector->Conclude(CbCancelled);
  Pump();
  editor->OnFormResult(1970, Int4(-4), 1);
  editor->OnFormResult(1970, Quad(0xFF0000), 1);
  EXPECT_EQ(editor->gradient.card.start2, 0u);
  // Accepted in the selector: the top square and the third colour.
  AdvanceClock(2000);
  Click(editor, top.left + 8, top.top + 8);
  open = editor->FindConsultant(1970);
  ASSERT_NE(open, nullptr);
  selector = dynamic_cast<TINT_SLCT*>(static_cast<FORM*>(open)->content);
  selector->wheel.SetValue(0xFF, 0, 0, 0);
  selector->Conclude(CbAccepted);
  Pump();
  EXPECT_EQ(editor->topColour.groundColour, 0xFF0000);
  EXPECT_EQ(editor->gradient.card.start2, 0xFF0000u);
  // The preview's top row turned red.
  unsigned after = Pixel(editor, 200, 75);
  EXPECT_NE(after, before);
  EXPECT_GT(after >> 16, 0xC0u);
  EXPECT_LT(after & 255, 0x40u);
}

TEST_F(GradientEditor, EditingStartsFromTheGivenGradientWithoutItsName) {
  RAMP* builtin = desk.LayGradient(desk.gradientUid);
  ASSERT_NE(builtin, nullptr);
  builtin->name.Load(u"kept");
  Open(builtin);
  EXPECT_EQ(editor->nameField.text.count, 0);
  EXPECT_EQ(editor->typeList.LaySelected(0), 3);
  EXPECT_EQ(editor->leftColour.groundColour, 0x000020);
  EXPECT_EQ(editor->rightColour.groundColour, 0x8040FF);
  EXPECT_EQ(editor->topColour.groundColour, 0x000020);
  EXPECT_TRUE(Visible() == (SQUARES{true, true, true, true}));
  // The library's gradient is not touched while editing.
  editor->typeList.SetSelected(1, WfTell);
  EXPECT_EQ(builtin->card.shape, 3);
}
