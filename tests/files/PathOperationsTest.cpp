// The file-manager window's file operations end to end, headless: copy, cut
// and paste between windows through the system clipboard, drops, rename,
// duplicate, remove, delete and undo, new variants with the job wait, and
// the user's places. Prompts and the wait are answered by a script.
#include <gtest/gtest.h>

#include <sched.h>
#include <atomic>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "FileManagerKit.h"
#include "FolderJobsKit.h"
#include "sys/FileCopy.h"
#include "core/Services.h"
#include "files/FolderJobs.h"
#include "sys/Events.h"
#include "sys/Opener.h"
#include "sys/Platform.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace {

using namespace fm;

// A holder whose view hands messages to the window, as a form does.
class ROUTE_VIEW : public CAPTURE_VIEW {
public:
  WDGT* content = nullptr;
  int OnMessage(MSSG_EVNT& m) override { return content ? content->OnMessage(m) : VIEW::OnMessage(m); }
};
class ROUTE_HOLDER : public HOLDER {
public:
  ROUTE_VIEW routed;
  VIEW* LayWidgetView(WDGT*) override { return &routed; }
};

// A part of the settings file standing for the drawing tools' record.
class NO_PART : public GLBL_PART {
public:
  int Configure(const char16_t*) override { return 1; }
  void Erase() override {}
  int Serialize(ARCH&) override { return 1; }
};

class PathOperations : public WINDOW_TEST {
protected:
  WINDOW_REPORTS rec;
  void SetUp() override {
    WINDOW_TEST::SetUp();
    Global.dataFolder.Load((U16(root) + u"data/").c_str());
    mkdir((root + "data").c_str(), 0755);
    Global.temporaryReady = 0;
    setenv("XDG_DATA_HOME", (root + "home/share").c_str(), 1);
    Global.pivots.Erase();
    System.clipboardOwner = nullptr;
    System.ResetClipboard(nullptr);
  }
  // The clipboard's owner is a test's view, gone with the test.
  void TearDown() override { System.clipboardOwner = nullptr; }
  void Show(PATH_SLCT& w, const std::string& start, HOLDER* h = nullptr) {
    w.drct.reports = &rec;
    rec.window = &w;
    VRNT value;
    TEXT<char16_t> text(U16(start).c_str());
    value.Assign(text);
    ASSERT_EQ(w.Configure(0, u"Velunor", value, h ? h : &holder, PsManager | 2), 1);
    Present(w);
  }
  std::string SystemClipboard() {
    TEXT<char16_t> text;
    System.ReadClipboard(nullptr, nullptr, 2, text, 0);
    return Narrow(text.data);
  }
};

TEST_F(PathOperations, QuestionsListAtMostTwentyFivePaths) {
  mkdir((root + "many").c_str(), 0755);
  for (int count : {30, 25, 24}) {
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) files.push_back(root + "many/f" + std::to_string(i));
    for (const std::string& f : files) MakeFile(f);
    PATH_SLCT w;
    Show(w, root + "many/");
    rec.questions.clear();
    rec.questionArguments.clear();
    LIST<TEXT<char16_t> > list = Paths(files);
    w.DeleteLeaves(PcRemove, &list);  // answered No
    ASSERT_EQ(rec.questions, std::vector<int>{725}) << count;
    const std::string& text = rec.questionArguments[0];
    std::string expected;
    for (int i = 0; i < count && i < 25; ++i) expected += files[size_t(i)] + "\n";
    if (count >= 25) expected += "...";
    EXPECT_EQ(text, expected) << count;
    EXPECT_TRUE(Exists(files[0]));
  }
}

