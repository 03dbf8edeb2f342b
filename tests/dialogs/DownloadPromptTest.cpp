// The download prompt: its file line, the two choices and what OK answers.
#include <cstring>

#include "DialogKit.h"
#include "docs/DocumentRecord.h"
#include "dialogs/DownloadPrompt.h"
#include "net/BrowsingStore.h"
#include "sys/Events.h"

namespace {

using namespace dlg;

struct DownloadPrompt : DIALOG_TEST {
  DCMT document;
  TEXT<char16_t> savedFolder;
  void SetUp() override {
    DIALOG_TEST::SetUp();
    savedFolder = Global.folderSettings[GLBL_DATA::SaveFolder];
    Global.folderSettings[GLBL_DATA::SaveFolder].Load(u"/data/saved/");
  }
  void TearDown() override {
    DIALOG_TEST::TearDown();
    Global.folderSettings[GLBL_DATA::SaveFolder] = savedFolder;
  }
  void Fetched(const char* address, long size) {
    WURI u;
    u.Configure(address, nullptr, 0);
    document.Configure(u, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
    std::string bytes(size_t(size), 'x');
    if (size) document.AppendBytes(reinterpret_cast<const unsigned char*>(bytes.data()), size);
  }
  DWNL_FORM* Show() {
    DWNL_FORM* f = Open<DWNL_FORM>(FormDownload, VRNT(&document, Tag4("DCMT"), VRNT::Record));
    if (f) f->LoadFields(LoadBothPhases);
    return f;
  }
  void Ok(DWNL_FORM* f) { f->OnWidgetNotify(&f->ok_button, DialogOk, VRNT(), nullptr, WnClick); }
};

TEST_F(DownloadPrompt, TheFileLineCountsKilobytesUp) {
  const struct {
    long size;
    const char16_t* line;
  } rows[] = {{0, u"File:   report.pdf   (0 KB)"},
              {1, u"File:   report.pdf   (1 KB)"},
              {1024, u"File:   report.pdf   (1 KB)"},
              {1025, u"File:   report.pdf   (2 KB)"}};
  for (const auto& r : rows) {
    DCMT d;
    WURI u;
    u.Configure("http://h/docs/report.pdf?x=1", nullptr, 0);
    d.Configure(u, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
    std::string bytes(size_t(r.size), 'x');
    if (r.size) d.AppendBytes(reinterpret_cast<const unsigned char*>(bytes.data()), r.size);
    TEXT<char16_t> line;
    DWNL_FORM::FileLine(d, line);
    EXPECT_EQ(Str(line), r.line) << r.size;
  }
}

TEST_F(DownloadPrompt, OpensOnTheSaveFolderWithSaveChosen) {
  Fetched("http://h/a/file.zip", 10);
  DWNL_FORM* f = Show();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Shown(*f), u"File Download");
  EXPECT_EQ(Str(f->target.text.text), u"/data/saved/");
  EXPECT_NE(f->save_choice.state & WsSignaled, 0u);
  Ok(f);
  ASSERT_EQ(client.results.size(), 1u);
  EXPECT_EQ(LastBits() & 0xFFFFu, unsigned(SURF_RESULT_SAVE | CbAccepted));
  EXPECT_EQ(LastText(), u"/data/saved/");
}

TEST_F(DownloadPrompt, PickingAnApplicationSwitchesTheChoice) {
  Fetched("http://h/a/file.zip", 10);
  DWNL_FORM* f = Show();
  ASSERT_NE(f, nullptr);
  // Emptying the picker switches nothing.
  f->opener.SetValue(Wide(u""), 0x30010);
  EXPECT_NE(f->save_choice.state & WsSignaled, 0u);
  f->opener.SetValue(Wide(u"/usr/bin/unzip"), 0x30010);
  EXPECT_NE(f->open_choice.state & WsSignaled, 0u);
  EXPECT_EQ(f->save_choice.state & WsSignaled, 0u);
  EXPECT_EQ(f->DumpFields(0), unsigned(SURF_RESULT_OPEN));
  Ok(f);
  EXPECT_EQ(LastText(), u"/usr/bin/unzip");
  EXPECT_EQ(LastBits() & 0xFFFFu, unsigned(SURF_RESULT_OPEN | CbAccepted));
}

TEST_F(DownloadPrompt, OnlyADocumentOpensIt) {
  EXPECT_EQ(Open<DWNL_FORM>(FormDownload, VRNT()), nullptr);
  EXPECT_EQ(Open<DWNL_FORM>(FormDownload, VRNT(nullptr, Tag4("DCMT"), VRNT::Record)), nullptr);
  EXPECT_EQ(Open<DWNL_FORM>(FormDownload, VRNT(&document, Tag4("PAGE"), VRNT::Record)), nullptr);
  Fetched("http://h/x", 1);
  ASSERT_NE(Show(), nullptr);
  ASSERT_NE(Form(), nullptr);
  EXPECT_EQ(Press(KeyEscape), 1);
  EXPECT_EQ(client.results.size(), 1u);
  EXPECT_EQ(LastBits() & 3u, unsigned(CbCancelled));
}

}  // namespace
