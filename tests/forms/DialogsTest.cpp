// The notice, question, progress and prompt dialogs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "FormKit.h"
#include "core/Tag.h"
#include "forms/Notice.h"
#include "sys/Network.h"
#include "sys/System.h"
#include "TempDir.h"
#include "sys/Headless.h"
#include "widgets/Globals.h"
#include "forms/Progress.h"
#include "forms/Prompt.h"

namespace {

// Copies by the stored count, so a test compares the whole text and does not depend on a closing
// zero.
std::u16string Str(const TEXT<char16_t>& t) { return std::u16string(t.data, size_t(t.count)); }
// A widget keeps the length of its label apart, in labelLength, so the title is read with that and
// not with a count of the label.
std::u16string Shown(const WDGT& w) { return std::u16string(w.label.data, size_t(w.labelLength)); }

struct FormDialogs : ::testing::Test {
  formkit::CLIENT client;
  std::vector<FORM*> open;
  void SetUp() override { formkit::Prepare(); }
  // Closes what a test left open under codes 1 to 39 while the client that opened it still exists.
  // Tests that use a higher code, such as 50, 60, 70 or 1965, have to close their form themselves.
  void TearDown() override {
    for (unsigned code = 1; code < 40; ++code)
      if (VIEW* v = client.FindConsultant(code)) v->Close();
  }
  // Opens a form and hands back its content as T. The result is null both when no form opened and
  // when the content is of another class, so one ASSERT_NE in the test covers both. Note the
  // order: flags go to the form and viewFlags to the view, the reverse of their order in
  // LaunchForm.
  template<class T> T* Launch(unsigned id, const char16_t* caption, VRNT value, unsigned flags, unsigned code = 1,
                              unsigned viewFlags = 0) {
    FORM* form = LaunchForm(id, caption, value, nullptr, viewFlags, &client, code, flags);
    return form ? dynamic_cast<T*>(form->content) : nullptr;
  }
  FORM* FormOf(unsigned code = 1) { return static_cast<FORM*>(client.FindConsultant(code)); }
  // The form under the code must be open, as the lookup is not checked. A key that concludes the
  // form also erases it, so a content pointer from Launch must not be used after such a press.
  void Press(unsigned key, unsigned code = 1) {
    KYBD_EVNT k = formkit::Key(key);
    FormOf(code)->OnKeyPress(k);
  }
  // The value borrows the text, so the callers pass literals, which outlive it. Null is allowed
  // and stands for a detail without text.
  static VRNT Detail(const char16_t* text) {
    VRNT v;
    v.SetUnits(text);
    return v;
  }
};

// ---- notice and question --------------------------------------------------------------------

TEST_F(FormDialogs, CaptionsSplitWithDefaultTitles) {
  // The first vertical tab parts title from message. Without one the whole caption is the message
  // and the title depends on the form: "Attention" for id 1, "Please Confirm" for id 2. A title
  // with nothing after the tab keeps its empty message.
  struct {
    unsigned id;
    const char16_t* caption;
    std::u16string title, message;
  } cases[] = {
      {1, u"Just a message", u"Attention", u"Just a message"},
      {2, u"Sure?", u"Please Confirm", u"Sure?"},
      {1, u"Title\u000BBody", u"Title", u"Body"},
      {2, u"Title\u000B", u"Title", u""},
      {1, nullptr, u"Attention", u""},
  };
  for (auto& c : cases) {
    NOTE_FORM* note = Launch<NOTE_FORM>(c.id, c.caption, VRNT(), 0, 50);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(Shown(*note), c.title);
    EXPECT_EQ(Str(FormOf(50)->caption), c.title);  // the window's title
    EXPECT_EQ(Str(note->message.label), c.message);
    // Code 50 lies outside the range TearDown closes, and the next case opens its form under the
    // same code.
    FormOf(50)->Close();
  }
}

TEST_F(FormDialogs, EmptyMessageGivesTheSmallestDialog) {
  BELL_FORM* bell = Launch<BELL_FORM>(1, u"T\u000B", VRNT(), 0);
  ASSERT_NE(bell, nullptr);
  bell->Distribute();
  EXPECT_EQ(bell->Width(), 500);
  EXPECT_EQ(bell->Height(), 150);
  // The button is 120 x 30 and keeps 12 from the right and bottom edges of the 500 x 150 dialog:
  // 500 - 12 = 488 and 488 - 120 = 368, 150 - 12 = 138 and 138 - 30 = 108.
  EXPECT_EQ(bell->ok.area, AREA(368, 108, 488, 138));
  EXPECT_EQ(bell->message.area.left, 48 + 60);
  EXPECT_EQ(bell->containerFlags & 0x40000000u, 0x40000000u);
}

TEST_F(FormDialogs, DetailTakesThePlaceOfTheMarkerAsText) {
  struct {
    VRNT value;
    std::u16string shown;
  } cases[] = {
      {Detail(u"/tmp/a%sb%n"), u"Not found: /tmp/a%sb%n (100%d)"},
      {Detail(nullptr), u"Not found: %ls (100%d)"},
      {VRNT(), u"Not found: %ls (100%d)"},
  };
  for (auto& c : cases) {
    BELL_FORM* bell = Launch<BELL_FORM>(1, u"Not found: %ls (100%d)", c.value, 0, 60);
    ASSERT_NE(bell, nullptr);
    EXPECT_EQ(Str(bell->message.label), c.shown);
    FormOf(60)->Close();
  }
}

TEST_F(FormDialogs, DetailAfterCarriageReturnUsesTheMessageFont) {
  BELL_FORM* bell = Launch<BELL_FORM>(1, u"Missing:\n\n\r%ls", Detail(u"file.txt"), 0);
  ASSERT_NE(bell, nullptr);
  // The message's value carries the font to draw with. It has to be a real font and another one
  // than the first of the global fonts.
  EXPECT_EQ(bell->message.value.tag, Tag4("FONT"));
  EXPECT_NE(bell->message.value.pointer, nullptr);
  EXPECT_NE(bell->message.value.pointer, Global.fonts[0]);
}

TEST_F(FormDialogs, LongMessagesStayInsideTheScreen) {
  short sw = System.screenWidth, sh = System.screenHeight;
  // The small screen is in force only while the form is launched. It is put back before the first
  // assertion, because a failed ASSERT leaves the test at once and would pass the small screen on
  // to later tests.
  System.screenWidth = 560;
  System.screenHeight = 400;
  std::u16string text;
  for (int i = 0; i < 300; ++i) text += u"word ";
  BELL_FORM* bell = Launch<BELL_FORM>(1, text.c_str(), VRNT(), 0);
  System.screenWidth = sw;
  System.screenHeight = sh;
  ASSERT_NE(bell, nullptr);
  bell->Distribute();
  // The width is 100 less than the 560 of the small screen, and so even below the 500 of an empty
  // notice. Distribute runs after the real screen size is back, so the limit must have been taken
  // at launch.
  EXPECT_EQ(bell->Width(), 460);
  EXPECT_EQ(bell->Height(), 200);
  EXPECT_EQ(bell->message.Width(), 460 - 48 - 96);
}

// The global data's notice on its settings file opens the notice form over
// the focused window, with the message and the file, and waits for it.
struct SETTINGS_NOTICE_WATCH {
  FORM* parent;
  std::u16string shown;
  int turns = 0;
  // Runs at each idle moment of the loop in which the notice is waited for, as the test's own code
  // is held up in TellSettingsNotice until the notice closes. It gives up on the 2000th turn
  // without a notice.
  static void Idle(void* d) {
    SETTINGS_NOTICE_WATCH& w = *static_cast<SETTINGS_NOTICE_WATCH*>(d);
    FORM* notice = static_cast<FORM*>(w.parent->FindConsultant(0));
    // The notice is looked up under code 0. It counts only when it is not the parent itself, has
    // its window already and holds a notice as content.
    bool found = notice && notice != w.parent && notice->window.window && dynamic_cast<BELL_FORM*>(notice->content);
    if (!found && ++w.turns < 2000) return;
    // The hook goes first, so that closing the notice cannot bring control back here.
    Headless::SetIdleHook(nullptr, nullptr);
    if (!found) return ADD_FAILURE() << "no notice was shown";
    // The text is copied before Close, which takes the content and its label away.
    w.shown = Str(static_cast<BELL_FORM*>(notice->content)->message.label);
    notice->Close();
  }
};

TEST_F(FormDialogs, SettingsNoticeIsShownAndAnsweredBeforeGoingOn) {
  ASSERT_NE(Launch<BELL_FORM>(1, u"the window", VRNT(), 0, 70), nullptr);
  SETTINGS_NOTICE_WATCH watch{FormOf(70), {}};
  VIEW* focused = Global.focusedView;
  // The notice opens over the focused view, so the parent is put in that place for the call and
  // the former view is restored afterwards.
  Global.focusedView = watch.parent;
  RegisterSettingsNotices();
  Global.settingsNotice = LiteralFormatNotValid;
  Global.settingsNoticeDetail = u"/home/u/.velunor/usr.prf.bad";
  Headless::SetIdleHook(SETTINGS_NOTICE_WATCH::Idle, &watch);
  Global.TellSettingsNotice();
  Headless::SetIdleHook(nullptr, nullptr);
  RegisterSettingsNotice(nullptr);
  Global.focusedView = focused;
  // The file follows the message after two line breaks and a carriage return, the mark that sets a
  // detail in the message font.
  std::u16string expect = std::u16string(Literals[LiteralFormatNotValid]) + u"\n\n\r/home/u/.velunor/usr.prf.bad";
  EXPECT_EQ(watch.shown, expect);
  EXPECT_EQ(Global.settingsNotice, 0);  // told once
  watch.parent->Close();
}

// A certificate file that is no certificate is told in a notice over the
// view that imports it.
TEST_F(FormDialogs, ACertificateThatCannotBeReadIsToldInANotice) {
  ASSERT_NE(Launch<BELL_FORM>(1, u"the window", VRNT(), 0, 71), nullptr);
  FORM* parent = FormOf(71);
  TempDir dir;
  // The stream is a temporary, closed at the end of this statement, so the text is in the file
  // before the import reads it.
  std::ofstream(dir.file("not-a-certificate.pem")) << "no PEM block here\n";
  TEXT<char16_t> path;
  path.Load(dir.file16("not-a-certificate.pem").c_str());
  RegisterCertificatePrompts();
  // The import fails with 0 and returns while its notice is still open, unlike the settings
  // notice, which is waited for. That is why the notice can be looked up afterwards without an
  // idle hook.
  EXPECT_EQ(SYST::ImportCertificate(path, parent), 0);
  CertificateNotice = nullptr;
  CertificateQuestion = nullptr;
  FORM* notice = static_cast<FORM*>(parent->FindConsultant(0));
  ASSERT_TRUE(notice && notice != parent && dynamic_cast<BELL_FORM*>(notice->content)) << "no notice was shown";
  EXPECT_EQ(Str(static_cast<BELL_FORM*>(notice->content)->message.label), Literals[LiteralFormatNotValid]);
  notice->Close();
  parent->Close();
}

TEST_F(FormDialogs, QuestionButtonsAndDefaults) {
  // Bits 0x40 and 0x80 choose what Return answers: 0x80 alone gives 4, while neither, 0x40 alone
  // or both give 1. Bit 0x100 adds a third button, which makes seven members instead of six.
  struct {
    unsigned options;
    unsigned returnBits;
    int buttons;
  } cases[] = {{0, 0x80000001, 2}, {0x40, 0x80000001, 2}, {0x80, 0x80000004, 2}, {0xC0, 0x80000001, 2},
               {0x100, 0x80000001, 3}};
  for (auto& c : cases) {
    client.results.clear();
    QSTN_FORM* q = Launch<QSTN_FORM>(2, u"Sure?", VRNT(), c.options);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->memberCount, 4 + c.buttons) << c.options;
    q->Distribute();
    if (c.buttons == 3) {
      // 396 is three times 132, a button's width of 120 and a gap of 12, so this button is the
      // leftmost of the three.
      EXPECT_EQ(q->yesToAll.area.left, q->Width() - 396);
    }
    Press(0x8024);
    ASSERT_EQ(client.results.size(), 1u) << c.options;
    EXPECT_EQ(client.results[0].bits, c.returnBits) << c.options;
  }
}

