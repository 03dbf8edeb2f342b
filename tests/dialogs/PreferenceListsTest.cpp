// The preferences pages that edit lists: the search engines (through form
// 27), the download rules, and the trusted certificates with their import.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "PreferencesKit.h"
#include "core/Tag.h"
#include "sys/System.h"

namespace {

using namespace prefs;

struct PreferenceLists : PREFERENCES_TEST {
  // Fills the global list, so it has to run before the page is shown: the page works on the copy
  // it took then. On an emptied list the entries get the ids 1, 2, 3 in the order they are added.
  void AddEngine(const char16_t* name, const char* address, bool active) {
    CRWL e;
    e.name = name;
    e.address = address;
    e.query = "q=%s";
    e.flags = active ? EngineActive : 0;
    Global.engines.AppendItem(&e);
  }
  // Gives back the form as well as the page, since OK and Cancel belong to the form.
  SRCH_CLST* ShowEngines(PRFR_FORM*& f) {
    f = ShowPage(PageSearch);
    return Page<SRCH_CLST>(f, PageSearch);
  }
  // Sends the menu's click straight to the page, without opening the menu. Modify and Remove act
  // on the entry in the value; Insert is given a null one.
  static void MenuChoice(SRCH_CLST* page, unsigned item, CRWL* entry) {
    page->OnWidgetNotify(&page->menu, item, VRNT(entry, Tag4("CRWL"), VRNT::Record), nullptr, WnClick);
  }
  // The entry handed to the latest recorded form run, or nullptr if that run carried something
  // else. At least one run must have been recorded.
  static CRWL* LastEdited() {
    const RUN& r = Record().runs.back();
    return r.value.tag == Tag4("CRWL") ? static_cast<CRWL*>(r.value.pointer) : nullptr;
  }
  // The ids in list order, so a comparison checks both which entries are left and where they
  // stand.
  static std::vector<unsigned> Ids(LIST<CRWL>& list) {
    std::vector<unsigned> ids;
    for (auto it = list.Top(); it; ++it) ids.push_back(it.Uid());
    return ids;
  }
};

TEST_F(PreferenceLists, EnginesAreEditedOnACopyThroughTheEngineDialog) {
  Global.engines.Erase();
  AddEngine(u"One", "one.example", true);
  AddEngine(u"Two", "two.example", false);
  PRFR_FORM* f;
  SRCH_CLST* page = ShowEngines(f);
  ASSERT_EQ(page->engines.optionCount, 2);
  // A row is the name, a blank, a tab and the address in brackets; its mark shows whether the
  // engine is active.
  EXPECT_EQ(Str(page->engines.LayOptionLabel(0)), u"One \t[one.example]");
  EXPECT_TRUE(page->engines.LayOptionFlag(0, LoSelected));
  EXPECT_FALSE(page->engines.LayOptionFlag(1, LoSelected));
  // Insert, then Cancel in form 27: the new entry goes again.
  MenuChoice(page, PrefInsert, nullptr);
  ASSERT_EQ(Record().runs.size(), 1u);
  EXPECT_EQ(Record().runs[0].id, unsigned(FormSearchEngine));
  EXPECT_EQ(Record().runs[0].code, unsigned(EngineInserted));
  EXPECT_EQ(Record().runs[0].flags, EngineInsertion);
  CRWL* added = LastEdited();
  ASSERT_NE(added, nullptr);
  // The new entry joins the copy before the dialog answers, while the visible list still has two
  // rows. That is why a cancelled dialog has to take it out again.
  EXPECT_EQ(page->copy.LayItemCount(), 3);
  // The kit only records form runs, so the test plays the dialog's part and delivers its answer to
  // the page.
  page->OnFormResult(EngineInserted, Record().runs[0].value, CbCancelled);
  EXPECT_EQ(page->copy.LayItemCount(), 2);
  EXPECT_EQ(page->engines.optionCount, 2);
  // Insert, then OK with an address: active, and learned from its page.
  MenuChoice(page, PrefInsert, nullptr);
  added = LastEdited();
  // The recorded value points at the page's own entry, so writing here has the effect of typing in
  // the dialog.
  added->name = u"Three";
  added->address = "three.example";
  page->OnFormResult(EngineInserted, Record().runs.back().value, CbAccepted);
  EXPECT_EQ(Record().learned, 1);
  ASSERT_EQ(page->engines.optionCount, 3);
  EXPECT_EQ(Str(page->engines.LayOptionLabel(2)), u"Three \t[three.example]");
  EXPECT_TRUE(page->engines.LayOptionFlag(2, LoSelected));
  // A mark cleared in the list survives the refill; Modify with OK makes
  // the entry active again.
  page->engines.SetOptionFlag(0, LoSelected, 0);
  CRWL* two = page->FindEntry(2);
  // Cleared so that the mark seen after Modify can only come from the accepted answer.
  two->flags = 0;
  // The row's value is the entry id, so 2 names the second engine, which stands at row 0 + 1.
  page->OnWidgetNotify(&page->engines, PrefEngines, VRNT().SetQuad(2), nullptr, WnActivate);
  EXPECT_EQ(Record().runs.back().code, unsigned(EngineModified));
  EXPECT_EQ(LastEdited(), two);
  page->OnFormResult(EngineModified, Record().runs.back().value, CbAccepted);
  EXPECT_TRUE(page->engines.LayOptionFlag(1, LoSelected));
  EXPECT_FALSE(page->engines.LayOptionFlag(0, LoSelected));
  // Nothing reaches the global list before OK.
  EXPECT_EQ(Global.engines.LayItemCount(), 2);
  Ok(f);
  ASSERT_EQ(Global.engines.LayItemCount(), 3);
  // Engine 1 lost its mark in the list alone, without any dialog, and OK has to carry that into
  // the flags. Engine 2 was cleared and made active again by Modify.
  EXPECT_EQ(Global.engines.FindItem(1u)->flags & EngineActive, 0u);
  EXPECT_EQ(Global.engines.FindItem(2u)->flags & EngineActive, EngineActive);
}

TEST_F(PreferenceLists, NewEnginesTakeIdsNoEntryHasAfterRemovals) {
  Global.engines.Erase();
  AddEngine(u"One", "one.example", true);
  AddEngine(u"Two", "two.example", true);
  AddEngine(u"Three", "three.example", true);
  PRFR_FORM* f;
  SRCH_CLST* page = ShowEngines(f);
  // Leaves ids 2 and 3. A new id taken from the count, 2 + 1, would clash with the last entry, so
  // the next one has to be 4.
  MenuChoice(page, PrefRemove, page->FindEntry(1));
  EXPECT_EQ(page->engines.optionCount, 2);
  Ok(f);
  EXPECT_EQ(Ids(Global.engines), (std::vector<unsigned>{2, 3}));
  // OK ended the first form; the page shown now takes a fresh copy of the global list, and f is
  // replaced with it.
  page = ShowEngines(f);
  MenuChoice(page, PrefInsert, nullptr);
  LastEdited()->address = "four.example";
  page->OnFormResult(EngineInserted, Record().runs.back().value, CbAccepted);
  std::vector<unsigned> ids = Ids(page->copy);
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[2], 4u);
  // Modify and Remove reach the entry they name.
  MenuChoice(page, PrefRemove, page->FindEntry(3));
  // Entry 3 goes although it stands in the second place, so removal follows the entry and not a
  // position.
  EXPECT_EQ(Ids(page->copy), (std::vector<unsigned>{2, 4}));
  Cancel(f);
  // Both the insertion and the second removal were made on the copy, so Cancel drops them
  // together.
  EXPECT_EQ(Ids(Global.engines), (std::vector<unsigned>{2, 3}));
}