TEST_F(PathOperations, KeysReachTheOperations) {
  PATH_SLCT w;
  Show(w, root + "a/");
  w.Focalize(&w.leaf_grid, 0);
  w.LocateLeaf(Text16("Readme"), WfRender);
  struct ROW {
    unsigned key, modifiers, operation;
  } rows[] = {{'c', ModCommand, PcCopy}, {'x', ModCommand, PcCut}, {'l', ModCommand, PcLink}};
  for (const ROW& r : rows) {
    KYBD_EVNT k = KeyRecord(r.key, r.modifiers);
    EXPECT_EQ(w.OnKeyPress(k), 1);
    EXPECT_EQ(w.drct.operation, r.operation);
    ASSERT_EQ(w.drct.clipboard.count, 1);
    EXPECT_EQ(Narrow(w.drct.clipboard.first->item.data), root + "a/Readme");
  }
  KYBD_EVNT remove = KeyRecord(KeyForwardDelete), erase = KeyRecord(KeyForwardDelete, ModShift);
  w.LocateLeaf(Text16("report"), WfRender);
  EXPECT_EQ(w.OnKeyPress(remove), 1);
  EXPECT_EQ(w.OnKeyPress(erase), 1);
  EXPECT_EQ(rec.questions, (std::vector<int>{725, 726}));  // both answered No
  EXPECT_EQ(rec.questionArguments[0], root + "a/report\n");
  KYBD_EVNT duplicate = KeyRecord('d', ModCommand);  // Ctrl+D
  EXPECT_EQ(w.OnKeyPress(duplicate), 1);
  EXPECT_TRUE(Exists(root + "a/report[#2]"));
}

TEST_F(PathOperations, DeleteThenUndoBringsBothBack) {
  MakeFile(root + "a/x");
  MakeFile(root + "a/y");
  PATH_SLCT w;
  Show(w, root + "a/");
  rec.otherwise = AnswerYes;
  LIST<TEXT<char16_t> > list = Paths({root + "a/x", root + "a/y"});
  w.DeleteLeaves(PcDelete, &list);
  EXPECT_EQ(rec.questions, std::vector<int>{726});
  EXPECT_FALSE(Exists(root + "a/x"));
  EXPECT_FALSE(Exists(root + "a/y"));
  EXPECT_EQ(w.last_deleted.count, 2);
  EXPECT_EQ(RowOf(w, "x"), -1);
  // A Remove to the trash afterwards keeps the Delete restorable.
  MakeFile(root + "a/z");
  LIST<TEXT<char16_t> > other = Paths({root + "a/z"});
  w.DeleteLeaves(PcRemove, &other);
  EXPECT_EQ(w.last_deleted.count, 2);
  w.RestoreDeleted();
  EXPECT_EQ(rec.questions.back(), 727);
  EXPECT_TRUE(Exists(root + "a/x"));
  EXPECT_TRUE(Exists(root + "a/y"));
  EXPECT_EQ(Narrow(w.leaf.data), "y");
  EXPECT_EQ(w.leaf_row, RowOf(w, "y"));
  EXPECT_EQ(w.last_deleted.count, 0);
}

// Ctrl+Z undoes the last Delete as the list's menu does, asking first; a
// field being typed in keeps the key, and with nothing deleted it does nothing.
TEST_F(PathOperations, CtrlZUndoesTheLastDelete) {
  MakeFile(root + "a/x");
  PATH_SLCT w;
  Show(w, root + "a/");
  rec.otherwise = AnswerYes;
  KYBD_EVNT undo = KeyRecord('z', ModCommand);
  EXPECT_EQ(w.OnKeyPress(undo), 0);
  EXPECT_TRUE(rec.questions.empty());
  LIST<TEXT<char16_t> > list = Paths({root + "a/x"});
  w.DeleteLeaves(PcDelete, &list);
  ASSERT_FALSE(Exists(root + "a/x"));
  w.Focalize(&w.leaf_text, 0);
  w.OnKeyPress(undo);
  EXPECT_FALSE(Exists(root + "a/x"));
  EXPECT_EQ(rec.questions, std::vector<int>{726});
  w.Focalize(&w.leaf_grid, 0);
  EXPECT_EQ(w.OnKeyPress(undo), 1);
  EXPECT_EQ(rec.questions.back(), 727);
  EXPECT_TRUE(Exists(root + "a/x"));
  EXPECT_EQ(w.last_deleted.count, 0);
}