TEST_F(FormDialogs, QuestionClicks) {
  struct {
    // The third button gives the same answer 1 as the first, with 0x800000 added to tell them
    // apart.
    unsigned id, bits;
  } cases[] = {{1064, 0x80000001}, {1065, 0x80000004}, {1066, 0x80800001}};
  for (auto& c : cases) {
    client.results.clear();
    QSTN_FORM* q = Launch<QSTN_FORM>(2, u"Sure?", VRNT(), 0x100);
    ASSERT_NE(q, nullptr);
    q->OnWidgetNotify(nullptr, c.id, VRNT(), nullptr, WnClick);
    ASSERT_EQ(client.results.size(), 1u);
    EXPECT_EQ(client.results[0].bits, c.bits);
  }
}

// ---- prompt ---------------------------------------------------------------------------------

TEST_F(FormDialogs, PromptFieldsFromCaptionAndValue) {
  struct {
    // Form feeds part the field captions, and they alone set the number of fields, six at most.
    // Surplus first texts are dropped, as the 3 in the third case, and missing ones leave the
    // field empty. A closing form feed counts as one more field with an empty caption.
    const char16_t* caption;
    const char16_t* initial;
    int count;
    std::vector<std::u16string> texts;
  } cases[] = {
      {u"Name", nullptr, 1, {u""}},
      {u"T\u000Ba\u000Cb\u000Cc", u"x\u000Cy", 3, {u"x", u"y", u""}},
      {u"T\u000Ba\u000Cb", u"1\u000C2\u000C3", 2, {u"1", u"2"}},
      {u"1\u000C2\u000C3\u000C4\u000C5\u000C6\u000C7\u000C8", nullptr, 6, {u"", u"", u"", u"", u"", u""}},
      {u"T\u000Bonly\u000C", nullptr, 2, {u"", u""}},
  };
  // The first texts come as a borrowed text or as a text the value owns
  // (as the place prompt gives them).
  for (bool owned : {false, true})
    for (auto& c : cases) {
      SCOPED_TRACE(owned ? "owned" : "borrowed");
      VRNT initial;
      if (c.initial && owned) initial.Assign(TEXT<char16_t>(c.initial));
      else if (c.initial) initial = Detail(c.initial);
      EXPR_FORM* p = Launch<EXPR_FORM>(4, c.caption, initial, 0, 70);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->count, c.count);
      for (int i = 0; i < c.count; ++i) EXPECT_EQ(Str(p->fields[i].text), c.texts[size_t(i)]) << i;
      // Each single-line field takes 39 and the rest of the form 95, so one field gives 134 and
      // six give 329.
      EXPECT_EQ(p->Height(), c.count * 39 + 95);
      FormOf(70)->Close();
    }
}

