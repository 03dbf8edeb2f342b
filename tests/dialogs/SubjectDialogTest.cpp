// The subject properties dialog: new subjects, subjects of the workspace
// (through the access it registers), the implicit folder and the notice.
#include <unistd.h>

#include "DialogKit.h"
#include "TempDir.h"
#include "dialogs/SubjectDialog.h"
#include "sys/Events.h"
#include "sys/Headless.h"
#include "workspace/EditCore.h"
#include "workspace/Panel.h"

namespace {

using namespace dlg;

struct SUBJECT {
  PRJH fields;
  int64_t created = 0, modified = 0;
  int writes = 0;
};
// The first function copies the subject out to the dialog, the second stores the edited header
// back. Both get the subject as an untyped pointer, so only a SUBJECT may be passed in the VRNT
// while this access is registered.
const SUBJECT_ACCESS TestAccess = {
    [](void* s, PRJH& f, int64_t& c, int64_t& m) {
      auto* subject = static_cast<SUBJECT*>(s);
      f = subject->fields;
      c = subject->created, m = subject->modified;
    },
    [](void* s, const PRJH& f) {
      auto* subject = static_cast<SUBJECT*>(s);
      subject->fields = f;
      ++subject->writes;
    }};

struct HEADER_CLIENT : VIEW_CLNT {
  std::vector<unsigned> bits;
  PRJH last;
  uint32_t tag = 0;
  // Records one entry in bits per result, so the size of bits tells how often the dialog reported.
  // The header is copied only under the PRJH tag, since under PRJC the pointer leads to another
  // type and the cast would be wrong. The copy keeps the values usable after the callback.
  void OnFormResult(unsigned code, VRNT const& value, unsigned b) override {
    VIEW_CLNT::OnFormResult(code, value, b);
    bits.push_back(b);
    tag = value.tag;
    if (value.tag == Tag4("PRJH") && value.pointer) last = *static_cast<PRJH*>(value.pointer);
  }
};

struct SubjectDialog : DIALOG_TEST {
  HEADER_CLIENT results;
  TEXT<char16_t> savedData;
  void SetUp() override {
    DIALOG_TEST::SetUp();
    // The data folder is global, and implicit folders are built from it. It is saved here and put
    // back in TearDown so that other tests keep theirs.
    savedData = Global.dataFolder;
    Global.dataFolder.Load(u"/data/");
    RegisterSubjectAccess(nullptr);
  }
  void TearDown() override {
    // A test that stops at a failed assertion can leave its form open. It is closed while the
    // fixture is still up, found by the id 5 that Show gives it.
    if (FORM* f = static_cast<FORM*>(results.FindConsultant(5))) f->Close();
    DIALOG_TEST::TearDown();
    Global.dataFolder = savedData;
    RegisterSubjectAccess(nullptr);
  }
  // Launches the form under id 5 and runs both load phases directly, so the fields are filled when
  // it returns. Returns null if no form was made.
  PRJH_FORM* Show(VRNT value, unsigned flags = 0) {
    FORM* form = LaunchForm(FormSubject, nullptr, value, nullptr, 0, &results, 5, flags);
    if (!form) return nullptr;
    auto* f = dynamic_cast<PRJH_FORM*>(form->content);
    f->LoadFields(LoadBothPhases);
    return f;
  }
};

TEST_F(SubjectDialog, ReturnInTheNameProposesTheFolderAndAccepts) {
  PRJH_FORM* f = Show(VRNT(), SubjectIsNew);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Shown(*f), u"New Subject");
  EXPECT_GT(f->fields[4].text.count, 0);  // today
  f->fields[0].SetValue(Wide(u"a/b:c"), 0);
  // Slash and colon both become underscores in the proposed folder, so a/b:c gives a_b_c below the
  // data folder. The name itself keeps its characters, as the accepted record shows further down.
  f->OnWidgetNotify(&f->fields[0], SubjectName, Wide(u"a/b:c"), nullptr, WnActivate);
  EXPECT_EQ(Str(f->fields[3].text), u"/data/a_b_c/");
  // A later name leaves the folder as it is.
  f->OnWidgetNotify(&f->fields[0], SubjectName, Wide(u"other"), nullptr, WnCommit);
  EXPECT_EQ(Str(f->fields[3].text), u"/data/a_b_c/");
  f->OnWidgetNotify(&f->ok_button, DialogOk, VRNT(), nullptr, WnClick);
  ASSERT_EQ(results.bits.size(), 1u);
  // Only the low two bits are compared with the outcome; higher bits are ignored.
  EXPECT_EQ(results.bits[0] & 3u, unsigned(CbAccepted));
  EXPECT_EQ(results.tag, Tag4("PRJH"));
  EXPECT_EQ(Str(results.last.name), u"a/b:c");
  EXPECT_EQ(Str(results.last.folder), u"/data/a_b_c/");
}