TEST_F(PathOperations, DeletingTheLastRowMakesTheNewLastCurrent) {
  PATH_SLCT w;
  Show(w, root + "a/");
  w.LocateLeaf(Text16("report"), WfRender);
  int last = w.drct.LayRowCount() - 1;
  ASSERT_EQ(w.leaf_row, last);
  rec.otherwise = AnswerYes;
  w.DeleteLeaves(PcDelete, nullptr);
  EXPECT_FALSE(Exists(root + "a/report"));
  EXPECT_EQ(w.leaf_grid.current, last - 1);
  EXPECT_TRUE(w.leaf.IsEmpty());
}

TEST_F(PathOperations, PasteIntoAFolderRowKeepsTheCurrentRow) {
  PATH_SLCT w;
  Show(w, root + "a/");
  LIST<TEXT<char16_t> > list = Paths({root + "a/report"});
  w.LoadClipboard(PcCopy, &list, 0);
  w.LocateLeaf(Text16("Readme"), WfRender);
  VRNT row;
  row.SetInt4(RowOf(w, "b"));
  w.OnWidgetNotify(&w, PcPasteInto, row, nullptr, WnClick);
  EXPECT_TRUE(Exists(root + "a/b/report"));
  EXPECT_EQ(Narrow(w.leaf.data), "Readme");
  EXPECT_EQ(w.leaf_row, RowOf(w, "Readme"));
}

TEST_F(PathOperations, DuplicateOpensTheCopysNameForEditing) {
  WriteFile(root + "a/report.txt", "text");
  PATH_SLCT w;
  Show(w, root + "a/");
  w.DuplicateLeaf(RowOf(w, "report.txt"));
  EXPECT_EQ(ReadFile(root + "a/report[#2].txt"), "text");
  EXPECT_EQ(Narrow(w.leaf.data), "report[#2].txt");
  EXPECT_TRUE(w.leaf_grid.editing);
  EXPECT_EQ(w.leaf_grid.editRow, RowOf(w, "report[#2].txt"));
  // A folder is not duplicated.
  w.DuplicateLeaf(RowOf(w, "b"));
  EXPECT_FALSE(Exists(root + "a/b[#2]"));
}

// Renaming in the listing's editor onto a folder that holds something: the
// overwrite is allowed, the move fails, and asking for a new name opens the
// editor on the same entry again.
TEST_F(PathOperations, ARefusedRenameOpensTheEditorAgain) {
  PATH_SLCT w;
  Show(w, root + "a/");
  for (bool suggest : {true, false}) {
    int row = RowOf(w, "Readme");
    ASSERT_GE(row, 0);
    ASSERT_TRUE(w.leaf_grid.EditField(row, ColumnName));
    VRNT typed;
    TEXT<char16_t> name = Text16("b");
    typed.Assign(name);
    w.leaf_grid.editor.SetValue(typed, 0);
    w.leaf_grid.editNotes |= WnValue;  // as typing leaves it
    rec.questions.clear();
    rec.answers = {AnswerYes, suggest ? AnswerYes : AnswerNo};
    w.leaf_grid.CloseEdition(1);
    EXPECT_EQ(rec.questions, (std::vector<int>{LiteralExistsOverwrite, LiteralCannotRename}));
    EXPECT_TRUE(Exists(root + "a/Readme"));
    EXPECT_TRUE(Exists(root + "a/b/c"));
    EXPECT_EQ(bool(w.leaf_grid.editing), suggest);
    if (suggest) {
      EXPECT_EQ(w.leaf_grid.editRow, RowOf(w, "Readme"));
      w.leaf_grid.CloseEdition(0);
    }
  }
}

