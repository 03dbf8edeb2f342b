// The file manager's smaller dialogs: the path clipboard window (drops, inks,
// the buttons' answers and the window's side of them), the preferences
// (what OK stores and which change bits it reports) and the keys window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileManagerKit.h"
#include "FolderJobsKit.h"
#include "core/Tag.h"
#include "core/Unicode.h"
#include "files/ClipboardForm.h"
#include "files/Directory.h"
#include "files/KeysForm.h"
#include "files/PreferencesForm.h"
#include "files/PathSelect.h"
#include "forms/Form.h"
#include "widgets/MenuWidget.h"

namespace {

using namespace fm;

// Fixture for the clipboard window. The form gets a pointer to `model`, so paths and operation set
// on the model before Show are what the form presents, and drops on the form can be read back from
// the model through Held.
class ClipboardForm : public WINDOW_TEST {
protected:
  DRCT model;
  // A failed ASSERT in a helper such as this or Show returns from the helper alone; the calling
  // test still runs on.
  void Hold(std::vector<std::string> paths, unsigned operation) {
    LIST<TEXT<char16_t> > list = Paths(paths);
    model.SetOperation(operation);
    ASSERT_TRUE(model.AddToClipboard(list));
  }
  // Configure binds the form to the model and to `holder`, which records how the form concludes;
  // LoadFields must follow before the members are looked at.
  void Show(CLIP_FORM& form) {
    ASSERT_EQ(form.Configure(FormPathClipboard, nullptr, VRNT(&model, Tag4("DRCT"), VRNT::Record), &holder, 0), 1);
    form.LoadFields(LoadBothPhases);
  }
  // Reads the paths through a replicated list in clipboard order, so comparisons with it check
  // order as well as content.
  std::vector<std::string> Held() {
    LIST<TEXT<char16_t> > copy;
    model.ReplicateClipboard(copy);
    std::vector<std::string> out;
    for (auto p = copy.Top(); p; ++p) out.push_back(Narrow(p->data));
    return out;
  }
};

// A drop has to keep the model and the visible list in step, so both are checked after each one.
// The return value tells whether the target took the drop, not whether a path was added: a
// duplicate still answers 1.
TEST_F(ClipboardForm, DropsJoinTheClipboardOnlyOnTheList) {
  MakeFile(root + "a/one");
  MakeFile(root + "a/two");
  Hold({root + "a/one"}, OperationCopy);
  CLIP_FORM form;
  Show(form);
  ASSERT_EQ(form.clip_list.optionCount, 1);
  // Already held: nothing changes.
  EXPECT_EQ(form.TakeDroppedText(TEXT<char16_t>(U16(root + "a/one\n").c_str()), &form.clip_list), 1);
  EXPECT_EQ(Held(), (std::vector<std::string>{root + "a/one"}));
  EXPECT_EQ(form.clip_list.optionCount, 1);
  // "file://" lines of existing files join; others are ignored.
  std::string dropped = "file://" + root + "a/two\r\n  file://" + root + "a/none\n\nfile://" + root + "a/b/ \n";
  EXPECT_EQ(form.TakeDroppedText(TEXT<char16_t>(U16(dropped).c_str()), &form.clip_list), 1);
  EXPECT_EQ(Held(), (std::vector<std::string>{root + "a/one", root + "a/two", root + "a/b/"}));
  ASSERT_EQ(form.clip_list.optionCount, 3);
  // The label drops the folder's closing slash, while the stored path checked above keeps it.
  EXPECT_EQ(Narrow(form.clip_list.LayOptionLabel(2).data), root + "a/b");
  // Onto another member: nothing.
  EXPECT_EQ(form.TakeDroppedText(TEXT<char16_t>(U16("file://" + root + "a/Readme").c_str()), &form.reset_gate), 0);
  EXPECT_EQ(Held().size(), 3u);
}

TEST_F(ClipboardForm, InksCaptionAndRefusal) {
  const struct {
    unsigned operation;
    int ink;
    const char* caption;
  } rows[] = {{OperationCopy, ClipInk, "Clipboard of files being copied"},
              {OperationMove, ClipCutInk, "Clipboard of files being extracted"},
              {OperationLink, ClipInk, "Clipboard of files being referenced"}};
  // The operation is set before each form is configured, and each round uses a fresh form. Of the
  // three operations, the move alone changes the ink.
  for (const auto& r : rows) {
    model.SetOperation(r.operation);
    CLIP_FORM form;
    Show(form);
    EXPECT_EQ(form.clip_list.textColour, r.ink);
    EXPECT_EQ(Narrow(form.label.data), r.caption);
  }
  CLIP_FORM none;
  // An empty VRNT carries no model, so Configure refuses with 0 and the form doesn't open.
  EXPECT_EQ(none.Configure(FormPathClipboard, nullptr, VRNT(), &holder, 0), 0);
}

// Buttons conclude the form with bits naming the action and a tagged value. Paste hands over a
// list of the selected paths, whereas Reset hands over the model itself, so a receiver must check
// the tag before using the value.
TEST_F(ClipboardForm, ButtonsAnswerWithTheSelectedPaths) {
  MakeFile(root + "a/one");
  MakeFile(root + "a/two");
  Hold({root + "a/one", root + "a/two"}, OperationMove);
  CLIP_FORM form;
  Show(form);
  // Nothing is selected yet, so there is nothing to paste.
  EXPECT_FALSE(form.paste_gate.IsEnabled());
  form.clip_list.SetSelected(1, LmAdd);
  // The test delivers the list's WnValue notice itself; the form enables the buttons in answer to
  // it.
  form.OnWidgetNotify(&form.clip_list, ClipList, VRNT(), nullptr, WnValue);
  EXPECT_TRUE(form.paste_gate.IsEnabled());
  EXPECT_TRUE(form.compress_gate.IsEnabled());
  form.OnWidgetNotify(&form.paste_gate, ClipPaste, VRNT(), nullptr, WnClick);
  ASSERT_EQ(holder.concluded.size(), 1u);
  EXPECT_EQ(holder.concluded[0], unsigned(ClipPasteBits));
  // The list is examined before the second form concludes, because that conclusion replaces
  // holder.lastValue.
  auto* list = static_cast<LIST<TEXT<char16_t> >*>(ServiceObject(holder.lastValue, Tag4("LIST")));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 1);
  // Option 1 is the second path held, and the unselected "a/one" must stay out of the answer.
  EXPECT_EQ(Narrow(list->FirstItem()->data), root + "a/two");
  // Reset answers with the model, not a list.
  CLIP_FORM again;
  Show(again);
  again.OnWidgetNotify(&again.reset_gate, ClipReset, VRNT(), nullptr, WnClick);
  EXPECT_EQ(holder.concluded.back(), unsigned(ClipResetBits));
  EXPECT_EQ(ServiceObject(holder.lastValue, Tag4("DRCT")), &model);
}

