// Subject files: the committed golden file, round trips byte for byte, the
// ".rst" copy, header-only reads, damaged and hostile files.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <algorithm>
#include <cstring>
#include <string>

#include "FileBytes.h"
#include "References.h"
#include "SubjectKit.h"
#include "core/Literals.h"
#include "core/Serial.h"
#include "docs/DocumentRecord.h"
#include "net/Navigator.h"
#include "workspace/ImageLayer.h"

namespace {

class SubjectFile : public SubjectCase {};

// The golden file is found beside this source through __FILE__, so the tests need the source tree
// where it was compiled.
std::string Reference() {
  std::string here(__FILE__);
  return here.substr(0, here.rfind('/')) + "/references/fixture.prj";
}

// Sorted because readdir gives no fixed order, which lets the tests compare whole lists. A folder
// that cannot be opened gives an empty list, the same as an empty folder.
std::vector<std::string> FolderNames(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = opendir(path.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Compares raw bytes and so finds 8-bit text only; the same letters stored as UTF-16 have zero
// bytes between them and do not match.
bool Contains(const Bytes& b, const std::string& text) {
  return std::search(b.begin(), b.end(), text.begin(), text.end()) != b.end();
}

// Written without keeping a previous copy, so rewriting is repeatable.
Bytes WriteOut(PRJC& s, const std::string& path) {
  EXPECT_EQ(s.Serialize(Wide(path).c_str(), SubjectWrite, SubjectPrevious), 1);
  return Load(path);
}

TEST_F(SubjectFile, TheFixtureMatchesTheGoldenFileAndReadsBackEqual) {
  PRJC s;
  FillFixture(s, u"/srv/subjects/fixture/");
  std::string path = dir.file("fixture.prj");
  Bytes written = WriteOut(s, path);
  // When updating, the golden file is replaced before it is loaded, so in that run the comparison
  // below holds by itself.
  if (UpdatingReferences()) Save(Reference(), written);
  Bytes golden = Load(Reference());
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(written, golden);
  // The header is also checked against literal bytes, so a changed header is noticed even after
  // the golden file has been refreshed.
  const Bytes head = {0x4A, 0x52, 0x50, 0x46, 0x01, 0x00, 0x01, 0x01, 0x43, 0x4A, 0x52, 0x50, 1, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_GE(golden.size(), head.size());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), golden.begin()));
  const Bytes emptyReserve = {0x65, 0x54, 0x59, 0x42, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_NE(std::search(golden.begin(), golden.end(), emptyReserve.begin(), emptyReserve.end()), golden.end());
  EXPECT_FALSE(Contains(golden, "secret"));
  EXPECT_TRUE(Contains(golden, "example.org"));
  // The last word is the active panel's number, 3.
  EXPECT_EQ(golden[golden.size() - 4], 3);

  // The foreign base folder is declined; the rest comes back whole.
  Prompted().answer = 0;
  PRJC r;
  ASSERT_EQ(r.Read(Wide(path).c_str(), 0), 1);
  EXPECT_EQ(Prompted().questions.size(), 1u);
  EXPECT_EQ(Of(r.baseFolder), Wide(dir.file("")));
  // The declined folder was replaced by the file's own. It is part of what gets written, so the
  // original is put back; otherwise the second write could not equal the golden file.
  r.baseFolder = u"/srv/subjects/fixture/";
  EXPECT_EQ(Of(r.name), u"Fixture");
  EXPECT_EQ(Of(r.author), u"Tester");
  EXPECT_EQ(r.created, 1700000000);
  EXPECT_EQ(r.panelCount, 3);
  ASSERT_NE(r.activePanel, nullptr);
  EXPECT_EQ(r.activePanel->number, 3u);
  EXPECT_TRUE(r.activePanel->state & PanelOpened);
  EXPECT_EQ(r.firstPanel->layerCount, 3u);
  EXPECT_EQ(static_cast<WPNL*>(r.activePanel)->LayStoredCount(), 1);
  ASSERT_EQ(r.activePanel->layerCount, 1u);
  PAGE_LAYER* page = static_cast<PAGE_LAYER*>(r.activePanel->firstLayer);
  ASSERT_EQ(page->kind, LayerPage);
  EXPECT_TRUE(page->address.IsValid());  // fetched again where a browsing store runs
  EXPECT_EQ(page->savedX, 30);
  EXPECT_TRUE(r.thumbnail.IsValid());
  EXPECT_LE(r.thumbnail.width, 96);
  EXPECT_LE(r.thumbnail.height, 64);
  EXPECT_EQ(WriteOut(r, dir.file("again.prj")), golden);
}

TEST_F(SubjectFile, PanelNumbersAndTheCounterSurvive) {
  PRJC s;
  s.SetName(u"numbers");
  s.baseFolder = Wide(dir.file("")).c_str();
  for (int i = 0; i < 7; ++i) s.AddPanel(PanelPlain);
  for (XPNL* p = s.LayFirstPanel(0); p;) {
    // Read before the removal, after which p may no longer be used.
    XPNL* next = p->nextPanel;
    if (p->number != 3 && p->number != 7) s.RemovePanel(p);
    p = next;
  }
  // Panels 8 and 9 are added and removed again, so the highest number in use is 7 while the
  // counter stands at 9. The file has to carry the counter itself, or the next panel would be 8
  // instead of 10.
  s.AddPanel(PanelPlain);
  s.RemovePanel(s.LayLastPanel(0));
  s.AddPanel(PanelPlain);
  s.RemovePanel(s.LayLastPanel(0));
  ASSERT_EQ(s.lastNumber, 9u);
  std::string path = dir.file("n.prj");
  ASSERT_EQ(s.Write(Wide(path).c_str(), 0), 1);
  PRJC r;
  ASSERT_EQ(r.Read(Wide(path).c_str(), 0), 1);
  ASSERT_EQ(r.panelCount, 2);
  EXPECT_EQ(r.firstPanel->number, 3u);
  EXPECT_EQ(r.firstPanel->nextPanel->number, 7u);
  EXPECT_EQ(r.lastNumber, 9u);
  EXPECT_EQ(r.AddPanel(PanelPlain)->number, 10u);
}

TEST_F(SubjectFile, AFileWithoutItsLastWordHasNoActivePanel) {
  PRJC s;
  FillFixture(s, Wide(dir.file("")));
  std::string path = dir.file("cut.prj");
  Bytes b = WriteOut(s, path);
  // The last four bytes hold the active panel's number and are the one part a file may lack: the
  // three panels load and just none of them is active.
  b.erase(b.end() - 4, b.end());
  Save(path, b);
  PRJC r;
  ASSERT_EQ(r.Read(Wide(path).c_str(), 0), 1);
  EXPECT_EQ(r.panelCount, 3);
  EXPECT_EQ(r.activePanel, nullptr);
}

TEST_F(SubjectFile, ADamagedFileFallsBackToItsPreviousVersion) {
  PRJC s;
  FillFixture(s, Wide(dir.file("")));
  std::string prj = dir.file("x.prj"), rst = dir.file("x.rst");
  // The intact copy goes under the .rst name first; then only the .prj file is damaged, so a
  // successful read must have come from the copy.
  WriteOut(s, rst);
  Bytes damaged = WriteOut(s, prj);
  damaged[9] ^= 0xFF;  // the subject stamp
  Save(prj, damaged);
  PRJC r;
  ASSERT_EQ(r.Read(Wide(prj).c_str(), 0), 1);
  EXPECT_EQ(r.panelCount, 3);
  // Although the copy was read, the path stays that of the .prj file, so the next save goes there
  // and not over the copy.
  EXPECT_EQ(Of(r.filePath), Wide(prj));
  // With flag 4 only the previous version is read, and its path ends in .prj.
  PRJC q;
  ASSERT_EQ(q.Read(Wide(prj).c_str(), SubjectPrevious), 1);
  EXPECT_EQ(Of(q.filePath), Wide(prj));
  // Both damaged: a clear failure with the format notice, nothing kept.
  Save(rst, damaged);
  PRJC f;
  EXPECT_EQ(f.Read(Wide(prj).c_str(), SubjectReportFailure), 0);
  // Two failed attempts lie behind this, and neither may leave panels behind.
  EXPECT_EQ(f.panelCount, 0);
  ASSERT_EQ(Prompted().notices.size(), 1u);
  EXPECT_EQ(Prompted().notices[0], std::u16string(Literals[LiteralFormatNotValid]));
}

TEST_F(SubjectFile, SavingOverAFileKeepsExactlyOnePreviousVersion) {
  PRJC s;
  FillFixture(s, Wide(dir.file("")));
  std::string prj = dir.file("x.prj");
  ASSERT_EQ(s.Write(Wide(prj).c_str(), 0), 1);
  Bytes first = Load(prj);
  s.SetDescription(u"second");
  // With nullptr as the path, the save goes to the file written before.
  ASSERT_EQ(s.Write(nullptr, SubjectTouch), 1);
  Bytes second = Load(prj);
  s.SetDescription(u"third");
  ASSERT_EQ(s.Write(nullptr, SubjectTouch), 1);
  // After three saves the copy holds the second version: each save replaces the older copy, and
  // the first version is gone.
  EXPECT_EQ(Load(dir.file("x.rst")), second);
  EXPECT_NE(Load(prj), second);
  EXPECT_NE(first, second);
  // No temporary file is left beside them.
  EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"x.prj", "x.rst"}));
}

