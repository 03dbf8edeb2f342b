// Downloads by the rules: a rule chosen by type or by suffix word, saving
// straight into a folder or asking for the path, discarding with a notice,
// the dialog without a rule, file names that never leave their folder, and
// documents run through the store's queue.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "FileBytes.h"
#include "TempDir.h"
#include "docs/DocumentRecord.h"
#include "net/BrowsingStore.h"
#include "widgets/Globals.h"

namespace {
// Notes each call from the store as a line of text, in order, so a test can check which form was
// opened and with what. It gives no answer back, so a dialog or chooser ends without a path.
struct FORMS : SURF_FORMS {
  std::vector<std::string> calls;
  void RunDownloadDialog(DCMT*) override { calls.push_back("dialog"); }
  void ChoosePath(const TEXT<char16_t>& proposed) override {
    TEXT<char> p;
    p.Encode(proposed.data, int(proposed.count));
    calls.push_back("choose " + std::string(p.data ? p.data : "", size_t(p.count)));
  }
  void ShowDiscarded(const TEXT<char>& address) override {
    calls.push_back("discarded " + std::string(address.data, size_t(address.count)));
  }
  void ShowWriteFailure(const TEXT<char16_t>& path) override {
    TEXT<char> p;
    p.Encode(path.data, int(path.count));
    calls.push_back("failed " + std::string(p.data ? p.data : "", size_t(p.count)));
  }
};

// Gives each test a store working in its own temporary folder, with the recording forms and an
// empty rule list attached by pointer.
class DownloadsTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::u16string folder = dir.file16("");
    store.Configure(folder.c_str());
    store.forms = &forms;
    store.rules = &rules;
    mkdir(dir.file("saved").c_str(), 0700);
  }
  // Members are destroyed in reverse order, the rules and forms before the store that points to
  // them, so the store has to be ended here while both still exist.
  void TearDown() override { store.Terminate(); }
  // Rules are kept in the order of these calls, and RuleIndex reports positions in that order.
  void Rule(const char16_t* types, uint32_t mode, const std::string& folder = "") {
    DWNL r;
    r.type = types;
    r.handling = mode;
    // Widens the path byte by byte, which is right for plain ASCII paths alone.
    if (!folder.empty()) r.folder.Load(std::u16string(folder.begin(), folder.end()).c_str());
    rules.AppendItem(&r);
  }
  // Builds a document as if it had been received: address, type and content, with no network
  // involved. Without a type, the rule has to be found through the suffix in the address. The
  // content is measured with strlen, so it cannot hold zero bytes.
  void Open(DCMT& d, const char* address, const char* mime = nullptr, const char* bytes = "data") {
    WURI u;
    u.Configure(address, nullptr, 0);
    d.Configure(u, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
    if (mime) d.mime = mime;
    d.AppendBytes(reinterpret_cast<const unsigned char*>(bytes), long(strlen(bytes)));
  }
  int RuleIndex(const DCMT& d) {
    const DWNL* r = store.FindDownloadRule(&d);
    int i = 0;
    for (auto it = rules.Top(); it; ++it, ++i)
      if (&*it == r) return i;
    // Also reached when no rule was found, since a null pointer equals no list element.
    return -1;
  }

  TempDir dir;
  SURF_MNGR store;
  FORMS forms;
  LIST<DWNL> rules;
};

// Suffixes match whole words without regard to case. "zipx" stands before "ZIP", yet a.zip gets
// rule 2, and a.ar does not match the end of "tar". A matching type decides even when the address
// ends in .bin.
TEST_F(DownloadsTest, RulesAreChosenByTypeThenBySuffixWord) {
  Rule(u"application/pdf pdf", DOWNLOAD_SAVE);
  Rule(u"zipx", DOWNLOAD_SAVE);
  Rule(u"ZIP tar", DOWNLOAD_SAVE);
  struct Case {
    const char* address;
    const char* mime;
    int rule;
  } cases[] = {
      {"http://h/doc", "application/pdf", 0},
      {"http://h/doc.bin", "APPLICATION/PDF", 0},
      {"http://h/a.zip", nullptr, 2},
      {"http://h/a.zipx", nullptr, 1},
      {"http://h/a.tar", nullptr, 2},
      {"http://h/a.ar", nullptr, -1},
      {"http://h/noname", nullptr, -1},
  };
  for (const Case& c : cases) {
    DCMT d;
    Open(d, c.address, c.mime);
    EXPECT_EQ(c.rule, RuleIndex(d)) << c.address;
  }
}