// Covers the receiving side: the answer is passed straight to the window's OnFormResult, with no
// form open. Reset must both empty the clipboard and return the operation to OperationNone.
TEST_F(ClipboardForm, TheWindowActsOnTheAnswers) {
  MakeFile(root + "a/one");
  PATH_SLCT w;
  Open(w, root + "a/", PsManager | 2);
  LIST<TEXT<char16_t> > held = Paths({root + "a/one"});
  w.drct.SetOperation(OperationCopy);
  w.drct.AddToClipboard(held);
  w.OnFormResult(PrPathClipboard, VRNT(&w.drct, Tag4("DRCT"), VRNT::Record), unsigned(ClipResetBits) | FrConcluded);
  EXPECT_FALSE(w.drct.clipboard.IsValid());
  EXPECT_EQ(w.drct.operation, unsigned(OperationNone));
}

// ---- preferences ---------------------------------------------------------------------------

class Preferences : public WINDOW_TEST {
protected:
  // The settings and the literals are shared by the whole process, so each test's changes are
  // undone in TearDown.
  GLBL_BLCK saved;
  int language = 2;
  void SetUp() override {
    WINDOW_TEST::SetUp();
    saved = Global.settings;
    language = Literals.row;
  }
  void TearDown() override {
    Global.settings = saved;
    // The literals are restored separately, because a language change in the form moves
    // Literals.row without touching Global.settings. The table is reloaded only if the row really
    // moved.
    if (Literals.row != language) Literals.Configure(language);
  }
  void Show(SORT_FORM& form) {
    ASSERT_EQ(form.Configure(FormFileManagerPreferences, nullptr, VRNT(), &holder, 0), 1);
    form.LoadFields(LoadBothPhases);
  }
  static bool On(const FLAG_WDGT& f) { return (f.state & WsSignaled) != 0; }
};

