// The browsing window as a whole: where it opens and remembers itself, how
// its bars and canvas share the window, its caption, its start-up subject,
// the exit question and the messages other threads post to it.
#include <thread>

#include "BrowserKit.h"
#include "TempDir.h"

namespace {

using brw::BROWSER_TEST;

// Drives a real window through the headless platform and compares what the view, the settings and
// the platform then hold. A test sets Global and link first, calls Open to build w, acts on it
// through platform events, posted messages or direct calls, and calls Pump before it reads the
// results of queued events. Global outlives a window, so what one opening stores can steer the
// next. link supplies the answer to each question and records questions and requests, which lets a
// test check that something was not asked.
class MainWindow : public BROWSER_TEST {};

// A given rectangle wins over a stored one, and a stored one wins over the default. The last row
// has left and right both 300, so its width is 0 and the default comes back despite non-zero
// numbers.
TEST_F(MainWindow, TheRectangleIsTheCallersTheStoredOrTheDefault) {
  struct {
    AREA given;
    int16_t stored[4];
    AREA expected;
  } cases[] = {
      {AREA(), {0, 0, 0, 0}, AREA(20, 20, 920, 620)},
      {AREA(), {100, 120, 700, 520}, AREA(100, 120, 700, 520)},
      {AREA(50, 60, 450, 360), {100, 120, 700, 520}, AREA(50, 60, 450, 360)},
      {AREA(), {300, 300, 300, 500}, AREA(20, 20, 920, 620)},  // an empty stored rectangle is not used
  };
  for (const auto& c : cases) {
    for (int k = 0; k < 4; ++k) Global.settings.browserArea[k] = c.stored[k];
    EXPECT_EQ(MAIN_VIEW::ChooseArea(c.given), c.expected) << c.expected.left;
  }
}

TEST_F(MainWindow, ClosingStoresTheRectangleTheNextOpeningUses) {
  Open();
  ASSERT_TRUE(w->window.window);
  // Nothing usable is stored yet, so this is the default rectangle: 920 - 20 by 620 - 20.
  EXPECT_EQ(w->size, PAIR(900, 600));
  Headless::UserMove(w->window.window, 200, 150);
  Headless::UserResize(w->window.window, 640, 480);
  Pump();
  // Read back from the view after Pump instead of assuming 200, 150, so the test compares the
  // stored corner with what the view itself held.
  PAIR at = w->position;
  Shut();
  // Read only after Shut, since closing writes the rectangle. The order is left, top, right,
  // bottom, so size has to be added to the corner.
  const int16_t* r = Global.settings.browserArea;
  EXPECT_EQ(AREA(r[0], r[1], r[2], r[3]), AREA(at.x, at.y, at.x + 640, at.y + 480));
  Open();
  EXPECT_EQ(w->size, PAIR(640, 480));
  EXPECT_EQ(w->position, at);
}

TEST_F(MainWindow, TheBarsAndTheCanvasShareTheWindow) {
  Open();
  struct {
    // The rows straddle the height at which the status bar gives way. At 92 the canvas keeps 92 -
    // 30 - 23 = 39 rows beside both bars; at 91 it would keep 38, so the bar goes and the canvas
    // runs down to 91.
    int width, height;
    bool statusShown;
  } cases[] = {{900, 600, true}, {700, 92, true}, {700, 91, false}, {500, 40, false}};
  for (const auto& c : cases) {
    Headless::UserResize(w->window.window, c.width, c.height);
    Pump();
    SCOPED_TRACE(c.height);
    EXPECT_EQ(w->tool.area, AREA(0, 0, c.width, 30));
    EXPECT_EQ(w->status.IsVisible() != 0, c.statusShown);
    if (c.statusShown) {
      EXPECT_EQ(w->status.area, AREA(0, c.height - 23, c.width, c.height));
      EXPECT_EQ(w->canvas->area, AREA(0, 30, c.width, c.height - 23));
    } else {
      // A hidden bar must also give up its area, not just its visibility, or the canvas would not
      // reach the bottom edge.
      EXPECT_TRUE(w->status.area.IsEmpty());
      EXPECT_EQ(w->canvas->area, AREA(0, 30, c.width, c.height));
    }
  }
}

TEST_F(MainWindow, TheFirstPaintOpensANewSubjectWithAMasterWebPanel) {
  // Set before Open, because the panel takes these values when it is created during opening. A
  // zoom of 75 becomes 75 * 65536 / 100 = 49152.
  Global.settings.zoom = 75;
  Global.settings.opacity = 60;
  Global.settings.pageModel = 3;
  Global.settings.intervalX = 11;
  Open();
  ASSERT_NE(w->subject, nullptr);
  ASSERT_NE(w->activePanel, nullptr);
  XPNL* p = w->activePanel;
  EXPECT_EQ(p->kind, uint32_t(PanelWeb));
  EXPECT_TRUE(p->panelFlags & PanelMaster);
  EXPECT_EQ(p->scaling, 49152);  // 75 % in 16.16
  EXPECT_EQ(p->density, 60);
  EXPECT_EQ(p->pageModel.model, 3u);
  EXPECT_EQ(p->pageModel.stepX, 11);
  EXPECT_EQ(w->canvas->panel, p);
  EXPECT_EQ(p->editor, static_cast<EDIT_CORE*>(w->canvas));
  EXPECT_TRUE(link.log.empty());  // no home page asked for
}

TEST_F(MainWindow, StartUpChoices) {
  struct {
    int choice;
    const char* home;
    const char16_t* recent;
    std::vector<std::string> log;
  } cases[] = {
      {StartHomePage, "http://example.org/", nullptr, {"fetch http://example.org/ 8192 40010000 1"}},
      {StartHomePage, "", nullptr, {}},
      {StartNewSubject, "http://example.org/", nullptr, {}},
      // The last subject cannot be read: a new subject opens all the same.
      {StartLastSubject, "", u"/nowhere/s.prj", {}},
  };
  for (const auto& c : cases) {
    Global.settings.atStart = c.choice;
    Global.homePage.Load(c.home);
    // The list is global, so an earlier row's entry would otherwise still be there for the next
    // one.
    Global.lastSubjects.Erase();
    if (c.recent) {
      TEXT<char16_t> r(c.recent);
      Global.lastSubjects.AppendItem(&r);
    }
    // Cleared just before Open, so the exact comparison covers this opening alone: an extra
    // request fails the row as surely as a lacking one.
    link.log.clear();
    Open();
    EXPECT_EQ(link.log, c.log) << c.choice;
    EXPECT_NE(w->activePanel, nullptr);
    Shut();
  }
}

TEST_F(MainWindow, TheCaptionNamesTheSubjectAndThePanel) {
  Open();
  w->subject->name.Load(u"Trip");
  w->activePanel->name.Load(u"Maps");
  // A null text composes the caption from the names, while an empty text is taken literally and
  // leaves the bare prefix. Without a subject name the panel follows the program name directly,
  // with no colons.
  w->SetCaption(nullptr);
  EXPECT_EQ(brw::Narrow(w->caption), "Velunor  : :  Trip - Maps");
  w->SetCaption(u"");
  EXPECT_EQ(brw::Narrow(w->caption), "Velunor  : :  ");
  w->subject->name.Clear();
  w->SetCaption(nullptr);
  EXPECT_EQ(brw::Narrow(w->caption), "Velunor - Maps");
}

TEST_F(MainWindow, DecliningTheExitQuestionKeepsTheWindowAndItsSubject) {
  Open();
  MAIN_SUBJECT* s = w->subject;
  Global.settings.askBeforeClosing = 1;
  link.confirmAnswer = 0;
  // Close reports a refusal as 0, and the subject must still be the same object, not a new one.
  EXPECT_EQ(w->Close(), 0);
  ASSERT_EQ(link.questions, std::vector<int>{LitExit});
  EXPECT_EQ(w->subject, s);
  EXPECT_TRUE(w->window.window);
  // The Quit command asks the same question.
  Command(CmdQuit);
  EXPECT_EQ(link.questions.size(), 2u);
  EXPECT_EQ(w->subject, s);
}

// The close box asks the same question: declined, the window and its subject
// stay; accepted, the window ends with the view.
TEST_F(MainWindow, TheCloseBoxAsksTheExitQuestion) {
  struct ROW {
    const char* name;
    int answer;
    bool stays;
  };
  const ROW rows[] = {{"declined", 0, true}, {"accepted", 1, false}};
  for (const ROW& row : rows) {
    SCOPED_TRACE(row.name);
    Open();
    MAIN_SUBJECT* s = w->subject;
    PWND* window = w->window.window;
    // The number is kept because an accepted close ends the window; afterwards the old pointer is
    // only compared, never followed.
    const int number = Platform->Number(window);
    Global.settings.askBeforeClosing = 1;
    link.confirmAnswer = row.answer;
    link.questions.clear();
    Headless::UserClose(window);
    Pump();
    EXPECT_EQ(link.questions, std::vector<int>{LitExit});
    EXPECT_EQ(Platform->WindowWithNumber(number) == window, row.stays);
    EXPECT_EQ(w->window.window == window, row.stays);
    if (row.stays) {
      EXPECT_EQ(w->subject, s);
      // A declined close must take the Closing mark back, or the window would stay half closed.
      EXPECT_EQ(w->state & WNDW_LSTN::Closing, 0u);
    }
    Shut();
  }
}

TEST_F(MainWindow, AFailedSaveOnClosingKeepsTheWindowAndItsSubject) {
  // Static, so the registered table still exists if an ASSERT leaves the test before the quiet
  // prompts are registered again. Its second entry counts the notices shown.
  static const SUBJECT_PROMPTS saving = {
      [](const char16_t*, const char16_t*, VIEW*, unsigned) { return 1; },
      [](const char16_t*, VIEW*, unsigned) { ++brw::SubjectNotices(); },
      [](PRJC*, VIEW*, unsigned) { return 0; }};
  RegisterSubjectPrompts(&saving);
  TempDir base;
  Open();
  MAIN_SUBJECT* s = w->subject;
  XPNL* shown = w->activePanel;
  s->SetName(u"Trip");
  ASSERT_EQ(s->SetBaseFolder(base.file16("trip/").c_str()), 1);
  // /proc refuses new folders even to a privileged user, so the save fails whoever runs the test.
  s->filePath.Load(u"/proc/no such folder/trip.prj");  // cannot be written
  // The counter is shared between tests, so only its growth is checked: one failed save, one
  // notice.
  int notices = brw::SubjectNotices();
  EXPECT_EQ(w->Close(), 0);
  EXPECT_EQ(w->subject, s);
  EXPECT_EQ(w->activePanel, shown);
  EXPECT_TRUE(w->window.window);
  EXPECT_EQ(brw::SubjectNotices(), notices + 1);
  // Opening another subject keeps it as well; a writable path lets it go.
  EXPECT_EQ(w->OpenProject(nullptr, 0), 0);
  EXPECT_EQ(w->subject, s);
  s->filePath.Load(base.file16("trip.prj").c_str());
  // The same call that returned 0 now returns 1, as only the path has changed. s is not used from
  // here on, since its subject has been let go.
  EXPECT_EQ(w->OpenProject(nullptr, 0), 1);
  EXPECT_NE(w->subject, nullptr);
  EXPECT_EQ(w->subject->panelCount, 1);
  RegisterSubjectPrompts(&brw::QuietSubjectPrompts());
}

TEST_F(MainWindow, MessagesFromOtherThreadsAreHandledOnTheWindowsThread) {
  Open();
  ZLYR* layer = AddPage();
  ASSERT_NE(layer, nullptr);
  // The text waits in the exchange and the message carries just its ticket, so no pointer to the
  // text crosses threads.
  unsigned ticket = Global.PutExchange(u"Loaded", 6, NoticeDone);
  std::thread other([&] {
    System.SendMessage(w, MsgNotice, long(ticket), 0);
    System.SendMessage(w, MsgActivateLayer, long(layer->number), 0);
    System.SendMessage(w, MsgConnection, 0, 0);
    System.SendMessage(w, MsgKeepFinding, 7, 0);
    System.SendMessage(w, MsgMenuCommand, long(CmdScriptConsole), 0);
  });
  // Joining first means all five messages are sent before Pump handles them, and the locals
  // captured by reference outlive the thread.
  other.join();
  Pump();
  // Narrow turns the symbol into a question mark, so the next line checks the character itself.
  EXPECT_EQ(brw::Narrow(w->status.notice.label), "?  Loaded");
  EXPECT_EQ(w->status.notice.label.data[0], 0x25C6);
  EXPECT_EQ(w->activePanel->activeLayer, layer);
  EXPECT_EQ(brw::TagName(w->tool.value.tag), "ZLYR");
  EXPECT_EQ(w->tool.value.pointer, layer);
  EXPECT_FALSE(link.ConnectionAvailable());
  EXPECT_TRUE(link.Logged("keep finding 7"));
  EXPECT_TRUE(link.Logged("script console"));
}

// A notice whose entry went with its sender's receiver finds nothing and
// leaves the line as it was; an empty one that is there clears it.
TEST_F(MainWindow, ANoticeWhoseEntryWentChangesNothing) {
  Open();
  Post(MsgNotice, long(Global.PutExchange(u"Loaded", 6, NoticeDone)));
  const std::string shown = brw::Narrow(w->status.notice.label);
  ASSERT_EQ(shown, "?  Loaded");
  // Filed under w as receiver, which is what DropExchanges goes by. The ticket then names an entry
  // that no longer exists, and ticket 0 names none either.
  const unsigned gone = Global.PutExchange(u"", 0, NoticeDone, w);
  EXPECT_EQ(Global.DropExchanges(w), 1);
  Post(MsgNotice, long(gone));
  Post(MsgNotice, 0);
  EXPECT_EQ(brw::Narrow(w->status.notice.label), shown);
  Post(MsgNotice, long(Global.PutExchange(u"", 0, NoticeDone, w)));
  EXPECT_NE(brw::Narrow(w->status.notice.label), shown);
  // Handling the message takes the entry out, so none is left under w.
  EXPECT_EQ(Global.CountExchanges(w), 0);
}

TEST_F(MainWindow, AnEmptyNoticeShowsTheSearchHelpInASearchPanel) {
  Open();
  Post(MsgNotice, long(Global.PutExchange(u"", 0, NoticeDone)));
  EXPECT_EQ(w->status.notice.label.count, 0);
  XPNL* search = w->subject->AddPanel(PanelSearch);
  w->OpenPanel(search, 0);
  Post(MsgNotice, long(Global.PutExchange(u"", 0, NoticeDone)));
  // The same empty notice now yields text, in the symbol and colour of kind 1 although it was
  // posted as NoticeDone.
  EXPECT_EQ(w->status.notice.label.data[0], 0x25AA);
  EXPECT_EQ(w->status.notice.textColour, 0x2C2C2C);
}

}  // namespace
