// The subject: its panel chain, folders, saving rules and closing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileBytes.h"
#include "SubjectKit.h"

namespace {

class Subject : public SubjectCase {};

std::vector<uint32_t> Numbers(PRJC& s) {
  std::vector<uint32_t> v;
  for (XPNL* p = s.firstPanel; p; p = p->nextPanel) v.push_back(p->number);
  return v;
}

TEST_F(Subject, PanelsAreAddedUpTo256) {
  PRJC s;
  for (int i = 0; i < 256; ++i) ASSERT_NE(s.AddPanel(PanelPlain), nullptr) << i;
  s.changes = 0;
  EXPECT_EQ(s.AddPanel(PanelPlain), nullptr);
  EXPECT_EQ(s.panelCount, 256);
  EXPECT_EQ(s.changes, 0u);
  EXPECT_EQ(s.LayPanelCount(0), 256);
  PRJC t;
  EXPECT_EQ(t.AddPanel(0), nullptr);
  EXPECT_EQ(t.AddPanel(5), nullptr);
  XPNL* web = t.AddPanel(PanelWeb);
  XPNL* search = t.AddPanel(PanelSearch);
  ASSERT_TRUE(web && search);
  EXPECT_EQ(web->panelFlags, uint32_t(WebPanelFlags));
  EXPECT_EQ(search->panelFlags & PanelStored, 0u);
  EXPECT_EQ(web->scaling, 0x10000);
  EXPECT_EQ(t.changes & (SubjectChangeModified | SubjectChangeChain), SubjectChangeModified | SubjectChangeChain);
  EXPECT_EQ(t.activePanel, nullptr);
}

TEST_F(Subject, ImplicitFoldersCleanTheName) {
  std::u16string data = Wide(dir.file("data/"));
  struct {
    const char16_t* name;
    std::u16string folder;
  } cases[] = {
      {u"My:Work/1", data + u"My_Work_1/"},
      {u"", data + u"___/"},
      {nullptr, data + u"___/"},
      {u"a?*\"'\\;<>|&b", data + u"a__________b/"},
      {u"..", data + u"__/"},
      {u"caf\u00e9", data + u"caf\u00e9/"},
  };
  for (auto& c : cases) {
    TEXT<char16_t> out;
    EXPECT_EQ(PRJC::LayImplicitFolder(c.name, out), 1);
    EXPECT_EQ(Of(out), c.folder);
  }
}

TEST_F(Subject, DepthsMoveThePanelWithinTheChain) {
  PRJC s;
  XPNL* a = s.AddPanel(PanelPlain);
  s.AddPanel(PanelPlain);
  s.AddPanel(PanelPlain);
  EXPECT_EQ(s.SetPanelDepth(a, PanelDepthEnd), 2);
  EXPECT_EQ(Numbers(s), (std::vector<uint32_t>{2, 3, 1}));
  EXPECT_TRUE(a->changes & PanelChangeReload);
  XPNL* first = s.firstPanel;
  EXPECT_EQ(s.SetPanelDepth(first, PanelDepthDown), 0);
  EXPECT_EQ(s.SetPanelDepth(first, PanelDepthUp), 1);
  EXPECT_EQ(Numbers(s), (std::vector<uint32_t>{3, 2, 1}));
  EXPECT_EQ(s.SetPanelDepth(a, -7), 0);
  EXPECT_EQ(Numbers(s), (std::vector<uint32_t>{1, 3, 2}));
  EXPECT_EQ(s.MovePanelUp(s.LayLastPanel(0)), 0);
  EXPECT_EQ(s.MovePanelDown(a), 0);
  EXPECT_EQ(s.LayPanelDepth(a), 0);
  XPNL other;
  EXPECT_EQ(s.SetPanelDepth(&other, 0), -1);
}

TEST_F(Subject, RemovingMovesTheCursorAndDropsTheActivePanel) {
  PRJC s;
  XPNL* a = s.AddPanel(PanelPlain);
  XPNL* b = s.AddPanel(PanelPlain);
  XPNL* c = s.AddPanel(PanelPlain);
  ASSERT_EQ(s.SetActivePanel(b, 0), 1);
  EXPECT_EQ(s.LayPanelBy(2), b);
  EXPECT_EQ(s.RemovePanel(b), 1);
  EXPECT_EQ(s.activePanel, nullptr);
  EXPECT_EQ(s.cursor, c);
  EXPECT_EQ(s.RemovePanel(c), 1);
  EXPECT_EQ(s.cursor, a);
  EXPECT_EQ(s.LayNextPanel(0), nullptr);
  EXPECT_EQ(s.LayPreviousPanel(0), nullptr);
  PRJC other;
  XPNL* foreign = other.AddPanel(PanelPlain);
  EXPECT_EQ(s.RemovePanel(foreign), 0);
  EXPECT_EQ(s.SetActivePanel(foreign, 0), 0);
}

TEST_F(Subject, IteratorsAndActivablePanels) {
  PRJC s;
  XPNL* a = s.AddPanel(PanelPlain);
  XPNL* w = s.AddPanel(PanelWeb);
  XPNL* b = s.AddPanel(PanelPlain);
  XPNL* v = s.AddPanel(PanelWeb);
  EXPECT_EQ(s.LayFirstPanel(PanelWeb), w);
  EXPECT_EQ(s.LayNextPanel(PanelWeb), v);
  EXPECT_EQ(s.LayNextPanel(PanelWeb), nullptr);
  EXPECT_EQ(s.LayNextPanel(PanelPlain), a);  // from the start after the end
  EXPECT_EQ(s.LayLastPanel(PanelPlain), b);
  EXPECT_EQ(s.LayPreviousPanel(0), w);
  EXPECT_EQ(s.LayPanelAt(3), v);
  EXPECT_EQ(s.LayPanelAt(4), nullptr);
  s.SetActivePanel(a, 0);
  s.SetActivePanel(b, ActivateCloseOld);
  EXPECT_FALSE(a->state & PanelOpened);
  s.SetActivePanel(w, 0);
  EXPECT_EQ(s.FindActivable(0), b);
  EXPECT_EQ(s.FindActivable(CycleBackwards), b);
  v->state |= PanelOpened;
  EXPECT_EQ(s.FindActivable(0), b);
  EXPECT_EQ(s.FindActivable(CycleBackwards), v);
  b->state &= ~PanelOpened;
  v->state &= ~PanelOpened;
  EXPECT_EQ(s.FindActivable(0), nullptr);
}

TEST_F(Subject, WritingNeedsPanelsANameAndAFolder) {
  PRJC s;
  s.SetName(u"n");
  s.baseFolder = Wide(dir.file("")).c_str();
  EXPECT_EQ(s.Write(Wide(dir.file("n.prj")).c_str(), 0), 0);  // no panel
  EXPECT_EQ(Prompted().forms, 0);
  EXPECT_FALSE(Exists(dir.file("n.prj")));
  PRJC t;
  t.AddPanel(PanelPlain);
  Prompted().formAnswer = 1;
  EXPECT_EQ(t.Write(Wide(dir.file("t.prj")).c_str(), 0), 0);  // no window: asked once
  EXPECT_EQ(Prompted().forms, 1);
  EXPECT_EQ(Prompted().lastFormFlags, unsigned(SubjectFormNew));
  EXPECT_FALSE(Exists(dir.file("t.prj")));
  t.format = 0;
  t.SetName(u"t");
  t.baseFolder = Wide(dir.file("")).c_str();
  EXPECT_EQ(t.Write(Wide(dir.file("t.prj")).c_str(), 0), 0);
  EXPECT_EQ(Prompted().forms, 1);
}

TEST_F(Subject, TheDefaultFileIsNamedAfterTheSubject) {
  PRJC s;
  s.SetName(u"My:Work/1");
  ASSERT_EQ(s.SetBaseFolder(nullptr), 1);
  s.AddPanel(PanelPlain);
  ASSERT_EQ(s.Write(nullptr, 0), 1);
  EXPECT_EQ(Of(s.filePath), Wide(dir.file("data/My_Work_1/My_Work_1.prj")));
  EXPECT_TRUE(Exists(dir.file("data/My_Work_1/My_Work_1.prj")));
  EXPECT_EQ(s.NeedsStorage(), 0);
  // A path without suffix gets ".prj".
  ASSERT_EQ(s.Write(Wide(dir.file("plain")).c_str(), 0), 1);
  EXPECT_TRUE(Exists(dir.file("plain.prj")));
}

TEST_F(Subject, ClosingOffersToSaveAndKeepsTheWorkWhenTheSaveFails) {
  PRJC s;
  s.SetName(u"work");
  s.baseFolder = Wide(dir.file("")).c_str();
  s.AddPanel(PanelPlain);
  s.filePath = Wide(dir.file("missing/work.prj")).c_str();
  Prompted().answer = 1;
  EXPECT_EQ(s.Close(0), 0);
  EXPECT_EQ(Prompted().questions.size(), 1u);
  EXPECT_EQ(s.panelCount, 1);  // kept
  EXPECT_EQ(Prompted().notices.size(), 1u);
  // Declined: erased without saving, the file remembered.
  Prompted().answer = 0;
  long before = Global.lastSubjects.count;
  EXPECT_EQ(s.Close(0), 1);
  EXPECT_EQ(s.panelCount, 0);
  EXPECT_TRUE(s.name.IsEmpty());
  EXPECT_EQ(Global.lastSubjects.count, before + 1 > 25 ? 25 : before + 1);
  EXPECT_EQ(Of(*Global.lastSubjects.FirstItem()), Wide(dir.file("missing/work.prj")));
  // Without a name: no question, no recent entry.
  PRJC t;
  t.AddPanel(PanelPlain);
  Prompted() = PROMPT_LOG();
  long count = Global.lastSubjects.count;
  EXPECT_EQ(t.Close(0), 1);
  EXPECT_TRUE(Prompted().questions.empty());
  EXPECT_EQ(Global.lastSubjects.count, count);
}

TEST_F(Subject, TheRecentListKeeps25WithoutRepeats) {
  Global.lastSubjects.Erase();
  for (int i = 0; i < 30; ++i) {
    PRJC s;
    s.SetName(u"r");
    std::string path = dir.file("r" + std::to_string(i % 27) + ".prj");
    s.filePath = Wide(path).c_str();
    s.Close(0);
  }
  EXPECT_EQ(Global.lastSubjects.count, 25);
  EXPECT_EQ(Of(*Global.lastSubjects.FirstItem()), Wide(dir.file("r2.prj")));
  EXPECT_EQ(Of(*Global.lastSubjects.NextItem()), Wide(dir.file("r1.prj")));
  Global.lastSubjects.Erase();
}

TEST_F(Subject, AMissingFileIsReportedWithItsPath) {
  PRJC s;
  std::u16string path = Wide(dir.file("none.prj"));
  EXPECT_EQ(s.Read(path.c_str(), SubjectReportFailure), 0);
  EXPECT_EQ(s.Read(path.c_str(), SubjectReportFailure | SubjectPrevious), 0);
  EXPECT_EQ(s.Read(u"", SubjectReportFailure), 0);
  ASSERT_EQ(Prompted().notices.size(), 2u);
  EXPECT_NE(Prompted().notices[0].find(path), std::u16string::npos);
  EXPECT_NE(Prompted().notices[1].find(Wide(dir.file("none.rst"))), std::u16string::npos);
}

TEST_F(Subject, SuffixesOfPaths) {
  struct {
    const char16_t* path;
    const char16_t* rst;
  } cases[] = {
      {u"/a/b/x.prj", u"/a/b/x.rst"},
      {u"/a/b/x", u"/a/b/x.rst"},
      {u"/a.d/x", u"/a.d/x.rst"},
      {u"/a/.x", u"/a/.x.rst"},
      {u"/a/x.tar.prj", u"/a/x.tar.rst"},
  };
  for (auto& c : cases) EXPECT_EQ(Of(ReplaceSuffix(c.path, u".rst")), std::u16string(c.rst)) << TEXT<char>().Encode(c.path).data;
}

}  // namespace