TEST_F(FormDialogs, PromptJoinsTheTexts) {
  EXPR_FORM* p = Launch<EXPR_FORM>(4, u"T\u000Ba\u000Cb\u000Cc", Detail(u"a\u000C\u000Cc"), 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Str(p->label), u"T");
  Press(0x8024);
  ASSERT_EQ(client.results.size(), 1u);
  EXPECT_EQ(client.results[0].bits, 0x80000001u);
  // The empty middle field keeps its place between two form feeds, so the receiver can still split
  // the answer by position.
  EXPECT_EQ(client.results[0].text, u"a\u000C\u000Cc");
}

TEST_F(FormDialogs, PromptNeedsItsFirstField) {
  // Flag 0x400 makes the first field required. A filled second field does not help, and both
  // Return and the button are refused with the form left open, so p is still valid for the
  // insertion below.
  EXPR_FORM* p = Launch<EXPR_FORM>(4, u"First\u000CSecond", Detail(u"\u000Cfilled"), 0x400);
  ASSERT_NE(p, nullptr);
  Press(0x8024);
  p->OnWidgetNotify(nullptr, 1062, VRNT(), nullptr, WnClick);
  EXPECT_TRUE(client.results.empty());
  EXPECT_NE(FormOf(), nullptr);
  p->fields[0].InsertString(u"now", 3, 0, 0);
  Press(0x8024);
  ASSERT_EQ(client.results.size(), 1u);
  EXPECT_EQ(client.results[0].text, u"now\u000Cfilled");
}