TEST_F(SubjectFile, AFailedSaveLeavesTheOldFileAndNoTemporaryOne) {
  PRJC s;
  FillFixture(s, Wide(dir.file("")));
  std::string prj = dir.file("x.prj");
  ASSERT_EQ(s.Write(Wide(prj).c_str(), 0), 1);
  Bytes before = Load(prj);
  // A panel being torn down fails its record, and with it the whole file.
  s.firstPanel->state |= PanelClosing;
  EXPECT_EQ(s.Write(nullptr, SubjectReportFailure), 0);
  s.firstPanel->state &= ~PanelClosing;
  EXPECT_EQ(Load(prj), before);
  // No x.rst either: the old file is moved aside only once the new one is complete, so a failed
  // save leaves the folder as it was.
  EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"x.prj"}));
  ASSERT_EQ(Prompted().notices.size(), 1u);
  // A folder that does not exist cannot be written into.
  EXPECT_EQ(s.Write(Wide(dir.file("none/x.prj")).c_str(), 0), 0);
}

// Image layers whose rasters are smaller than, about as large as and larger
// than the writer's gathering buffer, between small fields.
void AddRasters(PRJC& s, std::initializer_list<int> sides) {
  // Each call adds two new panels, and the rasters go to them in turn, the first, third and fifth
  // to one and the rest to the other.
  XPNL* panels[2] = {s.AddPanel(PanelPlain), s.AddPanel(PanelPlain)};
  int i = 0;
  for (int side : sides) {
    PXMP picture;
    // An ASSERT returns only from the function it stands in, which must return void. After a
    // failure here the calling test goes on with fewer layers.
    ASSERT_EQ(picture.Configure(side, side, 32, 0, 0), 1);
    for (int y = 0; y < side; ++y) {
      uint8_t* row = picture.Row(y);
      // The bytes change with column, row and raster, so a block that is shifted, repeated or
      // taken from another raster does not compare equal.
      for (int x = 0; x < side * 4; ++x) row[x] = uint8_t(x * 7 + y * 3 + i);
    }
    ILYR* l = static_cast<ILYR*>(panels[i % 2]->AddLayer(LayerImage));
    l->SetImage(picture);
    ++i;
  }
}