TEST_F(PreferenceLists, TheEngineMenuOffersWhatTheRowAllows) {
  Global.engines.Erase();
  PRFR_FORM* f;
  SRCH_CLST* page = ShowEngines(f);
  // This value names no entry, as for a press below the rows, so only Insert is offered.
  page->OnWidgetNotify(&page->engines, PrefEngines, VRNT().SetQuad(0x80000000u), nullptr, WnRightPress);
  ASSERT_EQ(page->menu.count, 1);
  EXPECT_EQ(page->menu.items[0].id, unsigned(PrefInsert));
  AddEngine(u"One", "one.example", true);
  // The engine was added to the global list after the first page took its copy, so the page has to
  // be shown again to list it.
  page = ShowEngines(f);
  // The context key must lead to the same menu as the right button. With a row under it, Modify
  // and Remove follow Insert, and the menu holds that row's entry for the later click.
  page->OnWidgetNotify(&page->engines, PrefEngines, VRNT().SetQuad(1), nullptr, LnContextKey);
  ASSERT_EQ(page->menu.count, 3);
  EXPECT_EQ(page->menu.items[1].id, unsigned(PrefModify));
  EXPECT_EQ(page->menu.items[2].id, unsigned(PrefRemove));
  EXPECT_EQ(static_cast<CRWL*>(page->menu.value.pointer), page->FindEntry(1));
  if (page->menu.IsOpen()) page->menu.Deploy(0, 0, 0, 0);
  Cancel(f);
}