TEST_F(PathOperations, RenamingAClipboardFileDropsItsOldPathFromBothClipboards) {
  PATH_SLCT w;
  Show(w, root + "a/");
  LIST<TEXT<char16_t> > list = Paths({root + "a/Readme", root + "a/report"});
  w.LoadClipboard(PcCopy, &list, 0);
  EXPECT_EQ(SystemClipboard(), root + "a/Readme\n" + root + "a/report\n");
  w.LocateLeaf(Text16("Readme"), WfRender);
  TEXT<char16_t> name = Text16("Notes");
  w.RenameLeaf(w.leaf_row, name);
  EXPECT_TRUE(Exists(root + "a/Notes"));
  EXPECT_EQ(Narrow(w.leaf.data), "Notes");
  ASSERT_EQ(w.drct.clipboard.count, 1);
  EXPECT_EQ(Narrow(w.drct.clipboard.first->item.data), root + "a/report");
  EXPECT_EQ(SystemClipboard(), root + "a/report\n");
}

TEST_F(PathOperations, CopyInOneWindowPasteInAnother) {
  PATH_SLCT first;
  Show(first, root + "a/");
  LIST<TEXT<char16_t> > list = Paths({root + "a/Readme"});
  first.LoadClipboard(PcCopy, &list, 0);
  HOLDER otherHolder;
  PATH_SLCT second;
  Show(second, root + "a/b/", &otherHolder);
  EXPECT_EQ(second.CheckSystemClipboard(0), 1);
  EXPECT_EQ(second.drct.operation, unsigned(PcCopy));
  ASSERT_EQ(second.drct.clipboard.count, 1);
  EXPECT_EQ(second.CheckSystemClipboard(0), 0);  // nothing changed since
  second.PasteClipboard(nullptr, 0, nullptr);
  EXPECT_EQ(rec.waits, 1);
  EXPECT_TRUE(Exists(root + "a/b/Readme"));
  EXPECT_TRUE(Exists(root + "a/Readme"));
  EXPECT_EQ(Narrow(second.leaf.data), "Readme");
  EXPECT_EQ(second.paste_job, 0);
}

TEST_F(PathOperations, APastedCutLeavesTheClipboards) {
  PATH_SLCT w;
  Show(w, root + "a/b/");
  LIST<TEXT<char16_t> > list = Paths({root + "a/Readme"});
  w.LoadClipboard(PcCut, &list, 0);
  w.PasteClipboard(nullptr, 0, nullptr);
  EXPECT_TRUE(Exists(root + "a/b/Readme"));
  EXPECT_FALSE(Exists(root + "a/Readme"));
  EXPECT_EQ(w.drct.clipboard.count, 0);
  EXPECT_EQ(w.drct.operation, 0u);
  EXPECT_EQ(SystemClipboard(), "");
}

TEST_F(PathOperations, ACutInAWingReachesTheHolderAndAPasteEmptiesBoth) {
  ROUTE_HOLDER routing;
  PATH_SLCT w;
  Show(w, root + "a/", &routing);
  routing.routed.content = &w;
  ASSERT_TRUE(w.SwitchOriental());
  PATH_SLCT* wing = w.wing;
  JoinService(ServiceExploreFolders, 0, -1);  // the wing's listing is explored with its own reports
  wing->drct.reports = &rec;
  LIST<TEXT<char16_t> > list = Paths({root + "a/Readme"});
  wing->LoadClipboard(PcCut, &list, 0);
  for (PATH_SLCT* side : {&w, wing}) {
    EXPECT_EQ(side->drct.operation, unsigned(PcCut));
    ASSERT_EQ(side->drct.clipboard.count, 1);
    EXPECT_EQ(Narrow(side->drct.clipboard.first->item.data), root + "a/Readme");
  }
  TEXT<char16_t> dest = Text16(root + "a/b/");
  w.PasteClipboard(nullptr, 0, &dest);
  EXPECT_TRUE(Exists(root + "a/b/Readme"));
  EXPECT_FALSE(Exists(root + "a/Readme"));
  EXPECT_EQ(w.drct.clipboard.count, 0);
  EXPECT_EQ(wing->drct.clipboard.count, 0);
  EXPECT_EQ(SystemClipboard(), "");
}