// Each panel's record as a memory stream writes it, found whole in the file.
TEST_F(SubjectFile, LargeRastersAreWrittenAsAMemoryStreamWritesThem) {
  PRJC s;
  s.SetName(u"rasters");
  s.baseFolder = Wide(dir.file("")).c_str();
  // Fixed times keep the clock out of the file, so that the write after reading can match the
  // first one byte for byte.
  s.created = s.modified = 1;
  AddRasters(s, {1, 100, 120, 150, 100, 300, 2});
  std::string path = dir.file("r.prj");
  Bytes file = WriteOut(s, path);
  // At four bytes a pixel the seven rasters alone come to 587620 bytes, so this size is reached
  // only if they are all stored in full.
  ASSERT_GT(file.size(), size_t(600000));
  size_t from = 0;
  for (XPNL* p = s.firstPanel; p; p = p->nextPanel) {
    std::vector<unsigned char> memory(size_t(1) << 21);
    SRLZ m(memory.data(), memory.size(), SRLZ::Writing);
    ASSERT_EQ(p->Serialize(m), 1);
    Bytes record(memory.begin(), memory.begin() + m.LayOffset());
    // Each search starts where the record before it ended, so the records must stand in the order
    // of the panels and cannot overlap.
    auto at = std::search(file.begin() + long(from), file.end(), record.begin(), record.end());
    ASSERT_NE(at, file.end()) << p->number;
    from = size_t(at - file.begin()) + record.size();
  }
  EXPECT_EQ(from + 4, file.size());  // then only the active panel's number
  PRJC r;
  ASSERT_EQ(r.Read(Wide(path).c_str(), 0), 1);
  EXPECT_EQ(WriteOut(r, dir.file("again.prj")), file);
}

