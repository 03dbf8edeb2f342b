// The file manager run as form 35 on the headless window system: it lists a
// fixture folder, Down and Return enter a folder, Backspace and the climb
// key go back up, command-Q closes it and the form reports the folder.
#include "FileManagerKit.h"

namespace {

using fm::Narrow;
using fm::KeyRecord;

class PathSelectRun : public fm::WINDOW_TEST {};

TEST_F(PathSelectRun, BrowsesAndCloses) {
  fm::FILE_MANAGER_RUN run;
  run.closeAtEnd = false;  // command-Q closes it
  std::vector<std::string> seen;
  std::string title;
  run.step = [&](FORM* form, PATH_SLCT* w, int n) {
    KYBD_EVNT k;
    switch (n) {
      case 0:  // listed: b first (folders first), then the files
        seen.push_back(Narrow(w->folder.data));
        w->Focalize(&w->leaf_grid, 0);
        k = KeyRecord(KeyDown);  // the first row becomes current
        break;
      case 1:
        if (const char* t = Headless::Title(form->window.window)) title = t;
        seen.push_back(Narrow(w->leaf.data));
        k = KeyRecord(KeyReturn);
        break;
      case 2:
        seen.push_back(Narrow(w->folder.data));
        w->Focalize(&w->leaf_grid, 0);
        k = KeyRecord(KeyDelete);  // Backspace
        break;
      case 3:
        seen.push_back(Narrow(w->folder.data));
        k = KeyRecord(KeyUp, ModOption);  // the climb key
        break;
      default:
        seen.push_back(Narrow(w->folder.data));
        k = KeyRecord('q', ModCommand);
        break;
    }
    form->OnKeyPress(k);
    return n < 4;
  };
  EXPECT_EQ(run.Go(Path("a/")), 1);
  EXPECT_EQ(title, "Velunor  : :  " + root + "a");
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], root + "a/");
  EXPECT_EQ(seen[1], "b");
  EXPECT_EQ(seen[2], root + "a/b/");
  EXPECT_EQ(seen[3], root + "a/");
  EXPECT_EQ(seen[4], root);
  ASSERT_EQ(run.client.bits.size(), 1u);
  EXPECT_EQ(run.client.bits[0] & 0x80000000u, 0x80000000u);
  EXPECT_EQ(Narrow(Global.folderSettings[GLBL_DATA::StartFolder].data), root);
}

}  // namespace