TEST_F(PathOperations, ClosingTheWaitStopsThePasteAndTheWindowGoesOn) {
  WriteFile(root + "a/b/Readme", "old");
  PATH_SLCT w;
  Show(w, root + "a/");
  LIST<TEXT<char16_t> > list = Paths({root + "a/Readme"});
  TEXT<char16_t> dest = Text16(root + "a/b/");
  rec.closeWait = true;
  rec.holdQuestions = true;
  w.PasteClipboard(&list, PcCopy, &dest);
  EXPECT_EQ(w.paste_job, 0);
  EXPECT_EQ(ReadFile(root + "a/b/Readme"), "old");
  rec.closeWait = rec.holdQuestions = false;
  rec.otherwise = AnswerYes;
  w.PasteClipboard(&list, PcCopy, &dest);
  EXPECT_EQ(ReadFile(root + "a/b/Readme"), "");
  EXPECT_EQ(rec.waits, 2);
}

// Holds the copy at its first block until the test lets it go on.
class HOLDING_PROBE : public COPY_PROBE {
public:
  std::atomic<bool> armed{false};
  WAKE reached, released;
  void Copied(int64_t) override {
    if (!armed.exchange(false)) return;
    reached.Signal();
    released.WhenEver();
  }
};

// The close box pressed while a paste runs: the window asks; No lets the
// paste finish and the window stay, Yes stops the paste and the window is
// closed only once the job has ended, with no part of the file left.
TEST_F(PathOperations, ClosingTheWindowDuringAPasteAsksAndClosesOnlyAfterTheJob) {
  const std::string big(size_t(4 * CopyBlockBytes), 'B');
  WriteFile(root + "a/big", big);
  PATH_SLCT w;
  Show(w, root + "a/");
  HOLDING_PROBE probe;
  SetCopyProbe(&probe);
  LIST<TEXT<char16_t> > list = Paths({root + "a/big"});
  for (int answer : {AnswerNo, AnswerYes}) {
    std::string dest = root + (answer == AnswerYes ? "a/b/" : "a/c/");
    TEXT<char16_t> where = Text16(dest);
    {
      std::lock_guard<std::mutex> hold(rec.m);
      rec.questions.clear();
      rec.posts.clear();
      rec.answers.assign(1, answer);
    }
    probe.armed = true;
    rec.duringWait = [&] {
      probe.reached.WhenEver();
      EXPECT_EQ(w.MayClose(), 0);  // asked; never at once while the job runs
      probe.released.Signal();
    };
    w.PasteClipboard(&list, PcCopy, &where);
    rec.duringWait = nullptr;
    EXPECT_EQ(rec.questions, std::vector<int>{LiteralExitQuestion});
    long ended = -1, closed = -1;
    for (size_t i = 0; i < rec.posts.size(); ++i) {
      if (rec.posts[i].code == MsgJobEnded && ended < 0) ended = long(i);
      if (rec.posts[i].code == MsgMenuCommand && rec.posts[i].data1 == PcClose) closed = long(i);
    }
    EXPECT_GE(ended, 0);
    if (answer == AnswerYes) {
      EXPECT_GT(closed, ended);
      EXPECT_FALSE(Exists(dest + "big"));
    } else {
      EXPECT_EQ(closed, -1);
      EXPECT_TRUE(ReadFile(dest + "big") == big);
    }
    EXPECT_EQ(w.MayClose(), 1);  // nothing runs any more
  }
  SetCopyProbe(nullptr);
}