TEST_F(PreferenceLists, SearchSettingsAndTheLanguageBox) {
  PRFR_FORM* f;
  SRCH_CLST* page = ShowEngines(f);
  EXPECT_EQ(Str(page->limits[0].text), u"1000");
  // Picking a language turns the language switch on, and picking 0 turns it off again. The last
  // pick, 41, is the one that OK stores.
  Pick(page, page->language, 28);
  EXPECT_TRUE(page->use_language.state & WsSignaled);
  Pick(page, page->language, 0);
  EXPECT_FALSE(page->use_language.state & WsSignaled);
  Pick(page, page->language, 41);
  // An emptied limit is stored as 0, not put back to the 1000 it started with, and a negative zoom
  // keeps its sign.
  Type(page, page->limits[0], u"");
  Type(page, page->zoom, u"-20");
  Pick(page, page->model, 5);
  Ok(f);
  EXPECT_EQ(Global.settings.searchLanguageOn, 1);
  EXPECT_EQ(Global.settings.searchLanguage, 41);
  EXPECT_EQ(Global.settings.resultsPerEngine, 0);
  EXPECT_EQ(Global.settings.searchZoom, -20);
  EXPECT_EQ(Global.settings.searchPageModel, 5);
  // A page with form 27 absent: the program's RunForm does nothing.
  PreferenceSeams.run = saved.run;
  page = ShowEngines(f);
  MenuChoice(page, PrefInsert, nullptr);
  EXPECT_EQ(page->copy.LayItemCount(), Global.engines.LayItemCount() + 1);
  Cancel(f);
}