// The blocks run in sequence on the same global settings: each form loads what the block before it
// stored. Reordering them changes the starting values, for example the layout 0 that the last
// block relies on.
TEST_F(Preferences, WhatOkStoresAndReports) {
  Global.settings.panelLayout = 1;
  Global.settings.filterFolderNames = 1;
  Global.settings.showSubfolderPreview = 1;
  Global.settings.showTooltips = 1;
  {
    SORT_FORM form;
    Show(form);
    EXPECT_TRUE(On(form.two_panel_fork));
    EXPECT_FALSE(On(form.one_panel_fork));
    EXPECT_TRUE(On(form.folder_filter_flag));
    EXPECT_EQ(form.language_list.current, Literals.row);
    // Clicking OK ends in the same CbAccepted conclusion that the later blocks trigger directly
    // through Conclude.
    form.OnWidgetNotify(&form.accept_gate, GateOk, VRNT(), nullptr, WnClick);
    EXPECT_EQ(holder.concluded.back(), unsigned(CbAccepted));  // no change bits
    EXPECT_EQ(Global.settings.filterFolderNames, 1);
  }
  {
    // The preview and tooltips are stored without a change bit.
    SORT_FORM form;
    Show(form);
    form.subfolder_preview_flag.SetSignaled(0, 0);
    form.tooltips_flag.SetSignaled(0, 0);
    form.Conclude(CbAccepted);
    EXPECT_EQ(holder.concluded.back(), unsigned(CbAccepted));
    EXPECT_EQ(Global.settings.showSubfolderPreview, 0);
    EXPECT_EQ(Global.settings.showTooltips, 0);
  }
  {
    // A layout out of range shows one panel; OK stores 0 and says so.
    Global.settings.panelLayout = 7;
    SORT_FORM form;
    Show(form);
    EXPECT_TRUE(On(form.one_panel_fork));
    form.Conclude(CbAccepted);
    // The fallback counts as a change: 7 was stored and the form now holds one panel, layout 0, so
    // PrefPanels is reported although nobody touched the forks.
    EXPECT_EQ(holder.concluded.back(), unsigned(CbAccepted | PrefPanels));
    EXPECT_EQ(Global.settings.panelLayout, 0);
  }
  {
    // The listing options, and Cancel writing nothing.
    SORT_FORM form;
    Show(form);
    form.dot_flag.SetSignaled(!On(form.dot_flag), 0);
    form.three_panel_fork.SetSignaled(1, 0);
    // The panel forks exclude one another, so choosing three panels releases the one-panel fork
    // that layout 0 had set.
    EXPECT_FALSE(On(form.one_panel_fork));
    GLBL_BLCK before = Global.settings;
    form.Conclude(CbCancelled);
    // The whole settings block is compared, so a cancelled form that writes any field at all is
    // caught.
    EXPECT_EQ(memcmp(&before, &Global.settings, sizeof before), 0);
    SORT_FORM again;
    Show(again);
    again.dot_flag.SetSignaled(!On(again.dot_flag), 0);
    again.Conclude(CbAccepted);
    // PrefListing stands alone here: the three-panel choice went with the cancelled form and must
    // not show up as PrefPanels.
    EXPECT_EQ(holder.concluded.back(), unsigned(CbAccepted | PrefListing));
    EXPECT_NE(Global.settings.hideDotItems, before.hideDotItems);
  }
}