// The wait names what the paste works on: the first five items, then "...",
// and the destination.
TEST_F(PathOperations, ThePastesWaitNamesItsItemsAndTheirDestination) {
  PATH_SLCT w;
  Show(w, root + "a/");
  std::vector<std::string> names;
  for (int i = 0; i < 7; ++i) {
    names.push_back(root + "a/item" + std::to_string(i));
    MakeFile(names.back());
  }
  for (size_t count : {size_t(2), size_t(7)}) {
    LIST<TEXT<char16_t> > list = Paths(std::vector<std::string>(names.begin(), names.begin() + long(count)));
    TEXT<char16_t> where = Text16(root + "a/b/");
    w.PasteClipboard(&list, PcCopy, &where);
    ASSERT_FALSE(rec.waitCaptions.empty());
    const std::string& caption = rec.waitCaptions.back();
    std::string listed;
    for (size_t i = 0; i < count && i < 5; ++i) listed += names[i] + "\n";
    if (count > 5) listed += "...\n";
    size_t at = caption.find(listed);
    ASSERT_NE(at, std::string::npos) << caption;
    EXPECT_EQ(caption.substr(at + listed.size() + 2), root + "a/b/") << caption;  // after the arrow
  }
}

TEST_F(PathOperations, NewVariantsAreNumberedAndOpenForNaming) {
  WriteFile(root + "a/x.txt", "xab");
  PATH_SLCT w;
  Show(w, root + "a/");
  LIST<TEXT<char16_t> > list = Paths({root + "a/x.txt"});
  for (int run = 1; run <= 2; ++run) {
    rec.promptAnswers.push_back({CbAccepted, u"(a)(b)\f\\2\\1-\\0"});
    w.UpgradeSelection(&list);
    std::string variant = ".var[#" + std::to_string(run) + "]";
    EXPECT_EQ(ReadFile(root + "a/" + variant + "/x.txt"), "xba-ab");
    EXPECT_EQ(Narrow(w.leaf.data), variant);
    EXPECT_TRUE(w.leaf_grid.editing);
  }
  EXPECT_EQ(rec.prompts[0].caption.substr(0, 12), "New Variant\v");
  // An empty expression ends without a job; so does a cancelled prompt.
  rec.promptAnswers.push_back({CbAccepted, u"\fx"});
  w.UpgradeSelection(&list);
  rec.promptAnswers.push_back({0, u"a\fx"});
  w.UpgradeSelection(&list);
  EXPECT_EQ(rec.waits, 2);
  // Nothing matched: the job ran and says so.
  rec.promptAnswers.push_back({CbAccepted, u"zzz\fx"});
  w.UpgradeSelection(&list);
  EXPECT_EQ(rec.notices.back(), 712);
}