TEST_F(SubjectDialog, AnEmptyNameOrFolderKeepsTheDialogOpen) {
  PRJH_FORM* f = Show(VRNT());
  ASSERT_NE(f, nullptr);
  // The name stays empty here, so OK must report nothing and leave the form registered with its
  // client.
  f->fields[3].SetValue(Wide(u"/data/x/"), 0);
  f->OnWidgetNotify(&f->ok_button, DialogOk, VRNT(), nullptr, WnClick);
  EXPECT_TRUE(results.bits.empty());
  EXPECT_NE(results.FindConsultant(5), nullptr);
  f->OnWidgetNotify(&f->cancel_button, DialogCancel, VRNT(), nullptr, WnClick);
  ASSERT_EQ(results.bits.size(), 1u);
  EXPECT_EQ(results.bits[0] & 3u, unsigned(CbCancelled));
}

TEST_F(SubjectDialog, ImplicitFoldersAndTrimmedFolders) {
  // The ten characters of the second name become ten underscores. An empty name gives three, and a
  // name of dots alone gives one per dot, while the dot inside a.b stays.
  const struct {
    const char16_t* name;
    const char16_t* folder;
  } names[] = {{u"a/b:c", u"/data/a_b_c/"}, {u"?*\"'\\;<>|&", u"/data/__________/"}, {u"", u"/data/___/"},
               {u".", u"/data/_/"},         {u"..", u"/data/__/"},                   {u"a.b", u"/data/a.b/"}};
  TEXT<char16_t> out;
  for (const auto& n : names) {
    ASSERT_TRUE(PRJH_FORM::LayImplicitFolder(TEXT<char16_t>(n.name), out));
    EXPECT_EQ(Str(out), n.folder) << Narrow(n.name);
  }
  // Trailing slashes go, but a lone slash is kept as the root. Three slashes trim to an empty
  // text.
  const struct {
    const char16_t* given;
    const char16_t* shown;
  } folders[] = {{u"/data/subject//", u"/data/subject"}, {u"/", u"/"}, {u"///", u""}, {u"/x", u"/x"}};
  for (const auto& f : folders) {
    PRJH_FORM::TrimFolder(TEXT<char16_t>(f.given), out);
    EXPECT_EQ(Str(out), f.shown) << Narrow(f.given);
  }
}

TEST_F(SubjectDialog, ASubjectIsEditedThroughItsAccess) {
  RegisterSubjectAccess(&TestAccess);
  SUBJECT s;
  s.fields.name = u"Old";
  s.fields.folder = u"/data/subject//";
  // A nonzero creation time fills field 4, while the modification time left at zero leaves field 5
  // empty.
  s.created = 86400 * 400;
  PRJH_FORM* f = Show(VRNT(&s, Tag4("PRJC"), VRNT::Record));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Shown(*f), u"Subject Properties");
  EXPECT_EQ(Str(f->fields[0].text), u"Old");
  EXPECT_EQ(Str(f->fields[3].text), u"/data/subject");
  EXPECT_GT(f->fields[4].text.count, 0);
  EXPECT_EQ(f->fields[5].text.count, 0);  // never modified
  f->fields[2].SetValue(Wide(u"Me"), 0);
  // Escape goes through the form's key handling instead of the cancel button. The author typed
  // before it must not reach the subject.
  KYBD_EVNT escape = formkit::Key(KeyEscape);
  ASSERT_NE(results.FindConsultant(5), nullptr);
  results.FindConsultant(5)->OnKeyPress(escape);
  ASSERT_EQ(results.bits.size(), 1u);
  EXPECT_EQ(results.bits[0] & 3u, unsigned(CbCancelled));
  EXPECT_EQ(s.writes, 0);
  f = Show(VRNT(&s, Tag4("PRJC"), VRNT::Record));
  ASSERT_NE(f, nullptr);
  f->fields[2].SetValue(Wide(u"Me"), 0);
  f->OnWidgetNotify(&f->ok_button, DialogOk, VRNT(), nullptr, WnClick);
  EXPECT_EQ(s.writes, 1);
  EXPECT_EQ(Str(s.fields.author), u"Me");
  // An existing subject comes back under its own PRJC tag, where a new one is reported as PRJH.
  EXPECT_EQ(results.tag, Tag4("PRJC"));
}