// Restores the file size limit it lowers, ignoring the signal a write past
// it would raise.
struct SIZE_LIMIT {
  rlimit saved{};
  void (*handler)(int) = SIG_DFL;
  explicit SIZE_LIMIT(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved);
    // Ignored before the limit is lowered: by default this signal ends the process, while an
    // ignored one lets the write fail with an error that the save can handle.
    handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lower = saved;
    // Only the soft limit is lowered. The hard one stays, so the destructor can raise the limit
    // again without special rights.
    lower.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lower);
  }
  ~SIZE_LIMIT() {
    // The limit goes back first and the handler second, so no write can meet the low limit with
    // the signal active again.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, handler);
  }
};

TEST_F(SubjectFile, AWriteRefusedByTheSystemFailsTheSave) {
  PRJC s;
  s.SetName(u"big");
  s.baseFolder = Wide(dir.file("")).c_str();
  s.created = s.modified = 1;
  AddRasters(s, {300});
  std::string prj = dir.file("x.prj");
  ASSERT_EQ(s.Write(Wide(prj).c_str(), 0), 1);
  Bytes before = Load(prj);
  // The new picture adds 400 * 400 * 4 = 640000 bytes, far more than the 4096 spare bytes allowed
  // below, so the write is stopped partway through the file.
  AddRasters(s, {400});
  {
    // Room for the old file, not for the new one.
    SIZE_LIMIT limit(before.size() + 4096);
    EXPECT_EQ(s.Write(nullptr, SubjectReportFailure), 0);
  }
  // Checked outside the block, since the limit holds for the whole process and would also apply to
  // anything else written meanwhile.
  EXPECT_EQ(Load(prj), before);
  EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"x.prj"}));
  EXPECT_EQ(Prompted().notices.size(), 1u);
}

TEST_F(SubjectFile, AnEmptyNameAndFolderComeFromThePath) {
  PRJC s;
  s.AddPanel(PanelPlain);
  s.created = s.modified = 5;
  std::string folder = dir.file("x/y/");
  ASSERT_TRUE(std::filesystem::create_directories(folder));
  std::string path = folder + "Trip.prj";
  // Neither a name nor a base folder was set, so the file stores both empty, and reading fills
  // them from the path: "Trip" without its suffix, and the folder the file lies in.
  ASSERT_EQ(s.Serialize(Wide(path).c_str(), SubjectWrite, 0), 1);
  PRJC r;
  ASSERT_EQ(r.Read(Wide(path).c_str(), 0), 1);
  EXPECT_EQ(Of(r.name), u"Trip");
  EXPECT_EQ(Of(r.baseFolder), Wide(folder));
  EXPECT_TRUE(IsFolder(folder + "nav/tmp"));
  // The folder was derived from the path and not taken from the file, so there is nothing to ask
  // the user.
  EXPECT_TRUE(Prompted().questions.empty());
  // A dot that begins the file name is no suffix.
  Save(folder + ".hidden", Load(path));
  PRJC h;
  ASSERT_EQ(h.Read(Wide(folder + ".hidden").c_str(), SubjectHeaderOnly), 1);
  EXPECT_EQ(Of(h.name), u".hidden");
}