TEST_F(PathOperations, PlacesAreProposedStoredAndKeepTheirIds) {
  PATH_SLCT w;
  Show(w, root + "a/");
  mkdir((root + "Projects").c_str(), 0755);
  rec.promptAnswers.push_back({CbAccepted, u"Work\f/some/where/"});
  w.InsertPivot(Text16(root + "Projects/"));
  ASSERT_EQ(rec.prompts.size(), 1u);
  EXPECT_EQ(rec.prompts[0].value, "Projects\f" + root + "Projects");
  EXPECT_EQ(rec.prompts[0].caption, "Anchor Properties\vName: \fTarget: ");
  ASSERT_EQ(Global.pivots.count, 1);
  WTKV& place = Global.pivots.first->item;
  EXPECT_EQ(Narrow(place.key.data), "Work");
  EXPECT_EQ(Narrow(place.value.data), "/some/where");  // the rebuilt list shows it without its "/"
  unsigned id = Global.pivots.first->uid;
  int row = -1;
  for (int i = 0; i < w.pivot_list.optionCount; ++i)
    if (w.pivot_list.LayOption(i)->key == int64_t(id)) row = i;
  ASSERT_GE(row, 0);
  // The root proposes an empty name, and OK with it adds nothing.
  rec.promptAnswers.push_back({CbAccepted, u"\f/"});
  w.InsertPivot(Text16("/"));
  EXPECT_EQ(rec.prompts[1].value, "\f/");
  EXPECT_EQ(Global.pivots.count, 1);
  // A fixed entry is not modified; a user place is, in place.
  EXPECT_EQ(w.ModifyPivot(0), 0);
  rec.promptAnswers.push_back({CbAccepted, u"Renamed\f/else"});
  w.ModifyPivot(row);
  EXPECT_EQ(rec.prompts[2].value, "Work\f/some/where");
  EXPECT_EQ(Global.pivots.first->uid, id);
  EXPECT_EQ(Narrow(Global.pivots.first->item.key.data), "Renamed");
  // The places and their ids survive a restart.
  static NO_PART part;
  RegisterDrawSettings(&part);
  TEXT<char16_t> file((U16(root) + u"data/usr.prf").c_str());
  ASSERT_EQ(Global.Serialize(file, 2), 1);
  Global.pivots.Erase();
  ASSERT_EQ(Global.Serialize(file, 1), 1);
  ASSERT_EQ(Global.pivots.count, 1);
  EXPECT_EQ(Global.pivots.first->uid, id);
  EXPECT_EQ(Narrow(Global.pivots.first->item.key.data), "Renamed");
  auto added = Global.pivots.AppendItem(nullptr);
  EXPECT_EQ(added.Uid(), id + 1);
  Global.pivots.Erase();
  EXPECT_EQ(w.RemovePivot(row), 0);  // removed meanwhile
}

TEST_F(PathOperations, DroppedFoldersBecomePlacesAndFilesArePasted) {
  PATH_SLCT w;
  Show(w, root + "a/");
  System.dropKind = 2;
  System.dropOperation = DragCopy;
  System.dragText = Text16(root + "a/b\n" + root + "a/c\n" + root + "a/Readme\n");
  w.dropTarget = &w.pivot_list;
  EXPECT_EQ(w.HandleDropData(nullptr), 1);
  ASSERT_EQ(rec.prompts.size(), 2u);
  EXPECT_EQ(rec.prompts[0].value, "b\f" + root + "a/b");
  EXPECT_EQ(rec.prompts[1].value, "c\f" + root + "a/c");
  // Onto the listing, with the move operation: into the shown folder.
  MakeFile(root + "a/b/moved");
  System.dropOperation = DragMove;
  System.dragText = Text16(root + "a/b/moved\n");
  w.dropTarget = &w.leaf_grid;
  EXPECT_EQ(w.HandleDropData(nullptr), 1);
  EXPECT_TRUE(Exists(root + "a/moved"));
  EXPECT_FALSE(Exists(root + "a/b/moved"));
  EXPECT_EQ(Narrow(w.leaf.data), "moved");
}

// The file manager as form 35 with the real wait form: the paste's end
// message closes the wait, and the pasted item is selected.
TEST_F(PathOperations, ThePasteWaitsInTheWaitFormUntilItsEndMessage) {
  FILE_MANAGER_RUN run;
  bool inside = false, done = false;
  std::string selected;
  run.step = [&](FORM*, PATH_SLCT* w, int) {
    if (inside) return true;  // the wait's own loop turns here too
    inside = true;
    LIST<TEXT<char16_t> > list = Paths({root + "a/b/pasted"});
    w->PasteClipboard(&list, PcCopy, nullptr);
    selected = Narrow(w->leaf.data);
    done = w->paste_job == 0 && !w->view->FindConsultant(PrJobWait);
    return false;
  };
  MakeFile(root + "a/b/pasted");
  EXPECT_EQ(run.Go(Path("a/")), 1);
  EXPECT_TRUE(Exists(root + "a/pasted"));
  EXPECT_EQ(selected, "pasted");
  EXPECT_TRUE(done);
}

}  // namespace