TEST_F(DownloadsTest, SavingStraightIntoAFolderAsksOnlyWhenTheFileExists) {
  Rule(u"zip", DOWNLOAD_SAVE_TO_FOLDER, dir.file("saved"));  // no trailing "/"
  DCMT d;
  Open(d, "http://h/files/a%20b.zip", nullptr, "zipped");
  ASSERT_EQ(1, store.HandleDownload(&d));
  EXPECT_TRUE(forms.calls.empty());
  // The name on disk is the decoded one: "%20" has become a blank, and the missing slash after the
  // folder has been supplied.
  EXPECT_EQ((Bytes{'z', 'i', 'p', 'p', 'e', 'd'}), Load(dir.file("saved/a b.zip")));
  // The same document again: the file is now there, so instead of overwriting it the store
  // proposes that path in the chooser. The result is still 1, as the download counts as handled.
  ASSERT_EQ(1, store.HandleDownload(&d));
  EXPECT_EQ(std::vector<std::string>{"choose " + dir.file("saved/a b.zip")}, forms.calls) << "it exists now";
}

TEST_F(DownloadsTest, NamesNeverLeaveTheFolder) {
  Rule(u"zip bin", DOWNLOAD_SAVE_TO_FOLDER, dir.file("saved") + "/");
  struct Case {
    const char* address;
    const char* saved;  // null: the chooser opens instead
  } cases[] = {
      {"http://h/..hidden.zip", "saved/hidden.zip"},
      {"http://h/x/%2e%2e%2f%2e%2e%2fout.zip", nullptr},  // the name itself holds the slashes
      {"http://h/x/a%00b.zip", nullptr},
      {"http://h/x/%2e%2e", nullptr},
  };
  for (const Case& c : cases) {
    // The forms object serves all the cases, so calls from the previous one must not be counted.
    forms.calls.clear();
    DCMT d;
    Open(d, c.address, "application/octet-stream");
    // With the type cleared, a rule can be found by the suffix alone.
    d.mime.Clear();
    store.HandleDownload(&d);
    if (c.saved) {
      EXPECT_FALSE(Load(dir.file(c.saved)).empty()) << c.address;
      EXPECT_TRUE(forms.calls.empty()) << c.address;
    } else {
      // Checks that exactly one form was called, not which one.
      EXPECT_EQ(1u, forms.calls.size()) << c.address;
    }
  }
  // Seen from "saved", "../../out.zip" would land beside the test's folder, and one step fewer
  // would land inside it; both places must stay empty.
  EXPECT_TRUE(Load(dir.file("out.zip")).empty());
  EXPECT_TRUE(Load(dir.file("../out.zip")).empty());
}

TEST_F(DownloadsTest, ModesWithoutSaving) {
  Rule(u"pdf", DOWNLOAD_IGNORE);
  Rule(u"application/x-test", DOWNLOAD_SAVE, dir.file("saved"));
  DCMT ignored, unknown, folder;
  Open(ignored, "http://h/a.pdf");
  Open(unknown, "http://h/a.xyz");
  // An address ending in a slash has no file name, so the chooser is offered the bare folder with
  // a slash added.
  Open(folder, "http://h/dir/", "application/x-test");
  store.HandleDownload(&ignored);
  store.HandleDownload(&unknown);
  store.HandleDownload(&folder);
  // One list for the three documents, so the order of the forms is checked too.
  EXPECT_EQ((std::vector<std::string>{"discarded http://h/a.pdf", "dialog", "choose " + dir.file("saved") + "/"}),
            forms.calls);
  EXPECT_TRUE(Load(dir.file("saved/a.pdf")).empty());
}