TEST_F(PreferenceLists, DownloadRulesAreChosenAddedAndRemoved) {
  TEXT<char16_t> whitespace(u"a\t  b\n");
  CollapseWhiteSpace(whitespace);
  // Each run of blanks, tabs or line ends becomes one blank, also at the end: the text is not
  // trimmed.
  EXPECT_EQ(Str(whitespace), u"a b ");
  int defaults = Global.downloads.LayItemCount();
  ASSERT_EQ(defaults, 111);
  OPNR viewer;
  viewer.type = u"pdf";
  viewer.application = u"/usr/bin/fixture-viewer";
  // Put at the front of the global openers, which is why the last line of this test removes node
  // 0. Left in place, it would change what later tests find for pdf.
  Global.openers.InsertItem(&viewer, 0);
  PRFR_FORM* f = ShowPage(PageDownload);
  auto* page = Page<DWNL_CLST>(f, PageDownload);
  LIST_WDGT& options = page->chooser.list;
  ASSERT_EQ(options.optionCount, 111);
  // At first no rule is chosen, so none of the mode buttons may be marked either.
  EXPECT_EQ(options.current, -1);
  for (int i = 1; i < options.optionCount; ++i) {
    // Neighbouring labels are compared, which proves the whole list sorted without naming any
    // rule.
    std::u16string a = Str(options.LayOptionLabel(i - 1)), b = Str(options.LayOptionLabel(i));
    EXPECT_LE(a, b) << i;
  }
  for (FORK_WDGT& m : page->modes) EXPECT_FALSE(m.state & WsSignaled);
  // Choose pdf, open with: the opener of pdf is guessed.
  int pdf = -1;
  for (int i = 0; i < options.optionCount; ++i)
    if (Str(options.LayOptionLabel(i)) == u"pdf") pdf = i;
  ASSERT_GE(pdf, 0);
  page->OnWidgetNotify(&page->chooser, PrefRuleChooser, options.LayOptionValue(pdf), nullptr, DnChosen);
  // The mark is set before the notification, so the page finds the button in the state a real
  // click would have left.
  page->modes[2].SetSignaled(1, 0);
  page->OnWidgetNotify(&page->modes[2], PrefOpenWith, VRNT().SetBool(true), nullptr, WnValue);
  EXPECT_EQ(Str(page->application.text.text), u"/usr/bin/fixture-viewer");
  // A typed rule: blanks and tabs become one blank.
  options.InsertOption(u"x1\t  x2", VRNT(), nullptr, 0, 0, 0);
  page->OnWidgetNotify(&page->chooser, PrefRuleChooser, Wide(u"x1\t  x2"), nullptr, DnInserted);
  ASSERT_EQ(page->rules.LayItemCount(), 112);
  EXPECT_EQ(Str(page->rules.LastItem()->type), u"x1 x2");
  // A typed rule is added to the rules, but it does not become the current one.
  EXPECT_EQ(page->current_rule, 0u);
  // Choosing another rule keeps what the first got.
  page->OnWidgetNotify(&page->chooser, PrefRuleChooser, options.LayOptionValue(0), nullptr, DnChosen);
  // An empty commit removes the option's rule.
  int last = -1;
  // The row is looked up only now, since the typed option may have moved the others.
  for (int i = 0; i < options.optionCount; ++i)
    if (Str(options.LayOptionLabel(i)) == u"zip") last = i;
  ASSERT_GE(last, 0);
  VRNT index;
  // Removal names the option by its row, whereas choosing hands over the option's value.
  page->OnWidgetNotify(&page->chooser, PrefRuleChooser, index.SetInt4(last), nullptr, DnRemoved);
  // 111 defaults, one typed and one removed make 111 again. The count alone would not show a
  // change, so zip and the typed rule are searched for after OK.
  EXPECT_EQ(page->rules.LayItemCount(), 111);
  EXPECT_EQ(Global.downloads.LayItemCount(), 111);  // not before OK
  Ok(f);
  ASSERT_EQ(Global.downloads.LayItemCount(), 111);
  bool zip = false, typed = false;
  for (auto it = Global.downloads.Top(); it; ++it) {
    zip |= it->type == u"zip";
    typed |= it->type == u"x1 x2";
    if (it->type == u"pdf") {
      // The open-with choice and the guessed viewer were never saved explicitly; choosing another
      // rule and pressing OK had to keep them.
      EXPECT_EQ(it->handling, 4u);
      EXPECT_EQ(Str(it->application), u"/usr/bin/fixture-viewer");
    }
  }
  EXPECT_FALSE(zip);
  EXPECT_TRUE(typed);
  // Cancel leaves the global list as it was.
  f = ShowPage(PageDownload);
  page = Page<DWNL_CLST>(f, PageDownload);
  page->OnWidgetNotify(&page->chooser, PrefRuleChooser, VRNT().SetInt4(0), nullptr, DnRemoved);
  Cancel(f);
  EXPECT_EQ(Global.downloads.LayItemCount(), 111);
  Global.openers.RemoveNode(Global.openers.GetNodeAt(0));
}

TEST_F(PreferenceLists, SaveToFolderStartsInTheDataFolderAndResetForgetsTheRule) {
  PRFR_FORM* f = ShowPage(PageDownload);
  auto* page = Page<DWNL_CLST>(f, PageDownload);
  LIST_WDGT& options = page->chooser.list;
  // The button needs a rule to act on, so one is chosen first.
  page->OnWidgetNotify(&page->chooser, PrefRuleChooser, options.LayOptionValue(3), nullptr, DnChosen);
  page->modes[1].SetSignaled(1, 0);
  page->OnWidgetNotify(&page->modes[1], PrefSaveTo, VRNT().SetBool(true), nullptr, WnValue);
  // The rule had no folder of its own, so the field is filled with the data folder.
  EXPECT_EQ(Str(page->folder.text.text), Str(Global.dataFolder));
  Click(f, f->reset_button);
  EXPECT_EQ(page->current_rule, 0u);
  EXPECT_EQ(options.optionCount, 111);
  Ok(f);
  // The save-to choice made before the reset must not reach any rule, so each one still has
  // handling 0 after OK.
  for (auto it = Global.downloads.Top(); it; ++it) EXPECT_EQ(it->handling, 0u) << Narrow(Str(it->type));
}

