// The properties dialog: its texts for sizes and types, permission changes
// that keep the special bits, metadata written only on OK, renaming, and the
// dialog closing when its file goes away.
#include <sys/stat.h>

#include "FileManagerKit.h"
#include "core/Services.h"
#include "files/PropertiesForm.h"
#include "imaging/Fills.h"
#include "imaging/ImageFile.h"
#include "sys/Events.h"

namespace {

using fm::Narrow;
using fm::U16;

// Runs FILE_FORM against real files in a temporary tree and checks both its fields and what it
// leaves on disk. A test usually scans a folder into the listing, copies out one entry, hands it
// to the form through Show, and changes widgets or sends a message. The form ends by Conclude or
// by itself, and the result is read back from the file system, from DRCT::ReadMetadata or from the
// holder, which collects the closing codes. SetUp prepares the watch slots first, because the
// tests that send folder messages need a valid folder_watch.
class Properties : public fm::WINDOW_TEST {
protected:
  DRCT listing;
  void SetUp() override {
    fm::WINDOW_TEST::SetUp();
    // The slots folder watches take, as the system's start makes them.
    System.lock.On();
    // Only a rack that has no slots yet is configured, so a later test in the same process keeps
    // what an earlier one set up. Slot 0 is marked only when that configuration succeeds.
    if (System.rack.count == 0 && System.rack.Configure(2)) System.rack.MarkSlot(0);
    System.lock.Off();
  }
  // The entry of a path as the folder model lists it.
  FILE_DSCR Entry(const std::string& path) {
    // Keeps the final '/', so "/t/a/report" scans "/t/a/".
    std::string folder = path.substr(0, path.rfind('/') + 1);
    std::u16string f = U16(folder);
    EXPECT_TRUE(listing.Scan(f.c_str(), u"", 0, 0, 0));
    TEXT<char16_t> p(U16(path).c_str());
    FILE_DSCR* e = listing.FindEntry(p);
    EXPECT_NE(e, nullptr) << path;
    // Handed out by value, because the next call scans the same listing again. A path that isn't
    // found fails the expectation and gives a default entry instead of following a null pointer.
    return e ? *e : FILE_DSCR();
  }
  void Show(FILE_FORM& form, FILE_DSCR& e) {
    // The variant is built from the address of e, so callers declare the entry before the form and
    // it is destroyed after it. A failed ASSERT here leaves only this helper, and the test goes
    // on.
    ASSERT_EQ(form.Configure(18, nullptr, VRNT(&e, Tag4("FDSC"), VRNT::Record), &holder, 0), 1);
  }
  unsigned Mode(const std::string& path) {
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    // Drops the file type but keeps the set-id and sticky bits along with the nine rights: 0102644
    // becomes 02644.
    return unsigned(st.st_mode) & 07777;
  }
  std::string Text(TEXT_WDGT& field) { return Narrow(field.text.data); }
};

// A folder's size is a number of entries and a file's a number of bytes, so they end in different
// literals; -1 gives "?". 5368709120 is above 4294967295 and would read 1073741824 if it were cut
// to 32 bits.
TEST_F(Properties, SizeTexts) {
  const struct {
    unsigned type;
    int64_t size;
    std::u16string expected;
  } cases[] = {
      {FILE_SCAN::Folders, -1, u"?"},
      {FILE_SCAN::Folders, 12, u"12 " + std::u16string(Literals[367])},
      {FILE_SCAN::Files, 2048, u"2048 " + std::u16string(Literals[368])},
      {FILE_SCAN::Files, 5368709120LL, u"5368709120 " + std::u16string(Literals[368])},
      {FILE_SCAN::Files, 0, u"0 " + std::u16string(Literals[368])},
  };
  for (const auto& c : cases) {
    FILE_DSCR e;
    e.type = e.targetType = (unsigned short)c.type;
    e.size = e.targetSize = c.size;
    TEXT<char16_t> out;
    FILE_FORM::SizeText(e, out);
    EXPECT_EQ(std::u16string(out.data), c.expected) << c.size;
  }
}

TEST_F(Properties, TypeTexts) {
  PXMP p;
  ASSERT_TRUE(p.Configure(640, 480, 24, -1, 0));
  FillColor(p, 0x336699, 255, AREA(), 0);
  ASSERT_TRUE(WritePngFile(p, U16(root + "a/shot.png").c_str(), 0, 0));
  // The link's own name has no suffix, so the image type and the 640 x 480 in its text have to
  // come from the picture it points to.
  ASSERT_EQ(symlink((root + "a/shot.png").c_str(), (root + "a/pointer").c_str()), 0);
  FILE* f = fopen((root + "a/blob").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const unsigned char junk[] = {0x00, 0x9F, 0x13, 0xE7, 0x00, 0x01, 0xFE};
  fwrite(junk, 1, sizeof junk, f);
  fclose(f);
  const struct {
    const char* name;
    std::u16string expected;
  } cases[] = {
      {"pointer", std::u16string(Literals[353]) + u" " + Literals[359] + u" (image/png)  640 x 480 px "},
      {"shot.png", std::u16string(Literals[359]) + u" (image/png)  640 x 480 px "},
      {"blob", std::u16string(Literals[355])},
      {"b", std::u16string(Literals[352])},
  };
  for (const auto& c : cases) {
    FILE_DSCR e = Entry(root + "a/" + c.name);
    TEXT<char16_t> out;
    FILE_FORM::TypeText(e, out);
    EXPECT_EQ(std::u16string(out.data), c.expected) << c.name;
  }
}

TEST_F(Properties, ShowsTheEntry) {
  mkdir((root + "a/b/deep").c_str(), 0755);
  fm::MakeFile(root + "a/b/deep/notes", 2048);
  FILE_DSCR e = Entry(root + "a/b/deep/notes");
  FILE_FORM form;
  Show(form, e);
  EXPECT_EQ(Text(form.name_field), "notes");
  // The location is shown without the closing '/' that the scan used.
  EXPECT_EQ(Text(form.location_field), root + "a/b/deep");
  EXPECT_EQ(std::u16string(form.size_field.text.data), u"2048 " + std::u16string(Literals[368]));
  EXPECT_EQ(std::u16string(form.label.data), std::u16string(Literals[318]) + u" notes");
  EXPECT_EQ(form.CheckedRights(), 0644u);
  form.Conclude(CbCancelled);
}

// Box i stands for the bit 1 << (8 - i). Box 6 is 0004, so 02644 becomes 02640; box 2 is 0100, so
// 01755 becomes 01655.
TEST_F(Properties, RightsChangeOnlyTheNineBits) {
  const struct {
    const char* name;
    unsigned before;
    int untick;  // box index, -1 none
    unsigned after;
  } cases[] = {
      {"plain", 0644, 6, 0640},     // world read cleared
      {"setgid", 02644, 6, 02640},  // the set-id bit stays
      {"sticky", 01755, 2, 01655},  // owner execute cleared
  };
  for (const auto& c : cases) {
    std::string path = root + "a/" + c.name;
    fm::MakeFile(path);
    ASSERT_EQ(chmod(path.c_str(), c.before), 0);
    // A chmod can succeed and still drop special bits, so the mode is read back. Skipping leaves
    // the whole test, including the cases after this one.
    if (Mode(path) != c.before) GTEST_SKIP() << "the file system keeps no set-id bits here";
    FILE_DSCR e = Entry(path);
    FILE_FORM form;
    Show(form, e);
    form.rights_checks[c.untick].SetSignaled(0, 0);
    form.Conclude(CbAccepted);
    EXPECT_EQ(Mode(path), c.after) << c.name;
  }
}

TEST_F(Properties, OkWithoutChangesTouchesNothing) {
  std::string path = root + "a/Readme";
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  FILE_DSCR e = Entry(path);
  FILE_FORM form;
  Show(form, e);
  // The form has already loaded 0644. If OK wrote the loaded rights back regardless, the file
  // would return from 0600 to 0644.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);  // behind the dialog's back
  form.Conclude(CbAccepted);
  EXPECT_EQ(Mode(path), 0600u);  // no chmod was made
  TEXT<char16_t> meta;
  TEXT<char16_t> p(U16(path).c_str());
  EXPECT_FALSE(DRCT::MakeMetadataPath(p, meta, MetadataExists));
  ASSERT_FALSE(holder.concluded.empty());
  // Masked, so the code may carry other bits besides CbAccepted.
  EXPECT_EQ(holder.concluded.back() & CbAccepted, CbAccepted);
}

TEST_F(Properties, TagIsWrittenOnOkOnly) {
  // Cancel has to come first: both passes use the same file, and the metadata stored by OK would
  // make the check for Cancel fail.
  for (unsigned code : {unsigned(CbCancelled), unsigned(CbAccepted)}) {
    std::string path = root + "a/report";
    FILE_DSCR e = Entry(path);
    FILE_FORM form;
    Show(form, e);
    form.OpenTagPalette();
    ASSERT_NE(form.tag_palette.strip, nullptr);
    VRNT chosen;
    chosen.SetInt4(3);
    form.OnWidgetNotify(form.tag_palette.strip, FfTagPalette, chosen, nullptr, WnActivate);
    EXPECT_EQ(int(form.tag_button.value), 3);
    form.Conclude(code);
    FILE_DSCR read;
    // This entry has only its path filled in, so label 3 below must come from the stored metadata
    // and not from the form.
    read.path.Load(U16(path).c_str());
    bool stored = DRCT::ReadMetadata(read);
    if (code == CbCancelled) {
      EXPECT_FALSE(stored);
    } else {
      ASSERT_TRUE(stored);
      EXPECT_EQ(read.label, 3);
      EXPECT_TRUE(Categories(read).IsEmpty());
      EXPECT_TRUE(Comment(read).IsEmpty());
    }
  }
}

TEST_F(Properties, RenamesOnOk) {
  std::string path = root + "a/report";
  FILE_DSCR e = Entry(path);
  FILE_FORM form;
  Show(form, e);
  VRNT name;
  TEXT<char16_t> t(u"summary");
  name.Assign(t);
  form.name_field.SetValue(name, 0);
  form.Conclude(CbAccepted);
  EXPECT_NE(access((root + "a/summary").c_str(), F_OK), -1);
  EXPECT_EQ(access(path.c_str(), F_OK), -1);
  // The holder is handed the new name, not the old one.
  TEXT<char16_t>* given = holder.lastValue;
  ASSERT_NE(given, nullptr);
  EXPECT_EQ(Narrow(given->data), "summary");
  // An empty name renames nothing.
  FILE_DSCR again = Entry(root + "a/summary");
  FILE_FORM second;
  Show(second, again);
  second.name_field.SetValue(VRNT(), 0);
  second.Conclude(CbAccepted);
  EXPECT_EQ(access((root + "a/summary").c_str(), F_OK), 0);
}

// The message is built by hand, so the test doesn't wait for a real notification. The file must be
// gone before it is delivered, and data1 must carry the form's own watch number. The form then
// concludes by itself exactly once and resets folder_watch to -1.
TEST_F(Properties, ClosesAsCancelledWhenTheFileGoes) {
  std::string path = root + "a/report";
  FILE_DSCR e = Entry(path);
  FILE_FORM form;
  Show(form, e);
  ASSERT_GE(form.folder_watch, 0);
  ASSERT_EQ(unlink(path.c_str()), 0);
  MSSG_EVNT m{};
  m.kind = EvntMessage;
  m.code = MsgFolderChanged;
  m.data1 = form.folder_watch;
  EXPECT_EQ(form.OnMessage(m), 1);
  ASSERT_EQ(holder.concluded.size(), 1u);
  EXPECT_EQ(holder.concluded[0], unsigned(CbCancelled));
  EXPECT_EQ(form.folder_watch, -1);
}

TEST_F(Properties, AttributeChangesShowWhileOpen) {
  std::string path = root + "a/report";
  FILE_DSCR e = Entry(path);
  FILE_FORM form;
  Show(form, e);
  ASSERT_GE(form.folder_watch, 0);
  // Grows the file on disk only; the entry held by the test keeps its old size, so the 4096 below
  // shows that the form read the file again.
  ASSERT_EQ(truncate(path.c_str(), 4096), 0);
  MSSG_EVNT m{};
  m.kind = EvntMessage;
  m.code = MsgFolderChanged;
  m.data1 = form.folder_watch;
  EXPECT_EQ(form.OnMessage(m), 1);
  EXPECT_TRUE(holder.concluded.empty());
  EXPECT_EQ(std::u16string(form.size_field.text.data), u"4096 " + std::u16string(Literals[368]));
  form.Conclude(CbCancelled);
}

TEST_F(Properties, NoEntryNoDialog) {
  FILE_FORM form;
  // An empty variant carries no FDSC record, so Configure reports 0 and no Conclude is needed.
  EXPECT_EQ(form.Configure(18, nullptr, VRNT(), &holder, 0), 0);
}

}  // namespace
