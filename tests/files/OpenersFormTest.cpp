// The openers dialog: typed file types as stored, one opener per type after
// loading, inserting and removing rows, choosing a program from the combo or
// the picker, and Reset answered Yes refilling the system's defaults.
#include <fstream>
#include <map>

#include "FileManagerKit.h"
#include "files/OpenersForm.h"
#include "forms/Form.h"
#include "forms/Notice.h"
#include "sys/Headless.h"

namespace {

using fm::Narrow;
using fm::U16;

// Drives the openers dialog against a small made-up set of system applications. A test fills
// Global.openers with Add, then Show configures the form, loads its fields and lays it out; the
// form edits that same global list, so results are read back from there or from the cells. PICK
// and ANSWER run as idle hooks while a call that opens a nested form is still running, and act in
// the user's place. SetUp and TearDown both empty the list, since it outlives the test.
class OpenersForm : public fm::WINDOW_TEST {
protected:
  void SetUp() override {
    fm::WINDOW_TEST::SetUp();
    Global.FreeOpeners();
    // The system's applications and defaults: a fixture of our own.
    for (const char* d : {"share", "share/applications", "share/mime", "config", "bin"})
      mkdir((root + d).c_str(), 0755);
    Write(root + "bin/viewer", "#!/bin/sh\nexit 0\n");
    chmod((root + "bin/viewer").c_str(), 0755);
    Write(root + "share/applications/viewer.desktop",
          "[Desktop Entry]\nType=Application\nName=viewer\nExec=" + root + "bin/viewer %f\n");
    Write(root + "share/applications/Zed.desktop",
          "[Desktop Entry]\nType=Application\nName=Zed\nExec=" + root + "bin/viewer\n");
    Write(root + "share/applications/Atlas.desktop",
          "[Desktop Entry]\nType=Application\nName=Atlas\nExec=" + root + "bin/viewer %U\n");
    // This line and the next form a chain: .png has the type image/png, and image/png opens with
    // viewer.desktop. Reset turns it into the one default opener.
    Write(root + "share/mime/globs2", "50:image/png:*.png\n");
    Write(root + "config/mimeapps.list", "[Default Applications]\nimage/png=viewer.desktop\n");
    // Pointing the XDG folders into the fixture keeps the machine's own applications out of the
    // names and counts expected below; nohome and noconfig are never created.
    setenv("XDG_DATA_HOME", (root + "nohome").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root + "share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root + "noconfig").c_str(), 1);
  }
  void TearDown() override { Global.FreeOpeners(); }
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
  static void Add(const char16_t* type, const char16_t* application) {
    OPNR o;
    o.type.Load(type);
    // The name is the same text as the application, so a test can see when the form replaces
    // either.
    o.name.Load(application);
    o.application.Load(application);
    Global.openers.AppendItem(&o);
  }
  // type -> application of every opener, in list order.
  static std::vector<std::pair<std::string, std::string> > Openers() {
    std::vector<std::pair<std::string, std::string> > out;
    for (auto o = Global.openers.Top(); o; ++o) out.push_back({Narrow(o->type.data), Narrow(o->application.data)});
    return out;
  }
  void Show(OPNR_FORM& form) {
    ASSERT_EQ(form.Configure(FormOpeners, nullptr, VRNT(), &holder, 0), 1);
    form.LoadFields(LoadBothPhases);
    form.Distribute();
  }
  static std::string Cell(OPNR_FORM& form, int row, unsigned key) {
    CELL cell;
    if (!form.LayCellValue(row, key, cell)) return "<none>";
    return cell.icon ? "<icon>" : Narrow(cell.text.data);
  }
};

TEST_F(OpenersForm, TypedTypesAreStoredBare) {
  // Blanks at both ends go, then at most one star and one dot: ..x keeps its second dot, and the
  // star of *tar goes although no dot follows.
  const struct {
    const char16_t* typed;
    const char* stored;
  } cases[] = {{u"*.PNG", "PNG"}, {u"  .jpg\t", "jpg"}, {u"jpg", "jpg"}, {u"*tar", "tar"}, {u" * ", ""},
               {u"..x", ".x"}};
  for (const auto& c : cases) {
    TEXT<char16_t> t(c.typed);
    OPNR_FORM::NormalizeType(t);
    EXPECT_EQ(Narrow(t.data), c.stored) << Narrow(c.typed);
  }
  // A type typed as *.PNG still opens .png files (the caseless pass).
  Add(u"", u"");
  OPNR_FORM form;
  Show(form);
  ASSERT_EQ(form.AppendEntry(), 0);
  TEXT<char16_t> typed(u"*.PNG"), program(U16(root + "bin/viewer").c_str());
  ASSERT_EQ(form.ModifyEntry(0, OcType, typed, typed), 1);
  ASSERT_EQ(form.ModifyEntry(0, OcProgram, program, program), 1);
  TEXT<char16_t> found;
  EXPECT_EQ(Global.FindOpener(u"/x/shot.png", u"png", found), 1);
  EXPECT_EQ(Narrow(found.data), root + "bin/viewer");
  EXPECT_EQ(form.ModifyEntry(5, OcType, typed, typed), 0);
}

TEST_F(OpenersForm, LoadingKeepsOneOpenerPerType) {
  Add(u"txt", u"/first");
  Add(u"", u"/untyped");
  Add(u"png", u"/viewer");
  Add(u"txt", u"/second");
  Add(u"TXT", u"/upper");
  OPNR_FORM form;
  Show(form);
  // Case counts when types are compared here, so txt and TXT both stay, while the first of the two
  // txt openers wins. The order is by character code: T (0x54), p (0x70), t (0x74).
  EXPECT_EQ(Openers(), (std::vector<std::pair<std::string, std::string> >{
                           {"TXT", "/upper"}, {"png", "/viewer"}, {"txt", "/first"}}));
  EXPECT_EQ(form.LayRowCount(), 3);
  EXPECT_EQ(Cell(form, 2, OcType), "txt");
  EXPECT_EQ(Cell(form, 3, OcType), "<none>");
  // The applications of the system, by name, capitals first.
  ASSERT_EQ(form.program_desk.list.optionCount, 3);
  EXPECT_EQ(Narrow(form.program_desk.list.LayOptionLabel(0).data), "Atlas");
  EXPECT_EQ(Narrow(form.program_desk.list.LayOptionLabel(1).data), "Zed");
  EXPECT_EQ(Narrow(form.program_desk.list.LayOptionLabel(2).data), "viewer");
}

TEST_F(OpenersForm, CellsOfARow) {
  OPNR o;
  o.type.Load(u"md");
  o.name.Load(u"Notes.app//");
  o.application.Load(u"/bin/notes");
  Global.openers.AppendItem(&o);
  o.type.Load(u"x");
  o.name.Load(u"/");
  Global.openers.AppendItem(&o);
  OPNR_FORM form;
  Show(form);
  EXPECT_EQ(Cell(form, 0, OcProgram), "Notes.app");
  EXPECT_EQ(Cell(form, 1, OcProgram), "/");  // a lone character stays
  EXPECT_EQ(Cell(form, 0, OcApplication), "/bin/notes");
  EXPECT_EQ(Cell(form, 0, 9), "<none>");
  // Only the row being edited shows the picker's icon; the other row still has the cell, with
  // empty text.
  form.edited_row = 1;
  EXPECT_EQ(Cell(form, 0, OcPicker), "");
  EXPECT_EQ(Cell(form, 1, OcPicker), "<icon>");
  EXPECT_NE(form.LayColumnLabel(OcType), nullptr);
  EXPECT_EQ(form.LayColumnLabel(OcApplication), nullptr);
}

TEST_F(OpenersForm, InsertingAndRemovingRows) {
  Add(u"a", u"/a");
  Add(u"b", u"/b");
  OPNR_FORM form;
  Show(form);
  // Insert twice without a type: the same empty row.
  int row = form.AppendEntry();
  EXPECT_EQ(row, 2);
  EXPECT_EQ(form.AppendEntry(), 2);
  EXPECT_EQ(Global.openers.LayItemCount(), 3);
  EXPECT_EQ(form.opener_grid.current, 2);
  // The next load drops the empty opener.
  form.LoadFields(LoadBothPhases);
  EXPECT_EQ(Global.openers.LayItemCount(), 2);
  // Removing the last row makes the new last row current.
  ASSERT_EQ(form.RemoveEntry(1), 1);
  EXPECT_EQ(form.edited_row, 0);
  EXPECT_EQ(form.opener_grid.current, 0);
  ASSERT_EQ(form.RemoveEntry(0), 1);
  // With the list empty, -1 stands for no row, and a further removal is refused with 0.
  EXPECT_EQ(form.edited_row, -1);
  EXPECT_EQ(form.RemoveEntry(0), 0);
}

TEST_F(OpenersForm, ChoosingAProgram) {
  Add(u"png", u"");
  OPNR_FORM form;
  Show(form);
  // The notices below carry a program but no row; the choice goes to the row set here.
  form.edited_row = 0;
  // From the combo: the n-th application by name.
  VRNT chosen;
  // The options are Atlas, Zed and viewer, so 1 is Zed. The opener gets the path of the .desktop
  // file, not the program in its Exec line.
  chosen.SetInt4(1);
  form.OnWidgetNotify(&form.program_desk, OfProgramDesk, chosen, nullptr, DnChosen);
  EXPECT_EQ(Openers(), (std::vector<std::pair<std::string, std::string> >{
                           {"png", root + "share/applications/Zed.desktop"}}));
  EXPECT_EQ(Narrow(Global.openers.FirstItem()->name.data), "Zed");
  // From the picker: a .desktop file gives its name and stands for the
  // application (its whole Exec line runs).
  VRNT picked;
  TEXT<char16_t> path(U16(root + "share/applications/Atlas.desktop").c_str());
  picked.Assign(path);
  form.OnFormResult(OfPickerResult, picked, CbAccepted | FrConcluded);
  EXPECT_EQ(Narrow(Global.openers.FirstItem()->name.data), "Atlas");
  EXPECT_EQ(Narrow(Global.openers.FirstItem()->application.data), root + "share/applications/Atlas.desktop");
  // Any other program as chosen; a cancelled picker changes nothing.
  path.Load(u"/usr/bin/env");
  picked.Assign(path);
  // The cancelled result carries a path as well, so it is the flag that must keep the opener
  // unchanged.
  form.OnFormResult(OfPickerResult, picked, CbCancelled | FrConcluded);
  EXPECT_EQ(Narrow(Global.openers.FirstItem()->name.data), "Atlas");
  // A plain program brings no name of its own, so its path serves as the name too.
  form.OnFormResult(OfPickerResult, picked, CbAccepted | FrConcluded);
  EXPECT_EQ(Narrow(Global.openers.FirstItem()->name.data), "/usr/bin/env");
  EXPECT_EQ(Narrow(Global.openers.FirstItem()->application.data), "/usr/bin/env");
}

// Drives the program picker (form 35 nested in the dialog): goes to a file
// and accepts it, or closes the picker.
struct PICK {
  OPNR_FORM* dialog;
  std::u16string path;  // empty: close without a choice
  int turns = 0, seen = 0;
  // Runs on idle turns while the picker is open. It returns early until the form has its window
  // and content and the folder is listed, then acts on one turn alone.
  static void Idle(void* d) {
    PICK& p = *static_cast<PICK*>(d);
    FORM* f = static_cast<FORM*>(p.dialog->FindConsultant(OfPickerResult));
    // A picker that never became ready would hold up the test for good, so after 2000 turns the
    // failure is noted and the form closed.
    if (++p.turns > 2000) {
      ADD_FAILURE() << "the picker did not end";
      Headless::SetIdleHook(nullptr, nullptr);
      if (f) f->Close();
      return;
    }
    if (!f || !f->window.window || !f->content) return;
    PATH_SLCT* w = static_cast<PATH_SLCT*>(f->content);
    if (w->update & PsFields) return;  // not listed yet
    ++p.seen;
    // Unhooked before Conclude, so that the choice is made once and seen ends at 1.
    Headless::SetIdleHook(nullptr, nullptr);
    if (p.path.empty()) {
      w->Conclude(CbCancelled);
      return;
    }
    TEXT<char16_t> target(p.path.c_str());
    w->ChangeCurrent(target, 0);
    w->Conclude(CbAccepted);
  }
};

TEST_F(OpenersForm, ThePickerRunsTheFileDialogAndKeepsTheChosenApplication) {
  // The picker's content comes from this factory; PICK casts it to PATH_SLCT and does nothing
  // while there is none.
  ASSERT_TRUE(RegisterFormContent(FormFileManager, MakeFileManager));
  Add(u"png", u"/before");
  OPNR_FORM form;
  Show(form);
  const struct {
    const char* chosen;  // "": the picker is closed without a choice
    const char* name;
    std::string application;
  } rows[] = {
      {"", "/before", "/before"},
      {"share/applications/Atlas.desktop", "Atlas", root + "share/applications/Atlas.desktop"},
      {"bin/viewer", "", root + "bin/viewer"},
  };
  // The rows share one dialog and build on each other: the cancelled pick comes first, while the
  // opener still has the /before it must keep.
  for (const auto& r : rows) {
    PICK pick{&form, *r.chosen ? U16(root + r.chosen) : u""};
    Headless::SetIdleHook(&PICK::Idle, &pick);
    VRNT row;
    row.SetInt4(0);
    // A click on the picker cell: the row travels in the variant, the column key in the pointer
    // argument. The nested picker runs inside this call, so the hook must be in place before it.
    form.OnWidgetNotify(&form.opener_grid, OfOpenerGrid, row, reinterpret_cast<void*>(uintptr_t(OcPicker)), WnClick);
    Headless::SetIdleHook(nullptr, nullptr);
    EXPECT_EQ(pick.seen, 1) << r.chosen;
    ASSERT_EQ(Global.openers.count, 1);
    std::string name = *r.name ? r.name : r.application;
    EXPECT_EQ(Narrow(Global.openers.FirstItem()->name.data), name) << r.chosen;
    EXPECT_EQ(Narrow(Global.openers.FirstItem()->application.data), r.application) << r.chosen;
  }
}

// Answers the question the dialog asks: Yes or No.
struct ANSWER {
  VIEW* parent;
  bool yes;
  int asked = 0;
  static void Idle(void* d) {
    ANSWER& a = *static_cast<ANSWER*>(d);
    FORM* q = static_cast<FORM*>(a.parent->FindConsultant(1805));
    // Nothing to answer until the question is up. The hook stays set after the click, so an asked
    // of 1 also shows that one answer was enough to end the question.
    if (!q || !q->content) return;
    QSTN_FORM* form = static_cast<QSTN_FORM*>(q->content);
    ++a.asked;
    GATE_WDGT& gate = a.yes ? form->yes : form->no;
    form->OnWidgetNotify(&gate, gate.id, VRNT(), nullptr, WnClick);
  }
};

TEST_F(OpenersForm, ResetAnsweredYesRefillsTheSystemDefaults) {
  Add(u"png", u"/custom");
  Add(u"doc", u"/writer");
  OPNR_FORM form;
  Show(form);
  // No comes first, because Yes discards both custom openers; the form and the list are the same
  // in both rounds.
  for (bool yes : {false, true}) {
    ANSWER answer{&holder.view, yes};
    Headless::SetIdleHook(&ANSWER::Idle, &answer);
    form.OnWidgetNotify(&form.reset_gate, OfResetGate, VRNT(), nullptr, WnClick);
    Headless::SetIdleHook(nullptr, nullptr);
    ASSERT_EQ(answer.asked, 1);
    if (!yes) {
      EXPECT_EQ(Openers().size(), 2u);
    }
  }
  // png returns with its default, viewer.desktop, in place of /custom; doc has no default in the
  // fixture and is gone.
  EXPECT_EQ(Openers(), (std::vector<std::pair<std::string, std::string> >{
                           {"png", root + "share/applications/viewer.desktop"}}));
  EXPECT_EQ(form.LayRowCount(), 1);
}

}  // namespace
