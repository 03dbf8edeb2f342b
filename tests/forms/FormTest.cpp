// The form window: placement, opening by id, conclusions and commands,
// consultants under one result code, and the waits of RunForm.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "FormKit.h"

namespace {

// The lowest int marks a coordinate that is not set; zero cannot, as it is a valid position.
constexpr int None = int(0x80000000u);

// There is no TearDown here, so each test closes or concludes the forms it opens before the client
// goes.
struct FormOpen : ::testing::Test {
  formkit::CLIENT client;
  void SetUp() override { formkit::Prepare(); }
};

// ---- placement --------------------------------------------------------------------------------

TEST(FormPlace, Rules) {
  // Each case changes a copy of this request: a 200 x 100 content on a 1000 x 800 screen, with no
  // stored position and no parent. Centred, that gives left (1000 - 200) / 2 = 400 and top (800 -
  // 100) / 2 = 350.
  FORM::PLACE base;
  base.size.Set(200, 100);
  base.stored.Set(None, None);
  base.screen.Set(1000, 800);
  struct {
    const char* rule;
    // 2 asks for the last rectangle, 4 for the stored position, 8 for the pointer and 0x10 for a
    // place beside the parent. A wish that cannot be met falls through to the next rule, down to
    // centring on the parent or the screen.
    unsigned flags;
    std::function<void(FORM::PLACE&)> set;
    // A form beside its parent takes the parent's size, not its own, and keeps a gap of 3. With
    // the parent at 500 to 800 the right side would end at 803 + 300 = 1103, past 1000, so the
    // form goes below. If it does not fit there either, it overlaps the parent, moved by 50 both
    // ways. A parent narrower than the form also gets it 50 from its left edge.
    AREA expected;
  } cases[] = {
      {"screen centre", 0, [](FORM::PLACE&) {}, AREA(400, 350, 600, 450)},
      {"empty content: 500 x 350", 0, [](FORM::PLACE& p) { p.size.Set(0, 0); }, AREA(250, 225, 750, 575)},
      {"last rectangle", 2, [](FORM::PLACE& p) { p.last = AREA(5, 6, 105, 56); }, AREA(5, 6, 105, 56)},
      {"no last rectangle falls through", 2, [](FORM::PLACE&) {}, AREA(400, 350, 600, 450)},
      {"stored position", 4, [](FORM::PLACE& p) { p.stored.Set(30, 40); }, AREA(30, 40, 230, 140)},
      {"stored position half unset", 4, [](FORM::PLACE& p) { p.stored.Set(30, None); }, AREA(400, 350, 600, 450)},
      {"centred on a wider parent", 0,
       [](FORM::PLACE& p) { p.hasParent = 1, p.parent = AREA(100, 100, 500, 400); }, AREA(200, 200, 400, 300)},
      {"centred on a wide but short parent", 0,
       [](FORM::PLACE& p) { p.hasParent = 1, p.parent = AREA(100, 100, 500, 150); }, AREA(200, 75, 400, 175)},
      {"narrow tall parent", 0, [](FORM::PLACE& p) { p.hasParent = 1, p.parent = AREA(100, 100, 250, 400); },
       AREA(150, 200, 350, 300)},
      {"narrow short parent", 0, [](FORM::PLACE& p) { p.hasParent = 1, p.parent = AREA(100, 100, 250, 150); },
       AREA(150, 150, 350, 250)},
      {"at the pointer", 8,
       [](FORM::PLACE& p) {
         // The pointer is given relative to the parent, and the form starts one further on: 100 +
         // 10 + 1 = 111 and 100 + 20 + 1 = 121.
         p.hasParent = 1, p.parent = AREA(100, 100, 500, 400), p.pointerInside = 1, p.pointer.Set(10, 20);
       },
       AREA(111, 121, 311, 221)},
      {"pointer outside: centred", 8, [](FORM::PLACE& p) { p.hasParent = 1, p.parent = AREA(100, 100, 500, 400); },
       AREA(200, 200, 400, 300)},
      {"pointer outside: beside", 0x18,
       [](FORM::PLACE& p) { p.hasParent = 1, p.parent = AREA(100, 100, 300, 300); }, AREA(303, 100, 503, 300)},
      {"beside: below", 0x10, [](FORM::PLACE& p) { p.hasParent = 1, p.parent = AREA(500, 100, 800, 300); },
       AREA(500, 303, 800, 503)},
      {"beside: no room", 0x10, [](FORM::PLACE& p) { p.hasParent = 1, p.parent = AREA(500, 400, 800, 700); },
       AREA(550, 450, 850, 750)},
      {"last rectangle wins over everything", 0x1E,
       [](FORM::PLACE& p) {
         p.last = AREA(1, 2, 3, 4), p.stored.Set(9, 9), p.hasParent = 1, p.parent = AREA(0, 0, 10, 10);
       },
       AREA(1, 2, 3, 4)},
  };
  for (auto& c : cases) {
    FORM::PLACE p = base;
    c.set(p);
    AREA a = FORM::Place(p, c.flags);
    EXPECT_EQ(a, c.expected) << c.rule << ": " << a.left << "," << a.top << "," << a.right << "," << a.bottom;
  }
}

TEST(FormText, CaptionAndFields) {
  // The default titles are taken from the English texts by the number passed in, so the texts must
  // be loaded although this test has no fixture.
  formkit::Prepare();
  TEXT<char16_t> title, text;
  // Only the first vertical tab splits; a later one stays in the text.
  SplitCaption(u"Title\u000BBody\u000Bmore", 260, title, text);
  EXPECT_TRUE(title == u"Title");
  EXPECT_TRUE(text == u"Body\u000Bmore");
  SplitCaption(u"Body only", 260, title, text);
  EXPECT_TRUE(title == u"Attention");
  EXPECT_TRUE(text == u"Body only");
  SplitCaption(nullptr, 261, title, text);
  EXPECT_TRUE(title == u"Please Confirm");
  EXPECT_EQ(text.count, 0);
  TEXT<char16_t> parts[6];
  // Empty fields count, so an empty string has one field and a closing form feed adds one. Beyond
  // the array's six places the rest is dropped and not joined to the sixth, which stays "6".
  EXPECT_EQ(SplitFields(u"a\u000C\u000Cc", parts, 6), 3);
  EXPECT_TRUE(parts[0] == u"a");
  EXPECT_EQ(parts[1].count, 0);
  EXPECT_TRUE(parts[2] == u"c");
  EXPECT_EQ(SplitFields(u"", parts, 6), 1);
  EXPECT_EQ(SplitFields(u"x\u000C", parts, 6), 2);
  EXPECT_EQ(SplitFields(u"1\u000C2\u000C3\u000C4\u000C5\u000C6\u000C7\u000C8", parts, 6), 6);
  EXPECT_TRUE(parts[5] == u"6");
}

TEST(FormCommands, Table) {
  struct {
    unsigned command, bit;
  } table[] = {{1024, 0x10},    {1030, 0x40},      {1042, 0x400}, {1043, 0x800}, {1046, 0x4000}, {1047, 0x8000},
               {1048, 0x10000}, {1053, 0x4000000}, {1054, 0x8000000}, {1055, 0x20}, {1060, 0x100}, {1061, 0},
               {0, 0}};
  // A command without a bit gives 0, which the form takes as nothing to report;
  // CommandsReachTheClientWithTheFormOpen relies on this.
  for (auto& t : table) EXPECT_EQ(FormCommandBit(t.command), t.bit) << t.command;
}

// ---- opening and closing ------------------------------------------------------------------

TEST_F(FormOpen, IdsWithoutContentOpenNothing) {
  // An unknown id fails in both ways of opening, with null and with 0, and RunForm must return at
  // once instead of waiting for a form that does not exist.
  for (unsigned id : {0u, 9u, 40u, 1000u}) {
    EXPECT_EQ(LaunchForm(id, u"x", VRNT(), nullptr, 0, &client, 5, 0), nullptr) << id;
    EXPECT_EQ(RunForm(id, u"x", VRNT(), nullptr, 0, &client, 5, nullptr, 0), 0) << id;
  }
  EXPECT_TRUE(client.results.empty());
}

TEST_F(FormOpen, DelegationHandsTheValueOver) {
  VRNT v;
  v.Assign(TEXT<char16_t>(u"given"));
  // Flag 1 opens no form: the value goes straight to the client under the code. The bits are a
  // plain 1, without the 0x80000000 that a concluded form adds.
  EXPECT_EQ(LaunchForm(4, u"x", v, nullptr, 0, &client, 77, 1), nullptr);
  ASSERT_EQ(client.results.size(), 1u);
  EXPECT_EQ(client.results[0].code, 77u);
  EXPECT_EQ(client.results[0].bits, 1u);
  EXPECT_EQ(client.results[0].text, u"given");
}

TEST_F(FormOpen, EscapeConcludesWithTwo) {
  FORM* form = LaunchForm(1, u"T\u000BHello", VRNT(), nullptr, 0, &client, 12, 0);
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(client.FindConsultant(12) == form);
  KYBD_EVNT esc = formkit::Key(0x8035);
  form->OnKeyPress(esc);
  ASSERT_EQ(client.results.size(), 1u);
  EXPECT_EQ(client.results[0].bits, 0x80000002u);
  EXPECT_EQ(client.FindConsultant(12), nullptr);
}

// With no loop running, a form that concludes inside its own key handler
// (a focused button pressed, the default button, Escape) is erased once the
// handler has returned, not under it; ASan sees any touch of the freed form.
TEST_F(FormOpen, AFormConcludedFromItsOwnKeyHandlerIsErasedAfterIt) {
  struct {
    const char* what;
    unsigned id;
    unsigned key;
    bool focusButton;
    unsigned bits;
  } cases[] = {
      {"notice, Return on its focused button", FormNotice, KeyReturn, true, 0x80000001u},
      {"notice, space on its focused button", FormNotice, ' ', true, 0x80000001u},
      {"question, Return on its focused button", FormQuestion, KeyReturn, true, 0x80000001u},
      {"question, Return to the default button", FormQuestion, KeyReturn, false, 0x80000001u},
      {"notice, Escape", FormNotice, KeyEscape, false, 0x80000002u},
  };
  for (const auto& c : cases) {
    client.results.clear();
    FORM* form = LaunchForm(c.id, u"T\u000BHello", VRNT(), nullptr, 0, &client, 12, 0);
    ASSERT_NE(form, nullptr) << c.what;
    if (c.focusButton) {
      WDGT* button = form->content->DefaultButton();
      ASSERT_NE(button, nullptr) << c.what;
      // With the focus on the button the key is handled by the button itself; without it the form
      // has to find its default button. Both ways erase the form from within its own handler.
      form->content->Focalize(button, 0);
      ASSERT_EQ(form->content->focused, button) << c.what;
    }
    KYBD_EVNT key = formkit::Key(c.key);
    // The kit's Key fills in no characters, and space is a typed character, so it is added by
    // hand.
    if (c.key == ' ') key.characters[0] = ' ', key.count = 1;
    // The return value is the last thing read from this call; form points to an erased object
    // afterwards, and the checks below go through the client only.
    EXPECT_EQ(form->OnKeyPress(key), 1) << c.what;
    ASSERT_EQ(client.results.size(), 1u) << c.what;
    EXPECT_EQ(client.results[0].bits, c.bits) << c.what;
    EXPECT_EQ(client.FindConsultant(12), nullptr) << c.what;
  }
}

TEST_F(FormOpen, CloseBoxGivesClosedBits) {
  FORM* form = LaunchForm(2, u"Sure?", VRNT(), nullptr, 0, &client, 12, 0);
  ASSERT_NE(form, nullptr);
  form->Close();
  ASSERT_EQ(client.results.size(), 1u);
  // Closing without an answer adds 0x40000000 to the concluding bit, which tells it from Escape
  // with its 0x80000002.
  EXPECT_EQ(client.results[0].bits, 0xC0000000u);
}

TEST_F(FormOpen, CommandsReachTheClientWithTheFormOpen) {
  FORM* form = LaunchForm(1, u"T\u000BHello", VRNT(), nullptr, 0, &client, 12, 0);
  ASSERT_NE(form, nullptr);
  // The command travels in the pointer argument. 1054 maps to 0x8000000, which lacks the
  // concluding bit 0x80000000, so the client hears of it and the form stays open.
  form->OnWidgetNotify(form->content, 0, VRNT(), reinterpret_cast<void*>(1054), 0x20);
  form->OnWidgetNotify(form->content, 0, VRNT(), reinterpret_cast<void*>(1), 0x20);  // unmapped
  ASSERT_EQ(client.results.size(), 1u);
  EXPECT_EQ(client.results[0].bits, 0x8000000u);
  EXPECT_EQ(client.FindConsultant(12), form);
  form->Close();
}

TEST_F(FormOpen, ViewFlagsForAFormAlreadyOpen) {
  FORM* first = LaunchForm(1, u"first", VRNT(), nullptr, 0, &client, 30, 0);
  ASSERT_NE(first, nullptr);
  // Both flags act on the open form and make no second one, so the call returns null although it
  // did its work. After the toggle below, first points to an erased form.
  EXPECT_EQ(LaunchForm(1, u"again", VRNT(), nullptr, 0x200, &client, 30, 0), nullptr);  // focus it
  EXPECT_EQ(client.FindConsultant(30), first);
  EXPECT_TRUE(client.results.empty());
  EXPECT_EQ(LaunchForm(1, u"again", VRNT(), nullptr, 0x800, &client, 30, 0), nullptr);  // toggle it off
  EXPECT_EQ(client.FindConsultant(30), nullptr);
  ASSERT_EQ(client.results.size(), 1u);
  EXPECT_EQ(client.results[0].bits, 0xC0000000u);
}

TEST_F(FormOpen, LastRectangleIsKeptAcrossForms) {
  // The rectangle is a global setting, so it is cleared here and again at the end, to keep other
  // tests' forms out of this one and this one's out of theirs.
  for (int& v : Global.settings.formArea) v = 0;
  FORM* form = LaunchForm(1, u"x", VRNT(), nullptr, 0, &client, 3, 2);
  ASSERT_NE(form, nullptr);
  AREA first = form->area;  // the window's rectangle (the headless system tells no moves)
  form->Close();
  EXPECT_EQ(Global.settings.formArea[0], first.left);
  EXPECT_EQ(Global.settings.formArea[2], first.right);
  FORM* second = LaunchForm(1, u"y", VRNT(), nullptr, 0, &client, 3, 2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->area, first);
  second->Close();
  for (int& v : Global.settings.formArea) v = 0;
}

// A parent the system has not placed yet (not shown, or shown a moment ago):
// the form is placed over where the parent was asked to be, on the screen.
TEST_F(FormOpen, AFormOverAParentNotPlacedYetIsPlacedOverIt) {
  struct Parent : VIEW {
    Parent() : VIEW(0) {}
  } parent;
  ASSERT_EQ(1, parent.Open(u"p", AREA(100, 100, 700, 500), nullptr, VIEW::DontShow, nullptr, 0, nullptr, nullptr));
  // Makes sure the case is the intended one: a hidden parent has no position from the system yet,
  // only the rectangle it was opened with.
  ASSERT_EQ(parent.position.x, NoCoordinate);
  FORM* form = LaunchForm(1, u"Over it", VRNT(), &parent, 0, &client, 9, 0);
  ASSERT_NE(form, nullptr);
  // The parent was asked to be at 100 to 700 and 100 to 500, so its centre is (400, 300).
  EXPECT_NEAR((form->area.left + form->area.right) / 2, 400, 1);  // an odd height halves down
  EXPECT_NEAR((form->area.top + form->area.bottom) / 2, 300, 1);
  form->Close();
  parent.Close();
}

// ---- waiting ----------------------------------------------------------------------------------

// A parent view on the main thread whose loop runs while a worker asks.
struct Parent : VIEW {
  Parent() : VIEW(0) {}
};

// Three parties take part: the main thread turns the stopper's loop, the asker's thread opens a
// form over the parent and waits in it, and the worker object decides whether that wait takes
// place and can cancel it.
struct FormWaits : FormOpen {
  Parent parent;
  Parent stopper;  // the view whose loop turns (257 ends it and erases it)
  SPWN worker;
  // Written by the asker's thread and polled by the main thread, hence atomic. -1 means that the
  // call has not returned yet; it then holds the call's result.
  std::atomic<int> answer{-1};
  std::thread asker;
  void SetUp() override {
    FormOpen::SetUp();
    ASSERT_EQ(parent.Open(u"parent", AREA(100, 100, 600, 500), nullptr, 0, nullptr, 0, nullptr, nullptr), 1);
    ASSERT_EQ(stopper.Open(u"loop", AREA(700, 100, 800, 200), nullptr, 0, nullptr, 0, nullptr, nullptr), 1);
    // A form opened for a running worker is waited for; WorkerNotRunningDoesNotWait shows that an
    // idle one is not.
    worker.state = SPWN::Running;  // stands for a worker in a request
  }
  void TearDown() override {
    // The thread uses the parent and the worker, so it must end before they are touched. A
    // std::thread destroyed while still joinable would also terminate the program.
    if (asker.joinable()) asker.join();
    worker.state = SPWN::Idle;
    worker.externalWake = nullptr;
    parent.Close();
  }
  // What the next Loop starts on the asker's thread once the loop runs (a
  // form opened from a thread needs the loop to realize it).
  std::function<void()> launch;
  void Ask() {
    launch = [this] { answer = ConfirmQuestion(u"Go on?", nullptr, &parent, &worker, 0); };
  }
  // Turns the parent's loop, calling step at every idle moment until it
  // returns true; the asker's thread may take long on a busy machine, so
  // only a hang ends the loop otherwise.
  void Loop(std::function<bool()> step) {
    // The hook is a plain function with one pointer, so its lambda cannot capture and everything
    // it needs travels in this struct. It lives on Loop's stack, which is why the hook has to be
    // gone before Loop returns.
    struct STATE {
      VIEW* parent;
      std::function<bool()>* step;
      FormWaits* test;
      std::chrono::steady_clock::time_point hang;
    } s{&stopper, &step, this, std::chrono::steady_clock::now() + std::chrono::minutes(2)};
    Headless::SetIdleHook(
        [](void* d) {
          STATE& s = *static_cast<STATE*>(d);
          if (s.test->launch) {
            s.test->asker = std::thread(std::move(s.test->launch));
            // A moved-from function is left in an unspecified state, so it is cleared by hand;
            // otherwise the next idle turn might start a second thread.
            s.test->launch = nullptr;
            return;
          }
          if ((*s.step)() || std::chrono::steady_clock::now() > s.hang) {
            // Removed before the message is sent, so step is not called again once it has returned
            // true.
            Headless::SetIdleHook(nullptr, nullptr);
            System.SendMessage(s.parent, 257, 0, 0);
          }
        },
        &s);
    System.DispatchEvents(stopper);
    Headless::SetIdleHook(nullptr, nullptr);
  }
};

TEST_F(FormWaits, QuestionOnAWorkerBlocksUntilAnswered) {
  Ask();
  int waitedWhileOpen = 0;
  Loop([&] {
    VIEW* q = parent.FindConsultant(1805);
    // The form can be found before the loop has given it a window, so the step waits for both.
    if (!q || !q->window.window) return false;
    // Gives the asker 50 ms to return too early. The answer must still be -1 after that, since
    // nobody has answered yet.
    usleep(50000);
    waitedWhileOpen = answer == -1;
    KYBD_EVNT enter = formkit::Key(0x8024);
    q->OnKeyPress(enter);
    return true;
  });
  // The key ends the wait, but the asker stores its answer on its own thread, perhaps after the
  // loop has ended; only the join makes the checks below certain.
  asker.join();
  EXPECT_EQ(waitedWhileOpen, 1);
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(parent.resultBits, 0x80000001u);
  EXPECT_EQ(worker.externalWake, nullptr);  // given back
}

TEST_F(FormWaits, CancellingTheWorkerEndsTheWait) {
  Ask();
  VIEW* question = nullptr;
  Loop([&] {
    question = parent.FindConsultant(1805);
    if (!question || !question->window.window) return false;
    worker.Cancel();
    // The asker's answer comes from its own thread; the limit only guards a hang.
    for (int i = 0; i < 6000 && answer == -1; ++i) usleep(10000);
    return true;
  });
  asker.join();
  EXPECT_EQ(answer, 0);
  ASSERT_NE(parent.FindConsultant(1805), nullptr);  // the form stays open on its own
  parent.FindConsultant(1805)->Close();
}

// A bare 257 ends a form's window as a close does: its opener forgets it
// (a later CloseConsultants must not reach the freed form) and a thread
// waiting in RunForm wakes.
TEST_F(FormWaits, AFormEndedByABare257IsForgottenAndItsWaiterWakes) {
  Ask();
  Loop([&] {
    VIEW* q = parent.FindConsultant(1805);
    if (!q || !q->window.window) return false;
    // The message comes from another thread, and the join makes sure it is sent before the one
    // with which Loop ends its own loop.
    std::thread([q] { System.SendMessage(q, 257, 0, 0); }).join();
    return true;
  });
  asker.join();
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(parent.FindConsultant(1805), nullptr);
  EXPECT_EQ(worker.externalWake, nullptr);
  parent.CloseConsultants();
}

TEST_F(FormWaits, ANestedRunFormEndedByABare257LeavesNoConsultant) {
  Headless::SetIdleHook(
      [](void* d) {
        formkit::CLIENT* c = static_cast<formkit::CLIENT*>(d);
        VIEW* v = c->FindConsultant(8);
        if (!v) return;
        // Taken away first, so the message is sent only once even if further idle moments come
        // before the form is gone.
        Headless::SetIdleHook(nullptr, nullptr);
        std::thread([v] { System.SendMessage(v, 257, 0, 0); }).join();
      },
      &client);
  // RunForm gives 1 because the form was opened and ran; how it ended is told by the one result
  // the client gets, not by this value.
  EXPECT_EQ(RunForm(2, u"Main?", VRNT(), &parent, 0, &client, 8, nullptr, 0), 1);
  Headless::SetIdleHook(nullptr, nullptr);
  EXPECT_EQ(client.FindConsultant(8), nullptr);
  ASSERT_EQ(client.results.size(), 1u);
  EXPECT_EQ(client.results[0].code, 8u);
  // Must find nothing left to close; a consultant still on the list would be a freed form.
  client.CloseConsultants();
}

TEST_F(FormWaits, WorkerNotRunningDoesNotWait) {
  worker.state = SPWN::Idle;
  // Without a running worker the call returns 1 as soon as the form is open, so the form outlives
  // the asker's thread and the test has to close it.
  launch = [this] { answer = RunForm(1, u"n", VRNT(), &parent, 0, &client, 44, &worker, 0); };
  Loop([&] { return answer != -1; });
  asker.join();
  EXPECT_EQ(answer, 1);
  VIEW* open = client.FindConsultant(44);
  ASSERT_NE(open, nullptr);
  open->Close();
}

TEST_F(FormWaits, RunFormOnTheMainThreadNestsTheLoop) {
  int ran = 0;
  // RunForm holds the main thread until the form concludes, so the Escape has to come from the
  // idle hook of the nested loop. The hook looks for the form at each idle moment and does nothing
  // until it is there.
  Headless::SetIdleHook(
      [](void* d) {
        formkit::CLIENT* c = static_cast<formkit::CLIENT*>(d);
        VIEW* v = c->FindConsultant(8);
        if (!v) return;
        Headless::SetIdleHook(nullptr, nullptr);
        KYBD_EVNT esc = formkit::Key(0x8035);
        v->OnKeyPress(esc);
      },
      &client);
  ran = RunForm(2, u"Main?", VRNT(), &parent, 0, &client, 8, nullptr, 0);
  Headless::SetIdleHook(nullptr, nullptr);
  EXPECT_EQ(ran, 1);
  ASSERT_EQ(client.results.size(), 1u);
  EXPECT_EQ(client.results[0].bits, 0x80000002u);
}

TEST_F(FormOpen, ConfirmQuestionWithoutParentOpensNothing) {
  // With no parent to hold the question the call returns 0 at once and does not wait.
  EXPECT_EQ(ConfirmQuestion(u"?", nullptr, nullptr, nullptr, 0), 0);
}

}  // namespace