TEST_F(FormDialogs, PromptCancels) {
  EXPR_FORM* p = Launch<EXPR_FORM>(4, u"First", VRNT(), 0x400);
  ASSERT_NE(p, nullptr);
  // Cancelling works although the required first field is empty.
  p->OnWidgetNotify(nullptr, 1063, VRNT(), nullptr, WnClick);
  ASSERT_EQ(client.results.size(), 1u);
  EXPECT_EQ(client.results[0].bits, 0x80000002u);
}

TEST_F(FormDialogs, PromptMultiLineAndMasked) {
  // The two bits of 0xA00 together give tall multi-line fields and mask the last one. Each field
  // now takes 135 instead of 39, so the height is 2 * 135 + 95 = 365.
  EXPR_FORM* p = Launch<EXPR_FORM>(4, u"User\u000CPassword", VRNT(), 0xA00);
  ASSERT_NE(p, nullptr);
  p->Distribute();
  EXPECT_EQ(p->Width(), 600);
  EXPECT_EQ(p->Height(), 2 * 135 + 95);
  EXPECT_EQ(p->fields[0].Height(), 120);
  EXPECT_TRUE(p->fields[0].IsMultiLine());
  EXPECT_FALSE(p->fields[0].IsMasked());
  EXPECT_TRUE(p->fields[1].IsMasked());
  // The captions differ in length, yet both fields reserve the same width for them, so their texts
  // start in one column.
  EXPECT_EQ(p->fields[0].captionWidth, p->fields[1].captionWidth);
  EXPECT_EQ(p->fields[0].area.left, 25);
}