TEST_F(SubjectFile, AHeaderOnlyReadCreatesNothingAndIsReadOnly) {
  PRJC s;
  FillFixture(s, u"");
  std::string folder = dir.file("look/");
  ASSERT_TRUE(std::filesystem::create_directories(folder));
  std::string path = folder + "Look.prj";
  WriteOut(s, path);
  PRJC r;
  ASSERT_EQ(r.Read(Wide(path).c_str(), SubjectHeaderOnly), 1);
  EXPECT_EQ(Of(r.name), u"Fixture");
  EXPECT_EQ(Of(r.baseFolder), Wide(folder));
  EXPECT_EQ(r.panelCount, 0);
  EXPECT_TRUE(r.thumbnail.IsValid());
  EXPECT_TRUE(r.filePath.IsEmpty());
  // A full read would create the subject's folders beside the file; here the file must remain the
  // only entry.
  EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"Look.prj"}));
  EXPECT_EQ(r.Write(Wide(dir.file("other.prj")).c_str(), 0), 0);  // read-only
  // The previews' seam gives the same thumbnail.
  PXMP thumb;
  ASSERT_EQ(ReadSubjectThumbnail(Wide(path).c_str(), thumb), 1);
  EXPECT_EQ(thumb.width, r.thumbnail.width);
  EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"Look.prj"}));
  EXPECT_TRUE(Prompted().questions.empty());
}

TEST_F(SubjectFile, AForeignBaseFolderIsUsedOnlyWhenTheUserAgrees) {
  std::string foreign = dir.file("elsewhere/");
  std::string own = dir.file("own/");
  ASSERT_TRUE(std::filesystem::create_directories(own));
  // The last case begins with the data folder's path but leaves it through "..". Comparing only
  // the beginning of the path would accept it unasked, so the expected single question shows that
  // the path is resolved.
  struct Case {
    std::string stored;
    int answer;
    std::string expected;
    size_t questions;
  } cases[] = {
      {foreign, 1, foreign, 1},
      {foreign, 0, own, 1},
      {own, 0, own, 0},                                  // the file's own folder
      {dir.file("data/Trip/"), 0, dir.file("data/Trip/"), 0},  // inside the data folder
      {dir.file("data/../elsewhere/"), 0, own, 1},       // steps out of it
  };
  for (const Case& c : cases) {
    // The log is shared by all cases, so it is emptied each time and the number of questions
    // belongs to this case alone.
    Prompted() = PROMPT_LOG();
    Prompted().answer = c.answer;
    PRJC s;
    FillFixture(s, Wide(c.stored));
    WriteOut(s, own + "s.prj");
    PRJC r;
    ASSERT_EQ(r.Read(Wide(own + "s.prj").c_str(), 0), 1) << c.stored;
    EXPECT_EQ(Of(r.baseFolder), Wide(c.expected)) << c.stored;
    EXPECT_EQ(Prompted().questions.size(), c.questions) << c.stored;
    EXPECT_TRUE(IsFolder(c.expected + "doc")) << c.stored;
    if (c.expected != foreign) {
      // A declined folder must not even be created, so the question has to come before any folder
      // is made.
      EXPECT_FALSE(Exists(foreign)) << c.stored;
    }
    // Cleared away for the next case, whose check that the folder does not exist would otherwise
    // meet the one left by an accepted case.
    std::filesystem::remove_all(foreign);
  }
}

TEST_F(SubjectFile, FoldersAreCreatedPrivate) {
  // With an empty umask the modes come from the code alone; a usual mask could hide folders
  // created too open. The old mask is restored before the first ASSERT, so a failure cannot leave
  // it changed.
  mode_t old = umask(0);
  PRJC s;
  s.SetName(u"Private");
  int ok = s.SetBaseFolder(nullptr);
  umask(old);
  ASSERT_EQ(ok, 1);
  EXPECT_EQ(Of(s.baseFolder), Wide(dir.file("data/Private/")));
  // The empty leaf checks the base folder itself, whose path comes from the data folder and the
  // subject's name.
  for (const char* leaf : {"", "etc", "nav", "nav/tmp", "ref", "doc"}) {
    struct stat st;
    ASSERT_EQ(stat((dir.file("data/Private/") + leaf).c_str(), &st), 0) << leaf;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << leaf;
  }
}