TEST_F(SubjectDialog, AWorkspaceSubjectIsEditedInPlace) {
  TempDir dir;
  std::string folder = dir.file("trip/");
  PRJC s;
  s.SetName(u"Trip");
  s.SetAuthor(u"Ann");
  s.baseFolder = std::u16string(folder.begin(), folder.end()).c_str();
  PRJH_FORM* f = Show(VRNT(&s, Tag4("PRJC"), VRNT::Record));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Shown(*f), u"Subject Properties");
  EXPECT_EQ(Str(f->fields[0].text), u"Trip");
  EXPECT_EQ(Str(f->fields[2].text), u"Ann");
  f->fields[1].SetValue(Wide(u"Summer"), 0);
  f->OnWidgetNotify(&f->ok_button, DialogOk, VRNT(), nullptr, WnClick);
  EXPECT_EQ(Str(s.description), u"Summer");
  // Only the description was typed, so the name must survive the store unchanged.
  EXPECT_EQ(Str(s.name), u"Trip");
  EXPECT_EQ(Str(s.baseFolder), std::u16string(folder.begin(), folder.end()));  // its tree made there
}

// The canvas of a subject's editor window, as far as the subject asks it.
struct WINDOW_CANVAS : EDIT_CORE {
  int Attach(XPNL*, unsigned) override { return 1; }
  int SetActiveLayer(ZLYR*, unsigned) override { return 0; }
  void LoadRaster(PXMP&, AREA) override {}
  int DetectLimits(PAIR, AREA, unsigned) override { return 0; }
  int SwitchOperation(unsigned, unsigned, unsigned, unsigned) override { return 0; }
};

struct EDITOR_WINDOW : VIEW {
  EDITOR_WINDOW() : VIEW(0) {}
};

// What the user does in the subject dialog once it shows: types a name and
// a folder and accepts.
struct TYPIST {
  HEADER_CLIENT* client = nullptr;
  std::u16string folder;
  int shown = 0;
  std::u16string title;
  // Idle hook: does nothing until the subject form is found under id 0, then answers it. Counting
  // in shown exposes a dialog that comes up more than once.
  static void Idle(void* data) {
    auto* t = static_cast<TYPIST*>(data);
    auto* form = static_cast<FORM*>(t->client->FindConsultant(0));
    auto* f = form ? dynamic_cast<PRJH_FORM*>(form->content) : nullptr;
    if (!f) return;
    ++t->shown;
    t->title = Shown(*f);
    f->fields[0].SetValue(Wide(u"Trip"), 0);
    f->fields[3].SetValue(Wide(t->folder), 0);
    f->OnWidgetNotify(&f->ok_button, DialogOk, VRNT(), nullptr, WnClick);
  }
};

// Saving a subject that has no name runs the subject dialog over it from
// its editor window, titled "New Subject"; what is typed there is saved.
TEST_F(SubjectDialog, SavingWithoutANameAsksForItInTheSubjectDialog) {
  TempDir dir;
  EDITOR_WINDOW window;
  ASSERT_EQ(window.Open(u"editor", AREA(100, 100, 700, 500), nullptr, 0, &results, 0, nullptr, nullptr), 1);
  WINDOW_CANVAS canvas;
  // This link leads from the panel's editor to the window the dialog runs from.
  canvas.view = &window;
  PRJC s;
  XPNL* panel = s.AddPanel(PanelPlain);
  ASSERT_NE(panel, nullptr);
  panel->panelFlags |= PanelStored;
  panel->editor = &canvas;
  s.activePanel = panel;
  std::string folder = dir.file("trip/");
  TYPIST typist;
  typist.client = &results;
  typist.folder = std::u16string(folder.begin(), folder.end());
  // The hook must be set before Write, which runs the dialog inside the call and needs it answered
  // there. It is removed afterwards because it points at a local object.
  Headless::SetIdleHook(&TYPIST::Idle, &typist);
  int saved = s.Write(nullptr, 0);
  Headless::SetIdleHook(nullptr, nullptr);
  // The canvas is a local of this test, so the panel lets go of it before the subject is
  // destroyed.
  panel->editor = nullptr;
  EXPECT_EQ(typist.shown, 1);
  EXPECT_EQ(typist.title, u"New Subject");
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(Str(s.name), u"Trip");
  // The folder already ends in a slash, so the typed name and the extension follow directly,
  // giving trip/Trip.prj.
  EXPECT_EQ(access((folder + "Trip.prj").c_str(), F_OK), 0) << "saved under the folder typed";
  ASSERT_FALSE(results.bits.empty());
  EXPECT_EQ(results.tag, Tag4("PRJC"));
  window.Close();
}

}  // namespace
