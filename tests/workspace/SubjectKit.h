// Shared pieces of the subject tests: a data folder of the test's own,
// recorded answers to the subject's questions, and a fixture subject.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "TempDir.h"
#include "WorkspaceKit.h"
#include "core/Literals.h"
#include "widgets/Globals.h"
#include "workspace/DrawingLayer.h"
#include "workspace/PageLayer.h"
#include "workspace/Subject.h"
#include "workspace/TextLayer.h"
#include "workspace/WebPanel.h"

// What the subject asked and showed, and how the test answers.
struct PROMPT_LOG {
  int answer = 1;            // to questions
  int formAnswer = 0;        // of form 5
  std::vector<std::u16string> questions, notices;
  int forms = 0;
  unsigned lastFormFlags = 0;
};
inline PROMPT_LOG& Prompted() {
  static PROMPT_LOG log;
  return log;
}
inline int RecordAsk(const char16_t* message, const char16_t*, VIEW*, unsigned) {
  Prompted().questions.push_back(message);
  return Prompted().answer;
}
inline void RecordNotice(const char16_t* message, VIEW*, unsigned) { Prompted().notices.push_back(message); }
inline int RecordForm(PRJC*, VIEW*, unsigned flags) {
  ++Prompted().forms;
  Prompted().lastFormFlags = flags;
  return Prompted().formAnswer;
}
inline const SUBJECT_PROMPTS RecordingPrompts = {RecordAsk, RecordNotice, RecordForm};

inline std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
inline std::u16string Of(const TEXT<char16_t>& t) { return std::u16string(t.data, size_t(t.count)); }
inline bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
inline bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

class SubjectCase : public ::testing::Test {
protected:
  TempDir dir;
  TEXT<char16_t> savedData;
  void SetUp() override {
    RegisterWorkspaceServices();
    RegisterPageLayers();
    Literals.SetLanguage(31);  // English
    savedData = Global.dataFolder;
    Global.dataFolder = Wide(dir.file("data/")).c_str();
    Prompted() = PROMPT_LOG();
    RegisterSubjectPrompts(&RecordingPrompts);
  }
  void TearDown() override {
    LayerReleases.Wait();
    RegisterSubjectPrompts(nullptr);
    Global.dataFolder = savedData;
  }
};

// A subject of fixed times with a plain, a graphic and a web panel: image,
// text, drawing and page layers, a stored document, the web panel active.
inline void FillFixture(PRJC& s, const std::u16string& base) {
  s.SetName(u"Fixture");
  s.SetDescription(u"All the kinds");
  s.SetAuthor(u"Tester");
  s.baseFolder = base.c_str();
  s.created = 1700000000;
  s.modified = 1700000100;
  XPNL* plain = s.AddPanel(PanelPlain);
  plain->name = u"plain";
  plain->metrics.sourceWidth = 120, plain->metrics.sourceHeight = 80;
  ILYR* a = AddSolid(*plain, AREA(10, 10, 50, 40), 0x336699);
  a->SetName(u"picture");
  TLYR* t = static_cast<TLYR*>(plain->AddLayer(LayerText));
  t->SetText(u"caf\u00e9");
  DLYR* d = static_cast<DLYR*>(plain->AddLayer(LayerDrawing));
  d->SetName(u"strokes");
  plain->SetActiveLayer(t, 0);
  XPNL* graphic = s.AddPanel(PanelGraphic);
  graphic->name = u"graphic";
  AddSolid(*graphic, AREA(0, 0, 8, 6), 0xFF0000);
  WPNL* web = static_cast<WPNL*>(s.AddPanel(PanelWeb));
  web->name = u"web";
  WPNL::STRG entry;
  entry.signature.Build(reinterpret_cast<const unsigned char*>("http://h/"), 9, 0, 0, 0);
  entry.address = "http://h/";
  web->stored.AppendItem(&entry);
  PAGE_LAYER* page = static_cast<PAGE_LAYER*>(web->AddLayer(LayerPage));
  page->SetName(u"page");
  page->address.Configure("http://u:secret@example.org/page.html", nullptr, 0);
  page->savedX = 30, page->savedY = 40;
  s.SetActivePanel(web, 0);
}