// ---- progress -------------------------------------------------------------------------------

struct Busy : VIEW {
  Busy() : VIEW(0) {}
};

TEST_F(FormDialogs, ProgressOfAShortJobNeverShows) {
  Busy busy;
  ASSERT_EQ(busy.Open(u"busy", AREA(50, 50, 300, 300), nullptr, 0, nullptr, 0, &Global.cursors[0], nullptr), 1);
  // The progress form gets the working view in its value and changes that view's cursor for as
  // long as it is open.
  VRNT who(static_cast<VIEW*>(&busy), Tag4("VIEW"), VRNT::Record);
  WAIT_FORM* wait = Launch<WAIT_FORM>(3, u"Copying files", who, 0, 1965, 0x4000028);
  ASSERT_NE(wait, nullptr);
  EXPECT_EQ(Str(wait->label), u"Processing");
  EXPECT_EQ(busy.currentCursor, &Global.cursors[1]);
  EXPECT_NE(wait->timerJob, 0u);
  FORM* form = FormOf(1965);
  // One step short of the delay the timer has not fired, so a job that ends now leaves no flicker
  // of a window.
  AdvanceClock(WAIT_FORM::ShowDelay - 1);
  EXPECT_FALSE(form->window.IsVisible());
  form->Close();  // the work ended
  ASSERT_EQ(client.results.size(), 1u);
  EXPECT_EQ(client.results[0].bits, 0xC0000000u);
  EXPECT_EQ(busy.currentCursor, &Global.cursors[0]);
  // The view goes last, since the closing form still has to give it its cursor back.
  busy.Close();
}

TEST_F(FormDialogs, ProgressCancelConcludesWithTwo) {
  WAIT_FORM* wait = Launch<WAIT_FORM>(3, u"Title\u000BWorking", VRNT(), 0, 5, 0x4000028);
  ASSERT_NE(wait, nullptr);
  EXPECT_EQ(Str(wait->label), u"Title");
  wait->Distribute();
  EXPECT_EQ(wait->Width(), 500);
  EXPECT_EQ(wait->cancel.area, AREA(368, wait->Height() - 42, 488, wait->Height() - 12));
  wait->OnWidgetNotify(nullptr, 1063, VRNT(), nullptr, WnClick);
  ASSERT_EQ(client.results.size(), 1u);
  EXPECT_EQ(client.results[0].bits, 0x80000002u);  // the form and its content are gone
}

TEST_F(FormDialogs, ProgressTickShowsAHiddenView) {
  Busy view;
  ASSERT_EQ(view.Open(u"v", AREA(50, 50, 300, 300), nullptr, 0x4000000, nullptr, 0, nullptr, nullptr), 1);
  EXPECT_FALSE(view.window.IsVisible());
  VRNT who(static_cast<VIEW*>(&view), Tag4("VIEW"), VRNT::Record);
  // The timer's callback is called directly here, with no clock involved. It shows the view named
  // in the value, and a value without a view is passed over with the same result 0.
  EXPECT_EQ(WAIT_FORM::ShowTick(&who), 0);
  EXPECT_TRUE(view.window.IsVisible());
  VRNT none;
  EXPECT_EQ(WAIT_FORM::ShowTick(&none), 0);
  view.Close();
}

}  // namespace