// ---- the certificates ------------------------------------------------------------------------

struct Certificates : PreferenceLists {
  TempDir store;
  // Makes a self-signed certificate valid for 30 days and returns its path. The authority flag
  // goes into the basic constraints, which is what the import test turns on. The key is deleted at
  // once, as only the certificate is used. Errors from openssl are silenced, so a failure shows up
  // later as missing data.
  std::string Make(const std::string& name, const std::string& subject, bool authority) {
    std::string key = store.file(name + ".key"), pem = store.file(name + ".pem");
    Shell("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + key + " -out " +
          pem + " -subj '" + subject + "' -days 30 -addext basicConstraints=critical,CA:" +
          (authority ? "TRUE" : "FALSE") + " 2>/dev/null");
    std::filesystem::remove(key);
    return pem;
  }
  // The binary form of a certificate, used to compare contents without depending on how the PEM
  // text is laid out.
  std::string Der(const std::string& pem) { return Shell("openssl x509 -in " + pem + " -outform der 2>/dev/null"); }
  // Static because the lambda in SetUp captures nothing and still has to find the current store.
  // SetUp points it at a new folder for each test.
  static std::string& Folder() {
    static std::string folder;
    return folder;
  }
  // Filled in the order of creation: 0 to 2 are the bundle, 3 and 4 the single files.
  std::vector<std::string> ders;
  void SetUp() override {
    PreferenceLists::SetUp();
    // The fixture store: a bundle of three, and two single files.
    std::string root = store.path() + "/ssl/";
    std::filesystem::create_directories(root + "certs");
    std::string bundle;
    for (int i = 0; i < 3; ++i) {
      std::string pem = Make("b" + std::to_string(i), "/CN=Bundle " + std::to_string(i) + "/O=Fixture", true);
      // The single file is deleted once its text is in the bundle, so each certificate exists in
      // just one place and is listed once.
      bundle += ReadFile(pem);
      ders.push_back(Der(pem));
      std::filesystem::remove(pem);
    }
    std::ofstream(root + "cert.pem") << bundle;
    for (int i = 0; i < 2; ++i) {
      std::string pem = Make("s" + std::to_string(i), "/CN=Single " + std::to_string(i), true);
      ders.push_back(Der(pem));
      // Moved rather than copied into certs, for the same reason.
      std::filesystem::rename(pem, root + "certs/s" + std::to_string(i) + ".pem");
    }
    Folder() = root;
    Record().certificates = [](LIST<POOL<unsigned char> >& blocks) {
      // Widens byte by byte, which is right for plain ASCII paths such as those of the fixture.
      std::u16string f(Folder().begin(), Folder().end());
      return SYST::LoadCertificatesFrom(TEXT<char16_t>(f.c_str()), blocks);
    };
  }
  std::vector<std::u16string> Rows(SCRT_CLST* page) {
    std::vector<std::u16string> rows;
    for (int i = 0; i < page->list.optionCount; ++i) rows.push_back(Str(page->list.LayOptionLabel(i)));
    return rows;
  }
  // Plays the file manager: the click must ask for that form with the import code, and the chosen
  // path is then delivered as its answer. A failed ASSERT leaves only this helper, not the calling
  // test.
  void ImportFile(SCRT_CLST* page, const std::string& path) {
    std::u16string p(path.begin(), path.end());
    page->OnWidgetNotify(&page->import_button, PrefImport, VRNT(), nullptr, WnClick);
    ASSERT_FALSE(Record().runs.empty());
    EXPECT_EQ(Record().runs.back().id, unsigned(FormFileManager));
    EXPECT_EQ(Record().runs.back().code, unsigned(PrefImportResult));
    page->OnFormResult(PrefImportResult, Wide(p), CbAccepted);
  }
};