TEST_F(SubjectFile, AStoredAddressKeepsNoPassword) {
  PRJC s;
  s.SetName(u"secret");
  s.baseFolder = Wide(dir.file("")).c_str();
  WPNL* web = static_cast<WPNL*>(s.AddPanel(PanelWeb));
  DCMT document;
  ASSERT_TRUE(document.address.Configure("http://u:pw9@h/", nullptr, 0));
  EXPECT_EQ(web->RegisterDocument(&document, 1), 1);
  // Registering the same document again succeeds but adds no second entry, so the count stays at
  // 1.
  EXPECT_EQ(web->RegisterDocument(&document, 1), 1);
  EXPECT_EQ(web->LayStoredCount(), 1);
  EXPECT_TRUE(document.stateFlags & StateKept);
  Bytes b = WriteOut(s, dir.file("s.prj"));
  EXPECT_FALSE(Contains(b, "pw9"));
  EXPECT_TRUE(Contains(b, "h/"));
  PRJC r;
  ASSERT_EQ(r.Read(Wide(dir.file("s.prj")).c_str(), 0), 1);
  WPNL* back = static_cast<WPNL*>(r.firstPanel);
  // The stored address has lost its password, and the document that still carries one must be
  // recognised all the same.
  EXPECT_EQ(back->RetrieveDocument(&document), 1);
  EXPECT_EQ(web->RegisterDocument(&document, 0), 1);
  // The first call removed the entry, so a second one finds nothing and returns 0.
  EXPECT_EQ(web->RegisterDocument(&document, 0), 0);
  EXPECT_EQ(web->RetrieveDocument(&document), 0);
  EXPECT_FALSE(document.stateFlags & StateKept);
}