TEST_F(Preferences, TheLanguageReloadsOnlyWhenItChanges) {
  int current = Literals.row;
  const char16_t* before = Literals[LiteralOk];
  SORT_FORM same;
  Show(same);
  same.language_list.SetCurrent(current, 0);
  same.Conclude(CbAccepted);
  // Masks out the language bit, so the check doesn't depend on the other preferences.
  EXPECT_EQ(holder.concluded.back() & PrefLanguage, 0u);
  EXPECT_EQ(Literals[LiteralOk], before);  // the same table, not reloaded
  // Picks a row that surely differs from the current one: 1 becomes 2, and anything else becomes
  // 1.
  int other = current == 1 ? 2 : 1;
  SORT_FORM change;
  Show(change);
  change.language_list.SetCurrent(other, 0);
  int stored = Global.settings.language;
  change.Conclude(CbAccepted);
  EXPECT_EQ(holder.concluded.back() & PrefLanguage, unsigned(PrefLanguage));
  EXPECT_EQ(Literals.row, other);
  // OK switches the loaded literals at once but leaves the stored language setting alone.
  EXPECT_EQ(Global.settings.language, stored);  // the next start keeps its own
}

// ---- keys ----------------------------------------------------------------------------------

TEST(KeyTexts, AsMenusWriteThem) {
  const struct {
    unsigned key;
    const char* text;
    int language;  // the row of the literals
  } rows[] = {{0x100063, "Strg+C", 1},              {0x120063, "Strg+Umschalt+C", 1},
              {0x8807B, "Alt+[\xE2\x86\x90]", 2}, {0x100063, "Ctrl+C", 2},  {0x28075, "Shift+Del", 2},
              {0x120063, "Ctrl+Shift+C", 2},        {0x8078, "F2", 2},         {0x40064, "Super+D", 2}};  // English last
  // Each round reloads the literals, and the last row decides which language stays loaded. A row
  // added at the end must therefore use language 2 to keep that outcome.
  for (const auto& r : rows) {
    Literals.Configure(r.language);
    TEXT<char16_t> out;
    MENU_WDGT::StringizeHack(r.key, out);
    TEXT<char> utf8;
    if (out.count) UNCD::EncodeUtf8(out.data, int(out.count), utf8);
    // A std::string can't be built from a null pointer, so an empty result is compared as "" and
    // shows up as an ordinary mismatch.
    EXPECT_EQ(std::string(utf8.data ? utf8.data : "", size_t(utf8.count)), r.text) << std::hex << r.key;
  }
}

class KeysWindow : public WINDOW_TEST {};

TEST_F(KeysWindow, ListsItsTable) {
  // The entry with a null name ends the table and isn't shown, hence two rows below. In a name,
  // the section sign parts the visible label from its guide text.
  const KBND table[] = {{u"Copy \u00a7Add a copy of the selection to the clipboard", 0x100063},
                        {u"Rename", 0x8078},
                        {nullptr, 0}};
  HACK_FORM form;
  ASSERT_EQ(form.Configure(FormFileManagerKeys, nullptr, VRNT((void*)table, Tag4("KBND"), VRNT::Record), &holder, 0), 1);
  ASSERT_EQ(form.rows, 2);
  WDGT& copy = form.function_labels[0];
  // labelLength marks where the visible part ends: "Copy " is five characters, including the space
  // before the section sign. LayGuide then yields what follows the sign.
  EXPECT_EQ(Narrow(TEXT<char16_t>(copy.label.data, copy.labelLength).data), "Copy ");
  TEXT<char16_t> guide;
  ASSERT_EQ(copy.LayGuide(PAIR(), guide), 1);
  EXPECT_EQ(Narrow(guide.data), "Add a copy of the selection to the clipboard");
  EXPECT_EQ(Narrow(form.key_labels[0].label.data), "Ctrl+C");
  EXPECT_EQ(Narrow(form.key_labels[1].label.data), "F2");
  EXPECT_EQ(Narrow(form.label.data), "File Manager Keys");
  // An empty table opens empty; no table does not open.
  const KBND empty[] = {{nullptr, 0}};
  HACK_FORM none;
  // A table holding just its end marker is valid and gives zero rows, whereas a VRNT without a
  // table makes Configure return 0.
  EXPECT_EQ(none.Configure(FormFileManagerKeys, nullptr, VRNT((void*)empty, Tag4("KBND"), VRNT::Record), &holder, 0), 1);
  EXPECT_EQ(none.rows, 0);
  HACK_FORM refused;
  EXPECT_EQ(refused.Configure(FormFileManagerKeys, nullptr, VRNT(), &holder, 0), 0);
}

}  // namespace