TEST_F(DownloadsTest, QueuedDocumentsAreTreatedAndFreed) {
  Rule(u"txt", DOWNLOAD_SAVE_TO_FOLDER, dir.file("saved"));
  for (const char* name : {"http://h/1.txt", "http://h/2.txt", "http://h/3.txt"}) {
    // Allocated on the heap and not deleted here: once queued, the document is the store's to
    // free.
    DCMT* d = new DCMT();
    Open(*d, name, nullptr, name + 9);
    ASSERT_EQ(1, store.AddDownloadItem(d));
  }
  // The files may be looked at after this call, when the queue has been worked off.
  store.SettleDownloads();
  EXPECT_EQ((Bytes{'1', '.', 't', 'x', 't'}), Load(dir.file("saved/1.txt")));
  EXPECT_EQ((Bytes{'3', '.', 't', 'x', 't'}), Load(dir.file("saved/3.txt")));
  // Queued at shutdown: treated before the store ends.
  DCMT* late = new DCMT();
  Open(*late, "http://h/4.txt", nullptr, "four");
  store.AddDownloadItem(late);
  // TearDown calls Terminate again, so a second call has to be harmless.
  store.Terminate();
  EXPECT_EQ((Bytes{'f', 'o', 'u', 'r'}), Load(dir.file("saved/4.txt")));
}
TEST_F(DownloadsTest, ThePromptsFolderGetsTheFileNameAndFailuresAreTold) {
  DCMT d;
  Open(d, "http://h/files/report.pdf", nullptr, "pdf!");
  // A rule matches here, but its mode still brings up the dialog, and the document counts as
  // handled though no answer comes.
  Rule(u"pdf", 1);
  ASSERT_EQ(1, store.HandleDownload(&d));
  EXPECT_EQ(std::vector<std::string>{"dialog"}, forms.calls);
  // The prompt's answers, as the handler gets them while the prompt runs.
  struct ANSWERING : FORMS {
    SURF_MNGR* store;
    std::u16string answer;
    unsigned bits;
    void RunDownloadDialog(DCMT*) override {
      // The answer arrives while HandleDownload is still running, from inside the form it opened,
      // so the store must already know which document is pending.
      store->OnFormResult(SURF_DOWNLOAD_RESULT, TEXT<char16_t>(answer.c_str()), bits);
    }
  } answering;
  answering.store = &store;
  store.forms = &answering;
  // The answer names an existing folder rather than a file, so the name from the address is added
  // to it, giving saved/report.pdf.
  answering.answer = dir.file16("saved");  // the save folder, unchanged
  answering.bits = SURF_RESULT_SAVE | SURF_RESULT_OK;
  ASSERT_EQ(1, store.HandleDownload(&d));
  EXPECT_EQ((Bytes{'p', 'd', 'f', '!'}), Load(dir.file("saved/report.pdf")));
  EXPECT_TRUE(answering.calls.empty());
  // The folder "missing" was not made, so the file cannot be created. The user is told the full
  // path, and the result stays 1.
  answering.answer = dir.file16("missing/x.pdf");
  ASSERT_EQ(1, store.HandleDownload(&d));
  EXPECT_EQ(std::vector<std::string>{"failed " + dir.file("missing/x.pdf")}, answering.calls);
}

TEST_F(DownloadsTest, OpeningWritesANewPrivateFileAndNeverAnOldOne) {
  mkdir(dir.file("tmp").c_str(), 0700);
  // Documents to be opened are written to the folder named by TMP, which keeps this test's files
  // within its own directory.
  setenv("TMP", dir.file("tmp").c_str(), 1);
  std::string kept = dir.file("tmp/notes.txt");
  FILE* old = fopen(kept.c_str(), "w");
  ASSERT_NE(old, nullptr);
  fputs("old", old);
  fclose(old);
  Rule(u"txt", DOWNLOAD_OPEN);
  // The program ends at once and leaves its file alone, so the content can be checked afterwards.
  rules.Top()->application = u"/bin/true";
  DCMT d;
  Open(d, "http://h/notes.txt", nullptr, "new");
  ASSERT_EQ(1, store.HandleDownload(&d));
  unsetenv("TMP");
  EXPECT_EQ((Bytes{'o', 'l', 'd'}), Load(kept));
  // The name was taken, so the new file gets "1-" in front and the old one keeps its content.
  EXPECT_EQ((Bytes{'n', 'e', 'w'}), Load(dir.file("tmp/1-notes.txt")));
  struct stat st;
  ASSERT_EQ(0, stat(dir.file("tmp/1-notes.txt").c_str(), &st));
  // The mask drops the file type bits and leaves the permissions: reading and writing for the
  // owner, nothing for others.
  EXPECT_EQ(0600u, st.st_mode & 0777u);
  EXPECT_TRUE(forms.calls.empty());
}
}  // namespace