// A kept page goes into the subject's repository with its descriptor and the
// documents it loaded; without a base folder only the entry is kept.
TEST_F(SubjectFile, AKeptDocumentIsCopiedIntoTheRepository) {
  NVGT navigator;
  DCMT* page = new DCMT();
  DCMT* picture = new DCMT();
  WURI pu, iu;
  ASSERT_TRUE(pu.Configure("http://h/kept.html", nullptr, 0));
  ASSERT_TRUE(iu.Configure("http://h/a.png", nullptr, 0));
  page->Configure(pu, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
  picture->Configure(iu, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
  Save(dir.file("page.bin"), Bytes{'<', 'p', '>'});
  Save(dir.file("page.bin.dsc"), Bytes{'d'});
  Save(dir.file("a.bin"), Bytes{0x89, 'P'});
  page->storagePath.Load(Wide(dir.file("page.bin")).c_str());
  picture->storagePath.Load(Wide(dir.file("a.bin")).c_str());
  ASSERT_EQ(navigator.RegisterCache(page), 1);
  ASSERT_EQ(navigator.RegisterCache(picture), 1);
  // This link alone marks the picture as loaded by the page. Only the page is registered below,
  // and the picture must reach the repository through the link.
  picture->parent = page;
  auto kept = [&](DCMT* d, const char* suffix) {
    // A kept file is named by the 32 characters of its address signature; its descriptor has the
    // same name with .dsc added.
    std::string sign(reinterpret_cast<const char*>(d->address.signature.bytes), 32);
    return Load(dir.file("base/doc/") + sign + suffix);
  };

  PRJC bare;
  WPNL* loose = static_cast<WPNL*>(bare.AddPanel(PanelWeb));
  EXPECT_EQ(loose->RegisterDocument(page, 1), 1) << "kept without a repository";
  // Registration succeeded because the entry alone is enough for it; asked directly, the
  // repository reports that it has no folder to copy into.
  EXPECT_EQ(bare.repository.AcquireStorage(page), 0);

  PRJC s;
  ASSERT_EQ(s.SetBaseFolder(Wide(dir.file("base/")).c_str()), 1);
  WPNL* web = static_cast<WPNL*>(s.AddPanel(PanelWeb));
  EXPECT_EQ(web->RegisterDocument(page, 1), 1);
  EXPECT_EQ(kept(page, ""), (Bytes{'<', 'p', '>'}));
  EXPECT_EQ(kept(page, ".dsc"), Bytes{'d'});
  EXPECT_EQ(kept(picture, ""), (Bytes{0x89, 'P'}));
  DCMT stray;
  EXPECT_EQ(s.repository.AcquireStorage(&stray), 0) << "a document without a navigator";
  EXPECT_EQ(s.repository.AcquireStorage(nullptr), 0);
  // The link is cut before the objects are torn down, so the picture holds no pointer to a page
  // that may be destroyed first.
  picture->parent = nullptr;
}

// Every cut of the file fails cleanly, apart from the one without the last
// word; a header-only read needs only the header.
TEST_F(SubjectFile, EveryTruncationFailsCleanly) {
  PRJC s;
  FillFixture(s, Wide(dir.file("")));
  std::string path = dir.file("t.prj");
  Bytes whole = WriteOut(s, path);
  std::string cutPath = dir.file("cut.prj");
  // Below 400 bytes each length is tried, beyond that each 97th. As 97 is odd, the later cuts
  // still fall on every alignment within a four-byte word.
  for (size_t n = 0; n < whole.size(); n += (n < 400 ? 1 : 97)) {
    Save(cutPath, Bytes(whole.begin(), whole.begin() + long(n)));
    PRJC r;
    int got = r.Read(Wide(cutPath).c_str(), 0);
    if (n + 4 >= whole.size()) EXPECT_EQ(got, 1) << n;
    else EXPECT_EQ(got, 0) << n;
    if (!got) {
      // Panels read before the cut must be dropped again, so a failed read leaves none behind.
      EXPECT_EQ(r.panelCount, 0) << n;
    }
  }
}

// Hostile values: each one changed in place fails the read before any
// allocation it asks for.
TEST_F(SubjectFile, HostileCountsAndSizesFail) {
  PRJC s;
  s.SetName(u"h");
  s.baseFolder = Wide(dir.file("")).c_str();
  s.created = s.modified = 1;
  XPNL* p = s.AddPanel(PanelPlain);
  AddSolid(*p, AREA(0, 0, 4, 4), 0x00FF00);
  std::string path = dir.file("h.prj");
  Bytes good = WriteOut(s, path);
  auto at = [&](const std::string& tag, size_t skip) {
    auto it = std::search(good.begin(), good.end(), tag.begin(), tag.end());
    EXPECT_NE(it, good.end()) << tag;
    return size_t(it - good.begin()) + skip;
  };
  // The name's count (after the subject stamp and two words, the text stamp).
  size_t nameCount = 20 + 4;
  size_t thumb = at("PMXP", 0);  // "PXMP" as stored
  // The empty reserve takes 12 bytes. After it come the counter, the number of panels at 4, the
  // first panel's kind at 8 and its stamp at 12, each one word.
  size_t panels = at("eTYB", 0) + 12;  // the reserve, then the counter
  struct Case {
    const char* what;
    size_t offset;
    uint64_t value;
    int width;  // bytes
  } cases[] = {
      {"a name of 2^40 units", nameCount, uint64_t(1) << 40, 8},
      {"a name longer than the file", nameCount, 0xFFFFFF, 8},
      {"a thumbnail of 97 columns", thumb + 8, 97, 4},
      {"a thumbnail of 20000 rows", thumb + 12, 20000, 4},
      {"300 panels", panels + 4, 300, 4},
      {"a panel kind 9", panels + 8, 9, 4},
      {"a panel stamp", panels + 12, 0, 4},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    // Copies the low bytes of the value, which come first on a little-endian machine, the same
    // order as in the file. With width 4 the upper half of the value is left out.
    std::memcpy(b.data() + c.offset, &c.value, size_t(c.width));
    Save(path, b);
    PRJC r;
    EXPECT_EQ(r.Read(Wide(path).c_str(), 0), 0) << c.what;
    EXPECT_EQ(r.panelCount, 0) << c.what;
  }
  // The picture of the image layer claims 20000 x 20000: refused unread.
  auto last = std::find_end(good.begin(), good.end(), std::begin("PMXP"), std::begin("PMXP") + 4);
  // The last raster stamp is taken because the first one belongs to the thumbnail, which has much
  // smaller limits of its own.
  Bytes b = good;
  uint32_t huge = 20000;
  // Width and height stand 8 and 12 bytes after the stamp. At four bytes a pixel the claim would
  // need 1.6 billion bytes, so it has to be refused before the raster is allocated.
  std::memcpy(b.data() + (last - good.begin()) + 8, &huge, 4);
  std::memcpy(b.data() + (last - good.begin()) + 12, &huge, 4);
  Save(path, b);
  PRJC r;
  EXPECT_EQ(r.Read(Wide(path).c_str(), 0), 0);
  // Not a regular file: refused without blocking.
  ASSERT_EQ(mkfifo(dir.file("fifo.prj").c_str(), 0600), 0);
  // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a read
  // that did not refuse it would hang the test.
  PRJC f;
  EXPECT_EQ(f.Read(Wide(dir.file("fifo.prj")).c_str(), 0), 0);
}

}  // namespace