TEST_F(Certificates, TheStoreIsListedInFileOrderAndRowsOpenTheViewer) {
  ASSERT_EQ(ders.size(), 5u);
  // Checked first, so a machine without a working openssl gets a clear message instead of odd row
  // mismatches.
  ASSERT_FALSE(ders[0].empty()) << "openssl made no certificate";
  PRFR_FORM* f = ShowPage(PageSecurity);
  auto* page = Page<SCRT_CLST>(f, PageSecurity);
  std::vector<std::u16string> rows = Rows(page);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], u"Bundle 0 - Fixture");
  EXPECT_EQ(rows[1], u"Bundle 1 - Fixture");
  EXPECT_EQ(rows[2], u"Bundle 2 - Fixture");
  // The bundle keeps the order of its file, but a folder may be read in any order, so only the
  // last two rows are sorted before comparing.
  std::sort(rows.begin() + 3, rows.end());
  // Without an organisation in the subject, the row is the common name alone, with no dash.
  EXPECT_EQ(rows[3], u"Single 0");
  EXPECT_EQ(rows[4], u"Single 1");
  page->OnWidgetNotify(&page->list, PrefCertificates, page->list.LayOptionValue(1), nullptr, WnActivate);
  ASSERT_EQ(Record().runs.size(), 1u);
  EXPECT_EQ(Record().runs[0].id, unsigned(FormCertificate));
  TEXT<char>* bytes = Record().runs[0].value;
  ASSERT_NE(bytes, nullptr);
  // The viewer receives the certificate's bytes themselves, and row 1 must give those of the
  // second one in the bundle. The length is passed because binary data may contain zero bytes.
  EXPECT_EQ(std::string(bytes->data, size_t(bytes->count)), ders[1]);
}

TEST_F(Certificates, OnlyACertificateAuthorityIsImportedAndOnlyForTheUser) {
  PRFR_FORM* f = ShowPage(PageSecurity);
  auto* page = Page<SCRT_CLST>(f, PageSecurity);
  std::string text = store.file("notes.txt");
  std::ofstream(text) << "no certificate here\n";
  std::string leaf = Make("leaf", "/CN=Leaf", false);
  std::string authority = Make("authority", "/CN=Own Authority/O=Home", true);
  // Three ways to fail: no certificate in the file, a certificate marked CA:FALSE, and no file at
  // all. All give the same notice and leave the five rows as they were.
  for (const std::string& refused : {text, leaf, store.file("missing.pem")}) {
    ImportFile(page, refused);
    ASSERT_FALSE(Record().notices.empty()) << refused;
    EXPECT_EQ(Record().notices.back(), u"The format of the specified file is not valid");
    EXPECT_EQ(Rows(page).size(), 5u);
  }
  EXPECT_EQ(Global.changeFlags[GLBL_DATA::CertificatesChanged], 0);
  // The refusals have already left notices, so a successful import is judged by the count not
  // growing.
  size_t notices = Record().notices.size();
  ImportFile(page, authority);
  EXPECT_EQ(Record().notices.size(), notices);
  std::vector<std::u16string> rows = Rows(page);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows.back(), u"Own Authority - Home");
  // The copy goes to the user's folder under the source's file name, which is what makes the
  // second import below collide.
  std::string landed = data.file("net/certs/authority.pem");
  struct stat st;
  ASSERT_EQ(stat(landed.c_str(), &st), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Der(landed), Der(authority));
  // The store itself is untouched.
  int inStore = 0;
  for (auto& e : std::filesystem::directory_iterator(Folder() + "certs")) inStore += e.is_regular_file();
  EXPECT_EQ(inStore, 2);
  EXPECT_EQ(Global.changeFlags[GLBL_DATA::CertificatesChanged], 1);
  // The same name again asks before replacing; declined, nothing changes.
  Record().answer = 0;
  ImportFile(page, authority);
  EXPECT_EQ(Record().questions, 1);
  // The result is dropped on purpose: commands gathered so far are taken out, so the comparison
  // below sees only what OK sends.
  Commands();
  Ok(f);
  EXPECT_EQ(Commands(), std::vector<uint64_t>{NetCommand(NTWK_CERTIFICATES, 0)});
  // What the engine loads again: the store and the user's folder.
  LIST<POOL<unsigned char> > loaded;
  TEXT<char16_t> trusted;
  Global.LayTrustFolder(trusted);
  // The user's folder holds exactly the one imported authority; neither the refused files nor the
  // declined repeat left anything there.
  EXPECT_EQ(SYST::LoadCertificateFolder(trusted.data, loaded), 1);
  EXPECT_EQ(loaded.LayItemCount(), 1);
}

}  // namespace
